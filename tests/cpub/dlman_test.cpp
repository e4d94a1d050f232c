#include "cpub/dlman.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cpub/memman.h"
#include "support/alloc_hooks.h"

namespace {

TEST(Dlman, MissingLibrary) {
  testalloc::reset();
  memman *mm = memman_make(testalloc::alloc, testalloc::release);
  dlman *h = nullptr;
  char *err = reinterpret_cast<char *>(1);
  EXPECT_EQ(dlman_open(mm, "korva_no_such_library", &h, &err), 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->module, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(strncmp(err, "[korva_no_such_library] ", 24), 0) << err;
  EXPECT_EQ(dlman_getproc(h, "anything"), nullptr);
  dlman_close(&h);
  EXPECT_EQ(h, nullptr);
  dlman_close(&h);
  dlman_close(nullptr);
  EXPECT_EQ(dlman_getproc(nullptr, "x"), nullptr);
  memman_delete(&mm);
  EXPECT_EQ(testalloc::live(), 0);
}

TEST(Dlman, LoadsASystemLibraryByBareName) {
  memman *mm = memman_make(malloc, free);
  dlman *h = nullptr;
  int r = dlman_open(mm, "z", &h, nullptr);
  ASSERT_EQ(r, 0);
  EXPECT_NE(dlman_getproc(h, "gzopen"), nullptr);
  EXPECT_EQ(dlman_getproc(h, "no_such_function_here"), nullptr);
  dlman_close(&h);
  memman_delete(&mm);
}

TEST(Dlman, NoMemoryForTheHandle) {
  testalloc::reset();
  memman *mm = memman_make(testalloc::alloc, testalloc::release);
  testalloc::fail_at() = testalloc::calls() + 1;
  dlman *h = reinterpret_cast<dlman *>(1);
  EXPECT_EQ(dlman_open(mm, "z", &h, nullptr), 2);
  EXPECT_EQ(h, nullptr);
  memman_delete(&mm);
  EXPECT_EQ(testalloc::live(), 0);
}

}  // namespace
