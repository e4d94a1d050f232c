/* Scaling of the conic problem for the interior point: rows by the square
 * root of their largest entry, then one factor for the objective and the
 * right-hand sides, so that the iterates start near unit size. */
#include <cmath>

#include "cpub/rvector.h"
#include "optimize/optconic.h"

/* Multiplies every entry of vector j of m by f[j] (inv: divides). */
static void intpnt_scalevecs(spmat *m, const double *f, int inv) {
  for (int j = 0; j < m->nvec; ++j) {
    const double g = inv ? 1.0 / f[j] : f[j];
    for (int k = m->ptrb[j]; k < m->ptre[j]; ++k) m->val[k] *= g;
  }
}

/* Multiplies every entry a_ij by f[i] (inv: divides). */
static void intpnt_scalerows(spmat *m, const double *f, int inv) {
  for (int j = 0; j < m->nvec; ++j)
    for (int k = m->ptrb[j]; k < m->ptre[j]; ++k)
      m->val[k] = inv ? m->val[k] / f[m->sub[k]] : m->val[k] * f[m->sub[k]];
}

static void intpnt_mulvec(int n, double f, double *x) {
  for (int i = 0; i < n; ++i) x[i] *= f;
}

void intpnt_scaleprob(conicprob *prob, intpntdat *dat, double **rp, double *scp) {
  const int m = dat->numcon, nb = dat->numbup + dat->numbfx;
  double *r = nullptr;
  memman_alloc0(dat->memman, &r, m);
  *rp = r;
  if (r) {
    const spmat *a = dat->a;
    for (int j = 0; j < a->nvec; ++j)
      for (int k = a->ptrb[j]; k < a->ptre[j]; ++k)
        r[a->sub[k]] = std::fmax(r[a->sub[k]], std::fabs(a->val[k]));
    for (int i = 0; i < m; ++i) {
      const double t = std::sqrt(r[i]);
      r[i] = (t < 1e-16 || (t > 0.5 && t < 2.0)) ? 1.0 : t;
      dat->b[i] /= r[i];
    }
    intpnt_scalerows(dat->a, r, 1);
    if (dat->at) intpnt_scalevecs(dat->at, r, 1);
  }
  const double cmax = rvec_maxabs(dat->numvar, dat->c);
  const double bmax = rvec_maxabs(m, dat->b);
  const double umax = rvec_maxabs(nb, dat->bnd);
  const double sc = std::fmax(1.0, std::sqrt(std::fmax(cmax, std::fmax(bmax, umax))));
  dat->cfix /= sc * sc;
  intpnt_mulvec(dat->numvar, 1.0 / sc, dat->c);
  prob->intpntpar.objscale *= sc * sc;
  intpnt_mulvec(m, 1.0 / sc, dat->b);
  intpnt_mulvec(nb, 1.0 / sc, dat->bnd);
  *scp = sc;
}

void intpnt_scale(conicprob *prob, intpntdat *dat, const double *r, double sc, double *x,
                  double *y, double *yu, double *s, double *su) {
  const int m = dat->numcon, n = dat->numvar, nb = dat->numbup + dat->numbfx;
  intpnt_mulvec(n, sc, x);
  intpnt_mulvec(m, sc, dat->b);
  intpnt_mulvec(nb, sc, dat->bnd);
  dat->cfix *= sc * sc;
  intpnt_mulvec(n, sc, dat->c);
  prob->intpntpar.objscale /= sc * sc;
  intpnt_mulvec(m, sc, y);
  intpnt_mulvec(nb, sc, yu);
  intpnt_mulvec(n, sc, s);
  intpnt_mulvec(dat->numbup, sc, su);
  if (!r) return;
  for (int i = 0; i < m; ++i) {
    dat->b[i] *= r[i];
    y[i] /= r[i];
  }
  intpnt_scalerows(dat->a, r, 0);
  if (dat->at) intpnt_scalevecs(dat->at, r, 0);
}
