/* Sparse matrix in vector storage.
 *
 * A holds nvec vectors of length vlen.  Vector j is the run of entries
 * ptrb[j] <= k < ptre[j] of sub[] (index < vlen) and val[]; its length is
 * ptre[j] - ptrb[j].  Read as columns, A is vlen x nvec; a row-wise copy
 * holds the rows as its vectors.  Every vector has its own begin and end, so
 * a vector shrinks in place or moves to the free end (ffree) without
 * touching the others; space it leaves behind stays dead until the matrix
 * is rebuilt (transpose, copy, clear).
 *
 * Invariant (spmat_check): fpos <= ptrb[j] <= ptre[j] <= ffree <= maxsze <=
 * asze for every vector, and sub[k] < vlen for every stored entry.  Slots
 * between vectors and from ffree to maxsze hold no entry of any vector;
 * slots maxsze..asze stay clear of the vectors.  Entries of a vector are in
 * no set order unless an operation says so; an index appears at most once
 * per vector. */
#ifndef KORVA_CPUB_SPMAT_H
#define KORVA_CPUB_SPMAT_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/sysexit.h"

struct spmat {
  struct memman *memman; /* allocated the record and its owned arrays */
  struct errhdl *errhdl; /* handed to every fatal report about the matrix */
  int32_t maxnvec;       /* vectors for which ptrb and ptre have room */
  int32_t maxvlen;       /* largest allowed vector length */
  int32_t nvec;          /* current number of vectors, <= maxnvec */
  int32_t vlen;          /* current vector length, <= maxvlen */
  int32_t fpos;          /* first slot that vectors may occupy */
  int32_t asze;          /* slots allocated in sub and val */
  int32_t maxsze;        /* slots that vectors may occupy, <= asze */
  int32_t ffree;         /* first free slot; new vector slots start here */
  int32_t extptr;        /* 1: ptrb and ptre are the caller's, never released */
  int32_t ownelm;        /* 1: sub and val are owned and released with the record */
  int32_t *ptrb;         /* ptrb[maxnvec]: first slot of vector j */
  int32_t *ptre;         /* ptre[maxnvec]: one past the last slot of vector j */
  int32_t *sub;          /* sub[asze]: index of the entry in slot k */
  double *val;           /* val[asze]: value of the entry in slot k */
};

/* ---- creation and release ---- */

/* A record with zeroed ptrb[maxnvec], ptre[maxnvec] and no element storage;
 * nvec = maxnvec, vlen = maxvlen.  NULL when an allocation fails.  A NULL
 * manager is a fatal error. */
spmat *spmat_make(memman *mm, errhdl *eh, int maxnvec, int maxvlen);
/* A record over the caller's ptrb, ptre (maxnvec each), sub and val (maxsze
 * each), which it never releases; ffree = max(0, ptre[0..nvec)).  NULL when
 * the record cannot be allocated. */
spmat *spmat_makewrap(memman *mm, errhdl *eh, int maxnvec, int maxvlen, int nvec, int vlen,
                      int fpos, int maxsze, int32_t *ptrb, int32_t *ptre, int32_t *sub,
                      double *val);
/* Owned, zeroed element arrays of n slots (fpos = 0, asze = maxsze = n),
 * after releasing owned arrays held so far; then every vector is emptied.
 * 1 on success (n = 0 always); 0 leaves no element storage. */
int spmat_alloc(spmat *a, int n);
/* spmat_alloc; the vectors are emptied only when empty is nonzero. */
int spmat_allocx(spmat *a, int n, int empty);
/* Attaches the caller's sub and val (maxsze slots each) after releasing
 * owned arrays.  With bptr (then eptr too), ptrb[j] = bptr[j] - offset and
 * ptre[j] = eptr[j] - offset for j < nvec; else the record's own stay.
 * ffree = max(0, ptre[0..nvec)). */
void spmat_ealloc(spmat *a, int nvec, int vlen, int offset, int fpos, int maxsze,
                  const int32_t *bptr, const int32_t *eptr, int32_t *sub, double *val);
/* Releases what the record owns and the record; *a becomes NULL. */
void spmat_free(spmat **a);
/* A new matrix with a's shape and owned storage of n >= nnz(a) slots, the
 * vectors packed from slot 0 in vector order (ffree = nnz(a)), each keeping
 * its entry order.  NULL when an allocation fails. */
spmat *spmat_copy(const spmat *a, int n);
/* spmat_copy with nnz(a) + extra slots. */
spmat *spmat_copyextra(const spmat *a, int extra);

/* ---- sizes and slots ---- */

/* Sets nvec <= maxnvec (else fatal); vectors added are empty at slot 0. */
void spmat_putnvec(spmat *a, int nvec);
/* Sets vlen <= maxvlen (else fatal). */
void spmat_putvlen(spmat *a, int vlen);
/* Room for n entries in vector j: a strictly shorter length only lowers
 * ptre[j] (the first n entries stay); otherwise the vector gets a new slot
 * of n at ffree, whose contents the caller fills, and its old slot becomes
 * dead.  0 (and no change) when the new slot would pass maxsze. */
int spmat_vresize(spmat *a, int j, int n);
/* ptre[j] = ptrb[j] + n when that does not lengthen vector j (1), else 0. */
int spmat_cutvec(spmat *a, int j, int n);
/* maxsze = n when ffree <= n <= asze (1), else 0 and no change. */
int spmat_putmaxsze(spmat *a, int n);
/* *n = maxsze - ffree, *subp and *valp point at slot ffree. */
void spmat_getfreespace(spmat *a, int *n, int32_t **subp, double **valp);
int spmat_getnfree(const spmat *a);
/* Empties every vector; ffree = 0. */
void spmat_clear(spmat *a);

/* ---- queries ---- */

int spmat_getnvec(const spmat *a);
int spmat_getvlen(const spmat *a);
int spmat_getmaxnvec(const spmat *a);
int spmat_getmaxvlen(const spmat *a);
int spmat_getfpos(const spmat *a);
int spmat_getcap(const spmat *a); /* asze */
int spmat_getmaxsze(const spmat *a);
/* Number of stored entries of the nvec vectors. */
int spmat_getnnz(const spmat *a);
/* Length of vector j, also stored in *n when n is given. */
int spmat_getveclen(const spmat *a, int j, int *n);
/* flag != 0: counts[vlen] = entries per index; flag 0: counts[nvec] =
 * length of each vector. */
void spmat_counts(int flag, const spmat *a, int *counts);

/* ---- one vector j ---- */

/* y[sub[k]] += a*val[k]; a = 0 does nothing. */
void spmat_vecaxpy(double a, const spmat *m, int j, double *y);
/* Sum of val[k]*x[sub[k]]. */
double spmat_vecdot(const spmat *m, int j, const double *x);
/* val[k] *= a; nothing for a = 1. */
void spmat_vecscale(double a, spmat *m, int j);
double spmat_vecasum(const spmat *m, int j);
double spmat_vecmaxabs(const spmat *m, int j);
double spmat_vecsumsq(const spmat *m, int j);
/* x[sub[k]] = val[k]. */
void spmat_vecscatter(const spmat *m, int j, double *x);
/* val[k] = x[sub[k]], then x[sub[k]] = 0. */
void spmat_vecgatherclr(spmat *m, int j, double *x);

/* ---- products ---- */

/* y = a*M*x + b*y (trans 0) or y = a*M'*x + b*y (trans nonzero), by
 * rmat_spmv.  With trans 0 and a transposed copy mt, the product is formed
 * as dot products over the vectors of mt instead. */
void spmat_mulvec(int trans, double a, const spmat *m, const spmat *mt, const double *x, double b,
                  double *y);
/* The same for k vectors X[0..k), Y[0..k) through rmat_spmvs; without
 * coefficient arrays Y[i] += op(M)*X[i]. */
void spmat_mulvecs(int trans, int k, const double *alpha, const spmat *m, const spmat *mt,
                   const double *const *X, const double *beta, double *const *Y);

/* ---- transpose ---- */

/* Writes A' into *at (made when *at is NULL, with storage of a.maxsze
 * slots).  order (a permutation of a's vectors, or NULL) fixes the order in
 * which a's vectors are visited; the index written for the vector visited at
 * step p is p when renumber is nonzero, else its own number.  Without order
 * every vector of A' lists its indices ascending.  inplace (with *at given)
 * keeps at's vector slots, which must have room for the rows of a; else the
 * slots are laid out afresh from at.fpos.  0 only when a new *at cannot be
 * made (*at stays NULL). */
int spmat_transpose(const spmat *a, const int *order, int renumber, int inplace, spmat **at);

/* ---- diagnostics ---- */

/* Verifies the invariant; every violation is a fatal error.  Returns 1. */
int spmat_check(const spmat *a);
/* Prints the matrix (or that it is NULL) on standard output. */
void spmat_print(const char *name, const spmat *a);
void spmat_printvec(const char *name, const spmat *a, int j);

#endif
