/* Kinds and tests shared by the conic set-up and the mapping back. */
#ifndef KORVA_OPTIMIZE_OPTCONIC_INT_H
#define KORVA_OPTIMIZE_OPTCONIC_INT_H

#include <cmath>

#include "korva.h"
#include "optimize/optconic.h"
#include "optimize/optdef.h"

/* Threshold of near-fixed variables and of the head rule. */
constexpr double CONIC_EPS = 1e-8;

/* Variable kinds (markj). */
enum {
  CK_OUT = 0,    /* not in a cone (working value) */
  CK_IN = 1,     /* in a cone (working value) */
  CK_LO = 2,     /* lower only */
  CK_UP = 3,     /* upper only */
  CK_BOTHL = 4,  /* both, |l| <= |u| */
  CK_BOTHU = 5,  /* both, |l| > |u| */
  CK_FREE = 6,
  CK_FIX = 7,
  CK_CONE = 8,   /* a member in the cone itself */
  CK_CLO = 9,    /* members with a copy: 9..12 as 2..5 */
  CK_CUP = 10,
  CK_CBOTHL = 11,
  CK_CBOTHU = 12,
  CK_CFIX = 13   /* a fixed member */
};

/* Module name of the fatal reports. */
#define CONIC_MODULE "optconic"

inline bool conic_isfixed(int bk, double l, double u) {
  return bk == OPT_BK_FX || (opt_twosided(bk) && std::fabs(u - l) <= CONIC_EPS);
}
inline bool conic_reflected(int kind) {
  return kind == CK_UP || kind == CK_BOTHU || kind == CK_CUP || kind == CK_CBOTHU;
}
inline bool conic_twosidedkind(int kind) {
  return kind == CK_BOTHL || kind == CK_BOTHU || kind == CK_CBOTHL || kind == CK_CBOTHU;
}
inline bool conic_fixedkind(int kind) { return kind == CK_FIX || kind == CK_CFIX; }

/* Kind by the sides present: 2 lower only, 3 upper only, 4 or 5 both (by
 * |l| <= |u|), 6 neither. */
inline int conic_sidekind(bool lower, bool upper, double l, double u) {
  if (lower && upper) return std::fabs(l) <= std::fabs(u) ? CK_BOTHL : CK_BOTHU;
  if (lower) return CK_LO;
  if (upper) return CK_UP;
  return CK_FREE;
}

/* Kind of a variable outside cones by its key and bounds. */
inline int conic_outkind(int bk, double l, double u) {
  if (conic_isfixed(bk, l, u)) return CK_FIX;
  return conic_sidekind(opt_haslower(bk), opt_hasupper(bk), l, u);
}

/* Kind of a cone member that is not fixed: a head disregards a lower
 * bound <= EPS; no side left means it enters the cone itself, else it
 * gets a copy. */
inline int conic_memberkind(int bk, double l, double u, bool head) {
  const bool lower = opt_haslower(bk) && !(head && l <= CONIC_EPS);
  const int k = conic_sidekind(lower, opt_hasupper(bk), l, u);
  return k == CK_FREE ? CK_CONE : k + (CK_CLO - CK_LO);
}

/* Kind of task variable j: markj when the problem has cones, else by the
 * key as the set-up classifies it. */
inline int conic_kind(const conicprob *p, const int32_t *bkx, const double *blx,
                      const double *bux, int j) {
  return p->markj ? p->markj[j] : conic_outkind(bkx[j], blx[j], bux[j]);
}

#endif
