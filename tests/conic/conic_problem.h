/* Task-form conic problems for the tests: plain vectors, the private copy
 * of A the driver would make, and random problems with a known feasible
 * point. */
#ifndef KORVA_TESTS_CONIC_CONIC_PROBLEM_H
#define KORVA_TESTS_CONIC_CONIC_PROBLEM_H

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cpub/spmat.h"
#include "korva.h"

struct taskprob {
  int m = 0, n = 0;
  std::vector<double> cc, c;
  double cfix = 0.0;
  std::vector<std::vector<std::pair<int, double>>> cols; /* (row, value), rows ascending */
  std::vector<int32_t> bkc, bkx;
  std::vector<double> blc, buc, blx, bux;
  std::vector<int32_t> conebeg, coneend, conetype, conesub;
  std::vector<double> x; /* a feasible point when known */

  int numcone() const { return (int)conetype.size(); }
  void resize(int mm, int nn) {
    m = mm, n = nn;
    cc.assign(m, 0.0), c.assign(n, 0.0), cols.assign(n, {});
    bkc.assign(m, KRV_BK_FR), blc.assign(m, -1e30), buc.assign(m, 1e30);
    bkx.assign(n, KRV_BK_FR), blx.assign(n, -1e30), bux.assign(n, 1e30);
  }
  void addcone(int type, std::vector<int> members) {
    conebeg.push_back((int)conesub.size());
    for (int j : members) conesub.push_back(j);
    coneend.push_back((int)conesub.size());
    conetype.push_back(type);
  }
  void bound(bool row, int k, int bk, double l, double u) {
    (row ? bkc : bkx)[k] = bk;
    (row ? blc : blx)[k] = l;
    (row ? buc : bux)[k] = u;
  }
  std::vector<double> activity(const std::vector<double> &v) const {
    std::vector<double> xc(m, 0.0);
    for (int j = 0; j < n; ++j)
      for (auto [i, a] : cols[j]) xc[i] += a * v[j];
    return xc;
  }
  int nnz() const {
    int z = 0;
    for (auto &cl : cols) z += (int)cl.size();
    return z;
  }
};

/* The driver's private copy: the columns packed, m slots of room. */
inline spmat *makecopy(memman *mm, const taskprob &p) {
  spmat *a = spmat_make(mm, nullptr, p.n, p.m);
  spmat_alloc(a, p.nnz() + p.m + 1);
  int pos = 0;
  for (int j = 0; j < p.n; ++j) {
    a->ptrb[j] = pos;
    for (auto [i, v] : p.cols[j]) a->sub[pos] = i, a->val[pos++] = v;
    a->ptre[j] = pos;
  }
  a->ffree = pos;
  return a;
}

/* The columns of a matrix as sorted (row, value) lists. */
inline std::vector<std::vector<std::pair<int, double>>> columns(const spmat *a) {
  std::vector<std::vector<std::pair<int, double>>> out(a->nvec);
  for (int j = 0; j < a->nvec; ++j)
    for (int q = a->ptrb[j]; q < a->ptre[j]; ++q) out[j].push_back({a->sub[q], a->val[q]});
  return out;
}

/* Bounds of one side kind around value v: lower only, upper only, ranged
 * with |l| <= |u| or not, fixed, free. */
inline void randbound(std::mt19937 &g, double v, int kind, int *bk, double *l, double *u) {
  std::uniform_real_distribution<double> gap(0.0, 3.0);
  *l = -1e30, *u = 1e30;
  switch (kind) {
    case 0: *bk = KRV_BK_LO, *l = v - gap(g); break;
    case 1: *bk = KRV_BK_UP, *u = v + gap(g); break;
    case 2: *bk = KRV_BK_RA, *l = v - gap(g), *u = v + gap(g); break;
    case 3: *bk = KRV_BK_FX, *l = *u = v; break;
    default: *bk = KRV_BK_FR; break;
  }
}

/* A random problem with every key, both cone types, members of every kind
 * (own column, copies of all four kinds, fixed), free rows and cc != 0;
 * x is feasible. */
inline taskprob randomprob(unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> uni(-4.0, 4.0);
  std::uniform_int_distribution<int> kind(0, 4);
  taskprob p;
  const int ncones = 3 + (int)(g() % 3);
  std::vector<std::vector<int>> cones;
  int n = 0;
  std::vector<double> x;
  std::vector<int> type;
  for (int k = 0; k < ncones; ++k) {
    const int t = (k % 2) ? KRV_CT_RQUAD : KRV_CT_QUAD;
    const int len = 2 + (int)(g() % 4) + (t == KRV_CT_RQUAD);
    std::vector<int> mem;
    std::vector<double> v(len);
    for (int q = 0; q < len; ++q) mem.push_back(n + q), v[q] = uni(g);
    if (t == KRV_CT_QUAD) {
      double s = 0.0;
      for (int q = 1; q < len; ++q) s += v[q] * v[q];
      v[0] = std::sqrt(s) + 0.5 + std::fabs(uni(g));
    } else {
      double s = 0.0;
      for (int q = 2; q < len; ++q) s += v[q] * v[q];
      v[0] = 0.5 + std::fabs(uni(g));
      v[1] = (s + 1.0) / (2.0 * v[0]) + std::fabs(uni(g));
    }
    for (double e : v) x.push_back(e);
    cones.push_back(mem);
    type.push_back(t);
    n += len;
  }
  const int nfree = 6 + (int)(g() % 6);
  for (int j = 0; j < nfree; ++j) x.push_back(uni(g));
  n += nfree;
  const int m = 5 + (int)(g() % 6);
  p.resize(m, n);
  p.x = x;
  std::bernoulli_distribution dense(0.4);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      if (dense(g)) p.cols[j].push_back({i, uni(g)});
  for (int j = 0; j < n; ++j) {
    p.c[j] = uni(g);
    int k = kind(g);
    randbound(g, x[j], k, &p.bkx[j], &p.blx[j], &p.bux[j]);
    /* a ranged side with |l| > |u| needs both sides negative */
    if (k == 2 && (g() % 2)) p.blx[j] = std::min(p.blx[j], -std::fabs(p.bux[j]) - 0.5);
  }
  /* fixed tail members with a sizeable norm, a fixed zero one, heads with
   * [0, inf) and near-fixed ranges */
  for (size_t k = 0; k < cones.size(); ++k) {
    const auto &mem = cones[k];
    if (k == 0) {
      p.bound(false, mem[0], KRV_BK_LO, 0.0, 1e30);
      p.bound(false, mem.back(), KRV_BK_FX, x[mem.back()], x[mem.back()]);
    }
    if (k == 1) p.bound(false, mem[1], KRV_BK_UP, -1e30, x[mem[1]] + 1.0);
    if (k == 2) {
      x[mem.back()] = p.x[mem.back()] = 0.0;
      p.bound(false, mem.back(), KRV_BK_FX, 0.0, 0.0);
      p.bound(false, mem[0], KRV_BK_RA, x[mem[0]] - 2.0, x[mem[0]] + 1e-9);
    }
    p.addcone(type[k], mem);
  }
  p.cfix = uni(g);
  const std::vector<double> xc = p.activity(x);
  for (int i = 0; i < m; ++i) {
    p.cc[i] = uni(g);
    const int k = i < 5 ? i : kind(g);
    randbound(g, xc[i], k, &p.bkc[i], &p.blc[i], &p.buc[i]);
    if (k == 2 && (g() % 2)) p.blc[i] = std::min(p.blc[i], -std::fabs(p.buc[i]) - 0.5);
  }
  return p;
}

#endif
