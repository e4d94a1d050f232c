/* The adjacency store: compaction and growth. */
#include <climits>

#include "kfac/sorder1.h"

void sord_compact(sordgraph *g) {
  int32_t *adj = g->adj, *len = g->len, *start = g->start, *nv = g->nv, *elen = g->elen;
  const int32_t used = g->used;
  int32_t w = 0, p = 0;
  while (p < used) {
    if (adj[p] >= 0) {
      ++p;
      continue;
    }
    const int i = ~adj[p];
    const int32_t l = len[i];
    if (p == w) {
      w += l;
      p += l;
      continue;
    }
    /* Moving down: drop the dead entries on the way.  Only a variable's
     * list has an element part (its last elen entries). */
    const bool isvar = nv[i] >= 0;
    const int32_t varend = isvar ? p + l - elen[i] : p + l;
    adj[w] = adj[p];
    int32_t q = w + 1;
    for (int32_t r = p + 1; r < p + l; ++r) {
      int32_t x = adj[r];
      if (nv[x] == -1) {
        if (isvar && r >= varend) --elen[i];
        continue;
      }
      adj[q++] = x;
    }
    start[i] = w;
    len[i] = q - w;
    g->live -= l - len[i];
    w = q;
    p += l;
  }
  g->used = w;
}

int sord_grow(sordgraph *g, int64_t newcap, memman *mm) {
  if (newcap > INT32_MAX) newcap = INT32_MAX;
  if (newcap <= g->adjcap) return 0;
  int32_t *p = static_cast<int32_t *>(memman_realloc(
      mm, g->adj, (size_t)g->adjcap * sizeof(int32_t), (size_t)newcap * sizeof(int32_t)));
  if (!p) return 0;
  g->adj = p;
  g->adjcap = (int32_t)newcap;
  return 1;
}
