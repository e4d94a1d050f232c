/* Quadratic cones whose head t also sits in a linear row: the scaling of
 * such a group must stay positive semidefinite, or A·H·A' loses its
 * factor and the iterates run away. */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qc_kkt.h"

namespace {

/* min t  s.t.  sum_i x_i² <= t²,  t + x_0 <= 100 (or t <= 100 alone),
 * nr sparse equality rows met by x_j = 0.1·((j mod 5) - 2), x in
 * [-10, 10], t >= 0. */
void build(KRVenv_t env, KRVtask_t task, int nx, int nr, bool withx0) {
  const int n = nx + 1, m = 2 + nr, t = nx;
  KRV_append(env, task, 1, m);
  KRV_append(env, task, 0, n);
  const double one = 1.0;
  KRV_putclist(env, task, 1, &t, &one);
  for (int j = 0; j < nx; ++j) KRV_putbound(env, task, 0, j, KRV_BK_RA, -10.0, 10.0);
  KRV_putbound(env, task, 0, t, KRV_BK_LO, 0.0, KRV_INFINITY);
  std::vector<int> qi, qj;
  std::vector<double> qv;
  for (int j = 0; j < nx; ++j) qi.push_back(j), qj.push_back(j), qv.push_back(2.0);
  qi.push_back(t), qj.push_back(t), qv.push_back(-2.0);
  KRV_putqconk(env, task, 0, (int)qi.size(), qi.data(), qj.data(), qv.data());
  KRV_putbound(env, task, 1, 0, KRV_BK_UP, -KRV_INFINITY, 0.0);
  KRV_putaij(env, task, 1, t, 1.0);
  if (withx0) KRV_putaij(env, task, 1, 0, 1.0);
  KRV_putbound(env, task, 1, 1, KRV_BK_UP, -KRV_INFINITY, 100.0);
  for (int k = 2; k < m; ++k) {
    double b = 0.0;
    for (int j = 0; j < nx; ++j) {
      if ((j * 7 + k * 3) % 5 > 1) continue;
      const double v = 1.0 + ((j + 2 * k) % 4);
      KRV_putaij(env, task, k, j, v);
      b += v * (0.1 * ((j % 5) - 2));
    }
    KRV_putbound(env, task, 1, k, KRV_BK_FX, b, b);
  }
  KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_QCONE);
}

/* Generated problems: error and check to 1e-6. */
TEST(QcSolveCone, HeadInARowSolvesToTheKktCheck) {
  struct Case {
    int nx, nr;
    bool withx0;
    double opt; /* NaN: the check alone */
  };
  /* nx 2, nr 1: the row fixes x_0 = -0.2 and leaves x_1 free, so t = 0.2 */
  const std::vector<Case> cases = {{2, 1, true, 0.2},    {2, 2, true, NAN},   {3, 2, true, NAN},
                                   {5, 5, true, NAN},    {20, 1, true, NAN},  {20, 2, true, NAN},
                                   {20, 5, true, NAN},   {20, 5, false, NAN}, {40, 8, true, NAN}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.nx) + " " + std::to_string(c.nr) + " " + std::to_string(c.withx0));
    KRVenv_t env = nullptr;
    KRVtask_t task = nullptr;
    ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    build(env, task, c.nx, c.nr, c.withx0);
    EXPECT_EQ(KRV_optimize(env, task), 0);
    const qckkt::Data d = qckkt::getdata(env, task);
    qckkt::Sol s;
    ASSERT_TRUE(qckkt::getsol(env, task, d.m, d.n, &s));
    EXPECT_EQ(s.prosta, KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(s.solsta, KRV_SOL_STA_OPTIMAL);
    const qckkt::Measures ms = qckkt::measures(d, s);
    EXPECT_LE(ms.worst(), 1e-6) << ms.relp << " " << ms.reld << " " << ms.relc;
    if (!std::isnan(c.opt)) {
      EXPECT_LE(qckkt::relerr(ms.obj, c.opt), 1e-6) << ms.obj;
    }
    KRV_deletetask(env, &task);
    KRV_deleteenv(&env);
  }
}

}  // namespace
