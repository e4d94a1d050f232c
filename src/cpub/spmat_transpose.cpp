#include "cpub/spmat.h"
#include "cpub/spmat_int.h"

/* Two linear passes: count the entries per index of a, lay out the slots of
 * at (or reuse them in place), then drop every entry of a into its slot.
 * Visiting a's vectors in ascending order leaves every vector of at sorted. */
int spmat_transpose(const spmat *a, const int *order, int renumber, int inplace, spmat **pat) {
  if (!a) SPMAT_FATAL(nullptr, "a==NULL");
  if (a->nvec > a->maxnvec || a->vlen > a->maxvlen) SPMAT_FATAL(a->errhdl, "%s", "");
  spmat *at = *pat;
  const int nvec = a->nvec, vlen = a->vlen;

  if (!at) {
    at = spmat_make(a->memman, a->errhdl, a->maxvlen, a->maxnvec);
    if (!at) return 0;
    if (!spmat_alloc(at, a->maxsze)) {
      spmat_free(&at);
      return 0;
    }
    at->nvec = vlen;
    at->vlen = nvec;
    inplace = 0;
  } else if (inplace) {
    if (nvec != at->vlen) SPMAT_FATAL(at->errhdl, "spmat_getnvec(a)!=spmat_getvlen(at)");
    if (vlen != at->nvec) SPMAT_FATAL(at->errhdl, "spmat_getvlen(a)!=spmat_getnvec(at)");
  } else {
    if (at->nvec < vlen) SPMAT_FATAL(at->errhdl, "spmat_getvlen(a)>spmat_getnvec(at)");
    at->nvec = vlen;
    at->vlen = nvec;
  }

  int32_t *tb = at->ptrb, *te = at->ptre;
  if (inplace) {
    int ffree = 0;
    for (int r = 0; r < vlen; ++r)
      if (te[r] > ffree) ffree = te[r];
    at->ffree = ffree;
    /* The kept slots must hold every row of a: take one slot per entry off
     * the room first, so that a row without room never writes into its
     * neighbour. */
    for (int j = 0; j < nvec; ++j)
      for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
        int r = a->sub[k];
        if (--te[r] < tb[r]) SPMAT_FATAL(at->errhdl, "inplace: no room in vector %d", r);
      }
    for (int r = 0; r < vlen; ++r) te[r] = tb[r];
  } else {
    for (int r = 0; r < vlen; ++r) te[r] = 0;
    for (int j = 0; j < nvec; ++j)
      for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) te[a->sub[k]] += 1;
    int pos = at->fpos;
    for (int r = 0; r < vlen; ++r) {
      int cnt = te[r];
      tb[r] = te[r] = pos;
      pos += cnt;
    }
    at->ffree = pos;
  }
  if (at->ffree > at->maxsze)
    SPMAT_FATAL(at->errhdl, "inplace: %d at->ffree>at->maxsze i.e. %d>%d", inplace, at->ffree,
                at->maxsze);

  for (int p = 0; p < nvec; ++p) {
    int j = order ? order[p] : p;
    int idx = order && renumber ? p : j;
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      int r = a->sub[k];
      int q = te[r]++;
      at->sub[q] = idx;
      at->val[q] = a->val[k];
    }
  }
  *pat = at;
  return 1;
}
