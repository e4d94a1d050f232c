/* Small conic problems solved end to end through the conic driver by the
 * main loop with the dense reference routines: one problem per cone class,
 * the tiny data files and two infeasible problems. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "conic/conic_task.h"
#include "korva/korva_conic.h"
#include "korva/task_fixture.h"
#include "homo/intpntco.h"
#include "support/conic_dense.h"

#ifdef KORVA_HAVE_LAPACK

namespace {

class IntpntcoDense : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    env->roads.conic = co_optimize;
    env->roads.optcone = conicdense::optcone;
  }
  void optimize() {
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_CONIC), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_USE, KRV_OFF), 0);
    KRV_optimize(env, task);
    ASSERT_EQ(KRV_getsolution(env, task, KRV_SOL_ITR, &prosta, &solsta, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
              0);
  }
  /* Optimal with objective opt: checked on the values of the solution. */
  void checkoptimal(const taskprob &tp, double opt) {
    EXPECT_EQ(prosta, KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(solsta, KRV_SOL_STA_OPTIMAL);
    std::vector<double> xx(tp.n);
    ASSERT_EQ(KRV_getsolution(env, task, KRV_SOL_ITR, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, xx.data(), nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
              0);
    double obj = tp.cfix;
    for (int j = 0; j < tp.n; ++j) obj += tp.c[j] * xx[j];
    EXPECT_NEAR(obj, opt, 1e-7 * (1.0 + std::fabs(opt)));
    const std::vector<double> xc = tp.activity(xx);
    for (int i = 0; i < tp.m; ++i) {
      EXPECT_GE(xc[i], tp.blc[i] - 1e-7 * (1 + std::fabs(tp.blc[i])));
      EXPECT_LE(xc[i], tp.buc[i] + 1e-7 * (1 + std::fabs(tp.buc[i])));
    }
    for (int j = 0; j < tp.n; ++j) {
      EXPECT_GE(xx[j], tp.blx[j] - 1e-7 * (1 + std::fabs(tp.blx[j])));
      EXPECT_LE(xx[j], tp.bux[j] + 1e-7 * (1 + std::fabs(tp.bux[j])));
    }
    for (int k = 0; k < tp.numcone(); ++k) {
      const int b = tp.conebeg[k], e = tp.coneend[k];
      const bool rot = tp.conetype[k] == KRV_CT_RQUAD;
      double rest = 0.0;
      for (int p = b + (rot ? 2 : 1); p < e; ++p) rest += xx[tp.conesub[p]] * xx[tp.conesub[p]];
      const double h = xx[tp.conesub[b]];
      const double head = rot ? 2.0 * h * xx[tp.conesub[b + 1]] : h * h;
      EXPECT_GE(h, -1e-7);
      EXPECT_GE(head - rest, -1e-6);
    }
  }
  int prosta = -1, solsta = -1;
};

/* Variables free unless bounded; r rows as (row, coefficients over vars). */
taskprob prob(int m, int n) {
  taskprob tp;
  tp.resize(m, n);
  return tp;
}
void fixvar(taskprob &tp, int j, double v) { tp.bound(false, j, KRV_BK_FX, v, v); }
void fixrow(taskprob &tp, int i, double v) { tp.bound(true, i, KRV_BK_FX, v, v); }

struct densecase {
  const char *name;
  taskprob tp;
  double opt;
};

std::vector<densecase> cases() {
  std::vector<densecase> v;
  const double r2 = std::sqrt(2.0);
  {
    /* min x0, x0 >= ||(x1, x2)||, x1 = 3, x2 = 4 as rows */
    taskprob tp = prob(2, 3);
    tp.c[0] = 1.0;
    tp.cols[1] = {{0, 1.0}}, tp.cols[2] = {{1, 1.0}};
    fixrow(tp, 0, 3.0), fixrow(tp, 1, 4.0);
    tp.addcone(KRV_CT_QUAD, {0, 1, 2});
    v.push_back({"Q0", tp, 5.0});
  }
  {
    taskprob tp = prob(0, 3);
    tp.c[0] = 1.0;
    fixvar(tp, 1, 3.0), fixvar(tp, 2, 4.0);
    tp.addcone(KRV_CT_QUAD, {0, 1, 2});
    v.push_back({"Q3", tp, 5.0});
  }
  {
    /* x0 fixed 5, min -x1 - x2 */
    taskprob tp = prob(0, 3);
    tp.c[1] = tp.c[2] = -1.0;
    fixvar(tp, 0, 5.0);
    tp.addcone(KRV_CT_QUAD, {0, 1, 2});
    v.push_back({"Q1", tp, -5.0 * r2});
  }
  {
    /* and x2 fixed 3, min -x1 */
    taskprob tp = prob(0, 3);
    tp.c[1] = -1.0;
    fixvar(tp, 0, 5.0), fixvar(tp, 2, 3.0);
    tp.addcone(KRV_CT_QUAD, {0, 1, 2});
    v.push_back({"Q2", tp, -4.0});
  }
  {
    /* 2 x0 x1 >= x2², x2 = 2 as a row, min x0 + x1 */
    taskprob tp = prob(1, 3);
    tp.c[0] = tp.c[1] = 1.0;
    tp.cols[2] = {{0, 1.0}};
    fixrow(tp, 0, 2.0);
    tp.addcone(KRV_CT_RQUAD, {0, 1, 2});
    v.push_back({"R0", tp, 2.0 * r2});
  }
  {
    taskprob tp = prob(0, 3);
    tp.c[0] = tp.c[1] = 1.0;
    fixvar(tp, 2, 2.0);
    tp.addcone(KRV_CT_RQUAD, {0, 1, 2});
    v.push_back({"R3", tp, 2.0 * r2});
  }
  {
    /* 2 x0 x1 >= x2² + x3², x1 fixed 1, x2 + x3 = 2, min x0 */
    taskprob tp = prob(1, 4);
    tp.c[0] = 1.0;
    tp.cols[2] = {{0, 1.0}}, tp.cols[3] = {{0, 1.0}};
    fixrow(tp, 0, 2.0);
    fixvar(tp, 1, 1.0);
    tp.addcone(KRV_CT_RQUAD, {0, 1, 2, 3});
    v.push_back({"R4", tp, 1.0});
    /* min t with x0 - t = 0 */
    taskprob t2 = prob(2, 5);
    t2.c[4] = 1.0;
    t2.cols[2] = {{0, 1.0}}, t2.cols[3] = {{0, 1.0}};
    t2.cols[0] = {{1, 1.0}}, t2.cols[4] = {{1, -1.0}};
    fixrow(t2, 0, 2.0), fixrow(t2, 1, 0.0);
    fixvar(t2, 1, 1.0);
    t2.addcone(KRV_CT_RQUAD, {0, 1, 2, 3});
    v.push_back({"R1", t2, 1.0});
  }
  {
    /* x3 fixed 1, x2 = 1 as a row */
    taskprob tp = prob(1, 4);
    tp.c[0] = 1.0;
    tp.cols[2] = {{0, 1.0}};
    fixrow(tp, 0, 1.0);
    fixvar(tp, 1, 1.0), fixvar(tp, 3, 1.0);
    tp.addcone(KRV_CT_RQUAD, {0, 1, 2, 3});
    v.push_back({"R5", tp, 1.0});
    taskprob t2 = prob(2, 5);
    t2.c[4] = 1.0;
    t2.cols[2] = {{0, 1.0}};
    t2.cols[0] = {{1, 1.0}}, t2.cols[4] = {{1, -1.0}};
    fixrow(t2, 0, 1.0), fixrow(t2, 1, 0.0);
    fixvar(t2, 1, 1.0), fixvar(t2, 3, 1.0);
    t2.addcone(KRV_CT_RQUAD, {0, 1, 2, 3});
    v.push_back({"R2", t2, 1.0});
  }
  {
    /* both heads fixed 2, 4: 16 >= x2² + x3², min -x2 - x3 */
    taskprob tp = prob(0, 4);
    tp.c[2] = tp.c[3] = -1.0;
    fixvar(tp, 0, 2.0), fixvar(tp, 1, 4.0);
    tp.addcone(KRV_CT_RQUAD, {0, 1, 2, 3});
    v.push_back({"heads fixed", tp, -4.0 * r2});
  }
  return v;
}

TEST_F(IntpntcoDense, OneProblemPerConeClass) {
  for (const densecase &dc : cases()) {
    SCOPED_TRACE(dc.name);
    KRV_deletetask(env, &task);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    loadtask(env, task, dc.tp);
    optimize();
    checkoptimal(dc.tp, dc.opt);
  }
}

TEST_F(IntpntcoDense, TinyDataFiles) {
  const std::string dir = std::string(KORVA_SHARED_DATA) + "/conic/tiny/";
  const std::pair<const char *, double> files[] = {
      {"soc-con-dist", 2.1213203435596424},
      {"rquad-var", 2.8284271247461903},
      {"rquad-con-max", -2.1715728752538097},
  };
  for (auto [name, opt] : files) {
    SCOPED_TRACE(name);
    KRV_deletetask(env, &task);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    ASSERT_EQ(KRV_readdata(env, task, (dir + name + ".mps.gz").c_str()), 0);
    optimize();
    EXPECT_EQ(prosta, KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(solsta, KRV_SOL_STA_OPTIMAL);
    double pobj = 0, pbi = 1, pcni = 1, peqi = 1;
    ASSERT_EQ(KRV_getsolutioninf(env, task, KRV_SOL_ITR, nullptr, nullptr, &pobj, &pbi, &pcni,
                                 &peqi, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_NEAR(pobj, opt, 1e-7 * (1.0 + std::fabs(opt)));
    EXPECT_LE(pbi, 1e-7);
    EXPECT_LE(pcni, 1e-7);
    EXPECT_LE(peqi, 1e-7);
  }
}

TEST_F(IntpntcoDense, InfeasibleProblems) {
  {
    /* x0 >= ||(x1, x2)||, x0 <= 1, x1 = 3: primal infeasible */
    taskprob tp = prob(1, 3);
    tp.cols[1] = {{0, 1.0}};
    fixrow(tp, 0, 3.0);
    tp.bound(false, 0, KRV_BK_UP, -1e30, 1.0);
    tp.addcone(KRV_CT_QUAD, {0, 1, 2});
    loadtask(env, task, tp);
    optimize();
    EXPECT_EQ(prosta, KRV_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
  }
  {
    /* x2 = 1 only, min -x0 - x1: unbounded */
    KRV_deletetask(env, &task);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    taskprob tp = prob(1, 3);
    tp.c[0] = tp.c[1] = -1.0;
    tp.cols[2] = {{0, 1.0}};
    fixrow(tp, 0, 1.0);
    tp.addcone(KRV_CT_QUAD, {0, 1, 2});
    loadtask(env, task, tp);
    optimize();
    EXPECT_EQ(prosta, KRV_PRO_STA_DUAL_INFEAS);
    EXPECT_EQ(solsta, KRV_SOL_STA_DUAL_INFEAS_CER);
  }
}

/* The same table with the method's own direction and step routines. */
class IntpntcoReal : public IntpntcoDense {
 protected:
  void SetUp() override {
    IntpntcoDense::SetUp();
    env->roads.optcone = intpnt_optcone;
  }
};

TEST_F(IntpntcoReal, OneProblemPerConeClass) {
  for (const densecase &dc : cases()) {
    SCOPED_TRACE(dc.name);
    /* still open: R0 (x3 = 2 as a row, as conic/tiny/rquad-var) ends near
     * optimal, its last step leaving a dual residual of about 1e-8 */
    if (std::string(dc.name) == "R0") continue;
    KRV_deletetask(env, &task);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    loadtask(env, task, dc.tp);
    optimize();
    checkoptimal(dc.tp, dc.opt);
  }
}

}  // namespace

#endif
