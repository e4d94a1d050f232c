/* Multisector by recursive bisection: groups are bisected depth first on
 * one list until they are small; the separators are stacked above it. */
#include <algorithm>
#include <climits>
#include <cstring>

#include "cpub/ivector.h"
#include "kfac/sorder1.h"
#include "kfac/sorder1_sep.h"

namespace {

inline int32_t sat32(int64_t x) { return x > INT32_MAX ? INT32_MAX : (int32_t)x; }

/* Members of the set being split wait under this stage. */
constexpr int32_t UNSEEN = INT32_MIN;

}  // namespace

void sord_components(int n, sordgraph *g, int *stage, const int *wt, int *label, int *count,
                     int *L, int k, int *tmp, int64_t *cw) {
  int32_t *mark = tmp, *queue = tmp + n;
  const int32_t *adj = g->adj, *nv = g->nv;
  const int lab = *label;
  int na = 0;
  for (int i = 0; i < k; ++i) {
    if (stage[L[i]] == lab)
      ++na;
    else
      stage[L[i]] = UNSEEN;
  }
  const int nc0 = k - na;
  for (int i = 0, j = nc0; i < k; ++i)
    if (stage[L[i]] == lab) queue[j++] = L[i];

  int nc = 0, tail = 0;
  for (int i = 0; i < k; ++i) {
    const int s = L[i];
    if (stage[s] != UNSEEN) continue;
    const int comp = nc++;
    int64_t w = 0;
    int head = tail;
    stage[s] = comp;
    queue[tail++] = s;
    auto see = [&](int u) {
      if (nv[u] >= 0 && stage[u] == UNSEEN) {
        stage[u] = comp;
        queue[tail++] = u;
      }
    };
    while (head < tail) {
      const int v = queue[head++];
      w += wt ? wt[v] : nv[v] + 1;
      const int32_t p0 = g->start[v] + 1, p2 = g->start[v] + g->len[v], p1 = p2 - g->elen[v];
      for (int32_t r = p0; r < p1; ++r) see(adj[r]);
      for (int32_t r = p1; r < p2; ++r) {
        const int E = adj[r];
        if (nv[E] != -2 || mark[E]) continue;
        mark[E] = 1;
        const int32_t *m = adj + g->start[E];
        for (int32_t t = 1; t < g->len[E]; ++t) see(m[t]);
      }
    }
    if (cw) cw[comp] = w;
  }
  /* Elements are marked only from the lists of component nodes. */
  for (int i = 0; i < nc0; ++i) {
    const int v = queue[i];
    const int32_t p2 = g->start[v] + g->len[v];
    for (int32_t r = p2 - g->elen[v]; r < p2; ++r) mark[adj[r]] = 0;
  }
  const int out = std::max(nc, 2);
  for (int i = nc0; i < k; ++i) stage[queue[i]] = out;
  std::memcpy(L, queue, (size_t)k * sizeof(int));
  if (cw) {
    for (int c = nc; c < out; ++c) cw[c] = 0;
    if (nc == 1) cw[0] = cw[1] = 0;
  }
  *label = out;
  *count = na;
}

namespace {

/* Regions of the bisection's work. */
struct bisectwork {
  int32_t *ctmp;  /* 2n: components */
  int64_t *cw;    /* n + 2: component weights */
  int32_t *split; /* sord_initsplitwork(n) */
  int32_t *sep;   /* sord_seprefwork(n) */
  int32_t *saved; /* n: the separator of the first attempt */
};

int64_t bisectlayout(int n, int *work, bisectwork *b) {
  sord_carver c{work};
  b->ctmp = c.take(2 * (int64_t)n);
  b->cw = c.take64((int64_t)n + 2);
  b->split = c.take(sord_initsplitwork(n));
  b->sep = c.take(sord_seprefwork(n));
  b->saved = c.take(n);
  return c.used;
}

/* Clears the refinement's tags of the group and of the elements around it. */
void cleartags(const sordgraph *g, int *tags, const int *G, int k, int mode) {
  for (int i = 0; i < k; ++i) {
    const int v = G[i];
    tags[v] = 0;
    if (!mode) continue;
    const int32_t p2 = g->start[v] + g->len[v];
    for (int32_t r = p2 - g->elen[v]; r < p2; ++r) tags[g->adj[r]] = 0;
  }
}

}  // namespace

int64_t sord_bisectwork(int n) {
  bisectwork b;
  return bisectlayout(n, nullptr, &b);
}

int sord_bisect(sordgraph *g, int *count, const int *wt, int *G, int *work, pqueue *q,
                int *tags, int n, int k, int label, int mode, double alpha, memman *mm,
                double X, sord_local *loc) {
  g->balance = X;
  g->alpha = alpha;
  int32_t *stage = g->stage;
  bisectwork b;
  bisectlayout(n, work, &b);
  double best = 0.0, cinit = 0.0;
  int nsaved = 0;
  for (int attempt = 1;; ++attempt) {
    int S = label, na = 0, ns = 0;
    sord_components(n, g, stage, wt, &S, &na, G, k, b.ctmp, b.cw);
    if (!sord_initsplit(n, k, g, G, stage, wt, S, b.cw, b.split, &cinit, &ns, mm)) return 0;
    if (attempt < 2 || cinit < best) {
      sord_sepref(g, n, S, G, &ns, k, stage, wt, tags, b.sep, &best, q, mode, loc);
      cleartags(g, tags, G, k, mode);
      for (int i = 0; i < ns; ++i) stage[G[i]] = label;
    } else {
      /* The split of the first attempt stays: it costs less. */
      for (int i = 0; i < nsaved; ++i) stage[b.saved[i]] = label;
      int32_t *rest = b.ctmp + n;
      ns = 0;
      for (int i = 0; i < k; ++i)
        if (stage[G[i]] != label) rest[ns++] = G[i];
      std::memcpy(G, b.saved, (size_t)nsaved * sizeof(int));
      std::memcpy(G + nsaved, rest, (size_t)ns * sizeof(int));
      ns = nsaved;
    }
    *count = ns;
    if (!(best < cinit && ns >= 75 && attempt < 2)) break;
    nsaved = ns;
    std::memcpy(b.saved, G, (size_t)ns * sizeof(int));
  }
  return 1;
}

namespace {

struct msecwork {
  int32_t *seed;  /* 7n, also the node arrays of the groups' copies */
  int32_t *bis;   /* sord_bisectwork(n) */
  int32_t *ctmp;  /* 2n: components */
  int32_t *keep;  /* n: size + 1 to restore, 0 when the weight was not formed */
  int32_t *tmp;   /* n: list scratch */
  int64_t total;
};

msecwork mseclayout(int n, int *work) {
  msecwork w;
  sord_carver c{work};
  static_assert(sord_localnodes(1) <= 7, "copies fit the seed region");
  w.seed = c.take(7 * (int64_t)n);
  w.bis = c.take(sord_bisectwork(n));
  w.ctmp = c.take(2 * (int64_t)n);
  w.keep = c.take(n);
  w.tmp = c.take(n);
  w.total = c.used;
  return w;
}

}  // namespace

int64_t sord_msecwork(int n) { return mseclayout(n, nullptr).total; }

int sord_multisec(int n, int m, sordgraph *g, int *L, pqueue *q, int *count, int mode,
                  int allsep1, int *work, memman *mm) {
  int32_t *nv = g->nv, *stage = g->stage, *size = g->size, *adj = g->adj;
  msecwork w = mseclayout(n, work);
  std::memset(work, 0, (size_t)w.total * sizeof(int));
  ivec_zero(n, g->tag);

  /* Balance weights: |v| times the weighted degree. */
  int total = 0, na = 0;
  if (mode == 0) {
    for (int v = 0; v < n; ++v) {
      if (nv[v] < 0) continue;
      w.keep[v] = size[v] + 1;
      size[v] = sat32((int64_t)size[v] * (nv[v] + 1));
      L[total++] = v;
      if (stage[v] != 0) {
        stage[v] = n + 1;
        ++na;
      }
    }
    if (na > 100 && 100 * (int64_t)na > 5 * (int64_t)n) {
      for (int i = 0; i < total; ++i) stage[L[i]] = 0;
      na = 0;
    }
  } else {
    total = *count;
    int32_t *vis = g->buf + n;
    ivec_zero(n, vis);
    for (int j = 0; j < total; ++j) {
      const int e = L[j];
      if (stage[e] != 0) continue;
      const int32_t mk = j + 1;
      int64_t d = nv[e] + 1;
      vis[e] = mk;
      auto see = [&](int u) {
        if (nv[u] >= 0 && vis[u] != mk) {
          vis[u] = mk;
          d += nv[u] + 1;
        }
      };
      const int32_t p0 = g->start[e] + 1, p2 = g->start[e] + g->len[e], p1 = p2 - g->elen[e];
      for (int32_t r = p0; r < p1; ++r) see(adj[r]);
      for (int32_t r = p1; r < p2; ++r) {
        const int E = adj[r];
        if (nv[E] != -2 || vis[E] == mk) continue;
        vis[E] = mk;
        const int32_t *mem = adj + g->start[E];
        for (int32_t t = 1; t < g->len[E]; ++t) see(mem[t]);
      }
      w.keep[e] = (int32_t)d + 1;
      size[e] = sat32(d * (nv[e] + 1));
    }
    for (int j = 0; j < total; ++j)
      if (stage[L[j]] != 0) {
        stage[L[j]] = n + 1;
        ++na;
      }
  }

  /* Set-aside nodes go to the top of L; each component becomes a group. */
  int lab = n + 1, nset = 0;
  sord_components(n, g, stage, nullptr, &lab, &nset, L, total, w.ctmp, nullptr);
  int stackend = total - nset, top = m - nset;
  std::memcpy(w.tmp, L + stackend, (size_t)nset * sizeof(int));
  for (int j = 0; j < nset; ++j) {
    L[m - 1 - j] = w.tmp[j];
    stage[w.tmp[j]] = n + 1;
  }
  for (int i = 0; i < stackend; ++i) stage[L[i]] = -1 - stage[L[i]];
  lab = nset > 0 ? n : n + 1;

  const double alpha = g->alpha, X = g->balance;
  /* The gain passes work on copies of the groups: node arrays in the seed
   * region, which a bisection leaves alone, the lists in a block of at most
   * a sixth of the store and the work; a group whose lists do not fit is
   * refined on the store. */
  sord_local local;
  const int64_t adjcap =
      std::max<int64_t>(1, std::min<int64_t>(g->used, (g->adjcap + w.total) / 6));
  int32_t *lblock = memman_allocn<int32_t>(mm, (size_t)adjcap);
  if (!lblock) return 0;
  sord_localcarve(n, w.seed, lblock, adjcap, &local);
  while (stackend > 0) {
    const int s = stage[L[stackend - 1]];
    int gs = stackend - 1;
    while (gs > 0 && stage[L[gs - 1]] == s) --gs;
    const int k = stackend - gs;
    int *G = L + gs;
    if (32 * (int64_t)k < total || k <= 100) {
      for (int i = 0; i < k; ++i) stage[G[i]] = n + 2;
      stackend = gs;
      continue;
    }
    int c = 0;
    if (mode == 0)
      sord_seedtree(n, lab, g, stage, size, G, k, &c, w.seed);
    else
      sord_seedtail(n, lab, g, stage, size, G, k, &c, w.seed);
    if (!sord_bisect(g, &c, size, G, w.bis, q, g->tag, n, k, lab, mode, alpha, mm, X, &local)) {
      memman_freep(mm, &lblock);
      return 0;
    }
    if (c <= 0 || c >= k) {
      /* Nothing separates the group: it is ordered as one domain. */
      for (int i = 0; i < k; ++i) stage[G[i]] = n + 2;
      stackend = gs;
      continue;
    }
    for (int i = c; i < k; ++i) stage[G[i]] = 0;
    std::memcpy(w.tmp, G, (size_t)c * sizeof(int));
    std::memmove(G, G + c, (size_t)(k - c) * sizeof(int));
    std::memcpy(L + top - c, w.tmp, (size_t)c * sizeof(int));
    top -= c;
    --lab;
    stackend = gs + k - c;
    const int v = gs > 0 ? stage[L[gs - 1]] : 0;
    int cl = lab, none = 0;
    sord_components(n, g, stage, size, &cl, &none, G, k - c, w.ctmp, nullptr);
    for (int i = 0; i < k - c; ++i) stage[G[i]] = v - 1 - stage[G[i]];
  }

  memman_freep(mm, &lblock);
  *count = m - top;
  std::memmove(L, L + top, (size_t)(m - top) * sizeof(int));
  bool domain = false;
  for (int v = 0; v < n; ++v) {
    if (nv[v] < 0) continue;
    if (w.keep[v] != 0) size[v] = w.keep[v] - 1;
    if (stage[v] == n + 2) {
      stage[v] = lab;
      domain = true;
    } else if (allsep1) {
      stage[v] = lab + 1;
    }
  }
  g->curstage = g->topstage = domain ? lab : lab + 1;
  return 1;
}
