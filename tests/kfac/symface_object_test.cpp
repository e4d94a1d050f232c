/* The factor object: creation, accessors, the input pattern store. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "kfac/symface_support.h"

namespace {

using symtest::CountingMM;

TEST(SymfaceMake, OptionsFlagsAndIdentity) {
  CountingMM cm;
  struct Case {
    // The value passed in and the densemin expected from it: 5 and -3 are raised to 20, 25 is
    // kept, and 0 stays 0.
    int d, densemin;
  } cases[] = {{5, 20}, {25, 25}, {0, 0}, {20, 20}, {-3, 20}};
  for (const Case &c : cases) {
    symface *f =
        symface_make(1e-10, 2e-10, 0.3, 2, 32, 1024, 7, 1, c.d, 6, nullptr, cm.mm, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->densemin, c.densemin) << "d = " << c.d;
    EXPECT_EQ(f->pivtol, 1e-10);
    EXPECT_EQ(f->tolb, 0.3);
    EXPECT_EQ(f->variant, 2);
    EXPECT_EQ(f->cache1, 32);
    EXPECT_EQ(f->cache2, 1024);
    EXPECT_EQ(f->cpucode, 7);
    EXPECT_EQ(f->denseflag, 1);
    EXPECT_EQ(f->pat.n, 6);
    EXPECT_EQ(f->pat.sub, nullptr);
    // These arrays are laid out in shared blocks: pivflag follows n + 1 = 7 column flags, iperm
    // follows the 6 entries of perm, and pat.start follows the 6 counts.
    EXPECT_EQ(f->pivflag, f->colflag + 7);
    EXPECT_EQ(f->iperm, f->perm + 6);
    EXPECT_EQ(f->pat.start, f->pat.cnt + 6);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(f->perm[i], i);
      EXPECT_EQ(f->iperm[i], i);
      EXPECT_EQ(symface_getcolflag(f, i), 0);
      EXPECT_EQ(symface_getpivflag(f, i), 0);
    }
    // Freeing clears the caller's pointer, which makes the second call below do nothing; a null
    // argument is accepted as well.
    symface_free(&f);
    EXPECT_EQ(f, nullptr);
    symface_free(&f);
  }
  symface_free(nullptr);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceMake, ColumnFlagsIgnoreColumnsOutsideTheOrder) {
  CountingMM cm;
  symface *f = symtest::make(4, cm.mm);
  ASSERT_NE(f, nullptr);
  symface_putcolflag(f, 4, 0x7f);
  symface_putcolflag(f, -1, 0x7f);
  symface_orcolflag(f, 4, 0x7f);
  symface_orcolflag(f, -1, 0x7f);
  // Nine entries are the n + 1 = 5 column flags plus the 4 pivot flags behind them, so a stray
  // write at index 4 would show here.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(f->colflag[i], 0) << i;
  symface_putcolflag(f, 2, PF_POS | PF_KKT);
  // The or call adds to the flags already set, while the later put of PF_EXCL replaces them all.
  // The expected value is cast to signed char because the getter extends the sign.
  symface_orcolflag(f, 2, PF_NEG);
  EXPECT_EQ(symface_getcolflag(f, 2), (signed char)(PF_POS | PF_KKT | PF_NEG));
  EXPECT_LT(symface_getcolflag(f, 2), 0); /* sign-extended */
  symface_putcolflag(f, 2, PF_EXCL);
  EXPECT_EQ(symface_getcolflag(f, 2), PF_EXCL);
  symface_free(&f);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceMake, Accessors) {
  CountingMM cm;
  symface *f = symtest::make(3, cm.mm);
  ASSERT_NE(f, nullptr);
  int a = 1, b = 2, c = 3, d = 4;
  double x = 6.0;
  // Every output is optional; the getter skips null pointers.
  symface_getordinfo(f, nullptr, nullptr, nullptr, nullptr, nullptr);
  f->altorder = 7;
  f->altnzl = 8;
  f->altflops = 9.0;
  // Passing all zeros leaves the stored 7, 8 and 9.0 alone, whereas the later call with -1, 11 and
  // 12.5 replaces them.
  symface_setordinfo(f, 0, 0, 0.0);
  symface_getordinfo(f, &a, &b, &c, &d, &x);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 7);
  EXPECT_EQ(d, 8);
  EXPECT_EQ(x, 9.0);
  symface_setordinfo(f, -1, 11, 12.5);
  symface_getordinfo(f, nullptr, nullptr, &c, &d, &x);
  EXPECT_EQ(c, -1);
  EXPECT_EQ(d, 11);
  EXPECT_EQ(x, 12.5);
  int dummy = 0;
  symface_setaux(f, &dummy);
  EXPECT_EQ(symface_getaux(f), &dummy);
  symface_setaux2(f, 42);
  EXPECT_EQ(symface_getaux2(f), 42);
  std::vector<double> b1(10);
  std::vector<int32_t> b2(20);
  symface_setbuf1(f, b1.data(), 10);
  symface_setbuf2(f, b2.data(), 20);
  EXPECT_EQ(f->buf1, b1.data());
  EXPECT_EQ(f->buf1size, 10);
  EXPECT_EQ(f->buf2, b2.data());
  EXPECT_EQ(f->buf2size, 20);
  symface_setpermuted(f, 1);
  EXPECT_EQ(symface_ispermuted(f), 1);
  symface_setdouble(f);
  EXPECT_EQ(symface_issingle(f), 0);
  EXPECT_EQ(symface_isnumalloc(f), 0);
  symface_setdropall(f);
  EXPECT_EQ(f->dropall, 1);
  // A lambda without captures converts to a plain function pointer, and converting it again gives
  // the same address, so the stored callback can be compared.
  auto cb = [](void *) { return 0; };
  symface_setcallback(f, 2.5, &dummy, cb);
  EXPECT_EQ(f->cbinterval, 2.5);
  EXPECT_EQ(f->cbhandle, &dummy);
  EXPECT_EQ(f->cbfunc, (symface_cbfunc)cb);
  // Four different digits packed into 1234 reveal outputs returned in the wrong order, not just
  // wrong values.
  f->nmsup = 1;
  f->nmcol = 2;
  f->ngrp = 3;
  f->ngrpcol = 4;
  symface_getsymcount(f, &a, &b, &c, &d);
  EXPECT_EQ(a * 1000 + b * 100 + c * 10 + d, 1234);
  symface_free(&f);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfaceMake, FailingAllocationsReleaseEverything) {
  CountingMM cm;
  // Each round moves the failure one allocation further. The loop ends at the first round in which
  // no failure was hit, so every allocation in the creation has failed once.
  for (long k = 1;; ++k) {
    cm.failat(k);
    symface *f = symtest::make(10, cm.mm);
    const bool failed = cm.failed();
    cm.failat(0);
    if (!failed) {
      ASSERT_NE(f, nullptr);
      symface_free(&f);
      EXPECT_EQ(cm.outstanding(), 0);
      break;
    }
    EXPECT_EQ(f, nullptr) << "k = " << k;
    EXPECT_EQ(cm.outstanding(), 0) << "k = " << k;
  }
}

TEST(SymfaceMake, BorrowedWorkStaysWithItsOwner) {
  CountingMM cm;
  symface *f = symtest::make(4, cm.mm);
  ASSERT_NE(f, nullptr);
  std::vector<int32_t> lent(64);
  // All four work pointers lie inside the vector's block, and the borrowed mark tells symface_free
  // not to release them.
  f->sub = lent.data();
  f->iwork = lent.data() + 20;
  f->iwork2 = f->iwork + 5;
  f->iwork3 = f->iwork2 + 5;
  f->borrowed = 1;
  symface_free(&f); /* would hand the vector's block to the manager */
  EXPECT_EQ(cm.outstanding(), 0);
}

/* ---- the pattern store ---- */

TEST(SymfacePattern, StartsFromGivenCountsOrFromTheStoredOnes) {
  CountingMM cm;
  symface *f = symtest::make(3, cm.mm);
  ASSERT_NE(f, nullptr);
  const int counts[] = {2, 0, 3};
  // Given counts are room to reserve, not entries: the starts become 0, 2, 2 while cnt goes back
  // to zero. The capacity is one more than the total, 5 + 1 = 6, and the store is cleared.
  ASSERT_EQ(symface_patstarts(f, counts), 0);
  EXPECT_EQ(f->pat.start[0], 0);
  EXPECT_EQ(f->pat.start[1], 2);
  EXPECT_EQ(f->pat.start[2], 2);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(f->pat.cnt[j], 0);
  EXPECT_EQ(f->pat.used, 0);
  EXPECT_EQ(f->pat.cap, 6);
  for (int q = 0; q < 6; ++q) EXPECT_EQ(f->pat.sub[q], 0);
  f->pat.cnt[0] = 2;
  f->pat.cnt[2] = 3;
  // Without counts the stored ones are taken as the real entries, so they are kept and used
  // becomes 2 + 0 + 3 = 5.
  ASSERT_EQ(symface_patstarts(f, nullptr), 0);
  EXPECT_EQ(f->pat.cnt[0], 2);
  EXPECT_EQ(f->pat.cnt[2], 3);
  EXPECT_EQ(f->pat.start[2], 2);
  EXPECT_EQ(f->pat.used, 5);
  EXPECT_EQ(f->pat.cap, 6);
  ASSERT_EQ(symface_patalloc(f, 0), 0);
  EXPECT_EQ(f->pat.cap, 1);
  EXPECT_EQ(f->pat.used, 0);
  EXPECT_EQ(f->pat.cnt[2], 3); /* counts stay */
  // A negative count is refused with 1, and the store held before is dropped as well.
  const int bad[] = {1, -1, 1};
  EXPECT_EQ(symface_patstarts(f, bad), 1);
  EXPECT_EQ(f->pat.sub, nullptr);
  EXPECT_EQ(f->pat.cap, 0);
  // Twice INT32_MAX / 2 is 2147483646, still an int; adding 10 goes past the limit of 2147483647.
  const int huge[] = {INT32_MAX / 2, INT32_MAX / 2, 10};
  EXPECT_EQ(symface_patstarts(f, huge), 1); /* the total would pass an int */
  EXPECT_EQ(f->pat.sub, nullptr);
  symface_free(&f);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfacePattern, FailingLayoutLeavesNoStore) {
  CountingMM cm;
  symface *f = symtest::make(3, cm.mm);
  ASSERT_NE(f, nullptr);
  const int counts[] = {2, 0, 3};
  ASSERT_EQ(symface_patstarts(f, counts), 0);
  cm.failat(1);
  // The old store is not kept when a new layout fails: sub is null and cap is 0 afterwards, so
  // later additions find no room.
  EXPECT_EQ(symface_patstarts(f, counts), 1);
  cm.failat(0);
  EXPECT_EQ(f->pat.sub, nullptr);
  EXPECT_EQ(f->pat.cap, 0);
  EXPECT_EQ(symface_addsub(f, 0, 1), 1); /* no room anywhere */
  cm.failat(1);
  EXPECT_EQ(symface_patalloc(f, 10), 1);
  cm.failat(0);
  EXPECT_EQ(f->pat.sub, nullptr);
  EXPECT_EQ(symface_patalloc(f, -1), 1);
  symface_free(&f);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfacePattern, EntriesGoUnderTheSmallerIndexWithinTheirRoom) {
  CountingMM cm;
  const int n = 6;
  symface *f = symtest::make(n, cm.mm);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(symface_addsub(f, 5, 2), 1); /* no store laid out yet */
  const int counts[] = {1, 0, 2, 0, 0, 0};
  ASSERT_EQ(symface_patstarts(f, counts), 0);
  // Equal indices return 0 and store nothing, even when they lie outside the order, as n,n and
  // -1,-1 show. Otherwise an index out of range gives 2.
  struct Case {
    int i, j, rc;
  } cases[] = {{3, 3, 0}, {n, n, 0}, {-1, -1, 0}, {0, n, 2}, {-1, 3, 2}, {3, -1, 2}, {n, 0, 2}};
  for (const Case &c : cases) EXPECT_EQ(symface_addsub(f, c.i, c.j), c.rc) << c.i << "," << c.j;
  EXPECT_EQ(f->pat.used, 0);
  EXPECT_EQ(symface_addsub(f, 5, 2), 0);
  EXPECT_EQ(f->pat.cnt[2], 1);
  EXPECT_EQ(f->pat.sub[f->pat.start[2]], 5);
  EXPECT_EQ(symface_addsub(f, 2, 5), 0); /* a duplicate is stored again */
  EXPECT_EQ(f->pat.cnt[2], 2);
  EXPECT_EQ(f->pat.sub[f->pat.start[2] + 1], 5);
  // Columns 1 and 2 both start at 1, since column 1 has no room. An entry wrongly put in column 1
  // would overwrite column 2, so the whole store is compared after the refusals.
  const std::vector<int> before(f->pat.sub, f->pat.sub + f->pat.cap);
  EXPECT_EQ(symface_addsub(f, 2, 4), 1); /* column 2 has used its room */
  EXPECT_EQ(symface_addsub(f, 1, 4), 1); /* column 1 has none */
  EXPECT_EQ(f->pat.cnt[2], 2);
  EXPECT_EQ(f->pat.cnt[1], 0);
  EXPECT_EQ(f->pat.used, 2);
  EXPECT_EQ(std::vector<int>(f->pat.sub, f->pat.sub + f->pat.cap), before);
  EXPECT_EQ(symface_addsub(f, 0, 1), 0);
  EXPECT_EQ(symface_addsub(f, 0, 1), 1);
  symface_free(&f);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfacePattern, ColumnsAppendedToAGrowingStore) {
  CountingMM cm;
  const int n = 8;
  symface *f = symtest::make(n, cm.mm);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->pat.cap, 0);
  const int r3[] = {4, 7, 5};
  ASSERT_EQ(symface_putcolsub(f, 3, 3, r3), 0);
  // Growth takes ten times the new count plus 2n, here 30 + 16 = 46, so that further columns fit
  // without another allocation.
  EXPECT_EQ(f->pat.cap, 10 * 3 + 2 * n);
  EXPECT_EQ(f->pat.used, 3);
  EXPECT_EQ(f->pat.cnt[3], 3);
  EXPECT_EQ(f->pat.start[3], 0);
  EXPECT_EQ(symtest::patcol(f, 3), (std::vector<int>{4, 5, 7}));
  const int r0[] = {1, 2};
  ASSERT_EQ(symface_putcolsub(f, 0, 2, r0), 0);
  EXPECT_EQ(f->pat.start[0], 3);
  EXPECT_EQ(f->pat.cap, 10 * 3 + 2 * n); /* room left, no growth */
  const int bad1[] = {2};                /* not below the column */
  const int bad2[] = {n};                /* outside the order */
  // Faulty arguments give 2 and change nothing. Every row must be greater than its column and
  // below n.
  struct Case {
    int j, count;
    const int *rows;
  } cases[] = {{n, 1, r0}, {-1, 1, r0}, {1, -1, r0}, {2, 1, bad1}, {2, 1, bad2}};
  for (const Case &c : cases) EXPECT_EQ(symface_putcolsub(f, c.j, c.count, c.rows), 2) << c.j;
  EXPECT_EQ(f->pat.used, 5);
  EXPECT_EQ(f->pat.cnt[2], 0);
  /* growth failing leaves the store and the column as they were */
  std::vector<int> big(200);
  // Rows 1 to 7 in turn are all valid under column 0. Fifty of them exceed the 46 - 5 = 41 free
  // places, which forces the store to grow.
  for (int q = 0; q < 200; ++q) big[q] = 1 + q % (n - 1);
  const int32_t *old = f->pat.sub;
  cm.failat(1);
  EXPECT_EQ(symface_putcolsub(f, 0, 50, big.data()), 1);
  cm.failat(0);
  EXPECT_EQ(f->pat.sub, old);
  EXPECT_EQ(f->pat.cnt[0], 2);
  EXPECT_EQ(f->pat.start[0], 3);
  EXPECT_EQ(f->pat.used, 5);
  EXPECT_EQ(f->pat.cap, 10 * 3 + 2 * n);
  ASSERT_EQ(symface_putcolsub(f, 0, 50, big.data()), 0);
  EXPECT_EQ(f->pat.cap, 10 * 3 + 2 * n + 10 * 50 + 2 * n);
  // Setting column 0 again appends it at the end of the used part, at 5. Its two old entries at 3
  // and 4 are no longer referred to.
  EXPECT_EQ(f->pat.start[0], 5);
  EXPECT_EQ(symtest::patcol(f, 3), (std::vector<int>{4, 5, 7}));
  symface_free(&f);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfacePattern, InasubSetsAColumnInItsPlace) {
  CountingMM cm;
  symface *f = symtest::make(4, cm.mm);
  ASSERT_NE(f, nullptr);
  const int counts[] = {2, 1, 0, 0};
  ASSERT_EQ(symface_patstarts(f, counts), 0);
  const int r0[] = {3, 1}, r1[] = {2};
  // Column 1 is filled before column 0 because the layout already fixes each place. The rows keep
  // the order given, 3 before 1.
  EXPECT_EQ(inasub2(f, 1, 1, r1), 0);
  EXPECT_EQ(inasub2(f, 0, 2, r0), 0);
  EXPECT_EQ(f->pat.cnt[0], 2);
  EXPECT_EQ(f->pat.sub[0], 3);
  EXPECT_EQ(f->pat.sub[1], 1);
  EXPECT_EQ(f->pat.sub[2], 2);
  EXPECT_EQ(inasub2(f, 2, 0, r0), 0);
  // The count comes before the column in this call. Columns 4 and -1 are ignored, and only the
  // last call takes effect, setting column 3 to 1.
  symface_setpatcnt(f, 9, 4);
  symface_setpatcnt(f, 9, -1);
  symface_setpatcnt(f, 1, 3);
  EXPECT_EQ(f->pat.cnt[3], 1);
  symface_free(&f);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(SymfacePatternDeath, InasubOutsideTheLayoutIsFatal) {
  CountingMM cm;
  symface *f = symtest::make(4, cm.mm);
  ASSERT_NE(f, nullptr);
  const int counts[] = {2, 1, 0, 1};
  ASSERT_EQ(symface_patstarts(f, counts), 0);
  const int rows[] = {1, 2, 3};
  const char *msg = "Modul: symface\nProc.: inasub2\nLine : 0\nMes. :  fault  index or asze";
  struct Case {
    int j, count;
  } cases[] = {{4, 1}, {-1, 1}, {0, 3}, {1, 2}, {3, 2}, {2, 1}, {1, -1}};
  // The statement runs in a child process, so the exit does not end the test. Standard output is
  // sent to standard error there because the matcher reads only the latter.
  for (const Case &c : cases)
    EXPECT_EXIT(
        {
          dup2(2, 1);
          inasub2(f, c.j, c.count, rows);
        },
        ::testing::ExitedWithCode(1), msg)
        << c.j << " " << c.count;
  symface_free(&f);
}

TEST(SymfacePattern, PatternColumnsInInputNumbering) {
  CountingMM cm;
  symface *f = symtest::make(4, cm.mm);
  ASSERT_NE(f, nullptr);
  const int counts[] = {2, 1, 0, 0};
  ASSERT_EQ(symface_patstarts(f, counts), 0);
  ASSERT_EQ(symface_addsub(f, 0, 3), 0);
  ASSERT_EQ(symface_addsub(f, 2, 0), 0);
  ASSERT_EQ(symface_addsub(f, 1, 3), 0);
  const int order[] = {3, 1, 0, 2};
  std::vector<int> work(4);
  ASSERT_EQ(symface_putperm(f, order, work.data()), 0);
  /* positions: 3 -> 0, 1 -> 1, 0 -> 2, 2 -> 3; edges {0,3} {0,2} {1,3} are
   * position pairs {2,0} {2,3} {1,0} */
  std::vector<int> out(4, -1);
  int count = -1;
  // A column is returned with its own input index first, then its partners at later positions.
  // Position 0 is input 3, followed by inputs 1 and 0 from positions 1 and 2.
  symface_getpatcol(f, 0, &count, out.data());
  ASSERT_EQ(count, 3);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(std::vector<int>(out.begin() + 1, out.begin() + 3), (std::vector<int>{1, 0}));
  symface_getpatcol(f, 2, &count, out.data());
  EXPECT_EQ(count, 2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 2);
  symface_getpatcol(f, 4, &count, out.data());
  EXPECT_EQ(count, 0);
  symface_getpatcol(f, -1, &count, out.data());
  EXPECT_EQ(count, 0);
  // Flags are indexed by input column, not by position, so excluding input 0 empties the column at
  // position 2.
  symface_putcolflag(f, 0, PF_EXCL); /* input column 0 sits at position 2 */
  symface_getpatcol(f, 2, &count, out.data());
  EXPECT_EQ(count, 0);
  symface_free(&f);
  EXPECT_EQ(cm.outstanding(), 0);
}

}  // namespace
