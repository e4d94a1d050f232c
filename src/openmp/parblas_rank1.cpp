/* Threaded scaled rank-1 updates: the lower trapezoid, its relative-index
 * form and the rectangle. */
#include "kfac/dchblas.h"
#include "kfac/dchblas_core.h"
#include "openmp/parblas.h"
#include "openmp/parblas_int.h"

namespace {

/* Columns [b, e) of the trapezoid: dst_j[i] += w*v[j+i], w = -(v[j]*s). */
DCH_CLONES
void syr1_cols(int b, int e, const double *v, double *const *dst, double s, int nrow) {
  for (int j = b; j < e; ++j) {
    double w = -(v[j] * s);
    double *c = dst[j];
    const double *x = v + j;
    int len = nrow - j;
#pragma GCC ivdep
    for (int i = 0; i < len; ++i) c[i] += w * x[i];
  }
}

/* Columns [b, e) through relind: dst_j[q[i]-q[j]] += w*v[i], i >= j. */
DCH_CLONES
void syr1scat_cols(int b, int e, const double *v, double *const *dst, double s, const int *q, int nrow) {
  for (int j = b; j < e; ++j) {
    double w = -(v[j] * s);
    double *c = dst[j];
    int qj = q[j];
    for (int i = j; i < nrow; ++i) c[q[i] - qj] += w * v[i];
  }
}

/* Columns [b, e) of the rectangle: dst_j[i] += w*x[i], x = v + vlen - nrow. */
DCH_CLONES
void ger1_cols(int b, int e, const double *v, double *const *dst, double s, const double *x, int nrow) {
  for (int j = b; j < e; ++j) {
    double w = -(v[j] * s);
    double *c = dst[j];
#pragma GCC ivdep
    for (int i = 0; i < nrow; ++i) c[i] += w * x[i];
  }
}

}  // namespace

void parblas_syr1(int ndst, const double *v, double *const *dst, double s, int nrow) {
  if (ndst <= 0 || nrow <= 0) return;
  int32_t t = parblas_team((int64_t)ndst * nrow);
  std::atomic<int32_t> counter{0};
  auto body = [&](int32_t) {
    auto rule = [&](int32_t next) { return parblas_half(ndst, next, t); };
    int32_t b, cnt;
    while ((cnt = parblas_draw(t, &counter, ndst, rule, &b)) > 0) syr1_cols(b, b + cnt, v, dst, s, nrow);
  };
  parblas_region(t, body);
}

void parblas_syr1scat(int ndst, const double *v, double *const *dst, double s, const int *relind, int nrow) {
  if (nrow <= 0 || ndst <= 0) return;
  const int *q = relind;
  /* f: first column of the trailing consecutive run (a run of the last
   * column alone counts) */
  int f = ndst;
  while (f >= 6 && q[nrow - 1] - q[f - 5] == nrow - f + 4) f -= 5;
  while (f > 0 && q[nrow - 1] - q[f - 1] == nrow - f) --f;
  if (f > 0) {
    int32_t t = parblas_team((int64_t)f * nrow);
    std::atomic<int32_t> counter{0};
    auto body = [&](int32_t) {
      auto rule = [&](int32_t next) { return parblas_half(f, next, t); };
      int32_t b, cnt;
      while ((cnt = parblas_draw(t, &counter, f, rule, &b)) > 0) syr1scat_cols(b, b + cnt, v, dst, s, q, nrow);
    };
    parblas_region(t, body);
  }
  /* the run is a dense lower trapezoid */
  if (f < ndst) dchblas_syr1_drv(ndst - f, v + f, dst + f, s, nrow - f);
}

void parblas_ger1(int ndst, const double *v, double *const *dst, double s, int vlen, int nrow) {
  if (ndst <= 0 || nrow <= 0) return;
  int32_t t = parblas_team((int64_t)ndst * nrow);
  const double *x = v + (vlen - nrow);
  auto body = [&](int32_t i) {
    int32_t a, l = parblas_share(ndst, t, i, &a);
    ger1_cols(a, a + l, v, dst, s, x, nrow);
  };
  parblas_region(t, body);
}
