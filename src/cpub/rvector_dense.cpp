/*
 * Basic operations on whole dense vectors: copying, filling, scaling, adding, element products,
 * reductions and extremes. The caller owns the arrays, and no state is kept between calls. The
 * element products and the sum of squares first ask par_use whether to pass the work to their
 * threaded counterparts, while the dot product and the plain sums go through sum4 on the calling
 * thread. Factors of 1, -1 and in places 0 get their own branches, which avoid the multiplication.
 */
#include <cmath>
#include <cstring>

#include "cpub/rvector.h"
#include "openmp/ompc_prvector.h"

/* The loops are written plainly so that the compiler packs them; the
 * reductions keep four partial sums so that they can be packed too. */

void rvec_copy(int n, const double *x, double *y) {
  // memmove lets x and y overlap. The test on n comes first because a negative n cast to size_t
  // would become a huge length.
  if (n > 0 && x != y) memmove(y, x, sizeof(double) * (size_t)n);
}

void rvec_zero(int n, double *x) {
  if (n > 0) memset(x, 0, sizeof(double) * (size_t)n);
}

void rvec_fill(int n, double a, double *x) {
  for (int i = 0; i < n; ++i) x[i] = a;
}

void rvec_negcopy(int n, const double *x, double *y) {
  for (int i = 0; i < n; ++i) y[i] = -x[i];
}

void rvec_mulcopy(int n, double a, const double *x, double *y) {
  if (n < 1) return;
  // Zeros are stored without reading x, so a NaN or infinity there does not reach y, as it would
  // through 0 * x.
  if (a == 0.0) {
    for (int i = 0; i < n; ++i) y[i] = 0.0;
  } else if (a == 1.0) {
    // Unlike rvec_copy, this branch needs x and y not to overlap.
    memcpy(y, x, sizeof(double) * (size_t)n);
  } else if (a == -1.0) {
    for (int i = 0; i < n; ++i) y[i] = -x[i];
  } else {
    for (int i = 0; i < n; ++i) y[i] = a * x[i];
  }
}

void rvec_scale(int n, double a, double *x) {
  if (n < 1 || a == 1.0) return;
  for (int i = 0; i < n; ++i) x[i] *= a;
}

void rvec_axpy(int n, double a, const double *x, double *y) {
  if (n < 1 || a == 0.0) return;
  if (a == 1.0) {
    for (int i = 0; i < n; ++i) y[i] += x[i];
  } else if (a == -1.0) {
    for (int i = 0; i < n; ++i) y[i] -= x[i];
  } else {
    for (int i = 0; i < n; ++i) y[i] += a * x[i];
  }
}

void rvec_elemmul(int n, double a, const double *x, double *y) {
  if (n < 1) return;
  if (par_use(1, n)) {
    par_rvec_elemmul(n, a, x, y);
    return;
  }
  if (a == 1.0) {
    for (int i = 0; i < n; ++i) y[i] = y[i] * x[i];
  } else if (a == -1.0) {
    for (int i = 0; i < n; ++i) y[i] = -x[i] * y[i];
  } else {
    for (int i = 0; i < n; ++i) y[i] = (a * x[i]) * y[i];
  }
}

void rvec_elemmuladd(int n, double a, const double *x, const double *y, double b, double *z) {
  if (n < 1) return;
  if (par_use(1, n)) {
    par_rvec_elemmuladd(n, a, x, y, b, z);
    return;
  }
  // The loops for b = 0 never read z, so its old contents may be anything.
  if (b == 0.0) {
    if (a == 1.0) {
      for (int i = 0; i < n; ++i) z[i] = x[i] * y[i];
    } else if (a == -1.0) {
      for (int i = 0; i < n; ++i) z[i] = -x[i] * y[i];
    } else {
      for (int i = 0; i < n; ++i) z[i] = (a * x[i]) * y[i];
    }
  } else if (b == 1.0) {
    if (a == 1.0) {
      for (int i = 0; i < n; ++i) z[i] = x[i] * y[i] + z[i];
    } else if (a == -1.0) {
      for (int i = 0; i < n; ++i) z[i] = z[i] - x[i] * y[i];
    } else {
      for (int i = 0; i < n; ++i) z[i] = (a * x[i]) * y[i] + z[i];
    }
  } else {
    // With a = 2, x = 3, y = 4, z = 5 and b = 0.5 this stores 24 + 2.5 = 26.5.
    for (int i = 0; i < n; ++i) z[i] = (a * x[i]) * y[i] + z[i] * b;
  }
}

namespace {

/* Four-way partial sums of f(i) over 0..n-1. */
template <typename F> inline double sum4(int n, F f) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += f(i);
    s1 += f(i + 1);
    s2 += f(i + 2);
    s3 += f(i + 3);
  }
  // For n = 6 the loop above takes 0..3 and this one adds f(4) and f(5) to s0. With n below 1
  // neither loop runs and the sum is 0.
  for (; i < n; ++i) s0 += f(i);
  return (s0 + s1) + (s2 + s3);
}

}  // namespace

double rvec_dot(int n, const double *x, const double *y) {
  return sum4(n, [=](int i) { return x[i] * y[i]; });
}

double rvec_sum(int n, const double *x) {
  return sum4(n, [=](int i) { return x[i]; });
}

double rvec_asum(int n, const double *x) {
  return sum4(n, [=](int i) { return std::fabs(x[i]); });
}

double rvec_sumsq(int n, const double *x) {
  if (par_use(1, n)) return par_rvec_sumsq(n, x);
  return sum4(n, [=](int i) { return x[i] * x[i]; });
}

/* The sum goes threaded with rvec_sumsq. */
double rvec_nrm2(int n, const double *x) { return std::sqrt(rvec_sumsq(n, x)); }

double rvec_maxabs(int n, const double *x) {
  double m = 0.0;
  for (int i = 0; i < n; ++i) {
    double v = std::fabs(x[i]);
    // A NaN fails this comparison and is passed over.
    if (v >= m) m = v;
  }
  return m;
}

double rvec_max(int n, const double *x) {
  if (n < 1) return 0.0;
  // Starting from x[0] rather than 0 keeps negative input right: -3, -1 gives -1.
  double m = x[0];
  for (int i = 1; i < n; ++i)
    if (x[i] > m) m = x[i];
  return m;
}

double rvec_min(int n, const double *x) {
  if (n < 1) return 0.0;
  double m = x[0];
  for (int i = 1; i < n; ++i)
    if (x[i] < m) m = x[i];
  return m;
}

void rvec_swap(int i, int j, double *x) {
  double t = x[i];
  x[i] = x[j];
  x[j] = t;
}
