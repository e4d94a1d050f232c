/* Creation and release of the factor object. */
#include "kfac/symface.h"
#include "kfac/symface_int.h"
#include "kfac/symschur.h"
#include "openmp/pcholfac.h"

// Returns null for a negative n or when an allocation fails, in which case whatever was already
// obtained is released first. The object keeps mm, and the release functions below free through
// it.
symface *symface_make(double pivtol, double tola, double tolb, int variant, int cache1, int cache2,
                      int cpucode, int denseflag, int d, int n, FILE *logfile, memman *mm,
                      errhdl *eh) {
  if (n < 0) return nullptr;
  symface *f = memman_callocn<symface>(mm, 1);
  if (!f) return nullptr;
  f->mm = mm;
  f->errhdl = eh;
  f->pivtol = pivtol;
  f->tolb = tolb;
  f->logfile = logfile;
  f->variant = variant;
  f->cache1 = cache1;
  f->cache2 = cache2;
  f->cpucode = cpucode;
  f->denseflag = denseflag;
  // Zero stays zero; other values are raised to at least 20, so d = 5 gives 20 and d = 50 gives
  // 50.
  f->densemin = d != 0 ? (d > 20 ? d : 20) : 0;
  f->pat.n = n;
  // Each of these three blocks holds two arrays, split further down. The extra element gives
  // colflag, start and iperm n + 1 entries, and keeps the request nonzero for n = 0.
  f->colflag = memman_callocn<unsigned char>(mm, 2 * (size_t)n + 1);
  f->pat.cnt = memman_callocn<int32_t>(mm, 2 * (size_t)n + 1);
  f->perm = memman_callocn<int32_t>(mm, 2 * (size_t)n + 1);
  if (!f->colflag || !f->pat.cnt || !f->perm) {
    memman_freep(mm, &f->colflag);
    memman_freep(mm, &f->pat.cnt);
    memman_freep(mm, &f->perm);
    memman_free(mm, f);
    return nullptr;
  }
  f->pivflag = f->colflag + n + 1;
  f->pat.start = f->pat.cnt + n;
  f->iperm = f->perm + n;
  for (int i = 0; i < n; ++i) f->perm[i] = f->iperm[i] = i;
  f->deferfn = symschur_addcol;
  f->deferlist = symschur_makelists;
  f->deferparfn = pcholfac_schuradd;
  f->schursolvefn = symschur_solve;
  f->schurdiagfn = symschur_getdiag;
  f->schurmemfn = symschur_isdeferred;
  (void)tola;
  return f;
}

void symface_freenum(symface *f) {
  if (!f) return;
  // Storage marked numextern is only forgotten, not freed. Both branches end with numextern at 0.
  if (f->numalloc && !f->numextern) {
    if (f->diag) memman_freep(f->mm, &f->numblk);
  } else {
    f->numextern = 0;
  }
  f->numblk = nullptr;
  f->diag = nullptr;
  f->numalloc = 0;
}

void symface_freepat(symface_pat *pat, symface *f) {
  if (!pat || !pat->cnt) return;
  memman_freep(f->mm, &pat->sub);
  memman_freep(f->mm, &pat->cnt);
  // start points into the block of cnt, so it is cleared and not freed.
  pat->start = nullptr;
  pat->cap = pat->used = pat->size = 0;
}

// Replaces the work space by three zeroed sections of n + 1 ints: for n = 4 they begin at 0, 5 and
// 10. A borrowed iwork is not freed, only replaced.
int symface_allociwork(symface *f, int n) {
  if (!f->borrowed) memman_freep(f->mm, &f->iwork);
  f->iwork = memman_callocn<int32_t>(f->mm, 3 * (size_t)n + 3);
  if (!f->iwork) {
    f->iwork2 = f->iwork3 = nullptr;
    return 0;
  }
  f->borrowed = 0;
  f->iwork2 = f->iwork + n + 1;
  f->iwork3 = f->iwork2 + n + 1;
  return 1;
}

void symface_freesym(symface *f) {
  memman *mm = f->mm;
  // borrowed covers sub and iwork together: both are dropped without a free.
  if (f->borrowed) {
    f->sub = nullptr;
    f->iwork = nullptr;
    f->borrowed = 0;
  } else {
    memman_freep(mm, &f->sub);
    memman_freep(mm, &f->iwork);
  }
  f->iwork2 = f->iwork3 = f->subfree = nullptr;
  f->subsize = 0;
  symface_freenum(f);
  memman_freep(mm, &f->colsuper);
  f->sfirst = f->swidth = f->snsub = f->sdense = f->sflag = nullptr;
  memman_freep(mm, &f->ssub);
  memman_freep(mm, &f->schlist);
  f->schlevcnt = f->schlevsel = f->schnode = f->schgrp = f->schcol = f->schthr = f->schthrptr =
      nullptr;
  // slvgrp is freed only when slvown is set; otherwise the pointer is just cleared below.
  if (f->slvown) memman_freep(mm, &f->slvgrp);
  f->slvown = 0;
  f->slvnode = f->slvgrp = f->slvcol = f->slvthr = f->slvthrptr = nullptr;
  memman_freep(mm, &f->lcol);
  f->ldcol = nullptr;
  f->lcolf = f->ldcolf = nullptr;
  f->colptrbuf = nullptr;
  f->colptrbuff = nullptr;
  memman_freep(mm, &f->grpcol);
  // symface_colgroups places grpstart inside the block of grpcol, so that one free releases both.
  f->grpstart = nullptr;
  memman_freep(mm, &f->dpanel);
  memman_freep(mm, &f->cpanel);
  memman_freep(mm, &f->spanel);
}

// Accepts null and an already cleared handle. The object itself goes last because the steps before
// it still read its fields.
void symface_free(symface **pf) {
  if (!pf || !*pf) return;
  symface *f = *pf;
  memman *mm = f->mm;
  symschur_free(&f->schur);
  symface_freepat(&f->pat, f);
  memman_freep(mm, &f->perm);
  f->iperm = nullptr;
  symface_freesym(f);
  memman_freep(mm, &f->colflag);
  f->pivflag = nullptr;
  memman_free(mm, f);
  *pf = nullptr;
}
