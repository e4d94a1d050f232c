/*
 * Checks how a linear program held by a task is turned into an equality-form record, and how a
 * solution of that record is mapped back. A test builds an Lp, puts it into the task with load(),
 * calls views(), and then passes par, prob and the results itr and bas to opt_prepare, which
 * returns the record q. In the primal form, slack columns take up spare room in the task's own A,
 * so opt_reverse has to run before opt_freeprep if the task is to get its matrix back. The
 * remaining tests cover the bound check, failing allocations, two fatal exits and the scaling
 * step.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "lp_fixture.h"

namespace {

using namespace lpfix;

class PrepareTest : public LpTask {
 protected:
  /* these tests are about the primal form */
  void SetUp() override {
    // The base class goes first because the parameter call below needs env and task.
    LpTask::SetUp();
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_PRIMAL), 0);
  }
  /* Prepared matrix as dense rows x columns. */
  std::vector<std::vector<double>> preparedA(const optprep *q) const {
    std::vector<std::vector<double>> d(q->rnumcon, std::vector<double>(q->rnumvar, 0.0));
    // Column j occupies the entries from ptrb[j] up to, but not including, ptre[j]. Adding with +=
    // would sum repeated row indices instead of hiding them.
    for (int j = 0; j < q->rnumvar; ++j)
      for (int k = q->a->ptrb[j]; k < q->a->ptre[j]; ++k) d[q->a->sub[k]][j] += q->a->val[k];
    return d;
  }
};

TEST_F(PrepareTest, HandMadeLpFieldByField) {
  Lp lp = handLp();
  load(lp);
  views();
  optprep *q = nullptr;
  ASSERT_EQ(opt_prepare(&par, &prob, &itr, &bas, &q), 0);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->dual, 0);
  EXPECT_EQ(q->probtype, OPT_PT_LP);
  // Of 6 rows, the free ones 3 and 5 drop out, leaving 4. Of 6 variables, the fixed one, 2, drops
  // out, leaving 5 structural columns. Row 2 is an equality, so just three rows need a slack: 5 +
  // 3 = 8 columns, split into 7 bounded and 1 free.
  EXPECT_EQ(q->rnumcon, 4);
  EXPECT_EQ(q->nstruct, 5);
  EXPECT_EQ(q->rnumvar, 8);
  EXPECT_EQ(q->nbnd, 7);
  EXPECT_EQ(q->nbup, 3);
  EXPECT_EQ(q->nbfr, 1);
  EXPECT_EQ(q->numfreeobj, 1);
  EXPECT_EQ(q->numupshift, 2);
  EXPECT_EQ(q->numlowshift, 2);
  EXPECT_EQ(q->shiftsub, nullptr);
  EXPECT_EQ(q->qowner, 7);
  // inew goes from task index to prepared index and iold goes back. Removed items sit behind the
  // kept ones: row 3 moves to position 4, and fixed variable 2 gets jnew 5, just past the 5
  // structural columns.
  EXPECT_EQ(std::vector<int>(q->inew, q->inew + 6), (std::vector<int>{0, 1, 2, 4, 3, 5}));
  EXPECT_EQ(std::vector<int>(q->iold, q->iold + 6), (std::vector<int>{0, 1, 2, 4, 3, 5}));
  EXPECT_EQ(std::vector<int>(q->jnew, q->jnew + 6), (std::vector<int>{0, 1, 5, 2, 3, 4}));
  EXPECT_EQ(std::vector<int>(q->jold, q->jold + 6), (std::vector<int>{0, 1, 3, 4, 5, 2}));
  // Three groups in order: nbnd - nbup = 4 columns with a lower bound only (0, 1, 5, 6), then nbup
  // = 3 that also have an upper bound (3, 4, 7), then the free column 2. bu runs parallel to the
  // middle group.
  EXPECT_EQ(std::vector<int>(q->bndsub, q->bndsub + 8),
            (std::vector<int>{0, 1, 5, 6, 3, 4, 7, 2}));
  /* x4 reflected by 3 with bound 8; x5 shifted by -3 with bound 6; r4 bound 10 */
  EXPECT_EQ(std::vector<double>(q->bu, q->bu + 3), (std::vector<double>{8, 6, 10}));
  // The last three entries are slack costs: a weight on a row's activity passes to its slack, and
  // the constant part of that activity goes into cfix.
  EXPECT_EQ(std::vector<double>(q->c, q->c + 8),
            (std::vector<double>{3, 1, 0.5, -5, -2, 0, -0.25, 1}));
  EXPECT_EQ(std::vector<double>(q->b, q->b + 4), (std::vector<double>{0.5, 2, 0.5, 5}));
  /* 10 + sum d c (10) + free row r3 (13) + r1 (1.75) + r2 (1) + r4 (-4) */
  EXPECT_DOUBLE_EQ(q->cfix, 31.75);
  // Columns 5 to 7 are the slacks. A slack measured from the lower bound has -1 (row 0), one
  // measured down from the upper bound has +1 (rows 1 and 3), and equality row 2 has none.
  std::vector<std::vector<double>> want = {{1, 0, 0, 1, 0, -1, 0, 0},
                                           {0, -2, 0, 0, 1, 0, 1, 0},
                                           {0, 0, 1, 0, 1, 0, 0, 0},
                                           {0, 1, 0, -1, 0, 0, 0, 1}};
  EXPECT_EQ(preparedA(q), want);
  for (int j = q->nstruct; j < q->rnumvar; ++j) EXPECT_EQ(spmat_getveclen(q->a, j, nullptr), 1);
  /* at is the transpose */
  ASSERT_EQ(q->at->nvec, 4);
  for (int r = 0; r < 4; ++r) {
    std::vector<double> row(8, 0.0);
    for (int k = q->at->ptrb[r]; k < q->at->ptre[r]; ++k) row[q->at->sub[k]] += q->at->val[k];
    EXPECT_EQ(row, want[r]);
  }
  /* values of removed items and the shifts in xx */
  EXPECT_EQ(std::vector<double>(itr.xx, itr.xx + 6), (std::vector<double>{2, 4, 1.5, 0, 3, -3}));
  // Items that leave the problem get their status and value during preparation, in both results.
  // Free rows differ between the two: SUPBAS in itr, but BAS in bas.
  EXPECT_EQ(itr.skx[2], KRV_SK_FIX);
  EXPECT_EQ(bas.xx[2], 1.5);
  EXPECT_EQ(bas.skx[2], KRV_SK_FIX);
  EXPECT_EQ(itr.xc[2], 2.0);
  EXPECT_EQ(itr.skc[2], KRV_SK_FIX);
  EXPECT_EQ(bas.xc[2], 2.0);
  EXPECT_EQ(bas.skc[2], KRV_SK_FIX);
  EXPECT_EQ(itr.y[3], -2.0);
  EXPECT_EQ(itr.skc[3], KRV_SK_SUPBAS);
  EXPECT_EQ(bas.y[3], -2.0);
  EXPECT_EQ(bas.skc[3], KRV_SK_BAS);
  EXPECT_EQ(itr.y[5], 0.0);
  EXPECT_EQ(itr.skc[5], KRV_SK_SUPBAS);
  // The record points at the caller's arrays instead of holding copies, so itr and the task must
  // outlive q.
  EXPECT_EQ(q->xuser, itr.xx);
  EXPECT_EQ(q->yuser, itr.y);
  EXPECT_EQ(q->cc, task->cc);

  opt_reverse(&prob, q, &itr, nullptr);
  opt_freeprep(&q);
  EXPECT_EQ(q, nullptr);
  // A second call with the pointer already null has to be harmless.
  opt_freeprep(&q);
}

/* Solve form 1 never dualizes; form 2 always does, into matrices of the
 * record's own, and leaves the task's A as it was. */
TEST_F(PrepareTest, SolveFormsPrimalAndDual) {
  for (int form : {1, 2}) {
    load(handLp());
    const auto cols0 = columnsOf(task);
    views();
    // Written straight into par, so it overrides for this call the primal form that SetUp stored
    // in the task.
    par.solveform = form;
    optprep *q = nullptr;
    ASSERT_EQ(opt_prepare(&par, &prob, &itr, &bas, &q), 0);
    ASSERT_EQ(itr.prosta, 0);
    if (form == 1) {
      EXPECT_EQ(q->dual, 0);
      EXPECT_EQ(q->rnumcon, 4);
      EXPECT_EQ(q->rnumvar, 8);
      EXPECT_EQ(q->cfix, 31.75);
      opt_reverse(&prob, q, nullptr, nullptr);
    } else {
      EXPECT_EQ(q->dual, 1);
      EXPECT_EQ(q->probtype, OPT_PT_LP);
      EXPECT_NE(q->a, prob.a);
      EXPECT_NE(q->at, prob.at);
      EXPECT_EQ(spmat_getnvec(q->a), q->rnumvar);
      EXPECT_EQ(q->nbnd + q->nbfr, q->rnumvar);
      // Compared without a preceding opt_reverse, which shows that the dual form did not touch the
      // task's columns.
      EXPECT_EQ(columnsOf(task), cols0);
    }
    opt_freeprep(&q);
    spmat_free(&prob.at);
  }
}

TEST_F(PrepareTest, OnlyFreeConstraintsAreParkedFromBothEnds) {
  Lp lp;
  lp.resize(5, 2);
  const double cc[] = {0, 1.5, 0, -2, 0};
  for (int i = 0; i < 5; ++i) lp.cc[i] = cc[i];
  lp.cols[0] = {{0, 1}, {1, 1}, {3, 2}};
  lp.cols[1] = {{2, 1}, {4, -1}};
  lp.bkx[1] = KRV_BK_FR;
  load(lp);
  views();
  optprep *q = nullptr;
  ASSERT_EQ(opt_prepare(&par, &prob, &itr, nullptr, &q), 0);
  // With each row free, no equality rows and no slacks remain, just the two structural columns.
  EXPECT_EQ(q->rnumcon, 0);
  EXPECT_EQ(q->rnumvar, 2);
  EXPECT_EQ(q->numfreeobj, 2);
  /* cc != 0: 0, 1 in order; cc = 0: 4, 3, 2 downwards */
  EXPECT_EQ(std::vector<int>(q->inew, q->inew + 5), (std::vector<int>{4, 0, 3, 1, 2}));
  EXPECT_EQ(std::vector<int>(q->iold, q->iold + 5), (std::vector<int>{1, 3, 4, 2, 0}));
  /* the weighted rows pass into the costs: 1.5*1 + (-2)*2 */
  EXPECT_EQ(q->c[0], -2.5);
  // Column 1 meets only rows 2 and 4, whose weights are zero, so nothing is added to its cost.
  EXPECT_EQ(q->c[1], 0.0);
  opt_reverse(&prob, q, &itr, nullptr);
  opt_freeprep(&q);
}

/* A random task point maps to a point of the prepared problem with the same
 * objective, and back. */
TEST_F(PrepareTest, RandomTaskPointsMapBothWays) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 60; ++trial) {
    // m may be 0, so a problem without constraints is covered too; n is at least 1.
    const int m = (int)(rng() % 9), n = 1 + (int)(rng() % 9);
    std::vector<double> x;
    Lp lp = randomLp(m, n, rng, &x, true);
    load(lp, (int)(rng() % 3));
    const auto cols0 = columnsOf(task);
    views();
    optprep *q = nullptr;
    ASSERT_EQ(opt_prepare(&par, &prob, &itr, &bas, &q), 0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->nbnd + q->nbfr, q->rnumvar);
    for (int i = 0; i < m; ++i) EXPECT_EQ(q->iold[q->inew[i]], i);
    for (int j = 0; j < n; ++j) EXPECT_EQ(q->jold[q->jnew[j]], j);
    EXPECT_EQ(spmat_check(q->a), 1);

    /* x' from x by the shift rules; slacks from xc */
    const std::vector<double> xc = lp.times(x);
    std::vector<double> xp(q->rnumvar, 0.0);
    for (int j = 0; j < n; ++j) {
      const int bk = lp.bkx[j], v = q->jnew[j];
      // A fixed variable has no prepared column. Its jnew value lies at nstruct or beyond and can
      // equal a slack's index, as 5 does in the hand-made problem, so writing xp[v] would corrupt
      // that slack.
      if (bk == KRV_BK_FX) continue;
      // A range is measured from the end nearer zero: [-5, 3] becomes 3 - x with bound 8. The
      // comparison is strict, so a tie such as [-3, 3] is shifted from the lower end, giving x + 3
      // with bound 6.
      const bool refl =
          bk == KRV_BK_UP || (bk == KRV_BK_RA && std::fabs(lp.bux[j]) < std::fabs(lp.blx[j]));
      xp[v] = bk == KRV_BK_FR ? x[j] : refl ? lp.bux[j] - x[j] : x[j] - lp.blx[j];
    }
    // Slack columns follow the structural ones in task row order. l advances only for rows that
    // own a slack, so skipping free and fixed rows keeps the numbering in step.
    int l = q->nstruct;
    for (int i = 0; i < m; ++i) {
      const int bk = lp.bkc[i];
      if (bk == KRV_BK_FR || bk == KRV_BK_FX) continue;
      const bool refl =
          bk == KRV_BK_UP || (bk == KRV_BK_RA && std::fabs(lp.buc[i]) < std::fabs(lp.blc[i]));
      xp[l++] = refl ? lp.buc[i] - xc[i] : xc[i] - lp.blc[i];
    }
    // The tolerance grows with the largest entry of either point but never falls below 1e-12.
    double scale = 1.0;
    for (double v : xp) scale = std::max(scale, std::fabs(v));
    for (double v : x) scale = std::max(scale, std::fabs(v));
    const double tol = 1e-12 * scale;
    /* A'x' = b */
    std::vector<double> r(q->rnumcon, 0.0);
    for (int j = 0; j < q->rnumvar; ++j)
      for (int k = q->a->ptrb[j]; k < q->a->ptre[j]; ++k)
        r[q->a->sub[k]] += q->a->val[k] * xp[j];
    for (int i = 0; i < q->rnumcon; ++i) EXPECT_NEAR(r[i], q->b[i], tol) << "row " << i;
    /* x' inside the bounds of its class */
    const int one = q->nbnd - q->nbup;
    for (int p = 0; p < q->rnumvar; ++p) {
      const int v = q->bndsub[p];
      if (p < q->nbnd) {
        EXPECT_GE(xp[v], -tol) << "column " << v;
      }
      if (p >= one && p < q->nbnd) {
        EXPECT_LE(xp[v], q->bu[p - one] + tol) << "column " << v;
      }
    }
    /* same objective */
    double obj = q->cfix;
    for (int j = 0; j < q->rnumvar; ++j) obj += q->c[j] * xp[j];
    const double want = lp.objective(xc, x);
    EXPECT_NEAR(obj, want, 1e-12 * std::max(1.0, std::fabs(want))) << "trial " << trial;

    /* back: the prepared point gives x and A x */
    for (int j = 0; j < q->rnumvar; ++j) {
      q->ix[j] = xp[j];
      q->isk[j] = OPT_SK_SUPBAS;
    }
    for (int k = 0; k < q->nbup; ++k) q->iskup[k] = OPT_SK_SUPBAS;
    ASSERT_EQ(opt_reverse(&prob, q, &itr, nullptr), 0);
    for (int j = 0; j < n; ++j) EXPECT_NEAR(itr.xx[j], x[j], tol) << "variable " << j;
    for (int i = 0; i < m; ++i) EXPECT_NEAR(itr.xc[i], xc[i], tol) << "constraint " << i;
    opt_freeprep(&q);
    /* A is the task's again */
    EXPECT_EQ(columnsOf(task), cols0);
    expectTaskStorage(task);
    spmat_free(&prob.at);
  }
}

TEST_F(PrepareTest, ChkBoundsOnCrossedRanges) {
  const double tol = 1.0e-8; /* presolve primal tolerance by default */
  struct Case {
    double up;
    // Row 0 has the range [1, up]. Crossing by 2e-8 exceeds the tolerance, while crossing by
    // 0.5e-8 is accepted just like an exact 1 = 1.
    bool infeasible;
  } cases[] = {{1.0 - 2 * tol, true}, {1.0 - 0.5 * tol, false}, {1.0, false}};
  for (const Case &cs : cases) {
    Lp lp;
    lp.resize(5, 4);
    lp.bkc = {KRV_BK_RA, KRV_BK_FX, KRV_BK_FR, KRV_BK_LO, KRV_BK_UP};
    lp.blc = {1.0, 2.0, -INF, 0.0, -INF};
    lp.buc = {cs.up, 2.0, INF, INF, 3.0};
    lp.bkx = {KRV_BK_LO, KRV_BK_UP, KRV_BK_FX, KRV_BK_FR};
    lp.blx = {0, -INF, 1, -INF};
    lp.bux = {INF, 0, 1, INF};
    load(lp);
    views();
    itr.prosta = bas.prosta = 0;
    // Nonzero seeds make each write visible. On accepted bounds the statuses must drop from 9 to 0
    // while y[0] keeps its 3.0.
    for (int i = 0; i < 5; ++i) itr.skc[i] = bas.skc[i] = 9, itr.y[i] = bas.y[i] = 3.0;
    // The return value is 0 for infeasible bounds as well; the verdict is read from prosta and
    // solsta.
    EXPECT_EQ(opt_chkbounds(&par, &prob, &itr, &bas), 0);
    if (!cs.infeasible) {
      EXPECT_EQ(itr.prosta, 0);
      EXPECT_EQ(bas.prosta, 0);
      for (int i = 0; i < 5; ++i) EXPECT_EQ(itr.skc[i] + bas.skc[i], 0);
      EXPECT_EQ(itr.y[0], 3.0);
      continue;
    }
    for (auto *ps : {&itr.prosta, &bas.prosta}) EXPECT_EQ(*ps, KRV_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(itr.solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
    EXPECT_EQ(bas.solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
    EXPECT_EQ(itr.skc[0], KRV_SK_INF);
    // Unit multipliers on both sides of row 0 form the certificate: they cancel in y, which is
    // therefore zero, yet 1 * 1.0 - 1 * (1 - 2e-8) = 2e-8 is positive, which no feasible point
    // allows.
    EXPECT_EQ(itr.slc[0], 1.0);
    EXPECT_EQ(itr.suc[0], 1.0);
    EXPECT_EQ(bas.slc[0], 1.0);
    EXPECT_EQ(std::vector<int>(itr.skc, itr.skc + 5),
              (std::vector<int>{KRV_SK_INF, KRV_SK_FIX, KRV_SK_SUPBAS, KRV_SK_LOW, KRV_SK_UPR}));
    EXPECT_EQ(std::vector<int>(itr.skx, itr.skx + 4),
              (std::vector<int>{KRV_SK_LOW, KRV_SK_UPR, KRV_SK_FIX, KRV_SK_SUPBAS}));
    // The basis result makes all five rows basic, even the crossed row 0 that itr marks INF.
    EXPECT_EQ(std::vector<int>(bas.skc, bas.skc + 5), std::vector<int>(5, KRV_SK_BAS));
    EXPECT_EQ(std::vector<int>(bas.skx, bas.skx + 4),
              (std::vector<int>{KRV_SK_LOW, KRV_SK_UPR, KRV_SK_FIX, KRV_SK_SUPBAS}));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(itr.y[i] + bas.y[i], 0.0);
    EXPECT_EQ(itr.slc[1] + itr.suc[1], 0.0);
  }
  /* a crossed variable range; either result may be absent */
  Lp lp;
  lp.resize(1, 2);
  lp.bkx = {KRV_BK_RA, KRV_BK_LO};
  lp.blx = {3.0, 0.0};
  lp.bux = {2.0, INF};
  load(lp);
  views();
  itr.prosta = 0;
  EXPECT_EQ(opt_chkbounds(&par, &prob, &itr, nullptr), 0);
  EXPECT_EQ(itr.prosta, KRV_PRO_STA_PRIM_INFEAS);
  EXPECT_EQ(itr.skx[0], KRV_SK_INF);
  EXPECT_EQ(itr.slx[0] + itr.sux[0], 2.0);
  EXPECT_EQ(itr.skx[1], KRV_SK_LOW);
  EXPECT_EQ(itr.skc[0], KRV_SK_SUPBAS);
  bas.prosta = 0;
  EXPECT_EQ(opt_chkbounds(&par, &prob, nullptr, &bas), 0);
  EXPECT_EQ(bas.prosta, KRV_PRO_STA_PRIM_INFEAS);
  // Unlike a crossed row, a crossed variable is marked INF in the basis result too.
  EXPECT_EQ(bas.skx[0], KRV_SK_INF);
}

TEST_F(PrepareTest, OutOfMemoryLeavesTheTaskIntact) {
  std::mt19937 rng(5);
  Lp lp = randomLp(6, 7, rng);
  load(lp);
  const auto cols0 = columnsOf(task);
  bool done = false;
  // Each pass fails one later allocation, until opt_prepare gets through with none failing. The
  // limit of 60 stops the loop if that never happens, and done then reports it.
  for (long k = 1; !done && k < 60; ++k) {
    views();
    // Taken after views(), so the balance covers just what opt_prepare and the clean-up allocate
    // and free.
    const long before = testalloc::live();
    testalloc::fail_at() = testalloc::calls() + k;
    optprep *q = nullptr;
    int r = opt_prepare(&par, &prob, &itr, &bas, &q);
    // Switched off at once, so that the mapping back and the release below do not hit the planned
    // failure.
    testalloc::fail_at() = 0;
    if (r == 1) {
      /* the driver maps back at once and releases the record */
      if (q) {
        EXPECT_EQ(opt_reverse(&prob, q, &itr, &bas), 0);
      }
      opt_freeprep(&q);
      EXPECT_EQ(testalloc::live(), before) << "failing call " << k;
      EXPECT_EQ(columnsOf(task), cols0);
    } else {
      ASSERT_EQ(r, 0);
      done = true;
      opt_reverse(&prob, q, &itr, nullptr);
      opt_freeprep(&q);
    }
    spmat_free(&prob.at);
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(columnsOf(task), cols0);
  expectTaskStorage(task);
}

TEST_F(PrepareTest, TooLittleRoomInAIsFatal) {
  Lp lp;
  lp.resize(2, 1);
  lp.bkc = {KRV_BK_LO, KRV_BK_UP};
  lp.blc = {0, -INF};
  lp.buc = {INF, 1};
  lp.cols[0] = {{0, 1}, {1, 1}};
  load(lp);
  task->asurpnz = 1; /* one free slot, two slack columns */
  views();
  optprep *q = nullptr;
  // The statement runs in a child process, so the exit does not end the test run. errToStderr()
  // comes first because the pattern is matched against the child's stderr.
  EXPECT_EXIT((errToStderr(), opt_prepare(&par, &prob, &itr, nullptr, &q)),
              ::testing::ExitedWithCode(1), "A size freespc: 1");
}

TEST_F(PrepareTest, UnknownRowKeyIsFatal) {
  Lp lp;
  lp.resize(1, 1);
  lp.bkc = {KRV_BK_LO};
  lp.blc = {0};
  lp.cols[0] = {{0, 1}};
  load(lp);
  // Changed in the task after load(), so opt_prepare is what meets the bad key.
  task->bkc[0] = 9;
  views();
  optprep *q = nullptr;
  EXPECT_EXIT((errToStderr(), opt_prepare(&par, &prob, &itr, nullptr, &q)),
              ::testing::ExitedWithCode(1),
              "Unknown row bound key");
}

/* The scaling of nonlinear kinds: not below s = 100. */
TEST_F(PrepareTest, ScalingStepStartsAtOneHundred) {
  // The two values bracket the threshold: 9999 leaves the data alone, 10000 brings a factor of
  // 100. Row scale 0.01 times column scale 100 is 1, so a coefficient of A keeps its value.
  for (double big : {9999.0, 10000.0}) {
    Lp lp;
    lp.resize(2, 2);
    lp.bkc = {KRV_BK_LO, KRV_BK_RA};
    lp.blc = {big, 0.0};
    lp.buc = {INF, 2.0};
    lp.bkx = {KRV_BK_RA, KRV_BK_LO};
    lp.blx = {0.0, 0.0};
    lp.bux = {4.0, INF};
    lp.cols[0] = {{0, 1}, {1, 1}};
    lp.cols[1] = {{0, 1}};
    load(lp);
    views();
    optprep *q = nullptr;
    ASSERT_EQ(opt_prepare(&par, &prob, &itr, nullptr, &q), 0);
    ASSERT_EQ(q->b[0], big);
    /* as the nonlinear set-up leaves them: unit scales */
    std::vector<double> os = {1.0}, cs(q->nstruct, 1.0), rs(q->rnumcon, 1.0);
    q->objscale = os.data();
    q->colscale = cs.data();
    q->rowscale = rs.data();
    q->cfix = 5.0;
    opt_prepscale(q);
    if (big < 10000.0) {
      EXPECT_EQ(os[0], 1.0);
      EXPECT_EQ(q->b[0], big);
      EXPECT_EQ(q->bu[0], 4.0);
    } else {
      EXPECT_EQ(os[0], 0.01);
      EXPECT_DOUBLE_EQ(q->cfix, 0.05);
      EXPECT_EQ(q->b[0], 100.0);
      EXPECT_EQ(rs[0], 0.01);
      EXPECT_EQ(cs[0], 100.0);
      EXPECT_EQ(q->bu[0], 0.04);   /* structural: divided by its column scale */
      EXPECT_EQ(q->bu[1], 0.02);   /* slack of row 1: times its row scale */
    }
    // Starts at -1, which is neither a column nor the "none" mark rnumvar, so an entry left
    // unwritten would show.
    std::vector<int32_t> slackof(q->rnumcon, -1);
    q->slackof = slackof.data();
    opt_prepslackof(&prob, q);
    /* row 0 one-sided: slack column 2; row 1 two-sided: none */
    EXPECT_EQ(slackof, (std::vector<int32_t>{2, q->rnumvar}));
    // These pointers borrow memory from the local vectors, so they are cleared before the record
    // is reversed and released.
    q->objscale = q->colscale = q->rowscale = nullptr;
    q->slackof = nullptr;
    opt_reverse(&prob, q, nullptr, nullptr);
    opt_freeprep(&q);
    spmat_free(&prob.at);
  }
}

}  // namespace
