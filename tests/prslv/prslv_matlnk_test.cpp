/*
 * The tests drive a sparse matrix held as doubly linked row and column lists over a fixed number
 * of slots. The fixture lends the integer and double work arrays the lists live in, and a walk
 * over both directions compares them with a map that mirrors each insert and removal. Fixed cases
 * cover zero capacity, slot reuse and unlinking a head, then a random sequence mixes them.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "prslv/prslv_matlnk.h"
#include "support/memman_fixture.h"

namespace {

class Matlnk : public testalloc::MemmanFixture {
 protected:
  std::vector<int32_t> iw;
  std::vector<double> dw;
  // A second call reassigns both vectors, which the earlier matlnk still uses, so a test keeps one
  // alive at a time.
  matlnk *make(int m, int n, int cap, int spare = 3) {
    // For m=2, n=3, cap=5 this is 2+3+30+3 = 38 integers, and the unused tail must start at index
    // 35.
    iw.assign(m + n + 6 * cap + spare, -5);
    dw.assign(cap + spare, -5.0);
    int irs = 0, drs = 0;
    int32_t *ir = nullptr;
    double *dr = nullptr;
    matlnk *ml = matlnk_make(mm, nullptr, m, n, cap, (int)iw.size(), iw.data(), &irs, &ir,
                             (int)dw.size(), dw.data(), &drs, &dr);
    EXPECT_EQ(irs, spare);
    EXPECT_EQ(ir, iw.data() + m + n + 6 * cap);
    EXPECT_EQ(drs, spare);
    EXPECT_EQ(dr, dw.data() + cap);
    return ml;
  }
};

/* The row and column lists against a map of the elements. */
void expect_lists(const matlnk *ml, const std::map<std::pair<int, int>, double> &ref) {
  // Slots run from 0 to cap-1, so cap itself can mark the end of a list.
  const int nil = ml->cap;
  size_t seen = 0;
  for (int i = 0; i < ml->m; ++i) {
    int prev = nil;
    for (int e = ml->rowhead[i]; e != nil; prev = e, e = ml->rownext[e]) {
      // Bounds the walk, so a cycle fails the test instead of hanging it.
      ASSERT_LT(seen, ref.size() + 1) << "a row list without end";
      ASSERT_EQ(ml->rowprev[e], prev);
      ASSERT_EQ(ml->rowidx[e], i);
      auto it = ref.find({i, ml->colidx[e]});
      ASSERT_NE(it, ref.end());
      EXPECT_EQ(ml->val[e], it->second);
      ++seen;
    }
  }
  EXPECT_EQ(seen, ref.size());
  seen = 0;
  // Values were compared in the row walk; here the links, the column index and the count remain.
  for (int j = 0; j < ml->n; ++j) {
    int prev = nil;
    for (int e = ml->colhead[j]; e != nil; prev = e, e = ml->colnext[e]) {
      ASSERT_LT(seen, ref.size() + 1) << "a column list without end";
      ASSERT_EQ(ml->colprev[e], prev);
      ASSERT_EQ(ml->colidx[e], j);
      ++seen;
    }
  }
  EXPECT_EQ(seen, ref.size());
  EXPECT_EQ(matlnk_avail(ml), ml->cap - (int)ref.size());
}

}  // namespace

TEST_F(Matlnk, NoSlots) {
  matlnk *ml = make(2, 2, 0);
  ASSERT_NE(ml, nullptr);
  EXPECT_EQ(matlnk_insert(ml, 0, 0, 1.0), 0);
  // With cap 0 the end mark is 0 too, so this means an empty row.
  EXPECT_EQ(ml->rowhead[0], 0); /* nil */
  matlnk_free(mm, &ml);
  EXPECT_EQ(ml, nullptr);
  // The pointer is already null here, and a repeated free must accept that.
  matlnk_free(mm, &ml);
}

TEST_F(Matlnk, ReusesAFreedSlot) {
  matlnk *ml = make(3, 3, 4);
  for (int k = 0; k < 10; ++k) {
    ASSERT_EQ(matlnk_insert(ml, 1, 2, 3.0), 1);
    const int e = ml->rowhead[1];
    EXPECT_EQ(e, 0);
    matlnk_remove(ml, e);
  }
  // The freed slot 0 is taken again before a fresh one: 3 fresh plus 1 freed gives the 4
  // available.
  EXPECT_EQ(ml->fresh, 3);
  EXPECT_EQ(ml->nfree, 1);
  EXPECT_EQ(matlnk_avail(ml), 4);
  matlnk_free(mm, &ml);
}

TEST_F(Matlnk, HeadsAndLastElements) {
  matlnk *ml = make(2, 3, 5);
  const int nil = 5;
  /* built from the last column down: rows ascend */
  for (int j = 2; j >= 0; --j) ASSERT_EQ(matlnk_insert(ml, 0, j, 1.0 + j), 1);
  ASSERT_EQ(matlnk_insert(ml, 1, 1, 7.0), 1);
  int e = ml->rowhead[0];
  EXPECT_EQ(ml->colidx[e], 0);
  const int next = ml->rownext[e];
  EXPECT_EQ(ml->colidx[next], 1);
  matlnk_remove(ml, e); /* the row's head */
  EXPECT_EQ(ml->rowhead[0], next);
  EXPECT_EQ(ml->rowprev[next], nil);
  EXPECT_EQ(ml->colhead[0], nil); /* column 0's only element */
  std::map<std::pair<int, int>, double> ref = {{{0, 1}, 2.0}, {{0, 2}, 3.0}, {{1, 1}, 7.0}};
  expect_lists(ml, ref);
  matlnk_free(mm, &ml);
}

TEST_F(Matlnk, RandomInsertsAndRemovals) {
  const int m = 7, n = 9, cap = 30;
  matlnk *ml = make(m, n, cap);
  std::mt19937 g(5);
  std::map<std::pair<int, int>, double> ref;
  for (int step = 0; step < 2000; ++step) {
    const int i = (int)(g() % m), j = (int)(g() % n);
    auto it = ref.find({i, j});
    if (it != ref.end()) {
      // The step count ends the search even if the row list is cyclic.
      int e = ml->rowhead[i], steps = 0;
      while (e != cap && ml->colidx[e] != j && ++steps <= cap) e = ml->rownext[e];
      ASSERT_TRUE(e != cap && ml->colidx[e] == j);
      matlnk_remove(ml, e);
      ref.erase(it);
    } else {
      // The step number makes each stored value distinct, so a stale one shows.
      const double v = (double)step;
      const int ok = matlnk_insert(ml, i, j, v);
      // The 63 cells share 30 slots; a refused insert must leave the lists as they were.
      EXPECT_EQ(ok, (int)ref.size() < cap ? 1 : 0);
      if (ok) ref[{i, j}] = v;
    }
    if (step % 97 == 0) expect_lists(ml, ref);
  }
  expect_lists(ml, ref);
  matlnk_free(mm, &ml);
}
