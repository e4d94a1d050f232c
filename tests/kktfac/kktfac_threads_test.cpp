/* The set-up of the augmented system on 1, 4 and 8 threads: with n > 2m
 * the count of A·Aᵀ of the dense-variable preparation runs on the pool,
 * and the factor must not depend on the thread count.  KktfacThreads also
 * runs under ThreadSanitizer. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kfac/kktfac.h"
#include "kktfac/kktfac_normal_support.h"
#include "kktfac/kktfac_support.h"

namespace {

using kkttest::Amat;
using kkttest::Extra;
using symtest::CountingMM;

struct Result {
  std::vector<int> perm;
  int64_t nzl = -1;
};

Result setup(const Amat &A, const Extra &x, int t, int dense, int code) {
  kkttest::use_threads(t);
  CountingMM cm;
  Result r;
  {
    kkttest::Setup s(A, x, cm.mm);
    const long before = cm.outstanding();
    kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 2);
    kktfac_putdense(kk, dense);
    kktfac_putorder(kk, code);
    EXPECT_EQ(s.run(kk, x), 0) << t;
    if (kk->sf) {
      r.perm.assign(symface_getperm(kk->sf), symface_getperm(kk->sf) + A.n + A.m);
      r.nzl = symface_getnzl(kk->sf);
      EXPECT_EQ(kktfac_getstat(kk)->nzl, r.nzl);
    }
    kktfac_free(&kk);
    EXPECT_EQ(cm.outstanding(), before);
  }
  kkttest::use_threads(1);
  return r;
}

void samefactor(const char *name, int code, const std::vector<int> &teams) {
  kkttest::PoolGuard guard;
  Amat A;
  if (!kkttest::netlibA(name, &A)) GTEST_SKIP() << "no data for " << name;
  ASSERT_GT(A.n, 2 * A.m) << name;
  const Extra x = kkttest::randomExtra(A, 50, false, 6);
  const int dense = 40;
  const Result one = setup(A, x, 1, dense, code);
  ASSERT_EQ((int)one.perm.size(), A.n + A.m);
  for (int t : teams) {
    const Result r = setup(A, x, t, dense, code);
    EXPECT_EQ(r.nzl, one.nzl) << name << " t " << t;
    EXPECT_TRUE(r.perm == one.perm) << name << " t " << t;
  }
}

TEST(KktfacThreads, Fit2pSameFactorOnEveryTeam) { samefactor("fit2p", 0, {4, 8}); }

/* The thread count enters only the dense preparation, so the quick
 * priority ordering serves (the default one needs seconds on this graph). */
TEST(KktfacTeams, Osa07SameFactorOnEveryTeam) { samefactor("osa-07", 1, {4, 8}); }

}  // namespace

namespace {

/* The normal equations of small LPs with dense columns: the solve at
 * 2, 4 and 8 threads agrees with the serial one. */
std::vector<double> normalsolve(const Amat &A, int t) {
  kkttest::use_threads(t);
  CountingMM cm;
  std::vector<double> x(A.m);
  {
    kkttest::Normal ne(A, cm.mm, 40);
    EXPECT_EQ(ne.rc, 0);
    const std::vector<double> D = kkttest::randomD(A.n, 3.0, 5);
    EXPECT_EQ(ne.factor(D), 0);
    std::vector<double> b(A.m);
    for (int i = 0; i < A.m; ++i) b[i] = std::sin(0.7 * i + 1.0);
    int il = 0, rl = 0;
    kktfac_getwszet(ne.kk, &il, &rl);
    std::vector<double> w(rl + 1);
    EXPECT_EQ(kktfac_adasolve(ne.kk, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, b.data(), x.data(), nullptr,
                              nullptr, rl, w.data()),
              0);
  }
  EXPECT_EQ(cm.outstanding(), 0);
  kkttest::use_threads(1);
  return x;
}

TEST(KktfacThreads, NormalEquationsAgreeWithSerial) {
  kkttest::PoolGuard guard;
  for (const char *name : {"afiro", "sc50a", "share1b", "israel"}) {
    Amat A;
    if (!kkttest::netlibA(name, &A)) continue;
    const kkttest::Dense M = kkttest::normalM(A, kkttest::randomD(A.n, 3.0, 5));
    std::vector<double> b(A.m);
    for (int i = 0; i < A.m; ++i) b[i] = std::sin(0.7 * i + 1.0);
    const std::vector<double> one = normalsolve(A, 1);
    double xn = 0.0;
    for (double v : one) xn = std::max(xn, std::fabs(v));
    EXPECT_LE(kkttest::relres(M, one, b), 1e-10) << name;
    /* the summation order differs with the team: agreement up to the
     * conditioning (israel's M is ill-conditioned at this D) */
    for (int t : {2, 4, 8}) {
      const std::vector<double> x = normalsolve(A, t);
      EXPECT_LE(kkttest::relres(M, x, b), 1e-10) << name << " t " << t;
      double d = 0.0;
      for (int i = 0; i < A.m; ++i) d = std::max(d, std::fabs(x[i] - one[i]));
      EXPECT_LE(d, 1e-5 * xn) << name << " t " << t;
    }
  }
}

}  // namespace

namespace {

/* The threaded fill (A with more than 1000 entries, n > 100, A by rows at
 * hand) stores the lower triangle of M as the dense matrix has it, on 2, 4
 * and 8 threads; the factor built on it solves M. */
TEST(KktfacThreads, FormingTwinStoresTheDenseMatrix) {
  kkttest::PoolGuard guard;
  Amat A = kkttest::randomA(300, 900, 3, 29);
  for (int j : {5, 6}) A.cols[j] = {{17, 1.0 + j}};
  const std::vector<double> D = kkttest::randomD(A.n, 2.0, 31);
  const kkttest::Dense M = kkttest::normalM(A, D);
  for (int t : {2, 4, 8}) {
    kkttest::use_threads(t);
    CountingMM cm;
    {
      kkttest::Normal ne(A, cm.mm, 0, 1);
      ASSERT_EQ(ne.rc, 0);
      ASSERT_GT(ne.kk->stat.amaxsze, 1000);
      ne.form(D);
      EXPECT_LE(kkttest::maxdiff(kkttest::storedM(ne.kk->sf, A.m), M),
                1e-12 * kkttest::maxabs(M))
          << t;
      ASSERT_EQ(ne.factor(D), 0);
      EXPECT_LE(kkttest::maxdiff(kkttest::rebuiltM(ne.kk->sf, A.m), M),
                1e-10 * kkttest::maxabs(M))
          << t;
    }
    EXPECT_EQ(cm.outstanding(), 0);
  }
  kkttest::use_threads(1);
}

}  // namespace

namespace {

/* The factor of the normal equations at a given team size does not depend
 * on the order in which the workers finish: the pivots, bit for bit, and
 * the deferred positions in their slots are the same in every run; so are
 * the solves with it, of one right-hand side and of a pair (the pair
 * takes the two-team forms of the forward walk).  The set-up orders by
 * minimum fill: the nested dissection's tries depend on measured time, and
 * another order is another factor. */
struct Outcome {
  kkttest::Fingerprint fp;
  std::vector<double> one, pair; /* solution of b, of (b, c) end to end */
  bool operator==(const Outcome &o) const {
    return fp == o.fp && one.size() == o.one.size() && pair.size() == o.pair.size() &&
           std::memcmp(one.data(), o.one.data(), sizeof(double) * one.size()) == 0 &&
           std::memcmp(pair.data(), o.pair.data(), sizeof(double) * pair.size()) == 0;
  }
};

Outcome normalfactor(const Amat &A, const std::vector<double> &D) {
  CountingMM cm;
  Outcome out;
  {
    kkttest::Normal ne(A, cm.mm, 40, 0, nullptr, 0, nullptr, 2);
    EXPECT_EQ(ne.rc, 0);
    EXPECT_EQ(ne.factor(D), 0);
    out.fp = kkttest::fingerprint(ne.kk->sf);
    const int m = A.m;
    std::vector<double> b(m), c(m), x(m), y(m), z(m);
    for (int i = 0; i < m; ++i) b[i] = std::cos(0.3 * i), c[i] = std::sin(0.7 * i);
    int il = 0, rl = 0;
    kktfac_getwszet(ne.kk, &il, &rl);
    std::vector<double> w(rl + 1);
    EXPECT_EQ(kktfac_adasolve(ne.kk, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, b.data(), x.data(), nullptr, nullptr, rl,
                              w.data()),
              0);
    const double *B[2] = {b.data(), c.data()};
    double *X[2] = {y.data(), z.data()};
    EXPECT_EQ(kktfac_adasolvemul(ne.kk, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, 2, B, X, nullptr, nullptr, rl,
                                 w.data()),
              0);
    out.one = x;
    out.pair = y;
    out.pair.insert(out.pair.end(), z.begin(), z.end());
  }
  EXPECT_EQ(cm.outstanding(), 0);
  return out;
}

void samefactor_runs(const std::vector<const char *> &names, const std::vector<int> &teams, int runs) {
  kkttest::PoolGuard guard;
  for (const char *name : names) {
    Amat A;
    if (!kkttest::netlibA(name, &A)) continue;
    for (int dk = 0; dk < 2; ++dk) {
      const std::vector<double> D = dk ? kkttest::randomD(A.n, 4.0, 13) : std::vector<double>(A.n, 1.0);
      for (int t : teams) {
        kkttest::use_threads(t);
        const Outcome first = normalfactor(A, D);
        for (int r = 1; r < runs; ++r)
          EXPECT_TRUE(normalfactor(A, D) == first) << name << " t " << t << " D " << dk << " run " << r;
      }
    }
  }
  kkttest::use_threads(1);
}

/* qap8: dependent rows and deferred pivots; stocfor2: the threaded fill
 * by column lists; scfxm3: the top of the tree.  The sanitizer builds,
 * ten times slower, take two of them at four threads. */
TEST(KktfacThreads, SameFactorFromRunToRun) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  samefactor_runs({"qap8", "stocfor2"}, {4}, 2);
#else
  samefactor_runs({"qap8", "stocfor2", "scfxm3"}, {2, 4, 8}, 3);
#endif
}

}  // namespace
