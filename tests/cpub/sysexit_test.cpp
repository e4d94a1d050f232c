/*
 * Checks the lifetime of error handlers and the reports printed before the process ends on a fatal
 * error. Calls that return are checked by capturing stdout. Calls that exit run in a child
 * process, where the exit code must be 1 and stderr must match a regular expression. With a null
 * handler the report is printed directly, and with a handler it goes through the callback.
 */
#include "cpub/sysexit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "cpub/memman.h"

namespace {

TEST(Errhdl, MakeAndFree) {
  memman *mm = memman_make(malloc, free);
  int handle = 5;
  errhdl *h = errhdl_make(mm, &handle, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->mm, mm);
  // The handler keeps the caller's address, not a copy of the integer, so the pointed-to object
  // must outlive its use.
  EXPECT_EQ(h->handle, &handle);
  errhdl_free(&h);
  EXPECT_EQ(h, nullptr);
  // Freeing clears the pointer, and a second call on the null pointer must be harmless. The memory
  // manager is deleted last because the handler refers to it.
  errhdl_free(&h);
  memman_delete(&mm);
}

TEST(Syserr, WorkspaceWithinSupplyReturnsSilently) {
  ::testing::internal::CaptureStdout();
  syserr_chkworkspace(nullptr, "f", "p", 10, 1, 0, 5, 5);
  syserr_assert(nullptr, "f", "p", 10, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(Syserr, BlockWithoutLineNumber) {
  ::testing::internal::CaptureStdout();
  // Line number 0 means unknown, so the whole "Line number" row is left out. The full comparison
  // proves this, while 42 brings the row back.
  syserr_printblock("mod.cpp", "proc", 0, "why");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "\n*** Fatal error.\nModul       : mod.cpp\nProcedure   : proc\nCause       : why\n");
  ::testing::internal::CaptureStdout();
  syserr_printblock("mod.cpp", "proc", 42, "why");
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Line number : 42\n"), std::string::npos);
}

/* Death tests: stdout goes to stderr so that the report can be matched. */
TEST(SyserrDeath, WorkspaceReports) {
  // The pattern is a regular expression, so the literal parentheses around the type number need
  // escaping. The redirection happens in the child and leaves the parent's stdout alone.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        syserr_chkworkspace(nullptr, "m.cpp", "p", 7, 0, 2, 11, 10);
      },
      ::testing::ExitedWithCode(1),
      "Line number : 7\nCause       : Out of internal workspce of type \\(1\\) real.\n"
      "Demand      : 11\nSupply      : 10\n");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        syserr_workspace(nullptr, "m.cpp", "p", 1, 0, 3, 2);
      },
      ::testing::ExitedWithCode(1), "Cause       : Out of internal workspace of type \\(0\\) int.");
}

TEST(SyserrDeath, InvalidArgument) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        syserr_invalidargno(nullptr, "m.cpp", "p", 3, -1);
      },
      ::testing::ExitedWithCode(1),
      "Argument 3 has an invalid value -1\nPlease record the messege");
}

TEST(SysFatalDeath, WithoutHandlerPrintsOnStdout) {
  // The macro supplies file, procedure and line itself. The procedure is TestBody because
  // googletest puts each test's code in a method of that name, and the line is matched as digits
  // so that edits above do not break the test.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        SYS_FATAL(nullptr, "bad value %d", 17);
      },
      ::testing::ExitedWithCode(1), "\nFatal error\nModul: .*sysexit_test.cpp\nProc.: TestBody\n"
                                    "Line : [0-9]+\nMes. : bad value 17$");
}

// Writes to stderr, where the death tests look, with separators that show each argument's bounds.
// It returns 0, yet the process must still exit with code 1.
int32_t report_cb(void *handle, const char *where, int32_t line, const char *msg, int32_t code) {
  fprintf(stderr, "[%s|%s|%d|%s|%d]", static_cast<const char *>(handle), where, line, msg, code);
  return 0;
}

TEST(SysFatalDeath, WithHandlerCallsTheCallback) {
  EXPECT_EXIT(
      {
        memman *mm = memman_make(malloc, free);
        static char name[] = "task";
        errhdl *h = errhdl_make(mm, name, report_cb);
        sys_fatal(h, "file.cpp", "proc", 9, "x=%s", "y");
      },
      ::testing::ExitedWithCode(1), "\\[task\\|file.cpp\\(proc\\)\\|9\\|x=y\\|0\\]");
  EXPECT_EXIT(
      {
        memman *mm = memman_make(malloc, free);
        static char name[] = "env";
        errhdl *h = errhdl_make(mm, name, report_cb);
        SYS_ASSERT(h, 1 == 2);
      },
      ::testing::ExitedWithCode(1), "Assertion failed");
}

TEST(SysFatalDeath, LongMessageIsCut) {
  EXPECT_EXIT(
      {
        std::string big(5000, 'a');
        memman *mm = memman_make(malloc, free);
        static char name[] = "t";
        errhdl *h = errhdl_make(mm, name, [](void *, const char *, int32_t, const char *msg,
                                             int32_t) -> int32_t {
          // Prints only the length: of the 5000 characters formatted, 1023 may reach the callback,
          // and strlen relies on the cut message still being terminated.
          fprintf(stderr, "len=%zu", strlen(msg));
          return 0;
        });
        sys_fatal(h, "f", "p", 1, "%s", big.c_str());
      },
      ::testing::ExitedWithCode(1), "len=1023");
}

}  // namespace
