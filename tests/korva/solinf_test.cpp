/* Objective values and violations of stored solutions, and the solution
 * summary. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "road_script.h"

namespace {

using namespace roads;

// The nine numbers KRV_getsolutioninf writes: objective and bound, cone, equality and integer
// violations of the primal side, then objective and bound, cone and equality violations of the
// dual side. Each violation is a largest single miss, not a sum, so 0 means that the condition
// holds everywhere.
struct measures {
  double pobj, pbi, pcni, peqi, inti, dobj, dbi, dcni, deqi;
};

// Stores a point in the fixture's task with putsol, measures it through the library with get,
// recomputes the same measures independently with dense and compares both with near. dense reads
// the stored arrays back from the task, so putsol has to come first.
class SolInfTest : public RoadTest {
 protected:
  /* Solution w given by its arrays, defined with statuses (1, 1). */
  void putsol(int w, const std::vector<double> &xc, const std::vector<double> &xx,
              const std::vector<double> &y, const std::vector<double> &slc,
              const std::vector<double> &suc, const std::vector<double> &slx,
              const std::vector<double> &sux) {
    // The arrays must exist before pointers to them can be asked for. On a second call for the
    // same w the arrays are kept and the loops below overwrite their entries.
    ASSERT_EQ(KRV_makesolution(task, w), 0);
    int *skc, *skx;
    double *pxc, *pxx, *py, *pslc, *psuc, *pslx, *psux;
    // These pointers lead into the task's own arrays. Writing through them goes round
    // KRV_putsolution, which would clamp the values to the bounds and turn negative duals into 0,
    // leaving no violations to measure.
    ASSERT_EQ(KRV_getsolptrs(task, w, nullptr, nullptr, &skc, &skx, nullptr, &pxc, &pxx, &py,
                             &pslc, &psuc, &pslx, &psux, nullptr),
              0);
    // The counts come from the task, not from the vectors, so each vector must hold at least
    // numcon entries, or numvar entries in the loop over the variables.
    for (int i = 0; i < task->numcon; ++i)
      skc[i] = KRV_SK_BAS, pxc[i] = xc[i], py[i] = y[i], pslc[i] = slc[i], psuc[i] = suc[i];
    for (int j = 0; j < task->numvar; ++j)
      skx[j] = KRV_SK_BAS, pxx[j] = xx[j], pslx[j] = slx[j], psux[j] = sux[j];
    // Without this flag the measuring calls refuse the solution with error 1265, even though its
    // arrays are filled.
    task->soldef[w] = 1;
    task->prosta[w] = KRV_PRO_STA_PRIM_AND_DUAL_FEAS;
    task->solsta[w] = KRV_SOL_STA_OPTIMAL;
  }
  measures get(int w, int *r) {
    // A measure still at -7 was not written by the call. No violation can be -7, since each is a
    // maximum that starts at 0.
    measures m{-7, -7, -7, -7, -7, -7, -7, -7, -7};
    int prosta = -1, solsta = -1;
    *r = KRV_getsolutioninf(env, task, w, &prosta, &solsta, &m.pobj, &m.pbi, &m.pcni, &m.peqi,
                            &m.inti, &m.dobj, &m.dbi, &m.dcni, &m.deqi);
    // A refused call need not set the statuses, so they are compared only on success. A test that
    // measures a solution it did not store with putsol must therefore set these two statuses
    // itself.
    if (*r == 0) {
      EXPECT_EQ(prosta, KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
      EXPECT_EQ(solsta, KRV_SOL_STA_OPTIMAL);
    }
    return m;
  }

  /* The measures recomputed densely from the task's data and solution w
   * (minimization, no constraint terms, cc = 0). */
  measures dense(int w) {
    const int m = task->numcon, n = task->numvar;
    std::vector<std::vector<double>> A(m, std::vector<double>(n, 0.0));
    std::vector<std::vector<double>> Q(n, std::vector<double>(n, 0.0));
    for (int j = 0; j < n; ++j)
      for (int k = task->aptrb[j]; k < task->aptre[j]; ++k) A[task->asub[k]][j] += task->aval[k];
    for (int k = task->qobeg; k < task->qoend; ++k) {
      const int a = task->qsubi[k], b = task->qsubj[k];
      Q[a][b] += task->qval[k];
      // The task holds an off-diagonal term once, so it is mirrored here, while a diagonal term
      // must not be counted twice. The entry 0.5 at (2, 1) becomes Q[2][1] = Q[1][2] = 0.5 and
      // adds 0.5 x1 x2 to the objective.
      if (a != b) Q[b][a] += task->qval[k];
    }
    double *xc, *xx, *y, *slc, *suc, *slx, *sux;
    EXPECT_EQ(KRV_getsolptrs(task, w, nullptr, nullptr, nullptr, nullptr, nullptr, &xc, &xx, &y,
                             &slc, &suc, &slx, &sux, nullptr),
              0);
    // The bound key decides whether a bound takes part. The placeholder value of an absent bound
    // must not enter a violation or be multiplied by a dual.
    auto haslo = [](int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; };
    auto hasup = [](int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; };
    measures r{};
    double xqx = 0.0;
    std::vector<double> qx(n, 0.0);
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) qx[j] += Q[j][k] * xx[k];
    // xqx is x'Qx. With Q00 = 2, Q21 = 0.5 and x = (0.25, 0.5, 11) it is 0.125 + 5.5 = 5.625, so
    // the primal objective gains 2.8125 and the dual objective loses 2.8125.
    for (int j = 0; j < n; ++j) xqx += xx[j] * qx[j];
    r.pobj = task->cfix + 0.5 * xqx;
    for (int j = 0; j < n; ++j) r.pobj += task->c[j] * xx[j];
    r.dobj = task->cfix - 0.5 * xqx;
    for (int i = 0; i < m; ++i) {
      double ax = 0.0;
      for (int j = 0; j < n; ++j) ax += A[i][j] * xx[j];
      // xc is stored apart from the variables, so its difference from the row's activity Ax is a
      // violation of its own, separate from the bounds on xc.
      r.peqi = std::max(r.peqi, std::fabs(ax - xc[i]));
      if (haslo(task->bkc[i])) r.pbi = std::max(r.pbi, task->blc[i] - xc[i]);
      if (hasup(task->bkc[i])) r.pbi = std::max(r.pbi, xc[i] - task->buc[i]);
      if (haslo(task->bkc[i])) r.dobj += task->blc[i] * slc[i];
      if (hasup(task->bkc[i])) r.dobj -= task->buc[i] * suc[i];
      // Dual equality of a constraint: y must equal slc - suc. For y = 1.5, slc = 1.25 and suc = 0
      // the miss is 0.25.
      r.deqi = std::max(r.deqi, std::fabs(y[i] - slc[i] + suc[i]));
      // The bound duals must be at least 0 in a minimization, so a value of -0.1 counts as a
      // violation of 0.1.
      r.dbi = std::max({r.dbi, -slc[i], -suc[i]});
    }
    for (int j = 0; j < n; ++j) {
      if (haslo(task->bkx[j])) r.pbi = std::max(r.pbi, task->blx[j] - xx[j]);
      if (hasup(task->bkx[j])) r.pbi = std::max(r.pbi, xx[j] - task->bux[j]);
      if (haslo(task->bkx[j])) r.dobj += task->blx[j] * slx[j];
      if (hasup(task->bkx[j])) r.dobj -= task->bux[j] * sux[j];
      double aty = 0.0;
      for (int i = 0; i < m; ++i) aty += A[i][j] * y[i];
      // Dual equality of a variable: the objective's gradient c + Qx less A'y must equal slx -
      // sux. The quadratic part enters through qx, computed above at the same point.
      r.deqi = std::max(r.deqi, std::fabs(task->c[j] + qx[j] - aty - slx[j] + sux[j]));
      r.dbi = std::max({r.dbi, -slx[j], -sux[j]});
    }
    return r;
  }
  static void near(const measures &got, const measures &want) {
    // The allowance is relative for large values and absolute near 0: a wanted value of 0 accepts
    // 1e-12, one of 9 accepts 1e-11.
    auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * (1 + std::fabs(b)); };
    EXPECT_TRUE(close(got.pobj, want.pobj)) << got.pobj << " " << want.pobj;
    EXPECT_TRUE(close(got.pbi, want.pbi)) << got.pbi << " " << want.pbi;
    EXPECT_TRUE(close(got.peqi, want.peqi)) << got.peqi << " " << want.peqi;
    EXPECT_TRUE(close(got.dobj, want.dobj)) << got.dobj << " " << want.dobj;
    EXPECT_TRUE(close(got.dbi, want.dbi)) << got.dbi << " " << want.dbi;
    EXPECT_TRUE(close(got.deqi, want.deqi)) << got.deqi << " " << want.deqi;
    // dense does not compute the cone and integer measures. The tasks compared here have neither,
    // so these must be exactly 0.
    EXPECT_EQ(got.pcni, 0.0);
    EXPECT_EQ(got.dcni, 0.0);
    EXPECT_EQ(got.inti, 0.0);
  }
};

/* A point that is neither feasible nor optimal, so that every measure is
 * nonzero. */
TEST_F(SolInfTest, LinearAndQuadraticAgainstADenseRecomputation) {
  for (int type : {KRV_PROBTYPE_LO, KRV_PROBTYPE_QO}) {
    fresh();
    if (type == KRV_PROBTYPE_QO) {
      ASSERT_EQ(KRV_putqobjij(env, task, 0, 0, 2.0), 0);
      ASSERT_EQ(KRV_putqobjij(env, task, 2, 1, 0.5), 0);
    }
    for (int w : {KRV_SOL_ITR, KRV_SOL_BAS}) {
      // Some duals are negative on purpose: slc[1] = -0.1 and slx[1] = -0.2 make the dual bound
      // violation 0.2.
      putsol(w, {0.5, 4.5}, {0.25, 0.5, 11.0}, {1.5, -0.5}, {1.25, -0.1}, {0.0, 0.75},
             {0.5, -0.2, 0.0}, {0.1, 0.0, 0.3});
      int r = -1;
      const measures got = get(w, &r);
      ASSERT_EQ(r, 0);
      SCOPED_TRACE("type " + std::to_string(type) + " solution " + std::to_string(w));
      const measures want = dense(w);
      // The four factors are never negative, so the product is positive only if none of them is 0.
      // This keeps the comparison below from passing on measures that are trivially 0.
      EXPECT_GT(want.peqi * want.pbi * want.deqi * want.dbi, 0.0);
      near(got, want);
      double pobj = 0, dobj = 0;
      EXPECT_EQ(KRV_getprimalobj(env, task, w, &pobj), 0);
      EXPECT_EQ(KRV_getdualobj(env, task, w, &dobj), 0);
      // Compared without a tolerance: the calls for a single objective must give the very value of
      // the joint call.
      EXPECT_EQ(pobj, got.pobj);
      EXPECT_EQ(dobj, got.dobj);
    }
  }
}

/* maximize 2 x - x^2 subject to x <= 0.5: at its optimum x = 0.5 with the
 * maximization's duals y = 1, suc = -1 both objectives are 0.75 and every
 * violation is 0; the sense reads maximize again afterwards. */
TEST_F(SolInfTest, MaximizationAtItsOptimum) {
  ASSERT_EQ(KRV_deletetask(env, &task), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 1, 1, &task), 0);
  const double c[1] = {2.0}, aval[1] = {1.0}, blc[1] = {-1e30}, buc[1] = {0.5};
  const int aptrb[1] = {0}, aptre[1] = {1}, asub[1] = {0}, bkc[1] = {KRV_BK_UP},
            bkx[1] = {KRV_BK_FR};
  const double blx[1] = {-1e30}, bux[1] = {1e30};
  ASSERT_EQ(KRV_inputdata(env, task, 1, 1, 1, 1, c, 0.0, aptrb, aptre, asub, aval, bkc, blc, buc,
                          bkx, blx, bux),
            0);
  // The stored value is halved in the objective, so -2 gives -x^2. At x = 0.5 the primal objective
  // is 1 - 0.25 = 0.75. The dual one is 0.25 from the quadratic term plus 0.5 from -buc * suc,
  // with suc = -1.
  ASSERT_EQ(KRV_putqobjij(env, task, 0, 0, -2.0), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, KRV_OBJECTIVE_SENSE_MAX), 0);
  putsol(KRV_SOL_ITR, {0.5}, {0.5}, {1.0}, {0.0}, {-1.0}, {0.0}, {0.0});
  int r = -1;
  const measures got = get(KRV_SOL_ITR, &r);
  ASSERT_EQ(r, 0);
  EXPECT_NEAR(got.pobj, 0.75, 1e-15);
  EXPECT_NEAR(got.dobj, 0.75, 1e-15);
  EXPECT_EQ(got.pbi, 0.0);
  EXPECT_EQ(got.peqi, 0.0);
  EXPECT_EQ(got.dbi, 0.0);
  EXPECT_EQ(got.deqi, 0.0);
  int sense = -1;
  ASSERT_EQ(KRV_getintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, &sense), 0);
  EXPECT_EQ(sense, KRV_OBJECTIVE_SENSE_MAX);
  /* the minimization's signs are dual infeasible for a maximization */
  putsol(KRV_SOL_ITR, {0.5}, {0.5}, {-1.0}, {0.0}, {1.0}, {0.0}, {0.0});
  // A maximization wants bound duals of at most 0, so suc = 1 misses by exactly 1.
  EXPECT_EQ(get(KRV_SOL_ITR, &r).dbi, 1.0);
}

/* f(x) = 3 x0 from the host's value function: asked with the objective
 * as the host gave it also for a maximization, so that pobj = c'x + f +
 * cfix. */
int nlvalue(void *, const double *xx, double yo, const double *, double *objval, int *, int *,
            double *, int numi, const int *, double *conval, const int *, const int *, int *,
            double *, double *grdlag, int, int *, int *, int *, double *) {
  if (objval) *objval = 3.0 * xx[0];
  if (conval)
    for (int k = 0; k < numi; ++k) conval[k] = 0.0;
  // The gradient of yo * f, as the constraints have no nonlinear part. Three entries are written,
  // so the task must have three variables.
  if (grdlag) {
    grdlag[0] = 3.0 * yo;
    grdlag[1] = grdlag[2] = 0.0;
  }
  return 0;
}

// The duals are all 0 because only the primal objective and the restored sense are looked at.
TEST_F(SolInfTest, MaximizationWithANonlinearObjective) {
  ASSERT_EQ(KRV_putnlfunc(env, task, nullptr, nlstruct, nlvalue), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, KRV_OBJECTIVE_SENSE_MAX), 0);
  putsol(KRV_SOL_ITR, {1.0, 0.0}, {2.0, 0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0},
         {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0});
  int r = -1;
  const measures m = get(KRV_SOL_ITR, &r);
  ASSERT_EQ(r, 0);
  // c0 = 1, x0 = 2 and cfix = 0.5 give 2 + 6 + 0.5 = 8.5. Had f changed its sign with the sense,
  // the result would be -3.5.
  EXPECT_EQ(m.pobj, 1.0 * 2.0 + 3.0 * 2.0 + 0.5);
  int sense = -1;
  ASSERT_EQ(KRV_getintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, &sense), 0);
  EXPECT_EQ(sense, KRV_OBJECTIVE_SENSE_MAX);
}

TEST_F(SolInfTest, OutOfMemory) {
  putsol(KRV_SOL_ITR, {0.5, 4.5}, {0.25, 0.5, 11.0}, {1.5, -0.5}, {1.25, -0.1}, {0.0, 0.75},
         {0.5, -0.2, 0.0}, {0.1, 0.0, 0.3});
  int r = -1, failures = 0;
  // Round k lets the k-th allocation from now on fail. The loop ends with the first round that
  // succeeds, and the limit of 10 stops it if none does.
  for (long k = 1; k < 10 && r != 0; ++k) {
    const long at = testalloc::calls() + k;
    testalloc::fail_at() = at;
    get(KRV_SOL_ITR, &r);
    testalloc::fail_at() = 0;
    // The count reaches at only if the call allocated often enough to meet the failure. With one
    // allocation, round 1 fails and round 2 passes untouched, hence one failure.
    if (testalloc::calls() >= at) {
      ++failures;
      EXPECT_EQ(r, KRV_RES_ERR_SPACE);
    }
  }
  EXPECT_EQ(r, 0);
  EXPECT_EQ(failures, 1) << "the work array of the linear and conic measures";
  EXPECT_TRUE(err.lines.empty()) << "not echoed";
}

TEST_F(SolInfTest, Refusals) {
  int r = -1;
  get(KRV_SOL_BAS, &r);
  EXPECT_EQ(r, KRV_RES_ERR_UNDEF_SOLUTION);
  EXPECT_EQ(lasterr(), "KORVA Error 1265   -  The solution with code 1 is not defined. \n");
  double pobj = 0;
  EXPECT_EQ(KRV_getprimalobj(env, task, KRV_SOL_ITR, &pobj), KRV_RES_ERR_UNDEF_SOLUTION);
  EXPECT_EQ(lasterr(), "KORVA Error 1265   -  The solution with code 0 is not defined. \n");
  // Codes 0 to 2 name solutions, so 3 is refused as a number, before any question of whether it is
  // defined.
  EXPECT_EQ(KRV_getprimalobj(env, task, 3, &pobj), KRV_RES_ERR_WHICHSOL);
  EXPECT_EQ(KRV_getprimalobj(env, nullptr, 0, &pobj), KRV_RES_ERR_NULL_TASK);

  struct {
    int type, w, code;
    const char *line;
  } cases[] = {
      {KRV_PROBTYPE_MIXED, KRV_SOL_ITR, 1501,
       "KORVA Error 1501   -  The problem contains both conic and nonlinear constraints. \n"},
      {KRV_PROBTYPE_CONIC, KRV_SOL_INT, 1501,
       "KORVA Error 1501   -  The problem contains both conic and nonlinear constraints. \n"},
  };
  for (auto &cs : cases) {
    fresh();
    maketype(cs.type);
    ASSERT_EQ(KRV_makesolution(task, cs.w), 0);
    // Arrays and flag are present, so the refusal comes from the kind of problem and not from an
    // undefined solution.
    task->soldef[cs.w] = 1;
    get(cs.w, &r);
    EXPECT_EQ(r, cs.code);
    EXPECT_EQ(lasterr(), cs.line);
  }
  /* conic tasks are measured */
  fresh();
  maketype(KRV_PROBTYPE_CONIC);
  ASSERT_EQ(KRV_makesolution(task, KRV_SOL_ITR), 0);
  task->soldef[KRV_SOL_ITR] = 1;
  task->prosta[KRV_SOL_ITR] = KRV_PRO_STA_PRIM_AND_DUAL_FEAS;
  task->solsta[KRV_SOL_ITR] = KRV_SOL_STA_OPTIMAL;
  get(KRV_SOL_ITR, &r);
  EXPECT_EQ(r, 0);
}

TEST_F(SolInfTest, SolutionSummary) {
  /* a task without any defined solution: the five lines of the run */
  const std::string runlines =
      "\nInterior-point       - iterations : 12         cpu time: 0.50    \n"
      "Basis identification - iterations : 3          cpu time: 0.25    \n"
      "Simplex              - iterations : 0          cpu time: 0.00    \n"
      "Mixed integer        - relaxations: 0          cpu time: 0.00    \n"
      "Optimizer            - real time  : 1.50       cpu time: 0.75    \n";
  // Only some counters are set. The simplex and mixed integer lines must still appear, with zeros.
  task->iinf[KRV_IINF_INTPNT_ITER] = 12, task->dinf[KRV_DINF_INTPNT_CPUTIME] = 0.5;
  task->iinf[KRV_IINF_BI_ITER] = 3, task->dinf[KRV_DINF_BI_CPUTIME] = 0.25;
  task->dinf[KRV_DINF_OPTIMIZER_REALTIME] = 1.5, task->dinf[KRV_DINF_OPTIMIZER_CPUTIME] = 0.75;
  msg.lines.clear();
  EXPECT_EQ(KRV_solutionsummary(env, task, KRV_STREAM_MSG), 0);
  EXPECT_EQ(msg.all(), runlines);

  /* at x = (1, 0, 0): objective 1.5 */
  putsol(KRV_SOL_ITR, {1.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 0.0}, {1.0, 0.0}, {0.0, 0.0},
         {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0});
  putsol(KRV_SOL_BAS, {1.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 0.0}, {1.0, 0.0}, {0.0, 0.0},
         {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0});
  int r = -1;
  const measures m = get(KRV_SOL_ITR, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(m.pobj, 1.5);
  EXPECT_EQ(m.dobj, 1.5);
  msg.lines.clear();
  EXPECT_EQ(KRV_solutionsummary(env, task, KRV_STREAM_MSG), 0);
  char line[256];
  snprintf(line, sizeof line,
           "Primal - objective: %-18.10e eq. infeas.: %-8.2e max bound infeas.: %-8.2e", m.pobj,
           m.peqi, m.pbi);
  const std::string primal = line;
  snprintf(line, sizeof line,
           "Dual   - objective: %-18.10e eq. infeas.: %-8.2e max bound infeas.: %-8.2e", m.dobj,
           m.deqi, m.dbi);
  const std::string dual = line;
  // Pins the format itself, since the lines above are built with the same format as expected. The
  // number takes 16 of its 18 columns, which gives two blanks of padding before the separating
  // one.
  EXPECT_EQ(primal, "Primal - objective: 1.5000000000e+00   eq. infeas.: 0.00e+00 max bound "
                    "infeas.: 0.00e+00");
  // Only the interior-point solution has a cone violation at the end of its two lines. The run
  // lines follow the last solution.
  EXPECT_EQ(msg.all(), "Interior-point solution\n"
                       "Problem status  : PRIMAL_AND_DUAL_FEASIBLE\n"
                       "Solution status : OPTIMAL\n" +
                           primal + " cone infeas.: 0.00e+00\n" + dual +
                           " cone infeas.: 0.00e+00\n\n"
                           "Basic solution\n"
                           "Problem status  : PRIMAL_AND_DUAL_FEASIBLE\n"
                           "Solution status : OPTIMAL\n" +
                           primal + "\n" + dual + "\n" + runlines);

  /* the answer is that of the last measurement: with a cone the integer
   * measures give 1501 */
  ASSERT_EQ(KRV_makesolution(task, KRV_SOL_INT), 0);
  task->soldef[KRV_SOL_INT] = 1;
  maketype(KRV_PROBTYPE_CONIC);
  msg.lines.clear();
  EXPECT_EQ(KRV_solutionsummary(env, task, KRV_STREAM_MSG), KRV_RES_ERR_MIXED_PROBLEM);
  // The heading is still printed: a failed measurement does not suppress the part of the summary
  // already begun.
  EXPECT_NE(msg.all().find("\nInteger solution\n"), std::string::npos);
  EXPECT_EQ(KRV_solutionsummary(nullptr, task, KRV_STREAM_MSG), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(KRV_solutionsummary(env, nullptr, KRV_STREAM_MSG), KRV_RES_ERR_NULL_TASK);
}

}  // namespace
