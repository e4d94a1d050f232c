#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "qc_log_reader.h"
#include "qc_steps_support.h"
#include "support/memman_fixture.h"

namespace {

using qct::Hand;
using qct::INF;
using qct::Reader;
using qct::Rec;

class QcPasses : public testalloc::MemmanFixture {};

using Cols = std::vector<std::vector<std::pair<int, double>>>;

/* The records of a log, top first. */
std::vector<Rec> records(const qcstk &s) {
  Reader rd(s);
  std::vector<Rec> v;
  while (rd.it > 0) v.push_back(rd.next());
  EXPECT_EQ(rd.rt, 0) << "doubles left over";
  return v;
}

Rec colremove(std::vector<int> rows, std::vector<double> coefs, int j, int p, int q, double v,
              double c) {
  Rec r;
  r.kind = qcrec_colremove;
  r.rows = rows;
  r.coefs = coefs;
  r.hi = {j, p, q, (int)rows.size()};
  r.hd = {v, c};
  return r;
}

int pfor(Hand &h, int *badcol, int *changes, double tolfix = 1e-10) {
  std::vector<int32_t> collist(h.n);
  return qcprs_primalforce(badcol, changes, &h.prob, &h.t->prs, h.qcrole.data(), h.colcnt.data(),
                           h.rowcnt.data(), 1e-10, 1e-6, tolfix, collist.data());
}

/* The row activity of ra against a fresh one over the live columns. */
void expectfresh(const Hand &h, const qcprs_rowact &ra) {
  qcprs_rowact fr;
  ASSERT_EQ(qcprs_makerowact(&fr, h.m, &h.prob), 1);
  qcprs_rowactivity(&h.prob, h.colcnt.data(), h.rowcnt.data(), &fr);
  for (int i = 0; i < h.m; ++i) {
    if (h.rowcnt[i] < 0) continue;
    SCOPED_TRACE(i);
    EXPECT_EQ(ra.nlo[i], fr.nlo[i]);
    EXPECT_EQ(ra.nup[i], fr.nup[i]);
    EXPECT_NEAR(ra.rlo[i], fr.rlo[i], 1e-9 * (1.0 + std::fabs(fr.rlo[i])));
    EXPECT_NEAR(ra.rup[i], fr.rup[i], 1e-9 * (1.0 + std::fabs(fr.rup[i])));
  }
  qcprs_freerowact(&fr);
}

/* ---- primal forcing ---- */

TEST_F(QcPasses, ForcingSettlesTheSingletonRowsItLeaves) {
  /* r0: x0 + x1 = 2, r1: x1 + x2 = 1.5; x0, x1 in [0, 1], x2 in [0, 5] */
  Hand h(mm, 2, 3, Cols{{{0, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 1.0}}});
  h.b = {2.0, 1.5};
  h.point();
  h.var(0, OPT_BK_BO, 0.0, 1.0, 3.0);
  h.var(1, OPT_BK_BO, 0.0, 1.0, -1.0);
  h.var(2, OPT_BK_BO, 0.0, 5.0, 2.0);
  ASSERT_EQ(h.roles(), 0);
  int bad = 7, ch = -1;
  ASSERT_EQ(pfor(h, &bad, &ch), 0);
  EXPECT_EQ(bad, -1);
  EXPECT_EQ(ch, 1) << "one forced column; the others come from singleton rows";
  const double x[3] = {1.0, 1.0, 0.5};
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(h.colcnt[j], -1);
    EXPECT_DOUBLE_EQ(h.bl[j], x[j]);
    EXPECT_DOUBLE_EQ(h.bu[j], x[j]);
  }
  EXPECT_EQ(h.rowcnt[0], -1);
  EXPECT_EQ(h.rowcnt[1], -1);
  EXPECT_EQ(h.prob.ncolact, 0);
  EXPECT_EQ(h.prob.nrowact, 0);
  EXPECT_EQ(h.prob.nnzact, 0);
  EXPECT_NEAR(h.b[0], 0.0, 1e-15);
  EXPECT_NEAR(h.b[1], 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(h.prob.cfix, 3.0 - 1.0 + 1.0);
  const auto recs = records(h.t->prs.stk);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0], colremove({1}, {1.0}, 2, 1, 1, 0.5, 2.0));
  EXPECT_EQ(recs[1], colremove({0, 1}, {1.0, 1.0}, 1, 0, 0, 1.0, -1.0));
  EXPECT_EQ(recs[2], colremove({0}, {1.0}, 0, 0, -1, 1.0, 3.0));
}

TEST_F(QcPasses, ForcingInfeasibilityByKey) {
  /* x0 - x1 = 5 with x1 in [0, 1]: x0 in [5, 6] */
  struct {
    int key;
    double bl, bu;
    const char *msg;
  } cases[] = {
      {OPT_BK_BO, 0.0, 1.0, "\n BO nub=1.000000e+00 nlb=5.000000e+00 "},
      {OPT_BK_UP, -INF, 1.0, "\n UP nub=1.000000e+00 nlb=5.000000e+00 "},
  };
  for (auto &cs : cases) {
    Hand h(mm, 1, 2, Cols{{{0, 1.0}}, {{0, -1.0}}});
    h.b = {5.0};
    h.point();
    h.var(0, cs.key, cs.bl, cs.bu);
    h.var(1, OPT_BK_BO, 0.0, 1.0);
    ASSERT_EQ(h.roles(), 0);
    int bad = -1, ch = -1;
    testing::internal::CaptureStdout();
    const int r = pfor(h, &bad, &ch);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), cs.msg);
    EXPECT_EQ(r, 12);
    EXPECT_EQ(bad, 0);
  }
  /* x0 - x1 = 0 and x0 - x2 = 3 with x1 <= 1, x2 >= 0: free x0 in [3, 1] */
  Hand h(mm, 2, 3, Cols{{{0, 1.0}, {1, 1.0}}, {{0, -1.0}}, {{1, -1.0}}});
  h.b = {0.0, 3.0};
  h.point();
  h.var(1, OPT_BK_UP, -INF, 1.0);
  h.var(2, OPT_BK_LO, 0.0, INF);
  ASSERT_EQ(h.roles(), 0);
  int bad = -1, ch = -1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(pfor(h, &bad, &ch), 12);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n FR nub=1.000000e+00 nlb=3.000000e+00 ");
  EXPECT_EQ(bad, 0);
}

TEST_F(QcPasses, ForcingMarginsAndSides) {
  /* x0 + x1 = b with x1 in [0, 1] and x0 of the given key: x0 in [b - 1, b] */
  struct {
    int key;
    double bl, bu, b;
    bool fixed;
    double x;
  } cases[] = {
      {OPT_BK_BO, 0.0, 1.0, 2.0, true, 1.0},
      {OPT_BK_BO, 0.0, 1.0, 2.0 + 5e-7, true, 1.0 + 2.5e-7}, /* crossed a little: midpoint */
      {OPT_BK_LO, 0.0, INF, 0.0, true, 0.0},                 /* U at the lower bound */
      {OPT_BK_LO, 0.0, INF, 1.0, false, 0.0},
      {OPT_BK_UP, -INF, 1.0, 2.0, true, 1.0},
      {OPT_BK_UP, -INF, 1.0, 2.0 + 5e-7, false, 0.0}, /* L above u by less than the test */
      {OPT_BK_FX, 1.0, 1.0, 2.0, false, 0.0},
  };
  for (auto &cs : cases) {
    SCOPED_TRACE(cs.b);
    Hand h(mm, 1, 2, Cols{{{0, 1.0}}, {{0, 1.0}}});
    h.b = {cs.b};
    h.point();
    h.var(0, cs.key, cs.bl, cs.bu);
    h.var(1, OPT_BK_BO, 0.0, 1.0);
    /* x1 a block member: only x0 can be fixed */
    h.block(0, {{1, 1.0}}, -1, -1, 0.0, 10.0, 0);
    ASSERT_EQ(h.roles(), 0);
    int bad = -1, ch = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(pfor(h, &bad, &ch), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(h.colcnt[0] < 0, cs.fixed) << cs.key;
    if (cs.fixed) {
      EXPECT_NEAR(h.bl[0], cs.x, 1e-15);
    }
  }
}

TEST_F(QcPasses, ForcingStopsAfterTwoSweeps) {
  /* x0 = x1 = x2 = x3 and x3 = 1 through rows of three entries (v_i fixed
   * at 0): each sweep fixes one link of the chain, from the end */
  Hand h(mm, 4, 8,
         Cols{{{0, 1.0}},
              {{0, -1.0}, {1, 1.0}},
              {{1, -1.0}, {2, 1.0}},
              {{2, -1.0}, {3, 1.0}},
              {{0, 1.0}},
              {{1, 1.0}},
              {{2, 1.0}},
              {{3, 1.0}}});
  h.b = {0.0, 0.0, 0.0, 1.0};
  h.point();
  for (int j = 0; j < 4; ++j) h.var(j, OPT_BK_BO, 0.0, 1.0);
  for (int j = 4; j < 8; ++j) h.var(j, OPT_BK_FX, 0.0, 0.0);
  ASSERT_EQ(h.roles(), 0);
  int bad = -1, ch = -1;
  ASSERT_EQ(pfor(h, &bad, &ch), 0);
  EXPECT_EQ(ch, 2);
  EXPECT_EQ(h.colcnt[3], -1);
  EXPECT_EQ(h.colcnt[2], -1);
  EXPECT_GE(h.colcnt[1], 0) << "a third sweep would fix it";
  EXPECT_GE(h.colcnt[0], 0);
}

TEST_F(QcPasses, ForcingLeavesBlockMembers) {
  /* x0 (a member of a kind-0 block) forced to 1 by x0 + x2 = 2 */
  for (double b : {2.0, -5.0}) {
    Hand h(mm, 1, 3, Cols{{{0, 1.0}}, {}, {{0, 1.0}}});
    h.b = {b};
    h.point();
    h.var(0, OPT_BK_BO, 0.0, 1.0);
    h.var(1, OPT_BK_BO, 0.0, 1.0);
    h.var(2, OPT_BK_BO, 0.0, 1.0);
    h.block(0, {{0, 1.0}, {1, 1.0}}, -1, -1, 0.0, 10.0, 0);
    ASSERT_EQ(h.roles(), 0);
    ASSERT_EQ(h.qcrole[0], 1);
    int bad = -1, ch = -1;
    testing::internal::CaptureStdout();
    const int r = pfor(h, &bad, &ch);
    testing::internal::GetCapturedStdout();
    if (b > 0) {
      EXPECT_EQ(r, 0);
      EXPECT_GE(h.colcnt[0], 0);
      EXPECT_EQ(h.colcnt[2], -1) << "the ordinary column is fixed";
    } else {
      EXPECT_EQ(r, 12) << "crossed: x0 <= -5";
      EXPECT_EQ(bad, 0);
    }
  }
}

/* Random problems of every key: the activity kept by fixcolact and rebound
 * equals a fresh one after each change. */
TEST_F(QcPasses, ActivityFollowsFixingsAndBounds) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1), val(-3, 3);
  for (int rep = 0; rep < 20; ++rep) {
    const int m = 6, n = 10;
    Cols cols(n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        if (u(rng) < 0.4) cols[j].push_back({i, u(rng) < 0.1 ? 0.0 : val(rng)});
    Hand h(mm, m, n, cols);
    for (int i = 0; i < m; ++i) h.b[i] = val(rng);
    auto randbounds = [&](int j) {
      const int key = (int)(rng() % 5);
      double l = val(rng), w = 2e6 * u(rng) * (u(rng) < 0.3);
      if (key == OPT_BK_LO) h.var(j, key, l - w, INF);
      else if (key == OPT_BK_UP) h.var(j, key, -INF, l + w);
      else if (key == OPT_BK_FX) h.var(j, key, l, l);
      else if (key == OPT_BK_FR) h.var(j, key, -INF, INF);
      else h.var(j, key, l - w, l + 1.0 + w);
    };
    for (int j = 0; j < n; ++j) randbounds(j);
    h.point();
    ASSERT_EQ(h.roles(), 0);
    qcprs_rowact ra;
    ASSERT_EQ(qcprs_makerowact(&ra, m, &h.prob), 1);
    qcprs_rowactivity(&h.prob, h.colcnt.data(), h.rowcnt.data(), &ra);
    for (int step = 0; step < 12; ++step) {
      const int j = (int)(rng() % n);
      if (h.colcnt[j] < 0) continue;
      const double ol = h.bl[j], ou = h.bu[j];
      const int ok = h.bk[j];
      if (u(rng) < 0.4) {
        h.bl[j] = h.bu[j] = val(rng);
        h.bk[j] = OPT_BK_FX;
        qcprs_fixcolact(j, h.rowcnt.data(), &h.prob, ol, ou, ok, &ra);
        h.colcnt[j] = -1;
      } else {
        randbounds(j);
        qcprs_rebound(j, &ra, h.rowcnt.data(), &h.prob, ol, ou, ok);
      }
      expectfresh(h, ra);
    }
    qcprs_freerowact(&ra);
  }
}

/* ---- final bounds ---- */

int finalb(Hand &h, int *badcol) {
  return qcprs_finalbounds(badcol, &h.prob, &h.t->prs, h.qcrole.data(), h.colcnt.data(),
                           h.rowcnt.data(), 1e-6);
}

TEST_F(QcPasses, FinalBoundsTable) {
  /* x0 + x1 = b0 with x1 of (k1, l1, u1); x0 of (k0, l0, u0) */
  struct {
    int k0;
    double l0, u0;
    int k1;
    double l1, u1, b0;
    int kend;
    double lend, uend;
  } cases[] = {
      {OPT_BK_LO, -1e9, INF, OPT_BK_BO, 0.0, 3.0, 0.0, OPT_BK_LO, -4.0, INF},
      {OPT_BK_LO, -1e9, INF, OPT_BK_BO, 0.0, 2e6, 0.0, OPT_BK_LO, -1e9, INF},
      {OPT_BK_UP, -INF, 1e9, OPT_BK_BO, 0.0, 3.0, 5.0, OPT_BK_UP, -INF, 6.0},
      {OPT_BK_BO, 0.0, 1e9, OPT_BK_LO, 0.0, INF, 5.0, OPT_BK_LO, 0.0, DBL_MAX},
      {OPT_BK_BO, -1e9, 0.0, OPT_BK_UP, -INF, 0.0, -5.0, OPT_BK_UP, -DBL_MAX, 0.0},
      {OPT_BK_BO, 0.0, 10.0, OPT_BK_BO, 0.0, 9.0, 9.5, OPT_BK_BO, 0.0, 10.0},
  };
  for (auto &cs : cases) {
    SCOPED_TRACE(cs.l0);
    Hand h(mm, 1, 2, Cols{{{0, 1.0}}, {{0, 1.0}}});
    h.b = {cs.b0};
    h.point();
    h.var(0, cs.k0, cs.l0, cs.u0);
    h.var(1, cs.k1, cs.l1, cs.u1);
    ASSERT_EQ(h.roles(), 0);
    int bad = 5;
    ASSERT_EQ(finalb(h, &bad), 0);
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(h.bk[0], cs.kend);
    EXPECT_EQ(h.bl[0], cs.lend);
    EXPECT_EQ(h.bu[0], cs.uend);
    EXPECT_EQ(h.t->prs.stk.itop, 0) << "bounded columns leave no record";
    EXPECT_EQ(h.b[0], cs.b0);
  }
}

TEST_F(QcPasses, FinalBoundsOfFreeColumns) {
  /* r0: x0 + x1 = b0 (x1 >= 0) gives x0 <= b0; r1: x0 - x2 = b1 (x2 >= 0)
   * gives x0 >= b1 */
  struct {
    double b0, b1;
    bool member;
    int kend;
    double lend, uend;
    int row;
  } cases[] = {
      {7.0, -20.0, false, OPT_BK_UP, -INF, 7.0, 0},
      {20.0, -7.0, false, OPT_BK_LO, -7.0, INF, 1},
      {2000.0, -3000.0, false, OPT_BK_FR, -INF, INF, -1},
      {7.0, -20.0, true, OPT_BK_FR, -INF, INF, -1},
  };
  for (auto &cs : cases) {
    SCOPED_TRACE(cs.b0);
    Hand h(mm, 2, 4, Cols{{{0, 1.0}, {1, 1.0}}, {{0, 1.0}}, {{1, -1.0}}, {}});
    h.b = {cs.b0, cs.b1};
    h.point();
    h.var(0, OPT_BK_FR, -INF, INF, 1.5);
    h.var(1, OPT_BK_LO, 0.0, INF);
    h.var(2, OPT_BK_LO, 0.0, INF);
    h.var(3, OPT_BK_FR, -INF, INF);
    if (cs.member) h.block(0, {{0, 1.0}, {3, 1.0}}, -1, -1, 0.0, 10.0, 0);
    ASSERT_EQ(h.roles(), 0);
    int bad = 5;
    ASSERT_EQ(finalb(h, &bad), 0);
    EXPECT_EQ(h.bk[0], cs.kend);
    EXPECT_EQ(h.bl[0], cs.lend);
    EXPECT_EQ(h.bu[0], cs.uend);
    const auto recs = records(h.t->prs.stk);
    if (cs.row < 0) {
      EXPECT_TRUE(recs.empty());
      continue;
    }
    ASSERT_EQ(recs.size(), 1u);
    Rec want;
    want.kind = qcrec_rowdual;
    want.rows = {0, 1};
    want.coefs = {1.0, 1.0};
    want.hi = {0, cs.row, 3, 2};
    want.hd = {1.5};
    EXPECT_EQ(recs[0], want);
  }
}

TEST_F(QcPasses, FinalBoundsInfeasible) {
  /* x0 - x1 = 5 with x1 in [0, 1] and x0 <= 1 */
  Hand h(mm, 1, 2, Cols{{{0, 1.0}}, {{0, -1.0}}});
  h.b = {5.0};
  h.point();
  h.var(0, OPT_BK_UP, -INF, 1.0);
  h.var(1, OPT_BK_BO, 0.0, 1.0);
  ASSERT_EQ(h.roles(), 0);
  int bad = -1;
  EXPECT_EQ(finalb(h, &bad), 12);
  EXPECT_EQ(bad, 0);
}

}  // namespace
