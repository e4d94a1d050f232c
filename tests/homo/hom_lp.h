/* Linear problems solved by the homogeneous method as the interior-point
 * driver runs it, without presolve and basis identification: read,
 * prepare, parameters, hs_optlp, reverse; and the measures of the result
 * computed from the task's own data. */
#ifndef KORVA_TESTS_HOMO_HOM_LP_H
#define KORVA_TESTS_HOMO_HOM_LP_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "hom_prep.h"
#include "korva/korvasys.h"

namespace homlp_t {

/* Published objective of a problem (REFERENCE.tsv of its set) and the
 * tolerance it is tested at: 1e-8, or 1e-6 where only a published value
 * backs it.  NaN when absent. */
inline double reference(const std::string &file, double *tol) {
  const size_t slash = file.rfind('/');
  const std::string set = file.substr(0, slash + 1), name = file.substr(slash + 1);
  std::ifstream in(homprep::DATA + set + "REFERENCE.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string t; std::getline(s, t, '\t');) f.push_back(t);
    if (f.size() >= 4 && f[0] == name && !f[2].empty()) {
      *tol = f[3].rfind("published", 0) == 0 ? 1e-6 : 1e-8;
      return std::atof(f[2].c_str());
    }
  }
  return NAN;
}

/* Measures of a solution on the task's data. */
struct Measures {
  double obj = 0.0;    /* c'xx + cc'xc + cfix */
  double relp = 0.0;   /* relative primal infeasibility */
  double reld = 0.0;   /* relative dual infeasibility */
};

class LpRun : public homprep::Prepared {
 protected:
  /* Reads and prepares file in the given solve form. */
  void load(const std::string &file, int form, int threads = 1) {
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS), 0);
    ASSERT_EQ(KRV_readdata(env, task, (homprep::DATA + file + ".mps.gz").c_str()), 0) << file;
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, form), 0);
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, threads), 0);
    ASSERT_EQ(KRV_makesolution(task, KRV_SOL_ITR), 0);
    ASSERT_EQ(KRV_makesolution(task, KRV_SOL_BAS), 0);
    prepare();
  }
  /* Prepares the task as it is now (after load or a hand-made problem). */
  void prepare() {
    views();
    itr.prosta = bas.prosta = 0;
    ASSERT_EQ(opt_prepare(&par, &prob, &itr, &bas, &q), 0);
    ASSERT_EQ(q->probtype, OPT_PT_LP);
    /* no basis identification follows these runs */
    par.bibasis = 0;
    hs_fillpar(&par, 1, q->dual, 1.0, &hp);
  }
  /* hs_optlp on the prepared problem, then the reverse into itr. */
  void run(void *handle = nullptr, hom_progfunc fn = nullptr) {
    KRV_setthreads(task);
    res = homres{};
    hs_optlp(q->memman, q->errhdl, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr,
             q->bndsub, q->slackof, q->c, q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup,
             q->ix, q->iy, q->iyu, q->is, q->isu, &res, handle, fn);
    itr.prosta = res.prosta;
    itr.solsta = res.solsta;
    ASSERT_EQ(opt_reverse(&prob, q, &itr, nullptr), 0);
    opt_freeprep(&q);
    KRV_resetthreads();
  }

  /* qx[n] (or NULL): Q xx of a quadratic objective, which adds x'Qx/2 to
   * the objective and Q xx to c in the dual rows. */
  Measures measures(const double *qx = nullptr) const {
    Measures r;
    const krvtask *t = task;
    const int m = t->numcon, n = t->numvar;
    std::vector<double> ax(m, 0.0), absax(m, 0.0), aty(n, 0.0), absaty(n, 0.0);
    for (int j = 0; j < n; ++j)
      for (int k = t->aptrb[j]; k < t->aptre[j]; ++k) {
        const int i = t->asub[k];
        ax[i] += t->aval[k] * itr.xx[j];
        absax[i] += std::fabs(t->aval[k] * itr.xx[j]);
        aty[j] += t->aval[k] * itr.y[i];
        absaty[j] += std::fabs(t->aval[k] * itr.y[i]);
      }
    double pv = 0.0, pn = 0.0, dv = 0.0, dn = 0.0;
    auto big = [](double &w, double v) { w = std::max(w, std::fabs(v)); };
    r.obj = t->cfix;
    for (int i = 0; i < m; ++i) {
      const int bk = t->bkc[i];
      r.obj += t->cc[i] * itr.xc[i];
      big(pv, itr.xc[i] - ax[i]);
      big(pn, itr.xc[i]);
      big(pn, absax[i]);
      if (lpfix::haslo(bk)) {
        big(pv, std::max(0.0, t->blc[i] - itr.xc[i]));
        big(pn, t->blc[i]);
      } else {
        big(dv, itr.slc[i]);
      }
      if (lpfix::hasup(bk)) {
        big(pv, std::max(0.0, itr.xc[i] - t->buc[i]));
        big(pn, t->buc[i]);
      } else {
        big(dv, itr.suc[i]);
      }
      big(dv, std::min(0.0, itr.slc[i]));
      big(dv, std::min(0.0, itr.suc[i]));
      big(dv, t->cc[i] + itr.y[i] - itr.slc[i] + itr.suc[i]);
      for (double v : {itr.y[i], itr.slc[i], itr.suc[i]}) big(dn, v);
    }
    for (int j = 0; j < n; ++j) {
      const int bk = t->bkx[j];
      r.obj += t->c[j] * itr.xx[j];
      big(pn, itr.xx[j]);
      big(dn, t->c[j]);
      if (qx) big(dn, qx[j]);
      big(dn, absaty[j]);
      if (lpfix::haslo(bk)) {
        big(pv, std::max(0.0, t->blx[j] - itr.xx[j]));
        big(pn, t->blx[j]);
      } else {
        big(dv, itr.slx[j]);
      }
      if (lpfix::hasup(bk)) {
        big(pv, std::max(0.0, itr.xx[j] - t->bux[j]));
        big(pn, t->bux[j]);
      } else {
        big(dv, itr.sux[j]);
      }
      big(dv, std::min(0.0, itr.slx[j]));
      big(dv, std::min(0.0, itr.sux[j]));
      const double gj = t->c[j] + (qx ? qx[j] : 0.0);
      if (qx) r.obj += 0.5 * qx[j] * itr.xx[j];
      big(dv, gj - aty[j] - itr.slx[j] + itr.sux[j]);
      for (double v : {itr.slx[j], itr.sux[j]}) big(dn, v);
    }
    r.relp = pv / (1.0 + pn);
    r.reld = dv / (1.0 + dn);
    return r;
  }

  /* The run's result against file's reference: trmcode 0, statuses
   * (1, 1), objective error within the reference's tolerance, relative
   * infeasibilities at most 1e-8; the figures are printed after label. */
  void expectSolved(const std::string &file, const std::string &label) const {
    double tol = 0.0;
    const double ref = reference(file, &tol);
    const Measures me = measures();
    const double err = std::fabs(me.obj - ref) / std::max({1.0, std::fabs(me.obj), std::fabs(ref)});
    std::printf("%-24s: iter %3d  obj %.12e  err %.1e  relp %.1e  reld %.1e\n", label.c_str(),
                res.iter, me.obj, err, me.relp, me.reld);
    EXPECT_EQ(res.trmcode, 0);
    EXPECT_EQ(res.prosta, 1);
    EXPECT_EQ(res.solsta, 1);
    EXPECT_LE(err, tol);
    EXPECT_LE(me.relp, 1e-8);
    EXPECT_LE(me.reld, 1e-8);
  }

  /* Primal infeasibility certificate (dual ray), scaled to largest dual
   * entry 1: the worst violation of A'y + slx - sux = 0, y - slc + suc = 0
   * and the sign and infinite-side rules, and the bound term that must be
   * positive. */
  void dualray(double *viol, double *value) const {
    const krvtask *t = task;
    const int m = t->numcon, n = t->numvar;
    double sc = 0.0;
    for (int i = 0; i < m; ++i)
      sc = std::max({sc, std::fabs(itr.y[i]), std::fabs(itr.slc[i]), std::fabs(itr.suc[i])});
    for (int j = 0; j < n; ++j) sc = std::max({sc, std::fabs(itr.slx[j]), std::fabs(itr.sux[j])});
    *viol = 1.0;
    *value = 0.0;
    if (sc == 0.0) return;
    std::vector<double> r(n, 0.0);
    double v = 0.0, val = 0.0;
    for (int j = 0; j < n; ++j)
      for (int k = t->aptrb[j]; k < t->aptre[j]; ++k) r[j] += t->aval[k] * itr.y[t->asub[k]] / sc;
    for (int j = 0; j < n; ++j) {
      const double sl = itr.slx[j] / sc, su = itr.sux[j] / sc;
      v = std::max(v, std::fabs(r[j] + sl - su));
      v = std::max({v, -sl, -su});
      if (lpfix::haslo(t->bkx[j])) val += t->blx[j] * sl; else v = std::max(v, std::fabs(sl));
      if (lpfix::hasup(t->bkx[j])) val -= t->bux[j] * su; else v = std::max(v, std::fabs(su));
    }
    for (int i = 0; i < m; ++i) {
      const double sl = itr.slc[i] / sc, su = itr.suc[i] / sc;
      v = std::max(v, std::fabs(itr.y[i] / sc - sl + su));
      v = std::max({v, -sl, -su});
      if (lpfix::haslo(t->bkc[i])) val += t->blc[i] * sl; else v = std::max(v, std::fabs(sl));
      if (lpfix::hasup(t->bkc[i])) val -= t->buc[i] * su; else v = std::max(v, std::fabs(su));
    }
    *viol = v;
    *value = val;
  }

  /* Dual infeasibility certificate (primal ray), scaled to |xx|_inf = 1:
   * the worst violation of xc = A xx and of the recession cones of the
   * bounds, and c'xx (+ cc'xc), which must be negative. */
  void primalray(double *viol, double *value) const {
    const krvtask *t = task;
    const int m = t->numcon, n = t->numvar;
    double sc = 0.0;
    for (int j = 0; j < n; ++j) sc = std::max(sc, std::fabs(itr.xx[j]));
    *viol = 1.0;
    *value = 0.0;
    if (sc == 0.0) return;
    std::vector<double> ax(m, 0.0);
    for (int j = 0; j < n; ++j)
      for (int k = t->aptrb[j]; k < t->aptre[j]; ++k) ax[t->asub[k]] += t->aval[k] * itr.xx[j] / sc;
    double v = 0.0, val = 0.0;
    auto cone = [&](int bk, double z) {
      if (lpfix::haslo(bk)) v = std::max(v, -z);
      if (lpfix::hasup(bk)) v = std::max(v, z);
    };
    for (int j = 0; j < n; ++j) {
      cone(t->bkx[j], itr.xx[j] / sc);
      val += t->c[j] * itr.xx[j] / sc;
    }
    for (int i = 0; i < m; ++i) {
      v = std::max(v, std::fabs(itr.xc[i] / sc - ax[i]));
      cone(t->bkc[i], ax[i]);
      val += t->cc[i] * ax[i];
    }
    *viol = v;
    *value = val;
  }
};

}  // namespace homlp_t

#endif
