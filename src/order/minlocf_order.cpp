/*
 * Orders the nodes of a graph by eliminating, again and again, a node of lowest score from a
 * priority queue. symord_setup queues the nodes and defers the dense ones, symord_prepro merges
 * nodes with equal closed neighbourhoods, and symord_minlocf runs the elimination, with
 * symord_multpivot taking groups of alike nodes at once. The routines share their arrays: state
 * says whether a node is live, deferred or gone, snex chains the nodes merged into a node with n
 * as the end mark, and isize counts them.
 */
#include <cmath>
#include <cstdio>

#include "cpub/ivector.h"
#include "cpub/syspri.h"
#include "cpub/timeext.h"
#include "misc/dupsub.h"
#include "order/symord.h"

static const char *const MINLOCF_TITLE = "Approximate min. local fill";

// Needs n > 0, because the mean degree divides by it; threshold stays n when no node is dense.
int symord_setup(symord *g, pqueue *q, int *state, int *isize, int *snex, int *pos,
                 int *ndense, int *threshold) {
  const int n = g->n;
  if (g->log) syspri_begin(nullptr, "Setup");
  *pos = 0;
  *ndense = 0;
  ivec_zero(n, isize);
  ivec_fill(n, n, snex);
  int64_t sum = 0;
  int maxdeg = 0;
  for (int i = 0; i < n; ++i) {
    const int deg = g->iuse[i];
    sum += deg;
    if (deg > maxdeg) maxdeg = deg;
    state[i] = SYMORD_VAR;
    if (g->score >= 0 && g->score <= 2) pqueue_ins(q, i, deg);
  }
  const int64_t avg = sum / n;
  // With n = 100 and a degree sum of 400 the mean is 4 and the cutoff 25, so a node of degree 26
  // is deferred.
  const int64_t cutoff = 5 * avg + 5 < n ? 5 * avg + 5 : n;
  int64_t densesum = 0;
  int thr = n;
  for (int i = 0; i < n; ++i) {
    const int deg = g->iuse[i];
    if (state[i] != SYMORD_VAR || deg <= cutoff) continue;
    state[i] = SYMORD_DEFER;
    *ndense += 1;
    densesum += deg;
    if (deg < thr) thr = deg;
  }
  if (g->log) {
    printf("\n%-12s: %-10d  %-12s: %-10lld", "n", n, "num(edges)/2", (long long)(sum / 2));
    printf("\n%-12s: %-10d  %-12s: %-10lld", "max(deg)", maxdeg, "avg(deg)", (long long)avg);
    printf("\n%-12s: %-8.2f", "Density (%)", 100.0 * (double)(n + sum) / (double)((int64_t)n * n));
    printf("\n%-12s: %-10lld  %-12s: %-10d", "cutoff", (long long)cutoff, "num(den)", *ndense);
    /* A graph without edges has no dense node: nothing saved. */
    printf("  %-12s: %-10.2f", "Rel. saved", sum > 0 ? (double)densesum / (double)sum : 0.0);
    syspri_end(nullptr, "Setup", nullptr);
  }
  *threshold = thr;
  return thr;
}

/* Sorts every adjacency list ascending in two linear passes.  c, h: n ints
 * of work. */
static void symord_sortlists(symord *g, int *c, int *h) {
  const int n = g->n;
  int32_t *subi = g->subi;
  for (int i = 0; i < n; ++i) {
    int32_t *il = subi + g->ifir[i];
    // Only the neighbours below i are kept; the upper ones come back from the other ends of their
    // edges, so the lists must be symmetric.
    int w = 0;
    for (int k = 0; k < g->iuse[i]; ++k)
      if (il[k] < i) il[w++] = il[k];
    c[i] = w;
    g->iuse[i] = w;
    h[i] = 0;
  }
  /* Neighbours above each node, appended in increasing order. */
  for (int i = 0; i < n; ++i) {
    const int32_t *il = subi + g->ifir[i];
    for (int k = 0; k < c[i]; ++k) {
      const int j = il[k];
      subi[g->ifir[j] + g->iuse[j]++] = i;
    }
  }
  /* Neighbours below each node, rewritten in increasing order. */
  for (int i = 0; i < n; ++i) {
    const int32_t *il = subi + g->ifir[i];
    // Since i rises, each lower part fills in ascending order: with edges 0-2 and 1-2, a list {1,
    // 0} of node 2 becomes {0, 1}.
    for (int k = c[i]; k < g->iuse[i]; ++k) {
      const int j = il[k];
      subi[g->ifir[j] + h[j]++] = i;
    }
  }
}

/* Puts the chain of z (z and its members) at the front of r's members. */
static void symord_merge(int n, int *state, int *seen, int *isize, int *snex, int r, int z) {
  state[z] = SYMORD_GONE;
  seen[z] = 1;
  // isize leaves out the node itself, hence the extra 1: r with 1 member absorbing z with 2 ends
  // with 4.
  isize[r] += 1 + isize[z];
  int t = z;
  while (snex[t] != n) t = snex[t];
  // The tail of z's chain is tied to r's old members before snex[r] changes, or those members
  // would be lost.
  snex[t] = snex[r];
  snex[r] = z;
}

void symord_prepro(symord *g, pqueue *q, int *state, int *seen, int *isize, int *snex,
                   int tempsize, int *temp, int tagsize, int *tag) {
  const int n = g->n;
  int32_t *subi = g->subi;
  if (g->log) syspri_begin(nullptr, "Preprocess");
  int k = 0;
  // Only nodes with a spare list entry qualify, because each is inserted into its own list below.
  for (int i = 0; i < n; ++i)
    if (state[i] == SYMORD_VAR && g->iuse[i] < g->isze[i] && g->nnoe[i] == 0) temp[k++] = i;
  if (g->log) printf("\nInitial number of nodes: %-d", k);
  if (k > 1) {
    symord_sortlists(g, temp + n, temp + 2 * n);
    /* Candidate lists become closed neighbourhoods (the spare entry). */
    for (int c = 0; c < k; ++c) {
      // With the node itself included, adjacent nodes can compare equal: in a triangle 0, 1, 2
      // each list becomes {0, 1, 2}. The insertion keeps the list ascending.
      const int x = temp[c];
      int32_t *xl = subi + g->ifir[x];
      int p = g->iuse[x];
      while (p > 0 && xl[p - 1] > x) {
        xl[p] = xl[p - 1];
        --p;
      }
      xl[p] = x;
      g->iuse[x] += 1;
    }
    int *link = temp + n;
    dubsup_partition(g->errhdl, n, n, g->ifir, g->iuse, subi, state, &k, temp, link,
                     tempsize - 2 * n, temp + 2 * n, tagsize, tag);
    if (g->log) printf("\nCompressed number of nodes: %-d", k);
    for (int c = 0; c < k; ++c) {
      const int r = temp[c];
      for (int z = link[r]; z != n; z = link[z]) symord_merge(n, state, seen, isize, snex, r, z);
    }
    for (int i = 0; i < n; ++i) {
      if (state[i] == SYMORD_GONE) {
        g->iuse[i] = 0;
        continue;
      }
      // Takes the inserted node itself out again, along with the merged ones; wdeg counts each
      // remaining neighbour together with its members.
      int32_t *il = subi + g->ifir[i];
      int w = 0;
      int64_t wdeg = 0;
      for (int j = 0; j < g->iuse[i]; ++j) {
        const int v = il[j];
        if (v == i || state[v] == SYMORD_GONE) continue;
        il[w++] = v;
        wdeg += 1 + isize[v];
      }
      g->iuse[i] = w;
      int s = 0;
      switch (g->score) {
        case 0:
        case 1:
          s = (int)(wdeg < SYMORD_MAXSCORE ? wdeg : SYMORD_MAXSCORE);
          break;
        case 2: {
          // The division is done in integers before the root: wdeg = 4 and isize = 0 give 12,
          // whose root 3.46 is cut to 3.
          double r = std::floor(std::sqrt((double)(wdeg * (wdeg - 1) / (isize[i] + 1))));
          s = r < (double)SYMORD_MAXSCORE ? (int)r : (int)SYMORD_MAXSCORE;
          break;
        }
        default:
          SYMORD_FATAL(g, "%s", "");
      }
      pqueue_ins(q, i, s);
    }
  }
  if (g->log) syspri_end(nullptr, "Preprocess", nullptr);
}

void symord_multpivot(symord *g, int ndefer, pqueue *q, int *state, int *seen, int *isize,
                      int *snex, int p, int *pos, int *perm, int tempsize, int *temp,
                      int tagsize, int *tag) {
  const int n = g->n;
  const int64_t m = n - *pos;
  int x;
  if (!((int64_t)p < (m - 1) * m) || !pqueue_bucket(q, p, &x)) return;
  int32_t *subi = g->subi;
  int *K = temp, *link = temp + n, *V = temp + 2 * n;
  int nk = 0, nv = 0;
  for (;;) {
    // tag is also set on the neighbours of accepted nodes, so a later candidate is never a
    // neighbour of an earlier one.
    if (state[x] == SYMORD_VAR && g->nnoe[x] == 0 && !tag[x]) {
      tag[x] = 1;
      K[nk++] = x;
      int32_t *xl = subi + g->ifir[x];
      int w = 0;
      for (int j = 0; j < g->iuse[x]; ++j) {
        const int v = xl[j];
        if (state[v] == SYMORD_GONE) continue;
        xl[w++] = v;
        if (!tag[v]) {
          tag[v] = 1;
          V[nv++] = v;
        }
      }
      g->iuse[x] = w;
    }
    if (!pqueue_next(q, x, &x)) break;
  }
  // K and V name the nodes tagged above, so tag is cleared without a pass over n. This has to come
  // before the partition, which is handed nk and K to update.
  ivec_idxzero(nk, tag, K);
  ivec_idxzero(nv, tag, V);
  if (nk <= 1) return;
  dubsup_partition(g->errhdl, n, n, g->ifir, g->iuse, subi, state, &nk, K, link,
                   tempsize - 3 * n, temp + 3 * n, tagsize, tag);
  for (int c = 0; c < nk; ++c) {
    const int r = K[c];
    if (link[r] == n) continue;
    int64_t ext = 0;
    const int32_t *rl = subi + g->ifir[r];
    for (int j = 0; j < g->iuse[r]; ++j)
      if (state[rl[j]] != SYMORD_GONE) ext += 1 + isize[rl[j]];
    int y = r;
    // The nodes of a group share their neighbours, so ext serves them all. All but the last are
    // numbered here; the last goes through a full pivot step for the group.
    for (; link[y] != n; y = link[y]) {
      pqueue_remove(q, y);
      // The column count is the node's own members plus the outside neighbours. With isize 2 and
      // ext 5 the node and its two members get 7, 6 and 5.
      int64_t cnt = isize[y] + ext;
      symord_addcol(g, cnt);
      perm[(*pos)++] = y;
      for (int z = snex[y]; z != n; z = snex[z]) {
        cnt -= 1;
        symord_addcol(g, cnt);
        perm[(*pos)++] = z;
      }
      state[y] = SYMORD_GONE;
      seen[y] = 1;
    }
    symord_x1pivot(g, ndefer, q, state, seen, isize, snex, y, pos, perm, tempsize - 2 * n,
                   temp + 2 * n, tagsize, tag);
  }
}

void symord_minlocf(symord *g, int *perm, int worksize, int *work) {
  cputimer t0;
  timeext_start(&t0);
  if (g->log) syspri_begin(nullptr, MINLOCF_TITLE);
  const int n = g->n;
  if (n == 0) return;
  // The fixed arrays take 11n, which leaves at least 6n for temp; symord_multpivot uses 3n of that
  // before the partition's own work.
  if ((int64_t)worksize < 17 * (int64_t)n)
    syserr_workspace(g->errhdl, "symord", "symord_minlocf", 1, 0, 17 * (int64_t)n, worksize);
  int *isize = work, *snex = work + n, *state = work + 2 * n, *seen = work + 3 * n;
  int *heads = work + 4 * n, *inq = work + 5 * n, *pr = work + 6 * n, *prev = work + 7 * n,
      *next = work + 8 * n;
  int *tag = work + 9 * n, *temp = work + 11 * n;
  const int tagsize = 2 * n;
  const int tempsize = worksize - 11 * n;
  pqueue q;
  // One call clears inq, pr, prev and next, which lie side by side in work; moving them apart
  // would break this.
  ivec_zero(4 * n, inq);
  pqueue_init(g->errhdl, n, n, heads, inq, pr, prev, next, &q);
  ivec_zero(n, seen);
  ivec_zero(tagsize, tag);

  int pos, ndense, threshold;
  symord_setup(g, &q, state, isize, snex, &pos, &ndense, &threshold);
  symord_prepro(g, &q, state, seen, isize, snex, tempsize, temp, tagsize, tag);

  /* The first round eliminates the nodes that are not dense, until the
   * element just formed is as large as half the smallest dense degree; the
   * next one eliminates everything left. */
  while (pos < n) {
    const int start = pos;
    int level = 0;
    int64_t last = 0;
    while (pos < n - ndense) {
      // With a threshold of 60 the round stops once last reaches 30.
      if (ndense != 0 && 2 * last >= threshold) break;
      int x, p;
      if (!pqueue_tomin(&q, &x, &p)) SYMORD_FATAL(g, "No nodes available");
      // Merged and deferred nodes can still be queued; they are dropped here, when they surface as
      // the minimum.
      if (state[x] != SYMORD_VAR) {
        pqueue_remove(&q, x);
        continue;
      }
      // Groups are tried once when the minimum rises above level. The minimum is then fetched
      // again, since x itself may have been eliminated; a later score at or below level goes
      // straight to the single pivot.
      if (p > level) {
        level = p;
        symord_multpivot(g, ndense, &q, state, seen, isize, snex, p, &pos, perm, tempsize, temp,
                         tagsize, tag);
        continue;
      }
      last = symord_x1pivot(g, ndense, &q, state, seen, isize, snex, x, &pos, perm, tempsize,
                            temp, tagsize, tag);
    }
    symord_repair(g, state, temp, tag, start, pos, perm, 0);
    // With ndense at 0 the next round runs up to n and the early stop is off.
    ndense = 0;
    for (int i = 0; i < n; ++i) {
      if (state[i] != SYMORD_DEFER) continue;
      state[i] = SYMORD_VAR;
      int xdeg;
      // The score is computed afresh, because the eliminations have changed the graph around the
      // deferred node.
      const int s = symord_score(g, state, seen, isize, i, &xdeg, temp);
      pqueue_ins(&q, i, s);
    }
  }

  symord_chkperm(g, perm, isize);
  if (g->log) {
    // nzoff holds the off-diagonal count, so n is added for the diagonal.
    printf("\n%-10s: %-8lld  %-10s:  %-10.2e\n", "nnz(L)", (long long)g->nzoff + n, "flops",
           g->flopcnt);
    cputimer el;
    timeext_elapsed(&el, nullptr, &t0);
    syspri_end(nullptr, MINLOCF_TITLE, &el);
  }
}
