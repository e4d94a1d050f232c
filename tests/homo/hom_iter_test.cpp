/* Iteration measures recomputed in the test on random interior points,
 * and the cone operators against their dense matrices. */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "hom_fixture.h"
#include "support/memman_fixture.h"

namespace {

using homfix::Problem;

bool near(double a, double b) {
  return std::fabs(a - b) <= 1e-12 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

struct Iter {
  std::vector<double> d1, d2, wz, h, rw;
  double xf = 0, sf = 0, qa = 0, qb = 0, theta = 0, kt = 0, tm2 = 0, t2 = 0, cc = 0, cen = 0;
};

class HomIter : public testalloc::MemmanFixture {
 protected:
  void TearDown() override {
    p.release();
    testalloc::MemmanFixture::TearDown();
  }
  void make(int m, int n, int nupp, int nfree, unsigned seed) {
    homfix::randomProblem(&p, m, n, nupp, nfree, seed, &it.xf, &it.sf);
    p.build(mm);
    p.hl.tau = 0.8;
    p.hl.kappa = 0.3;
    p.hl.cfix = 2.5;
    p.hl.objscale = -4.0;
    p.hl.pscale = 0.5;
    p.hl.dscale = 0.25;
    p.hl.gscale = 2.0;
    it.d1.assign(n, -1.0);
    it.d2.assign(n, -1.0);
    it.wz.assign(nupp, -1.0);
    it.h.assign(1 + nfree, -1.0);
    it.rw.assign(m + n + 2 * nupp, 0.0);
  }
  double count() const { return p.nlow + p.nupp + 1.0 + (p.nfree > 0); }
  /* Random row and column factors of the scaling, handed to the record. */
  void scales(unsigned seed, std::vector<double> *r, std::vector<double> *q) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> fac(0.05, 20.0);
    for (auto &v : *r) v = fac(rng);
    for (auto &v : *q) v = fac(rng);
    p.hl.rowscale = r->data();
    p.hl.colscale = q->data();
  }
  void init(int resid) {
    hom_inititer(&p.hl, count(), &it.xf, &it.sf, &it.qa, &it.qb, &it.theta, 1, it.d1.data(),
                 it.d2.data(), it.wz.data(), &it.kt, &it.tm2, &it.t2, &it.cc, it.h.data(), resid,
                 &it.cen, (int)it.rw.size(), it.rw.data());
  }
  Problem p;
  Iter it;
};

TEST_F(HomIter, MeasuresOfRandomPoints) {
  const int shapes[][4] = {{8, 20, 5, 3}, {6, 15, 0, 0}, {0, 5, 2, 0}, {5, 12, 4, 4}};
  for (auto &sh : shapes) {
    SCOPED_TRACE(sh[1]);
    p.release();
    make(sh[0], sh[1], sh[2], sh[3], 100 + sh[1]);
    init(1);
    const int m = p.m, n = p.n, ufirst = p.nlow - p.nupp;
    for (int j = 0; j < n; ++j) EXPECT_PRED2(near, it.d1[j] * it.d2[j], 1.0) << j;
    double cmpl = p.hl.tau * p.hl.kappa, mstar = cmpl;
    for (int q = 0; q < ufirst; ++q) {
      const int j = p.varlist[q];
      EXPECT_PRED2(near, it.d2[j], p.x[j] / p.s[j]);
      cmpl += p.x[j] * p.s[j];
      mstar = std::min(mstar, p.x[j] * p.s[j]);
    }
    for (int k = 0; k < p.nupp; ++k) {
      const int j = p.ucol(k);
      EXPECT_PRED2(near, it.d2[j], 1.0 / (p.s[j] / p.x[j] + p.su[k] / p.xu[k]));
      EXPECT_PRED2(near, it.wz[k], p.su[k] / p.xu[k]);
      cmpl += p.x[j] * p.s[j] + p.xu[k] * p.su[k];
      mstar = std::min({mstar, p.x[j] * p.s[j], p.xu[k] * p.su[k]});
    }
    if (p.nfree > 0) {
      double qa = it.xf * it.xf, qb = it.sf * it.sf, tc = it.xf * it.sf;
      for (int i = 0; i < p.nfree; ++i) {
        const int j = p.varlist[p.nlow + i];
        qa -= p.x[j] * p.x[j];
        qb -= p.s[j] * p.s[j];
        tc += p.x[j] * p.s[j];
      }
      EXPECT_PRED2(near, it.qa, qa);
      EXPECT_PRED2(near, it.qb, qb);
      EXPECT_PRED2(near, std::pow(it.theta, 4), qb / qa);
      EXPECT_PRED2(near, it.t2 * it.tm2, 1.0);
      EXPECT_PRED2(near, it.t2, it.theta * it.theta);
      double hjh = it.h[0] * it.h[0];
      for (int i = 0; i < p.nfree; ++i) hjh -= it.h[1 + i] * it.h[1 + i];
      EXPECT_PRED2(near, it.cc, hjh / 2.0);
      cmpl += tc;
      mstar = std::min(mstar, std::sqrt(qa * qb));
    } else {
      EXPECT_EQ(it.qa, 0.0);
      EXPECT_EQ(it.qb, 0.0);
      EXPECT_EQ(it.t2, 0.0);
      EXPECT_EQ(it.tm2, 0.0);
    }
    EXPECT_PRED2(near, p.hl.cmpl, cmpl);
    EXPECT_PRED2(near, p.hl.mu, cmpl / count());
    EXPECT_PRED2(near, it.cen, mstar / (cmpl / count()));
    EXPECT_EQ(it.kt, p.hl.kappa / p.hl.tau);
    EXPECT_EQ(p.hl.kapovtau2, p.hl.kappa / p.hl.tau);

    /* residuals from the triples */
    std::vector<double> rp(m), rd(n), ru(p.nupp), rdu(p.nupp);
    for (int i = 0; i < m; ++i) rp[i] = -p.hl.tau * p.b[i];
    for (int j = 0; j < n; ++j) rd[j] = p.s[j] - p.hl.tau * p.c[j];
    for (auto &e : p.trip) {
      const int i = std::get<0>(e), j = std::get<1>(e);
      rp[i] += std::get<2>(e) * p.x[j];
      rd[j] += std::get<2>(e) * p.y[i];
    }
    double cx = 0, by = 0, uyu = 0;
    for (int j = 0; j < n; ++j) cx += p.c[j] * p.x[j];
    for (int i = 0; i < m; ++i) by += p.b[i] * p.y[i];
    for (int k = 0; k < p.nupp; ++k) {
      const int j = p.ucol(k);
      rd[j] += p.yu[k];
      ru[k] = p.x[j] + p.xu[k] - p.hl.tau * p.u[k];
      rdu[k] = p.yu[k] + p.su[k];
      uyu += p.u[k] * p.yu[k];
    }
    const double rf = p.nfree > 0 ? it.sf : 0.0;
    double pb2 = 0, pss = 0, dss = rf * rf, du2 = 0, pf = 0, df = std::fabs(rf);
    for (double v : ru) pb2 += v * v, pf = std::max(pf, std::fabs(v));
    pss = pb2;
    for (double v : rp) pss += v * v, pf = std::max(pf, std::fabs(v));
    for (double v : rd) dss += v * v, df = std::max(df, std::fabs(v));
    for (double v : rdu) du2 += v * v, df = std::max(df, std::fabs(v));
    dss += du2;
    const double rg = by + uyu - cx - p.hl.kappa;
    EXPECT_PRED2(near, p.hl.cx, cx);
    EXPECT_PRED2(near, p.hl.by, by);
    EXPECT_PRED2(near, p.hl.bywu, by + uyu);
    EXPECT_PRED2(near, p.hl.gfss, rg * rg);
    EXPECT_PRED2(near, p.hl.gfeas, std::fabs(rg));
    EXPECT_PRED2(near, p.hl.pbnd2, pb2);
    EXPECT_PRED2(near, p.hl.pbndf2, std::sqrt(pb2));
    EXPECT_PRED2(near, p.hl.pfss, pss);
    EXPECT_PRED2(near, p.hl.dfr2, rf * rf);
    EXPECT_PRED2(near, p.hl.dupp2, du2);
    EXPECT_PRED2(near, p.hl.dfss, dss);
    EXPECT_PRED2(near, p.hl.tfss, dss + pss + rg * rg);
    EXPECT_PRED2(near, p.hl.pfeas, pf);
    EXPECT_PRED2(near, p.hl.dfeas, df);
    EXPECT_PRED2(near, p.hl.pfss0, pss); /* iteration 0 */
    EXPECT_PRED2(near, p.hl.dfss0, dss);
    EXPECT_PRED2(near, p.hl.gfss0, rg * rg);
    EXPECT_PRED2(near, p.hl.pobj, cx / p.hl.tau + 2.5);
    EXPECT_PRED2(near, p.hl.dobj, (by + uyu) / p.hl.tau + 2.5);
    EXPECT_PRED2(near, p.hl.rpfeas, pf * 0.5);
    EXPECT_PRED2(near, p.hl.rdfeas, df * 0.25);
    EXPECT_PRED2(near, p.hl.rgfeas, 2.0 * std::fabs(rg));
    const double tau = p.hl.tau;
    EXPECT_PRED2(near, p.hl.relgap,
                 std::min(cmpl / (tau * tau), std::fabs(cx - by - uyu)) /
                     (tau / 4.0 + std::max(1.0, std::fabs(by + uyu))));

    /* later iterations keep the iteration-0 norms; the switch 0 keeps the
     * residual measures and refreshes the rest */
    p.hl.iter = 3;
    p.hl.tau = 0.4;
    for (int j = 0; j < n; ++j) p.x[j] *= 1.5;
    init(1);
    const double pfss = p.hl.pfss, dfss = p.hl.dfss, pfe = p.hl.pfeas, dfe = p.hl.dfeas;
    const double pbnd2 = p.hl.pbnd2, dupp2 = p.hl.dupp2, tfss = p.hl.tfss, dfr2 = p.hl.dfr2;
    EXPECT_PRED2(near, p.hl.pfss0, pss);
    EXPECT_PRED2(near, p.hl.dfss0, dss);
    EXPECT_NE(p.hl.pfss, pss);
    for (int j = 0; j < n; ++j) p.x[j] *= 2.0;
    const double cx0 = p.hl.cx, mu0 = p.hl.mu;
    init(0);
    EXPECT_EQ(p.hl.pfss, pfss);
    EXPECT_EQ(p.hl.dfss, dfss);
    EXPECT_EQ(p.hl.pfeas, pfe);
    EXPECT_EQ(p.hl.dfeas, dfe);
    EXPECT_EQ(p.hl.pbnd2, pbnd2);
    EXPECT_EQ(p.hl.dupp2, dupp2);
    EXPECT_EQ(p.hl.tfss, tfss);
    EXPECT_EQ(p.hl.dfr2, dfr2);
    EXPECT_EQ(p.hl.rdfeas, dfe * 0.25);
    EXPECT_PRED2(near, p.hl.cx, 2.0 * cx0);
    EXPECT_NE(p.hl.mu, mu0);
  }
}

/* The relative infeasibilities of the point x/tau, y/tau in the units of
 * the unscaled problem: the problem of the record is taken as the scaled
 * one of row factors r, column factors q and objective scale os, and the
 * measures are recomputed on the unscaled data and point, at tau 1 and at
 * a small tau (a shrunken iterate whose own residuals are tiny). */
TEST_F(HomIter, PointMeasuresInTheUnscaledUnits) {
  for (const double tau : {1.0, 3e-7}) {
    for (const bool scaled : {false, true}) {
      SCOPED_TRACE(testing::Message() << "tau " << tau << " scaled " << scaled);
      p.release();
      make(7, 18, 4, 0, 77);
      const int m = p.m, n = p.n;
      std::vector<double> r(m, 1.0), q(n, 1.0);
      if (scaled) scales(5, &r, &q);
      const double os = std::fabs(p.hl.objscale);
      p.hl.tau = tau;
      for (auto &v : p.x) v *= tau;
      for (auto &v : p.xu) v *= tau;
      for (auto &v : p.y) v *= tau;
      for (auto &v : p.yu) v *= tau;
      for (auto &v : p.s) v *= tau;
      for (auto &v : p.su) v *= tau;
      init(1);
      /* the unscaled problem and point */
      std::vector<double> ax(m, 0.0), absax(m, 0.0), aty(n, 0.0), absaty(n, 0.0);
      std::vector<double> xx(n), yy(m), ss(n);
      for (int j = 0; j < n; ++j) {
        xx[j] = p.x[j] / (q[j] * tau);
        ss[j] = p.s[j] * os * q[j] / tau;
      }
      for (int i = 0; i < m; ++i) yy[i] = p.y[i] * os / (r[i] * tau);
      for (auto &e : p.trip) {
        const int i = std::get<0>(e), j = std::get<1>(e);
        const double a = std::get<2>(e) * r[i] * q[j];
        ax[i] += a * xx[j];
        absax[i] += std::fabs(a * xx[j]);
        aty[j] += a * yy[i];
        absaty[j] += std::fabs(a * yy[i]);
      }
      double pv = 0, pn = 0, dv = 0, dn = 0;
      auto big = [](double &w, double v) { w = std::max(w, std::fabs(v)); };
      for (int i = 0; i < m; ++i) {
        big(pv, ax[i] - r[i] * p.b[i]);
        big(pn, r[i] * p.b[i]);
        big(pn, absax[i]);
      }
      std::vector<double> rd(n);
      for (int j = 0; j < n; ++j) {
        big(pn, xx[j]);
        rd[j] = aty[j] + ss[j] - p.c[j] * q[j] * os;
        big(dn, p.c[j] * q[j] * os);
        big(dn, ss[j]);
        big(dn, absaty[j]);
      }
      for (int k = 0; k < p.nupp; ++k) {
        const int j = p.ucol(k);
        const double xu = p.xu[k] / (q[j] * tau), u = p.u[k] / q[j];
        const double yu = p.yu[k] * os * q[j] / tau, su = p.su[k] * os * q[j] / tau;
        big(pv, xx[j] + xu - u);
        big(pn, xu);
        big(pn, u);
        rd[j] += yu;
        big(dv, yu + su);
        big(dn, yu);
        big(dn, su);
      }
      for (double v : rd) big(dv, v);
      const double prel = pv / (1.0 + pn), drel = dv / (1.0 + dn);
      EXPECT_NEAR(p.hl.prelfac * p.hl.pfeas, prel, 1e-12 * prel);
      EXPECT_NEAR(p.hl.drelfac * p.hl.dfeas, drel, 1e-12 * drel);
      /* the estimates of pfeas and dfeas carry the factors along */
      p.hl.pfeas *= 0.5;
      p.hl.dfeas *= 0.25;
      init(0);
      EXPECT_NEAR(p.hl.prelfac * p.hl.pfeas, 0.5 * prel, 1e-12 * prel);
      EXPECT_NEAR(p.hl.drelfac * p.hl.dfeas, 0.25 * drel, 1e-12 * drel);
    }
  }
}

/* The iterate read as a ray, measured on the unscaled data: the dual ray
 * (y, s, yu) scaled to largest |y_i|, s_j (nonfree) or |yu_k| 1, its
 * largest |A'y + s + yu| (A'y alone on the free columns) or positive yu_k,
 * and b'y + u'yu; the primal ray (x, xu) scaled to largest |x_j| over the
 * columns that are no slack, its largest |A x| or x_j + xu_k, and c'x.
 * The slack columns get the largest x and the free columns the largest
 * s, so that counting them shows. */
TEST_F(HomIter, RayMeasuresInTheUnscaledUnits) {
  for (const bool scaled : {false, true}) {
    SCOPED_TRACE(testing::Message() << "scaled " << scaled);
    p.release();
    make(7, 18, 4, 3, 78);
    const int m = p.m, n = p.n;
    std::vector<int> cnt(n, 0), rowof(n, -1);
    for (auto &e : p.trip) {
      ++cnt[std::get<1>(e)];
      rowof[std::get<1>(e)] = std::get<0>(e);
    }
    std::vector<int32_t> slack(m, n);
    std::vector<bool> isslack(n, false);
    for (int q = 0; q < p.nlow; ++q) {
      const int j = p.varlist[q];
      if (cnt[j] == 1 && slack[rowof[j]] == n) {
        slack[rowof[j]] = j;
        isslack[j] = true;
        p.x[j] = 100.0;
      }
    }
    ASSERT_GT(std::count(isslack.begin(), isslack.end(), true), 0);
    /* large free s, which neither the violation nor the scale may see */
    for (int t = p.nlow; t < n; ++t) p.s[p.varlist[t]] = 50.0 * (t % 2 ? 1 : -1);
    it.sf = 200.0;
    p.hl.slackcol = slack.data();
    std::vector<double> r(m, 1.0), q(n, 1.0);
    if (scaled) scales(6, &r, &q);
    p.hl.tau = 1e-9;
    init(1);
    EXPECT_EQ(p.hl.rayexact, 1);
    /* the ray in the unscaled units; the objective scale cancels */
    std::vector<double> xx(n), ss(n), yy(m), ax(m, 0.0), aty(n, 0.0);
    for (int j = 0; j < n; ++j) {
      xx[j] = p.x[j] / q[j];
      ss[j] = p.s[j] * q[j];
    }
    for (int i = 0; i < m; ++i) yy[i] = p.y[i] / r[i];
    for (auto &e : p.trip) {
      const int i = std::get<0>(e), j = std::get<1>(e);
      const double a = std::get<2>(e) * r[i] * q[j];
      ax[i] += a * xx[j];
      aty[j] += a * yy[i];
    }
    double dv = 0, dsc = 0, dval = 0, pv = 0, psc = 0, pval = 0;
    auto big = [](double &w, double v) { w = std::max(w, std::fabs(v)); };
    std::vector<double> res(aty);
    /* a bounded column's certificate is returned with its two bound duals
     * net of each other: the lower one loses what the upper one does */
    std::vector<double> yun(p.nupp);
    int netted = 0;
    for (int k = 0; k < p.nupp; ++k) {
      const int j = p.ucol(k);
      const double yu = p.yu[k] * q[j], d = std::max(0.0, std::min(ss[j], -yu));
      netted += d > 0.0;
      res[j] += ss[j] + yu;
      ss[j] -= d;
      yun[k] = yu + d;
      res[j] -= ss[j] + yun[k];
    }
    ASSERT_GT(netted, 0);
    for (int i = 0; i < m; ++i) {
      big(dsc, yy[i]);
      dval += r[i] * p.b[i] * yy[i];
      big(pv, ax[i]);
    }
    for (int k = 0; k < p.nupp; ++k) {
      const int j = p.ucol(k);
      const double yu = yun[k], xu = p.xu[k] / q[j];
      res[j] += yu;
      big(dv, std::max(0.0, yu));
      big(dsc, yu);
      dval += p.u[k] / q[j] * yu;
      big(pv, xx[j] + xu);
    }
    for (int t = 0; t < n; ++t) {
      const int j = p.varlist[t];
      if (t < p.nlow) {
        res[j] += ss[j];
        big(dsc, ss[j]);
      }
      big(dv, res[j]);
      if (!isslack[j]) big(psc, xx[j]);
      pval += p.c[j] * q[j] * xx[j];
    }
    EXPECT_NEAR(p.hl.drayviol, dv / dsc, 1e-12 * dv / dsc);
    EXPECT_NEAR(p.hl.drayval, dval / dsc, 1e-12 * std::fabs(dval / dsc));
    EXPECT_NEAR(p.hl.prayviol, pv / psc, 1e-12 * pv / psc);
    EXPECT_NEAR(p.hl.prayval, pval / psc, 1e-12 * std::fabs(pval / psc));
    /* without residuals the measures are stale */
    init(0);
    EXPECT_EQ(p.hl.rayexact, 0);
  }
}

/* Dense matrices of the cone operators at the scaling point of a random
 * cone pair. */
class HomCone : public HomIter {
 protected:
  void SetUp() override {
    HomIter::SetUp();
    make(4, 10, 2, 4, 31);
    init(1);
    f = p.nfree;
    fl = p.varlist.data() + p.nlow;
  }
  std::vector<double> cone(double z0, const std::vector<double> &z) const {
    std::vector<double> v{z0};
    for (int i = 0; i < f; ++i) v.push_back(z[fl[i]]);
    return v;
  }
  /* X = h h'/cc - J and X^-1 = J h h' J / cc - J applied densely */
  std::vector<double> applyX(const std::vector<double> &v, bool inverse) const {
    const int k = f + 1;
    std::vector<double> out(k, 0.0), hj(it.h);
    if (inverse)
      for (int i = 1; i < k; ++i) hj[i] = -hj[i];
    for (int i = 0; i < k; ++i) {
      double s = 0;
      for (int j = 0; j < k; ++j) s += hj[i] * hj[j] / it.cc * v[j];
      out[i] = s - (i == 0 ? v[0] : -v[i]);
    }
    return out;
  }
  int f = 0;
  const int32_t *fl = nullptr;
};

TEST_F(HomCone, OperatorsAgainstDenseMatrices) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> v(-2, 2);
  std::vector<double> z(p.n);
  for (auto &e : z) e = v(rng);
  double z0 = v(rng);
  const std::vector<double> orig = cone(z0, z);

  /* W^-1 W = I */
  double w0 = z0;
  std::vector<double> w = z;
  hom_freew(f, fl, &it.cc, it.h.data(), &w0, w.data());
  const std::vector<double> wz = cone(w0, w);
  hom_freewinv(f, fl, &it.cc, it.h.data(), &w0, w.data());
  std::vector<double> back = cone(w0, w);
  for (int i = 0; i <= f; ++i) EXPECT_PRED2(near, back[i], orig[i]) << i;
  /* W W = X */
  w0 = z0;
  w = z;
  hom_freew(f, fl, &it.cc, it.h.data(), &w0, w.data());
  hom_freew(f, fl, &it.cc, it.h.data(), &w0, w.data());
  double x0 = z0;
  std::vector<double> xz = z;
  hom_freescale(f, fl, &it.cc, it.h.data(), &x0, xz.data());
  const std::vector<double> ww = cone(w0, w), xs = cone(x0, xz), xd = applyX(orig, false);
  for (int i = 0; i <= f; ++i) {
    EXPECT_PRED2(near, ww[i], xs[i]) << i;
    EXPECT_PRED2(near, xs[i], xd[i]) << i;
  }
  /* positions off the list are untouched */
  for (int j = 0; j < p.n; ++j) {
    if (std::find(fl, fl + f, j) == fl + f) {
      EXPECT_EQ(xz[j], z[j]);
    }
  }
  (void)wz;

  /* Arw(p) Arw(p)^-1 y = y with p the primal cone point */
  double y0 = z0;
  std::vector<double> y = z;
  hom_freearw(f, fl, &it.xf, p.x.data(), it.qa, &y0, y.data());
  const std::vector<double> ay = cone(y0, y), pp = cone(it.xf, p.x);
  std::vector<double> arw(f + 1);
  arw[0] = 0;
  for (int i = 0; i <= f; ++i) arw[0] += pp[i] * ay[i];
  for (int i = 1; i <= f; ++i) arw[i] = ay[0] * pp[i] + pp[0] * ay[i];
  for (int i = 0; i <= f; ++i) EXPECT_PRED2(near, arw[i], orig[i]) << i;

  /* (dsf, ds_F) += a X^-1 (dxf, dx_F) */
  std::vector<double> ds(p.n);
  for (auto &e : ds) e = v(rng);
  double dsf = v(rng);
  const std::vector<double> ds0 = cone(dsf, ds), xi = applyX(orig, true);
  hom_freedual(f, fl, &it.cc, -0.7, it.h.data(), &z0, z.data(), &dsf, ds.data());
  const std::vector<double> ds1 = cone(dsf, ds);
  for (int i = 0; i <= f; ++i) EXPECT_PRED2(near, ds1[i], ds0[i] - 0.7 * xi[i]) << i;

  /* nothing happens without free columns */
  const std::vector<double> zc = z;
  double zc0 = z0;
  hom_freew(0, fl, &it.cc, it.h.data(), &zc0, z.data());
  hom_freewinv(0, fl, &it.cc, it.h.data(), &zc0, z.data());
  hom_freescale(0, fl, &it.cc, it.h.data(), &zc0, z.data());
  hom_freearw(0, fl, &it.xf, p.x.data(), it.qa, &zc0, z.data());
  hom_freedual(0, fl, &it.cc, 1.0, it.h.data(), &zc0, z.data(), &zc0, z.data());
  EXPECT_EQ(z, zc);
  EXPECT_EQ(zc0, z0);
}

}  // namespace
