/* The first iterate of the conic iterations and the normalisers of the
 * residuals.
 *
 * The point does not depend on the data: v = tolpsafe on every nonnegative
 * column, its dual and the upper-bound pairs, the cones on their axes
 * ((v, 0, …) quadratic, (v/√2, v/√2, 0, …) rotated, so that the
 * discriminant is v²), all multipliers 0 and tau = kappa = |v|.  The
 * normalisers 1/P, 1/Q, 1/G bound the size of the primal rows, the dual
 * rows of the nonnegative columns and the gap row:
 *
 *   P = max(1, max_i |b_i| + Σ_j |a_ij|, max_k |bnd_k| + 2),
 *   Q = max(1, max_j ||a_j||₁ + 1 (+1 with an upper bound) + |c_j|),
 *   G = 1 + ||c||₁ + ||b||₁ + ||bnd||₁. */
#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "homo/intpntco.h"

void intpnt_start(const intpntpar *par, intpntdat *dat, intpntinf *inf, double *xfr, double *sfr,
                  double *degree, int lwork, double *work) {
  const int m = dat->numcon, n = dat->numvar;
  const int nblo = dat->numblo, nbup = dat->numbup, nbfr = dat->numbfr, nbfx = dat->numbfx;
  const int nbnd = nbup + nbfx;
  const int32_t *bset = dat->bset;
  inf->code = inf->prosta = inf->solsta = 0;
  syserr_assert(dat->errhdl, __FILE__, "intpnt_start", __LINE__, lwork >= m);

  /* row sums of |A| */
  rvec_zero(m, work);
  const spmat *a = dat->a;
  for (int j = 0; j < n; ++j)
    for (int q = a->ptrb[j]; q < a->ptre[j]; ++q) work[a->sub[q]] += std::fabs(a->val[q]);

  double P = 1.0;
  for (int i = 0; i < m; ++i) P = std::max(P, std::fabs(dat->b[i]) + work[i]);
  for (int k = 0; k < nbnd; ++k) P = std::max(P, std::fabs(dat->bnd[k]) + 2.0);
  double Q = 1.0;
  for (int p = 0; p < nblo; ++p) {
    const int j = bset[p];
    const double extra = p >= nblo - nbup ? 2.0 : 1.0;
    Q = std::max(Q, spmat_vecasum(a, j) + extra + std::fabs(dat->c[j]));
  }
  const double G = 1.0 + rvec_asum(n, dat->c) + rvec_asum(m, dat->b) + rvec_asum(nbnd, dat->bnd);
  inf->pfeasfac = 1.0 / P;
  inf->dfeasfac = 1.0 / Q;
  inf->gfeasfac = 1.0 / G;

  *degree = nblo + nbup + 1 + (nbfr > 0 ? 1 : 0) + dat->numcone;

  if (par->debuglvl != 0)
    syspri_printf(nullptr, "%-10s: %-12.4e  %-10s: %-12.4e\n", "nrm(b)",
                  std::max(rvec_maxabs(m, dat->b), rvec_maxabs(nbnd, dat->bnd)), "nrm(c)",
                  rvec_maxabs(n, dat->c));

  const double v = par->tolpsafe;
  for (int p = 0; p < nblo; ++p) dat->x[bset[p]] = dat->s[bset[p]] = v;
  for (int i = 0; i < nbup; ++i) {
    dat->xu[i] = dat->su[i] = v;
    dat->yu[i] = 0.0;
  }
  for (int k = 0; k < nbfx; ++k) {
    dat->x[bset[n - nbfx + k]] = 0.0;
    dat->yu[nbup + k] = 0.0;
  }
  *xfr = *sfr = nbfr > 0 ? v : 0.0;
  /* free columns, cone members and fixed columns (which are cone members) */
  for (int p = nblo; p < n; ++p) dat->x[bset[p]] = dat->s[bset[p]] = 0.0;
  for (int k = 0; k < dat->numcone; ++k) {
    const int b = dat->conebeg[k];
    if (k < dat->numqcone) {
      const int h = dat->conesub[b];
      dat->x[h] = dat->s[h] = v;
    } else {
      const int h1 = dat->conesub[b], h2 = dat->conesub[b + 1];
      dat->x[h1] = dat->s[h1] = dat->x[h2] = dat->s[h2] = v * 0.7071067811865476;
    }
  }
  rvec_zero(m, dat->y);
  dat->tau = dat->kappa = std::sqrt(v * v);
  inf->tau0 = inf->kappa0 = dat->tau;
}
