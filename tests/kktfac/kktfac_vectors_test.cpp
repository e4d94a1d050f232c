/* Normal equations with extra vectors,
 *
 *   M = A·diag(D′)⁻¹·Aᵀ + Σ hw_k·(A·h_k)(A·h_k)ᵀ + Σ xw_k·[(A·x_k)(A·y_k)ᵀ + (A·y_k)(A·x_k)ᵀ],
 *
 * set up, formed, factored and solved at one and four threads against the
 * dense M of the test. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kfac/kktfac.h"
#include "kktfac/kktfac_normal_support.h"

namespace {

using namespace kkttest;
using symtest::CountingMM;

// One test case in full: h_k goes with hw[k], and x_k, y_k with xw[k], so lists that belong
// together must have equal length. Column numbers in the vectors index A.cols.
struct Problem {
  Amat A;
  Vecs h, x, y;           /* vectors over the columns of A, with values */
  std::vector<double> hw, xw;
  std::vector<int> ownterm; /* empty: none */
  std::vector<int> qi;      /* diagonal triples */
  std::vector<double> qv;
};

// Forms A·v by adding each chosen column of A, scaled by its value in v. Rows hit by several
// columns accumulate, and an empty v gives the zero vector of length m.
std::vector<double> matvec(const Amat &A, const std::vector<Entry> &v) {
  std::vector<double> g(A.m, 0.0);
  for (auto &e : v)
    for (auto &a : A.cols[e.first]) g[a.first] += e.second * a.second;
  return g;
}

// Builds M densely from its definition, without the library's ordering or chains. Repeated
// positions in qi add up: {2, 9, 9, 140} raises D[9] by 1.5 + 0.25 = 1.75. An infinite D entry
// makes its inverse zero, which takes the column out of the first sum while matvec still sees it.
Dense referenceM(const Problem &p, const std::vector<double> &D) {
  std::vector<double> Dp = D;
  for (size_t k = 0; k < p.qi.size(); ++k) Dp[p.qi[k]] += p.qv[k];
  /* a column without own term inside a disjoint group adds only through
   * its vector */
  if (!p.ownterm.empty())
    for (auto &v : p.h)
      for (auto &e : v)
        if (p.ownterm[e.first] == 0) Dp[e.first] = HUGE_VAL;
  Dense M = normalM(p.A, Dp);
  for (size_t k = 0; k < p.h.size(); ++k) {
    const std::vector<double> g = matvec(p.A, p.h[k]);
    for (int i = 0; i < p.A.m; ++i)
      for (int j = 0; j < p.A.m; ++j) M[i][j] += p.hw[k] * g[i] * g[j];
  }
  // The two products are added together to keep M symmetric. If x_k or y_k is empty, gx or gy is
  // zero and the pair adds nothing, whatever its weight.
  for (size_t k = 0; k < p.x.size(); ++k) {
    const std::vector<double> gx = matvec(p.A, p.x[k]), gy = matvec(p.A, p.y[k]);
    for (int i = 0; i < p.A.m; ++i)
      for (int j = 0; j < p.A.m; ++j) M[i][j] += p.xw[k] * (gx[i] * gy[j] + gy[i] * gx[j]);
  }
  return M;
}

// make edits a Problem whose A is already filled, so it may read A.n or change columns before
// anything is built from them.
struct Case {
  const char *name;
  std::function<void(Problem &)> make;
};

const std::vector<Case> &cases() {
  static const std::vector<Case> cs = {
      {"disjoint", [](Problem &p) {
         p.h = {vec({3, 9, 40}, 1.0), vec({5, 77}, -0.5)};
         p.hw = {0.7, 1.3};
       }},
      {"overlapping", [](Problem &p) {
         p.h = {vec({3, 9, 40}, 1.0), vec({9, 77, 120}, 0.5)};
         p.hw = {0.7, 1.3};
       }},
      {"cancelling pair", [](Problem &p) {
         // The same column list with weights of opposite sign: the second product is subtracted,
         // so a negative rank-one term goes through the chain.
         p.h = {vec({3, 9, 40}, 1.0), vec({3, 9, 40}, 2.0)};
         p.hw = {0.8, -0.8};
       }},
      /* twelve vectors over one column list, values differing: chains of
       * 10 and 2, each one node with an accumulator per member */
      {"chains of 10 and 2", [](Problem &p) {
         // The third value is 0 for k = 0, 3, 6 and 9, but the entry stays in the list, so all
         // twelve vectors keep the same column pattern.
         for (int k = 0; k < 12; ++k) {
           p.h.push_back({{3, 1.0 + 0.1 * k}, {9, 0.5 - 0.05 * k}, {40, 0.25 * (k % 3)}});
           p.hw.push_back(0.1 + 0.05 * k);
         }
       }},
      {"n + 7 vectors", [](Problem &p) {
         const int n = p.A.n;
         // More vectors than columns, with n = 600. For k = 86 the columns are 86 and 605 % 600 =
         // 5, which the sort turns into {5, 86}. From k = 600 the column pairs of k = 0 to 6 come
         // again with other values.
         for (int k = 0; k < n + 7; ++k) {
           p.h.push_back(vec({k % n, (k * 7 + 3) % n}, 0.1 + 0.001 * k));
           std::sort(p.h.back().begin(), p.h.back().end());
           if (p.h.back()[0].first == p.h.back()[1].first) p.h.back().pop_back();
           p.hw.push_back(0.01 * (1 + k % 5));
         }
       }},
      {"second kind", [](Problem &p) {
         /* x_1 empty, pair 3 both empty, pair 4 sharing a column */
         p.x = {vec({4, 11}, 1.0), {}, vec({30}, 2.0), {}, vec({50, 51}, 0.7)};
         // Empty vectors keep their place in the lists, so that the later pairs still meet their
         // own partner and weight.
         p.y = {vec({11, 60}, 0.5), vec({8, 9}, 1.0), vec({31, 99}, -1.0), {}, vec({51, 52}, 1.5)};
         p.xw = {0.6, 5.0, 0.3, 2.0, -0.4};
       }},
      {"both kinds", [](Problem &p) {
         p.h = {vec({3, 9, 40}, 1.0), vec({50, 77}, 0.5)};
         p.hw = {0.7, 1.3};
         p.x = {vec({4, 11}, 1.0)};
         p.y = {vec({12, 60}, 0.5)};
         p.xw = {0.25};
       }},
      {"class-3 column in no vector", [](Problem &p) {
         p.h = {vec({3, 9, 40}, 1.0)};
         p.hw = {0.5};
         // 1 means that the column has its own diagonal term, 0 that it has none. Column 9 lies in
         // h_0 and drops out of the reference's first sum; column 100 lies in no vector, so
         // referenceM leaves its D as it is.
         p.ownterm.assign(p.A.n, 1);
         p.ownterm[100] = 0;
         p.ownterm[9] = 0;
       }},
      /* a parallel pair a_31 = 2.5·a_30 beside disjoint vectors (its chain
       * head enters the lists of the vector pass with the merged weight),
       * and with one of the pair in a vector */
      {"parallel pair beside disjoint vectors", [](Problem &p) {
         // Together the two columns add a_30·a_30ᵀ·(1/D_30 + 6.25/D_31) to M, since the factor 2.5
         // enters squared.
         p.A.cols[31] = p.A.cols[30];
         for (auto &e : p.A.cols[31]) e.second *= 2.5;
         p.h = {vec({9, 40}, 1.0), vec({5, 77}, -0.5)};
         p.hw = {0.7, 1.3};
       }},
      {"parallel column in a disjoint vector", [](Problem &p) {
         p.A.cols[31] = p.A.cols[30];
         for (auto &e : p.A.cols[31]) e.second *= 2.5;
         // Only column 31 of the parallel pair is in h_0, so the two columns differ in their
         // vectors although they are proportional.
         p.h = {vec({9, 31}, 1.0), vec({5, 77}, -0.5)};
         p.hw = {0.7, 1.3};
       }},
      {"triples without chains", [](Problem &p) {
         p.h = {vec({3, 9, 40}, 1.0), vec({9, 77}, 0.5)};
         p.hw = {0.7, 1.3};
         p.qi = {2, 9, 9, 140};
         p.qv = {0.5, 1.5, 0.25, 3.0};
       }},
  };
  return cs;
}

// Takes one case from set-up to solve. The seeds are fixed, so a case has the same A, D and
// reference M at each thread count.
void run(const Case &c, int t) {
  Problem p;
  p.A = randomA(200, 600, 3, 91);
  c.make(p);
  const int m = p.A.m, n = p.A.n;
  const std::vector<double> D = randomD(n, 2.0, 17);
  const Dense M = referenceM(p, D);
  CountingMM cm;
  {
    // A is passed by columns and by rows, both built after make has edited it. The enclosing block
    // destroys these copies before the outstanding count is read.
    Sp acol(p.A.cols, m, cm.mm), arow(p.A.rows(), n, cm.mm);
    std::unique_ptr<Sp> H, X, Y;
    // A kind of vector that the case lacks is passed as a null pointer; X and Y exist together or
    // not at all.
    if (!p.h.empty()) H.reset(new Sp(p.h, n, cm.mm));
    if (!p.x.empty()) X.reset(new Sp(p.x, n, cm.mm)), Y.reset(new Sp(p.y, n, cm.mm));
    kktfac *kk = kktfac_make(cm.mm, nullptr, m, n, 1);
    const int *own = p.ownterm.empty() ? nullptr : p.ownterm.data();
    const int nq = (int)p.qi.size();
    int out = 0;
    // The set-up gets only the positions of the triples, and qi serves as both row and column
    // index, which puts them on the diagonal. Their values and the weights come with the numerical
    // factorization.
    ASSERT_EQ(kktfac_autosetup(kk, own, nq, p.qi.data(), p.qi.data(), H ? H->a : nullptr,
                               X ? X->a : nullptr, Y ? Y->a : nullptr, nullptr, nullptr, nullptr,
                               1, acol.a, arow.a, nullptr, nullptr, &out),
              0);
    // Keeps the case above the size from which the threaded fill is taken; a smaller A would pass
    // without testing it.
    EXPECT_GT(kk->stat.amaxsze, 1000);
    int il = 0, rl = 0;
    // The work sizes depend on the set-up, so they are asked for after it and before the arrays
    // are allocated.
    kktfac_getwsze(kk, &il, &rl);
    std::vector<int> iw(il);
    std::vector<double> rw(rl);
    ASSERT_EQ(kktfac_numfac(kk, own, D.data(), nullptr, nq, p.qi.data(), p.qi.data(), p.qv.data(),
                            p.hw.data(), H ? H->a : nullptr, p.xw.data(), X ? X->a : nullptr,
                            Y ? Y->a : nullptr, nullptr, nullptr, acol.a, arow.a, il, iw.data(),
                            rl, rw.data()),
              0);
    EXPECT_LE(maxdiff(rebuiltM(kk->sf, m), M), 1e-10 * maxabs(M));
    const double rho = solverho(kk, M);
    // A negative result would pass the upper bound alone; a NaN fails both comparisons.
    EXPECT_GE(rho, 0.0);
    EXPECT_LE(rho, 1e-12);
    kktfac_free(&kk);
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(KktfacVectors, FormedAndSolvedAgainstTheDenseMatrix) {
  PoolGuard guard;
  for (int t : {1, 4}) {
    use_threads(t);
    for (const Case &c : cases()) {
      // Failures inside run report only a line there, so the trace adds the case and the thread
      // count.
      SCOPED_TRACE(std::string(c.name) + " t=" + std::to_string(t));
      run(c, t);
    }
  }
  use_threads(1);
}

}  // namespace
