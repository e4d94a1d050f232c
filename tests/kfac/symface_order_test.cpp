/* Ordering drivers: method codes against the orderings run directly, the
 * renumbered pattern, timers, allocation failures and callback stops. */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "kfac/symface_support.h"
#include "order/symord.h"

namespace {

using sordtest::Graph;
using sordtest::Pattern;
using symtest::CountingMM;

/* The stored pairs of the store (column, row), as a sorted multiset. */
std::vector<std::pair<int, int>> pairs(const symface *f, const int *map = nullptr) {
  std::vector<std::pair<int, int>> v;
  for (int j = 0; j < f->pat.n; ++j)
    for (int k = 0; k < f->pat.cnt[j]; ++k) {
      int a = j, b = f->pat.sub[f->pat.start[j] + k];
      // Both ends are mapped before the smaller is put first, so a pair compares equal whichever
      // column it was stored under. Duplicates stay in the list.
      if (map) a = map[a], b = map[b];
      v.push_back({std::min(a, b), std::max(a, b)});
    }
  std::sort(v.begin(), v.end());
  return v;
}

/* perm/iperm inverse, every column ascending with rows above it, starts the
 * prefix sums, and the pairs those of the input under iperm. */
::testing::AssertionResult renumbered(const symface *f,
                                      const std::vector<std::pair<int, int>> &input) {
  const int n = f->pat.n;
  if (!sordtest::ispermutation(std::vector<int>(f->perm, f->perm + n), n))
    return ::testing::AssertionFailure() << "perm";
  for (int k = 0; k < n; ++k)
    if (f->iperm[f->perm[k]] != k) return ::testing::AssertionFailure() << "iperm";
  // The running sum must equal each column's start and finally used, so the renumbered store has
  // no gaps between columns.
  int64_t at = 0;
  for (int c = 0; c < n; ++c) {
    if (f->pat.start[c] != at) return ::testing::AssertionFailure() << "start " << c;
    const int32_t *s = f->pat.sub + f->pat.start[c];
    // Equal neighbours pass, because duplicate entries are kept through the renumbering. Only a
    // descending step, or a row not greater than its column, is a failure.
    for (int k = 0; k < f->pat.cnt[c]; ++k)
      if (s[k] <= c || (k > 0 && s[k] < s[k - 1]))
        return ::testing::AssertionFailure() << "column " << c << " not ascending above c";
    at += f->pat.cnt[c];
  }
  if (at != f->pat.used) return ::testing::AssertionFailure() << "used";
  std::vector<std::pair<int, int>> want;
  // iperm takes an input index to its position, so the expected pairs are built from the input
  // list without looking at the renumbered store.
  for (auto &p : input) {
    int a = f->iperm[p.first], b = f->iperm[p.second];
    want.push_back({std::min(a, b), std::max(a, b)});
  }
  std::sort(want.begin(), want.end());
  if (pairs(f) != want) return ::testing::AssertionFailure() << "pairs differ";
  return ::testing::AssertionSuccess();
}

/* A factor with g loaded with duplicates, shuffled. */
symface *loaded(const Graph &g, memman *mm, unsigned seed = 3) {
  // Returns null if the factor cannot be made; otherwise the caller has to free it. The seed sets
  // the shuffle, so entries can be loaded in different orders.
  symface *f = symtest::make(g.n, mm);
  if (f) symtest::loadgraph(f, g, true, seed);
  return f;
}

TEST(SymfaceOrder, EmptyPatternGivesTheIdentity) {
  CountingMM cm;
  for (int code = 0; code <= 7; ++code) {
    for (int plain = 0; plain < 2; ++plain) {
      symface *f = symtest::make(5, cm.mm);
      ASSERT_NE(f, nullptr);
      // Odd codes get a store laid out with no entries and even codes get no store at all; both
      // count as an empty pattern.
      if (code % 2) {
        const int z[5] = {0, 0, 0, 0, 0};
        ASSERT_EQ(symface_patstarts(f, z), 0);
      }
      // Starts from the reversed order so that the identity expected below has to be written, even
      // under code 7, which keeps the permutation when there are entries.
      for (int k = 0; k < 5; ++k) f->perm[k] = 4 - k;
      // Markers that show who writes these fields: symface_order replaces them by 100, while
      // symface_orderplain leaves 77 and 7.5.
      f->ordnz = 77;
      f->ordflops = 7.5;
      std::vector<int> work(5), classes(5, 0);
      int nnz = -1;
      double flops = -1.0;
      int rc = plain ? symface_orderplain(f, code, work.data(), classes.data(), 1, -1.0, nullptr,
                                          nullptr)
                     : symface_order(f, code, work.data(), nullptr, nullptr, nullptr, &nnz, &flops,
                                     nullptr, 0, -1.0, nullptr, nullptr);
      EXPECT_EQ(rc, 0);
      for (int k = 0; k < 5; ++k) EXPECT_EQ(f->perm[k], k) << code;
      EXPECT_EQ(f->ordmethod, code);
      EXPECT_EQ(f->ordnz, plain ? 77 : 100);
      EXPECT_EQ(f->ordflops, plain ? 7.5 : 100.0);
      if (!plain) {
        EXPECT_EQ(nnz, 100);
        EXPECT_EQ(flops, 100.0);
      }
      symface_free(&f);
    }
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceOrder, OtherCodesKeepThePermutationAndRenumber) {
  CountingMM cm;
  Graph g = sordtest::random(40, 4.0, 11);
  for (int code : {7, -1, 99}) {
    symface *f = loaded(g, cm.mm);
    ASSERT_NE(f, nullptr);
    // Taken before the ordering, since the call renumbers the store in place and the input pairs
    // could not be read from it afterwards.
    const auto input = pairs(f);
    std::vector<int> work(40);
    int nnz = -1;
    double flops = -1.0;
    // No ordering runs under these codes, so the fill count handed back is simply the one already
    // stored in the factor.
    f->ordnz = 55;
    EXPECT_EQ(symface_order(f, code, work.data(), nullptr, nullptr, nullptr, &nnz, &flops, nullptr,
                            0, -1.0, nullptr, nullptr),
              0);
    EXPECT_EQ(f->ordmethod, code);
    for (int k = 0; k < 40; ++k) EXPECT_EQ(f->perm[k], k);
    EXPECT_EQ(nnz, 55);
    EXPECT_TRUE(renumbered(f, input));
    symface_free(&f);
  }
  /* a permutation set before stays */
  symface *f = loaded(g, cm.mm);
  ASSERT_NE(f, nullptr);
  const auto input = pairs(f);
  // 7 and 40 have no common factor, so this is a true permutation: 0, 7, 14, 21, 28, 35, 2 and so
  // on.
  for (int k = 0; k < 40; ++k) f->perm[k] = (k * 7) % 40;
  std::vector<int> work(40);
  int nnz;
  double flops;
  EXPECT_EQ(symface_order(f, 7, work.data(), nullptr, nullptr, nullptr, &nnz, &flops, nullptr, 0,
                          -1.0, nullptr, nullptr),
            0);
  for (int k = 0; k < 40; ++k) EXPECT_EQ(f->perm[k], (k * 7) % 40);
  EXPECT_TRUE(renumbered(f, input));
  symface_free(&f);
  EXPECT_EQ(cm.outstanding(), 0);
}

// Results of an ordering called directly, as the reference for what the driver leaves in the
// factor.
struct Direct {
  int rc = -1;
  std::vector<int> perm;
  int nnz = 0;
  double flops = 0.0;
};

/* The orderings run on the lower pattern of g without the driver. */
Direct direct(const Graph &g, int code, memman *mm, const std::vector<int> *classes = nullptr,
              const std::vector<int> *given = nullptr, int gnnz = 0, double gflops = 0.0) {
  Pattern p = sordtest::lower(g);
  const int n = g.n;
  Direct d;
  d.perm.assign(n, 0);
  std::vector<int> iperm(n);
  const int *cl = classes ? classes->data() : nullptr;
  // Codes 0, 3 and 4 all run the dissection; code 3 passes 2 where the other two pass 3.
  if (code == 0 || code == 3 || code == 4) {
    int alt = 0, altnz = 0;
    double altfl = 0.0;
    cputimer t = 0;
    // A given order goes in through perm along with its fill and operation counts, and the flag in
    // the call below tells the routine to use them.
    if (given) {
      d.perm = *given;
      d.nnz = gnnz;
      d.flops = gflops;
    }
    d.rc = sord_nestdis(n, p.counts.data(), p.starts.data(), p.subs.data(), d.perm.data(),
                        iperm.data(), &d.nnz, &d.flops, nullptr, nullptr, nullptr, cl,
                        code == 3 ? 2 : 3, given ? 1 : 0, &alt, &t, &altnz, &altfl, -1.0, nullptr,
                        nullptr, mm, nullptr);
  } else if (code == 1) {
    int64_t e = 0;
    for (int c : p.counts) e += c;
    symord *gr = symord_make(mm, nullptr, n, (int)((classes ? 2 : 4) * e));
    std::vector<int> deg(n, 0);
    // The lower pattern holds each pair once, so a pair adds one to the degree of both its ends.
    // With column 0 holding row 3, deg[0] and deg[3] each grow by 1.
    for (int j = 0; j < n; ++j) {
      deg[j] += p.counts[j];
      for (int k = 0; k < p.counts[j]; ++k) deg[p.subs[p.starts[j] + k]] += 1;
    }
    symord_init(gr, deg.data());
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < p.counts[j]; ++k) symord_inij(gr, j, p.subs[p.starts[j] + k]);
    symord_rewind(gr);
    std::vector<int> work((classes ? 21 : 22) * n);
    symord_putscore(gr, 1);
    if (classes) {
      symord_priord(gr, cl, d.perm.data(), (int)work.size(), work.data());
    } else {
      gr->log = 0;
      symord_minlocf(gr, d.perm.data(), (int)work.size(), work.data());
    }
    // The graph's count leaves out one entry per column, so n is added to make it comparable with
    // the driver's ordnz.
    d.nnz = symord_getnnzl(gr) + n;
    d.flops = symord_getflops(gr);
    symord_free(&gr);
    // This branch gets no return code from its orderings, so success is set by hand.
    d.rc = 0;
  } else {
    int count = 0;
    d.rc = classes ? sord_amfpri(n, p.counts.data(), p.starts.data(), p.subs.data(), d.perm.data(),
                                 &d.nnz, &d.flops, cl, &count, -1.0, nullptr, nullptr, mm, nullptr)
                   : sord_amf(n, p.counts.data(), p.starts.data(), p.subs.data(), d.perm.data(),
                              &d.nnz, &d.flops, nullptr, nullptr, nullptr, &count, -1.0, nullptr,
                              nullptr, mm, nullptr);
  }
  return d;
}

TEST(SymfaceOrder, CodesRunTheirOrderings) {
  CountingMM cm;
  std::vector<Graph> graphs = {sordtest::grid2(30, 30), sordtest::random(700, 5.0, 21),
                               sordtest::random(60, 3.0, 22)};
  for (size_t gi = 0; gi < graphs.size(); ++gi) {
    const Graph &g = graphs[gi];
    for (int code = 0; code <= 4; ++code) {
      SCOPED_TRACE("graph " + std::to_string(gi) + " code " + std::to_string(code));
      // Each code loads the graph in a different shuffled order with duplicates, yet must match
      // the direct run on the plain lower pattern exactly. The result may therefore not depend on
      // how entries arrived.
      symface *f = loaded(g, cm.mm, 5 + code);
      ASSERT_NE(f, nullptr);
      const auto input = pairs(f);
      std::vector<int> work(g.n);
      int nnz = -1;
      double flops = -1.0;
      ASSERT_EQ(symface_order(f, code, work.data(), nullptr, nullptr, nullptr, &nnz, &flops,
                              nullptr, 0, -1.0, nullptr, nullptr),
                0);
      const Direct d = direct(g, code, cm.mm);
      ASSERT_EQ(d.rc, 0);
      EXPECT_EQ(std::vector<int>(f->perm, f->perm + g.n), d.perm);
      EXPECT_EQ(f->ordnz, d.nnz);
      EXPECT_EQ(f->ordflops, d.flops);
      EXPECT_EQ(nnz, d.nnz);
      EXPECT_EQ(flops, d.flops);
      EXPECT_EQ(f->ordmethod, code);
      // Code 2 records its own fill as the alternative as well, while code 1 leaves -1 there.
      if (code == 2) {
        EXPECT_EQ(f->altnzl, f->ordnz);
      }
      if (code == 1) {
        EXPECT_EQ(f->altnzl, -1);
      }
      if (gi == 0 && (code == 0 || code == 3)) {
        EXPECT_NE(f->altorder, 0); /* the dissection ran */
      }
      EXPECT_TRUE(renumbered(f, input));
      symface_free(&f);
    }
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceOrder, GivenOrderStartsTheDissection) {
  CountingMM cm;
  Graph g = sordtest::grid2(35, 30);
  const Direct start = direct(g, 2, cm.mm);
  for (int code : {0, 4}) {
    // With use 0 the start order is still passed but must have no effect, so the result is
    // compared with a direct run that had none.
    for (int use = 0; use < 2; ++use) {
      symface *f = loaded(g, cm.mm);
      ASSERT_NE(f, nullptr);
      std::vector<int> work(g.n);
      // These two are read as well as written: on entry they describe the given order, on return
      // the order chosen.
      int nnz = start.nnz;
      double flops = start.flops;
      ASSERT_EQ(symface_order(f, code, work.data(), nullptr, nullptr, nullptr, &nnz, &flops,
                              start.perm.data(), use, -1.0, nullptr, nullptr),
                0);
      const Direct d = use ? direct(g, code, cm.mm, nullptr, &start.perm, start.nnz, start.flops)
                           : direct(g, code, cm.mm);
      EXPECT_EQ(std::vector<int>(f->perm, f->perm + g.n), d.perm) << code << use;
      EXPECT_EQ(nnz, d.nnz);
      symface_free(&f);
    }
  }
  /* a given order that is no permutation */
  symface *f = loaded(g, cm.mm);
  std::vector<int> bad(start.perm);
  // One index now appears twice and another is missing. The driver returns 2 and zeroes both
  // counts instead of leaving the values passed in.
  bad[3] = bad[4];
  std::vector<int> work(g.n);
  int nnz = 1;
  double flops = 1.0;
  EXPECT_EQ(symface_order(f, 0, work.data(), nullptr, nullptr, nullptr, &nnz, &flops, bad.data(), 1,
                          -1.0, nullptr, nullptr),
            2);
  EXPECT_EQ(nnz, 0);
  EXPECT_EQ(flops, 0.0);
  // An index equal to n is just out of range. A refused order must leave the permutation
  // untouched, here still the identity.
  bad[3] = g.n;
  EXPECT_EQ(symface_putperm(f, bad.data(), work.data()), 2);
  for (int k = 0; k < g.n; ++k) EXPECT_EQ(f->perm[k], k);
  symface_free(&f);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceOrder, PlainOrderingsHonourTheClasses) {
  CountingMM cm;
  Graph g = sordtest::random(600, 4.0, 31);
  std::vector<int> classes(g.n);
  std::mt19937 rng(4);
  for (int &c : classes) c = (int)(rng() % 3);
  for (int code : {0, 1, 2, 5}) {
    SCOPED_TRACE(code);
    for (int renumber = 0; renumber < 2; ++renumber) {
      symface *f = loaded(g, cm.mm);
      ASSERT_NE(f, nullptr);
      const auto input = pairs(f);
      std::vector<int> work(g.n);
      ASSERT_EQ(symface_orderplain(f, code, work.data(), classes.data(), renumber, -1.0, nullptr,
                                   nullptr),
                0);
      // Classes may not decrease along the order, so all columns of class 0 come first, then 1,
      // then 2.
      for (int k = 1; k < g.n; ++k) ASSERT_LE(classes[f->perm[k - 1]], classes[f->perm[k]]);
      // In the plain driver code 5 gives the same order as code 2, so it is compared with that
      // direct run.
      const Direct d = direct(g, code == 5 ? 2 : code, cm.mm, &classes);
      EXPECT_EQ(std::vector<int>(f->perm, f->perm + g.n), d.perm);
      EXPECT_EQ(f->ordnz, d.nnz);
      // The inverse has to be right in both rounds, also when the store is not renumbered.
      for (int k = 0; k < g.n; ++k) ASSERT_EQ(f->iperm[f->perm[k]], k);
      if (renumber)
        EXPECT_TRUE(renumbered(f, input));
      else
        EXPECT_EQ(pairs(f), input); /* the store stays in input numbering */
      symface_free(&f);
    }
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceOrder, OrderingTimeAddsUpAndPlainOrderingSetsIt) {
  CountingMM cm;
  Graph g = sordtest::grid2(20, 20);
  symface *f = loaded(g, cm.mm);
  ASSERT_NE(f, nullptr);
  std::vector<int> work(g.n), classes(g.n, 0);
  int nnz;
  double flops;
  // A large preset tells adding from setting: symface_order must end at or above it, while
  // symface_orderplain must end below it. The comparison allows equality because a short run may
  // measure no time.
  f->torder = 100000;
  ASSERT_EQ(symface_order(f, 2, work.data(), nullptr, nullptr, nullptr, &nnz, &flops, nullptr, 0,
                          -1.0, nullptr, nullptr),
            0);
  EXPECT_GE(f->torder, 100000);
  const cputimer first = f->torder;
  symface_free(&f);
  f = loaded(g, cm.mm);
  f->torder = first;
  ASSERT_EQ(symface_order(f, 0, work.data(), nullptr, nullptr, nullptr, &nnz, &flops, nullptr, 0,
                          -1.0, nullptr, nullptr),
            0);
  EXPECT_GE(f->torder, first);
  symface_free(&f);
  f = loaded(g, cm.mm);
  f->torder = 100000;
  ASSERT_EQ(symface_orderplain(f, 2, work.data(), classes.data(), 1, -1.0, nullptr, nullptr), 0);
  EXPECT_LT(f->torder, 100000);
  EXPECT_GE(f->torder, 0);
  symface_free(&f);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceOrder, FailingAllocationsGiveOneOrAValidOrder) {
  CountingMM cm;
  Graph g = sordtest::grid2(24, 24);
  std::vector<int> classes(g.n);
  for (int k = 0; k < g.n; ++k) classes[k] = k % 2;
  for (int plain = 0; plain < 2; ++plain)
    for (int code = 0; code <= (plain ? 2 : 4); ++code) {
      SCOPED_TRACE("code " + std::to_string(code) + (plain ? " plain" : ""));
      int fails = 0;
      for (long k = 1;; ++k) {
        // The factor is loaded before the failure is armed, so only allocations made by the
        // ordering can fail.
        symface *f = loaded(g, cm.mm);
        ASSERT_NE(f, nullptr);
        const auto input = pairs(f);
        std::vector<int> work(g.n);
        int nnz = -1;
        double flops = -1.0;
        cm.failat(k);
        const int rc = plain ? symface_orderplain(f, code, work.data(), classes.data(), 1, -1.0,
                                                  nullptr, nullptr)
                             : symface_order(f, code, work.data(), nullptr, nullptr, nullptr, &nnz,
                                             &flops, nullptr, 0, -1.0, nullptr, nullptr);
        const bool failed = cm.failed();
        cm.failat(0);
        // An ordering may succeed although an allocation failed, and then its result must be fully
        // valid. The loop therefore stops on the absence of a failure, not on the first success.
        if (rc == 0) {
          EXPECT_TRUE(renumbered(f, input)) << k;
          if (!plain) {
            EXPECT_EQ(nnz, f->ordnz);
          }
        } else {
          // Lack of memory gives 1, never another code, and the counts handed back are zeroed
          // rather than left at -1.
          EXPECT_EQ(rc, 1) << k;
          EXPECT_TRUE(failed);
          fails += 1;
          if (!plain) {
            EXPECT_EQ(nnz, 0);
            EXPECT_EQ(flops, 0.0);
          }
        }
        symface_free(&f);
        // Checked in every round, so a block lost on one failure path is reported with the k that
        // led to it.
        EXPECT_EQ(cm.outstanding(), 0) << k;
        if (!failed) break;
      }
      // At least one round must have returned 1; otherwise the error path was never taken.
      EXPECT_GT(fails, 0);
    }
}

double clock_now = 0.0;
// Moves on by 2.0 at each reading, so time always seems to have passed since the last one and the
// test does not depend on the machine's speed.
double fakeclock() { return clock_now += 2.0; }
// Counts its calls through the handle and returns nonzero, which asks the ordering to stop.
int stopnow(void *h) {
  ++*static_cast<int *>(h);
  return 1;
}

TEST(SymfaceOrder, CallbackStopGivesFive) {
  CountingMM cm;
  Graph g = sordtest::grid2(30, 30);
  // The clock is set for the whole ordering library, not for one factor, so it is put back with a
  // null pointer at the end of the test.
  sord_putwallclock(fakeclock);
  for (int code : {0, 2, 3, 4}) {
    symface *f = loaded(g, cm.mm);
    ASSERT_NE(f, nullptr);
    std::vector<int> work(g.n);
    int nnz = -1, calls = 0;
    double flops = -1.0;
    // With an interval of 0.0 the callback is due at once. Its stop comes back as 5, distinct from
    // 1 for memory and 2 for a bad order, with both counts zeroed.
    EXPECT_EQ(symface_order(f, code, work.data(), nullptr, nullptr, nullptr, &nnz, &flops, nullptr,
                            0, 0.0, &calls, stopnow),
              5)
        << code;
    EXPECT_GT(calls, 0);
    EXPECT_EQ(nnz, 0);
    EXPECT_EQ(flops, 0.0);
    symface_free(&f);
  }
  for (int code : {0, 2}) {
    symface *f = loaded(g, cm.mm);
    std::vector<int> work(g.n), classes(g.n, 0);
    int calls = 0;
    // The plain driver passes the stop on with the same code.
    EXPECT_EQ(symface_orderplain(f, code, work.data(), classes.data(), 1, 0.0, &calls, stopnow), 5);
    symface_free(&f);
  }
  sord_putwallclock(nullptr);
  EXPECT_EQ(cm.outstanding(), 0);
}

}  // namespace
