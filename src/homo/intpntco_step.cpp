/* Step length of the conic interior-point iteration: ratio tests, then a
 * backtracking search that keeps the iterate well inside every cone. */
#include <cmath>
#include <cstdio>

#include "cpub/rvector.h"
#include "homo/intpntco.h"
#include "korva.h"

namespace {

/* Trial fractions of the base step; after the last one each trial is a
 * tenth of the previous. */
constexpr double kFrac[12] = {1.0, 0.9999, 0.999, 0.99, 0.95, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.25};

/* Lowers *a so that v + (*a)·dv stays nonnegative. */
inline void stepcut(double v, double dv, double *a) {
  // With v nonnegative the test can hold only for a negative dv, so the new step is nonnegative
  // and lands on zero: v = 1, dv = -4, *a = 1 gives 0.25.
  if (v + (*a) * dv < 0.0) *a = -v / dv;
}

}  // namespace

// Primal and dual bounds are reported separately in *apmax and *admax, but the search tries one
// common step for both sides; *alpha is 0 when no trial is accepted.
void intpnt_stepsize(const intpntpar *par, intpntdat *dat, intpntinf *inf, double degree,
                     double gamma, double rstep, double beta, const intpntscl *scl, double xfr,
                     double sfr, const intpntdir *dir, double *apmax, double *admax,
                     double *alpha, int guess, int wlen, double *work) {
  const double *xqx = scl->xqx, *sqs = scl->sqs;
  const double xqxfr = scl->xqxfr, sqsfr = scl->sqsfr;
  const double *dx = dir->dx, *ds = dir->ds, *dxu = dir->dxu, *dsu = dir->dsu;
  const double dtau = dir->dtau, dkappa = dir->dkappa;
  const int n = dat->numvar, ncone = dat->numcone;
  const int numblo = dat->numblo, numbup = dat->numbup, numbfr = dat->numbfr;
  const int numbfx = dat->numbfx;
  const int32_t *bset = dat->bset;
  const double *x = dat->x, *s = dat->s, *xu = dat->xu, *su = dat->su;
  const double tau = dat->tau, kappa = dat->kappa;
  /* the workspace of the seven cone arrays is checked by intpnt_conequad
   * before anything is written */

  const double amax = 1.0 / rstep;
  // Starting from 1/rstep makes a direction that nothing blocks give alpha0 = 1 after the
  // multiplication by rstep.
  double ax = amax, as = amax, aw = amax, az = amax;
  rvec_maxstep2(numblo, x, s, bset, dx, ds, &ax, &as);
  rvec_maxstep2(numbup, xu, su, nullptr, dxu, dsu, &aw, &az);

  /* Free-variable cone: head bound and its three quadratics. */
  double af = amax;
  // Each quadratic is kept as q0 + a·(q1 + a·q2), so a trial step costs no new pass over the free
  // columns. The constant terms come from scl, which must therefore belong to the current x and s.
  double fx0 = xqxfr, fx1 = 0.0, fx2 = 0.0, fs0 = sqsfr, fs1 = 0.0, fs2 = 0.0;
  double fg0 = 0.0, fg1 = 0.0, fg2 = 0.0;
  if (numbfr > 0) {
    const double dhx = dir->dxfr, dhs = dir->dsfr;
    if (xfr + amax * dhx < 0.0) af = -xfr / dhx;
    // Tests at the af already cut by the primal head, so af ends as one bound for both heads.
    if (sfr + af * dhs < 0.0) af = -sfr / dhs;
    double lx = 0.0, qx = 0.0, lsv = 0.0, qsv = 0.0, g0 = 0.0, g1 = 0.0, g2 = 0.0;
    for (int p = numblo; p < numblo + numbfr; ++p) {
      const int j = bset[p];
      lx += x[j] * dx[j];
      qx += dx[j] * dx[j];
      lsv += s[j] * ds[j];
      qsv += ds[j] * ds[j];
      g0 += x[j] * s[j];
      g1 += x[j] * ds[j] + s[j] * dx[j];
      g2 += dx[j] * ds[j];
    }
    // Linear and quadratic terms of (xfr + a·dhx)² - Σ(x_j + a·dx_j)²; the tail enters with a
    // minus sign here but with a plus in the products fg0 to fg2.
    fx1 = 2.0 * (xfr * dhx - lx);
    fx2 = dhx * dhx - qx;
    fs1 = 2.0 * (sfr * dhs - lsv);
    fs2 = dhs * dhs - qsv;
    fg0 = xfr * sfr + g0;
    fg1 = xfr * dhs + sfr * dhx + g1;
    fg2 = dhx * dhs + g2;
    if (par->debuglvl) {
      printf("%-10s: %-12.4e  %-10s: %-12.4e\n", "dxfr", dhx, "dsfr", dhs);
      printf("%-10s: %-12.4e  %-10s: %-12.4e", "xqxfr", xqxfr, "xqdxfr", fx1);
      printf("  %-10s: %-12.4e\n", "dxqdxfr", fx2);
      printf("%-10s: %-12.4e  %-10s: %-12.4e", "sqsfr", sqsfr, "sqdsfr", fs1);
      printf("  %-10s: %-12.4e\n", "dsqdsfr", fs2);
    }
  }

  /* Cones: seven coefficient arrays and the head bound. */
  double *cl = work, *cq = work + ncone, *cls = work + 2 * (int64_t)ncone;
  // The cast keeps the offsets from overflowing int when there are many cones.
  double *cqs = work + 3 * (int64_t)ncone, *cg0 = work + 4 * (int64_t)ncone;
  double *cg1 = work + 5 * (int64_t)ncone, *cg2 = work + 6 * (int64_t)ncone;
  // Must run before the guess and the search, which read the coefficient arrays in work.
  const double ac = intpnt_conequad(dat, dx, ds, rstep, wlen, work);

  if (guess) {
    for (int p = 0; p < numblo; ++p) {
      const int j = bset[p];
      // Compares the relative changes |ds|/s and |dx|/x multiplied out, which avoids dividing.
      // With x = 1, dx = -0.5, s = 0.1, ds = 0.01 it is 0.01 < 0.05, so the column is guessed at
      // its lower bound.
      dat->skx[j] = std::fabs(ds[j]) * x[j] < std::fabs(dx[j]) * s[j] ? KRV_SK_LOW : KRV_SK_SUPBAS;
    }
    for (int i = 0; i < numbup; ++i)
      dat->skup[i] =
          std::fabs(dsu[i]) * xu[i] < std::fabs(dxu[i]) * su[i] ? KRV_SK_LOW : KRV_SK_SUPBAS;
    for (int p = numblo; p < numblo + numbfr; ++p) dat->skx[bset[p]] = KRV_SK_SUPBAS;
    for (int k = 0; k < ncone; ++k) {
      const int b = dat->conebeg[k], e = dat->coneend[k];
      const int nh = k >= dat->numqcone ? 2 : 1;
      for (int p = b; p < b + nh && p < e; ++p) {
        const int h = dat->conesub[p];
        dat->skx[h] = 4.0 * std::fabs(dx[h]) > x[h] ? KRV_SK_LOW : KRV_SK_SUPBAS;
      }
      // Twice the linear coefficient against the value: cl = -0.6 with xqx = 1 gives 1.2 > 1 and
      // KRV_SK_UPR.
      dat->skn[k] = 2.0 * std::fabs(cl[k]) > xqx[k] ? KRV_SK_UPR : KRV_SK_SUPBAS;
    }
    // Comes after the cone loop so that a fixed column that heads a cone ends with KRV_SK_FIX.
    for (int p = n - numbfx; p < n; ++p) dat->skx[bset[p]] = KRV_SK_FIX;
  }

  double ap = ax < aw ? ax : aw;
  // tau and kappa belong to both sides, so they cut the primal and the dual bound alike.
  stepcut(tau, dtau, &ap);
  stepcut(kappa, dkappa, &ap);
  double ad = as < az ? as : az;
  stepcut(tau, dtau, &ad);
  stepcut(kappa, dkappa, &ad);
  if (numbfr > 0) {
    if (af < ap) ap = af;
    if (af < ad) ad = af;
  }
  if (ncone > 0) {
    if (ac < ap) ap = ac;
    if (ac < ad) ad = ac;
  }
  *apmax = ap;
  *admax = ad;

  const double alpha0 = rstep * (ap < ad ? ap : ad);
  *alpha = alpha0;
  if (par->ipar2) printf("+-+ alpha[0]=%e\n", alpha0);

  // base carries rstep twice: rstep = 0.9 and a smaller bound of 0.5 give alpha0 = 0.45 and base =
  // 0.405.
  const double cgap = inf->cgap, base = alpha0 * rstep;
  double a = 0.0, total = 0.0;
  int accepted = 0;
  for (int k = 0;; ++k) {
    // After 0.25·base the trials go on with 0.025·base, 0.0025·base and so on until minstep ends
    // the loop.
    a = k < 12 ? kFrac[k] * base : a / 10.0;
    if (a <= par->minstep) break;
    // beta times the average complementarity expected after step a: gamma = 0.1 and a = 0.5 scale
    // cgap by 0.55. Each product below must reach this floor, which keeps single pairs from
    // running to the boundary ahead of the rest.
    const double floor = beta * cgap * (1.0 + a * (gamma - 1.0)) / degree;
    const double tk = (tau + a * dtau) * (kappa + a * dkappa);
    // The negated form also rejects a NaN, here and in the tests below.
    if (!(tk >= floor)) continue;
    total = tk;
    bool ok = true;
    if (numbfr > 0) {
      const double qx = fx0 + a * (fx1 + a * fx2), qs = fs0 + a * (fs1 + a * fs2);
      const double g = fg0 + a * (fg1 + a * fg2);
      // g > 0 is tested before the division. For a cone of the head alone qx·qs/g is x²s²/(xs) =
      // xs, so the quotient compares with the same floor as a plain product.
      if (!(qx >= 0.0 && qs >= 0.0 && g > 0.0 && qx * qs / g >= floor)) continue;
      total += g;
    }
    for (int c = 0; c < ncone && ok; ++c) {
      const double qx = xqx[c] + a * (cl[c] + a * cq[c]);
      const double qs = sqs[c] + a * (cls[c] + a * cqs[c]);
      const double g = cg0[c] + a * (cg1[c] + a * cg2[c]);
      if (!(qx >= 0.0 && qs >= 0.0 && g > 0.0 && qx * qs / g >= floor)) ok = false;
      total += g;
    }
    for (int p = 0; p < numblo && ok; ++p) {
      const int j = bset[p];
      const double pr = (x[j] + a * dx[j]) * (s[j] + a * ds[j]);
      if (!(pr >= floor)) ok = false;
      total += pr;
    }
    for (int i = 0; i < numbup && ok; ++i) {
      const double pr = (xu[i] + a * dxu[i]) * (su[i] + a * dsu[i]);
      if (!(pr >= floor)) ok = false;
      total += pr;
    }
    // A failed loop leaves total incomplete; it is dropped here and restarted from tk at the next
    // trial.
    if (!ok) continue;
    // Asks for at least a tenth of the predicted decrease: gamma = 0 and a = 0.5 need total <=
    // 0.95·cgap.
    if (total <= (1.0 + 0.1 * a * (gamma - 1.0)) * cgap) {
      accepted = 1;
      break;
    }
  }
  // Without acceptance a still holds the trial that fell to minstep, so it is cleared.
  if (!accepted) a = 0.0;
  if (par->debuglvl && accepted) {
    printf("%-10s: %-12.4e  %-10s: %-12.4e\n", "a", a, "cgapa", total);
    if (numbfr > 0)
      printf("%-10s: %-12.4e  %-10s: %-12.4e\n", "xqxfr+", fx0 + a * (fx1 + a * fx2), "sqsfr+",
             fs0 + a * (fs1 + a * fs2));
  }
  SYS_ASSERT(dat->errhdl, a >= 0.0);
  *alpha = a;
}
