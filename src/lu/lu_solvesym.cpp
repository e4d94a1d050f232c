#include <cstdio>

#include "lu/lu.h"

#define LU_FATAL(lf, ...) sys_fatal((lf)->errhdl, "lutran", __func__, __LINE__, __VA_ARGS__)
#define LU_ASSERT(lf, c) syserr_assert((lf)->errhdl, "lutran", __func__, __LINE__, (c) ? 1 : 0)

/* Two-pass solves with U: the reach of the right-hand side in the graph of
 * U is found first, each reached index counting 1 + its predecessors; the
 * numeric pass then takes the indices in topological order. */

namespace {

/* Enters index k in the reach work[0 .. *nr) with count 1 when it is new. */
inline void reach_enter(lufactor *lf, int k, int *cnt, int *work, int *nr) {
  if (cnt[k] == 0) {
    LU_ASSERT(lf, *nr < lf->nrow);
    cnt[k] = 1;
    work[(*nr)++] = k;
  }
}

}  // namespace

int lu_btranus(lufactor *lf, int nz, double *c, int *list, int *nzout, double *w, int *work,
               int *cnt) {
  if (!lf->isfac) return 15;
  const int nrow = lf->nrow, ncol = lf->ncol;
  LU_ASSERT(lf, nrow == 0 || (list && work && cnt));
  const double *valr = lf->valr;
  const int *subj = lf->subj;
  ++lf->stat.nsu;
  /* Reach: column j leads to the other columns of its pivot row. */
  int nr = 0;
  for (int k = 0; k < nz; ++k) {
    int j = list[k];
    reach_enter(lf, j, cnt, work, &nr);
  }
  for (int q = 0; q < nr; ++q) {
    int j = work[q], r = lf->invq[j];
    LU_ASSERT(lf, r != nrow);
    for (int t = lf->ufirr[r] + 1, e = lf->ufirr[r] + lf->uuser[r]; t < e; ++t) {
      int k = subj[t];
      reach_enter(lf, k, cnt, work, &nr);
      ++cnt[k];
    }
  }
  int n = 0;
  for (int q = 0; q < nr; ++q)
    if (cnt[work[q]] == 1) list[n++] = work[q];
  for (int q = 0; q < n; ++q) {
    int j = list[q], r = lf->invq[j], f = lf->ufirr[r];
    LU_ASSERT(lf, subj[f] == j);
    double v = c[j] / valr[f];
    c[j] = 0.0;
    w[j] = v;
    cnt[j] = 0;
    for (int t = f + 1, e = f + lf->uuser[r]; t < e; ++t) {
      int k = subj[t];
      c[k] -= v * valr[t];
      if (--cnt[k] == 1) list[n++] = k;
    }
  }
  bool bad = false;
  for (int j = 0; j < ncol; ++j)
    if (c[j] != 0.0 || cnt[j] != 0) {
      printf("i: %d: b=%e map=%d\n", j, c[j], cnt[j]);
      bad = true;
    }
  if (bad) LU_FATAL(lf, "%s", "");
  for (int q = 0; q < n; ++q) cnt[list[q]] = 1;
  *nzout = n;
  return 0;
}

int lu_ftranus(lufactor *lf, int nz, double *b, int *list, int *nzout, double *x, int *work,
               int wlen, int *cnt) {
  if (!lf->isfac) return 15;
  const int nrow = lf->nrow;
  LU_ASSERT(lf, nrow == 0 || (list && work && cnt));
  LU_ASSERT(lf, wlen >= nrow);
  ++lf->stat.nsu;
  /* Reach: row i leads to the other rows of its pivot column. */
  int nr = 0;
  for (int k = 0; k < nz; ++k) {
    int i = list[k];
    reach_enter(lf, i, cnt, work, &nr);
  }
  for (int q = 0; q < nr; ++q) {
    int i = work[q], j = lf->subj[lf->ufirr[i]];
    LU_ASSERT(lf, lf->uuser[i] > 0 && lf->invq[j] == i);
    for (int s = lf->ufirc[j] + 1, e = lf->ufirc[j] + lf->uusec[j]; s < e; ++s) {
      int k = lf->subi[s];
      reach_enter(lf, k, cnt, work, &nr);
      ++cnt[k];
    }
  }
  /* The ready rows queue in list; a processed row's place takes its column. */
  int n = 0;
  for (int q = 0; q < nr; ++q)
    if (cnt[work[q]] == 1) list[n++] = work[q];
  for (int q = 0; q < n; ++q) {
    int i = list[q], j = lf->subj[lf->ufirr[i]], s0 = lf->ufirc[j];
    LU_ASSERT(lf, lf->subi[s0] == i);
    double v = b[i] / lf->valc[s0];
    b[i] = 0.0;
    x[j] = v;
    cnt[i] = 0;
    list[q] = j;
    for (int s = s0 + 1, e = s0 + lf->uusec[j]; s < e; ++s) {
      int k = lf->subi[s];
      b[k] -= v * lf->valc[s];
      if (--cnt[k] == 1) list[n++] = k;
    }
  }
  *nzout = n;
  return 0;
}
