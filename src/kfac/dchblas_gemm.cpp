/* Block update C -= A*B^T on column-pointer matrices: the whole update, its
 * 16-column part with the packed-panel and strip kernels, and the 8- and
 * 1..7-column parts. */
#include "kfac/dchblas.h"
#include "kfac/dchblas_core.h"

using namespace dchk;

namespace {

/* Group step of G columns starting at source p0, rows [r0, r0+h) of A and C
 * (off already added), all n target columns; B by rows (B[j][ob+t]) or by
 * columns (B[p0+t][j]). */
template <int G>
DCH_INLINE void gemm_group(int n, const double *const *A, const double *const *B, double *const *C,
                           long r0, int h, int p0, int rowsB, int ob) {
  const double *a[G];
  rows_at<G>(a, A + p0, r0);
  // Rows h to 2h - 1 are the next strip of the same sources, fetched one 64-byte line (8 doubles)
  // at a time. On the last strip this may point past the columns, which a prefetch tolerates.
  for (int t = 0; t < G; ++t)
    for (int i = h; i < 2 * h; i += 8) prefetch_src(a[t] + i);
  auto cf = [&](int j) { return C[j] + r0; };
  /* the products are subtracted, which equals adding them with the negated
   * multipliers */
  if (rowsB) {
    // With B by rows the G weights of target j already lie side by side, so their address is
    // handed over and the buffer stays unused.
    rect_dense<G, true>(h, n, a, cf, [&](int j, double *) { return B[j] + ob + p0; });
  } else {
    // With B by columns the weights of target j are spread over G columns and must be gathered
    // first. ob plays no part in this form.
    rect_dense<G, true>(h, n, a, cf, [&](int j, double *w) {
      for (int t = 0; t < G; ++t) w[t] = B[p0 + t][j];
      return (const double *)w;
    });
  }
}

// Runs all m rows as a single strip from source 0, so A must already point at the first remaining
// column, while offB says where its weights start in B.
template <int G>
DCH_INLINE void gemm_rem_g(int n, const double *const *A, const double *const *B, double *const *C,
                           int m, int rowsB, int off, int offB) {
  gemm_group<G>(n, A, B, C, off, m, 0, rowsB, offB);
}

}  // namespace

DCH_CLONES
void dchblas_gemm(int k, int n, const double *const *A, const double *const *B, double *const *C, int m,
                  double *work) {
  if (k <= 0 || n <= 0 || m <= 0) return;
  // A single row needs no strips, packing or work: each source entry is multiplied by its weight
  // for every target in turn.
  if (m == 1) {
    for (int p = 0; p < k; ++p) {
      double a = A[p][0];
      for (int j = 0; j < n; ++j) C[j][0] -= a * B[j][p];
    }
    return;
  }
  // For k = 45 the parts are 32, 8 and 5. A has one pointer per source and is advanced, but B has
  // one per target, so the parts get the offsets 32 and 40 into its rows instead.
  int k16 = k - k % 16, k8 = (k % 16) - (k % 8), k7 = k % 8;
  if (k16 > 0) dchblas_gemm_u16(k16, n, A, B, C, m, 0, work);
  if (k8 > 0) dchblas_gemm_u8(k8, n, A + k16, B, C, m, 1, 0, k16);
  if (k7 > 0) dchblas_gemm_rem(k7, n, A + k16 + k8, B, C, m, 1, 0, k16 + k8);
}

void dchblas_gemm_u16(int k, int n, const double *const *A, const double *const *B, double *const *C,
                      int m, int off, double *work) {
  if (k <= 0 || n <= 0 || m <= 0) return;
  int kb = 0;
  // Packing is used from m = 65 on, with at least two targets and a full panel of 32 sources. For
  // k = 48 the packed kernel takes 32 columns and the strip kernel the last 16, reading B from
  // offset 32.
  if (work != nullptr && (long)m * 32 > 2048 && n >= 2 && k >= 32) {
    kb = k - k % 32;
    dchblas_gemm_blk(kb, n, A, B, C, m, off, work);
  }
  if (kb < k) dchblas_gemm_u16s(k - kb, n, A + kb, B, C, m, off, kb);
}

// k must be a multiple of 32, since each panel reads 32 columns unconditionally. work must hold 29
// * 32 = 928 doubles and is overwritten for every panel and strip.
DCH_CLONES
void dchblas_gemm_blk(int k, int n, const double *const *A, const double *const *B, double *const *C,
                      int m, int off, double *work) {
  if (k <= 0 || n <= 0 || m <= 0) return;
  const int H = 29;
  int q = m / H, r = m % H;
  // The extra pass s == q does the short last strip: m = 70 gives two strips of 29 and one of 12.
  // When 29 divides m, h is 0 and the loop ends.
  for (int s = 0; s <= q; ++s) {
    int h = s < q ? H : r;
    if (h == 0) break;
    long r0 = (long)off + (long)H * s;
    for (int P = 0; P < k; P += 32) {
      /* the panel's strip, column by column at stride 29 */
      for (int c = 0; c < 32; ++c) {
        const double *src = A[P + c] + r0;
        double *dst = work + H * c;
        for (int i = 0; i < h; ++i) dst[i] = src[i];
        for (int i = H; i < 2 * H; i += 8) prefetch_src(src + i);
      }
      /* both halves of the panel in one pass over the target entries */
      const double *a[32];
      // The stride stays 29 even when the strip is shorter, so these addresses match the copy
      // above for any h.
      for (int u = 0; u < 32; ++u) a[u] = work + H * u;
      rect_dense<32, true>(h, n, a, [&](int j) { return C[j] + r0; }, [&](int j, double *) { return B[j] + P; });
    }
  }
}

// k must be a multiple of 16. All groups finish one strip before the next begins, so the same few
// target rows are reused from group to group. For m = 100, three strips of 31 leave rows 93 to 99.
DCH_CLONES
void dchblas_gemm_u16s(int k, int n, const double *const *A, const double *const *B, double *const *C,
                       int m, int off, int offB) {
  if (k <= 0 || n <= 0 || m <= 0) return;
  const int H = 31;
  int q = m / H, r = m % H;
  for (int s = 0; s < q; ++s)
    for (int p0 = 0; p0 < k; p0 += 16) gemm_group<16>(n, A, B, C, (long)off + (long)H * s, H, p0, 1, offB);
  if (r > 0)
    for (int p0 = 0; p0 < k; p0 += 16) gemm_group<16>(n, A, B, C, (long)off + (long)H * q, r, p0, 1, offB);
}

// k must be a multiple of 8. Here the groups are the outer loop, so each group of 8 runs down all
// strips before the next starts.
DCH_CLONES
void dchblas_gemm_u8(int k, int n, const double *const *A, const double *const *B, double *const *C,
                     int m, int rowsB, int off, int offB) {
  if (k <= 0 || n <= 0 || m <= 0) return;
  const int H = 95;
  int q = m / H, r = m % H;
  for (int p0 = 0; p0 < k; p0 += 8) {
    for (int s = 0; s < q; ++s) gemm_group<8>(n, A, B, C, (long)off + (long)H * s, H, p0, rowsB, offB);
    if (r > 0) gemm_group<8>(n, A, B, C, (long)off + (long)H * q, r, p0, rowsB, offB);
  }
}

// Any k outside 1 to 7 leaves C unchanged, so a caller with an empty rest may skip the call or
// make it.
DCH_CLONES
void dchblas_gemm_rem(int k, int n, const double *const *A, const double *const *B, double *const *C,
                      int m, int rowsB, int off, int offB) {
  if (n <= 0 || m <= 0) return;
  switch (k) {
    case 1: gemm_rem_g<1>(n, A, B, C, m, rowsB, off, offB); break;
    case 2: gemm_rem_g<2>(n, A, B, C, m, rowsB, off, offB); break;
    case 3: gemm_rem_g<3>(n, A, B, C, m, rowsB, off, offB); break;
    case 4: gemm_rem_g<4>(n, A, B, C, m, rowsB, off, offB); break;
    case 5: gemm_rem_g<5>(n, A, B, C, m, rowsB, off, offB); break;
    case 6: gemm_rem_g<6>(n, A, B, C, m, rowsB, off, offB); break;
    case 7: gemm_rem_g<7>(n, A, B, C, m, rowsB, off, offB); break;
    default: break;
  }
}
