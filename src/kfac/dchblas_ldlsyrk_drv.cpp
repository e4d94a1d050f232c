/* Serial-or-threaded weighted diagonal-block update: one column, the whole
 * update for source counts that split into two or three small parts, and the
 * part drivers. */
#include "kfac/dchblas.h"
#include "openmp/kopenmp.h"
#include "openmp/parblas.h"

namespace {

/* The part twins run when the rows times the sources exceed 50 or the
 * block's entries exceed 100. */
inline bool part_threaded(int nsrc, int ndst, int nrow) {
  // The long long casts keep the products from overflowing int. Both limits are strict: 10 rows, 5
  // sources and 10 columns give 50 and 100 and stay serial, while 11 rows give 55 and need two
  // threads.
  return ((long long)nrow * nsrc > 50 || (long long)ndst * nrow > 100) && kopenmp_numthreads() >= 2;
}

}  // namespace

void dchblas_ldlsyrk_drv(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                         int nrow, int off, double *work) {
  int t = kopenmp_numthreads();
  if (ndst == 1) {
    dchblas_ldlcolx_drv(nsrc, src, dst[0], d, nrow, off, off);
    return;
  }
  // The three counts add up to nsrc: 29 sources split into 16, 8 and 5.
  int k16 = nsrc - nsrc % 16, k8 = (nsrc % 16) - (nsrc % 8), kr = nsrc % 8;
  // Needs at least two nonempty parts and at most 32 sources in the first: 29 qualifies, 16 is a
  // single part, and 56 has k16 = 48.
  bool whole = k16 <= 32 && (k16 > 0) + (k8 > 0) + (kr > 0) >= 2;
  if (whole && t >= 2) {
    if ((long long)nrow * nsrc > 50 && nrow > 20) {
      parblas_ldlsyrk(nsrc, ndst, src, dst, d, nrow, off, work);
      return;
    }
    for (int j = 0; j < ndst; ++j) {
      // Column j starts at its diagonal entry, so it has j fewer rows and both offsets move by j.
      // The threading test is repeated per column because rows shrinks: with 24 sources, 5 rows
      // give 120 and pass, 4 rows give 96 and run serially.
      int rows = nrow - j;
      if ((long long)rows * nsrc > 100 && kopenmp_numthreads() >= 2)
        parblas_ldlcolx(nsrc, src, dst[j], d, rows, off + j, off + j);
      else
        dchblas_ldlcolx(nsrc, src, dst[j], d, rows, off + j, off + j);
    }
    return;
  }
  // The parts update the same targets one after another. src and d must advance by the same count,
  // or a source column would be paired with another column's weight.
  if (k16 > 0) dchblas_ldlsyrk_u16_drv(k16, ndst, src, dst, d, nrow, off, work);
  if (k8 > 0) dchblas_ldlsyrk_u8_drv(k8, ndst, src + k16, dst, d + k16, nrow, off);
  if (kr > 0) dchblas_ldlsyrk_rem_drv(kr, ndst, src + k16 + k8, dst, d + k16 + k8, nrow, off);
}

void dchblas_ldlsyrk_u16_drv(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                             int nrow, int off, double *work) {
  if (part_threaded(nsrc, ndst, nrow))
    parblas_ldlsyrk_u16(nsrc, ndst, src, dst, d, nrow, off, work);
  else
    dchblas_ldlsyrk_u16(nsrc, ndst, src, dst, d, nrow, off, work);
}

void dchblas_ldlsyrk_u8_drv(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                            int nrow, int off) {
  // The choice is made anew for each part from its own source count: 8 sources with 6 rows and 6
  // columns stay serial (48 and 36), 7 rows reach 56.
  if (part_threaded(nsrc, ndst, nrow))
    parblas_ldlsyrk_u8(nsrc, ndst, src, dst, d, nrow, off);
  else
    dchblas_ldlsyrk_u8(nsrc, ndst, src, dst, d, nrow, off);
}

void dchblas_ldlsyrk_rem_drv(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                             int nrow, int off) {
  if (part_threaded(nsrc, ndst, nrow))
    parblas_ldlsyrk_rem(nsrc, ndst, src, dst, d, nrow, off);
  else
    dchblas_ldlsyrk_rem(nsrc, ndst, src, dst, d, nrow, off);
}
