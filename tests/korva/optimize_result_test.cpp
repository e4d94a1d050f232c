/* What the driver makes of an optimizer's results: response codes,
 * statuses, keys, the basis, the kept LU object, the solutions a road
 * wrote, and the signs of a maximization. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lu/lu.h"
#include "optimize/optdef.h"
#include "road_script.h"

namespace {

using namespace roads;

class ResultTest : public RoadTest {
 protected:
  std::vector<double> sol(int w, int item, int len) {
    std::vector<double> v(len, -99.0);
    EXPECT_EQ(KRV_getsolutionslice(env, task, w, item, 0, len, v.data()), 0);
    return v;
  }
};

/* Writes a recognisable interior solution and says so. */
void writeitr(call &c, int prosta, int solsta) {
  optitrsol *s = c.itr;
  for (int i = 0; i < s->numcon; ++i) {
    s->skc[i] = KRV_SK_BAS;
    s->xc[i] = 1.0 + i, s->y[i] = 0.25 + i, s->slc[i] = 0.5 + i, s->suc[i] = -0.75 - i;
  }
  for (int j = 0; j < s->numvar; ++j) {
    s->skx[j] = KRV_SK_LOW;
    s->xx[j] = 3.0 + j, s->slx[j] = 0.125 * j, s->sux[j] = -1.5 + j;
  }
  s->prosta = prosta, s->solsta = solsta;
  c.inf->itrwritten = 1;
}

TEST_F(ResultTest, TerminationCodesBecomeResponses) {
  int brk = 0;
  ASSERT_EQ(KRV_putctrlcfunc(env, [](void *h) { return *static_cast<int *>(h); }, &brk), 0);
  int t = 0;
  set(IPM, [&](call &c) {
    brk = t == 6;
    /* a stop the hook gives is the code the optimizer ends with */
    c.inf->trmcode = t == 6 ? c.event(2) : t;
  });
  const int table[][2] = {{0, 0},     {1, 1051},  {4, 4000},  {5, 4001},  {6, 4003},
                          {7, 4005},  {8, 4004},  {11, 1412}, {17, 4002}, {18, 1500},
                          {19, 1050}, {20, 1266}, {21, 1266}, {22, 1050}, {23, 3000}};
  for (auto &row : table) {
    t = row[0];
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_CHECK_CTRL_C, t == 6), 0);
    msg.lines.clear();
    EXPECT_EQ(optimize(), row[1]) << "termination code " << t;
    if (t == 6) {
      EXPECT_EQ(msg.lines, std::vector<std::string>{"<crtl>+<c> has been pressed\n"});
      EXPECT_EQ(task->rescode, 4003);
    }
  }
  EXPECT_EQ(calls(IPM), 15);
  /* code 6 without a break test: a request starts with a clear result
   * slot, and a clear slot reads as a break */
  brk = 0;
  t = 6;
  set(IPM, [](call &c) { c.inf->trmcode = 6; });
  task->rescode = KRV_RES_ERR_UNKNOWN;
  EXPECT_EQ(optimize(), 4003);
}

TEST_F(ResultTest, StatusesAndKeysOfAWrittenSolution) {
  set(IPM, [](call &c) {
    writeitr(c, 9, KRV_SOL_STA_NEAR_OPTIMAL);
    c.itr->skx[1] = OPT_SK_FREEZERO;
    c.itr->skc[0] = OPT_SK_FREEZERO;
    c.inf->trmcode = 0;
  });
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_BASIS, 0), 0);
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(task->soldef[KRV_SOL_ITR], 1);
  EXPECT_EQ(task->soldef[KRV_SOL_BAS], 0);
  int prosta = -1, solsta = -1, skc[2], skx[3];
  ASSERT_EQ(KRV_getsolution(env, task, KRV_SOL_ITR, &prosta, &solsta, skc, skx, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(prosta, KRV_PRO_STA_UNKNOWN) << "9 is no problem status of the interface";
  EXPECT_EQ(solsta, KRV_SOL_STA_NEAR_OPTIMAL);
  EXPECT_EQ(skx[1], KRV_SK_SUPBAS);
  EXPECT_EQ(skc[0], KRV_SK_SUPBAS);
  EXPECT_EQ(skx[0], KRV_SK_LOW);
}

/* Only a solution the road wrote is marked defined; the others keep what
 * they held, also the statuses of a solution defined earlier. */
TEST_F(ResultTest, OnlyWrittenSolutionsAreDefined) {
  set(IPM, [](call &c) {
    c.bas->prosta = KRV_PRO_STA_PRIM_AND_DUAL_FEAS; /* not written: ignored */
    c.inf->trmcode = 0;
  });
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(task->soldef[KRV_SOL_ITR], 0);
  EXPECT_EQ(task->soldef[KRV_SOL_BAS], 0);

  set(IPM, [](call &c) {
    writeitr(c, KRV_PRO_STA_PRIM_AND_DUAL_FEAS, KRV_SOL_STA_OPTIMAL);
    c.inf->trmcode = 4; /* a limit: still a written iterate */
  });
  ASSERT_EQ(optimize(), 4000);
  EXPECT_EQ(task->soldef[KRV_SOL_ITR], 1);
  EXPECT_EQ(task->soldef[KRV_SOL_BAS], 0);
  EXPECT_EQ(sol(KRV_SOL_ITR, KRV_SOL_ITEM_XX, 3), (std::vector<double>{3, 4, 5}));

  /* a later run that writes nothing leaves the interior one as it was */
  set(IPM, [](call &c) {
    c.itr->xx[0] = 77.0; /* scratch use of the arrays is the road's own business */
    c.itr->prosta = KRV_PRO_STA_ILL_POSED;
    c.inf->trmcode = 1;
  });
  ASSERT_EQ(optimize(), 1051);
  EXPECT_EQ(task->prosta[KRV_SOL_ITR], KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
  EXPECT_EQ(task->solsta[KRV_SOL_ITR], KRV_SOL_STA_OPTIMAL);
  EXPECT_EQ(task->soldef[KRV_SOL_ITR], 1);

  /* a simplex stopped before it wrote its basis */
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_PRIMAL_SIMPLEX), 0);
  set(SIM, [](call &c) {
    c.bas->prosta = KRV_PRO_STA_PRIM_FEAS;
    c.inf->trmcode = 7;
  });
  ASSERT_EQ(optimize(), 4005);
  EXPECT_EQ(task->soldef[KRV_SOL_BAS], 0);
  EXPECT_EQ(task->prosta[KRV_SOL_BAS], 0);
}

TEST_F(ResultTest, ArtificialBasisPositionsBecomeSlacks) {
  /* directly: position 1 holds the artificial of row 2 */
  optbasrec basis[3] = {{OPT_BAS_VAR, 0}, {OPT_BAS_ART, 2}, {OPT_BAS_CON, 1}};
  int32_t skc[3] = {KRV_SK_LOW, KRV_SK_BAS, KRV_SK_UPR};
  double xc[3] = {1.5, 2.5, 3.5}, xb[3] = {7, 8, 9};
  optbassol b{};
  b.numcon = 3;
  b.basis = basis, b.skc = skc, b.xc = xc, b.xb = xb;
  KRV_finishbasis(&b);
  EXPECT_EQ(std::vector<double>(xb, xb + 3), (std::vector<double>{7, 3.5, 9}));
  EXPECT_EQ(std::vector<int32_t>(skc, skc + 3),
            (std::vector<int32_t>{KRV_SK_LOW, KRV_SK_BAS, KRV_SK_BAS}));

  /* through the simplex road */
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_PRIMAL_SIMPLEX), 0);
  double xbseen = 0.0;
  set(SIM, [&](call &c) {
    optbassol *s = c.bas;
    for (int i = 0; i < 2; ++i) s->skc[i] = KRV_SK_UPR, s->xc[i] = 4.0 + i;
    for (int j = 0; j < 3; ++j) s->skx[j] = KRV_SK_LOW;
    s->skx[2] = OPT_SK_FREEZERO;
    s->basis[0] = {OPT_BAS_VAR, 1};
    s->basis[1] = {OPT_BAS_ART, 1};
    s->prosta = KRV_PRO_STA_PRIM_AND_DUAL_FEAS, s->solsta = KRV_SOL_STA_OPTIMAL;
    c.inf->baswritten = 1;
    xbseen = s->xb[1];
  });
  ASSERT_EQ(optimize(), 0);
  int skcg[2], skxg[3];
  ASSERT_EQ(KRV_getsolution(env, task, KRV_SOL_BAS, nullptr, nullptr, skcg, skxg, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
            0);
  EXPECT_EQ(skcg[0], KRV_SK_UPR);
  EXPECT_EQ(skcg[1], KRV_SK_BAS);
  EXPECT_EQ(skxg[2], KRV_SK_SUPBAS);
  EXPECT_EQ(task->soldef[KRV_SOL_ITR], 0) << "the simplex writes the basic solution only";
  EXPECT_EQ(xbseen, 0.0) << "xb starts zeroed";
}

TEST_F(ResultTest, SimplexKeepsItsLuObjectAndStartsWarm) {
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_PRIMAL_SIMPLEX), 0);
  struct seenlu {
    lufactor *lu;
    int nrow, ncol, warm, solsta;
  };
  std::vector<seenlu> runs;
  int endsolsta = KRV_SOL_STA_OPTIMAL;
  set(SIM, [&](call &c) {
    runs.push_back({c.lu, lu_getnrow(c.lu), lu_getncol(c.lu), c.par->warmstart, c.bas->solsta});
    EXPECT_NE(c.prob->at, nullptr) << "the row-wise copy of A";
    if (c.prob->at) {
      EXPECT_EQ(c.prob->at->nvec, c.prob->numcon);
    }
    for (int i = 0; i < c.bas->numcon; ++i) c.bas->skc[i] = KRV_SK_BAS;
    for (int j = 0; j < c.bas->numvar; ++j) c.bas->skx[j] = KRV_SK_LOW;
    c.bas->solsta = endsolsta;
    c.inf->baswritten = 1;
    c.inf->iter = 5;
  });
  ASSERT_EQ(optimize(), 0);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_NE(runs[0].lu, nullptr);
  EXPECT_EQ(runs[0].lu, task->lu);
  EXPECT_EQ(runs[0].nrow, 2);
  EXPECT_EQ(runs[0].ncol, 2);
  EXPECT_EQ(runs[0].warm, 0);
  EXPECT_EQ(runs[0].solsta, 0);
  EXPECT_EQ(task->iinf[KRV_IINF_SIM_ITER], 5);

  /* a second run starts from the stored basis, which was optimal */
  endsolsta = KRV_SOL_STA_DUAL_FEAS;
  ASSERT_EQ(optimize(), 0);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].lu, runs[0].lu);
  EXPECT_EQ(runs[1].warm, 1);
  EXPECT_EQ(runs[1].solsta, KRV_SOL_STA_PRIM_FEAS);
  EXPECT_EQ(task->iinf[KRV_IINF_SIM_ITER], 5);

  /* a stored basis that is not primal feasible: warm, from status 0 */
  ASSERT_EQ(optimize(), 0);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[2].warm, 1);
  EXPECT_EQ(runs[2].solsta, 0);

  /* one more constraint within the capacity: the same object, resized */
  ASSERT_EQ(KRV_append(env, task, 1, 1), 0);
  ASSERT_EQ(task->maxnumcon, 3);
  ASSERT_EQ(optimize(), 0);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[3].lu, runs[0].lu);
  EXPECT_EQ(runs[3].nrow, 3);
  EXPECT_EQ(runs[3].ncol, 3);
  EXPECT_EQ(lu_getnrow(task->lu), 3);
}

/* Out of memory at every allocation of a run in turn: 1051 before the
 * optimizer is reached, the data and earlier solutions untouched, and no
 * block left behind (the fixture counts them). */
TEST_F(ResultTest, AllocationFailures) {
  for (int opt : {KRV_OPTIMIZER_FREE, KRV_OPTIMIZER_PRIMAL_SIMPLEX}) {
    set(opt == KRV_OPTIMIZER_FREE ? IPM : SIM, [](call &c) {
      if (c.itr) writeitr(c, KRV_PRO_STA_PRIM_AND_DUAL_FEAS, KRV_SOL_STA_OPTIMAL);
      c.inf->baswritten = 1;
    });
    bool reached = false;
    int failures = 0;
    for (long k = 1; !reached && k < 200; ++k) {
      fresh();
      ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, opt), 0);
      count.clear();
      const long at = testalloc::calls() + k;
      testalloc::fail_at() = at;
      const int r = optimize();
      testalloc::fail_at() = 0;
      reached = testalloc::calls() < at;
      SCOPED_TRACE("optimizer " + std::to_string(opt) + " failing allocation " +
                   std::to_string(k));
      if (reached) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(totalcalls(), 1);
      } else {
        ++failures;
        EXPECT_EQ(r, KRV_RES_ERR_SPACE);
        EXPECT_EQ(totalcalls(), 0);
        for (int w = 0; w < KRV_SOL_MAX; ++w) EXPECT_EQ(task->soldef[w], 0);
        EXPECT_EQ(task->c[1], 2.0);
      }
    }
    EXPECT_TRUE(reached);
    /* interior point: the solution arrays and the basis scratch; simplex:
     * the scratch, the LU object and the row-wise copy of A */
    EXPECT_GE(failures, opt == KRV_OPTIMIZER_FREE ? 4 : 6);
  }
}

/* The optimizers minimize: they see the objective negated, and afterwards
 * the data are back bit for bit while the duals of the written solutions
 * carry the maximization's signs. */
TEST_F(ResultTest, MaximizationTurnsTheObjectiveAndTheDuals) {
  maketype(KRV_PROBTYPE_QO);
  const double c0[3] = {0.1, -0.0, 1.0e-300};
  const int sub[3] = {0, 1, 2};
  ASSERT_EQ(KRV_putclist(env, task, 3, sub, c0), 0);
  ASSERT_EQ(KRV_putcfix(env, task, -2.7), 0);
  task->cc[0] = 0.3;
  task->cc[1] = -0.0;
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, KRV_OBJECTIVE_SENSE_MAX), 0);
  auto bits = [](const double *v, int n) {
    return std::vector<unsigned char>((const unsigned char *)v, (const unsigned char *)(v + n));
  };
  const auto cbits = bits(task->c, 3), ccbits = bits(task->cc, 2);
  const auto qbits = bits(task->qval + task->qobeg, task->qoend - task->qobeg);
  const double cfix0 = task->cfix;
  ASSERT_EQ(task->qoend - task->qobeg, 1);
  bool checked = false;
  set(IPM, [&](call &c) {
    const optprob *p = c.prob;
    EXPECT_EQ(p->cfix, 2.7);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(p->c[j], -c0[j]);
      EXPECT_EQ(std::signbit(p->c[j]), !std::signbit(c0[j]));
    }
    EXPECT_EQ(p->cc[0], -0.3);
    EXPECT_FALSE(std::signbit(p->cc[1]));
    EXPECT_EQ(p->qval[p->qobeg], -2.0);
    writeitr(c, KRV_PRO_STA_PRIM_AND_DUAL_FEAS, KRV_SOL_STA_OPTIMAL);
    checked = true;
  });
  ASSERT_EQ(optimize(), 0);
  ASSERT_TRUE(checked);
  EXPECT_EQ(bits(task->c, 3), cbits);
  EXPECT_EQ(bits(task->cc, 2), ccbits);
  EXPECT_EQ(bits(task->qval + task->qobeg, 1), qbits);
  EXPECT_EQ(task->cfix, cfix0);
  EXPECT_EQ(sol(KRV_SOL_ITR, KRV_SOL_ITEM_XC, 2), (std::vector<double>{1, 2}));
  EXPECT_EQ(sol(KRV_SOL_ITR, KRV_SOL_ITEM_XX, 3), (std::vector<double>{3, 4, 5}));
  EXPECT_EQ(sol(KRV_SOL_ITR, KRV_SOL_ITEM_Y, 2), (std::vector<double>{-0.25, -1.25}));
  EXPECT_EQ(sol(KRV_SOL_ITR, KRV_SOL_ITEM_SLC, 2), (std::vector<double>{-0.5, -1.5}));
  EXPECT_EQ(sol(KRV_SOL_ITR, KRV_SOL_ITEM_SUC, 2), (std::vector<double>{0.75, 1.75}));
  EXPECT_EQ(sol(KRV_SOL_ITR, KRV_SOL_ITEM_SLX, 3), (std::vector<double>{-0.0, -0.125, -0.25}));
  EXPECT_EQ(sol(KRV_SOL_ITR, KRV_SOL_ITEM_SUX, 3), (std::vector<double>{1.5, 0.5, -0.5}));

  /* the simplex road: c, cc and cfix, and the basic duals */
  fresh();
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, KRV_OBJECTIVE_SENSE_MAX), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_PRIMAL_SIMPLEX), 0);
  set(SIM, [](call &c) {
    EXPECT_EQ(c.prob->c[1], -2.0);
    EXPECT_EQ(c.prob->cfix, -0.5);
    for (int i = 0; i < 2; ++i) c.bas->y[i] = 1.0 + i, c.bas->skc[i] = KRV_SK_BAS;
    for (int j = 0; j < 3; ++j) c.bas->sux[j] = -1.0 - j, c.bas->skx[j] = KRV_SK_LOW;
    c.inf->baswritten = 1;
  });
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(task->c[1], 2.0);
  EXPECT_EQ(sol(KRV_SOL_BAS, KRV_SOL_ITEM_Y, 2), (std::vector<double>{-1, -2}));
  EXPECT_EQ(sol(KRV_SOL_BAS, KRV_SOL_ITEM_SUX, 3), (std::vector<double>{1, 2, 3}));
}

}  // namespace
