/* Normal equations: set-up, forming and factorization against the dense
 * M = A·diag(D)⁻¹·Aᵀ written in the test. */
#include <gtest/gtest.h>

#include <functional>
#include <map>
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
  // Edits the shared base matrix in place; fixture() hands it a fresh copy for each case.
  std::function<void(Amat &)> change;
  // Passed on to the set-up. It is 1 in the cases whose columns include multiples of one another,
  // which the set-up then links into chains.
  int dupflag;
};

// The seed is fixed, so the cases start from the same 60×150 matrix with three entries per column
// and differ only by their change.
Amat fixture(const Case &c) {
  Amat A = randomA(60, 150, 3, 11);
  c.change(A);
  return A;
}

// ChainWeights picks entry 1 by position, so the parallel case has to stay second in this list.
const std::vector<Case> &cases() {
  static const std::vector<Case> cs = {
      {"plain", [](Amat &) {}, 0},
      {"parallel", [](Amat &A) {
         // Columns 3, 7 and 90 become multiples of one another with factors 1, 2.5 and -4.
         // ChainWeights relies on exactly these three being chained.
         A.cols[7] = A.cols[3];
         for (auto &e : A.cols[7]) e.second *= 2.5;
         A.cols[90] = A.cols[3];
         for (auto &e : A.cols[90]) e.second *= -4.0;
       }, 1},
      {"singletons", [](Amat &A) {
         // Columns 5, 6 and 8 have their single entry in row 17, so they are parallel too.
         // Together they add 9/D[5] + 4/D[6] + 0.25/D[8] to M[17][17] and touch nothing else in M.
         A.cols[5] = {{17, 3.0}};
         A.cols[6] = {{17, -2.0}};
         A.cols[8] = {{17, 0.5}};
         A.cols[9] = {{40, 1.5}};
       }, 1},
      {"emptyrow", [](Amat &A) {
         // Row 23 loses its entries but keeps its index: A.m stays 60 and normalM sets M[23][23]
         // to 1.
         for (auto &c : A.cols) {
           std::vector<Entry> k;
           for (auto &e : c)
             if (e.first != 23) k.push_back(e);
           c = k;
         }
       }, 0},
      {"densecol", [](Amat &A) {
         // A column with an entry in each row contributes to every position of M, so M has no
         // structural zeros left.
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
      // The inner block destroys ne, and with it the factor and both sparse matrices, before the
      // outstanding allocations are counted.
      Normal ne(A, cm.mm, 0, c.dupflag);
      ASSERT_EQ(ne.rc, 0);
      ASSERT_NE(ne.kk->sf, nullptr);
      // The forming has to be read back before factor() runs, because afterwards the same columns
      // hold L and the pivots.
      ne.form(D);
      const Dense S = storedM(ne.kk->sf, A.m);
      Dense Mx = M;
      /* an empty row is formed as zero; the factor supplies its unit pivot */
      for (int i = 0; i < A.m; ++i)
        if (symface_getcolflag(ne.kk->sf, i) & PF_EXCL) Mx[i][i] = 0.0;
      EXPECT_LE(maxdiff(S, Mx), 1e-12 * maxabs(M));
      ASSERT_EQ(ne.factor(D), 0);
      EXPECT_EQ(ne.kk->stat.nnumfac, 1);
      // The comparison is with M, not Mx, since the factor now supplies the unit pivot of an empty
      // row.
      EXPECT_LE(maxdiff(rebuiltM(ne.kk->sf, A.m), M), 1e-10 * maxabs(M));
    }
    EXPECT_EQ(cm.outstanding(), 0);
  }
}

std::vector<double> randomvec(int n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(n);
  for (double &x : v) x = u(g);
  return v;
}

TEST(KktfacNormal, SolvesOneAndManyRightHandSides) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    const Amat A = fixture(c);
    // D runs from 1e-4 to 1e4. The check below scales the residual by the norms of M, x and b, so
    // its bound does not grow with the conditioning of M.
    const std::vector<double> D = randomD(A.n, 4.0, 9);
    const Dense M = normalM(A, D);
    CountingMM cm;
    Normal ne(A, cm.mm, 0, c.dupflag);
    ASSERT_EQ(ne.rc, 0);
    ASSERT_EQ(ne.factor(D), 0);
    const int m = A.m;
    const std::vector<double> b = randomvec(m, 3);
    std::vector<double> x(m);
    // No work array is passed, which suffices for one thread; a threaded solve needs (T-1)·m
    // reals.
    ASSERT_EQ(kktfac_adasolve(ne.kk, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, b.data(), x.data(), nullptr,
                              nullptr, 0, nullptr),
              0);
    EXPECT_LE(relres(M, x, b), 1e-12);
    for (int nrhs : {1, 10, 11, 23}) {
      std::vector<std::vector<double>> B, X(nrhs, std::vector<double>(m)), S = X;
      std::vector<const double *> pb;
      std::vector<double *> px;
      // Each vector has its own seed, so a solution delivered to the wrong slot would show up as a
      // difference.
      for (int k = 0; k < nrhs; ++k) B.push_back(randomvec(m, 100 + k));
      for (int k = 0; k < nrhs; ++k) pb.push_back(B[k].data()), px.push_back(X[k].data());
      ASSERT_EQ(kktfac_adasolvemul(ne.kk, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nrhs, pb.data(), px.data(),
                                   nullptr, nullptr, 0, nullptr),
                0);
      for (int k = 0; k < nrhs; ++k) {
        // Solving the same vector alone gives the reference for the block solve.
        kktfac_adasolve(ne.kk, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, B[k].data(), S[k].data(), nullptr, nullptr, 0,
                        nullptr);
        double xn = 0.0, dmax = 0.0;
        for (int i = 0; i < m; ++i)
          xn = std::max(xn, std::fabs(S[k][i])), dmax = std::max(dmax, std::fabs(S[k][i] - X[k][i]));
        // The bound is relative to the largest component, leaving room for rounding where the
        // block solve orders its operations differently.
        EXPECT_LE(dmax, 1e-14 * xn) << nrhs << " vectors, vector " << k;
      }
    }
  }
}

/* [[D′, Jᵀ], [J, 0]]·(x₁, y) = (b₁, b₂), J = A + R, D′ = D + diagonal
 * triples, through a factor of J·D′⁻¹·Jᵀ. */
TEST(KktfacNormal, AugmentedSolveThroughTheNormalEquations) {
  const Amat A = randomA(40, 90, 3, 21);
  const Amat Rm = randomA(40, 90, 1, 22);
  Amat J = A;
  for (int j = 0; j < A.n; ++j) {
    // The map merges entries that fall in the same row and returns them sorted. If A has rows 2,
    // 5, 9 and R has row 5, the column of J has three entries, with the two values in row 5 added.
    std::map<int, double> s;
    for (auto &e : A.cols[j]) s[e.first] += e.second;
    for (auto &e : Rm.cols[j]) s[e.first] += e.second;
    J.cols[j].assign(s.begin(), s.end());
  }
  std::vector<double> D = randomD(A.n, 2.0, 23);
  // Position 17 appears twice on purpose: duplicates must accumulate, so D′[17] is D[17] + 1.25 +
  // 0.25.
  const std::vector<int> qi = {3, 17, 17, 60};
  const std::vector<double> qv = {0.5, 1.25, 0.25, 2.0};
  for (int nq : {0, 4}) {
    SCOPED_TRACE(nq);
    std::vector<double> Dp = D;
    for (int k = 0; k < nq; ++k) Dp[qi[k]] += qv[k];
    CountingMM cm;
    // The factor is built from the merged J, whereas the solve below receives A and R separately
    // and has to combine them itself.
    Normal ne(J, cm.mm, 0, 0, nullptr, nq, qi.data());
    ASSERT_EQ(ne.rc, 0);
    ASSERT_EQ(ne.factor(D, nullptr, nq, qi.data(), qv.data()), 0);
    Sp acol(A.cols, A.m, cm.mm), arow(A.rows(), A.n, cm.mm), R(Rm.rows(), A.n, cm.mm),
        Rc(Rm.cols, A.m, cm.mm);
    const int n = A.n, m = A.m;
    const std::vector<double> b0 = randomvec(n + m, 31);
    // Form 0 leaves out the column form of R and the row form of A; form 1 supplies both. The same
    // accuracy is required either way.
    for (int form = 0; form < 2; ++form) {
      // The solve writes into b, so each form starts from a new copy and the residual is taken
      // against b0.
      std::vector<double> b = b0, x(n + m);
      ASSERT_EQ(kktfac_solve(ne.kk, D.data(), nq, qi.data(), qi.data(), qv.data(), R.a,
                             form ? Rc.a : nullptr, acol.a, form ? arow.a : nullptr, b.data(),
                             x.data(), nullptr, nullptr, 0, nullptr),
                0);
      double res = 0.0, scale = 0.0;
      for (int i = 0; i < n; ++i) {
        double s = Dp[i] * x[i] - b0[i];
        for (auto &e : J.cols[i]) s += e.second * x[n + e.first];
        res = std::max(res, std::fabs(s));
      }
      std::vector<double> Jx(m, 0.0);
      for (int j = 0; j < n; ++j)
        for (auto &e : J.cols[j]) Jx[e.first] += e.second * x[j];
      for (int i = 0; i < m; ++i) res = std::max(res, std::fabs(Jx[i] - b0[n + i]));
      /* relative to ‖K‖∞·‖x‖∞ + ‖b‖∞, ‖K‖∞ bounded by max D′ + the
       * largest column and row sums of |J| */
      double kn = 0.0, xn = 0.0;
      std::vector<double> rs(m, 0.0);
      for (int j = 0; j < n; ++j) {
        double cs = Dp[j];
        for (auto &e : J.cols[j]) cs += std::fabs(e.second), rs[e.first] += std::fabs(e.second);
        kn = std::max(kn, cs);
      }
      for (double v : rs) kn = std::max(kn, v);
      for (double v : x) xn = std::max(xn, std::fabs(v));
      for (double v : b0) scale = std::max(scale, std::fabs(v));
      EXPECT_LE(res, 1e-12 * (kn * xn + scale)) << "form " << form;
      if (nq == 0) {
        for (int i = 0; i < n; ++i) EXPECT_EQ(b[i], b0[i]);
      } else {
        // With triples the solve leaves D′ in the first n entries of b. The comparison is exact,
        // so duplicates must be added one by one in triple order as for Dp; another order could
        // round differently.
        for (int i = 0; i < n; ++i) EXPECT_EQ(b[i], Dp[i]);
      }
      bool changed = false;
      for (int i = 0; i < m; ++i) changed |= b[n + i] != b0[n + i];
      EXPECT_TRUE(changed);
    }
  }
}

/* With W the parallel chains weigh their columns by W instead of 1/D. */
TEST(KktfacNormal, ChainWeights) {
  const Amat A = fixture(cases()[1]);
  const std::vector<double> D = randomD(A.n, 2.0, 5), W = randomD(A.n, 1.0, 6);
  CountingMM cm;
  Normal ne(A, cm.mm, 0, 1);
  ASSERT_EQ(ne.rc, 0);
  // A column on its own holds -(j + 1). A chain's head holds minus the next member's number plus
  // one, and the last member holds 0: a pair headed by 30 reads chain[30] = -13, chain[12] = 0.
  const int *chain = (const int *)symface_getaux(ne.kk->sf);
  ASSERT_NE(chain, nullptr);
  std::vector<double> Dw = D;
  int inchain = 0;
  // normalM divides by its second argument, so storing 1/W gives the chained columns the weight W
  // while the others keep 1/D.
  for (int j = 0; j < A.n; ++j)
    if (chain[j] != -(j + 1)) Dw[j] = 1.0 / W[j], inchain += 1;
  EXPECT_EQ(inchain, 3);
  const Dense M = normalM(A, Dw);
  // Called directly because Normal::factor passes no W.
  ASSERT_EQ(kktfac_numfac(ne.kk, nullptr, D.data(), W.data(), 0, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ne.acol.a,
                          ne.arow.a, (int)ne.iw.size(), ne.iw.data(), (int)ne.rw.size(),
                          ne.rw.data()),
            0);
  EXPECT_LE(maxdiff(rebuiltM(ne.kk->sf, A.m), M), 1e-10 * maxabs(M));
}

/* No constraints: set-up and factorization do nothing, the solve divides. */
TEST(KktfacNormal, NoConstraints) {
  Amat A;
  A.m = 0;
  A.n = 4;
  A.cols.assign(4, {});
  CountingMM cm;
  Normal ne(A, cm.mm);
  EXPECT_EQ(ne.rc, 0);
  EXPECT_EQ(ne.kk->sf, nullptr);
  const std::vector<double> D = {2.0, 4.0, 0.5, 1.0};
  // The factorization must accept a null sf and still return 0.
  ASSERT_EQ(ne.factor(D), 0);
  std::vector<double> b = {1.0, 2.0, 3.0, 4.0}, x(4);
  ASSERT_EQ(kktfac_solve(ne.kk, D.data(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                         ne.acol.a, nullptr, b.data(), x.data(), nullptr, nullptr, 0, nullptr),
            0);
  // Each x is b/D, for example 3/0.5 = 6. These quotients are exact in binary, so plain equality
  // is sound.
  EXPECT_EQ(x, (std::vector<double>{0.5, 0.5, 6.0, 4.0}));
}

}  // namespace
