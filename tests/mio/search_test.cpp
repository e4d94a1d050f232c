/* Real searches: the stand-in's branch and bound solves each node through
 * this library, and the integer solution read back is checked
 * independently (published or hand-checked optima, glpsol on the MPS file
 * of the task, A·x, the integrality of the values). */
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "mio_support.h"
#include "support/on_path.h"

namespace {

using mio::INF;
using mio::problem;

// Each test loads a problem, runs the search and hands the same problem to checked, so what the
// library reports is compared with values computed here from the problem itself.
class MioSearch : public mio::Fixture {
 protected:
  /* The integer solution of a search on p: statuses, A·x, the objective
   * and the integrality violation measured by the library against a
   * dense computation.  The values. */
  std::vector<double> checked(const problem &p, bool optimal = true) {
    int prosta = -1, solsta = -1;
    std::vector<double> xc(p.numcon), xx(p.numvar);
    EXPECT_EQ(KRV_getsolution(env, task, KRV_SOL_INT, &prosta, &solsta, nullptr, nullptr,
                              nullptr, xc.data(), xx.data(), nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
              0);
    EXPECT_EQ(prosta, KRV_PRO_STA_PRIM_FEAS);
    EXPECT_EQ(solsta, optimal ? KRV_SOL_STA_INTEGER_OPTIMAL : KRV_SOL_STA_PRIM_FEAS);
    const std::vector<double> ax = p.activity(xx);
    for (int i = 0; i < p.numcon; ++i) {
      // Fixed rows are left out because the read-back reports the bound itself for them:
      // MioReadback expects 2 for a row fixed at 2 whose scripted slack is 0.3.
      if (p.bkc[i] != KRV_BK_FX) {
        // The tolerance is absolute up to an activity of 1 and relative above it, so an activity
        // of 200 may differ by 2e-7.
        EXPECT_NEAR(xc[i], ax[i], 1e-9 * std::fmax(1.0, std::fabs(ax[i]))) << i;
      }
    }
    double maxint = 0.0;
    // Distance to the nearest integer, the largest over the integer columns: 2.999997 counts as
    // 3e-6 and passes the limit of 1e-5.
    for (int j : p.ints) maxint = std::fmax(maxint, std::fabs(xx[j] - std::round(xx[j])));
    EXPECT_LE(maxint, 1e-5) << "the integrality tolerance sent";
    double pobj = 0.0, maxpbi, maxpcni, maxpeqi, maxinti = -1.0, dobj, maxdbi, maxdcni, maxdeqi;
    // Only pobj and maxinti are compared below; the other measures are just received. maxinti
    // starts at -1, so a call that leaves it unwritten fails the comparison with maxint, which is
    // at least 0.
    const int r = KRV_getsolutioninf(env, task, KRV_SOL_INT, &prosta, &solsta, &pobj, &maxpbi,
                                     &maxpcni, &maxpeqi, &maxinti, &dobj, &maxdbi, &maxdcni,
                                     &maxdeqi);
    // The values are still returned, so the caller's own checks of x go on after the recorded
    // failure.
    if (r == KRV_RES_ERR_MIO_NO_OPTIMIZER) {
      ADD_FAILURE() << "the measures of integer solutions are not in this library";
      return xx;
    }
    EXPECT_EQ(r, 0);
    EXPECT_NEAR(pobj, p.objective(xx), 1e-9 * std::fmax(1.0, std::fabs(pobj)));
    EXPECT_NEAR(maxinti, maxint, 1e-12);
    EXPECT_LE(maxinti, 1e-5);
    return xx;
  }
};

TEST_F(MioSearch, Knapsack) {
  MIO_NEED_SEARCH();
  const problem p = mio::knapsack();
  load(p);
  EXPECT_EQ(optimize(), 0);
  const std::vector<double> x = checked(p);
  EXPECT_NEAR(p.objective(x), 25.0, 1e-9);
  const std::vector<double> want = {1, 0, 1, 1, 0, 0};
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(x[j], want[j], 1e-6) << j;
  int n = -1;
  ASSERT_EQ(KRV_getintinf(env, task, KRV_IINF_MIO_NUM_INT_SOLUTIONS, &n), 0);
  // n is used again for each of the three counters, and each read is asserted first, so an old
  // value is never compared.
  EXPECT_EQ(n, sin->incumbents);
  ASSERT_EQ(KRV_getintinf(env, task, KRV_IINF_MIO_NUM_BRANCH, &n), 0);
  EXPECT_EQ(n, sin->branches);
  ASSERT_EQ(KRV_getintinf(env, task, KRV_IINF_MIO_NUM_RELAX, &n), 0);
  EXPECT_EQ(n, sin->relaxs);
}

TEST_F(MioSearch, FacilityLocation) {
  MIO_NEED_SEARCH();
  const problem p = mio::facility();
  load(p);
  EXPECT_EQ(optimize(), 0);
  const std::vector<double> x = checked(p);
  EXPECT_NEAR(p.objective(x), 27.0, 27.0 * 1e-8);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], i < 2 ? 1.0 : 0.0, 1e-6) << i;
}

TEST_F(MioSearch, QuadraticObjective) {
  MIO_NEED_SEARCH();
  if (!mio::continuous_available(true))
    GTEST_SKIP() << "the library has no continuous optimizer for quadratic relaxations";
  const problem p = mio::quadratic();
  load(p);
  EXPECT_EQ(optimize(), 0);
  const std::vector<double> x = checked(p);
  // Looser than the 1e-12 of the closed-form relaxations in MioSearchRelax, because the nodes here
  // are solved by the library's own optimizer.
  EXPECT_NEAR(p.objective(x), 0.25, 1e-6);
  EXPECT_NEAR(x[0], 3.0, 1e-6);
  EXPECT_NEAR(x[1], 1.0, 1e-6);
}

/* 0.1 s per node and one second for the search: the library's limit ends
 * it with the incumbent. */
TEST_F(MioSearch, TimeLimitKeepsTheIncumbent) {
  MIO_NEED_SEARCH();
  problem p = mio::knapsack();
  load(p);
  // The search sleeps before each node, so about ten nodes fit into the one second set below. A
  // search that needs fewer ends with 0 and the test is skipped.
  sin->sc.nodedelay = 0.1;
  ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_MIO_MAX_TIME, 1.0), 0);
  const int r = optimize();
  if (r == 0) GTEST_SKIP() << "the search ended within the limit";
  EXPECT_EQ(r, KRV_RES_TRM_MAX_TIME);
  // The limit can strike before a first integer point is found, and then there are no values to
  // check.
  if (sin->incumbents > 0) checked(p, false);
}

/* glpsol's optimum of the MPS file of task, or NAN. */
double glpsol_optimum(KRVenv_t env, KRVtask_t task, const std::string &base) {
  const std::string mps = base + ".mps", out = base + ".txt";
  if (KRV_writedata(env, task, mps.c_str()) != 0) return NAN;
  // The quotes keep a path with spaces in one piece for the shell.
  const std::string cmd = "glpsol --freemps '" + mps + "' -o '" + out + "' >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  double obj = NAN;
  std::ifstream in(out);
  std::string line;
  bool optimal = false;
  // A nonzero exit code keeps the loop from running, so optimal stays false and the result is NAN.
  while (rc == 0 && std::getline(in, line)) {
    if (line.rfind("Status:", 0) == 0) optimal = line.find("INTEGER OPTIMAL") != std::string::npos;
    if (line.rfind("Objective:", 0) == 0) {
      const size_t eq = line.find('=');
      // strtod skips the blanks after the equals sign and stops at the first character that is not
      // part of the number, so "obj = 25 (MINimum)" gives 25.
      if (eq != std::string::npos) obj = std::strtod(line.c_str() + eq + 1, nullptr);
    }
  }
  std::remove(mps.c_str());
  std::remove(out.c_str());
  return optimal ? obj : NAN;
}

/* A feasible bounded MILP of every row kind around an integral point. */
problem randommilp(unsigned seed) {
  // The seed fixes the whole problem, so a failing seed in the trace can be run again. The order
  // of the draws matters: one more call of uni changes everything after it.
  std::mt19937 rng(seed);
  auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  problem p;
  const int m = uni(3, 10), n = uni(4, 12);
  std::vector<double> x0(n);
  std::vector<std::vector<std::pair<int, double>>> cols(n);
  std::vector<double> ax(m, 0.0);
  // x0 lies in 0..3, and the column bounds drawn below are at most 0 and at least 3, so x0 is
  // inside every box.
  for (int j = 0; j < n; ++j) x0[j] = uni(0, 3);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      if (uni(0, 99) < 45) {
        const double a = uni(-5, 6);
        if (a == 0) continue;
        cols[j].push_back({i, a});
        // ax gathers the activity of each row at x0. The row bounds are set around it, which is
        // what makes x0 feasible.
        ax[i] += a * x0[j];
      }
  for (int i = 0; i < m; ++i) {
    // Rows take the kinds in order, so a problem with m = 3 has only kinds 0 to 2.
    const int kind = i < 5 ? i : uni(0, 4); /* every kind among the first five rows */
    switch (kind) {
      case KRV_BK_LO: p.row(KRV_BK_LO, ax[i] - uni(0, 3), INF); break;
      case KRV_BK_UP: p.row(KRV_BK_UP, -INF, ax[i] + uni(0, 3)); break;
      case KRV_BK_FX: p.row(KRV_BK_FX, ax[i], ax[i]); break;
      case KRV_BK_FR: p.row(KRV_BK_FR, -INF, INF); break;
      // With ax[i] = 7 and draws of 1 and 0 the row is [6, 7]; two zero draws give a range of
      // width zero.
      default: p.row(KRV_BK_RA, ax[i] - uni(0, 2), ax[i] + uni(0, 2)); break;
    }
  }
  for (int j = 0; j < n; ++j) {
    const bool integer = uni(0, 2) != 0;
    const double lo = uni(-2, 0), up = uni(3, 5);
    // The half added to a continuous column keeps its cost from being zero; an integer column can
    // have cost 0.
    p.col(uni(-9, 9) + (integer ? 0.0 : 0.5), KRV_BK_RA, lo, up, cols[j], integer);
  }
  return p;
}

TEST_F(MioSearch, RandomMilpsAgainstGlpsol) {
  MIO_NEED_SEARCH();
  if (!on_path("glpsol")) GTEST_SKIP() << "glpsol is not installed";
  // The process id keeps test processes that run at the same time from writing the same files.
  const std::string base = testing::TempDir() + "korva_mio_" + std::to_string(getpid());
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    const problem p = randommilp(seed);
    load(p);
    const double ref = glpsol_optimum(env, task, base);
    // x0 is feasible and every column is bounded, so an optimum exists; NAN means that the write
    // or the glpsol run did not work.
    ASSERT_FALSE(std::isnan(ref)) << "glpsol found no integer optimum";
    EXPECT_EQ(optimize(), 0);
    const std::vector<double> x = checked(p);
    // Objectives are compared rather than x, since a problem can have several optimal points.
    EXPECT_NEAR(p.objective(x), ref, 1e-6 * std::fmax(1.0, std::fabs(ref)));
  }
}

}  // namespace
