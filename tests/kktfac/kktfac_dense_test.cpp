/* Dense variables of the augmented system: detection with and without the
 * screening count of A·Aᵀ, the threshold switch, and their class in the
 * ordering. */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "kfac/kktfac.h"
#include "kfac/kktfac_int.h"
#include "kktfac/kktfac_support.h"

namespace {

using kkttest::Amat;
using kkttest::Extra;
using symtest::CountingMM;

/* m rows, n columns of 2 random entries, and columns at `full` with
 * entries in every row (or in `len` random rows). */
Amat withFullColumns(int m, int n, const std::vector<int> &full, unsigned seed, int len = 0) {
  std::mt19937 rng(seed);
  Amat A;
  A.m = m;
  A.n = n;
  A.cols.assign(n, {});
  for (int j = 0; j < n; ++j) {
    std::set<int> rows;
    if (std::find(full.begin(), full.end(), j) != full.end() && len == 0)
      for (int r = 0; r < m; ++r) rows.insert(r);
    else if (std::find(full.begin(), full.end(), j) != full.end())
      while ((int)rows.size() < len) rows.insert((int)(rng() % m));
    else
      while (rows.size() < 2) rows.insert((int)(rng() % m));
    for (int r : rows) A.cols[j].push_back({r, 1.0 + (int)(rng() % 5)});
  }
  return A;
}

/* The flags kktfac_denseprep leaves for A with threshold d on t threads. */
std::vector<int> denseflags(const Amat &A, int d, int t, int *count) {
  kkttest::use_threads(t);
  CountingMM cm;
  kkttest::Sp acol(A.cols, A.m, cm.mm), arow(A.rows(), A.n, cm.mm);
  kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 2);
  kktfac_putdense(kk, d);
  EXPECT_EQ(kktfac_mkfactor(kk, nullptr), 0);
  std::vector<int> work(kktfac_denseworklen(A.m, A.n, t) + 1, 0), flags(A.n, 0);
  *count = kktfac_denseprep(kk, acol.a, arow.a, flags.data(), work.data());
  kktfac_free(&kk);
  kkttest::use_threads(1);
  return flags;
}

TEST(KktfacDense, FullColumnsAreFound) {
  kkttest::PoolGuard guard;
  const std::vector<int> full = {3, 50, 177};
  struct Case {
    int m, n, d;
    bool found;
  } cases[] = {
      {400, 300, 20, true},   /* n <= 2m: no screening, no weights */
      {150, 400, 20, true},   /* n > 2m: screening and the count of A·Aᵀ */
      {150, 400, 0, false},   /* no dense handling */
      {100, 400, 20, false},  /* m <= 5·d: no detection */
  };
  for (const Case &c : cases) {
    const Amat A = withFullColumns(c.m, c.n, full, 11);
    for (int t : {1, 4}) {
      int count = -1;
      const std::vector<int> flags = denseflags(A, c.d, t, &count);
      std::vector<int> want(c.n, 0);
      if (c.found)
        for (int j : full) want[j] = 1;
      EXPECT_EQ(flags, want) << c.m << "x" << c.n << " d " << c.d << " t " << t;
      EXPECT_EQ(count, c.found ? 3 : 0);
    }
  }
}

/* Through the set-up: the dense variables (25 entries, not full, so that
 * nothing but their class puts them last) go last with the constraints,
 * and without dense handling they stay among the others. */
TEST(KktfacDense, DenseVariablesAreOrderedLast) {
  const std::vector<int> full = {5, 120};
  const Amat A = withFullColumns(150, 400, full, 23, 25);
  /* an H clique on 40 variables, whose degrees pass the dense ones' */
  Extra x;
  for (int i = 300; i < 340; ++i)
    for (int j = 300; j < i; ++j) {
      x.qi.push_back(i);
      x.qj.push_back(j);
    }
  for (int d : {20, 0})
    for (int code : {0, 2}) {
      CountingMM cm;
      kkttest::Setup s(A, x, cm.mm);
      kktfac *kk = kktfac_make(cm.mm, nullptr, A.m, A.n, 2);
      kktfac_putdense(kk, d);
      kktfac_putorder(kk, code);
      ASSERT_EQ(s.run(kk, x), 0);
      EXPECT_TRUE(kkttest::holdsPattern(kk->sf, kkttest::augmentedGraph(A, x)));
      std::vector<int> acnt(A.n), hdeg(A.n, 0), dense(A.n, 0), cls(A.n + A.m), cov(A.m);
      for (int j = 0; j < A.n; ++j) acnt[j] = (int)A.cols[j].size();
      for (size_t k = 0; k < x.qi.size(); ++k) hdeg[x.qi[k]] += 1, hdeg[x.qj[k]] += 1;
      for (int j : full) dense[j] = d != 0;
      kktfac_colclass(A.n, A.m, s.acol.a, acnt.data(), hdeg.data(), dense.data(), cls.data(),
                      cov.data());
      for (int j : full) EXPECT_EQ(cls[j], d ? 2 : 1);
      const int32_t *perm = symface_getperm(kk->sf), *iperm = symface_getiperm(kk->sf);
      for (int k = 1; k < A.n + A.m; ++k)
        ASSERT_GE(cls[perm[k]], cls[perm[k - 1]]) << d << " " << code << " " << k;
      /* the last block holds the class-2 positions */
      const int first2 = A.n + A.m - (int)std::count(cls.begin(), cls.end(), 2);
      for (int j : full) EXPECT_EQ(iperm[j] >= first2, d != 0) << j << " code " << code;
      kktfac_free(&kk);
    }
}

}  // namespace
