/* The two-sided ratio test of the primal purification, and the pivot
 * acceptance of its steps. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prf_fixture.h"

namespace {

using namespace prftest;

/* Basic variables 0..nb-1 (input key super-basic) at the rows 0..nb-1,
 * the entering variable nb, and d given directly. */
struct Step {
  int nb;
  std::vector<int> bkx, icsk, ocsk, rows;
  std::vector<double> blx, bux, xx, oxx, xb, d;
  std::vector<basis> bas;
  std::vector<int> dpos;
  prfpar par{};
  prfprob p{};
  explicit Step(int nb_) : nb(nb_) {
    prf_setdefaults(&par);
    bkx.assign(nb + 1, OPT_BK_LO);
    blx.assign(nb + 1, 0.0);
    bux.assign(nb + 1, INF);
    icsk.assign(nb + 1, OPT_SK_SUPBAS);
    ocsk.assign(nb + 1, OPT_SK_BAS);
    ocsk[nb] = OPT_SK_SUPBAS;
    xx.assign(nb + 1, 0.0);
    oxx = xx;
    xb.assign(nb, 0.0);
    d.assign(nb, 0.0);
    for (int k = 0; k < nb; ++k) {
      bas.push_back({PIV_STR, k});
      rows.push_back(k);
      dpos.push_back(k);
    }
  }
  int run(double xj, int *r, double *theta, double dj = 0.0) {
    p.m = nb;
    p.n = nb + 1;
    p.bkx = bkx.data();
    p.blx = blx.data();
    p.bux = bux.data();
    p.icsk = icsk.data();
    p.ocsk = ocsk.data();
    p.xx = xx.data();
    p.oxx = oxx.data();
    p.xb = xb.data();
    p.bas = bas.data();
    double dmax;
    return prf_pstepsize(nullptr, &par, nb, dj, &p, rows.data(), nb, xj, nb, d.data(),
                         dpos.data(), r, &dmax, theta);
  }
};

TEST(Pstepsize, FreeVariableWithoutDecreasingBlockGoesToZero) {
  Step s(1);
  s.xb = {0.5};
  s.d = {1.0}; /* a decrease of x_j raises the basic variable: no bound there */
  s.bkx[1] = OPT_BK_FR;
  s.blx[1] = -INF;
  int r;
  double theta;
  EXPECT_EQ(s.run(3.0, &r, &theta), 3);
  EXPECT_EQ(theta, -3.0);
  EXPECT_EQ(r, 1); /* no blocking row */
  /* at x = -2 it rises to zero unless the increase is blocked first */
  EXPECT_EQ(s.run(-0.25, &r, &theta), 4);
  EXPECT_EQ(theta, 0.25);
  EXPECT_EQ(s.run(-2.0, &r, &theta), 1);
  EXPECT_EQ(theta, 0.5);
  EXPECT_EQ(r, 0);
}

TEST(Pstepsize, TiesWithinTolxGoToTheLargerPivot) {
  for (int order = 0; order < 2; ++order) {
    Step s(2);
    const int a = order, b = 1 - order;
    /* both reach zero at about t = 1 as x_j decreases; b's pivot is larger */
    s.xb[a] = 1.0;
    s.d[a] = -1.0;
    s.xb[b] = 2.0 * (1.0 + 2.5e-9);
    s.d[b] = -2.0;
    int r;
    double theta;
    EXPECT_EQ(s.run(5.0, &r, &theta), 1);
    EXPECT_EQ(r, b) << "order " << order;
    EXPECT_NEAR(theta, -1.0, 1e-8);
    /* beyond tolx the smaller step wins whatever the pivot */
    s.xb[b] = 2.0 * (1.0 + 1e-6);
    EXPECT_EQ(s.run(5.0, &r, &theta), 1);
    EXPECT_EQ(r, a) << "order " << order;
    EXPECT_EQ(theta, -1.0);
  }
}

TEST(Pstepsize, OwnBoundFirstAndBoundSittingBasics) {
  Step s(1);
  s.xb = {4.0};
  s.d = {-1.0};
  int r;
  double theta;
  /* x_j at 2 reaches its lower bound 0 before the basic variable (t = 4) */
  EXPECT_EQ(s.run(2.0, &r, &theta), 3);
  EXPECT_EQ(theta, -2.0);
  /* a basic variable that sat on its bound blocks at once */
  s.icsk[0] = OPT_SK_LOW;
  EXPECT_EQ(s.run(2.0, &r, &theta), 1);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(theta, 0.0);
  s.icsk[0] = OPT_SK_UPR;
  EXPECT_EQ(s.run(2.0, &r, &theta), 2);
  /* entries at or below tolapiv take no part */
  s.d = {-0.5e-8};
  EXPECT_EQ(s.run(2.0, &r, &theta), 3);
  EXPECT_EQ(theta, -2.0);
}

TEST(Pstepsize, UpperBoundedVariableWithBlockedIncrease) {
  /* x_B + x_j = 1, x_B >= 0 at 0.5 (input super-basic), x_j <= 2 without a
   * lower bound at 0.5: the increase stops where x_B reaches zero */
  Step s(1);
  s.xb = {0.5};
  s.d = {1.0};
  s.bkx[1] = OPT_BK_UP;
  s.blx[1] = -INF;
  s.bux[1] = 2.0;
  int r;
  double theta;
  EXPECT_EQ(s.run(0.5, &r, &theta), 1);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(theta, 0.5);
  /* without that basic variable's bound it goes to its upper bound */
  s.bkx[0] = OPT_BK_FR;
  EXPECT_EQ(s.run(0.5, &r, &theta), 4);
  EXPECT_EQ(theta, 1.5);
}

TEST(Pstepsize, ImprovingDirectionsWithTheReducedCost) {
  Step s(1);
  s.par.mode = 1;
  s.xb = {1.0};
  s.d = {1.0};
  s.bkx[1] = OPT_BK_FR;
  s.blx[1] = -INF;
  int r;
  double theta;
  /* d_j < 0: increase, until x_B reaches zero */
  EXPECT_EQ(s.run(0.0, &r, &theta, -1.0), 1);
  EXPECT_EQ(theta, 1.0);
  /* d_j > 0: decrease; x_B has no upper bound, x_j no lower one: a ray */
  EXPECT_EQ(s.run(0.0, &r, &theta, 1.0), 0);
  /* with a lower bound the decrease ends on it */
  s.bkx[1] = OPT_BK_LO;
  s.blx[1] = -3.0;
  EXPECT_EQ(s.run(0.0, &r, &theta, 1.0), 3);
  EXPECT_EQ(theta, -3.0);
  /* a reduced cost within tols changes nothing: to the lower bound */
  EXPECT_EQ(s.run(0.0, &r, &theta, -0.5e-8), 3);
}

/* x_B + a x_j = b, x_B >= 0 basic, x_j <= 1e9 without a lower bound at
 * 1e8: the increase of x_j is blocked by x_B through the pivot a.  A
 * pivot below 100 tolapiv, or a step above 1e4 tolx/tolapiv, is refused by
 * the strict passes and taken by the relaxed one. */
class SmallPivot : public testalloc::MemmanFixture {};

TEST_F(SmallPivot, RefusedInStrictPassesTakenInTheRelaxedOne) {
  const struct {
    double a, xb;
  } cases[] = {{1.0e-7, 5.0e-4} /* pivot too small, step 5e3 */,
               {1.0e-5, 0.5} /* pivot large enough, step 5e4 too long */};
  for (const auto &cs : cases) {
    Lp lp;
    lp.resize(1, 2);
    lp.cols[0] = {{0, 1.0}};
    lp.cols[1] = {{0, cs.a}};
    lp.bkx = {OPT_BK_LO, OPT_BK_UP};
    lp.blx = {0.0, -INF};
    lp.bux = {INF, 1.0e9};
    lp.b = {cs.xb + cs.a * 1.0e8};
    const double step = cs.xb / cs.a;
    for (int relaxed = 0; relaxed < 2; ++relaxed) {
      SCOPED_TRACE("a=" + std::to_string(cs.a) + " relaxed=" + std::to_string(relaxed));
      PrfRun r(mm, lp, {cs.xb, 1.0e8}, {OPT_SK_SUPBAS, OPT_SK_SUPBAS});
      r.bas = {{PIV_STR, 0}};
      r.ocsk = {OPT_SK_BAS, OPT_SK_SUPBAS};
      r.xb = {cs.xb};
      std::vector<int> iw(200), rows = {0}, inew = {0}, cand = {1};
      std::vector<double> rw(10);
      ASSERT_EQ(r.factor(), 0);
      prfprob p = r.record();
      int nrowc = 1;
      prf_purprilp(nullptr, &r.par, relaxed, relaxed ? 0.0 : 100.0, &p, &nrowc, rows.data(),
                   inew.data(), 1, cand.data(), r.lf, &r.inf, 200, iw.data(), 10, rw.data());
      EXPECT_EQ(r.inf.result, 0);
      EXPECT_EQ(r.inf.pri.iter, 1);
      EXPECT_EQ(r.inf.pri.moves, 0);
      if (!relaxed) {
        EXPECT_EQ(r.ocsk[1], OPT_SK_SUPBAS);
        EXPECT_EQ(r.oxx[1], 1.0e8);
        EXPECT_EQ(r.xb[0], cs.xb);
        EXPECT_EQ(r.bas[0].j, 0);
      } else {
        /* x_B leaves at its lower bound, x_j takes its place */
        EXPECT_EQ(r.bas[0].vt, PIV_STR);
        EXPECT_EQ(r.bas[0].j, 1);
        EXPECT_EQ(r.ocsk[0], OPT_SK_LOW);
        EXPECT_EQ(r.ocsk[1], OPT_SK_BAS);
        EXPECT_NEAR(r.oxx[0], 0.0, 1e-12);
        EXPECT_NEAR(r.xb[0], 1.0e8 + step, 1e-6);
        EXPECT_EQ(r.xb[0], r.oxx[1]);
      }
    }
  }
}

}  // namespace
