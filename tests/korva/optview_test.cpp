/*
 * Checks how a task is presented to the optimizers. KRV_setipmopt copies parameter values into a
 * flat optpar, while KRV_getoptprob fills an optprob and a matrix view whose pointers lead
 * straight into the task's arrays. Nonlinear callbacks run the other way: host functions stored in
 * the task are reached through wrappers that take the task as their handle and adjust signs for
 * the objective sense. The host functions here record their input in the shared object seen, which
 * has to be reset before a new round of calls.
 */
#include <gtest/gtest.h>

#include "cpub/mcache.h"
#include "korva/korva_opt.h"
#include "task_fixture.h"

namespace {

// An empty subclass keeps the set-up of TaskTest and gives these tests a suite name of their own.
class OptViewTest : public TaskTest {};

TEST_F(OptViewTest, OptionsFromTheTasksParameters) {
  optpar par{};
  KRV_setipmopt(task, &par);
  EXPECT_EQ(par.maxiter, 400);
  EXPECT_EQ(par.simmaxiter, 2000000);
  EXPECT_EQ(par.tolaij, 1.0e-12);
  EXPECT_EQ(par.bimaxiter, task->iparval[KRV_IPAR_BI_MAX_ITERATIONS]);
  EXPECT_EQ(par.numthreads, task->iparval[KRV_IPAR_NUM_PROCESSORS]);
  EXPECT_EQ(par.offcoltrh, task->iparval[KRV_IPAR_INTPNT_OFF_COL_TRH]);
  // One simplex parameter feeds two fields, bilogfreq and simlogfreq; the pair bitolx and
  // basistolx below shares KRV_DPAR_BASIS_TOL_X in the same way.
  EXPECT_EQ(par.bilogfreq, task->iparval[KRV_IPAR_SIM_LOG_FREQ]);
  EXPECT_EQ(par.simlogfreq, task->iparval[KRV_IPAR_SIM_LOG_FREQ]);
  EXPECT_EQ(par.bitolx, task->dparval[KRV_DPAR_BASIS_TOL_X]);
  EXPECT_EQ(par.basistolx, task->dparval[KRV_DPAR_BASIS_TOL_X]);
  EXPECT_EQ(par.presolvetolx, task->dparval[KRV_DPAR_PRESOLVE_TOL_X]);
  EXPECT_EQ(par.cachel1, task->iparval[KRV_IPAR_CACHE_SIZE_L1]);
  EXPECT_EQ(par.cachel2, task->iparval[KRV_IPAR_CACHE_SIZE_L2]);
  // With the default cuts the flags are 0 although lowercut still holds -1.0e30, so a reader of
  // optpar has to look at the flag and not at the number.
  EXPECT_EQ(par.haslowercut, 0);
  EXPECT_EQ(par.hasuppercut, 0);
  EXPECT_EQ(par.lowercut, -1.0e30);
  EXPECT_EQ(par.simonly, 0);
  /* fixed values over the defaults */
  EXPECT_EQ(par.word0, 0);
  EXPECT_EQ(par.biflag, 0);
  EXPECT_EQ(par.ipmflags[0] + par.ipmflags[1], 0);
  EXPECT_EQ(par.presolveflag, 0);
  EXPECT_EQ(par.simflag0 + par.warmstart + par.simflag2 + par.simflag3, 0);
  EXPECT_EQ(par.ipmiconst1, 1);
  EXPECT_EQ(par.ipmtol[0], 1.0e-12);
  EXPECT_EQ(par.ipmtol[1], 1.0e-10);
  EXPECT_EQ(par.ipmtol[2], 1.0e-10);
  EXPECT_EQ(par.basisdconst0, 1.0e-12);
  EXPECT_EQ(par.simiconst, 3); /* a default that stays */
}

TEST_F(OptViewTest, SingleParametersReachTheirFields) {
  // Taken before the change, so that tolpfeas can be compared with it and the new dual tolerance
  // is seen to leave its neighbour alone.
  optpar base{};
  KRV_setipmopt(task, &base);
  ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_INTPNT_TOL_DFEAS, 1.0e-7), 0);
  optpar par{};
  KRV_setipmopt(task, &par);
  EXPECT_EQ(par.toldfeas, 1.0e-7);
  EXPECT_EQ(par.tolpfeas, base.tolpfeas);

  // Each row stores one parameter and reads one int field through a pointer to member. For
  // scaling, KRV_SCALING_NONE gives 1 while FREE and AGGRESIVE give 0; for simonly, the primal
  // simplex gives 1 and the interior point 0. The task is not reset between rows, so a row that
  // wants 0 after one that wanted 1 also shows the field going back.
  struct Case {
    int iparam;
    int value;
    int optpar::*field;
    int want;
  } cases[] = {
      {KRV_IPAR_INTPNT_SCALING, KRV_SCALING_NONE, &optpar::scaling, 1},
      {KRV_IPAR_INTPNT_SCALING, KRV_SCALING_FREE, &optpar::scaling, 0},
      {KRV_IPAR_INTPNT_SCALING, KRV_SCALING_AGGRESIVE, &optpar::scaling, 0},
      {KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_PRIMAL_SIMPLEX, &optpar::simonly, 1},
      {KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_INTPNT, &optpar::simonly, 0},
      {KRV_IPAR_INTPNT_SOLVE_FORM, 2, &optpar::solveform, 2},
      {KRV_IPAR_INTPNT_MAX_ITERATIONS, 77, &optpar::maxiter, 77},
      {KRV_IPAR_SIM_MAX_ITERATIONS, 55, &optpar::simmaxiter, 55},
      {KRV_IPAR_INTPNT_BASIS, 0, &optpar::bibasis, 0},
      {KRV_IPAR_PRESOLVE_USE, 0, &optpar::presolveuse, 0},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(KRV_putintparam(env, task, c.iparam, c.value), 0) << c.iparam;
    // A fresh zeroed struct for each row keeps a field from carrying over the value of the row
    // before.
    optpar p{};
    KRV_setipmopt(task, &p);
    EXPECT_EQ(p.*c.field, c.want) << c.iparam << " = " << c.value;
  }

  // The default -1.0e30 counts as no cut, while -1.0e29 and 1.0e29 do count: the flags become 1
  // and the values arrive unchanged.
  ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_LOWER_OBJ_CUT, -1.0e29), 0);
  ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_UPPER_OBJ_CUT, 1.0e29), 0);
  optpar p{};
  KRV_setipmopt(task, &p);
  EXPECT_EQ(p.haslowercut, 1);
  EXPECT_EQ(p.lowercut, -1.0e29);
  EXPECT_EQ(p.hasuppercut, 1);
  EXPECT_EQ(p.uppercut, 1.0e29);
}

TEST_F(OptViewTest, NegativeCacheSizesTakeTheDetectedOnes) {
  // The columns are the two parameters, the two detected sizes and the two expected results. A
  // negative parameter takes the detected size, and zero is a given size that stays. Just L2 has a
  // fallback: with -1 and nothing detected it becomes 256, while L1 in the third row stays 0.
  struct Case {
    int parl1, parl2, detl1, detl2, l1, l2;
  } cases[] = {
      {48, -1, 32, 0, 48, 256},      /* L2 -1, nothing detected */
      {-1, -1, 32, 1024, 32, 1024},
      {-1, 7, 0, 512, 0, 7},
      {0, 0, 32, 1024, 0, 0},
  };
  for (const Case &c : cases) {
    // The start value -9 is not an expected result, so an output left unwritten fails the
    // comparison.
    int32_t l1 = -9, l2 = -9;
    KRV_pickcachesizes(c.parl1, c.parl2, c.detl1, c.detl2, &l1, &l2);
    EXPECT_EQ(l1, c.l1);
    EXPECT_EQ(l2, c.l2);
  }
  /* the task's negative parameters take this processor's sizes */
  int32_t d1 = 0, d2 = 0;
  mcache_getsizes(&d1, &d2);
  // Stored directly in the array, so the bound checks of KRV_putintparam play no part here.
  task->iparval[KRV_IPAR_CACHE_SIZE_L1] = -1;
  task->iparval[KRV_IPAR_CACHE_SIZE_L2] = -1;
  optpar par{};
  KRV_setipmopt(task, &par);
  EXPECT_EQ(par.cachel1, d1);
  // Repeats the L2 fallback, because the test may run on a processor for which no L2 size is
  // detected.
  EXPECT_EQ(par.cachel2, d2 != 0 ? d2 : 256);
  task->iparval[KRV_IPAR_CACHE_SIZE_L1] = 12;
  task->iparval[KRV_IPAR_CACHE_SIZE_L2] = 34;
  KRV_setipmopt(task, &par);
  EXPECT_EQ(par.cachel1, 12);
  EXPECT_EQ(par.cachel2, 34);
}

TEST_F(OptViewTest, ProblemViewAliasesTheTask) {
  ASSERT_EQ(KRV_resizetask(env, task, 3, 4, 0, 5, 0), 0);
  // The counts are set by hand and are smaller than the 3 and 4 passed to the resize. The view
  // reports the counts in use as its maxima too: maxnumcon is 2 and maxnumvar is 3.
  task->numcon = 2;
  task->numvar = 3;
  task->asurpnz = 2;
  task->cfix = 1.5;
  spmat aview{};
  optprob p{};
  // Read after the resize, so whatever that call allocates stays out of the comparison.
  const long calls = testalloc::calls();
  KRV_getoptprob(task, &aview, &p);
  optpar par{};
  KRV_setipmopt(task, &par);
  EXPECT_EQ(testalloc::calls(), calls); /* nothing copied */
  EXPECT_EQ(p.memman, env->mm);
  EXPECT_EQ(p.errhdl, task->errhdl);
  EXPECT_EQ(p.numcon, 2);
  EXPECT_EQ(p.maxnumcon, 2);
  EXPECT_EQ(p.numvar, 3);
  EXPECT_EQ(p.maxnumvar, 3);
  EXPECT_EQ(p.cfix, 1.5);
  EXPECT_EQ(p.c, task->c);
  EXPECT_EQ(p.cc, task->cc);
  EXPECT_EQ(p.bkc, task->bkc);
  EXPECT_EQ(p.blc, task->blc);
  EXPECT_EQ(p.buc, task->buc);
  EXPECT_EQ(p.bkx, task->bkx);
  EXPECT_EQ(p.blx, task->blx);
  EXPECT_EQ(p.bux, task->bux);
  EXPECT_EQ(p.qsubi, task->qsubi);
  EXPECT_EQ(p.qcbeg, task->qcbeg);
  EXPECT_EQ(p.at, nullptr);
  // The problem keeps a pointer to the caller's aview, which therefore has to live as long as p is
  // used.
  EXPECT_EQ(p.a, &aview);
  EXPECT_EQ(aview.ptrb, task->aptrb);
  EXPECT_EQ(aview.ptre, task->aptre);
  EXPECT_EQ(aview.sub, task->asub);
  EXPECT_EQ(aview.val, task->aval);
  EXPECT_EQ(aview.maxnvec, 5);
  EXPECT_EQ(aview.maxvlen, 2);
  EXPECT_EQ(aview.nvec, 3);
  EXPECT_EQ(aview.vlen, 2);
  EXPECT_EQ(aview.fpos, 0);
  EXPECT_EQ(aview.asze, task->maxnumanz);
  EXPECT_EQ(aview.maxsze, task->maxnumanz);
  // The free part is the capacity less the asurpnz of 2 set above.
  EXPECT_EQ(aview.ffree, task->maxnumanz - 2);
  EXPECT_EQ(aview.ownelm, 0);
  EXPECT_EQ(p.nlhandle, nullptr);
  EXPECT_EQ(p.nlstruct, nullptr);
  EXPECT_EQ(p.nlvalue, nullptr);
  p.blx[1] = -7.0; /* a view writes into the task */
  EXPECT_EQ(task->blx[1], -7.0);
}

/* Host functions with the argument lists of the optimizers. */
struct Seen {
  // handle and yo are written by the host functions so that a test can see what passed through the
  // wrapper.
  double yo = 0.0;
  void *handle = nullptr;
  // Set by the test: both host functions return it, and 0 means success.
  int fail = 0;
} seen;

// Returns i + 1 as the count, so index 4 has to come back as 5 if the wrapper passes it on.
int hoststruct(void *handle, int *numgrdobjnz, int *, int i, int *, int *, int *, int, int,
               const int *, int, int *, int *, int *) {
  seen.handle = handle;
  if (numgrdobjnz) *numgrdobjnz = i + 1;
  return seen.fail;
}

// Gives fixed results, 5.0 for the objective and a gradient of two entries. The third entry lies
// past the reported count and shows whether the wrapper stops its sign change there.
int hostvalue(void *handle, const double *, double yo, const double *, double *objval,
              int *numgrdobjnz, int *, double *grdobjval, int, const int *, double *,
              const int *, const int *, int *, double *, double *, int, int *, int *, int *,
              double *) {
  seen.handle = handle;
  seen.yo = yo;
  if (objval) *objval = 5.0;
  if (numgrdobjnz) *numgrdobjnz = 2;
  if (grdobjval) {
    grdobjval[0] = 1.0;
    grdobjval[1] = -2.0;
    grdobjval[2] = 9.0; /* beyond the count: untouched */
  }
  return seen.fail;
}

TEST_F(OptViewTest, NonlinearWrappers) {
  static char host[] = "host";
  spmat aview{};
  optprob p{};
  task->nlhandle = host;
  // The task stores one general function type, so the compiler cannot check the argument lists.
  // They have to match the type the function is called through, or the call is undefined.
  task->nlvaluefunc = reinterpret_cast<krvhostfunc>(hostvalue);
  KRV_getoptprob(task, &aview, &p);
  EXPECT_EQ(p.nlhandle, nullptr); /* a value function alone is no nonlinear part */
  EXPECT_EQ(p.nlvalue, nullptr);
  task->nlstructfunc = reinterpret_cast<krvhostfunc>(hoststruct);
  KRV_getoptprob(task, &aview, &p);
  // The optimizer gets the task as handle, not the host's pointer; the wrapper passes the host's
  // own handle on, as seen.handle shows below.
  EXPECT_EQ(p.nlhandle, task);
  ASSERT_NE(p.nlstruct, nullptr);
  ASSERT_NE(p.nlvalue, nullptr);

  int nz = 0;
  seen = Seen{};
  EXPECT_EQ(p.nlstruct(p.nlhandle, &nz, nullptr, 4, nullptr, nullptr, nullptr, 0, 0, nullptr, 0,
                       nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(nz, 5);
  EXPECT_EQ(seen.handle, host);
  // A host failure does not keep its number: -3 here and 1 further down both come back as 11.
  seen.fail = -3;
  EXPECT_EQ(p.nlstruct(p.nlhandle, &nz, nullptr, 4, nullptr, nullptr, nullptr, 0, 0, nullptr, 0,
                       nullptr, nullptr, nullptr),
            11);

  // p is not rebuilt when the sense changes, so the wrapper has to look it up in the task at each
  // call. For MAX, yo goes in as -0.75, and the objective 5 and gradient 1, -2 come out as -5 and
  // -1, 2; for MIN they pass unchanged.
  for (int sense : {KRV_OBJECTIVE_SENSE_MIN, KRV_OBJECTIVE_SENSE_MAX}) {
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, sense), 0);
    const double s = sense == KRV_OBJECTIVE_SENSE_MAX ? -1.0 : 1.0;
    // Also clears the failure code left by the structure call or by the previous pass.
    seen = Seen{};
    double obj = 0.0, g[3] = {0, 0, 0};
    int n = 0;
    EXPECT_EQ(p.nlvalue(p.nlhandle, nullptr, 0.75, nullptr, &obj, &n, nullptr, g, 0, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                        nullptr, nullptr),
              0);
    EXPECT_EQ(seen.handle, host);
    EXPECT_EQ(seen.yo, s * 0.75);
    EXPECT_EQ(obj, s * 5.0);
    EXPECT_EQ(g[0], s * 1.0);
    EXPECT_EQ(g[1], s * -2.0);
    EXPECT_EQ(g[2], 9.0);
    seen.fail = 1;
    obj = 0.0;
    EXPECT_EQ(p.nlvalue(p.nlhandle, nullptr, 0.75, nullptr, &obj, &n, nullptr, g, 0, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                        nullptr, nullptr),
              11);
    // Under MAX this would be -5 if the sign were still applied after a failure.
    EXPECT_EQ(obj, 5.0); /* returned at once */
  }
  task->nlstructfunc = task->nlvaluefunc = nullptr;
  task->nlhandle = nullptr;
}

// Needs no task, hence a plain TEST. Statuses 1 to 7 map to themselves, and the neighbours 0, 8
// and -1 give 0.
TEST(OptView, SimplexStatusMap) {
  for (int s = 1; s <= 7; ++s) EXPECT_EQ(KRV_mapprosta(s), s);
  EXPECT_EQ(KRV_mapprosta(0), 0);
  EXPECT_EQ(KRV_mapprosta(8), 0);
  EXPECT_EQ(KRV_mapprosta(-1), 0);
}

}  // namespace
