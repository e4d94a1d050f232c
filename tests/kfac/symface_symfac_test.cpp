/* Symbolic factorization: small fixtures, the structure of L against a
 * symbolic elimination, the column groups and the in-block order. */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "kfac/symface_support.h"

namespace {

using sordtest::Graph;
using symtest::CountingMM;

/* A factor of g in the order perm (NULL: identity). */
symface *factor(const Graph &g, memman *mm, const std::vector<int> *perm, int dropinput,
                int reorder, int variant = 2, bool dup = false) {
  symface *f = symtest::make(g.n, mm, variant);
  if (!f) return nullptr;
  // The nonzero seed 9 shuffles the entries, so the factor is built from an arbitrary arrival
  // order and not from the sorted adjacency sets.
  symtest::loadgraph(f, g, dup, 9);
  std::vector<int> p(g.n), work(g.n);
  for (int k = 0; k < g.n; ++k) p[k] = perm ? (*perm)[k] : k;
  EXPECT_EQ(symface_putperm(f, p.data(), work.data()), 0);
  // The expectation is recorded without leaving the function, so the caller gets the factor back
  // in either case and has to release it with symface_free.
  EXPECT_EQ(symface_symfac(f, g.n, dropinput, 0, reorder), 1);
  return f;
}

/* 1-based entries (i, j) of the lower triangle. */
Graph fixture(int n, std::initializer_list<std::pair<int, int>> e) {
  Graph g(n);
  // The entries are written 1-based as in a matrix, while Graph counts from 0: {5, 1} becomes the
  // edge (4, 0).
  for (auto &p : e) g.edge(p.first - 1, p.second - 1);
  return g;
}

// Lists the columns of each sparse supernode 1-based, to match the numbering used by fixture. With
// sfirst 0 and swidth 2 the result is {1, 2}. Columns of the dense block belong to no supernode
// and do not appear.
std::vector<std::vector<int>> supernodes(const symface *f) {
  std::vector<std::vector<int>> s;
  for (int t = 0; t < f->nsuper; ++t) {
    s.emplace_back();
    for (int c = 0; c < f->swidth[t]; ++c) s.back().push_back(f->sfirst[t] + c + 1);
  }
  return s;
}

// Four patterns small enough to work out by hand. firstdense and the subscripts in ssub are
// 1-based, sfirst and colsuper are 0-based, and nzl counts the diagonal and the full dense
// triangle.
TEST(SymfaceSymfac, Fixtures) {
  CountingMM cm;
  {
    // Without any edge the last column still forms a dense block of size 1, so five single-column
    // supernodes remain and nzl is just the 6 diagonal entries.
    Graph g(6);
    symface *f = factor(g, cm.mm, nullptr, 1, 0);
    EXPECT_EQ(f->firstdense, 6);
    EXPECT_EQ(f->densesize, 1);
    EXPECT_EQ(f->densenz, 1);
    EXPECT_EQ(f->nzl, 6);
    EXPECT_EQ(f->nsuper, 5);
    for (int s = 0; s < 5; ++s) EXPECT_EQ(f->swidth[s], 1);
    EXPECT_EQ(f->pat.cnt, nullptr); /* dropped */
    EXPECT_TRUE(symtest::invariants(f));
    EXPECT_TRUE(symtest::contains(f, g));
    symface_free(&f);
  }
  {
    // Columns 1 to 4 meet only in row 5. The dense block takes columns 3 to 5 and is stored full,
    // 6 entries, and columns 1 and 2 hold 2 each, which gives nzl 10. The exact L has 9; the extra
    // one is (4, 3). Columns 1 and 2 stay apart because column 1 has no entry in row 2.
    Graph g = fixture(5, {{5, 1}, {5, 2}, {5, 3}, {5, 4}});
    symface *f = factor(g, cm.mm, nullptr, 1, 0);
    EXPECT_EQ(f->firstdense, 3);
    EXPECT_EQ(f->densesize, 3);
    EXPECT_EQ(f->nzl, 10);
    EXPECT_EQ(supernodes(f), (std::vector<std::vector<int>>{{1}, {2}}));
    EXPECT_TRUE(symtest::invariants(f));
    EXPECT_TRUE(symtest::contains(f, g));
    symface_free(&f);
  }
  {
    // Eliminating column 1 connects all the others, so the whole matrix is one dense block with 5
    // * 6 / 2 = 15 entries. There is no supernode to judge, and variant 2 then settles on 1.
    Graph g = fixture(5, {{2, 1}, {3, 1}, {4, 1}, {5, 1}});
    symface *f = factor(g, cm.mm, nullptr, 1, 0, 2);
    EXPECT_EQ(f->firstdense, 1);
    EXPECT_EQ(f->nsparse, 0);
    EXPECT_EQ(f->nsuper, 0);
    EXPECT_EQ(f->variant, 1);
    EXPECT_EQ(f->nzl, 15);
    EXPECT_TRUE(symtest::invariants(f));
    symface_free(&f);
  }
  {
    // Column 1 has rows 2 and 4, column 2 has row 4, so they join with the single subscript 4
    // below them. Column 3 is isolated and column 4 is the dense block. The columns store 3 + 2 +
    // 1 + 1 = 7 entries. nmsup counts the supernodes with more than one column and nmcol the
    // columns in them.
    Graph g = fixture(4, {{2, 1}, {4, 1}, {4, 2}});
    for (int reorder = 0; reorder < 2; ++reorder) {
      symface *f = factor(g, cm.mm, nullptr, 0, reorder);
      EXPECT_EQ(supernodes(f), (std::vector<std::vector<int>>{{1, 2}, {3}}));
      EXPECT_EQ(f->nmsup, 1);
      EXPECT_EQ(f->nmcol, 2);
      EXPECT_EQ(f->firstdense, 4);
      EXPECT_EQ(f->nzl, 7);
      EXPECT_EQ(f->snsub[0], 1);
      EXPECT_EQ(f->ssub[0][0], 4);
      EXPECT_TRUE(symtest::invariants(f));
      EXPECT_TRUE(symtest::contains(f, g));
      symface_free(&f);
    }
  }
  // Every factor above was freed, so the counting manager must have no block left.
  EXPECT_EQ(cm.outstanding(), 0);
}

// Two columns whose structures match below the diagonal have to share a supernode at either end of
// the tolb range, with and without reordering.
TEST(SymfaceSymfac, IdenticalStructuresJoinWhateverTheThresholds) {
  CountingMM cm;
  /* columns 1 and 2 share rows 3, 7 below them */
  Graph g = fixture(8, {{2, 1}, {3, 1}, {7, 1}, {3, 2}, {7, 2}, {8, 4}, {6, 5}});
  for (double tolb : {0.0, 0.99})
    for (int reorder = 0; reorder < 2; ++reorder) {
      symface *f = symtest::make(8, cm.mm, 1, tolb);
      symtest::loadgraph(f, g);
      std::vector<int> p = {0, 1, 2, 3, 4, 5, 6, 7}, work(8);
      ASSERT_EQ(symface_putperm(f, p.data(), work.data()), 0);
      ASSERT_EQ(symface_symfac(f, 8, 0, 0, reorder), 1);
      ASSERT_GE(f->nsuper, 1);
      // Columns are looked up through iperm because reordering may move them. The width is only
      // bounded from below: eliminating column 1 fills (7, 3), so column 3 has the structure {7}
      // and may join as well.
      EXPECT_GE(f->swidth[f->colsuper[f->iperm[0]]], 2);
      EXPECT_EQ(f->colsuper[f->iperm[0]], f->colsuper[f->iperm[1]]);
      EXPECT_TRUE(symtest::contains(f, g));
      symface_free(&f);
    }
  EXPECT_EQ(cm.outstanding(), 0);
}

// Children of one parent are ordered so that the one with more rows sits directly before the
// parent. The isolated columns 3 and 4 move in front of the subtree.
TEST(SymfaceSymfac, ReorderPutsTheHeavierChildLast) {
  CountingMM cm;
  /* columns 1 and 2 hang below column 5; 5 below the dense block 9..10 */
  struct Case {
    Graph g;
    // Expected order, position to 0-based node. With equal children the result is 1, 0, the
    // reverse of the input. An extra row 10 in column 2 gives 0, 1, and the same row in column 1
    // gives 1, 0 again.
    std::vector<int> perm;
  } cases[] = {
      {fixture(10, {{5, 1}, {5, 2}, {10, 5}, {10, 9}}), {2, 3, 1, 0, 4, 5, 6, 7, 8, 9}},
      {fixture(10, {{5, 1}, {5, 2}, {10, 2}, {10, 5}, {10, 9}}), {2, 3, 0, 1, 4, 5, 6, 7, 8, 9}},
      {fixture(10, {{5, 1}, {10, 1}, {5, 2}, {10, 5}, {10, 9}}), {2, 3, 1, 0, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case &c : cases) {
    symface *f = factor(c.g, cm.mm, nullptr, 0, 1);
    EXPECT_EQ(f->firstdense, 9);
    EXPECT_EQ(std::vector<int>(f->perm, f->perm + 10), c.perm);
    EXPECT_TRUE(symtest::invariants(f));
    EXPECT_TRUE(symtest::contains(f, c.g));
    symface_free(&f);
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

/* The parent supernode of s (holding its first subscript), or -1. */
int parent(const symface *f, int s) {
  // Subscripts are 1-based and ascending, so the first one is the nearest row. If it exceeds
  // nsparse, the row lies in the dense block, which is no supernode. In the 4-column fixture
  // nsparse is 3 and the subscript 4 yields -1.
  if (f->snsub[s] == 0 || f->ssub[s][0] > f->nsparse) return -1;
  return f->colsuper[f->ssub[s][0] - 1];
}

/* Panel lists of the form [stored, singles, narrow, widths]: narrow widths
 * are 2..8, the others multiples of 16, and they fit in w columns. */
::testing::AssertionResult panels(const int32_t *p, int w, int first) {
  // first is the number of columns accounted for before the list starts. For w = 21, first = 1, no
  // singles and widths 16 and 4, covered ends at 21 and one panel is narrow. Covering fewer than w
  // columns is accepted.
  int covered = first + p[1];
  int narrow = 0;
  for (int k = 0; k < p[0]; ++k) {
    const int x = p[3 + k];
    if (x < 2 || (x > 8 && x % 16 != 0)) return ::testing::AssertionFailure() << "width " << x;
    narrow += x <= 8;
    covered += x;
  }
  if (narrow != p[2]) return ::testing::AssertionFailure() << "narrow count";
  if (covered > w) return ::testing::AssertionFailure() << "panels pass the block";
  return ::testing::AssertionSuccess();
}

// Checks shared by the tests on larger graphs; f must come from a successful symface_symfac and g
// must be the graph it was loaded with. An ASSERT that fails in here ends this function only, not
// the calling test.
void checkfactor(const symface *f, const Graph &g, int reorder, const std::string &what) {
  EXPECT_TRUE(symtest::invariants(f)) << what;
  EXPECT_TRUE(symtest::contains(f, g)) << what;
  EXPECT_DOUBLE_EQ(f->facflops, symtest::facflops(f)) << what;
  const double m = f->n - f->nsparse;
  EXPECT_DOUBLE_EQ(f->denseflops, m * m * m / 3.0);
  if (reorder)
    for (int s = 0; s < f->nsuper; ++s) {
      // A supernode has to be finished before the one that receives its updates, so the parent
      // must have the larger index.
      const int p = parent(f, s);
      if (p >= 0) {
        EXPECT_LT(s, p) << what;
      }
    }
  EXPECT_TRUE(panels(f->dpanel, f->densesize, 0)) << what;
  if (f->variant == 0) {
    // The lists lie back to back in spanel, one for each supernode wider than one column. A list
    // takes 3 + p[0] entries, and p has to move on by exactly that much to reach the next. Single
    // columns have no list and must not advance p.
    const int32_t *p = f->spanel;
    for (int s = 0; s < f->nsuper; ++s)
      if (f->swidth[s] > 1) {
        EXPECT_TRUE(panels(p, f->swidth[s], 1)) << what;
        p += 3 + p[0];
      }
  } else {
    // Here the panels are marked per column: the first column of a panel holds its width and the
    // rest hold 0. A supernode of width 5 cut into 3 and 2 reads 3 0 0 2 0. The panels must end
    // exactly at the supernode's end.
    for (int s = 0; s < f->nsuper; ++s) {
      int c = f->sfirst[s], end = c + f->swidth[s];
      while (c < end) {
        // This has to stop the function, since a width of 0 would leave c where it is and the loop
        // would not end.
        ASSERT_GT(f->cpanel[c], 0) << what;
        for (int q = c + 1; q < c + f->cpanel[c] && q < end; ++q) EXPECT_EQ(f->cpanel[q], 0);
        c += f->cpanel[c];
      }
      EXPECT_EQ(c, end) << what;
    }
  }
  for (int s = 0; s < f->nsuper; ++s) {
    // The size of sflag, less one, is the index where the closing run of consecutive rows up to n
    // begins; the sign is a separate mark. With n = 10, firstdense = 7 and subscripts 4, 7, 9, 10,
    // sdense is 3 and the run 9, 10 starts at index 2, so the size is 3. An index equal to ns
    // means there is no run.
    const int j = std::abs(f->sflag[s]) - 1;
    const int ns = f->snsub[s];
    ASSERT_GE(j, f->sdense[s] - 2);
    ASSERT_LE(j, ns);
    if (j < ns) {
      EXPECT_EQ(f->ssub[s][ns - 1], f->n);
      for (int q = j; q + 1 < ns; ++q) EXPECT_EQ(f->ssub[s][q + 1], f->ssub[s][q] + 1);
    }
    // The run must be as long as possible: the row before it may not be adjacent, unless the run
    // already starts at the first dense subscript, beyond which it does not extend.
    if (j > f->sdense[s] - 2 && j < ns) {
      EXPECT_NE(f->ssub[s][j - 1], f->ssub[s][j] - 1);
    }
    // Without a run the last dense subscript cannot be n, because n alone would already be a run
    // of length one.
    if (j == ns && ns > 0 && f->sdense[s] - 2 < ns) {
      EXPECT_NE(f->ssub[s][ns - 1], f->n);
    }
  }
}

// Runs each graph in natural order (0), in a random order (1) and in the order found by
// symface_order (2), and compares the stored structure with an independent elimination.
TEST(SymfaceSymfac, StructureContainsTheEliminationOfL) {
  CountingMM cm;
  std::vector<std::pair<std::string, Graph>> graphs = {
      {"grid 8x9", sordtest::grid2(8, 9)},
      {"grid 60^2", sordtest::grid2(60, 60)},
      {"grid 7^3", sordtest::grid3(7)},
      {"grid 20^3", sordtest::grid3(20)},
      {"random 500", sordtest::random(500, 4.0, 41)},
      {"random 80 hubs", sordtest::random(80, 3.0, 42, 2, 0.3)},
      {"A·At", sordtest::aat(sordtest::randomA(300, 700, 4, 20, 43, 3, 0.1))},
      {"three columns", sordtest::aat({3, {{0, 2}, {1, 2}, {0, 1, 2}}})},
  };
  for (auto &[name, g] : graphs) {
    // Seeding from the length of the name keeps the random order the same from run to run.
    std::mt19937 rng(name.size());
    std::vector<int> rnd(g.n);
    for (int k = 0; k < g.n; ++k) rnd[k] = k;
    std::shuffle(rnd.begin(), rnd.end(), rng);
    for (int order = 0; order < 3; ++order) {
      if ((order == 0 && g.n > 4000) || (order == 1 && g.n > 1000)) continue; /* too much fill */
      for (int reorder = 0; reorder < 2; ++reorder) {
        const std::string what =
            name + " order " + std::to_string(order) + " reorder " + std::to_string(reorder);
        symface *f = symtest::make(g.n, cm.mm, reorder ? 2 : 1);
        ASSERT_NE(f, nullptr);
        symtest::loadgraph(f, g, false, 3);
        std::vector<int> work(g.n);
        if (order == 2) {
          int nnz;
          double fl;
          ASSERT_EQ(symface_order(f, 0, work.data(), nullptr, nullptr, nullptr, &nnz, &fl, nullptr,
                                  0, -1.0, nullptr, nullptr),
                    0);
        } else {
          std::vector<int> p(g.n);
          for (int k = 0; k < g.n; ++k) p[k] = order ? rnd[k] : k;
          ASSERT_EQ(symface_putperm(f, p.data(), work.data()), 0);
        }
        ASSERT_EQ(symface_symfac(f, g.n, 1, 0, reorder), 1) << what;
        checkfactor(f, g, reorder, what);
        symface_free(&f);
      }
    }
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

// Recomputes from the finished partition which supernodes count as small and which variant follows
// from that. A want of -1 leaves the outcome to the rule checked further down.
TEST(SymfaceSymfac, VariantsAndPanelModels) {
  CountingMM cm;
  Graph g = sordtest::grid3(11);
  struct Case {
    int variant, cache1, cache2, cpucode, want;
  } cases[] = {{0, 32, 1024, 0, 0},   {1, 32, 1024, 0, 1}, {2, 32, 1024, 0, -1},
               {2, 32, 100000, 0, 0}, {2, 8, 16, 0, 1},    {1, 64, 64, 0, 1},
               {0, 32, 2048, 11, 0},  {1, 32, 8192, 7, 1}, {2, 256, 20000, 12, -1}};
  for (const Case &c : cases) {
    const std::string what =
        "variant " + std::to_string(c.variant) + " cache2 " + std::to_string(c.cache2);
    symface *f = symtest::make(g.n, cm.mm, c.variant, 0.5, c.cache1, c.cache2, c.cpucode);
    symtest::loadgraph(f, g);
    std::vector<int> work(g.n);
    int nnz;
    double fl;
    ASSERT_EQ(symface_order(f, 0, work.data(), nullptr, nullptr, nullptr, &nnz, &fl, nullptr, 0,
                            -1.0, nullptr, nullptr),
              0);
    ASSERT_EQ(symface_symfac(f, g.n, 1, 0, 1), 1);
    if (c.want >= 0) {
      EXPECT_EQ(f->variant, c.want) << what;
    }
    EXPECT_TRUE(f->variant == 0 || f->variant == 1);
    /* small supernodes by the update load from the earlier ones */
    std::vector<int64_t> load(f->nsuper, 0);
    for (int s = 0; s < f->nsuper; ++s) {
      int64_t v = (int64_t)f->snsub[s] * f->swidth[s];
      // Each sparse row q of s adds the entries of s from that row downwards to the load of the
      // supernode holding the row. With 3 sparse rows and width 2 the amounts are 6, 4 and 2.
      // Subscripts ascend, so the loop can stop at the first dense one.
      for (int q = 0; q < f->snsub[s] && f->ssub[s][q] < f->firstdense; ++q) {
        load[f->colsuper[f->ssub[s][q] - 1]] += v;
        v -= f->swidth[s];
      }
    }
    // The limit grows with cache2 but has a floor of 1978: cache2 = 16 gives 1990, just above it,
    // and 1024 gives 127360.
    const int64_t L = std::max<int64_t>((int64_t)c.cache2 * 995 / 8, 1978);
    bool allsmall = true;
    int64_t M = 0;
    for (int s = 0; s < f->nsuper; ++s) {
      // tri is the diagonal triangle plus the rectangle below it; w = 3 and u = 4 give 3 + 3 + 12
      // = 18. A supernode is small when its own rows plus the load stay under L, or when tri alone
      // is under 1978, whatever the load.
      const int64_t w = f->swidth[s], u = f->snsub[s], tri = (w * w - w) / 2 + w + u * w;
      const bool small = w + u * w + load[s] < L || tri < 1978;
      allsmall = allsmall && small;
      M = std::max(M, tri);
      if (c.variant == 1) {
        EXPECT_EQ(f->sflag[s] < 0, small) << what << " supernode " << s;
      }
      // A requested variant 0 leaves every sflag positive. When variant 2 settles on 0, all
      // supernodes were small and every sflag is negative.
      if (c.variant == 0 || f->variant == 0) {
        EXPECT_EQ(f->sflag[s] < 0, c.variant != 0) << what;
      }
    }
    if (c.variant == 2) {
      // Variant 2 becomes 0 only if every supernode is small and the largest one also fits its own
      // bound, which is 64000 for cache2 = 1024. Otherwise it becomes 1.
      EXPECT_EQ(f->variant, allsmall && M < (int64_t)c.cache2 * 1000 / 16 ? 0 : 1) << what;
    }
    checkfactor(f, g, 1, what);
    symface_free(&f);
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceSymfac, DuplicatedEntriesChangeNothing) {
  CountingMM cm;
  for (const Graph &g : {sordtest::grid2(30, 30), sordtest::random(400, 5.0, 51)}) {
    symface *f[2];
    for (int dup = 0; dup < 2; ++dup) {
      f[dup] = symtest::make(g.n, cm.mm);
      // With dup each edge is loaded as (i, j) and as (j, i). The longer list also shuffles
      // differently under the same seed, so the two factors differ in arrival order as well as in
      // the number of entries.
      symtest::loadgraph(f[dup], g, dup, 17);
      std::vector<int> work(g.n);
      int nnz;
      double fl;
      ASSERT_EQ(symface_order(f[dup], 0, work.data(), nullptr, nullptr, nullptr, &nnz, &fl, nullptr,
                              0, -1.0, nullptr, nullptr),
                0);
      ASSERT_EQ(symface_symfac(f[dup], g.n, 1, 0, 1), 1);
    }
    EXPECT_EQ(std::vector<int>(f[0]->perm, f[0]->perm + g.n),
              std::vector<int>(f[1]->perm, f[1]->perm + g.n));
    EXPECT_EQ(f[0]->nsuper, f[1]->nsuper);
    EXPECT_EQ(f[0]->firstdense, f[1]->firstdense);
    EXPECT_EQ(f[0]->nzl, f[1]->nzl);
    // Only the part of sub up to subfree is in use, so the comparison ends there.
    EXPECT_EQ(std::vector<int>(f[0]->sub, f[0]->subfree),
              std::vector<int>(f[1]->sub, f[1]->subfree));
    EXPECT_EQ(std::vector<int>(f[0]->swidth, f[0]->swidth + f[0]->nsuper),
              std::vector<int>(f[1]->swidth, f[1]->swidth + f[1]->nsuper));
    symface_free(&f[0]);
    symface_free(&f[1]);
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceSymfac, SecondRunAndMissingPattern) {
  CountingMM cm;
  Graph g = sordtest::grid2(25, 25);
  // dropinput is 0 here, which keeps the pattern for the second run.
  symface *f = factor(g, cm.mm, nullptr, 0, 1);
  const int64_t nzl = f->nzl;
  std::vector<int> perm(f->perm, f->perm + g.n);
  /* the pattern is in the first run's final order: a second run there */
  ASSERT_EQ(symface_symfac(f, g.n, 1, 0, 0), 1);
  EXPECT_TRUE(symtest::invariants(f));
  // perm still maps positions to the nodes of g after the second run, so the structure can be
  // checked against the unchanged graph.
  EXPECT_TRUE(symtest::contains(f, g));
  // The second run may form a slightly different partition, so nzl may grow, by at most one entry
  // per column.
  EXPECT_LE(f->nzl, nzl + g.n);
  EXPECT_EQ(symface_symfac(f, g.n, 1, 0, 0), 0); /* the pattern is gone */
  symface_free(&f);
  f = symtest::make(5, cm.mm);
  EXPECT_EQ(symface_symfac(f, 4, 0, 0, 0), 0); /* not the pattern's order */
  symface_free(&f);
  EXPECT_EQ(cm.outstanding(), 0);
}

// Makes the k-th allocation inside the symbolic factorization fail, for k = 1, 2 and so on, until
// a run gets through without reaching the failing one.
TEST(SymfaceSymfac, FailingAllocationsReturnZero) {
  CountingMM cm;
  for (const Graph &g : {sordtest::grid2(30, 30), sordtest::grid3(8)})
    for (int reorder = 0; reorder < 2; ++reorder) {
      int fails = 0;
      for (long k = 1;; ++k) {
        symface *f = symtest::make(g.n, cm.mm, 0);
        symtest::loadgraph(f, g);
        std::vector<int> work(g.n);
        int nnz;
        double fl;
        ASSERT_EQ(symface_order(f, 0, work.data(), nullptr, nullptr, nullptr, &nnz, &fl, nullptr, 0,
                                -1.0, nullptr, nullptr),
                  0);
        // The failure is armed only after creation, loading and ordering, so k counts the
        // allocations of symface_symfac alone.
        cm.failat(k);
        const int rc = symface_symfac(f, g.n, 1, 0, reorder);
        const bool failed = cm.failed();
        cm.failat(0);
        if (failed) {
          fails += rc == 0;
          /* a failed shrink of a block is no failure */
          if (rc == 1) {
            EXPECT_TRUE(symtest::invariants(f)) << k;
            EXPECT_TRUE(f->lcol && f->dpanel && f->grpstart && (f->spanel || f->cpanel)) << k;
          }
        } else {
          EXPECT_EQ(rc, 1);
          EXPECT_TRUE(symtest::invariants(f));
        }
        symface_free(&f);
        // Freeing the factor must return everything, including what a run that broke off halfway
        // had already allocated.
        EXPECT_EQ(cm.outstanding(), 0) << k;
        if (!failed) break;
      }
      // Makes sure the loop met real failures and not just tolerated ones.
      EXPECT_GT(fails, 5);
    }
}

/* ---- column groups ---- */

TEST(SymfaceGroups, IdenticalListsFormOneGroup) {
  CountingMM cm;
  const int l0[] = {40, 41, 45}, l1[] = {40, 41, 45}, l2[] = {40, 41};
  const int *lists[] = {l0, l1, l2};
  const int lens[] = {3, 3, 2}, items[] = {7, 8, 9};
  int32_t *grpcol, *grpstart;
  int ngrp;
  // Shorter lists come first, so item 9 leads and items 7 and 8 share the second group. grpstart
  // has one more entry than there are groups, the last being the number of items.
  ASSERT_EQ(symface_colgroups(3, items, lists, lens, 50, cm.mm, &grpcol, &grpstart, &ngrp), 1);
  EXPECT_EQ(ngrp, 2);
  EXPECT_EQ(std::vector<int>(grpcol, grpcol + 3), (std::vector<int>{9, 7, 8}));
  EXPECT_EQ(std::vector<int>(grpstart, grpstart + 3), (std::vector<int>{0, 1, 3}));
  // grpstart shares the block of grpcol, so this one call releases both.
  memman_freep(cm.mm, &grpcol);
  cm.failat(1);
  EXPECT_EQ(symface_colgroups(3, items, lists, lens, 50, cm.mm, &grpcol, &grpstart, &ngrp), 0);
  cm.failat(0);
  EXPECT_EQ(grpcol, nullptr);
  // No items is a valid input: there are no groups, but grpstart[0] exists and the block still has
  // to be freed.
  ASSERT_EQ(symface_colgroups(0, items, lists, lens, 50, cm.mm, &grpcol, &grpstart, &ngrp), 1);
  EXPECT_EQ(ngrp, 0);
  EXPECT_EQ(grpstart[0], 0);
  memman_freep(cm.mm, &grpcol);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceGroups, RandomListsGroupAsALexicographicSort) {
  CountingMM cm;
  std::mt19937 rng(5);
  for (int t = 0; t < 40; ++t) {
    const int nitem = 1 + (int)(rng() % 200), range = 3 + t % 9;
    std::vector<std::vector<int>> L(nitem);
    for (auto &l : L) {
      std::set<int> s;
      // At most 11 distinct values and lengths from 0 up make repeated and empty lists frequent.
      const int len = (int)(rng() % (range + 1));
      while ((int)s.size() < len) s.insert(100 + (int)(rng() % range));
      l.assign(s.begin(), s.end());
    }
    std::vector<const int *> lists;
    std::vector<int> lens, items;
    for (int i = 0; i < nitem; ++i) {
      lists.push_back(L[i].data());
      lens.push_back((int)L[i].size());
      // Item numbers differ from the list indices, so returning an index in place of an item would
      // be noticed.
      items.push_back(1000 + 3 * i);
    }
    std::vector<int> idx(nitem);
    for (int i = 0; i < nitem; ++i) idx[i] = i;
    /* stable by index (std::sort: this program replaces operator new) */
    std::sort(idx.begin(), idx.end(), [&](int a, int b) {
      // Length decides first, then the contents, and the index breaks ties. That makes the order
      // total, so equal lists keep their input order although std::sort is not stable.
      if (L[a].size() != L[b].size()) return L[a].size() < L[b].size();
      return L[a] != L[b] ? L[a] < L[b] : a < b;
    });
    std::vector<int> wantcol, wantstart = {0};
    for (int q = 0; q < nitem; ++q) {
      if (q > 0 && L[idx[q]] != L[idx[q - 1]]) wantstart.push_back(q);
      wantcol.push_back(items[idx[q]]);
    }
    wantstart.push_back(nitem);
    int32_t *grpcol, *grpstart;
    int ngrp;
    ASSERT_EQ(symface_colgroups(nitem, items.data(), lists.data(), lens.data(), 200, cm.mm, &grpcol,
                                &grpstart, &ngrp),
              1);
    EXPECT_EQ(std::vector<int>(grpcol, grpcol + nitem), wantcol) << t;
    // Comparing ngrp + 1 entries checks the number of groups too, since a wrong count changes the
    // vector's length.
    EXPECT_EQ(std::vector<int>(grpstart, grpstart + ngrp + 1), wantstart) << t;
    memman_freep(cm.mm, &grpcol);
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

/* The groups of a factor are the supernodes with identical subscripts in
 * the dense block. */
TEST(SymfaceGroups, FactorGroupsShareTheirDenseRows) {
  CountingMM cm;
  for (int variant : {0, 1}) {
    Graph g = sordtest::grid3(12);
    symface *f = symtest::make(g.n, cm.mm, variant);
    symtest::loadgraph(f, g);
    std::vector<int> work(g.n);
    int nnz;
    double fl;
    ASSERT_EQ(symface_order(f, 0, work.data(), nullptr, nullptr, nullptr, &nnz, &fl, nullptr, 0,
                            -1.0, nullptr, nullptr),
              0);
    ASSERT_EQ(symface_symfac(f, g.n, 1, 0, 1), 1);
    // sdense - 2 is the index of the first subscript in the dense block, so this returns the dense
    // rows of s, or nothing if it has none.
    auto dense = [&](int s) {
      return std::vector<int>(f->ssub[s] + f->sdense[s] - 2, f->ssub[s] + f->snsub[s]);
    };
    int members = 0;
    std::set<int> seen;
    for (int q = 0; q < f->ngrp; ++q) {
      ASSERT_LT(f->grpstart[q], f->grpstart[q + 1]);
      for (int k = f->grpstart[q]; k < f->grpstart[q + 1]; ++k) {
        const int s = f->grpcol[k];
        EXPECT_TRUE(seen.insert(s).second);
        EXPECT_FALSE(dense(s).empty());
        EXPECT_EQ(dense(s), dense(f->grpcol[f->grpstart[q]]));
        members += 1;
      }
      // Neighbouring groups must differ, otherwise one group would have been split in two.
      if (q > 0) {
        EXPECT_NE(dense(f->grpcol[f->grpstart[q]]), dense(f->grpcol[f->grpstart[q - 1]]));
      }
    }
    EXPECT_EQ(members, f->ngrpcol);
    int want = 0;
    // Variant 0 groups every supernode that has dense rows, variant 1 only those marked by a
    // negative sflag.
    for (int s = 0; s < f->nsuper; ++s)
      want += (variant == 0 || f->sflag[s] < 0) && !dense(s).empty();
    EXPECT_EQ(members, want);
    EXPECT_GT(f->ngrp, 1);
    symface_free(&f);
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

/* The in-block order changes the order inside the blocks only, and the
 * structure still holds L. */
TEST(SymfaceGroups, InBlockOrderPermutesWithinTheBlocks) {
  CountingMM cm;
  for (int variant : {0, 1}) {
    Graph g = sordtest::grid3(16);
    symface *f[2];
    for (int drop = 0; drop < 2; ++drop) {
      f[drop] = symtest::make(g.n, cm.mm, variant);
      symtest::loadgraph(f[drop], g);
      std::vector<int> work(g.n);
      int nnz;
      double fl;
      ASSERT_EQ(symface_order(f[drop], 0, work.data(), nullptr, nullptr, nullptr, &nnz, &fl,
                              nullptr, 0, -1.0, nullptr, nullptr),
                0);
      // The two factors differ in dropinput alone, so a difference between their permutations
      // comes from it.
      ASSERT_EQ(symface_symfac(f[drop], g.n, drop, 0, 1), 1);
    }
    const symface *a = f[0], *b = f[1];
    ASSERT_EQ(a->nsuper, b->nsuper);
    EXPECT_EQ(a->nzl, b->nzl);
    EXPECT_GT(a->densesize, 32);
    int moved = 0;
    for (int k = 0; k < g.n; ++k) {
      if (a->perm[k] == b->perm[k]) continue;
      moved += 1;
      /* a moved column stays in its block */
      const int blk = k >= a->nsparse ? -1 : a->colsuper[k];
      // Follows the node at position k of a to its position in b. The block numbers are comparable
      // because both factors have the same supernode count, and -1 stands for the dense block.
      const int to = b->iperm[a->perm[k]];
      EXPECT_EQ(blk, to >= b->nsparse ? -1 : b->colsuper[to]) << k;
      if (blk >= 0) {
        // Sparse blocks of up to 31 columns must keep their order.
        EXPECT_GT(a->swidth[blk], 31);
      }
    }
    // Without at least one moved column the checks in the loop would have tested nothing.
    EXPECT_GT(moved, 0);
    EXPECT_TRUE(symtest::invariants(b));
    EXPECT_TRUE(symtest::contains(b, g));
    symface_free(&f[0]);
    symface_free(&f[1]);
  }
  EXPECT_EQ(cm.outstanding(), 0);
}

}  // namespace
