/* Transposed column kernels y -= C^T x: plain, gathered and several-vector
 * forms, and their serial-or-threaded drivers. */
#include "kfac/dchblas.h"
#include "kfac/dchblas_core.h"
#include "openmp/kopenmp.h"
#include "openmp/parblas.h"

using namespace dchk;

namespace {

/* Sum_{j<n} p[j]*x[j] for four columns at once. */
DCH_INLINE void dot4(const double *const *cols, const double *x, int n, double *s) {
  const double *p0 = cols[0], *p1 = cols[1], *p2 = cols[2], *p3 = cols[3];
  v4 a0 = zero(), a1 = zero(), a2 = zero(), a3 = zero();
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    v4 xv = ld(x + j);
    a0 += ld(p0 + j) * xv;
    a1 += ld(p1 + j) * xv;
    a2 += ld(p2 + j) * xv;
    a3 += ld(p3 + j) * xv;
  }
  double s0 = (a0[0] + a0[1]) + (a0[2] + a0[3]);
  double s1 = (a1[0] + a1[1]) + (a1[2] + a1[3]);
  double s2 = (a2[0] + a2[1]) + (a2[2] + a2[3]);
  double s3 = (a3[0] + a3[1]) + (a3[2] + a3[3]);
  for (; j < n; ++j) {
    s0 += p0[j] * x[j];
    s1 += p1[j] * x[j];
    s2 += p2[j] * x[j];
    s3 += p3[j] * x[j];
  }
  s[0] = s0;
  s[1] = s1;
  s[2] = s2;
  s[3] = s3;
}

/* Every target follows idx directly: y[i] -= cols[i][j]*x[idx[j]] in order. */
void gemvt_direct(const double *const *cols, const double *x, double *y, const int *idx, int m, int n) {
  for (int i = 0; i < m; ++i) {
    double v = y[i];
    const double *p = cols[i];
    for (int j = 0; j < n; ++j) v -= p[j] * x[idx[j]];
    y[i] = v;
  }
}

void gather(const double *x, const int *idx, int n, double *to) {
  for (int j = 0; j < n; ++j) to[j] = x[idx[j]];
}

/* The threaded road of the single-vector product; the limit is strict. */
bool gemvt_threaded(int m, int n) { return kopenmp_numthreads() > 1 && m > 1 && (long long)m * n > 100; }

}  // namespace

DCH_CLONES
void dchblas_gemvt(const double *const *cols, const double *x, double *y, int m, int n) {
  if (m <= 0 || n <= 0) return;
  int m4 = m - m % 4, i = 0;
  for (; i < m4; i += 4) {
    double s[4];
    dot4(cols + i, x, n, s);
    y[i] -= s[0];
    y[i + 1] -= s[1];
    y[i + 2] -= s[2];
    y[i + 3] -= s[3];
  }
  if (m - m4 >= 2) {
    const double *p0 = cols[i], *p1 = cols[i + 1];
    double v0 = y[i], v1 = y[i + 1];
    int j = 0;
    if (n % 2 == 1) {
      v0 += -p0[0] * x[0];
      v1 += -p1[0] * x[0];
      j = 1;
    }
    for (; j < n; j += 2) {
      v0 -= p0[j] * x[j] + p0[j + 1] * x[j + 1];
      v1 -= p1[j] * x[j] + p1[j + 1] * x[j + 1];
    }
    y[i] = v0;
    y[i + 1] = v1;
    i += 2;
  }
  if (i < m) {
    const double *p = cols[m - 1];
    double v = y[m - 1];
    for (int j = 0; j < n; ++j) v -= p[j] * x[j];
    y[m - 1] = v;
  }
}

void dchblas_gemvt_drv(const double *const *cols, const double *x, double *y, int m, int n) {
  if (gemvt_threaded(m, n))
    parblas_gemvt(cols, x, y, m, n);
  else
    dchblas_gemvt(cols, x, y, m, n);
}

void dchblas_gemvt_gath(const double *const *cols, const double *x, double *y, const int *idx, int m, int n,
                        double *work) {
  if (n <= 0 || m <= 0) return;
  if (idx[n - 1] - idx[0] + 1 == n) {
    dchblas_gemvt(cols, x + idx[0], y, m, n);
  } else if (m >= 2 && work != nullptr) {
    gather(x, idx, n, work);
    dchblas_gemvt(cols, work, y, m, n);
  } else {
    gemvt_direct(cols, x, y, idx, m, n);
  }
}

void dchblas_gemvt_gath_drv(const double *const *cols, const double *x, double *y, const int *idx, int m, int n,
                            double *work) {
  if (n <= 0 || m <= 0) return;
  if (idx[n - 1] - idx[0] + 1 == n) {
    dchblas_gemvt_drv(cols, x + idx[0], y, m, n);
  } else if (m >= 2 && work != nullptr) {
    gather(x, idx, n, work);
    dchblas_gemvt_drv(cols, work, y, m, n);
  } else {
    gemvt_direct(cols, x, y, idx, m, n);
  }
}

void dchblas_gemvtm(const double *const *cols, const double *const *X, double *const *Y, int count, int m,
                    int n) {
  for (int r = 0; r < count; ++r) dchblas_gemvt(cols, X[r], Y[r], m, n);
}

void dchblas_gemvtm_drv(const double *const *cols, const double *const *X, double *const *Y, int count, int m,
                        int n) {
  if (kopenmp_numthreads() > 1 && m > 1 && (long long)count * m * n > 100) {
    if (count == 1)
      parblas_gemvt(cols, X[0], Y[0], m, n);
    else
      parblas_gemvtm(cols, X, Y, count, m, n);
    return;
  }
  dchblas_gemvtm(cols, X, Y, count, m, n);
}

void dchblas_gemvtm_gath_drv(const double *const *cols, const double *const *X, double *const *Y,
                             const int *idx, int count, int m, int n, double *work, int worksize) {
  if (n <= 0 || m <= 0) return;
  if (idx[n - 1] - idx[0] + 1 == n) {
    for (int r = 0; r < count; ++r) dchblas_gemvt(cols, X[r] + idx[0], Y[r], m, n);
    return;
  }
  if (m < 2) {
    for (int r = 0; r < count; ++r) gemvt_direct(cols, X[r], Y[r], idx, 1, n);
    return;
  }
  if (work != nullptr && (long)worksize >= (long)n * count && count <= 10) {
    const double *table[10];
    for (int r = 0; r < count; ++r) {
      gather(X[r], idx, n, work + (long)r * n);
      table[r] = work + (long)r * n;
    }
    dchblas_gemvtm_drv(cols, table, Y, count, m, n);
    return;
  }
  /* one vector at a time, the thread count asked afresh for each; without
   * room for one gathered vector the indices are followed directly */
  for (int r = 0; r < count; ++r) {
    if (work != nullptr && worksize >= n) {
      gather(X[r], idx, n, work);
      if (gemvt_threaded(m, n))
        parblas_gemvt(cols, work, Y[r], m, n);
      else
        dchblas_gemvt(cols, work, Y[r], m, n);
    } else {
      gemvt_direct(cols, X[r], Y[r], idx, m, n);
    }
  }
}
