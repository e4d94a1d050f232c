#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "cpub/spmat.h"
#include "qcoptdir/qcip.h"
#include "qcoptdir/qctask.h"
#include "support/memman_fixture.h"

namespace {

/* A reduced problem made up of the given groups (kind, columns) in the
 * task's block order, nrange ranged, nfree free and nbound bounded
 * columns, nrow rows; column j has an entry in A unless notina[j]. */
struct Shape {
  std::vector<std::pair<int, int>> groups; /* kind, columns; kinds 3, 1, 2, 0 in this order */
  int nrange = 0, nfree = 0, nbound = 0, nrow = 3;
  std::vector<int> notina; /* columns without an entry in A */
};

qctask *mktask(memman *mm, const Shape &s) {
  qctask *t = qctask_make(mm, nullptr);
  int nq = 0, col = 0;
  for (auto &g : s.groups) {
    ++nq;
    if (g.first == 3) ++t->ngrp3;
    if (g.first == 1) ++t->ngrp1;
    if (g.first == 2) ++t->ngrp2;
    if (g.first == 0) ++t->ngrp0;
    col += g.second;
  }
  t->nqc = nq;
  t->nblkcol = col;
  t->nrange = s.nrange;
  t->nfree = s.nfree;
  t->nbound = s.nbound;
  t->ncol = col + s.nrange + s.nfree + s.nbound;
  t->nrow = s.nrow;
  t->nthreads = 1;
  t->corrmode = 2;
  t->tolzero = 2.220446049250313e-16;
  if (nq > 0) {
    t->qcblkfirst = memman_callocn<int32_t>(mm, 3 * (size_t)nq + col + 1);
    t->qcblkqb = t->qcblkfirst + nq;
    t->qcblksize = t->qcblkqb + nq;
    t->qcblkof = t->qcblksize + nq;
    int f = 0;
    for (int g = 0; g < nq; ++g) {
      t->qcblkfirst[g] = f;
      t->qcblksize[g] = s.groups[g].second;
      for (int j = f; j < f + s.groups[g].second; ++j) t->qcblkof[j] = g;
      f += s.groups[g].second;
    }
  }
  const int n = t->ncol, m = t->nrow;
  t->a = spmat_make(mm, nullptr, n, m);
  spmat_alloc(t->a, n * m + 1);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int k = 0;
  for (int j = 0; j < n; ++j) {
    t->a->ptrb[j] = k;
    bool out = false;
    for (int o : s.notina) out = out || o == j;
    if (!out)
      for (int i = 0; i < m; ++i)
        if (i == j % m || u(rng) > 0.3) {
          t->a->sub[k] = i;
          t->a->val[k++] = u(rng);
        }
    t->a->ptre[j] = k;
  }
  memman_alloc0(mm, &t->ubnd, (int64_t)t->ngrp0 + s.nrange + s.nfree + 1);
  memman_alloc0(mm, &t->b, (int64_t)m + n + 1);
  t->c = t->b + m;
  EXPECT_EQ(qctask_allocwork(t), 0);
  return t;
}

/* Constraint values of the primal (dual = false: x, U) or the dual
 * reading (z, wupp, vgrp, kind 3 with ||w||²/4) at v, sign conditions of
 * the special columns and multipliers included; the smallest. */
double minvalue(const qctask *t, const std::vector<double> &v, const std::vector<double> &upp,
                const std::vector<double> &grp, bool dual) {
  double mn = 1e300;
  auto take = [&](double x) { mn = std::min(mn, x); };
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  for (int g = 0; g < t->nqc; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
    double ss = 0.0;
    const int we = g < g1 ? e - 2 : g < g0 ? e - 1 : e;
    for (int j = f; j < we; ++j) ss += v[j] * v[j];
    if (g < g1) {
      take(v[e - 2] * v[e - 1] - ss / (dual ? 4.0 : 1.0));
      take(v[e - 2]);
      take(v[e - 1]);
    } else if (g < g2) {
      if (dual) {
        take(v[e - 1] * grp[g - g1] - ss / 4.0);
        take(grp[g - g1]);
      } else {
        take(v[e - 1] - ss);
      }
      take(v[e - 1]);
    } else if (g < g0) {
      take(v[e - 1] * v[e - 1] - ss);
      take(v[e - 1]);
    } else {
      const double U = upp[g - g0];
      take(U * U - ss);
      if (dual) take(U);
    }
  }
  for (int j = t->nblkcol; j < qcip_rfend(t); ++j) {
    const double U = upp[t->ngrp0 + j - t->nblkcol];
    if (dual) {
      take(U * U - v[j] * v[j]);
      take(U);
    } else {
      take(U - std::fabs(v[j]));
    }
  }
  for (int j = qcip_rfend(t); j < t->ncol; ++j) take(v[j]);
  return mn;
}

/* A strictly interior point of the primal (x, U) and the dual (z, wupp,
 * vgrp) readings, and lgrp, sgrp. */
void randompoint(qctask *t, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.2, 2.0);
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  for (int j = 0; j < t->ncol; ++j) {
    t->x[j] = u(rng);
    t->z[j] = u(rng);
  }
  for (int g = 0; g < t->nqc; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
    const int we = g < g1 ? e - 2 : g < g0 ? e - 1 : e;
    double sx = 0.0, sz = 0.0;
    for (int j = f; j < we; ++j) sx += t->x[j] * t->x[j], sz += t->z[j] * t->z[j];
    if (g < g1) {
      t->x[e - 2] = std::sqrt(sx) + p(rng), t->x[e - 1] = std::sqrt(sx) + p(rng);
      t->z[e - 2] = std::sqrt(sz) / 2 + p(rng), t->z[e - 1] = std::sqrt(sz) / 2 + p(rng);
    } else if (g < g2) {
      t->x[e - 1] = sx + p(rng);
      t->z[e - 1] = p(rng);
      t->vgrp[g - g1] = sz / 4 / t->z[e - 1] + p(rng);
    } else if (g < g0) {
      t->x[e - 1] = std::sqrt(sx) + p(rng);
      t->z[e - 1] = std::sqrt(sz) + p(rng);
    } else {
      t->ubnd[g - g0] = std::sqrt(sx) + p(rng);
      t->wupp[g - g0] = std::sqrt(sz) + p(rng);
    }
    if (g < g0) t->lgrp[g] = p(rng), t->sgrp[g] = p(rng);
  }
  for (int j = t->nblkcol; j < qcip_rfend(t); ++j) {
    const int i = t->ngrp0 + j - t->nblkcol;
    t->ubnd[i] = std::fabs(t->x[j]) + p(rng);
    t->wupp[i] = std::fabs(t->z[j]) + p(rng);
  }
  for (int j = qcip_rfend(t); j < t->ncol; ++j) t->x[j] = p(rng), t->z[j] = p(rng);
  qcip_groupvals(t, t->fgrp, t->x, t->ubnd, nullptr, 1.0);
  qcip_groupvals(t, t->hgrp, t->z, t->wupp, t->vgrp, 4.0);
}

/* Shapes covering every group kind, kinds 1 and 2 with t in A and not,
 * and every column class. */
std::vector<Shape> shapes() {
  std::vector<Shape> v;
  Shape a;
  a.groups = {{3, 4}, {3, 2}, {1, 3}, {1, 2}, {2, 3}, {2, 4}, {0, 3}, {0, 1}};
  a.nrange = 2, a.nfree = 2, a.nbound = 3;
  /* the t of the second kind-1 and the first kind-2 group stay out of A */
  a.notina = {10, 13};
  v.push_back(a);
  Shape b;
  b.nrange = 1, b.nfree = 1, b.nbound = 2;
  v.push_back(b);
  Shape c;
  c.groups = {{1, 4}, {2, 2}};
  c.notina = {3, 5};
  c.nrow = 2;
  v.push_back(c);
  return v;
}

class QcIp : public testalloc::MemmanFixture {};

TEST_F(QcIp, ScalingIsSymmetric) {
  std::mt19937 rng(11);
  for (const Shape &s : shapes()) {
    qctask *t = mktask(mm, s);
    for (int rep = 0; rep < 5; ++rep) {
      randompoint(t, rng);
      qcip_formscaling(t);
      const int n = t->ncol;
      std::vector<double> M((size_t)n * n);
      for (int j = 0; j < n; ++j) {
        std::vector<double> e(n, 0.0);
        e[j] = 1.0;
        qcip_applyh(t, e.data());
        for (int i = 0; i < n; ++i) M[(size_t)i * n + j] = e[i];
      }
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
          EXPECT_NEAR(M[(size_t)i * n + j], M[(size_t)j * n + i],
                      1e-12 * (1 + std::fabs(M[(size_t)i * n + j])))
              << i << " " << j;
    }
    qctask_free(&t);
  }
}

/* Whatever slack a step leaves a rotated cone group or a cone group whose
 * head is in A, the interior corrections hand A·H·A' a positive definite
 * block of H. */
TEST_F(QcIp, ConeBlockWithTheHeadInAStaysDefinite) {
  std::mt19937 rng(19);
  std::uniform_real_distribution<double> lg(-3.0, 3.0);
  for (int kind : {2, 3}) {
    SCOPED_TRACE(kind);
    Shape s;
    s.groups = {{kind, 3}, {kind, 5}};
    s.nbound = 1;
    qctask *t = mktask(mm, s);
    t->mu = 1.0;
    t->relgap = 1.0;
    for (int rep = 0; rep < 40; ++rep) {
      randompoint(t, rng);
      for (int g = 0; g < t->nqc; ++g) t->sgrp[g] = t->hgrp[g] * std::pow(10.0, lg(rng));
      qcip_keepinterior(t);
      qcip_formscaling(t);
      for (int g = 0; g < t->nqc; ++g) {
        const int f = t->qcblkfirst[g], k = t->qcblksize[g];
        std::vector<double> M((size_t)k * k);
        for (int j = 0; j < k; ++j) {
          std::vector<double> e(t->ncol, 0.0);
          e[f + j] = 1.0;
          qcip_applyh(t, e.data());
          for (int i = 0; i < k; ++i) M[(size_t)i * k + j] = e[f + i];
        }
        /* Cholesky: every pivot positive */
        for (int j = 0; j < k; ++j) {
          double d = M[(size_t)j * k + j];
          for (int q = 0; q < j; ++q) d -= M[(size_t)j * k + q] * M[(size_t)j * k + q];
          ASSERT_GT(d, 0.0) << "rep " << rep << " group " << g << " pivot " << j;
          d = std::sqrt(d);
          M[(size_t)j * k + j] = d;
          for (int i = j + 1; i < k; ++i) {
            double v = M[(size_t)i * k + j];
            for (int q = 0; q < j; ++q) v -= M[(size_t)i * k + q] * M[(size_t)j * k + q];
            M[(size_t)i * k + j] = v / d;
          }
        }
      }
    }
    qctask_free(&t);
  }
}

/* A cone group t² >= ||w||² whose head is in A, with the pair λ·s and
 * the central path x = λ·ẑ, ẑ = (z_t, -z_w), s = h = z_t² - ||z_w||²:
 * for any dz the direction dx = r - H·dz with dλ, ds of the group
 * satisfies the linearised conditions
 *   x + dx = (λ + dλ)·ẑ + λ·dẑ,  s + ds = h + 2·ẑ'dz,  λ·ds + s·dλ = 2m - λ·s.
 * An inactive cone has z -> 0 and λ -> ∞ with h ~ |z|²; the block must
 * hold down to the smallest z as it does at z ~ 1. */
TEST_F(QcIp, ConeWithTheHeadInAFollowsItsLinearisedComplementarity) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.2, 2.0), one(1.0, 2.0);
  Shape s;
  s.groups = {{2, 3}, {2, 5}};
  s.nbound = 1;
  qctask *t = mktask(mm, s);
  for (double eps : {1.0, 1e-4, 1e-9, 1e-12}) {
    for (int rep = 0; rep < 10; ++rep) {
      SCOPED_TRACE(std::to_string(eps) + " " + std::to_string(rep));
      randompoint(t, rng);
      for (int g = 0; g < t->nqc; ++g) {
        const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
        for (int j = f; j < e; ++j) t->z[j] *= eps;
      }
      qcip_groupvals(t, t->hgrp, t->z, t->wupp, t->vgrp, 4.0);
      for (int g = 0; g < t->nqc; ++g) {
        t->sgrp[g] = t->hgrp[g] * one(rng);
        t->lgrp[g] = p(rng) / eps;
      }
      const double m = 0.5 * t->lgrp[0] * t->sgrp[0] * p(rng);
      qcip_formscaling(t);
      std::vector<double> r(t->ncol), dz(t->ncol), dx(t->ncol);
      qcip_rhs(t, r.data(), t->rhsq, t->rhsk, t->rhsg1, m);
      for (int j = 0; j < t->ncol; ++j) dz[j] = eps * u(rng);
      dx = dz;
      qcip_applyh(t, dx.data());
      for (int j = 0; j < t->ncol; ++j) dx[j] = r[j] - dx[j];
      qpfacb_groupdir(t, dz.data(), t->dlgrp, t->dsgrp, dx.data(), r.data());
      for (int g = 0; g < t->nqc; ++g) {
        const int f = t->qcblkfirst[g], tc = f + t->qcblksize[g] - 1;
        const double lam = t->lgrp[g], sg = t->sgrp[g], dl = t->dlgrp[g], ds = t->dsgrp[g];
        const double *z = t->z, *x = t->x;
        double zdz = 0.0, h = 0.0;
        for (int j = f; j <= tc; ++j) {
          const double sign = j == tc ? 1.0 : -1.0;
          const double lhs = x[j] + dx[j], rhs = (lam + dl) * sign * z[j] + lam * sign * dz[j];
          EXPECT_NEAR(lhs, rhs, 1e-9 * (std::fabs(x[j]) + std::fabs(dx[j]) + std::fabs(rhs)))
              << "group " << g << " column " << j;
          zdz += sign * z[j] * dz[j];
          h += sign * z[j] * z[j];
        }
        EXPECT_NEAR(sg + ds, h + 2.0 * zdz, 1e-9 * (sg + std::fabs(ds) + std::fabs(zdz))) << g;
        EXPECT_NEAR(lam * ds + sg * dl, 2.0 * m - lam * sg,
                    1e-9 * (lam * sg + std::fabs(lam * ds) + std::fabs(sg * dl))) << g;
      }
    }
  }
  qctask_free(&t);
}

/* A ball group ||x_g|| <= U with its dual (W, z_g) on the central path for
 * the target m: U·z + W·x = 0 and U·W + x'z = 2m.  There the right-hand
 * side of the group vanishes, and the group's block of H is the inverse
 * of the linearised complementarity, dx -> -dz = (W/U)(I + 2xx'/f)·dx with
 * f = U² - ||x||², whatever U is. */
TEST_F(QcIp, BallGroupOnTheCentralPathForAnyRadius) {
  std::mt19937 rng(29);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (double U : {0.5, 1.0, 4.3}) {
    SCOPED_TRACE(U);
    Shape s;
    s.groups = {{0, 3}};
    s.nbound = 1;
    qctask *t = mktask(mm, s);
    randompoint(t, rng);
    const int k = 3;
    for (int j = 0; j < k; ++j) t->x[j] = 0.5 * U * u(rng) / std::sqrt(3.0);
    double xx = 0.0;
    for (int j = 0; j < k; ++j) xx += t->x[j] * t->x[j];
    const double f = U * U - xx, m = 0.7;
    const double W = 2.0 * m * U / f; /* U·W + x'z = W·f/U = 2m */
    t->ubnd[0] = U, t->wupp[0] = W;
    for (int j = 0; j < k; ++j) t->z[j] = -W * t->x[j] / U;
    qcip_groupvals(t, t->fgrp, t->x, t->ubnd, nullptr, 1.0);
    qcip_groupvals(t, t->hgrp, t->z, t->wupp, t->vgrp, 4.0);
    qcip_formscaling(t);
    std::vector<double> r(t->ncol, 9.0), q(t->ngrp0 + 1, 9.0), kk(1, 0.0), g1(1, 0.0);
    qcip_rhs(t, r.data(), q.data(), kk.data(), g1.data(), m);
    for (int j = 0; j < k; ++j) EXPECT_NEAR(r[j], 0.0, 1e-12 * (1.0 + W)) << j;
    EXPECT_NEAR(q[0], 0.0, 1e-12 * (1.0 + W)) << "q";
    for (int c = 0; c < k; ++c) {
      std::vector<double> v(t->ncol, 0.0);
      for (int j = 0; j < k; ++j) v[j] = (W / U) * ((j == c) + 2.0 * t->x[j] * t->x[c] / f);
      qcip_applyh(t, v.data());
      for (int j = 0; j < k; ++j) EXPECT_NEAR(v[j], j == c ? 1.0 : 0.0, 1e-12) << c << " " << j;
    }
    qctask_free(&t);
  }
}

/* A primal point outside a kind-1 group whose t is in A goes back inside:
 * x_t is linear against ||w||², so a push of the size of ||w|| is short. */
TEST_F(QcIp, KindOneWithTheHeadInAComesBackInside) {
  std::mt19937 rng(23);
  Shape s;
  s.groups = {{1, 3}};
  s.nbound = 1;
  qctask *t = mktask(mm, s);
  t->mu = 1.0;
  t->relgap = 1.0;
  for (double w : {0.5, 5.0, 50.0}) {
    randompoint(t, rng);
    t->x[0] = w, t->x[1] = -w, t->x[2] = 0.1;
    qcip_keepinterior(t);
    EXPECT_GT(t->x[2] - t->x[0] * t->x[0] - t->x[1] * t->x[1], 0.0) << w;
    EXPECT_GT(t->fgrp[0], 0.0) << w;
  }
  qctask_free(&t);
}

/* A kind-1 dual value h = z_t·v − ‖z_w‖²/4 at or just below 0 by no more
 * than the rounding of its two terms (here 1.4e4 each, as in the objective
 * group of a problem with a large constant) is no reason to correct: v
 * moves by a few units in its last place, h becomes positive (also in
 * extended precision) and no correction is counted.  A point honestly
 * outside still gets the correction, which moves v far.  The head is
 * outside A (z_t = c_t). */
TEST_F(QcIp, KindOneDualValueRoundedToZeroIsNoCorrection) {
  Shape s;
  s.groups = {{1, 3}};
  s.nbound = 1;
  s.notina = {2};
  qctask *t = mktask(mm, s);
  std::mt19937 rng(31);
  struct Case {
    double zt, ulps;  // v = S/(4 z_t) shifted by ulps units in its last place
    bool honest;
  };
  for (const Case &k : {Case{1.0, 0.0, false}, Case{1.0, -1.0, false}, Case{1.0, -2.0, false},
                        Case{0.37, -1.0, false}, Case{1.0, -1.0e6, true},
                        Case{0.37, -1.0e8, true}}) {
    SCOPED_TRACE(testing::Message() << k.zt << " " << k.ulps);
    randompoint(t, rng);
    t->mu = 1.0e-9;
    t->relgap = 1.0e-9;
    t->pfeas = 0.0;
    t->z[0] = 170.0, t->z[1] = -170.0 * 1.0002;
    t->z[2] = t->c[2] = k.zt;
    const double S4 = (t->z[0] * t->z[0] + t->z[1] * t->z[1]) / 4.0;
    double v = S4 / k.zt;
    v += k.ulps * (std::nextafter(v, 2.0 * v) - v);
    t->vgrp[0] = v;
    const int nc = t->ncorrect;
    qcip_keepinterior(t);
    const long double hx = (long double)t->z[2] * t->vgrp[0] -
                           ((long double)t->z[0] * t->z[0] + (long double)t->z[1] * t->z[1]) / 4;
    EXPECT_GT(hx, 0.0L);
    EXPECT_GT(t->hgrp[0], 0.0);
    if (k.honest) {
      EXPECT_GT(t->ncorrect, nc);
      EXPECT_GT(t->vgrp[0], 2.0 * v);
    } else {
      EXPECT_EQ(t->ncorrect, nc);
      EXPECT_LE(std::fabs(t->vgrp[0] - v), 1.0e-14 * v);
    }
  }
  qctask_free(&t);
}

TEST_F(QcIp, StepKeepsEveryConstraintAndStopsAtOne) {
  std::mt19937 rng(5);
  std::normal_distribution<double> nd(0.0, 1.0);
  int blocked = 0;
  for (const Shape &s : shapes()) {
    qctask *t = mktask(mm, s);
    const int n = t->ncol, nu = t->ngrp0 + t->nrange + t->nfree, k1 = t->ngrp1;
    for (int rep = 0; rep < 40; ++rep) {
      randompoint(t, rng);
      const double scale = rep % 2 ? 0.3 : 5.0;
      for (int side = 0; side < 2; ++side) {
        const bool dual = side == 1;
        std::vector<double> v(dual ? t->z : t->x, (dual ? t->z : t->x) + n), dv(n);
        std::vector<double> upp(dual ? t->wupp : t->ubnd, (dual ? t->wupp : t->ubnd) + nu);
        std::vector<double> grp(t->vgrp, t->vgrp + k1), dupp(nu, 0.0), dgrp(k1, 0.0);
        for (auto &d : dv) d = scale * nd(rng);
        if (dual) {
          for (auto &d : dupp) d = scale * nd(rng);
          for (auto &d : dgrp) d = scale * nd(rng);
        }
        const double al =
            dual ? qcip_steplen(t, v.data(), upp.data(), grp.data(), t->hgrp, dv.data(),
                                dupp.data(), dgrp.data(), t->tolzero, 1, 1.0, 4.0)
                 : qcip_steplen(t, v.data(), upp.data(), nullptr, t->fgrp, dv.data(), nullptr,
                                nullptr, t->tolzero, 1, 1.0, 1.0);
        ASSERT_GT(al, 0.0);
        auto at = [&](double a) {
          std::vector<double> w(n), uu(nu), gg(k1);
          for (int j = 0; j < n; ++j) w[j] = v[j] + a * dv[j];
          for (int i = 0; i < nu; ++i) uu[i] = upp[i] + (dual ? a * dupp[i] : 0.0);
          for (int i = 0; i < k1; ++i) gg[i] = grp[i] + a * dgrp[i];
          return minvalue(t, w, uu, gg, dual);
        };
        EXPECT_GE(at(al * (1 - 1e-9)), 0.0) << rep << " " << side;
        if (al < 100.0) {
          ++blocked;
          EXPECT_LT(at(al * (1 + 1e-6)), 0.0) << rep << " " << side << " " << al;
        }
      }
    }
    qctask_free(&t);
  }
  EXPECT_GT(blocked, 100);
}

/* At the finish, the t column of a kind-1 group without entries in A
 * holds ||w||² (the loop never lowers it), one with entries keeps its
 * value, and the t of a kind-2 group out of A holds ||w||. */
TEST_F(QcIp, FinishPutsKindOneGroupsOutOfAAtZero) {
  std::mt19937 rng(3);
  const Shape s = shapes()[0];
  qctask *t = mktask(mm, s);
  randompoint(t, rng);
  const std::vector<double> x0(t->x, t->x + t->ncol);
  qcip_finish(t);
  /* groups {1, 3}: columns 6..8, t = 8 in A; {1, 2}: 9..10, t = 10 out;
   * {2, 3}: 11..13, t = 13 out */
  EXPECT_NEAR(t->x[10], x0[9] * x0[9], 1e-14);
  EXPECT_EQ(t->x[8], x0[8]);
  EXPECT_NEAR(t->x[13], std::sqrt(x0[11] * x0[11] + x0[12] * x0[12]), 1e-14);
  for (int j = 0; j < 10; ++j) EXPECT_EQ(t->x[j], x0[j]) << j;
  qctask_free(&t);
}

TEST(QcIpRatio, ZeroesTinyEntriesAndStartsAtHundred) {
  std::vector<double> v = {1.0, 2.0, 3.0}, d = {-1e-17, 0.5, -1e-17};
  EXPECT_EQ(qcip_ratiotest(3, v.data(), d.data(), 2.220446049250313e-16), 100.0);
  EXPECT_EQ(d[0], 0.0);
  EXPECT_EQ(d[2], 0.0);
  d = {-4.0, -1.0, 1.0};
  EXPECT_DOUBLE_EQ(qcip_ratiotest(3, v.data(), d.data(), 0.0), 0.25);
}

}  // namespace
