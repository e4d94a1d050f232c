/*
 * Sets and reports the shape, slot bounds and limits of a matrix. New slots are handed out from
 * ffree upward to maxsze, which may not pass the allocated asze. Slots given up by cutting or
 * moving a vector stay behind as gaps, since only spmat_clear lowers ffree here.
 */
#include <cstdio>

#include "cpub/spmat.h"
#include "cpub/spmat_int.h"

void spmat_putnvec(spmat *a, int nvec) {
  if (nvec > a->maxnvec) {
    printf("\nvec=%d  maxnvec=%d", nvec, a->maxnvec);
    SPMAT_FATAL(a->errhdl, "nvec>a->maxnvec");
  }
  // Bounds past the old nvec may be left from an earlier shrink, so vectors coming into view start
  // out empty.
  for (int j = a->nvec; j < nvec; ++j) a->ptrb[j] = a->ptre[j] = 0;
  a->nvec = nvec;
}

void spmat_putvlen(spmat *a, int vlen) {
  if (vlen > a->maxvlen) SPMAT_FATAL(a->errhdl, "%s", "");
  a->vlen = vlen;
}

// Entries are not copied when the vector moves to ffree. With [4,7) and ffree 10, n = 2 gives
// [4,6), while n = 5 gives [10,15) and ffree 15. Without room nothing changes.
int spmat_vresize(spmat *a, int j, int n) {
  if (j < 0 || j >= a->nvec) SPMAT_FATAL(a->errhdl, "Index error");
  if (a->ptrb[j] + n < a->ptre[j]) {
    a->ptre[j] = a->ptrb[j] + n;
    return 1;
  }
  if (a->ffree + n > a->maxsze) return 0;
  a->ptrb[j] = a->ffree;
  a->ptre[j] = a->ffree + n;
  a->ffree += n;
  return 1;
}

int spmat_cutvec(spmat *a, int j, int n) {
  if (a->ptrb[j] + n > a->ptre[j]) return 0;
  a->ptre[j] = a->ptrb[j] + n;
  return 1;
}

// The limit can go down to ffree but not into used slots, and up again to asze.
int spmat_putmaxsze(spmat *a, int n) {
  if (n < a->ffree || n > a->asze) return 0;
  a->maxsze = n;
  return 1;
}

void spmat_getfreespace(spmat *a, int *n, int32_t **subp, double **valp) {
  *n = a->maxsze - a->ffree;
  *subp = a->sub ? a->sub + a->ffree : nullptr;
  *valp = a->val ? a->val + a->ffree : nullptr;
}

int spmat_getnfree(const spmat *a) { return a->maxsze - a->ffree; }

void spmat_clear(spmat *a) {
  a->ffree = 0;
  for (int j = 0; j < a->nvec; ++j) a->ptrb[j] = a->ptre[j] = 0;
}

int spmat_getnvec(const spmat *a) { return a->nvec; }
int spmat_getvlen(const spmat *a) { return a->vlen; }
int spmat_getmaxnvec(const spmat *a) { return a->maxnvec; }
int spmat_getmaxvlen(const spmat *a) { return a->maxvlen; }
int spmat_getfpos(const spmat *a) { return a->fpos; }
int spmat_getcap(const spmat *a) { return a->asze; }
int spmat_getmaxsze(const spmat *a) { return a->maxsze; }

// Gaps between vectors are not counted, so the sum can be below ffree.
int spmat_getnnz(const spmat *a) {
  int nnz = 0;
  for (int j = 0; j < a->nvec; ++j) nnz += a->ptre[j] - a->ptrb[j];
  return nnz;
}

int spmat_getveclen(const spmat *a, int j, int *n) {
  int len = a->ptre[j] - a->ptrb[j];
  if (n) *n = len;
  return len;
}

void spmat_counts(int flag, const spmat *a, int *counts) {
  if (flag) {
    for (int i = 0; i < a->vlen; ++i) counts[i] = 0;
    for (int j = 0; j < a->nvec; ++j)
      for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) counts[a->sub[k]] += 1;
  } else {
    for (int j = 0; j < a->nvec; ++j) counts[j] = a->ptre[j] - a->ptrb[j];
  }
}
