/*
 * Turns a solution of the presolved problem into one of the problem presolve was given, by undoing
 * the stacked records from the newest to the oldest. prslv_poststart sets up a context whose
 * bounds and costs are copies in the caller's work space, and the record handlers update those
 * copies together with the caller's solution vectors. The order matters because a record may read
 * values rebuilt by those undone before it. A nonzero result stops the walk and leaves the vectors
 * partly restored.
 */
#include "prslv/prslv_post.h"

namespace {

/* A constraint fixed at a value when presolve started. */
void post_confix(prslv_postctx *c, const int32_t *ints, const double *dbls) {
  const int i = ints[0];
  prslv_restorecon(c, i, ints[1], dbls[0], dbls[1]);
  // With df 0 this is 0 and the lower side is taken. With slc 0, suc 2 and df 1 it is -2, which
  // selects the upper side if the restored key has one.
  const double d = (c->slc[i] - c->suc[i]) * c->df;
  if (d >= 0.0 || !prslv_hasup(c->bkc[i])) {
    c->skc[i] = KRV_SK_LOW;
    c->xc[i] = c->pf * c->blc[i];
  } else {
    c->skc[i] = KRV_SK_UPR;
    c->xc[i] = c->pf * c->buc[i];
  }
}

/* A freed constraint: its cost goes back from its columns, and its
 * activity is rebuilt from them; its duals are those of a free row. */
void post_confree(prslv_postctx *c, const int32_t *ints, const double *dbls, int cnt) {
  const int i = ints[0];
  // Has to come first, since the status below depends on the restored key.
  prslv_restorecon(c, i, ints[1], dbls[0], dbls[1]);
  c->skc[i] = c->bkc[i] == KRV_BK_FX ? KRV_SK_FIX : KRV_SK_SUPBAS;
  for (int t = 0; t < cnt; ++t) {
    const int j = ints[2 + t];
    const double a = dbls[2 + t];
    // Reverses a cost shift: with cc 3, a 2 and cx 10 the cost returns to 4. The activity sum
    // relies on xx[j] being restored already and on xc[i] having been reset to 0.
    c->cx[j] -= c->cc[i] * a;
    c->xc[i] += a * c->xx[j];
  }
}

}  // namespace

// Binds the context to the caller's vectors and has the work space split; c->iwork and c->dwork
// then point behind the copies. The setup's result passes through: 3 for too few ints, 2 for too
// few doubles.
int prslv_poststart(prslv_postctx *c, const prslvpar *par, const prsdat *pd, int solsta,
                    int32_t *skc, int32_t *skx, double *xc, double *xx, double *y, double *slc,
                    double *suc, double *slx, double *sux, int iwsize, int32_t *iwork,
                    int dwsize, double *dwork, int *icur, int *rcur) {
  c->par = par;
  c->pd = pd;
  c->eh = pd->errhdl;
  c->m = pd->numcon;
  c->n = pd->numvar;
  c->skc = skc;
  c->skx = skx;
  c->xc = xc;
  c->xx = xx;
  c->y = y;
  c->slc = slc;
  c->suc = suc;
  c->slx = slx;
  c->sux = sux;
  double cfix = 0.0;
  return prslv_postsetup(pd, solsta, iwsize, iwork, dwsize, dwork, &cfix, &c->cc, &c->cx,
                         &c->bkc, &c->blc, &c->buc, &c->bkx, &c->blx, &c->bux, &c->iwsize,
                         &c->iwork, &c->dwsize, &c->dwork, &c->pf, &c->df, icur, rcur);
}

int prslv_postsolve(const prslvpar *par, const prsdat *pd, prsstat *st, int solsta, int32_t *skc,
                    int32_t *skx, double *xc, double *xx, double *y, double *slc, double *suc,
                    double *slx, double *sux, int iwsize, int32_t *iwork, int dwsize,
                    double *dwork) {
  prslv_tracebegin(par, pd, "Postsolve");
  cputimer t0;
  timeext_start(&t0);

  prslv_postctx c{};
  int icur = 0, rcur = 0;
  int result = prslv_poststart(&c, par, pd, solsta, skc, skx, xc, xx, y, slc, suc, slx, sux,
                               iwsize, iwork, dwsize, dwork, &icur, &rcur);
  if (result == 0) {
    /* A row free in the presolved problem is empty there: its activity is
     * rebuilt from the records, so it starts from 0 and nothing counts
     * twice. */
    for (int i = 0; i < c.m; ++i)
      if (c.bkc[i] == KRV_BK_FR) xc[i] = 0.0;
  }
  // icur and rcur move down the stacks along with k, so no record can be skipped or visited out of
  // turn.
  for (int k = 0; result == 0 && k < pd->numrec; ++k) {
    const int32_t *ints = nullptr;
    const double *dbls = nullptr;
    int cnt = 0;
    const int rtype = prslv_popstks(pd, k, &icur, &ints, &rcur, &dbls, &cnt);
    switch (rtype) {
      case RT_CONFIX: post_confix(&c, ints, dbls); break;
      case RT_CONFREE: post_confree(&c, ints, dbls, cnt); break;
      case RT_CONSIN: result = prslv_postconsin(&c, ints, dbls); break;
      case RT_CONFORCE: result = prslv_postconforce(&c, ints, dbls, nullptr); break;
      case RT_VARFIX:
      case RT_VARFIXLO:
      case RT_VARFIXUP:
      case RT_VARFIXFREE: result = prslv_postvarfix(&c, rtype, ints, dbls, cnt); break;
      case RT_BLKFIX:
        // The four nulls stand where the basis postsolve passes its basis, basic values and
        // position maps.
        result = prslv_undoblkfix(pd, c.cc, c.bkc, c.blc, c.buc, c.bkx, c.blx, c.bux, skc, skx,
                                  xc, xx, y, slc, suc, slx, sux, nullptr, nullptr, nullptr,
                                  nullptr, ints, dbls, c.iwsize, c.iwork, c.dwsize, c.dwork,
                                  c.df);
        break;
      case RT_ELIMINATION: result = prslv_postelim(&c, ints, dbls, cnt); break;
      case RT_CONFIXLO:
      case RT_CONFIXUP: prslv_postconfixbound(&c, rtype, ints, dbls); break;
      case RT_VARRELAXLO:
      case RT_VARRELAXUP:
      case RT_VARRELAX: prslv_postvarrelax(&c, rtype, ints, dbls); break;
      case RT_DUPVAR: result = prslv_postdupvar(&c, ints, dbls, cnt); break;
      case RT_DUPCON: result = prslv_postdupcon(&c, ints, dbls, cnt); break;
      case RT_DUPCONANDVAR: result = prslv_postdupconandvar(&c, ints, dbls, cnt); break;
      default: break; /* the snapshots serve the restore of the problem data */
    }
  }

  timeext_elapsed(&st->tmepostsolve, nullptr, &t0);
  prslv_traceend(par, pd, "Postsolve", result, &st->tmepostsolve);
  return result;
}
