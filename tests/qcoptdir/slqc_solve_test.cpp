#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "korva.h"

namespace {

constexpr double INF = 1.0e30;
using Trip = std::tuple<int, int, double>;

/* min c'x + 1/2 x'Q0x + cfix  s.t.  bl <= a_k'x + 1/2 x'Qk x <= bu, bounds
 * on x; triplets of the lower triangle. */
struct Qcqp {
  int m = 0, n = 0;
  std::vector<double> c;
  double cfix = 0.0;
  std::vector<std::vector<double>> A; /* dense rows */
  std::vector<int> bkc, bkx;
  std::vector<double> blc, buc, blx, bux;
  std::vector<Trip> q0;
  std::vector<std::vector<Trip>> qk;
  Qcqp(int mm, int nn)
      : m(mm), n(nn), c(nn, 0.0), A(mm, std::vector<double>(nn, 0.0)), bkc(mm, KRV_BK_FR),
        bkx(nn, KRV_BK_FR), blc(mm, -INF), buc(mm, INF), blx(nn, -INF), bux(nn, INF), qk(mm) {}
};

/* Q·x of a triplet list (lower triangle, off-diagonal once) and 1/2 x'Qx */
std::vector<double> qx(const std::vector<Trip> &q, const std::vector<double> &x) {
  std::vector<double> g(x.size(), 0.0);
  for (auto &t : q) {
    const int i = std::get<0>(t), j = std::get<1>(t);
    const double v = std::get<2>(t);
    g[i] += v * x[j];
    if (i != j) g[j] += v * x[i];
  }
  return g;
}
double half(const std::vector<Trip> &q, const std::vector<double> &x) {
  const auto g = qx(q, x);
  double s = 0.0;
  for (size_t i = 0; i < x.size(); ++i) s += 0.5 * x[i] * g[i];
  return s;
}

struct Result {
  int rc = -1, prosta = -1, solsta = -1;
  std::vector<int> skc, skx;
  std::vector<double> xc, xx, y, slc, suc, slx, sux;
  double pobj = 0.0;
};

Result solve(const Qcqp &p, int threads = 1, int maxiter = -1) {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  Result r;
  EXPECT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(KRV_maketask(env, nullptr, p.m, p.n, &task), 0);
  KRV_append(env, task, 1, p.m);
  KRV_append(env, task, 0, p.n);
  for (int j = 0; j < p.n; ++j) {
    std::vector<int> sj = {j};
    KRV_putclist(env, task, 1, sj.data(), &p.c[j]);
    KRV_putbound(env, task, 0, j, p.bkx[j], p.blx[j], p.bux[j]);
  }
  KRV_putcfix(env, task, p.cfix);
  for (int i = 0; i < p.m; ++i) {
    KRV_putbound(env, task, 1, i, p.bkc[i], p.blc[i], p.buc[i]);
    for (int j = 0; j < p.n; ++j)
      if (p.A[i][j] != 0.0) KRV_putaij(env, task, i, j, p.A[i][j]);
  }
  auto put = [&](const std::vector<Trip> &q, int k) {
    std::vector<int> si, sj;
    std::vector<double> v;
    for (auto &t : q) si.push_back(std::get<0>(t)), sj.push_back(std::get<1>(t)), v.push_back(std::get<2>(t));
    if (q.empty()) return;
    if (k < 0)
      KRV_putqobj(env, task, (int)q.size(), si.data(), sj.data(), v.data());
    else
      KRV_putqconk(env, task, k, (int)q.size(), si.data(), sj.data(), v.data());
  };
  put(p.q0, -1);
  for (int k = 0; k < p.m; ++k) put(p.qk[k], k);
  KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_QCONE);
  if (maxiter >= 0) KRV_putintparam(env, task, KRV_IPAR_INTPNT_MAX_ITERATIONS, maxiter);
  (void)threads;
  r.rc = KRV_optimize(env, task);
  r.skc.resize(p.m), r.skx.resize(p.n), r.xc.resize(p.m), r.xx.resize(p.n), r.y.resize(p.m);
  r.slc.resize(p.m), r.suc.resize(p.m), r.slx.resize(p.n), r.sux.resize(p.n);
  std::vector<double> snx(p.n);
  if (r.rc == 0 || r.rc >= 4000)
    KRV_getsolution(env, task, KRV_SOL_ITR, &r.prosta, &r.solsta, r.skc.data(), r.skx.data(),
                    nullptr, r.xc.data(), r.xx.data(), r.y.data(), r.slc.data(), r.suc.data(),
                    r.slx.data(), r.sux.data(), snx.data());
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
  return r;
}

/* Relative primal and dual infeasibility and complementarity from the
 * data and the solution only. */
double kkt(const Qcqp &p, const Result &r) {
  const auto &x = r.xx;
  double err = 0.0;
  auto lo = [](int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; };
  auto up = [](int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; };
  std::vector<double> grad = qx(p.q0, x);
  for (int j = 0; j < p.n; ++j) grad[j] += p.c[j];
  for (int k = 0; k < p.m; ++k) {
    double act = half(p.qk[k], x);
    for (int j = 0; j < p.n; ++j) act += p.A[k][j] * x[j];
    err = std::max(err, std::fabs(act - r.xc[k]) / (1 + std::fabs(act)));
    if (lo(p.bkc[k])) err = std::max(err, (p.blc[k] - act) / (1 + std::fabs(p.blc[k])));
    if (up(p.bkc[k])) err = std::max(err, (act - p.buc[k]) / (1 + std::fabs(p.buc[k])));
    const double yk = r.slc[k] - r.suc[k];
    err = std::max(err, std::fabs(yk - r.y[k]) / (1 + std::fabs(yk)));
    err = std::max(err, std::max(-r.slc[k], -r.suc[k]));
    if (!lo(p.bkc[k])) err = std::max(err, std::fabs(r.slc[k]));
    if (!up(p.bkc[k])) err = std::max(err, std::fabs(r.suc[k]));
    if (lo(p.bkc[k])) err = std::max(err, r.slc[k] * std::fabs(act - p.blc[k]) / (1 + std::fabs(act)));
    if (up(p.bkc[k])) err = std::max(err, r.suc[k] * std::fabs(act - p.buc[k]) / (1 + std::fabs(act)));
    const auto gk = qx(p.qk[k], x);
    for (int j = 0; j < p.n; ++j) grad[j] -= yk * (p.A[k][j] + gk[j]);
  }
  for (int j = 0; j < p.n; ++j) {
    const int bk = p.bkx[j];
    if (lo(bk)) err = std::max(err, (p.blx[j] - x[j]) / (1 + std::fabs(p.blx[j])));
    if (up(bk)) err = std::max(err, (x[j] - p.bux[j]) / (1 + std::fabs(p.bux[j])));
    err = std::max(err, std::max(-r.slx[j], -r.sux[j]));
    if (!lo(bk)) err = std::max(err, std::fabs(r.slx[j]));
    if (!up(bk)) err = std::max(err, std::fabs(r.sux[j]));
    if (lo(bk)) err = std::max(err, r.slx[j] * std::fabs(x[j] - p.blx[j]) / (1 + std::fabs(x[j])));
    if (up(bk)) err = std::max(err, r.sux[j] * std::fabs(x[j] - p.bux[j]) / (1 + std::fabs(x[j])));
    const double d = grad[j] - r.slx[j] + r.sux[j];
    err = std::max(err, std::fabs(d) / (1 + std::fabs(grad[j])));
  }
  return err;
}

double objective(const Qcqp &p, const std::vector<double> &x) {
  double s = p.cfix + half(p.q0, x);
  for (int j = 0; j < p.n; ++j) s += p.c[j] * x[j];
  return s;
}

struct Case {
  const char *name;
  Qcqp p;
  double opt;
};

std::vector<Case> handcases() {
  std::vector<Case> v;
  { /* min -x-y, x²+y² <= 1 */
    Qcqp p(1, 2);
    p.c = {-1, -1};
    p.bkc[0] = KRV_BK_UP, p.buc[0] = 1.0;
    p.qk[0] = {{0, 0, 2.0}, {1, 1, 2.0}};
    v.push_back({"disc", p, -std::sqrt(2.0)});
  }
  { /* min x1²+x2², x1+x2 = 1 */
    Qcqp p(1, 2);
    p.q0 = {{0, 0, 2.0}, {1, 1, 2.0}};
    p.A[0] = {1, 1};
    p.bkc[0] = KRV_BK_FX, p.blc[0] = p.buc[0] = 1.0;
    v.push_back({"sumsq", p, 0.5});
  }
  { /* min 1/2 x'[[2,1],[1,2]]x - x1 - x2, free */
    Qcqp p(0, 2);
    p.c = {-1, -1};
    p.q0 = {{0, 0, 2.0}, {1, 0, 1.0}, {1, 1, 2.0}};
    v.push_back({"unconstrained", p, -1.0 / 3.0});
  }
  { /* min t, x1²+x2² <= t², x1+2x2 = 5, t >= 0 */
    Qcqp p(2, 3);
    p.c = {0, 0, 1};
    p.A[0] = {1, 2, 0};
    p.bkc[0] = KRV_BK_FX, p.blc[0] = p.buc[0] = 5.0;
    p.bkc[1] = KRV_BK_UP, p.buc[1] = 0.0;
    p.qk[1] = {{0, 0, 2.0}, {1, 1, 2.0}, {2, 2, -2.0}};
    p.bkx[2] = KRV_BK_LO, p.blx[2] = 0.0;
    v.push_back({"cone", p, std::sqrt(5.0)});
  }
  { /* min x2+x3, x1 = 2, x1² <= x2x3, x2, x3 >= 0 */
    Qcqp p(2, 3);
    p.c = {0, 1, 1};
    p.A[0] = {1, 0, 0};
    p.bkc[0] = KRV_BK_FX, p.blc[0] = p.buc[0] = 2.0;
    p.bkc[1] = KRV_BK_UP, p.buc[1] = 0.0;
    p.qk[1] = {{0, 0, 2.0}, {2, 1, -1.0}};
    p.bkx[1] = p.bkx[2] = KRV_BK_LO, p.blx[1] = p.blx[2] = 0.0;
    v.push_back({"rotated", p, 4.0});
    /* the same with x1 fixed by its bounds */
    Qcqp p2 = p;
    p2.bkc[0] = KRV_BK_FR, p2.blc[0] = -INF, p2.buc[0] = INF;
    p2.bkx[0] = KRV_BK_FX, p2.blx[0] = p2.bux[0] = 2.0;
    v.push_back({"rotated-fixed", p2, 4.0});
  }
  return v;
}

TEST(QcSolveHand, KnownOptimaPassTheKktCheck) {
  for (const Case &cs : handcases()) {
    SCOPED_TRACE(cs.name);
    const Result r = solve(cs.p);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.prosta, 1);
    EXPECT_EQ(r.solsta, 1);
    if (r.rc != 0) continue;
    const double obj = objective(cs.p, r.xx);
    EXPECT_LE(std::fabs(obj - cs.opt) / (1 + std::fabs(cs.opt)), 1e-7) << obj;
    EXPECT_LE(kkt(cs.p, r), 1e-7);
  }
}

TEST(QcSolveHand, DiscDualIsTheMultiplier) {
  const Result r = solve(handcases()[0].p);
  ASSERT_EQ(r.rc, 0);
  EXPECT_NEAR(r.suc[0], std::sqrt(0.5), 1e-7);
  EXPECT_NEAR(r.xx[0], std::sqrt(0.5), 1e-7);
}

/* Lowest value of the dual bound over the box: min over x in [blx, bux]
 * of c'x + sum_k (suc_k (g_k(x) - bu_k) + slc_k (bl_k - g_k(x))) for
 * separable g (diagonal Q only), coordinate by coordinate. */
double separablebound(const Qcqp &p, const Result &r) {
  double total = p.cfix;
  std::vector<double> lin(p.n, 0.0), quad(p.n, 0.0);
  for (int j = 0; j < p.n; ++j) lin[j] = p.c[j];
  for (int k = 0; k < p.m; ++k) {
    const double w = r.suc[k] - r.slc[k]; /* weight of g_k */
    if (p.bkc[k] == KRV_BK_UP || p.bkc[k] == KRV_BK_RA || p.bkc[k] == KRV_BK_FX)
      total -= r.suc[k] * p.buc[k];
    if (p.bkc[k] == KRV_BK_LO || p.bkc[k] == KRV_BK_RA || p.bkc[k] == KRV_BK_FX)
      total += r.slc[k] * p.blc[k];
    for (int j = 0; j < p.n; ++j) lin[j] += w * p.A[k][j];
    for (auto &t : p.qk[k]) quad[std::get<0>(t)] += 0.5 * w * std::get<2>(t);
  }
  for (int j = 0; j < p.n; ++j) {
    auto f = [&](double x) { return lin[j] * x + quad[j] * x * x; };
    double best = std::min(f(p.blx[j]), f(p.bux[j]));
    if (quad[j] > 0) {
      const double xs = -lin[j] / (2 * quad[j]);
      if (xs > p.blx[j] && xs < p.bux[j]) best = std::min(best, f(xs));
    }
    total += best;
  }
  return total;
}

/* The presolve settles this one: its statuses with zero values. */
TEST(QcSolveInfeasible, PresolveSettlesWithZeroValues) {
  { /* x1 + x2 >= 3 on [0, 1]²: settled by the presolve, zero values */
    Qcqp p(1, 2);
    p.c = {1, 1};
    p.A[0] = {1, 1};
    p.bkc[0] = KRV_BK_LO, p.blc[0] = 3.0;
    for (int j = 0; j < 2; ++j) p.bkx[j] = KRV_BK_RA, p.blx[j] = 0.0, p.bux[j] = 1.0;
    p.qk[0] = {};
    p.q0 = {{0, 0, 1.0}};
    const Result r = solve(p);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.prosta, KRV_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(r.solsta, 0);
    for (double v : r.xx) EXPECT_EQ(v, 0.0);
  }
}

/* The duals of the interior point prove infeasibility. */
TEST(QcSolveInfeasible, InteriorPointCertifies) {
  { /* min x1 + x2 over x1² + x2² <= 1, x1 + x2 >= 2, x in [-10, 10]² */
    Qcqp p(2, 2);
    p.c = {1, 1};
    p.bkc[0] = KRV_BK_UP, p.buc[0] = 1.0;
    p.qk[0] = {{0, 0, 2.0}, {1, 1, 2.0}};
    p.A[1] = {1, 1};
    p.bkc[1] = KRV_BK_LO, p.blc[1] = 2.0;
    for (int j = 0; j < 2; ++j) p.bkx[j] = KRV_BK_RA, p.blx[j] = -10.0, p.bux[j] = 10.0;
    const Result r = solve(p);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.prosta, KRV_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(r.solsta, 0);
    /* the duals prove it: the dual bound passes the largest objective */
    const double maxobj = 20.0;
    EXPECT_GE(separablebound(p, r), maxobj - 1e-6 * (1 + maxobj));
  }
  { /* min x1 + x2 + x3 over x3² <= x1 x2, x1 + x2 <= 1, x3 >= 2, x in [0, 10]³ */
    Qcqp p(2, 3);
    p.c = {1, 1, 1};
    p.bkc[0] = KRV_BK_UP, p.buc[0] = 0.0;
    p.qk[0] = {{2, 2, 2.0}, {1, 0, -1.0}};
    p.A[1] = {1, 1, 0};
    p.bkc[1] = KRV_BK_UP, p.buc[1] = 1.0;
    for (int j = 0; j < 3; ++j) p.bkx[j] = KRV_BK_RA, p.blx[j] = j == 2 ? 2.0 : 0.0, p.bux[j] = 10.0;
    const Result r = solve(p);
    /* infeasible by hand: x3 >= 2 asks x1 x2 >= 4, x1 + x2 <= 1 on x >= 0
     * allows x1 x2 <= 1/4.  No multipliers of the rows pass the box check
     * here (x3² - x1 x2 is not convex on the box: at x1 = x2 = 10 any
     * positive cone multiplier drives the bound down), so the duals are not
     * checked; pending a check in the cone's own terms. */
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.prosta, KRV_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(r.solsta, 0);
  }
}

TEST(QcSolveRefusal, NonConvexPartsGive1500) {
  std::vector<Qcqp> v;
  {
    Qcqp p(1, 2); /* x1² + x2² >= 1 */
    p.bkc[0] = KRV_BK_LO, p.blc[0] = 1.0;
    p.qk[0] = {{0, 0, 2.0}, {1, 1, 2.0}};
    v.push_back(p);
  }
  {
    Qcqp p(0, 2); /* objective x1·x2 */
    p.q0 = {{1, 0, 1.0}};
    v.push_back(p);
  }
  {
    Qcqp p(1, 2); /* x'[[1,2],[2,1]]x <= 1 */
    p.bkc[0] = KRV_BK_UP, p.buc[0] = 1.0;
    p.qk[0] = {{0, 0, 2.0}, {1, 0, 4.0}, {1, 1, 2.0}};
    v.push_back(p);
  }
  {
    Qcqp p(1, 2); /* x1² <= x2², x2 free */
    p.bkc[0] = KRV_BK_UP, p.buc[0] = 0.0;
    p.qk[0] = {{0, 0, 2.0}, {1, 1, -2.0}};
    v.push_back(p);
  }
  {
    Qcqp p(1, 2); /* a ranged quadratic row */
    p.bkc[0] = KRV_BK_RA, p.blc[0] = 0.5, p.buc[0] = 1.0;
    p.qk[0] = {{0, 0, 2.0}, {1, 1, 2.0}};
    v.push_back(p);
  }
  for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(solve(v[i]).rc, KRV_RES_ERR_INV_PROBLEM) << i;
  /* the cone with x2 >= 0 is convex and solves */
  Qcqp p(1, 2);
  p.c = {0, 1};
  p.bkc[0] = KRV_BK_UP, p.buc[0] = 0.0;
  p.qk[0] = {{0, 0, 2.0}, {1, 1, -2.0}};
  p.bkx[1] = KRV_BK_LO, p.blx[1] = 0.0;
  const Result r = solve(p);
  EXPECT_EQ(r.rc, 0);
  EXPECT_LE(kkt(p, r), 1e-7);
}

TEST(QcSolveEndings, IterationLimits) {
  const Qcqp p = handcases()[0].p;
  const Result r0 = solve(p, 1, 0);
  EXPECT_EQ(r0.rc, KRV_RES_TRM_MAX_ITERATIONS);
  EXPECT_EQ(r0.prosta, 0);
  EXPECT_EQ(r0.solsta, 0);
  for (double v : r0.xx) EXPECT_EQ(v, 0.0);
  const Result r3 = solve(p, 1, 3);
  EXPECT_EQ(r3.rc, KRV_RES_TRM_MAX_ITERATIONS);
}

TEST(QcSolveFile, ProductionPlanFromTheLpFile) {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  ASSERT_EQ(KRV_readdata(env, task, (std::string(KORVA_SOURCE_DIR) + "/examples/production.lp").c_str()), 0);
  KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_QCONE);
  ASSERT_EQ(KRV_optimize(env, task), 0);
  int prosta = -1, solsta = -1;
  std::vector<int> skc(3), skx(3);
  std::vector<double> xc(3), xx(3), y(3), slc(3), suc(3), slx(3), sux(3), snx(3);
  ASSERT_EQ(KRV_getsolution(env, task, KRV_SOL_ITR, &prosta, &solsta, skc.data(), skx.data(),
                            nullptr, xc.data(), xx.data(), y.data(), slc.data(), suc.data(),
                            slx.data(), sux.data(), snx.data()),
            0);
  EXPECT_EQ(prosta, 1);
  EXPECT_EQ(solsta, 1);
  /* the data by hand: primal feasibility, objective, the known duals */
  const double A[3][3] = {{2, 6, 4}, {1, 2, 3}, {1, 1, 1}};
  for (int i = 0; i < 3; ++i) {
    double act = 0.0;
    for (int j = 0; j < 3; ++j) act += A[i][j] * xx[j];
    EXPECT_NEAR(act, xc[i], 1e-7 * (1 + std::fabs(act)));
  }
  EXPECT_LE(xc[0], 120 + 1e-7 * 121);
  EXPECT_LE(xc[1], 60 + 1e-7 * 61);
  EXPECT_GE(xc[2], 10 - 1e-7 * 11);
  for (int j = 0; j < 3; ++j) EXPECT_GE(xx[j], -1e-7);
  EXPECT_LE(xx[0], 40 + 1e-7 * 41);
  const double obj = 3 * xx[0] + 5 * xx[1] + 4 * xx[2];
  EXPECT_NEAR(obj, 156.0, 1e-7 * 157);
  EXPECT_NEAR(y[0], 0.7, 1e-7);
  EXPECT_NEAR(y[1], 0.4, 1e-7);
  EXPECT_NEAR(y[2], 0.0, 1e-7);
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
}

}  // namespace

namespace {

/* min x1² + x2² + x3  s.t.  x1 + x3 >= 1, x3 <= 0.5, all columns free:
 * x1 = 0.5, x2 = 0 (a free column at 0), x3 = 0.5 on its upper bound. */
TEST(QcSolveKeys, FreeColumnAtZeroIsSuperbasic) {
  Qcqp p(2, 3);
  p.c = {0, 0, 1};
  p.q0 = {{0, 0, 2.0}, {1, 1, 2.0}};
  p.A[0] = {1, 0, 1};
  p.bkc[0] = KRV_BK_LO, p.blc[0] = 1.0;
  p.A[1] = {0, 0, 1};
  p.bkc[1] = KRV_BK_UP, p.buc[1] = 0.5;
  const Result r = solve(p);
  ASSERT_EQ(r.rc, 0);
  EXPECT_LE(kkt(p, r), 1e-7);
  EXPECT_NEAR(r.xx[1], 0.0, 1e-7);
  EXPECT_EQ(r.skx[1], KRV_SK_SUPBAS);
  EXPECT_NEAR(objective(p, r.xx), 0.75, 1e-7);
}

}  // namespace
