/* Null-handle and index checks of the interface, and the normalization of
 * bound keys after their bounds have been stored. */
#include <cmath>

#include "korva/korva_int.h"

int KRV_checkenv(krvenv *env) { return env ? KRV_RES_OK : KRV_RES_ERR_NULL_ENV; }

int KRV_checktask(krvtask *task) { return task ? KRV_RES_OK : KRV_RES_ERR_NULL_TASK; }

// Valid indices run from 0 to n - 1, where kind picks the count n. With numvar 4, index 3 passes
// and 4 is reported as too large.
int KRV_chkindex(krvtask *task, const char *argname, int kind, int index) {
  int r = KRV_checktask(task);
  if (r) return r;
  int n;
  switch (kind) {
    case KRV_PI_VAR: n = task->numvar; break;
    case KRV_PI_CON: n = task->numcon; break;
    case KRV_PI_CONE: n = task->numcone; break;
    default:
      KRV_echocodetask(task, KRV_RES_ERR_PRO_ITEM, kind);
      return KRV_RES_ERR_PRO_ITEM;
  }
  if (index < 0) {
    KRV_echocodetask(task, KRV_RES_ERR_INDEX_IS_TOO_SMALL, index, argname);
    return KRV_RES_ERR_INDEX_IS_TOO_SMALL;
  }
  if (index >= n) {
    KRV_echocodetask(task, KRV_RES_ERR_INDEX_IS_TOO_LARGE, index, argname);
    return KRV_RES_ERR_INDEX_IS_TOO_LARGE;
  }
  return KRV_RES_OK;
}

int KRV_chkindexlist(krvtask *task, const char *argname, int first, int last, int count,
                     const int *indexes) {
  int r = KRV_checktask(task);
  if (r) return r;
  // Stops at the first index outside first .. last-1 and reports that one. A count of zero or less
  // passes without reading indexes, so empty lists are accepted.
  for (int k = 0; k < count; ++k) {
    int i = indexes[k];
    if (i >= first && i < last) continue;
    /* below the range is "too small" even when the range starts above 0 */
    r = i < first ? KRV_RES_ERR_INDEX_IS_TOO_SMALL : KRV_RES_ERR_INDEX_IS_TOO_LARGE;
    KRV_echocodetask(task, r, i, argname);
    return r;
  }
  return KRV_RES_OK;
}

// Reads the task without a null check, so the caller must have made it. k is the position of v in
// the caller's list and is used in the messages alone.
int KRV_chktripindex(krvtask *task, const char *argname, int k, int v) {
  if (v < 0) {
    KRV_echocodetask(task, KRV_RES_ERR_INDEX_ARR_IS_TOO_SMALL, v, argname, k, 0);
    return KRV_RES_ERR_INDEX_ARR_IS_TOO_SMALL;
  }
  if (v >= task->numvar) {
    KRV_echocodetask(task, KRV_RES_ERR_INDEX_ARR_IS_TOO_LARGE, v, argname, k, task->numvar);
    return KRV_RES_ERR_INDEX_ARR_IS_TOO_LARGE;
  }
  return KRV_RES_OK;
}

int KRV_chkboundkeys(krvtask *task, const char *argname, int accmode, int count,
                     const int *keys) {
  int r = KRV_checktask(task);
  if (r) return r;
  for (int k = 0; k < count; ++k) {
    // One range test stands for the five keys, so it relies on KRV_BK_LO and KRV_BK_RA being the
    // smallest and the largest key value.
    if (keys[k] >= KRV_BK_LO && keys[k] <= KRV_BK_RA) continue;
    r = accmode == 1 ? KRV_RES_ERR_INV_BKC : KRV_RES_ERR_INV_BKX;
    KRV_echocodetask(task, r, keys[k], argname);
    return r;
  }
  return KRV_RES_OK;
}

// Opens the sides flagged as infinite; an unknown key is left alone and gives 0. KRV_BK_LO ignores
// upinf, as its upper side is open already, while KRV_BK_RA with loinf alone becomes KRV_BK_UP.
int KRV_normboundkey(int *key, int loinf, int upinf) {
  switch (*key) {
    case KRV_BK_LO:
      if (loinf) *key = KRV_BK_FR;
      return 1;
    case KRV_BK_UP:
      if (upinf) *key = KRV_BK_FR;
      return 1;
    case KRV_BK_FX:
    case KRV_BK_RA:
      if (loinf && upinf)
        *key = KRV_BK_FR;
      else if (loinf)
        *key = KRV_BK_UP;
      else if (upinf)
        *key = KRV_BK_LO;
      return 1;
    case KRV_BK_FR: return 1;
    default: return 0;
  }
}

// The caller must have checked index and stored both bounds, since they are read back from the
// task.
int KRV_normbound(krvtask *task, int accmode, int index) {
  int r = KRV_checktask(task);
  if (r) return r;
  int32_t *bk;
  double bl, bu;
  if (accmode == 1) {
    bk = &task->bkc[index];
    bl = task->blc[index];
    bu = task->buc[index];
  } else {
    bk = &task->bkx[index];
    bl = task->blx[index];
    bu = task->bux[index];
  }
  const double inf = task->dparval[KRV_DPAR_DATA_TOL_BOUND_INF];
  // Works on a copy, so an unknown key leaves the stored one untouched. Just the key is rewritten:
  // the bounds keep their values even when a narrow range becomes fixed.
  int key = *bk;
  if (!KRV_normboundkey(&key, bl <= -inf, bu >= inf))
    return accmode == 1 ? KRV_RES_ERR_INV_BKC : KRV_RES_ERR_INV_BKX;
  /* a range narrower than the tolerance is a fixed value */
  if ((key == KRV_BK_FX || key == KRV_BK_RA) &&
      std::fabs(bu - bl) <= task->dparval[KRV_DPAR_DATA_TOL_X])
    key = KRV_BK_FX;
  *bk = key;
  return KRV_RES_OK;
}
