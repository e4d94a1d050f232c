/* The QP direction on random interior data: the linearised equations of
 * the homogeneous model checked by dense products in the test. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "hom_fixture.h"
#include "hom_prep.h"
#include "homo/homqp.h"

namespace {

struct Dir {
  std::vector<double> dx, dxu, dy, dyu, ds, dsu;
  double dtau = 0.0, dkappa = 0.0;
};

class HomQpDir : public ::testing::Test {
 protected:
  void SetUp() override { mm = memman_make(testalloc::alloc, testalloc::release); }
  void TearDown() override {
    p.release();
    memman_delete(&mm);
    EXPECT_EQ(testalloc::live(), 0);
  }

  /* Random problem, Q = B'B + diag (lower triangle) or diagonal. */
  void make(int m, int n, int nupp, int nfree, bool diag, unsigned seed) {
    homfix::randomProblem(&p, m, n, nupp, nfree, seed);
    for (int k = p.nlow; k < n; ++k) p.s[p.varlist[k]] = 0.0;
    std::mt19937 rng(seed + 1);
    std::uniform_real_distribution<double> v(-1.0, 1.0), pos(0.1, 2.0);
    Q.assign(n * n, 0.0);
    if (diag) {
      for (int j = 0; j < n; ++j)
        if (j % 3 != 1) Q[j * n + j] = pos(rng); /* some columns without Q */
    } else {
      std::vector<double> B(2 * n);
      for (auto &e : B) e = rng() % 3 == 0 ? v(rng) : 0.0;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) Q[i * n + j] = B[i] * B[j] + B[n + i] * B[n + j];
      for (int j = 0; j < n; ++j) Q[j * n + j] += 0.1;
    }
    qi.clear(), qj.clear(), qv.clear();
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j)
        if (Q[i * n + j] != 0.0) qi.push_back(i), qj.push_back(j), qv.push_back(Q[i * n + j]);
    p.build(mm);
  }

  /* Set-up with the KKT type (0: chosen), the work, one factorization. */
  void setup(int kkttype) {
    homlp &h = p.hl;
    h.kind = 2;
    h.hnum = (int)qv.size();
    h.hsub1 = qi.data();
    h.hsub2 = qj.data();
    h.hval = qv.data();
    h.hdiag = 0;
    hompar par{};
    hs_setdefaults(&par);
    par.kkttype = kkttype;
    if (pivtol >= 0.0) par.pivtol = pivtol;
    res = homres{};
    cb = homcb{};
    hs_setupc(&par, 1, &h, &res, &os, &rs, &cs, &cb);
    ASSERT_EQ(res.trmcode, 0);
    std::copy(p.xu.begin(), p.xu.end(), h.xu);
    h.tau = 0.8;
    h.kappa = 1.3;
    h.rho = 0.7;
    for (int k = 0; k < p.nfree; ++k) h.freewgt[k] = 0.3 + 0.1 * k;
    hom_qpwork(&h, &w);
    ASSERT_EQ(h.trmcode, 0);
    hom_qpiter(&h, &w, &diagg, &rg, &mu);
    ASSERT_EQ(h.trmcode, 0);
    hom_factor(&h, w.D, w.iwsz, w.iblock, w.rwsz, w.rw);
    ASSERT_EQ(h.trmcode, 0);
    const int n = p.n, m = p.m, nu = p.nupp;
    tp.assign(n, 0.0), tpu.assign(nu, 0.0), tq.assign(m, 0.0), tqu.assign(nu, 0.0);
    pi = hom_qptaucol(&h, &w, tp.data(), tpu.data(), tq.data(), tqu.data());
  }
  void unsetup() {
    hom_qpfreework(&p.hl, &w);
    hs_unsetup(&p.hl, os, &rs, &cs, p.arow);
  }

  /* The direction for eta and right sides rc, rcu, rk (seeded); pi given
   * or the tau column's. */
  Dir direction(double eta, unsigned seed, double piv) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    const int n = p.n, m = p.m, nu = p.nupp;
    Dir d;
    d.dx.assign(n, 0.0), d.dy.assign(m, 0.0), d.ds.assign(n, 0.0);
    d.dxu.assign(nu, 0.0), d.dyu.assign(nu, 0.0), d.dsu.assign(nu, 0.0);
    rc.assign(n, 0.0), rcu.assign(nu, 0.0);
    for (int k = 0; k < p.nlow; ++k) rc[p.varlist[k]] = v(rng);
    for (auto &e : rcu) e = v(rng);
    rk = v(rng);
    d.ds = rc;
    d.dsu = rcu;
    d.dkappa = rk;
    hom_qpsearch(&p.hl, &w, eta, diagg, rg, piv, tp.data(), tpu.data(), tq.data(), tqu.data(),
                 d.dx.data(), d.dxu.data(), &d.dtau, d.dy.data(), d.dyu.data(), d.ds.data(),
                 d.dsu.data(), &d.dkappa);
    return d;
  }

  /* Largest relative residual of the six equations. */
  double residual(const Dir &d, double eta) const {
    const homlp &h = p.hl;
    const int n = p.n, m = p.m, nu = p.nupp;
    const double tau = h.tau, kappa = h.kappa, rho = h.rho;
    std::vector<double> Ax(m, 0.0), Adx(m, 0.0), Aty(n, 0.0), Atdy(n, 0.0), Qx(n, 0.0),
        Qdx(n, 0.0);
    for (auto &t : p.trip) {
      const int i = std::get<0>(t), j = std::get<1>(t);
      const double a = std::get<2>(t);
      Ax[i] += a * p.x[j];
      Adx[i] += a * d.dx[j];
      Aty[j] += a * p.y[i];
      Atdy[j] += a * d.dy[i];
    }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        Qx[i] += Q[i * n + j] * p.x[j];
        Qdx[i] += Q[i * n + j] * d.dx[j];
      }
    double worst = 0.0;
    auto eq = [&](double lhs, double rhs) {
      worst = std::max(worst, std::fabs(lhs - rhs) / std::max(1.0, std::fabs(rhs)));
    };
    for (int i = 0; i < m; ++i) eq(Adx[i] - p.b[i] * d.dtau, eta * (tau * p.b[i] - Ax[i]));
    std::vector<double> yup(n, 0.0), dyup(n, 0.0);
    for (int k = 0; k < nu; ++k) {
      const int j = p.ucol(k);
      eq(d.dx[j] + d.dxu[k] - p.u[k] * d.dtau, eta * (tau * p.u[k] - h.xu[k] - p.x[j]));
      eq(d.dyu[k] + d.dsu[k], -eta * (h.su[k] + p.yu[k]));
      eq(h.su[k] * d.dxu[k] + h.xu[k] * d.dsu[k], rcu[k]);
      yup[j] = p.yu[k];
      dyup[j] = d.dyu[k];
    }
    for (int k = 0; k < p.nlow; ++k) {
      const int j = p.varlist[k];
      const double rd = Aty[j] + yup[j] + p.s[j] - tau * p.c[j] - Qx[j];
      eq(Atdy[j] + dyup[j] + d.ds[j] - Qdx[j] - p.c[j] * d.dtau, -eta * rd);
      eq(p.s[j] * d.dx[j] + p.x[j] * d.ds[j], rc[j]);
    }
    double xqx = 0.0, fw = 0.0, fwd = 0.0, gap = 0.0;
    for (int j = 0; j < n; ++j) xqx += p.x[j] * Qx[j];
    for (int k = 0; k < p.nfree; ++k) {
      const int j = p.varlist[p.nlow + k];
      const double wk = h.freewgt[k];
      const double rd = Aty[j] - tau * p.c[j] - Qx[j];
      eq(Atdy[j] - Qdx[j] - p.c[j] * d.dtau - rho * wk * (d.dx[j] - p.x[j] / tau * d.dtau),
         -eta * rd);
      fw += wk * p.x[j] * p.x[j];
      fwd += wk * p.x[j] * d.dx[j];
    }
    double rgv = kappa + xqx / tau;
    for (int j = 0; j < n; ++j) {
      gap += -(p.c[j] + 2.0 * Qx[j] / tau) * d.dx[j];
      rgv += p.c[j] * p.x[j];
    }
    for (int i = 0; i < m; ++i) gap += p.b[i] * d.dy[i], rgv -= p.b[i] * p.y[i];
    for (int k = 0; k < nu; ++k) gap += p.u[k] * d.dyu[k], rgv -= p.u[k] * p.yu[k];
    gap += -rho / tau * fwd + (xqx + rho * fw) / (tau * tau) * d.dtau - d.dkappa;
    eq(gap, eta * rgv);
    eq(kappa * d.dtau + tau * d.dkappa, rk);
    return worst;
  }

  memman *mm = nullptr;
  homfix::Problem p;
  std::vector<double> Q, qv;
  std::vector<int32_t> qi, qj;
  homres res{};
  homcb cb{};
  double os = 1.0, *rs = nullptr, *cs = nullptr;
  homqpwork w{};
  double diagg = 0.0, rg = 0.0, mu = 0.0, pi = 0.0, rk = 0.0;
  double pivtol = -1.0; /* the set-up's pivot tolerance when >= 0 */
  std::vector<double> tp, tpu, tq, tqu, rc, rcu;
};

TEST_F(HomQpDir, EquationsHoldForBothTypes) {
  const struct {
    int m, n, nupp, nfree;
    bool diag;
    int type;
  } cases[] = {{6, 14, 4, 0, true, 0}, {6, 14, 4, 3, true, 0}, {7, 16, 5, 0, false, 2},
               {7, 16, 5, 4, false, 2}, {5, 9, 0, 2, false, 0}, {4, 8, 3, 0, true, 2}};
  for (const auto &c : cases) {
    if (c.diag && c.type == 0 && !homprep::normalEquations()) continue;
    SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << " nupp " << c.nupp << " nfree "
                                    << c.nfree << (c.diag ? " diagonal" : " full"));
    make(c.m, c.n, c.nupp, c.nfree, c.diag, 11u + c.n + c.nfree);
    setup(c.type);
    EXPECT_EQ(p.hl.hdiag, c.diag && c.type == 0 ? 1 : 0);
    for (double eta : {1.0, 0.6}) {
      const Dir d = direction(eta, 5u, pi);
      EXPECT_LE(residual(d, eta), 1e-9) << "eta " << eta;
      /* the loop's own check of a direction agrees */
      double p2 = 1.0, d2 = 1.0, g2 = 1.0;
      std::vector<double> work(std::max(p.m, p.n));
      hom_qprod(&p.hl, eta, w.rp, nullptr, w.rd, nullptr, rg, d.dx.data(), d.dxu.data(), d.dtau,
                d.dy.data(), d.dyu.data(), d.ds.data(), d.dsu.data(), d.dkappa, &p2, &d2, &g2,
                work.data());
      EXPECT_LE(p2, 1e-18);
      EXPECT_LE(d2, 1e-18);
      EXPECT_LE(g2, 1e-9);
    }
    /* pi at or above a0 freezes dtau */
    const double a0 = diagg - p.hl.kappa / p.hl.tau;
    const Dir f = direction(1.0, 7u, a0);
    EXPECT_EQ(f.dtau, 0.0);
    EXPECT_DOUBLE_EQ(f.dkappa, rk / p.hl.tau);
    unsetup();
    p.release();
  }
}

TEST_F(HomQpDir, DiagonalQForcedToAugmentedAgrees) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  std::vector<Dir> d;
  for (int type : {0, 2}) {
    make(6, 15, 4, 2, true, 21u);
    setup(type);
    EXPECT_EQ(p.hl.hdiag, type == 0 ? 1 : 0);
    d.push_back(direction(0.8, 9u, pi));
    unsetup();
    p.release();
  }
  auto close = [](const std::vector<double> &a, const std::vector<double> &b) {
    double e = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
      e = std::max(e, std::fabs(a[i] - b[i]) / std::max(1.0, std::fabs(b[i])));
    return e;
  };
  EXPECT_LE(close(d[0].dx, d[1].dx), 1e-8);
  EXPECT_LE(close(d[0].dy, d[1].dy), 1e-8);
  EXPECT_LE(close(d[0].ds, d[1].ds), 1e-8);
  EXPECT_LE(close(d[0].dxu, d[1].dxu), 1e-8);
  EXPECT_LE(close(d[0].dyu, d[1].dyu), 1e-8);
  EXPECT_LE(close(d[0].dsu, d[1].dsu), 1e-8);
  EXPECT_NEAR(d[0].dtau, d[1].dtau, 1e-8 * std::max(1.0, std::fabs(d[1].dtau)));
  EXPECT_NEAR(d[0].dkappa, d[1].dkappa, 1e-8 * std::max(1.0, std::fabs(d[1].dkappa)));
}

/* x = K^-1 r by Gaussian elimination with partial pivoting in long
 * double, refined twice (K dense, order N, row-major). */
std::vector<double> densesolve(const std::vector<double> &K0, const std::vector<double> &r0) {
  const int N = (int)r0.size();
  std::vector<long double> K(K0.begin(), K0.end());
  std::vector<int> perm(N);
  for (int k = 0; k < N; ++k) {
    int piv = k;
    for (int i = k + 1; i < N; ++i)
      if (std::fabs(K[i * N + k]) > std::fabs(K[piv * N + k])) piv = i;
    perm[k] = piv;
    for (int j = 0; j < N; ++j) std::swap(K[k * N + j], K[piv * N + j]);
    for (int i = k + 1; i < N; ++i) {
      K[i * N + k] /= K[k * N + k];
      for (int j = k + 1; j < N; ++j) K[i * N + j] -= K[i * N + k] * K[k * N + j];
    }
  }
  auto lusolve = [&](std::vector<long double> v) {
    for (int k = 0; k < N; ++k) {
      std::swap(v[k], v[perm[k]]);
      for (int i = k + 1; i < N; ++i) v[i] -= K[i * N + k] * v[k];
    }
    for (int k = N - 1; k >= 0; --k) {
      for (int j = k + 1; j < N; ++j) v[k] -= K[k * N + j] * v[j];
      v[k] /= K[k * N + k];
    }
    return v;
  };
  std::vector<long double> x = lusolve(std::vector<long double>(r0.begin(), r0.end()));
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<long double> e(N);
    for (int i = 0; i < N; ++i) {
      e[i] = r0[i];
      for (int j = 0; j < N; ++j) e[i] -= (long double)K0[i * N + j] * x[j];
    }
    e = lusolve(e);
    for (int i = 0; i < N; ++i) x[i] += e[i];
  }
  return std::vector<double>(x.begin(), x.end());
}

/* Late in a run every pair on some row splits (x tiny, s large), so the
 * row's pivot in the augmented factor, -a_i'(Q + D)^-1 a_i, is tiny but
 * exact.  Refused at the driver's pivot tolerance it became a unit column
 * and the solve dropped the row's equation (relative residual 1); taken,
 * it costs the plain solve digits through growth.  The tau column must
 * solve (Q + D) p - A'q = c, A p = -b to rounding and agree with a dense
 * solve, and the direction must keep the primal rows. */
TEST_F(HomQpDir, SplitPairsOnOneRowKeepItsEquation) {
  const int m = 5, n = 12;
  /* the row with the fewest columns split to D = 1e14 (its pivot was
   * refused), and the row with the most split to 1e13 (growth cost the
   * plain solve five digits) */
  for (const bool fewest : {true, false}) {
    SCOPED_TRACE(fewest ? "fewest columns" : "most columns");
    make(m, n, 0, 0, false, 41u);
    std::vector<std::vector<int>> cols(m);
    for (auto &t : p.trip) cols[std::get<0>(t)].push_back(std::get<1>(t));
    auto fewer = [](const std::vector<int> &a, const std::vector<int> &b) {
      return a.size() < b.size();
    };
    const auto row = fewest ? std::min_element(cols.begin(), cols.end(), fewer)
                            : std::max_element(cols.begin(), cols.end(), fewer);
    ASSERT_GE(row->size(), 2u);
    for (int j : *row) p.x[j] = fewest ? 1e-7 : 1e-6, p.s[j] = 1e7;
    pivtol = 1e-12;
    setup(2);
    ASSERT_EQ(p.hl.hdiag, 0);
    /* no pivot was replaced */
    for (int j = 0; j < n + m; ++j) {
      int flag = -1;
      kktfac_getlcol(p.hl.kkt, j, &flag, nullptr, nullptr, nullptr, nullptr);
      EXPECT_EQ(flag, 0) << "position " << j;
    }
    /* K = [[Q + D, -A'], [A, 0]] on (p, q), right side (c, -b) */
    const int N = n + m;
    std::vector<double> K(N * N, 0.0), r(N, 0.0), z(N, 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) K[i * N + j] = Q[i * n + j];
    for (int j = 0; j < n; ++j) K[j * N + j] += p.s[j] / p.x[j];
    for (auto &t : p.trip) {
      const int i = std::get<0>(t), j = std::get<1>(t);
      K[j * N + n + i] = -std::get<2>(t);
      K[(n + i) * N + j] = std::get<2>(t);
    }
    for (int j = 0; j < n; ++j) r[j] = p.c[j], z[j] = tp[j];
    for (int i = 0; i < m; ++i) r[n + i] = -p.b[i], z[n + i] = tq[i];
    const std::vector<double> zd = densesolve(K, r);
    double res = 0.0, err = 0.0, big = 0.0;
    for (int i = 0; i < N; ++i) {
      double kz = 0.0, mag = std::fabs(r[i]);
      for (int j = 0; j < N; ++j) kz += K[i * N + j] * z[j], mag += std::fabs(K[i * N + j] * z[j]);
      res = std::max(res, std::fabs(r[i] - kz) / mag);
      err = std::max(err, std::fabs(z[i] - zd[i]));
      big = std::max(big, std::fabs(zd[i]));
    }
    EXPECT_LE(res, 1e-12);
    /* the matrix is ill-conditioned (D up to 1e14): agreement to 1e-6 of the largest entry */
    EXPECT_LE(err / big, 1e-6);
    /* the direction keeps the primal rows: A dx - b dtau = eta rp */
    for (double eta : {1.0, 0.6}) {
      const Dir d = direction(eta, 5u, pi);
      std::vector<double> Ax(m, 0.0), Adx(m, 0.0);
      for (auto &t : p.trip) {
        Ax[std::get<0>(t)] += std::get<2>(t) * p.x[std::get<1>(t)];
        Adx[std::get<0>(t)] += std::get<2>(t) * d.dx[std::get<1>(t)];
      }
      for (int i = 0; i < m; ++i) {
        const double rhs = eta * (p.hl.tau * p.b[i] - Ax[i]);
        EXPECT_LE(std::fabs(Adx[i] - p.b[i] * d.dtau - rhs) / std::max(1.0, std::fabs(rhs)), 1e-9)
            << "row " << i << " eta " << eta;
      }
    }
    unsetup();
    p.release();
  }
}

}  // namespace
