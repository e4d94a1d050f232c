#include <cmath>

#include "math/symmat.h"

namespace {

inline bool skipped(const int32_t *skip, int i) { return skip && skip[i]; }

void clear_diag(int begin, int end, const int32_t *I, const int32_t *J, double *diag) {
  for (int k = begin; k < end; ++k) diag[I[k]] = diag[J[k]] = 0.0;
}

/* The 2x2 test of an off-diagonal value v against the diagonal values di
 * and dj, with s = sqrt(tol). */
bool pair_passes(int sign, double di, double dj, double v, double s) {
  if ((di == 0.0 || dj == 0.0) && std::fabs(v) > s) return false;
  /* Beside a zero diagonal value a small v is accepted: v*v/dj has no
   * finite value there, and refusing would refuse [[d, 0], [0, 0]]. */
  if (dj == 0.0) return sign == 1 || sign == -1;
  double q = v * v / dj;
  double t = s * std::fmax(std::sqrt(di * di + dj * dj), 1.0);
  if (sign == 1) return di > q - t;
  /* The mirror image of the test above (-di > -q - t); with dj < 0 the
   * quotient q is negative, and di < t - q would let every pair pass. */
  if (sign == -1) return di < q + t;
  return false;
}

}  // namespace

int symmat_chkconvex(int sign, double tol0, double tol, int begin, int end, const int32_t *I,
                     const int32_t *J, const double *V, const int32_t *skip, int *allzero,
                     int *failpos, int keptclean, double *diag) {
  *allzero = 1;
  if (!keptclean) clear_diag(begin, end, I, J, diag);
  int fail = -1;
  for (int k = begin; k < end && fail < 0; ++k) {
    int i = I[k];
    if (i != J[k] || skipped(skip, i)) continue;
    double v = V[k];
    diag[i] = v;
    if (std::fabs(v) > tol0) *allzero = 0;
    if ((v > tol && sign != 1) || (v < -tol && sign != -1)) fail = k;
  }
  if (fail < 0) {
    const double s = std::sqrt(tol);
    for (int k = begin; k < end && fail < 0; ++k) {
      int i = I[k], j = J[k];
      if (i == j || skipped(skip, i) || skipped(skip, j)) continue;
      *allzero = 0;
      if (!pair_passes(sign, diag[i], diag[j], V[k], s)) fail = k;
    }
  }
  if (keptclean) clear_diag(begin, end, I, J, diag);
  if (fail >= 0) {
    *failpos = fail;
    return 0;
  }
  return 1;
}
