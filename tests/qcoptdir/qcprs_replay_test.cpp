/* Replay of hand-pushed reduction records: small LPs whose reduced problem
 * and its optimal solution are known, records pushed through the log's
 * pushers, then the postsolve; the result must pass an optimality check on
 * the original problem to 1e-9. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

#include "optimize/optdef.h"
#include "optimize/opttask.h"
#include "qc_steps_support.h"
#include "qcoptdir/qcip.h"
#include "qcoptdir/qcprs_log.h"
#include "qcoptdir/qcprs_steps.h"
#include "support/memman_fixture.h"

namespace {

using qct::INF;

class QcReplay : public testalloc::MemmanFixture {};

bool lo(int bk) { return bk == OPT_BK_LO || bk == OPT_BK_FX || bk == OPT_BK_BO; }
bool up(int bk) { return bk == OPT_BK_UP || bk == OPT_BK_FX || bk == OPT_BK_BO; }

/* Largest of the relative primal violation (activities a_i'x + 1/2
 * x'Q_i x), dual violation (c + Q_0 x - sum_i y_i (a_i + Q_i x) - slx +
 * sux, y = slc - suc, signs, open sides) and complementarity. */
double kkt(const qct::Model &md, const optitrsol *s) {
  const int m = md.m, n = md.n;
  double pv = 0.0, dv = 0.0, comp = 0.0, scale = 1.0;
  std::vector<double> act(m, 0.0), r(md.c);
  for (int j = 0; j < n; ++j)
    for (auto &e : md.cols[j]) {
      act[e.first] += e.second * s->xx[j];
      r[j] -= e.second * s->y[e.first];
    }
  /* f times the gradient of 1/2 x'Qx into r; returns 1/2 x'Qx */
  auto quad = [&](const std::vector<qct::Trip> &q, double f) {
    double v = 0.0;
    for (auto &t : q) {
      const int i = std::get<0>(t), j = std::get<1>(t);
      const double a = std::get<2>(t);
      r[i] += f * a * s->xx[j];
      if (i != j) r[j] += f * a * s->xx[i];
      v += (i == j ? 0.5 : 1.0) * a * s->xx[i] * s->xx[j];
    }
    return v;
  };
  quad(md.qobj, 1.0);
  for (int i = 0; i < m; ++i) act[i] += quad(md.qcon[i], -s->y[i]);
  auto side = [&](int bk, double v, double bl, double bu, double sl, double su) {
    if (lo(bk)) pv = std::max(pv, bl - v), comp += std::fabs(sl * (v - bl));
    else dv = std::max(dv, std::fabs(sl));
    if (up(bk)) pv = std::max(pv, v - bu), comp += std::fabs(su * (bu - v));
    else dv = std::max(dv, std::fabs(su));
    dv = std::max({dv, -sl, -su});
    scale = std::max({scale, std::fabs(v), std::fabs(sl), std::fabs(su)});
  };
  for (int i = 0; i < m; ++i) {
    pv = std::max(pv, std::fabs(act[i] - s->xc[i]));
    side(md.bkc[i], s->xc[i], md.blc[i], md.buc[i], s->slc[i], s->suc[i]);
    dv = std::max(dv, std::fabs(s->y[i] - s->slc[i] + s->suc[i]));
  }
  for (int j = 0; j < n; ++j) {
    side(md.bkx[j], s->xx[j], md.blx[j], md.bux[j], s->slx[j], s->sux[j]);
    dv = std::max(dv, std::fabs(r[j] - s->slx[j] + s->sux[j]));
  }
  return std::max({pv, dv, comp}) / scale;
}

/* The presolve problem of md (its rows as equalities at blc) with the log
 * that push writes, the reduced solution x, y (reduced columns and rows by
 * colmap and rowmap, -1 for the removed ones), the postsolve: the check. */
double replay(memman *mm, const qct::Model &md, const std::function<void(qct::Hand &)> &push,
              const std::vector<int> &colmap, const std::vector<int> &rowmap,
              std::vector<double> x, std::vector<double> y,
              const std::function<void(qctask *)> &ending = {}, int *status = nullptr) {
  qct::Hand h(mm, md.m, md.n, md.cols);
  for (int j = 0; j < md.n; ++j) h.var(j, md.bkx[j], md.blx[j], md.bux[j], md.c[j]);
  for (int i = 0; i < md.m; ++i) h.b[i] = md.blc[i];
  push(h);
  qctask *t = h.t;
  for (int j = 0; j < md.n; ++j) t->prs.colmap[j] = colmap[j];
  for (int i = 0; i < md.m; ++i) t->prs.rowmap[i] = rowmap[i];
  /* the reduced column duals: c' - A'y over the reduced problem does not
   * matter, the postsolve recomputes them from y */
  std::vector<double> z(x.size(), 0.0);
  t->ncol = (int)x.size();
  t->nrow = (int)y.size();
  t->x = x.data(), t->y = y.data(), t->z = z.data();
  t->status = 0;
  if (ending) ending(t);
  qct::View v;
  v.build(md, mm);
  optitrsol *sol = optitrsol_make(&v.p);
  EXPECT_NE(sol, nullptr);
  double res = INF;
  if (sol && qcprs_postsolve(t, &v.p, sol, 0) == 0) res = kkt(md, sol);
  if (sol && status) status[0] = sol->prosta, status[1] = sol->solsta, status[2] = t->status;
  optitrsol_free(&sol);
  v.release();
  t->x = t->y = t->z = nullptr;
  return res;
}

/* An LP with equality rows: columns by entries, costs, right-hand sides,
 * bounds (key, lower, upper) of each column. */
qct::Model lp(const std::vector<std::vector<std::pair<int, double>>> &cols,
              const std::vector<double> &c, const std::vector<double> &rhs,
              const std::vector<std::tuple<int, double, double>> &bnd) {
  qct::Model md((int)rhs.size(), (int)cols.size());
  md.cols = cols;
  md.c = c;
  for (size_t i = 0; i < rhs.size(); ++i) md.row((int)i, OPT_BK_FX, rhs[i], rhs[i]);
  for (size_t j = 0; j < bnd.size(); ++j)
    md.var((int)j, std::get<0>(bnd[j]), std::get<1>(bnd[j]), std::get<2>(bnd[j]));
  return md;
}

/* min x0 + 2 x1, x0 + x1 = rhs, x0 in [0, 5], x1 as given */
qct::Model twocols(double rhs, int bk1, double l1, double u1) {
  return lp({{{0, 1.0}}, {{0, 1.0}}}, {1.0, 2.0}, {rhs}, {{OPT_BK_BO, 0.0, 5.0}, {bk1, l1, u1}});
}

TEST_F(QcReplay, FixedColumnTakesItsValue) {
  /* x1 in [0.3, 4] removed at its lower bound: the reduced x0 = 0.7 with
   * y = 1 */
  const qct::Model md = twocols(1.0, OPT_BK_BO, 0.3, 4.0);
  const double e = replay(
      mm, md,
      [](qct::Hand &h) {
        ASSERT_EQ(qcprs_pushcolremove(&h.t->prs, &h.prob, 1, 0.3, h.rowcnt.data(), 1, -1, -1, 0), 0);
        h.fix(1, 0.3);
      },
      {0, -1}, {0}, {0.7}, {1.0});
  EXPECT_LE(e, 1e-9);
}

TEST_F(QcReplay, SingletonRowDualFromItsColumn) {
  /* row 1: 2 x1 = 2 fixes the free x1 at 1 and goes; y1 = (c1 - y0)/2 */
  const qct::Model md = lp({{{0, 1.0}}, {{0, 1.0}, {1, 2.0}}}, {1.0, 2.0}, {3.0, 2.0},
                           {{OPT_BK_BO, 0.0, 5.0}, {OPT_BK_FR, -INF, INF}});
  const double e = replay(
      mm, md,
      [](qct::Hand &h) {
        ASSERT_EQ(qcprs_pushcolremove(&h.t->prs, &h.prob, 1, 1.0, h.rowcnt.data(), 2, 1, 1, 0), 0);
        h.fix(1, 1.0);
        h.rowcnt[1] = -1;
      },
      {0, -1}, {0, -1}, {2.0}, {1.0});
  EXPECT_LE(e, 1e-9);
}

TEST_F(QcReplay, ShiftedAndNegatedColumns) {
  /* x1 in [2, 7] as x1' = x1 - 2 in [0, 5]: the reduced (1, 0), y = 1 */
  const qct::Model md = twocols(3.0, OPT_BK_BO, 2.0, 7.0);
  EXPECT_LE(replay(
                mm, md,
                [](qct::Hand &h) {
                  ASSERT_EQ(qcprs_pushcolshift(&h.t->prs, &h.prob, 1, 0, 2.0), 0);
                },
                {0, 1}, {0}, {1.0, 0.0}, {1.0}),
            1e-9);
  /* min x0 - 2 x1, x0 - x1 = 3, x1 in [-7, -2] as x1' = -x1 - 2 in [0, 5]:
   * x1 = -2 at its upper bound */
  qct::Model ng = md;
  ng.cols[1] = {{0, -1.0}};
  ng.c[1] = -2.0;
  ng.var(1, OPT_BK_BO, -7.0, -2.0);
  EXPECT_LE(replay(
                mm, ng,
                [](qct::Hand &h) {
                  ASSERT_EQ(qcprs_pushcolshift(&h.t->prs, &h.prob, 1, 1, 2.0), 0);
                },
                {0, 1}, {0}, {1.0, 0.0}, {1.0}),
            1e-9);
}

TEST_F(QcReplay, DuplicateColumnsSplitTheirSum) {
  /* min 2 x0 + x1 + x2, x0 + x1 + x2 = 4, x1 in [0, 2], x2 in [0, 3]:
   * x2 merged into x1 as z = x1 + x2 in [0, 5]; the reduced z = 4, y = 1 */
  const qct::Model md =
      lp({{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}}, {2.0, 1.0, 1.0}, {4.0},
         {{OPT_BK_BO, 0.0, 10.0}, {OPT_BK_BO, 0.0, 2.0}, {OPT_BK_BO, 0.0, 3.0}});
  const double e = replay(
      mm, md,
      [](qct::Hand &h) {
        ASSERT_EQ(qcprs_pushdupcol(&h.t->prs, &h.prob, 2, 1.0, 1, 1, h.rowcnt.data(), 1), 0);
      },
      {0, 1, -1}, {0}, {0.0, 4.0}, {1.0});
  EXPECT_LE(e, 1e-9);
}

TEST_F(QcReplay, RemovedRowDualFromAFreeColumn) {
  /* min x0 + 2 x1 + x2, x0 + x1 = 2, x1 + 2 x2 = 3, x2 free: row 1 and
   * x2 = 1.5 go; y1 = c2/2 from x2's column, the reduced x = (2, 0) */
  const qct::Model md =
      lp({{{0, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 2.0}}}, {1.0, 2.0, 1.0}, {2.0, 3.0},
         {{OPT_BK_BO, 0.0, 5.0}, {OPT_BK_BO, 0.0, 5.0}, {OPT_BK_FR, -INF, INF}});
  const double e = replay(
      mm, md,
      [](qct::Hand &h) {
        ASSERT_EQ(qcprs_pushrowdual(&h.t->prs, &h.prob, 2, 1, h.rowcnt.data(), 1), 0);
        ASSERT_EQ(qcprs_pushcolremove(&h.t->prs, &h.prob, 2, 1.5, h.rowcnt.data(), 1, -1, -1, 0), 0);
        h.fix(2, 1.5);
        h.rowcnt[1] = -1;
      },
      {0, 1, -1}, {0, -1}, {2.0, 0.0}, {1.0});
  EXPECT_LE(e, 1e-9);
}

TEST_F(QcReplay, MergedRowSplitsItsDual) {
  /* x0 + x1 = 2 and 2 x0 + 2 x1 = 4: row 1 becomes row 0 - row 1 / 2 = 0
   * with any dual (0.3 here); y0 = u0 + u1, y1 = -u1 / 2 */
  const qct::Model md = lp({{{0, 1.0}, {1, 2.0}}, {{0, 1.0}, {1, 2.0}}}, {1.0, 2.0}, {2.0, 4.0},
                           {{OPT_BK_BO, 0.0, 5.0}, {OPT_BK_BO, 0.0, 5.0}});
  const double e = replay(
      mm, md,
      [](qct::Hand &h) { ASSERT_EQ(qcprs_pushduprow(&h.t->prs, &h.prob, 0, 1, 0.5), 0); },
      {0, 1}, {0, 1}, {2.0, 0.0}, {1.0, 0.3});
  EXPECT_LE(e, 1e-9);
}

TEST_F(QcReplay, SubstitutedColumnThroughItsRow) {
  /* min 2 x0 + 3 x1 + x2, x0 + x1 = 3, 2 x1 + x2 = 4, x0, x1 in [0, 5],
   * x2 in [0, 10] and only in row 1: x2 = 4 - 2 x1 goes with row 1, x1
   * keeps [0, 2] at cost 1; the reduced (1, 2), y = 2.  Back: x2 = 0 at its
   * bound, x1 inside, so y1 = (3 - y0)/2 */
  const qct::Model md =
      lp({{{0, 1.0}}, {{0, 1.0}, {1, 2.0}}, {{1, 1.0}}}, {2.0, 3.0, 1.0}, {3.0, 4.0},
         {{OPT_BK_BO, 0.0, 5.0}, {OPT_BK_BO, 0.0, 5.0}, {OPT_BK_BO, 0.0, 10.0}});
  const double e = replay(
      mm, md,
      [](qct::Hand &h) {
        ASSERT_EQ(qcprs_pushdupsubst(&h.t->prs, &h.prob, 0, 1, 1, 2, OPT_BK_BO, 0.0, 5.0, 2.0, 1.0, 1.0), 0);
      },
      {0, 1, -1}, {0, -1}, {1.0, 2.0}, {2.0});
  EXPECT_LE(e, 1e-9);
}

TEST_F(QcReplay, QuadraticBlockColumnCarriesItsGradient) {
  /* x1 with its own term x1² (block weight 1, Q = 2) removed at 1 with the
   * singleton row 1: 2 x1 = 2; y1 comes from x1's column with the term's
   * gradient 2 x1 times the block's multiplier (1 in the objective, -y2 in
   * the quadratic row 2).  In both
   *   min x0 + 2 x1 + c2 x2,  x0 + x1 = 3,  x0 in [0, 5],  x1 free,
   * the reduced x0 = 2, y0 = 1, so y1 = (2 + 2 - 1)/2 = 1.5.
   *  - objective + x1², x2 in [0, 10] at cost 0 without rows;
   *  - row 2: x2 + x1² <= 4 with c2 = -1, x2 in [-10, 10]: x2 = 3, y2 = -1. */
  for (const bool inrow : {false, true}) {
    SCOPED_TRACE(inrow ? "row" : "objective");
    qct::Model md = lp({{{0, 1.0}}, {{0, 1.0}, {1, 2.0}}, {}}, {1.0, 2.0, 0.0}, {3.0, 2.0, 0.0},
                       {{OPT_BK_BO, 0.0, 5.0}, {OPT_BK_FR, -INF, INF}, {OPT_BK_BO, 0.0, 10.0}});
    std::vector<int> rowmap = {0, -1, 1};
    std::vector<double> x = {2.0, 0.0}, y = {1.0, 0.0};
    if (inrow) {
      md.cols[2] = {{2, 1.0}};
      md.c[2] = -1.0;
      md.var(2, OPT_BK_BO, -10.0, 10.0);
      md.row(2, OPT_BK_UP, -INF, 4.0);
      md.qcon[2] = {qct::Trip(1, 1, 2.0)};
      x[1] = 3.0, y[1] = -1.0;
    } else {
      md.qobj = {qct::Trip(1, 1, 2.0)};
      md.row(2, OPT_BK_FR, -INF, INF);
      y[1] = 0.0;
    }
    const double e = replay(
        mm, md,
        [inrow](qct::Hand &h) {
          h.block(0, {{1, 1.0}}, -1, -1, 0.0, 4.0, inrow ? 2 : -1);
          ASSERT_EQ(h.roles(), 0);
          ASSERT_EQ(qcprs_pushqccolremove(&h.t->prs, &h.prob, 1, 1.0, h.rowcnt.data(), 2, 1, 1, 6), 0);
          h.fix(1, 1.0);
          h.rowcnt[1] = -1;
          h.t->nqc = 0; /* the block went with x1: no cone group is left */
        },
        {0, -1, 1}, rowmap, x, y);
    EXPECT_LE(e, 1e-9);
  }
}

TEST_F(QcReplay, BlockLeftWithoutMembersAfterItsRowWasSubstitutedThrough) {
  /* min t  s.t.  x1² - t <= 0 (row 0),  x1 = 1 (row 1): t = 1, the row's
   * multiplier y0 = -1 and y1 = 2 x1 from x1's gradient term.  In the
   * presolve form row 0 reads -t + s = 0 with s >= x1², a kind-1 block over
   * the row's slack s (column 2).  The eliminator substitutes t through row
   * 0 (s takes t's cost 1 and loses its only entry), x1 goes with its
   * singleton row, and the block, left without members, goes with a record
   * for s: its reduced cost 1 = p·l gives the block's multiplier l, which
   * x1's record, replayed next, needs for its gradient term.  The reduced
   * problem is s alone at its bound 1. */
  qct::Model md(2, 2);
  md.cols = {{{0, -1.0}}, {{1, 1.0}}};
  md.c = {1.0, 0.0};
  md.row(0, OPT_BK_UP, -INF, 0.0);
  md.qcon[0] = {qct::Trip(1, 1, 2.0)};
  md.row(1, OPT_BK_FX, 1.0, 1.0);
  md.var(0, OPT_BK_FR, -INF, INF);
  md.var(1, OPT_BK_FR, -INF, INF);
  qct::Hand h(mm, 2, 3, {{{0, -1.0}}, {{1, 1.0}}, {{0, 1.0}}});
  h.b = {0.0, 1.0};
  h.point();
  h.var(0, OPT_BK_FR, -INF, INF, 1.0);
  h.var(1, OPT_BK_FR, -INF, INF, 0.0);
  h.var(2, OPT_BK_LO, 0.0, INF, 0.0);
  h.block(1, {{1, 1.0}}, 2, -1, 1.0, 0.0, 0);
  ASSERT_EQ(h.roles(), 0);
  int result = -1, bad = -2;
  ASSERT_EQ(qcprs_eliminate(&result, &bad, &h.prob, h.qcrole.data(), h.colcnt.data(),
                            h.rowcnt.data(), &h.t->prs, 1, 100, 10, 1e-10, 1e-6),
            0);
  ASSERT_EQ(h.colcnt[0], -1) << "t substituted through row 0";
  ASSERT_EQ(h.rowcnt[0], -1);
  ASSERT_EQ(h.colcnt[2], 0);
  ASSERT_EQ(h.c[2], 1.0);
  ASSERT_EQ(qcprs_pushqccolremove(&h.t->prs, &h.prob, 1, 1.0, h.rowcnt.data(), h.colcnt[1], 1, 1, 6), 0);
  h.fix(1, 1.0);
  h.rowcnt[1] = -1;
  int changes = 0;
  ASSERT_EQ(qcprs_qcblocks(&h.q, h.t, &h.prob, h.qcrole.data(), h.rowcnt.data(), h.colcnt.data(), &changes), 0);
  ASSERT_LT(h.q.part[0], -1) << "the block went";
  ASSERT_EQ(h.bl[2], 1.0);
  qctask *t = h.t;
  t->prs.colmap[0] = t->prs.colmap[1] = -1;
  t->prs.colmap[2] = 0;
  t->prs.rowmap[0] = t->prs.rowmap[1] = -1;
  std::vector<double> x = {1.0}, y = {0.0}, z = {1.0};
  t->nqc = 0; /* no cone group is left */
  t->ncol = 1;
  t->nrow = 0;
  t->x = x.data(), t->y = y.data(), t->z = z.data();
  t->status = 0;
  qct::View v;
  v.build(md, mm);
  optitrsol *sol = optitrsol_make(&v.p);
  ASSERT_NE(sol, nullptr);
  ASSERT_EQ(qcprs_postsolve(t, &v.p, sol, 0), 0);
  EXPECT_NEAR(sol->xx[0], 1.0, 1e-12);
  EXPECT_NEAR(sol->xx[1], 1.0, 1e-12);
  EXPECT_NEAR(sol->y[0], -1.0, 1e-12);
  EXPECT_NEAR(sol->y[1], 2.0, 1e-12);
  EXPECT_LE(kkt(md, sol), 1e-9);
  optitrsol_free(&sol);
  v.release();
  t->x = t->y = t->z = nullptr;
}

/* A stall whose point meets the three tolerances ends optimal; one whose
 * gap is ten times past them stays unknown. */
TEST_F(QcReplay, StallWithinTheTolerancesIsOptimal) {
  const qct::Model md = twocols(3.0, OPT_BK_BO, 2.0, 7.0);
  for (double gap : {1e-9, 1e-6}) {
    int st[3] = {-1, -1, -1};
    const double e = replay(
        mm, md,
        [](qct::Hand &h) { ASSERT_EQ(qcprs_pushcolshift(&h.t->prs, &h.prob, 1, 0, 2.0), 0); },
        {0, 1}, {0}, {1.0, 0.0}, {1.0},
        [gap](qctask *t) {
          t->status = 2;
          t->tolrgap = 1e-8, t->toldfeas = 1e-8;
          t->relgap = gap, t->dfeas = 1e-9;
        },
        st);
    EXPECT_LE(e, 1e-9);
    const bool ok = gap < 1e-7;
    EXPECT_EQ(st[0], ok ? 1 : 0) << gap;
    EXPECT_EQ(st[1], ok ? 1 : 0) << gap;
    EXPECT_EQ(st[2], ok ? 0 : 2) << gap;
  }
}

TEST_F(QcReplay, ReplayStopsAtTheStartRecord) {
  /* a start record below the shift: what lies under it is not read */
  const qct::Model md = twocols(3.0, OPT_BK_BO, 2.0, 7.0);
  const double e = replay(
      mm, md,
      [](qct::Hand &h) {
        ASSERT_EQ(qcprs_pushcolshift(&h.t->prs, &h.prob, 1, 0, 100.0), 0);
        const int32_t pairs[2] = {1, 0};
        ASSERT_EQ(qcprs_pushstart(&h.t->prs, 1, pairs), 0);
        ASSERT_EQ(qcprs_pushcolshift(&h.t->prs, &h.prob, 1, 0, 2.0), 0);
      },
      {0, 1}, {0}, {1.0, 0.0}, {1.0});
  EXPECT_LE(e, 1e-9);
}

}  // namespace
