/* One elimination step on the quotient graph.
 *
 * Eliminating variable e: Le = e's variable neighbours and the members of
 * its elements, which are absorbed; every list of Le loses the entries that
 * e's element now covers and gains e.  Variables left adjacent to nothing
 * but e are indistinguishable from it and join its supervariable (mass
 * elimination); elements whose members all lie in Le are absorbed.  Tags
 * during a step: 2 for e, 1 for e's own variable neighbours, 3 for the
 * variables reached through an absorbed element (4 through the largest
 * one, with cached sums; 6 for those of its members whose staged cleaning
 * waits to the end of the step); a touched element F holds -(weight of its
 * members inside Le). */
#include <algorithm>
#include <cassert>
#include <cstring>

#include "kfac/sorder1.h"

namespace {

/* v joins e's supervariable: its chain goes behind e's, its list dies. */
void masselim(int e, int v, sordgraph *g, pqueue *q, int *nve) {
  g->adj[g->start[v]] = g->n + 1 + g->nextra;
  g->next[g->last[e]] = v;
  g->last[e] = g->last[v];
  *nve += g->nv[v] + 1;
  g->nv[v] = -1;
  g->live -= g->len[v];
  g->len[v] = 0;
  if (q && q->inq[v]) pqueue_remove(q, v);
}

void absorb(int f, sordgraph *g) {
  g->nv[f] = -1;
  g->adj[g->start[f]] = g->n + 1 + g->nextra;
  g->live -= g->len[f];
  g->len[f] = 0;
}

inline void setlist(int v, sordgraph *g, int32_t newlen, int32_t elems) {
  g->live -= g->len[v] - newlen;
  g->len[v] = newlen;
  g->elen[v] = elems;
}

/* The independent twins of v now share an element: their flag ends. */
inline void clear_twins(int v, sordgraph *g) {
  if (g->nv[v] >= 1 && g->last[g->next[v]] < 0) g->last[g->next[v]] = 0;
}

/* The list records of a member of Le, wanted by the list cleaning. */
inline void prefetch_records(int u, const sordgraph *g) {
  sord_prefetch(g->start + u);
  sord_prefetch(g->len + u);
  sord_prefetch(g->elen + u);
  if (g->staged) sord_prefetch(g->stage + u);
}

/* The queue records of v, wanted by the rescoring. */
inline void prefetch_queue(int v, const pqueue *q) {
  if (!q) return;
  sord_prefetch(q->inq + v);
  sord_prefetch(q->p + v);
  sord_prefetch(q->prev + v);
  sord_prefetch(q->next + v);
}

/* The list of le[k + 2], and the queue records of le[k]. */
inline void prefetch_node(int k, int count, const int32_t *le, const sordgraph *g,
                          const pqueue *q) {
  if (k + 2 < count) sord_prefetch(g->adj + g->start[le[k + 2]]);
  prefetch_queue(le[k], q);
}

/* prefetch_node for members whose element part alone is read: it lies
 * behind a long variable part. */
inline void prefetch_elems(int k, int count, const int32_t *le, const sordgraph *g,
                           const pqueue *q) {
  if (k + 2 < count) {
    const int u = le[k + 2];
    sord_prefetch(g->adj + g->start[u] + g->len[u] - g->elen[u]);
  }
  prefetch_queue(le[k], q);
}

/* Full rewrite of a waiting variable: no touched-element bookkeeping. */
void attach_rewrite(int e, int v, sordgraph *g) {
  int32_t *adj = g->adj, *nv = g->nv, *tag = g->tag;
  const int32_t p0 = g->start[v] + 1, p2 = g->start[v] + g->len[v], p1 = p2 - g->elen[v];
  int32_t w = p0;
  for (int32_t r = p0; r < p1; ++r) {
    int32_t u = adj[r];
    if (nv[u] != -1 && tag[u] < 1) adj[w++] = u;
  }
  int32_t ke = 0;
  for (int32_t r = p1; r < p2; ++r) {
    int32_t f = adj[r];
    if (nv[f] == -2) {
      adj[w++] = f;
      ++ke;
    }
  }
  adj[w++] = e;
  setlist(v, g, w - g->start[v], ke + 1);
}

/* A waiting variable keeps its length: the last dead entry (an element just
 * absorbed, or e itself) makes room for e at the end.  lastdead: position
 * of the last dead entry of the element part, -1 none, or < -1 not known. */
void attach_shift(int e, int v, sordgraph *g, int32_t lastdead) {
  int32_t *adj = g->adj, *nv = g->nv;
  const int32_t p0 = g->start[v] + 1, p2 = g->start[v] + g->len[v], p1 = p2 - g->elen[v];
  int32_t r = lastdead;
  if (r < 0) {
    r = r == -1 ? p1 - 1 : p2 - 1;
    while (r >= p0 && nv[adj[r]] != -1) --r;
  }
  if (r < p0) {
    attach_rewrite(e, v, g);
    return;
  }
  for (int32_t t = r; t < p2 - 1; ++t) adj[t] = adj[t + 1];
  adj[p2 - 1] = e;
  if (r < p1) ++g->elen[v];
}

/* The entry v leaves the variable part of w, which is ascending (built
 * so, and cleaning keeps the order).  near: v is looked for near the end
 * first.  0 when v is not found there. */
inline int unlistvar(int w, int v, sordgraph *g, bool near) {
  int32_t *adj = g->adj;
  const int32_t p0 = g->start[w] + 1, p2 = g->start[w] + g->len[w], p1 = p2 - g->elen[w];
  const int32_t r = near ? sord_lowerbound_back(adj, p0, p1, v)
                         : (int32_t)(std::lower_bound(adj + p0, adj + p1, v) - adj);
  if (r == p1 || adj[r] != v) return 0;
  std::memmove(adj + r, adj + r + 1, (size_t)(p2 - r - 1) * sizeof(int32_t));
  --g->len[w];
  --g->live;
  return 1;
}

/* Member w of the largest element, with fresh sums, drops the entry v
 * from its variable part; its sums lose v's terms.  0 when v is not found
 * there. */
inline int dropentry(int w, int v, sordgraph *g) {
  if (!unlistvar(w, v, g, true)) return 0;
  const int64_t t = g->nv[v] + 1;
  g->vdeg[w] -= (int32_t)t;
  if (!sord_bigtwins(g, v)) g->vacc[w] -= t * (t - 1);
  g->vsum[w] -= (uint32_t)v;
  return 1;
}

/* The variable part of v cleaned: entries in Le (tag >= 1) and dead ones
 * go.  With cached sums the sums are renewed, and kept members of the
 * largest element (tag 4) that v lists must drop v in turn: in place when
 * their sums are fresh, else by their own cleaning.  Returns the end of
 * the kept part. */
inline int32_t cleanvars(int v, sordgraph *g, uint32_t *sum) {
  int32_t *adj = g->adj, *nv = g->nv, *tag = g->tag;
  const int32_t p0 = g->start[v] + 1, p1 = g->start[v] + g->len[v] - g->elen[v];
  int32_t w = p0;
  uint32_t h = 0;
  if (!g->vdeg) {
    for (int32_t r = p0; r < p1; ++r) {
      int32_t u = adj[r];
      if (nv[u] != -1 && tag[u] < 1) {
        adj[w++] = u;
        h += (uint32_t)u;
      }
    }
    *sum = h;
    return w;
  }
  int64_t deg = 0, acc = 0;
  for (int32_t r = p0; r < p1; ++r) {
    int32_t u = adj[r];
    if (nv[u] != -1 && tag[u] < 1) {
      adj[w++] = u;
      h += (uint32_t)u;
      if (nv[u] < 0) continue;
      const int64_t t = nv[u] + 1;
      deg += t;
      if (!sord_bigtwins(g, u)) acc += t * (t - 1);
    } else if (tag[u] == 4 && g->vdeg[u] > 0 && !dropentry(u, v, g)) {
      g->vdeg[u] = 0;
    }
  }
  g->vdeg[v] = (int32_t)deg + 1;
  g->vacc[v] = acc;
  g->vsum[v] = h;
  *sum = h;
  return w;
}

/* Cleans the list of v (variable part from w on unless cleanvars ran),
 * counts v's weight into the touched elements and sets its list sum.
 * 1 when the list became empty (v joins e's supervariable). */
inline int cleanone(int e, int v, sordgraph *g, int32_t w, uint32_t sum, int32_t *touched,
                    int *nt) {
  int32_t *adj = g->adj, *nv = g->nv, *tag = g->tag;
  const int32_t p0 = g->start[v] + 1, p2 = g->start[v] + g->len[v], p1 = p2 - g->elen[v];
  const int32_t kv = w - p0;
  for (int32_t r = p1; r < p2; ++r) {
    int32_t f = adj[r];
    if (nv[f] != -2) continue;
    adj[w++] = f;
    sum += (uint32_t)f;
    if (tag[f] == 0) touched[(*nt)++] = f;
    tag[f] -= nv[v] + 1;
  }
  const int32_t ke = w - p0 - kv;
  if (kv + ke == 0) return 1;
  adj[w++] = e;
  setlist(v, g, w - g->start[v], ke + 1);
  g->size[v] = (int32_t)(sum + (uint32_t)e + (uint32_t)g->len[v]);
  return 0;
}

/* Member x of the largest element whose cleaning waits (tag 6) drops the
 * entry u from its variable part, and its kept sums lose u's terms.  0 when
 * u is not found there. */
inline int dropstaged(int x, int u, sordgraph *g) {
  if (!unlistvar(x, u, g, false)) return 0;
  const int64_t t = g->nv[u] + 1;
  g->sdeg[x] -= (int32_t)t;
  if (g->stage[u] > g->curstage)
    g->sext[x] -= (int32_t)t;
  else if (!sord_bigtwins(g, u))
    g->sacc[x] -= (uint64_t)t * (uint64_t)(t - 1);
  g->ssum[x] -= (uint32_t)u;
  return 1;
}

/* The variable part of a current variable v cleaned for staged scores:
 * entries in Le (tag >= 1) and dead ones go.  With sums, v's sdeg, sext
 * and sacc are those of its kept entries: none of them is in Le, so
 * nothing later in the step changes their weights, stages or twin flags
 * before v is scored.  With skip the sums are kept (ssum too), and the
 * members whose cleaning waits drop v in turn.  Returns the end of the kept
 * part; *sum gets the sum of its entries. */
template <bool sums, bool skip>
inline int32_t stagedvars(int v, sordgraph *g, uint32_t *sum) {
  const int32_t *nv = g->nv, *tag = g->tag, *stage = g->stage;
  int32_t *adj = g->adj;
  const int32_t cur = g->curstage;
  const int32_t p0 = g->start[v] + 1, p1 = g->start[v] + g->len[v] - g->elen[v];
  int32_t w = p0;
  uint32_t h = 0;
  int64_t deg = 0, ext = 0;
  uint64_t acc = 0;
  for (int32_t r = p0; r < p1; ++r) {
    const int32_t u = adj[r];
    const int32_t nu = nv[u];
    if (nu == -1 || tag[u] >= 1) {
      /* u lists v in turn (no such list has waited) */
      if (skip && tag[u] == 6) dropstaged(u, v, g);
      continue;
    }
    adj[w++] = u;
    h += (uint32_t)u;
    if (!sums || nu < 0) continue;
    if (nu == 0) {
      /* a single node: no pairs, and never big twins */
      ++deg;
      ext += stage[u] > cur;
      continue;
    }
    const int64_t t = nu + 1;
    deg += t;
    if (stage[u] > cur)
      ext += t;
    else if (!sord_bigtwins(g, u))
      acc += (uint64_t)t * (uint64_t)(t - 1);
  }
  if (sums) {
    g->sdeg[v] = (int32_t)deg + 1;
    g->sext[v] = (int32_t)ext;
    g->sacc[v] = acc;
    if (skip) g->ssum[v] = h;
  }
  *sum = h;
  return w;
}

}  // namespace

void sord_cleanlists(int e, sordgraph *g, pqueue *q, int count, int32_t *le, int *ntouched,
                     int *nmass, int *nve, int *later) {
  int32_t *adj = g->adj, *nv = g->nv, *tag = g->tag, *size = g->size;
  int32_t *touched = le + count;
  int nt = 0, nm = 0;
  nv[e] = -1;
  if (!g->vskip) {
    for (int k = 0; k < count; ++k) {
      const int v = le[k];
      prefetch_node(k, count, le, g, q);
      clear_twins(v, g);
      uint32_t sum;
      const int32_t w = cleanvars(v, g, &sum);
      if (cleanone(e, v, g, w, sum, touched, &nt)) {
        masselim(e, v, g, q, nve);
        ++nm;
      }
    }
    for (int k = 0; k < count; ++k) tag[le[k]] = 0;
  } else {
    /* Members of the largest absorbed element (tag 4) already dropped one
     * another when it was made: their variable parts lose entries only
     * where a member outside it lists them, which its own cleaning finds.
     * So the others go first, and a member of the element whose sums are
     * fresh and that none of them listed keeps its variable part as is.
     * The twins flags end first, so that no sum made here goes stale. */
    int inbig = 0;
    for (int k = 0; k < count; ++k) {
      const int v = le[k];
      const bool big = sord_bigtwins(g, v);
      clear_twins(v, g);
      if (big && !sord_bigtwins(g, v)) sord_stalenbrs(v, g);
      inbig += tag[v] == 4;
    }
    /* each pass ends at the last member it takes */
    for (int pass = 0, left = count - inbig; pass < 2; ++pass, left = inbig)
      for (int k = 0; k < count && left > 0; ++k) {
        const int v = le[k];
        if ((tag[v] == 4) != (pass == 1)) continue;
        --left;
        if (pass == 0)
          prefetch_node(k, count, le, g, q);
        else
          prefetch_elems(k, count, le, g, q);
        uint32_t sum;
        int32_t w;
        if (pass == 0 || g->vdeg[v] == 0) {
          w = cleanvars(v, g, &sum);
        } else {
          w = g->start[v] + g->len[v] - g->elen[v];
          sum = g->vsum[v];
        }
        /* tag 5: empty list; the supervariable's chain takes such members
         * in list order below */
        if (cleanone(e, v, g, w, sum, touched, &nt)) tag[v] = 5;
      }
    for (int k = 0; k < count; ++k) {
      const int v = le[k];
      if (tag[v] == 5) {
        masselim(e, v, g, q, nve);
        ++nm;
      }
      tag[v] = 0;
    }
  }

  /* Aggressive absorption: elements inside Le go; each member counts the
   * absorbed elements of its list in its tag. */
  int absorbed = 0;
  for (int t = 0; t < nt;) {
    const int f = touched[t];
    if (size[f] + tag[f] != 0) {
      ++t;
      continue;
    }
    const int32_t *m = adj + g->start[f];
    for (int32_t r = 1; r < g->len[f]; ++r)
      if (nv[m[r]] >= 0) ++tag[m[r]];
    absorb(f, g);
    tag[f] = 0;
    touched[t] = touched[--nt];
    ++absorbed;
  }
  nv[e] = -2;
  if (absorbed) {
    /* Variables whose every entry besides e was an absorbed element. */
    for (int k = 0; k < count; ++k) {
      const int v = le[k];
      if (nv[v] >= 0 && tag[v] != 0 && tag[v] == g->len[v] - 2) {
        masselim(e, v, g, q, nve);
        ++nm;
      }
      tag[v] = 0;
    }
  }
  *ntouched = nt;
  *nmass = nm;
  *later = 0;
}

void sord_cleanlists_staged(int e, sordgraph *g, pqueue *q, int count, int32_t *le,
                            int *ntouched, int *nmass, int *nve, int *later) {
  int32_t *adj = g->adj, *nv = g->nv, *tag = g->tag, *size = g->size, *stage = g->stage;
  int32_t *touched = le + count;
  int nt = 0, nm = 0, lat = 0, np = 0;
  nv[e] = -1;
  /* Kept sums: members of the largest absorbed element with fresh sums
   * listed none of its other members when it was made, and no list they
   * hold has waited or lost an entry since.  Their variable parts lose only
   * the members that list them (each drops itself when it is cleaned) and
   * the waiting members (searched for after the loop), so they are not
   * scanned (tag 6).  Each keeps an element that is not covered, so it is
   * not mass-eliminated: the order of the deaths the waiting members' shifts
   * see stays that of Le.  The twins flags end first, so that no sum made
   * or kept here goes stale.  The waiting members go to the front of
   * svsum, the candidates to its back. */
  const bool skip = g->sskip && g->later;
  int32_t *waiting = reinterpret_cast<int32_t *>(g->svsum), *deferred = nullptr;
  int nw = 0, nd = 0;
  if (g->later) {
    /* The weights of each element inside Le, in tag (negated), and inside
     * Le in later stages, in stage (plus 1, which marks it untouched), summed
     * from Le's element lists: the element lists list exactly the live
     * members, so no member list need be read. */
    for (int k = 0; k < count; ++k) {
      const int v = le[k];
      const int32_t t = nv[v] + 1, tl = stage[v] > g->curstage ? t : 0;
      const int32_t p2 = g->start[v] + g->len[v], p1 = p2 - g->elen[v];
      if (skip) {
        const bool big = sord_bigtwins(g, v);
        clear_twins(v, g);
        if (big && !sord_bigtwins(g, v)) sord_stalenbrs(v, g);
        if (tl)
          waiting[nw++] = v;
        else if (tag[v] == 4 && p1 - g->start[v] > 9)
          waiting[count - 1 - nd++] = v;
      }
      /* nothing dies in the element parts before the waiting members are
       * attached: the last dead entry found here is the one they drop */
      int32_t dead = -1;
      for (int32_t r = p1; r < p2; ++r) {
        const int32_t f = adj[r];
        if (nv[f] != -2) {
          if (nv[f] == -1) dead = r;
          continue;
        }
        if (tag[f] == 0) {
          touched[np++] = f;
          stage[f] = 1;
        }
        tag[f] -= t;
        stage[f] += tl;
      }
      if (tl) g->deadpos[v] = dead;
    }
  }
  if (skip) {
    const int nc = nd;
    deferred = waiting + count - nc;
    nd = 0;
    for (int c = 0; c < nc; ++c) {
      const int v = deferred[c];
      const int32_t p2 = g->start[v] + g->len[v], p1 = p2 - g->elen[v];
      /* a search per waiting member must cost less than the scan */
      if (g->sdeg[v] == 0 || p1 - g->start[v] - 1 <= 3 * nw) continue;
      bool keeps = false;
      for (int32_t r = p1; r < p2 && !keeps; ++r) {
        const int32_t f = adj[r];
        keeps = nv[f] == -2 && -tag[f] != size[f];
      }
      if (!keeps) continue;
      tag[v] = 6;
      deferred[nd++] = v;
    }
  }
  for (int k = 0; k < count; ++k) {
    const int v = le[k];
    prefetch_node(k, count, le, g, q);
    clear_twins(v, g);
    if (stage[v] > g->curstage) {
      lat += nv[v] + 1;
      if ((tag[v] == 1 && stage[v] != g->laststage) || g->elen[v] == 0)
        attach_rewrite(e, v, g);
      else
        attach_shift(e, v, g, g->deadpos ? g->deadpos[v] : -2);
      continue;
    }
    const int32_t p0 = g->start[v] + 1, p2 = g->start[v] + g->len[v], p1 = p2 - g->elen[v];
    uint32_t sum = 0;
    int32_t w;
    if (tag[v] == 6)
      w = p1; /* its variable part and its sum come after the loop */
    else if (skip)
      w = stagedvars<true, true>(v, g, &sum);
    else if (g->sdeg)
      w = stagedvars<true, false>(v, g, &sum);
    else
      w = stagedvars<false, false>(v, g, &sum);
    const int32_t kv = w - p0;
    int covered = 0;
    for (int32_t r = p1; r < p2; ++r) {
      int32_t f = adj[r];
      if (nv[f] != -2) continue;
      adj[w++] = f;
      sum += (uint32_t)f;
      if (g->later) {
        if (stage[f] <= 0) continue;
        stage[f] = g->later[f] - (stage[f] - 1);
        if (-tag[f] == size[f]) ++covered;
        stage[f] = -stage[f];
        continue;
      }
      if (tag[f] != 0) continue;
      /* weights of F inside Le and outside it in later stages */
      int64_t in = 0, outl = 0;
      const int32_t *m = adj + g->start[f];
      for (int32_t t = 1; t < g->len[f]; ++t) {
        int x = m[t];
        if (nv[x] < 0) continue;
        if (tag[x] != 0)
          in += nv[x] + 1;
        else if (stage[x] > g->curstage)
          outl += nv[x] + 1;
      }
      tag[f] = (int32_t)-in;
      stage[f] = (int32_t)-outl;
      touched[nt++] = f;
      if (in == size[f]) ++covered;
    }
    const int32_t ke = w - p0 - kv;
    if (kv + ke - covered < 1) {
      masselim(e, v, g, q, nve);
      ++nm;
    } else {
      adj[w++] = e;
      setlist(v, g, w - g->start[v], ke + 1);
      /* a deferred member's length and variable part are added after the loop */
      size[v] = (int32_t)(sum + (uint32_t)e + (tag[v] == 6 ? 0u : (uint32_t)g->len[v]));
    }
  }
  for (int d = 0; d < nd; ++d) {
    const int x = deferred[d];
    for (int i = 0; i < nw; ++i) dropstaged(x, waiting[i], g);
    size[x] = (int32_t)((uint32_t)size[x] + g->ssum[x] + (uint32_t)g->len[x]);
  }
  if (g->later)
    for (int i = 0; i < np; ++i) {
      /* the order of the touched list matters to nothing below */
      const int f = touched[i];
      if (stage[f] <= 0) {
        touched[nt++] = f;
      } else {
        tag[f] = 0;
        stage[f] = 0;
      }
    }
  for (int k = 0; k < count; ++k) tag[le[k]] = 0;
  for (int t = 0; t < nt;) {
    const int f = touched[t];
    if (size[f] + tag[f] != 0) {
      ++t;
      continue;
    }
    absorb(f, g);
    tag[f] = 0;
    touched[t] = touched[--nt];
  }
  nv[e] = -2;
  *ntouched = nt;
  *nmass = nm;
  *later = lat;
}

namespace {

/* Places e's new list of newlen words (header and the live entries of
 * le[m]): in place when the words behind it (or one or two in front) are
 * dead, else at the end of the store after compaction or growth.  Sets
 * *appended when it went to the end, and *weight to the weight of the
 * entries.  0 when the store cannot grow. */
int store_element(int e, sordgraph *g, const int32_t *le, int m, int32_t newlen, bool *appended,
                  int64_t *weight, memman *mm) {
  int32_t *adj = g->adj;
  const int32_t l0 = g->len[e], s0 = g->start[e];
  const int32_t need = std::max<int32_t>(0, newlen - l0);
  int32_t pos = -1;
  *appended = false;
  if (need == 0) {
    pos = s0;
  } else {
    int32_t slack = 0, p = s0 + l0;
    while (slack < need && p < g->used && adj[p] >= 0) {
      ++slack;
      ++p;
    }
    if (slack < need && p >= g->used)
      slack = (int32_t)std::min<int64_t>(need, (int64_t)slack + (g->adjcap - g->used));
    if (slack >= need) {
      pos = s0;
    } else if (need < slack + 3) {
      int32_t before = 0, h = s0 - 1;
      while (h >= 0 && adj[h] >= 0) --h;
      if (h >= 0) before = (s0 - h) - g->len[~adj[h]];
      if (before + slack >= need) pos = s0 - (need - slack);
    }
  }
  if (pos >= 0) {
    g->live -= l0;
  } else {
    adj[s0] = g->n + 1 + g->nextra;
    g->live -= l0;
    g->len[e] = 0;
    if (g->adjcap - g->used < newlen) {
      sord_compact(g);
      if (g->adjcap - g->used < newlen) {
        int64_t cap = (int64_t)need + l0 + g->adjcap + g->adjcap / 10;
        if (!sord_grow(g, cap, mm) || g->adjcap - g->used < newlen) return 0;
        adj = g->adj;
      }
    }
    pos = g->used;
    *appended = true;
  }
  adj[pos] = ~e;
  int32_t w = pos + 1;
  int64_t wt = 0;
  for (int k = 0; k < m; ++k) {
    const int32_t nu = g->nv[le[k]];
    if (nu < 0) continue;
    adj[w++] = le[k];
    wt += nu + 1;
  }
  *weight = wt;
  g->start[e] = pos;
  g->len[e] = newlen;
  g->live += newlen;
  g->used = std::max(g->used, pos + newlen);
  return 1;
}

}  // namespace

int sord_eliminate(int e, sordgraph *g, pqueue *q, int *d, memman *mm) {
  int32_t *nv = g->nv, *tag = g->tag, *le = g->buf;
  int nve = nv[e];
  nv[e] = -2;
  tag[e] = 2;

  int m = 0;
  {
    int32_t *adj = g->adj;
    const int32_t p0 = g->start[e] + 1, p2 = g->start[e] + g->len[e], p1 = p2 - g->elen[e];
    for (int32_t r = p0; r < p1; ++r) {
      int32_t u = adj[r];
      if (nv[u] >= 0 && tag[u] == 0) {
        tag[u] = 1;
        le[m++] = u;
        prefetch_records(u, g);
      }
    }
    /* the largest element, whose members need no scan of their
     * variable parts (sord_cleanlists) */
    int32_t big = -1, biglen = 0;
    if (g->vskip || g->sskip)
      for (int32_t r = p1; r < p2; ++r) {
        const int32_t f = adj[r];
        if (nv[f] == -2 && g->len[f] > biglen) {
          biglen = g->len[f];
          big = f;
        }
      }
    for (int32_t r = p1; r < p2; ++r) {
      int32_t f = adj[r];
      if (nv[f] != -2) continue;
      const int32_t *mem = adj + g->start[f];
      /* through the largest element: tag 4, also for a member an earlier
       * element reached */
      const int32_t mark = f == big ? 4 : 3;
      for (int32_t t = 1; t < g->len[f]; ++t) {
        int32_t u = mem[t];
        if (nv[u] < 0) continue;
        if (tag[u] == 0) {
          tag[u] = mark;
          le[m++] = u;
          prefetch_records(u, g);
        } else if (tag[u] == 3) {
          tag[u] = mark;
        }
      }
      absorb(f, g);
    }
  }

  int nt = 0, nm = 0, later = 0;
  if (g->staged)
    sord_cleanlists_staged(e, g, q, m, le, &nt, &nm, &nve, &later);
  else
    sord_cleanlists(e, g, q, m, le, &nt, &nm, &nve, &later);

  const int32_t newlen = m - nm + 1;
  bool appended;
  int64_t dd;
  if (!store_element(e, g, le, m, newlen, &appended, &dd, mm)) return 0;

  /* The touched elements must outlive supervars and rescore, which use
   * buf: they go to the free space behind the store. */
  if (nt > 0 && g->adjcap - g->used < nt + 1) {
    if (!(appended && g->used - g->live < 2 * nt)) sord_compact(g);
    if (g->adjcap - g->used < nt + 1) {
      int64_t cap = (int64_t)g->adjcap + 2 * (int64_t)nt + g->adjcap / 100;
      if (!sord_grow(g, cap, mm) || g->adjcap - g->used < nt + 1) return 0;
    }
  }
  int32_t *tl = g->adj + g->used;
  for (int t = 0; t < nt; ++t) tl[t] = le[m + t];

  const int32_t *ent = g->adj + g->start[e] + 1;
  const int32_t cnt = g->len[e] - 1;
  /* Most steps merge nothing, which one pass over the sums shows. */
  if (g->len[e] < SORD_SVLIMIT &&
      !sord_distinctsums(cnt, ent, g, reinterpret_cast<uint32_t *>(g->buf), g->bufcap))
    sord_supervars_summed(cnt, ent, g, g->buf, q);
  /* dd, the weight of e's list, is that of its entries before the
   * merges: a merge moves weight between two of them. */
  tag[e] = later + 1;
  if (g->later) g->later[e] = later;
  g->size[e] = (int32_t)dd;
  *d = (int)dd;
  if (g->vdeg)
    sord_rescore_cached(cnt, ent, g, q, tag);
  else if (g->staged && g->sdeg)
    sord_rescore_stagedcached(cnt, ent, g, q, tag);
  else
    sord_rescore(cnt, ent, g, q, tag);

  /* the list cleaning cleared the tags of Le */
  tag[e] = 0;
  for (int t = 0; t < nt; ++t) tag[tl[t]] = 0;
#ifndef NDEBUG
  for (int32_t k = 0; k < cnt; ++k) assert(tag[ent[k]] == 0);
#endif
  nv[e] = nve;
  return 1;
}
