/*
 * Checks three operations built on the sparse matrix record against dense or brute-force models:
 * taking vectors and indices out and putting them back, forming A + B', and grouping parallel
 * vectors. Random trials with fixed seeds cover the general behaviour, and small hand-made
 * matrices the edge cases. Compressing and uncompressing work as a pair joined by the cmp record,
 * and the sum needs its pattern from symmatadd before spmat_nummatadd can fill in values. Failure
 * tests inject allocation errors or pass workspace sizes that are one too small.
 */
#include "cpub/spmatext.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "cpub/spmat_support.h"
#include "support/memman_fixture.h"

namespace {

using namespace spmattest;

// The limits here equal the shape exactly. Slots are counted for the worst case of one dead slot
// per vector, so at least extra slots stay free.
class SpmatExtTest : public testalloc::MemmanFixture {
 protected:
  /* A matrix of the dense pattern with extra free slots, each vector in
   * shuffled order and dead slots between vectors. */
  spmat *build(const Dense &d, std::mt19937 &rng, int extra = 0) {
    int vlen = (int)d.size(), nvec = vlen ? (int)d[0].size() : 0;
    int nnz = 0;
    for (auto &row : d)
      for (double v : row) nnz += v != 0.0;
    spmat *a = spmat_make(mm, nullptr, nvec, vlen);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(spmat_alloc(a, nnz + nvec + extra), 1);
    for (int j = 0; j < nvec; ++j) {
      std::vector<int> rows;
      for (int r = 0; r < vlen; ++r)
        if (d[r][j] != 0.0) rows.push_back(r);
      std::shuffle(rows.begin(), rows.end(), rng);
      // A slot taken first and then outgrown or given up stays behind without an owner, so the
      // operations under test cannot assume packed vectors.
      if (rng() & 1) {
        EXPECT_EQ(spmat_vresize(a, j, 1), 1); /* a dead slot */
      }
      EXPECT_EQ(spmat_vresize(a, j, (int)rows.size()), 1);
      for (size_t t = 0; t < rows.size(); ++t) {
        a->sub[a->ptrb[j] + t] = rows[t];
        a->val[a->ptrb[j] + t] = d[rows[t]][j];
      }
    }
    return a;
  }
};

/* A removal map over count items: a random subset kept, numbered in order. */
std::vector<int32_t> randomMap(int count, double pkeep, std::mt19937 &rng, int *kept) {
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<int32_t> map(count);
  int k = 0;
  // The mark for a removed item must not be below the final count, which is known only after the
  // loop, so these items wait here. Keeping items 0 and 2 of 4 gives 0 and 1 for them and
  // something from 2 to 4 for the others.
  std::vector<int> removed;
  for (int i = 0; i < count; ++i) {
    if (u(rng) < pkeep)
      map[i] = k++;
    else
      removed.push_back(i);
  }
  for (int i : removed) map[i] = k + (int)(rng() % 3); /* any value at or above the count */
  *kept = k;
  return map;
}

std::vector<int32_t> inverseOf(const std::vector<int32_t> &map, int kept) {
  // At least one element, so that data() gives a usable pointer even when nothing is kept. A map
  // 0, 3, 1 with 2 kept gives the inverse 0, 2.
  std::vector<int32_t> inv(std::max(kept, 1));
  for (int i = 0; i < (int)map.size(); ++i)
    if (map[i] < kept) inv[map[i]] = i;
  return inv;
}

TEST_F(SpmatExtTest, CompressThenUncompressRestoresTheMatrix) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 40; ++trial) {
    const int vlen = 1 + (int)(rng() % 9), nvec = 1 + (int)(rng() % 9);
    // Each fifth trial keeps everything, the case where there is nothing to park.
    const double pkeep = trial % 5 == 0 ? 1.0 : 0.6;
    Dense d = randomDense(vlen, nvec, 0.45, rng);
    spmat *a = build(d, rng, 3);
    spmat *at = nullptr;
    ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
    // Compressing lowers this limit, so the old value is kept for the check after the way back.
    const int maxsze0 = a->maxsze;
    int nkeep, ikeep;
    auto vmap = randomMap(nvec, pkeep, rng, &nkeep);
    auto imap = randomMap(vlen, pkeep, rng, &ikeep);

    spmatcmp *cmp = nullptr;
    ASSERT_EQ(spmat_compress(a, at, nkeep, ikeep, vmap.data(), imap.data(), &cmp), 1);
    ASSERT_NE(cmp, nullptr);
    /* the compressed matrix is the kept block, renumbered, and at its transpose */
    int parked = 0;
    Dense want(ikeep, std::vector<double>(nkeep, 0.0));
    for (int r = 0; r < vlen; ++r)
      for (int c = 0; c < nvec; ++c) {
        // An entry stays only if both its index and its vector are kept. One in a kept vector but
        // at a removed index is parked too.
        if (d[r][c] == 0.0) continue;
        if (imap[r] < ikeep && vmap[c] < nkeep)
          want[imap[r]][vmap[c]] = d[r][c];
        else
          ++parked;
      }
    EXPECT_EQ(toDense(a), want);
    // The shape is passed because want has no rows when no index is kept, and its column count
    // could not be read from it then.
    EXPECT_EQ(toDense(at), transposed(want, ikeep, nkeep));
    EXPECT_TRUE(vectorsSorted(a));
    EXPECT_EQ(cmp->npark, parked);
    // While compressed, a gives up one slot of its limit for each parked entry; uncompressing must
    // return them.
    EXPECT_EQ(a->maxsze, maxsze0 - parked);
    EXPECT_EQ(spmat_check(a), 1);
    EXPECT_EQ(spmat_check(at), 1);

    /* values changed while compressed are carried back */
    for (int j = 0; j < a->nvec; ++j)
      for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
        a->val[k] *= 3.0;
        // sub[k] and j are numbers in the compressed matrix, so both go through the inverse maps
        // to reach the right place in d.
        d[inverseOf(imap, ikeep)[a->sub[k]]][inverseOf(vmap, nkeep)[j]] *= 3.0;
      }
    auto vinv = inverseOf(vmap, nkeep), iinv = inverseOf(imap, ikeep);
    // Only a was given the new values, yet at is compared with the changed d below, so the way
    // back has to bring at in line with a.
    ASSERT_EQ(spmat_uncompress(a, at, vinv.data(), iinv.data(), &cmp), 1);
    EXPECT_EQ(cmp, nullptr);
    EXPECT_EQ(a->nvec, nvec);
    EXPECT_EQ(a->vlen, vlen);
    EXPECT_EQ(a->maxsze, maxsze0);
    EXPECT_EQ(toDense(a), d);
    EXPECT_TRUE(vectorsSorted(a));
    EXPECT_EQ(toDense(at), transposed(d, vlen, nvec));
    EXPECT_EQ(spmat_check(a), 1);
    EXPECT_EQ(spmat_check(at), 1);
    // The record was released and cleared by the first call, so this one has nothing to restore
    // and still reports success.
    EXPECT_EQ(spmat_uncompress(a, at, vinv.data(), iinv.data(), &cmp), 1); /* NULL record */
    spmat_free(&a);
    spmat_free(&at);
  }
}

TEST_F(SpmatExtTest, CompressOutOfMemoryChangesNothing) {
  std::mt19937 rng(5);
  Dense d = randomDense(5, 6, 0.5, rng);
  spmat *a = build(d, rng);
  spmat *at = nullptr;
  ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
  // Anything at or above the 4 kept counts as removed: vectors 1 and 4, and index 2.
  std::vector<int32_t> vmap = {0, 6, 1, 2, 6, 3}, imap = {0, 1, 5, 2, 3};
  const long before = testalloc::live();
  bool done = false;
  for (long k = 1; !done && k < 10; ++k) {
    testalloc::fail_at() = testalloc::calls() + k;
    // A made-up non-null pointer, so the NULL expected after a failure can only come from the call
    // itself. It is never followed here.
    spmatcmp *cmp = reinterpret_cast<spmatcmp *>(1);
    int r = spmat_compress(a, at, 4, 4, vmap.data(), imap.data(), &cmp);
    testalloc::fail_at() = 0;
    if (r == 0) {
      // A failure must leave no trace: no record, no extra blocks, and both matrices as they were.
      EXPECT_EQ(cmp, nullptr);
      EXPECT_EQ(testalloc::live(), before);
      EXPECT_EQ(a->nvec, 6);
      EXPECT_EQ(toDense(a), d);
      EXPECT_EQ(toDense(at), transposed(d, 5, 6));
    } else {
      done = true;
      // The inverse by hand: kept vectors 0 to 3 were 0, 2, 3 and 5, and kept indices 0 to 3 were
      // 0, 1, 3 and 4.
      std::vector<int32_t> vinv = {0, 2, 3, 5}, iinv = {0, 1, 3, 4};
      spmat_uncompress(a, at, vinv.data(), iinv.data(), &cmp);
      EXPECT_EQ(toDense(a), d);
    }
  }
  // Shows that the loop got past the last allocation and reached a successful call within 9 tries.
  EXPECT_TRUE(done);
  spmat_free(&a);
  spmat_free(&at);
}

TEST_F(SpmatExtTest, CompressShapeMismatchIsFatal) {
  std::mt19937 rng(2);
  Dense d = randomDense(3, 4, 0.5, rng);
  spmat *a = build(d, rng);
  spmat *at = nullptr;
  ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
  // The maps have one element more than the matrix needs, so keeping 5 of 4 vectors is refused for
  // its count and not for a short map.
  std::vector<int32_t> vmap = {0, 1, 2, 3, 4}, imap = {0, 1, 2, 3};
  spmatcmp *cmp = nullptr;
  EXPECT_EXIT(spmat_compress(a, at, 5, 3, vmap.data(), imap.data(), &cmp),
              ::testing::ExitedWithCode(1), "");
  // Now the two matrices disagree: a has 3 indices but at only 2 vectors. The change is made in
  // the parent, so it lasts until at is freed.
  at->nvec = 2;
  EXPECT_EXIT(spmat_compress(a, at, 4, 3, vmap.data(), imap.data(), &cmp),
              ::testing::ExitedWithCode(1), "");
  spmat_free(&a);
  spmat_free(&at);
}

/* A + B' as a dense matrix, B having a.nvec indices and a.vlen vectors. */
Dense denseSum(const Dense &da, const Dense &db) {
  Dense s = da;
  for (size_t f = 0; f < db.size(); ++f)        /* index f of b = column of A */
    for (size_t i = 0; i < db[f].size(); ++i)  /* vector i of b = row of A */
      s[i][f] += db[f][i];
  return s;
}

TEST_F(SpmatExtTest, SumPatternAndValuesMatchDense) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 30; ++trial) {
    const int m = 1 + (int)(rng() % 8), n = 1 + (int)(rng() % 8);
    Dense da = randomDense(m, n, 0.35, rng);
    Dense db = randomDense(n, m, 0.35, rng); /* b: m vectors with indices < n */
    spmat *a = build(da, rng), *b = build(db, rng);
    spmat *at = nullptr;
    // The transpose of a is optional. Odd trials pass it and even ones pass NULL, and the same
    // results are expected.
    if (trial % 2) {
      ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
    }
    spmat *s = nullptr;
    symmatadd(a, at, b, &s);
    ASSERT_NE(s, nullptr);
    // The vectors were built in shuffled order, so finding a and b sorted shows that forming the
    // pattern also reorders the entries of its inputs.
    EXPECT_TRUE(vectorsSorted(a));
    EXPECT_TRUE(vectorsSorted(b));
    EXPECT_TRUE(vectorsSorted(s));
    EXPECT_EQ(s->nvec, n);
    EXPECT_EQ(s->vlen, m);
    Dense want = denseSum(da, db);
    /* pattern: the union, each index once, values still zero */
    for (int j = 0; j < n; ++j) {
      std::set<int> got, exp;
      for (int k = s->ptrb[j]; k < s->ptre[j]; ++k) {
        got.insert(s->sub[k]);
        EXPECT_EQ(s->val[k], 0.0);
      }
      for (int i = 0; i < m; ++i)
        if (da[i][j] != 0.0 || db[j][i] != 0.0) exp.insert(i);
      EXPECT_EQ(got, exp) << "vector " << j;
      // The set hides repeated indexes, so the vector length is compared as well: an index stored
      // twice would make it exceed the set's size.
      EXPECT_EQ(s->ptre[j] - s->ptrb[j], (int)exp.size());
    }
    // The integer workspace takes n + 2m places and the real one m. The 7.0 shows that the real
    // one need not be zeroed by the caller.
    std::vector<int32_t> iw(n + 2 * m);
    std::vector<double> rw(m, 7.0);
    // The second step fills in values for the pattern already in s; it takes s itself and not its
    // address, so it cannot replace the matrix.
    spmat_nummatadd(a, at, b, s, (int)iw.size(), iw.data(), (int)rw.size(), rw.data());
    Dense got = toDense(s);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) EXPECT_NEAR(got[i][j], want[i][j], 1e-14);
    spmat_free(&s);
    spmat_free(&a);
    spmat_free(&b);
    spmat_free(&at);
  }
}

TEST_F(SpmatExtTest, SumOfASquareMatrixWithItselfIsSymmetric) {
  std::mt19937 rng(3);
  Dense d = randomDense(6, 6, 0.3, rng);
  // With both operands equal, each diagonal place is hit from both sides, which forces the pattern
  // to merge duplicates.
  for (int i = 0; i < 6; ++i) d[i][i] = 1.5; /* diagonal entries once */
  spmat *a = build(d, rng);
  spmat *b = build(d, rng);
  spmat *s = nullptr;
  symmatadd(a, nullptr, b, &s);
  ASSERT_NE(s, nullptr);
  Dense pat(6, std::vector<double>(6, 0.0));
  // Adds 1 for each stored entry, so a place stored twice would show as 2 and not as 1.
  for (int j = 0; j < 6; ++j)
    for (int k = s->ptrb[j]; k < s->ptre[j]; ++k) pat[s->sub[k]][j] += 1.0;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      EXPECT_EQ(pat[i][j], pat[j][i]);
      EXPECT_EQ(pat[i][j], (d[i][j] != 0.0 || d[j][i] != 0.0) ? 1.0 : 0.0);
    }
  spmat_free(&s);
  spmat_free(&a);
  spmat_free(&b);
}

TEST_F(SpmatExtTest, SumOutOfMemoryGivesNull) {
  std::mt19937 rng(9);
  Dense d = randomDense(4, 5, 0.5, rng), e = randomDense(5, 4, 0.5, rng);
  spmat *a = build(d, rng), *b = build(e, rng);
  const long before = testalloc::live();
  bool done = false;
  for (long k = 1; !done && k < 20; ++k) {
    testalloc::fail_at() = testalloc::calls() + k;
    spmat *s = nullptr;
    symmatadd(a, nullptr, b, &s);
    testalloc::fail_at() = 0;
    // symmatadd returns no status that is looked at here; a NULL result is the sign of failure,
    // and by then its blocks must be gone.
    if (!s) {
      EXPECT_EQ(testalloc::live(), before) << k;
    } else {
      done = true;
      spmat_free(&s);
    }
  }
  EXPECT_TRUE(done);
  // The order inside a's vectors may have changed on the way, but the matrix it stands for may
  // not; the dense form ignores that order.
  EXPECT_EQ(toDense(a), d);
  spmat_free(&a);
  spmat_free(&b);
}

TEST_F(SpmatExtTest, SumWorkspaceShortageIsReported) {
  std::mt19937 rng(4);
  Dense d = randomDense(3, 4, 0.6, rng), e = randomDense(4, 3, 0.6, rng);
  spmat *a = build(d, rng), *b = build(e, rng), *s = nullptr;
  symmatadd(a, nullptr, b, &s);
  ASSERT_NE(s, nullptr);
  // a has 4 vectors and 3 indices, so the demand is 4 + 2 * 3 = 10 integers and 3 reals.
  std::vector<int32_t> iw(10);
  std::vector<double> rw(3);
  // The array does hold 10 places; the size passed, 9, is what is judged. The comma joins dup2 and
  // the call into one statement, with stdout sent to stderr for the match.
  EXPECT_EXIT((dup2(2, 1), spmat_nummatadd(a, nullptr, b, s, 9, iw.data(), 3, rw.data())),
              ::testing::ExitedWithCode(1), "Demand *: 10.*Supply *: 9");
  EXPECT_EXIT((dup2(2, 1), spmat_nummatadd(a, nullptr, b, s, 10, iw.data(), 2, rw.data())),
              ::testing::ExitedWithCode(1), "real.*Demand *: 3");
  spmat_free(&s);
  spmat_free(&a);
  spmat_free(&b);
}

/* ---- parallel vectors ---- */

struct DupResult {
  // Sets make the comparison independent of the order of groups and of the members in them.
  std::set<std::set<int>> groups;
  int num = 0;
};

DupResult runDupvec(const spmat *a, double tol, const int32_t *mask, std::vector<int32_t> list) {
  const int n = a->nvec;
  std::vector<int32_t> next(n, -1), iw(3 * n + 5), tag(a->vlen, 0);
  std::vector<double> rw(2 * n);
  int num = (int)list.size();
  // The number of listed vectors was taken before this, since growing the list to n places would
  // lose it. The call reads num as that number and returns the number of groups in it.
  list.resize(n);
  spmat_dupvec(tol, a, mask, &num, list.data(), next.data(), (int)iw.size(), iw.data(),
               (int)tag.size(), tag.data(), (int)rw.size(), rw.data());
  // The tag array goes in as zeros and has to come back as zeros.
  for (int32_t t : tag) EXPECT_EQ(t, 0);
  DupResult r;
  r.num = num;
  for (int g = 0; g < num; ++g) {
    std::set<int> grp;
    // list[g] is the first member of group g, next links the others and n ends the chain. With n =
    // 5, a group of 0 and 1 can read list[g] = 0, next[0] = 1, next[1] = 5. A vector met twice
    // makes the insert fail.
    for (int v = list[g]; v != n; v = next[v]) {
      EXPECT_TRUE(grp.insert(v).second);
      EXPECT_LE((int)grp.size(), n);
    }
    r.groups.insert(grp);
  }
  return r;
}

/* Brute force on sorted vectors: equal active index sequences and
 * normalized values within tol of the group's first member. */
std::set<std::set<int>> bruteDup(const spmat *a, double tol, const int32_t *mask,
                                 const std::vector<int32_t> &list) {
  // Collects the entries that take part: without a mask that is each of them, otherwise those
  // whose index has a nonzero mask.
  auto active = [&](int v) {
    std::vector<std::pair<int, double>> e;
    for (int k = a->ptrb[v]; k < a->ptre[v]; ++k)
      if (!mask || mask[a->sub[k]]) e.push_back({a->sub[k], a->val[k]});
    return e;
  };
  std::vector<std::vector<int>> groups;
  for (int v : list) {
    auto ev = active(v);
    bool placed = false;
    for (auto &g : groups) {
      auto eh = active(g[0]);
      if (eh.size() != ev.size()) continue;
      bool same = true;
      for (size_t t = 0; t < ev.size() && same; ++t) {
        // Dividing by the first value removes the factor: 1, 2, 3 and -2, -4, -6 both become 1, 2,
        // 3. The comparison is strict, so at tol 0 nothing with entries matches, while two empty
        // vectors skip this loop and count as equal.
        same = ev[t].first == eh[t].first &&
               std::fabs(ev[t].second / ev[0].second - eh[t].second / eh[0].second) < tol;
      }
      if (same) {
        g.push_back(v);
        placed = true;
        break;
      }
    }
    if (!placed) groups.push_back({v});
  }
  std::set<std::set<int>> out;
  for (auto &g : groups) out.insert(std::set<int>(g.begin(), g.end()));
  return out;
}

TEST_F(SpmatExtTest, DupvecFindsWhatBruteForceFinds) {
  std::mt19937 rng(21);
  for (int trial = 0; trial < 60; ++trial) {
    const int vlen = 3 + (int)(rng() % 6), nbase = 2 + (int)(rng() % 5);
    Dense base = randomDense(vlen, nbase, 0.5, rng);
    /* columns: the base vectors and copies scaled by powers of two (exact
     * after normalization), some with one entry moved or perturbed */
    const double factors[] = {1.0, -2.0, 4.0, 0.5, -0.25};
    // Starts with empty rows, and addcol appends one value to each, so the matrix grows by
    // columns.
    Dense d(vlen);
    int nvec = 0;
    auto addcol = [&](std::vector<double> col) {
      for (int r = 0; r < vlen; ++r) d[r].push_back(col[r]);
      ++nvec;
    };
    for (int c = 0; c < nbase; ++c) {
      std::vector<double> col(vlen);
      for (int r = 0; r < vlen; ++r) col[r] = base[r][c];
      addcol(col);
      int copies = (int)(rng() % 3);
      for (int t = 0; t < copies; ++t) {
        std::vector<double> cp(col);
        double f = factors[rng() % 5];
        for (double &x : cp) x *= f;
        int kind = (int)(rng() % 4);
        int r = (int)(rng() % vlen);
        // If r falls on a zero the copy is left parallel, and a column with a single entry stays
        // parallel even when scaled. The expected groups therefore come from the brute force and
        // not from kind.
        if (kind == 1 && cp[r] != 0.0) cp[r] *= 1.5;           /* not parallel */
        if (kind == 2) cp[r] = cp[r] == 0.0 ? 1.0 : 0.0;        /* other pattern */
        addcol(cp);
      }
    }
    if (trial % 7 == 0) addcol(std::vector<double>(vlen, 0.0)); /* empty vectors */
    if (trial % 7 == 0) addcol(std::vector<double>(vlen, 0.0));
    spmat *a = build(d, rng);
    spmat *tmp = nullptr; /* sort the vectors: the order of entries matters */
    ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &tmp), 1);
    // Transposing back in place sorts each vector of a within its own slots. The brute force
    // compares entries position by position and needs this.
    spmat_transpose(tmp, nullptr, 0, 1, &a);
    spmat_free(&tmp);

    std::vector<int32_t> list;
    for (int v = 0; v < nvec; ++v)
      if (trial % 3 != 0 || rng() % 4 != 0) list.push_back(v); /* sometimes a subset */
    std::shuffle(list.begin(), list.end(), rng);
    std::vector<int32_t> mask(vlen, 1);
    const bool masked = trial % 4 == 1;
    // Leaving one index out can make vectors parallel that differ only there.
    if (masked) mask[rng() % vlen] = 0;
    const double tol = 1e-9;
    DupResult got = runDupvec(a, tol, masked ? mask.data() : nullptr, list);
    auto want = bruteDup(a, tol, masked ? mask.data() : nullptr, list);
    EXPECT_EQ(got.groups, want) << "trial " << trial;
    EXPECT_EQ(got.num, (int)want.size());
    spmat_free(&a);
  }
}

TEST_F(SpmatExtTest, DupvecEdgeCases) {
  std::mt19937 rng(1);
  /* vectors 0..4 over 4 indices */
  Dense d = {{1, -2, 1, 0, 0},
             {2, -4, 2, 0, 0},
             {0, 0, 0, 0, 0},
             {3, -6, 0, 0, 0}};
  spmat *a = build(d, rng);
  spmat *tmp = nullptr;
  ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &tmp), 1);
  spmat_transpose(tmp, nullptr, 0, 1, &a);
  spmat_free(&tmp);
  // Vector 1 is vector 0 times -2, vector 2 lacks the entry at index 3, and vectors 3 and 4 are
  // empty because zeros are not stored.
  std::vector<int32_t> all = {0, 1, 2, 3, 4};
  using G = std::set<std::set<int>>;
  /* factor -2 groups; pattern differing in one index does not; empty ones together */
  EXPECT_EQ(runDupvec(a, 1e-9, nullptr, all).groups, (G{{0, 1}, {2}, {3, 4}}));
  /* tol 0: no vectors with active entries share a group */
  EXPECT_EQ(runDupvec(a, 0.0, nullptr, all).groups, (G{{0}, {1}, {2}, {3, 4}}));
  /* masking index 3 makes vector 2 parallel to 0 and 1 */
  std::vector<int32_t> mask = {1, 1, 1, 0};
  EXPECT_EQ(runDupvec(a, 1e-9, mask.data(), all).groups, (G{{0, 1, 2}, {3, 4}}));
  /* a mask that leaves out every index: one group */
  std::vector<int32_t> none = {0, 0, 0, 0};
  EXPECT_EQ(runDupvec(a, 1e-9, none.data(), all).groups, (G{{0, 1, 2, 3, 4}}));
  /* only the listed vectors take part */
  EXPECT_EQ(runDupvec(a, 1e-9, nullptr, {4, 1}).groups, (G{{1}, {4}}));
  spmat_free(&a);
}

TEST_F(SpmatExtTest, DupvecWorkspaceShortageIsReported) {
  std::mt19937 rng(1);
  Dense d = {{1, 1}, {2, 2}};
  spmat *a = build(d, rng);
  // Two vectors over two indices need 3 * 2 = 6 integers, 2 tags and 2 * 2 = 4 reals. Each call
  // below is one short in a single size, and the type number in the message tells the two integer
  // arrays apart.
  std::vector<int32_t> list = {0, 1}, next(2), iw(6), tag(2);
  std::vector<double> rw(4);
  int num = 2;
  EXPECT_EXIT((dup2(2, 1), spmat_dupvec(0.1, a, nullptr, &num, list.data(), next.data(), 5,
                                        iw.data(), 2, tag.data(), 4, rw.data())),
              ::testing::ExitedWithCode(1), "type \\(0\\) int.*Demand *: 6");
  EXPECT_EXIT((dup2(2, 1), spmat_dupvec(0.1, a, nullptr, &num, list.data(), next.data(), 6,
                                        iw.data(), 1, tag.data(), 4, rw.data())),
              ::testing::ExitedWithCode(1), "type \\(1\\) int");
  EXPECT_EXIT((dup2(2, 1), spmat_dupvec(0.1, a, nullptr, &num, list.data(), next.data(), 6,
                                        iw.data(), 2, tag.data(), 3, rw.data())),
              ::testing::ExitedWithCode(1), "real");
  spmat_free(&a);
}

}  // namespace
