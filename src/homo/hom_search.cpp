/* Search directions of the LP method.  Every direction is one reduced
 * solve (hom_solve's system) for the right side with dtau = 0; the dtau
 * part comes from the tau column of the same factorization, and dtau from
 * the gap row:
 *   delta (gtau + kappa) = eta rg + (mu - rtk - p tau kappa)/tau
 *                          + c'dx0 - b'dy0 - u'q0,   dtau = delta tau.
 * The reduced right side: for a nonfree column with complementarity
 * target t_j = mu - rx_j - p x_j s_j, rx_j = eta rd_j + c_j dtau - t_j/x_j;
 * for a bound rxu_k = eta rdu_k - t_k/xu_k, ru_k = eta ru_k + u_k dtau;
 * ry = eta rp + b dtau; on the cone (rf, rx_F) = eta (sf, rd_F) + c_F dtau
 * + p s_c - mu x_c^-1 + W^-1 Arw(W^-1 x_c)^-1 r_c. */
#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "homo/homo.h"

namespace {

/* (y0, y_F) <- W^-1 Arw(W^-1 x_c)^-1 (y0, y_F); w: n doubles (cone body of
 * W^-1 x_c). */
void conecorr(const homlp *hl, const double *xf, const double *qa, const double *cc,
              const double *h, double *w, double *y0, double *y) {
  const int f = hl->nfree;
  const int32_t *fl = hl->varlist + hl->nlow;
  double w0 = *xf;
  for (int i = 0; i < f; ++i) w[fl[i]] = hl->x[fl[i]];
  hom_freewinv(f, fl, cc, h, &w0, w);
  hom_freearw(f, fl, &w0, w, *qa, y0, y);
  hom_freewinv(f, fl, cc, h, y0, y);
}

}  // namespace

int64_t hom_formsearchwork(const homlp *hl) {
  return 2 * (int64_t)hl->n + 2 * (int64_t)hl->nupp + hl->m;
}

void hom_formsearch(homlp *hl, int p, int withcorr, double mut, double eta, int cnt1, int cnt2,
                    const int32_t *part, const double *xf, const double *sf, const double *qa,
                    const double *qb, const double *d1, const double *d2, const double *wz,
                    double thetam2, double theta2, const double *cc, const double *h, double d,
                    const double *g, double kapovtau, const double *rx, const double *rf,
                    const double *ru, double rtk, double gtau, const double *dytau,
                    const double *aty, const double *atdytau, double *dx, double *dxf,
                    double *dxu, double *dtau, double *dy, double *dyu, double *ds, double *dsf,
                    double *dsu, double *dkappa, int niw, int32_t *iw, int nrw, double *rw) {
  (void)thetam2, (void)kapovtau, (void)atdytau;
  errhdl *eh = hl->errhdl;
  SYS_ASSERT(eh, withcorr != 0 || p == 1);
  SYS_ASSERT(eh, !(withcorr != 0 && p == 0) || eta == 0.0);
  SYS_ASSERT(eh, eta != 0.0 || (p == 0 && withcorr != 0));
  const int m = hl->m, n = hl->n, nupp = hl->nupp, nfree = hl->nfree;
  const int nlow = hl->nlow, ufirst = nlow - nupp;
  const int32_t *vl = hl->varlist, *fl = vl + nlow;
  const double *x = hl->x, *s = hl->s, *xu = hl->xu, *su = hl->su, *c = hl->c, *u = hl->u;
  const double tau = hl->tau, kappa = hl->kappa;
  SYS_ASSERT(eh, (int64_t)nrw >= hom_formsearchwork(hl));
  /* sb: the first n doubles of hom_solve's work, scratch outside it */
  double *rxc = rw, *ruc = rxc + n, *rxuc = ruc + nupp;
  double *sw = rxuc + nupp, *sb = sw;
  const int nsw = nrw - (int)((int64_t)n + 2 * (int64_t)nupp);
  auto target = [&](int j) { return mut - (withcorr ? rx[j] : 0.0) - p * x[j] * s[j]; };
  auto targetu = [&](int k) { return mut - (withcorr ? ru[k] : 0.0) - p * xu[k] * su[k]; };

  /* residuals rd (in ds) and rdu (in dsu) */
  for (int j = 0; j < n; ++j) ds[j] = aty[j] + s[j] - tau * c[j];
  for (int k = 0; k < nupp; ++k) {
    ds[vl[ufirst + k]] += hl->yu[k];
    dsu[k] = hl->yu[k] + su[k];
  }
  /* right side for dtau = 0 */
  for (int q = 0; q < nlow; ++q) {
    const int j = vl[q];
    dx[j] = eta * ds[j] - target(j) / x[j];
  }
  for (int k = 0; k < nupp; ++k) {
    const int j = vl[ufirst + k];
    dxu[k] = eta * dsu[k] - targetu(k) / xu[k];
    dyu[k] = eta * (x[j] + xu[k] - u[k] * tau);
  }
  *dxf = 0.0;
  if (nfree > 0) {
    for (int i = 0; i < nfree; ++i) {
      const int j = fl[i];
      dx[j] = eta * ds[j] + p * s[j] + mut * x[j] / *qa;
    }
    *dxf = (eta + p) * *sf - mut * *xf / *qa;
    if (withcorr) {
      double y0 = *rf;
      for (int i = 0; i < nfree; ++i) ds[fl[i]] = rx[fl[i]];
      conecorr(hl, xf, qa, cc, h, sb, &y0, ds);
      *dxf += y0;
      for (int i = 0; i < nfree; ++i) dx[fl[i]] += ds[fl[i]];
    }
  }
  rvec_copy(m, hl->b, dy);
  spmat_mulvec(0, 1.0, hl->acol, hl->arow, x, -tau, dy);
  rvec_scale(m, eta, dy);
  rvec_copy(n, dx, rxc);
  rvec_copy(nupp, dyu, ruc);
  rvec_copy(nupp, dxu, rxuc);
  const double rfc = *dxf;

  double *pdx = dx, *pdxu = dxu, *pdxf = dxf, *pdy = dy, *pdyu = dyu;
  hom_solve(hl, qa, qb, d, d1, d2, wz, cc, h, g, &pdx, &pdxu, &pdxf, &pdy, &pdyu, 1, niw, iw,
            nsw, sw);
  const double rg = hl->bywu - hl->cx - kappa;
  const double rt = withcorr ? rtk : 0.0;
  const double N = eta * rg + (mut - rt - p * tau * kappa) / tau + rvec_dot(n, c, dx) -
                   rvec_dot(m, hl->b, dy) - rvec_dot(nupp, u, dyu);
  const double delta = 1e-14 * tau > gtau + kappa ? 0.0 : N / (gtau + kappa);
  const double dt = delta * tau;

  /* the full solution from dy = dy0 + delta dytau */
  rvec_axpy(m, delta, dytau, dy);
  for (int j = 0; j < n; ++j) dx[j] = rxc[j] + dt * c[j];
  for (int k = 0; k < nupp; ++k) dyu[k] = ruc[k] + dt * u[k];
  rvec_copy(nupp, rxuc, dxu);
  *dxf = rfc;
  const double T = hom_solvepre(hl, cc, h, wz, dx, dxu, dxf, dyu);
  hom_solvepost(hl, qa, qb, d2, wz, cc, h, T, dx, dxu, dxf, dy, dyu, sb);
  *dtau = dt;
  *dkappa = (mut - rt) / tau - kappa * (delta + p);

  /* dual steps from the dual rows, then the complementarity rows by the
   * larger of x_j and s_j */
  rvec_zero(n, sb);
  spmat_mulvec(1, 1.0, hl->acol, nullptr, dy, 1.0, sb);
  for (int j = 0; j < n; ++j) ds[j] = eta * ds[j] + c[j] * dt - sb[j];
  for (int k = 0; k < nupp; ++k) {
    ds[vl[ufirst + k]] -= dyu[k];
    dsu[k] = eta * dsu[k] - dyu[k];
  }
  for (int q = 0; q < ufirst; ++q) {
    const int j = part[q];
    if (q < cnt1)
      ds[j] = (target(j) - s[j] * dx[j]) / x[j];
    else
      dx[j] = (target(j) - x[j] * ds[j]) / s[j];
  }
  for (int q = 0; q < nupp; ++q) {
    const int j = vl[ufirst + part[ufirst + q]];
    if (q < cnt2)
      ds[j] = (target(j) - s[j] * dx[j]) / x[j];
    else
      dx[j] = (target(j) - x[j] * ds[j]) / s[j];
  }
  *dsf = 0.0;
  if (nfree > 0) {
    *dsf = -p * *sf;
    for (int i = 0; i < nfree; ++i) ds[fl[i]] = -p * s[fl[i]];
    hom_freedual(nfree, fl, cc, -theta2, h, dxf, dx, dsf, ds);
    *dsf += *xf * mut / *qa;
    for (int i = 0; i < nfree; ++i) ds[fl[i]] -= (mut / *qa) * x[fl[i]];
    if (withcorr) {
      double y0 = *rf;
      for (int i = 0; i < nfree; ++i) sb[fl[i]] = rx[fl[i]];
      conecorr(hl, xf, qa, cc, h, rxc, &y0, sb);
      *dsf -= y0;
      for (int i = 0; i < nfree; ++i) ds[fl[i]] -= sb[fl[i]];
    }
  }
}

void hom_formpi(homlp *hl, const double *qa, const double *qb, double d, const double *d1,
                const double *d2, const double *wz, const double *cc, const double *h,
                const double *g, double *gtau, double *dytau, double *atdytau, int niw,
                int32_t *iw, int nrw, double *rw) {
  const int m = hl->m, n = hl->n, nupp = hl->nupp;
  SYS_ASSERT(hl->errhdl, (int64_t)nrw >= (int64_t)n + 2 * (int64_t)nupp);
  double *rx = rw, *rxu = rx + n, *ru = rxu + nupp;
  const double tau = hl->tau;
  rvec_mulcopy(n, tau, hl->c, rx);
  spmat_mulvec(1, -1.0, hl->acol, nullptr, hl->y, 1.0, rx);
  rvec_zero(nupp, rxu);
  rvec_mulcopy(nupp, tau, hl->u, ru);
  rvec_mulcopy(m, tau, hl->b, dytau);
  double rf = 0.0;
  double *prx = rx, *prxu = rxu, *prf = &rf, *pry = dytau, *pru = ru;
  hom_solve(hl, qa, qb, d, d1, d2, wz, cc, h, g, &prx, &prxu, &prf, &pry, &pru, 1, niw, iw,
            nrw - (int)(n + 2 * (int64_t)nupp), ru + nupp);
  rvec_axpy(m, 1.0, hl->y, dytau);
  rvec_zero(n, atdytau);
  spmat_mulvec(1, 1.0, hl->acol, nullptr, dytau, 1.0, atdytau);
  *gtau = hom_cxmby(hl, rx, dytau, ru);
}

void hom_initsearch(homlp *hl, int cnt1, int cnt2, const int32_t *part, const double *xf,
                    const double *sf, const double *qa, const double *qb, const double *d1,
                    const double *d2, const double *wz, double kapovtau, double thetam2,
                    double theta2, const double *cc, const double *h, double d, const double *g,
                    double *gtau, double *dytau, double *aty, double *atdytau, double *dx,
                    double *dxf, double *dxu, double *dtau, double *dy, double *dyu, double *ds,
                    double *dsf, double *dsu, double *dkappa, int niw, int32_t *iw, int nrw,
                    double *rw) {
  hom_formpi(hl, qa, qb, d, d1, d2, wz, cc, h, g, gtau, dytau, atdytau, niw, iw, nrw, rw);
  rvec_zero(hl->n, aty);
  spmat_mulvec(1, 1.0, hl->acol, nullptr, hl->y, 1.0, aty);
  hom_formsearch(hl, 1, 0, 0.0, -1.0, cnt1, cnt2, part, xf, sf, qa, qb, d1, d2, wz, thetam2,
                 theta2, cc, h, d, g, kapovtau, nullptr, nullptr, nullptr, 0.0, *gtau, dytau, aty,
                 atdytau, dx, dxf, dxu, dtau, dy, dyu, ds, dsf, dsu, dkappa, niw, iw, nrw, rw);
}

void intpnt_computeresiduals(homlp *hl, const double *xf, const double *sf, double eta,
                             const double *aty, const double *dx, const double *dxf,
                             const double *dxu, double dtau, const double *dy,
                             const double *dyu, const double *ds, const double *dsf,
                             const double *dsu, double dkappa, double *rd, double *rdu,
                             double *rf, double *rp, double *ru, double *rg) {
  (void)xf, (void)dxf;
  const int m = hl->m, n = hl->n, nupp = hl->nupp, ufirst = hl->nlow - nupp;
  const int32_t *vl = hl->varlist;
  const double tau = hl->tau, *c = hl->c, *b = hl->b, *u = hl->u;
  /* rp = eta (A x - b tau) - (A dx - b dtau) */
  for (int i = 0; i < m; ++i) rp[i] = dtau * b[i] - eta * tau * b[i];
  spmat_mulvec(0, eta, hl->acol, hl->arow, hl->x, 1.0, rp);
  spmat_mulvec(0, -1.0, hl->acol, hl->arow, dx, 1.0, rp);
  /* rd = eta (A'y + s - c tau + yu) - (A'dy + ds - c dtau + dyu) */
  for (int j = 0; j < n; ++j) rd[j] = eta * (hl->s[j] - c[j] * tau) - ds[j] + c[j] * dtau;
  if (aty)
    rvec_axpy(n, eta, aty, rd);
  else
    spmat_mulvec(1, eta, hl->acol, nullptr, hl->y, 1.0, rd);
  spmat_mulvec(1, -1.0, hl->acol, nullptr, dy, 1.0, rd);
  for (int k = 0; k < nupp; ++k) {
    const int j = vl[ufirst + k];
    rd[j] += eta * hl->yu[k] - dyu[k];
    ru[k] = eta * (hl->x[j] + hl->xu[k] - u[k] * tau) - (dx[j] + dxu[k] - u[k] * dtau);
    rdu[k] = eta * (hl->yu[k] + hl->su[k]) - (dyu[k] + dsu[k]);
  }
  *rf = hl->nfree > 0 ? eta * *sf - *dsf : 0.0;
  *rg = eta * (hl->bywu - hl->cx - hl->kappa) -
        (-rvec_dot(n, c, dx) + rvec_dot(m, b, dy) + rvec_dot(nupp, u, dyu) - dkappa);
}

void hom_improvesearch(homlp *hl, const double *xf, const double *sf, const double *aty,
                       const double *dx, const double *dxf, const double *dxu, double dtau,
                       const double *dy, const double *dyu, const double *ds, const double *dsf,
                       const double *dsu, double dkappa, int nrw, double *rw) {
  const int m = hl->m, n = hl->n, nupp = hl->nupp;
  SYS_ASSERT(hl->errhdl, (int64_t)nrw >= (int64_t)m + n + 2 * (int64_t)nupp);
  if (hl->prtlev > 3) {
    const double lin = rvec_dot(n, hl->x, ds) + rvec_dot(n, hl->s, dx) +
                       rvec_dot(nupp, hl->xu, dsu) + rvec_dot(nupp, hl->su, dxu) +
                       *xf * *dsf + *sf * *dxf + hl->tau * dkappa + hl->kappa * dtau + hl->cmpl;
    const double quad =
        rvec_dot(n, dx, ds) + *dxf * *dsf + rvec_dot(nupp, dxu, dsu) + dtau * dkappa;
    syspri_printf(nullptr, "%-8s: %-12.4e", "xds+sdx", lin);
    syspri_printf(nullptr, "  %-8s: %-12.4e\n", "dx'ds", quad);
  }
  double *rd = rw, *rdu = rd + n, *rp = rdu + nupp, *ru = rp + m, rf = 0.0, rg = 0.0;
  intpnt_computeresiduals(hl, xf, sf, -1.0, aty, dx, dxf, dxu, dtau, dy, dyu, ds, dsf, dsu,
                          dkappa, rd, rdu, &rf, rp, ru, &rg);
  if (hl->prtlev > 1)
    syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e  %-8s: %-12.4e\n", "pres",
                  rvec_sumsq(m, rp) + rvec_sumsq(nupp, ru), "dres",
                  rvec_sumsq(n, rd) + rvec_sumsq(nupp, rdu) + rf * rf, "gres", rg * rg);
}
