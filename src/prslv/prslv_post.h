/* The interior postsolve's state while it replays the stack, shared by the
 * handlers of the record types.
 *
 * The working copies bkc' ... cx' describe, while record k is undone, the
 * problem just before reduction k: every handler restores in them what its
 * record saved.  Bound values written into primal values are scaled by pf,
 * costs entering dual values by df (both 0 for a certificate, which is a
 * ray and takes no constant terms). */
#ifndef KORVA_PRSLV_PRSLV_POST_H
#define KORVA_PRSLV_PRSLV_POST_H

#include "prslv/prslv.h"

struct prslv_postctx {
  const prslvpar *par;
  const prsdat *pd;
  errhdl *eh;
  int m, n;
  double pf, df;
  /* working copies (postsolve's work arrays) */
  int32_t *bkc, *bkx;    /* [m], [n] */
  double *blc, *buc;     /* [m] */
  double *blx, *bux;     /* [n] */
  double *cc;            /* [m] */
  double *cx;            /* [n] */
  /* the solution, in and out */
  int32_t *skc, *skx;    /* [m], [n] */
  double *xc, *xx, *y;   /* [m], [n], [m] */
  double *slc, *suc;     /* [m] */
  double *slx, *sux;     /* [n] */
  /* scratch behind the copies, for the block undo */
  int iwsize;
  int32_t *iwork;
  int dwsize;
  double *dwork;
};

/* Fills c with the solution arrays and makes the working copies, factors
 * and cursors through prslv_postsetup, whose result it returns. */
int prslv_poststart(prslv_postctx *c, const prslvpar *par, const prsdat *pd, int solsta,
                    int32_t *skc, int32_t *skx, double *xc, double *xx, double *y, double *slc,
                    double *suc, double *slx, double *sux, int iwsize, int32_t *iwork,
                    int dwsize, double *dwork, int *icur, int *rcur);

/* A record's saved key and bounds of constraint i or column j back into
 * the working copies. */
inline void prslv_restorecon(prslv_postctx *c, int i, int key, double bl, double bu) {
  c->bkc[i] = key;
  c->blc[i] = bl;
  c->buc[i] = bu;
}
inline void prslv_restorevar(prslv_postctx *c, int j, int key, double bl, double bu) {
  c->bkx[j] = key;
  c->blx[j] = bl;
  c->bux[j] = bu;
}

/* A constraint fixed at its lower (type 7) or upper (type 8) bound. */
inline void prslv_postconfixbound(prslv_postctx *c, int rtype, const int32_t *ints, const double *dbls) {
  const int i = ints[0];
  c->bkc[i] = ints[1];
  if (rtype == RT_CONFIXLO) {
    c->blc[i] = dbls[0];
    c->skc[i] = KRV_SK_LOW;
  } else {
    c->buc[i] = dbls[0];
    c->skc[i] = KRV_SK_UPR;
  }
}

/* A dropped implied column bound: only the key and the bound come back. */
inline void prslv_postvarrelax(prslv_postctx *c, int rtype, const int32_t *ints, const double *dbls) {
  const int j = ints[0];
  c->bkx[j] = ints[1];
  if (rtype == RT_VARRELAXLO) {
    c->blx[j] = dbls[0];
  } else if (rtype == RT_VARRELAXUP) {
    c->bux[j] = dbls[0];
  } else {
    c->blx[j] = dbls[0];
    c->bux[j] = dbls[1];
  }
}

/* Handlers: ints and dbls are the parts of the popped record, cnt its
 * count.  Each returns 0 or 24 (a record that contradicts the solution). */
int prslv_postconsin(prslv_postctx *c, const int32_t *ints, const double *dbls);
/* pick (when given) receives the record position of the column whose
 * ratio gave y(i), or -1 when the constraint's own candidate did; on equal
 * values the earlier candidate stays. */
int prslv_postconforce(prslv_postctx *c, const int32_t *ints, const double *dbls, int *pick);
int prslv_postvarfix(prslv_postctx *c, int rtype, const int32_t *ints, const double *dbls,
                     int cnt);
int prslv_postelim(prslv_postctx *c, const int32_t *ints, const double *dbls, int cnt);
int prslv_postdupconandvar(prslv_postctx *c, const int32_t *ints, const double *dbls,
                           int cnt);
int prslv_postdupvar(prslv_postctx *c, const int32_t *ints, const double *dbls, int cnt);
int prslv_postdupcon(prslv_postctx *c, const int32_t *ints, const double *dbls, int cnt);

/* Fatal reports of the handlers name the postsolve driver. */
#define POST_FATAL(c, ...) sys_fatal((c)->eh, "postsolv", "prslv_postsolve", __LINE__, __VA_ARGS__)
#define POST_ASSERT(c, cond) \
  syserr_assert((c)->eh, "postsolv", "prslv_postsolve", __LINE__, (cond) ? 1 : 0)

#endif
