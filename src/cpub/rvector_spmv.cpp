#include "cpub/rvector.h"
#include "openmp/ompc_prvector.h"

/* Products of a matrix in vector storage with dense vectors.  The scatter
 * form (trans 0) runs down the vectors and adds into y[vlen]; the gather form
 * (trans nonzero) forms one dot product per vector.  The gather form goes
 * threaded at any size once more than one thread is active: the dot products
 * write disjoint entries of y, and their cost per vector varies. */

void rmat_spmv(int trans, double a, int nvec, int vlen, const int *ptrb, const int *ptre,
               const int *sub, const double *val, const double *x, double b, double *y) {
  if (trans == 0) {
    rvec_scale(vlen, b, y);
    for (int j = 0; j < nvec; ++j) {
      double c = a == 1.0 ? x[j] : a == -1.0 ? -x[j] : a * x[j];
      for (int k = ptrb[j]; k < ptre[j]; ++k) y[sub[k]] = val[k] * c + y[sub[k]];
    }
  } else {
    if (par_use(2, vlen)) {
      par_rmat_spmv(trans, a, nvec, vlen, ptrb, ptre, sub, val, x, b, y);
      return;
    }
    for (int j = 0; j < nvec; ++j) {
      double s = rvec_gatherdotrange(ptrb[j], ptre[j], val, sub, x);
      y[j] = s * a + y[j] * b;
    }
  }
}

void rmat_spmvs(int trans, int k, const double *alpha, int nvec, int vlen, const int *ptrb,
                const int *ptre, const int *sub, const double *val, const double *const *X,
                const double *beta, double *const *Y) {
  if (k < 1) return;
  if (alpha || beta) {
    for (int i = 0; i < k; ++i)
      rmat_spmv(trans, alpha ? alpha[i] : 1.0, nvec, vlen, ptrb, ptre, sub, val, X[i],
                beta ? beta[i] : 1.0, Y[i]);
    return;
  }
  if (k > 2) {
    for (int i = 0; i < k; ++i)
      rmat_spmv(trans, 1.0, nvec, vlen, ptrb, ptre, sub, val, X[i], 1.0, Y[i]);
    return;
  }
  /* One sweep of the matrix for one or two vectors. */
  if (trans != 0 && par_use(2, vlen)) {
    rmat_spmm(trans, k, nullptr, nvec, vlen, ptrb, ptre, sub, val, X, nullptr, Y);
    return;
  }
  const double *x0 = X[0], *x1 = k == 2 ? X[1] : nullptr;
  double *y0 = Y[0], *y1 = k == 2 ? Y[1] : nullptr;
  if (trans == 0) {
    for (int j = 0; j < nvec; ++j) {
      double c0 = x0[j];
      if (x1) {
        double c1 = x1[j];
        for (int p = ptrb[j]; p < ptre[j]; ++p) {
          y0[sub[p]] += val[p] * c0;
          y1[sub[p]] += val[p] * c1;
        }
      } else {
        for (int p = ptrb[j]; p < ptre[j]; ++p) y0[sub[p]] += val[p] * c0;
      }
    }
  } else {
    for (int j = 0; j < nvec; ++j) {
      double s0 = 0.0, s1 = 0.0;
      if (x1) {
        for (int p = ptrb[j]; p < ptre[j]; ++p) {
          s0 += val[p] * x0[sub[p]];
          s1 += val[p] * x1[sub[p]];
        }
        y1[j] += s1;
      } else {
        for (int p = ptrb[j]; p < ptre[j]; ++p) s0 += val[p] * x0[sub[p]];
      }
      y0[j] += s0;
    }
  }
}
