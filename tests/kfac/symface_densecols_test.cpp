/* Dense-column detection and selection: singleton rows, the refinement's
 * trigger, merged columns and the weight cut. */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kfac/symface_support.h"

namespace {

using symtest::CountingMM;
using symtest::SpMat;

/* m = 50: 200 columns of 2 random rows, nfull full columns (at the end),
 * single entries in rows 7 and 9 (columns 200 and 201). */
std::vector<std::vector<int>> fixture(int nfull, unsigned seed = 3) {
  // The fixed seed gives each test the same 200 short columns whatever nfull is, because the full
  // columns use no random numbers.
  std::mt19937 rng(seed);
  std::vector<std::vector<int>> cols;
  for (int j = 0; j < 200; ++j) {
    int a = (int)(rng() % 50), b = (int)(rng() % 49);
    // b is drawn from 49 values and moved past a, so the two rows always differ: a = 10, b = 10
    // becomes 11, and b = 48 becomes 49 unless a is 49. The pair is then stored in ascending
    // order.
    if (b >= a) ++b;
    cols.push_back({std::min(a, b), std::max(a, b)});
  }
  cols.push_back({7});
  cols.push_back({9});
  std::vector<int> full(50);
  for (int r = 0; r < 50; ++r) full[r] = r;
  // The full columns start at index 202, after the two single entries.
  for (int k = 0; k < nfull; ++k) cols.push_back(full);
  return cols;
}

// Row arrays of length m and one flag for each column, all starting at zero. dflag is input as
// well as output: a test may preset it, and ncols must include merged columns where there are any.
struct Detect {
  int m;
  std::vector<int> rowcnt, rowsing, rowhit, dflag;
  explicit Detect(int m_, int ncols) : m(m_), rowcnt(m_), rowsing(m_), rowhit(m_), dflag(ncols) {}
};

// Owns one symface. Declare it after the CountingMM so that it is freed before its memory manager
// is deleted.
struct Obj {
  symface *f;
  Obj(int n, memman *mm, int d = 20) {
    // d is the minimum that a threshold of -1 falls back on; 0 turns detection off.
    f = symface_make(1e-12, 1e-12, 0.5, 2, 32, 1024, 0, 1, d, n, nullptr, mm, nullptr);
  }
  ~Obj() { symface_free(&f); }
};

// Collects only the flag value 1, since other values have their own meaning. Passing an n below
// the length of dflag leaves out the merged columns at its end.
std::vector<int> denseset(const std::vector<int> &dflag, int n) {
  std::vector<int> s;
  for (int j = 0; j < n; ++j)
    if (dflag[j] == 1) s.push_back(j);
  return s;
}

// Columns 202 to 204 are full and must be the only dense ones. Rows 7 and 9 each also have a
// column with a single entry and must be flagged as singletons.
TEST(SymfaceDensecols, FullColumnsAndSingletonRows) {
  CountingMM cm;
  auto cols = fixture(3);
  const int n = (int)cols.size();
  SpMat A(cols, 50, cm.mm);
  for (int aug = 0; aug < 2; ++aug) {
    // Room for n columns and 50 rows: with aug set, the row flags sit behind the columns, so row 7
    // is found at n + 7 instead of 7.
    Obj o(n + 50, cm.mm);
    ASSERT_NE(o.f, nullptr);
    Detect d(50, n);
    const int nd = symface_densecols(o.f, A.a, nullptr, 50, 0, d.rowcnt.data(), d.rowsing.data(),
                                     d.rowhit.data(), aug, nullptr, nullptr, nullptr, 0,
                                     d.dflag.data(), nullptr, -1);
    EXPECT_EQ(nd, 3);
    EXPECT_EQ(denseset(d.dflag, n), (std::vector<int>{202, 203, 204}));
    const int off = aug ? n : 0;
    for (int p = 0; p < n + 50; ++p)
      EXPECT_EQ((o.f->colflag[p] & PF_SINGLE) != 0, p == off + 7 || p == off + 9) << p;
    EXPECT_EQ(d.rowsing[7], 1);
    EXPECT_EQ(d.rowsing[9], 1);
    EXPECT_EQ(d.rowsing[8], 0);
    // Each row is hit once by each of the three full columns.
    for (int r = 0; r < 50; ++r) EXPECT_EQ(d.rowhit[r], 3);
  }
  /* detection off: the row pass only */
  Obj o(n, cm.mm);
  Detect d(50, n);
  // Stale ones have to be cleared even when detection is off, while the 7 set next must survive as
  // a value the call does not own.
  std::fill(d.dflag.begin(), d.dflag.end(), 1);
  d.dflag[5] = 7;
  EXPECT_EQ(symface_densecols(o.f, A.a, nullptr, 50, 0, d.rowcnt.data(), d.rowsing.data(),
                              d.rowhit.data(), 0, nullptr, nullptr, nullptr, 0, d.dflag.data(),
                              nullptr, 0),
            0);
  EXPECT_TRUE(denseset(d.dflag, n).empty());
  EXPECT_EQ(d.dflag[5], 7);
  EXPECT_NE(o.f->colflag[7] & PF_SINGLE, 0);
  EXPECT_NE(o.f->colflag[9] & PF_SINGLE, 0);
  int total = 0;
  for (int r = 0; r < 50; ++r) total += d.rowcnt[r];
  // 200 columns of 2 rows, 2 single entries and 3 full columns of 50 rows: the row counts include
  // the dense columns.
  EXPECT_EQ(total, 400 + 2 + 150);
  /* densemin 0 resolves thr = -1 to 0 */
  Obj z(n, cm.mm, 0);
  EXPECT_EQ(symface_densecols(z.f, A.a, nullptr, 50, 0, d.rowcnt.data(), d.rowsing.data(),
                              d.rowhit.data(), 0, nullptr, nullptr, nullptr, 0, d.dflag.data(),
                              nullptr, -1),
            0);
}

TEST(SymfaceDensecols, RefinementTrigger) {
  CountingMM cm;
  struct Case {
    int nfull, aug;
    bool refined;
  };
  // Nine full columns stay below the trigger and ten reach it, but not with aug set. The number of
  // dense columns is the same either way, so rowsing is what shows whether the refinement ran.
  for (const Case &c : {Case{9, 0, false}, Case{10, 0, true}, Case{10, 1, false}}) {
    auto cols = fixture(c.nfull);
    const int n = (int)cols.size();
    SpMat A(cols, 50, cm.mm);
    Obj o(n + 50, cm.mm);
    Detect d(50, n);
    EXPECT_EQ(symface_densecols(o.f, A.a, nullptr, 50, 0, d.rowcnt.data(), d.rowsing.data(),
                                d.rowhit.data(), c.aug, nullptr, nullptr, nullptr, 0,
                                d.dflag.data(), nullptr, -1),
              c.nfull);
    /* the refinement adds 2 to the rows of the longest column */
    EXPECT_EQ(d.rowsing[0], c.refined ? 2 : 0) << c.nfull << " aug " << c.aug;
    // Row 7 already has 1 from its single entry, so the 2 added by the refinement makes 3.
    EXPECT_EQ(d.rowsing[7], c.refined ? 3 : 1) << c.nfull << " aug " << c.aug;
  }
}

TEST(SymfaceDensecols, CallerFlagsForceAndDuplicates) {
  CountingMM cm;
  auto cols = fixture(3);
  cols.push_back(cols[202]); /* a duplicate of a full column */
  const int n = (int)cols.size();
  SpMat A(cols, 50, cm.mm);
  Obj o(n, cm.mm);
  Detect d(50, n);
  /* the full columns share one pattern: only 205 is given as a duplicate */
  std::vector<int> dupmap(n);
  // -(j + 1) makes column j stand for itself; the offset keeps column 0 apart from the 0 that
  // marks a duplicate.
  for (int j = 0; j < n; ++j) dupmap[j] = -(j + 1);
  // -206 is the same coding for column 205, linking 202 to its duplicate.
  dupmap[202] = -206;
  dupmap[205] = 0;
  std::vector<int> force(n, 0);
  // Column 11 has just two rows, so only the force flag can make it dense.
  force[11] = 1;
  d.dflag[203] = 3; /* the caller's: left alone */
  d.dflag[204] = 4; /* open: may become dense */
  EXPECT_EQ(symface_densecols(o.f, A.a, nullptr, 50, 0, d.rowcnt.data(), d.rowsing.data(),
                              d.rowhit.data(), 0, dupmap.data(), nullptr, nullptr, 0,
                              d.dflag.data(), force.data(), -1),
            3);
  // Three dense columns: 11 by force, 202 and 204 by length. Column 203 is full too but keeps the
  // caller's 3, and 205 is passed over as a duplicate.
  EXPECT_EQ(denseset(d.dflag, n), (std::vector<int>{11, 202, 204}));
  EXPECT_EQ(d.dflag[203], 3);
  EXPECT_EQ(d.dflag[205], 0);
}

/* Merged columns over the fixture: groups of identical ones covering 40
 * rows by 2-row columns (T = 10·avg < 40 < 30·avg), and columns covering
 * a few rows that none of those covers (apart) or that they share
 * (touching), which only the closure makes dense. */
TEST(SymfaceDensecols, MergedColumns) {
  CountingMM cm;
  auto cols = fixture(3);
  const int n = (int)cols.size();
  std::vector<int> cover, seen(50, 0);
  int covered = 0;
  for (int j = 0; j < 200 && covered < 40; ++j) {
    int add = !seen[cols[j][0]] + !seen[cols[j][1]];
    // Skipping a column that would overshoot makes the cover end on exactly 40 rows: at 39, one
    // adding two new rows is passed over and the search goes on for one adding a single row.
    if (covered + add > 40) continue;
    seen[cols[j][0]] = seen[cols[j][1]] = 1;
    covered += add;
    cover.push_back(j);
  }
  ASSERT_EQ(covered, 40);
  std::vector<int> apart, touching;
  for (int j = 0; j < 200; ++j) {
    if (std::find(cover.begin(), cover.end(), j) != cover.end()) continue;
    // apart takes columns with both rows outside the cover, touching those with both rows inside.
    // Columns with one row on each side fit neither role and are dropped.
    if (!seen[cols[j][0]] && !seen[cols[j][1]] && apart.size() < 2) apart.push_back(j);
    if (seen[cols[j][0]] && seen[cols[j][1]] && touching.size() < 2) touching.push_back(j);
  }
  ASSERT_FALSE(apart.empty());
  std::vector<int> dj, used(50, 0); /* six columns without a common row */
  for (int j = 0; j < 200 && dj.size() < 6; ++j)
    if (!used[cols[j][0]] && !used[cols[j][1]]) {
      used[cols[j][0]] = used[cols[j][1]] = 1;
      dj.push_back(j);
    }
  ASSERT_EQ(dj.size(), 6u);
  ASSERT_EQ(touching.size(), 2u);
  // merged lists the columns of A in each merged column, dense the flag expected for each, and
  // preset the flags given to columns of A before the call.
  struct Case {
    const char *what;
    std::vector<std::vector<int>> merged;
    std::vector<int> dense;
    std::vector<std::pair<int, int>> preset;
  };
  // The fixture has 552 entries in 205 columns, about 2.7 each, so 40 rows lie between 10 and 30
  // times the average. There a group of three identical merged columns becomes dense and one of
  // four does not. A member flagged 2 makes its merged column dense; 3 or 4 does not.
  const std::vector<Case> cases = {
      /* the full column tags every row, so the closure takes the second */
      {"a member at 1", {{0, 202}, apart}, {1, 1}, {}},
      {"members at 3, 4 and 2",
       {{dj[0], dj[1]}, {dj[2], dj[3]}, {dj[4], dj[5]}},
       {0, 0, 1},
       {{dj[1], 3}, {dj[3], 4}, {dj[5], 2}}},
      {"four duplicates, T < count < 30 avg", {cover, cover, cover, cover, touching},
       {0, 0, 0, 0, 0}, {}},
      {"three duplicates", {cover, cover, cover, apart}, {1, 1, 1, 0}, {}},
      {"one alone, closure", {cover, apart, touching}, {1, 0, 1}, {}},
  };
  SpMat A(cols, 50, cm.mm);
  for (const Case &c : cases) {
    const int ng = (int)c.merged.size();
    SpMat G(c.merged, n, cm.mm);
    std::vector<int> dupmap(n + ng, 0), work(3 * (n + ng));
    for (int j = 0; j < n; ++j) dupmap[j] = -(j + 1);
    // Writes the merged columns' part of dupmap, behind the entries of A; detection needs it to
    // know the size of each group of duplicates.
    symface_dupcols(G.a, ng, n, dupmap.data() + n, work.data(), 0, 0.0, cm.mm);
    Obj o(n, cm.mm);
    Detect d(50, n + ng);
    for (auto &pr : c.preset) d.dflag[pr.first] = pr.second;
    const int nd = symface_densecols(o.f, A.a, G.a, 50, ng, d.rowcnt.data(), d.rowsing.data(),
                                     d.rowhit.data(), 0, dupmap.data(), nullptr, nullptr, 0,
                                     d.dflag.data(), nullptr, -1);
    // The dense columns of A are read from the result, as their number is not under test here. The
    // merged ones come from the table, so nd must count both kinds.
    int want = denseset(d.dflag, n).size();
    for (int k = 0; k < ng; ++k) {
      EXPECT_EQ(d.dflag[n + k], c.dense[k]) << c.what << " merged " << k;
      want += c.dense[k];
    }
    EXPECT_EQ(nd, want) << c.what;
  }
}

TEST(SymfaceDensesel, WeightCut) {
  CountingMM cm;
  auto cols = fixture(0);
  const int n = (int)cols.size();
  SpMat A(cols, 50, cm.mm);
  Obj o(n, cm.mm);
  Detect d(50, n);
  std::vector<int> weight(n, 1);
  // Three weights of 1000 among 199 of 1. The first call passes no weights and must select
  // nothing, which shows that the weights alone cause the later selection.
  weight[4] = weight[40] = weight[140] = 1000;
  EXPECT_EQ(symface_densesel(o.f, A.a, nullptr, 50, 0, d.rowcnt.data(), d.rowsing.data(),
                             d.rowhit.data(), nullptr, nullptr, nullptr, d.dflag.data(), nullptr),
            0);
  EXPECT_EQ(symface_densesel(o.f, A.a, nullptr, 50, 0, d.rowcnt.data(), d.rowsing.data(),
                             d.rowhit.data(), nullptr, weight.data(), nullptr, d.dflag.data(),
                             nullptr),
            3);
  EXPECT_EQ(denseset(d.dflag, n), (std::vector<int>{4, 40, 140}));
  // With a minimum of 0 the same weights select nothing, even though d still holds the flags of
  // the previous call.
  Obj z(n, cm.mm, 0);
  EXPECT_EQ(symface_densesel(z.f, A.a, nullptr, 50, 0, d.rowcnt.data(), d.rowsing.data(),
                             d.rowhit.data(), nullptr, weight.data(), nullptr, d.dflag.data(),
                             nullptr),
            0);
}

/* 1100 of 8100 columns weigh 100, the rest 0: c10 = 0, c5 = c6 = c7 =
 * 1100, so the cut is the largest weight and only forced columns pass. */
TEST(SymfaceDensesel, OnlyForced) {
  CountingMM cm;
  std::mt19937 rng(5);
  std::vector<std::vector<int>> cols;
  for (int j = 0; j < 8100; ++j) {
    int a = (int)(rng() % 50), b = (int)(rng() % 49);
    if (b >= a) ++b;
    cols.push_back({std::min(a, b), std::max(a, b)});
  }
  const int n = (int)cols.size();
  SpMat A(cols, 50, cm.mm);
  Obj o(n, cm.mm);
  Detect d(50, n);
  std::vector<int> weight(n, 0), force(n, 0);
  // The largest index is 1099 * 7 = 7693, inside the 8100 columns, and no index repeats, so
  // exactly 1100 columns are heavy.
  for (int j = 0; j < 1100; ++j) weight[j * 7] = 100;
  // Neither 3 nor 4000 is a multiple of 7, so both forced columns weigh 0 and can pass only by
  // force.
  force[3] = force[4000] = 1;
  EXPECT_EQ(symface_densesel(o.f, A.a, nullptr, 50, 0, d.rowcnt.data(), d.rowsing.data(),
                             d.rowhit.data(), nullptr, weight.data(), nullptr, d.dflag.data(),
                             force.data()),
            2);
  EXPECT_EQ(denseset(d.dflag, n), (std::vector<int>{3, 4000}));
}

}  // namespace
