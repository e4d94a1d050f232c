/* Scattered column update y[idx] -= C*x with its 16-, 8- and 1..7-column
 * parts. */
#include "kfac/dchblas.h"
#include "kfac/dchblas_core.h"

using namespace dchk;

namespace {

/* Group step of G columns on rows [0, m) of the range: y[q[i]] -= sum_t
 * cols[t][r+i]*x[t]. */
template <int G>
DCH_INLINE void scat_group(const double *const *cols, double *y, const double *x, const int *q, int m, long r) {
  const double *a[G];
  rows_at<G>(a, cols, r);
  Scat tg;
  tg.c[0] = y;
  tg.q = q;
  tg.qb[0] = 0;
  eng1<G, true>(m, a, x, tg);
}

/* An odd first row is settled by one dot product; returns the rows done. */
DCH_INLINE int odd_first_row(int k, const double *const *cols, double *y, const double *x, const int *idx, int m,
                             int off) {
  if (m % 2 == 0) return 0;
  double v = y[idx[0]];
  for (int j = 0; j < k; ++j) v -= x[j] * cols[j][off];
  y[idx[0]] = v;
  return 1;
}

}  // namespace

void dchblas_gemvscat(int k, const double *const *cols, double *y, const double *x, const int *idx, int m,
                      double *work) {
  if (m <= 0 || k <= 0) return;
  if (m == 1) {
    double s = 0.0;
    for (int j = 0; j < k; ++j) s += cols[j][0] * x[j];
    y[idx[0]] -= s;
    return;
  }
  if (idx[m - 1] - idx[0] + 1 == m) {
    dchblas_gemv(k, cols, y + idx[0], x, m, 0);
    return;
  }
  if (k > 128 && work != nullptr) {
    for (int i = 0; i < m; ++i) work[i] = 0.0;
    dchblas_gemv(k, cols, work, x, m, 0);
    for (int i = 0; i < m; ++i) y[idx[i]] += work[i];
    return;
  }
  int a = k - k % 16, b = k % 16 >= 8 ? 8 : 0, r = k % 8;
  if (a > 0) dchblas_gemvscat_u16(a, cols, y, x, idx, m, 0);
  if (b > 0) dchblas_gemvscat_u8(b, cols + a, y, x + a, idx, m, 0);
  if (r > 0) dchblas_gemvscat_rem(r, cols + a + b, y, x + a + b, idx, m, 0);
}

DCH_CLONES
void dchblas_gemvscat_u16(int k, const double *const *cols, double *y, const double *x, const int *idx, int m,
                          int off) {
  if (k <= 0 || m <= 0) return;
  const int H = 84;
  int t = m - m % H;
  for (int s = 0; s < t; s += H)
    for (int g = 0; g < k; g += 16) scat_group<16>(cols + g, y, x + g, idx + s, H, (long)off + s);
  if (t < m)
    for (int g = 0; g < k; g += 16) scat_group<16>(cols + g, y, x + g, idx + t, m - t, (long)off + t);
}

DCH_CLONES
void dchblas_gemvscat_u8(int k, const double *const *cols, double *y, const double *x, const int *idx, int m,
                         int off) {
  if (k <= 0 || m <= 0) return;
  int i0 = odd_first_row(k, cols, y, x, idx, m, off);
  for (int g = 0; g + 8 <= k; g += 8) scat_group<8>(cols + g, y, x + g, idx + i0, m - i0, (long)off + i0);
}

DCH_CLONES
void dchblas_gemvscat_rem(int k, const double *const *cols, double *y, const double *x, const int *idx, int m,
                          int off) {
  if (k <= 0 || k > 7 || m <= 0) return;
  int i0 = odd_first_row(k, cols, y, x, idx, m, off);
  const int *q = idx + i0;
  int rows = m - i0;
  long r = (long)off + i0;
  switch (k) {
    case 1: scat_group<1>(cols, y, x, q, rows, r); break;
    case 2: scat_group<2>(cols, y, x, q, rows, r); break;
    case 3: scat_group<3>(cols, y, x, q, rows, r); break;
    case 4: scat_group<4>(cols, y, x, q, rows, r); break;
    case 5: scat_group<5>(cols, y, x, q, rows, r); break;
    case 6: scat_group<6>(cols, y, x, q, rows, r); break;
    case 7: scat_group<7>(cols, y, x, q, rows, r); break;
    default: break;
  }
}
