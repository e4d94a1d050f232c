/* Threaded relative-index scatter updates: target columns by counter chunks,
 * each chunk through the serial scatter parts, and the blocked form that
 * accumulates groups of columns densely before adding them through relind. */
#include "kfac/dchblas.h"
#include "openmp/parblas.h"
#include "openmp/parblas_int.h"

namespace {

/* Chunk [b, b+n) of the target columns by the three parts: the chunk's
 * columns see the rows from b on, with the source rows shifted by b. */
inline void scat_chunk(int k16, int k8, int kr, int b, int n, const double *const *src, double *const *dst,
                       const double *d, const int *q, int nrow, double *scratch) {
  if (k16 > 0) dchblas_ldlscat_u16(k16, n, src, dst + b, d, q + b, nrow - b, b, scratch);
  if (k8 > 0) dchblas_ldlscat_u8(k8, n, src + k16, dst + b, d + k16, q + b, nrow - b, b);
  if (kr > 0) dchblas_ldlscat_rem(kr, n, src + k16 + k8, dst + b, d + k16 + k8, q + b, nrow - b, b);
}

void scat_region(int k16, int k8, int kr, int ndst, const double *const *src, double *const *dst, const double *d,
                 const int *q, int nrow, double *work) {
  if (ndst <= 0 || nrow <= 0 || k16 + k8 + kr <= 0) return;
  int32_t t = parblas_team((int64_t)(k16 + k8 + kr) * ndst * nrow);
  std::atomic<int32_t> counter{0};
  auto body = [&](int32_t i) {
    double *scratch = parblas_slice(work, i);
    auto rule = [&](int32_t next) { return parblas_half(ndst, next, t); };
    int32_t b, cnt;
    while ((cnt = parblas_draw(t, &counter, ndst, rule, &b)) > 0)
      scat_chunk(k16, k8, kr, b, cnt, src, dst, d, q, nrow, scratch);
  };
  parblas_region(t, body);
}

/* One group of n target columns from b: packed into W (column c holds the
 * nrow-b-c rows from b+c on), updated densely by ldlsyrk (the serial kernel
 * or its driver) with scratch S, then added into the targets through q. */
template <class Syrk>
void blk_group(Syrk syrk, int nsrc, int b, int n, const double *const *src, double *const *dst, const double *d,
               const int *q, int nrow, double *W, double *S) {
  double *cols[32] = {};
  int64_t pos = 0;
  for (int c = 0; c < n; ++c) {
    cols[c] = W + pos;
    pos += nrow - b - c;
  }
  for (int64_t e = 0; e < pos; ++e) W[e] = 0.0;
  syrk(nsrc, n, src, cols, d, nrow - b, b, S);
  for (int c = 0; c < n; ++c) {
    double *tc = dst[b + c];
    int qb = q[b + c];
    const double *w = cols[c];
    for (int i = c; i < nrow - b; ++i) tc[q[b + i] - qb] += w[i - c];
  }
}

}  // namespace

void parblas_ldlscat(int k16, int k8, int kr, int ndst, const double *const *src, double *const *dst,
                     const double *d, const int *relind, int nrow, double *work) {
  scat_region(k16, k8, kr, ndst, src, dst, d, relind, nrow, work);
}

void parblas_ldlscat_u16(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                         const int *relind, int nrow, double *work) {
  if (nsrc <= 0) return;
  scat_region(nsrc, 0, 0, ndst, src, dst, d, relind, nrow, work);
}

void parblas_ldlscat_u8(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                        const int *relind, int nrow) {
  if (nsrc <= 0) return;
  scat_region(0, nsrc, 0, ndst, src, dst, d, relind, nrow, nullptr);
}

void parblas_ldlscat_rem(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                         const int *relind, int nrow) {
  if (nsrc <= 0) return;
  scat_region(0, 0, nsrc, ndst, src, dst, d, relind, nrow, nullptr);
}

void parblas_ldlscat_blk(int nsrc, int ndst, const double *const *src, double *const *dst, const double *d,
                         const int *relind, int nrow, int nacc, double *acc, double *work) {
  if (ndst <= 0 || nrow <= 0) return;
  int32_t t = parblas_team((int64_t)nsrc * ndst * nrow);
  int32_t g = nacc / nrow;
  if (g < 1) g = 1;
  if (g > 32) g = 32;
  bool threaded = t >= 2 && ((int64_t)nrow * nsrc > 100 || (int64_t)nrow * ndst > 100) && ndst > 32;
  if (!threaded) {
    for (int b = 0; b < ndst; b += g) {
      int n = ndst - b < g ? ndst - b : g;
      blk_group(dchblas_ldlsyrk_drv, nsrc, b, n, src, dst, d, relind, nrow, acc, work);
    }
    return;
  }
  std::atomic<int32_t> counter{0};
  auto body = [&](int32_t i) {
    double *W = acc + (int64_t)nacc * i;
    double *S = parblas_slice(work, i);
    auto rule = [&](int32_t next) { return parblas_halfcap(ndst, next, t, g); };
    int32_t b, cnt;
    while ((cnt = parblas_draw(t, &counter, ndst, rule, &b)) > 0)
      blk_group(dchblas_ldlsyrk, nsrc, b, cnt, src, dst, d, relind, nrow, W, S);
  };
  parblas_region(t, body);
}
