/* The primal simplex on the Netlib LPs: every basis it returns is
 * refactored here and its basic values and duals recomputed, so that
 * optimality is shown by bounds, reduced-cost signs and the objective of
 * REFERENCE.tsv, not by the method's own measures.  The default suite takes
 * the LPs with at most 10,000 nonzeros and the small infeasible ones;
 * LpFull takes every file (release builds only). */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "netlib_cases.h"

using namespace simtest;

namespace {


void solve(SimRun &r, int mode, double tol) {
  r.par.tolx = r.par.tols = tol;
  r.par.allowsb = 1;
  r.par.crashtol = r.par.pivtol = 1e-8;
  r.par.pricing = mode ? 1 : 3;
  if (mode) r.crash();
  r.run();
}

/* The basis check, and the run's own objective and the dual objective. */
void check_optimal(const Lp &lp, const SimRun &r, memman *mm, const Ref &ref) {
  check_basis(lp, r, mm, ref);
  EXPECT_LE(reldiff(r.inf.pobj, ref.obj), ref.tol) << r.inf.pobj << " vs " << ref.obj;
  EXPECT_LE(reldiff(r.dualobj(), ref.obj), ref.tol) << r.dualobj() << " vs " << ref.obj;
}

void run_optimal(const Case &c) {
  Netlib nl(c);
  if (!nl.ok) GTEST_SKIP() << "cannot read " << c.name;
  auto refs = references(NETLIB + (c.dir.empty() ? "" : "/" + c.dir));
  ASSERT_TRUE(refs.count(c.name)) << "no reference for " << c.name;
  SimRun r(nl.lp, nl.mm);
  auto t0 = std::chrono::steady_clock::now();
  solve(r, c.mode, 1e-9);
  double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("%-12s %s m=%d n=%d iter=%d time=%.2fs obj=%.10g\n", c.name.c_str(),
         c.mode ? "crash" : "slack", nl.lp.m, nl.lp.n, r.inf.iter, sec, r.inf.pobj);
  ASSERT_EQ(r.inf.trmcode, 0);
  ASSERT_EQ(r.sol.prosta, 1);
  ASSERT_EQ(r.sol.solsta, 1);
  check_optimal(nl.lp, r, nl.mm, refs[c.name]);
}

void run_infeasible(const Case &c) {
  Netlib nl(c);
  if (!nl.ok) GTEST_SKIP() << "cannot read " << c.name;
  SimRun r(nl.lp, nl.mm);
  /* cplex2 is infeasible by about 1e-9 only: at tolx 1e-9 a basis can
   * violate no bound by more than tolx */
  solve(r, c.mode, 1e-10);
  printf("%-12s %s m=%d n=%d iter=%d\n", c.name.c_str(), c.mode ? "crash" : "slack", nl.lp.m,
         nl.lp.n, r.inf.iter);
  ASSERT_EQ(r.inf.trmcode, 0);
  EXPECT_EQ(r.sol.prosta, 4);
  ASSERT_EQ(r.sol.solsta, 5);
  Farkas f = farkas(nl.lp, r);
  EXPECT_LE(f.identity, 1e-9);
  EXPECT_GT(f.value, 0.0);
  EXPECT_GE(f.negative, -1e-9);
  EXPECT_EQ(f.offside, 0.0);
}

class PrisimNetlib : public ::testing::TestWithParam<Case> {};
class PrisimNetlibInfeas : public ::testing::TestWithParam<Case> {};
class PrisimLpFull : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!release_build()) GTEST_SKIP() << "full data sets run in release builds";
  }
};
class PrisimLpFullInfeas : public PrisimLpFull {};

}  // namespace

TEST_P(PrisimNetlib, Optimal) { run_optimal(GetParam()); }
TEST_P(PrisimNetlibInfeas, Certificate) { run_infeasible(GetParam()); }
TEST_P(PrisimLpFull, Optimal) { run_optimal(GetParam()); }
TEST_P(PrisimLpFullInfeas, Certificate) { run_infeasible(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Small, PrisimNetlib, ::testing::ValuesIn(optimal_cases(false)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(Small, PrisimNetlibInfeas, ::testing::ValuesIn(infeasible_cases(false)),
                         case_name);
INSTANTIATE_TEST_SUITE_P(All, PrisimLpFull, ::testing::ValuesIn(optimal_cases(true)), case_name);
INSTANTIATE_TEST_SUITE_P(All, PrisimLpFullInfeas, ::testing::ValuesIn(infeasible_cases(true)),
                         case_name);
