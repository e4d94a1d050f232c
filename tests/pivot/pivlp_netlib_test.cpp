#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "pivot_helpers.h"

using namespace lutest;
using namespace pivtest;

namespace {

/* A random set of structural columns completed to a basis: columns are
 * offered in random order in chunks, and a chunk that makes the set
 * dependent is halved until the dependent columns are found and left out. */
struct BasisMaker {
  memman *mm;
  const mpstest::ColMat &A;
  spmat *a;
  std::vector<basis> bas;
  int nb = 0;
  lufactor *lf = nullptr; /* kept across the calls, so its store grows once */
  std::vector<int> iw;
  std::vector<double> rw;
  BasisMaker(memman *mm_, const mpstest::ColMat &A_, spmat *a_)
      : mm(mm_), A(A_), a(a_), bas(A_.m), iw(11 * A_.m + 2), rw(2 * A_.m) {
    lu_make(mm, nullptr, A.m, A.m, &lf);
  }
  ~BasisMaker() { lu_free(&lf); }
  bool fits(const std::vector<int> &chunk) {
    if (nb + (int)chunk.size() > A.m) return false;
    for (size_t k = 0; k < chunk.size(); ++k) bas[nb + k] = basis{PIV_STR, chunk[k]};
    std::vector<basis> save(bas.begin(), bas.begin() + nb + chunk.size());
    int r = lu_extendbasis(mm, nullptr, A.m, a, nb + (int)chunk.size(), bas.data(), lf,
                           (int)iw.size(), iw.data(), (int)rw.size(), rw.data());
    EXPECT_TRUE(r == 0 || r == 12) << r;
    if (r == 12) /* the list stays as it was */
      for (size_t k = 0; k < save.size(); ++k) EXPECT_EQ(bas[k].j, save[k].j);
    return r == 0;
  }
  void add(const std::vector<int> &chunk) {
    if (chunk.empty()) return;
    if (fits(chunk)) {
      nb += (int)chunk.size();
      return;
    }
    if (chunk.size() == 1) return;
    size_t h = chunk.size() / 2;
    add(std::vector<int>(chunk.begin(), chunk.begin() + h));
    add(std::vector<int>(chunk.begin() + h, chunk.end()));
  }
};

std::vector<basis> random_basis(memman *mm, const mpstest::ColMat &A, spmat *a, unsigned seed,
                                double frac) {
  std::mt19937 g(seed);
  std::vector<int> cols(A.n);
  for (int j = 0; j < A.n; ++j) cols[j] = j;
  std::shuffle(cols.begin(), cols.end(), g);
  int want = std::min(A.n, (int)(frac * A.m));
  BasisMaker bm(mm, A, a);
  const int chunk = std::max(1, want / 8);
  for (int k = 0; k < want && bm.nb < want; k += chunk)
    bm.add(std::vector<int>(cols.begin() + k, cols.begin() + std::min(want, k + chunk)));
  EXPECT_TRUE(bm.fits({})); /* the final completion */
  return bm.bas;
}

}  // namespace

TEST(PivlpNetlib, BasesOfNetlibProblems) {
  memman *mm = memman_make(malloc, free);
  const char *names[] = {"afiro", "sc50a", "adlittle", "blend", "share1b", "scagr7", "bandm",
                         "25fv47", "ship08l", "degen3", "pilot87"};
  int tested = 0;
  for (const char *nm : names) {
    mpstest::ColMat A;
    std::string path = std::string(KORVA_SHARED_DATA) + "/netlib/" + nm + ".mps.gz";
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
      EXPECT_GE(ns, (int)(0.3 * std::min(A.n, m))) << "basis of mostly artificials";
      lu_chku(lf, nm);
      Mat B = basis_matrix(A, bas.data(), m);
      std::mt19937 g(3);
      std::uniform_real_distribution<double> u(-1, 1);
      std::vector<double> b(m), x(m), y(m);
      for (auto &v : b) v = u(g);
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
        ASSERT_EQ(lu_ftranl(lf, &nz, w.data(), list.data(), mark.data()), 0);
        ASSERT_EQ(lu_ftranu(0.0, 0.0, lf, nz, w.data(), list.data(), &nzx, xs.data(), xl.data()), 0);
        std::vector<int> ymark(m, 0), cl = {i0};
        w = e;
        ASSERT_EQ(lu_btrans(lf, 1, w.data(), cl.data(), &nzy, ys.data(), yl.data(), ymark.data()), 0);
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
