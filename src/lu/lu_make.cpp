/*
 * Creates and frees the factorization object, sizes its sparse store, and gives access to its
 * dimensions, tolerances and counters. The index arrays are allocated once for the maximum
 * dimensions, while the six store arrays are replaced whenever lu_putwsze is called. U fills that
 * store from the front and L from the back, with lbeg as the lower end of L. Changing a dimension
 * or the store clears isfac, so the matrix has to be entered and factored again.
 */
#include <algorithm>

#include "lu/lu.h"

#define LU_FATAL(lf, ...) sys_fatal((lf)->errhdl, "ludat", __func__, __LINE__, __VA_ARGS__)

namespace {

void free_store(lufactor *lf) {
  memman *mm = lf->memman;
  memman_freep(mm, &lf->valr);
  memman_freep(mm, &lf->valc);
  memman_freep(mm, &lf->subi);
  memman_freep(mm, &lf->subj);
  memman_freep(mm, &lf->posr);
  memman_freep(mm, &lf->posc);
}

/* Zeroed array of n ints; n = 0 gives NULL without failing. */
bool ialloc(memman *mm, int n, int32_t **a) {
  *a = nullptr;
  if (n <= 0) return true;
  *a = memman_callocn<int32_t>(mm, (size_t)n);
  return *a != nullptr;
}

void set_defaults(lufactor *lf) {
  lf->droptol = 1e-13;
  lf->pivthr = 0.1;
  lf->pivtol = 1e-8;
  lf->updtol = 1e-6;
  lf->srchlim = 5;
  lf->uslack = 2;
  lf->maxupd = 100;
  lf->nol = 0;
  lf->dropu = 0;
}

}  // namespace

int lu_make(memman *mm, errhdl *eh, int maxrows, int maxcols, lufactor **out) {
  *out = nullptr;
  if (maxrows < 0) return 1;
  // Columns may outnumber rows but not the reverse, although lu_factor itself accepts only a
  // square matrix.
  if (maxcols < 0 || maxcols < maxrows) return 2;
  lufactor *lf = memman_callocn<lufactor>(mm, 1);
  if (!lf) return 9;
  lf->memman = mm;
  lf->errhdl = eh;
  lf->maxrows = maxrows;
  lf->maxcols = maxcols;
  lf->nrow = maxrows;
  lf->ncol = maxcols;
  lf->exclrow = maxrows;
  set_defaults(lf);
  lf->mlu = 2 * maxrows;
  bool ok = ialloc(mm, maxrows, &lf->ufirr) && ialloc(mm, maxrows, &lf->uszer) &&
            ialloc(mm, maxrows, &lf->uuser) && ialloc(mm, maxrows, &lf->unxtr) &&
            ialloc(mm, maxrows, &lf->uprer) && ialloc(mm, maxrows, &lf->p) &&
            ialloc(mm, maxrows, &lf->invp) && ialloc(mm, maxcols, &lf->ufirc) &&
            ialloc(mm, maxcols, &lf->uszec) && ialloc(mm, maxcols, &lf->uusec) &&
            ialloc(mm, maxcols, &lf->unxtc) && ialloc(mm, maxcols, &lf->uprec) &&
            ialloc(mm, maxcols, &lf->invq) && ialloc(mm, lf->mlu, &lf->lkind) &&
            ialloc(mm, lf->mlu, &lf->lrow);
  if (ok) ok = (lf->rowq = pq_makebare(mm, eh)) != nullptr;
  if (ok) ok = (lf->colq = pq_makebare(mm, eh)) != nullptr;
  // The struct was allocated zeroed, so members not reached by the chain of allocations are still
  // null when lu_free walks over them.
  if (!ok) {
    lu_free(&lf);
    return 9;
  }
  for (int i = 0; i < maxrows; ++i) lf->p[i] = lf->invp[i] = i;
  // A value equal to the number of rows marks a column without pivot.
  for (int j = 0; j < maxcols; ++j) lf->invq[j] = maxrows;
  // Head and tail one past the last valid index stand for an empty list.
  lf->uhdr = lf->utlr = maxrows;
  lf->uhdc = lf->utlc = maxcols;
  *out = lf;
  return 0;
}

void lu_free(lufactor **plf) {
  if (!plf || !*plf) return;
  lufactor *lf = *plf;
  memman *mm = lf->memman;
  free_store(lf);
  int32_t **arrays[] = {&lf->ufirr, &lf->uszer, &lf->uuser, &lf->unxtr, &lf->uprer,
                        &lf->p,     &lf->invp,  &lf->ufirc, &lf->uszec, &lf->uusec,
                        &lf->unxtc, &lf->uprec, &lf->invq,  &lf->lkind, &lf->lrow};
  for (int32_t **a : arrays) memman_freep(mm, a);
  pq_free(&lf->rowq);
  pq_free(&lf->colq);
  memman_free(mm, lf);
  *plf = nullptr;
}

// Old arrays are freed before the new ones are requested, so their contents are lost even when the
// size is unchanged. After a failure wsze is 0 and no partial store remains; a size of zero or
// less just releases the store and succeeds.
int lu_putwsze(lufactor *lf, int n) {
  lf->isfac = 0;
  free_store(lf);
  lf->wsze = 0;
  lf->lbeg = lf->uendr = lf->uendc = 0;
  if (n <= 0) return 0;
  memman *mm = lf->memman;
  size_t sz = (size_t)n;
  lf->valr = memman_callocn<double>(mm, sz);
  lf->valc = memman_callocn<double>(mm, sz);
  lf->subi = memman_callocn<int32_t>(mm, sz);
  lf->subj = memman_callocn<int32_t>(mm, sz);
  lf->posr = memman_callocn<int32_t>(mm, sz);
  lf->posc = memman_callocn<int32_t>(mm, sz);
  if (!lf->valr || !lf->valc || !lf->subi || !lf->subj || !lf->posr || !lf->posc) {
    free_store(lf);
    return 9;
  }
  lf->wsze = n;
  // L is empty when lbeg equals wsze, and it grows downwards from there.
  lf->lbeg = n;
  return 0;
}

// Only the size is remembered: lu_restorewsze brings back a zeroed store, not the old factors.
int lu_releasewsze(lufactor *lf) {
  lf->wszesave = lf->wsze;
  return lu_putwsze(lf, 0);
}

int lu_restorewsze(lufactor *lf) { return lu_putwsze(lf, lf->wszesave); }

int lu_growwsze(lufactor *lf, int n, double factor) {
  // With n = 1000, nrow = 100 and uslack = 2 this gives 2000 + 200 = 2200; with n = 20 the floor
  // applies and it gives 100 + 200 = 300. The sum is 64-bit so that the test against INT32_MAX
  // sees the true value.
  int64_t m = std::max<int64_t>(2 * (int64_t)n, 100) + (int64_t)lf->nrow * lf->uslack;
  if (m > INT32_MAX) return 9;
  // A factor below 1 tolerates a store somewhat under the target: at 0.5 a target of 2200 leaves a
  // store of 1100 alone, but one of 1099 is replaced by 2200.
  if ((double)lf->wsze < factor * (double)m) return lu_putwsze(lf, (int)m);
  return 0;
}

int lu_putnrow(lufactor *lf, int n) {
  if (n > lf->maxrows) return 2;
  // Arrays keep their maximum size; only a real change of the dimension invalidates the factors.
  if (n != lf->nrow) lf->isfac = 0;
  lf->nrow = n;
  return 0;
}

int lu_putncol(lufactor *lf, int n) {
  if (n > lf->maxcols) return 2;
  if (n != lf->ncol) lf->isfac = 0;
  lf->ncol = n;
  return 0;
}

int lu_getnrow(const lufactor *lf) { return lf->nrow; }
int lu_getncol(const lufactor *lf) { return lf->ncol; }
int lu_getwsze(const lufactor *lf) { return lf->wsze; }
int lu_getisfac(const lufactor *lf) { return lf->isfac; }
int lu_getnupd(const lufactor *lf) { return lf->nupd; }
int lu_getoutspc(const lufactor *lf) { return lf->outspc; }
void lu_clrisfac(lufactor *lf) { lf->isfac = 0; }

int lu_resetupd(lufactor *lf) {
  lf->nupd = 0;
  // Restarts the update count and sets the cost to a base made of the matrix size and the work of
  // the factorization.
  lf->stat.updcost = 4.0 * lf->stat.nnzbas + lf->stat.flops;
  return 0;
}

lustat *lu_getstat(lufactor *lf) { return &lf->stat; }

int lu_getnnz(const lufactor *lf, int *lnnz, int *unnz) {
  int u = 0;
  for (int i = 0; i < lf->nrow; ++i) u += lf->uuser[i];
  // L lies between lbeg and the end of the store: wsze = 1000 and lbeg = 940 give 60 entries.
  if (lnnz) *lnnz = lf->wsze - lf->lbeg;
  if (unnz) *unnz = u;
  return u;
}

int lu_puttol(lufactor *lf, int type, double value) {
  switch (type) {
    case 0: lf->droptol = value; break;
    case 1: lf->pivtol = value; break;
    // The relative threshold is held within 0.0001 and 0.9999, so 0 becomes 0.0001 and 5 becomes
    // 0.9999.
    case 2: lf->pivthr = std::min(0.9999, std::max(1e-4, value)); break;
    case 3: lf->updtol = value; break;
    default: LU_FATAL(lf, "%s", "");
  }
  return 0;
}

double lu_gettol(const lufactor *lf, int type) {
  switch (type) {
    case 1: return lf->pivtol;
    case 2: return lf->pivthr;
    case 3: return lf->updtol;
    default: LU_FATAL(lf, "%s", "");
  }
}

int lu_puttrh(lufactor *lf, int type, int value) {
  if (type != 2) LU_FATAL(lf, "Unknown treshold");
  // Zero and negative limits are all stored as 0.
  lf->maxupd = value < 1 ? 0 : value;
  return 0;
}

int lu_gettrh(const lufactor *lf, int type, int *value) {
  if (type != 2) LU_FATAL(lf, "Unknown treshold");
  *value = lf->maxupd;
  return 0;
}

void lu_putnol(lufactor *lf, int flag) { lf->nol = flag; }
void lu_putdropu(lufactor *lf, int flag) { lf->dropu = flag; }
