/* The KKT object: defaults, setters and their clamps, the callback's way
 * to the factor, statistics before and after the set-up, work sizes. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "kfac/kktfac.h"
#include "kktfac/kktfac_support.h"
#include "lu/lu.h"

namespace {

using kkttest::Amat;
using symtest::CountingMM;

// Builds a bare object, reads its fields directly to see the defaults, then drives each setter
// with values inside and outside its range. No factor is made here, so sf and lu stay null.
TEST(KktfacObject, DefaultsAndClamps) {
  CountingMM cm;
  kktfac *kk = kktfac_make(cm.mm, nullptr, 3, 5, 0);
  ASSERT_NE(kk, nullptr);
  EXPECT_EQ(kk->m, 3);
  EXPECT_EQ(kk->n, 5);
  EXPECT_EQ(kk->maxm, 3);
  EXPECT_EQ(kk->maxn, 5);
  EXPECT_EQ(kk->iopt1, 0);
  EXPECT_EQ(kk->iopt2, 8000);
  EXPECT_EQ(kk->dpar, 1.0);
  EXPECT_EQ(kk->pivtol, 0.0);
  EXPECT_EQ(kk->dense, 0);
  EXPECT_EQ(kk->sf, nullptr);
  EXPECT_EQ(kk->lu, nullptr);

  // Levels are held to 0..4: -3 becomes 0 and 9 becomes 4, while both ends and 2 are kept.
  struct {
    int in, level;
  } levels[] = {{-3, 0}, {9, 4}, {0, 0}, {4, 4}, {2, 2}};
  for (auto &c : levels) {
    kktfac_putlevel(kk, c.in);
    EXPECT_EQ(kk->level, c.level) << c.in;
  }
  struct {
    int in, dense;
  } denses[] = {{-1, 0}, {0, 0}, {40, 40}};
  for (auto &c : denses) {
    kktfac_putdense(kk, c.in);
    EXPECT_EQ(kk->dense, c.dense) << c.in;
  }
  struct {
    double in, tol;
  } tols[] = {{-1e-8, 0.0}, {1e-12, 1e-12}, {0.0, 0.0}};
  for (auto &c : tols) {
    kktfac_putpivtol(kk, c.in);
    EXPECT_EQ(kk->pivtol, c.tol) << c.in;
    // The sign is tested separately because -0.0 compares equal to 0.0; a clamped -1e-8 must give
    // a positive zero.
    EXPECT_FALSE(std::signbit(kk->pivtol));
  }
  kktfac_putiopt(kk, 1, 32);
  kktfac_putiopt(kk, 2, 1024);
  EXPECT_EQ(kk->iopt1, 32);
  EXPECT_EQ(kk->iopt2, 1024);
  // Only indices 1 and 2 name an option. The whole record is compared, so an index of 3 or 0 may
  // not disturb any other field either.
  kktfac before = *kk;
  kktfac_putiopt(kk, 3, 77);
  kktfac_putiopt(kk, 0, 77);
  EXPECT_EQ(std::memcmp(&before, kk, sizeof before), 0);
  kktfac_putdpar(kk, 0.25);
  // Order and strategy are stored unclamped, even 17 and -4; kktfac_ordercode and kktfac_variant
  // map odd values when they are read.
  kktfac_putorder(kk, 17);
  kktfac_putstrategy(kk, -4);
  EXPECT_EQ(kk->dpar, 0.25);
  EXPECT_EQ(kk->ordmet, 17);
  EXPECT_EQ(kk->strategy, -4);
  kktfac_free(&kk);
  EXPECT_EQ(kk, nullptr);
  // The first call set kk to null, so this one gets the address of a null pointer and the next
  // gets no address at all; both must do nothing.
  kktfac_free(&kk);
  kktfac_free(nullptr);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(KktfacObject, OrderingCodeAndVariant) {
  CountingMM cm;
  kktfac *kk = kktfac_make(cm.mm, nullptr, 1, 1, 2);
  ASSERT_NE(kk, nullptr);
  // Pairs of stored order and resulting code: 0, 1, 3 and 5 pass through, while 6, -1 and 100 fall
  // back to 0.
  const int codes[][2] = {{0, 0}, {1, 1}, {3, 3}, {5, 5}, {6, 0}, {-1, 0}, {100, 0}};
  for (auto &c : codes) {
    kktfac_putorder(kk, c[0]);
    EXPECT_EQ(kktfac_ordercode(kk), c[1]) << c[0];
  }
  // Strategies 0 and 2 swap into variants 2 and 0; the others tried give 1.
  const int variants[][2] = {{0, 2}, {2, 0}, {1, 1}, {3, 1}, {-1, 1}};
  for (auto &c : variants) {
    kktfac_putstrategy(kk, c[0]);
    EXPECT_EQ(kktfac_variant(kk), c[1]) << c[0];
  }
  kktfac_free(&kk);
}

/* The settings reach a factor made afterwards. */
TEST(KktfacObject, FactorTakesTheSettings) {
  CountingMM cm;
  kktfac *kk = kktfac_make(cm.mm, nullptr, 2, 3, 2);
  ASSERT_NE(kk, nullptr);
  kktfac_putpivtol(kk, 1e-9);
  kktfac_putdpar(kk, 0.75);
  kktfac_putstrategy(kk, 2);
  kktfac_putdense(kk, 25);
  kktfac_putiopt(kk, 1, 48);
  kktfac_putiopt(kk, 2, 2048);
  int h = 0;
  // The lambda captures nothing, so it converts to a plain function pointer that can be compared
  // with the one stored in the factor.
  auto cb = [](void *) { return 0; };
  kktfac_putcallback(kk, 2.5, &h, cb);
  ASSERT_EQ(kktfac_mkfactor(kk, nullptr), 0);
  symface *sf = kk->sf;
  ASSERT_NE(sf, nullptr);
  // The factor covers the augmented system, so its order is m + n = 2 + 3.
  EXPECT_EQ(sf->pat.n, 5);
  EXPECT_EQ(sf->pivtol, 1e-9);
  EXPECT_EQ(sf->tolb, 0.75);
  // Strategy 2 arrives as variant 0, by the same mapping as kktfac_variant.
  EXPECT_EQ(sf->variant, 0);
  // One setting feeds two fields: a dense value of 25 turns the flag on and becomes the threshold.
  EXPECT_EQ(sf->denseflag, 1);
  EXPECT_EQ(sf->densemin, 25);
  EXPECT_EQ(sf->cache1, 48);
  EXPECT_EQ(sf->cache2, 2048);
  EXPECT_EQ(sf->logfile, stdout);
  EXPECT_EQ(sf->cbinterval, 2.5);
  EXPECT_EQ(sf->cbhandle, &h);
  EXPECT_EQ(sf->cbfunc, (symface_cbfunc)cb);
  kktfac_free(&kk);
  EXPECT_EQ(cm.outstanding(), 0);
}

TEST(KktfacObject, LuTypeIsMadeWithItsTolerances) {
  CountingMM cm;
  kktfac *kk = kktfac_make(cm.mm, nullptr, 3, 4, 4);
  ASSERT_NE(kk, nullptr);
  ASSERT_EQ(kktfac_mkfactor(kk, nullptr), 0);
  ASSERT_NE(kk->lu, nullptr);
  EXPECT_EQ(kk->sf, nullptr);
  EXPECT_EQ(lu_getnrow(kk->lu), 7);
  EXPECT_EQ(lu_getncol(kk->lu), 7);
  EXPECT_EQ(lu_gettol(kk->lu, 1), 1e-10);
  EXPECT_EQ(lu_gettol(kk->lu, 2), 0.5);
  EXPECT_EQ(kk->lu->droptol, 1e-14);
  kktfac_free(&kk);
  EXPECT_EQ(cm.outstanding(), 0);
  // Fails the k-th allocation of kktfac_mkfactor for growing k. Each failure must answer 1, leave
  // lu null and let kktfac_free return everything; the first k beyond the last allocation succeeds
  // and ends the loop.
  for (long k = 1; k < 40; ++k) {
    kk = kktfac_make(cm.mm, nullptr, 3, 4, 4);
    cm.failat(k);
    const int rc = kktfac_mkfactor(kk, nullptr);
    const bool failed = cm.failed();
    cm.failat(0);
    EXPECT_EQ(rc, failed ? 1 : 0) << k;
    EXPECT_EQ(kk->lu != nullptr, !failed);
    kktfac_free(&kk);
    EXPECT_EQ(cm.outstanding(), 0);
    if (!failed) break;
  }
}

TEST(KktfacObjectDeath, MakeRefusesAnUnknownType) {
  for (int t : {3, 5, -1}) {
    // The statement runs in a child process, so its exit and the redirected descriptor do not
    // touch the test program. Death tests match the message against stderr only, hence stdout is
    // sent there first.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          CountingMM cm;
          kktfac_make(cm.mm, nullptr, 3, 5, t);
        },
        ::testing::ExitedWithCode(1), "Modul: kktfac\nProc.: kktfac_make")
        << t;
  }
}

/* Work sizes with one thread and with a pool of four. */
TEST(KktfacObject, WorkSizes) {
  // Stops the thread pool on leaving the test, also when an ASSERT returns early.
  kkttest::PoolGuard guard;
  CountingMM cm;
  kktfac *k1 = kktfac_make(cm.mm, nullptr, 3, 5, 1);
  kktfac *k2 = kktfac_make(cm.mm, nullptr, 3, 5, 2);
  ASSERT_NE(k1, nullptr);
  ASSERT_NE(k2, nullptr);
  struct Case {
    int threads;
    kktfac *kk;
    int iw, rw, iwt, rwt;
  } cases[] = {
      {1, k1, 14, 12, 0, 0},
      {1, k2, 24, 12, 0, 0},
      {4, k1, 41, 18, 0, 12},
      {4, k2, 65, 33, 0, 27},
  };
  for (const Case &c : cases) {
    // The sizes follow the current thread count, not the object alone: k1 asks for 14 integers
    // with one thread and 41 with four.
    kkttest::use_threads(c.threads);
    int iw = -1, rw = -1;
    kktfac_getwsze(c.kk, &iw, &rw);
    EXPECT_EQ(iw, c.iw) << c.threads << " type " << c.kk->ktpe;
    EXPECT_EQ(rw, c.rw) << c.threads << " type " << c.kk->ktpe;
    kktfac_getwszet(c.kk, &iw, &rw);
    EXPECT_EQ(iw, c.iwt) << c.threads << " type " << c.kk->ktpe;
    EXPECT_EQ(rw, c.rwt) << c.threads << " type " << c.kk->ktpe;
  }
  kkttest::use_threads(1);
  /* H triples count n more reals for type 1 while no factor exists */
  k1->stat.nq = 2;
  int iw = -1, rw = -1;
  kktfac_getwsze(k1, &iw, &rw);
  EXPECT_EQ(iw, 14);
  // The 12 reals of the one-thread case plus n = 5.
  EXPECT_EQ(rw, 17);
  kktfac_free(&k1);
  kktfac_free(&k2);
}

/* Two columns, three rows: a tiny augmented system. */
Amat tinyA() {
  Amat A;
  A.m = 3;
  A.n = 2;
  // Entries are (row, value) pairs with rows ascending. Row 2 is shared by both columns.
  A.cols = {{{0, 1.0}, {2, 2.0}}, {{1, -1.0}, {2, 1.0}}};
  return A;
}

TEST(KktfacObject, StatisticsBeforeAndAfterTheSetUp) {
  CountingMM cm;
  kktfac *kk = kktfac_make(cm.mm, nullptr, 3, 2, 2);
  ASSERT_NE(kk, nullptr);
  kktfac_putorder(kk, 9);
  kktfacstat *st = kktfac_getstat(kk);
  // The statistics live inside the object, so each later call refreshes the same record that st
  // already points to.
  ASSERT_EQ(st, &kk->stat);
  kktfacstat expect{};
  expect.ktpe = 2;
  expect.ordmet = 9;
  EXPECT_EQ(std::memcmp(st, &expect, sizeof expect), 0);

  const Amat A = tinyA();
  const kkttest::Extra x;
  auto s = std::make_unique<kkttest::Setup>(A, x, cm.mm);
  ASSERT_EQ(s->run(kk, x), 0);
  // The matrices go before any statistics are read, so what follows must come from the object
  // alone.
  s.reset();
  /* the callback reaches the existing factor at once */
  int h = 0;
  auto cb = [](void *) { return 1; };
  kktfac_putcallback(kk, 0.5, &h, cb);
  EXPECT_EQ(kk->sf->cbinterval, 0.5);
  EXPECT_EQ(kk->sf->cbhandle, &h);
  EXPECT_EQ(kk->sf->cbfunc, (symface_cbfunc)cb);

  kk->sf->tsymfac = 7;
  kk->tpattern = 5;
  kk->sf->tnumfac = 11;
  kk->sf->tsparse = 12;
  kk->sf->tdense = 13;
  kk->sf->torder = 14;
  st = kktfac_getstat(kk);
  EXPECT_EQ(st->order, 5);
  EXPECT_EQ(st->nzl, (int)symface_getnzl(kk->sf));
  // The pattern time is the sum tsymfac + tpattern = 7 + 5.
  EXPECT_EQ(st->tpat, 12);
  EXPECT_EQ(st->tfac, 11);
  EXPECT_EQ(st->tfac2, 12);
  EXPECT_EQ(st->tfac3, 13);
  EXPECT_EQ(st->tord, 14);
  // Asking again must not add tpattern a second time, which would give 17.
  EXPECT_EQ(kktfac_getstat(kk)->tpat, 12);
  /* an alternative order with more fill */
  kk->sf->altorder = 1;
  kk->sf->altnzl = st->nzl + 9;
  kk->sf->altflops = st->facflops + 2.5;
  st = kktfac_getstat(kk);
  EXPECT_EQ(st->altord, 1);
  EXPECT_EQ(st->altnzdiff, 9);
  EXPECT_EQ(st->altflopdiff, 2.5);
  // With the flag off both differences read 0, although altnzl and altflops still hold the values
  // set above.
  kk->sf->altorder = 0;
  st = kktfac_getstat(kk);
  EXPECT_EQ(st->altnzdiff, 0);
  EXPECT_EQ(st->altflopdiff, 0.0);
  /* 64-bit counts are clamped to the int fields */
  kk->sf->nzl = (int64_t)3 << 32;
  st = kktfac_getstat(kk);
  EXPECT_EQ(st->nzl, INT32_MAX);
  EXPECT_EQ(st->spnzl, INT32_MAX);
  kktfac_free(&kk);
  EXPECT_EQ(cm.outstanding(), 0);
}

}  // namespace
