/* The basis postsolve's state while it replays the stack.
 *
 * Besides the interior postsolve's working copies and solution (post), a
 * basic solution carries the basis list bas[m] (one entry per constraint:
 * the slack of a constraint, a column, or the artificial of a constraint)
 * and the value xb[p] of the item at each position p.  Three maps locate
 * the items: iinb[i] is the position of constraint i's slack, jinb[j] that
 * of column j, ainb[i] that of constraint i's artificial, each m when the
 * item is not in the list.  Every handler keeps
 *   bas[p] = {SLK, i} <=> iinb[i] = p,  {STR, j} <=> jinb[j] = p,
 *   {ART, i} <=> ainb[i] = p. */
#ifndef KORVA_PRSLV_PRSLV_POSTBAS_H
#define KORVA_PRSLV_PRSLV_POSTBAS_H

#include "pivot/pivlp.h"
#include "prslv/prslv_post.h"

struct prslv_basctx {
  prslv_postctx post;
  basis *bas;    /* bas[m]: the basis list, in and out */
  double *xb;    /* xb[m]: value of each basis entry, in and out */
  int32_t *iinb; /* iinb[m]: position of each constraint's slack, or m */
  int32_t *jinb; /* jinb[n]: position of each column, or m */
  int32_t *ainb; /* ainb[m]: position of each constraint's artificial, or m */
};

/* 1 when p is a position of the basis list. */
inline bool prslv_isbaspos(const prslv_basctx *b, int p) { return p >= 0 && p < b->post.m; }

/* Position p goes to column j (which becomes basic at value xx(j)); the
 * map of the former owner is not touched. */
inline void prslv_basputvar(prslv_basctx *b, int p, int j) {
  b->bas[p].vt = PIV_STR;
  b->bas[p].j = j;
  b->xb[p] = b->post.xx[j];
  b->jinb[j] = p;
  b->post.skx[j] = KRV_SK_BAS;
}
/* Position p goes to constraint i's slack at value xc(i). */
inline void prslv_basputcon(prslv_basctx *b, int p, int i) {
  b->bas[p].vt = PIV_SLK;
  b->bas[p].j = i;
  b->xb[p] = b->post.xc[i];
  b->iinb[i] = p;
  b->post.skc[i] = KRV_SK_BAS;
}

/* Handlers of the basis postsolve: ints and dbls the parts of the popped
 * record, cnt its count.  Each returns 0 or 24 (a record that contradicts
 * the basic solution). */
int prslv_basconsin(prslv_basctx *b, const int32_t *ints, const double *dbls);
int prslv_basconforce(prslv_basctx *b, const int32_t *ints, const double *dbls);
int prslv_baselim(prslv_basctx *b, const int32_t *ints, const double *dbls, int cnt);
int prslv_basdupconandvar(prslv_basctx *b, const int32_t *ints, const double *dbls, int cnt);
int prslv_basdupvar(prslv_basctx *b, const int32_t *ints, const double *dbls, int cnt);
int prslv_basdupcon(prslv_basctx *b, const int32_t *ints, const double *dbls, int cnt);

#define BAS_FATAL(b, ...) \
  sys_fatal((b)->post.eh, "postsolv", "prslv_postslvbas", __LINE__, __VA_ARGS__)
#define BAS_ASSERT(b, cond) \
  syserr_assert((b)->post.eh, "postsolv", "prslv_postslvbas", __LINE__, (cond) ? 1 : 0)

#endif
