/* A problem held in vectors under a presolve run: the work object over a
 * working copy with its own A (with spare room, as the interior-point
 * driver makes it), both solutions, the statistics, and the checks of a
 * result against the original problem. */
#ifndef KORVA_TESTS_PRSLV_DRIVER_H
#define KORVA_TESTS_PRSLV_DRIVER_H

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "optimize/lp_fixture.h"
#include "optimize/optext.h"
#include "prslv_support.h"

namespace prsrun {

using lpfix::Lp;

/* Column-wise A of lp with extra free slots and m held back, as the
 * interior-point driver makes its copy. */
inline spmat *columns(memman *mm, const Lp &lp, int extra) {
  spmat *a = spmat_make(mm, nullptr, lp.n, lp.m);
  if (!a) return nullptr;
  int nnz = 0;
  for (auto &c : lp.cols) nnz += (int)c.size();
  if (!spmat_alloc(a, nnz + extra + lp.m)) {
    spmat_free(&a);
    return nullptr;
  }
  int pos = 0;
  for (int j = 0; j < lp.n; ++j) {
    a->ptrb[j] = pos;
    for (auto &e : lp.cols[j]) a->sub[pos] = e.first, a->val[pos++] = e.second;
    a->ptre[j] = pos;
  }
  a->ffree = pos;
  EXPECT_EQ(spmat_putmaxsze(a, spmat_getcap(a) - lp.m), 1);
  return a;
}

inline void garbage(prstest::Sol &s) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto *v : {&s.xc, &s.xx, &s.y, &s.slc, &s.suc, &s.slx, &s.sux})
    for (double &x : *v) x = nan;
  for (auto *v : {&s.skc, &s.skx})
    for (auto &k : *v) k = 99;
}

/* One presolve run over a copy W of the problem O. */
struct PrsRun {
  Lp O, W;
  spmat *a = nullptr;
  prsdat *pd = nullptr;
  prstest::Sol itr, bas;
  std::vector<optbasrec> basis;
  std::vector<double> xb;
  prssol sol{};
  prsstat st{};
  prslvpar par = prstest::defaultPar();

  /* withsol: hand in both solutions, filled with garbage */
  bool make(memman *mm, const Lp &lp, bool withsol = true, int extra = 0) {
    O = W = lp;
    a = columns(mm, lp, extra);
    if (!a) return false;
    pd = prslv_make(mm, nullptr, lp.m, lp.n, 5);
    if (!pd) return false;
    pd->numcon = W.m;
    pd->numvar = W.n;
    pd->bkc = W.bkc.data();
    pd->blc = W.blc.data();
    pd->buc = W.buc.data();
    pd->cc = W.cc.data();
    pd->bkx = W.bkx.data();
    pd->blx = W.blx.data();
    pd->bux = W.bux.data();
    pd->cx = W.c.data();
    pd->cfix = W.cfix;
    pd->a = a;
    par.usesimple = 1;
    itr.resize(lp.m, lp.n);
    bas.resize(lp.m, lp.n);
    basis.assign(std::max(lp.m, 1), optbasrec{-1, -1});
    xb.assign(std::max(lp.m, 1), 0.0);
    garbage(itr);
    garbage(bas);
    if (withsol) {
      sol.hasitr = sol.hasbas = 1;
      sol.itr = prsitrsol{0, 0, itr.skc.data(), itr.skx.data(), itr.xc.data(), itr.xx.data(),
                          itr.y.data(), itr.slc.data(), itr.suc.data(), itr.slx.data(),
                          itr.sux.data(), nullptr};
      sol.bas = prsbassol{0, 0, basis.data(), bas.skc.data(), bas.skx.data(), bas.xc.data(),
                          bas.xx.data(), xb.data(), bas.y.data(), bas.slc.data(),
                          bas.suc.data(), bas.slx.data(), bas.sux.data()};
    }
    return true;
  }
  int reduce(const prslv_passtab *tab = &prslv_defpasses, void *cbhandle = nullptr,
             prslv_cbfunc cb = nullptr) {
    return prslv_reducewith(&par, pd, &sol, &st, cbhandle, cb, nullptr, nullptr, tab);
  }
  /* The records, newest first. */
  std::vector<prstest::Rec> records() const {
    std::vector<prstest::Rec> out;
    int icur = pd->istktop, rcur = pd->rstktop;
    for (int k = 0; k < pd->numrec; ++k) {
      const int32_t *ip;
      const double *dp;
      int n = 0;
      const int i1 = icur, r1 = rcur;
      prstest::Rec r;
      r.type = prslv_popstks(pd, k, &icur, &ip, &rcur, &dp, &n);
      r.I.assign(ip, ip + (i1 - icur));
      r.D.assign(dp, dp + (r1 - rcur));
      out.push_back(r);
    }
    return out;
  }
  std::vector<int> types() const {
    std::vector<int> t;
    for (auto &r : records()) t.push_back(r.type);
    return t;
  }
  void release() {
    if (pd) prstest::emptyStack(pd);
    prslv_free(&pd);
    spmat_free(&a);
  }
  ~PrsRun() { release(); }
};

/* The original problem as a problem record over O's arrays (at, nonlinear
 * and quadratic parts absent). */
struct View {
  spmat *a = nullptr;
  optprob p{};
  View(memman *mm, Lp &O) {
    a = columns(mm, O, 0);
    p.memman = mm;
    p.numcon = p.maxnumcon = O.m;
    p.numvar = p.maxnumvar = O.n;
    p.cfix = O.cfix;
    p.c = O.c.data();
    p.cc = O.cc.data();
    p.a = a;
    p.bkc = O.bkc.data();
    p.blc = O.blc.data();
    p.buc = O.buc.data();
    p.bkx = O.bkx.data();
    p.blx = O.blx.data();
    p.bux = O.bux.data();
  }
  ~View() { spmat_free(&a); }
};

struct Measures {
  double pobj, pbi, peqi, dobj, dbi, deqi;
};
inline Measures measures(memman *mm, Lp &O, int solsta, const prstest::Sol &s) {
  View v(mm, O);
  Measures r{};
  std::vector<int32_t> iw(O.m + 1);
  std::vector<double> rw(O.m + O.n + 1);
  opt_chksol(1.0, &v.p, solsta, s.skc.data(), s.skx.data(), s.xc.data(), s.xx.data(), s.y.data(),
             s.slc.data(), s.suc.data(), s.slx.data(), s.sux.data(), &r.pobj, &r.pbi, &r.peqi,
             &r.dobj, &r.dbi, &r.deqi, (int)iw.size(), iw.data(), (int)rw.size(), rw.data());
  return r;
}

inline bool lo(int bk) { return prslv_haslo(bk); }
inline bool up(int bk) { return prslv_hasup(bk); }

/* A Farkas certificate of O: A'y + slx - sux = 0, y = slc - suc, bound
 * duals nonnegative and zero on missing sides, and a positive bound term
 * (all scaled to a largest entry of 1). */
inline void expectFarkas(const Lp &O, const prstest::Sol &s, const std::string &what = "") {
  double mx = 0.0;
  for (const auto *v : {&s.y, &s.slc, &s.suc, &s.slx, &s.sux})
    for (double x : *v) mx = std::max(mx, std::fabs(x));
  ASSERT_GT(mx, 0.0) << what;
  const double f = 1.0 / mx, tol = 1e-9;
  double term = 0.0;
  std::vector<double> r(O.n, 0.0);
  for (int j = 0; j < O.n; ++j) {
    for (auto &e : O.cols[j]) r[j] += e.second * s.y[e.first] * f;
    r[j] += (s.slx[j] - s.sux[j]) * f;
    EXPECT_LE(std::fabs(r[j]), tol) << what << " column " << j;
  }
  /* the duals of the sides of one row or column */
  auto sides = [&](int bk, double bl, double bu, double sl, double su, const char *kind, int k) {
    EXPECT_GE(sl * f, -tol) << what << kind << k;
    EXPECT_GE(su * f, -tol) << what << kind << k;
    if (lo(bk))
      term += bl * sl * f;
    else
      EXPECT_LE(std::fabs(sl) * f, tol) << what << kind << k;
    if (up(bk))
      term -= bu * su * f;
    else
      EXPECT_LE(std::fabs(su) * f, tol) << what << kind << k;
  };
  for (int i = 0; i < O.m; ++i) {
    EXPECT_LE(std::fabs(s.y[i] - s.slc[i] + s.suc[i]) * f, tol) << what << " row " << i;
    sides(O.bkc[i], O.blc[i], O.buc[i], s.slc[i], s.suc[i], " row ", i);
  }
  for (int j = 0; j < O.n; ++j)
    sides(O.bkx[j], O.blx[j], O.bux[j], s.slx[j], s.sux[j], " column ", j);
  EXPECT_GT(term, tol) << what;
}

/* A primal infeasibility certificate of O, by the solution measures and by
 * the Farkas conditions. */
inline void expectCertificate(memman *mm, Lp &O, const prstest::Sol &s) {
  const Measures ms = measures(mm, O, KRV_SOL_STA_PRIM_INFEAS_CER, s);
  EXPECT_LE(ms.deqi, 1e-12);
  EXPECT_LE(ms.dbi, 1e-12);
  EXPECT_GT(ms.dobj, 1e-9);
  expectFarkas(O, s);
}

}  // namespace prsrun

#endif
