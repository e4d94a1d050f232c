/*
 * Drives the presolve steps for quadratic problems on small hand-made cases and compares return
 * codes, statuses, reduced data and stack records with worked values. The dependent-row tests
 * build a whole model with eqmodel and let PrsRun::go run it. The later tests fill a Hand with
 * columns, right-hand sides, variables and blocks, then call one step directly so that its effect
 * is seen alone. Except in the margin test, roles() comes after the variables and blocks are set
 * and before the step. A step answers 0 when it went through, 12 when it found the problem
 * infeasible (status -1) or unbounded (status 1), and 18 for bounds that a block column cannot
 * keep.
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

class QcSteps : public testalloc::MemmanFixture {};

/* ---- dependent rows ---- */

/* rows i: sum of cols with entries, rows given as lists of (col, value) */
Model eqmodel(int n, const std::vector<std::vector<std::pair<int, double>>> &rows,
              const std::vector<double> &rhs) {
  // Rows come in as lists but the model stores columns, so entry (col, value) of row i is pushed
  // as (i, value) onto cols[col]. Walking the rows in order keeps the row indices of a column
  // ascending.
  Model md((int)rows.size(), n);
  for (size_t i = 0; i < rows.size(); ++i) {
    // Equal lower and upper limits make the row an equation; rhs therefore needs one entry per
    // row.
    md.row((int)i, OPT_BK_FX, rhs[i], rhs[i]);
    for (auto &e : rows[i]) md.cols[e.first].push_back({(int)i, e.second});
  }
  for (int j = 0; j < n; ++j) {
    md.var(j, OPT_BK_LO, 0.0, INF);
    md.c[j] = 1.0 + j;
  }
  return md;
}

TEST_F(QcSteps, EqualRowsLoseOne) {
  // Rows 0 and 1 are identical and row 2 is independent of them, so the right-hand sides alone
  // decide: 1 and 1 leave a redundant row, 1 and 2 a contradiction.
  const std::vector<std::vector<std::pair<int, double>>> rows = {
      {{0, 1.0}, {1, 2.0}, {2, 1.0}}, {{0, 1.0}, {1, 2.0}, {2, 1.0}}, {{1, 1.0}, {2, -1.0}}};
  {
    PrsRun r;
    ASSERT_EQ(r.go(eqmodel(3, rows, {1.0, 1.0, 0.0}), mm), 0);
    // ndep counts the checks made, ndeprow the rows they removed.
    EXPECT_EQ(r.t->ndep, 1);
    EXPECT_EQ(r.t->ndeprow, 1);
    EXPECT_EQ(r.t->nrow, 2);
    EXPECT_EQ(r.t->status, 4);
    const qcprs_state &st = r.t->prs;
    // Either twin may be dropped. A negative map entry marks a removed row, and adding the two
    // comparisons demands exactly one.
    EXPECT_EQ((st.rowmap[0] < 0) + (st.rowmap[1] < 0), 1) << "one of the two rows left";
    EXPECT_GE(st.rowmap[2], 0);
  }
  {
    PrsRun r;
    EXPECT_EQ(r.go(eqmodel(3, rows, {1.0, 2.0, 0.0}), mm), 12);
    EXPECT_EQ(r.t->status, -1);
    EXPECT_EQ(r.t->ndep, 1);
  }
  {
    /* independent rows: nothing removed; a check that removed nothing is
     * tried once more after the sweeps */
    PrsRun r;
    ASSERT_EQ(r.go(eqmodel(3, {rows[0], rows[2]}, {1.0, 0.0}), mm), 0);
    EXPECT_EQ(r.t->ndep, 2);
    EXPECT_EQ(r.t->ndeprow, 0);
    EXPECT_EQ(r.t->nrow, 2);
  }
}

TEST_F(QcSteps, PlantedCombinationsAreFound) {
  for (int k : {1, 10}) {
    std::mt19937 rng(100 + k);
    const int m0 = 300, n = 900;
    std::uniform_real_distribution<double> u(0.5, 2.0);
    std::uniform_int_distribution<int> col(0, n - 1), row(0, m0 - 1);
    std::vector<std::map<int, double>> rows(m0);
    for (int i = 0; i < m0; ++i) {
      rows[i][i] = u(rng); /* a diagonal part keeps the rows independent */
      while (rows[i].size() < 5) rows[i][col(rng)] = u(rng) * (rng() % 2 ? 1 : -1);
    }
    // Every right-hand side is computed from this one point, whose entries are at least 0.5. The
    // equations thus agree with each other and with the bounds x >= 0, and a planted row is
    // redundant rather than contradictory.
    std::vector<double> x0(n);
    for (auto &v : x0) v = u(rng);
    // Each planted row is a positive combination of three draws from the first m0 rows. A draw may
    // repeat a row, which still gives a dependent one.
    for (int t = 0; t < k; ++t) {
      std::map<int, double> r;
      for (int s = 0; s < 3; ++s) {
        const double f = u(rng);
        // The range expression is evaluated once per loop, so one row is drawn for each s and all
        // its entries get the same factor f.
        for (auto &e : rows[row(rng)]) r[e.first] += f * e.second;
      }
      rows.push_back(r);
    }
    std::vector<std::vector<std::pair<int, double>>> lists;
    std::vector<double> rhs;
    for (auto &r : rows) {
      lists.emplace_back(r.begin(), r.end());
      double s = 0;
      for (auto &e : r) s += e.second * x0[e.first];
      rhs.push_back(s);
    }
    PrsRun pr;
    ASSERT_EQ(pr.go(eqmodel(n, lists, rhs), mm), 0);
    // The count must be exact: fewer means a planted row was missed, more means an independent row
    // was lost.
    EXPECT_EQ(pr.t->ndeprow, k);
    EXPECT_EQ(pr.t->nrow, m0);
  }
}

/* ---- simple columns ---- */

struct ColCase {
  const char *what;
  // Bound key as the table uses it: 0 lower, 1 upper, 2 fixed, 3 free, 4 range. Key 5 appears
  // once, for an empty column that has to stay.
  int key;
  double bl, bu, c;
  int role; /* 0 ordinary, 1 member, 2 extra of a kind-1 block */
  bool empty;
  // Expected return code and task status; 4 is the status when nothing was decided, and it also
  // stands beside code 18.
  int rc, status;
  bool removed;
  // Value the column is fixed at; read only when removed is true.
  double v;
};

TEST_F(QcSteps, SimpleColumnTable) {
  // A range of width 1e-11 lies under the 1e-10 tolerance passed to the step, so it counts as a
  // single point.
  const double e11 = 1.0 + 1e-11;
  // An empty column goes to the bound its cost favours: cost -1 with upper bound 2 gives 2. If
  // that side is infinite, a cost of 1e-11 is taken as zero and the column leaves at 0, while
  // 1e-10 already means unbounded. For a narrow range with zero cost, an ordinary column takes the
  // lower end and a block member the upper.
  const ColCase cases[] = {
      {"free empty tiny cost", 3, -INF, INF, 1e-11, 0, true, 0, 4, true, 0.0},
      {"free empty cost 1e-10", 3, -INF, INF, 1e-10, 0, true, 12, 1, false, 0},
      {"up empty cost >= 0", 1, -INF, 2.0, 1e-10, 0, true, 12, 1, false, 0},
      {"up empty cost < 0", 1, -INF, 2.0, -1.0, 0, true, 0, 4, true, 2.0},
      {"lo empty cost -1e-10", 0, 1.5, INF, -1e-10, 0, true, 12, 1, false, 0},
      {"lo empty", 0, 1.5, INF, 3.0, 0, true, 0, 4, true, 1.5},
      {"ra empty cost < 0", 4, 1.0, 3.0, -1.0, 0, true, 0, 4, true, 3.0},
      {"fx empty", 2, 4.0, 4.0, 7.0, 0, true, 0, 4, true, 4.0},
      {"key 5 empty stays", 5, 0.0, INF, 1.0, 0, true, 0, 4, false, 0},
      {"ra narrow c >= 0", 4, 1.0, e11, 0.0, 0, false, 0, 4, true, 1.0},
      {"ra narrow c < 0", 4, 1.0, e11, -1.0, 0, false, 0, 4, true, e11},
      {"ra crossed", 4, 1.0, 1.0 - 2e-6, 1.0, 0, false, 12, -1, false, 0},
      {"ra wide stays", 4, 1.0, 2.0, 1.0, 0, false, 0, 4, false, 0},
      {"block ra narrow c > 0", 4, 1.0, e11, 1.0, 1, false, 0, 4, true, 1.0},
      {"block ra narrow c = 0", 4, 1.0, e11, 0.0, 1, false, 0, 4, true, e11},
      {"block ra wide", 4, 1.0, 2.0, 1.0, 1, false, 18, 4, false, 0},
      {"block column up", 1, -INF, 1.0, 0.0, 2, false, 18, 4, false, 0},
      {"member lo", 0, 0.0, INF, 0.0, 1, false, 18, 4, false, 0},
      {"extra lo at 0", 0, 0.0, INF, 0.0, 2, false, 0, 4, false, 0},
      {"extra lo at 1", 0, 1.0, INF, 0.0, 2, false, 18, 4, false, 0},
      {"block fx", 2, 0.5, 0.5, 0.0, 1, false, 0, 4, true, 0.5},
  };
  for (const ColCase &cs : cases) {
    SCOPED_TRACE(cs.what);
    /* column 0 under test (in row 0 with column 1 unless empty); 1, 2 a
     * kind-1 block's member and extra when the role asks */
    std::vector<std::vector<std::pair<int, double>>> cols(3);
    if (!cs.empty) cols[0] = {{0, 2.0}};
    cols[1] = {{0, 1.0}};
    cols[2] = {{1, 1.0}};
    Hand h(mm, 2, 3, cols);
    h.b = {5.0, 1.0};
    h.point();
    h.var(0, cs.key, cs.bl, cs.bu, cs.c);
    // Columns 1 and 2 are free and not empty, so the step has no reason to remove them and the
    // change count reflects column 0 alone.
    h.var(1, OPT_BK_FR, -INF, INF);
    h.var(2, OPT_BK_FR, -INF, INF);
    if (cs.role == 1) h.block(1, {{0, 1.0}, {1, 1.0}}, 2, -1, 1.0, 0.0, 0);
    if (cs.role == 2) h.block(1, {{1, 1.0}}, 0, -1, 1.0, 0.0, 0);
    ASSERT_EQ(h.roles(), 0);
    int changes = 0;
    const int rc = qcprs_simplecols(h.t, &h.prob, h.qcrole.data(), h.colcnt.data(),
                                    h.rowcnt.data(), &changes, 1e-10);
    EXPECT_EQ(rc, cs.rc);
    EXPECT_EQ(h.t->status, cs.status);
    // After a failure only the code and status are specified, so the arrays are not looked at.
    if (rc != 0) continue;
    EXPECT_EQ(h.colcnt[0] < 0, cs.removed);
    EXPECT_EQ(changes, cs.removed ? 1 : 0);
    if (!cs.removed) continue;
    // A removed column keeps its value in both bounds, while its negative count marks it as gone.
    EXPECT_EQ(h.bl[0], cs.v);
    EXPECT_EQ(h.bu[0], cs.v);
    EXPECT_DOUBLE_EQ(h.t->cfix, cs.v * cs.c);
    // Fixing the column moves its term to the right-hand side: with coefficient 2 and value 1, row
    // 0 goes from 5 to 3.
    EXPECT_DOUBLE_EQ(h.b[0], cs.empty ? 5.0 : 5.0 - 2.0 * cs.v);
    /* the record: kind 2 for an ordinary column, 9 in a block; row 0 is
     * the dual row when the column was alone in it */
    const auto top = qct::topints(h.t->prs.stk, 4);
    EXPECT_EQ(top[0], cs.role ? 9 : 2);
    EXPECT_EQ(top[1], cs.empty ? 0 : 1);
  }
}

TEST_F(QcSteps, SingletonRows) {
  /* row 0: 2·x0 = 6; row 1: x1 + x2 = 1; row 2: 4·x3 = 0 (x3 a member);
   * row 3: x4 = 2 (x4 a member, left alone); row 4 empty with b = 0 */
  std::vector<std::vector<std::pair<int, double>>> cols = {
      {{0, 2.0}, {1, 1.0}}, {{1, 1.0}}, {{1, 1.0}}, {{2, 4.0}}, {{3, 1.0}}, {}};
  Hand h(mm, 5, 6, cols);
  h.b = {6.0, 1.0, 0.0, 2.0, 0.0};
  h.point();
  for (int j = 0; j < 6; ++j) h.var(j, OPT_BK_FR, -INF, INF, 1.0);
  // Row 0 gives x0 = 6 / 2 = 3, which respects the bound 0; at cost 2 it adds 3 * 2 = 6 to the
  // fixed cost.
  h.var(0, OPT_BK_LO, 0.0, INF, 2.0);
  h.block(0, {{3, 1.0}, {4, 1.0}}, -1, -1, 0.0, 10.0, 0);
  ASSERT_EQ(h.roles(), 0);
  int ch = 0;
  ASSERT_EQ(qcprs_simplerows(h.t, &h.prob, h.qcrole.data(), h.rowcnt.data(), h.colcnt.data(), &ch),
            0);
  EXPECT_EQ(h.colcnt[0], -1);
  EXPECT_EQ(h.bl[0], 3.0);
  EXPECT_EQ(h.rowcnt[0], -1);
  EXPECT_DOUBLE_EQ(h.b[1], 1.0 - 3.0) << "x0 moved into row 1";
  EXPECT_EQ(h.colcnt[3], -1) << "a member at 0 leaves";
  EXPECT_EQ(h.colcnt[4], 1) << "a member at 2 stays";
  EXPECT_EQ(h.rowcnt[4], -1);
  // x0, x3 and the empty row 4 all go, yet the count is 2.
  EXPECT_EQ(ch, 2);
  EXPECT_DOUBLE_EQ(h.t->cfix, 6.0);
  /* a LO column asked below its bound: infeasible */
  Hand g(mm, 1, 1, {{{0, 1.0}}});
  g.b = {-1.0};
  g.point();
  g.var(0, OPT_BK_LO, 0.0, INF, 0.0);
  ASSERT_EQ(g.roles(), 0);
  EXPECT_EQ(qcprs_simplerows(g.t, &g.prob, g.qcrole.data(), g.rowcnt.data(), g.colcnt.data(), &ch),
            12);
  EXPECT_EQ(g.t->status, -1);
}

TEST_F(QcSteps, SetColumnValueMargins) {
  Hand h(mm, 1, 1, {{{0, 1.0}}});
  // With tol 1e-6 the accepted overshoot depends on the bound and the side: 6e-6 below a lower
  // bound of 2, 11e-6 below one of 10, about 4e-6 above an upper bound of 3. Free and fixed
  // columns take the value unchecked, even 5 where both bounds are 1.
  struct {
    int key;
    double bl, bu, x;
    int ok;
  } cases[] = {
      {0, 2.0, INF, 2.0 - 5.9e-6, 1}, {0, 2.0, INF, 2.0 - 6.1e-6, 0}, /* margin 6·tol */
      {0, 10.0, INF, 10.0 - 10.9e-6, 1}, {0, 10.0, INF, 10.0 - 11.1e-6, 0},
      {1, -INF, 3.0, 3.0 + 3.9e-6, 1},   {1, -INF, 3.0, 3.0 + 4.1e-6, 0},
      {4, 1.0, 3.0, 3.0 + 4.1e-6, 0},    {4, 1.0, 3.0, 1.0 - 6.1e-6, 0},
      {3, -INF, INF, 1e9, 1},            {2, 1.0, 1.0, 5.0, 1},
  };
  for (auto &cs : cases) {
    // An accepted value overwrites the bounds and right-hand side, so each case restores them
    // first.
    h.var(0, cs.key, cs.bl, cs.bu);
    h.b[0] = 4.0;
    h.rowcnt[0] = 1;
    EXPECT_EQ(qcprs_setcolvalue(&h.prob, 0, cs.x, h.rowcnt.data(), 1e-6, 1), cs.ok) << cs.x;
    // A refused value must leave both the bounds and b as they were.
    EXPECT_EQ(h.bl[0], cs.ok ? cs.x : cs.bl);
    EXPECT_EQ(h.b[0], cs.ok ? 4.0 - cs.x : 4.0);
    h.var(0, cs.key, cs.bl, cs.bu);
    EXPECT_EQ(qcprs_setcolvaluestk(&h.prob, 0, cs.x, h.rowcnt.data(), 1e-6, 0), cs.ok);
  }
}

/* ---- the block step ---- */

TEST_F(QcSteps, BlockStep) {
  /* kind 0 over x0 (fixed at 2, w 1), x1, x2 (w 3) with h */
  for (double h0 : {4.0 - 2e-8, 4.0 + 0.5e-8, 5.0}) {
    // The fixed member uses up 1 * 2^2 = 4 of h0. What remains is -2e-8 (infeasible), 0.5e-8 (the
    // other members are forced to 0) or 1 (the block stays).
    Hand h(mm, 1, 3, {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}});
    for (int j = 0; j < 3; ++j) h.var(j, OPT_BK_FR, -INF, INF, 1.0);
    const int b = h.block(0, {{0, 1.0}, {1, 1.0}, {2, 3.0}}, -1, -1, 0.0, h0, 3);
    ASSERT_EQ(h.roles(), 0);
    h.fix(0, 2.0);
    // A start value of -5 shows that the step sets the count itself instead of adding to it.
    int ch = -5;
    const int rc = qcprs_qcblocks(&h.q, h.t, &h.prob, h.qcrole.data(), h.rowcnt.data(),
                                  h.colcnt.data(), &ch);
    if (h0 < 4.0) {
      EXPECT_EQ(rc, 12);
      EXPECT_EQ(h.t->status, -1);
    } else if (h0 < 4.0 + 1e-8) {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(h.colcnt[1], -1);
      EXPECT_EQ(h.colcnt[2], -1);
      EXPECT_EQ(h.bl[1], 0.0);
      EXPECT_EQ(h.bl[2], 0.0);
      // A removed block stores -2 minus its former entry: -2 - 3 = -5.
      EXPECT_EQ(h.part[b], -5);
      EXPECT_EQ(h.prob.nqcact, 0);
      EXPECT_EQ(ch, 2);
    } else {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(ch, 0);
      EXPECT_EQ(h.part[b], 3);
      EXPECT_EQ(h.qcrole[1], 6);
    }
  }
  /* kind 1, every member fixed: gone, the extra's lower bound the sum */
  {
    Hand h(mm, 1, 3, {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}});
    for (int j = 0; j < 3; ++j) h.var(j, OPT_BK_FR, -INF, INF, 1.0);
    const int b = h.block(1, {{0, 1.0}, {1, 3.0}}, 2, -1, 1.0, 0.0, 4);
    ASSERT_EQ(h.roles(), 0);
    h.fix(0, 1.0);
    h.fix(1, 2.0);
    int ch = 0;
    ASSERT_EQ(qcprs_qcblocks(&h.q, h.t, &h.prob, h.qcrole.data(), h.rowcnt.data(), h.colcnt.data(),
                             &ch),
              0);
    EXPECT_EQ(h.part[b], -2 - b);
    EXPECT_EQ(h.bk[2], OPT_BK_LO);
    // 1 * 1^2 + 3 * 2^2 = 13 becomes the lower bound of the formerly free extra column.
    EXPECT_EQ(h.bl[2], 13.0);
    EXPECT_EQ(h.qcrole[2], 0);
    EXPECT_EQ(h.colcnt[2], 1) << "the extra column stays";
    const auto top = qct::topints(h.t->prs.stk, 8);
    EXPECT_EQ(top[0], 9);
    EXPECT_EQ(top[2], -1) << "q";
    EXPECT_EQ(top[3], -3 - 4) << "p names the block's dual";
    EXPECT_EQ(top[4], 2) << "column";
    EXPECT_EQ(top[7], 4) << "state word";
  }
  /* kind 2 with an empty extra column */
  for (double ce : {-2e-8, 0.0}) {
    // The extra column has no row to hold it back. A cost of -2e-8 therefore makes the problem
    // unbounded, while at zero cost the block restricts nothing and both columns become ordinary.
    Hand h(mm, 1, 2, {{{0, 1.0}}, {}});
    h.var(0, OPT_BK_FR, -INF, INF, 1.0);
    h.var(1, OPT_BK_FR, -INF, INF, ce);
    const int b = h.block(2, {{0, 1.0}}, 1, -1, 1.0, 0.0, 0);
    ASSERT_EQ(h.roles(), 0);
    int ch = 0;
    const int rc = qcprs_qcblocks(&h.q, h.t, &h.prob, h.qcrole.data(), h.rowcnt.data(),
                                  h.colcnt.data(), &ch);
    if (ce < 0) {
      EXPECT_EQ(rc, 12);
      EXPECT_EQ(h.t->status, 1);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(h.part[b], -2);
      EXPECT_EQ(h.qcrole[0], 0);
      EXPECT_EQ(h.qcrole[1], 0);
    }
  }
  /* an empty member of zero cost leaves at 0 with a kind-9 record */
  {
    Hand h(mm, 1, 3, {{}, {{0, 1.0}}, {{0, 1.0}}});
    for (int j = 0; j < 3; ++j) h.var(j, OPT_BK_FR, -INF, INF, 0.0);
    h.block(3, {{0, 1.0}}, 1, 2, 1.0, 0.0, 0);
    ASSERT_EQ(h.roles(), 0);
    int ch = 0;
    ASSERT_EQ(qcprs_qcblocks(&h.q, h.t, &h.prob, h.qcrole.data(), h.rowcnt.data(), h.colcnt.data(),
                             &ch),
              0);
    EXPECT_EQ(h.colcnt[0], -1);
    EXPECT_EQ(qct::topints(h.t->prs.stk, 1)[0], 9);
  }
}

}  // namespace
