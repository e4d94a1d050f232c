/*
 * Compares the rvec_ vector kernels and the rmat_ sparse products with plain reference loops
 * written out in the tests. Inputs come from generators with fixed seeds, so a failing case can be
 * repeated, and padding, unlisted positions and dead matrix slots hold values that betray a stray
 * read or write. Elementwise kernels must match bit for bit, while reductions and matrix products
 * get a tolerance because their order of summation is free. Separate cases pin down empty ranges,
 * ties, NaN, infinity and coefficients of zero, where kernels that look alike follow different
 * rules.
 */
#include "cpub/rvector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
// Lies outside the -3 to 3 range of the random data and is exact in binary, so an intact pad
// compares equal without a tolerance.
const double Sentinel = -777.25;

/* Lengths around the unroll widths, and offsets so that arrays start on
 * 16-byte and on 8-byte-only boundaries. */
const int kLengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 100, 1001};
// Mixes 0, 1 and -1, where a kernel may take a special path, with two general factors that are
// exact in binary. The rmat_spmvs test indexes this table modulo 5, so its length and that modulus
// belong together.
const double kCoefs[] = {0.0, 1.0, -1.0, 2.5, -0.375};

/* A vector of n values starting at element off of a padded buffer; the
 * padding holds a sentinel that no kernel may touch. */
struct Buf {
  std::vector<double> store;
  int off, n;
  // Sizes store from the parameters, not from off and n, because store is declared first and is
  // therefore initialised before them. The layout is off sentinels, n random values, then four
  // sentinels.
  Buf(int n_, int off_, std::mt19937 &rng) : store(n_ + off_ + 4, Sentinel), off(off_), n(n_) {
    std::uniform_real_distribution<double> d(-3.0, 3.0);
    for (int i = 0; i < n; ++i) p()[i] = d(rng);
  }
  // Worked out from store on each call instead of being kept as a pointer, so a copied Buf points
  // into its own storage. The tests rely on this when they write Buf t = y and let a kernel change
  // t.
  double *p() { return store.data() + off; }
  std::vector<double> v() const { return std::vector<double>(store.begin() + off, store.begin() + off + n); }
  // With off = 0 there is no leading pad, so just the four trailing values are checked.
  bool padintact() const {
    for (int i = 0; i < off; ++i)
      if (store[i] != Sentinel) return false;
    for (size_t i = off + n; i < store.size(); ++i)
      if (store[i] != Sentinel) return false;
    return true;
  }
};

// Comparing bytes tells -0.0 from 0.0 and accepts equal NaN patterns, neither of which == does.
// The empty case returns early because data() of an empty vector may be null, which memcmp does
// not allow.
bool sameBits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(Rvector, DenseElementwiseAgreeWithNaiveLoops) {
  std::mt19937 rng(11);
  for (int n : kLengths)
    for (int off : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " off=" << off);
      // y takes the opposite offset from x, while z shares x's. With off = 0, x begins at the
      // start of its buffer and y one double later, so kernels meet operands whose alignments
      // differ.
      Buf x(n, off, rng), y(n, off ^ 1, rng), z(n, off, rng);
      const std::vector<double> x0 = x.v(), y0 = y.v(), z0 = z.v();
      std::vector<double> ref(n);

      // Each kernel starts from a fresh copy of y, so an element it misses keeps y's value and
      // cannot pass on the result of the kernel before it.
      Buf t = y;
      rvec_copy(n, x.p(), t.p());
      EXPECT_TRUE(sameBits(t.v(), x0));
      t = y;
      rvec_zero(n, t.p());
      EXPECT_TRUE(sameBits(t.v(), std::vector<double>(n, 0.0)));
      t = y;
      rvec_fill(n, 4.5, t.p());
      EXPECT_TRUE(sameBits(t.v(), std::vector<double>(n, 4.5)));
      t = y;
      rvec_negcopy(n, x.p(), t.p());
      for (int i = 0; i < n; ++i) ref[i] = -x0[i];
      EXPECT_TRUE(sameBits(t.v(), ref));
      EXPECT_TRUE(t.padintact());

      for (double a : kCoefs) {
        SCOPED_TRACE(::testing::Message() << "a=" << a);
        t = y;
        rvec_mulcopy(n, a, x.p(), t.p());
        // A zero coefficient must store +0.0. Multiplying would give -0.0 for a negative entry,
        // which sameBits rejects. rvec_scale below has no such exception: its reference multiplies
        // even when a is 0.
        for (int i = 0; i < n; ++i) ref[i] = a == 0.0 ? 0.0 : a * x0[i];
        EXPECT_TRUE(sameBits(t.v(), ref));
        t = x;
        rvec_scale(n, a, t.p());
        for (int i = 0; i < n; ++i) ref[i] = a * x0[i];
        EXPECT_TRUE(sameBits(t.v(), ref));
        t = y;
        rvec_axpy(n, a, x.p(), t.p());
        // The comparison covers rounding too: the product is rounded, then the sum. A fused
        // multiply-add in just one of kernel and reference could differ in the last bit.
        for (int i = 0; i < n; ++i) ref[i] = a * x0[i] + y0[i];
        EXPECT_TRUE(sameBits(t.v(), ref));
        t = y;
        rvec_elemmul(n, a, x.p(), t.p());
        // The parentheses are part of the contract, since a * (x * y) can round differently from
        // (a * x) * y.
        for (int i = 0; i < n; ++i) ref[i] = (a * x0[i]) * y0[i];
        EXPECT_TRUE(sameBits(t.v(), ref));
        EXPECT_TRUE(t.padintact());
        for (double b : {0.0, 1.0, -1.0, 3.0}) {
          SCOPED_TRACE(::testing::Message() << "b=" << b);
          t = z;
          rvec_elemmuladd(n, a, x.p(), y.p(), b, t.p());
          /* b = 0 does not read z, so no 0*z term (it could flip the sign of a zero) */
          for (int i = 0; i < n; ++i) ref[i] = b == 0.0 ? (a * x0[i]) * y0[i] : (a * x0[i]) * y0[i] + b * z0[i];
          EXPECT_TRUE(sameBits(t.v(), ref));
          EXPECT_TRUE(t.padintact());
        }
      }
      /* inputs are read only */
      EXPECT_TRUE(sameBits(x.v(), x0));
      EXPECT_TRUE(sameBits(y.v(), y0));
    }
}

TEST(Rvector, CopyMovesOverlappingBlocks) {
  std::vector<double> a(20);
  std::iota(a.begin(), a.end(), 0.0);
  // The target lies three above the source. A plain ascending loop would set a[3] to a[0] and
  // later carry that 0 on to a[6], so the copy has to behave like memmove.
  rvec_copy(15, a.data(), a.data() + 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], i);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(a[i + 3], i);
  std::iota(a.begin(), a.end(), 0.0);
  // The opposite overlap, target below source, where a descending loop would be the one to
  // overwrite values before reading them.
  rvec_copy(15, a.data() + 5, a.data());
  for (int i = 0; i < 15; ++i) EXPECT_EQ(a[i], i + 5);
}

TEST(Rvector, NegativeCountsTouchNothing) {
  double x[3] = {1, 2, 3}, y[3] = {4, 5, 6};
  int idx[3] = {0, 1, 2};
  rvec_zero(-1, x);
  rvec_fill(-2, 9.0, x);
  rvec_copy(-1, x, y);
  rvec_mulcopy(-1, 0.0, x, y);
  rvec_scale(-1, 0.0, x);
  rvec_axpy(-1, 2.0, x, y);
  rvec_elemmuladd(-1, 2.0, x, x, 0.0, y);
  rvec_idxzero(-1, x, idx);
  rvec_idxaxpyclr(-1, 0.0, x, idx, y);
  // Ranges are half open, so first = 2 with last = 1 is as empty as a negative count. The same
  // holds for 2 to 2 and 3 to 1 further down.
  rvec_scatteraxpyrange(2, 1, 2.0, x, idx, y);
  EXPECT_EQ(std::vector<double>(x, x + 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(std::vector<double>(y, y + 3), (std::vector<double>{4, 5, 6}));
  EXPECT_EQ(rvec_dot(-1, x, y), 0.0);
  EXPECT_EQ(rvec_sum(0, x), 0.0);
  EXPECT_EQ(rvec_nrm2(-3, x), 0.0);
  EXPECT_EQ(rvec_idxdotrange(2, 2, x, y, idx), 0.0);
  EXPECT_EQ(rvec_gatherdotrange(3, 1, x, idx, y), 0.0);
}

TEST(Rvector, ReductionsAgreeWithNaiveSums) {
  std::mt19937 rng(5);
  for (int n : kLengths)
    for (int off : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " off=" << off);
      Buf x(n, off, rng), y(n, 0, rng);
      double dot = 0, sum = 0, asum = 0, sq = 0, absdot = 0;
      for (int i = 0; i < n; ++i) {
        dot += x.p()[i] * y.p()[i];
        absdot += std::fabs(x.p()[i] * y.p()[i]);
        sum += x.p()[i];
        asum += std::fabs(x.p()[i]);
        sq += x.p()[i] * x.p()[i];
      }
      // The bound grows with n and is scaled by the sum of absolute values, not by the result.
      // Terms of mixed sign may cancel to nearly nothing while the rounding error keeps the size
      // of the terms. For n = 0 the bound is 0, so the result must be exactly 0.
      const double eps = 4 * n * std::numeric_limits<double>::epsilon();
      EXPECT_NEAR(rvec_dot(n, x.p(), y.p()), dot, eps * absdot);
      EXPECT_NEAR(rvec_sum(n, x.p()), sum, eps * asum);
      EXPECT_NEAR(rvec_asum(n, x.p()), asum, eps * asum);
      EXPECT_NEAR(rvec_sumsq(n, x.p()), sq, eps * sq);
      EXPECT_NEAR(rvec_nrm2(n, x.p()), std::sqrt(sq), eps * std::sqrt(sq));
    }
  /* exact on integers, whatever the order */
  std::vector<double> v(37);
  std::iota(v.begin(), v.end(), -10.0);
  // The values run from -10 to 26, so their mean is 8 and the sum is 296. The absolute sum is 55
  // for the negative part plus 351 for 1 to 26, which makes 406.
  EXPECT_EQ(rvec_sum(37, v.data()), 37 * 8.0);
  EXPECT_EQ(rvec_asum(37, v.data()), 55.0 + 26 * 27 / 2.0);
}

TEST(Rvector, ExtremeValues) {
  struct Case {
    std::vector<double> x;
    double maxabs, max, min;
  } cases[] = {
      {{3.0}, 3.0, 3.0, 3.0},
      {{-1.0, -5.0, 2.0}, 5.0, 2.0, -5.0},
      {{-2.0, -2.0, -3.0, -1.0}, 3.0, -1.0, -3.0},
      {{-0.0, 0.0}, 0.0, -0.0, -0.0},
      {{-4.0, 7.0, -7.0, 1.0, 6.5}, 7.0, 7.0, -7.0},
      {{NaN, 2.0, -3.0}, 3.0, NaN, NaN}, /* start at x[0]; NaN never compares larger */
      {{1.0, NaN, -3.0}, 3.0, 1.0, -3.0},
  };
  for (const Case &c : cases) {
    int n = (int)c.x.size();
    std::vector<int> idx(n);
    // An identity list makes the listed forms visit the same entries in the same order as the
    // dense ones.
    std::iota(idx.begin(), idx.end(), 0);
    EXPECT_EQ(rvec_maxabs(n, c.x.data()), c.maxabs);
    EXPECT_EQ(rvec_idxmaxabs(n, c.x.data(), idx.data()), c.maxabs);
    // NaN is unequal to itself, so EXPECT_EQ could not confirm it. The largest absolute value
    // stays an ordinary number in both NaN cases, because a NaN entry loses each comparison.
    if (std::isnan(c.max)) {
      EXPECT_TRUE(std::isnan(rvec_max(n, c.x.data())));
      EXPECT_TRUE(std::isnan(rvec_min(n, c.x.data())));
      EXPECT_TRUE(std::isnan(rvec_idxmin(n, c.x.data(), idx.data())));
    } else {
      EXPECT_EQ(rvec_max(n, c.x.data()), c.max);
      EXPECT_EQ(rvec_min(n, c.x.data()), c.min);
      EXPECT_EQ(rvec_idxmin(n, c.x.data(), idx.data()), c.min);
    }
  }
  /* ties keep the first entry: -0.0 before 0.0 stays -0.0 */
  double z[] = {-0.0, 0.0};
  EXPECT_TRUE(std::signbit(rvec_max(2, z)));
  double e[] = {5.0};
  // An empty vector yields 0.0 and not the 5.0 in e. The null list is acceptable here because
  // there is no position to look up.
  for (int n : {0, -1}) {
    EXPECT_EQ(rvec_max(n, e), 0.0);
    EXPECT_EQ(rvec_min(n, e), 0.0);
    EXPECT_EQ(rvec_maxabs(n, e), 0.0);
    EXPECT_EQ(rvec_idxmin(n, e, nullptr), 0.0);
    EXPECT_EQ(rvec_idxmaxabs(n, e, nullptr), 0.0);
  }
  /* listed forms read only the listed positions */
  double w[] = {100.0, -2.0, 50.0, 1.0};
  int lst[] = {3, 1};
  // Positions 3 and 1 hold 1.0 and -2.0; the larger 100.0 and 50.0 are not listed and must not
  // count.
  EXPECT_EQ(rvec_idxmin(2, w, lst), -2.0);
  EXPECT_EQ(rvec_idxmaxabs(2, w, lst), 2.0);
  rvec_swap(0, 3, w);
  EXPECT_EQ(w[0], 1.0);
  EXPECT_EQ(w[3], 100.0);
}

/* Special coefficients: a = 0 reads nothing, so NaN and infinity stay out
 * of y; any other coefficient lets them through. */
TEST(Rvector, ZeroCoefficientReadsNothing) {
  const double xs[] = {NaN, Inf, 1.0, -Inf};
  // For the listed calls this names positions shared by x and y. For the scatter calls xs is
  // packed, so xs[0] goes to dense[2], xs[1] to dense[0], xs[2] to dense[3] and xs[3] to dense[1].
  int idx[] = {2, 0, 3, 1};
  double dense[4];
  auto reset = [&] { std::fill(dense, dense + 4, 2.0); };
  auto allTwo = [&] { return std::all_of(dense, dense + 4, [](double v) { return v == 2.0; }); };

  reset();
  rvec_axpy(4, 0.0, xs, dense);
  EXPECT_TRUE(allTwo());
  reset();
  rvec_idxaxpy(4, 0.0, xs, idx, dense);
  EXPECT_TRUE(allTwo());
  reset();
  rvec_scatteraxpy(4, 0.0, xs, idx, dense);
  EXPECT_TRUE(allTwo());
  reset();
  // rvec_idxaxpyclr writes zeros into its source, so it works on a copy and xs keeps its NaN and
  // infinities for the later calls.
  double xc[4];
  std::copy(xs, xs + 4, xc);
  rvec_idxaxpyclr(4, 0.0, xc, idx, dense);
  EXPECT_TRUE(allTwo());
  EXPECT_EQ(std::vector<double>(xc, xc + 4), std::vector<double>(4, 0.0)); /* still cleared */
  reset();
  rvec_mulcopy(4, 0.0, xs, dense);
  EXPECT_EQ(std::vector<double>(dense, dense + 4), std::vector<double>(4, 0.0));

  /* not special: 0 * NaN stays NaN */
  reset();
  rvec_idxmulcopy(4, 0.0, xs, idx, dense);
  EXPECT_TRUE(std::isnan(dense[0]));
  EXPECT_TRUE(std::isnan(dense[1]));
  EXPECT_EQ(dense[2], 0.0);
  reset();
  // Unlike rvec_scatteraxpy, the range form multiplies even when the coefficient is 0. NaN lands
  // in dense[2], 0 * Inf makes dense[0] NaN, and 0 * 1 leaves dense[3] at 2.
  rvec_scatteraxpyrange(0, 4, 0.0, xs, idx, dense);
  EXPECT_TRUE(std::isnan(dense[2])); /* 0 * NaN */
  EXPECT_TRUE(std::isnan(dense[0])); /* 0 * Inf */
  EXPECT_EQ(dense[3], 2.0);
  reset();
  rvec_elemmul(4, 0.0, xs, dense);
  EXPECT_TRUE(std::isnan(dense[0]));

  /* any other coefficient lets NaN through */
  for (double a : {2.0, 1.0, -1.0}) {
    reset();
    rvec_axpy(4, a, xs, dense);
    EXPECT_TRUE(std::isnan(dense[0]));
    // The finite entry xs[2] = 1 shows that the ordinary sum is still right next to the NaN: a =
    // -1 gives 1.
    EXPECT_EQ(dense[2], 2.0 + a);
    reset();
    rvec_scatteraxpy(4, a, xs, idx, dense);
    EXPECT_TRUE(std::isnan(dense[2]));
    EXPECT_EQ(dense[3], a * 1.0 + 2.0);
    EXPECT_TRUE(std::isinf(dense[0]));
  }
}

TEST(Rvector, ElemmuladdAndScaleSpecialForms) {
  double x[] = {1.5, -2.0, 3.0}, y[] = {2.0, 4.0, -1.0};
  double z[] = {NaN, Inf, NaN};
  // The results replace NaN and infinity: 2 * 1.5 * 2 = 6, 2 * -2 * 4 = -16 and 2 * 3 * -1 = -6.
  rvec_elemmuladd(3, 2.0, x, y, 0.0, z); /* b = 0: z not read */
  EXPECT_EQ(std::vector<double>(z, z + 3), (std::vector<double>{6.0, -16.0, -6.0}));
  double z2[] = {NaN, 1.0, 1.0};
  // With b = 2 the old z is read, so its NaN stays in the result, while the next entry becomes -8
  // + 2 = -6.
  rvec_elemmuladd(3, 1.0, x, y, 2.0, z2);
  EXPECT_TRUE(std::isnan(z2[0]));
  EXPECT_EQ(z2[1], -8.0 + 2.0);

  /* a = 1: every entry left bit for bit, NaN payloads included */
  double v[4];
  uint64_t bits[4] = {0x7ff8000000000123ull, 0xfff0000000000000ull, 0x8000000000000000ull,
                      0x3ff0000000000001ull};
  // The patterns enter and are checked as raw bytes, because a floating-point comparison would
  // fail on NaN and could not see a changed payload or the sign of a zero.
  memcpy(v, bits, sizeof v);
  int idx[] = {0, 1, 2, 3};
  rvec_scale(4, 1.0, v);
  rvec_idxscale(4, 1.0, v, idx);
  EXPECT_EQ(memcmp(v, bits, sizeof v), 0);
  rvec_scale(4, -1.0, v);
  EXPECT_EQ(v[3], -1.0000000000000002);
}

TEST(Rvector, ListedKernelsAgreeWithNaiveLoops) {
  std::mt19937 rng(3);
  for (int n : {0, 1, 2, 5, 13, 64, 257}) {
    SCOPED_TRACE(::testing::Message() << "n=" << n);
    // Leaves n + 3 positions off the list even for n = 0, so a write to an unlisted position has
    // somewhere to show.
    const int len = 2 * n + 3;
    Buf x(len, 0, rng), y(len, 0, rng);
    std::vector<int> perm(len);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    const int *idx = perm.data(); /* first n of a shuffle: distinct, unsorted */
    const std::vector<double> x0 = x.v(), y0 = y.v();
    std::vector<double> ref;

    Buf t = y;
    rvec_idxcopy(n, x.p(), idx, t.p());
    // Listed kernels must leave unlisted positions alone, so the reference begins as the untouched
    // target and changes at the listed ones.
    ref = y0;
    for (int k = 0; k < n; ++k) ref[idx[k]] = x0[idx[k]];
    EXPECT_TRUE(sameBits(t.v(), ref));
    t = y;
    rvec_idxnegcopy(n, x.p(), idx, t.p());
    // ref is not reset: the same listed positions are overwritten again and the rest still hold
    // y0.
    for (int k = 0; k < n; ++k) ref[idx[k]] = -x0[idx[k]];
    EXPECT_TRUE(sameBits(t.v(), ref));
    t = y;
    rvec_idxfill(n, 8.0, t.p(), idx);
    ref = y0;
    for (int k = 0; k < n; ++k) ref[idx[k]] = 8.0;
    EXPECT_TRUE(sameBits(t.v(), ref));
    t = y;
    rvec_idxzero(n, t.p(), idx);
    for (int k = 0; k < n; ++k) ref[idx[k]] = 0.0;
    EXPECT_TRUE(sameBits(t.v(), ref));

    for (double a : kCoefs) {
      SCOPED_TRACE(::testing::Message() << "a=" << a);
      t = y;
      rvec_idxmulcopy(n, a, x.p(), idx, t.p());
      ref = y0;
      for (int k = 0; k < n; ++k) ref[idx[k]] = a * x0[idx[k]];
      EXPECT_TRUE(sameBits(t.v(), ref));
      t = x;
      rvec_idxscale(n, a, t.p(), idx);
      ref = x0;
      for (int k = 0; k < n; ++k) ref[idx[k]] = a * x0[idx[k]];
      EXPECT_TRUE(sameBits(t.v(), ref));
      t = y;
      rvec_idxaxpy(n, a, x.p(), idx, t.p());
      ref = y0;
      // Relies on the listed positions being distinct. A repeated index would be added twice by an
      // accumulating kernel, but once here, since each term starts from y0.
      for (int k = 0; k < n; ++k) ref[idx[k]] = a * x0[idx[k]] + y0[idx[k]];
      EXPECT_TRUE(sameBits(t.v(), ref));
      Buf xc = x;
      t = y;
      rvec_idxaxpyclr(n, a, xc.p(), idx, t.p());
      // The target must match the plain rvec_idxaxpy result in ref, and the source must then be
      // zero at the listed positions and unchanged elsewhere. This includes a = 0, where y stays
      // as it was but x is still cleared.
      EXPECT_TRUE(sameBits(t.v(), ref));
      std::vector<double> xr = x0;
      for (int k = 0; k < n; ++k) xr[idx[k]] = 0.0;
      EXPECT_TRUE(sameBits(xc.v(), xr));
    }

    double dot = 0, sum = 0, asum = 0, sq = 0, dotr = 0;
    for (int k = 0; k < n; ++k) {
      double v = x0[idx[k]];
      dot += v * y0[idx[k]];
      // Same half-open range as the rvec_idxdotrange call below: n = 5 takes k = 1 to 3, while n =
      // 0 and n = 1 give an empty range.
      if (k >= n / 3 && k < n - 1) dotr += v * y0[idx[k]];
      sum += v;
      asum += std::fabs(v);
      sq += v * v;
    }
    // Entries are at most 3 in size, so 3 * asum bounds the sums of products and squares. The
    // added 1 keeps the tolerance above zero when nothing is listed.
    const double tol = 1e-13 * (1 + asum * 3);
    EXPECT_NEAR(rvec_idxdot(n, x.p(), y.p(), idx), dot, tol);
    EXPECT_NEAR(rvec_idxdotrange(n / 3, n - 1, x.p(), y.p(), idx), dotr, tol);
    EXPECT_NEAR(rvec_idxsum(n, x.p(), idx), sum, tol);
    EXPECT_NEAR(rvec_idxasum(n, x.p(), idx), asum, tol);
    EXPECT_NEAR(rvec_idxsumsq(n, x.p(), idx), sq, tol * 3);
    EXPECT_NEAR(rvec_idxnrm2(n, x.p(), idx), std::sqrt(sq), tol);
  }
}

TEST(Rvector, GatherScatterAgreeWithNaiveLoops) {
  std::mt19937 rng(9);
  for (int n : {0, 1, 2, 3, 6, 31, 200}) {
    SCOPED_TRACE(::testing::Message() << "n=" << n);
    const int len = n + 7;
    // dense has seven positions more than the list can name. val is the packed side, holding one
    // value per list entry, and starts at offset 1 to vary its alignment.
    Buf dense(len, 0, rng), val(n, 1, rng);
    std::vector<int> perm(len);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    const int *idx = perm.data();
    const std::vector<double> d0 = dense.v(), v0 = val.v();

    // The extra sentinel at g[n] catches a gather that writes one value too many.
    std::vector<double> g(n + 1, Sentinel);
    rvec_gather(n, dense.p(), g.data(), idx);
    for (int k = 0; k < n; ++k) EXPECT_EQ(g[k], d0[idx[k]]);
    EXPECT_EQ(g[n], Sentinel);

    // The clearing gather must return the same values as the plain one and then zero exactly the
    // listed positions.
    Buf dc = dense;
    std::vector<double> g2(n + 1, Sentinel);
    rvec_gatherclr(n, dc.p(), g2.data(), idx);
    EXPECT_TRUE(sameBits(std::vector<double>(g2.begin(), g2.begin() + n),
                         std::vector<double>(g.begin(), g.begin() + n)));
    std::vector<double> ref = d0;
    for (int k = 0; k < n; ++k) ref[idx[k]] = 0.0;
    EXPECT_TRUE(sameBits(dc.v(), ref));

    dc = dense;
    rvec_scatter(n, val.p(), idx, dc.p());
    ref = d0;
    for (int k = 0; k < n; ++k) ref[idx[k]] = v0[k];
    EXPECT_TRUE(sameBits(dc.v(), ref));

    for (double a : kCoefs) {
      SCOPED_TRACE(::testing::Message() << "a=" << a);
      dc = dense;
      rvec_scatteraxpy(n, a, val.p(), idx, dc.p());
      ref = d0;
      for (int k = 0; k < n; ++k) ref[idx[k]] = a * v0[k] + d0[idx[k]];
      EXPECT_TRUE(sameBits(dc.v(), ref));
      dc = dense;
      // Drops a quarter at each end: n = 6 gives k = 1 to 4, and n below 4 keeps the whole list.
      // The index k counts positions in the list, so val[k] still pairs with idx[k] and does not
      // restart at first.
      int first = n / 4, last = n - n / 4;
      rvec_scatteraxpyrange(first, last, a, val.p(), idx, dc.p());
      ref = d0;
      for (int k = first; k < last; ++k) ref[idx[k]] = a * v0[k] + d0[idx[k]];
      EXPECT_TRUE(sameBits(dc.v(), ref));
      EXPECT_TRUE(dc.padintact());
    }

    double dot = 0, dotr = 0, adot = 0;
    for (int k = 0; k < n; ++k) {
      dot += v0[k] * d0[idx[k]];
      adot += std::fabs(v0[k] * d0[idx[k]]);
      // Matches the range 1 to n - 2 passed below, which is empty up to n = 3; for n = 6 it takes
      // k = 1 to 3.
      if (k >= 1 && k < n - 2) dotr += v0[k] * d0[idx[k]];
    }
    EXPECT_NEAR(rvec_gatherdot(n, val.p(), idx, dense.p()), dot, 1e-14 * (1 + adot));
    EXPECT_NEAR(rvec_gatherdotrange(1, n - 2, val.p(), idx, dense.p()), dotr, 1e-14 * (1 + adot));
  }
}

/* The ratio rule written out as the closed form for x >= 0:
 * min(step, -x/dx over dx < 0 with x + step*dx < 0). */
double closedFormStep(int n, const double *x, const int *idx, const double *dx, double step) {
  double s = step;
  for (int k = 0; k < n; ++k) {
    int i = idx ? idx[k] : k;
    // Tests against the starting step, not the shrinking s, so the order of entries has no
    // influence. With x = 1, dx = -4 and step = 1 the entry would reach -3, so the step is cut to
    // 1/4.
    if (dx[i] < 0 && x[i] + step * dx[i] < 0) s = std::min(s, -x[i] / dx[i]);
  }
  return s;
}

TEST(Rvector, MaxstepAgreesWithTheClosedForm) {
  std::mt19937 rng(21);
  // x stays non-negative, as the ratio rule requires. Directions lean towards negative so that
  // many entries compete to limit the step.
  std::uniform_real_distribution<double> ux(0.0, 2.0), ud(-3.0, 1.0);
  for (int n : {0, 1, 2, 9, 50, 400})
    for (bool listed : {false, true})
      for (double step : {1.0, 0.01, 1e30}) {
        SCOPED_TRACE(::testing::Message() << "n=" << n << " listed=" << listed << " step=" << step);
        // The listed form gets more entries than it lists, and the others hold equally limiting
        // values, so a kernel that ignored the list would tend to return too small a step.
        const int len = listed ? 2 * n + 1 : n;
        std::vector<double> x(len), dx(len), z(len), dz(len);
        for (int i = 0; i < len; ++i) {
          x[i] = ux(rng);
          dx[i] = ud(rng);
          z[i] = ux(rng);
          dz[i] = ud(rng);
        }
        std::vector<int> perm(len);
        std::iota(perm.begin(), perm.end(), 0);
        std::shuffle(perm.begin(), perm.end(), rng);
        const int *idx = listed ? perm.data() : nullptr;
        double s = step;
        rvec_maxstep(n, x.data(), idx, dx.data(), &s);
        EXPECT_EQ(s, closedFormStep(n, x.data(), idx, dx.data(), step));
        // Different starting steps for x and z show that the two ratios are kept apart; mixing
        // them up would fail one of the two checks below.
        double sx = step, sz = step / 2;
        rvec_maxstep2(n, x.data(), z.data(), idx, dx.data(), dz.data(), &sx, &sz);
        EXPECT_EQ(sx, s);
        EXPECT_EQ(sz, closedFormStep(n, z.data(), idx, dz.data(), step / 2));
      }
}

TEST(Rvector, MaxstepEdges) {
  /* all directions non-negative: the step stays */
  double x[] = {0.0, 1.0, 2.0}, dx[] = {0.0, 3.0, 0.5};
  double s = 0.75;
  rvec_maxstep(3, x, nullptr, dx, &s);
  EXPECT_EQ(s, 0.75);
  /* landing exactly on zero, or a zero entry that does not move, keeps the
   * step (strict comparison; else 0/0 would come in), in every form */
  double x2[] = {1.0, 3.0, 0.0}, dx2[] = {-2.0, -6.0, 0.0};
  int both[] = {2, 1, 0};
  for (const int *lst0 : {(const int *)nullptr, (const int *)both}) {
    // A step of 0.5 takes 1 - 2 * 0.5 and 3 - 6 * 0.5 exactly to 0, which does not count as
    // crossing. From a step of 1 both entries cross and both ratios give 0.5.
    s = 0.5;
    rvec_maxstep(3, x2, lst0, dx2, &s);
    EXPECT_EQ(s, 0.5);
    s = 1.0;
    rvec_maxstep(3, x2, lst0, dx2, &s);
    EXPECT_EQ(s, 0.5);
    double sx = 0.5, sz = 0.5;
    rvec_maxstep2(3, x2, x2, lst0, dx2, dx2, &sx, &sz);
    EXPECT_EQ(sx, 0.5);
    EXPECT_EQ(sz, 0.5);
  }
  /* only the listed positions count */
  double x3[] = {1.0, 1.0, 1.0}, dx3[] = {-100.0, -4.0, -10.0};
  int lst[] = {1};
  s = 1.0;
  // Entry 1 gives 1/4. Entry 0 would give 0.01 and entry 2 would give 0.1, so any use of an
  // unlisted entry changes the answer.
  rvec_maxstep(1, x3, lst, dx3, &s);
  EXPECT_EQ(s, 0.25);
  double sx = 1.0, sz = 1.0;
  double z3[] = {5.0, 1.0, 2.0};
  int lst2[] = {2, 1};
  // Over entries 2 and 1, x allows min(1/10, 1/4) = 0.1 and z allows min(2/10, 1/4) = 0.2. Entry 0
  // would cut both further.
  rvec_maxstep2(2, x3, z3, lst2, dx3, dx3, &sx, &sz);
  EXPECT_EQ(sx, 0.1);
  EXPECT_EQ(sz, 0.2);
}

/* A matrix in vector storage with unsorted vectors and gaps between them,
 * and its dense form dense[r*nvec + j]. */
struct VecMat {
  int nvec, vlen;
  // Vector j occupies positions ptrb[j] up to but not including ptre[j] in sub and val. Separate
  // begin and end arrays are what allow gaps, so ptre[j] need not equal ptrb[j + 1].
  std::vector<int> ptrb, ptre, sub;
  std::vector<double> val, dense;
};

// Builds the sparse and dense forms side by side from the same random values. Each entry is kept
// with probability density, so 0.0 gives empty vectors with ptrb[j] equal to ptre[j] and 1.0 gives
// full ones.
VecMat randomVecMat(int nvec, int vlen, double density, std::mt19937 &rng) {
  VecMat m{nvec, vlen, {}, {}, {}, {}, std::vector<double>((size_t)nvec * vlen, 0.0)};
  std::uniform_real_distribution<double> u(0.0, 1.0), v(-2.0, 2.0);
  for (int j = 0; j < nvec; ++j) {
    /* dead slots before each vector */
    int gap = (int)(rng() % 3);
    // The dead slots carry NaN, so a kernel that runs over a gap, for example by assuming that
    // vectors are contiguous, spoils its result visibly.
    for (int g = 0; g < gap; ++g) {
      m.sub.push_back(0);
      m.val.push_back(NaN);
    }
    m.ptrb.push_back((int)m.sub.size());
    std::vector<int> rows(vlen);
    std::iota(rows.begin(), rows.end(), 0);
    // Visiting rows in shuffled order leaves each vector unsorted while each row still occurs at
    // most once, so assigning to dense loses nothing.
    std::shuffle(rows.begin(), rows.end(), rng);
    for (int r : rows)
      if (u(rng) < density) {
        double a = v(rng);
        m.sub.push_back(r);
        m.val.push_back(a);
        m.dense[(size_t)r * nvec + j] = a;
      }
    m.ptre.push_back((int)m.sub.size());
  }
  return m;
}

/* y = a*op(D)*x + b*y, dense and in the plain order. */
std::vector<double> denseProduct(const VecMat &m, int trans, double a, const std::vector<double> &x,
                                 double b, const std::vector<double> &y) {
  std::vector<double> out(y.size());
  // The stored vectors are the columns of the matrix. Any nonzero trans swaps the roles, so the
  // result has nvec entries instead of vlen.
  int rows = trans ? m.nvec : m.vlen, cols = trans ? m.vlen : m.nvec;
  for (int r = 0; r < rows; ++r) {
    double s = 0;
    for (int c = 0; c < cols; ++c)
      s += (trans ? m.dense[(size_t)c * m.nvec + r] : m.dense[(size_t)r * m.nvec + c]) * x[c];
    out[r] = a * s + b * y[r];
  }
  return out;
}

void expectClose(const std::vector<double> &got, const std::vector<double> &want) {
  ASSERT_EQ(got.size(), want.size());
  // The tolerance is relative for large values and absolute near zero, since the sparse kernel may
  // add its terms in another order than the dense loop.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12 * (1 + std::fabs(want[i]))) << i;
}

TEST(Rmat, SpmvAgreesWithDenseProduct) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> v(-1.0, 1.0);
  // Pairs of nvec and vlen, including a matrix with no vectors and one with vectors of length
  // zero. In those cases the product has no terms and y must simply become b * y.
  const int shapes[][2] = {{0, 4}, {4, 0}, {1, 1}, {5, 3}, {3, 7}, {20, 20}, {40, 13}};
  for (auto &sh : shapes)
    for (double density : {0.0, 0.3, 1.0}) {
      VecMat m = randomVecMat(sh[0], sh[1], density, rng);
      // Both 1 and 2 have to select the transposed product.
      for (int trans : {0, 1, 2})
        for (double a : kCoefs)
          for (double b : {0.0, 1.0, -1.0, 0.5}) {
            SCOPED_TRACE(::testing::Message() << "nvec=" << sh[0] << " vlen=" << sh[1] << " density="
                                              << density << " trans=" << trans << " a=" << a << " b=" << b);
            // Without transposition x has one entry per stored vector and y one per row;
            // transposed, it is the other way round.
            int xn = trans ? m.vlen : m.nvec, yn = trans ? m.nvec : m.vlen;
            std::vector<double> x(xn), y(yn);
            for (double &e : x) e = v(rng);
            for (double &e : y) e = v(rng);
            // Worked out before the call, because rmat_spmv overwrites y, which is also an input
            // through b.
            std::vector<double> want = denseProduct(m, trans, a, x, b, y);
            rmat_spmv(trans, a, m.nvec, m.vlen, m.ptrb.data(), m.ptre.data(), m.sub.data(),
                      m.val.data(), x.data(), b, y.data());
            expectClose(y, want);
          }
    }
}

TEST(Rmat, SpmvZeroBetaMultipliesRatherThanClears) {
  /* 2x2 identity as columns */
  int ptrb[] = {0, 1}, ptre[] = {1, 2}, sub[] = {0, 1};
  double val[] = {1.0, 1.0}, x[] = {3.0, 4.0};
  for (int trans : {0, 1}) {
    double y[] = {Inf, 1.0};
    // With b = 0 the old y is still multiplied: 0 * Inf makes y[0] NaN, while y[1] is 0 * 1 + 4 =
    // 4. Callers who want y overwritten must clear it first, unlike with rvec_elemmuladd.
    rmat_spmv(trans, 1.0, 2, 2, ptrb, ptre, sub, val, x, 0.0, y);
    EXPECT_TRUE(std::isnan(y[0])) << trans;
    EXPECT_EQ(y[1], 4.0);
  }
  /* scatter form: a zero x[j] is not skipped, so a NaN entry of A reaches y */
  double valn[] = {NaN, 1.0}, x0[] = {0.0, 1.0}, y[] = {0.0, 0.0};
  // y[0] receives NaN * 0 from the first column, so leaving out zero entries of x as a shortcut
  // would change the result.
  rmat_spmv(0, 1.0, 2, 2, ptrb, ptre, sub, valn, x0, 1.0, y);
  EXPECT_TRUE(std::isnan(y[0]));
}

TEST(Rmat, SpmvsAgreesWithSingleProducts) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> v(-1.0, 1.0);
  VecMat m = randomVecMat(12, 9, 0.4, rng);
  for (int trans : {0, 1})
    for (int k : {0, 1, 2, 3, 5})
      for (bool coefs : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "trans=" << trans << " k=" << k << " coefs=" << coefs);
        int xn = trans ? m.vlen : m.nvec, yn = trans ? m.nvec : m.vlen;
        std::vector<std::vector<double>> xs(k, std::vector<double>(xn)), ys(k, std::vector<double>(yn));
        std::vector<double> alpha(k), beta(k);
        for (int i = 0; i < k; ++i) {
          for (double &e : xs[i]) e = v(rng);
          for (double &e : ys[i]) e = v(rng);
          // The shift by two pairs unlike coefficients: product 0 gets alpha 0 and beta -1,
          // product 3 gets alpha 2.5 and beta 0. Mixing up the arrays or the product index
          // therefore shows.
          alpha[i] = kCoefs[i % 5];
          beta[i] = kCoefs[(i + 2) % 5];
        }
        std::vector<std::vector<double>> want(k);
        // When coefs is false the call below passes null for both coefficient arrays, which must
        // mean 1 for each product.
        for (int i = 0; i < k; ++i)
          want[i] = denseProduct(m, trans, coefs ? alpha[i] : 1.0, xs[i], coefs ? beta[i] : 1.0, ys[i]);
        // One slot more than needed keeps the array non-empty for k = 0. The spare slot is a null
        // pointer, so it does not refer to a real vector.
        std::vector<const double *> xp(k + 1);
        std::vector<double *> yp(k + 1);
        for (int i = 0; i < k; ++i) {
          xp[i] = xs[i].data();
          yp[i] = ys[i].data();
        }
        rmat_spmvs(trans, k, coefs ? alpha.data() : nullptr, m.nvec, m.vlen, m.ptrb.data(),
                   m.ptre.data(), m.sub.data(), m.val.data(), xp.data(),
                   coefs ? beta.data() : nullptr, yp.data());
        for (int i = 0; i < k; ++i) expectClose(ys[i], want[i]);
      }
}

}  // namespace
