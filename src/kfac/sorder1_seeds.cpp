/* Separator candidates of a group: the top of the tree that the group's
 * adjacency forms in node order, or the tail of the node order with its
 * neighbours. */
#include <algorithm>

#include "kfac/sorder1.h"

namespace {

/* Links are stored as node + 1 so that 0 means none. */
constexpr int32_t NONE = 0;

/* The last node below y on the ascending chain link[] from a (a < y).  As
 * chains only gain nodes, a node once above c stays above it: skip[c]
 * (node + 1, or NONE) keeps such a node, the walk jumps there while it lies
 * below y, and the nodes passed then remember where the walk ended.  On a
 * grid a plain walk would cross a whole front of nodes each time. */
int chain_find(const int32_t *link, int32_t *skip, int a, int y) {
  const int a0 = a;
  for (;;) {
    if (skip[a] != NONE && skip[a] - 1 < y) {
      a = skip[a] - 1;
      continue;
    }
    const int32_t an = link[a];
    if (an == NONE || an - 1 >= y) break;
    a = an - 1;
  }
  for (int c = a0; c != a;) {
    const int nx = skip[c] != NONE && skip[c] - 1 < y ? skip[c] - 1 : link[c] - 1;
    skip[c] = a + 1;
    c = nx;
  }
  return a;
}

/* Inserts y into the ascending chain link[] after the last node below it,
 * searching from cur when cur < y, else from base (base < y). */
void chain_insert(int32_t *link, int32_t *skip, int base, int cur, int y) {
  const int a = chain_find(link, skip, cur < y ? cur : base, y);
  link[y] = link[a];
  link[a] = y + 1;
}

/* Merges the ascending up chain that starts at y into the one running
 * through a (a < y); stops where the chains meet or one of them ends. */
void chain_merge(int32_t *up, int32_t *skip, int a, int y) {
  int b = y;
  a = chain_find(up, skip, a, b);
  for (;;) {
    const int32_t an = up[a];
    if (an == NONE) {
      up[a] = b + 1;
      return;
    }
    const int x = an - 1;
    if (x == b) return;
    if (x < b) {
      a = x;
      continue;
    }
    up[a] = b + 1;
    a = b;
    b = x;
  }
}

}  // namespace

void sord_seedtree(int n, int label, sordgraph *g, int *stage, const int *w, int *G, int k,
                   int *count, int *work) {
  if (k == 0) return;
  int32_t *next = work, *seen = work + n, *skip = work + 2 * (int64_t)n,
          *up = work + 3 * (int64_t)n, *nskip = work + 6 * (int64_t)n;
  int64_t *acc = reinterpret_cast<int64_t *>(work + 4 * (int64_t)n);
  std::sort(G, G + k);
  for (int i = 0; i < k; ++i) {
    const int v = G[i];
    stage[v] = label;
    seen[v] = up[v] = next[v] = skip[v] = nskip[v] = NONE;
    acc[v] = w[v];
  }
  const int32_t *adj = g->adj, *nv = g->nv;

  /* Every node not reached from a smaller one starts a walk over the
   * larger neighbours; the nodes it reaches join its ascending up chain,
   * and chains met on the way are merged into it. */
  for (int i = 0; i < k; ++i) {
    const int v = G[i];
    if (seen[v] != NONE || up[v] != NONE) continue;
    for (int x = v; x >= 0; x = next[x] - 1) {
      int pcur = x, ucur = x;
      const int32_t p0 = g->start[x] + 1, p1 = g->start[x] + g->len[x] - g->elen[x];
      for (int32_t r = p0; r < p1; ++r) {
        const int y = adj[r];
        if (y <= x || nv[y] < 0 || stage[y] != label) continue;
        if (seen[y] == NONE) {
          chain_insert(next, nskip, x, pcur, y);
          seen[y] = v + 1;
          chain_insert(up, skip, x, ucur, y);
          pcur = ucur = y;
        } else {
          chain_merge(up, skip, ucur < y ? ucur : x, y);
          ucur = y;
        }
      }
    }
  }

  /* Subtree weights.  Up links run from smaller to larger nodes, none ends
   * at the start of a walk and every other node lies above one, so one
   * pass in ascending order, each node adding its finished weight to the
   * node above it, sums every subtree. */
  for (int i = 0; i < k; ++i) {
    const int x = G[i];
    seen[x] = NONE;
    if (up[x] != NONE) acc[up[x] - 1] += acc[x];
  }

  int64_t kept = 0, dropmax = 0;
  int dropped = 0;
  for (int i = k - 1; i >= 0; --i) {
    const int x = G[i];
    if (acc[x] > kept / 2 && acc[x] > dropmax) {
      kept += w[x];
    } else {
      stage[x] = 0;
      ++dropped;
      dropmax = std::max(dropmax, acc[x]);
    }
  }
  *count = k - dropped;
}

void sord_seedtail(int n, int label, sordgraph *g, int *stage, const int *w, int *G, int k,
                   int *count, int *work) {
  if (k == 0) return;
  int32_t *t = work, *elist = work + n, *m = work + 2 * (int64_t)n;
  std::sort(G, G + k);
  int heavy = G[0], light = G[0];
  for (int i = 0; i < k; ++i) {
    const int v = G[i];
    stage[v] = label;
    m[v] = t[v] = 0;
    if (w[v] >= w[heavy]) heavy = v;
    if (w[v] <= w[light]) light = v;
  }
  const int32_t *adj = g->adj, *nv = g->nv;
  int marked = 0, ne = 0;
  auto take = [&](int u) {
    if (m[u] != 2) {
      m[u] = 2;
      ++marked;
    }
  };
  for (int i = std::min(5 * (int64_t)k / 6, (int64_t)k - 1); i < k; ++i) {
    const int v = G[i];
    take(v);
    const int32_t p0 = g->start[v] + 1, p2 = g->start[v] + g->len[v], p1 = p2 - g->elen[v];
    for (int32_t r = p0; r < p1; ++r) {
      const int u = adj[r];
      if (nv[u] >= 0 && stage[u] == label) take(u);
    }
    for (int32_t r = p1; r < p2; ++r) {
      const int E = adj[r];
      if (nv[E] != -2 || t[E] != 0) continue;
      t[E] = 1;
      elist[ne++] = E;
      const int32_t *mem = adj + g->start[E];
      for (int32_t j = 1; j < g->len[E]; ++j) {
        const int u = mem[j];
        if (nv[u] >= 0 && stage[u] == label) take(u);
      }
    }
  }
  for (int i = 0; i < ne; ++i) t[elist[i]] = 0;
  if (marked == k && heavy != light) m[light] = 1;
  int c = 0;
  for (int i = 0; i < k; ++i) {
    const int v = G[i];
    if (m[v] == 2)
      ++c;
    else
      stage[v] = 0;
  }
  *count = c;
}
