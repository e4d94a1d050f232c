/* Small accessors of the factor object. */
#include "kfac/symface.h"
#include "kfac/symschur.h"

// Reads and sets single fields of the factor object for code outside it; nothing here allocates,
// frees or converts data. The single flag decides which of two parallel arrays the untyped getters
// hand out, so callers settle the precision before they cast.
int32_t *symface_getperm(const symface *f) { return f->perm; }
int32_t *symface_getiperm(const symface *f) { return f->iperm; }
int symface_isnumalloc(const symface *f) { return f->numalloc != 0 ? 1 : 0; }

// Replaces the whole flag byte, keeping only the low 8 bits; a column outside 0..n-1 is ignored.
void symface_putcolflag(symface *f, int j, int bits) {
  if (j >= 0 && j < f->pat.n) f->colflag[j] = (unsigned char)bits;
}

// Adds bits to those already set, with the same range check as symface_putcolflag.
void symface_orcolflag(symface *f, int j, int bits) {
  if (j >= 0 && j < f->pat.n) f->colflag[j] |= (unsigned char)bits;
}

// No range check here, unlike the setters. The byte is read as signed: 255 stored comes back as
// -1, so test bits rather than compare with the stored value.
int symface_getcolflag(const symface *f, int j) { return (signed char)f->colflag[j]; }
int symface_getpivflag(const symface *f, int j) { return (signed char)f->pivflag[j]; }

// The result must be cast to float or double according to symface_issingle.
void *symface_getdiag(const symface *f) {
  return f->single ? static_cast<void *>(f->diagf) : static_cast<void *>(f->diag);
}

void *symface_getwork(const symface *f) {
  return f->single ? static_cast<void *>(f->workf) : static_cast<void *>(f->work);
}

double symface_getsolveflops(const symface *f) { return f->solveflops; }
double symface_getfacflops(const symface *f) { return f->facflops; }
int64_t symface_getnzl(const symface *f) { return f->nzl; }
int symface_getndense(const symface *f) { return f->ndense; }
// Without a schur part the count is 0.
int64_t symface_getdensenz(const symface *f) { return f->schur ? f->schur->nent : 0; }
int symface_getdensesize(const symface *f) { return f->densesize; }
int64_t symface_getnzin(const symface *f) { return f->nzin; }
int64_t symface_getnsub(const symface *f) { return f->nsub; }

void symface_getsymcount(const symface *f, int *a, int *b, int *c, int *d) {
  *a = f->nmsup;
  *b = f->nmcol;
  *c = f->ngrp;
  *d = f->ngrpcol;
}

int32_t *symface_getiwork(const symface *f) { return f->iwork; }
double **symface_getcolptrbuf(const symface *f) { return f->colptrbuf; }
void symface_setaux(symface *f, void *p) { f->aux = p; }
void *symface_getaux(const symface *f) { return f->aux; }
void symface_setaux2(symface *f, int v) { f->aux2 = v; }
int symface_getaux2(const symface *f) { return f->aux2; }

// Keeps the pointer, not a copy; a pointer set earlier is overwritten without being freed.
void symface_setbuf1(symface *f, double *p, int size) {
  f->buf1 = p;
  f->buf1size = size;
}

void symface_setbuf2(symface *f, int32_t *p, int size) {
  f->buf2 = p;
  f->buf2size = size;
}

// Only switches which arrays symface_getdiag and symface_getwork return; no values are carried
// over.
void symface_setdouble(symface *f) { f->single = 0; }
int symface_issingle(const symface *f) { return f->single; }
void symface_setpermuted(symface *f, int flag) { f->permuted = flag; }
int symface_ispermuted(const symface *f) { return f->permuted; }

void symface_setcallback(symface *f, double interval, void *handle, symface_cbfunc fn) {
  f->cbinterval = interval;
  f->cbhandle = handle;
  f->cbfunc = fn;
}

// A null pointer skips that value.
void symface_getordinfo(const symface *f, int *torder, int *tnd, int *altorder, int *altnzl,
                        double *altflops) {
  if (torder) *torder = f->torder;
  if (tnd) *tnd = f->tnd;
  if (altorder) *altorder = f->altorder;
  if (altnzl) *altnzl = f->altnzl;
  if (altflops) *altflops = f->altflops;
}

// Zero means keep the old value: (0, 500, 0.0) changes altnzl alone, and no field can be reset to
// zero this way.
void symface_setordinfo(symface *f, int altorder, int altnzl, double altflops) {
  if (altorder != 0) f->altorder = altorder;
  if (altnzl != 0) f->altnzl = altnzl;
  if (altflops != 0.0) f->altflops = altflops;
}

void symface_setdropall(symface *f) { f->dropall = 1; }
