/* The threaded Schur kernels on hand-filled lists against dense
 * references (Vᵀ·D⁻¹·V + W, dot products, the update by the columns, the
 * element-wise kernels), one object at 4, 8 and 2 threads in turn; the
 * locked Schur deferral of the worker threads. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kfac/symface.h"
#include "kfac/symschur.h"
#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "openmp/parblas_int.h"
#include "openmp/pcholfac.h"
#include "openmp/psschur.h"
#include "support/memman_fixture.h"

namespace {

struct PoolGuard {
  ~PoolGuard() { kthread_stop(); }
};

/* A fresh pool of t threads (a running pool keeps its size). */
void team_of(int t) {
  kopenmp_setnumthreads(1);
  ASSERT_EQ(kopenmp_setnumthreads(t), t);
  ASSERT_EQ(kopenmp_numthreads(), t);
}

/* The columns as dense vectors beside the object's lists. */
struct Cols {
  int n = 0;
  std::vector<std::vector<double>> v; /* v[i][r] */
};

/* ncol0 dense and ndef deferred columns of length n in s: random rows, some
 * lists ending in a run up to n-1; column 3 only in the first rows; the
 * last deferred column long (over 500 entries when n allows). */
Cols fill(symschur *s, int ncol0, int ndef, unsigned seed) {
  const int n = s->n;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Cols c;
  c.n = n;
  const int ncol = ncol0 + ndef;
  c.v.assign(ncol, std::vector<double>(n, 0.0));
  for (int i = 0; i < ncol; ++i) {
    std::vector<int> rows;
    const double dens = i == ncol - 1 ? 0.3 : 0.05;
    for (int r = 0; r < n; ++r)
      if (std::generate_canonical<double, 53>(rng) < dens) rows.push_back(r);
    if (i == 3) {
      rows.clear();
      for (int r = 0; r < 5; ++r) rows.push_back(r);
    }
    int tail = (int)rows.size();
    if (i % 3 == 1) { /* a run to n - 1 */
      const int from = n - 1 - (int)(rng() % (n / 4));
      while (!rows.empty() && rows.back() >= from) rows.pop_back();
      tail = (int)rows.size();
      for (int r = from; r < n; ++r) rows.push_back(r);
    }
    schurcol &l = s->col[i];
    l.cnt = (int)rows.size();
    l.idx = memman_allocn<int32_t>(s->mm, std::max<size_t>(rows.size(), 1));
    l.val = memman_allocn<double>(s->mm, std::max<size_t>(rows.size(), 1));
    for (int k = 0; k < l.cnt; ++k) {
      l.idx[k] = rows[k];
      l.val[k] = u(rng);
      c.v[i][rows[k]] = l.val[k];
    }
    s->runstart[i] = tail;
  }
  for (int i = 0; i < ncol0; ++i) s->wgt[i] = i % 2 ? 1.0 : -1.0;
  for (int k = 0; k < ndef; ++k) {
    s->defcol[k] = k * 7;
    s->defval[k] = k == 0 ? 0.0 : (k % 2 ? -2.5 : 3.0);
  }
  s->ncol = ncol;
  s->ndef = ndef;
  return c;
}

class ParSchur : public testalloc::MemmanFixture {};

TEST_F(ParSchur, KernelsAgreeWithDenseReferences) {
  PoolGuard guard;
  const int ncol0 = 40, ndef = 5, ncol = ncol0 + ndef;
  for (int n : {600, 5000}) {
    team_of(4);
    symschur *s = symschur_make(n, ncol0, ndef, nullptr, nullptr, mm);
    ASSERT_NE(s, nullptr);
    const Cols C = fill(s, ncol0, ndef, 17 + n);
    std::mt19937 rng(n);
    std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.5, 2.0);
    std::vector<double> D(n), x(n), cf(ncol);
    for (int r = 0; r < n; ++r) D[r] = (r % 3 ? 1.0 : -1.0) * pos(rng), x[r] = u(rng);
    for (auto &v : cf) v = u(rng);
    symface fx{};
    fx.diag = D.data();
    const double shift = 0.75;
    /* dense references */
    std::vector<double> S((size_t)ncol * ncol), S1((size_t)ncol * ncol), dots(ncol), y0(n), yref(n);
    double smax = 0.0;
    for (int i = 0; i < ncol; ++i)
      for (int j = i; j < ncol; ++j) {
        double a = 0.0, b = 0.0;
        for (int r = 0; r < n; ++r) {
          a += C.v[j][r] * C.v[i][r] / D[r];
          b += C.v[j][r] * C.v[i][r];
        }
        if (i == j) {
          const double w = i < ncol0 ? s->wgt[i] : (s->defval[i - ncol0] < 0.0 ? shift : -shift);
          a += w;
          b += w;
        }
        S[(size_t)i * ncol + j] = a;
        S1[(size_t)i * ncol + j] = b;
        smax = std::max({smax, std::fabs(a), std::fabs(b)});
      }
    for (int i = 0; i < ncol; ++i) {
      double a = 0.0;
      for (int r = 0; r < n; ++r) a += C.v[i][r] * x[r];
      dots[i] = a;
    }
    for (int r = 0; r < n; ++r) {
      y0[r] = u(rng);
      double a = y0[r];
      for (int i = 0; i < ncol; ++i) a -= cf[i] * C.v[i][r];
      yref[r] = a;
    }
    for (int T : {4, 8, 2}) {
      team_of(T);
      const std::string what = "n " + std::to_string(n) + " threads " + std::to_string(T);
      std::vector<double> work((size_t)T * n, 0.0);
      for (int divide : {1, 0}) {
        for (int i = 0; i < ncol; ++i) s->sptr[i] = nullptr;
        psschur_formschur(s, shift, &fx, divide, work.data());
        const std::vector<double> &R = divide ? S : S1;
        double e = 0.0;
        for (int i = 0; i < ncol; ++i) {
          EXPECT_EQ(s->sptr[i], s->scol[i]) << what;
          for (int j = i; j < ncol; ++j) e = std::max(e, std::fabs(s->scol[i][j - i] - R[(size_t)i * ncol + j]));
        }
        EXPECT_LE(e, 1e-13 * smax) << what << " divide " << divide;
        for (double w : work) ASSERT_EQ(w, 0.0) << what;
      }
      std::vector<double> out(ncol, 0.0);
      psschur_coldots(out.data(), s, x.data());
      for (int i = 0; i < ncol; ++i) EXPECT_NEAR(out[i], dots[i], 1e-13 * (1.0 + std::fabs(dots[i]))) << what;
      std::vector<double> y = y0;
      std::vector<int32_t> rowcnt(n);
      psschur_colupdate(y.data(), s, cf.data(), rowcnt.data());
      for (int r = 0; r < n; ++r) EXPECT_NEAR(y[r], yref[r], 1e-13 * (1.0 + std::fabs(yref[r]))) << what;
      EXPECT_EQ(s->thrready, T) << what;
      /* column 3 lies below the first boundary: thread 0's alone */
      for (int b = 0; b < T - 1; ++b) EXPECT_EQ(s->thrpos[(size_t)b * ncol0 + 3], s->col[3].cnt) << what;
      /* the boundaries split every dense column at one row */
      for (int b = 0; b < T - 1; ++b) {
        int lo = -1, hi = n;
        for (int i = 0; i < ncol0; ++i) {
          const int k = s->thrpos[(size_t)b * ncol0 + i];
          if (k > 0) lo = std::max(lo, s->col[i].idx[k - 1]);
          if (k < s->col[i].cnt) hi = std::min(hi, s->col[i].idx[k]);
        }
        EXPECT_LT(lo, hi) << what << " boundary " << b;
      }
    }
    symschur_free(&s);
    EXPECT_EQ(s, nullptr);
  }
}

TEST_F(ParSchur, ElementwiseKernels) {
  PoolGuard guard;
  for (int T : {2, 4, 8}) {
    team_of(T);
    for (int n : {3, 1000, 1001}) { /* 3 < T at 4 and 8: idle threads add 0 */
      std::mt19937 rng(n + T);
      std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.5, 2.0);
      std::vector<double> r(n), a(n), b(n), d(n), p(n), x(n);
      for (int i = 0; i < n; ++i) r[i] = u(rng), a[i] = u(rng), b[i] = u(rng), d[i] = pos(rng), p[i] = u(rng), x[i] = u(rng);
      std::vector<double> rr = r, xx = x, xd = x;
      double sum = -1.0, ref = 0.0;
      psschur_residual(rr.data(), n, a.data(), b.data(), &sum);
      for (int i = 0; i < n; ++i) {
        const double v = r[i] + (a[i] - b[i]);
        EXPECT_EQ(rr[i], v);
        ref += v * v;
      }
      EXPECT_NEAR(sum, ref, 1e-13 * ref);
      psschur_divdiag(n, xd.data(), d.data());
      for (int i = 0; i < n; ++i) EXPECT_EQ(xd[i], x[i] / d[i]);
      psschur_adddiv(xx.data(), n, p.data(), d.data(), 0);
      EXPECT_TRUE(xx == x);
      psschur_adddiv(xx.data(), n, p.data(), d.data(), 1);
      for (int i = 0; i < n; ++i) EXPECT_EQ(xx[i], x[i] + p[i] / d[i]);
    }
  }
}

/* A team larger than the object's table: the table is regrown before the
 * region; without memory for it the dense columns go serially, with the
 * same values. */
TEST_F(ParSchur, SplitTableRegrowth) {
  PoolGuard guard;
  team_of(2);
  const int n = 2000, ncol0 = 12, ndef = 2;
  symschur *s = symschur_make(n, ncol0, ndef, nullptr, nullptr, mm);
  ASSERT_NE(s, nullptr);
  const Cols C = fill(s, ncol0, ndef, 5);
  std::vector<double> c(ncol0 + ndef), y0(n), ref(n);
  for (int i = 0; i < ncol0 + ndef; ++i) c[i] = 0.5 + i;
  for (int r = 0; r < n; ++r) {
    y0[r] = std::cos(1.0 + r);
    ref[r] = y0[r];
    for (int i = 0; i < ncol0 + ndef; ++i) ref[r] -= c[i] * C.v[i][r];
  }
  std::vector<int32_t> rowcnt(n);
  team_of(8);
  for (int fail : {1, 0}) {
    testalloc::fail_at() = fail ? testalloc::calls() + 1 : 0;
    std::vector<double> y = y0;
    psschur_colupdate(y.data(), s, c.data(), rowcnt.data());
    testalloc::fail_at() = 0;
    EXPECT_EQ(s->thrready == 8, !fail);
    for (int r = 0; r < n; ++r) EXPECT_NEAR(y[r], ref[r], 1e-13 * (1.0 + std::fabs(ref[r]))) << fail;
  }
  symschur_free(&s);
}

/* The locked deferral: a column present is added to even in a full set, a
 * new one is refused by a full set or a negative counter. */
TEST_F(ParSchur, SchurAddRules) {
  symschur *s = symschur_make(20, 2, 3, nullptr, nullptr, mm);
  ASSERT_NE(s, nullptr);
  s->ncol = 2; /* the dense columns */
  EXPECT_EQ(pcholfac_schuradd(nullptr, s, 5, 1.5), 1);
  EXPECT_EQ(s->ndef, 1);
  EXPECT_EQ(s->ncol, 3);
  EXPECT_EQ(s->defcol[0], -1 - 5);
  EXPECT_EQ(s->defslot[5], 1);
  EXPECT_EQ(s->defval[0], 1.5);
  EXPECT_EQ(s->addcnt, 1);
  EXPECT_EQ(pcholfac_schuradd(nullptr, s, 5, 2.0), 1); /* present: added */
  EXPECT_EQ(s->defval[0], 3.5);
  EXPECT_EQ(s->ndef, 1);
  EXPECT_EQ(pcholfac_schuradd(nullptr, s, 9, -1.0), 1);
  EXPECT_EQ(pcholfac_schuradd(nullptr, s, 11, -2.0), 1);
  EXPECT_EQ(s->ndef, 3); /* full */
  EXPECT_EQ(pcholfac_schuradd(nullptr, s, 12, 1.0), 0);
  EXPECT_EQ(s->defslot[12], 0);
  EXPECT_EQ(pcholfac_schuradd(nullptr, s, 9, 4.0), 1);
  EXPECT_EQ(s->defval[1], 3.0);
  EXPECT_EQ(s->addcnt, 6);
  symschur_free(&s);

  s = symschur_make(20, 0, 3, nullptr, nullptr, mm);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(pcholfac_schuradd(nullptr, s, 4, 1.0), 1);
  s->addcnt = -1; /* no new columns */
  EXPECT_EQ(pcholfac_schuradd(nullptr, s, 6, 1.0), 0);
  EXPECT_EQ(pcholfac_schuradd(nullptr, s, 4, 1.0), 1);
  EXPECT_EQ(s->defval[0], 2.0);
  EXPECT_EQ(s->addcnt, -1);
  EXPECT_EQ(s->ndef, 1);
  symschur_free(&s);
}

/* 8 threads × 10,000 integer adds on 64 positions sum exactly. */
TEST_F(ParSchur, SchurAddFromEightThreads) {
  PoolGuard guard;
  team_of(8);
  symschur *s = symschur_make(64, 0, 64, nullptr, nullptr, mm);
  ASSERT_NE(s, nullptr);
  auto body = [&](int32_t t) {
    for (int k = 0; k < 10000; ++k) pcholfac_schuradd(nullptr, s, (t * 7 + k) % 64, (double)(k % 5 + 1));
  };
  parblas_region(8, body);
  std::vector<double> want(64, 0.0);
  for (int t = 0; t < 8; ++t)
    for (int k = 0; k < 10000; ++k) want[(t * 7 + k) % 64] += k % 5 + 1;
  EXPECT_EQ(s->ndef, 64);
  EXPECT_EQ(s->addcnt, 80000);
  for (int j = 0; j < 64; ++j) {
    ASSERT_GT(s->defslot[j], 0) << j;
    EXPECT_EQ(s->defval[s->defslot[j] - 1], want[j]) << j;
    EXPECT_EQ(s->defcol[s->defslot[j] - 1], -1 - j);
  }
  symschur_free(&s);
}

}  // namespace
