/* The normal equations in dense form for the tests: M = A·diag(D)⁻¹·Aᵀ,
 * the factor's stored values read back in the caller's numbering, and
 * L·D·Lᵀ rebuilt from the factor. */
#ifndef KORVA_TESTS_KKTFAC_NORMAL_SUPPORT_H
#define KORVA_TESTS_KKTFAC_NORMAL_SUPPORT_H

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kfac/kktfac.h"
#include "kfac/symface.h"
#include "kfac/symschur.h"
#include "kktfac/kktfac_support.h"

namespace kkttest {

using Dense = std::vector<std::vector<double>>;

/* M = A·diag(D)⁻¹·Aᵀ; rows without entries get a unit diagonal (the
 * factor leaves them out with a unit pivot). */
inline Dense normalM(const Amat &A, const std::vector<double> &D) {
  Dense M(A.m, std::vector<double>(A.m, 0.0));
  std::vector<int> used(A.m, 0);
  for (int j = 0; j < A.n; ++j)
    for (auto &p : A.cols[j]) {
      used[p.first] = 1;
      for (auto &q : A.cols[j]) M[p.first][q.first] += p.second * q.second / D[j];
    }
  for (int i = 0; i < A.m; ++i)
    if (!used[i]) M[i][i] = 1.0;
  return M;
}

inline double maxabs(const Dense &M) {
  double s = 0.0;
  for (auto &r : M)
    for (double v : r) s = std::max(s, std::fabs(v));
  return s;
}

/* The lower triangle the factor holds before its factorization, in the
 * caller's numbering (diagonal from the factor's diagonal). */
inline Dense storedM(const symface *f, int m) {
  Dense S(m, std::vector<double>(m, 0.0));
  const int32_t *perm = symface_getperm(f);
  std::vector<int> rows(m + 1);
  std::vector<double> vals(m + 1);
  for (int k = 0; k < m; ++k) {
    double d = 0.0;
    int cnt = 0;
    symface_getcol(f, k, &d, &cnt, rows.data(), vals.data());
    S[perm[k]][perm[k]] = d;
    for (int e = 0; e < cnt; ++e) {
      if (rows[e] == k) continue;
      S[perm[rows[e]]][perm[k]] += vals[e];
      S[perm[k]][perm[rows[e]]] += vals[e];
    }
  }
  return S;
}

/* L·D·Lᵀ of the factor in the caller's numbering. */
inline Dense rebuiltM(const symface *f, int m) {
  Dense L(m, std::vector<double>(m, 0.0));
  std::vector<double> dg(m);
  std::vector<int> rows(m + 1);
  std::vector<double> vals(m + 1);
  for (int k = 0; k < m; ++k) {
    int cnt = 0;
    symface_getcol(f, k, &dg[k], &cnt, rows.data(), vals.data());
    L[k][k] = 1.0;
    for (int e = 0; e < cnt; ++e)
      if (rows[e] != k) L[rows[e]][k] = vals[e];
  }
  const int32_t *perm = symface_getperm(f);
  Dense M(m, std::vector<double>(m, 0.0));
  for (int i = 0; i < m; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = 0.0;
      for (int k = 0; k <= j; ++k) s += L[i][k] * dg[k] * L[j][k];
      M[perm[i]][perm[j]] = M[perm[j]][perm[i]] = s;
    }
  return M;
}

inline double maxdiff(const Dense &a, const Dense &b) {
  double s = 0.0;
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a.size(); ++j) s = std::max(s, std::fabs(a[i][j] - b[i][j]));
  return s;
}

/* ‖Kx − b‖∞ / (‖K‖∞·‖x‖∞ + ‖b‖∞) for the dense K */
inline double relres(const Dense &K, const std::vector<double> &x, const std::vector<double> &b) {
  double r = 0.0, kn = 0.0, xn = 0.0, bn = 0.0;
  for (size_t i = 0; i < K.size(); ++i) {
    double s = -b[i], row = 0.0;
    for (size_t j = 0; j < K.size(); ++j) s += K[i][j] * x[j], row += std::fabs(K[i][j]);
    r = std::max(r, std::fabs(s));
    kn = std::max(kn, row);
    xn = std::max(xn, std::fabs(x[i]));
    bn = std::max(bn, std::fabs(b[i]));
  }
  return r / (kn * xn + bn);
}

/* A random m×n matrix with about per entries per column, values in
 * ±[0.5, 2]. */
inline Amat randomA(int m, int n, int per, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> row(0, m - 1);
  std::uniform_real_distribution<double> mag(0.5, 2.0);
  Amat A;
  A.m = m;
  A.n = n;
  A.cols.assign(n, {});
  for (int j = 0; j < n; ++j) {
    std::set<int> rs;
    while ((int)rs.size() < std::min(per, m)) rs.insert(row(g));
    for (int r : rs) A.cols[j].push_back({r, (g() & 1 ? 1.0 : -1.0) * mag(g)});
  }
  return A;
}

inline std::vector<double> randomD(int n, double spread, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-spread, spread);
  std::vector<double> D(n);
  for (double &d : D) d = std::pow(10.0, u(g));
  return D;
}

/* ρ of the factored normal equations' solve of b_i = cos(0.3·i) against
 * the dense M, with the thread work of kktfac_getwszet; -1 when the solve
 * fails. */
inline double solverho(kktfac *kk, const Dense &M) {
  const int m = (int)M.size();
  std::vector<double> b(m), x(m);
  for (int i = 0; i < m; ++i) b[i] = std::cos(0.3 * i);
  int iwt = 0, rwt = 0;
  kktfac_getwszet(kk, &iwt, &rwt);
  std::vector<double> w(rwt + 1);
  if (kktfac_adasolve(kk, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, b.data(), x.data(), nullptr, nullptr, rwt, w.data()) != 0)
    return -1.0;
  return relres(M, x, b);
}

/* A vector over the columns cols of A with values base, base + 0.25, ... */
inline std::vector<Entry> vec(std::initializer_list<int> cols, double base) {
  std::vector<Entry> v;
  double s = base;
  for (int j : cols) v.push_back({j, s}), s += 0.25;
  return v;
}

/* What a numeric factorization leaves: the pivots and the deferred
 * positions in slot order. */
struct Fingerprint {
  std::vector<double> diag;
  std::vector<int> deferred, perm;
  /* bit for bit */
  bool operator==(const Fingerprint &o) const {
    return deferred == o.deferred && perm == o.perm && diag.size() == o.diag.size() &&
           std::memcmp(diag.data(), o.diag.data(), sizeof(double) * diag.size()) == 0;
  }
};

inline Fingerprint fingerprint(const symface *sf) {
  Fingerprint fp;
  fp.diag.assign(sf->diag, sf->diag + sf->n);
  fp.perm.assign(symface_getperm(sf), symface_getperm(sf) + sf->n);
  if (sf->schur)
    for (int q = 0; q < sf->schur->ndef; ++q) fp.deferred.push_back(sf->schur->defcol[q]);
  return fp;
}

/* A type-1 object set up for A (acol and arow of the test), with the
 * numeric work of kktfac_getwsze. */
struct Normal {
  Sp acol, arow;
  kktfac *kk = nullptr;
  std::vector<int> iw;
  std::vector<double> rw;
  int rc = -1;
  /* order >= 0: the ordering code set before the set-up */
  Normal(const Amat &A, memman *mm, int dense = 0, int dupflag = 0, const int *ownterm = nullptr,
         int nq = 0, const int *qi = nullptr, int order = -1)
      : acol(A.cols, A.m, mm), arow(A.rows(), A.n, mm) {
    kk = kktfac_make(mm, nullptr, A.m, A.n, 1);
    if (order >= 0) kktfac_putorder(kk, order);
    kktfac_putdense(kk, dense);
    int out = 0;
    rc = kktfac_autosetup(kk, ownterm, nq, qi, qi, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, dupflag, acol.a, arow.a, nullptr, nullptr, &out);
    int il = 0, rl = 0;
    kktfac_getwsze(kk, &il, &rl);
    iw.assign(il, 0);
    rw.assign(rl, 0.0);
  }
  int factor(const std::vector<double> &D, const int *ownterm = nullptr, int nq = 0,
             const int *qi = nullptr, const double *qv = nullptr) {
    return kktfac_numfac(kk, ownterm, D.data(), nullptr, nq, qi, qi, qv, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, acol.a, arow.a,
                         (int)iw.size(), iw.data(), (int)rw.size(), rw.data());
  }
  /* the forming alone, at the layout kktfac_numfac uses without triples */
  void form(const std::vector<double> &D) {
    const int n = kk->n;
    kktfac_formnum(kk, D.data(), nullptr, nullptr, acol.a, arow.a, nullptr, nullptr, nullptr,
                   nullptr, nullptr, iw.data() + 2 * n, iw.data() + n, iw.data(),
                   rw.data() + n, rw.data());
  }
  ~Normal() { kktfac_free(&kk); }
};

}  // namespace kkttest

#endif
