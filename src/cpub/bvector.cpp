/*
 * Flag-vector operations, mostly handed on to the ivec routines.
 */
#include "cpub/bvector.h"

#include "cpub/ivector.h"

int bvector_check(int n, int any, const int *x) {
  if (any) {
    for (int i = 0; i < n; ++i)
      if (x[i]) return 1;
    return 0;
  }
  if (n < 0) return 0;
  for (int i = 0; i < n; ++i)
    if (!x[i]) return 0;
  return 1;
}

void bvector_swap(int *x, int i, int j) { ivec_swap(i, j, x); }

void bvector_fill(int n, int v, int *x, const int *idx) {
  if (idx)
    ivec_idxfill(n, v, x, idx);
  else
    ivec_fill(n, v, x);
}

void bvector_clear(int n, int *x, const int *idx) { bvector_fill(n, 0, x, idx); }

void bvector_reset(int n, int *x, int m, const int *idx) {
  // The list is used only when it is clearly shorter: for n = 100, m = 49 clears by list and m =
  // 50 clears everything.
  if (!idx || n <= 10 || m >= n / 2)
    ivec_zero(n, x);
  else
    ivec_idxzero(m, x, idx);
}
