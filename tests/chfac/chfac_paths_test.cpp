/* Every branch of the supernodal steps on a structure made for it (identity
 * order): the test first checks that the symbolic factor has the shape that
 * selects the branch, then that L·D·Lᵀ reproduces M. */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "chfac/chfac_support.h"

using namespace chtest;

namespace {

std::vector<int> range(int a, int b, int step = 1) {
  std::vector<int> r;
  for (int i = a; i < b; i += step) r.push_back(i);
  return r;
}

std::vector<int> join(std::vector<int> a, const std::vector<int> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

/* ---- left-looking updates ---- */

/* K = columns [0, wK), J = wJ columns after a spacer column, the dense
 * block of nd columns last; J reaches every other dense row.  contiguous:
 * K's rows are J's rows from J's third column on (from J's only column
 * for wJ = 1); otherwise K skips a row of J in each part. */
struct Pull {
  int wK, wJ;
  bool contiguous;
};

void runpull(const Pull &c) {
  const int nd = 40, a = c.wK + 1, d0 = a + c.wJ, n = d0 + nd;
  const std::vector<int> rj = range(d0, n, 2);
  std::vector<int> rk;
  const int c0 = c.wJ == 1 ? 0 : 2;
  if (c.contiguous) {
    rk = join(range(a + c0, a + c.wJ), rj);
  } else {
    rk = c.wJ == 1 ? std::vector<int>{a} : std::vector<int>{a + 1, a + 3};
    rk = join(rk, std::vector<int>(rj.begin() + 1, rj.end()));
  }
  const SymMat M = structured(n, {{0, c.wK, rk}, {a, c.wJ, rj}}, nd, 11);
  const std::string what = "wK " + std::to_string(c.wK) + " wJ " + std::to_string(c.wJ) +
                           (c.contiguous ? " contiguous" : " scattered");
  for (int variant : {0, 1}) {
    Factor F(M, plain(variant));
    ASSERT_TRUE(F.ok()) << what;
    const int K = superat(F.f, 0, c.wK), J = superat(F.f, a, c.wJ);
    ASSERT_GE(K, 0) << what;
    ASSERT_GE(J, 0) << what;
    ASSERT_EQ(subrows(F.f, K), rk) << what;
    if (variant == 1) {
      ASSERT_LT(F.f->sflag[J], 0) << what; /* left-looking */
    }
    /* K's rows from J's column c0 on against J's rows from there */
    const std::vector<int> jrows = join(range(a + c0, a + c.wJ), subrows(F.f, J));
    EXPECT_EQ(rk == jrows, c.contiguous) << what;
    EXPECT_EQ(F.numfac(), 0);
    EXPECT_LE(recon(F.f, F.M), 1e-12) << what << " variant " << variant;
  }
}

TEST(ChfacPaths, LeftLookingColumnAndSupernodeUpdates) {
  for (int wK : {1, 8, 129})
    for (int wJ : {1, 6})
      for (bool contiguous : {true, false}) runpull({wK, wJ, contiguous});
}

/* ---- right-looking steps ---- */

/* J = columns [0, wJ); T1 (4 columns) takes J's rows in its last two
 * columns and holds exactly J's later rows; T2 (4 columns) takes two of
 * J's rows and holds one dense row more than J; J's dense rows are four
 * scattered rows and a tail of g rows up to n behind a row it skips. */
struct Push {
  int wJ, g;
  std::vector<int> panels; /* cpanel widths of J, empty: as laid out */
};

void runpush(const Push &c, bool force) {
  const int nd = c.g + 20, a1 = c.wJ + 1, a2 = a1 + 5, d0 = a2 + 5, n = d0 + nd;
  const int gap = n - c.g - 1;
  const std::vector<int> dpart = join({d0, d0 + 2, d0 + 4, d0 + 6}, range(n - c.g, n));
  const std::vector<int> rt2 = join(dpart, {gap});
  std::vector<int> rt1 = join({a2 + 1, a2 + 3}, dpart);
  std::vector<int> rj = join({a1 + 2, a1 + 3}, rt1);
  std::sort(rt1.begin(), rt1.end());
  std::sort(rj.begin(), rj.end());
  std::vector<int> rt2s = rt2;
  std::sort(rt2s.begin(), rt2s.end());
  const SymMat M = structured(n, {{0, c.wJ, rj}, {a1, 4, rt1}, {a2, 4, rt2s}}, nd, 12);
  Options o = plain(1);
  o.cache1 = 32;
  o.cache2 = 8; /* small supernodes only below 1978 entries */
  Factor F(M, o);
  const std::string what = "wJ " + std::to_string(c.wJ) + " tail " + std::to_string(c.g) +
                           (force ? " forced" : "");
  ASSERT_TRUE(F.ok()) << what;
  ASSERT_EQ(F.f->variant, 1);
  const int J = superat(F.f, 0, c.wJ), T1 = superat(F.f, a1, 4), T2 = superat(F.f, a2, 4);
  ASSERT_GE(J, 0) << what;
  ASSERT_GE(T1, 0) << what;
  ASSERT_GE(T2, 0) << what;
  ASSERT_EQ(F.f->firstdense, d0 + 1) << what;
  ASSERT_EQ(subrows(F.f, J), rj) << what;
  ASSERT_EQ(tail(F.f, J), c.g) << what;
  ASSERT_LT(F.f->sflag[T1], 0) << what;
  ASSERT_LT(F.f->sflag[T2], 0) << what;
  if (force) {
    rightlooking(F.f, J);
  } else {
    ASSERT_GT(F.f->sflag[J], 0) << what;
  }
  if (!c.panels.empty()) {
    int at = 0;
    for (int w : c.panels) {
      for (int q = at; q < at + w; ++q) F.f->cpanel[q] = q == at ? w : 0;
      at += w;
    }
    ASSERT_EQ(at, c.wJ);
  }
  /* T1's rows from J's first row in it are J's remaining rows; T2's are
   * not */
  EXPECT_EQ(join({a1 + 2, a1 + 3}, subrows(F.f, T1)), rj);
  EXPECT_EQ(F.numfac(), 0);
  EXPECT_LE(recon(F.f, F.M), 1e-12) << what;
  EXPECT_FALSE(anyrepl(F.f)) << what;
}

TEST(ChfacPaths, RightLookingTailsOf49And50Rows) {
  for (int g : {49, 50}) {
    runpush({1, g, {}}, true);
    runpush({6, g, {}}, true);
    runpush({40, g, {}}, false);
    runpush({40, g, {5, 11, 16, 8}}, false);
  }
}

/* ---- the dense block by the column groups ---- */

/* Two supernodes of k1 and k2 columns with the same dense rows (four
 * scattered rows and a tail of g rows) form one group of k = k1 + k2
 * columns. */
void rundense(int k1, int k2, int g, int variant) {
  const int nd = g + 20, a2 = k1 + 1, d0 = a2 + k2 + 1, n = d0 + nd;
  const std::vector<int> dpart = join({d0, d0 + 2, d0 + 4, d0 + 6}, range(n - g, n));
  const SymMat M = structured(n, {{0, k1, dpart}, {a2, k2, dpart}}, nd, 13);
  const std::string what = "k " + std::to_string(k1 + k2) + " n " + std::to_string(n) + " tail " +
                           std::to_string(g) + " variant " + std::to_string(variant);
  Factor F(M, plain(variant));
  ASSERT_TRUE(F.ok()) << what;
  const int s1 = superat(F.f, 0, k1), s2 = superat(F.f, a2, k2);
  ASSERT_GE(s1, 0) << what;
  ASSERT_GE(s2, 0) << what;
  ASSERT_EQ(F.f->firstdense, d0 + 1) << what;
  ASSERT_EQ(tail(F.f, s1), g) << what;
  if (variant == 1) {
    ASSERT_LT(F.f->sflag[s1], 0) << what;
    ASSERT_LT(F.f->sflag[s2], 0) << what;
  }
  bool together = false;
  for (int q = 0; q < F.f->ngrp; ++q)
    together = together || (F.f->grpstart[q + 1] - F.f->grpstart[q] == 2);
  ASSERT_TRUE(together) << what;
  EXPECT_EQ(F.numfac(), 0);
  EXPECT_LE(recon(F.f, F.M), 1e-12) << what;
}

TEST(ChfacPaths, DenseBlockUpdateByGroups) {
  for (int g : {49, 50})
    for (int variant : {0, 1}) {
      rundense(50, 40, g, variant); /* n < 2k */
      rundense(10, 8, g, variant);  /* n >= 2k */
    }
}

}  // namespace
