/* The set-up of the augmented system on 1, 4 and 8 threads: with n > 2m
 * the count of A·Aᵀ of the dense-variable preparation runs on the pool,
 * and the factor must not depend on the thread count.  KktfacThreads also
 * runs under ThreadSanitizer. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kfac/kktfac.h"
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
