/* The centrality correctors and the starting point of the LP method on
 * random interior data with a real factor: what the corrector pass may
 * and may not change, where its box ends, which switch combinations a
 * direction refuses, and the point and corrector budget the start leaves. */
#include <cstring>

#include "hom_search.h"

namespace {

using homsearch::Dir;
using homsearch::HomSearch;

class HomCorr : public HomSearch {
 protected:
  /* hom_mulcor on direction o with target mut; returns the accepted count. */
  int mulcor(double mut, Dir *o) {
    std::vector<double> rx(hl->n, 0.0), ru(hl->nupp + 1, 0.0), big(rw.size() + hom_mulcorwork(hl));
    double rf = 0.0;
    return hom_mulcor(hl, cnt1, cnt2, count, mut, part.data(), &xf, &sf, &qa, &qb, d1.data(),
                      d2.data(), wz.data(), tm2, t2, &cc, h.data(), d, g.data(), kt, rx.data(),
                      &rf, ru.data(), 0.0, gtau, dytau.data(), aty.data(), ztau.data(),
                      o->dx.data(), &o->dxf, o->dxu.data(), &o->dtau, o->dy.data(), o->dyu.data(),
                      o->ds.data(), &o->dsf, o->dsu.data(), &o->dkappa, (int)iw.size(), iw.data(),
                      (int)big.size(), big.data());
  }
  static bool same(const Dir &a, const Dir &b) {
    auto eq = [](const std::vector<double> &u, const std::vector<double> &v) {
      return u.size() == v.size() && std::memcmp(u.data(), v.data(), u.size() * sizeof(double)) == 0;
    };
    return eq(a.dx, b.dx) && eq(a.dxu, b.dxu) && eq(a.dy, b.dy) && eq(a.dyu, b.dyu) &&
           eq(a.ds, b.ds) && eq(a.dsu, b.dsu) &&
           std::memcmp(&a.dxf, &b.dxf, sizeof(double)) == 0 &&
           std::memcmp(&a.dtau, &b.dtau, sizeof(double)) == 0 &&
           std::memcmp(&a.dsf, &b.dsf, sizeof(double)) == 0 &&
           std::memcmp(&a.dkappa, &b.dkappa, sizeof(double)) == 0;
  }
  /* The predictor of the current factor. */
  Dir predictor() {
    Dir pr;
    pr.size(hl->m, hl->n, hl->nupp);
    hom_initsearch(hl, cnt1, cnt2, part.data(), &xf, &sf, &qa, &qb, d1.data(), d2.data(),
                   wz.data(), kt, tm2, t2, &cc, h.data(), d, g.data(), &gtau, dytau.data(),
                   aty.data(), ztau.data(), pr.dx.data(), &pr.dxf, pr.dxu.data(), &pr.dtau,
                   pr.dy.data(), pr.dyu.data(), pr.ds.data(), &pr.dsf, pr.dsu.data(), &pr.dkappa,
                   (int)iw.size(), iw.data(), (int)rw.size(), rw.data());
    return pr;
  }
};

/* No pass allowed: the direction comes back bit for bit and no corrector
 * is solved; with passes allowed an accepted corrector never shortens the
 * step. */
TEST_F(HomCorr, NoPassLeavesTheDirection) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  make(30, 90, 12, 6, 11);
  hl->corbox = 1e-3;
  hl->corgain = 0.1;
  const Dir pr = predictor();
  const double mut = 0.1 * hl->cmpl / count;
  Dir o = pr;
  hl->maxncor = 0;
  EXPECT_EQ(mulcor(mut, &o), 0);
  EXPECT_TRUE(same(o, pr));
  EXPECT_EQ(hl->ncorsolve, 0);

  hl->maxncor = 10;
  o = pr;
  const int acc = mulcor(mut, &o);
  /* the step of a direction as the pass measures it: ratio test, then the
   * common step of the cone */
  auto step = [&](const Dir &w) {
    double q[4], ap, ad;
    hom_steplp(hl, &xf, &sf, w.dtau, &qa, &qb, w.dx.data(), &w.dxf, w.dxu.data(), w.ds.data(),
               &w.dsf, w.dsu.data(), w.dkappa, &q[0], &q[1], &q[2], &q[3], &ap, &ad);
    hom_stepcommon(hl, &xf, &sf, count, &qa, &qb, 0.0, w.dx.data(), &w.dxf, w.dxu.data(), w.dtau,
                   w.ds.data(), &w.dsf, w.dsu.data(), w.dkappa, &q[0], &q[1], &q[2], &q[3], 1.0,
                   0.0, &ap, &ad);
    return std::min(ap, ad);
  };
  EXPECT_GE(step(o), step(pr));
  std::printf("accepted %d of %d solved\n", acc, hl->ncorsolve);
  EXPECT_LE(acc, hl->ncorsolve);
  /* an accepted trial replaces the direction, a rejected one leaves it */
  EXPECT_EQ(same(o, pr), acc == 0);
}

/* The box [mu/2, 2 mu] at the trial step 2 min(ap, ad) = 1: every pair
 * product inside but one x_j s_j exactly at the upper end, which does not
 * count; tau kappa at that end does, and costs one corrector solve. */
TEST_F(HomCorr, UpperBoxEndCountsOnlyForTauKappa) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  for (int tk : {0, 1}) {
    SCOPED_TRACE(tk);
    kktfac_free(&p.hl.kkt);
    p.release();
    make(10, 30, 4, 0, 5);
    for (int k = 0; k < hl->nlow; ++k) hl->x[p.varlist[k]] = hl->s[p.varlist[k]] = 1.0;
    for (int k = 0; k < hl->nupp; ++k) hl->xu[k] = hl->su[k] = 1.0;
    const int j0 = p.varlist[0], j1 = p.varlist[1];
    hl->x[j1] = 2.0; /* x s = 2 = bmax */
    hl->tau = tk ? 2.0 : 1.0;
    hl->kappa = 1.0;
    hl->cmpl = hl->nlow + hl->nupp + 1.0 + hl->tau * hl->kappa;
    hl->corbox = 0.5;
    hl->corgain = 0.1;
    hl->maxncor = 1;
    hl->ncorsolve = 0;
    /* the steps block at 1/2 on x and s of j0; the trial product there is
     * (1 - 2)(1 - 2) = 1 */
    Dir o;
    o.size(hl->m, hl->n, hl->nupp);
    o.dx[j0] = -2.0;
    o.ds[j0] = -2.0;
    const Dir o0 = o;
    const int acc = mulcor(1.0, &o);
    EXPECT_EQ(hl->ncorsolve, tk);
    if (!tk) {
      EXPECT_EQ(acc, 0);
      EXPECT_TRUE(same(o, o0));
    }
  }
}

/* p = 0 without corrector terms is no direction at all. */
TEST_F(HomCorr, PureCentringWithoutTermsIsFatal) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  make(10, 30, 4, 2, 3);
  std::vector<double> rx(hl->n, 0.0), ru(hl->nupp + 1, 0.0);
  Dir o;
  EXPECT_DEATH(
      {
        dup2(2, 1);
        form(0, 0, 0.1, 0.0, rx, 0.0, ru, 0.0, &o);
      },
      "");
  /* the three allowed combinations do not stop */
  for (auto pw : {std::make_pair(1, 0), std::make_pair(1, 1)}) form(pw.first, pw.second, 0.1, -1.0, rx, 0.0, ru, 0.0, &o);
  form(0, 1, 0.1, 0.0, rx, 0.0, ru, 0.0, &o);
  SUCCEED();
}

class HomStartPoint : public HomSearch {
 protected:
  void start() {
    std::vector<double> big(rw.size() + 5 * hl->n + 2 * hl->m + 4 * hl->nupp + hom_formsearchwork(hl));
    hom_start(hl, part.data(), &count, &xf, &sf, &qa, &qb, &theta, d1.data(), d2.data(),
              wz.data(), &cc, h.data(), &d, g.data(), (int)iw.size(), iw.data(), (int)big.size(),
              big.data(), nullptr, nullptr);
  }
  void params(int maxiter, int maxcor) {
    hl->psafe = 2.0;
    hl->dsafe = 3.0;
    hl->gamma = 1.0;
    hl->sptype = 1;
    hl->maxiter = maxiter;
    hl->maxcor = maxcor;
    hl->flopdiv = 1;
    hl->tolpath = 1e-8;
    hl->iter = 0;
  }
  int numfac() const { return kktfac_getstat(hl->kkt)->nnumfac; }
};

/* maxiter 0: the constant point without a factorization, the safeguard
 * dsafe unchanged by a negative cost or by free columns. */
TEST_F(HomStartPoint, IterationLimitZeroGivesTheConstantPoint) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  for (int nfree : {0, 3}) {
    SCOPED_TRACE(nfree);
    kktfac_free(&p.hl.kkt);
    p.release();
    make(10, 40, 5, nfree, 9);
    params(0, 10);
    for (int k = 0; k < hl->nlow; ++k) hl->c[p.varlist[k]] = 1.0;
    if (nfree == 0) hl->c[p.varlist[2]] = -0.5;
    const int nf0 = numfac();
    start();
    EXPECT_EQ(hl->trmcode, 0);
    EXPECT_EQ(numfac(), nf0);
    EXPECT_EQ(hl->iter, 0);
    for (int k = 0; k < hl->nlow; ++k) {
      EXPECT_EQ(hl->x[p.varlist[k]], 2.0);
      EXPECT_EQ(hl->s[p.varlist[k]], 3.0);
    }
    for (int k = 0; k < hl->nfree; ++k) {
      EXPECT_EQ(hl->x[p.varlist[hl->nlow + k]], 0.0);
      EXPECT_EQ(hl->s[p.varlist[hl->nlow + k]], 0.0);
    }
    for (int k = 0; k < hl->nupp; ++k) {
      EXPECT_EQ(hl->xu[k], 2.0);
      EXPECT_EQ(hl->su[k], 3.0);
    }
    EXPECT_EQ(hl->tau, 1.0);
    EXPECT_EQ(hl->kappa, 6.0);
    EXPECT_EQ(xf, nfree ? 2.0 : 0.0);
    EXPECT_EQ(sf, nfree ? 3.0 : 0.0);
    EXPECT_EQ(count, hl->nlow + hl->nupp + 1.0 + (nfree > 0));
  }
}

/* sptype 1 with nonnegative costs raises dsafe to their average a over
 * nlow + nupp (an upper-bounded column counts twice), capped at 1000 when
 * a = M/100 exactly and at 100 just below (M the largest cost): one cost
 * M = 50000 over 100 or 110 columns without upper bounds, over 80 with 20
 * bounds (a = 500) and over 100 with 25 (a = 400). */
TEST_F(HomStartPoint, AverageCostCaps) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  const struct { int n, nupp; double want; } cases[] = {
      {100, 0, 500.0}, {110, 0, 100.0}, {80, 20, 500.0}, {100, 25, 100.0}};
  for (auto &cs : cases) {
    SCOPED_TRACE(testing::Message() << cs.n << " " << cs.nupp);
    kktfac_free(&p.hl.kkt);
    p.release();
    make(10, cs.n, cs.nupp, 0, 4);
    params(0, 10);
    hl->dsafe = 1.0;
    for (int j = 0; j < hl->n; ++j) hl->c[j] = 0.0;
    hl->c[p.varlist[7]] = 50000.0;
    start();
    for (int k = 0; k < hl->nlow; ++k) EXPECT_EQ(hl->s[p.varlist[k]], cs.want);
    EXPECT_EQ(hl->kappa, 2.0 * cs.want);
  }
}

/* With the improvement step: one factorization, kappa 1, tau at least 1,
 * an interior point, and the corrector budget capped by maxcor. */
TEST_F(HomStartPoint, ImprovementStepAndBudgetCap) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  int uncapped = -1;
  for (int maxcor : {10, 1, 0}) {
    SCOPED_TRACE(maxcor);
    kktfac_free(&p.hl.kkt);
    p.release();
    make(30, 90, 12, 6, 21);
    params(200, maxcor);
    const int nf0 = numfac();
    start();
    ASSERT_EQ(hl->trmcode, 0);
    EXPECT_EQ(numfac(), nf0 + 1);
    EXPECT_EQ(hl->iter, 1);
    EXPECT_EQ(hl->kappa, 1.0);
    EXPECT_GE(hl->tau, 1.0);
    for (int k = 0; k < hl->nlow; ++k) {
      EXPECT_GE(hl->x[p.varlist[k]], 2.0);
      EXPECT_GE(hl->s[p.varlist[k]], 3.0);
    }
    for (int k = 0; k < hl->nupp; ++k) {
      EXPECT_GE(hl->xu[k], 2.0);
      EXPECT_GE(hl->su[k], 3.0);
    }
    double nx = 0, ns = 0;
    for (int k = 0; k < hl->nfree; ++k) {
      nx += std::pow(hl->x[p.varlist[hl->nlow + k]], 2);
      ns += std::pow(hl->s[p.varlist[hl->nlow + k]], 2);
    }
    EXPECT_GT(xf, std::sqrt(nx));
    EXPECT_GT(sf, std::sqrt(ns));
    EXPECT_EQ(hl->tau0, hl->tau);
    EXPECT_EQ(hl->kappa0, 1.0);
    if (maxcor == 10) uncapped = hl->maxncor;
    EXPECT_EQ(hl->maxncor, std::min(maxcor, uncapped));
  }
  EXPECT_GE(uncapped, 0);
  EXPECT_LE(uncapped, 10);
}

}  // namespace
