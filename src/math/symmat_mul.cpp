/*
 * Works on coordinate triples in one pass over [begin, end), for products, sums and structure
 * tests. An off-diagonal triple is stored once but acts for two entries, so products update two
 * rows and quadratic forms count it twice. Contributions simply add up, so the triples need
 * neither sorting nor merging. The products scale y first and then write it while still reading x,
 * so the two must not overlap.
 */
#include "math/symmat.h"

#include "cpub/rvector.h"
#include "cpub/syspri.h"

void symmat_adddiag(int n, double a, int begin, int end, const int32_t *I, const int32_t *J,
                    const double *V, double b, double *y) {
  rvec_scale(n, b, y);
  for (int k = begin; k < end; ++k)
    if (I[k] == J[k]) y[I[k]] += V[k] * a;
}

double symmat_getdiag(int begin, int end, const int32_t *I, const int32_t *J, const double *V,
                      int i) {
  double d = 0.0;
  for (int k = begin; k < end; ++k)
    if (I[k] == i && J[k] == i) d += V[k];
  return d;
}

double symmat_quadform(double s, int begin, int end, const int32_t *I, const int32_t *J,
                       const double *V, const double *x) {
  double diag = 0.0, off = 0.0;
  for (int k = begin; k < end; ++k) {
    int i = I[k], j = J[k];
    if (i == j)
      diag += V[k] * x[i] * x[i];
    else
      off += V[k] * x[i] * x[j];
  }
  // For triples (0,0,2) and (1,0,3) with x = (1,2) and s = 1, diag is 2 and off is 6, giving 6 + 2
  // + 6 = 14.
  return s * (off + diag + off);
}

void symmat_mulvecquad(int n, double a, int begin, int end, const int32_t *I, const int32_t *J,
                       const double *V, const double *x, double b, double *y, double *out) {
  if (!y && !out) return;
  if (y) rvec_scale(n, b, y);
  double diag = 0.0, off = 0.0;
  for (int k = begin; k < end; ++k) {
    int i = I[k], j = J[k];
    // The unscaled v feeds the quadratic form and av feeds y, which keeps *out independent of a.
    double v = V[k], av = a == 1.0 ? v : a * v;
    if (i == j) {
      if (y) y[i] += av * x[i];
      diag += v * x[i] * x[i];
    } else {
      if (y) {
        y[i] += av * x[j];
        y[j] += av * x[i];
      }
      off += v * x[i] * x[j];
    }
  }
  if (out) *out = off + diag + off;
}

void symmat_mulvec(int n, double a, int begin, int end, const int32_t *I, const int32_t *J,
                   const double *V, const double *x, double b, double *y) {
  rvec_scale(n, b, y);
  for (int k = begin; k < end; ++k) {
    int i = I[k], j = J[k];
    double av = a == 1.0 ? V[k] : a * V[k];
    if (i == j) {
      y[i] += av * x[i];
    } else {
      // With a = 1, triple (1,0,3) and x = (1,2), y[1] gains 3 and y[0] gains 6.
      y[i] += av * x[j];
      y[j] += av * x[i];
    }
  }
}

int symmat_isdiag(int begin, int end, const int32_t *I, const int32_t *J) {
  for (int k = begin; k < end; ++k)
    if (I[k] != J[k]) return 0;
  return 1;
}

int symmat_allflagged(int begin, int end, const int32_t *I, const int32_t *J,
                      const int32_t *flags) {
  // A range with begin > end counts as empty too.
  if (!flags) return begin >= end;
  for (int k = begin; k < end; ++k)
    if (!flags[I[k]] || !flags[J[k]]) return 0;
  return 1;
}

void symmat_print(const char *name, int begin, int end, const int32_t *I, const int32_t *J,
                  const double *V) {
  syspri_printf(nullptr, "Symmetric matrix: %s  begin=%d  end=%d\n", name, begin, end);
  for (int k = begin; k < end; ++k) syspri_printf(nullptr, "%-5d  %-5d  %-.4e\n", I[k], J[k], V[k]);
}
