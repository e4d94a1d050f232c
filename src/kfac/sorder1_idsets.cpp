/* Identical sorted index sets by partition refinement, and the module's
 * sort comparators. */
#include <algorithm>
#include <cstring>

#include "kfac/sorder1.h"

int sord_cmpkeyasc(const void *a, const void *b) {
  const sord_pair *x = static_cast<const sord_pair *>(a);
  const sord_pair *y = static_cast<const sord_pair *>(b);
  if (x->key != y->key) return x->key < y->key ? -1 : 1;
  if (x->item != y->item) return x->item < y->item ? -1 : 1;
  return 0;
}

int sord_cmpkeydesc(const void *a, const void *b) {
  const sord_pair *x = static_cast<const sord_pair *>(a);
  const sord_pair *y = static_cast<const sord_pair *>(b);
  if (x->key != y->key) return x->key > y->key ? -1 : 1;
  return 0;
}

namespace {

/* Stable counting sort of src[0..r) by key into dst, the buckets in order of
 * first appearance.  cnt[] is zero on entry and on return; keys[] holds at
 * least r ints. */
void firstfit_sort(const sord_triple *src, int r, sord_triple *dst, int32_t *cnt, int32_t *keys) {
  int nd = 0;
  for (int i = 0; i < r; ++i) {
    int32_t k = src[i].key;
    if (cnt[k] == 0) keys[nd++] = k;
    ++cnt[k];
  }
  int32_t off = 0;
  for (int d = 0; d < nd; ++d) {
    int32_t c = cnt[keys[d]];
    cnt[keys[d]] = off;
    off += c;
  }
  for (int i = 0; i < r; ++i) dst[cnt[src[i].key]++] = src[i];
  for (int d = 0; d < nd; ++d) cnt[keys[d]] = 0;
}

}  // namespace

int sord_idsets(int32_t *const *sets, const int32_t *lens, int m, int vmax, sord_triple **out,
                memman *mm) {
  *out = nullptr;
  if (m <= 0) return 1;
  /* Keys are set sizes first, then values + 1. */
  int32_t maxkey = vmax;
  for (int k = 0; k < m; ++k) maxkey = std::max(maxkey, lens[k]);

  int32_t *ints = memman_callocn<int32_t>(mm, (size_t)maxkey + 1 + 4 * (size_t)m);
  sord_triple *tri = memman_callocn<sord_triple>(mm, 3 * (size_t)m + 2);
  sord_triple *res = memman_callocn<sord_triple>(mm, (size_t)m);
  if (!ints || !tri || !res) {
    memman_freep(mm, &ints);
    memman_freep(mm, &tri);
    memman_freep(mm, &res);
    return 0;
  }
  int32_t *cnt = ints;                 /* cnt[maxkey+1] */
  int32_t *pos = ints + maxkey + 1;    /* pos[m]: next value to read of set k */
  int32_t *keys = pos + m;             /* keys[m]: distinct keys of a run */
  /* A run whose sets agree on all that is left to read stays whole until it
   * is emitted: it is frozen, its first set s standing for it in the rounds
   * (one entry instead of r), the others kept in side.  frozen[s]: r, or -1
   * once the check failed, else 0; at[s]: where in side the others are. */
  int32_t *frozen = keys + m, *at = frozen + m;
  sord_triple *cur = tri, *nxt = tri + m + 1, *side = tri + 2 * (m + 1);
  int nside = 0;
  /* Checked once per first set, for runs where it can pay. */
  auto freezes = [&](const sord_triple *run, int r) {
    const int s0 = run[0].id - 1;
    if (r < 4 || lens[s0] - pos[s0] < 4 || frozen[s0] != 0) return false;
    const size_t rest = (size_t)(lens[s0] - pos[s0]) * sizeof(int32_t);
    for (int t = 1; t < r; ++t)
      if (memcmp(sets[run[t].id - 1] + pos[s0], sets[s0] + pos[s0], rest) != 0) {
        frozen[s0] = -1;
        return false;
      }
    return true;
  };

  for (int k = 0; k < m; ++k) nxt[k] = sord_triple{lens[k], k + 1, lens[k]};
  firstfit_sort(nxt, m, cur, cnt, keys);
  int32_t maxgroup = maxkey; /* the sizes count as group numbers in use */

  int ncur = m, nout = 0;
  while (ncur > 0) {
    int nn = 0;
    for (int i = 0; i < ncur;) {
      const int f0 = cur[i].id - 1;
      if (frozen[f0] > 0) {
        if (pos[f0] < lens[f0]) {
          ++pos[f0];
          nxt[nn++] = cur[i];
        } else {
          /* as the rounds would have left it: keyed by the last value */
          const int r = frozen[f0];
          res[nout] = cur[i];
          memcpy(res + nout + 1, side + at[f0], (size_t)(r - 1) * sizeof(sord_triple));
          const int32_t key = sets[f0][lens[f0] - 1] + 1;
          for (int t = 0; t < r; ++t) res[nout + t].key = key;
          nout += r;
        }
        ++i;
        continue;
      }
      int j = i + 1;
      while (j < ncur && cur[j].key == cur[i].key && cur[j].group == cur[i].group) ++j;
      int r = j - i;
      int s0 = cur[i].id - 1;
      if (r == 1 || pos[s0] >= lens[s0]) {
        memcpy(res + nout, cur + i, (size_t)r * sizeof(sord_triple));
        nout += r;
      } else if (freezes(cur + i, r)) {
        /* every set reads the same value this round: one run as before */
        frozen[s0] = r;
        at[s0] = nside;
        const int32_t key = sets[s0][pos[s0]] + 1;
        for (int t = i; t < j; ++t) cur[t].key = key;
        memcpy(side + nside, cur + i + 1, (size_t)(r - 1) * sizeof(sord_triple));
        nside += r - 1;
        ++pos[s0];
        nxt[nn++] = cur[i];
      } else {
        for (int t = i; t < j; ++t) {
          int s = cur[t].id - 1;
          cur[t].key = sets[s][pos[s]] + 1;
          ++pos[s];
        }
        sord_triple *dst = nxt + nn;
        firstfit_sort(cur + i, r, dst, cnt, keys);
        int32_t group = cur[i].group;
        for (int t = 0; t < r; ++t) {
          if (t > 0 && dst[t].key != dst[t - 1].key) group = ++maxgroup;
          dst[t].group = group;
        }
        nn += r;
      }
      i = j;
    }
    std::swap(cur, nxt);
    ncur = nn;
  }
  memman_freep(mm, &ints);
  memman_freep(mm, &tri);
  *out = res;
  return 1;
}
