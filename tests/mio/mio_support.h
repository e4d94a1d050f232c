/* Tests of tasks with integer variables against the stand-in of the
 * branch-and-bound library: which stand-in this run loads, its state, a
 * fixture with recorded streams, and the problems the tests share. */
#ifndef KORVA_TESTS_MIO_MIO_SUPPORT_H
#define KORVA_TESTS_MIO_MIO_SUPPORT_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "korva.h"
#include "mio/standin/standin.h"
#include "support/alloc_hooks.h"
#include "support/capture.h"
#include "support/lindo_variant.h"

namespace mio {

inline std::string variant() { return lindo_variant(); }

/* The state of the stand-in the library loads, or NULL when this run has
 * none with a state.  The handle stays open, so the state lives as long
 * as the test program. */
inline standin::state *standin_state() {
  static standin::state *s = [] {
    void *h = dlopen("liblindo.so", RTLD_NOW);
    if (!h) return static_cast<standin::state *>(nullptr);
    auto f = reinterpret_cast<standin::state *(*)()>(dlsym(h, "LSstandin"));
    return f ? f() : nullptr;
  }();
  return s;
}

/* Whether this library solves a small LP (with quadratic, the same with
 * the objective term 1/2 x^2 added, whose optimum is 1.5). */
inline bool solves_small(bool quadratic) {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  if (KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) return false;
  bool solved = false;
  const int ptrb[1] = {0}, ptre[1] = {1}, sub[1] = {0}, bkc[1] = {KRV_BK_LO},
            bkx[1] = {KRV_BK_RA};
  const double c[1] = {1.0}, val[1] = {1.0}, blc[1] = {1.0}, buc[1] = {1e30}, blx[1] = {0.0},
               bux[1] = {5.0};
  if (KRV_maketask(env, nullptr, 1, 1, &task) == 0 &&
      KRV_inputdata(env, task, 1, 1, 1, 1, c, 0.0, ptrb, ptre, sub, val, bkc, blc, buc, bkx,
                    blx, bux) == 0 &&
      (!quadratic || KRV_putqobj(env, task, 1, sub, sub, val) == 0) &&
      KRV_optimize(env, task) == 0) {
    double obj = 0.0;
    for (int w : {KRV_SOL_BAS, KRV_SOL_ITR}) {
      int isdef = 0, prosta, solsta;
      KRV_solutiondef(env, task, w, &isdef);
      if (!isdef) continue;
      KRV_getsolution(env, task, w, &prosta, &solsta, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (solsta == KRV_SOL_STA_OPTIMAL && KRV_getprimalobj(env, task, w, &obj) == 0 &&
          std::fabs(obj - (quadratic ? 1.5 : 1.0)) < 1e-6)
        solved = true;
    }
  }
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
  return solved;
}

/* Whether the searches of the stand-in find a continuous optimizer for
 * their node relaxations, linear or quadratic. */
inline bool continuous_available(bool quadratic = false) {
  static const bool ok[2] = {solves_small(false), solves_small(true)};
  return ok[quadratic ? 1 : 0];
}

#define MIO_NEED_STANDIN()                                                       \
  do {                                                                           \
    if (!sin) GTEST_SKIP() << "no stand-in of the branch-and-bound library";     \
  } while (0)

#define MIO_NEED_SEARCH()                                                                \
  do {                                                                                   \
    MIO_NEED_STANDIN();                                                                  \
    if (!mio::continuous_available())                                                    \
      GTEST_SKIP() << "the library has no continuous optimizer for the node relaxations"; \
  } while (0)

/* A problem in the form of KRV_inputdata, with its integer variables. */
struct problem {
  int numcon = 0, numvar = 0;
  std::vector<double> c;
  double cfix = 0.0;
  std::vector<int> ptrb, ptre, sub;
  std::vector<double> val;
  std::vector<int> bkc, bkx;
  std::vector<double> blc, buc, blx, bux;
  std::vector<int> ints;
  bool maximize = false;
  /* quadratic objective terms (lower triangle, 0.5 x'Qx) */
  std::vector<int> qi, qj;
  std::vector<double> qv;

  /* Appends a column with its entries (row, value). */
  void col(double cj, int bk, double lo, double up, std::vector<std::pair<int, double>> a,
           bool integer = false) {
    if (integer) ints.push_back(numvar);
    c.push_back(cj), bkx.push_back(bk), blx.push_back(lo), bux.push_back(up);
    ptrb.push_back((int)sub.size());
    for (auto &e : a) sub.push_back(e.first), val.push_back(e.second);
    ptre.push_back((int)sub.size());
    ++numvar;
  }
  void row(int bk, double lo, double up) {
    bkc.push_back(bk), blc.push_back(lo), buc.push_back(up);
    ++numcon;
  }

  /* Loads it into task; without integer types when integer is false. */
  void load(KRVenv_t env, KRVtask_t task, bool integer = true) const {
    ASSERT_EQ(KRV_inputdata(env, task, numcon, numvar, numcon, numvar, c.data(), cfix,
                            ptrb.data(), ptre.data(), sub.data(), val.data(), bkc.data(),
                            blc.data(), buc.data(), bkx.data(), blx.data(), bux.data()),
              0);
    if (maximize) {
      ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, KRV_OBJECTIVE_SENSE_MAX),
                0);
    }
    if (!qv.empty()) {
      ASSERT_EQ(KRV_putqobj(env, task, (int)qv.size(), qi.data(), qj.data(), qv.data()), 0);
    }
    if (integer) {
      for (int j : ints) {
        ASSERT_EQ(KRV_putvartype(env, task, j, KRV_VAR_TYPE_INT), 0);
      }
    }
  }

  /* Objective at x, computed densely. */
  double objective(const std::vector<double> &x) const {
    double f = cfix;
    for (int j = 0; j < numvar; ++j) f += c[j] * x[j];
    for (size_t t = 0; t < qv.size(); ++t)
      f += (qi[t] == qj[t] ? 0.5 : 1.0) * qv[t] * x[qi[t]] * x[qj[t]];
    return f;
  }
  /* A·x. */
  std::vector<double> activity(const std::vector<double> &x) const {
    std::vector<double> a(numcon, 0.0);
    for (int j = 0; j < numvar; ++j)
      for (int p = ptrb[j]; p < ptre[j]; ++p) a[sub[p]] += val[p] * x[j];
    return a;
  }
};

constexpr double INF = 1e30;

/* max (10,13,7,8,4,6)·x, weights (5,7,4,5,3,4)·x <= 14, x binary: 25. */
inline problem knapsack() {
  problem p;
  p.maximize = true;
  p.row(KRV_BK_UP, -INF, 14.0);
  const double v[6] = {10, 13, 7, 8, 4, 6}, w[6] = {5, 7, 4, 5, 3, 4};
  for (int j = 0; j < 6; ++j) p.col(v[j], KRV_BK_RA, 0.0, 1.0, {{0, w[j]}}, true);
  return p;
}

/* Three facilities (open costs 6, 7, 8) serve four customers of demand 1;
 * x_ij the share of customer j served by facility i, at most 4 y_i: 27
 * with y = (1, 1, 0).  Columns y0..y2, then x_ij by facility. */
inline problem facility() {
  problem p;
  const double open[3] = {6, 7, 8};
  const double cost[3][4] = {{4, 9, 7, 3}, {6, 2, 5, 8}, {9, 6, 3, 5}};
  for (int j = 0; j < 4; ++j) p.row(KRV_BK_FX, 1.0, 1.0);    /* rows 0..3: demand */
  for (int i = 0; i < 3; ++i) p.row(KRV_BK_UP, -INF, 0.0);   /* rows 4..6: capacity */
  for (int i = 0; i < 3; ++i) p.col(open[i], KRV_BK_RA, 0.0, 1.0, {{4 + i, -4.0}}, true);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) p.col(cost[i][j], KRV_BK_LO, 0.0, INF, {{j, 1.0}, {4 + i, 1.0}});
  return p;
}

/* min (x - 2.6)^2 + (y - 1.3)^2, x, y integer in [0, 5]: 0.25 at (3, 1). */
inline problem quadratic() {
  problem p;
  p.cfix = 2.6 * 2.6 + 1.3 * 1.3;
  p.col(-5.2, KRV_BK_RA, 0.0, 5.0, {}, true);
  p.col(-2.6, KRV_BK_RA, 0.0, 5.0, {}, true);
  p.qi = {0, 1}, p.qj = {0, 1}, p.qv = {2.0, 2.0};
  return p;
}

/* An environment (counted host allocator, log captured from creation on)
 * with one task and recorded message, error and warning streams; the
 * stand-in's records cleared. */
class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    sin = standin_state();
    if (sin) sin->reset();
    testalloc::reset();
    ASSERT_EQ(KRV_makeenv(&env, nullptr, &log, LineSink::func, nullptr, nullptr,
                          testalloc::alloc, testalloc::release),
              0);
    KRV_linkfunctostream(env, KRV_STREAM_MSG, &msg, LineSink::func);
    KRV_linkfunctostream(env, KRV_STREAM_ERR, &err, LineSink::func);
    KRV_linkfunctostream(env, KRV_STREAM_WRN, &wrn, LineSink::func);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  }
  void TearDown() override {
    if (task) {
      EXPECT_EQ(KRV_deletetask(env, &task), 0);
    }
    KRV_deleteenv(&env);
    EXPECT_EQ(testalloc::live(), 0);
    if (sin) {
      EXPECT_EQ(sin->envs, 0) << "library environments left";
      EXPECT_EQ(sin->models, 0) << "models left";
    }
  }
  /* A new task holding p. */
  void load(const problem &p, bool integer = true) {
    if (task) {
      ASSERT_EQ(KRV_deletetask(env, &task), 0);
    }
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    p.load(env, task, integer);
  }
  /* A scripted search that ends with code and status, values x and slacks. */
  void script(int code, int status, std::vector<double> x = {}, std::vector<double> slacks = {}) {
    sin->sc.search = false;
    sin->sc.bnbcode = code;
    sin->sc.status = status;
    sin->sc.x = std::move(x);
    sin->sc.slacks = std::move(slacks);
  }
  int optimize() { return KRV_optimize(env, task); }

  int count(const std::vector<std::string> &lines, const std::string &line) const {
    int n = 0;
    for (auto &l : lines) n += l == line;
    return n;
  }

  standin::state *sin = nullptr;
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  LineSink log, msg, err, wrn;
};

inline const std::string W250 = "KORVA Warning 250    -  Ignored integer constraints. \n";
inline const std::string E1551 =
    "KORVA Error 1551   -  No integer optimizer is available for the optimization problem. \n";

}  // namespace mio

#endif
