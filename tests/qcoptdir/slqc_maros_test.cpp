#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "korva.h"
#include "korva/korva_opt.h"
#include "qc_maskrun.h"

namespace {

const std::string DIR = std::string(KORVA_SHARED_DATA) + "/maros/";

/* opt_bpmpd of OPTIMA.tsv by file name */
std::map<std::string, double> optima() {
  std::map<std::string, double> opt;
  std::ifstream f(DIR + "OPTIMA.tsv");
  std::string line;
  std::getline(f, line);
  while (std::getline(f, line)) {
    std::istringstream ss(line);
    std::string name, field;
    std::getline(ss, name, '\t');
    for (int i = 0; i < 7; ++i) std::getline(ss, field, '\t');
    opt[name] = std::atof(field.c_str());
  }
  return opt;
}

/* An environment and a task holding the QP read from the set. */
bool readqp(const std::string &name, KRVenv_t *env, KRVtask_t *task) {
  return KRV_makeenv(env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0 &&
         KRV_maketask(*env, nullptr, 0, 0, task) == 0 &&
         KRV_putintparam(*env, *task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS) == 0 &&
         KRV_readdata(*env, *task, (DIR + name + ".QPS.gz").c_str()) == 0;
}

/* The QPs of small-half.txt as they are, on the QC road: objective against
 * the published optimum.  The four listed are open: stalls (QRECIPE,
 * QBORE3D, QFORPLAN) and a refusal of VALUES's objective as not convex. */
TEST(QcSolveQpFull, SmallHalfQpsUnchanged) {
  std::ifstream list(DIR + "small-half.txt");
  if (!list) GTEST_SKIP() << "the Maros-Meszaros data are absent";
  const auto opt = optima();
  const std::set<std::string> open = {"QRECIPE", "QBORE3D", "QFORPLAN", "VALUES"};
  /* the interior point stalls at the optimum once the parallel-row pass
   * has substituted QSCFXM1's doubleton; its objective still counts */
  const std::set<std::string> stalls = {"QSCFXM1"};
  std::string name;
  int solved = 0;
  while (std::getline(list, name)) {
    if (name.empty() || open.count(name)) continue;
    SCOPED_TRACE(name);
    KRVenv_t env = nullptr;
    KRVtask_t task = nullptr;
    ASSERT_TRUE(readqp(name, &env, &task));
    KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_QCONE);
    const int rc = KRV_optimize(env, task);
    if (stalls.count(name) && rc == KRV_RES_TRM_STALL) {
      std::printf("%s: stall at the optimum\n", name.c_str());
    } else {
      EXPECT_EQ(rc, 0);
    }
    double pobj = 0.0;
    KRV_getprimalobj(env, task, KRV_SOL_ITR, &pobj);
    const double ref = opt.at(name);
    EXPECT_LE(std::fabs(pobj - ref) / (1.0 + std::fabs(ref)), 1e-6) << pobj << " " << ref;
    ++solved;
    KRV_deletetask(env, &task);
    KRV_deleteenv(&env);
  }
  EXPECT_EQ(solved, 62);
}

/* The same QPs with the presolve passes on and off: the same outcome,
 * both objectives at the published optimum. */
TEST(QcPassesQpFull, SmallHalfPassesOnAndOff) {
  std::ifstream list(DIR + "small-half.txt");
  if (!list) GTEST_SKIP() << "the Maros-Meszaros data are absent";
  const auto opt = optima();
  /* open on the QC road whatever the passes (stalls, a refused objective) */
  const std::set<std::string> open = {"QRECIPE", "QBORE3D", "QFORPLAN", "VALUES"};
  int solved = 0;
  for (std::string name; std::getline(list, name);) {
    if (name.empty() || open.count(name)) continue;
    SCOPED_TRACE(name);
    KRVenv_t env = nullptr;
    KRVtask_t task = nullptr;
    ASSERT_TRUE(readqp(name, &env, &task));
    spmat av{};
    optprob prob{};
    KRV_getoptprob(task, &av, &prob);
    const qct::MaskSolve on = qct::solveprob(prob, QCPRS_PASS_ALL, prob.memman);
    const qct::MaskSolve off = qct::solveprob(prob, 0, prob.memman);
    const double ref = opt.at(name);
    EXPECT_EQ(on.rc, 0);
    EXPECT_EQ(off.rc, 0);
    /* solved, or stalled at the optimum (QSCFXM1 with the passes) */
    EXPECT_EQ(on.status == 0 || on.status == 2, off.status == 0 || off.status == 2);
    EXPECT_LE(std::fabs(on.pobj - ref) / (1.0 + std::fabs(ref)), 1e-6) << on.pobj << " " << ref;
    EXPECT_LE(std::fabs(off.pobj - ref) / (1.0 + std::fabs(ref)), 1e-6) << off.pobj << " " << ref;
    ++solved;
    KRV_deletetask(env, &task);
    KRV_deleteenv(&env);
  }
  EXPECT_EQ(solved, 62);
}

}  // namespace
