#include "cpub/rvector.h"
#include "openmp/ompc_prvector.h"

/* Ratio tests of the interior-point methods.  The comparison is strict, so
 * a position that would land exactly on zero keeps the step. */

void rvec_maxstep(int n, const double *x, const int *idx, const double *dx, double *step) {
  if (par_use(1, n)) {
    par_rvec_maxstep(n, x, idx, dx, step);
    return;
  }
  double s = *step;
  if (idx) {
    for (int k = 0; k < n; ++k) {
      int i = idx[k];
      if (x[i] < -s * dx[i]) s = -x[i] / dx[i];
    }
  } else {
    for (int i = 0; i < n; ++i)
      if (x[i] < -s * dx[i]) s = -x[i] / dx[i];
  }
  *step = s;
}

void rvec_maxstep2(int n, const double *x, const double *z, const int *idx, const double *dx,
                   const double *dz, double *stepx, double *stepz) {
  if (par_use(1, n)) {
    par_rvec_maxstep2(n, x, z, idx, dx, dz, stepx, stepz);
    return;
  }
  double sx = *stepx, sz = *stepz;
  for (int k = 0; k < n; ++k) {
    int i = idx ? idx[k] : k;
    if (x[i] < -sx * dx[i]) sx = -x[i] / dx[i];
    if (z[i] < -sz * dz[i]) sz = -z[i] / dz[i];
  }
  *stepx = sx;
  *stepz = sz;
}
