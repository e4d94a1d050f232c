#include "order/perm.h"

/* In-place bucket sort by cycles: a triple is lifted out of the first
 * unfilled slot of a bucket (the slot is marked with row n), and each
 * carried triple is dropped into the next slot of its own bucket, taking
 * what lies there, until the marked slot is filled again. */
void perm_sym(int n, int nz, double *val, int32_t *row, int32_t *col, const int32_t *p,
              int32_t *start, int32_t *end) {
  auto bucket = [&](int32_t i, int32_t j) { return p[i] < p[j] ? p[i] : p[j]; };
  for (int v = 0; v < n; ++v) end[v] = 0;
  for (int k = 0; k < nz; ++k) end[bucket(row[k], col[k])] += 1;
  int sum = 0;
  for (int v = 0; v < n; ++v) {
    start[v] = sum;
    sum += end[v];
    end[v] = sum;
  }
  for (int v = 0; v < n; ++v) {
    while (start[v] < end[v]) {
      int hole = start[v];
      int32_t ci = row[hole], cj = col[hole];
      double cv = val ? val[hole] : 0.0;
      row[hole] = n;
      col[hole] = n;
      for (;;) {
        int q = start[bucket(ci, cj)]++;
        int32_t ti = row[q], tj = col[q];
        double tv = val ? val[q] : 0.0;
        row[q] = ci;
        col[q] = cj;
        if (val) val[q] = cv;
        if (ti == n) break; /* the lifted slot is filled */
        ci = ti;
        cj = tj;
        cv = tv;
      }
    }
  }
}

void perm_symadj(int n, const int32_t *start, const int32_t *len, const int32_t *adj,
                 const int32_t *p, int upper, int32_t *vbeg, int32_t *cnt, int32_t *sub) {
  auto q = [&](int32_t v) { return p ? p[v] : v; };
  for (int v = 0; v < n; ++v) cnt[v] = 0;
  for (int i = 0; i < n; ++i)
    for (int k = start[i]; k < start[i] + len[i]; ++k) {
      int32_t a = q(i), b = q(adj[k]);
      int32_t lo = a < b ? a : b, hi = a < b ? b : a;
      cnt[upper ? hi : lo] += 1;
    }
  int sum = 0;
  for (int v = 0; v < n; ++v) {
    vbeg[v] = sum;
    sum += cnt[v];
    cnt[v] = 0;
  }
  for (int i = 0; i < n; ++i)
    for (int k = start[i]; k < start[i] + len[i]; ++k) {
      int32_t a = q(i), b = q(adj[k]);
      int32_t lo = a < b ? a : b, hi = a < b ? b : a;
      int32_t v = upper ? hi : lo, idx = upper ? lo : hi;
      sub[vbeg[v] + cnt[v]++] = idx;
    }
}
