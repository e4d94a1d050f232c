/* The solve program korva, run as a separate process. */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "korva/korva_int.h"
#include "sol_files.h"
#include "temp_files.h"

namespace {

struct outcome {
  int status = -1;
  std::string out, err;
};

class ProgTest : public ::testing::Test {
 protected:
  outcome run(const std::string &args) {
    const std::string errpath = files.path("stderr.txt");
    outcome o;
    const std::string cmd = std::string(KORVA_PROG_EXE) + " " + args + " 2>" + errpath;
    FILE *p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    if (!p) return o;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) o.out += buf;
    const int st = pclose(p);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    o.err = tmpfiles::read_text(errpath);
    return o;
  }
  /* Whether the library holds the interior-point optimizer that a linear
   * task goes to by default. */
  static bool solves() {
    KRVenv_t env = nullptr;
    EXPECT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const bool has = env && env->roads.intpnt;
    KRV_deleteenv(&env);
    return has;
  }
  static std::string line(const std::string &text, const std::string &start) {
    const size_t k = text.find(start);
    return k == std::string::npos ? "" : text.substr(k, text.find('\n', k) - k);
  }
  static bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
  }
  tmpfiles::TempFiles files;
};

const std::string E1550 =
    "KORVA Error 1550   -  An invalid optimizer has been chosen for the problem. \n";

TEST_F(ProgTest, SolvesTheExample) {
  const outcome o = run(std::string(KORVA_SOURCE_DIR) + "/examples/production.lp");
  EXPECT_EQ(line(o.out, "Problem:"),
            "Problem: LO (linear optimization problem), 3 constraints, 3 variables (0 integer), 0 "
            "cones, 9 nonzeros");
  EXPECT_TRUE(has(o.out, "Optimizer            - real time  : ")) << o.out;
  if (solves()) {
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_TRUE(has(o.out, "Primal - objective: 1.5600000000e+02")) << o.out;
  } else {
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(has(o.out, E1550)) << o.out;
  }
  EXPECT_EQ(o.err, "");
}

/* The Netlib AFIRO compressed, and its LP and binary task copies: the same
 * problem and the same answer from each. */
TEST_F(ProgTest, AfiroInEveryFormat) {
  const std::string mps = std::string(KORVA_SHARED_DATA) + "/netlib/afiro.mps.gz";
  if (FILE *f = fopen(mps.c_str(), "rb"))
    fclose(f);
  else
    GTEST_SKIP() << "the Netlib data are not there: " << mps;
  const std::string lp = files.path("afiro.lp"), kbt = files.path("afiro.kbt");
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  ASSERT_EQ(KRV_readdata(env, task, mps.c_str()), 0);
  ASSERT_EQ(KRV_writedata(env, task, lp.c_str()), 0);
  ASSERT_EQ(KRV_writedata(env, task, kbt.c_str()), 0);
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);

  const std::string want =
      "Problem: LO (linear optimization problem), 27 constraints, 32 variables (0 integer), 0 "
      "cones, 83 nonzeros";
  for (const std::string &file : {mps, lp, kbt}) {
    SCOPED_TRACE(file);
    const outcome o = run(file);
    EXPECT_EQ(line(o.out, "Problem:"), want);
    if (solves()) {
      EXPECT_EQ(o.status, 0);
      /* the published optimum (netlib/REFERENCE.tsv) */
      const std::string obj = line(o.out, "Primal - objective: ");
      ASSERT_FALSE(obj.empty()) << o.out;
      const double v = strtod(obj.c_str() + 20, nullptr);
      EXPECT_NEAR(v, -464.7531429, 1e-8 * 464.7531429);
    } else {
      EXPECT_EQ(o.status, 2);
      EXPECT_TRUE(has(o.out, E1550)) << o.out;
    }
  }
}

const std::string USAGE = "usage: korva FILE [-p PARAMFILE] [-o SOLFILE]\n";

TEST_F(ProgTest, UsageAndInputErrors) {
  const std::string lp = std::string(KORVA_SOURCE_DIR) + "/examples/production.lp";
  const std::string missing = files.path("missing.lp");
  struct {
    std::string args, err;
  } cases[] = {
      {"", USAGE},
      {"-x " + lp, USAGE},
      {lp + " " + lp, USAGE},
      {lp + " -p", USAGE},
      {lp + " -o", USAGE},
      {lp + " -o a.sol -o b.sol", USAGE},
      {missing, "korva: cannot read " + missing + ": response 1052\n"},
      {lp + " -p " + missing,
       "korva: cannot read the parameter file " + missing + ": response 50\n"},
  };
  for (auto &cs : cases) {
    const outcome o = run(cs.args);
    EXPECT_EQ(o.status, 1) << cs.args;
    EXPECT_EQ(o.err, cs.err) << cs.args;
    EXPECT_FALSE(has(o.out, "Problem:")) << cs.args;
  }
}

/* The parameter file is read before the problem: it decides here that a
 * file named ".mps" is read as LP. */
TEST_F(ProgTest, ParameterFileFirst) {
  const std::string par = files.path("lp.par"), data = files.path("plan.mps");
  tmpfiles::write_text(par,
                       "BEGIN KORVA\nKRV_IPAR_READ_DATA_FORMAT KRV_DATA_FORMAT_LP\nEND KORVA\n");
  tmpfiles::write_text(data, tmpfiles::read_text(std::string(KORVA_SOURCE_DIR) +
                                                 "/examples/production.lp"));
  const outcome o = run(data + " -p " + par);
  EXPECT_NE(o.status, 1) << o.err;
  EXPECT_TRUE(has(o.out, "3 constraints, 3 variables")) << o.out;
  EXPECT_EQ(run("-p " + par + " " + data).status, o.status) << "flags in any place";
  EXPECT_EQ(run(data).status, 1) << "read as MPS it fails";
}

/* A free-layout MPS file with bracketed names in column 4: refused by the
 * fixed reading, read once more as free MPS, unless a parameter file chose
 * the reading. */
TEST_F(ProgTest, FreeMpsRetry) {
  const std::string mps = std::string(KORVA_TEST_DATA) + "/free_layout.mps";
  const outcome o = run(mps);
  EXPECT_TRUE(has(o.out, "korva: " + mps +
                             " is not in fixed MPS form (response 1100); reading it as free MPS\n"))
      << o.out;
  EXPECT_EQ(line(o.out, "Problem:"),
            "Problem: LO (linear optimization problem), 2 constraints, 2 variables (0 integer), 0 "
            "cones, 4 nonzeros");
  EXPECT_EQ(o.status, solves() ? 0 : 2);
  if (solves()) {
    EXPECT_TRUE(has(o.out, "Primal - objective: 1.0000000000e+00")) << o.out;
  }

  const std::string par = files.path("fixed.par");
  tmpfiles::write_text(
      par, "BEGIN KORVA\nKRV_IPAR_READ_MPS_FORMAT KRV_MPS_FORMAT_RELAXED\nEND KORVA\n");
  const outcome fixed = run(mps + " -p " + par);
  EXPECT_EQ(fixed.status, 1);
  EXPECT_FALSE(has(fixed.out, "reading it as free MPS"));
  EXPECT_EQ(fixed.err, "korva: cannot read " + mps + ": response 1100\n");

  /* a parameter file that leaves the reading alone keeps the retry */
  tmpfiles::write_text(par, "BEGIN KORVA\nKRV_IPAR_INTPNT_PRINT_LEVEL 0\nEND KORVA\n");
  EXPECT_TRUE(has(run(mps + " -p " + par).out, "reading it as free MPS"));
}

/* -o: the solution of the example, read back into a task of the same
 * file; without an optimizer there is none, and standard error says so. */
TEST_F(ProgTest, WritesTheSolution) {
  const std::string lp = std::string(KORVA_SOURCE_DIR) + "/examples/production.lp";
  const std::string sol = files.path("out.sol");
  const outcome o = run(lp + " -o " + sol);
  if (!solves()) {
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "korva: no solution to write to " + sol + "\n");
    EXPECT_EQ(fopen(sol.c_str(), "r"), nullptr);
    return;
  }
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const std::string text = tmpfiles::read_text(sol);
  EXPECT_TRUE(has(text, "PRIMAL OBJECTIVE    : 1.56000000e+02")) << text;
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  ASSERT_EQ(KRV_readdata(env, task, lp.c_str()), 0);
  EXPECT_EQ(KRV_readsolution(env, task, KRV_SOL_BAS, sol.c_str()), 0);
  double pobj = 0;
  EXPECT_EQ(KRV_getprimalobj(env, task, KRV_SOL_BAS, &pobj), 0);
  EXPECT_NEAR(pobj, 156.0, 1e-6);
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
}

/* A task file with solutions: -o takes the integer one before the others,
 * the basic one before the interior one; a file that cannot be written
 * gives exit 1 whatever the optimizer answered. */
class ProgSolTest : public ProgTest {
 protected:
  /* production.lp as a task file with the solutions in sols defined */
  std::string kbt(const std::vector<int> &sols, const std::string &statfile = "") {
    KRVenv_t env = nullptr;
    KRVtask_t task = nullptr;
    EXPECT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    EXPECT_EQ(KRV_readdata(env, task,
                           (std::string(KORVA_SOURCE_DIR) + "/examples/production.lp").c_str()),
              0);
    for (int w : sols)
      EXPECT_EQ(solfiles::put(env, task, w, solfiles::random_solution(task, w, 1u + w)), 0);
    EXPECT_EQ(KRV_putstrparam(env, task, KRV_SPAR_STAT_FILE_NAME, statfile.c_str()), 0);
    const std::string path = files.path("task.kbt");
    EXPECT_EQ(KRV_writetask(task, path.c_str()), 0);
    KRV_deletetask(env, &task);
    KRV_deleteenv(&env);
    return path;
  }
};

TEST_F(ProgSolTest, ChoosesAndFails) {
  const std::string sol = files.path("task.sol");
  const int runstatus = solves() ? 0 : 2;
  outcome o = run(kbt({KRV_SOL_ITR, KRV_SOL_INT}) + " -o " + sol);
  EXPECT_EQ(o.status, runstatus) << o.err;
  std::string text = tmpfiles::read_text(sol);
  EXPECT_TRUE(has(text, "\nVARIABLES\n\n")) << "the integer solution's empty header:\n" << text;
  EXPECT_FALSE(has(text, "DUAL OBJECTIVE"));
  if (!solves()) {
    o = run(kbt({KRV_SOL_ITR, KRV_SOL_BAS}) + " -o " + sol);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "");
    text = tmpfiles::read_text(sol);
    EXPECT_TRUE(has(text, "\nVARIABLES\n")) << text;
    EXPECT_FALSE(has(text, "DUAL CONIC"));
    /* the basic solution's keys: as many BS as rows */
    int bs = 0;
    for (size_t k = 0; (k = text.find(" BS ", k)) != std::string::npos; ++k) ++bs;
    EXPECT_EQ(bs, 3);
  }
  const std::string dir = files.path("no_such_dir");
  o = run(kbt({KRV_SOL_ITR}) + " -o " + dir + "/x.sol");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "korva: cannot write the solution file " + dir + "/x.sol: response 1052\n");
}

/* A statistics file named by the task file is not written; one named by
 * the parameter file is. */
TEST_F(ProgSolTest, StatFileOnlyFromTheCommandLine) {
  const std::string stat = files.path("run.stat");
  const std::string task = kbt({}, stat);
  EXPECT_NE(run(task).status, 1);
  EXPECT_EQ(fopen(stat.c_str(), "r"), nullptr) << "named by the data only";
  const std::string par = files.path("stat.par");
  tmpfiles::write_text(par, "BEGIN KORVA\nKRV_SPAR_STAT_FILE_NAME " + stat + "\nEND KORVA\n");
  EXPECT_NE(run(task + " -p " + par).status, 1);
  EXPECT_TRUE(has(tmpfiles::read_text(stat), "numcon               = 3\n"));
}

}  // namespace
