/* Sparse matrix sums, compression and parallel vectors.
 *
 * Sum pattern: for A (nvec vectors of length vlen) and B (vlen vectors with
 * indices below A's nvec), S = A + B' has A's shape; vector j of S holds
 * the union of A's vector j and of the entries of B's vectors that carry
 * index j.
 *
 * Compression removes whole vectors and single indices of A and renumbers
 * the rest through two maps over the old numbers: map[x] < the new count is
 * the new number of a kept item, anything else marks a removed one; kept
 * items are numbered 0, 1, 2, ... in their old order.  The removed entries
 * are parked at the top of A's storage (maxsze is lowered below them) until
 * uncompression puts them back.
 *
 * Parallel vectors: two vectors are parallel when their active entries
 * (indices with a nonzero mask) have the same indices in the same order
 * and, each divided by its first active value, agree within a tolerance. */
#ifndef KORVA_CPUB_SPMATEXT_H
#define KORVA_CPUB_SPMATEXT_H

#include <cstdint>

#include "cpub/spmat.h"

/* What spmat_compress removed from a matrix. */
struct spmatcmp {
  int32_t maxsze;   /* the matrix's maxsze before compression */
  int32_t nvec;     /* its nvec before */
  int32_t vlen;     /* its vlen before */
  int32_t npark;    /* P: entries parked in slots [maxsze - P, maxsze) */
  int32_t *parkend; /* parkend[nvec before]: one past the last parked slot of
                     * old vector j; its run starts where j-1's run ends (the
                     * first at maxsze - P) and lists old indices ascending */
};

/* Makes *s, a new matrix of a's shape (owned storage of exactly the needed
 * size) with the pattern of A + B', its indices ascending per vector and
 * its values 0.  at (optional) must be A's transpose; b must be given.  As a
 * side effect the vectors of a and b are sorted by index.  *s stays NULL
 * when memory runs out. */
void symmatadd(spmat *a, spmat *at, spmat *b, spmat **s);

/* Fills the values of s (made by symmatadd from the same a and b) with
 * A + B'; at is not used.  iw[niw >= a.nvec + 2 a.vlen] and rw[nrw >= a.vlen]
 * are work; a shortage ends the process with the workspace report.  b's
 * vectors must be sorted. */
void spmat_nummatadd(const spmat *a, const spmat *at, const spmat *b, spmat *s, int niw,
                     int32_t *iw, int nrw, double *rw);

/* Removes the vectors j with vmap[j] >= nvecnew (vmap[a.nvec]) and the
 * entries of index i with imap[i] >= vlennew (imap[a.vlen]), renumbers the
 * rest, rebuilds at (which must be A's exact transpose on entry) as the
 * transpose of the result and returns in *cmp what was removed.  1, or 0
 * when memory runs out (*cmp NULL, a and at unchanged). */
int spmat_compress(spmat *a, spmat *at, int nvecnew, int vlennew, const int32_t *vmap,
                   const int32_t *imap, spmatcmp **cmp);

/* Puts back what *cmp describes: vinv[new nvec] gives each new vector its
 * old number, iinv[new vlen] each new index its old index.  Values changed
 * while compressed are carried back, parked entries return as removed.
 * Afterwards a's vectors list their indices ascending; *cmp is released
 * and set to NULL.  Always 1 (also for a NULL *cmp). */
int spmat_uncompress(spmat *a, spmat *at, const int32_t *vinv, const int32_t *iinv,
                     spmatcmp **cmp);

/* Partitions the *num vectors listed in list[] into groups of parallel
 * vectors (tolerance tol) and returns the group heads in list[0..*num) with
 * *num updated; each group is the chain head, next[head], ... ending with
 * a.nvec.  mask[a.vlen] (optional): only indices with a nonzero mask take
 * part; vectors without active entries form one group of their own.
 * Work: iw[niw >= 3 a.nvec] (the part beyond 2 a.nvec is a hash table),
 * tag[ntag >= a.vlen] all zero on entry and on return, rw[nrw >= 2 a.nvec].
 * list and next have room for a.nvec entries. */
void spmat_dupvec(double tol, const spmat *a, const int32_t *mask, int *num, int32_t *list,
                  int32_t *next, int niw, int32_t *iw, int ntag, int32_t *tag, int nrw,
                  double *rw);

#endif
