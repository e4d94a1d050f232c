/* Int arrays used as flag vectors (0 false, nonzero true). */
#ifndef KORVA_CPUB_BVECTOR_H
#define KORVA_CPUB_BVECTOR_H

/* any != 0: some flag set (0 for n < 1); any == 0: all set (1 for n == 0, 0 for n < 0). */
int bvector_check(int n, int any, const int *x);
void bvector_swap(int *x, int i, int j);
/* x[idx[k]] = v for k < n, or x[0..n) = v without a list. */
void bvector_fill(int n, int v, int *x, const int *idx);
void bvector_clear(int n, int *x, const int *idx);
/* Clears a vector of n flags of which at most the m listed may be set. */
void bvector_reset(int n, int *x, int m, const int *idx);

#endif
