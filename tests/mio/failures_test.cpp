/* Failures of a library run: codes of the library's entry points and lack
 * of memory at every allocation; every environment and model made is
 * released. */
#include "mio_support.h"

namespace {

class MioFailures : public mio::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    if (sin) script(0, 2, {3, 1}, {});
  }
  bool intdefined() {
    int isdef = -1;
    EXPECT_EQ(KRV_solutiondef(env, task, KRV_SOL_INT, &isdef), 0);
    return isdef == 1;
  }
};

TEST_F(MioFailures, CodesOfTheEntryPoints) {
  MIO_NEED_STANDIN();
  // readback tells whether an integer solution must be defined afterwards. It depends on where the
  // run stops: code 19 from LSbnbSolve still leads to LSgetMIPSlacks and a solution, while code 7
  // ends before LSgetMIPSolutionStatus and leaves none.
  struct {
    const char *entry;
    int code, response;
    std::vector<const char *> called, notcalled;
    bool readback;
  } cases[] = {
      {"LScreateEnv", 1, KRV_RES_ERR_SPACE, {"LSdeleteEnv"}, {"LScreateModel", "LSdeleteModel"}, false},
      {"LScreateModel", 1, KRV_RES_ERR_SPACE, {"LSdeleteModel", "LSdeleteEnv"}, {"LSloadLPData"}, false},
      {"LSloadLPData", 5, KRV_RES_ERR_UNKNOWN, {"LSdeleteModel"},
       {"LSloadQCData", "LSloadMIPData", "LSsetCallback", "LSbnbSolve"}, false},
      {"LSloadQCData", 1, KRV_RES_ERR_SPACE, {"LSloadLPData"}, {"LSloadMIPData", "LSbnbSolve"}, false},
      {"LSloadMIPData", 20, KRV_RES_TRM_MAX_TIME, {"LSdeleteModel"}, {"LSbnbSolve"}, false},
      {"LSbnbSolve", 19, KRV_RES_TRM_MAX_ITERATIONS, {"LSgetMIPSlacks"}, {}, true},
      {"LSbnbSolve", 28, KRV_RES_TRM_MAX_TIME, {"LSgetMIPSlacks"}, {}, true},
      {"LSbnbSolve", 29, KRV_RES_OK, {"LSgetMIPSlacks"}, {}, true},
      {"LSbnbSolve", 7, KRV_RES_ERR_UNKNOWN, {"LSdeleteModel"}, {"LSgetMIPSolutionStatus"}, false},
      {"LSbnbSolve", 1, KRV_RES_ERR_SPACE, {"LSdeleteEnv"}, {"LSgetMIPSolutionStatus"}, false},
      /* results that are not looked at */
      {"LSsetEnvIntParameter", 3, KRV_RES_OK, {}, {}, true},
      {"LSsetModelDouParameter", 3, KRV_RES_OK, {}, {}, true},
      {"LSsetCallback", 3, KRV_RES_OK, {}, {}, true},
      {"LSdeleteModel", 3, KRV_RES_OK, {}, {}, true},
  };
  for (auto &cs : cases) {
    SCOPED_TRACE(std::string(cs.entry) + " " + std::to_string(cs.code));
    load(mio::quadratic());
    sin->reset();
    script(0, 2, {3, 1}, {});
    sin->sc.code[cs.entry] = cs.code;
    EXPECT_EQ(optimize(), cs.response);
    for (const char *name : cs.called) EXPECT_EQ(sin->count(name), 1) << name;
    for (const char *name : cs.notcalled) EXPECT_EQ(sin->count(name), 0) << name;
    // A failed create is paired with a delete too: in the first case LScreateEnv answers 1 and
    // LSdeleteEnv is still expected once.
    EXPECT_EQ(sin->count("LScreateEnv"), sin->count("LSdeleteEnv"));
    EXPECT_EQ(sin->count("LScreateModel"), sin->count("LSdeleteModel"));
    EXPECT_EQ(sin->envs, 0);
    EXPECT_EQ(sin->models, 0);
    EXPECT_EQ(intdefined(), cs.readback);
  }
}

/* The k-th allocation of a scripted run fails, for every k: the response
 * is the run's own or 1051, and nothing is left behind. */
TEST_F(MioFailures, OutOfMemoryAtEveryAllocation) {
  MIO_NEED_STANDIN();
  mio::problem p = mio::facility();
  p.row(KRV_BK_RA, 0.0, 5.0);   /* a slack column */
  p.col(0.0, KRV_BK_RA, 0.0, 1.0, {{7, 1.0}});
  // Sixteen values for the columns, facility's 15 and the added one, and a 17th for the slack
  // column of the ranged row 7.
  const std::vector<double> x = {1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1};
  bool succeeded = false;
  for (long k = 1;; ++k) {
    SCOPED_TRACE(k);
    if (task) {
      ASSERT_EQ(KRV_deletetask(env, &task), 0);
    }
    // Taken with no task alive, so the count after the deletion at the end of the pass must match
    // it exactly.
    const long live = testalloc::live();
    load(p);
    const int qi[1] = {0}, qj[1] = {0};
    const double qv[1] = {1.0};
    ASSERT_EQ(KRV_putqobj(env, task, 1, qi, qj, qv), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_CONT_SOL, KRV_MIO_CONT_SOL_INT), 0);
    sin->reset();
    script(0, 1, x, {0, 0, 0, 0, 1, 2, 0, 0});
    // Armed only after loading, so k counts allocations of the optimize call alone. With calls()
    // at 100 and k = 3 the failure is set for call 103.
    testalloc::fail_at() = testalloc::calls() + k;
    const int r = optimize();
    const bool reached = testalloc::calls() >= testalloc::fail_at();
    // Disarmed before the comparison task is built, whose allocations must succeed.
    testalloc::fail_at() = 0;
    /* the fixed solve after the search answers as the continuous road does */
    KRVtask_t plain = nullptr;
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &plain), 0);
    p.load(env, plain, false);
    ASSERT_EQ(KRV_putqobj(env, plain, 1, qi, qj, qv), 0);
    const int cont = KRV_optimize(env, plain);
    KRV_deletetask(env, &plain);
    if (!reached) {
      EXPECT_EQ(r, cont);
      succeeded = true;
    } else {
      EXPECT_TRUE(r == KRV_RES_ERR_SPACE || r == cont) << r;
    }
    EXPECT_EQ(sin->count("LScreateEnv"), sin->count("LSdeleteEnv"));
    EXPECT_EQ(sin->count("LScreateModel"), sin->count("LSdeleteModel"));
    ASSERT_EQ(KRV_deletetask(env, &task), 0);
    EXPECT_EQ(testalloc::live(), live) << "blocks left behind";
    if (!reached) {
      // The first k not reached is one more than the allocations made, so this asks for at least
      // 20 of them.
      EXPECT_GT(k, 20) << "allocations of a library run";
      break;
    }
    ASSERT_LT(k, 2000);
  }
  EXPECT_TRUE(succeeded);
}

}  // namespace
