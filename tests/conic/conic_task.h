/* A taskprob loaded into a task, and the measures of a solution
 * recomputed densely from the task form. */
#ifndef KORVA_TESTS_CONIC_CONIC_TASK_H
#define KORVA_TESTS_CONIC_CONIC_TASK_H

#include <gtest/gtest.h>

#include "conic/conic_problem.h"
#include "korva/korva_int.h"

inline void loadtask(KRVenv_t env, KRVtask_t task, const taskprob &tp) {
  std::vector<int> ptrb, ptre, sub;
  std::vector<double> val;
  for (int j = 0; j < tp.n; ++j) {
    ptrb.push_back((int)sub.size());
    for (auto [i, v] : tp.cols[j]) sub.push_back(i), val.push_back(v);
    ptre.push_back((int)sub.size());
  }
  std::vector<int> bkc(tp.bkc.begin(), tp.bkc.end()), bkx(tp.bkx.begin(), tp.bkx.end());
  ASSERT_EQ(KRV_inputdata(env, task, tp.m, tp.n, tp.m, tp.n, tp.c.data(), tp.cfix, ptrb.data(),
                          ptre.data(), sub.data(), val.data(), bkc.data(), tp.blc.data(),
                          tp.buc.data(), bkx.data(), tp.blx.data(), tp.bux.data()),
            0);
  for (int k = 0; k < tp.numcone(); ++k) {
    std::vector<int> mem(tp.conesub.begin() + tp.conebeg[k], tp.conesub.begin() + tp.coneend[k]);
    ASSERT_EQ(KRV_appendcone(env, task, tp.conetype[k], 0.0, (int)mem.size(), mem.data()), 0);
  }
  for (int i = 0; i < tp.m; ++i) task->cc[i] = tp.cc[i];
}

struct solvec {
  std::vector<double> xc, xx, y, slc, suc, slx, sux, snx;
};

struct measures {
  double pobj, pbi, pcni, peqi, dobj, dbi, dcni, deqi;
};

/* The measures straight from their definitions, in the sense s (-1
 * maximization). */
inline measures densemeasures(const taskprob &tp, double s, int prosta, int solsta,
                              const solvec &v, bool withsnx = true) {
  const bool pinf = prosta == KRV_PRO_STA_PRIM_INFEAS || prosta == KRV_PRO_STA_DUAL_INFEAS ||
                    prosta == KRV_PRO_STA_PRIM_AND_DUAL_INFEAS;
  const bool cert =
      solsta == KRV_SOL_STA_PRIM_INFEAS_CER || solsta == KRV_SOL_STA_DUAL_INFEAS_CER;
  const double sp = pinf ? 0 : 1, sd = cert ? 0 : 1;
  auto lo = [](int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; };
  auto up = [](int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; };
  const int m = tp.m, n = tp.n;
  std::vector<std::vector<double>> A(m, std::vector<double>(n, 0.0));
  for (int j = 0; j < n; ++j)
    for (auto [i, a] : tp.cols[j]) A[i][j] += a;
  measures r{};
  r.pobj = sp * tp.cfix;
  r.dobj = sd * tp.cfix;
  for (int i = 0; i < m; ++i) {
    double ax = 0;
    for (int j = 0; j < n; ++j) ax += A[i][j] * v.xx[j];
    r.pobj += tp.cc[i] * v.xc[i];
    r.peqi = std::max(r.peqi, std::fabs(ax - v.xc[i]));
    if (lo(tp.bkc[i])) r.pbi = std::max(r.pbi, sd * tp.blc[i] - v.xc[i]), r.dobj += tp.blc[i] * v.slc[i];
    if (up(tp.bkc[i])) r.pbi = std::max(r.pbi, v.xc[i] - sd * tp.buc[i]), r.dobj -= tp.buc[i] * v.suc[i];
    r.deqi = std::max(r.deqi, std::fabs(sd * tp.cc[i] + v.y[i] - v.slc[i] + v.suc[i]));
    r.dbi = std::max({r.dbi, -s * v.slc[i], -s * v.suc[i]});
  }
  for (int j = 0; j < n; ++j) {
    double aty = 0;
    for (int i = 0; i < m; ++i) aty += A[i][j] * v.y[i];
    r.pobj += tp.c[j] * v.xx[j];
    if (lo(tp.bkx[j])) r.pbi = std::max(r.pbi, sd * tp.blx[j] - v.xx[j]), r.dobj += tp.blx[j] * v.slx[j];
    if (up(tp.bkx[j])) r.pbi = std::max(r.pbi, v.xx[j] - sd * tp.bux[j]), r.dobj -= tp.bux[j] * v.sux[j];
    const double sn = withsnx ? v.snx[j] : 0.0;
    r.deqi = std::max(r.deqi, std::fabs(sd * tp.c[j] - aty - v.slx[j] + v.sux[j] - sn));
    r.dbi = std::max({r.dbi, -s * v.slx[j], -s * v.sux[j]});
  }
  for (int k = 0; k < tp.numcone(); ++k) {
    std::vector<int> mem(tp.conesub.begin() + tp.conebeg[k], tp.conesub.begin() + tp.coneend[k]);
    for (int pass = 0; pass < 2; ++pass) {
      const std::vector<double> &z = pass ? v.snx : v.xx;
      const double hs = pass ? s : 1.0;
      if (pass && !withsnx) continue;
      double head, sq = 0;
      size_t first;
      if (tp.conetype[k] == KRV_CT_QUAD) {
        head = hs * z[mem[0]], first = 1;
      } else {
        head = hs * (z[mem[0]] + z[mem[1]]) / std::sqrt(2.0);
        sq = std::pow(z[mem[0]] - z[mem[1]], 2) / 2, first = 2;
      }
      for (size_t q = first; q < mem.size(); ++q) sq += z[mem[q]] * z[mem[q]];
      double &out = pass ? r.dcni : r.pcni;
      out = std::max(out, std::sqrt(sq) - head);
    }
  }
  return r;
}

inline solvec randomsol(std::mt19937 &g, int m, int n) {
  std::uniform_real_distribution<double> uni(-3.0, 3.0);
  solvec v;
  for (auto *a : {&v.xc, &v.y, &v.slc, &v.suc}) {
    a->resize(m);
    for (double &e : *a) e = uni(g);
  }
  for (auto *a : {&v.xx, &v.slx, &v.sux, &v.snx}) {
    a->resize(n);
    for (double &e : *a) e = uni(g);
  }
  return v;
}

#endif
