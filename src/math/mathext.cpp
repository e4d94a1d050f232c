/*
 * Finds one root, -(b + sqrt(d)) / (2a), and falls back to -c/b for negative b when |a| is at most
 * 1e-14 and division by it would blow up.
 */
#include "math/mathext.h"

#include <cmath>

int mathext_quadroot(double a, double b, double c, int *found, double *root) {
  if (!(c > -1e-10) && !(b >= -1e-16)) {
    *found = 0;
    return 0;
  }
  *found = 0;
  if (std::fabs(a) > 1e-14) {
    if (a < 0 || b < 0) {
      double d = b * b - 4.0 * a * c;
      if (d >= 0) {
        *found = 1;
        *root = -(b + std::sqrt(d)) / (2.0 * a);
      }
    }
  } else if (b < 0) {
    *found = 1;
    *root = -c / b;
  }
  return 1;
}
