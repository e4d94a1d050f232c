/*
 * Orders test patterns with symord_priord and compares the outcome with values computed apart from
 * it. The fixture's helper builds a graph, runs the ordering with its output captured, reads the
 * counts and frees the graph. The checks ask that classes never decrease along the permutation and
 * that the reported counts equal those recomputed from the pattern. The death tests run bad input
 * in a child process and match the error text it leaves on stderr.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "order/order_support.h"
#include "support/memman_fixture.h"

namespace {

using namespace ordtest;

class PriordTest : public testalloc::MemmanFixture {
 protected:
  struct Result {
    std::vector<int> perm;
    long nzoff;
    double flops;
    std::string out;
  };

  /* The factorization's calling order: extra = 2 nnz, 21n work. */
  Result order(const Pattern &p, const std::vector<int> &pri, int score = 1) {
    symord *g = build(mm, p, 2, score);
    EXPECT_NE(g, nullptr);
    Result r;
    r.perm.assign(p.n, -1);
    // Filled with -7 instead of zeros, so that an ordering relying on cleared work can show up as
    // a wrong result.
    std::vector<int> work(21 * (size_t)p.n + 1, -7);
    r.out = captured([&] { symord_priord(g, pri.data(), r.perm.data(), 21 * p.n, work.data()); });
    EXPECT_EQ(g->log, 1);
    r.nzoff = symord_getnnzl(g);
    r.flops = symord_getflops(g);
    symord_free(&g);
    return r;
  }

  // Recomputes the counts from perm: a column with c entries below the diagonal adds c to nz and
  // c*c to the flops, so columns of 2, 1 and 0 entries give 3 and 5. The flops are whole numbers
  // held in a double, which is why an exact comparison works. The permutation is asserted first
  // because the column counts have no meaning without one.
  void expectExact(const Pattern &p, const Result &r, const std::string &what) {
    ASSERT_TRUE(ispermutation(r.perm, p.n)) << what;
    long nz = 0;
    double fl = 0;
    for (long c : colcounts(p, r.perm)) {
      nz += c;
      fl += (double)c * c;
    }
    EXPECT_EQ(r.nzoff + p.n, nz + p.n) << what;
    EXPECT_EQ(r.flops, fl) << what;
  }

  static void expectClassesRespected(const std::vector<int> &perm, const std::vector<int> &pri) {
    // Comparing neighbours is enough, since <= carries over along the whole sequence.
    for (size_t k = 1; k < perm.size(); ++k)
      ASSERT_LE(pri[perm[k - 1]], pri[perm[k]]) << "position " << k;
  }
};

TEST_F(PriordTest, OwnClassPerNodeGivesTheNaturalOrder) {
  for (const Pattern &p : {randomgraph(150, 4.0, 3), grid(9, 11), complete(12), star(25, 0)}) {
    std::vector<int> pri(p.n);
    for (int i = 0; i < p.n; ++i) pri[i] = i;
    Result r = order(p, pri);
    // With n distinct classes, only one order respects them all.
    for (int k = 0; k < p.n; ++k) ASSERT_EQ(r.perm[k], k);
    expectExact(p, r, "identity");
  }
}

TEST_F(PriordTest, RandomClassesAreRespectedAndCountsExact) {
  std::mt19937 rng(11);
  for (int t = 0; t < 24; ++t) {
    int n = 30 + 37 * t;
    Pattern p = randomgraph(n, 1.5 + (t % 6), 100 + t, t % 3, 25 + t);
    // Joining enlarges p, so the code below takes its sizes from p.n and not from n.
    if (t % 4 == 3) p = join(p, grid(8, 8));
    int nclass = 1 + t % 5;
    std::vector<int> classes(nclass);
    /* Class numbers need not be contiguous. */
    for (int c = 0; c < nclass; ++c) classes[c] = (int)(rng() % p.n);
    std::vector<int> pri(p.n);
    for (int i = 0; i < p.n; ++i) pri[i] = classes[rng() % nclass];
    Result r = order(p, pri, t % 3);
    expectClassesRespected(r.perm, pri);
    expectExact(p, r, "trial " + std::to_string(t));
  }
}

TEST_F(PriordTest, QuasiDefiniteClassesOnAnAugmentedPattern) {
  /* [D A'; A 0] with the diagonal block (class 0) before the rows of A
   * (class 1), as the augmented systems use it. */
  const int ncol = 120, nrow = 50;
  std::mt19937 rng(5);
  Pattern p{ncol + nrow, {}};
  std::set<std::pair<int, int>> seen;
  for (int j = 0; j < ncol; ++j)
    for (int t = 0; t < 3; ++t) {
      int i = (int)(rng() % nrow);
      // The set rejects a pair drawn twice, so an edge enters the pattern once.
      if (seen.insert({j, i}).second) p.edges.push_back({j, ncol + i});
    }
  std::vector<int> pri(p.n, 0);
  for (int i = 0; i < nrow; ++i) pri[ncol + i] = 1;
  Result r = order(p, pri);
  expectClassesRespected(r.perm, pri);
  expectExact(p, r, "augmented");
}

TEST_F(PriordTest, SingleClassOrdersLikeMinimumLocalFill) {
  struct Case {
    const char *name;
    Pattern p;
  };
  std::vector<Case> cases = {{"grid", grid(20, 20)},
                             {"3d grid", grid3(5, 6, 7)},
                             {"random", randomgraph(600, 4.0, 9)},
                             {"hubs", randomgraph(400, 3.0, 10, 5, 90)},
                             {"star", star(40, 17)}};
  for (const Case &c : cases) {
    std::vector<int> pri(c.p.n, 0);
    // One class puts no constraint on the order, so only the permutation and its counts can be
    // checked.
    Result r = order(c.p, pri);
    expectExact(c.p, r, c.name);
  }
}

TEST_F(PriordTest, LogLines) {
  Pattern p = star(20, 3);
  std::vector<int> pri(20, 2);
  Result r = order(p, pri);
  // The 19 leaves contribute one entry each. The log adds the 20 diagonal entries, 19 + 20 = 39,
  // and the flops are 19 * 1 = 19.
  EXPECT_EQ(r.nzoff, 19);
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex("--- BEGIN Priority approximate min\\. degree\n"
                        "nnz\\(L\\)    : 39        flops     :  1\\.90e\\+01  \n"
                        "--- END Priority approximate min\\. degree \\[[0-9]+\\.[0-9]{2}\\]\n")))
      << r.out;
}

TEST_F(PriordTest, EmptyGraphPrintsStartAndEnd) {
  symord *g = symord_make(mm, nullptr, 0, 0);
  ASSERT_NE(g, nullptr);
  symord_init(g, nullptr);
  symord_rewind(g);
  std::string out = captured([&] { symord_priord(g, nullptr, nullptr, 0, nullptr); });
  EXPECT_TRUE(std::regex_match(
      out, std::regex("--- BEGIN Priority approximate min\\. degree\n"
                      "nnz\\(L\\)    : 0         flops     :  0\\.00e\\+00  \n"
                      "--- END Priority approximate min\\. degree \\[[0-9]+\\.[0-9]{2}\\]\n")))
      << out;
  symord_free(&g);
}

/* Orders a path with the given classes in a fresh manager (death tests). */
void orderPath(std::vector<int> pri) {
  // Death tests match stderr only, so stdout is redirected there first. Nothing is freed because
  // the call is expected to end the process.
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  const int n = (int)pri.size();
  symord *g = build(mm, path(n), 2, 1);
  std::vector<int> perm(n);
  std::vector<int> work(21 * n);
  symord_priord(g, pri.data(), perm.data(), 21 * n, work.data());
}

TEST(PriordDeath, ClassOutOfRange) {
  /* Classes must lie in [0, n) even when fewer classes are used. */
  EXPECT_EXIT(orderPath({0, 1, 0, 1, 6, 0}), ::testing::ExitedWithCode(1),
              "\ni=4 pri\\[i\\]=6\nFatal error\nModul: symord\n.*Mes\\. : Priority error$");
  EXPECT_EXIT(orderPath({0, -1, 0}), ::testing::ExitedWithCode(1), "Mes\\. : Priority error$");
}

TEST(PriordDeath, ShortWorkspace) {
  // Ten nodes need 21 * 10 = 210 entries; 209 is the largest length that must be refused.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        memman *mm = memman_make(malloc, free);
        symord *g = build(mm, path(10), 2, 1);
        std::vector<int> pri(10, 0);
        std::vector<int> perm(10);
        std::vector<int> work(209);
        symord_priord(g, pri.data(), perm.data(), 209, work.data());
      },
      ::testing::ExitedWithCode(1), "Demand      : 210\nSupply      : 209\n");
}

}  // namespace
