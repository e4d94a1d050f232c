/* Relative-index scatter update parts:
 * C_i[q_j - q_i] -= sum_s d_s*L_s[r+i]*L_s[r+j] for target columns i < f and
 * rows i <= j < m, by 16-, 8- and 1..7-column parts, the packed 32- and
 * 16-column blocks, the tail of the 16-column part and the rank-1 form.
 *
 * Layout of the work: target columns in blocks of 32 (when a part uses blocks
 * at all), each block its triangle and then the rows below it in chunks; the
 * remaining columns their triangle and then the rows from f on in chunks.  A
 * pass adds one group's products to a target entry in one read and write. */
#include "kfac/dchblas.h"
#include "kfac/dchblas_core.h"

using namespace dchk;

namespace {

/* wts[G*i + u] = (-d[u]) * src[u][off + b0 + i], i < nb (src, d at the group). */
template <int G>
DCH_INLINE void scat_weights(double *wts, const double *const *src, const double *d, long off, int b0, int nb) {
  for (int i = 0; i < nb; ++i)
    for (int u = 0; u < G; ++u) wts[G * i + u] = (-d[u]) * src[u][off + b0 + i];
}

/* Column b0+i (i < nb) on rows b0+i .. r1-1. */
template <int G>
DCH_INLINE void scat_tri(const double *const *src, double *const *dst, const double *wts, const int *rel, long off,
                         int b0, int nb, int r1) {
  for (int i = 0; i < nb; ++i) {
    int col = b0 + i;
    const double *a[G];
    rows_at<G>(a, src, off + col);
    Scat tg;
    tg.c[0] = dst[col];
    tg.q = rel + col;
    tg.qb[0] = rel[col];
    eng1<G, false>(r1 - col, a, wts + G * i, tg);
  }
}

/* Rows [r0, r1) of columns [b0, b0+nb) in chunks of H; a chunk whose rows are
 * consecutive targets is addressed directly (full chunks, and the last one
 * too with shortlast). */
template <int G>
DCH_INLINE void scat_chunks(const double *const *src, double *const *dst, const double *wts, const int *rel,
                            long off, int b0, int nb, int r0, int r1, int H, bool shortcut, bool shortlast) {
  for (int s = r0; s < r1; s += H) {
    int h = r1 - s < H ? r1 - s : H;
    const double *a[G];
    rows_at<G>(a, src, off + s);
    auto wf = [&](int i, double *) { return wts + G * i; };
    if (shortcut && (h == H || shortlast) && rel[s + h - 1] - rel[s] == h - 1) {
      rect_dense<G, false>(h, nb, a, [&](int i) { return dst[b0 + i] + (rel[s] - rel[b0 + i]); }, wf);
    } else {
      rect_scat<G, false>(h, nb, a, rel + s, [&](int i) { return dst[b0 + i]; }, [&](int i) { return rel[b0 + i]; },
                          wf);
    }
  }
}

/* The parts that read the source in place: groups of G (k a multiple of G);
 * blocks of 32 columns with chunks of HB when blocks, then the remaining
 * columns with chunks of HR below row f. */
template <int G>
DCH_INLINE void scat_inplace(int k, int f, const double *const *src, double *const *dst, const double *d,
                             const int *rel, int m, long off, bool blocks, int HB, bool shortcut, int HR) {
  double wts[32 * G];
  int F32 = blocks ? f - f % 32 : 0;
  for (int b = 0; b < F32; b += 32)
    for (int g = 0; g < k; g += G) {
      scat_weights<G>(wts, src + g, d + g, off, b, 32);
      scat_tri<G>(src + g, dst, wts, rel, off, b, 32, b + 32);
      scat_chunks<G>(src + g, dst, wts, rel, off, b, 32, b + 32, m, HB, shortcut, false);
    }
  for (int g = 0; g < k; g += G)
    for (int cb = F32; cb < f; cb += 32) {
      int nb = f - cb < 32 ? f - cb : 32;
      scat_weights<G>(wts, src + g, d + g, off, cb, nb);
      scat_tri<G>(src + g, dst, wts, rel, off, cb, nb, f);
      scat_chunks<G>(src + g, dst, wts, rel, off, cb, nb, f, m, HR, false, false);
    }
}

/* sum_u row[u]*t[u] over a row-major copy of G (a multiple of 4) columns. */
template <int G>
DCH_INLINE double rdot(const double *row, const double *t) {
  v4 s = zero();
  for (int u = 0; u < G; u += 4) s += ld(row + u) * ld(t + u);
  return (s[0] + s[1]) + (s[2] + s[3]);
}

/* Packed triangle of G source columns over a columns from b0: rows[G*i + u]
 * holds block row i of the group; row t is replaced by column t's
 * multipliers once that column is done. */
template <int G>
DCH_INLINE void packed_tri(double *rows, double *const *dst, const double *d, const int *rel, int b0, int a) {
  for (int t = 0; t < a; ++t) {
    double w[G];
    for (int u = 0; u < G; ++u) w[u] = (-d[u]) * rows[G * t + u];
    double *c = dst[b0 + t];
    int qb = rel[b0 + t];
    for (int i = t; i < a; ++i) c[rel[b0 + i] - qb] += rdot<G>(rows + G * i, w);
    for (int u = 0; u < G; ++u) rows[G * t + u] = w[u];
  }
}

/* Rows [r0, r1) below a packed triangle in chunks of H copied row-major to
 * area; mult[G*t + u] are the multipliers of column b0+t. */
template <int G>
DCH_INLINE void packed_chunks(const double *const *src, double *const *dst, const double *mult, double *area,
                              const int *rel, long off, int b0, int a, int r0, int r1, int H, bool shortcut) {
  for (int s = r0; s < r1; s += H) {
    int h = r1 - s < H ? r1 - s : H;
    for (int i = 0; i < h; ++i)
      for (int u = 0; u < G; ++u) area[G * i + u] = src[u][off + s + i];
    bool run = shortcut && rel[s + h - 1] - rel[s] == h - 1;
    for (int t = 0; t < a; ++t) {
      const double *w = mult + G * t;
      double *c = dst[b0 + t];
      int qb = rel[b0 + t];
      if (run) {
        double *p = c + (rel[s] - qb);
        for (int i = 0; i < h; ++i) p[i] += rdot<G>(area + G * i, w);
      } else {
        for (int i = 0; i < h; ++i) c[rel[s + i] - qb] += rdot<G>(area + G * i, w);
      }
    }
  }
}

}  // namespace

DCH_CLONES
void dchblas_ldlscat_u16(int k, int n, const double *const *src, double *const *dst, const double *d,
                         const int *rel, int m, int off, double *work) {
  if (k <= 0 || n <= 0 || m <= 0) return;
  int F32 = n - n % 32;
  if (work != nullptr && n >= 16 && 32L * m > 2048) {
    int k32 = k - k % 32;
    if (k32 > 0) dchblas_ldlscat_w32(k32, F32, src, dst, d, rel, m, off, work);
    if (k32 < k) dchblas_ldlscat_w16(k - k32, F32, src + k32, dst, d + k32, rel, m, off, work);
  } else {
    scat_inplace<16>(k, F32, src, dst, d, rel, m, off, true, 31, true, 31);
  }
  if (n > F32) dchblas_ldlscat_tail(k, n - F32, src, dst + F32, d, rel + F32, m - F32, off + F32, work);
}

DCH_CLONES
void dchblas_ldlscat_w32(int k, int n, const double *const *src, double *const *dst, const double *d,
                         const int *rel, int m, int off, double *work) {
  if (k <= 0 || n <= 0) return;
  double *mult = work, *area = work + 1024, *gath = work + 1952;
  const int H = 29;
  for (int b = 0; b + 32 <= n; b += 32)
    for (int g = 0; g < k; g += 32) {
      long top = (long)off + b;
      /* triangle in four sub-passes of 8 source columns; mult row t ends up
       * holding the 32 multipliers of column t */
      for (int sp = 0; sp < 32; sp += 8) {
        const double *const *sg = src + g + sp;
        const double *dg = d + g + sp;
        double w[8];
        for (int u = 0; u < 8; ++u) w[u] = (-dg[u]) * sg[u][top];
        double *c0 = dst[b];
        int q0 = rel[b];
        double s = 0.0;
        for (int u = 0; u < 8; ++u) s += sg[u][top] * w[u];
        c0[0] += s;
        for (int t = 1; t < 32; ++t) {
          double *row = mult + 32 * t + sp;
          for (int u = 0; u < 8; ++u) row[u] = sg[u][top + t];
          c0[rel[b + t] - q0] += rdot<8>(row, w);
        }
        for (int u = 0; u < 8; ++u) mult[sp + u] = w[u];
        for (int t = 1; t < 32; ++t) {
          for (int u = 0; u < 8; ++u) w[u] = (-dg[u]) * mult[32 * t + sp + u];
          double *c = dst[b + t];
          int qb = rel[b + t];
          for (int i = t; i < 32; ++i) c[rel[b + i] - qb] += rdot<8>(mult + 32 * i + sp, w);
          for (int u = 0; u < 8; ++u) mult[32 * t + sp + u] = w[u];
        }
      }
      /* rows below in chunks of 29, each column's entries gathered first */
      for (int s = b + 32; s < m; s += H) {
        int h = m - s < H ? m - s : H;
        for (int i = 0; i < h; ++i)
          for (int u = 0; u < 32; ++u) area[32 * i + u] = src[g + u][(long)off + s + i];
        for (int t = 0; t < 32; ++t) {
          double *c = dst[b + t];
          int qb = rel[b + t];
          const double *w = mult + 32 * t;
          for (int i = 0; i < h; ++i) gath[i] = c[rel[s + i] - qb];
          for (int i = 0; i < h; ++i) gath[i] += rdot<32>(area + 32 * i, w);
          for (int i = 0; i < h; ++i) c[rel[s + i] - qb] = gath[i];
        }
      }
    }
}

DCH_CLONES
void dchblas_ldlscat_w16(int k, int n, const double *const *src, double *const *dst, const double *d,
                         const int *rel, int m, int off, double *work) {
  if (k <= 0 || n <= 0) return;
  for (int b = 0; b + 32 <= n; b += 32)
    for (int g = 0; g < k; g += 16) {
      long top = (long)off + b;
      for (int i = 0; i < 32; ++i)
        for (int u = 0; u < 16; ++u) work[16 * i + u] = src[g + u][top + i];
      packed_tri<16>(work, dst, d + g, rel, b, 32);
      packed_chunks<16>(src + g, dst, work, work + 512, rel, off, b, 32, b + 32, m, 81, true);
    }
}

DCH_CLONES
void dchblas_ldlscat_tail(int k, int n, const double *const *src, double *const *dst, const double *d,
                          const int *rel, int m, int off, double *work) {
  if (k <= 0 || n <= 0) return;
  if (work != nullptr && n >= 8) {
    int a4 = (n + 3) / 4 * 4;
    for (int g = 0; g < k; g += 16) {
      for (int i = 0; i < n; ++i)
        for (int u = 0; u < 16; ++u) work[16 * i + u] = src[g + u][(long)off + i];
      packed_tri<16>(work, dst, d + g, rel, 0, n);
      packed_chunks<16>(src + g, dst, work, work + 16 * a4, rel, off, 0, n, n, m, 81, false);
    }
  } else {
    scat_inplace<8>(k, n, src, dst, d, rel, m, off, false, 95, false, 95);
  }
}

DCH_CLONES
void dchblas_ldlscat_u8(int k, int n, const double *const *src, double *const *dst, const double *d,
                        const int *rel, int m, int off) {
  if (n <= 0 || m <= 0) return;
  scat_inplace<8>(8, n, src, dst, d, rel, m, off, m >= 159, 95, true, 95);
}

DCH_CLONES
void dchblas_ldlscat_rem(int k, int n, const double *const *src, double *const *dst, const double *d,
                         const int *rel, int m, int off) {
  if (n <= 0 || m <= 0) return;
  switch (k) {
    case 1: dchblas_syr1scat(n, src[0] + off, dst, d[0], rel, m); break;
    case 2: scat_inplace<2>(2, n, src, dst, d, rel, m, off, m >= 287, 223, false, 373); break;
    case 3: scat_inplace<3>(3, n, src, dst, d, rel, m, off, m >= 287, 223, false, 221); break;
    case 4: scat_inplace<4>(4, n, src, dst, d, rel, m, off, m >= 235, 171, false, 223); break;
    case 5: scat_inplace<5>(5, n, src, dst, d, rel, m, off, m >= 235, 137, false, 171); break;
    case 6: scat_inplace<6>(6, n, src, dst, d, rel, m, off, m >= 201, 137, false, 137); break;
    case 7: scat_inplace<7>(7, n, src, dst, d, rel, m, off, m >= 145, 113, false, 113); break;
    default: break;
  }
}

DCH_CLONES
void dchblas_syr1scat(int n, const double *v, double *const *dst, double s, const int *rel, int m) {
  if (m <= 0 || n <= 0) return;
  int f = n;
  while (f > 0 && rel[m - 1] - rel[f - 1] == m - f) --f;
  const double *src[1] = {v};
  double wts[32];
  int F32 = f - f % 32;
  for (int b = 0; b < F32; b += 32) {
    scat_weights<1>(wts, src, &s, 0, b, 32);
    scat_tri<1>(src, dst, wts, rel, 0, b, 32, b + 32);
    scat_chunks<1>(src, dst, wts, rel, 0, b, 32, b + 32, m, 477, false, false);
  }
  int cnt = f - F32, e = cnt - cnt % 2;
  if (e > 0) {
    scat_weights<1>(wts, src, &s, 0, F32, e);
    scat_tri<1>(src, dst, wts, rel, 0, F32, e, F32 + e);
    scat_chunks<1>(src, dst, wts, rel, 0, F32, e, F32 + e, m, 647, false, false);
  }
  if (cnt % 2 == 1) {
    scat_weights<1>(wts, src, &s, 0, f - 1, 1);
    scat_tri<1>(src, dst, wts, rel, 0, f - 1, 1, m);
  }
  if (n > f) dchblas_syr1(n - f, v + f, dst + f, s, m - f);
}
