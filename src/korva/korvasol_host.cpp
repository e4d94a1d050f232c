/* The host's access to the solutions: defined flag, copies, slices and
 * solutions given by the host. */

#include "cpub/ivector.h"
#include "cpub/rvector.h"
#include "korva/korva_int.h"

int KRV_solutiondef(KRVenv_t env, KRVtask_t task, int whichsol, int *isdef) {
  int r = KRV_checktask(task);
  if (r) return r;
  int exists;
  r = KRV_havesolution(task, whichsol, &exists);
  if (r) return r;
  // Existing arrays are not enough: KRV_putsolution clears soldef when it fails halfway, and such
  // a solution must read as undefined.
  if (isdef) *isdef = exists && task->soldef[whichsol] ? 1 : 0;
  return KRV_RES_OK;
}

int KRV_checksolitem(krvenv *env, krvtask *task, int whichsol, int solitem) {
  int r = KRV_checktask(task);
  if (r) return r;
  bool held;
  switch (whichsol) {
    case KRV_SOL_ITR: held = solitem >= 0 && solitem < KRV_SOL_ITEM_MAX; break;
    // Relies on KRV_SOL_ITEM_SNX being the last item: the basic solution has all the others, while
    // the integer solution has only the activities xc and xx.
    case KRV_SOL_BAS: held = solitem >= 0 && solitem < KRV_SOL_ITEM_SNX; break;
    case KRV_SOL_INT: held = solitem == KRV_SOL_ITEM_XC || solitem == KRV_SOL_ITEM_XX; break;
    default:
      KRV_echocodetask(task, KRV_RES_ERR_WHICHSOL, whichsol);
      return KRV_RES_ERR_WHICHSOL;
  }
  if (held) return KRV_RES_OK;
  KRV_echocodetask(task, KRV_RES_ERR_SOLITEM, solitem, whichsol);
  return KRV_RES_ERR_SOLITEM;
}

/* Copies n entries when both ends exist. */
static void copy_part(double *dst, const double *src, int32_t n) {
  // A null pointer at either end skips the part, so the host can pass null for what it does not
  // want.
  if (dst && src) rvec_copy(n, src, dst);
}
static void copy_part(int *dst, const int *src, int32_t n) {
  if (dst && src) ivec_copy(n, src, dst);
}

/* 0 when solution whichsol is defined; 1236, or 1265 (echoed) otherwise. */
static int sol_defined(krvenv *env, krvtask *task, int whichsol) {
  int isdef;
  int r = KRV_solutiondef(env, task, whichsol, &isdef);
  if (r) return r;
  if (!isdef) {
    KRV_echocodetask(task, KRV_RES_ERR_UNDEF_SOLUTION, whichsol);
    return KRV_RES_ERR_UNDEF_SOLUTION;
  }
  return KRV_RES_OK;
}

int KRV_getsolution(KRVenv_t env, KRVtask_t task, int whichsol, int *prosta, int *solsta,
                    int *skc, int *skx, int *skn, double *xc, double *xx, double *y,
                    double *slc, double *suc, double *slx, double *sux, double *snx) {
  int r = KRV_checktask(task);
  if (!r) r = sol_defined(env, task, whichsol);
  if (r) return r;
  // These start as null so that any part that KRV_getsolptrs leaves unset is skipped by copy_part.
  int *pskc = nullptr, *pskx = nullptr, *pskn = nullptr;
  double *pxc = nullptr, *pxx = nullptr, *py = nullptr, *pslc = nullptr, *psuc = nullptr,
         *pslx = nullptr, *psux = nullptr, *psnx = nullptr;
  KRV_getsolptrs(task, whichsol, prosta, solsta, &pskc, &pskx, &pskn, &pxc, &pxx, &py, &pslc,
                 &psuc, &pslx, &psux, &psnx);
  const int32_t m = task->numcon, n = task->numvar;
  copy_part(skc, pskc, m);
  copy_part(xc, pxc, m);
  copy_part(skx, pskx, n);
  copy_part(xx, pxx, n);
  // Returns here because an integer solution has no dual values; the host's arrays for them are
  // left untouched.
  if (whichsol == KRV_SOL_INT) return KRV_RES_OK;
  copy_part(y, py, m);
  copy_part(slc, pslc, m);
  copy_part(suc, psuc, m);
  copy_part(slx, pslx, n);
  copy_part(sux, psux, n);
  // Only the interior-point solution has cone keys and snx. The keys are counted per cone and snx
  // per variable.
  if (whichsol == KRV_SOL_ITR) {
    copy_part(skn, pskn, task->numcone);
    copy_part(snx, psnx, n);
  }
  return KRV_RES_OK;
}

int KRV_getsolutionslice(KRVenv_t env, KRVtask_t task, int whichsol, int solitem, int first,
                         int last, double *values) {
  int r = KRV_checktask(task);
  if (!r) r = sol_defined(env, task, whichsol);
  if (!r) r = KRV_checksolitem(env, task, whichsol, solitem);
  if (r) return r;
  if (first < 0) return KRV_RES_ERR_FIRST;
  // Decides whether the slice is limited by the number of constraints or of variables.
  const bool percon = solitem == KRV_SOL_ITEM_XC || solitem == KRV_SOL_ITEM_Y ||
                      solitem == KRV_SOL_ITEM_SLC || solitem == KRV_SOL_ITEM_SUC;
  if (last > (percon ? task->numcon : task->numvar)) {
    KRV_echocodetask(task, KRV_RES_ERR_LAST, last);
    return KRV_RES_ERR_LAST;
  }
  // The range includes first but not last, so 2 to 5 copies entries 2, 3 and 4 to values[0] to
  // values[2]. An empty or reversed range is accepted and copies nothing.
  if (first >= last) return KRV_RES_OK;
  // sec is indexed by the item number, so the order of the pointers in the call below must agree
  // with the numbering of the KRV_SOL_ITEM_ constants.
  double *sec[KRV_SOL_ITEM_MAX] = {};
  KRV_getsolptrs(task, whichsol, nullptr, nullptr, nullptr, nullptr, nullptr, &sec[0], &sec[1],
                 &sec[2], &sec[3], &sec[4], &sec[5], &sec[6], &sec[7]);
  copy_part(values, sec[solitem] + first, last - first);
  return KRV_RES_OK;
}

namespace {

// The two tests overlap: fixed and ranged items have both sides, and a free item has neither.
bool lower_finite(int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; }
bool upper_finite(int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; }

/* Activity of one item from its given key; false for a key that its bounds
 * do not allow.  Counts BAS keys. */
bool put_activity(int key, int bk, double bl, double bu, const double *given, int i,
                  double *x, int *nbas) {
  switch (key) {
    case KRV_SK_BAS:
      *x = given ? given[i] : 0.0;
      // The count runs over constraints and variables together and is compared with the number of
      // constraints at the end of KRV_putsolution.
      ++*nbas;
      return true;
    case KRV_SK_SUPBAS:
      *x = given ? given[i] : 0.0;
      // A superbasic value is moved to the nearest bound: 12 becomes 10 for a range of 0 to 10. A
      // basic value above is kept as given, even outside its bounds.
      if (lower_finite(bk) && *x < bl) *x = bl;
      if (upper_finite(bk) && *x > bu) *x = bu;
      return true;
    case KRV_SK_LOW:
    case KRV_SK_FIX:
      // The activity comes from the bound and the given value is ignored, so a key at an infinite
      // side has no value to take and is refused.
      if (!lower_finite(bk)) return false;
      *x = bl;
      return true;
    case KRV_SK_UPR:
      if (!upper_finite(bk)) return false;
      *x = bu;
      return true;
    default: return false;
  }
}

double given_or0(const double *v, int i) { return v ? v[i] : 0.0; }
// Bound duals are kept nonnegative: -0.3 and a missing array both give 0, and 0.5 stays 0.5.
double given_pos(const double *v, int i) { return v && v[i] > 0.0 ? v[i] : 0.0; }

}  // namespace

int KRV_putsolution(KRVenv_t env, KRVtask_t task, int whichsol, const int *skc, const int *skx,
                    const int *skn, const double *xc, const double *xx, const double *y,
                    const double *slc, const double *suc, const double *slx, const double *sux,
                    const double *snx) {
  // The host's data is written straight into the task's arrays, item by item, without a copy to
  // fall back on. A failure therefore loses the solution that was there before.
  int r = KRV_checktask(task);
  if (!r) r = KRV_makesolution(task, whichsol);
  if (r) return r;
  int *pskc = nullptr, *pskx = nullptr, *pskn = nullptr;
  double *pxc = nullptr, *pxx = nullptr, *py = nullptr, *pslc = nullptr, *psuc = nullptr,
         *pslx = nullptr, *psux = nullptr, *psnx = nullptr;
  KRV_getsolptrs(task, whichsol, nullptr, nullptr, &pskc, &pskx, &pskn, &pxc, &pxx, &py, &pslc,
                 &psuc, &pslx, &psux, &psnx);
  // The dual arrays must not be touched for an integer solution, which has none.
  const bool duals = whichsol != KRV_SOL_INT;
  int nbas = 0;
  for (int32_t i = 0; i < task->numcon && !r; ++i) {
    if (duals) {
      py[i] = given_or0(y, i);
      pslc[i] = given_pos(slc, i);
      psuc[i] = given_pos(suc, i);
    }
    /* a missing key array fails at its first entry */
    if (!skc || !put_activity(skc[i], task->bkc[i], task->blc[i], task->buc[i], xc, i, &pxc[i],
                              &nbas)) {
      KRV_echocodetask(task, KRV_RES_ERR_INV_SKC, i);
      r = KRV_RES_ERR_INV_SKC;
      break;
    }
    // The key is stored only after put_activity has accepted it against the bounds.
    pskc[i] = skc[i];
  }
  if (!r && whichsol == KRV_SOL_ITR)
    for (int32_t k = 0; k < task->numcone; ++k) {
      // A missing array gives KRV_SK_UNK, which the test below refuses. So skn may be null only
      // for a task without cones, where the loop does not run.
      const int key = skn ? skn[k] : KRV_SK_UNK;
      if (key != KRV_SK_SUPBAS && key != KRV_SK_LOW && key != KRV_SK_UPR) {
        KRV_echocodetask(task, KRV_RES_ERR_INV_SKN, k);
        r = KRV_RES_ERR_INV_SKN;
        break;
      }
      pskn[k] = key;
    }
  for (int32_t j = 0; j < task->numvar && !r; ++j) {
    if (duals) {
      pslx[j] = given_pos(slx, j);
      psux[j] = given_pos(sux, j);
      // The basic solution has slx and sux but no snx, so writing it is limited to the
      // interior-point solution.
      if (whichsol == KRV_SOL_ITR) psnx[j] = given_or0(snx, j);
    }
    if (!skx || !put_activity(skx[j], task->bkx[j], task->blx[j], task->bux[j], xx, j, &pxx[j],
                              &nbas)) {
      KRV_echocodetask(task, KRV_RES_ERR_INV_SKX, j);
      r = KRV_RES_ERR_INV_SKX;
      break;
    }
    pskx[j] = skx[j];
  }
  // A basis needs exactly as many basic items as there are constraints. With 3 constraints and 5
  // variables, 3 of the 8 keys must be KRV_SK_BAS.
  if (!r && whichsol == KRV_SOL_BAS && nbas != task->numcon) {
    KRV_echocodetask(task, KRV_RES_ERR_BASIS, nbas, task->numcon);
    r = KRV_RES_ERR_BASIS;
  }
  if (r) {
    // The arrays may be half overwritten by now, so the solution is marked undefined and
    // KRV_getsolution refuses it.
    task->soldef[whichsol] = 0;
    return r;
  }
  // The former status described other values, and nothing here tests optimality or the linear
  // constraints, so the status is reset.
  task->solsta[whichsol] = KRV_SOL_STA_UNKNOWN;
  task->soldef[whichsol] = 1;
  return KRV_RES_OK;
}
