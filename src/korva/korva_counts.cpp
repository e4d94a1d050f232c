/* Counts and capacities of a task's problem. */
#include "korva/korva_int.h"

// Sums the column lengths aptre[j] - aptrb[j] over the numvar columns, so room left between
// columns is not counted: columns [0,3) and [5,7) give 3 + 2 = 5. The sum is 64-bit, and each call
// walks all columns.
int64_t KRV_numanz(const krvtask *task) {
  int64_t n = 0;
  for (int32_t j = 0; j < task->numvar; ++j) n += task->aptre[j] - task->aptrb[j];
  return n;
}

// The result is written only after the task check passes, so on an error the caller's variable
// keeps its old value. numcon must not be null.
int KRV_getnumcon(KRVenv_t env, KRVtask_t task, int *numcon) {
  int r = KRV_checktask(task);
  if (r) return r;
  *numcon = task->numcon;
  return KRV_RES_OK;
}

int KRV_getnumvar(KRVenv_t env, KRVtask_t task, int *numvar) {
  int r = KRV_checktask(task);
  if (r) return r;
  *numvar = task->numvar;
  return KRV_RES_OK;
}

int KRV_getmaxnumcon(KRVenv_t env, KRVtask_t task, int *maxnumcon) {
  int r = KRV_checktask(task);
  if (r) return r;
  *maxnumcon = task->maxnumcon;
  return KRV_RES_OK;
}

int KRV_getmaxnumvar(KRVenv_t env, KRVtask_t task, int *maxnumvar) {
  int r = KRV_checktask(task);
  if (r) return r;
  *maxnumvar = task->maxnumvar;
  return KRV_RES_OK;
}

int KRV_getmaxnumanz(KRVenv_t env, KRVtask_t task, int *maxnumanz) {
  int r = KRV_checktask(task);
  if (r) return r;
  *maxnumanz = task->maxnumanz;
  return KRV_RES_OK;
}

int KRV_getnumanz(KRVenv_t env, KRVtask_t task, int *numanz) {
  int r = KRV_checktask(task);
  if (r) return r;
  /* at most maxnumanz, which is an int32 */
  *numanz = (int)KRV_numanz(task);
  return KRV_RES_OK;
}
