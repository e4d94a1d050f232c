/* Threaded twins of the normal-equation forming.
 *
 * Every twin adds the same terms as its serial counterpart into the
 * factor's storage; only the distribution of the factor columns over the
 * threads and the order of the additions differ.  Factor columns are drawn
 * in chunks from one counter under lock 0 — (m−s)/(4T)+1 columns while
 * fewer than 5000 remain, (m−s)/(2T)+1 otherwise, at most 500 — and a
 * supernode piece is cut at its chunk's end, so every factor column (its
 * storage, its diagonal entry) is written by one thread only.
 *
 * Work: iw is the integer work of the numeric factorization, starting at
 * colpos (colpos[n], collink[n], rowhead[m], ...), of at least 2·T·n ints
 * (T = kopenmp_numthreads()); thread t's cursors lie at 2n·t (thread 0's
 * overlay colpos, which the launchers read first), its links at 2n·t + n.
 * rw: at least T·m doubles; thread t keeps its column map and list heads
 * (2m ints) in its slice of m doubles.  A column takes part when
 * colpos[j] < its length and d_j != 0. */
#ifndef KORVA_OPENMP_PKKTFAC_H
#define KORVA_OPENMP_PKKTFAC_H

#include "cpub/spmat.h"

struct kktfac;

/* Which fill kktfac_formnum runs for count columns left by the
 * preparation: 0 the serial kktfac_formfill, 1 pkktfac_fillrows, 2
 * pkktfac_fillcols, 3 pkktfac_filltrees. */
int pkktfac_fillroute(const kktfac *kk, int count, const spmat *arow);

/* The strict lower triangle of Σ_j a_j·a_jᵀ/d_j (kktfac_formfill's
 * result), row-oriented: each factor column of a chunk gathers the columns
 * of A with an entry in its row from arow (A by rows), each found from the
 * thread's forward-moving cursor.  The shared flags take n ints at n·T of
 * iw. */
void pkktfac_fillrows(kktfac *kk, const double *d, const spmat *acol, const spmat *arow, int *iw,
                      double *rw);
/* The same over the factor's subtree schedule (schok set): each thread
 * forms whole subtrees, its cursors then point at the current row without
 * a search.  The same layout as pkktfac_fillrows. */
void pkktfac_filltrees(kktfac *kk, const double *d, const spmat *acol, const spmat *arow,
                       int *iw, double *rw);
/* The same with per-thread row lists over all columns of A: a thread that
 * takes a chunk first moves its lists past the rows others formed. */
void pkktfac_fillcols(kktfac *kk, const double *d, const spmat *acol, int *iw, double *rw);

/* kktfac_formhvec's terms on the team, by the same row lists: each thread
 * keeps its own lists over all nodes (cursors and links in iw as for
 * pkktfac_fillcols, heads and column map in its slice of rw), draws column
 * chunks and moves its lists past the rows others formed.  With nhvec < 0
 * one region forms every column of A, the groups and the diagonal; else
 * one region per batch of at most n vectors adds their terms. */
void pkktfac_formhvec(kktfac *kk, const double *d, const spmat *acol, const spmat *hmat,
                      const double *hwgt, int *iw, const int *ownterm, double *rw);
/* kktfac_formxvec's pair terms the same way, one region per batch. */
void pkktfac_formxvec(kktfac *kk, const spmat *acol, const spmat *xmat, const spmat *ymat,
                      const double *xwgt, int *iw, double *rw);

#endif
