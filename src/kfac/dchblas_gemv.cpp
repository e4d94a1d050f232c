/* Dense column update y -= C*x with its 16-, 8- and 1..7-column parts. */
#include "kfac/dchblas.h"
#include "kfac/dchblas_core.h"

using namespace dchk;

namespace {

/* Group step of G columns: y[i] -= sum_t cols[t][r+i]*x[t], i < m (the
 * subtraction of the sum equals adding the negated multipliers). */
template <int G>
DCH_INLINE void gemv_group(const double *const *cols, double *y, const double *x, int m, long r) {
  const double *a[G];
  rows_at<G>(a, cols, r);
  Dense tg;
  // y starts at row 0 of the range, so only the sources are shifted by r. x is already contiguous
  // and serves as the weights without a copy.
  tg.c[0] = y;
  eng1<G, true>(m, a, x, tg);
}

}  // namespace

void dchblas_gemv(int k, const double *const *cols, double *y, const double *x, int m, int off) {
  if (m <= 0) return;
  // One row is a dot product in source order, subtracted once at the end. With k <= 0 the sum is
  // 0.0.
  if (m == 1) {
    double s = 0.0;
    for (int j = 0; j < k; ++j) s += cols[j][off] * x[j];
    y[0] -= s;
    return;
  }
  if (k <= 0) return;
  // k8 is either 0 or 8, which is why the call below can pass a literal 8. x holds one multiplier
  // per source and so advances together with cols.
  int k16 = k - k % 16, k8 = (k % 16) - (k % 8), k7 = k % 8;
  if (k16 > 0) dchblas_gemv_u16(k16, cols, y, x, m, off);
  if (k8 > 0) dchblas_gemv_u8(8, cols + k16, y, x + k16, m, off);
  if (k7 > 0) dchblas_gemv_rem(k7, cols + k16 + k8, y, x + k16 + k8, m, off);
}

DCH_CLONES
void dchblas_gemv_u16(int k, const double *const *cols, double *y, const double *x, int m, int off) {
  if (k <= 0 || m <= 0) return;
  // A single group passes over y just once, so cutting the rows into strips would gain no reuse of
  // y.
  if (k == 16) {
    gemv_group<16>(cols, y, x, m, off);
    return;
  }
  // With several groups, each strip of 477 entries of y takes all of them before the next. m =
  // 1000 gives two strips and a rest of 46 rows; y moves by the strip start alone, the sources by
  // off as well.
  const int H = 477;
  int q = m / H;
  for (int s = 0; s < q; ++s)
    for (int j = 0; j < k; j += 16) gemv_group<16>(cols + j, y + H * s, x + j, H, (long)off + (long)H * s);
  if (m > H * q)
    for (int j = 0; j < k; j += 16) gemv_group<16>(cols + j, y + H * q, x + j, m - H * q, (long)off + (long)H * q);
}

// An incomplete group is ignored: k = 12 would apply the first 8 columns only.
DCH_CLONES
void dchblas_gemv_u8(int k, const double *const *cols, double *y, const double *x, int m, int off) {
  if (k <= 0 || m <= 0) return;
  for (int j = 0; j + 8 <= k; j += 8) gemv_group<8>(cols + j, y, x + j, m, off);
}

// A count outside 1 to 7 leaves y as it is.
DCH_CLONES
void dchblas_gemv_rem(int k, const double *const *cols, double *y, const double *x, int m, int off) {
  if (m <= 0) return;
  switch (k) {
    case 1: gemv_group<1>(cols, y, x, m, off); break;
    case 2: gemv_group<2>(cols, y, x, m, off); break;
    case 3: gemv_group<3>(cols, y, x, m, off); break;
    case 4: gemv_group<4>(cols, y, x, m, off); break;
    case 5: gemv_group<5>(cols, y, x, m, off); break;
    case 6: gemv_group<6>(cols, y, x, m, off); break;
    case 7: gemv_group<7>(cols, y, x, m, off); break;
    default: break;
  }
}
