/*
 * Sorts either int keys directly or items known only by position, through a swap callback and a
 * compare callback that answers -1 for less. sort_quick picks a pivot position with sort_median3,
 * lets sort_partition split the range around it, recurses on the front part and loops on the rest.
 */
#include "misc/sort.h"

void sort_insertion(int *sat, int *key, int first, int last) {
  for (int i = first + 1; i <= last; ++i) {
    int k = key[i], s = sat ? sat[i] : 0, j = i - 1;
    // Strictly greater, so equal keys keep their order.
    while (j >= first && key[j] > k) {
      key[j + 1] = key[j];
      if (sat) sat[j + 1] = sat[j];
      --j;
    }
    key[j + 1] = k;
    if (sat) sat[j + 1] = s;
  }
}

int sort_median3(void *ctx, sort_cmpfunc cmp, int lo, int hi) {
  int mid = lo + (hi - lo) / 2;
  if (cmp(ctx, lo, mid) != -1) {
    if (cmp(ctx, hi, mid) == -1) return mid;
    if (cmp(ctx, lo, hi) != -1) return hi;
    return lo;
  }
  if (cmp(ctx, hi, lo) == -1) return lo;
  if (cmp(ctx, mid, hi) == -1) return mid;
  return hi;
}

int sort_partition(void *ctx, sort_swapfunc swap, sort_cmpfunc cmp, int lo, int hi, int pivot) {
  if (lo >= hi) return lo;
  // Parked at hi, the pivot keeps a fixed position for the comparisons while i and j move.
  if (pivot != hi) swap(ctx, pivot, hi);
  int i = lo, j = hi;
  while (i < hi && cmp(ctx, i, hi) == -1) ++i;
  while (i < j && cmp(ctx, j, hi) != -1) --j;
  while (i < j) {
    swap(ctx, i, j);
    while (i < j && cmp(ctx, i, hi) == -1) ++i;
    while (i < j && cmp(ctx, j, hi) != -1) --j;
  }
  if (i != j) swap(ctx, i, j);
  if (cmp(ctx, hi, i) == -1) swap(ctx, i, hi);
  // Items before i are less than the pivot, those after it are not.
  return i;
}

void sort_quick(void *ctx, sort_swapfunc swap, sort_cmpfunc cmp, int first, int last) {
  while (first < last) {
    int p = sort_median3(ctx, cmp, first, last);
    int s = sort_partition(ctx, swap, cmp, first, last, p);
    if (s >= last) {
      /* the split holds the largest item at the end: shrink from the top */
      last = s - 1;
      continue;
    }
    sort_quick(ctx, swap, cmp, first, s);
    first = s + 1;
  }
}
