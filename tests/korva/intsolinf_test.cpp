/* Measures of the integer solution through KRV_getsolutioninf. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "korva/korva_opt.h"
#include "road_script.h"

namespace {

using namespace roads;

class IntSolInfTest : public RoadTest {
 protected:
  /* The integer solution xx (xc = A xx recomputed unless given), every key BS. */
  void putint(const std::vector<double> &xx, std::vector<double> xc = {}) {
    const int m = task->numcon, n = task->numvar;
    if (xc.empty()) {
      xc.assign(m, 0.0);
      for (int j = 0; j < n; ++j)
        for (int k = task->aptrb[j]; k < task->aptre[j]; ++k)
          xc[task->asub[k]] += task->aval[k] * xx[j];
    }
    std::vector<int> skc(m, KRV_SK_BAS), skx(n, KRV_SK_BAS);
    ASSERT_EQ(KRV_putsolution(env, task, KRV_SOL_INT, skc.data(), skx.data(), nullptr,
                              xc.data(), xx.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
              0);
  }
  struct out {
    int r, prosta, solsta;
    double pobj, pbi, pcni, peqi, inti, dobj, dbi, dcni, deqi;
  };
  out get() {
    out o{-1, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7};
    o.r = KRV_getsolutioninf(env, task, KRV_SOL_INT, &o.prosta, &o.solsta, &o.pobj, &o.pbi,
                             &o.pcni, &o.peqi, &o.inti, &o.dobj, &o.dbi, &o.dcni, &o.deqi);
    return o;
  }
};

/* minimize x0 + 2 x1 - x2 + 0.5 over c0: x0 + x1 >= 1, c1: x1 + x2 <= 4,
 * 0 <= x <= 10: the objective, bound and equality violations recomputed
 * here, and the distance of each integer variable to the nearest integer. */
TEST_F(IntSolInfTest, LinearMeasures) {
  struct {
    std::vector<int> ints;
    std::vector<double> xx, xc;
    double pbi, peqi, inti;
  } cases[] = {
      {{0, 1, 2}, {2.5, 3.0000001, -1.75}, {}, 1.75, 0.0, 0.5},
      {{1}, {2.5, 3.0000001, -1.75}, {}, 1.75, 0.0, 1e-7},
      {{2}, {2.5, 3.0000001, -1.75}, {}, 1.75, 0.0, 0.25},
      {{}, {2.5, 0.5, 1.0}, {}, 0.0, 0.0, 0.0}, /* no integer variable */
      /* c0 at 0.25 under its bound 1 and off A xx = 3 by 2.75; x2 at 12 */
      {{0}, {3.0, 0.0, 12.0}, {0.25, 12.0}, 8.0, 2.75, 0.0},
  };
  for (auto &cs : cases) {
    fresh();
    for (int j : cs.ints) ASSERT_EQ(KRV_putvartype(env, task, j, KRV_VAR_TYPE_INT), 0);
    putint(cs.xx, cs.xc);
    task->prosta[KRV_SOL_INT] = KRV_PRO_STA_PRIM_FEAS;
    task->solsta[KRV_SOL_INT] = KRV_SOL_STA_INTEGER_OPTIMAL;
    const out o = get();
    ASSERT_EQ(o.r, 0);
    EXPECT_EQ(o.prosta, KRV_PRO_STA_PRIM_FEAS);
    EXPECT_EQ(o.solsta, KRV_SOL_STA_INTEGER_OPTIMAL);
    const double *x = cs.xx.data();
    EXPECT_DOUBLE_EQ(o.pobj, x[0] + 2 * x[1] - x[2] + 0.5);
    EXPECT_NEAR(o.pbi, cs.pbi, 1e-12);
    EXPECT_NEAR(o.peqi, cs.peqi, 1e-12);
    EXPECT_NEAR(o.inti, cs.inti, 1e-12);
    EXPECT_EQ(o.pcni, 0.0);
    for (double d : {o.dobj, o.dbi, o.dcni, o.deqi}) EXPECT_EQ(d, 0.0) << "no duals";
  }
  EXPECT_TRUE(err.lines.empty());
}

/* A quadratic objective term counts in the objective; the cone measure is 0. */
TEST_F(IntSolInfTest, QuadraticObjective) {
  for (int t : {KRV_PROBTYPE_QO, KRV_PROBTYPE_QCQO}) {
    fresh();
    maketype(t); /* QO: + 1/2 2 x0^2; QCQO: c1 gets + 1/2 x2^2 */
    ASSERT_EQ(KRV_putvartype(env, task, 0, KRV_VAR_TYPE_INT), 0);
    const std::vector<double> xx = {2.0, 0.5, 1.0};
    std::vector<double> xc = {2.5, 1.5};
    if (t == KRV_PROBTYPE_QCQO) xc[1] += 0.5;
    putint(xx, xc);
    const out o = get();
    ASSERT_EQ(o.r, 0);
    const double q = t == KRV_PROBTYPE_QO ? 0.5 * 2.0 * 4.0 : 0.0;
    EXPECT_DOUBLE_EQ(o.pobj, 2.0 + 1.0 - 1.0 + 0.5 + q);
    EXPECT_EQ(o.peqi, 0.0);
    EXPECT_EQ(o.pcni, 0.0);
    EXPECT_EQ(o.inti, 0.0);
  }
}

TEST_F(IntSolInfTest, Refusals) {
  for (int t : {KRV_PROBTYPE_CONIC, KRV_PROBTYPE_GECO, KRV_PROBTYPE_MIXED}) {
    fresh();
    maketype(t);
    putint({2.5, 0.0, 0.0});
    err.lines.clear();
    const out o = get();
    EXPECT_EQ(o.r, KRV_RES_ERR_MIXED_PROBLEM) << t;
    EXPECT_EQ(err.all(),
              "KORVA Error 1501   -  The problem contains both conic and nonlinear constraints. \n");
    for (double d : {o.pobj, o.pbi, o.pcni, o.peqi, o.inti}) EXPECT_EQ(d, 0.0);
    EXPECT_EQ(o.prosta, 0);
    EXPECT_EQ(o.solsta, 0);
  }
  fresh();
  err.lines.clear();
  EXPECT_EQ(get().r, KRV_RES_ERR_UNDEF_SOLUTION);
  EXPECT_EQ(lasterr(), "KORVA Error 1265   -  The solution with code 2 is not defined. \n");
  EXPECT_EQ(KRV_getintsolinf(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr),
            KRV_RES_ERR_NULL_TASK);
}

/* Every output may be left out; the objective alone is still right. */
TEST_F(IntSolInfTest, OutputsMayBeNull) {
  putint({1.0, 2.0, 3.0});
  double pobj = 0.0;
  EXPECT_EQ(KRV_getintsolinf(task, nullptr, nullptr, &pobj, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(pobj, 1.0 + 4.0 - 3.0 + 0.5);
  EXPECT_EQ(KRV_getprimalobj(env, task, KRV_SOL_INT, &pobj), 0);
  EXPECT_EQ(pobj, 2.5);
}

TEST_F(IntSolInfTest, OutOfMemory) {
  putint({1.0, 2.0, 3.0});
  int failures = 0;
  out o{};
  o.r = -1;
  for (long k = 1; k < 10 && o.r != 0; ++k) {
    const long at = testalloc::calls() + k;
    testalloc::fail_at() = at;
    o = get();
    testalloc::fail_at() = 0;
    if (testalloc::calls() >= at) {
      ++failures;
      EXPECT_EQ(o.r, KRV_RES_ERR_SPACE);
    }
  }
  EXPECT_EQ(o.r, 0);
  EXPECT_EQ(failures, 2) << "the two scratch arrays";
}

}  // namespace
