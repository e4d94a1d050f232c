/* Step lengths of the LP loop.  The largest steps to the boundary come
 * from ratio tests; the accepted steps keep the new point in the
 * neighbourhood of the central path where every pair product, tau kappa
 * and the cone's sqrt(qa qb) are at least beta times the predicted
 * average.
 *
 * Cone measures along a direction: qa(a) = qa + qa1 a + qa2 a^2 with
 * qa = xf^2 - |x_F|^2, qa1 = 2 (xf dxf - x_F'dx_F), qa2 = dxf^2 - |dx_F|^2,
 * and qb(a) the same for (sf, s_F). */
#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "homo/homo.h"

// Finds how far the LP loop may move along a computed direction; the record is only read, and the
// caller applies the steps. hom_steplp runs first, giving the primal and dual step limits and the
// cone coefficients qa1 to qb2. Either hom_stepcommon or hom_stepsplit then takes these and
// shortens the steps until the new point is well enough centred. Both try f times each table
// factor in turn, then keep dividing by ten, and give up with zero steps once the step reaches
// tolstall.
const double hom_steptable[12] = {1.0, 0.9999, 0.999, 0.99, 0.9, 0.8,
                                  0.7, 0.5,    0.4,   0.3,  0.2, 0.1};

namespace {

/* -v/dv when v + dv < 0, else 1. */
double headstep(double v, double dv) { return v + dv < 0.0 ? -v / dv : 1.0; }

}  // namespace

void hom_steplp(const homlp *hl, const double *xf, const double *sf, double dtau,
                const double *qa, const double *qb, const double *dx, const double *dxf,
                const double *dxu, const double *ds, const double *dsf, const double *dsu,
                double dkappa, double *qa1, double *qa2, double *qb1, double *qb2,
                double *alphap, double *alphad) {
  double ax = 1.0, as = 1.0, axu = 1.0, asu = 1.0, axf = 1.0, asf = 1.0;
  rvec_maxstep2(hl->nlow, hl->x, hl->s, hl->varlist, dx, ds, &ax, &as);
  rvec_maxstep2(hl->nupp, hl->xu, hl->su, nullptr, dxu, dsu, &axu, &asu);
  if (hl->nfree > 0) {
    const int f = hl->nfree;
    const int32_t *fl = hl->varlist + hl->nlow;
    // Only the head is kept nonnegative here, so the returned step can still leave the cone. With
    // xf = 2, |x_F| = 1, dxf = -1.5 and dx_F = 0 the full step leaves the head at 0.5, yet qa goes
    // 3 - 6 + 2.25 = -0.75. The searches reject such a step by the sign of the cone measure.
    axf = headstep(*xf, *dxf);
    asf = headstep(*sf, *dsf);
    *qa1 = 2.0 * (*xf * *dxf - rvec_idxdot(f, hl->x, dx, fl));
    *qa2 = *dxf * *dxf - rvec_idxsumsq(f, dx, fl);
    *qb1 = 2.0 * (*sf * *dsf - rvec_idxdot(f, hl->s, ds, fl));
    *qb2 = *dsf * *dsf - rvec_idxsumsq(f, ds, fl);
    if (hl->prtlev > 10) {
      syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "dxf", *dxf, "dsf", *dsf);
      syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e", "xqxf", *qa, "xqdxf", *qa1);
      syspri_printf(nullptr, "  %-8s: %-12.4e\n", "dxqdxf", *qa2);
      syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e", "sqsf", *qb, "sqdsf", *qb1);
      syspri_printf(nullptr, "  %-8s: %-12.4e\n", "dsqdsf", *qb2);
    }
  } else {
    *qa1 = *qa2 = *qb1 = *qb2 = 0.0;
  }
  // tau and kappa limit both steps, since at and ak enter both minima: tau = 0.2 with dtau = -0.5
  // gives at = 0.4, and neither step exceeds it.
  const double at = headstep(hl->tau, dtau), ak = headstep(hl->kappa, dkappa);
  *alphap = std::min({ax, axu, axf, at, ak});
  *alphad = std::min({as, asu, asf, at, ak});
}

int hom_stepcommon(const homlp *hl, const double *xf, const double *sf, double ncount,
                   const double *qa, const double *qb, double sigma, const double *dx,
                   const double *dxf, const double *dxu, double dtau, const double *ds,
                   const double *dsf, const double *dsu, double dkappa, const double *qa1,
                   const double *qa2, const double *qb1, const double *qb2, double f,
                   double beta, double *alphap, double *alphad) {
  const int n = hl->n, nupp = hl->nupp, nlow = hl->nlow;
  const bool cone = hl->nfree > 0;
  const double *x = hl->x, *s = hl->s, *xu = hl->xu, *su = hl->su;
  const double tau = hl->tau, kappa = hl->kappa, cmpl = hl->cmpl;
  /* Predicted complementarity: linear far from the solution, the exact
   * quadratic near it, where the linear model's error dominates. */
  const bool linear = cmpl > 1e-8;
  double M = 0.0, Jq = 0.0;
  if (!linear) {
    // M and Jq are the first and second order coefficients of the complementarity sum in alpha.
    // The products over n already include the free columns' bodies, so the cone branch adds only
    // the head terms.
    M = rvec_dot(n, x, ds) + rvec_dot(nupp, xu, dsu) + rvec_dot(n, s, dx) +
        rvec_dot(nupp, su, dxu) + tau * dkappa + kappa * dtau;
    Jq = rvec_dot(n, dx, ds) + dtau * dkappa + rvec_dot(nupp, dxu, dsu);
    if (cone) {
      M += *xf * *dsf + *sf * *dxf;
      Jq += *dxf * *dsf;
    }
  }
  const double a0 = std::min(*alphap, *alphad);
  double alpha = a0;
  for (int L = 0;; ++L) {
    // With a0 f = 0.8 the trials run 0.8, 0.79992, ... down to 0.08, then 0.008, 0.0008 and so on.
    alpha = L < 12 ? a0 * f * hom_steptable[L] : alpha / 10.0;
    if (alpha <= hl->tolstall) {
      *alphap = *alphad = 0.0;
      return 0;
    }
    // For cmpl = 1, sigma = 0.1, alpha = 0.5 and ncount = 10 the linear model gives 0.55 / 10 =
    // 0.055.
    const double mu = linear ? cmpl * (1.0 + alpha * (sigma - 1.0)) / ncount
                             : (cmpl + M * alpha + Jq * alpha * alpha) / ncount;
    const double t = beta * mu;
    // A product test alone would accept two negative factors; this relies on alpha staying within
    // the hom_steplp limits, hence on f being at most 1.
    if ((tau + alpha * dtau) * (kappa + alpha * dkappa) < t) continue;
    if (cone) {
      const double qaa = *qa + *qa1 * alpha + *qa2 * alpha * alpha;
      const double qba = *qb + *qb1 * alpha + *qb2 * alpha * alpha;
      // The signs are tested before the root: two negative measures would have a positive product,
      // and a single negative one would give a NaN, which compares false and would pass.
      if (qaa < 0.0 || qba < 0.0 || std::sqrt(qaa * qba) < t) continue;
    }
    bool ok = true;
    for (int p = 0; p < nlow && ok; ++p) {
      const int j = hl->varlist[p];
      ok = (x[j] + alpha * dx[j]) * (s[j] + alpha * ds[j]) >= t;
    }
    for (int k = 0; k < nupp && ok; ++k) ok = (xu[k] + alpha * dxu[k]) * (su[k] + alpha * dsu[k]) >= t;
    if (ok) {
      *alphap = *alphad = alpha;
      return 1;
    }
  }
}

int hom_stepsplit(const homlp *hl, const double *xf, const double *sf, double ncount,
                  const double *qa, const double *qb, const double *dx, const double *dxf,
                  const double *dxu, double dtau, const double *ds, const double *dsf,
                  const double *dsu, double dkappa, const double *qa1, const double *qa2,
                  const double *qb1, const double *qb2, double f, double beta, double *alphap,
                  double *alphad, double *alphat, double *alphak) {
  const int nupp = hl->nupp, nlow = hl->nlow;
  const bool cone = hl->nfree > 0;
  const double *x = hl->x, *s = hl->s, *xu = hl->xu, *su = hl->su;
  double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
  if (cone) {
    const int nf = hl->nfree;
    const int32_t *fl = hl->varlist + nlow;
    // Expands the cone's inner product at separate steps into c0 + a c1 + d c2 + a d c3, so the
    // free columns are traversed once and not per trial.
    c0 = *xf * *sf + rvec_idxdot(nf, x, s, fl);
    c1 = *sf * *dxf + rvec_idxdot(nf, s, dx, fl);
    c2 = *xf * *dsf + rvec_idxdot(nf, x, ds, fl);
    c3 = *dxf * *dsf + rvec_idxdot(nf, dx, ds, fl);
  }
  double phi = f;
  for (int L = 0;; ++L) {
    phi = L < 12 ? f * hom_steptable[L] : phi / 10.0;
    const double a = phi * *alphap, d = phi * *alphad;
    // The search stalls only when both steps are this short; a tiny primal step is still tried
    // beside a useful dual one.
    if (std::max(a, d) <= hl->tolstall) {
      *alphap = *alphad = *alphat = *alphak = 0.0;
      return 0;
    }
    double lo = (hl->tau + phi * *alphat * dtau) * (hl->kappa + phi * *alphak * dkappa);
    double total = lo;
    if (cone) {
      const double qaa = *qa + *qa1 * a + *qa2 * a * a;
      const double qbd = *qb + *qb1 * d + *qb2 * d * d;
      if (qaa < 0.0 || qbd < 0.0) continue;
      total += c0 + a * c1 + d * c2 + a * d * c3;
      // The cone enters the minimum through its measure but the total through its inner product,
      // added above.
      lo = std::min(lo, std::sqrt(qaa * qbd));
    }
    for (int p = 0; p < nlow; ++p) {
      const int j = hl->varlist[p];
      const double v = (x[j] + a * dx[j]) * (s[j] + d * ds[j]);
      total += v;
      lo = std::min(lo, v);
    }
    for (int k = 0; k < nupp; ++k) {
      const double v = (xu[k] + a * dxu[k]) * (su[k] + d * dsu[k]);
      total += v;
      lo = std::min(lo, v);
    }
    // Here the average is the trial point's own sum, not a prediction. The test is lo >= beta
    // total / ncount without the division: beta = 0.1, total = 10 and ncount = 5 require lo >=
    // 0.2. The four steps are scaled only after acceptance, because every trial multiplies the
    // original values by phi.
    if (beta * total <= ncount * lo) {
      *alphap *= phi;
      *alphad *= phi;
      *alphat *= phi;
      *alphak *= phi;
      return 1;
    }
  }
}
