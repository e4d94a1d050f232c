/* Patterns, an independent symbolic factor count and a run harness for the
 * quotient-graph ordering tests. */
#ifndef KORVA_TESTS_KFAC_SORDER1_SUPPORT_H
#define KORVA_TESTS_KFAC_SORDER1_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "kfac/sorder1.h"
#include "support/alloc_hooks.h"

namespace sordtest {

/* Undirected graph on n nodes; lower() gives the pattern the orderings
 * take (every edge under its smaller endpoint, ascending). */
struct Graph {
  int n = 0;
  std::vector<std::set<int>> adj;
  explicit Graph(int n_) : n(n_), adj(n_) {}
  void edge(int i, int j) {
    if (i == j) return;
    adj[i].insert(j);
    adj[j].insert(i);
  }
  int64_t edges() const {
    int64_t e = 0;
    for (auto &s : adj) e += (int64_t)s.size();
    return e / 2;
  }
};

struct Pattern {
  int n = 0;
  std::vector<int> counts, starts, subs;
};

inline Pattern lower(const Graph &g) {
  Pattern p;
  p.n = g.n;
  p.counts.assign(g.n, 0);
  p.starts.assign(g.n, 0);
  for (int i = 0; i < g.n; ++i) {
    p.starts[i] = (int)p.subs.size();
    for (int j : g.adj[i])
      if (j > i) p.subs.push_back(j);
    p.counts[i] = (int)p.subs.size() - p.starts[i];
  }
  if (p.subs.empty()) p.subs.push_back(0); /* keep data() valid */
  return p;
}

/* Column counts of the Cholesky factor of the graph under perm (position
 * -> node), from the elimination tree: row i of L is the union of the tree
 * paths from its neighbours j < i up towards i. */
struct Counts {
  int64_t nnzl = 0; /* diagonal included */
  double flops = 0.0;
  std::vector<int64_t> col;
};

inline Counts symbolic(const Graph &g, const std::vector<int> &perm) {
  const int n = g.n;
  std::vector<int> inv(n), parent(n, -1), mark(n, -1);
  for (int k = 0; k < n; ++k) inv[perm[k]] = k;
  Counts c;
  c.col.assign(n, 1);
  for (int i = 0; i < n; ++i) {
    mark[i] = i;
    for (int u : g.adj[perm[i]]) {
      for (int k = inv[u]; k < i && mark[k] != i; k = parent[k]) {
        mark[k] = i;
        ++c.col[k];
        if (parent[k] == -1) parent[k] = i;
      }
    }
  }
  for (int k = 0; k < n; ++k) {
    c.nnzl += c.col[k];
    c.flops += (double)c.col[k] * (double)c.col[k];
  }
  return c;
}

/* FNV-1a over a permutation: orders compared by one number. */
inline uint64_t checksum(const std::vector<int> &perm) {
  uint64_t h = 1469598103934665603ull;
  for (int v : perm) {
    h ^= (uint32_t)v;
    h *= 1099511628211ull;
  }
  return h;
}

inline bool ispermutation(const std::vector<int> &perm, int n) {
  if ((int)perm.size() != n) return false;
  std::vector<char> seen(n, 0);
  for (int v : perm) {
    if (v < 0 || v >= n || seen[v]) return false;
    seen[v] = 1;
  }
  return true;
}

/* ---- graph families ---- */

inline Graph path(int n) {
  Graph g(n);
  for (int i = 0; i + 1 < n; ++i) g.edge(i, i + 1);
  return g;
}

inline Graph complete(int n) {
  Graph g(n);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) g.edge(i, j);
  return g;
}

inline Graph grid2(int a, int b) {
  Graph g(a * b);
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < b; ++j) {
      int v = i * b + j;
      if (i + 1 < a) g.edge(v, v + b);
      if (j + 1 < b) g.edge(v, v + 1);
    }
  return g;
}

inline Graph grid3(int a) {
  Graph g(a * a * a);
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < a; ++j)
      for (int k = 0; k < a; ++k) {
        int v = (i * a + j) * a + k;
        if (i + 1 < a) g.edge(v, v + a * a);
        if (j + 1 < a) g.edge(v, v + a);
        if (k + 1 < a) g.edge(v, v + 1);
      }
  return g;
}

/* Random graph with about deg neighbours per node, plus ndense hubs joined
 * to a fraction hubfrac of all nodes. */
inline Graph random(int n, double deg, unsigned seed, int ndense = 0, double hubfrac = 0.0) {
  Graph g(n);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> node(0, n - 1);
  int64_t m = (int64_t)(deg * n / 2);
  for (int64_t k = 0; k < m; ++k) g.edge(node(rng), node(rng));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int h = 0; h < ndense; ++h) {
    int c = node(rng);
    for (int v = 0; v < n; ++v)
      if (u(rng) < hubfrac) g.edge(c, v);
  }
  return g;
}

/* 600 hubs of degree 120 and 10 of degree 180 over 20000 leaves (nodes
 * 20000..20609 are the hubs). */
inline Graph hubs() {
  const int L = 20000, H = 610;
  Graph g(L + H);
  std::mt19937 rng(3);
  for (int h = 0; h < H; ++h) {
    const size_t deg = h < 600 ? 120 : 180;
    while (g.adj[L + h].size() < deg) g.edge(L + h, (int)(rng() % L));
  }
  return g;
}

/* ---- A·Aᵀ patterns ---- */

/* Columns of A over the rows (nodes) 0..m-1. */
struct ColMatrix {
  int m = 0;
  std::vector<std::vector<int>> cols;
};

inline Graph aat(const ColMatrix &a) {
  Graph g(a.m);
  for (auto &c : a.cols)
    for (size_t x = 0; x < c.size(); ++x)
      for (size_t y = x + 1; y < c.size(); ++y) g.edge(c[x], c[y]);
  return g;
}

/* Random A: short columns of 2..5 rows, and nlong columns of longlen rows;
 * rows 0..denserows-1 join each column with probability densefrac. */
inline ColMatrix randomA(int m, int ncols, int nlong, int longlen, unsigned seed,
                         int denserows = 0, double densefrac = 0.0) {
  ColMatrix a;
  a.m = m;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> row(0, m - 1), len(2, 5);
  auto column = [&](int l) {
    std::set<int> s;
    while ((int)s.size() < l) s.insert(row(rng));
    return std::vector<int>(s.begin(), s.end());
  };
  for (int j = 0; j < ncols; ++j) a.cols.push_back(column(len(rng)));
  for (int j = 0; j < nlong; ++j) a.cols.push_back(column(longlen));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (auto &c : a.cols) {
    std::set<int> s(c.begin(), c.end());
    for (int r = 0; r < denserows; ++r)
      if (u(rng) < densefrac) s.insert(r);
    c.assign(s.begin(), s.end());
  }
  std::shuffle(a.cols.begin(), a.cols.end(), rng);
  return a;
}

/* The matrix as a spmat (values 1), maxsze = number of entries. */
struct SpA {
  std::vector<int32_t> ptrb, ptre, sub;
  std::vector<double> val;
  spmat *a = nullptr;
  memman *mm = nullptr;
  SpA(const ColMatrix &c, memman *m) : mm(m) {
    for (auto &col : c.cols) {
      ptrb.push_back((int32_t)sub.size());
      for (int r : col) sub.push_back(r);
      ptre.push_back((int32_t)sub.size());
    }
    if (sub.empty()) sub.push_back(0);
    val.assign(sub.size(), 1.0);
    int nvec = (int)c.cols.size();
    a = spmat_makewrap(m, nullptr, std::max(nvec, 1), c.m, nvec, c.m, 0, (int)sub.size(),
                       ptrb.empty() ? nullptr : ptrb.data(), ptre.empty() ? nullptr : ptre.data(),
                       sub.data(), val.data());
  }
  ~SpA() { spmat_free(&a); }
};

/* ---- memory managers over the test allocator ---- */

/* A manager on the counting allocator; every block it hands out is counted
 * in testalloc::live(). */
struct CountingMM {
  memman *mm;
  long base;
  CountingMM() {
    testalloc::reset();
    mm = memman_make(testalloc::alloc, testalloc::release);
    base = testalloc::live();
  }
  ~CountingMM() { memman_delete(&mm); }
  long outstanding() const { return testalloc::live() - base; }
  /* The k-th allocation from now fails (k >= 1); 0: none. */
  void failat(long k) { testalloc::fail_at() = k ? testalloc::calls() + k : 0; }
  bool failed() const { return testalloc::fail_at() != 0 && testalloc::calls() >= testalloc::fail_at(); }
};

/* ---- one ordering run ---- */

struct Result {
  int rc = -1;
  std::vector<int> perm;
  int nnzl = -1, flag = -1;
  double flops = -1.0;
};

inline Result amf(const Pattern &p, memman *mm, const spmat *A = nullptr,
                  const int *colflag = nullptr, const int *colsel = nullptr,
                  double interval = -1.0, void *h = nullptr, sord_cbfunc cb = nullptr) {
  Result r;
  r.perm.assign(p.n, -7);
  r.rc = sord_amf(p.n, p.counts.data(), p.starts.data(), p.subs.data(), r.perm.data(), &r.nnzl,
                  &r.flops, A, colflag, colsel, &r.flag, interval, h, cb, mm, nullptr);
  return r;
}

inline Result amfpri(const Pattern &p, const std::vector<int> &classes, memman *mm,
                     double interval = -1.0, void *h = nullptr, sord_cbfunc cb = nullptr) {
  Result r;
  r.perm.assign(p.n, -7);
  r.rc = sord_amfpri(p.n, p.counts.data(), p.starts.data(), p.subs.data(), r.perm.data(),
                     &r.nnzl, &r.flops, classes.data(), &r.flag, interval, h, cb, mm, nullptr);
  return r;
}

/* A quotient graph built the way the drivers build it, with its own blocks,
 * for the tests that look inside.  storeslack: extra ints beyond L + 1
 * (negative: the drivers' L/2). */
struct Built {
  sordgraph g{};
  pqueue q{};
  std::vector<int32_t> work;
  memman *mm;
  int ok = 0;
  Built(const Pattern &p, memman *m, int maxextra = 0, const int *classes = nullptr,
        int64_t storeslack = -1, bool setup = true)
      : mm(m) {
    const int n = p.n;
    const int64_t nnz = (int64_t)p.starts[n - 1] + p.counts[n - 1];
    const int64_t L = n + 2 * nnz;
    const int64_t cap = storeslack < 0 ? sord_storesize(n, nnz) : L + 1 + storeslack;
    const int nel = n + maxextra;
    work.assign((size_t)(7 * (int64_t)nel + 8 * (int64_t)n + 8), 0);
    sord_layout(n, nel, work.data(), &g, &q, nullptr);
    g.adj = memman_callocn<int32_t>(mm, (size_t)cap);
    g.adjcap = (int32_t)cap;
    g.used = (int32_t)L;
    g.n = n;
    g.maxextra = maxextra;
    g.interval = -1.0;
    if (setup)
      ok = sord_graph(n, p.counts.data(), p.starts.data(), p.subs.data(), &g, classes, mm);
  }
  ~Built() { memman_freep(mm, &g.adj); }
  /* Entries of node i's list after its header. */
  std::vector<int> list(int i) const {
    std::vector<int> v;
    for (int32_t k = 1; k < g.len[i]; ++k) v.push_back(g.adj[g.start[i] + k]);
    return v;
  }
};

/* sord_graph on p with the k-th allocation failing, for k = 1, 2, ... until
 * it succeeds; the successful set-up goes to check(b).  Returns the number
 * of failures; *wrong counts the runs whose result was not 0 on a failure
 * and 1 on the success. */
template <class Check> int setup_sweep(const Pattern &p, CountingMM &m, int *wrong, Check check) {
  int failures = 0;
  *wrong = 0;
  for (long k = 1;; ++k) {
    Built b(p, m.mm, 0, nullptr, -1, false);
    m.failat(k);
    int ok = sord_graph(p.n, p.counts.data(), p.starts.data(), p.subs.data(), &b.g, nullptr,
                        m.mm);
    bool failed = m.failed();
    m.failat(0);
    if (!failed) {
      if (ok != 1) ++*wrong;
      check(b);
      return failures;
    }
    if (ok != 0) ++*wrong;
    ++failures;
  }
}

}  // namespace sordtest

#endif
