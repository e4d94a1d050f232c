/* In-block row order: inside the dense trailing block and inside every wide
 * supernode the columns are permuted so that the rows the heavy updates hit
 * become contiguous at the block's end.
 *
 * Every earlier supernode with many rows in the block is an item weighed by
 * its update.  Items are keyed by the subtree they come from (the key of
 * the supernode that holds their last row above the block), and the
 * heaviest subtree's items raise the level of the rows they touch, each
 * raising only the rows that the previous one raised: the rows shared by
 * the heaviest updates end with the highest level.  Columns are then ordered
 * by level.  Any order inside a block keeps the structure of L, since the
 * block's columns are stored full and share their rows below. */
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "kfac/symface.h"
#include "kfac/symface_int.h"

void symface_orderblock(symface *f, int b0, int b1, int mode, int32_t *level, int32_t *order,
                        const int32_t *ent, int nent, int32_t *key, symface_item *items,
                        symface_run *runs) {
  const int W = b1 - b0 + 1, n = f->n;
  /* the group whose first member a supernode is, + 1 */
  int32_t *firstof = f->iwork2;
  if (mode == 1) {
    for (int q = 0; q < nent; ++q) firstof[ent[3 * q]] = 0;
    for (int g = 0; g < f->ngrp; ++g) firstof[f->grpcol[f->grpstart[g]]] = g + 1;
  }
  int ni = 0;
  for (int q = 0; q < nent; ++q) {
    const int s = ent[3 * q], k = ent[3 * q + 1], d = ent[3 * q + 2];
    const int32_t *sub = f->ssub[s];
    const int lastcol = f->sfirst[s] + f->swidth[s];
    const int inherited = k > 0 ? key[f->colsuper[sub[k - 1] - 1]] : 0;
    if (mode == 0) {
      if (d <= 10) continue;
      symface_item &it = items[ni++];
      it.weight = (int64_t)d * (d - d / 2) * f->swidth[s];
      it.last = lastcol;
      it.first = k;
      if (k == 0) {
        it.key = lastcol;
        it.size = n;
      } else {
        it.key = inherited;
        it.size = d;
      }
      key[s] = it.key;
    } else {
      if (!firstof[s]) continue;
      const int g = firstof[s] - 1;
      int64_t eg = 0;
      for (int t = f->grpstart[g]; t < f->grpstart[g + 1]; ++t) eg += f->swidth[f->grpcol[t]];
      const int lm = f->grpcol[f->grpstart[g + 1] - 1];
      const int64_t dl = f->snsub[lm] - (f->sdense[lm] - 2);
      symface_item &it = items[ni++];
      it.weight = eg * (dl * dl - dl * (dl / 2));
      it.last = lastcol;
      it.first = k;
      it.key = 0;
      it.size = d;
      if (d > 5) {
        if (k == 0 || inherited == 0) {
          it.key = lastcol;
          it.size = n;
        } else {
          it.key = inherited;
        }
      }
      key[s] = it.key;
    }
  }
  for (int q = 0; q < nent; ++q) key[ent[3 * q]] = 0;
  for (int i = 0; i < W; ++i) level[i] = 0;
  if (ni > 0) {
    qsort(items, (size_t)ni, sizeof(symface_item), symface_cmpitem);
    int nr = 0;
    for (int b = 0; b < ni;) {
      int e = b + 1;
      while (e < ni && items[e].key == items[b].key) ++e;
      symface_run &r = runs[nr++];
      r.b = b;
      r.e = e;
      r.maxw = 0;
      r.totw = 0;
      for (int q = b; q < e; ++q) {
        r.maxw = std::max(r.maxw, items[q].weight);
        r.totw += items[q].weight;
      }
      b = e;
    }
    int counter = 0;
    bool stop = false;
    /* raises the rows of item q at the top level; the number raised */
    auto raise = [&](int q) {
      const int s = f->colsuper[items[q].last - 1];
      const int32_t *sub = f->ssub[s] + items[q].first;
      counter += 1;
      int moved = 0;
      for (; sub < f->ssub[s] + f->snsub[s] && *sub <= b1 + 1; ++sub) {
        int32_t &l = level[*sub - 1 - b0];
        if (l == counter - 1) {
          l = counter;
          moved += 1;
        }
      }
      if (moved == 0) counter -= 1;
      if (moved < 10) stop = true;
    };
    int left = ni;
    while (left > 0 && !stop) {
      int best = -1;
      for (int r = 0; r < nr; ++r)
        if (runs[r].e > runs[r].b && (best < 0 || runs[r].totw > runs[best].totw)) best = r;
      symface_run &R = runs[best];
      raise(R.e - 1);
      while (R.e - R.b > 1 && items[R.e - 1].weight != R.maxw) {
        R.e -= 1;
        left -= 1;
        raise(R.e - 1);
      }
      R.e -= 1;
      left -= 1;
      if (R.e > R.b) {
        const int nl = R.e - 1;
        int64_t mx = items[nl].weight;
        for (int q = nl; q >= R.b && items[q].size == items[nl].size; --q)
          mx = std::max(mx, items[q].weight);
        R.maxw = mx;
        int64_t tot = 0;
        for (int q = R.e - 1; q >= R.b && items[q].weight <= mx; --q) tot += items[q].weight;
        R.totw = tot;
      }
    }
  }
  /* columns by level, equal levels in their order */
  int maxlev = 0;
  for (int i = 0; i < W; ++i) maxlev = std::max(maxlev, level[i]);
  if (maxlev == 0) return;
  int32_t *cnt = f->subfree; /* maxlev + 1 <= W + 1 <= n + 1 ints */
  for (int l = 0; l <= maxlev; ++l) cnt[l] = 0;
  for (int i = 0; i < W; ++i) cnt[level[i]] += 1;
  for (int l = 0, acc = 0; l <= maxlev; ++l) {
    const int c = cnt[l];
    cnt[l] = acc;
    acc += c;
  }
  for (int i = 0; i < W; ++i) order[cnt[level[i]]++] = i;
  /* level becomes the new position of each old one, oldlev keeps the
   * levels; the permutation moves through subfree */
  int32_t *oldlev = f->iwork2, *old = f->subfree;
  for (int i = 0; i < W; ++i) oldlev[i] = level[i];
  for (int i = 0; i < W; ++i) {
    level[order[i]] = i;
    old[i] = f->perm[b0 + i];
  }
  for (int i = 0; i < W; ++i) {
    f->perm[b0 + i] = old[order[i]];
    f->iperm[f->perm[b0 + i]] = b0 + i;
  }
  /* The subscripts of an entry come out of each level in their order and
   * the levels' positions follow one another, so a count by level sorts
   * them when there are fewer levels than subscripts.  order becomes the
   * buffer, subfree the counts. */
  int32_t *tmp = order, *bc = f->subfree;
  for (int q = 0; q < nent; ++q) {
    const int s = ent[3 * q], d = ent[3 * q + 2];
    int32_t *sub = f->ssub[s] + ent[3 * q + 1];
    if (maxlev < d) {
      for (int l = 0; l <= maxlev; ++l) bc[l] = 0;
      for (int t = 0; t < d; ++t) bc[oldlev[sub[t] - 1 - b0]] += 1;
      for (int l = 0, acc = 0; l <= maxlev; ++l) {
        const int c = bc[l];
        bc[l] = acc;
        acc += c;
      }
      for (int t = 0; t < d; ++t) {
        const int o = sub[t] - 1 - b0;
        tmp[bc[oldlev[o]]++] = b0 + 1 + level[o];
      }
      for (int t = 0; t < d; ++t) sub[t] = tmp[t];
    } else {
      for (int t = 0; t < d; ++t) sub[t] = b0 + 1 + level[sub[t] - 1 - b0];
      std::sort(sub, sub + d);
    }
  }
}

int symface_blockorder(symface *f) {
  const int ns = f->nsuper;
  if (ns == 0) return 1;
  memman *mm = f->mm;
  /* the blocks: the dense one (when wide enough) as 0, then the wide
   * supernodes from the last one backward; bsup[s] = block of supernode s */
  int32_t *bsup = memman_allocn<int32_t>(mm, 2 * (size_t)ns + (size_t)f->n + 3);
  if (!bsup) return 0;
  int32_t *bstart = bsup + ns, *rowblock = bstart + ns + 2;
  const int dense = f->densesize > 32 ? 1 : 0;
  int nb = dense;
  for (int s = ns - 1; s >= 0; --s) bsup[s] = f->swidth[s] > 31 && f->sfirst[s] != 0 ? nb++ : -1;
  /* the block of each row (1-based), -1 for none, and the first row in a
   * block: the subscripts before it are passed over at once */
  int first = f->n + 1;
  for (int row = f->n; row >= 1; --row) {
    rowblock[row] = row > f->nsparse ? (dense ? 0 : -1) : bsup[f->colsuper[row - 1]];
    if (rowblock[row] >= 0) first = row;
  }
  /* entries (s, k, d): the d subscripts of s from index k lie in block b;
   * each block's entries in decreasing s */
  for (int b = 0; b <= nb; ++b) bstart[b] = 0;
  int64_t nent = 0;
  /* a supernode's subscripts from sdense on all lie in the dense block */
  for (int s = 0; s < ns; ++s) {
    const int32_t *sub = f->ssub[s];
    const int cnt = f->sdense[s] - 2;
    int last = -1;
    for (int q = (int)(std::lower_bound(sub, sub + cnt, first) - sub); q < cnt; ++q) {
      const int b = rowblock[sub[q]];
      if (b >= 0 && b != last) {
        bstart[b + 1] += 1;
        nent += 1;
      }
      last = b;
    }
    if (dense && cnt < f->snsub[s]) {
      bstart[1] += 1;
      nent += 1;
    }
  }
  if (nent > INT32_MAX) {
    memman_freep(mm, &bsup);
    return 0;
  }
  for (int b = 0; b < nb; ++b) bstart[b + 1] += bstart[b];
  int32_t *ent = memman_allocn<int32_t>(mm, 3 * (size_t)nent + 1);
  int32_t *key = memman_callocn<int32_t>(mm, (size_t)ns);
  symface_item *items = memman_allocn<symface_item>(mm, (size_t)ns);
  symface_run *runs = memman_allocn<symface_run>(mm, (size_t)ns);
  int ok = ent && key && items && runs;
  if (ok) {
    int32_t *fill = f->iwork2; /* nb + 1 <= ns + 1 <= n + 1 ints */
    for (int b = 0; b < nb; ++b) fill[b] = bstart[b];
    for (int s = ns - 1; s >= 0; --s) {
      const int32_t *sub = f->ssub[s];
      const int dq = f->sdense[s] - 2, cnt = dense ? f->snsub[s] : dq;
      for (int q = (int)(std::lower_bound(sub, sub + dq, first) - sub); q < cnt;) {
        const int b = q < dq ? rowblock[sub[q]] : 0;
        int e = q < dq ? q + 1 : cnt;
        while (e < dq && rowblock[sub[e]] == b) ++e;
        if (b >= 0) {
          int32_t *t = ent + 3 * (int64_t)fill[b]++;
          t[0] = s;
          t[1] = q;
          t[2] = e - q;
        }
        q = e;
      }
    }
    if (dense)
      symface_orderblock(f, f->nsparse, f->n - 1, f->variant == 0 ? 1 : 0, f->iwork, f->iwork3, ent,
                         bstart[1], key, items, runs);
    for (int s = ns - 1; s >= 0; --s)
      if (bsup[s] >= 0)
        symface_orderblock(f, f->sfirst[s], f->sfirst[s] + f->swidth[s] - 1, 0, f->iwork, f->iwork3,
                           ent + 3 * (int64_t)bstart[bsup[s]],
                           bstart[bsup[s] + 1] - bstart[bsup[s]], key, items, runs);
  }
  memman_freep(mm, &bsup);
  memman_freep(mm, &ent);
  memman_freep(mm, &key);
  memman_freep(mm, &items);
  memman_freep(mm, &runs);
  return ok;
}
