/* Netlib LPs read with KRV_readdata and solved by KRV_optimize with the
 * primal simplex: only the basic solution is written; its basis, built
 * here from the status keys and refactored by the LU, gives x_B and y
 * whose bounds, reduced-cost signs and objective are checked against
 * REFERENCE.tsv; the data is left as read; a second run starts from the
 * stored keys and ends after the one pass that declares the optimum.
 * The runs ask for the basis check's precision, 1e-9. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korva/korva_int.h"
#include "pivot/netlib_cases.h"

namespace {

using namespace simtest;

/* LPs on which the road does not pass yet; none at present. */
const char *const PENDING[] = {""};

/* The task's basic solution in the form of the basis check. */
struct TaskBasis {
  std::vector<basis> bas;
  std::vector<int> skc, skx;
  std::vector<double> xc, xx;
};

TaskBasis taskbasis(KRVtask_t task, int *nbasic) {
  const int m = task->numcon, n = task->numvar;
  TaskBasis r;
  r.skc.resize(m);
  r.skx.resize(n);
  r.xc.resize(m);
  r.xx.resize(n);
  KRV_getsolution(task->env, task, KRV_SOL_BAS, nullptr, nullptr, r.skc.data(), r.skx.data(),
                  nullptr, r.xc.data(), r.xx.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr);
  for (int i = 0; i < m; ++i)
    if (r.skc[i] == KRV_SK_BAS) r.bas.push_back(basis{PIV_SLK, i});
  for (int j = 0; j < n; ++j)
    if (r.skx[j] == KRV_SK_BAS) r.bas.push_back(basis{PIV_STR, j});
  *nbasic = (int)r.bas.size();
  r.bas.resize(std::max(m, *nbasic));
  return r;
}

bool same_data(const Lp &a, const Lp &b) {
  return a.bkc == b.bkc && a.blc == b.blc && a.buc == b.buc && a.bkx == b.bkx &&
         a.blx == b.blx && a.bux == b.bux && a.c == b.c && a.cc == b.cc && a.cfix == b.cfix &&
         a.cols == b.cols;
}

void solve_and_check(const Case &c) {
  if (std::find_if(std::begin(PENDING), std::end(PENDING),
                   [&](const char *p) { return c.name == p; }) != std::end(PENDING))
    GTEST_SKIP() << c.name << " is pending";
  Netlib nl(c);
  if (!nl.ok) GTEST_SKIP() << "cannot read " << c.name;
  const std::string dir = NETLIB + (c.dir.empty() ? "" : "/" + c.dir);
  auto refs = references(dir);
  ASSERT_TRUE(refs.count(c.name)) << "no reference for " << c.name;
  ASSERT_EQ(KRV_putintparam(nl.env, nl.task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_PRIMAL_SIMPLEX),
            0);
  /* the basis check's precision */
  ASSERT_EQ(KRV_putdouparam(nl.env, nl.task, KRV_DPAR_BASIS_TOL_X, 1e-9), 0);
  ASSERT_EQ(KRV_putdouparam(nl.env, nl.task, KRV_DPAR_BASIS_TOL_S, 1e-9), 0);
  ASSERT_EQ(KRV_optimize(nl.env, nl.task), 0);
  KRVtask_t task = nl.task;
  EXPECT_EQ(task->soldef[KRV_SOL_ITR], 0);
  ASSERT_EQ(task->soldef[KRV_SOL_BAS], 1);
  EXPECT_EQ(task->solsta[KRV_SOL_BAS], KRV_SOL_STA_OPTIMAL);
  EXPECT_TRUE(same_data(lp_from_task(task), nl.lp)) << "the data changed";
  int nb = 0;
  TaskBasis r = taskbasis(task, &nb);
  ASSERT_EQ(nb, nl.lp.m) << "basic keys";
  check_basis(nl.lp, r, nl.mm, refs[c.name]);

  ASSERT_EQ(KRV_optimize(nl.env, task), 0);
  EXPECT_EQ(task->solsta[KRV_SOL_BAS], KRV_SOL_STA_OPTIMAL);
  EXPECT_EQ(task->iinf[KRV_IINF_SIM_ITER], 1) << "warm start";
  TaskBasis w = taskbasis(task, &nb);
  EXPECT_EQ(w.skc, r.skc);
  EXPECT_EQ(w.skx, r.skx);
}

/* The LPs of OPTIMA.tsv with at most 10,000 nonzeros, or all the others
 * (the slow three left to the benchmark) and Kennington's. */
std::vector<Case> cases(bool large) {
  std::vector<Case> v;
  for (auto &r : read_tsv(NETLIB + "/OPTIMA.tsv")) {
    if (r.size() < 5) continue;
    if ((std::stol(r[4]) > 10000) != large) continue;
    if (std::find(std::begin(SLOW), std::end(SLOW), r[0]) != std::end(SLOW)) continue;
    v.push_back({"", r[0], 0});
  }
  if (large)
    for (auto &r : read_tsv(NETLIB + "/kennington/REFERENCE.tsv"))
      v.push_back({"kennington", r[0], 0});
  return v;
}

std::string name(const ::testing::TestParamInfo<Case> &info) {
  std::string s = (info.param.dir.empty() ? "" : info.param.dir + "_") + info.param.name;
  for (char &ch : s)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return s;
}

class PrisimRoadNetlib : public ::testing::TestWithParam<Case> {};
TEST_P(PrisimRoadNetlib, SolvedAndChecked) { solve_and_check(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Small, PrisimRoadNetlib, ::testing::ValuesIn(cases(false)), name);

class PrisimRoadLpFull : public ::testing::TestWithParam<Case> {};
TEST_P(PrisimRoadLpFull, SolvedAndChecked) {
  if (!release_build()) GTEST_SKIP() << "full data sets run in release builds";
  solve_and_check(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Large, PrisimRoadLpFull, ::testing::ValuesIn(cases(true)), name);

}  // namespace
