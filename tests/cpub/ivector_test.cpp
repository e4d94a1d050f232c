#include "cpub/ivector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cpub/bvector.h"
#include "cpub/maxmin.h"
#include "math/mathext.h"
#include "misc/sort.h"

namespace {

TEST(Ivector, ReductionsAndSearch) {
  int x[] = {4, -2, 7, 7, 0};
  EXPECT_EQ(ivec_max(0, x), 0);
  EXPECT_EQ(ivec_min(0, x), 0);
  EXPECT_EQ(ivec_max(1, x), 4);
  EXPECT_EQ(ivec_max(5, x), 7);
  EXPECT_EQ(ivec_min(5, x), -2);
  EXPECT_EQ(ivec_sum(5, x), 16);
  EXPECT_EQ(ivec_find(5, 7, x), 2);
  EXPECT_EQ(ivec_find(5, 9, x), 5);
  EXPECT_EQ(ivec_allzero(0, x), 1);
  EXPECT_EQ(ivec_allzero(-1, x), 0);
  EXPECT_EQ(ivec_allzero(5, x), 0);
  int list[] = {0, 1, 4};
  EXPECT_EQ(ivec_countbelow(3, 1, list, nullptr), 1);
  EXPECT_EQ(ivec_countbelow(3, 1, list, x), 2);
}

TEST(Ivector, IndexedAndBlockOps) {
  int x[8];
  ivec_fill(8, 3, x);
  int idx[] = {1, 5, 1};
  ivec_idxinc(3, x, idx);
  EXPECT_EQ(x[1], 5);
  EXPECT_EQ(x[5], 4);
  ivec_idxzero(2, x, idx);
  EXPECT_EQ(x[1], 0);
  EXPECT_EQ(x[5], 0);
  int y[] = {0, 1, 2, 3, 4, 5, 6};
  ivec_copy(5, y, y + 2); /* overlapping move */
  EXPECT_EQ(std::vector<int>(y, y + 7), (std::vector<int>{0, 1, 0, 1, 2, 3, 4}));
  int r[] = {0, 1, 2, 3, 4, 5, 6};
  ivec_rotright(2, 5, r);
  EXPECT_EQ(std::vector<int>(r, r + 7), (std::vector<int>{0, 1, 5, 2, 3, 4, 6}));
  ivec_rotright(3, 3, r);
  EXPECT_EQ(r[3], 2);
}

TEST(Ivector, Buckets) {
  int key[] = {2, 0, 2, 5, 1};
  int head[3] = {-1, -1, -1}, next[5] = {-7, -7, -7, -7, -7};
  ivec_buckets(5, 2, key, head, next);
  EXPECT_EQ(head[2], 2);
  EXPECT_EQ(next[2], 0);
  EXPECT_EQ(next[0], 5);
  EXPECT_EQ(head[0], 1);
  EXPECT_EQ(next[3], -7); /* key above maxkey: not linked */
  int h2[1] = {-1};
  ivec_buckets(5, -1, key, h2, next);
  EXPECT_EQ(h2[0], -1);
}

TEST(Sort, AgreesWithTheStandardLibrary) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 200; ++trial) {
    int n = (int)(rng() % 60);
    std::vector<int> v(n);
    for (int &e : v) e = (int)(rng() % 10);
    std::vector<int> ref = v;
    std::sort(ref.begin(), ref.end());
    std::vector<int> a = v;
    ivec_sort(n, a.data());
    EXPECT_EQ(a, ref);
    std::vector<int> q = v;
    sort_quick(
        &q, [](void *c, int i, int j) { std::swap((*(std::vector<int> *)c)[i], (*(std::vector<int> *)c)[j]); },
        [](void *c, int i, int j) {
          auto &w = *(std::vector<int> *)c;
          return w[i] < w[j] ? -1 : (w[i] > w[j] ? 1 : 0);
        },
        0, n - 1);
    EXPECT_EQ(q, ref);
    /* insertion sort is stable: the satellite keeps input order among equals */
    std::vector<int> key = v, sat(n);
    for (int i = 0; i < n; ++i) sat[i] = i;
    sort_insertion(sat.data(), key.data(), 0, n - 1);
    std::vector<int> perm(n);
    for (int i = 0; i < n; ++i) perm[i] = i;
    std::stable_sort(perm.begin(), perm.end(), [&](int i, int j) { return v[i] < v[j]; });
    EXPECT_EQ(sat, perm);
    EXPECT_EQ(key, ref);
  }
}

TEST(Bvector, CheckAndReset) {
  int x[100] = {0};
  EXPECT_EQ(bvector_check(0, 0, x), 1);
  EXPECT_EQ(bvector_check(0, 1, x), 0);
  EXPECT_EQ(bvector_check(-1, 0, x), 0);
  x[3] = 1;
  EXPECT_EQ(bvector_check(5, 1, x), 1);
  EXPECT_EQ(bvector_check(5, 0, x), 0);
  /* n = 10: everything is cleared although one entry is listed */
  int list1[] = {3};
  for (int i = 0; i < 10; ++i) x[i] = 1;
  bvector_reset(10, x, 1, list1);
  EXPECT_EQ(bvector_check(10, 1, x), 0);
  /* n = 100: 49 listed clears only those; 50 listed clears all */
  std::vector<int> list(50);
  for (int i = 0; i < 50; ++i) list[i] = 2 * i;
  for (int i = 0; i < 100; ++i) x[i] = 1;
  bvector_reset(100, x, 49, list.data());
  EXPECT_EQ(x[0], 0);
  EXPECT_EQ(x[1], 1);
  EXPECT_EQ(x[98], 1); /* listed 50th, not cleared */
  bvector_reset(100, x, 50, list.data());
  EXPECT_EQ(bvector_check(100, 1, x), 0);
  int y[] = {1, 2};
  bvector_swap(y, 0, 1);
  EXPECT_EQ(y[0], 2);
}

TEST(Maxmin, TiesAndNan) {
  double nan = std::nan("");
  double one_a = 1.0, one_b = 1.0;
  EXPECT_EQ(maxmin_rmax(one_a, one_b), 1.0);
  EXPECT_EQ(maxmin_rmin(nan, 2.0), 2.0);
  EXPECT_TRUE(std::isnan(maxmin_rmax(nan, 2.0)));
  EXPECT_EQ(maxmin_rmax(2.0, nan), 2.0);
  EXPECT_EQ(maxmin_rmin(-1.0, 3.0), -1.0);
}

TEST(Mathext, QuadRoot) {
  int found = -1;
  double root = 0;
  EXPECT_EQ(mathext_quadroot(0, -2, 4, &found, &root), 1);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(root, 2.0);
  EXPECT_EQ(mathext_quadroot(1, 1, 1, &found, &root), 1);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(mathext_quadroot(1, -1, -1, &found, &root), 0);
  EXPECT_EQ(mathext_quadroot(-1, 0, 4, &found, &root), 1);
  EXPECT_EQ(found, 1);
  EXPECT_DOUBLE_EQ(root, 2.0); /* -x^2 + 4 = 0 */
}

}  // namespace
