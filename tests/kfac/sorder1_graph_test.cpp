/* Quotient graph set-up: identical sets, twins, the lists in the store and
 * the relabelled set-up. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "kfac/sorder1_support.h"

using namespace sordtest;

namespace {

TEST(SordCompare, Comparators) {
  struct Case {
    sord_pair a, b;
    // Equal keys tell the two apart: the ascending comparison goes on to the item, so {3, 1}
    // against {2, 1} gives 1, while the descending one calls them equal and gives 0.
    int asc, desc;
  };
  const Case cases[] = {
      {{3, 1}, {2, 1}, 1, 0},  {{2, 1}, {3, 1}, -1, 0}, {{0, 5}, {0, 7}, -1, 1},
      {{9, 7}, {0, 5}, 1, -1}, {{4, 4}, {4, 4}, 0, 0},  {{-1, -3}, {5, 2}, -1, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(sord_cmpkeyasc(&c.a, &c.b), c.asc) << c.a.item << "," << c.a.key;
    EXPECT_EQ(sord_cmpkeydesc(&c.a, &c.b), c.desc) << c.a.item << "," << c.a.key;
  }
}

/* Runs sord_idsets on the sets and checks its output against a direct
 * comparison of the sets. */
void check_idsets(const std::vector<std::vector<int32_t>> &sets, int vmax, memman *mm) {
  const int m = (int)sets.size();
  std::vector<int32_t *> ptrs(m);
  std::vector<int32_t> lens(m);
  // The sets are copied so that an end marker can be added without touching the caller's data.
  std::vector<std::vector<int32_t>> copy = sets;
  for (int k = 0; k < m; ++k) {
    copy[k].push_back(-99); /* a set must not be read past its end */
    // Taken after the push_back, which may move the vector's storage.
    ptrs[k] = copy[k].data();
    lens[k] = (int32_t)sets[k].size();
  }
  sord_triple *out = nullptr;
  ASSERT_EQ(sord_idsets(ptrs.data(), lens.data(), m, vmax, &out, mm), 1);
  ASSERT_NE(out, nullptr);
  // The ids in the output are 1-based; each set must turn up exactly once.
  std::vector<int> seen(m, 0);
  std::map<int, std::vector<int>> groups; /* group -> ids in output order */
  std::vector<int> order;
  for (int k = 0; k < m; ++k) {
    ASSERT_GE(out[k].id, 1);
    ASSERT_LE(out[k].id, m);
    ++seen[out[k].id - 1];
    groups[out[k].group].push_back(out[k].id - 1);
    // Notes a group whenever a new run begins. A group split into two runs is noted twice, which
    // makes order longer than groups.
    if (k == 0 || out[k].group != out[k - 1].group) order.push_back(out[k].group);
  }
  for (int k = 0; k < m; ++k) EXPECT_EQ(seen[k], 1) << "set " << k;
  EXPECT_EQ(order.size(), groups.size()) << "a group is not contiguous";
  for (auto &gr : groups) {
    auto &ids = gr.second;
    for (size_t x = 1; x < ids.size(); ++x) {
      // Identical sets keep their input order within a group.
      EXPECT_LT(ids[x - 1], ids[x]);
      EXPECT_EQ(sets[ids[x]], sets[ids[0]]);
    }
  }
  /* sets in different groups differ */
  std::map<std::vector<int32_t>, int> groupof;
  for (auto &gr : groups) {
    // emplace refuses a key that is already there, so a second group with the same contents shows
    // up here.
    auto r = groupof.emplace(sets[gr.second[0]], gr.first);
    EXPECT_TRUE(r.second) << "two groups hold the same set";
  }
  // The triples belong to the caller once the call succeeds and go back through the same memory
  // manager.
  memman_free(mm, out);
}

TEST(SordIdsets, GroupsIdenticalSets) {
  CountingMM m;
  // Sets 0 and 2, 1 and 6, and the two empty ones at 3 and 5 must pair up. {0, 2, 3} has the
  // length and the tail of {1, 2, 3} but must stay apart.
  check_idsets({{1, 2, 3}, {1, 2}, {1, 2, 3}, {}, {0, 2, 3}, {}, {1, 2}, {5}}, 6, m.mm);
  check_idsets({{0}}, 1, m.mm);
  check_idsets({{0, 1}, {0, 2}, {1, 2}, {0, 1}}, 3, m.mm);
  /* random families drawn from a small pool, so that most sets repeat */
  std::mt19937 rng(5);
  for (int trial = 0; trial < 30; ++trial) {
    int vmax = 1 + (int)(rng() % 40);
    std::vector<std::vector<int32_t>> pool;
    for (int p = 0; p < 8; ++p) {
      std::set<int32_t> s;
      // l may be 0, which puts the empty set into the pool. Repeated draws collapse in the
      // std::set, which also delivers the values ascending.
      int l = (int)(rng() % (vmax + 1));
      for (int k = 0; k < l; ++k) s.insert((int32_t)(rng() % vmax));
      pool.emplace_back(s.begin(), s.end());
    }
    std::vector<std::vector<int32_t>> sets;
    int m2 = 1 + (int)(rng() % 60);
    for (int k = 0; k < m2; ++k) sets.push_back(pool[rng() % pool.size()]);
    check_idsets(sets, vmax, m.mm);
  }
  EXPECT_EQ(m.outstanding(), 0);
}

/* The refinement one value per round for every run, buckets in order of
 * first appearance: the sequence of triples sord_idsets must reproduce
 * exactly, runs that stay whole included. */
std::vector<sord_triple> plain_idsets(const std::vector<std::vector<int32_t>> &sets, int vmax) {
  const int m = (int)sets.size();
  // The first groups are named by set length, so new group numbers start above both vmax and the
  // longest set and cannot meet one in use.
  int32_t maxgroup = vmax;
  for (auto &s : sets) maxgroup = std::max(maxgroup, (int32_t)s.size());
  // Stable bucketing: keys in the order they first appear, and within a key the triples in their
  // old order. Keys 5, 2, 5 come out as 5, 5, 2.
  auto firstfit = [](std::vector<sord_triple> run) {
    std::vector<int32_t> keys;
    for (auto &t : run)
      if (std::find(keys.begin(), keys.end(), t.key) == keys.end()) keys.push_back(t.key);
    std::vector<sord_triple> out;
    for (int32_t k : keys)
      for (auto &t : run)
        if (t.key == k) out.push_back(t);
    return out;
  };
  std::vector<sord_triple> init;
  // A triple is key, id, group. Key and group both start as the length, so the first bucketing
  // separates sets of different length.
  for (int k = 0; k < m; ++k) init.push_back({(int32_t)sets[k].size(), k + 1, (int32_t)sets[k].size()});
  std::vector<sord_triple> cur = firstfit(init), res;
  std::vector<int> pos(m, 0);
  while (!cur.empty()) {
    std::vector<sord_triple> nxt;
    for (size_t i = 0; i < cur.size();) {
      size_t j = i + 1;
      while (j < cur.size() && cur[j].key == cur[i].key && cur[j].group == cur[i].group) ++j;
      const int s0 = cur[i].id - 1;
      // A run is finished when it has one set or its values are used up. Looking at the first set
      // is enough, since all sets of a run have the same length and have been read equally far.
      if (j - i == 1 || pos[s0] >= (int)sets[s0].size()) {
        // Finished runs are appended in the round they finish, so the result is not sorted by id
        // or group.
        res.insert(res.end(), cur.begin() + i, cur.begin() + j);
      } else {
        std::vector<sord_triple> run(cur.begin() + i, cur.begin() + j);
        // Moves each set of the run on by one value; the key is that value plus one.
        for (auto &t : run) t.key = sets[t.id - 1][pos[t.id - 1]++] + 1;
        run = firstfit(run);
        int32_t group = cur[i].group;
        for (size_t t = 0; t < run.size(); ++t) {
          // The first bucket keeps the old group and only later ones get a new number. For {0,1},
          // {0,2}, {1,2} with vmax 3 the first round gives groups 2, 2, 4 and the second splits
          // the pair into 2 and 5. The third set finishes a round earlier, so the ids come out as
          // 3, 1, 2.
          if (t > 0 && run[t].key != run[t - 1].key) group = ++maxgroup;
          run[t].group = group;
        }
        nxt.insert(nxt.end(), run.begin(), run.end());
      }
      i = j;
    }
    cur = nxt;
  }
  return res;
}

/* Families with many repeats, long common prefixes and late differences:
 * runs that stay whole for many rounds next to runs that split late. */
TEST(SordIdsets, SameSequenceAsPlainRefinement) {
  CountingMM m;
  std::mt19937 rng(11);
  for (int trial = 0; trial < 40; ++trial) {
    const int vmax = 20 + (int)(rng() % 200);
    std::vector<std::vector<int32_t>> pool;
    for (int p = 0; p < 6; ++p) {
      std::set<int32_t> s;
      const int l = (int)(rng() % (vmax / 2 + 1));
      for (int k = 0; k < l; ++k) s.insert((int32_t)(rng() % vmax));
      pool.emplace_back(s.begin(), s.end());
      /* near copies: one value changed, at the end or anywhere */
      for (int c = 0; c < 2 && !pool.back().empty(); ++c) {
        std::vector<int32_t> v = pool.back();
        const size_t at = c == 0 ? v.size() - 1 : rng() % v.size();
        std::set<int32_t> t(v.begin(), v.end());
        // Erase and insert keep the set sorted. If the new value is already present, the copy ends
        // up one shorter and falls into another length group.
        t.erase(v[at]);
        t.insert((int32_t)(rng() % vmax));
        pool.emplace_back(t.begin(), t.end());
      }
    }
    std::vector<std::vector<int32_t>> sets;
    const int m2 = 1 + (int)(rng() % 120);
    for (int k = 0; k < m2; ++k) sets.push_back(pool[rng() % pool.size()]);
    const int mm2 = (int)sets.size();
    std::vector<int32_t *> ptrs(mm2);
    std::vector<int32_t> lens(mm2);
    for (int k = 0; k < mm2; ++k) {
      ptrs[k] = sets[k].data();
      lens[k] = (int32_t)sets[k].size();
    }
    sord_triple *out = nullptr;
    // Here the sets go in without an end marker; check_idsets below repeats the call with one.
    ASSERT_EQ(sord_idsets(ptrs.data(), lens.data(), mm2, vmax, &out, m.mm), 1);
    const std::vector<sord_triple> want = plain_idsets(sets, vmax);
    // Checked first, since the loop below indexes want up to mm2.
    ASSERT_EQ(want.size(), (size_t)mm2);
    for (int k = 0; k < mm2; ++k) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " entry " + std::to_string(k));
      EXPECT_EQ(out[k].id, want[k].id);
      EXPECT_EQ(out[k].group, want[k].group);
      // The leftover key is compared as well, so a shortcut for runs that stay whole must leave
      // the same key as the round-by-round version.
      EXPECT_EQ(out[k].key, want[k].key);
    }
    check_idsets(sets, vmax, m.mm);
    memman_free(m.mm, out);
  }
  EXPECT_EQ(m.outstanding(), 0);
}

TEST(SordIdsets, AllocationFailure) {
  CountingMM m;
  std::vector<int32_t> a = {0, 1}, b = {0, 1};
  int32_t *ptrs[2] = {a.data(), b.data()};
  int32_t lens[2] = {2, 2};
  // Refuses the first, second and third allocation in turn; each must make the call return 0 with
  // all earlier blocks given back.
  for (long k = 1; k <= 3; ++k) {
    m.failat(k);
    // A non-null start value, so that the null found afterwards must have been written by the
    // call.
    sord_triple *out = reinterpret_cast<sord_triple *>(&m);
    EXPECT_EQ(sord_idsets(ptrs, lens, 2, 2, &out, m.mm), 0);
    EXPECT_EQ(out, nullptr);
    m.failat(0);
    EXPECT_EQ(m.outstanding(), 0);
  }
}

/* ---- the set-up ---- */

/* Every live list starts with its header, the live entries are the
 * supervariables adjacent to some member (ascending), and live adds up. */
void check_setup(const Graph &gr, const Built &b) {
  const sordgraph &g = b.g;
  const int n = gr.n;
  // Maps each node to the supervariable that holds it, filled by walking the chains; -1 means not
  // reached yet.
  std::vector<int> leader(n, -1);
  for (int i = 0; i < n; ++i) {
    if (g.nv[i] < 0) continue;
    int x = i;
    // A chain has nv + 1 nodes, so next is followed nv times and the link of the last node is not
    // read.
    for (int k = 0; k <= g.nv[i]; ++k) {
      ASSERT_EQ(leader[x], -1) << "node " << x << " in two chains";
      leader[x] = i;
      if (k < g.nv[i]) x = g.next[x];
    }
    EXPECT_EQ(g.last[i], x);
  }
  int64_t live = 0;
  for (int i = 0; i < n; ++i) {
    // A node in no chain would have been dropped from the ordering.
    ASSERT_GE(leader[i], 0) << "node " << i << " lost";
    if (g.nv[i] < 0) {
      // A node merged into another gives up its list entirely, header included.
      EXPECT_EQ(g.len[i], 0);
      continue;
    }
    ASSERT_EQ(g.adj[g.start[i]], ~i);
    EXPECT_EQ(g.elen[i], 0);
    live += g.len[i];
    // Built from the graph itself: the leaders of all neighbours of all members, without the
    // supervariable's own.
    std::set<int> want;
    for (int x = 0; x < n; ++x)
      if (leader[x] == i)
        for (int u : gr.adj[x])
          if (leader[u] != i) want.insert(leader[u]);
    std::vector<int> got;
    // Entries of merged nodes may remain in a list, so only those of live variables are compared.
    for (int u : b.list(i))
      if (g.nv[u] >= 0) got.push_back(u);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end())) << i;
    EXPECT_EQ(std::set<int>(got.begin(), got.end()), want) << i;
    // The set comparison above would hide a neighbour listed twice; the count does not.
    EXPECT_EQ(got.size(), want.size()) << i;
  }
  EXPECT_EQ(live, g.live);
  for (int i = 0; i < n; ++i) {
    // The set-up uses tag and buf as work space and must hand both back cleared.
    EXPECT_EQ(g.tag[i], 0);
    EXPECT_EQ(g.buf[i], 0);
  }
}

TEST(SordGraph, CompleteGraphIsOneSupervariable) {
  CountingMM m;
  Graph gr = complete(7);
  Built b(lower(gr), m.mm);
  ASSERT_TRUE(b.ok);
  check_setup(gr, b);
  int live = 0;
  for (int i = 0; i < 7; ++i)
    if (b.g.nv[i] >= 0) {
      ++live;
      EXPECT_EQ(b.g.nv[i], 6);
      // All neighbours lie inside the supervariable, which leaves only the header word.
      EXPECT_EQ(b.g.len[i], 1);
    }
  EXPECT_EQ(live, 1);
}

TEST(SordGraph, SmallCases) {
  CountingMM m;
  {
    /* two nodes adjacent only to each other: closed twins */
    Graph gr = path(2);
    Built b(lower(gr), m.mm);
    ASSERT_TRUE(b.ok);
    check_setup(gr, b);
    EXPECT_EQ(b.g.nv[0], 1);
    EXPECT_EQ(b.g.nv[1], -1);
    EXPECT_GE(b.g.last[b.g.next[0]], 0); /* adjacent: no twin flag */
  }
  {
    /* the ends of a path of three: independent twins */
    Graph gr = path(3);
    Built b(lower(gr), m.mm);
    ASSERT_TRUE(b.ok);
    check_setup(gr, b);
    EXPECT_EQ(b.g.nv[0], 1);
    EXPECT_EQ(b.g.nv[2], -1);
    EXPECT_EQ(b.g.next[0], 2);
    // The negative last marks independent twins, and its size is their number: -2 for the two path
    // ends, -8 for the eight leaves of the star below.
    EXPECT_EQ(b.g.last[b.g.next[0]], -2);
    EXPECT_EQ(b.list(1), (std::vector<int>{0, 2})); /* the dead member stays listed */
  }
  {
    /* isolated nodes keep a header-only list and are never merged */
    Graph gr(4);
    gr.edge(1, 2);
    Built b(lower(gr), m.mm);
    ASSERT_TRUE(b.ok);
    check_setup(gr, b);
    // Nodes 0 and 3 have the same empty neighbourhood, yet each stays a supervariable of weight 1.
    EXPECT_EQ(b.g.nv[0], 0);
    EXPECT_EQ(b.g.nv[3], 0);
    EXPECT_EQ(b.g.len[0], 1);
    EXPECT_EQ(b.g.len[3], 1);
  }
  {
    /* a star: all leaves are one twin supervariable */
    Graph gr(9);
    for (int v = 1; v < 9; ++v) gr.edge(0, v);
    Built b(lower(gr), m.mm);
    ASSERT_TRUE(b.ok);
    check_setup(gr, b);
    // Eight leaves in one supervariable: nv is the weight less one.
    EXPECT_EQ(b.g.nv[1], 7);
    EXPECT_EQ(b.g.last[b.g.next[1]], -8);
  }
  EXPECT_EQ(m.outstanding(), 0);
}

TEST(SordGraph, ClassesKeepTwinsApart) {
  CountingMM m;
  struct Case {
    Graph gr;
    std::vector<int> classes;
    // Expected nv for each node: weight less one for a leader, -1 for a node merged away.
    std::vector<int> nv;
  };
  Graph k3 = complete(3);
  // Twins merge only within a class. In {1, 0, 1} on the path the two ends still merge, as the
  // class of the middle node does not matter. In the triangle the closed twins 0 and 2 merge and 1
  // stays alone.
  std::vector<Case> cases = {
      {path(2), {0, 1}, {0, 0}},
      {path(2), {4, 4}, {1, -1}},
      {path(3), {0, 0, 1}, {0, 0, 0}},
      {path(3), {1, 0, 1}, {1, 0, -1}},
      {k3, {2, 1, 2}, {1, 0, -1}},
  };
  for (auto &c : cases) {
    Built b(lower(c.gr), m.mm, 0, c.classes.data());
    ASSERT_TRUE(b.ok);
    check_setup(c.gr, b);
    EXPECT_EQ(std::vector<int>(b.g.nv, b.g.nv + c.gr.n), c.nv);
  }
  /* a star whose leaves fall into two classes: two twin groups */
  Graph star(7);
  for (int v = 1; v < 7; ++v) star.edge(0, v);
  // Leaves 1, 3, 5 are in one class and 2, 4, 6 in the other, so each group weighs 3: nv 2 and a
  // twin mark of -3.
  std::vector<int> cl = {0, 1, 2, 1, 2, 1, 2};
  Built b(lower(star), m.mm, 0, cl.data());
  ASSERT_TRUE(b.ok);
  check_setup(star, b);
  EXPECT_EQ(b.g.nv[1], 2);
  EXPECT_EQ(b.g.nv[2], 2);
  EXPECT_EQ(b.g.last[b.g.next[1]], -3);
  EXPECT_EQ(b.g.last[b.g.next[2]], -3);
}

TEST(SordGraph, RandomGraphsKeepTheirAdjacency) {
  CountingMM m;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    /* leaves hung on a few nodes give open twins, cliques closed ones */
    Graph gr = random(300, 2.0 + seed, seed);
    // Fifty nodes hung on the five hubs 0 to 4. Those that have no other edge and share a hub are
    // open twins.
    for (int v = 250; v < 300; ++v) gr.edge(v, v % 5);
    for (int a = 200; a < 210; ++a)
      for (int c = a + 1; c < 210; ++c) gr.edge(a, c);
    Built b(lower(gr), m.mm);
    ASSERT_TRUE(b.ok);
    check_setup(gr, b);
  }
  EXPECT_EQ(m.outstanding(), 0);
}

/* Dense patterns (sorted lists, many entries a node) are scattered into the
 * store a block of regions at a time; the same pattern with every list
 * reversed is scattered plainly.  Both set-ups keep the adjacency and are
 * the same word for word. */
TEST(SordGraph, DenseSetUpMatchesPlainScatter) {
  CountingMM m;
  std::mt19937 rng(3);
  Graph dense(1400);
  for (int i = 0; i < dense.n; ++i)
    for (int t = 0; t < 40; ++t) dense.edge(i, (int)(rng() % dense.n));
  /* a block of equal closed neighbourhoods that twins merge */
  for (int a = 600; a < 700; ++a)
    for (int c = a + 1; c < 700; ++c) dense.edge(a, c);
  for (const Graph &gr : {dense, complete(1100)}) {
    SCOPED_TRACE(gr.n);
    const Pattern p = lower(gr);
    // Makes sure the pattern really is dense, at least 32 entries a node on average, should the
    // generated graph ever change.
    ASSERT_GE((int64_t)p.subs.size(), 32 * (int64_t)p.n);
    Pattern rev = p;
    // Only the order inside each list changes, so counts and starts still fit and both patterns
    // describe the same graph.
    for (int i = 0; i < p.n; ++i)
      std::reverse(rev.subs.begin() + rev.starts[i], rev.subs.begin() + rev.starts[i] + rev.counts[i]);
    Built a(p, m.mm), b(rev, m.mm);
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(b.ok);
    check_setup(gr, a);
    EXPECT_EQ(a.g.used, b.g.used);
    EXPECT_EQ(a.g.live, b.g.live);
    for (int i = 0; i < p.n; ++i) {
      ASSERT_EQ(a.g.nv[i], b.g.nv[i]) << i;
      ASSERT_EQ(a.g.start[i], b.g.start[i]) << i;
      ASSERT_EQ(a.list(i), b.list(i)) << i;
    }
    // Compares the raw store up to used, which also covers words that belong to no live list.
    for (int32_t k = 0; k < a.g.used; ++k) ASSERT_EQ(a.g.adj[k], b.g.adj[k]) << k;
    for (int i = 0; i < p.n; ++i) ASSERT_EQ(a.g.tag[i], 0) << i;
  }
  EXPECT_EQ(m.outstanding(), 0);
}

TEST(SordGraph, RelabelledSetUpMatchesSetUpOfTheRelabelledPattern) {
  CountingMM m;
  for (unsigned seed = 1; seed <= 5; ++seed) {
    Graph gr = random(250, 3.0, seed);
    for (int v = 200; v < 250; ++v) gr.edge(v, v % 7);
    const int n = gr.n;
    std::vector<int> order(n), iorder(n);
    for (int k = 0; k < n; ++k) order[k] = k;
    std::mt19937 rng(seed);
    std::shuffle(order.begin(), order.end(), rng);
    // order maps a new label to the old node and iorder the other way round; sord_graphperm takes
    // both, and they must be inverse to each other.
    for (int k = 0; k < n; ++k) iorder[order[k]] = k;
    /* the pattern with every edge under a random endpoint */
    Pattern any;
    any.n = n;
    std::vector<std::vector<int>> lists(n);
    lists.assign(n, {});
    for (int i = 0; i < n; ++i)
      for (int j : gr.adj[i])
        if (j > i) {
          if (rng() & 1)
            lists[i].push_back(j);
          else
            lists[j].push_back(i);
        }
    for (int i = 0; i < n; ++i) {
      any.starts.push_back((int)any.subs.size());
      any.counts.push_back((int)lists[i].size());
      for (int j : lists[i]) any.subs.push_back(j);
    }
    // The same graph with its nodes renamed through iorder. Its ordinary set-up is the reference
    // for the relabelled one.
    Graph rel(n);
    for (int i = 0; i < n; ++i)
      for (int j : gr.adj[i]) rel.edge(iorder[i], iorder[j]);

    Built direct(lower(rel), m.mm);
    ASSERT_TRUE(direct.ok);
    check_setup(rel, direct);
    // The last argument is false because the set-up is left to the sord_graphperm call below.
    Built perm(lower(rel), m.mm, 0, nullptr, -1, false);
    ASSERT_EQ(sord_graphperm(n, any.counts.data(), any.starts.data(), any.subs.data(),
                             order.data(), iorder.data(), &perm.g, nullptr, m.mm),
              1);
    check_setup(rel, perm);
    for (int k = 0; k < n; ++k) {
      ASSERT_EQ(perm.g.nv[k], direct.g.nv[k]) << k;
      ASSERT_EQ(perm.g.len[k], direct.g.len[k]) << k;
      // Merged nodes have no list to compare; for them the equal nv and len above are enough.
      if (direct.g.nv[k] >= 0) {
        EXPECT_EQ(perm.list(k), direct.list(k)) << k;
        EXPECT_EQ(perm.g.last[k], direct.g.last[k]) << k;
        // next has a meaning only for a supervariable with more than one member.
        if (direct.g.nv[k] > 0) {
          EXPECT_EQ(perm.g.next[k], direct.g.next[k]) << k;
        }
      }
    }
  }
  EXPECT_EQ(m.outstanding(), 0);
}

TEST(SordGraph, AllocationFailureReturnsZero) {
  Graph gr = random(200, 3.0, 9);
  // Leaves on three hubs give the set-up twins to merge, so the grouping of sets has work to do
  // and its allocations are part of the sweep.
  for (int v = 150; v < 200; ++v) gr.edge(v, v % 3);
  Pattern p = lower(gr);
  CountingMM m;
  int wrong = 0;
  // The lambda puts a graph that was built through the full check, so surviving a refusal with a
  // damaged graph would count as an error too.
  int failures = setup_sweep(p, m, &wrong, [&](const Built &b) { check_setup(gr, b); });
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(failures, 5); /* pointers, two rounds of set grouping */
  EXPECT_EQ(m.outstanding(), 0);
}

#ifndef NDEBUG
// Built only without NDEBUG, as the message is expected from debug builds.
TEST(SordGraphDeath, EdgeUnderItsLargerEndpoint) {
  Pattern p;
  p.n = 3;
  p.counts = {1, 0, 1};
  p.starts = {0, 1, 1};
  p.subs = {2, 0}; /* the edge 0-2, then 2-0 once more under 2 */
  // EXPECT_EXIT matches its pattern against stderr only, so the child first sends stdout there
  // with dup2. The set-up must end the process with exit code 1 and not return.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        CountingMM m;
        Built b(p, m.mm);
      },
      ::testing::ExitedWithCode(1), "not listed under its smaller endpoint");
}
#endif

}  // namespace
