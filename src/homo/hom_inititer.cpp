/* Quantities of one iterate of the LP loop.
 *
 * Scalings: D1_j = s_j/x_j on L, s_j/x_j + su_k/xu_k on U (j = j_k), and
 * sqrt(qb/qa) on the free columns; D2 = 1/D1; WZ_k = su_k/xu_k.
 * Cone: qa = xf^2 - |x_F|^2, qb = sf^2 - |s_F|^2, theta = (qb/qa)^(1/4),
 * h = (xf theta + sf/theta, x_F theta - s_F/theta), cc = h'Jh/2.
 * Residuals of the homogeneous model:
 *   rp = A x - b tau,  ru = x_U + xu - u tau,
 *   rd = A'y + s - c tau (+ yu on the rows of U),  rdu = yu + su,
 *   rg = b'y + u'yu - c'x - kappa. */
#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "homo/homo.h"

namespace {

/* prelfac and drelfac from the residual vectors rp[m], rd[n], ru[nupp],
 * rdu[nupp] and the cone's rf, and the ray measures.  In the problem's
 * units (hom_scale) row i of rp and its terms carry the factor r_i,
 * column j of rd the factor q_j, x_j and xu_k the factor 1/q_j, y_i the
 * factor 1/r_i.  The rays leave tau out: A x = rp + tau b and
 * A'y + s + yu = rd + tau c. */
void pointmeasures(homlp *hl, const double *rp, const double *rd, const double *ru,
                   const double *rdu, double rf) {
  const int m = hl->m, nupp = hl->nupp, nlow = hl->nlow, ufirst = nlow - nupp;
  const int n = hl->n;
  const int32_t *vl = hl->varlist, *slack = hl->slackcol;
  const double *r = hl->rowscale, *q = hl->colscale, *x = hl->x, *y = hl->y;
  const double tau = hl->tau;
  auto rs = [r](int i) { return r ? r[i] : 1.0; };
  auto qs = [q](int j) { return q ? q[j] : 1.0; };
  const spmat *a = hl->acol, *at = hl->arow;
  double pv = 0.0, pt = 0.0, dv = std::fabs(rf), dt = 0.0;
  double prv = 0.0, psc = 0.0, drv = 0.0, dsc = 0.0;
  /* A bounded column's two bound duals are returned net of each other
   * (s - delta, yu + delta with delta = min(s_j, -yu_k)): A'y + s + yu
   * stays, and the certificate's value gains u_k delta. */
  auto net = [hl, vl, ufirst](int k) {
    return std::max(0.0, std::min(hl->s[vl[ufirst + k]], -hl->yu[k]));
  };
  double netval = 0.0;
  for (int i = 0; i < m; ++i) {
    pv = std::max(pv, rs(i) * std::fabs(rp[i]));
    pt = std::max(pt, rs(i) * tau * std::fabs(hl->b[i]));
    prv = std::max(prv, rs(i) * std::fabs(rp[i] + tau * hl->b[i]));
    dsc = std::max(dsc, std::fabs(y[i]) / rs(i));
    if (at) {
      double sum = 0.0;
      for (int32_t k = at->ptrb[i]; k < at->ptre[i]; ++k)
        sum += std::fabs(at->val[k] * x[at->sub[k]]);
      pt = std::max(pt, rs(i) * sum);
    }
  }
  for (int p = 0; p < n; ++p) {
    const int j = vl[p];
    const int32_t kb = a->ptrb[j], ke = a->ptre[j];
    double sum = 0.0;
    for (int32_t k = kb; k < ke; ++k) {
      sum += std::fabs(a->val[k] * y[a->sub[k]]);
      if (!at) pt = std::max(pt, rs(a->sub[k]) * std::fabs(a->val[k] * x[j]));
    }
    pt = std::max(pt, std::fabs(x[j]) / qs(j));
    dv = std::max(dv, qs(j) * std::fabs(rd[j]));
    dt = std::max({dt, qs(j) * sum, qs(j) * tau * std::fabs(hl->c[j]), qs(j) * std::fabs(hl->s[j])});
    /* a free column's s stays out of the certificate: A'y itself must vanish */
    const double ray = rd[j] + tau * hl->c[j];
    if (p < nlow) {
      drv = std::max(drv, qs(j) * std::fabs(ray));
      dsc = std::max(dsc, qs(j) * (hl->s[j] - (p >= ufirst ? net(p - ufirst) : 0.0)));
    } else {
      drv = std::max(drv, qs(j) * std::fabs(ray - hl->s[j]));
    }
    if (!(slack && ke - kb == 1 && slack[a->sub[kb]] == j))
      psc = std::max(psc, std::fabs(x[j]) / qs(j));
  }
  for (int k = 0; k < nupp; ++k) {
    const double qj = qs(vl[ufirst + k]);
    pv = std::max(pv, std::fabs(ru[k]) / qj);
    pt = std::max({pt, tau * std::fabs(hl->u[k]) / qj, std::fabs(hl->xu[k]) / qj});
    dv = std::max(dv, qj * std::fabs(rdu[k]));
    dt = std::max({dt, qj * std::fabs(hl->su[k]), qj * std::fabs(hl->yu[k])});
    prv = std::max(prv, std::fabs(ru[k] + tau * hl->u[k]) / qj);
    drv = std::max(drv, qj * std::max(0.0, hl->yu[k]));
    dsc = std::max(dsc, qj * std::fabs(hl->yu[k] + net(k)));
    netval += hl->u[k] * net(k);
  }
  hl->prelfac = hl->pfeas > 0.0 ? pv / ((tau + pt) * hl->pfeas) : 0.0;
  hl->drelfac = hl->dfeas > 0.0 ? dv / ((tau / std::fabs(hl->objscale) + dt) * hl->dfeas) : 0.0;
  /* a zero ray is none */
  hl->drayviol = dsc > 0.0 ? drv / dsc : HUGE_VAL;
  hl->drayval = dsc > 0.0 ? (hl->bywu + netval) / dsc : 0.0;
  hl->prayviol = psc > 0.0 ? prv / psc : HUGE_VAL;
  hl->prayval = psc > 0.0 ? hl->cx / psc : 0.0;
}

}  // namespace

void hom_inititer(homlp *hl, double count, const double *xf, const double *sf, double *qa,
                  double *qb, double *theta, int unused, double *d1, double *d2, double *wz,
                  double *kapovtau, double *thetam2, double *theta2, double *cc, double *h,
                  int resid, double *centrality, int nrw, double *rw) {
  (void)unused;
  const int m = hl->m, n = hl->n, nupp = hl->nupp, nfree = hl->nfree;
  const int ufirst = hl->nlow - nupp;
  const int32_t *vl = hl->varlist;
  const double *x = hl->x, *s = hl->s, *xu = hl->xu, *su = hl->su;
  const double tau = hl->tau, kappa = hl->kappa;

  double cmpl = tau * kappa, mstar = tau * kappa;
  for (int p = 0; p < ufirst; ++p) {
    const int j = vl[p];
    d1[j] = s[j] / x[j];
    d2[j] = x[j] / s[j];
    cmpl += x[j] * s[j];
    mstar = std::min(mstar, x[j] * s[j]);
  }
  for (int k = 0; k < nupp; ++k) {
    const int j = vl[ufirst + k];
    wz[k] = su[k] / xu[k];
    d1[j] = s[j] / x[j] + su[k] / xu[k];
    d2[j] = xu[k] * x[j] / (su[k] * x[j] + xu[k] * s[j]);
    cmpl += x[j] * s[j] + xu[k] * su[k];
    mstar = std::min({mstar, x[j] * s[j], xu[k] * su[k]});
  }
  if (nfree > 0) {
    const int32_t *fl = vl + hl->nlow;
    *qa = *xf * *xf - rvec_idxsumsq(nfree, x, fl);
    *qb = *sf * *sf - rvec_idxsumsq(nfree, s, fl);
    const double tc = *xf * *sf + rvec_idxdot(nfree, x, s, fl);
    mstar = std::min(mstar, std::sqrt(*qb * *qa));
    cmpl += tc;
    const double th = std::sqrt(std::sqrt(*qb / *qa));
    *theta = th;
    *thetam2 = std::sqrt(*qa) / std::sqrt(*qb);
    *theta2 = std::sqrt(*qb) / std::sqrt(*qa);
    *cc = tc + std::sqrt(*qb * *qa);
    h[0] = *xf * th + *sf / th;
    for (int i = 0; i < nfree; ++i) {
      const int j = fl[i];
      h[1 + i] = x[j] * th - s[j] / th;
      d1[j] = std::sqrt(*qb / *qa);
      d2[j] = std::sqrt(*qa / *qb);
    }
  } else {
    *qa = *qb = *thetam2 = *theta2 = 0.0;
  }

  *kapovtau = kappa / tau;
  hl->cx = rvec_dot(n, hl->c, x);
  hl->by = rvec_dot(m, hl->b, hl->y);
  hl->bywu = hl->by + rvec_dot(nupp, hl->u, hl->yu);
  const double rg = hl->bywu - hl->cx - kappa;
  hl->gfss = rg * rg;
  hl->gfeas = std::fabs(rg);

  hl->rayexact = 0;
  if (resid) {
    SYS_ASSERT(hl->errhdl, (int64_t)nrw >= (int64_t)m + n + 2 * (int64_t)nupp);
    double *rp = rw, *rd = rw + m, *ru = rd + n, *rdu = ru + nupp;
    rvec_copy(m, hl->b, rp);
    spmat_mulvec(0, 1.0, hl->acol, hl->arow, x, -tau, rp);
    rvec_copy(n, s, rd);
    rvec_axpy(n, -tau, hl->c, rd);
    spmat_mulvec(1, 1.0, hl->acol, nullptr, hl->y, 1.0, rd);
    for (int k = 0; k < nupp; ++k) {
      const int j = vl[ufirst + k];
      rd[j] += hl->yu[k];
      ru[k] = x[j] + xu[k] - tau * hl->u[k];
      rdu[k] = su[k] + hl->yu[k];
    }
    const double rf = nfree > 0 ? *sf : 0.0;
    hl->pbnd2 = rvec_sumsq(nupp, ru);
    hl->pfss = rvec_sumsq(m, rp) + hl->pbnd2;
    hl->pbndf2 = std::sqrt(hl->pbnd2);
    hl->dfr2 = rf * rf;
    hl->dupp2 = rvec_sumsq(nupp, rdu);
    hl->dfss = hl->dfr2 + rvec_sumsq(n, rd) + hl->dupp2;
    hl->pfeas = std::max(rvec_maxabs(m, rp), rvec_maxabs(nupp, ru));
    hl->dfeas = std::max({rvec_maxabs(n, rd), rvec_maxabs(nupp, rdu), std::fabs(rf)});
    hl->tfss = hl->dfss + hl->pfss + hl->gfss;
    pointmeasures(hl, rp, rd, ru, rdu, rf);
    hl->rayexact = 1;
    if (hl->iter == 0) {
      hl->pfss0 = hl->pfss;
      hl->dfss0 = hl->dfss;
      hl->gfss0 = hl->gfss;
    }
  }

  hl->pobj = hl->cx / tau + hl->cfix;
  hl->dobj = hl->bywu / tau + hl->cfix;
  hl->cmpl = cmpl;
  hl->mu = cmpl / count;
  *centrality = mstar / hl->mu;
  hl->rpfeas = hl->pfeas * hl->pscale;
  hl->rdfeas = hl->dfeas * hl->dscale;
  hl->rgfeas = hl->gscale * std::fabs(rg);
  hl->relgap = std::min(cmpl / (tau * tau), std::fabs(hl->cx - hl->bywu)) /
               (tau / std::fabs(hl->objscale) + std::max(1.0, std::fabs(hl->bywu)));
  hl->kapovtau2 = kappa / tau;
}
