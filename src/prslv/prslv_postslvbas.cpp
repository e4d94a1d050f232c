#include "cpub/ivector.h"
#include "prslv/prslv_postbas.h"

namespace {

/* A constraint fixed at a value when presolve started: it comes back at
 * that value, on the side its dual points to. */
void bas_confix(prslv_basctx *b, const int32_t *ints, const double *dbls) {
  prslv_postctx *c = &b->post;
  const int i = ints[0];
  prslv_restorecon(c, i, ints[1], dbls[0], dbls[1]);
  c->xc[i] = c->pf * c->blc[i];
  if (c->bkc[i] == KRV_BK_FX)
    c->skc[i] = KRV_SK_FIX;
  else
    c->skc[i] = (c->slc[i] - c->suc[i]) * c->df < 0.0 ? KRV_SK_UPR : KRV_SK_LOW;
}

/* A freed constraint stays basic at its position; its activity is rebuilt
 * from its columns and its cost goes back from them. */
int bas_confree(prslv_basctx *b, const int32_t *ints, const double *dbls, int cnt) {
  prslv_postctx *c = &b->post;
  const int i = ints[0];
  if (c->skc[i] == KRV_SK_SUPBAS || !prslv_isbaspos(b, b->iinb[i])) return 24;
  BAS_ASSERT(b, c->skc[i] == KRV_SK_BAS);
  prslv_restorecon(c, i, ints[1], dbls[0], dbls[1]);
  for (int t = 0; t < cnt; ++t) {
    const int j = ints[2 + t];
    const double a = dbls[2 + t];
    c->cx[j] -= c->cc[i] * a;
    c->xc[i] += a * c->xx[j];
  }
  b->xb[b->iinb[i]] = c->xc[i];
  return 0;
}

/* Enters each basis entry in its map.  0; 24 when an entry is out of range
 * or names an item twice, an item in the list is not basic, or the basic
 * items and artificials do not number m. */
int bas_buildmaps(prslv_basctx *b) {
  const prslv_postctx *c = &b->post;
  const int m = c->m, n = c->n;
  ivec_fill(m, m, b->iinb);
  ivec_fill(n, m, b->jinb);
  ivec_fill(m, m, b->ainb);
  int nbas = 0;
  for (int p = 0; p < m; ++p) {
    const int k = b->bas[p].j;
    int32_t *slot;
    int sk;
    switch (b->bas[p].vt) {
      case PIV_SLK:
        if (k < 0 || k >= m) return 24;
        slot = &b->iinb[k];
        sk = c->skc[k];
        break;
      case PIV_STR:
        if (k < 0 || k >= n) return 24;
        slot = &b->jinb[k];
        sk = c->skx[k];
        break;
      case PIV_ART:
        if (k < 0 || k >= m) return 24;
        slot = &b->ainb[k];
        sk = KRV_SK_BAS;
        ++nbas;
        break;
      default: return 24;
    }
    if (*slot != m || sk != KRV_SK_BAS) return 24;
    *slot = p;
  }
  for (int i = 0; i < m; ++i) nbas += c->skc[i] == KRV_SK_BAS;
  for (int j = 0; j < n; ++j) nbas += c->skx[j] == KRV_SK_BAS;
  return nbas == m ? 0 : 24;
}

}  // namespace

int prslv_postslvbas(const prslvpar *par, const prsdat *pd, prsstat *st, int prosta, int solsta,
                     basis *bas, int32_t *skc, int32_t *skx, double *xb, double *xc, double *xx,
                     double *y, double *slc, double *suc, double *slx, double *sux, int iwsize,
                     int32_t *iwork, int dwsize, double *dwork) {
  (void)prosta;
  prslv_tracebegin(par, pd, "Postsolve basis");
  cputimer t0;
  timeext_start(&t0);

  prslv_basctx b{};
  prslv_postctx &c = b.post;
  c.eh = pd->errhdl;
  b.bas = bas;
  b.xb = xb;
  BAS_ASSERT(&b, pd->numcon == 0 || bas != nullptr);
  int icur = 0, rcur = 0;
  int result = prslv_poststart(&c, par, pd, solsta, skc, skx, xc, xx, y, slc, suc, slx, sux,
                               iwsize, iwork, dwsize, dwork, &icur, &rcur);
  if (result == 0) {
    const int need = c.n + 2 * c.m;
    if (c.iwsize < need) {
      result = 3;
    } else {
      b.iinb = c.iwork;
      b.jinb = c.iwork + c.m;
      b.ainb = c.iwork + c.m + c.n;
      c.iwork += need;
      c.iwsize -= need;
      result = bas_buildmaps(&b);
    }
  }
  if (result == 0) {
    /* a row free in the presolved problem is empty there: the records
     * rebuild its activity from 0 */
    for (int i = 0; i < c.m; ++i)
      if (c.bkc[i] == KRV_BK_FR) xc[i] = 0.0;
  }
  for (int k = 0; result == 0 && k < pd->numrec; ++k) {
    const int32_t *ints = nullptr;
    const double *dbls = nullptr;
    int cnt = 0;
    const int rtype = prslv_popstks(pd, k, &icur, &ints, &rcur, &dbls, &cnt);
    switch (rtype) {
      case RT_CONFIX: bas_confix(&b, ints, dbls); break;
      case RT_CONFREE: result = bas_confree(&b, ints, dbls, cnt); break;
      case RT_CONSIN: result = prslv_basconsin(&b, ints, dbls); break;
      case RT_CONFORCE: result = prslv_basconforce(&b, ints, dbls); break;
      case RT_VARFIX:
      case RT_VARFIXLO:
      case RT_VARFIXUP:
      case RT_VARFIXFREE: result = prslv_postvarfix(&c, rtype, ints, dbls, cnt); break;
      case RT_BLKFIX:
        result = prslv_undoblkfix(pd, c.cc, c.bkc, c.blc, c.buc, c.bkx, c.blx, c.bux, skc, skx,
                                  xc, xx, y, slc, suc, slx, sux, bas, xb, b.iinb, b.jinb, ints,
                                  dbls, c.iwsize, c.iwork, c.dwsize, c.dwork, c.df);
        break;
      case RT_ELIMINATION: result = prslv_baselim(&b, ints, dbls, cnt); break;
      case RT_CONFIXLO:
      case RT_CONFIXUP: prslv_postconfixbound(&c, rtype, ints, dbls); break;
      case RT_VARRELAXLO:
      case RT_VARRELAXUP:
      case RT_VARRELAX: prslv_postvarrelax(&c, rtype, ints, dbls); break;
      case RT_DUPVAR: result = prslv_basdupvar(&b, ints, dbls, cnt); break;
      case RT_DUPCON: result = prslv_basdupcon(&b, ints, dbls, cnt); break;
      case RT_DUPCONANDVAR: result = prslv_basdupconandvar(&b, ints, dbls, cnt); break;
      default: break; /* the snapshots serve the restore of the problem data */
    }
  }

  timeext_elapsed(&st->tmepostslvbas, nullptr, &t0);
  prslv_traceend(par, pd, "Postsolve basis", result, &st->tmepostslvbas);
  return result;
}
