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

/* A pass table whose reduction passes change nothing, for runs that test
 * the driver's own steps. */
inline int nocheckcon(const prslvpar *, prsdat *, prssol *, prsstat *, spmat *, int32_t *,
                      int32_t *, int32_t *, int32_t *, int32_t *, int32_t *, double *, double *,
                      int, int *nfixvar, int *nconchg, int *impfree, int *nsingle, int,
                      int32_t *, int, double *) {
  *nfixvar = *nconchg = *nsingle = 0;
  *impfree = -1;
  return 0;
}
inline int nocheckvar(const prslvpar *, prsdat *, prssol *, prsstat *, spmat *, int32_t *,
                      int32_t *, int32_t *, int32_t *, int32_t *, int32_t *, double *, double *,
                      int *nsingle, int *nfixvar, int, int32_t *, int, double *) {
  *nsingle = *nfixvar = 0;
  return 0;
}
inline int nodupcon(const prslvpar *, prsdat *, prssol *, prsstat *, spmat *, int32_t *,
                    int32_t *, int32_t *, int32_t *, int32_t *, int32_t *, double *, double *,
                    int *nsingle, int *nremoved, int, int32_t *, int, double *) {
  *nsingle = *nremoved = 0;
  return 0;
}
inline int nodupvar(const prslvpar *, prsdat *, prssol *, prsstat *, spmat *, int32_t *,
                    int32_t *, int32_t *, int32_t *, int32_t *, int32_t *, double *, double *,
                    int *nremoved, int, int32_t *, int, double *) {
  *nremoved = 0;
  return 0;
}
inline const prslv_passtab &nopasses() {
  static const prslv_passtab tab = {nocheckcon, nocheckvar, nodupcon, nodupvar,
                                    prslv_defpasses.chklinblkcon, prslv_defpasses.eliminator,
                                    prslv_defpasses.lindep_iwsze};
  return tab;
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
  int reduce(const prslv_passtab *tab = &nopasses(), void *cbhandle = nullptr,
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

/* A problem built entry by entry (open sides as the task stores them). */
struct Build {
  Lp lp;
  Build(int m, int n) { lp.resize(m, n); }
  Build &row(int i, int bk, double l, double u, double cc = 0.0) {
    lp.bkc[i] = bk, lp.blc[i] = l, lp.buc[i] = u, lp.cc[i] = cc;
    return *this;
  }
  Build &col(int j, int bk, double l, double u, double c = 0.0) {
    lp.bkx[j] = bk, lp.blx[j] = l, lp.bux[j] = u, lp.c[j] = c;
    return *this;
  }
  Build &e(int i, int j, double v) {
    lp.cols[j].push_back({i, v});
    return *this;
  }
};

/* The driver's vectors and row copy around direct calls of prslv_init and
 * the reductions. */
struct Vecs {
  int m, n;
  std::vector<int32_t> conlin, varlin, connz, varnz, ncilax, nciuax, atsub, iw;
  std::vector<double> lax, uax, atval;
  spmat *at = nullptr;
  Vecs(memman *mm, const PrsRun &r) : m(r.O.m), n(r.O.n) {
    conlin.assign(m, -1), varlin.assign(n, -1), connz.assign(m, -1), varnz.assign(n, -1);
    ncilax.assign(m, -1), nciuax.assign(m, -1), lax.assign(m, -7.0), uax.assign(m, -7.0);
    const int z = spmat_getmaxsze(r.a);
    atsub.assign(z + 1, 0), atval.assign(z + 1, 0.0);
    iw.assign(2 * (m + n) + 1, 0);
    at = spmat_make(mm, nullptr, m, n);
    spmat_ealloc(at, m, n, 0, 0, z, nullptr, nullptr, atsub.data(), atval.data());
  }
  ~Vecs() { spmat_free(&at); }
  int init(PrsRun &r) {
    return prslv_init(&r.par, r.pd, &r.sol, &r.st, conlin.data(), varlin.data(), connz.data(),
                      varnz.data(), ncilax.data(), nciuax.data(), lax.data(), uax.data(), at,
                      (int)iw.size(), iw.data());
  }
  void final(PrsRun &r) {
    prslv_final(&r.par, r.pd, &r.sol, &r.st, conlin.data(), varlin.data(), connz.data(),
                varnz.data(), 0, nullptr, 0, nullptr);
  }
  /* row i of at */
  int rlen(int i) const { return at->ptre[i] - at->ptrb[i]; }
  const int32_t *rsub(int i) const { return at->sub + at->ptrb[i]; }
  const double *rval(int i) const { return at->val + at->ptrb[i]; }
};

/* Column j of a work object's A. */
inline int clen(const prsdat *pd, int j) { return pd->a->ptre[j] - pd->a->ptrb[j]; }
inline const int32_t *csub(const prsdat *pd, int j) { return pd->a->sub + pd->a->ptrb[j]; }
inline const double *cval(const prsdat *pd, int j) { return pd->a->val + pd->a->ptrb[j]; }

/* The problem a work object holds as it stands, its free rows and fixed
 * columns left without entries. */
inline Lp activeLp(const prsdat *pd) {
  Lp lp;
  lp.resize(pd->numcon, pd->numvar);
  lp.bkc.assign(pd->bkc, pd->bkc + lp.m);
  lp.blc.assign(pd->blc, pd->blc + lp.m);
  lp.buc.assign(pd->buc, pd->buc + lp.m);
  lp.cc.assign(pd->cc, pd->cc + lp.m);
  lp.bkx.assign(pd->bkx, pd->bkx + lp.n);
  lp.blx.assign(pd->blx, pd->blx + lp.n);
  lp.bux.assign(pd->bux, pd->bux + lp.n);
  lp.c.assign(pd->cx, pd->cx + lp.n);
  lp.cfix = pd->cfix;
  for (int j = 0; j < lp.n; ++j) {
    if (lp.bkx[j] == KRV_BK_FX) continue;
    for (int k = pd->a->ptrb[j]; k < pd->a->ptre[j]; ++k)
      if (lp.bkc[pd->a->sub[k]] != KRV_BK_FR) lp.cols[j].push_back({pd->a->sub[k], pd->a->val[k]});
  }
  return lp;
}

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
 * above termtol (tol when not given; all scaled to a largest entry of 1). */
inline void expectFarkas(const Lp &O, const prstest::Sol &s, const std::string &what = "",
                         double tol = 1e-9, double termtol = -1.0) {
  if (termtol < 0.0) termtol = tol;
  double mx = 0.0;
  for (const auto *v : {&s.y, &s.slc, &s.suc, &s.slx, &s.sux})
    for (double x : *v) mx = std::max(mx, std::fabs(x));
  ASSERT_GT(mx, 0.0) << what;
  const double f = 1.0 / mx;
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
  EXPECT_GT(term, termtol) << what;
}

/* A ray of O: A x = xc on the rows that are not free, x and xc in the
 * recession cones of their bounds, and a falling objective (scaled to a
 * largest entry of 1). */
inline void expectRay(const Lp &O, const prstest::Sol &s, const std::string &what = "",
                      double tol = 1e-12) {
  double mx = 0.0;
  for (const auto *v : {&s.xc, &s.xx})
    for (double x : *v) mx = std::max(mx, std::fabs(x));
  ASSERT_GT(mx, 0.0) << what;
  const double f = 1.0 / mx;
  const std::vector<double> ax = O.times(s.xx);
  auto cone = [&](int bk, double v, const char *kind, int k) {
    if (lo(bk)) {
      EXPECT_GE(v * f, -tol) << what << kind << k;
    }
    if (up(bk)) {
      EXPECT_LE(v * f, tol) << what << kind << k;
    }
  };
  double obj = 0.0;
  for (int i = 0; i < O.m; ++i) {
    if (O.bkc[i] != KRV_BK_FR) {
      EXPECT_LE(std::fabs(ax[i] - s.xc[i]) * f, tol) << what << " row " << i;
    }
    cone(O.bkc[i], s.xc[i], " row ", i);
    obj += O.cc[i] * s.xc[i] * f;
  }
  for (int j = 0; j < O.n; ++j) {
    cone(O.bkx[j], s.xx[j], " column ", j);
    obj += O.c[j] * s.xx[j] * f;
  }
  EXPECT_LT(obj, -tol) << what;
}

/* A basis of m distinct entries, each an item with key 1, and every item
 * with key 1 in it. */
inline void expectBasis(int m, const std::vector<optbasrec> &basis, const prstest::Sol &s,
                        const std::string &what = "") {
  std::vector<int> inrow(m, 0), incol(s.skx.size(), 0);
  for (int k = 0; k < m; ++k) {
    const optbasrec &b = basis[k];
    if (b.kind == OPT_BAS_CON) {
      ASSERT_TRUE(b.index >= 0 && b.index < m) << what;
      EXPECT_EQ(s.skc[b.index], KRV_SK_BAS) << what << " row " << b.index;
      EXPECT_EQ(inrow[b.index]++, 0) << what << " row " << b.index;
    } else {
      ASSERT_EQ(b.kind, OPT_BAS_VAR) << what;
      ASSERT_TRUE(b.index >= 0 && b.index < (int)incol.size()) << what;
      EXPECT_EQ(s.skx[b.index], KRV_SK_BAS) << what << " column " << b.index;
      EXPECT_EQ(incol[b.index]++, 0) << what << " column " << b.index;
    }
  }
  int basic = 0;
  for (int k : s.skc) basic += k == KRV_SK_BAS;
  for (int k : s.skx) basic += k == KRV_SK_BAS;
  EXPECT_EQ(basic, m) << what;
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
