/*
 * Builds, fills, copies and releases sparse matrices whose vector j occupies slots ptrb[j] up to
 * ptre[j] of the shared arrays sub and val. Two flags settle ownership: extptr marks ptrb and ptre
 * as the caller's, ownelm marks sub and val as the record's own, and spmat_free goes by both. A
 * record from spmat_make has bounds but no elements until spmat_allocx gives it storage or
 * spmat_ealloc lends it some.
 */
#include <cstring>

#include "cpub/spmat.h"
#include "cpub/spmat_int.h"

namespace {

/* Releases the element arrays the record owns. */
void release_elements(spmat *a) {
  // Borrowed arrays are only forgotten, not freed; either way the record ends with no elements and
  // zero capacity.
  if (a->ownelm) {
    memman_freep(a->memman, &a->sub);
    memman_freep(a->memman, &a->val);
  }
  a->sub = nullptr;
  a->val = nullptr;
  a->ownelm = 0;
  a->asze = a->maxsze = 0;
}

// Vectors may lie in any order, so the largest end, not the last vector's, marks where free slots
// begin; 0 without vectors.
int max_end(int nvec, const int32_t *ptre) {
  int m = 0;
  for (int j = 0; j < nvec; ++j)
    if (ptre[j] > m) m = ptre[j];
  return m;
}

}  // namespace

spmat *spmat_make(memman *mm, errhdl *eh, int maxnvec, int maxvlen) {
  if (!mm) SPMAT_FATAL(eh, "memman==NULL");
  spmat *a = memman_callocn<spmat>(mm, 1);
  if (!a) return nullptr;
  a->memman = mm;
  a->errhdl = eh;
  a->maxnvec = maxnvec;
  a->maxvlen = maxvlen;
  a->nvec = maxnvec;
  a->vlen = maxvlen;
  if (maxnvec > 0) {
    a->ptrb = memman_callocn<int32_t>(mm, (size_t)maxnvec);
    a->ptre = memman_callocn<int32_t>(mm, (size_t)maxnvec);
    if (!a->ptrb || !a->ptre) {
      spmat_free(&a);
      return nullptr;
    }
  }
  return a;
}

spmat *spmat_makewrap(memman *mm, errhdl *eh, int maxnvec, int maxvlen, int nvec, int vlen,
                      int fpos, int maxsze, int32_t *ptrb, int32_t *ptre, int32_t *sub,
                      double *val) {
  if (!mm) SPMAT_FATAL(eh, "memman==NULL");
  if (nvec > maxnvec || vlen > maxvlen) SPMAT_FATAL(eh, "nvec=%d", nvec);
  spmat *a = memman_callocn<spmat>(mm, 1);
  if (!a) return nullptr;
  a->memman = mm;
  a->errhdl = eh;
  a->maxnvec = maxnvec;
  a->maxvlen = maxvlen;
  a->nvec = nvec;
  a->vlen = vlen;
  a->fpos = fpos;
  a->asze = a->maxsze = maxsze;
  // With extptr set and ownelm 0, spmat_free releases the record but leaves all four arrays to the
  // caller.
  a->extptr = 1;
  a->ownelm = 0;
  a->ptrb = ptrb;
  a->ptre = ptre;
  a->sub = sub;
  a->val = val;
  a->ffree = max_end(nvec, ptre);
  return a;
}

int spmat_allocx(spmat *a, int n, int empty) {
  a->fpos = 0;
  release_elements(a);
  int ok = 1;
  if (n > 0) {
    a->sub = memman_callocn<int32_t>(a->memman, (size_t)n);
    a->val = memman_callocn<double>(a->memman, (size_t)n);
    // Set before the check, so that release_elements frees the one array that was obtained when
    // the other fails.
    a->ownelm = 1;
    if (!a->sub || !a->val) {
      release_elements(a);
      a->ffree = 0;
      ok = 0;
    }
  } else {
    a->ownelm = 1;
  }
  if (ok) a->asze = a->maxsze = n > 0 ? n : 0;
  if (empty) spmat_clear(a);
  return ok;
}

int spmat_alloc(spmat *a, int n) { return spmat_allocx(a, n, 1); }

void spmat_ealloc(spmat *a, int nvec, int vlen, int offset, int fpos, int maxsze,
                  const int32_t *bptr, const int32_t *eptr, int32_t *sub, double *val) {
  if (nvec > a->maxnvec || vlen > a->maxvlen) SPMAT_FATAL(a->errhdl, "nvec=%d", nvec);
  release_elements(a);
  a->nvec = nvec;
  a->vlen = vlen;
  a->fpos = fpos;
  a->asze = a->maxsze = maxsze;
  a->sub = sub;
  a->val = val;
  // Without bptr the bounds already in a are kept. With it, offset turns the caller's numbering
  // into slots: starts 1, 3 and ends 3, 6 with offset 1 give [0,2) and [2,5), so ffree becomes 5.
  if (bptr) {
    SYS_ASSERT(a->errhdl, eptr != nullptr);
    for (int j = 0; j < nvec; ++j) {
      a->ptrb[j] = bptr[j] - offset;
      a->ptre[j] = eptr[j] - offset;
    }
  }
  a->ffree = max_end(nvec, a->ptre);
}

void spmat_free(spmat **pa) {
  if (!pa || !*pa) return;
  spmat *a = *pa;
  memman *mm = a->memman;
  if (!a->extptr) {
    memman_freep(mm, &a->ptrb);
    memman_freep(mm, &a->ptre);
  }
  release_elements(a);
  memman_free(mm, a);
  *pa = nullptr;
}

spmat *spmat_copy(const spmat *a, int n) {
  int nnz = spmat_getnnz(a);
  SYS_ASSERT(a->errhdl, n >= nnz);
  spmat *c = spmat_make(a->memman, a->errhdl, a->maxnvec, a->maxvlen);
  if (!c) return nullptr;
  if (!spmat_alloc(c, n)) {
    spmat_free(&c);
    return nullptr;
  }
  c->nvec = a->nvec;
  c->vlen = a->vlen;
  // Packing in vector order drops gaps: vectors at [5,7) and [0,3) land at [0,2) and [2,5).
  int pos = 0;
  for (int j = 0; j < a->nvec; ++j) {
    int len = a->ptre[j] - a->ptrb[j];
    c->ptrb[j] = pos;
    if (len > 0) {
      memcpy(c->sub + pos, a->sub + a->ptrb[j], sizeof(int32_t) * (size_t)len);
      memcpy(c->val + pos, a->val + a->ptrb[j], sizeof(double) * (size_t)len);
      pos += len;
    }
    c->ptre[j] = pos;
  }
  c->ffree = pos;
  return c;
}

spmat *spmat_copyextra(const spmat *a, int extra) {
  return spmat_copy(a, spmat_getnnz(a) + extra);
}
