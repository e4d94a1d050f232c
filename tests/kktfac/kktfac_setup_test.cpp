/* Type-2 set-up of the augmented system on Netlib matrices and small
 * cases: the factor's structure against an independent elimination, the
 * statistics, the input forms of A and R, allocation failure and the
 * progress callback. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kfac/kktfac.h"
#include "kktfac/kktfac_support.h"

namespace {

using kkttest::Amat;
using kkttest::Extra;
using kkttest::Sp;
using kkttest::Vecs;
using symtest::CountingMM;

/* The factor of kk against the augmented graph of A and x, and the
 * statistics the set-up leaves. */
void checkfactor(kktfac *kk, const Amat &A, const Extra &x, const std::string &what) {
  ASSERT_NE(kk->sf, nullptr) << what;
  EXPECT_TRUE(kkttest::holdsPattern(kk->sf, kkttest::augmentedGraph(A, x))) << what;
  EXPECT_TRUE(symface_isnumalloc(kk->sf)) << what;
  const kktfacstat *st = kktfac_getstat(kk);
  EXPECT_EQ(st->ktpe, 2);
  EXPECT_EQ(st->order, A.n + A.m) << what;
  EXPECT_EQ(st->nq, (int)x.qi.size()) << what;
  EXPECT_EQ(st->nzl, symface_getnzl(kk->sf)) << what;
  const int64_t ds = st->densesize;
  EXPECT_EQ(ds, symface_getdensesize(kk->sf));
  EXPECT_EQ(st->spnzl, st->nzl - ds * (ds + 1) / 2) << what;
  EXPECT_EQ(st->facflops, symface_getfacflops(kk->sf));
  EXPECT_EQ(st->nzin, (int)symface_getnzin(kk->sf));
  const cputimer tpat = st->tpat;
  EXPECT_EQ(tpat, kk->sf->tsymfac);
  EXPECT_EQ(kktfac_getstat(kk)->tpat, tpat);
}

class KktfacSetupNetlib : public ::testing::TestWithParam<const char *> {};

TEST_P(KktfacSetupNetlib, FactorHoldsTheAugmentedPattern) {
  Amat A;
  if (!kkttest::netlibA(GetParam(), &A)) GTEST_SKIP() << "no data for " << GetParam();
  for (int variant = 0; variant < 2; ++variant) {
    const Extra x = variant ? kkttest::randomExtra(A, A.n / 10 + 3, true, 17) : Extra{};
    CountingMM cm;
    kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 2);
    ASSERT_NE(kk, nullptr);
    {
      kkttest::Setup s(A, x, cm.mm);
      int out = -1;
      ASSERT_EQ(kktfac_autosetup(kk, nullptr, (int)x.qi.size(), x.qi.data(), x.qj.data(),
                                 nullptr, nullptr, nullptr, nullptr,
                                 x.R.empty() ? nullptr : s.R.a, nullptr, 0, s.acol.a, s.arow.a,
                                 nullptr, nullptr, &out),
                0)
          << GetParam();
      EXPECT_EQ(out, 0);
      checkfactor(kk, A, x, std::string(GetParam()) + (variant ? " with H and R" : ""));
    }
    kktfac_free(&kk);
    EXPECT_EQ(cm.outstanding(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Netlib, KktfacSetupNetlib,
                         ::testing::Values("afiro", "sc50a", "adlittle", "share1b", "scagr25",
                                           "ship04s", "25fv47"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           std::string s = i.param;
                           for (char &c : s)
                             if (!isalnum((unsigned char)c)) c = '_';
                           return s;
                         });

/* A as acol alone, as arow alone (the set-up's own copy), both (acol in
 * any row order, rebuilt), and R alone: the structure holds each time. */
TEST(KktfacSetup, InputForms) {
  Amat A;
  if (!kkttest::netlibA("sc50a", &A)) GTEST_SKIP() << "no data for sc50a";
  const Extra x = kkttest::randomExtra(A, 20, true, 4);
  CountingMM cm;
  kkttest::Setup s(A, x, cm.mm);
  Sp R(x.R, A.n, cm.mm);
  /* R holding A ∪ R alone */
  Vecs both = A.rows();
  for (int i = 0; i < A.m; ++i) {
    std::set<int> have;
    for (auto &e : both[i]) have.insert(e.first);
    for (auto &e : x.R[i])
      if (!have.count(e.first)) both[i].push_back(e);
  }
  Sp Ronly(both, A.n, cm.mm);
  /* a copy of A by columns in another row order */
  Vecs scrambled = A.cols;
  for (auto &c : scrambled) std::reverse(c.begin(), c.end());
  Sp scr(scrambled, A.m, cm.mm);
  struct Case {
    const char *what;
    spmat *acol, *arow, *R;
  } cases[] = {
      {"acol and R", s.acol.a, nullptr, R.a},
      {"arow and R", nullptr, s.arow.a, R.a},
      {"acol, arow and R", scr.a, s.arow.a, R.a},
      {"R alone", nullptr, nullptr, Ronly.a},
  };
  for (const Case &c : cases) {
    const long before = cm.outstanding();
    kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 2);
    ASSERT_EQ(kktfac_autosetup(kk, nullptr, (int)x.qi.size(), x.qi.data(), x.qj.data(), nullptr,
                               nullptr, nullptr, nullptr, c.R, nullptr, 0, c.acol, c.arow, nullptr,
                               nullptr, nullptr),
              0)
        << c.what;
    checkfactor(kk, A, x, c.what);
    kktfac_free(&kk);
    EXPECT_EQ(cm.outstanding(), before) << c.what;
  }
  /* acol rebuilt from arow: rows ascending, the same entries */
  for (int j = 0; j < A.n; ++j) {
    std::vector<std::pair<int, double>> col;
    for (int32_t q = scr.a->ptrb[j]; q < scr.a->ptre[j]; ++q)
      col.push_back({scr.a->sub[q], scr.a->val[q]});
    ASSERT_EQ(col, A.cols[j]) << j;
  }
}

/* No rows: the factor of the variables' pattern alone. */
TEST(KktfacSetup, NoConstraints) {
  CountingMM cm;
  Amat A;
  A.m = 0;
  A.n = 6;
  A.cols.assign(6, {});
  Extra x;
  x.qi = {1, 2, 5, 3, 4};
  x.qj = {0, 1, 0, 3, 2};
  kktfac *kk = kktfac_make(cm.mm, nullptr, 0, 6, 2);
  {
    kkttest::Setup s(A, x, cm.mm);
    ASSERT_EQ(s.run(kk, x), 0);
    checkfactor(kk, A, x, "m = 0");
  }
  kktfac_free(&kk);
  /* and with nothing at all */
  kk = kktfac_make(cm.mm, nullptr, 0, 0, 2);
  ASSERT_EQ(kktfac_autosetup(kk, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(kktfac_getstat(kk)->order, 0);
  kktfac_free(&kk);
  EXPECT_EQ(cm.outstanding(), 0);
}

/* Every allocation failing in turn, for each form of A: answer 1 and
 * nothing left behind after kktfac_free, until the set-up goes through. */
TEST(KktfacSetup, AllocationFailureAtEveryStep) {
  Amat A;
  if (!kkttest::netlibA("sc50a", &A)) GTEST_SKIP() << "no data for sc50a";
  const Extra x = kkttest::randomExtra(A, 10, true, 8);
  CountingMM cm;
  kkttest::Setup s(A, x, cm.mm);
  const long base = cm.outstanding();
  for (int form = 0; form < 3; ++form) {
    int failures = 0;
    for (long k = 1;; ++k) {
      kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 2);
      ASSERT_NE(kk, nullptr);
      cm.failat(k);
      const int rc = s.run(kk, x, form);
      const bool failed = cm.failed();
      cm.failat(0);
      /* a failed shrinking of a block is no failure of the set-up */
      if (failed && rc != 0) {
        EXPECT_EQ(rc, 1) << "form " << form << " allocation " << k;
        ++failures;
      } else {
        ASSERT_EQ(rc, 0) << "form " << form << " allocation " << k;
        checkfactor(kk, A, x, "after a failed allocation");
      }
      kktfac_free(&kk);
      EXPECT_EQ(cm.outstanding(), base) << "form " << form << " allocation " << k;
      if (!failed) break;
    }
    EXPECT_GT(failures, 5) << form;
  }
}

double clock_now = 0.0;
double fakeclock() { return clock_now += 2.0; }

/* A callback that asks to stop ends the ordering: answer 7. */
TEST(KktfacSetup, CallbackStopsTheOrdering) {
  Amat A;
  if (!kkttest::netlibA("25fv47", &A)) GTEST_SKIP() << "no data for 25fv47";
  CountingMM cm;
  const Extra x;
  kkttest::Setup s(A, x, cm.mm);
  sord_putwallclock(fakeclock);
  for (int code : {0, 2}) {
    kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 2);
    int calls = 0;
    kktfac_putorder(kk, code);
    kktfac_putcallback(kk, 0.0, &calls, [](void *h) {
      ++*static_cast<int *>(h);
      return 1;
    });
    EXPECT_EQ(s.run(kk, x), 7) << code;
    EXPECT_GT(calls, 0);
    kktfac_free(&kk);
  }
  sord_putwallclock(nullptr);
}

}  // namespace
