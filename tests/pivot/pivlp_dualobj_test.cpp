#include <gtest/gtest.h>

#include <cfloat>

#include "pivot/pivlp.h"

/* min x, x >= 1: the reduced cost 1 at the lower bound gives 1. */
TEST(PivlpDualobj, LowerBoundedVariable) {
  int skx = 3;
  double blx = 1.0, bux = 1e30, s = 1.0;
  EXPECT_DOUBLE_EQ(pivlp_dualobj(0, 1, 0.0, nullptr, nullptr, nullptr, &blx, &bux, nullptr, &skx,
                                 nullptr, &s),
                   1.0);
}

/* Every key of the sum: constraints by bound key FX, status 3, 4 (and a
 * basic one that adds nothing); variables by status 3, 4, 5 and basic. */
TEST(PivlpDualobj, TermsByKey) {
  const int bkc[4] = {2, 0, 1, 4};
  const int skc[4] = {1, 3, 4, 1};
  const double blc[4] = {2.0, 3.0, -1e30, -5.0}, buc[4] = {2.0, 1e30, 7.0, 5.0};
  const double y[4] = {0.5, 0.25, -2.0, 9.0};
  const int skx[4] = {3, 4, 5, 1};
  const double blx[4] = {1.0, 0.0, 4.0, -3.0}, bux[4] = {1e30, 6.0, 4.0, 3.0};
  const double s[4] = {1.5, -0.5, 2.0, 8.0};
  double want = 10.0 + 2.0 * 0.5 + 3.0 * 0.25 + 7.0 * -2.0 + 1.0 * 1.5 + 6.0 * -0.5 + 4.0 * 2.0;
  EXPECT_DOUBLE_EQ(pivlp_dualobj(4, 4, 10.0, bkc, blc, buc, blx, bux, skc, skx, y, s), want);
  /* without bound keys every constraint reads as fixed at blc */
  double want2 = 10.0 + (2.0 * 0.5 + 3.0 * 0.25 + 0.0 + -5.0 * 9.0) + 1.5 - 3.0 + 8.0;
  const double blc2[4] = {2.0, 3.0, 0.0, -5.0};
  EXPECT_DOUBLE_EQ(pivlp_dualobj(4, 4, 10.0, nullptr, blc2, buc, blx, bux, skc, skx, y, s), want2);
}

TEST(PivlpDualobj, AbsentArrays) {
  const int skc[1] = {3}, skx[2] = {3, 4};
  const double y[1] = {4.0}, s[2] = {2.0, -1e-300};
  /* absent lower bounds are zeros; an absent bux is the largest double */
  EXPECT_DOUBLE_EQ(pivlp_dualobj(1, 2, 1.0, nullptr, nullptr, nullptr, nullptr, nullptr, skc, skx,
                                 y, s),
                   1.0 + DBL_MAX * -1e-300);
}
