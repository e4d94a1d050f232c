/* Round trips of planted reductions.  For every record type, random
 * problems get the item that the reduction removes planted in them; the
 * reduced problem goes through the preparation to glpsol (a separate
 * program) and back, and postsolve must give an optimal solution of the
 * original problem, which glpsol solves too.  Around an infeasible and an
 * unbounded core the same plantings carry a Farkas certificate and a ray
 * of the reduced problem (found by glpsol) back to the original. */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "optimize/peer_fixture.h"
#include "prslv_driver.h"
#include "prslv_peercert.h"
#include "prslv_plant.h"
#include "prslv_support.h"

namespace {

using namespace plant;
using lpfix::Kkt;
using peerfix::PeerSol;
using prsrun::expectFarkas;
using peercert::GenLp;
using peercert::farkas;
using peercert::solveGen;

// The names stand in the order of the record type numbers 0 to 17, the range both suites run over.
// They also become test name suffixes, so a new type needs its entry at the right place, in
// letters and digits.
const char *typeName(int type) {
  static const char *names[] = {"Confix",      "Confree",    "Consin",       "Conforce",
                                "Varfix",      "Blkfix",     "Elimination",  "ConfixLo",
                                "ConfixUp",    "VarfixLo",   "VarfixUp",     "VarrelaxLo",
                                "VarrelaxUp",  "Varrelax",   "Dupvar",       "VarfixFree",
                                "Dupcon",      "Dupconandvar"};
  return names[type];
}

/* Largest magnitude of finite data and of the solution, for relative
 * measures. */
double scaleOf(const Lp &lp, const prstest::Sol &s) {
  // Starting at 1 keeps the measure from falling below an absolute one when the data are small;
  // with a largest entry of 50, a tolerance of 1e-8 times the scale is 5e-7.
  double v = 1.0;
  auto upd = [&](double x) {
    // The cut at 1e20 leaves out open sides, which would otherwise make the scale so large that
    // the residual checks say nothing.
    if (std::fabs(x) < 1e20) v = std::max(v, std::fabs(x));
  };
  for (double x : lp.blc) upd(x);
  for (double x : lp.buc) upd(x);
  for (double x : lp.blx) upd(x);
  for (double x : lp.bux) upd(x);
  for (double x : lp.c) upd(x);
  for (double x : lp.cc) upd(x);
  for (const auto *vec : {&s.xc, &s.xx, &s.y, &s.slc, &s.suc, &s.slx, &s.sux})
    for (double x : *vec) upd(x);
  return v;
}

// Copies keys, sides, costs and the constant but not the entries of R.cols: the postsolve has to
// take the coefficients it needs from the records.
prstest::Prob probOf(const Lp &R) {
  prstest::Prob p;
  p.resize(R.m, R.n);
  p.bkc = R.bkc;
  p.blc = R.blc;
  p.buc = R.buc;
  p.cc = R.cc;
  p.bkx = R.bkx;
  p.blx = R.blx;
  p.bux = R.bux;
  p.cx = R.c;
  p.cfix = R.cfix;
  return p;
}

// optimum() solves a problem through the task and leaves its interior solution there,
// taskSolution() copies that out, and replay() turns it into a solution of the original. The
// solves share one task, so the copy has to be taken before optimum() is called again.
class PlantedRoundTrip : public lpfix::LpTask {
 protected:
  void SetUp() override {
    lpfix::LpTask::SetUp();
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_PRIMAL), 0);
    pm = memman_make(testalloc::alloc, testalloc::release);
    ASSERT_NE(pm, nullptr);
  }
  void TearDown() override {
    memman_delete(&pm);
    lpfix::LpTask::TearDown();
  }

  /* glpsol's optimum of lp through the preparation; false (with why) when
   * it could not be solved. */
  bool optimum(const Lp &lp, double *obj, PeerSol *sol, std::string *why) {
    load(lp);
    views();
    itr.prosta = bas.prosta = 0;
    optprep *q = nullptr;
    if (opt_prepare(&par, &prob, &itr, &bas, &q) != 0) {
      *why = "prepare";
      return false;
    }
    // A prepared problem without rows is not given to glpsol; the result is then false and why
    // keeps its old text.
    bool ok = q->rnumcon > 0 && peerfix::solveWithPeer("glpsol", ::testing::TempDir(), q, sol, why);
    // The constant that the preparation split off is added back: a peer value of 3.5 with q->cfix
    // 2 means an optimum of 5.5.
    if (ok) {
      *obj = sol->obj + q->cfix;
      peerfix::handBackInterior(q, *sol);
      ok = opt_reverse(&prob, q, &itr, nullptr) == 0;
    } else {
      // The failing path reverses as well, with no solution to fill, so that a successful
      // opt_prepare is followed by opt_reverse and opt_freeprep either way.
      opt_reverse(&prob, q, nullptr, nullptr);
    }
    opt_freeprep(&q);
    return ok;
  }

  /* The interior solution in the task after optimum(). */
  prstest::Sol taskSolution(int m, int n) const {
    prstest::Sol s;
    s.skc.assign(itr.skc, itr.skc + m);
    s.skx.assign(itr.skx, itr.skx + n);
    s.xc.assign(itr.xc, itr.xc + m);
    s.xx.assign(itr.xx, itr.xx + n);
    s.y.assign(itr.y, itr.y + m);
    s.slc.assign(itr.slc, itr.slc + m);
    s.suc.assign(itr.suc, itr.suc + m);
    s.slx.assign(itr.slx, itr.slx + n);
    s.sux.assign(itr.sux, itr.sux + n);
    return s;
  }

  /* Postsolve of s through P's records over the reduced problem. */
  int replay(const Planted &P, int solsta, prstest::Sol &s) {
    prstest::Prob pr = probOf(P.R);
    const prstest::Prob before = pr;
    prsdat *pd = prstest::makeOver(pm, pr);
    EXPECT_NE(pd, nullptr);
    if (!pd) return -1;
    for (const Rec &r : P.recs) prstest::push(pd, r);
    prslvpar par = prstest::defaultPar();
    prsstat st{};
    const int res = prstest::postsolve(par, pd, &st, solsta, s);
    EXPECT_TRUE(pr == before) << "postsolve changed the presolved problem";
    prstest::emptyStack(pd);
    prslv_free(&pd);
    return res;
  }

  memman *pm = nullptr;
};

class OptimalRoundTrip : public PlantedRoundTrip, public ::testing::WithParamInterface<int> {};

TEST_P(OptimalRoundTrip, PostsolvedPeerSolutionIsOptimalForTheOriginal) {
  if (!peerfix::havePeer("glpsol")) GTEST_SKIP() << "glpsol is not installed";
  const int type = GetParam();
  std::mt19937 rng(9000 + type);
  int done = 0;
  // plantType may refuse a random model, so up to 400 attempts are allowed for 20 plantings;
  // running out of attempts is caught by the count after the loop.
  for (int attempt = 0; done < 20 && attempt < 400; ++attempt) {
    const int m = 5 + (int)(rng() % 8), n = 5 + (int)(rng() % 8);
    Model M = baseModel(m, n, rng);
    Planted P;
    if (!plantType(type, done, M, rng, &P)) continue;
    // Read after plantType, which has put the item into M: O is the original with the item, P.R
    // the problem without it.
    const Lp &O = M.lp;
    double objO = 0.0, objR = 0.0;
    PeerSol so, sr;
    std::string why;
    ASSERT_TRUE(optimum(O, &objO, &so, &why)) << typeName(type) << " original: " << why;
    // The reduced problem has to be solved second, because taskSolution below reads whatever the
    // task solved last.
    ASSERT_TRUE(optimum(P.R, &objR, &sr, &why)) << typeName(type) << " reduced: " << why;
    /* the reduction keeps the optimal value */
    EXPECT_NEAR(objR, objO, 1e-8 * std::max(1.0, std::fabs(objO))) << typeName(type) << " " << done;
    prstest::Sol s = taskSolution(P.R.m, P.R.n);
    ASSERT_EQ(replay(P, KRV_SOL_STA_OPTIMAL, s), 0) << typeName(type) << " " << done;
    const Kkt k = lpfix::kkt(O, s.xc.data(), s.xx.data(), s.y.data(), s.slc.data(), s.suc.data(),
                             s.slx.data(), s.sux.data());
    const double sc = scaleOf(O, s);
    EXPECT_LE(k.primal, 1e-8 * sc) << typeName(type) << " " << done;
    EXPECT_LE(k.dual, 1e-8 * sc) << typeName(type) << " " << done;
    EXPECT_LE(k.compl_, 1e-8 * sc) << typeName(type) << " " << done;
    const double obj = O.objective(s.xc, s.xx);
    EXPECT_NEAR(obj, objO, 1e-8 * std::max(1.0, std::fabs(objO))) << typeName(type) << " " << done;
    ++done;
  }
  EXPECT_EQ(done, 20) << typeName(type);
}

INSTANTIATE_TEST_SUITE_P(Types, OptimalRoundTrip, ::testing::Range(0, 18),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return std::string(typeName(i.param));
                         });

/* ---- certificates ---- */

/* x0 + x1 >= 3, x in [0, 1]^2, with random rows over all columns and three
 * more columns around x = (1, 1, ...). */
Model infeasibleCore(std::mt19937 &rng) {
  Model M = baseModel(4, 5, rng);
  Lp &lp = M.lp;
  // Row 0 is emptied in every column before the core is written, so that it reads x0 + x1 and
  // nothing else; with both at most 1 it reaches 2, short of 3.
  for (int j = 0; j < lp.n; ++j)
    lp.cols[j].erase(std::remove_if(lp.cols[j].begin(), lp.cols[j].end(),
                                    [](auto &e) { return e.first == 0; }),
                     lp.cols[j].end());
  lp.cols[0].push_back({0, 1.0});
  lp.cols[1].push_back({0, 1.0});
  for (int j = 0; j < 2; ++j) {
    lp.bkx[j] = KRV_BK_RA;
    lp.blx[j] = 0.0;
    lp.bux[j] = 1.0;
    M.x0[j] = 1.0;
  }
  lp.bkc[0] = KRV_BK_LO;
  lp.blc[0] = 3.0;
  lp.buc[0] = INF;
  // Rows from 1 on get new sides around their activity at the changed x0, so the conflict comes
  // from row 0 and the bounds of its two columns.
  for (int i = 1; i < lp.m; ++i) around(lp.bkc[i], act(M, i), rng, &lp.blc[i], &lp.buc[i]);
  M.prot = 1;
  M.protc = 2;
  return M;
}

/* min -x0 subject to x0 - x1 = 0, x >= 0, with random rows over three more
 * columns around x = 0. */
Model unboundedCore(std::mt19937 &rng) {
  Model M = baseModel(4, 5, rng);
  Lp &lp = M.lp;
  // Besides row 0, columns 0 and 1 lose all their entries, so no random row can stop the direction
  // x0 = x1 = t, along which row 0 stays at 0 and the objective falls by t.
  for (int j = 0; j < lp.n; ++j) lp.cols[j].erase(
      std::remove_if(lp.cols[j].begin(), lp.cols[j].end(),
                     [j](auto &e) { return e.first == 0 || j < 2; }),
      lp.cols[j].end());
  lp.cols[0] = {{0, 1.0}};
  lp.cols[1] = {{0, -1.0}};
  for (int j = 0; j < 2; ++j) {
    lp.bkx[j] = KRV_BK_LO;
    lp.blx[j] = 0.0;
    lp.bux[j] = INF;
    M.x0[j] = 0.0;
  }
  lp.c[0] = -1.0;
  lp.c[1] = 0.0;
  lp.bkc[0] = KRV_BK_FX;
  lp.blc[0] = lp.buc[0] = 0.0;
  lp.cc[0] = 0.0;
  for (int i = 1; i < lp.m; ++i) around(lp.bkc[i], act(M, i), rng, &lp.blc[i], &lp.buc[i]);
  M.prot = 1;
  M.protc = 2;
  return M;
}

/* A ray of R with objective -1, found by glpsol: false when there is
 * none. */
bool ray(const Lp &R, prstest::Sol *s) {
  GenLp g;
  // One row more than R has: rows 0 to m-1 say A x - xc = 0, and row m sets the objective change
  // to -1, which also rules out the zero vector.
  g.nr = R.m + 1;
  g.rhs.assign(g.nr, 0.0);
  g.rhs[R.m] = -1.0;
  // Finite sides become 0 and open sides stay open: a range [1, 3] allows no movement, a lone
  // lower bound of 1 any movement upwards.
  auto cone = [&](int bk, double *l, double *u) {
    *l = lo(bk) ? 0.0 : -INF;
    *u = up(bk) ? 0.0 : INF;
  };
  double l, u;
  for (int j = 0; j < R.n; ++j) {
    cone(R.bkx[j], &l, &u);
    const int v = g.addCol(l, u);
    g.cols[v] = R.cols[j];
    if (R.c[j] != 0.0) g.cols[v].push_back({R.m, R.c[j]});
  }
  // The row activities follow the columns as variables n to n + m - 1, each with -1 in its own
  // row; the results are read back with the same offset.
  for (int i = 0; i < R.m; ++i) {
    cone(R.bkc[i], &l, &u);
    const int v = g.addCol(l, u);
    g.cols[v] = {{i, -1.0}};
    if (R.cc[i] != 0.0) g.cols[v].push_back({R.m, R.cc[i]});
  }
  std::vector<double> x;
  std::string why;
  if (!solveGen(g, &x, &why)) return false;
  s->resize(R.m, R.n);
  // The exact comparison with 0 fits the cones, whose finite sides are 0. With both sides finite
  // the lower one is tried first, and a free item gets KRV_SK_SUPBAS even at 0.
  auto status = [](int bk, double v) {
    return bk == KRV_BK_FX ? KRV_SK_FIX : v == 0.0 && lo(bk) ? KRV_SK_LOW
           : v == 0.0 && up(bk)                          ? KRV_SK_UPR
                                                         : KRV_SK_SUPBAS;
  };
  for (int j = 0; j < R.n; ++j) s->xx[j] = x[j], s->skx[j] = status(R.bkx[j], x[j]);
  for (int i = 0; i < R.m; ++i) s->xc[i] = x[R.n + i], s->skc[i] = status(R.bkc[i], x[R.n + i]);
  return true;
}

/* A ray of O: A x = xc in the recession cones, falling objective. */
void expectRay(const Lp &O, const prstest::Sol &s, const std::string &what) {
  double mx = 0.0;
  for (const auto *v : {&s.xc, &s.xx})
    for (double x : *v) mx = std::max(mx, std::fabs(x));
  ASSERT_GT(mx, 0.0) << what;
  // Scales the largest component to 1, so that the tolerance does not depend on the length of the
  // ray: with a largest entry of 50, a residual of 5e-8 counts as 1e-9.
  const double f = 1.0 / mx, tol = 1e-9;
  std::vector<double> ax = O.times(s.xx);
  double obj = 0.0;
  for (int i = 0; i < O.m; ++i) {
    EXPECT_LE(std::fabs(ax[i] - s.xc[i]) * f, tol) << what << " row " << i;
    // A finite side is checked against 0 and not its own value, since a ray is a direction; an
    // item with both sides finite must stay put.
    if (lo(O.bkc[i])) {
      EXPECT_GE(s.xc[i] * f, -tol) << what << " row " << i;
    }
    if (up(O.bkc[i])) {
      EXPECT_LE(s.xc[i] * f, tol) << what << " row " << i;
    }
    obj += O.cc[i] * s.xc[i] * f;
  }
  for (int j = 0; j < O.n; ++j) {
    if (lo(O.bkx[j])) {
      EXPECT_GE(s.xx[j] * f, -tol) << what << " column " << j;
    }
    if (up(O.bkx[j])) {
      EXPECT_LE(s.xx[j] * f, tol) << what << " column " << j;
    }
    obj += O.c[j] * s.xx[j] * f;
  }
  EXPECT_LT(obj, -tol) << what;
}

class CertificateRoundTrip : public PlantedRoundTrip, public ::testing::WithParamInterface<int> {};

TEST_P(CertificateRoundTrip, FarkasCertificateAndRaySurvivePostsolve) {
  if (!peerfix::havePeer("glpsol")) GTEST_SKIP() << "glpsol is not installed";
  const int type = GetParam();
  std::mt19937 rng(7000 + type);
  int nfarkas = 0, nray = 0, planted = 0;
  // Even attempts use the infeasible core, odd ones the unbounded core. planted goes up before the
  // certificate is sought, so a planting without one still counts towards the 32.
  for (int attempt = 0; planted < 32 && attempt < 400; ++attempt) {
    const bool unb = attempt % 2 == 1;
    Model M = unb ? unboundedCore(rng) : infeasibleCore(rng);
    Planted P;
    if (!plantType(type, planted, M, rng, &P)) continue;
    ++planted;
    prstest::Sol s;
    const std::string what = std::string(typeName(type)) + (unb ? " ray " : " farkas ") +
                             std::to_string(planted);
    if (!unb) {
      if (!farkas(P.R, &s)) continue;
      ASSERT_EQ(replay(P, KRV_SOL_STA_PRIM_INFEAS_CER, s), 0) << what;
      expectFarkas(M.lp, s, what);
      ++nfarkas;
    } else {
      if (!ray(P.R, &s)) continue;
      ASSERT_EQ(replay(P, KRV_SOL_STA_DUAL_INFEAS_CER, s), 0) << what;
      expectRay(M.lp, s, what);
      ++nray;
    }
  }
  // If every attempt plants, each kind has 16 plantings, so up to 10 of them may yield no
  // certificate.
  EXPECT_GE(nfarkas, 6) << typeName(type);
  EXPECT_GE(nray, 6) << typeName(type);
}

INSTANTIATE_TEST_SUITE_P(Types, CertificateRoundTrip, ::testing::Range(0, 18),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return std::string(typeName(i.param));
                         });

}  // namespace
