/* Relative-index scatter update: chooses by the shape of the index list and
 * the number of source columns among the dense update, the rank-1 scatter,
 * the blocked scatter and the 16-, 8- and 1..7-column scatter parts, and
 * splits off the trailing consecutive run of the list. */
#include "kfac/dchblas.h"

const dchblas_scatparts dchblas_scatparts_serial = {dchblas_ldlsyrk,     dchblas_syr1scat,  dchblas_ldlscat_blk,
                                                    dchblas_ldlscat_u16, dchblas_ldlscat_u8, dchblas_ldlscat_rem};

void dchblas_ldlscat_route(const dchblas_scatparts *parts, int k, int n, const double *const *L, double *const *T,
                           const double *d, const int *rel, int m, int wsize, double *work, double *work2) {
  if (m <= 0 || k <= 0 || n <= 0) return;
  if (rel[m - 1] - rel[0] + 1 == m) {
    parts->ldlsyrk(k, n, L, T, d, m, 0, work2);
    return;
  }
  if (k == 1) {
    parts->syr1scat(n, L[0], T, d[0], rel, m);
    return;
  }
  /* f: the first target column of the trailing consecutive run */
  int f = n;
  while (f > 0 && rel[m - 1] - rel[f - 1] == m - f) --f;
  /* a run of the last column alone with no rows below it is not split off */
  if (f == n - 1 && m == n) f = n;
  /* the blocked scatter needs room for one column of m values */
  if (k > 128 && work != nullptr && wsize >= m) {
    parts->blk(k, f, L, T, d, rel, m, wsize, work, work2);
  } else {
    int k16 = k - k % 16, k8 = (k % 16) - (k % 8), k7 = k % 8;
    if (k16 > 0) parts->u16(k16, f, L, T, d, rel, m, 0, work2);
    if (k8 > 0) parts->u8(8, f, L + k16, T, d + k16, rel, m, 0);
    if (k7 > 0) parts->rem(k7, f, L + k16 + k8, T, d + k16 + k8, rel, m, 0);
  }
  if (f < n) parts->ldlsyrk(k, n - f, L, T + f, d, m - f, f, work2);
}

void dchblas_ldlscat(int k, int n, const double *const *L, double *const *T, const double *d, const int *rel,
                     int m, int wsize, double *work, double *work2) {
  dchblas_ldlscat_route(&dchblas_scatparts_serial, k, n, L, T, d, rel, m, wsize, work, work2);
}
