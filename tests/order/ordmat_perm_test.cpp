/*
 * Checks the sparse ordering helpers against slow, direct counts on small random inputs, plus
 * hand-made cases with known results. The ordmat_nnzaat tests draw a dense 0/1 pattern, turn it
 * into a column-wise matrix with build() and compare the count with denseNnzAat(). The routines
 * that rearrange triples in place are judged in two steps: triples() shows that the same entries
 * are still there, then a walk over the start, count or end arrays shows that they are grouped
 * properly. Fixed generator seeds make the draws repeatable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "order/ordmat.h"
#include "order/perm.h"
#include "support/memman_fixture.h"

namespace {

class OrdmatTest : public testalloc::MemmanFixture {
 protected:
  /* Column-wise matrix of a 0/1 pattern pat[row][col], entries of each
   * column in shuffled order. */
  spmat *build(const std::vector<std::vector<int>> &pat, std::mt19937 &rng) {
    // The column count is read from the first row, so a pattern without rows gives a 0 by 0
    // matrix.
    int m = (int)pat.size(), n = m ? (int)pat[0].size() : 0, nnz = 0;
    // Entries are 0 or 1, so their sum is the number of nonzeros.
    for (auto &r : pat)
      for (int v : r) nnz += v;
    // spmat_make takes the number of columns before the number of rows.
    spmat *a = spmat_make(mm, nullptr, n, m);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(spmat_alloc(a, nnz), 1);
    for (int j = 0; j < n; ++j) {
      std::vector<int> rows;
      for (int i = 0; i < m; ++i)
        if (pat[i][j]) rows.push_back(i);
      // Unsorted columns make sure the count does not depend on the caller having sorted them.
      std::shuffle(rows.begin(), rows.end(), rng);
      // The column gets its length before ptrb[j] is used for writing its entries.
      EXPECT_EQ(spmat_vresize(a, j, (int)rows.size()), 1);
      for (size_t t = 0; t < rows.size(); ++t) {
        a->sub[a->ptrb[j] + t] = rows[t];
        a->val[a->ptrb[j] + t] = 1.0 + t;
      }
    }
    return a;
  }
};

/* Lower triangle of the pattern of A·A' over the rows and columns that take
 * part, counted densely. */
int64_t denseNnzAat(const std::vector<std::vector<int>> &pat, const std::vector<int32_t> *rowmap,
                    int mthr, const std::vector<int32_t> *colmap, int nthr) {
  int m = (int)pat.size(), n = m ? (int)pat[0].size() : 0;
  int64_t cnt = 0;
  // r starts at i, so the diagonal is included and each unordered pair of rows is looked at once.
  for (int i = 0; i < m; ++i)
    for (int r = i; r < m; ++r) {
      // A mapped index at or above the threshold means set apart, for rows here and for columns
      // below; a null map keeps everything in.
      if (rowmap && ((*rowmap)[i] >= mthr || (*rowmap)[r] >= mthr)) continue;
      bool nz = false;
      // Stops at the first shared column: a pair of rows counts once, however many columns they
      // have in common.
      for (int j = 0; j < n && !nz; ++j)
        nz = pat[i][j] && pat[r][j] && !(colmap && (*colmap)[j] >= nthr);
      cnt += nz;
    }
  return cnt;
}

TEST_F(OrdmatTest, NnzAatMatchesDenseCount) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0, 1);
  for (int trial = 0; trial < 50; ++trial) {
    const int m = 1 + (int)(rng() % 12), n = 1 + (int)(rng() % 12);
    std::vector<std::vector<int>> pat(m, std::vector<int>(n));
    for (auto &r : pat)
      for (int &v : r) v = u(rng) < 0.25;
    std::vector<int32_t> rowmap(m), colmap(n);
    int mthr = 0, nthr = 0;
    // Rows that take part are numbered 0, 1, ... in order, and the others get m, which is never
    // below mthr. Columns work alike, with n + 1 as the mark.
    for (int i = 0; i < m; ++i) rowmap[i] = u(rng) < 0.8 ? mthr++ : m;
    for (int j = 0; j < n; ++j) colmap[j] = u(rng) < 0.8 ? nthr++ : n + 1;
    // Maps are used on odd trials and a ready transpose on every third, so six trials in a row
    // cover the four combinations.
    const bool maps = trial % 2 == 1;
    spmat *a = build(pat, rng);
    spmat *at = nullptr;
    if (trial % 3 == 0) {
      ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
    }
    // A count is never negative, so -1 shows up if the call leaves nnz unwritten.
    int64_t nnz = -1;
    ASSERT_EQ(ordmat_nnzaat(mm, nullptr, m, n, maps ? mthr : m, maps ? nthr : n,
                            maps ? rowmap.data() : nullptr, maps ? colmap.data() : nullptr, a,
                            at, &nnz),
              1);
    EXPECT_EQ(nnz, denseNnzAat(pat, maps ? &rowmap : nullptr, mthr,
                               maps ? &colmap : nullptr, nthr))
        << "trial " << trial;
    // The columns were built shuffled, yet after the call their row indices must be strictly
    // ascending; the matrix passed in is not left as it was.
    for (int j = 0; j < n; ++j)
      for (int k = a->ptrb[j] + 1; k < a->ptre[j]; ++k) EXPECT_LT(a->sub[k - 1], a->sub[k]);
    spmat_free(&a);
    spmat_free(&at);
  }
}

TEST_F(OrdmatTest, NnzAatEdgeCases) {
  std::mt19937 rng(1);
  int64_t nnz = 0;
  /* diagonal: m */
  std::vector<std::vector<int>> diag(5, std::vector<int>(5, 0));
  for (int i = 0; i < 5; ++i) diag[i][i] = 1;
  spmat *a = build(diag, rng);
  ASSERT_EQ(ordmat_nnzaat(mm, nullptr, 5, 5, 5, 5, nullptr, nullptr, a, nullptr, &nnz), 1);
  EXPECT_EQ(nnz, 5);
  spmat_free(&a);
  /* one dense column: m(m+1)/2; set apart, nothing; a row set apart is
   * neither row nor partner */
  const int m = 9;
  std::vector<std::vector<int>> dense(m, std::vector<int>(2, 0));
  for (int i = 0; i < m; ++i) dense[i][0] = 1;
  dense[4][1] = 1; /* row 4 also in column 1 */
  a = build(dense, rng);
  // Column 0 maps to 1, which is not below nthr = 1, while column 1 maps to 0 and stays.
  std::vector<int32_t> colmap = {1, 0}; /* column 0 set apart with nthr 1 */
  ASSERT_EQ(ordmat_nnzaat(mm, nullptr, m, 2, m, 1, nullptr, colmap.data(), a, nullptr, &nnz), 1);
  EXPECT_EQ(nnz, 1); /* only row 4's diagonal through column 1 */
  ASSERT_EQ(ordmat_nnzaat(mm, nullptr, m, 2, m, 2, nullptr, nullptr, a, nullptr, &nnz), 1);
  // Column 0 joins every pair of the 9 rows, 45 in all; row 4's second entry in column 1 adds no
  // new pair.
  EXPECT_EQ(nnz, m * (m + 1) / 2);
  std::vector<int32_t> rowmap(m);
  // Row 4 gets 9 and drops out, rows 5 to 8 move down to 4 to 7, so 8 rows remain and give 8*9/2 =
  // 36.
  for (int i = 0; i < m; ++i) rowmap[i] = i < 4 ? i : i == 4 ? m : i - 1;
  ASSERT_EQ(ordmat_nnzaat(mm, nullptr, m, 2, m - 1, 2, rowmap.data(), nullptr, a, nullptr, &nnz),
            1);
  EXPECT_EQ(nnz, (m - 1) * m / 2);
  spmat_free(&a);
  /* a row with no entry in a column that takes part counts nothing */
  std::vector<std::vector<int>> gap = {{1, 0}, {0, 0}, {1, 1}};
  a = build(gap, rng);
  ASSERT_EQ(ordmat_nnzaat(mm, nullptr, 3, 2, 3, 2, nullptr, nullptr, a, nullptr, &nnz), 1);
  EXPECT_EQ(nnz, 3); /* (0,0), (2,0), (2,2) */
  spmat_free(&a);
}

TEST_F(OrdmatTest, NnzAatCountsIn64Bits) {
  /* one dense column of 70000 rows: 70000·70001/2 passes 2^31 */
  const int m = 70000;
  spmat *a = spmat_make(mm, nullptr, 1, m);
  ASSERT_EQ(spmat_alloc(a, m), 1);
  ASSERT_EQ(spmat_vresize(a, 0, m), 1);
  for (int i = 0; i < m; ++i) {
    a->sub[i] = i;
    a->val[i] = 1.0;
  }
  int64_t nnz = 0;
  ASSERT_EQ(ordmat_nnzaat(mm, nullptr, m, 1, m, 1, nullptr, nullptr, a, nullptr, &nnz), 1);
  // The cast has to come first: 70000*70001 is 4900070000, beyond a 32-bit int, and half of it,
  // 2450035000, still is.
  EXPECT_EQ(nnz, (int64_t)m * (m + 1) / 2);
  EXPECT_GT(nnz, (int64_t)INT32_MAX);
  spmat_free(&a);
}

TEST_F(OrdmatTest, NnzAatOutOfMemoryAndAssertions) {
  std::mt19937 rng(2);
  std::vector<std::vector<int>> pat = {{1, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}};
  const long base = testalloc::live();
  bool done = false;
  // Fails the first allocation of the call, then the second, and so on, until k passes the last
  // one and the call succeeds. The bound of 20 only keeps the loop finite; done shows that success
  // was reached.
  for (long k = 1; !done && k < 20; ++k) {
    spmat *a = build(pat, rng);
    // Set after build() so that the failure falls inside ordmat_nnzaat, and cleared right after
    // the call so that nothing later is hit.
    testalloc::fail_at() = testalloc::calls() + k;
    int64_t nnz = -1;
    int r = ordmat_nnzaat(mm, nullptr, 4, 3, 4, 3, nullptr, nullptr, a, nullptr, &nnz);
    testalloc::fail_at() = 0;
    if (r == 0) {
      // On failure the count is reset to 0, not left at -1.
      EXPECT_EQ(nnz, 0);
    } else {
      // With null maps the thresholds are not looked at, so 0 will do; each pair of the 4 rows
      // shares a column, giving 10.
      EXPECT_EQ(nnz, denseNnzAat(pat, nullptr, 0, nullptr, 0));
      done = true;
    }
    spmat_free(&a);
    // Whatever a failed call had already allocated must have been released by then.
    EXPECT_EQ(testalloc::live(), base);
  }
  EXPECT_TRUE(done);
  spmat *a = build(pat, rng);
  int64_t nnz;
  // A null matrix, mthr = 5 above 4 rows and nthr = 4 above 3 columns must each end the process
  // with code 1. The empty pattern accepts whatever message is printed, and a stays valid here
  // because the exit happens in a child process.
  EXPECT_EXIT(ordmat_nnzaat(mm, nullptr, 4, 3, 4, 3, nullptr, nullptr, nullptr, nullptr, &nnz),
              ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ordmat_nnzaat(mm, nullptr, 4, 3, 5, 3, nullptr, nullptr, a, nullptr, &nnz),
              ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ordmat_nnzaat(mm, nullptr, 4, 3, 4, 4, nullptr, nullptr, a, nullptr, &nnz),
              ::testing::ExitedWithCode(1), "");
  spmat_free(&a);
}

using Triple = std::tuple<int, int, double>;

// A multiset keeps duplicates, so a lost or doubled entry is noticed. With val null the value
// counts as 0.0 and only the index pairs are compared.
std::multiset<Triple> triples(int nz, const int32_t *row, const int32_t *col, const double *val) {
  std::multiset<Triple> s;
  for (int k = 0; k < nz; ++k) s.insert({row[k], col[k], val ? val[k] : 0.0});
  return s;
}

TEST(OrdmatSortTriples, GroupsByRowInPlace) {
  std::mt19937 rng(8);
  for (int trial = 0; trial < 40; ++trial) {
    const int m = 1 + (int)(rng() % 8), nz = (int)(rng() % 30);
    std::vector<int32_t> row(nz), col(nz), start(m), count(m);
    std::vector<double> val(nz);
    for (int k = 0; k < nz; ++k) {
      row[k] = (int)(rng() % m);
      col[k] = (int)(rng() % 5);
      // Each value occurs once, so a value parted from its row and column changes the multiset.
      val[k] = k + 0.5;
    }
    const bool withval = trial % 2 == 0;
    auto before = triples(nz, row.data(), col.data(), withval ? val.data() : nullptr);
    ordmat_sorttriples(m, nz, withval ? val.data() : nullptr, row.data(), col.data(),
                       start.data(), count.data());
    EXPECT_EQ(triples(nz, row.data(), col.data(), withval ? val.data() : nullptr), before);
    // Groups must follow one another without gaps: an empty row has count 0 and the same start as
    // the next group. nz may be 0, and then each start is 0.
    int pos = 0;
    for (int r = 0; r < m; ++r) {
      EXPECT_EQ(start[r], pos);
      for (int k = start[r]; k < start[r] + count[r]; ++k) EXPECT_EQ(row[k], r);
      pos += count[r];
    }
    EXPECT_EQ(pos, nz);
  }
  /* already grouped: every triple stays where it is */
  std::vector<int32_t> row = {0, 0, 1, 2, 2, 2}, col = {3, 1, 4, 0, 2, 1}, start(3), count(3);
  std::vector<double> val = {1, 2, 3, 4, 5, 6};
  auto r0 = row, c0 = col;
  auto v0 = val;
  ordmat_sorttriples(3, 6, val.data(), row.data(), col.data(), start.data(), count.data());
  EXPECT_EQ(row, r0);
  EXPECT_EQ(col, c0);
  EXPECT_EQ(val, v0);
  EXPECT_EQ(start, (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(count, (std::vector<int32_t>{2, 1, 3}));
}

TEST(Perm, Rotations) {
  std::vector<int32_t> x = {5, 6, 7, 8, 9};
  // Both bounds are inclusive: 6, 7, 8 at positions 1 to 3 become 7, 8, 6, the first element going
  // to the end. The right rotation brings the last one to the front instead.
  perm_rotleft(1, 3, x.data());
  EXPECT_EQ(x, (std::vector<int32_t>{5, 7, 8, 6, 9}));
  x = {5, 6, 7, 8, 9};
  perm_rotright(1, 3, x.data());
  EXPECT_EQ(x, (std::vector<int32_t>{5, 8, 6, 7, 9}));
  // A range of one element changes nothing.
  perm_rotleft(2, 2, x.data());
  perm_rotright(4, 4, x.data());
  EXPECT_EQ(x, (std::vector<int32_t>{5, 8, 6, 7, 9}));
  // Left and then right over the whole array cancel out.
  perm_rotleft(0, 4, x.data());
  perm_rotright(0, 4, x.data());
  EXPECT_EQ(x, (std::vector<int32_t>{5, 8, 6, 7, 9}));
}

TEST(Perm, SymBucketsBySmallerPermutedIndex) {
  std::mt19937 rng(4);
  for (int trial = 0; trial < 30; ++trial) {
    const int n = 1 + (int)(rng() % 9), nz = (int)(rng() % 25);
    std::vector<int32_t> p(n), row(nz), col(nz), start(n), end(n);
    std::vector<double> val(nz);
    for (int v = 0; v < n; ++v) p[v] = v;
    std::shuffle(p.begin(), p.end(), rng);
    for (int k = 0; k < nz; ++k) {
      row[k] = (int)(rng() % n);
      col[k] = (int)(rng() % n);
      val[k] = 0.25 * k;
    }
    const bool withval = trial % 3 != 0;
    auto before = triples(nz, row.data(), col.data(), withval ? val.data() : nullptr);
    perm_sym(n, nz, withval ? val.data() : nullptr, row.data(), col.data(), p.data(),
             start.data(), end.data());
    EXPECT_EQ(triples(nz, row.data(), col.data(), withval ? val.data() : nullptr), before);
    int b = 0;
    for (int v = 0; v < n; ++v) {
      // After the call start[v] has moved up to end[v], so it no longer tells where a bucket
      // begins; b carries the previous bucket's end for that.
      EXPECT_EQ(start[v], end[v]);
      // With p[row] = 4 and p[col] = 2 an entry belongs in bucket 2, whichever of the two indices
      // is the row.
      for (int k = b; k < end[v]; ++k) EXPECT_EQ(std::min(p[row[k]], p[col[k]]), v);
      b = end[v];
    }
    EXPECT_EQ(b, nz);
  }
}

TEST(Perm, SymAdjBuildsOneTriangle) {
  /* path 0-1-2 as 0:{1}, 1:{2} */
  std::vector<int32_t> start = {0, 1, 2}, len = {1, 1, 0}, adj = {1, 2};
  std::vector<int32_t> vbeg(3), cnt(3), sub(2);
  // A null permutation leaves the node numbers as they are, and upper = 0 stores an entry under
  // its smaller end.
  perm_symadj(3, start.data(), len.data(), adj.data(), nullptr, 0, vbeg.data(), cnt.data(),
              sub.data());
  EXPECT_EQ(cnt, (std::vector<int32_t>{1, 1, 0}));
  EXPECT_EQ(sub[vbeg[0]], 1);
  EXPECT_EQ(sub[vbeg[1]], 2);

  /* random graphs under a permutation, both triangles, against a dense count */
  std::mt19937 rng(6);
  for (int trial = 0; trial < 20; ++trial) {
    const int n = 1 + (int)(rng() % 8);
    std::vector<int32_t> st(n), ln(n), ad, p(n);
    for (int i = 0; i < n; ++i) {
      st[i] = (int)ad.size();
      for (int j = 0; j < n; ++j)
        if (rng() % 3 == 0) ad.push_back(j); /* self-loops included */
      ln[i] = (int)ad.size() - st[i];
      p[i] = i;
    }
    std::shuffle(p.begin(), p.end(), rng);
    for (int upper = 0; upper < 2; ++upper) {
      // The extra entry keeps sb from being empty when the graph has no entries.
      std::vector<int32_t> vb(n), cn(n), sb(ad.size() + 1);
      perm_symadj(n, st.data(), ln.data(), ad.data(), p.data(), upper, vb.data(), cn.data(),
                  sb.data());
      std::map<std::pair<int, int>, int> want, got;
      for (int i = 0; i < n; ++i)
        for (int k = st[i]; k < st[i] + ln[i]; ++k) {
          int a = p[i], b = p[ad[k]];
          int lo = std::min(a, b), hi = std::max(a, b);
          // For permuted ends 2 and 5 the entry 5 goes under node 2, or with upper set the entry 2
          // under node 5. Counts are kept because i and j may each list the other, which makes two
          // entries for one pair.
          want[upper ? std::make_pair(hi, lo) : std::make_pair(lo, hi)] += 1;
        }
      int pos = 0;
      for (int v = 0; v < n; ++v) {
        // The lists must lie back to back in node order, as pos adds up the lengths so far.
        EXPECT_EQ(vb[v], pos);
        for (int k = vb[v]; k < vb[v] + cn[v]; ++k) got[{v, sb[k]}] += 1;
        pos += cn[v];
      }
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace
