/*
 * Solves small linear programs through the Run2 harness and checks the outcome codes, the returned
 * point and the proof behind it. The problems come from local builders or the support header, and
 * a Run2 ties one of them to a memory manager and a pricing method for a single solve. Results are
 * judged by duals, a Farkas vector or a ray rather than by status alone, and many cases also
 * require the work arrays to be zero after the solve, even when it stopped early. Later tests
 * repair singular bases directly, expect process exits on bad settings, and refuse allocations one
 * at a time.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "simplex2_support.h"
#include "support/alloc_hooks.h"
#include "support/capture.h"

using namespace sim2test;
using simtest::INF;
using simtest::beale_lp;
using simtest::first_lp;
using simtest::second_cycling_lp;

namespace {

class Simplex2 : public ::testing::Test {
 protected:
  // Run2 objects are locals of a test body, so they are destroyed before TearDown deletes the
  // manager they were built on.
  void SetUp() override { mm = memman_make(malloc, free); }
  void TearDown() override { memman_delete(&mm); }
  memman *mm = nullptr;
};

/* min x1 + 2x2 + 1, x1 + x2 >= -5 (slack basis optimal at x = 0). */
Lp slack_optimal_lp() {
  Lp lp;
  lp.resize(1, 2);
  lp.rows({{1, 1}});
  lp.con(0, KRV_BK_LO, -5, 0);
  lp.c = {1, 2};
  lp.cfix = 1;
  return lp;
}

/* x1 + x2 <= -1 with x >= 0: no bound admits the row activity. */
Lp infeasible_lp() {
  Lp lp;
  lp.resize(2, 2);
  lp.rows({{1, 1}, {1, -1}});
  lp.con(0, KRV_BK_UP, 0, -1);
  lp.con(1, KRV_BK_RA, -3, 3);
  lp.c = {1, 1};
  return lp;
}

/* x2 has no entries, cost -1 and a lower bound only. */
Lp unbounded_lp() {
  Lp lp;
  lp.resize(1, 2);
  // Only column 0 gets an entry. Row 0 keeps x1 within [1, 2] while x2 can grow without limit,
  // each unit lowering the cost by 1.
  lp.cols[0] = {{0, 1.0}};
  lp.con(0, KRV_BK_RA, 1, 2);
  lp.c = {1, -1};
  return lp;
}

const int METHODS[] = {1, 2, 3};

TEST_F(Simplex2, WorkSizesAndDefaults) {
  simplexpar par;
  simplex_setdefaults(&par);
  int a, b, c, d;
  simplex_wsze(&par, 10, 20, &a, &b, &c, &d);
  EXPECT_EQ(a, 240);
  EXPECT_EQ(b, 80);
  EXPECT_EQ(c, 110);
  EXPECT_EQ(d, 50);
  EXPECT_EQ(par.optimizer, 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(par.maxiter[k], 10000000);
    EXPECT_EQ(par.select_method[k], 0);
    EXPECT_EQ(par.hotstart[k], 0);
    EXPECT_EQ(par.tolx[k], 1e-6);
    EXPECT_EQ(par.tols[k], 1e-6);
    EXPECT_EQ(par.tolpiv[k], 1e-6);
  }
  EXPECT_EQ(par.deblev, 0);
  EXPECT_EQ(par.factorlevel, 0);
}

TEST_F(Simplex2, OutcomeTable) {
  for (int method : METHODS) {
    SCOPED_TRACE(method);
    {
      Lp lp = slack_optimal_lp();
      Run2 r(lp, mm, method);
      EXPECT_EQ(captured([&] { r.run(); }), "");
      // The starting slack basis is already optimal, so no pivot may be made, and the objective
      // 1.0 is just the fixed term cfix.
      EXPECT_EQ(r.res.iter, 0);
      expect_optimal(lp, r, 1.0, 1e-12);
      EXPECT_TRUE(r.work_zero());
    }
    {
      Lp lp = infeasible_lp();
      Run2 r(lp, mm, method);
      EXPECT_EQ(captured([&] { r.run(); }), "");
      // Infeasibility is a normal end: the termination code stays 0 and only the two status values
      // tell the outcome.
      EXPECT_EQ(r.res.trmcode, 0);
      EXPECT_EQ(r.prosta, 4);
      EXPECT_EQ(r.solsta, 5);
      // Row 0 alone proves it: x >= 0 gives x1 + x2 >= 0 while the row demands at most -1, so the
      // certificate value must be strictly positive.
      simtest::Farkas f = farkas2(lp, r);
      EXPECT_LE(f.identity, 1e-12);
      EXPECT_GT(f.value, 0.0);
      EXPECT_GE(f.negative, 0.0);
      EXPECT_EQ(f.offside, 0.0);
      EXPECT_TRUE(r.work_zero());
    }
    {
      Lp lp = unbounded_lp();
      Run2 r(lp, mm, method);
      EXPECT_EQ(captured([&] { r.run(); }), "");
      EXPECT_EQ(r.res.trmcode, 0);
      EXPECT_EQ(r.prosta, 5);
      EXPECT_EQ(r.solsta, 6);
      // The vectors hold the ray, not a feasible point: (0, 1) leaves the row activity at 0 and
      // changes the cost by 1*0 - 1*1 = -1. As a point it would break row 0, which needs at least
      // 1.
      EXPECT_EQ(r.xx, (std::vector<double>{0.0, 1.0}));
      EXPECT_EQ(r.xc, (std::vector<double>{0.0}));
      EXPECT_TRUE(r.work_zero());
    }
  }
}

TEST_F(Simplex2, HandLps) {
  Lp beale = beale_lp();
  Lp second = second_cycling_lp();
  Lp first = first_lp();
  struct Case {
    const Lp *lp;
    double opt;
  } cases[] = {{&first, -2.8}, {&beale, -0.05}, {&second, -2.0}};
  for (const Case &cs : cases)
    for (int method : METHODS) {
      SCOPED_TRACE(testing::Message() << cs.opt << " method " << method);
      Run2 r(*cs.lp, mm, method);
      r.run();
      expect_optimal(*cs.lp, r, cs.opt);
      // A pricing rule that cycles on degenerate pivots would run far past this cap, so reaching
      // the right optimum slowly is not enough.
      EXPECT_LE(r.res.iter, 1000);
      EXPECT_TRUE(r.work_zero());
    }
}

/* 30 x 30 assignment, costs ((i+1)(j+1)) mod 7: every method reaches an
 * optimum that its duals certify, and all the same value. */
TEST_F(Simplex2, Assignment) {
  const int k = 30;
  Lp lp;
  lp.resize(2 * k, k * k);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      // Column i*k + j has a one in row i and one in row k + j; i = 1, j = 2 gives column 32 with
      // rows 1 and 32 and cost 6. The first k rows and the last k have the same sum, so the rows
      // are dependent and a basis cannot consist of structural columns alone.
      lp.cols[i * k + j] = {{i, 1.0}, {k + j, 1.0}};
      lp.c[i * k + j] = (double)(((i + 1) * (j + 1)) % 7);
    }
  for (int i = 0; i < 2 * k; ++i) lp.con(i, KRV_BK_FX, 1, 1);
  std::vector<double> objs;
  for (int method : METHODS) {
    SCOPED_TRACE(method);
    Run2 r(lp, mm, method);
    r.run();
    Opt o = optcheck(lp, r);
    // No optimum is known beforehand, so the run's own dual objective serves as the expected
    // value.
    expect_optimal(lp, r, o.dobj);
    objs.push_back(o.pobj);
  }
  EXPECT_LE(reldiff(objs[0], objs[1]), 1e-12);
  EXPECT_LE(reldiff(objs[0], objs[2]), 1e-12);
}

// Records each callback and can ask for a stop. stop_at is a zero-based call number; the default
// -1 matches no call, so func then returns 0 throughout and the solve goes on.
struct Calls {
  std::vector<int> code, iter;
  int stop_at = -1, answer = 0;
  static int func(void *h, int code, const simplexres *res) {
    auto *c = static_cast<Calls *>(h);
    c->code.push_back(code);
    c->iter.push_back(res->iter);
    return (int)c->code.size() - 1 == c->stop_at ? c->answer : 0;
  }
};

TEST_F(Simplex2, IterationLimitAndProgress) {
  Lp lp = first_lp();
  for (int method : METHODS) {
    SCOPED_TRACE(method);
    {
      Run2 r(lp, mm, method);
      // Entry 1 of the per-phase style arrays is the one these runs obey. A limit of 0 still lets
      // one iteration through before code 4 is reported.
      r.par.maxiter[1] = 0;
      r.run();
      EXPECT_EQ(r.res.iter, 1);
      EXPECT_EQ(r.res.trmcode, 4);
      EXPECT_TRUE(r.work_zero());
    }
    {
      Run2 r(lp, mm, method);
      r.par.logfreq = 1;
      Calls c;
      r.run(Calls::func, &c);
      expect_optimal(lp, r, -2.8);
      const int it = r.res.iter;
      /* 20, then 21 before each of the it+1 pricings, 21 at the end, 22 */
      ASSERT_GE(c.code.size(), (size_t)it + 4);
      EXPECT_EQ(c.code.front(), 20);
      EXPECT_EQ(c.code.back(), 22);
      std::vector<int> mid(c.code.begin() + 1, c.code.end() - 1);
      for (int v : mid) EXPECT_EQ(v, 21);
      // Searches only the calls between the first and the last, so an iteration count seen just at
      // the closing call does not pass.
      for (int t = 0; t <= it; ++t)
        EXPECT_NE(std::find(c.iter.begin() + 1, c.iter.end() - 1, t), c.iter.end() - 1) << t;
      EXPECT_EQ(c.iter[c.iter.size() - 2], it);
      EXPECT_EQ(c.iter[c.iter.size() - 3], it);
    }
    {
      Run2 r(lp, mm, method);
      r.par.logfreq = 1;
      Calls c;
      // Calls 0, 1 and 2 are the start, the report before the first pricing and the one before the
      // second, so the stop comes after exactly one iteration. The answer 77 must come back as the
      // termination code.
      c.stop_at = 2;
      c.answer = 77;
      r.run(Calls::func, &c);
      EXPECT_EQ(r.res.trmcode, 77);
      EXPECT_EQ(r.res.iter, 1);
      EXPECT_EQ(r.solsta, 2); /* the slack basis is feasible, not yet optimal */
      EXPECT_EQ(c.code.back(), 22);
      EXPECT_TRUE(r.work_zero());
    }
    {
      /* a stop at the start: nothing iterates, the end is still called */
      Run2 r(lp, mm, method);
      Calls c;
      c.stop_at = 0;
      c.answer = 5;
      r.run(Calls::func, &c);
      EXPECT_EQ(r.res.trmcode, 5);
      EXPECT_EQ(r.res.iter, 0);
      EXPECT_EQ(r.prosta, 0);
      EXPECT_EQ(r.solsta, 0);
      EXPECT_EQ(c.code, (std::vector<int>{20, 22}));
      EXPECT_TRUE(r.work_zero());
    }
  }
}

/* A basis holding a zero column: one slack replaces it and the variable
 * stays super-basic at its value. */
TEST_F(Simplex2, SingularHotStart) {
  Lp lp;
  lp.resize(2, 3);
  lp.cols[0] = {{0, 1.0}, {1, 1.0}};
  lp.cols[1] = {};
  lp.cols[2] = {{1, 2.0}};
  lp.con(0, KRV_BK_RA, 0, 10);
  lp.con(1, KRV_BK_RA, 0, 10);
  lp.var(0, KRV_BK_RA, 0, 4);
  lp.var(1, KRV_BK_RA, 0, 4);
  lp.var(2, KRV_BK_RA, 0, 4);
  lp.c = {0, 0, 0};
  Run2 r(lp, mm, 2);
  r.par.hotstart[1] = 1;
  r.par.factorlevel = 1;
  // Basis entries below the row count 2 name slacks and entry 2 + j names variable j, so this
  // basis is x0 with the empty column x1.
  r.basidx = {2 + 0, 2 + 1};
  r.skc = {3, 3};
  r.skx = {1, 1, 3};
  r.xx = {1.0, 2.5, 0.0};
  r.xc = {1.0, 1.0};
  r.xB = {1.0, 2.5};
  std::string out = captured([&] { r.run(); });
  EXPECT_NE(out.find("Removing xx[1] from the basis\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Inserted 1 artificials into the basis.\n"), std::string::npos) << out;
  int rank = 0;
  lu_getrank(r.lu, &rank);
  EXPECT_EQ(rank, 2);
  EXPECT_EQ(r.skx[1], 2);
  // 2.5 lies strictly between the bounds 0 and 4. With zero costs every feasible point is optimal,
  // so the solver has no reason to move it.
  EXPECT_EQ(r.xx[1], 2.5);
  expect_optimal(lp, r, 0.0);
}

TEST_F(Simplex2, RankDeficitCounted) {
  Lp lp;
  lp.resize(2, 2);
  lp.cols[0] = {{0, 1.0}};
  lp.cols[1] = {};
  lp.con(0, KRV_BK_RA, 0, 1);
  lp.con(1, KRV_BK_RA, 0, 1);
  Run2 r(lp, mm, 2);
  r.basidx = {2, 3};
  std::vector<int> iw(11 * 2 + 2);
  std::vector<double> rw(4);
  // Starts at a value no count can take, so the check below fails unless the factorization writes
  // it.
  int nart = -1;
  simplex_factor(nullptr, &r.par, &r.res, 2, 2, r.A, r.skc.data(), r.skx.data(), r.xc.data(),
                 r.xx.data(), r.basidx.data(), r.xB.data(), r.lu, &nart, (int)iw.size(),
                 iw.data(), (int)rw.size(), rw.data());
  EXPECT_EQ(nart, 1);
  // Variable 0 covers row 0 and keeps its slot. The empty column's slot 1 goes from 3 to 1, the
  // slack of row 1, whose key becomes basic while the variable turns super-basic.
  EXPECT_EQ(r.basidx, (std::vector<int>{2, 1}));
  EXPECT_EQ(r.skc[1], 1);
  EXPECT_EQ(r.skx[1], 2);
}

using Simplex2DeathTest = Simplex2;

TEST_F(Simplex2DeathTest, FatalReports) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Lp lp = first_lp();
  {
    Run2 r(lp, mm, 2);
    r.par.optimizer = 2;
    // EXPECT_EXIT matches only the child's stderr, so its stdout is redirected there first; the
    // parent's output is untouched.
    EXPECT_EXIT((dup2(2, 1), r.run()), ::testing::ExitedWithCode(1), "optimizer: 2");
  }
  {
    Run2 r(lp, mm, 2);
    r.par.hotstart[1] = 2;
    EXPECT_EXIT((dup2(2, 1), r.run()), ::testing::ExitedWithCode(1), "Implement");
  }
  for (int w = 0; w < 4; ++w) {
    SCOPED_TRACE(w);
    Run2 r(lp, mm, 2);
    // Exactly one of the four trailing arguments is 1 in each pass, so each work array must
    // trigger the report by itself.
    EXPECT_EXIT((dup2(2, 1), r.run(nullptr, nullptr, w == 0, w == 1, w == 2, w == 3)),
                ::testing::ExitedWithCode(1), "Out of internal works");
  }
}

TEST(Simplex2Memory, RefusedAllocations) {
  Lp lp = first_lp();
  /* a larger problem so that factorizations allocate */
  const int k = 12;
  Lp big;
  big.resize(2 * k, k * k);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      big.cols[i * k + j] = {{i, 1.0}, {k + j, 1.0}};
      big.c[i * k + j] = (double)(((i + 1) * (j + 3)) % 5);
    }
  for (int i = 0; i < 2 * k; ++i) big.con(i, KRV_BK_FX, 1, 1);
  long reached = 0;
  bool done = false;
  // Each pass refuses one later allocation. If an undisturbed run made 5, passes 1 to 5 would each
  // lose one and pass 6 would finish and end the loop.
  for (long fail = 1; !done; ++fail) {
    testalloc::reset(0);
    memman *mm = memman_make(testalloc::alloc, testalloc::release);
    long before;
    {
      Run2 r(big, mm, 2);
      ASSERT_EQ(r.lu_rc, 0);
      // Counted after setup, so refusals hit only allocations made inside run.
      before = testalloc::calls();
      testalloc::fail_at() = before + fail;
      std::string out = captured([&] { r.run(); });
      testalloc::fail_at() = 0;
      EXPECT_EQ(out, "");
      // The refused call was never reached, so this run was undisturbed and must be optimal.
      if (testalloc::calls() < before + fail) {
        expect_optimal(big, r, optcheck(big, r).dobj);
        done = true;
      } else {
        ++reached;
        EXPECT_EQ(r.res.trmcode, 1) << fail;
        EXPECT_TRUE(r.work_zero());
      }
    }
    // The run object has gone out of scope by now; after the manager goes too, no block may
    // remain, even on passes with a refusal.
    memman_delete(&mm);
    EXPECT_EQ(testalloc::live(), 0) << fail;
    ASSERT_LT(fail, 10000);
  }
  (void)lp;
  // Without this the test would pass emptily if run never allocated.
  EXPECT_GT(reached, 0);
}

}  // namespace
