/*
 * Rotates array segments by one place, in place, with one saved entry.
 */
#include "order/perm.h"

void perm_rotleft(int first, int last, int32_t *x) {
  if (first >= last) return;
  int32_t keep = x[first];
  for (int k = first; k < last; ++k) x[k] = x[k + 1];
  x[last] = keep;
}

void perm_rotright(int first, int last, int32_t *x) {
  if (first >= last) return;
  int32_t keep = x[last];
  // Descends so that no entry is overwritten unread.
  for (int k = last; k > first; --k) x[k] = x[k - 1];
  x[first] = keep;
}
