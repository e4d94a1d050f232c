/* Orders pinned once recorded: the quick paths of the orderings (sums kept
 * for unchanged variable parts, element weights summed from the members'
 * lists, hashed twin search, seed-tree walks that jump ahead, gain-pass
 * picks that stop early) must give exactly the orders of the plain
 * computation they replace.  Each pattern is made to reach one of them;
 * the counts are checked against the symbolic count as well. */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kfac/sorder1_support.h"

using namespace sordtest;

namespace {

/* Each node of g twice: copies of the even nodes adjacent to each other
 * (closed twins), copies of the odd ones not (open twins). */
Graph doubled(const Graph &g) {
  Graph d(2 * g.n);
  for (int v = 0; v < g.n; ++v) {
    if (v % 2 == 0) d.edge(2 * v, 2 * v + 1);
    for (int u : g.adj[v])
      for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) d.edge(2 * v + a, 2 * u + b);
  }
  return d;
}

struct Case {
  const char *name;
  uint64_t sum;
  int nnzl;
};

void expect_order(const Case &c, const Graph &g, const Result &r) {
  ASSERT_EQ(r.rc, 0) << c.name;
  ASSERT_TRUE(ispermutation(r.perm, g.n)) << c.name;
  Counts k = symbolic(g, r.perm);
  EXPECT_EQ((int64_t)r.nnzl, k.nnzl) << c.name;
  EXPECT_DOUBLE_EQ(r.flops, k.flops) << c.name;
  EXPECT_EQ(r.nnzl, c.nnzl) << c.name;
  EXPECT_EQ(checksum(r.perm), c.sum) << c.name << ": " << std::hex << checksum(r.perm);
}

/* The minimum-fill orders of graphs[k] are those of cases[k]; no block
 * is left behind. */
template <size_t N>
void expect_orders(const Case (&cases)[N], const std::vector<Graph> &graphs, CountingMM &m) {
  ASSERT_EQ(graphs.size(), N);
  for (size_t c = 0; c < N; ++c) expect_order(cases[c], graphs[c], amf(lower(graphs[c]), m.mm));
  EXPECT_EQ(m.outstanding(), 0);
}

TEST(SordPinned, MinimumFillOrders) {
  CountingMM m;
  const Case cases[] = {
      {"long lists", 0x16751524987d7609ull, 2367459},
      {"clique elements", 0x779d729e8e97732dull, 1235201},
      {"dense hubs", 0xca40f36cb10ed11full, 580068},
      {"twins", 0xbbe4d37a46f997e3ull, 135999},
      {"hubs over leaves", 0x7a0fd6e479d6e5c4ull, 278187},
  };
  {
    Graph g = random(3000, 24.0, 41);
    expect_order(cases[0], g, amf(lower(g), m.mm));
  }
  {
    ColMatrix a = randomA(2000, 5000, 30, 80, 42);
    Graph g = aat(a);
    SpA A(a, m.mm);
    expect_order(cases[1], g, amf(lower(g), m.mm, A.a));
  }
  {
    Graph g = random(3000, 6.0, 43, 6, 0.4);
    expect_order(cases[2], g, amf(lower(g), m.mm));
  }
  {
    Graph g = doubled(grid2(50, 50));
    expect_order(cases[3], g, amf(lower(g), m.mm));
  }
  {
    /* many leaves share their few hubs: open twins in plenty */
    Graph g = hubs();
    expect_order(cases[4], g, amf(lower(g), m.mm));
  }
  EXPECT_EQ(m.outstanding(), 0);
}

/* k copies of each node of g, none adjacent to another copy of its node
 * (open twins: from 7 copies on they add no clique term). */
Graph copies(const Graph &g, int k) {
  Graph d(k * g.n);
  for (int v = 0; v < g.n; ++v)
    for (int u : g.adj[v])
      if (u > v)
        for (int a = 0; a < k; ++a)
          for (int b = 0; b < k; ++b) d.edge(k * v + a, k * u + b);
  return d;
}

/* Dense nodes wait for a later stage, so that the scores are staged; the
 * variable parts' sums are taken while the lists are cleaned.  A sum kept
 * from an earlier step, or one taken before a weight, stage or twin flag
 * it depends on changes, gives other scores and other orders. */
TEST(SordPinned, StagedScoreOrders) {
  CountingMM m;
  const Case cases[] = {
      {"dense rows of A", 0xc245da75dd3fb3f9ull, 1736247},
      {"dense twins", 0xd779dfaa40dd1d73ull, 431800},
      {"hubs", 0xfade88c6b1876cabull, 1623798},
  };
  expect_orders(cases, {aat(randomA(3000, 6000, 0, 0, 61, 6, 0.3)),
                        copies(random(400, 4.0, 62, 3, 0.5), 8), random(4000, 8.0, 63, 12, 0.3)},
                m);
}

/* Long variable parts beside dense nodes: the staged sums are kept across
 * steps and members of the largest absorbed element whose sums are fresh
 * are not scanned; the members that list them, and the waiting ones, drop
 * out of their lists instead.  A kept sum not made stale when a
 * neighbour's weight changes, a stale one used, a waiting member or one
 * that lists such a member left in its list gives other scores or other
 * lists and other orders.  The orders are those of the build that scanned
 * every list. */
TEST(SordPinned, KeptStagedSumOrders) {
  CountingMM m;
  const Case cases[] = {
      {"dense hubs over long lists", 0x9d85708c70099d2dull, 3770997},
      {"dense rows of A", 0xa3090e49e7001e77ull, 2838623},
  };
  /* large enough for the skip to be taken */
  expect_orders(cases, {random(3000, 100.0, 71, 8, 0.5), aat(randomA(2600, 28000, 0, 0, 73, 7, 0.3))},
                m);
}

/* A set-up large enough for the hashed twin search: every doubled node
 * ends as one supervariable of two, and each failed allocation on the way
 * gives 0 and leaves no block behind. */
TEST(SordPinned, HashedTwinSearchSetUp) {
  Graph gr = doubled(grid2(70, 70));
  Pattern p = lower(gr);
  CountingMM m;
  int wrong = 0;
  int failures = setup_sweep(p, m, &wrong, [&](const Built &b) {
    int live = 0;
    for (int v = 0; v < p.n; ++v) {
      if (b.g.nv[v] < 0) continue;
      ++live;
      EXPECT_EQ(b.g.nv[v], 1) << v;
    }
    EXPECT_EQ(live, p.n / 2);
  });
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(failures, 4); /* pointers, closed sets, twin scratch, open sets */
  EXPECT_EQ(m.outstanding(), 0);
}

/* One multisection try from the identity order: no timing decides how
 * many there are. */
TEST(SordPinned, MultisectionTryOrders) {
  CountingMM m;
  const Case cases[] = {
      {"grid 60x60", 0x11ee5944ac6f627dull, 53482},
      {"grid 14^3", 0x9ef9e7452d7da6c5ull, 133297},
      {"AAt", 0xb6efa1d2daf1b779ull, 1296728},
  };
  std::vector<Graph> graphs = {grid2(60, 60), grid3(14), aat(randomA(2500, 4000, 20, 40, 44))};
  for (size_t c = 0; c < graphs.size(); ++c) {
    const Graph &g = graphs[c];
    Pattern p = lower(g);
    std::vector<int> O(g.n), B(g.n);
    for (int k = 0; k < g.n; ++k) O[k] = B[k] = k;
    Result r;
    r.rc = sord_msorder(p.n, p.counts.data(), p.starts.data(), p.subs.data(), O.data(), B.data(),
                        &r.nnzl, &r.flops, 0.1, -1.0, nullptr, nullptr, m.mm, nullptr, 0.25);
    r.perm = O;
    expect_order(cases[c], g, r);
  }
  EXPECT_EQ(m.outstanding(), 0);
}

}  // namespace
