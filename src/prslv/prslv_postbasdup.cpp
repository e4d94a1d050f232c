#include <cmath>
#include <initializer_list>

#include "cpub/maxmin.h"
#include "optimize/optext.h"
#include "prslv/prslv_postbas.h"

namespace {

/* A bound-dual pair (lower, upper) from the difference t. */
void bas_splitdual(double t, double *sl, double *su) {
  *sl = maxmin_rmax(t, 0.0);
  *su = maxmin_rmax(-t, 0.0);
}

/* The duals of constraint i move by d with its multiplier. */
void bas_shiftcondual(prslv_postctx *c, int i, double d) {
  c->y[i] += d;
  if (c->skc[i] == KRV_SK_FIX)
    bas_splitdual(c->slc[i] - c->suc[i] + d, &c->slc[i], &c->suc[i]);
  else if (c->skc[i] == KRV_SK_LOW)
    c->slc[i] += d;
  else if (c->skc[i] == KRV_SK_UPR)
    c->suc[i] -= d;
}

}  // namespace

/* Column k was alpha times column j; presolve merged it into j
 * (z = x(j) + alpha (x(k) - b)) and held k fixed at b.  The merged value,
 * status and position split between the two: a nonbasic merged column
 * puts both at bounds, a basic one leaves one of them basic. */
int prslv_basdupvar(prslv_basctx *b, const int32_t *ints, const double *dbls, int cnt) {
  prslv_postctx *c = &b->post;
  const int m = c->m;
  const int j = ints[0], k = ints[2];
  BAS_ASSERT(b, j >= 0 && j < c->n && k >= 0 && k < c->n);
  const double alpha = dbls[0], pf = c->pf, tolx = c->par->tolx;
  c->cx[j] = dbls[1];
  prslv_restorevar(c, j, ints[1], dbls[2], dbls[3]);
  const double bk = c->blx[k];
  prslv_restorevar(c, k, ints[3], dbls[4], dbls[5]);
  const double z = c->xx[j];
  const int sigma = c->skx[j];
  c->skx[k] = KRV_SK_UNK;
  const int keyj = c->bkx[j], keyk = c->bkx[k];
  const double lj = pf * c->blx[j], uj = pf * c->bux[j];
  const double lk = pf * c->blx[k], uk = pf * c->bux[k];
  auto fits = [&](double v, int key, double l, double u) {
    return opt_boundviol(v, key, l, u) <= tolx;
  };
  double xj = z, xk = bk;
  switch (sigma) {
    case KRV_SK_LOW:
    case KRV_SK_UPR: {
      const bool klow = (sigma == KRV_SK_LOW) == (alpha > 0.0);
      c->skx[k] = klow ? KRV_SK_LOW : KRV_SK_UPR;
      xk = klow ? lk : uk;
      xj = z - alpha * (xk - bk);
      break;
    }
    case OPT_SK_FREEZERO: {
      /* each bounded column at a bound; a free one (key 7) takes what keeps
       * z, not an infinite bound */
      const bool freej = keyj == KRV_BK_FR, freek = keyk == KRV_BK_FR;
      if (!freek) {
        c->skx[k] = prslv_haslo(keyk) ? KRV_SK_LOW : KRV_SK_UPR;
        xk = prslv_haslo(keyk) ? lk : uk;
      } else {
        c->skx[k] = OPT_SK_FREEZERO;
      }
      if (!freej) {
        c->skx[j] = prslv_haslo(keyj) ? KRV_SK_LOW : KRV_SK_UPR;
        xj = prslv_haslo(keyj) ? lj : uj;
        if (freek) xk = (z - xj) / alpha + bk;
      } else {
        xj = z - alpha * (xk - bk);
      }
      break;
    }
    case KRV_SK_BAS:
    case KRV_SK_SUPBAS: {
      c->skx[k] = KRV_SK_SUPBAS;
      if (prslv_haslo(keyj)) {
        xj = lj;
        xk = (z - xj) / alpha + bk;
        if (fits(xk, keyk, lk, uk)) c->skx[j] = KRV_SK_LOW, c->skx[k] = sigma;
      }
      if (c->skx[j] == sigma && prslv_hasup(keyj)) {
        xj = uj;
        xk = (z - xj) / alpha + bk;
        if (fits(xk, keyk, lk, uk)) c->skx[j] = KRV_SK_UPR, c->skx[k] = sigma;
      }
      if (c->skx[j] == sigma && prslv_haslo(keyk)) {
        xk = lk;
        xj = z - alpha * (xk - bk);
        if (fits(xj, keyj, lj, uj)) c->skx[k] = KRV_SK_LOW;
      }
      if (c->skx[j] == sigma && c->skx[k] != KRV_SK_LOW && prslv_hasup(keyk)) {
        xk = uk;
        xj = z - alpha * (xk - bk);
        if (fits(xj, keyj, lj, uj)) c->skx[k] = KRV_SK_UPR;
      }
      if (sigma == KRV_SK_BAS) {
        const int p = b->jinb[j];
        if (!prslv_isbaspos(b, p)) BAS_FATAL(b, "Missing a basis variable i=%d", j);
        if (c->skx[j] == KRV_SK_BAS) {
          b->xb[p] = xj;
        } else {
          BAS_ASSERT(b, c->skx[k] == KRV_SK_BAS);
          b->bas[p].j = k;
          b->xb[p] = xk;
          b->jinb[k] = p;
          b->jinb[j] = m;
        }
      }
      break;
    }
    default: BAS_FATAL(b, "Unknown status key");
  }

  const double zl = c->slx[j], zu = c->sux[j];
  if (c->skx[j] == KRV_SK_LOW)
    c->sux[j] = 0.0;
  else if (c->skx[j] == KRV_SK_UPR)
    c->slx[j] = 0.0;
  else
    c->slx[j] = c->sux[j] = 0.0;
  if (alpha > 0.0) {
    c->slx[k] = alpha * zl;
    c->sux[k] = alpha * zu;
  } else {
    c->slx[k] = -alpha * zu;
    c->sux[k] = -alpha * zl;
  }
  const int32_t *rows = ints + 4;
  const double *vals = dbls + 6;
  for (int t = 0; t < cnt; ++t) {
    const int r = rows[t];
    const double ark = vals[t];
    BAS_ASSERT(b, c->bkc[r] != KRV_BK_FR);
    c->xc[r] += ark * ((xj - z) / alpha + xk);
    if (prslv_haslo(c->bkc[r])) c->blc[r] += bk * ark;
    if (prslv_hasup(c->bkc[r])) c->buc[r] += bk * ark;
  }
  c->xx[k] = xk;
  c->xx[j] = xj;
  return 0;
}

/* Constraint k was alpha times constraint i; presolve tightened i by k's
 * bounds and left k free and empty, hence basic.  When i sits at a bound
 * that came from k (or at one its dual does not support), k takes that
 * bound with the dual and i becomes basic in k's position. */
int prslv_basdupcon(prslv_basctx *b, const int32_t *ints, const double *dbls, int cnt) {
  prslv_postctx *c = &b->post;
  const int m = c->m;
  const int i = ints[0], k = ints[2];
  BAS_ASSERT(b, i >= 0 && i < m && k >= 0 && k < m);
  if (c->skc[i] == KRV_SK_SUPBAS || c->skc[k] == KRV_SK_SUPBAS) return 24;
  if (c->skc[k] == KRV_SK_BAS) {
    const int p = b->iinb[k];
    BAS_ASSERT(b, prslv_isbaspos(b, p) && b->bas[p].vt == PIV_SLK && b->bas[p].j == k);
  }
  const double alpha = dbls[0], pf = c->pf, df = c->df, tols = c->par->tols;
  c->bkc[i] = ints[1];
  c->bkc[k] = ints[3];
  const double lo = c->blc[i], up = c->buc[i];
  c->blc[i] = dbls[1];
  c->buc[i] = dbls[2];
  c->blc[k] = dbls[3];
  c->buc[k] = dbls[4];
  double yi = c->y[i], yk = c->y[k];
  const int keyi = c->bkc[i], keyk = c->bkc[k];

  if (prslv_isbaspos(b, b->ainb[i])) {
    BAS_ASSERT(b, c->skc[i] != KRV_SK_BAS && std::fabs(c->cc[i]) <= 1.0e-8);
    const int p = b->ainb[i];
    b->ainb[i] = m;
    c->slc[i] = c->suc[i] = 0.0;
    prslv_basputcon(b, p, i);
  } else {
    BAS_ASSERT(b, keyi != KRV_BK_FR);
    const int ski = c->skc[i];
    if (c->skc[i] == KRV_SK_FIX && keyi != KRV_BK_FX) {
      if (prslv_haslo(keyi) && (!prslv_hasup(keyi) || up < c->buc[i])) c->skc[i] = KRV_SK_LOW;
      if (prslv_hasup(keyi) && (!prslv_haslo(keyi) || lo > c->blc[i])) c->skc[i] = KRV_SK_UPR;
      BAS_ASSERT(b, c->skc[i] != KRV_SK_FIX);
    }
    const double dual = df * (c->slc[i] - c->suc[i]);
    bool exa = false, exb = false;
    if (c->skc[i] == KRV_SK_LOW) {
      if (!prslv_haslo(keyi) || pf * lo > pf * c->blc[i])
        exa = true;
      else
        exb = dual < -tols;
    } else if (c->skc[i] == KRV_SK_UPR) {
      /* the mirror of LOW: k takes an upper side that came from it, or the
       * lower one when the dual points there */
      if (!prslv_hasup(keyi) || pf * up < pf * c->buc[i])
        exb = true;
      else
        exa = dual > tols;
    }
    int kstat = KRV_SK_UNK;
    if (exa) {
      if (alpha > 0.0 && prslv_haslo(keyk))
        kstat = KRV_SK_LOW;
      else if (alpha < 0.0 && prslv_hasup(keyk))
        kstat = KRV_SK_UPR;
    } else if (exb) {
      if (alpha > 0.0 && prslv_hasup(keyk))
        kstat = KRV_SK_UPR;
      else if (alpha < 0.0 && prslv_haslo(keyk))
        kstat = KRV_SK_LOW;
    }
    if (kstat != KRV_SK_UNK) {
      const int p = b->iinb[k];
      if (!prslv_isbaspos(b, p)) {
        c->skc[i] = ski; /* the solution as it came */
        return 24;
      }
      const double t = c->slc[i] - c->suc[i];
      yk += t / alpha;
      yi -= t;
      c->skc[k] = kstat;
      b->iinb[k] = m;
      c->slc[i] = c->suc[i] = 0.0;
      prslv_basputcon(b, p, i);
    }
  }

  const int32_t *cols = ints + 4;
  const double *vals = dbls + 5;
  double xck = 0.0;
  for (int t = 0; t < cnt; ++t) xck += vals[t] * c->xx[cols[t]];
  c->xc[k] = xck;

  const double di = yi - c->y[i];
  bas_shiftcondual(c, i, di);
  const double dk = yk - c->y[k];
  bas_shiftcondual(c, k, dk);
  for (int t = 0; t < cnt; ++t) {
    const int j = cols[t];
    if (c->skx[j] != KRV_SK_FIX) continue;
    bas_splitdual(c->slx[j] - (vals[t] / alpha) * di - vals[t] * dk - c->sux[j], &c->slx[j],
                  &c->sux[j]);
  }

  for (int r : {i, k}) {
    BAS_ASSERT(b, c->skc[r] != KRV_SK_LOW || prslv_haslo(c->bkc[r]));
    if (c->skc[r] == KRV_SK_BAS && b->iinb[r] == m) BAS_FATAL(b, "%s", "");
  }
  return 0;
}
