/*
 * Checks how a task's arrays are sized, grown, compacted and released, and what is left behind
 * when a call is refused or runs out of memory. The tests reach into the task's fields directly,
 * so counts, capacities and begin/end runs set by hand must agree with each other before a library
 * call sees them. Tests on TaskTest start from an empty task, while those on FilledTask start from
 * a small model with deliberate holes in its stores. The usual path is to note pointers or counts,
 * call a capacity function, then compare the fields, with expect_data_kept repeating one full
 * check after each change.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "korva/korva_int.h"
#include "support/alloc_hooks.h"
#include "task_fixture.h"

namespace {

TEST(Task, NullEnvironmentAndNullTask) {
  // Starts as a non-null dummy, so the null check below proves that a failing KRV_maketask still
  // writes its output argument.
  KRVtask_t task = reinterpret_cast<KRVtask_t>(0x1);
  EXPECT_EQ(KRV_maketask(nullptr, nullptr, 1, 1, &task), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(task, nullptr);
  KRVenv_t env = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(KRV_resizetask(env, nullptr, 1, 1, 0, 0, 0), KRV_RES_ERR_NULL_TASK);
  EXPECT_EQ(KRV_putmaxnumcon(env, nullptr, 1), KRV_RES_ERR_NULL_TASK);
  // Both handles are null here, and the answer names the environment: it is checked before the
  // task.
  EXPECT_EQ(KRV_append(nullptr, nullptr, 1, 1), KRV_RES_ERR_NULL_ENV);
  // The failed KRV_maketask left task null, so this passes a valid pointer to a null handle.
  EXPECT_EQ(KRV_deletetask(env, &task), KRV_RES_ERR_NULL_TASK);
  KRV_deleteenv(&env);
}

TEST(Task, FreshTaskState) {
  KRVenv_t env = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  int word = 0;
  KRVtask_t task = nullptr;
  ASSERT_EQ(KRV_maketask(env, &word, 3, 4, &task), 0);
  EXPECT_EQ(task->env, env);
  EXPECT_EQ(task->env2, env);
  EXPECT_EQ(task->usrdata, &word);
  EXPECT_EQ(task->maxnumcon, 3);
  EXPECT_EQ(task->maxnumvar, 4);
  EXPECT_EQ(task->numcon + task->numvar + task->numcone + task->maxnumcone, 0);
  EXPECT_EQ(task->maxnumanz, 3) << "one element of room per constraint";
  EXPECT_EQ(task->asurpnz, 3);
  // Name room is 16 bytes for each of the 3 + 4 constraints and variables, plus one byte for the
  // empty name: 113 in total, of which 112 are still free.
  EXPECT_EQ(task->namebufsize, 16 * 7 + 1);
  EXPECT_EQ(task->namesurp, 16 * 7);
  EXPECT_EQ(task->maxnumqnz, 0);
  EXPECT_EQ(task->qsubi, nullptr);
  EXPECT_EQ(task->conemem, nullptr);
  EXPECT_EQ(task->vartype, nullptr);
  EXPECT_NE(task->bufpool, nullptr);
  ASSERT_NE(task->errhdl, nullptr);
  EXPECT_EQ(task->errhdl->handle, task);
  // The error handler's handle is the task itself, so a fatal error raised through it reaches
  // KRV_taskfatal with the right task.
  EXPECT_EQ(task->errhdl->callback, KRV_taskfatal);
  EXPECT_EQ(task->iparval[KRV_IPAR_MAX_NUM_WARNINGS], 100);
  EXPECT_EQ(task->dparval[KRV_DPAR_DATA_TOL_BOUND_INF], 1.0e16);
  for (int w = 0; w < KRV_NUMSOL; ++w) EXPECT_EQ(task->soldef[w], 0);
  KRVenv_t back = nullptr;
  EXPECT_EQ(KRV_getenv(task, &back), 0);
  EXPECT_EQ(back, env);
  EXPECT_EQ(KRV_deletetask(env, &task), 0);
  EXPECT_EQ(task, nullptr);
  KRV_deleteenv(&env);
}

// Fails the first allocation of KRV_maketask, then the second, and so on until a call gets
// through, so each allocation takes its turn as the one that fails.
TEST(Task, OutOfMemoryWhileMakingLeavesNothing) {
  KRVenv_t env = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, testalloc::alloc,
                        testalloc::release),
            0);
  // Taken after the environment exists, so its own blocks belong to the baseline and only blocks
  // of the task can make a difference.
  const long before = testalloc::live();
  long k = 1;
  for (;; ++k) {
    // The failure point is an absolute call number, hence the calls made so far plus k. It goes
    // back to 0 right after the call so that the cleanup below is not hit.
    testalloc::fail_at() = testalloc::calls() + k;
    KRVtask_t task = reinterpret_cast<KRVtask_t>(0x1);
    int r = KRV_maketask(env, nullptr, 5, 7, &task);
    testalloc::fail_at() = 0;
    if (r == 0) {
      ASSERT_NE(task, nullptr);
      EXPECT_EQ(KRV_deletetask(env, &task), 0);
      EXPECT_EQ(testalloc::live(), before);
      break;
    }
    EXPECT_EQ(r, KRV_RES_ERR_SPACE) << k;
    EXPECT_EQ(task, nullptr) << k;
    ASSERT_EQ(testalloc::live(), before) << "blocks left after failing call " << k;
  }
  // The loop ends at the first k that succeeds, so k above 15 means that at least 15 different
  // allocations failed and were undone.
  EXPECT_GT(k, 15) << "every array of the sizing was a failure point";
  KRV_deleteenv(&env);
}

TEST_F(TaskTest, AppendGrowsByTheIncrement) {
  ASSERT_EQ(KRV_resizetask(env, task, 2, 2, 0, 0, 0), 0);
  // Mode 1 appends constraints and mode 0 appends variables. These 2 constraints fill the capacity
  // of 2 exactly, so the next append has to reallocate.
  ASSERT_EQ(KRV_append(env, task, 1, 2), 0);
  task->blc[0] = -1.0;
  task->buc[1] = 4.0;
  task->bkc[1] = KRV_BK_UP;
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 1, "row1"), 0);
  ASSERT_EQ(task->numcon, task->maxnumcon);
  ASSERT_EQ(KRV_append(env, task, 1, 3), 0);
  // The 2 constraints present, the 3 appended and an increment of 500 give 505.
  EXPECT_EQ(task->maxnumcon, 505);
  EXPECT_EQ(task->numcon, 5);
  // New constraints start out free, with 1.0e30 standing for an infinite bound on either side.
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(task->bkc[i], KRV_BK_FR);
    EXPECT_EQ(task->blc[i], -1.0e30);
    EXPECT_EQ(task->buc[i], 1.0e30);
  }
  /* the constraints already there keep their data */
  EXPECT_EQ(task->blc[0], -1.0);
  EXPECT_EQ(task->bkc[1], KRV_BK_UP);
  EXPECT_EQ(task->buc[1], 4.0);
  char name[16];
  EXPECT_EQ(KRV_getname(env, task, KRV_PI_CON, 1, sizeof name, nullptr, name), 0);
  EXPECT_STREQ(name, "row1");
  /* entries beyond the count are initialized */
  for (int i = 5; i < 505; ++i) {
    EXPECT_EQ(task->cc[i], 0.0);
    EXPECT_EQ(task->nameidx[KRV_PI_CON][i], 0);
  }
  // The column pointer arrays cover variables and constraints together: 505 constraint slots and 2
  // variable slots, with equal begin and end where nothing is stored.
  for (int j = 0; j < 505 + 2; ++j) EXPECT_EQ(task->aptre[j] - task->aptrb[j], 0);

  /* the type array exists from now on, although variable 0 does not yet */
  EXPECT_EQ(KRV_putvartype(env, task, 0, KRV_VAR_TYPE_INT), KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  ASSERT_NE(task->vartype, nullptr);
  // The growth must now carry the type array along as well. The 4 variables needed plus an
  // increment of 1000 give the 1004 expected below.
  ASSERT_EQ(KRV_append(env, task, 0, 4), 0);
  EXPECT_EQ(task->maxnumvar, 2 + 2 + 1000);
  EXPECT_EQ(task->numvar, 4);
  for (int j = 0; j < 4; ++j) {
    // Unlike a new constraint, a new variable starts fixed at zero.
    EXPECT_EQ(task->bkx[j], KRV_BK_FX);
    EXPECT_EQ(task->blx[j], 0.0);
    EXPECT_EQ(task->bux[j], 0.0);
    EXPECT_EQ(task->vartype[j], KRV_VAR_TYPE_CONT);
  }
  EXPECT_EQ(task->numintvar, 0);
  for (int j = 0; j < task->maxnumvar; ++j) ASSERT_EQ(task->c[j], 0.0);

  /* another accmode changes nothing */
  const int nc = task->numcon, nv = task->numvar;
  EXPECT_EQ(KRV_append(env, task, 2, 7), 0);
  EXPECT_EQ(task->numcon, nc);
  EXPECT_EQ(task->numvar, nv);
}

TEST_F(TaskTest, AppendUndefinesSolutions) {
  ASSERT_EQ(KRV_append(env, task, 1, 1), 0);
  // The flags are raised by hand without any solution data, since the test looks only at which of
  // them an append clears.
  task->soldef[KRV_SOL_ITR] = task->soldef[KRV_SOL_BAS] = task->soldef[KRV_SOL_INT] = 1;
  task->lustate = 1;
  ASSERT_EQ(KRV_append(env, task, 0, 1), 0);
  EXPECT_EQ(task->soldef[KRV_SOL_ITR], 0);
  EXPECT_EQ(task->soldef[KRV_SOL_BAS], 0);
  EXPECT_EQ(task->soldef[KRV_SOL_INT], 1) << "the integer solution is not touched";
  EXPECT_EQ(task->lustate, 0);
}

TEST_F(TaskTest, CapacityBelowTheCountIsRefused) {
  ASSERT_EQ(KRV_append(env, task, 1, 2), 0);
  ASSERT_EQ(KRV_append(env, task, 0, 3), 0);
  // The pointer and the capacity are kept to show that a refusal comes before the arrays are
  // replaced.
  double *blc = task->blc;
  const int maxcon = task->maxnumcon;
  EXPECT_EQ(KRV_putmaxnumcon(env, task, 1), KRV_RES_ERR_MAXNUMCON);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1240   -  Maximum number of constraints of '1' is smaller than the "
            "number of constraints '2'. \n");
  EXPECT_EQ(task->maxnumcon, maxcon);
  EXPECT_EQ(task->blc, blc);
  EXPECT_EQ(KRV_putmaxnumvar(env, task, 2), KRV_RES_ERR_MAXNUMVAR);
  EXPECT_EQ(lasterr(), "KORVA Error 1241   -  Maximum number of variables limit is exceeded. \n");
  EXPECT_EQ(KRV_putmaxnumcon(env, task, 2), 0) << "exactly the count is fine";
  EXPECT_EQ(task->maxnumcon, 2);
}

TEST_F(TaskTest, SameCapacityKeepsTheNameMap) {
  ASSERT_EQ(KRV_resizetask(env, task, 4, 0, 0, 0, 0), 0);
  ASSERT_EQ(KRV_append(env, task, 1, 1), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 0, "c0"), 0);
  // The map exists once a name has been put. Its address tells whether the setter left it alone (4
  // to 4) or dropped it (4 to 5).
  hashtabl *map = task->namemaps[KRV_PI_CON];
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(KRV_putmaxnumcon(env, task, 4), 0);
  EXPECT_EQ(task->namemaps[KRV_PI_CON], map);
  EXPECT_EQ(KRV_putmaxnumcon(env, task, 5), 0);
  EXPECT_EQ(task->namemaps[KRV_PI_CON], nullptr) << "a real change drops the map";
}

/* A task with 2 constraints, 3 variables, A columns with a hole, names, a
 * cone {2, 0} and a defined interior solution, for the capacity setters. */
class FilledTask : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // The sizes are constraints, variables, cones, A elements and quadratic triplets. The 10
    // elements become a maxnumanz of 12, because one is added per constraint.
    ASSERT_EQ(KRV_resizetask(env, task, 2, 3, 2, 10, 0), 0);
    ASSERT_EQ(KRV_append(env, task, 1, 2), 0);
    ASSERT_EQ(KRV_append(env, task, 0, 3), 0);
    for (int j = 0; j < 3; ++j) {
      task->c[j] = 1.5 + j;
      task->bkx[j] = KRV_BK_RA;
      task->blx[j] = -j;
      task->bux[j] = j + 10;
    }
    task->blc[0] = 1.0;
    task->bkc[0] = KRV_BK_LO;
    task->bkc[1] = KRV_BK_FX;
    task->blc[1] = task->buc[1] = 2.0;
    task->cc[1] = 3.0;
    /* column 0 = {(0, 1.0), (1, 2.0)} at slots 4..5, column 2 = {(1, -3.0)} at slot 0 */
    task->asub[4] = 0, task->aval[4] = 1.0, task->asub[5] = 1, task->aval[5] = 2.0;
    // Column 2 lies before column 0 and slots 1..3 stay unused, so a compaction has both a hole to
    // close and an order to restore.
    task->asub[0] = 1, task->aval[0] = -3.0;
    task->aptrb[0] = 4, task->aptre[0] = 6;
    task->aptrb[1] = 6, task->aptre[1] = 6;
    task->aptrb[2] = 0, task->aptre[2] = 1;
    // The surplus counts only the slots after the last one used: 12 - 6 = 6. The hole at 1..3 is
    // not part of it, although only 3 elements are stored.
    task->asurpnz = task->maxnumanz - 6;
    /* one cone {2, 0} stored after a hole */
    task->conemem[1] = 2, task->conemem[2] = 0;
    // The members sit at slots 1..2 of a store of maxnumvar = 3 entries, so nothing is free behind
    // them and conesurp is 0 in spite of the hole at slot 0.
    task->conebeg[0] = 1, task->coneend[0] = 3;
    task->conetype[0] = KRV_CT_RQUAD;
    task->conepar[0] = 0.25;
    // varcone holds the cone index plus one, so cone 0 is written as 1 and a 0 means that the
    // variable is in no cone.
    task->varcone[2] = task->varcone[0] = 1;
    task->numcone = 1;
    task->conesurp = 0;
    ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 2, "x2"), 0);
    ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 0, "c0"), 0);
    ASSERT_EQ(KRV_putname(env, task, KRV_PI_CONE, 0, "k0"), 0);
    const int skc[2] = {KRV_SK_BAS, KRV_SK_LOW}, skx[3] = {KRV_SK_BAS, KRV_SK_LOW, KRV_SK_UPR};
    const int skn[1] = {KRV_SK_SUPBAS};
    const double xc[2] = {7.0, 0.0}, xx[3] = {0.5, 0.0, 0.0}, y[2] = {-1.0, 2.0};
    const double snx[3] = {0.1, 0.2, 0.3};
    // The solution goes in last, because appending constraints or variables would clear its
    // defined flag again.
    ASSERT_EQ(KRV_putsolution(env, task, KRV_SOL_ITR, skc, skx, skn, xc, xx, y, nullptr,
                              nullptr, nullptr, nullptr, snx),
              0);
  }

  // Compares the model by content, not by slot: runs are read through their begin and end fields,
  // so it holds before and after a compaction. The order of elements within a column and of
  // members within a cone must survive too.
  void expect_data_kept() {
    EXPECT_EQ(task->numcon, 2);
    EXPECT_EQ(task->numvar, 3);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(task->c[j], 1.5 + j);
      EXPECT_EQ(task->bkx[j], KRV_BK_RA);
      EXPECT_EQ(task->blx[j], -j);
      EXPECT_EQ(task->bux[j], j + 10);
    }
    EXPECT_EQ(task->bkc[0], KRV_BK_LO);
    EXPECT_EQ(task->blc[0], 1.0);
    EXPECT_EQ(task->cc[1], 3.0);
    EXPECT_EQ(column(0), (std::vector<std::pair<int, double>>{{0, 1.0}, {1, 2.0}}));
    EXPECT_TRUE(column(1).empty());
    EXPECT_EQ(column(2), (std::vector<std::pair<int, double>>{{1, -3.0}}));
    // Stops here if the length is wrong, because the next checks index conemem from conebeg.
    ASSERT_EQ(task->coneend[0] - task->conebeg[0], 2);
    EXPECT_EQ(task->conemem[task->conebeg[0]], 2);
    EXPECT_EQ(task->conemem[task->conebeg[0] + 1], 0);
    EXPECT_EQ(task->conetype[0], KRV_CT_RQUAD);
    EXPECT_EQ(task->conepar[0], 0.25);
    EXPECT_EQ(task->varcone[0], 1);
    EXPECT_EQ(task->varcone[1], 0);
    EXPECT_EQ(task->varcone[2], 1);
    expect_name(KRV_PI_VAR, 2, "x2");
    expect_name(KRV_PI_VAR, 1, "");
    expect_name(KRV_PI_CON, 0, "c0");
    expect_name(KRV_PI_CONE, 0, "k0");
    int isdef = 0;
    EXPECT_EQ(KRV_solutiondef(env, task, KRV_SOL_ITR, &isdef), 0);
    EXPECT_EQ(isdef, 1);
    int skc[2], skx[3], skn[1];
    double xc[2], xx[3], y[2], snx[3];
    ASSERT_EQ(KRV_getsolution(env, task, KRV_SOL_ITR, nullptr, nullptr, skc, skx, skn, xc, xx, y,
                              nullptr, nullptr, nullptr, nullptr, snx),
              0);
    EXPECT_EQ(skc[1], KRV_SK_LOW);
    EXPECT_EQ(skx[2], KRV_SK_UPR);
    EXPECT_EQ(skn[0], KRV_SK_SUPBAS);
    EXPECT_EQ(xc[0], 7.0);
    // SetUp stored 0.0 here and in xx[2]. With a status at a bound the value comes back as that
    // bound: blc[1] = 2.0 for KRV_SK_LOW and bux[2] = 2 + 10 = 12.0 for KRV_SK_UPR.
    EXPECT_EQ(xc[1], 2.0);
    EXPECT_EQ(xx[0], 0.5);
    EXPECT_EQ(xx[2], 12.0);
    EXPECT_EQ(y[0], -1.0);
    EXPECT_EQ(snx[2], 0.3);
  }

  // Lists column j as (row, value) pairs in stored order; equal begin and end give an empty list.
  std::vector<std::pair<int, double>> column(int j) {
    std::vector<std::pair<int, double>> v;
    for (int k = task->aptrb[j]; k < task->aptre[j]; ++k) v.push_back({task->asub[k], task->aval[k]});
    return v;
  }
  // Looks a name up in both directions, from index to name and back. The way back has to work even
  // after a capacity change dropped the map. An empty name stands for an unnamed item and has no
  // index to find.
  void expect_name(int kind, int i, const char *want) {
    char name[32] = "?";
    EXPECT_EQ(KRV_getname(env, task, kind, i, sizeof name, nullptr, name), 0);
    EXPECT_STREQ(name, want);
    if (want[0]) {
      int asgn = 0, idx = -1;
      EXPECT_EQ(KRV_getnameindex(env, task, kind, want, &asgn, &idx), 0);
      EXPECT_EQ(asgn, 1);
      EXPECT_EQ(idx, i);
    }
  }
};

TEST_F(FilledTask, CapacityChangesKeepTheData) {
  expect_data_kept();
  ASSERT_EQ(KRV_putmaxnumvar(env, task, 9), 0);
  EXPECT_EQ(task->maxnumvar, 9);
  EXPECT_EQ(task->conebeg[0], 0) << "members compacted to the front";
  EXPECT_EQ(task->conesurp, 9 - 2);
  expect_data_kept();
  for (int j = 3; j < 9; ++j) {
    EXPECT_EQ(task->c[j], 0.0);
    EXPECT_EQ(task->varcone[j], 0);
    EXPECT_EQ(task->nameidx[KRV_PI_VAR][j], 0);
  }
  ASSERT_EQ(KRV_putmaxnumcon(env, task, 6), 0);
  EXPECT_EQ(task->maxnumcon, 6);
  expect_data_kept();
  // Variable columns come first in these arrays, then the constraint slots. Of the 15 entries only
  // columns 0 and 2 of A hold elements.
  for (int j = 0; j < 6 + 9; ++j) {
    if (j != 0 && j != 2) {
      EXPECT_EQ(task->aptre[j] - task->aptrb[j], 0) << j;
    }
  }
  ASSERT_EQ(KRV_putmaxnumcone(env, task, 3), 0);
  EXPECT_EQ(task->maxnumcone, 3);
  expect_data_kept();
  ASSERT_EQ(KRV_putmaxnumanz(env, task, 5), 0);
  // The setter adds one element per constraint in use: 5 + 2 = 7. Adding maxnumcon, which is 6 by
  // now, would give 11.
  EXPECT_EQ(task->maxnumanz, 5 + 2);
  EXPECT_EQ(task->asurpnz, 7 - 3);
  EXPECT_EQ(task->aptrb[0], 0) << "columns copied in column order";
  // Column 0 takes slots 0..1 and column 1 is empty, so column 2 starts at 2.
  EXPECT_EQ(task->aptrb[2], 2);
  expect_data_kept();
  /* and back down to the counts */
  ASSERT_EQ(KRV_putmaxnumcon(env, task, 2), 0);
  ASSERT_EQ(KRV_putmaxnumcone(env, task, 1), 0);
  ASSERT_EQ(KRV_putmaxnumvar(env, task, 3), 0);
  expect_data_kept();
}

// Each setter is retried with a later allocation failing until it succeeds. It has to obtain its
// new arrays before it gives up an old one, or the pointers and data checked after a failure could
// not still be the old ones. The next setter then works on the enlarged task.
TEST_F(FilledTask, OutOfMemoryInACapacitySetterChangesNothing) {
  for (int setter = 0; setter < 3; ++setter) {
    long k = 1;
    for (;; ++k) {
      /* the maps are dropped by the setters; drop them first to count blocks */
      for (int kind = 0; kind < KRV_PI_MAX; ++kind) KRV_dropnamemap(task, kind);
      const long before = testalloc::live();
      double *c = task->c, *blc = task->blc;
      int32_t *conebeg = task->conebeg;
      testalloc::fail_at() = testalloc::calls() + k;
      int r = setter == 0   ? KRV_putmaxnumvar(env, task, 20)
              : setter == 1 ? KRV_putmaxnumcon(env, task, 20)
                            : KRV_putmaxnumcone(env, task, 3);
      testalloc::fail_at() = 0;
      if (r == 0) break;
      ASSERT_EQ(r, KRV_RES_ERR_SPACE) << setter << " " << k;
      // Compared before expect_data_kept, whose name lookups may allocate a map again.
      EXPECT_EQ(testalloc::live(), before) << "new arrays released";
      EXPECT_EQ(task->c, c);
      EXPECT_EQ(task->blc, blc);
      EXPECT_EQ(task->conebeg, conebeg);
      expect_data_kept();
    }
    EXPECT_GT(k, 5) << setter;
    expect_data_kept();
  }
  EXPECT_EQ(task->maxnumvar, 20);
  EXPECT_EQ(task->maxnumcon, 20);
  EXPECT_EQ(task->maxnumcone, 3);
}

TEST_F(FilledTask, ConeCapacity) {
  int32_t *conebeg = task->conebeg;
  struct {
    int value, result, maxnumcone;
  } rows[] = {
      {0, KRV_RES_ERR_MAXNUMCONE, 2},  /* below numcone: refused before anything is freed */
      {-1, KRV_RES_ERR_MAXNUMCONE, 2},
      {1, 0, 1},
      {50, 0, 3},                      /* lowered to maxnumvar */
  };
  // The rows run in order on one task, so the refused ones expect the capacity of 2 from SetUp.
  // They also have to come first, since conebeg is compared with the pointer taken before any
  // successful change.
  for (auto &r : rows) {
    EXPECT_EQ(KRV_putmaxnumcone(env, task, r.value), r.result) << r.value;
    EXPECT_EQ(task->maxnumcone, r.maxnumcone) << r.value;
    if (r.result) {
      EXPECT_EQ(task->conebeg, conebeg);
      EXPECT_EQ(lasterr(), "KORVA Error 1304   -  The value " + std::to_string(r.value) +
                               " specified for maxnumcone is too small. \n");
    }
    expect_data_kept();
  }
  // The cone is removed by hand, its count and its members' varcone entries together, so that a
  // capacity of 0 is no longer below the count.
  task->numcone = 0;
  task->varcone[0] = task->varcone[2] = 0;
  EXPECT_EQ(KRV_putmaxnumcone(env, task, 0), 0);
  EXPECT_EQ(task->conemem, nullptr);
  EXPECT_EQ(task->varcone, nullptr);
  EXPECT_EQ(task->conebeg, nullptr);
  EXPECT_EQ(task->nameidx[KRV_PI_CONE], nullptr);
  int isdef = 0;
  EXPECT_EQ(KRV_solutiondef(env, task, KRV_SOL_ITR, &isdef), 0);
  EXPECT_EQ(isdef, 1) << "the solution follows the new cone capacity";
}

TEST_F(TaskTest, ElementCapacityBelowTheElementsInUse) {
  ASSERT_EQ(KRV_resizetask(env, task, 0, 12, 0, 10, 0), 0);
  ASSERT_EQ(KRV_append(env, task, 0, 10), 0);
  for (int j = 0; j < 10; ++j) {
    task->asub[j] = 0;
    task->aptrb[j] = j;
    task->aptre[j] = j + 1;
  }
  // Ten columns of one element each fill all 10 slots. There are no constraints, so no extra
  // element was added to the capacity.
  task->asurpnz = 0;
  EXPECT_EQ(KRV_putmaxnumanz(env, task, 0), KRV_RES_ERR_TOO_SMALL_MAXNUMANZ);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1252   -  Maximum number of non zeros allowed in A is too small. 10 is "
            "required. \n");
  EXPECT_EQ(task->maxnumanz, 10);
}

TEST_F(FilledTask, ExpandCompactsTheColumns) {
  /* enough room already: compacted in place */
  int32_t *asub = task->asub;
  // The 6 slots free at the end would already take 2 more elements, yet the columns are still
  // moved together, which raises the surplus from 6 to 9.
  ASSERT_EQ(KRV_expandanz(task, 2), 0);
  EXPECT_EQ(task->asub, asub);
  EXPECT_EQ(task->aptrb[0], 0);
  EXPECT_EQ(task->aptre[0], 2);
  EXPECT_EQ(task->aptrb[2], 2);
  EXPECT_EQ(task->asurpnz, 12 - 3);
  expect_data_kept();
  /* more than the room: a larger store, target max(add, extra) + in use + maxnumcon */
  task->iparval[KRV_IPAR_ALLOC_ADD_ANZ] = 4;
  ASSERT_EQ(KRV_expandanz(task, 20), 0);
  // max(20, 4) = 20 elements to add, 3 in use and 2 constraints make 25, which leaves 22 free.
  EXPECT_EQ(task->maxnumanz, 20 + 3 + 2);
  EXPECT_EQ(task->asurpnz, 22);
  expect_data_kept();
  ASSERT_EQ(KRV_expandanz(task, 1), 0);
  EXPECT_EQ(task->maxnumanz, 25) << "never shrinks";
}

TEST_F(TaskTest, QuadraticStoreCompaction) {
  ASSERT_EQ(KRV_resizetask(env, task, 2, 3, 0, 0, 10), 0);
  ASSERT_EQ(KRV_append(env, task, 1, 2), 0);
  ASSERT_EQ(KRV_append(env, task, 0, 3), 0);
  EXPECT_EQ(task->maxnumqnz, 10);
  EXPECT_EQ(task->surpqnz, 10);
  // These arrays come from the environment's own allocator because the task takes them over and
  // releases them; TearDown expects no block to be left. Their zeros make the run of constraint 0
  // empty.
  task->qcbeg = memman_callocn<int32_t>(env->mm, 2);
  task->qcend = memman_callocn<int32_t>(env->mm, 2);
  /* objective run at 6..7, constraint 1 at 1..3, constraint 0 empty */
  auto put = [&](int k, int i, int j, double v) {
    task->qsubi[k] = i, task->qsubj[k] = j, task->qval[k] = v;
  };
  put(6, 0, 0, 1.0), put(7, 1, 0, 0.5);
  put(1, 2, 2, 3.0), put(2, 2, 1, -1.0), put(3, 0, 0, 4.0);
  task->qobeg = 6, task->qoend = 8;
  task->qcbeg[1] = 1, task->qcend[1] = 4;
  // The objective run ends at slot 8 of 10, so 2 are free behind it. The unused slots 0, 4 and 5
  // are not counted.
  task->surpqnz = 2;
  EXPECT_EQ(KRV_putmaxnumqnz(env, task, 4), KRV_RES_ERR_MAXNUMQNZ) << "5 triplets in use";
  EXPECT_EQ(task->maxnumqnz, 10);
  ASSERT_EQ(KRV_putmaxnumqnz(env, task, 5), 0);
  EXPECT_EQ(task->maxnumqnz, 5);
  EXPECT_EQ(task->surpqnz, 0);
  // Compaction puts the objective's 2 triplets first and the constraints' runs after them, so
  // constraint 1 moves from slots 1..3 to 2..4.
  EXPECT_EQ(task->qobeg, 0);
  EXPECT_EQ(task->qoend, 2);
  EXPECT_EQ(task->qcbeg[0], task->qcend[0]);
  EXPECT_EQ(task->qcbeg[1], 2);
  EXPECT_EQ(task->qcend[1], 5);
  const int wi[] = {0, 1, 2, 2, 0}, wj[] = {0, 0, 2, 1, 0};
  const double wv[] = {1.0, 0.5, 3.0, -1.0, 4.0};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(task->qsubi[k], wi[k]);
    EXPECT_EQ(task->qsubj[k], wj[k]);
    EXPECT_EQ(task->qval[k], wv[k]);
  }
  /* grow form: room for at least 7 more */
  ASSERT_EQ(KRV_resizeqnz(task, 1, 7), 0);
  // 5 triplets in use plus room for 7 more give 12; the following request for 3 fits into those 7
  // and changes nothing.
  EXPECT_EQ(task->maxnumqnz, 12);
  EXPECT_EQ(task->surpqnz, 7);
  ASSERT_EQ(KRV_resizeqnz(task, 1, 3), 0);
  EXPECT_EQ(task->maxnumqnz, 12) << "large enough already";
  /* a growing constraint capacity gives empty runs to the new constraints */
  ASSERT_EQ(KRV_putmaxnumcon(env, task, 8), 0);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(task->qcend[i] - task->qcbeg[i], 0);
  EXPECT_EQ(task->qcbeg[1], 2);
  /* with nothing in use a capacity of 0 releases the store */
  task->qoend = task->qobeg;
  // Only the run ends are moved and surpqnz keeps its old value. The setter still accepts 0, so it
  // counts the triplets in use from the runs.
  task->qcend[1] = task->qcbeg[1];
  ASSERT_EQ(KRV_putmaxnumqnz(env, task, 0), 0);
  EXPECT_EQ(task->qsubi, nullptr);
  EXPECT_EQ(task->maxnumqnz + task->surpqnz, 0);
}

TEST_F(TaskTest, ResizeDropsEverything) {
  ASSERT_EQ(KRV_resizetask(env, task, 3, 4, 2, 5, 6), 0);
  ASSERT_EQ(KRV_append(env, task, 0, 2), 0);
  ASSERT_EQ(KRV_putvartype(env, task, 1, KRV_VAR_TYPE_INT), 0);
  EXPECT_EQ(task->numintvar, 1);
  ASSERT_EQ(KRV_putobjname(env, task, "cost"), 0);
  task->cfix = 2.0;
  // A resize starts the task over: counts, types, names and the fixed objective term are gone,
  // even where the new capacity could have held them.
  ASSERT_EQ(KRV_resizetask(env, task, 1, 2, 5, 0, 0), 0);
  EXPECT_EQ(task->numintvar, 0);
  EXPECT_EQ(task->vartype, nullptr);
  EXPECT_EQ(task->numvar, 0);
  EXPECT_EQ(task->maxnumcone, 2) << "lowered to maxnumvar";
  EXPECT_EQ(task->maxnumanz, 1);
  EXPECT_EQ(task->objname, 0);
  EXPECT_EQ(task->cfix, 0.0);
  // The name buffer is sized with the 5 cones asked for, not the 2 that maxnumcone was lowered to:
  // 16 * 8 + 1 = 129.
  EXPECT_EQ(task->namebufsize, 16 * (1 + 2 + 5) + 1);
  // With all sizes 0 the name formula still leaves one byte, so namebuf stays allocated while c is
  // null.
  ASSERT_EQ(KRV_resizetask(env, task, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(task->c, nullptr);
  EXPECT_NE(task->namebuf, nullptr) << "the empty name is always there";
}

}  // namespace
