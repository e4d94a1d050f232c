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

/* Handlers: ints and dbls are the parts of the popped record, cnt its
 * count.  Each returns 0 or 24 (a record that contradicts the solution). */
int prslv_postconsin(prslv_postctx *c, const int32_t *ints, const double *dbls);
int prslv_postconforce(prslv_postctx *c, const int32_t *ints, const double *dbls);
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
