/* One call of basis identification's driver on a linear problem with
 * fixed rows, from a primal-dual point, and the independent checks of a
 * basic solution claimed optimal: the basis factored anew has rank m, x_B
 * and y recomputed from it are primal and dual feasible, every basic key
 * names one entry, artificials sit at zero. */
#ifndef KORVA_TESTS_BASIC_PRF_DRIVER_FIXTURE_H
#define KORVA_TESTS_BASIC_PRF_DRIVER_FIXTURE_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "prf_fixture.h"

namespace prftest {

struct Purif {
  memman *mm;
  const Lp &lp;
  int m, n;
  spmat *acol = nullptr, *arow = nullptr;
  lufactor *lf = nullptr;
  std::vector<int> bkc, icsk, ocsk;
  std::vector<double> blc, buc, xx, y, slx, sux, oxx, xb, yb, bux;
  std::vector<basis> bas;
  prfpar par{};
  prfinf inf{};
  void *handle = nullptr;
  prf_progfunc fn = nullptr;

  /* x, y with the input keys; the dual slacks from the reduced costs of y */
  Purif(memman *mm_, const Lp &lp_, const std::vector<double> &x, const std::vector<int> &keys,
        const std::vector<double> &y_)
      : mm(mm_), lp(lp_), m(lp_.m), n(lp_.n), icsk(keys), xx(x), y(y_) {
    acol = columns_of(mm, lp);
    EXPECT_NE(acol, nullptr);
    EXPECT_EQ(spmat_transpose(acol, nullptr, 0, 0, &arow), 1);
    EXPECT_EQ(lu_make(mm, nullptr, std::max(m, 1), std::max(m, 1), &lf), 0);
    bkc.assign(m, OPT_BK_FX);
    blc = lp.b;
    buc = lp.b;
    bux = lp.bux;
    slx.assign(n, 0.0);
    sux.assign(n, 0.0);
    for (int j = 0; j < n; ++j) {
      double r = lp.c[j];
      for (auto &e : lp.cols[j]) r -= e.second * y[e.first];
      if (r >= 0.0)
        slx[j] = r;
      else
        sux[j] = -r;
    }
    ocsk.assign(n, 0);
    oxx.assign(n, 0.0);
    xb.assign(m, 0.0);
    yb.assign(m, 0.0);
    bas.assign(m, basis{PIV_ART, 0});
    prf_setdefaults(&par);
    par.simdeblev = 0;
    par.simlogfreq = 0;
  }
  ~Purif() {
    spmat_free(&acol);
    spmat_free(&arow);
    lu_free(&lf);
  }
  Purif(const Purif &) = delete;
  Purif &operator=(const Purif &) = delete;

  void run() {
    int isz, rsz;
    prf_wsze(m, n, &isz, &rsz);
    std::vector<int> iw(std::max(isz, 1));
    std::vector<double> rw(std::max(rsz, 1));
    prf_puriflp(mm, nullptr, &par, 1, m, n, lp.c.data(), lp.cfix, arow, acol, bkc.data(),
                blc.data(), buc.data(), lp.bkx.data(), lp.blx.data(), bux.data(), nullptr,
                icsk.data(), nullptr, xx.data(), y.data(), nullptr, nullptr, slx.data(),
                sux.data(), bas.data(), nullptr, ocsk.data(), nullptr, oxx.data(), xb.data(),
                yb.data(), lf, &inf, handle, fn, isz, iw.data(), rsz, rw.data());
  }

  double objective() const {
    double v = lp.cfix;
    for (int j = 0; j < n; ++j) v += lp.c[j] * oxx[j];
    return v;
  }
};

/* Recomputes the basic solution of r's basis and checks it optimal to tol
 * relative; returns the objective of the recomputed point. */
inline double expect_optimal_basis(memman *mm, const Purif &r, double tol) {
  const Lp &lp = r.lp;
  const int m = lp.m, n = lp.n;
  /* every basic key once, m entries */
  std::vector<int> seen(n, 0);
  for (int k = 0; k < m; ++k) {
    const basis &e = r.bas[k];
    if (e.vt == PIV_STR) {
      ++seen[e.j];
      EXPECT_EQ(r.ocsk[e.j], OPT_SK_BAS) << "column " << e.j;
    } else {
      EXPECT_EQ(e.vt, PIV_ART);
    }
  }
  for (int j = 0; j < n; ++j) EXPECT_EQ(seen[j], r.ocsk[j] == OPT_SK_BAS ? 1 : 0) << "column " << j;
  EXPECT_EQ(rank_anew(mm, m, r.acol, r.bas), m);
  lufactor *lf = nullptr;
  if (lu_make(mm, nullptr, m, m, &lf)) return NAN;
  std::vector<int> iw(11 * m + 2);
  std::vector<double> rw(2 * m + 1);
  EXPECT_EQ(pivlp_factor1(nullptr, m, m, nullptr, nullptr, r.acol, 1, r.bas.data(), lf,
                          (int)iw.size(), iw.data(), (int)rw.size(), rw.data()),
            0);
  /* nonbasic values from the keys, x_B = B^-1 (b - N x_N) */
  std::vector<double> x(n, 0.0), rhs = lp.b, xbv(m, 0.0), cb(m, 0.0), yv(m, 0.0);
  double bscale = 1.0;
  for (int j = 0; j < n; ++j) {
    const int sk = r.ocsk[j];
    if (sk == OPT_SK_BAS) continue;
    EXPECT_TRUE(sk == OPT_SK_LOW || sk == OPT_SK_UPR || sk == OPT_SK_FREEZERO || sk == OPT_SK_FIX)
        << "column " << j << " key " << sk;
    x[j] = sk == OPT_SK_UPR ? lp.bux[j] : sk == OPT_SK_FREEZERO ? 0.0 : lp.blx[j];
    for (auto &e : lp.cols[j]) rhs[e.first] -= e.second * x[j];
  }
  for (double v : rhs) bscale = std::max(bscale, std::fabs(v));
  lu_ftran(lf, rhs.data(), xbv.data());
  for (int k = 0; k < m; ++k) {
    const basis &e = r.bas[k];
    if (e.vt == PIV_STR) {
      x[e.j] = xbv[k];
      cb[k] = lp.c[e.j];
    } else {
      EXPECT_LE(std::fabs(xbv[k]), tol * bscale) << "artificial of row " << e.j;
    }
  }
  lu_btran(lf, cb.data(), yv.data());
  lu_free(&lf);
  double cscale = 1.0;
  for (double v : lp.c) cscale = std::max(cscale, std::fabs(v));
  for (int j = 0; j < n; ++j) {
    const int bk = lp.bkx[j];
    const double l = lp.blx[j], u = lp.bux[j];
    if (opt_haslower(bk)) {
      EXPECT_GE(x[j], l - tol * std::max(bscale, std::fabs(l))) << "column " << j;
    }
    if (opt_hasupper(bk)) {
      EXPECT_LE(x[j], u + tol * std::max(bscale, std::fabs(u))) << "column " << j;
    }
    double w = lp.c[j];
    for (auto &e : lp.cols[j]) w -= e.second * yv[e.first];
    const int sk = r.ocsk[j];
    const double t = tol * cscale;
    if (sk == OPT_SK_LOW) {
      EXPECT_GE(w, -t) << "column " << j;
    } else if (sk == OPT_SK_UPR) {
      EXPECT_LE(w, t) << "column " << j;
    } else if (sk == OPT_SK_FREEZERO || sk == OPT_SK_BAS) {
      EXPECT_LE(std::fabs(w), t) << "column " << j;
    }
  }
  double obj = lp.cfix;
  for (int j = 0; j < n; ++j) obj += lp.c[j] * x[j];
  return obj;
}

}  // namespace prftest

#endif
