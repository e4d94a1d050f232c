/* A dense reference for the direction and step routines of the conic
 * iterations, for tests: every direction is the solution (LAPACK dgesv) of
 * the whole linearized homogeneous system
 *
 *   A dx - b dtau = eta (A x - tau b)
 *   dx_j + dxu_i - bnd_i dtau = eta (x_j + xu_i - tau bnd_i)     upper rows
 *   dx_j - bnd_k dtau = eta (x_j - tau bnd_k)                    fixing rows
 *   A'dy + ds + E'dyu - c dtau = eta (A'y + s + E'yu - tau c)
 *   dsu + dyu = eta (su + yu),  dsfr = eta sfr
 *   -c'dx + b'dy + bnd'dyu - dkappa = eta (by - cx - kappa)
 *   s_j dx_j + x_j ds_j = target - x_j s_j  (and xu, su; tau, kappa)
 *   ds_k + a_k ((Jw)(Jw)'/gamma_k - J) dx_k = -s_k + (target/xqx_k) J x_k
 *
 * per cone k (and the free cone over (xfr, x_free)), a_k = sqrt(sqs/xqx),
 * without second-order terms; the step is 0.95 of the step to the boundary,
 * at most 1.  Needs LAPACK (KORVA_HAVE_LAPACK). */
#ifndef KORVA_TESTS_SUPPORT_CONIC_DENSE_H
#define KORVA_TESTS_SUPPORT_CONIC_DENSE_H

#ifdef KORVA_HAVE_LAPACK

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "homo/intpntco.h"
#include "korva.h"

extern "C" void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv,
                       double *b, const int *ldb, int *info);
/* OpenBLAS spins its threads on these small systems */
extern "C" void openblas_set_num_threads(int) __attribute__((weak));

namespace conicdense {

/* One cone in member order: columns, w, gamma, a, J-shape. */
struct dcone {
  std::vector<int> col; /* -1: the free cone's head */
  std::vector<double> w;
  double gam, a, xqx;
  bool rot;
};

inline std::vector<dcone> cones(const intpntdat *d, const intpntscl *scl) {
  std::vector<dcone> out;
  for (int k = 0; k < d->numcone; ++k) {
    dcone c;
    for (int p = d->conebeg[k]; p < d->coneend[k]; ++p) {
      c.col.push_back(d->conesub[p]);
      c.w.push_back(scl->wvec[p]);
    }
    c.gam = scl->conegam[k];
    c.a = std::sqrt(scl->sqs[k] / scl->xqx[k]);
    c.xqx = scl->xqx[k];
    c.rot = k >= d->numqcone;
    out.push_back(c);
  }
  if (d->numbfr > 0) {
    dcone c;
    const int f = d->numbfx + d->numconevar;
    c.col.push_back(-1);
    c.w.push_back(scl->wvec[f]);
    for (int i = 0; i < d->numbfr; ++i) {
      c.col.push_back(d->bset[d->numblo + i]);
      c.w.push_back(scl->wvec[f + 1 + i]);
    }
    c.gam = scl->conegam[d->numcone];
    c.a = std::sqrt(scl->sqsfr / scl->xqxfr);
    c.xqx = scl->xqxfr;
    c.rot = false;
    out.push_back(c);
  }
  return out;
}

/* (J v)_i of a cone given v in member order. */
inline double jay(const dcone &c, const std::vector<double> &v, int i) {
  if (c.rot && i < 2) return v[1 - i];
  return (i == 0 && !c.rot) ? v[0] : -v[i];
}

/* Solves the system for (eta, target) at the iterate of d into dir; 1 when
 * the matrix is singular. */
inline int solve(const intpntdat *d, const intpntinf *inf, const intpntscl *scl, double xfr,
                 double sfr, double eta, double target, intpntdir *dir) {
  const int m = d->numcon, n = d->numvar, nblo = d->numblo, nbup = d->numbup,
            nbfx = d->numbfx;
  const int X = 0, XU = n, Y = XU + nbup, YU = Y + m, S = YU + nbup + nbfx, SU = S + n,
            XFR = SU + nbup, SFR = XFR + 1, TAU = SFR + 1, KAP = TAU + 1, N = KAP + 1;
  std::vector<double> M((size_t)N * N, 0.0), r(N, 0.0);
  auto at = [&](int row, int col) -> double & { return M[(size_t)col * N + row]; };
  const double tau = d->tau, kappa = d->kappa;
  const double *x = d->x, *s = d->s;
  int row = 0;
  /* primal rows */
  std::vector<double> ax(m, 0.0), aty(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int q = d->a->ptrb[j]; q < d->a->ptre[j]; ++q) {
      at(row + d->a->sub[q], X + j) += d->a->val[q];
      ax[d->a->sub[q]] += d->a->val[q] * x[j];
      aty[j] += d->a->val[q] * d->y[d->a->sub[q]];
    }
  for (int i = 0; i < m; ++i) {
    at(row + i, TAU) = -d->b[i];
    r[row + i] = eta * (ax[i] - tau * d->b[i]);
  }
  row += m;
  std::vector<double> eyu(n, 0.0);
  for (int i = 0; i < nbup + nbfx; ++i) {
    const int j = i < nbup ? d->bset[nblo - nbup + i] : d->bset[n - nbfx + (i - nbup)];
    at(row, X + j) = 1.0;
    at(row, TAU) = -d->bnd[i];
    double res = x[j] - tau * d->bnd[i];
    if (i < nbup) {
      at(row, XU + i) = 1.0;
      res += d->xu[i];
    }
    r[row++] = eta * res;
    eyu[j] += d->yu[i];
  }
  /* dual rows */
  for (int j = 0; j < n; ++j)
    for (int q = d->a->ptrb[j]; q < d->a->ptre[j]; ++q) at(row + j, Y + d->a->sub[q]) += d->a->val[q];
  for (int i = 0; i < nbup + nbfx; ++i) {
    const int j = i < nbup ? d->bset[nblo - nbup + i] : d->bset[n - nbfx + (i - nbup)];
    at(row + j, YU + i) += 1.0;
  }
  for (int j = 0; j < n; ++j) {
    at(row + j, S + j) = 1.0;
    at(row + j, TAU) = -d->c[j];
    r[row + j] = eta * (aty[j] + s[j] + eyu[j] - tau * d->c[j]);
  }
  row += n;
  for (int i = 0; i < nbup; ++i) {
    at(row, SU + i) = 1.0, at(row, YU + i) = 1.0;
    r[row++] = eta * (d->su[i] + d->yu[i]);
  }
  at(row, SFR) = 1.0;
  r[row++] = d->numbfr > 0 ? eta * sfr : 0.0;
  /* gap */
  for (int j = 0; j < n; ++j) at(row, X + j) = -d->c[j];
  for (int i = 0; i < m; ++i) at(row, Y + i) = d->b[i];
  for (int i = 0; i < nbup + nbfx; ++i) at(row, YU + i) = d->bnd[i];
  at(row, KAP) = -1.0;
  r[row++] = eta * (inf->by - inf->cx - kappa);
  /* complementarity */
  for (int p = 0; p < nblo; ++p) {
    const int j = d->bset[p];
    at(row, X + j) = s[j], at(row, S + j) = x[j];
    r[row++] = target - x[j] * s[j];
  }
  for (int i = 0; i < nbup; ++i) {
    at(row, XU + i) = d->su[i], at(row, SU + i) = d->xu[i];
    r[row++] = target - d->xu[i] * d->su[i];
  }
  at(row, TAU) = kappa, at(row, KAP) = tau;
  r[row++] = target - tau * kappa;
  for (const dcone &c : cones(d, scl)) {
    const int k = (int)c.col.size();
    std::vector<double> jw(k), xc(k), sc(k);
    for (int i = 0; i < k; ++i) {
      xc[i] = c.col[i] < 0 ? xfr : x[c.col[i]];
      sc[i] = c.col[i] < 0 ? sfr : s[c.col[i]];
    }
    for (int i = 0; i < k; ++i) jw[i] = jay(c, c.w, i);
    auto xcol = [&](int i) { return c.col[i] < 0 ? XFR : X + c.col[i]; };
    auto scol = [&](int i) { return c.col[i] < 0 ? SFR : S + c.col[i]; };
    for (int i = 0; i < k; ++i) {
      at(row, scol(i)) += 1.0;
      for (int l = 0; l < k; ++l) {
        /* (J e_l)_i */
        std::vector<double> e(k, 0.0);
        e[l] = 1.0;
        at(row, xcol(l)) += c.a * (jw[i] * jw[l] / c.gam - jay(c, e, i));
      }
      r[row++] = -sc[i] + (target / c.xqx) * jay(c, xc, i);
    }
  }
  if (d->numbfr == 0) {
    at(row, XFR) = 1.0;
    r[row++] = 0.0;
  }
  if (row != N) return 2;
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  std::vector<int> piv(N);
  int info = 0, one = 1;
  dgesv_(&N, &one, M.data(), &N, piv.data(), r.data(), &N, &info);
  if (info != 0) return 1;
  for (int j = 0; j < n; ++j) dir->dx[j] = r[X + j], dir->ds[j] = r[S + j];
  for (int i = 0; i < nbup; ++i) dir->dxu[i] = r[XU + i], dir->dsu[i] = r[SU + i];
  for (int i = 0; i < m; ++i) dir->dy[i] = r[Y + i];
  for (int i = 0; i < nbup + nbfx; ++i) dir->dyu[i] = r[YU + i];
  dir->dxfr = r[XFR], dir->dsfr = r[SFR], dir->dtau = r[TAU], dir->dkappa = r[KAP];
  return 0;
}

inline int initfree(intpntdat *, const intpntscl *, double *freeterm, double *, int, int32_t *,
                    int, double *) {
  *freeterm = 1.0;
  return 0;
}
inline int initsearch(intpntdat *d, intpntinf *inf, const intpntsplit *, const intpntscl *scl,
                      double xfr, double sfr, double, const double *, intpnttcol *tc,
                      intpntdir *dir, int, int32_t *, int, double *) {
  tc->pi = 0.0;
  return solve(d, inf, scl, xfr, sfr, -1.0, 0.0, dir);
}
inline void improvesearch(const intpntpar *, intpntdat *, intpntinf *, double, double, double,
                          int, double, double, const intpntdir *, double *pres, double *dres,
                          double *gres, int, double *) {
  *pres = *dres = *gres = 0.0;
}
inline void secorder(const intpntdat *, const intpntscl *, intpntdir *, intpntcorr *corr) {
  corr->corrfr = corr->corrtk = 0.0;
}
inline int formsearch(intpntdat *d, intpntinf *inf, double target, double eta, int,
                      const intpntsplit *, const intpntscl *scl, double xfr, double sfr, double,
                      const double *, const intpntcorr *, const intpnttcol *, intpntdir *dir, int,
                      int32_t *, int, double *) {
  return solve(d, inf, scl, xfr, sfr, eta, target, dir);
}

/* Largest a with v + a dv >= 0. */
inline void ratio(double v, double dv, double *a) {
  if (dv < 0.0) *a = std::min(*a, -v / dv);
}
/* Smallest positive root of c0 + c1 a + c2 a², c0 > 0. */
inline double root(double c0, double c1, double c2) {
  const double inf = std::numeric_limits<double>::infinity();
  if (c2 == 0.0) return c1 < 0.0 ? -c0 / c1 : inf;
  const double disc = c1 * c1 - 4.0 * c2 * c0;
  if (disc < 0.0) return inf;
  const double r1 = (-c1 - std::sqrt(disc)) / (2.0 * c2), r2 = (-c1 + std::sqrt(disc)) / (2.0 * c2);
  double b = inf;
  if (r1 > 0.0) b = r1;
  if (r2 > 0.0) b = std::min(b, r2);
  return b;
}

inline void stepsize(const intpntpar *, intpntdat *d, intpntinf *, double, double, double, double,
                     const intpntscl *scl, double xfr, double sfr, const intpntdir *dir,
                     double *apmax, double *admax, double *alpha, int statusflag, int,
                     double *) {
  double a = std::numeric_limits<double>::infinity();
  for (int p = 0; p < d->numblo; ++p) {
    const int j = d->bset[p];
    ratio(d->x[j], dir->dx[j], &a);
    ratio(d->s[j], dir->ds[j], &a);
  }
  for (int i = 0; i < d->numbup; ++i) {
    ratio(d->xu[i], dir->dxu[i], &a);
    ratio(d->su[i], dir->dsu[i], &a);
  }
  ratio(d->tau, dir->dtau, &a);
  ratio(d->kappa, dir->dkappa, &a);
  for (const dcone &c : cones(d, scl)) {
    const int k = (int)c.col.size();
    for (int side = 0; side < 2; ++side) {
      std::vector<double> v(k), dv(k);
      for (int i = 0; i < k; ++i) {
        if (c.col[i] < 0) {
          v[i] = side ? sfr : xfr, dv[i] = side ? dir->dsfr : dir->dxfr;
        } else {
          v[i] = side ? d->s[c.col[i]] : d->x[c.col[i]];
          dv[i] = side ? dir->ds[c.col[i]] : dir->dx[c.col[i]];
        }
      }
      /* <u, v>_J and the heads */
      auto jdot = [&](const std::vector<double> &u, const std::vector<double> &w) {
        double t = 0.0;
        for (int i = 0; i < k; ++i) t += u[i] * jay(c, w, i);
        return t;
      };
      a = std::min(a, root(jdot(v, v), 2.0 * jdot(v, dv), jdot(dv, dv)));
      ratio(v[0], dv[0], &a);
      if (c.rot) ratio(v[1], dv[1], &a);
    }
  }
  *apmax = *admax = a;
  *alpha = std::min(1.0, 0.95 * a);
  if (statusflag) {
    for (int p = 0; p < d->numblo; ++p) {
      const int j = d->bset[p];
      d->skx[j] = std::fabs(dir->ds[j]) * d->x[j] < std::fabs(dir->dx[j]) * d->s[j]
                      ? KRV_SK_LOW
                      : KRV_SK_SUPBAS;
    }
    for (int i = 0; i < d->numbup; ++i) d->skup[i] = KRV_SK_SUPBAS;
    for (int k = 0; k < d->numcone; ++k) {
      d->skx[d->conesub[d->conebeg[k]]] = KRV_SK_SUPBAS;
      d->skn[k] = KRV_SK_SUPBAS;
    }
    for (int q = 0; q < d->numbfx; ++q) d->skx[d->bset[d->numvar - d->numbfx + q]] = KRV_SK_FIX;
  }
}

inline const intpntcoroutines &table() {
  static const intpntcoroutines t = {initfree, initsearch, improvesearch, stepsize,
                                     secorder, formsearch, nullptr, nullptr};
  return t;
}

/* The loop with the dense routines, in the form the entry calls. */
inline void loop(intpntpar *par, intpntdat *dat, intpntinf *inf, void *handle,
                 intpnt_progfunc func, int liw, int32_t *iw, int lrw, double *rw) {
  intpnt_coneoptwith(&table(), par, dat, inf, handle, func, liw, iw, lrw, rw);
}

/* The conic interior point with the dense routines, for env->roads.optcone. */
inline void optcone(memman *mm, errhdl *eh, conicprob *prob, int numcon, int numvar, int numblo,
                    int numbup, int numbfr, int numconevar, int numbfx, int32_t *bset,
                    int numcone, int32_t *coneb, int32_t *conetype, int32_t *conesub, double *c,
                    double cfix, spmat *a, spmat *at, double *b, double *bnd, int32_t *skx,
                    int32_t *skup, int32_t *skn, double *x, double *y, double *yu, double *s,
                    double *su, intpntinf *inf, void *handle, intpnt_progfunc func) {
  intpnt_optconeloop(loop, 1, mm, eh, prob, numcon, numvar, numblo, numbup, numbfr, numconevar,
                     numbfx, bset, numcone, coneb, conetype, conesub, c, cfix, a, at, b, bnd, skx,
                     skup, skn, x, y, yu, s, su, inf, handle, func);
}

}  // namespace conicdense

#endif
#endif
