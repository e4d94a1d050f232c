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

void hom_solve(homlp *hl, const double *qa, const double *qb, double d, const double *d1,
               const double *d2, const double *wz, const double *cc, const double *h,
               const double *g, double **rxp, double **rxup, double **rfp, double **ryp,
               double **rup, int nrhs, int niw, int32_t *iw, int nrw, double *rw) {
  (void)d1, (void)nrhs, (void)niw, (void)iw;
  const int m = hl->m, n = hl->n, nfree = hl->nfree;
  double *rx = rxp[0], *rxu = rxup[0], *rf = rfp[0], *ry = ryp[0], *ru = rup[0];
  if ((int64_t)nrw < (int64_t)m + n)
    syserr_workspace(hl->errhdl, "hom", __func__, 0, 1, (int64_t)m + n, nrw);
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
