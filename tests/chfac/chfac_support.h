/* Symmetric test matrices, a factor object run through every phase up to
 * the numeric factorization, and the independent checks of the factor:
 * the reconstruction L·D·Lᵀ from the columns read back, compared with
 * P·M·Pᵀ. */
#ifndef KORVA_TESTS_CHFAC_CHFAC_SUPPORT_H
#define KORVA_TESTS_CHFAC_CHFAC_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kfac/chfactor.h"
#include "kfac/symface.h"
#include "kfac/symface_support.h"
#include "openmp/kopenmp.h"
#include "support/mps_columns.h"
#include "support/normal_eq.h"

namespace chtest {

/* The sanitizer builds run the larger cases 10 to 50 times slower; they
 * leave those to the optimized build. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

using sordtest::CountingMM;
using sordtest::Graph;

/* A symmetric matrix by its lower triangle in input numbering: col[j]
 * holds (i, v) with i >= j; repeated entries add up. */
struct SymMat {
  int n = 0;
  std::vector<std::vector<std::pair<int, double>>> col;
  explicit SymMat(int n_ = 0) : n(n_), col(n_) {}
  void add(int i, int j, double v) {
    if (i < j) std::swap(i, j);
    col[j].push_back({i, v});
  }
  double maxabs() const {
    double m = 0.0;
    for (auto &c : col)
      for (auto &e : c) m = std::max(m, std::fabs(e.second));
    return m;
  }
  /* Entries summed per position, each column sorted by row. */
  SymMat merged() const {
    SymMat r(n);
    for (int j = 0; j < n; ++j) {
      auto c = col[j];
      std::sort(c.begin(), c.end(),
                [](const std::pair<int, double> &a, const std::pair<int, double> &b) {
                  return a.first < b.first;
                });
      for (auto &e : c) {
        if (!r.col[j].empty() && r.col[j].back().first == e.first)
          r.col[j].back().second += e.second;
        else
          r.col[j].push_back(e);
      }
    }
    return r;
  }
};

/* n values uniform in [-1, 1] from the given seed (right-hand sides). */
inline std::vector<double> randvec(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(n);
  for (auto &x : b) x = u(rng);
  return b;
}

/* Strictly diagonally dominant (so positive definite) on the pattern of g:
 * off-diagonal entries uniform in [-1, 1], each diagonal entry the sum of
 * its row's magnitudes plus shift. */
inline SymMat spd(const Graph &g, unsigned seed, double shift = 1.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  SymMat m(g.n);
  std::vector<double> rowsum(g.n, 0.0);
  for (int j = 0; j < g.n; ++j)
    for (int i : g.adj[j])
      if (i > j) {
        const double v = u(rng);
        m.add(i, j, v);
        rowsum[i] += std::fabs(v);
        rowsum[j] += std::fabs(v);
      }
  for (int j = 0; j < g.n; ++j) m.add(j, j, rowsum[j] + shift);
  return m;
}

/* count grids of side × side, not joined. */
inline Graph disjoint(int count, int side) {
  const int per = side * side;
  Graph g(count * per);
  for (int c = 0; c < count; ++c)
    for (int i = 0; i < side; ++i)
      for (int j = 0; j < side; ++j) {
        const int v = c * per + i * side + j;
        if (i + 1 < side) g.edge(v, v + side);
        if (j + 1 < side) g.edge(v, v + 1);
      }
  return g;
}

/* M = A·D·Aᵀ + 1e-8·max diag·I, D uniform in [0.5, 2] (fixed seed). */
inline SymMat adat(const mpstest::ColMat &A, unsigned seed) {
  const normaleq::Lower L = normaleq::make(A.m, A.n, A.ptr, A.sub, A.val, seed);
  SymMat m(L.n);
  for (int j = 0; j < L.n; ++j)
    for (int q = L.ptr[j]; q < L.ptr[j + 1]; ++q) m.add(L.sub[q], j, L.val[q]);
  return m;
}

/* A of a Netlib problem with its values, or m = 0. */
inline mpstest::ColMat netlib(const std::string &name) {
  mpstest::ColMat c;
  std::string base = std::string(KORVA_SHARED_DATA) + "/netlib/";
  if (!mpstest::read_columns(base + name + ".mps.gz", &c) &&
      !mpstest::read_columns(base + "kennington/" + name + ".mps.gz", &c))
    c.m = 0;
  return c;
}

/* How a factor object is made and ordered. */
struct Options {
  int variant = 2;
  int reorder = 1;
  int cache1 = 32, cache2 = 1024, cpucode = 0;
  double pivtol = 1e-13, tolb = 0.5;
  int method = 0;          /* ordering method of symface_order */
  std::vector<int> perm;   /* given: installed by symface_putperm instead */
  bool identity = false;   /* symface_putperm with the identity */
  std::vector<int> classes; /* given: symface_orderplain(1, classes) */
  std::vector<unsigned char> flags; /* colflag per input index */
  int threads = 1;         /* team for symfac, allocnum and numfac */
};

/* A factor object of M through symbolic factorization and numeric storage,
 * loaded with M; numfac() factors it. */
struct Factor {
  CountingMM cm;
  symface *f = nullptr;
  SymMat M;
  Options opt;
  std::vector<double> buf1;
  std::vector<int32_t> buf2;

  Factor(const SymMat &m, const Options &o) : M(m.merged()), opt(o) {
    const int n = M.n;
    if (opt.threads > 1) kopenmp_setnumthreads(opt.threads);
    f = symface_make(opt.pivtol, 1e-12, opt.tolb, opt.variant, opt.cache1, opt.cache2, opt.cpucode,
                     0, 0, n, nullptr, cm.mm, nullptr);
    if (!f) return;
    for (int j = 0; j < (int)opt.flags.size(); ++j) symface_putcolflag(f, j, opt.flags[j]);
    std::vector<int> cnt(n, 0);
    for (int j = 0; j < n; ++j)
      for (auto &e : M.col[j])
        if (e.first != j) cnt[j] += 1;
    EXPECT_EQ(symface_patstarts(f, cnt.data()), 0);
    for (int j = 0; j < n; ++j)
      for (auto &e : M.col[j])
        if (e.first != j) {
          EXPECT_EQ(symface_addsub(f, e.first, j), 0);
        }
    std::vector<int> work(n + 1);
    int rc;
    if (opt.identity || !opt.perm.empty()) {
      std::vector<int> p = opt.perm;
      if (opt.identity)
        for (int i = 0; i < n; ++i) p.push_back(i);
      rc = symface_putperm(f, p.data(), work.data());
    } else if (!opt.classes.empty()) {
      rc = symface_orderplain(f, 1, work.data(), opt.classes.data(), 1, -1.0, nullptr, nullptr);
    } else {
      int nnz;
      double fl;
      rc = symface_order(f, opt.method, work.data(), nullptr, nullptr, nullptr, &nnz, &fl, nullptr,
                         0, -1.0, nullptr, nullptr);
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(symface_symfac(f, n, 1, 1, opt.reorder), 1);
    if (opt.threads > 1) {
      buf1.assign((size_t)opt.threads * n + 1, 0.0);
      buf2.assign(2 * (size_t)opt.threads * n + 1, 0);
      symface_setbuf1(f, buf1.data(), opt.threads * n);
      symface_setbuf2(f, buf2.data(), 2 * opt.threads * n);
      kopenmp_setnumthreads(1);
    }
    load();
  }
  ~Factor() {
    if (f) f->schur = nullptr;
    symface_free(&f);
    EXPECT_EQ(cm.outstanding(), 0);
  }
  bool ok() const { return f && f->numalloc; }
  /* Clears the storage and loads M entry by entry. */
  void load() {
    symface_zeronum(f);
    for (int j = 0; j < M.n; ++j)
      for (auto &e : M.col[j]) {
        if (e.first == j)
          symface_adddiag(f, j, e.second);
        else
          insLij(f, e.first, j, e.second);
      }
  }
  int numfac() {
    if (opt.threads > 1) kopenmp_setnumthreads(opt.threads);
    const int st = chfac_numfac(f);
    if (opt.threads > 1) kopenmp_setnumthreads(1);
    return st;
  }
};

/* The nested-dissection order (method 0) of M's pattern, for
 * Options::perm: several factor objects then share one ordering. */
inline std::vector<int> ndorder(const SymMat &Min) {
  const SymMat M = Min.merged();
  CountingMM cm;
  symface *f = symface_make(1e-12, 1e-12, 0.5, 2, 32, 1024, 0, 0, 0, M.n, nullptr, cm.mm, nullptr);
  std::vector<int> cnt(M.n, 0), work(M.n + 1), perm;
  for (int j = 0; j < M.n; ++j)
    for (auto &e : M.col[j]) cnt[j] += e.first != j;
  if (f && symface_patstarts(f, cnt.data()) == 0) {
    for (int j = 0; j < M.n; ++j)
      for (auto &e : M.col[j])
        if (e.first != j) symface_addsub(f, e.first, j);
    int nnz;
    double fl;
    if (symface_order(f, 0, work.data(), nullptr, nullptr, nullptr, &nnz, &fl, nullptr, 0, -1.0,
                      nullptr, nullptr) == 0)
      perm.assign(f->perm, f->perm + M.n);
  }
  symface_free(&f);
  return perm;
}

/* ‖P·M·Pᵀ − L·D·Lᵀ‖max / ‖M‖max, L and D read back through
 * symface_getcol; rows written outside a column's structure count as
 * errors.  Flat arrays: the sum over the columns' squared lengths is the
 * cost, and it runs in the sanitizer builds too. */
inline double recon(const symface *f, const SymMat &Min) {
  const int n = f->n;
  const SymMat M = Min.merged();
  /* L by columns: cp, ri, rv (the unit diagonal first) */
  std::vector<int64_t> cp(n + 1, 0);
  std::vector<double> D(n);
  for (int j = 0; j < n; ++j) {
    int cnt = 0;
    symface_getcol(f, j, &D[j], &cnt, nullptr, nullptr);
    cp[j + 1] = cp[j] + cnt;
  }
  std::vector<int> ri(cp[n]);
  std::vector<double> rv(cp[n]);
  for (int j = 0; j < n; ++j) symface_getcol(f, j, nullptr, nullptr, &ri[cp[j]], &rv[cp[j]]);
  /* L by rows below the diagonal: (column, value) */
  std::vector<int64_t> rp(n + 1, 0);
  for (int64_t e = 0; e < cp[n]; ++e) rp[ri[e] + 1] += 1;
  for (int j = 0; j < n; ++j) rp[j + 1] += rp[j] - 1; /* the diagonals left out */
  std::vector<int> rc(rp[n] > 0 ? rp[n] : 1);
  std::vector<double> rvv(rp[n] > 0 ? rp[n] : 1);
  {
    std::vector<int64_t> at(rp.begin(), rp.end() - 1);
    for (int k = 0; k < n; ++k)
      for (int64_t e = cp[k] + 1; e < cp[k + 1]; ++e) {
        const int i = ri[e];
        rc[at[i]] = k;
        rvv[at[i]++] = rv[e];
      }
  }
  /* P·M·Pᵀ by columns */
  std::vector<std::vector<std::pair<int, double>>> pm(n);
  for (int j = 0; j < n; ++j)
    for (auto &e : M.col[j]) {
      const int p = f->iperm[e.first], q = f->iperm[j];
      pm[std::min(p, q)].push_back({std::max(p, q), e.second});
    }
  std::vector<double> w(n, 0.0);
  std::vector<char> touched(n, 0);
  std::vector<int> list(n);
  double *W = w.data();
  char *T = touched.data();
  int *lst = list.data();
  const int *RI = ri.data();
  const double *RV = rv.data();
  /* next[k]: column k's first entry at a row not yet passed; the rows j
   * come in increasing order, so entry next[k] is row j when j visits k */
  std::vector<int64_t> next(cp.begin(), cp.end() - 1);
  for (int k = 0; k < n; ++k) next[k] += 1;
  double err = 0.0;
  for (int j = 0; j < n; ++j) {
    int nl = 0;
    /* column k's contribution D[k]·L(j,k)·L(:,k) at rows >= j */
    auto addcol = [&](int k, double ljk, int64_t from) {
      const double s = D[k] * ljk;
      const int *r = RI + from, *re = RI + cp[k + 1];
      const double *v = RV + from;
      for (; r < re; ++r, ++v) {
        const int i = *r;
        if (!T[i]) T[i] = 1, lst[nl++] = i;
        W[i] += *v * s;
      }
    };
    T[j] = 1;
    lst[nl++] = j;
    W[j] += D[j];
    addcol(j, 1.0, cp[j] + 1);
    for (int64_t e = rp[j]; e < rp[j + 1]; ++e) {
      const int k = rc[e];
      if (RI[next[k]] != j) return 1e300; /* rows of column k out of order */
      addcol(k, rvv[e], next[k]++);
    }
    for (auto &e : pm[j]) {
      if (!T[e.first]) T[e.first] = 1, lst[nl++] = e.first;
      W[e.first] -= e.second;
    }
    for (int q = 0; q < nl; ++q) {
      const int i = lst[q];
      err = std::max(err, std::fabs(W[i]));
      W[i] = 0.0;
      T[i] = 0;
    }
  }
  return err / std::max(M.maxabs(), 1e-300);
}

/* Rows of column j outside its stored structure that L·D·Lᵀ would fill:
 * none when every column's rows below j lie in column j (containment).
 * Returns false at the first violation. */
inline bool contained(const symface *f) {
  for (int k = 0; k < f->n; ++k) {
    auto s = symtest::storedcol(f, k);
    if (s.empty()) continue;
    const int j = s[0];
    auto t = symtest::storedcol(f, j);
    if (!std::includes(t.begin(), t.end(), s.begin() + 1, s.end())) return false;
  }
  return true;
}

/* Any position with PF_REPL. */
inline bool anyrepl(const symface *f) {
  for (int k = 0; k < f->n; ++k)
    if (f->pivflag[k] & PF_REPL) return true;
  return false;
}

/* ---- prescribed structures ---- */

/* Columns first .. first+width-1 joined to one another and to rows. */
struct Blk {
  int first, width;
  std::vector<int> rows;
};

/* The pattern of the blocks, the last nd columns a clique, values as spd. */
inline SymMat structured(int n, const std::vector<Blk> &blocks, int nd, unsigned seed) {
  Graph g(n);
  for (const Blk &b : blocks)
    for (int c = b.first; c < b.first + b.width; ++c) {
      for (int c2 = c + 1; c2 < b.first + b.width; ++c2) g.edge(c, c2);
      for (int r : b.rows) g.edge(c, r);
    }
  for (int i = n - nd; i < n; ++i)
    for (int j = i + 1; j < n; ++j) g.edge(i, j);
  return spd(g, seed);
}

/* Options of a prescribed structure: identity order, one column pass, a
 * dense-block extension only for nearly full columns. */
inline Options plain(int variant) {
  Options o;
  o.identity = true;
  o.reorder = 0;
  o.tolb = 0.95;
  o.variant = variant;
  return o;
}

/* The supernode that starts at column c with w columns, or -1. */
inline int superat(const symface *f, int c, int w) {
  if (c >= f->nsparse) return -1;
  const int s = f->colsuper[c];
  return f->sfirst[s] == c && f->swidth[s] == w ? s : -1;
}

/* The rows (0-based) of supernode s below its diagonal block. */
inline std::vector<int> subrows(const symface *f, int s) {
  std::vector<int> r;
  for (int q = 0; q < f->snsub[s]; ++q) r.push_back(f->ssub[s][q] - 1);
  return r;
}

/* Length of the trailing run of consecutive rows up to n of supernode s. */
inline int tail(const symface *f, int s) {
  return f->snsub[s] - std::abs(f->sflag[s]) + 1;
}

/* Makes supernode s right-looking in variant 1 and rebuilds the column
 * groups from the left-looking supernodes, as the symbolic factorization
 * would have grouped them. */
inline void rightlooking(symface *f, int s) {
  f->sflag[s] = std::abs(f->sflag[s]);
  std::vector<int> items, lens;
  std::vector<const int *> lists;
  for (int t = 0; t < f->nsuper; ++t) {
    const int idx = f->sdense[t] - 2;
    if (idx < f->snsub[t] && (f->variant == 0 || f->sflag[t] < 0)) {
      items.push_back(t);
      lists.push_back(f->ssub[t] + idx);
      lens.push_back(f->snsub[t] - idx);
    }
  }
  memman_freep(f->mm, &f->grpcol);
  f->grpstart = nullptr;
  ASSERT_EQ(symface_colgroups((int)items.size(), items.data(), lists.data(), lens.data(), f->n + 1,
                              f->mm, &f->grpcol, &f->grpstart, &f->ngrp),
            1);
  f->ngrpcol = (int)items.size();
}

/* ---- dense blocks ---- */

/* A dense symmetric block of nrow rows of which ncol columns are stored
 * downward from their diagonals, with its own D, pivot flags and work. */
struct Block {
  int ncol, nrow;
  std::vector<std::vector<double>> A; /* A[c][r], r >= c, the matrix */
  std::vector<std::vector<double>> col;
  std::vector<double> diag, work2;
  std::vector<double *> cp, ptrbuf;

  Block(int nc, int nr, unsigned seed, int zero = -1) : ncol(nc), nrow(nr) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    A.assign(nrow, std::vector<double>(nrow, 0.0));
    for (int c = 0; c < nrow; ++c) {
      for (int r = c + 1; r < nrow; ++r) A[c][r] = u(rng);
      A[c][c] = nrow;
    }
    /* a zero pivot whose rows below the block are not zero */
    if (zero >= 0) {
      for (int r = 0; r < ncol; ++r) A[std::min(r, zero)][std::max(r, zero)] = 0.0;
    }
    col.resize(ncol);
    diag.assign(nrow, 0.0);
    for (int c = 0; c < ncol; ++c) {
      col[c].assign(nrow - c, 0.0);
      for (int e = 1; e < nrow - c; ++e) col[c][e] = A[c][c + e];
      diag[c] = A[c][c];
    }
    work2.assign(2048, 0.0);
    ptrbuf.assign(ncol + 1, nullptr);
    for (int c = 0; c < ncol; ++c) cp.push_back(col[c].data());
  }
  double L(int r, int c) const { return col[c][r - c]; }
  /* max |B - L·D·Lᵀ| over the stored columns, relative to max |A|; B =
   * A by default */
  double recon(const std::vector<std::vector<double>> *B = nullptr) const {
    const auto &M = B ? *B : A;
    double err = 0.0;
    for (int j = 0; j < ncol; ++j)
      for (int r = j; r < nrow; ++r) {
        double s = 0.0;
        for (int k = 0; k <= j; ++k) s += L(r, k) * diag[k] * L(j, k);
        err = std::max(err, std::fabs(M[j][r] - s));
      }
    return err / nrow;
  }
};

}  // namespace chtest

#endif
