/* The linear front end on small hand-made problems: certificates, the
 * implied-bound search, the endings and the parameter fill. */
#include <gtest/gtest.h>

#include "hom_fixture.h"
#include "hom_lp.h"
#include "optimize/opttask.h"
#include "support/capture.h"

namespace {

class HomFront : public homlp_t::LpRun {
 protected:
  void hand(const lpfix::Lp &lp) {
    lpfix::LpTask::load(lp);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_PRIMAL), 0);
    prepare();
  }
};

/* min -x1, x1 - x2 = 0, x >= 0: unbounded; the ray is checked on the data. */
TEST_F(HomFront, UnboundedGivesAPrimalRay) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    lpfix::Lp lp;
    lp.resize(1, variant == 0 ? 2 : 3);
    lp.bkc = {KRV_BK_FX};
    lp.blc = lp.buc = {0.0};
    lp.c[0] = -1.0;
    lp.cols[0] = {{0, 1.0}};
    lp.cols[1] = {{0, -1.0}};
    if (variant == 1) { /* an upper-bounded column */
      lp.bkx[2] = KRV_BK_RA;
      lp.blx[2] = 0.0;
      lp.bux[2] = 4.0;
      lp.cols[2] = {{0, 1.0}};
    } else if (variant == 2) { /* a free column */
      lp.bkx[2] = KRV_BK_FR;
      lp.blx[2] = -lpfix::INF;
      lp.cols[2] = {{0, 0.5}};
    }
    hand(lp);
    run();
    EXPECT_EQ(res.prosta, 5);
    EXPECT_EQ(res.solsta, 6);
    double viol = 1, val = 0;
    primalray(&viol, &val);
    EXPECT_LE(viol, 1e-8);
    EXPECT_LT(val, 0.0);
  }
}

/* x1 - x2 >= 1, -x1 + x2 >= 1, x >= 0, min -x1 - x2: primal and dual
 * infeasible; whichever certificate comes must hold. */
TEST_F(HomFront, BothInfeasibleGivesACertificate) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  lpfix::Lp lp;
  lp.resize(2, 2);
  lp.bkc = {KRV_BK_LO, KRV_BK_LO};
  lp.blc = {1.0, 1.0};
  lp.c = {-1.0, -1.0};
  lp.cols[0] = {{0, 1.0}, {1, -1.0}};
  lp.cols[1] = {{0, -1.0}, {1, 1.0}};
  hand(lp);
  run();
  double viol = 1, val = 0;
  if (res.solsta == 5) {
    dualray(&viol, &val);
    EXPECT_GT(val, 0.0);
  } else {
    ASSERT_EQ(res.solsta, 6);
    primalray(&viol, &val);
    EXPECT_LT(val, 0.0);
  }
  EXPECT_LE(viol, 1e-8);
}

/* Random problems made optimal from complementary x0, s0 and y0, with
 * upper bounds and free columns: the objective is c'x0.  The gap
 * tolerance is tightened to 1e-10, as the default 1e-8 lets an optimal
 * end stand 1e-8 off. */
TEST_F(HomFront, RandomOptimalProblemsReachTheirOptimum) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1), v(-2, 2);
    const int m = 8, n = 20;
    lpfix::Lp lp;
    lp.resize(m, n);
    std::vector<double> x0(n), y0(m);
    for (auto &e : y0) e = v(rng);
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < m; ++i)
        if (u(rng) < 0.4 || i == j % m) lp.cols[j].push_back({i, v(rng)});
      double aty = 0;
      for (auto &e : lp.cols[j]) aty += e.second * y0[e.first];
      const int kind = j % 4; /* 0, 1 at the lower bound or inside, 2 upper-bounded, 3 free */
      if (kind == 0) { x0[j] = 0.0; lp.c[j] = aty + 0.5 + u(rng); }
      if (kind == 1) { x0[j] = 1.0 + u(rng); lp.c[j] = aty; }
      if (kind == 2) {
        lp.bkx[j] = KRV_BK_RA;
        lp.bux[j] = 2.0;
        x0[j] = 2.0;
        lp.c[j] = aty - 0.5 - u(rng);
      }
      if (kind == 3) {
        lp.bkx[j] = KRV_BK_FR;
        lp.blx[j] = -lpfix::INF;
        x0[j] = v(rng);
        lp.c[j] = aty;
      }
    }
    std::vector<double> b = lp.times(x0);
    for (int i = 0; i < m; ++i) {
      lp.bkc[i] = KRV_BK_FX;
      lp.blc[i] = lp.buc[i] = b[i];
    }
    double ref = 0;
    for (int j = 0; j < n; ++j) ref += lp.c[j] * x0[j];
    if (seed > 1) {
      /* a fresh task per problem */
      ASSERT_EQ(KRV_deletetask(env, &task), 0);
      ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    }
    hand(lp);
    hp.tolrgap = 1e-10;
    run();
    EXPECT_EQ(res.prosta, 1);
    const homlp_t::Measures me = measures();
    EXPECT_NEAR(me.obj, ref, 1e-9 * std::max(1.0, std::fabs(ref)));
    EXPECT_LE(me.relp, 1e-8);
    EXPECT_LE(me.reld, 1e-8);
  }
}

/* maxiter 0: the constant point, no factorization, one progress call,
 * trmcode 4; at prtlev 0 nothing reaches standard output. */
TEST_F(HomFront, IterationLimitZero) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  lpfix::Lp lp;
  lp.resize(1, 2);
  lp.bkc = {KRV_BK_FX};
  lp.blc = lp.buc = {1.0};
  lp.c = {-1.0, 1.0};
  lp.cols[0] = {{0, 1.0}};
  lp.cols[1] = {{0, 1.0}};
  hand(lp);
  hp.maxiter = 0;
  hp.psafe = 2.0;
  hp.dsafe = 3.0;
  struct Count {
    int calls = 0;
  } cnt;
  testing::internal::CaptureStdout();
  res = homres{};
  hs_optlp(q->memman, q->errhdl, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr,
           q->bndsub, q->slackof, q->c, q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup,
           q->ix, q->iy, q->iyu, q->is, q->isu, &res, &cnt, [](void *h, homres *r) {
             if (r) static_cast<Count *>(h)->calls += 1;
             return 0;
           });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(res.trmcode, 4);
  EXPECT_EQ(cnt.calls, 1);
  EXPECT_EQ(res.kkt.nnumfac, 0);
  /* the constant point: x = psafe, s = dsafe (scaled back by tau = 1) */
  for (int k = 0; k < q->nbnd; ++k) {
    EXPECT_DOUBLE_EQ(q->ix[q->bndsub[k]], 2.0);
    EXPECT_DOUBLE_EQ(q->is[q->bndsub[k]], 3.0);
  }
  EXPECT_DOUBLE_EQ(res.kapovtau, 6.0);
}

/* A progress answer of 7 at iteration 2 ends the run with 7. */
TEST_F(HomFront, ProgressAnswerStopsTheLoop) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  read("netlib/afiro.mps.gz");
  par.bibasis = 0;
  hs_fillpar(&par, 1, 0, 1.0, &hp);
  res = homres{};
  hs_optlp(q->memman, q->errhdl, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr,
           q->bndsub, q->slackof, q->c, q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup,
           q->ix, q->iy, q->iyu, q->is, q->isu, &res, nullptr, [](void *, homres *r) {
             return r && r->iter == 2 ? 7 : 0;
           });
  EXPECT_EQ(res.trmcode, 7);
  EXPECT_EQ(res.iter, 2);
  for (int j = 0; j < q->rnumvar; ++j) EXPECT_FALSE(std::isnan(q->ix[j]));
}

/* Corrector budget from the cost of a solve against the whole. */
TEST(HomStart, CorrectorBudget) {
  const struct { double ts; int want; } cases[] = {
      {0.5, 1}, {0.61, 0}, {0.04, 10}, {0.35, 2}, {0.25, 3}, {0.15, 5}, {0.07, 7}};
  for (auto &c : cases) EXPECT_EQ(hom_corbudget(c.ts * 100.0, 100.0), c.want) << c.ts;
}

/* Implied upper bounds on hand-made rows. */
TEST(HomDropub, ImpliedBounds) {
  memman *mm = memman_make(malloc, free);
  struct Case {
    std::vector<std::tuple<int, int, double>> trip;
    int m, n, nlow, nupp, nfree;
    std::vector<int32_t> varlist;
    std::vector<double> b, u;
    int want;
    std::vector<int32_t> wantlist;
  };
  const Case cases[] = {
      /* x1 + x2 = 1, u1 = 2: implied */
      {{{0, 0, 1.0}, {0, 1, 1.0}}, 1, 2, 2, 1, 0, {1, 0}, {1.0}, {2.0}, 1, {1, 0}},
      /* u1 = 0.5 is not implied */
      {{{0, 0, 1.0}, {0, 1, 1.0}}, 1, 2, 2, 1, 0, {1, 0}, {1.0}, {0.5}, 0, {1, 0}},
      /* a free column in the row prevents it */
      {{{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}}, 1, 3, 2, 1, 1, {1, 0, 2}, {1.0}, {2.0}, 0, {1, 0, 2}},
      /* x1 - x2 = 0, u = (1, 1): the first is implied and clears the row's
       * flag, so the second (implied alone) is kept */
      {{{0, 0, 1.0}, {0, 1, -1.0}}, 1, 2, 2, 2, 0, {0, 1}, {0.0}, {1.0, 1.0}, 1, {0, 1}},
      /* the second of two is implied: it moves to the front */
      {{{0, 0, 1.0}, {0, 1, 1.0}}, 1, 2, 2, 2, 0, {0, 1}, {1.0}, {0.5, 3.0}, 1, {1, 0}},
  };
  for (const Case &c : cases) {
    spmat *a = homfix::columns(mm, c.m, c.n, c.trip);
    std::vector<int32_t> vl = c.varlist;
    std::vector<double> u = c.u;
    int nd = -1;
    hs_dropub(mm, c.m, c.n, c.nlow, c.nupp, c.nfree, vl.data(), a, c.b.data(), u.data(), &nd);
    EXPECT_EQ(nd, c.want);
    EXPECT_EQ(vl, c.wantlist);
    spmat_free(&a);
  }
  memman_delete(&mm);
}

/* The parameter fill against the driver's column. */
TEST(HomFill, DriverValues) {
  optpar op{};
  op.maxiter = 77;
  op.cachel1 = 32;
  op.cachel2 = 0;
  op.ordermethod = 3;
  op.offcoltrh = 30;
  op.scaling = KRV_SCALING_NONE;
  op.tolpath = 1e-7;
  op.nlmeritbal = 0.25;
  op.tolinfeas = 1e-9;
  op.tolpsafe = 2.0;
  op.toldsafe = 3.0;
  op.diffstep = 0;
  op.tolrelgap = 1e-8;
  op.nltolrelgap = 1e-6;
  op.tolmured = 1e-10;
  op.nltolmured = 1e-11;
  op.tolpfeas = 1e-10;
  op.toldfeas = 2e-10;
  op.nltolpfeas = 1e-8;
  op.nltoldfeas = 2e-8;
  op.tolrelstep = 0.9999;
  op.nltolrelstep = 0.995;
  for (int bib : {0, 1}) {
    op.bibasis = bib;
    for (int kind : {1, 2, 4}) {
      for (int dual : {0, 1}) {
        if (dual && kind != 1) continue;
        SCOPED_TRACE(testing::Message() << kind << " " << dual << " " << bib);
        hompar p{};
        hs_fillpar(&op, kind, dual, 4.0, &p);
        EXPECT_EQ(p.maxiter, 77);
        EXPECT_EQ(p.l1cache, 32);
        EXPECT_EQ(p.l2cache, 256);
        EXPECT_EQ(p.ordmethod, 3);
        EXPECT_EQ(p.densecol, 30);
        EXPECT_EQ(p.noscale, 1);
        EXPECT_EQ(p.pivtol, 1e-12);
        EXPECT_EQ(p.nlstepfloor, 1e-10);
        EXPECT_EQ(p.stagfac, 100.0);
        EXPECT_EQ(p.gamma, 2.0);
        EXPECT_EQ(p.corgain, 0.2);
        EXPECT_EQ(p.tolgfeas, 1e-8);
        EXPECT_EQ(p.tolpath, 1e-7);
        EXPECT_EQ(p.meritbal, 0.25);
        EXPECT_EQ(p.tolinfeas, 1e-9);
        EXPECT_EQ(p.psafe, 2.0);
        EXPECT_EQ(p.dsafe, 3.0);
        EXPECT_EQ(p.diffstep, 0);
        EXPECT_EQ(p.basis, bib);
        EXPECT_EQ(p.sptype, 1);
        EXPECT_EQ(p.prtlev, 0);
        EXPECT_EQ(p.tolrgap, kind >= 3 ? 1e-6 : 1e-8);
        EXPECT_EQ(p.tolmured, kind >= 3 ? 1e-11 : 1e-10);
        EXPECT_EQ(p.tolpfeas, kind == 1 ? 1e-10 : 1e-8);
        EXPECT_EQ(p.toldfeas, kind == 1 ? 2e-10 : 2e-8);
        if (kind >= 3)
          EXPECT_EQ(p.nlrelstep, 0.995);
        else
          EXPECT_EQ(p.relstep, 0.9999);
        const double sign = kind >= 3 ? 0.25 : 1.0;
        EXPECT_EQ(p.objsign, dual ? -sign : sign);
      }
    }
  }
}

}  // namespace
