/* The linear objective: coefficients c of the variables and the constant
 * cfix.  A change of c is a dual change of the problem; cfix moves the
 * objective value only. */
#include "korva/korva_int.h"

int KRV_putcfix(KRVenv_t env, KRVtask_t task, double cfix) {
  int r = KRV_checktask(task);
  if (r) return r;
  task->cfix = cfix;
  return KRV_RES_OK;
}

int KRV_getcfix(KRVenv_t env, KRVtask_t task, double *cfix) {
  int r = KRV_checktask(task);
  if (r) return r;
  *cfix = task->cfix;
  return KRV_RES_OK;
}

int KRV_putclist(KRVenv_t env, KRVtask_t task, int num, const int *subj, const double *cj) {
  int r = KRV_checktask(task);
  if (r) return r;
  KRV_downgradesolutions(task, 0, 1);
  for (int k = 0; k < num; ++k) {
    r = KRV_chkindex(task, "subj", KRV_PI_VAR, subj[k]);
    if (r) return r;
    task->c[subj[k]] = cj[k];
  }
  return KRV_RES_OK;
}

int KRV_getcslice(KRVenv_t env, KRVtask_t task, int first, int last, double *c) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (first < 0) return KRV_RES_ERR_FIRST;
  if (last > task->numvar) return KRV_RES_ERR_LAST;
  for (int j = first; j < last; ++j) c[j - first] = task->c[j];
  return KRV_RES_OK;
}

int KRV_getc(KRVenv_t env, KRVtask_t task, double *c) {
  int r = KRV_checktask(task);
  if (r) return r;
  return KRV_getcslice(env, task, 0, task->numvar, c);
}
