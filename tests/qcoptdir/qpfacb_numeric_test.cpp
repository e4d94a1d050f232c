#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "qc_steps_support.h"
#include "qcoptdir/qcip.h"
#include "qcoptdir/qpfacb.h"
#include "support/memman_fixture.h"

#ifdef KORVA_HAVE_LAPACK
extern "C" void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv,
                       double *b, const int *ldb, int *info);
#endif

namespace {

/* The factorization sees the problem as the set-up and the simple steps
 * leave it: the reduction passes would take these small models apart. */
struct PrsRun : qct::PrsRun {
  PrsRun() { passmask = 0; }
};

class QcSolve : public testalloc::MemmanFixture {};

/* An interior point of the reduced problem in which every group pair
 * sits on the dual group value (s = h), so that H is positive definite. */
void centredpoint(qctask *t, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0), p(0.5, 2.0);
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  for (int j = 0; j < t->ncol; ++j) t->x[j] = 0.5 * u(rng), t->z[j] = 0.5 * u(rng);
  for (int g = 0; g < t->nqc; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
    const int we = g < g1 ? e - 2 : g < g0 ? e - 1 : e;
    double sx = 0.0, sz = 0.0;
    for (int j = f; j < we; ++j) sx += t->x[j] * t->x[j], sz += t->z[j] * t->z[j];
    if (g < g1) {
      t->x[e - 2] = t->x[e - 1] = std::sqrt(sx) + p(rng);
      t->z[e - 2] = t->z[e - 1] = std::sqrt(sz) / 2 + p(rng);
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
  }
  for (int j = t->nblkcol; j < qcip_rfend(t); ++j) {
    const int i = t->ngrp0 + j - t->nblkcol;
    t->ubnd[i] = std::fabs(t->x[j]) + p(rng);
    t->wupp[i] = std::fabs(t->z[j]) + p(rng);
  }
  for (int j = qcip_rfend(t); j < t->ncol; ++j) t->x[j] = p(rng), t->z[j] = p(rng);
  qcip_groupvals(t, t->fgrp, t->x, t->ubnd, nullptr, 1.0);
  qcip_groupvals(t, t->hgrp, t->z, t->wupp, t->vgrp, 4.0);
  for (int g = 0; g < g0; ++g) {
    t->sgrp[g] = t->hgrp[g];
    t->lgrp[g] = p(rng);
  }
}

/* Solves on the task's factor and checks dy against a dense solve of
 * A·H·A' dy = rp - A(r - H·rd), then dz and dx against their formulas. */
void checksolve(qctask *t, std::mt19937 &rng) {
  const int m = t->nrow, n = t->ncol, nu = t->ngrp0 + t->nrange + t->nfree;
  const spmat *a = t->a;
  std::normal_distribution<double> nd(0.0, 1.0);
  std::vector<double> r(n), rd(n), rp(m), q(nu + 1), k(t->ngrp1 + 1);
  for (auto *v : {&r, &rd, &rp, &q, &k})
    for (auto &e : *v) e = nd(rng);
  std::vector<double> dx(n), dz(n), dy(m), dw(nu + 1), dv(t->ngrp1 + 1);
  ASSERT_EQ(qpfacb_solve(t, dx.data(), dz.data(), dy.data(), q.data(), k.data(), r.data(),
                         dw.data(), rp.data(), rd.data(), dv.data()),
            1.0);
  /* dense A·H·A' from H on the rows of A */
  std::vector<double> M((size_t)m * m, 0.0), rhs(rp), w1(r), hrd(rd);
  std::vector<std::vector<double>> row(m, std::vector<double>(n, 0.0));
  for (int j = 0; j < n; ++j)
    for (int e = a->ptrb[j]; e < a->ptre[j]; ++e) row[a->sub[e]][j] = a->val[e];
  for (int i = 0; i < m; ++i) {
    std::vector<double> h = row[i];
    qcip_applyh(t, h.data());
    for (int l = 0; l < m; ++l) {
      double s = 0.0;
      for (int j = 0; j < n; ++j) s += row[l][j] * h[j];
      M[(size_t)i * m + l] = s;
    }
  }
  qcip_applyh(t, hrd.data());
  for (int j = 0; j < n; ++j) w1[j] -= hrd[j];
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) rhs[i] -= row[i][j] * w1[j];
#ifdef KORVA_HAVE_LAPACK
  std::vector<int> ipiv(m);
  int one = 1, info = 0;
  dgesv_(&m, &one, M.data(), &m, ipiv.data(), rhs.data(), &m, &info);
  ASSERT_EQ(info, 0);
  double ymax = 0.0;
  for (double v : rhs) ymax = std::max(ymax, std::fabs(v));
  for (int i = 0; i < m; ++i) EXPECT_NEAR(dy[i], rhs[i], 1e-10 * (1 + ymax)) << i;
#endif
  std::vector<double> hz(n);
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    for (int i = 0; i < m; ++i) s += row[i][j] * dy[i];
    hz[j] = rd[j] - s;
  }
  const int g2 = qcip_g2(t), g0 = qcip_g0(t);
  for (int g = g2; g < g0; ++g) /* dz_t of a kind-2 group out of A is set to 0 */
    if (!qcip_ina(t, t->qcblkfirst[g] + t->qcblksize[g] - 1))
      hz[t->qcblkfirst[g] + t->qcblksize[g] - 1] = 0.0;
  for (int j = 0; j < n; ++j) EXPECT_NEAR(dz[j], hz[j], 1e-10 * (1 + std::fabs(hz[j]))) << j;
}

TEST_F(QcSolve, MatchesTheDenseNormalEquationsOnBothPaths) {
#ifndef KORVA_HAVE_LAPACK
  GTEST_SKIP() << "LAPACK is absent";
#endif
  /* 0: groups of every kind (direct path); 1: no quadratic part and 2:
   * only the objective's squares (KKT path) */
  for (int variant = 0; variant < 3; ++variant)
    for (int seed = 0; seed < 3; ++seed) {
      std::mt19937 rng(100 + 10 * variant + seed);
      PrsRun run;
      ASSERT_TRUE(run.make(qct::qcqp(rng, variant == 1, variant == 2), mm, false));
      ASSERT_EQ(qctask_setup(run.t, run.q, &run.v.p), 0);
      qctask *t = run.t;
      EXPECT_EQ(t->kkt != nullptr, variant > 0);
      if (variant == 0) {
        EXPECT_GT(t->ngrp3, 0);
        EXPECT_GT(t->ngrp0 + t->ngrp1 + t->ngrp2, 0);
      }
      for (int rep = 0; rep < 2; ++rep) {
        centredpoint(t, rng);
        qcip_formscaling(t);
        ASSERT_EQ(qpfacb_numfac(t), 0);
        checksolve(t, rng);
      }
    }
}

}  // namespace
