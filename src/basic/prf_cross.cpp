/*
 * Saves and restores a solution as a raw binary dump, with the arrays written back to back and no
 * header. Both directions get their list of arrays from nparts, so the order is the same. The
 * reader must be given the same m, n and pattern of null arrays as the writer, since the file
 * records none of them. Both return 0 on success, 1 if the file cannot be opened and 3 on a
 * transfer error.
 */
#include <cstdio>

#include "basic/prf.h"

namespace {

/* One array of the dump: count items of size bytes, skipped when absent. */
struct Part {
  void *p;
  size_t size;
  int count;
};

int nparts(int m, int n, const int *irsk, const int *icsk, const double *xc, const double *xx,
           const double *y, const double *slc, const double *suc, const double *slx,
           const double *sux, Part *part) {
  const Part all[] = {
      {(void *)irsk, sizeof(int), m}, {(void *)icsk, sizeof(int), n},
      {(void *)xc, sizeof(double), m}, {(void *)xx, sizeof(double), n},
      {(void *)y, sizeof(double), m}, {(void *)slc, sizeof(double), m},
      {(void *)suc, sizeof(double), m}, {(void *)slx, sizeof(double), n},
      {(void *)sux, sizeof(double), n}};
  // Packs the arrays that are present to the front; part must have room for nine.
  int k = 0;
  for (const Part &q : all)
    if (q.p && q.count > 0) part[k++] = q;
  return k;
}

}  // namespace

int prf_readcross(const char *fname, int m, int n, int *irsk, int *icsk, double *xc, double *xx,
                  double *y, double *slc, double *suc, double *slx, double *sux) {
  Part part[9];
  const int np = nparts(m, n, irsk, icsk, xc, xx, y, slc, suc, slx, sux, part);
  long want = 0;
  // With m = 2, n = 3, 4-byte int, 8-byte double and all arrays present, this is 20 + 136 = 156
  // bytes.
  for (int k = 0; k < np; ++k) want += (long)part[k].size * part[k].count;
  FILE *f = fopen(fname, "rb");
  if (!f) {
    printf("\n%s not read: it cannot be opened\n", fname);
    return 1;
  }
  long have = -1;
  if (fseek(f, 0, SEEK_END) == 0) have = ftell(f);
  // Checked before any array is touched, so return code 2 leaves the caller's data unchanged,
  // whereas 3 may leave it partly filled.
  if (have != want || fseek(f, 0, SEEK_SET) != 0) {
    printf("\n%s not read: %ld bytes where %ld are needed\n", fname, have, want);
    fclose(f);
    return 2;
  }
  printf("\nread");
  int rc = 0;
  for (int k = 0; k < np && rc == 0; ++k)
    if (fread(part[k].p, part[k].size, (size_t)part[k].count, f) != (size_t)part[k].count) rc = 3;
  fclose(f);
  if (rc) printf("\n%s: read error\n", fname);
  return rc;
}

int prf_writecross(const char *fname, int m, int n, const int *irsk, const int *icsk,
                   const double *xc, const double *xx, const double *y, const double *slc,
                   const double *suc, const double *slx, const double *sux) {
  Part part[9];
  const int np = nparts(m, n, irsk, icsk, xc, xx, y, slc, suc, slx, sux, part);
  printf("\nWrite (%s)\n", fname);
  FILE *f = fopen(fname, "wb");
  if (!f) {
    printf("%s not written: it cannot be opened\n", fname);
    return 1;
  }
  int rc = 0;
  for (int k = 0; k < np && rc == 0; ++k)
    if (fwrite(part[k].p, part[k].size, (size_t)part[k].count, f) != (size_t)part[k].count) rc = 3;
  // Buffered data may reach the disk only here, so a failed close counts as a write error.
  if (fclose(f) != 0) rc = 3;
  if (rc) printf("%s not written: write error\n", fname);
  return rc;
}
