/*
 * Keeps the variable-length lists of the nodes in one array, subi. Node t owns isze[t] ints from
 * ifir[t], of which iuse[t] are in use; unless t is gone or an element, its first nnoe[t] entries
 * are elements and the rest variables. rnex and rpre chain the slots in storage order from frow to
 * lrow, with n as the end mark, and new space is taken at subend. symord_incrowsze moves a growing
 * slot there, calling symord_garcol when it does not fit, while symord_repair updates the lists
 * after pivots.
 */
#include <cstdio>

#include "misc/depri.h"
#include "order/symord.h"

/* Every live slot must end at or before its storage successor's start. */
static void symord_chkorder(symord *g, const int *state, const char *mes) {
  const int n = g->n;
  for (int t = 0; t < n; ++t) {
    if (state[t] == SYMORD_GONE || g->rnex[t] == n) continue;
    int u = g->rnex[t];
    if ((int64_t)g->ifir[u] < (int64_t)g->ifir[t] + g->isze[t]) {
      printf("\nt=%d  rnex[t]=%d", t, u);
      printf("\nifir[t]=%d  isze[t]=%d", g->ifir[t], g->isze[t]);
      printf("\nifir[rnex[t]]=%d", g->ifir[u]);
      printf("\nmes=%s", mes);
      sys_fatal(g->errhdl, "symord", "symord_garcol", __LINE__, "Data violation");
    }
  }
  if (g->frow < 0 || g->frow >= n)
    sys_fatal(g->errhdl, "symord", "symord_garcol", __LINE__, "sg->frow");
}

// Compacts in place by walking the chain with a write cursor w, dropping gone nodes and dead
// entries and relinking the survivors. Slots move, so pointers into subi taken before the call
// must be formed again.
void symord_garcol(symord *g, const int *state) {
  const int n = g->n;
  int32_t *subi = g->subi;
  symord_chkorder(g, state, "begin");
  int w = 0, first = n, last = n;
  for (int t = g->frow; t != n;) {
    const int next = g->rnex[t];
    const int st = state[t];
    if (st == SYMORD_GONE) {
      t = next;
      continue;
    }
    // The cursor must not pass the start of the slot being read, or unread entries would be
    // overwritten.
    if (g->ifir[t] < w) SYMORD_FATAL(g, "ifir error");
    const int s = w;
    const int32_t *src = subi + g->ifir[t];
    const int use = g->iuse[t];
    if (st == SYMORD_ELEMENT) {
      for (int k = 0; k < use; ++k)
        if (state[src[k]] != SYMORD_GONE) subi[w++] = src[k];
    } else {
      const int ne = g->nnoe[t];
      for (int k = 0; k < ne; ++k)
        if (state[src[k]] == SYMORD_ELEMENT) subi[w++] = src[k];
      g->nnoe[t] = w - s;
      for (int k = ne; k < use; ++k)
        if (st == SYMORD_DEFER || state[src[k]] != SYMORD_GONE) subi[w++] = src[k];
    }
    g->iuse[t] = w - s;
    // A deferred node keeps its full slot, while others shrink to their used length. A variable's
    // slot of 4 with 2 live entries, followed by a deferred slot of 3, end up at 0 and 2 with
    // subend = 5.
    if (st == SYMORD_DEFER) {
      if (g->isze[t] < g->iuse[t]) SYMORD_FATAL(g, "%s", "");
      w = s + g->isze[t];
    } else {
      g->isze[t] = g->iuse[t];
    }
    g->ifir[t] = s;
    if (last == n) {
      first = t;
      g->rpre[t] = n;
    } else {
      g->rnex[last] = t;
      g->rpre[t] = last;
    }
    last = t;
    t = next;
  }
  if (last != n) {
    g->rnex[last] = n;
    g->subend = g->ifir[last] + g->isze[last];
  } else {
    g->subend = 0;
  }
  g->lrow = last;
  g->frow = first;
  symord_chkorder(g, state, "end");
}

void symord_incrowsze(symord *g, const int *state, int x, int size) {
  if (g->isze[x] >= size) return;
  const int n = g->n;
  // The row is copied, not extended, so the whole new size must fit behind subend and not just the
  // difference.
  if ((int64_t)g->subsze < (int64_t)g->subend + size) {
    symord_garcol(g, state);
    if ((int64_t)g->subsze < (int64_t)g->subend + size) SYMORD_FATAL(g, "Internal space");
  }
  // Read only now, since symord_garcol may have changed rpre, ifir and isze. The predecessor takes
  // over the vacated space; if x is first, the gap stays until the next collection.
  const int p = g->rpre[x];
  if (p != n) g->isze[p] += g->isze[x];
  int32_t *dst = g->subi + g->subend;
  const int32_t *src = g->subi + g->ifir[x];
  for (int k = 0; k < g->iuse[x]; ++k) dst[k] = src[k];
  g->ifir[x] = g->subend;
  g->isze[x] = size;
  g->subend += size;
  /* Move x to the end of the storage order. */
  if (g->lrow == x) return;
  const int nx = g->rnex[x];
  if (g->frow == x)
    g->frow = nx;
  else
    g->rnex[p] = nx;
  g->rpre[nx] = p;
  g->rnex[g->lrow] = x;
  g->rpre[x] = g->lrow;
  g->rnex[x] = n;
  g->lrow = x;
}

static void symord_dumprepair(const symord *g, int y, int x) {
  printf("\ny=%d  x=%d", y, x);
  printf("  iuse[y]=%d", g->iuse[y]);
  printf("  isze[y]=%d", g->isze[y]);
  depri_ivec("subi[y]", g->iuse[y], g->subi + g->ifir[y]);
}

// Works on the nodes perm[first..last-1] that are elements. tag must be zero on entry and is zero
// again on return; temp collects each touched node once.
void symord_repair(symord *g, const int *state, int *temp, int *tag, int first, int last,
                   const int *perm, int chknnoe) {
  int32_t *subi = g->subi;
  int nu = 0;
  for (int k = first; k < last; ++k) {
    const int x = perm[k];
    if (state[x] != SYMORD_ELEMENT) continue;
    tag[x] = 1;
    int32_t *xl = subi + g->ifir[x];
    int w = 0;
    for (int j = 0; j < g->iuse[x]; ++j) {
      const int u = xl[j];
      if (state[u] == SYMORD_GONE) continue;
      xl[w++] = u;
      if (!tag[u]) {
        tag[u] = 1;
        temp[nu++] = u;
      }
    }
    g->iuse[x] = w;
  }
  for (int j = 0; j < nu; ++j) {
    const int u = temp[j];
    tag[u] = 0;
    int32_t *ul = subi + g->ifir[u];
    const int ne = g->nnoe[u], use = g->iuse[u];
    int w = 0;
    for (int k = 0; k < ne; ++k) {
      const int e = ul[k];
      // The new elements are taken out here and put back in the last loop, so none is listed
      // twice.
      if (state[e] != SYMORD_GONE && !tag[e]) ul[w++] = e;
    }
    g->nnoe[u] = w;
    for (int k = ne; k < use; ++k) {
      const int v = ul[k];
      if (state[v] != SYMORD_GONE && state[v] != SYMORD_ELEMENT) ul[w++] = v;
    }
    g->iuse[u] = w;
  }
  for (int k = first; k < last; ++k) {
    const int x = perm[k];
    if (state[x] != SYMORD_ELEMENT) continue;
    tag[x] = 0;
    const int32_t *xl = subi + g->ifir[x];
    for (int j = 0; j < g->iuse[x]; ++j) {
      const int u = xl[j];
      /* Room is checked before the write. */
      if (g->iuse[u] + 1 > g->isze[u]) {
        symord_dumprepair(g, u, x);
        SYMORD_FATAL(g, "iuse[y]>isze[y]");
      }
      int32_t *ul = subi + g->ifir[u];
      // The first variable moves to the end to free its place for x: with nnoe = 1, [e a b]
      // becomes [e x b a].
      ul[g->iuse[u]] = ul[g->nnoe[u]];
      ul[g->nnoe[u]] = x;
      g->nnoe[u] += 1;
      g->iuse[u] += 1;
      if (chknnoe && g->iuse[u] < g->nnoe[u]) {
        symord_dumprepair(g, u, x);
        SYMORD_FATAL(g, "3. iuse[y]>isze[y]");
      }
    }
  }
}

void symord_printx(const symord *g, const int *state, int v) {
  const int32_t *vl = g->subi + g->ifir[v];
  printf("\n%d: ", v);
  if (state[v] == SYMORD_GONE) {
    printf("I");
  } else if (state[v] == SYMORD_ELEMENT) {
    printf("E");
    for (int k = 0; k < g->iuse[v]; ++k) printf(" %d", vl[k]);
  } else {
    printf("[nnoe=%d,iuse=%d,isze=%d]", g->nnoe[v], g->iuse[v], g->isze[v]);
    for (int k = 0; k < g->nnoe[v]; ++k) {
      const int e = vl[k];
      if (state[e] == SYMORD_GONE) continue;
      if (state[e] != SYMORD_ELEMENT) SYMORD_FATAL(g, "%s", "");
      printf(" %de", e);
    }
    for (int k = g->nnoe[v]; k < g->iuse[v]; ++k)
      if (state[vl[k]] != SYMORD_GONE) printf(" %d", vl[k]);
  }
}
