/* The free columns as one second-order cone (z0, z_F), z0 >= |z_F|.  With
 * J = diag(1, -1, ..., -1), the scaling point h and cc = h'Jh/2:
 *
 *   X = h h'/cc - J,   X^-1 = J h h' J/cc - J,
 *   W (z0, z_F) = ((h0 z0 + h_F'z_F)/r, z_F + (z0/r) h_F
 *                 + h_F (h_F'z_F)/(r (r + h0))),   r = sqrt(2 cc),
 *
 * W^2 = X and W^-1 = J W J.  Arw(p) (y0, y_F) = (p0 y0 + p_F'y_F,
 * y0 p_F + p0 y_F).  The body lives in an n-vector at the listed
 * positions; h holds the head in h[0] and the body in h[1..f]. */
#include <cmath>

#include "homo/homo.h"

namespace {

double bodydot(int f, const int32_t *list, const double *h, const double *z) {
  double g = 0.0;
  for (int i = 0; i < f; ++i) g += h[1 + i] * z[list[i]];
  return g;
}

/* W (sign 1) or W^-1 (sign -1). */
void applyw(int f, const int32_t *list, double cc, const double *h, double *z0, double *z,
            double sign) {
  if (f == 0) return;
  const double r = std::sqrt(2.0 * cc), h0 = h[0];
  const double g = bodydot(f, list, h, z);
  const double t = *z0 + sign * g / (r + h0);
  *z0 = t * (1.0 + h0 / r) - *z0;
  for (int i = 0; i < f; ++i) z[list[i]] += sign * (t / r) * h[1 + i];
}

}  // namespace

void hom_freew(int f, const int32_t *list, const double *cc, const double *h, double *z0,
               double *z) {
  applyw(f, list, *cc, h, z0, z, 1.0);
}

void hom_freewinv(int f, const int32_t *list, const double *cc, const double *h, double *z0,
                  double *z) {
  applyw(f, list, *cc, h, z0, z, -1.0);
}

void hom_freearw(int f, const int32_t *list, const double *p0, const double *p, double qa,
                 double *y0, double *y) {
  if (f == 0) return;
  double g = 0.0;
  for (int i = 0; i < f; ++i) g += p[list[i]] * y[list[i]];
  *y0 = (*p0 * *y0 - g) / qa;
  for (int i = 0; i < f; ++i) y[list[i]] = (y[list[i]] - *y0 * p[list[i]]) / *p0;
}

void hom_freedual(int f, const int32_t *list, const double *cc, double a, const double *h,
                  const double *dxf, const double *dx, double *dsf, double *ds) {
  if (f == 0) return;
  const double t = (h[0] * *dxf - bodydot(f, list, h, dx)) / *cc;
  for (int i = 0; i < f; ++i) ds[list[i]] += a * (dx[list[i]] - t * h[1 + i]);
  *dsf += a * (t * h[0] - *dxf);
}

void hom_freescale(int f, const int32_t *list, const double *cc, const double *h, double *z0,
                   double *z) {
  if (f == 0) return;
  const double sg = (h[0] * *z0 + bodydot(f, list, h, z)) / *cc;
  for (int i = 0; i < f; ++i) z[list[i]] += sg * h[1 + i];
  *z0 = sg * h[0] - *z0;
}
