/* Linear problems with fixed rows and a point in them, run through the
 * phases of basis identification as its driver does (normalised start,
 * crash, primal purification, nonbasic values onto their bounds), and
 * independent checks of the result: the basis factored anew, the row
 * equations, the measures recomputed densely. */
#ifndef KORVA_TESTS_BASIC_PRF_FIXTURE_H
#define KORVA_TESTS_BASIC_PRF_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "basic/prf.h"
#include "cpub/spmat.h"
#include "optimize/optdef.h"
#include "support/alloc_hooks.h"
#include "support/memman_fixture.h"

namespace prftest {

constexpr double INF = 1.0e30;

/* minimize c'x + cfix subject to A x = b, x within its bounds. */
struct Lp {
  int m = 0, n = 0;
  std::vector<std::vector<std::pair<int, double>>> cols; /* per column (row, value) */
  std::vector<double> c, b, blx, bux;
  std::vector<int> bkx;
  double cfix = 0.0;
  void resize(int mm, int nn) {
    m = mm;
    n = nn;
    cols.assign(n, {});
    c.assign(n, 0.0);
    b.assign(m, 0.0);
    bkx.assign(n, OPT_BK_LO);
    blx.assign(n, 0.0);
    bux.assign(n, INF);
  }
  std::vector<double> times(const std::vector<double> &x) const {
    std::vector<double> r(m, 0.0);
    for (int j = 0; j < n; ++j)
      for (auto &e : cols[j]) r[e.first] += e.second * x[j];
    return r;
  }
};

/* Status keys of a point: strictly inside (by more than tol) super-basic,
 * else at the bound it is near. */
inline std::vector<int> classify(const Lp &lp, const std::vector<double> &x, double tol) {
  std::vector<int> k(lp.n, OPT_SK_SUPBAS);
  for (int j = 0; j < lp.n; ++j) {
    const int bk = lp.bkx[j];
    if (bk == OPT_BK_FX)
      k[j] = OPT_SK_FIX;
    else if (opt_haslower(bk) && x[j] - lp.blx[j] <= tol)
      k[j] = OPT_SK_LOW;
    else if (opt_hasupper(bk) && lp.bux[j] - x[j] <= tol)
      k[j] = OPT_SK_UPR;
  }
  return k;
}

inline spmat *columns_of(memman *mm, const Lp &lp) {
  long nnz = 0;
  for (auto &col : lp.cols) nnz += (long)col.size();
  spmat *a = spmat_make(mm, nullptr, std::max(lp.n, 1), std::max(lp.m, 1));
  if (!a || !spmat_alloc(a, (int)std::max<long>(nnz, 1))) {
    spmat_free(&a);
    return nullptr;
  }
  spmat_putnvec(a, lp.n);
  spmat_putvlen(a, lp.m);
  int pos = 0;
  for (int j = 0; j < lp.n; ++j) {
    a->ptrb[j] = pos;
    for (auto &e : lp.cols[j]) {
      a->sub[pos] = e.first;
      a->val[pos] = e.second;
      ++pos;
    }
    a->ptre[j] = pos;
  }
  a->ffree = pos;
  return a;
}

/* The rank of the basis list bas of A, factored by a new LU object with
 * its artificials entered. */
inline int rank_anew(memman *mm, int m, const spmat *acol, const std::vector<basis> &bas) {
  lufactor *lf = nullptr;
  if (lu_make(mm, nullptr, m, m, &lf)) return -1;
  std::vector<int> iw(11 * m + 2);
  std::vector<double> rw(2 * m + 1);
  int rank = -1;
  if (pivlp_factor1(nullptr, m, m, nullptr, nullptr, acol, 1, bas.data(), lf, (int)iw.size(),
                    iw.data(), (int)rw.size(), rw.data()) == 0)
    lu_getrank(lf, &rank);
  lu_free(&lf);
  return rank;
}

/* The arrays of one run of basis identification on lp from the point x
 * with the input keys icsk. */
struct PrfRun {
  memman *mm;
  const Lp &lp;
  int m, n;
  spmat *acol = nullptr, *arow = nullptr;
  lufactor *lf = nullptr;
  std::vector<int> bkc;
  std::vector<double> blc, buc;
  std::vector<int> icsk, ocsk;
  std::vector<double> xx, oxx, xb, start;
  std::vector<basis> bas;
  prfpar par{};
  prfinf inf{};

  PrfRun(memman *mm_, const Lp &lp_, const std::vector<double> &x, const std::vector<int> &keys)
      : mm(mm_), lp(lp_), m(lp_.m), n(lp_.n), icsk(keys), xx(x) {
    acol = columns_of(mm, lp);
    EXPECT_NE(acol, nullptr);
    EXPECT_EQ(spmat_transpose(acol, nullptr, 0, 0, &arow), 1);
    EXPECT_EQ(lu_make(mm, nullptr, std::max(m, 1), std::max(m, 1), &lf), 0);
    bkc.assign(m, OPT_BK_FX);
    blc = lp.b;
    buc = lp.b;
    prf_setdefaults(&par);
    normalise();
  }
  ~PrfRun() {
    spmat_free(&acol);
    spmat_free(&arow);
    lu_free(&lf);
  }
  PrfRun(const PrfRun &) = delete;
  PrfRun &operator=(const PrfRun &) = delete;

  /* The driver's normalisation: output keys are the input keys, values
   * from the keys, every position its row's artificial. */
  void normalise() {
    ocsk = icsk;
    oxx.assign(n, 0.0);
    for (int j = 0; j < n; ++j) {
      /* the hand-made cases of the measures also give basic keys */
      double v = xx[j];
      prf_startvalue(icsk[j], lp.bkx[j], lp.blx[j], lp.bux[j], xx[j], &v);
      oxx[j] = v;
    }
    start = oxx;
    bas.assign(m, basis{PIV_ART, 0});
    for (int i = 0; i < m; ++i) bas[i].j = i;
    xb.assign(m, 0.0);
    lu_puttol(lf, 2, par.lupivtrh);
    lu_puttrh(lf, 2, par.lumaxupd);
  }

  void crash(int ordflag = 1) {
    std::vector<int> iw(std::max(n + 4 * m + 2, 11 * m + 2) + n + 2 * m);
    std::vector<double> rw(std::max(2 * m, 1));
    int *rows = iw.data(), *inew = rows + m, *cand = inew + m;
    for (int i = 0; i < m; ++i) rows[i] = inew[i] = i;
    int ncand = 0;
    for (int j = 0; j < n; ++j)
      if (ocsk[j] == OPT_SK_SUPBAS) cand[ncand++] = j;
    const int used = 2 * m + n;
    prf_crashbasis(mm, nullptr, &par, ordflag, m, m, n, rows, inew, ncand, cand, arow, acol,
                   bas.data(), nullptr, ocsk.data(), lf, &inf, (int)iw.size() - used,
                   iw.data() + used, (int)rw.size(), rw.data());
  }

  void primal() {
    int isz, rsz;
    prf_priwsze(m, n, &isz, &rsz);
    std::vector<int> iw(isz);
    std::vector<double> rw(std::max(rsz, 1));
    prf_primallp(mm, nullptr, &par, 0, m, n, lp.c.data(), lp.cfix, arow, acol, bkc.data(),
                 blc.data(), buc.data(), lp.bkx.data(), lp.blx.data(), lp.bux.data(), nullptr,
                 icsk.data(), nullptr, xx.data(), bas.data(), nullptr, ocsk.data(), nullptr,
                 oxx.data(), xb.data(), lf, &inf, isz, iw.data(), rsz, rw.data());
  }

  void setnonbasx() {
    prf_setnonbasx(&par, 0, m, n, bkc.data(), blc.data(), buc.data(), lp.bkx.data(),
                   lp.blx.data(), lp.bux.data(), bas.data(), nullptr, ocsk.data(), nullptr,
                   oxx.data(), xb.data());
  }

  void priinf() {
    std::vector<double> rw(std::max(m, 1));
    prf_priinflp(nullptr, &par, m, n, lp.c.data(), lp.cfix, arow, acol, bkc.data(), blc.data(),
                 buc.data(), lp.bkx.data(), lp.blx.data(), lp.bux.data(), bas.data(), nullptr,
                 ocsk.data(), nullptr, oxx.data(), xb.data(), &inf, (int)rw.size(), rw.data());
  }

  /* Factors the basis list as it stands (artificials entered). */
  int factor() {
    std::vector<int> iw(11 * m + 2);
    std::vector<double> rw(2 * m + 1);
    return pivlp_factor1(nullptr, m, m, nullptr, nullptr, acol, 1, bas.data(), lf, (int)iw.size(),
                         iw.data(), (int)rw.size(), rw.data());
  }

  /* The arrays as the primal purification's record. */
  prfprob record() {
    return prfprob{m,          n,         lp.c.data(),   arow,          acol,
                   bkc.data(), blc.data(), buc.data(),   lp.bkx.data(), lp.blx.data(),
                   lp.bux.data(), nullptr, icsk.data(),  nullptr,       xx.data(),
                   bas.data(), nullptr,    ocsk.data(),  nullptr,       oxx.data(),
                   xb.data()};
  }

  double objective(const std::vector<double> &x) const {
    double v = lp.cfix;
    for (int j = 0; j < n; ++j) v += lp.c[j] * x[j];
    return v;
  }
};

/* The primal measures of a basic solution recomputed densely. */
struct PriMeas {
  double obj = 0.0, maxviol = 0.0, sumviol = 0.0, sumres = 0.0, maxres = 0.0, sumbas = 0.0;
  double sumrhs = 0.0, maxrhs = 0.0;
  int numviol = 0;
};

inline double bound_violation(double x, int bk, double l, double u) {
  double v = 0.0;
  if (opt_haslower(bk)) v = std::max(v, l - x);
  if (opt_hasupper(bk)) v = std::max(v, x - u);
  return v;
}

/* Normal case: rhs = b - N x_N, residual = rhs - B xb, violations of the
 * basic values; the objective over the output values. */
inline PriMeas primal_measures(const PrfRun &r) {
  const Lp &lp = r.lp;
  PriMeas pm;
  std::vector<double> rhs = lp.b;
  std::vector<bool> basic(lp.n, false);
  for (int k = 0; k < lp.m; ++k)
    if (r.bas[k].vt == PIV_STR) basic[r.bas[k].j] = true;
  for (int j = 0; j < lp.n; ++j) {
    if (basic[j]) continue;
    for (auto &e : lp.cols[j]) rhs[e.first] -= e.second * r.oxx[j];
  }
  std::vector<double> res = rhs;
  for (int k = 0; k < lp.m; ++k) {
    const basis &e = r.bas[k];
    double v;
    if (e.vt == PIV_ART) {
      v = std::fabs(r.xb[k]);
      res[e.j] -= r.xb[k];
    } else {
      v = bound_violation(r.xb[k], lp.bkx[e.j], lp.blx[e.j], lp.bux[e.j]);
      for (auto &c : lp.cols[e.j]) res[c.first] -= c.second * r.xb[k];
    }
    if (v > r.par.tolx) ++pm.numviol;
    pm.maxviol = std::max(pm.maxviol, v);
    pm.sumviol += v;
    pm.sumbas += std::fabs(r.xb[k]);
  }
  for (int i = 0; i < lp.m; ++i) {
    pm.sumrhs += std::fabs(rhs[i]);
    pm.maxrhs = std::max(pm.maxrhs, std::fabs(rhs[i]));
    pm.sumres += std::fabs(res[i]);
    pm.maxres = std::max(pm.maxres, std::fabs(res[i]));
  }
  pm.obj = r.objective(r.oxx) * r.par.objsign;
  return pm;
}

inline void expect_measures(const PriMeas &want, const prfphase &got, double tol) {
  auto near = [tol](double a, double b) {
    return std::fabs(a - b) <= tol * std::max({1.0, std::fabs(a), std::fabs(b)});
  };
  EXPECT_EQ(got.numviol, want.numviol);
  EXPECT_TRUE(near(got.obj, want.obj)) << got.obj << " vs " << want.obj;
  EXPECT_TRUE(near(got.maxviol, want.maxviol)) << got.maxviol << " vs " << want.maxviol;
  EXPECT_TRUE(near(got.sumviol, want.sumviol)) << got.sumviol << " vs " << want.sumviol;
  EXPECT_TRUE(near(got.sumbas, want.sumbas)) << got.sumbas << " vs " << want.sumbas;
  EXPECT_TRUE(near(got.sumrhs, want.sumrhs)) << got.sumrhs << " vs " << want.sumrhs;
  EXPECT_TRUE(near(got.maxrhs, want.maxrhs)) << got.maxrhs << " vs " << want.maxrhs;
  /* the residual is a difference of the right-hand side and B xb */
  const double rscale = tol * std::max(1.0, want.maxrhs);
  EXPECT_LE(std::fabs(got.maxres - want.maxres), rscale) << got.maxres << " vs " << want.maxres;
  EXPECT_LE(std::fabs(got.sumres - want.sumres), rscale * std::max(1, 1 + (int)want.sumrhs))
      << got.sumres << " vs " << want.sumres;
}

/* The checks of a purified basic solution: every variable basic or on a
 * bound with xb its basic value, the basis nonsingular, and (when exact)
 * B xb = b - N x_N and the start's objective. */
inline void expect_vertex(memman *mm, const PrfRun &r, bool exact, double tol) {
  const Lp &lp = r.lp;
  int nbasic = 0;
  std::vector<bool> basic(lp.n, false);
  for (int k = 0; k < lp.m; ++k)
    if (r.bas[k].vt == PIV_STR) {
      EXPECT_FALSE(basic[r.bas[k].j]) << "column twice in the basis";
      basic[r.bas[k].j] = true;
      ++nbasic;
      EXPECT_EQ(r.oxx[r.bas[k].j], r.xb[k]);
    } else {
      EXPECT_EQ(r.bas[k].vt, PIV_ART);
    }
  for (int j = 0; j < lp.n; ++j) {
    const int sk = r.ocsk[j];
    EXPECT_NE(sk, OPT_SK_SUPBAS) << "column " << j;
    EXPECT_EQ(sk == OPT_SK_BAS, (bool)basic[j]) << "column " << j;
    if (sk == OPT_SK_LOW || sk == OPT_SK_FIX) {
      EXPECT_EQ(r.oxx[j], lp.blx[j]) << "column " << j;
    } else if (sk == OPT_SK_UPR) {
      EXPECT_EQ(r.oxx[j], lp.bux[j]) << "column " << j;
    } else if (sk == OPT_SK_FREEZERO) {
      EXPECT_EQ(r.oxx[j], 0.0) << "column " << j;
    }
  }
  EXPECT_EQ(rank_anew(mm, lp.m, r.acol, r.bas), lp.m);
  if (!exact) return;
  std::vector<double> rhs = lp.b;
  double scale = 1.0;
  for (double v : lp.b) scale = std::max(scale, std::fabs(v));
  for (int j = 0; j < lp.n; ++j) {
    for (auto &e : lp.cols[j]) scale = std::max(scale, std::fabs(e.second * r.start[j]));
    if (basic[j]) continue;
    for (auto &e : lp.cols[j]) rhs[e.first] -= e.second * r.oxx[j];
  }
  /* B xb = b - N x_N, relative to the largest term of the rows */
  for (int k = 0; k < lp.m; ++k) {
    const basis &e = r.bas[k];
    if (e.vt == PIV_ART) {
      rhs[e.j] -= r.xb[k];
    } else {
      for (auto &c : lp.cols[e.j]) rhs[c.first] -= c.second * r.xb[k];
    }
  }
  for (int i = 0; i < lp.m; ++i) EXPECT_LE(std::fabs(rhs[i]), tol * scale) << "row " << i;
  const double o0 = r.objective(r.start), o1 = r.objective(r.oxx);
  EXPECT_LE(std::fabs(o0 - o1), tol * std::max(1.0, std::fabs(o0))) << o0 << " vs " << o1;
}

}  // namespace prftest

#endif
