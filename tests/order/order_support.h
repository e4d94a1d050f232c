/* Shared pieces of the ordering tests: patterns, the graph built the way
 * the factorization builds it, and an independent symbolic count. */
#ifndef KORVA_TESTS_ORDER_SUPPORT_H
#define KORVA_TESTS_ORDER_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "order/symord.h"
#include "support/capture.h"

namespace ordtest {

/* Undirected simple graph: each edge once, as (i, j) with i != j. */
struct Pattern {
  int n = 0;
  std::vector<std::pair<int, int>> edges;
};

inline Pattern path(int n) {
  Pattern p{n, {}};
  for (int i = 0; i + 1 < n; ++i) p.edges.push_back({i, i + 1});
  return p;
}

inline Pattern star(int n, int centre) {
  Pattern p{n, {}};
  for (int i = 0; i < n; ++i)
    if (i != centre) p.edges.push_back({centre, i});
  return p;
}

inline Pattern complete(int n) {
  Pattern p{n, {}};
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) p.edges.push_back({i, j});
  return p;
}

inline Pattern grid(int a, int b) {
  Pattern p{a * b, {}};
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < b; ++j) {
      int v = i * b + j;
      if (j + 1 < b) p.edges.push_back({v, v + 1});
      if (i + 1 < a) p.edges.push_back({v, v + b});
    }
  return p;
}

inline Pattern grid3(int a, int b, int c) {
  Pattern p{a * b * c, {}};
  auto id = [&](int i, int j, int k) { return (i * b + j) * c + k; };
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < b; ++j)
      for (int k = 0; k < c; ++k) {
        if (i + 1 < a) p.edges.push_back({id(i, j, k), id(i + 1, j, k)});
        if (j + 1 < b) p.edges.push_back({id(i, j, k), id(i, j + 1, k)});
        if (k + 1 < c) p.edges.push_back({id(i, j, k), id(i, j, k + 1)});
      }
  return p;
}

/* About n*avgdeg/2 distinct random edges, listed in random order and with
 * random orientation; hubs extra nodes each joined to hubdeg others. */
inline Pattern randomgraph(int n, double avgdeg, unsigned seed, int hubs = 0, int hubdeg = 0) {
  std::mt19937 rng(seed);
  std::set<std::pair<int, int>> es;
  std::uniform_int_distribution<int> pick(0, n - 1);
  long target = (long)(n * avgdeg / 2);
  for (long t = 0; t < 20 * target && (long)es.size() < target; ++t) {
    int i = pick(rng), j = pick(rng);
    if (i != j) es.insert({std::min(i, j), std::max(i, j)});
  }
  for (int h = 0; h < hubs; ++h) {
    int c = pick(rng);
    for (int t = 0; t < hubdeg; ++t) {
      int j = pick(rng);
      if (j != c) es.insert({std::min(c, j), std::max(c, j)});
    }
  }
  Pattern p{n, {}};
  for (auto e : es) p.edges.push_back((rng() & 1) ? e : std::make_pair(e.second, e.first));
  std::shuffle(p.edges.begin(), p.edges.end(), rng);
  return p;
}

/* Disjoint union: b's nodes follow a's. */
inline Pattern join(const Pattern &a, const Pattern &b) {
  Pattern p{a.n + b.n, a.edges};
  for (auto e : b.edges) p.edges.push_back({e.first + a.n, e.second + a.n});
  return p;
}

/* The graph as the factorization builds it: lists under each node in
 * edge order, store of n + extramul * edges entries. */
inline symord *build(memman *mm, const Pattern &p, int extramul, int score) {
  const int n = p.n;
  std::vector<int> deg(n, 0);
  for (auto e : p.edges) {
    deg[e.first]++;
    deg[e.second]++;
  }
  symord *g = symord_make(mm, nullptr, n, extramul * (int)p.edges.size());
  if (!g) return nullptr;
  symord_init(g, deg.data());
  for (auto e : p.edges) symord_inij(g, e.first, e.second);
  symord_rewind(g);
  g->log = 0;
  symord_putscore(g, score);
  return g;
}

/* Column counts of L (off-diagonal) for the order perm, by merging the
 * structures of the elimination-tree children. */
inline std::vector<long> colcounts(const Pattern &p, const std::vector<int> &perm) {
  const int n = p.n;
  std::vector<int> inv(n);
  for (int k = 0; k < n; ++k) inv[perm[k]] = k;
  std::vector<std::vector<int>> adj(n), children(n), st(n);
  for (auto e : p.edges) {
    adj[e.first].push_back(e.second);
    adj[e.second].push_back(e.first);
  }
  std::vector<long> cnt(n);
  for (int k = 0; k < n; ++k) {
    std::vector<int> s;
    for (int j : adj[perm[k]])
      if (inv[j] > k) s.push_back(inv[j]);
    for (int c : children[k]) {
      for (int r : st[c])
        if (r > k) s.push_back(r);
      std::vector<int>().swap(st[c]);
    }
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    cnt[k] = (long)s.size();
    if (!s.empty()) children[s[0]].push_back(k);
    st[k] = std::move(s);
  }
  return cnt;
}

inline bool ispermutation(const std::vector<int> &perm, int n) {
  if ((int)perm.size() != n) return false;
  std::vector<int> seen(n, 0);
  for (int v : perm) {
    if (v < 0 || v >= n || seen[v]) return false;
    seen[v] = 1;
  }
  return true;
}

}  // namespace ordtest

#endif
