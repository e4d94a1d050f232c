/* The road of tasks with integer variables. */
#include "korva/korva_optimize.h"

int KRV_globaloptimizer(krvenv *env, krvtask *task, cputimer *cputime, walltimer *walltime) {
  int r = KRV_checkenv(env);
  if (r) return r;
  int probtype = KRV_PROBTYPE_LO;
  KRV_getprobtype(env, task, &probtype);
  const int mode = task->iparval[KRV_IPAR_MIO_MODE];
  const bool integer = task->numintvar > 0;
  const bool library = env->globallib && mode != KRV_MIO_MODE_IGNORED && integer &&
                       (probtype == KRV_PROBTYPE_LO || probtype == KRV_PROBTYPE_QO ||
                        probtype == KRV_PROBTYPE_QCQO);
  if (!library && !(mode == KRV_MIO_MODE_SATISFIED && integer)) {
    r = KRV_contoptimizer(task, cputime, walltime);
    if (r == KRV_RES_OK && integer) KRV_echocode(env, task, KRV_RES_WRN_IGNORE_INTEGER);
    return r;
  }
  /* integrality must hold, or a library is there whose hand-over this
   * build lacks: nothing is solved */
  KRV_echocode(env, task, KRV_RES_ERR_MIO_NO_OPTIMIZER);
  return KRV_RES_ERR_MIO_NO_OPTIMIZER;
}
