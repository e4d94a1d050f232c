/* Threaded vector kernels against plain serial loops. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "openmp/ompc_prvector.h"

namespace {

// Marks entries that a kernel must not read: if one is read, the NaN spreads into the result and
// the comparison fails.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

struct PoolGuard {
  ~PoolGuard() { kthread_stop(); }
};

/* Runs with t active threads on a fresh pool: t = 1 is no pool at all. */
void use_threads(int t) {
  // Going down to one thread first drops the pool of the previous round; the second call then
  // builds a new one. A failed ASSERT leaves this helper, not the calling test.
  ASSERT_EQ(kopenmp_setnumthreads(1), 1);
  ASSERT_EQ(kopenmp_setnumthreads(t), t);
  ASSERT_EQ(kopenmp_numthreads(), t);
}

::testing::AssertionResult close(const std::vector<double> &got, const std::vector<double> &want,
                                 double rel = 1e-14) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (size_t i = 0; i < got.size(); ++i) {
    double g = got[i], w = want[i];
    // NaN matches NaN alone. The bound scales with the wanted value, so a wanted 0 must be met
    // exactly and a sum that nearly cancels gets almost no slack; a reference for this check has
    // to follow the kernel's order of operations.
    if (std::isnan(w) != std::isnan(g) || (!std::isnan(w) && std::fabs(g - w) > rel * std::fabs(w)))
      return ::testing::AssertionFailure() << "entry " << i << ": " << g << " instead of " << w;
  }
  return ::testing::AssertionSuccess();
}

std::vector<double> randvec(int32_t n, unsigned seed, double lo, double hi) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> v(n);
  for (auto &e : v) e = d(gen);
  return v;
}

TEST(Par, UseAnswersByKindLengthAndThreads) {
  PoolGuard guard;
  struct Case {
    // Kind 1 turns to 1 at length 100000; kinds 2 and 3 answer 1 for short lengths too, kind 2
    // even for 0; kinds 0 and -1 stay at 0 with a million elements.
    int kind;
    int32_t n;
    int two;  /* answer with two active threads */
  } cases[] = {{1, 99999, 0}, {1, 100000, 1}, {1, 100001, 1}, {1, 0, 0},
               {2, 1, 1},     {2, 0, 1},      {3, 5, 1},      {0, 1000000, 0},
               {-1, 1000000, 0}};
  for (const Case &c : cases) EXPECT_EQ(par_use(c.kind, c.n), 0) << "no pool, kind " << c.kind;
  use_threads(2);
  for (const Case &c : cases)
    EXPECT_EQ(par_use(c.kind, c.n), c.two) << "kind " << c.kind << ", n " << c.n;
  /* not the master: always 0 */
  std::thread other([&] {
    for (const Case &c : cases) EXPECT_EQ(par_use(c.kind, c.n), 0) << "other thread";
  });
  // Joined before the team size changes, so the other thread's answers all belong to a pool of
  // two.
  other.join();
  /* a team lowered to one thread */
  ompc_set_num_threads(1);
  for (const Case &c : cases) EXPECT_EQ(par_use(c.kind, c.n), 0) << "team of one";
}

TEST(Par, StaticSplitIntoContiguousShares) {
  // 10 = 4·2 + 2: each thread gets 2 elements and the last two get one more, giving sizes 2, 2, 3,
  // 3.
  const int32_t want[4][2] = {{0, 2}, {2, 4}, {4, 7}, {7, 10}};
  for (int32_t k = 0; k < 4; ++k) {
    int32_t first, last;
    par_share(10, 4, k, &first, &last);
    EXPECT_EQ(first, want[k][0]) << "thread " << k;
    EXPECT_EQ(last, want[k][1]) << "thread " << k;
  }
  for (int32_t t = 1; t <= 9; ++t) {
    for (int32_t n = 0; n <= 40; ++n) {
      int32_t expect_first = 0;
      for (int32_t k = 0; k < t; ++k) {
        int32_t first, last;
        par_share(n, t, k, &first, &last);
        // The larger shares sit at the end. With fewer elements than threads the first ones get
        // nothing: n = 3 and t = 9 leaves threads 0 to 5 empty and gives one element each to 6, 7
        // and 8.
        int32_t size = k < t - n % t ? n / t : n / t + 1;
        ASSERT_EQ(first, expect_first) << "n " << n << " t " << t << " k " << k;
        ASSERT_EQ(last - first, size) << "n " << n << " t " << t << " k " << k;
        expect_first = last;
      }
      ASSERT_EQ(expect_first, n) << "n " << n << " t " << t;
    }
  }
}

TEST(Par, ChunksShrinkAsTheWorkRunsOut) {
  std::vector<int32_t> sizes;
  int32_t e = 0;
  // Each chunk is measured on what remains, and 0 ends the loop. By the rule ⌊rest/8⌋ + 1 for two
  // threads the sizes run 13, 11, 10, 9, 8 and so on down to 2, then six chunks of 1 for the last
  // 6 elements.
  while (int32_t c = par_chunk(100, e, 2)) {
    sizes.push_back(c);
    e += c;
  }
  EXPECT_EQ(e, 100);
  ASSERT_GE(sizes.size(), 3u);
  EXPECT_EQ(sizes[0], 13); /* ⌊100/8⌋ + 1 */
  EXPECT_EQ(sizes[1], 11); /* ⌊87/8⌋ + 1 */
  for (size_t i = 1; i < sizes.size(); ++i) EXPECT_LE(sizes[i], sizes[i - 1]);
  EXPECT_EQ(sizes.back(), 1);
  EXPECT_EQ(sizes[sizes.size() - 2], 1);
  EXPECT_EQ(par_chunk(100, 100, 2), 0);
  EXPECT_EQ(par_chunk(100, 150, 2), 0);
  // The added 1 keeps a chunk from being empty while work remains, even with less than one element
  // per thread.
  EXPECT_EQ(par_chunk(1, 0, 8), 1);
}

const int THREADS[] = {1, 2, 4, 8};
/* Around the threshold of the vector twins, and small counts that leave
 * threads without a share. */
const int32_t LENGTHS[] = {1, 3, 10, 99999, 100000, 100001, 262147};

TEST(Par, ElementProductsAgreeWithLoops) {
  PoolGuard guard;
  const double as[] = {1.0, -1.0, 0.37, 0.0};
  const double bs[] = {0.0, 1.0, -0.75};
  for (int t : THREADS) {
    use_threads(t);
    for (int32_t n : LENGTHS) {
      SCOPED_TRACE("t " + std::to_string(t) + ", n " + std::to_string(n));
      std::vector<double> x = randvec(n, 1, -2, 2), y0 = randvec(n, 2, -3, 3),
                          z0 = randvec(n, 3, -1, 1);
      for (double a : as) {
        // The par_ kernels are called directly, so lengths far below the threshold go through them
        // too. y is both factor and result, hence a fresh copy of y0 for each a.
        std::vector<double> y = y0, ref(n);
        for (int32_t i = 0; i < n; ++i) ref[i] = (a * x[i]) * y0[i];
        par_rvec_elemmul(n, a, x.data(), y.data());
        EXPECT_TRUE(close(y, ref)) << "elemmul a " << a;
        for (double b : bs) {
          /* with b = 0, z must not be read: NaN there stays out */
          std::vector<double> z = b == 0.0 ? std::vector<double>(n, NaN) : z0, zref(n);
          for (int32_t i = 0; i < n; ++i)
            zref[i] = b == 0.0 ? (a * x[i]) * y0[i] : (a * x[i]) * y0[i] + b * z0[i];
          par_rvec_elemmuladd(n, a, x.data(), y0.data(), b, z.data());
          EXPECT_TRUE(close(z, zref)) << "elemmuladd a " << a << " b " << b;
        }
      }
      /* any b other than 0 reads z: a NaN there reaches the result */
      std::vector<double> z(n, NaN);
      par_rvec_elemmuladd(n, 1.0, x.data(), y0.data(), 2.0, z.data());
      EXPECT_TRUE(std::isnan(z[n - 1]));
    }
  }
  EXPECT_EQ(kopenmp_setnumthreads(1), 1);
}

/* The sequential ratio rule written plainly. */
double ref_maxstep(int32_t n, const double *x, const int32_t *idx, const double *dx, double s) {
  // s shrinks whenever x + s·dx would fall below 0: x = 1, dx = -4 and s = 1 gives 1 < 4, so s
  // becomes 0.25. For x ≥ 0 and s > 0, a dx of 0 or more changes nothing, and a zero x with a
  // negative dx brings s to 0.
  for (int32_t k = 0; k < n; ++k) {
    int32_t i = idx ? idx[k] : k;
    if (x[i] < -s * dx[i]) s = -x[i] / dx[i];
  }
  return s;
}

TEST(Par, RatioTestsAgreeWithSequentialRule) {
  PoolGuard guard;
  // 1e30 hands the decision to the ratios; 1e-9 leaves it to the cap except where x is 0 or almost
  // 0.
  const double caps[] = {1.0, 1e30, 1e-9};
  for (int t : THREADS) {
    use_threads(t);
    for (int32_t n : LENGTHS) {
      SCOPED_TRACE("t " + std::to_string(t) + ", n " + std::to_string(n));
      /* x ≥ 0 with zeros; dx of both signs with zeros */
      int32_t len = 2 * n + 5;
      std::vector<double> x = randvec(len, 4, 0, 5), z = randvec(len, 5, 0, 1);
      std::vector<double> dx = randvec(len, 6, -40, 10), dz = randvec(len, 7, -3, 30);
      for (int32_t i = 0; i < len; i += 7) x[i] = 0.0;
      for (int32_t i = 0; i < len; i += 11) dx[i] = 0.0;
      /* a step that lands exactly on 0 leaves the cap as it is */
      x[len - 1] = 2.0;
      dx[len - 1] = -2.0;
      std::vector<int32_t> idx(n);
      // k·7919 reaches about 2.08e9 at the longest length, close to the limit of 32 bits, hence
      // the 64-bit product; the remainder keeps each index below len.
      for (int32_t k = 0; k < n; ++k) idx[k] = (int32_t)((int64_t(k) * 7919 + 3) % len);
      // The pair that lands exactly on 0 lies beyond the first n positions, so only the list
      // reaches it, as its last item.
      idx[n - 1] = len - 1;
      for (double cap : caps) {
        for (int listed = 0; listed < 2; ++listed) {
          const int32_t *list = listed ? idx.data() : nullptr;
          double s = cap;
          par_rvec_maxstep(n, x.data(), list, dx.data(), &s);
          EXPECT_EQ(s, ref_maxstep(n, x.data(), list, dx.data(), cap))
              << "cap " << cap << " list " << listed;
          // Different caps for the two steps show up a kernel that mixes them; each result is
          // compared with the single-step rule on its own vectors.
          double sx = cap, sz = 2 * cap;
          par_rvec_maxstep2(n, x.data(), z.data(), list, dx.data(), dz.data(), &sx, &sz);
          EXPECT_EQ(sx, ref_maxstep(n, x.data(), list, dx.data(), cap));
          EXPECT_EQ(sz, ref_maxstep(n, z.data(), list, dz.data(), 2 * cap));
        }
      }
      /* no direction points down: the step stays */
      std::vector<double> up(len, 1.0);
      double s = 0.5;
      par_rvec_maxstep(n, x.data(), nullptr, up.data(), &s);
      EXPECT_EQ(s, 0.5);
    }
  }
  EXPECT_EQ(kopenmp_setnumthreads(1), 1);
}

TEST(Par, SumOfSquaresAgreesWithLoop) {
  PoolGuard guard;
  for (int t : THREADS) {
    use_threads(t);
    for (int32_t n : LENGTHS) {
      std::vector<double> x = randvec(n, 8, -10, 10);
      long double sum = 0; /* wider than the kernel's sums */
      for (double v : x) sum += (long double)v * v;
      double ref = (double)sum;
      EXPECT_NEAR(par_rvec_sumsq(n, x.data()), ref, 1e-14 * ref) << "t " << t << " n " << n;
    }
    std::vector<double> ones(100000, 1.0);
    // Partial sums of ones are whole numbers that a double holds exactly, so equality must hold
    // whatever the split.
    EXPECT_EQ(par_rvec_sumsq(100000, ones.data()), 100000.0) << "t " << t;
    EXPECT_EQ(par_rvec_sumsq(0, ones.data()), 0.0);
  }
  EXPECT_EQ(kopenmp_setnumthreads(1), 1);
}

/* A sparse matrix in vector storage with room between the vectors. */
struct Sparse {
  int32_t nvec, vlen;
  // Vector j owns the places ptrb[j] to ptre[j] - 1 of sub and val. The next vector begins one
  // place after ptre[j], so ptrb[j + 1] is no substitute for ptre[j].
  std::vector<int32_t> ptrb, ptre, sub;
  std::vector<double> val;
  std::vector<double> dense; /* dense[j*vlen + i]: entry i of vector j (duplicates added) */
};

Sparse make_sparse(int32_t nvec, int32_t vlen, unsigned seed) {
  std::mt19937 gen(seed);
  Sparse a{nvec, vlen, {}, {}, {}, {}, std::vector<double>(size_t(nvec) * vlen, 0.0)};
  std::uniform_real_distribution<double> v(-1, 1);
  for (int32_t j = 0; j < nvec; ++j) {
    /* vectors of very different lengths, some empty */
    int32_t len = (j % 5 == 0) ? 0 : int32_t(gen() % (j % 3 == 0 ? vlen : 4) + 1);
    // Every fifth vector, from vector 0 on, is empty; of the rest, multiples of 3 get up to vlen
    // entries and the others up to 4. The 1-by-1 matrix thus has no entries, and its product is
    // b·y alone.
    a.ptrb.push_back((int32_t)a.sub.size());
    for (int32_t k = 0; k < len; ++k) {
      int32_t i = int32_t(gen() % vlen);
      double w = v(gen);
      a.sub.push_back(i);
      a.val.push_back(w);
      // The same position can be drawn twice; the storage keeps both entries, so the dense matrix
      // has to add them.
      a.dense[size_t(j) * vlen + i] += w;
    }
    a.ptre.push_back((int32_t)a.sub.size());
    // A kernel that ran on to the next ptrb would meet index -1 and the NaN beside it.
    a.sub.push_back(-1); /* a hole that no vector covers */
    a.val.push_back(NaN);
  }
  return a;
}

/* y = a·op(A)·x + b·y by the serial rule, in storage order: gather form
 * y[j] = (Σ val·x[sub])·a + y[j]·b; scatter form y := b·y (not when b = 1),
 * then y[sub] += val·(a·x[j]). */
std::vector<double> loop_spmv(const Sparse &A, int trans, double a, const std::vector<double> &x,
                              double b, std::vector<double> y) {
  if (trans) {
    for (int32_t j = 0; j < A.nvec; ++j) {
      double s = 0;
      for (int32_t k = A.ptrb[j]; k < A.ptre[j]; ++k) s += A.val[k] * x[A.sub[k]];
      y[j] = s * a + y[j] * b;
    }
  } else {
    if (b != 1.0)
      for (double &e : y) e *= b;
    for (int32_t j = 0; j < A.nvec; ++j) {
      double c = a * x[j];
      for (int32_t k = A.ptrb[j]; k < A.ptre[j]; ++k) y[A.sub[k]] += A.val[k] * c;
    }
  }
  return y;
}

/* The same product from the dense matrix in long double; mag[i] is the sum of
 * the magnitudes of the terms of entry i, the scale of its rounding error. */
std::vector<double> dense_spmv(const Sparse &A, int trans, double a, const std::vector<double> &x,
                               double b, const std::vector<double> &y, std::vector<double> &mag) {
  // The stored vectors are the rows of op(A) in the gather form and its columns in the scatter
  // form, so the two lengths swap.
  int32_t m = trans ? A.nvec : A.vlen, l = trans ? A.vlen : A.nvec;
  std::vector<double> out(m);
  mag.assign(m, 0.0);
  for (int32_t i = 0; i < m; ++i) {
    long double s = 0, g = 0;
    for (int32_t p = 0; p < l; ++p) {
      double e = trans ? A.dense[size_t(i) * A.vlen + p] : A.dense[size_t(p) * A.vlen + i];
      s += (long double)e * x[p];
      g += std::fabs((long double)e * x[p]);
    }
    out[i] = (double)(a * s + b * (long double)y[i]);
    // The start value b·y counts as a term too. Where terms cancel, as in 1 - 1, the result is
    // near 0 but the scale stays near 2, so the bound still allows for their rounding.
    mag[i] = (double)(std::fabs(a) * g + std::fabs(b * y[i]));
  }
  return out;
}

::testing::AssertionResult near_dense(const std::vector<double> &got, const std::vector<double> &want,
                                      const std::vector<double> &mag) {
  // The condition is a negated <= so that a NaN fails. A scale of 0, as for an empty vector with b
  // = 0, demands an exact match.
  for (size_t i = 0; i < got.size(); ++i)
    if (!(std::fabs(got[i] - want[i]) <= 1e-13 * mag[i]))
      return ::testing::AssertionFailure() << "entry " << i << ": " << got[i] << " instead of "
                                           << want[i] << " (scale " << mag[i] << ")";
  return ::testing::AssertionSuccess();
}

TEST(Par, SparseProductsAgreeWithDenseReference) {
  PoolGuard guard;
  const int32_t shapes[][2] = {{1, 1}, {5, 3}, {100, 40}, {3001, 257}};
  const double as[] = {1.0, -1.0, 0.5};
  const double bs[] = {0.0, 1.0, 2.0};
  for (int t : THREADS) {
    use_threads(t);
    for (auto &sh : shapes) {
      Sparse A = make_sparse(sh[0], sh[1], 11 + sh[0]);
      for (int trans = 0; trans < 2; ++trans) {
        int32_t xl = trans ? A.vlen : A.nvec, yl = trans ? A.nvec : A.vlen;
        std::vector<double> x = randvec(xl, 12, -1, 1), y0 = randvec(yl, 13, -1, 1);
        for (double a : as) {
          for (double b : bs) {
            SCOPED_TRACE("t " + std::to_string(t) + " nvec " + std::to_string(A.nvec) +
                         " trans " + std::to_string(trans) + " a " + std::to_string(a) +
                         " b " + std::to_string(b));
            std::vector<double> y = y0;
            par_rmat_spmv(trans, a, A.nvec, A.vlen, A.ptrb.data(), A.ptre.data(), A.sub.data(),
                          A.val.data(), x.data(), b, y.data());
            // This check is tight but shares the storage order with the kernel; the dense one
            // below does not depend on that order and allows for cancellation.
            EXPECT_TRUE(close(y, loop_spmv(A, trans, a, x, b, y0)));
            std::vector<double> mag, dense = dense_spmv(A, trans, a, x, b, y0, mag);
            EXPECT_TRUE(near_dense(y, dense, mag));
          }
        }
      }
    }
  }
  EXPECT_EQ(kopenmp_setnumthreads(1), 1);
}

TEST(Par, ScatterFormScalesBeforeAdding) {
  /* b = 0 multiplies: an infinite entry turns into NaN; b = 1 leaves y alone */
  Sparse A = make_sparse(4, 3, 3);
  std::vector<double> x = {1, 2, 3, 4};
  std::vector<double> y = {Inf, 0, 0};
  par_rmat_spmv(0, 1.0, A.nvec, A.vlen, A.ptrb.data(), A.ptre.data(), A.sub.data(),
                A.val.data(), x.data(), 0.0, y.data());
  // Inf·0 is NaN, and adding the entries of A cannot remove it.
  EXPECT_TRUE(std::isnan(y[0]));
  y = {Inf, 0, 0};
  par_rmat_spmv(0, 1.0, A.nvec, A.vlen, A.ptrb.data(), A.ptre.data(), A.sub.data(),
                A.val.data(), x.data(), 1.0, y.data());
  EXPECT_EQ(y[0], Inf);
}

TEST(Par, SeveralVectorsAgreeWithDenseReference) {
  PoolGuard guard;
  Sparse A = make_sparse(2500, 300, 21);
  for (int t : THREADS) {
    use_threads(t);
    for (int trans = 0; trans < 2; ++trans) {
      int32_t xl = trans ? A.vlen : A.nvec, yl = trans ? A.nvec : A.vlen;
      for (int32_t k = 1; k <= 3; ++k) {
        for (int coef = 0; coef < 2; ++coef) {
          SCOPED_TRACE("t " + std::to_string(t) + " trans " + std::to_string(trans) + " k " +
                       std::to_string(k) + " coefficients " + std::to_string(coef));
          std::vector<std::vector<double>> xs, ys, y0s;
          std::vector<double> alpha, beta;
          for (int32_t i = 0; i < k; ++i) {
            xs.push_back(randvec(xl, 30 + i, -1, 1));
            y0s.push_back(randvec(yl, 40 + i, -1, 1));
            alpha.push_back(0.5 + i);
            // The first vector has b = 0 and the others -1.5, so a kernel that used one
            // coefficient for the whole set would fail from k = 2 on.
            beta.push_back(i == 0 ? 0.0 : -1.5);
          }
          ys = y0s;
          // The pointers are taken after xs and ys are complete, because the assignment to ys
          // gives it its storage.
          std::vector<const double *> X;
          std::vector<double *> Y;
          for (int32_t i = 0; i < k; ++i) {
            X.push_back(xs[i].data());
            Y.push_back(ys[i].data());
          }
          rmat_spmm(trans, k, coef ? alpha.data() : nullptr, A.nvec, A.vlen, A.ptrb.data(),
                    A.ptre.data(), A.sub.data(), A.val.data(), X.data(),
                    coef ? beta.data() : nullptr, Y.data());
          for (int32_t i = 0; i < k; ++i) {
            // A null coefficient array stands for 1 in each vector, so without beta the product is
            // added to y and does not replace it.
            double a = coef ? alpha[i] : 1.0, b = coef ? beta[i] : 1.0;
            EXPECT_TRUE(close(ys[i], loop_spmv(A, trans, a, xs[i], b, y0s[i]))) << "vector " << i;
            std::vector<double> mag, dense = dense_spmv(A, trans, a, xs[i], b, y0s[i], mag);
            EXPECT_TRUE(near_dense(ys[i], dense, mag)) << "vector " << i;
          }
        }
      }
    }
  }
  EXPECT_EQ(kopenmp_setnumthreads(1), 1);
}

}  // namespace
