#include <cmath>

#include <algorithm>

#include "optimize/optext.h"
#include "prslv/prslv_post.h"

namespace {

/* A merged column x = xj + alpha*(xk - z) that sits strictly inside its
 * range: j at one of its bounds, else k at one of its own, the first split
 * whose other column stays within tolx of its bounds (the last one tried
 * otherwise).  Every split keeps xj + alpha*xk = x + alpha*z. */
void split_inside(prslv_postctx *c, int j, int k, double alpha, double z, double xbar,
                  double *xj, double *xk) {
  const double pf = c->pf, tolx = c->par->tolx;
  const int bkj = c->bkx[j], bkk = c->bkx[k];
  const double lj = pf * c->blx[j], uj = pf * c->bux[j], lk = pf * c->blx[k],
               uk = pf * c->bux[k];
  auto kfits = [&](double v) { return opt_boundviol(v, bkk, lk, uk) <= tolx; };
  auto jfits = [&](double v) { return opt_boundviol(v, bkj, lj, uj) <= tolx; };
  c->skx[j] = KRV_SK_SUPBAS;
  c->skx[k] = KRV_SK_SUPBAS;
  *xj = xbar;
  *xk = z;
  if (prslv_haslo(bkj)) {
    *xj = lj;
    *xk = (xbar - *xj) / alpha + z;
    if (kfits(*xk)) c->skx[j] = KRV_SK_LOW;
  }
  if (c->skx[j] == KRV_SK_SUPBAS && prslv_hasup(bkj)) {
    *xj = uj;
    *xk = (xbar - *xj) / alpha + z;
    if (kfits(*xk)) c->skx[j] = KRV_SK_UPR;
  }
  if (c->skx[j] == KRV_SK_SUPBAS && prslv_haslo(bkk)) {
    *xk = lk;
    *xj = xbar - alpha * (*xk - z);
    if (jfits(*xj)) c->skx[k] = KRV_SK_LOW;
  }
  if (c->skx[j] == KRV_SK_SUPBAS && c->skx[k] != KRV_SK_LOW && prslv_hasup(bkk)) {
    *xk = uk;
    *xj = xbar - alpha * (*xk - z);
    if (jfits(*xj)) c->skx[k] = KRV_SK_UPR;
  }
}

/* The end adjustment of a constraint's bound duals after y(i) moved by
 * delta. */
void adjust_duals(prslv_postctx *c, int i, double delta) {
  if (c->skc[i] == KRV_SK_FIX) {
    const double u = c->slc[i] - c->suc[i] + delta;
    c->slc[i] = std::max(u, 0.0);
    c->suc[i] = std::max(-u, 0.0);
  } else if (c->skc[i] == KRV_SK_LOW) {
    c->slc[i] += delta;
  } else if (c->skc[i] == KRV_SK_UPR) {
    c->suc[i] -= delta;
  }
}

/* Fixed columns of the removed row: their reduced costs after y(i) moved
 * by di (coefficients a(k,j)/alpha) re-split into bound duals. */
void resplit_fixed(prslv_postctx *c, int cnt, const int32_t *cols, const double *vals,
                   double scale) {
  for (int t = 0; t < cnt; ++t) {
    const int j = cols[t];
    if (c->skx[j] != KRV_SK_FIX) continue;
    const double u = c->slx[j] - vals[t] * scale - c->sux[j];
    c->slx[j] = std::max(u, 0.0);
    c->sux[j] = std::max(-u, 0.0);
  }
}

}  // namespace

/* Column k merged into its duplicate column j (column k = alpha column j)
 * and fixed at z: the merged value x splits into xj and xk within their own
 * bounds. */
int prslv_postdupvar(prslv_postctx *c, const int32_t *ints, const double *dbls, int cnt) {
  const int j = ints[0], k = ints[2];
  POST_ASSERT(c, j != k && j >= 0 && j < c->n && k >= 0 && k < c->n);
  const double alpha = dbls[0];
  const int keyleft = c->bkx[j];
  /* a certificate takes no constant shift */
  const double z = c->pf * c->blx[k];
  c->cx[j] = dbls[1];
  prslv_restorevar(c, j, ints[1], dbls[2], dbls[3]);
  prslv_restorevar(c, k, ints[3], dbls[4], dbls[5]);
  const double pf = c->pf;
  int result = 0;
  c->skx[k] = KRV_SK_UNK;
  const double xbar = c->xx[j];
  double xk = c->xx[k], xj = xbar;
  const int s = c->skx[j];
  if (s == KRV_SK_LOW || s == KRV_SK_UPR) {
    /* k at the bound that builds the merged one */
    const bool klow = (s == KRV_SK_LOW) == (alpha > 0.0);
    if (klow) {
      xk = pf * c->blx[k];
      c->skx[k] = KRV_SK_LOW;
    } else {
      xk = pf * c->bux[k];
      c->skx[k] = KRV_SK_UPR;
    }
    xj = xbar - alpha * (xk - z);
  } else if (s == KRV_SK_SUPBAS || s == OPT_SK_FREEZERO) {
    split_inside(c, j, k, alpha, z, xbar, &xj, &xk);
  } else {
    result = 24;
  }

  const double sl = c->slx[j], su = c->sux[j];
  if (c->skx[j] == KRV_SK_LOW) {
    c->sux[j] = 0.0;
  } else if (c->skx[j] == KRV_SK_UPR) {
    c->slx[j] = 0.0;
  } else {
    c->slx[j] = c->sux[j] = 0.0;
  }
  if (alpha > 0.0) {
    c->slx[k] = alpha * sl;
    c->sux[k] = alpha * su;
  } else {
    c->slx[k] = -alpha * su;
    c->sux[k] = -alpha * sl;
  }

  double w = 0.0;
  if (keyleft == KRV_BK_FR) {
    auto side = [](int bk, double bl, double bu) {
      return prslv_haslo(bk) ? bl : prslv_hasup(bk) ? bu : 0.0;
    };
    w = alpha * side(c->bkx[k], c->blx[k], c->bux[k]) + side(c->bkx[j], c->blx[j], c->bux[j]);
  }
  const int32_t *rows = ints + 4;
  const double *vals = dbls + 6;
  for (int t = 0; t < cnt; ++t) {
    const int r = rows[t];
    const double a = vals[t];
    POST_ASSERT(c, c->bkc[r] != KRV_BK_FR);
    c->xc[r] += ((xj - xbar) / alpha + xk) * a;
    if (w != 0.0) {
      if (prslv_haslo(c->bkc[r])) c->blc[r] += w * a;
      if (prslv_hasup(c->bkc[r])) c->buc[r] += w * a;
    }
  }
  c->xx[k] = xk;
  c->xx[j] = xj;
  POST_ASSERT(c, c->skx[k] != KRV_SK_UNK && c->skx[j] != KRV_SK_UNK);
  return result;
}

/* Constraint k (row k = alpha row i) removed, constraint i kept with the
 * intersection of their ranges: the bound in force moves, with its dual, to
 * the constraint it came from.  y(i) and y(k) change by di and dk with
 * dk = -di/alpha, which leaves every reduced cost as it was. */
int prslv_postdupcon(prslv_postctx *c, const int32_t *ints, const double *dbls, int cnt) {
  const int i = ints[0], k = ints[2];
  POST_ASSERT(c, i >= 0 && i < c->m && k >= 0 && k < c->m);
  const double alpha = dbls[0];
  const int K = c->bkc[i];
  const double L0 = c->blc[i], U0 = c->buc[i];
  prslv_restorecon(c, i, ints[1], dbls[1], dbls[2]);
  prslv_restorecon(c, k, ints[3], dbls[3], dbls[4]);
  const int bki = c->bkc[i], bkk = c->bkc[k];
  const double pf = c->pf, df = c->df, tols = c->par->tols;
  double di = 0.0, dk = 0.0;
  bool adjust = true;

  if (c->skc[i] == KRV_SK_FIX && bki != KRV_BK_FX) {
    /* the two bounds of the fixed range came from different constraints */
    adjust = false;
    /* i keeps the side whose bound is its own; the dual of the other side
     * belongs to k */
    const bool ownlo = prslv_haslo(bki) && L0 == c->blc[i];
    const bool ownup = prslv_hasup(bki) && U0 == c->buc[i];
    bool upr;
    if (ownup != ownlo)
      upr = ownup;
    else if (prslv_haslo(bki) && prslv_hasup(bki))
      upr = c->slc[i] < c->suc[i];
    else
      upr = !prslv_haslo(bki);
    if (alpha >= 0.0) {
      if (upr && !prslv_haslo(bkk)) upr = false;
      else if (!upr && !prslv_hasup(bkk)) upr = true;
    }
    if (upr) {
      c->skc[i] = KRV_SK_UPR;
      const double x = c->slc[i];
      c->slc[i] = 0.0;
      di = -x;
      if (alpha >= 0.0) {
        c->skc[k] = KRV_SK_LOW;
        c->slc[k] += x / alpha;
      } else {
        c->skc[k] = KRV_SK_UPR;
        c->suc[k] -= x / alpha;
      }
    } else {
      c->skc[i] = KRV_SK_LOW;
      const double x = c->suc[i];
      c->suc[i] = 0.0;
      di = x;
      if (alpha >= 0.0) {
        c->skc[k] = KRV_SK_UPR;
        c->suc[k] += x / alpha;
      } else {
        c->skc[k] = KRV_SK_LOW;
        c->slc[k] -= x / alpha;
      }
    }
    if (bkk == KRV_BK_FX) c->skc[k] = KRV_SK_FIX;
    dk = -di / alpha;
  } else if (c->skc[i] == KRV_SK_UPR && !prslv_hasup(bki)) {
    /* the upper bound was k's */
    c->skc[i] = KRV_SK_SUPBAS;
    c->skc[k] = alpha > 0.0 ? KRV_SK_UPR : KRV_SK_LOW;
    const double x = c->suc[i];
    c->suc[i] = 0.0;
    di = x;
    dk = -x / alpha;
  } else if (c->skc[i] == KRV_SK_LOW && !prslv_haslo(bki)) {
    c->skc[i] = KRV_SK_SUPBAS;
    c->skc[k] = alpha >= 0.0 ? KRV_SK_LOW : KRV_SK_UPR;
    const double x = c->slc[i];
    c->slc[i] = 0.0;
    di = -x;
    dk = x / alpha;
  } else {
    auto can_carry = [&](bool lower) {
      if (alpha == 0.0) return prslv_haslo(bkk) || prslv_hasup(bkk);
      return (lower == (alpha > 0.0)) ? prslv_haslo(bkk) : prslv_hasup(bkk);
    };
    auto swap = [&](int kstatus) {
      c->skc[i] = KRV_SK_SUPBAS;
      const double t = c->slc[i] - c->suc[i];
      di += -t;
      dk += t / alpha;
      c->skc[k] = kstatus;
      c->slc[i] = c->suc[i] = 0.0;
    };
    /* C1: the bound in force is a lower one that k can carry */
    if (((c->skc[i] == KRV_SK_LOW && pf * L0 > pf * c->blc[i]) ||
         (c->skc[i] == KRV_SK_UPR && (c->slc[i] - c->suc[i]) * df > tols)) &&
        can_carry(true))
      swap(alpha > 0.0 ? KRV_SK_LOW : KRV_SK_UPR);
    /* C2: the same for an upper one */
    bool swapped2 = false;
    if (((c->skc[i] == KRV_SK_UPR && pf * U0 < pf * c->buc[i]) ||
         (c->skc[i] == KRV_SK_LOW && (c->slc[i] - c->suc[i]) * df < -tols)) &&
        can_carry(false)) {
      swap(alpha > 0.0 ? KRV_SK_UPR : KRV_SK_LOW);
      swapped2 = true;
    }
    /* C3: a side that i's own key lacks moves its dual to k */
    if (!swapped2) {
      if (prslv_hasup(K) && !prslv_hasup(bki)) {
        const double x = c->suc[i];
        di += x;
        dk += -x / alpha;
        (alpha < 0.0 ? c->slc[k] : c->suc[k]) = std::fabs(x / alpha);
        c->suc[i] = 0.0;
      }
      if (prslv_haslo(K) && !prslv_haslo(bki)) {
        const double x = c->slc[i];
        di += -x;
        dk += x / alpha;
        (alpha < 0.0 ? c->suc[k] : c->slc[k]) = std::fabs(x / alpha);
        c->slc[i] = 0.0;
      }
    }
  }

  const int32_t *cols = ints + 4;
  const double *vals = dbls + 5;
  double act = 0.0;
  for (int t = 0; t < cnt; ++t) act += vals[t] * c->xx[cols[t]];
  c->xc[k] = act;
  c->y[i] += di;
  if (adjust) adjust_duals(c, i, di);
  resplit_fixed(c, cnt, cols, vals, di / alpha);
  c->y[k] += dk;
  if (adjust) adjust_duals(c, k, dk);
  resplit_fixed(c, cnt, cols, vals, dk);

  if (c->skc[i] == KRV_SK_UNK || (c->skc[i] == KRV_SK_LOW && !prslv_haslo(bki)))
    POST_FATAL(c, "DUPCON final i");
  if (c->skc[k] == KRV_SK_UNK || (c->skc[k] == KRV_SK_LOW && !prslv_haslo(bkk)))
    POST_FATAL(c, "DUPCON final j");
  return 0;
}
