/* The conic road through KRV_optimize with the interior point replaced by
 * scripted stand-ins: the entry from the task, the driver's stages, the
 * options, presolve decisions and stops, and allocation failures. */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "conic/conic_task.h"
#include "cpub/mcache.h"
#include "korva/korva_conic.h"
#include "korva/task_fixture.h"
#include "prslv/prslv.h"

namespace {

/* What the stand-in is handed. */
struct standin {
  conicprob *prob;
  intpntinf *inf;
  void *handle;
  // Called as func(handle, inf) after each scripted evaluation; a nonzero return asks the interior
  // point to stop.
  intpnt_progfunc func;
  int numcon, numvar;
};
// The optimizer is reached through a plain function pointer that carries no test state, so the
// script is kept in one shared static. Assigning to the returned reference replaces it for the
// calls that follow.
std::function<void(standin &)> &script() {
  static std::function<void(standin &)> s;
  return s;
}
// Lets a test tell that the interior point was not entered at all, which the solution alone would
// not show.
int &standincalls() {
  static int n = 0;
  return n;
}

// Has the signature of the optcone entry in env->roads and passes on just what a script needs. The
// call is counted even when no script is set, and then nothing is written to prob or inf.
void optcone(memman *, errhdl *, conicprob *prob, int numcon, int numvar, int, int, int, int,
             int, int32_t *, int, int32_t *, int32_t *, int32_t *, double *, double, spmat *,
             spmat *, double *, double *, int32_t *, int32_t *, int32_t *, double *, double *,
             double *, double *, double *, intpntinf *inf, void *handle,
             intpnt_progfunc func) {
  ++standincalls();
  standin s{prob, inf, handle, func, numcon, numvar};
  if (script()) script()(s);
}

/* The internal iterate x' = 1, y' = 0.5, s' = 0.25, yu' = -0.125, two
 * evaluations with pobj 10 + k, then the statuses. */
void evaluate(standin &s, int evals = 2, int code = 0, int prosta = 1, int solsta = 1) {
  conicprob *p = s.prob;
  for (int k = 0; k < p->numvar; ++k) p->x[k] = 1.0, p->s[k] = 0.25, p->skx[k] = KRV_SK_SUPBAS;
  for (int i = 0; i < p->numcon; ++i) p->y[i] = 0.5;
  // There is one upper-bound multiplier for each upper-bounded and each fixed variable, so the
  // length is the sum of the two counts.
  for (int u = 0; u < p->numbup + p->numbfx; ++u) p->yu[u] = -0.125;
  intpntinf *inf = s.inf;
  // The driver copies these counts into the task's statistics, which EventsFiguresAndLog reads
  // back.
  inf->numcon = p->numcon, inf->numvar = p->numvar, inf->numblo = p->numblo;
  inf->numbup = p->numbup, inf->numbfr = p->numbfr, inf->numcone = p->numcone;
  inf->numconevar = p->numconevar;
  // The figures depend on k so that a test can tell which evaluation was kept: after three of them
  // iter is 2, pobj 12, dobj 11 and numfac 3.
  for (int k = 0; k < evals; ++k) {
    inf->iter = k;
    inf->pobj = 10.0 + k, inf->dobj = 9.0 + k, inf->pfeas = 1e-3, inf->dfeas = 2e-3;
    inf->kapdivtau = 0.5, inf->cgap = 0.75;
    inf->fac.facdim = 7, inf->fac.numfacnz = 33, inf->fac.numfac = k + 1;
    if (s.func(s.handle, inf)) {
      // A stop leaves through here with code 7 and without setting the statuses; the iterate
      // written above stays in prob.
      inf->code = 7;
      return;
    }
  }
  inf->code = code, inf->prosta = prosta, inf->solsta = solsta;
}

/* The interior solution and its flag, for bit-identity checks. */
struct solsnap {
  int def, prosta, solsta;
  std::vector<int32_t> keys;
  std::vector<double> vals;
  // The values are compared by their bytes, so a change from 0.0 to -0.0 counts as a difference
  // and a NaN equals an identical NaN.
  bool operator==(const solsnap &o) const {
    return def == o.def && prosta == o.prosta && solsta == o.solsta && keys == o.keys &&
           std::memcmp(vals.data(), o.vals.data(), vals.size() * sizeof(double)) == 0 &&
           vals.size() == o.vals.size();
  }
};

// Runs the real co_optimize with only the interior point below it replaced, so the entry,
// presolve, postsolve and the storing of the solution are all exercised. Callback codes from the
// host are collected in codes, and setting stopat makes the host ask for a stop at that code.
class ConicDriver : public TaskTest {
 protected:
  void SetUp() override {
    // Comes first, since the lines below need the env and task it sets up.
    TaskTest::SetUp();
    env->roads.conic = co_optimize;
    env->roads.optcone = optcone;
    // The script and the counter are static and outlive a test, so they are reset here.
    script() = nullptr;
    standincalls() = 0;
    // The callback belongs to this task; a test that deletes it and makes another must register
    // the host again to see events.
    KRV_putcallbackfunc(env, task, host, this);
  }
  void TearDown() override {
    // A script may hold references to locals of the test that has just ended.
    script() = nullptr;
    TaskTest::TearDown();
  }
  // The code is recorded before the stop is decided, so the code that stops the run also appears
  // in codes. With stopat at -1 the host does not stop anything.
  static int host(KRVenv_t, KRVtask_t, void *h, int code) {
    ConicDriver *t = static_cast<ConicDriver *>(h);
    t->codes.push_back(code);
    return t->stopat >= 0 && code == t->stopat && t->codes.size() >= 1 ? 1 : 0;
  }
  /* A small LO:  minimize x0 + 2 x1 - x2 + 0.5,  x0 + x1 >= 1,
   * x1 + x2 <= 4, 0 <= x <= 10 (with sense s the objective times s). */
  taskprob small(double s = 1.0) {
    taskprob tp;
    tp.resize(2, 3);
    tp.c = {s * 1.0, s * 2.0, s * -1.0};
    // The constant is scaled together with the costs, so minimizing small(1) and maximizing
    // small(-1) are the same problem.
    tp.cfix = s * 0.5;
    tp.cols = {{{0, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{1, 1.0}}};
    tp.bound(true, 0, KRV_BK_LO, 1.0, 1e30);
    tp.bound(true, 1, KRV_BK_UP, -1e30, 4.0);
    for (int j = 0; j < 3; ++j) tp.bound(false, j, KRV_BK_RA, 0.0, 10.0);
    return tp;
  }
  void load(const taskprob &tp, int presolve = 0) {
    loadtask(env, task, tp);
    // The task may be purely linear, so the conic optimizer has to be chosen explicitly to take
    // this road. Presolve is off unless a test asks for it.
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_CONIC), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_USE, presolve), 0);
  }
  solsnap snap() {
    // The flag and statuses are taken first, so that a snapshot is still returned, with empty
    // vectors, when the solution has no storage.
    solsnap s{task->soldef[0], task->prosta[0], task->solsta[0], {}, {}};
    int *sk[3];
    double *v[8];
    if (KRV_getsolptrs(task, 0, nullptr, nullptr, &sk[0], &sk[1], &sk[2], &v[0], &v[1], &v[2],
                       &v[3], &v[4], &v[5], &v[6], &v[7]) != 0)
      return s;
    const int len[3] = {task->numcon, task->numvar, task->numcone};
    for (int k = 0; k < 3; ++k)
      if (sk[k]) s.keys.insert(s.keys.end(), sk[k], sk[k] + len[k]);
    // Lengths in the order of v: xc, xx, y, slc, suc, slx, sux, snx. For two rows and three
    // columns vals holds 20 numbers, and Maximization depends on this order.
    const int vl[8] = {task->numcon, task->numvar, task->numcon, task->numcon,
                       task->numcon, task->numvar, task->numvar, task->numvar};
    for (int k = 0; k < 8; ++k)
      if (v[k]) s.vals.insert(s.vals.end(), v[k], v[k] + vl[k]);
    return s;
  }
  /* A defined interior solution of marked values. */
  void markedsolution() {
    ASSERT_EQ(KRV_makesolution(task, 0), 0);
    int *sk[3];
    double *v[8];
    ASSERT_EQ(KRV_getsolptrs(task, 0, nullptr, nullptr, &sk[0], &sk[1], &sk[2], &v[0], &v[1],
                             &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]),
              0);
    // Rows take 100 + i + k and columns 200 + j + k, so xx[1] is marked 202. A run that writes the
    // solution replaces such numbers with visibly different ones.
    for (int i = 0; i < task->numcon; ++i) {
      sk[0][i] = KRV_SK_BAS;
      for (int k : {0, 2, 3, 4}) v[k][i] = 100.0 + i + k;
    }
    for (int j = 0; j < task->numvar; ++j) {
      sk[1][j] = KRV_SK_LOW;
      for (int k : {1, 5, 6, 7}) v[k][j] = 200.0 + j + k;
    }
    // The statuses 3 and 9 are ones that the scripts here do not report, so an overwrite of them
    // shows.
    task->soldef[0] = 1, task->prosta[0] = 3, task->solsta[0] = 9;
  }
  std::vector<int> codes;
  int stopat = -1;
};

TEST_F(ConicDriver, RefusesQuadraticTasks) {
  load(small());
  // One quadratic objective term is enough to make the task unfit for the conic optimizer.
  ASSERT_EQ(KRV_putqobjij(env, task, 0, 0, 1.0), 0);
  EXPECT_EQ(KRV_optimize(env, task), KRV_RES_ERR_INV_OPTIMIZER);
  EXPECT_EQ(lasterr(), "KORVA Error 1550   -  An invalid optimizer has been chosen for the problem. \n");
  // The end event is reported on a refusal too, so a host sees begin and end in pairs.
  EXPECT_EQ(codes, (std::vector<int>{KRV_CALLBACK_BEGIN_CONIC, KRV_CALLBACK_END_CONIC}));
  EXPECT_EQ(standincalls(), 0);
}

TEST_F(ConicDriver, HostStopAtBegin) {
  // Presolve is switched on, so its missing events below prove that the stop took effect before
  // it.
  load(small(), 1);
  markedsolution();
  const solsnap before = snap();
  stopat = KRV_CALLBACK_BEGIN_CONIC;
  EXPECT_EQ(KRV_optimize(env, task), KRV_RES_TRM_USER_CALLBACK);
  EXPECT_EQ(codes, (std::vector<int>{KRV_CALLBACK_BEGIN_CONIC, KRV_CALLBACK_END_CONIC}))
      << "no presolve";
  EXPECT_EQ(standincalls(), 0);
  // A stop this early must leave the user's earlier solution as it was, down to the bits.
  EXPECT_TRUE(snap() == before);
}

TEST_F(ConicDriver, EventsFiguresAndLog) {
  load(small());
  script() = [](standin &s) { evaluate(s, 3); };
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_PRINT_LEVEL, 1), 0);
  // The second run on the same task shows that the state of the log starts anew: the header has to
  // appear again.
  for (int run = 0; run < 2; ++run) {
    codes.clear();
    msg.lines.clear();
    ASSERT_EQ(KRV_optimize(env, task), 0);
    EXPECT_EQ(codes, (std::vector<int>{KRV_CALLBACK_BEGIN_CONIC, KRV_CALLBACK_BEGIN_PRESOLVE,
                                        KRV_CALLBACK_END_PRESOLVE, KRV_CALLBACK_CONIC,
                                        KRV_CALLBACK_CONIC, KRV_CALLBACK_CONIC,
                                        KRV_CALLBACK_END_CONIC}));
    const std::string all = msg.all();
    EXPECT_NE(all.find("Conic interior-point optimizer started.\n"), std::string::npos);
    size_t rows = 0, headers = 0;
    for (auto &l : msg.lines) {
      // rfind with position 0 tests for a prefix, so this counts table lines for iterations 0, 1
      // and 2.
      rows += l.rfind("0   ", 0) == 0 || l.rfind("1   ", 0) == 0 || l.rfind("2   ", 0) == 0;
      headers += l.rfind("ITE ", 0) == 0;
    }
    EXPECT_EQ(rows, 3u) << all;
    EXPECT_EQ(headers, 1u) << "each run prints the table header";
  }
  /* figures and presolve counts */
  EXPECT_EQ(task->iinf[KRV_IINF_INTPNT_ITER], 2);
  EXPECT_EQ(task->dinf[KRV_DINF_INTPNT_PRIMAL_OBJ], 12.0);
  EXPECT_EQ(task->dinf[KRV_DINF_INTPNT_DUAL_OBJ], 11.0);
  EXPECT_EQ(task->dinf[KRV_DINF_INTPNT_PRIMAL_FEAS], 1e-3);
  EXPECT_EQ(task->dinf[KRV_DINF_INTPNT_DUAL_FEAS], 2e-3);
  EXPECT_EQ(task->dinf[KRV_DINF_INTPNT_KAP_DIV_TAU], 0.5);
  EXPECT_EQ(task->dstat[KRV_DSTAT_MU], 0.75);
  EXPECT_EQ(task->iinf[KRV_IINF_INTPNT_NUMFACNZ], 33);
  EXPECT_EQ(task->istat[KRV_ISTAT_INTPNT_FACDIM], 7);
  EXPECT_EQ(task->istat[KRV_ISTAT_INTPNT_NUMFAC], 3);
  EXPECT_EQ(task->istat[KRV_ISTAT_INTPNT_NUMCON], 2);
  EXPECT_EQ(task->istat[KRV_ISTAT_INTPNT_NUMVAR], 5) << "three columns, two slacks";
  EXPECT_EQ(task->istat[KRV_ISTAT_INTPNT_NUMBUP], 3);
  EXPECT_EQ(task->iinf[KRV_IINF_INTPNT_SOLVE_DUAL], 0);
  EXPECT_EQ(task->istat[KRV_ISTAT_PRSLV_NUMCON], 2);
  // The presolve counts sit in consecutive statistics from KRV_ISTAT_PRSLV_NUMCON on, so the
  // offsets here break if that block is reordered.
  EXPECT_EQ(task->istat[KRV_ISTAT_PRSLV_NUMCON + 4], 1) << "one upper-bounded row";
  EXPECT_EQ(task->istat[KRV_ISTAT_PRSLV_NUMCON + 7], 3) << "columns before";
  EXPECT_EQ(task->istat[KRV_ISTAT_PRSLV_NUMCON + 12], 3) << "ranged columns";
  EXPECT_EQ(task->istat[KRV_ISTAT_PRSLV_NUMCON + 14], 4) << "entries before";
  EXPECT_EQ(task->istat[KRV_ISTAT_PRSLV_NUMCON + 29], 4) << "entries after";
  EXPECT_EQ(task->iinf[KRV_IINF_NUM_PROCESSORS], task->iparval[KRV_IPAR_NUM_PROCESSORS]);
  /* the solution: x' = 1 shifted by the lower bounds, statuses stored */
  const solsnap s = snap();
  EXPECT_EQ(s.def, 1);
  EXPECT_EQ(s.prosta, 1);
  EXPECT_EQ(s.solsta, 1);
  double *xx;
  ASSERT_EQ(KRV_getsolptrs(task, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &xx,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(xx[0], 1.0);
  EXPECT_EQ(xx[2], 1.0);
}

TEST_F(ConicDriver, EventsWithPresolvePasses) {
  load(small(), 1);
  script() = [](standin &s) { evaluate(s, 2); };
  ASSERT_EQ(KRV_optimize(env, task), 0);
  ASSERT_GE(codes.size(), 7u);
  EXPECT_EQ(codes[0], KRV_CALLBACK_BEGIN_CONIC);
  EXPECT_EQ(codes[1], KRV_CALLBACK_BEGIN_PRESOLVE);
  // The number of presolve passes is not fixed, so they are skipped here and the events after them
  // are compared exactly.
  size_t k = 2;
  while (k < codes.size() && codes[k] == KRV_CALLBACK_IM_PRESOLVE) ++k;
  EXPECT_GT(k, 2u) << "at least one pass";
  EXPECT_EQ(std::vector<int>(codes.begin() + k, codes.end()),
            (std::vector<int>{KRV_CALLBACK_END_PRESOLVE, KRV_CALLBACK_CONIC, KRV_CALLBACK_CONIC,
                              KRV_CALLBACK_END_CONIC}));
}

TEST_F(ConicDriver, EmptyTasksRunEveryStage) {
  /* without columns presolve has nothing left to decide but the
   * statuses; postsolve still runs */
  for (int m : {0, 2}) {
    taskprob tp;
    tp.resize(m, 0);
    // A row without entries has activity 0, which lies within [-1, 1], so the problem is feasible.
    for (int i = 0; i < m; ++i) tp.bound(true, i, KRV_BK_RA, -1.0, 1.0);
    ASSERT_EQ(KRV_deletetask(env, &task), 0);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    // The task is new, so the host has to be registered again for codes to fill.
    KRV_putcallbackfunc(env, task, host, this);
    load(tp);
    codes.clear();
    script() = [](standin &s) { evaluate(s, 1); };
    EXPECT_EQ(KRV_optimize(env, task), 0) << m;
    // The script would report one evaluation, yet no KRV_CALLBACK_CONIC event is expected: with no
    // columns the interior point is not needed.
    EXPECT_EQ(codes, (std::vector<int>{KRV_CALLBACK_BEGIN_CONIC, KRV_CALLBACK_BEGIN_PRESOLVE,
                                        KRV_CALLBACK_END_PRESOLVE, KRV_CALLBACK_END_CONIC}));
    EXPECT_EQ(task->soldef[0], 1);
    EXPECT_EQ(task->prosta[0], KRV_PRO_STA_PRIM_AND_DUAL_FEAS) << m;
    EXPECT_EQ(task->solsta[0], KRV_SOL_STA_OPTIMAL) << m;
  }
  /* numcon = 0 with columns */
  taskprob tp;
  tp.resize(0, 2);
  tp.bound(false, 0, KRV_BK_LO, 1.0, 1e30);
  ASSERT_EQ(KRV_deletetask(env, &task), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  load(tp);
  // Reset so that the count below covers this run alone.
  standincalls() = 0;
  EXPECT_EQ(KRV_optimize(env, task), 0);
  EXPECT_EQ(standincalls(), 1);
  double *xx;
  ASSERT_EQ(KRV_getsolptrs(task, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &xx,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  // x' = 1 is shifted by the lower bound 1 to give 2, while the other column comes out at 1
  // unshifted.
  EXPECT_EQ(xx[0], 2.0);
  EXPECT_EQ(xx[1], 1.0);
}

TEST_F(ConicDriver, InteriorPointCodes) {
  struct {
    int code, prosta, solsta, res, wantpro, wantsol;
  } cases[] = {
      {0, 1, 1, 0, 1, 1},
      {8, 1, 8, 0, 1, 8},
      {9, 1, 1, 0, 1, 1},
      {8, 0, 0, KRV_RES_TRM_STALL, 0, 0},
      {9, 0, 0, KRV_RES_TRM_STALL, 0, 0},
      {4, 0, 0, KRV_RES_TRM_MAX_ITERATIONS, 0, 0},
      {1, 1, 1, KRV_RES_ERR_SPACE, 0, 0},
  };
  load(small());
  for (auto &cs : cases) {
    SCOPED_TRACE(cs.code);
    // Marked anew for each case, so statuses left by the previous case cannot pass for this one's.
    markedsolution();
    script() = [&cs](standin &s) { evaluate(s, 1, cs.code, cs.prosta, cs.solsta); };
    EXPECT_EQ(KRV_optimize(env, task), cs.res);
    EXPECT_EQ(task->soldef[0], 1);
    EXPECT_EQ(task->prosta[0], cs.wantpro);
    EXPECT_EQ(task->solsta[0], cs.wantsol);
  }
  /* a host stop at an evaluation ends the interior point with code 7; the
   * solution of its last iterate is written */
  markedsolution();
  // Three evaluations are scripted, but the host stops at the first, so the final statuses 1 and 1
  // are not set.
  script() = [](standin &s) { evaluate(s, 3, 0, 1, 1); };
  stopat = KRV_CALLBACK_CONIC;
  EXPECT_EQ(KRV_optimize(env, task), KRV_RES_TRM_USER_CALLBACK);
  EXPECT_EQ(task->soldef[0], 1);
  EXPECT_EQ(task->prosta[0], 0);
  double *xx;
  ASSERT_EQ(KRV_getsolptrs(task, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &xx,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  // The marked value here was 202, so 1 shows that the iterate of the stopped run was stored.
  EXPECT_EQ(xx[1], 1.0);
}

TEST_F(ConicDriver, Maximization) {
  /* the same minimization form twice: minimize c'x, maximize -c'x */
  solsnap min, max;
  std::vector<double> c0, cc0;
  double cfix0 = 0;
  for (int sense : {KRV_OBJECTIVE_SENSE_MIN, KRV_OBJECTIVE_SENSE_MAX}) {
    ASSERT_EQ(KRV_deletetask(env, &task), 0);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    taskprob tp = small(sense == KRV_OBJECTIVE_SENSE_MAX ? -1.0 : 1.0);
    const double sg = sense == KRV_OBJECTIVE_SENSE_MAX ? -1.0 : 1.0;
    // The row costs change sign as well, or the two runs would not share one minimization form.
    tp.cc = {sg * 0.5, sg * -0.25};
    tp.addcone(KRV_CT_QUAD, {2, 1});
    load(tp);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, sense), 0);
    // Copied before the run and compared by bytes after it: whatever sign the driver works with
    // inside, the task must have its own objective back.
    c0.assign(task->c, task->c + 3);
    cc0.assign(task->cc, task->cc + 2);
    cfix0 = task->cfix;
    script() = [](standin &s) { evaluate(s, 1); };
    ASSERT_EQ(KRV_optimize(env, task), 0);
    EXPECT_EQ(std::memcmp(c0.data(), task->c, 3 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(cc0.data(), task->cc, 2 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&cfix0, &task->cfix, sizeof(double)), 0);
    (sense == KRV_OBJECTIVE_SENSE_MIN ? min : max) = snap();
    // One evaluation reports pobj 10 for the minimization form; the figure is turned back to the
    // sense of the task.
    if (sense == KRV_OBJECTIVE_SENSE_MAX)
      EXPECT_EQ(task->dinf[KRV_DINF_INTPNT_PRIMAL_OBJ], -10.0) << "the stand-in's pobj negated";
  }
  // The status keys do not depend on the sense.
  EXPECT_EQ(min.keys, max.keys);
  const int m = 2, n = 3;
  /* xc, xx kept; y, slc, suc, slx, sux, snx negated */
  for (int k = 0; k < (int)min.vals.size(); ++k) {
    // With m = 2 and n = 3, indices 0 to 4 are xc and xx; from 5 on come the dual vectors. The
    // comparison is numeric, so 0.0 against -0.0 passes.
    const bool primal = k < m || (k >= m && k < m + n);
    EXPECT_EQ(max.vals[k], primal ? min.vals[k] : -min.vals[k]) << k;
  }
}

TEST_F(ConicDriver, Options) {
  load(small());
  int32_t l1 = 0, l2 = 0;
  // Read here for the last check, in which negative cache parameters fall back to these sizes.
  mcache_getsizes(&l1, &l2);
  /* the defaults */
  conicpar def;
  conic_setdefaults(&def);
  EXPECT_EQ(def.tolnearrel, 1.0);
  EXPECT_EQ(def.tolx, 1e-6);
  EXPECT_EQ(def.cachel1, 0);
  EXPECT_EQ(def.prsdpar7, 0.01);

  struct ip {
    int par, val;
    // A pointer to member ties each parameter to the option field it must reach, so one loop can
    // check the whole table.
    int32_t conicpar::*field;
  } ips[] = {{KRV_IPAR_INTPNT_MAX_ITERATIONS, 77, &conicpar::maxiter},
             {KRV_IPAR_CACHE_SIZE_L1, 12, &conicpar::cachel1},
             {KRV_IPAR_CACHE_SIZE_L2, 0, &conicpar::cachel2},
             {KRV_IPAR_NUM_PROCESSORS, 3, &conicpar::numproc},
             {KRV_IPAR_INTPNT_ORDER_METHOD, 2, &conicpar::ordermethod},
             {KRV_IPAR_INTPNT_OFF_COL_TRH, 9, &conicpar::offcoltrh},
             {KRV_IPAR_INTPNT_DIFF_STEP, 0, &conicpar::ipar30},
             {KRV_IPAR_PRESOLVE_USE, 1, &conicpar::usesimple},
             {KRV_IPAR_PRESOLVE_CHECK_LINDEP, 0, &conicpar::uselindep},
             {KRV_IPAR_PRESOLVE_ELIMINATOR, 0, &conicpar::useelim}};
  struct dp {
    int par;
    double val;
    double conicpar::*field;
  } dps[] = {{KRV_DPAR_INTPNT_CO_TOL_NEAR_REL, 7.0, &conicpar::tolnearrel},
             {KRV_DPAR_INTPNT_CO_TOL_PFEAS, 1e-5, &conicpar::tolpfeas},
             {KRV_DPAR_INTPNT_CO_TOL_DFEAS, 2e-5, &conicpar::toldfeas},
             {KRV_DPAR_INTPNT_CO_TOL_REL_GAP, 3e-5, &conicpar::tolrelgap},
             {KRV_DPAR_INTPNT_CO_TOL_MU_RED, 4e-5, &conicpar::tolmured},
             {KRV_DPAR_INTPNT_CO_TOL_INFEAS, 5e-5, &conicpar::tolinfeas},
             {KRV_DPAR_INTPNT_TOL_PATH, 0.25, &conicpar::tolpath},
             {KRV_DPAR_INTPNT_TOL_PSAFE, 2.5, &conicpar::tolpsafe},
             {KRV_DPAR_INTPNT_TOL_DSAFE, 3.5, &conicpar::toldsafe},
             {KRV_DPAR_INTPNT_TOL_REL_STEP, 0.75, &conicpar::tolrelstep},
             {KRV_DPAR_INTPNT_NL_TOL_REL_STEP, 0.5, &conicpar::dpar29},
             {KRV_DPAR_PRESOLVE_TOL_X, 1e-4, &conicpar::tolx},
             {KRV_DPAR_PRESOLVE_TOL_S, 2e-4, &conicpar::tols},
             {KRV_DPAR_DATA_TOL_AIJ, 1e-10, &conicpar::tolaij},
             {KRV_DPAR_PRESOLVE_TOL_LIN_DEP, 3e-7, &conicpar::tollindep}};
  conicpar base;
  co_makeparam(task, &base);
  EXPECT_EQ(base.tolx, task->dparval[KRV_DPAR_PRESOLVE_TOL_X]);
  // conic_setdefaults gives 1.0, but the task's parameter is 100.0 and co_makeparam applies the
  // parameters over the defaults.
  EXPECT_EQ(base.tolnearrel, 100.0) << "the parameter's default wins";
  // Every value in the tables must differ from the current one, or the checks after the change
  // would pass even if a parameter were not passed on at all.
  for (auto &e : ips) ASSERT_NE(base.*e.field, e.val) << e.par;
  for (auto &e : dps) ASSERT_NE(base.*e.field, e.val) << e.par;
  for (auto &e : ips) ASSERT_EQ(KRV_putintparam(env, task, e.par, e.val), 0) << e.par;
  for (auto &e : dps) ASSERT_EQ(KRV_putdouparam(env, task, e.par, e.val), 0) << e.par;
  conicpar par;
  co_makeparam(task, &par);
  for (auto &e : ips) EXPECT_EQ(par.*e.field, e.val) << e.par;
  for (auto &e : dps) EXPECT_EQ(par.*e.field, e.val) << e.par;
  /* fields without a parameter keep the defaults */
  EXPECT_EQ(par.debuglvl, 0);
  EXPECT_EQ(par.ipar2, 0);
  EXPECT_EQ(par.dpar1, 1e-13);
  EXPECT_EQ(par.tolgfeas, 1e-10);
  EXPECT_EQ(par.minstep, 1e-10);
  EXPECT_EQ(par.stallfactor, 10.0);
  EXPECT_EQ(par.ipar22, 1);
  EXPECT_EQ(par.dpar25, 10.0);
  EXPECT_EQ(par.objscale, 1.0);
  EXPECT_EQ(par.loglevel, 0);
  EXPECT_EQ(par.elimfill, 0);
  EXPECT_EQ(par.prsdpar6, 1e-8);
  EXPECT_EQ(par.prsdpar7, 0.01);

  /* where they go */
  prslvpar pp;
  conic_prslvpar(&par, &pp);
  EXPECT_EQ(pp.usesimple, 1);
  EXPECT_EQ(pp.uselindep, 0);
  EXPECT_EQ(pp.tolx, 1e-4);
  EXPECT_EQ(pp.tols, 2e-4);
  EXPECT_EQ(pp.tolaij, 1e-10);
  EXPECT_EQ(pp.tollindep, 3e-7);
  // Here 1e-8 and 0.01 are the values that prsdpar6 and prsdpar7 hold above.
  EXPECT_EQ(pp.toldeppiv, 1e-8);
  EXPECT_EQ(pp.tolelimpiv, 0.01);
  intpntpar seen{};
  script() = [&seen](standin &s) {
    // Copied while the run is going on, as the problem is handed to the script only for the length
    // of the call.
    seen = s.prob->intpntpar;
    evaluate(s, 1);
  };
  ASSERT_EQ(KRV_optimize(env, task), 0);
  EXPECT_EQ(seen.maxiter, 77);
  EXPECT_EQ(seen.cachel1, 12);
  EXPECT_EQ(seen.cachel2, 0);
  EXPECT_EQ(seen.ordermethod, 2);
  EXPECT_EQ(seen.offcoltrh, 9);
  EXPECT_EQ(seen.tolnearrel, 7.0);
  EXPECT_EQ(seen.tolpfeas, 1e-5);
  EXPECT_EQ(seen.toldfeas, 2e-5);
  EXPECT_EQ(seen.tolrelgap, 3e-5);
  EXPECT_EQ(seen.tolmured, 4e-5);
  EXPECT_EQ(seen.tolinfeas, 5e-5);
  EXPECT_EQ(seen.tolpath, 0.25);
  EXPECT_EQ(seen.tolpsafe, 2.5);
  EXPECT_EQ(seen.toldsafe, 3.5);
  EXPECT_EQ(seen.tolrelstep, 0.75);
  EXPECT_EQ(seen.ipar11, 1) << "not copied";
  EXPECT_EQ(seen.objscale, 1.0);

  /* the eliminator fill and the scaling change nothing that is used */
  intpntpar ip1, ip2;
  prslvpar pp1, pp2;
  // Cleared first because the structs are compared by memcmp, which also looks at padding bytes
  // that the filling functions need not write.
  std::memset(&ip1, 0, sizeof ip1), std::memset(&ip2, 0, sizeof ip2);
  std::memset(&pp1, 0, sizeof pp1), std::memset(&pp2, 0, sizeof pp2);
  conic_intpntpar(&par, &ip1);
  conic_prslvpar(&par, &pp1);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_ELIM_FILL, 7), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SCALING, KRV_SCALING_AGGRESIVE), 0);
  conicpar par2;
  co_makeparam(task, &par2);
  conic_intpntpar(&par2, &ip2);
  conic_prslvpar(&par2, &pp2);
  // Both parameter sets must come out byte for byte the same, although the fill and the scaling
  // were changed in between.
  EXPECT_EQ(std::memcmp(&ip1, &ip2, sizeof ip1), 0);
  EXPECT_EQ(std::memcmp(&pp1, &pp2, sizeof pp1), 0);
  EXPECT_EQ(par2.elimfill, 0);

  /* negative cache sizes: the detected ones */
  task->iparval[KRV_IPAR_CACHE_SIZE_L1] = -1;
  task->iparval[KRV_IPAR_CACHE_SIZE_L2] = -1;
  co_makeparam(task, &par2);
  EXPECT_EQ(par2.cachel1, l1);
  // A detected size of 0 for the second level is replaced by 256, while the first level is taken
  // as detected.
  EXPECT_EQ(par2.cachel2, l2 ? l2 : 256);
}

TEST_F(ConicDriver, PresolveDecides) {
  taskprob tp = small();
  // The lower bound 2 exceeds the upper bound 1, so no point is feasible and presolve can settle
  // the problem by itself.
  tp.bound(false, 1, KRV_BK_RA, 2.0, 1.0); /* crossing bounds */
  load(tp, 1);
  ASSERT_EQ(KRV_optimize(env, task), 0);
  EXPECT_EQ(standincalls(), 0) << "no interior point";
  EXPECT_EQ(task->soldef[0], 1);
  EXPECT_EQ(task->prosta[0], KRV_PRO_STA_PRIM_INFEAS);
  // The crossing bounds must remain as the user gave them, although presolve worked on this
  // problem.
  EXPECT_EQ(task->blx[1], 2.0);
  EXPECT_EQ(task->bux[1], 1.0);
  EXPECT_EQ(task->bkx[1], KRV_BK_RA);
}

TEST_F(ConicDriver, PresolvedDataRestored) {
  /* an empty row and an empty column, which presolve may take away inside
   * the run */
  taskprob tp = small();
  // Grown by hand, so the sizes and every array by row or column must be extended together. The
  // new row allows [-1, 2], which holds its activity 0; the new column has cost 1 and bounds [0.5,
  // 3].
  tp.m = 3, tp.n = 4;
  tp.cc.assign(3, 0.0);
  tp.bkc.push_back(KRV_BK_RA), tp.blc.push_back(-1.0), tp.buc.push_back(2.0);
  tp.cols.push_back({});
  tp.c.push_back(1.0);
  tp.bkx.push_back(KRV_BK_RA), tp.blx.push_back(0.5), tp.bux.push_back(3.0);
  load(tp, 1);
  // Stays -1 if the script does not run, which the check for at least 0 would catch.
  int keptrows = -1;
  script() = [&keptrows](standin &s) {
    keptrows = s.prob->numkeptcon;
    evaluate(s, 1);
  };
  ASSERT_EQ(KRV_optimize(env, task), 0);
  EXPECT_EQ(standincalls(), 1);
  EXPECT_GE(keptrows, 0);
  for (int i = 0; i < 3; ++i) {
    // Compared exactly: the user's bounds and costs must come back unrounded, whichever rows and
    // columns presolve took out.
    EXPECT_EQ(task->bkc[i], tp.bkc[i]);
    EXPECT_EQ(task->blc[i], tp.blc[i]);
    EXPECT_EQ(task->buc[i], tp.buc[i]);
  }
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(task->bkx[j], tp.bkx[j]);
    EXPECT_EQ(task->blx[j], tp.blx[j]);
    EXPECT_EQ(task->bux[j], tp.bux[j]);
    EXPECT_EQ(task->c[j], tp.c[j]);
  }
  EXPECT_EQ(task->cfix, tp.cfix);
  EXPECT_EQ(task->soldef[0], 1);
}

TEST_F(ConicDriver, HostStopInPresolve) {
  /* at its start: nothing written */
  load(small(), 1);
  markedsolution();
  const solsnap before = snap();
  stopat = KRV_CALLBACK_BEGIN_PRESOLVE;
  EXPECT_EQ(KRV_optimize(env, task), KRV_RES_TRM_USER_CALLBACK);
  EXPECT_EQ(standincalls(), 0);
  // The stop came before the first pass, so even the statuses 3 and 9 are still there.
  EXPECT_TRUE(snap() == before);
  /* at its first pass: written, undecided */
  codes.clear();
  stopat = KRV_CALLBACK_IM_PRESOLVE;
  EXPECT_EQ(KRV_optimize(env, task), KRV_RES_TRM_USER_CALLBACK);
  EXPECT_EQ(standincalls(), 0);
  EXPECT_EQ(task->soldef[0], 1);
  // The marked status was 3, so 0 proves that this later stop does write a solution, with nothing
  // decided.
  EXPECT_EQ(task->prosta[0], 0);
  EXPECT_EQ(task->solsta[0], 0);
  const taskprob tp = small();
  for (int i = 0; i < 2; ++i) {
    // The task's own row bounds must be back even though the run broke off inside presolve.
    EXPECT_EQ(task->bkc[i], tp.bkc[i]);
    EXPECT_EQ(task->blc[i], tp.blc[i]);
    EXPECT_EQ(task->buc[i], tp.buc[i]);
  }
}

TEST_F(ConicDriver, AllocationFailures) {
  taskprob tp = randomprob(21);
  load(tp, 1);
  script() = [](standin &s) { evaluate(s, 1); };
  int r = -1, failures = 0;
  bool hit = true;
  // Round k makes the k-th allocation of the run fail. The loop ends with the first run that
  // finishes before reaching its k-th allocation; 5000 only bounds it.
  for (long k = 1; k < 5000 && hit; ++k) {
    markedsolution();
    // The values are marked but the solution counts as undefined, so a flag of 1 afterwards can
    // only come from the run.
    task->soldef[0] = 0;
    const solsnap before = snap();
    const long live = testalloc::live();
    // The counter runs on across rounds, so the failing call is given as the count so far plus k.
    const long at = testalloc::calls() + k;
    testalloc::fail_at() = at;
    r = KRV_optimize(env, task);
    // Switched off before the checks, so that their own allocations cannot be made to fail.
    testalloc::fail_at() = 0;
    // True if the run got as far as the chosen allocation; otherwise nothing failed and the result
    // must be 0.
    hit = testalloc::calls() >= at;
    if (!hit) ASSERT_EQ(r, 0);
    if (r != 0) ++failures;
    // A failed allocation may end in a space error or be got over, but must not surface as some
    // other code.
    ASSERT_TRUE(r == 0 || r == KRV_RES_ERR_SPACE) << k << " " << r;
    // As many blocks must be live after the run as before it, wherever it was cut off.
    EXPECT_EQ(testalloc::live(), live) << k;
    for (int i = 0; i < tp.m; ++i) {
      ASSERT_EQ(task->bkc[i], tp.bkc[i]) << k;
      ASSERT_EQ(task->blc[i], tp.blc[i]) << k;
      ASSERT_EQ(task->buc[i], tp.buc[i]) << k;
      ASSERT_EQ(task->cc[i], tp.cc[i]) << k;
    }
    for (int j = 0; j < tp.n; ++j) {
      ASSERT_EQ(task->bkx[j], tp.bkx[j]) << k;
      ASSERT_EQ(task->blx[j], tp.blx[j]) << k;
      ASSERT_EQ(task->bux[j], tp.bux[j]) << k;
      ASSERT_EQ(task->c[j], tp.c[j]) << k;
    }
    ASSERT_EQ(task->cfix, tp.cfix);
    // If the solution is still flagged undefined, its contents must not have been half written.
    if (!task->soldef[0]) EXPECT_TRUE(snap() == before) << k;
  }
  EXPECT_EQ(r, 0);
  // Guards against a test that passes because the injected failures hardly ever reached the
  // optimizer.
  EXPECT_GT(failures, 10);
}

}  // namespace
