/* The reduced solve with many free columns near the end: their cone weight
 * theta^-2 is near 1/mu, far above the other columns' D2, so the normal
 * equations A D2 A' are nearly singular on the rows the free columns do
 * not span and their residual, which is A dx - ry, is far above the
 * rounding of A dx.  The refinement against the unreduced equations must
 * bring every row of them back to the rounding of its terms; the residuals
 * are measured here from the data, not by the solver. */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "hom_search.h"

namespace {

using homsearch::Dir;
using homsearch::HomSearch;

/* Largest |row residual| / (sum of |terms| of the row) of the five equation
 * groups (dual rows of the columns, cone, primal rows, bounds), for the
 * right side (rx, rxu, rf, ry, ru) and the solution (dx, dxu, dxf, dy, q). */
struct RowError {
  double dual = 0, cone = 0, primal = 0, bound = 0;
};

RowError rowError(const homlp *hl, const std::vector<int32_t> &vl, const std::vector<double> &h,
                  double cc, double t2, const std::vector<double> &rx,
                  const std::vector<double> &rxu, double rf, const std::vector<double> &ry,
                  const std::vector<double> &ru, const std::vector<double> &dx,
                  const std::vector<double> &dxu, double dxf, const std::vector<double> &dy,
                  const std::vector<double> &q) {
  const int m = hl->m, n = hl->n, nu = hl->nupp, nf = hl->nfree, uf = hl->nlow - nu;
  const spmat *a = hl->acol;
  RowError e;
  auto rel = [](double r, double mag) { return mag > 0 ? std::fabs(r) / mag : std::fabs(r); };
  std::vector<double> aty(n, 0.0), atym(n, 0.0), ax(m, 0.0), axm(m, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      aty[j] += a->val[k] * dy[a->sub[k]];
      atym[j] += std::fabs(a->val[k] * dy[a->sub[k]]);
      ax[a->sub[k]] += a->val[k] * dx[j];
      axm[a->sub[k]] += std::fabs(a->val[k] * dx[j]);
    }
  for (int i = 0; i < m; ++i)
    e.primal = std::max(e.primal, rel(ax[i] - ry[i], axm[i] + std::fabs(ry[i])));
  for (int p = 0; p < hl->nlow; ++p) {
    const int j = vl[p];
    const double sx = hl->s[j] / hl->x[j] * dx[j];
    double qk = 0.0;
    if (p >= uf) qk = q[p - uf];
    e.dual = std::max(e.dual, rel(sx - aty[j] - qk + rx[j],
                                  std::fabs(sx) + atym[j] + std::fabs(qk) + std::fabs(rx[j])));
  }
  for (int k = 0; k < nu; ++k) {
    const int j = vl[uf + k];
    e.bound = std::max(e.bound, rel(dx[j] + dxu[k] - ru[k],
                                    std::fabs(dx[j]) + std::fabs(dxu[k]) + std::fabs(ru[k])));
    const double wd = hl->su[k] / hl->xu[k] * dxu[k];
    e.bound = std::max(e.bound, rel(q[k] - wd - rxu[k],
                                    std::fabs(q[k]) + std::fabs(wd) + std::fabs(rxu[k])));
  }
  if (nf > 0) {
    /* theta^2 X^-1 (dxf, dx_F) - (0, A_F'dy) = -(rf, rx_F), X^-1 = J h h'J/cc - J */
    double jhdx = h[0] * dxf;
    for (int i = 0; i < nf; ++i) jhdx -= h[1 + i] * dx[vl[hl->nlow + i]];
    const double t = jhdx / cc;
    const double w0 = t2 * (h[0] * t - dxf);
    e.cone = rel(w0 + rf, t2 * (std::fabs(h[0] * t) + std::fabs(dxf)) + std::fabs(rf));
    for (int i = 0; i < nf; ++i) {
      const int j = vl[hl->nlow + i];
      const double w = t2 * (dx[j] - h[1 + i] * t);
      e.cone = std::max(e.cone, rel(w - aty[j] + rx[j], t2 * (std::fabs(dx[j]) +
                                                            std::fabs(h[1 + i] * t)) +
                                                           atym[j] + std::fabs(rx[j])));
    }
  }
  return e;
}

/* The same for a solved right side of the fixture. */
template <class Solved>
RowError rowError(const homlp *hl, const std::vector<int32_t> &vl, const std::vector<double> &h,
                  double cc, double t2, const Solved &o) {
  return rowError(hl, vl, h, cc, t2, o.rx, o.rxu, o.rf, o.ry, o.ru, o.dx, o.dxu, o.dxf, o.dy,
                  o.q);
}

void expectRowsHold(const RowError &e, double tol, double conetol) {
  EXPECT_LE(e.primal, tol);
  EXPECT_LE(e.dual, tol);
  EXPECT_LE(e.cone, conetol);
  EXPECT_LE(e.bound, tol);
}

/* (m, n, nupp, nfree): free columns spanning part of the rows only. */
constexpr int kFreeShapes[][4] = {{30, 90, 0, 20}, {30, 90, 8, 24}, {40, 100, 0, 35}};

TEST_F(HomSearch, RefinedSolveHoldsWithManyFreeColumns) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  for (double mu : {1e-10, 1e-13})
    for (auto &sh : kFreeShapes) {
      SCOPED_TRACE(testing::Message() << "mu " << mu << " shape " << sh[0] << " " << sh[1] << " "
                                      << sh[2] << " " << sh[3]);
      remake(sh, 17u + sh[3], mu);
      if (HasFatalFailure()) return;
      const auto o = solveRandom(29 + sh[3]);
      expectRowsHold(rowError(hl, p.varlist, h, cc, t2, o.rx, o.rxu, o.rf, o.ry, o.ru, o.dx,
                              o.dxu, o.dxf, o.dy, o.q),
                     1e-12, 1e-12);
    }
}

/* The same iterates through the direction: the tau column and a corrector
 * direction (random corrector terms of the size of mu) from the refined
 * solves meet the primal rows A dx - b dtau = eta (A x - b tau) to the
 * rounding of their terms (A x = b tau here), also where dual residuals
 * make the tau column large and dx0 + delta p cancel (without the refinement: errors up to
 * 1e-6 of the terms). */
TEST_F(HomSearch, DirectionHoldsWithManyFreeColumns) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  for (double mu : {1e-10, 1e-13})
    for (double amp : {1e-7, 1e-4})
    for (auto &sh : kFreeShapes) {
      SCOPED_TRACE(testing::Message() << "mu " << mu << " dual residuals " << amp << " shape "
                                      << sh[0] << " " << sh[1] << " " << sh[2] << " " << sh[3]);
      remake(sh, 17u + sh[3], mu);
      if (HasFatalFailure()) return;
      const int m = sh[0], n = sh[1];
      /* dual residuals on every column, as an iterate has them */
      std::mt19937 rng(41 + sh[3]);
      std::uniform_real_distribution<double> cv(-amp, amp);
      for (auto &c : p.c) c += cv(rng);
      std::vector<double> refw(hom_solverefwork(hl));
      hl->refw = refw.data();
      hom_formpi(hl, &qa, &qb, d, d1.data(), d2.data(), wz.data(), &cc, h.data(), g.data(), &gtau,
                 dytau.data(), ztau.data(), (int)iw.size(), iw.data(), (int)rw.size(),
                 rw.data());
      std::uniform_real_distribution<double> v(-mu, mu);
      std::vector<double> rx(n), ru(sh[2] + 1);
      for (auto &x : rx) x = v(rng);
      for (auto &x : ru) x = v(rng);
      Dir o;
      form(1, 1, 0.2 * mu, -0.7, rx, v(rng), ru, v(rng), &o);
      hl->refw = nullptr;
      std::vector<double> r(m, 0.0), mag(m, 0.0);
      const spmat *a = hl->acol;
      for (int j = 0; j < n; ++j)
        for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
          r[a->sub[k]] += a->val[k] * o.dx[j];
          mag[a->sub[k]] += std::fabs(a->val[k] * o.dx[j]);
        }
      double err = 0.0;
      for (int i = 0; i < m; ++i) {
        r[i] -= o.dtau * p.b[i];
        mag[i] += std::fabs(o.dtau * p.b[i]);
        err = std::max(err, std::fabs(r[i]) / mag[i]);
      }
      EXPECT_LE(err, 1e-11);
    }
}

/* Without free columns the solves near the end are measured, not refined,
 * until they miss: the measured predictor is bit for bit the unmeasured
 * one and its solves' residual is recorded, at rounding without upper
 * bounds, 3e-6 with them (the tau column's solve); with the refinement
 * on, that predictor comes out changed and its solves at rounding. */
TEST_F(HomSearch, MeasuredSolvesLeaveTheDirectionAlone) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  struct {
    int shape;
    bool missed;
  } cases[] = {{1, false}, {2, true}};
  for (auto &c : cases) {
    const int *sh = kShapes[c.shape];
    SCOPED_TRACE(testing::Message() << "shape " << sh[0] << " " << sh[1] << " " << sh[2]);
    remake(sh, 19u + sh[2], 1e-10);
    if (HasFatalFailure()) return;
    Dir plain, meas, refined;
    predictor(&plain);
    std::vector<double> refw(hom_solverefwork(hl));
    hl->refw = refw.data();
    hl->measonly = 1;
    hl->refmiss = hl->refmissnw = 0.0;
    predictor(&meas);
    const double missed = hl->refmissnw;
    EXPECT_GT(missed, 0.0);
    EXPECT_EQ(hl->refmiss, missed);
    if (c.missed) {
      EXPECT_GE(missed, 1e-7);
    } else {
      EXPECT_LE(missed, 1e-13);
    }
    hl->measonly = 0;
    hl->refall = 1;
    hl->refmiss = hl->refmissnw = 0.0;
    predictor(&refined);
    if (c.missed) {
      EXPECT_LE(hl->refmissnw, 1e-14);
    }
    hl->refw = nullptr;
    hl->refall = 0;
    for (auto f : {&Dir::dx, &Dir::dxu, &Dir::dy, &Dir::dyu, &Dir::ds, &Dir::dsu})
      EXPECT_TRUE(plain.*f == meas.*f);
    EXPECT_EQ(plain.dtau, meas.dtau);
    EXPECT_EQ(plain.dkappa, meas.dkappa);
    EXPECT_EQ(plain.dx == refined.dx && plain.dy == refined.dy, !c.missed);
  }
}

/* The free cone's dual on its boundary: qb = sf^2 - |s_F|^2 a factor
 * 1e-16...1e-25 below qa, as the dual-form runs with hundreds of free
 * columns reach it, so the free weight r = sqrt(qa/qb) is 1e8...3e12 and
 * the rank-one term r h_F h_F'/cc far larger still.  The solve through the
 * free columns' capacitance (hom_freecapon) meets every row group to the
 * rounding of its terms; the plain normal equations with their refinement
 * miss the primal rows by 1e-10 at 1e25 (and by all of their size from
 * about 1e28, where the capacitance form misses too).  The cone rows are
 * held to 1e-11: their t = (h0 dxf - h_F'dx_F)/cc cancels by about
 * h0^2/cc, which the rows' terms do not count.  Measured from the data by
 * rowError, not by the solver. */
TEST_F(HomSearch, FreeConeAtItsBoundarySolvesThroughTheCapacitance) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  for (double ratio : {1e16, 1e19, 1e22, 1e25})
    for (auto &sh : kFreeShapes) {
      SCOPED_TRACE(testing::Message() << "qa/qb " << ratio << " shape " << sh[0] << " " << sh[1]
                                      << " " << sh[2] << " " << sh[3]);
      remake(sh, 23u + sh[3], 1e-8);
      if (HasFatalFailure()) return;
      freeConeToBoundary(ratio);
      if (HasFatalFailure()) return;
      ASSERT_GT(qb, 0.0);
      ASSERT_GT(qa / qb, 0.1 * ratio);
      Solved o;
      capacitanceSolve(31 + sh[3], &o);
      if (HasFatalFailure()) return;
      expectRowsHold(rowError(hl, p.varlist, h, cc, t2, o), 1e-12, 1e-11);
    }
}

/* One bounded column weighted a hundred and a thousand times the free
 * weight r (about 1/mu), the other lower-bounded columns of its rows
 * light, so that beside it the free columns alone hold those rows:
 * pilot.we's dual form from a relative gap of 1e-5 on (r 1e13 to 1e15,
 * the heaviest column 100 to 160 times r).  With the free columns at a
 * fixed weight of 1 in the factor, those rows' pivots fell under its
 * relative pivot test or kept no digit, and the capacitance solve missed
 * the primal rows by all of their size.  Measured from the data by
 * rowError.  The shape with upper bounds only: on the other two, rows
 * that only light columns hold (pivots down to 1e-12 and below) are
 * missed in this form too. */
TEST_F(HomSearch, CapacitanceHoldsBesideAColumnFarAboveTheFreeWeight) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  const int *sh = kFreeShapes[1];
  for (double mu : {1e-13, 1e-15})
    for (double heavy : {1e2, 1e3}) {
      SCOPED_TRACE(testing::Message() << "mu " << mu << " heavy " << heavy);
      remake(sh, 23u + sh[3], mu);
      if (HasFatalFailure()) return;
      const double r = d2[p.varlist[p.nlow]];
      /* the longest lower-bounded column heavy, the other lower-bounded
       * columns of its rows light */
      const int uf = p.nlow - p.nupp;
      const spmat *a = p.acol;
      int jh = p.varlist[0];
      for (int k = 0; k < uf; ++k) {
        const int j = p.varlist[k];
        if (a->ptre[j] - a->ptrb[j] > a->ptre[jh] - a->ptrb[jh]) jh = j;
      }
      std::vector<char> row(sh[0], 0);
      for (int k = a->ptrb[jh]; k < a->ptre[jh]; ++k) row[a->sub[k]] = 1;
      for (int k = 0; k < uf; ++k) {
        const int j = p.varlist[k];
        bool shares = false;
        for (int t = a->ptrb[j]; t < a->ptre[j]; ++t) shares = shares || row[a->sub[t]];
        if (shares) {
          p.s[j] = 1.0;
          p.x[j] = mu;
        }
      }
      p.x[jh] = std::sqrt(heavy * r * mu);
      p.s[jh] = mu / p.x[jh];
      refactor();
      if (HasFatalFailure()) return;
      ASSERT_NEAR(d2[jh] / d2[p.varlist[p.nlow]], heavy, 0.01 * heavy);
      hl->refmiss = 10.0 * HOM_FREECAPMISS;
      hl->refmissnw = 10.0 * HOM_FREECAPNW;
      Solved o;
      capacitanceSolve(37 + sh[3], &o);
      if (HasFatalFailure()) return;
      expectRowsHold(rowError(hl, p.varlist, h, cc, t2, o), 1e-10, 1e-10);
    }
}

/* The switch to the capacitance form runs out of memory at each of its
 * allocations: it answers 0, frees what it took, is not tried again, and
 * the plain form still solves; with enough memory it switches.  And an
 * iterate whose free weight is far below another column's is refused
 * while its solves still hold most of their digits, as is one with
 * tau < kappa short of the certificate's delay test unless its solves
 * have lost the direction. */
TEST_F(HomSearch, CapacitanceSwitchFailsCleanlyAndOnlyWhereTheFreeWeightDominates) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  const int *sh = kFreeShapes[1];
  for (int k = 1;; ++k) {
    SCOPED_TRACE(k);
    remake(sh, 23u + sh[3], 1e-8);
    if (HasFatalFailure()) return;
    freeConeToBoundary(1e19);
    if (HasFatalFailure()) return;
    const long live0 = testalloc::live();
    testalloc::fail_at() = testalloc::calls() + k;
    const int r = hom_freecapon(hl, d2.data());
    const bool failed = testalloc::calls() >= testalloc::fail_at();
    testalloc::fail_at() = 0;
    if (!failed) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(hl->freecap, 1);
      hom_freecapfree(hl);
      hl->freecap = 0;
      break;
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(hl->freecap, -1);
    EXPECT_EQ(testalloc::live(), live0);
    EXPECT_EQ(hom_freecapon(hl, d2.data()), 0);
    refactor();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(std::isfinite(solveRandom(31).dx[0]));
    ASSERT_LT(k, 10);
  }
  /* one bounded column weighted far above the free weight */
  remake(sh, 23u + sh[3], 1e-8);
  if (HasFatalFailure()) return;
  freeConeToBoundary(1e19);
  if (HasFatalFailure()) return;
  std::vector<double> heavy = d2;
  heavy[p.varlist[0]] = 100.0 * d2[p.varlist[p.nlow]];
  hl->refmiss = HOM_FREECAPMISS;
  EXPECT_EQ(hom_freecapon(hl, heavy.data()), 0);
  EXPECT_EQ(hl->freecap, 0);
  /* unless the solves have already lost most of their digits, also at
   * two thousand times the free weight (pilot.we's dual form after
   * presolve), but not at a hundred thousand; a row missed by a part of
   * its terms while every equation group holds to rounding (normwise) is
   * no lost solve */
  hl->refmiss = 10.0 * HOM_FREECAPMISS;
  hl->refmissnw = 0.1 * HOM_FREECAPNW;
  heavy[p.varlist[0]] = 30.0 * d2[p.varlist[p.nlow]];
  EXPECT_EQ(hom_freecapon(hl, heavy.data()), 0);
  EXPECT_EQ(hl->freecap, 0);
  hl->refmissnw = 10.0 * HOM_FREECAPNW;
  for (double w : {30.0, 2000.0}) {
    heavy[p.varlist[0]] = w * d2[p.varlist[p.nlow]];
    EXPECT_EQ(hom_freecapon(hl, heavy.data()), 1) << w;
    EXPECT_EQ(hl->freecap, 1);
    hom_freecapfree(hl);
    hl->freecap = 0;
  }
  heavy[p.varlist[0]] = 1e5 * d2[p.varlist[p.nlow]];
  EXPECT_EQ(hom_freecapon(hl, heavy.data()), 0);
  EXPECT_EQ(hl->freecap, 0);
  hl->refmiss = 0.0;
  hl->kappa = 2.0 * hl->tau;
  EXPECT_EQ(hom_freecapon(hl, d2.data()), 0);
  /* heading for a certificate past the loop's delay test it switches */
  hompar par;
  hs_setdefaults(&par);
  hl->tolinfeas = par.tolinfeas;
  hl->kappa = 1.01 * hl->tau / std::sqrt(hl->tolinfeas);
  EXPECT_EQ(hom_freecapon(hl, d2.data()), 1);
  hom_freecapfree(hl);
  hl->freecap = 0;
  hl->kappa = 0.99 * hl->tau / std::sqrt(hl->tolinfeas);
  EXPECT_EQ(hom_freecapon(hl, d2.data()), 0);
  /* solves that lost the direction switch there too, and below the free
   * weight's floor, but not where another column outweighs the free one */
  std::vector<double> light = d2;
  for (int q = 0; q < p.nlow; ++q) light[p.varlist[q]] = std::min(light[p.varlist[q]], 1e4);
  light[p.varlist[p.nlow]] = 0.1 * HOM_FREECAPR;
  hl->kappa = 0.5 * hl->tau;
  EXPECT_EQ(hom_freecapon(hl, light.data()), 0);
  for (double kappa : {0.5 * hl->tau, 2.0 * hl->tau}) {
    hl->kappa = kappa;
    hl->refmiss = 0.99 * HOM_FREELOST;
    EXPECT_EQ(hom_freecapon(hl, d2.data()), kappa < hl->tau ? 1 : 0);
    hom_freecapfree(hl);
    hl->freecap = 0;
    hl->refmiss = HOM_FREELOST;
    EXPECT_EQ(hom_freecapon(hl, heavy.data()), 0);
    EXPECT_EQ(hom_freecapon(hl, light.data()), 1);
    hom_freecapfree(hl);
    hl->freecap = 0;
  }
}

}  // namespace

namespace {

using homsearch::HomSearch;

/* The free cone's head far above its body (the free variables shrank, the
 * head stayed) gives every free column the weight sqrt(qa/qb) of the
 * head, not of the body; lotfi's and share1b's dual forms stalled so, the
 * normal equations without a digit left.  The loop brings the head down to
 * HOM_HEADCAP times the body while kappa <= tau: no residual, gap or
 * objective moves with it, the cone stays interior and the weight follows
 * the body. */
TEST_F(HomSearch, HeadFarAboveItsBodyIsBroughtDown) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  for (auto &sh : kFreeShapes) {
    SCOPED_TRACE(testing::Message() << "shape " << sh[0] << " " << sh[1] << " " << sh[2] << " "
                                    << sh[3]);
    remake(sh, 23u + sh[3], 1e-8);
    if (HasFatalFailure()) return;
    double body = 0.0;
    for (int i = 0; i < hl->nfree; ++i) body += std::pow(hl->x[p.varlist[hl->nlow + i]], 2);
    body = std::sqrt(body);
    xf = 1e6 * body;
    refactor();
    if (HasFatalFailure()) return;
    const double pf = hl->pfeas, df = hl->dfeas, gf = hl->gfeas, cx = hl->cx, by = hl->bywu;
    const double weight = d2[p.varlist[hl->nlow]];
    hom_capfreehead(hl, &xf);
    EXPECT_EQ(xf, HOM_HEADCAP * body);
    refactor();
    if (HasFatalFailure()) return;
    EXPECT_GT(qa, 0.0);
    EXPECT_EQ(hl->pfeas, pf);
    EXPECT_EQ(hl->dfeas, df);
    EXPECT_EQ(hl->gfeas, gf);
    EXPECT_EQ(hl->cx, cx);
    EXPECT_EQ(hl->bywu, by);
    /* sqrt(qa/qb) falls with the head, about 1e5-fold here */
    EXPECT_LE(d2[p.varlist[hl->nlow]], 1e-4 * weight);
    /* a head within the bound stays, and so does any head while the
     * iterate leans to a certificate (kappa > tau) */
    const double keep = 2.0 * body;
    xf = keep;
    hom_capfreehead(hl, &xf);
    EXPECT_EQ(xf, keep);
    xf = 1e6 * body;
    hl->kappa = hl->tau;
    hom_capfreehead(hl, &xf);
    EXPECT_EQ(xf, HOM_HEADCAP * body);
    xf = 1e6 * body;
    hl->kappa = 1.01 * hl->tau;
    hom_capfreehead(hl, &xf);
    EXPECT_EQ(xf, 1e6 * body);
  }
}

}  // namespace
