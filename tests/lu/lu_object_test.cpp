/*
 * Exercises an LU object apart from its updates: creation, element store, settings, factored flag,
 * layout of the row and column files, and the consistency check. Memory comes through mm, whose
 * hooks track what is live and can make a chosen allocation fail. Some tests call lu_make and
 * lu_free themselves, while those that need a factor use the Lu helper and then read the fields of
 * its lufactor directly. Errors come back as codes, such as 9 for a failed allocation, but a bad
 * type number or a failed lu_chku ends the process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/memman_fixture.h"
#include "support/lu_testmat.h"

using namespace lutest;

namespace {

class LuObject : public testalloc::MemmanFixture {};

/* Walks the column chain of a factored object: the columns in file order. */
std::vector<int> column_order(const lufactor *lf) {
  std::vector<int> order;
  // The chain ends with ncol, one past the last valid column index, so an empty chain has uhdc
  // equal to ncol.
  for (int j = lf->uhdc; j != lf->ncol; j = lf->unxtc[j]) order.push_back(j);
  return order;
}

}  // namespace

TEST_F(LuObject, MakeChecksSizes) {
  // A non-null start value proves that a failing lu_make itself sets the pointer to null.
  lufactor *lf = reinterpret_cast<lufactor *>(1);
  EXPECT_EQ(lu_make(mm, nullptr, -1, 3, &lf), 1);
  EXPECT_EQ(lf, nullptr);
  lf = reinterpret_cast<lufactor *>(1);
  EXPECT_EQ(lu_make(mm, nullptr, 4, 3, &lf), 2);
  EXPECT_EQ(lf, nullptr);
  EXPECT_EQ(lu_make(mm, nullptr, 4, -1, &lf), 2);
  EXPECT_EQ(lu_make(mm, nullptr, 0, 0, &lf), 0);
  ASSERT_NE(lf, nullptr);
  EXPECT_EQ(lu_getwsze(lf), 0);
  EXPECT_EQ(lu_getisfac(lf), 0);
  lu_free(&lf);
  EXPECT_EQ(lf, nullptr);
  lu_free(&lf); /* a second free does nothing */

  ASSERT_EQ(lu_make(mm, nullptr, 5, 7, &lf), 0);
  EXPECT_EQ(lu_getnrow(lf), 5);
  EXPECT_EQ(lu_getncol(lf), 7);
  EXPECT_EQ(lf->mlu, 10);
  EXPECT_EQ(lf->droptol, 1e-13);
  EXPECT_EQ(lf->pivthr, 0.1);
  EXPECT_EQ(lf->pivtol, 1e-8);
  EXPECT_EQ(lf->updtol, 1e-6);
  EXPECT_EQ(lf->srchlim, 5);
  EXPECT_EQ(lf->uslack, 2);
  EXPECT_EQ(lf->maxupd, 100);
  // The sizes given to lu_make are upper limits: 6 rows in an object made for 5 are refused with
  // 2.
  EXPECT_EQ(lu_putnrow(lf, 6), 2);
  EXPECT_EQ(lu_putncol(lf, 8), 2);
  lu_free(&lf);
}

TEST_F(LuObject, MakeAndStoreFailCleanly) {
  const long base = testalloc::live();
  // Restarts the count, so k is relative to the next allocation; 0 turns the failures off.
  auto fail_at = [](long k) {
    testalloc::calls() = 0;
    testalloc::fail_at() = k;
  };
  long k = 1;
  // Each pass fails one allocation later than the last, until k exceeds the number lu_make needs
  // and the call succeeds.
  for (;; ++k) {
    fail_at(k);
    lufactor *lf = nullptr;
    int r = lu_make(mm, nullptr, 6, 8, &lf);
    if (r == 0) {
      lu_free(&lf);
      break;
    }
    EXPECT_EQ(r, 9) << k;
    EXPECT_EQ(lf, nullptr);
    EXPECT_EQ(testalloc::live(), base) << k;
  }
  EXPECT_GT(k, 10); /* the record, 15 arrays and two queues */
  fail_at(0);
  lufactor *lf = nullptr;
  ASSERT_EQ(lu_make(mm, nullptr, 3, 3, &lf), 0);
  long before = testalloc::live();
  // Every one of these failures must leave the size at 0 and the live memory unchanged, so a
  // half-built store is given back.
  for (long f = 1; f <= 6; ++f) {
    fail_at(f);
    EXPECT_EQ(lu_putwsze(lf, 50), 9) << f;
    EXPECT_EQ(lu_getwsze(lf), 0);
    EXPECT_EQ(testalloc::live(), before) << f;
  }
  fail_at(0);
  EXPECT_EQ(lu_putwsze(lf, 50), 0);
  EXPECT_EQ(lu_getwsze(lf), 50);
  // Releasing reports size 0 but remembers the 50, which lu_restorewsze allocates again.
  EXPECT_EQ(lu_releasewsze(lf), 0);
  EXPECT_EQ(lu_getwsze(lf), 0);
  EXPECT_EQ(lu_restorewsze(lf), 0);
  EXPECT_EQ(lu_getwsze(lf), 50);
  /* m = max(2n, 100) + nrow*uslack = 106: grown only below factor*m */
  EXPECT_EQ(lu_growwsze(lf, 10, 0.4), 0);
  // 0.4 * 106 = 42.4 is below 50, so the store is kept.
  EXPECT_EQ(lu_getwsze(lf), 50);
  // 1.0 * 106 = 106 exceeds 50, so the store grows to the full 106.
  EXPECT_EQ(lu_growwsze(lf, 10, 1.0), 0);
  EXPECT_EQ(lu_getwsze(lf), 106);
  lu_free(&lf);
}

TEST_F(LuObject, TolerancesAndThresholds) {
  lufactor *lf = nullptr;
  ASSERT_EQ(lu_make(mm, nullptr, 2, 2, &lf), 0);
  // Type 2 is clamped to 1e-4 through 0.9999, so 1e-6 and 1.5 come back as the limits; the values
  // for types 1 and 3 come back unchanged.
  struct {
    int type;
    double in, out;
  } cases[] = {{2, 0.5, 0.5},   {2, 1e-6, 1e-4}, {2, 1.5, 0.9999},
               {1, 1e-11, 1e-11}, {3, 1e-3, 1e-3}};
  for (auto &c : cases) {
    EXPECT_EQ(lu_puttol(lf, c.type, c.in), 0);
    EXPECT_EQ(lu_gettol(lf, c.type), c.out) << c.type << " " << c.in;
  }
  EXPECT_EQ(lu_puttol(lf, 0, 1e-15), 0);
  // Read from the field, because lu_gettol exits for type 0 although lu_puttol accepts it.
  EXPECT_EQ(lf->droptol, 1e-15);
  int v = -1;
  for (int in : {0, -3}) {
    lu_puttrh(lf, 2, in);
    lu_gettrh(lf, 2, &v);
    EXPECT_EQ(v, 0);
  }
  lu_puttrh(lf, 2, 37);
  lu_gettrh(lf, 2, &v);
  EXPECT_EQ(v, 37);
  // EXPECT_EXIT runs the block in a child process and matches its stderr only, so dup2 sends
  // stdout there as well. The object in the parent stays usable.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        lu_gettol(lf, 0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        lu_puttol(lf, 4, 1.0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        lu_puttrh(lf, 1, 5);
      },
      ::testing::ExitedWithCode(1), "Unknown treshold");
  lu_free(&lf);
}

TEST_F(LuObject, SizesAndFactorFlag) {
  Mat B = random_sparse(4, 4, 3);
  Lu lu(mm, 4, 100);
  ASSERT_EQ(lu.factor(B), 0);
  EXPECT_EQ(lu_getisfac(lu.lf), 1);
  // Setting the row count it already has keeps the factor; a different count drops it.
  EXPECT_EQ(lu_putnrow(lu.lf, 4), 0);
  EXPECT_EQ(lu_getisfac(lu.lf), 1);
  EXPECT_EQ(lu_putnrow(lu.lf, 3), 0);
  EXPECT_EQ(lu_getisfac(lu.lf), 0);
  lu_putnrow(lu.lf, 4);
  ASSERT_EQ(lu.factor(B), 0);
  lu_clrisfac(lu.lf);
  EXPECT_EQ(lu_getisfac(lu.lf), 0);
  ASSERT_EQ(lu.factor(B), 0);
  EXPECT_EQ(lu_putwsze(lu.lf, 100), 0);
  EXPECT_EQ(lu_getisfac(lu.lf), 0);
}

/* After a factorization the column file lists the pivot columns in position
 * order, each with its pivot row first; growing a row moves it to the end
 * of the file and gives its space to its predecessor. */
TEST_F(LuObject, FileOrderAndRowGrowth) {
  Mat B = random_sparse(30, 90, 11);
  Lu lu(mm, 30, 4000);
  ASSERT_EQ(lu.factor(B), 0);
  lufactor *lf = lu.lf;
  std::vector<int> order = column_order(lf);
  ASSERT_EQ((int)order.size(), 30);
  for (int k = 0; k < 30; ++k) {
    int i = lf->p[k], j = order[k];
    EXPECT_EQ(lf->invq[j], i) << k;
    EXPECT_EQ(lf->subi[lf->ufirc[j]], i) << k;
    EXPECT_EQ(lf->subj[lf->ufirr[i]], j) << k;
  }
  /* A packed file: a second compression changes nothing but the counters. */
  ASSERT_EQ(lu_compressrows(lf), 0);
  std::vector<int> firr(lf->ufirr, lf->ufirr + 30);
  int nc = lf->stat.ncomptot, ncomp = lf->stat.ncomp, uendr = lf->uendr;
  EXPECT_EQ(lu_compressrows(lf), 0);
  EXPECT_EQ(lf->stat.ncomptot, nc + 1);
  EXPECT_EQ(lf->stat.ncomp, ncomp + 1);
  EXPECT_EQ(std::vector<int>(lf->ufirr, lf->ufirr + 30), firr);
  EXPECT_EQ(lf->uendr, uendr);

  /* A middle row: its predecessor absorbs the allotment. */
  int mid = lf->unxtr[lf->uhdr];
  // Sizes are read before the call, which changes both allotments.
  int pred = lf->uprer[mid], predsz = lf->uszer[pred], midsz = lf->uszer[mid];
  ASSERT_EQ(lu_incrowsze(lf, mid, midsz + 3), 0);
  EXPECT_EQ(lf->uszer[pred], predsz + midsz);
  EXPECT_EQ(lf->utlr, mid);
  EXPECT_EQ(lf->uszer[mid], midsz + 3 + lf->uslack);
  /* The first row: its old space stays unused before the new head. */
  int head = lf->uhdr, next = lf->unxtr[head];
  int nextstart = lf->ufirr[next];
  // Asking for just the present size still moves the row, as its new allotment adds uslack.
  ASSERT_EQ(lu_incrowsze(lf, head, lf->uszer[head]), 0);
  EXPECT_EQ(lf->uhdr, next);
  EXPECT_EQ(lf->ufirr[next], nextstart);
  EXPECT_GT(nextstart, 0);
  lu_chku(lf, "row growth");
  /* Solves still agree with the matrix. */
  std::vector<double> b(30, 1.0);
  EXPECT_LE(relres(B, lu.ftran(b), b, false), 1e-13);
  EXPECT_LE(relres(B, lu.btran(b), b, true), 1e-13);
  /* Compression packs the rows in position order again. */
  EXPECT_EQ(lu_compressrows(lf), 0);
  // The allotments uszer, not the used lengths uuser, must follow each other without gaps from 0
  // to uendr, which also closes the hole before the head.
  int end = 0;
  for (int k = 0; k < 30; ++k) {
    EXPECT_EQ(lf->ufirr[lf->p[k]], end);
    end += lf->uszer[lf->p[k]];
  }
  EXPECT_EQ(lf->uendr, end);
  lu_chku(lf, "compressed");
  EXPECT_LE(relres(B, lu.ftran(b), b, false), 1e-13);
}

TEST_F(LuObject, CheckFindsCorruptValue) {
  Mat B = random_sparse(6, 10, 2);
  Lu lu(mm, 6, 500);
  ASSERT_EQ(lu.factor(B), 0);
  lu_chku(lu.lf, "any label");
  lufactor *lf = lu.lf;
  // The damage is done in the child process, so the next check starts from an intact factor.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        lf->valr[lf->ufirr[lf->p[0]]] += 1.0;
        lu_chku(lf, "test");
      },
      ::testing::ExitedWithCode(1), "valc\\[posc\\[t\\]\\]!=valr\\[t\\]");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        lf->uuser[lf->p[2]] = lf->uszer[lf->p[2]] + 1;
        lu_chku(lf, "test");
      },
      ::testing::ExitedWithCode(1), "uuser>uszer");
  // An object with no rows, columns or store must pass the check too.
  lufactor *empty = nullptr;
  ASSERT_EQ(lu_make(mm, nullptr, 0, 0, &empty), 0);
  lu_chku(empty, "empty");
  lu_free(&empty);
}
