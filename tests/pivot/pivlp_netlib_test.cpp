/*
 * Factors random bases of eleven Netlib problems and checks the LU solves against the basis matrix
 * itself. A problem passes from file to column matrix to spmat, a seeded maker picks the basis,
 * and pivlp_factor1 must reach full rank. Dense solves are then judged by residual, and the sparse
 * solves by agreement with the dense ones. One memman serves all problems, so each factor and
 * matrix is freed before the memman is deleted.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>

#include "pivot_helpers.h"
#include "support/netlib_basis.h"

using namespace lutest;
using namespace pivtest;

namespace {

std::vector<basis> random_basis(memman *mm, const mpstest::ColMat &A, spmat *a, unsigned seed,
                                double frac) {
  basistest::BasisMaker bm(mm, A, a);
  EXPECT_TRUE(bm.make(seed, frac));
  EXPECT_EQ(bm.bad, 0); /* a refused completion leaves the list unchanged */
  return bm.bas;
}

}  // namespace

TEST(PivlpNetlib, BasesOfNetlibProblems) {
  if (access(KORVA_SHARED_DATA "/netlib/afiro.mps.gz", R_OK) != 0)
    GTEST_SKIP() << "the Netlib test set is not at " KORVA_SHARED_DATA "/netlib";
  memman *mm = memman_make(malloc, free);
  const char *names[] = {"afiro", "sc50a", "adlittle", "blend", "share1b", "scagr7", "bandm",
                         "25fv47", "ship08l", "degen3", "pilot87"};
  int tested = 0;
  for (const char *nm : names) {
    mpstest::ColMat A;
    std::string path = std::string(KORVA_SHARED_DATA) + "/netlib/" + nm + ".mps.gz";
    // An unreadable file is passed over, so a partial data set still runs; the count at the end
    // allows at most three of the eleven to be absent.
    if (!mpstest::read_columns(path, &A)) continue;
    spmat *a = make_spmat(mm, A);
    ASSERT_NE(a, nullptr);
    bool big = A.m > 1000;
    for (double frac : {0.5, 0.75}) {
      if (big && frac > 0.5) continue; /* keeps the test short */
      SCOPED_TRACE(std::string(nm) + " frac " + std::to_string(frac));
      const int m = A.m;
      std::vector<basis> bas = random_basis(mm, A, a, 7, frac);
      for (int k = 0; k < m; ++k) ASSERT_TRUE(bas[k].vt == PIV_STR || bas[k].vt == PIV_ART);
      lufactor *lf = nullptr;
      ASSERT_EQ(lu_make(mm, nullptr, m, m, &lf), 0);
      std::vector<int> iw(11 * m + 2);
      std::vector<double> rw(2 * m);
      ASSERT_EQ(pivlp_factor1(nullptr, m, m, nullptr, nullptr, a, 1, bas.data(), lf, (int)iw.size(),
                              iw.data(), (int)rw.size(), rw.data()),
                0);
      ASSERT_EQ(lf->rank, m);
      int ns = 0;
      for (auto &e : bas) ns += e.vt == PIV_STR;
      // Full rank would also hold for a basis of unit columns alone, which tests little. With m =
      // 100 and n >= m, at least 30 entries must be structural.
      EXPECT_GE(ns, (int)(0.3 * std::min(A.n, m))) << "basis of mostly artificials";
      lu_chku(lf, nm);
      Mat B = basis_matrix(A, bas.data(), m);
      std::mt19937 g(3);
      std::uniform_real_distribution<double> u(-1, 1);
      std::vector<double> b(m), x(m), y(m);
      for (auto &v : b) v = u(g);
      // The solves get the copy bb, because b is needed intact for the residual.
      std::vector<double> bb = b;
      ASSERT_EQ(lu_ftran(lf, bb.data(), x.data()), 0);
      EXPECT_LE(relres(B, x, b, false), 1e-12);
      bb = b;
      ASSERT_EQ(lu_btran(lf, bb.data(), y.data()), 0);
      EXPECT_LE(relres(B, y, b, true), 1e-12);
      /* sparse forms with a unit right-hand side */
      for (int i0 : {0, m / 2, m - 1}) {
        std::vector<double> e(m, 0.0), xd(m, 0.0), xs(m, 0.0), ys(m, 0.0), yd(m, 0.0);
        e[i0] = 1.0;
        bb = e;
        lu_ftran(lf, bb.data(), xd.data());
        bb = e;
        lu_btran(lf, bb.data(), yd.data());
        std::vector<int> list(m), mark(m, 0), xl(m), yl(m);
        std::vector<double> w = e;
        int nz = 1, nzx, nzy;
        list[0] = i0;
        mark[i0] = 1;
        // The L step leaves its result in nz, w and list, and the U step reads these three, so the
        // order is fixed.
        ASSERT_EQ(lu_ftranl(lf, &nz, w.data(), list.data(), mark.data()), 0);
        ASSERT_EQ(lu_ftranu(0.0, 0.0, lf, nz, w.data(), list.data(), &nzx, xs.data(), xl.data()), 0);
        std::vector<int> ymark(m, 0), cl = {i0};
        w = e;
        ASSERT_EQ(lu_btrans(lf, 1, w.data(), cl.data(), &nzy, ys.data(), yl.data(), ymark.data()), 0);
        // The tolerance grows with the largest solution entry but never falls below 1e-13.
        double sx = std::max(1.0, maxabs(xd)), sy = std::max(1.0, maxabs(yd));
        for (int i = 0; i < m; ++i) {
          ASSERT_NEAR(xs[i], xd[i], 1e-13 * sx) << i;
          ASSERT_NEAR(ys[i], yd[i], 1e-13 * sy) << i;
        }
      }
      lu_free(&lf);
    }
    spmat_free(&a);
    ++tested;
  }
  EXPECT_GE(tested, 8);
  memman_delete(&mm);
}
