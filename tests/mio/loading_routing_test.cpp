/* Loading of the branch-and-bound library and the road an integer task
 * takes, in every stand-in variant and without a library. */
#include "mio_support.h"

namespace {

using mio::Fixture;
using mio::problem;

// Compares what creating an environment logs, and which road KRV_optimize takes, with the
// variant() of this run. The loading tests make bare environments with a log sink; this array
// gives the order in which missing names are expected to be reported. The routing tests use the
// fixture: make builds one small problem of the wanted type, continuous solves it without integer
// types for a reference response, and the integer task is then held against that response, a
// refusal or a scripted search.
const char *const LOOKUP_ORDER[20] = {
    "LScreateEnv",          "LScreateModel",          "LSdeleteEnv",
    "LSdeleteModel",        "LSbnbSolve",             "LSgetMIPSolutionStatus",
    "LSgetMIPSlacks",       "LSsetModelIntParameter", "LSsetModelDouParameter",
    "LSsetEnvDouParameter", "LSsetEnvIntParameter",   "LSloadLPData",
    "LSloadQCData",         "LSloadMIPData",          "LSloadVarPriorities",
    "LSloadVarStartPoint",  "LSsetCallback",          "LSsetMIPCallback",
    "LSgetCallbackInfo",    "LSgetMIPCallbackInfo"};

std::string w251(const std::string &what) {
  // The log is compared as whole lines, so spelling, spacing and the newline must match the
  // message exactly.
  return "KORVA Warning 251    -  No global optimizer is availble (" + what + "). \n";
}

TEST(MioLoading, WhatCreatingAnEnvironmentSays) {
  const std::string v = mio::variant();
  LineSink log;
  KRVenv_t env = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, &log, LineSink::func, nullptr, nullptr, nullptr, nullptr),
            0);
  // Stays empty for the variants not named below; a library lacking one name gives one line, one
  // lacking them all gives 20.
  std::vector<std::string> expected;
  if (v == "nomipslacks") expected = {w251("LSgetMIPSlacks")};
  if (v == "none")
    for (const char *name : LOOKUP_ORDER) expected.push_back(w251(name));
  EXPECT_EQ(log.lines, expected) << "variant " << v;
  EXPECT_EQ(KRV_deleteenv(&env), 0);
  EXPECT_EQ(env, nullptr);
  if (v == "full" || v == "nomipslacks") {
    ASSERT_NE(mio::standin_state(), nullptr);
    EXPECT_EQ(mio::standin_state()->variant, v);
    EXPECT_EQ(mio::standin_state()->calls.size(), 0u) << "loading calls nothing";
  } else {
    EXPECT_EQ(mio::standin_state(), nullptr);
  }
}

/* A missing library is reported only above the default warning level, and
 * through the environment's defaults: a new environment has level 1. */
TEST(MioLoading, SilentAtTheDefaultWarningLevel) {
  if (mio::variant() != "absent" && mio::variant() != "notalib")
    GTEST_SKIP() << "a library loads in this variant";
  for (int k = 0; k < 2; ++k) {
    LineSink log;
    KRVenv_t env = nullptr;
    ASSERT_EQ(
        KRV_makeenv(&env, nullptr, &log, LineSink::func, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(log.lines.empty());
    KRV_deleteenv(&env);
  }
}

int nlstruct(void *, int *numgrdobjnz, int *, int, int *convali, int *grdconinz, int *, int, int,
             const int *, int, int *numhesnz, int *, int *) {
  // Zero counts mean no nonlinear term, so registering this callback is enough to give the task
  // its type GECO. The pointers are tested so that an output passed as null is skipped.
  if (numgrdobjnz) *numgrdobjnz = 0;
  if (convali) *convali = 0;
  if (grdconinz) *grdconinz = 0;
  if (numhesnz) *numhesnz = 0;
  return 0;
}

/* min x0 + x1 + the terms of the type, x0 + x1 >= 1.5, x in [0, 3], x0
 * integer. */
class MioRouting : public Fixture {
 protected:
  void make(int type, bool integer) {
    problem p;
    p.row(KRV_BK_LO, 1.5, mio::INF);
    p.col(1.0, KRV_BK_RA, 0.0, 3.0, {{0, 1.0}}, true);
    p.col(1.0, KRV_BK_RA, 0.0, 3.0, {{0, 1.0}});
    load(p, integer);
    if (type == KRV_PROBTYPE_QO) {
      ASSERT_EQ(KRV_putqobjij(env, task, 0, 0, 1.0), 0);
    }
    if (type == KRV_PROBTYPE_QCQO) {
      const int i[1] = {1}, j[1] = {1};
      // Negative because the row is a lower bound: a concave left side keeps the feasible set
      // convex.
      const double v[1] = {-1.0};
      ASSERT_EQ(KRV_putqconk(env, task, 0, 1, i, j, v), 0);
    }
    if (type == KRV_PROBTYPE_CONIC) {
      const int mem[2] = {0, 1};
      ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 2, mem), 0);
    }
    if (type == KRV_PROBTYPE_GECO) {
      ASSERT_EQ(KRV_putnlfunc(env, task, nullptr, nlstruct, nullptr), 0);
    }
    // Confirms the type before anything is routed; a task of another type would take a road the
    // caller did not mean.
    int got = -1;
    ASSERT_EQ(KRV_getprobtype(env, task, &got), 0);
    ASSERT_EQ(got, type);
  }
  /* Response of the same task without integer types, with the
   * parameters set by params. */
  int continuous(int type, const std::function<void()> &params) {
    // Replaces the fixture's task, and with it the parameters, so params runs after make and
    // callers build the integer task afresh.
    make(type, false);
    params();
    return optimize();
  }
  bool defined(int whichsol) {
    int isdef = -1;
    EXPECT_EQ(KRV_solutiondef(env, task, whichsol, &isdef), 0);
    return isdef == 1;
  }
};

TEST_F(MioRouting, EveryModeAndProblemType) {
  const std::string v = mio::variant();
  const bool usable = v == "full"; /* a library without LSgetMIPSlacks counts as none */
  for (int type : {KRV_PROBTYPE_LO, KRV_PROBTYPE_QO, KRV_PROBTYPE_QCQO, KRV_PROBTYPE_CONIC,
                   KRV_PROBTYPE_GECO}) {
    for (int mode : {KRV_MIO_MODE_IGNORED, KRV_MIO_MODE_SATISFIED, KRV_MIO_MODE_LAZY}) {
      SCOPED_TRACE("variant " + v + " type " + std::to_string(type) + " mode " +
                   std::to_string(mode));
      // Three conditions decide for the library; otherwise KRV_MIO_MODE_SATISFIED refuses and the
      // other modes fall back to the continuous response. A conic task in lazy mode, for instance,
      // must answer as it does without integer types.
      const bool lib = usable && mode != KRV_MIO_MODE_IGNORED &&
                       (type == KRV_PROBTYPE_LO || type == KRV_PROBTYPE_QO ||
                        type == KRV_PROBTYPE_QCQO);
      const auto params = [&] {
        ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_MODE, mode), 0);
      };
      const int expected = lib ? 0
                           : mode == KRV_MIO_MODE_SATISFIED ? KRV_RES_ERR_MIO_NO_OPTIMIZER
                                                            : continuous(type, params);
      make(type, true);
      params();
      if (sin) {
        sin->reset();
        // x0 = 1 is integer and 1 + 0.5 meets the row bound 1.5 exactly, hence slack 0.
        script(0, 1, {1.0, 0.5}, {0.0});
      }
      // The reference solve above ran in this environment and may have written to the same
      // streams.
      err.lines.clear();
      wrn.lines.clear();
      const int r = optimize();
      EXPECT_EQ(r, expected);
      const int bnb = sin ? sin->count("LSbnbSolve") : 0;
      EXPECT_EQ(bnb, lib ? 1 : 0);
      EXPECT_EQ(defined(KRV_SOL_INT), lib);
      // The warning belongs to a fallback that answered 0; a refusal or a failed continuous solve
      // gives none.
      EXPECT_EQ(count(wrn.lines, mio::W250), !lib && r == 0 ? 1 : 0);
      if (!lib && mode == KRV_MIO_MODE_SATISFIED) {
        EXPECT_EQ(err.lines, std::vector<std::string>{mio::E1551});
        EXPECT_FALSE(defined(KRV_SOL_ITR));
        EXPECT_FALSE(defined(KRV_SOL_BAS));
        if (sin) {
          EXPECT_TRUE(sin->calls.empty());
        }
      }
    }
  }
}

/* A continuous solve before the search that does not answer 0 ends the
 * request without branch and bound. */
TEST_F(MioRouting, RootSolveThatFails) {
  const auto params = [&] {
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_CONT_SOL, KRV_MIO_CONT_SOL_ROOT), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_USE, 0), 0);
    // With presolve off and one interior-point iteration allowed, the continuous solve ends at its
    // limit instead of at an optimum.
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_MAX_ITERATIONS, 1), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_INTPNT), 0);
  };
  const int expected = continuous(KRV_PROBTYPE_LO, params);
  if (mio::continuous_available()) {
    EXPECT_EQ(expected, KRV_RES_TRM_MAX_ITERATIONS);
  }
  // Must hold without a continuous optimizer too; a reference response of 0 would not exercise the
  // failing root solve.
  ASSERT_NE(expected, 0);
  make(KRV_PROBTYPE_LO, true);
  params();
  if (sin) sin->reset();
  EXPECT_EQ(optimize(), expected);
  if (sin) {
    EXPECT_EQ(sin->count("LSbnbSolve"), 0);
  }
  EXPECT_FALSE(defined(KRV_SOL_INT));
}

}  // namespace
