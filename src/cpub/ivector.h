/* Kernels on int arrays.  They allocate nothing and check nothing; a count
 * below 1 does nothing (or gives 0). */
#ifndef KORVA_CPUB_IVECTOR_H
#define KORVA_CPUB_IVECTOR_H

#include <cstdint>

void ivec_zero(int n, int *x);
void ivec_fill(int n, int v, int *x);
/* y = x; the arrays may overlap. */
void ivec_copy(int n, const int *x, int *y);
/* inv[p[k]] = k for k < n: the inverse of the permutation p[n]. */
void ivec_inverse(int n, const int *p, int *inv);
void ivec_idxzero(int n, int *x, const int *idx);
void ivec_idxfill(int n, int v, int *x, const int *idx);
void ivec_inc(int n, int *x);
void ivec_idxinc(int n, int *x, const int *idx);
int ivec_sum(int n, const int *x);
int ivec_max(int n, const int *x);
int ivec_min(int n, const int *x);
void ivec_swap(int i, int j, int *x);
/* First i with x[i] == v, n when none. */
int ivec_find(int n, int v, const int *x);
int ivec_allzero(int n, const int *x);
/* Number of k < n with (map ? map[list[k]] : list[k]) < t. */
int ivec_countbelow(int n, int t, const int *list, const int *map);
void ivec_sort(int n, int *x);
/* head[0..maxkey] (nil n) and next[] list the items by key, each bucket in
 * descending item order; items with a key above maxkey are left out. */
void ivec_buckets(int n, int maxkey, const int *key, int *head, int *next);
/* x[first..last] rotated right by one. */
void ivec_rotright(int first, int last, int *x);

#endif
