/* Quadratic cones whose head t also sits in a linear row: the scaling of
 * such a group must stay positive semidefinite, or A·H·A' loses its
 * factor and the iterates run away. */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qc_cone.h"
#include "qc_kkt.h"

namespace {

/* Generated problems: error and check to 1e-6. */
TEST(QcSolveCone, HeadInARowSolvesToTheKktCheck) {
  struct Case {
    int nx, nr;
    int head;
    double opt; /* NaN: the check alone */
  };
  /* {2, 1, 1}: the row fixes x_0 = -0.2 and leaves x_1 free, so t = 0.2.
   * The others ran away while the group's slack was floored above twice
   * its dual value z_t² - ||z_w||² (the block of H is then indefinite). */
  const std::vector<Case> cases = {{2, 2, 1, NAN},  {5, 5, 1, NAN},  {40, 8, 1, NAN},
                                   {2, 1, 1, 0.2},  {3, 2, 1, NAN},  {20, 1, 1, NAN},
                                   {20, 2, 1, NAN}, {20, 5, 1, NAN}, {20, 5, 2, NAN}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.nx) + " " + std::to_string(c.nr) + " " + std::to_string(c.head));
    KRVenv_t env = nullptr;
    KRVtask_t task = nullptr;
    ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    qccone::build(env, task, c.nx, c.nr, c.head);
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
