#include "cpub/genutils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "support/capture.h"

namespace {

/* Standard input replaced by a pipe holding the given bytes. */
struct FakeStdin {
  int saved;
  FakeStdin(const std::string &bytes) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    EXPECT_EQ(write(p[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(p[1]);
    saved = dup(0);
    dup2(p[0], 0);
    close(p[0]);
  }
  ~FakeStdin() {
    dup2(saved, 0);
    close(saved);
  }
};

TEST(Genutils, BreakFlagAndHandler) {
  genutils_catchbreak();
  EXPECT_EQ(genutils_getbreak(), 0);
  raise(SIGINT);
  EXPECT_EQ(genutils_getbreak(), 1);
  raise(SIGINT); /* a second interrupt in the same run is caught too */
  EXPECT_EQ(genutils_getbreak(), 1);
  genutils_catchbreak(); /* re-arm after the break check */
  EXPECT_EQ(genutils_getbreak(), 0);
  struct sigaction cur;
  ASSERT_EQ(sigaction(SIGINT, nullptr, &cur), 0);
  EXPECT_EQ(cur.sa_handler, &genutils_onbreak);
  raise(SIGINT);
  EXPECT_EQ(genutils_getbreak(), 1);
  genutils_catchbreak();
  signal(SIGINT, SIG_DFL);
}

TEST(Genutils, KeysFromStandardInput) {
  {
    FakeStdin in("x\xe9q");
    EXPECT_EQ(captured([] { EXPECT_EQ(genutils_more(), 'x'); }), "--- MORE ---\n");
    EXPECT_EQ(captured([] { EXPECT_EQ(genutils_more(), -23); }), "--- MORE ---\n"); /* signed char */
    EXPECT_EQ(genutils_getkey(), 'q');
    EXPECT_EQ(genutils_getkey(), -1); /* end of input */
  }
  EXPECT_EXIT(
      {
        FakeStdin in("\x03z");
        genutils_getkey();
        exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(Genutils, UsageAndEnvironment) {
  char prog[] = "solve";
  char *argv[] = {prog, nullptr};
  char o1[] = "-f file", o2[] = "-v";
  char *opts[] = {o1, o2, nullptr};
  EXPECT_EQ(captured([&] { genutils_usage(argv, opts); }),
            "\n\nusage: solve [ options ]\n\t-f file\n\t-v\n");
  char *none[] = {nullptr};
  EXPECT_EQ(captured([&] { genutils_usage(argv, none); }), "\n\nusage: solve [ options ]\n");
  setenv("KORVA_GENUTILS_TEST", "v1", 1);
  EXPECT_STREQ(genutils_getenv("KORVA_GENUTILS_TEST"), "v1");
  unsetenv("KORVA_GENUTILS_TEST");
  EXPECT_EQ(genutils_getenv("KORVA_GENUTILS_TEST"), nullptr);
}

TEST(Genutils, OptionValues) {
  struct DCase {
    const char *seps, *text;
    int ok;
    double value;
  } dcases[] = {
      {"=", "tol=1e-3", 1, 1e-3}, {"=", "tol", 0, 0.0},      {"=:", "a:2.5", 1, 2.5},
      {"=", "x=abc", 0, 0.0},     {"=", "x=5 rest", 1, 5.0}, {"=", "x=7,", 0, 7.0},
      {"=", "a=b=3", 0, 0.0},     {":=", "a=7:3", 0, 7.0}, /* the first separator in the text */
  };
  for (const DCase &c : dcases) {
    double v = -99;
    EXPECT_EQ(genutils_optdouble(c.seps, c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  struct ICase {
    const char *seps, *text;
    int ok, value;
  } icases[] = {
      {"=", "n=42", 1, 42}, {"=", "n", 0, 0}, {"=", "n=4x", 0, 4}, {"=", "n=12 ", 1, 12},
      {"#", "n#8", 1, 8},
  };
  for (const ICase &c : icases) {
    int v = -99;
    EXPECT_EQ(genutils_optint(c.seps, c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  char buf[8];
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(genutils_optstr("=", "name=hello", 8, buf), 1);
  EXPECT_STREQ(buf, "hello");
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(genutils_optstr("=", "name=hello", 3, buf), 1);
  EXPECT_STREQ(buf, "he");
  EXPECT_EQ(buf[3], '#');
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(genutils_optstr("=", "name", 8, buf), 0);
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(genutils_optstr("=", "name=x", 0, buf), 1);
  EXPECT_EQ(buf[0], '#');
}

}  // namespace
