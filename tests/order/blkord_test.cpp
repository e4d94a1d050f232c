/*
 * Tests the matching and block routines of blkord against simple reference algorithms on random
 * sparse patterns, and on small patterns worked out by hand. A random test draws a pattern,
 * computes the expected answer with hopcroftkarp or components, and then calls the routine, which
 * permutes the row and column arrays in place. The reference matching must be taken before the
 * call, because it refers to positions in the column list. The last test runs calls with short
 * work arrays or wrong inverses in child processes that must exit with code 1.
 */
#include "order/blkord.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <queue>
#include <random>
#include <set>
#include <vector>

namespace {

/* A pattern of nrow x ncol entries (duplicates allowed) held both by
 * columns (A) and by rows (AT) in caller arrays. */
struct Pattern {
  int nrow, ncol;
  std::vector<std::vector<int>> colrows; /* rows of each column, stored order */
};

// Flattens the lists into begin, end and index arrays and makes m over them. For {{1,2},{0}} the
// lists give ptrb 0,2, ptre 2,3 and sub 1,2,0. The vectors must not change size while m is in use,
// since it was given their data pointers. Do not copy a Stored: the destructor of each copy would
// free the same m.
struct Stored {
  std::vector<int32_t> ptrb, ptre, sub;
  std::vector<double> val;
  spmat *m = nullptr;
  Stored(memman *mm, int nvec, int vlen, const std::vector<std::vector<int>> &vecs) {
    for (const auto &v : vecs) {
      ptrb.push_back((int32_t)sub.size());
      sub.insert(sub.end(), v.begin(), v.end());
      ptre.push_back((int32_t)sub.size());
    }
    // One extra empty vector and one extra index follow the real ones. They keep the arrays
    // nonempty for a pattern without entries, where data() of an empty vector could be null.
    ptrb.push_back(0);
    ptre.push_back(0);
    sub.push_back(0);
    val.assign(sub.size(), 1.0);
    m = spmat_makewrap(mm, nullptr, nvec + 1, vlen, nvec, vlen, 0, (int)sub.size(), ptrb.data(),
                       ptre.data(), sub.data(), val.data());
  }
  ~Stored() { spmat_free(&m); }
};

Pattern randompattern(std::mt19937 &rng, int nrow, int ncol, double density) {
  Pattern p{nrow, ncol, std::vector<std::vector<int>>(ncol)};
  std::uniform_real_distribution<double> u(0, 1);
  for (int j = 0; j < ncol; ++j) {
    for (int i = 0; i < nrow; ++i)
      if (u(rng) < density) p.colrows[j].push_back(i);
    // The rows were collected in rising order; the shuffle makes sure that the routines cannot
    // rely on sorted columns.
    std::shuffle(p.colrows[j].begin(), p.colrows[j].end(), rng);
  }
  return p;
}

// The transpose of the pattern. Columns are visited in rising order, so each row lists its columns
// sorted, and a duplicate entry stays a duplicate: {{1,1,1},{0}} gives row 0 the list {1} and row
// 1 the list {0,0,0}.
std::vector<std::vector<int>> rowsof(const Pattern &p) {
  std::vector<std::vector<int>> r(p.nrow);
  for (int j = 0; j < p.ncol; ++j)
    for (int i : p.colrows[j]) r[i].push_back(j);
  return r;
}

/* Hopcroft-Karp on the listed columns against the candidate rows. */
struct Matching {
  int size = 0;
  // The values of rowmate are list indices too, so the column matched to row r is
  // cols[rowmate[r]]. Once a routine has reordered cols, these indices no longer fit it.
  std::vector<int> colmate, rowmate; /* by list index / by row; -1 free */
};

// Works in phases. bfs gives each column its distance from the unmatched columns along alternating
// paths, and dfs then flips paths that climb these layers one by one. Entries in rows that are not
// candidates are skipped in both, so rowmate stays -1 for such rows.
Matching hopcroftkarp(const Pattern &p, const std::vector<int> &cols,
                      const std::vector<char> &candidate) {
  const int nc = (int)cols.size(), nr = p.nrow;
  Matching M;
  M.colmate.assign(nc, -1);
  M.rowmate.assign(nr, -1);
  std::vector<int> dist(nc);
  // Larger than any real layer, which is below nc, and small enough that adding 1 cannot overflow.
  const int inf = 1 << 29;
  auto bfs = [&]() {
    std::queue<int> q;
    bool found = false;
    for (int c = 0; c < nc; ++c) {
      dist[c] = M.colmate[c] < 0 ? 0 : inf;
      if (!dist[c]) q.push(c);
    }
    while (!q.empty()) {
      int c = q.front();
      q.pop();
      for (int r : p.colrows[cols[c]]) {
        if (!candidate[r]) continue;
        int c2 = M.rowmate[r];
        // A free row ends an augmenting path. The search still goes on, so that all reachable
        // columns get a layer, and the result tells only whether such a path exists.
        if (c2 < 0)
          found = true;
        else if (dist[c2] == inf) {
          dist[c2] = dist[c] + 1;
          q.push(c2);
        }
      }
    }
    return found;
  };
  std::function<bool(int)> dfs = [&](int c) -> bool {
    for (int r : p.colrows[cols[c]]) {
      if (!candidate[r]) continue;
      int c2 = M.rowmate[r];
      // The layer must rise by exactly one, so the recursion cannot run in a circle. When dfs(c2)
      // succeeds, c2 has already moved to another row, and r can be handed to c.
      if (c2 < 0 || (dist[c2] == dist[c] + 1 && dfs(c2))) {
        M.colmate[c] = r;
        M.rowmate[r] = c;
        return true;
      }
    }
    // A column without a way out is taken off the layers, so later searches of the same phase do
    // not try it again.
    dist[c] = inf;
    return false;
  };
  // Stops when no augmenting path is left, which means that the matching is maximum. With columns
  // {0,1} and {0}, the first phase gives row 0 to column 0 and column 1 fails. The second phase
  // starts at column 1, moves column 0 to row 1 and gives row 0 to column 1, so size becomes 2.
  while (bfs())
    for (int c = 0; c < nc; ++c)
      if (M.colmate[c] < 0 && dfs(c)) ++M.size;
  return M;
}

/* Matched rows reachable from unmatched columns by alternating paths (the
 * rows outside the lower square block), and matched columns reachable from
 * unmatched candidate rows (the columns outside the upper block).  Both
 * sets do not depend on which maximum matching is used. */
int outsidelower(const Pattern &p, const std::vector<int> &cols, const std::vector<char> &cand,
                 const Matching &M) {
  std::vector<char> seen(p.nrow, 0);
  std::queue<int> q;
  for (int c = 0; c < (int)cols.size(); ++c)
    if (M.colmate[c] < 0) q.push(c);
  int cnt = 0;
  while (!q.empty()) {
    int c = q.front();
    q.pop();
    for (int r : p.colrows[cols[c]])
      if (cand[r] && !seen[r]) {
        seen[r] = 1;
        ++cnt;
        // rowmate[r] cannot be -1 here as long as M is maximum: a free row reached from an
        // unmatched column would complete an augmenting path. With a smaller matching, -1 would
        // enter the queue and be used as an index.
        q.push(M.rowmate[r]);
      }
  }
  return cnt;
}

int outsideupper(const Pattern &p, const std::vector<int> &cols, const std::vector<char> &cand,
                 const Matching &M) {
  std::vector<std::vector<int>> rows(p.nrow); /* list indices of columns per row */
  for (int c = 0; c < (int)cols.size(); ++c)
    for (int r : p.colrows[cols[c]]) rows[r].push_back(c);
  std::vector<char> seen(cols.size(), 0);
  std::queue<int> q;
  // The same walk from the other side, by rows instead of columns. Rows that are not candidates
  // never enter the queue, since they are neither starting points nor mates of a column.
  for (int r = 0; r < p.nrow; ++r)
    if (cand[r] && M.rowmate[r] < 0) q.push(r);
  int cnt = 0;
  while (!q.empty()) {
    int r = q.front();
    q.pop();
    for (int c : rows[r])
      if (!seen[c]) {
        seen[c] = 1;
        ++cnt;
        // As in outsidelower, a maximum M ensures that the reached column has a mate. Each column
        // is counted once, however many rows lead to it.
        q.push(M.colmate[c]);
      }
  }
  return cnt;
}

class BlkordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mm = memman_make(malloc, free);
    ASSERT_NE(mm, nullptr);
  }
  // Runs after the test body, when the Stored objects declared there have already freed their
  // matrices, so mm is deleted last.
  void TearDown() override { memman_delete(&mm); }

  /* A problem: pattern, random row order with the first m positions as
   * candidates, and a random column list with colaux = 1000 + column. */
  struct Problem {
    Pattern p;
    int m;
    std::vector<int> rowperm, rowinv, cols, colaux;
    // Indexed by row number, not by position, so it stays valid when a routine permutes the rows
    // within the first m positions.
    std::vector<char> cand;
  };
  // Needs m <= nrow and ncol <= ncolA, since both count leading elements of a shuffled full range.
  // That range also makes the listed columns distinct. The callers draw m and ncol with a
  // remainder by the size plus one, so both 0 and the full size occur.
  Problem problem(std::mt19937 &rng, int nrow, int ncolA, double density, int m, int ncol) {
    Problem P{randompattern(rng, nrow, ncolA, density), m, {}, {}, {}, {}, {}};
    P.rowperm.resize(nrow);
    std::iota(P.rowperm.begin(), P.rowperm.end(), 0);
    std::shuffle(P.rowperm.begin(), P.rowperm.end(), rng);
    P.rowinv.resize(nrow);
    for (int i = 0; i < nrow; ++i) P.rowinv[P.rowperm[i]] = i;
    std::vector<int> all(ncolA);
    std::iota(all.begin(), all.end(), 0);
    std::shuffle(all.begin(), all.end(), rng);
    P.cols.assign(all.begin(), all.begin() + ncol);
    for (int c : P.cols) P.colaux.push_back(1000 + c);
    P.cand.assign(nrow, 0);
    for (int i = 0; i < m; ++i) P.cand[P.rowperm[i]] = 1;
    return P;
  }

  /* The arrays stay consistent permutations; the candidate rows and the
   * listed columns keep their sets; colaux follows cols. */
  void expectConsistent(const Problem &P, const std::vector<int> &rowperm0,
                        const std::vector<int> &cols0) {
    const int nrow = P.p.nrow;
    // Holding for every i, this also proves that no row occurs twice in rowperm.
    for (int i = 0; i < nrow; ++i) ASSERT_EQ(P.rowinv[P.rowperm[i]], i);
    std::set<int> a(P.rowperm.begin(), P.rowperm.begin() + P.m),
        b(rowperm0.begin(), rowperm0.begin() + P.m);
    EXPECT_EQ(a, b);
    // Positions from m on are outside the problem, so their rows must keep their exact places,
    // while the first m may be reordered among themselves.
    for (int i = P.m; i < nrow; ++i) EXPECT_EQ(P.rowperm[i], rowperm0[i]);
    EXPECT_EQ(std::multiset<int>(P.cols.begin(), P.cols.end()),
              std::multiset<int>(cols0.begin(), cols0.end()));
    for (size_t i = 0; i < P.cols.size(); ++i) EXPECT_EQ(P.colaux[i], 1000 + P.cols[i]);
  }

  // The routines report a pairing by position: for i < k, column cols[i] must have an entry in row
  // rowperm[i], which puts nonzeros on the diagonal of the leading k x k block.
  void expectPaired(const Problem &P, int k) {
    for (int i = 0; i < k; ++i) {
      const auto &rows = P.p.colrows[P.cols[i]];
      EXPECT_NE(std::find(rows.begin(), rows.end(), P.rowperm[i]), rows.end())
          << "position " << i << " not paired";
    }
  }

  memman *mm = nullptr;
};

TEST_F(BlkordTest, MaximumTransversalHasTheHopcroftKarpSize) {
  std::mt19937 rng(1);
  for (int t = 0; t < 80; ++t) {
    int nrow = 1 + (int)(rng() % 60), ncolA = 1 + (int)(rng() % 60);
    double dens = std::vector<double>{0.02, 0.05, 0.1, 0.3}[t % 4];
    int m = (int)(rng() % (nrow + 1));
    int ncol = (int)(rng() % (ncolA + 1));
    Problem P = problem(rng, nrow, ncolA, dens, m, ncol);
    Matching M = hopcroftkarp(P.p, P.cols, P.cand);
    Stored A(mm, ncolA, nrow, P.p.colrows);
    auto rowperm0 = P.rowperm;
    auto cols0 = P.cols;
    // The routine is told 4 * m. The extra element only keeps the vector nonempty when m is 0.
    std::vector<int> work(4 * m + 1);
    int k = blkord_maxtran(nullptr, A.m, m, P.rowperm.data(), P.rowinv.data(), ncol, P.cols.data(),
                           P.colaux.data(), 4 * m, work.data());
    EXPECT_EQ(k, M.size) << "trial " << t;
    expectConsistent(P, rowperm0, cols0);
    expectPaired(P, k);
  }
}

TEST_F(BlkordTest, DiagonalMatrixPairsEverythingInPlace) {
  for (int m : {0, 3, 8}) {
    Pattern p{8, 6, std::vector<std::vector<int>>(6)};
    for (int j = 0; j < 6; ++j) p.colrows[j] = {j};
    Stored A(mm, 6, 8, p.colrows);
    std::vector<int> rowperm(8), rowinv(8), cols(6);
    std::iota(rowperm.begin(), rowperm.end(), 0);
    rowinv = rowperm;
    std::iota(cols.begin(), cols.end(), 0);
    std::vector<int> work(4 * 8);
    int K = -1;
    int b = blkord_maxlwrsqblk(nullptr, A.m, m, rowperm.data(), rowinv.data(), 6, cols.data(),
                               nullptr, &K, 4 * m, work.data());
    // With m = 3, columns 3 to 5 have their entries in rows that are not candidates, so three
    // pairs remain and no paired row is reached from an unpaired column. With m = 8, the six
    // columns are the limit. Hence the block takes in all pairs in each case.
    EXPECT_EQ(K, std::min(m, 6));
    EXPECT_EQ(b, std::min(m, 6));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rowperm[i], i);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(cols[j], j);
  }
}

TEST_F(BlkordTest, UnpairableColumnsMoveToTheEnd) {
  /* Columns 1 and 3 hold a single entry in row 0; column 2 has none. */
  Pattern p{3, 4, {{1, 2}, {0}, {}, {0}}};
  Stored A(mm, 4, 3, p.colrows);
  std::vector<int> rowperm = {0, 1, 2}, rowinv = {0, 1, 2}, cols = {0, 1, 2, 3},
                   aux = {10, 11, 12, 13};
  std::vector<int> work(12);
  int K = -1;
  int b = blkord_maxlwrsqblk(nullptr, A.m, 3, rowperm.data(), rowinv.data(), 4, cols.data(),
                             aux.data(), &K, 12, work.data());
  // Column 0 takes row 1 or 2, and one of columns 1 and 3 takes row 0, which makes two pairs.
  EXPECT_EQ(K, 2);
  std::set<int> tail(cols.begin() + 2, cols.end());
  EXPECT_TRUE(tail.count(2)) << "empty column paired";
  EXPECT_TRUE(tail.count(1) + tail.count(3) == 1) << "both single-entry columns paired";
  /* Row 0 is reachable from the unpaired one of 1 and 3: outside the block. */
  EXPECT_EQ(b, 1);
  // The pair in row 0 is outside the block, so the pair of column 0 must hold position 0, and its
  // row is 1 or 2.
  EXPECT_EQ(cols[0], 0);
  EXPECT_NE(rowperm[0], 0);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(aux[j], 10 + cols[j]);
}

TEST_F(BlkordTest, LowerSquareBlockIsMaximalAndClosed) {
  std::mt19937 rng(2);
  for (int t = 0; t < 80; ++t) {
    int nrow = 1 + (int)(rng() % 50), ncolA = 1 + (int)(rng() % 50);
    int m = (int)(rng() % (nrow + 1)), ncol = (int)(rng() % (ncolA + 1));
    Problem P = problem(rng, nrow, ncolA, std::vector<double>{0.03, 0.08, 0.2}[t % 3], m, ncol);
    Matching M = hopcroftkarp(P.p, P.cols, P.cand);
    // Each matched row that can be reached from an unmatched column takes one pair out of the
    // block. This must be computed before the call, as M refers to the present order of P.cols.
    const int want = M.size - outsidelower(P.p, P.cols, P.cand, M);
    Stored A(mm, ncolA, nrow, P.p.colrows);
    auto rowperm0 = P.rowperm;
    auto cols0 = P.cols;
    std::vector<int> work(4 * m + 1);
    int K = -1;
    int b = blkord_maxlwrsqblk(nullptr, A.m, m, P.rowperm.data(), P.rowinv.data(), ncol,
                               P.cols.data(), P.colaux.data(), &K, 4 * m, work.data());
    EXPECT_EQ(K, M.size);
    EXPECT_EQ(b, want) << "trial " << t;
    expectConsistent(P, rowperm0, cols0);
    expectPaired(P, K);
    /* Rows below b have no candidate entries in the columns from b on. */
    for (int i = b; i < ncol; ++i)
      for (int r : P.p.colrows[P.cols[i]])
        EXPECT_FALSE(P.rowinv[r] < b) << "row position " << P.rowinv[r] << " column position " << i;
  }
}

TEST_F(BlkordTest, UpperSquareBlockBothVariants) {
  std::mt19937 rng(4);
  for (int t = 0; t < 80; ++t) {
    int nrow = 1 + (int)(rng() % 50), ncolA = 1 + (int)(rng() % 50);
    int m = (int)(rng() % (nrow + 1)), ncol = (int)(rng() % (ncolA + 1));
    Problem P0 = problem(rng, nrow, ncolA, std::vector<double>{0.03, 0.08, 0.2}[t % 3], m, ncol);
    Matching M = hopcroftkarp(P0.p, P0.cols, P0.cand);
    const int want = M.size - outsideupper(P0.p, P0.cols, P0.cand, M);
    Stored A(mm, ncolA, nrow, P0.p.colrows);
    Stored AT(mm, nrow, ncolA, rowsof(P0.p));
    for (int variant = 0; variant < 2; ++variant) {
      // Both variants start from a fresh copy, so that the second does not see the order left by
      // the first and want holds for both.
      Problem P = P0;
      std::vector<int> work(std::max(4 * m, ncolA) + 1);
      // Passed in as zeros, and the check after the call demands zeros again. Variant 0 does not
      // get this array; its single work array must have room for max(4 * m, ncolA) elements
      // instead.
      std::vector<int> colwork(ncolA, 0);
      int e;
      if (variant == 0)
        e = blkord_maxuprsqblk(nullptr, ncolA, AT.m, A.m, m, P.rowperm.data(), P.rowinv.data(),
                               ncol, P.cols.data(), P.colaux.data(), std::max(4 * m, ncolA),
                               work.data());
      else
        e = blkord_maxuprsqblkinv(nullptr, ncolA, AT.m, A.m, m, P.rowperm.data(), P.rowinv.data(),
                                  ncol, P.cols.data(), P.colaux.data(), 4 * m, work.data(), ncolA,
                                  colwork.data());
      EXPECT_EQ(e, want) << "trial " << t << " variant " << variant;
      EXPECT_EQ(colwork, std::vector<int>(ncolA, 0));
      expectConsistent(P, P0.rowperm, P0.cols);
      // Only the first e positions are checked for pairs here, not all M.size pairs of the maximum
      // matching.
      expectPaired(P, e);
      /* Columns below e have candidate entries only in rows below e. */
      for (int i = 0; i < e; ++i)
        for (int r : P.p.colrows[P.cols[i]]) {
          const int pos = P.rowinv[r];
          // Positions from m on belong to rows that are not candidates, and entries there are no
          // objection to the block.
          EXPECT_TRUE(pos < e || pos >= m) << "column position " << i << " row position " << pos;
        }
    }
  }
}

TEST_F(BlkordTest, GreedyTransversalIsMaximalAndStartsTheMaximumOne) {
  std::mt19937 rng(6);
  for (int t = 0; t < 60; ++t) {
    int nrow = 1 + (int)(rng() % 40), ncolA = 1 + (int)(rng() % 40);
    int m = (int)(rng() % (nrow + 1)), ncol = (int)(rng() % (ncolA + 1));
    Problem P = problem(rng, nrow, ncolA, std::vector<double>{0.04, 0.1, 0.3}[t % 3], m, ncol);
    Matching M = hopcroftkarp(P.p, P.cols, P.cand);
    Stored A(mm, ncolA, nrow, P.p.colrows);
    auto rowperm0 = P.rowperm;
    auto cols0 = P.cols;
    /* One sentinel beyond the work array. */
    std::vector<int> work(ncol + nrow + 1, -4242);
    int k = blkord_appmaxtran(nullptr, A.m, m, P.rowperm.data(), P.rowinv.data(), ncol,
                              P.cols.data(), P.colaux.data(), ncol + nrow, work.data());
    EXPECT_EQ(work.back(), -4242);
    EXPECT_LE(k, M.size);
    // A pairing that cannot be extended has at least half the maximum size: each pair of a maximum
    // matching shares its row or column with a greedy pair, and one greedy pair can touch at most
    // two of them. For M.size = 5, k must be 3 or more.
    EXPECT_GE(2 * k, M.size) << "greedy pairing not maximal";
    expectConsistent(P, rowperm0, cols0);
    std::vector<int> work2(4 * m + 1);
    // Gets the arrays as the greedy routine left them. The candidate rows and listed columns are
    // still the same sets, so the maximum is still M.size.
    int K = blkord_maxtran(nullptr, A.m, m, P.rowperm.data(), P.rowinv.data(), ncol,
                           P.cols.data(), P.colaux.data(), 4 * m, work2.data());
    EXPECT_EQ(K, M.size);
  }
}

TEST_F(BlkordTest, GreedyCountReachingTheRowCountIsClamped) {
  /* Two rows; column 0 lists row 1 three times (count 3 >= v = 2), column
   * 1 lists row 0 once.  With one row the clamped column lands in bucket
   * 0 and is still paired. */
  {
    // The repeated entries matter: randompattern lists a row at most once per column, so the
    // random tests cannot produce a count above the number of rows.
    Pattern p{2, 2, {{1, 1, 1}, {0}}};
    Stored A(mm, 2, 2, p.colrows);
    std::vector<int> rowperm = {0, 1}, rowinv = {0, 1}, cols = {0, 1};
    std::vector<int> work(5, -1);
    // The routine is told that work has 4 elements, columns plus rows, so this fifth one must
    // survive the call.
    work[4] = 99;
    int k = blkord_appmaxtran(nullptr, A.m, 2, rowperm.data(), rowinv.data(), 2, cols.data(),
                              nullptr, 4, work.data());
    EXPECT_EQ(k, 2);
    EXPECT_EQ(work[4], 99);
  }
  {
    Pattern p{1, 1, {{0, 0}}};
    Stored A(mm, 1, 1, p.colrows);
    std::vector<int> rowperm = {0}, rowinv = {0}, cols = {0};
    std::vector<int> work(3, -1);
    work[2] = 99;
    int k = blkord_appmaxtran(nullptr, A.m, 1, rowperm.data(), rowinv.data(), 1, cols.data(),
                              nullptr, 2, work.data());
    EXPECT_EQ(k, 1);
    EXPECT_EQ(work[2], 99);
  }
}

/* Components of the bipartite graph of listed rows and columns that hold a
 * row: each as (rows, columns). */
std::vector<std::pair<std::set<int>, std::set<int>>> components(
    const Pattern &p, const std::vector<int> &rset, const std::vector<int> &cset) {
  // Grows one component at a time from each listed row not yet seen, going from rows to listed
  // columns and back to listed rows. A row without listed columns forms a component with an empty
  // column set. A listed column without listed rows appears in none.
  std::set<int> rs(rset.begin(), rset.end()), cs(cset.begin(), cset.end());
  auto rows = rowsof(p);
  std::set<int> donerows;
  std::vector<std::pair<std::set<int>, std::set<int>>> out;
  for (int r0 : rset) {
    if (donerows.count(r0)) continue;
    std::set<int> R{r0}, C;
    std::vector<int> stack{r0};
    donerows.insert(r0);
    while (!stack.empty()) {
      int r = stack.back();
      stack.pop_back();
      for (int c : rows[r]) {
        if (!cs.count(c) || C.count(c)) continue;
        C.insert(c);
        for (int r2 : p.colrows[c])
          if (rs.count(r2) && !donerows.count(r2)) {
            // Marked when pushed, not when popped, so that a row shared by several columns enters
            // the stack once.
            donerows.insert(r2);
            R.insert(r2);
            stack.push_back(r2);
          }
      }
    }
    out.push_back({R, C});
  }
  return out;
}

TEST_F(BlkordTest, IndependentBlocksAreTheConnectedComponents) {
  std::mt19937 rng(9);
  for (int t = 0; t < 60; ++t) {
    int nrow = 1 + (int)(rng() % 40), ncolA = 1 + (int)(rng() % 40);
    Pattern p = randompattern(rng, nrow, ncolA, std::vector<double>{0.02, 0.05, 0.12}[t % 3]);
    std::vector<int> rows(nrow), colsA(ncolA);
    std::iota(rows.begin(), rows.end(), 0);
    std::iota(colsA.begin(), colsA.end(), 0);
    std::shuffle(rows.begin(), rows.end(), rng);
    std::shuffle(colsA.begin(), colsA.end(), rng);
    // rsze is at least 1, which the remainder by rsze below needs; csze may be 0.
    const int rsze = 1 + (int)(rng() % nrow), csze = (int)(rng() % (ncolA + 1));
    std::vector<int> rset(rows.begin(), rows.begin() + rsze);
    std::vector<int> cset(colsA.begin(), colsA.begin() + csze);
    auto want = components(p, rset, cset);
    Stored A(mm, ncolA, nrow, p.colrows);
    Stored AT(mm, nrow, ncolA, rowsof(p));
    for (int variant = 0; variant < 2; ++variant) {
      std::vector<int> rs = rset, cs = cset;
      /* Rows outside the set hold stale inverse values. */
      std::vector<int> invr(nrow), invc(ncolA, variant == 0 ? 0 : csze + 7);
      // The stale values are valid positions, so a range check cannot tell them from real ones. A
      // row r is in the set only when rs[invr[r]] == r.
      for (int &v : invr) v = (int)(rng() % rsze);
      for (int i = 0; i < rsze; ++i) invr[rs[i]] = i;
      // The variants use different inverses. Variant 0 stores ncolA - i, which is at least 1, and
      // 0 marks a column outside the list: with ncolA = 5, positions 0 and 1 give 5 and 4. Variant
      // 1 stores the position i itself, and outside columns hold csze + 7, beyond the end of the
      // list.
      for (int i = 0; i < csze; ++i) invc[cs[i]] = variant == 0 ? ncolA - i : i;
      // One element per listed row is enough, because every block holds at least one row.
      std::vector<int> rblk(rsze, -1), cblk(rsze, -1);
      int nb = variant == 0 ? blkord_idepblks(nullptr, ncolA, AT.m, A.m, rsze, rs.data(),
                                              invr.data(), csze, cs.data(), invc.data(),
                                              rblk.data(), cblk.data())
                            : blkord_indepenblks(nullptr, AT.m, A.m, rsze, rs.data(), invr.data(),
                                                 csze, cs.data(), invc.data(), rblk.data(),
                                                 cblk.data());
      ASSERT_EQ(nb, (int)want.size()) << "trial " << t;
      std::set<std::pair<std::set<int>, std::set<int>>> got, ref(want.begin(), want.end());
      int r0 = 0, c0 = 0;
      for (int b = 0; b < nb; ++b) {
        // The blocks lie one after the other in rs and cs, with their sizes in rblk and cblk.
        // Comparing sets leaves the order of the blocks, and the order within each block, open.
        got.insert({std::set<int>(rs.begin() + r0, rs.begin() + r0 + rblk[b]),
                    std::set<int>(cs.begin() + c0, cs.begin() + c0 + cblk[b])});
        r0 += rblk[b];
        c0 += cblk[b];
      }
      // The blocks must use up all listed rows. The total c0 is not compared with csze, since
      // columns without a listed row belong to no block.
      EXPECT_EQ(r0, rsze);
      EXPECT_EQ(got, ref);
      for (int i = 0; i < rsze; ++i) EXPECT_EQ(invr[rs[i]], i);
      for (int i = 0; i < csze; ++i) EXPECT_EQ(invc[cs[i]], variant == 0 ? ncolA - i : i);
      EXPECT_EQ(std::multiset<int>(cs.begin(), cs.end()),
                std::multiset<int>(cset.begin(), cset.end()));
    }
  }
}

TEST_F(BlkordTest, TwoRowsWithoutACommonColumnAreTwoBlocks) {
  Pattern p{2, 2, {{0}, {1}}};
  Stored A(mm, 2, 2, p.colrows);
  Stored AT(mm, 2, 2, rowsof(p));
  // Row 1 stands at position 0 and row 0 at position 1, hence invr {1,0}. The column inverse is
  // ncol minus position: 2 - 0 = 2 and 2 - 1 = 1.
  std::vector<int> rset = {1, 0}, invr = {1, 0}, cset = {0, 1}, invc = {2, 1}, rblk(2), cblk(2);
  EXPECT_EQ(blkord_idepblks(nullptr, 2, AT.m, A.m, 2, rset.data(), invr.data(), 2, cset.data(),
                            invc.data(), rblk.data(), cblk.data()),
            2);
  EXPECT_EQ(rblk, (std::vector<int>{1, 1}));
  EXPECT_EQ(cblk, (std::vector<int>{1, 1}));
  EXPECT_EQ(cset, (std::vector<int>{1, 0})); /* row 1's column first */
}

void maxtranShort() {
  // Sends standard output to standard error, the stream that EXPECT_EXIT compares with its
  // pattern. The other helpers below do the same.
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  Pattern p{3, 1, {{0}}};
  Stored A(mm, 1, 3, p.colrows);
  // With m = 3 the routine asks for 4 * 3 = 12 elements, and 11 are offered.
  std::vector<int> rp = {0, 1, 2}, ri = {0, 1, 2}, cols = {0}, work(11);
  blkord_maxtran(nullptr, A.m, 3, rp.data(), ri.data(), 1, cols.data(), nullptr, 11, work.data());
}

void greedyShort() {
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  Pattern p{3, 2, {{0}, {1}}};
  Stored A(mm, 2, 3, p.colrows);
  // One element short: 2 columns plus 3 rows need 5.
  std::vector<int> rp = {0, 1, 2}, ri = {0, 1, 2}, cols = {0, 1}, work(4);
  blkord_appmaxtran(nullptr, A.m, 3, rp.data(), ri.data(), 2, cols.data(), nullptr, 4,
                    work.data());
}

void upperShort() {
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  Pattern p{2, 3, {{0}, {1}, {}}};
  Stored A(mm, 3, 2, p.colrows);
  Stored AT(mm, 2, 3, rowsof(p));
  // The 8 elements of work are enough for m = 2, but colwork has 2 elements for the 3 columns of
  // A, so the column work array is what stops the call.
  std::vector<int> rp = {0, 1}, ri = {0, 1}, cols = {0, 1}, work(8), colwork(2);
  blkord_maxuprsqblkinv(nullptr, 3, AT.m, A.m, 2, rp.data(), ri.data(), 2, cols.data(), nullptr,
                        8, work.data(), 2, colwork.data());
}

void badInverse() {
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  Pattern p{2, 1, {{0, 1}}};
  Stored A(mm, 1, 2, p.colrows);
  Stored AT(mm, 2, 1, rowsof(p));
  // Row 1 stands at position 1, but its inverse says 0, where row 0 stands. The column inverse is
  // right, 1 - 0 = 1, so the row check is the one that must fire.
  std::vector<int> rset = {0, 1}, invr = {0, 0}, cset = {0}, invc = {1}, rblk(2), cblk(2);
  blkord_idepblks(nullptr, 1, AT.m, A.m, 2, rset.data(), invr.data(), 1, cset.data(), invc.data(),
                  rblk.data(), cblk.data());
}

void badColumnInverse() {
  dup2(2, 1);
  memman *mm = memman_make(malloc, free);
  Pattern p{1, 2, {{0}, {0}}};
  Stored A(mm, 2, 1, p.colrows);
  Stored AT(mm, 1, 2, rowsof(p));
  // Column 0 is right with 2 - 0 = 2. Column 1 at position 1 should hold 1 but holds 2, which
  // stands for position 0; this is the t=1 line of the expected message.
  std::vector<int> rset = {0}, invr = {0}, cset = {0, 1}, invc = {2, 2}, rblk(1), cblk(1);
  blkord_idepblks(nullptr, 2, AT.m, A.m, 1, rset.data(), invr.data(), 2, cset.data(), invc.data(),
                  rblk.data(), cblk.data());
}

// Each statement runs in a child process, so its exit does not end the test program, and memory
// that the helper leaves behind does not matter. Both the exit code and the printed text must
// match.
TEST(BlkordDeath, WorkspaceAndInverseChecks) {
  EXPECT_EXIT(maxtranShort(), ::testing::ExitedWithCode(1),
              "Procedure   : blkord_maxtran\n.*Demand      : 12\nSupply      : 11\n");
  EXPECT_EXIT(greedyShort(), ::testing::ExitedWithCode(1),
              "Procedure   : blkord_appmaxtran\n.*Demand      : 5\nSupply      : 4\n");
  EXPECT_EXIT(upperShort(), ::testing::ExitedWithCode(1),
              "Proc\\.: blkord_maxuprsqblk\n.*Mes\\. : Work space$");
  EXPECT_EXIT(badInverse(), ::testing::ExitedWithCode(1),
              "Proc\\.: blkord_idepblks\n.*Mes\\. : invrset$");
  EXPECT_EXIT(badColumnInverse(), ::testing::ExitedWithCode(1),
              "\nBegin csze=2\nt=1  ncol-invcset\\[cset\\[t\\]\\]=0  cset\\[t\\]=1cset: 0 1\n"
              "\nFatal error\n.*Mes\\. : invcset error$");
}

}  // namespace
