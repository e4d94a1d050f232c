/* Dense columns end to end: detection, the pattern without them, order,
 * symbolic factorization, Schur selection, factorization and the refined
 * solve, against the dense normal equations. */
#include <gtest/gtest.h>

#include <vector>

#include "chfac/schur_support.h"

namespace {

using chtest::CountingMM;
using schurtest::NormalFactor;
using schurtest::Problem;

struct EndCase {
  const char *what;
  int mcover; /* rows the sparse columns may use */
};

/* The solutions of two factorizations with new right-hand sides each. */
std::vector<std::vector<double>> endtoend(const EndCase &c, int threads) {
  std::vector<std::vector<double>> sols;
  CountingMM cm;
  const Problem p = schurtest::randomproblem(400, 2000, 3, 11, c.mcover);
  {
    NormalFactor nf(p, cm.mm, 20, nullptr, threads);
    EXPECT_NE(nf.f, nullptr);
    if (!nf.f) return sols;
    nf.select();
    nf.alloc();
    EXPECT_EQ(nf.detected, 3) << c.what;
    EXPECT_EQ(nf.mkresult, 1) << c.what;
    symface *f = nf.f;
    EXPECT_NE(f->schur, nullptr) << c.what;
    if (!f->schur) return sols;
    symschur *s = f->schur;
    EXPECT_EQ(s->ncol - s->ndef, 3) << c.what;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s->cols[i], 2000 + i) << c.what;
    /* deferred by the selection with shift 1.0 */
    EXPECT_EQ(s->ndef, p.m - c.mcover) << c.what;
    for (int q = 0; q < s->ndef; ++q) {
      EXPECT_EQ(s->defval[q], 1.0) << c.what;
      EXPECT_GE(f->perm[s->defcol[q]], c.mcover) << c.what;
    }
    const std::vector<double> M = schurtest::densem(p);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int round = 0; round < 2; ++round) {
      nf.load();
      EXPECT_EQ(nf.numfac(), 0) << c.what;
      if (c.mcover < p.m) {
        /* the rows only dense columns meet stay deferred; the pivot rule may
         * add to their shifts */
        EXPECT_EQ(s->ndef, p.m - c.mcover) << c.what;
        for (int q = 0; q < s->ndef; ++q) {
          EXPECT_GE(s->defval[q], 1.0) << c.what;
          EXPECT_GE(f->perm[s->defcol[q]], c.mcover) << c.what;
        }
      } else {
        EXPECT_EQ(s->ndef, 0) << c.what;
      }
      std::vector<double> b(p.m);
      for (double &x : b) x = u(rng);
      const std::vector<double> x = schurtest::solve(f, b);
      sols.push_back(x);
      EXPECT_LE(schurtest::relres(M, p.m, x, b), 1e-10) << c.what;
      EXPECT_GE(s->npass, 1);
      EXPECT_LE(s->npass, 3) << c.what;
#if KORVA_HAVE_LAPACK
      const std::vector<double> xr = schurtest::lapacksolve(M, p.m, b, true);
      EXPECT_LE(schurtest::maxdiff(x, xr), 1e-10) << c.what;
#endif
      /* the factor's own solve, on the team */
      std::vector<double> y = b, w((size_t)std::max(threads - 1, 1) * p.m);
      if (threads > 1) kopenmp_setnumthreads(threads);
      chfac_solve(f, y.data(), w.data());
      if (threads > 1) kopenmp_setnumthreads(1);
      EXPECT_LE(schurtest::relres(M, p.m, y, b), 1e-10) << c.what;
      EXPECT_LE(s->npass, 3) << c.what;
#if KORVA_HAVE_LAPACK
      EXPECT_LE(schurtest::maxdiff(y, xr), 1e-10) << c.what;
#endif
      sols.push_back(y);
    }
  }
  EXPECT_EQ(cm.outstanding(), 0);
  return sols;
}

const EndCase covered{"covered", 400}, uncovered{"two rows uncovered", 398};

TEST(SchurSolve, DenseColumnsEndToEnd) { endtoend(covered, 1); }

TEST(SchurSolve, RowsMetOnlyByDenseColumns) { endtoend(uncovered, 1); }

/* Symbolic phase, storage and factorization by a team of four: the same
 * solutions. */
TEST(SchurThreads, EndToEndFourThreads) {
  for (const EndCase &c : {covered, uncovered}) {
    const auto one = endtoend(c, 1), four = endtoend(c, 4);
    ASSERT_EQ(one.size(), four.size());
    for (size_t k = 0; k < one.size(); ++k)
      EXPECT_LE(schurtest::maxdiff(four[k], one[k]), 1e-10) << c.what;
  }
}

}  // namespace
