/* Column groups of the dense trailing block: supernodes whose rows inside
 * the block are identical update the block together.
 *
 * Identical lists are found by partition refinement: the items are sorted
 * by list length, and every run of equal lists so far is split by the next
 * entry of its lists until the run is a single item or its lists are
 * exhausted.  The runs stay where they are, so the result is the order of
 * a sort by length and then lexicographically. */
#include <algorithm>

#include "kfac/symface.h"
#include "kfac/symface_int.h"

int symface_cmpint(const void *a, const void *b) {
  const int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return (x > y) - (x < y);
}

int symface_cmpdbl(const void *a, const void *b) {
  const double x = *static_cast<const double *>(a), y = *static_cast<const double *>(b);
  return (x > y) - (x < y);
}

int symface_cmpdbldesc(const void *a, const void *b) { return symface_cmpdbl(b, a); }

int symface_cmpitem(const void *a, const void *b) {
  const symface_item &x = *static_cast<const symface_item *>(a);
  const symface_item &y = *static_cast<const symface_item *>(b);
  if (x.key != y.key) return x.key < y.key ? -1 : 1;
  if (x.size != y.size) return x.size < y.size ? -1 : 1;
  if (x.weight != y.weight) return x.weight < y.weight ? -1 : 1;
  if (x.last != y.last) return x.last < y.last ? -1 : 1;
  return 0;
}

int symface_colgroups(int nitem, const int *items, const int *const *lists, const int *lens,
                      int vmax, memman *mm, int32_t **grpcol, int32_t **grpstart, int *ngrp) {
  *grpcol = *grpstart = nullptr;
  *ngrp = 0;
  int maxlen = 0;
  for (int i = 0; i < nitem; ++i) maxlen = lens[i] > maxlen ? lens[i] : maxlen;
  /* ord: the item order; stack: runs (begin, end, depth) still to split;
   * final: 1 at the first item of every final run */
  int32_t *blk = memman_allocn<int32_t>(mm, 5 * (size_t)nitem + (size_t)maxlen + 3);
  int32_t *out = memman_allocn<int32_t>(mm, 2 * (size_t)nitem + 1);
  uint64_t *keyed = memman_allocn<uint64_t>(mm, (size_t)nitem + 1);
  if (!blk || !out || !keyed) {
    memman_freep(mm, &blk);
    memman_freep(mm, &out);
    memman_freep(mm, &keyed);
    return 0;
  }
  int32_t *ord = blk, *stack = ord + nitem, *final = stack + 3 * (int64_t)nitem;
  int32_t *bucket = final + nitem + 1;
  (void)vmax;
  for (int l = 0; l <= maxlen + 1; ++l) bucket[l] = 0;
  for (int i = 0; i < nitem; ++i) bucket[lens[i] + 1] += 1;
  for (int l = 1; l <= maxlen + 1; ++l) bucket[l] += bucket[l - 1];
  for (int i = 0; i < nitem; ++i) ord[bucket[lens[i]]++] = i;
  for (int i = 0; i <= nitem; ++i) final[i] = 0;
  int sp = 0;
  for (int b = 0; b < nitem;) {
    int e = b + 1;
    while (e < nitem && lens[ord[e]] == lens[ord[b]]) ++e;
    stack[sp++] = b;
    stack[sp++] = e;
    stack[sp++] = 0;
    b = e;
  }
  while (sp > 0) {
    const int depth = stack[--sp], e = stack[--sp], b = stack[--sp];
    if (e - b == 1 || depth >= lens[ord[b]]) {
      final[b] = 1;
      continue;
    }
    /* every run lists its items by index; sorted by (entry, index), it
     * keeps that order among equal entries */
    bool sorted = true;
    for (int q = b + 1; q < e && sorted; ++q)
      sorted = lists[ord[q - 1]][depth] <= lists[ord[q]][depth];
    if (!sorted) {
      for (int q = b; q < e; ++q)
        keyed[q] = (uint64_t)(uint32_t)lists[ord[q]][depth] << 32 | (uint32_t)ord[q];
      std::sort(keyed + b, keyed + e);
      for (int q = b; q < e; ++q) ord[q] = (int32_t)(keyed[q] & 0xffffffffu);
    }
    for (int q = b; q < e;) {
      const int key = lists[ord[q]][depth];
      int r = q + 1;
      while (r < e && lists[ord[r]][depth] == key) ++r;
      stack[sp++] = q;
      stack[sp++] = r;
      stack[sp++] = depth + 1;
      q = r;
    }
  }
  int32_t *gs = out + nitem;
  int g = 0;
  gs[0] = 0;
  for (int i = 0; i < nitem; ++i) {
    if (final[i] && i > 0) gs[++g] = i;
    out[i] = items[ord[i]];
  }
  if (nitem > 0) gs[++g] = nitem;
  memman_freep(mm, &blk);
  memman_freep(mm, &keyed);
  *grpcol = out;
  *grpstart = gs;
  *ngrp = g;
  return 1;
}

int symface_groups(symface *f) {
  const int ns = f->nsuper, fd = f->firstdense;
  int nitem = 0;
  for (int s = 0; s < ns; ++s) {
    const int32_t *sub = f->ssub[s];
    const int idx = (int)(std::lower_bound(sub, sub + f->snsub[s], fd) - sub);
    f->sdense[s] = 2 + idx;
    if ((f->variant == 0 || f->schok || f->sflag[s] >= 0) && idx < f->snsub[s]) nitem += 1;
  }
  f->ngrp = f->ngrpcol = 0;
  if (!(f->variant == 0 || nitem > 0 || f->schok)) return 1;
  memman *mm = f->mm;
  int32_t *items = memman_allocn<int32_t>(mm, 2 * (size_t)nitem + 1);
  const int **lists = memman_allocn<const int *>(mm, (size_t)nitem + 1);
  if (!items || !lists) {
    memman_freep(mm, &items);
    memman_freep(mm, &lists);
    return 0;
  }
  int32_t *lens = items + nitem;
  int k = 0;
  for (int s = 0; s < ns; ++s) {
    const int idx = f->sdense[s] - 2;
    if ((f->variant == 0 || f->schok || f->sflag[s] >= 0) && idx < f->snsub[s]) {
      items[k] = s;
      lists[k] = f->ssub[s] + idx;
      lens[k] = f->snsub[s] - idx;
      k += 1;
    }
  }
  const int ok = symface_colgroups(nitem, items, lists, lens, f->n + 1, mm, &f->grpcol,
                                   &f->grpstart, &f->ngrp);
  memman_freep(mm, &items);
  memman_freep(mm, &lists);
  if (!ok) return 0;
  f->ngrpcol = nitem;
  return 1;
}
