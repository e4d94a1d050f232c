/* Directions of the LP method on random interior data with a real
 * factor: the Newton equations hold for every allowed switch
 * combination, the predictor zeroes the linearized products, and the
 * corrector pass keeps or replaces the direction as it should. */
#include "hom_search.h"

namespace {

using homsearch::Dir;
using homsearch::HomSearch;

TEST_F(HomSearch, NewtonEquationsHoldForEverySwitchCombination) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  for (auto &sh : kShapes) {
    SCOPED_TRACE(testing::Message() << sh[0] << " " << sh[1] << " " << sh[2] << " " << sh[3]);
    remake(sh, 7u + sh[2]);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> v(-0.5, 0.5);
    std::vector<double> rx(sh[1]), ru(sh[2] + 1);
    for (auto &e : rx) e = v(rng);
    for (auto &e : ru) e = v(rng);
    const double rf = v(rng), rtk = v(rng), mu = hl->cmpl / count;
    const struct { int p, wc; double eta, mut; } combos[] = {
        {1, 0, -0.7, 0.3 * mu}, {1, 1, -0.9, 0.1 * mu}, {0, 1, 0.0, 0.2 * mu}};
    for (auto &cb : combos) {
      SCOPED_TRACE(testing::Message() << "p " << cb.p << " withcorr " << cb.wc);
      Dir o;
      form(cb.p, cb.wc, cb.mut, cb.eta, rx, rf, ru, rtk, &o);
      EXPECT_LE(newtonError(o, cb.p, cb.wc, cb.mut, cb.eta, rx, rf, ru, rtk), 1e-9);
    }
    /* the predictor: every linearized product vanishes */
    Dir pr;
    predictor(&pr);
    EXPECT_LE(newtonError(pr, 1, 0, 0.0, -1.0, rx, rf, ru, rtk), 1e-9);
    for (int k = 0; k < hl->nlow; ++k) {
      const int j = p.varlist[k];
      const double xs = hl->x[j] * hl->s[j];
      EXPECT_LE(std::fabs(xs + hl->s[j] * pr.dx[j] + hl->x[j] * pr.ds[j]), 1e-12 * (1 + xs));
    }
  }
}

/* The tau column's gap term against its written form b'dytau - c'p + u'q,
 * with p, q from a reduced solve of the test's own, and ztau against
 * A'dytau - tau c; both far from the end, where the written form keeps its
 * digits.  With kappa > tau the written form is what comes out. */
TEST_F(HomSearch, TauColumnMatchesTheWrittenForm) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  for (auto &sh : kShapes) {
    SCOPED_TRACE(testing::Message() << sh[0] << " " << sh[1] << " " << sh[2] << " " << sh[3]);
    remake(sh, 11u + sh[3]);
    const int m = sh[0], n = sh[1], nu = sh[2];
    const double tau = hl->tau;
    std::vector<double> rx(n), rxu(nu + 1, 0.0), ry(m), ru(nu + 1, 0.0), work(rw);
    double rf = 0.0;
    for (int j = 0; j < n; ++j) rx[j] = tau * p.c[j] - aty[j];
    for (int i = 0; i < m; ++i) ry[i] = tau * p.b[i];
    for (int k = 0; k < nu; ++k) ru[k] = tau * p.u[k];
    double *px = rx.data(), *pxu = rxu.data(), *pf = &rf, *py = ry.data(), *pu = ru.data();
    hom_solve(hl, &qa, &qb, d, d1.data(), d2.data(), wz.data(), &cc, h.data(), g.data(), &px,
              &pxu, &pf, &py, &pu, 1, (int)iw.size(), iw.data(), (int)work.size(), work.data());
    double by = 0.0, cp = 0.0, uq = 0.0;
    for (int i = 0; i < m; ++i) {
      EXPECT_NEAR(dytau[i], ry[i] + p.y[i], 1e-10 * (1 + std::fabs(dytau[i])));
      by += p.b[i] * dytau[i];
    }
    for (int j = 0; j < n; ++j) cp += p.c[j] * rx[j];
    for (int k = 0; k < nu; ++k) uq += p.u[k] * ru[k];
    const double written = by - cp + uq;
    const double scale = std::max({1.0, std::fabs(by), std::fabs(cp), std::fabs(uq)});
    EXPECT_NEAR(gtau, written, 1e-9 * scale);
    EXPECT_GT(gtau, 0.0);
    /* where kappa > tau the written form itself is taken */
    const double kappa = hl->kappa;
    hl->kappa = 2.0 * tau;
    double gw = 0.0;
    std::vector<double> dyt(dytau), zt(ztau);
    hom_formpi(hl, &qa, &qb, d, d1.data(), d2.data(), wz.data(), &cc, h.data(), g.data(), &gw,
               dyt.data(), zt.data(), (int)iw.size(), iw.data(), (int)work.size(), work.data());
    hl->kappa = kappa;
    EXPECT_NEAR(gw, written, 1e-12 * scale);
    std::vector<double> atd(n, 0.0);
    spmat_mulvec(1, 1.0, hl->acol, nullptr, dytau.data(), 0.0, atd.data());
    for (int j = 0; j < n; ++j)
      EXPECT_NEAR(ztau[j], atd[j] - tau * p.c[j], 1e-10 * (1 + std::fabs(atd[j])));
  }
}

/* Near the end (every product mu, D2 and theta^-2 spanning 1/mu ... mu, a
 * feasible iterate at tau = 1): the gap term stays positive where its
 * written form is lost to cancellation (it turns negative here at
 * mu = 1e-11), and the predictor and a centring direction still solve the
 * primal rows, which a dx rebuilt from A'dy - c dtau does not (errors of
 * 1e-5 ... 1e-2 against terms of 1e-8). */
TEST_F(HomSearch, NearTheEndTheTauColumnStaysSound) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  for (double mu : {1e-8, 1e-11, 1e-14})
    for (auto &sh : kShapes) {
      SCOPED_TRACE(testing::Message() << "mu " << mu << " shape " << sh[0] << " " << sh[1]
                                      << " " << sh[2] << " " << sh[3]);
      remake(sh, 5u + sh[2] + sh[3], mu);
      const int m = sh[0], n = sh[1];
      EXPECT_GT(gtau, 0.0);
      EXPECT_GT(gtau + hl->kappa, 1e-14 * hl->tau);
      Dir pr;
      predictor(&pr);
      std::vector<double> rx(n, 0.0), ru(sh[2] + 1, 0.0);
      Dir ce;
      form(1, 0, 0.3 * mu, -0.7, rx, 0.0, ru, 0.0, &ce);
      for (const Dir *o : {&pr, &ce}) {
        /* A dx - b dtau - eta (A x - b tau) against the size of its terms */
        const double eta = o == &pr ? -1.0 : -0.7;
        std::vector<double> r(m, 0.0), ax(m, 0.0), adx(n);
        for (int j = 0; j < n; ++j) adx[j] = std::fabs(o->dx[j]);
        spmat_mulvec(0, 1.0, hl->acol, hl->arow, adx.data(), 0.0, ax.data());
        spmat_mulvec(0, 1.0, hl->acol, hl->arow, o->dx.data(), 0.0, r.data());
        spmat_mulvec(0, -eta, hl->acol, hl->arow, hl->x, 1.0, r.data());
        double err = 0.0, scale = 0.0;
        for (int i = 0; i < m; ++i) {
          r[i] += (eta * hl->tau - o->dtau) * p.b[i];
          err = std::max(err, std::fabs(r[i]));
          scale = std::max(scale, ax[i] + std::fabs(o->dtau * p.b[i]));
        }
        EXPECT_LE(err, 1e-8 * scale) << (o == &pr ? "predictor" : "centring");
      }
    }
}

/* Where kappa > tau the written gap term is taken, but not when it comes
 * out negative: it equals a sum of squares over tau, and near the end
 * (mu = 1e-16, 1e-18 here) its cancellation turns it negative (-1e-12 ...
 * -5e-15 against 1e-14 ... 1e-13), which turns the sign of dtau.  Then
 * the sum of squares itself is taken, the same as with kappa <= tau. */
TEST_F(HomSearch, NegativeWrittenGapTermIsNotTaken) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  for (double mu : {1e-14, 1e-16, 1e-18})
    for (auto &sh : kShapes) {
      SCOPED_TRACE(testing::Message() << "mu " << mu << " shape " << sh[0] << " " << sh[1]
                                      << " " << sh[2] << " " << sh[3]);
      remake(sh, 5u + sh[2] + sh[3], mu);
      std::vector<double> dyt(sh[0]), zt(sh[1]), work(rw);
      double stable = 0.0, gw = 0.0;
      hl->kappa = 0.5 * hl->tau;
      hom_formpi(hl, &qa, &qb, d, d1.data(), d2.data(), wz.data(), &cc, h.data(), g.data(),
                 &stable, dyt.data(), zt.data(), (int)iw.size(), iw.data(), (int)work.size(),
                 work.data());
      hl->kappa = 2.0 * hl->tau;
      hom_formpi(hl, &qa, &qb, d, d1.data(), d2.data(), wz.data(), &cc, h.data(), g.data(), &gw,
                 dyt.data(), zt.data(), (int)iw.size(), iw.data(), (int)work.size(), work.data());
      EXPECT_GT(stable, 0.0);
      EXPECT_GT(gw, 0.0);
    }
}

/* A bound at its upper end (xu_k = mu/su_k, so WZ_k = su_k/xu_k near
 * 1/mu) with tau u_k of a size: the tau column's pu_k = tau u_k - p_j is
 * of the size of xu_k, and taken as the difference its rounding (of tau u_k)
 * times WZ_k entered yu's step and broke the bounded columns' dual rows
 * once delta was not small.  Here delta comes from a correction
 * direction (p = 0) with its own targets at an iterate made infeasible. */
TEST_F(HomSearch, BoundsAtTheirUpperEndKeepTheDualRows) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  for (double mu : {1e-8, 1e-11, 1e-14})
    for (auto &sh : kShapes) {
      if (sh[2] == 0) continue;
      SCOPED_TRACE(testing::Message() << "mu " << mu << " shape " << sh[0] << " " << sh[1]
                                      << " " << sh[2] << " " << sh[3]);
      remake(sh, 23u + sh[3], mu);
      const int n = sh[1], nu = sh[2];
      std::mt19937 rng(9);
      std::uniform_real_distribution<double> v(-0.5, 0.5);
      std::vector<double> rx(n), ru(nu + 1);
      for (auto &e : rx) e = mu * v(rng);
      for (auto &e : ru) e = mu * v(rng);
      Dir o;
      form(0, 1, 0.2 * hl->cmpl / count, 0.0, rx, mu * v(rng), ru, mu * v(rng), &o);
      ASSERT_GT(std::fabs(o.dtau), 1e-6 * hl->tau);
      /* the bounded columns' dual rows A'dy + ds - c dtau + dyu = 0 and
       * dyu + dsu = 0, against the size of their terms */
      std::vector<double> atdy(n, 0.0);
      spmat_mulvec(1, 1.0, hl->acol, nullptr, o.dy.data(), 0.0, atdy.data());
      double err = 0.0;
      for (int k = 0; k < nu; ++k) {
        const int j = p.ucol(k);
        const double r = atdy[j] + o.ds[j] - p.c[j] * o.dtau + o.dyu[k];
        const double sc = std::max({std::fabs(atdy[j]), std::fabs(o.ds[j]),
                                    std::fabs(p.c[j] * o.dtau), 1e-300});
        err = std::max(err, std::fabs(r) / sc);
        err = std::max(err, std::fabs(o.dyu[k] + o.dsu[k]) /
                                std::max({std::fabs(o.dyu[k]), std::fabs(o.dsu[k]), 1e-300}));
      }
      EXPECT_LE(err, 1e-8);
    }
}

/* The primal rows' miss of a direction: the predictor meets
 * A dx - b dtau = -(A x - b tau), so its miss is at rounding level; moving
 * dx_j by t adds t a_ij to row i, so the miss becomes |t| max_i |a_ij|
 * over max_i |(A x - b tau)_i|, both written here from the data. */
TEST_F(HomSearch, PrimalMissOfTheDirection) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  for (auto &sh : kShapes) {
    SCOPED_TRACE(testing::Message() << sh[0] << " " << sh[1] << " " << sh[2] << " " << sh[3]);
    remake(sh, 31u + sh[2]);
    const int m = sh[0], n = sh[1];
    Dir pr;
    predictor(&pr);
    std::vector<double> work(2 * m);
    EXPECT_LE(hom_primalmiss(hl, -1.0, pr.dx.data(), pr.dtau, (int)work.size(), work.data()),
              1e-9);
    /* the residual A x - b tau and column j's largest entry, by hand */
    std::vector<double> rp(m);
    for (int i = 0; i < m; ++i) rp[i] = -hl->tau * p.b[i];
    for (int k = 0; k < n; ++k)
      for (int e = p.acol->ptrb[k]; e < p.acol->ptre[k]; ++e)
        rp[p.acol->sub[e]] += p.acol->val[e] * hl->x[k];
    double rmax = 0.0;
    for (double v : rp) rmax = std::max(rmax, std::fabs(v));
    ASSERT_GT(rmax, 0.0);
    const int j = p.varlist[0];
    double amax = 0.0;
    for (int e = p.acol->ptrb[j]; e < p.acol->ptre[j]; ++e)
      amax = std::max(amax, std::fabs(p.acol->val[e]));
    ASSERT_GT(amax, 0.0);
    const double t = 3.0 * rmax / amax;
    pr.dx[j] += t;
    const double want = t * amax / rmax;
    EXPECT_NEAR(hom_primalmiss(hl, -1.0, pr.dx.data(), pr.dtau, (int)work.size(), work.data()),
                want, 1e-8 * want);
    /* eta scales the rows to be met: half of them with the same dx */
    pr.dx[j] -= t;
    const double half =
        hom_primalmiss(hl, -0.5, pr.dx.data(), pr.dtau, (int)work.size(), work.data());
    EXPECT_NEAR(half, 1.0, 1e-8);
  }
}

}  // namespace
