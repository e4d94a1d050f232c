/*
 * Builds and fills the adjacency store the orderings work on, and keeps their result counters. The
 * calls go make, init with the degrees, inij per edge, then rewind: init lays the slots end to
 * end, inij uses ifir as a moving fill position, and rewind takes the announced degree off again,
 * so the lists are readable only after it.
 */
#include <climits>

#include "order/symord.h"

symord *symord_make(memman *mm, errhdl *eh, int n, int extra) {
  int64_t size = (int64_t)n + extra;
  if (n < 0 || extra < 0 || size > INT32_MAX) return nullptr;
  symord *g = memman_callocn<symord>(mm, 1);
  if (!g) return nullptr;
  g->mm = mm;
  g->errhdl = eh;
  g->n = n;
  g->subsze = (int32_t)size;
  bool ok = true;
  if (size > 0) ok = (g->subi = memman_callocn<int32_t>(mm, (size_t)size)) != nullptr;
  if (ok && n > 0) {
    int32_t **arrays[] = {&g->ifir, &g->iuse, &g->isze, &g->nnoe, &g->rpre, &g->rnex};
    for (int32_t **a : arrays)
      if (!(*a = memman_callocn<int32_t>(mm, (size_t)n))) {
        ok = false;
        break;
      }
  }
  // The record was allocated zeroed, so arrays not reached are still null here; the call also
  // clears g, which makes the return value NULL.
  if (!ok) symord_free(&g);
  return g;
}

void symord_free(symord **g) {
  if (!g) return;
  if (*g) {
    symord *s = *g;
    memman *mm = s->mm;
    memman_freep(mm, &s->subi);
    memman_freep(mm, &s->ifir);
    memman_freep(mm, &s->iuse);
    memman_freep(mm, &s->isze);
    memman_freep(mm, &s->nnoe);
    memman_freep(mm, &s->rpre);
    memman_freep(mm, &s->rnex);
    memman_free(mm, s);
  }
  *g = nullptr;
}

void symord_init(symord *g, const int *deg) {
  const int n = g->n;
  if (n >= 1) {
    int64_t end = 0;
    for (int i = 0; i < n; ++i) {
      // The capacity check comes after the loop, so a running end beyond int range is clamped
      // here. Degrees 2, 1, 1 give starts 0, 3, 5 and subend 7.
      g->ifir[i] = (int32_t)(end <= INT32_MAX ? end : INT32_MAX);
      g->iuse[i] = deg[i];
      g->isze[i] = deg[i] + 1;
      g->rpre[i] = i - 1;
      g->rnex[i] = i + 1;
      end += (int64_t)deg[i] + 1;
    }
    g->rpre[0] = n;
    g->rnex[n - 1] = n;
    g->frow = 0;
    g->lrow = n - 1;
    if (end > g->subsze) SYMORD_FATAL(g, "Out of internal space.");
    g->subend = (int32_t)end;
  }
  g->nzoff = 0;
  g->flopcnt = 0.0;
}

void symord_inij(symord *g, int i, int j) {
  const int n = g->n;
  if ((i < j ? i : j) < 0 || (i > j ? i : j) >= n) SYMORD_FATAL(g, "%s", "");
  if (i == j) return;
#ifndef NDEBUG
  /* nnoe counts the edges read so far; rewind clears it. */
  if (g->nnoe[i] >= g->iuse[i] || g->nnoe[j] >= g->iuse[j])
    SYMORD_FATAL(g, "Assertion failed: edge {%d,%d} exceeds an announced degree", i, j);
  g->nnoe[i] += 1;
  g->nnoe[j] += 1;
#endif
  g->subi[g->ifir[i]++] = j;
  g->subi[g->ifir[j]++] = i;
}

void symord_rewind(symord *g) {
  for (int i = 0; i < g->n; ++i) {
    // Exact only when node i got deg[i] edges: a slot at 3 with degree 2 fills to 5 and returns to
    // 3.
    g->ifir[i] -= g->iuse[i];
    g->nnoe[i] = 0;
  }
}

void symord_putscore(symord *g, int mode) { g->score = mode; }

int symord_getnnzl(const symord *g) { return g->nzoff; }

double symord_getflops(const symord *g) { return g->flopcnt; }

void symord_addcol(symord *g, int64_t c) {
  int64_t z = (int64_t)g->nzoff + c;
  g->nzoff = (int32_t)(z < INT32_MAX ? z : INT32_MAX);
  g->flopcnt += (double)c * (double)c;
}

void symord_chkperm(const symord *g, const int *perm, int *mark) {
  const int n = g->n;
  for (int i = 0; i < n; ++i) mark[i] = 0;
  for (int k = 0; k < n; ++k) {
    if (perm[k] < 0 || perm[k] >= n) SYMORD_FATAL(g, "p");
    mark[perm[k]] = 1;
  }
  // With n entries all in range, a duplicate leaves another node unmarked, so this scan finds it.
  for (int i = 0; i < n; ++i)
    if (!mark[i]) SYMORD_FATAL(g, "p error");
}
