/* A fixture whose memory manager runs on the counting host allocator: each
 * test starts with no live block and must end with none. */
#ifndef KORVA_TESTS_MEMMAN_FIXTURE_H
#define KORVA_TESTS_MEMMAN_FIXTURE_H

#include <gtest/gtest.h>

#include "cpub/memman.h"
#include "support/alloc_hooks.h"

namespace testalloc {

class MemmanFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    mm = memman_make(alloc, release);
    ASSERT_NE(mm, nullptr);
  }
  void TearDown() override {
    memman_delete(&mm);
    EXPECT_EQ(live(), 0);
  }
  memman *mm = nullptr;
};

}  // namespace testalloc

#endif
