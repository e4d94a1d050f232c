/* Centrality correctors.  The products that the trial step min(1, 2a)
 * of the current direction would leave outside [beta mu, mu/beta] are
 * pulled back to the edges by a corrector direction (p = 0, eta = 0)
 * whose target keeps the total complementarity; the sum is kept when it
 * allows a step at least as long. */
#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "homo/homo.h"

namespace {

// Bundles pointers to the ten parts of a direction, so that steps and dxds work alike on the
// caller's arrays and on the trial held in workspace and locals. It owns nothing.
struct dirref {
  double *dx, *dxf, *dxu, *dtau, *dy, *dyu, *ds, *dsf, *dsu, *dkappa;
};

/* The loop's predictor limitation: ratio tests, then the cone's. */
void steps(homlp *hl, const double *xf, const double *sf, double ncount, const double *qa,
           const double *qb, const dirref &w, double *ap, double *ad, double *q) {
  hom_steplp(hl, xf, sf, *w.dtau, qa, qb, w.dx, w.dxf, w.dxu, w.ds, w.dsf, w.dsu, *w.dkappa,
             &q[0], &q[1], &q[2], &q[3], ap, ad);
  if (hl->nfree > 0)
    hom_stepcommon(hl, xf, sf, ncount, qa, qb, 0.0, w.dx, w.dxf, w.dxu, *w.dtau, w.ds, w.dsf,
                   w.dsu, *w.dkappa, &q[0], &q[1], &q[2], &q[3], 1.0, 0.0, ap, ad);
}

// The second-order term of a direction over the linear pairs, the cone's leading part, the upper
// bounds and tau kappa.
double dxds(const homlp *hl, const dirref &w) {
  return rvec_dot(hl->n, w.dx, w.ds) + *w.dxf * *w.dsf + rvec_dot(hl->nupp, w.dxu, w.dsu) +
         *w.dtau * *w.dkappa;
}

}  // namespace

// Two n-vectors (tdx, tds), three of nupp (tdxu, tdyu, tdsu) and one of m (tdy). hom_mulcor hands
// whatever lies beyond this to hom_formsearch, so rw must be longer than this by what that call
// needs.
int64_t hom_mulcorwork(const homlp *hl) {
  return (int64_t)hl->m + 2 * (int64_t)hl->n + 3 * (int64_t)hl->nupp;
}

// On entry dx to dkappa hold the direction to improve; on return they hold the last accepted sum,
// or are unchanged. rx, rf and ru are overwritten with corrector targets. The result is the number
// of correctors kept.
int hom_mulcor(homlp *hl, int cnt1, int cnt2, double ncount, double mut, const int32_t *part,
               const double *xf, const double *sf, const double *qa, const double *qb,
               const double *d1, const double *d2, const double *wz, double thetam2,
               double theta2, const double *cc, const double *h, double d, const double *g,
               double kapovtau, double *rx, double *rf, double *ru, double rtk, double gtau,
               const double *dytau, const double *aty, const double *ztau, double *dx,
               double *dxf, double *dxu, double *dtau, double *dy, double *dyu, double *ds,
               double *dsf, double *dsu, double *dkappa, int niw, int32_t *iw, int nrw,
               double *rw) {
  (void)rtk;
  const int m = hl->m, n = hl->n, nupp = hl->nupp, nlow = hl->nlow, nfree = hl->nfree;
  const int32_t *vl = hl->varlist, *fl = vl + nlow;
  const int64_t need = hom_mulcorwork(hl);
  SYS_ASSERT(hl->errhdl, (int64_t)nrw >= need);
  const bool p9 = hl->prtlev > 9;
  double *tdx = rw, *tdxu = tdx + n, *tdy = tdxu + nupp, *tdyu = tdy + m, *tds = tdyu + nupp,
         *tdsu = tds + n;
  double tdxf = 0.0, tdtau = 0.0, tdsf = 0.0, tdkappa = 0.0;
  const dirref cur{dx, dxf, dxu, dtau, dy, dyu, ds, dsf, dsu, dkappa};
  const dirref tri{tdx, &tdxf, tdxu, &tdtau, tdy, tdyu, tds, &tdsf, tdsu, &tdkappa};
  double q[4] = {0, 0, 0, 0}, ap = 0.0, ad = 0.0;
  // Gives the step lengths to beat and, when there are free columns, the coefficients q used in
  // the cone print below.
  steps(hl, xf, sf, ncount, qa, qb, cur, &ap, &ad, q);
  // With corbox 0.1 and mut 2e-3 the products may range over [2e-4, 2e-2].
  const double beta = hl->corbox, bmin = beta * mut, bmax = mut / beta;
  if (p9) {
    syspri_printf(nullptr, "%-8s: %-12.4e", "bmin", bmin);
    syspri_printf(nullptr, "  %-8s: %-12.4e", "mutarget", mut);
    syspri_printf(nullptr, "  %-8s: %-12.4e\n", "bmax", bmax);
    syspri_printf(nullptr, "%-8s: %-12.4e", "ap", ap);
    syspri_printf(nullptr, "  %-8s: %-12.4e\n", "ad", ad);
  }
  // Stores the signed distance to the violated edge, negative below the box and positive above, or
  // 0 inside. The tau kappa pair (tk) already counts as outside when it sits exactly on the upper
  // edge.
  auto outside = [&](double v, double *r, bool tk) {
    if (v < bmin) {
      *r = v - bmin;
      return 1;
    }
    if (tk ? v >= bmax : v > bmax) {
      *r = v - bmax;
      return 1;
    }
    *r = 0.0;
    return 0;
  };
  int accepted = 0;
  for (int i = 0; i < hl->maxncor; ++i) {
    const double a = std::min(ap, ad);
    // Steps are compared with a full step of 1: with corgain 0.1, a = 0.95 would need 1.045 and
    // stops here, while a = 0.9 needs 0.99 and goes on.
    if ((1.0 + hl->corgain) * a > 1.0) break;
    const double at = std::min(1.0, 2.0 * a);
    int nout = 0;
    double sum = 0.0;
    // The first nlow entries of varlist include the upper-bounded columns, whose second pair xu su
    // is tested in the next loop.
    for (int k = 0; k < nlow; ++k) {
      const int j = vl[k];
      nout += outside((hl->x[j] + at * dx[j]) * (hl->s[j] + at * ds[j]), &rx[j], false);
      sum += rx[j];
    }
    for (int k = 0; k < nupp; ++k) {
      nout += outside((hl->xu[k] + at * dxu[k]) * (hl->su[k] + at * dsu[k]), &ru[k], false);
      sum += ru[k];
    }
    double rtkc = 0.0;
    nout += outside((hl->tau + at * *dtau) * (hl->kappa + at * *dkappa), &rtkc, true);
    sum += rtkc;
    *rf = 0.0;
    if (nfree > 0) {
      // The free columns belong to the cone and have no products in the box test, so their targets
      // are cleared of old contents.
      for (int k = 0; k < nfree; ++k) rx[fl[k]] = 0.0;
      if (p9) {
        syspri_printf(nullptr, "%-8s: %-12.4e", "xqxp", *qa + at * q[0] + at * at * q[1]);
        syspri_printf(nullptr, "  %-8s: %-12.4e\n", "sqsp", *qb + at * q[2] + at * at * q[3]);
      }
    }
    if (nout == 0) {
      if (hl->prtlev > 8) syspri_printf(nullptr, "No correction\n");
      break;
    }
    hl->ncorsolve += 1;
    // The mean excess balances the targets: excesses -3 and 1 over four pairs give -0.5, and -0.5
    // minus each of -3, 1, 0, 0 sums to 0.
    const double muc = sum / ncount;
    // The corrector is built in the trial arrays, so the current direction survives a rejection.
    hom_formsearch(hl, 0, 1, muc, 0.0, cnt1, cnt2, part, xf, sf, qa, qb, d1, d2, wz, thetam2,
                   theta2, cc, h, d, g, kapovtau, rx, rf, ru, rtkc, gtau, dytau, aty, ztau,
                   tdx, &tdxf, tdxu, &tdtau, tdy, tdyu, tds, &tdsf, tdsu, &tdkappa, niw, iw,
                   nrw - (int)need, rw + need);
    const double psi = dxds(hl, tri);
    if (hl->prtlev != 0) syspri_printf(nullptr, "%-8s: %-12.4e", "dx'ds", psi);
    // Refuses a corrector whose own second-order term exceeds an eighth of the complementarity:
    // with cmpl = 8, |psi| may reach 1.
    bool accept = 8.0 * std::fabs(psi) <= hl->cmpl;
    bool more = false;
    if (accept) {
      // The trial becomes corrector plus current direction, which is what the step test must see.
      rvec_axpy(n, 1.0, dx, tdx);
      rvec_axpy(nupp, 1.0, dxu, tdxu);
      rvec_axpy(m, 1.0, dy, tdy);
      rvec_axpy(nupp, 1.0, dyu, tdyu);
      rvec_axpy(n, 1.0, ds, tds);
      rvec_axpy(nupp, 1.0, dsu, tdsu);
      tdxf += *dxf;
      tdtau += *dtau;
      tdsf += *dsf;
      tdkappa += *dkappa;
      if (hl->prtlev > 3) syspri_printf(nullptr, "  %-8s: %-12.4e\n", "dx'ds", dxds(hl, tri));
      double q2[4] = {0, 0, 0, 0}, ap2 = 0.0, ad2 = 0.0;
      steps(hl, xf, sf, ncount, qa, qb, tri, &ap2, &ad2, q2);
      const double a2 = std::min(ap2, ad2);
      if (p9) {
        syspri_printf(nullptr, "%-8s: %-12.4e", "a", a);
        syspri_printf(nullptr, "  %-8s: %-12.4e", "ac", a2);
      }
      // With a = 0.5 and corgain 0.1, a2 = 0.56 is kept and another round follows, 0.52 is kept
      // but ends the loop, and 0.49 is dropped.
      more = a2 >= (1.0 + hl->corgain) * a;
      accept = a2 >= a;
      if (accept) {
        if (p9) syspri_printf(nullptr, "  %-8s: yes\n", "accept");
        rvec_copy(n, tdx, dx);
        rvec_copy(nupp, tdxu, dxu);
        rvec_copy(m, tdy, dy);
        rvec_copy(nupp, tdyu, dyu);
        rvec_copy(n, tds, ds);
        rvec_copy(nupp, tdsu, dsu);
        *dxf = tdxf;
        *dtau = tdtau;
        *dsf = tdsf;
        *dkappa = tdkappa;
        // The next round measures its box and its gain against the new direction, so its steps and
        // cone coefficients must move along with it.
        ap = ap2;
        ad = ad2;
        std::copy(q2, q2 + 4, q);
        ++accepted;
      }
    }
    if (!accept) {
      if (p9) syspri_printf(nullptr, "  %-8s: no\n", "accept");
      break;
    }
    if (!more) break;
  }
  return accepted;
}
