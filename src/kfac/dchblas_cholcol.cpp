/* Dense Cholesky column kernel c -= C*C(0,:)^T with its parts. */
#include "kfac/dchblas.h"
#include "kfac/dchblas_core.h"

using namespace dchk;

namespace {

/* Group of G columns: c[i] -= sum_t cols[t][0]*cols[t][i], i < m. */
template <int G>
DCH_INLINE void chol_group(const double *const *cols, double *c, int m) {
  double w[G];
  // The weight of each source is its own row 0 entry. The G weights sit in separate columns, so
  // they are gathered into one contiguous array, as eng1 reads them.
  for (int t = 0; t < G; ++t) w[t] = cols[t][0];
  Dense tg;
  tg.c[0] = c;
  eng1<G, true>(m, cols, w, tg);
}

}  // namespace

DCH_CLONES
void dchblas_cholcol(int k, const double *const *cols, double *c, int m) {
  if (m <= 0) return;
  // One row is a plain sum of squares taken in source order. With k <= 0 the sum stays 0.0 and
  // c[0] keeps its value.
  if (m == 1) {
    double s = 0.0;
    for (int j = 0; j < k; ++j) s += cols[j][0] * cols[j][0];
    c[0] -= s;
    return;
  }
  if (k <= 0) return;
  // Split into 16s, one optional 8 and a rest of 0 to 7: k = 29 gives a = 16, b = 8, r = 5.
  int a = k - k % 16, b = k % 16 >= 8 ? 8 : 0, r = k - a - b;
  if (a > 0) dchblas_cholcol_u16(a, cols, c, m);
  if (b > 0) chol_group<8>(cols + a, c, m);
  if (r > 0) dchblas_cholcol_rem(r, cols + a + b, c, m);
}

// Takes whole groups only: columns beyond the last multiple of 16 are not applied, so the caller
// handles them.
DCH_CLONES
void dchblas_cholcol_u16(int k, const double *const *cols, double *c, int m) {
  if (m <= 0) return;
  for (int g = 0; g + 16 <= k; g += 16) chol_group<16>(cols + g, c, m);
}

DCH_CLONES
void dchblas_cholcol_rem(int k, const double *const *cols, double *c, int m) {
  if (m <= 0) return;
  switch (k) {
    case 1: chol_group<1>(cols, c, m); break;
    case 2: chol_group<2>(cols, c, m); break;
    case 3: chol_group<3>(cols, c, m); break;
    case 4: chol_group<4>(cols, c, m); break;
    case 5: chol_group<5>(cols, c, m); break;
    case 6: chol_group<6>(cols, c, m); break;
    case 7: chol_group<7>(cols, c, m); break;
    default: break;
  }
}
