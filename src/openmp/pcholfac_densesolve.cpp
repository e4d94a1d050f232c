/* Threaded solves with a dense unit-triangular block of L and the diagonal
 * step.
 *
 * Forward: blocks of W columns (a first one of about k/T columns when that
 * is wider than 64, then 64 at a time) are one region each.  Thread 0
 * solves the W × W triangle in steps of 32 columns and publishes each step;
 * the other threads update their row slices below the triangle by every
 * published step, so that they work while the triangle is still being
 * solved.  The last 1 to 64 columns are solved on the caller's thread.
 *
 * Backward: panels of 64 columns from the bottom, one region each.  While
 * thread 0 solves the panel's triangle, the others already take the
 * contributions of the rows below the panel (final) off the next panel's
 * entries into a buffer; once the panel is solved, its own 64 rows are
 * taken off the next panel's entries directly.  The caller adds the buffer
 * after the region. */
#include <cstring>

#include "kfac/dchblas.h"
#include "openmp/pcholfac.h"
#include "openmp/pcholfac_int.h"

namespace {

constexpr int MAXVEC = 10;

/* Unit-lower triangle of columns a .. b-1 on the rows up to e, every
 * vector. */
void lowertri(double *const *c, double *const *V, int nvec, int a, int b, int e) {
  for (int v = 0; v < nvec; ++v) {
    double *x = V[v];
    for (int l = a; l < b; ++l) {
      const double y = x[l];
      const double *cl = c[l];
      for (int row = l + 1; row < e; ++row) x[row] -= y * cl[row - l];
    }
  }
}

/* C_v[i] -= sum_{p<k} A[p][i]·B_v[p] for 16-column multiples k, i < m. */
inline void gemm16(int k, int nvec, const double *const *A, double *const *B, double *const *C, int m,
                   double *work) {
  if (m > 0 && k > 0) dchblas_gemm_u16(k, nvec, A, B, C, m, 0, work);
}

/* One region over a block of W columns (a multiple of 32) with R rows
 * below it; Vb[v] at the block's first row. */
void fwdregion(double *const *c, double *const *Vb, int nvec, int W, int R, double **P, double *buf) {
  const int T = kopenmp_numthreads();
  std::atomic<int32_t> done{0};
  const int nstep = W / 32;
  const int Vt = R + W, v = Vt / T;
  auto body = [&](int32_t i) {
    double *work = buf ? buf + (int64_t)PARBLAS_SLICE * i : nullptr;
    /* row slice below the triangle, from row W */
    int r0, cnt;
    if (v < W) {
      if (i == 0) {
        r0 = 0;
        cnt = 0;
      } else {
        cnt = pchol::share(R, T - 1, i - 1, &r0);
      }
    } else if (i == 0) {
      r0 = 0;
      cnt = v - W;
    } else {
      const int extra = Vt % T, plain = T - extra;
      r0 = v * i - W + (i > plain ? i - plain : 0);
      cnt = v + (i >= plain ? 1 : 0);
    }
    const double *A[32];
    double *B[MAXVEC], *C[MAXVEC];
    if (i == 0) {
      for (int s = 0; s < nstep; ++s) {
        const int a = 32 * s;
        lowertri(c, Vb, nvec, a, a + 32, a + 32);
        pchol::publish(done, s + 1);
        const int below = W - a - 32;
        if (below > 0) {
          for (int p = 0; p < 32; ++p) A[p] = c[a + p] + (32 - p);
          for (int u = 0; u < nvec; ++u) {
            B[u] = Vb[u] + a;
            C[u] = Vb[u] + a + 32;
          }
          gemm16(32, nvec, A, B, C, below, work);
        }
      }
      if (cnt > 0) {
        for (int p = 0; p < W; ++p) P[p] = c[p] + (W + r0 - p);
        for (int u = 0; u < nvec; ++u) C[u] = Vb[u] + W + r0;
        dchblas_gemm(W, nvec, P, Vb, C, cnt, work);
      }
      return;
    }
    for (int s = 0; s < nstep; ++s) {
      pchol::waitfor(done, s + 1);
      if (cnt <= 0) continue;
      const int a = 32 * s;
      for (int p = 0; p < 32; ++p) A[p] = c[a + p] + (W + r0 - a - p);
      for (int u = 0; u < nvec; ++u) {
        B[u] = Vb[u] + a;
        C[u] = Vb[u] + W + r0;
      }
      gemm16(32, nvec, A, B, C, cnt, work);
    }
  };
  pchol::region(T, body);
}

}  // namespace

void pcholfac_densefwd(double *const *c, double **V, double **P, int nvec, int k, int m, double *buf) {
  if (k <= 0 || nvec <= 0) return;
  const int T = kopenmp_numthreads();
  double *Vb[MAXVEC];
  for (int v = 0; v < nvec; ++v) Vb[v] = V[v];
  int j = 0; /* columns done */
  const int w1 = ((k / T) / 32) * 32;
  if (T > 1 && w1 > 64) {
    fwdregion(c, Vb, nvec, w1, m - w1, P, buf);
    for (int v = 0; v < nvec; ++v) Vb[v] += w1;
    j = w1;
  }
  while (T > 1 && k - j > 64) {
    fwdregion(c + j, Vb, nvec, 64, m - j - 64, P, buf);
    for (int v = 0; v < nvec; ++v) Vb[v] += 64;
    j += 64;
  }
  /* the last columns on the caller's thread */
  const int kr = k - j, rows = m - j;
  double *const *cr = c + j;
  if (rows - kr > 50) {
    lowertri(cr, Vb, nvec, 0, kr, kr);
    for (int p = 0; p < kr; ++p) P[p] = cr[p] + (kr - p);
    double *C[MAXVEC];
    for (int v = 0; v < nvec; ++v) C[v] = Vb[v] + kr;
    dchblas_gemm_drv(kr, nvec, P, Vb, C, rows - kr, buf);
  } else {
    lowertri(cr, Vb, nvec, 0, kr, rows);
  }
}

void pcholfac_densebwd(double *const *c, double **V, int nvec, int k) {
  if (k <= 0 || nvec <= 0) return;
  const int T = kopenmp_numthreads();
  double *X[MAXVEC];
  for (int v = 0; v < nvec; ++v) X[v] = V[v];
  double acc[64 * MAXVEC];
  const int b = k % 64;
  for (int a = k - 64; a >= b; a -= 64) {
    /* panel [a, a+64); the next one [a-64, a) when it is full */
    const bool next = a - 64 >= b && a >= 64;
    const bool below = a + 64 < k;
    std::atomic<int32_t> arrived{0};
    std::atomic<int32_t> c1{0}, c2{0};
    auto body = [&](int32_t i) {
      const double *P[64];
      const double *Xs[MAXVEC];
      double *Ys[MAXVEC];
      if (i == 0) {
        for (int v = 0; v < nvec; ++v) {
          double *x = X[v];
          for (int j = a + 63; j >= a; --j) {
            const double *cj = c[j];
            double s = x[j];
            for (int mm = 1; mm <= a + 63 - j; ++mm) s -= cj[mm] * x[j + mm];
            x[j] = s;
          }
        }
        pchol::arrive(arrived);
      } else {
        pchol::arrive(arrived);
      }
      auto rule = [&](int32_t e) { return (64 - e) / (2 * T) + 1; };
      int32_t e0, ce;
      if (next && below) {
        while ((ce = pchol::draw(5, &c1, 64, rule, &e0)) > 0) {
          for (int q = 0; q < ce; ++q) P[q] = c[a - 64 + e0 + q] + (128 - e0 - q);
          for (int v = 0; v < nvec; ++v) {
            double *y = acc + 64 * v + e0;
            memset(y, 0, sizeof(double) * (size_t)ce);
            Xs[v] = X[v] + a + 64;
            Ys[v] = y;
          }
          dchblas_gemvtm(P, Xs, Ys, nvec, ce, k - a - 64);
        }
      }
      pchol::waitfor(arrived, T);
      if (next) {
        while ((ce = pchol::draw(7, &c2, 64, rule, &e0)) > 0) {
          for (int q = 0; q < ce; ++q) P[q] = c[a - 64 + e0 + q] + (64 - e0 - q);
          for (int v = 0; v < nvec; ++v) {
            Xs[v] = X[v] + a;
            Ys[v] = X[v] + a - 64 + e0;
          }
          dchblas_gemvtm(P, Xs, Ys, nvec, ce, 64);
        }
      }
    };
    pchol::region(T, body);
    if (next && below)
      for (int v = 0; v < nvec; ++v)
        for (int e = 0; e < 64; ++e) X[v][a - 64 + e] += acc[64 * v + e];
  }
  if (b == 0) return;
  /* the first b columns: the rows below them, then their triangle */
  const double *P[64];
  const double *Xs[MAXVEC];
  double *Ys[MAXVEC];
  for (int q = 0; q < b; ++q) P[q] = c[q] + (b - q);
  for (int v = 0; v < nvec; ++v) {
    Xs[v] = X[v] + b;
    Ys[v] = X[v];
  }
  dchblas_gemvtm_drv(P, Xs, Ys, nvec, b, k - b);
  for (int v = 0; v < nvec; ++v) {
    double *x = X[v];
    for (int j = b - 1; j >= 0; --j) {
      const double *cj = c[j];
      double s = x[j];
      for (int mm = 1; mm <= b - 1 - j; ++mm) s -= cj[mm] * x[j + mm];
      x[j] = s;
    }
  }
}

void pcholfac_diagsolve(symface *f, double **V, int nvec) {
  const int T = kopenmp_numthreads(), n = f->n;
  const double *d = f->diag;
  auto body = [&](int32_t i) {
    int32_t a, l = pchol::share(n, T, i, &a);
    int v = 0;
    for (; v + 1 < nvec; v += 2) {
      double *x0 = V[v], *x1 = V[v + 1];
      for (int r = a; r < a + l; ++r) {
        x0[r] /= d[r];
        x1[r] /= d[r];
      }
    }
    if (v < nvec)
      for (int r = a; r < a + l; ++r) V[v][r] /= d[r];
  };
  pchol::region(T, body);
}
