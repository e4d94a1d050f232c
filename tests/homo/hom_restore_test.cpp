/* The point the LP loop returns after numerical trouble.  Most passes
 * judge the iterate's stability on residual estimates, which hold only
 * while the directions solve their equations; near the end of scsd1 in
 * the dual form the normal-equation factor defers hundreds of pivots, one
 * direction misses its rows, and the point it leads to is judged on the
 * estimate.  The run then stalls in the next step's tries; what it
 * returns must be a point that passed the stability test on exact
 * residuals, not the spoiled iterate (relative dual infeasibility 0.81
 * before). */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "hom_lp.h"

namespace {

class HomRestore : public homlp_t::LpRun {};

TEST_F(HomRestore, StallReturnsAPointThatPassedOnExactResiduals) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  const std::string file = "netlib/scsd1";
  double tol = 0.0;
  const double ref = homlp_t::reference(file, &tol);
  ASSERT_FALSE(std::isnan(ref));
  load(file, KRV_SOLVE_DUAL, 1);
  run();
  const homlp_t::Measures me = measures();
  const double err = std::fabs(me.obj - ref) / std::max({1.0, std::fabs(me.obj), std::fabs(ref)});
  std::printf("%s dual, 1 thread: trmcode %d  iter %d  err %.1e  relp %.1e  reld %.1e\n",
              file.c_str(), res.trmcode, res.iter, err, me.relp, me.reld);
  if (res.trmcode == 0) {
    /* solved outright once the factor keeps its accuracy to the end */
    EXPECT_EQ(res.solsta, 1);
    EXPECT_LE(err, tol);
    EXPECT_LE(me.relp, 1e-8);
    EXPECT_LE(me.reld, 1e-8);
  } else {
    /* a stall: the last point judged stable on exact residuals, within
     * the relaxed tolerances the loop's own re-check allows */
    EXPECT_EQ(res.trmcode, 8);
    EXPECT_LE(me.relp, 1e-6);
    EXPECT_LE(me.reld, 1e-6);
    EXPECT_LE(err, 1e-6);
  }
}

}  // namespace
