#include "cpub/maxmin.h"
#include "prslv/prslv_postbas.h"

/* Singleton constraint i on column j (a = a(i,j)), which presolve turned
 * into a bound of j.  The removed constraint was free and basic; when the
 * bound that holds the column is the one the constraint gave it, the
 * constraint goes to that bound and the column takes its position. */
int prslv_basconsin(prslv_basctx *b, const int32_t *ints, const double *dbls) {
  prslv_postctx *c = &b->post;
  const int i = ints[0], j = ints[1], key = ints[2];
  const double a = dbls[4];
  if (c->skc[i] == KRV_SK_SUPBAS) return 24;
  if (c->skc[i] != KRV_SK_BAS) BAS_FATAL(b, "skc[%d]!=SK_BAS(%d)", i, c->skc[i]);
  const int p = b->iinb[i];
  if (!prslv_isbaspos(b, p) || b->bas[p].vt != PIV_SLK || b->bas[p].j != i)
    BAS_FATAL(b, "iinb[i=%d]=%d", i, p);
  prslv_restorecon(c, i, ints[3], dbls[0], dbls[1]);
  prslv_restorevar(c, j, ints[4], dbls[2], dbls[3]);
  c->cx[j] -= c->cc[i] * a;
  c->xc[i] = a * c->xx[j];

  if (c->skx[j] == KRV_SK_FIX) {
    if (c->bkx[j] == KRV_BK_FX) BAS_FATAL(b, "Column was fixed. Hence, the row is empty.");
    const double t = c->slx[j] - c->sux[j];
    c->skx[j] = t >= 0.0 ? KRV_SK_LOW : KRV_SK_UPR;
    c->slx[j] = maxmin_rmax(t, 0.0);
    c->sux[j] = maxmin_rmax(-t, 0.0);
  }
  const bool atlo = c->skx[j] == KRV_SK_LOW && prslv_haslo(key);
  const bool atup = c->skx[j] == KRV_SK_UPR && prslv_hasup(key);
  if (!atlo && !atup) return 0; /* the column's own bound holds it */
  if (c->bkc[i] == KRV_BK_FX)
    c->skc[i] = KRV_SK_FIX;
  else if (atlo)
    c->skc[i] = a > 0.0 ? KRV_SK_LOW : KRV_SK_UPR;
  else
    c->skc[i] = a > 0.0 ? KRV_SK_UPR : KRV_SK_LOW;
  c->y[i] += (c->slx[j] - c->sux[j]) / a;
  const double u = c->df * c->cc[i] + c->y[i];
  c->slc[i] = maxmin_rmax(0.0, u);
  c->suc[i] = maxmin_rmax(0.0, -u);
  c->slx[j] = c->sux[j] = 0.0;
  b->iinb[i] = c->m;
  prslv_basputvar(b, p, j);
  return 0;
}

/* Forcing constraint i whose columns presolve fixed at the bounds it
 * forces.  The interior handler chooses y(i) among the constraint and its
 * columns; the winner is the basic one, in the constraint's position. */
int prslv_basconforce(prslv_basctx *b, const int32_t *ints, const double *dbls) {
  prslv_postctx *c = &b->post;
  const int i = ints[2];
  const int p = b->iinb[i];
  if (c->skc[i] != KRV_SK_BAS || !prslv_isbaspos(b, p)) return 24;
  int pick = -1;
  prslv_postconforce(c, ints, dbls, &pick);
  if (pick < 0) {
    c->skc[i] = KRV_SK_BAS;
    return 0;
  }
  const int j = ints[4 + 3 * pick];
  b->iinb[i] = c->m;
  prslv_basputvar(b, p, j);
  return 0;
}
