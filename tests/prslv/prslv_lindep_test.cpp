/*
 * Runs prslv_chklinblkcon on problems of one or two rows, small enough to solve by hand. Each test
 * describes a problem with Build, turns it into a PrsRun and passes that to run_pass, which does
 * the initialisation before the call under test. Return values and log text come back in a Pass,
 * while changed bounds, reduction records and infeasibility certificates are read from the PrsRun.
 * Certificates are checked against r.O, the problem as it was stated, and not against the working
 * copy r.W.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pivot/lindep.h"
#include "prslv/prslv_lindep.h"
#include "prslv_driver.h"
#include "support/capture.h"
#include "support/memman_fixture.h"

using prsrun::Build;
using prsrun::PrsRun;
using prsrun::Vecs;

namespace {

class PrslvLindep : public testalloc::MemmanFixture {};

/* The pass on r after prslv_init (without its clean-up). */
struct Pass {
  // The fields start at -1, so a later 0 shows that the call really wrote its output.
  int result = -1, nfixvar = -1, colchg = -1, done = -1;
  std::string out;
};

// Overwrites usesimple and loglevel in r.par, then needs v.init to fill the vectors that the pass
// takes as input. Those vectors end with this function, so a test sees the effects through r and
// the returned Pass. The check on init is an EXPECT because an ASSERT cannot be used in a function
// that returns a value.
Pass run_pass(memman *mm, PrsRun &r, int loglevel = 3) {
  r.par.usesimple = 0;
  r.par.loglevel = loglevel;
  Vecs v(mm, r);
  EXPECT_EQ(v.init(r), 0);
  const int m = r.O.m, n = r.O.n;
  std::vector<int32_t> iw(3 * m + 2 * n + lindep_iwsze(m, n) + 11 * m + 2 * std::max(m, n) + 8);
  std::vector<double> dw(5 * m + 2 * n + 8);
  Pass p;
  p.out = captured([&] {
    p.result = prslv_chklinblkcon(&r.par, r.pd, &r.sol, &r.st, v.conlin.data(), v.varlin.data(),
                                  v.connz.data(), v.varnz.data(), v.ncilax.data(),
                                  v.nciuax.data(), v.lax.data(), v.uax.data(), v.at, &p.nfixvar,
                                  &p.colchg, &p.done, (int)iw.size(), iw.data(), (int)dw.size(),
                                  dw.data());
  });
  return p;
}

bool has(const std::string &out, const std::string &what) {
  return out.find(what) != std::string::npos;
}

}  // namespace

// x + y = 1 is stated twice, so one of the two rows is redundant and must be freed with no change
// of status.
TEST_F(PrslvLindep, EqualRowsOneFreed) {
  Build b(2, 2);
  b.row(0, KRV_BK_FX, 1, 1).row(1, KRV_BK_FX, 1, 1);
  b.col(0, KRV_BK_RA, 0, 10, 1).col(1, KRV_BK_RA, 0, 10, 2);
  b.e(0, 0, 1).e(0, 1, 1).e(1, 0, 1).e(1, 1, 1);
  PrsRun r;
  ASSERT_TRUE(r.make(mm, b.lp));
  Pass p = run_pass(mm, r);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.done, 1);
  EXPECT_EQ(r.st.prosta, 0);
  EXPECT_EQ(r.st.lindepnum, 1);
  EXPECT_EQ(r.st.lindepruns, 1);
  EXPECT_TRUE(has(p.out, "Number of linearly dependent constraints: 1         \n")) << p.out;
  EXPECT_TRUE(has(p.out, "--- BEGIN Check for linear dependencies\n")) << p.out;
  std::vector<int> t = r.types();
  ASSERT_GE(t.size(), 1u);
  EXPECT_EQ(t.back(), 1); /* the first record frees a row */
  // Either row may be chosen, so the test counts the free keys and does not name a row.
  EXPECT_EQ((r.W.bkc[0] == KRV_BK_FR) + (r.W.bkc[1] == KRV_BK_FR), 1);
}

// x + y = 1 and x + y = 2 contradict each other: their difference leaves 0 = 1, whatever the
// column bounds are.
TEST_F(PrslvLindep, InconsistentRowsProveInfeasibility) {
  Build b(2, 2);
  b.row(0, KRV_BK_FX, 1, 1).row(1, KRV_BK_FX, 2, 2);
  b.col(0, KRV_BK_RA, 0, 10).col(1, KRV_BK_RA, 0, 10);
  b.e(0, 0, 1).e(0, 1, 1).e(1, 0, 1).e(1, 1, 1);
  PrsRun r;
  ASSERT_TRUE(r.make(mm, b.lp));
  Pass p = run_pass(mm, r);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(r.st.prosta, 4);
  EXPECT_EQ(r.sol.itr.prosta, 4);
  EXPECT_EQ(r.sol.itr.solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
  EXPECT_EQ(r.sol.bas.solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
  // The certificate is the difference of the rows, (1, -1) or (-1, 1), so size and opposite signs
  // are tested but not which row is positive.
  EXPECT_NEAR(std::fabs(r.itr.y[0]), 1.0, 1e-12);
  EXPECT_NEAR(r.itr.y[0], -r.itr.y[1], 1e-12);
  // The row multipliers cancel in both columns, 1 - 1 = 0, so no bound multiplier is needed.
  for (int j = 0; j < 2; ++j) {
    EXPECT_NEAR(r.itr.slx[j], 0.0, 1e-12);
    EXPECT_NEAR(r.itr.sux[j], 0.0, 1e-12);
  }
  prsrun::expectFarkas(r.O, r.itr, "interior");
  prsrun::expectFarkas(r.O, r.bas, "basic");
}

// x + y = 3 and x - y = 1 have the single solution x = 2, y = 1. An upper bound of 5 on x admits
// it, whereas 1.5 < 2 makes the problem infeasible.
TEST_F(PrslvLindep, BlockFixesItsColumns) {
  for (double xup : {5.0, 1.5}) {
    SCOPED_TRACE("x <= " + std::to_string(xup));
    Build b(2, 2);
    b.row(0, KRV_BK_FX, 3, 3).row(1, KRV_BK_FX, 1, 1);
    b.col(0, KRV_BK_RA, 0, xup).col(1, KRV_BK_RA, 0, 5);
    b.e(0, 0, 1).e(0, 1, 1).e(1, 0, 1).e(1, 1, -1);
    PrsRun r;
    ASSERT_TRUE(r.make(mm, b.lp));
    Pass p = run_pass(mm, r);
    if (xup == 5.0) {
      EXPECT_EQ(p.result, 0);
      EXPECT_EQ(p.nfixvar, 2);
      EXPECT_EQ(r.st.prosta, 0);
      EXPECT_TRUE(has(p.out, "Block size             : 2")) << p.out;
      EXPECT_TRUE(has(p.out, "--- BEGIN Primal block check\n")) << p.out;
      // One record covers the whole block, although two columns are fixed.
      EXPECT_EQ(r.types(), std::vector<int>({5}));
      EXPECT_EQ(r.W.bkx[0], KRV_BK_FX);
      EXPECT_EQ(r.W.bkx[1], KRV_BK_FX);
      EXPECT_NEAR(r.W.blx[0], 2.0, 1e-14);
      EXPECT_NEAR(r.W.blx[1], 1.0, 1e-14);
    } else {
      // When the solution breaks a bound, nothing may be half done: no column is fixed and no
      // record is pushed.
      EXPECT_EQ(p.nfixvar, 0);
      EXPECT_EQ(r.st.prosta, 4);
      EXPECT_TRUE(r.types().empty());
      EXPECT_EQ(r.sol.itr.solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
      prsrun::expectFarkas(r.O, r.itr, "interior");
      prsrun::expectFarkas(r.O, r.bas, "basic");
      /* d is -1 or +1 at x's row only: y = B^-T d with B = [1 1; 1 -1]
       * by rows gives |y0| = |y1| = 1/2 */
      EXPECT_NEAR(std::fabs(r.itr.y[0]), 0.5, 1e-14);
      EXPECT_NEAR(std::fabs(r.itr.y[1]), 0.5, 1e-14);
    }
  }
}

TEST_F(PrslvLindep, DependentRowWithAColumnsLastEntry) {
  /* row 1 = row 0 up to 1e-9 z, z only in row 1 */
  Build b(2, 3);
  b.row(0, KRV_BK_FX, 1, 1).row(1, KRV_BK_FX, 1, 1);
  b.col(0, KRV_BK_RA, 0, 10).col(1, KRV_BK_RA, 0, 10).col(2, KRV_BK_RA, 0, 10);
  b.e(0, 0, 1).e(0, 1, 1).e(1, 0, 1).e(1, 1, 1).e(1, 2, 1e-9);
  PrsRun r;
  ASSERT_TRUE(r.make(mm, b.lp));
  Pass p = run_pass(mm, r, 0);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(r.st.lindepnum, 1);
  // Here the choice is not open: row 1, the one that holds z, has to go. Freeing it takes z's one
  // entry away, which is the column change counted next.
  EXPECT_EQ(r.W.bkc[1], KRV_BK_FR);
  EXPECT_EQ(p.colchg, 1);
}

// With a single inequality there is nothing to compare or solve, so the pass must succeed, write
// zero counts and leave the log empty.
TEST_F(PrslvLindep, NoEqualityRows) {
  Build b(1, 2);
  b.row(0, KRV_BK_LO, 1, 1e30);
  b.col(0, KRV_BK_LO, 0, 1e30).col(1, KRV_BK_LO, 0, 1e30);
  b.e(0, 0, 1).e(0, 1, 1);
  PrsRun r;
  ASSERT_TRUE(r.make(mm, b.lp));
  Pass p = run_pass(mm, r, 0);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.nfixvar, 0);
  EXPECT_EQ(r.st.lindepnum, 0);
  EXPECT_TRUE(r.types().empty());
}
