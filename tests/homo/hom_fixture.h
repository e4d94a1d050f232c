/* Small problems in the solver record's form, built in memory: A by
 * columns and rows, b, c, u, the column list and an interior iterate. */
#ifndef KORVA_TESTS_HOMO_HOM_FIXTURE_H
#define KORVA_TESTS_HOMO_HOM_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "homo/homo.h"
#include "support/alloc_hooks.h"

namespace homfix {

/* A by columns from triples (row, column, value). */
inline spmat *columns(memman *mm, int m, int n, const std::vector<std::tuple<int, int, double>> &t) {
  spmat *a = spmat_make(mm, nullptr, n, m);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(spmat_alloc(a, (int)t.size() + 1), 1);
  std::vector<std::vector<std::pair<int, double>>> col(n);
  for (auto &e : t) col[std::get<1>(e)].push_back({std::get<0>(e), std::get<2>(e)});
  int pos = 0;
  for (int j = 0; j < n; ++j) {
    a->ptrb[j] = pos;
    for (auto &e : col[j]) {
      a->sub[pos] = e.first;
      a->val[pos] = e.second;
      ++pos;
    }
    a->ptre[j] = pos;
  }
  a->ffree = pos;
  return a;
}

/* A problem and an iterate owned by the test; hl points into it. */
struct Problem {
  int m = 0, n = 0, nlow = 0, nupp = 0, nfree = 0;
  std::vector<int32_t> varlist;
  std::vector<double> b, c, u;
  std::vector<int32_t> xkey, ukey;
  std::vector<double> x, xu, y, yu, s, su;
  std::vector<std::tuple<int, int, double>> trip;
  spmat *acol = nullptr, *arow = nullptr;
  homlp hl{};

  /* Columns: L first, then U, then F, in that order of index unless perm. */
  void shape(int mm, int nn, int nu, int nf) {
    m = mm;
    n = nn;
    nupp = nu;
    nfree = nf;
    nlow = n - nf;
    varlist.resize(n);
    for (int j = 0; j < n; ++j) varlist[j] = j;
    b.assign(m, 0.0);
    c.assign(n, 0.0);
    u.assign(nupp, 0.0);
    xkey.assign(n, 0);
    ukey.assign(nupp, 0);
    x.assign(n, 0.0);
    s.assign(n, 0.0);
    y.assign(m, 0.0);
    xu.assign(nupp, 0.0);
    yu.assign(nupp, 0.0);
    su.assign(nupp, 0.0);
  }
  void build(memman *mm) {
    acol = columns(mm, m, n, trip);
    EXPECT_EQ(spmat_transpose(acol, nullptr, 0, 0, &arow), 1);
    bind(mm);
  }
  void bind(memman *mm) {
    hl = homlp{};
    hl.memman = mm;
    hl.kind = 1;
    hl.m = m;
    hl.n = n;
    hl.nlow = nlow;
    hl.nupp = nupp;
    hl.nfree = nfree;
    hl.varlist = varlist.data();
    hl.c = c.data();
    hl.acol = acol;
    hl.arow = arow;
    hl.b = b.data();
    hl.u = u.data();
    hl.xkey = xkey.data();
    hl.ukey = ukey.data();
    hl.x = x.data();
    hl.xu = xu.data();
    hl.y = y.data();
    hl.yu = yu.data();
    hl.s = s.data();
    hl.su = su.data();
    hl.tau = 1.0;
    hl.kappa = 1.0;
    hl.objscale = 1.0;
    hl.sptype = 1;
    hl.tolstall = 1e-10;
  }
  void release() {
    spmat_free(&acol);
    spmat_free(&arow);
  }
  /* The upper-bounded column of bound k. */
  int ucol(int k) const { return varlist[nlow - nupp + k]; }
};

/* A random sparse problem with a strictly interior iterate; the free
 * columns get cone heads xf > |x_F|, sf > |s_F| (returned). */
inline void randomProblem(Problem *p, int m, int n, int nupp, int nfree, unsigned seed,
                          double *xf = nullptr, double *sf = nullptr) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> val(-2.0, 2.0), pos(0.2, 3.0);
  p->shape(m, n, nupp, nfree);
  /* scramble the column list */
  std::shuffle(p->varlist.begin(), p->varlist.end(), rng);
  p->trip.clear();
  for (int j = 0; j < n; ++j) {
    const int cnt = m > 0 ? 1 + (int)(rng() % std::min(m, 4)) : 0;
    std::vector<int> rows;
    while ((int)rows.size() < cnt) {
      int i = (int)(rng() % m);
      if (std::find(rows.begin(), rows.end(), i) == rows.end()) rows.push_back(i);
    }
    for (int i : rows) p->trip.emplace_back(i, j, val(rng));
  }
  for (int i = 0; i < m; ++i) p->trip.emplace_back(i, (int)(rng() % n), val(rng) + 3.0);
  /* merge duplicates */
  std::sort(p->trip.begin(), p->trip.end());
  std::vector<std::tuple<int, int, double>> t;
  for (auto &e : p->trip)
    if (!t.empty() && std::get<0>(t.back()) == std::get<0>(e) && std::get<1>(t.back()) == std::get<1>(e))
      std::get<2>(t.back()) += std::get<2>(e);
    else
      t.push_back(e);
  p->trip = t;
  for (auto &v : p->b) v = val(rng);
  for (auto &v : p->c) v = val(rng);
  for (auto &v : p->u) v = pos(rng);
  for (int j = 0; j < n; ++j) {
    p->x[j] = pos(rng);
    p->s[j] = pos(rng);
  }
  for (auto &v : p->y) v = val(rng);
  for (int k = 0; k < nupp; ++k) {
    p->xu[k] = pos(rng);
    p->su[k] = pos(rng);
    p->yu[k] = val(rng);
  }
  if (nfree > 0) {
    double nx = 0.0, ns = 0.0;
    for (int i = 0; i < nfree; ++i) {
      const int j = p->varlist[p->nlow + i];
      p->x[j] = val(rng);
      p->s[j] = val(rng);
      nx += p->x[j] * p->x[j];
      ns += p->s[j] * p->s[j];
    }
    if (xf) *xf = std::sqrt(nx) + pos(rng);
    if (sf) *sf = std::sqrt(ns) + pos(rng);
  }
}

}  // namespace homfix

#endif
