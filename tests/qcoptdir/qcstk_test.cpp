#include "qcoptdir/qcstk.h"

#include <gtest/gtest.h>

#include "support/alloc_hooks.h"
#include "support/memman_fixture.h"

namespace {

class QcStack : public testalloc::MemmanFixture {
 protected:
  void TearDown() override {
    qcstk_free(&s);
    MemmanFixture::TearDown();
  }
  qcstk s{};
};

TEST_F(QcStack, GrowthRuleAndBases) {
  ASSERT_EQ(qcstk_init(&s, 10, mm, nullptr), 1);
  EXPECT_EQ(s.icap, 10);
  EXPECT_EQ(s.rcap, 10);
  /* the arrays exist, yet nothing is in use */
  EXPECT_NE(s.ivals, nullptr);
  EXPECT_EQ(qcstk_intbase(&s), nullptr);
  EXPECT_EQ(qcstk_realbase(&s), nullptr);

  int32_t *p = qcstk_pushint(&s, 10); /* 10 >= 10 - 0: grows first */
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(s.icap, 10 + 1000 + 10 + 1 + 10);
  EXPECT_EQ(s.rcap, 10); /* the other array is untouched */
  EXPECT_EQ(qcstk_intfill(&s), 10);
  EXPECT_EQ(qcstk_realfill(&s), 0);
  EXPECT_EQ(qcstk_intbase(&s), p);
  EXPECT_EQ(qcstk_realbase(&s), nullptr);
  for (int k = 0; k < 10; ++k) p[k] = 100 + k;

  /* fill the int array exactly, then push 0 slots */
  ASSERT_NE(qcstk_pushint(&s, 1031 - 10 - 1), nullptr); /* fits strictly inside */
  EXPECT_EQ(s.icap, 1031);
  ASSERT_NE(qcstk_pushint(&s, 1), nullptr); /* 1 >= 1: grows by 100 + 10 + 103 + 10 */
  EXPECT_EQ(s.icap, 1031 + 223);
  /* only a shrink leaves a full array: a push of n = free room grows */
  qcstk_shrink(&s);
  const int cap = s.icap, top = s.itop;
  EXPECT_EQ(cap, 1031);
  int32_t *z = qcstk_pushint(&s, 0);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(s.icap, cap + 10 + cap / 10 + 10);
  EXPECT_EQ(z, s.ivals + top);
  EXPECT_EQ(s.itop, top);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(s.ivals[k], 100 + k) << "kept across growth";

  EXPECT_EQ(s.rcap, 0); /* the shrink above left no double room */
  double *r = qcstk_pushreal(&s, 3);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(s.rcap, 300 + 10 + 0 + 10);
  r[2] = 2.5;
  qcstk_shrink(&s);
  EXPECT_EQ(s.icap, s.itop);
  EXPECT_EQ(s.ivals[9], 109);
  EXPECT_EQ(s.rcap, 3);
  EXPECT_EQ(s.rvals[2], 2.5);
}

TEST_F(QcStack, FreeReleasesAndAcceptsAReleasedStack) {
  const long base = testalloc::live();
  ASSERT_EQ(qcstk_init(&s, 4, mm, nullptr), 1);
  ASSERT_NE(qcstk_pushreal(&s, 30), nullptr);
  qcstk_free(&s);
  EXPECT_EQ(s.ivals, nullptr);
  EXPECT_EQ(s.rvals, nullptr);
  EXPECT_EQ(s.icap + s.rcap + s.itop + s.rtop + s.init, 0);
  EXPECT_EQ(s.memman, mm);
  qcstk_free(&s);
  EXPECT_EQ(testalloc::live(), base);
  /* a push on a released stack starts a new array */
  ASSERT_NE(qcstk_pushint(&s, 2), nullptr);
  EXPECT_EQ(s.icap, 210);
}

/* Every allocation failing in turn: init answers 0 and leaves nothing; a
 * push answers NULL and leaves the stack as it was. */
TEST_F(QcStack, AllocationFailures) {
  const long base = testalloc::live();
  for (long k = 1; k <= 2; ++k) {
    testalloc::fail_at() = testalloc::calls() + k;
    qcstk t{};
    EXPECT_EQ(qcstk_init(&t, 5, mm, nullptr), 0) << k;
    EXPECT_EQ(t.ivals, nullptr);
    EXPECT_EQ(t.rvals, nullptr);
    EXPECT_EQ(testalloc::live(), base) << k;
  }
  testalloc::fail_at() = 0;
  ASSERT_EQ(qcstk_init(&s, 5, mm, nullptr), 1);
  ASSERT_NE(qcstk_pushint(&s, 2), nullptr);
  for (int kind = 0; kind < 2; ++kind) {
    const qcstk before = s;
    testalloc::fail_at() = testalloc::calls() + 1;
    if (kind == 0)
      EXPECT_EQ(qcstk_pushint(&s, 50), nullptr);
    else
      EXPECT_EQ(qcstk_pushreal(&s, 50), nullptr);
    EXPECT_EQ(s.ivals, before.ivals);
    EXPECT_EQ(s.rvals, before.rvals);
    EXPECT_EQ(s.icap, before.icap);
    EXPECT_EQ(s.rcap, before.rcap);
    EXPECT_EQ(s.itop, before.itop);
    EXPECT_EQ(s.rtop, before.rtop);
  }
  testalloc::fail_at() = 0;
  /* a failing shrink keeps the array and its capacity */
  ASSERT_NE(qcstk_pushreal(&s, 1), nullptr);
  const int icap = s.icap;
  testalloc::fail_at() = testalloc::calls() + 1;
  qcstk_shrink(&s);
  EXPECT_EQ(s.icap, icap);
  EXPECT_EQ(s.rcap, 1);
  testalloc::fail_at() = 0;
}

}  // namespace
