/* The QC interior-point method: start, iteration loop, termination, the
 * best point seen so far, progress reports, and one iteration with its
 * predictor, corrector and step safeguards. */
#include <algorithm>
#include <cmath>

#include "cpub/timeext.h"
#include "qcoptdir/qcip.h"
#include "qcoptdir/qpfacb.h"
#include "qcoptdir/qcprs_steps.h"
#include "qcoptdir/qpqc.h"

namespace {

inline void copy(int n, const double *a, double *b) {
  for (int i = 0; i < n; ++i) b[i] = a[i];
}

// Length of wupp: the ngrp0 groups come first, then the ranged columns, then the free ones. The
// copies in qcip_start, qcip_savebest and qcip_restorebest depend on this count.
int nupp(const qctask *t) { return t->ngrp0 + t->nrange + t->nfree; }
int ngp(const qctask *t) { return t->ngrp3 + t->ngrp1 + t->ngrp2; }

/* Complementary pairs N. */
double npairs(const qctask *t) {
  // With nbound = 10, nqc = 3, nrange = 2 and nfree = 1 this gives 10 + 2 * 6 = 22. A ranged or
  // free column weighs two because qcip_rhs aims its combined product at 2m, against m for a plain
  // bound.
  return (double)t->nbound + 2.0 * ((double)t->nqc + t->nrange + t->nfree);
}

/* Ratio tests of lgrp and sgrp over the kind-3 and the kind-2 groups. */
void groupratios(qctask *t, double *al, double *as) {
  // The ngrp1 groups lie between these two stretches and are passed over; they enter through vgrp,
  // which solvesteps hands to the dual ratio test.
  const int g3 = t->ngrp3, k2 = qcip_g2(t), n2 = t->ngrp2;
  *al = std::min(qcip_ratiotest(g3, t->lgrp, t->dlgrp, t->tolzero),
                 qcip_ratiotest(n2, t->lgrp + k2, t->dlgrp + k2, t->tolzero));
  *as = std::min(qcip_ratiotest(g3, t->sgrp, t->dsgrp, t->tolzero),
                 qcip_ratiotest(n2, t->sgrp + k2, t->dsgrp + k2, t->tolzero));
}

// With dir false the measure is taken at the current iterate, with null directions and zero steps;
// otherwise the direction and step lengths go in too. Here as comes before al, the reverse of
// solvesteps, and since both are doubles a swap would compile unnoticed.
double measure(qctask *t, double ap, double ad, double as, double al, int nf, bool dir) {
  if (!dir)
    return qcip_measure(t, t->x, t->z, t->wupp, t->vgrp, t->sgrp, t->lgrp, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, nf);
  return qcip_measure(t, t->x, t->z, t->wupp, t->vgrp, t->sgrp, t->lgrp, t->dx, t->dz, t->dwupp,
                      t->dvgrp, t->dsgrp, t->dlgrp, ap, ad, as, al, nf);
}

/* Solves for the right-hand side already in rhs*, then the step lengths. */
void solvesteps(qctask *t, int pflag, double *ap, double *ad, double *al, double *as) {
  // Needs a factorization that matches the current scaling. The closing 1.0 and 4.0 of the two
  // ratio tests are the divisors with which qcip_initpoint computes fgrp from x and hgrp from z,
  // so they must stay in step with it.
  qpfacb_solve(t, t->dx, t->dz, t->dy, t->rhsq, t->rhsk, t->rhsr, t->dwupp, t->rp, t->rd,
               t->dvgrp);
  *ap = qcip_steplen(t, t->x, t->ubnd, nullptr, t->fgrp, t->dx, nullptr, nullptr, t->tolzero,
                     pflag, 1.0, 1.0);
  *ad = qcip_steplen(t, t->z, t->wupp, t->vgrp, t->hgrp, t->dz, t->dwupp, t->dvgrp, t->tolzero,
                     1, 1.0, 4.0);
  groupratios(t, al, as);
}

}  // namespace

// Builds the plain right-hand side for target m, reduces it and solves. With m = 0 it gives the
// predictor; with a positive target, the centred direction without second-order terms. It
// overwrites the direction held in the task.
void qcip_direction(qctask *t, int pflag, double m, double *ap, double *ad, double *al,
                    double *as) {
  qcip_rhs(t, t->rhsr, t->rhsq, t->rhsk, t->rhsg1, m);
  qcip_reducerhs(t, t->rhsr, t->rhsq);
  solvesteps(t, pflag, ap, ad, al, as);
}

// Returns the callback's value, which qcip_loop takes as a request to stop when it is nonzero.
// Without an info block nothing is reported and the callback is not called.
int qcip_report(qctask *t) {
  optinf *inf = t->inf;
  if (!inf) return 0;
  inf->iter = t->iter;
  inf->pobj = t->pobj;
  inf->dobj = t->dobj;
  inf->mu = t->mu;
  inf->pfeas = t->prowmax;
  inf->dfeas = t->dfeas;
  // The first report of a convex problem carries the marker -2 in place of the iteration number;
  // it is put back to 0 after the callback.
  if (t->iter == 0 && t->qpqc && t->qpqc->convex) inf->iter = -2;
  int r = 0;
  if (t->cbfn) r = t->cbfn(t->cbhandle, 5, inf);
  if (inf->iter < 0) inf->iter = 0;
  return r;
}

// Keeps the primal half (x, vgrp) and the dual half (y, z, wupp, lgrp, sgrp) separately, so the
// stored point may combine two iterations. *pu and *du tell which half was replaced; both are -1
// when there is no storage.
void qcip_savebest(qctask *t, int *pu, int *du) {
  const int n = t->ncol, m = t->nrow;
  if (!t->bx) {
    *pu = *du = -1;
    return;
  }
  auto prim = [&] {
    copy(n, t->x, t->bx);
    copy(t->ngrp1, t->vgrp, t->bvgrp);
    t->bpfeas = t->pfeas;
    t->bpobj = t->pobj;
  };
  auto dual = [&] {
    copy(m, t->y, t->by);
    copy(n, t->z, t->bz);
    copy(nupp(t), t->wupp, t->bwupp);
    copy(ngp(t), t->lgrp, t->blgrp);
    copy(ngp(t), t->sgrp, t->bsgrp);
    t->bdfeas = t->dfeas;
    t->bdobj = t->dobj;
  };
  // The first call stores both halves unconditionally, since bpfeas, bdfeas and the objectives
  // have nothing to be compared with yet.
  if (!t->bestsaved) {
    t->bestsaved = 1;
    prim();
    dual();
    t->brelgap = t->relgap;
    *pu = *du = 1;
    return;
  }
  // A smaller pobj and a larger dobj count as better, but a large gain in feasibility outweighs
  // the objective. With tp = 1e-8 and a stored bp = 1e-4, a point with p = 5e-6 replaces it
  // whatever its objective, as 5e-5 <= 1e-4 and 1e-4 > 1e-6.
  const double p = t->pfeas, d = t->dfeas, tp = t->tolpfeas, td = t->toldfeas;
  const double bp = t->bpfeas, bd = t->bdfeas;
  *pu = ((p < bp || p <= tp) && t->pobj <= t->bpobj) || (p <= tp && bp > 1000.0 * tp) ||
        (p <= 100.0 * tp && p < 10.0 * bp && t->pobj < t->bpobj) ||
        (10.0 * p <= bp && bp > 100.0 * tp);
  *du = ((d < bd || d <= td) && t->dobj >= t->bdobj) || (d <= td && bd > 1000.0 * td) ||
        (100.0 * d <= td && 10.0 * d < bd && t->dobj >= t->bdobj) ||
        (10.0 * d <= bd && bd > 100.0 * td);
  if (*pu) prim();
  if (*du) dual();
  // The gap has to be recomputed from the stored objectives, because t->relgap belongs to the
  // current pair and not to a mix of old and new halves.
  if (*pu || *du)
    t->brelgap = std::fabs(t->bpobj - t->bdobj) / std::max(std::fabs(t->bdobj), 1.0e-4);
}

// Puts back both halves with their objectives, feasibilities and gap, so that qcip_checkterm
// judges the restored point. The residual vectors, prowmax and mu are not part of the stored point
// and keep their last values.
void qcip_restorebest(qctask *t) {
  if (!t->bx || !t->bestsaved) return;
  const int n = t->ncol, m = t->nrow;
  copy(n, t->bx, t->x);
  copy(t->ngrp1, t->bvgrp, t->vgrp);
  copy(m, t->by, t->y);
  copy(n, t->bz, t->z);
  copy(nupp(t), t->bwupp, t->wupp);
  copy(ngp(t), t->blgrp, t->lgrp);
  copy(ngp(t), t->bsgrp, t->sgrp);
  t->pfeas = t->bpfeas;
  t->dfeas = t->bdfeas;
  t->relgap = t->brelgap;
  t->dobj = t->bdobj;
  t->pobj = t->bpobj;
}

// Returns 1 when the run should end and leaves the reason in status: 0 for optimal, 2 for stalled,
// -1 when the dual objective has passed the bound. It also updates prowmin, so it is not a pure
// test.
int qcip_checkterm(qctask *t) {
  const double p = t->pfeas, d = t->dfeas, g = t->relgap;
  const double tp = t->tolpfeas, td = t->toldfeas, T = t->tolrgap;
  t->prowmin = std::min(t->prowmin, t->prowmax);
  // A gap within T tolerates looser residuals, while a gap ten times smaller asks for p and d
  // within their own tolerances but not for prowmin. With T = 1e-8, a gap of 5e-9 needs p < 100
  // tp, d < 10 td and a prowmax that was once below 100 tp.
  if ((g <= T && p < 100.0 * tp && d < 10.0 * td && t->prowmin < 100.0 * tp) ||
      (g <= T / 10.0 && p < tp && d < td)) {
    t->status = 0;
    return 1;
  }
  // A stall flagged by qcip_iterate is honoured after the optimality test, so a point that meets
  // the tolerances still ends with status 0.
  if (t->status == 2) return 1;
  /* near the tolerance a run with corrections counts as stalled, unless its
   * last step still cut the gap tenfold without raising pfeas: that run is
   * converging and ends as optimal a step or two later */
  const bool converging = g <= t->relgapprev / 10.0 && p <= t->pfeasprev;
  if (g <= 10.0 * T && p < 1.0e-3 && d < 10.0 * td && t->ncorrect > 0 && p > tp / 1000.0 &&
      !converging) {
    t->status = 2;
    return 1;
  }
  /* Along a dual ray the dual objective grows while its residual need not
   * shrink: the residual is weighed against how far past the bound the ray
   * has carried the objective, but stays small in itself, since the signs
   * of the multipliers derived from it are only as good as it is. */
  const double past = (t->dobj - t->objbound) / (1.0 + std::fabs(t->objbound));
  // With objbound = 100 and dobj = 1110, past is 1010 / 101 = 10; for td = 1e-8 the residual limit
  // is then min(1e-4, 1e-7) = 1e-7. However far the ray goes, sqrt(td) stays the ceiling.
  if (t->hasobjbound && d < std::min(std::sqrt(td), td * std::max(1.0, past)) &&
      t->dobj > t->objbound + T * (1.0 + std::fabs(t->dobj))) {
    t->status = -1;
    return 1;
  }
  return 0;
}

// Gets the starting point from one solve with the constant scaling of qcip_initpoint and zero
// complementarity terms: the resulting direction is taken as the point itself and then handed to
// qcip_startinterior. A failed factorization returns a stop code before that.
int qcip_start(qctask *t) {
  const int m = t->nrow, n = t->ncol;
  double bmax = 0.0;
  for (int i = 0; i < m; ++i) bmax = std::max(bmax, std::fabs(t->b[i]));
  // Free columns are treated as ranged ones with an artificial radius. If the largest |b| is 50
  // and freebndmin is 10, the radius is 2 * 50 = 100.
  const double v = 2.0 * std::max(t->freebndmin, bmax);
  qcip_setfreebnd(t, v);
  qcip_initpoint(t);
  if (qpfacb_numfac(t)) return qpqc_stopcode(t);
  for (int j = 0; j < n; ++j) t->rhsr[j] = 0.0;
  for (int i = 0; i < nupp(t); ++i) t->rhsq[i] = 0.0;
  for (int i = 0; i < t->ngrp1; ++i) t->rhsk[i] = 0.0;
  // y serves here as scratch space for the primal right-hand side b; the real start values replace
  // it after the solve.
  copy(m, t->b, t->y);
  qpfacb_solve(t, t->dx, t->dz, t->dy, t->rhsq, t->rhsk, t->rhsr, t->dwupp, t->y, t->c,
               t->dvgrp);
  // With no columns in quadratic groups the solved duals are dropped in favour of y = 0 and z = c.
  if (t->nblkcol == 0) {
    for (int i = 0; i < m; ++i) t->dy[i] = 0.0;
    copy(n, t->c, t->dz);
  }
  copy(n, t->dx, t->x);
  copy(m, t->dy, t->y);
  copy(n, t->dz, t->z);
  copy(nupp(t), t->dwupp, t->wupp);
  copy(t->ngrp1, t->dvgrp, t->vgrp);
  qcip_setfreebnd(t, v);
  t->dfeas = 1.0;
  t->mu = 100.0;
  qcip_freebounds(t, t->x);
  qcip_startinterior(t);
  qcip_freebounds(t, t->x);
  return 0;
}

// Returns 0 after a normal end, with the outcome in status, and a nonzero code when the callback
// stops the run or, as qpqc_stopcode gives it, when factorization fails. Those two exits skip
// qcip_finalduals and qcip_finish.
int qcip_loop(qctask *t) {
  qcip_residuals(t, t->x, t->rp, t->y, t->z, t->rd, &t->pfeas, &t->prowmax, &t->dfeas, 1, 1);
  qcip_keepinterior(t);
  int stop = qcip_checkterm(t), stall = 0;
  const double tp = t->tolpfeas, td = t->toldfeas, T = t->tolrgap;
  while (!stop) {
    if (t->iter >= t->maxiter) break;
    const int cb = qcip_report(t);
    if (cb) return cb;
    const double pprev = t->pobj, dprev = t->dobj;
    const int acc = qcip_iterate(t);
    ++t->iter;
    // qcip_iterate gave up before stepping. After a stall the best point is put back first, so
    // that the check which follows can still turn status 2 into 0 if that point is good enough.
    if (!acc) {
      if (t->status == 2) qcip_restorebest(t);
      if (t->status == 5) return qpqc_stopcode(t);
      qcip_checkterm(t);
      break;
    }
    stop = qcip_checkterm(t);
    /* fallback to the best point */
    const double p = t->pfeas, d = t->dfeas, g = t->relgap;
    const double bp = t->bpfeas, bd = t->bdfeas, bg = t->brelgap;
    bool fb = false;
    // Falling back makes sense if the stored point is itself feasible and near optimal. With T =
    // 1e-8, a stored gap of 5e-7 is used once the current gap exceeds 1e-5 or a residual exceeds
    // ten tolerances; a stored gap within T is used sooner, from a gap above 1e-7 or a residual
    // above its tolerance.
    if (t->bestsaved && !(bd > td || bp > tp || bg > 100.0 * T)) {
      if (d > 10.0 * td || p > 10.0 * tp || g > 1000.0 * T)
        fb = true;
      else if (!(bg > T))
        fb = d > td || p > tp || g > 10.0 * T;
    }
    if (fb && t->prowmax < 1.0) {
      t->status = 2;
      stop = 1;
      qcip_restorebest(t);
    }
    const double rp = std::fabs(t->pobj - pprev) / std::max(std::fabs(pprev), 1.0);
    const double rdd = std::fabs(t->dobj - dprev) / std::max(std::fabs(dprev), 1.0);
    // Counts consecutive iterations in which both objectives barely move; one larger move in
    // either sets it back to 0, and the sixth in a row ends the run.
    stall = rp < t->tolval && rdd < t->tolval ? stall + 1 : 0;
    bool stallexit = stall > 5;
    // A second exit for a target mu out of proportion to the gap. With pobj = 9 and relgap = 1e-6
    // the right side is 1e-5, so mu = 200 triggers it, as 1e-7 * 200 = 2e-5.
    if (t->relgap < 1.0e-3 && t->pfeas < 1.0e-8 &&
        ((1.0e-5 * t->mu > (1.0 + std::fabs(t->dobj)) * t->relgap && t->mu > 1.0e4) ||
         (1.0e-7 * t->mu > (1.0 + std::fabs(t->pobj)) * t->relgap && t->mu > 1.0)))
      stallexit = true;
    if (stallexit) {
      // If qcip_checkterm has already decided to stop, its status and the current point are kept.
      if (!stop) {
        t->status = 2;
        qcip_restorebest(t);
      }
      break;
    }
  }
  qcip_finalduals(t);
  qcip_report(t);
  if (t->iter >= t->maxiter) t->status = 3;
  qcip_finish(t);
  return 0;
}

// Resets prowmin and sigmacap, which change during a run, then does start and loop. With maxiter 0
// it sends one report and computes no point. The elapsed time is added to tintpnt on each path.
int qcip_optimize(qctask *t) {
  t->prowmin = 1.0;
  t->sigmacap = 1.0;
  cputimer t0;
  timeext_start(&t0);
  int r;
  if (t->maxiter == 0) {
    r = qcip_report(t);
    (void)r;
    timeext_addelapsed(&t->tintpnt, nullptr, &t0);
    return 0;
  }
  r = qcip_start(t);
  if (r == 0) r = qcip_loop(t);
  timeext_addelapsed(&t->tintpnt, nullptr, &t0);
  return r;
}

// One factorization serves several solves: a predictor with target 0 measures the possible
// progress, that sets the centring target, and corrected or plain directions follow. Returns 1
// once a step was taken, even if its primal part was undone, and 0 with status 5 for a failed
// factorization or 2 for a stall.
int qcip_iterate(qctask *t) {
  const double tp = t->tolpfeas, td = t->toldfeas, T = t->tolrgap;
  const double N = npairs(t);
  const int n = t->ncol, m = t->nrow;
  // S2 shortens the primal step, S1 the dual and the group steps.
  double S1 = t->steplen, S2 = t->steplen, fd = 1.0, fp = 1.0;
  if (t->ncorrect > 0)
    S1 = std::min(S1, 0.98), S2 = std::min(S2, 0.98);
  else if (t->iter > 50)
    S1 = std::min(S1, 0.999), S2 = std::min(S2, 0.999);
  t->dfreeresprev = t->dfreeres;
  double p = t->pfeas, d = t->dfeas, g = t->relgap;
  const int nf = d <= td / 10.0 && p <= tp / 10.0;
  const double r0 = measure(t, 0, 0, 0, 0, nf, false);
  qcip_formscaling(t);
  if (qpfacb_numfac(t) == 6) {
    t->status = 5;
    return 0;
  }
  double ap, ad, al, as;
  qcip_direction(t, 1, 0.0, &ap, &ad, &al, &as);
  ap = std::min(1.0, 0.9995 * ap), ad = std::min(1.0, 0.9995 * ad);
  al = std::min(1.0, 0.9995 * al), as = std::min(1.0, 0.9995 * as);
  const double r1 = measure(t, ap, ad, as, al, nf, true);
  const double cc = d < 10.0 * td && p < 10.0 * tp ? 0.7 : d < 100.0 * td && p < 100.0 * tp ? 0.75 : 0.95;
  // The better the predictor does, the less centring is used. If r0 = 2.2, r1 = 0.22 and N = 22,
  // then q = 0.1 and sigma = 0.01; without far, mt = 0.22 / 22 = 0.01 and the target becomes 1e-4.
  const double q = r1 / r0;
  double sigma = std::min(q * q, cc);
  const bool far = ((d > td / 10.0 || p > tp / 10.0) && g > 1.0e-4) || d > 10.0 * td || p > 10.0 * tp;
  double mt;
  if (far && t->mutargset) {
    mt = std::fabs(r0) / N;
  } else {
    mt = std::min(std::fabs(r1), std::fabs(r0)) / N;
    t->mutargset = 1;
  }
  if (mt > 1.0e13 && p < tp) mt /= 100.0;
  // sr is the part of the residuals left for later: rd and rp are scaled by 1 - sr, so sr = 0 aims
  // at removing them in one full step.
  double sr = sigma;
  if (r1 > r0 || (r0 > 1.0e5 && sigma > 0.9 &&
                  (t->iter < 5 || (d > 0.01 && p > 0.01 && std::min(ap, ad) > 1.0e-4))))
    sr = std::min(0.3, sigma);
  if (p > 1.0e-10 || t->prowmax > p) sr = std::min(t->sigmacap, sr);
  if (p > 0.1 && d > 0.1)
    sr = std::min(0.8, sr);
  else if (p > 1.0e-5 && d > 1.0e-5)
    sr = std::min(0.9, sr);
  else if (std::min(p, d) < 1.0e-8)
    sr = std::min(sr, 0.0);
  if (!(d <= 1.0e-12 && p <= 1.0e-12)) {
    if (t->rd && (d > 1.0e-8 || g > 1.0e-5)) {
      for (int j = 0; j < n; ++j) t->rd[j] *= 1.0 - sr;
      fd = 1.0 - sr;
    }
    if (t->rp && p > 1.0e-12 && (p > 1.0e-3 || t->prowmax > 1.0e-4 || d > 1.0e-8 || g > 1.0e-8)) {
      // When pfeas has been rising, the primal residual is kept whole so that the step goes for
      // full feasibility.
      if (t->nincr > t->nincrprev || t->nincr > 10 || (t->prowmax > 1.0e-5 && p < tp)) {
        fp = 1.0;
      } else {
        for (int i = 0; i < m; ++i) t->rp[i] *= 1.0 - sr;
        fp = 1.0 - sr;
      }
    }
  }
  if (t->nqc > 0) sigma = std::max(sigma, 1.0e-3);
  double target = mt * sigma;
  t->mu = target;
  const int ff = t->dfreeres < td / 10.0;
  const bool trial = ((t->corrmode > 1 && std::max(ap, ad) > 1.0e-3 && t->iter >= 2) || t->iter == 2) &&
                     !(std::min(p, d) > 1.0 && t->iter < 6) && !(std::min(p, d) > 0.1 && t->iter < 4) &&
                     t->nincr <= t->nincrprev && t->nincr <= 10;
  // The predictor makes the measure worse close to the solution and no corrected pass will be
  // tried, so the iteration ends before a step is taken.
  if (!trial && r1 > r0 && g < 100.0 * T) {
    t->status = 2;
    return 0;
  }
  bool accepted = false, pending = false;
  double rap = ap, rad = ad; /* reference step lengths */
  if (trial) {
    const double ap0 = ap, ad0 = ad;
    double r2 = 0.0;
    // A pass adds the second-order terms of the direction before it; with corrmode 3 the second
    // pass corrects with the first pass's result. These terms must go in before qcip_reducerhs,
    // which rescales the right-hand side in place.
    for (int pass = 0; pass < t->corrmode - 1; ++pass) {
      qcip_rhs(t, t->rhsr, t->rhsq, t->rhsk, t->rhsg1, target);
      if (ap > 1.0e-3 && ad > 1.0e-3)
        qcip_secondorder(t, t->rhsr, t->rhsq, t->rhsk, t->rhsg1, t->dx, t->dz, t->dwupp,
                         t->dlgrp, t->dvgrp);
      qcip_reducerhs(t, t->rhsr, t->rhsq);
      solvesteps(t, ff, &ap, &ad, &al, &as);
      r2 = measure(t, std::min(S2 * ap, 1.0), std::min(S1 * ad, 1.0), std::min(S1 * as, 1.0),
                   std::min(S1 * al, 1.0), nf, true);
    }
    // The single corrected pass brought no gain, so it is dropped for a plain direction. With r0 =
    // 2.2 and N = 22 its target is 2.2 / 484, about 0.0045.
    if (r2 >= r0 && t->corrmode == 2 && d < 1000.0 * td && p < 1000.0 * tp) {
      target = r0 / (N * N);
      rap = ap, rad = ad;
    } else if ((std::max(ap, ad) < 1.0e-3 && std::max(p, d) > 1.0e-7) || r2 > 10.0 * r0 ||
               !((ap >= 100.0 * ap0 && ad >= 100.0 * ad0) || std::min(ap, ad) >= 0.01)) {
      // Setting rap to 1.0 makes the short-step test further down fail, so the target chosen here
      // stands.
      rap = 1.0, rad = ad;
      if (sigma < 0.05) target *= 5.0;
    } else if (std::max(ap, ad) < 1.0e-4 && p > 1.0) {
      rap = ap, rad = ad;
      pending = true;
    } else {
      accepted = true;
    }
  }
  if (!accepted) {
    if (rap < 1.0e-3 && rad < 1.0e-3 && t->mutargset && std::max(p, d) < 1.0e-4 && !pending)
      target = r0 / (N * N);
    if (pending && fd > 1.0 - sigma && t->rd)
      for (int j = 0; j < n; ++j) t->rd[j] *= 0.5 / fd;
    if (pending && fp > 1.0 - sigma && t->rp)
      for (int i = 0; i < m; ++i) t->rp[i] *= 0.5 / fp;
    S2 = std::min(S2, 0.99), S1 = std::min(S1, 0.99);
    qcip_direction(t, ff, target, &ap, &ad, &al, &as);
  }
  ad = std::min(1.0, S1 * ad), ap = std::min(1.0, S2 * ap);
  al = std::min(1.0, S1 * al), as = std::min(1.0, S1 * as);
  // Stops the group slacks from running ahead when x or z can hardly move: with ap = 0.0005 and ad
  // = 0.2, as is held to at most 0.10025.
  if ((d > td || r0 < 1.0e-12) && std::min(ap, ad) < 1.0e-3) as = std::min((ap + ad) / 2.0, as);
  if ((p > tp || r0 < 1.0e-12) && std::min(ap, ad) < 1.0e-3) al = std::min((ap + ad) / 2.0, al);
  // Saved before the step, since a harmful primal step is undone from these copies.
  copy(n, t->x, t->xprev);
  copy(m, t->rp, t->rpprev);
  const double p0 = p, g0 = g;
  t->pobjprev = t->pobj, t->pfeasprev = p, t->relgapprev = g;
  qcip_takestep(t, ap, ad, al, as);
  qcip_capgsl(t, t->z, t->sgrp, S1);
  qcip_freebounds(t, t->x);
  qcip_keepinterior(t);
  p = t->pfeas, d = t->dfeas, g = t->relgap;
  const bool k1 = t->ngrp1 > 0;
  // The primal part is rejected when it loses feasibility that was nearly reached. With tp = 1e-8
  // and no ngrp1 groups, a rise from 1e-9 to 2e-9 is enough if pobj rose as well.
  const bool reset = (p0 < 1000.0 * tp && p > tp / 100.0 && t->pobj > t->pobjprev && p > p0 && !k1) ||
                     (p > 100.0 * p0 && g0 < 50.0 * g && d < td && g0 < 1.0e-5) ||
                     (p0 < 10.0 * tp && p > p0 && t->pobj > t->pobjprev && k1);
  if (reset) {
    const double prej = p;
    // x and rp go back, while y and z are not copied back and so keep their progress.
    copy(n, t->xprev, t->x);
    copy(m, t->rpprev, t->rp);
    t->pfeas = p0;
    qcip_keepinterior(t);
    // A rejection counts if the refused point was outside tp. The fourth count with a small enough
    // gap sets status 2, on which qcip_checkterm then ends the loop; from the second on, corrmode
    // 1 limits the corrected passes.
    if (prej > tp) {
      ++t->nreset;
      if (t->nreset > 3 && t->relgap < 1.0e4 * T) t->status = 2;
    }
    if (t->nreset >= 2) t->corrmode = 1;
  } else if (p > 100.0 * tp && ((p > 10.0 * p0 && p0 < 1000.0 * tp) || (p > 100.0 * p0 && p0 < 10.0 * tp)) &&
             std::max(ap, ad) < 0.01) {
    if (p > tp) {
      ++t->nreset;
      if (t->nreset > 3 && g < 1.0e4 * T) t->status = 2;
      if (t->nreset >= 3) t->corrmode = 1;
    }
  } else if (p < tp && d < td && g0 < g && g < 5.0 * T) {
    ++t->nreset;
    if (t->nreset > 3) t->status = 2;
  }
  p = t->pfeas;
  // The old count is stored before the increase, so nincr > nincrprev in the next iteration means
  // that pfeas more than doubled in this one.
  t->nincrprev = t->nincr;
  if (p > 2.0 * p0 && p > 1.0e-9) ++t->nincr;
  if (t->iter > 30 && t->sigmacap > 0.5 && sr > 0.5 && p > tp && t->nqc == 0) t->sigmacap -= 0.01;
  int pu, du;
  // Runs last, so that the point offered for storage is the one left after a possible undo.
  qcip_savebest(t, &pu, &du);
  return 1;
}
