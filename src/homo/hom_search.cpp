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
 * + p s_c - mu x_c^-1 + W^-1 Arw(W^-1 x_c)^-1 r_c.
 *
 * The direction is the sum of the two solutions, dx = dx0 + delta p and so
 * on, never dx rebuilt from A'(dy0 + delta dytau) - tau c delta: near the
 * end D2 reaches 1e14 and more (on the free columns too), and the rounding
 * of A'dytau - tau c, of the size of c, times D2 would spoil A dx = b dtau.
 * The tau column (p, pu, pf) is kept as ztau = A'dytau - tau c in the
 * grouping the reduced solve took: p_j = D2_j (ztau_j + [WZ_k u_k tau]),
 * pu_k = tau u_k - p_{j_k} = D2_j (tau u_k s_j/x_j - ztau_j) (formed so),
 * p_c = theta^-2 X (0, ztau_F).
 *
 * For the same reason the gap terms are not formed as written,
 * gtau = b'dytau - c'p + u'q and c'dx0 - b'dy0 - u'q0: near the end
 * b'dytau and c'p are large and nearly equal, while A p = tau b and
 * A dx0 = ry hold only to the normal-equation solve's residual, which is
 * then larger than their difference (gtau + kappa even turns negative).
 * Using those two equations only in exact arithmetic and the reduced rows
 * otherwise, with H the primal scaling of the reduced rows (s/x on L and
 * U, so H p = ztau on L; theta^2 X^-1 on the cone, so H p_c = (0, ztau_F);
 * WZ on the bounds):
 *   tau gtau = p'H p + pu'WZ pu                       (a sum of squares),
 *   tau (c'dx0 - b'dy0 - u'q0) = dytau'ry - 2 (p'H dx0 + pu'WZ dxu0)
 *                                - p'rx - pf rf + pu'(WZ ru - rxu)
 * for the solution (dx0, dxu0, dxf0, dy0, q0) of the right side
 * (rx, rxu, rf, ry, ru).  Every term is small near the end.  Where
 * kappa > tau the written forms are used (see writtengap). */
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

/* The tau column's primal parts from ztau. */
struct TauCol {
  const homlp *hl;
  const double *d2, *wz, *h, *z;
  double cc, r = 0.0, G = 0.0;
  TauCol(const homlp *l, const double *qa, const double *qb, const double *d2_,
         const double *wz_, const double *cc_, const double *h_, const double *ztau)
      : hl(l), d2(d2_), wz(wz_), h(h_), z(ztau), cc(*cc_) {
    if (hl->nfree > 0) {
      const int32_t *fl = hl->varlist + hl->nlow;
      r = std::sqrt(*qa / *qb);
      for (int i = 0; i < hl->nfree; ++i) G += h[1 + i] * z[fl[i]];
    }
  }
  double low(int j) const { return d2[j] * z[j]; }
  double upp(int k, int j) const { return d2[j] * (z[j] + wz[k] * hl->u[k] * hl->tau); }
  /* pu_k = tau u_k - p_j without the difference: near the upper bound p_j
   * is tau u_k to the last digits, and WZ_k (1e10 and more) would carry
   * their rounding into yu's step (WZ pu) and break the column's dual row */
  double bnd(int k, int j) const {
    return d2[j] * (hl->tau * hl->u[k] * hl->s[j] / hl->x[j] - z[j]);
  }
  double free(int i, int j) const { return r * (z[j] + G * h[1 + i] / cc); }
  double head() const { return r * G * h[0] / cc; }
};

/* Returns p'Hp + pu'WZ pu; with wx given also *pw = p'H wx + pu'WZ wxu
 * and *pr = p'rx + pf rf - pu'(WZ ru - rxu). */
double taudots(const TauCol &t, const double *wx, const double *wxu, const double *rx,
               const double *rxu, double rf, const double *ru, double *pw, double *pr) {
  const homlp *hl = t.hl;
  const int nupp = hl->nupp, ufirst = hl->nlow - nupp;
  const int32_t *vl = hl->varlist, *fl = vl + hl->nlow;
  const double *x = hl->x, *s = hl->s, *z = t.z, *wz = t.wz;
  double pp = 0.0, sw = 0.0, sr = 0.0;
  for (int q = 0; q < ufirst; ++q) {
    const int j = vl[q];
    const double pj = t.low(j);
    pp += pj * z[j];
    if (wx) {
      sw += z[j] * wx[j];
      sr += pj * rx[j];
    }
  }
  for (int k = 0; k < nupp; ++k) {
    const int j = vl[ufirst + k];
    const double pj = t.upp(k, j), puk = t.bnd(k, j), hp = s[j] / x[j] * pj;
    pp += hp * pj + wz[k] * puk * puk;
    if (wx) {
      sw += hp * wx[j] + wz[k] * puk * wxu[k];
      sr += pj * rx[j] - puk * (wz[k] * ru[k] - rxu[k]);
    }
  }
  for (int i = 0; i < hl->nfree; ++i) {
    const int j = fl[i];
    const double pj = t.free(i, j);
    pp += pj * z[j];
    if (wx) {
      sw += z[j] * wx[j];
      sr += pj * rx[j];
    }
  }
  if (wx) {
    if (hl->nfree > 0) sr += t.head() * rf;
    *pw = sw;
    *pr = sr;
  }
  return pp;
}

/* The written forms, kept where kappa > tau (an infeasible problem's end):
 * there the forms above divide by a vanishing tau, while the written ones
 * keep the gap row exact for the computed solutions, which the detection
 * of infeasibility relies on.  Returns b'dytau - c'p + u'WZ pu. */
bool stableform(const homlp *hl) { return hl->kappa <= hl->tau; }
double writtengap(const TauCol &t, const double *dytau) {
  const homlp *hl = t.hl;
  const int nupp = hl->nupp, ufirst = hl->nlow - nupp;
  const int32_t *vl = hl->varlist, *fl = vl + hl->nlow;
  double v = rvec_dot(hl->m, hl->b, dytau);
  for (int q = 0; q < ufirst; ++q) v -= hl->c[vl[q]] * t.low(vl[q]);
  for (int k = 0; k < nupp; ++k) {
    const int j = vl[ufirst + k];
    const double pj = t.upp(k, j);
    v += hl->u[k] * t.wz[k] * t.bnd(k, j) - hl->c[j] * pj;
  }
  for (int i = 0; i < hl->nfree; ++i) v -= hl->c[fl[i]] * t.free(i, fl[i]);
  return v;
}

/* The stable forms are also taken where kappa > tau when the written gap
 * term is not positive: it equals (p'Hp + pu'WZ pu)/tau, a sum of squares,
 * and a negative value is the rounding of an inaccurate tau column, which
 * turns dtau's sign and breaks the gap row. */
bool stablegap(const TauCol &t, const double *dytau) {
  return stableform(t.hl) || writtengap(t, dytau) <= 0.0;
}

/* (dx, dxu, dxf, q) += a (p, pu, pf, WZ pu). */
void tauaxpy(const TauCol &t, double a, double *dx, double *dxu, double *dxf, double *q) {
  const homlp *hl = t.hl;
  const int nupp = hl->nupp, ufirst = hl->nlow - nupp;
  const int32_t *vl = hl->varlist, *fl = vl + hl->nlow;
  for (int p = 0; p < ufirst; ++p) dx[vl[p]] += a * t.low(vl[p]);
  for (int k = 0; k < nupp; ++k) {
    const int j = vl[ufirst + k];
    const double pj = t.upp(k, j), puk = t.bnd(k, j);
    dx[j] += a * pj;
    dxu[k] += a * puk;
    q[k] += a * t.wz[k] * puk;
  }
  for (int i = 0; i < hl->nfree; ++i) dx[fl[i]] += a * t.free(i, fl[i]);
  if (hl->nfree > 0) *dxf += a * t.head();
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
                    const double *aty, const double *ztau, double *dx, double *dxf,
                    double *dxu, double *dtau, double *dy, double *dyu, double *ds, double *dsf,
                    double *dsu, double *dkappa, int niw, int32_t *iw, int nrw, double *rw) {
  (void)thetam2, (void)kapovtau;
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
  const double tyr = rvec_dot(m, dytau, dy);

  double *pdx = dx, *pdxu = dxu, *pdxf = dxf, *pdy = dy, *pdyu = dyu;
  hom_solve(hl, qa, qb, d, d1, d2, wz, cc, h, g, &pdx, &pdxu, &pdxf, &pdy, &pdyu, 1, niw, iw,
            nsw, sw);
  const TauCol tc(hl, qa, qb, d2, wz, cc, h, ztau);
  const double rg = hl->bywu - hl->cx - kappa;
  const double rt = withcorr ? rtk : 0.0;
  double pw = 0.0, pr = 0.0, G0 = 0.0;
  if (stablegap(tc, dytau)) {
    taudots(tc, dx, dxu, rxc, rxuc, rfc, ruc, &pw, &pr);
    G0 = (tyr - 2.0 * pw - pr) / tau;
  } else {
    G0 = rvec_dot(n, c, dx) - rvec_dot(m, hl->b, dy) - rvec_dot(nupp, u, dyu);
  }
  const double N = eta * rg + (mut - rt - p * tau * kappa) / tau + G0;
  const double delta = 1e-14 * tau > gtau + kappa ? 0.0 : N / (gtau + kappa);
  const double dt = delta * tau;

  /* the full solution: the dtau = 0 one plus delta times the tau column */
  rvec_zero(n, sb);
  spmat_mulvec(1, 1.0, hl->acol, nullptr, dy, 1.0, sb);
  rvec_axpy(m, delta, dytau, dy);
  tauaxpy(tc, delta, dx, dxu, dxf, dyu);
  *dtau = dt;
  *dkappa = (mut - rt) / tau - kappa * (delta + p);

  /* dual steps from the dual rows (c dtau - A'dy = -A'dy0 - delta ztau),
   * then the complementarity rows by the larger of x_j and s_j */
  for (int j = 0; j < n; ++j) ds[j] = eta * ds[j] - sb[j] - delta * ztau[j];
  if (hl->refw != nullptr && !hl->measonly) {
    /* The sum dx0 + delta p cancels where the tau column is large (D2
     * times a dual residual near the end), so the whole direction is
     * refined once more against the reduced equations for this dtau:
     * right side (rx + c dtau, rxu, rf, eta rp + b dtau, ru + u dtau). */
    const homblocks R = homblocks::rhs(hl), Z = homblocks::sol(hl);
    for (int j = 0; j < n; ++j) R.x[j] = rxc[j] + c[j] * dt;
    rvec_copy(nupp, rxuc, R.xu);
    *R.f = rfc;
    rvec_copy(m, hl->b, R.y);
    spmat_mulvec(0, 1.0, hl->acol, hl->arow, x, -tau, R.y);
    rvec_scale(m, eta, R.y);
    rvec_axpy(m, dt, hl->b, R.y);
    for (int k = 0; k < nupp; ++k) R.u[k] = ruc[k] + u[k] * dt;
    Z.get(hl, dx, dxu, dxf, dy, dyu);
    if (hom_refine(hl, qa, qb, d, d2, wz, cc, h, g, nsw, sw)) {
      /* ds follows dy through the dual rows */
      double *ddy = hl->refw + homblocks::len(hl);
      for (int i = 0; i < m; ++i) ddy[i] = Z.y[i] - dy[i];
      spmat_mulvec(1, -1.0, hl->acol, nullptr, ddy, 1.0, ds);
      Z.put(hl, dx, dxu, dxf, dy, dyu);
    }
  }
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
                const double *g, double *gtau, double *dytau, double *ztau, int niw,
                int32_t *iw, int nrw, double *rw) {
  const int m = hl->m, n = hl->n, nupp = hl->nupp;
  SYS_ASSERT(hl->errhdl, (int64_t)nrw >= (int64_t)n + 2 * (int64_t)nupp);
  double *rx = rw, *rxu = rx + n, *ru = rxu + nupp;
  const double tau = hl->tau;
  rvec_mulcopy(n, tau, hl->c, rx);
  spmat_mulvec(1, -1.0, hl->acol, nullptr, hl->y, 1.0, rx);
  rvec_negcopy(n, rx, ztau);
  rvec_zero(nupp, rxu);
  rvec_mulcopy(nupp, tau, hl->u, ru);
  rvec_mulcopy(m, tau, hl->b, dytau);
  double rf = 0.0;
  double *prx = rx, *prxu = rxu, *prf = &rf, *pry = dytau, *pru = ru;
  hom_solve(hl, qa, qb, d, d1, d2, wz, cc, h, g, &prx, &prxu, &prf, &pry, &pru, 1, niw, iw,
            nrw - (int)(n + 2 * (int64_t)nupp), ru + nupp);
  if (hl->refw == nullptr || hl->measonly) {
    spmat_mulvec(1, 1.0, hl->acol, nullptr, dytau, 1.0, ztau);
  } else {
    /* A refined solution is not D2 (A'dytau - rx): ztau is taken from p
     * through the dual rows (H p = ztau), so that the tau column rebuilt
     * from it is the refined one. */
    const int nlow = hl->nlow, ufirst = nlow - nupp, nfree = hl->nfree;
    const int32_t *vl = hl->varlist, *fl = vl + nlow;
    for (int q = 0; q < ufirst; ++q) ztau[vl[q]] = rx[vl[q]] / d2[vl[q]];
    /* on a bound (s/x) p_j - WZ_k pu_k, with pu_k = dxu_k itself */
    for (int k = 0; k < nupp; ++k) {
      const int j = vl[ufirst + k];
      ztau[j] = hl->s[j] / hl->x[j] * rx[j] - wz[k] * rxu[k];
    }
    if (nfree > 0) {
      double z0 = 0.0;
      for (int i = 0; i < nfree; ++i) ztau[fl[i]] = 0.0;
      hom_freedual(nfree, fl, cc, std::sqrt(*qb / *qa), h, &rf, rx, &z0, ztau);
    }
  }
  rvec_axpy(m, 1.0, hl->y, dytau);
  const TauCol tc(hl, qa, qb, d2, wz, cc, h, ztau);
  *gtau = stablegap(tc, dytau) ? taudots(tc, nullptr, nullptr, nullptr, nullptr, 0.0, nullptr,
                                   nullptr, nullptr) /
                               tau
                         : writtengap(tc, dytau);
}

void hom_initsearch(homlp *hl, int cnt1, int cnt2, const int32_t *part, const double *xf,
                    const double *sf, const double *qa, const double *qb, const double *d1,
                    const double *d2, const double *wz, double kapovtau, double thetam2,
                    double theta2, const double *cc, const double *h, double d, const double *g,
                    double *gtau, double *dytau, double *aty, double *ztau, double *dx,
                    double *dxf, double *dxu, double *dtau, double *dy, double *dyu, double *ds,
                    double *dsf, double *dsu, double *dkappa, int niw, int32_t *iw, int nrw,
                    double *rw) {
  hom_formpi(hl, qa, qb, d, d1, d2, wz, cc, h, g, gtau, dytau, ztau, niw, iw, nrw, rw);
  rvec_zero(hl->n, aty);
  spmat_mulvec(1, 1.0, hl->acol, nullptr, hl->y, 1.0, aty);
  hom_formsearch(hl, 1, 0, 0.0, -1.0, cnt1, cnt2, part, xf, sf, qa, qb, d1, d2, wz, thetam2,
                 theta2, cc, h, d, g, kapovtau, nullptr, nullptr, nullptr, 0.0, *gtau, dytau, aty,
                 ztau, dx, dxf, dxu, dtau, dy, dyu, ds, dsf, dsu, dkappa, niw, iw, nrw, rw);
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

double hom_primalmiss(const homlp *hl, double eta, const double *dx, double dtau, int nrw,
                      double *rw) {
  const int m = hl->m;
  SYS_ASSERT(hl->errhdl, (int64_t)nrw >= 2 * (int64_t)m);
  double *rp = rw, *adx = rw + m;
  rvec_mulcopy(m, -hl->tau, hl->b, rp);
  spmat_mulvec(0, 1.0, hl->acol, hl->arow, hl->x, 1.0, rp);
  rvec_mulcopy(m, -dtau, hl->b, adx);
  spmat_mulvec(0, 1.0, hl->acol, hl->arow, dx, 1.0, adx);
  double miss = 0.0;
  for (int i = 0; i < m; ++i) miss = std::max(miss, std::fabs(eta * rp[i] - adx[i]));
  const double size = std::fabs(eta) * rvec_maxabs(m, rp);
  return size > 0.0 ? miss / size : 0.0;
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
