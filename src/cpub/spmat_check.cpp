/*
 * Checks the slot layout of a sparse matrix and prints its contents for debugging. The check tests
 * the free-slot bound first, then each vector's own bounds, and only then the indices inside it;
 * for a faulty vector it prints the numbers involved before the fatal report. Printing follows
 * slot order, which need not be index order.
 */
#include <cstdio>

#include "cpub/spmat.h"
#include "cpub/spmat_int.h"

int spmat_check(const spmat *a) {
  if (a->ffree > a->maxsze) SPMAT_FATAL(a->errhdl, "a->ffree>a->maxsze");
  for (int i = 0; i < a->nvec; ++i) {
    int b = a->ptrb[i], e = a->ptre[i];
    if (e < b) {
      printf("\ni=%d ptrb=%d ptre=%d", i, b, e);
      printf("  nvec=%d", a->nvec);
      SPMAT_FATAL(a->errhdl, "ptrb[i]>ptre[i]");
    }
    // Empty vectors must meet this bound too.
    if (b < a->fpos) {
      printf("\ni=%d  ptrb[i]=%d fpos=%d", i, b, a->fpos);
      SPMAT_FATAL(a->errhdl, "ptrb[i]<fpos");
    }
    // ptre is one past the last slot, so it may equal ffree.
    if (e > a->ffree) {
      printf("\ni=%d ptre[i]=%d  maxsze=%d  ffree=%d", i, e, a->maxsze, a->ffree);
      SPMAT_FATAL(a->errhdl, "3.");
    }
    // Indices count from 0: with vlen = 5, 4 passes and 5 is reported.
    for (int k = b; k < e; ++k)
      if (a->sub[k] >= a->vlen) {
        printf("\nsub[%d]=%d  vlen=%d", k, a->sub[k], a->vlen);
        SPMAT_FATAL(a->errhdl, "index error(sub[t]>=vlen)");
      }
  }
  return 1;
}

void spmat_print(const char *name, const spmat *a) {
  if (!a) {
    printf("SPMAT - %s  is NULL \n", name);
  } else {
    printf("SPMAT - %s  numvec=%-6d  veclen=%-6d\n", name, a->nvec, a->vlen);
    for (int j = 0; j < a->nvec; ++j) {
      printf("%d:", j);
      for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) printf(" %e[%d]", a->val[k], a->sub[k]);
      printf("\n");
    }
  }
  printf("done\n");
}

void spmat_printvec(const char *name, const spmat *a, int j) {
  printf("%s[%d]:", name, j);
  for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) printf(" %e[%d]", a->val[k], a->sub[k]);
  printf("\n");
}
