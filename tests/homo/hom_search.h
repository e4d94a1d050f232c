/* The LP method's direction routines on random interior data with a real
 * factor: the record, the factor, the scalings, the partition and the
 * tau column as the loop keeps them, and a check of the Newton equations
 * that a direction must solve. */
#ifndef KORVA_TESTS_HOMO_HOM_SEARCH_H
#define KORVA_TESTS_HOMO_HOM_SEARCH_H

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "hom_fixture.h"
#include "hom_prep.h"
#include "kfac/kktfac.h"
#include "support/memman_fixture.h"

namespace homsearch {


struct Dir {
  std::vector<double> dx, dxu, dy, dyu, ds, dsu;
  double dxf = 0, dtau = 0, dsf = 0, dkappa = 0;
  void size(int m, int n, int nu) {
    dx.assign(n, 0);
    ds.assign(n, 0);
    dy.assign(m + 1, 0);
    dxu.assign(nu + 1, 0);
    dyu.assign(nu + 1, 0);
    dsu.assign(nu + 1, 0);
  }
};

class HomSearch : public testalloc::MemmanFixture {
 protected:
  void TearDown() override {
    kktfac_free(&p.hl.kkt);
    p.release();
    testalloc::MemmanFixture::TearDown();
  }
  /* The shapes (m, n, nupp, nfree) the direction tests run on. */
  static constexpr int kShapes[4][4] = {
      {30, 90, 12, 6}, {30, 90, 0, 0}, {30, 90, 10, 0}, {30, 90, 0, 5}};
  /* A random right side (rx, rxu, rf, ry, ru entries in [-1, 1] from
   * seed) and its solution by hom_solve with the refinement on. */
  struct Solved {
    std::vector<double> rx, rxu, ry, ru, dx, dxu, dy, q;
    double rf = 0, dxf = 0;
  };
  Solved solveRandom(unsigned seed) {
    const int m = hl->m, n = hl->n, nu = hl->nupp;
    std::vector<double> refw(hom_solverefwork(hl));
    hl->refw = refw.data();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> v(-1, 1);
    Solved o;
    o.rx.resize(n);
    o.rxu.resize(nu + 1);
    o.ry.resize(m);
    o.ru.resize(nu + 1);
    for (auto &x : o.rx) x = v(rng);
    for (auto &x : o.rxu) x = v(rng);
    for (auto &x : o.ry) x = v(rng);
    for (auto &x : o.ru) x = v(rng);
    o.rf = v(rng);
    o.dx = o.rx, o.dxu = o.rxu, o.dy = o.ry, o.q = o.ru, o.dxf = o.rf;
    std::vector<double> work(rw);
    double *px = o.dx.data(), *pxu = o.dxu.data(), *pf = &o.dxf, *py = o.dy.data(),
           *pu = o.q.data();
    hom_solve(hl, &qa, &qb, d, d1.data(), d2.data(), wz.data(), &cc, h.data(), g.data(), &px,
              &pxu, &pf, &py, &pu, 1, (int)iw.size(), iw.data(), (int)work.size(), work.data());
    hl->refw = nullptr;
    return o;
  }
  /* solveRandom(seed) through the free columns' capacitance: switched on
   * (it must accept the iterate), the factor and capacitance made, and
   * freed again after the solve. */
  void capacitanceSolve(unsigned seed, Solved *o) {
    ASSERT_EQ(hom_freecapon(hl, d2.data()), 1);
    refactor();
    if (HasFatalFailure()) return;
    ASSERT_EQ(hl->freecap, 1);
    *o = solveRandom(seed);
    hom_freecapfree(hl);
    hl->freecap = 0;
  }
  /* The affine predictor of the current factorization (hom_initsearch),
   * sized here. */
  void predictor(Dir *pr) {
    pr->size(hl->m, hl->n, hl->nupp);
    hom_initsearch(hl, cnt1, cnt2, part.data(), &xf, &sf, &qa, &qb, d1.data(), d2.data(),
                   wz.data(), kt, tm2, t2, &cc, h.data(), d, g.data(), &gtau, dytau.data(),
                   aty.data(), ztau.data(), pr->dx.data(), &pr->dxf, pr->dxu.data(), &pr->dtau,
                   pr->dy.data(), pr->dyu.data(), pr->ds.data(), &pr->dsf, pr->dsu.data(),
                   &pr->dkappa, (int)iw.size(), iw.data(), (int)rw.size(), rw.data());
  }
  /* The free cone's dual moved onto its boundary: sf such that qa/qb is
   * ratio, the body as it is; then refactor(). */
  void freeConeToBoundary(double ratio) {
    double nx = 0.0, ns = 0.0;
    for (int i = 0; i < p.nfree; ++i) {
      const int j = p.varlist[p.nlow + i];
      nx += p.x[j] * p.x[j];
      ns += p.s[j] * p.s[j];
    }
    sf = std::sqrt(ns + (xf * xf - nx) / ratio);
    refactor();
  }
  /* make() anew for one shape, the previous factor and problem freed. */
  void remake(const int *sh, unsigned seed, double near = 0.0) {
    kktfac_free(&p.hl.kkt);
    p.release();
    make(sh[0], sh[1], sh[2], sh[3], seed, near);
  }
  /* near > 0 moves the iterate close to the end: see nearEnd. */
  void make(int m, int n, int nupp, int nfree, unsigned seed, double near = 0.0) {
    homfix::randomProblem(&p, m, n, nupp, nfree, seed, &xf, &sf);
    p.build(mm);
    hl = &p.hl;
    hl->tau = 0.9;
    hl->kappa = 0.4;
    if (near > 0.0) nearEnd(near, seed);
    hl->kkt = kktfac_make(mm, nullptr, m, n, 1);
    ASSERT_NE(hl->kkt, nullptr);
    int out = 0;
    ASSERT_EQ(kktfac_autosetup(hl->kkt, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, 0, p.acol, p.arow, nullptr, nullptr,
                               &out),
              0);
    count = hl->nlow + hl->nupp + 1.0 + (nfree > 0);
    d1.assign(n, 0);
    d2.assign(n, 0);
    wz.assign(nupp + 1, 0);
    h.assign(nfree + 2, 0);
    g.assign(m + 1, 0);
    int iwn = 0, rwn = 0, iw2 = 0, rw2 = 0;
    kktfac_getwsze(hl->kkt, &iwn, &rwn);
    kktfac_getwszet(hl->kkt, &iw2, &rw2);
    iw.assign(std::max(iwn, iw2) + 1, 0);
    rw.assign(std::max(rwn, rw2) + 6 * m + 9 * n + 11 * nupp + 8, 0.0);
    dytau.assign(m + 1, 0);
    ztau.assign(n, 0);
    aty.assign(n, 0);
    refactor();
    if (HasFatalFailure()) return;
    /* the partition by x >= s */
    part.assign(n, 0);
    const int uf = hl->nlow - nupp;
    int back = uf;
    cnt1 = cnt2 = 0;
    for (int k = 0; k < uf; ++k) {
      const int j = p.varlist[k];
      if (hl->x[j] >= hl->s[j]) part[cnt1++] = j; else part[--back] = j;
    }
    back = hl->nlow;
    for (int k = 0; k < nupp; ++k) {
      const int j = p.ucol(k);
      if (hl->x[j] >= hl->s[j]) part[uf + cnt2++] = k; else part[--back] = k;
    }
  }
  /* The scalings, the factor, the rank-one data and the tau column of the
   * iterate as it is now. */
  void refactor() {
    hom_inititer(hl, count, &xf, &sf, &qa, &qb, &theta, 1, d1.data(), d2.data(), wz.data(), &kt,
                 &tm2, &t2, &cc, h.data(), 1, &cent, (int)rw.size(), rw.data());
    hom_numfactor(hl, d1.data(), d2.data(), 0, (int)iw.size(), iw.data(), (int)rw.size(),
                  rw.data());
    ASSERT_EQ(hl->trmcode, 0);
    hom_initfree(hl, &qa, &qb, d1.data(), &cc, h.data(), &d, g.data(), (int)iw.size(), iw.data(),
                 (int)rw.size(), rw.data());
    hom_formpi(hl, &qa, &qb, d, d1.data(), d2.data(), wz.data(), &cc, h.data(), g.data(), &gtau,
               dytau.data(), ztau.data(), (int)iw.size(), iw.data(), (int)rw.size(),
               rw.data());
    spmat_mulvec(1, 1.0, hl->acol, nullptr, hl->y, 0.0, aty.data());
  }
  /* A feasible iterate (tau = 1, b and c made to fit) with every product
   * x_j s_j = mu: a random half of the columns large in x, the others in
   * s; the free columns' duals and the cone heads' gap of size mu, so
   * that theta^-2 is near 1/mu as well. */
  void nearEnd(double mu, unsigned seed) {
    std::mt19937 rng(seed + 101);
    std::uniform_real_distribution<double> pos(0.5, 2.0), val(-1.0, 1.0);
    const int nu = p.nupp, nf = p.nfree, uf = p.nlow - nu;
    auto pair = [&](double *a, double *b) {
      *a = pos(rng);
      *b = mu / *a;
      if (rng() % 2) std::swap(*a, *b);
    };
    for (int k = 0; k < uf; ++k) pair(&p.x[p.varlist[k]], &p.s[p.varlist[k]]);
    for (int k = 0; k < nu; ++k) {
      const int j = p.ucol(k);
      const int at = (int)(rng() % 3); /* lower, upper, between */
      p.u[k] = 2.0 + pos(rng);
      if (at == 0) {
        p.s[j] = pos(rng);
        p.x[j] = mu / p.s[j];
        p.xu[k] = p.u[k] - p.x[j];
      } else if (at == 1) {
        p.su[k] = pos(rng);
        p.xu[k] = mu / p.su[k];
        p.x[j] = p.u[k] - p.xu[k];
      } else {
        p.x[j] = 0.5 * p.u[k];
        p.xu[k] = p.u[k] - p.x[j];
      }
      if (at != 0) p.s[j] = mu / p.x[j];
      if (at != 1) p.su[k] = mu / p.xu[k];
      p.yu[k] = -p.su[k];
    }
    double nx = 0.0, ns = 0.0;
    for (int i = 0; i < nf; ++i) {
      const int j = p.varlist[p.nlow + i];
      p.x[j] = val(rng);
      p.s[j] = mu * val(rng);
      nx += p.x[j] * p.x[j];
      ns += p.s[j] * p.s[j];
    }
    xf = std::sqrt(nx) + pos(rng);
    sf = std::sqrt(ns) + mu;
    for (auto &v : p.y) v = val(rng);
    std::fill(p.b.begin(), p.b.end(), 0.0);
    spmat_mulvec(0, 1.0, p.acol, p.arow, p.x.data(), 0.0, p.b.data());
    std::copy(p.s.begin(), p.s.end(), p.c.begin());
    spmat_mulvec(1, 1.0, p.acol, nullptr, p.y.data(), 1.0, p.c.data());
    for (int k = 0; k < nu; ++k) p.c[p.ucol(k)] += p.yu[k];
    hl->tau = 1.0;
    hl->kappa = mu;
  }
  void form(int pp, int wc, double mut, double eta, const std::vector<double> &rx, double rf,
            const std::vector<double> &ru, double rtk, Dir *o) {
    o->size(hl->m, hl->n, hl->nupp);
    hom_formsearch(hl, pp, wc, mut, eta, cnt1, cnt2, part.data(), &xf, &sf, &qa, &qb, d1.data(),
                   d2.data(), wz.data(), tm2, t2, &cc, h.data(), d, g.data(), kt, rx.data(), &rf,
                   ru.data(), rtk, gtau, dytau.data(), aty.data(), ztau.data(), o->dx.data(),
                   &o->dxf, o->dxu.data(), &o->dtau, o->dy.data(), o->dyu.data(), o->ds.data(),
                   &o->dsf, o->dsu.data(), &o->dkappa, (int)iw.size(), iw.data(), (int)rw.size(),
                   rw.data());
  }
  /* Largest relative violation of the ten row groups. */
  double newtonError(const Dir &o, int pp, int wc, double mut, double eta,
                     const std::vector<double> &rx, double rf, const std::vector<double> &ru,
                     double rtk) {
    const int m = hl->m, n = hl->n, nu = hl->nupp, nf = hl->nfree;
    std::vector<double> rd(n), rdu(nu + 1), rp(m + 1), rru(nu + 1);
    double rff = 0, rg = 0;
    intpnt_computeresiduals(hl, &xf, &sf, eta, nullptr, o.dx.data(), &o.dxf, o.dxu.data(),
                            o.dtau, o.dy.data(), o.dyu.data(), o.ds.data(), &o.dsf, o.dsu.data(),
                            o.dkappa, rd.data(), rdu.data(), &rff, rp.data(), rru.data(), &rg);
    double err = 0, scale = 1;
    for (double v : rd) err = std::max(err, std::fabs(v));
    for (int k = 0; k < nu; ++k) err = std::max({err, std::fabs(rdu[k]), std::fabs(rru[k])});
    for (int i = 0; i < m; ++i) err = std::max(err, std::fabs(rp[i]));
    err = std::max({err, std::fabs(rff), std::fabs(rg)});
    for (double v : o.dx) scale = std::max(scale, std::fabs(v));
    for (double v : o.ds) scale = std::max(scale, std::fabs(v));
    for (double v : o.dy) scale = std::max(scale, std::fabs(v));
    double e2 = 0;
    auto rowc = [&](double xv, double sv, double dxv, double dsv, double r) {
      const double lhs = sv * dxv + xv * dsv, rhs = mut - r - pp * xv * sv;
      e2 = std::max(e2, std::fabs(lhs - rhs) /
                            std::max({1.0, std::fabs(sv * dxv), std::fabs(xv * dsv), std::fabs(rhs)}));
    };
    for (int k = 0; k < hl->nlow; ++k) {
      const int j = p.varlist[k];
      rowc(hl->x[j], hl->s[j], o.dx[j], o.ds[j], wc ? rx[j] : 0.0);
    }
    for (int k = 0; k < nu; ++k)
      rowc(hl->xu[k], hl->su[k], o.dxu[k], o.dsu[k], wc ? ru[k] : 0.0);
    rowc(hl->tau, hl->kappa, o.dtau, o.dkappa, wc ? rtk : 0.0);
    if (nf > 0) {
      /* row 10 written out: mu x_c^-1 - p s_c - theta^2 X^-1 dx_c - W^-1 Arw(W^-1 x_c)^-1 r_c */
      const int32_t *fl = p.varlist.data() + hl->nlow;
      std::vector<double> jh(h);
      for (int i = 1; i <= nf; ++i) jh[i] = -jh[i];
      std::vector<double> dxc(nf + 1), xc(nf + 1), sc(nf + 1);
      dxc[0] = o.dxf;
      xc[0] = xf;
      sc[0] = sf;
      for (int i = 0; i < nf; ++i) {
        dxc[1 + i] = o.dx[fl[i]];
        xc[1 + i] = hl->x[fl[i]];
        sc[1 + i] = hl->s[fl[i]];
      }
      double jhdx = 0;
      for (int i = 0; i <= nf; ++i) jhdx += jh[i] * dxc[i];
      std::vector<double> w(n, 0.0), y(n, 0.0);
      double y0 = wc ? rf : 0.0;
      if (wc) {
        double w0 = xf;
        for (int i = 0; i < nf; ++i) {
          w[fl[i]] = hl->x[fl[i]];
          y[fl[i]] = rx[fl[i]];
        }
        hom_freewinv(nf, fl, &cc, h.data(), &w0, w.data());
        hom_freearw(nf, fl, &w0, w.data(), qa, &y0, y.data());
        hom_freewinv(nf, fl, &cc, h.data(), &y0, y.data());
      }
      for (int i = 0; i <= nf; ++i) {
        const double jx = (i == 0 ? 1.0 : -1.0) * xc[i];
        const double xinv = jx / qa;
        const double Xinv = jh[i] * jhdx / cc - (i == 0 ? 1.0 : -1.0) * dxc[i];
        const double corr = i == 0 ? y0 : y[fl[i - 1]];
        const double want = mut * xinv - pp * sc[i] - t2 * Xinv - corr;
        const double got = i == 0 ? o.dsf : o.ds[fl[i - 1]];
        e2 = std::max(e2, std::fabs(got - want) / std::max(1.0, std::fabs(want)));
      }
    }
    return std::max(err / scale, e2);
  }

  homfix::Problem p;
  homlp *hl = nullptr;
  double xf = 0, sf = 0, qa = 0, qb = 0, theta = 0, kt = 0, tm2 = 0, t2 = 0, cc = 0, cent = 0;
  double d = 1, gtau = 0, count = 0;
  int cnt1 = 0, cnt2 = 0;
  std::vector<double> d1, d2, wz, h, g, rw, dytau, ztau, aty;
  std::vector<int32_t> iw, part;
};

}  // namespace homsearch

#endif
