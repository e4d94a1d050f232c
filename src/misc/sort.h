/* Insertion sort with a satellite array, and a quicksort over callbacks. */
#ifndef KORVA_MISC_SORT_H
#define KORVA_MISC_SORT_H

/* cmp(ctx, i, j) is -1 when item i orders before item j; swap exchanges them. */
typedef int (*sort_cmpfunc)(void *ctx, int i, int j);
typedef void (*sort_swapfunc)(void *ctx, int i, int j);

/* Sorts key[first..last] ascending, moving sat along; stable.  sat may be NULL. */
void sort_insertion(int *sat, int *key, int first, int last);
void sort_quick(void *ctx, sort_swapfunc swap, sort_cmpfunc cmp, int first, int last);
int sort_median3(void *ctx, sort_cmpfunc cmp, int lo, int hi);
int sort_partition(void *ctx, sort_swapfunc swap, sort_cmpfunc cmp, int lo, int hi, int pivot);

#endif
