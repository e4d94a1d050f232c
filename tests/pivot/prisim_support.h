/* Primal simplex runs for the tests: a linear program held in vectors,
 * the records, workspaces and LU object of a run, the cold start the
 * simplex pipeline builds (every row's slack basic on its own row), and
 * independent checks of what a run returns. */
#ifndef KORVA_TESTS_PIVOT_PRISIM_SUPPORT_H
#define KORVA_TESTS_PIVOT_PRISIM_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "korva.h"
#include "korva/korva_int.h"
#include "korva/korva_opt.h"
#include "optimize/lp_fixture.h"
#include "pivot/prisim.h"
#include "pivot_helpers.h"

namespace simtest {

using lpfix::INF;
using lpfix::haslo;
using lpfix::hasup;

/* minimize cc'xc + c'xx + cfix, xc = A xx, bounds by key. */
struct Lp : lpfix::Lp {
  /* Rows as dense coefficient lists. */
  void rows(const std::vector<std::vector<double>> &r) {
    for (auto &col : cols) col.clear();
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j)
        if (r[i][j] != 0.0) cols[j].push_back({i, r[i][j]});
  }
  void con(int i, int bk, double l, double u) {
    bkc[i] = bk;
    blc[i] = haslo(bk) ? l : -INF;
    buc[i] = hasup(bk) ? u : INF;
  }
  void var(int j, int bk, double l, double u) {
    bkx[j] = bk;
    blx[j] = haslo(bk) ? l : -INF;
    bux[j] = hasup(bk) ? u : INF;
  }
  std::vector<double> ttimes(const std::vector<double> &y) const {
    std::vector<double> r(n, 0.0);
    for (int j = 0; j < n; ++j)
      for (auto &e : cols[j]) r[j] += e.second * y[e.first];
    return r;
  }
  mpstest::ColMat colmat() const {
    mpstest::ColMat a = pivtest::from_columns(m, cols);
    a.n = n;
    return a;
  }
};

/* min -x1 - x2, x1 + 2x2 <= 4, 3x1 + x2 <= 6, x >= 0: x = (1.6, 1.2). */
inline Lp first_lp() {
  Lp lp;
  lp.resize(2, 2);
  lp.rows({{1, 2}, {3, 1}});
  lp.con(0, KRV_BK_UP, 0, 4);
  lp.con(1, KRV_BK_UP, 0, 6);
  lp.c = {-1, -1};
  return lp;
}

/* Degenerate LPs on which the largest-coefficient rule cycles; optima
 * -0.05 and -2. */
inline Lp beale_lp() {
  Lp beale;
  beale.resize(3, 4);
  beale.rows({{0.25, -60, -0.04, 9}, {0.5, -90, -0.02, 3}, {0, 0, 1, 0}});
  beale.con(0, KRV_BK_UP, 0, 0);
  beale.con(1, KRV_BK_UP, 0, 0);
  beale.con(2, KRV_BK_UP, 0, 1);
  beale.c = {-0.75, 150, -0.02, 6};
  return beale;
}
inline Lp second_cycling_lp() {
  Lp second;
  second.resize(3, 4);
  second.rows({{-2, -9, 1, 9}, {1.0 / 3, 1, -1.0 / 3, -2}, {2, 3, -1, -12}});
  second.con(0, KRV_BK_UP, 0, 0);
  second.con(1, KRV_BK_UP, 0, 0);
  second.con(2, KRV_BK_UP, 0, 2);
  second.c = {-2, -3, 1, 12};
  return second;
}

/* The linear part of a task (read with KRV_readdata), minimizing. */
inline Lp lp_from_task(KRVtask_t task) {
  spmat av{};
  optprob p{};
  KRV_getoptprob(task, &av, &p);
  Lp lp;
  lp.resize(p.numcon, p.numvar);
  const double sign = task->iparval[KRV_IPAR_OBJECTIVE_SENSE] == KRV_OBJECTIVE_SENSE_MAX ? -1 : 1;
  for (int i = 0; i < lp.m; ++i) {
    lp.bkc[i] = p.bkc[i];
    lp.blc[i] = p.blc[i];
    lp.buc[i] = p.buc[i];
    lp.cc[i] = p.cc ? sign * p.cc[i] : 0.0;
  }
  for (int j = 0; j < lp.n; ++j) {
    lp.bkx[j] = p.bkx[j];
    lp.blx[j] = p.blx[j];
    lp.bux[j] = p.bux[j];
    lp.c[j] = sign * p.c[j];
    for (int k = av.ptrb[j]; k < av.ptre[j]; ++k) lp.cols[j].push_back({av.sub[k], av.val[k]});
  }
  lp.cfix = sign * p.cfix;
  return lp;
}

/* Records, workspaces and factor of one problem; runs may follow one
 * another (warm starts). */
struct SimRun {
  const Lp &lp;
  memman *mm;
  spmat *acol = nullptr, *arow = nullptr;
  lufactor *lf = nullptr;
  std::vector<basis> bas;
  std::vector<int> skc, skx, iw1, iw2;
  std::vector<double> xc, xx, xb, y, slc, suc, slx, sux, rwei, xwei, rw1, rw2;
  pivlppar par{};
  pivlpprob prob{};
  pivlpsol sol{};
  pivlpinf inf{};

  SimRun(const Lp &l, memman *m_, int pricing = 1) : lp(l), mm(m_) {
    const int m = lp.m, n = lp.n;
    acol = pivtest::make_spmat(mm, lp.colmat());
    spmat_transpose(acol, nullptr, 0, 0, &arow);
    lu_make(mm, nullptr, m, m, &lf);
    bas.resize(m);
    skc.assign(m, 0);
    skx.assign(n, 0);
    xc.assign(m, 0.0);
    xx.assign(n, 0.0);
    xb.assign(m, 0.0);
    y.assign(m, 0.0);
    slc.assign(m, 0.0);
    suc.assign(m, 0.0);
    slx.assign(n, 0.0);
    sux.assign(n, 0.0);
    rwei.assign(m, 0.0);
    xwei.assign(n, 0.0);
    iw1.assign(std::max(11 * m + 2, 3 * m + n) + m, 0);
    iw2.assign(m + n, 0);
    rw1.assign(2 * n, 0.0);
    rw2.assign(4 * m, 0.0);
    pivlp_setdefaults(&par);
    par.pricing = pricing;
    prob.numcon = m;
    prob.numvar = n;
    prob.cc = lp.cc.data();
    prob.cx = lp.c.data();
    prob.cfix = lp.cfix;
    prob.arow = arow;
    prob.acol = acol;
    prob.bkc = lp.bkc.data();
    prob.blc = lp.blc.data();
    prob.buc = lp.buc.data();
    prob.bkx = lp.bkx.data();
    prob.blx = lp.blx.data();
    prob.bux = lp.bux.data();
    sol.bas = bas.data();
    sol.skc = skc.data();
    sol.skx = skx.data();
    sol.xc = xc.data();
    sol.xx = xx.data();
    sol.xb = xb.data();
    sol.y = y.data();
    sol.slc = slc.data();
    sol.suc = suc.data();
    sol.slx = slx.data();
    sol.sux = sux.data();
    slack_start();
  }
  ~SimRun() {
    lu_free(&lf);
    spmat_free(&arow);
    spmat_free(&acol);
  }
  SimRun(const SimRun &) = delete;
  SimRun &operator=(const SimRun &) = delete;

  /* Rows basic on their own rows; FX at blx (5), LO and RA at blx (3), UP
   * at bux (4), FR at 0 (7). */
  void slack_start() {
    for (int i = 0; i < lp.m; ++i) {
      bas[i] = basis{PIV_SLK, i};
      skc[i] = 1;
      xc[i] = xb[i] = 0.0;
    }
    for (int j = 0; j < lp.n; ++j) {
      switch (lp.bkx[j]) {
        case KRV_BK_FX: skx[j] = 5; xx[j] = lp.blx[j]; break;
        case KRV_BK_LO:
        case KRV_BK_RA: skx[j] = 3; xx[j] = lp.blx[j]; break;
        case KRV_BK_UP: skx[j] = 4; xx[j] = lp.bux[j]; break;
        default: skx[j] = 7; xx[j] = 0.0; break;
      }
    }
    lu_clrisfac(lf);
    inf = pivlpinf{};
  }
  void crash() {
    std::vector<int> w(5 * lp.m + 2 * lp.n + 1);
    lindep_crash(nullptr, &par, &prob, &sol, (int)w.size(), w.data());
  }
  void run(pivlpcbfunc cb = nullptr, void *h = nullptr) {
    double *rw = par.pricing == 1 ? nullptr : rwei.data(), *xw = par.pricing == 1 ? nullptr : xwei.data();
    pivlp_primalsimplex(nullptr, &par, &prob, &sol, &inf, rw, xw, h, cb, lf, (int)iw1.size(),
                        iw1.data(), (int)iw2.size(), iw2.data(), (int)rw1.size(), rw1.data(),
                        (int)rw2.size(), rw2.data());
  }
  double dualobj() const {
    std::vector<double> s = reduced_costs();
    return pivlp_dualobj(lp.m, lp.n, lp.cfix, lp.bkc.data(), lp.blc.data(), lp.buc.data(),
                         lp.blx.data(), lp.bux.data(), skc.data(), skx.data(), y.data(),
                         s.data());
  }
  /* cx - A'y from the returned y. */
  std::vector<double> reduced_costs() const {
    std::vector<double> s = lp.ttimes(y);
    for (int j = 0; j < lp.n; ++j) s[j] = lp.c[j] - s[j];
    return s;
  }
  /* Number of basis entries of each kind. */
  int count(int vt) const {
    int c = 0;
    for (auto &e : bas) c += e.vt == vt;
    return c;
  }
};

/* Scaled certificate of infeasibility: the identity
 * slx - sux + A'(slc - suc) = 0 and the Farkas value
 * blc'slc - buc'suc + blx'slx - bux'sux, both over the largest dual. */
struct Farkas {
  double identity = 0.0; /* largest residual of the identity, scaled */
  double value = 0.0;    /* Farkas value, scaled */
  double negative = 0.0; /* most negative bound dual, scaled */
  double offside = 0.0;  /* largest bound dual on a missing side, scaled */
};

template <class Run>
Farkas farkas(const Lp &lp, const Run &r) {
  Farkas f;
  double mx = 0.0;
  for (int i = 0; i < lp.m; ++i) mx = std::max({mx, std::fabs(r.slc[i]), std::fabs(r.suc[i])});
  for (int j = 0; j < lp.n; ++j) mx = std::max({mx, std::fabs(r.slx[j]), std::fabs(r.sux[j])});
  if (mx == 0.0) mx = 1.0;
  std::vector<double> d(lp.m);
  for (int i = 0; i < lp.m; ++i) d[i] = (r.slc[i] - r.suc[i]) / mx;
  std::vector<double> at = lp.ttimes(d);
  for (int j = 0; j < lp.n; ++j)
    f.identity = std::max(f.identity, std::fabs((r.slx[j] - r.sux[j]) / mx + at[j]));
  auto side = [&](int bk, double l, double u, double sl, double su) {
    sl /= mx;
    su /= mx;
    f.negative = std::min({f.negative, sl, su});
    if (haslo(bk))
      f.value += l * sl;
    else
      f.offside = std::max(f.offside, std::fabs(sl));
    if (hasup(bk))
      f.value -= u * su;
    else
      f.offside = std::max(f.offside, std::fabs(su));
  };
  for (int i = 0; i < lp.m; ++i) side(lp.bkc[i], lp.blc[i], lp.buc[i], r.slc[i], r.suc[i]);
  for (int j = 0; j < lp.n; ++j) side(lp.bkx[j], lp.blx[j], lp.bux[j], r.slx[j], r.sux[j]);
  return f;
}

}  // namespace simtest

#endif
