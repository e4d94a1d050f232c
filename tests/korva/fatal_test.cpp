#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "korva/korva_int.h"

namespace {

int to_stderr(void *, const char *line) {
  fputs(line, stderr);
  return 0;
}

void host_exit(void *handle) { fprintf(stderr, "host exit called with %s\n", (char *)handle); }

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
  remove(path.c_str());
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

}  // namespace
