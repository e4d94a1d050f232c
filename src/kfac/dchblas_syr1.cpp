/* Scaled rank-1 updates: the lower-trapezoid form and the rectangle. */
#include "kfac/dchblas.h"
#include "kfac/dchblas_core.h"

// Subtracts s*v[j]*v[i] from dst[j][i-j] for j < n and j <= i < m, so dst[j] points at column j's
// diagonal entry and m must be at least n. Columns go in fours, then a pair, then a single one: n
// = 7 runs as 4, 2, 1.
DCH_CLONES
void dchblas_syr1(int n, const double *v, double *const *dst, double s, int m) {
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    double a0 = s * v[j], a1 = s * v[j + 1], a2 = s * v[j + 2], a3 = s * v[j + 3];
    double *d0 = dst[j], *d1 = dst[j + 1], *d2 = dst[j + 2], *d3 = dst[j + 3];
    /* top of the 4x4 triangle, rows j..j+2 */
    d0[0] -= a0 * v[j];
    d0[1] -= a0 * v[j + 1];
    d0[2] -= a0 * v[j + 2];
    d1[0] -= a1 * v[j + 1];
    d1[1] -= a1 * v[j + 2];
    d2[0] -= a2 * v[j + 2];
    /* rows j+3..m-1 for all four columns in one pass */
    int len = m - j - 3;
    // Shifts each column so that index 0 is row j+3 in all four; d1 begins at row j+1, so that row
    // is d1[2].
    double *p0 = d0 + 3, *p1 = d1 + 2, *p2 = d2 + 1, *p3 = d3;
    const double *vv = v + j + 3;
#pragma GCC ivdep
    for (int i = 0; i < len; ++i) {
      double x = vv[i];
      p0[i] -= a0 * x;
      p1[i] -= a1 * x;
      p2[i] -= a2 * x;
      p3[i] -= a3 * x;
    }
  }
  for (; j + 2 <= n; j += 2) {
    double a0 = s * v[j], a1 = s * v[j + 1];
    double *d0 = dst[j], *d1 = dst[j + 1];
    // Row j belongs to the first column of the pair alone; from row j+1 on both share the loop.
    d0[0] -= a0 * v[j];
    int len = m - j - 1;
    double *p0 = d0 + 1, *p1 = d1;
    const double *vv = v + j + 1;
#pragma GCC ivdep
    for (int i = 0; i < len; ++i) {
      double x = vv[i];
      p0[i] -= a0 * x;
      p1[i] -= a1 * x;
    }
  }
  if (j < n) {
    double a = s * v[n - 1];
    double *p = dst[n - 1];
    const double *vv = v + n - 1;
    // Counts the diagonal row too: m = 5, n = 3 leaves rows 2 to 4, three entries.
    int len = m - n + 1;
#pragma GCC ivdep
    for (int i = 0; i < len; ++i) p[i] -= a * vv[i];
  }
}

// Every column here covers the same m rows, so no triangle is peeled off. The multipliers come
// from the front of v and the row factors from its end.
DCH_CLONES
void dchblas_ger1(int n, const double *v, double *const *dst, double s, int vlen, int m) {
  if (n <= 0 || m <= 0) return;
  // The rows are the last m of v's vlen entries, so vlen must be at least m: vlen = 10, m = 4
  // starts at v[6].
  const double *w = v + (vlen - m);
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    double a[8];
    double *p[8];
    for (int u = 0; u < 8; ++u) {
      a[u] = s * v[j + u];
      p[u] = dst[j + u];
    }
    double *p0 = p[0], *p1 = p[1], *p2 = p[2], *p3 = p[3], *p4 = p[4], *p5 = p[5], *p6 = p[6], *p7 = p[7];
#pragma GCC ivdep
    for (int i = 0; i < m; ++i) {
      double x = w[i];
      p0[i] -= a[0] * x;
      p1[i] -= a[1] * x;
      p2[i] -= a[2] * x;
      p3[i] -= a[3] * x;
      p4[i] -= a[4] * x;
      p5[i] -= a[5] * x;
      p6[i] -= a[6] * x;
      p7[i] -= a[7] * x;
    }
  }
  // Takes up to three pairs after the eights: n = 13 runs as 8, 2, 2, 1.
  for (; j + 2 <= n; j += 2) {
    double a0 = s * v[j], a1 = s * v[j + 1];
    double *p0 = dst[j], *p1 = dst[j + 1];
#pragma GCC ivdep
    for (int i = 0; i < m; ++i) {
      double x = w[i];
      p0[i] -= a0 * x;
      p1[i] -= a1 * x;
    }
  }
  if (j < n) {
    double a = s * v[j];
    double *p = dst[j];
#pragma GCC ivdep
    for (int i = 0; i < m; ++i) p[i] -= a * w[i];
  }
}
