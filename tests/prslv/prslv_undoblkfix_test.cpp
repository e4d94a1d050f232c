/* The undo of a block fix: duals of the block rows from B'w = d against a
 * dense solve, the basis step, a singular block, short work and failing
 * memory. */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "optimize/peer_fixture.h"
#include "pivot/pivlp.h"
#include "prslv_support.h"
#include "support/memman_fixture.h"

namespace {

using namespace prstest;

/* Working copies and a solution over m rows and n columns. */
struct State {
  // Rows start free and columns fixed at 0, so a test sets only the keys, bounds and duals it
  // needs. The undo writes straight into these vectors, so a test that compares with earlier
  // values must copy them first.
  int m, n;
  std::vector<int32_t> bkc, bkx;
  std::vector<double> blc, buc, blx, bux, cc;
  Sol s;
  State(int mm, int nn) : m(mm), n(nn) {
    bkc.assign(m, KRV_BK_FR);
    blc.assign(m, -BIG);
    buc.assign(m, BIG);
    cc.assign(m, 0.0);
    bkx.assign(n, KRV_BK_FX);
    blx.assign(n, 0.0);
    bux.assign(n, 0.0);
    s.resize(m, n);
  }
};

// Holds one work object over the fixture's mm and runs prslv_undoblkfix on the vectors of a State.
// The problem data lives in the State, not in pd, so one pd can serve many states of the same
// size.
class BlockUndo : public testalloc::MemmanFixture {
 protected:
  void SetUp() override {
    testalloc::MemmanFixture::SetUp();
  }
  void TearDown() override {
    // pd was made with mm, so it is released before the base fixture's own teardown.
    prslv_free(&pd);
    testalloc::MemmanFixture::TearDown();
  }
  // Call once per test: pd is overwritten, and TearDown releases only the object it holds then.
  void makePd(int m, int n) {
    pd = prslv_make(mm, nullptr, m, n, 5);
    ASSERT_NE(pd, nullptr);
    pd->numcon = m;
    pd->numvar = n;
  }
  int undo(State &st, const Rec &r, double df, basis *bas = nullptr, double *xb = nullptr,
           int32_t *iinb = nullptr, int32_t *jinb = nullptr, int ishort = 0, int dshort = 0) {
    // The record starts with the block size, as Block::record() lays it out.
    const int nb = r.I[0];
    // Full work is 13m + 2 ints and 4nb doubles; ishort and dshort cut this down to reach the
    // short-work returns.
    int isz = 13 * st.m + 2, dsz = 4 * nb;
    isz = isz - ishort;
    dsz = dsz - dshort;
    // At least one element keeps data() usable when the cut leaves nothing, while the callee is
    // still told the cut size.
    std::vector<int32_t> iw(std::max(isz, 1));
    std::vector<double> dw(std::max(dsz, 1));
    return prslv_undoblkfix(pd, st.cc.data(), st.bkc.data(), st.blc.data(), st.buc.data(),
                            st.bkx.data(), st.blx.data(), st.bux.data(), st.s.skc.data(),
                            st.s.skx.data(), st.s.xc.data(), st.s.xx.data(), st.s.y.data(),
                            st.s.slc.data(), st.s.suc.data(), st.s.slx.data(), st.s.sux.data(),
                            bas, xb, iinb, jinb, r.I.data(), r.D.data(), isz, iw.data(), dsz,
                            dw.data(), df);
  }
  prsdat *pd = nullptr;
};

TEST_F(BlockUndo, OneByOneBlockWithTheBasisStep) {
  /* row 0 = 2 x0 fixed x0 at 1.5; x0 also in row 1 with 3 */
  makePd(2, 1);
  State st(2, 1);
  st.bkc = {KRV_BK_FR, KRV_BK_LO};
  // Row 1 carries its bound as it stands with x0 fixed: a lower side of 4 less 3 * 1.5 gives -0.5,
  // which the undo must bring back to 4.
  st.blc = {-BIG, 4.0 - 4.5};
  st.cc = {0.5, 0.0};
  st.bkx = {KRV_BK_FX};
  st.blx = st.bux = {1.5};
  Block b;
  b.rows = {0};
  b.cols = {0};
  b.rowkeys = {KRV_BK_FX};
  b.colkeys = {KRV_BK_RA};
  b.collo = {0.0};
  b.colup = {5.0};
  b.val = {1.5};
  b.entries = {{{0, 2.0}, {1, 3.0}}};
  st.s.xx = {1.5};
  st.s.xc = {0.0, 1.0};
  st.s.y = {-0.5, 0.25};
  st.s.slx = {2.0};
  st.s.sux = {0.5};
  st.s.skx = {KRV_SK_FIX};
  /* the slack of row 0 sits at basis position 1 */
  std::vector<basis> bas = {{PIV_STR, 7}, {PIV_SLK, 0}};
  std::vector<double> xb = {9.0, 9.0};
  // Row 0's slack points at position 1, and -1 marks x0 as having no position. The 9.0 values in
  // xb are there to be overwritten where the basis changes.
  std::vector<int32_t> iinb = {1, 0}, jinb = {-1};
  ASSERT_EQ(undo(st, b.record(), 1.0, bas.data(), xb.data(), iinb.data(), jinb.data()), 0);
  /* d = (2 - (2*(-0.5) + 3*0.25)) - 0.5 = 1.75, w = d/2 */
  EXPECT_EQ(st.s.y[0], -0.5 + 1.75 / 2.0);
  // Row 1 is outside the block, so its dual enters d but does not move.
  EXPECT_EQ(st.s.y[1], 0.25);
  EXPECT_EQ(st.s.skc[0], KRV_SK_FIX);
  // The new row dual plus the cost, 0.375 + 0.5 = 0.875, is positive and so goes wholly to the
  // lower side.
  EXPECT_EQ(st.s.slc[0], 0.5 + 0.375);
  EXPECT_EQ(st.s.suc[0], 0.0);
  EXPECT_EQ(st.s.slx[0], 0.0);
  EXPECT_EQ(st.s.sux[0], 0.0);
  // x0 takes over the slack's place at position 1 and becomes basic there with value 1.5. Entry 0
  // of the basis must stay as it was.
  EXPECT_EQ(st.s.skx[0], KRV_SK_BAS);
  EXPECT_EQ(bas[1].vt, PIV_STR);
  EXPECT_EQ(bas[1].j, 0);
  EXPECT_EQ(bas[0].j, 7);
  EXPECT_EQ(jinb[0], 1);
  // Valid positions are 0 and 1, so 2 (the row count) says that row 0's slack has left the basis.
  EXPECT_EQ(iinb[0], 2);
  EXPECT_EQ(xb[1], 1.5);
  /* activities and the restored sides */
  EXPECT_EQ(st.s.xc[0], 3.0);
  EXPECT_EQ(st.s.xc[1], 1.0 + 4.5);
  EXPECT_EQ(st.bkc[0], KRV_BK_FX);
  EXPECT_EQ(st.blc[0], 3.0);
  EXPECT_EQ(st.buc[0], 3.0);
  EXPECT_EQ(st.blc[1], 4.0);
  EXPECT_EQ(st.bkx[0], KRV_BK_RA);
  EXPECT_EQ(st.bux[0], 5.0);
}

TEST_F(BlockUndo, OneByOneWithoutBasisAndALowerOnlyBlockRow) {
  makePd(1, 1);
  State st(1, 1);
  Block b;
  b.rows = {0};
  b.cols = {0};
  b.rowkeys = {KRV_BK_LO};
  b.colkeys = {KRV_BK_FR};
  b.collo = {-BIG};
  b.colup = {BIG};
  b.val = {2.0};
  b.entries = {{{0, 2.0}}};
  st.s.xx = {2.0};
  st.s.slx = {1.0};
  ASSERT_EQ(undo(st, b.record(), 0.0), 0);
  // With y and sux at 0, d is slx = 1 and w = 1 / 2.
  EXPECT_EQ(st.s.y[0], 0.5);
  // No basis is passed, so the column comes back superbasic rather than basic.
  EXPECT_EQ(st.s.skx[0], KRV_SK_SUPBAS);
  EXPECT_EQ(st.blc[0], 4.0);
  // The key has a lower side only, which becomes 2 * 2 = 4; the other side is written as 0 and
  // does not keep BIG.
  EXPECT_EQ(st.buc[0], 0.0);
  EXPECT_EQ(st.s.slc[0], 0.5);
}

/* A random nb x nb block over m rows (block rows first) and n columns,
 * with entries in two further rows. */
void randomBlock(int nb, std::mt19937 &rng, Block *b, State *st) {
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  const int m = st->m;
  for (int t = 0; t < nb; ++t) {
    // Block row t is row 2t, so rows of the block alternate with odd rows outside it.
    b->rows.push_back(2 * t);
    b->cols.push_back(t);
    b->rowkeys.push_back(KRV_BK_FX);
    b->colkeys.push_back((int)(rng() % 2) ? KRV_BK_RA : KRV_BK_FR);
    b->collo.push_back(-10.0);
    b->colup.push_back(10.0);
    b->val.push_back(u(rng));
    std::vector<std::pair<int, double>> col;
    // An even row gets an entry if it is in the block and either pairs with column t or wins a
    // coin toss; an odd row gets one about a third of the time. Adding 6 puts the paired entry
    // between 4 and 8 against at most 2 in size elsewhere, which makes a nearly singular block
    // unlikely.
    for (int r = 0; r < m; ++r)
      if (r % 2 == 0 ? r / 2 < nb && (r / 2 == t || rng() % 2) : rng() % 3 == 0)
        col.push_back({r, u(rng) + (r == 2 * t ? 6.0 : 0.0)});
    // Shuffled so that the undo cannot lean on entries sorted by row.
    std::shuffle(col.begin(), col.end(), rng);
    b->entries.push_back(col);
  }
}

/* Solves G' w = d densely (G row-major nb x nb, G[r][t] = entry of block
 * row r in column t). */
std::vector<double> denseTransposedSolve(int nb, const std::vector<double> &G,
                                         std::vector<double> d) {
  // denseSolve is given the transpose, and d, taken by value, is overwritten with the solution.
  std::vector<double> Gt(nb * nb);
  for (int r = 0; r < nb; ++r)
    for (int t = 0; t < nb; ++t) Gt[t * nb + r] = G[r * nb + t];
  EXPECT_TRUE(peerfix::denseSolve(nb, Gt, d));
  return d;
}

TEST_F(BlockUndo, RandomBlocksAgreeWithADenseSolve) {
  std::mt19937 rng(2024);
  const int nb = 4, m = 2 * nb + 1, n = nb + 1;
  makePd(m, n);
  for (int trial = 0; trial < 30; ++trial) {
    Block b;
    State st(m, n);
    randomBlock(nb, rng, &b, &st);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (int i = 0; i < m; ++i) {
      st.s.y[i] = u(rng);
      st.cc[i] = u(rng);
      st.s.xc[i] = u(rng);
      // Finite sides on the odd rows make the shift of their bounds visible.
      if (i % 2 == 1) st.bkc[i] = KRV_BK_RA, st.blc[i] = -5.0, st.buc[i] = 5.0;
    }
    for (int t = 0; t < nb; ++t) {
      st.s.xx[t] = b.val[t];
      st.s.slx[t] = std::fabs(u(rng));
      st.s.sux[t] = std::fabs(u(rng));
    }
    const Sol before = st.s;
    const std::vector<double> blc0 = st.blc, buc0 = st.buc;
    /* the defect of every block column and the block matrix */
    std::vector<double> d(nb), G(nb * nb, 0.0);
    double dnorm = 0.0;
    for (int t = 0; t < nb; ++t) {
      double aty = 0.0;
      for (auto &e : b.entries[t]) {
        aty += e.second * before.y[e.first];
        // Only entries in block rows go into G; those in odd rows count through aty alone, since
        // their duals stay fixed.
        if (e.first % 2 == 0 && e.first / 2 < nb) G[(e.first / 2) * nb + t] += e.second;
      }
      d[t] = before.slx[t] - aty - before.sux[t];
      dnorm = std::max(dnorm, std::fabs(d[t]));
    }
    const std::vector<double> want = denseTransposedSolve(nb, G, d);
    ASSERT_EQ(undo(st, b.record(), 1.0), 0) << trial;
    for (int t = 0; t < nb; ++t) {
      const int i = b.rows[t];
      EXPECT_NEAR(st.s.y[i] - before.y[i], want[t], 1e-12 * dnorm) << trial;
      EXPECT_EQ(st.s.skc[i], KRV_SK_FIX);
      // The dual plus cost is split by sign: -2 would give slc = 0 and suc = 2.
      const double u0 = st.cc[i] + st.s.y[i];
      EXPECT_EQ(st.s.slc[i], std::max(u0, 0.0));
      EXPECT_EQ(st.s.suc[i], std::max(-u0, 0.0));
      EXPECT_EQ(st.s.skx[b.cols[t]], KRV_SK_SUPBAS);
      EXPECT_EQ(st.s.slx[b.cols[t]], 0.0);
      EXPECT_EQ(st.s.sux[b.cols[t]], 0.0);
      EXPECT_EQ(st.bkx[b.cols[t]], b.colkeys[t]);
    }
    /* every block column's reduced cost vanishes with the new duals */
    for (int t = 0; t < nb; ++t) {
      // The undo has zeroed slx and sux, so the check needs the values saved in before.
      double aty = 0.0;
      for (auto &e : b.entries[t]) aty += e.second * st.s.y[e.first];
      EXPECT_NEAR(before.slx[t] - before.sux[t] - aty, 0.0, 1e-12 * (1.0 + dnorm)) << trial;
    }
    /* rows outside the block keep their duals; all take the activities */
    std::vector<double> act(m, 0.0), shift(m, 0.0);
    for (int t = 0; t < nb; ++t)
      for (auto &e : b.entries[t]) {
        // Activities move by the solution's x and bounds by the recorded value; the setup made the
        // two equal.
        act[e.first] += e.second * before.xx[t];
        shift[e.first] += e.second * b.val[t];
      }
    for (int i = 0; i < m; ++i) {
      EXPECT_NEAR(st.s.xc[i], before.xc[i] + act[i], 1e-13) << trial;
      if (i % 2 == 1) {
        EXPECT_EQ(st.s.y[i], before.y[i]);
        EXPECT_NEAR(st.blc[i], blc0[i] + shift[i], 1e-13);
        EXPECT_NEAR(st.buc[i], buc0[i] + shift[i], 1e-13);
      } else if (i / 2 < nb) {
        // The record stores 0 as each block row's side, so the restored bound is the shift itself.
        // Row 2nb meets neither branch: it gets no entries, and only its unchanged activity is
        // checked.
        EXPECT_NEAR(st.blc[i], shift[i], 1e-13);
        EXPECT_NEAR(st.buc[i], shift[i], 1e-13);
      }
    }
  }
}

TEST_F(BlockUndo, SingularBlockLeavesTheDualsAlone) {
  makePd(2, 2);
  State st(2, 2);
  Block b;
  b.rows = {0, 1};
  b.cols = {0, 1};
  b.rowkeys = {KRV_BK_FX, KRV_BK_FX};
  b.colkeys = {KRV_BK_RA, KRV_BK_RA};
  b.collo = {0.0, 0.0};
  b.colup = {4.0, 4.0};
  b.val = {1.0, 1.0};
  // The block is [[1, 2], [2, 4]] with determinant 4 - 4 = 0. The defects are 2 and 3, so B'w = d
  // has no solution.
  b.entries = {{{0, 1.0}, {1, 2.0}}, {{0, 2.0}, {1, 4.0}}};
  st.s.y = {1.0, -1.0};
  st.s.slx = {1.0, 1.0};
  ASSERT_EQ(undo(st, b.record(), 1.0), 10);
  EXPECT_EQ(st.s.y[0], 1.0);
  EXPECT_EQ(st.s.y[1], -1.0);
  // Code 10 comes back with the rest of the undo done: reduced costs cleared and row keys set,
  // only the duals kept.
  EXPECT_EQ(st.s.slx[0], 0.0);
  EXPECT_EQ(st.s.skc[0], KRV_SK_FIX);
}

TEST_F(BlockUndo, ShortWorkAndFailingMemory) {
  std::mt19937 rng(11);
  const int nb = 3, m = 2 * nb + 1, n = nb;
  makePd(m, n);
  Block b;
  State st0(m, n);
  randomBlock(nb, rng, &b, &st0);
  for (int t = 0; t < nb; ++t) st0.s.slx[t] = 1.0 + t;
  const Rec r = b.record();
  struct Case {
    int ishort, dshort, want;
    bool unchanged;
  };
  /* too little at entry leaves everything; too little for the
   * factorization comes after the restore */
  for (Case c : {Case{0, 2 * nb + 1, 2, true}, Case{13 * m + 2 - 2 * m + 1, 0, 3, true},
                 Case{13 * m + 2 - (m + 11 * nb + 1), 0, 3, false},
                 Case{0, 4 * nb - (2 * nb + 2 * nb - 1), 2, false}}) {
    State st = st0;
    ASSERT_EQ(undo(st, r, 1.0, nullptr, nullptr, nullptr, nullptr, c.ishort, c.dshort), c.want)
        << c.ishort << " " << c.dshort;
    // This works both ways: where unchanged is false, the solution must really differ from the
    // start.
    EXPECT_EQ(st.s == st0.s, c.unchanged);
    EXPECT_EQ(st.bkx == st0.bkx, c.unchanged);
  }
  const long base = testalloc::live();
  long k = 1;
  // Fails the k-th allocation for k = 1, 2, ... until a run gets through. Each failed run must
  // return 1, give back what it allocated and leave the duals untouched.
  for (;; ++k) {
    State st = st0;
    // Reset for each run so that k counts from the start of this undo.
    testalloc::calls() = 0;
    testalloc::fail_at() = k;
    const int res = undo(st, r, 1.0);
    testalloc::fail_at() = 0;
    EXPECT_EQ(testalloc::live(), base) << k;
    if (res == 0) break;
    EXPECT_EQ(res, 1) << k;
    EXPECT_EQ(st.s.y, st0.s.y) << k;
  }
  // The first success comes after at least four failing runs, so the loop has really exercised
  // several allocations.
  EXPECT_GT(k, 4);
}

}  // namespace
