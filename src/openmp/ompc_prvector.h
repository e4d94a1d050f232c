/* Threaded twins of the heaviest real vector kernels.
 *
 * Each twin computes what its serial kernel computes, with the same formula
 * per element, and splits the work over the pool's team in one parallel
 * region: a static split of n items into contiguous shares, or dynamic
 * chunks taken from a shared counter under lock slot 0.  Twins are called
 * on the master of a running pool, outside any region; with fewer than two
 * active threads they run their loop on the calling thread.
 *
 * Vectors are dense arrays of doubles indexed 0 … n−1; a list idx[n] names
 * the positions to visit (NULL: all of 0 … n−1).  A sparse matrix is held in
 * vector storage: nvec vectors of length vlen, vector j being the entries
 * k ∈ [ptrb[j], ptre[j]) of sub (indices < vlen) and val (values). */
#ifndef KORVA_OPENMP_OMPC_PRVECTOR_H
#define KORVA_OPENMP_OMPC_PRVECTOR_H

#include <cstdint>

/* Smallest vector length that goes threaded. */
constexpr int32_t PAR_VECTOR_MIN = 100000;

/* 1 when the caller should use a twin: more than one active thread and
 * either kind ≥ 2, or kind = 1 and n ≥ PAR_VECTOR_MIN.  0 otherwise, and
 * always for kind ≤ 0. */
int par_use(int kind, int32_t n);

/* Static split of n items over t threads: thread k takes [*first, *last).
 * The first t − (n mod t) threads take ⌊n/t⌋ items, the others one more. */
void par_share(int32_t n, int32_t t, int32_t k, int32_t *first, int32_t *last);
/* Size of the chunk taken at next index e of nvec items by a team of t:
 * ⌊(nvec − e)/(4t)⌋ + 1, or 0 when e ≥ nvec. */
int32_t par_chunk(int32_t nvec, int32_t e, int32_t t);

/* y[i] = (a·x[i])·y[i]; a = 1 and a = −1 are formed as y[i]·x[i] and
 * −x[i]·y[i].  x[n] in, y[n] in/out. */
void par_rvec_elemmul(int32_t n, double a, const double *x, double *y);
/* z[i] = (a·x[i])·y[i] + b·z[i] with the forms of the serial kernel (b = 0:
 * z not read).  x[n], y[n] in, z[n] in/out. */
void par_rvec_elemmuladd(int32_t n, double a, const double *x, const double *y, double b,
                         double *z);
/* Ratio test: over the positions (idx[k] for k < n, or 0 … n−1 when idx is
 * NULL) the step s shrinks to −x[i]/dx[i] whenever x[i] < −s·dx[i].  *step
 * in: the cap; out: the smallest step of all threads. */
void par_rvec_maxstep(int32_t n, const double *x, const int32_t *idx, const double *dx,
                      double *step);
/* The same test for (x, dx, *stepx) and (z, dz, *stepz) in one pass. */
void par_rvec_maxstep2(int32_t n, const double *x, const double *z, const int32_t *idx,
                       const double *dx, const double *dz, double *stepx, double *stepz);
/* Σ x[i]² over x[n]; the partial sums of the threads are added in the
 * order they finish, so the last bits may vary from run to run. */
double par_rvec_sumsq(int32_t n, const double *x);

/* y = a·Aᵀ·x + b·y (trans nonzero, gather form: x[vlen], y[nvec]) or
 * y = a·A·x + b·y (trans 0, scatter form on the calling thread: x[nvec],
 * y[vlen]). */
void par_rmat_spmv(int trans, double a, int32_t nvec, int32_t vlen, const int32_t *ptrb,
                   const int32_t *ptre, const int32_t *sub, const double *val, const double *x,
                   double b, double *y);
/* k products Y[i] = alpha[i]·op(A)·X[i] + beta[i]·Y[i]; without coefficient
 * arrays (both NULL) Y[i] += op(A)·X[i], and for k = 1, 2 the matrix is
 * swept once for all vectors.  X[k], Y[k]: the vectors, lengths as in
 * par_rmat_spmv. */
void rmat_spmm(int trans, int32_t k, const double *alpha, int32_t nvec, int32_t vlen,
               const int32_t *ptrb, const int32_t *ptre, const int32_t *sub, const double *val,
               const double *const *X, const double *beta, double *const *Y);

#endif
