/*
 * Completes a rank-deficient factorization by giving each row without pivot a unit entry in a
 * column that no pivot uses. The chosen column first loses its old entries in both the row file
 * and the column file, then receives the single 1.0. On success artrow[j] names the row that got
 * column j, or ncol if the column was not used, and all rows count as front pivots. A failure to
 * grow a row or column clears isfac, because U has been changed by then.
 */
#include <cstdio>

#include "lu/lu.h"

#define LU_FATAL(lf, ...) sys_fatal((lf)->errhdl, "lufac", __func__, __LINE__, __VA_ARGS__)

/* Rows without pivot are never the row of an eta, so L^-1·e_i = e_i and the
 * unit columns go into U unchanged. */
int lu_insart(lufactor *lf, int *artrow, int wlen, int *work) {
  const int nrow = lf->nrow, ncol = lf->ncol;
  if (wlen < ncol) return 10;
  lu_chku(lf, "Init. lu_insart");
  int *mark = work;
  for (int j = 0; j < ncol; ++j) {
    mark[j] = 0;
    artrow[j] = ncol;
  }
  for (int k = 0; k < nrow; ++k) {
    if (k >= lf->stpf && k < nrow - lf->stpb) continue;
    int i = lf->p[k];
    if (lf->uuser[i] == 0) continue;
    int j = lf->subj[lf->ufirr[i]];
    if (mark[j]) LU_FATAL(lf, "Double keep");
    mark[j] = 1;
  }
  int code = 0, t = 0;
  for (int i = 0; i < nrow && code == 0; ++i) {
    int pos = lf->invp[i];
    if (pos < lf->stpf || pos >= nrow - lf->stpb) continue;
    while (t < ncol && mark[t]) ++t;
    if (t == ncol) LU_FATAL(lf, "t==ncol");
    // Each old entry of column t is dropped from its row by moving the row's last entry into the
    // hole and repairing the cross links. A pivot in first place is not hit, since t is not a
    // marked pivot column.
    for (int s = lf->ufirc[t], e = s + lf->uusec[t]; s < e; ++s) {
      int r = lf->subi[s], pr = lf->posr[s];
      if (lf->uuser[r] == 0) LU_FATAL(lf, "uuser[r]==0");
      if (lf->subj[pr] != t) LU_FATAL(lf, "subj[pr]!=t");
      int last = lf->ufirr[r] + --lf->uuser[r];
      if (pr != last) {
        lf->valr[pr] = lf->valr[last];
        lf->subj[pr] = lf->subj[last];
        lf->posc[pr] = lf->posc[last];
        lf->posr[lf->posc[pr]] = pr;
      }
    }
    lf->uusec[t] = 0;
    if (lf->uszer[i] < lf->uuser[i]) {
      printf("\ni=%d", i);
      printf("\nuuser[i]=%d  uszer[i]=%d", lf->uuser[i], lf->uszer[i]);
      LU_FATAL(lf, "Out of row space");
    }
    if (lf->uszer[i] == lf->uuser[i]) {
      code = lu_incrowsze(lf, i, lf->uuser[i] + 1);
      if (code) break;
    }
    if (lf->uszec[t] == 0) {
      code = lu_inccolsze(lf, t, 1);
      if (code) break;
    }
    // Read only after the growth calls, so that a row or column that was moved is found at its new
    // place.
    int f = lf->ufirr[i], n = lf->uuser[i];
    // The first slot is reserved for the pivot, so the entry standing there moves to the end of
    // the row.
    if (n > 0) {
      lf->valr[f + n] = lf->valr[f];
      lf->subj[f + n] = lf->subj[f];
      lf->posc[f + n] = lf->posc[f];
      lf->posr[lf->posc[f + n]] = f + n;
    }
    lf->valr[f] = 1.0;
    lf->subj[f] = t;
    ++lf->uuser[i];
    int s = lf->ufirc[t];
    lf->subi[s] = i;
    lf->posr[s] = f;
    lf->valc[s] = 1.0;
    lf->posc[f] = s;
    lf->uusec[t] = 1;
    mark[t] = 1;
    artrow[t] = i;
  }
  if (code) {
    lf->isfac = 0;
    return code;
  }
  lf->stpf = nrow;
  lf->stpb = 0;
  // Every row that has entries now starts with its pivot, so invq can be read off the first slots.
  for (int i = 0; i < nrow; ++i)
    if (lf->uuser[i] > 0) lf->invq[lf->subj[lf->ufirr[i]]] = i;
  int u = 0;
  for (int i = 0; i < nrow; ++i) u += lf->uuser[i];
  lf->unnz = u;
  lu_resetupd(lf);
  code = lu_buildcol(lf);
  if (code) {
    lf->isfac = 0;
    return code;
  }
  lu_chku(lf, "Final lu_insart");
  return 0;
}
