/* Item and basis-position lookups shared by the primal simplex kernels.
 * An item k < m is the activity of constraint k, k >= m the variable k-m;
 * a basic artificial counts as fixed at 0. */
#ifndef KORVA_PIVOT_PRISIM_INT_H
#define KORVA_PIVOT_PRISIM_INT_H

#include <cmath>
#include <cstdint>

#include "optimize/optdef.h"
#include "pivot/prisim.h"

#define PRISIM_FATAL(eh, ...) sys_fatal((eh), "pivlp", __func__, __LINE__, __VA_ARGS__)

struct pivbnd {
  int key;
  double l, u;
};

/* Relaxation of the bounds of item k by pert (0: none): a pseudo-random
 * share in [0.5, 1) of pert·(1 + |bound|) on each side, fixed per item, so
 * that a degenerate vertex of the relaxed problem is unlikely. */
inline double prisim_shift(int k, int side) {
  uint64_t h = (uint64_t)(2 * (int64_t)k + side + 1) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return 0.5 + 0.5 * (double)(h >> 11) * (1.0 / 9007199254740992.0);
}

inline pivbnd prisim_relax(pivbnd b, int k, double pert) {
  if (pert > 0.0) {
    if (opt_haslower(b.key)) b.l -= pert * (1.0 + std::fabs(b.l)) * prisim_shift(k, 0);
    if (opt_hasupper(b.key)) b.u += pert * (1.0 + std::fabs(b.u)) * prisim_shift(k, 1);
  }
  return b;
}

/* Bounds of item k, relaxed by pert. */
inline pivbnd prisim_itembnd(const pivlpprob *p, int k, double pert = 0.0) {
  const int m = p->numcon;
  pivbnd b = k < m ? pivbnd{p->bkc[k], p->blc[k], p->buc[k]}
                   : pivbnd{p->bkx[k - m], p->blx[k - m], p->bux[k - m]};
  return prisim_relax(b, k, pert);
}

/* Bounds of the item of a basis entry, relaxed by pert; an artificial is
 * fixed at 0. */
inline pivbnd prisim_posbnd(const pivlpprob *p, const basis &e, double pert = 0.0) {
  if (e.vt == PIV_SLK) return prisim_relax({p->bkc[e.j], p->blc[e.j], p->buc[e.j]}, e.j, pert);
  if (e.vt == PIV_STR)
    return prisim_relax({p->bkx[e.j], p->blx[e.j], p->bux[e.j]}, p->numcon + e.j, pert);
  return {OPT_BK_FX, 0.0, 0.0};
}

/* True cost of a basis entry (artificials 0). */
inline double prisim_poscost(const pivlpprob *p, const basis &e) {
  if (e.vt == PIV_SLK) return p->cc ? p->cc[e.j] : 0.0;
  if (e.vt == PIV_STR) return p->cx[e.j];
  return 0.0;
}

inline double prisim_itemcost(const pivlpprob *p, int k) {
  const int m = p->numcon;
  if (k < m) return p->cc ? p->cc[k] : 0.0;
  return p->cx[k - m];
}

/* First-phase cost of value v with bounds b. */
inline double prisim_infcost(const pivbnd &b, double v, double tolx) {
  if (opt_haslower(b.key) && b.l - v > tolx) return -1.0;
  if (opt_hasupper(b.key) && v - b.u > tolx) return 1.0;
  return 0.0;
}

#endif
