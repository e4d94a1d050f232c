/* Tasks solved through KRV_optimize on the interior-point road and the
 * independent checks of what it wrote: measures of the interior solution
 * on the task's own data, the certificate conditions, and the basic
 * solution's basis refactored anew. */
#ifndef KORVA_TESTS_OPTIMIZE_OPTSLV_FIXTURE_H
#define KORVA_TESTS_OPTIMIZE_OPTSLV_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "homo/hom_lp.h"
#include "korva.h"
#include "korva/korva_int.h"
#include "lu/lu.h"
#include "optimize/optdef.h"
#include "pivot/pivlp.h"

namespace optslvt {

using homprep::DATA;
using homprep::problems;
using homlp_t::reference;

inline bool haslo(int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; }
inline bool hasup(int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; }

/* A solution of the task, copied out. */
struct Sol {
  int prosta = 0, solsta = 0;
  std::vector<int> skc, skx;
  std::vector<double> xc, xx, y, slc, suc, slx, sux;
};

inline Sol getsol(KRVenv_t env, KRVtask_t task, int whichsol) {
  Sol s;
  const int m = task->numcon, n = task->numvar;
  s.skc.resize(m);
  s.skx.resize(n);
  s.xc.resize(m);
  s.xx.resize(n);
  s.y.resize(m);
  s.slc.resize(m);
  s.suc.resize(m);
  s.slx.resize(n);
  s.sux.resize(n);
  std::vector<double> snx(n);
  EXPECT_EQ(KRV_getsolution(env, task, whichsol, &s.prosta, &s.solsta, s.skc.data(),
                            s.skx.data(), nullptr, s.xc.data(), s.xx.data(), s.y.data(),
                            s.slc.data(), s.suc.data(), s.slx.data(), s.sux.data(), snx.data()),
            0);
  return s;
}

/* The problem data a run must leave as it found them. */
struct Data {
  std::vector<int> bkc, bkx;
  std::vector<double> blc, buc, blx, bux, c, cc;
  double cfix = 0.0;
  std::vector<double> a; /* the values of A by columns, each column by rows (the order of
                          * a column's entries in its slots is free) */
  explicit Data(const krvtask *t) {
    const int m = t->numcon, n = t->numvar;
    bkc.assign(t->bkc, t->bkc + m);
    bkx.assign(t->bkx, t->bkx + n);
    blc.assign(t->blc, t->blc + m);
    buc.assign(t->buc, t->buc + m);
    blx.assign(t->blx, t->blx + n);
    bux.assign(t->bux, t->bux + n);
    c.assign(t->c, t->c + n);
    cc.assign(t->cc, t->cc + m);
    cfix = t->cfix;
    for (int j = 0; j < n; ++j) {
      std::vector<std::pair<int, double>> col;
      for (int k = t->aptrb[j]; k < t->aptre[j]; ++k) col.push_back({t->asub[k], t->aval[k]});
      std::sort(col.begin(), col.end(),
                [](const auto &x, const auto &y) { return x.first < y.first; });
      for (auto &e : col) {
        a.push_back(e.first);
        a.push_back(e.second);
      }
    }
  }
  /* bit for bit; the first field that differs, or "" */
  std::string diff(const Data &o) const {
    auto same = [](const std::vector<double> &x, const std::vector<double> &y) {
      return x.size() == y.size() && std::memcmp(x.data(), y.data(), 8 * x.size()) == 0;
    };
    if (bkc != o.bkc) return "bkc";
    if (bkx != o.bkx) return "bkx";
    if (!same(blc, o.blc)) return "blc";
    if (!same(buc, o.buc)) return "buc";
    if (!same(blx, o.blx)) return "blx";
    if (!same(bux, o.bux)) return "bux";
    if (!same(c, o.c)) return "c";
    if (!same(cc, o.cc)) return "cc";
    if (std::memcmp(&cfix, &o.cfix, 8) != 0) return "cfix";
    if (!same(a, o.a)) return "a";
    return "";
  }
  bool operator==(const Data &o) const { return diff(o).empty(); }
};

/* Measures of a solution on the task's data (minimization signs: the
 * duals of a maximization are turned first).  qx[n] (or NULL): Q xx of a
 * quadratic objective, which adds xx'Q xx/2 to the objective and Q xx to
 * c in the dual rows. */
struct Measures {
  double obj = 0.0;  /* c'xx + cc'xc + cfix */
  double relp = 0.0; /* worst primal violation / (1 + size of the primal data and point) */
  double reld = 0.0; /* worst dual violation / (1 + size of the dual data and point) */
};

inline Measures measures(const krvtask *t, const Sol &s, const double *qx = nullptr) {
  Measures r;
  const int m = t->numcon, n = t->numvar;
  const double sg = t->iparval[KRV_IPAR_OBJECTIVE_SENSE] == KRV_OBJECTIVE_SENSE_MAX ? -1.0 : 1.0;
  std::vector<double> ax(m, 0.0), absax(m, 0.0), aty(n, 0.0), absaty(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = t->aptrb[j]; k < t->aptre[j]; ++k) {
      const int i = t->asub[k];
      ax[i] += t->aval[k] * s.xx[j];
      absax[i] += std::fabs(t->aval[k] * s.xx[j]);
      aty[j] += t->aval[k] * s.y[i] * sg;
      absaty[j] += std::fabs(t->aval[k] * s.y[i]);
    }
  double pv = 0.0, pn = 0.0, dv = 0.0, dn = 0.0;
  auto big = [](double &w, double v) { w = std::max(w, std::fabs(v)); };
  r.obj = t->cfix;
  for (int i = 0; i < m; ++i) {
    const int bk = t->bkc[i];
    const double y = sg * s.y[i], sl = sg * s.slc[i], su = sg * s.suc[i], cc = sg * t->cc[i];
    r.obj += t->cc[i] * s.xc[i];
    big(pv, s.xc[i] - ax[i]);
    big(pn, s.xc[i]);
    big(pn, absax[i]);
    if (haslo(bk)) {
      big(pv, std::max(0.0, t->blc[i] - s.xc[i]));
      big(pn, t->blc[i]);
    } else {
      big(dv, sl);
    }
    if (hasup(bk)) {
      big(pv, std::max(0.0, s.xc[i] - t->buc[i]));
      big(pn, t->buc[i]);
    } else {
      big(dv, su);
    }
    big(dv, std::min(0.0, sl));
    big(dv, std::min(0.0, su));
    big(dv, cc + y - sl + su);
    for (double v : {y, sl, su}) big(dn, v);
  }
  for (int j = 0; j < n; ++j) {
    const int bk = t->bkx[j];
    const double sl = sg * s.slx[j], su = sg * s.sux[j];
    r.obj += t->c[j] * s.xx[j];
    big(pn, s.xx[j]);
    big(dn, t->c[j]);
    big(dn, absaty[j]);
    const double g = sg * (t->c[j] + (qx ? qx[j] : 0.0));
    if (qx) {
      r.obj += 0.5 * qx[j] * s.xx[j];
      big(dn, qx[j]);
    }
    if (haslo(bk)) {
      big(pv, std::max(0.0, t->blx[j] - s.xx[j]));
      big(pn, t->blx[j]);
    } else {
      big(dv, sl);
    }
    if (hasup(bk)) {
      big(pv, std::max(0.0, s.xx[j] - t->bux[j]));
      big(pn, t->bux[j]);
    } else {
      big(dv, su);
    }
    big(dv, std::min(0.0, sl));
    big(dv, std::min(0.0, su));
    big(dv, g - aty[j] - sl + su);
    for (double v : {sl, su}) big(dn, v);
  }
  r.relp = pv / (1.0 + pn);
  r.reld = dv / (1.0 + dn);
  return r;
}

/* Primal infeasibility certificate (a dual ray), scaled to largest dual
 * entry 1: *viol the worst violation of A'y + slx - sux = 0,
 * y - slc + suc = 0 and the sign and open-side rules; *value the bound
 * term, which must be positive. */
inline void dualray(const krvtask *t, const Sol &s, double *viol, double *value) {
  const int m = t->numcon, n = t->numvar;
  double sc = 0.0;
  for (int i = 0; i < m; ++i) sc = std::max({sc, std::fabs(s.y[i]), std::fabs(s.slc[i]), std::fabs(s.suc[i])});
  for (int j = 0; j < n; ++j) sc = std::max({sc, std::fabs(s.slx[j]), std::fabs(s.sux[j])});
  *viol = 1.0;
  *value = 0.0;
  if (sc == 0.0) return;
  std::vector<double> r(n, 0.0);
  double v = 0.0, val = 0.0;
  for (int j = 0; j < n; ++j)
    for (int k = t->aptrb[j]; k < t->aptre[j]; ++k) r[j] += t->aval[k] * s.y[t->asub[k]] / sc;
  for (int j = 0; j < n; ++j) {
    const double sl = s.slx[j] / sc, su = s.sux[j] / sc;
    v = std::max({v, std::fabs(r[j] + sl - su), -sl, -su});
    if (haslo(t->bkx[j])) val += t->blx[j] * sl; else v = std::max(v, std::fabs(sl));
    if (hasup(t->bkx[j])) val -= t->bux[j] * su; else v = std::max(v, std::fabs(su));
  }
  for (int i = 0; i < m; ++i) {
    const double sl = s.slc[i] / sc, su = s.suc[i] / sc;
    v = std::max({v, std::fabs(s.y[i] / sc - sl + su), -sl, -su});
    if (haslo(t->bkc[i])) val += t->blc[i] * sl; else v = std::max(v, std::fabs(sl));
    if (hasup(t->bkc[i])) val -= t->buc[i] * su; else v = std::max(v, std::fabs(su));
  }
  *viol = v;
  *value = val;
}

/* Dual infeasibility certificate (a primal ray), scaled to largest entry
 * of xx 1: *viol the worst violation of xc = A xx and of the recession
 * cones of the bounds (xx and xc toward no finite side); *value the
 * objective c'xx + cc'xc in minimization signs, which must be negative. */
inline void primalray(const krvtask *t, const Sol &s, double *viol, double *value) {
  const int m = t->numcon, n = t->numvar;
  const double sg = t->iparval[KRV_IPAR_OBJECTIVE_SENSE] == KRV_OBJECTIVE_SENSE_MAX ? -1.0 : 1.0;
  double sc = 0.0;
  for (int j = 0; j < n; ++j) sc = std::max(sc, std::fabs(s.xx[j]));
  *viol = 1.0;
  *value = 0.0;
  if (sc == 0.0) return;
  std::vector<double> ax(m, 0.0);
  double v = 0.0, val = 0.0;
  for (int j = 0; j < n; ++j) {
    const double x = s.xx[j] / sc;
    for (int k = t->aptrb[j]; k < t->aptre[j]; ++k) ax[t->asub[k]] += t->aval[k] * x;
    if (haslo(t->bkx[j])) v = std::max(v, -x);
    if (hasup(t->bkx[j])) v = std::max(v, x);
    val += sg * t->c[j] * x;
  }
  for (int i = 0; i < m; ++i) {
    const double xc = s.xc[i] / sc;
    v = std::max(v, std::fabs(xc - ax[i]));
    if (haslo(t->bkc[i])) v = std::max(v, -xc);
    if (hasup(t->bkc[i])) v = std::max(v, xc);
    val += sg * t->cc[i] * xc;
  }
  *viol = v;
  *value = val;
}

/* The basic solution's basis: numcon basic keys, the basis matrix of the
 * slack and structural columns (slack of row i: -e_i, as xc - Ax = 0)
 * factored anew with full rank, and x_B solving B x_B = -N x_N to
 * 1e-9 (1 + |B| |x_B|).  Returns false (with failures recorded) when not. */
inline void expect_basis(const krvtask *t, const Sol &s) {
  const int m = t->numcon, n = t->numvar;
  int nbas = 0;
  for (int i = 0; i < m; ++i) nbas += s.skc[i] == KRV_SK_BAS;
  for (int j = 0; j < n; ++j) nbas += s.skx[j] == KRV_SK_BAS;
  ASSERT_EQ(nbas, m);
  if (m == 0) return;
  /* columns of [A -I] over the variables (xx, xc) */
  memman *mm = memman_make(malloc, free);
  spmat *bm = spmat_make(mm, nullptr, m, m);
  int64_t nz = m;
  for (int j = 0; j < n; ++j)
    if (s.skx[j] == KRV_SK_BAS) nz += t->aptre[j] - t->aptrb[j];
  ASSERT_TRUE(spmat_alloc(bm, (int)nz));
  std::vector<double> rhs(m, 0.0), xb(m, 0.0);
  int col = 0, slot = 0;
  double bnorm = 0.0, xbnorm = 0.0, rnorm = 0.0;
  std::vector<int> basj;
  for (int j = 0; j < n; ++j) {
    if (s.skx[j] == KRV_SK_BAS) {
      bm->ptrb[col] = slot;
      for (int k = t->aptrb[j]; k < t->aptre[j]; ++k) {
        bm->sub[slot] = t->asub[k];
        bm->val[slot++] = t->aval[k];
        bnorm = std::max(bnorm, std::fabs(t->aval[k]));
      }
      bm->ptre[col++] = slot;
      basj.push_back(j);
      xbnorm = std::max(xbnorm, std::fabs(s.xx[j]));
    } else {
      for (int k = t->aptrb[j]; k < t->aptre[j]; ++k) rhs[t->asub[k]] -= t->aval[k] * s.xx[j];
    }
  }
  for (int i = 0; i < m; ++i) {
    if (s.skc[i] == KRV_SK_BAS) {
      bm->ptrb[col] = slot;
      bm->sub[slot] = i;
      bm->val[slot++] = -1.0;
      bm->ptre[col++] = slot;
      basj.push_back(n + i);
      xbnorm = std::max(xbnorm, std::fabs(s.xc[i]));
    } else {
      rhs[i] += s.xc[i];
    }
  }
  bnorm = std::max(bnorm, 1.0);
  bm->ffree = slot;
  std::vector<basis> bl(m);
  for (int k = 0; k < m; ++k) bl[k] = basis{PIV_STR, k};
  lufactor *lf = nullptr;
  ASSERT_EQ(lu_make(mm, nullptr, m, m, &lf), 0);
  std::vector<int> iw(11 * m + 2);
  std::vector<double> rw(2 * m + 1);
  const int fr = pivlp_factor1(nullptr, m, m, nullptr, nullptr, bm, 1, bl.data(), lf,
                               (int)iw.size(), iw.data(), (int)rw.size(), rw.data());
  EXPECT_EQ(fr, 0) << "the basis matrix does not factor with full rank";
  if (fr == 0) {
    /* the residual of the stored values */
    std::vector<double> r = rhs;
    for (int k = 0; k < m; ++k) {
      const double v = basj[k] < n ? s.xx[basj[k]] : s.xc[basj[k] - n];
      for (int p = bm->ptrb[k]; p < bm->ptre[k]; ++p) r[bm->sub[p]] -= bm->val[p] * v;
    }
    for (double v : r) rnorm = std::max(rnorm, std::fabs(v));
    double b = 0.0;
    for (double v : rhs) b = std::max(b, std::fabs(v));
    EXPECT_LE(rnorm, 1e-9 * (1.0 + b + bnorm * xbnorm)) << "B x_B != b - N x_N";
  }
  lu_free(&lf);
  spmat_free(&bm);
  memman_delete(&mm);
}

}  // namespace optslvt

#endif
