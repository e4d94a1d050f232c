/* The numeric factorization reproduces P·M·Pᵀ = L·D·Lᵀ on grids, random
 * sparse matrices, a dense trailing block and normal equations of Netlib
 * problems, in every variant; D agrees with a dense Cholesky of P·M·Pᵀ. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chfac/chfac_support.h"

using namespace chtest;

namespace {

#ifdef KORVA_HAVE_LAPACK
extern "C" void dpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info);
/* OpenBLAS's own threads only spin against the test's on a busy machine */
extern "C" void openblas_set_num_threads(int) __attribute__((weak));

/* D of P·M·Pᵀ = L·D·Lᵀ as the squared diagonal of its dense Cholesky
 * factor; empty when LAPACK fails. */
std::vector<double> lapackD(const symface *f, const SymMat &M) {
  const int n = M.n;
  std::vector<double> a((size_t)n * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (auto &e : M.col[j]) {
      const int p = f->iperm[e.first], q = f->iperm[j];
      a[(size_t)std::min(p, q) * n + std::max(p, q)] += e.second;
    }
  int info = 0;
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  dpotrf_("L", &n, a.data(), &n, &info);
  if (info != 0) return {};
  std::vector<double> d(n);
  for (int j = 0; j < n; ++j) d[j] = a[(size_t)j * n + j] * a[(size_t)j * n + j];
  return d;
}
#endif

/* A random sparse graph whose last nd nodes form a clique joined to the
 * rest. */
Graph denseTail(int n, int nd, unsigned seed) {
  Graph g = sordtest::random(n, 3.0, seed);
  for (int i = n - nd; i < n; ++i)
    for (int j = i + 1; j < n; ++j) g.edge(i, j);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> any(0, n - nd - 1), tail(n - nd, n - 1);
  for (int k = 0; k < n - nd; ++k) g.edge(any(rng), tail(rng));
  return g;
}

struct Case {
  std::string name;
  SymMat M;
  bool lapack;
  int mindense;
};

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"grid2_30", spd(sordtest::grid2(30, 30), 1), true, 0});
  c.push_back({"grid2_100", spd(sordtest::grid2(100, 100), 2), false, 0});
  c.push_back({"grid3_15", spd(sordtest::grid3(15), 3), true, 0});
  c.push_back({"random_2000", spd(sordtest::random(2000, 3.0, 4), 4), true, 0});
  c.push_back({"densetail_400", spd(denseTail(700, 420, 5), 5), false, 400});
  for (const char *name : {"25fv47", "pilot87", "dfl001"}) {
    if (sanitized && std::string(name) == "dfl001") continue;
    mpstest::ColMat A = netlib(name);
    if (A.m > 0) c.push_back({name, adat(A, 7), false, 0});
  }
  return c;
}

TEST(ChfacNumfac, ReconstructsInEveryVariant) {
  for (const Case &c : cases()) {
    const std::vector<int> perm = ndorder(c.M);
    ASSERT_EQ((int)perm.size(), c.M.n) << c.name;
    /* variant 2 chooses 0 or 1; the other one runs explicitly */
    int chosen = -1;
    for (int variant : {2, 0, 1}) {
      if (variant == chosen) continue;
      Options o;
      o.variant = variant;
      o.perm = perm;
      Factor F(c.M, o);
      ASSERT_TRUE(F.ok()) << c.name;
      if (variant != 2) {
        EXPECT_EQ(F.f->variant, variant) << c.name;
      } else {
        chosen = F.f->variant;
      }
      EXPECT_GE(F.f->densesize, c.mindense) << c.name;
      EXPECT_EQ(F.numfac(), 0) << c.name;
      EXPECT_LE(recon(F.f, F.M), 1e-12) << c.name << " variant " << variant;
      EXPECT_FALSE(anyrepl(F.f)) << c.name << " variant " << variant;
#ifdef KORVA_HAVE_LAPACK
      if (c.lapack && variant == 2) {
        auto d = lapackD(F.f, F.M);
        ASSERT_EQ((int)d.size(), F.M.n) << c.name;
        double worst = 0.0;
        for (int j = 0; j < F.M.n; ++j)
          worst = std::max(worst, std::fabs(F.f->diag[j] - d[j]) / std::fabs(d[j]));
        EXPECT_LE(worst, 1e-10) << c.name;
      }
#endif
    }
  }
}

}  // namespace

namespace {

TEST(ChfacNumfac, TinyOrders) {
  for (int n : {0, 1, 2}) {
    SymMat M(n);
    for (int i = 0; i < n; ++i) M.add(i, i, 2.0 + i);
    if (n == 2) M.add(1, 0, 1.0);
    Options o;
    o.identity = true;
    Factor F(M, o);
    ASSERT_TRUE(F.ok()) << n;
    EXPECT_EQ(F.numfac(), 0);
    EXPECT_LE(recon(F.f, F.M), 1e-15) << n;
    if (n == 2) {
      EXPECT_EQ(F.f->diag[0], 2.0);
      EXPECT_EQ(F.f->diag[1], 3.0 - 0.5);
    }
  }
}

}  // namespace
