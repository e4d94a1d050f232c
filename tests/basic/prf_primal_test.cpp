/* Primal purification from optimal points that are not vertices: every
 * super-basic variable ends on a bound or in the basis, the basis is
 * nonsingular, the rows and the objective keep the start's values; and
 * the certificate of an unbounded problem. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "prf_fixture.h"
#include "support/capture.h"

namespace {

using namespace prftest;

class Primal : public testalloc::MemmanFixture {
 protected:
  /* crash, purification and nonbasic values as the driver runs them;
   * returns what the run printed */
  std::string purify(PrfRun &r, int loglevel = 3) {
    r.par.loglevel = loglevel;
    return captured([&] {
      r.crash();
      ASSERT_EQ(r.inf.result, 0);
      r.primal();
      ASSERT_EQ(r.inf.result, 0);
      if (r.inf.prosta != OPT_PRO_DINFEAS) r.setnonbasx();
    });
  }
  void expect_purified(PrfRun &r, const std::string &out) {
    /* nothing was forced onto a bound by the cleaning-up step */
    EXPECT_EQ(out.find("BEGIN Cleaning up"), std::string::npos);
    expect_vertex(mm, r, true, 1e-9);
    r.par.loglevel = 0;
    r.priinf();
    expect_measures(primal_measures(r), r.inf.pri, 1e-9);
    EXPECT_EQ(r.inf.pri.numviol, 0);
  }
};

/* Transportation problem with equal costs: every feasible flow is
 * optimal; the proportional one lies strictly inside. */
Lp transportation(int ns, int nd, std::vector<double> *x) {
  Lp lp;
  lp.resize(ns + nd, ns * nd);
  std::vector<double> s(ns), d(nd, 3.0);
  double total = 0.0;
  for (int i = 0; i < ns; ++i) total += (s[i] = 3.0 + i % 4);
  for (int j = 0; j < nd; ++j) d[j] = total / nd;
  x->assign(ns * nd, 0.0);
  for (int i = 0; i < ns; ++i)
    for (int j = 0; j < nd; ++j) {
      const int k = i * nd + j;
      lp.cols[k] = {{i, 1.0}, {ns + j, 1.0}};
      lp.c[k] = 1.0;
      (*x)[k] = s[i] * d[j] / total;
    }
  for (int i = 0; i < ns; ++i) lp.b[i] = s[i];
  for (int j = 0; j < nd; ++j) lp.b[ns + j] = d[j];
  return lp;
}

TEST_F(Primal, TransportationProblemWithEqualCosts) {
  std::vector<double> x;
  Lp lp = transportation(20, 30, &x);
  PrfRun r(mm, lp, x, classify(lp, x, 1e-9));
  int nsb = 0;
  for (int k : r.icsk) nsb += k == OPT_SK_SUPBAS;
  ASSERT_EQ(nsb, 600);
  const std::string out = purify(r, 4);
  /* 600 super-basic variables: the triangular batches ran */
  EXPECT_NE(out.find("BEGIN First triangular block."), std::string::npos);
  EXPECT_NE(out.find("BEGIN Decompose"), std::string::npos);
  expect_purified(r, out);
  /* one row is dependent: an artificial stays, at zero */
  int nart = 0;
  for (int k = 0; k < r.m; ++k)
    if (r.bas[k].vt == PIV_ART) {
      ++nart;
      EXPECT_LE(std::fabs(r.xb[k]), 1e-12);
    }
  EXPECT_EQ(nart, 1);
  EXPECT_EQ(r.inf.pri.iter, r.inf.pri.iteracc);
  EXPECT_GE(r.inf.pri.iter, 600 - 49);
}

TEST_F(Primal, OutOfMemoryInARefactorizationEndsWithResultOne) {
  std::vector<double> x;
  Lp lp = transportation(8, 12, &x);
  int failed = 0;
  bool done = false;
  for (long k = 1; k <= 100 && !done; ++k) {
    PrfRun r(mm, lp, x, classify(lp, x, 1e-9));
    r.par.lumaxupd = 5;
    r.normalise();
    r.crash();
    ASSERT_EQ(r.inf.result, 0);
    /* a store too small for the refactorizations to come */
    ASSERT_EQ(lu_putwsze(r.lf, 10), 0);
    testalloc::fail_at() = testalloc::calls() + k;
    r.primal();
    testalloc::fail_at() = 0;
    if (r.inf.result == 0) {
      done = true;
      r.setnonbasx();
      expect_vertex(mm, r, true, 1e-9);
    } else {
      EXPECT_EQ(r.inf.result, 1) << "k=" << k;
      ++failed;
    }
  }
  EXPECT_TRUE(done);
  EXPECT_GT(failed, 0);
}

TEST_F(Primal, FreeColumn) {
  /* x1 + x3 = 2, x2 + x3 = 3, x3 free, costs (1, 1, 2): objective 5
   * wherever the rows hold */
  Lp lp;
  lp.resize(2, 3);
  lp.cols[0] = {{0, 1.0}};
  lp.cols[1] = {{1, 1.0}};
  lp.cols[2] = {{0, 1.0}, {1, 1.0}};
  lp.bkx = {OPT_BK_LO, OPT_BK_LO, OPT_BK_FR};
  lp.blx = {0.0, 0.0, -INF};
  lp.b = {2.0, 3.0};
  lp.c = {1.0, 1.0, 2.0};
  const std::vector<double> x = {1.0, 2.0, 1.0};
  PrfRun r(mm, lp, x, classify(lp, x, 1e-9));
  const std::string out = purify(r);
  expect_purified(r, out);
  EXPECT_EQ(r.objective(r.oxx), 5.0);
}

/* A random problem whose every feasible point is optimal (c = A'y0), a
 * point strictly inside all bounds, free columns among them. */
Lp flat_lp(std::mt19937 &g, int m, int n, std::vector<double> *x) {
  std::uniform_real_distribution<double> u(-1, 1);
  Lp lp;
  lp.resize(m, n);
  x->assign(n, 0.0);
  std::vector<double> y(m);
  for (double &v : y) v = u(g);
  for (int j = 0; j < n; ++j) {
    std::set<int> rs;
    const int len = 1 + (int)(g() % 4);
    for (int t = 0; t < len; ++t) rs.insert((int)(g() % m));
    for (int i : rs) lp.cols[j].push_back({i, std::round(8.0 * u(g)) / 4.0 + 0.125});
    const int kind = (int)(g() % 5);
    lp.bkx[j] = kind < 2 ? OPT_BK_LO : kind == 2 ? OPT_BK_UP : kind == 3 ? OPT_BK_BO : OPT_BK_FR;
    lp.blx[j] = opt_haslower(lp.bkx[j]) ? -1.0 - (g() % 3) : -INF;
    lp.bux[j] = opt_hasupper(lp.bkx[j]) ? 1.0 + (g() % 3) : INF;
    (*x)[j] = 0.5 * u(g);
    double aty = 0.0;
    for (auto &e : lp.cols[j]) aty += e.second * y[e.first];
    lp.c[j] = aty;
  }
  lp.b = lp.times(*x);
  lp.cfix = 1.5;
  return lp;
}

TEST_F(Primal, RandomFlatProblems) {
  std::mt19937 g(23);
  const struct {
    int m, n, lumaxupd;
  } cases[] = {{5, 12, 100}, {40, 90, 100}, {150, 600, 100}, {150, 600, 10}, {300, 500, 25}};
  for (const auto &cs : cases) {
    std::vector<double> x;
    Lp lp = flat_lp(g, cs.m, cs.n, &x);
    PrfRun r(mm, lp, x, classify(lp, x, 1e-9));
    r.par.lumaxupd = cs.lumaxupd;
    r.normalise();
    SCOPED_TRACE("m=" + std::to_string(cs.m) + " n=" + std::to_string(cs.n) +
                 " lumaxupd=" + std::to_string(cs.lumaxupd));
    const std::string out = purify(r);
    expect_purified(r, out);
  }
}

TEST_F(Primal, RefactorizationsRestoreTheRowsOfTheStart) {
  /* x0 + x2 + x3 = 2.75, x1 + x2 + x3 = 2.75, x0, x1 in [0, 2.1] basic,
   * x2 = 0.5 and x3 = 0.25 super-basic.  x0's basic value has drifted by
   * 1e-5; with one LU update allowed, x3's pivot refactors the basis, and
   * the refinement that follows puts the rows back before x2 moves. */
  Lp lp;
  lp.resize(2, 4);
  lp.cols[0] = {{0, 1.0}};
  lp.cols[1] = {{1, 1.0}};
  lp.cols[2] = {{0, 1.0}, {1, 1.0}};
  lp.cols[3] = {{0, 1.0}, {1, 1.0}};
  lp.bkx = {OPT_BK_BO, OPT_BK_BO, OPT_BK_LO, OPT_BK_LO};
  lp.bux = {2.1, 2.1, INF, INF};
  lp.b = {2.75, 2.75};
  PrfRun r(mm, lp, {2.0, 2.0, 0.5, 0.25}, std::vector<int>(4, OPT_SK_SUPBAS));
  r.bas = {{PIV_STR, 0}, {PIV_STR, 1}};
  r.ocsk = {OPT_SK_BAS, OPT_SK_BAS, OPT_SK_SUPBAS, OPT_SK_SUPBAS};
  r.xb = {2.0 + 1e-5, 2.0};
  std::vector<int> iw(100), rows = {0, 1}, inew = {0, 1}, cand = {2, 3};
  std::vector<double> rw(10);
  ASSERT_EQ(r.factor(), 0);
  lu_puttrh(r.lf, 2, 1);
  prfprob p = r.record();
  int nrowc = 2;
  prf_purprilp(nullptr, &r.par, 0, 100.0, &p, &nrowc, rows.data(), inew.data(), 2, cand.data(),
               r.lf, &r.inf, 100, iw.data(), 10, rw.data());
  ASSERT_EQ(r.inf.result, 0);
  EXPECT_EQ(r.inf.pri.iter, 2);
  EXPECT_EQ(r.bas[0].j, 3); /* x0 left at its upper bound, x3 took row 0 */
  EXPECT_EQ(r.ocsk[0], OPT_SK_UPR);
  pivlp_putxb(2, r.bas.data(), nullptr, r.oxx.data(), r.xb.data());
  r.setnonbasx();
  const std::vector<double> ax = lp.times(r.oxx);
  EXPECT_NEAR(ax[0], 2.75, 1e-12);
  EXPECT_NEAR(ax[1], 2.75, 1e-12);
}

TEST_F(Primal, UnboundedDirectionGivesTheDualInfeasibilityCertificate) {
  /* min -x1, x1 - x2 = 0, x >= 0, from x = (1, 1) */
  Lp lp;
  lp.resize(1, 2);
  lp.cols[0] = {{0, 1.0}};
  lp.cols[1] = {{0, -1.0}};
  lp.c = {-1.0, 0.0};
  PrfRun r(mm, lp, {1.0, 1.0}, {OPT_SK_SUPBAS, OPT_SK_SUPBAS});
  r.par.mode = 1;
  purify(r, 0);
  EXPECT_EQ(r.inf.prosta, OPT_PRO_DINFEAS);
  EXPECT_EQ(r.inf.solsta, OPT_SOL_DINFCER);
  EXPECT_EQ(r.inf.cert, 1);
  EXPECT_EQ(r.inf.certvt, PIV_STR);
  const std::vector<double> &d = r.oxx;
  EXPECT_NEAR(lp.times(d)[0], 0.0, 1e-15);
  EXPECT_LT(lp.c[0] * d[0] + lp.c[1] * d[1], 0.0);
  EXPECT_GE(d[0], 0.0);
  EXPECT_GE(d[1], 0.0);
  EXPECT_GT(d[0] + d[1], 0.0);
  /* measured as a ray: against zero bounds, without cfix */
  r.priinf();
  EXPECT_EQ(r.inf.pri.numviol, 0);
  EXPECT_LE(r.inf.pri.maxres, 1e-15);
  EXPECT_EQ(r.inf.pri.obj, lp.c[0] * d[0] + lp.c[1] * d[1]);
}

TEST_F(Primal, NoSuperBasicVariablesOnlySetTheBasicValues) {
  Lp lp;
  lp.resize(2, 3);
  lp.cols[0] = {{0, 1.0}};
  lp.cols[1] = {{1, 2.0}};
  lp.cols[2] = {{0, 1.0}, {1, 1.0}};
  lp.b = {1.0, 2.0};
  PrfRun r(mm, lp, {1.0, 1.0, 0.0}, {OPT_SK_LOW, OPT_SK_LOW, OPT_SK_LOW});
  r.bas = {{PIV_STR, 0}, {PIV_STR, 1}};
  r.ocsk = {OPT_SK_BAS, OPT_SK_BAS, OPT_SK_LOW};
  r.oxx = {1.0, 1.0, 0.0};
  ASSERT_EQ(r.factor(), 0);
  r.primal();
  EXPECT_EQ(r.inf.result, 0);
  EXPECT_EQ(r.inf.pri.iter, 0);
  EXPECT_EQ(r.xb, (std::vector<double>{1.0, 1.0}));
}

TEST_F(Primal, PivotRefusedEverywhereIsForcedOntoTheNearerBound) {
  /* x0 + 1e5 x2 = b0, x1 + 5e-8 x2 = b1 with x0 free and x1 in [0, 1]
   * basic, x2 in [0, 1e9] at 5e8: x1 blocks x2 through a pivot below
   * 1e-12 of the largest |d_k|, which even the relaxed pass refuses. */
  Lp lp;
  lp.resize(2, 3);
  lp.cols[0] = {{0, 1.0}};
  lp.cols[1] = {{1, 1.0}};
  lp.cols[2] = {{0, 1.0e5}, {1, 5.0e-8}};
  lp.bkx = {OPT_BK_FR, OPT_BK_BO, OPT_BK_BO};
  lp.blx = {-INF, 0.0, 0.0};
  lp.bux = {INF, 1.0, 1.0e9};
  const std::vector<double> x = {1.0, 0.5, 5.0e8};
  lp.b = lp.times(x);
  PrfRun r(mm, lp, x, {OPT_SK_SUPBAS, OPT_SK_SUPBAS, OPT_SK_SUPBAS});
  r.bas = {{PIV_STR, 0}, {PIV_STR, 1}};
  r.ocsk = {OPT_SK_BAS, OPT_SK_BAS, OPT_SK_SUPBAS};
  ASSERT_EQ(r.factor(), 0);
  r.par.loglevel = 3;
  const std::string out = captured([&] { r.primal(); });
  EXPECT_NE(out.find("BEGIN Cleaning up."), std::string::npos);
  EXPECT_EQ(r.inf.result, 0);
  /* halfway between its bounds: to the lower one; xb untouched */
  EXPECT_EQ(r.ocsk[2], OPT_SK_LOW);
  EXPECT_EQ(r.oxx[2], 0.0);
  EXPECT_EQ(r.xb, (std::vector<double>{1.0, 0.5}));
  /* the measures show the residual the move left */
  r.par.loglevel = 0;
  r.priinf();
  expect_measures(primal_measures(r), r.inf.pri, 1e-12);
  EXPECT_NEAR(r.inf.pri.maxres, 5.0e13, 1.0);
}

TEST_F(Primal, TriangularEndsOfTheBasis) {
  /* first block: c4 = e4 is a column singleton, then c3 = e3 + e4, ...;
   * the entries stand at the wrong rows and carry their values */
  Lp lp;
  lp.resize(5, 5);
  for (int k = 0; k < 5; ++k) {
    lp.cols[k] = {{k, 1.0}};
    if (k + 1 < 5) lp.cols[k].push_back({k + 1, 1.0});
  }
  PrfRun r(mm, lp, std::vector<double>(5, 1.0), std::vector<int>(5, OPT_SK_SUPBAS));
  const int perm[5] = {3, 0, 4, 1, 2};
  for (int i = 0; i < 5; ++i) {
    r.bas[i] = {PIV_STR, perm[i]};
    r.xb[i] = 10.0 + perm[i];
    r.ocsk[perm[i]] = OPT_SK_BAS;
  }
  prfprob p = r.record();
  std::vector<int> rows = {0, 1, 2, 3, 4}, inew = rows, iw(15);
  int lt = -1, ut = -1;
  prf_dotrian(&r.par, nullptr, &p, 5, rows.data(), inew.data(), &lt, &ut, 15, iw.data());
  EXPECT_EQ(lt, 5);
  EXPECT_EQ(ut, 0);
  for (int q = 0; q < 5; ++q) {
    const int i = rows[q];
    EXPECT_EQ(inew[i], q);
    /* column c_i at row i, rows from the last to the first */
    EXPECT_EQ(i, 4 - q);
    EXPECT_EQ(r.bas[i].j, i);
    EXPECT_EQ(r.xb[i], 10.0 + i);
  }

  /* no column singleton; row 2 holds only c2: the last block */
  Lp lq;
  lq.resize(3, 3);
  lq.cols[0] = {{0, 1.0}, {1, 1.0}};
  lq.cols[1] = {{0, 1.0}, {1, 2.0}};
  lq.cols[2] = {{0, 1.0}, {1, 1.0}, {2, 1.0}};
  PrfRun s(mm, lq, std::vector<double>(3, 1.0), std::vector<int>(3, OPT_SK_SUPBAS));
  s.bas = {{PIV_STR, 2}, {PIV_STR, 0}, {PIV_STR, 1}};
  s.xb = {12.0, 10.0, 11.0};
  s.ocsk.assign(3, OPT_SK_BAS);
  prfprob q = s.record();
  std::vector<int> rows3 = {2, 0, 1}, inew3 = {1, 2, 0}, iw3(9);
  prf_dotrian(&s.par, nullptr, &q, 3, rows3.data(), inew3.data(), &lt, &ut, 9, iw3.data());
  EXPECT_EQ(lt, 0);
  EXPECT_EQ(ut, 1);
  EXPECT_EQ(rows3[2], 2);
  EXPECT_EQ(s.bas[2].j, 2);
  EXPECT_EQ(s.xb[2], 12.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.xb[i], 10.0 + s.bas[i].j);
}

void two_artificials_of_one_row() {
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  Lp lp;
  lp.resize(2, 1);
  lp.cols[0] = {{0, 1.0}};
  PrfRun r(mm, lp, {0.0}, {OPT_SK_LOW});
  r.bas = {{PIV_ART, 1}, {PIV_ART, 1}};
  prfprob p = r.record();
  std::vector<int> rows = {0, 1}, inew = {0, 1}, iw(10);
  int lt, ut;
  prf_dotrian(&r.par, nullptr, &p, 2, rows.data(), inew.data(), &lt, &ut, 10, iw.data());
}

TEST(PrimalDeath, TwoArtificialsOfOneRow) {
  EXPECT_EXIT(two_artificials_of_one_row(), ::testing::ExitedWithCode(1),
              "Proc\\.: prf_dotrian\n.*Mes\\. : Singular basis$");
}

}  // namespace
