/* Dense references for the sparse-matrix tests: a matrix d[r][c] of vlen
 * rows and nvec columns (the sparse matrix's vectors). */
#ifndef KORVA_TESTS_CPUB_SPMAT_SUPPORT_H
#define KORVA_TESTS_CPUB_SPMAT_SUPPORT_H

#include <random>
#include <vector>

#include "cpub/spmat.h"

namespace spmattest {

using Dense = std::vector<std::vector<double>>;

/* Entries at the given density, none of them near zero. */
inline Dense randomDense(int vlen, int nvec, double density, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(0, 1), v(-4, 4);
  Dense d(vlen, std::vector<double>(nvec, 0.0));
  for (auto &row : d)
    for (double &e : row)
      if (u(rng) < density) e = v(rng) + (v(rng) > 0 ? 0.5 : -0.5);
  return d;
}

/* The sparse matrix as dense; repeated indexes add up. */
inline Dense toDense(const spmat *a) {
  Dense d(a->vlen, std::vector<double>(a->nvec, 0.0));
  for (int j = 0; j < a->nvec; ++j)
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) d[a->sub[k]][j] += a->val[k];
  return d;
}

/* The transpose of d, whose shape is given (so that an empty d has one). */
inline Dense transposed(const Dense &d, int vlen, int nvec) {
  Dense t(nvec, std::vector<double>(vlen, 0.0));
  for (int r = 0; r < vlen; ++r)
    for (int c = 0; c < nvec; ++c) t[c][r] = d[r][c];
  return t;
}

inline Dense transposed(const Dense &d) {
  const int vlen = (int)d.size();
  return transposed(d, vlen, vlen ? (int)d[0].size() : 0);
}

inline bool vectorsSorted(const spmat *a) {
  for (int j = 0; j < a->nvec; ++j)
    for (int k = a->ptrb[j] + 1; k < a->ptre[j]; ++k)
      if (a->sub[k - 1] >= a->sub[k]) return false;
  return true;
}

}  // namespace spmattest

#endif
