/* The least work of a region in the factorization and the solves.  The
 * other tests of this program run with it at 0, so that their small cases
 * take every threaded path the routes allow; the cases here restore the
 * default and move it across the solve's bound: a solve below it runs on
 * the caller (no region, the serial walk's result bit for bit), one above it
 * on the team; a small factor opens fewer regions and stays as accurate. */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "chfac_support.h"
#include "openmp/kopenmp.h"
#include "openmp/kthread.h"

/* for the whole program: see above */
static const int64_t kChfacTestsMinwork = kopenmp_setminwork(0);

using namespace chtest;

namespace {

struct MinworkOf {
  int64_t prev;
  explicit MinworkOf(int64_t w) : prev(kopenmp_setminwork(w)) {}
  ~MinworkOf() { kopenmp_setminwork(prev); }
};

double maxdiff(const std::vector<double> &a, const std::vector<double> &b) {
  double e = 0.0, s = 0.0;
  for (size_t i = 0; i < a.size(); ++i) e = std::max(e, std::fabs(a[i] - b[i])), s = std::max(s, std::fabs(b[i]));
  return e / s;
}

TEST(ChfacMinwork, SolvesBelowTheBoundStayOnTheCaller) {
  SymMat M = spd(sordtest::grid2(40, 40), 3);
  Options opt;
  opt.perm = ndorder(M);
  opt.threads = 4;
  Factor F(M, opt);
  ASSERT_EQ(F.numfac(), 0);
  const int n = M.n;
  const int64_t nzl = F.f->nzl;
  /* the serial walks */
  std::vector<std::vector<double>> X(2);
  for (int v = 0; v < 2; ++v) {
    X[v] = randvec(n, 50 + v);
    chfac_solve(F.f, X[v].data(), nullptr);
  }
  kopenmp_setnumthreads(4);
  std::vector<double> w((size_t)3 * n + 1);
  /* work (least work, vectors, regions expected) */
  struct Row {
    int64_t least;
    int nvec;
    bool threaded;
  } rows[] = {{-1, 1, false},                   /* the default: 2·nzl far below it */
              {-1, 2, false},
              {2 * nzl / 1024 + 1, 1, false},   /* just above 2·nzl */
              {2 * nzl / 1024 + 1, 2, true},    /* two vectors reach it */
              {nzl / 1024, 1, true}};           /* below 2·nzl */
  for (const Row &r : rows) {
    MinworkOf least(r.least);
    std::vector<std::vector<double>> Y(r.nvec);
    std::vector<double *> V(r.nvec);
    for (int v = 0; v < r.nvec; ++v) Y[v] = randvec(n, 50 + v), V[v] = Y[v].data();
    const int64_t before = kthread_regioncount();
    if (r.nvec == 1)
      chfac_solve(F.f, V[0], w.data());
    else
      chfac_solvem(F.f, V.data(), r.nvec, w.data());
    EXPECT_EQ(kthread_regioncount() > before, r.threaded) << "least " << r.least << " nvec " << r.nvec;
    for (int v = 0; v < r.nvec; ++v) {
      if (r.threaded)
        EXPECT_LE(maxdiff(Y[v], X[v]), 1e-12) << "least " << r.least << " nvec " << r.nvec;
      else if (r.nvec == 1)
        for (int i = 0; i < n; ++i) ASSERT_EQ(Y[v][i], X[v][i]) << "least " << r.least << " row " << i;
      else
        EXPECT_LE(maxdiff(Y[v], X[v]), 1e-12) << "least " << r.least << " nvec " << r.nvec;
    }
  }
  kopenmp_setnumthreads(1);
}

/* At the default least work the small factors stay as accurate and open
 * fewer regions; on the normal equations of two small LPs every supernode
 * of the tree top is gathered on the caller, leaving the task groups' one
 * region and the dense trailing block's. */
TEST(ChfacMinwork, SmallFactorOpensFewerRegionsAndStaysAccurate) {
  struct Case {
    const char *name;
    SymMat M;
    int64_t most; /* regions at the default, at most; -1: fewer is enough */
  };
  std::vector<Case> cases = {{"grid2_60", spd(sordtest::grid2(60, 60), 5), -1}};
  for (const char *lp : {"boeing1", "scfxm3"}) {
    const mpstest::ColMat A = netlib(lp);
    if (A.m > 0) cases.push_back({lp, adat(A, 3), 2});
  }
  for (const Case &c : cases) {
    int64_t regions[2];
    for (int k = 0; k < 2; ++k) {
      MinworkOf least(k == 0 ? 0 : -1);
      Options opt;
      opt.perm = ndorder(c.M);
      opt.threads = 4;
      Factor F(c.M, opt);
      const int64_t before = kthread_regioncount();
      ASSERT_EQ(F.numfac(), 0) << c.name;
      regions[k] = kthread_regioncount() - before;
      EXPECT_LE(recon(F.f, c.M), 1e-12) << c.name << " least work " << (k == 0 ? "0" : "default");
    }
    EXPECT_GT(regions[0], 0) << c.name;
    EXPECT_LT(regions[1], regions[0]) << c.name;
    if (c.most >= 0) {
      EXPECT_LE(regions[1], c.most) << c.name;
    }
  }
}

}  // namespace
