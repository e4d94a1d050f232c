/* How far a point lies outside a task's cones and bounds: shared by the
 * conic tests and the conic benchmark, which measure solutions against the
 * task's own data. */
#ifndef KORVA_TESTS_SUPPORT_CONE_VIOL_H
#define KORVA_TESTS_SUPPORT_CONE_VIOL_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "korva.h"
#include "korva/korva_int.h"

namespace coneviol_t {

inline bool haslo(int bk) { return bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA; }
inline bool hasup(int bk) { return bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA; }

/* Violation of v in cone k of the task: quadratic v_h >= ||v_r||, rotated
 * 2 v_1 v_2 >= ||v_r||², v_1, v_2 >= 0 (in the units of v). */
inline double coneviol(const krvtask *t, int k, const std::vector<double> &v) {
  const int b = t->conebeg[k], e = t->coneend[k];
  const int32_t *mem = t->conemem;
  const bool rot = t->conetype[k] == KRV_CT_RQUAD;
  double r = 0.0;
  for (int p = b + (rot ? 2 : 1); p < e; ++p) r += v[mem[p]] * v[mem[p]];
  if (!rot) return std::max(0.0, std::sqrt(r) - v[mem[b]]);
  /* 2 h1 h2 - r >= 0 as the quadratic cone ((h1+h2)/√2, (h1-h2)/√2, v_r) */
  const double h1 = v[mem[b]], h2 = v[mem[b + 1]];
  const double hq = (h1 + h2) / std::sqrt(2.0), h0 = (h1 - h2) / std::sqrt(2.0);
  return std::max({0.0, std::sqrt(r + h0 * h0) - hq, -h1, -h2});
}

}  // namespace coneviol_t

#endif
