/*
 * Turns the row activity bounds ncilax, nciuax, lax and uax into conclusions about rows and
 * columns, and keeps them current when a column's bounds change. One group of routines reads the
 * bounds: it derives what a row implies for a column, tests a column for being implied free and a
 * row for infeasibility. The other group, used when a column is fixed or gets new bounds, swaps
 * the column's contribution in its rows that are not free. Both groups rely on the activity sums
 * matching the bounds stored in pd, so a column's old bounds must still be in pd when its
 * contribution is taken out.
 */
#include <cmath>

#include "prslv/prslv.h"
#include "prslv/prslv_act.h"

namespace {

}  // namespace

// Each result is written only when *key ends up with that side, so the caller must test the key
// before reading *lower or *upper. The column's own term must still be part of the row's activity
// bounds, and a = 0 gives a free key.
void prslv_impliedbounds(const prslvpar *par, const prsdat *pd, const int32_t *ncilax,
                         const int32_t *nciuax, const double *lax, const double *uax, int i,
                         int j, double a, int *key, double *lower, double *upper) {
  const int bkc = pd->bkc[i], bkx = pd->bkx[j];
  const double bl = pd->blc[i], bu = pd->buc[i], l = pd->blx[j], u = pd->bux[j];
  int k = OPT_BK_FR;
  /* The row's bound less the other columns' extreme activity, over a;
   * the column's own term comes out of the finite sum when it is finite,
   * or is the one infinite term when it is not. */
  if (a > 0.0) {
    if (prslv_haslo(bkc)) {
      // For the row x + 2y >= 8 with x <= 3 and y <= 4, uax is 11. For y this gives (8 - 11) / 2 +
      // 4 = 2.5, which agrees with 2y >= 8 - 3.
      if (prslv_hasup(bkx) && nciuax[i] == 0) {
        *lower = (bl - uax[i]) / a + u;
        k = OPT_BK_LO;
      } else if (!prslv_hasup(bkx) && nciuax[i] == 1) {
        *lower = (bl - uax[i]) / a;
        k = OPT_BK_LO;
      }
    }
    if (prslv_hasup(bkc)) {
      bool set = false;
      if (prslv_haslo(bkx) && ncilax[i] == 0) {
        *upper = (bu - lax[i]) / a + l;
        set = true;
      } else if (!prslv_haslo(bkx) && ncilax[i] == 1) {
        *upper = (bu - lax[i]) / a;
        set = true;
      }
      if (set) k = k == OPT_BK_LO ? OPT_BK_BO : OPT_BK_UP;
    }
  } else if (a < 0.0) {
    // Dividing by a negative a turns the inequality round, so the row's lower side now limits the
    // column from above and its upper side from below.
    if (prslv_haslo(bkc)) {
      if (prslv_haslo(bkx) && nciuax[i] == 0) {
        *upper = (bl - uax[i]) / a + l;
        k = OPT_BK_UP;
      } else if (!prslv_haslo(bkx) && nciuax[i] == 1) {
        *upper = (bl - uax[i]) / a;
        k = OPT_BK_UP;
      }
    }
    if (prslv_hasup(bkc)) {
      bool set = false;
      if (prslv_hasup(bkx) && ncilax[i] == 0) {
        *lower = (bu - lax[i]) / a + u;
        set = true;
      } else if (!prslv_hasup(bkx) && ncilax[i] == 1) {
        *lower = (bu - lax[i]) / a;
        set = true;
      }
      if (set) k = k == OPT_BK_UP ? OPT_BK_BO : OPT_BK_LO;
    }
  }
  if (k == OPT_BK_BO && *upper - *lower <= par->tolx) k = OPT_BK_FX;
  *key = k;
}

// Returns 1 when row i alone implies each bound column j has, within tolx, so the column's own
// bounds can be ignored. A column without bounds passes at once, and one whose key prslv_intkey
// accepts is refused.
int prslv_isimpliedfree(const prslvpar *par, const prsdat *pd, const int32_t *ncilax,
                        const int32_t *nciuax, const double *lax, const double *uax, int i,
                        int j, double a) {
  const int bkx = pd->bkx[j];
  if (prslv_intkey(bkx)) return 0;
  int k = OPT_BK_FR;
  double l = 0.0, u = 0.0;
  prslv_impliedbounds(par, pd, ncilax, nciuax, lax, uax, i, j, a, &k, &l, &u);
  if (prslv_haslo(bkx) && !(prslv_haslo(k) && l >= pd->blx[j] - par->tolx)) return 0;
  if (prslv_hasup(bkx) && !(prslv_hasup(k) && u <= pd->bux[j] + par->tolx)) return 0;
  return 1;
}

// Returns 0 when the row cannot be met, with *lower naming the violated side; on a return of 1,
// *lower is left untouched. An infinite term on the relevant side rules out a conclusion.
int prslv_chkconact(const prslvpar *par, const prsdat *pd, const int32_t *ncilax,
                    const int32_t *nciuax, const double *lax, const double *uax, int i,
                    int *lower) {
  const int bk = pd->bkc[i];
  if (prslv_haslo(bk) && nciuax[i] == 0 && uax[i] < pd->blc[i] - par->tolx) {
    *lower = 1;
    return 0;
  }
  if (prslv_hasup(bk) && ncilax[i] == 0 && lax[i] > pd->buc[i] + par->tolx) {
    *lower = 0;
    return 0;
  }
  return 1;
}

double prslv_weight(int i, const int32_t *flags) { return flags[i] != 0 ? 0.0 : 1.0; }

// Intersects the bounds passed in with column j's own and leaves the tighter pair in place. With
// [2, 5] passed in and an own lower bound of 3, the result is [3, 5].
void prslv_newvarbounds(const prslvpar *par, const prsdat *pd, int j, int *key, double *lower,
                        double *upper) {
  const int bkx = pd->bkx[j];
  if (prslv_intkey(bkx)) sys_fatal(pd->errhdl, "prlog", "prslv_newvarbounds", __LINE__, "%s", "");
  if (prslv_haslo(bkx) && (!prslv_haslo(*key) || pd->blx[j] > *lower)) {
    *lower = pd->blx[j];
    *key = prslv_hasup(*key) ? OPT_BK_BO : OPT_BK_LO;
  }
  if (prslv_hasup(bkx) && (!prslv_hasup(*key) || pd->bux[j] < *upper)) {
    *upper = pd->bux[j];
    *key = prslv_haslo(*key) ? OPT_BK_BO : OPT_BK_UP;
  }
  if (prslv_haslo(*key) && prslv_hasup(*key) && std::fabs(*upper - *lower) <= par->tolx)
    *key = OPT_BK_FX;
}

void prslv_fixvarandupdateactbounds(const prslvpar *par, prsdat *pd, double v, int32_t *connz,
                                    int32_t *varnz, int32_t *ncilax, int32_t *nciuax,
                                    double *lax, double *uax, int j, int nz,
                                    const int32_t *rows, const double *vals, int *count,
                                    int32_t *list, int32_t *inlist) {
  const int bk = pd->bkx[j];
  for (int k = 0; k < nz; ++k) {
    const int r = rows[k];
    const double a = vals[k];
    const int bkc = pd->bkc[r];
    // Free rows are skipped, so their counts and activity bounds are not maintained.
    if (bkc == OPT_BK_FR) continue;
    syserr_assert(pd->errhdl, "prlog", "prslv_fixvarandupdateactbounds", __LINE__,
                  connz[r] > 0);
    connz[r] -= 1;
    if (par->loglevel > 10)
      prslv_printcon(par, pd, 0, PRSLV_LBL_CURRENT, r, bkc, pd->blc[r], pd->buc[r]);
    prslv_queue(r, count, list, inlist);
    // The old term is found from the column's stored key and bounds, which is why these are
    // overwritten only after the loop.
    prslv_contrib(-1, bk, pd->blx[j], pd->bux[j], a, r, ncilax, nciuax, lax, uax);
    // The fixed term moves to the sides: 2 <= x + 3y <= 10 with y = 2 becomes -4 <= x <= 4.
    if (prslv_haslo(bkc)) pd->blc[r] -= a * v;
    if (prslv_hasup(bkc)) pd->buc[r] -= a * v;
    if (par->loglevel > 10)
      prslv_printcon(par, pd, 0, PRSLV_LBL_MODIFIED, r, bkc, pd->blc[r], pd->buc[r]);
  }
  varnz[j] = 0;
  pd->bkx[j] = OPT_BK_FX;
  pd->blx[j] = pd->bux[j] = v;
}

// Replaces column j's contribution without storing the new bounds in pd. The caller has to store
// them after this call, because the old contribution is read from there.
void prslv_updactbnds(const prslvpar *par, const prsdat *pd, int32_t *ncilax, int32_t *nciuax,
                      double *lax, double *uax, int j, int len, const int32_t *rows,
                      const double *vals, int newkey, double newlower, double newupper,
                      int *count, int32_t *list, int32_t *inlist) {
  const int bk = pd->bkx[j];
  for (int k = 0; k < len; ++k) {
    const int r = rows[k];
    const double a = vals[k];
    const int bkc = pd->bkc[r];
    if (bkc == OPT_BK_FR) continue;
    if (par->loglevel > 10)
      prslv_printcon(par, pd, 0, PRSLV_LBL_CURRENT, r, bkc, pd->blc[r], pd->buc[r]);
    prslv_queue(r, count, list, inlist);
    prslv_contrib(-1, bk, pd->blx[j], pd->bux[j], a, r, ncilax, nciuax, lax, uax);
    prslv_contrib(1, newkey, newlower, newupper, a, r, ncilax, nciuax, lax, uax);
    if (par->loglevel > 10)
      prslv_printcon(par, pd, 0, PRSLV_LBL_MODIFIED, r, bkc, pd->blc[r], pd->buc[r]);
  }
}
