/* What the library receives: parameters, the linear part with its slack
 * columns, quadratic terms, column types and the start point, as the
 * stand-in recorded them. */
#include <climits>
#include <cmath>

#include "mio_support.h"

namespace {

using mio::INF;
using mio::problem;

class MioHandover : public mio::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    if (sin) script(0, 0);
  }
  /* Parameter calls (number, value) of one kind, in order. */
  std::vector<std::pair<int, double>> params(const std::string &name) const {
    // args[0] is passed over; the number is args[1] and the value args[2], held as double even for
    // integer parameters.
    std::vector<std::pair<int, double>> out;
    for (const standin::call &c : sin->calls)
      if (c.name == name) out.push_back({(int)c.args[1], c.args[2]});
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const standin::call &c : sin->calls) out.push_back(c.name);
    return out;
  }
};

/* Every row kind and bound kind:
 *   r0: x0 + x1 >= 1            x0 >= 0
 *   r1: x1 + x2 <= 6            x1 in [0, 4], integer
 *   r2: x0 + x3 = 2             x2 <= 3
 *   r3: x2 + x4 free            x3 free
 *   r4: x1 + x3 + x4 in [2, 5]  x4 = 2 */
problem everykind() {
  // The 11 entries and the single integer column fix the counts the tests expect; the free row 3
  // and the ranged row 4 are the two that need a slack column.
  problem p;
  p.row(KRV_BK_LO, 1.0, INF);
  p.row(KRV_BK_UP, -INF, 6.0);
  p.row(KRV_BK_FX, 2.0, 2.0);
  p.row(KRV_BK_FR, -INF, INF);
  p.row(KRV_BK_RA, 2.0, 5.0);
  p.cfix = 0.5;
  p.col(1.0, KRV_BK_LO, 0.0, INF, {{0, 1.0}, {2, 1.0}});
  p.col(2.0, KRV_BK_RA, 0.0, 4.0, {{0, 1.0}, {1, 1.0}, {4, 1.0}}, true);
  p.col(3.0, KRV_BK_UP, -INF, 3.0, {{1, 1.0}, {3, 1.0}});
  p.col(4.0, KRV_BK_FR, -INF, INF, {{2, 1.0}, {4, 1.0}});
  p.col(5.0, KRV_BK_FX, 2.0, 2.0, {{3, 1.0}, {4, 1.0}});
  return p;
}

TEST_F(MioHandover, LinearPartWithSlackColumns) {
  MIO_NEED_STANDIN();
  load(everykind());
  EXPECT_EQ(optimize(), 0);
  const standin::lpload &lp = sin->lp;
  EXPECT_EQ(lp.numcon, 5);
  EXPECT_EQ(lp.ncols, 5 + 2) << "one slack column per free or ranged row";
  EXPECT_EQ(lp.nz, 11 + 2);
  EXPECT_EQ(lp.sense, 1);
  EXPECT_EQ(lp.cfix, 0.5);
  EXPECT_TRUE(lp.collennull);
  EXPECT_EQ(lp.c, (std::vector<double>{1, 2, 3, 4, 5, 0, 0}));
  // A free or ranged row is sent as an equality with right side 0, and its slack column, with
  // entry -1 and cost 0, carries the row's bounds. Row 4 becomes x1 + x3 + x4 - s = 0 with s in
  // [2, 5], the last column here.
  EXPECT_EQ(lp.rowtype, "GLEEE");
  EXPECT_EQ(lp.rhs, (std::vector<double>{1, 6, 2, 0, 0}));
  EXPECT_EQ(lp.colbeg, (std::vector<int>{0, 2, 5, 7, 9, 11, 12, 13}));
  EXPECT_EQ(lp.rowidx, (std::vector<int>{0, 2, 0, 1, 4, 1, 3, 2, 4, 3, 4, 3, 4}));
  EXPECT_EQ(lp.val, (std::vector<double>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1}));
  EXPECT_EQ(lp.lb, (std::vector<double>{0, 0, -INF, -INF, 2, -INF, 2}));
  EXPECT_EQ(lp.ub, (std::vector<double>{INF, 4, 3, INF, 2, INF, 5}));
  EXPECT_EQ(sin->coltype, "CICCCCC");
  const std::vector<std::string> order = {
      "LScreateEnv", "LSsetEnvDouParameter", "LSsetEnvIntParameter", "LScreateModel"};
  const std::vector<std::string> all = names();
  ASSERT_GE(all.size(), order.size());
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 4), order);
  EXPECT_EQ(params("LSsetEnvDouParameter"), (std::vector<std::pair<int, double>>{{52, 0.1}}));
  EXPECT_EQ(params("LSsetEnvIntParameter"), (std::vector<std::pair<int, double>>{{63, 0}}));
  /* after the loads: the callbacks, then the search */
  std::vector<std::string> tail;
  // Drops the parameter setters, recognised by the LSset prefix, but keeps the two callback
  // setters that share it.
  for (const std::string &n : all)
    if (n.rfind("LSset", 0) != 0 || n == "LSsetCallback" || n == "LSsetMIPCallback")
      tail.push_back(n);
  // With status 0 no LSgetMIPSlacks follows LSgetMIPSolutionStatus; the model is deleted before
  // its environment.
  EXPECT_EQ(tail, (std::vector<std::string>{"LScreateEnv", "LScreateModel", "LSloadLPData",
                                            "LSloadMIPData", "LSsetCallback", "LSsetMIPCallback",
                                            "LSbnbSolve", "LSgetMIPSolutionStatus",
                                            "LSdeleteModel", "LSdeleteEnv"}));
  int v = -1;
  // The information items count the task's own rows and columns: 5 variables, though 7 columns
  // were sent.
  const std::pair<int, int> items[] = {{KRV_IINF_MIO_NUMCON, 5},
                                       {KRV_IINF_MIO_NUMVAR, 5},
                                       {KRV_IINF_MIO_NUMINT, 1}};
  for (auto [item, want] : items) {
    ASSERT_EQ(KRV_getintinf(env, task, item, &v), 0);
    EXPECT_EQ(v, want) << item;
  }
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 3), 0);
  EXPECT_EQ(optimize(), 0);
  ASSERT_EQ(KRV_getintinf(env, task, KRV_IINF_NUM_PROCESSORS, &v), 0);
  EXPECT_EQ(v, 3);
}

TEST_F(MioHandover, MaximizationKeepsItsObjective) {
  MIO_NEED_STANDIN();
  problem p = mio::knapsack();
  load(p);
  EXPECT_EQ(optimize(), 0);
  // The maximum is passed on as sense -1 with the costs unchanged; negating c as well would turn
  // the problem round.
  EXPECT_EQ(sin->lp.sense, -1);
  EXPECT_EQ(sin->lp.c, p.c);
  EXPECT_EQ(sin->lp.rowtype, "L");
  EXPECT_EQ(sin->lp.ncols, 6);
}

TEST_F(MioHandover, ParametersAtTheirDefaults) {
  MIO_NEED_STANDIN();
  load(mio::knapsack());
  EXPECT_EQ(optimize(), 0);
  // The comparison covers order too. Number 17 is absent at the default time limit, while 28 and
  // 32 go out as -1.
  EXPECT_EQ(params("LSsetModelIntParameter"),
            (std::vector<std::pair<int, double>>{
                {18, 60}, {28, -1}, {32, -1}, {33, 0}, {34, 0}, {35, 0}, {14, 1}}));
  EXPECT_EQ(params("LSsetModelDouParameter"),
            (std::vector<std::pair<int, double>>{
                {24, 1e-5}, {23, 1e-5}, {22, 1e-6}, {21, 1e-5}, {26, 1.0}}));
}

TEST_F(MioHandover, ParametersSet) {
  MIO_NEED_STANDIN();
  load(mio::knapsack());
  // The limit is cut to a whole number, 2.9 to 2 and 0.5 to 0, and held at INT_MAX when too large
  // for an int, infinity included.
  struct {
    double maxtime;
    int sent;
  } times[] = {{2.9, 2}, {0.5, 0}, {1e12, INT_MAX}, {HUGE_VAL, INT_MAX}, {0.0, 0}};
  for (auto t : times) {
    SCOPED_TRACE(t.maxtime);
    // Only the calls are cleared, so the script from SetUp stays in force for the next run.
    sin->calls.clear();
    ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_MIO_MAX_TIME, t.maxtime), 0);
    EXPECT_EQ(optimize(), 0);
    auto ip = params("LSsetModelIntParameter");
    ASSERT_FALSE(ip.empty());
    EXPECT_EQ(ip.front(), (std::pair<int, double>{17, t.sent}));
  }
  struct {
    int optimizer, sent;
  } opts[] = {{KRV_OPTIMIZER_INTPNT, 3},
              {KRV_OPTIMIZER_PRIMAL_SIMPLEX, 1},
              {KRV_OPTIMIZER_FREE, 0},
              {KRV_OPTIMIZER_CONIC, 0}};
  for (auto o : opts) {
    SCOPED_TRACE(o.optimizer);
    sin->calls.clear();
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_ROOT_OPTIMIZER, o.optimizer), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_NODE_OPTIMIZER, o.optimizer), 0);
    EXPECT_EQ(optimize(), 0);
    // Counts the matches, since the loop would also pass if neither 34 nor 35 were sent.
    int n = 0;
    for (auto [num, value] : params("LSsetModelIntParameter"))
      if (num == 34 || num == 35) {
        EXPECT_EQ(value, o.sent) << num;
        ++n;
      }
    EXPECT_EQ(n, 2);
  }
  /* the levels that are sent only when set */
  sin->calls.clear();
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_PRESOLVE_LEVEL, 2), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_NODE_SELECTION, KRV_MIO_NODE_SELECTION_BEST),
            0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_CUT_LEVEL, 0), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_HEURISTIC_LEVEL, 0), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_STRONG_BRANCH, 0), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_BRANCH_DIR, KRV_MIO_BRANCH_UP), 0);
  ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_MIO_TOL_ABS_RELAX_INT, 1e-7), 0);
  EXPECT_EQ(optimize(), 0);
  // Settings of the loops above still apply: 17 is 0 from the last time limit, and 34 and 35 are 0
  // from KRV_OPTIMIZER_CONIC. Now 19, 20 and 27 appear, and 28 and 32, sent as -1 at the defaults,
  // are gone.
  EXPECT_EQ(params("LSsetModelIntParameter"),
            (std::vector<std::pair<int, double>>{{17, 0},
                                                 {18, 60},
                                                 {19, 2},
                                                 {20, KRV_MIO_NODE_SELECTION_BEST},
                                                 {27, 0},
                                                 {33, KRV_MIO_BRANCH_UP},
                                                 {34, 0},
                                                 {35, 0},
                                                 {14, 1}}));
  // Index 3 is the fourth pair sent, number 21, which is 1e-5 at the default.
  EXPECT_EQ(params("LSsetModelDouParameter")[3], (std::pair<int, double>{21, 1e-7}));
}

TEST_F(MioHandover, QuadraticTermsOnlyWhenThereAreAny) {
  MIO_NEED_STANDIN();
  load(mio::knapsack());
  EXPECT_EQ(optimize(), 0);
  EXPECT_EQ(sin->count("LSloadQCData"), 0);

  /* objective terms first, then constraint 0, 1, ... in stored order */
  problem p = mio::knapsack();
  p.row(KRV_BK_UP, -INF, 3.0);
  p.col(0.0, KRV_BK_RA, 0.0, 1.0, {{1, 1.0}});
  load(p);
  const int oi[2] = {1, 0}, oj[2] = {0, 0};
  const double ov[2] = {-0.5, -1.0};
  ASSERT_EQ(KRV_putqobj(env, task, 2, oi, oj, ov), 0);
  const int c1i[2] = {6, 2}, c1j[2] = {6, 2}, c0i[1] = {3}, c0j[1] = {1};
  const double c1v[2] = {2.0, 1.0}, c0v[1] = {0.25};
  // Constraint 1 is filled before constraint 0, so the expected order -1 (objective), -1, 0, 1, 1
  // cannot come from the order of these calls. Within constraint 1 the term (6, 6) stays ahead of
  // (2, 2), as it was put.
  ASSERT_EQ(KRV_putqconk(env, task, 1, 2, c1i, c1j, c1v), 0);
  ASSERT_EQ(KRV_putqconk(env, task, 0, 1, c0i, c0j, c0v), 0);
  sin->reset();
  script(0, 0);
  EXPECT_EQ(optimize(), 0);
  ASSERT_EQ(sin->count("LSloadQCData"), 1);
  EXPECT_EQ(sin->qc.con, (std::vector<int>{-1, -1, 0, 1, 1}));
  EXPECT_EQ(sin->qc.subi, (std::vector<int>{1, 0, 3, 6, 2}));
  EXPECT_EQ(sin->qc.subj, (std::vector<int>{0, 0, 1, 6, 2}));
  EXPECT_EQ(sin->qc.val, (std::vector<double>{-0.5, -1.0, 0.25, 2.0, 1.0}));
  std::vector<std::string> loads;
  for (const std::string &n : names())
    if (n.rfind("LSload", 0) == 0) loads.push_back(n);
  EXPECT_EQ(loads, (std::vector<std::string>{"LSloadLPData", "LSloadQCData", "LSloadMIPData"}));
}

TEST_F(MioHandover, StartPointOnlyFromADefinedIntegerSolution) {
  MIO_NEED_STANDIN();
  load(everykind());
  EXPECT_EQ(optimize(), 0) << "status 0: the integer solution is defined, keys unknown";
  int isdef = 0;
  ASSERT_EQ(KRV_solutiondef(env, task, KRV_SOL_INT, &isdef), 0);
  ASSERT_EQ(isdef, 1);
  EXPECT_EQ(sin->count("LSloadVarStartPoint"), 0) << "none before the first run";

  load(everykind());
  // xc is A·x for this xx. The point breaks row 2, where 1 - 4 = -3 instead of 2, and is expected
  // to be handed over all the same.
  const double xx[5] = {1, 2, 3, -4, 2}, xc[5] = {3, 5, -3, 5, 0};
  const int skc[5] = {KRV_SK_SUPBAS, KRV_SK_SUPBAS, KRV_SK_SUPBAS, KRV_SK_SUPBAS, KRV_SK_SUPBAS};
  const int *skx = skc;
  ASSERT_EQ(KRV_putsolution(env, task, KRV_SOL_INT, skc, skx, nullptr, xc, xx, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr),
            0);
  sin->reset();
  script(0, 0);
  EXPECT_EQ(optimize(), 0);
  ASSERT_EQ(sin->count("LSloadVarStartPoint"), 1);
  // The two slack columns start at 0, so the vector has the 7 columns of the loaded part and not
  // the 5 of the task.
  EXPECT_EQ(sin->start, (std::vector<double>{1, 2, 3, -4, 2, 0, 0}));
}

}  // namespace
