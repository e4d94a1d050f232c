/* Symbolic set-up of the augmented system once its pattern is entered.
 *
 * The ordering takes the positions by class, lower classes first: variables
 * that touch at most one other position go first (they add no fill); dense
 * variables and, unless singleton columns cover nearly every row, the
 * constraints go last, so that the quasi-definite pivots of the variables
 * come before those of the constraints where that costs little fill. */
#include <algorithm>

#include "kfac/kktfac.h"
#include "kfac/kktfac_int.h"
#include "openmp/kopenmp.h"

#define KKT_FATAL(kk, ...) sys_fatal((kk)->errhdl, "kktfac", __func__, __LINE__, __VA_ARGS__)

int kktfac_colclass(int n, int m, const spmat *acol, const int *acnt, const int *hdeg,
                    const int *dense, int *cls, int *covered) {
  int ncov = 0;
  for (int i = 0; i < m; ++i) covered[i] = 0;
  for (int j = 0; j < n; ++j) {
    if (acnt[j] + hdeg[j] <= 1) {
      cls[j] = 0;
      if (acnt[j] == 1 && acol && acol->ptre[j] - acol->ptrb[j] == 1) {
        const int32_t q = acol->ptrb[j];
        const int r = acol->sub[q];
        if (!covered[r] && acol->val && acol->val[q] != 0.0) {
          covered[r] = 1;
          ncov += 1;
        }
      }
    } else if (dense && dense[j] != 0 && hdeg[j] == 0 && acnt[j] >= 20) {
      cls[j] = 2;
    } else {
      cls[j] = 1;
    }
  }
  int s = 2;
  if (ncov >= m || (ncov + 100 >= m && (double)ncov / m > 0.99)) {
    s = 1;
    for (int j = 0; j < n; ++j) {
      if (cls[j] > 1) cls[j] = 1;
      if (acnt[j] == 0) cls[j] = 0;
    }
  }
  for (int i = 0; i < m; ++i) cls[n + i] = ncov < m && !covered[i] ? 2 : s;
  return ncov;
}

int kktfac_setup(kktfac *kk, const int *ownterm, int nq, const int *qsubi, const int *qsubj,
                 const spmat *h, const spmat *hp1, const spmat *hp2, const void *unused9,
                 const spmat *R, const void *unused11, int dupflag, spmat *acol, spmat *arow,
                 const void *unused15, const void *unused16, int *out) {
  (void)ownterm, (void)hp1, (void)hp2, (void)unused9, (void)R, (void)unused11, (void)dupflag;
  (void)unused15, (void)unused16, (void)out;
  cputimer t0;
  timeext_start(&t0);
  if (kk->ktpe == 1) KKT_FATAL(kk, "ADAT in proc");
  if (kk->ktpe == 4) {
    if (h) KKT_FATAL(kk, "h!=NULL in LUT");
    timeext_elapsed(&kk->stat.tsetup, nullptr, &t0);
    return 0;
  }
  if (h) KKT_FATAL(kk, "h!=NULL in SQDT");
  if (!kk->sf) KKT_FATAL(kk, "no factor");
  symface *sf = kk->sf;
  memman *mm = kk->memman;
  const int m = kk->m, n = kk->n, order = n + m;
  const int t = std::max(kopenmp_numthreads(), 1);

  /* work: the dense preparation, then covered[m], hdeg[n], acnt[n] and the
   * row walk's m + 4n */
  const int64_t mn = std::max(m, n);
  const int64_t wlen =
      std::max(std::max<int64_t>(7 * mn + 2 * (int64_t)m, 2 * (int64_t)m + 6 * (int64_t)n),
               kktfac_denseworklen(m, n, t));
  int *cls = nullptr, *work = nullptr, *dcnt = nullptr;
  if (!memman_alloc0(mm, &cls, 2 * (int64_t)order) || !memman_alloc0(mm, &work, wlen + 1) ||
      (acol && !memman_alloc0(mm, &dcnt, n))) {
    memman_free(mm, cls);
    memman_free(mm, work);
    return 1;
  }
  for (int k = 0; k < order; ++k) cls[k] = order;

  if (acol && kktfac_denseprep(kk, acol, arow, dcnt, work) == 0) memman_freep(mm, &dcnt);

  int *covered = work, *hdeg = covered + m, *acnt = hdeg + n, *iw = acnt + n;
  for (int j = 0; j < n; ++j) hdeg[j] = acnt[j] = 0;
  for (int k = 0; k < nq; ++k)
    if (qsubi[k] != qsubj[k] && std::min(qsubi[k], qsubj[k]) >= 0 &&
        std::max(qsubi[k], qsubj[k]) < n) {
      hdeg[qsubi[k]] += 1;
      hdeg[qsubj[k]] += 1;
    }
  int rc = 0;
  const int iwlen = (int)std::min<int64_t>((int64_t)m + 4 * (int64_t)n, INT32_MAX);
  if (kktfac_mergerows(kk, &acnt, kktfac_cntcolp, nullptr, acol, 0, iwlen, iw, 0, nullptr)) rc = 1;
  if (rc == 0) {
    kktfac_colclass(n, m, acol, acnt, hdeg, dcnt, cls, covered);
    for (int j = 0; j < n; ++j) symface_putcolflag(sf, j, PF_KKT | PF_POS);
    for (int i = 0; i < m; ++i) symface_putcolflag(sf, n + i, PF_NEG);
  }
  memman_freep(mm, &dcnt);
  if (rc == 0) {
    const int r = symface_orderplain(sf, kktfac_ordercode(kk), cls + order, cls, 1,
                                     kk->cbinterval, kk->cbhandle, kk->cbfunc);
    if (r != 0) rc = r == 1 ? 1 : 7;
  }
  if (rc == 0 && !symface_symfac(sf, order, 1, 0, 0)) rc = 1;
  memman_freep(mm, &cls);
  memman_freep(mm, &work);
  if (rc == 0 && !symface_allocnum(sf)) rc = 1;
  timeext_elapsed(&kk->stat.tsetup, nullptr, &t0);
  return rc;
}
