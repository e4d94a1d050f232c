/* Every dchblas kernel against a long double formula written here, over a
 * table of cases derived from each kernel's group sizes, strips, chunks and
 * thresholds (each at -1, 0, +1), with guard cells around every target and
 * NaN around every source. */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "kfac/dchblas.h"
#include "kfac/dchblas_harness.h"

using namespace dchtest;

namespace {

// Source column counts used by the general drivers. They sit on and beside 8, 16 and 32, where the
// u8, u16 and rem kernels divide the work, and 129 is the first count above the k > 128 limit that
// the scattered column test relies on.
const int KS[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 129};

/* one case of a family: the meaning of the fields is the family's */
struct P {
  // Table rows are brace lists in the order v, k, n, m, a, b, c, work. All but the last are int,
  // so swapping two fields still compiles and silently changes the meaning of the cases.
  int v;  /* which routine of the family */
  int k, n, m;
  int a, b, c; /* offsets, flags */
  bool work;
};

// Gives the failure message of run_table enough to find the table row again; run_table itself adds
// the data kind and the guard kind.
std::string describe(const P &p) {
  std::ostringstream s;
  s << "v=" << p.v << " k=" << p.k << " n=" << p.n << " m=" << p.m << " a=" << p.a << " b=" << p.b
    << " c=" << p.c << " work=" << p.work;
  return s.str();
}

/* m values around each constant */
std::vector<int> around(std::initializer_list<int> cs, int lo = 0) {
  // The set sorts the values and drops repeats where neighbourhoods overlap: {0, 1, 2} with lo = 0
  // gives 0, 1, 2, 3. Callers that need m >= n pass n as lo, so no shorter m enters the table.
  std::set<int> s;
  for (int c : cs)
    for (int d = -1; d <= 1; ++d)
      if (c + d >= lo) s.insert(c + d);
  return std::vector<int>(s.begin(), s.end());
}

/* Runs every case of a table under both data kinds and both guard kinds; the
 * sanitizer build takes every seventh case. */
void run_table(const std::vector<P> &table, const std::function<int(Env &, const P &)> &body) {
#if defined(__SANITIZE_ADDRESS__)
  // The seed advances per executed case, not per table index. Case 7 runs with seeds 5 to 8 here
  // but with 29 to 32 at stride 1, so a failure under the sanitizer comes with other random data
  // in an ordinary build.
  const size_t stride = 7;
#else
  const size_t stride = 1;
#endif
  // An empty table would otherwise pass without having run a single kernel.
  ASSERT_FALSE(table.empty());
  uint64_t seed = 1;
  for (size_t t = 0; t < table.size(); t += stride) {
    for (int dk = 0; dk < 2; ++dk)
      for (int gk = 0; gk < 2; ++gk) {
        // A fresh Env per run keeps columns and targets of one case out of the next check. Seeds
        // start at 1 and count up, so a given build repeats the same data on every run.
        Env env(dk ? Data::Random : Data::Integer, gk ? Guard::Finite : Guard::NaN, seed++);
        // The body builds the columns, subtracts the expected terms from the reference, calls the
        // kernel and returns a term count. That count widens the tolerance for Random data;
        // Integer data must match exactly, which works because sums of small integers carry no
        // rounding.
        int k = body(env, table[t]);
        std::string err = env.check(k);
        // The assertion returns from run_table, so the first failing case ends the whole table and
        // later cases are not tried.
        ASSERT_TRUE(err.empty()) << describe(table[t]) << " data=" << dk << " guard=" << gk << ": " << err;
      }
  }
}

/* Strictly increasing list of m rows from first: gaps of 1..3 before the
 * last run rows, which are consecutive. */
std::vector<int> rowlist(std::mt19937_64 &rng, int m, int first, int run) {
  // A negative m gives an empty list, as m = 0 does.
  std::vector<int> q(m > 0 ? m : 0);
  int r = first;
  for (int i = 0; i < m; ++i) {
    q[i] = r;
    // The test governs the step taken after row i. With m = 6 and run = 3 the steps after i = 2, 3
    // and 4 are 1, so q[2] to q[5] are consecutive. With run = 0 only the unused step after the
    // last row is fixed, and with run = m the whole list is consecutive. Random gaps can also be
    // 1, so a list with run = 0 may still hold consecutive rows by chance.
    bool in_run = i + 1 >= m - run;
    r += in_run ? 1 : 1 + (int)(rng() % 3);
  }
  return q;
}

// Weights are never zero, so a source column that a kernel drops cannot hide behind a zero weight.
// A negative k yields an empty vector.
std::vector<double> weights(Env &env, int k) {
  std::vector<double> d(k > 0 ? k : 0);
  for (double &x : d) x = env.weight();
  return d;
}

// The pointers refer to columns owned by env and stay valid while further columns are added, since
// appending to a deque does not move its elements.
std::vector<Col *> srcs(Env &env, int k, int lo, int hi) {
  std::vector<Col *> s;
  for (int t = 0; t < k; ++t) s.push_back(&env.src(lo, hi));
  return s;
}

/* NaN on every row of c outside keep */
void keep_only(Col &c, const std::vector<int> &keep) {
  // Used where the readable rows have holes: the allocated rows between them become NaN too, so
  // reading a skipped row shows in the result just as reading past an end does. Rows in keep that
  // lie outside the column are ignored.
  std::set<int> k(keep.begin(), keep.end());
  for (int r = c.lo; r < c.hi; ++r)
    if (!k.count(r)) c[r] = SRC_GUARD;
}

/* ------------------------------------------------------------------------ */

TEST(DchblasTable, GatherScatterVectorKernels) {
  // v is 0 for the gathered dot product, 1 for the plain axpy and 2 for the scattered one. n = -1
  // and n = 0 must leave the target as it was.
  std::vector<P> table;
  for (int v = 0; v < 3; ++v)
    for (int n : {-1, 0, 1, 3, 4, 5, 8, 9, 13})
      for (int shift : {0, 1})
        for (int rep : {0, 1}) {
          // A repeated index matters for the scatter, where two terms then land on one target cell
          // and both must be subtracted.
          if (rep && v != 2) continue;
          table.push_back({v, 0, n, 0, shift, rep, 0, false});
        }
  run_table(table, [](Env &env, const P &p) {
    int n = p.n, nn = n > 0 ? n : 0;
    /* increasing indices with gaps (a repeated one when asked), counted from
     * p.a so that a 1-based caller passes the base shifted back */
    std::vector<int> idx(nn);
    // With p.b set, the step after i = 1 is zero, so idx[2] equals idx[1]; the repeat therefore
    // shows from n = 3 upwards.
    int r = p.a;
    for (int i = 0; i < nn; ++i) {
      idx[i] = r;
      r += (p.b && i == 1) ? 0 : 1 + (int)(env.rng() % 2);
    }
    int span = r + 2;
    double a = env.weight();
    if (p.v == 0) {
      Col &x = env.src(0, span);
      std::vector<int> keep(idx.begin(), idx.end());
      keep_only(x, keep);
      Col &y = env.src(0, nn);
      // The scalar result is a target column of one row, so it starts from a nonzero-capable value
      // and has guards on both sides; the kernel must subtract the dot product from it instead of
      // overwriting it.
      Col &s = env.tgt_range(0, 1);
      for (int i = 0; i < nn; ++i) Env::sub(s, 0, (long double)x[idx[i]] * y[i]);
      dchblas_dotgath(x.p, y.p, s.p, idx.data(), n);
    } else if (p.v == 1) {
      Col &x = env.src(0, nn);
      Col &y = env.tgt_range(0, nn);
      for (int i = 0; i < nn; ++i) Env::sub(y, i, (long double)a * x[i]);
      dchblas_axpy(x.p, y.p, a, n);
    } else {
      Col &x = env.src(0, nn);
      // For a repeated row tgt draws a value twice, but the later one replaces both the cell and
      // its reference, so the two still agree before the updates.
      Col &y = env.tgt(0, span, idx);
      for (int i = 0; i < nn; ++i) Env::sub(y, idx[i], (long double)a * x[i]);
      dchblas_axpyscat(x.p, y.p, a, idx.data(), n);
    }
    return nn;
  });
}

// Checks y[i] -= sum of A[j][off + i] * x[j]. The target always starts at row 0 while the sources
// start at off, so a kernel that applies off to the wrong side reads NaN or disturbs a guard.
TEST(DchblasTable, DenseColumnUpdate) {
  std::vector<P> table;
  std::vector<int> ms = around({0, 1, 2, 4, 8, 16, 477}, 0);
  // 955 is 2 * 477 + 1, one row more than two full lengths of 477.
  ms.push_back(955);
  for (int m : ms)
    for (int off : {0, 3}) {
      for (int k : KS) table.push_back({0, k, 0, m, off, 0, 0, false});
      for (int k : {16, 32, 48}) table.push_back({1, k, 0, m, off, 0, 0, false});
      for (int k : {8, 16}) table.push_back({2, k, 0, m, off, 0, 0, false});
      // Counts outside 1 to 7 are included on purpose: the remainder kernel has to do nothing for
      // them.
      for (int k : {-1, 0, 1, 2, 7, 8}) table.push_back({3, k, 0, m, off, 0, 0, false});
    }
  run_table(table, [](Env &env, const P &p) {
    int m = p.m, off = p.a, k = p.k, kk = k > 0 ? k : 0;
    auto A = srcs(env, kk, off, off + m);
    auto cols = ptrs(A);
    std::vector<double> x = weights(env, kk);
    Col &y = env.tgt_range(0, m);
    // For k = 8 eight real columns are passed but the reference gets no terms, so any update by
    // the remainder kernel is reported. The same device recurs in the other tests that have a rem
    // routine.
    int keff = (p.v == 3 && k > 7) ? 0 : kk;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < keff; ++j) Env::sub(y, i, (long double)(*A[j])[off + i] * x[j]);
    const double *const *c = cols.data();
    if (p.v == 0) dchblas_gemv(k, c, y.p, x.data(), m, off);
    if (p.v == 1) dchblas_gemv_u16(k, c, y.p, x.data(), m, off);
    if (p.v == 2) dchblas_gemv_u8(k, c, y.p, x.data(), m, off);
    if (p.v == 3) dchblas_gemv_rem(k, c, y.p, x.data(), m, off);
    return kk;
  });
}

// Checks the column update whose row i lands on y[idx[i]]; the rows skipped by idx hold guards, so
// a write into a gap is caught.
TEST(DchblasTable, ScatteredColumnUpdate) {
  std::vector<P> table;
  for (int m : around({0, 1, 2, 84, 168}, 0))
    for (int contiguous : {0, 1}) {
      for (int k : KS)
        for (bool w : {false, true}) table.push_back({0, k, 0, m, 0, contiguous, 0, w});
      // KS jumps from 33 to 129, so 128 is added to cover the last count for which the workspace
      // must stay untouched.
      for (bool w : {false, true}) table.push_back({0, 128, 0, m, 0, contiguous, 0, w});
      for (int off : {0, 2}) {
        for (int k : {16, 32}) table.push_back({1, k, 0, m, off, contiguous, 0, false});
        table.push_back({2, 8, 0, m, off, contiguous, 0, false});
        for (int k : {0, 1, 2, 3, 7}) table.push_back({3, k, 0, m, off, contiguous, 0, false});
      }
    }
  run_table(table, [](Env &env, const P &p) {
    int m = p.m, off = p.a, k = p.k;
    std::vector<int> idx = rowlist(env.rng, m, 4, p.b ? m : 0);
    // Two rows past the last index stay inside the column as guards; for m = 0 a single guarded
    // row remains, since idx has no last element to take.
    int span = m > 0 ? idx[m - 1] + 3 : 1;
    auto A = srcs(env, k, off, off + m);
    auto cols = ptrs(A);
    std::vector<double> x = weights(env, k);
    Col &y = env.tgt(0, span, idx);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < k; ++j) Env::sub(y, idx[i], (long double)(*A[j])[off + i] * x[j]);
    // The fill value serves as a sentinel: an entry that no longer equals 4242 shows that the
    // kernel wrote to the workspace.
    std::vector<double> work(m > 0 ? m : 1, 4242.0);
    const double *const *c = cols.data();
    if (p.v == 0) {
      dchblas_gemvscat(k, c, y.p, x.data(), idx.data(), m, p.work ? work.data() : nullptr);
      /* the workspace serves only the many-column scattered road */
      bool used = p.work && k > 128 && m > 1 && !p.b;
      // The flag permits a write and does not demand one. That matters for m = 2, where a list
      // drawn with gaps may by chance be consecutive. EXPECT is used because an ASSERT cannot
      // return from a lambda with an int result.
      if (!used) {
        for (double w : work) EXPECT_EQ(w, 4242.0) << describe(p);
      }
    }
    if (p.v == 1) dchblas_gemvscat_u16(k, c, y.p, x.data(), idx.data(), m, off);
    if (p.v == 2) dchblas_gemvscat_u8(k, c, y.p, x.data(), idx.data(), m, off);
    if (p.v == 3) dchblas_gemvscat_rem(k, c, y.p, x.data(), idx.data(), m, off);
    return k;
  });
}

// Checks c[i] -= sum of A[j][0] * A[j][i], so row 0 of each source column is its own multiplier.
// For m = 0 that row is NaN, and nothing may be written.
TEST(DchblasTable, DenseCholeskyColumn) {
  std::vector<P> table;
  for (int m : around({0, 1, 2, 17}, 0)) {
    for (int k : KS) table.push_back({0, k, 0, m, 0, 0, 0, false});
    for (int k : {16, 32}) table.push_back({1, k, 0, m, 0, 0, 0, false});
    for (int k : {0, 1, 4, 7}) table.push_back({2, k, 0, m, 0, 0, 0, false});
  }
  run_table(table, [](Env &env, const P &p) {
    int m = p.m, k = p.k;
    auto A = srcs(env, k, 0, m);
    auto cols = ptrs(A);
    Col &c = env.tgt_range(0, m);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < k; ++j) Env::sub(c, i, (long double)(*A[j])[0] * (*A[j])[i]);
    const double *const *cc = cols.data();
    if (p.v == 0) dchblas_cholcol(k, cc, c.p, m);
    if (p.v == 1) dchblas_cholcol_u16(k, cc, c.p, m);
    if (p.v == 2) dchblas_cholcol_rem(k, cc, c.p, m);
    return k;
  });
}

TEST(DchblasTable, TransposedColumnKernels) {
  std::vector<P> table;
  for (int m : {0, 1, 2, 3, 4, 5, 6, 7, 9})
    for (int n : {0, 1, 2, 3, 5, 8, 17})
      for (int contiguous : {0, 1}) {
        // b is the number of vectors: one for the single-vector forms v = 0 to 3, three for v = 4
        // and 5. The last form, v = 6, takes counts from 0 to 11 and a choice of workspace size in
        // c.
        for (int v = 0; v < 6; ++v)
          for (bool w : {false, true}) table.push_back({v, 0, n, m, contiguous, (v == 4 || v == 5) ? 3 : 1, 0, w});
        for (int count : {0, 1, 2, 3, 10, 11})
          for (int ws : {0, 1, 2, 3}) table.push_back({6, 0, n, m, contiguous, count, ws, true});
      }
  run_table(table, [](Env &env, const P &p) {
    int m = p.m, n = p.n, count = p.b;
    // Gathered forms read the vector at idx[j], the others at j. For the gathered ones the rows
    // between the indices are turned into NaN, so reading the vector densely fails.
    bool gath = p.v == 2 || p.v == 3 || p.v == 6;
    std::vector<int> idx = rowlist(env.rng, n, 3, (p.a || !gath) ? n : 0);
    int span = n > 0 ? idx[n - 1] + 2 : 1;
    std::vector<Col *> C = srcs(env, m, 0, n);
    auto cols = ptrs(C);
    std::vector<Col *> X, Y;
    for (int r = 0; r < count; ++r) {
      Col &x = gath ? env.src(0, span) : env.src(0, n);
      if (gath) keep_only(x, idx);
      X.push_back(&x);
      Y.push_back(&env.tgt_range(0, m));
    }
    for (int r = 0; r < count; ++r)
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
          int xr = gath ? idx[j] : j;
          // Each target entry is a dot product of a source column with a vector, subtracted:
          // Y[r][i] -= C[i] . X[r]. Here m counts the source columns and n their rows, the reverse
          // of the column updates above.
          Env::sub(*Y[r], i, (long double)(*C[i])[j] * (*X[r])[xr]);
        }
    auto xp = ptrs(X);
    auto yp = ptrs(Y);
    /* worksize choices of the several-vector gathered form */
    int sizes[] = {0, n * count, n * count - 1, n};
    int worksize = sizes[p.c];
    std::vector<double> work((size_t)std::max(1, n * std::max(count, 1)) + 1);
    double *wk = p.work ? work.data() : nullptr;
    const double *const *cc = cols.data();
    switch (p.v) {
      case 0: dchblas_gemvt(cc, xp[0], yp[0], m, n); break;
      case 1: dchblas_gemvt_drv(cc, xp[0], yp[0], m, n); break;
      case 2: dchblas_gemvt_gath(cc, xp[0], yp[0], idx.data(), m, n, wk); break;
      case 3: dchblas_gemvt_gath_drv(cc, xp[0], yp[0], idx.data(), m, n, wk); break;
      case 4: dchblas_gemvtm(cc, xp.data(), yp.data(), count, m, n); break;
      case 5: dchblas_gemvtm_drv(cc, xp.data(), yp.data(), count, m, n); break;
      case 6:
        // Choice 0 goes with a null workspace, so size and pointer agree.
        dchblas_gemvtm_gath_drv(cc, xp.data(), yp.data(), idx.data(), count, m, n, p.c == 0 ? nullptr : wk,
                                worksize);
        break;
    }
    return n;
  });
}

// Checks c[i] -= sum of L[j][r1 + i] * d[j] * L[j][r2], with r1 in a and r2 in b. The multiplier
// row r2 is tried before, inside and after the rows being read.
TEST(DchblasTable, LdlColumnKernels) {
  std::vector<P> table;
  for (int m : around({0, 1, 2, 84, 168}, 0))
    for (int r : {0, 1}) {
      for (int k : KS) table.push_back({r ? 1 : 0, k, 0, m, r ? 3 : 0, r ? 1 : 0, 0, false});
      for (int k : {16, 32}) table.push_back({2, k, 0, m, 2, 5, 0, false});
      for (int k : {8, 16}) table.push_back({3, k, 0, m, 2, 0, 0, false});
      // Here r1 = 1 and r2 = m + 2, so the kernel reads rows 1 to m and row m + 2, while row m + 1
      // is NaN.
      for (int k : {-1, 0, 1, 3, 7, 8}) table.push_back({4, k, 0, m, 1, m + 2, 0, false});
    }
  run_table(table, [](Env &env, const P &p) {
    int m = p.m, k = p.k, kk = k > 0 ? k : 0, r1 = p.a, r2 = p.b;
    // The column must span both the block and the multiplier row, whichever comes first; r2 + 1
    // also leaves one valid row when m = 0.
    int lo = std::min(r1, r2), hi = std::max(r1 + m, r2 + 1);
    std::vector<int> keep;
    for (int i = 0; i < m; ++i) keep.push_back(r1 + i);
    keep.push_back(r2);
    std::vector<Col *> L;
    for (int t = 0; t < kk; ++t) {
      L.push_back(&env.src(lo, hi));
      keep_only(*L.back(), keep);
    }
    auto lp = ptrs(L);
    std::vector<double> d = weights(env, kk);
    Col &c = env.tgt_range(0, m);
    int keff = (p.v == 4 && k > 7) ? 0 : kk;
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < keff; ++j) Env::sub(c, i, (long double)(*L[j])[r1 + i] * d[j] * (*L[j])[r2]);
    const double *const *l = lp.data();
    if (p.v == 0) dchblas_ldlcol(k, l, c.p, d.data(), m);
    if (p.v == 1) dchblas_ldlcolx(k, l, c.p, d.data(), m, r1, r2);
    if (p.v == 2) dchblas_ldlcol_u16(k, l, c.p, d.data(), m, r1, r2);
    if (p.v == 3) dchblas_ldlcol_u8(k, l, c.p, d.data(), m, r1, r2);
    if (p.v == 4) dchblas_ldlcol_rem(k, l, c.p, d.data(), m, r1, r2);
    return kk;
  });
}

TEST(DchblasTable, RectangularLdlParts) {
  std::vector<P> table;
  for (int n : {0, 1, 5, 32, 33}) {
    for (int m : around({0, 31, 62}, 0))
      for (int k : {16, 32}) table.push_back({0, k, n, m, 2, 1, 3, false});
    for (int m : around({0, 95, 190}, 0))
      for (int k : {8, 16}) table.push_back({1, k, n, m, 2, 1, 3, false});
    for (int k : {-1, 0, 1, 2, 3, 8}) table.push_back({2, k, n, 40, 0, 2, n, false});
    // Indexed by k; the zeros for k below 4 are not used. For k = 7 the tested lengths are 112,
    // 113, 114, 225, 226 and 227.
    const int strips[] = {0, 0, 0, 0, 223, 171, 137, 113};
    for (int k = 4; k <= 7; ++k)
      for (int m : around({strips[k], 2 * strips[k]}, 0)) table.push_back({2, k, n, m, 1, 0, n + 1, false});
  }
  run_table(table, [](Env &env, const P &p) {
    int k = p.k, kk = k > 0 ? k : 0, n = p.n, m = p.m, oA = p.a, oB = p.b, oC = p.c;
    auto A = srcs(env, kk, oA, oA + m);
    auto B = srcs(env, kk, oB, oB + n);
    std::vector<double> d = weights(env, kk);
    std::vector<Col *> C;
    // The target's first row moves up by one per column, as when each column pointer starts at its
    // own diagonal. With oC = 3 column 0 begins at row 3 and column 4 at row -1; negative rows
    // work because p is computed from lo.
    for (int j = 0; j < n; ++j) C.push_back(&env.tgt_range(oC - j, oC - j + m));
    int keff = (p.v == 2 && k > 7) ? 0 : kk;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        for (int t = 0; t < keff; ++t)
          Env::sub(*C[j], oC + i - j, (long double)(*A[t])[oA + i] * d[t] * (*B[t])[oB + j]);
    auto ap = ptrs(A), bp = ptrs(B), cp = ptrs(C);
    if (p.v == 0) dchblas_ldlrect_u16(k, n, ap.data(), bp.data(), cp.data(), d.data(), m, oA, oB, oC);
    if (p.v == 1) dchblas_ldlrect_u8(k, n, ap.data(), bp.data(), cp.data(), d.data(), m, oA, oB, oC);
    if (p.v == 2) dchblas_ldlrect_rem(k, n, ap.data(), bp.data(), cp.data(), d.data(), m, oA, oB, oC);
    return kk;
  });
}

TEST(DchblasTable, BlockUpdate) {
  std::vector<P> table;
  std::vector<int> ms = around({0, 1, 2, 29, 31, 58, 62, 64, 95}, 0);
  for (int m : ms)
    for (int n : {0, 1, 2, 5, 40}) {
      for (int k : KS)
        for (bool w : {false, true}) table.push_back({0, k, n, m, 0, 1, 0, w});
      for (int k : {16, 32, 48})
        for (bool w : {false, true}) table.push_back({1, k, n, m, 2, 1, 0, w});
      table.push_back({2, 32, n, m, 2, 1, 0, true});
      table.push_back({2, 64, n, m, 1, 1, 0, true});
      for (int k : {16, 32}) table.push_back({3, k, n, m, 2, 1, 5, false});
      for (int rows : {0, 1}) {
        table.push_back({4, 8, n, m, 1, rows, 3, false});
        table.push_back({4, 16, n, m, 1, rows, 3, false});
        for (int k : {-1, 0, 1, 5, 7, 8}) table.push_back({5, k, n, m, 1, rows, 2, false});
      }
    }
  for (int m : {190, 191, 200})
    for (int k : {8, 16}) table.push_back({4, k, 3, m, 0, 1, 0, false});
  run_table(table, [](Env &env, const P &p) {
    // rowsB chooses the layout of B. When set, B has one column per target column, holding k
    // entries from offB on; otherwise it has one column per source column, holding n entries from
    // row 0.
    int k = p.k, kk = k > 0 ? k : 0, n = p.n, m = p.m, off = p.a, rowsB = p.b, offB = p.c;
    auto A = srcs(env, kk, off, off + m);
    std::vector<Col *> B;
    if (rowsB)
      B = srcs(env, n, offB, offB + kk);
    else
      B = srcs(env, kk, 0, n);
    std::vector<Col *> C;
    for (int j = 0; j < n; ++j) C.push_back(&env.tgt_range(off, off + m));
    // The exception applies to dchblas_gemm_rem alone; for the other routines all k source columns
    // count.
    int keff = (p.v == 5 && k > 7) ? 0 : kk;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        for (int q = 0; q < keff; ++q) {
          long double b = rowsB ? (*B[j])[offB + q] : (*B[q])[j];
          Env::sub(*C[j], off + i, (long double)(*A[q])[off + i] * b);
        }
    auto ap = ptrs(A), bp = ptrs(B), cp = ptrs(C);
    std::vector<double> work(928);
    double *wk = p.work ? work.data() : nullptr;
    switch (p.v) {
      case 0: dchblas_gemm(k, n, ap.data(), bp.data(), cp.data(), m, wk); break;
      case 1: dchblas_gemm_u16(k, n, ap.data(), bp.data(), cp.data(), m, off, wk); break;
      case 2: dchblas_gemm_blk(k, n, ap.data(), bp.data(), cp.data(), m, off, wk); break;
      case 3: dchblas_gemm_u16s(k, n, ap.data(), bp.data(), cp.data(), m, off, offB); break;
      case 4: dchblas_gemm_u8(k, n, ap.data(), bp.data(), cp.data(), m, rowsB, off, offB); break;
      case 5: dchblas_gemm_rem(k, n, ap.data(), bp.data(), cp.data(), m, rowsB, off, offB); break;
    }
    return kk;
  });
}

TEST(DchblasTable, WeightedBlockUpdate) {
  std::vector<P> table;
  for (int n : {0, 1, 5, 31, 32, 33, 40}) {
    for (int m : around({0, 31, 61, 64, 122}, 0))
      for (int k : {16, 32})
        for (bool w : {false, true}) {
          table.push_back({0, k, n, m, 2, 1, 0, w});
          // An offset of -5 puts the first row of B before row 0, so a kernel that ignores oB
          // reads NaN for the last columns.
          table.push_back({0, k, n, m, 0, 0, -5, w});
        }
    for (int m : around({61, 64, 122}, 0)) table.push_back({1, 16, n, m, 1, 2, 3, true});
    // The u8 and rem routines take no offset for B, so c has to stay 0 in their cases.
    for (int m : around({0, 95, 190}, 0)) table.push_back({2, 8, n, m, 1, 2, 0, false});
    for (int k : {-1, 0, 1, 2, 3, 8}) table.push_back({3, k, n, 50, 1, 0, 0, false});
    const int strips[] = {0, 0, 0, 0, 223, 171, 137, 113};
    for (int k = 4; k <= 7; ++k)
      for (int m : around({strips[k]}, 0)) table.push_back({3, k, n, m, 0, 1, 0, false});
  }
  run_table(table, [](Env &env, const P &p) {
    // The order differs from the rectangular test: b is the target offset and c the offset of B,
    // matching the argument order of the calls below.
    int k = p.k, kk = k > 0 ? k : 0, n = p.n, m = p.m, oA = p.a, oC = p.b, oB = p.c;
    auto A = srcs(env, kk, oA, oA + m);
    auto B = srcs(env, kk, oB, oB + n);
    std::vector<double> d = weights(env, kk);
    std::vector<Col *> C;
    for (int j = 0; j < n; ++j) C.push_back(&env.tgt_range(oC, oC + m));
    int keff = (p.v == 3 && k > 7) ? 0 : kk;
    for (int j = 0; j < n; ++j)
      for (int r = 0; r < m; ++r)
        for (int i = 0; i < keff; ++i)
          Env::sub(*C[j], oC + r, (long double)(*A[i])[oA + r] * d[i] * (*B[i])[oB + j]);
    auto ap = ptrs(A), bp = ptrs(B), cp = ptrs(C);
    std::vector<double> work(976);
    double *wk = p.work ? work.data() : nullptr;
    switch (p.v) {
      case 0: dchblas_ldlgemm_u16(k, n, ap.data(), bp.data(), cp.data(), d.data(), m, oA, oC, oB, wk); break;
      case 1: dchblas_ldlgemm_u16_blk(k, n, ap.data(), bp.data(), cp.data(), d.data(), m, oA, oC, oB, wk); break;
      case 2: dchblas_ldlgemm_u8(k, n, ap.data(), bp.data(), cp.data(), d.data(), m, oA, oC); break;
      case 3: dchblas_ldlgemm_rem(k, n, ap.data(), bp.data(), cp.data(), d.data(), m, oA, oC); break;
    }
    return kk;
  });
}

TEST(DchblasTable, RankOneUpdates) {
  std::vector<P> table;
  for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 40})
    for (int dm : {0, 1, 2, 5}) {
      table.push_back({0, 1, n, n + dm, 0, 0, 0, false});
      // The m rows read for the update are the last m of vlen. For n = 5 and dm = 2 they are rows
      // 3 to 9 and overlap the multipliers in rows 0 to 4. In the next case they begin at row n,
      // right after the multipliers.
      table.push_back({1, 1, n, n + dm, n + dm + 3, 0, 0, false});
      table.push_back({1, 1, n, dm, n + dm, 0, 0, false});
    }
  run_table(table, [](Env &env, const P &p) {
    int n = p.n, m = p.m;
    double s = env.weight();
    if (p.v == 0) {
      Col &v = env.src(0, m);
      std::vector<Col *> T;
      for (int j = 0; j < n; ++j) T.push_back(&env.tgt_range(0, m - j));
      for (int j = 0; j < n; ++j)
        for (int r = j; r < m; ++r) Env::sub(*T[j], r - j, (long double)s * v[j] * v[r]);
      auto tp = ptrs(T);
      dchblas_syr1(n, v.p, tp.data(), s, m);
    } else {
      int vlen = p.a;
      Col &v = env.src(0, vlen);
      std::vector<int> keep;
      for (int j = 0; j < n; ++j) keep.push_back(j);
      // For small n the multipliers and the tail do not meet: with n = 1 and m = vlen - 3, rows 1
      // and 2 remain NaN.
      for (int i = vlen - m; i < vlen; ++i) keep.push_back(i);
      keep_only(v, keep);
      std::vector<Col *> T;
      for (int j = 0; j < n; ++j) T.push_back(&env.tgt_range(0, m));
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) Env::sub(*T[j], i, (long double)s * v[j] * v[vlen - m + i]);
      auto tp = ptrs(T);
      dchblas_ger1(n, v.p, tp.data(), s, vlen, m);
    }
    return 1;
  });
}

TEST(DchblasTable, WeightedDiagonalBlockUpdate) {
  std::vector<P> table;
  for (int n : {0, 1, 2, 7, 8, 9, 31, 32, 33, 36, 40}) {
    // The lower bound n keeps m >= n, without which the later target columns would have a negative
    // length m - j.
    std::vector<int> ms = around({n, n + 29, n + 81, n + 95, 64}, n);
    for (int m : ms) {
      for (int k : KS)
        for (bool w : {false, true}) table.push_back({0, k, n, m, 3, 0, 0, w});
      for (int k : {16, 32, 48})
        for (bool w : {false, true}) table.push_back({1, k, n, m, 1, 0, 0, w});
      table.push_back({2, 8, n, m, 2, 0, 0, false});
      for (int k : {-1, 0, 1, 2, 7, 8}) table.push_back({3, k, n, m, 0, 0, 0, false});
      // The w32 and w16 routines get whole groups of 32 target columns; in this list n = 32 is the
      // one that qualifies. The tail routine below takes the n under 32.
      if (n % 32 == 0 && n > 0) {
        table.push_back({4, 32, n, m, 1, 0, 0, true});
        table.push_back({4, 64, n, m, 0, 0, 0, true});
        table.push_back({5, 16, n, m, 1, 0, 0, true});
        table.push_back({5, 48, n, m, 0, 0, 0, true});
      }
      if (n < 32)
        for (bool w : {false, true}) table.push_back({6, 16, n, m, 2, 0, 0, w});
    }
  }
  run_table(table, [](Env &env, const P &p) {
    int k = p.k, kk = k > 0 ? k : 0, n = p.n, m = p.m, off = p.a;
    auto S = srcs(env, kk, off, off + m);
    std::vector<double> d = weights(env, kk);
    std::vector<Col *> T;
    for (int j = 0; j < n; ++j) T.push_back(&env.tgt_range(0, m - j));
    int keff = (p.v == 3 && k > 7) ? 0 : kk;
    for (int j = 0; j < n; ++j)
      for (int r = j; r < m; ++r)
        for (int t = 0; t < keff; ++t)
          Env::sub(*T[j], r - j, (long double)(*S[t])[off + r] * d[t] * (*S[t])[off + j]);
    auto sp = ptrs(S), tp = ptrs(T);
    std::vector<double> work(1952);
    double *wk = p.work ? work.data() : nullptr;
    switch (p.v) {
      case 0: dchblas_ldlsyrk(k, n, sp.data(), tp.data(), d.data(), m, off, wk); break;
      case 1: dchblas_ldlsyrk_u16(k, n, sp.data(), tp.data(), d.data(), m, off, wk); break;
      case 2: dchblas_ldlsyrk_u8(k, n, sp.data(), tp.data(), d.data(), m, off); break;
      case 3: dchblas_ldlsyrk_rem(k, n, sp.data(), tp.data(), d.data(), m, off); break;
      case 4: dchblas_ldlsyrk_w32(k, n, sp.data(), tp.data(), d.data(), m, off, wk); break;
      case 5: dchblas_ldlsyrk_w16(k, n, sp.data(), tp.data(), d.data(), m, off, wk); break;
      case 6: dchblas_ldlsyrk_tail(k, n, sp.data(), tp.data(), d.data(), m, off, wk); break;
    }
    return kk;
  });
}

/* Relative-index scatter family: v selects the routine; a = row offset of the
 * source, b = length of the trailing consecutive run of rel (-1: all rows
 * consecutive), c = accumulator size for the blocked form. */
TEST(DchblasTable, RelativeIndexScatter) {
  std::vector<P> table;
  const int ns[] = {1, 2, 3, 5, 15, 16, 31, 32, 33, 39, 40};
  for (int n : ns) {
    std::vector<int> ks(std::begin(KS), std::end(KS));
    ks.push_back(128);
    for (int m : around({n, n + 1, 65}, n))
      for (int run : {-1, 0, 3})
        for (int k : ks)
          for (bool w : {false, true}) table.push_back({0, k, n, m, 0, run, w ? 2 * m : 0, w});
    // Here c is an entry count, 2 * m, handed on unchanged as the accumulator size. For v = 8 it
    // is a number of columns that is multiplied by m at the call.
    for (int m : around({n, n + 1, 64, 65, n + 32 + 31, n + 32 + 81, n + 81, n + 95}, n)) {
      for (bool w : {false, true}) table.push_back({1, 16, n, m, 2, 0, 0, w});
      table.push_back({1, 48, n, m, 0, 0, 0, true});
      table.push_back({1, 32, n, m, 1, 0, 0, false});
      if (n < 32)
        for (bool w : {false, true}) table.push_back({4, 16, n, m, 1, 0, 0, w});
    }
    if (n % 32 == 0)
      for (int m : around({n, n + 29, n + 81, n + 90}, n)) {
        table.push_back({2, 32, n, m, 1, 0, 0, true});
        table.push_back({2, 64, n, m, 0, 0, 0, true});
        table.push_back({3, 16, n, m, 1, 0, 0, true});
        table.push_back({3, 16, n, m, 0, -1, 0, true});
      }
    for (int m : around({n + 95, 159, 159 + 95}, n)) table.push_back({5, 8, n, m, 1, 0, 0, false});
    // All three tables are indexed by k. For k = 4 they lead to m around 235 and n + 223, and to
    // the single length 235 + 32 + 171 = 438.
    const int thr[] = {0, 0, 287, 287, 235, 235, 201, 145};
    const int chunk[] = {0, 0, 223, 223, 171, 137, 137, 113};
    const int rest[] = {0, 0, 373, 221, 223, 171, 137, 113};
    for (int k = 1; k <= 7; ++k)
      for (int m : around({thr[k], n + rest[k]}, n)) table.push_back({6, k, n, m, 2, 0, 0, false});
    for (int k = 2; k <= 7; ++k) table.push_back({6, k, n, thr[k] + 32 + chunk[k], 1, 0, 0, false});
    for (int k : {-1, 0, 8}) table.push_back({6, k, n, n + 5, 0, 0, 0, false});
    for (int m : around({n, n + 32 + 477, n + 647}, n))
      for (int run : {-1, 0, 1, 4}) table.push_back({7, 1, n, m, 0, run, 0, false});
    for (int m : around({n, 64, 65, 100}, n))
      for (int mult : {1, 2, 10, 40})
        for (int k : {0, 1, 9, 17, 33, 129}) table.push_back({8, k, n, m, 0, 0, mult, false});
  }
  run_table(table, [](Env &env, const P &p) {
    int k = p.k, kk = k > 0 ? k : 0, n = p.n, m = p.m, off = p.a;
    // Rows start at 7 although only differences of rel count, so a kernel that forgets to subtract
    // rel[j] misses its cells.
    std::vector<int> rel;
    if (p.b < 0)
      rel = rowlist(env.rng, m, 7, m);
    else
      rel = rowlist(env.rng, m, 7, p.b);
    auto S = srcs(env, kk, off, off + m);
    std::vector<double> d = weights(env, kk);
    std::vector<Col *> T;
    for (int j = 0; j < n; ++j) {
      std::vector<int> rows;
      // Target rows are relative to the column's own diagonal. With rel = {7, 9, 10} column 0 may
      // be written on rows 0, 2 and 3, while row 1 keeps its guard; column 1 has rows 0 and 1.
      for (int i = j; i < m; ++i) rows.push_back(rel[i] - rel[j]);
      T.push_back(&env.tgt(0, rel[m - 1] - rel[j] + 1, rows));
    }
    bool nothing = p.v == 6 && (k < 1 || k > 7);
    for (int j = 0; j < n && !nothing; ++j)
      for (int i = j; i < m; ++i)
        for (int t = 0; t < kk; ++t)
          Env::sub(*T[j], rel[i] - rel[j], (long double)(*S[t])[off + i] * d[t] * (*S[t])[off + j]);
    auto sp = ptrs(S), tp = ptrs(T);
    /* packing slices of exactly the sizes the routines need: 1981 doubles for
     * the 32-column blocks, 1808 for the 16-column blocks and the tail */
    size_t wsz = p.v == 2 ? 1981 : (p.v == 3 || p.v == 4) ? 1808 : 2048;
    // The accumulator is at least as large as the size passed: p.c * m entries are allocated,
    // while v = 0 announces p.c and v = 8 the full amount.
    std::vector<double> work2(wsz), acc(p.c > 0 ? (size_t)p.c * m : 1);
    double *w2 = p.work ? work2.data() : nullptr;
    const double *const *s = sp.data();
    switch (p.v) {
      case 0: dchblas_ldlscat(k, n, s, tp.data(), d.data(), rel.data(), m, p.c, p.c ? acc.data() : nullptr, w2); break;
      case 1: dchblas_ldlscat_u16(k, n, s, tp.data(), d.data(), rel.data(), m, off, w2); break;
      case 2: dchblas_ldlscat_w32(k, n, s, tp.data(), d.data(), rel.data(), m, off, w2); break;
      case 3: dchblas_ldlscat_w16(k, n, s, tp.data(), d.data(), rel.data(), m, off, w2); break;
      case 4: dchblas_ldlscat_tail(k, n, s, tp.data(), d.data(), rel.data(), m, off, w2); break;
      case 5: dchblas_ldlscat_u8(k, n, s, tp.data(), d.data(), rel.data(), m, off); break;
      case 6: dchblas_ldlscat_rem(k, n, s, tp.data(), d.data(), rel.data(), m, off); break;
      case 7: dchblas_syr1scat(n, s[0] + off, tp.data(), d[0], rel.data(), m); break;
      case 8:
        // The packing workspace is withheld at random, since the result may not depend on it; the
        // choice comes from env.rng and so repeats with the seed.
        dchblas_ldlscat_blk(k, n, s, tp.data(), d.data(), rel.data(), m, p.c * m, acc.data(),
                            (env.rng() & 1) ? work2.data() : nullptr);
        break;
    }
    return kk;
  });
}

TEST(DchblasTable, UnweightedScatterRemainder) {
  std::vector<P> table;
  for (int k : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8})
    for (int n : {0, 1, 3, 6})
      for (int cnt : {0, 1, 4, 9})
        for (int off : {0, 2}) table.push_back({0, k, n, cnt, off, 0, 0, false});
  run_table(table, [](Env &env, const P &p) {
    int k = p.k, kk = k > 0 ? k : 0, n = p.n, cnt = p.m, off = p.a;
    // The sources supply both multipliers in rows 0 to n - 1 and data in rows off to off + cnt -
    // 1, so they and idx must reach the farther of the two ends.
    int len = std::max(n, off + cnt);
    std::vector<int> idx = rowlist(env.rng, len, 10, 0);
    std::vector<int> keep;
    for (int j = 0; j < n; ++j) keep.push_back(j);
    for (int r = 0; r < cnt; ++r) keep.push_back(off + r);
    std::vector<Col *> L;
    for (int t = 0; t < kk; ++t) {
      L.push_back(&env.src(0, len));
      keep_only(*L.back(), keep);
    }
    std::vector<Col *> T;
    for (int j = 0; j < n; ++j) {
      std::vector<int> rows;
      for (int r = 0; r < cnt; ++r) rows.push_back(idx[off + r] - idx[j]);
      // Rows can be negative here, because a source row above column j's own row is not excluded:
      // with off = 0 and j = 2, row 0 lands at idx[0] - idx[2]. The list increases, so its ends
      // give the bounds, and the span is stretched to contain row 0 in every case.
      int lo = cnt > 0 ? std::min(0, rows.front()) : 0, hi = cnt > 0 ? std::max(1, rows.back() + 1) : 1;
      T.push_back(&env.tgt(lo, hi, rows));
    }
    int keff = k > 7 ? 0 : kk;
    for (int j = 0; j < n; ++j)
      for (int r = 0; r < cnt; ++r)
        for (int i = 0; i < keff; ++i)
          Env::sub(*T[j], idx[off + r] - idx[j], (long double)(*L[i])[off + r] * (*L[i])[j]);
    auto lp = ptrs(L), tp = ptrs(T);
    dchblas_cholscat_rem(k, n, lp.data(), tp.data(), idx.data(), cnt, off);
    return kk;
  });
}

}  // namespace
