/*
 * Checks routines that group items whose integer key lists are equal, read in order and with
 * switched-off keys left out. The lists are handed over as arrays, and a routine answers with
 * group heads and a link array; chains() turns these into explicit groups, which are compared with
 * a reference grouping built in a std::map. The head work array has to come back in its empty
 * state, which is 0 for the partition and position variants and n for the all-items variant. A
 * death test covers work arrays that are too short.
 */
#include "misc/dupsub.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

/* Key lists of n items in one array, item x at keys[ifir[x] ..). */
struct Lists {
  std::vector<int> ifir, cnt, keys;
  explicit Lists(const std::vector<std::vector<int>> &l) {
    for (const auto &v : l) {
      // The offset is taken before the keys are appended, so an empty list shares the start of the
      // list after it: {1, 2}, {}, {3} gives ifir 0 2 2 and cnt 2 0 1.
      ifir.push_back((int)keys.size());
      cnt.push_back((int)v.size());
      keys.insert(keys.end(), v.begin(), v.end());
    }
    keys.push_back(0); /* never empty */
  }
  int n() const { return (int)ifir.size(); }
};

struct Groups {
  std::vector<int> heads;
  std::vector<std::vector<int>> members; /* head first, in link order */
};

/* Follows the link chains from the heads; every chain ends in nil. */
Groups chains(const std::vector<int> &heads, const std::vector<int> &link, int nil) {
  Groups g;
  g.heads = heads;
  for (int h : heads) {
    std::vector<int> m;
    for (int x = h; x != nil; x = link[x]) {
      m.push_back(x);
      // A chain of distinct items has at most link.size() entries, so a longer one runs in a
      // cycle. The break ends the walk, and the repeated item then fails the "twice" check in
      // expectPartition.
      if (m.size() > link.size()) break;
    }
    g.members.push_back(m);
  }
  return g;
}

// Drops each key k with filter[k] == 0 and keeps the others in order; a null filter keeps them
// all. With key 5 off, {5, 5, 1, 2, 5} becomes {1, 2}.
std::vector<int> filtered(const std::vector<int> &l, const std::vector<int> *filter) {
  std::vector<int> f;
  for (int k : l)
    if (!filter || (*filter)[k]) f.push_back(k);
  return f;
}

/* The groups are exactly the classes of equal filtered sequences among
 * items, and the empty class, when present, comes last. */
void expectPartition(const Groups &g, const std::vector<std::vector<int>> &l,
                     const std::vector<int> &items, const std::vector<int> *filter) {
  std::map<std::vector<int>, std::set<int>> want;
  for (int x : items) want[filtered(l[x], filter)].insert(x);
  // As many groups as classes, together with groups that are disjoint and each equal to a class,
  // means that no class is missing.
  ASSERT_EQ(g.members.size(), want.size());
  std::set<int> all;
  for (size_t i = 0; i < g.members.size(); ++i) {
    const auto &m = g.members[i];
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0], g.heads[i]);
    auto key = filtered(l[m[0]], filter);
    // If the group's first member is not a listed item of its class, the lookup yields a set
    // without it, perhaps a new empty one, and the comparison fails.
    EXPECT_EQ(want[key], std::set<int>(m.begin(), m.end())) << "group " << i;
    for (int x : m) EXPECT_TRUE(all.insert(x).second) << "item " << x << " twice";
    if (key.empty()) {
      EXPECT_EQ(i, g.members.size() - 1) << "empty lists not last";
    }
  }
}

// Carries head and link beside the decoded groups, so that a test can also check what the routine
// left in its arrays.
struct Outcome {
  Groups g;
  std::vector<int> head, link;
};

// Runs dubsup_partition on the given items, at most one per list, and decodes the answer. Both
// list and count serve as input and output: the items go in, and the group heads come back in the
// first count places. Chains end in n. The fill values -5 and -9 are no item numbers, so a link
// entry that was not written still shows.
Outcome partition(const std::vector<std::vector<int>> &l, int m, const std::vector<int> &items,
              const std::vector<int> *filter) {
  Lists L(l);
  const int n = L.n();
  Outcome r;
  std::vector<int> list(n, -5), pos(n, -5);
  std::copy(items.begin(), items.end(), list.begin());
  r.link.assign(n, -9);
  r.head.assign(m, 0);
  int count = (int)items.size();
  dubsup_partition(nullptr, n, m, L.ifir.data(), L.cnt.data(), L.keys.data(),
                   filter ? filter->data() : nullptr, &count, list.data(), r.link.data(), n,
                   pos.data(), m, r.head.data());
  r.g = chains(std::vector<int>(list.begin(), list.begin() + count), r.link, n);
  return r;
}

// Gives -1 when x is in no group. Two lost items would therefore look as if they shared a group;
// the expectPartition call made before this one catches that.
int groupOf(const Groups &g, int x) {
  for (size_t i = 0; i < g.members.size(); ++i)
    if (std::count(g.members[i].begin(), g.members[i].end(), x)) return (int)i;
  return -1;
}

TEST(Dupsub, SequencesNotSets) {
  struct Case {
    const char *name;
    std::vector<std::vector<int>> lists;
    int a, b;
    bool same;
  } cases[] = {
      {"order matters", {{1, 2}, {2, 1}}, 0, 1, false},
      {"prefix is not equal", {{1, 2, 3}, {1, 2}}, 0, 1, false},
      {"prefix, longer first", {{1, 2}, {1, 2, 3}, {1, 2}}, 0, 2, true},
      {"prefix, longer first 2", {{1, 2}, {1, 2, 3}, {1, 2}}, 0, 1, false},
      {"equal", {{4, 0, 3}, {7}, {4, 0, 3}}, 0, 2, true},
      {"filtered key", {{5, 1}, {1}}, 0, 1, true},
      {"filtered key inside", {{1, 5, 2}, {1, 2}, {5, 5, 1, 2, 5}}, 0, 2, true},
  };
  std::vector<int> filter(8, 1);
  // Key 5 is off in all cases, so {5, 1} and {1} both reduce to {1}, while the cases without a 5
  // are compared as written.
  filter[5] = 0;
  for (const Case &c : cases) {
    std::vector<int> items(c.lists.size());
    for (size_t i = 0; i < items.size(); ++i) items[i] = (int)i;
    Outcome r = partition(c.lists, 8, items, &filter);
    expectPartition(r.g, c.lists, items, &filter);
    EXPECT_EQ(groupOf(r.g, c.a) == groupOf(r.g, c.b), c.same) << c.name;
    EXPECT_EQ(r.head, std::vector<int>(8, 0)) << c.name;
  }
}

TEST(Dupsub, EmptyListsFormTheLastGroup) {
  std::vector<std::vector<int>> l = {{}, {3}, {5}, {3, 2}, {}, {5, 5}, {3}};
  std::vector<int> filter(6, 1);
  filter[5] = 0;
  Outcome r = partition(l, 6, {0, 1, 2, 3, 4, 5, 6}, &filter);
  expectPartition(r.g, l, {0, 1, 2, 3, 4, 5, 6}, &filter);
  // Items 0 and 4 are empty from the start, and 2 and 5 hold nothing but the filtered key 5. With
  // {3} for items 1 and 6 and {3, 2} for item 3, this makes three groups.
  ASSERT_EQ(r.g.members.size(), 3u);
  std::vector<int> last = r.g.members.back();
  std::sort(last.begin(), last.end());
  EXPECT_EQ(last, (std::vector<int>{0, 2, 4, 5}));
  EXPECT_EQ(r.head, std::vector<int>(6, 0));
}

TEST(Dupsub, NoItemsAndOneItem) {
  std::vector<std::vector<int>> l = {{1, 2}, {0}, {2}};
  Outcome r = partition(l, 3, {}, nullptr);
  EXPECT_TRUE(r.g.heads.empty());
  EXPECT_EQ(r.link, std::vector<int>(3, -9)); /* nothing written */
  r = partition(l, 3, {1}, nullptr);
  ASSERT_EQ(r.g.heads, (std::vector<int>{1}));
  // The lone listed item ends its chain at once with nil, here n = 3, while the entries of
  // unlisted items keep their fill value.
  EXPECT_EQ(r.link[1], 3);
  EXPECT_EQ(r.link[0], -9);
  EXPECT_EQ(r.link[2], -9);
}

TEST(Dupsub, RandomListsAgainstAReferenceGrouping) {
  std::mt19937 rng(3);
  for (int t = 0; t < 60; ++t) {
    const int n = 1 + (int)(rng() % 80), m = 1 + (int)(rng() % 12);
    /* A few distinct patterns, copied so that groups are large. */
    std::vector<std::vector<int>> pats(1 + rng() % 6);
    for (auto &p : pats) {
      int len = (int)(rng() % 6);
      for (int k = 0; k < len; ++k) p.push_back((int)(rng() % m));
    }
    std::vector<std::vector<int>> l(n);
    for (auto &v : l) {
      v = pats[rng() % pats.size()];
      // Dropping the last key or adding one gives prefixes and extensions of a shared pattern, the
      // near misses that the grouping has to keep apart.
      if (rng() % 4 == 0 && !v.empty()) v.pop_back();
      if (rng() % 5 == 0) v.push_back((int)(rng() % m));
    }
    std::vector<int> items;
    // About two thirds of the items are listed, then shuffled, so the result may rely neither on a
    // complete list nor on ascending order.
    for (int x = 0; x < n; ++x)
      if (rng() % 3) items.push_back(x);
    std::shuffle(items.begin(), items.end(), rng);
    std::vector<int> filter(m);
    for (auto &f : filter) f = rng() % 4 != 0;
    const bool usefilter = t % 2;
    Outcome r = partition(l, m, items, usefilter ? &filter : nullptr);
    expectPartition(r.g, l, items, usefilter ? &filter : nullptr);
    EXPECT_EQ(r.head, std::vector<int>(m, 0));
    std::set<int> listed(items.begin(), items.end());
    for (int x = 0; x < n; ++x)
      if (!listed.count(x)) {
        EXPECT_EQ(r.link[x], -9) << "unlisted item " << x << " written";
      }
  }
}

TEST(Dupsub, AllItemsVariantInitialisesItsArrays) {
  std::mt19937 rng(8);
  for (int t = 0; t < 20; ++t) {
    const int n = 1 + (int)(rng() % 50), m = 1 + (int)(rng() % 6);
    std::vector<std::vector<int>> l(n);
    for (auto &v : l) {
      int len = (int)(rng() % 4);
      for (int k = 0; k < len; ++k) v.push_back((int)(rng() % m));
    }
    std::vector<int> filter(m, 1);
    // With a single key, switching it off would empty all the lists, so it stays on.
    if (m > 1) filter[rng() % m] = 0;
    Lists L(l);
    // This variant takes no item list and must set up its arrays itself; the fill of 77 and the
    // count of -3 would spoil the result if it read them first.
    std::vector<int> list(n, 77), link(n, 77), pos(n, 77), head(m, 77);
    int count = -3;
    dupsub_iden(nullptr, n, m, L.ifir.data(), L.cnt.data(), L.keys.data(), filter.data(), &count,
                list.data(), link.data(), pos.data(), head.data());
    std::vector<int> all(n);
    for (int x = 0; x < n; ++x) all[x] = x;
    Groups g = chains(std::vector<int>(list.begin(), list.begin() + count), link, n);
    expectPartition(g, l, all, &filter);
    EXPECT_EQ(head, std::vector<int>(m, n)); /* nil means empty here */
  }
}

TEST(Dupsub, PositionVariantGroupsThroughListPointers) {
  std::mt19937 rng(21);
  for (int t = 0; t < 20; ++t) {
    const int nitems = 5 + (int)(rng() % 30), m = 1 + (int)(rng() % 5);
    std::vector<std::vector<int>> l(nitems);
    for (auto &v : l) {
      int len = (int)(rng() % 4);
      for (int k = 0; k < len; ++k) v.push_back((int)(rng() % m));
    }
    std::vector<const int *> ptr(nitems);
    std::vector<int> cnt(nitems);
    static const int none = 0;
    for (int i = 0; i < nitems; ++i) {
      // data() of an empty vector may be null, so an empty list points at a static int instead,
      // with a count of 0.
      ptr[i] = l[i].empty() ? &none : l[i].data();
      cnt[i] = (int)l[i].size();
    }
    /* Positions name a subset of the items in shuffled order. */
    std::vector<int> items(nitems);
    for (int i = 0; i < nitems; ++i) items[i] = i;
    std::shuffle(items.begin(), items.end(), rng);
    // Cutting 0 to 3 items off the shuffled order leaves a subset. As nitems is at least 5, n is
    // at least 2.
    const int n = nitems - (int)(rng() % 4);
    items.resize(n);
    std::vector<int> filter(m, 1);
    filter[0] = t % 2;
    std::vector<int> pos(n), head(m, 0), link(n), blocks(n), groups(n);
    int count = 0;
    // Heads and links name positions 0 to n-1 in items, not the items themselves: position p
    // stands for the list ptr[items[p]] with cnt[items[p]] keys.
    dup_suubiden(nullptr, n, m, items.data(), pos.data(), cnt.data(), filter.data(), ptr.data(),
                 head.data(), link.data(), blocks.data(), &count, groups.data());
    Groups g = chains(std::vector<int>(groups.begin(), groups.begin() + count), link, n);
    /* Map positions back to items and compare with the reference. */
    std::vector<std::vector<int>> byposition(n);
    for (int p = 0; p < n; ++p) byposition[p] = l[items[p]];
    std::vector<int> positions(n);
    for (int p = 0; p < n; ++p) positions[p] = p;
    std::map<std::vector<int>, std::set<int>> want;
    for (int p : positions) want[filtered(byposition[p], &filter)].insert(p);
    ASSERT_EQ(g.members.size(), want.size());
    for (const auto &mem : g.members)
      EXPECT_EQ(want[filtered(byposition[mem[0]], &filter)], std::set<int>(mem.begin(), mem.end()));
    EXPECT_EQ(head, std::vector<int>(m, 0));
  }
}

// Runs in the child process of a death test. EXPECT_EXIT matches what arrives on stderr, so stdout
// is sent there first and a report on either stream is seen.
void shortWork(int worksize, int worksize2) {
  dup2(2, 1);
  std::vector<int> ifir = {0, 1}, cnt = {1, 1}, keys = {0, 1};
  std::vector<int> list = {0, 1}, link(2), pos(2), head(3, 0);
  int count = 2;
  dubsup_partition(nullptr, 2, 3, ifir.data(), cnt.data(), keys.data(), nullptr, &count,
                   list.data(), link.data(), worksize, pos.data(), worksize2, head.data());
}

// Two items demand 2 places of the first work array and m = 3 demands 3 of the second. Each call
// is one short in just one of them, so the numbers in the report tell which check fired.
TEST(DupsubDeath, ShortWorkArrays) {
  EXPECT_EXIT(shortWork(1, 3), ::testing::ExitedWithCode(1),
              "Modul       : dubsup\nProcedure   : dubsup_partition\nCause       : Out of internal "
              "workspace of type \\(1\\) int\\.\nDemand      : 2\nSupply      : 1\n");
  EXPECT_EXIT(shortWork(2, 2), ::testing::ExitedWithCode(1), "Demand      : 3\nSupply      : 2\n");
}

}  // namespace
