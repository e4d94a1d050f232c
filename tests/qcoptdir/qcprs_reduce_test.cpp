/*
 * Tests the steps that turn a presolve problem into the reduced solver problem: columns are fixed
 * or shifted, then reordered, and the quadratic blocks are scaled and unscaled. Small hand-built
 * cases pin exact positions, counts and constants. Randomised cases pick a reduced point, map it
 * back through the column map and the record stack, and compare row residuals and objective on
 * both sides. The steps share one task and the role and count arrays, so they run in a fixed
 * order: roles, simple columns (with rows and blocks where used), shifts, reduction, then scaling.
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

class QcReduce : public testalloc::MemmanFixture {};

/* The kind-1 records of a log, last pushed first: (t, s). */
std::vector<std::pair<int, double>> shifts(const qcstk &s) {
  // Walks the stack from the top down. Each record ends with its kind in the integer stack, so the
  // kind is read first and tells how far to step both the integer and the real index.
  std::vector<std::pair<int, double>> out;
  int it = s.itop, rt = s.rtop;
  while (it > 0) {
    const int kind = s.ivals[it - 1];
    // A shift record takes two integers, the column and the kind, and one real. A negative column
    // t stands for column -1 - t, negated as well as shifted.
    if (kind == qcrec_colshift) {
      out.push_back({s.ivals[it - 2], s.rvals[rt - 1]});
      it -= 2;
      rt -= 1;
    } else if (kind == qcrec_colremove || kind == qcrec_qccolremove) {
      // Removal records vary in length: their entry count n lies just below the kind, and n plus a
      // fixed part is skipped on each stack. A wrong size here would make the next kind be read
      // from the middle of a record.
      const int n = s.ivals[it - 2];
      it -= n + (kind == qcrec_colremove ? QCREC_COLREMOVE_NINT : QCREC_QCCOLREMOVE_NINT);
      rt -= n + (kind == qcrec_colremove ? QCREC_COLREMOVE_NREAL : QCREC_QCCOLREMOVE_NREAL);
    } else {
      // The length of an unknown record is not known, so the walk cannot go on past it. The test
      // is marked as failed and the shifts found so far are returned.
      ADD_FAILURE() << "unexpected kind " << kind;
      break;
    }
  }
  return out;
}

/* Columns of every kind: 0 LO [1, inf), 1 a kind-0 member, 2 FR, 3 a
 * kind-3 member with extras 4 (no entry) and 5, 6 UP bu 3, 7 RA [2, 6], 8
 * a kind-1 member with extra 9, 10 a kind-2 member with extra 11. */
struct Mixed {
  // Block arguments are the kind, the members with their weights, up to two extra columns (-1 for
  // none), the coefficient of the extras, the right-hand side used by kind 0, and the constraint
  // number.
  Hand h;
  int b0, b3, b1, b2;
  explicit Mixed(memman *mm)
      : h(mm, 3, 12,
          {{{0, 1.0}},
           {{1, 2.0}},
           {{0, 1.0}, {2, 1.0}},
           {{2, 1.0}},
           {},
           {{1, 1.0}},
           {{0, 1.0}, {1, -2.0}},
           {{2, 3.0}},
           {{0, 1.0}},
           {{1, 1.0}},
           {{2, 2.0}},
           {{0, 1.0}}}) {
    h.b = {1.0, 2.0, 3.0};
    h.point();
    // Every column starts free with cost 0.5 + j, and the calls below override some. No cost ends
    // up zero, which the scaling test needs because it finds each scale factor by dividing by the
    // scaled cost.
    for (int j = 0; j < 12; ++j) h.var(j, OPT_BK_FR, -INF, INF, 0.5 + j);
    h.var(0, OPT_BK_LO, 1.0, INF, 1.0);
    h.var(4, OPT_BK_LO, 0.0, INF, 1.0);
    h.var(5, OPT_BK_LO, 0.0, INF, 1.0);
    h.var(6, OPT_BK_UP, -INF, 3.0, 2.0);
    h.var(7, OPT_BK_BO, 2.0, 6.0, 1.0);
    h.var(11, OPT_BK_LO, 0.0, INF, 1.0);
    b0 = h.block(0, {{1, 0.5}}, -1, -1, 0.0, 0.25, 0);
    // Extra 4 has no matrix entry and is given first on purpose, so that the reduction has to swap
    // the pair to put 5 in front.
    b3 = h.block(3, {{3, 2.0}}, 4, 5, 4.0, 0.0, 1);
    b1 = h.block(1, {{8, 9.0}}, 9, -1, 2.0, 0.0, 2);
    b2 = h.block(2, {{10, 3.0}}, 11, -1, 0.5, 0.0, 3);
  }
  // Runs roles, shifts and reduction without the fixing step, as no column here has equal bounds.
  // Returns -1 if the roles fail, otherwise the first non-zero code, or 0. The same x is handed
  // from the shift step to the reduction.
  int reduce() {
    if (h.roles()) return -1;
    std::vector<double> x(12);
    const int rc = qcprs_shiftcols(h.t, &h.prob, h.qcrole.data(), h.colcnt.data(), h.rowcnt.data(),
                                   x.data());
    if (rc) return rc;
    return setup_reduce_data(&h.prob, h.t, &h.q, h.qcrole.data(), x.data(), h.rowcnt.data(),
                             h.colcnt.data());
  }
};

TEST_F(QcReduce, ColumnOrderAndShifts) {
  Mixed mx(mm);
  ASSERT_EQ(mx.reduce(), 0);
  qctask *t = mx.h.t;
  const int32_t *cm = t->prs.colmap;
  /* groups 3, 1, 2, 0: [3 5 4] [8 9] [10 11] [1]; then RA 7, FR 2, LO/UP 0 6 */
  const int pos[12] = {10, 7, 9, 0, 2, 1, 11, 8, 3, 4, 5, 6};
  for (int j = 0; j < 12; ++j) EXPECT_EQ(cm[j], pos[j]) << "column " << j;
  EXPECT_EQ(t->ncol, 12);
  EXPECT_EQ(t->nrow, 3);
  // The qcend values are running ends in the order 3, 1, 2, 0: 3 columns, then 3 + 2 = 5, 5 + 2 =
  // 7 and 7 + 1 = 8. The last one equals the number of block columns.
  EXPECT_EQ(t->qcend3, 3);
  EXPECT_EQ(t->qcend1, 5);
  EXPECT_EQ(t->qcend2, 7);
  EXPECT_EQ(t->qcend0, 8);
  EXPECT_EQ(t->nblkcol, 8);
  EXPECT_EQ(t->nrange, 1);
  EXPECT_EQ(t->nfree, 1);
  EXPECT_EQ(t->nbound, 2);
  EXPECT_EQ(t->nqc, 4);
  EXPECT_EQ(t->maxgrpsize, 3);
  EXPECT_EQ(t->mingrpsize, 1);
  EXPECT_EQ(mx.h.pair[2 * mx.b3], 5) << "the extra with entries first";
  // Groups are sorted by kind, so group g is not block g: block 0, of kind 0, becomes the last
  // group.
  const int order[4] = {mx.b3, mx.b1, mx.b2, mx.b0};
  for (int g = 0; g < 4; ++g) EXPECT_EQ(t->qcblkqb[g], order[g]);
  for (int p = 0; p < 8; ++p) EXPECT_EQ(t->qcblkof[p], p < 3 ? 0 : p < 5 ? 1 : p < 7 ? 2 : 3);
  // Slot 0 belongs to the single kind-0 group and holds its right-hand side, so the first range
  // column uses slot 1. Its half-width is (6 - 2) / 2 = 2 around the midpoint 4.
  EXPECT_EQ(t->ubnd[1], 2.0) << "half-width of [2, 6]";
  /* records: RA shift 4, UP t = -1 - 6 shift -3, LO shift 1 */
  const auto sh = shifts(t->prs.stk);
  ASSERT_EQ(sh.size(), 3u);
  EXPECT_EQ(sh[0], std::make_pair(7, 4.0));
  // Undoing this record gives x = -(x' - 3) = 3 - x', so the bound x <= 3 becomes x' >= 0. The -1
  // - j coding lets column 0 be marked as negated too, which a plain minus sign could not do.
  EXPECT_EQ(sh[1], std::make_pair(-1 - 6, -3.0));
  EXPECT_EQ(sh[2], std::make_pair(0, 1.0));
  /* the UP column negated in A and c */
  const spmat *a = t->a;
  const int j6 = cm[6];
  ASSERT_EQ(a->ptre[j6] - a->ptrb[j6], 2);
  EXPECT_EQ(a->val[a->ptrb[j6]], -1.0);
  EXPECT_EQ(a->val[a->ptrb[j6] + 1], 2.0);
  EXPECT_EQ(t->c[j6], -2.0);
  /* b = b - shifts: row 0 loses 1·1 (LO) and -1·(-3) (UP), row 1 2·(-3),
   * row 2 3·4 (RA) */
  EXPECT_DOUBLE_EQ(t->b[0], 1.0 - 1.0 - 3.0);
  EXPECT_DOUBLE_EQ(t->b[1], 2.0 + 6.0);
  EXPECT_DOUBLE_EQ(t->b[2], 3.0 - 12.0);
  // The constant is the cost at x' = 0, where x0 = 1, x6 = 3 and x7 = 4: 1 + 2·3 + 4 = 11.
  EXPECT_DOUBLE_EQ(t->cfix, 1.0 * 1.0 + (-2.0) * (-3.0) + 1.0 * 4.0);
}

TEST_F(QcReduce, NoBlocksStartWithRanges) {
  Hand h(mm, 1, 3, {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}});
  h.var(0, OPT_BK_LO, 0.0, INF, 1.0);
  h.var(1, OPT_BK_BO, -1.0, 1.0, 1.0);
  // Key 7 is treated as a range like the boxed column before it: it is placed among the ranges and
  // gets half-width (3 - (-1)) / 2 = 2.
  h.var(2, 7, -1.0, 3.0, 1.0);
  ASSERT_EQ(h.roles(), 0);
  std::vector<double> x(3);
  ASSERT_EQ(qcprs_shiftcols(h.t, &h.prob, h.qcrole.data(), h.colcnt.data(), h.rowcnt.data(),
                            x.data()),
            0);
  ASSERT_EQ(setup_reduce_data(&h.prob, h.t, &h.q, h.qcrole.data(), x.data(), h.rowcnt.data(),
                              h.colcnt.data()),
            0);
  // With no blocks the range columns start at position 0, and their half-widths start at slot 0 of
  // ubnd.
  EXPECT_EQ(h.t->qcend0, 0);
  EXPECT_EQ(h.t->prs.colmap[1], 0);
  EXPECT_EQ(h.t->prs.colmap[2], 1);
  EXPECT_EQ(h.t->prs.colmap[0], 2);
  EXPECT_EQ(h.t->ubnd[0], 1.0);
  EXPECT_EQ(h.t->ubnd[1], 2.0);
}

/* Random presolve problems of every key, a kind-1 constraint block and a
 * kind-0 block with fixed members: the reduced problem at any x' is the
 * presolve problem at the x that the records give back. */
TEST_F(QcReduce, ReducedProblemIsEquivalent) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-2, 2);
  for (int trial = 0; trial < 30; ++trial) {
    const int m = 6, n = 14;
    std::vector<std::vector<std::pair<int, double>>> cols(n);
    for (int j = 0; j < n; ++j) {
      const int len = 1 + (int)(rng() % 3);
      // Shuffling a full list of rows and taking the first len gives distinct rows, so a column
      // has no duplicate entries. The sort then puts them in ascending order.
      std::vector<int> rows(m);
      for (int i = 0; i < m; ++i) rows[i] = i;
      std::shuffle(rows.begin(), rows.end(), rng);
      for (int k = 0; k < len; ++k) cols[j].push_back({rows[k], u(rng)});
      std::sort(cols[j].begin(), cols[j].end());
    }
    Hand h(mm, m, n, cols);
    for (int i = 0; i < m; ++i) h.b[i] = u(rng);
    h.point();
    for (int j = 0; j < n; ++j) {
      const int key = (int)(rng() % 8);
      // The width is at least 1, far above the 1e-10 tolerance used below, so a range is not fixed
      // by accident. Key 2 gets equal ends instead.
      double lo = u(rng), hi = lo + 1.0 + std::fabs(u(rng));
      if (key == 2) hi = lo;
      h.var(j, key, lo, hi, u(rng));
    }
    /* blocks over columns 0..4: kind 1 (members 0, 1 with 1 fixed, extra
     * 2) and kind 0 (members 3, 4 with 4 fixed) */
    for (int j : {0, 2, 3}) h.var(j, OPT_BK_FR, -INF, INF, u(rng));
    h.var(1, OPT_BK_FX, 0.7, 0.7, u(rng));
    h.var(4, OPT_BK_FX, -0.4, -0.4, u(rng));
    const int b1 = h.block(1, {{0, 1.5}, {1, 2.0}}, 2, -1, 2.5, 0.0, 0);
    const int b0 = h.block(0, {{3, 1.0}, {4, 3.0}}, -1, -1, 0.0, 10.0, 1);
    ASSERT_EQ(h.roles(), 0);
    /* the presolve problem as it stands */
    const std::vector<std::vector<std::pair<int, double>>> A0 = cols;
    // Copied before the first step, so that the comparison below uses the original data whatever
    // the steps do to h.
    const std::vector<double> b00 = h.b, c0 = h.c;
    int ch = 0;
    ASSERT_EQ(qcprs_simplecols(h.t, &h.prob, h.qcrole.data(), h.colcnt.data(), h.rowcnt.data(),
                               &ch, 1e-10),
              0);
    std::vector<double> xs(n);
    ASSERT_EQ(qcprs_shiftcols(h.t, &h.prob, h.qcrole.data(), h.colcnt.data(), h.rowcnt.data(),
                              xs.data()),
              0);
    ASSERT_EQ(setup_reduce_data(&h.prob, h.t, &h.q, h.qcrole.data(), xs.data(), h.rowcnt.data(),
                                h.colcnt.data()),
              0);
    qctask *t = h.t;
    // Member 4 is fixed at -0.4 with weight 3, so its square 3·0.16 = 0.48 moves to the right-hand
    // side and leaves 10 - 0.48 = 9.52.
    EXPECT_DOUBLE_EQ(h.aux[b0], 10.0 - 3.0 * 0.16);
    std::vector<double> xr(t->ncol);
    for (auto &v : xr) v = u(rng);
    /* back to the presolve columns */
    std::vector<double> x(n);
    // A negative map entry means the column was removed, and its value is then read from its lower
    // bound. The others start at their reduced value and still need their shifts undone.
    for (int j = 0; j < n; ++j) x[j] = t->prs.colmap[j] >= 0 ? xr[t->prs.colmap[j]] : h.bl[j];
    // The records come back last pushed first, which is the order for undoing them.
    for (auto &s : shifts(t->prs.stk)) {
      if (s.first >= 0)
        x[s.first] += s.second;
      else
        x[-1 - s.first] = -(x[-1 - s.first] + s.second);
    }
    for (int i = 0; i < m; ++i) {
      // The residuals are summed in long double, so that rounding in the check itself stays small
      // against the 1e-12 tolerance.
      long double lhs = -b00[i];
      for (int j = 0; j < n; ++j)
        for (auto &e : A0[j])
          if (e.first == i) lhs += (long double)e.second * x[j];
      const int ri = t->prs.rowmap[i];
      // The row step is not run in this test, so each row must still have a place in the reduced
      // problem.
      ASSERT_GE(ri, 0);
      long double rhs = -t->b[ri];
      const spmat *a = t->a;
      for (int j = 0; j < t->ncol; ++j)
        for (int k = a->ptrb[j]; k < a->ptre[j]; ++k)
          if (a->sub[k] == ri) rhs += (long double)a->val[k] * xr[j];
      EXPECT_NEAR((double)lhs, (double)rhs, 1e-12) << "row " << i << " trial " << trial;
    }
    // The constant part of the objective is split between the task and the presolve problem, so
    // both parts are added.
    long double o0 = 0, o1 = t->cfix + h.prob.cfix;
    for (int j = 0; j < n; ++j) o0 += (long double)c0[j] * x[j];
    for (int j = 0; j < t->ncol; ++j) o1 += (long double)t->c[j] * xr[j];
    EXPECT_NEAR((double)o0, (double)o1, 1e-12) << "trial " << trial;
    /* the kind-1 block: squares - ce·t is the same on both sides */
    const double full = 1.5 * x[0] * x[0] + 2.0 * x[1] * x[1] - 2.5 * x[2];
    // The fixed member gives 2·0.7² = 0.98. The reduced block has no such term, so the extra must
    // absorb it: x2 = x2' + 0.98/2.5 = x2' + 0.392, and the 0.98 cancels in the full expression.
    const double red =
        1.5 * xr[t->prs.colmap[0]] * xr[t->prs.colmap[0]] - 2.5 * xr[t->prs.colmap[2]];
    EXPECT_NEAR(full, red, 1e-12) << "trial " << trial;
    EXPECT_LT(h.dsub[h.dstart[b1] + 1], 0) << "the fixed member is marked";
  }
}

/* ---- scaling ---- */

TEST_F(QcReduce, ScalingRoundTripAndBlocks) {
  Mixed mx(mm);
  ASSERT_EQ(mx.reduce(), 0);
  qctask *t = mx.h.t;
  const int n = t->ncol;
  const std::vector<double> c0(t->c, t->c + n);
  std::vector<std::vector<std::pair<int, double>>> A0(n);
  for (int j = 0; j < n; ++j)
    for (int k = t->a->ptrb[j]; k < t->a->ptre[j]; ++k)
      A0[j].push_back({t->a->sub[k], t->a->val[k]});
  // The right-hand sides of the kind-0 groups are scaled in place at the front of ubnd. For the
  // only one here, sigma = 1/0.25 = 4.
  qcprs_scaleqc(t, t->ubnd);
  EXPECT_DOUBLE_EQ(t->ubnd[0], 1.0) << "h 0.25 scaled to 1";
  const int32_t *cm = t->prs.colmap;
  /* members by sqrt(4·|w|) for kind 0 */
  EXPECT_DOUBLE_EQ(c0[cm[1]] / t->c[cm[1]], std::sqrt(4 * 0.5));
  std::vector<double> d(n);
  for (int j = 0; j < n; ++j) {
    // The factor is recovered from the cost, since c_scaled = c / d. The matrix values must show
    // the same d, which the loop below checks entry by entry.
    d[j] = c0[j] / t->c[j];
    for (size_t k = 0; k < A0[j].size(); ++k)
      EXPECT_NEAR(t->a->val[t->a->ptrb[j] + k] * d[j], A0[j][k].second, 1e-15 * 10);
  }
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-3, 3);
  std::vector<double> wupp(4, 0.0), x(n), z(n), xs(n), zs(n);
  t->x = xs.data();
  t->z = zs.data();
  t->wupp = wupp.data();
  for (int trial = 0; trial < 20; ++trial) {
    for (int j = 0; j < n; ++j) {
      x[j] = u(rng);
      z[j] = u(rng);
      // x is multiplied by d and z divided by it, so each product x·z is unchanged. Unscaling has
      // to reverse both.
      xs[j] = d[j] * x[j];
      zs[j] = z[j] / d[j];
    }
    /* the scaled blocks at the scaled x are the originals */
    const auto X = [&](int j) { return x[cm[j]]; };
    const auto S = [&](int j) { return xs[cm[j]]; };
    // Here d3² = 2 and d4·d5 = 4, so weights and coefficient all become 1 in the scaled block.
    EXPECT_NEAR(S(3) * S(3) - S(5) * S(4), 2.0 * X(3) * X(3) - 4.0 * X(4) * X(5), 1e-12);
    EXPECT_NEAR(S(8) * S(8) - S(9), 9.0 * X(8) * X(8) - 2.0 * X(9), 1e-12);
    // The kind-2 block is divided by its member weight 3, so d10 = 1 and d11² = 0.5/3 = 1/6.
    EXPECT_NEAR(S(10) * S(10) - S(11) * S(11), (3.0 * X(10) * X(10) - 0.5 * X(11) * X(11)) / 3.0,
                1e-12);
    EXPECT_NEAR(S(1) * S(1) - t->ubnd[0], 4.0 * (0.5 * X(1) * X(1) - 0.25), 1e-12);
    // Set again in each trial because unscaling multiplies it in place: 1.5·4 = 6.
    wupp[0] = 1.5;
    qcprs_unscaleqc(t, nullptr);
    for (int j = 0; j < n; ++j) {
      EXPECT_NEAR(xs[j], x[j], 1e-15 * std::fabs(x[j])) << j;
      EXPECT_NEAR(zs[j], z[j], 1e-15 * std::fabs(z[j])) << j;
    }
    EXPECT_EQ(wupp[0], 6.0) << "the kind-0 multiplier by sigma";
  }
  // The task must not keep pointers into the local vectors, which free their own storage when the
  // test ends.
  t->x = t->z = t->wupp = nullptr;
}

TEST_F(QcReduce, BlockDuals) {
  Mixed mx(mm);
  ASSERT_EQ(mx.reduce(), 0);
  qctask *t = mx.h.t;
  qcprs_scaleqc(t, t->ubnd);
  const int n = t->ncol;
  // yf starts at -9 so that an expected 0 proves the entry was written. It is indexed by
  // constraint number, not by group: groups 0, 1, 2, 3 answer in yf[1], yf[2], yf[3], yf[0].
  std::vector<double> x(n, 1.0), z(n, 0.0), lgrp(3, 0.0), vgrp(4, 0.0), wupp(3, 0.0), yf(4, -9.0);
  t->x = x.data();
  t->z = z.data();
  t->lgrp = lgrp.data();
  t->vgrp = vgrp.data();
  t->wupp = wupp.data();
  /* group 0 (kind 3, state 1): columns 0, 1 (x2), 2 (x1) */
  x[1] = 3.0, x[2] = 1.0, z[2] = 6.0, lgrp[0] = 0.5;
  /* group 1 (kind 1, state 2): t at column 4 */
  x[4] = 2e-7, z[4] = 4e-7, vgrp[0] = 0.25;
  /* group 2 (kind 2, state 3): t at column 6 */
  x[6] = 0.0, z[6] = 1.0;
  /* group 3 (kind 0, state 0) */
  wupp[0] = 3.0;
  qcprs_blockduals(t, yf.data());
  // The multiplier is -z[2]/x[1]: the dual of one extra divided by the value of the other.
  EXPECT_DOUBLE_EQ(yf[1], -6.0 / 3.0);
  /* the scaled group t >= ||w||² with multiplier l: its t column's dual
   * condition is z_t = l, whatever t's value */
  EXPECT_DOUBLE_EQ(yf[2], -4e-7);
  EXPECT_EQ(yf[3], 0.0);
  /* the kind-0 ball is the row 0.5 x² <= 0.25 times sigma = 4 */
  EXPECT_DOUBLE_EQ(yf[0], -0.5 * 4.0 * 3.0 / 1.0);
  /* the other branches: kind 3 with |x2| below tau; kind 1 with t near 0
   * the same */
  x[1] = 0.1, x[2] = 0.05, lgrp[0] = 0.5, x[4] = 0.5e-7;
  qcprs_blockduals(t, yf.data());
  EXPECT_DOUBLE_EQ(yf[1], -2.0);
  // In this branch the same relation runs the other way: the multiplier is set first and both
  // duals are rewritten from it, to 0.2 and 0.1. Dividing the old z[2] = 6 by x[1] = 0.1 would
  // have given -60.
  EXPECT_DOUBLE_EQ(z[2], -0.1 * -2.0);
  EXPECT_DOUBLE_EQ(z[1], -0.05 * -2.0);
  EXPECT_DOUBLE_EQ(yf[2], -4e-7);
  /* kind 2 through the unscaling: x_e = 0 gives 0, else -s/(2|ce|x), the
   * multiplier of the row w·x² + ce·t² */
  yf[3] = -9.0;
  qcprs_unscaleqc(t, yf.data());
  EXPECT_EQ(yf[3], 0.0);
  x[6] = 2.0, z[6] = 1.0;
  qcprs_unscaleqc(t, yf.data());
  // x[6] and z[6] are read after the call, so they are already unscaled. With d² = 1/6 they are
  // 2/d and d, and the expected value is -d²/2 = -1/12.
  EXPECT_DOUBLE_EQ(yf[3], -z[6] / (2.0 * 0.5 * x[6]));
  t->x = t->z = t->lgrp = t->vgrp = t->wupp = nullptr;
}

}  // namespace

namespace {

/* The set-up's presolve problems of generated QCQPs (copies, link rows,
 * slacks, blocks of every kind) through the simple steps and into the
 * reduced problem: at any reduced x' the presolve problem, at the x the
 * records give back, has the same row residuals and objective. */
TEST_F(QcReduce, EquivalentAfterTheSetup) {
  for (unsigned seed = 1; seed <= 10; ++seed) {
    std::mt19937 rng(seed);
    Model md = qct::qcqp(rng);
    // These bounds make sure that one-sided, boxed and fixed columns occur with every seed. Column
    // 17 has width 5e-9, below the 1e-8 tolerance passed to the column step, so it must be fixed.
    md.var(13, OPT_BK_UP, -INF, 2.0);
    md.var(14, OPT_BK_BO, -1.0, 3.0);
    md.var(15, OPT_BK_LO, 1.5, INF);
    md.var(16, OPT_BK_FX, 0.5, 0.5);
    md.var(17, OPT_BK_BO, 2.0, 2.0 + 5e-9);
    qct::View v;
    v.build(md, mm);
    qpqc *q = qpqc_make(mm, nullptr);
    ASSERT_EQ(slqc_sepqby(&v.p, q, qct::denseldl), 0);
    qctask *t = qctask_make(mm, nullptr);
    optpar par{};
    opt_putdefparam(&par);
    qctask_putparam(t, &par, nullptr, nullptr, nullptr);
    qcprs_prob prob{};
    std::vector<int32_t> pairs(2 * md.m + 2);
    int32_t np = 0;
    ASSERT_EQ(qcprs_setup(t, &v.p, q, &prob, pairs.data(), &np), 0);
    // This call returns 1 on success, unlike the steps around it, which return 0. The stack has to
    // exist before the steps that push records.
    ASSERT_EQ(qcstk_init(&t->prs.stk, 10, mm, nullptr), 1);
    const int n = prob.n, m = prob.m;
    std::vector<int32_t> qcrole(n, 0), rowcnt(m, 0), colcnt(n, 0);
    ASSERT_EQ(qcprs_checksep(q, t, n, qcrole.data()), 0);
    std::vector<std::vector<std::pair<int, double>>> A0(n);
    for (int j = 0; j < n; ++j)
      for (int k = prob.aptr[j]; k < prob.aptr[j + 1]; ++k) {
        // The counts are built from the full matrix before any step runs. The steps then use them
        // as live flags too: a negative count marks a removed column or row.
        ++colcnt[j];
        ++rowcnt[prob.asub[k]];
        A0[j].push_back({prob.asub[k], prob.aval[k]});
      }
    const std::vector<double> b0(prob.b, prob.b + m), c0(prob.c, prob.c + n);
    const std::vector<int32_t> colorig(prob.colorig, prob.colorig + n),
        roworig(prob.roworig, prob.roworig + m);
    // Both constants are taken before the steps, because fixing and shifting columns changes them.
    const double cfix0 = t->cfix + prob.cfix;
    int ch = 0;
    ASSERT_EQ(qcprs_simplecols(t, &prob, qcrole.data(), colcnt.data(), rowcnt.data(), &ch, 1e-8),
              0);
    EXPECT_GE(ch, 1) << "the narrow range is fixed";
    ASSERT_EQ(qcprs_simplerows(t, &prob, qcrole.data(), rowcnt.data(), colcnt.data(), &ch), 0);
    ASSERT_EQ(qcprs_qcblocks(q, t, &prob, qcrole.data(), rowcnt.data(), colcnt.data(), &ch), 0);
    std::vector<double> xs(n);
    ASSERT_EQ(qcprs_shiftcols(t, &prob, qcrole.data(), colcnt.data(), rowcnt.data(), xs.data()),
              0);
    std::vector<int32_t> live(colcnt);
    ASSERT_EQ(setup_reduce_data(&prob, t, q, qcrole.data(), xs.data(), rowcnt.data(),
                                colcnt.data()),
              0);
    /* the objective column has no expanded number: it is the t of the
     * objective's group */
    int objpos = -1;
    // Part -1 marks the objective's block. Its t is the last column of the group, hence first +
    // size - 1.
    for (int g = 0; g < t->nqc; ++g)
      if (q->part[t->qcblkqb[g]] == -1) objpos = t->qcblkfirst[g] + t->qcblksize[g] - 1;
    std::uniform_real_distribution<double> u(-2, 2);
    for (int trial = 0; trial < 3; ++trial) {
      std::vector<double> xr(t->ncol);
      for (auto &x : xr) x = u(rng);
      // The column map and the shift records use expanded column numbers, while x is indexed by
      // presolve column. Values are therefore gathered here, unshifted, and only then copied to x
      // through colorig.
      std::map<int, double> xe; /* by expanded column */
      std::vector<double> x(n);
      for (int j = 0; j < n; ++j) {
        const int e = colorig[j];
        if (colcnt[j] < 0) {
          x[j] = prob.bl[j];
        } else if (e < 0) {
          ASSERT_GE(objpos, 0);
          x[j] = xr[objpos];
        } else {
          ASSERT_GE(t->prs.colmap[e], 0) << "column " << j;
          xe[e] = xr[t->prs.colmap[e]];
        }
      }
      for (auto &s : shifts(t->prs.stk)) {
        if (s.first >= 0)
          xe[s.first] += s.second;
        else
          xe[-1 - s.first] = -(xe[-1 - s.first] + s.second);
      }
      for (int j = 0; j < n; ++j)
        if (colcnt[j] >= 0 && colorig[j] >= 0) x[j] = xe[colorig[j]];
      for (int i = 0; i < m; ++i) {
        // Rows dropped by the row step have no reduced counterpart to compare with.
        if (rowcnt[i] < 0) continue;
        long double lhs = -b0[i];
        for (int j = 0; j < n; ++j)
          for (auto &e : A0[j])
            if (e.first == i) lhs += (long double)e.second * x[j];
        const int ri = t->prs.rowmap[roworig[i]];
        ASSERT_GE(ri, 0);
        long double rhs = -t->b[ri];
        for (int j = 0; j < t->ncol; ++j)
          for (int k = t->a->ptrb[j]; k < t->a->ptre[j]; ++k)
            if (t->a->sub[k] == ri) rhs += (long double)t->a->val[k] * xr[j];
        // The tolerance grows with the residual, since the generated problems are not limited to
        // values near 1.
        EXPECT_NEAR((double)lhs, (double)rhs, 1e-12 * (1 + std::fabs((double)lhs))) << i;
      }
      long double o0 = cfix0, o1 = t->cfix + prob.cfix;
      for (int j = 0; j < n; ++j) o0 += (long double)c0[j] * x[j];
      for (int j = 0; j < t->ncol; ++j) o1 += (long double)t->c[j] * xr[j];
      EXPECT_NEAR((double)o0, (double)o1, 1e-12 * (1 + std::fabs((double)o0))) << seed;
    }
    qcprs_freeprob(&prob);
    qctask_free(&t);
    qpqc_free(&q);
  }
}

}  // namespace

namespace {

/* An extra column fixed by a narrow range: the block keeps its meaning
 * with the fixed value. */
TEST_F(QcReduce, FixedExtraColumns) {
  /* kind 2: x0² <= 0.5·t², t in [2, 2 + 5e-9]; kind 3: x2² <= 3·u·v, u in
   * [1, 1 + 5e-9]; kind 3 with both fixed */
  Hand h(mm, 1, 9,
         {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}},
          {{0, 1.0}}, {{0, 1.0}}});
  for (int j = 0; j < 9; ++j) h.var(j, OPT_BK_FR, -INF, INF, 1.0);
  h.var(1, OPT_BK_BO, 2.0, 2.0 + 5e-9, 1.0);
  h.var(3, OPT_BK_BO, 1.0, 1.0 + 5e-9, 1.0);
  h.var(4, OPT_BK_LO, 0.0, INF, 1.0);
  h.var(6, OPT_BK_BO, 1.0, 1.0 + 5e-9, 1.0);
  h.var(7, OPT_BK_BO, 2.0, 2.0 + 5e-9, 1.0);
  const int b2 = h.block(2, {{0, 1.0}}, 1, -1, 0.5, 0.0, 0);
  const int b3 = h.block(3, {{2, 1.0}}, 3, 4, 3.0, 0.0, 1);
  const int b4 = h.block(3, {{5, 1.0}}, 6, 7, 3.0, 0.0, 2);
  ASSERT_EQ(h.roles(), 0);
  int ch = 0;
  ASSERT_EQ(qcprs_simplecols(h.t, &h.prob, h.qcrole.data(), h.colcnt.data(), h.rowcnt.data(), &ch,
                             1e-8),
            0);
  EXPECT_EQ(ch, 4);
  std::vector<double> x(9);
  ASSERT_EQ(qcprs_shiftcols(h.t, &h.prob, h.qcrole.data(), h.colcnt.data(), h.rowcnt.data(),
                            x.data()),
            0);
  ASSERT_EQ(setup_reduce_data(&h.prob, h.t, &h.q, h.qcrole.data(), x.data(), h.rowcnt.data(),
                              h.colcnt.data()),
            0);
  // With t fixed at 2, x0² <= 0.5·t² has a constant right side, so kind 2 becomes kind 0 with
  // bound 0.5·4 = 2. The match is to a few units in the last place, so the lower end of the range
  // is the value used, not its midpoint.
  EXPECT_EQ(h.kind[b2], 0);
  EXPECT_DOUBLE_EQ(h.aux[b2], 0.5 * 4.0);
  // With u fixed at 1, 3·u·v is linear in v, so kind 3 becomes kind 1 with coefficient 3·1 = 3.
  EXPECT_EQ(h.kind[b3], 1);
  EXPECT_DOUBLE_EQ(h.pval[b3], 3.0);
  EXPECT_EQ(h.pair[2 * b3], 4) << "the free side is the extra";
  // With both extras fixed nothing variable is left on the right, so the block becomes kind 0 with
  // bound 3·1·2 = 6.
  EXPECT_EQ(h.kind[b4], 0);
  EXPECT_DOUBLE_EQ(h.aux[b4], 3.0 * 2.0);
  const qctask *t = h.t;
  EXPECT_EQ(t->nblkcol, 4) << "members 0, 2, 5 and the extra 4";
  EXPECT_EQ(t->ngrp1, 1);
  EXPECT_EQ(t->ngrp0, 2);
  for (int j : {1, 3, 6, 7}) EXPECT_LT(t->prs.colmap[j], 0) << j;
  // Nine columns less the four fixed ones: the four block columns and the free column 8, which is
  // in no block.
  EXPECT_EQ(t->ncol, 5);
}

}  // namespace
