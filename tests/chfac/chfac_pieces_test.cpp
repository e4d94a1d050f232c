/* The threaded pieces against their serial forms at 2, 3, 4 and 8
 * threads: the dense block factorization (a replaced column among the
 * panels), the dense trailing update through whole factorizations with
 * blocks smaller than the team, up to twice the team and of 700 columns,
 * the dense-block solves, the diagonal step, and the size rule of the
 * threaded push. */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "chfac/chfac_support.h"
#include "openmp/kthread.h"
#include "openmp/pcholfac.h"

using namespace chtest;

namespace {

const std::vector<int> &teams() {
  static const std::vector<int> all{2, 3, 4, 8}, few{2, 4};
  return sanitized ? few : all;
}

/* A pool of exactly t threads. */
void team_of(int t) {
  kopenmp_setnumthreads(1);
  ASSERT_EQ(kopenmp_setnumthreads(t), t);
}

/* The factor object the dense kernels read: pivot rule, flags, D, and the
 * per-thread pointer and dense buffers of a team of T. */
struct DenseHost {
  CountingMM cm;
  symface *f = nullptr;
  std::vector<double> work2;
  std::vector<double *> ptrbuf;
  DenseHost(int n, int width, int T) {
    f = symface_make(1e-13, 1e-12, 0.5, 2, 32, 1024, 0, 0, 0, n, nullptr, cm.mm, nullptr);
    f->pivtolx = 1e-13;
    f->pivtolsqrt = std::sqrt(1e-13);
    f->diagspread = 1.0;
    f->maxwidth = width;
    work2.assign((size_t)symface_thrbufper(0) * T + 4096, 0.0);
    const int slots = width > 64 ? width : 64;
    ptrbuf.assign((size_t)n + 2 * (size_t)slots * T + 128, nullptr);
    f->work2 = work2.data();
    f->colptrbuf = ptrbuf.data();
  }
  void attach(Block &b) { f->diag = b.diag.data(); }
  ~DenseHost() {
    f->diag = nullptr;
    f->work2 = nullptr;
    f->colptrbuf = nullptr;
    symface_free(&f);
    EXPECT_EQ(cm.outstanding(), 0);
  }
};

double colsdiff(const Block &a, const Block &b) {
  double e = 0.0;
  for (int c = 0; c < a.ncol; ++c)
    for (size_t r = 0; r < a.col[c].size(); ++r) e = std::max(e, std::fabs(a.col[c][r] - b.col[c][r]));
  return e;
}

TEST(ChfacThreadsPieces, DenseFactorizationAsSerial) {
  const std::vector<int> ks = sanitized ? std::vector<int>{31, 64, 65, 129}
                                        : std::vector<int>{31, 32, 63, 64, 65, 128, 129, 300};
  for (int T : teams()) {
    for (int k : ks)
      for (int extra : {0, 50, 200}) {
        const int m = k + extra;
        const std::string what = std::to_string(k) + " x " + std::to_string(m) + " threads " + std::to_string(T);
        const int zero = k / 2 + 3 < k ? k / 2 + 3 : k - 1; /* a replaced column inside a panel */
        Block s(k, m, 5 + k + m, zero), p = s;
        p.cp.clear();
        for (int q = 0; q < k; ++q) p.cp.push_back(p.col[q].data());
        {
          kopenmp_setnumthreads(1);
          DenseHost h(m, k, T);
          h.attach(s);
          chfac_blockfac(h.f, s.cp.data(), k, m, 1);
          ASSERT_TRUE(h.f->pivflag[zero] & PF_REPL) << what;
        }
        team_of(T);
        {
          DenseHost h(m, k, T);
          h.attach(p);
          const int64_t before = kthread_regioncount();
          pcholfac_densefac(h.f, p.cp.data(), k, m, 1, 0);
          if (k >= 64) {
            EXPECT_GT(kthread_regioncount(), before) << what;
          }
          EXPECT_TRUE(h.f->pivflag[zero] & PF_REPL) << what;
          for (int r = 1; r < m - zero; ++r) ASSERT_EQ(p.col[zero][r], 0.0) << what << " row " << r;
        }
        kopenmp_setnumthreads(1);
        EXPECT_LE(colsdiff(p, s), 1e-12) << what;
        double eD = 0.0;
        for (int c = 0; c < k; ++c) eD = std::max(eD, std::fabs(p.diag[c] - s.diag[c]) / std::fabs(s.diag[c]));
        EXPECT_LE(eD, 1e-12) << what;
      }
  }
}

/* Whole factorizations whose dense trailing block has d columns, updated
 * by two column groups: threaded equal to serial. */
TEST(ChfacThreadsPieces, DenseTrailingUpdateAsSerial) {
  for (int T : teams()) {
    for (int d : {T - 1, T + 1, 2 * T - 1, sanitized ? 200 : 700}) {
      const int k1 = 30, k2 = 20, a2 = k1 + 1, d0 = a2 + k2 + 1, n = d0 + d;
      std::vector<int> dpart;
      for (int r = d0; r < n; r += 2) dpart.push_back(r);
      const SymMat M = structured(n, {{0, k1, dpart}, {a2, k2, dpart}}, d, 17 + d);
      const std::string what = "d " + std::to_string(d) + " threads " + std::to_string(T);
      std::vector<double> serial, threaded;
      for (int run = 0; run < 2; ++run) {
        Options o = plain(0);
        o.threads = run ? T : 1;
        Factor F(M, o);
        ASSERT_TRUE(F.ok()) << what;
        ASSERT_EQ(F.f->densesize, d) << what;
        ASSERT_EQ(F.numfac(), 0) << what;
        EXPECT_LE(recon(F.f, F.M), 1e-12) << what;
        std::vector<double> &out = run ? threaded : serial;
        std::vector<double> v(n + 1);
        for (int j = 0; j < n; ++j) {
          int cnt;
          double dj;
          symface_getcol(F.f, j, &dj, &cnt, nullptr, v.data());
          out.insert(out.end(), v.begin(), v.begin() + cnt);
          out.push_back(dj);
        }
      }
      ASSERT_EQ(serial.size(), threaded.size()) << what;
      double e = 0.0, mx = 0.0;
      for (size_t i = 0; i < serial.size(); ++i) {
        e = std::max(e, std::fabs(serial[i] - threaded[i]));
        mx = std::max(mx, std::fabs(serial[i]));
      }
      EXPECT_LE(e, 1e-12 * mx) << what;
    }
  }
}

/* A unit lower block of k columns and m rows, columns from the diagonal. */
struct Tri {
  std::vector<std::vector<double>> col;
  std::vector<double *> cp;
  Tri(int k, int m, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    col.resize(k);
    for (int c = 0; c < k; ++c) {
      col[c].assign(m - c, 0.0);
      col[c][0] = 1.0;
      for (int r = 1; r < m - c; ++r) col[c][r] = u(rng) / std::sqrt((double)k);
      cp.push_back(col[c].data());
    }
  }
};

TEST(ChfacThreadsPieces, DenseSolvesAsSerial) {
  constexpr int MAXV = 10;
  for (int T : teams())
    for (int k : {63, 64, 65, 128, 129})
      for (int nvec : {1, 2, 10}) {
        const int m = k + 70;
        const std::string what = "k " + std::to_string(k) + " threads " + std::to_string(T) + " nvec " + std::to_string(nvec);
        Tri L(k, m, 3 + k);
        std::vector<std::vector<double>> X(nvec), R(nvec);
        std::mt19937 rng(k + nvec);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int v = 0; v < nvec; ++v) {
          X[v].resize(m);
          for (auto &x : X[v]) x = u(rng);
          R[v] = X[v];
          /* dense reference: L(0:k, 0:k) solve, then the rows below */
          for (int j = 0; j < k; ++j)
            for (int i = j + 1; i < m; ++i) R[v][i] -= L.col[j][i - j] * R[v][j];
        }
        team_of(T);
        std::vector<double *> V(nvec), P(m + 64);
        for (int v = 0; v < nvec; ++v) V[v] = X[v].data();
        std::vector<double> buf((size_t)2048 * T);
        pcholfac_densefwd(L.cp.data(), V.data(), P.data(), nvec, k, m, buf.data());
        for (int v = 0; v < nvec; ++v)
          for (int i = 0; i < m; ++i) ASSERT_NEAR(X[v][i], R[v][i], 1e-12 * (1.0 + std::fabs(R[v][i]))) << what;
        /* backward with the k × k triangle */
        for (int v = 0; v < nvec; ++v) {
          for (int j = k - 1; j >= 0; --j) {
            double s = R[v][j];
            for (int i = j + 1; i < k; ++i) s -= L.col[j][i - j] * R[v][i];
            R[v][j] = s;
          }
        }
        pcholfac_densebwd(L.cp.data(), V.data(), nvec, k);
        kopenmp_setnumthreads(1);
        for (int v = 0; v < nvec; ++v)
          for (int i = 0; i < k; ++i) ASSERT_NEAR(X[v][i], R[v][i], 1e-12 * (1.0 + std::fabs(R[v][i]))) << what;
        static_assert(MAXV == 10, "batches of ten");
      }
}

TEST(ChfacThreadsPieces, DiagonalStep) {
  for (int T : teams())
    for (int n : {1000, 1001})
      for (int nvec : {1, 3, 10}) {
        std::vector<double> D(n);
        for (int i = 0; i < n; ++i) D[i] = (i % 2 ? -1.0 : 1.0) * (1.0 + i % 7);
        symface fx{};
        fx.n = n;
        fx.diag = D.data();
        std::vector<std::vector<double>> X(nvec);
        std::vector<double *> V(nvec);
        for (int v = 0; v < nvec; ++v) {
          X[v].resize(n);
          for (int i = 0; i < n; ++i) X[v][i] = std::sin(1.0 + i + 17 * v);
          V[v] = X[v].data();
        }
        team_of(T);
        pcholfac_diagsolve(&fx, V.data(), nvec);
        kopenmp_setnumthreads(1);
        for (int v = 0; v < nvec; ++v)
          for (int i = 0; i < n; ++i) ASSERT_EQ(X[v][i], std::sin(1.0 + i + 17 * v) / D[i]) << n << " " << T;
      }
}

/* The threaded push opens its region at 11 segments or 31 rows from its
 * start on (R + 2 - start), or for a supernode at a tail of 21 rows. */
TEST(ChfacThreadsPieces, PushSizeRule) {
  /* rows R, start index, segments, several, tail */
  EXPECT_EQ(pcholfac_pushopens(30, 0, 10, 0, 0), 0);
  EXPECT_EQ(pcholfac_pushopens(31, 0, 10, 0, 0), 1);
  EXPECT_EQ(pcholfac_pushopens(30, 0, 11, 0, 0), 1);
  EXPECT_EQ(pcholfac_pushopens(40, 10, 10, 0, 0), 0); /* 30 rows from the start */
  EXPECT_EQ(pcholfac_pushopens(41, 10, 10, 0, 0), 1);
  EXPECT_EQ(pcholfac_pushopens(30, 0, 10, 1, 20), 0);
  EXPECT_EQ(pcholfac_pushopens(30, 0, 10, 1, 21), 1);
  EXPECT_EQ(pcholfac_pushopens(30, 0, 10, 0, 21), 0); /* the tail counts for supernodes only */
}

}  // namespace
