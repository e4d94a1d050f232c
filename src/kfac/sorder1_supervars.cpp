/* Indistinguishable variables: lists equal word for word merge into one
 * supervariable.  Lists are canonical (built sorted, later only shortened
 * and extended by the same element at the end of all members), so equal
 * adjacency shows as equal lists. */
#include <cstring>

#include "kfac/sorder1.h"

namespace {

/* Live current variables; with plain scores every variable is current
 * (the plain list cleaning knows no stages either). */
inline bool takespart(const sordgraph *g, int v) {
  return g->nv[v] >= 0 && (!g->staged || g->stage[v] <= g->curstage);
}

/* Independent twins keep their flag only while alone: a merge would mix
 * adjacent and non-adjacent pairs inside one supervariable. */
inline bool flaggedtwins(const sordgraph *g, int v) {
  return g->nv[v] >= 1 && g->last[g->next[v]] < 0;
}

inline bool samelist(const sordgraph *g, int a, int b) {
  if (g->len[a] != g->len[b]) return false;
  const int32_t *x = g->adj + g->start[a], *y = g->adj + g->start[b];
  for (int32_t k = g->len[a] - 1; k >= 1; --k)
    if (x[k] != y[k]) return false;
  return true;
}

/* Whether two of the sums of the lists of a[cnt] are equal. */
inline bool equalsums(const int32_t *a, int cnt, const uint32_t *sums) {
  if (cnt > 16) return true;
  for (int i = 1; i < cnt; ++i)
    for (int j = 0; j < i; ++j)
      if (sums[a[i]] == sums[a[j]]) return true;
  return false;
}

inline int32_t firstentry(const sordgraph *g, int v) {
  return g->len[v] > 1 ? g->adj[g->start[v] + 1] : -1;
}

}  // namespace

uint32_t sord_listsum(int v, const sordgraph *g) {
  const int32_t *l = g->adj + g->start[v];
  uint32_t h = (uint32_t)g->len[v];
  for (int32_t k = 1; k < g->len[v]; ++k) h += (uint32_t)l[k];
  return h;
}

int sord_distinctsums(int count, const int32_t *list, const sordgraph *g, uint32_t *table,
                      int64_t cap) {
  int bits = 1;
  while (bits < 31 && ((int64_t)1 << bits) < 2 * (int64_t)count) ++bits;
  const int64_t tsize = (int64_t)1 << bits;
  if (tsize > cap) return 0;
  /* Open addressing; a sum equal to the empty mark counts as a repeat. */
  constexpr uint32_t empty = 0xffffffffu;
  const uint32_t mask = (uint32_t)tsize - 1;
  std::memset(table, 0xff, (size_t)tsize * sizeof(uint32_t));
  for (int k = 0; k < count; ++k) {
    const int v = list[k];
    if (!takespart(g, v)) continue;
    const uint32_t s = (uint32_t)g->size[v];
    if (s == empty) return 0;
    uint32_t h = (s * 2654435761u) >> (32 - bits);
    while (table[h] != empty) {
      if (table[h] == s) return 0;
      h = (h + 1) & mask;
    }
    table[h] = s;
  }
  return 1;
}

int sord_supervars(int count, const int32_t *list, sordgraph *g, int32_t *work, pqueue *q) {
  for (int k = 0; k < count; ++k)
    if (takespart(g, list[k])) g->size[list[k]] = (int32_t)sord_listsum(list[k], g);
  return sord_supervars_summed(count, list, g, work, q);
}

int sord_supervars_summed(int count, const int32_t *list, sordgraph *g, int32_t *work,
                          pqueue *q) {
  int32_t *len = g->len, *size = g->size, *nv = g->nv;
  if (count < 2) return 0;
  uint32_t nb = 1; /* buckets: a power of two not above count */
  while (nb * 2 <= (uint32_t)count) nb *= 2;
  /* Buckets by list sum, so that a bucket rarely holds lists that differ;
   * work[h] holds first member + 1 while they are built.  Chains run
   * through size: the first member holds ~second, later members hold
   * following + 1, 0 ends a chain. */
  uint32_t *sums = g->svsum;
  for (int k = 0; k < count; ++k) {
    int v = list[k];
    if (takespart(g, v)) {
      if (sums) sums[v] = (uint32_t)size[v];
      size[v] = (int32_t)(((uint32_t)size[v] * 2654435761u >> 7) & (nb - 1));
      work[size[v]] = 0;
    }
  }
  for (int k = 0; k < count; ++k) {
    int v = list[k];
    if (!takespart(g, v)) continue;
    int32_t &h = work[size[v]];
    if (h == 0) {
      h = v + 1;
      size[v] = 0;
    } else {
      int f = h - 1;
      size[v] = size[f] < 0 ? ~size[f] + 1 : 0;
      size[f] = ~v;
    }
  }
  const int32_t dead = g->n + 1 + g->nextra;
  int merged = 0;
  for (int k = 0; k < count; ++k) {
    int v = list[k];
    if (!takespart(g, v) || size[v] >= 0) continue;
    int cnt = 0;
    work[cnt++] = v;
    for (int x = ~size[v];;) {
      work[cnt++] = x;
      if (size[x] <= 0) break;
      x = size[x] - 1;
    }
    size[v] = 0;
    /* Equal lists have equal sums: a bucket without two equal sums has
     * nothing to merge. */
    if (sums && !equalsums(work, cnt, sums)) continue;
    int gend = 0;
    for (int i = 0; i < cnt; ++i) {
      int a = work[i];
      if (nv[a] < 0) continue;
      if (i >= gend) {
        /* members with a's length and first entry move right behind a */
        int32_t fa = firstentry(g, a);
        int j = i + 1;
        for (int t = i + 1; t < cnt; ++t)
          if (firstentry(g, work[t]) == fa && len[work[t]] == len[a]) {
            int32_t tmp = work[j];
            work[j] = work[t];
            work[t] = tmp;
            ++j;
          }
        gend = j;
      }
      if (flaggedtwins(g, a)) continue;
      bool grown = false;
      for (int t = i + 1; t < gend; ++t) {
        int b = work[t];
        if (nv[b] < 0 || flaggedtwins(g, b) || !samelist(g, a, b)) continue;
        /* a's neighbours see a heavier a and b gone */
        if (!grown && sord_keptsums(g)) sord_stalenbrs(a, g);
        grown = true;
        g->adj[g->start[b]] = dead;
        g->stage[a] = g->curstage - 1;
        g->next[g->last[a]] = b;
        g->last[a] = g->last[b];
        nv[a] += nv[b] + 1;
        nv[b] = -1;
        if (q && q->inq[b]) pqueue_remove(q, b);
        g->live -= len[b];
        len[b] = 0;
        ++merged;
      }
    }
  }
  return merged;
}
