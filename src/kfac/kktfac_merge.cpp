/* The union of A (by columns) and R (by rows), row by row, in one pass
 * without forming Aᵀ: every column of C waits in the list of the row of its
 * next entry; at row i it gives its entry and moves on to the list of its
 * following row. */
#include "kfac/kktfac.h"

namespace {

inline double valat(const spmat *a, int32_t q) { return a->val ? a->val[q] : 0.0; }

/* 3 when some index of a lies outside 0..bound-1. */
int checkindices(const spmat *a, int bound) {
  for (int v = 0; v < a->nvec; ++v)
    for (int32_t q = a->ptrb[v]; q < a->ptre[v]; ++q)
      if (a->sub[q] < 0 || a->sub[q] >= bound) return 3;
  return 0;
}

}  // namespace

int kktfac_mergerows(kktfac *kk, void *ctx, kktfac_entryfunc fn, const spmat *R, const spmat *C,
                     int withval, int iwlen, int *iw, int rwlen, double *rw) {
  const int m = kk->m, n = kk->n;
  if ((R && spmat_getnvec(R) != m) || (C && spmat_getnvec(C) != n)) return 4;
  if ((int64_t)iwlen < (int64_t)m + 4 * (int64_t)n || (withval && rwlen < n)) return 1;
  if ((C && checkindices(C, m)) || (R && checkindices(R, n))) return 3;

  if (!R) {
    if (!C) return 0;
    for (int j = 0; j < n; ++j)
      for (int32_t q = C->ptrb[j]; q < C->ptre[j]; ++q) {
        const int rc = fn(ctx, valat(C, q), C->sub[q], j);
        if (rc != 0) return rc;
      }
    return 0;
  }

  int *head = iw, *next = head + m, *pos = next + n, *list = pos + n, *seen = list + n;
  for (int i = 0; i < m; ++i) head[i] = n;
  for (int j = 0; j < n; ++j) seen[j] = 0;
  if (withval)
    for (int j = 0; j < n; ++j) rw[j] = 0.0;
  if (C)
    for (int j = 0; j < n; ++j)
      if (C->ptre[j] > C->ptrb[j]) {
        const int r = C->sub[C->ptrb[j]];
        next[j] = head[r];
        head[r] = j;
        pos[j] = 0;
      }

  /* Column j gives its entry at row i: q its slot; it joins its next row. */
  auto advance = [&](int j) {
    const int32_t q = C->ptrb[j] + pos[j];
    pos[j] += 1;
    if (q + 1 < C->ptre[j]) {
      const int r = C->sub[q + 1];
      next[j] = head[r];
      head[r] = j;
    }
    return q;
  };

  int rc = 0;
  for (int i = 0; i < m && rc == 0; ++i) {
    const int32_t rb = R->ptrb[i], re = R->ptre[i];
    int j = head[i];
    head[i] = n;
    if (j == n) {
      for (int32_t q = rb; q < re && rc == 0; ++q) rc = fn(ctx, valat(R, q), i, R->sub[q]);
    } else if (rb == re) {
      while (j != n && rc == 0) {
        const int nj = next[j];
        const int32_t q = advance(j);
        rc = fn(ctx, valat(C, q), i, j);
        j = nj;
      }
    } else {
      int cnt = 0;
      while (j != n) {
        const int nj = next[j];
        const int32_t q = advance(j);
        list[cnt++] = j;
        seen[j] = 1;
        if (withval) rw[j] = valat(C, q);
        j = nj;
      }
      for (int32_t q = rb; q < re; ++q) {
        const int c = R->sub[q];
        if (withval) rw[c] += valat(R, q);
        if (!seen[c]) {
          seen[c] = 1;
          list[cnt++] = c;
        }
      }
      for (int k = 0; k < cnt; ++k) {
        const int c = list[k];
        const double v = withval ? rw[c] : 0.0;
        if (withval) rw[c] = 0.0;
        seen[c] = 0;
        if (rc == 0) rc = fn(ctx, v, i, c);
      }
    }
  }
  return rc;
}
