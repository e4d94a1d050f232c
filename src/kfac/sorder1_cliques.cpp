/* Clique elements from long columns of A.
 *
 * In the pattern of A·D·Aᵀ every column of A is a clique of the rows it
 * touches.  A long column is entered as an element, as if a node outside
 * the graph had been eliminated: its members drop one another from their
 * lists and list the element instead, so the scores see the clique once. */
#include <algorithm>
#include <cstdlib>

#include "kfac/sorder1.h"

namespace {

/* Every member lists all the others: otherwise the column is no clique of
 * the graph, and an element would add edges (and find no room in place). */
bool isclique(const sordgraph *g, const int32_t *mem, int m) {
  const int32_t *adj = g->adj, *tag = g->tag;
  for (int k = 0; k < m; ++k) {
    const int x = mem[k];
    const int32_t *l = adj + g->start[x];
    int hits = 0;
    for (int32_t t = 1; t < g->len[x]; ++t)
      if (tag[l[t]] == 1 && g->nv[l[t]] >= 0) ++hits;
    if (hits != m - 1) return false;
  }
  return true;
}

}  // namespace

void sord_colcliques(int n, sordgraph *g, const spmat *A, const int *colflag, const int *colsel,
                     memman *mm) {
  g->nextra = 0;
  const int nvec = spmat_getnvec(A);
  if (nvec <= 0) return;
  /* only the first ncols pairs are read, each written first */
  sord_pair *cols = memman_allocn<sord_pair>(mm, (size_t)nvec);
  if (!cols) return;
  const int64_t thr = std::max<int64_t>(10, 3 * (int64_t)(spmat_getmaxsze(A) / nvec));
  const int32_t *ptrb = A->ptrb, *ptre = A->ptre;
  int ncols = 0;
  /* Long columns are few: blocks of short ones are passed over by their
   * longest length, a loop the compiler vectorizes. */
  constexpr int BLOCK = 16;
  for (int j0 = 0; j0 < nvec; j0 += BLOCK) {
    const int j1 = std::min(nvec, j0 + BLOCK);
    int longest = 0;
    for (int j = j0; j < j1; ++j) longest = std::max(longest, ptre[j] - ptrb[j]);
    if (longest < thr) continue;
    for (int j = j0; j < j1; ++j) {
      const int l = ptre[j] - ptrb[j];
      if (l < thr || (colflag && colflag[j] != 0) || (colsel && colsel[j] >= 0)) continue;
      cols[ncols++] = sord_pair{j, l};
    }
  }
  qsort(cols, (size_t)ncols, sizeof(sord_pair), sord_cmpkeydesc);

  int32_t *nv = g->nv, *size = g->size, *tag = g->tag, *len = g->len;
  for (int c = 0; c < ncols; ++c) {
    const int j = cols[c].item, l = cols[c].key;
    if ((int64_t)g->adjcap - g->used < (int64_t)l + 1) break;
    int32_t *adj = g->adj;
    /* Candidates behind the future header at used. */
    int32_t *cand = adj + g->used + 1;
    int m = 0, p = -1;
    int64_t W = 0;
    for (int32_t k = A->ptrb[j]; k < A->ptre[j]; ++k) {
      const int r = A->sub[k];
      if (r < 0 || r >= n || nv[r] < 0 || size[r] < 0) continue;
      cand[m++] = r;
      W += nv[r] + 1;
      if (p < 0 || len[r] < len[p]) p = r;
    }
    if (W > 20 && m >= 10) {
      /* Extension pairs {node, count} live behind the candidate list; the
       * nodes added overwrite only pairs already read. */
      if ((int64_t)g->adjcap - (g->used + 1 + m) < 2 * (int64_t)len[p] + 2) break;
      for (int k = 0; k < m; ++k) tag[cand[k]] = -1;
      const int32_t *pl = adj + g->start[p];
      for (int32_t t = 1; t < len[p]; ++t)
        if (nv[pl[t]] >= 0 && tag[pl[t]] >= 0) ++tag[pl[t]];
      for (int k = 0; k < m; ++k) {
        const int x = cand[k];
        if (x == p) continue;
        const int32_t *xl = adj + g->start[x];
        for (int32_t t = 1; t < len[x]; ++t)
          if (nv[xl[t]] >= 0 && tag[xl[t]] > 0) ++tag[xl[t]];
      }
      sord_pair *ext = reinterpret_cast<sord_pair *>(cand + m);
      int ne = 0;
      for (int32_t t = 1; t < len[p]; ++t) {
        const int u = pl[t];
        if (nv[u] >= 0 && size[u] >= 0 && tag[u] == m) ext[ne++] = sord_pair{u, 0};
      }
      for (int k = 0; k < m; ++k) tag[cand[k]] = m;
      for (int i = 0; i < ne; ++i) {
        const int32_t *ul = adj + g->start[ext[i].item];
        int32_t cnt = 0;
        for (int32_t t = 1; t < len[ext[i].item]; ++t)
          if (nv[ul[t]] >= 0 && tag[ul[t]] == m) ++cnt;
        ext[i].key = cnt;
      }
      qsort(ext, (size_t)ne, sizeof(sord_pair), sord_cmpkeydesc);
      const int m0 = m;
      for (int i = 0; i < ne; ++i) {
        const int u = ext[i].item, cnt = ext[i].key;
        if (tag[u] != m) break;
        tag[u] = m + 1;
        const int32_t *ul = adj + g->start[u];
        for (int32_t t = 1; t < len[u]; ++t)
          if (nv[ul[t]] >= 0 && tag[ul[t]] == m) tag[ul[t]] = m + 1;
        cand[m++] = u;
        W += nv[u] + 1;
        if (cnt < m + 1) break;
      }
      tag[p] = 0;
      for (int32_t t = 1; t < len[p]; ++t)
        if (nv[pl[t]] >= 0) tag[pl[t]] = 0;
      for (int k = 0; k < m0; ++k) tag[cand[k]] = 0;
    }
    if (m < 2 || W <= 10) continue;
    if (g->nextra == g->maxextra) break;
    for (int k = 0; k < m; ++k) tag[cand[k]] = 1;
    if (!isclique(g, cand, m)) {
      for (int k = 0; k < m; ++k) tag[cand[k]] = 0;
      continue;
    }
    const int E = n + g->nextra;
    const int32_t s = g->used;
    adj[s] = ~E;
    len[E] = m + 1;
    g->start[E] = s;
    nv[E] = -2;
    size[E] = (int32_t)W;
    g->used += m + 1;
    g->live += m + 1;
    for (int k = 0; k < m; ++k) {
      const int x = cand[k];
      const int32_t p0 = g->start[x] + 1, p2 = g->start[x] + len[x];
      int32_t w = p0;
      for (int32_t r = p0; r < p2; ++r)
        if (tag[adj[r]] == 0) adj[w++] = adj[r];
      adj[w++] = E;
      g->live -= len[x] - (w - g->start[x]);
      len[x] = w - g->start[x];
      g->elen[x] += 1;
    }
    for (int k = 0; k < m; ++k) {
      tag[cand[k]] = 0;
      size[cand[k]] = -1;
    }
    tag[E] = 1;
    ++g->nextra;
  }
  memman_freep(mm, &cols);
}
