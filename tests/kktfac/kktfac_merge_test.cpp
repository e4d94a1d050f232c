/* The row walk over A (by columns) merged with R (by rows). */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "kfac/kktfac.h"
#include "kktfac/kktfac_support.h"

namespace {

using kkttest::Sp;
using kkttest::Vecs;
using symtest::CountingMM;

struct Call {
  int i, j;
  double v;
  bool operator==(const Call &o) const { return i == o.i && j == o.j && v == o.v; }
};

std::ostream &operator<<(std::ostream &os, const Call &c) {
  return os << "(" << c.i << "," << c.j << ":" << c.v << ")";
}

/* Records every call; answers 9 at call number stopat (1-based). */
struct Recorder {
  std::vector<Call> calls;
  int stopat = 0;
  static int fn(void *ctx, double v, int i, int j) {
    auto *r = static_cast<Recorder *>(ctx);
    r->calls.push_back({i, j, v});
    return (int)r->calls.size() == r->stopat ? 9 : 0;
  }
};

/* 4 rows, 5 columns.  Columns of C (row: value):
 *   c0 {0: 1, 2: 2}   c1 {2: 3, 3: 4}   c2 {0: 5, 3: 6}   c3 {}   c4 {2: 7}
 * rows of R (column: value), in stored order:
 *   r0 {4: .5, 0: .25}   r1 {3: .125, 1: 8}   r2 {}   r3 {0: 9, 2: .75}
 * Linked in column order, each at the front: row 0 lists c2 c0, row 2 c4 c1.
 *   row 0 (both): c2, c0 from the list, then c4 from R;  c2 moves to row 3,
 *                 c0 to the front of row 2 (c0 c4 c1)
 *   row 1 (no list): R's order, c3 then c1
 *   row 2 (no R): c0, c4, c1; c1 moves to the front of row 3 (c1 c2)
 *   row 3 (both): c1, c2, then c0 from R */
const Vecs Ccols = {{{0, 1.0}, {2, 2.0}}, {{2, 3.0}, {3, 4.0}}, {{0, 5.0}, {3, 6.0}}, {}, {{2, 7.0}}};
const Vecs Rrows = {{{4, 0.5}, {0, 0.25}}, {{3, 0.125}, {1, 8.0}}, {}, {{0, 9.0}, {2, 0.75}}};
const std::vector<Call> withsums = {{0, 2, 5.0},   {0, 0, 1.25}, {0, 4, 0.5}, {1, 3, 0.125},
                                    {1, 1, 8.0},   {2, 0, 2.0},  {2, 4, 7.0}, {2, 1, 3.0},
                                    {3, 1, 4.0},   {3, 2, 6.75}, {3, 0, 9.0}};
/* without values: rows with both parts pass 0.0, the others their own value */
const std::vector<Call> plain = {{0, 2, 0.0},   {0, 0, 0.0}, {0, 4, 0.0}, {1, 3, 0.125},
                                 {1, 1, 8.0},   {2, 0, 2.0}, {2, 4, 7.0}, {2, 1, 3.0},
                                 {3, 1, 0.0},   {3, 2, 0.0}, {3, 0, 0.0}};

class KktfacMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    kk = kktfac_make(cm.mm, nullptr, 4, 5, 2);
    ASSERT_NE(kk, nullptr);
  }
  void TearDown() override { kktfac_free(&kk); }
  int walk(Recorder *r, const spmat *R, const spmat *C, int withval, int iwlen = -1,
           int rwlen = 5) {
    iw.assign(4 + 4 * 5, -77);
    rw.assign(5, 123.0);
    return kktfac_mergerows(kk, r, Recorder::fn, R, C, withval, iwlen < 0 ? (int)iw.size() : iwlen,
                            iw.data(), rwlen, rw.data());
  }
  /* seen[] and, with values, rw[] are zero again */
  void clean(int withval) {
    for (int j = 0; j < 5; ++j) EXPECT_EQ(iw[4 + 3 * 5 + j], 0) << j;
    if (withval) {
      for (int j = 0; j < 5; ++j) EXPECT_EQ(rw[j], 0.0) << j;
    }
  }
  CountingMM cm;
  kktfac *kk = nullptr;
  std::vector<int> iw;
  std::vector<double> rw;
};

TEST_F(KktfacMerge, CallSequenceOfTheFixedPair) {
  Sp C(Ccols, 4, cm.mm), R(Rrows, 5, cm.mm);
  for (int withval : {1, 0}) {
    Recorder r;
    EXPECT_EQ(walk(&r, R.a, C.a, withval), 0);
    EXPECT_EQ(r.calls, withval ? withsums : plain);
    clean(withval);
  }
  /* C alone: column by column with C's values; R alone through an empty C */
  Recorder r;
  EXPECT_EQ(walk(&r, nullptr, C.a, 1), 0);
  const std::vector<Call> bycols = {{0, 0, 1.0}, {2, 0, 2.0}, {2, 1, 3.0}, {3, 1, 4.0},
                                    {0, 2, 5.0}, {3, 2, 6.0}, {2, 4, 7.0}};
  EXPECT_EQ(r.calls, bycols);
  Sp E(Vecs(5), 4, cm.mm);
  Recorder e;
  EXPECT_EQ(walk(&e, R.a, E.a, 1), 0);
  const std::vector<Call> byrows = {{0, 4, 0.5}, {0, 0, 0.25}, {1, 3, 0.125},
                                    {1, 1, 8.0}, {3, 0, 9.0},  {3, 2, 0.75}};
  EXPECT_EQ(e.calls, byrows);
}

/* A nonzero answer stops the walk at once and is returned; the work is
 * left clean. */
TEST_F(KktfacMerge, StopsAtTheFirstNonzeroAnswer) {
  Sp C(Ccols, 4, cm.mm), R(Rrows, 5, cm.mm);
  for (int withval : {1, 0})
    for (int stop = 1; stop <= 11; ++stop) {
      Recorder r;
      r.stopat = stop;
      EXPECT_EQ(walk(&r, R.a, C.a, withval), 9) << stop;
      const auto &all = withval ? withsums : plain;
      EXPECT_EQ(r.calls, std::vector<Call>(all.begin(), all.begin() + stop)) << stop;
      clean(withval);
    }
  Recorder r;
  r.stopat = 5;
  EXPECT_EQ(walk(&r, nullptr, Sp(Ccols, 4, cm.mm).a, 0), 9);
  EXPECT_EQ(r.calls.size(), 5u);
}

TEST_F(KktfacMerge, RefusedArguments) {
  Sp C(Ccols, 4, cm.mm), R(Rrows, 5, cm.mm);
  Sp shortR(Rrows, 5, cm.mm, 3), shortC(Ccols, 4, cm.mm, 4);
  Vecs badrow = Ccols, badcol = Rrows;
  badrow[4] = {{4, 1.0}};
  badcol[3].push_back({5, 1.0});
  Sp Cbad(badrow, 5, cm.mm), Rbad(badcol, 6, cm.mm);
  Vecs negrow = Ccols;
  negrow[1][0].first = -1;
  Sp Cneg(negrow, 4, cm.mm);
  struct Case {
    const spmat *R, *C;
    int withval, iwlen, rwlen, rc;
  } cases[] = {
      {R.a, C.a, 0, 4 + 4 * 5 - 1, 5, 1},
      {R.a, C.a, 1, 4 + 4 * 5, 4, 1},
      {shortR.a, C.a, 0, -1, 5, 4},
      {R.a, shortC.a, 0, -1, 5, 4},
      {nullptr, shortC.a, 0, -1, 5, 4},
      {R.a, Cbad.a, 1, -1, 5, 3},
      {Rbad.a, C.a, 1, -1, 5, 3},
      {R.a, Cneg.a, 0, -1, 5, 3},
      {nullptr, Cneg.a, 0, -1, 5, 3},
  };
  int k = 0;
  for (const Case &c : cases) {
    Recorder r;
    EXPECT_EQ(walk(&r, c.R, c.C, c.withval, c.iwlen, c.rwlen), c.rc) << k;
    EXPECT_TRUE(r.calls.empty()) << k;
    ++k;
  }
  Recorder r;
  EXPECT_EQ(walk(&r, R.a, C.a, 0, -1, 0), 0); /* no values, no real work */
}

/* Random pairs: every entry of the union once, with the summed values. */
TEST(KktfacMergeRandom, EachEntryOfTheUnionOnce) {
  CountingMM cm;
  std::mt19937 rng(20260107);
  for (int trial = 0; trial < 200; ++trial) {
    const int m = 1 + (int)(rng() % 30), n = 1 + (int)(rng() % 30);
    const double dens = 0.05 + 0.4 * (rng() % 100) / 100.0;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Vecs cols(n), rows(m);
    std::map<std::pair<int, int>, double> want;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        if (u(rng) < dens) {
          const double v = 1.0 + (int)(rng() % 16);
          cols[j].push_back({i, v});
          want[{i, j}] += v;
        }
    for (int i = 0; i < m; ++i) {
      std::vector<int> cs;
      for (int j = 0; j < n; ++j)
        if (u(rng) < dens) cs.push_back(j);
      std::shuffle(cs.begin(), cs.end(), rng);
      for (int j : cs) {
        const double v = 0.5 * (1 + (int)(rng() % 8));
        rows[i].push_back({j, v});
        want[{i, j}] += v;
      }
    }
    kktfac *kk = kktfac_make(cm.mm, nullptr, m, n, 2);
    Sp C(cols, m, cm.mm), R(rows, n, cm.mm);
    std::vector<int> iw(m + 4 * n);
    std::vector<double> rw(n, -1.0);
    Recorder r;
    ASSERT_EQ(kktfac_mergerows(kk, &r, Recorder::fn, R.a, C.a, 1, (int)iw.size(), iw.data(), n,
                               rw.data()),
              0);
    std::map<std::pair<int, int>, double> got;
    int lastrow = -1;
    for (const Call &c : r.calls) {
      EXPECT_TRUE(got.insert({{c.i, c.j}, c.v}).second) << "twice: " << c << " trial " << trial;
      EXPECT_GE(c.i, lastrow) << "rows go up";
      lastrow = c.i;
    }
    EXPECT_EQ(got, want) << "trial " << trial;
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(rw[j], 0.0);
      EXPECT_EQ(iw[m + 3 * n + j], 0);
    }
    /* the counting callbacks see the same union */
    std::vector<int> cnt(n, 0), cntp(n, 0);
    int *p = cntp.data();
    ASSERT_EQ(kktfac_mergerows(kk, cnt.data(), kktfac_cntcol, R.a, C.a, 0, (int)iw.size(),
                               iw.data(), 0, nullptr),
              0);
    ASSERT_EQ(kktfac_mergerows(kk, &p, kktfac_cntcolp, R.a, C.a, 0, (int)iw.size(), iw.data(), 0,
                               nullptr),
              0);
    std::vector<int> wantcnt(n, 0);
    for (auto &e : want) wantcnt[e.first.second] += 1;
    EXPECT_EQ(cnt, wantcnt);
    EXPECT_EQ(cntp, wantcnt);
    kktfac_free(&kk);
  }
}

}  // namespace
