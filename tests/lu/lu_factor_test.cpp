/*
 * Checks a sparse LU factorization on matrices whose structure fixes the expected result:
 * triangular, singular, badly scaled, or too large for the given store. A test builds a Mat,
 * factors it through a Lu object, compares the rank and the factor's internal arrays with values
 * worked out by hand, and then often passes both to check_solves. There the dense solves are
 * judged by their residuals and then serve as the reference for the sparse ones. The matrices come
 * from fixed seeds, and a solve is only valid after a successful factorization.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "support/alloc_hooks.h"
#include "support/lu_testmat.h"

using namespace lutest;

namespace {

// The memory manager outlives the factors: each Lu is local to a test body and is gone before
// TearDown deletes mm.
class LuFactor : public ::testing::Test {
 protected:
  void SetUp() override { mm = memman_make(malloc, free); }
  void TearDown() override { memman_delete(&mm); }
  memman *mm = nullptr;
};

// A random permutation of 0..n-1. The generator is passed by reference and moves on, so two calls
// in a row give different permutations.
std::vector<int> shuffled(int n, std::mt19937 &g) {
  std::vector<int> p(n);
  for (int i = 0; i < n; ++i) p[i] = i;
  std::shuffle(p.begin(), p.end(), g);
  return p;
}

/* Distance of a sparse solution from the dense one, measured as what it
 * changes in the equations: ||B (xs - xd)|| / (||B|| ||xd||). */
double gap(const Mat &B, const std::vector<double> &xs, const std::vector<double> &xd, bool trans) {
  std::vector<double> d(xs.size());
  for (size_t i = 0; i < xs.size(); ++i) d[i] = xs[i] - xd[i];
  // Measuring through B keeps a poorly conditioned matrix from failing the test: a large error in
  // x that hardly changes the equations counts little. The transposed case takes the 1-norm, which
  // is the infinity norm of B transposed.
  auto r = trans ? B.mult(d) : B.mul(d);
  double den = (trans ? B.norm1() : B.norminf()) * maxabs(xd);
  // With a zero reference solution or a zero matrix there is nothing to scale by, and the absolute
  // size is returned.
  return den > 0 ? maxabs(r) / den : maxabs(r);
}

/* Dense and sparse solves of a factored lu against B: residuals of the
 * dense forms, and the sparse forms against the dense ones. */
void check_solves(Lu &lu, const Mat &B, unsigned seed) {
  const int n = B.n;
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(n);
  for (auto &v : b) v = u(g);
  auto x = lu.ftran(b);
  EXPECT_LE(relres(B, x, b, false), 1e-12);
  auto y = lu.btran(b);
  EXPECT_LE(relres(B, y, b, true), 1e-12);

  /* A right-hand side with a few nonzeros, solved both ways. */
  for (int nzb : {1, 3, std::max(1, n / 10)}) {
    std::vector<double> bs(n, 0.0);
    std::vector<int> list(n), mark(n, 0);
    int nz = 0;
    for (int q = 0; q < nzb; ++q) {
      int i = g() % n;
      // An index drawn twice is skipped, so the list holds no duplicates and nz can end up below
      // nzb.
      if (mark[i]) continue;
      mark[i] = 1;
      bs[i] = u(g);
      list[nz++] = i;
    }
    auto xd = lu.ftran(bs);
    auto yd = lu.btran(bs);
    // The sparse solve uses up its right-hand side, so it works on a copy and bs stays for the
    // backward solve.
    std::vector<double> w = bs;
    // The forward solve takes two steps: the L part updates w, list and nz in place, and the U
    // part turns them into xs with its own index list.
    ASSERT_EQ(lu_ftranl(lu.lf, &nz, w.data(), list.data(), mark.data()), 0);
    std::vector<double> xs(n, 0.0);
    std::vector<int> xl(n);
    // If the solve left this at -1, no index would be marked below and the nonzeros of xs would
    // fail as unlisted.
    int nzx = -1;
    ASSERT_EQ(lu_ftranu(0.0, 0.0, lu.lf, nz, w.data(), list.data(), &nzx, xs.data(), xl.data()), 0);
    // The U solve must hand its input back as zeros, so that a caller can use the vector again
    // without clearing it.
    for (double v : w) ASSERT_EQ(v, 0.0);
    EXPECT_LE(gap(B, xs, xd, false), 1e-13);
    std::vector<char> listed(n, 0);
    // The list may name positions that cancelled to zero, but it must not miss a nonzero.
    for (int k = 0; k < nzx; ++k) listed[xl[k]] = 1;
    for (int j = 0; j < n; ++j)
      if (xs[j] != 0.0) {
        EXPECT_TRUE(listed[j]) << j;
      }

    /* Backward, sparse: c indexed by column. */
    std::vector<double> c = bs, ys(n, 0.0);
    std::vector<int> cl, yl(n), ymark(n, 0);
    // The list is built afresh from c, because list and nz were updated by lu_ftranl.
    for (int j = 0; j < n; ++j)
      if (c[j] != 0.0) cl.push_back(j);
    int nzy = -1;
    ASSERT_EQ(lu_btrans(lu.lf, (int)cl.size(), c.data(), cl.data(), &nzy, ys.data(), yl.data(),
                        ymark.data()),
              0);
    for (double v : c) ASSERT_EQ(v, 0.0);
    EXPECT_LE(gap(B, ys, yd, true), 1e-13);
    std::vector<char> ylisted(n, 0);
    for (int k = 0; k < nzy; ++k) ylisted[yl[k]] = 1;
    for (int i = 0; i < n; ++i) {
      if (ys[i] != 0.0) {
        EXPECT_TRUE(ylisted[i]) << i;
      }
      // Here the marks must agree with the list both ways, since a caller clears them by walking
      // the list.
      EXPECT_EQ(ymark[i] != 0, ylisted[i] != 0) << i;
    }
  }
}

/* Upper bidiagonal matrix with non-unit pivots, rows and columns permuted:
 * its factor is a chain of rows with one off-diagonal entry each. */
Mat bidiagonal(int n, unsigned seed) {
  std::mt19937 g(seed);
  auto pr = shuffled(n, g), pc = shuffled(n, g);
  Mat B(n);
  for (int k = 0; k < n; ++k) {
    // Pivots run from 1.5 to 7.5 and off-diagonals from -0.75 to -2.75, so no pivot is zero and
    // the matrix has full rank for any n.
    B.set(pr[k], pc[k], 1.5 + (k % 7));
    if (k + 1 < n) B.set(pr[k], pc[k + 1], -0.75 - (k % 3));
  }
  return B;
}

// A lower triangular matrix with its rows and columns permuted. The diagonal lies between 1 and 3,
// so it is nonsingular.
Mat lower_triangular(int n, int extra, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  auto pr = shuffled(n, g), pc = shuffled(n, g);
  Mat B(n);
  for (int k = 0; k < n; ++k) B.set(pr[k], pc[k], 2.0 + u(g));
  for (int q = 0; q < extra; ++q) {
    int a = g() % n, b = g() % n;
    // Only draws strictly below the diagonal are used, so at most extra entries are added and the
    // diagonal stays as set.
    if (a > b) B.set(pr[a], pc[b], u(g));
  }
  return B;
}

}  // namespace

TEST_F(LuFactor, PermutedDiagonalAndTriangular) {
  std::mt19937 g(5);
  auto pr = shuffled(40, g), pc = shuffled(40, g);
  Mat D(40);
  for (int k = 0; k < 40; ++k) D.set(pr[k], pc[k], 0.5 + k);
  Mat T = lower_triangular(200, 2000, 9);
  for (Mat *B : {&D, &T}) {
    Lu lu(mm, B->n, 100);
    ASSERT_EQ(lu.factor(*B), 0);
    EXPECT_EQ(lu.lf->rank, B->n);
    // A column singleton leaves nothing to eliminate in its column: no eta is made, no arithmetic
    // is done, and U takes over each entry of B unchanged.
    EXPECT_EQ(lu.lf->lupds, 0);
    EXPECT_EQ(lu.lf->stpf, B->n); /* all column singletons */
    EXPECT_EQ(lu.lf->stat.flops, 0.0);
    EXPECT_EQ(lu.lf->stat.nnzl, 0);
    EXPECT_EQ(lu.lf->stat.nnzu, B->nnz());
    lu_chku(lu.lf, "triangular");
    check_solves(lu, *B, 1);
  }
}

/* Row 0 = {c0}, row 1 = {c0, c1, c2}, row 2 = {c1, c2}: no column
 * singleton; row 0 becomes a row singleton with one column eta. */
TEST_F(LuFactor, RowSingletonMakesColumnEta) {
  Mat B(3);
  B.set(0, 0, 2.0);
  B.set(1, 0, 3.0);
  B.set(1, 1, 1.0);
  B.set(1, 2, 4.0);
  B.set(2, 1, 5.0);
  B.set(2, 2, 6.0);
  Lu lu(mm, 3, 100);
  ASSERT_EQ(lu.factor(B), 0);
  lufactor *lf = lu.lf;
  EXPECT_EQ(lf->rank, 3);
  EXPECT_EQ(lf->p[0], 0);
  ASSERT_GE(lf->lupds, 1);
  EXPECT_EQ(lf->lkind[0], 0);
  EXPECT_EQ(lf->lrow[0], 0);
  // Etas are stored from the top of the store downwards, so the first one, having a single entry,
  // sits in the last slot.
  int start = lf->posc[lf->wsze - 1];
  ASSERT_EQ(start, lf->wsze - 1); /* one entry */
  EXPECT_EQ(lf->subj[start], 1);
  // The multiplier that clears the 3 in row 1 with the pivot 2 of row 0: -3 / 2 = -1.5.
  EXPECT_DOUBLE_EQ(lf->valr[start], -1.5);
  EXPECT_GT(lf->stat.flops + (lf->stpf - 1), 0.0); /* the 2x2 block went on */
  check_solves(lu, B, 2);
}

/* A row singleton whose column holds an entry more than ten times larger is
 * refused by the threshold and taken as a back singleton instead. */
TEST_F(LuFactor, ThresholdSendsRowSingletonToBack) {
  int j0;
  double v0;
  Mat B(3);
  // The pivot candidate 0.01 shares column 0 with a 1.0, a ratio of 100 against the allowed 10.
  B.set(0, 0, 0.01);
  B.set(1, 0, 1.0);
  B.set(1, 1, 2.0);
  B.set(1, 2, 1.0);
  B.set(2, 1, 1.0);
  B.set(2, 2, 3.0);
  Lu lu(mm, 3, 100);
  ASSERT_EQ(lu.factor(B), 0);
  EXPECT_EQ(lu.lf->rank, 3);
  EXPECT_GE(lu.lf->stpb, 1);
  int i, n;
  // Pivot position 2 is the last of three: row 0 has been put off to the end with its own column.
  lu_getpi(lu.lf, 2, &i, &j0, &v0);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(j0, 0);
  lu_getnnzui(lu.lf, 1, &n);
  EXPECT_EQ(n, lu.lf->uuser[1]);
  double umin, umax;
  lu_getminmaxu(lu.lf, &umin, &umax);
  EXPECT_EQ(umin, 0.01);
  EXPECT_GE(umax, 1.0);
  // The call ends the process, so it runs in a child. The message goes to stdout, and dup2 sends
  // that to stderr, where the death test looks for it.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        lu_putuii(lu.lf, 0, 0, 1.0);
      },
      ::testing::ExitedWithCode(1), "Mes\\. : Error");
  // Positions run from 0 to 2, so 3 is out of range.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        lu_getpi(lu.lf, 3, &i, &j0, &v0);
      },
      ::testing::ExitedWithCode(1), "Proc\\.: lu_getpi");
  EXPECT_EQ(lu.lf->p[2], 0); /* row 0 is the last pivot */
  int j;
  double v;
  lu_getpivrow(lu.lf, 0, &j, &v);
  EXPECT_EQ(j, 0);
  EXPECT_EQ(v, 0.01);
  lu_chku(lu.lf, "back");
  check_solves(lu, B, 3);
}

TEST_F(LuFactor, TinyEntriesAndTolerances) {
  Lu lu(mm, 1, 10);
  lu_reset(lu.lf);
  // An entry this small is accepted without an error but not stored: the end of the row store
  // stays at 0.
  EXPECT_EQ(lu_inaij(lu.lf, 1e-13, 0, 0), 0);
  EXPECT_EQ(lu.lf->uendr, 0);
  EXPECT_EQ(lu_inaij(lu.lf, 1e-8, 0, 0), 0);
  EXPECT_EQ(lu.lf->uendr, 1);
  ASSERT_EQ(lu_factor(lu.lf, (int)lu.iw.size(), lu.iw.data(), (int)lu.rw.size(), lu.rw.data()), 0);
  EXPECT_EQ(lu.lf->rank, 1); /* a pivot equal to pivtol is accepted */
  Mat B(1);
  B.set(0, 0, 0.5e-8);
  ASSERT_EQ(lu.factor(B), 0);
  // A pivot below the tolerance is no error either: the factorization returns 0 and the missing
  // pivot shows only in the rank.
  EXPECT_EQ(lu.lf->rank, 0);

  // An empty matrix counts as factored, with rank 0.
  Lu z(mm, 0, 0);
  lu_reset(z.lf);
  ASSERT_EQ(lu_factor(z.lf, 2, z.iw.data(), 1, z.rw.data()), 0);
  EXPECT_EQ(z.lf->rank, 0);
  EXPECT_EQ(lu_getisfac(z.lf), 1);
}

TEST_F(LuFactor, WorkAndStoreShortages) {
  Mat B = random_sparse(50, 300, 4);
  Lu lu(mm, 50, 20);
  EXPECT_EQ(lu.enter(B), 12);
  // The store now holds exactly the entries of B, so entering succeeds and the factorization
  // itself runs out of room.
  ASSERT_EQ(lu_putwsze(lu.lf, (int)B.nnz()), 0);
  ASSERT_EQ(lu.enter(B), 0);
  EXPECT_EQ(lu_factor(lu.lf, (int)lu.iw.size(), lu.iw.data(), (int)lu.rw.size(), lu.rw.data()), 12);
  EXPECT_EQ(lu_getisfac(lu.lf), 0);
  // The matrix is entered again before each new attempt, since a failed factorization leaves no
  // factor.
  ASSERT_EQ(lu.enter(B), 0);
  // The store is as tight as before, yet the answer is 11 and not 12: the length of the real work
  // array is checked before the store runs out.
  EXPECT_EQ(lu_factor(lu.lf, (int)lu.iw.size(), lu.iw.data(), 99, lu.rw.data()), 11);
  ASSERT_EQ(lu_putwsze(lu.lf, 20 * (int)B.nnz()), 0);
  ASSERT_EQ(lu.enter(B), 0);
  EXPECT_EQ(lu_factor(lu.lf, 5 * 50 + 6 * 50 + 1, lu.iw.data(), (int)lu.rw.size(), lu.rw.data()),
            10);
  // After all the refusals the same object must still give a full factor.
  ASSERT_EQ(lu.factor(B), 0);
  EXPECT_EQ(lu.lf->rank, 50);
  check_solves(lu, B, 4);
  std::vector<double> b(50, 1.0), x(50);
  // A reset drops the factor, so each solve has to refuse with 15; the first one must also leave
  // its right-hand side alone.
  lu_reset(lu.lf);
  EXPECT_EQ(lu_ftran(lu.lf, b.data(), x.data()), 15);
  EXPECT_EQ(b[0], 1.0);
  EXPECT_EQ(lu_btran(lu.lf, b.data(), x.data()), 15);
  int nz = 1, l[1] = {0}, mark[50] = {0};
  EXPECT_EQ(lu_ftranl(lu.lf, &nz, b.data(), l, mark), 15);
  EXPECT_EQ(lu_btrans(lu.lf, 1, b.data(), l, &nz, x.data(), nullptr, mark), 15);
}

/* Large random matrices of several kinds. */
TEST_F(LuFactor, RandomMatrixResiduals) {
  struct Case {
    const char *name;
    std::function<Mat(int, unsigned)> make;
  };
  std::vector<Case> cases = {
      {"random", [](int n, unsigned s) { return random_sparse(n, 2 * n, s); }},
      {"triangular parts",
       [](int n, unsigned s) {
         Mat B = lower_triangular(n, 3 * n, s);
         std::mt19937 g(s + 100);
         // Entries at random places break the triangular form, so that singletons alone may no
         // longer finish the factorization.
         for (int q = 0; q < n / 2; ++q) B.set(g() % n, g() % n, 0.3);
         return B;
       }},
      {"dense columns",
       [](int n, unsigned s) {
         Mat B = random_sparse(n, 2 * n, s);
         std::mt19937 g(s + 200);
         for (int c = 0; c < 4; ++c) {
           int j = g() % n;
           // Half of the rows get an entry in each chosen column. The 0.001 keeps the added value
           // from being zero, as at i = 6, where the first term vanishes.
           for (int i = 0; i < n; i += 2) B.add(i, j, 0.01 * ((i % 13) - 6) + 0.001);
         }
         return B;
       }},
      {"bad scaling",
       [](int n, unsigned s) {
         Mat B = random_sparse(n, 2 * n, s);
         std::mt19937 g(s + 300);
         std::uniform_real_distribution<double> e(-3.0, 3.0);
         std::vector<double> r(n), c(n);
         // Row and column factors each span 1e-3 to 1e3, so an entry can be scaled by anything
         // from 1e-6 to 1e6.
         for (int i = 0; i < n; ++i) r[i] = std::pow(10.0, e(g)), c[i] = std::pow(10.0, e(g));
         for (int j = 0; j < n; ++j)
           for (auto &x : B.col[j]) x.second *= r[x.first] * c[j];
         return B;
       }},
      {"bidiagonal", [](int n, unsigned s) { return bidiagonal(n, s); }},
  };
  for (auto &cs : cases) {
    for (int n : {7, 300, 5000}) {
      for (unsigned seed = 1; seed <= (n > 1000 ? 1u : 3u); ++seed) {
        SCOPED_TRACE(std::string(cs.name) + " n=" + std::to_string(n) + " seed=" +
                     std::to_string(seed));
        Mat B = cs.make(n, seed);
        // The same initial store of 1000 serves all sizes, and lu.factor is expected to succeed
        // from it even at n = 5000.
        Lu lu(mm, n, 1000);
        ASSERT_EQ(lu.factor(B), 0);
        ASSERT_EQ(lu.lf->rank, n);
        lu_chku(lu.lf, cs.name);
        int lnz, unz;
        lu_getnnz(lu.lf, &lnz, &unz);
        EXPECT_EQ(unz, lu.lf->unnz);
        check_solves(lu, B, seed + 17);
      }
    }
  }
}

/* The chain solve of a bidiagonal U must divide by each row's own pivot. */
TEST_F(LuFactor, BidiagonalChainSolve) {
  const int n = 9;
  Mat B(n);
  for (int k = 0; k < n; ++k) {
    B.set(k, k, 2.0 + k);
    if (k + 1 < n) B.set(k, k + 1, 1.0 + 0.5 * k);
  }
  Lu lu(mm, n, 200);
  ASSERT_EQ(lu.factor(B), 0);
  // A nonzero in column j0 reaches the rows from j0 to the last. For j0 = 0, y[0] = 1.5 / 2 = 0.75
  // and y[1] = -(1 * 0.75) / 3 = -0.25, so a wrong pivot anywhere spoils the rest of the chain.
  for (int j0 : {0, 3, n - 1}) {
    std::vector<double> c(n, 0.0), y(n, 0.0);
    c[j0] = 1.5;
    std::vector<int> list = {j0}, yl(n), mark(n, 0);
    int nz = -1;
    ASSERT_EQ(lu_btrans(lu.lf, 1, c.data(), list.data(), &nz, y.data(), yl.data(), mark.data()), 0);
    std::vector<double> cref(n, 0.0);
    // The right-hand side is built again because the solve clears c.
    cref[j0] = 1.5;
    EXPECT_LE(relres(B, y, cref, true), 1e-15) << j0;
    /* The column of the last row has a single nonzero in y. */
    if (j0 == 0) {
      EXPECT_EQ(nz, n);
    }
  }
  /* A column whose pivot row has no other entry gives one nonzero. */
  Mat Dg(4);
  // Column 2 has its only entry, 2, in row 1, so the solution is y[1] = 3 / 2.
  for (int k = 0; k < 4; ++k) Dg.set(k, (k + 1) % 4, 1.0 + k);
  Lu ld(mm, 4, 50);
  ASSERT_EQ(ld.factor(Dg), 0);
  std::vector<double> c(4, 0.0), y(4, 0.0);
  c[2] = 3.0;
  std::vector<int> list = {2}, yl(4), mark(4, 0);
  int nz = -1;
  ASSERT_EQ(lu_btrans(ld.lf, 1, c.data(), list.data(), &nz, y.data(), yl.data(), mark.data()), 0);
  EXPECT_EQ(nz, 1);
  EXPECT_EQ(yl[0], 1);
  EXPECT_EQ(y[1], 1.5);
}

TEST_F(LuFactor, FtranuToleranceAndSymbolicSolves) {
  Mat B = lower_triangular(60, 400, 21);
  Lu lu(mm, 60, 1000);
  ASSERT_EQ(lu.factor(B), 0);
  // Without etas the L step changes nothing, so the U solves below can be called directly on a
  // right-hand side.
  ASSERT_EQ(lu.lf->lupds, 0);
  std::vector<double> x(60, 0.0), y(60, 0.0);
  std::vector<int> list = {3, 7}, yl(60);
  x[3] = 1e-12;
  x[7] = -1e-12;
  int nz = -1;
  // Both values lie below the tolerance of 1e-11: they are left out of the result but still
  // cleared from the input.
  ASSERT_EQ(lu_ftranu(1e-11, 0.0, lu.lf, 2, x.data(), list.data(), &nz, y.data(), yl.data()), 0);
  EXPECT_EQ(nz, 0);
  EXPECT_EQ(x[3], 0.0);
  EXPECT_EQ(x[7], 0.0);
  EXPECT_EQ(maxabs(y), 0.0);

  /* Two-pass U solves against the dense ones (no etas: U is the factor). */
  std::vector<double> b(60, 0.0);
  b[5] = 1.0;
  b[40] = -2.0;
  auto xd = lu.ftran(b);
  auto yd = lu.btran(b);
  std::vector<double> bb = b, xs(60, 0.0);
  std::vector<int> l = {5, 40}, work(60), cnt(60, 0);
  // The index array is passed at full length n, as the solve may list more positions than the two
  // given.
  l.resize(60);
  ASSERT_EQ(lu_ftranus(lu.lf, 2, bb.data(), l.data(), &nz, xs.data(), work.data(), 60, cnt.data()), 0);
  for (int j = 0; j < 60; ++j) EXPECT_NEAR(xs[j], xd[j], 1e-13 * std::max(1.0, maxabs(xd)));
  // The counters are back at zero here and go into lu_btranus as they are. That solve leaves them
  // differently: set to 1 for each index it lists.
  for (int i = 0; i < 60; ++i) EXPECT_EQ(cnt[i], 0);
  std::vector<double> cc = b, w(60, 0.0);
  std::vector<int> cl = {5, 40};
  cl.resize(60);
  ASSERT_EQ(lu_btranus(lu.lf, 2, cc.data(), cl.data(), &nz, w.data(), work.data(), cnt.data()), 0);
  // w is indexed by column and yd by row; invq gives the row whose pivot lies in column j.
  for (int j = 0; j < 60; ++j)
    EXPECT_NEAR(w[j], yd[lu.lf->invq[j]], 1e-13 * std::max(1.0, maxabs(yd))) << j;
  for (int k = 0; k < nz; ++k) EXPECT_EQ(cnt[cl[k]], 1);
}

TEST_F(LuFactor, ZeroRowAndUnitColumns) {
  Mat B = random_sparse(30, 60, 8);
  const int zr = 11;
  for (auto &c : B.col)
    c.erase(std::remove_if(c.begin(), c.end(), [&](auto &e) { return e.first == zr; }), c.end());
  Lu lu(mm, 30, 500);
  ASSERT_EQ(lu.factor(B), 0);
  EXPECT_EQ(lu.lf->rank, 29);
  int jpiv;
  double v;
  lu_getpivrow(lu.lf, zr, &jpiv, &v);
  // The column index n stands for a row without a pivot.
  EXPECT_EQ(jpiv, 30);
  std::vector<int> artrow(30), work(30);
  EXPECT_EQ(lu_insart(lu.lf, artrow.data(), 29, work.data()), 10);
  ASSERT_EQ(lu_insart(lu.lf, artrow.data(), 30, work.data()), 0);
  int t = -1;
  // An entry of n means that the column stays. Exactly one column may be replaced, and by the unit
  // column of the empty row.
  for (int j = 0; j < 30; ++j)
    if (artrow[j] != 30) {
      EXPECT_EQ(t, -1);
      t = j;
      EXPECT_EQ(artrow[j], zr);
    }
  ASSERT_GE(t, 0);
  // The rank still tells what the factorization found, although the factor is now complete.
  EXPECT_EQ(lu.lf->rank, 29);
  EXPECT_EQ(lu.lf->stpf, 30);
  Mat C = B;
  // The factor now belongs to B with column t replaced, so the solves are checked against that
  // matrix.
  C.col[t] = {{zr, 1.0}};
  check_solves(lu, C, 9);
}

/* Rows that are integer combinations of other rows: the rank is exact. */
TEST_F(LuFactor, PlantedDependencies) {
  for (int k : {1, 3, 8}) {
    const int n = 80;
    std::mt19937 g(100 + k);
    Mat B(n);
    auto pr = shuffled(n, g);
    for (int j = 0; j < n; ++j) B.set(pr[j], j, 1.0 + g() % 5);
    // The cast comes before the subtraction, so the unsigned draw cannot wrap and the values run
    // from -3 to 3. Drawn zeros are removed afterwards.
    for (int q = 0; q < 3 * n; ++q) B.set(g() % n, g() % n, (double)((int)(g() % 7) - 3));
    for (auto &c : B.col)
      c.erase(std::remove_if(c.begin(), c.end(), [](auto &e) { return e.second == 0.0; }), c.end());
    /* rows 0..k-1 become row k+2q + 2*row k+2q+1 of rows that stay */
    std::vector<std::vector<double>> D(n, std::vector<double>(n, 0.0));
    for (int j = 0; j < n; ++j)
      for (auto &e : B.col[j]) D[e.first][j] = e.second;
    // For k = 3, rows 0, 1 and 2 are built from the pairs (3,4), (5,6) and (7,8). Sources start at
    // row k and are never overwritten; the last is 3k - 1, which must stay below n. Small integers
    // keep the combinations exact.
    for (int q = 0; q < k; ++q)
      for (int j = 0; j < n; ++j) D[q][j] = D[k + 2 * q][j] - 2.0 * D[k + 2 * q + 1][j];
    Mat C(n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (D[i][j] != 0.0) C.set(i, j, D[i][j]);
    Lu lu(mm, n, 2000);
    ASSERT_EQ(lu.factor(C), 0);
    /* B was checked nonsingular through its own factor */
    Lu lb(mm, n, 2000);
    ASSERT_EQ(lb.factor(B), 0);
    // The expected rank rests on this: only if B is nonsingular are the n - k rows kept in C
    // independent.
    ASSERT_EQ(lb.lf->rank, n);
    /* rows k.. of B stay, so rank(C) >= n - k; the planted rows give = */
    EXPECT_EQ(lu.lf->rank, n - k) << k;
  }
}

TEST_F(LuFactor, PivotChoiceOnlyModes) {
  Mat B = random_sparse(200, 800, 31);
  Lu ref(mm, 200, 1000);
  ASSERT_EQ(ref.factor(B), 0);
  for (int mode = 0; mode < 2; ++mode) {
    Lu lu(mm, 200, 1000);
    if (mode == 0) lu_putnol(lu.lf, 1);
    if (mode == 1) lu_putdropu(lu.lf, 1);
    ASSERT_EQ(lu.factor(B), 0);
    EXPECT_EQ(lu.lf->rank, 200);
    // Only steps that are front singletons in both runs are compared; there each pivot row must
    // have length 1.
    if (mode == 1) /* singleton and back rows keep only their pivots */
      for (int k = 0; k < 200; ++k)
        if (k < ref.lf->stpf && k < lu.lf->stpf) {
          EXPECT_EQ(lu.lf->uuser[lu.lf->p[k]], 1) << k;
        }
    if (mode == 0) {
      // No eta is kept and the L part of the store stays empty, but its entries are still counted
      // as in the full run.
      EXPECT_EQ(lu.lf->lupds, 0);
      EXPECT_EQ(lu.lf->lbeg, lu.lf->wsze);
      EXPECT_EQ(lu.lf->stat.nnzl, ref.lf->stat.nnzl);
    }
  }
}
