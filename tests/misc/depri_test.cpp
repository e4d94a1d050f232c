/*
 * Checks the exact text the depri_ dump functions print. Each table row pairs a call with its
 * expected output, and the loop captures the one and compares it with the other. Rows with a count
 * of zero or below settle the empty forms.
 */
#include "misc/depri.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "support/capture.h"

namespace {

TEST(Depri, Dumps) {
  const int iv[] = {4, -1, 7, 0};
  const int list[] = {2, 0};
  const int flag[] = {1, 0, 1, 0};
  const int all[] = {0, 1, 2, 3};
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  // The last two values matter to the nonzero dumps: of the five, just 1.5 at 0 and -2.0 at 2 are
  // expected, so NaN is skipped like both zeros.
  const double rv[] = {1.5, 0.0, -2.0, NaN, -0.0};
  struct Case {
    std::function<void()> f;
    const char *out;
  } cases[] = {
      {[&] { depri_ivec("cset", 4, iv); }, "cset: 4 -1 7 0\n"},
      {[&] { depri_ivec("cset", 0, iv); }, "cset:\n"},
      {[&] { depri_ivec("cset", -2, iv); }, "cset:\n"},
      {[&] { depri_iflagged("f", 4, all, flag); }, "\nf:  0 2"},
      {[&] { depri_iflagged("f", 0, all, flag); }, "\nf: "},
      {[&] { depri_ivecsub("s", 2, iv, list); }, "s: 7[2] 4[0]\n"},
      {[&] { depri_rvec("r", 3, rv); }, "r: 1.500000 0.000000 -2.000000\n"},
      {[&] { depri_rvecsub("r", 2, rv, list); }, "r: -2.000000[2] 1.500000[0]\n"},
      {[&] { depri_rvecnz("r", 5, rv); }, "r: 1.500000[0] -2.000000[2]\n"},
      {[&] { depri_rvecnzfmt(" <%.1f@%d>", "r", 5, rv); }, "r: <1.5@0> <-2.0@2>\n"},
      {[&] { depri_rvecfmt(" %.0f", "r", 3, rv); }, "r: 2 0 -2\n"},
      {[&] { depri_rvecfmt(" %.0f", "r", 0, rv); }, "r:\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(captured(c.f), c.out);
}

}  // namespace
