/* Row lists of the extra-vector terms of the normal equations,
 *
 *   Σ_k hw_k·(A·h_k)(A·h_k)ᵀ + Σ_k xw_k·[(A·x_k)(A·y_k)ᵀ + (A·y_k)(A·x_k)ᵀ],
 *
 * written into the factor's storage without forming any A·h: each vector
 * (or pair) is one list node that waits at the factor position of the
 * next row its columns have entries in.  At row r it sums (A·h_i)_r over
 * the columns that have row r, then every one of its columns j adds
 * t_j·a_j below r with t_j = Σ_i hw_i·(A·h_i)_r·h_i(j), which is column r
 * of the term.  The node then waits at the smallest row any of its columns
 * reaches next, so a vector costs one visit per row its columns touch.
 *
 * Three kinds of lists:
 *  - disjoint (nhvec < 0): no column lies in two usable vectors; the plain
 *    columns j < n and a group node n + k per usable vector share the
 *    lists, the groups form their columns' own terms a_j·a_jᵀ/d_j with
 *    them, every column's cursor moves forward, the storage is cleared
 *    piece by piece and the diagonal is summed here;
 *  - overlapping first kind and second kind: nodes are the vectors (pairs)
 *    of a batch of at most n, numbered from the batch start, added onto the
 *    values formed before; a column's cursor is shared by the nodes using
 *    it, so it only moves to the first entry of the current piece and the
 *    positions past a row live in local variables.
 * A chain of identical-pattern first-kind vectors (at most 10) is one node
 * with one accumulator per member; a chain of two whose weights cancel is
 * formed as the symmetric product of the sum and the difference of its
 * vectors with the head's weight.
 *
 * One owner of a set of lists (the serial pass, or one thread) forms the
 * factor columns [s, e) with chunk(s, e); a later chunk first moves the
 * lists past the rows formed by others (catchup).  cur[n], lnk[n] (node
 * links: plain column j at lnk[j], group n + k at lnk of the vector's first
 * column, batch node i at lnk[i]), head[m] and map[m] belong to the owner. */
#ifndef KORVA_KFAC_KKTFAC_VECROWS_H
#define KORVA_KFAC_KKTFAC_VECROWS_H

#include <cstdint>

#include "kfac/kktfac.h"

struct kktfac_vecrows {
  enum { DISJOINT = 0, OVERLAP = 1, PAIRS = 2 };
  /* shared, read-only in a region except diag and storage of owned rows */
  symface *sf;
  const spmat *A;
  const double *d; /* working weights of the columns (0: nothing) */
  const int32_t *iperm;
  bool permuted;
  int m, n;
  double *diag;
  int kind;
  const spmat *H;         /* first kind: hmat */
  const double *hw;       /* its weights */
  const int *own;         /* ownterm or NULL */
  const int *vchain;      /* chains among the first-kind vectors or NULL */
  const int32_t *vschur;  /* nonzero for a vector left to the Schur part, or NULL */
  const spmat *X, *Y;     /* second kind */
  const double *xw;
  int nv;                 /* vectors (pairs) of the kind */
  int b, nb;              /* batch [b, b + nb) of the batched kinds */
  int end;                /* list terminator, above every node */
  /* the owner's */
  int *cur, *lnk, *head, *map;
  int at; /* rows before at are formed or passed */

  /* Shared part for kind (the batch is set by batch()). */
  void setup(kktfac *kk, const double *dd, const spmat *acol, int kind_, const spmat *hmat,
             const double *hwgt, const int *ownterm, const spmat *xmat, const spmat *ymat,
             const double *xwgt);
  /* The owner's arrays. */
  void own_arrays(int *cur_, int *lnk_, int *head_, int *map_) {
    cur = cur_, lnk = lnk_, head = head_, map = map_;
    at = 0;
  }
  /* Disjoint lists: with plain set, every column whose link is 0 enters at
   * its first entry and the others are passed (else the plain lists built
   * by the preparation stay); then the group nodes. */
  void build_disjoint(bool plain);
  /* Batch [b0, b0 + cnt): cursors 0, heads cleared, its nodes linked. */
  void build_batch(int b0, int cnt);
  /* The lists of rows [at, s), formed by others, moved on to s. */
  void catchup(int s);
  /* Factor columns [s, e) by supernode pieces cut at e. */
  void chunk(int s, int e);

  /* usable first-kind vector k: non-empty, heads its chain or stands alone,
   * not a Schur vector */
  bool usable(int k) const;
  int pos(int32_t q) const { return permuted ? A->sub[q] : iperm[A->sub[q]]; }

 private:
  int &link(int node);
  void push(int node, int r) {
    link(node) = head[r];
    head[r] = node;
  }
  /* smallest factor position of a first entry over the node's columns */
  int firstrow(int node) const;
  /* the node's columns past the rows below s; answers its next row */
  int passnode(int node, int s);
  /* plain column j's pivots in the piece [k0, kend); answers the next row */
  int plainpiece(int j, int k0, int kend);
  /* the node's rows r, r', ... of the piece [k0, kend); answers the next */
  int nodepiece(int node, int r, int k0, int kend);
  /* t·a_j into column r of the piece at k0 below row r, and a_rj·t into
   * the diagonal when column j has row r at entry q (q: seek's answer);
   * *next lowered to the factor position of the entry after */
  void colterm(int j, int32_t q, int r, int k0, double t, double *slot, int *next);
  int hvecrow(int k, int r, int k0, double *slot);
  int pairrow(int k, int r, int k0, double *slot);
  /* entry of column j at row r or after, from its cursor (which moves to
   * the piece start k0 in the batched kinds) */
  int32_t seek(int j, int r, int k0);
};

#endif
