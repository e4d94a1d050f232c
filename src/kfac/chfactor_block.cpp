/* Dense LDLᵀ of a block of consecutive columns: the diagonal block of a
 * supernode with the rows below it, or the dense trailing block.
 *
 * Columns are factored one by one inside panels of 32, each column updated
 * by the panel's earlier columns only; a factored panel updates the next
 * one left-looking with the 16-column kernel.  When more than 190 rows lie
 * below the diagonal block, the column steps stop at the block and those
 * rows are solved at the end in 93 × 8 blocks (chfac_rectupd), where the
 * sources stay in cache while the rows go by. */
#include <cstring>

#include "kfac/chfactor.h"
#include "kfac/dchblas.h"
#include "openmp/kopenmp.h"
#include "openmp/pcholfac.h"

namespace {

/* The kernels of one form: the driving thread's drivers or a worker's
 * serial kernels. */
struct DriverKernels {
  static void ldlcol(int k, double *const *L, double *c, const double *d, int m) {
    dchblas_ldlcol_drv(k, L, c, d, m);
  }
  static void syrk16(int k, int n, double *const *src, double *const *dst, const double *d, int m,
                     double *work) {
    dchblas_ldlsyrk_u16_drv(k, n, src, dst, d, m, 0, work);
  }
  static constexpr int mode = 0;
};
struct WorkerKernels {
  static void ldlcol(int k, double *const *L, double *c, const double *d, int m) {
    dchblas_ldlcol(k, L, c, d, m);
  }
  static void syrk16(int k, int n, double *const *src, double *const *dst, const double *d, int m,
                     double *work) {
    dchblas_ldlsyrk_u16(k, n, src, dst, d, m, 0, work);
  }
  static constexpr int mode = 1;
};

inline void down(double **cp, int k) {
  for (int u = 0; u < k; ++u) cp[u] += 1;
}

/* Columns a .. ncol-1 one by one, each updated by columns a .. j-1 over its
 * h - j rows; every pointer ends one row below column ncol - 1. */
template <class K>
void columns(symface *f, double **cp, int a, int ncol, int h, double *D, int pos) {
  chfac_pivot(f, cp[a], D + a, pos + a, h - a, K::mode);
  for (int j = a + 1; j < ncol; ++j) {
    down(cp, j);
    K::ldlcol(j - a, cp + a, cp[j], D + a, h - j);
    chfac_pivot(f, cp[j], D + j, pos + j, h - j, K::mode);
  }
  down(cp, ncol);
}

template <class K>
void blockfac(symface *f, double **cp, int ncol, int nrow, int first, double *x8, double **p8,
              double *work) {
  if (ncol <= 0) return;
  const int pos = first - 1;
  double *D = f->diag + pos;
  const int h = nrow - ncol <= 190 ? nrow : ncol;
  if (ncol < 32) {
    columns<K>(f, cp, 0, ncol, h, D, pos);
  } else {
    const int k = ncol - ncol % 32;
    for (int i = 0; i < k; i += 32) {
      chfac_pivot(f, cp[i], D + i, pos + i, 32, K::mode);
      for (int j = 1; j < 32; ++j) {
        down(cp, i + j);
        K::ldlcol(j, cp + i, cp[i + j], D + i, 32 - j);
        chfac_pivot(f, cp[i + j], D + i + j, pos + i + j, 32 - j, K::mode);
      }
      down(cp, i + 32);
      chfac_rectupd(f, cp + i, D + i, 32, h - i - 32, pos + i, x8, p8);
      if (i + 32 < k) K::syrk16(i + 32, 32, cp, cp + i + 32, D, h - i - 32, work);
    }
    if (k < ncol) {
      K::syrk16(k, ncol - k, cp, cp + k, D, h - k, work);
      columns<K>(f, cp, k, ncol, h, D, pos);
    }
  }
  if (h != nrow) chfac_rectupd(f, cp, D, ncol, nrow - ncol, pos, x8, p8);
}

}  // namespace

void chfac_blockfac(symface *f, double **cp, int ncol, int nrow, int first) {
  double x8[8];
  double *p8[8];
  blockfac<DriverKernels>(f, cp, ncol, nrow, first, x8, p8, f->work2);
}

void chfac_blockfac_w(symface *f, double **cp, int ncol, int nrow, int first, double *x8,
                      double **p8, double *work) {
  blockfac<WorkerKernels>(f, cp, ncol, nrow, first, x8, p8, work);
}

void chfac_rectupd93(double *const *src, const double *const *mul, double *const *dst, int off,
                     const double *d, int ntgt) {
  constexpr int R = 93;
  if (ntgt > 2) dchblas_gemm_u8(8, ntgt - 2, src, mul, dst, R, 0, off, 0);
  double *t0 = dst[ntgt - 2] + off, *t1 = dst[ntgt - 1] + off;
  double w0[8], w1[8];
  for (int u = 0; u < 8; ++u) {
    w0[u] = mul[u][ntgt - 2];
    w1[u] = mul[u][ntgt - 1];
  }
  double *s[8];
  for (int u = 0; u < 8; ++u) s[u] = src[u] + off;
  for (int i = 0; i < R; ++i) {
    double a0 = 0.0, a1 = 0.0, b0 = 0.0, b1 = 0.0;
    for (int u = 0; u < 4; ++u) {
      a0 += s[u][i] * w0[u];
      a1 += s[u][i] * w1[u];
    }
    for (int u = 4; u < 8; ++u) {
      b0 += s[u][i] * w0[u];
      b1 += s[u][i] * w1[u];
    }
    t0[i] -= a0 + b0;
    t1[i] -= a1 + b1;
    for (int u = 0; u < 8; ++u) s[u][i] /= d[u];
  }
}

void chfac_rectupd(symface *f, double *const *cp, const double *d, int ncol, int nrow, int first,
                   double *x8, double **p8) {
  constexpr int RB = 93;
  const unsigned char *flag = f->pivflag + first;
  for (int rb = 0; rb < nrow; rb += RB) {
    const int rows = nrow - rb < RB ? nrow - rb : RB;
    for (int cb = 0; cb < ncol; cb += 8) {
      const int nc = ncol - cb < 8 ? ncol - cb : 8;
      /* inside the 8 columns: the block's rows of column c less those of
       * the earlier columns, weighted by the diagonal block's L */
      for (int c = 0; c < nc; ++c) {
        double *y = cp[cb + c] + rb;
        if (flag[cb + c] & PF_REPL) {
          memset(y, 0, sizeof(double) * (size_t)rows);
          continue;
        }
        for (int i = 0; i < c; ++i) x8[i] = cp[cb + i][cb + c - ncol];
        dchblas_gemv(c, cp + cb, y, x8, rows, rb);
      }
      const int right = ncol - cb - 8;
      if (right > 0) {
        for (int u = 0; u < 8; ++u) p8[u] = cp[cb + u] + (cb + 8 - ncol);
        if (right >= 2 && rows == RB) {
          chfac_rectupd93(cp + cb, p8, cp + cb + 8, rb, d + cb, right);
          continue;
        }
        dchblas_gemm_u8(8, right, cp + cb, p8, cp + cb + 8, rows, 0, rb, 0);
      }
      for (int c = 0; c < nc; ++c) {
        double *y = cp[cb + c] + rb;
        const double dc = d[cb + c];
        for (int i = 0; i < rows; ++i) y[i] /= dc;
      }
    }
  }
}

void chfac_panelfac(symface *f, double **cp, double *d, int ncol, int nrow, const int32_t *list,
                    int first, int copy) {
  if (copy) {
    memcpy(f->colptrbuf, cp, sizeof(double *) * (size_t)ncol);
    cp = f->colptrbuf;
  }
  const int npanel = list[0], nsingle = list[1], nsmall = list[2];
  const int32_t *width = list + 3;
  int c = 0;
  auto panel = [&](int w, bool u16) {
    if (w > ncol - c) w = ncol - c;
    chfac_denseblk(f, cp + c, w, nrow - c, first + c, 0);
    /* the 16-column driver takes whole multiples of 16 only */
    if (u16 && w % 16 == 0)
      dchblas_ldlsyrk_u16_drv(w, ncol - c - w, cp + c, cp + c + w, d + c, nrow - c - w, 0,
                              f->work2);
    else
      dchblas_ldlsyrk_drv(w, ncol - c - w, cp + c, cp + c + w, d + c, nrow - c - w, 0, f->work2);
    c += w;
  };
  if (nsingle > 0) panel(nsingle, false);
  for (int q = 0; q < nsmall && q < npanel; ++q) panel(width[q], false);
  chfac_chkprogress(f);
  for (int q = nsmall; q < npanel; ++q) {
    panel(width[q], true);
    chfac_chkprogress(f);
  }
  chfac_denseblk(f, cp + c, ncol - c, nrow - c, first + c, 0);
}

void chfac_denseblk(symface *f, double **cp, int ncol, int nrow, int first, int copy) {
  /* a region per panel of 32 or 64 columns, about ncol²·nrow/2 updates */
  const int T = kopenmp_numthreads();
  if (T > 1 && (ncol > 63 || (ncol > 1 && nrow - ncol > 50)) &&
      pcholfac_worthit((int64_t)ncol * ncol * nrow / 2, (ncol + 31) / 32, T)) {
    pcholfac_densefac(f, cp, ncol, nrow, first, copy);
    return;
  }
  if (copy) {
    memcpy(f->colptrbuf, cp, sizeof(double *) * (size_t)ncol);
    cp = f->colptrbuf;
  }
  chfac_blockfac(f, cp, ncol, nrow, first);
}
