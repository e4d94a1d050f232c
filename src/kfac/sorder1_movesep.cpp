/* Gain passes and component moves of the separator refinement.
 *
 * In a gain pass a separator node x moves to the receiving side tau and
 * every node of the losing side sigma adjacent to x enters the separator;
 * gain(x) is the growth of the separator that causes.  Tags within a pass
 * (st = stamp): -st separator node, -3st moved across, -4st entered from
 * sigma; a positive tag is a node where its label puts it.  A scan marks
 * the nodes it has counted (positive -> -2st, -st -> -5st, -4st -> -6st)
 * and its elements (-2st) so that each is met once, and undoes the marks. */
#include <algorithm>
#include <cassert>
#include <cstring>

#include "kfac/sorder1.h"
#include "kfac/sorder1_sep.h"

namespace {

/* The whole store as a gain pass reads it. */
struct storeview {
  static constexpr bool distinct = false;
  const sordgraph *g;
  bool var(int u) const { return g->nv[u] >= 0; }
  bool elem(int u) const { return g->nv[u] == -2; }
  int count(int u) const { return sord_count(g, u); }
  const int32_t *begin(int x) const { return g->adj + g->start[x] + 1; }
  const int32_t *end(int x) const { return g->adj + g->start[x] + g->len[x]; }
  double alpha() const { return g->alpha; }
  double balance() const { return g->balance; }
};

/* The group's copy: each list holds every group node the store's list
 * reaches, directly or through an element, once. */
struct localview {
  static constexpr bool distinct = true;
  const sord_local *l;
  const sordgraph *g;
  bool var(int) const { return true; }
  bool elem(int) const { return false; }
  int count(int u) const { return l->cnt[u]; }
  const int32_t *begin(int x) const { return l->adj + l->beg[x]; }
  const int32_t *end(int x) const { return l->adj + (x + 1 < l->k ? l->beg[x + 1] : l->end); }
  double alpha() const { return g->alpha; }
  double balance() const { return g->balance; }
};

/* Calls f(u) for every live variable u adjacent to x directly or through an
 * element; each element once (marked -2st in tags, listed in elist and
 * restored).  On the store f sees a node again when several paths lead to
 * it, so the scans mark what they counted; a copy lists each node once and
 * its scans need no marks. */
template <class V, class F>
void around(const V &v, int x, int *tags, int st, int *elist, F f) {
  if constexpr (V::distinct) {
    for (const int32_t *p = v.begin(x), *end = v.end(x); p < end; ++p) f(*p);
    return;
  }
  int ne = 0;
  for (const int32_t *p = v.begin(x), *end = v.end(x); p < end; ++p) {
    const int u = *p;
    if (v.var(u)) {
      f(u);
    } else if (v.elem(u) && tags[u] != -2 * st) {
      tags[u] = -2 * st;
      elist[ne++] = u;
      for (const int32_t *r = v.begin(u), *e2 = v.end(u); r < e2; ++r) {
        const int w = *r;
        if (w != x && v.var(w)) f(w);
      }
    }
  }
  for (int i = 0; i < ne; ++i) tags[elist[i]] = st;
}

template <class V>
struct gainpass {
  V g;
  int *stage, *tags;
  const int *wt;
  pqueue *q;
  int sigma, S, st, maxsz;
  bool ext;
  int *moved, *entered, *gain, *temp, *elist;
  int nmoved = 0, nentered = 0;
  int maxwt = 0; /* largest weight queued: a pick that finds it looks no further */

  bool free_sigma(int u) const { return stage[u] == sigma && tags[u] > 0; }

  void mark(int u) {
    const int t = tags[u];
    tags[u] = t > 0 ? -2 * st : t == -st ? -5 * st : -6 * st;
  }
  bool marked(int u) const {
    const int t = tags[u];
    return t == -2 * st || t == -5 * st || t == -6 * st;
  }
  void unmark(int u) {
    const int t = tags[u];
    tags[u] = t == -2 * st ? st : t == -5 * st ? -st : -4 * st;
  }

  /* Sum of the counts of the free sigma-nodes around x. */
  int64_t sigmasum(int x) {
    int nt = 0;
    int64_t s = 0;
    around(g, x, tags, st, elist, [&](int u) {
      if (free_sigma(u)) {
        if (!V::distinct) {
          tags[u] = -2 * st;
          temp[nt++] = u;
        }
        s += g.count(u);
      }
    });
    for (int i = 0; i < nt; ++i) tags[temp[i]] = st;
    return s;
  }

  void queue(int v) {
    maxwt = std::max(maxwt, wt[v]);
    pqueue_ins(q, v, (int)std::max<int64_t>(0, (int64_t)gain[v] + maxsz));
  }

  /* Every queued node around u loses |u| of gain. */
  void lower(int u) {
    int nt = 0;
    const int c = g.count(u);
    around(g, u, tags, st, elist, [&](int y) {
      if (q->inq[y] && (V::distinct || !marked(y))) {
        if (!V::distinct) {
          mark(y);
          temp[nt++] = y;
        }
        gain[y] -= c;
        queue(y);
      }
    });
    for (int i = 0; i < nt; ++i) unmark(temp[i]);
  }

  /* lower(u) and sigmasum(u) in one scan: the sum reads tags only where
   * lower leaves them as it found them.  A node lower marks counts for the
   * sum when it was free before the mark. */
  int64_t lowersum(int u) {
    int nt = 0;
    int64_t s = 0;
    const int c = g.count(u);
    around(g, u, tags, st, elist, [&](int y) {
      const bool fs = free_sigma(y);
      if (V::distinct) {
        if (q->inq[y]) {
          gain[y] -= c;
          queue(y);
        }
      } else if (q->inq[y] && !marked(y)) {
        mark(y);
        temp[nt++] = y;
        gain[y] -= c;
        queue(y);
      } else if (fs) {
        tags[y] = -2 * st;
        temp[nt++] = y;
      }
      if (fs) s += g.count(y);
    });
    for (int i = 0; i < nt; ++i) unmark(temp[i]);
    return s;
  }

  /* The queued node of smallest priority; the heaviest among equals. */
  int pick() {
    int e, p;
    if (!pqueue_tomin(q, &e, &p)) return -1;
    int best = -1, x;
    int ok = p < q->nb ? pqueue_bucket(q, p, &x) : pqueue_overflow(q, &x);
    while (ok) {
      if (q->p[x] == p && (best < 0 || wt[x] > wt[best])) {
        best = x;
        if (wt[x] >= maxwt) break;
      }
      ok = pqueue_next(q, x, &x);
    }
    return best;
  }

  /* Moves x across; returns the separator growth, adds the side deltas. */
  int64_t move(int x, int64_t *dsig, int64_t *dtau) {
    const bool fromsep = tags[x] < 0;
    pqueue_remove(q, x);
    tags[x] = -3 * st;
    moved[nmoved++] = x;
    *dtau += wt[x];
    if (!fromsep) *dsig -= wt[x];
    const int first = nentered;
    int64_t in = 0;
    around(g, x, tags, st, elist, [&](int u) {
      if (free_sigma(u)) {
        tags[u] = -4 * st;
        entered[nentered++] = u;
        in += g.count(u);
        *dsig -= wt[u];
        if (q->inq[u]) pqueue_remove(q, u);
      }
    });
    const int64_t ds = in - (fromsep ? g.count(x) : 0);
    assert(ds == gain[x]);
    if (!fromsep) lower(x);
    /* the entered nodes are queued only once every one of them has lowered
     * its neighbours */
    for (int i = first; i < nentered; ++i) {
      const int v = entered[i];
      gain[v] = (int)(lowersum(v) - g.count(v));
    }
    for (int i = first; i < nentered; ++i) queue(entered[i]);
    return ds;
  }
};

template <class V>
int run(bool ext, int sigma, int S, int k, int *G, int *nsep, int *tags, int64_t *size,
        int64_t *B, int64_t *W, double *cost, int stamp, V g, int n, int *stage,
        const int *wt, int *work, pqueue *q, int maxsz, int movelimit, double t,
        int *nmov = nullptr, int *nent = nullptr) {
  if (*nsep == 0) return 0;
  const int tau = sigma == S - 1 ? S - 2 : S - 1;
  /* the copy's scans need no scratch lists */
  int *temp = V::distinct ? nullptr : work + 3 * n, *elist = V::distinct ? nullptr : work + 4 * n;
  gainpass<V> gp{g, stage, tags, wt, q, sigma, S, stamp, maxsz, ext,
                 work, work + n, work + 2 * n, temp, elist};
  const int st = stamp;
  for (int i = 0; i < *nsep; ++i) tags[G[i]] = -st;
  for (int i = 0; i < *nsep; ++i) {
    const int s = G[i];
    gp.gain[s] = (int)(gp.sigmasum(s) - g.count(s));
    gp.queue(s);
  }
  if (ext)
    for (int i = *nsep; i < k; ++i) {
      const int v = G[i];
      if (stage[v] != sigma) continue;
      gp.gain[v] = (int)gp.sigmasum(v);
      gp.queue(v);
    }
  const int64_t s0 = sigma == S - 1 ? *B : *W, t0 = sigma == S - 1 ? *W : *B;
  int64_t dS = 0, dsig = 0, dtau = 0;
  int64_t bS = 0, bsig = 0, btau = 0;
  int bm = -1, be = -1, since = 0;
  double best = *cost;
  const sord_coster costof(*size, *B, *W, g.alpha(), g.balance());
  for (;;) {
    const int x = gp.pick();
    if (x < 0) break;
    dS += gp.move(x, &dsig, &dtau);
    int64_t dB, dW;
    sord_sidedeltas(sigma, S, dsig, dtau, &dB, &dW);
    const double c = costof(dS, dB, dW);
    const bool better = c < best && *size + dS != 0;
    if (better) {
      bm = gp.nmoved;
      be = gp.nentered;
      bS = dS;
      bsig = dsig;
      btau = dtau;
      best = c;
      since = 0;
    } else {
      ++since;
      if ((t0 < s0 && 10 * (s0 + bsig) < 7 * (t0 + btau)) ||
          (10 * t0 < 7 * s0 && s0 + bsig < t0 + btau))
        break;
    }
    const bool have = bm >= 0;
    if (have && (double)(s0 + dsig) < t * (double)(t0 + dtau)) break;
    const bool over = movelimit >= 0 && since > movelimit && have;
    if (!ext) {
      if (c / best > 2.0) break;
      if (over && c / best > 1.05 &&
          (10 * (s0 + bsig) < 9 * (t0 + btau) || (19 * (s0 + dsig) < 20 * (t0 + dtau) && t0 < s0)))
        break;
    } else if (over && (9 * (s0 + bsig) < 10 * (t0 + btau) || 9 * (s0 + dsig) < 10 * (t0 + dtau))) {
      break;
    }
  }
  for (int i = 0; i < k; ++i) {
    const int v = G[i];
    if (q->inq[v]) pqueue_remove(q, v);
    tags[v] = st;
  }
  if (nmov) *nmov = gp.nmoved;
  if (nent) *nent = gp.nentered;
  if (bm < 0) return 0;
  for (int i = 0; i < be; ++i) stage[gp.entered[i]] = S;
  for (int i = 0; i < bm; ++i) stage[gp.moved[i]] = tau;
  int64_t dB, dW;
  sord_sidedeltas(sigma, S, bsig, btau, &dB, &dW);
  *size += bS;
  *B += dB;
  *W += dW;
  *cost = best;
  *nsep = sord_sepfront(G, k, stage, S);
  return 1;
}

}  // namespace

int sord_movesep(int sigma, int S, int k, int *G, int *nsep, int *tags, int64_t *size,
                 int64_t *B, int64_t *W, double *cost, int stamp, sordgraph *g, int *stage,
                 const int *wt, int *work, pqueue *q, int maxsz, int movelimit, double t) {
  return run(false, sigma, S, k, G, nsep, tags, size, B, W, cost, stamp, storeview{g}, g->n,
             stage, wt, work, q, maxsz, movelimit, t);
}

int sord_movesepx(int sigma, int S, int k, int *G, int *nsep, int *tags, int64_t *size,
                  int64_t *B, int64_t *W, double *cost, int stamp, sordgraph *g, int *stage,
                  const int *wt, int *work, pqueue *q, int maxsz, int movelimit, double t) {
  return run(true, sigma, S, k, G, nsep, tags, size, B, W, cost, stamp, storeview{g}, g->n,
             stage, wt, work, q, maxsz, movelimit, t);
}

namespace {

/* Forgets the copy; the seed passes want the first n ints zero. */
void forget(sord_local *l) {
  std::memset(l->gid, 0, (size_t)l->k * sizeof(int32_t));
  l->k = l->nrim = 0;
  l->built = 0;
}

}  // namespace

void sord_localcarve(int n, int32_t *nodes, int32_t *adj, int64_t adjcap, sord_local *l) {
  int32_t **arrays[] = {&l->gid, &l->lid, &l->beg, &l->cnt, &l->wt, &l->prev, &l->next};
  for (int32_t **x : arrays) {
    *x = nodes;
    nodes += n;
  }
  l->adj = adj;
  l->adjcap = adj ? adjcap : 0;
  l->k = l->nrim = 0;
  l->end = 0;
  l->built = l->off = 0;
}

void sord_localbuild(sord_local *l, const sordgraph *g, const int *G, int k, const int *wt) {
  l->built = 0;
  if (l->off || k == 0 || !l->adj) return;
  /* the lists without elements are no longer than in the store: a group
   * whose store lists overflow the room is not tried */
  int64_t room = 0;
  for (int i = 0; i < k; ++i) room += g->len[G[i]] - 1;
  if (room > l->adjcap) return;
  int32_t *lid = l->lid, *gid = l->gid, *beg = l->beg, *adj = l->adj;
  int32_t *rim = adj + l->adjcap - 1; /* rim node j at rim[-j] */
  /* lid is believed only where gid or the rim list confirms it, so it is
   * never cleared */
  auto copynumber = [&](int u) {
    const uint32_t i = (uint32_t)lid[u] - 1u;
    return i < (uint32_t)k && gid[i] == u ? (int)i : -1;
  };
  auto onrim = [&](int u) {
    const uint32_t j = ~(uint32_t)lid[u];
    return j < (uint32_t)l->nrim && rim[-(int64_t)j] == u;
  };
  /* seen[i]: 1 + the last list that took copy number i */
  int32_t *seen = l->prev;
  const int32_t *nv = g->nv;
  for (int i = 0; i < k; ++i) {
    const int v = G[i];
    lid[v] = i + 1;
    gid[i] = v;
    l->cnt[i] = sord_count(g, v);
    l->wt[i] = wt[v];
    seen[i] = 0;
  }
  l->k = k;
  l->elements = 0;
  int64_t pos = 0;
  bool fits = true;
  for (int i = 0; i < k && fits; ++i) {
    const int x = G[i];
    beg[i] = (int32_t)pos;
    /* u as around() meets it: a group node the first time, a rim node */
    auto take = [&](int u) {
      const int c = copynumber(u);
      if ((c >= 0 && seen[c] == i + 1) || (c < 0 && onrim(u))) return;
      if (pos + l->nrim == l->adjcap) {
        fits = false;
      } else if (c >= 0) {
        seen[c] = i + 1;
        adj[pos++] = c;
      } else {
        lid[u] = -1 - l->nrim;
        rim[-l->nrim++] = u;
      }
    };
    const int32_t *p = g->adj + g->start[x] + 1, *end = g->adj + g->start[x] + g->len[x];
    for (; p < end; ++p) {
      const int u = *p;
      if (nv[u] >= 0) {
        take(u);
      } else if (nv[u] == -2) {
        l->elements = 1;
        for (const int32_t *r = g->adj + g->start[u] + 1, *e2 = r - 1 + g->len[u]; r < e2; ++r)
          if (*r != x && nv[*r] >= 0) take(*r);
      }
    }
  }
  l->end = (int32_t)pos;
  if (fits)
    l->built = 1;
  else
    forget(l);
}

void sord_localdrop(sord_local *l) { forget(l); }

int sord_movesepl(sord_local *l, bool ext, int sigma, int S, int k, int *G, int *nsep,
                  int *tags, int64_t *size, int64_t *B, int64_t *W, double *cost, int stamp,
                  sordgraph *g, int *stage, const int *wt, int *work, pqueue *q, int maxsz,
                  int movelimit, double t) {
  bool inert = !l->off && l->built && !q->gradework;
  for (int i = 0; inert && i < l->nrim; ++i) {
    const int u = l->adj[l->adjcap - 1 - i];
    inert = !(stage[u] == sigma && tags[u] > 0) && !q->inq[u];
  }
  if (!inert) {
    int nmov = 0, nent = 0;
    const int r = run(ext, sigma, S, k, G, nsep, tags, size, B, W, cost, stamp, storeview{g},
                      g->n, stage, wt, work, q, maxsz, movelimit, t, &nmov, &nent);
    /* a node from outside the group that entered keeps its negative tag and
     * may stay queued */
    for (int i = 0; i < nent; ++i)
      if (tags[work[g->n + i]] < 0) l->off = 1;
    return r;
  }
  /* The store's scans leave every element they meet tagged stamp: those
   * around the nodes that a pass scans, its first separator, the losing
   * side of an extended pass, and the nodes it moves and pulls in. */
  auto touch = [&](int v) {
    for (int32_t p = g->start[v] + 1; p < g->start[v] + g->len[v]; ++p)
      if (g->nv[g->adj[p]] == -2) tags[g->adj[p]] = stamp;
  };
  if (l->elements && *nsep > 0)
    for (int i = 0; i < k; ++i)
      if (i < *nsep || (ext && stage[G[i]] == sigma)) touch(G[i]);
  /* the pass's own arrays behind the three lists it keeps in work */
  const int n = g->n;
  const int32_t *lid = l->lid, *gid = l->gid;
  int32_t *lst = work + 3 * (int64_t)n, *ltg = work + 4 * (int64_t)n,
          *order = work + 5 * (int64_t)n, *inq = work + 6 * (int64_t)n,
          *prio = work + 7 * (int64_t)n;
  std::memset(inq, 0, (size_t)k * sizeof(int32_t));
  for (int i = 0; i < k; ++i) {
    const int v = G[i], x = lid[v] - 1;
    order[i] = x;
    lst[x] = stage[v];
    ltg[x] = tags[v];
  }
  /* the pass's queue shares the buckets, which are empty between passes */
  pqueue lq = *q;
  lq.inq = inq;
  lq.p = prio;
  lq.prev = l->prev;
  lq.next = l->next;
  int nmov = 0, nent = 0;
  const int r = run(ext, sigma, S, k, order, nsep, ltg, size, B, W, cost, stamp,
                    localview{l, g}, n, lst, l->wt, work, &lq, maxsz, movelimit, t, &nmov, &nent);
  if (l->elements) {
    for (int i = 0; i < nmov; ++i) touch(gid[work[i]]);
    for (int i = 0; i < nent; ++i) touch(gid[work[n + i]]);
  }
  lq.inq = q->inq;
  lq.p = q->p;
  lq.prev = q->prev;
  lq.next = q->next;
  *q = lq;
  for (int i = 0; i < k; ++i) {
    const int x = order[i], v = gid[x];
    G[i] = v;
    stage[v] = lst[x];
    tags[v] = ltg[x];
  }
  return r;
}

namespace {

inline int64_t getw(const int *w2, int c) {
  int64_t x;
  std::memcpy(&x, w2 + 2 * (int64_t)c, sizeof x);
  return x;
}
inline void putw(int *w2, int c, int64_t x) { std::memcpy(w2 + 2 * (int64_t)c, &x, sizeof x); }

}  // namespace

int sord_movecomp(sordgraph *g, int m, const int *L, int *stage, const int *wt, int *work,
                  int sigma, int S, int64_t size, int64_t *B, int64_t *W, double *cost,
                  int *tags) {
  const int n = g->n;
  const int tau = sigma == S - 1 ? S - 2 : S - 1;
  /* order: the sigma-nodes component by component; first[c]: start of c
   * (~start once moved); w2: 64-bit weights; elist: elements met.  A
   * visited node or element holds ~tag for the search. */
  int *order = work, *first = work + n, *w2 = work + 2 * n, *elist = work + 4 * n;
  int nc = 0, tail = 0, ne = 0;
  const int32_t *adj = g->adj;
  auto reach = [&](int u) {
    if (g->nv[u] >= 0 && stage[u] == sigma && tags[u] >= 0) {
      tags[u] = ~tags[u];
      order[tail++] = u;
    }
  };
  for (int i = 0; i < m; ++i) {
    const int v = L[i];
    if (stage[v] != sigma || tags[v] < 0) continue;
    first[nc] = tail;
    int head = tail;
    reach(v);
    int64_t w = 0;
    while (head < tail) {
      const int x = order[head++];
      w += wt[x];
      for (int32_t p = g->start[x] + 1, end = g->start[x] + g->len[x]; p < end; ++p) {
        const int u = adj[p];
        if (g->nv[u] != -2) {
          reach(u);
        } else if (tags[u] >= 0) {
          tags[u] = ~tags[u];
          elist[ne++] = u;
          for (int32_t r = g->start[u] + 1, e2 = g->start[u] + g->len[u]; r < e2; ++r)
            reach(adj[r]);
        }
      }
    }
    putw(w2, nc++, w);
  }
  for (int i = 0; i < tail; ++i) tags[order[i]] = ~tags[order[i]];
  for (int i = 0; i < ne; ++i) tags[elist[i]] = ~tags[elist[i]];
  if (nc < 2) return 0;
  int64_t *sw = sigma == S - 1 ? B : W, *tw = sigma == S - 1 ? W : B;
  int nmoved = 0;
  for (;;) {
    int bestc = -1;
    double bcost = *cost;
    const sord_coster costof(size, *B, *W, g->alpha, g->balance);
    for (int c = 0; c < nc; ++c) {
      if (first[c] < 0) continue;
      const int64_t w = getw(w2, c);
      int64_t dB, dW;
      sord_sidedeltas(sigma, S, -w, w, &dB, &dW);
      const double cc = costof(0, dB, dW);
      if (cc < bcost) {
        bcost = cc;
        bestc = c;
      }
    }
    if (bestc < 0) break;
    const int64_t w = getw(w2, bestc);
    if (10 * (*sw - w) < 6 * (*tw + w)) break;
    const bool last = 10 * (*sw - w) < 8 * (*tw + w);
    const int b = first[bestc];
    const int e = bestc + 1 < nc ? (first[bestc + 1] < 0 ? ~first[bestc + 1] : first[bestc + 1]) : tail;
    for (int i = b; i < e; ++i) stage[order[i]] = tau;
    first[bestc] = ~b;
    *sw -= w;
    *tw += w;
    *cost = bcost;
    ++nmoved;
    if (last) break;
  }
  return nmoved;
}
