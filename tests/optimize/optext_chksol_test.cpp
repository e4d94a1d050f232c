/* Solution measures against a dense recomputation of their definitions:
 * activities, dual slacks, the six measures of opt_chksol for an optimal
 * solution and the two certificates, and the debugging report. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lp_fixture.h"
#include "nl_model.h"
#include "optimize/optext.h"

namespace {

using namespace lpfix;
using nlmodel::Model;
using nlmodel::Term;

/* x0 LO 1, x1 UP 2, x2 FX 0.5, x3 FR, x4 RA [-1,3]; r0 LO 0, r1 UP 4,
 * r2 FX 1, r3 RA [-2,2], r4 FR.  Quadratic terms in the objective and in
 * r0 and r3; nonlinear parts in the objective, r1 and r4. */
class ChkSolTest : public LpTask {
 protected:
  // Loads the same 5x5 task for each test and keeps a dense mirror of its quadratic terms for the
  // expected values. The two flags add the nonlinear callback and the quadratic terms. It has to
  // return void because ASSERT_EQ leaves the function with a plain return.
  void build(bool nonlinear, bool quadratic = true) {
    lp.resize(5, 5);
    lp.bkx = {KRV_BK_LO, KRV_BK_UP, KRV_BK_FX, KRV_BK_FR, KRV_BK_RA};
    lp.blx = {1.0, -INF, 0.5, -INF, -1.0};
    lp.bux = {INF, 2.0, 0.5, INF, 3.0};
    lp.c = {1.0, -2.0, 0.5, 0.25, 1.5};
    lp.bkc = {KRV_BK_LO, KRV_BK_UP, KRV_BK_FX, KRV_BK_RA, KRV_BK_FR};
    lp.blc = {0.0, -INF, 1.0, -2.0, -INF};
    lp.buc = {INF, 4.0, 1.0, 2.0, INF};
    lp.cc = {0.5, 0.0, -1.0, 0.25, 2.0};
    lp.cfix = 3.0;
    lp.cols[0] = {{0, 1.0}, {1, 2.0}};
    lp.cols[1] = {{1, 1.0}, {3, -1.0}};
    lp.cols[2] = {{2, 1.0}, {4, 1.0}};
    lp.cols[3] = {{0, -1.0}, {3, 1.0}, {4, 0.5}};
    lp.cols[4] = {{1, 1.0}, {2, 1.0}};
    load(lp);
    Q0.assign(5, std::vector<double>(5, 0.0));
    Qc.assign(5, std::vector<std::vector<double>>(5, std::vector<double>(5, 0.0)));
    if (quadratic) {
      // The task gets one triangle only (row >= column), while Q0 and Qc hold the full symmetric
      // matrices. So the triple (3,0,0.5) fills both Q0[3][0] and Q0[0][3], and a diagonal triple
      // fills one cell.
      const int qoi[] = {0, 3, 3}, qoj[] = {0, 0, 3};
      const double qov[] = {2.0, 0.5, 1.0};
      ASSERT_EQ(KRV_putqobj(env, task, 3, qoi, qoj, qov), 0);
      const int qck[] = {0, 0, 3}, qci[] = {1, 4, 2}, qcj[] = {1, 1, 2};
      const double qcv[] = {-1.0, 0.5, 3.0};
      ASSERT_EQ(KRV_putqcon(env, task, 3, qck, qci, qcj, qcv), 0);
      Q0[0][0] = 2.0;
      Q0[3][0] = Q0[0][3] = 0.5;
      Q0[3][3] = 1.0;
      Qc[0][1][1] = -1.0;
      Qc[0][4][1] = Qc[0][1][4] = 0.5;
      Qc[3][2][2] = 3.0;
    }
    md.resize(5, 5);
    if (nonlinear) {
      // Slot 5, one past the last constraint, holds the objective's nonlinear part; slots 0 to 4
      // belong to the constraints. The tests read it back as md.value(5, ...) and md.grad(5, ...).
      md.f[5] = {{0, 0, 0, 1.0, 0.5}, {1, 1, 3, 0.3, 0}};
      md.f[1] = {{0, 4, 4, 0.5, -1.0}, {1, 0, 2, 1.0, 0}};
      md.f[4] = {{0, 3, 3, 1.0, 0.2}};
      ASSERT_EQ(KRV_putnlfunc(env, task, &md, nlmodel::structfn, nlmodel::valuefn), 0);
    }
    // Comes after the quadratic terms and the callback are in the task, since the tests then work
    // on prob and not on the task.
    views();
  }
  // Half of x'Qx over the full matrix, so an off-diagonal pair counts once in the result. With x0
  // = 1, x3 = 2 and the rest 0, Q0 gives 0.5 * (2 + 1 + 1 + 4) = 4.
  double quad(const std::vector<std::vector<double>> &Q, const std::vector<double> &x) const {
    double s = 0.0;
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) s += x[i] * Q[i][j] * x[j];
    return 0.5 * s;
  }
  // The product Qx, which is the gradient of quad because Q is symmetric. For the same x0 = 1, x3
  // = 2, Q0 gives 2*1 + 0.5*2 = 3 in row 0 and 0.5*1 + 1*2 = 2.5 in row 3.
  std::vector<double> qmul(const std::vector<std::vector<double>> &Q,
                           const std::vector<double> &x) const {
    std::vector<double> r(5, 0.0);
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) r[i] += Q[i][j] * x[j];
    return r;
  }
  Lp lp;
  // Its address is handed to the task as the callback's handle, so it must live as long as the
  // task may call back. Setting failvalue or valuecalls after build therefore still affects later
  // calls.
  Model md;
  // Objective matrix here, one matrix per constraint in Qc; both stay zero when build is called
  // without quadratic terms.
  std::vector<std::vector<double>> Q0;
  std::vector<std::vector<std::vector<double>>> Qc;
};

struct Measures {
  double pobj, pbi, peqi, dobj, dbi, deqi;
};

// Random values stand in for the point and all duals, so nothing cancels as it would at a real
// solution, and each term of a definition has to be present with the right sign. The fixed seed
// makes a failure repeatable.
TEST_F(ChkSolTest, MatchesADenseRecomputation) {
  build(true);
  const int m = 5, n = 5;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  std::vector<int32_t> iw(m);
  std::vector<double> rw(m + n);
  for (int solsta : {OPT_SOL_OPTIMAL, OPT_SOL_PINFCER, OPT_SOL_DINFCER})
    for (double sign : {1.0, -1.0}) {
      std::vector<double> xx(n), xc(m), y(m), slc(m), suc(m), slx(n), sux(n);
      for (auto *v : {&xx, &xc, &y, &slc, &suc, &slx, &sux})
        for (double &e : *v) e = u(rng);
      std::vector<int32_t> skc(m, 0), skx(n, 0);
      Measures got{};
      opt_chksol(sign, &prob, solsta, skc.data(), skx.data(), xc.data(), xx.data(), y.data(),
                 slc.data(), suc.data(), slx.data(), sux.data(), &got.pobj, &got.pbi, &got.peqi,
                 &got.dobj, &got.dbi, &got.deqi, m, iw.data(), m + n, rw.data());

      /* the definitions, densely */
      const double lam = solsta == OPT_SOL_PINFCER ? 0.0 : 1.0;
      // lam switches the objective off for the primal infeasibility certificate, mu switches cfix
      // and the bounds off for the dual one. For an optimal solution both are 1.
      const double mu = solsta == OPT_SOL_DINFCER ? 0.0 : 1.0;
      const double f = md.value(5, xx.data());
      std::vector<double> gnl(n, 0.0), gv(m);
      // grad adds to gnl with the given weight, so after the loop gnl is the gradient of lam*f
      // minus the sum of y[i]*g_i, nonlinear parts only.
      md.grad(5, xx.data(), lam, gnl);
      for (int i = 0; i < m; ++i) {
        md.grad(i, xx.data(), -y[i], gnl);
        gv[i] = md.value(i, xx.data());
      }
      Measures want{};
      want.pobj = mu * lp.cfix + f + quad(Q0, xx);
      for (int j = 0; j < n; ++j) want.pobj += lp.c[j] * xx[j];
      for (int i = 0; i < m; ++i) want.pobj += lp.cc[i] * xc[i];
      std::vector<double> ax = lp.times(xx);
      // Starting from 0 means that slack inside a bound never counts. With mu = 0 the finite
      // bounds become 0: x1 = 1.2 respects its upper bound 2 for an optimal solution but violates
      // it by 1.2 in a dual infeasibility certificate.
      want.pbi = 0.0;
      want.peqi = 0.0;
      for (int i = 0; i < m; ++i) {
        want.peqi = std::max(want.peqi, std::fabs(ax[i] + gv[i] + quad(Qc[i], xx) - xc[i]));
        if (haslo(lp.bkc[i])) want.pbi = std::max(want.pbi, mu * lp.blc[i] - xc[i]);
        if (hasup(lp.bkc[i])) want.pbi = std::max(want.pbi, xc[i] - mu * lp.buc[i]);
      }
      for (int j = 0; j < n; ++j) {
        if (haslo(lp.bkx[j])) want.pbi = std::max(want.pbi, mu * lp.blx[j] - xx[j]);
        if (hasup(lp.bkx[j])) want.pbi = std::max(want.pbi, xx[j] - mu * lp.bux[j]);
      }
      double xg = 0.0, yg = 0.0;
      for (int j = 0; j < n; ++j) xg += xx[j] * gnl[j];
      for (int i = 0; i < m; ++i) yg += y[i] * gv[i];
      // The objective's quadratic part enters as q - x'Qx = -q, with q = x'Qx/2. In a constraint
      // the multiplier -y[i] turns the sign round, which is why the loop below adds y[i]*quad.
      // That part and the bound terms remain when lam is 0.
      want.dobj = lam * (lp.cfix - quad(Q0, xx) + lam * f - xg - yg);
      for (int i = 0; i < m; ++i) {
        want.dobj += y[i] * quad(Qc[i], xx);
        if (haslo(lp.bkc[i])) want.dobj += lp.blc[i] * slc[i];
        if (hasup(lp.bkc[i])) want.dobj -= lp.buc[i] * suc[i];
      }
      for (int j = 0; j < n; ++j) {
        if (haslo(lp.bkx[j])) want.dobj += lp.blx[j] * slx[j];
        if (hasup(lp.bkx[j])) want.dobj -= lp.bux[j] * sux[j];
      }
      want.dbi = 0.0;
      // The sign of every dual is tested, also where the item has no such bound. With sign = -1
      // the duals must be nonpositive, so a value of 0.4 is a violation of 0.4.
      for (int i = 0; i < m; ++i) want.dbi = std::max({want.dbi, -sign * slc[i], -sign * suc[i]});
      for (int j = 0; j < n; ++j) want.dbi = std::max({want.dbi, -sign * slx[j], -sign * sux[j]});
      std::vector<double> grad = gnl, q0x = qmul(Q0, xx);
      for (int j = 0; j < n; ++j) grad[j] += q0x[j];
      for (int i = 0; i < m; ++i) {
        std::vector<double> qx = qmul(Qc[i], xx);
        for (int j = 0; j < n; ++j) grad[j] -= y[i] * qx[j];
      }
      // Stationarity in xc gives the row residuals and stationarity in xx the column residuals. In
      // the columns lam multiplies the whole gradient, so for lam = 0 just the A'y and bound dual
      // terms are left.
      want.deqi = 0.0;
      for (int i = 0; i < m; ++i)
        want.deqi = std::max(want.deqi, std::fabs(lam * lp.cc[i] + y[i] - slc[i] + suc[i]));
      for (int j = 0; j < n; ++j) {
        double aty = 0.0;
        for (auto &e : lp.cols[j]) aty += e.second * y[e.first];
        want.deqi = std::max(want.deqi,
                             std::fabs(lam * (lp.c[j] + grad[j]) - aty - slx[j] + sux[j]));
      }
      SCOPED_TRACE(testing::Message() << "solsta " << solsta << " sign " << sign);
      // The tolerance is relative for expected values above 1 in size and absolute below that, so
      // a measure near 0 does not demand an impossible precision.
      auto near = [](double a, double b) { EXPECT_NEAR(a, b, 1e-12 * std::max(1.0, std::fabs(b))); };
      near(got.pobj, want.pobj);
      near(got.pbi, want.pbi);
      near(got.peqi, want.peqi);
      near(got.dobj, want.dobj);
      near(got.dbi, want.dbi);
      near(got.deqi, want.deqi);
      // Guards the test itself: if the point met its bounds, the expected pbi would be 0 and the
      // comparison would say little about the bound terms.
      EXPECT_GT(want.pbi, 0.0); /* the random point violates bounds */
    }
}

/* A linear problem: the dual objective is cfix plus the bound terms;
 * maximizing (sign -1) turns nonnegative duals into violations. */
TEST_F(ChkSolTest, LinearSignsAndFreeItems) {
  build(false, false);
  const int m = 5, n = 5;
  // Chosen to satisfy every bound, with xc = {0.5, 3.5, 1, -0.5, 0.75} computed from A, so pbi
  // must be exactly 0. With y = 0 no term in y reaches the dual objective.
  std::vector<double> xx = {1.0, 1.0, 0.5, 0.5, 0.5}, xc = lp.times(xx), y(m, 0.0);
  std::vector<double> slc = {1.0, 0.0, 2.0, 0.5, 0.0}, suc = {0.0, 3.0, 1.0, 0.25, 0.0};
  std::vector<double> slx = {0.5, 0.0, 1.0, 0.0, 2.0}, sux = {0.0, 1.0, 0.0, 0.0, 0.5};
  std::vector<int32_t> iw(m), sk(m + n, 0);
  std::vector<double> rw(m + n);
  double dobj, dbi, pbi;
  // Single measures can be left out by passing NULL; here just pbi, dobj and dbi are asked for.
  opt_chksol(1.0, &prob, OPT_SOL_OPTIMAL, sk.data(), sk.data(), xc.data(), xx.data(), y.data(),
             slc.data(), suc.data(), slx.data(), sux.data(), nullptr, &pbi, nullptr, &dobj, &dbi,
             nullptr, m, iw.data(), m + n, rw.data());
  /* bound terms: r0 0, r1 -4*3, r2 1*2 - 1*1, r3 -2*0.5 - 2*0.25, x0 1*0.5,
   * x1 -2*1, x2 0.5*1, x4 -1*2 - 3*0.5; free r4 and x3 add nothing */
  const double t = -17.0;
  EXPECT_DOUBLE_EQ(dobj, 3.0 + t);
  EXPECT_EQ(dbi, 0.0);
  EXPECT_EQ(pbi, 0.0); /* the point is feasible */
  opt_chksol(-1.0, &prob, OPT_SOL_OPTIMAL, sk.data(), sk.data(), xc.data(), xx.data(), y.data(),
             slc.data(), suc.data(), slx.data(), sux.data(), nullptr, nullptr, nullptr, nullptr,
             &dbi, nullptr, m, iw.data(), m + n, rw.data());
  // The largest dual is suc[1] = 3, and with the sign turned it is also the largest violation.
  EXPECT_EQ(dbi, 3.0);
}

/* All outputs NULL: the work checks and the one call of the value
 * function; a failing value function writes no measure. */
TEST_F(ChkSolTest, NullOutputsAndFailingHost) {
  build(true);
  const int m = 5, n = 5;
  // One array of m + n entries serves as all seven vectors, as none needs more than 5.
  std::vector<double> v(m + n, 0.25);
  std::vector<int32_t> iw(m), sk(m + n, 0);
  std::vector<double> rw(m + n);
  // Reset so that the count covers the next call alone.
  md.valuecalls = 0;
  opt_chksol(1.0, &prob, OPT_SOL_OPTIMAL, sk.data(), sk.data(), v.data(), v.data(), v.data(),
             v.data(), v.data(), v.data(), v.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
             nullptr, m, iw.data(), m + n, rw.data());
  EXPECT_EQ(md.valuecalls, 1);
  md.failvalue = true;
  // Neither pbi nor dbi can be negative when computed, so a surviving -7 shows that the output was
  // not touched.
  Measures got{-7, -7, -7, -7, -7, -7};
  opt_chksol(1.0, &prob, OPT_SOL_OPTIMAL, sk.data(), sk.data(), v.data(), v.data(), v.data(),
             v.data(), v.data(), v.data(), v.data(), &got.pobj, &got.pbi, &got.peqi, &got.dobj,
             &got.dbi, &got.deqi, m, iw.data(), m + n, rw.data());
  for (double g : {got.pobj, got.pbi, got.peqi, got.dobj, got.dbi, got.deqi}) EXPECT_EQ(g, -7.0);
  // Only the stated length is one short of m + n; the buffer is full size. Death tests match
  // stderr alone, hence the dup2 of stdout onto it, which happens in the child process and leaves
  // the parent's output as it was.
  EXPECT_EXIT((dup2(2, 1), opt_chksol(1.0, &prob, OPT_SOL_OPTIMAL, sk.data(), sk.data(), v.data(),
                                      v.data(), v.data(), v.data(), v.data(), v.data(), v.data(),
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, m,
                                      iw.data(), m + n - 1, rw.data())),
              ::testing::ExitedWithCode(1), "opt_chksol(.|\n)*workspce of type \\(0\\) real");
}

/* Dual slacks and activities, densely; at may be missing. */
TEST_F(ChkSolTest, DualSlacksAndActivities) {
  build(true);
  const int m = 5, n = 5;
  std::vector<double> x = {1.2, -0.3, 0.5, 0.8, -0.6}, y = {0.5, -1.0, 2.0, 0.25, -0.75}, s(n);
  std::vector<int32_t> iw(m);
  // Built up to c + grad f + Q0 x - sum of y[i]*(grad g_i + Qc[i] x) - A'y, with cost c as the
  // starting value.
  std::vector<double> want(lp.c);
  md.grad(5, x.data(), 1.0, want);
  for (int i = 0; i < m; ++i) md.grad(i, x.data(), -y[i], want);
  std::vector<double> q0x = qmul(Q0, x);
  for (int j = 0; j < n; ++j) want[j] += q0x[j];
  for (int i = 0; i < m; ++i) {
    std::vector<double> qx = qmul(Qc[i], x);
    for (int j = 0; j < n; ++j) want[j] -= y[i] * qx[j];
  }
  for (int j = 0; j < n; ++j)
    for (auto &e : lp.cols[j]) want[j] -= e.second * y[e.first];
  // The transpose is optional: both passes must give the same slacks. The casts give the braced
  // list a single element type.
  for (const spmat *at : {(const spmat *)prob.at, (const spmat *)nullptr}) {
    ASSERT_EQ(opt_lcomps(prob.errhdl, m, n, prob.nlhandle, prob.nlvalue, prob.c, prob.qobeg,
                         prob.qoend, prob.qcbeg, prob.qcend, prob.qsubi, prob.qsubj, prob.qval,
                         prob.a, at, x.data(), y.data(), s.data(), m, iw.data()),
              0);
    for (int j = 0; j < n; ++j) EXPECT_NEAR(s[j], want[j], 1e-13) << "column " << j;
  }
  // The short overload takes its arguments from prob. s still holds the pass without at, and the
  // comparison is exact, so both ways must round alike.
  std::vector<double> s2(n);
  ASSERT_EQ(opt_lcomps(&prob, x.data(), y.data(), s2.data(), m, iw.data()), 0);
  EXPECT_EQ(s2, s);
  md.failvalue = true;
  EXPECT_EQ(opt_lcomps(&prob, x.data(), y.data(), s2.data(), m, iw.data()), 11);

  /* activities of a problem without a value function */
  prob.nlvalue = nullptr;
  // The nonlinear parts no longer count once nlvalue is NULL, so the expected activity is Ax plus
  // the quadratic terms of r0 and r3.
  std::vector<double> xc(m), ax = lp.times(x);
  ASSERT_EQ(opt_compuxc(&prob, x.data(), xc.data()), 0);
  for (int i = 0; i < m; ++i) EXPECT_NEAR(xc[i], ax[i] + quad(Qc[i], x), 1e-14);
  // md.failvalue is still true when the callback returns. opt_compuxc is expected to end the
  // process here, whereas opt_lcomps handed back a code.
  prob.nlvalue = KRV_nlvaluewrap;
  EXPECT_EXIT((errToStderr(), opt_compuxc(&prob, x.data(), xc.data())), ::testing::ExitedWithCode(1),
              "opt_compuxc");
}

/* The report: a violated constraint with its line and the closing
 * table; a variable at an upper bound it lacks is fatal. */
TEST_F(ChkSolTest, DebuggingReport) {
  build(false, false);
  const int m = 5, n = 5;
  std::vector<double> xx = {1.0, 1.0, 0.5, 0.5, 0.5}, xc = lp.times(xx), y(m, 0.0);
  // Turns 0.5 into 1.0, still above r0's lower bound 0, so the equality alone is broken: 0.5 - 1.0
  // = -0.5, the value in the report.
  xc[0] += 0.5; /* r0's activity off by 0.5 */
  std::vector<double> z(m + n, 0.0);
  // All items start as basic, so no key claims a bound that the item might lack.
  std::vector<int32_t> skc(m, OPT_SK_BAS), skx(n, OPT_SK_BAS), iw(m);
  std::vector<double> rw(m + n);
  for (int level : {0, 2}) {
    ::testing::internal::CaptureStdout();
    // The return value is 0 at both levels although r0 is violated: the violation is reported in
    // the text, not as an error code.
    EXPECT_EQ(opt_debsol(level, &prob, OPT_SOL_OPTIMAL, skc.data(), skx.data(), xc.data(),
                         xx.data(), y.data(), z.data(), z.data(), z.data(), z.data(), nullptr,
                         iw.data(), m + n, rw.data()),
              0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // rfind from position 0 can match only at the start, so this tests the prefix. Level 0 prints
    // this header without the violation line or the table.
    EXPECT_EQ(out.rfind("--- BEGIN Debugging solution\nSolution status: OPTIMAL\n", 0), 0u) << out;
    if (level == 0) {
      EXPECT_EQ(out.find("Con equality"), std::string::npos) << out;
      EXPECT_EQ(out.find("Problem"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find("Con equality infeas[0]=-5.000000e-01\n"), std::string::npos) << out;
      EXPECT_NE(out.find("Problem     OBJ"), std::string::npos) << out;
      EXPECT_NE(out.find("primal      "), std::string::npos) << out;
    }
  }
  // Even at level 0 the keys are checked against the bounds, so the quiet report still stops on
  // this one.
  skx[3] = OPT_SK_UPR; /* x3 is free */
  EXPECT_EXIT((dup2(2, 1), errToStderr(),
               opt_debsol(0, &prob, OPT_SOL_OPTIMAL, skc.data(), skx.data(), xc.data(), xx.data(),
                          y.data(), z.data(), z.data(), z.data(), z.data(), nullptr, iw.data(),
                          m + n, rw.data())),
              ::testing::ExitedWithCode(1), "No upper bound for variable 3");
}

}  // namespace
