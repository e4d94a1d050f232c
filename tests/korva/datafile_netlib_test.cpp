/* Every Netlib LP through the LP format: MPS in, LP out and back in gives
 * the same problem; with generic names glpsol reads the same LP file and
 * finds the published optimum. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "glpsol_run.h"
#include "lp_files.h"
#include "task_fixture.h"

namespace {

const std::string NETLIB = std::string(KORVA_SHARED_DATA) + "/netlib/";

struct Problem {
  std::string name;
  double optimum; /* the reference optimum, objective constant included */
};

void PrintTo(const Problem &p, std::ostream *os) { *os << p.name; }

/* The problems listed in OPTIMA.tsv with their optima; one placeholder
 * entry when the data are not there. */
std::vector<Problem> problems() {
  std::vector<Problem> list;
  std::ifstream in(NETLIB + "OPTIMA.tsv");
  std::string line;
  int column = -1;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, '\t');) fields.push_back(f);
    if (column < 0) {
      for (size_t k = 0; k < fields.size(); ++k)
        if (fields[k] == "opt_highs_1.15") column = (int)k;
      continue;
    }
    if ((int)fields.size() > column)
      list.push_back({fields[0], std::strtod(fields[column].c_str(), nullptr)});
  }
  if (list.empty()) list.push_back({"", 0.0});
  return list;
}

/* The peer's simplex needs from seven seconds to minutes on these. */
const std::set<std::string> SLOW_FOR_THE_PEER = {"dfl001", "fit2d",  "maros-r7", "pilot87",
                                                  "qap12",  "qap15", "stocfor3"};

class NetlibLp : public TaskTest, public ::testing::WithParamInterface<Problem> {};

int ranged_rows(const krvtask *t) {
  int n = 0;
  for (int i = 0; i < t->numcon; ++i) n += t->bkc[i] == KRV_BK_RA;
  return n;
}

/* MPS in, LP out with the task's names, LP in: the same problem. */
TEST_P(NetlibLp, RoundTrip) {
  const Problem &p = GetParam();
  if (p.name.empty()) GTEST_SKIP() << "the Netlib data are not there: " << NETLIB;
  const std::string mps = NETLIB + p.name + ".mps.gz", lp = lpfiles::temp_path("named.lp");
  /* fixed-point numbers with ten decimals, as the exponent form has: some
   * Netlib values carry nine */
  task->iparval[KRV_IPAR_WRITE_PRECISION] = 10;
  testing::internal::CaptureStdout();
  ASSERT_EQ(KRV_readdata(env, task, mps.c_str()), 0) << err.all();
  ASSERT_EQ(KRV_writedata(env, task, lp.c_str()), 0) << err.all();
  KRVtask_t back = nullptr;
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &back), 0);
  const int r = KRV_readdata(env, back, lp.c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, 0) << err.all();
  lpfiles::Model a = lpfiles::model_of(task), b = lpfiles::model_of(back);
  KRV_deletetask(env, &back);
  std::remove(lp.c_str());
  EXPECT_EQ(lpfiles::fold(a, &b), "");
  EXPECT_EQ(lpfiles::diff(a, b, 1e-10), "");
}

/* The LP file with generic names read by glpsol: the rows, the columns
 * with the slacks and the constant's column, and the reference optimum. */
TEST_P(NetlibLp, ReadByGlpsol) {
  const Problem &p = GetParam();
  if (p.name.empty()) GTEST_SKIP() << "the Netlib data are not there: " << NETLIB;
  if (!glpsol::available()) GTEST_SKIP() << "glpsol (glpk-utils) is not installed";
  if (SLOW_FOR_THE_PEER.count(p.name)) GTEST_SKIP() << "the peer is slow on " << p.name;
  const std::string mps = NETLIB + p.name + ".mps.gz", lp = lpfiles::temp_path("generic.lp");
  task->iparval[KRV_IPAR_WRITE_GENERIC_NAMES] = 1;
  ASSERT_EQ(KRV_readdata(env, task, mps.c_str()), 0) << err.all();
  ASSERT_EQ(KRV_writedata(env, task, lp.c_str()), 0) << err.all();
  const glpsol::Result res = glpsol::solve(lp, lpfiles::temp_path("generic.out"));
  std::remove(lp.c_str());
  ASSERT_TRUE(res.ran) << "glpsol did not read " << p.name;
  EXPECT_EQ(res.rows, task->numcon);
  EXPECT_EQ(res.cols, task->numvar + ranged_rows(task) + (task->cfix != 0.0));
  EXPECT_EQ(res.status, "OPTIMAL");
  EXPECT_LE(std::fabs(res.objective - p.optimum), 1e-6 * std::fmax(1.0, std::fabs(p.optimum)))
      << res.objective << " vs " << p.optimum;
}

INSTANTIATE_TEST_SUITE_P(Netlib, NetlibLp, ::testing::ValuesIn(problems()),
                         [](const ::testing::TestParamInfo<Problem> &info) {
                           std::string n = info.param.name.empty() ? "absent" : info.param.name;
                           for (char &c : n)
                             if (!isalnum((unsigned char)c)) c = '_';
                           return n;
                         });

}  // namespace
