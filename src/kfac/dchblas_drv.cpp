/* Serial-or-threaded drivers that only choose: the rank-1 updates, the
 * column updates and the weighted column updates.  The size tests multiply
 * two counts in 64 bits, so that large blocks cannot wrap into a small
 * product. */
#include "kfac/dchblas.h"
#include "openmp/kopenmp.h"
#include "openmp/parblas.h"

void dchblas_syr1_drv(int ndst, const double *v, double *const *dst, double s, int nrow) {
  int t = kopenmp_numthreads();
  if (t >= 2 && (long long)ndst * nrow > 100)
    parblas_syr1(ndst, v, dst, s, nrow);
  else
    dchblas_syr1(ndst, v, dst, s, nrow);
}

void dchblas_ger1_drv(int ndst, const double *v, double *const *dst, double s, int vlen, int nrow) {
  int t = kopenmp_numthreads();
  if ((long long)ndst * nrow > 100 && t >= 2)
    parblas_ger1(ndst, v, dst, s, vlen, nrow);
  else
    dchblas_ger1(ndst, v, dst, s, vlen, nrow);
}

void dchblas_syr1scat_drv(int ndst, const double *v, double *const *dst, double s, const int *relind, int nrow) {
  int t = kopenmp_numthreads();
  if ((long long)ndst * nrow > 100 && t >= 2)
    parblas_syr1scat(ndst, v, dst, s, relind, nrow);
  else
    dchblas_syr1scat(ndst, v, dst, s, relind, nrow);
}

void dchblas_gemv_drv(int nsrc, const double *const *src, double *y, const double *x, int nrow, int off) {
  int t = kopenmp_numthreads();
  if (t >= 2 && ((long long)nsrc * nrow > 100 || nrow > 50))
    parblas_gemv(nsrc, src, y, x, nrow, off);
  else
    dchblas_gemv(nsrc, src, y, x, nrow, off);
}

void dchblas_gemvscat_drv(int nsrc, const double *const *src, double *y, const double *x, const int *relind,
                          int nrow, double *work) {
  int t = kopenmp_numthreads();
  if (t >= 2 && (long long)nsrc * nrow > 100)
    parblas_gemvscat(nsrc, src, y, x, relind, nrow, work);
  else
    dchblas_gemvscat(nsrc, src, y, x, relind, nrow, work);
}

/* The serial column update is dchblas_ldlcolx: one row as a dot product in
 * order of the sources, otherwise the 16-, 8- and 1..7-column parts. */
void dchblas_ldlcol_drv(int nsrc, const double *const *src, double *c, const double *d, int nrow) {
  int t = kopenmp_numthreads();
  if ((long long)nsrc * nrow > 100 && t >= 2)
    parblas_ldlcol(nsrc, src, c, d, nrow);
  else
    dchblas_ldlcolx(nsrc, src, c, d, nrow, 0, 0);
}

void dchblas_ldlcolx_drv(int nsrc, const double *const *src, double *c, const double *d, int nrow, int r,
                         int p) {
  int t = kopenmp_numthreads();
  if ((long long)nrow * nsrc > 100 && t >= 2)
    parblas_ldlcolx(nsrc, src, c, d, nrow, r, p);
  else
    dchblas_ldlcolx(nsrc, src, c, d, nrow, r, p);
}
