/* Runs of the second primal simplex for the tests: records, work arrays
 * and LU object of one problem, and independent checks of what a run
 * returns (the duals against the problem, the objective both ways). */
#ifndef KORVA_TESTS_PIVOT_SIMPLEX2_SUPPORT_H
#define KORVA_TESTS_PIVOT_SIMPLEX2_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pivot/simplex.h"
#include "prisim_support.h"

namespace sim2test {

using simtest::Lp;
using simtest::haslo;
using simtest::hasup;

struct Run2 {
  const Lp &lp;
  memman *mm;
  spmat *A = nullptr, *At = nullptr;
  lufactor *lu = nullptr;
  std::vector<int> skc, skx, basidx, wi, wzi;
  std::vector<basis> bas; /* basidx as basis records, after run() */
  std::vector<double> xc, xx, y, slc, suc, slx, sux, xB, wtc, wtx, wr, wzr;
  simplexpar par{};
  simplexres res{};
  int prosta = -1, solsta = -1;
  int lu_rc = 0;

  Run2(const Lp &l, memman *m_, int method = 2) : lp(l), mm(m_) {
    const int m = lp.m, n = lp.n;
    A = pivtest::make_spmat(mm, lp.colmat());
    spmat_transpose(A, nullptr, 0, 0, &At);
    lu_rc = lu_make(mm, nullptr, m, m, &lu);
    skc.assign(m, 0);
    skx.assign(n, 0);
    basidx.assign(m, 0);
    xc.assign(m, 0.0);
    xx.assign(n, 0.0);
    y.assign(m, 0.0);
    slc.assign(m, 0.0);
    suc.assign(m, 0.0);
    slx.assign(n, 0.0);
    sux.assign(n, 0.0);
    xB.assign(m, 0.0);
    wtc.assign(m, 0.0);
    wtx.assign(n, 0.0);
    simplex_setdefaults(&par);
    par.logfreq = 0;
    par.select_method[1] = method;
    int a, b, c, d;
    simplex_wsze(&par, m, n, &a, &b, &c, &d);
    wi.assign(a, 0);
    wzi.assign(b, 0);
    wr.assign(c, 0.0);
    wzr.assign(d, 0.0);
  }
  ~Run2() {
    lu_free(&lu);
    spmat_free(&At);
    spmat_free(&A);
  }
  Run2(const Run2 &) = delete;
  Run2 &operator=(const Run2 &) = delete;

  void run(simplexcbfunc cb = nullptr, void *h = nullptr, int dwi = 0, int dwzi = 0,
           int dwr = 0, int dwzr = 0) {
    simplex_optimize(mm, nullptr, &par, &res, lp.m, lp.n, lp.cfix, lp.cc.data(), lp.c.data(), A,
                     At, lp.bkc.data(), lp.bkx.data(), lp.blc.data(), lp.buc.data(),
                     lp.blx.data(), lp.bux.data(), &prosta, &solsta, skc.data(), skx.data(),
                     xc.data(), xx.data(), y.data(), slc.data(), suc.data(), slx.data(),
                     sux.data(), basidx.data(), xB.data(), wtc.data(), wtx.data(), lu, h, cb,
                     (int)wi.size() - dwi, wi.data(), (int)wzi.size() - dwzi, wzi.data(),
                     (int)wr.size() - dwr, wr.data(), (int)wzr.size() - dwzr, wzr.data());
    bas.resize(lp.m);
    for (int k = 0; k < lp.m; ++k)
      bas[k] = basidx[k] < lp.m ? basis{PIV_SLK, basidx[k]} : basis{PIV_STR, basidx[k] - lp.m};
  }
  bool work_zero() const {
    return std::all_of(wzi.begin(), wzi.end(), [](int v) { return v == 0; }) &&
           std::all_of(wzr.begin(), wzr.end(), [](double v) { return v == 0.0; });
  }
};

/* Independent optimality measures of a returned solution, scaled by the
 * problem's magnitudes. */
struct Opt {
  double pviol = 0.0;    /* bound violation and |A·xx - xc| */
  double dviol = 0.0;    /* negative bound dual or dual on a missing side */
  double identity = 0.0; /* |c - A'y - (slx - sux)|, |cc + y - (slc - suc)| */
  double pobj = 0.0;     /* cc'xc + c'xx + cfix */
  double dobj = 0.0;     /* bound duals against the bounds, + cfix */
};

inline Opt optcheck(const Lp &lp, const Run2 &r) {
  Opt o;
  std::vector<double> ax = lp.times(r.xx), aty = lp.ttimes(r.y);
  o.pobj = o.dobj = lp.cfix;
  auto one = [&](int bk, double l, double u, double x, double sl, double su, double d) {
    if (haslo(bk)) o.pviol = std::max(o.pviol, (l - x) / std::max(1.0, std::fabs(l)));
    if (hasup(bk)) o.pviol = std::max(o.pviol, (x - u) / std::max(1.0, std::fabs(u)));
    o.dviol = std::max({o.dviol, -sl, -su});
    if (!haslo(bk)) o.dviol = std::max(o.dviol, std::fabs(sl));
    if (!hasup(bk)) o.dviol = std::max(o.dviol, std::fabs(su));
    o.identity = std::max(o.identity, std::fabs(d - (sl - su)));
    if (haslo(bk) && sl != 0.0) o.dobj += sl * l;
    if (hasup(bk) && su != 0.0) o.dobj -= su * u;
  };
  for (int i = 0; i < lp.m; ++i) {
    o.pviol = std::max(o.pviol, std::fabs(ax[i] - r.xc[i]) / std::max(1.0, std::fabs(r.xc[i])));
    one(lp.bkc[i], lp.blc[i], lp.buc[i], r.xc[i], r.slc[i], r.suc[i], lp.cc[i] + r.y[i]);
    o.pobj += lp.cc[i] * r.xc[i];
  }
  for (int j = 0; j < lp.n; ++j) {
    one(lp.bkx[j], lp.blx[j], lp.bux[j], r.xx[j], r.slx[j], r.sux[j], lp.c[j] - aty[j]);
    o.pobj += lp.c[j] * r.xx[j];
  }
  return o;
}

inline double reldiff(double a, double b) {
  return std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)});
}

/* An optimum shown by the duals: feasible both ways with equal objectives
 * (and the given optimum). */
inline void expect_optimal(const Lp &lp, const Run2 &r, double opt, double tol = 1e-9) {
  ASSERT_EQ(r.res.trmcode, 0);
  ASSERT_EQ(r.prosta, 1);
  ASSERT_EQ(r.solsta, 1);
  Opt o = optcheck(lp, r);
  EXPECT_LE(o.pviol, tol);
  EXPECT_LE(o.dviol, tol);
  EXPECT_LE(o.identity, tol);
  EXPECT_LE(reldiff(o.pobj, opt), tol) << o.pobj << " vs " << opt;
  EXPECT_LE(reldiff(o.dobj, opt), tol) << o.dobj << " vs " << opt;
  EXPECT_LE(reldiff(r.res.pobj, opt), tol);
}

/* Scaled Farkas certificate of the returned bound duals. */
inline simtest::Farkas farkas2(const Lp &lp, const Run2 &r) { return simtest::farkas(lp, r); }

}  // namespace sim2test

#endif
