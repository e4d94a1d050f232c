/* Factor objects over test patterns, an independent symbolic elimination
 * and the structural checks of the symbolic factor. */
#ifndef KORVA_TESTS_KFAC_SYMFACE_SUPPORT_H
#define KORVA_TESTS_KFAC_SYMFACE_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kfac/sorder1_support.h"
#include "kfac/symface.h"
#include "kfac/symface_int.h"
#include "support/mps_columns.h"

namespace symtest {

using sordtest::ColMatrix;
using sordtest::CountingMM;
using sordtest::Graph;

/* A factor object with the usual options of the normal equations. */
inline symface *make(int n, memman *mm, int variant = 2, double tolb = 0.5, int cache1 = 32,
                     int cache2 = 1024, int cpucode = 0) {
  return symface_make(1e-12, 1e-12, tolb, variant, cache1, cache2, cpucode, 0, 0, n, nullptr, mm,
                      nullptr);
}

/* Loads the lower pattern of g entry by entry (each edge once, or twice
 * with dup; in the order of the adjacency sets, then shuffled when seed is
 * nonzero). */
inline void loadgraph(symface *f, const Graph &g, bool dup = false, unsigned seed = 0) {
  std::vector<std::pair<int, int>> e;
  for (int i = 0; i < g.n; ++i)
    for (int j : g.adj[i])
      if (j > i) {
        e.push_back({i, j});
        if (dup) e.push_back({j, i});
      }
  if (seed) {
    std::mt19937 rng(seed);
    std::shuffle(e.begin(), e.end(), rng);
  }
  std::vector<int> cnt(g.n, 0);
  for (auto &p : e) cnt[std::min(p.first, p.second)] += 1;
  ASSERT_EQ(symface_patstarts(f, cnt.data()), 0);
  for (auto &p : e) ASSERT_EQ(symface_addsub(f, p.first, p.second), 0);
}

/* The columns of the exact L of g under perm (position -> node), rows in
 * factor positions, ascending, diagonal left out. */
inline std::vector<std::vector<int>> exactL(const Graph &g, const std::vector<int> &perm) {
  const int n = g.n;
  std::vector<int> inv(n), parent(n, -1), mark(n, -1);
  for (int k = 0; k < n; ++k) inv[perm[k]] = k;
  std::vector<std::vector<int>> col(n);
  for (int i = 0; i < n; ++i) {
    mark[i] = i;
    for (int u : g.adj[perm[i]])
      for (int k = inv[u]; k < i && mark[k] != i; k = parent[k]) {
        mark[k] = i;
        col[k].push_back(i);
        if (parent[k] == -1) parent[k] = i;
      }
  }
  return col;
}

/* The rows stored for column j (factor positions, 0-based) by the symbolic
 * factor; the dense block is full. */
inline std::vector<int> storedcol(const symface *f, int j) {
  std::vector<int> r;
  if (j >= f->nsparse) {
    for (int i = j + 1; i < f->n; ++i) r.push_back(i);
    return r;
  }
  const int s = f->colsuper[j];
  for (int i = j + 1; i < f->sfirst[s] + f->swidth[s]; ++i) r.push_back(i);
  for (int q = 0; q < f->snsub[s]; ++q) r.push_back(f->ssub[s][q] - 1);
  return r;
}

/* Every entry of the exact L of g under the factor's perm is stored, and
 * the stored entries add up to nzl. */
inline ::testing::AssertionResult contains(const symface *f, const Graph &g) {
  std::vector<int> perm(f->perm, f->perm + f->n);
  auto L = exactL(g, perm);
  int64_t nzl = 0;
  for (int j = 0; j < f->n; ++j) {
    auto s = storedcol(f, j);
    nzl += (int64_t)s.size() + 1;
    if (!std::includes(s.begin(), s.end(), L[j].begin(), L[j].end()))
      return ::testing::AssertionFailure() << "column " << j << " misses entries of L";
  }
  if (nzl != f->nzl) return ::testing::AssertionFailure() << "nzl " << f->nzl << ", stored " << nzl;
  return ::testing::AssertionSuccess();
}

/* The record's invariants after the symbolic factorization. */
inline ::testing::AssertionResult invariants(const symface *f) {
  const int n = f->n;
  auto fail = [](const std::string &m) { return ::testing::AssertionFailure() << m; };
  if (f->nsparse != f->firstdense - 1) return fail("nsparse");
  if (f->densesize != n - f->nsparse) return fail("densesize");
  if (f->densenz != ((int64_t)f->densesize * f->densesize + f->densesize) / 2)
    return fail("densenz");
  if (f->solveflops != 2.0 * (double)f->nzl) return fail("solveflops");
  int64_t width = 0, at = 0;
  int e = 0;
  for (int s = 0; s < f->nsuper; ++s) {
    if (s > 0 && f->sfirst[s] != f->sfirst[s - 1] + f->swidth[s - 1]) return fail("sfirst");
    if (f->ssub[s] != f->sub + at) return fail("ssub");
    for (int c = f->sfirst[s]; c < f->sfirst[s] + f->swidth[s]; ++c)
      if (f->colsuper[c] != s) return fail("colsuper");
    const int32_t *sub = f->ssub[s];
    for (int q = 0; q < f->snsub[s]; ++q) {
      if (sub[q] <= f->sfirst[s] + f->swidth[s] || sub[q] > n) return fail("subscript range");
      if (q > 0 && sub[q] <= sub[q - 1]) return fail("subscripts not ascending");
    }
    int idx = 0;
    while (idx < f->snsub[s] && sub[idx] < f->firstdense) ++idx;
    if (f->sdense[s] != 2 + idx) return fail("sdense");
    width += f->swidth[s];
    at += f->snsub[s];
    e = std::max(e, f->swidth[s]);
  }
  if (width != f->nsparse) return fail("sum of widths");
  if (f->subfree != f->sub + at) return fail("subfree");
  if (f->maxwidth != std::max(e, f->densesize)) return fail("maxwidth");
  std::vector<char> seen(n, 0);
  for (int k = 0; k < n; ++k) {
    if (f->perm[k] < 0 || f->perm[k] >= n || seen[f->perm[k]]) return fail("perm");
    seen[f->perm[k]] = 1;
    if (f->iperm[f->perm[k]] != k) return fail("iperm");
    if (f->pivflag[k] != f->colflag[f->perm[k]]) return fail("pivflag");
  }
  return ::testing::AssertionSuccess();
}

/* The flop estimate from the partition by its formula. */
inline double facflops(const symface *f) {
  double fl = 0.0;
  for (int s = 0; s < f->nsuper; ++s)
    for (int i = 0; i < f->swidth[s]; ++i) {
      double x = (double)f->snsub[s] + i;
      fl += std::max(1.0, x * x + x / 2.0 - 1.0);
    }
  double d = f->n - f->firstdense + 1;
  return fl + d * d * d / 3.0 + 1.0;
}

/* ---- A as a spmat, with its row-wise copy ---- */

struct SpMat {
  std::vector<int32_t> ptrb, ptre, sub;
  std::vector<double> val;
  spmat *a = nullptr;
  SpMat() = default;
  SpMat(const std::vector<std::vector<int>> &cols, int vlen, memman *mm) {
    for (auto &c : cols) {
      ptrb.push_back((int32_t)sub.size());
      for (int r : c) sub.push_back(r);
      ptre.push_back((int32_t)sub.size());
    }
    if (sub.empty()) sub.push_back(0);
    if (ptrb.empty()) ptrb.push_back(0), ptre.push_back(0);
    val.assign(sub.size(), 1.0);
    int nvec = (int)cols.size();
    a = spmat_makewrap(mm, nullptr, std::max(nvec, 1), std::max(vlen, 1), nvec, vlen, 0,
                       (int)sub.size(), ptrb.data(), ptre.data(), sub.data(), val.data());
  }
  SpMat(const SpMat &) = delete;
  SpMat &operator=(const SpMat &) = delete;
  ~SpMat() { spmat_free(&a); }
};

/* The rows of A (its transpose as columns). */
inline std::vector<std::vector<int>> transpose(const ColMatrix &A) {
  std::vector<std::vector<int>> t(A.m);
  for (int j = 0; j < (int)A.cols.size(); ++j)
    for (int r : A.cols[j]) t[r].push_back(j);
  return t;
}

/* A of an MPS file of the shared data, or an empty matrix. */
inline ColMatrix netlibA(const std::string &name) {
  ColMatrix a;
  mpstest::ColMat c;
  std::string base = std::string(KORVA_SHARED_DATA) + "/netlib/";
  if (!mpstest::read_columns(base + name + ".mps.gz", &c) &&
      !mpstest::read_columns(base + "kennington/" + name + ".mps.gz", &c))
    return a;
  a.m = c.m;
  for (int j = 0; j < c.n; ++j) {
    std::vector<int> col(c.sub.begin() + c.ptr[j], c.sub.begin() + c.ptr[j + 1]);
    std::sort(col.begin(), col.end());
    a.cols.push_back(col);
  }
  return a;
}

/* Reference pattern of A·Aᵀ: for every row r the rows i > r that share a
 * column with r, from bitset rows; columns with fewer than two entries and
 * those with skip set contribute nothing. */
struct AatRef {
  std::vector<std::vector<int>> rows;
  int64_t total = 0;
  std::vector<int> sole; /* per column: entries only it produces */
};

inline AatRef aatref(const ColMatrix &A, const std::vector<char> &skip = {}) {
  const int m = A.m;
  const int words = (m + 63) / 64;
  std::vector<uint64_t> bits((size_t)m * words, 0);
  std::vector<int> who((size_t)0);
  AatRef ref;
  ref.rows.assign(m, {});
  ref.sole.assign(A.cols.size(), 0);
  /* per entry (r, i): number of contributors and the last one */
  std::vector<std::vector<std::pair<int, int>>> by(m);
  for (int j = 0; j < (int)A.cols.size(); ++j) {
    const auto &c = A.cols[j];
    if (c.size() < 2 || (!skip.empty() && skip[j])) continue;
    for (size_t x = 0; x < c.size(); ++x)
      for (size_t y = x + 1; y < c.size(); ++y) {
        const int r = c[x], i = c[y];
        bits[(size_t)r * words + i / 64] |= uint64_t(1) << (i % 64);
        by[r].push_back({i, j});
      }
  }
  for (int r = 0; r < m; ++r) {
    for (int w = 0; w < words; ++w)
      for (uint64_t b = bits[(size_t)r * words + w]; b; b &= b - 1)
        ref.rows[r].push_back(w * 64 + __builtin_ctzll(b));
    ref.total += (int64_t)ref.rows[r].size();
    auto &v = by[r];
    std::sort(v.begin(), v.end());
    for (size_t q = 0; q < v.size();) {
      size_t e = q + 1;
      while (e < v.size() && v[e].first == v[q].first) ++e;
      if (e - q == 1) ref.sole[v[q].second] += 1;
      q = e;
    }
  }
  return ref;
}

/* Column r of the store, sorted. */
inline std::vector<int> patcol(const symface *f, int r) {
  std::vector<int> v(f->pat.sub + f->pat.start[r], f->pat.sub + f->pat.start[r] + f->pat.cnt[r]);
  std::sort(v.begin(), v.end());
  return v;
}

/* Work arrays of the A·Aᵀ passes for t threads. */
struct AatWork {
  std::vector<int> head, next, pos, seen, list, sole;
  AatWork(int m, int c, int c2, int t = 1)
      : head(m + 1),
        next(c + c2 + 1),
        pos((size_t)t * c + 1),
        seen((size_t)t * m + 1, 0),
        list((size_t)t * m + 1),
        sole(c + 1, -5) {}
};

}  // namespace symtest

#endif
