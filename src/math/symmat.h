/* Symmetric matrices as coordinate triples.
 *
 * Q of order n is held as triples (I[k], J[k], V[k]) for k in [begin, end)
 * of three caller arrays.  A triple with I = J is a diagonal entry; an
 * off-diagonal triple (i, j, v) stands for both q_ij and q_ji, so products
 * apply it to both rows and quadratic forms count it twice.
 *
 * Normal form (symmat_adddupoandsort): I >= J for every triple, the triples
 * of a column lie together, columns in the order of their first appearance,
 * and no (I, J) pair twice.  Duplicates that cancel stay as a zero triple.
 *
 * The module allocates nothing; the caller passes every work array. */
#ifndef KORVA_MATH_SYMMAT_H
#define KORVA_MATH_SYMMAT_H

#include <cstdint>

#include "cpub/sysexit.h"

/* Brings [begin, end) into normal form in place and stores the new end in
 * *newend.  V may be NULL (then only index pairs are merged and rw is not
 * used).  iw[niw >= 3n] int work; cw[ncw >= n] int work that is zero on
 * entry and on return; rw[nrw >= n] real work when V is given.  Short work
 * is a workspace-shortage report. */
void symmat_adddupoandsort(errhdl *eh, int n, int begin, int end, int *newend, int32_t *I,
                           int32_t *J, double *V, int niw, int32_t *iw, int ncw, int32_t *cw,
                           int nrw, double *rw);
/* Cheap test that Q is positive (sign +1) or negative (sign -1)
 * semidefinite: it never refuses a semidefinite matrix but may accept an
 * indefinite one.  Triples with an index flagged in skip[] (NULL: none) are
 * left out.  tol0: values up to it count as zero for *allzero; tol: the
 * definiteness tolerance.  diag[] (indexed by row) is work; with keptclean
 * set it must be zero on entry and is zero again on return, else it is
 * cleared first.  1 when the test passes; else 0 with the position of the
 * failing triple in *failpos. */
int symmat_chkconvex(int sign, double tol0, double tol, int begin, int end, const int32_t *I,
                     const int32_t *J, const double *V, const int32_t *skip, int *allzero,
                     int *failpos, int keptclean, double *diag);
/* y[n] = b*y (nothing for b = 1), then y[i] += V*a for each diagonal triple. */
void symmat_adddiag(int n, double a, int begin, int end, const int32_t *I, const int32_t *J,
                    const double *V, double b, double *y);
/* Sum of the values of the diagonal triples of index i. */
double symmat_getdiag(int begin, int end, const int32_t *I, const int32_t *J, const double *V,
                      int i);
/* s * x'Qx. */
double symmat_quadform(double s, int begin, int end, const int32_t *I, const int32_t *J,
                       const double *V, const double *x);
/* y[n] = a*Q*x + b*y (y is scaled first as by rvec_scale). */
void symmat_mulvec(int n, double a, int begin, int end, const int32_t *I, const int32_t *J,
                   const double *V, const double *x, double b, double *y);
/* symmat_mulvec when y is given and, in the same pass, *out = x'Qx (not
 * scaled by a) when out is given. */
void symmat_mulvecquad(int n, double a, int begin, int end, const int32_t *I, const int32_t *J,
                       const double *V, const double *x, double b, double *y, double *out);
/* 1 when every triple is diagonal (also for an empty range). */
int symmat_isdiag(int begin, int end, const int32_t *I, const int32_t *J);
/* 1 when every triple has both indices flagged; NULL flags: 1 only for an
 * empty range. */
int symmat_allflagged(int begin, int end, const int32_t *I, const int32_t *J,
                      const int32_t *flags);
/* I[k] = map[I[k]], J[k] = map[J[k]]. */
void symmat_map(int begin, int end, int32_t *I, int32_t *J, const int32_t *map);
/* Renumbers through map and drops the triples with an image >= bound: the
 * kept ones end up in [begin, *newend), the dropped ones, unrenumbered,
 * behind it.  V may be NULL. */
void symmat_mapdrop(int begin, int end, int *newend, int32_t *I, int32_t *J, double *V, int bound,
                    const int32_t *map);
/* Prints the triples on standard output. */
void symmat_print(const char *name, int begin, int end, const int32_t *I, const int32_t *J,
                  const double *V);

#endif
