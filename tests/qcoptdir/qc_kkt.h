/* A quadratically constrained problem read back from a task through the
 * interface, its interior solution, and the optimality check computed from
 * those two alone:
 *
 *   min c'x + 1/2 x'Q0x + cfix   s.t.  bl <= a_k'x + 1/2 x'Qk x <= bu,
 *                                      lx <= x <= ux.
 *
 * Relative primal infeasibility: the largest violation of the bounds of x
 * and of xc, and of xc = Ax + 1/2 x'Qk x, over 1 + the largest magnitude of
 * x, xc, |A||x| and the finite bounds.  Relative dual infeasibility: the
 * largest violation of c + Q0x - sum_k y_k (a_k + Qk x) - slx + sux = 0, of
 * y = slc - suc and of the sign rules (nonnegative multipliers, zero ones
 * on open sides), over 1 + the largest magnitude of c, Q0x, |A'y| and the
 * multipliers.  Complementarity: sum of the multipliers times their
 * distances to the bounds over 1 + |objective|.  The check is the largest
 * of the three. */
#ifndef KORVA_TESTS_QCOPTDIR_QC_KKT_H
#define KORVA_TESTS_QCOPTDIR_QC_KKT_H

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "korva.h"

namespace qckkt {

using Trip = std::tuple<int, int, double>;

struct Data {
  int m = 0, n = 0;
  std::vector<double> c;
  double cfix = 0.0;
  std::vector<Trip> a; /* (row, column, value) */
  std::vector<int> bkc, bkx;
  std::vector<double> blc, buc, blx, bux;
  std::vector<Trip> q0;
  std::vector<std::vector<Trip>> qk;
};

struct Sol {
  int prosta = -1, solsta = -1;
  std::vector<int> skc, skx;
  std::vector<double> xc, xx, y, slc, suc, slx, sux;
};

inline bool haslo(int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; }
inline bool hasup(int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; }

inline std::vector<Trip> gettrips(KRVenv_t env, KRVtask_t task, int k) {
  int nz = 0;
  if (k < 0)
    KRV_getnumqobjnz(env, task, &nz);
  else
    KRV_getnumqconnz(env, task, k, &nz);
  std::vector<int> I(nz + 1), J(nz + 1);
  std::vector<double> V(nz + 1);
  int surp = nz, got = 0;
  if (k < 0)
    KRV_getqobj(env, task, nz, &surp, &got, I.data(), J.data(), V.data());
  else
    KRV_getqconk(env, task, k, nz, &surp, &got, I.data(), J.data(), V.data());
  std::vector<Trip> t;
  for (int e = 0; e < got; ++e) t.emplace_back(I[e], J[e], V[e]);
  return t;
}

inline Data getdata(KRVenv_t env, KRVtask_t task) {
  Data d;
  KRV_getnumcon(env, task, &d.m);
  KRV_getnumvar(env, task, &d.n);
  const int m = d.m, n = d.n;
  d.c.resize(n);
  if (n > 0) KRV_getcslice(env, task, 0, n, d.c.data());
  KRV_getcfix(env, task, &d.cfix);
  int nz = 0;
  KRV_getnumanz(env, task, &nz);
  std::vector<int> I(nz + 1), J(nz + 1);
  std::vector<double> V(nz + 1);
  int surp = nz;
  if (n > 0) KRV_getaslicetrip(env, task, 0, 0, n, nz, &surp, I.data(), J.data(), V.data());
  for (int e = 0; e < nz; ++e) d.a.emplace_back(I[e], J[e], V[e]);
  d.bkc.resize(m), d.blc.resize(m), d.buc.resize(m);
  d.bkx.resize(n), d.blx.resize(n), d.bux.resize(n);
  if (m > 0) KRV_getboundslice(env, task, 1, 0, m, d.bkc.data(), d.blc.data(), d.buc.data());
  if (n > 0) KRV_getboundslice(env, task, 0, 0, n, d.bkx.data(), d.blx.data(), d.bux.data());
  d.q0 = gettrips(env, task, -1);
  d.qk.resize(m);
  for (int k = 0; k < m; ++k) d.qk[k] = gettrips(env, task, k);
  return d;
}

/* The interior solution; false when the interface refuses it. */
inline bool getsol(KRVenv_t env, KRVtask_t task, int m, int n, Sol *s) {
  s->skc.assign(m, -1), s->skx.assign(n, -1);
  s->xc.assign(m, 0.0), s->y.assign(m, 0.0), s->slc.assign(m, 0.0), s->suc.assign(m, 0.0);
  s->xx.assign(n, 0.0), s->slx.assign(n, 0.0), s->sux.assign(n, 0.0);
  std::vector<double> snx(n + 1);
  return KRV_getsolution(env, task, KRV_SOL_ITR, &s->prosta, &s->solsta, s->skc.data(),
                         s->skx.data(), nullptr, s->xc.data(), s->xx.data(), s->y.data(),
                         s->slc.data(), s->suc.data(), s->slx.data(), s->sux.data(),
                         snx.data()) == 0;
}

/* Q·x of a triplet list (lower triangle, off-diagonal ones both ways). */
inline std::vector<double> qx(const std::vector<Trip> &q, const std::vector<double> &x) {
  std::vector<double> g(x.size(), 0.0);
  for (const auto &t : q) {
    const int i = std::get<0>(t), j = std::get<1>(t);
    const double v = std::get<2>(t);
    g[i] += v * x[j];
    if (i != j) g[j] += v * x[i];
  }
  return g;
}

inline double objective(const Data &d, const std::vector<double> &x) {
  const std::vector<double> g = qx(d.q0, x);
  double s = d.cfix;
  for (int j = 0; j < d.n; ++j) s += d.c[j] * x[j] + 0.5 * g[j] * x[j];
  return s;
}

struct Measures {
  double relp = 0.0, reld = 0.0, relc = 0.0, obj = 0.0;
  double worst() const { return std::max({relp, reld, relc}); }
};

inline Measures measures(const Data &d, const Sol &s) {
  const int m = d.m, n = d.n;
  const std::vector<double> &x = s.xx;
  Measures r;
  double pv = 0.0, pn = 0.0, dv = 0.0, dn = 0.0, comp = 0.0;
  auto big = [](double &w, double v) { w = std::max(w, std::fabs(v)); };
  std::vector<double> act(m, 0.0), absact(m, 0.0), yq(n, 0.0), absyq(n, 0.0);
  for (const auto &t : d.a) {
    const int i = std::get<0>(t), j = std::get<1>(t);
    const double v = std::get<2>(t);
    act[i] += v * x[j];
    absact[i] += std::fabs(v * x[j]);
    yq[j] += v * s.y[i];
    absyq[j] += std::fabs(v * s.y[i]);
  }
  for (int k = 0; k < m; ++k) {
    if (d.qk[k].empty()) continue;
    const std::vector<double> g = qx(d.qk[k], x);
    for (int j = 0; j < n; ++j) {
      act[k] += 0.5 * g[j] * x[j];
      absact[k] += std::fabs(0.5 * g[j] * x[j]);
      yq[j] += s.y[k] * g[j];
      absyq[j] += std::fabs(s.y[k] * g[j]);
    }
  }
  const std::vector<double> g0 = qx(d.q0, x);
  for (int i = 0; i < m; ++i) {
    const int bk = d.bkc[i];
    big(pv, s.xc[i] - act[i]);
    big(pn, s.xc[i]);
    big(pn, absact[i]);
    if (haslo(bk)) {
      big(pv, std::max(0.0, d.blc[i] - s.xc[i]));
      big(pn, d.blc[i]);
      comp += std::max(s.slc[i], 0.0) * std::fabs(s.xc[i] - d.blc[i]);
    } else {
      big(dv, s.slc[i]);
    }
    if (hasup(bk)) {
      big(pv, std::max(0.0, s.xc[i] - d.buc[i]));
      big(pn, d.buc[i]);
      comp += std::max(s.suc[i], 0.0) * std::fabs(d.buc[i] - s.xc[i]);
    } else {
      big(dv, s.suc[i]);
    }
    big(dv, std::min(0.0, s.slc[i]));
    big(dv, std::min(0.0, s.suc[i]));
    big(dv, s.y[i] - s.slc[i] + s.suc[i]);
    for (double v : {s.y[i], s.slc[i], s.suc[i]}) big(dn, v);
  }
  for (int j = 0; j < n; ++j) {
    const int bk = d.bkx[j];
    big(pn, x[j]);
    big(dn, d.c[j]);
    big(dn, g0[j]);
    big(dn, absyq[j]);
    if (haslo(bk)) {
      big(pv, std::max(0.0, d.blx[j] - x[j]));
      big(pn, d.blx[j]);
      comp += std::max(s.slx[j], 0.0) * std::fabs(x[j] - d.blx[j]);
    } else {
      big(dv, s.slx[j]);
    }
    if (hasup(bk)) {
      big(pv, std::max(0.0, x[j] - d.bux[j]));
      big(pn, d.bux[j]);
      comp += std::max(s.sux[j], 0.0) * std::fabs(d.bux[j] - x[j]);
    } else {
      big(dv, s.sux[j]);
    }
    big(dv, std::min(0.0, s.slx[j]));
    big(dv, std::min(0.0, s.sux[j]));
    big(dv, d.c[j] + g0[j] - yq[j] - s.slx[j] + s.sux[j]);
    for (double v : {s.slx[j], s.sux[j]}) big(dn, v);
  }
  r.obj = objective(d, x);
  r.relp = pv / (1.0 + pn);
  r.reld = dv / (1.0 + dn);
  r.relc = comp / (1.0 + std::fabs(r.obj));
  return r;
}

/* Published objective of a file of a data set (REFERENCE.tsv of its
 * folder) and the tolerance it is tested at: 1e-8, or 1e-6 where only a
 * published value backs it.  NaN when absent. */
inline double reference(const std::string &dir, const std::string &name, double *tol) {
  std::ifstream in(dir + "REFERENCE.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string t; std::getline(ss, t, '\t');) f.push_back(t);
    if (f.size() >= 4 && f[0] == name && !f[2].empty()) {
      *tol = f[3].rfind("published", 0) == 0 ? 1e-6 : 1e-8;
      return std::atof(f[2].c_str());
    }
  }
  return NAN;
}

/* |a - b| / max(1, |a|, |b|) */
inline double relerr(double a, double b) {
  return std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)});
}

/* An environment with one empty task, both deleted with it. */
struct Env {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  Env() {
    KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    KRV_maketask(env, nullptr, 0, 0, &task);
  }
  ~Env() {
    KRV_deletetask(env, &task);
    KRV_deleteenv(&env);
  }
};

/* The QP d with its objective moved into a quadratic row, put into the
 * empty task of to:  min t + cfix  s.t.  1/2 x'Qx + c'x - t <= 0, t free
 * (the last column), the rest as it was. */
inline void rowform(const Data &d, const Env &to) {
  KRVenv_t env = to.env;
  KRVtask_t task = to.task;
  const int m = d.m, n = d.n;
  KRV_append(env, task, 1, m + 1);
  KRV_append(env, task, 0, n + 1);
  for (int j = 0; j < n; ++j) KRV_putbound(env, task, 0, j, d.bkx[j], d.blx[j], d.bux[j]);
  KRV_putbound(env, task, 0, n, KRV_BK_FR, -KRV_INFINITY, KRV_INFINITY);
  for (int i = 0; i < m; ++i) KRV_putbound(env, task, 1, i, d.bkc[i], d.blc[i], d.buc[i]);
  KRV_putbound(env, task, 1, m, KRV_BK_UP, -KRV_INFINITY, 0.0);
  const int tcol = n;
  const double one = 1.0;
  KRV_putclist(env, task, 1, &tcol, &one);
  KRV_putcfix(env, task, d.cfix);
  std::vector<int> I, J;
  std::vector<double> V;
  for (const auto &t : d.a) I.push_back(std::get<0>(t)), J.push_back(std::get<1>(t)), V.push_back(std::get<2>(t));
  for (int j = 0; j < n; ++j)
    if (d.c[j] != 0.0) I.push_back(m), J.push_back(j), V.push_back(d.c[j]);
  I.push_back(m), J.push_back(n), V.push_back(-1.0);
  KRV_putaijlist(env, task, (int)I.size(), I.data(), J.data(), V.data());
  I.clear(), J.clear(), V.clear();
  for (const auto &t : d.q0) I.push_back(std::get<0>(t)), J.push_back(std::get<1>(t)), V.push_back(std::get<2>(t));
  if (!I.empty()) KRV_putqconk(env, task, m, (int)I.size(), I.data(), J.data(), V.data());
}

}  // namespace qckkt

#endif
