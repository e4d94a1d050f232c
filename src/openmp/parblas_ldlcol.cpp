/* Threaded weighted column updates c -= L*D*L(p,:)^T, split by rows. */
#include "kfac/dchblas.h"
#include "openmp/parblas.h"
#include "openmp/parblas_int.h"

namespace {

/* Rows [0, nrow) of c by a static split; the sources are read from row r on
 * and at row p. */
void ldlcol_rows(int nsrc, const double *const *src, double *c, const double *d, int nrow, int r, int p) {
  int32_t t = parblas_team((int64_t)nsrc * nrow);
  parblas_split sp(nsrc);
  auto body = [&](int32_t i) {
    int32_t a, l = parblas_share(nrow, t, i, &a);
    if (l <= 0) return;
    if (sp.k16 > 0) dchblas_ldlcol_u16(sp.k16, src, c + a, d, l, r + a, p);
    if (sp.k8 > 0) dchblas_ldlcol_u8(sp.k8, src + sp.k16, c + a, d + sp.k16, l, r + a, p);
    if (sp.kr > 0) dchblas_ldlcol_rem(sp.kr, src + sp.k16 + sp.k8, c + a, d + sp.k16 + sp.k8, l, r + a, p);
  };
  parblas_region(t, body);
}

}  // namespace

void parblas_ldlcol(int nsrc, const double *const *src, double *c, const double *d, int nrow) {
  if (nsrc <= 0 || nrow <= 0) return;
  ldlcol_rows(nsrc, src, c, d, nrow, 0, 0);
}

void parblas_ldlcolx(int nsrc, const double *const *src, double *c, const double *d, int nrow, int r, int p) {
  if (nrow <= 0 || nsrc <= 0) return;
  if (nrow == 1) {
    double s = 0.0;
    for (int u = 0; u < nsrc; ++u) s += src[u][p] * src[u][r] * d[u];
    c[0] -= s;
    return;
  }
  ldlcol_rows(nsrc, src, c, d, nrow, r, p);
}
