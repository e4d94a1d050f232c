/* Separator cost, gain passes, component moves, flow exchange and the
 * refinement driver, checked against recounts from the original graph. */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "cpub/ivector.h"
#include "kfac/sorder1_sep.h"
#include "kfac/sorder1_support.h"

using namespace sordtest;

namespace {

constexpr int S = 20, SB = S - 1, SW = S - 2, OUTSIDE = 3;

TEST(SordSepcost, KnownValues) {
  const double a = 0.1, X = 0.25;
  const double plain = 2.0 * (1.0 + a * std::sqrt(50.0) / std::sqrt(30.0));
  struct Case {
    int64_t s0, b0, w0;
    double want;
  } cases[] = {
      {0, 0, 0, 2.2},   {-2, 0, 0, 3.2},  /* emptied separator: old cost + 1 */
      {0, -40, 0, 3.2},                   /* ratio 0.2 below X and worse */
      {0, -20, 0, plain},                 /* ratio 0.6: accepted */
      {0, 0, -40, 3.2}, {1, 0, 0, 3.3},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(sord_sepcost(2, 50, 50, c.s0, c.b0, c.w0, a, X), c.want, 1e-12)
        << c.s0 << " " << c.b0 << " " << c.w0;
  EXPECT_NEAR(plain, 2.258199, 1e-6);
  /* no side weight at all: balanced, no division by zero */
  EXPECT_DOUBLE_EQ(sord_sepcost(3, 0, 0, 0, 0, 0, a, X), 3.0 * (1.0 + a * 0.0));
  EXPECT_TRUE(std::isfinite(sord_sepcost(0, 0, 0, 0, 0, 0, a, X)));
  /* a worse ratio that stays above X is priced, not rejected */
  EXPECT_DOUBLE_EQ(sord_sepcost(2, 50, 50, 0, -10, 0, a, X),
                   2.0 * (1.0 + a * std::sqrt(50.0) / std::sqrt(40.0)));
  /* with all offsets 0 an imbalanced split is priced */
  EXPECT_DOUBLE_EQ(sord_sepcost(1, 1, 100, 0, 0, 0, a, X), 1.0 + a * 10.0);
}

TEST(SordSepcost, GainPassTarget) {
  struct Case {
    int64_t b, w;
    double want;
  } cases[] = {
      {95, 100, 0.5},        {100, 95, 0.5},    /* ratio above 0.9 */
      {90, 100, 0.6},        {60, 100, 0.4},    /* two thirds of the ratio */
      {15, 100, 0.2},        {0, 0, 0.5},       /* X floor; no weight is even */
  };
  for (const Case &c : cases) EXPECT_NEAR(sord_septarget(c.b, c.w, 0.2), c.want, 1e-15) << c.b;
}

/* A labelled group in a record, with the elimination graph recounted from
 * the original graph: two live variables are adjacent when a path joins
 * their nodes through eliminated nodes only. */
struct Split {
  Graph gr;
  Pattern p;
  CountingMM m;
  std::unique_ptr<Built> b;
  std::vector<int> lead;              /* original node -> its live leader, -1 eliminated */
  std::vector<std::set<int>> nbr;     /* live leader -> adjacent live leaders */
  std::vector<int> G, stage, wt, tags, work;
  std::vector<char> ingroup;
  int n = 0, k = 0, nsep = 0, stamp = 1, maxsz = 0;
  int64_t size = 0, B = 0, W = 0;
  double cost = 0.0;

  explicit Split(const Graph &g) : gr(g), p(lower(g)) {
    n = g.n;
    b = std::make_unique<Built>(p, m.mm);
    EXPECT_TRUE(b->ok);
    b->g.balance = 0.2;
    b->g.alpha = 0.1;
  }
  sordgraph &rec() { return b->g; }
  int cnt(int v) { return rec().nv[v] + 1; }

  /* Eliminates the given original nodes (those still live leaders). */
  void eliminate(const std::vector<int> &nodes) {
    ivec_zero(n, rec().tag);
    sord_initdense(n, &rec(), &b->q, 0);
    for (int e : nodes) {
      if (rec().nv[e] < 0) continue;
      int d;
      ASSERT_EQ(sord_eliminate(e, &rec(), &b->q, &d, m.mm), 1);
      rec().nv[e] = -2;
      if (b->q.inq[e]) pqueue_remove(&b->q, e);
    }
    for (int v = 0; v < n; ++v)
      if (b->q.inq[v]) pqueue_remove(&b->q, v);
  }

  void recount_graph() {
    lead.assign(n, -1);
    for (int v = 0; v < n; ++v)
      if (rec().nv[v] >= 0)
        for (int x = v, i = 0; i <= rec().nv[v]; ++i, x = rec().next[x]) lead[x] = v;
    nbr.assign(n, {});
    for (int a = 0; a < n; ++a) {
      if (rec().nv[a] < 0) continue;
      std::vector<int> stack, seen(n, 0);
      for (int o = 0; o < n; ++o)
        if (lead[o] == a) stack.push_back(o), seen[o] = 1;
      while (!stack.empty()) {
        int o = stack.back();
        stack.pop_back();
        for (int u : gr.adj[o]) {
          if (seen[u]) continue;
          seen[u] = 1;
          if (lead[u] < 0)
            stack.push_back(u);
          else if (lead[u] != a)
            nbr[a].insert(lead[u]);
        }
      }
    }
  }

  /* side(v) in {SB, SW} for the group's leaders; outside ones stay out.
   * The separator: B-nodes next to a W-node. */
  template <class F>
  void label(F side, unsigned seed, double outside = 0.0) {
    recount_graph();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    stage.assign(n, 0);
    ingroup.assign(n, 0);
    for (int v = 0; v < n; ++v) {
      if (rec().nv[v] < 0) continue;
      if (u(rng) < outside) {
        stage[v] = OUTSIDE;
        continue;
      }
      ingroup[v] = 1;
      stage[v] = side(v);
    }
    std::vector<int> sep;
    for (int v = 0; v < n; ++v)
      if (ingroup[v] && stage[v] == SB)
        for (int x : nbr[v])
          if (ingroup[x] && stage[x] == SW) {
            sep.push_back(v);
            break;
          }
    for (int v : sep) stage[v] = S;
    G.clear();
    for (int v = 0; v < n; ++v)
      if (ingroup[v] && stage[v] == S) G.push_back(v);
    nsep = (int)G.size();
    for (int v = 0; v < n; ++v)
      if (ingroup[v] && stage[v] != S) G.push_back(v);
    k = (int)G.size();
    wt.assign(n, 0);
    maxsz = 0;
    for (int v = 0; v < n; ++v) {
      if (rec().nv[v] < 0) continue;
      int64_t d = cnt(v);
      for (int x : nbr[v]) d += cnt(x);
      wt[v] = (int)(cnt(v) * d);
      if (ingroup[v]) maxsz = std::max(maxsz, cnt(v));
    }
    tags.assign(n, 1);
    work.assign((size_t)sord_seprefwork(n), -77);
    size = B = W = 0;
    for (int v : G) {
      if (stage[v] == S) size += cnt(v);
      if (stage[v] == SB) B += wt[v];
      if (stage[v] == SW) W += wt[v];
    }
    cost = sord_sepcost(size, B, W, 0, 0, 0, rec().alpha, rec().balance);
  }

  bool has_elements() {
    for (int v = 0; v < n; ++v)
      if (rec().nv[v] == -2) return true;
    return false;
  }

  std::vector<int32_t> store() { return std::vector<int32_t>(rec().adj, rec().adj + rec().used); }

  /* Everything a refinement must keep, against recounts. */
  void check(const char *what, bool tracked = true) {
    SCOPED_TRACE(what);
    std::vector<int> seen(n, 0);
    for (int v : G) ++seen[v];
    int64_t s = 0, bb = 0, ww = 0;
    int ns = 0;
    for (int v = 0; v < n; ++v) {
      if (ingroup[v]) {
        ASSERT_EQ(seen[v], 1) << v;
        ASSERT_TRUE(stage[v] == S || stage[v] == SB || stage[v] == SW) << v;
        EXPECT_GT(tags[v], 0) << v;
        if (stage[v] == S) s += cnt(v), ++ns;
        if (stage[v] == SB) bb += wt[v];
        if (stage[v] == SW) ww += wt[v];
        if (stage[v] == SB) {
          for (int x : nbr[v]) EXPECT_FALSE(ingroup[x] && stage[x] == SW) << v << " " << x;
        }
      } else {
        ASSERT_EQ(seen[v], 0) << v;
        if (rec().nv[v] >= 0) {
          EXPECT_EQ(stage[v], OUTSIDE) << v;
        }
      }
      EXPECT_EQ(b->q.inq[v], 0) << v;
    }
    EXPECT_EQ(ns, nsep);
    for (int i = 0; i < nsep; ++i) EXPECT_EQ(stage[G[i]], S) << i;
    if (tracked) {
      EXPECT_EQ(size, s);
      EXPECT_EQ(B, bb);
      EXPECT_EQ(W, ww);
    }
    EXPECT_DOUBLE_EQ(cost, sord_sepcost(s, bb, ww, 0, 0, 0, rec().alpha, rec().balance));
  }

  int heavy() const { return B > W ? SB : SW; }
  int light() const { return B > W ? SW : SB; }

  /* Runs pass number which on side sigma; returns its answer. */
  int pass(int which, int sigma, double t = 0.5) {
    sordgraph *g = &rec();
    switch (which) {
      case 0:
        ++stamp;
        return sord_flowpass(g, stage.data(), wt.data(), G.data(), &nsep, &size, &B, &W, &cost,
                             sigma, S, stamp, k, work.data() + 5 * (int64_t)n, work.data(),
                             tags.data());
      case 1:
        return sord_movesep(sigma, S, k, G.data(), &nsep, tags.data(), &size, &B, &W, &cost,
                            stamp, g, stage.data(), wt.data(), work.data(), &b->q, maxsz, 10, t);
      case 2:
        return sord_movesepx(sigma, S, k, G.data(), &nsep, tags.data(), &size, &B, &W, &cost,
                             stamp, g, stage.data(), wt.data(), work.data(), &b->q, maxsz, 10, t);
      default:
        return sord_movecomp(g, k - nsep, G.data() + nsep, stage.data(), wt.data(), work.data(),
                             sigma, S, size, &B, &W, &cost, tags.data());
    }
  }

  void sepref(int flag) {
    sord_sepref(&rec(), n, S, G.data(), &nsep, k, stage.data(), wt.data(), tags.data(),
                work.data(), &cost, &b->q, flag);
  }
};

/* Groups of every kind: random and grid graphs, with and without elements,
 * with nodes outside the group, with supervariables. */
struct GroupCase {
  const char *name;
  int kind;        /* 0 random, 1 grid, 2 random with twin leaves, 3 clique on a hub,
                      4 cube */
  int n, a;        /* nodes (random) or grid side */
  int nelim;       /* nodes eliminated before the split */
  double bias;     /* chance of side B */
  double outside;  /* chance of staying out of the group */
};

const GroupCase kCases[] = {
    {"random", 0, 120, 0, 0, 0.5, 0.0},        {"random-biased", 0, 200, 0, 0, 0.8, 0.0},
    {"random-elements", 0, 200, 0, 25, 0.6, 0.1}, {"grid", 1, 0, 12, 0, 0.5, 0.0},
    {"grid-elements", 1, 0, 14, 30, 0.7, 0.05},   {"twins-elements", 2, 150, 0, 15, 0.5, 0.1},
    {"clique-hub", 3, 80, 0, 0, 0.85, 0.0},      {"clique-hub-elements", 3, 80, 0, 6, 0.85, 0.0},
    {"cube-elements", 4, 0, 8, 60, 0.7, 0.05},   {"large-random-elements", 0, 1500, 0, 200, 0.6, 0.05},
};

/* A clique of 30 (one supervariable of 30) on hub 30, which holds all
 * other nodes; random edges among those.  With the hub in the separator
 * and the rest mostly on one side, gains pass n and go to the queue's
 * overflow list. */
constexpr int kHub = 30;
Graph cliquehub(int n, unsigned seed) {
  Graph g(n);
  for (int i = 0; i < kHub; ++i) {
    g.edge(i, kHub);
    for (int j = i + 1; j < kHub; ++j) g.edge(i, j);
  }
  for (int v = kHub + 1; v < n; ++v) g.edge(kHub, v);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> node(kHub + 1, n - 1);
  for (int e = 0; e < n / 2; ++e) g.edge(node(rng), node(rng));
  return g;
}

std::unique_ptr<Split> make(const GroupCase &c, unsigned seed) {
  Graph g(1);
  if (c.kind == 1) {
    g = grid2(c.a, c.a);
  } else if (c.kind == 4) {
    g = grid3(c.a);
  } else if (c.kind == 3) {
    g = cliquehub(c.n, seed);
  } else {
    g = random(c.n, 4.0, seed);
    if (c.kind == 2)
      for (int v = c.n - 20; v < c.n; ++v) g.edge(v, v % 7); /* leaves sharing a parent */
  }
  auto sp = std::make_unique<Split>(g);
  std::mt19937 rng(seed * 31 + 7);
  std::vector<int> order(g.n);
  for (int v = 0; v < g.n; ++v) order[v] = v;
  std::shuffle(order.begin(), order.end(), rng);
  if (c.kind == 3) order.erase(std::remove_if(order.begin(), order.end(), [](int v) { return v <= kHub; }), order.end());
  order.resize(c.nelim);
  sp->eliminate(order);
  const int a = c.a;
  std::mt19937 side(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  if (c.kind == 1 || c.kind == 4)
    sp->label([&](int v) { return (v % a) < a * c.bias ? SB : SW; }, seed, c.outside);
  else
    sp->label([&](int v) { return (c.kind == 3 && v <= kHub) || u(side) < c.bias ? SB : SW; },
              seed, c.outside);
  return sp;
}

TEST(SordSepref, EveryPassKeepsTheSplitSound) {
  int improved[4] = {0, 0, 0, 0}, tried = 0;
  for (const GroupCase &c : kCases)
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(c.name);
      auto sp = make(c, seed);
      if (c.nelim) {
        ASSERT_TRUE(sp->has_elements());
      }
      sp->check("start");
      const std::vector<int32_t> adj0 = sp->store();
      for (int it = 0; it < 24; ++it) {
        const int which = it % 4, sigma = (it / 4) % 2 ? sp->light() : sp->heavy();
        const std::vector<int> st0 = sp->stage, G0 = sp->G;
        const double c0 = sp->cost;
        const int64_t s0 = sp->size, b0 = sp->B, w0 = sp->W;
        const int r = sp->pass(which, sigma);
        ++tried;
        sp->check(which == 0 ? "flow" : which == 1 ? "gain" : which == 2 ? "gainx" : "comp");
        ASSERT_TRUE(sp->store() == adj0) << "store changed by pass " << which;
        EXPECT_LE(sp->cost, c0);
        if (r) {
          ++improved[which];
          EXPECT_LT(sp->cost, c0);
        } else {
          EXPECT_EQ(sp->stage, st0);
          EXPECT_EQ(sp->size, s0);
          EXPECT_EQ(sp->B, b0);
          EXPECT_EQ(sp->W, w0);
          EXPECT_EQ(sp->cost, c0);
          if (which != 3) {
            EXPECT_EQ(sp->G, G0);
          }
        }
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  /* the table must exercise every pass's moves, not only their refusals */
  for (int which = 0; which < 4; ++which) EXPECT_GT(improved[which], 2) << which;
  EXPECT_GT(tried, 0);
}

TEST(SordSepref, DriverLowersTheCostAndKeepsTheSplitSound) {
  int lowered = 0;
  for (const GroupCase &c : kCases)
    for (unsigned seed : {4u, 5u}) {
      SCOPED_TRACE(c.name);
      auto sp = make(c, seed);
      const std::vector<int32_t> adj0 = sp->store();
      const double c0 = sp->cost;
      const int flag = sp->has_elements();
      if (flag) std::fill(sp->tags.begin(), sp->tags.end(), 0);
      for (int v : sp->G) sp->tags[v] = 0;
      sp->cost = -1.0;
      sp->sepref(flag);
      sp->check("sepref", false);
      EXPECT_LE(sp->cost, c0);
      lowered += sp->cost < c0;
      EXPECT_TRUE(sp->store() == adj0);
      if (flag)
        for (int v = 0; v < sp->n; ++v)
          if (sp->rec().nv[v] == -2) {
            bool around = false;
            for (int x : sp->G)
              for (int32_t q = 1; q < sp->rec().len[x]; ++q)
                around = around || sp->rec().adj[sp->rec().start[x] + q] == v;
            if (around) {
              EXPECT_GT(sp->tags[v], 0) << v;
            }
          }
    }
  EXPECT_GT(lowered, 8);
}

/* Room for copies of a split's group: node arrays and lists of adjcap. */
struct Copy {
  std::vector<int32_t> nodes, adj;
  sord_local l{};
  Copy(int n, int64_t adjcap) : nodes((size_t)sord_localnodes(n), 0), adj((size_t)adjcap) {
    sord_localcarve(n, nodes.data(), adj.data(), adjcap, &l);
  }
  bool firstzero(int n) const {
    return std::all_of(nodes.begin(), nodes.begin() + n, [](int32_t x) { return x == 0; });
  }
};

/* Everything a pass leaves behind, equal on two splits of the same group. */
void expect_same(const Split &a, const Split &b) {
  EXPECT_EQ(a.nsep, b.nsep);
  EXPECT_EQ(a.G, b.G);
  EXPECT_EQ(a.stage, b.stage);
  EXPECT_EQ(a.tags, b.tags);
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(a.B, b.B);
  EXPECT_EQ(a.W, b.W);
  EXPECT_EQ(a.cost, b.cost);
  EXPECT_TRUE(std::equal(a.b->q.inq, a.b->q.inq + a.n, b.b->q.inq));
}

/* Gain passes on a copy of the group against the same passes on the store,
 * each after the same flow exchanges: groups with elements, supervariables
 * and nodes outside; outside nodes on a side, which the store's passes can
 * pull into the separator; lists too long for the copy. */
TEST(SordSepref, PassesOnACopyMatchTheStore) {
  struct Variant {
    const char *name;
    bool rimside; /* outside nodes on side B */
    int room;     /* 0: any copy fits, 1: as long as the store's lists, 2: none */
  } variants[] = {{"copy", false, 0},
                  {"outside on B", true, 0},
                  {"room of the store's lists", false, 1},
                  {"no room", false, 2}};
  int oncopy = 0, strays = 0, overflowed = 0;
  for (const Variant &var : variants)
    for (const GroupCase &c : kCases)
      for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(std::string(var.name) + " " + c.name + " " + std::to_string(seed));
        auto store = make(c, seed), copied = make(c, seed);
        Split &a = *store, &b = *copied;
        if (var.rimside)
          for (Split *sp : {&a, &b})
            for (int v = 0; v < sp->n; ++v)
              if (sp->rec().nv[v] >= 0 && !sp->ingroup[v]) sp->stage[v] = SB;
        /* n + 1 per node holds any copy; elements can make a copy longer
         * than the store's lists */
        int64_t lists = 0;
        for (int v : b.G) lists += b.rec().len[v] - 1;
        const int64_t room = var.room == 0 ? (int64_t)b.n * (b.n + 1) : var.room == 1 ? lists : 2;
        Copy cp(b.n, room);
        sord_localbuild(&cp.l, &b.rec(), b.G.data(), b.k, b.wt.data());
        if (var.room != 1) {
          EXPECT_EQ(cp.l.built, var.room == 0 ? 1 : 0);
        }
        oncopy += cp.l.built && !var.rimside;
        overflowed += var.room == 1 && !cp.l.built;
        for (int it = 0; it < 12; ++it) {
          const int which = it % 3, sigma = (it / 3) % 2 ? a.light() : a.heavy();
          if (which == 0) {
            EXPECT_EQ(a.pass(0, sigma), b.pass(0, sigma));
          } else {
            const int ra = a.pass(which, sigma, 0.4);
            const int rb = sord_movesepl(&cp.l, which == 2, sigma, S, b.k, b.G.data(), &b.nsep,
                                         b.tags.data(), &b.size, &b.B, &b.W, &b.cost, b.stamp,
                                         &b.rec(), b.stage.data(), b.wt.data(), b.work.data(),
                                         &b.b->q, b.maxsz, 10, 0.4);
            EXPECT_EQ(ra, rb) << it;
          }
          expect_same(a, b);
          if (::testing::Test::HasFailure()) return;
          /* a node from outside left queued rules copies out for good; the
           * passes after it would start from stale gains */
          bool stray = false;
          for (int v = 0; v < a.n; ++v) stray = stray || (!a.ingroup[v] && a.b->q.inq[v]);
          if (stray) {
            EXPECT_TRUE(cp.l.off);
            ++strays;
            break;
          }
        }
        sord_localdrop(&cp.l);
        EXPECT_TRUE(cp.firstzero(b.n));
      }
  EXPECT_GT(oncopy, 10);
  EXPECT_GT(strays, 0);
  EXPECT_GT(overflowed, 0);
}

/* The refinement driver with copies gives the split it gives without. */
TEST(SordSepref, DriverOnCopiesMatchesTheStore) {
  for (const GroupCase &c : kCases)
    for (unsigned seed : {4u, 5u}) {
      SCOPED_TRACE(c.name);
      auto store = make(c, seed), copied = make(c, seed);
      Split &a = *store, &b = *copied;
      const int flag = a.has_elements();
      for (Split *sp : {&a, &b}) {
        if (flag) std::fill(sp->tags.begin(), sp->tags.end(), 0);
        for (int v : sp->G) sp->tags[v] = 0;
        sp->cost = -1.0;
      }
      a.sepref(flag);
      Copy cp(b.n, (int64_t)b.n * (b.n + 1));
      sord_sepref(&b.rec(), b.n, S, b.G.data(), &b.nsep, b.k, b.stage.data(), b.wt.data(),
                  b.tags.data(), b.work.data(), &b.cost, &b.b->q, flag, &cp.l);
      expect_same(a, b);
      EXPECT_TRUE(cp.firstzero(b.n));
      EXPECT_EQ(cp.l.built, 0);
    }
}

/* Small splits with a known outcome.  Unit weights unless set. */
struct Hand {
  std::unique_ptr<Split> sp;
  Hand(int n, std::vector<std::pair<int, int>> edges, std::vector<int> labels) {
    Graph g(n);
    for (auto e : edges) g.edge(e.first, e.second);
    sp = std::make_unique<Split>(g);
    for (int v = 0; v < n; ++v) EXPECT_EQ(sp->rec().nv[v], 0) << "unexpected twins at " << v;
    sp->label([&](int v) { return labels[v]; }, 1);
    for (int v = 0; v < n; ++v) sp->stage[v] = labels[v];
    sp->G.clear();
    for (int v = 0; v < n; ++v)
      if (labels[v] == S) sp->G.push_back(v);
    sp->nsep = (int)sp->G.size();
    for (int v = 0; v < n; ++v)
      if (labels[v] != S) sp->G.push_back(v);
    std::fill(sp->wt.begin(), sp->wt.end(), 1);
    sp->maxsz = 1;
    sp->size = sp->nsep;
    sp->B = std::count(labels.begin(), labels.end(), SB);
    sp->W = std::count(labels.begin(), labels.end(), SW);
    sp->cost = sord_sepcost(sp->size, sp->B, sp->W, 0, 0, 0, 0.1, 0.2);
  }
};

TEST(SordSepref, HandCases) {
  {
    /* path 0..6, separator {1}: the gain pass walks it to the middle */
    Hand h(7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}, {SB, S, SW, SW, SW, SW, SW});
    Split &s = *h.sp;
    EXPECT_EQ(s.pass(1, SW), 1);
    EXPECT_EQ(s.stage, (std::vector<int>{SB, SB, SB, S, SW, SW, SW}));
    EXPECT_EQ(s.G[0], 3);
    EXPECT_DOUBLE_EQ(s.cost, 1.1);
    s.check("path gain");
  }
  {
    /* s1 and s2 both feed y; s1 saturates it, the search from s2 reaches
     * it, and both leave for W, saturated s1 included: separator {y} */
    enum { y, a, bb, s1, s2, w1, w2 };
    Hand h(7, {{a, y}, {a, bb}, {y, s1}, {y, s2}, {s1, w1}, {s2, w2}, {w1, w2}},
           {SB, SB, SB, S, S, SW, SW});
    Split &s = *h.sp;
    const std::vector<int32_t> adj0 = s.store();
    EXPECT_EQ(s.pass(0, SB), 1);
    EXPECT_EQ(s.stage, (std::vector<int>{S, SB, SB, SW, SW, SW, SW}));
    EXPECT_EQ(s.nsep, 1);
    EXPECT_EQ(s.G[0], y);
    EXPECT_DOUBLE_EQ(s.cost, 1.0 + 0.1 * std::sqrt(4.0) / std::sqrt(2.0));
    EXPECT_TRUE(s.store() == adj0);
    s.check("flow");
  }
  {
    /* two components on B; the first balances the split, the second would
     * empty B and is refused */
    enum { sx, a1, a2, b1, b2, b3, w };
    Hand h(7, {{sx, a1}, {a1, a2}, {sx, b1}, {b1, b2}, {b2, b3}, {sx, w}},
           {S, SB, SB, SB, SB, SB, SW});
    Split &s = *h.sp;
    EXPECT_NE(s.pass(3, SB), 0);
    EXPECT_EQ(s.stage, (std::vector<int>{S, SW, SW, SB, SB, SB, SW}));
    EXPECT_DOUBLE_EQ(s.cost, 1.1);
    s.check("components");
  }
  {
    /* even sides: W counts as the heavier one and gives the first
     * exchange, leaving separator {4}; B first would have left {3} */
    Hand h(8, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}},
           {SB, SB, SB, S, S, SW, SW, SW});
    Split &s = *h.sp;
    s.sepref(0);
    EXPECT_EQ(s.stage, (std::vector<int>{SB, SB, SB, SB, S, SW, SW, SW}));
    EXPECT_DOUBLE_EQ(s.cost, 1.0 + 0.1 * std::sqrt(4.0) / std::sqrt(3.0));
    s.check("even", false);
  }
  {
    /* no separator: the gain passes refuse at once */
    Hand h(8, {{0, 1}, {1, 2}, {2, 3}, {4, 5}, {5, 6}, {6, 7}}, {SB, SB, SB, SB, SW, SW, SW, SW});
    Split &s = *h.sp;
    EXPECT_EQ(s.pass(1, SB), 0);
    EXPECT_EQ(s.pass(2, SW), 0);
    EXPECT_EQ(s.pass(0, SB), 0);
    s.check("empty");
  }
  {
    /* separator node 4 touches W only: sending it to W would empty the
     * separator, which no pass accepts however much it would help */
    Hand h(9, {{0, 1}, {1, 2}, {2, 3}, {4, 5}, {5, 6}, {6, 7}, {7, 8}},
           {SB, SB, SB, SB, S, SW, SW, SW, SW});
    Split &s = *h.sp;
    EXPECT_EQ(s.pass(0, SB), 0);
    EXPECT_EQ(s.pass(1, SB), 0);
    EXPECT_EQ(s.pass(2, SB), 0);
    EXPECT_EQ(s.nsep, 1);
    s.check("emptying");
  }
}

}  // namespace
