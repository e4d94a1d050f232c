/* Continuous solves after the search (KRV_IPAR_MIO_CONT_SOL INT and
 * INT_REL).  The scripted ones put an interior-point optimizer of the test
 * into the environment's road table, which records the bounds it is
 * handed and reports an optimal solution. */
#include <cmath>
#include <cstring>

#include "korva/korva_int.h"
#include "mio_support.h"
#include "optimize/optdef.h"
#include "optimize/opttask.h"

namespace {

// The bounds are copied by value, because the task's own arrays are put back after the solve and
// would no longer show what the optimizer was given.
struct seen {
  std::vector<int> bkx;
  std::vector<double> blx, bux;
};

// One entry per call of the scripted optimizer. The list is static and outlives a test, so it has
// to be cleared before its size means anything.
std::vector<seen> &calls() {
  static std::vector<seen> v;
  return v;
}
// The task whose bounds the scripted optimizer reads. It must be set before optimizing, which
// scriptroads does.
krvtask *&current() {
  static krvtask *t = nullptr;
  return t;
}

/* Records the task's variable bounds and writes an optimal interior (and
 * basic) solution at the lower bounds. */
void scriptedipm(optpar *, optprob *, optitrsol *itr, optinf *inf, optbassol *bas, void *,
                 optnamefunc, optprogfunc, void *, optprogfunc, void *) {
  krvtask *t = current();
  const int n = t->numvar;
  calls().push_back({std::vector<int>(t->bkx, t->bkx + n), std::vector<double>(t->blx, t->blx + n),
                     std::vector<double>(t->bux, t->bux + n)});
  itr->prosta = KRV_PRO_STA_PRIM_AND_DUAL_FEAS;
  itr->solsta = KRV_SOL_STA_OPTIMAL;
  // A fixed variable has equal bounds, so its lower bound is also the value the search gave it.
  for (int j = 0; j < n; ++j) itr->xx[j] = t->blx[j];
  inf->itrwritten = 1;
  // The basic solution is optional. When it is wanted, the basis consists of the constraints
  // themselves, one in each position.
  if (bas) {
    bas->prosta = KRV_PRO_STA_PRIM_AND_DUAL_FEAS;
    bas->solsta = KRV_SOL_STA_OPTIMAL;
    for (int i = 0; i < t->numcon; ++i) bas->basis[i] = {OPT_BAS_CON, i};
    inf->baswritten = 1;
  }
}

/* y = (1, 1, 0); customers 0, 3 to facility 0, 1, 2 to facility 1. */
const std::vector<double> FACILITY_X = {1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0};
const std::vector<double> FACILITY_SLACKS = {0, 0, 0, 0, 2, 2, 0};

class MioContSol : public mio::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    calls().clear();
  }
  // The pointer is cleared before the base class tears down, so it does not outlast the task it
  // refers to.
  void TearDown() override {
    current() = nullptr;
    Fixture::TearDown();
  }
  // Must follow load, because it takes the task the fixture holds at that moment and changes the
  // road table of that task's environment.
  void scriptroads() {
    current() = task;
    task->env->roads.intpnt = scriptedipm;
  }
  // ASSERT_EQ needs a function returning void, hence the output pointers. A failure leaves this
  // helper but not the calling test.
  void statuses(int whichsol, int *prosta, int *solsta) {
    ASSERT_EQ(KRV_getsolution(env, task, whichsol, prosta, solsta, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
              0);
  }
};

TEST_F(MioContSol, FixedSolveRestoresTheBounds) {
  MIO_NEED_STANDIN();
  load(mio::facility());
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_CONT_SOL, KRV_MIO_CONT_SOL_INT), 0);
  scriptroads();
  script(0, 1, FACILITY_X, FACILITY_SLACKS);
  const int n = task->numvar;
  // The copies are taken before optimizing, because the fixed solve changes the bounds in the task
  // itself.
  const std::vector<int> bkx(task->bkx, task->bkx + n);
  const std::vector<double> blx(task->blx, task->blx + n), bux(task->bux, task->bux + n);
  EXPECT_EQ(optimize(), 0);
  ASSERT_EQ(calls().size(), 1u);
  const seen &s = calls()[0];
  for (int j = 0; j < n; ++j) {
    SCOPED_TRACE(j);
    // The first three variables are the integer ones and must arrive fixed at the values of the
    // search; the others keep their own bounds.
    if (j < 3) {
      EXPECT_EQ(s.bkx[j], KRV_BK_FX);
      EXPECT_EQ(s.blx[j], FACILITY_X[j]);
      EXPECT_EQ(s.bux[j], FACILITY_X[j]);
    } else {
      EXPECT_EQ(s.bkx[j], bkx[j]);
      EXPECT_EQ(s.blx[j], blx[j]);
      EXPECT_EQ(s.bux[j], bux[j]);
    }
  }
  /* bit for bit as before */
  EXPECT_EQ(std::vector<int>(task->bkx, task->bkx + n), bkx);
  // Comparing bytes is stricter than comparing numbers: it would also notice 0.0 coming back as
  // -0.0.
  EXPECT_EQ(0, memcmp(task->blx, blx.data(), n * sizeof(double)));
  EXPECT_EQ(0, memcmp(task->bux, bux.data(), n * sizeof(double)));
  int prosta, solsta;
  for (int w : {KRV_SOL_ITR, KRV_SOL_BAS}) {
    SCOPED_TRACE(w);
    statuses(w, &prosta, &solsta);
    // The scripted optimizer reported optimal, but only for the problem with fixed integers, so
    // both solutions are lowered to feasible.
    EXPECT_EQ(prosta, KRV_PRO_STA_PRIM_FEAS);
    EXPECT_EQ(solsta, KRV_SOL_STA_PRIM_FEAS);
  }
  statuses(KRV_SOL_INT, &prosta, &solsta);
  EXPECT_EQ(solsta, KRV_SOL_STA_INTEGER_OPTIMAL);
}

TEST_F(MioContSol, AfterAnInfeasibleSearch) {
  MIO_NEED_STANDIN();
  // The search ends with status 3 and no point, so there are no values to fix. Only INT_REL still
  // leads to a continuous solve, namely that of the relaxation.
  for (int contsol : {KRV_MIO_CONT_SOL_INT_REL, KRV_MIO_CONT_SOL_INT, KRV_MIO_CONT_SOL_NONE}) {
    SCOPED_TRACE(contsol);
    load(mio::facility());
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_CONT_SOL, contsol), 0);
    scriptroads();
    // The rounds share the static list, so it is emptied to make the sizes below count this round
    // alone.
    calls().clear();
    sin->reset();
    script(0, 3);
    EXPECT_EQ(optimize(), 0);
    int isdef = 0;
    ASSERT_EQ(KRV_solutiondef(env, task, KRV_SOL_ITR, &isdef), 0);
    if (contsol == KRV_MIO_CONT_SOL_INT_REL) {
      ASSERT_EQ(calls().size(), 1u) << "the relaxation is solved";
      // A ranged bound key shows that the variable was not fixed as in the test above.
      EXPECT_EQ(calls()[0].bkx[0], KRV_BK_RA) << "with the integer variables free";
      EXPECT_EQ(isdef, 1);
      int prosta, solsta;
      statuses(KRV_SOL_ITR, &prosta, &solsta);
      EXPECT_EQ(solsta, KRV_SOL_STA_OPTIMAL) << "its statuses are its own";
    } else {
      EXPECT_EQ(calls().size(), 0u);
      EXPECT_EQ(isdef, 0);
    }
  }
}

/* With a real search and a real fixed solve: the facility optimum. */
TEST_F(MioContSol, FixedSolveOfTheFacilityTask) {
  MIO_NEED_SEARCH();
  load(mio::facility());
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_CONT_SOL, KRV_MIO_CONT_SOL_INT), 0);
  // The scripted optimizer is not installed here, so restoring the bounds is checked against the
  // solver's own continuous solve.
  const int n = task->numvar;
  const std::vector<int> bkx(task->bkx, task->bkx + n);
  const std::vector<double> blx(task->blx, task->blx + n), bux(task->bux, task->bux + n);
  EXPECT_EQ(optimize(), 0);
  EXPECT_EQ(std::vector<int>(task->bkx, task->bkx + n), bkx);
  EXPECT_EQ(0, memcmp(task->blx, blx.data(), n * sizeof(double)));
  EXPECT_EQ(0, memcmp(task->bux, bux.data(), n * sizeof(double)));
  bool seenone = false;
  for (int w : {KRV_SOL_ITR, KRV_SOL_BAS}) {
    int isdef = 0;
    ASSERT_EQ(KRV_solutiondef(env, task, w, &isdef), 0);
    // Which of the two solutions exists is left open, but seenone demands at least one, so the
    // loop cannot pass by skipping both.
    if (!isdef) continue;
    seenone = true;
    int prosta, solsta;
    std::vector<double> xx(n);
    ASSERT_EQ(KRV_getsolution(env, task, w, &prosta, &solsta, nullptr, nullptr, nullptr,
                              nullptr, xx.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
              0);
    EXPECT_EQ(solsta, KRV_SOL_STA_PRIM_FEAS) << "optimal lowered";
    // The fixed solve must reproduce the optimal objective 27 to a relative accuracy of 1e-8,
    // which shows that the integers were fixed at an optimal choice.
    EXPECT_NEAR(mio::facility().objective(xx), 27.0, 27.0 * 1e-8);
  }
  EXPECT_TRUE(seenone);
}

}  // namespace
