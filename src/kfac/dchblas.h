/* Dense kernels of the supernodal factorization.
 *
 * Every kernel subtracts a product from its target (target -= product, or
 * scalar -= dot product), returns nothing, checks no argument, allocates
 * nothing and keeps no state; a count of zero or below leaves the target
 * unchanged.  Sizes, offsets, indices and workspaces are the caller's
 * guarantee.
 *
 * Column-pointer matrix: an array of pointers to double, one per column, each
 * addressing the first entry of a column stored contiguously.  Kernels add a
 * signed row offset to every pointer; the pointer arrays are only read.
 *
 * Source-column split: k source columns go as k16 = k - k%16 to the 16-column
 * part, k8 = (k%16) - (k%8) (0 or 8) to the 8-column part and k7 = k%8 to the
 * 1..7-column part, in this order, pointers and weights advanced past the
 * earlier parts.  The parts are routines of their own so that callers can run
 * them on their own row ranges.
 *
 * Trapezoid form: target column j of an n-column diagonal block is addressed
 * on its own diagonal (block row j) and holds block rows j, j+1, ...; block row
 * r of column j is at offset r - j.
 *
 * Relative row-index list rel[m]: strictly increasing rows on which the m block
 * rows of a source block land; only differences are used.  Target column j is
 * addressed on row rel[j] and holds row rel[i] at offset rel[i] - rel[j].
 *
 * Workspace slices: a pointer to doubles that may be null; contents on entry
 * are ignored and on return undefined.  No kernel needs more than 2048. */
#ifndef KORVA_KFAC_DCHBLAS_H
#define KORVA_KFAC_DCHBLAS_H

/* ---- gather and scatter vector kernels ---------------------------------- */

/* *s -= sum_{i<n} x[idx[i]]*y[i], subtracted in increasing i.
 * x: read at x[idx[i]]; y[n]; s: one scalar, in/out; idx[n]. */
void dchblas_dotgath(const double *x, const double *y, double *s, const int *idx, int n);
/* y[i] -= a*x[i], i < n.  x[n] in, y[n] in/out. */
void dchblas_axpy(const double *x, double *y, double a, int n);
/* y[idx[i]] -= a*x[i], i < n, in list order (a repeated index gets every
 * update).  x[n] in; y written at y[idx[i]]; idx[n]. */
void dchblas_axpyscat(const double *x, double *y, double a, const int *idx, int n);

/* ---- dense column update y -= C*x --------------------------------------- */

/* y[i] -= sum_{j<k} cols[j][off+i]*x[j], i < m.
 * cols[k]: source columns, rows off..off+m-1 read; y[m] in/out; x[k] in. */
void dchblas_gemv(int k, const double *const *cols, double *y, const double *x, int m, int off);
/* Parts of dchblas_gemv: k a positive multiple of 16 (row strips of 477 when
 * more than one group), k a multiple of 8, k in 1..7 (else nothing). */
void dchblas_gemv_u16(int k, const double *const *cols, double *y, const double *x, int m, int off);
void dchblas_gemv_u8(int k, const double *const *cols, double *y, const double *x, int m, int off);
void dchblas_gemv_rem(int k, const double *const *cols, double *y, const double *x, int m, int off);

/* ---- scattered column update y[idx] -= C*x ------------------------------ */

/* y[idx[i]] -= sum_{j<k} cols[j][i]*x[j], i < m.
 * cols[k] (rows 0..m-1 read); y written at y[idx[i]]; x[k]; idx[m] strictly
 * increasing; work: m doubles or null (used when k > 128). */
void dchblas_gemvscat(int k, const double *const *cols, double *y, const double *x, const int *idx,
                      int m, double *work);
/* Parts: y[idx[i]] -= sum_{j<k} cols[j][off+i]*x[j], i < m; off shifts only
 * the source rows, not idx. */
void dchblas_gemvscat_u16(int k, const double *const *cols, double *y, const double *x,
                          const int *idx, int m, int off);
void dchblas_gemvscat_u8(int k, const double *const *cols, double *y, const double *x,
                         const int *idx, int m, int off);
void dchblas_gemvscat_rem(int k, const double *const *cols, double *y, const double *x,
                          const int *idx, int m, int off);

/* ---- dense Cholesky column kernel --------------------------------------- */

/* c[i] -= sum_{j<k} cols[j][0]*cols[j][i], i < m.  cols[k] advanced to the
 * target's row (rows 0..m-1 read); c[m] in/out from the diagonal. */
void dchblas_cholcol(int k, const double *const *cols, double *c, int m);
/* Parts: k a multiple of 16; k in 0..7. */
void dchblas_cholcol_u16(int k, const double *const *cols, double *c, int m);
void dchblas_cholcol_rem(int k, const double *const *cols, double *c, int m);

/* ---- transposed (dot-product) kernels y -= C^T x ------------------------ */

/* y[i] -= sum_{j<n} cols[i][j]*x[j], i < m.  cols[m] (entries 0..n-1 read);
 * x[n]; y[m] in/out.  Targets blocked 4, 2, 1. */
void dchblas_gemvt(const double *const *cols, const double *x, double *y, int m, int n);
/* Same effect; threaded (parblas_gemvt) when more than one thread runs,
 * m > 1 and m*n > 100. */
void dchblas_gemvt_drv(const double *const *cols, const double *x, double *y, int m, int n);
/* y[i] -= sum_{j<n} cols[i][j]*x[idx[j]].  idx[n] strictly increasing;
 * work: n doubles or null (used when m >= 2 and the rows are not one run). */
void dchblas_gemvt_gath(const double *const *cols, const double *x, double *y, const int *idx,
                        int m, int n, double *work);
void dchblas_gemvt_gath_drv(const double *const *cols, const double *x, double *y, const int *idx,
                            int m, int n, double *work);
/* Y[r] -= C^T X[r] for r < count, one dchblas_gemvt per pair.
 * X[count] (n each), Y[count] (m each). */
void dchblas_gemvtm(const double *const *cols, const double *const *X, double *const *Y, int count,
                    int m, int n);
/* Threaded when more than one thread runs, m > 1 and count*m*n > 100:
 * parblas_gemvt for one pair, parblas_gemvtm for more. */
void dchblas_gemvtm_drv(const double *const *cols, const double *const *X, double *const *Y,
                        int count, int m, int n);
/* Y[r] -= C^T X[r](idx) for r < count.  work: worksize doubles or null; the
 * vectors are gathered all at once (worksize >= n*count, count <= 10) for
 * dchblas_gemvtm_drv, one at a time (worksize >= n), each then threaded as
 * in dchblas_gemvt_drv, or followed through idx directly.  A contiguous idx
 * stays serial. */
void dchblas_gemvtm_gath_drv(const double *const *cols, const double *const *X, double *const *Y,
                             const int *idx, int count, int m, int n, double *work, int worksize);

/* ---- LDL^T column kernels ----------------------------------------------- */

/* c[i] -= sum_{j<k} L[j][r1+i]*d[j]*L[j][r2], i < m.  L[k] (rows r2 and
 * r1..r1+m-1 read); c[m] in/out; d[k]. */
void dchblas_ldlcol(int k, const double *const *L, double *c, const double *d, int m);
void dchblas_ldlcolx(int k, const double *const *L, double *c, const double *d, int m, int r1, int r2);
/* Parts (argument order k, src, col, d, nrow, off=r1, jrow=r2): k a multiple
 * of 16 (strips of 84 rows, passes of 4 columns); a multiple of 8; 1..7. */
void dchblas_ldlcol_u16(int k, const double *const *L, double *c, const double *d, int m, int r1, int r2);
void dchblas_ldlcol_u8(int k, const double *const *L, double *c, const double *d, int m, int r1, int r2);
void dchblas_ldlcol_rem(int k, const double *const *L, double *c, const double *d, int m, int r1, int r2);

/* ---- rectangle below an LDL^T diagonal block ---------------------------- */

/* C[j][offC+i-j] -= sum_{t<k} A[t][offA+i]*d[t]*B[t][offB+j], i < m, j < n.
 * A[k], B[k]: source columns; C[n]: target columns in trapezoid form; d[k]. */
void dchblas_ldlrect_u16(int k, int n, const double *const *A, const double *const *B, double *const *C,
                         const double *d, int m, int offA, int offB, int offC);
void dchblas_ldlrect_u8(int k, int n, const double *const *A, const double *const *B, double *const *C,
                        const double *d, int m, int offA, int offB, int offC);
void dchblas_ldlrect_rem(int k, int n, const double *const *A, const double *const *B, double *const *C,
                         const double *d, int m, int offA, int offB, int offC);

/* ---- block update C -= A*B^T -------------------------------------------- */

/* C[j][i] -= sum_{p<k} A[p][i]*B[j][p], i < m, j < n.  A[k], C[n] column
 * pointers (rows 0..m-1); B[n]: multipliers by rows (entries 0..k-1);
 * work: 928 doubles or null (packed panels of the 16-column part). */
void dchblas_gemm(int k, int n, const double *const *A, const double *const *B, double *const *C, int m,
                  double *work);
/* 16-column part: rows off..off+m-1 of A and C, B[j][0..k-1]. */
void dchblas_gemm_u16(int k, int n, const double *const *A, const double *const *B, double *const *C,
                      int m, int off, double *work);
/* Packed 29x32 panels; k a multiple of 32; work 928 doubles. */
void dchblas_gemm_blk(int k, int n, const double *const *A, const double *const *B, double *const *C,
                      int m, int off, double *work);
/* Strips of 31 rows; B[j][offB..offB+k-1]. */
void dchblas_gemm_u16s(int k, int n, const double *const *A, const double *const *B, double *const *C,
                       int m, int off, int offB);
/* rowsB nonzero: B(j,p) = B[j][offB+p] (B[n]); zero: B(j,p) = B[p][j] (B[k]). */
void dchblas_gemm_u8(int k, int n, const double *const *A, const double *const *B, double *const *C,
                     int m, int rowsB, int off, int offB);
void dchblas_gemm_rem(int k, int n, const double *const *A, const double *const *B, double *const *C,
                      int m, int rowsB, int off, int offB);

/* ---- weighted block update C -= A*D*B^T --------------------------------- */

/* C[j][offC+r] -= sum_{i<k} A[i][offA+r]*d[i]*B[i][offB+j], r < m, j < n.
 * A[k], B[k] source columns; C[n]; d[k]; work: 976 doubles or null. */
void dchblas_ldlgemm_u16(int k, int n, const double *const *A, const double *const *B, double *const *C,
                         const double *d, int m, int offA, int offC, int offB, double *work);
void dchblas_ldlgemm_u16_blk(int k, int n, const double *const *A, const double *const *B,
                             double *const *C, const double *d, int m, int offA, int offC, int offB,
                             double *work);
/* B read at rows 0..n-1. */
void dchblas_ldlgemm_u8(int k, int n, const double *const *A, const double *const *B, double *const *C,
                        const double *d, int m, int offA, int offC);
void dchblas_ldlgemm_rem(int k, int n, const double *const *A, const double *const *B, double *const *C,
                         const double *d, int m, int offA, int offC);

/* ---- rank-1 updates ----------------------------------------------------- */

/* dst[j][r-j] -= s*v[j]*v[r], j < n, j <= r < m (m >= n).  v[m]; dst[n] in
 * trapezoid form. */
void dchblas_syr1(int n, const double *v, double *const *dst, double s, int m);
/* dst[j][i] -= s*v[j]*v[vlen-m+i], j < n, i < m.  v: entries 0..n-1 and
 * vlen-m..vlen-1; dst[n] plain columns of m rows. */
void dchblas_ger1(int n, const double *v, double *const *dst, double s, int vlen, int m);

/* ---- weighted diagonal-block update ------------------------------------- */

/* dst[j][r-j] -= sum_{t<k} src[t][off+r]*d[t]*src[t][off+j], j < n,
 * j <= r < m (m >= n).  src[k]; dst[n] trapezoid form; d[k]; work: 1952
 * doubles or null (packed panels of the 16-column part). */
void dchblas_ldlsyrk(int k, int n, const double *const *src, double *const *dst, const double *d, int m,
                     int off, double *work);
void dchblas_ldlsyrk_u16(int k, int n, const double *const *src, double *const *dst, const double *d,
                         int m, int off, double *work);
void dchblas_ldlsyrk_u8(int k, int n, const double *const *src, double *const *dst, const double *d,
                        int m, int off);
void dchblas_ldlsyrk_rem(int k, int n, const double *const *src, double *const *dst, const double *d,
                         int m, int off);
/* Inside the 16-column part: packed 32-column panels (k a multiple of 32 or
 * of 16; n a multiple of 32; work required) and the last n%32 columns. */
void dchblas_ldlsyrk_w32(int k, int n, const double *const *src, double *const *dst, const double *d,
                         int m, int off, double *work);
void dchblas_ldlsyrk_w16(int k, int n, const double *const *src, double *const *dst, const double *d,
                         int m, int off, double *work);
void dchblas_ldlsyrk_tail(int k, int n, const double *const *src, double *const *dst, const double *d,
                          int m, int off, double *work);

/* ---- relative-index scatter updates ------------------------------------- */

/* T[j][rel[i]-rel[j]] -= sum_{p<k} L[p][i]*d[p]*L[p][j], j < n, j <= i < m.
 * L[k] (block rows 0..m-1); T[n]; d[k]; rel[m] strictly increasing, n <= m;
 * work: wsize doubles or null (accumulator of the blocked scatter, needs
 * wsize >= m when k > 128); work2: 2048 doubles or null (packing). */
void dchblas_ldlscat(int k, int n, const double *const *L, double *const *T, const double *d,
                     const int *rel, int m, int wsize, double *work, double *work2);

/* The routines dchblas_ldlscat hands the work to; a caller may route the same
 * decisions to other implementations (threaded ones, or test spies). */
struct dchblas_scatparts {
  void (*ldlsyrk)(int k, int n, const double *const *src, double *const *dst, const double *d, int m,
                  int off, double *work);
  void (*syr1scat)(int n, const double *v, double *const *dst, double s, const int *rel, int m);
  void (*blk)(int k, int n, const double *const *src, double *const *dst, const double *d,
              const int *rel, int m, int nacc, double *acc, double *work);
  void (*u16)(int k, int n, const double *const *src, double *const *dst, const double *d,
              const int *rel, int m, int off, double *work);
  void (*u8)(int k, int n, const double *const *src, double *const *dst, const double *d,
             const int *rel, int m, int off);
  void (*rem)(int k, int n, const double *const *src, double *const *dst, const double *d,
              const int *rel, int m, int off);
};
/* The serial kernels below. */
extern const dchblas_scatparts dchblas_scatparts_serial;
/* dchblas_ldlscat with its work handed to parts. */
void dchblas_ldlscat_route(const dchblas_scatparts *parts, int k, int n, const double *const *L,
                           double *const *T, const double *d, const int *rel, int m, int wsize,
                           double *work, double *work2);

/* Parts: T[j][rel[i]-rel[j]] -= sum_p L[p][off+i]*d[p]*L[p][off+j];
 * off applies to the source rows only.  _u16: k a multiple of 16, work 1981
 * doubles or null; _u8: exactly 8 columns (k not read); _rem: k in 1..7. */
void dchblas_ldlscat_u16(int k, int n, const double *const *src, double *const *dst, const double *d,
                         const int *rel, int m, int off, double *work);
void dchblas_ldlscat_w32(int k, int n, const double *const *src, double *const *dst, const double *d,
                         const int *rel, int m, int off, double *work);
void dchblas_ldlscat_w16(int k, int n, const double *const *src, double *const *dst, const double *d,
                         const int *rel, int m, int off, double *work);
void dchblas_ldlscat_tail(int k, int n, const double *const *src, double *const *dst, const double *d,
                          const int *rel, int m, int off, double *work);
void dchblas_ldlscat_u8(int k, int n, const double *const *src, double *const *dst, const double *d,
                        const int *rel, int m, int off);
void dchblas_ldlscat_rem(int k, int n, const double *const *src, double *const *dst, const double *d,
                         const int *rel, int m, int off);
/* T[j][rel[i]-rel[j]] -= s*v[j]*v[i], j < n, j <= i < m.  v[m]; the trailing
 * consecutive run goes to dchblas_syr1. */
void dchblas_syr1scat(int n, const double *v, double *const *dst, double s, const int *rel, int m);
/* Blocked scatter: the update of groups of G = min(32, max(1, nacc/m)) target
 * columns is formed densely in acc (nacc >= m doubles) and added through rel;
 * columns one at a time when m <= 64.  work: packing slice or null. */
void dchblas_ldlscat_blk(int k, int n, const double *const *src, double *const *dst, const double *d,
                         const int *rel, int m, int nacc, double *acc, double *work);

/* T[j][idx[off+r]-idx[j]] -= sum_{i<k} L[i][off+r]*L[i][j], j < n, r < cnt;
 * k in 1..7 (else nothing).  L[k] rows 0..n-1 and off..off+cnt-1; T[n]. */
void dchblas_cholscat_rem(int k, int n, const double *const *L, double *const *T, const int *idx,
                          int cnt, int off);

/* ---- serial-or-threaded drivers --------------------------------------- */

/* Each driver computes its kernel's operation, reading t =
 * kopenmp_numthreads() at the call, and runs the threaded twin of
 * openmp/parblas.h when t >= 2 and the update passes its size test (products
 * of two counts, strict unless said otherwise), else the serial kernel.  A
 * threaded path returns when the whole update is done.  Argument names: nsrc
 * source columns src[nsrc], ndst target columns dst[ndst], nrow rows, d[nsrc]
 * weights, off a source row offset, relind[nrow] strictly increasing relative
 * row indices, src2 the second factor.  work: 2048*t doubles or null (thread
 * i uses work + 2048*i).  Drivers are called outside parallel regions. */

/* dchblas_syr1; threaded when ndst*nrow > 100. */
void dchblas_syr1_drv(int ndst, const double *v, double *const *dst, double s, int nrow);
/* dchblas_ger1; threaded when ndst*nrow > 100. */
void dchblas_ger1_drv(int ndst, const double *v, double *const *dst, double s, int vlen, int nrow);
/* dchblas_syr1scat; threaded when ndst*nrow > 100. */
void dchblas_syr1scat_drv(int ndst, const double *v, double *const *dst, double s, const int *relind, int nrow);
/* dchblas_gemv; threaded when nsrc*nrow > 100 or nrow > 50. */
void dchblas_gemv_drv(int nsrc, const double *const *src, double *y, const double *x, int nrow, int off);
/* dchblas_gemvscat; threaded when nsrc*nrow > 100.  work: nrow doubles or
 * null (used when nsrc > 128). */
void dchblas_gemvscat_drv(int nsrc, const double *const *src, double *y, const double *x, const int *relind,
                          int nrow, double *work);
/* c[i] -= sum_u src[u][i]*d[u]*src[u][0], i < nrow; threaded when
 * nsrc*nrow > 100. */
void dchblas_ldlcol_drv(int nsrc, const double *const *src, double *c, const double *d, int nrow);
/* c[i] -= sum_u src[u][r+i]*d[u]*src[u][p], i < nrow; threaded when
 * nrow*nsrc > 100. */
void dchblas_ldlcolx_drv(int nsrc, const double *const *src, double *c, const double *d, int nrow, int r,
                         int p);
/* dchblas_ldlsyrk.  One target column goes to dchblas_ldlcolx_drv.  With
 * nsrc in 9..47 other than 16 and 32 (at least two parts, k16 <= 32) and
 * t >= 2 the update stays whole: parblas_ldlsyrk when nrow*nsrc > 50 and
 * nrow > 20, else column by column, each threaded when its rows times nsrc
 * exceed 100.  Otherwise the part drivers below, each deciding alone. */
void dchblas_ldlsyrk_drv(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                         int nrow, int off, double *work);
/* The parts of dchblas_ldlsyrk; threaded when nrow*nsrc > 50 or
 * ndst*nrow > 100. */
void dchblas_ldlsyrk_u16_drv(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                             int nrow, int off, double *work);
void dchblas_ldlsyrk_u8_drv(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                            int nrow, int off);
void dchblas_ldlsyrk_rem_drv(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                             int nrow, int off);
/* dchblas_ldlscat (row offset 0); with t < 2 exactly it.  Otherwise: a
 * contiguous relind to dchblas_ldlsyrk_drv, one source column to
 * dchblas_syr1scat_drv; else the columns before the trailing consecutive run
 * through parblas_ldlscat_blk (nsrc > 128, acc given, nacc >= nrow) or, when
 * nrow*nsrc > 100 or nrow*f > 100, through the scatter twins (the run joins
 * them when it is short), and the run through dchblas_ldlsyrk_drv.
 * acc: nacc doubles (t*nacc for the threaded blocked path) or null. */
void dchblas_ldlscat_drv(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                         const int *relind, int nrow, int nacc, double *acc, double *work);
/* dst[j][i] -= sum_u src[u][i]*d[u]*src2[u][j], i < nrow, j < ndst (src2:
 * one pointer per source column, rows 0..ndst-1).  One row inline; t >= 2:
 * rows split when nrow > 100, target columns split (per part) when ndst > 50
 * and nrow > 10; otherwise the serial parts. */
void dchblas_ldlgemm_drv(int nsrc, int ndst, const double *const *src, const double *const *src2,
                         double *const *dst, const double *d, int nrow, double *work);
/* dchblas_gemm; one row inline; threaded when nrow*nsrc >= 100 or
 * ndst*nrow >= 100 (100 included). */
void dchblas_gemm_drv(int nsrc, int ndst, const double *const *src, const double *const *src2,
                      double *const *dst, int nrow, double *work);

#endif
