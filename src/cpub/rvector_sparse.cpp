/*
 * Moves values between packed storage, where slot k belongs to index idx[k], and full-length
 * vectors, and forms sums across the two. The range forms take slots first up to but excluding
 * last, so one vector of a larger matrix can be handled without shifting pointers.
 */
#include "cpub/rvector.h"

/* Gather and scatter between a sparse vector (val[k], idx[k]) and a dense one. */

void rvec_gather(int n, const double *x, double *y, const int *idx) {
  for (int k = 0; k < n; ++k) y[k] = x[idx[k]];
}

void rvec_gatherclr(int n, double *x, double *y, const int *idx) {
  for (int k = 0; k < n; ++k) {
    // The value must be saved before the clearing; a repeated index would read 0 the second time.
    y[k] = x[idx[k]];
    x[idx[k]] = 0.0;
  }
}

void rvec_scatter(int n, const double *x, const int *idx, double *y) {
  for (int k = 0; k < n; ++k) y[idx[k]] = x[k];
}

void rvec_scatteraxpy(int n, double a, const double *val, const int *idx, double *y) {
  if (n < 1 || a == 0.0) return;
  if (a == 1.0) {
    for (int k = 0; k < n; ++k) y[idx[k]] += val[k];
  } else if (a == -1.0) {
    for (int k = 0; k < n; ++k) y[idx[k]] -= val[k];
  } else {
    for (int k = 0; k < n; ++k) y[idx[k]] += a * val[k];
  }
}

void rvec_scatteraxpyrange(int first, int last, double a, const double *val, const int *idx,
                           double *y) {
  for (int k = first; k < last; ++k) y[idx[k]] += a * val[k];
}

double rvec_gatherdotrange(int first, int last, const double *val, const int *idx,
                           const double *x) {
  double s0 = 0.0, s1 = 0.0;
  int k = first;
  for (; k + 2 <= last; k += 2) {
    s0 += val[k] * x[idx[k]];
    s1 += val[k + 1] * x[idx[k + 1]];
  }
  // With first = 3 and last = 8 the loop pairs slots 3, 4 and 5, 6; slot 7 is left for here.
  if (k < last) s0 += val[k] * x[idx[k]];
  return s0 + s1;
}

double rvec_gatherdot(int n, const double *val, const int *idx, const double *x) {
  return rvec_gatherdotrange(0, n, val, idx, x);
}
