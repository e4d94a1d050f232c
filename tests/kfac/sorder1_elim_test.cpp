/* The elimination step: mass elimination, absorption, supervariables, the
 * store's compaction and growth, and the invariants between steps. */
#include <gtest/gtest.h>

#include "cpub/ivector.h"
#include "kfac/sorder1_support.h"

using namespace sordtest;

namespace {

/* Plain scores in the queue, as the loop starts. */
void start(Built &b) {
  // check_between_steps expects the tags of live variables to be 0, so they are cleared before the
  // first step. With staged at 0 the stage numbers hold nobody back.
  ivec_zero(b.g.n, b.g.tag);
  sord_initdense(b.g.n, &b.g, &b.q, 0);
  b.g.staged = 0;
}

/* Eliminates e and finishes the step as the loop does.  Returns d. */
int step(Built &b, int e, int *weight = nullptr) {
  // A d that is still -1 in the caller's check shows that the call never wrote it.
  int d = -1;
  EXPECT_EQ(sord_eliminate(e, &b.g, &b.q, &d, b.mm), 1);
  // nv holds the weight less one, and the next line overwrites it with the element mark -2, so the
  // weight has to be read first.
  if (weight) *weight = b.g.nv[e] + 1;
  b.g.nv[e] = -2;
  // A pivot left in the queue could be handed out a second time by pqueue_tomin.
  if (b.q.inq[e]) pqueue_remove(&b.q, e);
  return d;
}

// Collects e and the s - 1 nodes behind it along next. s must not exceed the weight of e: the link
// of the last member is not read, and nothing here would notice running past the end.
std::vector<int> chain(const Built &b, int e, int s) {
  std::vector<int> c = {e};
  for (int x = e, i = 1; i < s; ++i) c.push_back(x = b.g.next[x]);
  return c;
}

TEST(SordEliminate, VariableLeftWithThePivotOnlyJoinsIt) {
  /* 1 hangs on 0 only; 0 also touches 2, which goes on to 3 */
  Graph gr(4);
  gr.edge(0, 1);
  gr.edge(0, 2);
  gr.edge(2, 3);
  CountingMM m;
  Built b(lower(gr), m.mm);
  ASSERT_TRUE(b.ok);
  start(b);
  int d = -1;
  // Called directly, not through step(), because step() overwrites nv[0] with -2 and the weight
  // the pivot gained could no longer be checked.
  ASSERT_EQ(sord_eliminate(0, &b.g, &b.q, &d, m.mm), 1);
  // d counts the weight left outside the pivot: 2 alone, since 1 has joined 0.
  EXPECT_EQ(d, 1);
  EXPECT_EQ(b.g.nv[0], 1); /* weight 2 now */
  EXPECT_EQ(b.g.nv[1], -1);
  EXPECT_FALSE(b.q.inq[1]);
  EXPECT_EQ(chain(b, 0, 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(b.list(0), (std::vector<int>{2}));
  // Elements stand behind the variables in a list, and elen counts that tail. Here 3 is still a
  // variable, while 0 now names the element the pivot became.
  EXPECT_EQ(b.list(2), (std::vector<int>{3, 0}));
  EXPECT_EQ(b.g.elen[2], 1);
  EXPECT_EQ(b.g.size[0], 1);
}

TEST(SordEliminate, CoveredElementIsAbsorbed) {
  /* Path 0-1-2-3-4: eliminating 1 makes the element {2} (0 joins 1);
   * eliminating 3 then covers it, so it goes, and 2 (left with nothing
   * but absorbed elements) and 4 join 3. */
  Graph gr = path(5);
  CountingMM m;
  Built b(lower(gr), m.mm);
  ASSERT_TRUE(b.ok);
  start(b);
  // The neighbours of 1 are 0 and 2. Node 0 has no other neighbour and joins the pivot, so only
  // the weight 1 of node 2 is returned.
  EXPECT_EQ(step(b, 1), 1);
  EXPECT_EQ(b.g.nv[1], -2);
  EXPECT_EQ(b.g.nv[0], -1);
  EXPECT_EQ(b.list(1), (std::vector<int>{2}));
  EXPECT_EQ(b.list(2), (std::vector<int>{3, 1}));
  int d = -1;
  ASSERT_EQ(sord_eliminate(3, &b.g, &b.q, &d, m.mm), 1);
  // Both 2 and 4 end up inside the pivot, so no weight remains outside it. The pivot then weighs
  // 3, which is the nv of 2 checked below.
  EXPECT_EQ(d, 0);
  EXPECT_EQ(b.g.nv[1], -1); /* absorbed */
  EXPECT_EQ(b.g.len[1], 0);
  EXPECT_EQ(b.g.nv[3], 2);
  EXPECT_EQ(b.g.nv[2], -1);
  EXPECT_EQ(b.g.nv[4], -1);
  // The order in which 2 and 4 were chained is left open, so the members are compared as a set.
  std::vector<int> c = chain(b, 3, 3);
  EXPECT_EQ(std::set<int>(c.begin(), c.end()), (std::set<int>{2, 3, 4}));
  // One word means a list of just the header: the final element has no members outside the pivot.
  EXPECT_EQ(b.g.len[3], 1);
}

TEST(SordEliminate, VariablesThatBecomeIndistinguishableMerge) {
  /* 1 and 2 differ at first (1-3, 2-4) but both end up adjacent to 0 and
   * to the element of 3 and 4. */
  Graph gr(5);
  gr.edge(0, 1);
  gr.edge(0, 2);
  gr.edge(1, 3);
  gr.edge(2, 4);
  gr.edge(3, 4);
  CountingMM m;
  Built b(lower(gr), m.mm);
  ASSERT_TRUE(b.ok);
  // Rules out a merge during set-up, so that a later one must come from the elimination steps.
  for (int v = 0; v < 5; ++v) ASSERT_EQ(b.g.nv[v], 0);
  start(b);
  step(b, 3);
  // After pivot 3 node 1 sees 0 and element 3, while node 2 sees 0 and 4. They still differ, so
  // both keep nv 0.
  EXPECT_EQ(b.g.nv[1] + b.g.nv[2], 0);
  // Pivot 4 covers element 3 and leaves 1 and 2 as its members, each with 0 as the only other
  // neighbour. That makes them alike; d is still the sum of their weights, 2.
  EXPECT_EQ(step(b, 4), 2);
  // The sum alone cannot tell a merge from none, as 0 + 0 and 1 + (-1) are both 0. The next check
  // settles it, whichever of the two survives.
  EXPECT_EQ(b.g.nv[1] + b.g.nv[2], 0); /* one of weight 2, one dead */
  EXPECT_TRUE((b.g.nv[1] == 1 && b.g.nv[2] == -1) || (b.g.nv[2] == 1 && b.g.nv[1] == -1));
}

/* ---- invariants between steps ---- */

void check_between_steps(const Built &b) {
  const sordgraph &g = b.g;
  const int nel = g.n + g.nextra;
  int64_t live = 0;
  int32_t lastend = 0;
  // Walks the store word by word. A negative word ~i is the header of list i, and the scan then
  // jumps over that whole list; words >= 0 met outside a list are gaps left by lists that moved,
  // shrank or died.
  for (int32_t p = 0; p < g.used; ++p) {
    if (g.adj[p] >= 0) continue;
    int i = ~g.adj[p];
    ASSERT_LT(i, nel);
    ASSERT_EQ(g.start[i], p);
    ASSERT_GT(g.len[i], 0);
    ASSERT_NE(g.nv[i], -1) << "dead node " << i << " has a live header";
    live += g.len[i];
    // Entries are node numbers, so a negative one would read as the header of another list.
    for (int32_t k = 1; k < g.len[i]; ++k) ASSERT_GE(g.adj[p + k], 0);
    // One less than the length, because the loop adds the last step itself.
    p += g.len[i] - 1;
    lastend = p + 1;
  }
  EXPECT_EQ(live, g.live);
  EXPECT_LE(lastend, g.used);
  for (int i = 0; i < nel; ++i) {
    // Live variables and elements with a non-empty list must own a header. Dead nodes (-1) and
    // emptied elements are exempt, as their start may be stale.
    if (g.nv[i] >= 0 || (g.nv[i] == -2 && g.len[i] > 0)) {
      EXPECT_EQ(g.adj[g.start[i]], ~i) << i;
    }
    if (g.nv[i] < 0) continue;
    EXPECT_EQ(g.tag[i], 0) << i;
    /* the element part holds elements (or absorbed, dead ones) only */
    const int32_t p2 = g.start[i] + g.len[i], p1 = p2 - g.elen[i];
    // Variables that died since the list was written may still be named here, hence -1 is allowed,
    // but an element (-2) may not be.
    for (int32_t r = g.start[i] + 1; r < p1; ++r) EXPECT_GE(g.nv[g.adj[r]], -1) << i;
    for (int32_t r = p1; r < p2; ++r) EXPECT_LE(g.nv[g.adj[r]], -1) << i;
  }
}

TEST(SordEliminate, InvariantsHoldAfterEveryStep) {
  CountingMM m;
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    Graph gr = random(400, 3.0 + seed, seed);
    Pattern p = lower(gr);
    Built b(p, m.mm);
    ASSERT_TRUE(b.ok);
    start(b);
    check_between_steps(b);
    int k = 0, e, prio;
    while (pqueue_tomin(&b.q, &e, &prio)) {
      // Weight of the pivot before the step. step() replaces it, since the pivot may take in
      // further variables while it is eliminated.
      int s = b.g.nv[e] + 1;
      // When the pivot holds all the weight that is left, nothing remains to update, so it is
      // closed by hand without calling sord_eliminate.
      if (k + s < p.n) {
        step(b, e, &s);
      } else {
        b.g.nv[e] = -2;
        pqueue_remove(&b.q, e);
      }
      k += s;
      check_between_steps(b);
      // A failed ASSERT in the helper returns from the helper only, so the test has to stop
      // itself.
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Each node is counted once, in the pivot it ended up in, so the weights must add up to n.
    EXPECT_EQ(k, p.n);
  }
}

TEST(SordInit, StagedScoresAndGivenPriorities) {
  CountingMM m;
  Graph gr = random(80, 3.0, 4);
  for (int v = 70; v < 80; ++v) gr.edge(v, v % 4); /* leaves: twins */
  Pattern p = lower(gr);
  for (int mode = 0; mode < 2; ++mode) {
    Built b(p, m.mm);
    ASSERT_TRUE(b.ok);
    int twins = 0;
    for (int v = 0; v < p.n; ++v) {
      b.g.stage[v] = v % 3;
      // A value no degree can have. A size that the set-up of the scores skipped stays negative
      // and is caught below.
      b.g.size[v] = -5;
      // Counts the supervariables made of independent twins: these carry a negative last on the
      // second member of the chain.
      if (b.g.nv[v] >= 1 && b.g.last[b.g.next[v]] < 0) ++twins;
    }
    ASSERT_GT(twins, 0);
    // Stages are v % 3, so 0 and 1 are current and stage 2 must stay out of the queue.
    b.g.curstage = 1;
    b.g.staged = 1;
    std::vector<int> prio(p.n);
    // Repeats on purpose: nodes 0 and 50 both get 0, so ties occur among the given priorities.
    for (int v = 0; v < p.n; ++v) prio[v] = (v * 7) % 50;
    if (mode == 0)
      sord_initstaged(p.n, &b.g, &b.q);
    else
      sord_queueprio(prio.data(), &b.g, &b.q);
    for (int v = 0; v < p.n; ++v) {
      bool current = b.g.nv[v] >= 0 && b.g.stage[v] <= 1;
      EXPECT_EQ(b.q.inq[v], current ? 1 : 0) << v;
      if (!current) continue;
      int want = prio[v];
      if (mode == 0) {
        double score;
        int64_t deg = sord_stagedscore(v, &b.g, &want, &score, b.g.tag);
        EXPECT_EQ(b.g.size[v], deg) << v;
      }
      EXPECT_EQ(b.q.p[v], want) << v;
    }
    if (mode == 0)
      for (int v = 0; v < p.n; ++v)
        if (b.g.nv[v] >= 1 && b.g.last[b.g.next[v]] < 0) {
          // Covers twins of the waiting stage too. They are not in the queue, but their size must
          // have been replaced all the same.
          EXPECT_GE(b.g.size[v], 0) << v;
        }
  }
}

/* ---- the store ---- */

TEST(SordCompact, KeepsEveryLiveListAndDropsDeadEntries) {
  CountingMM m;
  Graph gr = random(300, 5.0, 7);
  Built b(lower(gr), m.mm);
  ASSERT_TRUE(b.ok);
  start(b);
  // Enough steps to leave dead nodes, absorbed elements and gaps in the store, with plenty of
  // variables still live.
  for (int k = 0; k < 120; ++k) {
    int e, prio;
    ASSERT_TRUE(pqueue_tomin(&b.q, &e, &prio));
    step(b, e);
  }
  const int n = gr.n;
  std::vector<std::vector<int>> before(n);
  std::vector<int> elen(n);
  for (int i = 0; i < n; ++i) {
    if (b.g.nv[i] == -1) continue;
    for (int u : b.list(i))
      if (b.g.nv[u] != -1) before[i].push_back(u);
    if (b.g.nv[i] >= 0) {
      int el = 0;
      // Absorbed elements must vanish from elen as well, so only entries still marked -2 are
      // counted.
      for (int u : before[i]) el += b.g.nv[u] == -2;
      elen[i] = el;
    }
  }
  sord_compact(&b.g);
  // Equality means no gap is left: the words in use are exactly those of the live lists.
  EXPECT_EQ(b.g.used, b.g.live);
  for (int i = 0; i < n; ++i) {
    if (b.g.nv[i] == -1) continue;
    EXPECT_EQ(b.list(i), before[i]) << i;
    if (b.g.nv[i] >= 0) {
      EXPECT_EQ(b.g.elen[i], elen[i]) << i;
    }
  }
  check_between_steps(b);
}

TEST(SordStore, TouchedElementsNeedRoomBehindTheStore) {
  /* A cycle of 8 in a store of exactly L + 1 words: eliminating 0 and then
   * 2 keeps every list as long as before, and the element of 0 is touched
   * by the second step, which needs two free words behind the store. */
  Graph gr(8);
  for (int v = 0; v < 8; ++v) gr.edge(v, (v + 1) % 8);
  Pattern p = lower(gr);
  CountingMM m;
  for (bool refuse : {true, false}) {
    SCOPED_TRACE(refuse);
    Built b(p, m.mm, 0, nullptr, 0);
    ASSERT_TRUE(b.ok);
    // Eight headers and sixteen entries, as each edge is listed at both ends, make L = 24; one
    // more word gives 25.
    ASSERT_EQ(b.g.adjcap, 25);
    start(b);
    step(b, 0);
    // Element 0 holds {1, 7}, and in the lists of 1 and 7 it takes the place of variable 0, so all
    // eight lists still have three words.
    EXPECT_EQ(b.g.live, 24);
    long before = m.outstanding();
    // Armed only now, so that the set-up above is not hit and the first allocation inside the
    // elimination is the one refused.
    if (refuse) m.failat(1);
    int d = -1;
    int ok = sord_eliminate(2, &b.g, &b.q, &d, m.mm);
    m.failat(0);
    // Holds for both outcomes: a successful growth replaces the store and does not add a block,
    // and a refused one leaves nothing behind.
    EXPECT_EQ(m.outstanding(), before);
    if (refuse) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(b.g.adjcap, 25); /* capacity unchanged by a refused growth */
      continue;
    }
    ASSERT_EQ(ok, 1);
    EXPECT_GT(b.g.adjcap, 25);
    EXPECT_EQ(d, 2);
    EXPECT_EQ(b.list(2), (std::vector<int>{1, 3}));
    EXPECT_EQ(b.list(1), (std::vector<int>{0, 2}));
    EXPECT_EQ(b.g.elen[1], 2);
  }
}

/* The loop of sord_amf on a graph built with a given store slack. */
int tightrun(const Pattern &p, memman *mm, int64_t slack, std::vector<int> *perm,
             int64_t *nnzl, int32_t *cap, int *status, long failat_loop,
             CountingMM *cm = nullptr) {
  Built b(p, mm, p.n / 10 + 1, nullptr, slack);
  // -1 for a failed set-up keeps it apart from the 0 of a loop that ran out of memory.
  if (!b.ok) return -1;
  ivec_zero(p.n, b.g.tag);
  sord_initdense(p.n, &b.g, &b.q, 1);
  sord_compcheck(p.n, &b.g);
  // Nodes of a later stage have to wait for their release, so any that were queued are taken out
  // before the loop starts.
  for (int v = 0; v < p.n; ++v)
    if (b.g.nv[v] >= 0 && b.g.stage[v] > b.g.curstage && b.q.inq[v]) pqueue_remove(&b.q, v);
  // Cleared a second time and over a longer range, as elements beyond the n nodes may exist by
  // now.
  ivec_zero(p.n + b.g.nextra, b.g.tag);
  perm->assign(p.n, -1);
  // Allocations are counted from here, so failat_loop = 1 refuses the first one of the loop and
  // never one of the set-up.
  if (cm) cm->failat(failat_loop);
  int ok = sord_elimloop(p.n, &b.g, &b.q, perm->data(), nullptr, 0, mm);
  if (cm) cm->failat(0);
  *nnzl = b.g.nnzl;
  *cap = b.g.adjcap;
  *status = b.g.status;
  return ok;
}

TEST(SordStore, GrowsWhenTheStoreIsTight) {
  CountingMM m;
  /* Dense nodes wait with long lists; their release needs scratch behind
   * the store that a store of L + 1 words does not have. */
  struct Case {
    int n;
    double deg;
    unsigned seed;
    int hubs;
    double frac;
  };
  const Case cases[] = {{300, 3.0, 6, 6, 0.6}, {600, 2.0, 9, 2, 0.9}, {500, 2.0, 13, 6, 0.4},
                        {400, 2.0, 17, 3, 0.8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.seed);
    Graph gr = random(c.n, c.deg, c.seed, c.hubs, c.frac);
    Pattern p = lower(gr);
    // One header a node and two entries an edge: the words the lists need at the start.
    const int64_t L = p.n + 2 * gr.edges();
    std::vector<int> perm;
    int64_t nnzl;
    int32_t cap;
    int status;
    ASSERT_EQ(tightrun(p, m.mm, 0, &perm, &nnzl, &cap, &status, 0), 1);
    EXPECT_GT(cap, L + 1) << "the store never grew";
    ASSERT_TRUE(ispermutation(perm, p.n));
    // The fill counted during the loop must agree with an independent symbolic factorisation under
    // the order it returned.
    EXPECT_EQ(nnzl, symbolic(gr, perm).nnzl);
    EXPECT_EQ(m.outstanding(), 0);
  }
}

TEST(SordStore, RefusedGrowthEndsTheLoop) {
  CountingMM m;
  Graph gr = random(600, 2.0, 9, 2, 0.9);
  Pattern p = lower(gr);
  std::vector<int> perm;
  int64_t nnzl;
  int32_t cap;
  int status;
  int refused = 0;
  // Refuses a later allocation in each round until a run gets through; that run must give a
  // correct result, and each one before it must end with 0 and leak nothing.
  for (long k = 1; k < 1000; ++k) {
    long before = m.outstanding();
    int ok = tightrun(p, m.mm, 0, &perm, &nnzl, &cap, &status, k, &m);
    EXPECT_EQ(m.outstanding(), before);
    if (ok == 1) {
      EXPECT_EQ(nnzl, symbolic(gr, perm).nnzl);
      break;
    }
    ASSERT_EQ(ok, 0);
    EXPECT_EQ(status, 0);
    ++refused;
  }
  // Without this the test would pass even if the loop never asked for memory.
  EXPECT_GT(refused, 0);
}

}  // namespace

/* ---- the supervariable detection's quick pass ---- */

TEST(SordSupervars, DistinctSumsTellWhenNothingCanMerge) {
  struct Case {
    const char *what;
    std::vector<uint32_t> sums;
    std::vector<int> nv;  /* empty: all 0 */
    int64_t cap;          /* table room; -1: 4 per list entry */
    int staged, curstage; /* stage[v] = v */
    // 1 says that no two live, current variables share a sum, so no merge is possible. 0 only says
    // that this could not be shown.
    int want;
  };
  std::vector<uint32_t> many, manyrep;
  // The largest value, 299 << 23, still fits in 32 bits, so all 300 sums differ although their low
  // 23 bits are all 0.
  for (uint32_t i = 0; i < 300; ++i) many.push_back(i << 23); /* same low bits */
  manyrep = many;
  manyrep.push_back(many[17]);
  // Four lists need 8 table words, two each: 7 gives 0 although the sums differ. A sum equal to
  // the empty mark also gives 0. In the staged rows curstage 1 leaves only nodes 0 and 1 current,
  // so a repeat at node 2 does not count.
  const std::vector<Case> cases = {
      {"all different", {5, 7, 9, 11}, {}, -1, 0, 0, 1},
      {"two equal", {5, 7, 5, 11}, {}, -1, 0, 0, 0},
      {"equal to a dead variable's", {5, 7, 5, 11}, {0, 0, -1, 0}, -1, 0, 0, 1},
      {"equal to a waiting variable's", {5, 7, 5, 11}, {}, -1, 1, 1, 1},
      {"equal among current ones", {5, 5, 9, 11}, {}, -1, 1, 1, 0},
      {"table too small", {5, 7, 9, 11}, {}, 7, 0, 0, 0},
      {"table just large enough", {5, 7, 9, 11}, {}, 8, 0, 0, 1},
      {"sum equal to the empty mark", {5, 0xffffffffu, 9}, {}, -1, 0, 0, 0},
      {"one list", {3}, {}, -1, 0, 0, 1},
      {"colliding hashes", many, {}, -1, 0, 0, 1},
      {"colliding hashes, one repeat", manyrep, {}, -1, 0, 0, 0},
  };
  for (const Case &c : cases) {
    const int m = (int)c.sums.size();
    std::vector<int32_t> nv(m, 0), size(m), stage(m), list(m);
    for (int k = 0; k < m; ++k) {
      size[k] = (int32_t)c.sums[k];
      stage[k] = k;
      /* listed backwards, so that list order is not node order */
      list[k] = m - 1 - k;
      if (!c.nv.empty()) nv[k] = c.nv[k];
    }
    sordgraph g{};
    g.n = m;
    g.nv = nv.data();
    g.size = size.data();
    g.stage = stage.data();
    g.staged = c.staged;
    g.curstage = c.curstage;
    const int64_t cap = c.cap < 0 ? 4 * (int64_t)m + 4 : c.cap;
    // One guard word behind the room the function is told about. The table starts out filled with
    // junk, so the function cannot rely on finding it cleared.
    std::vector<uint32_t> table((size_t)cap + 1, 0x5a5a5a5au);
    EXPECT_EQ(sord_distinctsums(m, list.data(), &g, table.data(), cap), c.want) << c.what;
    EXPECT_EQ(table[(size_t)cap], 0x5a5a5a5au) << c.what << ": wrote past the table";
    EXPECT_EQ(size, std::vector<int32_t>(c.sums.begin(), c.sums.end())) << c.what;
  }
}

TEST(SordSearch, BackwardLowerBoundMatchesBinarySearch) {
  /* Ascending runs (with and without repeats) inside a larger array, and
   * keys below, among, between and above the entries, near the end and far
   * from it; empty and one-entry ranges. */
  std::mt19937 rng(7);
  for (int trial = 0; trial < 4000; ++trial) {
    // The first 40 trials run through the lengths 0 to 3, which random lengths would seldom hit.
    const int len = trial < 40 ? trial % 4 : (int)(rng() % 200);
    const bool repeats = trial % 3 == 0;
    const int lo = (int)(rng() % 5);
    // Filler on both sides of the run: a search that strays outside lo..hi reads values that do
    // not belong to the order.
    std::vector<int32_t> a(lo + len + 3, -7);
    int32_t x = (int32_t)(rng() % 10);
    for (int i = 0; i < len; ++i) {
      x += repeats ? (int32_t)(rng() % 3) : 1 + (int32_t)(rng() % 4);
      a[lo + i] = x;
    }
    const int hi = lo + len;
    // k picks the kind of key: 0 a small random one, 1 just above the last entry, 2 to 5 one of
    // the last ten entries, the rest an entry anywhere or one more than it.
    for (int k = 0; k < 12; ++k) {
      int32_t v;
      if (len == 0 || k == 0)
        v = (int32_t)(rng() % 20) - 5;
      else if (k == 1)
        v = a[hi - 1] + 1;
      else if (k < 6)
        v = a[hi - 1 - (int)(rng() % std::min(len, 10))];
      else
        v = a[lo + (int)(rng() % len)] + (int32_t)(rng() % 2);
      // The result is an index into the whole array, not an offset from lo, and among equal
      // entries it is the first.
      const int32_t want = (int32_t)(std::lower_bound(a.data() + lo, a.data() + hi, v) - a.data());
      ASSERT_EQ(sord_lowerbound_back(a.data(), lo, hi, v), want)
          << "len " << len << " lo " << lo << " v " << v;
    }
  }
}
