/* Operations of the QP and nonlinear loops: the gap row of a direction,
 * the ratio tests, the residual check of a direction and the termination
 * test. */
#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "homo/homqp.h"
#include "math/symmat.h"

namespace {

/* sum over the free columns of w_k x_j v_j */
double freeterm(const homlp *hl, const double *v) {
  double e = 0.0;
  // varlist holds the nlow bounded columns first and the free ones after them. freewgt is indexed
  // by position in the free part, while x and v are indexed by column.
  const int32_t *fl = hl->varlist + hl->nlow;
  for (int k = 0; k < hl->nfree; ++k) e += hl->freewgt[k] * hl->x[fl[k]] * v[fl[k]];
  return e;
}

/* The ratio tests run over the listed columns, or over all when none is free. */
const int32_t *steplist(const homlp *hl, int *cnt) {
  *cnt = hl->nfree > 0 ? hl->nlow : hl->n;
  // A null list goes with the count n and stands for all columns in natural order, so callers must
  // pass list and count on together.
  return hl->nfree > 0 ? hl->varlist : nullptr;
}

/* a, shortened so that tau + a dtau and then kappa + a dkappa stay >= 0 */
double homstep(const homlp *hl, double a, double dtau, double dkappa) {
  // With tau positive and a nonnegative, the test can hold only if dtau is negative, so the
  // quotient is positive and never divides by zero. For tau = 1, dtau = -4 and a = 0.5 the trial
  // value is -1, and a becomes 0.25. The kappa test then starts from this shorter a and can only
  // shorten it further, which keeps the tau bound intact.
  if (hl->tau + a * dtau < 0.0) a = -hl->tau / dtau;
  if (hl->kappa + a * dkappa < 0.0) a = -hl->kappa / dkappa;
  return a;
}

}  // namespace

// Evaluates the left side of the gap row for any direction (v, p, q); hom_qprod forms the same sum
// inline for (dx, dy, dyu). tau must be nonzero when there are free columns.
double hom_objval(const homlp *hl, const double *v, const double *p, const double *q) {
  const int n = hl->n;
  double d = hl->kind == 1 ? -rvec_dot(n, hl->c, v) : rvec_dot(n, hl->hvec, v);
  d += rvec_dot(hl->m, hl->bvec ? hl->bvec : hl->b, p);
  if (hl->nupp > 0) d += rvec_dot(hl->nupp, hl->u, q);
  if (hl->nfree > 0) d -= hl->rho / hl->tau * freeterm(hl, v);
  return d;
}

double hom_maxstep(const homlp *hl, double omega, const double *p, const double *q,
                   const double *dp, const double *dq) {
  // The step starts from 1/omega, so omega = 0.5 starts both ratio tests at 2. p and dp are
  // reached through the column list, q and dq by position among the upper bounds.
  double a = 1.0 / omega, b = 1.0 / omega;
  int cnt = 0;
  const int32_t *list = steplist(hl, &cnt);
  rvec_maxstep(cnt, p, list, dp, &a);
  rvec_maxstep(hl->nupp, q, nullptr, dq, &b);
  return std::min(a, b);
}

// Primal and dual get separate steps, from x with xu and from s with su. tau and kappa belong to
// both sides, so each step is also cut by them.
void hom_maxstep2(const homlp *hl, double omega, const double *x, const double *xu,
                  const double *s, const double *su, const double *dx, const double *dxu,
                  const double *ds, const double *dsu, double dtau, double dkappa,
                  double *alphap, double *alphad) {
  double ax = 1.0 / omega, as = ax, axu = ax, asu = ax;
  int cnt = 0;
  const int32_t *list = steplist(hl, &cnt);
  rvec_maxstep2(cnt, x, s, list, dx, ds, &ax, &as);
  rvec_maxstep2(hl->nupp, xu, su, nullptr, dxu, dsu, &axu, &asu);
  *alphap = homstep(hl, std::min(ax, axu), dtau, dkappa);
  *alphad = homstep(hl, std::min(as, asu), dtau, dkappa);
}

// Puts the direction into the linearized equations and returns the squared norm of what is left in
// the primal, dual and gap rows. work serves first for the m primal rows and then for the n dual
// rows, so it needs max(m, n) entries.
void hom_qprod(const homlp *hl, double eta, const double *rp, const double *ru,
               const double *rd, const double *rdu, double rg, const double *dx,
               const double *dxu, double dtau, const double *dy, const double *dyu,
               const double *ds, const double *dsu, double dkappa, double *pres2,
               double *dres2, double *gres2, double *work) {
  const int m = hl->m, n = hl->n, nlow = hl->nlow, nupp = hl->nupp, ufirst = nlow - nupp;
  const int32_t *vl = hl->varlist;
  const bool nlrows = hl->kind == 3 || hl->kind == 5;
  const double *bv = hl->bvec ? hl->bvec : hl->b;
  double *t = work;

  /* primal rows */
  for (int i = 0; i < m; ++i) t[i] = eta * rp[i] + dtau * bv[i];
  spmat_mulvec(0, -1.0, hl->acol, hl->arow, dx, 1.0, t);
  // jrow takes the opposite transpose flag to acol, here and in the dual rows.
  if (nlrows && hl->jrow) spmat_mulvec(1, -1.0, hl->jrow, nullptr, dx, 1.0, t);
  double p2 = rvec_sumsq(m, t);
  for (int k = 0; k < nupp; ++k) {
    const int j = vl[ufirst + k];
    // With ru null the upper bound residual is rebuilt from the current iterate, by the same
    // formula as in hom_resnorms.
    const double r = ru ? ru[k] : hl->tau * hl->u[k] - hl->xu[k] - hl->x[j];
    const double v = eta * r + hl->u[k] * dtau - dxu[k] - dx[j];
    p2 += v * v;
  }
  *pres2 = p2;

  /* dual rows */
  if (hl->kind == 1)
    rvec_zero(n, t);
  else
    symmat_mulvec(n, -1.0, 0, hl->hnum, hl->hsub1, hl->hsub2, hl->hval, dx, 0.0, t);
  for (int p = 0; p < nlow; ++p) {
    const int j = vl[p];
    t[j] += -hl->gvec[j] * dtau + eta * rd[j] + ds[j];
  }
  // Free columns have no ds term. The rho-weighted term takes its place, once through dx and once
  // through the corrected dtau coefficient, which must agree with the one built in hom_taurhs.
  for (int k = 0; k < hl->nfree; ++k) {
    const int j = vl[nlow + k];
    const double w = hl->freewgt[k];
    t[j] += -(hl->gvec[j] - hl->rho / hl->tau * w * hl->x[j]) * dtau + eta * rd[j] -
            hl->rho * w * dx[j];
  }
  spmat_mulvec(1, 1.0, hl->acol, nullptr, dy, 1.0, t);
  if (nlrows && hl->jrow) spmat_mulvec(0, 1.0, hl->jrow, nullptr, dy, 1.0, t);
  // dyu is stored by upper bound position and has to be scattered to its columns, the last nupp of
  // the bounded ones.
  for (int k = 0; k < nupp; ++k) t[vl[ufirst + k]] += dyu[k];
  double d2 = 0.0;
  for (int p = 0; p < n; ++p) d2 += t[vl[p]] * t[vl[p]];
  for (int k = 0; k < nupp; ++k) {
    const double r = rdu ? rdu[k] : hl->su[k] + hl->yu[k];
    const double v = eta * r + dyu[k] + dsu[k];
    d2 += v * v;
  }
  *dres2 = d2;

  /* gap row */
  double e = 0.0;
  if (hl->nfree > 0) e = freeterm(hl, dx);
  double left = (hl->kind == 1 ? -rvec_dot(n, hl->c, dx) : rvec_dot(n, hl->hvec, dx)) +
                rvec_dot(m, bv, dy) - hl->rho / hl->tau * e;
  if (nupp > 0) left += rvec_dot(nupp, hl->u, dyu);
  const double q = hl->kind == 1 ? hl->freereg : hl->xhx + hl->freereg;
  const double right = dkappa + eta * rg - dtau * q / (hl->tau * hl->tau);
  *gres2 = std::fabs(right - left);
}

// Returns 1 to stop, with the outcome in prosta and solsta, and 0 to go on. The optimality test
// comes first and does not wait for mu to fall.
int hom_chktrmqp(homlp *hl, double mu, int goodstep, int nrw, double *work) {
  (void)nrw;
  const double t = hl->tolmured * hl->mu0, tau = hl->tau, kappa = hl->kappa;
  if (hl->rpfeas < hl->tolpfeas && hl->rdfeas < hl->toldfeas && hl->relgap <= hl->tolrgap) {
    hl->prosta = hl->solsta = 1;
    return 1;
  }
  if (mu <= t) {
    bool classify = false;
    // After a good step tau must be small relative to kappa; otherwise kappa is replaced by at
    // least 1. For tolinfeas = 1e-8 and kappa = 1e-3 the limits are 1e-11 and 1e-8.
    if (goodstep != 0) {
      classify = tau <= hl->tolinfeas * kappa;
    } else if (tau <= hl->tolinfeas * std::max(1.0, kappa)) {
      classify = true;
    } else if (hl->rgfeas <= hl->tolgfeas && tau <= 100.0 * hl->tolinfeas &&
               kappa <= 100.0 * hl->tolinfeas) {
      hl->prosta = 7;
      hl->solsta = 0;
      return 1;
    }
    if (classify) {
      if (hl->kind == 1) {
        // If neither cx < 0 nor bywu > 0 holds, both statuses become 0 and the loop still stops.
        int p = 0, s = 0;
        if (hl->cx < 0.0) p = 5, s = 6;
        if (hl->bywu <= 0.0) {
          hl->prosta = p;
          hl->solsta = s;
        } else if (hl->cx < 0.0) {
          hl->prosta = hl->solsta = 6;
        } else {
          hl->prosta = 4;
          hl->solsta = 5;
        }
        return 1;
      }
      /* (y, yu) as a certificate of primal infeasibility */
      hl->prosta = hl->solsta = 0;
      const int n = hl->n, nlow = hl->nlow, nupp = hl->nupp, ufirst = nlow - nupp;
      const int32_t *vl = hl->varlist;
      double *g = work;
      rvec_zero(n, g);
      spmat_mulvec(1, 1.0, hl->acol, nullptr, hl->y, 1.0, g);
      double v = 0.0;
      if ((hl->kind == 3 || hl->kind == 5) && hl->jrow) {
        spmat_mulvec(0, 1.0, hl->jrow, nullptr, hl->y, 1.0, g);
        // Taken before yu is added to g, so that v contains the row products only.
        v = rvec_dot(n, g, hl->x);
      }
      const double I = v + hl->bywu - hl->cfxy;
      for (int k = 0; k < nupp; ++k) g[vl[ufirst + k]] += hl->yu[k];
      double L = 0.0;
      // Free columns count with either sign, bounded ones only where positive. Bounded entries -3
      // and 2 with a free entry -1 give 4 + 1 = 5.
      for (int p = nlow; p < n; ++p) L += g[vl[p]] * g[vl[p]];
      for (int p = 0; p < nlow; ++p) L += std::pow(std::max(0.0, g[vl[p]]), 2);
      for (int k = 0; k < nupp; ++k) L += std::pow(std::max(0.0, hl->yu[k]), 2);
      const double M = std::sqrt(L) / std::max(1.0, std::sqrt(hl->dfss0));
      if (I > 0.0) {
        // The second condition already holds whenever kappa >= 1 or goodstep is nonzero, so M
        // decides only in the remaining case.
        if (M < hl->toldfeas || tau <= hl->tolinfeas * kappa) {
          hl->prosta = 4;
          hl->solsta = 5;
        } else if (M <= 100.0 * hl->toldfeas) {
          return 0;
        }
      }
      return 1;
    }
  }
  // Accepts feasibility up to 100 times looser once mu is small, but the gap tolerance stays as it
  // is.
  if (mu <= t && hl->rpfeas <= 100.0 * hl->tolpfeas && hl->rdfeas <= 100.0 * hl->toldfeas &&
      hl->relgap <= hl->tolrgap) {
    hl->prosta = hl->solsta = 1;
    return 1;
  }
  return 0;
}

// The result is the dtau column of hom_qprod with its sign reversed. pu is zero because dtau does
// not enter the su + yu rows. bvec is read without a fallback to b, so it must be set.
void hom_taurhs(const homlp *hl, double *p, double *pu, double *q, double *qu) {
  const int32_t *fl = hl->varlist + hl->nlow;
  rvec_copy(hl->n, hl->gvec, p);
  for (int k = 0; k < hl->nfree; ++k)
    p[fl[k]] -= hl->rho / hl->tau * hl->freewgt[k] * hl->x[fl[k]];
  rvec_zero(hl->nupp, pu);
  for (int i = 0; i < hl->m; ++i) q[i] = -hl->bvec[i];
  for (int k = 0; k < hl->nupp; ++k) qu[k] = -hl->u[k];
}

void hom_resnorms(homlp *hl, const double *rp, const double *rd, double rg) {
  const int m = hl->m, n = hl->n, nlow = hl->nlow, nupp = hl->nupp, ufirst = nlow - nupp;
  const int32_t *vl = hl->varlist;
  const double tau = hl->tau;
  double pb = 0.0, du = 0.0, df = 0.0;
  for (int k = 0; k < nupp; ++k) {
    const double r = tau * hl->u[k] - hl->xu[k] - hl->x[vl[ufirst + k]];
    const double v = hl->su[k] + hl->yu[k];
    pb += r * r;
    du += v * v;
  }
  // The free part of the dual residual is kept apart in dfr2 and is also contained in dfss.
  for (int k = nlow; k < n; ++k) df += rd[vl[k]] * rd[vl[k]];
  hl->pbnd2 = pb;
  hl->pfss = rvec_sumsq(m, rp) + pb;
  hl->pbndf2 = std::sqrt(pb);
  hl->pfeas = std::sqrt(hl->pfss);
  hl->dupp2 = du;
  hl->dfss = du + rvec_sumsq(n, rd);
  hl->dfr2 = df;
  hl->dfeas = std::sqrt(hl->dfss);
  hl->gfss = rg * rg;
  hl->tfss = hl->dfss + hl->pfss + hl->gfss;
  hl->pobj = hl->cx / tau + hl->fx + hl->cfix;
  hl->dobj = hl->fx + hl->cfix - (hl->cfxy + hl->xgla - hl->bywu) / tau;
}

void hom_plainstart(homlp *hl) {
  const int nlow = hl->nlow, nupp = hl->nupp, n = hl->n;
  const int32_t *vl = hl->varlist;
  for (int k = 0; k < nlow; ++k) {
    hl->x[vl[k]] = hl->psafe;
    hl->s[vl[k]] = hl->dsafe;
  }
  for (int k = 0; k < nupp; ++k) {
    // xu is not derived from u, so the upper bound rows generally start with a residual: psafe =
    // 10 and u = 5 give 50 - 10 - 10 = 30.
    hl->xu[k] = hl->psafe;
    hl->su[k] = hl->dsafe;
    hl->yu[k] = 0.0;
  }
  for (int k = nlow; k < n; ++k) hl->x[vl[k]] = hl->s[vl[k]] = 0.0;
  rvec_zero(hl->m, hl->y);
  hl->tau = hl->psafe;
  hl->kappa = hl->psafe * hl->dsafe;
}

