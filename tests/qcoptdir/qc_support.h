/* Problems of the quadratically constrained optimizer made by hand, a dense
 * L·D·L' factor written here, and the evaluation of the quadratic parts at
 * a point. */
#ifndef KORVA_TESTS_QCOPTDIR_QC_SUPPORT_H
#define KORVA_TESTS_QCOPTDIR_QC_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "optimize/optdef.h"
#include "optimize/opttask.h"
#include "qcoptdir/qpqc.h"
#include "support/alloc_hooks.h"

namespace qct {

constexpr double INF = 1.0e30;
using Trip = std::tuple<int, int, double>;

/* minimize c'x + 1/2 x'Q0x + cc'xc + cfix, xc_i = a_i'x + 1/2 x'Qi x, bounds
 * by key (OPT_BK_*). */
struct Model {
  int m = 0, n = 0;
  std::vector<int> bkc, bkx;
  std::vector<double> blc, buc, blx, bux, c, cc;
  double cfix = 0.0;
  std::vector<std::vector<std::pair<int, double>>> cols;
  std::vector<Trip> qobj;
  std::vector<std::vector<Trip>> qcon;

  Model(int mm = 0, int nn = 0) { resize(mm, nn); }
  void resize(int mm, int nn) {
    m = mm;
    n = nn;
    bkc.assign(m, OPT_BK_FR);
    blc.assign(m, -INF);
    buc.assign(m, INF);
    cc.assign(m, 0.0);
    bkx.assign(n, OPT_BK_FR);
    blx.assign(n, -INF);
    bux.assign(n, INF);
    c.assign(n, 0.0);
    cols.assign(n, {});
    qcon.assign(m, {});
  }
  void row(int i, int bk, double bl, double bu) {
    bkc[i] = bk;
    blc[i] = bl;
    buc[i] = bu;
  }
  void var(int j, int bk, double bl, double bu) {
    bkx[j] = bk;
    blx[j] = bl;
    bux[j] = bu;
  }
  double fixedval(int j) const { return blx[j]; }

  /* 1/2 x'Qx of a triplet list (lower triangle, off-diagonal once) */
  static double quad(const std::vector<Trip> &q, const std::vector<double> &x) {
    long double s = 0;
    for (auto &t : q) {
      const int i = std::get<0>(t), j = std::get<1>(t);
      const double v = std::get<2>(t);
      s += i == j ? 0.5L * v * x[i] * x[i] : (long double)v * x[i] * x[j];
    }
    return (double)s;
  }
  /* a_i'x of every row */
  std::vector<double> acts(const std::vector<double> &x) const {
    std::vector<long double> r(m, 0.0L);
    for (int j = 0; j < n; ++j)
      for (auto &e : cols[j]) r[e.first] += (long double)e.second * x[j];
    return std::vector<double>(r.begin(), r.end());
  }
  double objective(const std::vector<double> &x) const {
    const std::vector<double> act = acts(x);
    long double v = cfix + quad(qobj, x);
    for (int j = 0; j < n; ++j) v += (long double)c[j] * x[j];
    for (int i = 0; i < m; ++i)
      if (cc[i] != 0.0) v += (long double)cc[i] * (act[i] + quad(qcon[i], x));
    return (double)v;
  }
};

/* The optimizer's view of a Model: arrays of its own, A through a wrapped
 * matrix (freed by release). */
struct View {
  std::vector<int32_t> ptrb, ptre, sub, qsubi, qsubj, qcbeg, qcend, bkc, bkx;
  std::vector<double> val, qval, blc, buc, blx, bux, c, cc;
  spmat *a = nullptr;
  optprob p{};
  memman *mm = nullptr;

  void build(const Model &md, memman *m) {
    release();
    mm = m;
    ptrb.assign(md.n + 1, 0);
    ptre.assign(md.n + 1, 0);
    sub.clear();
    val.clear();
    for (int j = 0; j < md.n; ++j) {
      ptrb[j] = (int)sub.size();
      for (auto &e : md.cols[j]) {
        sub.push_back(e.first);
        val.push_back(e.second);
      }
      ptre[j] = (int)sub.size();
    }
    sub.push_back(0);
    val.push_back(0.0);
    qsubi.clear();
    qsubj.clear();
    qval.clear();
    auto addq = [&](const std::vector<Trip> &q) {
      for (auto &t : q) {
        qsubi.push_back(std::get<0>(t));
        qsubj.push_back(std::get<1>(t));
        qval.push_back(std::get<2>(t));
      }
    };
    p = optprob{};
    p.memman = m;
    p.numcon = p.maxnumcon = md.m;
    p.numvar = p.maxnumvar = md.n;
    p.qobeg = 0;
    addq(md.qobj);
    p.qoend = (int)qsubi.size();
    bool anyq = false;
    for (auto &q : md.qcon) anyq = anyq || !q.empty();
    qcbeg.assign(md.m + 1, 0);
    qcend.assign(md.m + 1, 0);
    for (int i = 0; i < md.m; ++i) {
      qcbeg[i] = (int)qsubi.size();
      addq(md.qcon[i]);
      qcend[i] = (int)qsubi.size();
    }
    qsubi.push_back(0);
    qsubj.push_back(0);
    qval.push_back(0.0);
    p.qcbeg = anyq ? qcbeg.data() : nullptr;
    p.qcend = anyq ? qcend.data() : nullptr;
    p.qsubi = qsubi.data();
    p.qsubj = qsubj.data();
    p.qval = qval.data();
    bkc = md.bkc;
    blc = md.blc;
    buc = md.buc;
    bkx = md.bkx;
    blx = md.blx;
    bux = md.bux;
    c = md.c;
    cc = md.cc;
    bkc.push_back(0);
    bkx.push_back(0);
    for (auto *v : {&blc, &buc, &blx, &bux, &c, &cc}) v->push_back(0.0);
    p.bkc = bkc.data();
    p.blc = blc.data();
    p.buc = buc.data();
    p.bkx = bkx.data();
    p.blx = blx.data();
    p.bux = bux.data();
    p.c = c.data();
    p.cc = cc.data();
    p.cfix = md.cfix;
    a = spmat_makewrap(m, nullptr, md.n, md.m, md.n, md.m, 0, (int)sub.size(), ptrb.data(),
                       ptre.data(), sub.data(), val.data());
    p.a = a;
  }
  void release() { spmat_free(&a); }
  ~View() { release(); }
};

/* ---- a dense L·D·L' in a permuted order ----
 * Pivots below -100 are replaced by their magnitude and flagged, as a
 * factor that expects positive pivots does; tiny pivots are replaced by a
 * huge value and flagged (mode 0), or kept with an empty column (mode 1). */
inline int &ldlmode() {
  static int m = 0;
  return m;
}

inline int denseldl(memman *mm, errhdl *, int nv, int nz, const int32_t *mi, const int32_t *mj,
                    const double *mv, qcldl *f) {
  std::vector<double> M((size_t)nv * nv, 0.0);
  double scale = 0.0;
  for (int e = 0; e < nz; ++e) {
    M[(size_t)mi[e] * nv + mj[e]] = M[(size_t)mj[e] * nv + mi[e]] = mv[e];
    scale = std::max(scale, std::fabs(mv[e]));
  }
  /* a fixed shuffle of the order, so that positions differ from variables */
  std::vector<int> perm(nv);
  for (int k = 0; k < nv; ++k) perm[k] = k;
  std::mt19937 rng(1234u + nv);
  std::shuffle(perm.begin(), perm.end(), rng);
  /* right-looking on the permuted lower triangle: A[r][k] becomes l_rk */
  std::vector<double> A((size_t)nv * nv, 0.0), d(nv, 0.0);
  for (int r = 0; r < nv; ++r)
    for (int c = 0; c <= r; ++c) A[(size_t)r * nv + c] = M[(size_t)perm[r] * nv + perm[c]];
  std::vector<int> flag(nv, 0);
  for (int k = 0; k < nv; ++k) {
    double p = A[(size_t)k * nv + k];
    bool empty = false;
    if (p < -100.0) {
      p = -p;
      flag[k] = 1;
    } else if (std::fabs(p) <= 1.0e-13 * (1.0 + scale)) {
      if (ldlmode() == 0) {
        p = 1.0e128;
        flag[k] = 1;
      } else {
        empty = true;
      }
    }
    d[k] = p;
    for (int r = k + 1; r < nv; ++r) {
      double &l = A[(size_t)r * nv + k];
      l = empty ? 0.0 : l / p;
    }
    for (int r = k + 1; r < nv; ++r) {
      const double f = A[(size_t)r * nv + k] * p;
      if (f == 0.0) continue;
      double *row = &A[(size_t)r * nv];
      const double *lk = &A[0] + k;
      for (int c = k + 1; c <= r; ++c) row[c] -= f * lk[(size_t)c * nv];
    }
  }
  std::vector<double> &L = A;
  int64_t nl = 0;
  for (int k = 0; k < nv; ++k)
    for (int r = k + 1; r < nv; ++r) nl += L[(size_t)r * nv + k] != 0.0;
  if (qcldl_alloc(mm, f, nv, nl)) return 1;
  int pos = 0;
  for (int k = 0; k < nv; ++k) {
    f->cvar[k] = perm[k];
    f->flag[k] = flag[k];
    f->d[k] = d[k];
    f->lptr[k] = pos;
    for (int r = k + 1; r < nv; ++r) {
      const double l = L[(size_t)r * nv + k];
      if (l == 0.0) continue;
      f->lsub[pos] = perm[r];
      f->lval[pos++] = l;
    }
  }
  f->lptr[nv] = pos;
  return 0;
}

/* The new variables y of a factored part at x: row c of lrows reads
 * sum_r l_rc x_r + a·y_c = 0. */
inline std::vector<double> yvalues(const qpqc *q, int n, const std::vector<double> &x) {
  std::vector<double> y(q->nnew, 0.0);
  if (!q->lrows) return y;
  const spmat *lr = q->lrows;
  std::vector<long double> rs(q->nlrows, 0.0L);
  for (int j = 0; j < n && j < lr->nvec; ++j)
    for (int k = lr->ptrb[j]; k < lr->ptre[j]; ++k)
      rs[lr->sub[k]] += (long double)lr->val[k] * x[j];
  for (int t = 0; t < q->nnew; ++t) {
    const int v = n + t;
    EXPECT_EQ(lr->ptre[v] - lr->ptrb[v], 1) << "y " << t;
    const int k = lr->ptrb[v];
    y[t] = (double)(-rs[lr->sub[k]] / lr->val[k]);
  }
  return y;
}

/* Squares of block b at x (variables) and y (the new variables). */
inline double squares(const qpqc *q, int b, int n, const std::vector<double> &x,
                      const std::vector<double> &y) {
  long double s = 0;
  for (int t = q->dstart[b]; t < q->dstart[b + 1]; ++t) {
    const int v = q->dsub[t];
    const double xv = v < n ? x[v] : y[v - n];
    s += (long double)q->dval[t] * xv * xv;
  }
  return (double)s;
}

inline std::string shared(const std::string &sub) {
  return std::string(KORVA_SHARED_DATA) + "/" + sub;
}

inline bool exists(const std::string &f) { return std::ifstream(f).good(); }

/* Names of the lines of maros/OPTIMA.tsv whose file is present, by the
 * number of off-diagonal entries (-1: any). */
inline std::vector<std::string> marosnames(int offdiag) {
  std::vector<std::string> names;
  std::ifstream in(shared("maros/OPTIMA.tsv"));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string name, readme, opt, present;
    int m, n, nz, qn, qnz;
    s >> name >> readme >> m >> n >> nz >> qn >> qnz >> opt >> present;
    if (present == "yes" && (offdiag < 0 || (offdiag == 0) == (qnz == 0))) names.push_back(name);
  }
  return names;
}

inline std::vector<std::string> smallhalf() {
  std::vector<std::string> names;
  std::ifstream in(shared("maros/small-half.txt"));
  std::string s;
  while (in >> s) names.push_back(s);
  return names;
}

}  // namespace qct

#endif
