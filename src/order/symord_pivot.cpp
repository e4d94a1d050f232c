/*
 * Eliminates a pivot on the quotient graph and scores variables. A pivot step gathers the pivot's
 * element, orders the pivot, rewrites the variables' lists, absorbs covered elements, merges equal
 * variables and requeues the rest, each stage using marks and counts left by earlier ones. Within
 * the step seen first marks the members of the new element; on return it stays 1 for the nodes the
 * step made gone, so later scans can drop them by that test alone. symord_score works from the
 * lists, without those counts.
 */
#include <cmath>
#include <cstdio>

#include "misc/dupsub.h"
#include "order/symord.h"

static int symord_capscore(int64_t s) {
  if (s > SYMORD_MAXSCORE) return (int)SYMORD_MAXSCORE;
  return (int)s;
}

/* floor(sqrt(r)) of a non-negative radicand, capped; a negative one (only
 * from an inconsistent count) scores 0. */
static int symord_sqrtscore(int64_t r) {
  if (r <= 0) return 0;
  double s = std::floor(std::sqrt((double)r));
  if (s >= (double)SYMORD_MAXSCORE) return (int)SYMORD_MAXSCORE;
  return (int)s;
}

/* Orders the supervariable u (representative and members) with c
 * off-diagonal entries in its first column and one fewer in each next. */
static void symord_ordersuper(symord *g, const int *snex, int u, int64_t c, int *pos,
                              int *perm) {
  const int n = g->n;
  symord_addcol(g, c);
  perm[(*pos)++] = u;
  // With c = 5 and two members after u, the columns have 5, 4 and 3 entries: nzoff grows by 12 and
  // flopcnt by 50.
  for (int z = snex[u]; z != n; z = snex[z]) {
    c -= 1;
    symord_addcol(g, c);
    perm[(*pos)++] = z;
  }
}

/* Compacts u's variable part to the unflagged entries and puts x in front
 * of them: [kept elements (w), x, kept variables].  Returns the weighted
 * count of the kept variables' members (sum of isize). */
static int64_t symord_putpivot(symord *g, const int *state, const int *seen, const int *isize,
                               int u, int ne, int w, int x) {
  int32_t *ul = g->subi + g->ifir[u];
  const int use = g->iuse[u];
  int64_t ext = 0;
  int nv = w;
  // w <= ne keeps the write position at or behind the read position. From [e1 e2 | v1 v2] with e2
  // and v1 flagged, w is 1 and the list becomes [e1 x | v2].
  for (int k = ne; k < use; ++k) {
    const int v = ul[k];
    if (seen[v]) continue;
    ul[nv++] = v;
    ext += isize[v];
  }
  /* The pivot takes one more entry; check the room before writing it. */
  if (nv + 1 > g->isze[u]) {
    g->nnoe[u] = w;
    g->iuse[u] = nv;
    symord_printx(g, state, u);
    SYMORD_FATAL(g, "Internal space");
  }
  for (int k = nv; k > w; --k) ul[k] = ul[k - 1];
  ul[w] = x;
  g->iuse[u] = nv + 1;
  return ext;
}

int symord_x1pivot(symord *g, int ndefer, pqueue *q, int *state, int *seen, int *isize,
                   int *snex, int x, int *pos, int *perm, int tempsize, int *temp, int tagsize,
                   int *tag) {
  const int n = g->n;
  if ((int64_t)tempsize < 4 * (int64_t)n)
    syserr_workspace(g->errhdl, "symord", "symord_x1pivot", 1, 0, 4 * (int64_t)n, tempsize);
  if (tagsize < n) syserr_workspace(g->errhdl, "symord", "symord_x1pivot", 1, 1, n, tagsize);
  int32_t *subi = g->subi;
  int *L = temp, *A = temp + n, *ndiff = temp + 2 * n;
  const int pos0 = *pos;

  /* Form the element: the union of x's elements and variable neighbours. */
  int64_t d = isize[x];
  int nl = 0;
  seen[x] = 1;
  {
    const int32_t *xl = subi + g->ifir[x];
    const int ne = g->nnoe[x], use = g->iuse[x];
    for (int k = 0; k < ne; ++k) {
      const int e = xl[k];
      if (state[e] == SYMORD_GONE) continue;
      // The new element takes in e's remaining variables, so e is redundant from here on.
      state[e] = SYMORD_GONE;
      seen[e] = 1;
      const int32_t *el = subi + g->ifir[e];
      for (int j = 0; j < g->iuse[e]; ++j) {
        const int u = el[j];
        if (seen[u]) continue;
        seen[u] = 1;
        L[nl++] = u;
        d += 1 + isize[u];
      }
    }
    for (int k = ne; k < use; ++k) {
      const int u = xl[k];
      if (seen[u]) continue;
      seen[u] = 1;
      L[nl++] = u;
      d += 1 + isize[u];
    }
  }

  /* Order x's supervariable. */
  pqueue_remove(q, x);
  symord_ordersuper(g, snex, x, d, pos, perm);

  /* Update the lists of the element's variables. */
  int na = 0, nk = 0;
  int64_t xsize = 0;
  // With nothing deferred, every variable of the element has its list rewritten, so summing the
  // weights of those that list e gives e's overlap with the new element without walking e's own
  // list.
  if (ndefer == 0) {
    for (int i = 0; i < nl; ++i) {
      const int u = L[i];
      const int wu = isize[u];
      int32_t *ul = subi + g->ifir[u];
      const int ne = g->nnoe[u];
      int w = 0;
      for (int k = 0; k < ne; ++k) {
        const int e = ul[k];
        if (seen[e]) continue;
        ul[w++] = e;
        if (!tag[e]) {
          tag[e] = 1;
          A[na++] = e;
          ndiff[e] = 1 + wu;
        } else {
          ndiff[e] += 1 + wu;
        }
      }
      g->nnoe[u] = w + 1;
      const int64_t ext = symord_putpivot(g, state, seen, isize, u, ne, w, x);
      // For a variable, ndiff is the weight of its neighbours outside all elements; for an
      // element, the weight of its part outside x's element. A node is one or the other, so they
      // share the array.
      ndiff[u] = (int)((g->iuse[u] - g->nnoe[u]) + ext);
    }
    for (int i = 0; i < nl; ++i) {
      const int u = L[i];
      // Cleared only in this second pass: symord_putpivot needs the marks of all members to drop
      // the entries between them, which x now covers.
      seen[u] = 0;
      if (g->iuse[u] == 1) {
        // A list holding just x means u has no neighbour outside the element, so u can follow the
        // pivot at once. The count is what remains of d: with d = 3 and one node ordered, u's
        // first column has 2 entries.
        symord_ordersuper(g, snex, u, d - (*pos - pos0), pos, perm);
        state[u] = SYMORD_GONE;
        seen[u] = 1;
      } else {
        L[nk++] = u;
        xsize += 1 + isize[u];
      }
    }
    for (int i = 0; i < na;) {
      const int e = A[i];
      tag[e] = 0;
      // An element of weight 7 listed by members of weights 2 and 3 keeps 2 outside; 0 means it is
      // covered and gets absorbed.
      ndiff[e] = g->nnoe[e] - ndiff[e];
      if (ndiff[e] < 0) SYMORD_FATAL(g, "4. ndiff[y]<0");
      if (ndiff[e] == 0) {
        state[e] = SYMORD_GONE;
        seen[e] = 1;
        // i stays put so that the entry swapped in is examined too.
        A[i] = A[--na];
      } else {
        ++i;
      }
    }
  } else {
    // Deferred members keep their lists untouched, so overlaps cannot be summed from the
    // variables; the loop over A below walks each element's own list instead, where deferred
    // members count as well.
    for (int i = 0; i < nl; ++i) {
      const int u = L[i];
      if (state[u] == SYMORD_DEFER) continue;
      int32_t *ul = subi + g->ifir[u];
      const int ne = g->nnoe[u];
      int w = 0;
      for (int k = 0; k < ne; ++k) {
        const int e = ul[k];
        if (seen[e]) continue;
        ul[w++] = e;
        if (!tag[e]) {
          tag[e] = 1;
          A[na++] = e;
        }
      }
      g->nnoe[u] = w + 1;
      const int64_t ext = symord_putpivot(g, state, seen, isize, u, ne, w, x);
      if (g->iuse[u] == 1) {
        symord_ordersuper(g, snex, u, d - (*pos - pos0), pos, perm);
        state[u] = SYMORD_GONE;
        seen[u] = 1;
      } else {
        ndiff[u] = (int)((g->iuse[u] - g->nnoe[u]) + ext);
      }
    }
    for (int i = 0; i < na; ++i) {
      const int e = A[i];
      tag[e] = 0;
      int32_t *el = subi + g->ifir[e];
      int w = 0;
      int64_t s = 0;
      for (int k = 0; k < g->iuse[e]; ++k) {
        const int v = el[k];
        if (state[v] == SYMORD_GONE) continue;
        el[w++] = v;
        if (seen[v]) s += 1 + isize[v];
      }
      g->iuse[e] = w;
      const int64_t nd = g->nnoe[e] - s;
      if (nd < 0) SYMORD_FATAL(g, "3. ndiff[y]<0");
      ndiff[e] = (int)nd;
      if (nd == 0) {
        state[e] = SYMORD_GONE;
        seen[e] = 1;
      }
    }
    for (int i = 0; i < nl; ++i) {
      const int u = L[i];
      if (state[u] == SYMORD_GONE) continue;
      seen[u] = 0;
      L[nk++] = u;
      xsize += 1 + isize[u];
    }
  }
  nl = nk;
  g->nnoe[x] = (int32_t)xsize;

  g->iuse[x] = 0;
  const int64_t dd = d - (*pos - pos0);
  const int result = (int)(dd + 1);
  if (nl == 0) {
    state[x] = SYMORD_GONE;
    seen[x] = 1;
    return result;
  }

  /* x becomes the element of the variables left. */
  state[x] = SYMORD_ELEMENT;
  seen[x] = 0;
  // x is now an element in its variables' lists. The zero keeps it from being counted twice in
  // their degrees, as dd already covers it, while its nnoe still competes for maxe.
  ndiff[x] = 0;
  if (g->isze[x] < nl) symord_incrowsze(g, state, x, nl);
  {
    // The slot may have moved, so its address is taken from ifir again.
    int32_t *xl = subi + g->ifir[x];
    for (int i = 0; i < nl; ++i) xl[i] = L[i];
    g->iuse[x] = nl;
  }

  /* Merge the variables of the element whose lists are the same sequence. */
  {
    const int32_t *xl = subi + g->ifir[x];
    int *C = A;
    int nc = 0;
    for (int i = 0; i < nl; ++i)
      if (state[xl[i]] == SYMORD_VAR) C[nc++] = xl[i];
    if (nc > 1) {
      // L is already copied into x's slot and A is no longer needed, so both blocks are reused.
      // The third block, ndiff, must survive for the scoring below, which is why the partition
      // gets the fourth.
      int *link = temp;
      dubsup_partition(g->errhdl, n, n, g->ifir, g->iuse, subi, state, &nc, C, link, n,
                       temp + 3 * n, n, tag);
      for (int i = 0; i < nc; ++i) {
        const int r = C[i];
        for (int z = link[r]; z != n; z = link[z]) {
          state[z] = SYMORD_GONE;
          seen[z] = 1;
          isize[r] += 1 + isize[z];
          // Splices z's whole member chain in behind r: r -> a and z -> b become r -> z -> b -> a.
          int t = z;
          while (snex[t] != n) t = snex[t];
          snex[t] = snex[r];
          snex[r] = z;
        }
      }
    }
  }

  /* New scores for the variables of the element. */
  {
    int32_t *xl = subi + g->ifir[x];
    const int left = n - *pos;
    int kept = 0;
    for (int i = 0; i < g->iuse[x]; ++i) {
      const int u = xl[i];
      if (seen[u]) continue;
      xl[kept++] = u;
      if (state[u] == SYMORD_DEFER) continue;
      // An upper bound, since nodes shared by several elements are counted repeatedly; it is
      // capped by the number of nodes not yet ordered. ndiff 2, dd 3 and one element with 4
      // outside give 10; with 8 left and u of weight 1, deg ends as 7.
      int64_t deg = (int64_t)ndiff[u] + 1 + dd;
      int64_t maxe = 0;
      const int32_t *ul = subi + g->ifir[u];
      for (int k = 0; k < g->nnoe[u]; ++k) {
        const int e = ul[k];
        if (seen[e]) continue;
        deg += ndiff[e];
        if (g->nnoe[e] > maxe) maxe = g->nnoe[e];
      }
      if (deg > left) deg = left;
      deg -= 1 + isize[u];
      maxe -= 1 + isize[u];
      int sc = 0;
      switch (g->score) {
        case 0:
          sc = symord_capscore(deg < 0 ? 0 : deg);
          break;
        case 1:
          // Pairs already joined in the largest element create no fill and are taken off: deg 7
          // and maxe 4 give 42 - 12 = 30, score 5. In mode 2 with isize 1, 30 / 2 = 15 scores 3.
          sc = symord_sqrtscore(deg * deg - deg - (maxe * maxe - maxe));
          break;
        case 2:
          sc = symord_sqrtscore((deg * deg - deg - (maxe * maxe - maxe)) / (isize[u] + 1));
          break;
        default:
          SYMORD_FATAL(g, "%s", "");
      }
      pqueue_ins(q, u, sc);
    }
    g->iuse[x] = kept;
    g->isze[x] = kept;
  }
  // A clique of one variable holds no edge, so the element is dropped.
  if (g->iuse[x] == 1) {
    state[x] = SYMORD_GONE;
    seen[x] = 1;
  }
  return result;
}

int symord_score(symord *g, int *state, int *seen, int *isize, int x, int *xdeg, int *temp) {
  int32_t *subi = g->subi;
  int cnt = 0;
  int64_t maxclq = 1;
  if (g->iuse[x] != 0) {
    seen[x] = 1;
    int32_t *xl = subi + g->ifir[x];
    const int ne = g->nnoe[x], use = g->iuse[x];
    for (int k = 0; k < ne; ++k) {
      const int e = xl[k];
      if (state[e] == SYMORD_GONE) continue;
      int64_t sz = 0;
      const int32_t *el = subi + g->ifir[e];
      for (int j = 0; j < g->iuse[e]; ++j) {
        const int v = el[j];
        if (state[v] == SYMORD_GONE) continue;
        sz += 1 + isize[v];
        if (!seen[v]) {
          seen[v] = 1;
          temp[cnt++] = v;
        }
      }
      if (sz > maxclq) maxclq = sz;
    }
    int w = ne;
    for (int k = ne; k < use; ++k) {
      const int v = xl[k];
      // Drops repeats and variables that an element of x already covers.
      if (seen[v]) continue;
      xl[w++] = v;
      seen[v] = 1;
      temp[cnt++] = v;
    }
    g->iuse[x] = w;
    seen[x] = 0;
    for (int k = 0; k < cnt; ++k) seen[temp[k]] = 0;
  }
  // Same measure as d in the pivot step: x's other members plus the weights of its distinct
  // neighbours.
  int64_t wdeg = (int64_t)isize[x] + cnt;
  for (int k = 0; k < cnt; ++k) wdeg += isize[temp[k]];
  *xdeg = (int)wdeg;
  const int64_t deg = wdeg - isize[x];
  switch (g->score) {
    case 0:
      return symord_capscore(deg);
    case 1: {
      // Element sizes include x's own weight, so it comes off here. The rest of that clique are
      // neighbours of x, hence deg < m means inconsistent lists. deg 5 and m 3 score (25 - 6 - 5)
      // / 2 = 7: 10 pairs less 3 already joined.
      const int64_t m = maxclq - isize[x] - 1;
      if (deg < m) {
        printf("\nxdeg=%d", *xdeg);
        printf("\nrsze=%d", cnt);
        printf("\nisze[x]=%d", isize[x]);
        printf("\ndeg=%lld maxclqsze=%lld", (long long)deg, (long long)m);
        symord_printx(g, state, x);
        SYMORD_FATAL(g, "%s", "");
      }
      return symord_capscore((deg * deg - m * (m - 1) - deg) / 2);
    }
    case 2:
      return symord_capscore((deg * deg - deg) / (2 * (int64_t)isize[x] + 2));
    default:
      SYMORD_FATAL(g, "%s", "");
  }
}
