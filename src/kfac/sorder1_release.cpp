/* Release of a waiting stage: its variables become current.  While they
 * waited, their lists were only extended by the new elements; here they
 * are cleaned, elements that a larger one covers are absorbed, equal lists
 * merge and every variable gets its score. */
#include <cstring>
#include <cstdlib>

#include "kfac/sorder1.h"

int sord_release(sordgraph *g, pqueue *q, int count, int32_t *list, int32_t *work, int flag,
                 memman *mm) {
  const int n = g->n;
  int32_t *adj = g->adj, *nv = g->nv, *tag = g->tag, *stage = g->stage, *size = g->size;
  /* released lists drop entries one-sidedly: the cached sums end here */
  g->vdeg = nullptr;
  g->vskip = 0;
  g->sskip = 0;
  if (g->later)
    /* the released variables leave their elements' later weights */
    for (int j = 0; j < count; ++j) {
      const int v = list[j];
      if (nv[v] < 0) continue;
      const int32_t p2 = g->start[v] + g->len[v];
      for (int32_t r = p2 - g->elen[v]; r < p2; ++r)
        if (nv[adj[r]] == -2) g->later[adj[r]] -= nv[v] + 1;
    }
  for (int E = n; E < n + g->nextra; ++E) tag[E] = 0;

  int f = 0, R = 0, X = 0, nw = 0;
  for (int j = 0; j < count; ++j) {
    const int v = list[j];
    const int32_t mark = j + 1;
    if (tag[v] == 0) work[nw++] = v;
    tag[v] = mark;
    const bool reach = flag != 0 || stage[v] == g->laststage;
    const int32_t p0 = g->start[v] + 1, p2 = g->start[v] + g->len[v], p1 = p2 - g->elen[v];
    int32_t we = p1;
    for (int32_t r = p1; r < p2; ++r) {
      const int32_t F = adj[r];
      if (nv[F] != -2 || abs(tag[F]) == mark) continue;
      if (tag[F] == 0) {
        if (F < n) {
          pqueue_ins(q, F, size[F]);
          ++R;
        } else {
          ++X;
        }
      }
      adj[we++] = F;
      tag[F] = F >= n ? -mark : mark;
      if (reach) {
        const int32_t *m = adj + g->start[F];
        for (int32_t t = 1; t < g->len[F]; ++t) {
          const int32_t u = m[t];
          if (nv[u] == -1 || abs(tag[u]) == mark) continue;
          if (tag[u] == 0) work[nw++] = u;
          tag[u] = mark;
        }
      }
    }
    const int32_t ke = we - p1;
    int32_t wv = p0;
    for (int32_t r = p0; r < p1; ++r) {
      const int32_t u = adj[r];
      if (nv[u] >= 0 && abs(tag[u]) != mark) adj[wv++] = u;
    }
    memmove(adj + wv, adj + p1, (size_t)ke * sizeof(int32_t));
    const int32_t newlen = 1 + (wv - p0) + ke;
    g->live -= g->len[v] - newlen;
    g->len[v] = newlen;
    g->elen[v] = ke;
    if (ke == 0) {
      list[j] = list[f];
      list[f] = v;
      ++f;
    }
  }

  if (X > 0) {
    int x = 0;
    for (int E = n; E < n + g->nextra; ++E)
      if (nv[E] == -2 && tag[E] < 0) {
        list[count + R + x++] = E;
        tag[E] = 0;
      }
    X = x;
  }
  for (int i = 0; i < nw; ++i) tag[work[i]] = 0;
  for (int j = 0; j < count; ++j) {
    tag[list[j]] = 0;
    work[j] = list[j];
  }
  if (X > 0) memmove(list, list + count + R, (size_t)X * sizeof(int32_t));

  if (R + X > 0) {
    /* Room behind the store for the touched elements (at most R + X) and
     * the supervariable scratch (longest list or group, at most n + R + X). */
    const int64_t room = (int64_t)n + 2 * ((int64_t)R + X) + 2;
    if (g->used + room > g->adjcap) {
      int64_t cap = (int64_t)g->adjcap + room + g->adjcap / 10;
      if (!sord_grow(g, cap, mm) || g->used + room > g->adjcap) return 0;
      adj = g->adj;
    }
    /* Real elements largest first; their marks are cleared so that the
     * element loop below sees every element it has not handled as new. */
    for (int i = 0; i < R; ++i) {
      int F = 0, p = 0;
      pqueue_tomin(q, &F, &p);
      pqueue_remove(q, F);
      tag[F] = 0;
      list[X + R - 1 - i] = F;
    }
    int32_t *G = list + X + R;
    for (int ei = 0; ei < X + R; ++ei) {
      const int E = list[ei];
      if (nv[E] != -2) continue;
      int64_t later = 0;
      int ng = 0;
      const int32_t *m = adj + g->start[E];
      for (int32_t t = 1; t < g->len[E]; ++t) {
        const int32_t u = m[t];
        if (nv[u] < 0) continue;
        if (stage[u] > g->curstage) {
          later += nv[u] + 1;
        } else if (tag[u] == 0) {
          tag[u] = E + 1;
          G[ng++] = u;
        }
      }
      if (ng == 0) continue;
      tag[E] = (int32_t)later + 1;
      int32_t *tl = adj + g->used;
      int nt = 0;
      for (int k = 0; k < ng; ++k) {
        const int u = G[k];
        const int32_t p2 = g->start[u] + g->len[u], p1 = p2 - g->elen[u];
        for (int32_t r = p1; r < p2; ++r) {
          const int32_t F = adj[r];
          if (nv[F] != -2 || tag[F] != 0) continue;
          int64_t in = 0, outl = 0;
          const int32_t *fm = adj + g->start[F];
          for (int32_t t = 1; t < g->len[F]; ++t) {
            const int32_t x = fm[t];
            if (nv[x] < 0) continue;
            if (tag[x] == E + 1)
              in += nv[x] + 1;
            else if (stage[x] > g->curstage)
              outl += nv[x] + 1;
          }
          if (in == size[F]) {
            nv[F] = -1;
            adj[g->start[F]] = n + 1 + g->nextra;
            g->live -= g->len[F];
            g->len[F] = 0;
            tag[F] = 0;
            stage[F] = 0;
          } else {
            tag[F] = (int32_t)-in;
            stage[F] = (int32_t)-outl;
            tl[nt++] = F;
          }
        }
      }
      if (ng < SORD_SVLIMIT) sord_supervars(ng, G, g, tl + nt, nullptr);
      sord_rescore(ng, G, g, q, tag);
      for (int t = 0; t < nt; ++t) tag[tl[t]] = 0;
      tag[E] = 0;
    }
    for (int i = f; i < count; ++i) tag[work[i]] = 0;
  }
  sord_rescore(f, work, g, q, tag);
  return 1;
}

void sord_laterweights(sordgraph *g) {
  const int32_t *nv = g->nv, *stage = g->stage;
  for (int E = 0; E < g->n + g->nextra; ++E) {
    if (nv[E] != -2) continue;
    const int32_t *m = g->adj + g->start[E];
    int64_t w = 0;
    for (int32_t t = 1; t < g->len[E]; ++t)
      if (nv[m[t]] >= 0 && stage[m[t]] > g->curstage) w += nv[m[t]] + 1;
    g->later[E] = (int32_t)w;
  }
}
