/* Weighted block update C -= A*D*B^T: the 16-column part with its packed
 * variant, the 8-column part and the 1..7-column part. */
#include "kfac/dchblas.h"
#include "kfac/dchblas_core.h"

using namespace dchk;

namespace {

/* Group step of G source columns from c0 on rows [r, r+h) of the range
 * (offA/offC already in ra/rc), target columns [j0, j0+nb); the weights of
 * column j0+j are wts[G*j .. G*j+G-1]. */
template <int G>
DCH_INLINE void ldlgemm_group(int j0, int nb, const double *const *A, double *const *C, const double *wts,
                              long ra, long rc, int h, int c0) {
  const double *a[G];
  rows_at<G>(a, A + c0, ra);
  for (int t = 0; t < G; ++t)
    for (int i = h; i < 2 * h; i += 8) prefetch_src(a[t] + i);
  rect_dense<G, false>(h, nb, a, [&](int j) { return C[j0 + j] + rc; },
                       [&](int j, double *) { return wts + G * j; });
}

/* wts[G*j + t] = (-B[c0+t][offB+j0+j])*d[c0+t], j < nb. */
template <int G>
DCH_INLINE void ldlgemm_weights(double *wts, int j0, int nb, const double *const *B, const double *d, int c0,
                                long offB) {
  for (int j = 0; j < nb; ++j)
    for (int t = 0; t < G; ++t) wts[G * j + t] = (-B[c0 + t][offB + j0 + j]) * d[c0 + t];
}

/* Strips of height H (0: none) for one group over all n target columns, in
 * blocks of 32 columns whose weights are formed once for all strips. */
template <int G, int H>
DCH_INLINE void ldlgemm_strips(int n, const double *const *A, const double *const *B, double *const *C,
                               const double *d, int m, int offA, int offC, int c0) {
  double wts[32 * G];
  for (int j0 = 0; j0 < n; j0 += 32) {
    int nb = n - j0 < 32 ? n - j0 : 32;
    ldlgemm_weights<G>(wts, j0, nb, B, d, c0, 0);
    if constexpr (H == 0) {
      ldlgemm_group<G>(j0, nb, A, C, wts, offA, offC, m, c0);
    } else {
      int q = m / H, r = m % H;
      for (int s = 0; s < q; ++s)
        ldlgemm_group<G>(j0, nb, A, C, wts, (long)offA + (long)H * s, (long)offC + (long)H * s, H, c0);
      if (r > 0)
        ldlgemm_group<G>(j0, nb, A, C, wts, (long)offA + (long)H * q, (long)offC + (long)H * q, r, c0);
    }
  }
}

}  // namespace

DCH_CLONES
void dchblas_ldlgemm_u16(int k, int n, const double *const *A, const double *const *B, double *const *C,
                         const double *d, int m, int offA, int offC, int offB, double *work) {
  if (k <= 0 || n <= 0 || m <= 0) return;
  if (work != nullptr && n >= 32 && m >= 64) {
    dchblas_ldlgemm_u16_blk(k, n, A, B, C, d, m, offA, offC, offB, work);
    return;
  }
  const int H = 31;
  int q = m / H, r = m % H;
  for (int j0 = 0; j0 < n; j0 += 32) {
    int nb = n - j0 < 32 ? n - j0 : 32;
    for (int c = 0; c < k; c += 16) {
      double wts[32 * 16];
      ldlgemm_weights<16>(wts, j0, nb, B, d, c, offB);
      for (int s = 0; s < q; ++s)
        ldlgemm_group<16>(j0, nb, A, C, wts, (long)offA + (long)H * s, (long)offC + (long)H * s, H, c);
      if (r > 0)
        ldlgemm_group<16>(j0, nb, A, C, wts, (long)offA + (long)H * q, (long)offC + (long)H * q, r, c);
    }
  }
}

DCH_CLONES
void dchblas_ldlgemm_u16_blk(int k, int n, const double *const *A, const double *const *B,
                             double *const *C, const double *d, int m, int offA, int offC, int offB,
                             double *work) {
  if (k <= 0 || n <= 0 || m <= 0) return;
  const int H = 61;
  int q = m / H, rho = m % H;
  for (int j0 = 0; j0 < n; j0 += 32) {
    int nb = n - j0 < 32 ? n - j0 : 32;
    for (int c = 0; c < k; c += 16) {
      double wts[32 * 16];
      ldlgemm_weights<16>(wts, j0, nb, B, d, c, offB);
      for (int s = 0; s < q; ++s) {
        long ra = (long)offA + (long)H * s, rc = (long)offC + (long)H * s;
        for (int t = 0; t < 16; ++t) {
          const double *src = A[c + t] + ra;
          double *dst = work + H * t;
          for (int u = 0; u < H; ++u) dst[u] = src[u];
          for (int u = H; u < 2 * H; u += 8) prefetch_src(src + u);
        }
        const double *a[16];
        for (int t = 0; t < 16; ++t) a[t] = work + H * t;
        rect_dense<16, false>(H, nb, a, [&](int j) { return C[j0 + j] + rc; },
                              [&](int j, double *) { return wts + 16 * j; });
      }
      if (rho > 0) {
        long ra = (long)offA + (long)H * q, rc = (long)offC + (long)H * q;
        /* the tail row by row, 16 values per row */
        for (int u = 0; u < rho; ++u)
          for (int t = 0; t < 16; ++t) work[16 * u + t] = A[c + t][ra + u];
        for (int j = 0; j < nb; ++j) {
          const double *w = wts + 16 * j;
          v4 w0 = ld(w), w1 = ld(w + 4), w2 = ld(w + 8), w3 = ld(w + 12);
          double *cj = C[j0 + j] + rc;
          for (int u = 0; u < rho; ++u) {
            const double *row = work + 16 * u;
            v4 s = ld(row) * w0 + ld(row + 4) * w1 + (ld(row + 8) * w2 + ld(row + 12) * w3);
            cj[u] += (s[0] + s[1]) + (s[2] + s[3]);
          }
        }
      }
    }
  }
}

DCH_CLONES
void dchblas_ldlgemm_u8(int k, int n, const double *const *A, const double *const *B, double *const *C,
                        const double *d, int m, int offA, int offC) {
  if (k <= 0 || n <= 0 || m <= 0) return;
  for (int c = 0; c < k; c += 8) ldlgemm_strips<8, 95>(n, A, B, C, d, m, offA, offC, c);
}

DCH_CLONES
void dchblas_ldlgemm_rem(int k, int n, const double *const *A, const double *const *B, double *const *C,
                         const double *d, int m, int offA, int offC) {
  if (n <= 0 || m <= 0) return;
  switch (k) {
    case 7: ldlgemm_strips<7, 113>(n, A, B, C, d, m, offA, offC, 0); break;
    case 6: ldlgemm_strips<6, 137>(n, A, B, C, d, m, offA, offC, 0); break;
    case 5: ldlgemm_strips<5, 171>(n, A, B, C, d, m, offA, offC, 0); break;
    case 4: ldlgemm_strips<4, 223>(n, A, B, C, d, m, offA, offC, 0); break;
    case 3: ldlgemm_strips<3, 0>(n, A, B, C, d, m, offA, offC, 0); break;
    case 2: ldlgemm_strips<2, 0>(n, A, B, C, d, m, offA, offC, 0); break;
    case 1: ldlgemm_strips<1, 0>(n, A, B, C, d, m, offA, offC, 0); break;
    default: break;
  }
}
