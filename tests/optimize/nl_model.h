/* A host model of nonlinear functions for the optimizer tests: every
 * function (the objective, index numcon, and each constraint) is a sum of
 * terms w exp(a x_u) and w x_u x_v, with exact values, gradients and
 * Hessians, served through the two host functions of the interface. */
#ifndef KORVA_TESTS_OPTIMIZE_NL_MODEL_H
#define KORVA_TESTS_OPTIMIZE_NL_MODEL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "korva.h"

namespace nlmodel {

struct Term {
  int product;  /* 0: w exp(a x_u); 1: w x_u x_v (u != v) */
  int u, v;
  double w, a;
};

struct Model {
  int m = 0, n = 0;
  std::vector<std::vector<Term>> f; /* f[i], i < m: constraints; f[m]: the objective */
  bool failstruct = false, failvalue = false;
  int structcalls = 0, valuecalls = 0;

  void resize(int mm, int nn) {
    m = mm;
    n = nn;
    f.assign(m + 1, {});
  }
  /* the variables of function t, in order of first appearance */
  std::vector<int> vars(int t) const {
    std::vector<int> v;
    auto add = [&](int u) {
      if (std::find(v.begin(), v.end(), u) == v.end()) v.push_back(u);
    };
    for (const Term &e : f[t]) {
      add(e.u);
      if (e.product) add(e.v);
    }
    return v;
  }
  double value(int t, const double *x) const {
    double s = 0.0;
    for (const Term &e : f[t]) s += e.product ? e.w * x[e.u] * x[e.v] : e.w * std::exp(e.a * x[e.u]);
    return s;
  }
  void grad(int t, const double *x, double a, std::vector<double> &g) const {
    for (const Term &e : f[t]) {
      if (e.product) {
        g[e.u] += a * e.w * x[e.v];
        g[e.v] += a * e.w * x[e.u];
      } else {
        g[e.u] += a * e.w * e.a * std::exp(e.a * x[e.u]);
      }
    }
  }
  /* lower-triangle entries (i >= j) of the Hessian of function t */
  std::vector<std::pair<int, int>> hpat(int t) const {
    std::vector<std::pair<int, int>> p;
    for (const Term &e : f[t]) {
      std::pair<int, int> ij = e.product ? std::make_pair(std::max(e.u, e.v), std::min(e.u, e.v))
                                         : std::make_pair(e.u, e.u);
      if (std::find(p.begin(), p.end(), ij) == p.end()) p.push_back(ij);
    }
    return p;
  }
  double hess(int t, const double *x, int i, int j) const {
    double s = 0.0;
    for (const Term &e : f[t]) {
      if (e.product) {
        if ((e.u == i && e.v == j) || (e.u == j && e.v == i)) s += e.w;
      } else if (e.u == i && i == j) {
        s += e.w * e.a * e.a * std::exp(e.a * x[i]);
      }
    }
    return s;
  }
};

/* Structure: the objective's gradient count and list, one constraint's
 * flag, count and list, and the Hessian pattern of the objective (yo)
 * and the listed constraints, with the entries that several functions
 * share listed once per function. */
inline int structfn(void *h, int *numgrdobjnz, int *grdobjsub, int i, int *convali,
                    int *grdconinz, int *grdconisub, int yo, int numycnz, const int *ycsub,
                    int maxnumhesnz, int *numhesnz, int *hessubi, int *hessubj) {
  Model *md = static_cast<Model *>(h);
  md->structcalls += 1;
  if (md->failstruct) return 3;
  if (numgrdobjnz) {
    std::vector<int> v = md->vars(md->m);
    *numgrdobjnz = (int)v.size();
    if (grdobjsub) std::copy(v.begin(), v.end(), grdobjsub);
  }
  if (i < md->m) {
    std::vector<int> v = md->vars(i);
    if (convali) *convali = v.empty() ? 0 : 1;
    if (grdconinz) *grdconinz = (int)v.size();
    if (grdconisub) std::copy(v.begin(), v.end(), grdconisub);
  }
  if (numhesnz) {
    std::vector<std::pair<int, int>> all;
    if (yo)
      for (auto &e : md->hpat(md->m)) all.push_back(e);
    for (int k = 0; k < numycnz; ++k)
      for (auto &e : md->hpat(ycsub[k])) all.push_back(e);
    *numhesnz = (int)all.size();
    if (maxnumhesnz > 0) {
      EXPECT_LE((int)all.size(), maxnumhesnz);
      for (int k = 0; k < (int)all.size() && k < maxnumhesnz; ++k) {
        hessubi[k] = all[k].first;
        hessubj[k] = all[k].second;
      }
    }
  }
  return 0;
}

/* Values: the objective, its gradient, the listed constraints with their
 * gradients (written in the reverse order of the structure's lists), the
 * dense gradient of yo f - sum_i yc_i g_i, and the Hessian of the
 * Lagrangian over the listed constraints. */
inline int valuefn(void *h, const double *xx, double yo, const double *yc, double *objval,
                   int *numgrdobjnz, int *grdobjsub, double *grdobjval, int numi, const int *subi,
                   double *conval, const int *grdconptrb, const int *grdconptre, int *grdconsub,
                   double *grdconval, double *grdlag, int maxnumhesnz, int *numhesnz,
                   int *hessubi, int *hessubj, double *hesval) {
  Model *md = static_cast<Model *>(h);
  md->valuecalls += 1;
  if (md->failvalue) return 5;
  const int m = md->m, n = md->n;
  if (objval) *objval = md->value(m, xx);
  if (numgrdobjnz) {
    std::vector<int> v = md->vars(m);
    std::vector<double> g(n, 0.0);
    md->grad(m, xx, 1.0, g);
    *numgrdobjnz = (int)v.size();
    for (size_t k = 0; k < v.size(); ++k) {
      if (grdobjsub) grdobjsub[k] = v[k];
      if (grdobjval) grdobjval[k] = g[v[k]];
    }
  }
  for (int k = 0; k < numi; ++k) {
    const int i = subi[k];
    if (conval) conval[k] = md->value(i, xx);
    if (grdconsub && grdconptrb) {
      std::vector<int> v = md->vars(i);
      std::reverse(v.begin(), v.end());
      std::vector<double> g(n, 0.0);
      md->grad(i, xx, 1.0, g);
      EXPECT_LE(grdconptrb[k] + (int)v.size(), grdconptre[k]);
      for (size_t t = 0; t < v.size(); ++t) {
        grdconsub[grdconptrb[k] + t] = v[t];
        grdconval[grdconptrb[k] + t] = g[v[t]];
      }
    }
  }
  if (grdlag) {
    std::vector<double> g(n, 0.0);
    md->grad(m, xx, yo, g);
    if (yc)
      for (int i = 0; i < m; ++i) md->grad(i, xx, -yc[i], g);
    std::copy(g.begin(), g.end(), grdlag);
  }
  if (numhesnz) {
    int cnt = 0;
    auto put = [&](int t, double w) {
      for (auto &e : md->hpat(t)) {
        EXPECT_LT(cnt, maxnumhesnz);
        if (cnt >= maxnumhesnz) return;
        hessubi[cnt] = e.first;
        hessubj[cnt] = e.second;
        hesval[cnt] = w * md->hess(t, xx, e.first, e.second);
        ++cnt;
      }
    };
    put(m, yo);
    for (int k = 0; k < numi; ++k) put(subi[k], yc ? -yc[subi[k]] : 0.0);
    *numhesnz = cnt;
  }
  return 0;
}

}  // namespace nlmodel

#endif
