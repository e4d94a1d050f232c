/* Serial-or-threaded block updates C -= A*D*B^T and C -= A*B^T: one row
 * inline, large updates split by rows (or, for the weighted update with many
 * target columns and few rows, by target columns), small ones through the
 * serial parts. */
#include "kfac/dchblas.h"
#include "openmp/kopenmp.h"
#include "openmp/parblas.h"

void dchblas_ldlgemm_drv(int nsrc, int ndst, const double *const *src, const double *const *src2,
                         double *const *dst, const double *d, int nrow, double *work) {
  int t = kopenmp_numthreads();
  if (nrow == 1) {
    for (int u = 0; u < nsrc; ++u) {
      double w = src[u][0] * d[u];
      const double *b = src2[u];
      for (int j = 0; j < ndst; ++j) dst[j][0] += (-w) * b[j];
    }
    return;
  }
  int k16 = nsrc - nsrc % 16, k8 = (nsrc % 16) - (nsrc % 8), kr = nsrc % 8;
  if (t >= 2 && nrow > 100) {
    parblas_ldlgemm(nsrc, ndst, src, src2, dst, d, nrow, work);
    return;
  }
  if (ndst > 50 && nrow > 10 && t >= 2) {
    if (k16 > 0) parblas_ldlgemm_u16(k16, ndst, src, src2, dst, d, nrow);
    if (k8 > 0) parblas_ldlgemm_u8(k8, ndst, src + k16, src2 + k16, dst, d + k16, nrow);
    if (kr > 0) parblas_ldlgemm_rem(kr, ndst, src + k16 + k8, src2 + k16 + k8, dst, d + k16 + k8, nrow);
    return;
  }
  /* src2 has one pointer per source column, so it advances with src */
  if (k16 > 0) dchblas_ldlgemm_u16(k16, ndst, src, src2, dst, d, nrow, 0, 0, 0, work);
  if (k8 > 0) dchblas_ldlgemm_u8(k8, ndst, src + k16, src2 + k16, dst, d + k16, nrow, 0, 0);
  if (kr > 0) dchblas_ldlgemm_rem(kr, ndst, src + k16 + k8, src2 + k16 + k8, dst, d + k16 + k8, nrow, 0, 0);
}

void dchblas_gemm_drv(int nsrc, int ndst, const double *const *src, const double *const *src2,
                      double *const *dst, int nrow, double *work) {
  int t = kopenmp_numthreads();
  if (nsrc <= 0 || ndst <= 0 || nrow <= 0) return;
  if (nrow == 1) {
    /* the serial kernel does one row inline, whatever t is */
    dchblas_gemm(nsrc, ndst, src, src2, dst, 1, work);
    return;
  }
  if (((long long)nrow * nsrc >= 100 || (long long)ndst * nrow >= 100) && t >= 2) {
    parblas_gemm(nsrc, ndst, src, src2, dst, nrow, work);
    return;
  }
  /* src2 has one pointer per target column: the parts are told where to
   * read each one instead */
  int k16 = nsrc - nsrc % 16, k8 = (nsrc % 16) - (nsrc % 8), kr = nsrc % 8;
  if (k16 > 0) dchblas_gemm_u16(k16, ndst, src, src2, dst, nrow, 0, work);
  if (k8 > 0) dchblas_gemm_u8(k8, ndst, src + k16, src2, dst, nrow, 1, 0, k16);
  if (kr > 0) dchblas_gemm_rem(kr, ndst, src + k16 + k8, src2, dst, nrow, 1, 0, k16 + k8);
}
