/* The serial vector kernels with the pool at t = 1, 2, 4, 8: the same results
 * as without a pool, around the length at which they hand over to their
 * threaded twins, and probes that show which of the two ran. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cpub/rvector.h"
#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "openmp/ompc_prvector.h"

namespace {

struct PoolGuard {
  ~PoolGuard() { kopenmp_setnumthreads(1); }
};

/* t active threads on a fresh pool; t = 1 is no pool at all. */
void use_threads(int t) {
  ASSERT_EQ(kopenmp_setnumthreads(1), 1);
  ASSERT_EQ(kopenmp_setnumthreads(t), t);
  ASSERT_EQ(kopenmp_numthreads(), t);
}

const int THREADS[] = {1, 2, 4, 8};
const int LENGTHS[] = {1, 7, 1000, 99999, 100000, 100001, 250007};

std::vector<double> randvec(int n, unsigned seed, double lo, double hi) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> v(n);
  for (double &e : v) e = d(gen);
  return v;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

bool rel_close(double got, double want, double rel) {
  return std::fabs(got - want) <= rel * std::fabs(want);
}

/* What every kernel gives on one input set, so that the runs at different
 * thread counts can be compared. */
struct VectorResults {
  std::vector<std::vector<double>> elem; /* elemmul and elemmuladd outputs */
  std::vector<double> steps;             /* ratio tests */
  double sumsq = 0, nrm2 = 0;
};

VectorResults run_vector_kernels(int n) {
  VectorResults r;
  std::vector<double> x = randvec(n, 1, -2, 2), y = randvec(n, 2, -3, 3), z = randvec(n, 3, -1, 1);
  for (double a : {1.0, -1.0, 0.37}) {
    std::vector<double> w = y;
    rvec_elemmul(n, a, x.data(), w.data());
    r.elem.push_back(w);
    for (double b : {0.0, 1.0, -0.75}) {
      std::vector<double> v = b == 0.0 ? std::vector<double>(n, NAN) : z; /* b = 0 reads no z */
      rvec_elemmuladd(n, a, x.data(), y.data(), b, v.data());
      r.elem.push_back(v);
    }
  }
  /* ratio tests on x ≥ 0, with and without a list */
  int len = 2 * n + 3;
  std::vector<double> px = randvec(len, 4, 0, 5), pz = randvec(len, 5, 0, 1);
  std::vector<double> dx = randvec(len, 6, -40, 10), dz = randvec(len, 7, -3, 30);
  std::vector<int> idx(n);
  for (int k = 0; k < n; ++k) idx[k] = (int)((int64_t(k) * 7919 + 1) % len);
  for (const int *list : {(const int *)nullptr, (const int *)idx.data()}) {
    for (double cap : {1.0, 1e-9}) {
      double s = cap, sx = cap, sz = 3 * cap;
      rvec_maxstep(n, px.data(), list, dx.data(), &s);
      rvec_maxstep2(n, px.data(), pz.data(), list, dx.data(), dz.data(), &sx, &sz);
      r.steps.insert(r.steps.end(), {s, sx, sz});
    }
  }
  r.sumsq = rvec_sumsq(n, x.data());
  r.nrm2 = rvec_nrm2(n, x.data());
  return r;
}

TEST(ParHandover, VectorKernelsAgreeWithTheSerialResults) {
  PoolGuard guard;
  for (int n : LENGTHS) {
    use_threads(1);
    VectorResults ref = run_vector_kernels(n);
    for (int t : THREADS) {
      SCOPED_TRACE("n " + std::to_string(n) + ", t " + std::to_string(t));
      use_threads(t);
      VectorResults got = run_vector_kernels(n);
      /* the same formula per element, and the same minimum step for x ≥ 0 */
      ASSERT_EQ(got.elem.size(), ref.elem.size());
      for (size_t i = 0; i < ref.elem.size(); ++i)
        EXPECT_TRUE(same_bits(got.elem[i], ref.elem[i])) << "output " << i;
      EXPECT_EQ(got.steps, ref.steps);
      /* sums may be added in another order */
      EXPECT_TRUE(rel_close(got.sumsq, ref.sumsq, 1e-14)) << got.sumsq << " vs " << ref.sumsq;
      EXPECT_TRUE(rel_close(got.nrm2, ref.nrm2, 1e-14)) << got.nrm2 << " vs " << ref.nrm2;
    }
  }
}

/* Probe of the ratio tests: x[0] < 0 drives the step below zero, and only the
 * sequential rule lets a later position raise it again.  The serial kernel
 * gives -0.5, a twin whose shares start from the cap gives -1. */
struct StepProbe {
  std::vector<double> x, dx;
  std::vector<int> idx;
  explicit StepProbe(int n) : x(n, 1.0), dx(n, 1.0), idx(n) {
    x[0] = -1.0;
    dx[0] = -1.0;
    x[n - 1] = 1.0;
    dx[n - 1] = 2.0;
    for (int k = 0; k < n; ++k) idx[k] = k;
  }
};

TEST(ParHandover, RatioTestsGoThreadedFromTheThreshold) {
  PoolGuard guard;
  for (int t : THREADS) {
    use_threads(t);
    for (int n : {99999, 100000, 250007}) {
      SCOPED_TRACE("n " + std::to_string(n) + ", t " + std::to_string(t));
      const double want = (t > 1 && n >= PAR_VECTOR_MIN) ? -1.0 : -0.5;
      StepProbe p(n);
      for (const int *list : {(const int *)nullptr, (const int *)p.idx.data()}) {
        double s = 1.0;
        rvec_maxstep(n, p.x.data(), list, p.dx.data(), &s);
        EXPECT_EQ(s, want) << "list " << (list != nullptr);
        double sx = 1.0, sz = 1.0;
        rvec_maxstep2(n, p.x.data(), p.x.data(), list, p.dx.data(), p.dx.data(), &sx, &sz);
        EXPECT_EQ(sx, want);
        EXPECT_EQ(sz, want);
      }
    }
  }
}

TEST(ParHandover, SumOfSquaresGoesThreadedFromTheThreshold) {
  PoolGuard guard;
  /* one large entry that swallows ones depending on the order of the sums */
  for (int n : {99999, 100000, 250007}) {
    SCOPED_TRACE("n " + std::to_string(n));
    std::vector<double> x(n, 1.0);
    x[0] = 1e8;
    use_threads(1);
    const double serial = rvec_sumsq(n, x.data());
    /* two partial sums reach the total in either order with the same bits */
    use_threads(2);
    const double twin = par_rvec_sumsq(n, x.data());
    ASSERT_NE(twin, serial) << "the probe cannot tell the two sums apart";
    const double want = n >= PAR_VECTOR_MIN ? twin : serial;
    EXPECT_EQ(rvec_sumsq(n, x.data()), want);
    EXPECT_EQ(rvec_nrm2(n, x.data()), std::sqrt(want));
  }
}

/* A matrix in vector storage with room between the vectors. */
struct Sparse {
  int nvec, vlen;
  std::vector<int> ptrb, ptre, sub;
  std::vector<double> val;
};

Sparse make_sparse(int nvec, int vlen, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> v(-1, 1);
  Sparse a{nvec, vlen, {}, {}, {}, {}};
  for (int j = 0; j < nvec; ++j) {
    int len = (j % 7 == 0) ? 0 : int(gen() % (j % 3 == 0 ? vlen : 5) + 1);
    a.ptrb.push_back((int)a.sub.size());
    for (int k = 0; k < len; ++k) {
      a.sub.push_back(int(gen() % vlen));
      a.val.push_back(v(gen));
    }
    a.ptre.push_back((int)a.sub.size());
    a.sub.push_back(0); /* a slot no vector covers */
    a.val.push_back(NAN);
  }
  return a;
}

/* All the products of one matrix: rmat_spmv in both forms with several
 * coefficients, and rmat_spmvs for k = 1, 2, 3 with and without
 * coefficient arrays. */
std::vector<std::vector<double>> run_products(const Sparse &A, int trans) {
  std::vector<std::vector<double>> out;
  int xl = trans ? A.vlen : A.nvec, yl = trans ? A.nvec : A.vlen;
  std::vector<double> x = randvec(xl, 12, -1, 1), y0 = randvec(yl, 13, -1, 1);
  for (double a : {1.0, -1.0, 0.5}) {
    for (double b : {0.0, 1.0, 2.0}) {
      std::vector<double> y = y0;
      rmat_spmv(trans, a, A.nvec, A.vlen, A.ptrb.data(), A.ptre.data(), A.sub.data(),
                A.val.data(), x.data(), b, y.data());
      out.push_back(y);
    }
  }
  for (int k = 1; k <= 3; ++k) {
    for (int coef = 0; coef < 2; ++coef) {
      std::vector<std::vector<double>> xs, ys;
      std::vector<const double *> X;
      std::vector<double *> Y;
      std::vector<double> alpha, beta;
      for (int i = 0; i < k; ++i) {
        xs.push_back(randvec(xl, 20 + i, -1, 1));
        ys.push_back(randvec(yl, 30 + i, -1, 1));
        alpha.push_back(0.5 + i);
        beta.push_back(i == 0 ? 0.0 : -1.5);
      }
      for (int i = 0; i < k; ++i) {
        X.push_back(xs[i].data());
        Y.push_back(ys[i].data());
      }
      rmat_spmvs(trans, k, coef ? alpha.data() : nullptr, A.nvec, A.vlen, A.ptrb.data(),
                 A.ptre.data(), A.sub.data(), A.val.data(), X.data(),
                 coef ? beta.data() : nullptr, Y.data());
      for (auto &y : ys) out.push_back(y);
    }
  }
  return out;
}

TEST(ParHandover, SparseProductsAgreeWithTheSerialResults) {
  PoolGuard guard;
  const int shapes[][2] = {{1, 1}, {9, 4}, {2000, 301}};
  for (auto &sh : shapes) {
    Sparse A = make_sparse(sh[0], sh[1], 40 + sh[0]);
    for (int trans = 0; trans < 2; ++trans) {
      use_threads(1);
      auto ref = run_products(A, trans);
      for (int t : THREADS) {
        SCOPED_TRACE("nvec " + std::to_string(A.nvec) + ", trans " + std::to_string(trans) +
                     ", t " + std::to_string(t));
        use_threads(t);
        auto got = run_products(A, trans);
        ASSERT_EQ(got.size(), ref.size());
        for (size_t p = 0; p < ref.size(); ++p) {
          if (trans == 0) {
            /* the scatter form always runs on the calling thread */
            EXPECT_TRUE(same_bits(got[p], ref[p])) << "product " << p;
            continue;
          }
          for (size_t i = 0; i < ref[p].size(); ++i)
            ASSERT_NEAR(got[p][i], ref[p][i], 1e-14 * (1 + std::fabs(ref[p][i])))
                << "product " << p << ", entry " << i;
        }
      }
    }
  }
}

/* Probe of the gather form: one vector 1e16, 1, -1e16, 1 against ones.
 * Added in storage order, as the twin does, the first 1 is lost (1); the
 * serial kernel's two running sums keep both (2). */
TEST(ParHandover, GatherProductGoesThreadedAtAnySize) {
  PoolGuard guard;
  const int ptrb[] = {0}, ptre[] = {4}, sub[] = {0, 1, 2, 3};
  const double val[] = {1e16, 1.0, -1e16, 1.0}, x[] = {1.0, 1.0, 1.0, 1.0};
  use_threads(1);
  double serial = 0.0, twin = 0.0;
  rmat_spmv(1, 1.0, 1, 4, ptrb, ptre, sub, val, x, 0.0, &serial);
  par_rmat_spmv(1, 1.0, 1, 4, ptrb, ptre, sub, val, x, 0.0, &twin);
  ASSERT_NE(serial, twin) << "the probe cannot tell the two sums apart";
  for (int t : THREADS) {
    use_threads(t);
    double want = t > 1 ? twin : serial;
    double y = 0.0;
    rmat_spmv(1, 1.0, 1, 4, ptrb, ptre, sub, val, x, 0.0, &y);
    EXPECT_EQ(y, want) << "t " << t;
    /* through the several-vector product with coefficients as well */
    const double *X[] = {x};
    double *Y[] = {&y};
    const double alpha[] = {1.0}, beta[] = {0.0};
    y = 5.0;
    rmat_spmvs(1, 1, alpha, 1, 4, ptrb, ptre, sub, val, X, beta, Y);
    EXPECT_EQ(y, want) << "t " << t;
    /* the scatter form stays on the calling thread */
    std::vector<double> ys(4, 0.0);
    const double one[] = {1.0};
    rmat_spmv(0, 1.0, 1, 4, ptrb, ptre, sub, val, one, 1.0, ys.data());
    EXPECT_EQ(ys, std::vector<double>(val, val + 4));
  }
}

}  // namespace
