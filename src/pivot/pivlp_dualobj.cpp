#include <cfloat>

#include "pivot/pivlp.h"

/* A key has a lower side for 0, 2, 4, 5, 6, 7 and an upper side for 1, 2, 4, 6, 7. */
double pivlp_dualobj(int m, int n, double cfix, const int *bkc, const double *blc,
                     const double *buc, const double *blx, const double *bux, const int *skc,
                     const int *skx, const double *y, const double *s) {
  double obj = cfix;
  for (int i = 0; i < m; ++i) {
    double l = blc ? blc[i] : 0.0, u = buc ? buc[i] : 0.0;
    if (!bkc || bkc[i] == 2)
      obj += l * y[i];
    else if (skc[i] == 3)
      obj += l * y[i];
    else if (skc[i] == 4)
      obj += u * y[i];
  }
  for (int j = 0; j < n; ++j) {
    double l = blx ? blx[j] : 0.0, u = bux ? bux[j] : DBL_MAX;
    if (skx[j] == 3 || skx[j] == 5)
      obj += l * s[j];
    else if (skx[j] == 4)
      obj += u * s[j];
  }
  return obj;
}
