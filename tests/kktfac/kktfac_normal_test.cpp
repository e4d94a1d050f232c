/* Normal equations: set-up, forming and factorization against the dense
 * M = A·diag(D)⁻¹·Aᵀ written in the test. */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kfac/kktfac.h"
#include "kktfac/kktfac_normal_support.h"

namespace {

using namespace kkttest;
using symtest::CountingMM;

/* Fixtures: a base random A changed to show one feature each. */
struct Case {
  const char *name;
  std::function<void(Amat &)> change;
  int dupflag;
};

Amat fixture(const Case &c) {
  Amat A = randomA(60, 150, 3, 11);
  c.change(A);
  return A;
}

const std::vector<Case> &cases() {
  static const std::vector<Case> cs = {
      {"plain", [](Amat &) {}, 0},
      {"parallel", [](Amat &A) {
         A.cols[7] = A.cols[3];
         for (auto &e : A.cols[7]) e.second *= 2.5;
         A.cols[90] = A.cols[3];
         for (auto &e : A.cols[90]) e.second *= -4.0;
       }, 1},
      {"singletons", [](Amat &A) {
         A.cols[5] = {{17, 3.0}};
         A.cols[6] = {{17, -2.0}};
         A.cols[8] = {{17, 0.5}};
         A.cols[9] = {{40, 1.5}};
       }, 1},
      {"emptyrow", [](Amat &A) {
         for (auto &c : A.cols) {
           std::vector<Entry> k;
           for (auto &e : c)
             if (e.first != 23) k.push_back(e);
           c = k;
         }
       }, 0},
      {"densecol", [](Amat &A) {
         for (int j : {0, 1, 2}) {
           A.cols[j].clear();
           for (int i = 0; i < A.m; i += 1) A.cols[j].push_back({i, 1.0 + 0.01 * i + j});
         }
       }, 0},
  };
  return cs;
}

TEST(KktfacNormal, FormedStorageAndFactorMatchTheDenseMatrix) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const Amat A = fixture(c);
    const std::vector<double> D = randomD(A.n, 2.0, 5);
    const Dense M = normalM(A, D);
    CountingMM cm;
    {
      Normal ne(A, cm.mm, 0, c.dupflag);
      ASSERT_EQ(ne.rc, 0);
      ASSERT_NE(ne.kk->sf, nullptr);
      ne.form(D);
      const Dense S = storedM(ne.kk->sf, A.m);
      Dense Mx = M;
      /* an empty row is formed as zero; the factor supplies its unit pivot */
      for (int i = 0; i < A.m; ++i)
        if (symface_getcolflag(ne.kk->sf, i) & PF_EXCL) Mx[i][i] = 0.0;
      EXPECT_LE(maxdiff(S, Mx), 1e-12 * maxabs(M));
      ASSERT_EQ(ne.factor(D), 0);
      EXPECT_EQ(ne.kk->stat.nnumfac, 1);
      EXPECT_LE(maxdiff(rebuiltM(ne.kk->sf, A.m), M), 1e-10 * maxabs(M));
    }
    EXPECT_EQ(cm.outstanding(), 0);
  }
}

}  // namespace
