#include <algorithm>

#include "optimize/optext.h"
#include "prslv/prslv_post.h"

/* Column j substituted out through constraint i (a = a(i,j)): x(j) comes
 * back from the constraint's activity, y(i) from column j's reduced cost.
 * Three forms: the equality kept with column j's bounds (keep flag), an
 * equality removed, an inequality whose activity column j carried. */
int prslv_postelim(prslv_postctx *c, const int32_t *ints, const double *dbls, int cnt) {
  const int i = ints[0], j = ints[1], p = ints[2], q = ints[3], keep = ints[4];
  const int oldbkc = ints[5];
  POST_ASSERT(c, i >= 0 && i < c->m && j >= 0 && j < c->n && p >= 1 && q >= 1 &&
                     p + q - 1 == cnt);
  const double ccold = dbls[0], blcold = dbls[1], bucold = dbls[2], cxold = dbls[3];
  const int32_t *rcols = ints + 7, *crows = ints + 7 + p;
  const double *rvals = dbls + 6, *cvals = dbls + 6 + p;

  double a = 0.0;
  for (int t = 0; t < p; ++t)
    if (rcols[t] == j) a = rvals[t];
  POST_ASSERT(c, a != 0.0);
  const double qj = cxold / a;
  double s = 0.0;
  for (int t = 0; t < p; ++t) {
    const int k = rcols[t];
    if (c->bkx[k] != KRV_BK_FX) c->cx[k] += rvals[t] * qj;
    if (k != j) s += rvals[t] * c->xx[k];
  }
  c->cx[j] = cxold;
  c->cc[i] = ccold;

  if (keep) {
    /* the kept equality carried column j's bounds */
    const int sk = c->skc[i];
    c->skx[j] = sk == KRV_SK_LOW || sk == KRV_SK_UPR               ? sk
                : sk == KRV_SK_BAS || sk == KRV_SK_SUPBAS ? KRV_SK_SUPBAS
                                                                   : KRV_SK_UNK;
    c->skc[i] = KRV_SK_FIX;
    c->xc[i] = c->pf * blcold;
    c->slx[j] += c->slc[i];
    c->sux[j] += c->suc[i];
  } else {
    if (oldbkc == KRV_BK_FX) {
      c->skc[i] = KRV_SK_FIX;
      c->xc[i] = c->pf * blcold;
    } else {
      c->skc[i] = c->skx[j];
      c->xc[i] = c->xx[j];
    }
    c->slc[i] = c->slx[j];
    c->suc[i] = c->sux[j];
    c->skx[j] = KRV_SK_SUPBAS;
    c->slx[j] = c->sux[j] = 0.0;
  }
  c->xx[j] = (c->xc[i] - s) / a;
  c->y[i] = (c->df * cxold + c->sux[j] - c->slx[j]) / a;

  const bool fx = oldbkc == KRV_BK_FX;
  const double g = fx ? blcold / a : 0.0, h = fx ? bucold / a : 0.0;
  for (int t = 0; t < q - 1; ++t) {
    const int r = crows[t];
    const double arj = cvals[t];
    if (r == i) POST_FATAL(c, "%s", "");
    c->y[i] -= arj * c->y[r] / a;
    c->xc[r] += c->pf * g * arj;
    if (prslv_haslo(c->bkc[r])) c->blc[r] += g * arj;
    if (prslv_hasup(c->bkc[r])) c->buc[r] += h * arj;
  }
  if (fx) {
    const double u = c->df * c->cc[i] + c->y[i];
    c->slc[i] = std::max(u, 0.0);
    c->suc[i] = std::max(-u, 0.0);
  }
  prslv_restorecon(c, i, oldbkc, blcold, bucold);
  prslv_restorevar(c, j, ints[6], dbls[4], dbls[5]);
  return 0;
}

/* Constraint i with its column singleton j (a = a(i,j)), which acted as a
 * slack of the widened constraint: column j takes the value that brings the
 * activity w of the other columns back inside the constraint's own bounds. */
int prslv_postdupconandvar(prslv_postctx *c, const int32_t *ints, const double *dbls,
                           int cnt) {
  const int i = ints[0], j = ints[2];
  POST_ASSERT(c, i >= 0 && i < c->m && j >= 0 && j < c->n);
  const int keyleft = c->bkc[i];
  prslv_restorecon(c, i, ints[1], dbls[0], dbls[1]);
  prslv_restorevar(c, j, ints[3], dbls[4], dbls[5]);
  c->cx[j] = dbls[2];
  const double a = dbls[3];
  POST_ASSERT(c, a != 0.0);
  if (cnt > 0) {
    POST_ASSERT(c, keyleft == KRV_BK_FR);
    for (int t = 0; t < cnt; ++t) {
      const int k = ints[4 + t];
      const double aik = dbls[6 + t];
      c->cx[k] -= c->cc[i] * aik;
      c->xc[i] += aik * c->xx[k];
    }
  }
  const int bkc = c->bkc[i], bkx = c->bkx[j];
  const double pf = c->pf;
  c->skx[j] = KRV_SK_UNK;
  const double w = c->xc[i];
  /* x clamped into the column's pf-scaled bounds */
  auto clamp = [&](double x) {
    if (prslv_hasup(bkx) && x >= pf * c->bux[j]) {
      c->skx[j] = KRV_SK_UPR;
      return pf * c->bux[j];
    }
    if (prslv_haslo(bkx) && x <= pf * c->blx[j]) {
      c->skx[j] = KRV_SK_LOW;
      return pf * c->blx[j];
    }
    return x;
  };
  const double L = pf * c->blc[i], U = pf * c->buc[i];
  if (prslv_haslo(bkc) && w <= L) {
    const double x = clamp((L - w) / a);
    c->xx[j] = x;
    c->xc[i] = w + a * x;
    if (c->skc[i] == KRV_SK_LOW) {
      c->skx[j] = a > 0.0 ? KRV_SK_UPR : KRV_SK_LOW;
    } else if (c->skx[j] == KRV_SK_UNK) {
      c->skc[i] = KRV_SK_LOW;
      c->skx[j] = KRV_SK_SUPBAS;
    }
  } else if (prslv_hasup(bkc) && w >= U) {
    const double x = clamp((U - w) / a);
    c->xx[j] = x;
    c->xc[i] = w + a * x;
    if (c->skc[i] == KRV_SK_UPR) {
      c->skx[j] = a > 0.0 ? KRV_SK_LOW : KRV_SK_UPR;
    } else if (c->skx[j] == KRV_SK_UNK) {
      c->skc[i] = KRV_SK_UPR;
      c->skx[j] = KRV_SK_SUPBAS;
    }
  } else {
    if (opt_boundviol(0.0, bkx, c->blx[j], c->bux[j]) <= 0.0) {
      c->xx[j] = 0.0;
      c->skx[j] = KRV_SK_SUPBAS;
    } else {
      /* zero lies outside the column's bounds: the bound nearer zero, which
       * keeps the activity inside the constraint's bounds */
      bool upper = bkx == KRV_BK_UP;
      if (prslv_haslo(bkx) && prslv_hasup(bkx)) upper = !(c->blx[j] > 0.0);
      if (upper) {
        c->xx[j] = pf * c->bux[j];
        c->skx[j] = KRV_SK_UPR;
      } else {
        c->xx[j] = pf * c->blx[j];
        c->skx[j] = KRV_SK_LOW;
      }
      c->xc[i] += a * c->xx[j];
    }
  }
  const double d = c->df * c->cx[j] - a * c->y[i];
  c->slx[j] = prslv_haslo(bkx) ? std::max(d, 0.0) : 0.0;
  c->sux[j] = prslv_hasup(bkx) ? std::max(-d, 0.0) : 0.0;
  return 0;
}
