/*
 * Builds sparse matrix records from dense matrices or by hand, runs an operation on them and
 * compares the result with the same work done on the dense form. Vector j occupies slots ptrb[j]
 * up to but not including ptre[j] in the parallel arrays sub and val; ffree is where the next
 * moved vector goes, and maxsze bounds it. Random matrices use fixed seeds, so a failure repeats.
 * Out-of-memory paths are reached by failing a chosen host allocation call, and fatal paths run in
 * a child process whose exit code and message are matched.
 */
#include "cpub/spmat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "cpub/spmat_support.h"
#include "support/capture.h"
#include "support/memman_fixture.h"

namespace {

using namespace spmattest;

// The helper reports through EXPECT rather than ASSERT, because gtest's ASSERT macros need a
// function that returns void.
class SpmatTest : public testalloc::MemmanFixture {
 protected:
  /* A matrix of the dense pattern, each vector placed with vresize (so with
   * dead slots between vectors when gaps is set) and its entries in shuffled
   * order. */
  spmat *build(const Dense &d, std::mt19937 &rng, int extra = 0, bool gaps = true) {
    // A dense matrix without rows has no column count either, so both sizes become 0.
    int vlen = (int)d.size(), nvec = vlen ? (int)d[0].size() : 0;
    int nnz = 0;
    for (auto &row : d)
      for (double v : row) nnz += v != 0.0;
    // The limits are one larger than the shape, which lets tests tell nvec from maxnvec and vlen
    // from maxvlen. spmat_make starts with the sizes at these limits, so they are set back below.
    spmat *a = spmat_make(mm, nullptr, nvec + 1, vlen + 1);
    EXPECT_NE(a, nullptr);
    // A vector uses at most its length plus one dead slot, so nnz + nvec slots are enough. With 10
    // nonzeros in 4 columns, 28 slots are allocated and at most 14 used.
    EXPECT_EQ(spmat_alloc(a, 2 * nnz + 2 * nvec + extra), 1);
    spmat_putnvec(a, nvec);
    spmat_putvlen(a, vlen);
    for (int j = 0; j < nvec; ++j) {
      std::vector<int> rows;
      for (int r = 0; r < vlen; ++r)
        if (d[r][j] != 0.0) rows.push_back(r);
      // Random order inside a vector keeps the tests from passing merely because the indices
      // happen to ascend.
      std::shuffle(rows.begin(), rows.end(), rng);
      if (gaps && (rng() & 1)) {
        EXPECT_EQ(spmat_vresize(a, j, 1), 1); /* a dead slot */
      }
      // Going from length 1 to 3 moves the vector from slot 0 to slots 1 to 3 and leaves slot 0
      // without an owner. Going from 1 to 0 only pulls ptre back, which strands the slot too.
      EXPECT_EQ(spmat_vresize(a, j, (int)rows.size()), 1);
      for (size_t t = 0; t < rows.size(); ++t) {
        // ptrb[j] has to be read after the resize, since the resize may have moved the vector.
        a->sub[a->ptrb[j] + t] = rows[t];
        a->val[a->ptrb[j] + t] = d[rows[t]][j];
      }
    }
    EXPECT_EQ(spmat_check(a), 1);
    return a;
  }
};

TEST_F(SpmatTest, MakeAndFree) {
  spmat *a = spmat_make(mm, nullptr, 3, 5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->memman, mm);
  EXPECT_EQ(spmat_getnvec(a), 3);
  EXPECT_EQ(spmat_getvlen(a), 5);
  EXPECT_EQ(spmat_getmaxnvec(a), 3);
  EXPECT_EQ(spmat_getmaxvlen(a), 5);
  // One sum stands for four fields that all start at zero.
  EXPECT_EQ(spmat_getfpos(a) + spmat_getcap(a) + spmat_getmaxsze(a) + a->ffree, 0);
  EXPECT_EQ(a->extptr + a->ownelm, 0);
  EXPECT_EQ(a->sub, nullptr);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(a->ptrb[j] + a->ptre[j], 0);
  EXPECT_EQ(spmat_getnnz(a), 0);
  // Freeing goes through the address of the pointer and clears it, so the second call below sees
  // NULL and must do nothing.
  spmat_free(&a);
  EXPECT_EQ(a, nullptr);
  spmat_free(&a);

  // A matrix without vectors or indices is legal, and so is giving it zero slots.
  spmat *e = spmat_make(mm, nullptr, 0, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(spmat_getnvec(e), 0);
  EXPECT_EQ(spmat_alloc(e, 0), 1);
  EXPECT_EQ(spmat_check(e), 1);
  spmat_free(&e);
}

TEST_F(SpmatTest, EveryAllocationFailureLeavesNoBlock) {
  std::mt19937 rng(1);
  Dense d = randomDense(6, 5, 0.5, rng);
  spmat *a = build(d, rng);
  // Counted after a is built, so a's own blocks belong to the baseline and only what an operation
  // leaves behind makes a difference.
  const long base = testalloc::live();
  /* each operation is tried with the k-th host call failing, until it succeeds */
  struct Op {
    const char *name;
    // The transpose entry clears *o first because a matrix already there would be taken as the
    // target instead of a new one being made.
    std::function<bool(spmat **)> run; /* true on success; *out gets what was made */
  } ops[] = {
      {"make", [&](spmat **o) { return (*o = spmat_make(mm, nullptr, 4, 4)) != nullptr; }},
      {"copy", [&](spmat **o) { return (*o = spmat_copy(a, spmat_getnnz(a) + 3)) != nullptr; }},
      {"copyextra", [&](spmat **o) { return (*o = spmat_copyextra(a, 2)) != nullptr; }},
      {"transpose", [&](spmat **o) { *o = nullptr; return spmat_transpose(a, nullptr, 0, 0, o) == 1; }},
  };
  for (const Op &op : ops) {
    // An operation that makes n host calls fails for k = 1 to n and succeeds at n + 1. With 3
    // calls, for instance, the loop leaves at k = 4, having failed each call once.
    for (long k = 1;; ++k) {
      SCOPED_TRACE(::testing::Message() << op.name << " k=" << k);
      testalloc::fail_at() = testalloc::calls() + k;
      spmat *out = nullptr;
      bool ok = op.run(&out);
      // Injection is switched off at once, so that the checks and the cleanup run with normal
      // allocation.
      testalloc::fail_at() = 0;
      if (ok) {
        ASSERT_NE(out, nullptr);
        spmat_free(&out);
        EXPECT_EQ(testalloc::live(), base);
        break;
      }
      // A failed operation must hand back NULL and release the blocks it had obtained before the
      // failing call.
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(testalloc::live(), base);
      // Bounds the loop: an operation that still fails at k = 10 ends the test instead of running
      // on for ever.
      ASSERT_LT(k, 10);
    }
  }
  /* spmat_alloc failing leaves the record without element storage */
  spmat *b = spmat_make(mm, nullptr, 2, 2);
  // The element storage needs two arrays, and either request may fail. When the second one does,
  // the first must be given back, hence both pointers are expected to be NULL in both rounds.
  for (long k = 1; k <= 2; ++k) {
    testalloc::fail_at() = testalloc::calls() + k;
    EXPECT_EQ(spmat_alloc(b, 10), 0);
    testalloc::fail_at() = 0;
    EXPECT_EQ(b->sub, nullptr);
    EXPECT_EQ(b->val, nullptr);
    EXPECT_EQ(spmat_getmaxsze(b), 0);
    EXPECT_EQ(b->ffree, 0);
  }
  EXPECT_EQ(spmat_alloc(b, 10), 1);
  EXPECT_EQ(spmat_getmaxsze(b), 10);
  EXPECT_EQ(spmat_alloc(b, 4), 1); /* releases the first arrays */
  spmat_free(&b);
  spmat_free(&a);
}

// Copying drops the dead slots between vectors but keeps the order of entries inside each one, so
// the copy is packed without being sorted.
TEST_F(SpmatTest, CopyPacksVectorsInOrder) {
  std::mt19937 rng(2);
  Dense d = randomDense(7, 6, 0.4, rng);
  spmat *a = build(d, rng);
  int nnz = spmat_getnnz(a);
  // The argument is the total capacity: nnz + 5 slots leave exactly 5 free once the entries are
  // in.
  spmat *c = spmat_copy(a, nnz + 5);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ffree, nnz);
  EXPECT_EQ(spmat_getmaxsze(c), nnz + 5);
  EXPECT_EQ(spmat_getnfree(c), 5);
  EXPECT_EQ(spmat_getmaxnvec(c), spmat_getmaxnvec(a));
  EXPECT_EQ(spmat_getmaxvlen(c), spmat_getmaxvlen(a));
  EXPECT_EQ(spmat_getnvec(c), 6);
  EXPECT_EQ(spmat_getvlen(c), 7);
  // pos is the running sum of the vector lengths. In a packed copy each vector starts where the
  // one before it ended, so lengths 2, 0 and 3 give starts 0, 2 and 2.
  int pos = 0;
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(c->ptrb[j], pos);
    int len = spmat_getveclen(a, j, nullptr);
    for (int t = 0; t < len; ++t) {
      EXPECT_EQ(c->sub[pos + t], a->sub[a->ptrb[j] + t]);
      EXPECT_EQ(c->val[pos + t], a->val[a->ptrb[j] + t]);
    }
    pos += len;
    EXPECT_EQ(c->ptre[j], pos);
  }
  EXPECT_EQ(spmat_check(c), 1);
  // Here the argument is the room beyond the entries, so 0 gives a capacity of exactly nnz.
  spmat *ce = spmat_copyextra(a, 0);
  EXPECT_EQ(spmat_getmaxsze(ce), nnz);
  EXPECT_EQ(toDense(ce), d);
  spmat_free(&ce);
  spmat_free(&c);
  spmat_free(&a);
}

TEST_F(SpmatTest, TransposeTwiceSortsAndKeepsTheMatrix) {
  std::mt19937 rng(3);
  const int shapes[][2] = {{1, 1}, {5, 3}, {3, 8}, {12, 12}, {30, 17}};
  // Density 0 covers matrices that have a shape but no entries, and the unequal shapes would
  // expose swapped dimensions.
  for (auto &sh : shapes)
    for (double density : {0.0, 0.2, 0.7}) {
      SCOPED_TRACE(::testing::Message() << sh[0] << "x" << sh[1] << " density " << density);
      Dense d = randomDense(sh[0], sh[1], density, rng);
      spmat *a = build(d, rng);
      spmat *at = nullptr;
      ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
      EXPECT_EQ(spmat_check(at), 1);
      EXPECT_EQ(spmat_getnvec(at), sh[0]);
      EXPECT_EQ(spmat_getvlen(at), sh[1]);
      // The limits swap along with the shape, and the new matrix gets as many slots as a may use,
      // not just as many as it has entries.
      EXPECT_EQ(spmat_getmaxnvec(at), spmat_getmaxvlen(a));
      EXPECT_EQ(spmat_getcap(at), spmat_getmaxsze(a));
      EXPECT_EQ(toDense(at), transposed(d));
      // Sorting comes from the visiting order: a's vectors are taken in ascending order, so each
      // row receives their numbers ascending, whatever the order inside a's vectors was.
      EXPECT_TRUE(vectorsSorted(at));
      /* back again, in place: a keeps its slots and gets sorted vectors */
      std::vector<int32_t> ptrb0(a->ptrb, a->ptrb + a->nvec);
      // In place, the entries go into the slots a's vectors already own. They fit because the
      // pattern is the same, and the dead slots stay where they were.
      ASSERT_EQ(spmat_transpose(at, nullptr, 0, 1, &a), 1);
      EXPECT_EQ(std::vector<int32_t>(a->ptrb, a->ptrb + a->nvec), ptrb0);
      EXPECT_EQ(toDense(a), d);
      EXPECT_TRUE(vectorsSorted(a));
      EXPECT_EQ(spmat_check(a), 1);
      /* back again into a given matrix, not in place: packed from fpos */
      spmat *b = spmat_copyextra(a, 4);
      ASSERT_EQ(spmat_transpose(at, nullptr, 0, 0, &b), 1);
      EXPECT_EQ(toDense(b), d);
      // The old entries of b are replaced, not appended to, so ffree ends at nnz.
      EXPECT_EQ(b->ffree, spmat_getnnz(a));
      EXPECT_EQ(spmat_check(b), 1);
      spmat_free(&b);
      spmat_free(&at);
      spmat_free(&a);
    }
}

TEST_F(SpmatTest, TransposeWithAnOrder) {
  std::mt19937 rng(4);
  Dense d = randomDense(6, 5, 0.6, rng);
  spmat *a = build(d, rng);
  // Vector 3 is visited first, then 0, 4, 2 and 1. A row with entries in vectors 0 and 3 therefore
  // lists 3, 0, or with renumbering their positions 1 and 0 in visiting order, that is 0, 1.
  int order[] = {3, 0, 4, 2, 1};
  for (int renumber : {0, 1}) {
    SCOPED_TRACE(renumber);
    spmat *at = nullptr;
    ASSERT_EQ(spmat_transpose(a, order, renumber, 0, &at), 1);
    /* row r of A lists the vectors in visiting order */
    for (int r = 0; r < 6; ++r) {
      std::vector<int> want;
      std::vector<double> wantv;
      for (int p = 0; p < 5; ++p)
        if (d[r][order[p]] != 0.0) {
          want.push_back(renumber ? p : order[p]);
          wantv.push_back(d[r][order[p]]);
        }
      // Comparing the sequences rather than sets makes the order of entries part of the check.
      EXPECT_EQ(std::vector<int>(at->sub + at->ptrb[r], at->sub + at->ptre[r]), want);
      EXPECT_EQ(std::vector<double>(at->val + at->ptrb[r], at->val + at->ptre[r]), wantv);
    }
    spmat_free(&at);
  }
  spmat_free(&a);
}

TEST_F(SpmatTest, InplaceTransposeWithoutRoomIsFatal) {
  std::mt19937 rng(5);
  Dense d = {{1, 0}, {0, 2}};
  // Built without dead slots. The matrix is diagonal, so each vector of its transpose owns exactly
  // one slot.
  spmat *a = build(d, rng, 0, false);
  spmat *at = nullptr;
  ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
  /* a gains an entry in row 0: at's vector 0 has room for one only */
  Dense d2 = {{1, 3}, {0, 2}};
  spmat *a2 = build(d2, rng, 0, false);
  // EXPECT_EXIT runs the block in a child process, so changes made there do not reach the parent
  // and at can be used again below. It matches only stderr, hence dup2 sends stdout there first.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        spmat_transpose(a2, nullptr, 0, 1, &at);
      },
      ::testing::ExitedWithCode(1), "inplace: no room in vector 0");
  // In place needs equal sizes: a has 2 indices, and at is cut to 1 vector in the child.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        spmat_putnvec(at, 1);
        spmat_transpose(a2, nullptr, 0, 1, &at);
      },
      ::testing::ExitedWithCode(1), "spmat_getvlen\\(a\\)!=spmat_getnvec\\(at\\)");
  // Not in place, the refusal is for too few vectors in the target, as the different comparison in
  // the message shows.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        spmat_putnvec(at, 1);
        spmat_transpose(a2, nullptr, 0, 0, &at);
      },
      ::testing::ExitedWithCode(1), "spmat_getvlen\\(a\\)>spmat_getnvec\\(at\\)");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        spmat_transpose(nullptr, nullptr, 0, 0, &at);
      },
      ::testing::ExitedWithCode(1), "Modul: spmat\nProc.: spmat_transpose\n.*\nMes. : a==NULL");
  /* room to spare is fine: the vectors just end early */
  spmat *big = nullptr;
  // A full matrix gives the transpose two slots per vector; the diagonal matrix a then needs only
  // one of each.
  Dense d3 = {{1, 3}, {4, 2}};
  spmat *a3 = build(d3, rng, 0, false);
  ASSERT_EQ(spmat_transpose(a3, nullptr, 0, 0, &big), 1);
  ASSERT_EQ(spmat_transpose(a, nullptr, 0, 1, &big), 1);
  EXPECT_EQ(toDense(big), transposed(d));
  spmat_free(&big);
  spmat_free(&a3);
  spmat_free(&a2);
  spmat_free(&at);
  spmat_free(&a);
}

TEST_F(SpmatTest, VectorOperationsAgreeWithDense) {
  std::mt19937 rng(6);
  Dense d = randomDense(9, 4, 0.5, rng);
  spmat *a = build(d, rng);
  std::vector<double> x(9);
  // Quarter steps from -1 to 1 are exact in binary, so x itself brings in no rounding.
  for (int r = 0; r < 9; ++r) x[r] = 0.25 * r - 1;
  for (int j = 0; j < 4; ++j) {
    double dot = 0, asum = 0, sq = 0, mx = 0;
    for (int r = 0; r < 9; ++r) {
      dot += d[r][j] * x[r];
      asum += std::fabs(d[r][j]);
      sq += d[r][j] * d[r][j];
      mx = std::max(mx, std::fabs(d[r][j]));
    }
    // The sums get a tolerance because the shuffled entries are added in another order than the
    // dense loop uses. The largest absolute value involves no rounding and is compared exactly.
    EXPECT_NEAR(spmat_vecdot(a, j, x.data()), dot, 1e-12);
    EXPECT_NEAR(spmat_vecasum(a, j), asum, 1e-12);
    EXPECT_NEAR(spmat_vecsumsq(a, j), sq, 1e-12);
    EXPECT_EQ(spmat_vecmaxabs(a, j), mx);
    std::vector<double> y(9, 1.0);
    // Doubling is exact, so each y[r] is rounded once on both sides and can be compared for
    // equality.
    spmat_vecaxpy(-2.0, a, j, y.data());
    for (int r = 0; r < 9; ++r) EXPECT_EQ(y[r], 1.0 - 2.0 * d[r][j]);
    std::vector<double> s(9, 0.0);
    spmat_vecscatter(a, j, s.data());
    for (int r = 0; r < 9; ++r) EXPECT_EQ(s[r], d[r][j]);
    /* gather-clear back: the values come from s and s is cleared */
    for (int r = 0; r < 9; ++r) s[r] *= 3;
    spmat_vecgatherclr(a, j, s.data());
    EXPECT_EQ(s, std::vector<double>(9, 0.0));
    // The gather left three times the old values in vector j, which also shows that they came from
    // s. Scaling by a third brings them back up to rounding, so a still stands for d in later
    // checks.
    spmat_vecscale(1.0 / 3, a, j);
    for (int r = 0; r < 9; ++r) EXPECT_NEAR(toDense(a)[r][j], d[r][j], 1e-14);
  }
  // Starting from -1 shows whether each index gets a count, including one without entries. With
  // first argument 1 the counts are per index, with 0 per vector, where just the first 4 places
  // are used.
  std::vector<int> counts(9, -1);
  spmat_counts(1, a, counts.data());
  for (int r = 0; r < 9; ++r)
    EXPECT_EQ(counts[r], (int)std::count_if(d[r].begin(), d[r].end(), [](double v) { return v != 0; }));
  spmat_counts(0, a, counts.data());
  for (int j = 0; j < 4; ++j) {
    int len = -1;
    EXPECT_EQ(spmat_getveclen(a, j, &len), counts[j]);
    EXPECT_EQ(len, counts[j]);
  }
  spmat_free(&a);
}

TEST_F(SpmatTest, ProductsAgreeWithDense) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  Dense d = randomDense(11, 8, 0.35, rng);
  spmat *a = build(d, rng);
  spmat *at = nullptr;
  ASSERT_EQ(spmat_transpose(a, nullptr, 0, 0, &at), 1);
  for (int trans : {0, 1})
    for (bool withT : {false, true})
      for (double al : {1.0, -1.0, 0.5})
        for (double be : {0.0, 1.0, 2.0}) {
          SCOPED_TRACE(::testing::Message() << trans << withT << " " << al << " " << be);
          // A is 11 by 8, so the plain product takes 8 values to 11 and the transposed one 11 to
          // 8.
          int xn = trans ? 11 : 8, yn = trans ? 8 : 11;
          std::vector<double> x(xn), y(yn), want(yn);
          for (double &e : x) e = u(rng);
          for (double &e : y) e = u(rng);
          for (int i = 0; i < yn; ++i) {
            double s = 0;
            for (int c = 0; c < xn; ++c) s += (trans ? d[c][i] : d[i][c]) * x[c];
            want[i] = al * s + be * y[i];
          }
          // The product overwrites y, and its old value is needed further down.
          std::vector<double> y2 = y;
          // The transpose is an optional extra argument; the result has to agree with the dense
          // one whether or not it is given.
          spmat_mulvec(trans, al, a, withT ? at : nullptr, x.data(), be, y.data());
          for (int i = 0; i < yn; ++i) EXPECT_NEAR(y[i], want[i], 1e-12);
          /* two vectors at once, accumulating */
          std::vector<double> x1(xn), y1(yn, 0.5), w1(yn);
          for (double &e : x1) e = u(rng);
          for (int i = 0; i < yn; ++i) {
            double s = 0;
            for (int c = 0; c < xn; ++c) s += (trans ? d[c][i] : d[i][c]) * x1[c];
            w1[i] = s + 0.5;
          }
          const double *X[] = {x.data(), x1.data()};
          // y0 starts at zero and y1 at 0.5, so the pair shows both a plain product and one added
          // to what was there. The null factor arrays stand for factors of 1.
          std::vector<double> y0(yn, 0.0);
          double *Y[] = {y0.data(), y1.data()};
          spmat_mulvecs(trans, 2, nullptr, a, withT ? at : nullptr, X, nullptr, Y);
          for (int i = 0; i < yn; ++i) {
            EXPECT_NEAR(y1[i], w1[i], 1e-12);
            // Recovers the plain product from want by undoing al and be. With a product of 3, y2 =
            // 1, al = 0.5 and be = 2, want is 3.5 and (3.5 - 2) / 0.5 gives 3 again. None of the
            // al values is 0.
            EXPECT_NEAR(y0[i], (want[i] - be * y2[i]) / al, 1e-12);
          }
        }
  spmat_free(&at);
  spmat_free(&a);
}

TEST_F(SpmatTest, SlotManagement) {
  spmat *a = spmat_make(mm, nullptr, 5, 10);
  ASSERT_EQ(spmat_alloc(a, 12), 1);
  spmat_putnvec(a, 3);
  EXPECT_EQ(spmat_vresize(a, 0, 4), 1);
  for (int t = 0; t < 4; ++t) {
    a->sub[t] = t;
    a->val[t] = t + 1.0;
  }
  EXPECT_EQ(a->ptrb[0], 0);
  EXPECT_EQ(a->ffree, 4);
  /* strictly shorter: only ptre moves, the first entries stay */
  EXPECT_EQ(spmat_vresize(a, 0, 2), 1);
  EXPECT_EQ(a->ptrb[0], 0);
  EXPECT_EQ(a->ptre[0], 2);
  EXPECT_EQ(a->ffree, 4);
  EXPECT_EQ(a->sub[1], 1);
  /* the current length: the vector moves to ffree, entries not carried */
  EXPECT_EQ(spmat_vresize(a, 0, 2), 1);
  EXPECT_EQ(a->ptrb[0], 4);
  EXPECT_EQ(a->ptre[0], 6);
  EXPECT_EQ(a->ffree, 6);
  EXPECT_EQ(a->sub[4], 0);
  // The old first value was 1.0, so a zero here shows that nothing was copied. The index could not
  // show it, since sub[0] was 0 as well.
  EXPECT_EQ(a->val[4], 0.0);
  /* passing maxsze: nothing changes */
  EXPECT_EQ(spmat_vresize(a, 1, 7), 0);
  // With 6 slots taken, 7 more would need 13 of 12. The refused call must leave the vector and
  // ffree as they were.
  EXPECT_EQ(a->ptrb[1], 0);
  EXPECT_EQ(a->ptre[1], 0);
  EXPECT_EQ(a->ffree, 6);
  EXPECT_EQ(spmat_vresize(a, 1, 6), 1); /* exactly up to maxsze */
  EXPECT_EQ(a->ffree, 12);
  EXPECT_EQ(spmat_getnfree(a), 0);
  /* n = 0 on an empty vector: empty at ffree */
  EXPECT_EQ(spmat_vresize(a, 2, 0), 1);
  EXPECT_EQ(a->ptrb[2], 12);
  EXPECT_EQ(a->ptre[2], 12);
  /* cutting */
  EXPECT_EQ(spmat_cutvec(a, 1, 7), 0);
  // Cutting can only shorten: vector 1 holds 6 entries, so a length of 7 is refused and its end
  // stays.
  EXPECT_EQ(a->ptre[1], 12);
  EXPECT_EQ(spmat_cutvec(a, 1, 6), 1);
  EXPECT_EQ(spmat_cutvec(a, 1, 3), 1);
  // The vector still starts at 6, so 3 entries end at 9. Cutting to the current length did not
  // move it, unlike a resize.
  EXPECT_EQ(a->ptre[1], 9);
  /* maxsze between ffree and asze */
  EXPECT_EQ(spmat_putmaxsze(a, 11), 0);
  // 11 lies below the 12 slots in use and 13 above the 12 allocated, which leaves 12 as the one
  // value accepted.
  EXPECT_EQ(spmat_putmaxsze(a, 13), 0);
  EXPECT_EQ(spmat_putmaxsze(a, 12), 1);
  /* growing nvec: new vectors empty at 0; shrinking keeps the data */
  a->ptrb[3] = a->ptre[3] = 7;
  // Vector 3 lay beyond nvec when the 7 was planted, so growing has to reset its pointers.
  spmat_putnvec(a, 5);
  EXPECT_EQ(a->ptrb[3], 0);
  EXPECT_EQ(a->ptre[4], 0);
  spmat_putnvec(a, 1);
  // Only vector 0 counts now, with slots 4 and 5.
  EXPECT_EQ(spmat_getnnz(a), 2);
  EXPECT_EQ(a->ptrb[1], 6);
  spmat_putnvec(a, 3);
  spmat_putvlen(a, 4);
  EXPECT_EQ(spmat_getvlen(a), 4);
  int n;
  int32_t *subp;
  double *valp;
  spmat_clear(a);
  EXPECT_EQ(a->ffree, 0);
  EXPECT_EQ(spmat_getnnz(a), 0);
  spmat_getfreespace(a, &n, &subp, &valp);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(subp, a->sub);
  EXPECT_EQ(valp, a->val);
  EXPECT_EQ(spmat_vresize(a, 0, 3), 1);
  spmat_getfreespace(a, &n, &subp, &valp);
  EXPECT_EQ(n, 9);
  EXPECT_EQ(subp, a->sub + 3);
  EXPECT_EQ(valp, a->val + 3);
  spmat_free(&a);
}

TEST_F(SpmatTest, BorrowedStorage) {
  /* 1-based positions from the caller, turned into 0-based ones */
  int32_t bptr[] = {1, 3, 3}, eptr[] = {3, 3, 5};
  int32_t sub[] = {0, 2, 1, 0, 9};
  double val[] = {1, 2, 3, 4, 9};
  spmat *a = spmat_make(mm, nullptr, 4, 3);
  ASSERT_EQ(spmat_alloc(a, 8), 1); /* owned arrays are released on ealloc */
  // The caller's starts 1, 3, 3 become 0, 2, 2 and the ends 3, 3, 5 become 2, 2, 4. ffree follows
  // the largest end, 4, so the fifth slot is free although it holds data.
  spmat_ealloc(a, 3, 3, 1, 0, 5, bptr, eptr, sub, val);
  EXPECT_EQ(a->ownelm, 0);
  EXPECT_EQ(std::vector<int32_t>(a->ptrb, a->ptrb + 3), (std::vector<int32_t>{0, 2, 2}));
  EXPECT_EQ(std::vector<int32_t>(a->ptre, a->ptre + 3), (std::vector<int32_t>{2, 2, 4}));
  EXPECT_EQ(a->ffree, 4);
  EXPECT_EQ(spmat_getmaxsze(a), 5);
  EXPECT_EQ(spmat_check(a), 1);
  EXPECT_EQ(toDense(a), (Dense{{1, 0, 4}, {0, 0, 3}, {2, 0, 0}}));
  /* without bptr the record's pointers stay */
  spmat_ealloc(a, 2, 3, 0, 0, 5, nullptr, nullptr, sub, val);
  // With two vectors left, the largest end is 2, so ffree drops although the arrays are the same.
  EXPECT_EQ(a->ffree, 2);
  EXPECT_EQ(a->ptre[1], 2);
  /* a wrapped record never releases the caller's arrays */
  int32_t pb[] = {0, 3}, pe[] = {2, 5};
  spmat *w = spmat_makewrap(mm, nullptr, 2, 10, 2, 10, 0, 5, pb, pe, sub, val);
  ASSERT_NE(w, nullptr);
  // Slot 2 belongs to neither vector, so ffree is 5 while there are 4 entries.
  EXPECT_EQ(w->ffree, 5);
  EXPECT_EQ(w->extptr, 1);
  EXPECT_EQ(spmat_getcap(w), 5);
  EXPECT_EQ(spmat_getnnz(w), 4);
  spmat_free(&w);
  EXPECT_EQ(pe[1], 5);
  spmat_free(&a);
  EXPECT_EQ(sub[4], 9);
}

TEST_F(SpmatTest, FatalLimits) {
  spmat *a = spmat_make(mm, nullptr, 3, 4);
  spmat_alloc(a, 4);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        spmat_putnvec(a, 4);
      },
      ::testing::ExitedWithCode(1), "^\nvec=4  maxnvec=3\nFatal error\nModul: spmat\nProc.: spmat_putnvec\n"
                                    ".*Mes. : nvec>a->maxnvec$");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        spmat_putvlen(a, 5);
      },
      ::testing::ExitedWithCode(1), "Proc.: spmat_putvlen\nLine : [0-9]+\nMes. : $");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        spmat_vresize(a, 3, 1);
      },
      ::testing::ExitedWithCode(1), "Mes. : Index error");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        spmat_vresize(a, -1, 1);
      },
      ::testing::ExitedWithCode(1), "Mes. : Index error");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        spmat_make(nullptr, nullptr, 1, 1);
      },
      ::testing::ExitedWithCode(1), "Mes. : memman==NULL");
  int32_t p[1] = {0};
  EXPECT_EXIT(
      {
        dup2(2, 1);
        spmat_makewrap(mm, nullptr, 1, 1, 2, 1, 0, 0, p, p, nullptr, nullptr);
      },
      ::testing::ExitedWithCode(1), "Mes. : nvec=2");
  // The second size, 5, exceeds the index limit 4, while the message matched prints nvec, which is
  // within its own limit.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        spmat_ealloc(a, 1, 5, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      },
      ::testing::ExitedWithCode(1), "Mes. : nvec=1");
  // Start pointers without end pointers are refused.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        spmat_ealloc(a, 1, 1, 0, 0, 0, p, nullptr, nullptr, nullptr);
      },
      ::testing::ExitedWithCode(1), "Mes. : Assertion failed");
  spmat_free(&a);
}

// The sound record has vectors in slots 0-1 and 2-3, ffree 4, maxsze 6 and 3 indices. Each case
// changes one field so that one rule breaks: for instance ffree = 3 falls below the end 4 of
// vector 1, and fpos = 1 passes the start 0 of vector 0.
TEST_F(SpmatTest, CheckFindsEachViolation) {
  struct Case {
    std::function<void(spmat *)> breakit;
    const char *out;
  } cases[] = {
      {[](spmat *a) { a->ffree = 9; }, "^\nFatal error\n.*Mes. : a->ffree>a->maxsze$"},
      {[](spmat *a) { a->ptre[1] = 1; }, "^\ni=1 ptrb=2 ptre=1  nvec=2\nFatal error\n.*Mes. : ptrb\\[i\\]>ptre\\[i\\]$"},
      {[](spmat *a) { a->fpos = 1; }, "^\ni=0  ptrb\\[i\\]=0 fpos=1\nFatal error\n.*Mes. : ptrb\\[i\\]<fpos$"},
      {[](spmat *a) { a->ffree = 3; }, "^\ni=1 ptre\\[i\\]=4  maxsze=6  ffree=3\nFatal error\n.*Mes. : 3.$"},
      {[](spmat *a) { a->sub[3] = 3; }, "^\nsub\\[3\\]=3  vlen=3\nFatal error\n.*Mes. : index error\\(sub\\[t\\]>=vlen\\)$"},
  };
  for (const Case &c : cases) {
    spmat *a = spmat_make(mm, nullptr, 2, 3);
    spmat_alloc(a, 6);
    spmat_vresize(a, 0, 2);
    spmat_vresize(a, 1, 2);
    a->sub[0] = 0, a->sub[1] = 2, a->sub[2] = 1, a->sub[3] = 0;
    // The record must pass before it is broken, so that the exit below is due to the change alone.
    EXPECT_EQ(spmat_check(a), 1);
    a->sub[0] = -5; /* negative indices are not tested */
    EXPECT_EQ(spmat_check(a), 1);
    EXPECT_EXIT(
        {
          dup2(2, 1);
          c.breakit(a);
          spmat_check(a);
        },
        ::testing::ExitedWithCode(1), c.out);
    spmat_free(&a);
  }
}

TEST_F(SpmatTest, Print) {
  EXPECT_EQ(captured([] { spmat_print("A", nullptr); }), "SPMAT - A  is NULL \ndone\n");
  spmat *a = spmat_make(mm, nullptr, 2, 3);
  spmat_alloc(a, 3);
  // Vector 0 stays empty, so the output must still show its line, with no entries after the colon.
  spmat_vresize(a, 1, 2);
  a->sub[0] = 2, a->val[0] = 1.5, a->sub[1] = 0, a->val[1] = -2;
  EXPECT_EQ(captured([&] { spmat_print("A", a); }),
            "SPMAT - A  numvec=2       veclen=3     \n0:\n1: 1.500000e+00[2] -2.000000e+00[0]\ndone\n");
  EXPECT_EQ(captured([&] { spmat_printvec("col", a, 1); }), "col[1]: 1.500000e+00[2] -2.000000e+00[0]\n");
  spmat_free(&a);
}

}  // namespace
