/* The primal simplex pipeline: start bases, the crash rule, warm starts
 * from stored keys, the LU object's threshold, work pairs, stops and
 * refused allocations, and the road through KRV_optimize. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lp_fixture.h"
#include "lu/lu.h"
#include "optimize/optdef.h"
#include "optimize/optslv.h"
#include "pivot/prisim.h"

namespace {

using namespace lpfix;

/* Progress function of a direct run: records the events and, from the
 * stopat-th log line on (counting from 1), answers stop with 7. */
struct Progress {
  std::vector<int> events;
  int lines = 0;
  int stopat = 0;  /* 0: never */
  int answer20 = 0;
  lufactor *lu = nullptr;  /* its threshold is read at each line */
  std::vector<int> trh;
  static int32_t func(void *h, int32_t event, void *rec) {
    Progress *p = static_cast<Progress *>(h);
    p->events.push_back(event);
    if (event == 20) return p->answer20;
    if (event == 21) {
      EXPECT_NE(rec, nullptr);
      if (p->lu) {
        int v = -1;
        lu_gettrh(p->lu, 2, &v);
        p->trh.push_back(v);
      }
      if (p->stopat && ++p->lines >= p->stopat) return 7;
    }
    return 0;
  }
};

/* min -x1 - x2, x1 + 2x2 <= 4, 3x1 + x2 <= 6, x >= 0: x = (1.6, 1.2),
 * y = (-0.4, -0.2), objective -2.8. */
Lp firstLp() {
  Lp lp;
  lp.resize(2, 2);
  lp.cols = {{{0, 1.0}, {1, 3.0}}, {{0, 2.0}, {1, 1.0}}};
  lp.bkc = {KRV_BK_UP, KRV_BK_UP};
  lp.blc = {-INF, -INF};
  lp.buc = {4.0, 6.0};
  lp.c = {-1.0, -1.0};
  return lp;
}

/* One variable of each bound key under two ranged rows. */
Lp keysLp() {
  Lp lp;
  lp.resize(2, 5);
  lp.bkx = {KRV_BK_FX, KRV_BK_LO, KRV_BK_RA, KRV_BK_UP, KRV_BK_FR};
  lp.blx = {2.0, 1.0, -1.0, -INF, -INF};
  lp.bux = {2.0, INF, 3.0, 4.0, INF};
  for (int j = 0; j < 5; ++j) lp.cols[j].push_back({0, 1.0});
  lp.cols[3].push_back({1, -1.0});
  lp.cols[4].push_back({1, 1.0});
  lp.bkc = {KRV_BK_RA, KRV_BK_RA};
  lp.blc = {-10.0, -5.0};
  lp.buc = {10.0, 5.0};
  lp.c = {1.0, 1.0, 1.0, -1.0, 0.5};
  return lp;
}

/* m equality rows x_i = 1 + i over the first m columns, then empty
 * columns up to n. */
Lp equalityLp(int m, int n) {
  Lp lp;
  lp.resize(m, n);
  for (int i = 0; i < m; ++i) {
    lp.cols[i].push_back({i, 2.0});
    lp.bkc[i] = KRV_BK_FX;
    lp.blc[i] = lp.buc[i] = 2.0 * (1 + i);
    lp.c[i] = 1.0;
  }
  return lp;
}

class PrisimTest : public LpTask {
 protected:
  /* A direct run on the views, with the task's LU object sized to m (or
   * the given one). */
  void run(Progress *pg, lufactor *lu = nullptr, int32_t iwsz1 = 0, int32_t *iw1 = nullptr,
           int32_t rwsz2 = 0, double *rw2 = nullptr) {
    inf = optinf{};
    opt_prisim(&par, &prob, &bas, &inf, lu, pg, pg ? Progress::func : nullptr, iwsz1, iw1, 0,
               nullptr, 0, nullptr, rwsz2, rw2);
  }
  std::vector<int> skx() const { return std::vector<int>(bas.skx, bas.skx + task->numvar); }
  std::vector<int> skc() const { return std::vector<int>(bas.skc, bas.skc + task->numcon); }
  int nbasicx() const {
    int k = 0;
    for (int j = 0; j < task->numvar; ++j) k += bas.skx[j] == OPT_SK_BAS;
    return k;
  }
  /* Through KRV_optimize with the primal simplex. */
  int optimize() {
    EXPECT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_PRIMAL_SIMPLEX), 0);
    return KRV_optimize(env, task);
  }
  /* The task's basic solution against lp: largest KKT violation. */
  double kktbas(const Lp &lp) {
    double *xc, *xx, *y, *slc, *suc, *slx, *sux;
    KRV_getsolptrs(task, KRV_SOL_BAS, nullptr, nullptr, nullptr, nullptr, nullptr, &xc, &xx, &y,
                   &slc, &suc, &slx, &sux, nullptr);
    Kkt k = kkt(lp, xc, xx, y, slc, suc, slx, sux);
    return std::max({k.primal, k.dual, k.compl_});
  }
  double pobj(const Lp &lp) {
    double *xc, *xx;
    KRV_getsolptrs(task, KRV_SOL_BAS, nullptr, nullptr, nullptr, nullptr, nullptr, &xc, &xx,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return lp.objective(std::vector<double>(xc, xc + lp.m), std::vector<double>(xx, xx + lp.n));
  }
  optinf inf{};
};

/* The slack basis as the simplex receives it: captured by a stop at its
 * first log line, before any step. */
TEST_F(PrisimTest, ColdStartIsTheSlackBasisWithVariablesAtBounds) {
  load(keysLp());
  views();
  par.simcrash = 0; /* 7m+1 = 15 > 2n = 10: the crash would run */
  par.simlogfreq = 1;
  for (int i = 0; i < 2; ++i) bas.basis[i] = optbasrec{1, 1 - i}; /* stale entries */
  Progress pg;
  pg.stopat = 1;
  run(&pg);
  EXPECT_EQ(inf.trmcode, 7);
  EXPECT_EQ(inf.baswritten, 1);
  ASSERT_GE(pg.events.size(), 2u);
  EXPECT_EQ(pg.events[0], 20);
  EXPECT_EQ(pg.events[1], 21);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(bas.basis[i].kind, OPT_BAS_CON);
    EXPECT_EQ(bas.basis[i].index, i);
  }
  EXPECT_EQ(skc(), (std::vector<int>{OPT_SK_BAS, OPT_SK_BAS}));
  EXPECT_EQ(skx(), (std::vector<int>{OPT_SK_FIX, OPT_SK_LOW, OPT_SK_LOW, OPT_SK_UPR,
                                     OPT_SK_FREEZERO}));
  EXPECT_EQ(std::vector<double>(bas.xx, bas.xx + 5), (std::vector<double>{2, 1, -1, 4, 0}));
  /* the basic values follow from the nonbasic ones */
  EXPECT_DOUBLE_EQ(bas.xc[0], 6.0);
  EXPECT_DOUBLE_EQ(bas.xc[1], -4.0);
}

/* All variables free: the slack basis with every variable at 0. */
TEST_F(PrisimTest, AllFreeVariablesStartAtZero) {
  Lp lp = keysLp();
  for (int j = 0; j < lp.n; ++j) lp.bkx[j] = KRV_BK_FR, lp.blx[j] = -INF, lp.bux[j] = INF;
  load(lp);
  views();
  for (int j = 0; j < lp.n; ++j) bas.xx[j] = 5.0;
  par.simcrash = 0;
  par.simlogfreq = 1;
  Progress pg;
  pg.stopat = 1;
  run(&pg);
  EXPECT_EQ(skx(), std::vector<int>(5, OPT_SK_FREEZERO));
  EXPECT_EQ(std::vector<double>(bas.xx, bas.xx + 5), std::vector<double>(5, 0.0));
}

/* The crash runs only when asked and when the first integer work,
 * max(11m+2, 3m+n)+m, is longer than 5m+1+2n: for m = 3 up to n = 10. */
TEST_F(PrisimTest, CrashRule) {
  struct {
    int crash, n;
    bool crashed;
  } cases[] = {{1, 10, true}, {0, 10, false}, {1, 11, false}, {1, 3, true}, {0, 3, false}};
  for (auto &cs : cases) {
    SCOPED_TRACE("crash " + std::to_string(cs.crash) + " n " + std::to_string(cs.n));
    load(equalityLp(3, cs.n));
    views();
    par.simcrash = cs.crash;
    par.simlogfreq = 1;
    Progress pg;
    pg.stopat = 1;
    run(&pg);
    ASSERT_EQ(inf.trmcode, 7);
    /* the crash puts the three structural columns in for the slacks of
     * the equality rows */
    EXPECT_EQ(nbasicx(), cs.crashed ? 3 : 0);
    int slacks = 0;
    for (int i = 0; i < 3; ++i) slacks += bas.skc[i] == OPT_SK_BAS;
    EXPECT_EQ(slacks, cs.crashed ? 0 : 3);
  }
}

/* A run to the optimum, through each pricing choice; the figures of the
 * last line are recorded, the second real work array is left zero. */
TEST_F(PrisimTest, SolvesUnderEachPricing) {
  Lp lp = firstLp();
  for (int sel : {KRV_SIM_SELECTION_FREE, KRV_SIM_SELECTION_FULL, KRV_SIM_SELECTION_ASE,
                  KRV_SIM_SELECTION_MAX}) {
    SCOPED_TRACE(sel);
    load(lp);
    views();
    par.simprimalsel = sel;
    std::vector<double> rw2(8, 7.0);
    Progress pg;
    run(&pg, nullptr, 0, nullptr, (int32_t)rw2.size(), rw2.data());
    ASSERT_EQ(inf.trmcode, 0);
    EXPECT_EQ(bas.solsta, OPT_SOL_OPTIMAL);
    EXPECT_EQ(bas.prosta, OPT_PRO_PDFEAS);
    EXPECT_NEAR(bas.xx[0], 1.6, 1e-12);
    EXPECT_NEAR(bas.xx[1], 1.2, 1e-12);
    EXPECT_NEAR(bas.y[0], -0.4, 1e-12);
    EXPECT_NEAR(bas.y[1], -0.2, 1e-12);
    EXPECT_NEAR(inf.pobj, -2.8, 1e-12);
    EXPECT_EQ(inf.siminf, 0.0);
    EXPECT_GE(inf.iter, 2);
    EXPECT_EQ(rw2, std::vector<double>(8, 0.0));
    EXPECT_EQ(pg.events.front(), 20);
    EXPECT_EQ(pg.events.back(), 21);
    /* both structurals basic, in some order */
    int str = 0;
    for (int i = 0; i < 2; ++i) str += bas.basis[i].kind == OPT_BAS_VAR;
    EXPECT_EQ(str, 2);
  }
}

/* The LU object's update threshold is the refactorization frequency
 * during the run and what it was afterwards, also after a refused start;
 * an object of the wrong size refuses with 22. */
TEST_F(PrisimTest, LuThresholdAndSize) {
  load(firstLp());
  views();
  lufactor *lu = nullptr;
  ASSERT_EQ(lu_make(prob.memman, prob.errhdl, 2, 2, &lu), 0);
  ASSERT_EQ(lu_puttrh(lu, 2, 37), 0);
  par.simrefactorfreq = 5;
  par.simlogfreq = 1;
  Progress pg;
  pg.lu = lu;
  run(&pg, lu);
  EXPECT_EQ(inf.trmcode, 0);
  ASSERT_FALSE(pg.trh.empty());
  for (int v : pg.trh) EXPECT_EQ(v, 5);
  int v = -1;
  lu_gettrh(lu, 2, &v);
  EXPECT_EQ(v, 37);

  /* a warm start refused for a stored key */
  par.warmstart = 1;
  bas.skx[0] = OPT_SK_UNK;
  run(&pg, lu);
  EXPECT_EQ(inf.trmcode, 19);
  lu_gettrh(lu, 2, &v);
  EXPECT_EQ(v, 37);

  /* an object with another row count */
  par.warmstart = 0;
  ASSERT_EQ(lu_putnrow(lu, 1), 0);
  run(&pg, lu);
  EXPECT_EQ(inf.trmcode, 22);
  EXPECT_EQ(inf.baswritten, 0);
  lu_free(&lu);
}

/* A nonzero answer at event 20 ends the call at once; nothing written. */
TEST_F(PrisimTest, StopAtStart) {
  load(firstLp());
  views();
  Progress pg;
  pg.answer20 = 6;
  const long before = testalloc::calls();
  run(&pg);
  EXPECT_EQ(inf.trmcode, 6);
  EXPECT_EQ(inf.baswritten, 0);
  EXPECT_EQ(pg.events, std::vector<int>{20});
  EXPECT_EQ(testalloc::calls(), before); /* no LU object, no work */
  EXPECT_EQ(skc(), (std::vector<int>{0, 0}));
}

/* Lent work pairs long enough are used; shorter ones are replaced. */
TEST_F(PrisimTest, LentWork) {
  Lp lp = firstLp();
  load(lp);
  views();
  const int need1 = std::max(11 * 2 + 2, 3 * 2 + 2) + 2;
  for (int sz : {need1, need1 - 1}) {
    SCOPED_TRACE(sz);
    std::vector<int32_t> iw(sz, -3);
    Progress pg;
    opt_prisim(&par, &prob, &bas, &inf, nullptr, &pg, Progress::func, sz, iw.data(), 4, nullptr,
               0, nullptr, 0, nullptr);
    EXPECT_EQ(inf.trmcode, 0);
    EXPECT_EQ(bas.solsta, OPT_SOL_OPTIMAL);
    EXPECT_NEAR(bas.xx[0], 1.6, 1e-12);
    /* a lent array has been written */
    EXPECT_EQ(std::count(iw.begin(), iw.end(), -3) < sz, sz == need1);
  }
}

/* Every refused allocation from the k-th on ends with code 1 and leaves
 * no block; the solution stays untouched. */
TEST_F(PrisimTest, RefusedAllocations) {
  load(firstLp());
  views();
  const std::vector<double> xx0(bas.xx, bas.xx + 2);
  for (int pricing : {0, 1}) {
    par.simprimalsel = pricing;
    bool done = false;
    for (long k = 1; k < 200 && !done; ++k) {
      SCOPED_TRACE(k);
      const long live = testalloc::live();
      bas.skx[0] = bas.skx[1] = OPT_SK_UNK;
      testalloc::fail_at() = testalloc::calls() + k;
      run(nullptr);
      testalloc::fail_at() = 0;
      EXPECT_EQ(testalloc::live(), live);
      if (inf.trmcode == 0) {
        done = true;
        EXPECT_EQ(bas.solsta, OPT_SOL_OPTIMAL);
      } else if (inf.trmcode == 1 && inf.baswritten == 0) {
        EXPECT_EQ(skx(), (std::vector<int>{0, 0}));
      } else {
        /* the simplex itself ran out of space in a refactorization */
        EXPECT_EQ(inf.trmcode, 1);
      }
    }
    EXPECT_TRUE(done);
  }
}

/* Warm starts from stored keys: a key that does not fit its bounds, an
 * unknown key and one outside the status keys refuse with 19, more basic
 * keys than rows with 20; a refusal changes nothing.  Fewer basic keys
 * are completed by artificials of the rows whose slack is not basic. */
TEST_F(PrisimTest, WarmStartKeys) {
  Lp lp = firstLp();
  load(lp);
  views();
  run(nullptr);
  ASSERT_EQ(inf.trmcode, 0);
  const std::vector<int> skx0 = skx(), skc0 = skc();
  ASSERT_EQ(skx0, (std::vector<int>{OPT_SK_BAS, OPT_SK_BAS}));
  ASSERT_EQ(skc0, (std::vector<int>{OPT_SK_UPR, OPT_SK_UPR}));
  par.warmstart = 1;

  struct {
    int skc0, skc1, skx0, skx1, code;
  } cases[] = {
      {OPT_SK_LOW, OPT_SK_UPR, OPT_SK_BAS, OPT_SK_BAS, 19},   /* no lower side */
      {OPT_SK_UNK, OPT_SK_UPR, OPT_SK_BAS, OPT_SK_BAS, 19},
      {OPT_SK_UPR, OPT_SK_UPR, OPT_SK_BAS, OPT_SK_UPR, 19},   /* x >= 0 only */
      {OPT_SK_UPR, OPT_SK_UPR, OPT_SK_BAS, OPT_SK_INF, 19},
      {OPT_SK_UPR, OPT_SK_UPR, OPT_SK_BAS, 9, 19},
      {OPT_SK_BAS, OPT_SK_UPR, OPT_SK_BAS, OPT_SK_BAS, 20},
      {OPT_SK_BAS, OPT_SK_BAS, OPT_SK_BAS, OPT_SK_BAS, 20},
  };
  for (auto &cs : cases) {
    SCOPED_TRACE(::testing::Message() << cs.skc0 << cs.skc1 << cs.skx0 << cs.skx1);
    bas.skc[0] = cs.skc0, bas.skc[1] = cs.skc1, bas.skx[0] = cs.skx0, bas.skx[1] = cs.skx1;
    bas.xc[0] = bas.xc[1] = 99.0; /* off the bounds a start would put them on */
    const std::vector<double> xc(bas.xc, bas.xc + 2), xx(bas.xx, bas.xx + 2);
    run(nullptr);
    EXPECT_EQ(inf.trmcode, cs.code);
    EXPECT_EQ(inf.baswritten, 0);
    EXPECT_EQ(std::vector<double>(bas.xc, bas.xc + 2), xc);
    EXPECT_EQ(std::vector<double>(bas.xx, bas.xx + 2), xx);
  }

  /* one basic key short: x1 put at its lower bound, row 0's artificial
   * takes the free position */
  bas.skc[0] = bas.skc[1] = OPT_SK_UPR;
  bas.skx[0] = OPT_SK_LOW;
  bas.skx[1] = OPT_SK_BAS;
  bas.solsta = OPT_SOL_UNK;
  par.simlogfreq = 1;
  Progress pg;
  pg.stopat = 1;
  run(&pg);
  EXPECT_EQ(inf.trmcode, 7);
  EXPECT_EQ(bas.xx[0], 0.0);
  EXPECT_EQ(bas.basis[0].kind, OPT_BAS_VAR);
  EXPECT_EQ(bas.basis[0].index, 1);
  EXPECT_EQ(bas.basis[1].kind, OPT_BAS_ART);
  EXPECT_EQ(bas.basis[1].index, 0);
  /* and to the optimum from there */
  bas.skx[0] = OPT_SK_LOW;
  run(nullptr);
  EXPECT_EQ(inf.trmcode, 0);
  EXPECT_EQ(bas.solsta, OPT_SOL_OPTIMAL);
  EXPECT_NEAR(bas.xx[0], 1.6, 1e-12);
  EXPECT_NEAR(bas.xx[1], 1.2, 1e-12);
}

/* Start kind 2 goes on from the record's basis list and statuses. */
TEST_F(PrisimTest, StartKindTwoKeepsTheBasisList) {
  load(firstLp());
  views();
  lufactor *lu = nullptr;
  ASSERT_EQ(lu_make(prob.memman, prob.errhdl, 2, 2, &lu), 0);
  run(nullptr, lu);
  ASSERT_EQ(inf.trmcode, 0);
  const std::vector<optbasrec> list(bas.basis, bas.basis + 2);
  par.warmstart = 2;
  run(nullptr, lu);
  EXPECT_EQ(inf.trmcode, 0);
  EXPECT_EQ(bas.solsta, OPT_SOL_OPTIMAL);
  EXPECT_EQ(inf.iter, 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(bas.basis[i].kind, list[i].kind);
    EXPECT_EQ(bas.basis[i].index, list[i].index);
  }
  EXPECT_NEAR(bas.xx[0], 1.6, 1e-12);
  lu_free(&lu);
}

/* A start kind other than 0, 1 and 2 is fatal. */
TEST_F(PrisimTest, UnknownStartKindIsFatal) {
  load(firstLp());
  views();
  par.warmstart = 3;
  EXPECT_DEATH(run(nullptr), "opt_prisim");
}

/* The log function: figures recorded, the table printed only with the
 * print flag, the progress answer to event 21 passed on. */
TEST_F(PrisimTest, LogFunction) {
  optinf oi{};
  cputimer t;
  timeext_start(&t);
  pivlpinf si{};
  si.iter = 0, si.degiter = 0, si.sumpbi = 2.5, si.pobj = -1.25, si.pobj2 = -1.5;
  optsimlog lg{0, &t, 0, &oi, nullptr, nullptr};
  std::string out = captured([&] { EXPECT_EQ(opt_simlog(&lg, nullptr, nullptr, &si), 0); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(oi.siminf, 2.5);
  EXPECT_EQ(oi.pobj, -1.25);
  EXPECT_EQ(oi.dobj, -1.5);

  lg.prtflag = 1;
  Progress pg;
  pg.stopat = 2;
  lg.func = Progress::func;
  lg.handle = &pg;
  out = captured([&] { EXPECT_EQ(opt_simlog(&lg, nullptr, nullptr, &si), 0); });
  EXPECT_EQ(out, "\nITER      DEGITER   FEAS          PRIMAL OBJ.         \n"
                 "0         0         2.500e+00     -1.2500000000e+00   \n");
  si.iter = 12, si.degiter = 3;
  out = captured([&] { EXPECT_EQ(opt_simlog(&lg, nullptr, nullptr, &si), 7); });
  EXPECT_EQ(out, "12        3         2.500e+00     -1.2500000000e+00   \n");
  EXPECT_EQ(oi.iter, 12);
  EXPECT_EQ(oi.degiter, 3);
  EXPECT_EQ(pg.events, (std::vector<int>{21, 21}));
}

/* The summary: silent up to level 1, statuses from 2, LU table from 6. */
TEST_F(PrisimTest, Summary) {
  optinf oi{};
  optbassol b{};
  b.prosta = OPT_PRO_PDFEAS;
  b.solsta = OPT_SOL_OPTIMAL;
  EXPECT_EQ(captured([&] { opt_simsummary(0, &oi, &b, nullptr); }), "");
  EXPECT_EQ(captured([&] { opt_simsummary(1, &oi, &b, nullptr); }), "");
  const std::string two = captured([&] { opt_simsummary(2, &oi, &b, nullptr); });
  EXPECT_NE(two.find("Solver status"), std::string::npos);
  EXPECT_NE(two.find("Problem status"), std::string::npos);
  EXPECT_NE(two.find("Solution status"), std::string::npos);
  EXPECT_EQ(two.find("Factor"), std::string::npos);
  lufactor *lu = nullptr;
  ASSERT_EQ(lu_make(static_cast<krvenv *>(env)->mm, nullptr, 2, 2, &lu), 0);
  const std::string six = captured([&] { opt_simsummary(6, &oi, &b, lu); });
  EXPECT_LT(six.find("Factor"), six.find("Solver status"));
  EXPECT_NE(six.find("Update"), std::string::npos);
  lu_free(&lu);
}

/* ---- through KRV_optimize ---- */

/* Only the basic solution is written; a second run starts from its keys
 * and ends optimal after the one pass that declares it, the basis
 * unchanged. */
TEST_F(PrisimTest, RoadWritesBasicSolutionAndWarmStarts) {
  Lp lp = firstLp();
  load(lp);
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(task->soldef[KRV_SOL_ITR], 0);
  ASSERT_EQ(task->soldef[KRV_SOL_BAS], 1);
  EXPECT_EQ(task->solsta[KRV_SOL_BAS], KRV_SOL_STA_OPTIMAL);
  EXPECT_EQ(task->prosta[KRV_SOL_BAS], KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
  EXPECT_LE(kktbas(lp), 1e-12);
  EXPECT_NEAR(pobj(lp), -2.8, 1e-12);
  EXPECT_GE(task->iinf[KRV_IINF_SIM_ITER], 2);
  int *skc, *skx;
  KRV_getsolptrs(task, KRV_SOL_BAS, nullptr, nullptr, &skc, &skx, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  const std::vector<int> kc(skc, skc + 2), kx(skx, skx + 2);

  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(task->iinf[KRV_IINF_SIM_ITER], 1);
  EXPECT_EQ(task->solsta[KRV_SOL_BAS], KRV_SOL_STA_OPTIMAL);
  EXPECT_EQ(std::vector<int>(skc, skc + 2), kc);
  EXPECT_EQ(std::vector<int>(skx, skx + 2), kx);
  EXPECT_LE(kktbas(lp), 1e-12);
}

/* Stored keys the run cannot start from give the responses of the
 * refusals: numcon+1 basic keys 1266, an unknown key 1050; numcon-1 basic
 * keys are completed and solved. */
TEST_F(PrisimTest, RoadStoredKeys) {
  Lp lp = firstLp();
  load(lp);
  ASSERT_EQ(optimize(), 0);
  int *skc, *skx;
  KRV_getsolptrs(task, KRV_SOL_BAS, nullptr, nullptr, &skc, &skx, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  skc[0] = KRV_SK_BAS;
  EXPECT_EQ(optimize(), KRV_RES_ERR_BASIS);
  skc[0] = KRV_SK_UPR;
  skx[1] = KRV_SK_UNK;
  EXPECT_EQ(optimize(), KRV_RES_ERR_UNKNOWN);
  skx[1] = KRV_SK_BAS;
  skx[0] = KRV_SK_LOW;
  EXPECT_EQ(optimize(), 0);
  EXPECT_EQ(task->solsta[KRV_SOL_BAS], KRV_SOL_STA_OPTIMAL);
  EXPECT_NEAR(pobj(lp), -2.8, 1e-12);
  EXPECT_LE(kktbas(lp), 1e-12);
  EXPECT_EQ(std::vector<int>(skx, skx + 2), (std::vector<int>{KRV_SK_BAS, KRV_SK_BAS}));

  /* an optimal basis stored by the host on a fresh task */
  ASSERT_EQ(KRV_deletetask(env, &task), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  load(lp);
  const int hkc[2] = {KRV_SK_UPR, KRV_SK_UPR}, hkx[2] = {KRV_SK_BAS, KRV_SK_BAS};
  ASSERT_EQ(KRV_putsolution(env, task, KRV_SOL_BAS, hkc, hkx, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(task->iinf[KRV_IINF_SIM_ITER], 1);
  EXPECT_EQ(task->solsta[KRV_SOL_BAS], KRV_SOL_STA_OPTIMAL);
  EXPECT_NEAR(pobj(lp), -2.8, 1e-12);
  EXPECT_LE(kktbas(lp), 1e-12);
}

/* The production plan, a maximization: duals with the maximization's
 * signs. */
TEST_F(PrisimTest, RoadProductionPlan) {
  ASSERT_EQ(KRV_readdata(env, task, KORVA_SOURCE_DIR "/examples/production.lp"), 0);
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(task->soldef[KRV_SOL_ITR], 0);
  double pobj = 0;
  int prosta = -1, solsta = -1;
  ASSERT_EQ(KRV_getsolutioninf(env, task, KRV_SOL_BAS, &prosta, &solsta, &pobj, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(solsta, KRV_SOL_STA_OPTIMAL);
  EXPECT_NEAR(pobj, 156.0, 156.0 * 1e-8);
  std::vector<double> xx(3), y(3), sux(3);
  ASSERT_EQ(KRV_getsolution(env, task, KRV_SOL_BAS, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, xx.data(), y.data(), nullptr, nullptr, nullptr, sux.data(),
                            nullptr),
            0);
  const double x0[3] = {40, 4, 4}, y0[3] = {0.7, 0.4, 0.0};
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(xx[j], x0[j], 1e-8) << j;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(y[i], y0[i], 1e-8) << i;
  EXPECT_NEAR(sux[0], -1.2, 1e-8);
}

/* An interior-point run stopped in presolve or at its first iteration
 * leaves nothing the simplex cannot start from. */
TEST_F(PrisimTest, RoadAfterStoppedInteriorPoint) {
  if (!static_cast<krvenv *>(env)->roads.intpnt)
    GTEST_SKIP() << "the interior-point road is missing from this build";
  Lp lp = firstLp();
  for (int stopcode : {KRV_CALLBACK_IM_PRESOLVE, KRV_CALLBACK_INTPNT}) {
    SCOPED_TRACE(stopcode);
    ASSERT_EQ(KRV_deletetask(env, &task), 0);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    load(lp);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_INTPNT), 0);
    ASSERT_EQ(KRV_putcallbackfunc(env, task,
                                  [](KRVenv_t, KRVtask_t, void *h, int code) {
                                    return code == *static_cast<int *>(h) ? 1 : 0;
                                  },
                                  &stopcode),
              0);
    EXPECT_EQ(KRV_optimize(env, task), KRV_RES_TRM_USER_CALLBACK);
    ASSERT_EQ(KRV_putcallbackfunc(env, task, nullptr, nullptr), 0);
    ASSERT_EQ(optimize(), 0);
    EXPECT_EQ(task->solsta[KRV_SOL_BAS], KRV_SOL_STA_OPTIMAL);
    EXPECT_NEAR(pobj(lp), -2.8, 1e-12);
    EXPECT_LE(kktbas(lp), 1e-12);
  }
}

/* Degenerate shapes: no rows (variables on their best bounds), rows
 * without columns (their activities 0). */
TEST_F(PrisimTest, RoadWithoutRowsOrColumns) {
  Lp norows;
  norows.resize(0, 3);
  norows.bkx = {KRV_BK_RA, KRV_BK_UP, KRV_BK_FX};
  norows.blx = {-1.0, -INF, 2.0};
  norows.bux = {3.0, 5.0, 2.0};
  norows.c = {1.0, -2.0, 4.0};
  Lp nocols;
  nocols.resize(2, 0);
  nocols.bkc = {KRV_BK_RA, KRV_BK_LO};
  nocols.blc = {-1.0, -2.0};
  nocols.buc = {1.0, INF};
  nocols.cc = {1.0, 0.0};
  struct {
    const Lp *lp;
    double obj;
  } cases[] = {{&norows, -1.0 - 10.0 + 8.0}, {&nocols, 0.0}};
  for (auto &cs : cases) {
    ASSERT_EQ(KRV_deletetask(env, &task), 0);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    load(*cs.lp);
    ASSERT_EQ(optimize(), 0);
    EXPECT_EQ(task->solsta[KRV_SOL_BAS], KRV_SOL_STA_OPTIMAL);
    EXPECT_NEAR(pobj(*cs.lp), cs.obj, 1e-12);
    EXPECT_LE(kktbas(*cs.lp), 1e-12);
  }
}

/* Infeasible and unbounded LPs end with their certificates: the bound
 * duals satisfy slx - sux + A'(slc - suc) = 0 with a positive Farkas
 * value; the ray keeps A r - rc = 0 inside the recession cone with c'r < 0. */
TEST_F(PrisimTest, RoadCertificates) {
  Lp infeas = firstLp(); /* x1 + 2x2 <= 4, 3x1 + x2 <= 6 and x1 + x2 >= 5 */
  infeas.resize(3, 2);
  infeas.cols = {{{0, 1.0}, {1, 3.0}, {2, 1.0}}, {{0, 2.0}, {1, 1.0}, {2, 1.0}}};
  infeas.bkc = {KRV_BK_UP, KRV_BK_UP, KRV_BK_LO};
  infeas.buc = {4.0, 6.0, INF};
  infeas.blc = {-INF, -INF, 5.0};
  infeas.c = {-1.0, -1.0};
  load(infeas);
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(task->solsta[KRV_SOL_BAS], KRV_SOL_STA_PRIM_INFEAS_CER);
  EXPECT_EQ(task->prosta[KRV_SOL_BAS], KRV_PRO_STA_PRIM_INFEAS);
  {
    double *slc, *suc, *slx, *sux;
    KRV_getsolptrs(task, KRV_SOL_BAS, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, &slc, &suc, &slx, &sux, nullptr);
    std::vector<double> d(3);
    double value = 0.0;
    for (int i = 0; i < 3; ++i) {
      d[i] = slc[i] - suc[i];
      EXPECT_GE(slc[i], 0.0);
      EXPECT_GE(suc[i], 0.0);
      if (haslo(infeas.bkc[i]))
        value += infeas.blc[i] * slc[i];
      else
        EXPECT_EQ(slc[i], 0.0);
      if (hasup(infeas.bkc[i]))
        value -= infeas.buc[i] * suc[i];
      else
        EXPECT_EQ(suc[i], 0.0);
    }
    for (int j = 0; j < 2; ++j) {
      double r = slx[j] - sux[j];
      for (auto &e : infeas.cols[j]) r += e.second * d[e.first];
      EXPECT_NEAR(r, 0.0, 1e-12);
      EXPECT_EQ(sux[j], 0.0);
      value += infeas.blx[j] * slx[j];
    }
    EXPECT_GT(value, 1e-6);
  }

  Lp unb = firstLp(); /* x1 - x2 <= 1 with x2 unbounded above */
  unb.resize(1, 2);
  unb.cols = {{{0, 1.0}}, {{0, -1.0}}};
  unb.bkc = {KRV_BK_UP};
  unb.buc = {1.0};
  unb.c = {-1.0, -1.0};
  ASSERT_EQ(KRV_deletetask(env, &task), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  load(unb);
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(task->solsta[KRV_SOL_BAS], KRV_SOL_STA_DUAL_INFEAS_CER);
  EXPECT_EQ(task->prosta[KRV_SOL_BAS], KRV_PRO_STA_DUAL_INFEAS);
  double *xc, *xx;
  KRV_getsolptrs(task, KRV_SOL_BAS, nullptr, nullptr, nullptr, nullptr, nullptr, &xc, &xx,
                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NEAR(xx[0] - xx[1] - xc[0], 0.0, 1e-12);
  EXPECT_LE(xc[0], 1e-12);
  EXPECT_GE(xx[0], -1e-12);
  EXPECT_GE(xx[1], -1e-12);
  EXPECT_LT(-xx[0] - xx[1], -1e-6);
}

}  // namespace
