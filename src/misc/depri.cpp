/*
 * Dumps integer and real vectors through printf, either whole, through an index list or filtered
 * by value. The list variants use the list entries as subscripts into the data, so each entry must
 * be valid there; nothing is range-checked.
 */
#include "misc/depri.h"

#include <cstdio>

#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace {

/* Entries that the nonzero dumps show: a NaN compares unequal to 0.0 but is
 * left out as well. */
inline bool shown(double v) { return v != 0.0 && v == v; }

}  // namespace

void depri_ivec(const char *name, int n, const int *v) {
  printf("%s:", name);
  for (int i = 0; i < n; ++i) printf(" %d", v[i]);
  printf("\n");
}

void depri_iflagged(const char *name, int n, const int *list, const int *flag) {
  printf("\n%s: ", name);
  for (int k = 0; k < n; ++k)
    if (flag[list[k]]) printf(" %d", list[k]);
}

void depri_ivecsub(const char *name, int n, const int *v, const int *list) {
  printf("%s:", name);
  // With v = {5, 7, 9} and list = {2, 0} the fields are " 9[2] 5[0]", in list order.
  for (int k = 0; k < n; ++k) printf(" %d[%d]", v[list[k]], list[k]);
  printf("\n");
}

void depri_rvec(const char *name, int n, const double *v) {
  printf("%s:", name);
  for (int i = 0; i < n; ++i) printf(" %f", v[i]);
  printf("\n");
}

void depri_rvecsub(const char *name, int n, const double *v, const int *list) {
  printf("%s:", name);
  for (int k = 0; k < n; ++k) printf(" %f[%d]", v[list[k]], list[k]);
  printf("\n");
}

void depri_rvecnz(const char *name, int n, const double *v) {
  printf("%s:", name);
  // Infinities pass the filter and are printed.
  for (int i = 0; i < n; ++i)
    if (shown(v[i])) printf(" %f[%i]", v[i], i);
  printf("\n");
}

// fmt must take a double and then an int, in that order, and bring its own separator.
void depri_rvecnzfmt(const char *fmt, const char *name, int n, const double *v) {
  printf("%s:", name);
  for (int i = 0; i < n; ++i)
    if (shown(v[i])) printf(fmt, v[i], i);
  printf("\n");
}

// Here fmt gets the double alone, so a format written for depri_rvecnzfmt that also reads an index
// must not be passed.
void depri_rvecfmt(const char *fmt, const char *name, int n, const double *v) {
  printf("%s:", name);
  for (int i = 0; i < n; ++i) printf(fmt, v[i]);
  printf("\n");
}
