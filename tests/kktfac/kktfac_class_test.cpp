/* Ordering classes of the augmented system and the pivot-sign flags. */
#include <gtest/gtest.h>

#include <vector>

#include "kfac/kktfac.h"
#include "kktfac/kktfac_support.h"

namespace {

using kkttest::Amat;
using kkttest::Extra;
using kkttest::Sp;
using kkttest::Vecs;
using symtest::CountingMM;

/* 1000 rows; `single` singleton columns cover rows 0 .. single-1; then
 * special columns:
 *   D   flagged dense, 25 entries        D2  flagged, 25 entries, one H entry
 *   D3  flagged, 19 entries              D4  flagged, 20 entries
 *   U   unflagged, 30 entries
 *   E   no entries, two H entries        F   no entries at all
 *   Z   one entry (row 999) of value 0   S   one entry and one H entry
 *   P   two entries
 * and columns of two entries over the uncovered rows. */
struct ClassCase {
  static constexpr int m = 1000;
  int single;
  int D, D2, D3, D4, U, E, F, Z, S, P, n;
  Vecs cols;
  std::vector<int> hdeg, dense, acnt;
  explicit ClassCase(int single_) : single(single_) {
    for (int r = 0; r < single; ++r) cols.push_back({{r, 1.0}});
    auto add = [&](Vecs::value_type c) {
      cols.push_back(c);
      return (int)cols.size() - 1;
    };
    auto run = [](int from, int len) {
      Vecs::value_type c;
      for (int r = from; r < from + len; ++r) c.push_back({r, 2.0});
      return c;
    };
    D = add(run(0, 25));
    D2 = add(run(30, 25));
    D3 = add(run(60, 19));
    D4 = add(run(80, 20));
    U = add(run(100, 30));
    E = add({});
    F = add({});
    Z = add({{999, 0.0}});
    S = add({{500, 1.0}});
    P = add(run(700, 2));
    for (int r = single; r + 1 < m; r += 2) add(run(r, 2));
    n = (int)cols.size();
    hdeg.assign(n, 0);
    hdeg[D2] = 1;
    hdeg[E] = 2;
    hdeg[S] = 1;
    dense.assign(n, 0);
    dense[D] = dense[D2] = dense[D3] = dense[D4] = 1;
    acnt.assign(n, 0);
    for (int j = 0; j < n; ++j) acnt[j] = (int)cols[j].size();
  }
};

TEST(KktfacClasses, CoveredRowsDecideTheConstraints) {
  CountingMM cm;
  struct Case {
    int single;
    int covered;
    bool lowered;
  } cases[] = {{900, 900, false}, {995, 995, true}, {1000, 1000, true}, {0, 0, false}};
  for (const Case &c : cases) {
    ClassCase k(c.single);
    Sp acol(k.cols, k.m, cm.mm);
    std::vector<int> cls(k.n + k.m, -9), covered(k.m, -9);
    const int ncov = kktfac_colclass(k.n, k.m, acol.a, k.acnt.data(), k.hdeg.data(),
                                     k.dense.data(), cls.data(), covered.data());
    EXPECT_EQ(ncov, c.covered) << c.single;
    for (int r = 0; r < k.m; ++r) ASSERT_EQ(covered[r], r < c.single ? 1 : 0) << r;
    /* constraints */
    for (int r = 0; r < k.m; ++r) {
      const int want = c.covered == k.m ? 1 : (c.lowered && r < c.single ? 1 : 2);
      ASSERT_EQ(cls[k.n + r], want) << c.single << " row " << r;
    }
    /* variables */
    for (int j = 0; j < c.single; ++j) ASSERT_EQ(cls[j], 0);
    EXPECT_EQ(cls[k.D], c.lowered ? 1 : 2) << c.single;
    EXPECT_EQ(cls[k.D2], 1);
    EXPECT_EQ(cls[k.D3], 1);
    EXPECT_EQ(cls[k.D4], c.lowered ? 1 : 2);
    EXPECT_EQ(cls[k.U], 1);
    EXPECT_EQ(cls[k.E], c.lowered ? 0 : 1);
    EXPECT_EQ(cls[k.F], 0);
    EXPECT_EQ(cls[k.Z], 0);
    EXPECT_EQ(cls[k.S], 1);
    EXPECT_EQ(cls[k.P], 1);
    for (int j = 0; j < k.n; ++j) {
      ASSERT_GE(cls[j], 0);
      ASSERT_LE(cls[j], c.lowered ? 1 : 2);
      if (c.lowered && k.acnt[j] == 0) {
        ASSERT_EQ(cls[j], 0) << j;
      }
    }
    /* without dense flags nothing is dense */
    kktfac_colclass(k.n, k.m, acol.a, k.acnt.data(), k.hdeg.data(), nullptr, cls.data(),
                    covered.data());
    EXPECT_EQ(cls[k.D], 1);
  }
}

/* Two singletons in one row cover it once; a zero value covers nothing. */
TEST(KktfacClasses, SingletonsCoverOnce) {
  CountingMM cm;
  const Vecs cols = {{{0, 1.0}}, {{0, -1.0}}, {{1, 0.0}}, {{1, 3.0}}, {{2, 1.0}, {0, 1.0}}};
  Sp acol(cols, 3, cm.mm);
  const std::vector<int> acnt = {1, 1, 1, 1, 2}, hdeg(5, 0);
  std::vector<int> cls(8), covered(3);
  EXPECT_EQ(kktfac_colclass(5, 3, acol.a, acnt.data(), hdeg.data(), nullptr, cls.data(),
                            covered.data()),
            2);
  EXPECT_EQ(covered, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(cls, (std::vector<int>{0, 0, 0, 0, 1, 2, 2, 2}));
}

/* Through the set-up: variables carry 0x88, constraints 0x02, and the
 * ordering takes the positions class by class. */
TEST(KktfacClasses, SetUpFlagsAndOrdersByClass) {
  CountingMM cm;
  std::mt19937 rng(5);
  Amat A;
  A.m = 40;
  A.n = 90;
  A.cols.assign(A.n, {});
  for (int j = 0; j < A.n; ++j) {
    const int len = j < 30 ? 1 : (j < 35 ? 0 : 2 + (int)(rng() % 4));
    std::set<int> rows;
    while ((int)rows.size() < len) rows.insert((int)(rng() % A.m));
    for (int r : rows) A.cols[j].push_back({r, 1.0 + (rng() % 3)});
  }
  Extra x = kkttest::randomExtra(A, 12, false, 3);
  kkttest::Setup s(A, x, cm.mm);
  const long before = cm.outstanding();
  kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 2);
  ASSERT_EQ(s.run(kk, x), 0);
  const symface *sf = kk->sf;
  for (int j = 0; j < A.n; ++j) EXPECT_EQ((unsigned char)symface_getcolflag(sf, j), 0x88) << j;
  for (int i = 0; i < A.m; ++i)
    EXPECT_EQ((unsigned char)symface_getcolflag(sf, A.n + i), 0x02) << i;

  std::vector<int> acnt(A.n), hdeg(A.n, 0), cls(A.n + A.m), covered(A.m);
  for (int j = 0; j < A.n; ++j) acnt[j] = (int)A.cols[j].size();
  for (size_t k = 0; k < x.qi.size(); ++k) hdeg[x.qi[k]] += 1, hdeg[x.qj[k]] += 1;
  kktfac_colclass(A.n, A.m, s.acol.a, acnt.data(), hdeg.data(), nullptr, cls.data(),
                  covered.data());
  const int32_t *perm = symface_getperm(sf);
  int seen0 = 0, seen2 = 0;
  for (int k = 0; k < A.n + A.m; ++k) {
    const int c = cls[perm[k]];
    if (k > 0) {
      EXPECT_GE(c, cls[perm[k - 1]]) << "position " << k;
    }
    seen0 += c == 0;
    seen2 += c == 2;
  }
  EXPECT_GT(seen0, 0);
  EXPECT_GT(seen2, 0);
  kktfac_free(&kk);
  EXPECT_EQ(cm.outstanding(), before);
}

}  // namespace
