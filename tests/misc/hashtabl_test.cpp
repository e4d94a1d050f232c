/*
 * Checks a chained hash table that works on entry numbers, while the names stay with the caller:
 * the calls that look at names are given the caller's offset array and text buffer. A name is thus
 * read afresh at each call, and changing it under the table loses the entry. The tests go through
 * bucket counts, refused inserts, removal along one chain, statistics and failing allocations. The
 * fixture supplies a memory manager built on the test allocation hooks.
 */
#include "misc/hashtabl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpub/memman.h"
#include "support/alloc_hooks.h"

namespace {

/* Names kept the way the table's user keeps them: offsets into one buffer. */
struct Names {
  // Starts with one NUL, so the first name begins at offset 1 and offset 0 reads as an empty
  // string.
  std::string buf{'\0'};
  std::vector<int32_t> off;
  // Returns the entry number of the new name. Both containers may move when they grow, so pointers
  // from data() must be taken after the last add.
  int32_t add(const std::string &s) {
    off.push_back((int32_t)buf.size());
    buf += s;
    buf += '\0';
    return (int32_t)off.size() - 1;
  }
};

class HashtablTest : public ::testing::Test {
 protected:
  void SetUp() override { mm = memman_make(testalloc::alloc, testalloc::release); }
  void TearDown() override { memman_delete(&mm); }
  memman *mm = nullptr;
};

TEST(Hashtabl, BucketCounts) {
  // Rows lie close on both sides of several size steps: 1700 entries still get 5101 buckets and
  // 1701 get 10007. The three largest counts all expect 8000009.
  struct {
    int32_t n, buckets;
  } rows[] = {{0, 5101},          {1700, 5101},        {1701, 10007},       {3333, 10007},
              {3336, 25013},      {333332, 1000003},   {2333379, 7000139},  {2333380, 8000009},
              {3000000, 8000009}, {100000000, 8000009}};
  for (auto &r : rows) EXPECT_EQ(hashtabl_size(r.n), r.buckets) << r.n;
}

TEST_F(HashtablTest, InsertFindAndRefusals) {
  Names nm;
  nm.add("alpha");
  nm.add("beta");
  nm.add("alpha"); /* equal to entry 0 */
  nm.add("");
  // The capacity of 4 admits entries 0 to 3, which is why 4 and -1 are refused below.
  hashtabl *t = hashtabl_make(mm, nullptr, 7, 4);
  ASSERT_NE(t, nullptr);
  const char *b = nm.buf.data();
  EXPECT_EQ(hashtabl_insert(t, nm.off.data(), b, 0), 1);
  EXPECT_EQ(hashtabl_insert(t, nm.off.data(), b, 0), 0) << "same entry twice";
  EXPECT_EQ(hashtabl_insert(t, nm.off.data(), b, 2), 0) << "equal name, other entry";
  EXPECT_EQ(hashtabl_insert(t, nm.off.data(), b, 1), 1);
  EXPECT_EQ(hashtabl_insert(t, nm.off.data(), b, 4), 0) << "outside the capacity";
  EXPECT_EQ(hashtabl_insert(t, nm.off.data(), b, -1), 0);
  int32_t i = -7;
  EXPECT_EQ(hashtabl_find(t, nm.off.data(), b, "beta", &i), 1);
  EXPECT_EQ(i, 1);
  i = -7;
  EXPECT_EQ(hashtabl_find(t, nm.off.data(), b, "Beta", &i), 0) << "case-sensitive";
  EXPECT_EQ(i, -7) << "untouched when not found";
  EXPECT_EQ(hashtabl_has(t, nm.off.data(), b, "alpha"), 1);
  EXPECT_EQ(hashtabl_has(t, nm.off.data(), b, "alph"), 0);
  // Entry 2 was refused earlier, but its name equals that of entry 0, so removing by 2 takes entry
  // 0 out. The name is then free, and entry 2 can go in.
  EXPECT_EQ(hashtabl_remove(t, nm.off.data(), b, 2), 1) << "removes the entry named like 2";
  EXPECT_EQ(hashtabl_has(t, nm.off.data(), b, "alpha"), 0);
  EXPECT_EQ(hashtabl_insert(t, nm.off.data(), b, 2), 1);
  EXPECT_EQ(hashtabl_find(t, nm.off.data(), b, "alpha", &i), 1);
  EXPECT_EQ(i, 2);
  hashtabl_free(&t);
  EXPECT_EQ(t, nullptr);
  hashtabl_free(&t);
}

TEST_F(HashtablTest, RemovalAlongOneChainAndChangedNames) {
  /* one bucket: every entry shares a chain, so head, middle and tail removal
   * all happen */
  Names nm;
  for (int k = 0; k < 5; ++k) nm.add("n" + std::to_string(k));
  hashtabl *t = hashtabl_make(mm, nullptr, 1, 5);
  ASSERT_NE(t, nullptr);
  const int32_t *off = nm.off.data();
  for (int k = 0; k < 5; ++k) ASSERT_EQ(hashtabl_insert(t, off, nm.buf.data(), k), 1);
  /* chain order is 4 3 2 1 0 (new entries go first) */
  for (int k : {2, 4, 0}) {
    // Taking 2 out of 4 3 2 1 0 is a removal from the middle, then 4 is the head and 0 the tail,
    // which leaves 3 1. Repeating each call shows that the entry has really gone.
    EXPECT_EQ(hashtabl_remove(t, off, nm.buf.data(), k), 1) << k;
    EXPECT_EQ(hashtabl_remove(t, off, nm.buf.data(), k), 0) << k;
  }
  int32_t i;
  for (int k = 0; k < 5; ++k) {
    bool in = k == 1 || k == 3;
    EXPECT_EQ(hashtabl_find(t, off, nm.buf.data(), ("n" + std::to_string(k)).c_str(), &i), in);
    if (in) {
      EXPECT_EQ(i, k);
    }
  }
  int buckets, entries, maxchain;
  double mean;
  hashtabl_stat(t, off, nm.buf.data(), &buckets, &entries, &maxchain, &mean);
  EXPECT_EQ(buckets, 1);
  EXPECT_EQ(entries, 2);
  EXPECT_EQ(maxchain, 2);
  EXPECT_EQ(mean, 1.0) << "fewer than two non-empty chains";
  hashtabl_free(&t);

  /* the bucket comes from the current name: a renamed entry is not found */
  Names nm2;
  nm2.add("abc");
  hashtabl *t2 = hashtabl_make(mm, nullptr, 5101, 1);
  ASSERT_EQ(hashtabl_insert(t2, nm2.off.data(), nm2.buf.data(), 0), 1);
  // Index 1 is the 'a' of "abc", because the buffer begins with the extra NUL.
  nm2.buf[1] = 'x'; /* "xbc" */
  EXPECT_EQ(hashtabl_remove(t2, nm2.off.data(), nm2.buf.data(), 0), 0);
  hashtabl_free(&t2);
}

TEST_F(HashtablTest, StatisticsOverManyNames) {
  Names nm;
  const int n = 20000;
  for (int k = 0; k < n; ++k) nm.add("var" + std::to_string(k));
  hashtabl *t = hashtabl_make(mm, nullptr, hashtabl_size(n), n);
  ASSERT_NE(t, nullptr);
  for (int k = 0; k < n; ++k) ASSERT_EQ(hashtabl_insert(t, nm.off.data(), nm.buf.data(), k), 1);
  int buckets, entries, maxchain;
  double mean;
  hashtabl_stat(t, nm.off.data(), nm.buf.data(), &buckets, &entries, &maxchain, &mean);
  EXPECT_EQ(buckets, 99991);
  EXPECT_EQ(entries, n);
  EXPECT_GE(maxchain, 1);
  EXPECT_GT(mean, 1.0);
  EXPECT_LT(mean, 2.0) << "load stays near 1/5 with this bucket count";
  for (int k = 0; k < n; k += 97) {
    int32_t i = -1;
    ASSERT_EQ(hashtabl_find(t, nm.off.data(), nm.buf.data(), ("var" + std::to_string(k)).c_str(),
                            &i),
              1);
    EXPECT_EQ(i, k);
  }
  hashtabl_free(&t);
  hashtabl_stat(nullptr, nullptr, nullptr, &buckets, &entries, &maxchain, &mean);
  EXPECT_EQ(buckets + entries + maxchain, 0);
  EXPECT_EQ(mean, 0.0);
}

TEST_F(HashtablTest, OutOfMemoryLeavesNothing) {
  for (long k = 1;; ++k) {
    // Each round makes the k-th allocation from here fail. For k = 1 to 3 the make must return
    // null and leave nothing live; at k = 4 the failure lies beyond its three allocations and the
    // table is built. Zeroing the live count first keeps anything SetUp allocated out of it.
    testalloc::live() = 0;
    testalloc::fail_at() = testalloc::calls() + k;
    hashtabl *t = hashtabl_make(mm, nullptr, 101, 10);
    if (t) {
      EXPECT_EQ(k, 4) << "record, heads and next";
      hashtabl_free(&t);
      EXPECT_EQ(testalloc::live(), 0);
      break;
    }
    EXPECT_EQ(testalloc::live(), 0) << k;
  }
  // The last round leaves a failure set for a call that was not reached, so it is cleared before
  // TearDown and later tests allocate.
  testalloc::fail_at() = 0;
}

}  // namespace
