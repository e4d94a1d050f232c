/* The sparse LDLᵀ factor: record, pattern input, value store, setters. */
#include <cstdio>

#include "math/sfac.h"

// A failed allocation goes through sfc_free, which visits pointers not set yet, so the record must
// start out zeroed.
sfc *sfc_make(memman *mm, errhdl *eh, int n) {
  sfc *f = memman_callocn<sfc>(mm, 1);
  if (!f) return nullptr;
  f->memman = mm;
  f->errhdl = eh;
  f->nmax = f->n = n;
  // With these defaults a panel in sfc_numfac holds at most 8000·950 = 7,600,000 bytes of L,
  // unless a single column is larger.
  f->blockrows = 8000;
  f->blockcols = 950;
  f->pivtol = 1e-13;
  if (!memman_alloc0(mm, &f->afir, n) || !memman_alloc0(mm, &f->asze, n) ||
      !memman_alloc0(mm, &f->lsubstart, n) || !memman_alloc0(mm, &f->lvalstart, n) ||
      !memman_alloc0(mm, &f->lcount, n) || !memman_alloc0(mm, &f->perm, n) ||
      !memman_alloc0(mm, &f->iperm, n) || !memman_alloc0(mm, &f->diag, n) ||
      !memman_alloc0(mm, &f->snode, (int64_t)n + 1)) {
    sfc_free(&f);
    return nullptr;
  }
  return f;
}

void sfc_free(sfc **fp) {
  if (!fp || !*fp) return;
  sfc *f = *fp;
  memman *mm = f->memman;
  memman_freep(mm, &f->afir);
  memman_freep(mm, &f->asze);
  memman_freep(mm, &f->patsub);
  memman_freep(mm, &f->diag);
  memman_freep(mm, &f->lsubstart);
  memman_freep(mm, &f->lvalstart);
  memman_freep(mm, &f->lcount);
  memman_freep(mm, &f->lsub);
  memman_freep(mm, &f->lval);
  memman_freep(mm, &f->perm);
  memman_freep(mm, &f->iperm);
  memman_freep(mm, &f->snode);
  memman_freep(mm, &f->grphead);
  memman_freep(mm, &f->grplink);
  memman_free(mm, f);
  *fp = nullptr;
}

// Counts {2, 1, 0} give afir = {0, 2, 3} and patcap 3. The sum is tested before the next column
// stores it, so the cast to int32 can't overflow.
int sfc_patstart(sfc *f, const int *counts) {
  int64_t sum = 0;
  for (int c = 0; c < f->n; ++c) {
    f->afir[c] = (int32_t)sum;
    f->asze[c] = 0;
    sum += counts[c];
    if (sum > INT32_MAX) return 1;
  }
  memman_freep(f->memman, &f->patsub);
  f->patcap = 0;
  if (!memman_alloc0(f->memman, &f->patsub, sum)) return 1;
  f->patcap = sum;
  return 0;
}

// Duplicates aren't detected: a repeated position takes another slot, so the caller must enter
// each position once and count it the same way.
int sfc_inij(sfc *f, int i, int j) {
  if (i < 0 || j < 0 || i >= f->n || j >= f->n) return 2;
  if (i == j) return 0;
  const int c = i < j ? i : j, r = i < j ? j : i;
  // A column's slot ends where the next one begins; the last column has no successor and ends at
  // patcap.
  const int64_t end = c + 1 < f->n ? f->afir[c + 1] : f->patcap;
  if ((int64_t)f->afir[c] + f->asze[c] >= end) {
    printf("\ni=%d  j=%d", i, j);
    printf("\nc=%d  afir[c]=%d  asze[c]=%d", c, f->afir[c], f->asze[c]);
    sys_fatal(f->errhdl, __FILE__, "sfc_inij", __LINE__, "Out of internal space.");
  }
  f->patsub[f->afir[c] + f->asze[c]++] = r;
  return 0;
}

// lcount comes from sfc_setup, so this runs after it. A kept store still holds its old values
// until sfc_numstart clears them.
int sfc_allocval(sfc *f) {
  int64_t need = 0;
  for (int k = 0; k < f->n; ++k) need += f->lcount[k];
  if (need > INT32_MAX) return 1;
  if (f->lval && f->lcap >= need) return 0;
  memman_freep(f->memman, &f->lval);
  f->lcap = 0;
  if (!memman_alloc0(f->memman, &f->lval, need)) return 1;
  f->lcap = need;
  return 0;
}

const int32_t *sfc_getperm(const sfc *f) { return f->perm; }
const int32_t *sfc_getiperm(const sfc *f) { return f->iperm; }

void sfc_putpivcheck(sfc *f, void *handle, sfc_pivfunc fn) {
  f->pivhandle = handle;
  f->pivfunc = fn;
}
void sfc_putblockrows(sfc *f, int rows) { f->blockrows = rows; }
// A NaN fails the comparison and yields 1e-24 too.
void sfc_putpivtol(sfc *f, double x) { f->pivtol = x > 1e-24 ? x : 1e-24; }
sfcstat *sfc_getstat(sfc *f) { return &f->stat; }
