/*
 * Runs a primal simplex solver on small LPs, and on one assignment problem solved by glpsol as
 * well, and checks the termination code, statuses, values and duals it returns. A test fills an
 * Lp, wraps it in a SimRun that holds the arrays and the LU object, may change r.par, and then
 * reads results from r.inf, r.sol and the vectors after run(). A SimRun keeps its basis and LU
 * object between runs, which the warm start tests depend on. In the keys skc and skx, 1 means
 * basic, 3 at the lower bound and 4 at the upper bound. Fatal inputs end the process, so they run
 * as death tests.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "korva/glpsol_run.h"
#include "optimize/optext.h"
#include "prisim_support.h"
#include "support/alloc_hooks.h"
#include "support/capture.h"

using namespace simtest;

namespace {

// Gives each test its own memory manager. A SimRun declared in a test body is destroyed before
// TearDown deletes the manager, so it never outlives the memory it was given.
class Prisim : public ::testing::Test {
 protected:
  void SetUp() override { mm = memman_make(malloc, free); }
  void TearDown() override { memman_delete(&mm); }
  memman *mm = nullptr;
};

/* Primal residual xc - A·xx, largest entry. */
double residual(const Lp &lp, const SimRun &r) {
  // The activity is recomputed from the problem's own columns, so an error in the solver's updated
  // xc shows up here. With no rows the result is 0.
  std::vector<double> ax = lp.times(r.xx);
  double e = 0.0;
  for (int i = 0; i < lp.m; ++i) e = std::max(e, std::fabs(ax[i] - r.xc[i]));
  return e;
}

// Records what the solver reports at each callback and chooses the answer. The object travels as
// the opaque handle, and func is static so that it can be passed as a plain function pointer. An
// answer of 0 lets the run go on; the tests expect a nonzero one to become the termination code.
struct CallLog {
  std::vector<int> solsta;   /* solution status at each call */
  std::vector<int> iter;     /* iteration count at each call */
  // Counts from zero; -1 matches no call, so only `always` is answered.
  int answer_at = -1;        /* call number that answers `answer` */
  int answer = 0;
  int always = 0;            /* answer of every call */
  static int func(void *h, const pivlpprob *, const pivlpsol *sol, const pivlpinf *inf) {
    auto *c = static_cast<CallLog *>(h);
    c->solsta.push_back(sol->solsta);
    c->iter.push_back(inf->iter);
    // The call was already recorded above, so size - 1 is its own index: 0 at the first call.
    if ((int)c->solsta.size() - 1 == c->answer_at) return c->answer;
    return c->always;
  }
};

}  // namespace

TEST_F(Prisim, FirstLpBothPricings) {
  Lp lp = first_lp();
  // Method 3 needs the weight arrays and method 1 does not; 2 is rejected as fatal, see
  // FatalInputs.
  for (int pricing : {1, 3}) {
    SCOPED_TRACE(pricing);
    SimRun r(lp, mm, pricing);
    r.run();
    EXPECT_EQ(r.inf.trmcode, 0);
    EXPECT_EQ(r.sol.prosta, 1);
    EXPECT_EQ(r.sol.solsta, 1);
    EXPECT_NEAR(r.xx[0], 1.6, 1e-12);
    EXPECT_NEAR(r.xx[1], 1.2, 1e-12);
    EXPECT_NEAR(r.xc[0], 4.0, 1e-12);
    EXPECT_NEAR(r.xc[1], 6.0, 1e-12);
    EXPECT_NEAR(r.inf.pobj, -2.8, 1e-12);
    EXPECT_NEAR(r.inf.pobj2, -2.8, 1e-12);
    // Both rows sit at their upper bounds, so y is suc with the sign turned. The duals reproduce
    // the objective: -0.4 * 4 - 0.2 * 6 = -2.8.
    EXPECT_NEAR(r.y[0], -0.4, 1e-12);
    EXPECT_NEAR(r.y[1], -0.2, 1e-12);
    EXPECT_NEAR(r.suc[0], 0.4, 1e-12);
    EXPECT_NEAR(r.suc[1], 0.2, 1e-12);
    EXPECT_EQ(r.slc[0], 0.0);
    EXPECT_EQ(r.slc[1], 0.0);
    EXPECT_EQ(r.skc[0], 4);
    EXPECT_EQ(r.skc[1], 4);
    EXPECT_EQ(r.skx[0], 1);
    EXPECT_EQ(r.skx[1], 1);
    EXPECT_NEAR(r.dualobj(), -2.8, 1e-12);
    EXPECT_LE(residual(lp, r), 1e-12);
    /* reduced costs of the basic columns vanish */
    std::vector<double> s = r.reduced_costs();
    EXPECT_NEAR(s[0], 0.0, 1e-12);
    EXPECT_NEAR(s[1], 0.0, 1e-12);
  }
}

// With m = 0 there is no basis to factor. The cost 1 holds x at its lower bound 1, so the bound
// dual equals the cost and the dual objective is 1 * 1. No rounding arises, hence the exact
// comparisons.
TEST_F(Prisim, LowerBoundedVariableWithoutRows) {
  Lp lp;
  lp.resize(0, 1);
  lp.var(0, KRV_BK_LO, 1.0, 0.0);
  lp.c = {1.0};
  SimRun r(lp, mm);
  r.run();
  EXPECT_EQ(r.inf.trmcode, 0);
  EXPECT_EQ(r.sol.solsta, 1);
  EXPECT_EQ(r.xx[0], 1.0);
  EXPECT_EQ(r.skx[0], 3);
  EXPECT_EQ(r.slx[0], 1.0);
  EXPECT_EQ(r.dualobj(), 1.0);
}

/* x1 + x2 >= 3 on the unit square: a certificate from the slack basis. */
TEST_F(Prisim, InfeasibleCertificate) {
  Lp lp;
  lp.resize(1, 2);
  lp.rows({{1, 1}});
  lp.con(0, KRV_BK_LO, 3, 0);
  lp.var(0, KRV_BK_RA, 0, 1);
  lp.var(1, KRV_BK_RA, 0, 1);
  lp.c = {1, 2};
  for (int pricing : {1, 3}) {
    SCOPED_TRACE(pricing);
    SimRun r(lp, mm, pricing);
    r.run();
    EXPECT_EQ(r.inf.trmcode, 0);
    EXPECT_EQ(r.sol.prosta, 4);
    EXPECT_EQ(r.sol.solsta, 5);
    Farkas f = farkas(lp, r);
    EXPECT_LE(f.identity, 1e-12);
    EXPECT_GE(f.negative, 0.0);
    EXPECT_EQ(f.offside, 0.0);
    /* unscaled: blc'slc - buc'suc + blx'slx - bux'sux = 3 - 1 - 1 */
    double v = 0.0;
    v += lp.blc[0] * r.slc[0];
    for (int j = 0; j < 2; ++j) v += lp.blx[j] * r.slx[j] - lp.bux[j] * r.sux[j];
    EXPECT_NEAR(v, 1.0, 1e-12);
  }
}

/* x1 + x2 = 3 on the unit square from the crash basis: x1 enters for the
 * slack and stays basic above its bound. */
TEST_F(Prisim, InfeasibleFromCrashBasis) {
  Lp lp;
  lp.resize(1, 2);
  lp.rows({{1, 1}});
  lp.con(0, KRV_BK_FX, 3, 3);
  lp.var(0, KRV_BK_RA, 0, 1);
  lp.var(1, KRV_BK_RA, 0, 1);
  SimRun r(lp, mm);
  r.crash();
  // Fatal assertions, because the later checks only mean something if the crash really made x1
  // basic.
  ASSERT_EQ(r.bas[0].vt, PIV_STR);
  ASSERT_EQ(r.bas[0].j, 0);
  r.run();
  EXPECT_EQ(r.inf.trmcode, 0);
  EXPECT_EQ(r.sol.solsta, 5);
  EXPECT_EQ(r.bas[0].vt, PIV_STR);
  EXPECT_EQ(r.bas[0].j, 0);
  EXPECT_EQ(r.skx[0], 1);
  // The row forces x1 = 3 - x2, which is 2 or 3 with x2 at a bound. The margin tells this real
  // violation from rounding.
  EXPECT_GT(r.xx[0], 1.0 + 1e-6);
  Farkas f = farkas(lp, r);
  EXPECT_LE(f.identity, 1e-12);
  EXPECT_GT(f.value, 0.0);
  EXPECT_GE(f.negative, 0.0);
}

/* A column without entries and cost -1 is an unbounded direction. */
TEST_F(Prisim, UnboundedRay) {
  Lp lp;
  lp.resize(1, 2);
  lp.rows({{1, 0}});
  lp.con(0, KRV_BK_UP, 0, 4);
  lp.c = {1, -1};
  for (int pricing : {1, 3}) {
    SCOPED_TRACE(pricing);
    SimRun r(lp, mm, pricing);
    r.run();
    EXPECT_EQ(r.inf.trmcode, 0);
    EXPECT_EQ(r.sol.prosta, 5);
    EXPECT_EQ(r.sol.solsta, 6);
    // For an unbounded problem xx holds a direction, not a point: (0, 1) leaves the row at 0 and
    // changes the cost by 1 * 0 - 1 * 1 = -1.
    EXPECT_EQ(r.xx[1], 1.0);
    EXPECT_EQ(r.xx[0], 0.0);
    EXPECT_EQ(r.skx[1], 2);
    EXPECT_LE(residual(lp, r), 1e-12);
    EXPECT_LT(lp.c[0] * r.xx[0] + lp.c[1] * r.xx[1], 0.0);
  }
}

/* A ray with basic changes: min -x1, x1 - x2 = 0, x >= 0. */
TEST_F(Prisim, UnboundedRayThroughTheBasis) {
  Lp lp;
  lp.resize(1, 2);
  lp.rows({{1, -1}});
  lp.con(0, KRV_BK_FX, 0, 0);
  lp.c = {-1, 0};
  SimRun r(lp, mm);
  r.crash();
  r.run();
  EXPECT_EQ(r.inf.trmcode, 0);
  EXPECT_EQ(r.sol.solsta, 6);
  // The length of a ray is arbitrary, so the tolerances below are taken relative to its largest
  // entry. The assertion that follows keeps the divisions away from zero.
  double mx = std::max(std::fabs(r.xx[0]), std::fabs(r.xx[1]));
  ASSERT_GT(mx, 0.0);
  EXPECT_LE(residual(lp, r) / mx, 1e-12);
  EXPECT_GE(r.xx[0] / mx, -1e-12);
  EXPECT_GE(r.xx[1] / mx, -1e-12);
  EXPECT_NEAR(r.xc[0], 0.0, 1e-12);
  EXPECT_LT(-r.xx[0], 0.0);
}

TEST_F(Prisim, IterationLimit) {
  Lp lp = first_lp();
  SimRun r(lp, mm);
  r.par.maxiter = 0;
  r.run();
  EXPECT_EQ(r.inf.trmcode, 4);
  char txt[64];
  opt_termcodetostr(r.inf.trmcode, txt);
  EXPECT_STREQ(txt, "MAX ITERATIONS [4]");
  // The counter stands at 1 although the limit is 0.
  EXPECT_EQ(r.inf.iter, 1);

  /* a slack basis that is optimal already ends normally */
  Lp opt;
  opt.resize(1, 2);
  opt.rows({{1, 1}});
  opt.con(0, KRV_BK_UP, 0, 4);
  // Positive costs make x = 0 optimal from the start, so optimality must be recognised before the
  // limit of 0 takes effect.
  opt.c = {1, 2};
  SimRun o(opt, mm);
  o.par.maxiter = 0;
  o.run();
  EXPECT_EQ(o.inf.trmcode, 0);
  EXPECT_EQ(o.sol.solsta, 1);
  EXPECT_EQ(o.inf.pobj, 0.0);
}

TEST_F(Prisim, LowerCutAndCallbackAnswers) {
  Lp lp = first_lp();
  {
    SimRun r(lp, mm);
    r.par.haslowercut = 1;
    // The optimum is -2.8, so the objective passes -1 before the run could end normally.
    r.par.lowercut = -1.0;
    r.run();
    EXPECT_EQ(r.inf.trmcode, 17);
    EXPECT_LE(r.inf.pobj, -1.0);
    // Status 2 is primal feasible: the cut stops the run before optimality is shown.
    EXPECT_EQ(r.sol.solsta, 2);
  }
  {
    SimRun r(lp, mm);
    r.par.haslowercut = 1;
    r.par.lowercut = -1.0;
    r.par.logfreq = 1;
    CallLog log;
    // The log answers 0 throughout, so code 17 must come from the cut alone.
    r.run(CallLog::func, &log);
    EXPECT_EQ(r.inf.trmcode, 17);
    EXPECT_GE(log.solsta.size(), 3u); /* iterations 0 and 1, and the final call */
  }
  {
    SimRun r(lp, mm);
    r.par.logfreq = 1;
    CallLog log;
    log.always = 7;
    r.run(CallLog::func, &log);
    // The very first answer stops the run, at iteration 0, yet the final counter reads 1.
    EXPECT_EQ(r.inf.trmcode, 7);
    EXPECT_EQ(log.iter.front(), 0);
    EXPECT_EQ(r.inf.iter, 1);
  }
  /* The final call's answer replaces only a 0: count the calls of a run,
   * then answer 5 at the last one. */
  for (int maxiter : {1000, 0}) {
    SCOPED_TRACE(maxiter);
    CallLog count;
    {
      SimRun r(lp, mm);
      r.par.maxiter = maxiter;
      r.par.logfreq = 1;
      r.run(CallLog::func, &count);
    }
    SimRun r(lp, mm);
    r.par.maxiter = maxiter;
    r.par.logfreq = 1;
    CallLog log;
    // Call numbers start at zero, so after a count of 4 calls the last one is number 3. This needs
    // both runs to make the same calls, which the size comparison below confirms.
    log.answer_at = (int)count.solsta.size() - 1;
    log.answer = 5;
    r.run(CallLog::func, &log);
    EXPECT_EQ(log.solsta.size(), count.solsta.size());
    // The normal end (0) gives way to the answer 5, while the iteration limit (4) is kept.
    EXPECT_EQ(r.inf.trmcode, maxiter == 0 ? 4 : 5);
  }
}

TEST_F(Prisim, WarmStartKeepsTheHeldFactor) {
  Lp lp = first_lp();
  for (int pricing : {1, 3}) {
    SCOPED_TRACE(pricing);
    SimRun r(lp, mm, pricing);
    r.run();
    ASSERT_EQ(r.sol.solsta, 1);
    // Taken before the second run, which works on the same LU object and overwrites the counters.
    const int nfac = lu_getstat(r.lf)->nfac, iter = r.inf.iter;
    std::vector<basis> bas = r.bas;
    r.par.warmstart = 1;
    r.par.deblev = 6;
    std::string out = captured([&] { r.run(); });
    EXPECT_EQ(lu_getstat(r.lf)->nfac, nfac);
    // The message is matched letter for letter. It is printed although nfac did not change, so it
    // is no sign of a new factorization.
    EXPECT_NE(out.find("The basis is facorized LU\n"), std::string::npos);
    /* optimal on entry, primal feasible while it is checked again */
    EXPECT_NE(out.find("### compyb solsta=2 solsta=2\n"), std::string::npos);
    // Status 0 would mean that the warm start had thrown away the earlier result.
    EXPECT_EQ(out.find("solsta=0"), std::string::npos);
    EXPECT_EQ(r.inf.trmcode, 0);
    EXPECT_EQ(r.sol.solsta, 1);
    // A warm start continues the old count, whereas a run without it starts again, see the next
    // test.
    EXPECT_EQ(r.inf.iter, iter + 1);
    for (int k = 0; k < lp.m; ++k) {
      EXPECT_EQ(r.bas[k].vt, bas[k].vt);
      EXPECT_EQ(r.bas[k].j, bas[k].j);
    }
    EXPECT_NEAR(r.xx[0], 1.6, 1e-12);
    EXPECT_NEAR(r.xx[1], 1.2, 1e-12);
  }
}

TEST_F(Prisim, WarmStartZeroResetsTheStatus) {
  Lp lp = first_lp();
  SimRun r(lp, mm);
  r.run();
  ASSERT_EQ(r.sol.solsta, 1);
  r.par.deblev = 6;
  std::string out = captured([&] { r.run(); });
  EXPECT_NE(out.find("The basis is facorized LU\n"), std::string::npos);
  EXPECT_NE(out.find("Inf. iterations"), std::string::npos);
  /* back to status 0, feasible at the first refresh */
  EXPECT_NE(out.find("### compyb solsta=0 solsta=2\n"), std::string::npos);
  EXPECT_EQ(r.sol.solsta, 1);
  EXPECT_EQ(r.inf.iter, 1); /* counters restart */
}

/* Degenerate LPs that make the largest-coefficient rule cycle. */
TEST_F(Prisim, DegenerateProblems) {
  Lp beale = beale_lp();
  Lp second = second_cycling_lp();
  struct Case {
    const Lp *lp;
    double opt;
  } cases[] = {{&beale, -0.05}, {&second, -2.0}};
  for (const Case &cs : cases) {
    for (int pricing : {1, 3}) {
      SCOPED_TRACE(cs.opt);
      SCOPED_TRACE(pricing);
      SimRun r(*cs.lp, mm, pricing);
      // A run that cycles would hit this limit and fail on the termination code instead of
      // hanging.
      r.par.maxiter = 1000;
      r.run();
      EXPECT_EQ(r.inf.trmcode, 0);
      EXPECT_EQ(r.sol.solsta, 1);
      EXPECT_NEAR(r.inf.pobj, cs.opt, 1e-12);
      EXPECT_NEAR(r.dualobj(), cs.opt, 1e-12);
      EXPECT_LE(residual(*cs.lp, r), 1e-12);
      for (int i = 0; i < cs.lp->m; ++i) EXPECT_LE(r.xc[i], cs.lp->buc[i] + 1e-9);
      for (int j = 0; j < cs.lp->n; ++j) EXPECT_GE(r.xx[j], -1e-9);
    }
  }
}

/* 30 x 30 assignment with costs (i·j) mod 7 against glpsol. */
TEST_F(Prisim, AssignmentAgainstGlpsol) {
  if (!glpsol::available()) GTEST_SKIP() << "glpsol is not installed";
  const int k = 30;
  Lp lp;
  lp.resize(2 * k, k * k);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      // Variable (i, j) appears once in row i and once in row k + j. For i = 2, j = 5 this is
      // column 65 with entries in rows 2 and 35 and cost 3 * 6 mod 7 = 4.
      lp.cols[i * k + j] = {{i, 1.0}, {k + j, 1.0}};
      lp.c[i * k + j] = (double)(((i + 1) * (j + 1)) % 7);
    }
  for (int i = 0; i < 2 * k; ++i) lp.con(i, KRV_BK_FX, 1, 1);

  // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
  char dir[] = "/tmp/prisimXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/assign.lp", report = std::string(dir) + "/out.txt";
  {
    // The stream lives in its own block so that the file is flushed and closed before glpsol reads
    // it.
    std::ofstream f(file);
    f << "Minimize\n obj:";
    // Variables are named by column index, which keeps both models in the same order. No bounds
    // are written, as the LP format takes x >= 0 by default.
    for (int c = 0; c < k * k; ++c) f << " + " << lp.c[c] << " x" << c;
    f << "\nSubject To\n";
    for (int i = 0; i < k; ++i) {
      f << " r" << i << ":";
      for (int j = 0; j < k; ++j) f << " + x" << i * k + j;
      f << " = 1\n";
    }
    for (int j = 0; j < k; ++j) {
      f << " c" << j << ":";
      for (int i = 0; i < k; ++i) f << " + x" << i * k + j;
      f << " = 1\n";
    }
    f << "End\n";
  }
  glpsol::Result g = glpsol::solve(file, report);
  std::remove(file.c_str());
  rmdir(dir);
  ASSERT_TRUE(g.ran);
  ASSERT_EQ(g.status, "OPTIMAL");
  for (int crash : {0, 1}) {
    for (int pricing : {1, 3}) {
      SCOPED_TRACE(pricing);
      SCOPED_TRACE(crash);
      SimRun r(lp, mm, pricing);
      r.par.maxiter = 1000;
      if (crash) r.crash();
      r.run();
      EXPECT_EQ(r.inf.trmcode, 0);
      EXPECT_EQ(r.sol.solsta, 1);
      // The tolerance is relative for large objectives but never falls below 1e-9, so an objective
      // of 0 can still be compared.
      EXPECT_NEAR(r.inf.pobj, g.objective, 1e-9 * std::max(1.0, std::fabs(g.objective)));
      EXPECT_NEAR(r.dualobj(), g.objective, 1e-9 * std::max(1.0, std::fabs(g.objective)));
      EXPECT_LE(residual(lp, r), 1e-12);
    }
  }
}

TEST_F(Prisim, FatalInputs) {
  Lp lp = first_lp();
  {
    SimRun r(lp, mm, 2);
    // The statement runs in a child process that must exit with code 1. Death tests match only
    // stderr, so dup2 sends stdout there first.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          pivlp_primalsimplex(nullptr, &r.par, &r.prob, &r.sol, &r.inf, r.rwei.data(),
                              r.xwei.data(), nullptr, nullptr, r.lf, (int)r.iw1.size(),
                              r.iw1.data(), (int)r.iw2.size(), r.iw2.data(), (int)r.rw1.size(),
                              r.rw1.data(), (int)r.rw2.size(), r.rw2.data());
        },
        ::testing::ExitedWithCode(1), "Ivalid pricing method");
  }
  {
    /* weighted pricing without weights */
    SimRun r(lp, mm, 3);
    EXPECT_EXIT(
        {
          dup2(2, 1);
          pivlp_primalsimplex(nullptr, &r.par, &r.prob, &r.sol, &r.inf, nullptr, nullptr, nullptr,
                              nullptr, r.lf, (int)r.iw1.size(), r.iw1.data(), (int)r.iw2.size(),
                              r.iw2.data(), (int)r.rw1.size(), r.rw1.data(), (int)r.rw2.size(),
                              r.rw2.data());
        },
        ::testing::ExitedWithCode(1), "rwei==NULL \\|\\| xwei==NULL");
  }
  {
    /* max(11m+2, 3m+n) + m = 26 ints, one short */
    SimRun r(lp, mm);
    // With m = n = 2 this is max(24, 8) + 2 = 26.
    EXPECT_EQ(r.iw1.size(), 26u);
    // Only the stated length is short; the array keeps its 26 entries. In the pattern (.|\n)* is
    // used to reach across lines.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          pivlp_primalsimplex(nullptr, &r.par, &r.prob, &r.sol, &r.inf, nullptr, nullptr, nullptr,
                              nullptr, r.lf, 25, r.iw1.data(), (int)r.iw2.size(), r.iw2.data(),
                              (int)r.rw1.size(), r.rw1.data(), (int)r.rw2.size(), r.rw2.data());
        },
        ::testing::ExitedWithCode(1),
        "Out of internal workspace of type \\(0\\) int\\.(.|\n)*Demand *: 26\nSupply *: 25");
  }
  {
    /* one basic key too many, at debug level 0 */
    SimRun r(lp, mm);
    // The slack start already has two basic keys, so this makes three for two rows.
    r.skx[0] = 1;
    EXPECT_EXIT(
        {
          dup2(2, 1);
          r.run();
        },
        ::testing::ExitedWithCode(1), "n=3  numcon=2(.|\n)*Invalid number of basis variables");
  }
}

/* Every allocation of a run failing in turn: out of space (1) with the
 * solution still formed, or a normal end; nothing left behind. */
TEST(PrisimMemory, AllocationFailures) {
  Lp lp = first_lp();
  bool completed = false;
  for (long k = 1; k < 50 && !completed; ++k) {
    testalloc::reset();
    memman *mm = memman_make(testalloc::alloc, testalloc::release);
    {
      SimRun r(lp, mm);
      // Counting from the calls made so far leaves out those of the SimRun constructor, so k = 1
      // fails the first allocation inside run().
      testalloc::fail_at() = testalloc::calls() + k;
      r.run();
      // Switched off before the SimRun and the manager are torn down, so the injected failure is
      // confined to run().
      testalloc::fail_at() = 0;
      if (r.inf.trmcode == 0) {
        completed = true;
        EXPECT_EQ(r.sol.solsta, 1);
        EXPECT_NEAR(r.inf.pobj, -2.8, 1e-12);
      } else {
        EXPECT_EQ(r.inf.trmcode, 1) << k;
        EXPECT_EQ(r.inf.iter, 0) << k;
        EXPECT_EQ(r.xc[0], 0.0); /* the start is returned */
        EXPECT_EQ(r.inf.pobj, 0.0);
      }
    }
    memman_delete(&mm);
    // Checked only after the SimRun and then the manager are gone, when every block must have been
    // released.
    EXPECT_EQ(testalloc::live(), 0) << k;
  }
  // Fails if none of the 49 attempts reached a normal end; a run with more allocations would need
  // a higher loop bound.
  EXPECT_TRUE(completed);
}
