/*
 * Factors a square sparse matrix whose entries are already stored. lu_setup pivots the singletons
 * and lays out the row file; if rows remain, a loop lets lu_choosepiv pick a pivot and lu_dopivot
 * eliminate with it. Pivoted rows fill the positions in p from the front (stpf of them) and from
 * the back (stpb), so the rows in between are the ones still active. The query functions below
 * rely on that split and on each pivot being the first entry of its row.
 */
#include <cmath>
#include <cstdio>

#include "cpub/timeext.h"
#include "lu/lu.h"

#define LU_FATAL(lf, ...) sys_fatal((lf)->errhdl, "lufac", __func__, __LINE__, __VA_ARGS__)

int lu_factor(lufactor *lf, int iwsz, int *iw, int rwsz, double *rw) {
  cputimer t0;
  timeext_start(&t0);
  const int nrow = lf->nrow, ncol = lf->ncol;
  lustat *st = &lf->stat;
  if (nrow != ncol) {
    printf("\nnrow=%d  ncol=%d", nrow, ncol);
    LU_FATAL(lf, "nrow!=ncol");
  }
  if (rwsz < 2 * ncol) return 11;
  int code = lu_setup(lf, iwsz, iw, rwsz, rw);
  if (code == 0) {
    timeext_elapsed(&st->tmesng, nullptr, &t0);
    st->tmesngtot += st->tmesng;
  }
  /* Nothing is left for the Markowitz phase when the singletons pivoted
   * every row. */
  if (code == 0 && lf->stpf + lf->stpb < nrow) {
    code = lu_buildcol(lf);
    if (code == 0) {
      // The products are 64-bit so that large dimensions cannot overflow. With nrow = ncol = 10
      // the test asks for 112 ints, which covers the 20 + 41 + 41 taken by the flags and the two
      // queues.
      if ((int64_t)iwsz < 5 * (int64_t)nrow + 6 * (int64_t)ncol + 2) return 10;
      int *rqbuf = iw + 2 * ncol, rqlen = ncol + 3 * nrow + 1;
      int *cqbuf = rqbuf + rqlen, cqlen = nrow + 3 * ncol + 1;
      if (!pq_setup(lf->rowq, nrow, ncol, rqlen, rqbuf)) LU_FATAL(lf, "%s", "");
      if (!pq_setup(lf->colq, ncol, nrow, cqlen, cqbuf)) LU_FATAL(lf, "%s", "");
      timeext_elapsed(&st->tmesng, nullptr, &t0);
      for (int k = lf->stpf; k < nrow - lf->stpb; ++k) {
        int i = lf->p[k];
        if (lf->uuser[i] > 0) pq_putp(lf->rowq, i, lf->uuser[i]);
      }
      for (int j = 0; j < ncol; ++j)
        if (lf->invq[j] == nrow && lf->uusec[j] > 0) pq_putp(lf->colq, j, lf->uusec[j]);
      // lu_setup used the head of iw as scratch, so it must be cleared before it serves as mark
      // and cmvalid. colmax needs no clearing, because a zero in cmvalid forces a fresh
      // computation.
      for (int k = 0; k < 2 * ncol; ++k) iw[k] = 0;
      int *mark = iw, *cmvalid = iw + ncol;
      double *colmax = rw, *dense = rw + ncol;
      for (int k = 0; k < ncol; ++k) dense[k] = 0.0;
      while (lf->stpf + lf->stpb < nrow) {
        int r, c;
        lu_choosepiv(lf, colmax, cmvalid, &r, &c);
        // No acceptable pivot is left. The code stays 0, so a singular matrix shows up as a rank
        // below nrow, not as an error.
        if (r == nrow) break;
        code = lu_dopivot(lf, colmax, cmvalid, r, c, mark, dense);
        if (code) break;
      }
    }
  }
  lf->rank = lf->stpf + lf->stpb;
  if (code == 0) {
    lf->isfac = 1;
    lu_resetupd(lf);
    code = lu_buildcol(lf);
    if (code) lf->isfac = 0;
  }
  lf->unnz = st->nnzu;
  ++st->nfac;
  timeext_elapsed(&st->tmefac, nullptr, &t0);
  st->tmefactot += st->tmefac;
  return code;
}

int lu_getrank(const lufactor *lf, int *rank) {
  *rank = lf->rank;
  return 0;
}

namespace {
bool has_pivot(const lufactor *lf, int i) {
  int k = lf->invp[i];
  // Positions from stpf up to nrow - stpb - 1 hold the rows without pivot.
  if (k >= lf->stpf && k < lf->nrow - lf->stpb) return false;
  if (lf->uuser[i] == 0) return false;
  return lf->invq[lf->subj[lf->ufirr[i]]] == i;
}
}  // namespace

int lu_getpivrow(const lufactor *lf, int i, int *j, double *value) {
  if (has_pivot(lf, i)) {
    *j = lf->subj[lf->ufirr[i]];
    *value = lf->valr[lf->ufirr[i]];
  } else {
    *j = lf->ncol;
    *value = 0.0;
  }
  return 0;
}

int lu_getpi(const lufactor *lf, int k, int *i, int *j, double *value) {
  if (k < 0 || k >= lf->nrow) LU_FATAL(lf, "i");
  *i = lf->p[k];
  return lu_getpivrow(lf, *i, j, value);
}

int lu_getnnzui(const lufactor *lf, int i, int *n) {
  if (i < 0 || i >= lf->nrow) LU_FATAL(lf, "i");
  *n = lf->uuser[i];
  return 0;
}

int lu_getminmaxu(const lufactor *lf, double *umin, double *umax) {
  // Without any pivot these starting values are returned, so the minimum then exceeds the maximum.
  double lo = 1.7976931348623157e308, hi = 0.0;
  for (int i = 0; i < lf->nrow; ++i) {
    if (!has_pivot(lf, i)) continue;
    double v = std::fabs(lf->valr[lf->ufirr[i]]);
    lo = std::fmin(lo, v);
    hi = std::fmax(hi, v);
  }
  *umin = lo;
  *umax = hi;
  return 0;
}

void lu_putuii(lufactor *lf, int i, int j, double value) { LU_FATAL(lf, "Error"); }
