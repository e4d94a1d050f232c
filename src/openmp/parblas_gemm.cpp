/* Threaded block updates: C -= A*D*B^T split by rows or by target columns,
 * and C -= A*B^T split by rows. */
#include "kfac/dchblas.h"
#include "kfac/dchblas_core.h"
#include "openmp/parblas.h"
#include "openmp/parblas_int.h"

using namespace dchk;

namespace {

/* Target columns [a, a+l), four at a time; for each, the groups of G source
 * columns in increasing order: w_u = src2_u[j]*d[u], then dst_j[i] -= sum_u
 * src_u[i]*w_u, the group's products summed and subtracted once. */
template <int G>
DCH_INLINE void ldlgemm_cols(int a, int l, int ngrp, const double *const *src, const double *const *src2,
                             double *const *dst, const double *d, int nrow) {
  // Four targets at a time: with a = 0 and l = 10 the blocks start at 0, 4 and 8 and the last has
  // nb = 2. All source groups are applied to one block before the next begins.
  for (int j0 = a; j0 < a + l; j0 += 4) {
    int nb = a + l - j0 < 4 ? a + l - j0 : 4;
    for (int g = 0; g < ngrp; ++g) {
      int u0 = G * g;
      const double *rows[G];
      rows_at<G>(rows, src + u0, 0);
      rect_dense<G, true>(nrow, nb, rows, [&](int j) { return dst[j0 + j]; },
                          [&](int j, double *w) {
                            // The weights belong to one target column, so src2 * d is formed per
                            // target and group instead of once per row. src2 is indexed by source
                            // column first, then by target.
                            for (int u = 0; u < G; ++u) w[u] = src2[u0 + u][j0 + j] * d[u0 + u];
                            return (const double *)w;
                          });
    }
  }
}

DCH_CLONES
void ldlgemm_cols16(int a, int l, int nsrc, const double *const *src, const double *const *src2, double *const *dst,
                    const double *d, int nrow) {
  // The group count is rounded down, so nsrc has to be a multiple of 16: with 40, two groups cover
  // 32 columns and the other 8 are not subtracted.
  ldlgemm_cols<16>(a, l, nsrc / 16, src, src2, dst, d, nrow);
}

DCH_CLONES
void ldlgemm_cols8(int a, int l, int nsrc, const double *const *src, const double *const *src2, double *const *dst,
                   const double *d, int nrow) {
  ldlgemm_cols<8>(a, l, nsrc / 8, src, src2, dst, d, nrow);
}

DCH_CLONES
void ldlgemm_colsrem(int a, int l, int nsrc, const double *const *src, const double *const *src2,
                     double *const *dst, const double *d, int nrow) {
  // Turns the run-time count into a template argument, so the loops over u have a fixed length.
  // The whole count forms one group, hence ngrp = 1.
  switch (nsrc) {
    case 1: ldlgemm_cols<1>(a, l, 1, src, src2, dst, d, nrow); break;
    case 2: ldlgemm_cols<2>(a, l, 1, src, src2, dst, d, nrow); break;
    case 3: ldlgemm_cols<3>(a, l, 1, src, src2, dst, d, nrow); break;
    case 4: ldlgemm_cols<4>(a, l, 1, src, src2, dst, d, nrow); break;
    case 5: ldlgemm_cols<5>(a, l, 1, src, src2, dst, d, nrow); break;
    case 6: ldlgemm_cols<6>(a, l, 1, src, src2, dst, d, nrow); break;
    case 7: ldlgemm_cols<7>(a, l, 1, src, src2, dst, d, nrow); break;
    default: break;
  }
}

typedef void (*cols_fn)(int, int, int, const double *const *, const double *const *, double *const *,
                        const double *, int);

// Common driver of the three column-split launchers. Each thread gets whole target columns, so no
// two threads write the same entry and no lock is needed.
void ldlgemm_colsplit(cols_fn fn, int nsrc, int ndst, const double *const *src, const double *const *src2,
                      double *const *dst, const double *d, int nrow) {
  if (nsrc <= 0 || ndst <= 0 || nrow <= 0) return;
  // The first factor is widened so that the product is formed in 64 bits: 2000 * 2000 * 2000 is
  // 8e9, beyond int32_t. The same t must cut the shares and size the region, or some columns could
  // be left out.
  int32_t t = parblas_team((int64_t)nsrc * ndst * nrow);
  auto body = [&](int32_t i) {
    int32_t a, l = parblas_share(ndst, t, i, &a);
    if (l > 0) fn(a, l, nsrc, src, src2, dst, d, nrow);
  };
  parblas_region(t, body);
}

}  // namespace

void parblas_ldlgemm(int nsrc, int ndst, const double *const *src, const double *const *src2, double *const *dst,
                     const double *d, int nrow, double *work) {
  if (nsrc <= 0 || ndst <= 0 || nrow <= 0) return;
  int32_t t = parblas_team((int64_t)nsrc * ndst * nrow);
  parblas_split sp(nsrc);
  auto body = [&](int32_t i) {
    int32_t a, l = parblas_share(nrow, t, i, &a);
    if (l <= 0) return;
    int k16 = sp.k16, k8 = sp.k8;
    if (k16 > 0) dchblas_ldlgemm_u16(k16, ndst, src, src2, dst, d, l, a, a, 0, parblas_slice(work, i));
    // src, src2 and d all have one entry per source column, so they advance together: with k16 =
    // 16 and k8 = 8 the last part starts at entry 24 of each.
    if (k8 > 0) dchblas_ldlgemm_u8(k8, ndst, src + k16, src2 + k16, dst, d + k16, l, a, a);
    if (sp.kr > 0)
      dchblas_ldlgemm_rem(sp.kr, ndst, src + k16 + k8, src2 + k16 + k8, dst, d + k16 + k8, l, a, a);
  };
  parblas_region(t, body);
}

void parblas_ldlgemm_u16(int nsrc, int ndst, const double *const *src, const double *const *src2,
                         double *const *dst, const double *d, int nrow) {
  ldlgemm_colsplit(ldlgemm_cols16, nsrc, ndst, src, src2, dst, d, nrow);
}

void parblas_ldlgemm_u8(int nsrc, int ndst, const double *const *src, const double *const *src2,
                        double *const *dst, const double *d, int nrow) {
  ldlgemm_colsplit(ldlgemm_cols8, nsrc, ndst, src, src2, dst, d, nrow);
}

void parblas_ldlgemm_rem(int nsrc, int ndst, const double *const *src, const double *const *src2,
                         double *const *dst, const double *d, int nrow) {
  // Counts above 7 have no case in ldlgemm_colsrem, so they leave before a region is opened.
  if (nsrc > 7) return;
  ldlgemm_colsplit(ldlgemm_colsrem, nsrc, ndst, src, src2, dst, d, nrow);
}

void parblas_gemm(int nsrc, int ndst, const double *const *src, const double *const *src2, double *const *dst,
                  int nrow, double *work) {
  if (nsrc <= 0 || ndst <= 0 || nrow <= 0) return;
  int32_t t = parblas_team((int64_t)nsrc * ndst * nrow);
  parblas_split sp(nsrc);
  auto body = [&](int32_t i) {
    int32_t a, l = parblas_share(nrow, t, i, &a);
    if (l <= 0) return;
    int k16 = sp.k16, k8 = sp.k8;
    if (k16 > 0) dchblas_gemm_u16(k16, ndst, src, src2, dst, l, a, parblas_slice(work, i));
    // src2 has one pointer per target column here, so it is not advanced as in parblas_ldlgemm;
    // the parts already done are skipped by passing k16, then k16 + k8, as the offset into its
    // entries.
    if (k8 > 0) dchblas_gemm_u8(k8, ndst, src + k16, src2, dst, l, 1, a, k16);
    if (sp.kr > 0) dchblas_gemm_rem(sp.kr, ndst, src + k16 + k8, src2, dst, l, 1, a, k16 + k8);
  };
  parblas_region(t, body);
}
