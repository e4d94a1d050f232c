/* Threaded matrix-vector updates: the transposed (dot-product) forms for one
 * or several vectors, split by targets, and the column update y -= C*x with
 * its scattered form, split by rows. */
#include "kfac/dchblas.h"
#include "kfac/dchblas_core.h"
#include "openmp/parblas.h"
#include "openmp/parblas_int.h"

namespace {

/* Targets [a, a+l): y[j] -= src[j][u]*x[u], u in order. */
void gemvt_targets(int a, int l, const double *const *src, const double *x, double *y, int nsrc) {
  for (int j = a; j < a + l; ++j) {
    const double *p = src[j];
    // The sum starts from y[j] and subtracts term by term, so rounding follows the order of u and
    // does not depend on how the targets are shared out.
    double acc = y[j];
    for (int u = 0; u < nsrc; ++u) acc -= p[u] * x[u];
    y[j] = acc;
  }
}

/* Targets [a, a+l) for nvec vectors, two vectors per pass over a column. */
void gemvtm_targets(int a, int l, const double *const *src, const double *const *x, double *const *y, int nvec,
                    int nsrc) {
  // For nvec = 5, even is 4: vectors 0 to 3 go in two pairs and vector 4 takes the single pass
  // below. Each vector keeps its own accumulator and order of u, as in gemvt_targets.
  int even = nvec - nvec % 2;
  for (int j = a; j < a + l; ++j) {
    const double *p = src[j];
    for (int v = 0; v < even; v += 2) {
      const double *x0 = x[v], *x1 = x[v + 1];
      double acc0 = y[v][j], acc1 = y[v + 1][j];
      for (int u = 0; u < nsrc; ++u) {
        acc0 -= p[u] * x0[u];
        acc1 -= p[u] * x1[u];
      }
      y[v][j] = acc0;
      y[v + 1][j] = acc1;
    }
    if (even < nvec) {
      const double *x0 = x[even];
      double acc = y[even][j];
      for (int u = 0; u < nsrc; ++u) acc -= p[u] * x0[u];
      y[even][j] = acc;
    }
  }
}

}  // namespace

void parblas_gemvt(const double *const *src, const double *x, double *y, int ndst, int nsrc) {
  if (ndst <= 0 || nsrc <= 0) return;
  int32_t t = parblas_team((int64_t)ndst * nsrc);
  auto body = [&](int32_t i) {
    int32_t a, l = parblas_share(ndst, t, i, &a);
    gemvt_targets(a, l, src, x, y, nsrc);
  };
  parblas_region(t, body);
}

void parblas_gemvtm(const double *const *src, const double *const *x, double *const *y, int nvec, int ndst,
                    int nsrc) {
  if (nvec <= 0 || ndst <= 0 || nsrc <= 0) return;
  int32_t t = parblas_team((int64_t)nvec * ndst * nsrc);
  auto body = [&](int32_t i) {
    int32_t a, l = parblas_share(ndst, t, i, &a);
    gemvtm_targets(a, l, src, x, y, nvec, nsrc);
  };
  parblas_region(t, body);
}

void parblas_gemv(int nsrc, const double *const *src, double *y, const double *x, int nrow, int off) {
  if (nsrc <= 0 || nrow <= 0) return;
  int32_t t = parblas_team((int64_t)nsrc * nrow);
  parblas_split sp(nsrc);
  auto body = [&](int32_t i) {
    int32_t a, l = parblas_share(nrow, t, i, &a);
    if (l <= 0) return;
    // y and the source offset move together by a, so row a + i of the update lands in y[a + i]; x
    // advances with src from part to part.
    if (sp.k16 > 0) dchblas_gemv_u16(sp.k16, src, y + a, x, l, off + a);
    if (sp.k8 > 0) dchblas_gemv_u8(sp.k8, src + sp.k16, y + a, x + sp.k16, l, off + a);
    if (sp.kr > 0) dchblas_gemv_rem(sp.kr, src + sp.k16 + sp.k8, y + a, x + sp.k16 + sp.k8, l, off + a);
  };
  parblas_region(t, body);
}

void parblas_gemvscat(int nsrc, const double *const *src, double *y, const double *x, const int *relind,
                      int nrow, double *work) {
  if (nrow <= 0 || nsrc <= 0) return;
  const int *q = relind;
  if (nrow == 1) {
    double s = 0.0;
    for (int u = 0; u < nsrc; ++u) s += src[u][0] * x[u];
    y[q[0]] -= s;
    return;
  }
  // relind increases strictly, so this holds exactly when there are no gaps: 5, 6, 7 gives 7 + 1 -
  // 5 = 3 for three rows, while 5, 6, 8 gives 4. Without gaps the targets are adjacent and the
  // dense driver can write straight into y.
  if (q[nrow - 1] + 1 - q[0] == nrow) {
    dchblas_gemv_drv(nsrc, src, y + q[0], x, nrow, 0);
    return;
  }
  if (nsrc > 128 && work != nullptr) {
    // The dense driver subtracts, so work must start at zero and ends up holding the negated sums;
    // that is why they are added to y. A row sum of 6 leaves -6 in work.
    for (int i = 0; i < nrow; ++i) work[i] = 0.0;
    dchblas_gemv_drv(nsrc, src, work, x, nrow, 0);
    for (int i = 0; i < nrow; ++i) y[q[i]] += work[i];
    return;
  }
  int32_t t = parblas_team((int64_t)nsrc * nrow);
  parblas_split sp(nsrc);
  auto body = [&](int32_t i) {
    int32_t a, l = parblas_share(nrow, t, i, &a);
    if (l <= 0) return;
    // q advances by a but y does not, because q holds positions in the whole of y. Distinct rows
    // have distinct targets, so threads write to different entries without a lock.
    if (sp.k16 > 0) dchblas_gemvscat_u16(sp.k16, src, y, x, q + a, l, a);
    if (sp.k8 > 0) dchblas_gemvscat_u8(sp.k8, src + sp.k16, y, x + sp.k16, q + a, l, a);
    if (sp.kr > 0) dchblas_gemvscat_rem(sp.kr, src + sp.k16 + sp.k8, y, x + sp.k16 + sp.k8, q + a, l, a);
  };
  parblas_region(t, body);
}
