#include "cpub/maxmin.h"
#include "optimize/optext.h"
#include "prslv/prslv_postbas.h"

/* Column j substituted out through pivot constraint i (a = a(i,j)).  The
 * presolved problem held one item for the pair: column j standing for the
 * constraint's activity (an inequality), or the constraint with j's
 * shifted bounds (an equality kept, flag f), or nothing but the free row
 * (an equality removed).  The constraint takes back what stood for it,
 * and column j, computed from the row, becomes basic in the constraint's
 * former position unless it sits at a bound the kept equality carried. */
int prslv_baselim(prslv_basctx *b, const int32_t *ints, const double *dbls, int cnt) {
  prslv_postctx *c = &b->post;
  const int m = c->m;
  const int i = ints[0], j = ints[1], nr = ints[2], q = ints[3], f = ints[4];
  const int oldbkc = ints[5];
  BAS_ASSERT(b, i >= 0 && i < m && j >= 0 && j < c->n && nr + q - 1 == cnt && q >= 1);
  const double ccold = dbls[0], blcold = dbls[1], bucold = dbls[2], cxold = dbls[3];
  const int32_t *rcols = ints + 7, *crows = ints + 7 + nr;
  const double *rvals = dbls + 6, *cvals = dbls + 6 + nr;

  if (c->skx[j] == KRV_SK_BAS && !prslv_isbaspos(b, b->jinb[j])) BAS_FATAL(b, "jinb");
  double a = 0.0;
  for (int t = 0; t < nr; ++t)
    if (rcols[t] == j) a = rvals[t];
  if (nr < 1 || a == 0.0) BAS_FATAL(b, "aij==0.0");
  double s = 0.0;
  for (int t = 0; t < nr; ++t)
    if (rcols[t] != j) s += rvals[t] * c->xx[rcols[t]];

  const int p = b->iinb[i], sigma = c->skc[i];
  if (sigma == KRV_SK_BAS && !prslv_isbaspos(b, p)) return 24;
  if (f != 0) {
    if (sigma == KRV_SK_SUPBAS) return 24;
    if (sigma != KRV_SK_UPR && sigma != KRV_SK_LOW && sigma != KRV_SK_BAS)
      BAS_FATAL(b, "skc[%d]=%d", i, sigma);
  }
  /* column j ends super-basic exactly when f = 0 or sigma is basic, and then
   * needs the constraint's position */
  if ((f == 0 || sigma == KRV_SK_BAS) && !prslv_isbaspos(b, p))
    BAS_FATAL(b, "pos is out of range. pos: %d numcon: %d pivi: %d", p, m, i);

  if (oldbkc == KRV_BK_FX) {
    c->skc[i] = KRV_SK_FIX;
    b->iinb[i] = m;
    c->xc[i] = c->pf * blcold;
    c->slc[i] = c->slx[j];
    c->suc[i] = c->sux[j];
  } else {
    if (c->skx[j] == KRV_SK_BAS) {
      const int qp = b->jinb[j];
      b->jinb[j] = m;
      b->iinb[i] = qp;
      b->bas[qp].vt = PIV_SLK;
      b->bas[qp].j = i;
    } else {
      b->iinb[i] = m;
    }
    c->skc[i] = c->skx[j];
    c->xc[i] = c->xx[j];
    c->slc[i] = c->slx[j];
    c->suc[i] = c->sux[j];
  }
  /* the pivot column's cost goes back from the row's other columns */
  const double qj = cxold / a;
  for (int t = 0; t < nr; ++t)
    if (c->bkx[rcols[t]] != KRV_BK_FX) c->cx[rcols[t]] += rvals[t] * qj;
  c->cx[j] = cxold;
  c->cc[i] = ccold;
  c->xx[j] = (c->xc[i] - s) / a;

  if (f == 0 || sigma == KRV_SK_BAS) {
    c->skx[j] = KRV_SK_SUPBAS;
    c->slx[j] = c->sux[j] = 0.0;
  } else if (sigma == KRV_SK_UPR) {
    c->skx[j] = KRV_SK_UPR;
    c->slx[j] = 0.0;
    c->sux[j] = -c->y[i];
  } else {
    c->skx[j] = KRV_SK_LOW;
    c->slx[j] = c->y[i];
    c->sux[j] = 0.0;
  }
  c->y[i] = (c->df * cxold - (c->slx[j] - c->sux[j])) / a;

  const bool fx = oldbkc == KRV_BK_FX;
  const double hl = fx ? blcold / a : 0.0, hu = fx ? bucold / a : 0.0;
  const double hx = fx ? c->pf * blcold / a : 0.0;
  for (int t = 0; t < q - 1; ++t) {
    const int r = crows[t];
    const double arj = cvals[t];
    if (r == i) BAS_FATAL(b, "%s", "");
    c->y[i] -= arj * c->y[r] / a;
    c->xc[r] += hx * arj;
    if (prslv_haslo(c->bkc[r])) c->blc[r] += hl * arj;
    if (prslv_hasup(c->bkc[r])) c->buc[r] += hu * arj;
  }
  if (fx) {
    const double u = c->df * c->cc[i] + c->y[i];
    c->slc[i] = maxmin_rmax(u, 0.0);
    c->suc[i] = maxmin_rmax(-u, 0.0);
  }
  if (c->skx[j] == KRV_SK_SUPBAS) prslv_basputvar(b, p, j);
  prslv_restorecon(c, i, oldbkc, blcold, bucold);
  prslv_restorevar(c, j, ints[6], dbls[4], dbls[5]);

  if (c->skx[j] == KRV_SK_UPR && !prslv_hasup(c->bkx[j])) BAS_FATAL(b, "skx");
  if (c->skc[i] == KRV_SK_FIX && c->bkc[i] != KRV_BK_FX) BAS_FATAL(b, "%s", "");
  if (c->skc[i] == KRV_SK_BAS && b->iinb[i] == m) BAS_FATAL(b, "iinb[pivi]==numcon pivi=%d", i);
  return 0;
}

/* Constraint i removed with column j, its only entry being a = a(i,j); the
 * column acted as a slack of the constraint, whose bounds presolve widened
 * by the column's range.  The column takes the value that brings the
 * activity s of the other columns back inside the constraint's own
 * bounds; when that value lies strictly inside the column's bounds the
 * column is basic in the constraint's position. */
int prslv_basdupconandvar(prslv_basctx *b, const int32_t *ints, const double *dbls, int cnt) {
  prslv_postctx *c = &b->post;
  const int m = c->m;
  const int i = ints[0], j = ints[2];
  BAS_ASSERT(b, i >= 0 && i < m && j >= 0 && j < c->n);
  prslv_restorecon(c, i, ints[1], dbls[0], dbls[1]);
  prslv_restorevar(c, j, ints[3], dbls[4], dbls[5]);
  c->cx[j] = dbls[2];
  const double a = dbls[3];
  BAS_ASSERT(b, c->bkc[i] != KRV_BK_FR || c->skc[i] == KRV_SK_BAS);
  for (int t = 0; t < cnt; ++t) {
    const int k = ints[4 + t];
    const double aik = dbls[6 + t];
    c->cx[k] -= c->cc[i] * aik;
    c->xc[i] += aik * c->xx[k];
  }
  const double s = c->xc[i], pf = c->pf;
  const int bkc = c->bkc[i], bkx = c->bkx[j];
  const double L = pf * c->blc[i], U = pf * c->buc[i];
  const double lj = pf * c->blx[j], uj = pf * c->bux[j];
  c->skx[j] = KRV_SK_UNK;
  /* the column's value clipped into its bounds, the upper one first */
  auto clip = [&](double x) {
    if (prslv_hasup(bkx) && x >= uj) {
      c->skx[j] = KRV_SK_UPR;
      return uj;
    }
    if (prslv_haslo(bkx) && x <= lj) {
      c->skx[j] = KRV_SK_LOW;
      return lj;
    }
    return x;
  };
  if (prslv_haslo(bkc) && s <= L) {
    c->xx[j] = clip((L - s) / a);
    c->xc[i] = s + a * c->xx[j];
    if (c->skc[i] == KRV_SK_LOW) {
      c->skx[j] = a > 0.0 ? KRV_SK_UPR : KRV_SK_LOW;
    } else if (c->skx[j] == KRV_SK_UNK) {
      c->skc[i] = KRV_SK_LOW;
      c->skx[j] = KRV_SK_BAS;
    }
  } else if (prslv_hasup(bkc) && s >= U) {
    c->xx[j] = clip((U - s) / a);
    c->xc[i] = s + a * c->xx[j];
    if (c->skc[i] == KRV_SK_UPR) {
      c->skx[j] = a > 0.0 ? KRV_SK_LOW : KRV_SK_UPR;
    } else if (c->skx[j] == KRV_SK_UNK) {
      c->skc[i] = KRV_SK_UPR;
      c->skx[j] = KRV_SK_BAS;
    }
  } else {
    bool upper;
    if (bkx == KRV_BK_FR) {
      upper = false;
    } else if (prslv_haslo(bkx) && prslv_hasup(bkx)) {
      /* the bound that keeps the activity nearer the constraint's bounds;
       * on a tie the sign of the reduced cost, then the lower bound */
      const double vl = opt_boundviol(s + a * lj, bkc, L, U);
      const double vu = opt_boundviol(s + a * uj, bkc, L, U);
      upper = vu < vl || (vu == vl && c->df * c->cx[j] - a * c->y[i] < 0.0);
    } else {
      upper = bkx == KRV_BK_UP;
    }
    if (bkx == KRV_BK_FR) {
      c->xx[j] = 0.0;
      c->skx[j] = OPT_SK_FREEZERO;
    } else if (upper) {
      c->xx[j] = uj;
      c->skx[j] = KRV_SK_UPR;
    } else {
      c->xx[j] = lj;
      c->skx[j] = KRV_SK_LOW;
    }
    c->xc[i] = s + a * c->xx[j];
  }
  const double d = c->df * c->cx[j] - a * c->y[i];
  c->slx[j] = prslv_haslo(bkx) ? maxmin_rmax(d, 0.0) : 0.0;
  c->sux[j] = prslv_hasup(bkx) ? maxmin_rmax(-d, 0.0) : 0.0;
  if (c->skx[j] == KRV_SK_BAS) {
    const int p = b->iinb[i];
    if (!prslv_isbaspos(b, p))
      BAS_FATAL(b, "PRIDUPCONANDVARBAS i: %d iinb: %d numcon: %d skc: %d\n", i, p, m, c->skc[i]);
    b->iinb[i] = m;
    prslv_basputvar(b, p, j);
  }
  return 0;
}
