/*
 * Checks which parameters opt_putdefparam sets and which it leaves as they were, then how optprob,
 * optitrsol and optbassol records are made and released. The two solution records are made from a
 * problem record, so the problem is made first and released last. The allocation test repeats this
 * sequence with a failure placed one call later each round and compares the live allocations with
 * the count before.
 */
#include "optimize/opttask.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/memman_fixture.h"

namespace {

class OptTaskTest : public testalloc::MemmanFixture {};

TEST(OptPar, DefaultsAndFieldsWithout) {
  optpar par;
  // The fill byte is not zero, so a field that the call sets to 0 would differ from marked, while
  // an untouched field still matches it.
  memset(&par, 0x5a, sizeof par);
  const optpar marked = par;
  opt_putdefparam(&par);
  EXPECT_EQ(par.maxiter, 200);
  EXPECT_EQ(par.simmaxiter, 4000000);
  EXPECT_EQ(par.tolrelstep, 0.9999);
  EXPECT_EQ(par.tolaij, 1.0e-14);
  EXPECT_EQ(par.bimaxiter, 10000);
  EXPECT_EQ(par.offcoltrh, 30);
  EXPECT_EQ(par.solveform, 0);
  EXPECT_EQ(par.bibasis, 1);
  EXPECT_EQ(par.presolveuse, 1);
  EXPECT_EQ(par.scaling, 0);
  EXPECT_EQ(par.tolpfeas, 1.0e-10);
  EXPECT_EQ(par.nltolrelgap, 1.0e-6);
  EXPECT_EQ(par.nltolrelstep, 0.995);
  EXPECT_EQ(par.ipmtol[1], 1.0e-13);
  EXPECT_EQ(par.haslowercut + par.hasuppercut, 0);
  EXPECT_EQ(par.simflag0, 1);
  EXPECT_EQ(par.basisdconst1, 1.0e-14);
  /* fields without a default are left alone */
  EXPECT_EQ(par.cachel1, marked.cachel1);
  EXPECT_EQ(par.cachel2, marked.cachel2);
  EXPECT_EQ(par.numthreads, marked.numthreads);
  // Compared as bytes, which tests for the same bits whatever number the fill pattern makes of a
  // double.
  EXPECT_EQ(memcmp(&par.callbackfreq, &marked.callbackfreq, sizeof(double)), 0);
  EXPECT_EQ(par.bilogfreq, marked.bilogfreq);
  EXPECT_EQ(memcmp(&par.nlmeritbal, &marked.nlmeritbal, sizeof(double)), 0);
  EXPECT_EQ(par.presolvelindep, marked.presolvelindep);
  EXPECT_EQ(par.presolveelim, marked.presolveelim);
  EXPECT_EQ(par.presolveelimfill, marked.presolveelimfill);
  EXPECT_EQ(memcmp(&par.lowercut, &marked.lowercut, sizeof(double)), 0);
  EXPECT_EQ(memcmp(&par.uppercut, &marked.uppercut, sizeof(double)), 0);
  EXPECT_EQ(par.simonly, marked.simonly);
}

TEST_F(OptTaskTest, RecordsWithArraysOfTheirOwn) {
  optprob *p = optprob_make(mm, nullptr, 0, 3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->cc, nullptr);
  EXPECT_EQ(p->bkc, nullptr);
  EXPECT_EQ(p->blc, nullptr);
  EXPECT_EQ(p->buc, nullptr);
  ASSERT_NE(p->c, nullptr);
  EXPECT_EQ(p->maxnumvar, 3);
  EXPECT_EQ(p->a, nullptr);
  EXPECT_EQ(p->at, nullptr);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(p->c[j] + p->blx[j] + p->bux[j] + p->bkx[j], 0.0);
  optitrsol *s = optitrsol_make(p);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->numvar, 3);
  EXPECT_EQ(s->skc, nullptr);
  EXPECT_NE(s->sux, nullptr);
  optbassol *b = optbassol_make(p);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->basis, nullptr);
  EXPECT_EQ(b->word0, 0);
  optitrsol_free(&s);
  optbassol_free(&b);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(b, nullptr);
  // s is already null here, so this checks that a second release is accepted.
  optitrsol_free(&s);
  /* owned matrices go with the record */
  p->a = spmat_make(mm, nullptr, 3, 0);
  optprob_free(&p);
  EXPECT_EQ(p, nullptr);
  optprob_free(&p);
}

TEST_F(OptTaskTest, FailedAllocationsLeaveNothing) {
  int made = 0;
  const long base = testalloc::live();
  for (long k = 1; k < 40; ++k) {
    // The failure is placed k calls ahead. Makers whose predecessor returned null are skipped, so
    // the releases below also run on null pointers.
    testalloc::fail_at() = testalloc::calls() + k;
    optprob *p = optprob_make(mm, nullptr, 2, 3);
    optitrsol *s = p ? optitrsol_make(p) : nullptr;
    optbassol *b = s ? optbassol_make(p) : nullptr;
    testalloc::fail_at() = 0;
    if (b) ++made;
    optbassol_free(&b);
    optitrsol_free(&s);
    optprob_free(&p);
    EXPECT_EQ(testalloc::live(), base) << k;
  }
  // At least one round must have got through to all three records.
  EXPECT_GT(made, 0);
}

}  // namespace
