/* Kernels on arrays of doubles.
 *
 * Dense vector: x[n], positions 0..n-1.  Index list: idx[n], the positions
 * idx[0..n) visited in that order; a position is listed at most once where a
 * kernel writes to it.  Sparse vector: val[n] with its positions idx[n].
 * Matrix in vector storage: nvec vectors of length vlen; vector j holds the
 * entries ptrb[j] <= k < ptre[j] of sub[] (positions < vlen) and val[].
 * Read as columns, A is vlen x nvec.
 *
 * The kernels own nothing, allocate nothing and check nothing: the caller
 * guarantees sizes and index ranges.  A count below 1 (or an empty range
 * first >= last) does nothing and gives 0.
 *
 * Special coefficients: where a kernel says "a = 0/1/-1 special" the
 * coefficient is compared exactly; a = 0 reads nothing of x (a NaN or an
 * infinity there never reaches y), a = 1 adds, a = -1 subtracts, any other a
 * forms a*x[i] and adds it.
 *
 * Reductions accumulate in an order of their own choosing. */
#ifndef KORVA_CPUB_RVECTOR_H
#define KORVA_CPUB_RVECTOR_H

/* ---- dense kernels, i = 0..n-1 ---- */

/* y[n] = x[n]; the arrays may overlap. */
void rvec_copy(int n, const double *x, double *y);
/* x[n] = 0. */
void rvec_zero(int n, double *x);
/* x[n] = a. */
void rvec_fill(int n, double a, double *x);
/* y[n] = -x[n]. */
void rvec_negcopy(int n, const double *x, double *y);
/* y[n] = a*x[n]; a = 0 zeroes y without reading x, a = 1 copies (x and y
 * must not overlap), a = -1 negates. */
void rvec_mulcopy(int n, double a, const double *x, double *y);
/* x[n] *= a; a = 1 leaves x untouched. */
void rvec_scale(int n, double a, double *x);
/* y[n] += a*x[n]; a = 0/1/-1 special. */
void rvec_axpy(int n, double a, const double *x, double *y);
/* y[i] = (a*x[i])*y[i]; a = 1 gives x[i]*y[i], a = -1 gives -x[i]*y[i];
 * a = 0 is not special (0*NaN stays NaN). */
void rvec_elemmul(int n, double a, const double *x, double *y);
/* z[i] = (a*x[i])*y[i] + b*z[i].  b = 0: z is not read; b = 1: z is added;
 * either with a = 1 / -1 as plain +-x[i]*y[i].  Other b: (a*x[i])*y[i] +
 * z[i]*b for every a. */
void rvec_elemmuladd(int n, double a, const double *x, const double *y, double b, double *z);
/* Sum of x[i]*y[i]. */
double rvec_dot(int n, const double *x, const double *y);
/* Sum of x[i]. */
double rvec_sum(int n, const double *x);
/* Sum of |x[i]|. */
double rvec_asum(int n, const double *x);
/* Sum of x[i]^2. */
double rvec_sumsq(int n, const double *x);
/* sqrt(rvec_sumsq(n, x)). */
double rvec_nrm2(int n, const double *x);
/* Largest |x[i]|, starting from 0 (so NaN entries are passed over). */
double rvec_maxabs(int n, const double *x);
/* Largest (smallest) x[i]: starts from x[0] and takes a later entry only
 * when strictly larger (smaller). */
double rvec_max(int n, const double *x);
double rvec_min(int n, const double *x);
/* Exchanges x[i] and x[j]. */
void rvec_swap(int i, int j, double *x);

/* ---- listed positions, i = idx[k] for k = 0..n-1 ---- */

/* y[i] = x[i]. */
void rvec_idxcopy(int n, const double *x, const int *idx, double *y);
/* y[i] = -x[i]. */
void rvec_idxnegcopy(int n, const double *x, const int *idx, double *y);
/* y[i] = a*x[i]; a = 1 copies, a = -1 negates, a = 0 is not special. */
void rvec_idxmulcopy(int n, double a, const double *x, const int *idx, double *y);
/* x[i] = a. */
void rvec_idxfill(int n, double a, double *x, const int *idx);
/* x[i] = 0. */
void rvec_idxzero(int n, double *x, const int *idx);
/* x[i] *= a; a = 1 leaves x untouched. */
void rvec_idxscale(int n, double a, double *x, const int *idx);
/* y[i] += a*x[i]; a = 0/1/-1 special. */
void rvec_idxaxpy(int n, double a, const double *x, const int *idx, double *y);
/* y[i] += a*x[i], then x[i] = 0; a = 0/1/-1 special (a = 0 only clears x). */
void rvec_idxaxpyclr(int n, double a, double *x, const int *idx, double *y);
/* Sum of x[i]*y[i]; the range form runs over k in [first, last). */
double rvec_idxdot(int n, const double *x, const double *y, const int *idx);
double rvec_idxdotrange(int first, int last, const double *x, const double *y, const int *idx);
/* Sum of x[i], of |x[i]|, of x[i]^2, and the root of the last. */
double rvec_idxsum(int n, const double *x, const int *idx);
double rvec_idxasum(int n, const double *x, const int *idx);
double rvec_idxsumsq(int n, const double *x, const int *idx);
double rvec_idxnrm2(int n, const double *x, const int *idx);
/* Largest |x[i]| (from 0, as rvec_maxabs); smallest x[i] (as rvec_min). */
double rvec_idxmaxabs(int n, const double *x, const int *idx);
double rvec_idxmin(int n, const double *x, const int *idx);

/* ---- sparse <-> dense, k = 0..n-1 or k in [first, last) ---- */

/* y[k] = x[idx[k]]. */
void rvec_gather(int n, const double *x, double *y, const int *idx);
/* y[k] = x[idx[k]], then x[idx[k]] = 0. */
void rvec_gatherclr(int n, double *x, double *y, const int *idx);
/* y[idx[k]] = x[k]. */
void rvec_scatter(int n, const double *x, const int *idx, double *y);
/* y[idx[k]] += a*val[k]; a = 0/1/-1 special. */
void rvec_scatteraxpy(int n, double a, const double *val, const int *idx, double *y);
/* y[idx[k]] += a*val[k] over [first, last); no special coefficient. */
void rvec_scatteraxpyrange(int first, int last, double a, const double *val, const int *idx,
                           double *y);
/* Sum of val[k]*x[idx[k]]. */
double rvec_gatherdot(int n, const double *val, const int *idx, const double *x);
double rvec_gatherdotrange(int first, int last, const double *val, const int *idx,
                           const double *x);

/* ---- ratio tests ---- */

/* Largest step along dx that keeps x non-negative, capped by *step.
 * Positions idx[0..n) when idx is given, else 0..n-1; x and dx are indexed
 * by position.  Starting from s = *step, each position in turn lowers s to
 * -x[i]/dx[i] when x[i] < -s*dx[i] (strictly); s is written to *step. */
void rvec_maxstep(int n, const double *x, const int *idx, const double *dx, double *step);
/* The same rule for (x, dx, *stepx) and (z, dz, *stepz) in one pass. */
void rvec_maxstep2(int n, const double *x, const double *z, const int *idx, const double *dx,
                   const double *dz, double *stepx, double *stepz);

/* ---- products with a matrix in vector storage ---- */

/* trans 0:  y[vlen] = a*A*x[nvec] + b*y (scatter form): y is first scaled
 *           by b unless b = 1 (b = 0 multiplies, it does not clear), then
 *           each vector j adds val[k]*(a*x[j]) to y[sub[k]].
 * trans !0: y[nvec] = a*A'*x[vlen] + b*y (gather form): y[j] = s*a + y[j]*b
 *           with s the dot product of vector j with x; nothing is special. */
void rmat_spmv(int trans, double a, int nvec, int vlen, const int *ptrb, const int *ptre,
               const int *sub, const double *val, const double *x, double b, double *y);
/* rmat_spmv for k vectors X[0..k) into Y[0..k), with coefficients alpha[k]
 * and beta[k], or, when both are NULL, Y[i] += op(A)*X[i].  Without
 * coefficients and k = 1 or 2 the matrix is swept once for all vectors. */
void rmat_spmvs(int trans, int k, const double *alpha, int nvec, int vlen, const int *ptrb,
                const int *ptre, const int *sub, const double *val, const double *const *X,
                const double *beta, double *const *Y);

#endif
