/* Linear problems written straight into a task, the optimizer views of
 * it, and measures of a solution on the task's own data. */
#ifndef KORVA_TESTS_OPTIMIZE_LP_FIXTURE_H
#define KORVA_TESTS_OPTIMIZE_LP_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "korva/korva_int.h"
#include "korva/korva_opt.h"
#include "optimize/optdat.h"
#include "support/alloc_hooks.h"
#include "support/capture.h"

namespace lpfix {

constexpr double INF = 1.0e30;

/* minimize cc'xc + c'x + cfix, xc = A x, bounds by key (KRV_BK_*). */
struct Lp {
  int m = 0, n = 0;
  std::vector<int> bkc, bkx;
  std::vector<double> blc, buc, blx, bux, c, cc;
  double cfix = 0.0;
  std::vector<std::vector<std::pair<int, double>>> cols; /* per column (row, value) */

  void resize(int mm, int nn) {
    m = mm;
    n = nn;
    bkc.assign(m, KRV_BK_FR);
    blc.assign(m, -INF);
    buc.assign(m, INF);
    cc.assign(m, 0.0);
    bkx.assign(n, KRV_BK_LO);
    blx.assign(n, 0.0);
    bux.assign(n, INF);
    c.assign(n, 0.0);
    cols.assign(n, {});
  }
  std::vector<double> times(const std::vector<double> &x) const {
    std::vector<double> r(m, 0.0);
    for (int j = 0; j < n; ++j)
      for (auto &e : cols[j]) r[e.first] += e.second * x[j];
    return r;
  }
  double objective(const std::vector<double> &xc, const std::vector<double> &x) const {
    double v = cfix;
    for (int i = 0; i < m; ++i) v += cc[i] * xc[i];
    for (int j = 0; j < n; ++j) v += c[j] * x[j];
    return v;
  }
};

inline bool haslo(int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; }
inline bool hasup(int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; }

/* Bounds of one item by key around a value v that they contain. */
inline void boundsAround(int bk, double v, std::mt19937 &rng, double *lo, double *up) {
  std::uniform_real_distribution<double> gap(0.0, 3.0);
  *lo = -INF;
  *up = INF;
  switch (bk) {
    case KRV_BK_LO: *lo = v - gap(rng); break;
    case KRV_BK_UP: *up = v + gap(rng); break;
    case KRV_BK_FX: *lo = *up = v; break;
    case KRV_BK_RA:
      *lo = v - gap(rng);
      *up = v + gap(rng);
      break;
    default: break;
  }
}

/* A problem made by hand with every bound key of variables and constraints:
 *   x0 LO [2,inf) c 1     x1 UP (-inf,4] c -1   x2 FX 1.5 c 2
 *   x3 FR c 0.5           x4 RA [-5,3] c 1      x5 RA [-3,3] c -2
 *   r0 LO [1,inf) cc 0    r1 UP (-inf,7] cc .25 r2 FX 2 cc .5
 *   r3 FR cc 2            r4 RA [-6,4] cc -1    r5 FR cc 0        */
inline Lp handLp() {
  Lp lp;
  lp.resize(6, 6);
  lp.bkx = {KRV_BK_LO, KRV_BK_UP, KRV_BK_FX, KRV_BK_FR, KRV_BK_RA, KRV_BK_RA};
  lp.blx = {2, -INF, 1.5, -INF, -5, -3};
  lp.bux = {INF, 4, 1.5, INF, 3, 3};
  lp.c = {1, -1, 2, 0.5, 1, -2};
  lp.bkc = {KRV_BK_LO, KRV_BK_UP, KRV_BK_FX, KRV_BK_FR, KRV_BK_RA, KRV_BK_FR};
  lp.blc = {1, -INF, 2, -INF, -6, -INF};
  lp.buc = {INF, 7, 2, INF, 4, INF};
  lp.cc = {0, 0.25, 0.5, 2, -1, 0};
  lp.cols[0] = {{0, 1}, {3, 1}};
  lp.cols[1] = {{1, 2}, {4, -1}};
  lp.cols[2] = {{0, 1}, {2, 3}, {3, -1}};
  lp.cols[3] = {{2, 1}, {5, 4}};
  lp.cols[4] = {{0, -1}, {3, 2}, {4, 1}};
  lp.cols[5] = {{1, 1}, {2, 1}};
  lp.cfix = 10;
  return lp;
}

/* Objective terms that make a random dual point y0 feasible for lp's
 * bounds: c = A'y0 + (slx - sux), cc = -y0 + (slc - suc) with random bound
 * duals, nonnegative and on finite sides only; a free row gets y0 = -cc.
 * Also a random cfix. */
inline void dualPoint(Lp *lp, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(0, 1), val(-3, 3);
  const int m = lp->m, n = lp->n;
  std::vector<double> y0(m);
  for (int i = 0; i < m; ++i) {
    const int bk = lp->bkc[i];
    double sl = haslo(bk) ? 2.0 * u(rng) : 0.0, su = hasup(bk) ? 2.0 * u(rng) : 0.0;
    if (bk == KRV_BK_FR) {
      lp->cc[i] = u(rng) < 0.5 ? 0.0 : val(rng);
      y0[i] = -lp->cc[i];
    } else {
      y0[i] = val(rng);
      lp->cc[i] = -y0[i] + sl - su;
    }
  }
  for (int j = 0; j < n; ++j) {
    const int bk = lp->bkx[j];
    double sl = haslo(bk) ? 2.0 * u(rng) : 0.0, su = hasup(bk) ? 2.0 * u(rng) : 0.0;
    double aty = 0.0;
    for (auto &e : lp->cols[j]) aty += e.second * y0[e.first];
    lp->c[j] = aty + sl - su;
  }
  lp->cfix = val(rng);
}

/* A random problem with every bound key, with a point x0 inside all bounds
 * (A x0 within the constraint bounds) and a dual point that makes it bounded:
 * c = A'y0 + (slx - sux), cc = -y0 + (slc - suc) with the bound duals
 * nonnegative on finite sides only.  Columns may be empty; rows too. */
inline Lp randomLp(int m, int n, std::mt19937 &rng, std::vector<double> *x0out = nullptr,
                   bool equalranges = false) {
  std::uniform_real_distribution<double> u(0, 1), val(-3, 3);
  Lp lp;
  lp.resize(m, n);
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) {
    lp.bkx[j] = (int)(rng() % 5);
    x0[j] = val(rng);
    boundsAround(lp.bkx[j], x0[j], rng, &lp.blx[j], &lp.bux[j]);
    if (lp.bkx[j] == KRV_BK_RA && u(rng) < 0.2) { /* equal magnitudes */
      lp.blx[j] = -std::fabs(x0[j]) - 1.0;
      lp.bux[j] = -lp.blx[j];
    }
    if (equalranges && lp.bkx[j] == KRV_BK_RA && u(rng) < 0.15) lp.blx[j] = lp.bux[j] = x0[j];
    for (int i = 0; i < m; ++i)
      if (u(rng) < 0.4) lp.cols[j].push_back({i, std::round(val(rng) * 4) / 4 + 0.125});
  }
  std::vector<double> xc = lp.times(x0);
  for (int i = 0; i < m; ++i) {
    lp.bkc[i] = (int)(rng() % 5);
    boundsAround(lp.bkc[i], xc[i], rng, &lp.blc[i], &lp.buc[i]);
  }
  dualPoint(&lp, rng);
  if (x0out) *x0out = x0;
  return lp;
}

/* The task's A as per-column sets of (row, value). */
inline std::vector<std::multiset<std::pair<int, double>>> columnsOf(const krvtask *t) {
  std::vector<std::multiset<std::pair<int, double>>> cols(t->numvar);
  for (int j = 0; j < t->numvar; ++j)
    for (int k = t->aptrb[j]; k < t->aptre[j]; ++k) cols[j].insert({t->asub[k], t->aval[k]});
  return cols;
}

/* Storage invariants of the task's A: columns inside the used part of the
 * element store, not overlapping, rows in range, no index twice in a column,
 * and empty column pointers beyond numvar. */
inline void expectTaskStorage(const krvtask *t) {
  const int used = t->maxnumanz - t->asurpnz;
  EXPECT_GE(t->asurpnz, 0);
  std::vector<int> owner(t->maxnumanz, -1);
  for (int j = 0; j < t->numvar; ++j) {
    EXPECT_LE(0, t->aptrb[j]);
    EXPECT_LE(t->aptrb[j], t->aptre[j]);
    EXPECT_LE(t->aptre[j], used) << "column " << j;
    std::set<int> rows;
    for (int k = t->aptrb[j]; k < t->aptre[j] && k < t->maxnumanz; ++k) {
      EXPECT_EQ(owner[k], -1) << "slot " << k << " shared";
      owner[k] = j;
      EXPECT_TRUE(t->asub[k] >= 0 && t->asub[k] < t->numcon);
      EXPECT_TRUE(rows.insert(t->asub[k]).second);
    }
  }
  for (int j = t->numvar; j < t->maxnumcon + t->maxnumvar; ++j)
    EXPECT_EQ(t->aptre[j] - t->aptrb[j], 0) << "pointer " << j;
}

/* An environment and a task holding one problem, its optimizer views and
 * the interior and basic results over the task's solutions. */
class LpTask : public ::testing::Test {
 protected:
  void SetUp() override {
    testalloc::reset();
    ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, testalloc::alloc,
                          testalloc::release),
              0);
    errToStderr(); /* a fatal report says why a test ended */
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  }
  void TearDown() override {
    spmat_free(&prob.at);
    if (task) {
      EXPECT_EQ(KRV_deletetask(env, &task), 0);
    }
    KRV_linkfunctostream(env, KRV_STREAM_ERR, nullptr, nullptr);
    KRV_deleteenv(&env);
    EXPECT_EQ(testalloc::live(), 0);
  }

  /* Writes lp into the task; columns are placed with a dead slot in front
   * of every third one, and spare room of extra slots. */
  void load(const Lp &lp, int extra = 0) {
    int nnz = 0;
    for (auto &col : lp.cols) nnz += (int)col.size();
    const int dead = (lp.n + 2) / 3;
    ASSERT_EQ(KRV_resizetask(env, task, lp.m, lp.n, 0, nnz + dead + extra, 0), 0);
    task->numcon = lp.m;
    task->numvar = lp.n;
    for (int i = 0; i < lp.m; ++i) {
      task->bkc[i] = lp.bkc[i];
      task->blc[i] = lp.blc[i];
      task->buc[i] = lp.buc[i];
      task->cc[i] = lp.cc[i];
    }
    int pos = 0;
    for (int j = 0; j < lp.n; ++j) {
      task->bkx[j] = lp.bkx[j];
      task->blx[j] = lp.blx[j];
      task->bux[j] = lp.bux[j];
      task->c[j] = lp.c[j];
      if (j % 3 == 0) pos += 1; /* a dead slot */
      task->aptrb[j] = pos;
      /* entries in a scrambled order */
      std::vector<std::pair<int, double>> col = lp.cols[j];
      std::reverse(col.begin(), col.end());
      for (auto &e : col) {
        task->asub[pos] = e.first;
        task->aval[pos] = e.second;
        ++pos;
      }
      task->aptre[j] = pos;
    }
    task->asurpnz = task->maxnumanz - pos;
    task->cfix = lp.cfix;
    ASSERT_EQ(KRV_makesolution(task, KRV_SOL_ITR), 0);
    ASSERT_EQ(KRV_makesolution(task, KRV_SOL_BAS), 0);
  }

  /* The views and result records of one run, as the driver builds them. */
  void views() {
    spmat_free(&prob.at);
    aview = spmat{};
    prob = optprob{};
    KRV_getoptprob(task, &aview, &prob);
    ASSERT_EQ(spmat_transpose(prob.a, nullptr, 0, 0, &prob.at), 1);
    KRV_setipmopt(task, &par);
    itr = optitrsol{};
    itr.memman = prob.memman;
    itr.errhdl = prob.errhdl;
    itr.numcon = itr.maxnumcon = task->numcon;
    itr.numvar = itr.maxnumvar = task->numvar;
    ASSERT_EQ(KRV_getsolptrs(task, KRV_SOL_ITR, &itr.prosta, &itr.solsta, &itr.skc, &itr.skx,
                             nullptr, &itr.xc, &itr.xx, &itr.y, &itr.slc, &itr.suc, &itr.slx,
                             &itr.sux, nullptr),
              0);
    bas = optbassol{};
    bas.memman = prob.memman;
    bas.errhdl = prob.errhdl;
    bas.numcon = bas.maxnumcon = task->numcon;
    bas.numvar = bas.maxnumvar = task->numvar;
    basis.assign(std::max(1, task->numcon), optbasrec{-1, -1});
    xb.assign(std::max(1, task->numcon), 0.0);
    bas.basis = basis.data();
    bas.xb = xb.data();
    ASSERT_EQ(KRV_getsolptrs(task, KRV_SOL_BAS, &bas.prosta, &bas.solsta, &bas.skc, &bas.skx,
                             nullptr, &bas.xc, &bas.xx, &bas.y, &bas.slc, &bas.suc, &bas.slx,
                             &bas.sux, nullptr),
              0);
  }

  /* Inside a death test: fatal reports of the task reach stderr. */
  void errToStderr() {
    KRV_linkfunctostream(env, KRV_STREAM_ERR, nullptr, [](void *, const char *line) {
      fputs(line, stderr);
      return 0;
    });
  }

  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  spmat aview{};
  optprob prob{};
  optpar par{};
  optitrsol itr{};
  optbassol bas{};
  std::vector<optbasrec> basis;
  std::vector<double> xb;
};

/* Largest violations of one solution of lp. */
struct Kkt {
  double primal = 0.0;  /* |xc - A x| and bound violations */
  double dual = 0.0;    /* |c - A'y - slx + sux|, |cc + y - slc + suc|, negative or
                         * misplaced bound duals */
  double compl_ = 0.0;  /* bound duals times the distance to their bound */
};

inline Kkt kkt(const Lp &lp, const double *xc, const double *xx, const double *y,
               const double *slc, const double *suc, const double *slx, const double *sux) {
  Kkt k;
  auto upd = [](double &w, double v) { w = std::max(w, std::fabs(v)); };
  std::vector<double> x(xx, xx + lp.n), ax = lp.times(x);
  for (int i = 0; i < lp.m; ++i) {
    upd(k.primal, xc[i] - ax[i]);
    const int bk = lp.bkc[i];
    if (haslo(bk)) {
      upd(k.primal, std::max(0.0, lp.blc[i] - xc[i]));
      upd(k.compl_, slc[i] * (xc[i] - lp.blc[i]));
    } else {
      upd(k.dual, slc[i]);
    }
    if (hasup(bk)) {
      upd(k.primal, std::max(0.0, xc[i] - lp.buc[i]));
      upd(k.compl_, suc[i] * (lp.buc[i] - xc[i]));
    } else {
      upd(k.dual, suc[i]);
    }
    upd(k.dual, std::min(0.0, slc[i]));
    upd(k.dual, std::min(0.0, suc[i]));
    upd(k.dual, lp.cc[i] + y[i] - slc[i] + suc[i]);
  }
  for (int j = 0; j < lp.n; ++j) {
    const int bk = lp.bkx[j];
    double aty = 0.0;
    for (auto &e : lp.cols[j]) aty += e.second * y[e.first];
    if (haslo(bk)) {
      upd(k.primal, std::max(0.0, lp.blx[j] - xx[j]));
      upd(k.compl_, slx[j] * (xx[j] - lp.blx[j]));
    } else {
      upd(k.dual, slx[j]);
    }
    if (hasup(bk)) {
      upd(k.primal, std::max(0.0, xx[j] - lp.bux[j]));
      upd(k.compl_, sux[j] * (lp.bux[j] - xx[j]));
    } else {
      upd(k.dual, sux[j]);
    }
    upd(k.dual, std::min(0.0, slx[j]));
    upd(k.dual, std::min(0.0, sux[j]));
    upd(k.dual, lp.c[j] - aty - slx[j] + sux[j]);
  }
  return k;
}

}  // namespace lpfix

#endif
