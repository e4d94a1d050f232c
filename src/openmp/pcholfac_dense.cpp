/* Threaded dense parts of the factorization: the update of the dense
 * trailing block by the column groups, and the LDLᵀ of a dense block of
 * columns.
 *
 * Block factorization, panel by panel (nb = 32 or 64 columns), one region
 * per panel: thread 0 factors the panel's diagonal block in sub-panels of
 * 16 columns and publishes each; every thread solves its slice of the
 * rows below the panel against the published sub-panels (thread 0 takes
 * fewer rows); then all threads update the next panel by the columns
 * before the current one (look-ahead), so that a panel receives the
 * previous panel's update at the start of its own region.  A narrow last
 * panel with few rows below is finished on the caller's thread. */
#include <cstring>

#include "kfac/dchblas.h"
#include "openmp/pcholfac.h"
#include "openmp/pcholfac_int.h"

namespace {

inline int slots(const symface *f) { return f->maxwidth > 64 ? f->maxwidth : 64; }

/* Thread t's two pointer arrays of slots(f) entries. */
inline double **ptrslice(symface *f, int t) { return f->colptrbuf + f->n + 2 * (int64_t)slots(f) * t; }

inline double *denseslice(symface *f, int t) {
  return f->work2 ? f->work2 + (int64_t)symface_thrbufper(f->cpucode) * t : nullptr;
}

/* Rows [0, nr) of the sub-panel's sw columns ps (at the slice's first row)
 * against its diagonal block dp (at the diagonals): blocks of 8 columns
 * in strips of 95 rows, a replaced column zeroed; then divided by D. */
void solverows(const symface *f, double **ps, double *const *dp, const double *D, const unsigned char *flag,
               int sw, int nr) {
  constexpr int STRIP = 95;
  double x8[8];
  const double *p8[8];
  for (int rb = 0; rb < nr; rb += STRIP) {
    const int rows = nr - rb < STRIP ? nr - rb : STRIP;
    for (int cb = 0; cb < sw; cb += 8) {
      const int nc = sw - cb < 8 ? sw - cb : 8;
      for (int c = 0; c < nc; ++c) {
        double *y = ps[cb + c] + rb;
        if (flag[cb + c] & PF_REPL) {
          memset(y, 0, sizeof(double) * (size_t)rows);
          continue;
        }
        for (int i = 0; i < c; ++i) x8[i] = dp[cb + i][c - i];
        dchblas_gemv(c, ps + cb, y, x8, rows, rb);
      }
      const int right = sw - cb - 8;
      if (right > 0) {
        for (int u = 0; u < 8; ++u) p8[u] = dp[cb + u] + (8 - u);
        dchblas_gemm_u8(8, right, ps + cb, p8, ps + cb + 8, rows, 0, rb, 0);
      }
      for (int c = 0; c < nc; ++c) {
        double *y = ps[cb + c] + rb;
        const double d = D[cb + c];
        for (int i = 0; i < rows; ++i) y[i] /= d;
      }
    }
  }
  (void)f;
}

}  // namespace

void pcholfac_densefac(symface *f, double **cp, int k, int m, int first, int copy) {
  if (k <= 0) return;
  const int T = kopenmp_numthreads();
  if (T < 2) {
    chfac_denseblk(f, cp, k, m, first, copy);
    return;
  }
  double *const *D0 = cp; /* the diagonals, read only until the end */
  const int pos = first - 1;
  const double *D = f->diag + pos;
  const unsigned char *flags = f->pivflag + pos;
  const int nb = (k > 128 || m / T > 128) ? 64 : 32;
  /* column c at local row r */
  auto at = [&](int c, int r) { return D0[c] + (r - c); };
  for (int j = 0; j < k; j += nb) {
    const int g = k - j < nb ? k - j : nb;
    const int r = m - j - g;
    const int hn = (j > 0 && j + nb < k) ? (k - j - nb < nb ? k - j - nb : nb) : 0;
    if (g != nb && r < 51 && (r < 31 || g <= 32) && (int64_t)r * nb / T <= 50 &&
        (int64_t)r * hn * j / T <= 100) {
      double **sp = ptrslice(f, 0), **dp = sp + slots(f);
      if (j > 0) {
        for (int u = 0; u < nb; ++u) sp[u] = at(j - nb + u, j);
        dchblas_ldlsyrk_u16_drv(nb, k - j, sp, D0 + j, D + j - nb, m - j, 0, f->work2);
      }
      memcpy(dp, D0 + j, sizeof(double *) * (size_t)(k - j));
      chfac_blockfac(f, dp, k - j, m - j, first + j);
      break;
    }
    const int q = r / T;
    const int hp = (hn < q && j > 0) ? hn : 0;
    const int e = ((g < q - hp ? g : q - hp) / 2) / (T - 1);
    /* rows of thread t below the panel's diagonal block, from row j + g */
    auto slice = [&](int t, int *r0) {
      const int extra = r % T, plain = T - extra;
      int start = 0;
      for (int u = 0; u < t; ++u) start += (u == 0 ? q - (T - 1) * e : q + e) + (u >= plain ? 1 : 0);
      *r0 = start;
      return (t == 0 ? q - (T - 1) * e : q + e) + (t >= plain ? 1 : 0);
    };
    std::atomic<int32_t> published{0}, next{0};
    const int nsub = (g + 15) / 16;
    auto body = [&](int32_t t) {
      double **A = ptrslice(f, t), **B = A + slots(f);
      double *work = denseslice(f, t);
      int r0;
      const int nr = slice(t, &r0);
      const int top = j + g + r0; /* the slice's first row */
      /* the previous panel on the slice's rows of the panel's columns */
      auto prevslice = [&] {
        if (j == 0 || nr <= 0) return;
        /* by 32 source columns: A, its second half and B stay within the
         * thread's two arrays of at least 64 pointers */
        double **src2 = A + 32;
        for (int c = 0; c < g; ++c) B[c] = at(j + c, top);
        for (int h = 0; h < nb; h += 32) {
          for (int u = 0; u < 32; ++u) {
            A[u] = at(j - nb + h + u, top);
            src2[u] = at(j - nb + h + u, j);
          }
          dchblas_ldlgemm_u16(32, g, A, src2, B, D + j - nb + h, nr, 0, 0, 0, work);
        }
      };
      if (t == 0) {
        double x8[8];
        double *p8[8];
        for (int s = 0; s < nsub; ++s) {
          const int a = 16 * s, sw = g - a < 16 ? g - a : 16, hr = g - a;
          for (int c = 0; c < sw; ++c) B[c] = D0[j + a + c];
          if (j > 0) {
            for (int u = 0; u < nb; ++u) A[u] = at(j - nb + u, j + a);
            dchblas_ldlsyrk_u16(nb, sw, A, B, D + j - nb, hr, 0, work);
          }
          if (a > 0) {
            for (int u = 0; u < a; ++u) A[u] = at(j + u, j + a);
            dchblas_ldlsyrk_u16(a, sw, A, B, D + j, hr, 0, work);
          }
          chfac_blockfac_w(f, B, sw, hr, first + j + a, x8, p8, work);
          pchol::publish(published, s + 1);
        }
      }
      prevslice();
      /* the slice against every published sub-panel */
      for (int s = 0; s < nsub; ++s) {
        if (t != 0) pchol::waitfor(published, s + 1);
        if (nr <= 0) continue;
        const int a = 16 * s, sw = g - a < 16 ? g - a : 16;
        for (int c = 0; c < sw; ++c) {
          A[c] = at(j + a + c, top);
          B[c] = D0[j + a + c];
        }
        solverows(f, A, B, D + j + a, flags + j + a, sw, nr);
        const int later = g - a - sw;
        if (later > 0) {
          double **src2 = A + 16, **dst = B + 16;
          for (int u = 0; u < sw; ++u) src2[u] = at(j + a + u, j + a + sw);
          for (int c = 0; c < later; ++c) dst[c] = at(j + a + sw + c, top);
          dchblas_ldlgemm_u16(sw, later, A, src2, dst, D + j + a, nr, 0, 0, 0, work);
        }
      }
      /* look-ahead: the next panel by the columns before this one */
      if (hn <= 0) return;
      const int nx = j + nb; /* first column of the next panel */
      if (hp > 0 && t == 0) {
        for (int u = 0; u < j; ++u) A[u] = at(u, nx);
        dchblas_ldlsyrk_u16(j, hn, A, D0 + nx, D, hn, 0, work);
      }
      int32_t c0, cn;
      auto rule = [&](int32_t c) { return (hn - c) / (4 * T) + 1; };
      while ((cn = pchol::draw(3, &next, hn, rule, &c0)) > 0) {
        if (hp == 0) {
          for (int u = 0; u < j; ++u) A[u] = at(u, nx + c0);
          dchblas_ldlsyrk_u16(j, cn, A, D0 + nx + c0, D, m - nx - c0, 0, work);
        } else {
          const int below = nx + hn;
          if (m - below <= 0) continue;
          double **src2 = B + cn;
          for (int u = 0; u < j; ++u) {
            A[u] = at(u, below);
            src2[u] = at(u, nx + c0);
          }
          for (int c = 0; c < cn; ++c) B[c] = at(nx + c0 + c, below);
          dchblas_ldlgemm_u16(j, cn, A, src2, B, D, m - below, 0, 0, 0, work);
        }
      }
    };
    pchol::region(T, body);
  }
  if (!copy)
    for (int i = 0; i < k; ++i) cp[i] += k - i;
}

void pcholfac_denseupd(symface *f, int32_t *ibuf) {
  const int ns = f->nsparse, fd = f->firstdense, d = f->n - ns, G = f->ngrp;
  if (ns == 0 || G == 0 || d <= 0) return;
  const int T = kopenmp_numthreads();
  int S = (d / (32 * T)) * T;
  if (S <= 2 * T) S = 2 * T;
  if (d < T) S = d;
  std::atomic<int32_t> next{0};
  auto body = [&](int32_t t) {
    int32_t *cur = ibuf + 2 * (int64_t)G * t, *act = cur + G;
    int nact = G;
    for (int g = 0; g < G; ++g) {
      cur[g] = 0;
      act[g] = g;
    }
    double **kp = ptrslice(f, t), **tp = kp + slots(f);
    double *x = f->buf1 + (int64_t)f->n * t, *work = denseslice(f, t);
    int k;
    while ((k = pchol::drawone(19, &next, S)) >= 0) {
      const int q = d / S, extra = d % S, plain = S - extra;
      const int c0 = ns + q * k + (k > plain ? k - plain : 0);
      const int c1 = c0 + q + (k >= plain ? 1 : 0);
      /* the groups in their order (a stripe's sums do not depend on
       * which stripes the thread took before) */
      int keep = 0;
      for (int a = 0; a < nact; ++a) {
        const int g = act[a];
        const int sl = f->grpcol[f->grpstart[g + 1] - 1];
        const int32_t *dsub = f->ssub[sl] + f->sdense[sl] - 2;
        const int nd = f->snsub[sl] - f->sdense[sl] + 2;
        int i0 = cur[g];
        while (i0 < nd && dsub[i0] - 1 < c0) ++i0;
        int i1 = i0;
        while (i1 < nd && dsub[i1] - 1 < c1) ++i1;
        cur[g] = i1;
        if (i1 > i0) {
          for (int i = i0; i < i1; ++i) tp[i - i0] = f->ldcol[dsub[i] - fd];
          for (int p = f->grpstart[g]; p < f->grpstart[g + 1]; ++p) {
            const int s = f->grpcol[p], w = f->swidth[s], fs = f->sfirst[s];
            const int off = f->sdense[s] - 2 + w + i0;
            for (int u = 0; u < w; ++u) kp[u] = f->lcol[fs + u] + (off - u);
            dchblas_ldlscat(w, i1 - i0, kp, tp, f->diag + fs, dsub + i0, nd - i0, f->n, x, work);
          }
        }
        if (i1 < nd) act[keep++] = g;
      }
      nact = keep;
    }
  };
  pchol::region(T, body);
}
