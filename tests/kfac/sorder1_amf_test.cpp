/* Approximate minimum fill orderings: known answers, the independent
 * symbolic count on random patterns, classes, allocation failures and
 * progress calls. */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cmath>
#include <map>
#include <memory>

#include "kfac/sorder1_support.h"

using namespace sordtest;

namespace {

/* The answer of a run agrees with the elimination-tree count of its own
 * permutation. */
void expect_consistent(const Graph &g, const Result &r, bool exactflops) {
  ASSERT_EQ(r.rc, 0);
  ASSERT_TRUE(ispermutation(r.perm, g.n));
  Counts c = symbolic(g, r.perm);
  EXPECT_EQ((int64_t)r.nnzl, c.nnzl);
  if (exactflops)
    EXPECT_DOUBLE_EQ(r.flops, c.flops);
  else
    EXPECT_GE(r.flops, c.flops);
}

TEST(SordAmf, KnownAnswers) {
  struct Case {
    const char *name;
    Graph g;
    int nnzl;
    double flops;
    int flag;
  };
  Graph edges(600);
  for (int i = 0; i < 300; ++i) edges.edge(2 * i, 2 * i + 1);
  std::vector<Case> cases = {
      {"path10", path(10), 19, 37.0, 0},
      {"path4", path(4), 7, 13.0, 0},
      {"path57", path(57), 113, 225.0, 0},
      {"K6", complete(6), 21, 91.0, 0},
      {"K1", complete(1), 1, 1.0, 0},
      {"300 edges", edges, 900, 1500.0, 1},
  };
  CountingMM m;
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Result r = amf(lower(c.g), m.mm);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(ispermutation(r.perm, c.g.n));
    EXPECT_EQ(r.nnzl, c.nnzl);
    EXPECT_DOUBLE_EQ(r.flops, c.flops);
    EXPECT_EQ(r.flag, c.flag);
    EXPECT_EQ(symbolic(c.g, r.perm).nnzl, c.nnzl);
    EXPECT_EQ(m.outstanding(), 0);
  }
}

TEST(SordAmf, PathIsEliminatedFromItsEnds) {
  /* Every prefix of the order is a set of end segments of the path. */
  CountingMM m;
  Result r = amf(lower(path(12)), m.mm);
  ASSERT_EQ(r.rc, 0);
  std::vector<char> gone(12, 0);
  for (int k = 0; k < 12; ++k) {
    int v = r.perm[k];
    bool end = (v == 0 || gone[v - 1]) || (v == 11 || gone[v + 1]);
    EXPECT_TRUE(end) << "position " << k << " node " << v;
    gone[v] = 1;
  }
}

TEST(SordAmf, MergedNodesFollowTheirLeader) {
  /* Two cliques of 5 joined by one edge: each clique minus the joint node
   * is one supervariable, so its four nodes are consecutive. */
  Graph g(10);
  for (int a = 0; a < 5; ++a)
    for (int b = a + 1; b < 5; ++b) {
      g.edge(a, b);
      g.edge(5 + a, 5 + b);
    }
  g.edge(4, 5);
  CountingMM m;
  Result r = amf(lower(g), m.mm);
  expect_consistent(g, r, true);
  std::vector<int> pos(10);
  for (int k = 0; k < 10; ++k) pos[r.perm[k]] = k;
  for (int base : {0, 6}) {
    int lo = INT_MAX, hi = -1;
    for (int v = base; v < base + 4; ++v) {
      lo = std::min(lo, pos[v]);
      hi = std::max(hi, pos[v]);
    }
    EXPECT_EQ(hi - lo, 3) << base;
  }
}

TEST(SordAmf, RandomPatternsMatchTheSymbolicCount) {
  struct Case {
    int n;
    double deg;
    unsigned seed;
    int hubs;
    double hubfrac;
  };
  const Case cases[] = {
      {30, 2.0, 1, 0, 0.0},    {200, 3.0, 2, 0, 0.0},   {500, 1.2, 3, 0, 0.0},
      {1000, 6.0, 4, 0, 0.0},  {2000, 4.0, 5, 0, 0.0},  {2000, 2.5, 6, 0, 0.0},
      {800, 3.0, 7, 5, 0.3},   {2000, 3.0, 8, 12, 0.1}, {1500, 8.0, 9, 3, 0.5},
      {2000, 1.0, 10, 4, 0.2}, {300, 40.0, 11, 0, 0.0}, {120, 100.0, 12, 0, 0.0},
  };
  CountingMM m;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " seed=" << c.seed);
    Graph g = random(c.n, c.deg, c.seed, c.hubs, c.hubfrac);
    Pattern p = lower(g);
    Result r = amf(p, m.mm);
    expect_consistent(g, r, false);
    Result again = amf(p, m.mm);
    EXPECT_EQ(again.perm, r.perm);
    EXPECT_EQ(again.nnzl, r.nnzl);
    EXPECT_EQ(m.outstanding(), 0);
  }
}

TEST(SordAmf, GridsMatchTheSymbolicCountExactly) {
  /* Grids have no twins, so the flop count is exact as well. */
  CountingMM m;
  for (Graph g : {grid2(3, 3), grid2(17, 23), grid2(40, 40), grid3(6), grid3(11)}) {
    SCOPED_TRACE(g.n);
    Result r = amf(lower(g), m.mm);
    expect_consistent(g, r, true);
  }
}

TEST(SordAmf, IndependentTwinsWithJoinedNodesAreCountedExactly) {
  /* A star: the leaves are independent twins; the centre is left adjacent to
   * nothing but their element and joins them.  Leaves 1..k: each column
   * holds itself and the centre. */
  CountingMM m;
  for (int k : {2, 3, 8, 20}) {
    Graph g(k + 1);
    for (int v = 1; v <= k; ++v) g.edge(0, v);
    Result r = amf(lower(g), m.mm);
    expect_consistent(g, r, true);
    EXPECT_EQ(r.nnzl, symbolic(g, r.perm).nnzl);
  }
  /* Complete bipartite graphs: both sides are twins. */
  for (auto ab : std::vector<std::pair<int, int>>{{2, 3}, {3, 3}, {7, 9}, {12, 40}}) {
    Graph g(ab.first + ab.second);
    for (int i = 0; i < ab.first; ++i)
      for (int j = 0; j < ab.second; ++j) g.edge(i, ab.first + j);
    Result r = amf(lower(g), m.mm);
    expect_consistent(g, r, true);
  }
}

TEST(SordAmf, ComponentFlag) {
  struct Case {
    const char *name;
    std::vector<int> sizes; /* paths of these lengths, side by side */
    int flag;
  };
  std::vector<int> heavy(32, 10);
  heavy[0] = 11;
  const Case cases[] = {
      {"many small", std::vector<int>(40, 8), 1},     /* 8*32 <= 320 */
      {"one component", {320}, 0},
      {"one heavy", {300, 3, 3, 3, 3, 3, 3, 2}, 0},
      {"just too heavy", heavy, 0}, /* n = 321, 11*32 > 321 */
      {"two of n/32", std::vector<int>(32, 10), 1},
  };
  CountingMM m;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int n = 0;
    for (int s : c.sizes) n += s;
    Graph g(n);
    int base = 0;
    for (int s : c.sizes) {
      for (int i = 0; i + 1 < s; ++i) g.edge(base + i, base + i + 1);
      base += s;
    }
    Result r = amf(lower(g), m.mm);
    expect_consistent(g, r, true);
    EXPECT_EQ(r.flag, c.flag);
  }
}

TEST(SordAmf, DenseNodesComeLast) {
  /* 600 hubs of degree 120 and 10 of degree 180 over 20000 leaves: more
   * than 500 nodes reach the first threshold of 100, so the threshold is
   * raised and only the 10 large hubs are set aside. */
  const int L = 20000, H = 610;
  Graph g = hubs();
  CountingMM m;
  Pattern p = lower(g);
  Result r = amf(p, m.mm);
  expect_consistent(g, r, false);
  std::set<int> tail(r.perm.end() - 10, r.perm.end());
  for (int h = 600; h < H; ++h) EXPECT_TRUE(tail.count(L + h)) << h;

  Built b(p, m.mm);
  ASSERT_TRUE(b.ok);
  sord_initdense(p.n, &b.g, &b.q, 1);
  EXPECT_EQ(b.g.ndense, 10);
  EXPECT_EQ(b.g.staged, 1);
  for (int h = 0; h < H; ++h) EXPECT_EQ(b.g.stage[L + h], h < 600 ? 0 : 1) << h;
}

TEST(SordAmf, NoDenseNodesBelowTheThreshold) {
  CountingMM m;
  Graph g = random(90, 80.0, 3); /* every degree < 100 */
  Pattern p = lower(g);
  Built b(p, m.mm);
  ASSERT_TRUE(b.ok);
  sord_initdense(p.n, &b.g, &b.q, 1);
  EXPECT_EQ(b.g.ndense, 0);
  EXPECT_EQ(b.g.staged, 0);
  /* One node joined to 150 others is dense. */
  Graph s(151);
  for (int v = 1; v <= 150; ++v) s.edge(0, v);
  for (int v = 1; v < 150; ++v) s.edge(v, v + 1);
  Pattern ps = lower(s);
  Built bs(ps, m.mm);
  ASSERT_TRUE(bs.ok);
  sord_initdense(ps.n, &bs.g, &bs.q, 1);
  EXPECT_EQ(bs.g.ndense, 1);
  EXPECT_EQ(bs.g.stage[0], 1);
  EXPECT_EQ(bs.g.staged, 1);
  Result r = amf(ps, m.mm);
  expect_consistent(s, r, true);
  EXPECT_EQ(r.perm.back(), 0);
}

/* ---- classes ---- */

TEST(SordAmfpri, ClassesComeInAscendingOrder) {
  CountingMM m;
  for (unsigned seed : {1u, 2u, 3u}) {
    Graph g = random(400, 5.0, seed, 2, 0.4);
    std::vector<int> classes(400);
    std::mt19937 rng(seed);
    const int vals[3] = {5, 2, 9};
    for (int &c : classes) c = vals[rng() % 3];
    Result r = amfpri(lower(g), classes, m.mm);
    expect_consistent(g, r, false);
    EXPECT_EQ(r.flag, 0);
    for (int k = 1; k < 400; ++k)
      EXPECT_LE(classes[r.perm[k - 1]], classes[r.perm[k]]) << "position " << k;
    EXPECT_EQ(m.outstanding(), 0);
  }
}

TEST(SordAmfpri, ClassesOverrideDegrees) {
  /* The centre of a star has the largest degree but the smallest class. */
  Graph g(30);
  for (int v = 1; v < 30; ++v) g.edge(0, v);
  for (int v = 1; v < 29; ++v) g.edge(v, v + 1);
  std::vector<int> classes(30, 7);
  classes[0] = -3;
  classes[29] = 100;
  CountingMM m;
  Result r = amfpri(lower(g), classes, m.mm);
  expect_consistent(g, r, false);
  EXPECT_EQ(r.perm.front(), 0);
  EXPECT_EQ(r.perm.back(), 29);
}

TEST(SordAmfpri, OneClassOrdersLikeAValidMinimumFill) {
  CountingMM m;
  Graph g = random(700, 4.0, 21, 3, 0.3);
  std::vector<int> classes(700, 4);
  Result r = amfpri(lower(g), classes, m.mm);
  expect_consistent(g, r, false);
  /* the plain path has no classes either: both find the path's optimum */
  Result p = amfpri(lower(path(9)), std::vector<int>(9, 0), m.mm);
  EXPECT_EQ(p.nnzl, 17);
}

TEST(SordAmfpri, TwinsOfDifferentClassesStaySeparate) {
  /* The two ends of a path of three are twins only within one class. */
  CountingMM m;
  Result r = amfpri(lower(path(3)), {1, 0, 2}, m.mm);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.perm, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(r.nnzl, symbolic(path(3), r.perm).nnzl);
}

TEST(SordAmfpri, WaitingTwinsBecomeAdjacentThroughTheElement) {
  /* The leaves of a star are independent twins of a later class; once the
   * centre is eliminated they form a clique. */
  CountingMM m;
  for (int k : {2, 3, 9}) {
    Graph g(k + 1);
    for (int v = 1; v <= k; ++v) g.edge(0, v);
    std::vector<int> classes(k + 1, 1);
    classes[0] = 0;
    Result r = amfpri(lower(g), classes, m.mm);
    expect_consistent(g, r, true);
    EXPECT_EQ(r.perm[0], 0);
    EXPECT_EQ(r.nnzl, (k + 1) + k * (k + 1) / 2);
  }
}

/* ---- A·Aᵀ with clique elements ---- */

TEST(SordAmf, ProductPatternsWithCliqueElements) {
  struct Case {
    int m, ncols, nlong, longlen;
    unsigned seed;
    int denserows; /* negative: also a column of just the dense rows */
    double densefrac;
  };
  /* the last ones have dense rows, which wait while the elements form; an
   * element of dense rows only is still there when they are released */
  const Case cases[] = {
      {300, 400, 6, 40, 1, 0, 0.0},     {1000, 1500, 20, 60, 2, 0, 0.0},
      {2000, 2500, 40, 35, 3, 0, 0.0},  {500, 300, 60, 25, 4, 0, 0.0},
      {1500, 3000, 3, 400, 5, 0, 0.0},  {2000, 2500, 40, 35, 6, 4, 0.3},
      {1200, 1500, 30, 50, 7, 8, 0.15}, {2000, 2500, 10, 35, 8, -60, 0.1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.seed);
    CountingMM mm;
    const int dr = std::abs(c.denserows);
    ColMatrix a = randomA(c.m, c.ncols, c.nlong, c.longlen, c.seed, dr, c.densefrac);
    if (c.denserows < 0) {
      a.cols.emplace_back();
      for (int r = 0; r < dr; ++r) a.cols.back().push_back(r);
    }
    Graph g = aat(a);
    Pattern p = lower(g);
    SpA A(a, mm.mm);
    const long held = mm.outstanding(); /* the matrix record */
    {
      /* the long columns do become elements */
      Built b(p, mm.mm, c.m / 10 + 1);
      ASSERT_TRUE(b.ok);
      sord_colcliques(p.n, &b.g, A.a, nullptr, nullptr, mm.mm);
      EXPECT_GT(b.g.nextra, 0);
    }
    Result r = amf(p, mm.mm, A.a);
    expect_consistent(g, r, false);
    Result again = amf(p, mm.mm, A.a);
    EXPECT_EQ(again.perm, r.perm);
    /* without the elements the order is still valid */
    Result plain = amf(p, mm.mm);
    expect_consistent(g, plain, false);
    EXPECT_EQ(mm.outstanding(), held);
  }
}

/* ---- allocation failures ---- */

/* Fails the k-th allocation for k = 1, 2, ... until a run needs no more;
 * the pairs of the clique elements are the only allocation whose failure
 * leaves a valid order. */
void sweep(const Graph &g, const ColMatrix *a, const std::vector<int> *classes) {
  Pattern p = lower(g);
  CountingMM m;
  std::unique_ptr<SpA> A;
  if (a) A.reset(new SpA(*a, m.mm));
  /* sizes of the allocations of a clean run */
  const size_t pairbytes = a ? a->cols.size() * sizeof(sord_pair) : 0;
  int failures = 0, kept = 0;
  for (long k = 1;; ++k) {
    SCOPED_TRACE(k);
    long before = m.outstanding();
    m.failat(k);
    Result r = classes ? amfpri(p, *classes, m.mm) : amf(p, m.mm, A ? A->a : nullptr);
    bool failed = m.failed();
    m.failat(0);
    EXPECT_EQ(m.outstanding(), before);
    if (!failed) {
      expect_consistent(g, r, false);
      EXPECT_GT(k, 3);
      break;
    }
    ++failures;
    if (r.rc == 0) {
      /* only a refinement was lost */
      ++kept;
      ASSERT_TRUE(a != nullptr) << "an allocation failure went unreported";
      expect_consistent(g, r, false);
    } else {
      ASSERT_EQ(r.rc, 1);
      if (std::all_of(r.perm.begin(), r.perm.end(), [](int v) { return v == -7; })) {
        EXPECT_EQ(r.nnzl, 0);
        EXPECT_EQ(r.flops, 0.0);
        EXPECT_EQ(r.flag, 0);
      }
    }
  }
  EXPECT_GT(failures, 3);
  if (a) {
    EXPECT_EQ(kept, 1) << "pairs of " << pairbytes << " bytes";
  }
}

TEST(SordAmf, AllocationFailureSweep) {
  sweep(random(300, 4.0, 31, 2, 0.5), nullptr, nullptr);
  ColMatrix a = randomA(400, 500, 8, 45, 32);
  sweep(aat(a), &a, nullptr);
  std::vector<int> classes(300);
  for (int v = 0; v < 300; ++v) classes[v] = v % 4;
  sweep(random(300, 4.0, 33), nullptr, &classes);
}

/* ---- progress calls ---- */

struct FakeClock {
  static double now;
  static double step;
  static long reads;
  static double read() {
    ++reads;
    now += step;
    return now;
  }
  FakeClock(double st) {
    now = 1000.0;
    step = st;
    reads = 0;
    sord_putwallclock(&FakeClock::read);
  }
  ~FakeClock() { sord_putwallclock(nullptr); }
};
double FakeClock::now = 0.0, FakeClock::step = 0.0;
long FakeClock::reads = 0;

struct Calls {
  int count = 0;
  int stopat = 0; /* answer nonzero at this call; 0: never */
};
int on_progress(void *h) {
  Calls *c = static_cast<Calls *>(h);
  ++c->count;
  return c->stopat != 0 && c->count >= c->stopat;
}

TEST(SordAmf, ProgressCallsFollowTheInterval) {
  Graph g = grid2(15, 15);
  Pattern p = lower(g);
  CountingMM m;
  Result ref = amf(p, m.mm);
  ASSERT_EQ(ref.rc, 0);
  struct Case {
    double interval;
    int every; /* a call every so many clock reads after the start; 0: none */
  };
  /* The clock advances one second per read: the elapsed time exceeds
   * max(1, trunc(interval)) seconds after that many reads plus one. */
  const Case cases[] = {{0.0, 2}, {0.5, 2}, {1.0, 2}, {1.9, 2}, {2.0, 3}, {4.5, 5}, {-0.5, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.interval);
    FakeClock clock(1.0);
    Calls calls;
    Result r = amf(p, m.mm, nullptr, nullptr, nullptr, c.interval, &calls, on_progress);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.perm, ref.perm);
    if (c.every == 0) {
      EXPECT_EQ(calls.count, 0);
      EXPECT_EQ(FakeClock::reads, 1); /* the start only */
    } else {
      long steps = FakeClock::reads - 1;
      EXPECT_GT(steps, 10);
      EXPECT_EQ(calls.count, steps / c.every);
    }
  }
  /* No function: no clock reads beyond the start. */
  FakeClock clock(100.0);
  Result r = amf(p, m.mm, nullptr, nullptr, nullptr, 0.0, nullptr, nullptr);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(FakeClock::reads, 1);
}

TEST(SordAmf, StopEndsTheRunWithFive) {
  Graph g = random(500, 4.0, 41);
  Pattern p = lower(g);
  CountingMM m;
  Result full = amf(p, m.mm);
  ASSERT_EQ(full.rc, 0);
  std::vector<int> classes(500, 0);
  for (int v = 0; v < 500; v += 3) classes[v] = 1;
  for (bool pri : {false, true}) {
    SCOPED_TRACE(pri);
    FakeClock clock(10.0);
    Calls calls;
    calls.stopat = 3;
    Result r = pri ? amfpri(p, classes, m.mm, 0.0, &calls, on_progress)
                   : amf(p, m.mm, nullptr, nullptr, nullptr, 0.0, &calls, on_progress);
    EXPECT_EQ(r.rc, 5);
    EXPECT_EQ(calls.count, 3);
    /* the counts of the three supervariables taken so far */
    EXPECT_GT(r.nnzl, 0);
    EXPECT_LT(r.nnzl, full.nnzl);
    EXPECT_GT(r.flops, 0.0);
    EXPECT_EQ(m.outstanding(), 0);
  }
}

}  // namespace
