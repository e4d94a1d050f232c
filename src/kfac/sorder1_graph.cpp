/* Quotient graph set-up: sorted adjacency lists in one store, closed and
 * open twins merged into supervariables. */
#include <algorithm>
#include <cstdio>

#include "cpub/ivector.h"
#include "kfac/sorder1.h"

namespace {

/* Region of node i during set-up: its closed neighbourhood, ascending, at
 * adj[start[i]+1 .. start[i]+1+len[i]); the header goes to start[i]. */
inline int32_t *region(sordgraph *g, int i) { return g->adj + g->start[i] + 1; }

/* Chains the members of one group of identical closed neighbourhoods
 * tri[0..gs) under their leaders: the first member not yet taken leads the
 * later ones (of its class when classes are given). */
void merge_closed(sordgraph *g, const sord_triple *tri, int gs, const int *classes) {
  int32_t *nv = g->nv, *next = g->next, *last = g->last;
  for (int a0 = 0; a0 < gs; ++a0) {
    int a = tri[a0].id - 1;
    if (nv[a] < 0) continue;
    for (int b0 = a0 + 1; b0 < gs; ++b0) {
      int b = tri[b0].id - 1;
      if (nv[b] < 0 || (classes && classes[b] != classes[a])) continue;
      next[last[a]] = b;
      last[a] = b;
      nv[a] += 1;
      nv[b] = -1;
    }
    if (!classes) break;
  }
}

/* Below this many sets every set is a candidate: the grouping costs
 * little there. */
constexpr int SMALLGRAPH = 4096;

/* Keeps, in order, those of the c sets (ptrs[k], lens[k] words, ids[k])
 * whose length and member hash meet another's: only they can equal
 * another.  key, head, chain: c ints each, zero again on return.  Returns
 * the number kept. */
int hashfilter(int c, int32_t **ptrs, int32_t *lens, int32_t *ids, int32_t *key, int32_t *head,
               int32_t *chain) {
  constexpr uint32_t TWIN = 0x80000000u; /* flag bit of key: another set has its hash */
  int nb = 1;
  while (2 * nb <= c) nb *= 2;
  const uint32_t mask = (uint32_t)(nb - 1);
  for (int b = 0; b < nb; ++b) head[b] = -1;
  for (int k = 0; k < c; ++k) {
    uint32_t h = (uint32_t)lens[k] * 0x9e3779b9u;
    for (int32_t t = 0; t < lens[k]; ++t) h = (h ^ (uint32_t)ptrs[k][t]) * 0x85ebca6bu + 0x27d4eb2fu;
    key[k] = (int32_t)(h & ~TWIN);
  }
  /* One pass: each set is compared with the sets of its bucket before it
   * and then chained.  A match flags both; the first match suffices, as
   * earlier sets that equal one another were flagged when the later of
   * them came.  The buckets are met in random order: their heads are
   * fetched ahead, and half as far ahead the first set of the bucket. */
  constexpr int AHEAD = 16;
  auto bucket = [&](int k) { return ((uint32_t)key[k] & ~TWIN) >> 7 & mask; };
  for (int k = 0; k < c; ++k) {
    if (k + AHEAD < c) sord_prefetch(head + bucket(k + AHEAD));
    if (k + AHEAD / 2 < c) {
      const int j = head[bucket(k + AHEAD / 2)];
      if (j >= 0) {
        sord_prefetch(key + j);
        sord_prefetch(chain + j);
      }
    }
    const uint32_t hk = (uint32_t)key[k] & ~TWIN;
    const uint32_t b = (hk >> 7) & mask;
    for (int j = head[b]; j >= 0; j = chain[j])
      if (((uint32_t)key[j] & ~TWIN) == hk && lens[j] == lens[k]) {
        key[j] = (int32_t)(hk | TWIN);
        key[k] = (int32_t)(hk | TWIN);
        break;
      }
    chain[k] = head[b];
    head[b] = k;
  }
  int m = 0;
  for (int k = 0; k < c; ++k) {
    if (!((uint32_t)key[k] & TWIN)) continue;
    ptrs[m] = ptrs[k];
    lens[m] = lens[k];
    ids[m] = ids[k];
    ++m;
  }
  ivec_zero(c, key);
  ivec_zero(nb, head);
  ivec_zero(c, chain);
  return m;
}

/* The nodes whose closed neighbourhood may equal another's, ascending:
 * node i = last[k] is candidate k, with region ptrs[k] of next[k] words;
 * returns their number.  size, buf and tag serve as scratch and are zero
 * again on return. */
int closed_candidates(int n, sordgraph *g, int32_t **ptrs) {
  for (int i = 0; i < n; ++i) {
    ptrs[i] = region(g, i);
    g->next[i] = g->len[i];
    g->last[i] = i;
  }
  if (n < SMALLGRAPH) return n;
  return hashfilter(n, ptrs, g->next, g->last, g->size, g->buf, g->tag);
}

/* Steps shared by both set-ups once every region holds its closed
 * neighbourhood: closed twins, cleaning of the lists, open twins. */
int finish(int n, sordgraph *g, const int *classes, memman *mm) {
  int32_t **ptrs = memman_allocn<int32_t *>(mm, (size_t)n + 1);
  if (!ptrs) return 0;
  const int m = closed_candidates(n, g, ptrs);
  sord_triple *tri = nullptr;
  if (m > 0 && !sord_idsets(ptrs, g->next, m, n, &tri, mm)) {
    memman_freep(mm, &ptrs);
    return 0;
  }
  for (int k = 0; k < m; ++k) tri[k].id = g->last[tri[k].id - 1] + 1;
  int32_t *nv = g->nv, *len = g->len, *start = g->start, *adj = g->adj;
  for (int i = 0; i < n; ++i) {
    nv[i] = 0;
    g->last[i] = i;
    g->next[i] = n;
  }
  for (int k = 0; k < m;) {
    int j = k + 1;
    while (j < m && tri[j].group == tri[k].group) ++j;
    if (j - k > 1) merge_closed(g, tri + k, j - k, classes);
    k = j;
  }
  memman_freep(mm, &tri);

  /* Each list in place: header, then the live members other than i.  The
   * header lands on the last word of the previous region, already read. */
  int32_t live = 0;
  for (int i = 0; i < n; ++i) {
    if (nv[i] < 0) {
      len[i] = 0;
      continue;
    }
    const int32_t r0 = start[i] + 1, r1 = r0 + len[i];
    int32_t w = r0;
    for (int32_t q = r0; q < r1; ++q) {
      int32_t u = adj[q];
      if (nv[u] >= 0 && u != i) adj[w++] = u;
    }
    adj[start[i]] = ~i;
    len[i] = w - start[i];
    live += len[i];
  }
  g->live = live;

  int ok = sord_twins(n, g, ptrs, classes, g->buf, g->tag, mm);
  memman_freep(mm, &ptrs);
  ivec_zero(n, g->tag);
  ivec_zero(n, g->buf);
  return ok;
}

#ifndef NDEBUG
[[noreturn]] void bad_edge(const char *proc, int i, int j) {
  sys_fatal(nullptr, "sorder1", proc, __LINE__, "edge %d-%d is not listed under its smaller endpoint",
            i, j);
}
#endif

}  // namespace

namespace {

/* The two scatters of sord_graph with the target regions taken a block at a
 * time.  On dense patterns the plain loops write to as many regions at once
 * as there are nodes, each pages apart; a block keeps that to SCATTERBLOCK.
 * Each region receives the same values in the same order (sources
 * ascending), so the store is the same.  Taken only for sorted lists of
 * more than 32 entries on average; 0 when not taken, nothing done.  tag
 * serves as the per-node cursor and is zero on return. */
constexpr int SCATTERBLOCK = 512;

int blocked_scatter(int n, const int *counts, const int *starts, const int *subscripts,
                    sordgraph *g) {
  if (n <= 2 * SCATTERBLOCK) return 0;
  const int64_t nnz = (int64_t)starts[n - 1] + counts[n - 1];
  if (nnz < 32 * (int64_t)n) return 0;
  for (int i = 0; i < n; ++i) {
    const int *s = subscripts + starts[i];
    for (int k = 1; k < counts[i]; ++k)
      if (s[k] <= s[k - 1]) return 0;
  }
  int32_t *len = g->len, *buf = g->buf, *start = g->start, *adj = g->adj, *cur = g->tag;
  ivec_zero(n, cur);
  /* the higher neighbours j > i of every i, into region j */
  for (int j1 = SCATTERBLOCK;; j1 += SCATTERBLOCK) {
    const int top = std::min(j1, n);
    for (int i = 0; i < top; ++i) {
      const int *s = subscripts + starts[i];
      int k = cur[i];
      for (; k < counts[i] && s[k] < top; ++k) {
        const int j = s[k];
        adj[start[j] + 1 + len[j]++] = i;
      }
      cur[i] = k;
    }
    if (top == n) break;
  }
  ivec_zero(n, cur);
  /* the lower neighbours x <= i of every i (region i, ascending, i last),
   * appended to region x */
  for (int x1 = SCATTERBLOCK;; x1 += SCATTERBLOCK) {
    const int top = std::min(x1, n);
    for (int i = x1 - SCATTERBLOCK; i < n; ++i) {
      const int32_t *r = region(g, i);
      int q = cur[i];
      for (; q <= buf[i] && r[q] < top; ++q) {
        const int x = r[q];
        adj[start[x] + 1 + len[x]++] = i;
      }
      cur[i] = q;
    }
    if (top == n) break;
  }
  ivec_zero(n, cur);
  return 1;
}

}  // namespace

int sord_graph(int n, const int *counts, const int *starts, const int *subscripts, sordgraph *g,
               const int *classes, memman *mm) {
  int32_t *len = g->len, *buf = g->buf, *start = g->start, *adj = g->adj;
  ivec_zero(n, len);
  ivec_zero(n, buf);
  for (int i = 0; i < n; ++i) {
    len[i] = counts[i] + 1;
    const int *s = subscripts + starts[i];
    for (int k = 0; k < counts[i]; ++k) {
#ifndef NDEBUG
      /* An edge under its larger endpoint would overflow the next region. */
      if (s[k] <= i || s[k] >= n) bad_edge("sord_graph", i, s[k]);
#endif
      ++buf[s[k]];
    }
  }
  int32_t pos = 1;
  for (int i = 0; i < n; ++i) {
    start[i] = pos - 1;
    pos += counts[i] + 1 + buf[i];
  }
  for (int i = 0; i < n; ++i) region(g, i)[buf[i]] = i;
  ivec_zero(n, len);
  /* Lower neighbours in ascending order, then the higher ones appended by
   * the nodes in order: every region ends up sorted without a sort. */
  if (!blocked_scatter(n, counts, starts, subscripts, g)) {
    for (int i = 0; i < n; ++i) {
      const int *s = subscripts + starts[i];
      for (int k = 0; k < counts[i]; ++k) {
        int j = s[k];
        region(g, j)[len[j]++] = i;
      }
    }
    for (int i = 0; i < n; ++i) {
      const int32_t *r = region(g, i);
      for (int q = 0; q <= buf[i]; ++q) {
        int x = r[q];
        adj[start[x] + 1 + len[x]++] = i;
      }
    }
  }
  return finish(n, g, classes, mm);
}

int sord_graphperm(int n, const int *counts, const int *starts, const int *subscripts,
                   const int *order, const int *iorder, sordgraph *g, const int *classes,
                   memman *mm) {
  (void)order;
  int32_t *len = g->len, *buf = g->buf, *start = g->start, *adj = g->adj;
  int32_t *high = g->tag; /* higher-neighbour counts, zero again below */
  ivec_zero(n, len);
  ivec_zero(n, buf);
  ivec_zero(n, high);
  for (int i = 0; i < n; ++i) {
    const int *s = subscripts + starts[i];
    for (int k = 0; k < counts[i]; ++k) {
      int a = iorder[i], b = iorder[s[k]];
#ifndef NDEBUG
      if (a == b) bad_edge("sord_graphperm", i, s[k]);
#endif
      if (a < b) {
        ++buf[b];
        ++high[a];
      } else {
        ++buf[a];
        ++high[b];
      }
    }
  }
  int32_t pos = 1;
  for (int k = 0; k < n; ++k) {
    start[k] = pos - 1;
    pos += buf[k] + 1 + high[k];
  }
  /* Higher neighbours in input order behind the self slot. */
  for (int i = 0; i < n; ++i) {
    const int *s = subscripts + starts[i];
    for (int k = 0; k < counts[i]; ++k) {
      int a = iorder[i], b = iorder[s[k]];
      int lo = a < b ? a : b, hi = a < b ? b : a;
      region(g, lo)[buf[lo] + 1 + len[lo]++] = hi;
    }
  }
  /* Lower neighbours ascending, then the same append pass as sord_graph. */
  ivec_zero(n, len);
  for (int k = 0; k < n; ++k) {
    const int32_t *up = region(g, k) + buf[k] + 1;
    for (int q = 0; q < high[k]; ++q) {
      int h = up[q];
      region(g, h)[len[h]++] = k;
    }
  }
  for (int k = 0; k < n; ++k) {
    region(g, k)[buf[k]] = k;
    high[k] = 0;
  }
  for (int k = 0; k < n; ++k) {
    const int32_t *r = region(g, k);
    for (int q = 0; q <= buf[k]; ++q) {
      int x = r[q];
      adj[start[x] + 1 + len[x]++] = k;
    }
  }
  return finish(n, g, classes, mm);
}

int sord_twins(int n, sordgraph *g, int32_t **ptrs, const int *classes, int32_t *lens,
               int32_t *ids, memman *mm) {
  int32_t *nv = g->nv, *len = g->len, *start = g->start, *adj = g->adj;
  int32_t *next = g->next, *last = g->last;
  sord_compact(g);
  int c = 0;
  for (int i = 0; i < n; ++i)
    if (nv[i] == 0 && len[i] > 1) {
      ptrs[c] = adj + start[i] + 1;
      lens[c] = len[i] - 1;
      ids[c] = i;
      ++c;
    }
  if (c <= 1) return 1;
  if (c >= SMALLGRAPH) {
    int32_t *scratch = memman_allocn<int32_t>(mm, 2 * (size_t)c);
    if (!scratch) return 0;
    c = hashfilter(c, ptrs, lens, ids, g->size, scratch, scratch + c);
    memman_freep(mm, &scratch);
    if (c <= 1) return 1;
  }
  sord_triple *tri = nullptr;
  if (!sord_idsets(ptrs, lens, c, n, &tri, mm)) return 0;
  int merged = 0;
  auto merge = [&](int a, int b, int32_t flag) {
    next[last[a]] = b;
    last[a] = last[b];
    nv[a] += nv[b] + 1;
    nv[b] = -1;
    last[b] = flag;
    adj[start[b]] = n;
    g->live -= len[b];
    len[b] = 0;
    ++merged;
  };
  for (int k = 0; k < c;) {
    int j = k + 1;
    while (j < c && tri[j].group == tri[k].group) ++j;
    const int gs = j - k;
    if (gs > 1) {
      if (!classes) {
        int a = ids[tri[k].id - 1];
        for (int t = k + 1; t < j; ++t) merge(a, ids[tri[t].id - 1], -gs);
      } else {
        for (int t = k; t < j; ++t) {
          int a = ids[tri[t].id - 1];
          if (nv[a] < 0) continue;
          int cnt = 1;
          for (int u = t + 1; u < j; ++u) {
            int b = ids[tri[u].id - 1];
            if (nv[b] < 0 || classes[b] != classes[a]) continue;
            merge(a, b, -1);
            ++cnt;
          }
          if (cnt >= 2) last[next[a]] = -cnt;
        }
      }
    }
    k = j;
  }
  memman_freep(mm, &tri);
  if (merged) sord_compact(g);
  return 1;
}
