#include <gtest/gtest.h>

#include "support/lu_testmat.h"

using namespace lutest;

namespace {

class LuUpdate : public ::testing::Test {
 protected:
  void SetUp() override { mm = memman_make(malloc, free); }
  void TearDown() override { memman_delete(&mm); }
  memman *mm = nullptr;
};

/* Work of one update call. */
struct Upd {
  int n;
  std::vector<double> x;
  std::vector<int> list, mark, pw, cw;
  explicit Upd(int n_) : n(n_), x(n_, 0.0), list(n_), mark(n_, 0), pw(n_), cw(n_) {}
  /* Replaces column j of the factor by a; checks that the work comes back clean. */
  int run(lufactor *lf, int j, const std::vector<std::pair<int, double>> &a, int force) {
    int nz = 0;
    for (auto &e : a) {
      x[e.first] = e.second;
      list[nz++] = e.first;
    }
    int r = lu_update(force, lf, j, j, &nz, x.data(), list.data(), mark.data(), pw.data(),
                      cw.data());
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(x[i], 0.0) << i;
      EXPECT_EQ(mark[i], 0) << i;
    }
    return r;
  }
};

/* Solutions of the updated factor against those of a fresh factor of the
 * explicitly updated matrix. */
void expect_same_solves(memman *mm, Lu &lu, const Mat &C, unsigned seed) {
  Lu ref(mm, C.n, 1000);
  ASSERT_EQ(ref.factor(C), 0);
  ASSERT_EQ(ref.lf->rank, C.n);
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> b(C.n);
  for (auto &v : b) v = u(g);
  auto x = lu.ftran(b), xr = ref.ftran(b);
  auto y = lu.btran(b), yr = ref.btran(b);
  EXPECT_LE(relres(C, x, b, false), 1e-12);
  EXPECT_LE(relres(C, y, b, true), 1e-12);
  for (int i = 0; i < C.n; ++i) {
    EXPECT_NEAR(x[i], xr[i], 1e-9 * std::max(1.0, maxabs(xr)));
    EXPECT_NEAR(y[i], yr[i], 1e-9 * std::max(1.0, maxabs(yr)));
  }
}

/* The sparse solves of an updated factor (row etas among the etas) against
 * its dense solves, for a unit right-hand side. */
void expect_sparse_forms(Lu &lu, int i0) {
  const int n = lu.n;
  std::vector<double> e(n, 0.0);
  e[i0] = 1.0;
  auto xd = lu.ftran(e), yd = lu.btran(e);
  std::vector<double> w = e, xs(n, 0.0), ys(n, 0.0);
  std::vector<int> list(n), mark(n, 0), xl(n), yl(n), ymark(n, 0);
  int nz = 1, nzx = 0, nzy = 0;
  list[0] = i0;
  mark[i0] = 1;
  ASSERT_EQ(lu_ftranl(lu.lf, &nz, w.data(), list.data(), mark.data()), 0);
  ASSERT_EQ(lu_ftranu(0.0, 0.0, lu.lf, nz, w.data(), list.data(), &nzx, xs.data(), xl.data()), 0);
  w = e;
  int cl[1] = {i0};
  ASSERT_EQ(lu_btrans(lu.lf, 1, w.data(), cl, &nzy, ys.data(), yl.data(), ymark.data()), 0);
  double sx = std::max(1.0, maxabs(xd)), sy = std::max(1.0, maxabs(yd));
  for (int i = 0; i < n; ++i) {
    ASSERT_NEAR(xs[i], xd[i], 1e-12 * sx) << i;
    ASSERT_NEAR(ys[i], yd[i], 1e-12 * sy) << i;
  }
}

/* a = 2 B_j + 0.1 B_k: B^-1 a = 2 e_j + 0.1 e_k, so the new matrix stays
 * well conditioned. */
std::vector<std::pair<int, double>> mixed_column(const Mat &B, int j, int k) {
  std::vector<double> d(B.n, 0.0);
  for (auto &e : B.col[j]) d[e.first] += 2.0 * e.second;
  for (auto &e : B.col[k]) d[e.first] += 0.1 * e.second;
  std::vector<std::pair<int, double>> a;
  for (int i = 0; i < B.n; ++i)
    if (d[i] != 0.0) a.push_back({i, d[i]});
  return a;
}

}  // namespace

TEST_F(LuUpdate, HundredRandomReplacements) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const int n = 200;
    Mat B = random_sparse(n, 2 * n, seed);
    Lu lu(mm, n, 2000);
    ASSERT_EQ(lu.factor(B), 0);
    lu_puttrh(lu.lf, 2, 1000);
    Upd w(n);
    std::mt19937 g(seed * 31);
    std::uniform_real_distribution<double> u(-2, 2);
    int done = 0, refac = 0, refused = 0;
    while (done < 100) {
      int j = g() % n;
      std::vector<std::pair<int, double>> a;
      std::vector<char> used(n, 0);
      for (int q = 0; q < 1 + (int)(g() % 5); ++q) {
        int i = g() % n;
        if (!used[i]) a.push_back({i, u(g)}), used[i] = 1;
      }
      /* keep only replacements that leave the matrix well conditioned */
      std::vector<double> av(n, 0.0);
      for (auto &e : a) av[e.first] = e.second;
      auto s = lu.ftran(av);
      if (std::fabs(s[j]) < 0.2 * maxabs(s)) continue;
      Mat C = B;
      C.col[j] = a;
      int r = w.run(lu.lf, j, a, 0);
      if (r == 14) { /* eta capacity: refactor the new matrix */
        /* the eta capacity, or the store: enlarge it before refactoring */
        if (lu_getisfac(lu.lf)) {
          EXPECT_EQ(lu.lf->lupds, lu.lf->mlu);
          ++refused;
        } else
          lu_putwsze(lu.lf, 2 * lu_getwsze(lu.lf));
        ASSERT_EQ(lu.factor(C), 0);
        ++refac;
      } else {
        ASSERT_EQ(r, 0) << "update " << done;
        lu_chku(lu.lf, "update");
      }
      B = C;
      expect_same_solves(mm, lu, B, seed + done);
      expect_sparse_forms(lu, (int)(g() % n));
      ++done;
    }
    EXPECT_EQ(lu.lf->stat.nupdtot, 100 - refused); /* a refusal performs nothing */
    EXPECT_GT(refac, 0);
  }
}

TEST_F(LuUpdate, UpdateLimitAndForce) {
  const int n = 150;
  Mat B(n);
  for (int k = 0; k < n; ++k) {
    B.set(k, k, 2.0 + k % 3);
    if (k + 1 < n) B.set(k, k + 1, 0.5);
  }
  Lu lu(mm, n, 4000);
  ASSERT_EQ(lu.factor(B), 0);
  ASSERT_EQ(lu.lf->maxupd, 100);
  Upd w(n);
  std::mt19937 g(4);
  for (int it = 1; it <= 99; ++it) {
    int j = g() % n, k = g() % n;
    auto a = mixed_column(B, j, k);
    ASSERT_EQ(w.run(lu.lf, j, a, 0), 0) << it;
    B.col[j] = a;
    ASSERT_EQ(lu_getnupd(lu.lf), it);
  }
  expect_same_solves(mm, lu, B, 5);
  int j = 7;
  auto a = mixed_column(B, j, 3);
  EXPECT_EQ(w.run(lu.lf, j, a, 0), 14);
  EXPECT_EQ(lu_getnupd(lu.lf), 100);
  EXPECT_EQ(lu_getisfac(lu.lf), 1);
  expect_same_solves(mm, lu, B, 6); /* still the factor of the old matrix */
  EXPECT_EQ(w.run(lu.lf, j, a, 1), 0);
  B.col[j] = a;
  expect_same_solves(mm, lu, B, 7);
  ASSERT_EQ(lu.factor(B), 0);
  EXPECT_EQ(lu_getnupd(lu.lf), 0);
}

TEST_F(LuUpdate, AdaptiveRuleAndEtaCapacity) {
  const int n = 3;
  Mat B(n);
  B.set(0, 0, 2.0);
  B.set(0, 1, 1.0);
  B.set(1, 1, 3.0);
  B.set(1, 2, 1.0);
  B.set(2, 2, 4.0);
  B.set(2, 0, 0.5);
  Lu lu(mm, n, 200);
  ASSERT_EQ(lu.factor(B), 0);
  lu_puttrh(lu.lf, 2, 0);
  Upd w(n);
  /* the first update after a factorization never meets the adaptive rule */
  auto a = mixed_column(B, 1, 2);
  ASSERT_EQ(w.run(lu.lf, 1, a, 0), 0);
  B.col[1] = a;
  expect_same_solves(mm, lu, B, 1);
  /* fill the eta capacity with forced updates */
  std::mt19937 g(9);
  int guard = 0;
  while (lu.lf->lupds < lu.lf->mlu && guard++ < 200) {
    int j = g() % n, k = (j + 1 + g() % (n - 1)) % n;
    auto c = mixed_column(B, j, k);
    int r = w.run(lu.lf, j, c, 1);
    if (r != 0) break;
    B.col[j] = c;
  }
  ASSERT_EQ(lu.lf->lupds, lu.lf->mlu);
  expect_same_solves(mm, lu, B, 2);
  int nupd = lu_getnupd(lu.lf), tot = lu.lf->stat.nupdtot;
  auto c = mixed_column(B, 0, 1);
  EXPECT_EQ(w.run(lu.lf, 0, c, 1), 14);
  EXPECT_EQ(lu.lf->lupds, lu.lf->mlu);
  EXPECT_EQ(lu_getnupd(lu.lf), nupd + 1);
  EXPECT_EQ(lu.lf->stat.nupdtot, tot);
  EXPECT_EQ(lu_getisfac(lu.lf), 1);
  expect_same_solves(mm, lu, B, 3);
}

/* With maxupd = 0 the refactorization comes from the cost rule: once the
 * solves with the grown factor cost more than 1.1 times the best average. */
TEST_F(LuUpdate, AdaptiveRuleAsksForRefactorization) {
  const int n = 300;
  Mat B = random_sparse(n, 2 * n, 21);
  Lu lu(mm, n, 100000);
  ASSERT_EQ(lu.factor(B), 0);
  lu_puttrh(lu.lf, 2, 0);
  Upd w(n);
  std::mt19937 g(5);
  int r = 0, it = 0;
  for (; it < 2 * n && r == 0; ++it) {
    int j = g() % n, k = g() % n;
    auto a = mixed_column(B, j, k);
    r = w.run(lu.lf, j, a, 0);
    if (r == 0) B.col[j] = a;
    std::vector<double> b(n, 1.0);
    lu.ftran(b);
    lu.btran(b);
  }
  ASSERT_EQ(r, 14);
  EXPECT_GT(it, 1);
  EXPECT_EQ(lu_getisfac(lu.lf), 1);
  EXPECT_LT(lu.lf->lupds, lu.lf->mlu);
  expect_same_solves(mm, lu, B, 9);
}

TEST_F(LuUpdate, SelfReplacementAndSingularSpike) {
  const int n = 40;
  Mat B = random_sparse(n, 60, 12);
  Lu lu(mm, n, 2000);
  ASSERT_EQ(lu.factor(B), 0);
  Upd w(n);
  std::vector<int> p0(lu.lf->p, lu.lf->p + n);
  for (int j : {0, 17, 39}) {
    ASSERT_EQ(w.run(lu.lf, j, B.col[j], 0), 0);
    EXPECT_EQ(std::vector<int>(lu.lf->p, lu.lf->p + n), p0) << j;
  }
  expect_same_solves(mm, lu, B, 4);
  /* a spike that ends before the old pivot's position */
  int jl = -1, je = -1;
  for (int k = n - 1; k > 0 && jl < 0; --k) {
    int r = lu.lf->p[k], jr;
    double v;
    lu_getpivrow(lu.lf, r, &jr, &v);
    int r0 = lu.lf->p[0], j0;
    lu_getpivrow(lu.lf, r0, &j0, &v);
    jl = jr;
    je = j0;
  }
  ASSERT_GE(jl, 0);
  EXPECT_EQ(w.run(lu.lf, jl, B.col[je], 0), 13);
  EXPECT_EQ(lu_getisfac(lu.lf), 0);
  std::vector<double> b(n, 1.0), x(n);
  EXPECT_EQ(lu_ftran(lu.lf, b.data(), x.data()), 15);
  int nz = 0;
  EXPECT_EQ(lu_update(0, lu.lf, 0, 0, &nz, w.x.data(), w.list.data(), w.mark.data(), w.pw.data(),
                      w.cw.data()),
            15);
}

/* A pivot below 1e-6 times the entry it would eliminate: the rows are
 * exchanged instead. */
TEST_F(LuUpdate, SmallPivotExchangesRows) {
  Mat B(2);
  B.set(0, 0, 1.0);
  B.set(0, 1, 1.0);
  B.set(1, 1, 1e-7);
  Lu lu(mm, 2, 100);
  ASSERT_EQ(lu.factor(B), 0);
  ASSERT_EQ(lu.lf->p[0], 0);
  Upd w(2);
  std::vector<std::pair<int, double>> a = {{0, 2.0}, {1, 3.0}};
  ASSERT_EQ(w.run(lu.lf, 0, a, 0), 0);
  int j;
  double v;
  lu_getpivrow(lu.lf, 0, &j, &v);
  EXPECT_EQ(j, 1); /* row 0 took the pivot of column 1 */
  EXPECT_EQ(v, 1.0);
  lu_getpivrow(lu.lf, 1, &j, &v);
  EXPECT_EQ(j, 0);
  EXPECT_NEAR(v, 3.0 - 2e-7, 1e-15);
  lu_chku(lu.lf, "exchange");
  B.col[0] = a;
  expect_same_solves(mm, lu, B, 8);
}

/* Updates that run out of element space ask for a refactorization and
 * flag the shortage. */
TEST_F(LuUpdate, StoreShortage) {
  const int n = 60;
  Mat B = random_sparse(n, 120, 14);
  Lu lu(mm, n, 10);
  ASSERT_EQ(lu.factor(B), 0);
  lu_puttrh(lu.lf, 2, 1000);
  /* the smallest store that still factors */
  int lo = 1, hi = lu_getwsze(lu.lf);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    lu_putwsze(lu.lf, mid);
    if (lu.enter(B) == 0 &&
        lu_factor(lu.lf, (int)lu.iw.size(), lu.iw.data(), (int)lu.rw.size(), lu.rw.data()) == 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  lu_putwsze(lu.lf, lo);
  ASSERT_EQ(lu.enter(B), 0);
  ASSERT_EQ(lu_factor(lu.lf, (int)lu.iw.size(), lu.iw.data(), (int)lu.rw.size(), lu.rw.data()), 0);
  Upd w(n);
  std::mt19937 g(3);
  int r = 0;
  for (int it = 0; it < 200 && r == 0; ++it) {
    int j = g() % n;
    std::vector<std::pair<int, double>> a;
    for (int i = 0; i < n; i += 3) a.push_back({i, 1.0 + (i % 5)});
    auto s = lu.ftran([&] {
      std::vector<double> av(n, 0.0);
      for (auto &e : a) av[e.first] = e.second;
      return av;
    }());
    if (std::fabs(s[j]) < 1e-3 * maxabs(s)) continue;
    r = w.run(lu.lf, j, a, 1);
  }
  EXPECT_EQ(r, 14);
  EXPECT_EQ(lu_getisfac(lu.lf), 0);
}
