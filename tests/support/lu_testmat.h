/* Square sparse test matrices for the LU tests, with the products and norms
 * that the residual checks need, and a small driver that enters a matrix
 * into an LU object and factors it. */
#ifndef KORVA_TESTS_LU_TESTMAT_H
#define KORVA_TESTS_LU_TESTMAT_H

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "lu/lu.h"

namespace lutest {

/* n x n matrix by columns; duplicates are not allowed. */
struct Mat {
  int n = 0;
  std::vector<std::vector<std::pair<int, double>>> col; /* (row, value) */

  explicit Mat(int n_ = 0) : n(n_), col(n_) {}
  void set(int i, int j, double v) {
    for (auto &e : col[j])
      if (e.first == i) {
        e.second = v;
        return;
      }
    col[j].push_back({i, v});
  }
  void add(int i, int j, double v) {
    for (auto &e : col[j])
      if (e.first == i) {
        e.second += v;
        return;
      }
    col[j].push_back({i, v});
  }
  long nnz() const {
    long s = 0;
    for (auto &c : col) s += (long)c.size();
    return s;
  }
  /* y = B x */
  std::vector<double> mul(const std::vector<double> &x) const {
    std::vector<double> y(n, 0.0);
    for (int j = 0; j < n; ++j)
      for (auto &e : col[j]) y[e.first] += e.second * x[j];
    return y;
  }
  /* y = B' x */
  std::vector<double> mult(const std::vector<double> &x) const {
    std::vector<double> y(n, 0.0);
    for (int j = 0; j < n; ++j)
      for (auto &e : col[j]) y[j] += e.second * x[e.first];
    return y;
  }
  /* Infinity norm (largest row sum) and one norm (largest column sum). */
  double norminf() const {
    std::vector<double> r(n, 0.0);
    for (int j = 0; j < n; ++j)
      for (auto &e : col[j]) r[e.first] += std::fabs(e.second);
    return n ? *std::max_element(r.begin(), r.end()) : 0.0;
  }
  double norm1() const {
    double m = 0.0;
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (auto &e : col[j]) s += std::fabs(e.second);
      m = std::max(m, s);
    }
    return m;
  }
};

inline double maxabs(const std::vector<double> &v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

/* ||B x - b||_inf / (||B||_inf ||x||_inf) */
inline double relres(const Mat &B, const std::vector<double> &x, const std::vector<double> &b,
                     bool trans) {
  std::vector<double> r = trans ? B.mult(x) : B.mul(x);
  for (int i = 0; i < B.n; ++i) r[i] -= b[i];
  double den = (trans ? B.norm1() : B.norminf()) * maxabs(x);
  return den > 0 ? maxabs(r) / den : maxabs(r);
}

/* Random nonsingular sparse matrix: a random permutation of a strongly
 * weighted diagonal plus random off-diagonal entries. */
inline Mat random_sparse(int n, int offdiag, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<int> perm(n);
  for (int i = 0; i < n; ++i) perm[i] = i;
  std::shuffle(perm.begin(), perm.end(), g);
  Mat B(n);
  for (int j = 0; j < n; ++j) B.set(perm[j], j, (g() % 2 ? 1 : -1) * (4.0 + u(g)));
  std::uniform_int_distribution<int> idx(0, n - 1);
  for (int k = 0; k < offdiag; ++k) B.set(idx(g), idx(g), u(g));
  return B;
}

/* An LU object with its work arrays. */
struct Lu {
  lufactor *lf = nullptr;
  std::vector<int> iw;
  std::vector<double> rw;
  int n = 0;

  Lu(memman *mm, int n_, int store) : n(n_) {
    lu_make(mm, nullptr, n_, n_, &lf);
    if (lf) lu_putwsze(lf, store);
    iw.assign(5 * n_ + 6 * n_ + 2, 0);
    rw.assign(2 * n_ + 1, 0.0);
  }
  ~Lu() { lu_free(&lf); }
  Lu(const Lu &) = delete;
  Lu &operator=(const Lu &) = delete;

  int enter(const Mat &B) {
    lu_reset(lf);
    for (int j = 0; j < B.n; ++j)
      for (auto &e : B.col[j]) {
        int r = lu_inaij(lf, e.second, e.first, j);
        if (r) return r;
      }
    return 0;
  }
  /* Enters and factors, doubling the store until it fits. */
  int factor(const Mat &B) {
    for (;;) {
      int r = enter(B);
      if (r == 0) r = lu_factor(lf, (int)iw.size(), iw.data(), (int)rw.size(), rw.data());
      if (r != 12) return r;
      lu_putwsze(lf, 2 * std::max(lu_getwsze(lf), 64));
    }
  }
  std::vector<double> ftran(std::vector<double> b) {
    std::vector<double> x(n, 0.0);
    lu_ftran(lf, b.data(), x.data());
    return x;
  }
  std::vector<double> btran(std::vector<double> c) {
    std::vector<double> y(n, 0.0);
    lu_btran(lf, c.data(), y.data());
    return y;
  }
};

}  // namespace lutest

#endif
