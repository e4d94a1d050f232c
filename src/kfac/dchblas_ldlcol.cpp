/* Weighted column update c -= L*D*L(p,:)^T: the LDL^T column kernels and
 * their 16-, 8- and 1..7-column parts. */
#include "kfac/dchblas.h"
#include "kfac/dchblas_core.h"

using namespace dchk;

namespace {

/* One pass of G columns from L[0] over rows [0, m) of c (source rows r..). */
template <int G>
DCH_INLINE void ldlcol_pass(const double *const *L, double *c, const double *d, int m, long r, long p) {
  const double *a[G];
  double w[G];
  rows_at<G>(a, L, r);
  for (int t = 0; t < G; ++t) w[t] = (-L[t][p]) * d[t];
  Dense tg;
  tg.c[0] = c;
  eng1<G, false>(m, a, w, tg);
}

}  // namespace

DCH_CLONES
void dchblas_ldlcol_u16(int k, const double *const *L, double *c, const double *d, int m, int r1, int r2) {
  if (k <= 0 || m <= 0) return;
  const int H = 84;
  int m84 = m - m % H;
  for (int g = 0; g < k; g += 16) {
    for (int s = 0; s < m84; s += H)
      for (int pass = 0; pass < 16; pass += 4)
        ldlcol_pass<4>(L + g + pass, c + s, d + g + pass, H, (long)r1 + s, r2);
    if (m84 < m)
      for (int pass = 0; pass < 16; pass += 4)
        ldlcol_pass<4>(L + g + pass, c + m84, d + g + pass, m - m84, (long)r1 + m84, r2);
  }
}

DCH_CLONES
void dchblas_ldlcol_u8(int k, const double *const *L, double *c, const double *d, int m, int r1, int r2) {
  if (k <= 0 || m <= 0) return;
  for (int g = 0; g < k; g += 8) ldlcol_pass<8>(L + g, c, d + g, m, r1, r2);
}

DCH_CLONES
void dchblas_ldlcol_rem(int k, const double *const *L, double *c, const double *d, int m, int r1, int r2) {
  if (m <= 0) return;
  switch (k) {
    case 1: ldlcol_pass<1>(L, c, d, m, r1, r2); break;
    case 2: ldlcol_pass<2>(L, c, d, m, r1, r2); break;
    case 3: ldlcol_pass<3>(L, c, d, m, r1, r2); break;
    case 4: ldlcol_pass<4>(L, c, d, m, r1, r2); break;
    case 5: ldlcol_pass<5>(L, c, d, m, r1, r2); break;
    case 6: ldlcol_pass<6>(L, c, d, m, r1, r2); break;
    case 7: ldlcol_pass<7>(L, c, d, m, r1, r2); break;
    default: break;
  }
}

void dchblas_ldlcolx(int k, const double *const *L, double *c, const double *d, int m, int r1, int r2) {
  if (m <= 0 || k <= 0) return;
  if (m == 1) {
    double s = 0.0;
    for (int j = 0; j < k; ++j) s += (L[j][r1] * L[j][r2]) * d[j];
    c[0] -= s;
    return;
  }
  int k16 = k - k % 16, k8 = (k % 16) - (k % 8), k7 = k % 8;
  if (k16 > 0) dchblas_ldlcol_u16(k16, L, c, d, m, r1, r2);
  if (k8 > 0) dchblas_ldlcol_u8(k8, L + k16, c, d + k16, m, r1, r2);
  if (k7 > 0) dchblas_ldlcol_rem(k7, L + k16 + k8, c, d + k16 + k8, m, r1, r2);
}

void dchblas_ldlcol(int k, const double *const *L, double *c, const double *d, int m) {
  dchblas_ldlcolx(k, L, c, d, m, 0, 0);
}
