/* Bound keys and bounds of constraints and variables.  After every store
 * the key is normalized, so a side beyond the infinity threshold becomes
 * open and a range of tiny width becomes fixed. */
#include <cmath>

#include "korva/korva_int.h"

namespace {

// The two tests sort the five keys by which sides are finite: a fixed or range key passes both,
// KRV_BK_FR neither. KRV_chgbound derives its new key from them.
bool haslower(int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; }
bool hasupper(int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; }

const char *itemword(int accmode) { return accmode == 1 ? "constraint" : "variable"; }

/* Warnings 52 and 53 of KRV_putbound: every finite side of the key at or
 * above the warning threshold, infinite values included. */
void warnlarge(krvtask *task, int accmode, int i, int bk, double bl, double bu) {
  const double wrn = task->dparval[KRV_DPAR_DATA_TOL_BOUND_WRN];
  const char *name = KRV_nameof(task, accmode == 1 ? KRV_PI_CON : KRV_PI_VAR, i);
  // The key decides which sides are looked at, so whatever bu holds for a KRV_BK_LO item, it
  // raises no warning.
  if (haslower(bk) && std::fabs(bl) >= wrn)
    KRV_echocodetask(task, KRV_RES_WRN_LARGE_LO_BOUND, bl, itemword(accmode), name, i);
  if (hasupper(bk) && std::fabs(bu) >= wrn)
    KRV_echocodetask(task, KRV_RES_WRN_LARGE_UP_BOUND, bu, itemword(accmode), name, i);
}

/* KRV_putbound steps 4 to 6 for an item of a valid accmode. */
int putone(krvtask *task, int accmode, int i, int bk, double bl, double bu) {
  // Comes first because the steps below use i without a check of their own.
  int r = KRV_chkindex(task, "sub", accmode == 1 ? KRV_PI_CON : KRV_PI_VAR, i);
  if (r) return r;
  warnlarge(task, accmode, i, bk, bl, bu);
  return KRV_storebound(task, accmode, i, bk, bl, bu);
}

}  // namespace

// Writes both sides whatever the key, filling an open one with plus or minus KRV_INFINITY, so that
// no old value survives beside a new key. KRV_BK_FX with bl 3 and bu 9 stores 3 twice, as bu is
// ignored. An unknown key returns before anything is written. The caller must have checked i.
int KRV_storebound(krvtask *task, int accmode, int i, int bk, double bl, double bu) {
  double lo, up;
  switch (bk) {
    case KRV_BK_LO: lo = bl, up = KRV_INFINITY; break;
    case KRV_BK_UP: lo = -KRV_INFINITY, up = bu; break;
    case KRV_BK_FX: lo = up = bl; break;
    case KRV_BK_RA: lo = bl, up = bu; break;
    case KRV_BK_FR: lo = -KRV_INFINITY, up = KRV_INFINITY; break;
    default: return accmode == 1 ? KRV_RES_ERR_INV_BKC : KRV_RES_ERR_INV_BKX;
  }
  if (accmode == 1) {
    task->bkc[i] = bk;
    task->blc[i] = lo;
    task->buc[i] = up;
  } else {
    task->bkx[i] = bk;
    task->blx[i] = lo;
    task->bux[i] = up;
  }
  return KRV_normbound(task, accmode, i);
}

int KRV_putbound(KRVenv_t env, KRVtask_t task, int accmode, int i, int bk, double bl,
                 double bu) {
  int r = KRV_checktask(task);
  if (r) return r;
  r = KRV_chkboundkeys(task, "bk", accmode, 1, &bk);
  if (r) return r;
  KRV_downgradesolutions(task, 1, 1);
  // Another accmode ends here with KRV_RES_OK and no bound stored, after its key was checked and
  // the solutions downgraded.
  if (accmode != 0 && accmode != 1) return KRV_RES_OK;
  return putone(task, accmode, i, bk, bl, bu);
}

int KRV_putboundlist(KRVenv_t env, KRVtask_t task, int accmode, int num, const int *sub,
                     const int *bk, const double *bl, const double *bu) {
  int r = KRV_checktask(task);
  if (r) return r;
  accmode = accmode != 0 ? 1 : 0;
  // The whole key list is checked before the first store, so a bad key leaves the bounds as they
  // were. Indices are checked item by item, so items stored before a bad one stay changed.
  r = KRV_chkboundkeys(task, "bk", accmode, num, bk);
  if (r) return r;
  KRV_downgradesolutions(task, 1, 1);
  int last = KRV_RES_OK;
  for (int k = 0; k < num; ++k) {
    r = putone(task, accmode, sub[k], bk[k], bl[k], bu[k]);
    if (r == 0) continue;
    /* a constraint list stops at its first bad index; a variable list
     * skips bad indices and reports the last one */
    if (accmode == 1) return r;
    // With three variables and sub = {0, -1, 2}, items 0 and 2 are stored and the code for -1 is
    // returned at the end.
    last = r;
  }
  return last;
}

int KRV_chgbound(KRVenv_t env, KRVtask_t task, int accmode, int i, int lower, int finite,
                 double value) {
  int r = KRV_checktask(task);
  if (r) return r;
  KRV_downgradesolutions(task, 1, 1);
  accmode = accmode != 0 ? 1 : 0;
  const int n = accmode == 1 ? task->numcon : task->numvar;
  if (i < 0) {
    KRV_echocodetask(task, KRV_RES_ERR_INDEX_IS_TOO_SMALL, i, "i");
    return KRV_RES_ERR_INDEX_IS_TOO_SMALL;
  }
  if (i >= n) {
    KRV_echocodetask(task, KRV_RES_ERR_INDEX_IS_TOO_LARGE, i, accmode == 1 ? "i" : "");
    return KRV_RES_ERR_INDEX_IS_TOO_LARGE;
  }
  int32_t *bk = accmode == 1 ? &task->bkc[i] : &task->bkx[i];
  double *side = accmode == 1 ? (lower ? &task->blc[i] : &task->buc[i])
                              : (lower ? &task->blx[i] : &task->bux[i]);
  const double inf = task->dparval[KRV_DPAR_DATA_TOL_BOUND_INF];
  // An infinite value opens the side even when finite is set, but just in the outward direction: a
  // lower value of plus infinity does not count as open.
  const bool open = !finite || (lower ? value <= -inf : value >= inf);
  /* whether the side that is not changed is finite under the current key */
  const bool other = lower ? hasupper(*bk) : haslower(*bk);
  // Pairs the state of the other side with that of the new one. An upper bound of 5 set under
  // KRV_BK_LO finds the lower side finite and gives KRV_BK_RA; removing the lower side of a
  // KRV_BK_FX item gives KRV_BK_UP.
  if (lower)
    *bk = other ? (open ? KRV_BK_UP : KRV_BK_RA) : (open ? KRV_BK_FR : KRV_BK_LO);
  else
    *bk = other ? (open ? KRV_BK_LO : KRV_BK_RA) : (open ? KRV_BK_FR : KRV_BK_UP);
  if (open) {
    *side = lower ? -KRV_INFINITY : KRV_INFINITY;
  } else {
    if (std::fabs(value) >= task->dparval[KRV_DPAR_DATA_TOL_BOUND_WRN])
      KRV_echocodetask(task, lower ? KRV_RES_WRN_LARGE_LO_BOUND : KRV_RES_WRN_LARGE_UP_BOUND,
                       value, itemword(accmode),
                       KRV_nameof(task, accmode == 1 ? KRV_PI_CON : KRV_PI_VAR, i), i);
    *side = value;
  }
  // Needed because the new side may meet the old one: lower 5 set against upper 5 forms a range,
  // which becomes KRV_BK_FX here.
  return KRV_normbound(task, accmode, i);
}

int KRV_getboundslice(KRVenv_t env, KRVtask_t task, int accmode, int first, int last, int *bk,
                      double *bl, double *bu) {
  int r = KRV_checktask(task);
  if (r) return r;
  const bool con = accmode != 0;
  if (first < 0) return KRV_RES_ERR_FIRST;
  if (last < 0 || last > (con ? task->numcon : task->numvar)) return KRV_RES_ERR_LAST;
  const int32_t *k = con ? task->bkc : task->bkx;
  const double *l = con ? task->blc : task->blx, *u = con ? task->buc : task->bux;
  // The slice is half open and starts at index 0 of the output: first 2 and last 5 fill positions
  // 0 to 2. With first at or beyond last nothing is written.
  for (int t = first; t < last; ++t) {
    bk[t - first] = k[t];
    bl[t - first] = l[t];
    bu[t - first] = u[t];
  }
  return KRV_RES_OK;
}
