/* Unweighted scatter update for 1 to 7 source columns through a row-index
 * list, rows above a column's own row included. */
#include "kfac/dchblas.h"
#include "kfac/dchblas_core.h"

using namespace dchk;

namespace {

// Range row i of target j lands in T[j][idx[off + i] - idx[j]]: with idx[j] = 5 and idx[off + i] =
// 9 that is T[j][4]. A row number below idx[j] gives a negative subscript, so the storage before
// T[j] must be writable there.
template <int G>
DCH_INLINE void cholscat_g(int n, const double *const *L, double *const *T, const int *idx, int cnt, int off) {
  const double *a[G];
  rows_at<G>(a, L, off);
  for (int j = 0; j < n; ++j) {
    double w[G];
    // The weights are row j of the sources, negated here because eng1 runs with NEG false and
    // adds.
    for (int i = 0; i < G; ++i) w[i] = -L[i][j];
    Scat tg;
    tg.c[0] = T[j];
    tg.q = idx + off;
    tg.qb[0] = idx[j];
    eng1<G, false>(cnt, a, w, tg);
  }
}

}  // namespace

DCH_CLONES
void dchblas_cholscat_rem(int k, int n, const double *const *L, double *const *T, const int *idx, int cnt,
                          int off) {
  if (n <= 0 || cnt <= 0) return;
  switch (k) {
    case 1: cholscat_g<1>(n, L, T, idx, cnt, off); break;
    case 2: cholscat_g<2>(n, L, T, idx, cnt, off); break;
    case 3: cholscat_g<3>(n, L, T, idx, cnt, off); break;
    case 4: cholscat_g<4>(n, L, T, idx, cnt, off); break;
    case 5: cholscat_g<5>(n, L, T, idx, cnt, off); break;
    case 6: cholscat_g<6>(n, L, T, idx, cnt, off); break;
    case 7: cholscat_g<7>(n, L, T, idx, cnt, off); break;
    default: break;
  }
}
