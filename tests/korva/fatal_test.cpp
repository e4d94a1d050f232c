/*
 * Provokes fatal errors in child processes by way of EXPECT_EXIT and checks the exit code and the
 * report on standard error. A report goes from the environment's or the task's handler to the
 * error stream, for a task also to a debug file if one is named, then to the host exit function,
 * and the process ends with code 1. Files written by a child are read by the parent after the
 * child has ended.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "korva/korva_int.h"

namespace {

// EXPECT_EXIT matches only standard error, so the error stream is led there.
int to_stderr(void *, const char *line) {
  fputs(line, stderr);
  return 0;
}

// Returns instead of ending the process, so the exit code 1 in the tests comes from the library.
void host_exit(void *handle) { fprintf(stderr, "host exit called with %s\n", (char *)handle); }

std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/* An environment whose error stream goes to standard error, with the host
 * exit function, and one task. */
void make_env_task(KRVenv_t *env, KRVtask_t *task) {
  // Static, because the exit function reads the tag long after this helper has returned.
  static char tag[] = "tag";
  KRV_makeenv(env, nullptr, nullptr, nullptr, nullptr, to_stderr, nullptr, nullptr);
  KRV_putexitfunc(*env, host_exit, tag);
  KRV_maketask(*env, nullptr, 0, 0, task);
}

/* A fault found inside the library, reported through the task's handler. */
const int32_t TASK_FAULT_LINE = __LINE__ + 2;
[[noreturn]] void fault_in_task(KRVtask_t task) {
  SYS_FATAL(task->errhdl, "bad pivot %d in column %s", 7, "x3");
}
// The Modul text joins the file and the function that holds SYS_FATAL. TASK_FAULT_LINE above
// counts two lines down from its own line to the SYS_FATAL call, so no line may be added or
// removed between them.
const std::string TASK_FAULT_WHERE = std::string(__FILE__) + "(fault_in_task)";

// Modul names TestBody because SYS_FATAL stands directly in the test. The line number is matched
// by a pattern, so the test may move within the file.
TEST(FatalDeath, EnvironmentReportReachesErrorStreamAndExitFunction) {
  EXPECT_EXIT(
      {
        KRVenv_t env = nullptr;
        KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, to_stderr, nullptr, nullptr);
        static char tag[] = "tag";
        KRV_putexitfunc(env, host_exit, tag);
        SYS_FATAL(env->errhdl, "broken invariant %d", 3);
      },
      ::testing::ExitedWithCode(1),
      "KORVA fatal error\nModul: .*fatal_test.cpp\\(TestBody\\)\nProc : \nLine : [0-9]+\n"
      "Msg. : broken invariant 3\nPlease report this message to your software suplier.\n"
      "host exit called with tag\n");
}

// Calls the message function with the memory manager's own handle, the way an allocation fault
// would be reported, and with no exit function set.
TEST(FatalDeath, MemoryManagerCallback) {
  EXPECT_EXIT(
      {
        KRVenv_t env = nullptr;
        KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, to_stderr, nullptr, nullptr);
        env->mm->msgfunc(env->mm->msghandle, "where", 12, "no memory", 0);
      },
      ::testing::ExitedWithCode(1), "Modul: where\nProc : \nLine : 12\nMsg. : no memory\n");
}

TEST(FatalDeath, AssertThroughTheInterface) {
  EXPECT_EXIT(
      {
        KRVenv_t env = nullptr;
        KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, to_stderr, nullptr, nullptr);
        KRV_assert(env, nullptr, "mod", "proc", 5, 1);
        KRV_assert(env, nullptr, "mod", "proc", 6, 0);
      },
      ::testing::ExitedWithCode(1), "Modul: mod\nProc : proc\nLine : 6\nMsg. : Assertion failed");
}

TEST(FatalDeath, LinkedFileIsClosed) {
  std::string path = ::testing::TempDir() + "korva_fatal_log.txt";
  // A file left by an earlier run could otherwise satisfy the checks below.
  remove(path.c_str());
  // No error function is set, so the empty pattern accepts anything on standard error; the proof
  // is in the linked log file, which must hold the message and the closing line.
  EXPECT_EXIT(
      {
        KRVenv_t env = nullptr;
        KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        KRV_linkfiletostream(env, KRV_STREAM_LOG, path.c_str(), 0);
        KRV_fatalerror(env, nullptr, "m", "p", 1, "text %s", "here");
      },
      ::testing::ExitedWithCode(1), "");
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("Msg. : text here\n"), std::string::npos) << all;
  EXPECT_NE(all.find("\nFile closed: "), std::string::npos) << all;
  remove(path.c_str());
}

TEST(FatalDeath, TaskReportWritesTheDebugFile) {
  std::string dbg = ::testing::TempDir() + "korva_fatal_debug.txt";
  remove(dbg.c_str());
  // Built once and used twice: standard error must contain these lines and the debug file must
  // equal them. The task report is matched with HasSubstr, since the parentheses in Modul would be
  // special in a regular expression.
  const std::string lines = "KORVA fatal error\nModul: " + TASK_FAULT_WHERE +
                            "\nProc : \nLine : " + std::to_string(TASK_FAULT_LINE) +
                            "\nMsg. : bad pivot 7 in column x3\n";
  EXPECT_EXIT(
      {
        dup2(2, 1); /* standard output joins the error stream for the check */
        KRVenv_t env = nullptr;
        KRVtask_t task = nullptr;
        make_env_task(&env, &task);
        KRV_putstrparam(env, task, KRV_SPAR_DEBUG_FILE_NAME, dbg.c_str());
        fault_in_task(task);
      },
      ::testing::ExitedWithCode(1),
      ::testing::HasSubstr(lines + "Please report this message to your software suplier.\n"
                           "done\nhost exit called with tag\n"));
  /* the copy in the debug file, without the last line */
  EXPECT_EQ(file_text(dbg), lines);
  remove(dbg.c_str());
}

TEST(FatalDeath, NoDebugFileWithoutTheParameterOrWhenItCannotBeOpened) {
  const std::string missing = ::testing::TempDir() + "korva_no_such_dir/debug.txt";
  // An empty name stands for no debug file, the other lies in a directory that does not exist. In
  // both cases the report and the exit function still run, and "done" must be missing because no
  // debug file was written.
  for (const std::string &name : {std::string(), missing}) {
    EXPECT_EXIT(
        {
          dup2(2, 1);
          KRVenv_t env = nullptr;
          KRVtask_t task = nullptr;
          make_env_task(&env, &task);
          KRV_putstrparam(env, task, KRV_SPAR_DEBUG_FILE_NAME, name.c_str());
          fault_in_task(task);
        },
        ::testing::ExitedWithCode(1),
        ::testing::AllOf(::testing::HasSubstr("Msg. : bad pivot 7 in column x3\n"),
                         ::testing::HasSubstr("host exit called with tag\n"),
                         ::testing::Not(::testing::HasSubstr("done"))))
        << "debug file \"" << name << "\"";
  }
  // The failed attempt must not have made the file.
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

// The code 0 given to sys_exit does not become the exit code, which is still 1. The anchors ^ and
// $ also rule out any other text on standard error.
TEST(FatalDeath, ExitThroughTheTaskHandler) {
  /* sys_exit hands its code to the handler with the text "sys_exit" */
  EXPECT_EXIT(
      {
        KRVenv_t env = nullptr;
        KRVtask_t task = nullptr;
        make_env_task(&env, &task);
        sys_exit(task->errhdl, 0);
      },
      ::testing::ExitedWithCode(1),
      "^KORVA fatal error\nModul: \nProc : \nLine : 0\nMsg. : sys_exit\n"
      "Please report this message to your software suplier.\nhost exit called with tag\n$");
}

// With a null environment the report has to reach the error stream and the exit function through
// the task. Null module and procedure names are printed as empty fields.
TEST(FatalDeath, TaskAloneFindsItsEnvironment) {
  EXPECT_EXIT(
      {
        KRVenv_t env = nullptr;
        KRVtask_t task = nullptr;
        make_env_task(&env, &task);
        KRV_fatalerror(nullptr, task, nullptr, nullptr, 42, "count %d of %s", 3, "rows");
      },
      ::testing::ExitedWithCode(1),
      "^KORVA fatal error\nModul: \nProc : \nLine : 42\nMsg. : count 3 of rows\n"
      "Please report this message to your software suplier.\nhost exit called with tag\n$");
}

TEST(FatalDeath, MessageOfFullLengthKeepsItsLine) {
  // With its closing zero this text fills KRV_MAX_STR_LEN characters exactly. The newline after it
  // must survive, or the next line of the report would run on from the message.
  const std::string text(KRV_MAX_STR_LEN - 1, 'x');
  EXPECT_EXIT(
      {
        KRVenv_t env = nullptr;
        KRVtask_t task = nullptr;
        make_env_task(&env, &task);
        KRV_fatalerror(env, nullptr, "m", "p", 1, "%s", text.c_str());
      },
      ::testing::ExitedWithCode(1),
      ::testing::HasSubstr("\nMsg. : " + text +
                           "\nPlease report this message to your software suplier.\n"));
}

}  // namespace
