
/* Generated infeasible QCQPs: a feasible generated problem (every column
 * boxed) cut past CVXOPT's optimum by  f(x) <= opt - delta,  f the
 * objective.  The returned duals must prove it: with
 *
 *   L(x) = c'x + sum_k (suc_k (g_k(x) - bu_k) + slc_k (bl_k - g_k(x))),
 *
 * min over the box of L >= max over the box of c'x - 1e-6 (1 + |max|),
 * so no point of the box meets every row.  The quadratic parts are convex
 * (one non-separable row), so L is convex for nonnegative duals and its
 * minimum over the box is bounded below by the linearization at any point
 * x^ of the box:  L(x^) + sum_j min over [l_j, u_j] of dL_j (x_j - x^_j);
 * x^ comes from coordinate descent, making the bound tight. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qc_cvxrun.h"
#include "qc_gen.h"
#include "qc_kkt.h"

namespace {

using qckkt::Trip;

/* P with every open column side closed around x0 (x0 stays inside). */
void boxall(qcgen::Problem *P) {
  qckkt::Data &d = P->d;
  for (int j = 0; j < d.n; ++j) {
    if (d.bkx[j] == KRV_BK_FX || d.bkx[j] == KRV_BK_RA) continue;
    if (!qckkt::haslo(d.bkx[j])) d.blx[j] = P->x0[j] - 1.5;
    if (!qckkt::hasup(d.bkx[j])) d.bux[j] = P->x0[j] + 1.5;
    d.bkx[j] = KRV_BK_RA;
  }
}

/* The cut f(x) <= ub as a new row; the objective keeps its linear part. */
void cut(qcgen::Problem *P, double ub) {
  qckkt::Data &d = P->d;
  const int r = d.m++;
  for (int j = 0; j < d.n; ++j)
    if (d.c[j] != 0.0) d.a.emplace_back(r, j, d.c[j]);
  d.qk.push_back(d.q0);
  d.q0.clear();
  d.bkc.push_back(KRV_BK_UP);
  d.blc.push_back(-KRV_INFINITY);
  d.buc.push_back(ub - d.cfix);
}

/* Lower bound of min over the box of L, from the data d and the duals. */
double dualbound(const qckkt::Data &d, const qckkt::Sol &s, bool withc = true) {
  const int n = d.n;
  double cst = withc ? d.cfix : 0.0;
  std::vector<double> lin(withc ? d.c : std::vector<double>(n, 0.0));
  std::vector<std::vector<double>> H(n, std::vector<double>(n, 0.0));
  for (int k = 0; k < d.m; ++k) {
    /* a dual on a side the row lacks is left out: still a valid proof */
    const double su = qckkt::hasup(d.bkc[k]) ? s.suc[k] : 0.0;
    const double sl = qckkt::haslo(d.bkc[k]) ? s.slc[k] : 0.0;
    if (su != 0.0) cst -= su * d.buc[k];
    if (sl != 0.0) cst += sl * d.blc[k];
    const double w = su - sl;
    for (const Trip &t : d.qk[k]) {
      const int i = std::get<0>(t), j = std::get<1>(t);
      H[i][j] += w * std::get<2>(t);
      if (i != j) H[j][i] += w * std::get<2>(t);
    }
  }
  for (const Trip &t : d.a) {
    const int k = std::get<0>(t);
    const double su = qckkt::hasup(d.bkc[k]) ? s.suc[k] : 0.0;
    const double sl = qckkt::haslo(d.bkc[k]) ? s.slc[k] : 0.0;
    lin[std::get<1>(t)] += (su - sl) * std::get<2>(t);
  }
  std::vector<double> x(n);
  for (int j = 0; j < n; ++j) x[j] = 0.5 * (d.blx[j] + d.bux[j]);
  auto grad = [&](int j) {
    double g = lin[j];
    for (int i = 0; i < n; ++i) g += H[j][i] * x[i];
    return g;
  };
  for (int sweep = 0; sweep < 5000; ++sweep) {
    double moved = 0.0;
    for (int j = 0; j < n; ++j) {
      const double g = grad(j);
      const double nx = H[j][j] > 0.0 ? std::clamp(x[j] - g / H[j][j], d.blx[j], d.bux[j])
                                      : (g > 0.0 ? d.blx[j] : d.bux[j]);
      moved = std::max(moved, std::fabs(nx - x[j]));
      x[j] = nx;
    }
    if (moved < 1e-14) break;
  }
  double val = cst;
  for (int j = 0; j < n; ++j) {
    double hx = 0.0;
    for (int i = 0; i < n; ++i) hx += H[j][i] * x[i];
    val += lin[j] * x[j] + 0.5 * hx * x[j];
  }
  for (int j = 0; j < n; ++j) {
    const double g = grad(j);
    val += std::min(g * (d.blx[j] - x[j]), g * (d.bux[j] - x[j]));
  }
  return val;
}

/* Largest linear objective over the box. */
double maxobjective(const qckkt::Data &d) {
  double v = d.cfix;
  for (int j = 0; j < d.n; ++j) v += std::max(d.c[j] * d.blx[j], d.c[j] * d.bux[j]);
  return v;
}

struct Infcase {
  uint32_t seed;
  int n;
  qcgen::Mode mode;
};

/* Seed, columns, mode (NSROW: a linear cut beside the non-separable row;
 * NSOBJ: the quadratic objective becomes the cut).  Pending, without a
 * certificate to check (never loosen the check):
 *  - {409, 60} NSROW, {509, 60} NSOBJ: the iteration limit (4000) or a
 *    certificate, as the cut moves by 1e-14 relative;
 *  - the iteration limit in the debug build only: {406, 25} NSROW;
 *  - a stall (4004): {508, 40}, {513, 12} NSOBJ; {519, 60} NSOBJ is
 *    certified, but stalls with the cut moved by 1e-14;
 *  - settled by the presolve, so (4, 0) with zero values and no duals:
 *    {401, 7}, {403, 12}, {410, 5}, {412, 9} NSROW.
 * {417, 30}, {418, 40} NSROW and {516, 25}, {517, 30} NSOBJ pass as
 * well but are left out for time.  {515, 20} NSOBJ holds the certificate
 * back while the dual residual is large in itself, though far below the
 * distance the dual objective has gone past the bound: the multipliers
 * would have the wrong signs. */
std::vector<Infcase> infcases() {
  using qcgen::NSOBJ;
  using qcgen::NSROW;
  return {{400, 5, NSROW},  {500, 5, NSOBJ},  {501, 7, NSOBJ},  {402, 9, NSROW},
          {502, 9, NSOBJ},  {503, 12, NSOBJ}, {504, 16, NSOBJ},
          {405, 20, NSROW}, {505, 20, NSOBJ}, {415, 20, NSROW}, {506, 25, NSOBJ},
          {507, 30, NSOBJ}, {510, 5, NSOBJ},  {411, 7, NSROW},  {511, 7, NSOBJ},
          {512, 9, NSOBJ},  {413, 12, NSROW}, {414, 16, NSROW}, {514, 16, NSOBJ},
          {404, 16, NSROW}, {416, 25, NSROW}, {407, 30, NSROW}, {408, 40, NSROW},
          {419, 60, NSROW}, {518, 40, NSOBJ}, {515, 20, NSOBJ}};
}

/* The peer's optimum to 8 digits: its last digits depend on the linear
 * algebra library it runs on, and the cut built from it must be the same
 * problem on every machine. */
double roundref(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7e", v);
  return std::strtod(buf, nullptr);
}

void infeasibleone(const Infcase &c) {
  const std::string tag = "inf_" + std::to_string(c.seed) + "_" + std::to_string(c.n);
  SCOPED_TRACE(tag);
  qcgen::Problem P = qcgen::generate(c.seed, c.n, c.mode);
  boxall(&P);
  const double ref = roundref(qccvx::cvxopt(P, tag));
  ASSERT_FALSE(std::isnan(ref)) << "CVXOPT did not solve it";
  cut(&P, ref - 1e-2 * (1.0 + std::fabs(ref)));
  qckkt::Env e;
  qcgen::put(P.d, e);
  ASSERT_EQ(KRV_optimize(e.env, e.task), 0);
  const qckkt::Data d = qckkt::getdata(e.env, e.task);
  ASSERT_EQ(d.m, P.d.m);
  qckkt::Sol s;
  ASSERT_TRUE(qckkt::getsol(e.env, e.task, d.m, d.n, &s));
  EXPECT_EQ(s.prosta, KRV_PRO_STA_PRIM_INFEAS);
  EXPECT_EQ(s.solsta, KRV_SOL_STA_UNKNOWN);
  for (int k = 0; k < d.m; ++k) {
    EXPECT_GE(s.suc[k], 0.0) << k;
    EXPECT_GE(s.slc[k], 0.0) << k;
  }
  const double mx = maxobjective(d);
  EXPECT_GE(dualbound(d, s), mx - 1e-6 * (1.0 + std::fabs(mx))) << "max " << mx << "; without c'x: " << dualbound(d, s, false);
}

TEST(QcSolveInfeasible, GeneratedCutsAreCertified) {
  if (!qccvx::havecvxopt()) GTEST_SKIP() << "python3-cvxopt is absent";
  for (const Infcase &c : infcases()) infeasibleone(c);
}

}  // namespace
