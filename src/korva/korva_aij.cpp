/* Single elements of A.  Columns are unsorted, so an element is found by a
 * linear search of its column.  A column that must grow moves once to the
 * free end of the store, after which further insertions append in place. */
#include <cmath>
#include <cstring>

#include "korva/korva_int.h"

namespace {

/* Slot of row i in column j, or -1. */
int32_t findrow(const krvtask *task, int32_t i, int32_t j) {
  for (int32_t k = task->aptrb[j]; k < task->aptre[j]; ++k)
    if (task->asub[k] == i) return k;
  return -1;
}

}  // namespace

int KRV_putaij(KRVenv_t env, KRVtask_t task, int i, int j, double aij) {
  int r = KRV_checktask(task);
  if (!r) r = KRV_chkindex(task, "i", KRV_PI_CON, i);
  if (!r) r = KRV_chkindex(task, "j", KRV_PI_VAR, j);
  if (r) return r;
  const double mag = std::fabs(aij);
  if (mag >= task->dparval[KRV_DPAR_DATA_TOL_AIJ_LARGE])
    KRV_echocodetask(task, KRV_RES_WRN_LARGE_AIJ, aij, KRV_nameof(task, KRV_PI_VAR, j), j,
                     KRV_nameof(task, KRV_PI_CON, i), i);
  KRV_downgradesolutions(task, 1, 1);
  const bool tiny = mag <= task->dparval[KRV_DPAR_DATA_TOL_AIJ];
  const int32_t k = findrow(task, i, j);
  if (k >= 0) {
    if (!tiny) {
      task->aval[k] = aij;
    } else {
      /* the column's last element takes the place of the removed one */
      const int32_t e = --task->aptre[j];
      const int32_t sub = task->asub[k];
      const double val = task->aval[k];
      task->asub[k] = task->asub[e];
      task->aval[k] = task->aval[e];
      task->asub[e] = sub;
      task->aval[e] = val;
    }
    return KRV_RES_OK;
  }
  if (tiny) return KRV_RES_OK;
  if (task->aptre[j] == task->maxnumanz - task->asurpnz && task->asurpnz > 0) {
    const int32_t e = task->aptre[j]++;
    task->asub[e] = i;
    task->aval[e] = aij;
    --task->asurpnz;
    return KRV_RES_OK;
  }
  const int32_t n = task->aptre[j] - task->aptrb[j];
  if (task->asurpnz < n + 1) {
    r = KRV_expandanz(task, n + 1);
    if (r) return r;
  }
  /* move the column to the first free slot; its old slots become a hole */
  const int32_t b = task->aptrb[j], f = task->maxnumanz - task->asurpnz;
  if (n > 0) {
    memmove(task->asub + f, task->asub + b, (size_t)n * sizeof(int32_t));
    memmove(task->aval + f, task->aval + b, (size_t)n * sizeof(double));
  }
  task->aptrb[j] = f;
  task->aptre[j] = f + n + 1;
  task->asurpnz = task->maxnumanz - task->aptre[j];
  task->asub[f + n] = i;
  task->aval[f + n] = aij;
  return KRV_RES_OK;
}

int KRV_putaijlist(KRVenv_t env, KRVtask_t task, int num, const int *subi, const int *subj,
                   const double *valij) {
  int r = KRV_checktask(task);
  if (r) return r;
  /* the last element first, so that of two entries for one position the
   * earlier one stays */
  for (int k = num - 1; k >= 0; --k) {
    r = KRV_putaij(env, task, subi[k], subj[k], valij[k]);
    if (r) return r;
  }
  return KRV_RES_OK;
}

int KRV_getaij(KRVenv_t env, KRVtask_t task, int i, int j, double *aij) {
  int r = KRV_checktask(task);
  if (!r) r = KRV_chkindex(task, "i", KRV_PI_CON, i);
  if (!r) r = KRV_chkindex(task, "j", KRV_PI_VAR, j);
  if (r) return r;
  const int32_t k = findrow(task, i, j);
  *aij = k >= 0 ? task->aval[k] : 0.0;
  return KRV_RES_OK;
}
