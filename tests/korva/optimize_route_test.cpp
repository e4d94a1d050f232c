/* Which optimizer a task reaches: the routing by optimizer parameter and
 * problem type, refusals, null handles and the road of integer tasks. */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korva/korva_global.h"
#include "road_script.h"

namespace {

using namespace roads;

// The messages are compared whole, so the blank before the line break counts too.
const std::string E1550 =
    "KORVA Error 1550   -  An invalid optimizer has been chosen for the problem. \n";
const std::string E1501 =
    "KORVA Error 1501   -  The problem contains both conic and nonlinear constraints. \n";
const std::string E1551 =
    "KORVA Error 1551   -  No integer optimizer is available for the optimization problem. \n";
const std::string W250 = "KORVA Warning 250    -  Ignored integer constraints. \n";

/* A cell of the routing table: the road reached (with basis
 * identification asked for "IPM+"), or the refusal's code. */
struct cell {
  // Empty when the optimizer and problem type are refused.
  const char *road;
  int code;
};
// The trailing underscore keeps these cells apart from the road names IPM, QC and SIM that are
// passed to calls().
const cell IPMBI{"IPM+", 0}, IPM_{"IPM", 0}, QC_{"QC", 0}, SIM_{"SIM", 0}, CON_{"CONIC", 0};
const cell R1550{"", 1550}, R1501{"", 1501};

/* Rows: optimizer 0..4; columns: LO, QO, QCQO, GECO, CONIC, MIXED. */
const cell TABLE[5][6] = {
    {IPMBI, IPM_, IPM_, IPM_, CON_, CON_},          /* FREE */
    {IPMBI, IPM_, IPM_, IPM_, R1550, R1501},        /* INTPNT */
    {QC_, QC_, QC_, IPM_, R1550, R1501},            /* QCONE */
    {SIM_, R1550, R1550, R1550, R1550, R1550},      /* PRIMAL_SIMPLEX */
    {CON_, CON_, CON_, CON_, CON_, CON_},           /* CONIC */
};

// Turns the recorded road calls into the labels used in TABLE, so a run can be compared with its
// cell directly.
class RouteTest : public RoadTest {
 protected:
  // Reports the first road in this order that has a call on record, so the counts must be cleared
  // between runs. The interior point road is split by whether its last call got a basic solution
  // record. An integer road call is not recognised and gives "".
  std::string reached() const {
    if (calls(IPM)) return last.hasbas ? "IPM+" : "IPM";
    if (calls(QC)) return "QC";
    if (calls(SIM)) return "SIM";
    if (calls(CONIC)) return "CONIC";
    return "";
  }
  /* Runs cell (optimizer, problem type) on a fresh task. */
  int runcell(int opt, int type) {
    fresh();
    maketype(type);
    EXPECT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, opt), 0);
    // Cleared after the setup, so that counts and messages come from the optimize call alone.
    count.clear();
    err.lines.clear();
    return optimize();
  }
};

// Walks all 30 cells with every continuous road scripted. An accepted cell makes exactly one road
// call and no error message; a refused one makes no road call and exactly one message.
TEST_F(RouteTest, EveryCellReachesItsRoadOrItsCode) {
  countall();
  for (int opt = 0; opt < 5; ++opt)
    for (int t = 0; t < 6; ++t) {
      const cell &want = TABLE[opt][t];
      const int r = runcell(opt, PROBTYPES[t]);
      SCOPED_TRACE("optimizer " + std::to_string(opt) + " type " + std::to_string(t));
      EXPECT_EQ(r, want.code);
      EXPECT_EQ(reached(), want.road);
      EXPECT_EQ(totalcalls(), want.code ? 0 : 1);
      if (want.code) {
        ASSERT_EQ(err.lines.size(), 1u);
        EXPECT_EQ(err.lines[0], want.code == 1550 ? E1550 : E1501);
      } else {
        EXPECT_TRUE(err.lines.empty());
      }
      /* the statistic of the road taken */
      const std::string road = want.road;
      // "IPM" and "IPM+" share statistic 1, which is why only the start of the label is tested.
      // The conic road leaves 0, the same value as a refusal, so the statistic alone cannot tell
      // those two apart.
      const int stat = road == "QC" ? 2 : road == "SIM" ? 3 : road.rfind("IPM", 0) == 0 ? 1 : 0;
      EXPECT_EQ(task->istat[KRV_ISTAT_OPTIMIZER], stat);
    }
}

TEST_F(RouteTest, FreeLinearPassesABasicRecordAndQconeQuadraticIsRoadTwo) {
  countall();
  ASSERT_EQ(runcell(KRV_OPTIMIZER_FREE, KRV_PROBTYPE_LO), 0);
  ASSERT_EQ(calls(IPM), 1);
  ASSERT_TRUE(last.hasbas);
  // A free choice on a linear task asks for basis identification, so the road gets a basic record
  // along with the interior one, and nonfree stays 0.
  EXPECT_EQ(last.par.bibasis, 1);
  EXPECT_EQ(last.par.nonfree, 0);
  EXPECT_EQ(last.bas.numcon, 2);
  EXPECT_NE(last.bas.basis, nullptr);
  EXPECT_NE(last.bas.xb, nullptr);
  EXPECT_EQ(last.bas.skc, task->solsk[KRV_SOL_BAS]); /* the task's own arrays */
  EXPECT_EQ(last.itr.skc, task->solsk[KRV_SOL_ITR]);
  EXPECT_EQ(last.bicb, KRV_bicb);

  /* basis identification off: no basic record */
  fresh();
  // fresh() gives a new task, and last holds the most recent call, so the checks below see this
  // run and not the one before.
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_BASIS, 0), 0);
  ASSERT_EQ(optimize(), 0);
  EXPECT_FALSE(last.hasbas);
  EXPECT_EQ(last.par.bibasis, 0);

  ASSERT_EQ(runcell(KRV_OPTIMIZER_QCONE, KRV_PROBTYPE_QO), 0);
  ASSERT_EQ(calls(QC), 1);
  EXPECT_EQ(task->istat[KRV_ISTAT_OPTIMIZER], 2);
  // Naming an optimizer explicitly sets nonfree, in contrast to the free choice above.
  EXPECT_EQ(last.par.nonfree, 1);
  EXPECT_EQ(last.cb, KRV_qccb);
}

// Here no road is scripted. Cells that would reach a road now end in 1550, while the two mixed
// cells that TABLE refuses with 1501 keep that code.
TEST_F(RouteTest, UnscriptedRoadsRefuse) {
  for (int opt = 0; opt < 5; ++opt)
    for (int t = 0; t < 6; ++t) {
      const cell &want = TABLE[opt][t];
      SCOPED_TRACE("optimizer " + std::to_string(opt) + " type " + std::to_string(t));
      const int r = runcell(opt, PROBTYPES[t]);
      // For example, FREE with a linear task has code 0 in TABLE and is expected to give 1550
      // here.
      const int code = want.code == 1501 ? 1501 : 1550;
      EXPECT_EQ(r, code);
      ASSERT_EQ(err.lines.size(), 1u);
      EXPECT_EQ(err.lines[0], code == 1501 ? E1501 : E1550);
      for (int w = 0; w < KRV_SOL_MAX; ++w) EXPECT_EQ(task->soldef[w], 0);
    }
}

/* An earlier solution of each kind, a maximization, then refusals: the
 * solutions, their statuses and the objective stay exactly as they were. */
TEST_F(RouteTest, RefusalLeavesEarlierSolutionsAndDataAlone) {
  // The first three cases are refused by the routing even though every road is scripted. The last
  // two are accepted by the routing, and it is the unscripted road that refuses.
  struct {
    int opt, type;
    bool scripted;
    int code;
  } cases[] = {{KRV_OPTIMIZER_INTPNT, KRV_PROBTYPE_CONIC, true, 1550},
               {KRV_OPTIMIZER_PRIMAL_SIMPLEX, KRV_PROBTYPE_QO, true, 1550},
               {KRV_OPTIMIZER_QCONE, KRV_PROBTYPE_MIXED, true, 1501},
               {KRV_OPTIMIZER_FREE, KRV_PROBTYPE_LO, false, 1550},
               {KRV_OPTIMIZER_PRIMAL_SIMPLEX, KRV_PROBTYPE_LO, false, 1550}};
  for (auto &cs : cases) {
    // Emptied for each case, or the unscripted cases at the end would inherit the roads of the
    // scripted ones before them.
    scripts.clear();
    if (cs.scripted) countall();
    install();
    fresh();
    maketype(cs.type);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, cs.opt), 0);
    // Maximization matters because the optimizers see the objective negated; a refusal must not
    // leave a flipped sign in c, the quadratic values or cfix.
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, KRV_OBJECTIVE_SENSE_MAX), 0);
    const int skc[2] = {KRV_SK_BAS, KRV_SK_UPR}, skx[3] = {KRV_SK_LOW, KRV_SK_BAS, KRV_SK_UPR};
    const int skn[1] = {KRV_SK_UPR};
    const double xc[2] = {1, 4}, xx[3] = {0, 1, 3}, y[2] = {0.5, -1}, slc[2] = {0.5, 0};
    const double suc[2] = {0, 1}, slx[3] = {0.5, 0, 0}, sux[3] = {0, 0, 2}, snx[3] = {0, 0, 0};
    for (int w : {KRV_SOL_ITR, KRV_SOL_BAS}) {
      ASSERT_EQ(KRV_putsolution(env, task, w, skc, skx, skn, xc, xx, y, slc, suc, slx, sux, snx),
                0);
      // Set directly, since the call above takes no statuses.
      task->prosta[w] = KRV_PRO_STA_PRIM_AND_DUAL_FEAS;
      task->solsta[w] = KRV_SOL_STA_OPTIMAL;
    }
    /* value and key lengths by the capacities */
    const int m = task->maxnumcon, n = task->maxnumvar;
    // Entry 0 is the interior solution, entry 1 the basic one. Both hold xc, y, slc and suc per
    // constraint and xx, slx and sux per variable; the interior one adds snx and a key per cone.
    // With m = n = 3 that is 24 and 21 values. Using capacities means that unused slots are
    // compared as well.
    const int nval[2] = {4 * m + 4 * n, 4 * m + 3 * n}, nsk[2] = {m + n + task->maxnumcone, m + n};
    std::vector<double> before[2];
    std::vector<int> keys[2];
    for (int w : {0, 1}) {
      before[w].assign(task->solval[w], task->solval[w] + nval[w]);
      keys[w].assign(task->solsk[w], task->solsk[w] + nsk[w]);
    }
    // Copied before the run, because the task's own arrays are what a refusal might disturb.
    const std::vector<double> c0(task->c, task->c + 3);
    const std::vector<double> q0(task->qval, task->qval + task->maxnumqnz);
    const double cfix0 = task->cfix;
    count.clear();
    err.lines.clear();
    SCOPED_TRACE("optimizer " + std::to_string(cs.opt) + " type " + std::to_string(cs.type));
    EXPECT_EQ(optimize(), cs.code);
    EXPECT_EQ(totalcalls(), 0);
    ASSERT_EQ(err.lines.size(), 1u);
    for (int w : {0, 1}) {
      EXPECT_EQ(task->soldef[w], 1);
      EXPECT_EQ(task->prosta[w], KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
      EXPECT_EQ(task->solsta[w], KRV_SOL_STA_OPTIMAL);
      EXPECT_EQ(std::vector<double>(task->solval[w], task->solval[w] + nval[w]), before[w]);
      EXPECT_EQ(std::vector<int>(task->solsk[w], task->solsk[w] + nsk[w]), keys[w]);
    }
    EXPECT_EQ(std::vector<double>(task->c, task->c + 3), c0);
    EXPECT_EQ(std::vector<double>(task->qval, task->qval + task->maxnumqnz), q0);
    EXPECT_EQ(task->cfix, cfix0);
  }
}

TEST_F(RouteTest, NullHandles) {
  countall();
  // An arbitrary marker: the call with a null env does get this task, and must return without
  // storing its error there.
  task->rescode = 77;
  EXPECT_EQ(KRV_optimize(env, nullptr), KRV_RES_ERR_NULL_TASK);
  EXPECT_EQ(KRV_optimize(nullptr, nullptr), KRV_RES_ERR_NULL_TASK); /* the task first */
  EXPECT_EQ(KRV_optimize(nullptr, task), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(task->rescode, 77) << "nothing read or written";
  EXPECT_EQ(totalcalls(), 0);
  // The inner entry points check their handles in the same order, task before env.
  EXPECT_EQ(KRV_contoptimizer(nullptr, nullptr, nullptr), KRV_RES_ERR_NULL_TASK);
  EXPECT_EQ(KRV_globaloptimizer(nullptr, task, nullptr, nullptr), KRV_RES_ERR_NULL_ENV);
}

/* Integer variables without the branch-and-bound library, and with an
 * entry table that lacks every entry point, which counts as none. */
TEST_F(RouteTest, IntegerTasks) {
  globallib fake{};
  // Without a usable library, the lazy and ignored modes fall back to the continuous road and warn
  // that integrality was dropped, while the satisfied mode refuses with 1551. The third case has
  // no scripted road: the run fails with 1550, and then no warning is given either.
  struct {
    bool library;
    int mode, type;
    bool scripted;
    int code;
    const char *road;
    bool warning;
  } cases[] = {
      {false, KRV_MIO_MODE_LAZY, KRV_PROBTYPE_LO, true, 0, "IPM+", true},
      {false, KRV_MIO_MODE_IGNORED, KRV_PROBTYPE_QO, true, 0, "IPM", true},
      {false, KRV_MIO_MODE_LAZY, KRV_PROBTYPE_LO, false, 1550, "", false},
      {false, KRV_MIO_MODE_SATISFIED, KRV_PROBTYPE_LO, true, 1551, "", false},
      {true, KRV_MIO_MODE_LAZY, KRV_PROBTYPE_LO, true, 0, "IPM+", true},
      {true, KRV_MIO_MODE_SATISFIED, KRV_PROBTYPE_QCQO, true, 1551, "", false},
      /* the same holds for conic tasks and when told to ignore integers */
      {true, KRV_MIO_MODE_LAZY, KRV_PROBTYPE_CONIC, true, 0, "CONIC", true},
      {true, KRV_MIO_MODE_SATISFIED, KRV_PROBTYPE_CONIC, true, 1551, "", false},
      {true, KRV_MIO_MODE_IGNORED, KRV_PROBTYPE_LO, true, 0, "IPM+", true},
  };
  for (auto &cs : cases) {
    SCOPED_TRACE(std::string(cs.library ? "library " : "") + "mode " + std::to_string(cs.mode) +
                 " type " + std::to_string(cs.type));
    scripts.clear();
    if (cs.scripted) countall();
    install();
    fresh();
    maketype(cs.type);
    ASSERT_EQ(KRV_putvartype(env, task, 1, KRV_VAR_TYPE_INT), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_MODE, cs.mode), 0);
    env->globallib = cs.library ? &fake : nullptr;
    count.clear();
    err.lines.clear();
    wrn.lines.clear();
    const int r = optimize();
    // The fake table is a local of this test, so the env must not keep pointing at it once the run
    // is over.
    env->globallib = nullptr;
    EXPECT_EQ(r, cs.code);
    EXPECT_EQ(reached(), cs.road);
    // Counts exact matches only, so other warnings do not disturb the check, but a repeated one
    // would fail it.
    EXPECT_EQ(std::count(wrn.lines.begin(), wrn.lines.end(), W250), cs.warning ? 1 : 0);
    if (cs.code == 1551) {
      EXPECT_EQ(err.lines, std::vector<std::string>{E1551});
    }
    // Falling back to a continuous road never defines the integer solution, not even when the run
    // succeeds.
    EXPECT_EQ(task->soldef[KRV_SOL_INT], 0);
  }
}

/* A task without constraints or variables still reaches its road. */
TEST_F(RouteTest, EmptyTask) {
  countall();
  // The fixture's task is released first, because the next call overwrites the pointer to it.
  ASSERT_EQ(KRV_deletetask(env, &task), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  EXPECT_EQ(optimize(), 0);
  EXPECT_EQ(reached(), "IPM+");
  // Without this, the interior point call from above would still be on record and reached() would
  // answer "IPM+" for the simplex run.
  count.clear();
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_PRIMAL_SIMPLEX), 0);
  EXPECT_EQ(optimize(), 0);
  EXPECT_EQ(reached(), "SIM");
  // The simplex road creates its LU object even when there are no rows.
  EXPECT_NE(task->lu, nullptr);
}

/* The integer road is an entry of the table too. */
TEST_F(RouteTest, IntegerRoadIsReplaceable) {
  countall();
  set(MIO, [](call &) {});
  // One integer variable is enough to send the task to the integer road. Its calls are counted
  // directly, since reached() has no label for it.
  ASSERT_EQ(KRV_putvartype(env, task, 0, KRV_VAR_TYPE_INT), 0);
  EXPECT_EQ(optimize(), 0);
  EXPECT_EQ(calls(MIO), 1);
  EXPECT_EQ(calls(IPM), 0);
}

}  // namespace
