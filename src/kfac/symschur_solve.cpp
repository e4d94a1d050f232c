/* The Schur stage of a solve: in place of y -> D⁻¹·y it solves the
 * augmented system
 *
 *   D·z + V·s = y,   Vᵀ·z − W·s = 0
 *
 * by S·s = Vᵀ·D⁻¹·y and z = D⁻¹·(y − V·s), and refines z and s on the
 * residuals of both block rows until the residual is small or stops
 * halving. */
#include <cmath>
#include <cstring>

#include "cpub/rvector.h"
#include "cpub/timeext.h"
#include "kfac/chfactor.h"
#include "kfac/dchblas.h"
#include "kfac/symschur.h"
#include "openmp/kopenmp.h"
#include "openmp/psschur.h"

namespace {

/* r[i] = Σ over list i of v·x[p]. */
void dots(const symschur *s, const double *x, double *r) {
  for (int i = 0; i < s->ncol; ++i) {
    const schurcol &l = s->col[i];
    const int rs = s->runstart[i];
    double t = 0.0;
    for (int k = 0; k < rs; ++k) t += l.val[k] * x[l.idx[k]];
    if (rs < l.cnt) {
      const double *xr = x + l.idx[rs];
      const double *v = l.val + rs;
      for (int k = 0; k < l.cnt - rs; ++k) t += v[k] * xr[k];
    }
    r[i] = t;
  }
}

/* q[p] -= t_i·v over every list; a group of dense lists with one set of
 * positions in one kernel call. */
void scatter(symschur *s, const double *t, double *q) {
  const int nd = s->ncol - s->ndef;
  for (int i = 0; i < s->ncol; ++i) {
    const schurcol &l = s->col[i];
    if (l.cnt == 0) continue;
    if (i < nd && s->grp[i] >= 0) continue; /* a member: done with its head */
    if (i < nd && s->grp[i] != -(i + 1)) {
      int g = 0;
      for (int x = i;;) {
        s->sptr[g] = s->col[x].val;
        s->gv[g++] = t[x];
        const int next = x == i ? -s->grp[x] - 1 : s->grp[x] - 1;
        if (next < 0) break;
        x = next;
      }
      dchblas_gemvscat_drv(g, s->sptr, q, s->gv, l.idx, l.cnt, nullptr);
      continue;
    }
    const double ti = t[i];
    for (int k = 0; k < l.cnt; ++k) q[l.idx[k]] -= ti * l.val[k];
  }
}

/* t = S⁻¹·r through P_S·L_S·D_S·L_Sᵀ·P_Sᵀ. */
void densesolve(symschur *s, const double *r, double *t) {
  const int m = s->ncol;
  double *g = s->gv;
  for (int k = 0; k < m; ++k) g[k] = r[s->sperm[k]];
  chfac_lowertri(s->scol, g, m);
  for (int k = 0; k < m; ++k) g[k] /= s->scol[k][0];
  chfac_uppertri(s->scol, g, m);
  for (int k = 0; k < m; ++k) t[s->sperm[k]] = g[k];
}

}  // namespace

int symschur_stop(int k, double rho, double prev) {
  if (rho < 1e-10) return 1;
  if (rho < 1e-8 && k >= 2) return 1;
  if (rho >= 1e-8 && k >= 11) return 1;
  return k >= 2 && rho > prev / 2.0;
}

void symschur_refine(symschur *s, const double *D, double *q, int32_t *iw, double *x, int divflag) {
  const int n = s->n, m = s->ncol;
  double *u = s->xwork;
  /* the team's twins: the scatter whenever a team runs, the vector steps
   * and dots for long vectors */
  const int t = kopenmp_numthreads();
  const bool team = t > 1 && t <= s->nthreads;
  const bool large = team && n > 500;
  auto dot = [&](const double *v, double *r) {
    if (large && m > 1)
      psschur_coldots(r, s, v);
    else
      dots(s, v, r);
  };
  auto scat = [&](const double *c) {
    memset(q, 0, sizeof(double) * (size_t)n);
    if (team)
      psschur_colupdate(q, s, c, iw);
    else
      scatter(s, c, q);
  };
  auto divide = [&](double *v) {
    if (large)
      psschur_divdiag(n, v, D);
    else
      for (int i = 0; i < n; ++i) v[i] /= D[i];
  };
  if (divflag) divide(x);
  memcpy(q, x, sizeof(double) * (size_t)n);
  memset(s->rv, 0, sizeof(double) * (size_t)m);
  memset(s->sv, 0, sizeof(double) * (size_t)m);
  memset(u, 0, sizeof(double) * (size_t)n);
  double prev = 0.0;
  for (int k = 1;; ++k) {
    dot(q, s->tv);
    for (int i = 0; i < m; ++i) s->rv[i] += s->tv[i];
    densesolve(s, s->rv, s->tv);
    for (int i = 0; i < n; ++i) u[i] += q[i];
    scat(s->tv);
    if (divflag && large)
      psschur_adddiv(u, n, q, D, 1);
    else if (divflag)
      for (int i = 0; i < n; ++i) u[i] += q[i] / D[i];
    else
      for (int i = 0; i < n; ++i) u[i] += q[i];
    for (int i = 0; i < m; ++i) s->sv[i] += s->tv[i];
    scat(s->sv);
    if (divflag) divide(q);
    double rho1 = 0.0;
    if (large) {
      psschur_residual(q, n, x, u, &rho1);
    } else {
      for (int i = 0; i < n; ++i) {
        q[i] += x[i] - u[i];
        rho1 += q[i] * q[i];
      }
    }
    dot(u, s->rv);
    for (int i = 0; i < m; ++i) s->rv[i] -= s->sv[i] * symschur_weight(s, i, 1.0);
    const double r2 = rvec_nrm2(m, s->rv);
    const double rho = std::sqrt(r2 * r2 + rho1);
    s->npass = k;
    if (symschur_stop(k, rho, prev)) break;
    prev = rho;
  }
  memcpy(x, u, sizeof(double) * (size_t)n);
}

void symschur_solve(symschur *s, symface *f, double *x, int divflag) {
  if (!s) return;
  cputimer t0;
  timeext_start(&t0);
  symschur_refine(s, static_cast<const double *>(symface_getdiag(f)),
                  static_cast<double *>(symface_getwork(f)), symface_getiwork(f), x, divflag);
  timeext_addelapsed(&f->tschur, nullptr, &t0);
}
