/*
 * Checks how a solver task takes its settings from the option record, reports figures into the
 * information record and gives back its memory. The fixture makes a fresh task for each test and
 * frees it afterwards. The figure tests fill task, factor and KKT fields by hand and then copy
 * them out, so no problem is solved. The memory tests compare the live allocation count before and
 * after the free.
 */
#include "qcoptdir/qctask.h"

#include <gtest/gtest.h>

#include "kfac/kktfac.h"
#include "kfac/kktfac_int.h"
#include "kfac/symface.h"
#include "optimize/optslv.h"
#include "optimize/opttask.h"
#include "support/alloc_hooks.h"
#include "support/memman_fixture.h"

namespace {

class QcTask : public testalloc::MemmanFixture {
 protected:
  void SetUp() override {
    MemmanFixture::SetUp();
    t = qctask_make(mm, nullptr);
    ASSERT_NE(t, nullptr);
  }
  void TearDown() override {
    // The free nulls the pointer and accepts a null one, so a test may already have released the
    // task. It has to run before the base teardown, since the task was made with the fixture's mm.
    qctask_free(&t);
    MemmanFixture::TearDown();
  }
  qctask *t = nullptr;
};

// Only its address matters here, to see that the callback pointer reaches the task.
int32_t progress(void *, int32_t, void *) { return 0; }

TEST_F(QcTask, ParametersFromTheOptionRecord) {
  optpar par{};
  // Defaults go in first and the chosen fields are overwritten afterwards; the other order would
  // lose the test's values.
  opt_putdefparam(&par);
  par.nltolpfeas = 1.5e-8;
  par.nltoldfeas = 2.5e-8;
  par.nltolrelgap = 3.0e-6;
  par.presolvetollindep = 4.0e-6;
  par.maxiter = 77;
  par.cachel1 = 32;
  par.cachel2 = 1024;
  par.numthreads = 4;
  par.callbackfreq = 0.5;
  par.ordermethod = 3;
  par.offcoltrh = 30;
  optinf inf{};
  int handle = 0;
  qctask_putparam(t, &par, &inf, progress, &handle);
  EXPECT_EQ(t->tolpfeas, 1.5e-8);
  EXPECT_EQ(t->toldfeas, 2.5e-8);
  // The relative gap tolerance arrives divided by 100: 3.0e-6 becomes 3.0e-8.
  EXPECT_EQ(t->tolrgap, 3.0e-6 / 100);
  EXPECT_EQ(t->tolbnd, 1.0e-6);
  EXPECT_EQ(t->tolval, 1.0e-10);
  EXPECT_EQ(t->tolpiv, 1.0e-12);
  EXPECT_EQ(t->tolzero, 2.220446049250313e-16);
  EXPECT_EQ(t->tolval2, 1.0e-10);
  EXPECT_EQ(t->tolnrm, 1.0e-10);
  EXPECT_EQ(t->tollindep, 4.0e-6);
  EXPECT_EQ(t->tolbnd2, 1.0e-6);
  EXPECT_EQ(t->steplen, 0.99);
  EXPECT_EQ(t->freebndmin, 1.0);
  EXPECT_EQ(t->stepgrow, 1.05);
  EXPECT_EQ(t->dpar, 1.0); /* the option record's factor parameter */
  EXPECT_EQ(t->maxiter, 77);
  EXPECT_EQ(t->corrmode, 2);
  EXPECT_EQ(t->facstrat, 2);
  EXPECT_EQ(t->l1cache, 32);
  EXPECT_EQ(t->l2cache, 1024);
  EXPECT_EQ(t->ordmeth, 3);
  EXPECT_EQ(t->offcol, 40);
  EXPECT_EQ(t->nthreads, 4);
  EXPECT_EQ(t->cbfreq, 0.5);
  EXPECT_EQ(t->cbfn, &progress);
  EXPECT_EQ(t->cbhandle, &handle);
  EXPECT_EQ(t->inf, &inf);
  EXPECT_EQ(t->reported, 0);

  // Zero stays zero, values from 1 to 39 are raised to 40, and 40 or more pass unchanged.
  const struct {
    int offcoltrh, offcol;
  } dense[] = {{25, 40}, {0, 0}, {100, 100}, {40, 40}, {39, 40}, {1, 40}};
  for (auto &c : dense) {
    par.offcoltrh = c.offcoltrh;
    qctask_putparam(t, &par, &inf, nullptr, nullptr);
    EXPECT_EQ(t->offcol, c.offcol) << c.offcoltrh;
  }
  // Methods 1, 3 and 5 are kept as given, while -1, 6 and 7 fall back to 0.
  const struct {
    int method, ordmeth;
  } orders[] = {{7, 0}, {0, 0}, {5, 5}, {6, 0}, {-1, 0}, {1, 1}};
  for (auto &c : orders) {
    par.ordermethod = c.method;
    qctask_putparam(t, &par, &inf, nullptr, nullptr);
    EXPECT_EQ(t->ordmeth, c.ordmeth) << c.method;
  }
}

void setfigures(qctask *t) {
  t->nrow = 5;
  t->nqc = 2;
  t->ncol = 9;
  t->nbound = 3;
  t->nrange = 1;
  t->nfree = 2;
  t->nblkcol = 4;
  t->tprs = 11;
  t->telim = 12;
  t->nelim = 3;
  t->nelimrow = 4;
  t->ndep = 5;
  t->ndeprow = 6;
  t->iter = 7;
  // Both objectives are exact in binary, so they can be compared with EXPECT_EQ.
  t->pobj = 1.5;
  t->dobj = 1.25;
}

TEST_F(QcTask, FiguresIntoTheInformationRecord) {
  setfigures(t);
  qctask_putinfo(t, 1); /* no record: nothing */
  optinf inf{};
  // Marker values that differ from the task's figures show which fields a call writes and which it
  // leaves.
  inf.iter = 99;
  inf.pobj = inf.dobj = -1.0;
  t->inf = &inf;
  qctask_putinfo(t, 1);
  EXPECT_EQ(inf.numcon, 5 + 2);
  EXPECT_EQ(inf.numvar, 9);
  EXPECT_EQ(inf.numblo, 3);
  EXPECT_EQ(inf.numbup, 1);
  EXPECT_EQ(inf.numbfr, 2);
  EXPECT_EQ(inf.numcone, 2);
  EXPECT_EQ(inf.numconevar, 4);
  EXPECT_EQ(inf.prsmade, 1);
  EXPECT_EQ(inf.prstime, 11);
  EXPECT_EQ(inf.prselitime, 12);
  EXPECT_EQ(inf.prselitries, 3);
  EXPECT_EQ(inf.prselinum, 4);
  EXPECT_EQ(inf.prsldptries, 5);
  EXPECT_EQ(inf.prsldpnum, 6);
  // With flag 1 the iteration count is cleared although the task holds 7, and the objectives keep
  // their markers.
  EXPECT_EQ(inf.iter, 0); /* the presolve's copy */
  EXPECT_EQ(inf.pobj, -1.0);
  EXPECT_EQ(inf.numfac + inf.numslv + inf.facdim, 0); /* no factor yet */
  EXPECT_EQ(inf.numfacnz, 0);

  /* with the factor of A·H·A' (no KKT object) */
  t->symf = symface_make(0.0, 0.0, 1.0, 2, 32, 256, 0, 0, 0, 5, nullptr, mm, nullptr);
  ASSERT_NE(t->symf, nullptr);
  t->symf->nzin = 21;
  // Larger than a 32-bit integer can hold, so a narrowed copy on the way to numfacnz would show.
  t->symf->nzl = 3000000000LL;
  t->symf->ndense = 2;
  t->symf->facflops = 4.5e6;
  t->symf->torder = 8;
  t->symf->tnumfac = 13;
  t->symf->tsolve = 14;
  inf.iter = 99;
  qctask_putinfo(t, 0);
  // With flag 0 the objectives are written but the iteration count is left alone, the reverse of
  // the call above.
  EXPECT_EQ(inf.iter, 99);
  EXPECT_EQ(inf.pobj, 1.5);
  EXPECT_EQ(inf.dobj, 1.25);
  // Without a KKT object the counts follow from the task's 7 iterations: one factorization and two
  // solves each, so 7 and 14.
  EXPECT_EQ(inf.numfac, 7);
  EXPECT_EQ(inf.numslv, 14);
  EXPECT_EQ(inf.factime, 13);
  EXPECT_EQ(inf.slvtime, 14);
  EXPECT_EQ(inf.facdim, 5);
  EXPECT_EQ(inf.facword0, 9);
  EXPECT_EQ(inf.facword1, 5);
  EXPECT_EQ(inf.numnzaat, 21);
  EXPECT_EQ(inf.numfacnz, 3000000000LL);
  EXPECT_EQ(inf.offcols, 2);
  EXPECT_EQ(inf.flops, 4.5e6);
  EXPECT_EQ(inf.ordtime, 8);
}

/* With the normal-equation object the counts and times are the object's,
 * the factor figures still its factor's; the free releases both. */
TEST_F(QcTask, FiguresOfTheKktObject) {
  setfigures(t);
  optinf inf{};
  t->inf = &inf;
  // Taken while the task is alive but before the KKT object exists, so after the free the count
  // must be one lower, for the task itself.
  const long base = testalloc::live();
  kktfac *kk = kktfac_make(mm, nullptr, 5, 9, 1);
  ASSERT_NE(kk, nullptr);
  kk->sf = symface_make(0.0, 0.0, 1.0, 2, 32, 256, 0, 0, 0, 5, nullptr, mm, nullptr);
  ASSERT_NE(kk->sf, nullptr);
  kk->sf->nzin = 17;
  kk->sf->nzl = 40;
  kk->sf->tnumfac = 13; /* the factor's own phase time: not the one reported */
  kk->sf->altorder = 1;
  kk->sf->tnd = 23;
  kktfacstat *st = kktfac_getstat(kk);
  st->nnumfac = 4;
  st->nsolve = 9;
  st->tnum = 21;
  st->tsolve = 22;
  t->kkt = kk;
  // The task and the KKT object now share one factor, which the free must release exactly once.
  t->symf = kk->sf;
  qctask_putinfo(t, 0);
  EXPECT_EQ(inf.numfac, 4);
  EXPECT_EQ(inf.numslv, 9);
  EXPECT_EQ(inf.factime, 21);
  EXPECT_EQ(inf.slvtime, 22);
  EXPECT_EQ(inf.gpused, 1);
  EXPECT_EQ(inf.gpordtime, 23);
  EXPECT_EQ(inf.facdim, 5);
  EXPECT_EQ(inf.numnzaat, 17);
  EXPECT_EQ(inf.numfacnz, 40);
  qctask_free(&t);
  EXPECT_EQ(testalloc::live(), base - 1);
}

/* Every owned array set: the free gives every block back. */
TEST_F(QcTask, FreeReleasesEverythingItOwns) {
  const long base = testalloc::live();
  qctask_free(&t);
  EXPECT_EQ(t, nullptr);
  // A fresh task is a single block.
  EXPECT_EQ(testalloc::live(), base - 1);
  qctask_free(&t);

  t = qctask_make(mm, nullptr);
  ASSERT_NE(t, nullptr);
  auto ints = [&](int n) { return memman_callocn<int32_t>(mm, n); };
  auto reals = [&](int n) { return memman_callocn<double>(mm, n); };
  t->prs.colmap = ints(20);
  // rowmap points into the block that starts at colmap, so only colmap may be freed. The same
  // holds for qcblkqb within qcblkfirst and c within b.
  t->prs.rowmap = t->prs.colmap + 12;
  t->qcblkfirst = ints(12);
  t->qcblkqb = t->qcblkfirst + 3;
  t->b = reals(14);
  t->c = t->b + 5;
  t->singcol = ints(2);
  t->a = spmat_make(mm, nullptr, 9, 5);
  ASSERT_EQ(spmat_alloc(t->a, 30), 1);
  t->at = spmat_make(mm, nullptr, 5, 9);
  t->ubnd = reals(3);
  // With no KKT object set, the factor belongs to the task directly.
  t->symf = symface_make(0.0, 0.0, 1.0, 2, 32, 256, 0, 0, 0, 5, nullptr, mm, nullptr);
  t->wblk1 = reals(100);
  t->wblk3 = reals(50);
  t->iwork = ints(40);
  t->rwork = reals(40);
  t->hdiag = reals(30);
  ASSERT_EQ(qcstk_init(&t->prs.stk, 33, mm, nullptr), 1);
  // Pushing 100 slots onto a stack made for 33 forces its array to grow, so the free has to
  // release the replacement.
  ASSERT_NE(qcstk_pushint(&t->prs.stk, 100), nullptr);
  // Guards the final comparison: it would prove little if few blocks were really held.
  EXPECT_GT(testalloc::live(), base + 15);
  qctask_free(&t);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(testalloc::live(), base - 1);
}

}  // namespace
