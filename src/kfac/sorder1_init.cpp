/* Initial priorities, dense nodes and components. */
#include <algorithm>
#include <climits>

#include "cpub/ivector.h"
#include "kfac/sorder1.h"

namespace {

// Caps a score at INT32_MAX; there is no lower bound.
inline int32_t sat32(int64_t x) { return x > INT32_MAX ? INT32_MAX : (int32_t)x; }

// Limits t to n but never returns less than 100: for n = 20000, t = 160 stays 160 and t = 80
// becomes 100.
inline int64_t dense_threshold(int n, int64_t t) {
  int64_t m = std::min<int64_t>(n, t);
  return m <= 100 ? 100 : m;
}

/* Stage 1 for every live variable whose external degree + 1 reaches thr. */
int mark_dense(int n, sordgraph *g, int64_t thr) {
  int cnt = 0;
  for (int v = 0; v < n; ++v)
    if (g->nv[v] >= 0 && (int64_t)g->size[v] - g->nv[v] >= thr) {
      g->stage[v] = 1;
      ++cnt;
    }
  return cnt;
}

}  // namespace

void sord_initdense(int n, sordgraph *g, pqueue *q, int dense) {
  int32_t *nv = g->nv, *size = g->size, *tag = g->tag;
  g->curstage = g->topstage = 0;
  double S = 0.0;
  for (int v = 0; v < n; ++v) {
    if (nv[v] < 0) continue;
    int prio;
    double score;
    size[v] = sat32(sord_plainscore(v, g, &prio, &score, tag));
    S += (double)size[v] * (double)(nv[v] + 1);
    if (q) pqueue_ins(q, v, prio);
  }
  ivec_zero(n, g->stage);
  g->ndense = 0;
  if (dense == 0) return;

  // With n = 20000 and S = 600000 the divisor is 40000 and a = 15, so the first threshold is 160;
  // if no variable reaches it, the second try uses 100, raised from 80.
  const double divisor = n <= 10000 ? (double)n : n <= 100000 ? 2.0 * n : 4.0 * n;
  const int64_t a = (int64_t)(S / divisor);
  int64_t thr = dense_threshold(n, 10 * (a + 1));
  int cnt = mark_dense(n, g, thr);
  if (cnt == 0) {
    thr = dense_threshold(n, 5 * (a + 1));
    cnt = mark_dense(n, g, thr);
  }
  // Too many variables at a low threshold: it rises by at least 10. With thr = 120, a largest
  // value X = 180 gives 170, while X = 125 gives 130, which leaves none dense.
  if (cnt > 500 && thr < 200) {
    int64_t X = 0;
    for (int v = 0; v < n; ++v)
      if (nv[v] >= 0) X = std::max<int64_t>(X, (int64_t)size[v] - nv[v]);
    thr = std::max<int64_t>(thr + 10, std::min<int64_t>(2 * thr, X - 10));
    // mark_dense only sets marks, so the old ones must go first.
    ivec_zero(n, g->stage);
    cnt = mark_dense(n, g, thr);
  }
  g->ndense = cnt;
  g->curstage = g->topstage = 0;
  g->laststage = 1;
  if (cnt == 0 || !q) {
    g->staged = 0;
    return;
  }
  g->staged = 1;
  // Adds to tag[E] the node count of the dense members of each element; this must precede the
  // scoring below, which receives tag. Slot 0 of a list is its header.
  for (int E = n; E < n + g->nextra; ++E) {
    if (nv[E] != -2) continue;
    const int32_t *m = g->adj + g->start[E];
    for (int32_t t = 1; t < g->len[E]; ++t)
      if (nv[m[t]] >= 0 && g->stage[m[t]] != 0) tag[E] += nv[m[t]] + 1;
  }
  for (int v = 0; v < n; ++v) {
    if (nv[v] < 0) continue;
    int prio;
    double score;
    size[v] = sat32(sord_stagedscore(v, g, &prio, &score, tag));
    pqueue_ins(q, v, prio);
  }
}

void sord_initclasses(int n, sordgraph *g, pqueue *q, const int *classes) {
  int lo = INT_MAX;
  for (int v = 0; v < n; ++v) {
    if (g->nv[v] < 0) continue;
    int prio;
    double score;
    g->size[v] = sat32(sord_plainscore(v, g, &prio, &score, g->tag));
    if (q) pqueue_ins(q, v, prio);
    g->stage[v] = classes[v];
    lo = std::min(lo, classes[v]);
  }
  g->curstage = g->topstage = lo;
}

// Supervariables flagged as open twins get their size even when their stage is still closed; the
// queue takes open stages only. Testing nv[v] >= 1 first matters, as a lone variable has next[v]
// == n.
void sord_initstaged(int n, sordgraph *g, pqueue *q) {
  int prio;
  double score;
  for (int v = 0; v < n; ++v)
    if (g->nv[v] >= 1 && g->last[g->next[v]] < 0)
      g->size[v] = sat32(sord_stagedscore(v, g, &prio, &score, g->tag));
  for (int v = 0; v < n; ++v) {
    if (g->nv[v] < 0 || g->stage[v] > g->curstage) continue;
    g->size[v] = sat32(sord_stagedscore(v, g, &prio, &score, g->tag));
    pqueue_ins(q, v, prio);
  }
}

void sord_queueprio(const int *prio, sordgraph *g, pqueue *q) {
  for (int v = 0; v < g->n; ++v)
    if (g->nv[v] >= 0 && g->stage[v] <= g->curstage) pqueue_ins(q, v, prio[v]);
}

// Breadth-first search that does not pass through dense nodes, with stage doubling as the visited
// mark. Returns 1 only if there are several components and each, like the dense nodes together,
// weighs at most n / 32. With several components the stages are renumbered even when it returns 0.
int sord_compcheck(int n, sordgraph *g) {
  int32_t *nv = g->nv, *stage = g->stage, *adj = g->adj, *bfs = g->buf;
  constexpr int32_t UNSEEN = -1, DENSE = -2;
  const int nel = n + g->nextra;
  for (int v = 0; v < nel; ++v) {
    if (nv[v] >= 0)
      stage[v] = stage[v] == 1 ? DENSE : UNSEEN;
    else if (nv[v] == -2)
      stage[v] = 0; /* element not yet crossed */
  }
  int c = 0;
  bool small = true;
  for (int s = 0; s < n; ++s) {
    if (nv[s] < 0 || stage[s] != UNSEEN) continue;
    const int comp = c++;
    int64_t wt = 0;
    int head = 0, tail = 0;
    bfs[tail++] = s;
    stage[s] = comp;
    while (head < tail) {
      const int v = bfs[head++];
      wt += nv[v] + 1;
      const int32_t p0 = g->start[v] + 1, p2 = g->start[v] + g->len[v], p1 = p2 - g->elen[v];
      for (int32_t r = p0; r < p1; ++r) {
        const int u = adj[r];
        if (nv[u] >= 0 && stage[u] == UNSEEN) {
          stage[u] = comp;
          bfs[tail++] = u;
        }
      }
      for (int32_t r = p1; r < p2; ++r) {
        const int F = adj[r];
        // Each element's list is scanned once, however many variables refer to it.
        if (nv[F] != -2 || stage[F] != 0) continue;
        stage[F] = 1;
        const int32_t *m = adj + g->start[F];
        for (int32_t t = 1; t < g->len[F]; ++t) {
          const int u = m[t];
          if (nv[u] >= 0 && stage[u] == UNSEEN) {
            stage[u] = comp;
            bfs[tail++] = u;
          }
        }
      }
    }
    if (wt * 32 > n) small = false;
  }
  int64_t dw = 0;
  for (int v = 0; v < nel; ++v) {
    if (nv[v] >= 0 && stage[v] == DENSE) dw += nv[v] + 1;
    if (nv[v] == -2) stage[v] = 0;
  }
  // Without a split the component number 0 already serves as the stage, so only the dense mark
  // needs restoring.
  if (c <= 1) {
    for (int v = 0; v < n; ++v)
      if (nv[v] >= 0 && stage[v] == DENSE) stage[v] = 1;
    return 0;
  }
  for (int v = 0; v < n; ++v)
    if (nv[v] >= 0 && stage[v] == DENSE) stage[v] = c;
  if (dw > 0 && dw * 32 > n) small = false;
  // All components are open at once; the dense nodes wait in stage c.
  g->curstage = g->topstage = c - 1;
  g->laststage = c;
  return small ? 1 : 0;
}
