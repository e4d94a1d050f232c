/*
 * Prints the L etas, U by rows and U by columns to standard output for inspection, without
 * changing the object. Row output can follow the index or the pivot order in p.
 */
#include <cstdio>

#include "lu/lu.h"

/* Eta header: number, kind, row. */
void lu_printl(const lufactor *lf) {
  printf("\nL: lupds=%d\n", lf->lupds);
  // Etas were stored downwards from the end of the store, so each one ends where the one before it
  // starts.
  int end = lf->wsze;
  for (int k = 0; k < lf->lupds; ++k) {
    int start = lf->posc[lf->wsze - 1 - k];
    printf("\nstart=%d", start);
    printf("\n%d(%d,%d):", k, lf->lkind[k], lf->lrow[k]);
    for (int t = start; t < end; ++t) printf(" %e[%d]", lf->valr[t], lf->subj[t]);
    end = start;
  }
}

void lu_printu(const lufactor *lf, int posorder) {
  printf("\nU: ");
  for (int k = 0; k < lf->nrow; ++k) {
    int i = posorder ? lf->p[k] : k;
    printf("\n%-4d):", i);
    for (int q = 0; q < lf->uuser[i]; ++q) {
      int t = lf->ufirr[i] + q;
      printf(" %.3e[%d]", lf->valr[t], lf->subj[t]);
      if ((q + 1) % 7 == 0) printf("\n");
    }
  }
}

void lu_printut(const lufactor *lf) {
  printf("\nUt: ");
  bool complete = lf->stpf + lf->stpb == lf->nrow;
  for (int j = 0; j < lf->ncol; ++j) {
    printf("\nU[.,%d]:", j);
    for (int s = lf->ufirc[j], e = s + lf->uusec[j]; s < e; ++s) {
      // Values are fetched through posr only when every row is pivoted; before that just the row
      // indices are shown.
      if (complete)
        printf(" %e[%d]", lf->valr[lf->posr[s]], lf->subi[s]);
      else
        printf(" %d", lf->subi[s]);
    }
  }
}
