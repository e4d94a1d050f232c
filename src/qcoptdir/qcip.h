/* Interior point of the quadratically constrained optimizer: the group
 * algebra of one search direction and the step lengths.
 *
 * The reduced problem is  min c'x  s.t.  A x = b,  x in K  (see qctask.h
 * for the column blocks).  Every group and every ranged or free column is
 * one constraint with a value at the primal point (fgrp, divisor 1):
 *
 *   kind 3   u·v - ||w||²          kind 1   t - ||w||²
 *   kind 2   t² - ||w||²           kind 0   U² - ||x_g||²
 *   ranged or free column j        U² - x_j²
 *
 * and one at the dual point (hgrp, divisor 4, the kind-1 groups in their
 * dual form t·vgrp - ||w||²/4, the uppers taken from wupp).  The Newton
 * system is reduced to A·H·A' dy = A·(...) with H block diagonal: one small
 * block per group, applied through its low-rank form, and H_j on every
 * other column.
 *
 * Index maps.  Group g < ngrp3 is of kind 3, then ngrp1 of kind 1, ngrp2 of
 * kind 2 and ngrp0 of kind 0.  The upper arrays (ubnd, wupp, dwupp, rhsq)
 * hold the kind-0 groups, then the ranged, then the free columns; fgrp and
 * hgrp hold the nqc groups and then the ranged and free columns; lgrp,
 * sgrp and their directions, rhsg1 and rhsg2 are indexed by group g for
 * the groups of kinds 3, 1 and 2; vgrp, dvgrp and rhsk by the kind-1
 * group k = g - ngrp3. */
#ifndef KORVA_QCOPTDIR_QCIP_H
#define KORVA_QCOPTDIR_QCIP_H

#include <algorithm>
#include <cstdint>

#include "qcoptdir/qctask.h"

/* ---- column blocks ---- */

/* First group of kind 1, 2 and 0, and the first of the ranged columns'
 * upper entries. */
inline int qcip_g1(const qctask *t) { return t->ngrp3; }
inline int qcip_g2(const qctask *t) { return t->ngrp3 + t->ngrp1; }
inline int qcip_g0(const qctask *t) { return t->ngrp3 + t->ngrp1 + t->ngrp2; }
/* Columns [nblkcol, qcip_rfend) are ranged or free, the rest bounded. */
inline int qcip_rfend(const qctask *t) { return t->nblkcol + t->nrange + t->nfree; }
/* Sum of v[j]² and of a[j]·b[j] over the columns [c0, c1). */
inline double qcip_sumsq(const double *v, int c0, int c1) {
  double s = 0.0;
  for (int j = c0; j < c1; ++j) s += v[j] * v[j];
  return s;
}
inline double qcip_dot(const double *a, const double *b, int c0, int c1) {
  double s = 0.0;
  for (int j = c0; j < c1; ++j) s += a[j] * b[j];
  return s;
}
/* Below this a kind-2 slack s (head t in A) is too small to divide by:
 * 1e-16, scaled down with z_t² once z_t < 1, as h = z_t² − ‖z_w‖², which
 * s follows, is.  A fixed 1e-16 switched the block off for an inactive
 * cone, whose z tends to 0 with h ~ |z|², and the direction then missed
 * its linearised complementarity by orders of magnitude. */
inline double qcip_kindtwofloor(double zt) {
  return std::max(1.0e-16 * std::min(zt * zt, 1.0), 1.0e-300);
}
/* Whether column j has an entry in A. */
bool qcip_ina(const qctask *t, int j);

/* Carves wblk1, the second block (from hdiag) and wblk3 into the arrays
 * of the iterate, directions, right-hand sides and the best point.  The
 * doubles each block needs come back in need[3]; 0 when the allocated
 * lengths hold them, 1 when not (nothing carved then). */
int qcip_carve(qctask *t, int64_t need[3]);
/* The doubles qcip_carve needs in each block, without carving. */
void qcip_worksizes(const qctask *t, int64_t need[3]);

/* ---- problem form, scaling and right-hand side ---- */

/* out[nqc + nrange + nfree]: the constraint values at the point v[ncol]
 * with the uppers upp (U or the multipliers), grp the kind-1 dual values
 * (NULL: the primal form) and divisor c of kind 3. */
void qcip_groupvals(const qctask *t, double *out, const double *v, const double *upp,
                    const double *grp, double c);
/* hdiag and hinv from the iterate. */
void qcip_formscaling(qctask *t);
/* The complementarity right-hand side for target m: r[ncol], q (uppers),
 * k (kind-1 groups), g1 (groups); g2 goes to rhsg2. */
void qcip_rhs(qctask *t, double *r, double *q, double *k, double *g1, double m);
/* Adds the second-order terms of the direction (dx, dz, dwupp, dlgrp,
 * dvgrp and the task's dsgrp). */
void qcip_secondorder(qctask *t, double *r, double *q, double *k, double *g1, const double *dx,
                      const double *dz, const double *dwupp, const double *dlgrp,
                      const double *dvgrp);
/* Brings r and q into the form of the normal equations. */
void qcip_reducerhs(qctask *t, double *r, double *q);
/* v[ncol] = H·v in place. */
void qcip_applyh(const qctask *t, double *v);
/* The block of group g applied to its columns of v[ncol], in place. */
void qcip_applygroup(const qctask *t, int g, double *v);
/* dwupp from q, dz and dx. */
void qcip_recwupp(qctask *t, double *dwupp, const double *q, const double *dz,
                  const double *dx);
/* dvgrp[k] = x_t·dz_t + dx_t·z_t - k[k] for the kind-1 groups. */
void qcip_recvgrp(qctask *t, double *dvgrp, const double *k, const double *dz, const double *dx);
/* The upper of every free column becomes v. */
void qcip_setfreebnd(qctask *t, double v);
/* Initial group parts, wupp, hdiag and hinv; then hgrp and fgrp. */
void qcip_initpoint(qctask *t);

/* ---- step lengths, complementarity measure, step ---- */

/* Largest step along dv keeping every constraint at the point v (uppers
 * upp with direction dupp or NULL, kind-1 dual values grp with dgrp or
 * NULL; f the constraint values) nonnegative; starts from 100.  Free
 * columns take part on the primal side only with freeflag.  Direction
 * entries within tol of 0 that would only shrink a value are zeroed.
 * Result max(alpha - 1e-16, 0)·fac. */
double qcip_steplen(const qctask *t, const double *v, const double *upp, const double *grp,
                    const double *f, double *dv, double *dupp, double *dgrp, double tol,
                    int freeflag, double fac, double c);
/* min(100, min of -v/d over d < -tol); entries with -tol <= d < 0 become 0. */
double qcip_ratiotest(int n, const double *v, double *d, double tol);
/* Total complementarity at the trial point; NULL directions (all of them)
 * measure the current point. */
double qcip_measure(const qctask *t, const double *x, const double *z, const double *wupp,
                    const double *vgrp, const double *sgrp, const double *lgrp,
                    const double *dx, const double *dz, const double *dwupp,
                    const double *dvgrp, const double *dsgrp, const double *dlgrp, double ap,
                    double ad, double as, double al, int nearfeas);

/* ---- residuals, corrections, start and finish ---- */

/* With pflag: rp = b - A·x, *pfeas, *prowmax.  With dflag: the dual
 * residual rd = c - A'y - z (z updated on the columns that carry no cone
 * dual), *dfeas and dfreeres; without rd z = c - A'y itself. */
void qcip_residuals(qctask *t, const double *x, double *rp, const double *y, double *z,
                    double *rd, double *pfeas, double *prowmax, double *dfeas, int pflag,
                    int dflag);
/* Group values, the corrections that keep the point inside (counted in
 * ncorrect), pobj, dobj and relgap. */
void qcip_keepinterior(qctask *t);
/* The artificial bounds of the free columns from x. */
void qcip_freebounds(qctask *t, const double *x);
/* Moves the first solve's point strictly inside every cone and bound. */
void qcip_startinterior(qctask *t);
/* wupp and the kind-1 vgrp to 0, hgrp from z with them. */
void qcip_finalduals(qctask *t);
/* The final clean-up of the iterate before the postsolve. */
void qcip_finish(qctask *t);
/* Moves the iterate by the step lengths and recomputes the residual
 * figures. */
void qcip_takestep(qctask *t, double ap, double ad, double al, double as);
/* Caps the group slacks of kinds 3 and 2 (t in A) at S times z_u·z_v or
 * z_t² when they pass twice that. */
void qcip_capgsl(qctask *t, const double *z, double *sgrp, double S);

/* ---- the method ---- */

/* The interior point on the task's reduced problem; status as described
 * in qctask.h.  0, 6 (factorization stopped) or the callback's nonzero
 * answer. */
int qcip_optimize(qctask *t);
int qcip_start(qctask *t);
int qcip_loop(qctask *t);
/* 1 to stop (status set), 0 to go on. */
int qcip_checkterm(qctask *t);
/* Best-point update; *pu, *du: 1 side copied, 0 not, -1 without a store. */
void qcip_savebest(qctask *t, int *pu, int *du);
void qcip_restorebest(qctask *t);
/* Progress report through the callback (code 5); its answer. */
int qcip_report(qctask *t);
/* One iteration: 1 accepted, 0 stop (status 2 or 5). */
int qcip_iterate(qctask *t);
/* Right-hand side for target m, reduction, solve, step lengths. */
void qcip_direction(qctask *t, int pflag, double m, double *ap, double *ad, double *al,
                    double *as);

/* ---- numeric factorization of A·H·A' and the solve ---- */

/* Factors A·H·A' with the current scaling: on the KKT path through the
 * KKT object with D = 1/H, on the direct path formed here column by column
 * (group blocks through their low-rank form, dense columns by the
 * factor).  0, or 6 when the break hook stopped it or the KKT object
 * failed (then breakcode holds the hook's answer, or 0).  Adds to
 * tnumfac. */
int qpfacb_numfac(qctask *t);
/* The non-dense part of A·H·A' into the factor, column by column; w: the
 * dense work vector (nrow, zero on entry and exit), c: ncol doubles of
 * scratch, ptr, link, head as qpfacb_lists left them. */
void qpfacb_formgroups(qctask *t, double *w, double *c, int32_t *ptr, int32_t *link,
                       int32_t *head);
/* Solves the reduced Newton system for the right-hand side r (ncol), q
 * (uppers), k (kind-1 groups) with the row residual rp and the column
 * residual rd (either may be NULL): dx, dz (ncol), dy (nrow), dwupp,
 * dvgrp out; then the group pair directions.  Uses rwork.  Adds to
 * tsolve; 1.0. */
double qpfacb_solve(qctask *t, double *dx, double *dz, double *dy, const double *q,
                    const double *k, const double *r, double *dwupp, const double *rp,
                    const double *rd, double *dvgrp);
/* dlgrp, dsgrp of the groups of kinds 3 and 2 from dz (and dx, dz_t of a
 * kind-2 group whose t is out of A). */
void qpfacb_groupdir(qctask *t, double *dz, double *dlgrp, double *dsgrp, double *dx,
                     const double *r);

/* ---- postsolve and entry ---- */

/* The interior solution of the problem p from the task's reduced solution
 * (with zero: the statuses with zero values, no replay).  0, or 1 when
 * its work cannot be had. */
int qcprs_postsolve(qctask *t, const optprob *p, optitrsol *sol, int zero);
/* The quadratically constrained optimizer on p; results in sol and inf
 * (termination code trmcode). */
void slqc_optimize(memman *mm, errhdl *eh, optpar *par, optprob *p, optitrsol *sol, optinf *inf,
                   optprogfunc cb, void *cbhandle);

#endif
