/* Variable types: continuous or integer.  The type array exists from the
 * first time a variable is made integer; until then every variable is
 * continuous. */
#include "korva/korva_int.h"

// Sets one type and keeps numintvar equal to the number of integer variables.
int KRV_putvartype(KRVenv_t env, KRVtask_t task, int j, int vartype) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (!task->vartype && vartype != KRV_VAR_TYPE_CONT && task->maxnumvar > 0) {
    // Sized by capacity and not by count, so that appended variables have an entry;
    // KRV_putmaxnumvar has to resize it with the other arrays.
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
  // The old type is taken off the count before the new one is added, so making an integer variable
  // integer again leaves the count as it was: 3 goes to 2 and back to 3.
  if (task->vartype[j] == KRV_VAR_TYPE_INT) --task->numintvar;
  if (vartype == KRV_VAR_TYPE_INT) ++task->numintvar;
  task->vartype[j] = vartype;
  return KRV_RES_OK;
}

int KRV_putvartypelist(KRVenv_t env, KRVtask_t task, int num, const int *subj,
                       const int *vartype) {
  int r = KRV_checktask(task);
  if (r) return r;
  for (int k = 0; k < num; ++k) {
    r = KRV_putvartype(env, task, subj[k], vartype[k]);
    // Types set before the failing entry stay set.
    if (r) return r;
  }
  return KRV_RES_OK;
}

int KRV_getvartype(KRVenv_t env, KRVtask_t task, int j, int *vartype) {
  int r = KRV_checktask(task);
  if (!r) r = KRV_chkindex(task, "j", KRV_PI_VAR, j);
  if (r) return r;
  *vartype = task->vartype ? task->vartype[j] : KRV_VAR_TYPE_CONT;
  return KRV_RES_OK;
}

int KRV_getvartypelist(KRVenv_t env, KRVtask_t task, int num, const int *subj, int *vartype) {
  int r = KRV_checktask(task);
  if (r) return r;
  // Runs from the last entry to the first. If entry 1 of three is bad, vartype[2] has been written
  // and vartype[0] has not.
  for (int k = num - 1; k >= 0; --k) {
    r = KRV_chkindex(task, "subj", KRV_PI_VAR, subj[k]);
    if (r) return r;
    vartype[k] = task->vartype ? task->vartype[subj[k]] : KRV_VAR_TYPE_CONT;
  }
  return KRV_RES_OK;
}

int KRV_getnumintvar(KRVenv_t env, KRVtask_t task, int *numintvar) {
  int r = KRV_checktask(task);
  if (r) return r;
  *numintvar = task->numintvar;
  return KRV_RES_OK;
}
