/* Separator seeds, the two-sided split and the multisector: hand-worked
 * answers and the structure of a multisector recounted from the pattern. */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "kfac/sorder1_support.h"

using namespace sordtest;

namespace {

/* A record as a try builds it: weighted degrees in size, stages zero, room
 * for the coarse nodes. */
struct Rec {
  Pattern p;
  Built b;
  std::vector<int32_t> qarr;
  pqueue q{};
  // Members are built in declaration order, so p must stay declared before b, which is constructed
  // from it. A path of 200 nodes asks for 200 / 5 + 100 = 140 extra nodes.
  Rec(const Graph &g, memman *mm) : p(lower(g)), b(p, mm, g.n / 5 + 100) {
    const int n = g.n;
    sord_initdense(n, &b.g, nullptr, 0);
    // One block holds the five queue arrays of n entries each. It has to reach its full length
    // before data() is taken below, since a later resize could move it away from the pointers
    // handed to the queue.
    qarr.assign(5 * (size_t)n, 0);
    pqueue_init(nullptr, n, n, qarr.data(), qarr.data() + n, qarr.data() + 2 * n,
                qarr.data() + 3 * n, qarr.data() + 4 * n, &q);
    b.g.balance = 0.25;
    b.g.alpha = 0.1;
  }
};

TEST(SordSeeds, TreeKeepsTheTop) {
  /* 0-2-4-5 and 1-3-4: the chain tree has 5 at its root, 4 below it, and
   * 2 and 3 under 4. */
  Graph g(6);
  for (auto e : std::vector<std::pair<int, int>>{{0, 2}, {1, 3}, {2, 4}, {3, 4}, {4, 5}})
    g.edge(e.first, e.second);
  struct Case {
    const char *name;
    std::vector<int> w;
    std::vector<int> kept;
  };
  // In the unit case a leaf weighs 1 and the four nodes kept above the leaves weigh 4, so neither
  // leaf outweighs half of that. With a root of 10, node 4 weighs 1 against a half of 5 and
  // nothing below the root stays. In the last case 0 weighs 9 against a half of 2, while leaf 1
  // still drops out.
  std::vector<Case> cases = {
      {"unit weights", {1, 1, 1, 1, 1, 1}, {2, 3, 4, 5}},
      {"heavy root", {1, 1, 1, 1, 1, 10}, {5}},
      /* 0 outweighs half of what is kept above it */
      {"heavy leaf", {9, 1, 1, 1, 1, 1}, {0, 2, 3, 4, 5}},
  };
  CountingMM m;
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Rec r(g, m.mm);
    ASSERT_TRUE(r.b.ok);
    // The group is handed over scrambled, and work and stage hold junk: the result may not depend
    // on what work contains, and a 77 left in stage shows a node that was never decided.
    std::vector<int> G = {5, 3, 1, 0, 4, 2}, work(7 * 6, -5), stage(6, 77);
    int count = -1;
    sord_seedtree(6, 42, &r.b.g, stage.data(), c.w.data(), G.data(), 6, &count, work.data());
    // The group comes back sorted by node number, whatever order it had on entry.
    EXPECT_EQ(G, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    std::vector<int> kept;
    for (int v = 0; v < 6; ++v) {
      ASSERT_TRUE(stage[v] == 42 || stage[v] == 0);
      if (stage[v] == 42) kept.push_back(v);
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(count, (int)c.kept.size());
  }
}

TEST(SordSeeds, TailWithNeighbours) {
  struct Case {
    const char *name;
    int k;
    bool hub;
    std::vector<int> dropped; /* of the group 0..k-1 */
  };
  std::vector<Case> cases = {
      /* node k-1 sees everyone: only the lightest node (3) leaves */
      {"covering tail", 12, true, {3}},
      /* the last sixth of a path, 20..23, and its neighbour 19 */
      {"path tail", 24, false, {}},
  };
  CountingMM m;
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Graph g(c.k);
    // This lays a path over 0..k-2 only. Node k-1 is then either joined to every other node or
    // appended as the end of the path.
    for (int i = 0; i + 2 < c.k; ++i) g.edge(i, i + 1);
    if (c.hub)
      for (int i = 0; i + 1 < c.k; ++i) g.edge(i, c.k - 1);
    else
      g.edge(c.k - 2, c.k - 1);
    Rec r(g, m.mm);
    ASSERT_TRUE(r.b.ok);
    std::vector<int> G(c.k), w(c.k, 5), work(3 * c.k, 0), stage(c.k, 0);
    // The group is listed in descending order, so the expected tail 20..23 follows from node
    // numbers and not from positions in G.
    for (int i = 0; i < c.k; ++i) G[i] = c.k - 1 - i;
    // Node 3 is the single lightest node, 1 against 5. This decides the covering case; in the path
    // case 3 lies far from the tail and the weight has no visible effect.
    w[3] = 1;
    int count = -1;
    sord_seedtail(c.k, 9, &r.b.g, stage.data(), w.data(), G.data(), c.k, &count, work.data());
    std::set<int> cand;
    for (int v = 0; v < c.k; ++v)
      if (stage[v] == 9) cand.insert(v);
    if (c.hub) {
      std::set<int> want;
      for (int v = 0; v < c.k; ++v)
        if (std::find(c.dropped.begin(), c.dropped.end(), v) == c.dropped.end()) want.insert(v);
      EXPECT_EQ(cand, want);
    } else {
      // A sixth of 24 nodes is 4, giving 20..23; 19 is the only node outside that range with an
      // edge into it.
      EXPECT_EQ(cand, (std::set<int>{19, 20, 21, 22, 23}));
    }
    EXPECT_EQ(count, (int)cand.size());
    // The work array is zero on entry and its first k entries must be zero again on return.
    for (int i = 0; i < c.k; ++i) EXPECT_EQ(work[i], 0);
  }
}

TEST(SordInitsplit, PiecesAndSides) {
  struct Case {
    const char *name;
    int n;
    std::vector<int> cand;
    int res;
    std::vector<int> sep;
    int cut;     /* nodes below it lie on one side, the others on the other */
    int lowside; /* S - lowside labels the nodes below cut */
  };
  std::vector<int> tail;
  for (int v = 250; v < 300; ++v) tail.push_back(v);
  // Removing 100, 200 and 250..299 from the path leaves components of 100, 99 and 49 nodes. The 52
  // candidates form three connected pieces, because the tail hangs together.
  std::vector<int> three = {100, 200};
  three.insert(three.end(), tail.begin(), tail.end());
  std::vector<Case> cases = {
      /* one component: no passes, every candidate separates */
      {"one component", 200, {190, 191, 192, 193, 194, 195, 196, 197, 198, 199}, 2,
       {190, 191, 192, 193, 194, 195, 196, 197, 198, 199}, 190, 1},
      /* components 0..99 | 101..199 | 201..249: the pieces {200} and 250..299
       * touch side W only and join it; no flip helps */
      {"three components", 300, three, 1, {100}, 100, 1},
      /* components of 30 | 25 | 20 | 30 nodes alternate sides (W B W B) with
       * all three pieces separating; two flips leave the middle piece */
      {"flips", 108, {30, 56, 77}, 1, {56}, 56, 2},
  };
  CountingMM m;
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Rec r(path(c.n), m.mm);
    ASSERT_TRUE(r.b.ok);
    const int n = c.n;
    std::vector<int> stage(n, 0), w(n, 1), G(n), tmp(2 * n, 0),
        work(sord_initsplitwork(n) + 2, 0);
    std::vector<int64_t> cw(n + 2, -1);
    for (int i = 0; i < n; ++i) G[i] = i;
    // Candidates carry the separator stage S before the components of the remaining nodes are
    // labelled.
    for (int v : c.cand) stage[v] = 1000;
    int S = 1000, na = 0;
    // S is passed by address, so the checks below build their labels from the value it has after
    // this call and not from the constant 1000.
    sord_components(n, &r.b.g, stage.data(), w.data(), &S, &na, G.data(), n, tmp.data(),
                    cw.data());
    ASSERT_EQ(na, (int)c.cand.size());
    double cost = -1.0;
    int count = -1;
    int res = sord_initsplit(n, n, &r.b.g, G.data(), stage.data(), w.data(), S, cw.data(),
                             work.data(), &cost, &count, m.mm);
    EXPECT_EQ(res, c.res);
    ASSERT_EQ(count, (int)c.sep.size());
    // The first count entries of G are the final separator in no promised order, so they are
    // sorted before the comparison.
    std::vector<int> sep(G.begin(), G.begin() + count);
    std::sort(sep.begin(), sep.end());
    EXPECT_EQ(sep, c.sep);
    int64_t b = 0, wt = 0;
    for (int v = 0; v < n; ++v) {
      if (std::binary_search(c.sep.begin(), c.sep.end(), v)) {
        EXPECT_EQ(stage[v], S);
      } else if (c.res == 1) {
        // The two sides are labelled S - 1 and S - 2. With lowside 1 the nodes below cut get S - 1
        // and the others S - 3 + 1 = S - 2; with lowside 2 it is the other way round.
        const int lab = v < c.cut ? S - c.lowside : S - 3 + c.lowside;
        EXPECT_EQ(stage[v], lab) << v;
        (lab == S - 1 ? b : wt) += 1;
      }
    }
    // The cost is recomputed from the labels just counted, with the alpha and balance that Rec
    // sets. Weights are 1, so counts serve as weights: the flips case has 1 separator node, 51
    // nodes at S - 1 and 56 at S - 2. A result of 2 carries no sides to check.
    if (c.res == 1) {
      EXPECT_DOUBLE_EQ(cost, sord_sepcost(count, b, wt, 0, 0, 0, 0.1, 0.25));
    }
    for (int i = 0; i < n; ++i) ASSERT_EQ(tmp[i], 0);
    // A path has n - 1 edges, each listed at both ends, which makes 2n - 2 entries on top of n.
    // For 108 nodes that is 322, the same as before any coarse lists were added.
    EXPECT_EQ(r.b.g.used, (int32_t)(n + 2 * r.b.g.n - 2)) << "coarse lists stay behind used";
  }
}

TEST(SordInitsplit, StoreGrowthFailure) {
  /* A store without slack must grow for the coarse lists. */
  const int n = 108;
  Pattern p = lower(path(n));
  CountingMM m;
  int fails = 0;
  // Each round rebuilds the graph and lets the k-th allocation of the split fail. The loop ends at
  // the first k that lies beyond the last allocation made.
  for (long k = 1;; ++k) {
    SCOPED_TRACE(k);
    Built b(p, m.mm, n / 5 + 100, nullptr, 0);
    ASSERT_TRUE(b.ok);
    sord_initdense(n, &b.g, nullptr, 0);
    b.g.balance = 0.25;
    b.g.alpha = 0.1;
    std::vector<int> stage(n, 0), w(n, 1), G(n), tmp(2 * n, 0), work(sord_initsplitwork(n), 0);
    std::vector<int64_t> cw(n + 2);
    for (int i = 0; i < n; ++i) G[i] = i;
    for (int v : {30, 56, 77}) stage[v] = 1000;
    int S = 1000, na = 0, count = -1;
    sord_components(n, &b.g, stage.data(), w.data(), &S, &na, G.data(), n, tmp.data(),
                    cw.data());
    const int32_t cap0 = b.g.adjcap;
    double cost = -1.0;
    // The failure is armed only around the split, so building the graph and finding the components
    // cannot trip it.
    m.failat(k);
    int res = sord_initsplit(n, n, &b.g, G.data(), stage.data(), w.data(), S, cw.data(),
                             work.data(), &cost, &count, m.mm);
    const bool failed = m.failed();
    m.failat(0);
    if (!failed) {
      EXPECT_EQ(res, 1);
      // The successful run must really have enlarged the store, otherwise the failures above would
      // not have exercised growth.
      EXPECT_GT(b.g.adjcap, cap0);
      EXPECT_EQ(count, 1);
      break;
    }
    EXPECT_EQ(res, 0);
    // A failed split returns 0 and leaves the store at its old capacity.
    EXPECT_EQ(b.g.adjcap, cap0);
    ++fails;
  }
  EXPECT_GT(fails, 0);
  // Checked after the loop, when the graph of the last round has gone out of scope and given back
  // its memory.
  EXPECT_EQ(m.outstanding(), 0);
}

/* Recounts the structure of a multisector on the pattern graph: every
 * separator lies inside one piece of the graph without the higher stages
 * and splits it; the domains left form small pieces. */
void check_multisector(const Graph &gr, const sordgraph &g, const std::vector<int> &L, int count,
                       bool splits) {
  const int n = gr.n;
  std::vector<int> st(n);
  for (int v = 0; v < n; ++v) {
    ASSERT_EQ(g.nv[v], 0) << "fixtures without supervariables";
    st[v] = g.stage[v];
  }
  // Domains share the lowest stage; each higher value belongs to a separator or to the nodes set
  // aside.
  const int dom = *std::min_element(st.begin(), st.end());
  EXPECT_EQ(g.curstage, dom);
  std::vector<int> listed(L.begin(), L.begin() + count), want;
  for (int v = 0; v < n; ++v)
    if (st[v] != dom) want.push_back(v);
  // The list runs by ascending stage, which puts the separators with the highest stage last.
  for (int i = 1; i < count; ++i) ASSERT_LE(st[L[i - 1]], st[L[i]]);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, want);

  /* pieces of the nodes accepted by keep() */
  auto pieces = [&](auto keep, std::vector<int> &id) {
    id.assign(n, -1);
    int c = 0;
    for (int s = 0; s < n; ++s) {
      if (id[s] >= 0 || !keep(s)) continue;
      std::vector<int> stack = {s};
      // Nodes are marked when pushed, not when popped, so none enters the stack twice.
      id[s] = c;
      while (!stack.empty()) {
        int v = stack.back();
        stack.pop_back();
        for (int u : gr.adj[v])
          if (id[u] < 0 && keep(u)) {
            id[u] = c;
            stack.push_back(u);
          }
      }
      ++c;
    }
    return c;
  };
  std::set<int> seps;
  for (int v = 0; v < n; ++v)
    if (st[v] != dom && st[v] != n + 1) seps.insert(st[v]);
  std::vector<int> id, id2;
  for (int s : seps) {
    // With the stages above s removed, the graph falls into the pieces that existed when s was
    // chosen, so the nodes of s must share one piece id.
    pieces([&](int v) { return st[v] <= s; }, id);
    std::set<int> where;
    for (int v = 0; v < n; ++v)
      if (st[v] == s) where.insert(id[v]);
    ASSERT_EQ(where.size(), 1u) << "separator " << s << " spans pieces";
    const int home = *where.begin();
    // The same piece is counted again without s itself. Fewer than two parts would mean that s
    // separates nothing.
    int parts = pieces([&](int v) { return st[v] < s && id[v] == home; }, id2);
    if (splits) {
      EXPECT_GE(parts, 2) << "separator " << s;
    }
  }
  int total = n;
  pieces([&](int v) { return st[v] == dom; }, id);
  std::map<int, int> size;
  for (int v = 0; v < n; ++v)
    if (id[v] >= 0) ++size[id[v]];
  // A domain piece may hold up to 100 nodes, or more if it stays below 1/32 of the graph. For 3600
  // nodes that allows 112, as 32 * 112 = 3584, but not 113.
  for (auto &kv : size) EXPECT_TRUE(kv.second <= 100 || 32 * kv.second < total) << kv.second;
}

TEST(SordMultisec, StructureOnGridsAndPieces) {
  // The two grids occupy 0..1599 and 1600..3199, the path 3200..3499. No edge joins them, so
  // separators have to be found in each component by itself.
  Graph two(2 * 1600 + 300);
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 40; ++j)
      for (int o : {0, 1600}) {
        int v = o + i * 40 + j;
        if (i + 1 < 40) two.edge(v, v + 40);
        if (j + 1 < 40) two.edge(v, v + 1);
      }
  for (int v = 3200; v + 1 < 3500; ++v) two.edge(v, v + 1);
  struct Case {
    const char *name;
    Graph g;
    int allsep1;
  };
  std::vector<Case> cases = {
      {"grid 60x60", grid2(60, 60), 0},
      {"two grids and a path", two, 0},
      {"grid 12^3", grid3(12), 0},
      {"grid 60x60, one separator stage", grid2(60, 60), 1},
  };
  CountingMM m;
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.g.n;
    Rec r(c.g, m.mm);
    ASSERT_TRUE(r.b.ok);
    std::vector<int> L(n, -1), work(sord_msecwork(n), -3), size0(r.b.g.size, r.b.g.size + n);
    int count = -1;
    ASSERT_EQ(sord_multisec(n, n, &r.b.g, L.data(), &r.q, &count, 0, c.allsep1, work.data(),
                            m.mm),
              1);
    // Node weights are the same after the call as before it.
    EXPECT_EQ(std::vector<int>(r.b.g.size, r.b.g.size + n), size0);
    EXPECT_GT(count, 0);
    std::set<int> stages(r.b.g.stage, r.b.g.stage + n);
    // With a single separator stage just two values remain, domain and separator. Such a stage may
    // span several pieces, so the structural check does not apply.
    if (c.allsep1) {
      EXPECT_EQ(stages.size(), 2u);
    } else {
      check_multisector(c.g, r.b.g, L, count, true);
    }
  }
}

TEST(SordMultisec, SmallGraphsAndSetAsideNodes) {
  struct Case {
    const char *name;
    Graph g;
    int staged; /* nodes 0.. with stage 1 on entry */
    bool aside;
  };
  // For 1600 nodes the limit for setting staged nodes aside falls between 100 and 101, and the
  // last two cases sit on either side of it.
  std::vector<Case> cases = {
      {"10x10 grid", grid2(10, 10), 0, false},
      {"100 dense of 1600", grid2(40, 40), 100, true},
      {"101 dense of 1600", grid2(40, 40), 101, false},
  };
  CountingMM m;
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.g.n;
    Rec r(c.g, m.mm);
    for (int v = 0; v < c.staged; ++v) r.b.g.stage[v] = 1;
    std::vector<int> L(n, -1), work(sord_msecwork(n), -3);
    int count = -1;
    ASSERT_EQ(sord_multisec(n, n, &r.b.g, L.data(), &r.q, &count, 0, 0, work.data(), m.mm), 1);
    // A graph this small is not partitioned: the multisector is empty and all nodes, as well as
    // curstage, get n + 1 = 101.
    if (n <= 100) {
      EXPECT_EQ(count, 0);
      for (int v = 0; v < n; ++v) EXPECT_EQ(r.b.g.stage[v], n + 1);
      EXPECT_EQ(r.b.g.curstage, n + 1);
      continue;
    }
    int top = 0, domains = 0;
    for (int v = 0; v < n; ++v) top += r.b.g.stage[v] == n + 1;
    for (int v = 0; v < c.staged; ++v) domains += r.b.g.stage[v] == r.b.g.curstage;
    if (c.aside) {
      /* one stage at the end of the multisector */
      EXPECT_EQ(top, c.staged);
      // L ascends by stage and n + 1 is the highest, so the nodes set aside must fill its last 100
      // entries.
      std::set<int> last(L.begin() + count - c.staged, L.begin() + count);
      for (int v = 0; v < c.staged; ++v) EXPECT_TRUE(last.count(v)) << v;
      EXPECT_EQ(domains, 0);
    } else {
      /* partitioned like the rest: many of them are domain nodes */
      EXPECT_GT(domains, c.staged / 4);
    }
  }
}

}  // namespace
