/* The second primal simplex on the Netlib LPs with each pricing method:
 * every optimal basis is refactored by the test and checked through
 * recomputed values and duals; every infeasible LP must return a Farkas
 * certificate.  The sets are the LPs with at most 10,000 nonzeros and
 * the infeasible files under 100 KB (release builds only). */
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "netlib_cases.h"
#include "simplex2_support.h"

using namespace simtest;
using sim2test::Run2;

namespace {

/* The cases of the primal simplex sets with the mode replaced by the
 * pricing method: all three in a release build, one in turn otherwise. */
std::vector<Case> with_methods(const std::vector<Case> &in, bool all) {
  std::vector<Case> v;
  std::set<std::string> seen;
  size_t k = 0;
  for (const Case &c : in) {
    if (!seen.insert(c.dir + "/" + c.name).second) continue;
    if (all || release_build()) {
      for (int meth : {1, 2, 3}) v.push_back({c.dir, c.name, meth});
    } else {
      v.push_back({c.dir, c.name, 1 + (int)(k++ % 3)});
    }
  }
  return v;
}

std::string label(const Case &c) {
  std::string s = (c.dir.empty() ? "" : c.dir + "_") + c.name + "_m" + std::to_string(c.mode);
  for (char &ch : s)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return s;
}

std::string method_name(const ::testing::TestParamInfo<Case> &info) { return label(info.param); }

void run2(Run2 &r, int method, double tol) {
  r.par.select_method[1] = method;
  r.par.tolx[1] = r.par.tols[1] = tol;
  r.run();
}


/* A variable keyed at a bound has that bound as its value. */
void expect_on_bounds(const simtest::Lp &lp, const Run2 &r) {
  int off = 0;
  auto one = [&](int sk, double l, double u, double x) {
    if ((sk == 3 || sk == 5) && x != l) ++off;
    if (sk == 4 && x != u) ++off;
  };
  for (int i = 0; i < lp.m; ++i) one(r.skc[i], lp.blc[i], lp.buc[i], r.xc[i]);
  for (int j = 0; j < lp.n; ++j) one(r.skx[j], lp.blx[j], lp.bux[j], r.xx[j]);
  EXPECT_EQ(off, 0) << "nonbasic values off their bounds";
}

void run_optimal(const Case &c) {
  Netlib nl(c);
  if (!nl.ok) GTEST_SKIP() << "cannot read " << c.name;
  auto refs = references(NETLIB + (c.dir.empty() ? "" : "/" + c.dir));
  ASSERT_TRUE(refs.count(c.name)) << "no reference for " << c.name;
  Run2 r(nl.lp, nl.mm);
  auto t0 = std::chrono::steady_clock::now();
  run2(r, c.mode, 1e-9);
  double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("%-12s method %d m=%d n=%d iter=%d (phase 1 %d, degenerate %d) time=%.2fs obj=%.10g\n",
         c.name.c_str(), c.mode, nl.lp.m, nl.lp.n, r.res.iter, r.res.infiter, r.res.degiter, sec,
         r.res.pobj);
  ASSERT_EQ(r.res.trmcode, 0);
  ASSERT_EQ(r.prosta, 1);
  ASSERT_EQ(r.solsta, 1);
  check_basis(nl.lp, r, nl.mm, refs[c.name]);
  expect_on_bounds(nl.lp, r);
  EXPECT_LE(reldiff(r.res.pobj, refs[c.name].obj), refs[c.name].tol);
  EXPECT_TRUE(r.work_zero());
}

void run_infeasible(const Case &c) {
  Netlib nl(c);
  if (!nl.ok) GTEST_SKIP() << "cannot read " << c.name;
  Run2 r(nl.lp, nl.mm);
  run2(r, c.mode, 1e-9);
  printf("%-12s method %d m=%d n=%d iter=%d\n", c.name.c_str(), c.mode, nl.lp.m, nl.lp.n,
         r.res.iter);
  ASSERT_EQ(r.res.trmcode, 0);
  EXPECT_EQ(r.prosta, 4);
  ASSERT_EQ(r.solsta, 5);
  Farkas f = farkas(nl.lp, r);
  EXPECT_LE(f.identity, 1e-9);
  EXPECT_GT(f.value, 0.0);
  EXPECT_GE(f.negative, -1e-9);
  EXPECT_EQ(f.offside, 0.0);
  EXPECT_TRUE(r.work_zero());
}

class Simplex2LpFull : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!release_build()) GTEST_SKIP() << "the Netlib sets run in release builds";
  }
};
class Simplex2LpFullInfeas : public Simplex2LpFull {};

}  // namespace

TEST_P(Simplex2LpFull, Optimal) { run_optimal(GetParam()); }
TEST_P(Simplex2LpFullInfeas, Certificate) { run_infeasible(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Small, Simplex2LpFull,
                         ::testing::ValuesIn(with_methods(optimal_cases(false), true)),
                         method_name);
INSTANTIATE_TEST_SUITE_P(Small, Simplex2LpFullInfeas,
                         ::testing::ValuesIn(with_methods(infeasible_cases(false), true)),
                         method_name);

namespace {

/* Watches the phase-1 duals before every pricing: B'y must equal the
 * phase-1 costs that the basic values give, and the reported sum of
 * infeasibilities their sum, although both are updated step by step (to
 * the drift of the updates).  Only the first 200 iterations: a stall may
 * shift the bounds after that. */
struct DualWatch {
  const simtest::Lp *lp;
  Run2 *r;
  double tol;
  int checked = 0;
  double worst = 0.0, worstsum = 0.0;
};

int watch_duals(void *h, int code, const simplexres *res) {
  auto *w = static_cast<DualWatch *>(h);
  const simtest::Lp &lp = *w->lp;
  Run2 &r = *w->r;
  if (code != 21 || r.solsta != 0 || res->iter >= 200) return 0;
  std::vector<double> aty = lp.ttimes(r.y);
  double ymax = 1.0, sum = 0.0;
  for (double v : r.y) ymax = std::max(ymax, std::fabs(v));
  for (int k = 0; k < lp.m; ++k) {
    const int i = r.basidx[k];
    const bool slack = i < lp.m;
    const int bk = slack ? lp.bkc[i] : lp.bkx[i - lp.m];
    const double l = slack ? lp.blc[i] : lp.blx[i - lp.m], u = slack ? lp.buc[i] : lp.bux[i - lp.m];
    const double x = r.xB[k];
    double wk = 0.0;
    if (simtest::haslo(bk) && l - x > w->tol) {
      wk = -1.0;
      sum += l - x;
    } else if (simtest::hasup(bk) && x - u > w->tol) {
      wk = 1.0;
      sum += x - u;
    }
    const double colty = slack ? -r.y[i] : aty[i - lp.m];
    w->worst = std::max(w->worst, std::fabs(colty - wk) / ymax);
  }
  w->worstsum = std::max(w->worstsum, std::fabs(sum - res->sumpbi) / std::max(1.0, sum));
  ++w->checked;
  return 0;
}

class Simplex2LpFullPhase1 : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(Simplex2LpFullPhase1, UpdatedDualsMatchTheCosts) {
  if (!release_build()) GTEST_SKIP() << "the Netlib sets run in release builds";
  const Case &c = GetParam();
  Netlib nl(c);
  if (!nl.ok) GTEST_SKIP() << "cannot read " << c.name;
  Run2 r(nl.lp, nl.mm);
  DualWatch w{&nl.lp, &r, 1e-9};
  r.par.select_method[1] = c.mode;
  r.par.tolx[1] = r.par.tols[1] = 1e-9;
  r.par.logfreq = 1;
  r.run(watch_duals, &w);
  ASSERT_EQ(r.res.trmcode, 0);
  EXPECT_GT(w.checked, 20);
  EXPECT_LE(w.worst, 1e-6);
  EXPECT_LE(w.worstsum, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Small, Simplex2LpFullPhase1,
    ::testing::ValuesIn(with_methods({{"", "share2b", 0}, {"", "share1b", 0}, {"", "scagr7", 0},
                                      {"infeas", "klein1", 0}, {"infeas", "bgetam", 0}},
                                     true)),
    method_name);

namespace {

/* Runs of the larger LPs that take more than about ten seconds each; the
 * benchmark runs them. */
const char *const TOO_SLOW[] = {
    "d2q06c_m1",         "d2q06c_m2",  "d2q06c_m3",  "d6cube_m2",
    "fit2d_m2",          "fit2d_m3",   "fit2p_m1",   "fit2p_m2",
    "fit2p_m3",          "kennington_ken_11_m1",     "kennington_ken_11_m2",
    "kennington_ken_11_m3",            "kennington_pds_06_m2",
    "pilot87_m1",        "pilot87_m2", "pilot87_m3", "pilot_ja_m2",
    "pilot_m1",          "pilot_m2",   "pilot_m3",   "pilotnov_m2",
    "stocfor3_m1",       "stocfor3_m2", "stocfor3_m3"};

/* The Netlib LPs above 10,000 nonzeros and the Kennington LPs, each with
 * the three pricing methods, but for the runs above. */
std::vector<Case> large_cases() {
  std::set<std::string> small;
  for (const Case &c : optimal_cases(false)) small.insert(c.dir + "/" + c.name);
  std::vector<Case> big;
  for (const Case &c : optimal_cases(true))
    if (!small.count(c.dir + "/" + c.name)) big.push_back(c);
  std::vector<Case> v;
  for (const Case &c : with_methods(big, true))
    if (std::find(std::begin(TOO_SLOW), std::end(TOO_SLOW), label(c)) == std::end(TOO_SLOW))
      v.push_back(c);
  return v;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Large, Simplex2LpFull, ::testing::ValuesIn(large_cases()), method_name);

/* A run stopped by the iteration limit, in the middle of a degenerate
 * stretch (where the bounds may be shifted), returns its nonbasic values on
 * the true bounds and basic values that solve A·xx = xc. */
TEST(Simplex2LpFullStop, IterationLimitLeavesConsistentValues) {
  if (!release_build()) GTEST_SKIP() << "the Netlib sets run in release builds";
  for (int maxiter : {500, 2000, 4000}) {
    Netlib nl({"", "qap8", 2});
    if (!nl.ok) GTEST_SKIP() << "cannot read qap8";
    Run2 r(nl.lp, nl.mm);
    r.par.maxiter[1] = maxiter;
    r.par.tolx[1] = r.par.tols[1] = 1e-9;
    r.run();
    ASSERT_EQ(r.res.trmcode, 4) << maxiter;
    expect_on_bounds(nl.lp, r);
    std::vector<double> ax = nl.lp.times(r.xx);
    double resid = 0.0;
    for (int i = 0; i < nl.lp.m; ++i)
      resid = std::max(resid, std::fabs(ax[i] - r.xc[i]) / std::max(1.0, std::fabs(r.xc[i])));
    EXPECT_LE(resid, 1e-9) << maxiter;
    EXPECT_TRUE(r.work_zero());
  }
}

namespace {

/* The infeasible files of 100 KB and more. */
std::vector<Case> large_infeasible_cases() {
  std::set<std::string> small;
  for (const Case &c : infeasible_cases(false)) small.insert(c.name);
  std::vector<Case> big;
  for (const Case &c : infeasible_cases(true))
    if (!small.count(c.name)) big.push_back(c);
  return with_methods(big, true);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Large, Simplex2LpFullInfeas, ::testing::ValuesIn(large_infeasible_cases()),
                         method_name);
