/* Composition: a kernel on rows [0, h) and then [h, m) equals one call on
 * [0, m); the 16-, 8- and 1..7-column parts of a split equal the whole call;
 * bands of the rectangle plus the triangle equal the whole trapezoid.
 * Integer data, so every road gives the same bits. */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kfac/dchblas.h"

namespace {

/* cols columns of len doubles, small integers */
struct Blk {
  // Owns the storage. The pointers in p refer to it, so c must not be resized once p is set.
  std::vector<std::vector<double>> c;
  std::vector<double *> p;
  Blk(int cols, int len, std::mt19937 &rng) : c(cols), p(cols) {
    for (int j = 0; j < cols; ++j) {
      // At least one cell per column, so that even an empty column has a pointer to real storage.
      c[j].resize(len > 0 ? len : 1);
      // Values run from -4 to 4. Sums of their products stay far below 2^53 and are exact in a
      // double, so the order of summation cannot change a bit.
      for (double &x : c[j]) x = (double)((int)(rng() % 9) - 4);
      p[j] = c[j].data();
    }
  }
  const double *const *cp() const { return p.data(); }
  double *const *mp() { return p.data(); }
  /* copy whose pointers point into its own storage, moved like ours */
  Blk clone() const {
    // The member-wise copy leaves b.p pointing into this object's columns, and updating the copy
    // would then change the original. Each pointer is therefore rebuilt on b's own column at the
    // same distance from its start.
    Blk b = *this;
    for (size_t j = 0; j < c.size(); ++j) b.p[j] = b.c[j].data() + (p[j] - c[j].data());
    return b;
  }
  void shift(int s) {
    for (size_t j = 0; j < p.size(); ++j) p[j] += s;
  }
};

// Values run from -3 to 3. With nonzero set, a 0 becomes 2, so that no weight cancels its column
// and hides an error in it.
std::vector<double> ints(int n, std::mt19937 &rng, bool nonzero = false) {
  std::vector<double> v(n > 0 ? n : 1);
  for (double &x : v) {
    x = (double)((int)(rng() % 7) - 3);
    if (nonzero && x == 0) x = 2;
  }
  return v;
}

// The three parts add up to k, and k8 is either 0 or 8. For example 57 gives 48, 8 and 1, while 23
// gives 16, 0 and 7.
void split(int k, int &k16, int &k8, int &k7) {
  k16 = k - k % 16;
  k8 = (k % 16) - (k % 8);
  k7 = k % 8;
}

TEST(DchblasCompose, ColumnUpdatePartsOnRowRanges) {
  std::mt19937 rng(7);
  for (int k : {7, 23, 40, 129})
    for (int m : {2, 500, 1000})
      for (int h : {1, m / 2, m - 1}) {
        // The rows used start at 3 in each source column, so a kernel that ignores its row offset
        // gives a different result.
        int off = 3;
        Blk A(k, off + m, rng);
        std::vector<double> x = ints(k, rng), y0 = ints(m, rng), y1 = y0;
        dchblas_gemv(k, A.cp(), y0.data(), x.data(), m, off);
        int k16, k8, k7;
        split(k, k16, k8, k7);
        // Both bands must be non-empty and meet at h. For m = 2 all three choices of h are 1,
        // giving one row each.
        for (int part = 0; part < 2; ++part) {
          int r0 = part ? h : 0, len = part ? m - h : h;
          if (k16) dchblas_gemv_u16(k16, A.cp(), y1.data() + r0, x.data(), len, off + r0);
          // Moving down by r0 rows shifts the target pointer and the source offset together.
          // Moving right past k16 columns shifts the column pointers and x together.
          if (k8) dchblas_gemv_u8(k8, A.cp() + k16, y1.data() + r0, x.data() + k16, len, off + r0);
          if (k7) dchblas_gemv_rem(k7, A.cp() + k16 + k8, y1.data() + r0, x.data() + k16 + k8, len, off + r0);
        }
        ASSERT_EQ(y0, y1) << "k=" << k << " m=" << m << " h=" << h;
      }
}

TEST(DchblasCompose, ScatteredPartsOnRowRanges) {
  std::mt19937 rng(8);
  for (int k : {9, 24, 33})
    for (int m : {3, 85, 200})
      for (int h : {1, m / 2}) {
        Blk A(k, m, rng);
        std::vector<int> idx(m);
        // Target rows start at 2 and rise by 1 to 3, so the list is strictly increasing and mixes
        // neighbours with gaps. The target needs idx[m - 1] + 1 cells.
        for (int i = 0, r = 2; i < m; ++i, r += 1 + (int)(rng() % 3)) idx[i] = r;
        std::vector<double> x = ints(k, rng), y0 = ints(idx[m - 1] + 1, rng), y1 = y0;
        dchblas_gemvscat(k, A.cp(), y0.data(), x.data(), idx.data(), m, nullptr);
        int a, b, r;
        split(k, a, b, r);
        for (int part = 0; part < 2; ++part) {
          int first = part ? h : 0, rows = part ? m - h : h;
          // Unlike the plain column update, y is not advanced, because idx holds absolute target
          // rows. Only the index list and the source row offset move to the second band.
          if (a) dchblas_gemvscat_u16(a, A.cp(), y1.data(), x.data(), idx.data() + first, rows, first);
          if (b) dchblas_gemvscat_u8(b, A.cp() + a, y1.data(), x.data() + a, idx.data() + first, rows, first);
          if (r) dchblas_gemvscat_rem(r, A.cp() + a + b, y1.data(), x.data() + a + b, idx.data() + first, rows, first);
        }
        ASSERT_EQ(y0, y1) << "k=" << k << " m=" << m << " h=" << h;
      }
}

TEST(DchblasCompose, LdlColumnOnRowRanges) {
  std::mt19937 rng(9);
  for (int k : {1, 24, 33})
    for (int m : {2, 100, 170}) {
      // r1 is the first source row of the update and r2 the single row that supplies the
      // multipliers.
      int r1 = 4, r2 = 1;
      Blk L(k, r1 + m, rng);
      std::vector<double> d = ints(k, rng, true), c0 = ints(m, rng), c1 = c0;
      dchblas_ldlcolx(k, L.cp(), c0.data(), d.data(), m, r1, r2);
      int h = m / 2;
      dchblas_ldlcolx(k, L.cp(), c1.data(), d.data(), h, r1, r2);
      // The second band advances r1 by h but keeps r2, since every row of the column uses the same
      // multiplier row.
      dchblas_ldlcolx(k, L.cp(), c1.data() + h, d.data(), m - h, r1 + h, r2);
      ASSERT_EQ(c0, c1) << "k=" << k << " m=" << m;
      /* the plain kernel is the case r1 = r2 = 0 */
      std::vector<double> c2 = ints(m, rng), c3 = c2;
      dchblas_ldlcol(k, L.cp(), c2.data(), d.data(), m);
      dchblas_ldlcolx(k, L.cp(), c3.data(), d.data(), m, 0, 0);
      ASSERT_EQ(c2, c3);
    }
}

TEST(DchblasCompose, BlockUpdatePartsAndBands) {
  std::mt19937 rng(10);
  std::vector<double> work(2048);
  for (int k : {7, 15, 31, 48, 57})
    for (int n : {1, 2, 5})
      for (int m : {2, 65, 130})
        for (bool w : {false, true}) {
          // B has one column per target column and k entries in each, so a source column of A
          // corresponds to a row of B.
          Blk A(k, m, rng), B(n, k, rng), C(n, m, rng);
          // A clone, not a plain copy, whose pointers would still lead to C.
          Blk C1 = C.clone();
          double *wk = w ? work.data() : nullptr;
          dchblas_gemm(k, n, A.cp(), B.cp(), C.mp(), m, wk);
          /* the parts of the split, each on two bands of rows */
          int k16, k8, k7, h = m / 3;
          split(k, k16, k8, k7);
          for (int part = 0; part < 2; ++part) {
            int off = part ? h : 0, len = part ? m - h : h;
            if (k16) dchblas_gemm_u16(k16, n, A.cp(), B.cp(), C1.mp(), len, off, wk);
            // A advances by k16 column pointers, but B keeps its pointers and receives k16 as its
            // starting row, the last argument.
            if (k8) dchblas_gemm_u8(k8, n, A.cp() + k16, B.cp(), C1.mp(), len, 1, off, k16);
            if (k7) dchblas_gemm_rem(k7, n, A.cp() + k16 + k8, B.cp(), C1.mp(), len, 1, off, k16 + k8);
          }
          ASSERT_EQ(C.c, C1.c) << "k=" << k << " n=" << n << " m=" << m;
        }
}

TEST(DchblasCompose, WeightedBlockPartsAndBands) {
  std::mt19937 rng(11);
  std::vector<double> work(2048);
  for (int k : {7, 16, 24, 39})
    for (int n : {1, 33})
      for (int m : {3, 64, 130})
        for (bool w : {false, true}) {
          // The update reads rows 2 to m + 1 and the multipliers rows 0 to n - 1, so the longer of
          // the two sets the length: 33 rows for n = 33 and m = 3.
          Blk A(k, std::max(m + 2, n), rng), C(n, m, rng);
          std::vector<double> d = ints(k, rng, true);
          // C itself is never updated, as the direct sum below starts from its values.
          Blk C1 = C.clone(), C2 = C.clone();
          double *wk = w ? work.data() : nullptr;
          int k16, k8, k7;
          split(k, k16, k8, k7);
          /* A = B = the same columns: rows 2.. for the update, rows 0.. for
           * the multipliers (B reads rows 0..n-1 of the shifted array) */
          Blk B = A.clone();
          // Here B holds its multipliers by source column, so its pointers and d advance together
          // with those of A, unlike in the unweighted update.
          auto parts = [&](Blk &T, int offA, int offC, int len) {
            if (k16) dchblas_ldlgemm_u16(k16, n, A.cp(), B.cp(), T.mp(), d.data(), len, offA, offC, 0, wk);
            if (k8) dchblas_ldlgemm_u8(k8, n, A.cp() + k16, B.cp() + k16, T.mp(), d.data() + k16, len, offA, offC);
            if (k7)
              dchblas_ldlgemm_rem(k7, n, A.cp() + k16 + k8, B.cp() + k16 + k8, T.mp(), d.data() + k16 + k8, len,
                                  offA, offC);
          };
          parts(C1, 2, 0, m);
          int h = m / 2;
          parts(C2, 2, 0, h);
          // Source and target offsets differ by the constant 2: target row h is computed from
          // source row 2 + h.
          parts(C2, 2 + h, h, m - h);
          ASSERT_EQ(C1.c, C2.c) << "bands k=" << k << " n=" << n << " m=" << m;
          /* the parts against one group-by-group computation */
          for (int j = 0; j < n; ++j)
            for (int r = 0; r < m; ++r) {
              // Plain triple-loop result for one cell. It catches an error that the whole and the
              // banded runs share, which comparing them with each other would miss.
              double s = C.c[j][r];
              for (int i = 0; i < k; ++i) s -= A.c[i][2 + r] * d[i] * B.c[i][j];
              ASSERT_EQ(C1.c[j][r], s) << "k=" << k << " n=" << n << " m=" << m;
            }
        }
}

/* The threaded diagonal-block road: the triangle by the part kernel on block
 * rows 0..n-1, the rectangle below in bands, one per thread. */
TEST(DchblasCompose, RectangleBandsPlusTriangleEqualTrapezoid) {
  std::mt19937 rng(12);
  for (int part = 0; part < 3; ++part)
    for (int n : {1, 5, 33})
      for (int M : {n, n + 7, 10 * n + 40})
        for (int t : {1, 2, 3, 8}) {
          // Each part kernel gets a column count it accepts: a multiple of 16, exactly 8, or fewer
          // than 8.
          int k = part == 0 ? 32 : part == 1 ? 8 : 5, off = 2;
          Blk L(k, off + M, rng);
          std::vector<double> d = ints(k, rng, true);
          std::vector<std::vector<double>> T(n);
          std::vector<double *> tp(n);
          for (int j = 0; j < n; ++j) {
            // Columns are packed from the diagonal down: cell i of column j is row j + i, hence M
            // - j cells.
            T[j] = ints(M - j, rng);
            tp[j] = T[j].data();
          }
          auto T1 = T;
          std::vector<double *> tp1(n);
          for (int j = 0; j < n; ++j) tp1[j] = T1[j].data();
          auto whole = [&](double *const *dst, int rows) {
            if (part == 0) dchblas_ldlsyrk_u16(k, n, L.cp(), dst, d.data(), rows, off, nullptr);
            if (part == 1) dchblas_ldlsyrk_u8(k, n, L.cp(), dst, d.data(), rows, off);
            if (part == 2) dchblas_ldlsyrk_rem(k, n, L.cp(), dst, d.data(), rows, off);
          };
          whole(tp.data(), M);
          // With only n rows the same kernel updates just the triangle, leaving rows n to M - 1 to
          // the bands.
          whole(tp1.data(), n);
          // The first t - rho threads take q rows and the last rho take q + 1. For R = 49 and t =
          // 3 the bands have 16, 16 and 17 rows, starting at 0, 16 and 32. With R = 7 and t = 8
          // the first band is empty.
          int R = M - n, q = R / t, rho = R % t;
          for (int th = 0; th < t; ++th) {
            int rows = th < t - rho ? q : q + 1;
            int s = th < t - rho ? th * q : th * q + (th - (t - rho));
            auto rect = part == 0 ? dchblas_ldlrect_u16 : part == 1 ? dchblas_ldlrect_u8 : dchblas_ldlrect_rem;
            // The row offsets are, in order, the band's first source row, the first multiplier row
            // and the band's first row in the trapezoid. In packed column j that last row lies at
            // cell n + s - j.
            rect(k, n, L.cp(), L.cp(), tp1.data(), d.data(), rows, n + off + s, off, n + s);
          }
          ASSERT_EQ(T, T1) << "part=" << part << " n=" << n << " M=" << M << " t=" << t;
        }
}

TEST(DchblasCompose, DiagonalBlockPartsAndSubBlocks) {
  std::mt19937 rng(13);
  std::vector<double> work(2048);
  for (int k : {1, 9, 23, 48, 64})
    for (int n : {2, 8, 40})
      for (int m : {n, n + 70})
        for (bool w : {false, true}) {
          int off = 1;
          Blk L(k, off + m, rng);
          std::vector<double> d = ints(k, rng, true);
          std::vector<std::vector<double>> T(n);
          for (int j = 0; j < n; ++j) T[j] = ints(m - j, rng);
          auto T1 = T, T2 = T;
          // Must be called after T1 and T2 are copied, and on each of them, because the pointers
          // belong to the storage of the vector passed in.
          auto ptr = [](std::vector<std::vector<double>> &X) {
            std::vector<double *> p;
            for (auto &c : X) p.push_back(c.data());
            return p;
          };
          auto p0 = ptr(T), p1 = ptr(T1), p2 = ptr(T2);
          double *wk = w ? work.data() : nullptr;
          dchblas_ldlsyrk(k, n, L.cp(), p0.data(), d.data(), m, off, wk);
          int k16, k8, k7;
          split(k, k16, k8, k7);
          if (k16) dchblas_ldlsyrk_u16(k16, n, L.cp(), p1.data(), d.data(), m, off, wk);
          if (k8) dchblas_ldlsyrk_u8(k8, n, L.cp() + k16, p1.data(), d.data() + k16, m, off);
          if (k7) dchblas_ldlsyrk_rem(k7, n, L.cp() + k16 + k8, p1.data(), d.data() + k16 + k8, m, off);
          ASSERT_EQ(T, T1) << "parts k=" << k << " n=" << n << " m=" << m;
          /* columns [0, h) and then [h, n) as a sub-block */
          int h = n / 2;
          dchblas_ldlsyrk(k, h, L.cp(), p2.data(), d.data(), m, off, wk);
          // Column h begins at its own diagonal, so the second call drops h rows and starts h rows
          // further down the source. For n = 8 and m = 78 that is 4 columns of 74 rows from source
          // row 5.
          dchblas_ldlsyrk(k, n - h, L.cp(), p2.data() + h, d.data(), m - h, off + h, wk);
          ASSERT_EQ(T, T2) << "sub-blocks k=" << k << " n=" << n << " m=" << m;
        }
}

TEST(DchblasCompose, ScatterPartsEqualWholeUpdate) {
  std::mt19937 rng(14);
  std::vector<double> work2(2048);
  for (int k : {2, 10, 25, 48})
    for (int n : {3, 20, 40})
      for (int m : {n, n + 3, n + 100}) {
        std::vector<int> rel(m);
        // Relative rows start at 0 and rise by 1 or 2, producing consecutive runs of varying
        // length broken by single gaps.
        for (int i = 0, r = 0; i < m; ++i, r += 1 + (int)(rng() % 2)) rel[i] = r;
        Blk L(k, m, rng);
        std::vector<double> d = ints(k, rng, true);
        std::vector<std::vector<double>> T(n);
        // Source row i lands in column j at cell rel[i] - rel[j], so the column must span the
        // whole distance to the last relative row. With rel = 0, 2, 3, column 1 has two cells and
        // row 2 goes to cell 1.
        for (int j = 0; j < n; ++j) T[j] = ints(rel[m - 1] - rel[j] + 1, rng);
        auto T1 = T;
        std::vector<double *> p0, p1;
        for (int j = 0; j < n; ++j) {
          p0.push_back(T[j].data());
          p1.push_back(T1[j].data());
        }
        int k16, k8, k7;
        split(k, k16, k8, k7);
        if (k16) dchblas_ldlscat_u16(k16, n, L.cp(), p0.data(), d.data(), rel.data(), m, 0, work2.data());
        // The literal 8 equals k8 whenever this branch is taken.
        if (k8) dchblas_ldlscat_u8(8, n, L.cp() + k16, p0.data(), d.data() + k16, rel.data(), m, 0);
        if (k7) dchblas_ldlscat_rem(k7, n, L.cp() + k16 + k8, p0.data(), d.data() + k16 + k8, rel.data(), m, 0);
        // Three times m doubles, which is less than one m-row column per target column when n is
        // 20 or 40.
        std::vector<double> acc((size_t)m * 3);
        dchblas_ldlscat_blk(k, n, L.cp(), p1.data(), d.data(), rel.data(), m, (int)acc.size(), acc.data(),
                            work2.data());
        ASSERT_EQ(T, T1) << "k=" << k << " n=" << n << " m=" << m;
      }
}

}  // namespace
