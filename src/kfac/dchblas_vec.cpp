/* Gather and scatter vector kernels. */
#include "kfac/dchblas.h"

void dchblas_dotgath(const double *x, const double *y, double *s, const int *idx, int n) {
  if (n <= 0) return;
  double v = *s;
  int i = 0;
  /* unrolled by four; one running value, subtractions in increasing i */
  for (; i + 4 <= n; i += 4) {
    v -= x[idx[i]] * y[i];
    v -= x[idx[i + 1]] * y[i + 1];
    v -= x[idx[i + 2]] * y[i + 2];
    v -= x[idx[i + 3]] * y[i + 3];
  }
  for (; i < n; ++i) v -= x[idx[i]] * y[i];
  *s = v;
}

void dchblas_axpy(const double *x, double *y, double a, int n) {
  double na = -a;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    y[i] += na * x[i];
    y[i + 1] += na * x[i + 1];
    y[i + 2] += na * x[i + 2];
    y[i + 3] += na * x[i + 3];
  }
  for (; i < n; ++i) y[i] += na * x[i];
}

void dchblas_axpyscat(const double *x, double *y, double a, const int *idx, int n) {
  double na = -a;
  int i = 0;
  /* in list order, so that a repeated index receives each of its updates */
  for (; i + 4 <= n; i += 4) {
    y[idx[i]] += na * x[i];
    y[idx[i + 1]] += na * x[i + 1];
    y[idx[i + 2]] += na * x[i + 2];
    y[idx[i + 3]] += na * x[i + 3];
  }
  for (; i < n; ++i) y[idx[i]] += na * x[i];
}
