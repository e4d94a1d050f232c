/* Callbacks of a scripted search: information items, log, host progress
 * function, break and time limits. */
#include <chrono>

#include "mio_support.h"

namespace {

using standin::step;

/* Records the progress codes the host sees and answers stop at one. */
struct host {
  // Codes in order of arrival, including the one that is answered with a stop.
  std::vector<int> codes;
  // HostStopsAtTheFirstNode is the one test that changes this; the others let the host answer 0
  // throughout.
  int stopat = -1;
  // Static so that it can be registered as a plain function pointer; the host object comes back
  // through the handle. A nonzero answer asks for a stop.
  static int func(KRVenv_t, KRVtask_t, void *h, int code) {
    auto *p = static_cast<host *>(h);
    p->codes.push_back(code);
    return code == p->stopat;
  }
  int count(int code) const { return (int)std::count(codes.begin(), codes.end(), code); }
};

// Builds a step for the progress callback: the values by item number, the item numbers whose reads
// fail, and a delay.
step progress(std::map<int, double> items, std::set<int> failing = {}, double delay = 0.0) {
  step s;
  s.items = std::move(items);
  s.failing = std::move(failing);
  s.delay = delay;
  return s;
}
// Builds a step for the new-solution callback, which mip marks. It carries the objective itself
// besides the items.
step newsolution(double obj, std::map<int, double> items = {}) {
  step s;
  s.mip = true;
  s.obj = obj;
  s.items = std::move(items);
  return s;
}

class MioCallbacks : public mio::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    if (!sin) return;
    load(mio::knapsack());
    script(0, 1, {1, 0, 1, 1, 0, 0}, {0});
    KRV_putcallbackfunc(env, task, host::func, &h);
  }
  // The value starts at -1, which no test here expects, so a read that stores nothing does not
  // pass unnoticed.
  int iinf(int item) {
    int v = -1;
    EXPECT_EQ(KRV_getintinf(env, task, item, &v), 0);
    return v;
  }
  double dinf(int item) {
    double v = -1;
    EXPECT_EQ(KRV_getdouinf(env, task, item, &v), 0);
    return v;
  }
  bool intdefined() {
    int isdef = -1;
    EXPECT_EQ(KRV_solutiondef(env, task, KRV_SOL_INT, &isdef), 0);
    return isdef == 1;
  }
  host h;
};

TEST_F(MioCallbacks, HostStopsAtTheFirstNode) {
  MIO_NEED_STANDIN();
  // Three steps are scripted although one should run, so a stop that is ignored would show in the
  // call count.
  sin->sc.steps = {progress({}), progress({}), progress({})};
  h.stopat = KRV_CALLBACK_IM_MIO;
  EXPECT_EQ(optimize(), KRV_RES_TRM_USER_CALLBACK);
  EXPECT_EQ(sin->progresscalls, 1) << "the search ends at the callback's -1";
  EXPECT_EQ(h.codes, (std::vector<int>{KRV_CALLBACK_BEGIN_MIO, KRV_CALLBACK_IM_MIO,
                                       KRV_CALLBACK_END_MIO}));
  EXPECT_TRUE(intdefined()) << "a stop is an accepted end";
}

/* The stand-in ends a stopped search with code 29 whatever the script says. */
TEST_F(MioCallbacks, BreakIsAnAcceptedEnd) {
  MIO_NEED_STANDIN();
  int polls = 0;
  // Answers 0 to the first poll and 1 from the second on, so the search gets started and is then
  // broken off. The count lives in the test and arrives through the handle.
  auto brk = [](void *handle) -> int { return ++*static_cast<int *>(handle) >= 2; };
  ASSERT_EQ(KRV_putctrlcfunc(env, brk, &polls), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_CHECK_CTRL_C, 1), 0);
  sin->sc.steps = {progress({}), progress({}), progress({}), progress({})};
  EXPECT_EQ(optimize(), KRV_RES_TRM_USER_BREAK);
  EXPECT_EQ(sin->progresscalls, 1) << "the first progress call sees the break";
  EXPECT_TRUE(intdefined());
  int prosta, solsta;
  ASSERT_EQ(KRV_getsolution(env, task, KRV_SOL_INT, &prosta, &solsta, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
            0);
  EXPECT_EQ(solsta, KRV_SOL_STA_INTEGER_OPTIMAL);
  // The handle points at the local variable polls, so the function is unregistered before that
  // variable goes out of scope.
  KRV_putctrlcfunc(env, nullptr, nullptr);
}

TEST_F(MioCallbacks, NoIntegerSolutionYet) {
  MIO_NEED_STANDIN();
  // Item 7 is 0 in both steps, so the 123.0 offered as item 10 must not be taken for the objective
  // of a solution.
  sin->sc.steps = {progress({{7, 0}, {8, 1}, {10, 123.0}}), progress({{7, 0}, {8, 1}})};
  EXPECT_EQ(optimize(), 0);
  EXPECT_EQ(dinf(KRV_DINF_MIO_OBJ_INT), 0.0);
  EXPECT_EQ(iinf(KRV_IINF_MIO_NUM_INT_SOLUTIONS), 0);
  EXPECT_EQ(h.count(KRV_CALLBACK_NEW_INT_MIO), 0);
  EXPECT_EQ(h.count(KRV_CALLBACK_IM_MIO), 2);
}

/* Two integer solutions seen by both callbacks, in either order, count
 * twice; event 23 only when the progress callback counts one. */
TEST_F(MioCallbacks, IntegerSolutionsCountOnce) {
  MIO_NEED_STANDIN();
  // Item 10 repeats the objective that the matching newsolution step carries, which is how one
  // solution gets reported through both callbacks.
  const std::map<int, double> first = {{7, 1}, {8, 1}, {10, -20.0}},
                              second = {{7, 1}, {8, 1}, {10, -25.0}};
  struct {
    const char *order;
    std::vector<step> steps;
    // The number of KRV_CALLBACK_NEW_INT_MIO codes the host should see. It differs between the
    // orders although the solution count is 2 in each.
    int events23;
  } cases[] = {
      {"new-solution callback first",
       {newsolution(-20.0), progress(first), progress({{8, 0}}), newsolution(-25.0),
        progress(second)},
       0},
      {"progress callback first",
       {progress(first), newsolution(-20.0), progress({{8, 0}}), progress(second),
        newsolution(-25.0)},
       2},
      /* a read of item 10 that fails counts nothing; the next one counts */
      {"failed read",
       {progress(first, {10}), progress(first), progress(second, {7}), progress(second)},
       2},
  };
  // The fixture is shared by the rounds, so the script is set again after the reset and the
  // recorded codes are cleared. In the failed-read case the first and third steps count nothing,
  // while the second and fourth count -20 and -25.
  for (auto &cs : cases) {
    SCOPED_TRACE(cs.order);
    sin->reset();
    script(0, 1, {1, 0, 1, 1, 0, 0}, {0});
    sin->sc.steps = cs.steps;
    h.codes.clear();
    EXPECT_EQ(optimize(), 0);
    EXPECT_EQ(iinf(KRV_IINF_MIO_NUM_INT_SOLUTIONS), 2);
    EXPECT_EQ(dinf(KRV_DINF_MIO_OBJ_INT), -25.0);
    EXPECT_EQ(h.count(KRV_CALLBACK_NEW_INT_MIO), cs.events23);
  }
}

TEST_F(MioCallbacks, CountersAndLog) {
  MIO_NEED_STANDIN();
  sin->sc.steps = {progress({{5, 30.0}, {6, 4}, {9, 7}}),
                   newsolution(24.0, {{5, 26.0}, {6, 8}, {9, 11}}),
                   progress({{5, 25.0}, {6, 9}, {9, 12}}),
                   /* failed reads leave the items as they were */
                   progress({{5, 99.0}, {6, 99}, {9, 99}}, {5, 6, 9})};
  EXPECT_EQ(optimize(), 0);
  // The counters hold the last values read successfully: 9, 12 and 25.0 from the third step, not
  // the 99s of the fourth.
  EXPECT_EQ(iinf(KRV_IINF_MIO_NUM_BRANCH), 9);
  EXPECT_EQ(iinf(KRV_IINF_MIO_NUM_RELAX), 12);
  EXPECT_EQ(dinf(KRV_DINF_MIO_OBJ_BOUND), 25.0);
  // No step offers item 10, so 24.0 can come only from the new-solution callback.
  EXPECT_EQ(dinf(KRV_DINF_MIO_OBJ_INT), 24.0);
  EXPECT_EQ(iinf(KRV_IINF_MIO_NUM_INT_SOLUTIONS), 1);
  ASSERT_FALSE(msg.lines.empty());
  EXPECT_EQ(msg.lines.front(), "Mixed integer optimizer started.\n");
  EXPECT_EQ(msg.lines.back(), "\n");
  ASSERT_GE(msg.lines.size(), 4u);
  // The closing lines are addressed from the back, so the number of lines before them does not
  // matter. The time differs between runs, so only the start of this line is compared.
  EXPECT_EQ(msg.lines[msg.lines.size() - 2].rfind("Mixed integer optimizer terminated. Time: ", 0),
            0u);
  EXPECT_EQ(msg.lines[msg.lines.size() - 3], "Number of relaxations solved : 12\n");
  EXPECT_EQ(msg.lines[msg.lines.size() - 4], "Number of branches           : 9\n");
}

/* The library's own limit (parameter 17 from KRV_DPAR_MIO_MAX_TIME) ends
 * the search with code 20, read back like a normal end. */
TEST_F(MioCallbacks, LibraryTimeLimit) {
  MIO_NEED_STANDIN();
  // A solution comes before the limit strikes, so there is a feasible point to read back.
  std::vector<step> steps = {newsolution(24.0, {{7, 1}, {10, 24.0}})};
  // Thirty delays of 0.1 add up to 3, three times the limit set below, so the script cannot run to
  // its end if the limit works.
  for (int k = 0; k < 30; ++k) steps.push_back(progress({}, {}, 0.1));
  script(0, 2, {1, 0, 1, 1, 0, 0}, {0});
  sin->sc.steps = steps;
  ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_MIO_MAX_TIME, 1.0), 0);
  EXPECT_EQ(optimize(), KRV_RES_TRM_MAX_TIME);
  EXPECT_LT(sin->progresscalls, 30);
  int prosta, solsta;
  double xx[6];
  ASSERT_EQ(KRV_getsolution(env, task, KRV_SOL_INT, &prosta, &solsta, nullptr, nullptr, nullptr,
                            nullptr, xx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  // The scripted status 2 reads back as feasible, where the 1 used in the break test reads back as
  // integer optimal.
  EXPECT_EQ(solsta, KRV_SOL_STA_PRIM_FEAS);
  EXPECT_EQ(std::vector<double>(xx, xx + 6), (std::vector<double>{1, 0, 1, 1, 0, 0}));
}

/* KRV_DPAR_OPTIMIZER_MAX_TIME stops the search from the progress callback;
 * the response is the time limit, not the stop. */
TEST_F(MioCallbacks, OptimizerTimeLimit) {
  MIO_NEED_STANDIN();
  // Forty delays of 0.1 add up to 4, against a limit of 0.5.
  for (int k = 0; k < 40; ++k) sin->sc.steps.push_back(progress({}, {}, 0.1));
  ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_OPTIMIZER_MAX_TIME, 0.5), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(optimize(), KRV_RES_TRM_MAX_TIME);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The bound of 1.5 leaves slack over the limit of 0.5 for a slow machine, yet stays well below
  // the full script.
  EXPECT_LT(took, 1.5);
  // The time limit must end the one search and not lead to another.
  EXPECT_EQ(sin->count("LSbnbSolve"), 1);
  EXPECT_LT(sin->progresscalls, 40);
  EXPECT_TRUE(intdefined());
}

}  // namespace
