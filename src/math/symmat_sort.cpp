#include "math/symmat.h"

#include <utility>

namespace {

void swap_triple(int32_t *I, int32_t *J, double *V, int a, int b) {
  std::swap(I[a], I[b]);
  std::swap(J[a], J[b]);
  if (V) std::swap(V[a], V[b]);
}

}  // namespace

/* Counting sort by column done in place by following cycles, then one merge
 * pass per column that adds duplicate rows.  cw doubles as the count per
 * column and as the seen-mark per row, and is zero again afterwards. */
void symmat_adddupoandsort(errhdl *eh, int n, int begin, int end, int *newend, int32_t *I,
                           int32_t *J, double *V, int niw, int32_t *iw, int ncw, int32_t *cw,
                           int nrw, double *rw) {
  syserr_chkworkspace(eh, "symmat", __func__, __LINE__, 1, 0, 3 * (int64_t)n, niw);
  syserr_chkworkspace(eh, "symmat", __func__, __LINE__, 1, 1, n, ncw);
  if (V) syserr_chkworkspace(eh, "symmat", __func__, __LINE__, 0, 0, n, nrw);
  int32_t *list = iw, *start = iw + n, *cursor = iw + 2 * n;
  int32_t *count = cw;

  int ncol = 0;
  for (int k = begin; k < end; ++k) {
    if (I[k] < J[k]) std::swap(I[k], J[k]);
    int c = J[k];
    if (count[c] == 0) list[ncol++] = c;
    count[c] += 1;
  }
  int p = begin;
  for (int t = 0; t < ncol; ++t) {
    int c = list[t];
    start[c] = cursor[c] = p;
    p += count[c];
  }
  for (int t = 0; t < ncol; ++t) {
    int c = list[t];
    while (cursor[c] < start[c] + count[c]) {
      int i = cursor[c];
      while (J[i] != c) {
        int c2 = J[i];
        swap_triple(I, J, V, i, cursor[c2]);
        cursor[c2] += 1;
      }
      cursor[c] += 1;
    }
    count[c] = 0;
  }

  /* The column list is no longer needed: it becomes the row list of a run. */
  int32_t *rows = iw;
  int o = begin;
  for (int k = begin; k < end;) {
    int c = J[k], nrow = 0;
    for (; k < end && J[k] == c; ++k) {
      int r = I[k];
      if (count[r] == 0) {
        count[r] = 1;
        rows[nrow++] = r;
        if (V) rw[r] = 0.0;
      }
      if (V) rw[r] += V[k];
    }
    for (int t = 0; t < nrow; ++t) {
      int r = rows[t];
      I[o] = r;
      J[o] = c;
      if (V) V[o] = rw[r];
      ++o;
      count[r] = 0;
    }
  }
  *newend = o;
}

void symmat_map(int begin, int end, int32_t *I, int32_t *J, const int32_t *map) {
  for (int k = begin; k < end; ++k) {
    I[k] = map[I[k]];
    J[k] = map[J[k]];
  }
}

void symmat_mapdrop(int begin, int end, int *newend, int32_t *I, int32_t *J, double *V, int bound,
                    const int32_t *map) {
  int e = end, k = begin;
  while (k < e) {
    if (map[I[k]] < bound && map[J[k]] < bound) {
      I[k] = map[I[k]];
      J[k] = map[J[k]];
      ++k;
    } else {
      --e;
      swap_triple(I, J, V, k, e);
    }
  }
  *newend = e;
}
