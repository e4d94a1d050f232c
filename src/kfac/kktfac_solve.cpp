/* Solves with the factored KKT system and column access.
 *
 * Type 1 solves the augmented system through the normal equations:
 *
 *   [ D′  Jᵀ ] [x₁]   [b₁]        M·y = J·D′⁻¹·b₁ − b₂,  M = J·D′⁻¹·Jᵀ,
 *   [ J   0  ] [y ] = [b₂]   ⇔    x₁ = D′⁻¹·(b₁ − Jᵀ·y),
 *
 * with J = A + R; the code carries −y until its last step. */
#include <algorithm>

#include "kfac/chfactor.h"
#include "kfac/kktfac.h"
#include "lu/lu.h"
#include "openmp/kopenmp.h"

#define KKT_FATAL(kk, ...) sys_fatal((kk)->errhdl, "kktfac", __func__, __LINE__, __VA_ARGS__)

namespace {

/* (t-1)·(n+m) reals for type 2, (t-1)·m otherwise, with t >= 2 threads */
bool workok(const kktfac *kk, int rwlen) {
  // With one thread the workspace length is not checked at all. With 4 threads, m = 100 and n =
  // 50, type 2 needs 3·150 = 450 reals and other types 300; the 64-bit product keeps large
  // dimensions from overflowing.
  const int64_t t = kopenmp_numthreads();
  if (t < 2) return true;
  const int64_t need = (t - 1) * ((int64_t)kk->m + (kk->ktpe == 2 ? kk->n : 0));
  return rwlen >= need;
}

}  // namespace

// Solves with M alone: the first m entries of b are copied to x and solved there in place, so b
// survives. A workspace that is too short returns 1 before the solve is counted.
int kktfac_adasolve(kktfac *kk, const void *u2, const void *u3, const void *u4, const void *u5,
                    const void *u6, const void *u7, const void *u8, const void *u9,
                    const void *u10, const void *u11, const double *b, double *x, const void *u14,
                    const void *u15, int rwlen, double *rw) {
  (void)u2, (void)u3, (void)u4, (void)u5, (void)u6, (void)u7, (void)u8, (void)u9, (void)u10;
  (void)u11, (void)u14, (void)u15;
  if (!workok(kk, rwlen)) return 1;
  cputimer t0;
  timeext_start(&t0);
  if (kk->ktpe != 1) KKT_FATAL(kk, "Wrong factor type");
  kk->stat.nsolve += 1;
  const int m = kk->m;
  std::copy(b, b + m, x);
  if (m > 0) chfac_solve(kk->sf, x, rw);
  timeext_addelapsed(&kk->stat.tsolve, nullptr, &t0);
  return 0;
}

int kktfac_adasolvemul(kktfac *kk, const void *u2, const void *u3, const void *u4,
                       const void *u5, const void *u6, const void *u7, const void *u8,
                       const void *u9, const void *u10, const void *u11, int nrhs,
                       const double *const *B, double **X, const void *u15, const void *u16,
                       int rwlen, double *rw) {
  (void)u2, (void)u3, (void)u4, (void)u5, (void)u6, (void)u7, (void)u8, (void)u9, (void)u10;
  (void)u11, (void)u15, (void)u16;
  cputimer t0;
  timeext_start(&t0);
  if (!workok(kk, rwlen)) return 1;
  kk->stat.nsolve += nrhs;
  const int m = kk->m;
  // The multi-vector solve works in place, so the right-hand sides are copied first and B stays
  // unchanged.
  for (int k = 0; k < nrhs; ++k) std::copy(B[k], B[k] + m, X[k]);
  if (m > 0) chfac_solvem(kk->sf, X, nrhs, rw);
  timeext_addelapsed(&kk->stat.tsolve, nullptr, &t0);
  return 0;
}

// For type 1, b is scratch and does not survive the call. Example with n = m = 1, D = 2, J = 1, b
// = (4, 1): x1 = 2, b2 becomes 1 − 2 = −1, M = 1/2 gives −y = −2, then x1 = (4 − 2)/2 = 1 and y =
// 2.
int kktfac_solve(kktfac *kk, const double *D, int nq, const int *qsubi, const int *qsubj,
                 const double *qval, const spmat *R, const spmat *Rc, const spmat *acol,
                 const spmat *arow, double *b, double *x, const void *u13, const void *u14,
                 int rwlen, double *rw) {
  (void)qsubj, (void)u13, (void)u14;
  if (!workok(kk, rwlen)) return 1;
  cputimer t0;
  timeext_start(&t0);
  kk->stat.nsolve += 1;
  const int m = kk->m, n = kk->n;
  if (kk->ktpe == 1) {
    // The indices are checked before b or x is written, so a return of 3 leaves both as they were.
    for (int k = 0; k < nq; ++k)
      if (qsubi[k] < 0 || qsubi[k] >= n) return 3;
    if (!acol) KKT_FATAL(kk, "acol==NULL");
    double *x1 = x, *y = x + n, *b1 = b, *b2 = b + n;
    if (nq > 0) {
      // D′ is built in the output vector, leaving D intact. Repeated indices add up: D[i] = 2 with
      // entries 1 and 3 at i gives 6.
      std::copy(D, D + n, x1);
      for (int k = 0; k < nq; ++k) x1[qsubi[k]] += qval[k];
      for (int i = 0; i < n; ++i) x1[i] = b1[i] / x1[i];
    } else {
      for (int i = 0; i < n; ++i) x1[i] = b1[i] / D[i];
    }
    /* b₂ − J·D′⁻¹·b₁; R is stored by rows, its vectors the columns of Rᵀ */
    if (R) {
      if (Rc)
        spmat_mulvec(0, -1.0, Rc, R, x1, 1.0, b2);
      else
        spmat_mulvec(1, -1.0, R, nullptr, x1, 1.0, b2);
    }
    spmat_mulvec(0, -1.0, acol, arow, x1, 1.0, b2);
    // This restores b₁ in x1 and puts the reduced right-hand side in y, where the factor solve
    // turns it into −y.
    std::copy(b, b + n + m, x);
    if (m > 0) chfac_solve(kk->sf, y, rw);
    if (R) spmat_mulvec(0, 1.0, R, Rc, y, 1.0, x1);
    if (arow)
      spmat_mulvec(0, 1.0, arow, acol, y, 1.0, x1);
    else
      spmat_mulvec(1, 1.0, acol, nullptr, y, 1.0, x1);
    // The sign may flip only after the products above, which add Jᵀ·(−y) to b₁.
    for (int i = 0; i < m; ++i) y[i] = -y[i];
    if (nq > 0) {
      // D′ must be formed again because x1 now holds the numerators; b1 is free, its values having
      // been copied to x.
      std::copy(D, D + n, b1);
      for (int k = 0; k < nq; ++k) b1[qsubi[k]] += qval[k];
      for (int i = 0; i < n; ++i) x1[i] /= b1[i];
    } else {
      for (int i = 0; i < n; ++i) x1[i] /= D[i];
    }
  } else if (kk->ktpe == 2) {
    std::copy(b, b + n + m, x);
    chfac_solve(kk->sf, x, rw);
  } else if (kk->ktpe == 4) {
    /* the LU solve consumes its right-hand side: solve a copy */
    double *c = memman_allocn<double>(kk->memman, (size_t)n + m + 1);
    // x has not been written when this allocation fails.
    if (!c) return 1;
    std::copy(b, b + n + m, c);
    lu_ftran(kk->lu, c, x);
    memman_free(kk->memman, c);
  }
  timeext_addelapsed(&kk->stat.tsolve, nullptr, &t0);
  return 0;
}

// Here j is a position in the factor, while the returned row indices are mapped back through the
// permutation. The outputs flag, pivot, count and rows may each be null.
void kktfac_getlcol(kktfac *kk, int j, int *flag, double *pivot, int *count, int *rows,
                    double *values) {
  if (flag) *flag = 0;
  double p = 0.0;
  int cnt = 0;
  symface_getcol(kk->sf, j, &p, &cnt, rows, values);
  if (count) *count = cnt;
  if (pivot) *pivot = p;
  if (rows) {
    const int32_t *perm = symface_getperm(kk->sf);
    for (int k = 0; k < cnt; ++k) rows[k] = perm[rows[k]];
  }
  if (flag) {
    const int pf = symface_getpivflag(kk->sf, j);
    if (pf & PF_REPL) {
      // A replaced pivot gives 2 when its value lies beyond pivtol on the side opposite to its
      // expected sign, and 1 otherwise, including values within ±pivtol.
      const bool wrong = (p < -kk->pivtol && (pf & PF_POS)) || (p > kk->pivtol && (pf & PF_NEG));
      *flag = wrong ? 2 : 1;
    }
  }
}
