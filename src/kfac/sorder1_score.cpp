/* Approximate fill scores of a variable.
 *
 * With external degree D (weights of the neighbouring supervariables and
 * element sizes, overlaps counted twice) the fill of eliminating v is at
 * most D(D-1)/2 pairs; the pairs already joined inside a neighbouring
 * supervariable or element are subtracted.  Elements touched in the current
 * step carry -(their weight inside the new element) in w, so that only
 * their part outside it counts. */
#include <climits>

#include "kfac/sorder1.h"

namespace {

inline int32_t sat32(int64_t x) { return x > INT32_MAX ? INT32_MAX : (int32_t)x; }

inline int topriority(double score) {
  if (!(score > 0.0)) return 0;
  if (score > (double)SORD_MAXPRIO) return SORD_MAXPRIO;
  return (int)score;
}

/* The element part of a plain score, after the variable part's sums. */
inline int64_t elempart(int v, const sordgraph *g, int64_t deg, double acc, int *priority,
                        double *score, const int32_t *w) {
  const int32_t *adj = g->adj, *nv = g->nv, *size = g->size;
  const int64_t s = nv[v] + 1;
  const int32_t p2 = g->start[v] + g->len[v], p1 = p2 - g->elen[v];
  for (int32_t q = p1; q < p2; ++q) {
    int f = adj[q];
    if (nv[f] != -2) continue;
    int64_t x = w[f] < 0 ? (int64_t)size[f] + w[f] : (int64_t)size[f] - s;
    deg += x;
    acc += (double)x * (double)(x - 1);
  }
  double d = (double)(deg - s);
  *score = (d * (d - 1.0) - acc) / 2.0;
  *priority = topriority(*score);
  return deg;
}

/* The variable part's pair count is a sum of integers t(t-1), at most the
 * square of the part's weight.  Below a weight of EXACTWEIGHT every partial
 * sum is an integer below 2^52, which a double holds exactly: the sum kept
 * in an integer (no chain of floating-point additions) and converted once
 * has the same value.  Heavier parts are summed again in doubles. */
constexpr int64_t EXACTWEIGHT = int64_t(1) << 26;

/* Weight and pair count of the live variable part of v, added to *deg and
 * *acc (A: double, or uint64_t, which can wrap only in heavier parts than
 * EXACTWEIGHT); staged, the weight of later-stage variables goes to *ext
 * instead of their pairs. */
template <bool staged, class A>
inline void varpart(int v, const sordgraph *g, int64_t *deg, int64_t *ext, A *acc) {
  const int32_t *adj = g->adj, *nv = g->nv, *stage = g->stage;
  const int32_t p0 = g->start[v] + 1, p1 = g->start[v] + g->len[v] - g->elen[v];
  int64_t d = *deg, x = *ext;
  A a = *acc;
  for (int32_t q = p0; q < p1; ++q) {
    int u = adj[q];
    if (nv[u] < 0) continue;
    int64_t t = nv[u] + 1;
    d += t;
    if (staged && stage[u] > g->curstage)
      x += t;
    else if (!sord_bigtwins(g, u))
      a += (A)t * (A)(t - 1);
  }
  *deg = d;
  *ext = x;
  *acc = a;
}

/* The element part of a staged score after the variable part's sums: deg
 * the weight so far (v's own included), ext the weight in later stages,
 * acc the pair count. */
inline int64_t stagedelem(int v, const sordgraph *g, int64_t deg, int64_t ext, double acc,
                          int *priority, double *score, const int32_t *w) {
  const int32_t *adj = g->adj, *nv = g->nv, *size = g->size, *stage = g->stage;
  const int64_t s = nv[v] + 1;
  const int32_t p2 = g->start[v] + g->len[v];
  const int32_t p1 = p2 - g->elen[v];
  for (int32_t q = p1; q < p2; ++q) {
    int f = adj[q];
    if (nv[f] != -2) continue;
    if (w[f] < 0) {
      int64_t x = (int64_t)size[f] + w[f];
      deg += x;
      ext -= stage[f];
      acc += (double)(x + stage[f]) * (double)(x - 1);
    } else {
      int64_t x = (int64_t)size[f] - s;
      int64_t later = (int64_t)w[f] - 1;
      deg += x;
      ext += later;
      acc += (double)(x - later) * (double)(x - 1);
    }
  }
  double d = (double)(deg - s);
  double sc = (d - (double)ext) * (d - 1.0) - acc;
  *score = sc < 0.0 ? 0.0 : sc;
  *priority = topriority(*score);
  return deg;
}

/* varpart's sums for the whole variable part of v, from its own weight
 * on: in an integer where that is exact, else in doubles in list order. */
template <bool staged>
inline void varsums(int v, const sordgraph *g, int64_t *deg, int64_t *ext, double *acc) {
  const int64_t s = g->nv[v] + 1;
  int64_t d = s, x = 0;
  uint64_t pairs = 0;
  varpart<staged>(v, g, &d, &x, &pairs);
  double a = (double)pairs;
  if (d - s >= EXACTWEIGHT) {
    d = s;
    x = 0;
    a = 0.0;
    varpart<staged>(v, g, &d, &x, &a);
  }
  *deg = d;
  *ext = x;
  *acc = a;
}

}  // namespace

int64_t sord_plainscore(int v, const sordgraph *g, int *priority, double *score,
                        const int32_t *w) {
  int64_t deg, ext;
  double acc;
  varsums<false>(v, g, &deg, &ext, &acc);
  return elempart(v, g, deg, acc, priority, score, w);
}

int64_t sord_stagedscore(int v, const sordgraph *g, int *priority, double *score,
                         const int32_t *w) {
  int64_t deg, ext;
  double acc;
  varsums<true>(v, g, &deg, &ext, &acc);
  return stagedelem(v, g, deg, ext, acc, priority, score, w);
}

void sord_rescore_cached(int count, const int32_t *list, sordgraph *g, pqueue *q,
                         const int32_t *w) {
  for (int k = 0; k < count; ++k) {
    int v = list[k];
    if (g->nv[v] < 0) continue;
    int prio;
    int64_t deg;
    /* The variable part's pair count is an integer below 2^53, which the
     * double sum of the full score reaches exactly too. */
    double score;
    if (g->vdeg[v] > 0)
      deg = elempart(v, g, (int64_t)g->nv[v] + g->vdeg[v], (double)g->vacc[v], &prio, &score, w);
    else
      deg = sord_plainscore(v, g, &prio, &score, w);
    g->size[v] = sat32(deg);
    pqueue_ins(q, v, prio);
  }
}

void sord_rescore_stagedcached(int count, const int32_t *list, sordgraph *g, pqueue *q,
                               const int32_t *w) {
  for (int k = 0; k < count; ++k) {
    int v = list[k];
    if (g->nv[v] < 0 || g->stage[v] > g->curstage) continue;
    int prio;
    double score;
    int64_t deg;
    /* the cleaning's integer sums are those of varpart, and are used where
     * varpart keeps them too */
    if (g->sdeg[v] - 1 < EXACTWEIGHT)
      deg = stagedelem(v, g, (int64_t)g->nv[v] + g->sdeg[v], g->sext[v], (double)g->sacc[v],
                       &prio, &score, w);
    else
      deg = sord_stagedscore(v, g, &prio, &score, w);
    g->size[v] = sat32(deg);
    pqueue_ins(q, v, prio);
  }
}

void sord_rescore(int count, const int32_t *list, sordgraph *g, pqueue *q, const int32_t *w) {
  for (int k = 0; k < count; ++k) {
    int v = list[k];
    /* with plain scores every variable is current */
    if (g->nv[v] < 0 || (g->staged && g->stage[v] > g->curstage)) continue;
    int prio;
    double score;
    int64_t deg = g->staged ? sord_stagedscore(v, g, &prio, &score, w)
                            : sord_plainscore(v, g, &prio, &score, w);
    g->size[v] = sat32(deg);
    pqueue_ins(q, v, prio);
  }
}
