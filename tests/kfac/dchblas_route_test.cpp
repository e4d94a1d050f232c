/* Routing of the relative-index scatter update, observed through spy
 * versions of the routines it hands the work to. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kfac/dchblas.h"

namespace {

struct Call {
  std::string what;
  int k, n, m, off;
  const double *src0; /* first source pointer seen */
  const double *dst0; /* first target pointer seen */
  int nacc;
};
std::vector<Call> calls;

void spy_syrk(int k, int n, const double *const *src, double *const *dst, const double *, int m, int off, double *) {
  calls.push_back({"ldlsyrk", k, n, m, off, src[0], dst[0], 0});
}
void spy_syr1scat(int n, const double *v, double *const *dst, double, const int *, int m) {
  calls.push_back({"syr1scat", 1, n, m, 0, v, dst[0], 0});
}
void spy_blk(int k, int n, const double *const *src, double *const *dst, const double *, const int *, int m, int nacc,
             double *, double *) {
  calls.push_back({"blk", k, n, m, 0, src[0], dst[0], nacc});
}
void spy_u16(int k, int n, const double *const *src, double *const *dst, const double *, const int *, int m, int off,
             double *) {
  calls.push_back({"u16", k, n, m, off, src[0], dst[0], 0});
}
void spy_u8(int k, int n, const double *const *src, double *const *dst, const double *, const int *, int m, int off) {
  calls.push_back({"u8", k, n, m, off, src[0], dst[0], 0});
}
void spy_rem(int k, int n, const double *const *src, double *const *dst, const double *, const int *, int m, int off) {
  calls.push_back({"rem", k, n, m, off, src[0], dst[0], 0});
}
const dchblas_scatparts spies = {spy_syrk, spy_syr1scat, spy_blk, spy_u16, spy_u8, spy_rem};

/* fake column pointers: only their identity matters to the spies */
struct Fixture {
  std::vector<double> store;
  std::vector<const double *> L;
  std::vector<double *> T;
  std::vector<double> d;
  Fixture(int k, int n) : store(1000), L(k), T(n), d(k > 0 ? k : 1, 1.0) {
    for (int p = 0; p < k; ++p) L[p] = store.data() + p;
    for (int j = 0; j < n; ++j) T[j] = store.data() + 500 + j;
  }
};

std::vector<Call> route(int k, int n, const std::vector<int> &rel, int wsize, bool work) {
  Fixture f(k, n);
  std::vector<double> w(4), w2(4);
  calls.clear();
  dchblas_ldlscat_route(&spies, k, n, f.L.data(), f.T.data(), f.d.data(), rel.data(), (int)rel.size(), wsize,
                        work ? w.data() : nullptr, w2.data());
  /* pointers as offsets into the fixture: source p is p, target j is 500 + j */
  for (Call &c : calls) {
    c.src0 = (const double *)(c.src0 - f.store.data());
    c.dst0 = (const double *)(c.dst0 - f.store.data());
  }
  return calls;
}

long idx(const double *p) { return (long)(intptr_t)p; }

TEST(DchblasRoute, NothingForEmptyCounts) {
  std::vector<int> rel = {0, 2, 3};
  EXPECT_TRUE(route(0, 2, rel, 0, false).empty());
  EXPECT_TRUE(route(3, 0, rel, 0, false).empty());
  EXPECT_TRUE(route(3, 2, {}, 0, false).empty());
}

TEST(DchblasRoute, ConsecutiveRowsGoToTheDenseUpdateOnly) {
  for (int k : {1, 2, 10, 200}) {
    auto c = route(k, 2, {3, 4, 5, 6}, 100, true);
    ASSERT_EQ(c.size(), 1u) << k;
    EXPECT_EQ(c[0].what, "ldlsyrk");
    EXPECT_EQ(c[0].k, k);
    EXPECT_EQ(c[0].n, 2);
    EXPECT_EQ(c[0].m, 4);
    EXPECT_EQ(c[0].off, 0);
  }
}

TEST(DchblasRoute, OneSourceColumnGoesToTheRankOneScatter) {
  auto c = route(1, 2, {0, 2, 3}, 0, false);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].what, "syr1scat");
  EXPECT_EQ(c[0].n, 2);
  EXPECT_EQ(c[0].m, 3);
  EXPECT_EQ(idx(c[0].src0), 0);
}

TEST(DchblasRoute, TrailingRunSplitOff) {
  /* run from target column 2: the parts on columns 0, 1, then the dense
   * update of columns 2, 3 on block rows 2..5 */
  auto c = route(10, 4, {0, 2, 5, 6, 7, 8}, 0, false);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].what, "u8");
  EXPECT_EQ(c[0].k, 8);
  EXPECT_EQ(c[0].n, 2);
  EXPECT_EQ(c[0].m, 6);
  EXPECT_EQ(c[0].off, 0);
  EXPECT_EQ(c[1].what, "rem");
  EXPECT_EQ(c[1].k, 2);
  EXPECT_EQ(c[1].n, 2);
  EXPECT_EQ(idx(c[1].src0), 8);
  EXPECT_EQ(c[2].what, "ldlsyrk");
  EXPECT_EQ(c[2].k, 10);
  EXPECT_EQ(c[2].n, 2);
  EXPECT_EQ(c[2].m, 4);
  EXPECT_EQ(c[2].off, 2);
  EXPECT_EQ(idx(c[2].dst0), 502);
}

TEST(DchblasRoute, LastColumnAloneIsNotSplitOff) {
  auto c = route(3, 3, {0, 1, 3}, 0, false);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].what, "rem");
  EXPECT_EQ(c[0].n, 3);
  /* with rows below it, the last column's run is split off */
  c = route(3, 2, {0, 5, 6, 7}, 0, false);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].what, "rem");
  EXPECT_EQ(c[0].n, 1);
  EXPECT_EQ(c[1].what, "ldlsyrk");
  EXPECT_EQ(c[1].n, 1);
  EXPECT_EQ(c[1].m, 3);
  EXPECT_EQ(c[1].off, 1);
}

TEST(DchblasRoute, ManySourceColumnsWithAnAccumulatorTakeTheBlockedScatter) {
  std::vector<int> rel = {0, 2, 4, 6, 9};
  auto c = route(129, 3, rel, 50, true);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].what, "blk");
  EXPECT_EQ(c[0].k, 129);
  EXPECT_EQ(c[0].n, 3);
  EXPECT_EQ(c[0].nacc, 50);
  /* 128 columns, or no accumulator, or one too small for a column: the parts */
  c = route(128, 3, rel, 50, true);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].what, "u16");
  EXPECT_EQ(c[0].k, 128);
  c = route(129, 3, rel, 50, false);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].what, "u16");
  EXPECT_EQ(c[1].what, "rem");
  EXPECT_EQ(c[1].k, 1);
  c = route(129, 3, rel, 4, true);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].what, "u16");
}

/* The group width of the blocked scatter, seen through the accumulator: the
 * columns of a group lie one after another, so a group of G columns of an
 * all-ones source block needs G trapezoid columns at once. */
TEST(DchblasRoute, BlockedScatterGroupWidth) {
  for (int m : {65, 100})
    for (int nacc : {m, 2 * m - 1, 10 * m, 32 * m, 40 * m}) {
      int G = std::min(32, std::max(1, nacc / m));
      int k = 3, n = m;
      std::vector<std::vector<double>> src(k, std::vector<double>(m, 1.0));
      std::vector<const double *> L;
      for (auto &s : src) L.push_back(s.data());
      std::vector<double> d(k, 1.0);
      std::vector<int> rel(m);
      for (int i = 0; i < m; ++i) rel[i] = 2 * i;
      std::vector<std::vector<double>> T(n);
      std::vector<double *> tp;
      for (int j = 0; j < n; ++j) {
        T[j].assign(rel[m - 1] - rel[j] + 1, 0.0);
        tp.push_back(T[j].data());
      }
      /* a poisoned accumulator tail: entries past the first group's
       * trapezoid are never written when G is as stated */
      std::vector<double> acc(nacc + 8, -1.0);
      long need = 0;
      for (int c = 0; c < G && c < n; ++c) need += m - c;
      dchblas_ldlscat_blk(k, n, L.data(), tp.data(), d.data(), rel.data(), m, nacc, acc.data(), nullptr);
      for (long t = need; t < (long)acc.size(); ++t) ASSERT_EQ(acc[t], -1.0) << "m=" << m << " nacc=" << nacc;
      /* and the update itself: every entry loses k */
      for (int j = 0; j < n; ++j)
        for (int i = j; i < m; ++i) ASSERT_EQ(T[j][rel[i] - rel[j]], -3.0);
      if (G > 1) {
        /* a wider group would have written beyond: G is not smaller */
        long need1 = 0;
        for (int c = 0; c < G - 1; ++c) need1 += m - c;
        bool wrote = false;
        for (long t = need1; t < need; ++t) wrote |= acc[t] != -1.0;
        EXPECT_TRUE(wrote) << "m=" << m << " nacc=" << nacc;
      }
    }
}

}  // namespace
