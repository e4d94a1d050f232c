#include "cpub/spmat_int.h"
#include "cpub/spmatext.h"

/* The kept entries are rewritten from the transpose, index by index, so
 * every kept vector comes out in ascending old-index order and every parked
 * run likewise; reading only from at lets a's storage be overwritten
 * freely. */
int spmat_compress(spmat *a, spmat *at, int nvecnew, int vlennew, const int32_t *vmap,
                   const int32_t *imap, spmatcmp **pcmp) {
  *pcmp = nullptr;
  if (a->nvec != at->vlen || a->vlen != at->nvec || a->nvec < nvecnew || a->vlen < vlennew)
    SPMAT_FATAL(a->errhdl, "%s", "");
  const int nvec = a->nvec, vlen = a->vlen;
  spmatcmp *cmp = memman_callocn<spmatcmp>(a->memman, 1);
  if (!cmp) return 0;
  if (nvec > 0) {
    cmp->parkend = memman_callocn<int32_t>(a->memman, (size_t)nvec);
    if (!cmp->parkend) {
      memman_free(a->memman, cmp);
      return 0;
    }
  }
  cmp->maxsze = a->maxsze;
  cmp->nvec = nvec;
  cmp->vlen = vlen;

  int32_t *park = cmp->parkend; /* removed counts, then run starts, then ends */
  int64_t total = 0;
  for (int j = 0; j < nvec; ++j) {
    int len = a->ptre[j] - a->ptrb[j], r = 0;
    if (vmap[j] >= nvecnew) {
      r = len;
    } else {
      for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) r += imap[a->sub[k]] >= vlennew;
    }
    park[j] = r;
    total += r;
  }
  cmp->npark = (int32_t)total;

  /* kept vectors: consecutive slots from fpos, in old (= new) order; the
   * new number never exceeds the old one, so slot j is read before any
   * later vector writes over it */
  int pos = a->fpos;
  for (int j = 0; j < nvec; ++j) {
    if (vmap[j] >= nvecnew) continue;
    int kept = a->ptre[j] - a->ptrb[j] - park[j];
    int nj = vmap[j];
    a->ptrb[nj] = a->ptre[nj] = pos;
    pos += kept;
  }
  a->maxsze -= cmp->npark;
  int start = a->maxsze;
  for (int j = 0; j < nvec; ++j) {
    int r = park[j];
    park[j] = start;
    start += r;
  }

  for (int i = 0; i < vlen; ++i) {
    const bool keepi = imap[i] < vlennew;
    for (int k = at->ptrb[i]; k < at->ptre[i]; ++k) {
      int j = at->sub[k];
      double v = at->val[k];
      if (keepi && vmap[j] < nvecnew) {
        int q = a->ptre[vmap[j]]++;
        a->sub[q] = imap[i];
        a->val[q] = v;
      } else {
        int q = park[j]++;
        a->sub[q] = i;
        a->val[q] = v;
      }
    }
  }

  a->nvec = nvecnew;
  a->vlen = vlennew;
  a->ffree = nvecnew > 0 ? a->ptre[nvecnew - 1] : a->fpos;
  at->nvec = vlennew;
  at->vlen = nvecnew;
  spmat_transpose(a, nullptr, 0, 0, &at);
  *pcmp = cmp;
  return 1;
}

int spmat_uncompress(spmat *a, spmat *at, const int32_t *vinv, const int32_t *iinv,
                     spmatcmp **pcmp) {
  spmatcmp *cmp = *pcmp;
  if (!cmp) return 1;
  if (a->nvec != at->vlen || a->vlen != at->nvec || at->maxnvec < cmp->vlen)
    SPMAT_FATAL(a->errhdl, "%s", "");
  const int nvec = a->nvec, ovec = cmp->nvec, olen = cmp->vlen;
  const int32_t *parkend = cmp->parkend;
  const int parkfirst = cmp->maxsze - cmp->npark;

  int32_t *tb = at->ptrb, *te = at->ptre;
  for (int i = 0; i < olen; ++i) te[i] = 0;
  for (int j = 0; j < nvec; ++j)
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) te[iinv[a->sub[k]]] += 1;
  for (int k = parkfirst; k < cmp->maxsze; ++k) te[a->sub[k]] += 1;
  int pos = at->fpos;
  for (int i = 0; i < olen; ++i) {
    int cnt = te[i];
    tb[i] = te[i] = pos;
    pos += cnt;
  }
  if (pos > at->maxsze) SPMAT_FATAL(a->errhdl, "%s", "");
  at->ffree = pos;

  for (int j = 0; j < nvec; ++j) {
    int oj = vinv[j];
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      int q = te[iinv[a->sub[k]]]++;
      at->sub[q] = oj;
      at->val[q] = a->val[k];
    }
  }
  int k = parkfirst;
  for (int j = 0; j < ovec; ++j)
    for (; k < parkend[j]; ++k) {
      int q = te[a->sub[k]]++;
      at->sub[q] = j;
      at->val[q] = a->val[k];
    }

  at->nvec = olen;
  at->vlen = ovec;
  a->nvec = ovec;
  a->vlen = olen;
  a->maxsze = cmp->maxsze;
  spmat_transpose(at, nullptr, 0, 0, &a);

  memman_freep(a->memman, &cmp->parkend);
  memman_free(a->memman, cmp);
  *pcmp = nullptr;
  return 1;
}
