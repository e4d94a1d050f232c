/* Objective value and primal feasibility of a solution of a quadratic
 * problem, measured on the task's data. */
#include <cmath>

#include "korva/korva_int.h"
#include "math/symmat.h"

int KRV_chkqosol(krvtask *task, int whichsol, double *primalobj, double *maxbndinf,
                 double *maxconinf) {
  int r = KRV_checktask(task);
  if (r) return r;
  int exists = 0;
  r = KRV_havesolution(task, whichsol, &exists);
  if (r) return r;
  // The arrays are fetched only for an existing solution, and a missing one matters only if it
  // should have entries: a problem without constraints passes with a null xc.
  const int32_t m = task->numcon, n = task->numvar;
  double *xc = nullptr, *xx = nullptr;
  int solsta = 0;
  if (exists) r = KRV_getsolptrs(task, whichsol, nullptr, &solsta, nullptr, nullptr, nullptr,
                                 &xc, &xx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (r) return r;
  /* a solution without arrays has no values to measure */
  if (!exists || (m > 0 && !xc) || (n > 0 && !xx)) return KRV_RES_ERR_UNDEF_SOLUTION;
  double *res = nullptr;
  // res has to start at zero because the column loop only adds to it. Its length is formed in 64
  // bits.
  if (!memman_alloc0(task->env->mm, &res, (int64_t)m + n)) return KRV_RES_ERR_SPACE;
  /* res = A xx - xc + 1/2 xx'Qi xx */
  for (int32_t j = 0; j < n; ++j)
    for (int32_t q = task->aptrb[j]; q < task->aptre[j]; ++q)
      res[task->asub[q]] += task->aval[q] * xx[j];
  for (int32_t i = 0; i < m; ++i) {
    res[i] -= xc[i];
    // Only a problem with quadratic constraint terms has these ranges; otherwise the linear
    // residual is complete.
    if (task->qcbeg)
      res[i] += symmat_quadform(0.5, task->qcbeg[i], task->qcend[i], task->qsubi, task->qsubj,
                                task->qval, xx);
  }
  // A certificate of dual infeasibility is a direction, not a point, so the fixed objective term
  // and the bounds count as zero. For a lower bound of 2 and x = 0 the violation is 0 for a
  // certificate and 2 for any other status.
  const double s = solsta == KRV_SOL_STA_DUAL_INFEAS_CER ? 0.0 : 1.0;
  if (primalobj) {
    double obj = s * task->cfix;
    for (int32_t i = 0; i < m; ++i) obj += task->cc[i] * xc[i];
    for (int32_t j = 0; j < n; ++j) obj += task->c[j] * xx[j];
    obj += symmat_quadform(0.5, task->qobeg, task->qoend, task->qsubi, task->qsubj, task->qval,
                           xx);
    *primalobj = obj;
  }
  if (maxconinf) {
    double worst = 0.0;
    for (int32_t i = 0; i < m; ++i) worst = std::fmax(worst, std::fabs(res[i]));
    *maxconinf = worst;
  }
  if (maxbndinf) {
    // Starting at zero keeps slack from showing as a negative violation. For a range of 1 to 4, x
    // = 3 gives 0 and x = 4.5 gives 0.5.
    double worst = 0.0;
    auto side = [&](int bk, double l, double u, double x) {
      // A side is measured only if the bound key says it is finite. A fixed item is tested on both
      // sides, so any deviation counts.
      if (bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA) worst = std::fmax(worst, s * l - x);
      if (bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA) worst = std::fmax(worst, x - s * u);
    };
    for (int32_t i = 0; i < m; ++i) side(task->bkc[i], task->blc[i], task->buc[i], xc[i]);
    for (int32_t j = 0; j < n; ++j) side(task->bkx[j], task->blx[j], task->bux[j], xx[j]);
    *maxbndinf = worst;
  }
  // This is the only release of res, which holds because no return lies between the allocation and
  // this point.
  memman_freep(task->env->mm, &res);
  return KRV_RES_OK;
}
