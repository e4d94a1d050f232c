/* Clique elements from long columns. */
#include <gtest/gtest.h>

#include "cpub/ivector.h"
#include "kfac/sorder1_support.h"

using namespace sordtest;

namespace {

/* Members of element E (the entries of its list). */
std::set<int> members(const Built &b, int E) {
  std::vector<int> l = b.list(E);
  return std::set<int>(l.begin(), l.end());
}

/* Number of clique elements sord_colcliques makes from the columns of a
 * (room for 4), and the members of the first in *first. */
int cliques(const ColMatrix &a, std::set<int> *first) {
  CountingMM m;
  SpA A(a, m.mm);
  Pattern p = lower(aat(a));
  Built b(p, m.mm, 4);
  EXPECT_TRUE(b.ok);
  if (!b.ok) return -1;
  sord_colcliques(p.n, &b.g, A.a, nullptr, nullptr, m.mm);
  if (b.g.nextra > 0) *first = members(b, p.n);
  return b.g.nextra;
}

TEST(SordColcliques, ShortColumnOfHeavyRowsBecomesAnElement) {
  /* Column 0 has 11 rows; rows 0/9 and 1/10 are closed twins, so it has 9
   * candidates of weight 11: no extension (fewer than 10), but an element.
   * Private columns {i, 11+i} tell the rows apart. */
  ColMatrix a;
  a.m = 20;
  a.cols.push_back({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  a.cols.push_back({0, 9, 11});
  a.cols.push_back({1, 10, 12});
  for (int i = 2; i < 9; ++i) a.cols.push_back({i, 11 + i});
  CountingMM m;
  SpA A(a, m.mm);
  Graph gr = aat(a);
  Pattern p = lower(gr);
  Built b(p, m.mm, 3);
  ASSERT_TRUE(b.ok);
  ASSERT_EQ(b.g.nv[0], 1);
  ASSERT_EQ(b.g.nv[1], 1);
  sord_colcliques(p.n, &b.g, A.a, nullptr, nullptr, m.mm);
  ASSERT_EQ(b.g.nextra, 1);
  const int E = p.n;
  EXPECT_EQ(b.g.nv[E], -2);
  EXPECT_EQ(b.g.size[E], 11);
  EXPECT_EQ(b.g.tag[E], 1);
  EXPECT_EQ(members(b, E), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(b.g.adj[b.g.start[E]], ~E);
  /* a member keeps its other neighbours, then the element */
  EXPECT_EQ(b.list(3), (std::vector<int>{14, E}));
  EXPECT_EQ(b.g.elen[3], 1);
  EXPECT_EQ(b.list(0), (std::vector<int>{11, E}));
  EXPECT_EQ(b.g.size[3], -1);
  for (int v = 0; v < p.n; ++v) EXPECT_EQ(b.g.tag[v], 0) << v;
  /* live still adds up */
  int64_t live = 0;
  for (int v = 0; v <= E; ++v)
    if (b.g.nv[v] != -1) live += b.g.len[v];
  EXPECT_EQ(live, b.g.live);
}

TEST(SordColcliques, ExtensionAddsNodesAdjacentToTheWholeClique) {
  /* Column 0: rows 0..20 (weight 21 > 20).  Column 1 (not eligible) joins
   * rows 0..22, so 21 and 22 are adjacent to every candidate; adding 21
   * leaves no two further nodes adjacent to all, so 22 stays out. */
  ColMatrix a;
  a.m = 150;
  std::vector<int> c0, c1;
  for (int i = 0; i <= 20; ++i) c0.push_back(i);
  for (int i = 0; i <= 22; ++i) c1.push_back(i);
  a.cols.push_back(c0);
  a.cols.push_back(c1);
  for (int i = 0; i <= 22; ++i) a.cols.push_back({i, 100 + i});
  std::vector<int> colsel(a.cols.size(), -1);
  colsel[1] = 0;
  CountingMM m;
  SpA A(a, m.mm);
  Pattern p = lower(aat(a));
  Built b(p, m.mm, 16);
  ASSERT_TRUE(b.ok);
  sord_colcliques(p.n, &b.g, A.a, nullptr, colsel.data(), m.mm);
  ASSERT_EQ(b.g.nextra, 1);
  std::set<int> want;
  for (int i = 0; i <= 21; ++i) want.insert(i);
  EXPECT_EQ(members(b, p.n), want);
  EXPECT_EQ(b.g.size[p.n], 22);
  EXPECT_EQ(b.list(5), (std::vector<int>{22, 105, p.n}));
  for (int v = 0; v < p.n; ++v) EXPECT_EQ(b.g.tag[v], 0) << v;
}

TEST(SordColcliques, EligibilityAndLimits) {
  /* Three disjoint long columns of 12 rows, each row with a private column
   * (short columns keep the threshold at 10). */
  ColMatrix a;
  a.m = 36 + 36;
  for (int c = 0; c < 3; ++c) {
    std::vector<int> col;
    for (int i = 0; i < 12; ++i) col.push_back(12 * c + i);
    a.cols.push_back(col);
  }
  for (int i = 0; i < 36; ++i) a.cols.push_back({i, 36 + i});
  const int nvec = (int)a.cols.size();
  CountingMM m;
  SpA A(a, m.mm);
  Pattern p = lower(aat(a));
  struct Case {
    const char *name;
    std::vector<int> colflag, colsel;
    int maxextra, nextra;
  };
  std::vector<int> none;
  std::vector<int> flag1(nvec, 0), sel2(nvec, -1);
  flag1[1] = 1;
  sel2[2] = 3;
  const Case cases[] = {
      {"all", none, none, 8, 3},
      {"flag excludes", flag1, none, 8, 2},
      {"selection excludes", none, sel2, 8, 2},
      {"both", flag1, sel2, 8, 1},
      {"limit", none, none, 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Built b(p, m.mm, 8);
    ASSERT_TRUE(b.ok);
    b.g.maxextra = c.maxextra;
    sord_colcliques(p.n, &b.g, A.a, c.colflag.empty() ? nullptr : c.colflag.data(),
                    c.colsel.empty() ? nullptr : c.colsel.data(), m.mm);
    EXPECT_EQ(b.g.nextra, c.nextra);
  }
}

TEST(SordColcliques, LongColumnIsFoundAnywhereAmongShortOnes) {
  /* One long column of 12 rows among 40 short ones (private columns
   * {i, 12+i} and single rows), at the start, at either side of a
   * multiple of 16, and last. */
  for (int pos : {0, 15, 16, 31, 32, 40}) {
    SCOPED_TRACE(pos);
    ColMatrix a;
    a.m = 24;
    std::vector<std::vector<int>> shortcols;
    for (int i = 0; i < 12; ++i) shortcols.push_back({i, 12 + i});
    while (shortcols.size() < 40) shortcols.push_back({12 + (int)shortcols.size() % 12});
    std::vector<int> col;
    for (int i = 0; i < 12; ++i) col.push_back(i);
    a.cols = shortcols;
    a.cols.insert(a.cols.begin() + pos, col);
    std::set<int> got;
    ASSERT_EQ(cliques(a, &got), 1);
    EXPECT_EQ(got, std::set<int>(col.begin(), col.end()));
  }
}

TEST(SordColcliques, RowsAlreadyInAnElementGiveNoCandidates) {
  /* Two equal long columns: the second finds its rows taken. */
  ColMatrix a;
  a.m = 30;
  std::vector<int> col;
  for (int i = 0; i < 15; ++i) col.push_back(i);
  a.cols.push_back(col);
  a.cols.push_back(col);
  for (int i = 0; i < 15; ++i) a.cols.push_back({i, 15 + i});
  std::set<int> got;
  EXPECT_EQ(cliques(a, &got), 1);
}

TEST(SordColcliques, ColumnsThatAreNoCliqueAreLeftAlone) {
  /* A long column whose rows the pattern does not join: no element. */
  ColMatrix a;
  a.m = 40;
  std::vector<int> col;
  for (int i = 0; i < 20; ++i) col.push_back(i);
  a.cols.push_back(col);
  for (int i = 0; i < 20; ++i) a.cols.push_back({i, 20 + i});
  CountingMM m;
  SpA A(a, m.mm);
  ColMatrix shortonly = a;
  shortonly.cols.erase(shortonly.cols.begin());
  Graph gr = aat(shortonly);
  Pattern p = lower(gr);
  Built b(p, m.mm, 5);
  ASSERT_TRUE(b.ok);
  sord_colcliques(p.n, &b.g, A.a, nullptr, nullptr, m.mm);
  EXPECT_EQ(b.g.nextra, 0);
  for (int v = 0; v < p.n; ++v) EXPECT_EQ(b.g.tag[v], 0) << v;
  /* and the ordering with that A is still right */
  Result r = amf(p, m.mm, A.a);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.nnzl, symbolic(gr, r.perm).nnzl);
}

TEST(SordColcliques, WithoutColumnsOrScratchNothingHappens) {
  ColMatrix a;
  a.m = 30;
  std::vector<int> col;
  for (int i = 0; i < 15; ++i) col.push_back(i);
  a.cols.push_back(col);
  for (int i = 0; i < 15; ++i) a.cols.push_back({i, 15 + i});
  CountingMM m;
  SpA A(a, m.mm);
  Pattern p = lower(aat(a));
  {
    Built b(p, m.mm, 4);
    ASSERT_TRUE(b.ok);
    m.failat(1);
    sord_colcliques(p.n, &b.g, A.a, nullptr, nullptr, m.mm);
    m.failat(0);
    EXPECT_EQ(b.g.nextra, 0);
  }
  {
    ColMatrix empty;
    empty.m = 30;
    SpA E(empty, m.mm);
    Built b(p, m.mm, 4);
    ASSERT_TRUE(b.ok);
    sord_colcliques(p.n, &b.g, E.a, nullptr, nullptr, m.mm);
    EXPECT_EQ(b.g.nextra, 0);
  }
}

}  // namespace
