/* Loading a whole linear problem at once.  A is validated before anything
 * changes; then the task is sized for exactly the given elements and the
 * data are copied in. */
#include <cmath>

#include "korva/korva_int.h"

namespace {

// Tells whether the lower bound of a key has a meaning. A fixed or ranged key uses both sides and
// a free one neither, so the value on an unused side is not looked at for warnings.
bool haslower(int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; }
bool hasupper(int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; }

/* Validates the columns; *total = the number of given entries. */
int checkcols(krvtask *task, int numcon, int numvar, const int *aptrb, const int *aptre,
              const int *asub, int64_t *total) {
  // One mark per row, all 0 between columns, which is how a repeated row within one column is
  // found.
  int32_t *seen = nullptr;
  if (!memman_alloc0(task->env->mm, &seen, numcon)) return KRV_RES_ERR_SPACE;
  int r = KRV_RES_OK;
  *total = 0;
  for (int j = 0; j < numvar && r == 0; ++j) {
    if (aptre[j] < aptrb[j]) {
      KRV_echocodetask(task, KRV_RES_ERR_INV_APTRE, j);
      r = KRV_RES_ERR_INV_APTRE;
      break;
    }
    int p = aptrb[j];
    // p stops on the entry that fails, so [aptrb[j], p) holds exactly the entries whose rows were
    // marked. For rows 2, 0, 2 the third entry finds seen[2] set and is reported as a duplicate.
    for (; p < aptre[j]; ++p) {
      const int i = asub[p];
      if (i < 0 || i >= numcon) {
        r = i < 0 ? KRV_RES_ERR_INDEX_IS_TOO_SMALL : KRV_RES_ERR_INDEX_IS_TOO_LARGE;
        KRV_echocodetask(task, r, i, "sub");
        break;
      }
      if (seen[i]) {
        KRV_echocodetask(task, KRV_RES_ERR_MUL_A_ELEMENT, i, j);
        r = KRV_RES_ERR_MUL_A_ELEMENT;
        break;
      }
      seen[i] = 1;
    }
    // Only the marks of this column are cleared, which keeps the work in step with the entries
    // instead of numcon per column. Stopping at p keeps a bad index from being used as a
    // subscript.
    for (int q = aptrb[j]; q < p; ++q) seen[asub[q]] = 0;
    *total += aptre[j] - aptrb[j];
  }
  memman_freep(task->env->mm, &seen);
  return r;
}

/* Stores the bounds of items 0 .. num-1 of one kind.  On a bad key the
 * count is cut to the items stored so far, so that no invalid key stays
 * in the task. */
int putbounds(krvtask *task, int accmode, int num, const int *bk, const double *bl,
              const double *bu) {
  const double wrn = task->dparval[KRV_DPAR_DATA_TOL_BOUND_WRN];
  const double inf = task->dparval[KRV_DPAR_DATA_TOL_BOUND_INF];
  const char *word = accmode == 1 ? "constraint" : "variable";
  const int kind = accmode == 1 ? KRV_PI_CON : KRV_PI_VAR;
  for (int i = 0; i < num; ++i) {
    const char *name = KRV_nameof(task, kind, i);
    // Warns of bounds that are large yet still finite. With wrn at 1e8 and inf at 1e16, -1e9 is
    // reported, while -1e20 counts as infinite and passes silently.
    if (haslower(bk[i]) && std::fabs(bl[i]) >= wrn && bl[i] > -inf)
      KRV_echocodetask(task, KRV_RES_WRN_LARGE_LO_BOUND, bl[i], word, name, i);
    if (hasupper(bk[i]) && std::fabs(bu[i]) >= wrn && bu[i] < inf)
      KRV_echocodetask(task, KRV_RES_WRN_LARGE_UP_BOUND, bu[i], word, name, i);
    if (accmode == 1) task->cc[i] = 0.0;
    int r = KRV_storebound(task, accmode, i, bk[i], bl[i], bu[i]);
    if (r) {
      KRV_echocodetask(task, r, bk[i], accmode == 1 ? "bkc" : "bkx");
      if (accmode == 1)
        task->numcon = i;
      else
        task->numvar = i;
      return r;
    }
  }
  return KRV_RES_OK;
}

}  // namespace

// The columns may lie anywhere in asub and aval, with gaps or out of order; they are stored
// packed. Errors found before the resize leave the problem data as they were, later ones leave it
// partly loaded.
int KRV_inputdata(KRVenv_t env, KRVtask_t task, int maxnumcon, int maxnumvar, int numcon,
                  int numvar, const double *c, double cfix, const int *aptrb, const int *aptre,
                  const int *asub, const double *aval, const int *bkc, const double *blc,
                  const double *buc, const int *bkx, const double *blx, const double *bux) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (numcon < 0 || numvar < 0) {
    KRV_echocodetask(task, KRV_RES_ERR_IN_ARGUMENT, numcon < 0 ? "numcon" : "numvar");
    return KRV_RES_ERR_IN_ARGUMENT;
  }
  int64_t total = 0;
  r = checkcols(task, numcon, numvar, aptrb, aptre, asub, &total);
  if (r) return r;
  /* the capacities hold at least the counts */
  if (maxnumcon < numcon) maxnumcon = numcon;
  if (maxnumvar < numvar) maxnumvar = numvar;
  // Columns may share entries of asub, so the total can exceed an int although each position fits;
  // it is tested before the cast.
  if (total > INT32_MAX) return KRV_RES_ERR_SPACE;
  r = KRV_resizetask(task->env, task, maxnumcon, maxnumvar, 0, (int)total, 0);
  if (r) return r;
  // The counts are set before putbounds, which lowers them when it meets a bad key; setting them
  // afterwards would undo that cut.
  task->numcon = numcon;
  task->numvar = numvar;
  task->cfix = cfix;
  r = putbounds(task, 1, numcon, bkc, blc, buc);
  if (r) {
    // No variable has been stored yet, so none may be counted.
    task->numvar = 0;
    return r;
  }
  r = putbounds(task, 0, numvar, bkx, blx, bux);
  // This runs before r is tested, so variables kept after a bad key have their costs too;
  // task->numvar is then the reduced count.
  for (int j = 0; j < task->numvar; ++j) task->c[j] = c[j];
  if (r) return r;
  const double tol = task->dparval[KRV_DPAR_DATA_TOL_AIJ];
  int32_t pos = 0, dropped = 0;
  // Packs the columns one after another, leaving out small values. With tol below 4, values 4, 0,
  // 5 in column 0 and 7 in column 1 give the ranges [0,2) and [2,3) and one dropped entry.
  for (int j = 0; j < numvar; ++j) {
    task->aptrb[j] = pos;
    if (numcon > 0)
      for (int p = aptrb[j]; p < aptre[j]; ++p) {
        // A value equal to the tolerance is dropped, and so is a NaN, since its comparison is
        // false.
        if (std::fabs(aval[p]) > tol) {
          task->asub[pos] = asub[p];
          task->aval[pos++] = aval[p];
        } else {
          ++dropped;
        }
      }
    task->aptre[j] = pos;
  }
  // Reduced by the entries stored rather than by total, so dropped ones use up no room.
  task->asurpnz -= pos;
  if (dropped > 0) KRV_echocodetask(task, KRV_RES_WRN_ZERO_AIJ, (int)dropped);
  return KRV_RES_OK;
}
