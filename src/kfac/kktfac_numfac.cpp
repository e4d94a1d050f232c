/* Numeric input and factorization.  Type 2 enters the values of H, A + R
 * and the diagonal entry by entry into the factor's storage; type 1 forms
 *
 *   M = A·diag(D′)⁻¹·Aᵀ   (D′ = D plus the diagonal H triples)
 *
 * straight into the storage and factors it; type 4 factors the augmented
 * matrix by the sparse LU. */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cpub/rvector.h"
#include "kfac/chfactor.h"
#include "kfac/kktfac.h"
#include "kfac/kktfac_int.h"
#include "kfac/symschur.h"
#include "lu/lu.h"
#include "openmp/kopenmp.h"
#include "openmp/pkktfac.h"
#include "openmp/psymface.h"

// A macro so that __func__ and __LINE__ name the place of the failure.
#define KKT_FATAL(kk, ...) sys_fatal((kk)->errhdl, "kktfac", __func__, __LINE__, __VA_ARGS__)

// Type 2 must be cleared before each new set of values, since diagonal terms are added onto what
// the storage holds. Type 1 has nothing to clear here because kktfac_numfac forms its matrix.
int kktfac_numinit(kktfac *kk) {
  switch (kk->ktpe) {
    case 1:
      return 0;
    case 2:
      symface_zeronum(kk->sf);
      return 0;
    case 4:
      lu_reset(kk->lu);
      return 0;
    default:
      KKT_FATAL(kk, "%s", "");
  }
}

// Variables occupy positions 0..n-1 of the augmented matrix and constraints n..n+m-1, so with n =
// 5 the entry (i, j) = (2, 1) lands at (7, 1). Answers 3 for an index out of range.
int kktfac_numinaij(kktfac *kk, int i, int j, double value) {
  if (std::min(i, j) < 0 || i >= kk->m || j >= kk->n) return 3;
  const int n = kk->n;
  if (kk->ktpe == 1) KKT_FATAL(kk, "type 1 takes no entries");
  if (kk->ktpe == 2) {
    insLij(kk->sf, n + i, j, value);
  } else if (kk->ktpe == 4) {
    // The LU takes the whole matrix, so the entry and its mirror image are both entered; type 2
    // above stores just the one below the diagonal.
    if (lu_inaij(kk->lu, value, n + i, j) != 0 || lu_inaij(kk->lu, value, j, n + i) != 0)
      KKT_FATAL(kk, "LU err");
  }
  return 0;
}

// Adapter for kktfac_mergerows: ctx is the kktfac, and a nonzero answer stops the merge and
// becomes its result.
int kktfac_numinaijcb(void *ctx, double value, int i, int j) {
  return kktfac_numinaij((kktfac *)ctx, i, j, value);
}

int kktfac_numinamat(kktfac *kk, const spmat *R, const spmat *acol, int iwlen, int *iw, int rwlen,
                     double *rw) {
  if (kk->ktpe == 1) KKT_FATAL(kk, "type 1 takes no entries");
  const int m = kk->m, n = kk->n;
  if (m == 0 || n == 0) return 0;
  // The merge sums an entry present in both A and R and enters it once. It needs m + 4n ints and n
  // doubles, and answers 1 when they are short.
  if (R && acol)
    return kktfac_mergerows(kk, kk, kktfac_numinaijcb, R, acol, 1, iwlen, iw, rwlen, rw);
  if (R) {
    if (spmat_getnvec(R) != m) return 4;
    for (int i = 0; i < m; ++i)
      for (int32_t q = R->ptrb[i]; q < R->ptre[i]; ++q) {
        const int rc = kktfac_numinaij(kk, i, R->sub[q], R->val[q]);
        if (rc != 0) return rc;
      }
    return 0;
  }
  if (acol) {
    if (spmat_getnvec(acol) != n) return 4;
    for (int j = 0; j < n; ++j)
      for (int32_t q = acol->ptrb[j]; q < acol->ptre[j]; ++q) {
        // Type 2 enters directly, without the range check of kktfac_numinaij, so the indices must
        // be known to be valid; kktfac_numautosetup checks them first.
        if (kk->ktpe == 2) {
          insLij(kk->sf, n + acol->sub[q], j, acol->val[q]);
        } else {
          const int rc = kktfac_numinaij(kk, acol->sub[q], j, acol->val[q]);
          if (rc != 0) return rc;
        }
      }
  }
  return 0;
}

// For type 2 the order is: check, clear, enter A + R, then the q triples, then the diagonal. Type
// 1 enters nothing, as its values arrive with kktfac_numfac.
int kktfac_numautosetup(kktfac *kk, int unused2, const double *hdiag, int nq, const int *qsubi,
                        const int *qsubj, const double *qval, const void *unused8,
                        const void *unused9, const void *unused10, const void *unused11,
                        int unused12, const spmat *R, const void *unused14, const spmat *acol,
                        const spmat *arow, int iwlen, int *iw, int rwlen, double *rw) {
  (void)unused2, (void)unused8, (void)unused9, (void)unused10, (void)unused11, (void)unused12;
  (void)unused14, (void)arow;
  const int m = kk->m, n = kk->n;
  if (kk->ktpe == 2) {
    /* refused before anything is entered */
    for (int k = 0; k < nq; ++k)
      if (std::min(qsubi[k], qsubj[k]) < 0 || std::max(qsubi[k], qsubj[k]) >= n) return 3;
    // Only acol needs checking here: R is range-checked on its way in, by the merge or by
    // kktfac_numinaij.
    if (acol) {
      if (spmat_getnvec(acol) != n) return 4;
      for (int j = 0; j < n; ++j)
        for (int32_t q = acol->ptrb[j]; q < acol->ptre[j]; ++q)
          if (acol->sub[q] < 0 || acol->sub[q] >= m) return 3;
    }
  }
  kktfac_numinit(kk);
  if (kk->ktpe == 1) return 0;
  if (kk->ktpe == 4) KKT_FATAL(kk, "%s", "");
  if (kk->ktpe != 2) return 0;
  const int rc = kktfac_numinamat(kk, R, acol, iwlen, iw, rwlen, rw);
  if (rc != 0) return rc;
  for (int k = 0; k < nq; ++k) insLij(kk->sf, qsubi[k], qsubj[k], qval[k]);
  if (hdiag)
    for (int j = 0; j < n; ++j) symface_adddiag(kk->sf, j, hdiag[j]);
  return 0;
}

// Scales a column so that weight times its outer product gives the wanted term. With divide set, d
// = -4 and an entry 6 store 6/2 = 3 with weight -1, and -1·3·3 = -9 = 36/-4.
void kktfac_denseslot(symface *sf, const spmat *A, const spmat *G, const double *d,
                      const double *g, int k, double *w, int divide) {
  symschur *sc = sf->schur;
  const int nA = spmat_getnvec(A), nG = G ? spmat_getnvec(G) : 0;
  const bool permuted = symface_ispermuted(sf) != 0;
  const int32_t *iperm = symface_getiperm(sf);
  auto pos = [&](int r) { return permuted ? r : iperm[r]; };
  const int src = sc->cols[k];
  schurcol &col = sc->col[k];
  // Clears just the slot's own rows, since w is reused from slot to slot and still holds earlier
  // values; rows the column does not touch must read as zero.
  for (int i = 0; i < col.cnt; ++i) w[col.idx[i]] = 0.0;
  if (src < nA) {
    double x = d ? d[src] : 1.0, sign = x >= 0.0 ? 1.0 : -1.0;
    // A linked slot takes its scale from schurcorr in place of d. The reciprocal is stored in x
    // because the division below inverts it again: a correction of 0.25 gives x = 4, so 6 becomes
    // 3 and 9 = 36·0.25.
    if (sc->schurlink && sc->schurlink[k] > 0 && sc->schurcorr) {
      x = sc->schurcorr[k] != 0.0 ? 1.0 / sc->schurcorr[k] : 0.0;
      sign = x == 0.0 ? 1.0 : (x > 0.0 ? 1.0 : -1.0);
    }
    sc->wgt[k] = sign;
    const double s = std::sqrt(std::fabs(x));
    // A zero scale leaves the slot all zero instead of dividing by zero.
    if (s != 0.0)
      for (int32_t q = A->ptrb[src]; q < A->ptre[src]; ++q)
        w[pos(A->sub[q])] = divide ? A->val[q] / s : A->val[q] * s;
  } else if (src - nA < nG) {
    // Slots numbered from nA on stand for extra vectors: the column is the combination of A's
    // columns listed in G, scaled by the root of |g|. This weight multiplies whatever divide says.
    const double x = g[src - nA];
    sc->wgt[k] = x >= 0.0 ? 1.0 : -1.0;
    const double s = std::sqrt(std::fabs(x));
    if (s != 0.0) {
      const int v = src - nA;
      for (int32_t p = G->ptrb[v]; p < G->ptre[v]; ++p) {
        const int c = G->sub[p];
        const double gam = G->val ? G->val[p] : 1.0;
        for (int32_t q = A->ptrb[c]; q < A->ptre[c]; ++q) w[pos(A->sub[q])] += gam * A->val[q];
      }
      // Scaled once after the sum is complete, because several columns of A may add to the same
      // row.
      for (int i = 0; i < col.cnt; ++i) w[col.idx[i]] *= s;
    }
  }
  // Only rows in col.idx are collected, so the slot's structure must cover every row written
  // above.
  for (int i = 0; i < col.cnt; ++i) col.val[i] = w[col.idx[i]];
}

void kktfac_formadat(symface *sf, const spmat *A, const spmat *G, const double *d,
                     const double *g, double *work, int divide) {
  const int nd = sf->ndense;
  symschur *sc = sf->schur;
  if (nd == 0 || !sc) return;
  // The parallel route needs at least two threads, more than two slots and a work array; otherwise
  // the slots are filled one after another through the Schur object's own xwork.
  if (kopenmp_numthreads() >= 2 && nd > 2 && work) {
    psymface_filldense(sf, A, G, d, g, work, divide);
    return;
  }
  for (int k = 0; k < nd; ++k) kktfac_denseslot(sf, A, G, d, g, k, sc->xwork, divide);
}

// Builds the matrix in stages: preparation, the main fill, the extra vectors of both kinds, and
// last the dense columns, which go to the Schur object and not to the sparse storage.
int kktfac_formnum(kktfac *kk, const double *D, const double *W, const int *ownterm,
                   const spmat *acol, const spmat *arow, const spmat *hmat, const double *hwgt,
                   const spmat *xmat, const spmat *ymat, const double *xwgt, int *rowhead,
                   int *collink, int *colpos, double *work, double *copy) {
  const int m = kk->m, n = kk->n;
  if (m == 0) return 0;
  symface *sf = kk->sf;
  int *map = symface_getiwork(sf) + m;
  double *d = const_cast<double *>(D);
  // With chains on the factor or extra vectors present, the later steps work on a separate d while
  // D stays as given. Otherwise copy is not touched, which lets kktfac_numfac overlap it with
  // work.
  if (symface_getaux(sf) || kk->nhvec != 0) {
    std::copy(D, D + n, copy);
    d = copy;
  }
  symface_setdouble(sf);
  double *diag = (double *)symface_getdiag(sf), *fw = (double *)symface_getwork(sf);
  int count = 0;
  kktfac_formprep(kk, D, W, d, acol, hmat, diag, colpos, rowhead, collink, fw, &count, ownterm);
  symface_setdouble(sf);
  // Exactly one route does the main fill; the count from the preparation helps to choose it.
  // Routes 1 to 3 are the threaded ones, the default is the plain fill.
  switch (pkktfac_fillroute(kk, count, arow)) {
    case 1:
      pkktfac_fillrows(kk, d, acol, arow, colpos, work);
      break;
    case 2:
      pkktfac_fillcols(kk, d, acol, colpos, work);
      break;
    case 3:
      pkktfac_filltrees(kk, d, acol, arow, colpos, work);
      break;
    default:
      kktfac_formfill(kk, d, acol, hmat, map, rowhead, collink, colpos);
  }
  if (kk->nhvec != 0)
    kktfac_formhvec(kk, d, acol, hmat, hwgt, rowhead, collink, colpos, ownterm, work);
  if (kk->nxvec != 0) kktfac_formxvec(kk, acol, xmat, ymat, xwgt, rowhead, collink, colpos, work);
  // Uses the same d as the fill, and divide = 1 because D enters M inverted.
  kktfac_formadat(sf, acol, hmat, d, hwgt, work, 1);
  return 0;
}

// Forms and factors, at most three times. Answers 0, 7 when the factorization reports 5, or 2 for
// its other failures.
int kktfac_numadat(kktfac *kk, const double *D, const double *W, const int *ownterm,
                   const spmat *acol, const spmat *arow, const spmat *hmat, const double *hwgt,
                   const spmat *xmat, const spmat *ymat, const double *xwgt, int *rowhead,
                   int *collink, int *colpos, double *work, double *copy) {
  if (kk->m == 0) return 0;
  int st = 0;
  /* Pivots the deferred set had no room for stay in the sparse factor as
   * roundoff and spoil the Schur stage (dependent rows meeting dense
   * columns leave the sparse part singular in more directions than there
   * are dense columns): the set grows and the matrix is factored again. */
  for (int pass = 0; pass < 3; ++pass) {
    // The matrix is formed afresh in each pass, since factoring overwrites the values in place.
    kktfac_formnum(kk, D, W, ownterm, acol, arow, hmat, hwgt, xmat, ymat, xwgt, rowhead, collink,
                   colpos, work, copy);
    st = chfac_numfac(kk->sf);
    symschur *sc = kk->sf->schur;
    // Stops on failure, without a Schur object, when no pivot was turned away, or when the set
    // already has room for every position.
    if (st != 0 || !sc || sc->nfull == 0 || sc->maxdef >= sc->n) break;
    // Room for the present capacity, the pivots turned away and half the capacity again: maxdef =
    // 20 and nfull = 6 ask for 20 + 6 + 10 = 36, capped at the order.
    const int64_t want = (int64_t)sc->maxdef + sc->nfull + sc->maxdef / 2;
    const int64_t size = std::min<int64_t>(want, sc->n);
    /* a set whose dense stage (k^3/3 flops) would cost more than COSTMAX
     * times the factor holds pivots that are the matrix's own rather than
     * roundoff: they keep their values.  A set of at most SMALL members
     * grows whatever the factor costs. */
    constexpr double SMALL = 64.0, COSTMAX = 1000.0;
    const double k = (double)size;
    // For k = 300 the dense stage costs 9,000,000 flops, so the set is left alone when the factor
    // takes fewer than 9,000.
    if (k > SMALL && k * k * k / 3.0 > COSTMAX * symface_getfacflops(kk->sf)) break;
    // Failure to grow is not an error: the factorization just finished is kept and st stays 0.
    if (!symschur_grow(sc, (int)size)) break;
    if (sc->addcnt > 0) sc->addcnt = 0;
  }
  return st == 0 ? 0 : (st == 5 ? 7 : 2);
}

// The n extra doubles are needed only when D plus the triples and the changeable copy of it must
// exist side by side. Before a factor exists the need is assumed, so the size is never too small
// on that account.
int64_t kktfac_numexcess(const kktfac *kk, int nq) {
  return nq > 0 && (!kk->sf || symface_getaux(kk->sf) || kk->nhvec != 0) ? kk->n : 0;
}

// Answers 1 for short work arrays and 3 for a bad triple index. Such early returns are counted in
// nnumfac but add nothing to tnum.
int kktfac_numfac(kktfac *kk, const int *ownterm, const double *D, const double *W, int nq,
                  const int *qsubi, const int *qsubj, const double *qval, const double *hwgt,
                  const spmat *hmat, const double *xwgt, const spmat *xmat, const spmat *ymat,
                  const void *unused14, const void *unused15, const spmat *acol,
                  const spmat *arow, int iwlen, int *iw, int rwlen, double *rw) {
  (void)qsubj, (void)unused14, (void)unused15;
  cputimer t0;
  timeext_start(&t0);
  kk->stat.nnumfac += 1;
  const int64_t t = std::max(kopenmp_numthreads(), 1), m = kk->m, n = kk->n;
  const int64_t e = kktfac_numexcess(kk, nq);
  bool enough;
  if (kk->ktpe == 2)
    enough = iwlen >= std::max(2 * t * (n + m), m + 4 * n) &&
             rwlen >= std::max(n + 2 * m, t * (n + m));
  else
    enough = iwlen >= std::max(std::max(2 * t * m, 2 * t * n), m + 2 * n) &&
             rwlen >= std::max(t * m + n, n + 2 * m) + e;
  if (!enough) return 1;
  // Checked first because the indices are used below to write into rw.
  if (kk->ktpe == 1)
    for (int k = 0; k < nq; ++k)
      if (qsubi[k] < 0 || qsubi[k] >= n) return 3;
  symface *sf = kk->sf;
  if (sf) {
    symface_setbuf2(sf, iw, iwlen);
    symface_setbuf1(sf, rw, rwlen);
  }
  int rc = 0;
  if (kk->ktpe == 1) {
    // The three lists take 2n + m ints at the front of iw, within the length tested above.
    int *colpos = iw, *collink = iw + n, *rowhead = iw + 2 * n;
    if (nq > 0) {
      // Type 1 treats the triples as diagonal, so only qsubi is used. rw holds the changed D
      // first, then the copy when e = n, then the work: with n = 10 and e = 10 the copy starts at
      // 10 and the work at 20. With e = 0 both start at n, as no copy is made.
      std::copy(D, D + n, rw);
      rvec_scatteraxpy(nq, 1.0, qval, qsubi, rw);
      rc = kktfac_numadat(kk, rw, nullptr, ownterm, acol, arow, hmat, hwgt, xmat, ymat, xwgt,
                          rowhead, collink, colpos, rw + n + e, rw + n);
    } else {
      rc = kktfac_numadat(kk, D, W, ownterm, acol, arow, hmat, hwgt, xmat, ymat, xwgt, rowhead,
                          collink, colpos, rw + n, rw);
    }
  } else if (kk->ktpe == 2) {
    const int st = chfac_numfac(sf);
    // A callback stop gives 7 as for type 1, but other failures give 1 here, not 2.
    rc = st == 5 ? 7 : (st == 0 ? 0 : 1);
  } else if (kk->ktpe == 4) {
    const int N = (int)(n + m);
    // The LU gets its own work arrays; iw and rw are not used for it, though their lengths are
    // still tested above.
    int *iwork = memman_callocn<int>(kk->memman, (size_t)11 * N + 2);
    double *rwork = memman_callocn<double>(kk->memman, (size_t)2 * N + 1);
    if (!iwork || !rwork) {
      memman_free(kk->memman, iwork);
      memman_free(kk->memman, rwork);
      return 1;
    }
    lu_puttol(kk->lu, 2, 1e-5);
    if (lu_factor(kk->lu, 11 * N + 2, iwork, 2 * N, rwork) != 0) KKT_FATAL(kk, "LU err");
    const lustat *ls = lu_getstat(kk->lu);
    printf("(%d,%d,%d)", ls->nnzbas, ls->nnzl, ls->nnzu);
    int rank = 0;
    lu_getrank(kk->lu, &rank);
    memman_free(kk->memman, iwork);
    memman_free(kk->memman, rwork);
    // A rank below N = n + m means a singular augmented matrix, which is fatal here and not a
    // return code.
    if (rank != N) {
      printf("\nn=%d  rank=%d", N, rank);
      KKT_FATAL(kk, "rank err");
    }
  }
  timeext_addelapsed(&kk->stat.tnum, nullptr, &t0);
  return rc;
}
