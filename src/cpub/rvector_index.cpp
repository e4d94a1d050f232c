/*
 * Vector operations limited to the positions listed in idx, so the cost follows n and not the full
 * length of the dense arrays. The same idx[k] addresses both x and y, and positions not listed
 * stay untouched. All loops run serially in list order, and no index is checked against the array
 * lengths. Scaling and adding act once per listing, so a repeated index is scaled or added again.
 */
#include <cmath>

#include "cpub/rvector.h"

/* Kernels on listed positions: i = idx[k] for k = 0..n-1. */

void rvec_idxcopy(int n, const double *x, const int *idx, double *y) {
  for (int k = 0; k < n; ++k) y[idx[k]] = x[idx[k]];
}

void rvec_idxnegcopy(int n, const double *x, const int *idx, double *y) {
  for (int k = 0; k < n; ++k) y[idx[k]] = -x[idx[k]];
}

void rvec_idxmulcopy(int n, double a, const double *x, const int *idx, double *y) {
  if (n < 1) return;
  if (a == 1.0) {
    for (int k = 0; k < n; ++k) y[idx[k]] = x[idx[k]];
  } else if (a == -1.0) {
    for (int k = 0; k < n; ++k) y[idx[k]] = -x[idx[k]];
  } else {
    // a = 0 is multiplied through here, so an infinite x gives NaN, unlike in rvec_mulcopy.
    for (int k = 0; k < n; ++k) y[idx[k]] = a * x[idx[k]];
  }
}

void rvec_idxfill(int n, double a, double *x, const int *idx) {
  for (int k = 0; k < n; ++k) x[idx[k]] = a;
}

void rvec_idxzero(int n, double *x, const int *idx) {
  for (int k = 0; k < n; ++k) x[idx[k]] = 0.0;
}

void rvec_idxscale(int n, double a, double *x, const int *idx) {
  if (n < 1 || a == 1.0) return;
  for (int k = 0; k < n; ++k) x[idx[k]] *= a;
}

void rvec_idxaxpy(int n, double a, const double *x, const int *idx, double *y) {
  if (n < 1 || a == 0.0) return;
  if (a == 1.0) {
    for (int k = 0; k < n; ++k) y[idx[k]] += x[idx[k]];
  } else if (a == -1.0) {
    for (int k = 0; k < n; ++k) y[idx[k]] -= x[idx[k]];
  } else {
    for (int k = 0; k < n; ++k) y[idx[k]] += a * x[idx[k]];
  }
}

// Adds a * x into y and zeroes x at the listed positions in one pass. x and y must be different
// arrays, or the clearing would wipe out the sum. With a = 2, x[5] = 3 and y[5] = 1 the result is
// y[5] = 7 and x[5] = 0; a second listing of 5 would then add 0.
void rvec_idxaxpyclr(int n, double a, double *x, const int *idx, double *y) {
  if (n < 1) return;
  // No early return as in rvec_idxaxpy: y is unchanged, but x must still be cleared.
  if (a == 0.0) {
    for (int k = 0; k < n; ++k) x[idx[k]] = 0.0;
  } else if (a == 1.0) {
    for (int k = 0; k < n; ++k) {
      int i = idx[k];
      y[i] += x[i];
      x[i] = 0.0;
    }
  } else if (a == -1.0) {
    for (int k = 0; k < n; ++k) {
      int i = idx[k];
      y[i] -= x[i];
      x[i] = 0.0;
    }
  } else {
    for (int k = 0; k < n; ++k) {
      int i = idx[k];
      y[i] += a * x[i];
      x[i] = 0.0;
    }
  }
}

// first and last are positions in idx, not indices of x. last is excluded, and an empty range
// gives 0.
double rvec_idxdotrange(int first, int last, const double *x, const double *y, const int *idx) {
  double s = 0.0;
  for (int k = first; k < last; ++k) s += x[idx[k]] * y[idx[k]];
  return s;
}

double rvec_idxdot(int n, const double *x, const double *y, const int *idx) {
  return rvec_idxdotrange(0, n, x, y, idx);
}

double rvec_idxsum(int n, const double *x, const int *idx) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += x[idx[k]];
  return s;
}

double rvec_idxasum(int n, const double *x, const int *idx) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += std::fabs(x[idx[k]]);
  return s;
}

double rvec_idxsumsq(int n, const double *x, const int *idx) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += x[idx[k]] * x[idx[k]];
  return s;
}

double rvec_idxnrm2(int n, const double *x, const int *idx) {
  return std::sqrt(rvec_idxsumsq(n, x, idx));
}

double rvec_idxmaxabs(int n, const double *x, const int *idx) {
  double m = 0.0;
  for (int k = 0; k < n; ++k) {
    double v = std::fabs(x[idx[k]]);
    if (v >= m) m = v;
  }
  return m;
}

double rvec_idxmin(int n, const double *x, const int *idx) {
  if (n < 1) return 0.0;
  double m = x[idx[0]];
  for (int k = 1; k < n; ++k)
    if (x[idx[k]] < m) m = x[idx[k]];
  return m;
}
