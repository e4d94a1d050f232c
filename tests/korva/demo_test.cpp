/*
 * Runs the host example as a child process and checks its wait status and its text. run_demo joins
 * both output streams of the child into one string, and the tests search it for fragments, so
 * other text may stand between them. The conversion test also loads the source and the converted
 * file through the library in its own process and compares the two models.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lp_files.h"

namespace {

/* Output and exit status of the host example run with args. */
std::string run_demo(const std::string &args, int *status) {
  // The shell splits args at spaces, and 2>&1 brings error messages into the same string as the
  // normal output.
  FILE *p = popen((std::string(KORVA_DEMO_EXE) + " " + args + " 2>&1").c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::string out;
  // ASSERT cannot be used in a function that returns a value. On this path *status keeps the
  // caller's -1, so a check for 0 fails as well.
  if (!p) return out;
  // A line longer than 511 characters arrives in pieces, which are joined again in out.
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  *status = pclose(p);
  // The status is in the form of wait, not the bare exit code: on Linux exit code 1 gives 256.
  // That is why the tests only compare it with zero.
  return out;
}

// The invalid stream is provoked on purpose by the example, so the error line and status 0 belong
// together.
TEST(HostExample, PrintsIntroConstantsAndAnEchoedCode) {
  int status = -1;
  const std::string out = run_demo("", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("KORVA Version 2.1 (Revision: 18 Build: 4)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("KRV_INFINITY         = 1.0e30\n"), std::string::npos) << out;
  EXPECT_NE(out.find("KRV_IPAR_OPTIMIZER   = 6\n"), std::string::npos) << out;
  EXPECT_NE(out.find("KORVA Error 1062   -  4 is an invalid stream. \n"), std::string::npos)
      << out;
}

/* Without arguments it reads its own LP file and writes it back as LP on
 * standard output. */
TEST(HostExample, ReadsItsProblemAndWritesItAsLp) {
  int status = -1;
  const std::string out = run_demo("", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("korva_demo.lp: 3 constraints, 3 variables (1 integer), 9 nonzeros\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("problem type: LO (linear optimization problem)\n"), std::string::npos);
  EXPECT_NE(out.find("maximize\n profit: + 3 chairs + 5 tables + 4 desks \nst\n"
                     " wood: + 2 chairs + 6 tables + 4 desks <= 120\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("bounds\n 0e+00 <= chairs <= 40\ngeneral\n tables\nend\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("problem file: response 0\n"), std::string::npos);
}

/* A Netlib MPS file given on the command line, written to a file that the
 * library reads back. */
TEST(HostExample, ConvertsAnMpsFile) {
  const std::string mps = std::string(KORVA_SHARED_DATA) + "/netlib/afiro.mps.gz";
  // The file is opened only to see whether it is there; the test is skipped otherwise.
  if (FILE *f = fopen(mps.c_str(), "rb")) fclose(f);
  else GTEST_SKIP() << "the Netlib data are not there: " << mps;
  const std::string lp = lpfiles::temp_path("afiro.lp");
  int status = -1;
  const std::string out = run_demo(mps + " " + lp, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("afiro.mps.gz: 27 constraints, 32 variables (0 integer), 83 nonzeros\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Writing lp file - " + lp + "\n"), std::string::npos) << out;
  KRVenv_t env = nullptr;
  KRVtask_t a = nullptr, b = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &a), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &b), 0);
  testing::internal::CaptureStdout();
  // EXPECT and not ASSERT, so that the capture is ended below even when a read fails.
  EXPECT_EQ(KRV_readdata(env, a, mps.c_str()), 0);
  EXPECT_EQ(KRV_readdata(env, b, lp.c_str()), 0);
  testing::internal::GetCapturedStdout();
  lpfiles::Model ma = lpfiles::model_of(a), mb = lpfiles::model_of(b);
  EXPECT_EQ(lpfiles::fold(ma, &mb), "");
  // The tolerance allows for the rounding of numbers printed as decimal text.
  EXPECT_EQ(lpfiles::diff(ma, mb, 1e-10), "");
  // The tasks go before the environment they were made in.
  KRV_deletetask(env, &a);
  KRV_deletetask(env, &b);
  KRV_deleteenv(&env);
  std::remove(lp.c_str());
}

TEST(HostExample, ReportsAMissingFile) {
  int status = -1;
  const std::string out = run_demo("/nonexistent/model.lp", &status);
  // The response code has to reach the exit status too, so a calling script can notice the
  // failure.
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("KORVA Error 1052   -  An error occurred while opening file "
                     "'/nonexistent/model.lp'. \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("problem file: response 1052\n"), std::string::npos) << out;
}

}  // namespace
