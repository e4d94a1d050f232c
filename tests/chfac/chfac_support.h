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

namespace chtest {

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

/* M = A·D·Aᵀ + 1e-8·max diag·I, D uniform in [0.5, 2] (fixed seed). */
inline SymMat normaleq(const mpstest::ColMat &A, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  std::vector<double> d(A.n);
  for (auto &x : d) x = u(rng);
  /* rows of A */
  std::vector<std::vector<std::pair<int, double>>> rows(A.m);
  for (int j = 0; j < A.n; ++j)
    for (int q = A.ptr[j]; q < A.ptr[j + 1]; ++q) rows[A.sub[q]].push_back({j, A.val[q]});
  SymMat m(A.m);
  std::vector<double> w(A.m, 0.0);
  std::vector<char> seen(A.m, 0);
  std::vector<int> list;
  double maxd = 0.0;
  for (int r = 0; r < A.m; ++r) {
    list.clear();
    for (auto &e : rows[r]) {
      const int j = e.first;
      for (int q = A.ptr[j]; q < A.ptr[j + 1]; ++q) {
        const int i = A.sub[q];
        if (i < r) continue;
        if (!seen[i]) {
          seen[i] = 1;
          list.push_back(i);
        }
        w[i] += e.second * d[j] * A.val[q];
      }
    }
    for (int i : list) {
      if (i == r) maxd = std::max(maxd, w[i]);
      if (w[i] != 0.0 || i == r) m.add(i, r, w[i]);
      w[i] = 0.0;
      seen[i] = 0;
    }
  }
  for (int r = 0; r < A.m; ++r) m.add(r, r, 1e-8 * maxd);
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

/* ‖P·M·Pᵀ − L·D·Lᵀ‖max / ‖M‖max, L and D read back through
 * symface_getcol; rows written outside a column's structure count as
 * errors. */
inline double recon(const symface *f, const SymMat &Min) {
  const int n = f->n;
  const SymMat M = Min.merged();
  std::vector<std::vector<int>> rows(n);
  std::vector<std::vector<double>> vals(n);
  std::vector<double> D(n);
  for (int j = 0; j < n; ++j) {
    int cnt = 0;
    symface_getcol(f, j, &D[j], &cnt, nullptr, nullptr);
    rows[j].resize(cnt);
    vals[j].resize(cnt);
    symface_getcol(f, j, nullptr, nullptr, rows[j].data(), vals[j].data());
  }
  /* rowlist[i]: (k, L(i,k)) for k < i */
  std::vector<std::vector<std::pair<int, double>>> rowlist(n);
  for (int k = 0; k < n; ++k)
    for (size_t e = 1; e < rows[k].size(); ++e) rowlist[rows[k][e]].push_back({k, vals[k][e]});
  /* P·M·Pᵀ by columns */
  std::vector<std::vector<std::pair<int, double>>> pm(n);
  for (int j = 0; j < n; ++j)
    for (auto &e : M.col[j]) {
      const int p = f->iperm[e.first], q = f->iperm[j];
      pm[std::min(p, q)].push_back({std::max(p, q), e.second});
    }
  std::vector<double> w(n, 0.0);
  std::vector<char> touched(n, 0);
  std::vector<int> list;
  double err = 0.0;
  for (int j = 0; j < n; ++j) {
    list.clear();
    auto touch = [&](int i) {
      if (!touched[i]) {
        touched[i] = 1;
        list.push_back(i);
      }
    };
    /* column j of L·D·Lᵀ on and below the diagonal */
    auto addcol = [&](int k, double ljk) {
      const double s = D[k] * ljk;
      /* entries of column k at rows >= j (k's unit diagonal is row k) */
      if (k == j) {
        touch(j);
        w[j] += s;
      }
      for (size_t e = 1; e < rows[k].size(); ++e) {
        const int i = rows[k][e];
        if (i < j) continue;
        touch(i);
        w[i] += vals[k][e] * s;
      }
    };
    addcol(j, 1.0);
    for (auto &e : rowlist[j]) addcol(e.first, e.second);
    for (auto &e : pm[j]) {
      touch(e.first);
      w[e.first] -= e.second;
    }
    for (int i : list) {
      err = std::max(err, std::fabs(w[i]));
      w[i] = 0.0;
      touched[i] = 0;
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

}  // namespace chtest

#endif
