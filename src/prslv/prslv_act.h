/* Activity bounds of a row: the lower bound is lax[i] when ncilax[i] = 0,
 * else -infinity; the upper one uax[i] when nciuax[i] = 0, else +infinity.
 * Column j adds a*blx (a > 0) or a*bux (a < 0) to the lower bound and
 * a*bux (a > 0) or a*blx (a < 0) to the upper one, each term infinite
 * (counted) when its key lacks that side; a = 0 adds nothing. */
#ifndef KORVA_PRSLV_PRSLV_ACT_H
#define KORVA_PRSLV_PRSLV_ACT_H

#include "prslv/prslv.h"

/* Adds (sign 1) or takes out (sign -1) the contribution of a column with
 * key bk and bounds bl, bu through coefficient a in row i. */
inline void prslv_contrib(int sign, int bk, double bl, double bu, double a, int i,
                          int32_t *ncilax, int32_t *nciuax, double *lax, double *uax) {
  if (a == 0.0) return;
  const bool lo = prslv_haslo(bk), up = prslv_hasup(bk);
  const bool lside = a > 0.0 ? lo : up, uside = a > 0.0 ? up : lo;
  const double lb = a > 0.0 ? bl : bu, ub = a > 0.0 ? bu : bl;
  if (lside)
    lax[i] += sign * (a * lb);
  else
    ncilax[i] += sign;
  if (uside)
    uax[i] += sign * (a * ub);
  else
    nciuax[i] += sign;
}

/* Puts row i on the optional queue: list[(*count)++] unless inlist[i] is
 * set; inlist[i] = 1. */
inline void prslv_queue(int i, int *count, int32_t *list, int32_t *inlist) {
  if (count && (!inlist || inlist[i] == 0)) list[(*count)++] = i;
  if (inlist) inlist[i] = 1;
}

/* Row i free, its sides open. */
inline void prslv_openrow(prsdat *pd, int i) {
  pd->bkc[i] = OPT_BK_FR;
  pd->blc[i] = -PRSLV_INF;
  pd->buc[i] = PRSLV_INF;
}

#endif
