/* Rectangle below an LDL^T diagonal block, one band of rows for all target
 * columns: C_j[offC+i-j] -= sum_t A_t[offA+i]*d[t]*B_t[offB+j]. */
#include "kfac/dchblas.h"
#include "kfac/dchblas_core.h"

using namespace dchk;

namespace {

/* Group of G source columns from c0, target columns [j0, j0+nb), rows
 * [s, s+h) of the band; wts[G*j + t] are the weights of column j0+j. */
template <int G>
DCH_INLINE void rect_group(int j0, int nb, const double *const *A, double *const *C, const double *wts, int c0,
                           long offA, long offC, int s, int h) {
  const double *a[G];
  rows_at<G>(a, A + c0, offA + s);
  rect_dense<G, false>(h, nb, a, [&](int j) { return C[j0 + j] + (offC + s - (j0 + j)); },
                       [&](int j, double *) { return wts + G * j; });
}

template <int G>
DCH_INLINE void rect_weights(double *wts, int j0, int nb, const double *const *B, const double *d, int c0,
                             long offB) {
  for (int j = 0; j < nb; ++j)
    for (int t = 0; t < G; ++t) wts[G * j + t] = -d[c0 + t] * B[c0 + t][offB + j0 + j];
}

/* One group over all n columns (in blocks of 32 for the weights) with strips
 * of H rows (0: none). */
template <int G, int H>
DCH_INLINE void rect_strips(int n, const double *const *A, const double *const *B, double *const *C,
                            const double *d, int m, long offA, long offB, long offC, int c0) {
  double wts[32 * G];
  int h = H == 0 ? m : H;
  for (int j0 = 0; j0 < n; j0 += 32) {
    int nb = n - j0 < 32 ? n - j0 : 32;
    rect_weights<G>(wts, j0, nb, B, d, c0, offB);
    for (int s = 0; s < m; s += h) rect_group<G>(j0, nb, A, C, wts, c0, offA, offC, s, m - s < h ? m - s : h);
  }
}

}  // namespace

DCH_CLONES
void dchblas_ldlrect_u16(int k, int n, const double *const *A, const double *const *B, double *const *C,
                         const double *d, int m, int offA, int offB, int offC) {
  if (k <= 0 || n <= 0 || m <= 0) return;
  const int H = 31;
  double wts[32 * 16];
  for (int j0 = 0; j0 < n; j0 += 32) {
    int nb = n - j0 < 32 ? n - j0 : 32;
    for (int c = 0; c < k; c += 16) {
      rect_weights<16>(wts, j0, nb, B, d, c, offB);
      for (int s = 0; s < m; s += H) rect_group<16>(j0, nb, A, C, wts, c, offA, offC, s, m - s < H ? m - s : H);
    }
  }
}

DCH_CLONES
void dchblas_ldlrect_u8(int k, int n, const double *const *A, const double *const *B, double *const *C,
                        const double *d, int m, int offA, int offB, int offC) {
  if (k <= 0 || n <= 0 || m <= 0) return;
  for (int c = 0; c < k; c += 8) rect_strips<8, 95>(n, A, B, C, d, m, offA, offB, offC, c);
}

DCH_CLONES
void dchblas_ldlrect_rem(int k, int n, const double *const *A, const double *const *B, double *const *C,
                         const double *d, int m, int offA, int offB, int offC) {
  if (n <= 0 || m <= 0) return;
  switch (k) {
    case 7: rect_strips<7, 113>(n, A, B, C, d, m, offA, offB, offC, 0); break;
    case 6: rect_strips<6, 137>(n, A, B, C, d, m, offA, offB, offC, 0); break;
    case 5: rect_strips<5, 171>(n, A, B, C, d, m, offA, offB, offC, 0); break;
    case 4: rect_strips<4, 223>(n, A, B, C, d, m, offA, offB, offC, 0); break;
    case 3: rect_strips<3, 0>(n, A, B, C, d, m, offA, offB, offC, 0); break;
    case 2: rect_strips<2, 0>(n, A, B, C, d, m, offA, offB, offC, 0); break;
    case 1: rect_strips<1, 0>(n, A, B, C, d, m, offA, offB, offC, 0); break;
    default: break;
  }
}
