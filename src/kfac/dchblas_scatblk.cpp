/* Blocked scatter update: the update of a group of target columns is formed
 * densely in an accumulator by the dense kernels and then added into the
 * targets through the relative row indices, one addition per entry. */
#include "kfac/dchblas.h"

namespace {

/* acc[t] -= sum_s d_s*L_s[r+t]*L_s[p], t < rows, through the column parts. */
void col_update(int k, const double *const *src, double *acc, const double *d, int rows, int r, int p) {
  int k16 = k - k % 16, k8 = (k % 16) - (k % 8), k7 = k % 8;
  if (k16 > 0) dchblas_ldlcol_u16(k16, src, acc, d, rows, r, p);
  if (k8 > 0) dchblas_ldlcol_u8(k8, src + k16, acc, d + k16, rows, r, p);
  if (k7 > 0) dchblas_ldlcol_rem(k7, src + k16 + k8, acc, d + k16 + k8, rows, r, p);
}

}  // namespace

void dchblas_ldlscat_blk(int k, int n, const double *const *src, double *const *dst, const double *d,
                         const int *rel, int m, int nacc, double *acc, double *work) {
  if (n <= 0 || m <= 0) return;
  int G = nacc / m;
  if (G < 1) G = 1;
  if (G > 32) G = 32;
  if (m <= 64) {
    for (int i = 0; i < n; ++i) {
      int rows = m - i;
      for (int t = 0; t < rows; ++t) acc[t] = 0.0;
      col_update(k, src, acc, d, rows, i, i);
      double *c = dst[i];
      int qb = rel[i];
      for (int t = 0; t < rows; ++t) c[rel[i + t] - qb] += acc[t];
    }
    return;
  }
  double *cols[32];
  for (int i = 0; i < n; i += G) {
    int g = n - i < G ? n - i : G;
    int rows = m - i;
    long pos = 0;
    for (int c = 0; c < g; ++c) {
      cols[c] = acc + pos;
      pos += rows - c;
    }
    for (long t = 0; t < pos; ++t) acc[t] = 0.0;
    if (g == 1) {
      if (rows == 1 && k > 0) {
        double s = 0.0;
        for (int p = 0; p < k; ++p) s += (src[p][i] * src[p][i]) * d[p];
        acc[0] = 0.0 - s;
      } else if (rows > 1 && k > 0) {
        col_update(k, src, acc, d, rows, i, i);
      }
    } else {
      int k16 = k - k % 16, k8 = (k % 16) - (k % 8), k7 = k % 8;
      if (k16 > 0) dchblas_ldlsyrk_u16(k16, g, src, cols, d, rows, i, work);
      if (k8 > 0) dchblas_ldlsyrk_u8(k8, g, src + k16, cols, d + k16, rows, i);
      if (k7 > 0) dchblas_ldlsyrk_rem(k7, g, src + k16 + k8, cols, d + k16 + k8, rows, i);
    }
    for (int c = 0; c < g; ++c) {
      double *t = dst[i + c];
      int qb = rel[i + c];
      const double *w = cols[c];
      for (int r = c; r < rows; ++r) t[rel[i + r] - qb] += w[r - c];
    }
  }
}
