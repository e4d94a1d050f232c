/* Reduction records as plain vectors, their push onto a work object, and a
 * work object over a problem held in vectors, with the postsolve call. */
#ifndef KORVA_TESTS_PRSLV_SUPPORT_H
#define KORVA_TESTS_PRSLV_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "prslv/prslv.h"
#include "support/alloc_hooks.h"

namespace prstest {

constexpr double BIG = PRSLV_INF;

struct Rec {
  int type = 0;
  std::vector<int32_t> I;
  std::vector<double> D;
};

/* Pushes r, growing the stack until it fits. */
inline void push(prsdat *pd, const Rec &r) {
  int32_t *ip = nullptr;
  double *dp = nullptr;
  int tries = 0;
  while (prslv_pushstks(pd, r.type, (int)r.I.size(), (int)r.D.size(), 0, 0, &ip, &dp)) {
    ASSERT_EQ(prslv_growstack(pd), 0);
    ASSERT_LT(++tries, 50);
  }
  if (!r.I.empty()) std::memcpy(ip, r.I.data(), r.I.size() * sizeof(int32_t));
  if (!r.D.empty()) std::memcpy(dp, r.D.data(), r.D.size() * sizeof(double));
}

/* One block: rows[t] paired with cols[t]; entries of column t as (row,
 * value), block rows and others mixed. */
struct Block {
  std::vector<int> rows, cols, rowkeys, colkeys;
  std::vector<double> collo, colup, val;
  std::vector<std::vector<std::pair<int, double>>> entries;
  Rec record() const {
    const int nb = (int)rows.size();
    Rec r;
    r.type = RT_BLKFIX;
    r.I.push_back(nb);
    for (int t = 0; t < nb; ++t) r.I.push_back(rows[t]), r.I.push_back(rowkeys[t]);
    int S = 0;
    for (int t = 0; t < nb; ++t) {
      r.I.push_back(cols[t]);
      r.I.push_back(colkeys[t]);
      r.I.push_back((int)entries[t].size());
      S += (int)entries[t].size();
    }
    for (int t = 0; t < nb; ++t)
      for (auto &e : entries[t]) r.I.push_back(e.first);
    r.I.push_back(4 * nb + S);
    r.I.push_back(5 * nb + S + 3);
    for (int t = 0; t < nb; ++t) r.D.push_back(0.0);
    for (int t = 0; t < nb; ++t) {
      r.D.push_back(collo[t]);
      r.D.push_back(colup[t]);
      r.D.push_back(val[t]);
    }
    for (int t = 0; t < nb; ++t)
      for (auto &e : entries[t]) r.D.push_back(e.second);
    return r;
  }
};

/* What the restore of the problem data leaves: an empty stack. */
inline void emptyStack(prsdat *pd) { pd->numrec = pd->istktop = pd->rstktop = 0; }

/* Snapshot records of bounds (type 18) and objective (type 19). */
inline Rec boundsSnapshot(const std::vector<int> &bkc, const std::vector<double> &blc,
                          const std::vector<double> &buc) {
  Rec r;
  r.type = RT_CONBOUNDS;
  for (size_t i = 0; i < bkc.size(); ++i) {
    const int k = bkc[i];
    if (k == KRV_BK_FX) {
      if (blc[i] != 0.0) r.I.push_back((int)i), r.D.push_back(blc[i]);
    } else if (k == KRV_BK_RA) {
      r.I.push_back((int)i), r.D.push_back(blc[i]);
      r.I.push_back((int)i), r.D.push_back(buc[i]);
    } else if (k == KRV_BK_LO) {
      if (blc[i] != 0.0) r.I.push_back((int)i), r.D.push_back(blc[i]);
    } else if (k == KRV_BK_UP) {
      if (buc[i] != 0.0) r.I.push_back((int)i), r.D.push_back(buc[i]);
    }
  }
  r.I.push_back((int)r.D.size() + 1);
  return r;
}
inline Rec objectiveSnapshot(const std::vector<double> &cc, const std::vector<double> &cx) {
  Rec r;
  r.type = RT_OBJECTIVE;
  const int m = (int)cc.size();
  for (int i = 0; i < m; ++i)
    if (cc[i] != 0.0) r.I.push_back(i), r.D.push_back(cc[i]);
  for (size_t j = 0; j < cx.size(); ++j)
    if (cx[j] != 0.0) r.I.push_back(m + (int)j), r.D.push_back(cx[j]);
  r.I.push_back((int)r.D.size() + 1);
  return r;
}

/* A problem in vectors, the presolved data that a work object points at. */
struct Prob {
  int m = 0, n = 0;
  std::vector<int> bkc, bkx;
  std::vector<double> blc, buc, blx, bux, cc, cx;
  double cfix = 0.0;
  void resize(int mm, int nn) {
    m = mm;
    n = nn;
    bkc.assign(m, KRV_BK_FR);
    blc.assign(m, -BIG);
    buc.assign(m, BIG);
    cc.assign(m, 0.0);
    bkx.assign(n, KRV_BK_FR);
    blx.assign(n, -BIG);
    bux.assign(n, BIG);
    cx.assign(n, 0.0);
  }
  bool operator==(const Prob &o) const {
    return m == o.m && n == o.n && bkc == o.bkc && bkx == o.bkx && blc == o.blc &&
           buc == o.buc && blx == o.blx && bux == o.bux && cc == o.cc && cx == o.cx &&
           cfix == o.cfix;
  }
};

/* An interior solution in vectors. */
struct Sol {
  std::vector<int32_t> skc, skx;
  std::vector<double> xc, xx, y, slc, suc, slx, sux;
  void resize(int m, int n) {
    skc.assign(m, KRV_SK_UNK);
    skx.assign(n, KRV_SK_UNK);
    xc.assign(m, 0.0);
    y.assign(m, 0.0);
    slc.assign(m, 0.0);
    suc.assign(m, 0.0);
    xx.assign(n, 0.0);
    slx.assign(n, 0.0);
    sux.assign(n, 0.0);
  }
  bool operator==(const Sol &o) const {
    return skc == o.skc && skx == o.skx && xc == o.xc && xx == o.xx && y == o.y &&
           slc == o.slc && suc == o.suc && slx == o.slx && sux == o.sux;
  }
};

/* A work object over p (which must outlive it). */
inline prsdat *makeOver(memman *mm, Prob &p) {
  prsdat *pd = prslv_make(mm, nullptr, p.m, p.n, 5);
  if (!pd) return nullptr;
  pd->numcon = p.m;
  pd->numvar = p.n;
  pd->bkc = p.bkc.data();
  pd->blc = p.blc.data();
  pd->buc = p.buc.data();
  pd->cc = p.cc.data();
  pd->bkx = p.bkx.data();
  pd->blx = p.blx.data();
  pd->bux = p.bux.data();
  pd->cx = p.cx.data();
  pd->cfix = p.cfix;
  return pd;
}

inline prslvpar defaultPar() {
  prslvpar par{};
  par.loglevel = 0;
  par.tolx = 1e-8;
  par.tols = 1e-8;
  par.tolaij = 1e-12;
  par.tollindep = 1e-6;
  par.tolelimpiv = 0.1;
  return par;
}

/* Postsolve's work arrays, read back after a call: the working copies lie
 * at the front (keys, then bounds and costs). */
struct Work {
  int m = 0, n = 0;
  std::vector<int32_t> iw;
  std::vector<double> dw;
  int bkc(int i) const { return iw[i]; }
  int bkx(int j) const { return iw[m + j]; }
  double blc(int i) const { return dw[i]; }
  double buc(int i) const { return dw[m + i]; }
  double blx(int j) const { return dw[2 * m + j]; }
  double bux(int j) const { return dw[2 * m + n + j]; }
  double cc(int i) const { return dw[2 * m + 2 * n + i]; }
  double cx(int j) const { return dw[3 * m + 2 * n + j]; }
};

/* prslv_postsolve with work of the sizes prslv_postwsze asks for, less
 * ishort ints and dshort doubles; w (when given) keeps the work. */
inline int postsolve(const prslvpar &par, const prsdat *pd, prsstat *st, int solsta, Sol &s,
                     Work *w = nullptr, int ishort = 0, int dshort = 0) {
  Work own;
  Work &wk = w ? *w : own;
  int isz = 0, dsz = 0;
  prslv_postwsze(pd, &isz, &dsz);
  isz -= ishort;
  dsz -= dshort;
  wk.m = pd->numcon;
  wk.n = pd->numvar;
  wk.iw.assign(std::max(isz, 1), 0);
  wk.dw.assign(std::max(dsz, 1), 0.0);
  return prslv_postsolve(&par, pd, st, solsta, s.skc.data(), s.skx.data(), s.xc.data(),
                         s.xx.data(), s.y.data(), s.slc.data(), s.suc.data(), s.slx.data(),
                         s.sux.data(), isz, wk.iw.data(), dsz, wk.dw.data());
}

}  // namespace prstest

#endif
