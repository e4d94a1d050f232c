/* Threaded sparse matrix–vector products.  The gather form (one dot product
 * per vector) runs on dynamic chunks, because the work per vector varies;
 * the scatter form stays on the calling thread. */
#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "openmp/ompc_parframe.h"
#include "openmp/ompc_prvector.h"

/* Σ val[k]·x[sub[k]] over k ∈ [b, e), accumulated in storage order. */
static inline double gather_dot(int32_t b, int32_t e, const int32_t *sub, const double *val,
                                const double *x) {
  double s = 0.0;
  int32_t k = b;
  for (; k + 4 <= e; k += 4) {
    s += val[k] * x[sub[k]];
    s += val[k + 1] * x[sub[k + 1]];
    s += val[k + 2] * x[sub[k + 2]];
    s += val[k + 3] * x[sub[k + 3]];
  }
  for (; k < e; ++k) s += val[k] * x[sub[k]];
  return s;
}

/* The argument block of the gather bodies. */
struct spmv_args {
  int32_t kind; /* 0: y = s·a + y·b; 1: Y[0] += s; 2: Y[0], Y[1] += s0, s1 */
  double a, b;
  const int32_t *ptrb, *ptre, *sub;
  const double *val;
  const double *x0, *x1; /* x0[vlen], and x1[vlen] for kind 2 */
  double *y0, *y1;       /* y0[nvec], and y1[nvec] for kind 2 */
};

static void gather_range(int32_t lo, int32_t hi, const spmv_args &g) {
  switch (g.kind) {
    case 0:
      for (int32_t j = lo; j < hi; ++j) {
        double s = gather_dot(g.ptrb[j], g.ptre[j], g.sub, g.val, g.x0);
        g.y0[j] = s * g.a + g.y0[j] * g.b;
      }
      break;
    case 1:
      for (int32_t j = lo; j < hi; ++j) g.y0[j] += gather_dot(g.ptrb[j], g.ptre[j], g.sub, g.val, g.x0);
      break;
    default:
      for (int32_t j = lo; j < hi; ++j) {
        double s0 = 0.0, s1 = 0.0;
        for (int32_t k = g.ptrb[j]; k < g.ptre[j]; ++k) {
          double v = g.val[k];
          int32_t i = g.sub[k];
          s0 += v * g.x0[i];
          s1 += v * g.x1[i];
        }
        g.y0[j] += s0;
        g.y1[j] += s1;
      }
      break;
  }
}

/* frame: t, nvec, shared next index, the product's arguments */
static void gather_body(void *f) {
  int32_t t = parframe_get<int32_t>(f, 0), nvec = parframe_get<int32_t>(f, 1);
  int32_t &next = parframe_get<int32_t>(f, 2);
  const spmv_args &g = parframe_get<const spmv_args>(f, 3);
  kthread_lock_t *lk = kthread_lockaddr(0);
  for (;;) {
    kthread_lock(lk);
    int32_t e = next;
    int32_t c = par_chunk(nvec, e, t);
    next = e + c;
    kthread_unlock(lk);
    if (c == 0) break;
    gather_range(e, e + c, g);
  }
}

static void gather_run(int32_t nvec, const spmv_args &g) {
  if (nvec < 1) return;
  int32_t t = kopenmp_numthreads();
  /* a product too small to repay a region stays on the caller */
  if (t >= 2) {
    const int64_t least = (int64_t)t * kopenmp_minwork();
    int64_t nz = 0;
    for (int32_t j = 0; j < nvec && nz < least; ++j) nz += g.ptre[j] - g.ptrb[j];
    if (nz * (g.kind == 2 ? 2 : 1) < least) t = 1;
  }
  if (t < 2) {
    gather_range(0, nvec, g);
    return;
  }
  int32_t next = 0;
  void *frame[] = {&t, &nvec, &next, const_cast<spmv_args *>(&g)};
  kthread_parallel(gather_body, frame);
}

void par_rmat_spmv(int trans, double a, int32_t nvec, int32_t vlen, const int32_t *ptrb,
                   const int32_t *ptre, const int32_t *sub, const double *val, const double *x,
                   double b, double *y) {
  if (trans) {
    spmv_args g = {0, a, b, ptrb, ptre, sub, val, x, nullptr, y, nullptr};
    gather_run(nvec, g);
    return;
  }
  /* b = 0 multiplies by zero: an infinite entry of y becomes NaN */
  if (b != 1.0)
    for (int32_t r = 0; r < vlen; ++r) y[r] *= b;
  for (int32_t j = 0; j < nvec; ++j) {
    double c = a == 1.0 ? x[j] : a == -1.0 ? -x[j] : a * x[j];
    for (int32_t k = ptrb[j]; k < ptre[j]; ++k) y[sub[k]] = val[k] * c + y[sub[k]];
  }
}

void rmat_spmm(int trans, int32_t k, const double *alpha, int32_t nvec, int32_t vlen,
               const int32_t *ptrb, const int32_t *ptre, const int32_t *sub, const double *val,
               const double *const *X, const double *beta, double *const *Y) {
  if (k < 1) return;
  if (alpha || beta) {
    for (int32_t i = 0; i < k; ++i)
      par_rmat_spmv(trans, alpha ? alpha[i] : 1.0, nvec, vlen, ptrb, ptre, sub, val, X[i],
                    beta ? beta[i] : 1.0, Y[i]);
    return;
  }
  if (k > 2) {
    for (int32_t i = 0; i < k; ++i)
      par_rmat_spmv(trans, 1.0, nvec, vlen, ptrb, ptre, sub, val, X[i], 1.0, Y[i]);
    return;
  }
  if (trans) {
    spmv_args g = {k, 1.0, 1.0, ptrb, ptre, sub, val,
                   X[0], k == 2 ? X[1] : nullptr, Y[0], k == 2 ? Y[1] : nullptr};
    gather_run(nvec, g);
    return;
  }
  for (int32_t j = 0; j < nvec; ++j) {
    for (int32_t p = ptrb[j]; p < ptre[j]; ++p) {
      int32_t r = sub[p];
      for (int32_t i = 0; i < k; ++i) Y[i][r] += val[p] * X[i][j];
    }
  }
}
