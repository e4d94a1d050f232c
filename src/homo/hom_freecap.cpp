/* The LP's reduced solve with the free block by its capacitance.  With
 * r = sqrt(qa/qb), the free weight, and K = a I + b h_F h_F' (a = r - gam,
 * b = r/cc):
 *
 *   K^-1 = (I - beta h_F h_F')/a,   beta = b/(a + b |h_F|^2),
 *   C    = K^-1 + A_F' M1^-1 A_F,
 *
 * M1 = A diag(D2') A' with D2' = D2 except gam on the free columns.  After
 * the bound and cone elimination of hom_solvepre the free body's right
 * side is rho = r rx'_F (rx' the eliminated rx), and
 *
 *   C u = A_F' M1^-1 r1 - (r/a)(rx'_F - beta h_F (h_F'rx'_F)),
 *   r1  = ry + A_B D2_B rx'_B,   dy = M1^-1 r1 - Z u,   Z = M1^-1 A_F,
 *
 * which is M dy = ry + A D2 rx' with M = M1 + A_F K A_F' (Woodbury), but
 * without forming the r-sized terms; dx_F = u + gam A_F'dy, and the head
 * dxf from the body through the cone's head row. */
#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "homo/homo.h"
#include "kfac/kktfac.h"

namespace {

/* K's parameters at the current iterate: a, b, beta. */
struct KParts {
  double r, a, b, hh = 0.0, beta;
  KParts(const homlp *hl, const double *qa, const double *qb, const double *cc,
         const double *h) {
    r = std::sqrt(*qa / *qb);
    a = r - hl->fgam;
    b = r / *cc;
    for (int i = 0; i < hl->nfree; ++i) hh += h[1 + i] * h[1 + i];
    beta = b / (a + b * hh);
  }
};

/* The largest weight of the columns that are not free. */
double heaviest(const homlp *hl, const double *d2) {
  double w = 0.0;
  for (int q = 0; q < hl->nlow; ++q) w = std::max(w, d2[hl->varlist[q]]);
  return w;
}

}  // namespace

int hom_freecapon(homlp *hl, const double *d2) {
  const int m = hl->m, n = hl->n, f = hl->nfree;
  if (hl->freecap != 0 || hl->kind != 1 || hl->hmat || f <= 0 || f > HOM_FREECAPMAX ||
      (int64_t)f * m > HOM_FREECAPMEM)
    return 0;
  /* Solves that miss by a good part of their terms are no direction at
   * all, and any form is better; not so a row missed by its whole size,
   * which the rest of the test must admit (taken at any weight and kappa,
   * pang's and pilot4's primal forms stalled).  Otherwise: kappa <= tau,
   * or kappa past the loop's own delay test for a certificate; between the
   * two the iterate has not chosen, and a new form of solves that still
   * held turned a certificate into a stall (pang in primal form at one
   * thread). */
  const bool lost = hl->refmiss >= HOM_FREELOST && hl->refmiss < 1.0;
  const bool undecided = hl->kappa > hl->tau && std::sqrt(hl->tolinfeas) * hl->kappa < hl->tau;
  if (!lost && undecided) return 0;
  /* only where the free weight dominates: with other columns weighted far
   * above it (pivots deferred, a nearly singular rest) the split factor
   * is no better while the solves still hold, and the runs that end well
   * so were spoiled.  Solves that have lost most of their digits only get
   * worse as the free weight grows (bnl1, boeing1, etamacro in the dual
   * form, at a twentieth to a seventieth), unless the rest weighs more
   * than ten thousand times as much (HOM_FREECAPDOMLOST; pilot.we's dual
   * form from a relative gap of 1e-5 on at 100 to 160 times, 1800 after
   * presolve; greenbeb's dual form misses its primal rows from a hundred
   * and thirtieth on; modszk1's and tuff's primal forms at 600 to 830) */
  const double r = d2[hl->varlist[hl->nlow]];
  const double rest = heaviest(hl, d2);
  const bool missed = hl->refmiss > HOM_FREECAPMISS && hl->refmissnw > HOM_FREECAPNW;
  const double dom = missed ? HOM_FREECAPDOMLOST : HOM_FREECAPDOM;
  const bool heavy = lost || r >= HOM_FREECAPR; /* weight enough, or nothing left to keep */
  const bool dominates = r >= dom * rest;       /* false also when r is NaN */
  if (!heavy || !dominates) return 0;
  hl->freecap = -1;
  if (!memman_alloc0(hl->memman, &hl->fd1, n) || !memman_alloc0(hl->memman, &hl->fd2, n) ||
      !memman_alloc0(hl->memman, &hl->fz, (int64_t)f * m) ||
      !memman_alloc0(hl->memman, &hl->fcap, (int64_t)f * f) ||
      !memman_alloc0(hl->memman, &hl->fw, 2 * (int64_t)f)) {
    hom_freecapfree(hl);
    return 0;
  }
  hl->freecap = 1;
  return 1;
}

void hom_freecapfree(homlp *hl) {
  memman_freep(hl->memman, &hl->fd1);
  memman_freep(hl->memman, &hl->fd2);
  memman_freep(hl->memman, &hl->fz);
  memman_freep(hl->memman, &hl->fcap);
  memman_freep(hl->memman, &hl->fw);
}

void hom_freecapdiag(homlp *hl, const double **d1, const double **d2) {
  if (hl->freecap != 1) return;
  const int n = hl->n, f = hl->nfree;
  const int32_t *fl = hl->varlist + hl->nlow;
  rvec_copy(n, *d1, hl->fd1);
  rvec_copy(n, *d2, hl->fd2);
  /* the free weight below r keeps K positive definite; early on, with r
   * small, half of it stays in the factor.  Rows that only the free
   * columns hold beside a column weighted above r keep their pivots in
   * the factor only at a gam above its relative pivot test: at gam 1
   * beside weights of 1e17 such pivots were replaced, and C lost its
   * definiteness or the solves their rows (the dual form of pilot.we, the
   * primal form of modszk1).  Where no column weighs HOM_FREEGAMFAR
   * times r gam stays (pang's certificate, its solves lost either way,
   * went with it; nesm's dual form, the heaviest column 15 to 20 times r,
   * lost its solves once gam grew past some 20) */
  const double r = f > 0 ? (*d2)[fl[0]] : 1.0;
  const double rest = heaviest(hl, *d2);
  const double above = rest > HOM_FREEGAMFAR * r ? HOM_FREEGAMREL * rest : 0.0;
  hl->fgam = std::min(std::max(HOM_FREEGAM, above), 0.5 * r);
  for (int i = 0; i < f; ++i) {
    hl->fd1[fl[i]] = 1.0 / hl->fgam;
    hl->fd2[fl[i]] = hl->fgam;
  }
  *d1 = hl->fd1;
  *d2 = hl->fd2;
}

int hom_freecapform(homlp *hl, const double *qa, const double *qb, const double *cc,
                    const double *h, int nrw, double *rw) {
  const int m = hl->m, f = hl->nfree;
  const int32_t *fl = hl->varlist + hl->nlow;
  if (nrw < 2 * (int64_t)m) syserr_workspace(hl->errhdl, "hom", __func__, 0, 1, 2 * (int64_t)m, nrw);
  double *b = rw;
  for (int i = 0; i < f; ++i) {
    rvec_zero(m, b);
    spmat_vecaxpy(1.0, hl->acol, fl[i], b);
    const int rc = kktfac_adasolve(hl->kkt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, b, hl->fz + (int64_t)i * m,
                                   nullptr, nullptr, nrw - m, rw + m);
    SYS_ASSERT(hl->errhdl, rc == 0);
  }
  const KParts K(hl, qa, qb, cc, h);
  double *C = hl->fcap;
  for (int k = 0; k < f; ++k)
    for (int i = k; i < f; ++i)
      C[i + (int64_t)k * f] = spmat_vecdot(hl->acol, fl[i], hl->fz + (int64_t)k * m) +
                              ((i == k ? 1.0 : 0.0) - K.beta * h[1 + i] * h[1 + k]) / K.a;
  /* Cholesky, lower, by columns.  A pivot lost to rounding belongs to a
   * free column dependent on earlier ones (K^-1 alone, ~1/r, holds it):
   * its unknown is left at zero, which A_F u does not notice.  The
   * columns go in blocks: each earlier column updates the whole block
   * while it is in cache, in the order the columns would take one by one,
   * so the factor is the same. */
  double diag0[HOM_FREECHOLBLOCK]; /* the block's diagonals before any update */
  for (int k = 0; k < f; ++k) {
    double *ck = C + (int64_t)k * f;
    const int k0 = k - k % HOM_FREECHOLBLOCK;
    if (k == k0) {
      const int k1 = std::min(f, k0 + HOM_FREECHOLBLOCK);
      for (int q = k0; q < k1; ++q) diag0[q - k0] = C[q + (int64_t)q * f];
      for (int p = 0; p < k0; ++p) {
        const double *cp = C + (int64_t)p * f;
        for (int q = k0; q < k1; ++q) {
          const double l = cp[q];
          double *cq = C + (int64_t)q * f;
          for (int i = q; i < f; ++i) cq[i] -= l * cp[i];
        }
      }
    }
    for (int p = k0; p < k; ++p) {
      const double *cp = C + (int64_t)p * f;
      const double l = cp[k];
      for (int i = k; i < f; ++i) ck[i] -= l * cp[i];
    }
    const double diag = diag0[k - k0];
    if (!(diag > 0.0) || !std::isfinite(ck[k])) {
      hl->freecap = -1;
      return 1;
    }
    if (!(ck[k] > HOM_FREEPIV * diag)) {
      ck[k] = HOM_FREEBIG;
      for (int i = k + 1; i < f; ++i) ck[i] = 0.0;
      continue;
    }
    const double dk = std::sqrt(ck[k]);
    ck[k] = dk;
    for (int i = k + 1; i < f; ++i) ck[i] /= dk;
  }
  return 0;
}

void hom_freecapsolve(homlp *hl, const double *qa, const double *qb, const double *d2,
                      const double *wz, const double *cc, const double *h, double *rx,
                      double *rxu, double *rf, double *ry, double *ru, int nrw, double *rw) {
  const int m = hl->m, n = hl->n, f = hl->nfree;
  const int32_t *fl = hl->varlist + hl->nlow;
  double *t = rw, *ty = rw + n, *u = hl->fw, *rb = hl->fw + f;
  /* the body's right side before the cone elimination adds (T/cc) h_F:
   * K^-1 takes that term out again, exactly, below */
  for (int i = 0; i < f; ++i) rb[i] = rx[fl[i]];
  const double rf0 = *rf;
  const double T = hom_solvepre(hl, cc, h, wz, rx, rxu, rf, ru);
  for (int j = 0; j < n; ++j) t[j] = rx[j] * d2[j];
  for (int i = 0; i < f; ++i) t[fl[i]] = 0.0;
  rvec_copy(m, ry, ty);
  spmat_mulvec(0, 1.0, hl->acol, hl->arow, t, 1.0, ty);
  const int rc = kktfac_adasolve(hl->kkt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, ty, ry, nullptr, nullptr,
                                 nrw - (m + n), rw + m + n);
  SYS_ASSERT(hl->errhdl, rc == 0);
  const KParts K(hl, qa, qb, cc, h);
  double hr = 0.0;
  for (int i = 0; i < f; ++i) hr += h[1 + i] * rb[i];
  /* K^-1 rho = (r/a)(rb - beta h_F (h_F'rb)) + r (T/cc) h_F/(a + b |h_F|^2) */
  const double th = K.r * (T / *cc) / (K.a + K.b * K.hh);
  for (int i = 0; i < f; ++i)
    u[i] = spmat_vecdot(hl->acol, fl[i], ry) - (K.r / K.a) * (rb[i] - K.beta * h[1 + i] * hr) -
           th * h[1 + i];
  /* C u = c through the Cholesky factor */
  const double *C = hl->fcap;
  for (int k = 0; k < f; ++k) {
    const double *ck = C + (int64_t)k * f;
    u[k] /= ck[k];
    for (int i = k + 1; i < f; ++i) u[i] -= ck[i] * u[k];
  }
  for (int k = f - 1; k >= 0; --k) {
    const double *ck = C + (int64_t)k * f;
    double v = u[k];
    for (int i = k + 1; i < f; ++i) v -= ck[i] * u[i];
    u[k] = v / ck[k];
  }
  for (int k = 0; k < f; ++k) rvec_axpy(m, -u[k], hl->fz + (int64_t)k * m, ry);
  /* the bounded columns, the head and the bounds as in the plain solve;
   * the free body from u */
  hom_solvepost(hl, qa, qb, d2, wz, cc, h, T, rx, rxu, rf, ry, ru, t);
  for (int i = 0; i < f; ++i)
    rx[fl[i]] = u[i] + hl->fgam * spmat_vecdot(hl->acol, fl[i], ry);
  /* the head from the body through the cone's head row, theta^2 (h0 t -
   * dxf) = -rf with t cc = h0 dxf - h_F'dx_F: the plain form's head
   * carries r times the rounding of dy.  Its divisor h0^2 - cc is taken
   * as (h0^2 + |h_F|^2)/2, without the difference (near the boundary cc
   * and h'Jh/2 part in their last digits, and the subtraction made them
   * count) */
  double hb = 0.0;
  for (int i = 0; i < f; ++i) hb += h[1 + i] * rx[fl[i]];
  *rf = (h[0] * hb - rf0 * *cc * K.r) / (0.5 * (h[0] * h[0] + K.hh));
}
