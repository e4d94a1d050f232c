/* The eliminator: columns whose bounds a row implies are substituted out
 * through that row.
 *
 * For a pivot a = a_ij of a row i that implies every finite bound of x_j,
 *
 *   row i FX:   x_j = (b_i - sum_k a_ik x_k)/a; every other row r of
 *               column j becomes row r - (a_rj/a) row i, and row i goes;
 *   row i not FX: x_j takes the place of row i's activity: row r becomes
 *               row r - (a_rj/a) row i + (a_rj/a) x_j, x_j gets row i's key
 *               and bounds, and row i goes;
 *   equality doubleton (row i FX with two entries, x_j not free): x_j goes
 *               and row i stays as the single entry -a_ik/a on the other
 *               column, with x_j's bounds shifted by b_i/a.
 *
 * The matrix is worked on as a linked copy (matlnk), the pivots come from
 * two bucket queues (rows by their entry count, columns by theirs), and
 * the fill one substitution may create is limited by T, S and D.  At the
 * end the linked copy is written back into pd->a, every column listing
 * its rows in ascending order. */
#ifndef KORVA_PRSLV_PRSLV_ELIMINATOR_H
#define KORVA_PRSLV_PRSLV_ELIMINATOR_H

#include "misc/prque.h"
#include "prslv/prslv.h"
#include "prslv/prslv_matlnk.h"

/* The pass (see prslv_passtab): nelim eliminations (substitutions and
 * rows freed as redundant) and nfixvar columns fixed by row singletons.
 * Work: the whole demand of prslv_elimwsze, checked up front (a shortage
 * is fatal).  0; 1 when a reduction found no room on the stack (A is
 * written back as far as it was changed); or the callback's nonzero
 * answer to code 16, asked every 100 steps.  Ends early once prosta is
 * set. */
int prslv_eliminator(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st,
                     int32_t *concal, int32_t *varcla, int32_t *connz, int32_t *varnz,
                     int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int *nelim,
                     int *nfixvar, prque *rowq, prque *colq, int iwsize, int32_t *iwork,
                     int dwsize, double *dwork, void *cbhandle, prslv_cbfunc cbfunc);

/* 1 with the pivot row in *i when the rows imply every bound of x_j
 * (within tolx) and a row has an entry of at least 1% of the column's
 * largest, the one of fewest entries (an inequality counting one more)
 * and then of largest |a|; else 0. */
int eli_searchcol(const prslvpar *par, const prsdat *pd, const int32_t *concal,
                  const int32_t *connz, const int32_t *ncilax, const int32_t *nciuax,
                  const double *lax, const double *uax, const matlnk *ml, int *i, int j);

/* One substitution of x_j through row i, or none: declined (too much
 * work, (varnz_j - 1)(connz_i - 1) >= 8T, or a pivot below 1% of the
 * column's largest other entry; not counted) or rejected (a produced value
 * out of range or too much fill; *skipped + 1).  Otherwise the reduction
 * is recorded (prslv_elimination), the linked matrix, the counts, the
 * activity data and both queues follow, and the rows of column j are
 * looked at again (new doubletons, infeasible rows, redundant rows, which
 * are freed).  S, D, T: the pass's growth allowance, growth factor and
 * fill allowance; rowfloor: the floor of the row-wise growth limit.
 * scratch[scrsz >= max(2n, m)]: zero on entry and return; irest[>= m+n],
 * drest[>= max(m, n) + m + n].  0, or the first nonzero result of a
 * reduction (1: no room on the stack; nothing changed then). */
int prslv_dopivot(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, int32_t *concal,
                  int32_t *varcla, int32_t *connz, int32_t *varnz, int32_t *ncilax,
                  int32_t *nciuax, double *lax, double *uax, const int32_t *oldvarnz,
                  const double *rowmax, matlnk *ml, int S, int rowfloor, double D, int T, int i,
                  int j, prque *rowq, prque *colq, int *nelim, int *newdbl, int *skipped,
                  int scrsz, int32_t *scratch, int irestsz, int32_t *irest, int drestsz,
                  double *drest);

/* The value and fill tests of a substitution on its gathered pivot column
 * (R[nR] rows with i first, values Rv) and pivot row (K[nK] columns with
 * j first, values Kv), by the column-wise count (method 0) or the
 * row-wise one (1): 1 accepted, 0 rejected.  scratch as prslv_dopivot's
 * (zero on entry and return), scat[max(m, n)]. */
int eli_pivotfits(const prslvpar *par, const prsdat *pd, const int32_t *connz,
                  const int32_t *varnz, const int32_t *oldvarnz, const double *rowmax,
                  const matlnk *ml, int S, int rowfloor, double D, int T, int nR,
                  const int32_t *R, const double *Rv, int nK, const int32_t *K, const double *Kv,
                  int method, int32_t *scratch, double *scat);

/* ---- shared by the two ---- */

/* Row r is redundant: each side it has is met by its activity bounds
 * within tolx. */
inline bool eli_redundant(const prslvpar *par, const prsdat *pd, const int32_t *ncilax,
                          const int32_t *nciuax, const double *lax, const double *uax, int r) {
  const int bk = pd->bkc[r];
  return (!prslv_haslo(bk) || (ncilax[r] == 0 && lax[r] >= pd->blc[r] - par->tolx)) &&
         (!prslv_hasup(bk) || (nciuax[r] == 0 && uax[r] <= pd->buc[r] + par->tolx));
}
/* Priority of row r in the row queue: its entries, one more for an
 * inequality. */
inline int eli_rowprio(const prsdat *pd, const int32_t *connz, int r) {
  return connz[r] + (pd->bkc[r] != OPT_BK_FX ? 1 : 0);
}
inline bool eli_queued(const prque *q, int e) { return q->priority[e] != q->nilp; }
/* Row r of the linked matrix into cols, vals (list order); its length. */
int eli_gatherrow(const matlnk *ml, int r, int32_t *cols, double *vals);
/* Column j of the linked matrix into rows, vals (list order); its length. */
int eli_gathercol(const matlnk *ml, int j, int32_t *rows, double *vals);
/* Row r is redundant: frees it (prslv_confree on its linked row, gathered
 * into cols, vals); when it is free now, takes it out of the row queue
 * and its elements out of the linked matrix, queueing each element's
 * column with priority varnz when varcla is nonzero; *freed = 1 then.
 * The result of prslv_confree. */
int eli_freerow(const prslvpar *par, prsdat *pd, const int32_t *concal, const int32_t *varcla,
                int32_t *connz, int32_t *varnz, matlnk *ml, prque *rowq, prque *colq, int r,
                int32_t *cols, double *vals, int *freed);

#endif
