/* Debug dumps of named vectors on standard output: "name:", one field per
 * entry, "\n".  A count below 1 prints the name and the newline only. */
#ifndef KORVA_MISC_DEPRI_H
#define KORVA_MISC_DEPRI_H

/* " %d" for v[0..n). */
void depri_ivec(const char *name, int n, const int *v);
/* "\nname: ", then " %d" for each j of list[n] with flag[j] nonzero; no
 * newline at the end. */
void depri_iflagged(const char *name, int n, const int *list, const int *flag);
/* " %d[%d]" with v[j] and j for each j of list[n]. */
void depri_ivecsub(const char *name, int n, const int *v, const int *list);
/* " %f" for v[0..n). */
void depri_rvec(const char *name, int n, const double *v);
/* " %f[%d]" with v[j] and j for each j of list[n]. */
void depri_rvecsub(const char *name, int n, const double *v, const int *list);
/* " %f[%i]" with v[i] and i for each v[i] that is neither 0.0 nor NaN. */
void depri_rvecnz(const char *name, int n, const double *v);
/* The caller's format with (v[i], i) for each v[i] neither 0.0 nor NaN. */
void depri_rvecnzfmt(const char *fmt, const char *name, int n, const double *v);
/* The caller's format with v[i] for every entry. */
void depri_rvecfmt(const char *fmt, const char *name, int n, const double *v);

#endif
