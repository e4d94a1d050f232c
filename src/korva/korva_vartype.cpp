/* Variable types: continuous or integer. */
#include "korva/korva_int.h"

int KRV_putvartype(KRVenv_t env, KRVtask_t task, int j, int vartype) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (!task->vartype && vartype != KRV_VAR_TYPE_CONT && task->maxnumvar > 0) {
    task->vartype = memman_callocn<int32_t>(task->env->mm, (size_t)task->maxnumvar);
    if (!task->vartype) return KRV_RES_ERR_SPACE;
  }
  r = KRV_chkindex(task, "j", KRV_PI_VAR, j);
  if (r) return r;
  /* without the array every variable is continuous */
  if (!task->vartype) return KRV_RES_OK;
  if (vartype != KRV_VAR_TYPE_CONT && vartype != KRV_VAR_TYPE_INT) {
    KRV_echocodetask(task, KRV_RES_ERR_INV_VAR_TYPE, vartype, KRV_nameof(task, KRV_PI_VAR, j), j,
                     "vartype");
    return KRV_RES_ERR_INV_VAR_TYPE;
  }
  if (task->vartype[j] == KRV_VAR_TYPE_INT) --task->numintvar;
  if (vartype == KRV_VAR_TYPE_INT) ++task->numintvar;
  task->vartype[j] = vartype;
  return KRV_RES_OK;
}
