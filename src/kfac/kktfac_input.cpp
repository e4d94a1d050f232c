/* Structural entries of the augmented system: A at (n+i, j), H among the
 * variables.  The factor files entry (p, q) under column min(p, q). */
#include <cstdio>

#include "kfac/kktfac.h"

// Entries are range-checked, shifted to their place in the augmented matrix and handed to
// symface_addsub, while the two counting callbacks tally the same entries per column so that the
// store can be sized beforehand.
#define KKT_FATAL(kk, ...) sys_fatal((kk)->errhdl, "kktfac", __func__, __LINE__, __VA_ARGS__)

int kktfac_inaij(kktfac *kk, int i, int j) {
  if (i < 0 || j < 0 || i >= kk->m || j >= kk->n) return 3;
  if (!kk->sf) KKT_FATAL(kk, "no factor for entry (%d,%d)", i, j);
  // Row n + i always exceeds j, so the entry is filed under column j and never meets the diagonal.
  const int rc = symface_addsub(kk->sf, kk->n + i, j);
  if (rc != 0) KKT_FATAL(kk, "the factor refused entry (%d,%d) of A: %d", i, j, rc);
  return 0;
}

// Adapts kktfac_inaij to the callback form of kktfac_mergerows; only the pattern matters.
int kktfac_inaijcb(void *ctx, double value, int i, int j) {
  (void)value;
  return kktfac_inaij(static_cast<kktfac *>(ctx), i, j);
}

int kktfac_inqij(kktfac *kk, int i, int j) {
  const int n = kk->n;
  if ((i < j ? i : j) < 0 || (i > j ? i : j) >= n) {
    printf("i=%d j=%d  ncol=%d\n", i, j, n);
    return 3;
  }
  if (kk->ktpe == 1) KKT_FATAL(kk, "1");
  if (kk->ktpe != 2) KKT_FATAL(kk, "3");
  // A diagonal entry passes the checks but is not entered, matching the counts made in the set-up.
  if (i != j && (!kk->sf || symface_addsub(kk->sf, i, j) != 0)) KKT_FATAL(kk, "2");
  return 0;
}

int kktfac_inamat(kktfac *kk, const spmat *R, const spmat *acol, const void *unused4,
                  const void *unused5, const void *unused6, int iwlen, int *iw, int rwlen,
                  double *rw) {
  (void)unused4;
  (void)unused5;
  (void)unused6;
  // Merging enters a position present in both R and A once, as it was counted.
  if (R && acol) return kktfac_mergerows(kk, kk, kktfac_inaijcb, R, acol, 0, iwlen, iw, rwlen, rw);
  const spmat *a = acol ? acol : R;
  if (!a) return 0;
  if (spmat_getnvec(a) != (acol ? kk->n : kk->m)) return 4;
  for (int v = 0; v < a->nvec; ++v)
    for (int32_t q = a->ptrb[v]; q < a->ptre[v]; ++q) {
      // acol runs by columns and R by rows, hence the swapped arguments. Entries made before a
      // refusal stay in the factor.
      const int rc = acol ? kktfac_inaij(kk, a->sub[q], v) : kktfac_inaij(kk, v, a->sub[q]);
      if (rc != 0) return rc;
    }
  return 0;
}

int kktfac_cntcol(void *ctx, double value, int i, int j) {
  (void)value;
  (void)i;
  static_cast<int *>(ctx)[j] += 1;
  return 0;
}

// Takes the address of the array pointer instead of the array, and reads it anew at each call.
int kktfac_cntcolp(void *ctx, double value, int i, int j) {
  return kktfac_cntcol(*static_cast<int **>(ctx), value, i, j);
}
