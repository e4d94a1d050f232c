/* Serial-or-threaded relative-index scatter update: the shape of the index
 * list and the source count choose between the dense update, the rank-1
 * scatter, the blocked scatter and the scatter twins; the trailing
 * consecutive run goes to the dense update unless it is short enough to be
 * scattered with the rest. */
#include "kfac/dchblas.h"
#include "openmp/kopenmp.h"
#include "openmp/parblas.h"

void dchblas_ldlscat_drv(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                         const int *relind, int nrow, int nacc, double *acc, double *work) {
  int t = kopenmp_numthreads();
  if (t < 2) {
    dchblas_ldlscat(nsrc, ndst, src, dst, d, relind, nrow, nacc, acc, work);
    return;
  }
  if (nrow <= 0 || nsrc <= 0 || ndst <= 0) return;
  const int *q = relind;
  if (q[nrow - 1] - q[0] + 1 == nrow) {
    dchblas_ldlsyrk_drv(nsrc, ndst, src, dst, d, nrow, 0, work);
    return;
  }
  if (nsrc == 1) {
    dchblas_syr1scat_drv(ndst, src[0], dst, d[0], q, nrow);
    return;
  }
  /* f: first target column of the trailing consecutive run */
  int f = ndst;
  while (f > 0 && q[nrow - 1] - q[f - 1] == nrow - f) --f;
  /* a run made of the last column of a square block alone is not split off */
  if (f + 1 == ndst && nrow == ndst) f = ndst;
  int k16 = nsrc - nsrc % 16, k8 = (nsrc % 16) - (nsrc % 8), kr = nsrc % 8;
  /* as in the serial update, the blocked form needs room for one column */
  if (nsrc > 128 && acc != nullptr && nacc >= nrow) {
    parblas_ldlscat_blk(nsrc, f, src, dst, d, q, nrow, nacc, acc, work);
  } else if (f > 0 && ((long long)nrow * nsrc > 100 || (long long)nrow * f > 100)) {
    /* a short run is scattered with the rest rather than left to a region
     * of its own */
    if (20LL * f >= 19LL * ndst || (f < t && ndst <= 2 * t)) f = ndst;
    if ((k16 > 0) + (k8 > 0) + (kr > 0) >= 2)
      parblas_ldlscat(k16, k8, kr, f, src, dst, d, q, nrow, work);
    else if (k16 > 0)
      parblas_ldlscat_u16(k16, f, src, dst, d, q, nrow, work);
    else if (k8 > 0)
      parblas_ldlscat_u8(k8, f, src + k16, dst, d + k16, q, nrow);
    else
      parblas_ldlscat_rem(kr, f, src + k16 + k8, dst, d + k16 + k8, q, nrow);
  } else if (f > 0) {
    if (k16 > 0) dchblas_ldlscat_u16(k16, f, src, dst, d, q, nrow, 0, work);
    if (k8 > 0) dchblas_ldlscat_u8(k8, f, src + k16, dst, d + k16, q, nrow, 0);
    if (kr > 0) dchblas_ldlscat_rem(kr, f, src + k16 + k8, dst, d + k16 + k8, q, nrow, 0);
  }
  if (f < ndst) dchblas_ldlsyrk_drv(nsrc, ndst - f, src, dst + f, d, nrow - f, f, work);
}
