/* Normal equations with dense columns through every phase of the factor
 * object and its Schur complement, the solve assembled from the factor's
 * columns, and dense references. */
#ifndef KORVA_TESTS_CHFAC_SCHUR_SUPPORT_H
#define KORVA_TESTS_CHFAC_SCHUR_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "chfac/chfac_support.h"
#include "kfac/chfactor.h"
#include "kfac/symschur.h"

#if KORVA_HAVE_LAPACK
extern "C" void dposv_(const char *uplo, const int *n, const int *nrhs, double *a, const int *lda,
                       double *b, const int *ldb, int *info);
extern "C" void dsysv_(const char *uplo, const int *n, const int *nrhs, double *a, const int *lda,
                       int *ipiv, double *b, const int *ldb, double *work, const int *lwork,
                       int *info);
#endif

namespace schurtest {

/* A (m rows) by columns with values, and the weights D of A·D·Aᵀ. */
struct Problem {
  int m = 0;
  std::vector<std::vector<std::pair<int, double>>> cols;
  std::vector<double> d;
  int ncols() const { return (int)cols.size(); }
};

/* m × nrand random columns of 5 rows (values in [-1, 1], rows below
 * mcover only), then nfull full columns; D = 10^U(-4, 4). */
inline Problem randomproblem(int m, int nrand, int nfull, unsigned seed, int mcover = -1) {
  if (mcover < 0) mcover = m;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0), e(-4.0, 4.0);
  Problem p;
  p.m = m;
  for (int j = 0; j < nrand; ++j) {
    std::set<int> rows;
    while (rows.size() < 5) rows.insert((int)(rng() % mcover));
    std::vector<std::pair<int, double>> c;
    for (int r : rows) c.push_back({r, u(rng)});
    p.cols.push_back(c);
  }
  for (int k = 0; k < nfull; ++k) {
    std::vector<std::pair<int, double>> c;
    for (int r = 0; r < m; ++r) c.push_back({r, u(rng)});
    p.cols.push_back(c);
  }
  for (int j = 0; j < p.ncols(); ++j) p.d.push_back(std::pow(10.0, e(rng)));
  return p;
}

/* The dense A·D·Aᵀ, column major. */
inline std::vector<double> densem(const Problem &p) {
  const int m = p.m;
  std::vector<double> M((size_t)m * m, 0.0);
  for (int j = 0; j < p.ncols(); ++j)
    for (auto &a : p.cols[j])
      for (auto &b : p.cols[j]) M[(size_t)a.first * m + b.first] += p.d[j] * a.second * b.second;
  return M;
}

/* ‖M·x − b‖₂ / ‖b‖₂. */
inline double relres(const std::vector<double> &M, int m, const std::vector<double> &x,
                     const std::vector<double> &b) {
  double r2 = 0.0, b2 = 0.0;
  for (int i = 0; i < m; ++i) {
    double s = -b[i];
    for (int j = 0; j < m; ++j) s += M[(size_t)j * m + i] * x[j];
    r2 += s * s;
    b2 += b[i] * b[i];
  }
  return std::sqrt(r2 / b2);
}

/* A as a spmat (values kept). */
struct SpA {
  std::vector<int32_t> ptrb, ptre, sub;
  std::vector<double> val;
  spmat *a = nullptr;
  SpA(const Problem &p, memman *mm) {
    for (auto &c : p.cols) {
      ptrb.push_back((int32_t)sub.size());
      for (auto &e : c) sub.push_back(e.first), val.push_back(e.second);
      ptre.push_back((int32_t)sub.size());
    }
    if (sub.empty()) sub.push_back(0), val.push_back(0.0);
    const int nv = std::max(p.ncols(), 1);
    a = spmat_makewrap(mm, nullptr, nv, std::max(p.m, 1), p.ncols(), p.m, 0, (int)sub.size(),
                       ptrb.data(), ptre.data(), sub.data(), val.data());
  }
  SpA(const SpA &) = delete;
  SpA &operator=(const SpA &) = delete;
  ~SpA() { spmat_free(&a); }
};

/* The factor of A·D·Aᵀ with its dense columns in a Schur object: the
 * constructor detects (d > 0) or takes the marks given, builds the pattern
 * without the marked columns, orders and runs the symbolic factorization;
 * select() makes the Schur object, alloc() the numeric storage. */
struct NormalFactor {
  const Problem &p;
  memman *mm;
  symface *f = nullptr;
  SpA A;
  std::vector<int> dflag;
  int detected = -1, mkresult = -1;
  int threads = 1; /* the team of the symbolic phase, the storage and numfac() */
  std::vector<double> buf1;
  std::vector<int32_t> buf2;

  NormalFactor(const Problem &prob, memman *m, int d = 20, const std::vector<int> *marks = nullptr,
               int team = 1, int method = 0, double pivtol = 1e-13)
      : p(prob), mm(m), A(prob, m), threads(team) {
    const int n = p.m, c = p.ncols();
    f = symface_make(pivtol, 1e-12, 0.5, 2, 32, 1024, 0, 1, d, n, nullptr, mm, nullptr);
    if (!f) return;
    std::vector<int> rowcnt(n), rowsing(n), rowhit(n);
    dflag.assign(c, 0);
    if (marks)
      dflag = *marks;
    else
      detected = symface_densecols(f, A.a, nullptr, n, 0, rowcnt.data(), rowsing.data(),
                                   rowhit.data(), 0, nullptr, nullptr, nullptr, 0, dflag.data(),
                                   nullptr, -1);
    std::vector<int> pos(c), next(c), head(n), seen(n, 0), list(n);
    symface_aatcount(f, A.a, nullptr, nullptr, nullptr, pos.data(), next.data(), head.data(),
                     seen.data(), nullptr, list.data(), 0, 1, 1, dflag.data(), nullptr);
    EXPECT_EQ(symface_patstarts(f, nullptr), 0);
    symface_aatpattern(f, A.a, nullptr, nullptr, head.data(), next.data(), pos.data(), list.data(),
                       nullptr, seen.data(), 1, 0, dflag.data(), nullptr);
    std::vector<int> work(n + 1);
    int nnz;
    double fl;
    EXPECT_EQ(symface_order(f, method, work.data(), nullptr, nullptr, nullptr, &nnz, &fl, nullptr,
                            0, -1.0, nullptr, nullptr),
              0);
    if (threads > 1) kopenmp_setnumthreads(threads);
    EXPECT_EQ(symface_symfac(f, n, 1, 0, 1), 1);
    if (threads > 1) kopenmp_setnumthreads(1);
  }
  /* The marks (1 for a dense column) in a block of f's memory manager. */
  int32_t *colmark(int *nd) const {
    const int c = p.ncols();
    int32_t *mark = static_cast<int32_t *>(memman_calloc(mm, (size_t)c + 1, sizeof(int32_t)));
    *nd = 0;
    for (int j = 0; j < c; ++j) *nd += (mark[j] = dflag[j] == 1 ? 1 : 0);
    return mark;
  }
  int select(const int *colclass = nullptr) {
    int nd;
    int32_t *mark = colmark(&nd);
    std::vector<int32_t> rc(p.m);
    /* the object's tables for the team */
    if (threads > 1) kopenmp_setnumthreads(threads);
    mkresult = symface_mkschur(f, A.a, nullptr, p.m, rc.data(), nd, mark, colclass);
    if (threads > 1) kopenmp_setnumthreads(1);
    if (nd == 0) memman_free(mm, mark);
    return mkresult;
  }
  void alloc() {
    if (threads > 1) {
      kopenmp_setnumthreads(threads);
      buf1.assign((size_t)threads * p.m + 1, 0.0);
      buf2.assign(2 * (size_t)threads * p.m + 1, 0);
      symface_setbuf1(f, buf1.data(), threads * p.m);
      symface_setbuf2(f, buf2.data(), 2 * threads * p.m);
    }
    EXPECT_EQ(symface_allocnum(f), 1);
    if (threads > 1) kopenmp_setnumthreads(1);
  }
  int numfac() {
    if (threads > 1) kopenmp_setnumthreads(threads);
    const int st = chfac_numfac(f);
    if (threads > 1) kopenmp_setnumthreads(1);
    return st;
  }
  ~NormalFactor() { symface_free(&f); }

  /* Loads the sparse part (the columns not in the Schur object) and fills
   * the dense lists √d_j·a_j with wgt 1. */
  void load() {
    symface_zeronum(f);
    std::vector<char> schurcol(p.ncols(), 0);
    symschur *s = f->schur;
    const int nd = s ? s->ncol - s->ndef : 0;
    for (int i = 0; i < nd; ++i) schurcol[s->cols[i]] = 1;
    for (int j = 0; j < p.ncols(); ++j) {
      if (schurcol[j]) continue;
      const auto &c = p.cols[j];
      for (size_t x = 0; x < c.size(); ++x)
        for (size_t y = x; y < c.size(); ++y) {
          const double v = p.d[j] * c[x].second * c[y].second;
          if (x == y)
            symface_adddiag(f, c[x].first, v);
          else
            insLij(f, c[x].first, c[y].first, v);
        }
    }
    if (!s) return;
    std::vector<double> w(p.m, 0.0);
    for (int i = 0; i < nd; ++i) {
      const int j = s->cols[i];
      for (auto &e : p.cols[j]) w[f->iperm[e.first]] = std::sqrt(p.d[j]) * e.second;
      schurcol_fill(s->col[i], w);
      s->wgt[i] = 1.0;
    }
  }
  static void schurcol_fill(schurcol &c, std::vector<double> &w) {
    for (int k = 0; k < c.cnt; ++k) {
      c.val[k] = w[c.idx[k]];
      w[c.idx[k]] = 0.0;
    }
  }
};

/* L and D read back from the factor; the sparse substitutions. */
struct Ltri {
  int n = 0;
  std::vector<int64_t> cp;
  std::vector<int> ri;
  std::vector<double> rv, D;
  explicit Ltri(const symface *f) : n(f->n), cp(f->n + 1, 0), D(f->n) {
    for (int j = 0; j < n; ++j) {
      int cnt = 0;
      symface_getcol(f, j, &D[j], &cnt, nullptr, nullptr);
      cp[j + 1] = cp[j] + cnt;
    }
    ri.resize(cp[n]);
    rv.resize(cp[n]);
    for (int j = 0; j < n; ++j) symface_getcol(f, j, nullptr, nullptr, &ri[cp[j]], &rv[cp[j]]);
  }
  void fwd(std::vector<double> &y) const {
    for (int k = 0; k < n; ++k)
      for (int64_t e = cp[k] + 1; e < cp[k + 1]; ++e) y[ri[e]] -= rv[e] * y[k];
  }
  void bwd(std::vector<double> &y) const {
    for (int k = n - 1; k >= 0; --k)
      for (int64_t e = cp[k] + 1; e < cp[k + 1]; ++e) y[k] -= rv[e] * y[ri[e]];
  }
};

/* x = M⁻¹·b through L, the Schur stage and Lᵀ (b and x in input order). */
inline std::vector<double> solve(symface *f, const std::vector<double> &b) {
  Ltri L(f);
  std::vector<double> y(f->n);
  for (int k = 0; k < f->n; ++k) y[k] = b[f->perm[k]];
  L.fwd(y);
  if (f->schur)
    symschur_solve(f->schur, f, y.data(), 1);
  else
    for (int k = 0; k < f->n; ++k) y[k] /= L.D[k];
  L.bwd(y);
  std::vector<double> x(f->n);
  for (int k = 0; k < f->n; ++k) x[f->perm[k]] = y[k];
  return x;
}

#if KORVA_HAVE_LAPACK
/* LAPACK's solution of M·x = b (positive definite: dposv, else dsysv). */
inline std::vector<double> lapacksolve(std::vector<double> M, int m, std::vector<double> b,
                                       bool definite) {
  int nrhs = 1, info = 0;
  if (definite) {
    dposv_("L", &m, &nrhs, M.data(), &m, b.data(), &m, &info);
  } else {
    std::vector<int> ipiv(m);
    int lwork = 64 * m;
    std::vector<double> work(lwork);
    dsysv_("L", &m, &nrhs, M.data(), &m, ipiv.data(), b.data(), &m, work.data(), &lwork, &info);
  }
  EXPECT_EQ(info, 0);
  return b;
}
#endif

inline double maxdiff(const std::vector<double> &x, const std::vector<double> &y) {
  double d = 0.0, s = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    d = std::max(d, std::fabs(x[i] - y[i]));
    s = std::max(s, std::fabs(y[i]));
  }
  return d / std::max(s, 1e-300);
}

}  // namespace schurtest

#endif
