#ifndef KORVA_MATH_MATHEXT_H
#define KORVA_MATH_MATHEXT_H

/* A root of a*x^2 + b*x + c = 0 under sign rules: 0 when neither c > -1e-10
 * nor b >= -1e-16; else 1 with *found telling whether *root was set. */
int mathext_quadroot(double a, double b, double c, int *found, double *root);

#endif
