/*
 * Runs symord_minlocf on known and random graphs and compares its order, nonzero count and flop
 * count with an independent symbolic count. order() takes a pattern through build(), the ordering
 * and the two getters, then frees the graph, so a Result outlives it; expectExact() recomputes the
 * counts from the returned permutation. Log text is checked by running the call inside captured()
 * with log set to 1. The fatal paths end the process, so they run as exit tests with a graph and
 * manager of their own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "order/order_support.h"
#include "support/memman_fixture.h"

namespace {

using namespace ordtest;

class MinlocfTest : public testalloc::MemmanFixture {
 protected:
  // perm[k] is the node placed at position k; nzoff leaves out the diagonal, so nnz(L) is nzoff +
  // n.
  struct Result {
    std::vector<int> perm;
    long nzoff;
    double flops;
  };

  /* The factorization's calling order: extra = 4 nnz, 22n work. */
  Result order(const Pattern &p, int score = 1, int log = 0) {
    symord *g = build(mm, p, 4, score);
    // Non-fatal because gtest's ASSERT macros need a void function and this one returns a Result.
    EXPECT_NE(g, nullptr);
    g->log = log;
    Result r;
    // -1 is not a valid node, so a position left unwritten makes ispermutation fail.
    r.perm.assign(p.n, -1);
    // The nonzero filling exposes a run that relies on a zeroed workspace; the spare last entry
    // lies beyond the length passed on.
    std::vector<int> work(22 * (size_t)p.n + 1, 12345);
    symord_minlocf(g, r.perm.data(), 22 * p.n, work.data());
    r.nzoff = symord_getnnzl(g);
    r.flops = symord_getflops(g);
    symord_free(&g);
    EXPECT_EQ(g, nullptr);
    return r;
  }

  /* The order is a permutation and its counts are those of a symbolic
   * factorization of the pattern in that order. */
  void expectExact(const Pattern &p, const Result &r, const std::string &what) {
    // Must stop here on a bad order: colcounts indexes by perm without checking its range.
    ASSERT_TRUE(ispermutation(r.perm, p.n)) << what;
    std::vector<long> cc = colcounts(p, r.perm);
    long nz = 0;
    double fl = 0;
    for (long c : cc) {
      nz += c;
      // A column with c off-diagonal entries adds c*c. These sums are whole numbers small enough
      // for a double to hold exactly, which is why flops can be compared with EXPECT_EQ.
      fl += (double)c * c;
    }
    EXPECT_EQ(r.nzoff, nz) << what;
    EXPECT_EQ(r.flops, fl) << what;
  }
};

TEST_F(MinlocfTest, StarCentreIsDeferredAndOrderedLast) {
  const int centre = 7;
  Pattern p = star(20, centre);
  std::string out = captured([&] {
    Result r = order(p, 1, 1);
    EXPECT_EQ(r.perm[19], centre);
    EXPECT_EQ(r.nzoff, 19);
    EXPECT_EQ(r.flops, 19.0);
    expectExact(p, r, "star");
  });
  // 39 is 19 off-diagonal entries plus 20 diagonal ones: each leaf column holds just the centre,
  // and the centre, coming last, holds none.
  const std::string tail = "\nnnz(L)    : 39        flops     :  1.90e+01  \n";
  size_t at = out.find(tail);
  ASSERT_NE(at, std::string::npos) << out;
  // regex_match has to consume the whole remainder, so nothing may follow the END line; the
  // bracketed number is left open except for its two decimals.
  EXPECT_TRUE(std::regex_match(out.substr(at + tail.size()),
                               std::regex("--- END Approximate min\\. local fill \\[[0-9]+\\.[0-9]{2}\\]\n")))
      << out;
  EXPECT_EQ(out.rfind("--- BEGIN Approximate min. local fill\n--- BEGIN Setup\n", 0), 0u) << out;
  /* Setup statistics: 20 nodes, 19 edges, centre dense (19 > 5*1+5). */
  EXPECT_NE(out.find("\nn           : 20          num(edges)/2: 19        "), std::string::npos) << out;
  // 38 list entries over 20 nodes print as 1, cut to an integer; the density below is (2*19 + 20)
  // / 400 = 14.50 %.
  EXPECT_NE(out.find("\nmax(deg)    : 19          avg(deg)    : 1         "), std::string::npos) << out;
  EXPECT_NE(out.find("\nDensity (%) : 14.50   "), std::string::npos) << out;
  // 0.50 agrees with the centre holding 19 of the 38 list entries.
  EXPECT_NE(out.find("\ncutoff      : 10          num(den)    : 1           Rel. saved  : 0.50      "
                     "--- END Setup\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("--- BEGIN Preprocess\n\nInitial number of nodes: 19"
                     "\nCompressed number of nodes: 19--- END Preprocess\n"),
            std::string::npos)
      << out;
}

TEST_F(MinlocfTest, EmptyGraphPrintsOnlyTheBeginLine) {
  symord *g = symord_make(mm, nullptr, 0, 0);
  ASSERT_NE(g, nullptr);
  symord_init(g, nullptr);
  symord_rewind(g);
  g->log = 1;
  symord_putscore(g, 1);
  // With n = 0 there is nothing to write, so null arrays and a zero length go in, and the run has
  // to end before the Setup block.
  std::string out = captured([&] { symord_minlocf(g, nullptr, 0, nullptr); });
  EXPECT_EQ(out, "--- BEGIN Approximate min. local fill\n");
  EXPECT_EQ(symord_getnnzl(g), 0);
  symord_free(&g);
}

/* Nodes without edges: nothing is dense and nothing saved, printed as 0.00
 * rather than a quotient of zeros. */
TEST_F(MinlocfTest, GraphWithoutEdgesSavesNothing) {
  Pattern p;
  p.n = 5;
  std::string out = captured([&] {
    Result r = order(p, 1, 1);
    EXPECT_TRUE(ispermutation(r.perm, p.n));
    EXPECT_EQ(r.nzoff, 0);
    EXPECT_EQ(r.flops, 0.0);
  });
  EXPECT_NE(out.find("num(den)    : 0           Rel. saved  : 0.00      "), std::string::npos)
      << out;
  EXPECT_EQ(out.find("nan"), std::string::npos) << out;
}

TEST_F(MinlocfTest, CountsMatchSymbolicFactorization) {
  struct Case {
    const char *name;
    Pattern p;
  };
  std::vector<Case> cases = {
      {"single node", Pattern{1, {}}},
      {"two isolated", Pattern{2, {}}},
      {"one edge", path(2)},
      {"path 10", path(10)},
      {"complete 6", complete(6)},
      {"complete 30", complete(30)},
      {"grid 7x9", grid(7, 9)},
      {"grid 30x30", grid(30, 30)},
      {"grid 3d 6x6x6", grid3(6, 6, 6)},
      {"disjoint edges", [] {
         Pattern q{600, {}};
         for (int i = 0; i < 300; ++i) q.edges.push_back({2 * i, 2 * i + 1});
         return q;
       }()},
      {"random sparse", randomgraph(400, 3.0, 1)},
      {"random denser", randomgraph(300, 12.0, 2)},
      {"random with hubs", randomgraph(500, 3.0, 3, 4, 120)},
      {"hubs and grid", join(randomgraph(200, 2.5, 4, 3, 80), grid(12, 12))},
      {"random tiny", randomgraph(12, 4.0, 5)},
  };
  // Sizes run from 170 to 417 nodes, with average degree 1 to 7 before hubs and 0 to 2 hubs. The
  // 20 graphs share one name, so a failure message does not tell the seed.
  for (int seed = 10; seed < 30; ++seed)
    cases.push_back({"random mixed", randomgraph(40 + 13 * seed, 1.0 + (seed % 7), seed,
                                                 seed % 3, 20 + seed)});
  for (const Case &c : cases)
    for (int score = 0; score <= 2; ++score) {
      Result r = order(c.p, score);
      expectExact(c.p, r, std::string(c.name) + " mode " + std::to_string(score));
    }
}

TEST_F(MinlocfTest, KnownCounts) {
  Result r = order(path(10));
  // A path ordered without fill has 9 columns with one entry and a last one with none; adding the
  // 10 diagonal entries gives 19.
  EXPECT_EQ(r.nzoff + 10, 19);
  EXPECT_EQ(r.flops, 9.0);
  r = order(complete(6));
  EXPECT_EQ(r.nzoff, 15); /* one supervariable: 5+4+3+2+1+0 */
  // 25+16+9+4+1+0 = 55.
  EXPECT_EQ(r.flops, 55.0);
  Pattern d{600, {}};
  for (int i = 0; i < 300; ++i) d.edges.push_back({2 * i, 2 * i + 1});
  r = order(d);
  // In each pair the node ordered first has one entry and its partner none.
  EXPECT_EQ(r.nzoff, 300);
  EXPECT_EQ(r.flops, 300.0);
}

TEST_F(MinlocfTest, TwinsWithEqualClosedNeighbourhoodsTakeConsecutivePositions) {
  /* 3 and 8 are adjacent and share the neighbours 1, 5, 9. */
  Pattern p{10, {{3, 8}, {3, 1}, {8, 1}, {3, 5}, {8, 5}, {3, 9}, {9, 8}, {0, 1}, {1, 2}, {4, 5},
                 {6, 9}, {7, 6}, {2, 4}}};
  Result r = order(p);
  expectExact(p, r, "twins");
  int a = (int)(std::find(r.perm.begin(), r.perm.end(), 3) - r.perm.begin());
  int b = (int)(std::find(r.perm.begin(), r.perm.end(), 8) - r.perm.begin());
  // Either twin may come first; only their being next to each other is fixed.
  EXPECT_EQ(std::abs(a - b), 1);
}

TEST_F(MinlocfTest, NonAdjacentTwinsAreOrderedByMultipleElimination) {
  /* K(2,6): the six nodes of degree 2 are pairwise non-adjacent with the
   * neighbourhood {0, 1}; they come first, one after another, each column
   * with 2 off-diagonal entries; then 0 and 1. */
  Pattern p{8, {}};
  for (int c = 2; c < 8; ++c) {
    p.edges.push_back({0, c});
    p.edges.push_back({c, 1});
  }
  Result r = order(p);
  expectExact(p, r, "K(2,6)");
  std::vector<int> first(r.perm.begin(), r.perm.begin() + 6);
  // Sorted because the order among the six is free; only the set filling the first six positions
  // matters.
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<int>{2, 3, 4, 5, 6, 7}));
  // The last 1 is fill: eliminating a degree-2 node joins 0 and 1, which share no edge in the
  // pattern.
  EXPECT_EQ(r.nzoff, 6 * 2 + 1);
}

TEST_F(MinlocfTest, DeterministicForTheSameInput) {
  Pattern p = randomgraph(700, 5.0, 77, 2, 150);
  Result a = order(p), b = order(p);
  EXPECT_EQ(a.perm, b.perm);
  EXPECT_EQ(a.nzoff, b.nzoff);
}

TEST_F(MinlocfTest, FillIsFarBelowTheNaturalOrderOnGrids) {
  /* A local-fill order of a 30x30 grid keeps L well below the banded
   * natural order (about n^1.5 = 27000 off-diagonal entries). */
  Pattern p = grid(30, 30);
  Result r = order(p);
  std::vector<int> natural(p.n);
  for (int i = 0; i < p.n; ++i) natural[i] = i;
  long nat = 0;
  for (long c : colcounts(p, natural)) nat += c;
  // Multiplying first matters, since 2 / 3 alone is 0 in integers. Here nat is 494 for the first
  // grid row, 28*900 for the middle ones and 435 for the last, 26129 in all, so the bound is
  // 17419.
  EXPECT_LT(r.nzoff, nat * 2 / 3);
}

TEST(MinlocfDeath, ShortWorkspaceReportsDemandAndSupply) {
  // 169 is one entry short of the demand, so this pins the exact limit for n = 10. The body runs
  // in a child process, and as gtest matches stderr only, dup2 sends stdout there too.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        memman *mm = memman_make(malloc, free);
        symord *g = build(mm, path(10), 4, 1);
        std::vector<int> perm(10);
        std::vector<int> work(169);
        symord_minlocf(g, perm.data(), 169, work.data());
      },
      ::testing::ExitedWithCode(1),
      "Out of internal workspace of type \\(0\\) int\\.\nDemand      : 170\nSupply      : 169\n");
}

TEST(MinlocfDeath, UnknownScoreModeIsFatal) {
  /* Mode 3 queues nothing in the setup, so the queue runs dry. */
  EXPECT_EXIT(
      {
        dup2(2, 1);
        memman *mm = memman_make(malloc, free);
        symord *g = build(mm, path(5), 4, 3);
        std::vector<int> perm(5);
        std::vector<int> work(22 * 5);
        symord_minlocf(g, perm.data(), 22 * 5, work.data());
      },
      ::testing::ExitedWithCode(1), "Proc.: symord_prepro\nLine : [0-9]+\nMes. : $");
}

}  // namespace
