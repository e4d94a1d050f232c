/* Solves with the factor: the backward error of M·x = b, x against a
 * dense LAPACK solve, the factor-order mode, several vectors against one
 * at a time, the skip of negligible leading entries in the forward
 * substitution, and the threaded walks against the serial ones. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "chfac/chfac_support.h"
#include "openmp/kthread.h"

using namespace chtest;

namespace {

#ifdef KORVA_HAVE_LAPACK
extern "C" void dposv_(const char *uplo, const int *n, const int *nrhs, double *a, const int *lda,
                       double *b, const int *ldb, int *info);
extern "C" void dsysv_(const char *uplo, const int *n, const int *nrhs, double *a, const int *lda,
                       int *ipiv, double *b, const int *ldb, double *work, const int *lwork,
                       int *info);
extern "C" void openblas_set_num_threads(int) __attribute__((weak));

/* x of M·x = b by a dense LAPACK solve (dposv, or dsysv when M is
 * indefinite); empty when LAPACK fails. */
std::vector<double> lapacksolve(const SymMat &M, const std::vector<double> &b, bool definite) {
  const int n = M.n, one = 1;
  std::vector<double> a((size_t)n * n, 0.0), x = b;
  for (int j = 0; j < n; ++j)
    for (auto &e : M.col[j]) a[(size_t)j * n + e.first] += e.second; /* lower, column-major */
  if (openblas_set_num_threads) openblas_set_num_threads(1);
  int info = 0;
  if (definite) {
    dposv_("L", &n, &one, a.data(), &n, x.data(), &n, &info);
  } else {
    std::vector<int> ipiv(n);
    int lwork = 64 * n;
    std::vector<double> work(lwork);
    dsysv_("L", &n, &one, a.data(), &n, ipiv.data(), x.data(), &n, work.data(), &lwork, &info);
  }
  if (info != 0) return {};
  return x;
}
#endif

/* M·x in input order (M by its merged lower triangle). */
std::vector<double> mul(const SymMat &M, const std::vector<double> &x) {
  std::vector<double> y(M.n, 0.0);
  for (int j = 0; j < M.n; ++j)
    for (auto &e : M.col[j]) {
      y[e.first] += e.second * x[j];
      if (e.first != j) y[j] += e.second * x[e.first];
    }
  return y;
}

double infnorm(const std::vector<double> &v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

/* ‖M‖∞: the largest row sum of magnitudes. */
double matnorm(const SymMat &M) {
  std::vector<double> r(M.n, 0.0);
  for (int j = 0; j < M.n; ++j)
    for (auto &e : M.col[j]) {
      r[e.first] += std::fabs(e.second);
      if (e.first != j) r[j] += std::fabs(e.second);
    }
  return infnorm(r);
}

/* ‖M·x − b‖∞ / (‖M‖∞·‖x‖∞ + ‖b‖∞). */
double backerr(const SymMat &M, const std::vector<double> &x, const std::vector<double> &b) {
  std::vector<double> r = mul(M, x);
  for (int i = 0; i < M.n; ++i) r[i] -= b[i];
  return infnorm(r) / (matnorm(M) * infnorm(x) + infnorm(b));
}

/* A random sparse graph whose last nd nodes form a clique joined to the
 * rest: a large dense trailing block. */
Graph denseTail(int n, int nd, unsigned seed) {
  Graph g = sordtest::random(n, 3.0, seed);
  for (int i = n - nd; i < n; ++i)
    for (int j = i + 1; j < n; ++j) g.edge(i, j);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> any(0, n - nd - 1), tail(n - nd, n - 1);
  for (int k = 0; k < n - nd; ++k) g.edge(any(rng), tail(rng));
  return g;
}

/* K = [H Aᵀ; A −I], H diagonally dominant: quasi-definite, well
 * conditioned.  Options: positive and negative pivots, H eliminated
 * first. */
SymMat quasidef(int n, int m, Options *o) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::uniform_int_distribution<int> col(0, n - 1);
  SymMat K(n + m);
  Graph g = sordtest::random(n, 4.0, 9);
  std::vector<double> rowsum(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i : g.adj[j])
      if (i > j) {
        const double v = u(rng);
        K.add(i, j, v);
        rowsum[i] += std::fabs(v);
        rowsum[j] += std::fabs(v);
      }
  for (int j = 0; j < n; ++j) K.add(j, j, rowsum[j] + 1.0);
  for (int r = 0; r < m; ++r) {
    for (int q = 0; q < 4; ++q) K.add(n + r, col(rng), u(rng));
    K.add(n + r, n + r, -1.0);
  }
  o->flags.assign(n + m, PF_POS);
  o->classes.assign(n + m, 0);
  for (int r = 0; r < m; ++r) {
    o->flags[n + r] = PF_NEG;
    o->classes[n + r] = 1;
  }
  return K;
}

/* A·D·Aᵀ + 1e-8·(max diagonal)·I with D = 10^U(-4, 4). */
SymMat adatwide(const mpstest::ColMat &A, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-4.0, 4.0);
  std::vector<std::vector<std::pair<int, double>>> cols(A.n);
  for (int j = 0; j < A.n; ++j)
    for (int q = A.ptr[j]; q < A.ptr[j + 1]; ++q) cols[j].push_back({A.sub[q], A.val[q]});
  SymMat M(A.m);
  double maxd = 0.0;
  std::vector<double> diag(A.m, 0.0);
  for (int j = 0; j < A.n; ++j) {
    const double d = std::pow(10.0, u(rng));
    for (auto &a : cols[j])
      for (auto &b : cols[j])
        if (b.first >= a.first) {
          if (b.first == a.first)
            diag[a.first] += d * a.second * b.second;
          else
            M.add(b.first, a.first, d * a.second * b.second);
        }
  }
  for (double d : diag) maxd = std::max(maxd, d);
  for (int i = 0; i < A.m; ++i) M.add(i, i, diag[i] + 1e-8 * maxd);
  return M.merged();
}

struct Case {
  std::string name;
  SymMat M;
  Options opt;
  int lapack; /* 0 none, 1 dposv, 2 dsysv */
};

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"grid2_30", spd(sordtest::grid2(30, 30), 1), Options(), 1});
  c.push_back({"random_2000", spd(sordtest::random(2000, 3.0, 4), 4), Options(), 1});
  c.push_back({"densetail_400", spd(denseTail(700, 420, 5), 5), Options(), 1});
  Options q;
  SymMat K = quasidef(300, 200, &q);
  c.push_back({"quasidefinite", K, q, 2});
  mpstest::ColMat A = sanitized ? mpstest::ColMat() : netlib("pilot87");
  if (A.m > 0) c.push_back({"pilot87", adatwide(A, 11), Options(), 0});
  return c;
}

TEST(ChfacSolve, BackwardErrorAndDenseReference) {
  for (Case &c : cases()) {
    for (int variant : {0, 1}) {
      c.opt.variant = variant;
      Factor F(c.M, c.opt);
      ASSERT_TRUE(F.ok()) << c.name;
      ASSERT_EQ(F.numfac(), 0) << c.name;
      if (c.name == "densetail_400") {
        EXPECT_GE(F.f->densesize, 400);
      }
      EXPECT_FALSE(anyrepl(F.f)) << c.name;
      const std::vector<double> b = randvec(c.M.n, 3);
      std::vector<double> x = b;
      chfac_solve(F.f, x.data(), nullptr);
      EXPECT_LE(backerr(F.M, x, b), 1e-13) << c.name << " variant " << variant;
#ifdef KORVA_HAVE_LAPACK
      if (c.lapack && variant == 0) {
        const std::vector<double> xr = lapacksolve(F.M, b, c.lapack == 1);
        ASSERT_EQ(xr.size(), b.size()) << c.name;
        double e = 0.0;
        for (int i = 0; i < c.M.n; ++i) e = std::max(e, std::fabs(x[i] - xr[i]));
        EXPECT_LE(e, 1e-10 * infnorm(xr)) << c.name;
      }
#endif
    }
  }
}

/* With setpermuted(1) the vector is taken and returned in factor order:
 * the solve of P·b gives P·x. */
TEST(ChfacSolve, FactorOrderPermutesNothing) {
  const SymMat M = spd(sordtest::grid2(30, 30), 2);
  Factor F(M, Options());
  ASSERT_TRUE(F.ok());
  ASSERT_EQ(F.numfac(), 0);
  const int n = M.n;
  const std::vector<double> b = randvec(n, 5);
  std::vector<double> x = b;
  chfac_solve(F.f, x.data(), nullptr);
  std::vector<double> pb(n);
  for (int k = 0; k < n; ++k) pb[k] = b[F.f->perm[k]];
  bool identity = true;
  for (int k = 0; k < n; ++k) identity = identity && F.f->perm[k] == k;
  ASSERT_FALSE(identity);
  symface_setpermuted(F.f, 1);
  chfac_solve(F.f, pb.data(), nullptr);
  for (int k = 0; k < n; ++k) EXPECT_EQ(pb[k], x[F.f->perm[k]]) << k;
  std::vector<double> v(n);
  double *V[1] = {v.data()};
  for (int k = 0; k < n; ++k) v[k] = b[F.f->perm[k]];
  chfac_solvem(F.f, V, 1, nullptr);
  for (int k = 0; k < n; ++k) EXPECT_EQ(v[k], x[F.f->perm[k]]) << k;
}

/* chfac_solvem for 1 .. 10, 11 and 23 vectors equals the single solves. */
TEST(ChfacSolve, SeveralVectorsEqualSingleSolves) {
  std::vector<Case> cs = cases();
  for (Case &c : cs) {
    if (c.name == "pilot87") continue;
    Factor F(c.M, c.opt);
    ASSERT_TRUE(F.ok()) << c.name;
    ASSERT_EQ(F.numfac(), 0);
    const int n = c.M.n;
    std::vector<std::vector<double>> X(23), B(23);
    for (int v = 0; v < 23; ++v) {
      B[v] = randvec(n, 100 + v);
      X[v] = B[v];
      chfac_solve(F.f, X[v].data(), nullptr);
    }
    for (int nvec : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 23}) {
      std::vector<std::vector<double>> Y(B.begin(), B.begin() + nvec);
      std::vector<double *> V(nvec);
      for (int v = 0; v < nvec; ++v) V[v] = Y[v].data();
      chfac_solvem(F.f, V.data(), nvec, nullptr);
      for (int v = 0; v < nvec; ++v) {
        double e = 0.0;
        for (int i = 0; i < n; ++i) e = std::max(e, std::fabs(Y[v][i] - X[v][i]));
        EXPECT_LE(e, 1e-14 * infnorm(X[v])) << c.name << " nvec " << nvec << " vector " << v;
      }
    }
  }
}

/* b = c·e_j at the first column j of a supernode with subscripts: a
 * leading value of magnitude at most 1e-31 is skipped, anything larger
 * (and a NaN) reaches the subscript rows. */
TEST(ChfacSolve, ForwardSkipsNegligibleHeads) {
  const SymMat M = spd(sordtest::grid2(30, 30), 3);
  Factor F(M, Options());
  ASSERT_TRUE(F.ok());
  ASSERT_EQ(F.numfac(), 0);
  const symface *f = F.f;
  const int n = M.n;
  std::vector<int> heads; /* supernodes with subscripts: a narrow and a wide one */
  for (int s = 0; s < f->nsuper; ++s)
    if (f->snsub[s] > 0 && f->sfirst[s] < f->nsparse) {
      if (heads.empty() || (f->swidth[s] >= 16 && f->swidth[heads[0]] < 16)) heads.push_back(s);
    }
  ASSERT_FALSE(heads.empty());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int s : heads) {
    const int j = f->sfirst[s];
    for (double c : {1e-31, -1e-31, 0.0, std::nextafter(1e-31, 1.0), -std::nextafter(1e-31, 1.0), nan}) {
      std::vector<double> x(n, 0.0);
      x[j] = c;
      chfac_fwdsolve(F.f, x.data(), nullptr);
      const bool skip = c == 0.0 || std::fabs(c) <= 1e-31;
      int reached = 0;
      for (int q = 0; q < f->snsub[s]; ++q) {
        const double v = x[f->ssub[s][q] - 1];
        reached += std::isnan(v) || v != 0.0;
      }
      if (skip) {
        for (int i = 0; i < n; ++i) EXPECT_EQ(x[i], i == j ? c : 0.0) << "c " << c << " row " << i;
      } else {
        EXPECT_GT(reached, 0) << "c " << c << " width " << f->swidth[s];
        if (std::isnan(c)) {
          EXPECT_EQ(reached, f->snsub[s]);
        }
      }
    }
  }
}

/* The threaded walks (the scheduled team, the caller's workspace) give the
 * serial solution; one to ten vectors and the batches above. */
TEST(ChfacThreadsSolve, ThreadedWalksAgreeWithSerial) {
  std::vector<Case> cs;
  cs.push_back({"grid2_60", spd(sordtest::grid2(60, 60), 1), Options(), 0});
  cs.push_back({"densetail_400", spd(denseTail(700, 420, 5), 5), Options(), 0});
  if (!sanitized) {
    mpstest::ColMat A = netlib("pds-06");
    if (A.m > 0) cs.push_back({"pds-06", adat(A, 7), Options(), 0});
  }
  for (Case &c : cs) {
    const int n = c.M.n;
    c.opt.perm = ndorder(c.M);
    for (int t : sanitized ? std::vector<int>{4} : std::vector<int>{2, 3, 4, 8}) {
      c.opt.threads = t;
      Factor F(c.M, c.opt);
      ASSERT_EQ(F.numfac(), 0);
      /* the serial walks on the same factor */
      std::vector<std::vector<double>> X(12);
      for (int v = 0; v < 12; ++v) {
        X[v] = randvec(n, 200 + v);
        chfac_solve(F.f, X[v].data(), nullptr);
      }
      std::vector<double> w((size_t)(t - 1) * n + 1);
      kopenmp_setnumthreads(t);
      const int64_t before = kthread_regioncount();
      for (int nvec : {1, 2, 3, 5, 10, 12}) {
        std::vector<std::vector<double>> Y(nvec);
        std::vector<double *> V(nvec);
        for (int v = 0; v < nvec; ++v) Y[v] = randvec(n, 200 + v), V[v] = Y[v].data();
        if (nvec == 1)
          chfac_solve(F.f, V[0], w.data());
        else
          chfac_solvem(F.f, V.data(), nvec, w.data());
        for (int v = 0; v < nvec; ++v) {
          double e = 0.0;
          for (int i = 0; i < n; ++i) e = std::max(e, std::fabs(Y[v][i] - X[v][i]));
          EXPECT_LE(e, 1e-12 * infnorm(X[v])) << c.name << " threads " << t << " nvec " << nvec;
        }
      }
      EXPECT_GT(kthread_regioncount(), before) << c.name << " threads " << t;
      kopenmp_setnumthreads(1);
    }
  }
}

}  // namespace
