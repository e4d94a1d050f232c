/*
 * Checks how a task stores its interior, basic and integer solutions: putting, reading whole or in
 * slices, undefining, moving and freeing them. A solution consists of a key array, a value array,
 * a defined flag and two statuses, and most tests write through one call and read the result
 * through another or straight from the task. Storage has to be made before pointers into it are
 * asked for, and a solution has to be defined before its values can be read. The integer solution
 * holds no duals, and only the interior one holds the cone part. Further tests cover refused
 * input, failing allocations and the errors that end the process.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "korva/korva_int.h"
#include "korva/korva_optimize.h"
#include "task_fixture.h"

namespace {

// Bound value written where a constraint or variable has no bound on that side. The bound key says
// the same, and both are set together.
const double INF = 1.0e30;

/* Capacities 4 constraints, 5 variables, 2 cones; in use 2, 3 and 1, so
 * that the sections are laid out by capacity, not by count.
 *   constraint 0: 1 <= xc <= 5 (RA), constraint 1: free
 *   variable 0: x >= 0 (LO), 1: x <= 4 (UP), 2: x = 2 (FX) */
class SolutionTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // Capacities are raised before anything is appended. They differ from the counts in use, so a
    // layout that used the counts by mistake would put the sections at other offsets.
    ASSERT_EQ(KRV_resizetask(env, task, 4, 5, 2, 0, 0), 0);
    // The third argument selects what is appended: 1 for constraints, 0 for variables.
    ASSERT_EQ(KRV_append(env, task, 1, 2), 0);
    ASSERT_EQ(KRV_append(env, task, 0, 3), 0);
    // The count is set directly and no cone members are given. The tests need only a cone for
    // which a key is stored and checked.
    task->numcone = 1;
    set(task->bkc, task->blc, task->buc, 0, KRV_BK_RA, 1.0, 5.0);
    set(task->bkx, task->blx, task->bux, 0, KRV_BK_LO, 0.0, INF);
    set(task->bkx, task->blx, task->bux, 1, KRV_BK_UP, -INF, 4.0);
    set(task->bkx, task->blx, task->bux, 2, KRV_BK_FX, 2.0, 2.0);
  }
  // Writes key and both bounds of one entry straight into the task's arrays. Nothing checks that
  // they agree, so the caller must pass a matching set.
  static void set(int32_t *bk, double *bl, double *bu, int i, int k, double l, double u) {
    bk[i] = k, bl[i] = l, bu[i] = u;
  }
  int isdef(int w) {
    // Starts at -1 so that a call that left d unset would be told from both valid answers.
    int d = -1;
    EXPECT_EQ(KRV_solutiondef(env, task, w, &d), 0);
    return d;
  }
  /* the input every solution is put with */
  const double xc[2] = {7.0, -3.0}, xx[3] = {9.0, 9.0, 9.0}, y[2] = {1.0, -2.0};
  const double slc[2] = {-1.0, 2.0}, suc[2] = {3.0, -4.0};
  const double slx[3] = {0.5, -0.5, 1.0}, sux[3] = {-2.0, 2.5, 0.0}, snx[3] = {0.1, -0.2, 0.3};
};

TEST_F(SolutionTest, PutAndGetEveryPart) {
  const int skc_bas[2] = {KRV_SK_SUPBAS, KRV_SK_BAS};
  const int skc[2] = {KRV_SK_SUPBAS, KRV_SK_BAS};
  const int skx[3] = {KRV_SK_LOW, KRV_SK_UPR, KRV_SK_FIX};
  // The basic solution needs as many BAS keys as there are constraints, here 2. skc brings one, so
  // variable 0 is made basic for the other; the list skx above would leave the count at 1.
  const int skx_bas[3] = {KRV_SK_BAS, KRV_SK_UPR, KRV_SK_FIX};
  const int skn[1] = {KRV_SK_UPR};
  struct {
    int w;
    const int *skc, *skx;
    std::vector<double> wantxc, wantxx;
  } rows[] = {
      /* SUPBAS 7 clamped into [1, 5]; LOW, UPR, FIX take their bounds */
      {KRV_SOL_ITR, skc, skx, {5.0, -3.0}, {0.0, 4.0, 2.0}},
      {KRV_SOL_BAS, skc_bas, skx_bas, {5.0, -3.0}, {9.0, 4.0, 2.0}},
      {KRV_SOL_INT, skc, skx, {5.0, -3.0}, {0.0, 4.0, 2.0}},
  };
  for (auto &r : rows) {
    // Both statuses are set beforehand to tell the two apart: putting a solution keeps the problem
    // status but resets the solution status to unknown.
    task->prosta[r.w] = KRV_PRO_STA_DUAL_FEAS;
    task->solsta[r.w] = KRV_SOL_STA_OPTIMAL;
    ASSERT_EQ(KRV_putsolution(env, task, r.w, r.skc, r.skx, skn, xc, xx, y, slc, suc, slx, sux,
                              snx),
              0)
        << r.w;
    EXPECT_EQ(isdef(r.w), 1);
    int prosta = -1, solsta = -1, gskc[2] = {-1, -1}, gskx[3] = {-1, -1, -1}, gskn[1] = {-1};
    // -7 is none of the values put or expected, so an entry still holding it afterwards was not
    // written.
    std::vector<double> gxc(2, -7), gxx(3, -7), gy(2, -7), gslc(2, -7), gsuc(2, -7), gslx(3, -7),
        gsux(3, -7), gsnx(3, -7);
    ASSERT_EQ(KRV_getsolution(env, task, r.w, &prosta, &solsta, gskc, gskx, gskn, gxc.data(),
                              gxx.data(), gy.data(), gslc.data(), gsuc.data(), gslx.data(),
                              gsux.data(), gsnx.data()),
              0);
    EXPECT_EQ(prosta, KRV_PRO_STA_DUAL_FEAS) << "the problem status is left as it was";
    EXPECT_EQ(solsta, KRV_SOL_STA_UNKNOWN);
    EXPECT_EQ(std::vector<int>(gskc, gskc + 2), std::vector<int>(r.skc, r.skc + 2));
    EXPECT_EQ(std::vector<int>(gskx, gskx + 3), std::vector<int>(r.skx, r.skx + 3));
    EXPECT_EQ(gxc, r.wantxc) << r.w;
    // A BAS key takes no bound value, so in the basic solution variable 0 keeps its 9, which its
    // single bound x >= 0 allows. With the key LOW it becomes 0 in the other two.
    EXPECT_EQ(gxx, r.wantxx) << r.w;
    if (r.w == KRV_SOL_INT) {
      /* the integer solution has no duals: nothing is written there */
      EXPECT_EQ(gy, std::vector<double>(2, -7));
      EXPECT_EQ(gslx, std::vector<double>(3, -7));
    } else {
      EXPECT_EQ(gy, (std::vector<double>{1.0, -2.0}));
      EXPECT_EQ(gslc, (std::vector<double>{0.0, 2.0})) << "negative parts become 0";
      EXPECT_EQ(gsuc, (std::vector<double>{3.0, 0.0}));
      EXPECT_EQ(gslx, (std::vector<double>{0.5, 0.0, 1.0}));
      EXPECT_EQ(gsux, (std::vector<double>{0.0, 2.5, 0.0}));
    }
    // The cone keys and snx exist in the interior solution only. For the other two the caller's
    // arrays stay as they were.
    if (r.w == KRV_SOL_ITR) {
      EXPECT_EQ(gskn[0], KRV_SK_UPR);
      EXPECT_EQ(gsnx, (std::vector<double>{0.1, -0.2, 0.3})) << "snx is not clamped";
    } else {
      EXPECT_EQ(gskn[0], -1);
      EXPECT_EQ(gsnx, std::vector<double>(3, -7));
    }
  }
  /* NULL outputs are skipped */
  EXPECT_EQ(KRV_getsolution(env, task, KRV_SOL_ITR, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
}

TEST_F(SolutionTest, SectionsFollowTheCapacities) {
  ASSERT_EQ(KRV_makesolution(task, KRV_SOL_ITR), 0);
  int *skc, *skx, *skn;
  double *x[8];
  int prosta, solsta;
  // Counted before the call and again after it, to show that asking for the pointers allocates
  // nothing.
  const long calls = testalloc::calls();
  ASSERT_EQ(KRV_getsolptrs(task, KRV_SOL_ITR, &prosta, &solsta, &skc, &skx, &skn, &x[0], &x[1],
                           &x[2], &x[3], &x[4], &x[5], &x[6], &x[7]),
            0);
  EXPECT_EQ(testalloc::calls(), calls); /* the task's own arrays, nothing copied */
  const int m = 4, n = 5;
  // The three kinds of keys lie one after the other in a single array: skx starts at 4 and skn at
  // 9, although only 2 constraints and 3 variables are in use.
  EXPECT_EQ(skx - skc, m);
  EXPECT_EQ(skn - skc, m + n);
  // Sections in the order xc, xx, y, slc, suc, slx, sux, snx. With m = 4 and n = 5 they start at
  // 0, 4, 9, 13, 17, 21, 26 and 31.
  const long off[8] = {0, m, m + n, 2 * m + n, 3 * m + n, 4 * m + n, 4 * m + 2 * n, 4 * m + 3 * n};
  for (int s = 0; s < 8; ++s) EXPECT_EQ(x[s] - x[0], off[s]) << s;
  ASSERT_EQ(KRV_makesolution(task, KRV_SOL_INT), 0);
  // A marker address that is compared and never followed. It tells an output that was left alone
  // from one that was set to null.
  int *iskn = reinterpret_cast<int *>(0x1);
  double *iy = reinterpret_cast<double *>(0x1);
  ASSERT_EQ(KRV_getsolptrs(task, KRV_SOL_INT, nullptr, nullptr, &skc, &skx, &iskn, &x[0], &x[1],
                           &iy, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(x[1] - x[0], m);
  EXPECT_EQ(iskn, reinterpret_cast<int *>(0x1)) << "parts the integer solution lacks are left";
  EXPECT_EQ(iy, reinterpret_cast<double *>(0x1));
  ASSERT_EQ(KRV_makesolution(task, KRV_SOL_BAS), 0);
  ASSERT_EQ(KRV_getsolptrs(task, KRV_SOL_BAS, nullptr, nullptr, &skc, &skx, &skn, &x[0], &x[1],
                           &x[2], &x[3], &x[4], &x[5], &x[6], &x[7]),
            0);
  // For the basic solution the absent cone parts are set to null, while the integer solution
  // leaves such outputs untouched. A caller cannot rely on one convention for both.
  EXPECT_EQ(skn, nullptr);
  EXPECT_EQ(x[7], nullptr);
  // The sections the basic solution shares with the interior one have the same offsets, here 26
  // for sux.
  EXPECT_EQ(x[6] - x[0], 4 * m + 2 * n);
  EXPECT_EQ(KRV_getsolptrs(task, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            KRV_RES_ERR_WHICHSOL);
  EXPECT_EQ(lasterr(), "KORVA Error 1236   -  3 is not a valid solution code. \n");
}

TEST_F(SolutionTest, Slices) {
  // One BAS key among the constraints and one among the variables make 2, so the same lists are
  // accepted for the basic solution too.
  const int skc[2] = {KRV_SK_SUPBAS, KRV_SK_BAS}, skx[3] = {KRV_SK_BAS, KRV_SK_UPR, KRV_SK_FIX};
  const int skn[1] = {KRV_SK_LOW};
  for (int w = 0; w < KRV_NUMSOL; ++w)
    ASSERT_EQ(KRV_putsolution(env, task, w, skc, skx, skn, xc, xx, y, slc, suc, slx, sux, snx), 0);
  for (int w = 0; w < KRV_NUMSOL; ++w) {
    // Indexed by item code: the eight arrays are passed to KRV_getsolution in the order of the
    // codes, so all[item] is the whole vector that a slice of that item must agree with.
    std::vector<double> all[8];
    for (auto &v : all) v.assign(3, -7);
    ASSERT_EQ(KRV_getsolution(env, task, w, nullptr, nullptr, nullptr, nullptr, nullptr,
                              all[0].data(), all[1].data(), all[2].data(), all[3].data(),
                              all[4].data(), all[5].data(), all[6].data(), all[7].data()),
              0);
    for (int item = 0; item < KRV_SOL_ITEM_MAX; ++item) {
      // The interior solution has every item, the basic one all but snx, and the integer one just
      // xc and xx, which come first in the codes.
      const bool held = w == KRV_SOL_ITR || (w == KRV_SOL_BAS && item != KRV_SOL_ITEM_SNX) ||
                        item <= KRV_SOL_ITEM_XX;
      const bool percon = item == KRV_SOL_ITEM_XC || item == KRV_SOL_ITEM_Y ||
                          item == KRV_SOL_ITEM_SLC || item == KRV_SOL_ITEM_SUC;
      // Number of entries in use, 2 per constraint item and 3 per variable item. It bounds the
      // slice, not the capacity.
      const int count = percon ? 2 : 3;
      // One entry longer than the largest slice, so that a write past its end lands in a -9 that
      // can be checked.
      std::vector<double> v(4, -9);
      int r = KRV_getsolutionslice(env, task, w, item, 0, count, v.data());
      if (!held) {
        EXPECT_EQ(r, KRV_RES_ERR_SOLITEM) << w << " " << item;
        EXPECT_EQ(lasterr(), "KORVA Error 1237   -  " + std::to_string(item) +
                                 " is not a valid solution item code for solution " +
                                 std::to_string(w) + ". \n");
        continue;
      }
      ASSERT_EQ(r, 0) << w << " " << item;
      for (int k = 0; k < count; ++k) EXPECT_EQ(v[k], all[item][k]) << w << " " << item << k;
      EXPECT_EQ(v[count], -9) << "nothing beyond the slice";
      v.assign(4, -9);
      EXPECT_EQ(KRV_getsolutionslice(env, task, w, item, 1, count, v.data()), 0);
      EXPECT_EQ(v[0], all[item][1]) << "entry first goes to values[0]";
      v.assign(4, -9);
      // An empty range is no error, even when first equals the number of entries or lies above
      // last. It must leave the output alone.
      EXPECT_EQ(KRV_getsolutionslice(env, task, w, item, 2, 2, v.data()), 0);
      EXPECT_EQ(KRV_getsolutionslice(env, task, w, item, 2, 1, v.data()), 0);
      EXPECT_EQ(v[0], -9) << "first >= last copies nothing";
      // An invalid first gives its code silently, while an invalid last also prints a message. The
      // number of error lines is kept to see the difference.
      const size_t nerr = err.lines.size();
      EXPECT_EQ(KRV_getsolutionslice(env, task, w, item, -1, 1, v.data()), KRV_RES_ERR_FIRST);
      EXPECT_EQ(err.lines.size(), nerr) << "1261 is not echoed";
      // For a constraint item last becomes 3, which is within the capacity of 4 but beyond the 2
      // entries in use, and is refused.
      EXPECT_EQ(KRV_getsolutionslice(env, task, w, item, 0, count + 1, v.data()), KRV_RES_ERR_LAST);
      EXPECT_EQ(lasterr(), "KORVA Error 1262   -  Invalid last. \n");
      EXPECT_EQ(v[0], -9);
    }
  }
  std::vector<double> v(4);
  // The item codes run from 0 to 7, so both 8 and -1 lie just outside.
  EXPECT_EQ(KRV_getsolutionslice(env, task, KRV_SOL_ITR, 8, 0, 1, v.data()), KRV_RES_ERR_SOLITEM);
  EXPECT_EQ(KRV_getsolutionslice(env, task, KRV_SOL_ITR, -1, 0, 1, v.data()), KRV_RES_ERR_SOLITEM);
  EXPECT_EQ(KRV_getsolutionslice(env, task, 5, 0, 0, 1, v.data()), KRV_RES_ERR_WHICHSOL);
  // The first flag undefines the interior solution alone. Its arrays stay, yet its values can no
  // longer be read.
  KRV_undefsolutions(task, 1, 0, 0);
  EXPECT_EQ(KRV_getsolutionslice(env, task, KRV_SOL_ITR, 0, 0, 1, v.data()),
            KRV_RES_ERR_UNDEF_SOLUTION);
  EXPECT_EQ(lasterr(), "KORVA Error 1265   -  The solution with code 0 is not defined. \n");
}

TEST_F(SolutionTest, BasicSolutionNeedsOneBasicKeyPerConstraint) {
  // Both BAS keys come from the constraints and no variable is basic, which meets the count of 2
  // exactly.
  const int skc[2] = {KRV_SK_BAS, KRV_SK_BAS}, skx[3] = {KRV_SK_LOW, KRV_SK_UPR, KRV_SK_FIX};
  ASSERT_EQ(KRV_putsolution(env, task, KRV_SOL_BAS, skc, skx, nullptr, xc, xx, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(isdef(KRV_SOL_BAS), 1);
  // Only constraint 0 is basic now, giving 1 where 2 are expected. The solution put just before
  // was defined, so the check further down shows that the refusal cleared it.
  const int short_skc[2] = {KRV_SK_BAS, KRV_SK_SUPBAS};
  EXPECT_EQ(KRV_putsolution(env, task, KRV_SOL_BAS, short_skc, skx, nullptr, xc, xx, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr),
            KRV_RES_ERR_BASIS);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1266   -  1 number of basis variables are specified. 2 are expected. \n");
  EXPECT_EQ(isdef(KRV_SOL_BAS), 0) << "a refused solution is undefined";
  /* one too many is refused as well; the interior solution has no such rule */
  const int many_skx[3] = {KRV_SK_BAS, KRV_SK_UPR, KRV_SK_FIX};
  EXPECT_EQ(KRV_putsolution(env, task, KRV_SOL_BAS, skc, many_skx, nullptr, xc, xx, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr),
            KRV_RES_ERR_BASIS);
  const int skn[1] = {KRV_SK_SUPBAS};
  // The key lists that were refused for the basic solution with a count of 1 are accepted here.
  EXPECT_EQ(KRV_putsolution(env, task, KRV_SOL_ITR, short_skc, skx, skn, xc, xx, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
}

TEST_F(SolutionTest, KeysTheBoundsDoNotAllow) {
  // A set of keys that fits the bounds. Each row of the table replaces at most one key, or leaves
  // out one list, so the error can come from that change alone.
  const int skc[2] = {KRV_SK_BAS, KRV_SK_BAS}, skx[3] = {KRV_SK_LOW, KRV_SK_UPR, KRV_SK_FIX};
  const int skn[1] = {KRV_SK_SUPBAS};
  // One row per case: the solution, the replaced keys, the lists passed as null, and the wanted
  // code with its message. Constraint 1 is free, so LOW and UPR name bounds it lacks. Variable 0
  // has just a lower bound and refuses UPR, while variable 1 has just an upper one and refuses LOW
  // and FIX. The message names the first entry that fails, which is index 0 for a missing list.
  struct {
    int w;
    int skc1, skx0, skx1, skn0;
    bool nullskc, nullskx;
    int code;
    const char *line;
  } rows[] = {
      {KRV_SOL_ITR, KRV_SK_LOW, -1, -1, -1, false, false, 1267, " Invalid value at skc[1]. "},
      {KRV_SOL_ITR, KRV_SK_UPR, -1, -1, -1, false, false, 1267, " Invalid value at skc[1]. "},
      {KRV_SOL_ITR, KRV_SK_UNK, -1, -1, -1, false, false, 1267, " Invalid value at skc[1]. "},
      {KRV_SOL_ITR, KRV_SK_INF, -1, -1, -1, false, false, 1267, " Invalid value at skc[1]. "},
      {KRV_SOL_ITR, 9, -1, -1, -1, false, false, 1267, " Invalid value at skc[1]. "},
      {KRV_SOL_ITR, -1, -1, -1, -1, false, false, 0, nullptr},
      {KRV_SOL_ITR, -1, KRV_SK_UPR, -1, -1, false, false, 1268, " Invalid value at skx[0]. "},
      {KRV_SOL_ITR, -1, -1, KRV_SK_LOW, -1, false, false, 1268, " Invalid value at skx[1]. "},
      {KRV_SOL_ITR, -1, -1, KRV_SK_FIX, -1, false, false, 1268, " Invalid value at skx[1]. "},
      {KRV_SOL_ITR, -1, -1, -1, KRV_SK_BAS, false, false, 1274, " Invalid value at skn[0]. "},
      {KRV_SOL_ITR, -1, -1, -1, KRV_SK_FIX, false, false, 1274, " Invalid value at skn[0]. "},
      {KRV_SOL_INT, -1, -1, -1, KRV_SK_BAS, false, false, 0, nullptr}, /* no cones there */
      {KRV_SOL_INT, -1, -1, -1, -1, false, true, 1268, " Invalid value at skx[0]. "},
      {KRV_SOL_BAS, -1, -1, -1, -1, true, false, 1267, " Invalid value at skc[0]. "},
  };
  for (auto &r : rows) {
    /* -1: the valid key of the base lists */
    int c[2] = {skc[0], r.skc1 >= 0 ? r.skc1 : skc[1]};
    int x[3] = {r.skx0 >= 0 ? r.skx0 : skx[0], r.skx1 >= 0 ? r.skx1 : skx[1], skx[2]};
    int n[1] = {r.skn0 >= 0 ? r.skn0 : skn[0]};
    // Set beforehand so that the check after the call is meaningful: a refused put must clear the
    // flag, an accepted one must leave the solution defined.
    task->soldef[r.w] = 1;
    int got = KRV_putsolution(env, task, r.w, r.nullskc ? nullptr : c, r.nullskx ? nullptr : x, n,
                              xc, xx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(got, r.code) << r.w << " " << (r.line ? r.line : "");
    EXPECT_EQ(isdef(r.w), r.code == 0);
    if (r.line) {
      // The message text begins with a blank of its own, so two blanks follow the dash.
      std::string want = "KORVA Error " + std::to_string(r.code) + "   - " + r.line + "\n";
      EXPECT_EQ(lasterr(), want);
    }
  }
}

TEST_F(SolutionTest, MissingValuesAndClamping) {
  const int skc[2] = {KRV_SK_SUPBAS, KRV_SK_BAS};
  const int skx[3] = {KRV_SK_LOW, KRV_SK_SUPBAS, KRV_SK_FIX};
  const int skn[1] = {KRV_SK_LOW};
  // Every value array is null here. Missing values count as 0 and then go through the same
  // clamping as given ones.
  ASSERT_EQ(KRV_putsolution(env, task, KRV_SOL_ITR, skc, skx, skn, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  double gxc[2], gxx[3], gy[2], gsnx[3];
  ASSERT_EQ(KRV_getsolution(env, task, KRV_SOL_ITR, nullptr, nullptr, nullptr, nullptr, nullptr,
                            gxc, gxx, gy, nullptr, nullptr, nullptr, nullptr, gsnx),
            0);
  EXPECT_EQ(gxc[0], 1.0) << "0 raised to the finite lower bound";
  EXPECT_EQ(gxc[1], 0.0);
  EXPECT_EQ(gxx[0], 0.0);
  EXPECT_EQ(gxx[1], 0.0) << "0 is below the upper bound 4";
  // The key FIX takes the bound 2 whatever the input was, so a missing value does no harm there.
  EXPECT_EQ(gxx[2], 2.0);
  EXPECT_EQ(gy[0], 0.0);
  EXPECT_EQ(gsnx[2], 0.0);
  /* a superbasic value above a finite upper bound is the bound */
  const double big[3] = {9.0, 9.0, 9.0};
  ASSERT_EQ(KRV_putsolution(env, task, KRV_SOL_ITR, skc, skx, skn, nullptr, big, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  // Entry 1 is read as a slice of length one and arrives in gxx[0]. The 9 put for it was lowered
  // to 4.
  ASSERT_EQ(KRV_getsolutionslice(env, task, KRV_SOL_ITR, KRV_SOL_ITEM_XX, 1, 2, gxx), 0);
  EXPECT_EQ(gxx[0], 4.0);
}

// Reading an undefined solution and using a number that names no solution are separate errors.
// Both are checked before any solution has been put.
TEST_F(SolutionTest, UndefinedSolutionsAndBadNumbers) {
  for (int w = 0; w < KRV_NUMSOL; ++w) EXPECT_EQ(isdef(w), 0);
  int d;
  EXPECT_EQ(KRV_solutiondef(env, task, 3, &d), KRV_RES_ERR_WHICHSOL);
  EXPECT_EQ(KRV_solutiondef(env, task, -1, &d), KRV_RES_ERR_WHICHSOL);
  EXPECT_TRUE(err.lines.empty()) << "not echoed";
  double v[3];
  EXPECT_EQ(KRV_getsolution(env, task, KRV_SOL_BAS, nullptr, nullptr, nullptr, nullptr, nullptr,
                            v, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            KRV_RES_ERR_UNDEF_SOLUTION);
  EXPECT_EQ(lasterr(), "KORVA Error 1265   -  The solution with code 1 is not defined. \n");
  EXPECT_EQ(KRV_getsolution(env, task, 7, nullptr, nullptr, nullptr, nullptr, nullptr, v, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            KRV_RES_ERR_WHICHSOL);
  EXPECT_EQ(KRV_putsolution(env, task, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr),
            KRV_RES_ERR_WHICHSOL);
  // The item 0 is valid, so the solution number alone causes the refusal.
  EXPECT_EQ(KRV_checksolitem(env, task, 4, 0), KRV_RES_ERR_WHICHSOL);
  /* a flag alone does not define a solution that has no arrays */
  task->soldef[KRV_SOL_ITR] = 1;
  // With nonzero capacities a solution counts as defined only if it has both its flag and its
  // arrays. Here no arrays were ever made.
  EXPECT_EQ(isdef(KRV_SOL_ITR), 0);
  // Both handles are null, and the answer is the code for the task.
  EXPECT_EQ(KRV_getsolution(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            KRV_RES_ERR_NULL_TASK);
}

// Runs on the plain fixture, where no capacities were reserved. With nothing to store, a solution
// exists without arrays, which is the opposite of the case above where a flag without arrays was
// not enough.
TEST_F(TaskTest, ZeroCapacitiesNeedNoStorage) {
  for (int w = 0; w < KRV_NUMSOL; ++w) {
    int exists = 0, d = -1;
    EXPECT_EQ(KRV_havesolution(task, w, &exists), 0);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(KRV_solutiondef(env, task, w, &d), 0);
    EXPECT_EQ(d, 0);
    task->soldef[w] = 1;
    EXPECT_EQ(KRV_solutiondef(env, task, w, &d), 0);
    EXPECT_EQ(d, 1) << "the defined flag alone";
    // Null lists are accepted because there are no entries to check. The basic solution passes as
    // well, since 0 basic keys match 0 constraints.
    EXPECT_EQ(KRV_putsolution(env, task, w, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    int *skc = reinterpret_cast<int *>(0x1);
    EXPECT_EQ(KRV_getsolptrs(task, w, nullptr, nullptr, &skc, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(skc, reinterpret_cast<int *>(0x1)) << "no pointer is set";
  }
}

/* Freeing a solution undefines it; moving it to new capacities does not. */
TEST_F(SolutionTest, FreedSolutionIsNotDefined) {
  // One basic constraint and one basic variable, so the same keys serve all three solutions.
  const int skc[2] = {KRV_SK_SUPBAS, KRV_SK_BAS};
  const int skx[3] = {KRV_SK_BAS, KRV_SK_UPR, KRV_SK_FIX};
  const int skn[1] = {KRV_SK_UPR};
  for (int w = 0; w < KRV_NUMSOL; ++w) {
    SCOPED_TRACE(w);
    ASSERT_EQ(KRV_putsolution(env, task, w, skc, skx, skn, xc, xx, y, slc, suc, slx, sux,
                              snx),
              0);
    ASSERT_EQ(isdef(w), 1);
  }
  /* a move to larger capacities keeps the flag */
  ASSERT_EQ(KRV_resizesolution(task, 6, 7, 3), 0);
  // The new capacities 6, 7 and 3 exceed the old 4, 5 and 2, so the arrays had to move while the
  // flags stayed.
  for (int w = 0; w < KRV_NUMSOL; ++w) EXPECT_EQ(isdef(w), 1) << w;
  ASSERT_EQ(KRV_freesolution(task, KRV_SOL_BAS), 0);
  EXPECT_EQ(isdef(KRV_SOL_BAS), 0);
  // The flag is read directly as well, because the call above would also answer 0 for a flag left
  // on without arrays. Such a flag would define the solution again as soon as its arrays were
  // made.
  EXPECT_EQ(task->soldef[KRV_SOL_BAS], 0);
  EXPECT_EQ(isdef(KRV_SOL_ITR), 1);
  /* the report takes the interior solution, not the freed basic one */
  EXPECT_EQ(KRV_infeasreport(task, KRV_STREAM_LOG, 3), 0);
  ASSERT_EQ(KRV_freesolutions(task), 0);
  for (int w = 0; w < KRV_NUMSOL; ++w) EXPECT_EQ(task->soldef[w], 0) << w;
}

// The two arguments say which side has lost its claim, primal or dual, and a status keeps whatever
// the other side still supports. OPTIMAL without its primal part becomes DUAL_FEAS, without its
// dual part PRIM_FEAS, and without both UNKNOWN. A primal infeasibility certificate is dropped by
// the primal flag and a dual one by the dual flag. NEAR_OPTIMAL and INTEGER_OPTIMAL stay even when
// both flags are set.
TEST_F(TaskTest, StatusDowngrade) {
  struct {
    int start, primal, dual, want;
  } rows[] = {
      {KRV_SOL_STA_OPTIMAL, 1, 0, KRV_SOL_STA_DUAL_FEAS},
      {KRV_SOL_STA_OPTIMAL, 0, 1, KRV_SOL_STA_PRIM_FEAS},
      {KRV_SOL_STA_OPTIMAL, 1, 1, KRV_SOL_STA_UNKNOWN},
      {KRV_SOL_STA_PRIM_AND_DUAL_FEAS, 1, 0, KRV_SOL_STA_DUAL_FEAS},
      {KRV_SOL_STA_PRIM_AND_DUAL_FEAS, 1, 1, KRV_SOL_STA_UNKNOWN},
      {KRV_SOL_STA_PRIM_FEAS, 1, 0, KRV_SOL_STA_UNKNOWN},
      {KRV_SOL_STA_PRIM_FEAS, 0, 1, KRV_SOL_STA_PRIM_FEAS},
      {KRV_SOL_STA_PRIM_INFEAS_CER, 1, 0, KRV_SOL_STA_UNKNOWN},
      {KRV_SOL_STA_PRIM_INFEAS_CER, 0, 1, KRV_SOL_STA_PRIM_INFEAS_CER},
      {KRV_SOL_STA_DUAL_FEAS, 0, 1, KRV_SOL_STA_UNKNOWN},
      {KRV_SOL_STA_DUAL_INFEAS_CER, 0, 1, KRV_SOL_STA_UNKNOWN},
      {KRV_SOL_STA_DUAL_INFEAS_CER, 1, 1, KRV_SOL_STA_UNKNOWN},
      {KRV_SOL_STA_NEAR_OPTIMAL, 1, 1, KRV_SOL_STA_NEAR_OPTIMAL},
      {KRV_SOL_STA_INTEGER_OPTIMAL, 1, 1, KRV_SOL_STA_INTEGER_OPTIMAL},
      {KRV_SOL_STA_OPTIMAL, 0, 0, KRV_SOL_STA_OPTIMAL},
  };
  for (auto &r : rows) {
    // All statuses are set anew for each row, as the row before has changed them.
    for (int w = 0; w < KRV_NUMSOL; ++w) {
      task->soldef[w] = 1;
      task->solsta[w] = r.start;
      task->prosta[w] = KRV_PRO_STA_PRIM_AND_DUAL_FEAS;
    }
    KRV_downgradesolutions(task, r.primal, r.dual);
    for (int w = KRV_SOL_ITR; w <= KRV_SOL_BAS; ++w) {
      EXPECT_EQ(task->solsta[w], r.want) << r.start << " " << r.primal << r.dual;
      // When the solution status changes, the problem status is expected to carry the same number.
      // When it does not, the problem status is left alone as well.
      EXPECT_EQ(task->prosta[w], r.want == r.start ? KRV_PRO_STA_PRIM_AND_DUAL_FEAS : r.want);
      EXPECT_EQ(task->soldef[w], 1) << "the defined flag stays";
    }
    EXPECT_EQ(task->solsta[KRV_SOL_INT], r.start) << "the integer solution is never touched";
  }
  /* an undefined solution keeps its status */
  task->soldef[KRV_SOL_BAS] = 0;
  task->solsta[KRV_SOL_BAS] = KRV_SOL_STA_OPTIMAL;
  KRV_downgradesolutions(task, 1, 1);
  EXPECT_EQ(task->solsta[KRV_SOL_BAS], KRV_SOL_STA_OPTIMAL);
}

// The flags stand for the interior solution, the basic solution and lustate, in this order. No
// flag reaches the integer solution, which stays defined throughout.
TEST_F(TaskTest, UndefineFlags) {
  for (int w = 0; w < KRV_NUMSOL; ++w) task->soldef[w] = 1;
  // Any nonzero number would do. It has to survive a call without the third flag and become 0 with
  // it.
  task->lustate = 5;
  KRV_undefsolutions(task, 0, 1, 0);
  EXPECT_EQ(task->soldef[KRV_SOL_ITR], 1);
  EXPECT_EQ(task->soldef[KRV_SOL_BAS], 0);
  EXPECT_EQ(task->lustate, 5);
  KRV_undefsolutions(task, 1, 0, 1);
  EXPECT_EQ(task->soldef[KRV_SOL_ITR], 0);
  EXPECT_EQ(task->soldef[KRV_SOL_INT], 1);
  EXPECT_EQ(task->lustate, 0);
}

// Passes the library's error lines on to stderr, the only output that the death tests below can
// match against.
int to_stderr(void *, const char *line) {
  fputs(line, stderr);
  return 0;
}

TEST_F(SolutionTest, AbsentBasicSolutionIsFatal) {
  // The statement runs in a child process, so linking the stream and ending the process do not
  // touch this test's own environment. Unlike an invalid solution number, which returns a code, a
  // valid one whose arrays were never made ends the process with exit code 1.
  EXPECT_EXIT(
      {
        KRV_linkfunctostream(env, KRV_STREAM_ERR, nullptr, to_stderr);
        int *skc;
        KRV_getsolptrs(task, KRV_SOL_BAS, nullptr, nullptr, &skc, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      },
      ::testing::ExitedWithCode(1), "Msg. : Basic soltion is not defined");
}

// A capacity of 1 constraint is below the 2 in use, so moving the solution would lose entries.
// This ends the process instead of returning an error code.
TEST_F(SolutionTest, CapacityBelowTheCountsIsFatal) {
  ASSERT_EQ(KRV_makesolution(task, KRV_SOL_INT), 0);
  EXPECT_EXIT(
      {
        KRV_linkfunctostream(env, KRV_STREAM_ERR, nullptr, to_stderr);
        KRV_resizesolution(task, 1, 5, 2);
      },
      ::testing::ExitedWithCode(1),
      "Msg. : numcon: 2 numvar: 3 numcone: 1 maxnumvar: 5 maxnumcon: maxnumcone: 1");
}

TEST_F(SolutionTest, OutOfMemoryWhileMaking) {
  const long before = testalloc::live();
  // Making a solution takes two allocations, one for the keys and one for the values. Round 1
  // fails the first and round 2 the second, after the first has succeeded.
  for (long k = 1; k <= 2; ++k) {
    testalloc::fail_at() = testalloc::calls() + k;
    EXPECT_EQ(KRV_makesolution(task, KRV_SOL_ITR), KRV_RES_ERR_SPACE);
    testalloc::fail_at() = 0;
    // Neither pointer may remain after a failure, and the count of live blocks must be as before.
    // In round 2 this means that the block already obtained is given back.
    EXPECT_EQ(task->solsk[KRV_SOL_ITR], nullptr);
    EXPECT_EQ(task->solval[KRV_SOL_ITR], nullptr);
    EXPECT_EQ(testalloc::live(), before);
  }
  // The failed attempts must leave the task in a state where the same call can succeed.
  EXPECT_EQ(KRV_makesolution(task, KRV_SOL_ITR), 0);
  // Remembered to compare addresses: a second call must not replace the arrays, since pointers
  // handed out earlier would then lead nowhere.
  int32_t *sk = task->solsk[KRV_SOL_ITR];
  EXPECT_EQ(KRV_makesolution(task, KRV_SOL_ITR), 0);
  EXPECT_EQ(task->solsk[KRV_SOL_ITR], sk) << "an existing solution is kept";
}

}  // namespace
