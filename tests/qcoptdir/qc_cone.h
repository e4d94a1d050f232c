/* A family of second-order cone problems built through the interface:
 *
 *   min t  s.t.  sum_i x_i² <= t²,  row 1 <= 100,  nr sparse equality rows
 *   met by x_j = 0.1·((j mod 5) - 2),  x in [-10, 10],  t >= 0,
 *
 * where row 1 is t + x_0 (head 1), t alone (head 2) or x_0 - x_1 (head 0,
 * the head then has no entry in A). */
#ifndef KORVA_TESTS_QCOPTDIR_QC_CONE_H
#define KORVA_TESTS_QCOPTDIR_QC_CONE_H

#include <vector>

#include "korva.h"

namespace qccone {

inline void build(KRVenv_t env, KRVtask_t task, int nx, int nr, int head) {
  const int n = nx + 1, m = 2 + nr, t = nx;
  KRV_append(env, task, 1, m);
  KRV_append(env, task, 0, n);
  const double one = 1.0;
  KRV_putclist(env, task, 1, &t, &one);
  for (int j = 0; j < nx; ++j) KRV_putbound(env, task, 0, j, KRV_BK_RA, -10.0, 10.0);
  KRV_putbound(env, task, 0, t, KRV_BK_LO, 0.0, KRV_INFINITY);
  std::vector<int> qi, qj;
  std::vector<double> qv;
  for (int j = 0; j < nx; ++j) qi.push_back(j), qj.push_back(j), qv.push_back(2.0);
  qi.push_back(t), qj.push_back(t), qv.push_back(-2.0);
  KRV_putqconk(env, task, 0, (int)qi.size(), qi.data(), qj.data(), qv.data());
  KRV_putbound(env, task, 1, 0, KRV_BK_UP, -KRV_INFINITY, 0.0);
  if (head > 0) KRV_putaij(env, task, 1, t, 1.0);
  if (head != 2) KRV_putaij(env, task, 1, 0, 1.0);
  if (head == 0) KRV_putaij(env, task, 1, 1, -1.0);
  KRV_putbound(env, task, 1, 1, KRV_BK_UP, -KRV_INFINITY, 100.0);
  for (int k = 2; k < m; ++k) {
    double b = 0.0;
    for (int j = 0; j < nx; ++j) {
      if ((j * 7 + k * 3) % 5 > 1) continue;
      const double v = 1.0 + ((j + 2 * k) % 4);
      KRV_putaij(env, task, k, j, v);
      b += v * (0.1 * ((j % 5) - 2));
    }
    KRV_putbound(env, task, 1, k, KRV_BK_FX, b, b);
  }
  KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_QCONE);
}

}  // namespace qccone

#endif
