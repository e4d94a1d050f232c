/* Conic tasks solved end to end through KRV_optimize: every answer is
 * judged by measures recomputed here from the task and the solution
 * (residuals, bounds, cones, objectives; certificate conditions for
 * infeasible problems), against closed-form or published optima. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "korva/task_fixture.h"

namespace {

/* The solution of a task with its measures. */
struct solcheck {
  int prosta = -1, solsta = -1;
  std::vector<double> xc, xx, y, slc, suc, slx, sux, snx;
  double pobj = 0, dobj = 0;
  double pviol = 0;  /* max of |A xx - xc|, bound and cone violations of (xc, xx) */
  double dviol = 0;  /* max of the dual residuals, dual bound signs, snx outside the cones */
  double scale = 1;  /* ∞-norm of (y, slc, suc, slx, sux, snx) or of (xc, xx) for a certificate */
};

bool haslo(int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; }
bool hasup(int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; }

/* Violation of v in cone k of the task: quadratic v_h ≥ ‖v_r‖, rotated
 * 2 v_1 v_2 ≥ ‖v_r‖², v_1, v_2 ≥ 0 (in the units of v). */
double coneviol(const krvtask *t, int k, const std::vector<double> &v) {
  const int b = t->conebeg[k], e = t->coneend[k];
  const int32_t *mem = t->conemem;
  if (t->conetype[k] == KRV_CT_QUAD) {
    double r = 0.0;
    for (int p = b + 1; p < e; ++p) r += v[mem[p]] * v[mem[p]];
    return std::max(0.0, std::sqrt(r) - v[mem[b]]);
  }
  double r = 0.0;
  for (int p = b + 2; p < e; ++p) r += v[mem[p]] * v[mem[p]];
  const double h1 = v[mem[b]], h2 = v[mem[b + 1]];
  /* 2 h1 h2 - r ≥ 0 as the quadratic cone ((h1+h2)/√2, (h1-h2)/√2, v_r) */
  const double hq = (h1 + h2) / std::sqrt(2.0), h0 = (h1 - h2) / std::sqrt(2.0);
  return std::max({0.0, std::sqrt(r + h0 * h0) - hq, -h1, -h2});
}

/* Reads the interior solution and measures it.  sense -1: maximization
 * (the duals of a maximization have the opposite signs). */
solcheck measure(krvtask *t) {
  solcheck r;
  int *skc, *skx, *skn;
  double *v[8];
  EXPECT_EQ(KRV_getsolptrs(t, KRV_SOL_ITR, &r.prosta, &r.solsta, &skc, &skx, &skn, &v[0], &v[1],
                           &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]),
            0);
  const int m = t->numcon, n = t->numvar;
  auto cp = [](const double *p, int len) {
    return p ? std::vector<double>(p, p + len) : std::vector<double>(len, 0.0);
  };
  r.xc = cp(v[0], m), r.xx = cp(v[1], n), r.y = cp(v[2], m), r.slc = cp(v[3], m);
  r.suc = cp(v[4], m), r.slx = cp(v[5], n), r.sux = cp(v[6], n), r.snx = cp(v[7], n);
  const double s = t->iparval[KRV_IPAR_OBJECTIVE_SENSE] == KRV_OBJECTIVE_SENSE_MAX ? -1.0 : 1.0;
  /* primal */
  std::vector<double> ax(m, 0.0), aty(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int q = t->aptrb[j]; q < t->aptre[j]; ++q) {
      ax[t->asub[q]] += t->aval[q] * r.xx[j];
      aty[j] += t->aval[q] * r.y[t->asub[q]];
    }
  r.pobj = t->cfix;
  r.dobj = t->cfix;
  for (int i = 0; i < m; ++i) {
    r.pviol = std::max(r.pviol, std::fabs(ax[i] - r.xc[i]));
    if (haslo(t->bkc[i])) r.pviol = std::max(r.pviol, t->blc[i] - r.xc[i]);
    if (hasup(t->bkc[i])) r.pviol = std::max(r.pviol, r.xc[i] - t->buc[i]);
    r.pobj += t->cc[i] * r.xc[i];
    if (haslo(t->bkc[i])) r.dobj += t->blc[i] * r.slc[i];
    if (hasup(t->bkc[i])) r.dobj -= t->buc[i] * r.suc[i];
    r.dviol = std::max(r.dviol, std::fabs(t->cc[i] + r.y[i] - r.slc[i] + r.suc[i]));
    r.dviol = std::max({r.dviol, -s * r.slc[i], -s * r.suc[i]});
    if (!haslo(t->bkc[i])) r.dviol = std::max(r.dviol, std::fabs(r.slc[i]));
    if (!hasup(t->bkc[i])) r.dviol = std::max(r.dviol, std::fabs(r.suc[i]));
  }
  for (int j = 0; j < n; ++j) {
    if (haslo(t->bkx[j])) r.pviol = std::max(r.pviol, t->blx[j] - r.xx[j]);
    if (hasup(t->bkx[j])) r.pviol = std::max(r.pviol, r.xx[j] - t->bux[j]);
    r.pobj += t->c[j] * r.xx[j];
    if (haslo(t->bkx[j])) r.dobj += t->blx[j] * r.slx[j];
    if (hasup(t->bkx[j])) r.dobj -= t->bux[j] * r.sux[j];
    r.dviol = std::max(
        r.dviol, std::fabs(t->c[j] - aty[j] - r.slx[j] + r.sux[j] - r.snx[j]));
    r.dviol = std::max({r.dviol, -s * r.slx[j], -s * r.sux[j]});
    if (!haslo(t->bkx[j])) r.dviol = std::max(r.dviol, std::fabs(r.slx[j]));
    if (!hasup(t->bkx[j])) r.dviol = std::max(r.dviol, std::fabs(r.sux[j]));
    if (!t->varcone || t->varcone[j] == 0) r.dviol = std::max(r.dviol, std::fabs(r.snx[j]));
  }
  std::vector<double> sn(n);
  for (int j = 0; j < n; ++j) sn[j] = s * r.snx[j];
  for (int k = 0; k < t->numcone; ++k) {
    r.pviol = std::max(r.pviol, coneviol(t, k, r.xx));
    r.dviol = std::max(r.dviol, coneviol(t, k, sn));
  }
  return r;
}

double relto(double a, double b) { return std::fabs(a - b) / std::max({1.0, std::fabs(b)}); }

/* Largest |value| of the problem data (for relative violations). */
double datascale(const krvtask *t) {
  double m = 1.0;
  for (int i = 0; i < t->numcon; ++i) {
    if (haslo(t->bkc[i])) m = std::max(m, std::fabs(t->blc[i]));
    if (hasup(t->bkc[i])) m = std::max(m, std::fabs(t->buc[i]));
  }
  for (int j = 0; j < t->numvar; ++j) {
    if (haslo(t->bkx[j])) m = std::max(m, std::fabs(t->blx[j]));
    if (hasup(t->bkx[j])) m = std::max(m, std::fabs(t->bux[j]));
    m = std::max(m, std::fabs(t->c[j]));
  }
  return m;
}

std::string shared(const std::string &rel) { return std::string(KORVA_SHARED_DATA) + "/" + rel; }

/* Column `col` of the row whose first field is name in a tab-separated
 * file; "" when absent. */
std::string tsvfield(const std::string &file, const std::string &name, int col) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string x;
    while (std::getline(ss, x, '\t')) f.push_back(x);
    if (!f.empty() && f[0] == name) return (int)f.size() > col ? f[col] : "";
  }
  return "";
}

class ConicSolve : public TaskTest {
 protected:
  int optimize(int optimizer = KRV_OPTIMIZER_CONIC, int presolve = 0) {
    EXPECT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, optimizer), 0);
    EXPECT_EQ(KRV_putintparam(env, task, KRV_IPAR_PRESOLVE_USE, presolve), 0);
    return KRV_optimize(env, task);
  }
  /* A small LP over x, y >= 0 with one row. */
  void lp2(double c0, double c1, int bk, double bl, double bu, double a0, double a1) {
    const double c[2] = {c0, c1}, blx[2] = {0, 0}, bux[2] = {1e30, 1e30};
    const int ptrb[2] = {0, 1}, ptre[2] = {1, 2}, sub[2] = {0, 0}, bkx[2] = {KRV_BK_LO, KRV_BK_LO};
    const double val[2] = {a0, a1};
    const int bkc[1] = {bk};
    const double blc[1] = {bl}, buc[1] = {bu};
    ASSERT_EQ(KRV_inputdata(env, task, 1, 2, 1, 2, c, 0.0, ptrb, ptre, sub, val, bkc, blc, buc,
                            bkx, blx, bux),
              0);
  }
  /* Optimal within tol of ref, both objectives measured here. */
  void expectoptimal(double ref, double tol, const char *what, bool near = false) {
    const solcheck r = measure(task);
    const double sc = datascale(task);
    if (near && r.solsta == KRV_SOL_STA_NEAR_OPTIMAL) {
      EXPECT_EQ(r.prosta, KRV_PRO_STA_NEAR_PRIM_AND_DUAL_FEAS) << what;
    } else {
      EXPECT_EQ(r.solsta, KRV_SOL_STA_OPTIMAL) << what;
    }
    EXPECT_LE(relto(r.pobj, ref), tol) << what << " primal " << r.pobj << " vs " << ref;
    EXPECT_LE(relto(r.dobj, ref), tol) << what << " dual " << r.dobj << " vs " << ref;
    EXPECT_LE(r.pviol, 1e-6 * sc) << what;
    EXPECT_LE(r.dviol, 1e-6 * sc) << what;
  }
  /* The certificate conditions, after scaling the certificate to unit
   * ∞-norm. */
  void expectcertificate(int prosta, const char *what) {
    const solcheck r = measure(task);
    EXPECT_EQ(r.prosta, prosta) << what;
    const int m = task->numcon, n = task->numvar;
    const double s = task->iparval[KRV_IPAR_OBJECTIVE_SENSE] == KRV_OBJECTIVE_SENSE_MAX ? -1 : 1;
    if (prosta == KRV_PRO_STA_PRIM_INFEAS) {
      EXPECT_EQ(r.solsta, KRV_SOL_STA_PRIM_INFEAS_CER) << what;
      double sc = 0.0;
      for (auto *v : {&r.y, &r.slc, &r.suc, &r.slx, &r.sux, &r.snx})
        for (double a : *v) sc = std::max(sc, std::fabs(a));
      ASSERT_GT(sc, 0.0) << what;
      std::vector<double> aty(n, 0.0);
      for (int j = 0; j < n; ++j)
        for (int q = task->aptrb[j]; q < task->aptre[j]; ++q)
          aty[j] += task->aval[q] * r.y[task->asub[q]];
      double viol = 0.0, obj = 0.0;
      for (int i = 0; i < m; ++i) {
        viol = std::max(viol, std::fabs(r.y[i] - r.slc[i] + r.suc[i]) / sc);
        viol = std::max({viol, -s * r.slc[i] / sc, -s * r.suc[i] / sc});
        if (!haslo(task->bkc[i])) viol = std::max(viol, std::fabs(r.slc[i]) / sc);
        else obj += task->blc[i] * r.slc[i] / sc;
        if (!hasup(task->bkc[i])) viol = std::max(viol, std::fabs(r.suc[i]) / sc);
        else obj -= task->buc[i] * r.suc[i] / sc;
      }
      for (int j = 0; j < n; ++j) {
        viol = std::max(viol, std::fabs(aty[j] + r.slx[j] - r.sux[j] + r.snx[j]) / sc);
        viol = std::max({viol, -s * r.slx[j] / sc, -s * r.sux[j] / sc});
        if (!haslo(task->bkx[j])) viol = std::max(viol, std::fabs(r.slx[j]) / sc);
        else obj += task->blx[j] * r.slx[j] / sc;
        if (!hasup(task->bkx[j])) viol = std::max(viol, std::fabs(r.sux[j]) / sc);
        else obj -= task->bux[j] * r.sux[j] / sc;
      }
      std::vector<double> sn(n);
      for (int j = 0; j < n; ++j) sn[j] = s * r.snx[j] / sc;
      for (int k = 0; k < task->numcone; ++k) viol = std::max(viol, coneviol(task, k, sn));
      EXPECT_LE(viol, 1e-7) << what;
      EXPECT_GT(s * obj, 0.0) << what;
    } else {
      EXPECT_EQ(prosta, KRV_PRO_STA_DUAL_INFEAS);
      EXPECT_EQ(r.solsta, KRV_SOL_STA_DUAL_INFEAS_CER) << what;
      double sc = 0.0;
      for (auto *v : {&r.xc, &r.xx})
        for (double a : *v) sc = std::max(sc, std::fabs(a));
      ASSERT_GT(sc, 0.0) << what;
      std::vector<double> ax(m, 0.0);
      for (int j = 0; j < n; ++j)
        for (int q = task->aptrb[j]; q < task->aptre[j]; ++q)
          ax[task->asub[q]] += task->aval[q] * r.xx[j];
      double viol = 0.0, obj = 0.0;
      for (int i = 0; i < m; ++i) {
        viol = std::max(viol, std::fabs(ax[i] - r.xc[i]) / sc);
        if (haslo(task->bkc[i])) viol = std::max(viol, -r.xc[i] / sc);
        if (hasup(task->bkc[i])) viol = std::max(viol, r.xc[i] / sc);
        obj += task->cc[i] * r.xc[i] / sc;
      }
      std::vector<double> xs(n);
      for (int j = 0; j < n; ++j) {
        if (haslo(task->bkx[j])) viol = std::max(viol, -r.xx[j] / sc);
        if (hasup(task->bkx[j])) viol = std::max(viol, r.xx[j] / sc);
        obj += task->c[j] * r.xx[j] / sc;
        xs[j] = r.xx[j] / sc;
      }
      for (int k = 0; k < task->numcone; ++k) viol = std::max(viol, coneviol(task, k, xs));
      EXPECT_LE(viol, 1e-7) << what;
      EXPECT_LT(s * obj, 0.0) << what;
    }
  }
  /* Feasibility and gap tolerances two orders below their defaults: the
   * stopping rule measures the scaled problem, the references the
   * objective of the task itself. */
  void tight() {
    EXPECT_EQ(KRV_putdouparam(env, task, KRV_DPAR_INTPNT_CO_TOL_PFEAS, 1e-10), 0);
    EXPECT_EQ(KRV_putdouparam(env, task, KRV_DPAR_INTPNT_CO_TOL_DFEAS, 1e-10), 0);
    EXPECT_EQ(KRV_putdouparam(env, task, KRV_DPAR_INTPNT_CO_TOL_REL_GAP, 1e-9), 0);
  }
  void readfile(const std::string &path) {
    ASSERT_EQ(KRV_readdata(env, task, path.c_str()), 0) << path;
  }
};

TEST_F(ConicSolve, SmallLinearProblems) {
  for (int opt : {KRV_OPTIMIZER_CONIC}) {
    for (int presolve : {0, 1}) {
      SCOPED_TRACE(presolve);
      /* min -x - y, x + y <= 1 */
      lp2(-1, -1, KRV_BK_UP, -1e30, 1.0, 1, 1);
      ASSERT_EQ(optimize(opt, presolve), 0);
      expectoptimal(-1.0, 1e-7, "x + y <= 1");
      /* x + y <= -1: primal infeasible */
      lp2(-1, -1, KRV_BK_UP, -1e30, -1.0, 1, 1);
      ASSERT_EQ(optimize(opt, presolve), 0);
      expectcertificate(KRV_PRO_STA_PRIM_INFEAS, "x + y <= -1");
      /* min -x, x - y = 0: unbounded */
      lp2(-1, 0, KRV_BK_FX, 0.0, 0.0, 1, -1);
      ASSERT_EQ(optimize(opt, presolve), 0);
      expectcertificate(KRV_PRO_STA_DUAL_INFEAS, "x - y = 0");
    }
  }
}

TEST_F(ConicSolve, TinyConeFiles) {
  const std::string dir = shared("conic/tiny/");
  for (const char *name : {"rquad-var", "soc-con-dist", "rquad-con-max"}) {
    SCOPED_TRACE(name);
    for (int opt : {KRV_OPTIMIZER_CONIC, KRV_OPTIMIZER_FREE}) {
      for (int presolve : {0, 1}) {
        readfile(dir + name + ".mps.gz");
        ASSERT_EQ(optimize(opt, presolve), 0);
        const std::string ref = tsvfield(dir + "OPTIMA.tsv", name, 3);
        ASSERT_FALSE(ref.empty());
        /* without presolve the last step on rquad-var leaves a dual residual
         * of about 1e-8 (the dual slacks of a cone are recomputed from its
         * complementarity), and the run ends near optimal with the optimum
         * to 1e-8 */
        const bool near = !presolve && std::string(name) == "rquad-var";
        expectoptimal(std::stod(ref), 1e-7, name, near);
      }
    }
  }
}

TEST_F(ConicSolve, NetlibLinearProblems) {
  for (const char *name : {"kb2", "boeing1", "e226", "recipe", "grow7", "afiro"}) {
    SCOPED_TRACE(name);
    readfile(shared(std::string("netlib/") + name + ".mps.gz"));
    tight();
    ASSERT_EQ(optimize(KRV_OPTIMIZER_CONIC, 1), 0);
    const std::string ref = tsvfield(shared("netlib/REFERENCE.tsv"), name, 2);
    ASSERT_FALSE(ref.empty());
    expectoptimal(std::stod(ref), 1e-7, name);
  }
}

TEST_F(ConicSolve, NetlibInfeasibleProblems) {
  for (const char *name : {"itest2", "itest6", "galenet", "woodinfe", "bgprtr"}) {
    SCOPED_TRACE(name);
    readfile(shared(std::string("netlib/infeas/") + name + ".mps.gz"));
    ASSERT_EQ(optimize(KRV_OPTIMIZER_CONIC, 1), 0);
    expectcertificate(KRV_PRO_STA_PRIM_INFEAS, name);
  }
}

TEST_F(ConicSolve, SambalObjectivesAgree) {
  readfile(shared("conic/mps/sambal.mps.gz"));
  ASSERT_EQ(optimize(KRV_OPTIMIZER_CONIC, 1), 0);
  const solcheck r = measure(task);
  EXPECT_EQ(r.solsta, KRV_SOL_STA_OPTIMAL);
  EXPECT_LE(relto(r.pobj, r.dobj), 1e-7) << r.pobj << " " << r.dobj;
  EXPECT_LE(r.pviol, 1e-6 * datascale(task));
  EXPECT_LE(r.dviol, 1e-6 * datascale(task));
}

}  // namespace
