/* Weighted diagonal-block update of a lower trapezoid,
 * dst_j[r-j] -= sum_t src_t[off+r]*d[t]*src_t[off+j], with its 16-, 8- and
 * 1..7-column parts and the packed panels of the 16-column part. */
#include "kfac/dchblas.h"
#include "kfac/dchblas_core.h"

using namespace dchk;

namespace {

/* Unpacked panel of b target columns from j0: every group of 8 source columns
 * does the triangle, then the rows below the panel in strips of 95.  The
 * weights of a column are the same for the triangle and every strip, so they
 * are formed once per group. */
DCH_INLINE void panel_unpacked(int k, int j0, int b, const double *const *src, double *const *dst,
                               const double *d, int m, int off) {
  const int H = 95;
  int R = m - j0 - b;
  long top = (long)off + j0;
  double wts[32 * 8];
  for (int g = 0; g < k; g += 8) {
    const double *a[8];
    for (int c = 0; c < b; ++c)
      for (int u = 0; u < 8; ++u) wts[8 * c + u] = -src[g + u][top + c] * d[g + u];
    for (int c = 0; c < b; ++c) {
      rows_at<8>(a, src + g, top + c);
      Dense tg;
      tg.c[0] = dst[j0 + c];
      eng1<8, false>(b - c, a, wts + 8 * c, tg);
    }
    for (int s = 0; s < R; s += H) {
      int h = R - s < H ? R - s : H;
      rows_at<8>(a, src + g, top + b + s);
      rect_dense<8, false>(h, b, a, [&](int c) { return dst[j0 + c] + (b - c + s); },
                           [&](int c, double *) { return (const double *)wts + 8 * c; });
    }
  }
}

/* work[W*c + u] = -src[g+u][top+c]*d[g+u], c < b, u < G: the weights of the
 * panel's column c for group g. */
template <int G>
DCH_INLINE void panel_weights(double *work, int W, int b, const double *const *src, const double *d, int g,
                              long top) {
  for (int u = 0; u < G; ++u) {
    const double *row = src[g + u] + top;
    double nd = -d[g + u];
    for (int c = 0; c < b; ++c) work[W * c + u] = row[c] * nd;
  }
}

/* Packed panel of b target columns from j0 with groups of G source columns
 * and strips of h rows; the weights of column c for the group at hand are at
 * work[W*c + u].  The triangle goes in blocks of four columns: the few entries
 * inside the block's own rows one by one, the block's rows below them as a
 * rectangle read straight from the source columns.  The rows below the panel
 * then go in chunks of a few strips, each chunk taking every group in turn,
 * so that its target entries stay in cache from group to group; every strip
 * of a chunk is copied column by column to scopy at stride h. */
template <int G>
DCH_INLINE void panel_packed(int k, int j0, int b, const double *const *src, double *const *dst,
                             const double *d, int m, int off, double *work, int W, int h, double *scopy) {
  int R = m - j0 - b;
  long top = (long)off + j0;
  for (int g = 0; g < k; g += G) {
    panel_weights<G>(work, W, b, src, d, g, top);
    for (int c0 = 0; c0 < b; c0 += 4) {
      int nb = b - c0 < 4 ? b - c0 : 4;
      for (int c = c0; c < c0 + nb; ++c) {
        const double *w = work + W * c;
        double *col = dst[j0 + c];
        for (int i = c; i < c0 + nb; ++i) {
          double s = 0.0;
          for (int u = 0; u < G; ++u) s += src[g + u][top + i] * w[u];
          col[i - c] += s;
        }
      }
      const double *a[G];
      rows_at<G>(a, src + g, top + c0 + nb);
      rect_dense<G, false>(b - c0 - nb, nb, a, [&](int c) { return dst[j0 + c0 + c] + (nb - c); },
                           [&](int c, double *) { return (const double *)work + W * (c0 + c); });
    }
  }
  int chunk = h * (256 / h > 1 ? 256 / h : 1);
  for (int s0 = 0; s0 < R; s0 += chunk) {
    int e0 = R - s0 < chunk ? R : s0 + chunk;
    for (int g = 0; g < k; g += G) {
      panel_weights<G>(work, W, b, src, d, g, top);
      for (int s = s0; s < e0; s += h) {
        int hh = e0 - s < h ? e0 - s : h;
        for (int u = 0; u < G; ++u) {
          const double *from = src[g + u] + top + b + s;
          double *to = scopy + (long)h * u;
          for (int i = 0; i < hh; ++i) to[i] = from[i];
          for (int i = h; i < 2 * h; i += 8) prefetch_src(from + i);
        }
        /* the strip's rows receive the whole group at once: one read and one
         * write of each target entry per group */
        const double *a[G];
        for (int u = 0; u < G; ++u) a[u] = scopy + (long)h * u;
        rect_dense<G, false>(hh, b, a, [&](int c) { return dst[j0 + c] + (b - c + s); },
                             [&](int c, double *) { return (const double *)work + W * c; });
      }
    }
  }
}

template <int G>
DCH_INLINE void rem_cols(int n, const double *const *src, double *const *dst, const double *d, int m,
                         int off) {
  for (int j = 0; j < n; ++j) {
    const double *a[G];
    double w[G];
    for (int u = 0; u < G; ++u) w[u] = src[u][(long)off + j] * (-d[u]);
    rows_at<G>(a, src, (long)off + j);
    Dense tg;
    tg.c[0] = dst[j];
    eng1<G, false>(m - j, a, w, tg);
  }
}

}  // namespace

void dchblas_ldlsyrk(int k, int n, const double *const *src, double *const *dst, const double *d, int m,
                     int off, double *work) {
  if (n == 1) {
    if (m <= 0 || k <= 0) return;
    if (m == 1) {
      double s = 0.0;
      for (int t = 0; t < k; ++t) s += (src[t][off] * src[t][off]) * d[t];
      dst[0][0] -= s;
      return;
    }
    int k16 = k - k % 16, k8 = (k % 16) - (k % 8), k7 = k % 8;
    if (k16 > 0) dchblas_ldlcol_u16(k16, src, dst[0], d, m, off, off);
    if (k8 > 0) dchblas_ldlcol_u8(k8, src + k16, dst[0], d + k16, m, off, off);
    if (k7 > 0) dchblas_ldlcol_rem(k7, src + k16 + k8, dst[0], d + k16 + k8, m, off, off);
    return;
  }
  int k16 = k - k % 16, k8 = (k % 16) - (k % 8), k7 = k % 8;
  if (k16 > 0) dchblas_ldlsyrk_u16(k16, n, src, dst, d, m, off, work);
  if (k8 > 0) dchblas_ldlsyrk_u8(k8, n, src + k16, dst, d + k16, m, off);
  if (k7 > 0) dchblas_ldlsyrk_rem(k7, n, src + k16 + k8, dst, d + k16 + k8, m, off);
}

DCH_CLONES
void dchblas_ldlsyrk_u16(int k, int n, const double *const *src, double *const *dst, const double *d,
                         int m, int off, double *work) {
  if (k <= 0 || n <= 0) return;
  int F = n - n % 32;
  if (work != nullptr && n >= 8 && 32L * m > 2048) {
    if (F > 0) {
      if (k % 32 == 0)
        dchblas_ldlsyrk_w32(k, F, src, dst, d, m, off, work);
      else
        dchblas_ldlsyrk_w16(k, F, src, dst, d, m, off, work);
    }
    if (F < n) dchblas_ldlsyrk_tail(k, n - F, src, dst + F, d, m - F, off + F, work);
    return;
  }
  for (int j0 = 0; j0 < F; j0 += 32) panel_unpacked(k, j0, 32, src, dst, d, m, off);
  if (F < n) dchblas_ldlsyrk_tail(k, n - F, src, dst + F, d, m - F, off + F, nullptr);
}

DCH_CLONES
void dchblas_ldlsyrk_w32(int k, int n, const double *const *src, double *const *dst, const double *d,
                         int m, int off, double *work) {
  if (k <= 0) return;
  for (int j0 = 0; j0 + 32 <= n; j0 += 32)
    panel_packed<32>(k, j0, 32, src, dst, d, m, off, work, 32, 29, work + 1024);
}

DCH_CLONES
void dchblas_ldlsyrk_w16(int k, int n, const double *const *src, double *const *dst, const double *d,
                         int m, int off, double *work) {
  if (k <= 0) return;
  for (int j0 = 0; j0 + 32 <= n; j0 += 32)
    panel_packed<16>(k, j0, 32, src, dst, d, m, off, work, 16, 81, work + 512);
}

DCH_CLONES
void dchblas_ldlsyrk_tail(int k, int n, const double *const *src, double *const *dst, const double *d,
                          int m, int off, double *work) {
  if (k <= 0 || n <= 0) return;
  if (work != nullptr && n >= 8)
    panel_packed<16>(k, 0, n, src, dst, d, m, off, work, 16, 81, work + 64 * ((n + 3) / 4));
  else
    panel_unpacked(k, 0, n, src, dst, d, m, off);
}

DCH_CLONES
void dchblas_ldlsyrk_u8(int k, int n, const double *const *src, double *const *dst, const double *d,
                        int m, int off) {
  if (k <= 0 || n <= 0) return;
  for (int j0 = 0; j0 < n; j0 += 32) panel_unpacked(k, j0, n - j0 < 32 ? n - j0 : 32, src, dst, d, m, off);
}

DCH_CLONES
void dchblas_ldlsyrk_rem(int k, int n, const double *const *src, double *const *dst, const double *d,
                         int m, int off) {
  if (n <= 0) return;
  switch (k) {
    case 1: dchblas_syr1(n, src[0] + off, dst, d[0], m); break;
    case 2: rem_cols<2>(n, src, dst, d, m, off); break;
    case 3: rem_cols<3>(n, src, dst, d, m, off); break;
    case 4: rem_cols<4>(n, src, dst, d, m, off); break;
    case 5: rem_cols<5>(n, src, dst, d, m, off); break;
    case 6: rem_cols<6>(n, src, dst, d, m, off); break;
    case 7: rem_cols<7>(n, src, dst, d, m, off); break;
    default: break;
  }
}
