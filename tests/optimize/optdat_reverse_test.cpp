#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "lp_fixture.h"

namespace {

using namespace lpfix;

/* handLp prepared: x4 and r4 reflected; columns x0 0, x1 1, x3 2, x4 3, x5 4,
 * slacks of r0 5, r1 6, r4 7; two-sided positions: x4 0, x5 1, r4 2. */
class ReverseTest : public LpTask {
 protected:
  /* these tests are about the primal form */
  void SetUp() override {
    LpTask::SetUp();
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_PRIMAL), 0);
  }
  optprep *prepare(const Lp &lp) {
    load(lp);
    views();
    optprep *q = nullptr;
    EXPECT_EQ(opt_prepare(&par, &prob, &itr, &bas, &q), 0);
    return q;
  }
};

TEST_F(ReverseTest, CertificatesAreMappedWithoutShifts) {
  Lp lp = handLp();
  optprep *q = prepare(lp);
  ASSERT_NE(q, nullptr);
  for (int j = 0; j < q->rnumvar; ++j) {
    q->ix[j] = 0.5 + j;
    q->isk[j] = OPT_SK_SUPBAS;
  }
  for (int k = 0; k < q->nbup; ++k) q->iskup[k] = OPT_SK_SUPBAS;
  itr.prosta = KRV_PRO_STA_PRIM_INFEAS;
  ASSERT_EQ(opt_reverse(&prob, q, &itr, nullptr), 0);
  EXPECT_EQ(itr.xx[0], 0.5);     /* lower-bounded: ix without the shift 2 */
  EXPECT_EQ(itr.xx[1], -1.5);    /* reflected: 0*4 - ix */
  EXPECT_EQ(itr.xx[2], 0.0);     /* fixed: 0*1.5 */
  EXPECT_EQ(itr.xx[4], -3.5);    /* reflected two-sided */
  EXPECT_EQ(itr.xx[5], 4.5);
  EXPECT_EQ(itr.xc[2], 0.0);     /* fixed constraint: 0*2 */
  EXPECT_EQ(itr.xc[1], -6.5);    /* upper only: 0*7 - ix of its slack */
  EXPECT_EQ(itr.y[3], 0.0);      /* free constraint: -0*cc */
  EXPECT_EQ(itr.skc[3], KRV_SK_SUPBAS);
  opt_freeprep(&q);
}

TEST_F(ReverseTest, ReflectedRangeSwapsItsSides) {
  optprep *q = prepare(handLp());
  ASSERT_NE(q, nullptr);
  for (int j = 0; j < q->rnumvar; ++j) q->isk[j] = OPT_SK_SUPBAS;
  for (int k = 0; k < q->nbup; ++k) q->iskup[k] = OPT_SK_SUPBAS;
  /* x4 (column 3, two-sided position 0) at its prepared lower bound */
  q->ix[3] = 1.25;
  q->isk[3] = OPT_SK_LOW;
  q->is[3] = 0.75;
  q->iyu[0] = -0.5;
  q->isu[0] = 0.5;
  /* r4 (slack column 7, position 2), reflected too */
  q->ix[7] = 2.0;
  q->isk[7] = OPT_SK_LOW;
  q->is[7] = 0.25;
  q->isu[2] = 0.125;
  q->iy[3] = -0.75;
  ASSERT_EQ(opt_reverse(&prob, q, &itr, nullptr), 0);
  EXPECT_EQ(itr.skx[4], KRV_SK_UPR);
  EXPECT_EQ(itr.xx[4], 3.0 - 1.25);
  EXPECT_EQ(itr.slx[4], 0.5);   /* the upper part's multiplier, negated */
  EXPECT_EQ(itr.sux[4], 0.75);  /* the column's dual slack */
  EXPECT_EQ(itr.skc[4], KRV_SK_UPR);
  EXPECT_EQ(itr.xc[4], 4.0 - 2.0);
  EXPECT_EQ(itr.slc[4], 0.125);
  EXPECT_EQ(itr.suc[4], 0.25);
  EXPECT_EQ(itr.y[4], -0.75);
  opt_freeprep(&q);
}

TEST_F(ReverseTest, UpperPartsMergeIntoOneKey) {
  struct Case {
    int sk, skup;
    double is, isu;
    int want;
    double wantis, wantisu, wantsux;
  } cases[] = {
      {OPT_SK_SUPBAS, OPT_SK_SUPBAS, 1.0, 2.0, KRV_SK_SUPBAS, 1.0, 2.0, 3.0},
      {OPT_SK_LOW, OPT_SK_SUPBAS, 1.0, 2.0, KRV_SK_LOW, 1.0, 2.0, 3.0},
      {OPT_SK_SUPBAS, OPT_SK_LOW, 1.0, 2.0, KRV_SK_UPR, 1.0, 2.0, 3.0},
      /* both at a bound: the part moved off s leaves the upper dual too,
       * so slx - sux = is + iyu stays */
      {OPT_SK_LOW, OPT_SK_LOW, 2.0, 0.5, KRV_SK_LOW, 1.5, 0.0, 2.5},
      {OPT_SK_LOW, OPT_SK_LOW, 0.5, 2.0, KRV_SK_UPR, 0.0, 1.5, 2.5},
      {OPT_SK_LOW, OPT_SK_LOW, 1.0, 1.0, KRV_SK_LOW, 0.0, 0.0, 2.0},
      {OPT_SK_UNK, OPT_SK_LOW, 1.0, 2.0, KRV_SK_UNK, 1.0, 2.0, 3.0},
  };
  for (const Case &cs : cases) {
    optprep *q = prepare(handLp());
    ASSERT_NE(q, nullptr);
    for (int j = 0; j < q->rnumvar; ++j) q->isk[j] = OPT_SK_SUPBAS;
    for (int k = 0; k < q->nbup; ++k) q->iskup[k] = OPT_SK_SUPBAS;
    /* x5: column 4, two-sided position 1, not reflected */
    q->isk[4] = cs.sk;
    q->iskup[1] = cs.skup;
    q->is[4] = cs.is;
    q->isu[1] = cs.isu;
    q->iyu[1] = -3.0;
    ASSERT_EQ(opt_reverse(&prob, q, &itr, nullptr), 0);
    EXPECT_EQ(itr.skx[5], cs.want) << cs.sk << " " << cs.skup;
    EXPECT_EQ(q->is[4], cs.wantis);
    EXPECT_EQ(q->isu[1], cs.wantisu);
    EXPECT_EQ(itr.slx[5], cs.wantis);
    EXPECT_EQ(itr.sux[5], cs.wantsux);
    EXPECT_EQ(itr.slx[5] - itr.sux[5], cs.is - 3.0);
    opt_freeprep(&q);
  }
  optprep *q = prepare(handLp());
  ASSERT_NE(q, nullptr);
  for (int j = 0; j < q->rnumvar; ++j) q->isk[j] = OPT_SK_SUPBAS;
  for (int k = 0; k < q->nbup; ++k) q->iskup[k] = OPT_SK_SUPBAS;
  q->isk[4] = OPT_SK_BAS;
  EXPECT_EXIT(opt_reverse(&prob, q, &itr, nullptr), ::testing::ExitedWithCode(1),
              "Impossible sk");
  q->isk[4] = OPT_SK_SUPBAS;
  opt_reverse(&prob, q, nullptr, nullptr);
  opt_freeprep(&q);
}

TEST_F(ReverseTest, FixedVariableReducedCost) {
  Lp lp;
  lp.resize(1, 2);
  lp.bkc = {KRV_BK_FX};
  lp.blc = lp.buc = {1.0};
  lp.bkx = {KRV_BK_FX, KRV_BK_LO};
  lp.blx = {0.5, 0.0};
  lp.bux = {0.5, INF};
  lp.c = {0.5, 1.0};
  lp.cols[0] = {{0, 2.0}};
  lp.cols[1] = {{0, 1.0}};
  optprep *q = prepare(lp);
  ASSERT_NE(q, nullptr);
  q->iy[0] = 1.5; /* d = 0.5 - 2*1.5 = -2.5 */
  q->isk[0] = OPT_SK_SUPBAS;
  ASSERT_EQ(opt_reverse(&prob, q, &itr, nullptr), 0);
  EXPECT_EQ(itr.skx[0], KRV_SK_FIX);
  EXPECT_EQ(itr.xx[0], 0.5);
  EXPECT_EQ(itr.slx[0], 0.0);
  EXPECT_EQ(itr.sux[0], 2.5);
  /* the fixed constraint: cc + y split by sign */
  EXPECT_EQ(itr.skc[0], KRV_SK_FIX);
  EXPECT_EQ(itr.slc[0], 1.5);
  EXPECT_EQ(itr.suc[0], 0.0);
  opt_freeprep(&q);
}

TEST_F(ReverseTest, BasicDualsAndBasis) {
  /* two lower-bounded constraints, one variable: the variable and the
   * first slack are basic, the second slack at its bound */
  Lp lp;
  lp.resize(2, 1);
  lp.bkc = {KRV_BK_LO, KRV_BK_LO};
  lp.blc = {0.0, 1.0};
  lp.cols[0] = {{0, 1.0}, {1, 2.0}};
  lp.c = {-2.0};
  optprep *q = prepare(lp);
  ASSERT_NE(q, nullptr);
  std::vector<optbasrec> bb = {{OPT_BAS_VAR, 0}, {OPT_BAS_VAR, 1}};
  std::vector<int32_t> bsk = {OPT_SK_BAS, OPT_SK_BAS, OPT_SK_LOW};
  std::vector<double> bxb = {0.5, 0.5}, bx = {0.5, 0.5, 0.0}, by = {-1.0, -1.0};
  q->bbasis = bb.data();
  q->bsk = bsk.data();
  q->bxb = bxb.data();
  q->bx = bx.data();
  q->by = by.data();
  ASSERT_EQ(opt_reverse(&prob, q, nullptr, &bas), 0);
  q->bbasis = nullptr;
  q->bsk = nullptr;
  q->bxb = q->bx = q->by = nullptr;
  EXPECT_EQ(bas.skx[0], KRV_SK_BAS);
  EXPECT_EQ(bas.xx[0], 0.5);
  EXPECT_EQ(bas.skc[0], KRV_SK_BAS);
  EXPECT_EQ(bas.xc[0], 0.5);
  EXPECT_EQ(bas.skc[1], KRV_SK_LOW);
  EXPECT_EQ(bas.xc[1], 1.0);
  /* basic, v = -1: clipped into suc; at lower, v = -1: kept */
  EXPECT_EQ(bas.slc[0], 0.0);
  EXPECT_EQ(bas.suc[0], 1.0);
  EXPECT_EQ(bas.slc[1], -1.0);
  EXPECT_EQ(bas.suc[1], 0.0);
  /* d = -2 - (1*-1 + 2*-1) = 1 for a basic variable */
  EXPECT_EQ(bas.slx[0], 1.0);
  EXPECT_EQ(bas.sux[0], 0.0);
  EXPECT_EQ(basis[0].kind, OPT_BAS_VAR);
  EXPECT_EQ(basis[0].index, 0);
  EXPECT_EQ(xb[0], 0.5);
  EXPECT_EQ(basis[1].kind, OPT_BAS_CON);
  EXPECT_EQ(basis[1].index, 0);
  opt_freeprep(&q);
}

TEST_F(ReverseTest, CertificateBasicValues) {
  optprep *q = prepare(handLp());
  ASSERT_NE(q, nullptr);
  /* four basic prepared columns: x0, x3, x5 and the slack of r1; the two
   * free constraints make six records */
  std::vector<optbasrec> bb = {{1, 0}, {1, 2}, {1, 4}, {1, 6}};
  std::vector<int32_t> bsk(8, OPT_SK_LOW);
  bsk[0] = bsk[2] = bsk[4] = bsk[6] = OPT_SK_BAS;
  std::vector<double> bxb(4, 0.0), bx(8, 0.0), by(4, 0.0);
  bx[6] = 0.7;
  bx[1] = 0.25;
  q->bbasis = bb.data();
  q->bsk = bsk.data();
  q->bxb = bxb.data();
  q->bx = bx.data();
  q->by = by.data();
  bas.prosta = KRV_PRO_STA_PRIM_INFEAS;
  ASSERT_EQ(opt_reverse(&prob, q, nullptr, &bas), 0);
  q->bbasis = nullptr;
  q->bsk = nullptr;
  q->bxb = q->bx = q->by = nullptr;
  EXPECT_EQ(bas.xc[1], -0.7); /* key 1 with R = 0: -bx of its slack */
  EXPECT_EQ(bas.skc[1], KRV_SK_BAS);
  EXPECT_EQ(bas.xx[1], -0.25);
  EXPECT_EQ(bas.skx[1], KRV_SK_UPR); /* at prepared lower: at upper */
  EXPECT_EQ(bas.xx[2], 0.0);
  EXPECT_EQ(bas.y[3], 0.0);
  int records = 0;
  for (int t = 0; t < 6; ++t) records += basis[t].kind == OPT_BAS_VAR || basis[t].kind == OPT_BAS_CON;
  EXPECT_EQ(records, 6);
  opt_freeprep(&q);
}

TEST_F(ReverseTest, ShortBasisIsFatal) {
  Lp lp;
  lp.resize(5, 1);
  for (int i = 0; i < 5; ++i) {
    lp.bkc[i] = KRV_BK_LO;
    lp.blc[i] = 0.0;
    lp.cols[0].push_back({i, 1.0});
  }
  optprep *q = prepare(lp);
  ASSERT_NE(q, nullptr);
  std::vector<optbasrec> bb = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}};
  std::vector<int32_t> bsk = {1, 1, 1, 1, 3, 3}; /* four basic columns */
  std::vector<double> bxb(5, 0.0), bx(6, 0.0), by(5, 0.0);
  q->bbasis = bb.data();
  q->bsk = bsk.data();
  q->bxb = bxb.data();
  q->bx = bx.data();
  q->by = by.data();
  EXPECT_EXIT((dup2(2, 1), opt_reverse(&prob, q, nullptr, &bas)), ::testing::ExitedWithCode(1),
              "\nnumcon=5 t=4(.|\n)*Basis error");
  q->bbasis = nullptr;
  q->bsk = nullptr;
  q->bxb = q->bx = q->by = nullptr;
  opt_reverse(&prob, q, nullptr, nullptr);
  opt_freeprep(&q);
}

/* A value function on the problem record: constraint values and the
 * gradient of the Lagrangian reach xc and the fixed variables' duals, and
 * its answer becomes the result. */
int calls = 0;
int fakevalue(void *, const double *xx, double yo, const double *yc, double *objval, int *,
              int *, double *, int numi, const int *subi, double *conval, const int *,
              const int *, int *, double *, double *grdlag, int, int *, int *, int *,
              double *) {
  ++calls;
  if (objval) return 99;
  if (conval)
    for (int k = 0; k < numi; ++k) conval[k] = 10.0 + subi[k];
  if (grdlag) {
    EXPECT_EQ(yo, 1.0);
    EXPECT_NE(yc, nullptr);
    grdlag[0] = 4.0;
    grdlag[1] = 8.0;
    return 7;
  }
  return 0;
}

TEST_F(ReverseTest, ValueFunctionTermsAndAnswer) {
  Lp lp;
  lp.resize(2, 2);
  lp.bkc = {KRV_BK_FR, KRV_BK_LO};
  lp.blc = {-INF, 0.0};
  lp.bkx = {KRV_BK_FX, KRV_BK_LO};
  lp.blx = {1.0, 0.0};
  lp.bux = {1.0, INF};
  lp.cols[0] = {{0, 1.0}, {1, 1.0}};
  lp.cols[1] = {{0, 2.0}};
  optprep *q = prepare(lp);
  ASSERT_NE(q, nullptr);
  prob.nlvalue = fakevalue;
  q->ix[0] = 0.5; /* x1 */
  q->iy[0] = 0.25;
  calls = 0;
  EXPECT_EQ(opt_reverse(&prob, q, &itr, nullptr), 7);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(itr.xc[0], 10.0 + 1.0 + 2.0 * 0.5); /* the host's value plus a_0 x */
  /* d = g0 - a_0'y + c0 = 4 - 0.25 */
  EXPECT_EQ(itr.slx[0], 3.75);
  opt_freeprep(&q);
}

/* Kind 2: the objective's triples go back to the task's numbering, with the
 * signs of the reflected columns undone. */
TEST_F(ReverseTest, QuadraticTriplesReturnToTheTask) {
  Lp lp;
  lp.resize(1, 3);
  lp.bkc = {KRV_BK_LO};
  lp.blc = {0.0};
  lp.bkx = {KRV_BK_FX, KRV_BK_LO, KRV_BK_UP};
  lp.blx = {1.0, 0.0, -INF};
  lp.bux = {1.0, INF, 2.0};
  lp.cols[1] = {{0, 1.0}};
  lp.cols[2] = {{0, 1.0}};
  optprep *q = prepare(lp);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(std::vector<int>(q->jnew, q->jnew + 3), (std::vector<int>{2, 0, 1}));
  /* triples in prepared numbering, one dropped behind the range */
  std::vector<int32_t> qi = {0, 1, 1, 0}, qj = {0, 0, 1, 0};
  std::vector<double> qv = {1.0, 2.0, 3.0, 0.0};
  prob.qsubi = qi.data();
  prob.qsubj = qj.data();
  prob.qval = qv.data();
  prob.qobeg = 0;
  prob.qoend = 3;
  q->probtype = OPT_PT_QP;
  q->qowner = prob.numcon;
  q->qorgend = 4;
  q->qbeg = 0;
  q->qend = 3;
  ASSERT_EQ(opt_reverse(&prob, q, nullptr, nullptr), 0);
  EXPECT_EQ(qi, (std::vector<int32_t>{1, 2, 2, 0}));
  EXPECT_EQ(qj, (std::vector<int32_t>{1, 1, 2, 0}));
  EXPECT_EQ(qv, (std::vector<double>{1.0, -2.0, 3.0, 0.0}));
  EXPECT_EQ(prob.qoend, 4);
  opt_freeprep(&q);

  /* the matrix of a weighted free constraint (cc 2): its range and values
   * come back divided by the weight */
  lp.resize(2, 3);
  lp.bkc = {KRV_BK_LO, KRV_BK_FR};
  lp.blc = {0.0, -INF};
  lp.cc = {0.0, 2.0};
  lp.bkx = {KRV_BK_FX, KRV_BK_LO, KRV_BK_UP};
  lp.blx = {1.0, 0.0, -INF};
  lp.bux = {1.0, INF, 2.0};
  lp.cols[1] = {{0, 1.0}};
  lp.cols[2] = {{0, 1.0}, {1, 1.0}};
  q = prepare(lp);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(std::vector<int>(q->jnew, q->jnew + 3), (std::vector<int>{2, 0, 1}));
  qi = {0, 1, 1, 0};
  qj = {0, 0, 1, 0};
  qv = {2.0, -4.0, 6.0, 0.0}; /* weighted, the reflected pair's sign changed */
  std::vector<int32_t> qcb = {0, 0}, qce = {0, 3};
  prob.qsubi = qi.data();
  prob.qsubj = qj.data();
  prob.qval = qv.data();
  prob.qobeg = prob.qoend = 0;
  prob.qcbeg = qcb.data();
  prob.qcend = qce.data();
  q->probtype = OPT_PT_QP;
  q->qowner = 1;
  q->qorgend = 4;
  q->qbeg = 0;
  q->qend = 3;
  ASSERT_EQ(opt_reverse(&prob, q, nullptr, nullptr), 0);
  EXPECT_EQ(qi, (std::vector<int32_t>{1, 2, 2, 0}));
  EXPECT_EQ(qj, (std::vector<int32_t>{1, 1, 2, 0}));
  EXPECT_EQ(qv, (std::vector<double>{1.0, 2.0, 3.0, 0.0}));
  EXPECT_EQ(qce[1], 4);
  EXPECT_EQ(qce[0], 0);
  prob.qcbeg = prob.qcend = nullptr;
  opt_freeprep(&q);
}

/* Kinds 3-5: scaled results mapped back equal unscaled ones (the scales
 * are powers of two, so exactly). */
TEST_F(ReverseTest, ScaledResultsAreUnscaled) {
  Lp lp = handLp();
  auto fill = [](optprep *q) {
    for (int j = 0; j < q->rnumvar; ++j) {
      q->ix[j] = 0.5 + 0.25 * j;
      q->is[j] = 1.0 + 0.125 * j;
      q->isk[j] = OPT_SK_SUPBAS;
    }
    for (int r = 0; r < q->rnumcon; ++r) q->iy[r] = -0.5 + r;
    for (int k = 0; k < q->nbup; ++k) {
      q->iskup[k] = OPT_SK_SUPBAS;
      q->iyu[k] = -0.75 * (k + 1);
      q->isu[k] = 0.5 * (k + 1);
    }
  };
  optprep *q = prepare(lp);
  ASSERT_NE(q, nullptr);
  fill(q);
  ASSERT_EQ(opt_reverse(&prob, q, &itr, nullptr), 0);
  const int m = 6, n = 6;
  std::vector<double> xc(itr.xc, itr.xc + m), xx(itr.xx, itr.xx + n), y(itr.y, itr.y + m),
      slc(itr.slc, itr.slc + m), suc(itr.suc, itr.suc + m), slx(itr.slx, itr.slx + n),
      sux(itr.sux, itr.sux + n);
  const double cfix = q->cfix;
  opt_freeprep(&q);

  q = prepare(lp);
  ASSERT_NE(q, nullptr);
  fill(q);
  memman *mm = prob.memman;
  q->probtype = OPT_PT_QCQP;
  q->objscale = memman_callocn<double>(mm, 1);
  q->colscale = memman_callocn<double>(mm, q->nstruct);
  q->rowscale = memman_callocn<double>(mm, q->rnumcon);
  q->slackof = memman_callocn<int32_t>(mm, q->rnumcon);
  ASSERT_TRUE(q->objscale && q->colscale && q->rowscale && q->slackof);
  opt_prepslackof(&prob, q);
  const double o = 0.5;
  q->objscale[0] = o;
  for (int j = 0; j < q->nstruct; ++j) q->colscale[j] = (j % 2 ? -1.0 : 1.0) * (1 << j);
  for (int r = 0; r < q->rnumcon; ++r) q->rowscale[r] = 1.0 / (2 << r);
  const double *cs = q->colscale, *rs = q->rowscale;
  q->cfix *= o;
  for (int r = 0; r < q->rnumcon; ++r) {
    q->b[r] *= std::fabs(rs[r]);
    q->iy[r] *= std::fabs(o / rs[r]);
  }
  for (int j = 0; j < q->nstruct; ++j) {
    q->ix[j] /= std::fabs(cs[j]);
    q->is[j] *= std::fabs(cs[j] * o);
  }
  for (int r = 0; r < q->rnumcon; ++r)
    if (q->slackof[r] != q->rnumvar) q->ix[q->slackof[r]] *= std::fabs(rs[r]);
  const int first = q->nbnd - q->nbup;
  for (int k = 0; k < q->nbup; ++k) {
    const int v = q->bndsub[first + k];
    /* the slack of a ranged row is scaled like the others */
    if (v >= q->nstruct) q->ix[v] *= std::fabs(rs[q->a->sub[q->a->ptrb[v]]]);
    const double f = v < q->nstruct ? 1.0 / std::fabs(cs[v] * o)
                                    : std::fabs(rs[q->a->sub[q->a->ptrb[v]]]);
    q->bu[k] = v < q->nstruct ? q->bu[k] / std::fabs(cs[v]) : q->bu[k] * f;
    q->iyu[k] = v < q->nstruct ? q->iyu[k] / f : q->iyu[k] / f;
    q->isu[k] = v < q->nstruct ? q->isu[k] / f : q->isu[k] / f;
  }
  ASSERT_EQ(opt_reverse(&prob, q, &itr, nullptr), 0);
  EXPECT_EQ(q->cfix, cfix);
  EXPECT_EQ(std::vector<double>(itr.xc, itr.xc + m), xc);
  EXPECT_EQ(std::vector<double>(itr.xx, itr.xx + n), xx);
  EXPECT_EQ(std::vector<double>(itr.y, itr.y + m), y);
  EXPECT_EQ(std::vector<double>(itr.slc, itr.slc + m), slc);
  EXPECT_EQ(std::vector<double>(itr.suc, itr.suc + m), suc);
  EXPECT_EQ(std::vector<double>(itr.slx, itr.slx + n), slx);
  EXPECT_EQ(std::vector<double>(itr.sux, itr.sux + n), sux);
  opt_freeprep(&q);
}

}  // namespace
