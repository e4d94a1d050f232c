/*
 * Checks the validation helpers by their return codes, by the keys they store and by the lines
 * they send to the error stream. Bound keys are tested first as a rule on two infinity flags, then
 * on bounds stored in a task, where the tolerance parameters decide what counts as infinite or
 * fixed. The index and key list checks stop at the first bad element and report it, while
 * normalizing a stored bound returns its code without a message.
 */
#include <gtest/gtest.h>

#include "korva/korva_int.h"
#include "task_fixture.h"

namespace {

TEST(Check, NullHandles) {
  EXPECT_EQ(KRV_checkenv(nullptr), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(KRV_checktask(nullptr), KRV_RES_ERR_NULL_TASK);
}

// An infinite side is dropped from the key: a fixed or ranged bound with an infinite lower side
// becomes an upper bound, and one with no finite side becomes free. A flag for a side the key does
// not use changes nothing. Unknown keys return 0 and stay as they were.
TEST(Check, BoundKeyRules) {
  struct {
    int key, loinf, upinf, valid, want;
  } rows[] = {
      {KRV_BK_LO, 0, 0, 1, KRV_BK_LO}, {KRV_BK_LO, 1, 0, 1, KRV_BK_FR},
      {KRV_BK_LO, 0, 1, 1, KRV_BK_LO}, {KRV_BK_UP, 0, 1, 1, KRV_BK_FR},
      {KRV_BK_UP, 1, 0, 1, KRV_BK_UP}, {KRV_BK_FX, 1, 1, 1, KRV_BK_FR},
      {KRV_BK_FX, 1, 0, 1, KRV_BK_UP}, {KRV_BK_FX, 0, 1, 1, KRV_BK_LO},
      {KRV_BK_RA, 0, 0, 1, KRV_BK_RA}, {KRV_BK_RA, 1, 0, 1, KRV_BK_UP},
      {KRV_BK_FR, 1, 1, 1, KRV_BK_FR}, {5, 0, 0, 0, 5},
      {-1, 1, 1, 0, -1},
  };
  for (auto &r : rows) {
    int key = r.key;
    EXPECT_EQ(KRV_normboundkey(&key, r.loinf, r.upinf), r.valid) << r.key;
    EXPECT_EQ(key, r.want) << r.key << " " << r.loinf << r.upinf;
  }
}

TEST_F(TaskTest, NormalizedStoredBounds) {
  // One constraint and one variable, so that index 0 exists in both sets of bound arrays.
  ASSERT_EQ(KRV_append(env, task, 1, 1), 0);
  ASSERT_EQ(KRV_append(env, task, 0, 1), 0);
  struct {
    int key;
    double bl, bu;
    int want;
  } rows[] = {
      {KRV_BK_RA, -2.0e16, 5.0, KRV_BK_UP},
      {KRV_BK_RA, 1.0, 1.0 + 1.0e-9, KRV_BK_FX},
      {KRV_BK_RA, 1.0, 1.0 + 1.0e-7, KRV_BK_RA},
      {KRV_BK_FX, 1.0e16, 1.0e16, KRV_BK_LO},
      {KRV_BK_LO, -1.0e16, 0.0, KRV_BK_FR}, /* exactly at the tolerance is infinite */
      {KRV_BK_LO, -0.99e16, 0.0, KRV_BK_LO},
      {KRV_BK_UP, 0.0, 1.0e30, KRV_BK_FR},
      {KRV_BK_RA, -1.0e30, 1.0e30, KRV_BK_FR},
      {KRV_BK_FX, 3.0, 3.0, KRV_BK_FX},
      {KRV_BK_FR, 0.0, 0.0, KRV_BK_FR},
  };
  // Each row runs on the variable arrays (0) and on the constraint arrays (1). The sign of an
  // infinite bound matters: a fixed bound at 1.0e16 loses only its upper side and becomes a lower
  // bound. A range of width 1.0e-9 becomes fixed, one of 1.0e-7 stays a range.
  for (int accmode = 0; accmode <= 1; ++accmode)
    for (auto &r : rows) {
      int32_t *bk = accmode ? task->bkc : task->bkx;
      double *bl = accmode ? task->blc : task->blx, *bu = accmode ? task->buc : task->bux;
      bk[0] = r.key, bl[0] = r.bl, bu[0] = r.bu;
      EXPECT_EQ(KRV_normbound(task, accmode, 0), 0);
      EXPECT_EQ(bk[0], r.want) << accmode << ": " << r.key << " [" << r.bl << ", " << r.bu << "]";
      EXPECT_EQ(bl[0], r.bl) << "bounds are not changed";
      EXPECT_EQ(bu[0], r.bu);
    }
  /* the tolerances are the task's parameters */
  task->dparval[KRV_DPAR_DATA_TOL_BOUND_INF] = 10.0;
  // With these values the range [0, 0.4] is narrower than 0.5 and becomes fixed, while a lower
  // bound of -10 reaches the limit and counts as infinite.
  task->dparval[KRV_DPAR_DATA_TOL_X] = 0.5;
  task->bkx[0] = KRV_BK_RA, task->blx[0] = 0.0, task->bux[0] = 0.4;
  EXPECT_EQ(KRV_normbound(task, 0, 0), 0);
  EXPECT_EQ(task->bkx[0], KRV_BK_FX);
  task->bkx[0] = KRV_BK_RA, task->blx[0] = -10.0, task->bux[0] = 0.4;
  EXPECT_EQ(KRV_normbound(task, 0, 0), 0);
  EXPECT_EQ(task->bkx[0], KRV_BK_UP);
  task->bkc[0] = 7;
  EXPECT_EQ(KRV_normbound(task, 1, 0), KRV_RES_ERR_INV_BKC);
  task->bkx[0] = 7;
  EXPECT_EQ(KRV_normbound(task, 0, 0), KRV_RES_ERR_INV_BKX);
  EXPECT_TRUE(err.lines.empty()) << "not echoed";
}

TEST_F(TaskTest, IndexChecks) {
  ASSERT_EQ(KRV_append(env, task, 0, 3), 0);
  struct {
    int kind, index, code;
  } rows[] = {{KRV_PI_VAR, 0, 0},     {KRV_PI_VAR, 2, 0},    {KRV_PI_VAR, 3, 1204},
              {KRV_PI_VAR, -1, 1203}, {KRV_PI_CON, 0, 1204}, {KRV_PI_CONE, 0, 1204},
              {3, 0, 1281},           {-1, 0, 1281}};
  // Three variables make 3 the first index too large. There are no constraints or cones, so index
  // 0 is already too large for them. The six failing rows give one line each, in table order.
  for (auto &r : rows) EXPECT_EQ(KRV_chkindex(task, "j", r.kind, r.index), r.code);
  ASSERT_EQ(err.lines.size(), 6u);
  EXPECT_EQ(err.lines[0],
            "KORVA Error 1204   -  The index value 3 occurring in argument 'j' is too large. \n");
  EXPECT_EQ(err.lines[1],
            "KORVA Error 1203   -  The index value -1 occurring in argument 'j' is too small. \n");
  EXPECT_EQ(err.lines[4], "KORVA Error 1281   -  '3' is an invalid problem item. \n");

  const int list[] = {2, 5, 9, -4};
  EXPECT_EQ(KRV_chkindexlist(task, "sub", 0, 6, 2, list), 0);
  // The first two indices pass and 9 ends the check, so -4 is never reported. An empty or negative
  // count checks nothing and returns 0.
  EXPECT_EQ(KRV_chkindexlist(task, "sub", 0, 6, 4, list), 1204);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1204   -  The index value 9 occurring in argument 'sub' is too large. \n");
  EXPECT_EQ(KRV_chkindexlist(task, "sub", 3, 6, 1, list), 1203) << "below a range from 3";
  EXPECT_EQ(KRV_chkindexlist(task, "sub", 0, 6, 0, list), 0);
  EXPECT_EQ(KRV_chkindexlist(task, "sub", 0, 6, -1, list), 0);
}

TEST_F(TaskTest, BoundKeyLists) {
  const int keys[] = {KRV_BK_LO, KRV_BK_RA, 5, 9};
  EXPECT_EQ(KRV_chkboundkeys(task, "bkx", 0, 2, keys), 0);
  EXPECT_EQ(KRV_chkboundkeys(task, "bkx", 0, 4, keys), KRV_RES_ERR_INV_BKX);
  ASSERT_EQ(err.lines.size(), 1u) << "the keys after the first bad one are not looked at";
  EXPECT_EQ(err.lines[0],
            "KORVA Error 1257   -  An invalid bound key for variable of value of 5 in argument "
            "'bkx' has been specified. \n");
  // The argument name selects the code and the text: the same bad key 5 is a variable error under
  // 'bkx' and a constraint error under 'bkc'.
  EXPECT_EQ(KRV_chkboundkeys(task, "bkc", 1, 4, keys), KRV_RES_ERR_INV_BKC);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1256   -  An invalid bound key for a constraint value of 5 in argument "
            "'bkc' has been specified. \n");
}

}  // namespace
