/*
 * Keeps a sparse matrix as cross-linked row and column lists over slots carved from the caller's
 * arrays. Making it empties the lists; insertion and removal then update both lists of an element
 * in constant time and pass slots through a last-in, first-out free list.
 */
#include "prslv/prslv_matlnk.h"


matlnk *matlnk_make(memman *mm, errhdl *eh, int m, int n, int cap, int iwsz, int32_t *iw,
                    int *irestsz, int32_t **irest, int dwsz, double *dw, int *drestsz,
                    double **drest) {
  const int64_t ineed = (int64_t)m + n + 6 * (int64_t)cap;
  if (iwsz < ineed) syserr_workspace(eh, "elimin", "matlnk_make", 1, 0, ineed, iwsz);
  if (dwsz < cap) syserr_workspace(eh, "elimin", "matlnk_make", 0, 1, cap, dwsz);
  matlnk *ml = nullptr;
  if (!memman_alloc0(mm, &ml, 1)) return nullptr;
  ml->m = m;
  ml->n = n;
  ml->cap = cap;
  ml->fresh = cap;
  ml->freehead = cap;
  ml->nfree = 0;
  ml->rowhead = iw;
  ml->rowprev = ml->rowhead + m;
  ml->rownext = ml->rowprev + cap;
  ml->rowidx = ml->rownext + cap;
  ml->colidx = ml->rowidx + cap;
  ml->colhead = ml->colidx + cap;
  ml->colprev = ml->colhead + n;
  ml->colnext = ml->colprev + cap;
  ml->val = dw;
  for (int i = 0; i < m; ++i) ml->rowhead[i] = cap;
  for (int j = 0; j < n; ++j) ml->colhead[j] = cap;
  *irestsz = iwsz - (int)ineed;
  *irest = iw + ineed;
  *drestsz = dwsz - cap;
  *drest = dw + cap;
  return ml;
}

int matlnk_insert(matlnk *ml, int i, int j, double value) {
  const int nil = ml->cap;
  int e;
  if (ml->nfree > 0) {
    e = ml->freehead;
    ml->freehead = ml->rownext[e];
    --ml->nfree;
  } else if (ml->fresh > 0) {
    // Fresh slots go out in ascending order: with cap = 5, fresh = 5 gives slot 0, then fresh = 4
    // gives slot 1.
    e = nil - ml->fresh;
    --ml->fresh;
  } else {
    return 0;
  }
  ml->rowidx[e] = i;
  ml->colidx[e] = j;
  ml->val[e] = value;
  ml->rowprev[e] = nil;
  ml->rownext[e] = ml->rowhead[i];
  if (ml->rowhead[i] != nil) ml->rowprev[ml->rowhead[i]] = e;
  ml->rowhead[i] = e;
  ml->colprev[e] = nil;
  ml->colnext[e] = ml->colhead[j];
  if (ml->colhead[j] != nil) ml->colprev[ml->colhead[j]] = e;
  ml->colhead[j] = e;
  return 1;
}

void matlnk_remove(matlnk *ml, int e) {
  const int nil = ml->cap;
  // All four neighbours are read first, because rownext[e] is reused below as the free-list link.
  // A caller walking a row must likewise fetch the next element before removing the current one.
  const int rp = ml->rowprev[e], rn = ml->rownext[e], cp = ml->colprev[e], cn = ml->colnext[e];
  if (rp != nil) ml->rownext[rp] = rn;
  else ml->rowhead[ml->rowidx[e]] = rn;
  if (rn != nil) ml->rowprev[rn] = rp;
  if (cp != nil) ml->colnext[cp] = cn;
  else ml->colhead[ml->colidx[e]] = cn;
  if (cn != nil) ml->colprev[cn] = cp;
  ml->rownext[e] = ml->freehead;
  ml->freehead = e;
  ++ml->nfree;
}

void matlnk_free(memman *mm, matlnk **ml) {
  // Only the record is released; the arrays stay with the caller.
  if (*ml) memman_freep(mm, ml);
  *ml = nullptr;
}
