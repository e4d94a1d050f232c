/* Convex nonlinear problems for the homogeneous nonlinear method: a host
 * model whose functions carry exact values, gradients and Hessians,
 * served through the interface's two host functions with injectable
 * failures, and the run as the driver makes it (prepare, parameters,
 * hs_optimize, reverse) with the optimality conditions of the result
 * computed from the host functions and the task's data. */
#ifndef KORVA_TESTS_HOMO_HOM_NL_H
#define KORVA_TESTS_HOMO_HOM_NL_H

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "hom_qp.h"
#include "homo/homnl.h"

namespace homnl_t {

/* One function of the host: its variables, lower Hessian pattern, value,
 * gradient (dense, added times a weight) and Hessian entry. */
struct Fn {
  std::vector<int> vars;
  std::vector<std::pair<int, int>> hpat;
  std::function<double(const double *)> val;
  std::function<void(const double *, double, double *)> grad;
  std::function<double(const double *, int, int)> hess;
  bool empty() const { return vars.empty(); }
};

/* The host: objective f and per constraint a nonlinear part (empty: the
 * row is linear).  fail(hessian, k): the answer to the k-th value call
 * of that sort (counted from 1 since the last reset), 0 to serve it. */
struct Host {
  int m = 0, n = 0;
  Fn obj;
  std::vector<Fn> con;
  int hcalls = 0, tcalls = 0;   /* calls with and without a Hessian request */
  std::function<int(bool, int)> fail;
  std::vector<double> lasthx;   /* the point of the last call with a Hessian request */
  void reset() {
    hcalls = tcalls = 0;
    fail = nullptr;
    lasthx.clear();
  }
  const Fn &fn(int i) const { return i < m ? con[i] : obj; }
};

inline int structfn(void *h, int *numgrdobjnz, int *grdobjsub, int i, int *convali,
                    int *grdconinz, int *grdconisub, int yo, int numycnz, const int *ycsub,
                    int maxnumhesnz, int *numhesnz, int *hessubi, int *hessubj) {
  Host *md = static_cast<Host *>(h);
  if (numgrdobjnz) {
    *numgrdobjnz = (int)md->obj.vars.size();
    if (grdobjsub) std::copy(md->obj.vars.begin(), md->obj.vars.end(), grdobjsub);
  }
  if (i < md->m) {
    const Fn &f = md->con[i];
    if (convali) *convali = f.empty() ? 0 : 1;
    if (grdconinz) *grdconinz = (int)f.vars.size();
    if (grdconisub) std::copy(f.vars.begin(), f.vars.end(), grdconisub);
  }
  if (numhesnz) {
    std::vector<std::pair<int, int>> all;
    if (yo) all = md->obj.hpat;
    for (int k = 0; k < numycnz; ++k)
      for (auto &e : md->con[ycsub[k]].hpat) all.push_back(e);
    *numhesnz = (int)all.size();
    for (int k = 0; k < (int)all.size() && k < maxnumhesnz; ++k) {
      hessubi[k] = all[k].first;
      hessubj[k] = all[k].second;
    }
  }
  return 0;
}

inline int valuefn(void *h, const double *xx, double yo, const double *yc, double *objval,
                   int *numgrdobjnz, int *grdobjsub, double *grdobjval, int numi, const int *subi,
                   double *conval, const int *grdconptrb, const int *grdconptre, int *grdconsub,
                   double *grdconval, double *grdlag, int maxnumhesnz, int *numhesnz,
                   int *hessubi, int *hessubj, double *hesval) {
  Host *md = static_cast<Host *>(h);
  const bool hess = numhesnz != nullptr;
  const int k = hess ? ++md->hcalls : ++md->tcalls;
  if (hess) md->lasthx.assign(xx, xx + md->n);
  if (md->fail) {
    const int r = md->fail(hess, k);
    if (r) return r;
  }
  const int n = md->n;
  std::vector<double> g(n);
  if (objval) *objval = md->obj.empty() ? 0.0 : md->obj.val(xx);
  if (numgrdobjnz) {
    std::fill(g.begin(), g.end(), 0.0);
    if (!md->obj.empty()) md->obj.grad(xx, 1.0, g.data());
    *numgrdobjnz = (int)md->obj.vars.size();
    for (size_t t = 0; t < md->obj.vars.size(); ++t) {
      grdobjsub[t] = md->obj.vars[t];
      grdobjval[t] = g[md->obj.vars[t]];
    }
  }
  for (int t = 0; t < numi; ++t) {
    const Fn &f = md->con[subi[t]];
    if (f.empty()) {
      if (conval) conval[t] = 0.0;
      continue;
    }
    if (conval) conval[t] = f.val(xx);
    if (grdconsub && grdconptrb) {
      std::fill(g.begin(), g.end(), 0.0);
      f.grad(xx, 1.0, g.data());
      EXPECT_LE(grdconptrb[t] + (int)f.vars.size(), grdconptre[t]);
      for (size_t e = 0; e < f.vars.size(); ++e) {
        grdconsub[grdconptrb[t] + e] = f.vars[e];
        grdconval[grdconptrb[t] + e] = g[f.vars[e]];
      }
    }
  }
  if (grdlag) {
    std::fill(g.begin(), g.end(), 0.0);
    if (!md->obj.empty()) md->obj.grad(xx, yo, g.data());
    for (int i = 0; i < md->m; ++i)
      if (!md->con[i].empty() && yc) md->con[i].grad(xx, -yc[i], g.data());
    std::copy(g.begin(), g.end(), grdlag);
  }
  if (hess) {
    int cnt = 0;
    auto put = [&](const Fn &f, double w) {
      for (auto &e : f.hpat) {
        EXPECT_LT(cnt, maxnumhesnz);
        if (cnt >= maxnumhesnz) return;
        hessubi[cnt] = e.first;
        hessubj[cnt] = e.second;
        hesval[cnt] = w * f.hess(xx, e.first, e.second);
        ++cnt;
      }
    };
    if (!md->obj.empty()) put(md->obj, yo);
    for (int t = 0; t < numi; ++t)
      if (!md->con[subi[t]].empty()) put(md->con[subi[t]], yc ? -yc[subi[t]] : 0.0);
    *numhesnz = cnt;
  }
  return 0;
}

/* A quadratic function 1/2 x'Qx + q'x + q0 (Q dense, symmetric) with the
 * lower pattern of Q's nonzeros. */
inline Fn quadratic(std::vector<std::vector<double>> Q, std::vector<double> q, double q0 = 0.0) {
  Fn f;
  const int n = (int)Q.size();
  for (int i = 0; i < n; ++i) {
    bool used = q[i] != 0.0;
    for (int j = 0; j < n; ++j) used = used || Q[i][j] != 0.0;
    if (used) f.vars.push_back(i);
    for (int j = 0; j <= i; ++j)
      if (Q[i][j] != 0.0) f.hpat.emplace_back(i, j);
  }
  f.val = [Q, q, q0, n](const double *x) {
    double v = q0;
    for (int i = 0; i < n; ++i) {
      v += q[i] * x[i];
      for (int j = 0; j < n; ++j) v += 0.5 * x[i] * Q[i][j] * x[j];
    }
    return v;
  };
  f.grad = [Q, q, n](const double *x, double w, double *g) {
    for (int i = 0; i < n; ++i) {
      double v = q[i];
      for (int j = 0; j < n; ++j) v += Q[i][j] * x[j];
      g[i] += w * v;
    }
  };
  f.hess = [Q](const double *, int i, int j) { return Q[i][j]; };
  return f;
}

/* exp(x_u) */
inline Fn expof(int u) {
  Fn f;
  f.vars = {u};
  f.hpat = {{u, u}};
  f.val = [u](const double *x) { return std::exp(x[u]); };
  f.grad = [u](const double *x, double w, double *g) { g[u] += w * std::exp(x[u]); };
  f.hess = [u](const double *x, int, int) { return std::exp(x[u]); };
  return f;
}

/* A problem: the linear part (A, c, cfix, bounds) and the host. */
struct Problem {
  const char *name;
  lpfix::Lp lp;
  Host host;
  int kind;        /* the kind the preparation must find */
  double optimum;  /* published */
};

/* Optimality measures of a solution from the host functions and the data. */
struct Kkt {
  double obj = 0.0, pviol = 0.0, dviol = 0.0, compl_ = 0.0;
};

class NlRun : public homlp_t::LpRun {
 protected:
  /* Loads the problem into the task and prepares it. */
  void loadnl(Problem *pb, bool usehost = true) {
    lpfix::LpTask::load(pb->lp);
    preparenl(pb, usehost);
  }
  /* Prepares the task as it is now. */
  void preparenl(Problem *pb, bool usehost = true) {
    if (usehost) {
      ASSERT_EQ(KRV_putnlfunc(env, task, &pb->host, structfn, valuefn), 0);
    }
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_PRIMAL), 0);
    ASSERT_EQ(KRV_makesolution(task, KRV_SOL_ITR), 0);
    ASSERT_EQ(KRV_makesolution(task, KRV_SOL_BAS), 0);
    views();
    itr.prosta = bas.prosta = 0;
    ASSERT_EQ(opt_prepare(&par, &prob, &itr, &bas, &q), 0);
    ASSERT_EQ(q->probtype, pb->kind) << pb->name;
    par.bibasis = 0;
    hs_fillpar(&par, q->probtype, 0, q->objscale[0], &hp);
    pb->host.reset();
  }
  void solvenl(void *handle = nullptr, hom_progfunc fn = nullptr) {
    KRV_setthreads(task);
    res = homres{};
    hs_optimize(q->memman, q->errhdl, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr,
                q->bndsub, q->slackof, q->probtype, &q->nleval, q->hnz, q->hsubi, q->hsubj,
                q->hval, q->jac, q->c, q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup, q->ix,
                q->iy, q->iyu, q->is, q->isu, &res, handle, fn);
  }
  void finishnl() {
    itr.prosta = res.prosta;
    itr.solsta = res.solsta;
    ASSERT_EQ(opt_reverse(&prob, q, &itr, nullptr), 0);
    opt_freeprep(&q);
    KRV_resetthreads();
  }
  void runnl(void *handle = nullptr, hom_progfunc fn = nullptr) {
    solvenl(handle, fn);
    finishnl();
  }

  /* The optimality conditions of (itr.xx, itr.y, the bound duals) on the
   * task's data and the host's functions f, g (quadratic task terms
   * qobj/qcon added when given as functions in extra). */
  Kkt kkt(const Host &h, const Host *extra = nullptr) const {
    const krvtask *t = task;
    const int m = t->numcon, n = t->numvar;
    const double *x = itr.xx;
    Kkt r;
    std::vector<double> grad(n, 0.0), act(m, 0.0);
    auto addfn = [&](const Host &hh) {
      if (!hh.obj.empty()) {
        r.obj += hh.obj.val(x);
        hh.obj.grad(x, 1.0, grad.data());
      }
      for (int i = 0; i < m; ++i)
        if (!hh.con[i].empty()) {
          act[i] += hh.con[i].val(x);
          hh.con[i].grad(x, -itr.y[i], grad.data());
        }
    };
    addfn(h);
    if (extra) addfn(*extra);
    r.obj += t->cfix;
    for (int j = 0; j < n; ++j) {
      r.obj += t->c[j] * x[j];
      grad[j] += t->c[j];
      for (int k = t->aptrb[j]; k < t->aptre[j]; ++k) {
        act[t->asub[k]] += t->aval[k] * x[j];
        grad[j] -= t->aval[k] * itr.y[t->asub[k]];
      }
    }
    auto side = [&](int bk, double v, double lo, double up, double sl, double su) {
      const double sc = 1.0 + std::fabs(v);
      if (lpfix::haslo(bk)) {
        r.pviol = std::max(r.pviol, (lo - v) / sc);
        r.compl_ = std::max(r.compl_, std::fabs(sl * (v - lo)) / sc);
      } else {
        r.dviol = std::max(r.dviol, std::fabs(sl));
      }
      if (lpfix::hasup(bk)) {
        r.pviol = std::max(r.pviol, (v - up) / sc);
        r.compl_ = std::max(r.compl_, std::fabs(su * (up - v)) / sc);
      } else {
        r.dviol = std::max(r.dviol, std::fabs(su));
      }
      r.dviol = std::max({r.dviol, -sl, -su});
    };
    for (int i = 0; i < m; ++i) {
      r.pviol = std::max(r.pviol, std::fabs(itr.xc[i] - act[i]) / (1.0 + std::fabs(act[i])));
      side(t->bkc[i], act[i], t->blc[i], t->buc[i], itr.slc[i], itr.suc[i]);
      r.dviol = std::max(r.dviol, std::fabs(itr.y[i] - itr.slc[i] + itr.suc[i]) /
                                      (1.0 + std::fabs(itr.y[i])));
    }
    for (int j = 0; j < n; ++j) {
      side(t->bkx[j], x[j], t->blx[j], t->bux[j], itr.slx[j], itr.sux[j]);
      r.dviol = std::max(r.dviol, std::fabs(grad[j] - itr.slx[j] + itr.sux[j]) /
                                      (1.0 + std::fabs(t->c[j])));
    }
    return r;
  }
  /* The checks of an optimal run. */
  void expectOptimal(const Problem &pb, const Host *extra = nullptr) {
    const Kkt k = kkt(pb.host, extra);
    const double err = homqp_t::relerr(k.obj, pb.optimum);
    std::printf("%-8s kind %d iter %3d trm %2d sta (%d,%d) obj %.10f err %.1e p %.1e d %.1e "
                "c %.1e\n",
                pb.name, pb.kind, res.iter, res.trmcode, res.prosta, res.solsta, k.obj, err,
                k.pviol, k.dviol, k.compl_);
    EXPECT_EQ(res.trmcode, 0) << pb.name;
    EXPECT_EQ(res.prosta, 1) << pb.name;
    EXPECT_EQ(res.solsta, 1) << pb.name;
    EXPECT_LE(err, 1e-6) << pb.name;
    EXPECT_LE(k.pviol, 1e-6) << pb.name;
    EXPECT_LE(k.dviol, 1e-6) << pb.name;
    EXPECT_LE(k.compl_, 1e-6) << pb.name;
  }
};

}  // namespace homnl_t

#endif
