#include "cpub/rvector.h"

/* Ratio tests of the interior-point methods.  The comparison is strict, so
 * a position that would land exactly on zero keeps the step. */

void rvec_maxstep(int n, const double *x, const int *idx, const double *dx, double *step) {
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
  double sx = *stepx, sz = *stepz;
  for (int k = 0; k < n; ++k) {
    int i = idx ? idx[k] : k;
    if (x[i] < -sx * dx[i]) sx = -x[i] / dx[i];
    if (z[i] < -sz * dz[i]) sz = -z[i] / dz[i];
  }
  *stepx = sx;
  *stepz = sz;
}
