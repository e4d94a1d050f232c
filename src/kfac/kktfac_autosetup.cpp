/* The set-up entry: checks, the choice of the factor type, the extra
 * vectors of the normal equations and, for the augmented system, the
 * pattern of
 *
 *   lower( [ H  (A+R)ᵀ ] )   entered column by column into a factor whose
 *          [ A+R   0   ]     store is sized from exact counts first. */
#include <algorithm>
#include <cstdio>

#include "kfac/kktfac.h"
#include "lu/lu.h"
#include "math/symmat.h"

// Input is checked first, then kktfac_autosetup settles the factor type and passes the pattern on.
// Type 1 goes to kktfac_adasetup together with the vectors kktfac_mkextra merged. Type 2 goes to
// augmented, which counts entries per column, lets kktfac_mkfactor lay out a factor from those
// counts, enters the pattern and ends in kktfac_setup. Counting and entering must file an entry
// under the same column, because the counts fix the room each column gets.
#define KKT_FATAL(kk, ...) sys_fatal((kk)->errhdl, "kktfac", __func__, __LINE__, __VA_ARGS__)

// Lists h's vectors first and then one merged vector per pair (hp1[k], hp2[k]), so pair k sits at
// nh + k. Without both hp1 and hp2, *pC is just the caller's h and *pcsub stays null, which is how
// the caller tells a borrowed matrix from one it must free.
int kktfac_mkextra(kktfac *kk, const spmat *h, const spmat *hp1, const spmat *hp2, spmat **pC,
                   int32_t **pcsub) {
  *pC = const_cast<spmat *>(h);
  *pcsub = nullptr;
  if (!hp1 || !hp2) return 0;
  const int np = spmat_getnvec(hp1);
  if (spmat_getnvec(hp2) != np) return 4;
  const int nh = h ? spmat_getnvec(h) : 0;
  // The sum is taken in 64 bits because positions are stored as int32_t. It is an upper bound:
  // indices shared by a pair are stored once.
  const int64_t total = (int64_t)(h ? spmat_getnnz(h) : 0) + spmat_getnnz(hp1) + spmat_getnnz(hp2);
  if (total > INT32_MAX) return 1;
  /* hp2's indices lie below its vector length, which may pass n */
  const int width = std::max(kk->n, std::max(spmat_getvlen(hp1), spmat_getvlen(hp2)));
  spmat *C = spmat_make(kk->memman, kk->errhdl, nh + np, kk->n);
  int32_t *sub = memman_allocn<int32_t>(kk->memman, (size_t)std::max<int64_t>(total, 1));
  int32_t *mark = memman_callocn<int32_t>(kk->memman, (size_t)std::max(width, 1));
  if (!C || !sub || !mark) {
    spmat_free(&C);
    memman_free(kk->memman, sub);
    memman_free(kk->memman, mark);
    return 1;
  }
  int32_t pos = 0;
  for (int k = 0; k < nh; ++k) {
    C->ptrb[k] = pos;
    for (int32_t q = h->ptrb[k]; q < h->ptre[k]; ++q) sub[pos++] = h->sub[q];
    C->ptre[k] = pos;
  }
  for (int k = 0; k < np; ++k) {
    const int32_t b = pos;
    // For hp1 = {1, 4} and hp2 = {2, 4} the marks let only 2 through from the second vector,
    // giving 1, 4, 2, which is then sorted to 1, 2, 4.
    for (int32_t q = hp1->ptrb[k]; q < hp1->ptre[k]; ++q) {
      sub[pos++] = hp1->sub[q];
      mark[hp1->sub[q]] = 1;
    }
    const int32_t e1 = pos;
    for (int32_t q = hp2->ptrb[k]; q < hp2->ptre[k]; ++q)
      if (!mark[hp2->sub[q]]) {
        mark[hp2->sub[q]] = 1;
        sub[pos++] = hp2->sub[q];
      }
    // Clearing just the marks that were set keeps the cost per pair proportional to its entries,
    // and the next pair needs an all-zero array.
    for (int32_t q = b; q < pos; ++q) mark[sub[q]] = 0;
    // If hp2 brought nothing new, hp1's own order is kept without a sort.
    if (pos > e1) std::sort(sub + b, sub + pos);
    C->ptrb[nh + k] = b;
    C->ptre[nh + k] = pos;
  }
  memman_free(kk->memman, mark);
  spmat_ealloc(C, nh + np, kk->n, 0, 0, (int)std::max<int64_t>(total, 1), nullptr, nullptr, sub,
               nullptr);
  *pC = C;
  *pcsub = sub;
  return 0;
}

// Sizes the store from counts, one entry per column of the factor. Type 1 reuses the existing
// factor, while types 2 and 4 drop the old one and build anew with order n + m.
int kktfac_mkfactor(kktfac *kk, const int *counts) {
  const int order = kk->n + kk->m;
  switch (kk->ktpe) {
    case 1:
      if (!kk->sf) KKT_FATAL(kk, "no factor");
      return symface_patstarts(kk->sf, counts) != 0 ? 1 : 0;
    case 2:
      if (kk->sf) {
        // The auxiliary array is released here and its pointer cleared before the factor goes, so
        // that the factor is not left holding a freed array.
        memman_free(kk->memman, symface_getaux(kk->sf));
        symface_setaux(kk->sf, nullptr);
        symface_free(&kk->sf);
      }
      kk->sf = kktfac_newfactor(kk, order);
      if (!kk->sf) return 1;
      return symface_patstarts(kk->sf, counts) != 0 ? 1 : 0;
    case 4:
      lu_free(&kk->lu);
      lu_make(kk->memman, kk->errhdl, order, order, &kk->lu);
      if (!kk->lu) return 1;
      lu_puttol(kk->lu, 1, 1e-10);
      lu_puttol(kk->lu, 2, 0.5);
      lu_puttol(kk->lu, 0, 1e-14);
      return 0;
    default:
      KKT_FATAL(kk, "ktpe=%d", kk->ktpe);
  }
}

namespace {

/* Type 2: counts, factor, H, A ∪ R, then the symbolic set-up.  acol is
 * A by columns with its rows ascending, or NULL for an empty A. */
int augmented(kktfac *kk, const int *ownterm, int nq, const int *qsubi, const int *qsubj,
              const spmat *R, int dupflag, spmat *acol, spmat *arow, int *out) {
  // An entry (i, j) of A sits at row n + i, below every variable, so it counts under column j; an
  // off-diagonal entry of H counts under the smaller index. With n = 3, A's entry (1, 2) is row 4
  // of column 2 and H's (0, 2) belongs to column 0. The last m columns therefore count zero.
  const int m = kk->m, n = kk->n;
  memman *mm = kk->memman;
  int *counts = nullptr, *work = nullptr;
  const int64_t wlen = acol && R ? (int64_t)m + 4 * (int64_t)n : 0;
  if (!memman_alloc0(mm, &counts, (int64_t)n + m) || !memman_alloc0(mm, &work, wlen)) {
    memman_free(mm, counts);
    return 1;
  }
  int rc = 0;
  if (acol && R) {
    rc = kktfac_mergerows(kk, counts, kktfac_cntcol, R, acol, 0, (int)wlen, work, 0, nullptr);
  } else if (acol) {
    spmat_counts(0, acol, counts);
  } else if (R) {
    /* an index out of range is refused when the entries go in */
    for (int i = 0; i < m; ++i)
      for (int32_t q = R->ptrb[i]; q < R->ptre[i]; ++q)
        if (R->sub[q] >= 0 && R->sub[q] < n) counts[R->sub[q]] += 1;
  }
  if (rc == 0) {
    // Diagonal entries are left out because kktfac_inqij does not enter them either.
    for (int k = 0; k < nq; ++k)
      if (qsubi[k] != qsubj[k]) counts[std::min(qsubi[k], qsubj[k])] += 1;
    rc = kktfac_mkfactor(kk, counts);
  }
  // The counts have done their work once the column starts are laid out; work lives on, since
  // merging R with A a second time needs it.
  memman_freep(mm, &counts);
  for (int k = 0; k < nq && rc == 0; ++k) rc = kktfac_inqij(kk, qsubi[k], qsubj[k]);
  if (rc == 0)
    rc = kktfac_inamat(kk, R, acol, nullptr, nullptr, nullptr, (int)wlen, work, 0, nullptr);
  memman_freep(mm, &work);
  if (rc != 0) return rc;
  return kktfac_setup(kk, ownterm, nq, qsubi, qsubj, nullptr, nullptr, nullptr, nullptr, R,
                      nullptr, dupflag, acol, arow, nullptr, nullptr, out);
}

}  // namespace

int kktfac_autosetup(kktfac *kk, const int *ownterm, int nq, const int *qsubi, const int *qsubj,
                     const spmat *h, const spmat *hp1, const spmat *hp2, const void *unused9,
                     const spmat *R, const void *unused11, int dupflag, spmat *acol, spmat *arow,
                     const void *unused15, const void *unused16, int *out) {
  (void)unused9;
  (void)unused11;
  (void)unused15;
  (void)unused16;
  const int m = kk->m, n = kk->n;
  if (out) *out = 0;
  kk->stat.nq = nq;
  if (nq < 0 || (nq > 0 && (!qsubi || !qsubj))) return 4;
  // The range test must precede the set-up, because augmented uses the smaller index directly as a
  // subscript into its counts.
  for (int k = 0; k < nq; ++k) {
    const int i = qsubi[k], j = qsubj[k];
    if (std::min(i, j) < 0 || std::max(i, j) >= n) {
      printf("i=%d j=%d  ncol=%d\n", i, j, n);
      return 3;
    }
  }
  if (acol && (spmat_getnvec(acol) != n || spmat_getvlen(acol) > m)) return 4;
  if (arow && (spmat_getnvec(arow) != m || spmat_getvlen(arow) != n)) return 4;
  if (R && (spmat_getnvec(R) != m || spmat_getvlen(R) > n)) return 4;

  // A diagonal quadratic pattern without R permits the normal equations of order m; an
  // off-diagonal entry or an R calls for the augmented system of order n + m. A type already
  // chosen is kept.
  if (kk->ktpe == 0) kk->ktpe = symmat_isdiag(0, nq, qsubi, qsubj) && !R ? 1 : 2;
  const int nh = h ? spmat_getnvec(h) : 0;
  spmat *C = nullptr;
  int32_t *csub = nullptr;
  int rc = kktfac_mkextra(kk, h, hp1, hp2, &C, &csub);
  if (rc != 0) return rc;

  if (kk->ktpe == 1) {
    kk->stat.order = m;
    rc = kktfac_adasetup(kk, ownterm, acol, arow, C, nh, dupflag, nullptr);
  } else {
    kk->stat.order = n + m;
    if (kk->ktpe == 4) KKT_FATAL(kk, "Death");
    if (kk->ktpe == 2) {
      if (h) KKT_FATAL(kk, "h!=NULL in SQDT");
      spmat *own = nullptr;
      if (arow && acol) {
        // Transposing visits the rows of A in order, which gives each column the ascending rows
        // that augmented expects.
        spmat_transpose(arow, nullptr, 0, 0, &acol);
      } else if (arow) {
        if (!spmat_transpose(arow, nullptr, 0, 0, &own)) rc = 1;
        acol = own;
      }
      if (rc == 0) rc = augmented(kk, ownterm, nq, qsubi, qsubj, R, dupflag, acol, arow, out);
      // own is filled only when the columns were built here, so a matrix the caller passed in is
      // not released.
      spmat_free(&own);
    }
  }
  // The index array was allocated apart from C, hence the two releases; with csub null, C is the
  // caller's h and stays.
  if (csub) {
    spmat_free(&C);
    memman_free(kk->memman, csub);
  }
  return rc;
}
