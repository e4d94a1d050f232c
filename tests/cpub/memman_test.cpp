/*
 * Exercises the memman allocation layer through its public calls, with a host allocator from
 * support/alloc_hooks.h that counts calls and live blocks and can be made to fail. The fixture
 * resets those hooks, makes a manager and, after deleting it, demands that no block is live, so
 * its tests free what they allocate. Cases outside the fixture set up their own managers or pass a
 * null one. Paths that end the process run in gtest death tests, so the exit happens in a child.
 */
#include "cpub/memman.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "support/alloc_hooks.h"

namespace {

class MemmanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before memman_make, because the manager's own memory is drawn from the same hooks and
    // belongs in this test's counts.
    testalloc::reset();
    mm = memman_make(testalloc::alloc, testalloc::release);
    ASSERT_NE(mm, nullptr);
  }
  void TearDown() override {
    memman_delete(&mm);
    EXPECT_EQ(mm, nullptr);
    EXPECT_EQ(testalloc::live(), 0);
  }
  memman *mm = nullptr;
};

TEST_F(MemmanTest, ZeroSizesDoNotReachTheHost) {
  long before = testalloc::calls();
  EXPECT_EQ(memman_calloc(mm, 0, 8), nullptr);
  EXPECT_EQ(memman_calloc(mm, 8, 0), nullptr);
  EXPECT_EQ(memman_malloc(mm, 0), nullptr);
  EXPECT_EQ(testalloc::calls(), before);
}

TEST_F(MemmanTest, OverflowingCountTimesSizeFails) {
  // With a 64-bit size_t, (2^63 - 1) * 4 wraps to 2^64 - 4, which a host would refuse as well. A
  // null result therefore proves little; the unchanged call count shows that the overflow is
  // caught before the host is asked.
  long before = testalloc::calls();
  EXPECT_EQ(memman_calloc(mm, SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(memman_callocn<double>(mm, SIZE_MAX / 4), nullptr);
  EXPECT_EQ(memman_allocn<double>(mm, SIZE_MAX / 4), nullptr);
  EXPECT_EQ(testalloc::calls(), before);
}

TEST_F(MemmanTest, CallocClears) {
  auto *p = static_cast<unsigned char *>(memman_calloc(mm, 100, 3));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0);
  memman_free(mm, p);
}

TEST_F(MemmanTest, ReallocKeepsTheSmallerPrefix) {
  auto *p = static_cast<char *>(memman_malloc(mm, 16));
  memcpy(p, "0123456789abcdef", 16);
  auto *q = static_cast<char *>(memman_realloc(mm, p, 16, 8));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(memcmp(q, "01234567", 8), 0);
  // Growing back to 16 bytes promises just the 8 that survived the shrink, so the comparison below
  // stops there.
  auto *r = static_cast<char *>(memman_realloc(mm, q, 8, 16));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(memcmp(r, "01234567", 8), 0);
  /* to 0: NULL, and the old block stays valid */
  EXPECT_EQ(memman_realloc(mm, r, 16, 0), nullptr);
  EXPECT_EQ(memcmp(r, "01234567", 8), 0);
  memman_free(mm, r);
  /* from NULL: a plain allocation */
  void *s = memman_realloc(mm, nullptr, 0, 32);
  EXPECT_NE(s, nullptr);
  memman_free(mm, s);
}

TEST_F(MemmanTest, FailedReallocLeavesOldBlock) {
  auto *p = static_cast<char *>(memman_malloc(mm, 4));
  memcpy(p, "abc", 4);
  // Makes the very next host allocation fail, whatever number of calls the fixture has already
  // used.
  testalloc::fail_at() = testalloc::calls() + 1;
  EXPECT_EQ(memman_realloc(mm, p, 4, 64), nullptr);
  EXPECT_STREQ(p, "abc");
  memman_free(mm, p);
}

TEST(Memman, DeleteNullAndStandardFunctions) {
  memman *none = nullptr;
  memman_delete(&none);
  EXPECT_EQ(none, nullptr);
  memman_delete(nullptr);

  memman *mm = memman_make(malloc, free);
  ASSERT_NE(mm, nullptr);
  EXPECT_STREQ(mm->beginguard, "begin");
  EXPECT_STREQ(mm->endguard, "end");
  void *p = memman_calloc(mm, 10, 10);
  ASSERT_NE(p, nullptr);
  memman_free(mm, p);
  memman_delete(&mm);
  EXPECT_EQ(mm, nullptr);
}

TEST(Memman, FailedDebugRecordReleasesTheRecord) {
  // Fails the second host allocation, so the first block must be handed back before memman_make
  // returns null.
  testalloc::reset(2);
  EXPECT_EQ(memman_make(testalloc::alloc, testalloc::release), nullptr);
  EXPECT_EQ(testalloc::live(), 0);
}

TEST(MemmanDeath, NullManagerAllocationEndsTheProcess) {
  // EXPECT_EXIT matches its pattern against stderr alone, so the child first points stdout there
  // with dup2.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        memman_malloc(nullptr, 8);
      },
      ::testing::ExitedWithCode(255), "memman_alloc: mman==NULL");
}

TEST(MemmanDeath, CorruptGuardEndsTheProcessWithFailure) {
  EXPECT_EXIT(
      {
        memman *mm = memman_make(malloc, free);
        mm->beginguard[0] = 'x';
        memman_delete(&mm);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(Memman, LogWritesOnlyWhenOpen) {
  memman *mm = memman_make(malloc, free);
  memman_log(mm, "nothing");
  char path[] = "/tmp/korva_memlog_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  memman_openlog(mm, path);
  memman_log(mm, "hello");
  memman_closelog(mm);
  memman_log(mm, "after");
  FILE *f = fopen(path, "r");
  // Zeroed and filled to at most 63 bytes, so the text stays terminated; fread adds no terminator.
  char buf[64] = {0};
  fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  EXPECT_STREQ(buf, "hello");
  remove(path);
  memman_delete(&mm);
}

}  // namespace
