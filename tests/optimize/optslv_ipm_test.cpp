/* The interior-point road through KRV_optimize on small problems: the
 * example's known optimum, a bound check that decides, the stops asked by
 * the host or the limits, when basis identification runs, and the scales
 * of basis identification with the data it gives back. */
#include <algorithm>
#include <set>

#include "homo/hom_lp.h"
#include "optimize/optslv.h"
#include "optslv_fixture.h"
#include "support/capture.h"

namespace {

using namespace optslvt;

/* Records the callback codes of a run; answers nonzero at the stop-th
 * call with code stopcode (stop 0: never, negative: every one). */
struct Hook {
  std::vector<int> codes;
  int stopcode = -1;
  int stop = 0;
  int seen = 0;
  static int func(KRVenv_t, KRVtask_t, void *h, int code) {
    Hook *k = static_cast<Hook *>(h);
    k->codes.push_back(code);
    if (code == k->stopcode && (k->stop < 0 || ++k->seen == k->stop)) return 1;
    return 0;
  }
  bool has(int code) const { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
};

class IpmRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    KRV_putintparam(env, task, KRV_IPAR_INTPNT_PRINT_LEVEL, 0);
  }
  void TearDown() override {
    KRV_deletetask(env, &task);
    KRV_deleteenv(&env);
  }
  void readfile(const std::string &path) { ASSERT_EQ(KRV_readdata(env, task, path.c_str()), 0) << path; }
  void hook(Hook *h) { ASSERT_EQ(KRV_putcallbackfunc(env, task, Hook::func, h), 0); }
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
};

/* The example: 156 at x = (40, 4, 4), y = (0.7, 0.4, 0), x1 at its upper
 * bound with sux = -1.2 (the signs of the maximization), in the interior
 * and the basic solution. */
TEST_F(IpmRoad, ProductionExample) {
  readfile(std::string(KORVA_SOURCE_DIR) + "/examples/production.lp");
  /* the basic solution's checks are finer than the default 1e-6 */
  KRV_putdouparam(env, task, KRV_DPAR_BASIS_TOL_X, 1e-9);
  KRV_putdouparam(env, task, KRV_DPAR_BASIS_TOL_S, 1e-9);
  ASSERT_EQ(KRV_optimize(env, task), 0);
  for (int whichsol : {KRV_SOL_ITR, KRV_SOL_BAS}) {
    SCOPED_TRACE(whichsol == KRV_SOL_ITR ? "interior" : "basic");
    ASSERT_EQ(task->soldef[whichsol], 1);
    const Sol s = getsol(env, task, whichsol);
    EXPECT_EQ(s.solsta, KRV_SOL_STA_OPTIMAL);
    double pobj = 0.0;
    EXPECT_EQ(KRV_getprimalobj(env, task, whichsol, &pobj), 0);
    EXPECT_NEAR(pobj, 156.0, 156e-8);
    const double x[] = {40.0, 4.0, 4.0}, y[] = {0.7, 0.4, 0.0};
    /* relative to the values' size */
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(s.xx[j], x[j], 1e-8 * x[j]) << "x" << j + 1;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.y[i], y[i], 1e-8) << "y" << i;
    EXPECT_NEAR(s.sux[0], -1.2, 1.2e-8);
    const Measures me = measures(task, s);
    EXPECT_LE(me.relp, 1e-8);
    EXPECT_LE(me.reld, 1e-8);
  }
  expect_basis(task, getsol(env, task, KRV_SOL_BAS));
}

/* AFIRO's header at print level 1 with fixed cache sizes and one
 * processor; the processor count is the team's size. */
TEST_F(IpmRoad, AfiroHeader) {
  readfile(DATA + "netlib/afiro.mps.gz");
  KRV_putintparam(env, task, KRV_IPAR_INTPNT_PRINT_LEVEL, 1);
  KRV_putintparam(env, task, KRV_IPAR_CACHE_SIZE_L1, 32);
  KRV_putintparam(env, task, KRV_IPAR_CACHE_SIZE_L2, 256);
  KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 1);
  LineSink sink;
  ASSERT_EQ(KRV_linkfunctostream(env, KRV_STREAM_MSG, &sink, LineSink::func), 0);
  ASSERT_EQ(KRV_optimize(env, task), 0);
  KRV_linkfunctostream(env, KRV_STREAM_MSG, nullptr, nullptr);
  const std::string out = sink.all();
  EXPECT_NE(out.find("Computer   - L1 cache size (kb)     : 32            L2 cache size (kb)     "
                     ": 256         \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("KORVA      - constraints            : 27            variables            "
                     "  : 32          \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("KORVA      - processors             : 1           \n"), std::string::npos);
  EXPECT_EQ(task->iinf[KRV_IINF_NUM_PROCESSORS], 1);
  KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 4);
  KRV_putintparam(env, task, KRV_IPAR_INTPNT_PRINT_LEVEL, 0);
  ASSERT_EQ(KRV_optimize(env, task), 0);
  EXPECT_EQ(task->iinf[KRV_IINF_NUM_PROCESSORS], 4);
}

/* x1 ranged with bounds [1, 0]: the bound check decides primal
 * infeasibility before presolve and the optimizer run. */
TEST_F(IpmRoad, CrossedBoundsDecideInfeasibility) {
  ASSERT_EQ(KRV_append(env, task, 1, 1), 0);
  ASSERT_EQ(KRV_append(env, task, 0, 2), 0);
  ASSERT_EQ(KRV_putaij(env, task, 0, 0, 1.0), 0);
  ASSERT_EQ(KRV_putaij(env, task, 0, 1, 1.0), 0);
  ASSERT_EQ(KRV_putbound(env, task, 1, 0, KRV_BK_LO, 1.0, 1e30), 0);
  ASSERT_EQ(KRV_putbound(env, task, 0, 0, KRV_BK_RA, 1.0, 0.0), 0);
  ASSERT_EQ(KRV_putbound(env, task, 0, 1, KRV_BK_LO, 0.0, 1e30), 0);
  const int js[] = {0, 1};
  const double cs[] = {1.0, 1.0};
  ASSERT_EQ(KRV_putclist(env, task, 2, js, cs), 0);
  Hook h;
  hook(&h);
  ASSERT_EQ(KRV_optimize(env, task), 0);
  const Sol s = getsol(env, task, KRV_SOL_ITR);
  EXPECT_EQ(s.prosta, KRV_PRO_STA_PRIM_INFEAS);
  EXPECT_EQ(s.solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
  EXPECT_EQ(s.skx[0], KRV_SK_INF);
  EXPECT_FALSE(h.has(KRV_CALLBACK_INTPNT));
  EXPECT_FALSE(h.has(KRV_CALLBACK_BEGIN_PRESOLVE));
}

/* Stops: the host at the start (nothing runs) or at the third iteration
 * (that iterate is the solution), and the iteration limit 0. */
TEST_F(IpmRoad, Stops) {
  readfile(DATA + "netlib/afiro.mps.gz");
  const Data before(task);
  {
    Hook h;
    h.stopcode = KRV_CALLBACK_BEGIN_INTPNT;
    h.stop = 1;
    hook(&h);
    EXPECT_EQ(KRV_optimize(env, task), KRV_RES_TRM_USER_CALLBACK);
    EXPECT_FALSE(h.has(KRV_CALLBACK_INTPNT));
    EXPECT_FALSE(h.has(KRV_CALLBACK_BEGIN_PRESOLVE));
    EXPECT_TRUE(Data(task) == before);
  }
  {
    Hook h;
    h.stopcode = KRV_CALLBACK_INTPNT;
    h.stop = 3;
    hook(&h);
    EXPECT_EQ(KRV_optimize(env, task), KRV_RES_TRM_USER_CALLBACK);
    EXPECT_EQ(task->soldef[KRV_SOL_ITR], 1);
    EXPECT_EQ(task->soldef[KRV_SOL_BAS], 0) << "no basis identification after a stop";
    EXPECT_EQ(task->iinf[KRV_IINF_INTPNT_ITER], 2); /* iterations 0, 1, 2 reported */
    EXPECT_TRUE(Data(task) == before);
    /* the iterate is the postsolved one: xc = A xx */
    const Sol s = getsol(env, task, KRV_SOL_ITR);
    const Measures me = measures(task, s);
    EXPECT_TRUE(std::isfinite(me.obj));
  }
  KRV_putcallbackfunc(env, task, nullptr, nullptr);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_MAX_ITERATIONS, 0), 0);
  EXPECT_EQ(KRV_optimize(env, task), KRV_RES_TRM_MAX_ITERATIONS);
  EXPECT_TRUE(Data(task) == before);
}

/* Presolve stopped by the host at its start or before its first pass: no
 * optimizer, no postsolve, the data as they were. */
TEST_F(IpmRoad, PresolveStops) {
  readfile(DATA + "netlib/sc50a.mps.gz");
  const Data before(task);
  for (int code : {KRV_CALLBACK_BEGIN_PRESOLVE, KRV_CALLBACK_IM_PRESOLVE}) {
    Hook h;
    h.stopcode = code;
    h.stop = 1;
    hook(&h);
    EXPECT_EQ(KRV_optimize(env, task), KRV_RES_TRM_USER_CALLBACK) << code;
    EXPECT_FALSE(h.has(KRV_CALLBACK_INTPNT)) << code;
    EXPECT_TRUE(Data(task) == before) << code;
    EXPECT_EQ(task->soldef[KRV_SOL_BAS], 0);
  }
}

/* Basis identification runs after at least one iteration and only when
 * asked for. */
TEST_F(IpmRoad, BasisIdentificationGate) {
  readfile(DATA + "netlib/afiro.mps.gz");
  KRV_putdouparam(env, task, KRV_DPAR_BASIS_TOL_X, 1e-9);
  KRV_putdouparam(env, task, KRV_DPAR_BASIS_TOL_S, 1e-9);
  struct Row {
    int maxiter, basis, response;
    bool bi;
  };
  const Row rows[] = {{0, 1, KRV_RES_TRM_MAX_ITERATIONS, false},
                      {1, 1, KRV_RES_TRM_MAX_ITERATIONS, true},
                      {200, 0, KRV_RES_OK, false},
                      {200, 1, KRV_RES_OK, true}};
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << "maxiter " << r.maxiter << " basis " << r.basis);
    KRV_undefsolutions(task, 0, 1, 1);
    KRV_putintparam(env, task, KRV_IPAR_INTPNT_MAX_ITERATIONS, r.maxiter);
    KRV_putintparam(env, task, KRV_IPAR_INTPNT_BASIS, r.basis);
    Hook h;
    hook(&h);
    EXPECT_EQ(KRV_optimize(env, task), r.response);
    EXPECT_EQ(h.has(KRV_CALLBACK_BEGIN_BI), r.bi);
    EXPECT_EQ(task->soldef[KRV_SOL_BAS] == 1, r.bi);
    if (r.bi && r.response == KRV_RES_OK) {
      const Sol b = getsol(env, task, KRV_SOL_BAS);
      EXPECT_EQ(b.solsta, KRV_SOL_STA_OPTIMAL);
      expect_basis(task, b);
    }
  }
}

/* A quadratic objective: min 1/2 (x1^2 + x2^2) - x1 - x2 subject to
 * x1 + x2 <= 1, x >= 0, optimum 1/4 - 1 = -3/4 at (1/2, 1/2) with y = -1/2;
 * no basis identification follows. */
TEST_F(IpmRoad, QuadraticObjective) {
  ASSERT_EQ(KRV_append(env, task, 1, 1), 0);
  ASSERT_EQ(KRV_append(env, task, 0, 2), 0);
  ASSERT_EQ(KRV_putaij(env, task, 0, 0, 1.0), 0);
  ASSERT_EQ(KRV_putaij(env, task, 0, 1, 1.0), 0);
  ASSERT_EQ(KRV_putbound(env, task, 1, 0, KRV_BK_UP, -1e30, 1.0), 0);
  for (int j = 0; j < 2; ++j) ASSERT_EQ(KRV_putbound(env, task, 0, j, KRV_BK_LO, 0.0, 1e30), 0);
  const int js[] = {0, 1};
  const double cs[] = {-1.0, -1.0}, qv[] = {1.0, 1.0};
  ASSERT_EQ(KRV_putclist(env, task, 2, js, cs), 0);
  ASSERT_EQ(KRV_putqobj(env, task, 2, js, js, qv), 0);
  KRV_putintparam(env, task, KRV_IPAR_INTPNT_BASIS, 1);
  Hook h;
  hook(&h);
  ASSERT_EQ(KRV_optimize(env, task), KRV_RES_OK);
  EXPECT_FALSE(h.has(KRV_CALLBACK_BEGIN_BI));
  EXPECT_EQ(task->soldef[KRV_SOL_BAS], 0);
  const Sol s = getsol(env, task, KRV_SOL_ITR);
  EXPECT_EQ(s.solsta, KRV_SOL_STA_OPTIMAL);
  double pobj = 0.0;
  EXPECT_EQ(KRV_getprimalobj(env, task, KRV_SOL_ITR, &pobj), 0);
  EXPECT_NEAR(pobj, -0.75, 1e-8);
  EXPECT_NEAR(s.xx[0], 0.5, 1e-7);
  EXPECT_NEAR(s.xx[1], 0.5, 1e-7);
  EXPECT_NEAR(s.y[0], -0.5, 1e-7);
}

TEST(BasisScale, RowsAndColumns) {
  EXPECT_EQ(opt_birowscale(8.0), 0.125);
  EXPECT_EQ(opt_birowscale(1.0), 1.0);
  EXPECT_EQ(opt_birowscale(0.25), 1.0);
  EXPECT_EQ(opt_birowscale(0.0), 1.0);
  EXPECT_EQ(opt_bicolscale(1e-13), 1.0);
  EXPECT_EQ(opt_bicolscale(0.0), 1.0);
  EXPECT_NEAR(opt_bicolscale(4.0), 0.25, 1e-16);
  EXPECT_NEAR(opt_bicolscale(0.25), 4.0, 4e-16);
  EXPECT_NEAR(opt_birowscale(3.0), 1.0 / 3.0, 1e-16);
}

/* opt_basind on a prepared problem after the interior point: optimal
 * basic result, and A, c, b, bu and the interior solution back to 1e-14
 * relative. */
class BasindTest : public homlp_t::LpRun {
 protected:
  /* hs_optlp on the prepared problem, which stays prepared */
  void solve() {
    KRV_setthreads(task);
    res = homres{};
    hs_optlp(q->memman, q->errhdl, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr,
             q->bndsub, q->slackof, q->c, q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup,
             q->ix, q->iy, q->iyu, q->is, q->isu, &res, nullptr, nullptr);
    KRV_resetthreads();
  }
};

TEST_F(BasindTest, GivesTheDataBack) {
  load("netlib/sc50b", KRV_SOLVE_PRIMAL);
  solve();
  ASSERT_EQ(res.trmcode, 0);
  const int m = q->rnumcon, n = q->rnumvar;
  auto vals = [](const spmat *s) {
    std::vector<double> v;
    for (int j = 0; j < s->nvec; ++j)
      for (int k = s->ptrb[j]; k < s->ptre[j]; ++k) v.push_back(s->val[k]);
    return v;
  };
  const std::vector<double> a0 = vals(q->a), at0 = vals(q->at), c0(q->c, q->c + n),
                            b0(q->b, q->b + m), bu0(q->bu, q->bu + q->nbup), x0(q->ix, q->ix + n),
                            y0(q->iy, q->iy + m);
  std::vector<optbasrec> bb(m);
  std::vector<int32_t> bsk(n);
  std::vector<double> bxb(m), bx(n), by(m), w1(n), w2(n);
  prfinf bi{};
  std::vector<int> events;
  auto fn = [](void *h, int32_t ev, void *) -> int32_t {
    static_cast<std::vector<int> *>(h)->push_back(ev);
    return 0;
  };
  opt_basind(q->memman, q->errhdl, &par, 0, m, n, q->nbnd, q->nbup, q->nbfr, q->bndsub, q->c,
             q->cfix, q->at, q->a, q->b, q->bu, res.prosta, q->isk, q->iskup, q->ix, q->iy, q->is,
             q->isu, bb.data(), bsk.data(), bxb.data(), bx.data(), by.data(), w1.data(),
             w2.data(), &bi, fn, &events);
  EXPECT_EQ(bi.result, 0);
  EXPECT_EQ(bi.solsta, KRV_SOL_STA_OPTIMAL);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), 8);
  EXPECT_EQ(events.back(), 14);
  auto close = [](const std::vector<double> &x, const double *y, const char *what) {
    for (size_t k = 0; k < x.size(); ++k)
      EXPECT_LE(std::fabs(x[k] - y[k]), 1e-14 * std::max(1.0, std::fabs(x[k]))) << what << k;
  };
  close(a0, vals(q->a).data(), "a");
  close(at0, vals(q->at).data(), "at");
  close(c0, q->c, "c");
  close(b0, q->b, "b");
  close(bu0, q->bu, "bu");
  close(x0, q->ix, "ix");
  close(y0, q->iy, "iy");
  /* the basic point solves A x = b */
  double r = 0.0, bn = 0.0;
  std::vector<double> ax(m, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = q->a->ptrb[j]; k < q->a->ptre[j]; ++k) ax[q->a->sub[k]] += q->a->val[k] * bx[j];
  for (int i = 0; i < m; ++i) {
    r = std::max(r, std::fabs(ax[i] - q->b[i]));
    bn = std::max(bn, std::fabs(q->b[i]));
  }
  EXPECT_LE(r, 1e-9 * (1.0 + bn));
  ASSERT_EQ(opt_reverse(&prob, q, nullptr, nullptr), 0);
  opt_freeprep(&q);
}

}  // namespace

namespace {

using namespace optslvt;

/* After a stop in presolve or at the first iteration the basic solution
 * stays undefined, so that a following simplex run starts afresh. */
TEST_F(IpmRoad, SimplexAfterAStoppedRun) {
  readfile(DATA + "netlib/afiro.mps.gz");
  for (int code : {KRV_CALLBACK_IM_PRESOLVE, KRV_CALLBACK_INTPNT}) {
    SCOPED_TRACE(code);
    KRV_undefsolutions(task, 1, 1, 1);
    KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_FREE);
    Hook h;
    h.stopcode = code;
    h.stop = -1; /* every call: a break poll inside a factorization may come first */
    hook(&h);
    EXPECT_EQ(KRV_optimize(env, task), KRV_RES_TRM_USER_CALLBACK);
    EXPECT_EQ(task->soldef[KRV_SOL_BAS], 0);
    KRV_putcallbackfunc(env, task, nullptr, nullptr);
    KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_PRIMAL_SIMPLEX);
    if (!task->env->roads.primsim) GTEST_SKIP() << "no simplex road";
    EXPECT_EQ(KRV_optimize(env, task), KRV_RES_OK);
    double pobj = 0.0;
    EXPECT_EQ(KRV_getprimalobj(env, task, KRV_SOL_BAS, &pobj), 0);
    double tol = 0.0;
    EXPECT_NEAR(pobj, reference("netlib/afiro", &tol), 1e-8 * std::fabs(pobj));
  }
}

/* The k-th allocation of a run fails, for every k: the response is 0 or
 * 1051, nothing is left behind, the data are as they were. */
void outofmemory(const std::string &file, long kmax) {
  testalloc::reset();
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, testalloc::alloc,
                        testalloc::release),
            0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  ASSERT_EQ(KRV_readdata(env, task, (DATA + file + ".mps.gz").c_str()), 0);
  KRV_putintparam(env, task, KRV_IPAR_INTPNT_PRINT_LEVEL, 0);
  KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 1);
  const Data before(task);
  ASSERT_EQ(KRV_optimize(env, task), 0);
  const long live = testalloc::live();
  bool done = false;
  for (long k = 1; !done && k <= kmax; ++k) {
    SCOPED_TRACE(k);
    testalloc::fail_at() = testalloc::calls() + k;
    const int r = KRV_optimize(env, task);
    done = testalloc::calls() < testalloc::fail_at();
    testalloc::fail_at() = 0;
    EXPECT_TRUE(r == KRV_RES_OK || r == KRV_RES_ERR_SPACE) << r;
    if (done) {
      EXPECT_EQ(r, KRV_RES_OK);
    }
    EXPECT_EQ(testalloc::live(), live) << "blocks left behind";
    EXPECT_EQ(Data(task).diff(before), "");
    if (r == KRV_RES_OK && task->soldef[KRV_SOL_ITR]) {
      const Sol s = getsol(env, task, KRV_SOL_ITR);
      if (s.solsta == KRV_SOL_STA_OPTIMAL) {
        double tol = 0.0;
        const double ref = reference(file, &tol);
        EXPECT_LE(std::fabs(measures(task, s).obj - ref), 1e-7 * std::fabs(ref));
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
  EXPECT_EQ(testalloc::live(), 0);
}

TEST(IpmRoadMemory, OutOfMemoryAtEveryAllocation) { outofmemory("netlib/afiro", 1L << 30); }

/* The first allocations of the run include the private copy of A: the
 * run goes on with the task's own A, which comes back as it was. */
TEST(IpmRoadMemory, WithoutThePrivateCopy) { outofmemory("netlib/boeing1", 8); }

/* A dual infeasible status makes basis identification purify towards the
 * homogeneous system: zero right-hand side, two-sided columns at zero. */
TEST_F(BasindTest, RayModeSeesZeroRightHandSides) {
  load("netlib/boeing1", KRV_SOLVE_PRIMAL);
  solve();
  ASSERT_EQ(res.trmcode, 0);
  ASSERT_GT(q->nbup, 0);
  const int m = q->rnumcon, n = q->rnumvar;
  double bmax = 0.0;
  for (int i = 0; i < m; ++i) bmax = std::max(bmax, std::fabs(q->b[i]));
  ASSERT_GT(bmax, 0.0);
  for (int prosta : {OPT_PRO_DINFEAS, OPT_PRO_PDINFEAS}) {
    SCOPED_TRACE(prosta);
    std::vector<optbasrec> bb(m);
    std::vector<int32_t> bsk(n);
    std::vector<double> bxb(m), bx(n), by(m), w1(n), w2(n);
    prfinf bi{};
    opt_basind(q->memman, q->errhdl, &par, 0, m, n, q->nbnd, q->nbup, q->nbfr, q->bndsub, q->c,
               q->cfix, q->at, q->a, q->b, q->bu, prosta, q->isk, q->iskup, q->ix, q->iy, q->is,
               q->isu, bb.data(), bsk.data(), bxb.data(), bx.data(), by.data(), w1.data(),
               w2.data(), &bi, nullptr, nullptr);
    ASSERT_EQ(bi.result, 0);
    ASSERT_NE(bi.prosta, OPT_PRO_DINFEAS) << "the measures below would not use the rows";
    /* the right-hand side the primal measures saw, b - N x_N, is zero:
     * zero rows and every nonbasic column at a zero bound */
    EXPECT_EQ(bi.pri.maxrhs, 0.0);
    int upper = 0;
    for (int k = q->nbnd - q->nbup; k < q->nbnd; ++k) {
      const int j = q->bndsub[k];
      if (bsk[j] == OPT_SK_UPR) {
        ++upper;
        EXPECT_EQ(bx[j], 0.0) << "column " << j;
      }
    }
    std::printf("two-sided columns at their upper bound: %d\n", upper);
  }
  /* against the plain run, whose rows are b */
  {
    std::vector<optbasrec> bb(m);
    std::vector<int32_t> bsk(n);
    std::vector<double> bxb(m), bx(n), by(m), w1(n), w2(n);
    prfinf bi{};
    opt_basind(q->memman, q->errhdl, &par, 0, m, n, q->nbnd, q->nbup, q->nbfr, q->bndsub, q->c,
               q->cfix, q->at, q->a, q->b, q->bu, res.prosta, q->isk, q->iskup, q->ix, q->iy, q->is,
               q->isu, bb.data(), bsk.data(), bxb.data(), bx.data(), by.data(), w1.data(),
               w2.data(), &bi, nullptr, nullptr);
    EXPECT_GT(bi.pri.maxrhs, 0.0);
  }
  ASSERT_EQ(opt_reverse(&prob, q, nullptr, nullptr), 0);
  opt_freeprep(&q);
}

}  // namespace
