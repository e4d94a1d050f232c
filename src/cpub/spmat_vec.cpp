/*
 * Hands the slice of one vector, or the whole matrix, to the numeric kernels. In the single-vector
 * calls the dense x and y are addressed by the indices in sub, so they must reach the largest
 * index stored. The index j is not checked.
 */
#include "cpub/rvector.h"
#include "cpub/spmat.h"

/* One vector j of a matrix through the vector kernels, on the slice
 * ptrb[j] .. ptre[j]. */

void spmat_vecaxpy(double a, const spmat *m, int j, double *y) {
  int b = m->ptrb[j];
  rvec_scatteraxpy(m->ptre[j] - b, a, m->val + b, m->sub + b, y);
}

double spmat_vecdot(const spmat *m, int j, const double *x) {
  // This kernel gets start and end slots with unshifted arrays; the other slice calls pass a
  // length and shifted pointers.
  return rvec_gatherdotrange(m->ptrb[j], m->ptre[j], m->val, m->sub, x);
}

void spmat_vecscale(double a, spmat *m, int j) {
  int b = m->ptrb[j];
  rvec_scale(m->ptre[j] - b, a, m->val + b);
}

double spmat_vecasum(const spmat *m, int j) {
  int b = m->ptrb[j];
  return rvec_asum(m->ptre[j] - b, m->val + b);
}

double spmat_vecmaxabs(const spmat *m, int j) {
  int b = m->ptrb[j];
  return rvec_maxabs(m->ptre[j] - b, m->val + b);
}

double spmat_vecsumsq(const spmat *m, int j) {
  int b = m->ptrb[j];
  return rvec_sumsq(m->ptre[j] - b, m->val + b);
}

void spmat_vecscatter(const spmat *m, int j, double *x) {
  int b = m->ptrb[j];
  rvec_scatter(m->ptre[j] - b, m->val + b, m->sub + b, x);
}

void spmat_vecgatherclr(spmat *m, int j, double *x) {
  int b = m->ptrb[j];
  rvec_gatherclr(m->ptre[j] - b, x, m->val + b, m->sub + b);
}

void spmat_mulvec(int trans, double a, const spmat *m, const spmat *mt, const double *x, double b,
                  double *y) {
  // Given mt, trans 0 on m becomes trans 1 on mt. So mt must hold the same entries as m: after
  // spmat_vecscale on m alone, the result would depend on which branch runs.
  if (trans == 0 && mt)
    rmat_spmv(1, a, mt->nvec, mt->vlen, mt->ptrb, mt->ptre, mt->sub, mt->val, x, b, y);
  else
    rmat_spmv(trans, a, m->nvec, m->vlen, m->ptrb, m->ptre, m->sub, m->val, x, b, y);
}

void spmat_mulvecs(int trans, int k, const double *alpha, const spmat *m, const spmat *mt,
                   const double *const *X, const double *beta, double *const *Y) {
  if (trans == 0 && mt)
    rmat_spmvs(1, k, alpha, mt->nvec, mt->vlen, mt->ptrb, mt->ptre, mt->sub, mt->val, X, beta, Y);
  else
    rmat_spmvs(trans, k, alpha, m->nvec, m->vlen, m->ptrb, m->ptre, m->sub, m->val, X, beta, Y);
}
