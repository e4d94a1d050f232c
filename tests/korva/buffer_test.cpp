/*
 * Borrows and returns buffers of a task's pool and judges the pool by pointer identity, by the
 * counts on its free list and by the number of live allocations. A returned buffer goes to a free
 * list chosen by element size and clean flag, ordered by count, and the next request takes the
 * first one large enough. A return therefore names the same size and flag as the request did. A
 * buffer still lent when the task is deleted, or a returned pointer that was never lent, ends the
 * process.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "korva/korva_int.h"
#include "korva/korvabuf.h"
#include "task_fixture.h"

namespace {

// Lists the capacities of the free buffers of one element size in list order. The walk starts
// behind the head node, which holds no buffer, so an empty list gives an empty vector. The pool
// must exist.
std::vector<int> free_counts(KRVtask_t task, int size) {
  std::vector<int> v;
  for (bufnode *n = task->bufpool->freeptr[size].next; n; n = n->next) v.push_back(n->count);
  return v;
}

TEST_F(TaskTest, BuffersComeBackToTheNextRequest) {
  int err = 0;
  void *a = nullptr, *b = nullptr;
  KRV_getbuf(task, 100, 4, 0, &a, &err);
  ASSERT_NE(a, nullptr);
  KRV_putbuf(task, 4, 0, &a);
  EXPECT_NE(a, nullptr) << "the caller's pointer is not changed";
  KRV_getbuf(task, 100, 4, 0, &b, &err);
  EXPECT_EQ(b, a) << "the same buffer again";
  KRV_putbuf(task, 4, 0, &b);
  // The buffer keeps its capacity of 100 when lent for 50 elements, which is why the free list at
  // the end shows 100 and not 50.
  KRV_getbuf(task, 50, 4, 0, &b, &err);
  EXPECT_EQ(b, a) << "a smaller request fits";
  void *c = nullptr;
  KRV_getbuf(task, 200, 4, 0, &c, &err);
  EXPECT_NE(c, a);
  ASSERT_NE(c, nullptr);
  static_cast<int *>(c)[199] = 7; /* 200 elements are there */
  void *d = nullptr;
  KRV_getbuf(task, 100, 8, 0, &d, &err);
  EXPECT_NE(d, a) << "another element size is another pool";
  EXPECT_EQ(err, 0);
  KRV_putbuf(task, 4, 0, &b);
  KRV_putbuf(task, 4, 0, &c);
  KRV_putbuf(task, 8, 0, &d);
  EXPECT_EQ(free_counts(task, 4), (std::vector<int>{100, 200}));
  EXPECT_EQ(free_counts(task, 8), (std::vector<int>{100}));
}

// The returns come in the order 300, 100, 200, so the ascending list has to come from sorted
// insertion. For 150 elements, 100 is too small and 200 is met before 300.
TEST_F(TaskTest, FreeListStaysOrdered) {
  int err = 0;
  void *p[3];
  const int counts[3] = {300, 100, 200};
  for (int k = 0; k < 3; ++k) KRV_getbuf(task, counts[k], 8, 0, &p[k], &err);
  for (int k = 0; k < 3; ++k) KRV_putbuf(task, 8, 0, &p[k]);
  EXPECT_EQ(free_counts(task, 8), (std::vector<int>{100, 200, 300}));
  void *q = nullptr;
  KRV_getbuf(task, 150, 8, 0, &q, &err);
  EXPECT_EQ(q, p[2]) << "the first that is large enough: 200";
  KRV_putbuf(task, 8, 0, &q);
  EXPECT_EQ(KRV_deletebuffers(task), 0);
  EXPECT_EQ(task->bufpool, nullptr);
  // With the pool already gone, a second deletion still returns 0, and the pool can be made anew
  // afterwards.
  EXPECT_EQ(KRV_deletebuffers(task), 0);
  EXPECT_EQ(KRV_makebuffers(task), 0);
  EXPECT_NE(task->bufpool, nullptr);
}

TEST_F(TaskTest, CleanAndUncleanBuffersNeverMix) {
  int err = 0;
  void *clean = nullptr, *dirty = nullptr, *b = nullptr;
  KRV_getbuf(task, 10, 4, 1, &clean, &err);
  KRV_getbuf(task, 10, 4, 0, &dirty, &err);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(static_cast<int *>(clean)[k], 0);
  static_cast<int *>(dirty)[3] = 5;
  KRV_putbuf(task, 4, 1, &clean);
  KRV_putbuf(task, 4, 0, &dirty);
  KRV_getbuf(task, 10, 4, 1, &b, &err);
  EXPECT_EQ(b, clean);
  void *b2 = nullptr;
  // The clean buffer is lent as b, and the only free one of this size is the unclean one. The
  // request has to allocate rather than take it.
  KRV_getbuf(task, 10, 4, 1, &b2, &err);
  EXPECT_NE(b2, dirty) << "a clean request never gets an unclean buffer";
  for (int k = 0; k < 10; ++k) EXPECT_EQ(static_cast<int *>(b2)[k], 0);
  void *b3 = nullptr;
  KRV_getbuf(task, 10, 4, 0, &b3, &err);
  EXPECT_EQ(b3, dirty);
  KRV_putbuf(task, 4, 1, &b);
  KRV_putbuf(task, 4, 1, &b2);
  void *b4 = nullptr;
  // Now the reverse: b and b2 are free, clean and large enough for 5 elements, while the unclean
  // buffer is lent as b3.
  KRV_getbuf(task, 5, 4, 0, &b4, &err);
  EXPECT_NE(b4, b) << "nor does an unclean request get a clean one";
  EXPECT_NE(b4, b2);
  KRV_putbuf(task, 4, 0, &b3);
  KRV_putbuf(task, 4, 0, &b4);
  EXPECT_EQ(err, 0);
}

TEST_F(TaskTest, RequestsThatGetNothing) {
  int err = 0;
  // Starts from a non-null value, so a null result shows that the call wrote it.
  void *b = reinterpret_cast<void *>(0x1);
  KRV_getbuf(task, 0, 4, 0, &b, &err);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(err, 0);
  err = 1051;
  KRV_getbuf(task, 10, 4, 0, &b, &err);
  EXPECT_EQ(b, nullptr) << "an earlier error stops the request";
  EXPECT_EQ(err, 1051);
  /* out of memory */
  err = 0;
  const long before = testalloc::live();
  // A new buffer takes two allocations, the buffer and its node, and each is made to fail in turn.
  // When the second fails the first must be given back, so the live count stays the same. err is
  // cleared after each round because a standing error would stop the next request.
  for (long k = 1; k <= 2; ++k) {
    testalloc::fail_at() = testalloc::calls() + k;
    KRV_getbuf(task, 10, 4, 0, &b, &err);
    testalloc::fail_at() = 0;
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(err, KRV_RES_ERR_SPACE);
    EXPECT_EQ(testalloc::live(), before);
    err = 0;
  }
  void *nul = nullptr;
  EXPECT_EQ(KRV_putbuf(task, 4, 0, &nul), 0);
}

TEST_F(TaskTest, ReleasedWhileLent) {
  int err = 0;
  void *kept = nullptr, *lent = nullptr;
  KRV_getbuf(task, 30, 4, 0, &kept, &err);
  KRV_putbuf(task, 4, 0, &kept);
  // 40 elements do not fit into the free buffer of 30, so this allocates a second buffer and node.
  // Releasing frees the pooled two blocks, and the later return frees the other two, which makes
  // before - 4.
  KRV_getbuf(task, 40, 4, 0, &lent, &err);
  const long before = testalloc::live();
  EXPECT_EQ(KRV_releasebuffers(task), 0);
  EXPECT_EQ(testalloc::live(), before - 2) << "the pooled buffer and its node";
  EXPECT_TRUE(free_counts(task, 4).empty());
  KRV_putbuf(task, 4, 0, &lent);
  EXPECT_TRUE(free_counts(task, 4).empty()) << "a released buffer does not come back";
  EXPECT_EQ(testalloc::live(), before - 4);
  /* resizing the task drops the pooled buffers too */
  KRV_getbuf(task, 30, 4, 0, &kept, &err);
  KRV_putbuf(task, 4, 0, &kept);
  ASSERT_EQ(KRV_resizetask(env, task, 1, 1, 0, 0, 0), 0);
  EXPECT_TRUE(free_counts(task, 4).empty());
}

TEST_F(TaskTest, LentBufferAtDeletionIsFatal) {
  // The death test matches only what the child process writes to stderr, so standard output and
  // the task's error stream are both led there. The 4 in the expected text is the element size of
  // the lent buffer.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        KRV_linkfunctostream(env, KRV_STREAM_ERR, nullptr, [](void *, const char *line) {
          fputs(line, stderr);
          return 0;
        });
        int err = 0;
        void *b = nullptr;
        KRV_getbuf(task, 10, 4, 0, &b, &err);
        KRV_deletetask(env, &task);
      },
      ::testing::ExitedWithCode(1), "Msg. : Some buffers are in use. b->iuptr\\[4\\].next=");
}

TEST_F(TaskTest, ReturningAStrangePointerIsFatal) {
  // The address of a local variable was never lent by the pool, so the return must stop the
  // process instead of putting it on a free list.
  EXPECT_EXIT(
      {
        KRV_linkfunctostream(env, KRV_STREAM_ERR, nullptr, [](void *, const char *line) {
          fputs(line, stderr);
          return 0;
        });
        int err = 0;
        void *b = nullptr;
        KRV_getbuf(task, 10, 4, 0, &b, &err);
        int x;
        void *strange = &x;
        KRV_putbuf(task, 4, 0, &strange);
      },
      ::testing::ExitedWithCode(1), "Assertion failed");
}

}  // namespace
