#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "korva.h"
#include "qc_planted.h"
#include "support/memman_fixture.h"

namespace {

class QcPlanted : public testalloc::MemmanFixture {};

/* Each pass alone and all together on planted LPs: the postsolved point
 * satisfies the original rows and bounds and reaches glpsol's optimum. */
TEST_F(QcPlanted, EachPassKeepsTheOptimum) {
  if (!glpsol::available()) GTEST_SKIP() << "glpsol is absent";
  const std::pair<const char *, uint32_t> masks[] = {
      {"none", 0u},
      {"pfor", 1u << QCPRS_PASS_PFOR},
      {"elim", 1u << QCPRS_PASS_ELIM},
      {"dfor", 1u << QCPRS_PASS_DFOR},
      {"dupr", 1u << QCPRS_PASS_DUPR},
      {"dupc", 1u << QCPRS_PASS_DUPC},
      {"sparse", 1u << QCPRS_PASS_SPARSE},
      {"final", 1u << QCPRS_PASS_FINAL},
      {"all", QCPRS_PASS_ALL},
  };
  int reduced[QCPRS_NPASS] = {};
  for (int rep = 0; rep < 200; ++rep) {
    std::mt19937 rng(1000 + rep);
    const qct::Model md = qct::plantedlp(rng);
    const double ref = qct::glpsolopt(md, std::to_string(rep));
    ASSERT_FALSE(std::isnan(ref)) << rep;
    for (auto &mk : masks) {
      SCOPED_TRACE(std::string(mk.first) + " " + std::to_string(rep));
      const qct::MaskSolve s = qct::solvemask(md, mk.second, mm);
      ASSERT_EQ(s.rc, 0);
      ASSERT_EQ(s.status, 0);
      EXPECT_LE(qct::violation(md, s.x), 1e-7);
      EXPECT_LE(std::fabs(s.obj - ref) / (1.0 + std::fabs(ref)), 1e-6) << s.obj << " " << ref;
      EXPECT_LE(std::fabs(s.pobj - ref) / (1.0 + std::fabs(ref)), 1e-6) << s.pobj << " " << ref;
      EXPECT_LE(std::fabs(s.dobj - ref) / (1.0 + std::fabs(ref)), 1e-6) << s.dobj << " " << ref;
      for (int k = 0; k < QCPRS_NPASS; ++k)
        if (mk.second == (1u << k)) reduced[k] += s.passcols[k] + s.passrows[k];
    }
  }
  /* the planted structure is found */
  EXPECT_GT(reduced[QCPRS_PASS_PFOR], 0);
  EXPECT_GT(reduced[QCPRS_PASS_ELIM], 0);
  EXPECT_GT(reduced[QCPRS_PASS_DFOR], 0);
  EXPECT_GT(reduced[QCPRS_PASS_DUPR], 0);
  EXPECT_GT(reduced[QCPRS_PASS_DUPC], 0);
}

}  // namespace

namespace {

/* A problem the presolve solves outright keeps its values through
 * KRV_optimize: min x0 + 2 x1 with x0 + x1 = 2, x0, x1 in [0, 1]. */
TEST(QcPresolved, ValuesOfASolvedProblem) {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 1, 2, &task), 0);
  KRV_append(env, task, 1, 1);
  KRV_append(env, task, 0, 2);
  const double c[2] = {1.0, 2.0};
  for (int j = 0; j < 2; ++j) {
    KRV_putclist(env, task, 1, &j, &c[j]);
    KRV_putbound(env, task, 0, j, KRV_BK_RA, 0.0, 1.0);
    KRV_putaij(env, task, 0, j, 1.0);
  }
  KRV_putbound(env, task, 1, 0, KRV_BK_FX, 2.0, 2.0);
  KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_QCONE);
  ASSERT_EQ(KRV_optimize(env, task), 0);
  double xx[2] = {-1, -1}, pobj = 0.0, xc[1], y[1], slc[1], suc[1], slx[2], sux[2], snx[2];
  int prosta = -1, solsta = -1, skc[1], skx[2];
  KRV_getsolution(env, task, KRV_SOL_ITR, &prosta, &solsta, skc, skx, nullptr, xc, xx, y, slc, suc,
                  slx, sux, snx);
  KRV_getprimalobj(env, task, KRV_SOL_ITR, &pobj);
  EXPECT_NEAR(xx[0], 1.0, 1e-12);
  EXPECT_NEAR(xx[1], 1.0, 1e-12);
  EXPECT_NEAR(pobj, 3.0, 1e-12);
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
}

}  // namespace
