/* Threaded twins of the dense kernels.
 *
 * A twin computes the operation of one dense kernel (kfac/dchblas.h) on the
 * t = kopenmp_numthreads() threads of the pool, the caller running as thread
 * 0, in one parallel region per launch.  The work is cut into disjoint pieces
 * (target columns or rows) and every target entry is written by exactly one
 * thread, so nothing is combined across threads; the results differ from the
 * serial kernel's only in the grouping of the additions.  A launcher returns
 * when the whole update is done.  With t < 2 a launcher does the whole work
 * on the calling thread.
 *
 * Splits:
 *   static: n items over t threads; thread i takes h = n div t items when
 *     i < t - (n mod t), else h + 1, from item i*h + max(0, i - (t - n mod t));
 *   counter chunks: threads draw [next, next + cnt) from a shared counter
 *     under lock slot 0 until it reaches n, cnt given by a chunk rule below.
 *
 * Arguments follow the dense kernels: nsrc source columns (src[nsrc]), ndst
 * target columns (dst[ndst]), nrow rows, d[nsrc] weights, off a row offset of
 * the sources; relind[nrow] strictly increasing relative row indices (target
 * columns then addressed on their diagonal); src2 the second factor.
 * work: 2048*t doubles or null; thread i uses the slice work + 2048*i.
 * The caller guarantees every size; nothing is checked. */
#ifndef KORVA_OPENMP_PARBLAS_H
#define KORVA_OPENMP_PARBLAS_H

#include <cstdint>

/* Doubles of a thread's scratch slice of the caller's work. */
constexpr int PARBLAS_SLICE = 2048;

/* ---- chunk rules; next < n is the counter's value ---------------------- */

/* Half rule: about 1/(2t) of what remains. */
inline int32_t parblas_half(int32_t n, int32_t next, int32_t t) { return (n - next) / (2 * t) + 1; }
/* Capped half rule: the half rule cut to at most g. */
inline int32_t parblas_halfcap(int32_t n, int32_t next, int32_t t, int32_t g) {
  int32_t c = parblas_half(n, next, t);
  return c < g ? c : g;
}
/* Panel rule over ndst target columns of nrow rows: a quarter when more than
 * 100 rows per thread remain, else the half rule; chunks above 32 are cut to
 * whole panels of 32 columns. */
inline int32_t parblas_panel(int32_t ndst, int32_t nrow, int32_t next, int32_t t) {
  int32_t c = (int64_t)nrow - next > 100LL * t ? (ndst - next) / (4 * t) + 1 : (ndst - next) / (2 * t) + 1;
  if (c > 32) c -= c % 32;
  return c;
}
/* Row bound between the two phases of the diagonal-block part twins: ndst
 * (rows below the block go to a static row split) when there are fewer
 * columns than threads, or when the block is narrow (ndst <= 32) and tall
 * (nrow > 10*ndst); nrow (no second phase) otherwise. */
inline int32_t parblas_ntop(int32_t t, int32_t ndst, int32_t nrow) {
  if (t > ndst || ((int64_t)nrow > 10LL * ndst && ndst <= 32)) return ndst;
  return nrow;
}

/* ---- rank-1 updates ---------------------------------------------------- */

/* dst[j][i-j] -= s*v[j]*v[i], j < ndst, j <= i < nrow.  Columns by counter
 * chunks (half rule). */
void parblas_syr1(int ndst, const double *v, double *const *dst, double s, int nrow);
/* dst[j][q[i]-q[j]] -= s*v[j]*v[i], j < ndst, j <= i < nrow, q = relind.
 * The columns before the trailing consecutive run by counter chunks (half
 * rule), then the run through dchblas_syr1_drv after the region. */
void parblas_syr1scat(int ndst, const double *v, double *const *dst, double s, const int *relind, int nrow);
/* dst[j][i] -= s*v[j]*v[vlen-nrow+i], j < ndst, i < nrow.  Static over the
 * columns. */
void parblas_ger1(int ndst, const double *v, double *const *dst, double s, int vlen, int nrow);

/* ---- matrix-vector updates --------------------------------------------- */

/* y[j] -= sum_{u<nsrc} src[j][u]*x[u], j < ndst.  src[ndst] (entries
 * 0..nsrc-1); x[nsrc]; y[ndst].  Static over the targets, each dot product in
 * order of u. */
void parblas_gemvt(const double *const *src, const double *x, double *y, int ndst, int nsrc);
/* The same for nvec vector pairs (x[v], y[v]); pairs of vectors share one
 * pass over a target's column. */
void parblas_gemvtm(const double *const *src, const double *const *x, double *const *y, int nvec, int ndst,
                    int nsrc);
/* y[i] -= sum_u src[u][off+i]*x[u], i < nrow.  Static over the rows. */
void parblas_gemv(int nsrc, const double *const *src, double *y, const double *x, int nrow, int off);
/* y[q[i]] -= sum_u src[u][i]*x[u], i < nrow, q = relind.  One row, a
 * contiguous run and nsrc > 128 with work (nrow doubles) are settled before
 * any region of its own; otherwise static over the rows. */
void parblas_gemvscat(int nsrc, const double *const *src, double *y, const double *x, const int *relind,
                      int nrow, double *work);

/* ---- weighted column updates ------------------------------------------- */

/* c[i] -= sum_u src[u][i]*d[u]*src[u][0], i < nrow.  Static over the rows. */
void parblas_ldlcol(int nsrc, const double *const *src, double *c, const double *d, int nrow);
/* c[i] -= sum_u src[u][r+i]*d[u]*src[u][p], i < nrow.  Static over the rows;
 * one row is a dot product on the calling thread. */
void parblas_ldlcolx(int nsrc, const double *const *src, double *c, const double *d, int nrow, int r, int p);

/* ---- weighted diagonal-block update ------------------------------------ */

/* dst[j][i-j] -= sum_u src[u][off+i]*d[u]*src[u][off+j], j < ndst,
 * j <= i < nrow (dst in trapezoid form).  Every column's rows by a static
 * split; work is not used. */
void parblas_ldlsyrk(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d, int nrow,
                     int off, double *work);
/* Its 16-, 8- and 1..7-column parts: target columns by counter chunks (panel
 * rule) over rows 0..ntop-1, then the rows ntop..nrow-1 below the block by a
 * static split (ntop from parblas_ntop). */
void parblas_ldlsyrk_u16(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                         int nrow, int off, double *work);
void parblas_ldlsyrk_u8(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                        int nrow, int off);
void parblas_ldlsyrk_rem(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                         int nrow, int off);

/* ---- relative-index scatter updates ------------------------------------ */

/* dst[j][q[i]-q[j]] -= sum_u src[u][i]*d[u]*src[u][j], j < ndst,
 * j <= i < nrow, q = relind, over k16 + k8 + kr source columns (the three
 * parts of the source-column split).  Target columns by counter chunks (half
 * rule), each chunk through the serial scatter parts. */
void parblas_ldlscat(int k16, int k8, int kr, int ndst, const double *const *src, double *const *dst,
                     const double *d, const int *relind, int nrow, double *work);
/* The same with one part only (nsrc a multiple of 16, 8, or 1..7). */
void parblas_ldlscat_u16(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                         const int *relind, int nrow, double *work);
void parblas_ldlscat_u8(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                        const int *relind, int nrow);
void parblas_ldlscat_rem(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                         const int *relind, int nrow);
/* Blocked scatter: groups of g = min(32, max(1, nacc div nrow)) target columns
 * are formed densely in an accumulator and added through relind.  Threaded
 * (t >= 2, nrow*nsrc > 100 or nrow*ndst > 100, ndst > 32): chunks by the
 * capped half rule, thread i accumulating in acc + nacc*i (acc: t*nacc
 * doubles); otherwise the groups in order on the calling thread, each through
 * dchblas_ldlsyrk_drv (acc: nacc doubles).  nacc >= nrow. */
void parblas_ldlscat_blk(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                         const int *relind, int nrow, int nacc, double *acc, double *work);

/* ---- block updates ----------------------------------------------------- */

/* dst[j][i] -= sum_u src[u][i]*d[u]*src2[u][j], i < nrow, j < ndst (src2:
 * one pointer per source column, rows 0..ndst-1).  Static over the rows. */
void parblas_ldlgemm(int nsrc, int ndst, const double *const *src, const double *const *src2, double *const *dst,
                     const double *d, int nrow, double *work);
/* The same, static over the target columns, in groups of 16 (nsrc a multiple
 * of 16), 8 (a multiple of 8) or nsrc (1..7; other counts do nothing) source
 * columns; a group's products are summed and then subtracted once. */
void parblas_ldlgemm_u16(int nsrc, int ndst, const double *const *src, const double *const *src2,
                         double *const *dst, const double *d, int nrow);
void parblas_ldlgemm_u8(int nsrc, int ndst, const double *const *src, const double *const *src2,
                        double *const *dst, const double *d, int nrow);
void parblas_ldlgemm_rem(int nsrc, int ndst, const double *const *src, const double *const *src2,
                         double *const *dst, const double *d, int nrow);
/* dst[j][i] -= sum_u src[u][i]*src2[j][u], i < nrow, j < ndst (src2: one
 * pointer per target column, entries 0..nsrc-1).  Static over the rows. */
void parblas_gemm(int nsrc, int ndst, const double *const *src, const double *const *src2, double *const *dst,
                  int nrow, double *work);

#endif
