/* Measures of the integer solution: statuses, primal objective, primal
 * bound, cone and equality infeasibility, and the integrality violation
 *
 *   maxinti = max over integer j of min(ceil(xx_j) - xx_j, xx_j - floor(xx_j)).
 *
 * The integer solution has no duals, so no dual measure is made here. */
#include <cmath>
#include <initializer_list>

#include "korva/korva_opt.h"
#include "optimize/optext.h"

int KRV_getintsolinf(krvtask *task, int *prosta, int *solsta, double *pobj, double *maxpbi,
                     double *maxpcni, double *maxpeqi, double *maxinti) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (prosta) *prosta = 0;
  if (solsta) *solsta = 0;
  for (double *out : {pobj, maxpbi, maxpcni, maxpeqi, maxinti})
    if (out) *out = 0.0;
  int probtype = KRV_PROBTYPE_LO;
  KRV_getprobtype(task->env, task, &probtype);
  if (probtype != KRV_PROBTYPE_LO && probtype != KRV_PROBTYPE_QO &&
      probtype != KRV_PROBTYPE_QCQO) {
    KRV_echocodetask(task, KRV_RES_ERR_MIXED_PROBLEM);
    return KRV_RES_ERR_MIXED_PROBLEM;
  }
  memman *mm = task->env->mm;
  const int m = task->numcon, n = task->numvar;
  const bool linear = probtype == KRV_PROBTYPE_LO;
  /* the linear check's work: m ints, m + n doubles */
  int32_t *iwork = nullptr;
  double *rwork = nullptr;
  if (linear && KRV_allocchkwork(task, &iwork, &rwork)) return KRV_RES_ERR_SPACE;
  int ps = 0, ss = 0, *skc = nullptr, *skx = nullptr;
  double *xc = nullptr, *xx = nullptr;
  r = KRV_getsolptrs(task, KRV_SOL_INT, &ps, &ss, &skc, &skx, nullptr, &xc, &xx, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr);
  if (r == 0) {
    if (prosta) *prosta = ps;
    if (solsta) *solsta = ss;
    if (linear) {
      spmat aview{};
      optprob p{};
      KRV_getoptprob(task, &aview, &p);
      opt_chksol(1.0, &p, ss, skc, skx, xc, xx, nullptr, nullptr, nullptr, nullptr, nullptr, pobj,
                 maxpbi, maxpeqi, nullptr, nullptr, nullptr, m, iwork, m + n, rwork);
    } else {
      r = KRV_chkqosol(task, KRV_SOL_INT, pobj, maxpbi, maxpeqi);
    }
  }
  if (r == 0 && maxinti && task->vartype) {
    double worst = 0.0;
    for (int j = 0; j < n; ++j) {
      if (task->vartype[j] != KRV_VAR_TYPE_INT) continue;
      const double v = xx[j];
      worst = std::fmax(worst, std::fmin(std::ceil(v) - v, v - std::floor(v)));
    }
    *maxinti = worst;
  }
  memman_freep(mm, &rwork);
  memman_freep(mm, &iwork);
  return r;
}
