/* Nested-dissection ordering: the minimum-fill shortcuts, grids against an
 * independent symbolic count, classes, allocation failures and stops. */
#include <gtest/gtest.h>

#include <vector>

#include "kfac/sorder1_support.h"

using namespace sordtest;

namespace {

// The starting values are ones the checks do not expect from a finished run, so a field that was
// never written stands out. In particular -9 in mfnnzl differs from the -1 that means no fill
// estimate was completed.
struct NdResult {
  int rc = -1;
  std::vector<int> perm, inv;
  int nnzl = -1, ndpasses = -9, mfnnzl = -9;
  double flops = -1.0, mfflops = -1.0;
  cputimer ndtime = -1;
};

NdResult nestdis(const Pattern &p, memman *mm, const std::vector<int> *classes = nullptr,
                 int fillfactor = 3, double interval = -1.0, void *h = nullptr,
                 sord_cbfunc cb = nullptr) {
  NdResult r;
  // Both arrays are filled with -7, which is no node number, so a test can tell whether the
  // ordering wrote to them.
  r.perm.assign(p.n, -7);
  r.inv.assign(p.n, -7);
  // The 0 after fillfactor says that perm holds no order on entry; GivenOrderTakesTheFirstTry
  // makes the call itself to pass 1 there.
  r.rc = sord_nestdis(p.n, p.counts.data(), p.starts.data(), p.subs.data(), r.perm.data(),
                      r.inv.data(), &r.nnzl, &r.flops, nullptr, nullptr, nullptr,
                      classes ? classes->data() : nullptr, fillfactor, 0, &r.ndpasses,
                      &r.ndtime, &r.mfnnzl, &r.mfflops, interval, h, cb, mm, nullptr);
  return r;
}

/* perm is a permutation, inv its inverse and the counts those of perm. */
void expect_counted(const Graph &g, const NdResult &r) {
  ASSERT_TRUE(ispermutation(r.perm, g.n));
  for (int k = 0; k < g.n; ++k) ASSERT_EQ(r.inv[r.perm[k]], k);
  // The counts are derived again from the graph and the returned order, so a wrong count cannot
  // confirm itself.
  Counts c = symbolic(g, r.perm);
  EXPECT_EQ((int64_t)r.nnzl, c.nnzl);
  EXPECT_DOUBLE_EQ(r.flops, c.flops);
}

TEST(SordNestdis, SmallGraphsKeepTheMinimumFillOrder) {
  CountingMM m;
  Graph grid = grid2(20, 20);
  Pattern p = lower(grid);
  NdResult r = nestdis(p, m.mm);
  Result mf = amf(p, m.mm);
  EXPECT_EQ(r.rc, 0);
  // Zero passes means that no dissection was tried, so the order has to match a direct
  // minimum-fill run entry by entry.
  EXPECT_EQ(r.ndpasses, 0);
  EXPECT_EQ(r.ndtime, 0);
  EXPECT_EQ(r.perm, mf.perm);
  EXPECT_EQ(r.nnzl, mf.nnzl);
  EXPECT_EQ(r.mfnnzl, r.nnzl);
  EXPECT_DOUBLE_EQ(r.mfflops, r.flops);
  expect_counted(grid, r);

  /* Small components: the fill estimate is the answer, invperm untouched. */
  Graph edges(600);
  // There are 300 separate edges on 600 nodes. The factor has 600 diagonal entries and one more
  // per edge, which makes 900 without any fill.
  for (int i = 0; i < 300; ++i) edges.edge(2 * i, 2 * i + 1);
  r = nestdis(lower(edges), m.mm);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.nnzl, 900);
  EXPECT_EQ(r.mfnnzl, 900);
  EXPECT_EQ(r.ndpasses, 0);
  EXPECT_TRUE(ispermutation(r.perm, 600));
  // The -7 from the wrapper is still there: on this shortcut the inverse is not written.
  EXPECT_EQ(r.inv[0], -7);
  EXPECT_EQ(m.outstanding(), 0);
}

TEST(SordNestdis, GridsAgainstTheSymbolicCount) {
  struct Case {
    const char *name;
    Graph g;
  };
  std::vector<Case> cases = {
      {"grid 100x100", grid2(100, 100)},
      {"grid 200x200", grid2(200, 200)},
      {"grid 20^3", grid3(20)},
  };
  CountingMM m;
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    NdResult r = nestdis(lower(c.g), m.mm);
    ASSERT_EQ(r.rc, 0);
    expect_counted(c.g, r);
    ASSERT_GT(r.mfnnzl, 0);
    // A value of -1 means that dissection ran but the fill order was kept, so the final counts
    // must equal those of the estimate.
    if (r.ndpasses == -1) {
      EXPECT_EQ(r.nnzl, r.mfnnzl);
      EXPECT_DOUBLE_EQ(r.flops, r.mfflops);
    } else {
      EXPECT_GE(r.ndpasses, 1);
      // A dissection order replaces the fill order if it needs no more operations, or if it saves
      // over a million factor entries despite needing more.
      EXPECT_TRUE(r.flops <= r.mfflops || r.nnzl < r.mfnnzl - 1000000)
          << r.flops << " vs " << r.mfflops;
    }
    EXPECT_EQ(m.outstanding(), 0);
  }
}

TEST(SordNestdis, ClassesComeInAscendingOrder) {
  Graph g = grid2(40, 40);
  Pattern p = lower(g);
  const int n = g.n;
  struct Case {
    const char *name;
    std::vector<int> classes;
  };
  std::vector<int> one(n, 4), two(n, 0), three(n, 0);
  // The class values have gaps and do not follow the node numbers. In three, rows 0..9 have class
  // 9, rows 10..24 class 2 and rows 25..39 class 5, so the first rows of the grid must come last
  // in the order.
  for (int v = 0; v < n; ++v) {
    two[v] = (v % 40) >= 30 ? 7 : 3;
    three[v] = (v / 40) < 10 ? 9 : (v / 40) < 25 ? 2 : 5;
  }
  std::vector<Case> cases = {{"one class", one}, {"two classes", two}, {"three", three}};
  CountingMM m;
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    NdResult r = nestdis(p, m.mm, &c.classes);
    ASSERT_EQ(r.rc, 0);
    expect_counted(g, r);
    EXPECT_NE(r.ndpasses, 0);
    // Classes may only rise along the order; within one class the order is free.
    for (int k = 1; k < n; ++k) ASSERT_LE(c.classes[r.perm[k - 1]], c.classes[r.perm[k]]) << k;
    EXPECT_EQ(m.outstanding(), 0);
  }
}

TEST(SordNestdis, GivenOrderTakesTheFirstTry) {
  /* The given counts are far below any order's: the first try is taken
   * anyway, no fill estimate is made. */
  Graph g = grid2(40, 40);
  Pattern p = lower(g);
  const int n = g.n;
  CountingMM m;
  NdResult r;
  r.perm.resize(n);
  r.inv.assign(n, -7);
  for (int k = 0; k < n; ++k) r.perm[k] = k;
  // One entry is impossible for 1600 nodes, whose diagonal alone needs 1600, so no try could win a
  // comparison against these counts.
  r.nnzl = 1;
  r.flops = 1.0;
  r.rc = sord_nestdis(n, p.counts.data(), p.starts.data(), p.subs.data(), r.perm.data(),
                      r.inv.data(), &r.nnzl, &r.flops, nullptr, nullptr, nullptr, nullptr, 3, 1,
                      &r.ndpasses, &r.ndtime, &r.mfnnzl, &r.mfflops, -1.0, nullptr, nullptr, m.mm,
                      nullptr);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.mfnnzl, -1);
  EXPECT_EQ(r.mfflops, 0.0);
  EXPECT_GE(r.ndpasses, 1);
  expect_counted(g, r);
  std::vector<int> natural(n);
  for (int k = 0; k < n; ++k) natural[k] = k;
  // By rows, a 40x40 grid fills its band, up to 41 entries in a column, and the dissection order
  // has to beat that.
  EXPECT_LT(r.nnzl, symbolic(g, natural).nnzl); /* the band of the natural order */
  EXPECT_EQ(m.outstanding(), 0);
}

TEST(SordMsorderpri, ClassesInAscendingOrder) {
  Graph g = grid2(40, 40);
  Pattern p = lower(g);
  const int n = g.n;
  std::vector<int> one(n, 4), two(n), three(n);
  for (int v = 0; v < n; ++v) {
    two[v] = (v % 40) >= 30 ? 7 : 3;
    three[v] = (v / 40) < 10 ? 9 : (v / 40) < 25 ? 2 : 5;
  }
  CountingMM m;
  for (const auto *cl : {&one, &two, &three}) {
    std::vector<int> O(n), B(n);
    for (int i = 0; i < n; ++i) O[i] = B[i] = n - 1 - i;
    // O is overwritten by the call, so the order given on entry is saved to translate the result.
    std::vector<int> base = O;
    int nnzl = -1;
    double flops = -1.0;
    int rc = sord_msorderpri(n, p.counts.data(), p.starts.data(), p.subs.data(), O.data(),
                             B.data(), &nnzl, &flops, cl->data(), 0.1, -1.0, nullptr, nullptr,
                             m.mm, nullptr, 0.25);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(ispermutation(O, n));
    std::vector<int> perm(n);
    // The result holds positions in the order given on entry, not node numbers. That order is
    // reversed here, so a 5 in O stands for node 1599 - 5 = 1594.
    for (int k = 0; k < n; ++k) perm[k] = base[O[k]];
    Counts c = symbolic(g, perm);
    EXPECT_EQ((int64_t)nnzl, c.nnzl);
    EXPECT_DOUBLE_EQ(flops, c.flops);
    for (int k = 1; k < n; ++k) ASSERT_LE((*cl)[perm[k - 1]], (*cl)[perm[k]]) << k;
    EXPECT_EQ(m.outstanding(), 0);
  }
}

TEST(SordNestdis, AllocationFailures) {
  Graph g = grid2(30, 30);
  Pattern p = lower(g);
  CountingMM m;
  NdResult full = nestdis(p, m.mm);
  ASSERT_EQ(full.rc, 0);
  // The undisturbed run must get as far as dissection, or the loop below would only test failures
  // in the estimate.
  ASSERT_NE(full.ndpasses, 0);
  int seen1 = 0, seen0 = 0;
  // Allocation k fails in round k, until a round finishes without reaching its k-th allocation.
  // That last round must reproduce the undisturbed order.
  for (long k = 1;; ++k) {
    m.failat(k);
    NdResult r = nestdis(p, m.mm);
    const bool failed = m.failed();
    m.failat(0);
    SCOPED_TRACE(k);
    EXPECT_EQ(m.outstanding(), 0);
    if (!failed) {
      EXPECT_EQ(r.rc, 0);
      EXPECT_EQ(r.perm, full.perm);
      EXPECT_EQ(r.nnzl, full.nnzl);
      break;
    }
    // Without a completed estimate there is no order to fall back on, so only the return code is
    // checked.
    if (r.mfnnzl == -1) { /* inside the fill estimate */
      EXPECT_EQ(r.rc, 1);
      continue;
    }
    ASSERT_TRUE(r.rc == 0 || r.rc == 1) << r.rc;
    (r.rc == 1 ? seen1 : seen0) += 1;
    // Once the estimate exists, a failure still has to leave a valid permutation with matching
    // counts, whether the code is 0 or 1.
    expect_counted(g, r);
    if (r.ndpasses == -1) {
      EXPECT_EQ(r.nnzl, r.mfnnzl);
    } else {
      // The million-entry exception cannot apply here: a full triangle for 900 nodes has 900 * 901
      // / 2 = 405450 entries, so an accepted order needs no more operations.
      EXPECT_LE(r.flops, r.mfflops);
    }
  }
  EXPECT_GT(seen1, 0);
  EXPECT_GT(seen0, 0); /* the work block itself: the fill estimate stays */
}

TEST(SordMsorder, AllocationFailureGivesOneAndNoCounts) {
  Graph g = grid2(30, 30);
  Pattern p = lower(g);
  const int n = g.n;
  CountingMM m;
  for (long k = 1;; ++k) {
    std::vector<int> O(n), B(n);
    // Starting from the identity makes positions and node numbers coincide, so O can be recounted
    // below without translation.
    for (int i = 0; i < n; ++i) O[i] = B[i] = i;
    int nnzl = -1;
    double flops = -1.0;
    m.failat(k);
    int rc = sord_msorder(n, p.counts.data(), p.starts.data(), p.subs.data(), O.data(), B.data(),
                          &nnzl, &flops, 0.1, -1.0, nullptr, nullptr, m.mm, nullptr, 0.25);
    const bool failed = m.failed();
    m.failat(0);
    EXPECT_EQ(m.outstanding(), 0);
    if (!failed) {
      ASSERT_EQ(rc, 0);
      ASSERT_TRUE(ispermutation(O, n));
      EXPECT_EQ((int64_t)nnzl, symbolic(g, O).nnzl);
      break;
    }
    EXPECT_EQ(rc, 1) << k;
    // Both counts start at -1, so these zeros show that the failing call wrote them.
    EXPECT_EQ(nnzl, 0);
    EXPECT_EQ(flops, 0.0);
  }
}

/* A clock that jumps two seconds per reading, and a callback that stops
 * at its limit-th call. */
double fakeclock_now = 0.0;
double fakeclock() { return fakeclock_now += 2.0; }
struct Stopper {
  long calls = 0, limit = 0;
};
int stopper(void *h) {
  Stopper *s = static_cast<Stopper *>(h);
  // Comparing with >= keeps the answer at stop for each call after the limit, should the code ask
  // again before it unwinds.
  return ++s->calls >= s->limit ? 1 : 0;
}

TEST(SordNestdis, CallbackStop) {
  Graph g = grid2(30, 30);
  Pattern p = lower(g);
  CountingMM m;
  // With interval 0.0 and a clock that moves at each reading, the number of callbacks does not
  // depend on the speed of the machine, so limits counted in calls are repeatable.
  sord_putwallclock(fakeclock);
  // The limit of 2^40 calls is out of reach, so this probe only counts.
  Stopper probe{0, 1L << 40};
  Result mf = amf(p, m.mm, nullptr, nullptr, nullptr, 0.0, &probe, stopper);
  const long amfcalls = probe.calls;
  ASSERT_GT(amfcalls, 100);
  // The counter restarts so that allcalls covers the full ordering alone, including its own fill
  // estimate.
  probe.calls = 0;
  NdResult full = nestdis(p, m.mm, nullptr, 3, 0.0, &probe, stopper);
  ASSERT_EQ(full.rc, 0);
  ASSERT_NE(full.ndpasses, 0);
  const long allcalls = probe.calls;
  // The gap of over 200 calls keeps the limits apart: the midpoint lies at least 100 calls past
  // the estimate and so is not taken for a stop in the first try.
  ASSERT_GT(allcalls, amfcalls + 200);
  for (long limit : {amfcalls / 2, amfcalls + 10, (amfcalls + allcalls) / 2, allcalls - 5}) {
    SCOPED_TRACE(limit);
    Stopper s{0, limit};
    NdResult r = nestdis(p, m.mm, nullptr, 3, 0.0, &s, stopper);
    EXPECT_EQ(r.rc, 5);
    EXPECT_EQ(m.outstanding(), 0);
    // A stop during the estimate leaves no order and no counts to check.
    if (limit <= amfcalls) {
      EXPECT_EQ(r.mfnnzl, -1);
      continue;
    }
    EXPECT_EQ(r.mfnnzl, mf.nnzl);
    expect_counted(g, r);
    if (limit < amfcalls + 100) { /* inside the first try */
      // No try has finished at this point, so the result is still the minimum-fill order.
      EXPECT_EQ(r.perm, mf.perm);
    }
  }
  // The clock is global, so it is reset for the tests that run afterwards.
  sord_putwallclock(nullptr);
}

}  // namespace
