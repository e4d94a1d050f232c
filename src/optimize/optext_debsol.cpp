/*
 * Prints a diagnosis of a solution and raises a fatal error on status keys that contradict the
 * bound keys. One call of opt_solresid fills r with primal residuals and g with the nonlinear
 * gradient; two loops then check the primal side and two the duals. Before the last loop g gains
 * the quadratic gradients. The measures are accumulated at every level, while level and the
 * solution status choose what is printed.
 */
#include <cmath>

#include "cpub/maxmin.h"
#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "math/symmat.h"
#include "optimize/optdef.h"
#include "optimize/optext.h"

/* A line-by-line diagnosis of a solution: the measures of opt_chksol,
 * with each violation, wrong key and complementarity failure printed on
 * standard output as the level allows. */

namespace {

constexpr const char *PROC = "opt_debsol";

}  // namespace

int opt_debsol(int level, const optprob *p, int solsta, const int32_t *skc, const int32_t *skx,
               const double *xc, const double *xx, const double *y, const double *slc,
               const double *suc, const double *slx, const double *sux, void *unused,
               int32_t *iwork, int rsize, double *rwork) {
  (void)unused;
  const int m = p->numcon, n = p->numvar;
  errhdl *eh = p->errhdl;
  syspri_begin(nullptr, "Debugging solution");
  syserr_chkworkspace(eh, "optext", PROC, __LINE__, 0, 0, (int64_t)m + n, rsize);
  char text[64];
  opt_solstatostr(solsta, text);
  syspri_printf(nullptr, "Solution status: %s\n", text);

  // rwork is split into m residuals and n gradient entries, so m = 3 and n = 5 use entries 0 to 2
  // and 3 to 7.
  double *r = rwork, *g = rwork + m;
  const double lam = solsta == OPT_SOL_PINFCER ? 0.0 : 1.0;
  const double mu = solsta == OPT_SOL_DINFCER ? 0.0 : 1.0;
  double nu, q0, pobj;
  const int code = opt_solresid(p, lam, mu, xc, xx, y, iwork, r, g, &nu, &q0, &pobj);
  if (code) return code;

  // These flags pick which violations are reported: status 6 gets only the primal reports, while
  // status 3 and the unknown status get only the dual ones.
  const bool primal = solsta == OPT_SOL_OPTIMAL || solsta == OPT_SOL_PFEAS ||
                      solsta == OPT_SOL_DINFCER;
  const bool dual = solsta == OPT_SOL_UNK || solsta == OPT_SOL_OPTIMAL ||
                    solsta == OPT_SOL_DFEAS || solsta == OPT_SOL_PINFCER;
  // Bounds count as zero for either certificate, whereas mu is zero only for status 6. A lower
  // bound of 2 is then tested and printed as 0.
  const double bs = solsta == OPT_SOL_PINFCER || solsta == OPT_SOL_DINFCER ? 0.0 : 1.0;
  const bool optimal = solsta == OPT_SOL_OPTIMAL;
  constexpr double CTOL = 0.1, DTOL = 1.0e-6;

  /* constraints: equality, keys, bounds and complementarity */
  double pbi = 0.0, peqi = 0.0;
  for (int i = 0; i < m; ++i) {
    const int bk = p->bkc[i], sk = skc[i];
    const double bl = bs * p->blc[i], bu = bs * p->buc[i];
    const bool lo = opt_haslower(bk), up = opt_hasupper(bk);
    peqi = maxmin_rmax(peqi, std::fabs(r[i]));
    if (primal && std::fabs(r[i]) > 1.0e-4 && level > 1) {
      syspri_printf(nullptr, "Con equality infeas[%d]=%e\n", i, r[i]);
      opt_printvar("xc", i, xc[i], bk, bl, bu);
    }
    // A key at lower needs a bound key that carries a lower bound; bound key 1 with status key 3
    // ends here. The values are printed first, ahead of the fatal error.
    if (sk == OPT_SK_LOW && !lo && level > 1) {
      opt_printvar("xc", i, xc[i], bk, bl, bu);
      opt_printcon("sc", i, sk, slc[i], suc[i]);
      sys_fatal(eh, "optext", PROC, __LINE__, "No lower bound");
    }
    if (sk == OPT_SK_UPR && !up && level > 1) {
      opt_printvar("xc", i, xc[i], bk, bl, bu);
      opt_printcon("sc", i, sk, slc[i], suc[i]);
      sys_fatal(eh, "optext", PROC, __LINE__, "No upper bound");
    }
    // An absent bound contributes 0, and a satisfied one at most 0. For the range 1 to 4 and xc =
    // 4.5, vl is -3.5 and vu is 0.5, so pbi becomes at least 0.5.
    const double vl = lo ? bl - xc[i] : 0.0, vu = up ? xc[i] - bu : 0.0;
    pbi = maxmin_rmax(pbi, maxmin_rmax(vl, vu));
    if (primal && level > 1) {
      if (vl > 1.0e-5) opt_printvar("blc", i, xc[i], bk, bl, bu);
      if (vu > 1.0e-5) opt_printvar("buc", i, xc[i], bk, bl, bu);
    }
  }
  for (int j = 0; j < n; ++j) {
    const int bk = p->bkx[j], sk = skx[j];
    const double bl = bs * p->blx[j], bu = bs * p->bux[j];
    const bool lo = opt_haslower(bk), up = opt_hasupper(bk);
    if (sk == OPT_SK_LOW && !lo && level > 1 && solsta != OPT_SOL_UNK) {
      opt_printvar("xx", j, xx[j], bk, bl, bu);
      opt_printcon("sx", j, sk, slx[j], sux[j]);
      sys_fatal(eh, "optext", PROC, __LINE__, "No lower bound");
    }
    // This test does not look at level, so with a known solution status it also applies at level
    // 0.
    if (sk == OPT_SK_UPR && !up && solsta != OPT_SOL_UNK) {
      opt_printvar("xx", j, xx[j], bk, bl, bu);
      opt_printcon("sx", j, sk, slx[j], sux[j]);
      sys_fatal(eh, "optext", PROC, __LINE__, "No upper bound for variable %d", j);
    }
    const double vl = lo ? bl - xx[j] : 0.0, vu = up ? xx[j] - bu : 0.0;
    pbi = maxmin_rmax(pbi, maxmin_rmax(vl, vu));
    if (primal && level > 1) {
      if (vl > 1.0e-5) opt_printvar("blx", j, xx[j], bk, bl, bu);
      if (vu > 1.0e-5) opt_printvar("bux", j, xx[j], bk, bl, bu);
    }
    if (optimal && level > 8) {
      // At an optimum the distance to a bound times its dual must be small: 0.05 times 3 gives
      // 0.15 and is reported, 0.05 times 1 is not. Without the bound, the dual itself must not
      // exceed DTOL.
      const bool bad = (lo && std::fabs((xx[j] - p->blx[j]) * slx[j]) >= CTOL) ||
                       (up && std::fabs((p->bux[j] - xx[j]) * sux[j]) >= CTOL) ||
                       (!lo && slx[j] > DTOL) || (!up && sux[j] > DTOL);
      if (bad) {
        opt_printvar("xx", j, xx[j], bk, bl, bu);
        opt_printcon("sx", j, sk, slx[j], sux[j]);
        syspri_printf(nullptr, "Is violating complementarity\n");
      }
    }
  }

  /* duals */
  double deqc = 0.0, deqx = 0.0, dbi = 0.0, t = 0.0;
  double dobj = lam * (nu + p->cfix - q0);
  for (int i = 0; i < m; ++i) {
    const int bk = p->bkc[i], sk = skc[i];
    const bool lo = opt_haslower(bk), up = opt_hasupper(bk);
    const double res = lam * p->cc[i] + y[i] - slc[i] + suc[i];
    deqc = maxmin_rmax(deqc, std::fabs(res));
    // Unlike opt_chksol, no sign factor is applied: feasible duals are taken as nonnegative, so
    // slc = -0.3 gives 0.3.
    dbi = maxmin_rmax(dbi, maxmin_rmax(-slc[i], -suc[i]));
    if (lo) t += p->blc[i] * slc[i];
    if (up) t -= p->buc[i] * suc[i];
    if (dual && level > 1 && (std::fabs(res) > DTOL || slc[i] < -DTOL || suc[i] < -DTOL)) {
      opt_printvar("con", i, xc[i], bk, bs * p->blc[i], bs * p->buc[i]);
      opt_printcon("sc", i, sk, slc[i], suc[i]);
      syspri_printf(nullptr, "dfeas[%d]=%.2e", i, res);
      syspri_printf(nullptr, " cc=%.2e y=%.2e\n", lam * p->cc[i], y[i]);
    }
    if (level > 8) {
      // A dual on an absent bound is reported for every solution status; the tests against the
      // status key need an optimal solution, where lam is 1 and leaves the bounds unscaled.
      bool bad = (!lo && slc[i] > DTOL) || (!up && suc[i] > DTOL);
      if (optimal) {
        if ((sk == OPT_SK_BAS || sk == OPT_SK_SUPBAS || sk == OPT_SK_FREEZERO) &&
            (slc[i] > DTOL || suc[i] > DTOL))
          bad = true;
        if (sk == OPT_SK_UPR && std::fabs((lam * p->buc[i] - xc[i]) * suc[i]) > CTOL) bad = true;
        if (sk == OPT_SK_LOW && std::fabs((xc[i] - lam * p->blc[i]) * slc[i]) > CTOL) bad = true;
      }
      if (bad) {
        opt_printvar("xc", i, xc[i], bk, bs * p->blc[i], bs * p->buc[i]);
        opt_printcon("sc", i, sk, slc[i], suc[i]);
        syspri_printf(nullptr, "Is violating complementarity\n");
      }
    }
  }
  // This must come before the variable loop, whose residual needs these gradients in g. The
  // constraint terms enter with -y[i], while qi feeds the dual objective.
  symmat_mulvec(n, 1.0, p->qobeg, p->qoend, p->qsubi, p->qsubj, p->qval, xx, 1.0, g);
  if (p->qcbeg)
    for (int i = 0; i < m; ++i) {
      double qi = 0.0;
      symmat_mulvecquad(n, -y[i], p->qcbeg[i], p->qcend[i], p->qsubi, p->qsubj, p->qval, xx, 1.0,
                        g, &qi);
      dobj += 0.5 * y[i] * qi;
    }
  for (int j = 0; j < n; ++j) {
    const int bk = p->bkx[j];
    const double aty = spmat_vecdot(p->a, j, y);
    const double res = lam * p->c[j] + g[j] - aty - slx[j] + sux[j];
    deqx = maxmin_rmax(deqx, std::fabs(res));
    dbi = maxmin_rmax(dbi, maxmin_rmax(-slx[j], -sux[j]));
    if (opt_haslower(bk)) t += p->blx[j] * slx[j];
    if (opt_hasupper(bk)) t -= p->bux[j] * sux[j];
    if (dual && level > 1 && (std::fabs(res) > 1.0e-4 || slx[j] < -DTOL || sux[j] < -DTOL)) {
      syspri_printf(nullptr, "DUAL chk cx=%-10.3e  a'y=%-10.3e grdlag=%-10.3e chk=%-10.3e\n",
                    lam * p->c[j], aty, g[j], res);
      opt_printvar("xx", j, xx[j], bk, bs * p->blx[j], bs * p->bux[j]);
      opt_printcon("sx", j, skx[j], slx[j], sux[j]);
    }
  }
  dbi = maxmin_rmax(dbi, 0.0);
  dobj += t;
  // t is the bounds' share of the dual objective. The dual residuals stay split into constraints
  // and variables, where opt_chksol returns their common maximum.
  if (level != 0) {
    syspri_printf(nullptr, "by: %e\n", t);
    syspri_printf(nullptr, "%-10s  %-24s  %-18s  %-18s  %-18s\n", "Problem", "OBJ", "PBI",
                  "EQI CON", "EQI VAR");
    syspri_printf(nullptr, "%-10s  %-24.10e  %-18.6e  %-18.6e\n", "primal", pobj, pbi, peqi);
    syspri_printf(nullptr, "%-10s  %-24.10e  %-18.6e  %-18.6e  %-18.6e\n", "dual", dobj, dbi,
                  deqc, deqx);
  }
  return 0;
}
