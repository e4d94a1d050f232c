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
    expect_measures(primal_measures(r), r.inf.primeas, 1e-9);
    EXPECT_EQ(r.inf.primeas.numbi, 0);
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
  EXPECT_EQ(r.inf.pri.iter, r.inf.pri.acciter);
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
  EXPECT_EQ(r.inf.cerflag, 1);
  EXPECT_EQ(r.inf.cervt, PIV_STR);
  const std::vector<double> &d = r.oxx;
  EXPECT_NEAR(lp.times(d)[0], 0.0, 1e-15);
  EXPECT_LT(lp.c[0] * d[0] + lp.c[1] * d[1], 0.0);
  EXPECT_GE(d[0], 0.0);
  EXPECT_GE(d[1], 0.0);
  EXPECT_GT(d[0] + d[1], 0.0);
  /* measured as a ray: against zero bounds, without cfix */
  r.priinf();
  EXPECT_EQ(r.inf.primeas.numbi, 0);
  EXPECT_LE(r.inf.primeas.maxres, 1e-15);
  EXPECT_EQ(r.inf.primeas.obj, lp.c[0] * d[0] + lp.c[1] * d[1]);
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
  std::vector<int> iw(30);
  std::vector<double> rw(4);
  ASSERT_EQ(pivlp_factor1(nullptr, 2, 2, nullptr, nullptr, r.acol, 1, r.bas.data(), r.lf, 30,
                          iw.data(), 4, rw.data()),
            0);
  r.primal();
  EXPECT_EQ(r.inf.result, 0);
  EXPECT_EQ(r.inf.pri.iter, 0);
  EXPECT_EQ(r.xb, (std::vector<double>{1.0, 1.0}));
}

void two_artificials_of_one_row() {
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  Lp lp;
  lp.resize(2, 1);
  lp.cols[0] = {{0, 1.0}};
  PrfRun r(mm, lp, {0.0}, {OPT_SK_LOW});
  r.bas = {{PIV_ART, 1}, {PIV_ART, 1}};
  prfprob p{2, 1, lp.c.data(), r.arow, r.acol, r.bkc.data(), r.blc.data(), r.buc.data(),
            lp.bkx.data(), lp.blx.data(), lp.bux.data(), nullptr, r.icsk.data(), nullptr,
            r.xx.data(), r.bas.data(), nullptr, r.ocsk.data(), nullptr, r.oxx.data(), r.xb.data()};
  std::vector<int> rows = {0, 1}, inew = {0, 1}, iw(10);
  int lt, ut;
  prf_dotrian(&r.par, nullptr, &p, 2, rows.data(), inew.data(), &lt, &ut, 10, iw.data());
}

TEST(PrimalDeath, TwoArtificialsOfOneRow) {
  EXPECT_EXIT(two_artificials_of_one_row(), ::testing::ExitedWithCode(1),
              "Proc\\.: prf_dotrian\n.*Mes\\. : Singular basis$");
}

}  // namespace
