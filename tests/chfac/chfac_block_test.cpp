/* Dense block factorization on blocks stored as the factor stores them:
 * the column path, the 32-column panels, the rows below done by the 93 × 8
 * step, the worker form, panel lists and a replaced column. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chfac/chfac_support.h"

namespace {

using chtest::Block;

struct ChfacBlock : ::testing::Test {
  chtest::CountingMM cm;
  symface *f = nullptr;
  void make(int n) {
    f = symface_make(1e-13, 1e-12, 0.5, 2, 32, 1024, 0, 0, 0, n, nullptr, cm.mm, nullptr);
    ASSERT_NE(f, nullptr);
    f->pivtolx = 1e-13;
    f->pivtolsqrt = std::sqrt(1e-13);
    f->diagspread = 1.0;
  }
  void attach(Block &b) {
    f->diag = b.diag.data();
    f->work2 = b.work2.data();
    f->colptrbuf = b.ptrbuf.data();
  }
  void release() {
    if (f) {
      f->diag = nullptr;
      f->work2 = nullptr;
      f->colptrbuf = nullptr;
      symface_free(&f);
    }
    EXPECT_EQ(cm.outstanding(), 0);
  }
  void TearDown() override { release(); }
};

TEST_F(ChfacBlock, ColumnsPanelsAndRowsBelow) {
  struct Case {
    int ncol, below;
  } cases[] = {{0, 5},    {1, 0},    {31, 0},   {31, 190}, {31, 191}, {32, 0},  {32, 190},
               {32, 191}, {33, 190}, {33, 191}, {65, 0},   {65, 190}, {65, 191}, {70, 400},
               {96, 3},   {100, 200}, {42, 191}, {43, 300}, {41, 191}};
  for (const Case &c : cases) {
    const int nrow = c.ncol + c.below;
    const std::string what = std::to_string(c.ncol) + " x " + std::to_string(nrow);
    make(std::max(nrow, 1));
    Block b(c.ncol, nrow, 21 + c.ncol + nrow);
    Block w = b; /* the same block for the worker form */
    w.cp.clear();
    for (int q = 0; q < c.ncol; ++q) w.cp.push_back(w.col[q].data());
    attach(b);
    chfac_blockfac(f, b.cp.data(), c.ncol, nrow, 1);
    for (int q = 0; q < c.ncol; ++q) {
      EXPECT_EQ(b.cp[q], b.col[q].data() + (c.ncol - q)) << what;
      EXPECT_EQ(b.col[q][0], 1.0) << what;
    }
    EXPECT_LE(b.recon(), 1e-12) << what;
    EXPECT_FALSE(chtest::anyrepl(f)) << what;
    /* the worker form gives the same bits with the same workspace */
    attach(w);
    double x8[8];
    double *p8[8];
    chfac_blockfac_w(f, w.cp.data(), c.ncol, nrow, 1, x8, p8, w.work2.data());
    for (int q = 0; q < c.ncol; ++q)
      EXPECT_EQ(memcmp(w.col[q].data(), b.col[q].data(), sizeof(double) * (nrow - q)), 0) << what;
    EXPECT_EQ(memcmp(w.diag.data(), b.diag.data(), sizeof(double) * nrow), 0) << what;
    release();
  }
}

TEST_F(ChfacBlock, ReplacedColumnHasNoRowsBelow) {
  for (int below : {10, 191}) {
    const int ncol = 40, nrow = ncol + below;
    make(nrow);
    Block b(ncol, nrow, 5, 5);
    attach(b);
    chfac_blockfac(f, b.cp.data(), ncol, nrow, 1);
    for (int k = 0; k < ncol; ++k) EXPECT_EQ((f->pivflag[k] & PF_REPL) != 0, k == 5) << k;
    EXPECT_EQ(b.diag[5], 1.0);
    for (int e = 1; e < nrow - 5; ++e) EXPECT_EQ(b.col[5][e], 0.0) << e;
    /* the factor is that of A with column 5 replaced by e5 */
    auto B = b.A;
    for (int r = 0; r < nrow; ++r) B[std::min(r, 5)][std::max(r, 5)] = r == 5 ? 1.0 : 0.0;
    EXPECT_LE(b.recon(&B), 1e-12) << below;
    release();
  }
}

TEST_F(ChfacBlock, PanelListsWithEmptyWidths) {
  struct Case {
    std::vector<int32_t> list;
  } cases[] = {
      {{3, 2, 1, 0, 16, 16}},   /* an empty narrow panel */
      {{3, 0, 1, 8, 0, 16}},    /* an empty wide panel */
      {{0, 0, 0}},              /* the block at once */
      {{2, 40, 0, 16, 16}},     /* singles take everything */
      {{4, 1, 2, 4, 4, 16, 0}}, /* columns left at the end */
  };
  for (const Case &c : cases) {
    const int ncol = 40, nrow = 80;
    make(nrow);
    Block b(ncol, nrow, 9);
    attach(b);
    std::vector<double *> keep = b.cp;
    chfac_panelfac(f, b.cp.data(), b.diag.data(), ncol, nrow, c.list.data(), 1, 1);
    EXPECT_EQ(b.cp, keep); /* copied first */
    EXPECT_LE(b.recon(), 1e-12) << c.list[0] << " " << c.list[1];
    Block d(ncol, nrow, 9); /* through the plain entry */
    attach(d);
    chfac_denseblk(f, d.cp.data(), ncol, nrow, 1, 0);
    EXPECT_LE(d.recon(), 1e-12);
    release();
  }
}

}  // namespace
