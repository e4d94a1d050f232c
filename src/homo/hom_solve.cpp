/* The reduced Newton system of the LP method.  For one right-hand side
 * (rx, rxu, rf, ry, ru) it finds (dx, dxu, dxf, dy, q) with
 *
 *   (s_j/x_j) dx_j - (A'dy)_j - [q_k, j = j_k] = -rx_j     (j in L, U)
 *   theta^2 X^-1 (dxf, dx_F) - (0, A_F'dy)     = -(rf, rx_F)
 *   A dx = ry,   dx_{j_k} + dxu_k = ru_k,   q_k - WZ_k dxu_k = rxu_k,
 *
 * by eliminating everything but dy: M dy = ry + A D2 rx' with
 * M = A diag(D2) A' + v v'.  The KKT object holds the factor of
 * M0 = A diag(D2) A' (factored at D1 = 1/D2); the rank-one term of the
 * free columns goes through Sherman-Morrison with g = M0^-1 v and
 * d = 1 + v'g from hom_initfree. */
#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "homo/homo.h"
#include "kfac/kktfac.h"

void hom_initfree(homlp *hl, const double *qa, const double *qb, const double *d1,
                  const double *cc, const double *h, double *d, double *g, int niw, int32_t *iw,
                  int nrw, double *rw) {
  (void)d1, (void)niw, (void)iw;
  const int m = hl->m, nfree = hl->nfree;
  if (nfree <= 0) return;
  if (hl->freecap == 1) {
    *d = 1.0;
    rvec_zero(m, g);
    hom_freecapform(hl, qa, qb, cc, h, nrw, rw);
    return;
  }
  if (nrw < 2 * (int64_t)m) syserr_workspace(hl->errhdl, "hom", __func__, 0, 1, 2 * (int64_t)m, nrw);
  double *v = rw, *b = rw + m;
  rvec_zero(m, v);
  const int32_t *fl = hl->varlist + hl->nlow;
  for (int i = 0; i < nfree; ++i) spmat_vecaxpy(-h[1 + i], hl->acol, fl[i], v);
  rvec_scale(m, std::sqrt(std::sqrt(*qa / *qb)) / std::sqrt(*cc), v);
  rvec_copy(m, v, b);
  const int rc = kktfac_adasolve(hl->kkt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, b, g, nullptr, nullptr,
                                 nrw - 2 * m, rw + 2 * m);
  SYS_ASSERT(hl->errhdl, rc == 0);
  *d = 1.0 + std::max(0.0, rvec_dot(m, v, g));
}

double hom_solvepre(const homlp *hl, const double *cc, const double *h, const double *wz,
                    double *rx, const double *rxu, const double *rf, const double *ru) {
  const int nupp = hl->nupp, nfree = hl->nfree, ufirst = hl->nlow - nupp;
  const int32_t *vl = hl->varlist, *fl = vl + hl->nlow;
  for (int k = 0; k < nupp; ++k) rx[vl[ufirst + k]] -= wz[k] * ru[k] + rxu[k];
  double T = 0.0;
  if (nfree > 0) {
    T = h[0] * *rf;
    for (int i = 0; i < nfree; ++i) T += h[1 + i] * rx[fl[i]];
    for (int i = 0; i < nfree; ++i) rx[fl[i]] += (T / *cc) * h[1 + i];
  }
  return T;
}

void hom_solvepost(const homlp *hl, const double *qa, const double *qb, const double *d2,
                   const double *wz, const double *cc, const double *h, double T, double *rx,
                   double *rxu, double *rf, const double *dy, double *ru, double *t) {
  const int n = hl->n, nupp = hl->nupp, nfree = hl->nfree, ufirst = hl->nlow - nupp;
  const int32_t *vl = hl->varlist, *fl = vl + hl->nlow;
  /* dx = D2 (A'dy - rx) */
  rvec_negcopy(n, rx, t);
  spmat_mulvec(1, 1.0, hl->acol, nullptr, dy, 1.0, t);
  for (int j = 0; j < n; ++j) rx[j] = d2[j] * t[j];
  if (nfree > 0) {
    double t2 = 0.0;
    for (int i = 0; i < nfree; ++i) t2 -= h[1 + i] * spmat_vecdot(hl->acol, fl[i], dy);
    const double r = std::sqrt(*qa / *qb);
    *rf = r * (*rf - (T + t2) * h[0] / *cc);
    for (int i = 0; i < nfree; ++i) rx[fl[i]] -= h[1 + i] * t2 * r / *cc;
  } else {
    *rf = 0.0;
  }
  for (int k = 0; k < nupp; ++k) {
    const double old = rxu[k];
    rxu[k] = ru[k] - rx[vl[ufirst + k]];
    ru[k] = old + wz[k] * rxu[k];
  }
}

namespace {

/* One reduced solve, in place. */
void solveonce(homlp *hl, const double *qa, const double *qb, double d, const double *d2,
               const double *wz, const double *cc, const double *h, const double *g, double *rx,
               double *rxu, double *rf, double *ry, double *ru, int nrw, double *rw) {
  if (hl->freecap == 1) {
    hom_freecapsolve(hl, qa, qb, d2, wz, cc, h, rx, rxu, rf, ry, ru, nrw, rw);
    return;
  }
  const int m = hl->m, n = hl->n, nfree = hl->nfree;
  double *t = rw, *ty = rw + n;
  const double T = hom_solvepre(hl, cc, h, wz, rx, rxu, rf, ru);
  for (int j = 0; j < n; ++j) t[j] = rx[j] * d2[j];
  rvec_copy(m, ry, ty);
  spmat_mulvec(0, 1.0, hl->acol, hl->arow, t, 1.0, ty);
  const double zeta = nfree > 0 ? rvec_dot(m, g, ty) : 0.0;
  if (m > 0) {
    const double *B[1] = {ty};
    double *X[1] = {ry};
    const int rc = kktfac_adasolvemul(hl->kkt, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, 1, B, X,
                                      nullptr, nullptr, nrw - (m + n), rw + m + n);
    SYS_ASSERT(hl->errhdl, rc == 0);
  }
  if (nfree > 0) rvec_axpy(m, -zeta / d, g, ry);
  hom_solvepost(hl, qa, qb, d2, wz, cc, h, T, rx, rxu, rf, ry, ru, t);
}

}  // namespace

/* e = r - L z for the unreduced equations of the comment above, L z being
 * (A'dy + [q] - (s/x) dx, (0, A_F'dy) - theta^2 X^-1 (dxf, dx_F), A dx,
 * dx_{j_k} + dxu_k, q_k - WZ_k dxu_k).  Returns the largest |e_i| over the
 * sum of the magnitudes of row i's terms (the row's relative residual);
 * ay: m doubles of scratch. */
double hom_solveresid(const homlp *hl, const double *qa, const double *qb, const double *wz, const double *cc, const double *h, const double *r,
                      const double *z, double *e, double *ay, double *normwise) {
  const int m = hl->m, n = hl->n, nupp = hl->nupp, nfree = hl->nfree, nlow = hl->nlow;
  const int ufirst = nlow - nupp;
  const int32_t *vl = hl->varlist, *fl = vl + nlow;
  const spmat *A = hl->acol;
  const homblocks R(hl, const_cast<double *>(r)), Z(hl, const_cast<double *>(z)), E(hl, e);
  double worst = 0.0;
  /* per group (primal, dual, bound-sum, bound-dual rows): the largest
   * residual and the largest magnitude of a row's terms */
  double gres[4] = {0, 0, 0, 0}, gmag[4] = {0, 0, 0, 0};
  auto rel = [&](double res, double mag, int g) {
    if (res != 0.0) worst = std::max(worst, std::fabs(res) / mag);
    gres[g] = std::max(gres[g], std::fabs(res));
    gmag[g] = std::max(gmag[g], mag);
  };
  /* primal rows, by columns: E.y = R.y - A dx, ay = |R.y| + |A||dx| */
  for (int i = 0; i < m; ++i) {
    E.y[i] = R.y[i];
    ay[i] = std::fabs(R.y[i]);
  }
  for (int j = 0; j < n; ++j) {
    const double v = Z.x[j];
    if (v == 0.0) continue;
    for (int k = A->ptrb[j]; k < A->ptre[j]; ++k) {
      const double t = A->val[k] * v;
      E.y[A->sub[k]] -= t;
      ay[A->sub[k]] += std::fabs(t);
    }
  }
  for (int i = 0; i < m; ++i) rel(E.y[i], ay[i], 0);
  /* dual rows: E.x_j = R.x_j - (A'dy)_j - [q_k] + (s/x) dx_j, and the cone */
  auto dualrow = [&](int j, double extra, double extramag) {
    double dot = 0.0, mag = 0.0;
    for (int k = A->ptrb[j]; k < A->ptre[j]; ++k) {
      const double t = A->val[k] * Z.y[A->sub[k]];
      dot += t;
      mag += std::fabs(t);
    }
    E.x[j] = R.x[j] - dot + extra;
    return mag + std::fabs(R.x[j]) + extramag;
  };
  for (int q = 0; q < ufirst; ++q) {
    const int j = vl[q];
    const double sx = hl->s[j] / hl->x[j] * Z.x[j];
    rel(E.x[j], dualrow(j, sx, std::fabs(sx)), 1);
  }
  for (int k = 0; k < nupp; ++k) {
    const int j = vl[ufirst + k];
    const double sx = hl->s[j] / hl->x[j] * Z.x[j];
    rel(E.x[j], dualrow(j, sx - Z.u[k], std::fabs(sx) + std::fabs(Z.u[k])), 1);
    const double du = Z.x[j] + Z.xu[k];
    E.u[k] = R.u[k] - du;
    rel(E.u[k], std::fabs(R.u[k]) + std::fabs(Z.x[j]) + std::fabs(Z.xu[k]), 2);
    const double wd = wz[k] * Z.xu[k];
    E.xu[k] = R.xu[k] - (Z.u[k] - wd);
    rel(E.xu[k], std::fabs(R.xu[k]) + std::fabs(Z.u[k]) + std::fabs(wd), 3);
  }
  *E.f = 0.0;
  if (nfree > 0) {
    /* theta^2 X^-1 (dxf, dx_F) = theta^2 (t h0 - dxf, dx_F - t h_F) */
    const double th2 = std::sqrt(*qb / *qa);
    double t = h[0] * *Z.f;
    for (int i = 0; i < nfree; ++i) t -= h[1 + i] * Z.x[fl[i]];
    t /= *cc;
    for (int i = 0; i < nfree; ++i) {
      const int j = fl[i];
      const double w = th2 * (Z.x[j] - t * h[1 + i]);
      rel(E.x[j], dualrow(j, w, th2 * (std::fabs(Z.x[j]) + std::fabs(t * h[1 + i]))), 1);
    }
    const double w0 = th2 * (t * h[0] - *Z.f);
    *E.f = *R.f + w0;
    rel(*E.f, std::fabs(*R.f) + th2 * (std::fabs(t * h[0]) + std::fabs(*Z.f)), 1);
  }
  if (normwise) {
    *normwise = 0.0;
    for (int g = 0; g < 4; ++g)
      if (gres[g] > 0.0) *normwise = std::max(*normwise, gres[g] / gmag[g]);
  }
  return worst;
}

int64_t hom_solverefwork(const homlp *hl) { return 4 * homblocks::len(hl) + hl->m; }

void homblocks::get(const homlp *hl, const double *dx, const double *dxu, const double *dxf,
                    const double *dy, const double *q) const {
  rvec_copy(hl->n, dx, x);
  rvec_copy(hl->nupp, dxu, xu);
  *f = *dxf;
  rvec_copy(hl->m, dy, y);
  rvec_copy(hl->nupp, q, u);
}

void homblocks::put(const homlp *hl, double *dx, double *dxu, double *dxf, double *dy,
                    double *q) const {
  rvec_copy(hl->n, x, dx);
  rvec_copy(hl->nupp, xu, dxu);
  *dxf = *f;
  rvec_copy(hl->m, y, dy);
  rvec_copy(hl->nupp, u, q);
}

/* Refinement against the unreduced equations: with large D2 (the free
 * columns' theta^-2 near the end) the normal equations' residual, which is
 * A dx - ry, grows far beyond the rounding of the terms.  The residual is
 * measured on dx itself, not on D2 (A'dy - rx), so it stays accurate; each
 * correction is one more reduced solve, kept only while it helps. */
bool hom_refine(homlp *hl, const double *qa, const double *qb, double d, const double *d2,
                const double *wz, const double *cc, const double *h, const double *g, int nrw,
                double *rw) {
  const int64_t bl = homblocks::len(hl);
  double *r0 = hl->refw, *e = r0 + bl, *z = e + bl, *zn = z + bl, *ay = zn + bl;
  double nw0 = 0.0;
  const double om = hom_solveresid(hl, qa, qb, wz, cc, h, r0, z, e, ay, &nw0);
  double left = om, nwleft = nw0;
  int nkept = 0;
  const double *kept = hom_refinesteps(
      bl, om, HOM_REFINETOL, z, zn, e,
      [&](double *c) {
        const homblocks E(hl, c);
        solveonce(hl, qa, qb, d, d2, wz, cc, h, g, E.x, E.xu, E.f, E.y, E.u, nrw, rw);
        return c;
      },
      [&](const double *t, double *c) {
        double nw = 0.0;
        const double r = hom_solveresid(hl, qa, qb, wz, cc, h, r0, t, c, ay, &nw);
        if (r < left) nwleft = nw;
        left = std::min(left, r);  // the kept step is the lowest one
        return r;
      },
      &nkept);
  if (kept != z) rvec_copy((int)bl, kept, z);
  hl->refmiss = std::max(hl->refmiss, left);
  hl->refmissnw = std::max(hl->refmissnw, nwleft);
  return nkept > 0;
}

void hom_solve(homlp *hl, const double *qa, const double *qb, double d, const double *d1,
               const double *d2, const double *wz, const double *cc, const double *h,
               const double *g, double **rxp, double **rxup, double **rfp, double **ryp,
               double **rup, int nrhs, int niw, int32_t *iw, int nrw, double *rw) {
  (void)d1, (void)nrhs, (void)niw, (void)iw;
  const int m = hl->m, n = hl->n;
  double *rx = rxp[0], *rxu = rxup[0], *rf = rfp[0], *ry = ryp[0], *ru = rup[0];
  if ((int64_t)nrw < (int64_t)m + n)
    syserr_workspace(hl->errhdl, "hom", __func__, 0, 1, (int64_t)m + n, nrw);
  if (hl->refw == nullptr) {
    solveonce(hl, qa, qb, d, d2, wz, cc, h, g, rx, rxu, rf, ry, ru, nrw, rw);
    return;
  }
  const homblocks R = homblocks::rhs(hl), Z = homblocks::sol(hl);
  R.get(hl, rx, rxu, rf, ry, ru);
  solveonce(hl, qa, qb, d, d2, wz, cc, h, g, rx, rxu, rf, ry, ru, nrw, rw);
  Z.get(hl, rx, rxu, rf, ry, ru);
  if (hl->nfree == 0 && !hl->refall) {
    /* measured only: without free columns a refinement chases what the
     * regularised pivots left out, and the result stays the solve's.  The
     * measure is normwise by equation group: a row whose right side is 0
     * and whose only term is a rounding-level dx_j would count as missed
     * entirely by the row-relative one. */
    const int64_t bl = homblocks::len(hl);
    double *r0 = hl->refw, *e = r0 + bl, *ay = r0 + 4 * bl, nw = 0.0;
    hom_solveresid(hl, qa, qb, wz, cc, h, r0, Z.x, e, ay, &nw);
    hl->refmiss = std::max(hl->refmiss, nw);
    hl->refmissnw = std::max(hl->refmissnw, nw);
    return;
  }
  if (hom_refine(hl, qa, qb, d, d2, wz, cc, h, g, nrw, rw)) Z.put(hl, rx, rxu, rf, ry, ru);
}
