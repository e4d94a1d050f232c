/*
 * Sums a dual objective over rows and then columns, taking for each term the bound that its key
 * selects.
 */
#include <cfloat>

#include "pivot/pivlp.h"

double pivlp_dualobj(int m, int n, double constant, const int *bkc, const double *blc,
                     const double *buc, const double *blx, const double *bux, const int *skc,
                     const int *skx, const double *y, const double *s) {
  double obj = constant;
  for (int i = 0; i < m; ++i) {
    const double lo = blc ? blc[i] : 0.0, up = buc ? buc[i] : 0.0;
    if (!bkc || bkc[i] == 2)
      obj += lo * y[i];
    else if (skc && skc[i] == 3)
      obj += lo * y[i];
    else if (skc && skc[i] == 4)
      obj += up * y[i];
  }
  for (int j = 0; j < n; ++j) {
    // Other keys add nothing. DBL_MAX for a missing bux keeps the term at 0 when s[j] is 0, where
    // an infinity would give NaN.
    const int sk = skx[j];
    if (sk == 3 || sk == 5)
      obj += (blx ? blx[j] : 0.0) * s[j];
    else if (sk == 4)
      obj += (bux ? bux[j] : DBL_MAX) * s[j];
  }
  return obj;
}
