/*
 * Runs the presolve driver on tiny hand-written problems and checks its return codes, task status,
 * pass order, callback events and clean-up after failed allocations. Most tests build a model,
 * hand it to a PrsRun, optionally replace a pass or the callback with a lambda before calling go,
 * and then read the task and the recorded calls. The block-role test works on a Hand problem
 * instead and does not start the driver. The allocation test makes its own memory manager for each
 * run, so that one failure cannot disturb the next.
 */
#include <gtest/gtest.h>

#include <random>

#include "qc_steps_support.h"
#include "support/memman_fixture.h"

namespace {

using qct::Hand;
using qct::INF;
using qct::Model;
using qct::PrsRun;

class QcDriver : public testalloc::MemmanFixture {};

/* Three rows over four columns, row 2 = row 0 + row 1; with cone, also
 * x0² + x1² <= 4. */
Model small(bool cone, bool dependent = true) {
  Model md(3, 4);
  md.row(0, OPT_BK_FX, 2.0, 2.0);
  md.row(1, OPT_BK_FX, 1.0, 1.0);
  md.row(2, OPT_BK_FX, 3.0, 3.0);
  const double a[3][4] = {{1, 1, 1, 0}, {0, 1, 2, 1}, {1, 2, 3, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      if (a[i][j] != 0 && (dependent || i < 2)) md.cols[j].push_back({i, a[i][j]});
  // Row 2 has no entries in this case; left as an equality at 3 it would read 0 = 3 and be
  // infeasible, so it is made free.
  if (!dependent) md.row(2, OPT_BK_FR, -INF, INF);
  for (int j = 0; j < 4; ++j) {
    md.var(j, OPT_BK_FR, -INF, INF);
    md.c[j] = 1.0 + j;
  }
  if (cone) {
    md.row(2, OPT_BK_UP, -INF, 4.0);
    // Rows were appended in ascending order and row 2 has no zero coefficient, so the last entry
    // of each column is row 2's. This holds only with dependent true; otherwise the pops would
    // strip rows 0 and 1.
    md.cols[0].pop_back();
    md.cols[1].pop_back();
    md.cols[2].pop_back();
    md.cols[3].pop_back();
    // Quadratic entries count half: ½(2·x0² + 2·x1²) <= 4 is the constraint wanted.
    md.qcon[2] = {{0, 0, 2.0}, {1, 1, 2.0}};
  }
  return md;
}

TEST_F(QcDriver, ColumnInTwoBlocksIsRefused) {
  Hand h(mm, 1, 3, {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}});
  h.block(0, {{0, 1.0}, {1, 1.0}}, -1, -1, 0.0, 1.0, 0);
  // Column 1 is already a member of the first block and is now also the extra column of this one.
  h.block(1, {{2, 1.0}}, 1, -1, 1.0, 0.0, -1);
  EXPECT_EQ(h.roles(), 18);
  Hand g(mm, 1, 2, {{{0, 1.0}}, {{0, 1.0}}});
  g.block(0, {{0, 1.0}, {0, 2.0}}, -1, -1, 0.0, 1.0, 0);
  EXPECT_EQ(g.roles(), 18) << "twice in one block";
  Hand k(mm, 1, 4, {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}});
  k.block(3, {{0, 1.0}}, 1, 2, 1.0, 0.0, 0);
  k.block(2, {{3, 1.0}}, 3 - 1, -1, 1.0, 0.0, 1);
  EXPECT_EQ(k.roles(), 18) << "an extra column in two blocks";
  Hand ok(mm, 1, 5, {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}});
  ok.block(3, {{0, 1.0}}, 1, 2, 1.0, 0.0, 0);
  ok.block(2, {{3, 1.0}}, 4, -1, 1.0, 0.0, 1);
  ASSERT_EQ(ok.roles(), 0);
  // Members get 1, the two extra columns of the kind-3 block 4 and 5, and that of the kind-2 block
  // 3.
  EXPECT_EQ(ok.qcrole, (std::vector<int32_t>{1, 4, 5, 1, 3}));
  EXPECT_EQ(ok.t->qcblkfirst[4], 1) << "qccol";
}

TEST_F(QcDriver, EverythingRemovedIsSolved) {
  Model md(1, 2);
  md.row(0, OPT_BK_FR, -INF, INF);
  md.var(0, OPT_BK_LO, 2.0, INF);
  md.var(1, OPT_BK_UP, -INF, -1.0);
  md.c = {1.5, -2.0};
  md.cfix = 0.25;
  PrsRun r;
  ASSERT_EQ(r.go(md, mm), 0);
  EXPECT_EQ(r.t->status, 0);
  EXPECT_EQ(r.t->ncol, 0);
  // Column 0 settles at its lower bound, 1.5·2 = 3, and column 1 at its upper bound, -2·-1 = 2.
  // With no column left, both objectives are exactly this constant.
  EXPECT_DOUBLE_EQ(r.t->cfix, 0.25 + 3.0 + 2.0);
  EXPECT_EQ(r.t->pobj, r.t->cfix);
  EXPECT_EQ(r.t->dobj, r.t->cfix);
}

TEST_F(QcDriver, EliminatorLimitAndDependencyChecks) {
  {
    PrsRun r;
    ASSERT_EQ(r.go(small(false), mm), 0);
    EXPECT_GT(r.sc.calls["elim100"], 0);
    EXPECT_EQ(r.sc.calls["elim10"], 0);
    EXPECT_EQ(r.t->ndep, 1);
    EXPECT_EQ(r.t->ndeprow, 1);
    /* nothing changed at 1e-10: one more sweep at 1e-8 */
    ASSERT_GE(r.sc.pforcetol.size(), 2u);
    EXPECT_EQ(r.sc.pforcetol.front(), 1e-10);
    EXPECT_EQ(r.sc.pforcetol.back(), 1e-8);
  }
  {
    /* with blocks the eliminator leaves rows holding block columns alone
     * (a negative limit) unless the task allows their fill (limit 10) */
    PrsRun r;
    ASSERT_EQ(r.go(small(true), mm), 0);
    EXPECT_EQ(r.sc.calls["elim100"], 0);
    EXPECT_EQ(r.sc.calls["elim10"], 0);
    EXPECT_GT(r.sc.calls["elim-1"], 0);
    // Row 2 has lost its linear entries here, so rows 0 and 1 are independent.
    EXPECT_EQ(r.t->ndep, 0);
  }
  {
    PrsRun r;
    r.passmask = QCPRS_PASS_ALL | QCPRS_ELIM_BLOCKFILL;
    ASSERT_EQ(r.go(small(true), mm), 0);
    EXPECT_EQ(r.sc.calls["elim-1"], 0);
    EXPECT_GT(r.sc.calls["elim10"], 0);
  }
  {
    /* an eliminator that always changes something: 20 calls, dupr at most
     * twice between its changes */
    PrsRun r;
    r.sc.elim = [](int, int *res) {
      *res = 2;
      return 0;
    };
    ASSERT_EQ(r.go(small(false), mm), 0);
    EXPECT_EQ(r.sc.calls["elim"], 20);
    EXPECT_EQ(r.t->nelim, 20);
    int run = 0;
    for (auto &s : r.sc.order) {
      if (s == "dupr") {
        EXPECT_LE(++run, 2);
      }
      // A prefix test, so that names carrying a limit, such as elim100, reset the count too.
      if (s.rfind("elim", 0) == 0) run = 0;
    }
  }
  {
    /* an eliminator that never changes anything: dupr at most twice */
    PrsRun r;
    r.sc.dupr = [](int) { return 1; };
    ASSERT_EQ(r.go(small(false), mm), 0);
    EXPECT_EQ(r.sc.calls["dupr"], 2);
    EXPECT_EQ(r.sc.calls["sparse"], 0) << "only after a dupr answering 0";
  }
}

TEST_F(QcDriver, PassFailuresAndTheirCodes) {
  // Answer 2 ends as code 1 with status 4, -1 as 12 with -1, and -2 as 12 with 1. A nonzero answer
  // from dupc replaces dupr's, as in {2, -2}; a 0 leaves dupr's failure standing.
  struct {
    int dupr, dupc, rc, status;
  } cases[] = {{2, 0, 1, 4}, {2, -2, 12, 1}, {-1, 0, 12, -1}, {-1, 2, 1, 4}, {0, -1, 12, -1}};
  for (auto &cs : cases) {
    PrsRun r;
    r.sc.dupr = [&](int) { return cs.dupr; };
    r.sc.dupc = [&](int) { return cs.dupc; };
    EXPECT_EQ(r.go(small(false), mm), cs.rc) << cs.dupr << " " << cs.dupc;
    EXPECT_EQ(r.t->status, cs.status);
    EXPECT_EQ(r.sc.calls["dupc"], 1) << "dupc runs after dupr's answer";
  }
  {
    PrsRun r;
    r.sc.dfor = [](int) { return -2; };
    EXPECT_EQ(r.go(small(false), mm), 12);
    EXPECT_EQ(r.t->status, 1);
  }
  {
    PrsRun r;
    r.sc.final = [](int) { return 12; };
    EXPECT_EQ(r.go(small(false), mm), 12);
    EXPECT_EQ(r.t->status, -1);
  }
  {
    /* the block step's unboundedness keeps its status: t of x1² + x2² <=
     * t² only in the objective, with cost -1 */
    Model md(1, 3);
    md.row(0, OPT_BK_UP, -INF, 0.0);
    md.qcon[0] = {{0, 0, 2.0}, {1, 1, 2.0}, {2, 2, -2.0}};
    md.var(2, OPT_BK_LO, 0.0, INF);
    md.c = {0.0, 0.0, -1.0};
    PrsRun r;
    EXPECT_EQ(r.go(md, mm), 12);
    EXPECT_EQ(r.t->status, 1);
  }
}

TEST_F(QcDriver, EventsAndStops) {
  {
    PrsRun r;
    ASSERT_EQ(r.go(small(false), mm), 0);
    ASSERT_GE(r.events.size(), 3u);
    EXPECT_EQ(r.events.front(), 15);
    EXPECT_EQ(r.events.back(), 17);
    for (size_t k = 1; k + 1 < r.events.size(); ++k) EXPECT_EQ(r.events[k], 16);
    EXPECT_EQ(r.inf.numcon, r.t->nrow);
  }
  struct {
    int code, nth, answer, rc;
  } cases[] = {{16, 0, 5, 5}, {16, 1, 7, 7}, {16, 0, 3, 6}, {15, 0, 6, 6}, {17, 0, 5, 5}};
  for (auto &cs : cases) {
    PrsRun r;
    r.answer = [&](int code, int nth) { return code == cs.code && nth == cs.nth ? cs.answer : 0; };
    EXPECT_EQ(r.go(small(false), mm), cs.rc) << cs.code << " " << cs.answer;
    EXPECT_EQ(r.t->status, 5);
  }
}

TEST(QcDriverAlloc, EveryFailureGivesOne) {
  for (bool cone : {false, true}) {
    int failures = 0;
    for (long k = 1;; ++k) {
      testalloc::reset();
      memman *mm = memman_make(testalloc::alloc, testalloc::release);
      int rc, status;
      {
        PrsRun r;
        ASSERT_TRUE(r.make(small(cone), mm));
        // Armed after make, so the k-th allocation inside the presolve itself is the one that
        // fails.
        testalloc::fail_at() = testalloc::calls() + k;
        rc = qcprs_presolve(r.t, r.q, &r.v.p);
        testalloc::fail_at() = 0;
        status = r.t->status;
        r.release();
      }
      memman_delete(&mm);
      EXPECT_EQ(testalloc::live(), 0) << k;
      // The first k beyond the presolve's last allocation lets it succeed, which ends the loop.
      if (rc != 1) {
        EXPECT_EQ(rc, 0) << k;
        break;
      }
      EXPECT_EQ(status, 4) << k;
      ++failures;
    }
    // A failure swallowed with code 0 would also end the loop, so a minimum count is required.
    EXPECT_GE(failures, 8);
  }
}

}  // namespace
