#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "qc_log_reader.h"
#include "qc_planted.h"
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

/* ---- the eliminator ---- */

namespace {

struct ElimOut {
  int rc = -1, result = -1, badrow = -2;
};

ElimOut elim(Hand &h, int lenmax = 100) {
  ElimOut o;
  o.rc = qcprs_eliminate(&o.result, &o.badrow, &h.prob, h.qcrole.data(), h.colcnt.data(),
                         h.rowcnt.data(), &h.t->prs, 1, 100, lenmax, 1e-10, 1e-6);
  return o;
}

/* Both orientations compact, sorted and transposes of each other, and
 * the counts those of the live entries. */
void expectcompact(const Hand &h) {
  const qcprs_prob &p = h.prob;
  std::vector<std::vector<std::pair<int, double>>> bycol(h.m);
  for (int j = 0; j < h.n; ++j) {
    int live = 0;
    for (int k = p.aptr[j]; k < p.aptr[j + 1]; ++k) {
      ASSERT_GE(p.asub[k], 0);
      if (k > p.aptr[j]) {
        EXPECT_LT(p.asub[k - 1], p.asub[k]) << "column " << j;
      }
      EXPECT_NE(p.aval[k], 0.0);
      bycol[p.asub[k]].push_back({j, p.aval[k]});
      ++live;
    }
    if (h.colcnt[j] >= 0) {
      EXPECT_EQ(live, h.colcnt[j]) << "column " << j;
    }
  }
  EXPECT_EQ(p.aptr[h.n], p.nnzact);
  for (int i = 0; i < h.m; ++i) {
    std::vector<std::pair<int, double>> row;
    for (int e = p.atptr[i]; e < p.atptr[i + 1]; ++e) row.push_back({p.atsub[e], p.atval[e]});
    EXPECT_EQ(row, bycol[i]) << "row " << i;
    if (h.rowcnt[i] >= 0) {
      EXPECT_EQ((int)row.size(), h.rowcnt[i]) << "row " << i;
    }
  }
}

}  // namespace

TEST_F(QcPasses, EliminatorWithoutRoomDoesNothing) {
  Hand h(mm, 1, 2, Cols{{{0, 1.0}}, {{0, 1.0}}});
  h.b = {1.0};
  h.point();
  h.var(0, OPT_BK_BO, 0.0, 10.0, 1.0);
  h.var(1, OPT_BK_BO, 0.0, 1.0, 2.0);
  ASSERT_EQ(h.roles(), 0);
  h.prob.nzmax = h.prob.nnzact; /* no free room */
  const ElimOut o = elim(h);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(h.colcnt[0], 1);
  EXPECT_EQ(h.colcnt[1], 1);
  EXPECT_EQ(h.t->prs.stk.itop, 0);
  EXPECT_EQ(h.c[1], 2.0);
}

TEST_F(QcPasses, EliminatorDoubletonMovesBounds) {
  /* 2 x0 + x1 = 2, x0 in [0, 0.8], x1 in [0, 3]: x0 goes, x1 in [0.4, 2] */
  Hand h(mm, 1, 2, Cols{{{0, 2.0}}, {{0, 1.0}}});
  h.b = {2.0};
  h.point();
  h.var(0, OPT_BK_BO, 0.0, 0.8, 3.0);
  h.var(1, OPT_BK_BO, 0.0, 3.0, 1.0);
  ASSERT_EQ(h.roles(), 0);
  const ElimOut o = elim(h);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.result, 2);
  EXPECT_EQ(h.colcnt[0], -1);
  EXPECT_EQ(h.rowcnt[0], -1);
  EXPECT_EQ(h.bk[1], OPT_BK_BO);
  EXPECT_DOUBLE_EQ(h.bl[1], 0.4);
  EXPECT_DOUBLE_EQ(h.bu[1], 2.0);
  EXPECT_DOUBLE_EQ(h.c[1], 1.0 - 1.5);
  EXPECT_DOUBLE_EQ(h.prob.cfix, 3.0);
  const auto recs = records(h.t->prs.stk);
  ASSERT_EQ(recs.size(), 1u);
  const Rec &r = recs[0];
  EXPECT_EQ(r.kind, qcrec_subst);
  /* na, nb, e, j, r, g, the kept column's key, nc */
  EXPECT_EQ(r.hi, (std::vector<int>{0, 1, 7, 0, 0, OPT_BK_BO, OPT_BK_BO, 1}));
  /* a_rc, c_c, b_r, u_c, l_c, the kept column's u, l and cost */
  EXPECT_EQ(r.hd, (std::vector<double>{2.0, 3.0, 2.0, 0.8, 0.0, 3.0, 0.0, 1.0}));
  EXPECT_EQ(r.rows, (std::vector<int>{1, 0}));
  EXPECT_EQ(r.coefs, (std::vector<double>{1.0, 1.0}));
}

TEST_F(QcPasses, EliminatorFreeKeptColumn) {
  /* 2 x0 + x1 = 2 with x1 free: x0 in [0, u0] goes when x1's inherited
   * range [2 - 2 u0, 2] is at most 1000 wide; else x1 goes as a free
   * column */
  for (double u0 : {100.0, 2000.0}) {
    Hand h(mm, 1, 2, Cols{{{0, 2.0}}, {{0, 1.0}}});
    h.b = {2.0};
    h.point();
    h.var(0, OPT_BK_BO, 0.0, u0, 1.0);
    h.var(1, OPT_BK_FR, -INF, INF, 0.0);
    ASSERT_EQ(h.roles(), 0);
    const ElimOut o = elim(h);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.result, 2);
    if (u0 < 1000) {
      EXPECT_EQ(h.colcnt[0], -1);
      EXPECT_EQ(h.bk[1], OPT_BK_BO);
      EXPECT_DOUBLE_EQ(h.bl[1], 2.0 - 2.0 * u0);
      EXPECT_DOUBLE_EQ(h.bu[1], 2.0);
    } else {
      EXPECT_EQ(h.colcnt[1], -1) << "the free column goes";
      EXPECT_EQ(h.bk[0], OPT_BK_BO);
      EXPECT_EQ(h.bu[0], u0);
      const auto recs = records(h.t->prs.stk);
      ASSERT_EQ(recs.size(), 1u);
      EXPECT_EQ(recs[0].hi[2], 0) << "no bounds moved";
    }
  }
}

TEST_F(QcPasses, EliminatorFixesAndSubstitutes) {
  {
    /* x0 + x1 = 1 with x1 in [1 - 5e-11, 2]: x0 in [0, 5e-11] collapses */
    Hand h(mm, 1, 2, Cols{{{0, 1.0}}, {{0, 1.0}}});
    h.b = {1.0};
    h.point();
    h.var(0, OPT_BK_LO, 0.0, INF, 1.0);
    h.var(1, OPT_BK_BO, 1.0 - 5e-11, 2.0, 0.0);
    ASSERT_EQ(h.roles(), 0);
    ASSERT_EQ(elim(h).result, 2);
    EXPECT_EQ(h.colcnt[0], -1);
    EXPECT_EQ(h.bl[0], 0.0) << "the lower end, not the midpoint";
    const auto recs = records(h.t->prs.stk);
    ASSERT_GE(recs.size(), 1u);
    EXPECT_EQ(recs.back(), colremove({0}, {1.0}, 0, -1, 0, 0.0, 1.0)) << "rows of L and U";
  }
  {
    /* x0 + x1 = 1, x1 in [0, 1]: x0 in [0, 10] is implied free */
    Hand h(mm, 1, 2, Cols{{{0, 1.0}}, {{0, 1.0}}});
    h.b = {1.0};
    h.point();
    h.var(0, OPT_BK_BO, 0.0, 10.0, 2.0);
    h.var(1, OPT_BK_BO, 0.0, 1.0, 0.5);
    ASSERT_EQ(h.roles(), 0);
    ASSERT_EQ(elim(h).result, 2);
    EXPECT_EQ(h.colcnt[0], -1);
    EXPECT_EQ(h.bl[1], 0.0);
    EXPECT_EQ(h.bu[1], 1.0);
    EXPECT_DOUBLE_EQ(h.c[1], 0.5 - 2.0);
    const auto recs = records(h.t->prs.stk);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].hi, (std::vector<int>{0, 1, 0, 0, 0, OPT_BK_BO}));
    EXPECT_EQ(recs[0].hd, (std::vector<double>{1.0, 2.0, 1.0, 10.0, 0.0}));
  }
}

TEST_F(QcPasses, EliminatorLeavesBlockColumns) {
  /* r0: x0 + 2 x1 = 1 with x0 a block member and x1 free; rows 1..k:
   * x1 + 3 y_i = 1 with y_i members.  Eliminating x1 through r0 gives x0
   * k - 1 new entries (through row i, y_i as many).  A negative lenmax
   * lets block columns take no fill, so x1 stays; with a limit x1 goes
   * when that is at most 4 (k = 4), not when it is 5 (k = 6), nor when
   * the block columns' net fill (3, counted from -1) exceeds lenmax.  With
   * r0 = 2 x1 + x2 (x2 ordinary, free) x2 goes through r0 either way, and
   * then x1 through a row i when y_i may grow by k - 2 = 4. */
  struct Case {
    int ordinary, k, lenmax;
    bool goes;
  };
  const Case cases[] = {{0, 4, -1, false}, {1, 4, -1, false}, {0, 4, 10, true},
                        {0, 6, 10, false}, {0, 4, 2, true},   {0, 4, 1, false},
                        {1, 6, 10, true}};
  for (const Case &cs : cases) {
    SCOPED_TRACE(std::to_string(cs.ordinary) + " " + std::to_string(cs.k) + " " +
                 std::to_string(cs.lenmax));
    const int k = cs.k, n = 2 + k + 1;
    Cols cols(n);
    cols[0] = {{0, 1.0}};
    cols[1] = {{0, 2.0}};
    std::vector<std::pair<int, double>> mem = {{0, 1.0}};
    for (int i = 1; i <= k; ++i) {
      cols[1].push_back({i, 1.0});
      cols[1 + i] = {{i, 3.0}};
      mem.push_back({1 + i, 1.0});
    }
    if (cs.ordinary) cols[0].clear(), cols[n - 1] = {{0, 1.0}};
    Hand h(mm, 1 + k, n, cols);
    for (int i = 0; i <= k; ++i) h.b[i] = 1.0;
    h.point();
    for (int j = 0; j < n; ++j) h.var(j, OPT_BK_BO, -1.0, 1.0, 1.0);
    h.var(1, OPT_BK_FR, -INF, INF, 1.0);
    h.var(n - 1, OPT_BK_FR, -INF, INF, 1.0);
    h.block(0, mem, -1, -1, 0.0, 10.0, 0);
    ASSERT_EQ(h.roles(), 0);
    const ElimOut o = elim(h, cs.lenmax);
    ASSERT_EQ(o.rc, 0);
    int grown = 0;
    for (int j = 0; j < n; ++j)
      if (h.qcrole[j] != 0 && h.colcnt[j] >= 0) {
        EXPECT_LE(h.colcnt[j], (int)cols[j].size() + 4) << "block column " << j;
        if (cs.lenmax < 0) {
          EXPECT_EQ(h.colcnt[j], (int)cols[j].size()) << "block column " << j;
        }
        grown += h.colcnt[j] - (int)cols[j].size();
      }
    EXPECT_LE(grown, std::max(cs.lenmax, 0) + 1);
    if (cs.goes) {
      EXPECT_EQ(h.colcnt[1], -1);
      expectcompact(h);
    } else {
      EXPECT_EQ(h.colcnt[1], cs.ordinary ? k : k + 1);
    }
    if (cs.ordinary) {
      EXPECT_EQ(h.rowcnt[0], -1) << "r0 holds no block column";
      EXPECT_EQ(h.colcnt[n - 1], -1);
      expectcompact(h);
    }
  }
}

TEST_F(QcPasses, EliminatorKeepsAnExtraColumnBounding) {
  /* t >= x0² (t column 1, cost 1), r0: x2 + t = 1 with x2 free of cost
   * c2, r1: x0 + x3 = 0.5.  Eliminating x2 through r0 leaves t without
   * entries at cost 1 - c2: refused when that is 0 (the group would bound
   * nothing), made otherwise. */
  for (double c2 : {1.0, 1.0 + 1e-12, 0.5}) {
    SCOPED_TRACE(c2);
    Hand h(mm, 2, 4, Cols{{{1, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{1, 1.0}}});
    h.b = {1.0, 0.5};
    h.point();
    h.var(0, OPT_BK_FR, -INF, INF, 0.0);
    h.var(1, OPT_BK_LO, 0.0, INF, 1.0);
    h.var(2, OPT_BK_FR, -INF, INF, c2);
    h.var(3, OPT_BK_BO, 0.0, 1.0, 1.0);
    h.block(1, {{0, 1.0}}, 1, -1, 1.0, 0.0, -1);
    ASSERT_EQ(h.roles(), 0);
    ASSERT_EQ(h.qcrole[1], 2);
    const ElimOut o = elim(h, 10);
    ASSERT_EQ(o.rc, 0);
    if (c2 == 0.5) {
      EXPECT_EQ(h.colcnt[2], -1);
      EXPECT_EQ(h.colcnt[1], 0);
      EXPECT_DOUBLE_EQ(h.prob.c[1], 0.5);
    } else {
      EXPECT_EQ(h.colcnt[2], 1);
      EXPECT_EQ(h.colcnt[1], 1);
    }
  }
}

TEST_F(QcPasses, EliminatorCancelledCostIsZero) {
  /* r0: 3 x0 + 0.7 x1 = 1 with x0 free of cost 0.3, x1 in [0, 1] of cost
   * 0.07: x0 goes and x1's cost 0.07 - 0.1·0.7 is 1.4e-17 in rounding,
   * which must be 0 */
  Hand h(mm, 1, 2, Cols{{{0, 3.0}}, {{0, 0.7}}});
  h.b = {1.0};
  h.point();
  h.var(0, OPT_BK_FR, -INF, INF, 0.3);
  h.var(1, OPT_BK_BO, 0.0, 1.0, 0.07);
  ASSERT_NE(0.07 - 0.3 / 3.0 * 0.7, 0.0);
  const ElimOut o = elim(h, 10);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(h.colcnt[0], -1);
  EXPECT_EQ(h.prob.c[1], 0.0);
}

TEST_F(QcPasses, EliminatorPivotAboveTheTolerance) {
  /* r0: a x0 + x1 = 1 with x0 free, x1 in [0, 1] of cost 1: x0 goes only
   * when |a| is above 1e-6 times the row's largest entry (1); x1 cannot go
   * instead, its bounds giving the free x0 a range of 1/a */
  for (double a : {5e-7, 1e-6, 2e-6}) {
    SCOPED_TRACE(a);
    Hand h(mm, 1, 2, Cols{{{0, a}}, {{0, 1.0}}});
    h.b = {1.0};
    h.point();
    h.var(0, OPT_BK_FR, -INF, INF, 0.0);
    h.var(1, OPT_BK_BO, 0.0, 1.0, 1.0);
    ASSERT_EQ(h.roles(), 0);
    const ElimOut o = elim(h);
    ASSERT_EQ(o.rc, 0);
    const auto recs = records(h.t->prs.stk);
    if (a <= 1e-6) {
      EXPECT_EQ(o.result, 0) << "nothing changed";
      EXPECT_EQ(h.colcnt[0], 1);
      EXPECT_EQ(h.rowcnt[0], 2);
      EXPECT_TRUE(recs.empty());
      continue;
    }
    EXPECT_EQ(o.result, 2);
    EXPECT_EQ(h.colcnt[0], -1);
    EXPECT_EQ(h.rowcnt[0], -1);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].kind, qcrec_subst);
    EXPECT_EQ(recs[0].hd[0], a) << "the pivot";
  }
}

TEST_F(QcPasses, EliminatorFixedActivityRows) {
  /* x0 + x1 = b with x0, x1 fixed at 1 and 2 */
  for (double b : {3.0, 3.0 + 1e-7, 4.0}) {
    Hand h(mm, 1, 2, Cols{{{0, 1.0}}, {{0, 1.0}}});
    h.b = {b};
    h.point();
    h.var(0, OPT_BK_FX, 1.0, 1.0);
    h.var(1, OPT_BK_FX, 2.0, 2.0);
    ASSERT_EQ(h.roles(), 0);
    const ElimOut o = elim(h);
    if (b == 4.0) {
      EXPECT_EQ(o.rc, 12);
      EXPECT_EQ(o.result, 3);
      EXPECT_EQ(o.badrow, 0);
      continue;
    }
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.result, 2);
    EXPECT_EQ(h.rowcnt[0], -1);
    EXPECT_EQ(h.colcnt[0], 0);
    EXPECT_EQ(h.colcnt[1], 0);
    EXPECT_EQ(h.prob.nrowact, 0);
    EXPECT_EQ(h.t->prs.stk.itop, 0) << "no record";
  }
}

/* Random sparse problems: after the pass both copies are compact and
 * sorted, and the counts match. */
TEST_F(QcPasses, EliminatorLeavesCompactCopies) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(0, 1), val(-3, 3);
  int changed = 0;
  for (int rep = 0; rep < 30; ++rep) {
    const int m = 12, n = 20;
    Cols cols(n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        if (u(rng) < 0.2) cols[j].push_back({i, val(rng)});
    Hand h(mm, m, n, cols);
    for (int j = 0; j < n; ++j) {
      const double t = u(rng), x = val(rng);
      if (t < 0.4) h.var(j, OPT_BK_FR, -INF, INF, val(rng));
      else h.var(j, OPT_BK_BO, -5.0, 5.0, val(rng));
      for (auto &e : cols[j]) h.b[e.first] += e.second * x; /* feasible at x */
    }
    h.point();
    ASSERT_EQ(h.roles(), 0);
    const ElimOut o = elim(h);
    ASSERT_EQ(o.rc, 0);
    if (o.result == 2) ++changed;
    expectcompact(h);
  }
  EXPECT_GT(changed, 10);
}

/* ---- dominated columns ---- */

int dfor(Hand &h, int *badcol) {
  return qcprs_dominatedcols(&h.prob, badcol, h.rowcnt.data(), h.colcnt.data(), h.qcrole.data(),
                             &h.t->prs, 1e-10, 1e-6);
}

TEST_F(QcPasses, DominatedFreeSingletonsOfOneRow) {
  /* x0, x1 free singletons of r0 with c/a 1 and 1 + d; x2 in [0, 5] of
   * r0 and r1 (x3 free singleton of r1, y1 = 0) with c2 = 1 + 2.5e-7:
   * y0 = 1 + d kept puts x2 at its upper bound */
  for (double d : {2e-6, 5e-7}) {
    Hand h(mm, 2, 4, Cols{{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 1.0}}});
    h.point();
    h.var(0, OPT_BK_FR, -INF, INF, 1.0);
    h.var(1, OPT_BK_FR, -INF, INF, 1.0 + d);
    h.var(2, OPT_BK_BO, 0.0, 5.0, 1.0 + 2.5e-7);
    h.var(3, OPT_BK_FR, -INF, INF, 0.0);
    ASSERT_EQ(h.roles(), 0);
    int bad = 7;
    const int r = dfor(h, &bad);
    if (d > 1e-6) {
      EXPECT_EQ(r, -2);
      EXPECT_EQ(bad, 1);
      continue;
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(h.colcnt[2], -1);
    EXPECT_EQ(h.bl[2], 5.0) << "the later ratio is kept";
  }
}

TEST_F(QcPasses, DominatedByOneSidedSingletons) {
  /* r0: x0 (x0 >= 0, a = 1, c = c0) and x1 (x1 >= 0, a = 1, c = 2.5);
   * r1: x2 (x2 >= 0, c = 2.5) with x3 (x3 >= 0, c = 2.5), both singletons */
  for (double c0 : {2.0, -2.0}) {
    Hand h(mm, 2, 4, Cols{{{0, 1.0}}, {{0, 1.0}}, {{1, 1.0}}, {{1, 1.0}}});
    h.b = {3.0, 3.0};
    h.point();
    h.var(0, OPT_BK_LO, 0.0, INF, c0);
    h.var(1, OPT_BK_LO, 0.0, INF, 2.5);
    h.var(2, OPT_BK_LO, 0.0, INF, 2.5);
    h.var(3, OPT_BK_LO, 0.0, INF, 2.5);
    ASSERT_EQ(h.roles(), 0);
    int bad = 7;
    const int r = dfor(h, &bad);
    EXPECT_EQ(h.colcnt[2], 1) << "a row without a tighter dual bound";
    EXPECT_EQ(h.colcnt[3], 1);
    if (c0 < 0) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(h.colcnt[1], 1) << "y0 <= -2 is not recorded";
      continue;
    }
    ASSERT_EQ(r, 1);
    EXPECT_EQ(h.colcnt[1], -1);
    EXPECT_EQ(h.bl[1], 0.0);
    EXPECT_EQ(h.bk[1], OPT_BK_FX);
    EXPECT_EQ(h.colcnt[0], 1) << "its own reduced cost is 0";
    EXPECT_DOUBLE_EQ(h.b[0], 3.0);
    const auto recs = records(h.t->prs.stk);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0], colremove({0}, {1.0}, 1, -1, -1, 0.0, 2.5));
  }
}

TEST_F(QcPasses, DominatedZeroRangeAndFreeColumns) {
  /* r0: x0 free singleton (c = 1: y0 = 1), r1: x1 free singleton (c = 0:
   * y1 = 0); x2 >= 0 singleton of r0 with c = 1 (range [0, 0]); x3 >= 1
   * in r0 and r1 with c = 1 (range [0, 0]); x4 free in r0 and r1 with
   * c = c4 */
  for (double c4 : {1.0, 1.0 + 1e-9}) {
    Hand h(mm, 2, 5,
           Cols{{{0, 1.0}}, {{1, 1.0}}, {{0, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, 2.0}}});
    h.b = {4.0, 4.0};
    h.point();
    h.var(0, OPT_BK_FR, -INF, INF, 1.0);
    h.var(1, OPT_BK_FR, -INF, INF, 0.0);
    h.var(2, OPT_BK_LO, 0.0, INF, 1.0);
    h.var(3, OPT_BK_LO, 1.0, INF, 1.0);
    h.var(4, OPT_BK_FR, -INF, INF, c4);
    ASSERT_EQ(h.roles(), 0);
    int bad = 7;
    const int r = dfor(h, &bad);
    EXPECT_EQ(h.colcnt[2], 1) << "a singleton needs the strict test";
    EXPECT_EQ(h.colcnt[3], -1) << "a longer column is fixed at its lower bound";
    EXPECT_EQ(h.bl[3], 1.0);
    if (c4 > 1.0) {
      EXPECT_EQ(r, -2);
      EXPECT_EQ(bad, 4);
    } else {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(h.colcnt[4], 2);
    }
  }
}

/* ---- parallel rows ---- */

int dupr(Hand &h, int *badrow) {
  return qcprs_duprows(&h.prob, badrow, h.rowcnt.data(), h.colcnt.data(), h.qcrole.data(),
                       &h.t->prs, 1e-6, 1e-10, 1e-6);
}

TEST_F(QcPasses, ParallelRowsWithASingletonColumn) {
  /* 2 x0 + 4 x1 = 6, x0 + 2 x1 + x2 = 5; x2 in [l2, 10] of cost c2 */
  struct {
    double l2, c2;
    int r;
  } cases[] = {{0.0, 0.0, 1}, {3.0, 0.0, -1}, {0.0, 1.0, 1}};
  for (auto &cs : cases) {
    SCOPED_TRACE(cs.l2 + 10 * cs.c2);
    Hand h(mm, 2, 3, Cols{{{0, 2.0}, {1, 1.0}}, {{0, 4.0}, {1, 2.0}}, {{1, 1.0}}});
    h.b = {6.0, 5.0};
    h.point();
    h.var(0, OPT_BK_FR, -INF, INF, 1.0);
    h.var(1, OPT_BK_FR, -INF, INF, 1.0);
    h.var(2, OPT_BK_BO, cs.l2, 10.0, cs.c2);
    ASSERT_EQ(h.roles(), 0);
    int bad = 5;
    ASSERT_EQ(dupr(h, &bad), cs.r);
    EXPECT_EQ(bad, -1);
    if (cs.r < 0) continue;
    const auto recs = records(h.t->prs.stk);
    ASSERT_EQ(recs.size(), 1u);
    if (cs.c2 == 0.0) {
      EXPECT_EQ(h.rowcnt[1], -1);
      EXPECT_EQ(h.colcnt[2], -1);
      EXPECT_EQ(h.colcnt[0], 1);
      EXPECT_EQ(recs[0], colremove({1}, {1.0}, 2, 1, 1, 2.0, 0.0));
      continue;
    }
    /* row 1 = row 0 - 2·row 1: -2 x2 = -4 */
    EXPECT_EQ(h.rowcnt[1], 1);
    EXPECT_EQ(h.colcnt[0], 1);
    EXPECT_DOUBLE_EQ(h.b[1], -4.0);
    ASSERT_EQ(h.atptr[2] - h.atptr[1], 1);
    EXPECT_EQ(h.prob.atsub[h.atptr[1]], 2);
    EXPECT_DOUBLE_EQ(h.prob.atval[h.atptr[1]], -2.0);
    Rec want;
    want.kind = qcrec_duprow;
    want.hi = {0, 1};
    want.hd = {2.0};
    EXPECT_EQ(recs[0], want);
    expectcompact(h);
  }
  /* proportional rows without singletons: b within tolbnd·max(1, |b|) */
  for (double d : {0.5e-6, 5e-6}) {
    Hand h(mm, 2, 2, Cols{{{0, 2.0}, {1, 1.0}}, {{0, 4.0}, {1, 2.0}}});
    h.b = {6.0, 3.0 + d};
    h.point();
    h.var(0, OPT_BK_FR, -INF, INF, 1.0);
    h.var(1, OPT_BK_FR, -INF, INF, 1.0);
    ASSERT_EQ(h.roles(), 0);
    int bad = 5;
    EXPECT_EQ(dupr(h, &bad), d < 1e-6 ? 1 : -1) << d; /* 2d against 6e-6 */
  }
}

TEST_F(QcPasses, ParallelRowsDoubletonSubstitution) {
  /* z + xp = 2, 2 z + xq = 3; xp in [0, 1], xq in [0, 4]; costs 0.5, 1, 2:
   * the second row becomes xp - 0.5 xq = 0.5 and xq goes */
  Hand h(mm, 2, 3, Cols{{{0, 1.0}, {1, 2.0}}, {{0, 1.0}}, {{1, 1.0}}});
  h.b = {2.0, 3.0};
  h.point();
  h.var(0, OPT_BK_FR, -INF, INF, 0.5);
  h.var(1, OPT_BK_BO, 0.0, 1.0, 1.0);
  h.var(2, OPT_BK_BO, 0.0, 4.0, 2.0);
  ASSERT_EQ(h.roles(), 0);
  int bad = 5;
  ASSERT_EQ(dupr(h, &bad), 1);
  EXPECT_EQ(h.rowcnt[1], -1);
  EXPECT_EQ(h.colcnt[2], -1);
  EXPECT_EQ(h.colcnt[1], 1);
  EXPECT_EQ(h.bl[1], 0.5);
  EXPECT_EQ(h.bu[1], 1.0);
  EXPECT_DOUBLE_EQ(h.c[1], 5.0);
  EXPECT_DOUBLE_EQ(h.prob.cfix, -2.0);
  const auto recs = records(h.t->prs.stk);
  ASSERT_EQ(recs.size(), 2u);
  const Rec &s = recs[0];
  EXPECT_EQ(s.kind, qcrec_subst);
  EXPECT_EQ(s.hi, (std::vector<int>{0, 1, 1, 2, 1, OPT_BK_BO, OPT_BK_BO, 2}));
  EXPECT_EQ(s.rows, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(s.coefs, (std::vector<double>{1.0, 1.0, 1.0}));
  EXPECT_EQ(s.hd, (std::vector<double>{-0.5, 2.0, 0.5, 4.0, 0.0, 1.0, 0.0, 1.0}));
  EXPECT_EQ(recs[1].kind, qcrec_duprow);
  /* the replay: min 0.5 z + xp + 2 xq is 1.25 at (1.5, 0.5, 0) */
  qct::Model md(2, 3);
  md.cols = {{{0, 1.0}, {1, 2.0}}, {{0, 1.0}}, {{1, 1.0}}};
  md.row(0, OPT_BK_FX, 2.0, 2.0);
  md.row(1, OPT_BK_FX, 3.0, 3.0);
  md.var(0, OPT_BK_FR, -INF, INF);
  md.var(1, OPT_BK_BO, 0.0, 1.0);
  md.var(2, OPT_BK_BO, 0.0, 4.0);
  md.c = {0.5, 1.0, 2.0};
  const qct::ModelSolve r = qct::solvemask(md, 1u << QCPRS_PASS_DUPR, mm);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.passrows[QCPRS_PASS_DUPR], 1);
  const double x[3] = {1.5, 0.5, 0.0};
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.x[j], x[j], 1e-7) << j;
  EXPECT_NEAR(r.pobj, 1.25, 1e-7);
}

/* ---- duplicate columns ---- */

int dupc(Hand &h, int *badcol) {
  return qcprs_dupcols(&h.prob, badcol, h.rowcnt.data(), h.colcnt.data(), h.qcrole.data(),
                       &h.t->prs, 1e-6, 1e-10, 1e-6, 1e-8);
}

TEST_F(QcPasses, DuplicateColumnsMerge) {
  /* (1, 2) of cost 1 and (2, 4) of cost 2, both in [0, 10] (x2 keeps the
   * rows from becoming singletons): z = x1 + 0.5 x0 */
  Hand h(mm, 2, 3, Cols{{{0, 1.0}, {1, 2.0}}, {{0, 2.0}, {1, 4.0}}, {{0, 1.0}, {1, 3.0}}});
  h.b = {4.0, 9.0};
  h.point();
  h.var(0, OPT_BK_BO, 0.0, 10.0, 1.0);
  h.var(1, OPT_BK_BO, 0.0, 10.0, 2.0);
  h.var(2, OPT_BK_FR, -INF, INF, 0.0);
  ASSERT_EQ(h.roles(), 0);
  int bad = 5;
  ASSERT_EQ(dupc(h, &bad), 1);
  EXPECT_EQ(h.colcnt[0], -1);
  EXPECT_EQ(h.bk[1], OPT_BK_BO);
  EXPECT_EQ(h.bl[1], 0.0);
  EXPECT_EQ(h.bu[1], 15.0);
  EXPECT_EQ(h.rowcnt[0], 2);
  const auto recs = records(h.t->prs.stk);
  ASSERT_EQ(recs.size(), 1u);
  Rec want;
  want.kind = qcrec_dupcol;
  want.rows = {0, 1};
  want.coefs = {2.0, 4.0};
  want.hi = {OPT_BK_BO, OPT_BK_BO, 1, 0, 1, 2};
  want.hd = {0.0, 10.0, 0.0, 10.0, 0.5, 2.0};
  EXPECT_EQ(recs[0], want);
  /* r < 0 crosses the bounds: x0 in [0, 10], x1 in [1, 3] */
  Hand g(mm, 2, 3, Cols{{{0, 1.0}, {1, 2.0}}, {{0, -2.0}, {1, -4.0}}, {{0, 1.0}, {1, 3.0}}});
  g.b = {-3.0, -6.0};
  g.point();
  g.var(0, OPT_BK_BO, 0.0, 10.0, 1.0);
  g.var(1, OPT_BK_BO, 1.0, 3.0, -2.0);
  g.var(2, OPT_BK_FR, -INF, INF, 0.0);
  ASSERT_EQ(g.roles(), 0);
  ASSERT_EQ(dupc(g, &bad), 1);
  EXPECT_EQ(g.colcnt[0], -1);
  EXPECT_EQ(g.bl[1], 1.0 - 0.5 * 10.0);
  EXPECT_EQ(g.bu[1], 3.0);
}

TEST_F(QcPasses, DuplicateColumnsFixOne) {
  /* (1, 2) and (2, 4) of costs 1 and 1, x2 in [0, 1] of (1, 3): x0 goes
   * to its lower bound when x1's upper side is free (no bound, or one the
   * rows imply) */
  struct {
    int k0;
    double l0, u0;
    int k1;
    double l1, u1;
    int r;
    int k1end;
  } cases[] = {
      {OPT_BK_BO, 0.0, 10.0, OPT_BK_LO, 0.0, INF, 1, OPT_BK_LO},
      {OPT_BK_BO, 0.0, 10.0, OPT_BK_BO, 0.0, 10.0, 1, OPT_BK_LO}, /* x1 <= 1.5 implied */
      {OPT_BK_UP, -INF, 10.0, OPT_BK_LO, 0.0, INF, -2, OPT_BK_LO},
  };
  for (auto &cs : cases) {
    Hand h(mm, 2, 3, Cols{{{0, 1.0}, {1, 2.0}}, {{0, 2.0}, {1, 4.0}}, {{0, 1.0}, {1, 3.0}}});
    h.b = {3.0, 7.0};
    h.point();
    h.var(0, cs.k0, cs.l0, cs.u0, 1.0);
    h.var(1, cs.k1, cs.l1, cs.u1, 1.0);
    h.var(2, OPT_BK_BO, 0.0, 1.0, 0.0);
    ASSERT_EQ(h.roles(), 0);
    int bad = 5;
    ASSERT_EQ(dupc(h, &bad), cs.r) << cs.k1;
    if (cs.r < 0) continue;
    EXPECT_EQ(h.colcnt[0], -1);
    EXPECT_EQ(h.bl[0], 0.0);
    EXPECT_EQ(h.bk[1], cs.k1end);
    if (cs.k1 == OPT_BK_BO) {
      EXPECT_GT(h.bu[1], 1e300) << "x1's implied upper bound is dropped";
    }
    const auto recs = records(h.t->prs.stk);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0], colremove({0, 1}, {1.0, 2.0}, 0, -1, -1, 0.0, 1.0));
  }
}

TEST_F(QcPasses, DuplicateColumnsMembersAndLoneColumn) {
  /* a block member never takes part */
  {
    Hand h(mm, 2, 2, Cols{{{0, 1.0}, {1, 2.0}}, {{0, 2.0}, {1, 4.0}}});
    h.b = {3.0, 6.0};
    h.point();
    h.var(0, OPT_BK_BO, 0.0, 10.0, 1.0);
    h.var(1, OPT_BK_BO, 0.0, 10.0, 2.0);
    h.block(0, {{0, 1.0}}, -1, -1, 0.0, 10.0, 0);
    ASSERT_EQ(h.roles(), 0);
    int bad = 5;
    EXPECT_EQ(dupc(h, &bad), 0);
    EXPECT_EQ(h.colcnt[0], 2);
    EXPECT_EQ(h.colcnt[1], 2);
  }
  /* x0 + 2 x1 = 3 alone: x0 goes to 0, then the row fixes x1 = 1.5 */
  Hand h(mm, 1, 2, Cols{{{0, 1.0}}, {{0, 2.0}}});
  h.b = {3.0};
  h.point();
  h.var(0, OPT_BK_BO, 0.0, 10.0, 1.0);
  h.var(1, OPT_BK_LO, 0.0, INF, 1.0);
  ASSERT_EQ(h.roles(), 0);
  int bad = 5;
  ASSERT_EQ(dupc(h, &bad), 1);
  EXPECT_EQ(h.colcnt[0], -1);
  EXPECT_EQ(h.colcnt[1], -1);
  EXPECT_EQ(h.bl[1], 1.5);
  EXPECT_EQ(h.rowcnt[0], -1);
  const auto recs = records(h.t->prs.stk);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0], colremove({0}, {2.0}, 1, 0, 0, 1.5, 1.0));
}

/* ---- row sparsification ---- */

int sparsify(Hand &h) {
  int bad = 5;
  const int r = qcprs_sparsifyrows(&h.prob, &bad, h.rowcnt.data(), h.colcnt.data(), h.qcrole.data(),
                                   &h.t->prs, 1e-6, 1e-10);
  EXPECT_EQ(bad, -1);
  return r;
}

/* Row 0 of L columns of ones, row 1 of the given values; singleton
 * columns of the rows after them. */
struct SparseRows {
  Cols cols;
  SparseRows(const std::vector<double> &v1, int s0 = 0, int s1 = 0) {
    for (size_t t = 0; t < v1.size(); ++t) cols.push_back({{0, 1.0}, {1, v1[t]}});
    for (int s = 0; s < s0; ++s) cols.push_back({{0, 1.0}});
    for (int s = 0; s < s1; ++s) cols.push_back({{1, 1.0}});
  }
};

TEST_F(QcPasses, SparsifyCancelsTheCommonRatio) {
  {
    /* x1 + x2 + x3 + x4 = 4, 2 x1 + 2 x2 + 2 x3 + 5 x4 = 9 */
    SparseRows sr({2.0, 2.0, 2.0, 5.0});
    Hand h(mm, 2, 4, sr.cols);
    h.b = {4.0, 9.0};
    h.point();
    ASSERT_EQ(h.roles(), 0);
    ASSERT_EQ(sparsify(h), 1);
    EXPECT_EQ(h.rowcnt[1], 1);
    EXPECT_DOUBLE_EQ(h.b[1], -0.5);
    ASSERT_EQ(h.atptr[2] - h.atptr[1], 1);
    EXPECT_EQ(h.prob.atsub[h.atptr[1]], 3);
    EXPECT_DOUBLE_EQ(h.prob.atval[h.atptr[1]], -1.5);
    const auto recs = records(h.t->prs.stk);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].kind, qcrec_duprow);
    EXPECT_EQ(recs[0].hi, (std::vector<int>{0, 1}));
    EXPECT_EQ(recs[0].hd, (std::vector<double>{0.5}));
    expectcompact(h);
  }
  {
    /* equal runs 0.25, 0.25 and 0.5, 0.5: the smaller ratio */
    SparseRows sr({2.0, 2.0, 4.0, 4.0});
    Hand h(mm, 2, 4, sr.cols);
    h.b = {4.0, 12.0};
    h.point();
    ASSERT_EQ(h.roles(), 0);
    ASSERT_EQ(sparsify(h), 1);
    EXPECT_EQ(records(h.t->prs.stk)[0].hd, (std::vector<double>{0.25}));
    EXPECT_DOUBLE_EQ(h.b[1], 1.0);
    EXPECT_EQ(h.rowcnt[1], 2);
  }
}

TEST_F(QcPasses, SparsifyLeavesShortLongAndSingletonRows) {
  struct {
    std::vector<double> v1;
    int s0, s1;
  } cases[] = {
      {{2.0}, 0, 1},                      /* one common column */
      {std::vector<double>(100, 2.0), 0, 0}, /* a hundred */
      {{2.0, 2.0, 5.0}, 2, 2},            /* a run of 2 against 2 singletons */
  };
  for (auto &cs : cases) {
    SparseRows sr(cs.v1, cs.s0, cs.s1);
    const int n = (int)sr.cols.size();
    Hand h(mm, 2, n, sr.cols);
    h.b = {1.0, 2.0};
    h.point();
    ASSERT_EQ(h.roles(), 0);
    EXPECT_EQ(sparsify(h), 0) << cs.v1.size();
    EXPECT_EQ(h.t->prs.stk.itop, 0);
    EXPECT_EQ(h.b[1], 2.0);
  }
  /* one singleton fewer: the run of 2 wins over the 1 of row 1 */
  SparseRows sr({2.0, 2.0, 5.0}, 2, 1);
  Hand h(mm, 2, 6, sr.cols);
  h.b = {1.0, 2.0};
  h.point();
  ASSERT_EQ(h.roles(), 0);
  EXPECT_EQ(sparsify(h), 1);
}
