/* The log and the stop tests of mixed-integer runs. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korva/korvalog.h"
#include "road_script.h"

namespace {

using namespace roads;

// Calls KRV_miolog with figures put straight into the task, so no optimizer has to run. The timers
// and the count in last live as long as one test, and successive calls to log work on the same
// ones.
class MioLogTest : public RoadTest {
 protected:
  void SetUp() override {
    // Has to come first, as the lines after it use the task and the environment.
    RoadTest::SetUp();
    timeext_start(&cpu);
    timeext_wallstart(&wall);
    // The time limit is measured from here; StopsAndTimes moves this value to let a limit pass.
    task->reqstart = timeext_monotonic();
    // Fixed sizes make the computer line of the log the same on any machine.
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_CACHE_SIZE_L1, 32), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_CACHE_SIZE_L2, 256), 0);
  }
  int log(int event) { return KRV_miolog(task, &cpu, &wall, event, &last); }
  void figures(int branch, int relax, int nint, double objint, double objbound) {
    task->iinf[KRV_IINF_MIO_NUM_BRANCH] = branch;
    task->iinf[KRV_IINF_MIO_NUM_RELAX] = relax;
    task->iinf[KRV_IINF_MIO_NUM_INT_SOLUTIONS] = nint;
    task->dinf[KRV_DINF_MIO_OBJ_INT] = objint;
    task->dinf[KRV_DINF_MIO_OBJ_BOUND] = objbound;
  }
  cputimer cpu;
  walltimer wall;
  // The number of relaxations at the last line printed by frequency, updated by KRV_miolog through
  // the pointer.
  int32_t last = 0;
};

TEST_F(MioLogTest, BeginNodesNewSolutionsAndEnd) {
  EXPECT_EQ(log(KRV_CALLBACK_BEGIN_MIO), 0);
  ASSERT_EQ(msg.lines.size(), 9u);
  EXPECT_EQ(msg.lines[0], "Mixed integer optimizer started.\n");
  EXPECT_EQ(msg.lines[1].rfind("Computer   - L1 cache size (kb)     : 32", 0), 0u);
  EXPECT_EQ(msg.lines[8],
            "BRANCHES RELAXS   BEST INT. OBJ.       BEST RELAX. OBJ.     REL. GAP(%) TIME  \n");

  /* frequency 250: a line at 250 relaxations since the last one, not 249 */
  msg.lines.clear();
  figures(3, 249, 0, 0.0, 0.0);
  EXPECT_EQ(log(KRV_CALLBACK_IM_MIO), 0);
  EXPECT_TRUE(msg.lines.empty());
  EXPECT_EQ(last, 0);
  // Without an integer solution the objective column shows NONE, whatever value the figure holds.
  figures(4, 250, 0, 0.0, 9.0);
  EXPECT_EQ(log(KRV_CALLBACK_IM_MIO), 0);
  ASSERT_EQ(msg.lines.size(), 1u);
  EXPECT_EQ(msg.lines[0].substr(0, 60),
            "4        250      NONE                 9.0000000000e+00     ");
  EXPECT_EQ(last, 250);
  // 499 - 250 = 249, one short of the next line.
  figures(5, 499, 0, 0.0, 9.0);
  log(KRV_CALLBACK_IM_MIO);
  EXPECT_EQ(msg.lines.size(), 1u);

  /* a new integer solution prints always and leaves the count alone;
   * objint 10, bound 9: a gap of 10 % */
  msg.lines.clear();
  // Only 50 relaxations after the last line, so the frequency alone would print nothing.
  figures(6, 300, 1, 10.0, 9.0);
  EXPECT_EQ(log(KRV_CALLBACK_NEW_INT_MIO), 0);
  ASSERT_EQ(msg.lines.size(), 1u);
  const std::string line = msg.lines[0];
  EXPECT_EQ(line.substr(0, 72),
            "6        300      1.0000000000e+01     9.0000000000e+00     10.00       ");
  EXPECT_NE(line.find(" 10.00      "), std::string::npos);
  EXPECT_EQ(last, 250);

  /* an integer objective of 0 is divided by 1; nothing before a relaxation */
  msg.lines.clear();
  figures(0, 0, 1, 0.0, -0.5);
  log(KRV_CALLBACK_NEW_INT_MIO);
  EXPECT_EQ(msg.lines[0].substr(0, 60),
            "0        0        0.0000000000e+00     NONE                 ");
  EXPECT_EQ(msg.lines[0].size(), 60u + 7u) << "no gap without a relaxation: " << msg.lines[0];
  msg.lines.clear();
  // With one relaxation solved the bound counts: |0 - (-0.5)| / 1 gives 50 %.
  figures(0, 1, 1, 0.0, -0.5);
  log(KRV_CALLBACK_NEW_INT_MIO);
  EXPECT_NE(msg.lines[0].find(" 50.00      "), std::string::npos) << msg.lines[0];

  msg.lines.clear();
  figures(12, 345, 2, 1.0, 1.0);
  EXPECT_EQ(log(KRV_CALLBACK_END_MIO), 0);
  ASSERT_EQ(msg.lines.size(), 4u);
  EXPECT_EQ(msg.lines[0], "Number of branches           : 12\n");
  EXPECT_EQ(msg.lines[1], "Number of relaxations solved : 345\n");
  EXPECT_EQ(msg.lines[2].rfind("Mixed integer optimizer terminated. Time: ", 0), 0u);
  EXPECT_EQ(msg.lines[3], "\n");

  /* print level 0: nothing */
  msg.lines.clear();
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_PRINT_LEVEL, 0), 0);
  // The range includes 22 and 23, the codes of the two events that print lines above.
  for (int e = 21; e <= 24; ++e) log(e);
  EXPECT_TRUE(msg.lines.empty());
}

TEST_F(MioLogTest, StopsAndTimes) {
  /* the request's times are refreshed */
  EXPECT_EQ(log(KRV_CALLBACK_IM_MIO), 0);
  EXPECT_GE(task->dinf[KRV_DINF_OPTIMIZER_CPUTIME], 0.0);
  EXPECT_EQ(task->dinf[KRV_DINF_MIO_CPUTIME], task->dinf[KRV_DINF_OPTIMIZER_CPUTIME]);

  HostProgress host;
  // The host lets the first event pass and asks to stop at the second, which comes back as the
  // user callback code.
  host.stopat = KRV_CALLBACK_NEW_INT_MIO;
  ASSERT_EQ(KRV_putcallbackfunc(env, task, HostProgress::func, &host), 0);
  EXPECT_EQ(log(KRV_CALLBACK_IM_MIO), 0);
  EXPECT_EQ(log(KRV_CALLBACK_NEW_INT_MIO), KRV_RES_TRM_USER_CALLBACK);
  EXPECT_EQ(host.codes, (std::vector<int>{22, 23})) << "the events are the host's codes";
  // Removed so that the host cannot stop the calls below.
  ASSERT_EQ(KRV_putcallbackfunc(env, task, nullptr, nullptr), 0);

  /* with both a break and a passed limit the break is reported */
  int brk = 1;
  // The function reads brk through its pointer at each call, so changing the variable is enough to
  // raise or drop the break.
  ASSERT_EQ(KRV_putctrlcfunc(env, [](void *h) { return *static_cast<int *>(h); }, &brk), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_CHECK_CTRL_C, KRV_ON), 0);
  ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_OPTIMIZER_MAX_TIME, 0.5), 0);
  // Puts the start one second back, beyond the limit of 0.5, without having to wait.
  task->reqstart -= 1.0;
  EXPECT_EQ(log(KRV_CALLBACK_IM_MIO), KRV_RES_TRM_USER_BREAK);
  brk = 0;
  EXPECT_EQ(log(KRV_CALLBACK_IM_MIO), KRV_RES_TRM_MAX_TIME);
  // With the start restored the same limit is no longer passed, and the run may go on.
  task->reqstart += 1.0;
  EXPECT_EQ(log(KRV_CALLBACK_IM_MIO), 0);
  // The handler points to the local brk, which ends with this test while the environment is still
  // to be torn down.
  env->ctrlcfunc = nullptr;
}

}  // namespace
