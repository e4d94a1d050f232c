/* The work object and the storage of the reduction stack: creation sizes,
 * allocation failures, push and pop of every record type through growth
 * and shrinking, and the fatal requests. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "prslv_support.h"
#include "support/memman_fixture.h"

namespace {

using namespace prstest;

// Exercises the double-ended reduction stack directly through its make, push, pop, grow, shrink
// and free calls. One buffer holds the doubles first and the ints behind them; record bodies fill
// the ints from the front while the record types fill them from the back, so istktop + numrec is
// the int space in use. Random records built by randomRecord are pushed and mirrored in a vector,
// and expectRecords walks the stack from the top with local cursors to compare the two. A test
// must empty the stack before prslv_free, because freeing a stack that still holds records ends
// the process.
class Stack : public testalloc::MemmanFixture {};

TEST_F(Stack, MakeSizesTheStackFromTheDimensions) {
  prsdat *pd = prslv_make(mm, nullptr, 3, 4, 5);
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(pd->maxistk, 57);
  EXPECT_EQ(pd->maxrstk, 43);
  // 4 * 57 bytes of ints plus 8 * 43 bytes of doubles give 228 + 344 = 572.
  EXPECT_EQ(pd->stksze, 572);
  EXPECT_EQ(pd->numrec, 0);
  EXPECT_EQ(pd->istktop, 0);
  EXPECT_EQ(pd->rstktop, 0);
  EXPECT_EQ(pd->memman, mm);
  // The doubles come first, so an odd number of ints, such as the 57 here, cannot disturb their
  // alignment.
  EXPECT_EQ((void *)pd->rstk, pd->stkbuf);
  EXPECT_EQ((void *)pd->istk, (void *)(pd->rstk + pd->maxrstk));
  /* the problem fields are the caller's to fill */
  EXPECT_EQ(pd->numcon, 0);
  EXPECT_EQ(pd->a, nullptr);
  EXPECT_EQ(pd->bkc, nullptr);
  prslv_free(&pd);
  EXPECT_EQ(pd, nullptr);
  // Freeing must accept both a pointer that is already null and a null address.
  prslv_free(&pd);
  prslv_free(nullptr);

  // Zero dimensions still leave one int and one double, 4 + 8 = 12 bytes.
  pd = prslv_make(mm, nullptr, 0, 0, 5);
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(pd->maxistk, 1);
  EXPECT_EQ(pd->maxrstk, 1);
  EXPECT_EQ(pd->stksze, 12);
  prslv_free(&pd);
  EXPECT_EQ(pd, nullptr);
}

TEST_F(Stack, MakeLeavesNothingBehindWhenMemoryFails) {
  const long base = testalloc::live();
  long k = 1;
  // The allocation to fail moves one further on each round: k = 1 hits the object, k = 2 its
  // buffer, and k = 3 is never reached, so the make succeeds and the loop ends. The call counter
  // restarts each time so that k counts within a single make.
  for (;; ++k) {
    testalloc::calls() = 0;
    testalloc::fail_at() = k;
    prsdat *pd = prslv_make(mm, nullptr, 3, 4, 5);
    if (pd) {
      prslv_free(&pd);
      break;
    }
    EXPECT_EQ(testalloc::live(), base) << "failure at call " << k;
  }
  EXPECT_EQ(k, 3); /* the object and its buffer */
  // With injection off, the null result below can only come from the requested size.
  testalloc::fail_at() = 0;
  /* capacities beyond 32 bits are refused as out of memory */
  EXPECT_EQ(prslv_make(mm, nullptr, INT32_MAX / 4, INT32_MAX / 4, 5), nullptr);
  EXPECT_EQ(testalloc::live(), base);
}

/* A record of the given type with n as its count (or entries, or list
 * length) and random contents, laid out so that the pop finds its sizes. */
Rec randomRecord(int type, int n, std::mt19937 &rng) {
  Rec r;
  r.type = type;
  int ni = 0, nd = 0;
  // Here n drives the sizes only of the variable-length types; the first four groups have fixed
  // sizes and ignore it.
  switch (type) {
    case RT_CONFIX: ni = 2, nd = 2; break;
    case RT_CONSIN: ni = 5, nd = 5; break;
    case RT_CONFIXLO:
    case RT_CONFIXUP:
    case RT_VARRELAXLO:
    case RT_VARRELAXUP: ni = 2, nd = 1; break;
    case RT_VARRELAX: ni = 2, nd = 2; break;
    case RT_CONFREE:
    case RT_VARFIX: ni = n + 3, nd = n + 2; break;
    case RT_ELIMINATION: ni = n + 8, nd = n + 6; break;
    case RT_VARFIXLO:
    case RT_VARFIXUP:
    case RT_VARFIXFREE: ni = n + 3, nd = n + 1; break;
    case RT_DUPVAR:
    case RT_DUPCONANDVAR: ni = n + 5, nd = n + 6; break;
    case RT_DUPCON: ni = n + 5, nd = n + 5; break;
    case RT_CONFORCE: {
      // For n = 4 and c = 2 the record has 15 ints and 10 doubles. The size relation gives back c
      // as ni - nd - 3 = 2, which is what goes into the first int further down.
      const int c = (int)(rng() % 4);
      ni = n + 3 * c + 5;
      nd = n + 2 * c + 2;
      break;
    }
    case RT_BLKFIX: {
      const int nb = 1 + (int)(rng() % 3);
      ni = 5 * nb + n + 3;
      nd = 4 * nb + n;
      break;
    }
    default: ni = n + 1, nd = n; break; /* snapshots */
  }
  r.I.resize(ni);
  r.D.resize(nd);
  // The random fill must come before the size fields are written, or it would overwrite them.
  for (auto &v : r.I) v = (int32_t)rng();
  for (auto &v : r.D) {
    // Random bit patterns include NaNs, so the comparison after a pop has to be by bytes and not
    // by value.
    uint64_t bits = ((uint64_t)rng() << 32) | rng();
    std::memcpy(&v, &bits, sizeof v);
  }
  switch (type) {
    case RT_CONFORCE:
      r.I[0] = (ni - nd - 3);
      r.I[ni - 1] = ni;
      break;
    case RT_BLKFIX:
      // Recovers nb from the int count: nb = 2 and n = 4 give ni = 17, and (17 - 4 - 3) / 5 = 2.
      r.I[0] = (ni - n - 3) / 5;
      r.I[ni - 2] = nd;
      r.I[ni - 1] = ni;
      break;
    case RT_CONBOUNDS:
    case RT_OBJECTIVE: r.I[ni - 1] = ni; break;
    case RT_CONFREE:
    case RT_VARFIX:
    case RT_ELIMINATION:
    case RT_VARFIXLO:
    case RT_VARFIXUP:
    case RT_VARFIXFREE:
    case RT_DUPVAR:
    case RT_DUPCONANDVAR:
    case RT_DUPCON: r.I[ni - 1] = n; break;
    default: break;
  }
  return r;
}

/* The count the pop reports: n for the counted types, the entries of a
 * snapshot, and for the others the value it was given. */
int expectedCount(int type, const Rec &r, int given) {
  switch (type) {
    case RT_CONFREE:
    case RT_VARFIX:
    case RT_ELIMINATION:
    case RT_VARFIXLO:
    case RT_VARFIXUP:
    case RT_VARFIXFREE:
    case RT_DUPVAR:
    case RT_DUPCONANDVAR:
    case RT_DUPCON: return r.I.back();
    case RT_CONBOUNDS:
    // A snapshot stores its int count, which is one more than its entries: n = 6 stores 7 and
    // reports 6.
    case RT_OBJECTIVE: return r.I.back() - 1;
    default: return given;
  }
}

/* Pops every record, newest first, and compares it with the list. */
void expectRecords(const prsdat *pd, const std::vector<Rec> &recs) {
  ASSERT_EQ(pd->numrec, (int)recs.size());
  // The cursors are copies of the tops, and each pop moves them down to the start of the record it
  // returns. The walk therefore has to run from k = 0 upwards without skipping a record.
  int icur = pd->istktop, rcur = pd->rstktop;
  for (int k = 0; k < pd->numrec; ++k) {
    const Rec &r = recs[recs.size() - 1 - k];
    const int32_t *ip = nullptr;
    const double *dp = nullptr;
    // An arbitrary marker, which must survive the pop of a type that carries no count.
    int n = -77;
    const int type = prslv_popstks(pd, k, &icur, &ip, &rcur, &dp, &n);
    ASSERT_EQ(type, r.type) << "record " << k;
    EXPECT_EQ(n, expectedCount(type, r, -77)) << "record " << k;
    if (!r.I.empty()) {
      ASSERT_EQ(std::memcmp(ip, r.I.data(), r.I.size() * sizeof(int32_t)), 0) << "record " << k;
    }
    if (!r.D.empty()) {
      ASSERT_EQ(std::memcmp(dp, r.D.data(), r.D.size() * sizeof(double)), 0) << "record " << k;
    }
  }
  // Ending at zero shows that the sizes found by the pops add up exactly to the space the pushes
  // took.
  EXPECT_EQ(icur, 0);
  EXPECT_EQ(rcur, 0);
  /* popping changes nothing */
  EXPECT_EQ(pd->numrec, (int)recs.size());
}

void expectInvariants(const prsdat *pd) {
  // Strictly less, because a push leaves one int and one double free. This holds after a push but
  // not after a shrink, which makes the capacities equal to the contents.
  EXPECT_LT(pd->istktop + pd->numrec, pd->maxistk);
  EXPECT_LT(pd->rstktop, pd->maxrstk);
  EXPECT_EQ(pd->stksze, 4 * (int64_t)pd->maxistk + 8 * (int64_t)pd->maxrstk);
  EXPECT_EQ((void *)pd->istk, (void *)(pd->rstk + pd->maxrstk));
}

TEST_F(Stack, EveryTypePopsBackBitForBitThroughGrowthAndShrinking) {
  std::mt19937 rng(4242);
  prsdat *pd = prslv_make(mm, nullptr, 3, 4, 5);
  ASSERT_NE(pd, nullptr);
  // Growth depends on these dimensions, and prslv_make leaves them at zero.
  pd->numcon = 3;
  pd->numvar = 4;
  std::vector<Rec> recs;
  for (int t = 0; t < 10000; ++t) {
    // The first 20 rounds take the types in order, so each occurs at least once before the random
    // choice begins.
    const int type = t < 20 ? t : (int)(rng() % RT_NUMTYPES);
    recs.push_back(randomRecord(type, (int)(rng() % 51), rng));
    push(pd, recs.back());
    expectInvariants(pd);
    // After a shrink there is no free slot, so the next push can succeed only once the stack has
    // grown.
    if (t % 97 == 13) {
      ASSERT_EQ(prslv_shrinkstack(pd), 0);
      EXPECT_EQ(pd->maxistk, pd->istktop + pd->numrec);
      EXPECT_EQ(pd->maxrstk, pd->rstktop);
    }
    if (t % 61 == 7) {
      ASSERT_EQ(prslv_growstack(pd), 0);
    }
    if (t % 1000 == 100) expectRecords(pd, recs);
  }
  expectRecords(pd, recs);
  emptyStack(pd);
  prslv_free(&pd);
}

TEST_F(Stack, PushNeedsAFreeIntAndAFreeDoubleBesidesItsReserve) {
  prsdat *pd = prslv_make(mm, nullptr, 0, 0, 5);
  ASSERT_NE(pd, nullptr);
  ASSERT_EQ(prslv_makestack(pd, 10, 6), 0);
  int32_t *ip = nullptr;
  double *dp = nullptr;
  /* 10 ints hold the bodies, the types and one free slot */
  EXPECT_EQ(prslv_pushstks(pd, RT_VARFIX, 9, 2, 0, 0, &ip, &dp), 1);
  // A refused push records its request for the growth that follows, but leaves the tops and the
  // record count alone.
  EXPECT_EQ(pd->ireq, 9);
  EXPECT_EQ(pd->rreq, 2);
  EXPECT_EQ(pd->numrec, 0);
  EXPECT_EQ(prslv_pushstks(pd, RT_VARFIX, 3, 6, 0, 0, &ip, &dp), 1);
  // The reserve counts against the capacity as well: 3 ints, 1 type and 6 reserved make 10, which
  // is not below 10. The doubles in the next call fail likewise with 2 + 4 = 6.
  EXPECT_EQ(prslv_pushstks(pd, RT_VARFIX, 3, 2, 6, 0, &ip, &dp), 1);
  EXPECT_EQ(prslv_pushstks(pd, RT_VARFIX, 3, 2, 0, 4, &ip, &dp), 1);
  EXPECT_EQ(pd->numrec, 0);
  EXPECT_EQ(pd->istktop, 0);
  ASSERT_EQ(prslv_pushstks(pd, RT_VARFIX, 3, 2, 4, 3, &ip, &dp), 0);
  EXPECT_EQ(ip, pd->istk);
  EXPECT_EQ(dp, pd->rstk);
  // The first type sits in the last int of the 10, and the next one goes just below it.
  EXPECT_EQ(pd->istk[9], RT_VARFIX);
  ip[0] = 1, ip[1] = 2, ip[2] = 0;
  dp[0] = 1.5, dp[1] = 2.5;
  /* 3 body ints and 1 type used: 4 more ints leave the one free slot */
  EXPECT_EQ(prslv_pushstks(pd, RT_CONFIX, 5, 2, 0, 0, &ip, &dp), 1);
  ASSERT_EQ(prslv_pushstks(pd, RT_CONFIX, 4, 1, 0, 0, &ip, &dp), 0);
  EXPECT_EQ(ip, pd->istk + 3);
  EXPECT_EQ(pd->istk[8], RT_CONFIX);
  EXPECT_EQ(pd->istktop + pd->numrec, 9);
  emptyStack(pd);
  prslv_free(&pd);
}

TEST_F(Stack, ShrinkLeavesNoRoomAndGrowthFollowsTheLastRequest) {
  std::mt19937 rng(7);
  /* few records: 5 * 100 ints decides; many: istktop/2 + 2(m+n) + numrec */
  for (int nrec : {3, 600}) {
    prsdat *pd = prslv_make(mm, nullptr, 3, 4, 5);
    ASSERT_NE(pd, nullptr);
    pd->numcon = 3;
    pd->numvar = 4;
    std::vector<Rec> recs;
    for (int t = 0; t < nrec; ++t) {
      recs.push_back(randomRecord((int)(rng() % RT_NUMTYPES), (int)(rng() % 20), rng));
      push(pd, recs.back());
    }
    ASSERT_EQ(prslv_shrinkstack(pd), 0);
    EXPECT_EQ(pd->maxistk, pd->istktop + pd->numrec);
    EXPECT_EQ(pd->maxrstk, pd->rstktop);
    int32_t *ip = nullptr;
    double *dp = nullptr;
    // Even an empty record needs a slot for its type, so a shrunken stack refuses it.
    EXPECT_EQ(prslv_pushstks(pd, RT_CONFIXLO, 0, 0, 0, 0, &ip, &dp), 1);
    EXPECT_EQ(prslv_pushstks(pd, RT_VARFIX, 100, 1, 0, 0, &ip, &dp), 1);
    // With 3 records the second term stays far below 500, so five times the 100 requested ints
    // decides. With 600 records numrec alone exceeds 500. The same amount is added to the ints and
    // to the doubles.
    const int64_t g = std::max<int64_t>(500, pd->istktop / 2 + 2 * 7 + pd->numrec);
    const int maxi = pd->maxistk, maxr = pd->maxrstk;
    ASSERT_EQ(prslv_growstack(pd), 0);
    EXPECT_EQ(pd->maxistk, maxi + g) << nrec;
    EXPECT_EQ(pd->maxrstk, maxr + g) << nrec;
    /* the failed request fits now */
    recs.push_back(randomRecord(RT_VARFIX, 97, rng));
    // A count of 97 takes 97 + 3 ints and 97 + 2 doubles in this record type.
    ASSERT_EQ(prslv_pushstks(pd, RT_VARFIX, 100, 99, 0, 0, &ip, &dp), 0);
    std::memcpy(ip, recs.back().I.data(), 100 * sizeof(int32_t));
    std::memcpy(dp, recs.back().D.data(), 99 * sizeof(double));
    expectRecords(pd, recs);
    emptyStack(pd);
    prslv_free(&pd);
  }
}

TEST_F(Stack, ARefusedAllocationKeepsEveryRecord) {
  std::mt19937 rng(99);
  prsdat *pd = prslv_make(mm, nullptr, 2, 2, 5);
  ASSERT_NE(pd, nullptr);
  pd->numcon = pd->numvar = 2;
  std::vector<Rec> recs;
  for (int t = 0; t < 40; ++t) {
    recs.push_back(randomRecord(t % RT_NUMTYPES, (int)(rng() % 10), rng));
    push(pd, recs.back());
  }
  const int maxi = pd->maxistk, maxr = pd->maxrstk;
  void *buf = pd->stkbuf;
  testalloc::calls() = 0;
  testalloc::fail_at() = 1;
  EXPECT_EQ(prslv_growstack(pd), 1);
  // The counter restarts before each call so that its first allocation is the one that fails.
  testalloc::calls() = 0;
  EXPECT_EQ(prslv_shrinkstack(pd), 1);
  testalloc::calls() = 0;
  EXPECT_EQ(prslv_makestack(pd, maxi + 1000, maxr + 1000), 1);
  testalloc::fail_at() = 0;
  EXPECT_EQ(pd->stkbuf, buf);
  EXPECT_EQ(pd->maxistk, maxi);
  EXPECT_EQ(pd->maxrstk, maxr);
  expectRecords(pd, recs);
  /* a capacity beyond 32 bits is refused the same way */
  EXPECT_EQ(prslv_makestack(pd, (int64_t)INT32_MAX + 1, maxr), 1);
  // Five times this request is about 5.4 billion, beyond a 32-bit capacity, so growth is refused
  // although injection is off.
  pd->ireq = INT32_MAX / 2;
  EXPECT_EQ(prslv_growstack(pd), 1);
  EXPECT_EQ(pd->stkbuf, buf);
  expectRecords(pd, recs);
  emptyStack(pd);
  prslv_free(&pd);
}

TEST_F(Stack, ReleaseByZeroRequestAndMakeAgain) {
  prsdat *pd = prslv_make(mm, nullptr, 1, 1, 5);
  ASSERT_NE(pd, nullptr);
  // Zero capacity is accepted only because no records exist; the buffer goes but the object stays
  // usable.
  ASSERT_EQ(prslv_makestack(pd, 0, 0), 0);
  EXPECT_EQ(pd->stkbuf, nullptr);
  EXPECT_EQ(pd->istk, nullptr);
  EXPECT_EQ(pd->rstk, nullptr);
  EXPECT_EQ(pd->maxistk, 0);
  EXPECT_EQ(pd->stksze, 0);
  ASSERT_EQ(prslv_makestack(pd, 8, 4), 0);
  EXPECT_EQ(pd->stksze, 64);
  prslv_free(&pd);
}

TEST_F(Stack, RequestsBelowTheContentsAreFatal) {
  std::mt19937 rng(3);
  prsdat *pd = prslv_make(mm, nullptr, 2, 2, 5);
  ASSERT_NE(pd, nullptr);
  for (int t = 0; t < 5; ++t) push(pd, randomRecord(RT_VARFIX, 3, rng));
  // The lower limit counts the types too: five records of 6 ints and 5 doubles need 30 + 5 = 35
  // ints and 25 doubles.
  const int64_t ni = pd->istktop + pd->numrec, nd = pd->rstktop;
  // The statement runs in a child process, so the parent's stack stays intact for the later
  // checks. Standard output is redirected to standard error because the death test matches only
  // the latter.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        prslv_makestack(pd, ni - 1, nd);
      },
      ::testing::ExitedWithCode(1), "Modul: prslv\nProc\\.: prslv_makestack");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        prslv_makestack(pd, ni, nd - 1);
      },
      ::testing::ExitedWithCode(1), "Proc\\.: prslv_makestack");
  // Freeing releases the buffer through prslv_makestack, which is why that name appears in the
  // message.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        prslv_free(&pd);
      },
      ::testing::ExitedWithCode(1), "Proc\\.: prslv_makestack");
  // Exactly the contents, with no free slot, is still a valid capacity.
  ASSERT_EQ(prslv_makestack(pd, ni, nd), 0);
  emptyStack(pd);
  prslv_free(&pd);
}

TEST_F(Stack, PopOfAnUnknownTypeIsFatal) {
  std::mt19937 rng(5);
  prsdat *pd = prslv_make(mm, nullptr, 2, 2, 5);
  ASSERT_NE(pd, nullptr);
  push(pd, randomRecord(RT_CONFIX, 0, rng));
  // The values lie just outside the valid types at either end. They overwrite the type slot of the
  // only record, at the end of the ints.
  for (int bad : {20, -1}) {
    pd->istk[pd->maxistk - 1] = bad;
    int icur = pd->istktop, rcur = pd->rstktop, n = 0;
    const int32_t *ip = nullptr;
    const double *dp = nullptr;
    EXPECT_EXIT(
        {
          dup2(2, 1);
          prslv_popstks(pd, 0, &icur, &ip, &rcur, &dp, &n);
        },
        ::testing::ExitedWithCode(1),
        "Modul: unreduce\nProc\\.: prslv_popstks\nLine : [0-9]+\nMes\\. : Unknown reduction "
        "type rtype=" + std::to_string(bad));
  }
  emptyStack(pd);
  prslv_free(&pd);
}

}  // namespace
