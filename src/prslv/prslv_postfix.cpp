#include <algorithm>

#include "cpub/rvector.h"
#include "optimize/optext.h"
#include "prslv/prslv_post.h"

/* Singleton constraint i on column j turned into bounds of j: the bound
 * that held the column goes back to the constraint with its dual. */
int prslv_postconsin(prslv_postctx *c, const int32_t *ints, const double *dbls) {
  const int i = ints[0], j = ints[1], key = ints[2];
  const double a = dbls[4];
  int result = 0;
  prslv_restorecon(c, i, ints[3], dbls[0], dbls[1]);
  prslv_restorevar(c, j, ints[4], dbls[2], dbls[3]);
  c->cx[j] -= c->cc[i] * a;
  c->xc[i] = a * c->xx[j];

  if (c->skx[j] == KRV_SK_FIX) {
    if (c->bkx[j] == KRV_BK_FX)
      result = 24;
    else
      c->skx[j] = c->slx[j] < c->sux[j] ? KRV_SK_UPR : KRV_SK_LOW;
  }
  const bool fxrow = c->bkc[i] == KRV_BK_FX;
  if (c->skx[j] == KRV_SK_LOW && prslv_haslo(key))
    c->skc[i] = fxrow ? KRV_SK_FIX : a > 0.0 ? KRV_SK_LOW : KRV_SK_UPR;
  else if (c->skx[j] == KRV_SK_UPR && prslv_hasup(key))
    c->skc[i] = fxrow ? KRV_SK_FIX : a > 0.0 ? KRV_SK_UPR : KRV_SK_LOW;
  else
    c->skc[i] = KRV_SK_SUPBAS;
  if (c->skc[i] != KRV_SK_SUPBAS) c->skx[j] = KRV_SK_SUPBAS;

  if (prslv_haslo(key)) {
    const double t = c->slx[j] / a;
    c->y[i] += t;
    if (a > 0.0)
      c->slc[i] += t;
    else
      c->suc[i] -= t;
    c->slx[j] = 0.0;
  }
  if (prslv_hasup(key)) {
    const double t = c->sux[j] / a;
    c->y[i] -= t;
    if (a > 0.0)
      c->suc[i] += t;
    else
      c->slc[i] -= t;
    c->sux[j] = 0.0;
  }
  return result;
}

/* Forcing constraint i whose k columns were fixed at the bounds that its
 * forcing side implies.  The dual t of the constraint is the extreme of
 * the candidates that keep every column's reduced cost on the side of its
 * bound: t = y(i) - (slc(i) - suc(i)) for the constraint itself (unless it
 * is an equality) and, per column, the value of y(i) at which its reduced
 * cost vanishes. */
int prslv_postconforce(prslv_postctx *c, const int32_t *ints, const double *dbls,
                       int *pick) {
  const int k = ints[0], atlower = ints[1], i = ints[2];
  prslv_restorecon(c, i, ints[3], dbls[0], dbls[1]);
  if (atlower ? !prslv_haslo(c->bkc[i]) : !prslv_hasup(c->bkc[i])) POST_FATAL(c, "%s", "");
  const int32_t *trip = ints + 4, *rows = ints + 4 + 3 * k;
  const double *bnds = dbls + 2, *vals = dbls + 2 + 2 * k;
  for (int t = 0; t < k; ++t) {
    prslv_restorevar(c, trip[3 * t], trip[3 * t + 2], bnds[2 * t], bnds[2 * t + 1]);
  }

  bool have = false;
  double cand = 0.0;
  int best = -1;
  if (c->bkc[i] == KRV_BK_FX) {
    c->skc[i] = KRV_SK_FIX;
  } else {
    cand = c->y[i] - (c->slc[i] - c->suc[i]);
    have = true;
    c->skc[i] = atlower ? KRV_SK_LOW : KRV_SK_UPR;
  }
  const double yold = c->y[i];
  int off = 0;
  for (int t = 0; t < k; ++t) {
    const int j = trip[3 * t], cnt = trip[3 * t + 1];
    const int32_t *r = rows + off;
    const double *v = vals + off;
    POST_ASSERT(c, cnt >= 1 && r[0] == i);
    const double aij = v[0];
    /* the reduced cost at y(i) = 0 of this entry: the other rows' duals */
    const double q = rvec_gatherdot(cnt, v, r, c->y) - aij * yold;
    const double ratio = ((c->slx[j] - c->sux[j]) - q) / aij;
    double b;
    if (atlower) {
      if (aij > 0.0)
        b = c->bux[j], c->skx[j] = KRV_SK_UPR;
      else
        b = c->blx[j], c->skx[j] = KRV_SK_LOW;
      if (!have || ratio > cand) cand = ratio, best = t;
    } else {
      if (aij > 0.0)
        b = c->blx[j], c->skx[j] = KRV_SK_LOW;
      else
        b = c->bux[j], c->skx[j] = KRV_SK_UPR;
      if (!have || ratio < cand) cand = ratio, best = t;
    }
    have = true;
    c->xx[j] = c->pf * b;
    for (int l = 1; l < cnt; ++l) {
      const int rl = r[l];
      if (prslv_haslo(c->bkc[rl])) c->blc[rl] += b * v[l];
      if (prslv_hasup(c->bkc[rl])) c->buc[rl] += b * v[l];
    }
    off += cnt;
  }
  if (!have) POST_FATAL(c, "No y bound");
  if (pick) *pick = best;
  c->y[i] = cand;
  const double u = c->df * c->cc[i] + cand;
  if (c->skc[i] == KRV_SK_LOW) {
    c->slc[i] = u;
    c->suc[i] = 0.0;
  } else if (c->skc[i] == KRV_SK_UPR) {
    c->slc[i] = 0.0;
    c->suc[i] = -u;
  } else {
    c->slc[i] = std::max(u, 0.0);
    c->suc[i] = std::max(-u, 0.0);
  }

  off = 0;
  for (int t = 0; t < k; ++t) {
    const int j = trip[3 * t], cnt = trip[3 * t + 1];
    const int32_t *r = rows + off;
    const double *v = vals + off;
    rvec_scatteraxpy(cnt, c->xx[j], v, r, c->xc);
    const double q = rvec_gatherdot(cnt, v, r, c->y);
    const double d = c->slx[j] - c->sux[j];
    if (c->skx[j] == KRV_SK_LOW) {
      c->slx[j] = d - q;
      c->sux[j] = 0.0;
    } else {
      c->sux[j] = q - d;
      c->slx[j] = 0.0;
    }
    off += cnt;
  }
  return 0;
}

/* Column j fixed at a value t (type 4), at its lower bound (9), at its
 * upper bound (10) or, free, at 0 (15).  Its value is in the solution
 * already; its entries go back into the row bounds and activities, and its
 * reduced cost splits into the bound duals. */
int prslv_postvarfix(prslv_postctx *c, int rtype, const int32_t *ints, const double *dbls,
                     int cnt) {
  const int j = ints[0];
  c->bkx[j] = ints[1];
  double t;
  const double *vals;
  switch (rtype) {
    case RT_VARFIX:
      t = c->blx[j];
      c->blx[j] = dbls[0];
      c->bux[j] = dbls[1];
      vals = dbls + 2;
      break;
    case RT_VARFIXLO:
      t = c->blx[j];
      c->bux[j] = dbls[0];
      c->skx[j] = KRV_SK_LOW;
      vals = dbls + 1;
      break;
    case RT_VARFIXUP:
      t = c->bux[j];
      c->blx[j] = dbls[0];
      c->skx[j] = KRV_SK_UPR;
      vals = dbls + 1;
      break;
    default:
      t = 0.0;
      c->bkx[j] = KRV_BK_FR;
      c->blx[j] = -PRSLV_INF;
      c->bux[j] = PRSLV_INF;
      c->skx[j] = OPT_SK_FREEZERO;
      vals = dbls + 1;
      break;
  }
  const int32_t *rows = ints + 2;
  double s = 0.0;
  for (int l = 0; l < cnt; ++l) {
    const int r = rows[l];
    const double a = vals[l];
    if (prslv_haslo(c->bkc[r])) c->blc[r] += t * a;
    if (prslv_hasup(c->bkc[r])) c->buc[r] += t * a;
    if (c->bkc[r] == KRV_BK_FR)
      c->cx[j] -= c->cc[r] * a;
    else
      s += c->y[r] * a;
    c->xc[r] += a * c->pf * t;
  }
  const double d = (c->slx[j] - c->sux[j]) - s;
  const int key = c->bkx[j];
  if (key == KRV_BK_FR) {
    c->skx[j] = OPT_SK_FREEZERO;
    c->slx[j] = c->sux[j] = 0.0;
  } else if (key == KRV_BK_FX) {
    if (rtype == RT_VARFIX) c->skx[j] = KRV_SK_FIX;
    c->slx[j] = std::max(d, 0.0);
    c->sux[j] = std::max(-d, 0.0);
  } else if (d < 0.0) {
    c->slx[j] = 0.0;
    c->sux[j] = -d;
    if (rtype == RT_VARFIX) c->skx[j] = KRV_SK_UPR;
  } else {
    c->slx[j] = d;
    c->sux[j] = 0.0;
    if (rtype == RT_VARFIX) c->skx[j] = KRV_SK_LOW;
  }
  if ((c->skx[j] == KRV_SK_UPR && !prslv_hasup(key)) ||
      (c->skx[j] == KRV_SK_LOW && !prslv_haslo(key))) {
    opt_printvar("xx", (unsigned)j, c->xx[j], key, c->blx[j], c->bux[j]);
    POST_FATAL(c, "skx[%d]=%d error", j, c->skx[j]);
  }
  return 0;
}
