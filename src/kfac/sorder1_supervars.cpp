/* Indistinguishable variables: lists equal word for word merge into one
 * supervariable.  Lists are canonical (built sorted, later only shortened
 * and extended by the same element at the end of all members), so equal
 * adjacency shows as equal lists. */
#include "kfac/sorder1.h"

namespace {

inline bool takespart(const sordgraph *g, int v) {
  return g->nv[v] >= 0 && g->stage[v] <= g->curstage;
}

/* Independent twins keep their flag only while alone: a merge would mix
 * adjacent and non-adjacent pairs inside one supervariable. */
inline bool flaggedtwins(const sordgraph *g, int v) {
  return g->nv[v] >= 1 && g->last[g->next[v]] < 0;
}

inline bool samelist(const sordgraph *g, int a, int b) {
  const int32_t *x = g->adj + g->start[a], *y = g->adj + g->start[b];
  for (int32_t k = g->len[a] - 1; k >= 1; --k)
    if (x[k] != y[k]) return false;
  return true;
}

inline int32_t firstentry(const sordgraph *g, int v) {
  return g->len[v] > 1 ? g->adj[g->start[v] + 1] : -1;
}

}  // namespace

int sord_supervars(int count, const int32_t *list, sordgraph *g, int32_t *work, pqueue *q) {
  int32_t *len = g->len, *size = g->size, *nv = g->nv;
  /* Buckets by list length; work[l-1] holds first member + 1 while they are
   * built.  Chains run through size: the first member holds ~second, later
   * members hold following + 1, 0 ends a chain. */
  for (int k = 0; k < count; ++k) {
    int v = list[k];
    if (takespart(g, v)) work[len[v] - 1] = 0;
  }
  for (int k = 0; k < count; ++k) {
    int v = list[k];
    if (!takespart(g, v)) continue;
    int32_t &h = work[len[v] - 1];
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
    int gend = 0;
    for (int i = 0; i < cnt; ++i) {
      int a = work[i];
      if (nv[a] < 0) continue;
      if (i >= gend) {
        /* members with a's first entry move right behind a */
        int32_t fa = firstentry(g, a);
        int j = i + 1;
        for (int t = i + 1; t < cnt; ++t)
          if (firstentry(g, work[t]) == fa) {
            int32_t tmp = work[j];
            work[j] = work[t];
            work[t] = tmp;
            ++j;
          }
        gend = j;
      }
      if (flaggedtwins(g, a)) continue;
      for (int t = i + 1; t < gend; ++t) {
        int b = work[t];
        if (nv[b] < 0 || flaggedtwins(g, b) || !samelist(g, a, b)) continue;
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
