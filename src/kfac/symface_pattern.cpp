/* Input pattern store: layout, entry-wise and column-wise filling. */
#include <climits>
#include <cstring>

#include "kfac/symface.h"
#include "kfac/symface_int.h"

/* Positions of the store are ints: a store may hold at most this many. */
static constexpr int64_t PAT_MAXSIZE = INT32_MAX;

int64_t symface_colend(const symface *f, int j) {
  const symface_pat &p = f->pat;
  // The last column ends at cap - 1, because the store is laid out with one int to spare: 6
  // entries give cap 7 and end 6.
  int64_t end = j + 1 < p.n ? (int64_t)p.start[j + 1] : p.cap - 1;
  return end < p.size ? end : p.size;
}

/* Releases the store and allocates a zeroed one of size ints. */
static int newstore(symface *f, int64_t size) {
  symface_pat &p = f->pat;
  memman_freep(f->mm, &p.sub);
  // Emptied before the checks, so a refused size or a failed allocation leaves a consistent empty
  // store; size 0 is how callers clear it.
  p.cap = p.size = p.used = 0;
  if (size < 1 || size > PAT_MAXSIZE) return 1;
  p.sub = memman_callocn<int32_t>(f->mm, (size_t)size);
  if (!p.sub) return 1;
  p.cap = p.size = size;
  return 0;
}

int symface_patstarts(symface *f, const int *counts) {
  symface_pat &p = f->pat;
  const int *c = counts ? counts : p.cnt;
  int64_t total = 0;
  bool ok = true;
  for (int j = 0; j < p.n; ++j) {
    ok = ok && c[j] >= 0;
    total += c[j];
  }
  if (!ok || total + 1 > PAT_MAXSIZE || newstore(f, total + 1)) {
    newstore(f, 0);
    return 1;
  }
  // Counts {2, 0, 3} give starts 0, 2, 2 in a store of 6 ints.
  int64_t s = 0;
  for (int j = 0; j < p.n; ++j) {
    p.start[j] = (int32_t)s;
    s += c[j];
  }
  // With counts given the columns start empty, to be filled afterwards; without them cnt already
  // holds the final lengths, so used is the whole total.
  if (counts) {
    memset(p.cnt, 0, sizeof(int32_t) * (size_t)p.n);
    p.used = 0;
  } else {
    p.used = total;
  }
  return 0;
}

int symface_patalloc(symface *f, int64_t entries) {
  if (entries < 0 || newstore(f, entries + 1)) {
    newstore(f, 0);
    return 1;
  }
  return 0;
}

int symface_addsub(symface *f, int i, int j) {
  symface_pat &p = f->pat;
  const int lo = i < j ? i : j, hi = i < j ? j : i;
  if (lo < 0 || hi >= p.n) return lo != hi ? 2 : 0;
  if (lo == hi) return 0;
  const int64_t at = (int64_t)p.start[lo] + p.cnt[lo];
  // The room of column lo ends where the next column starts, so the starts must be laid out first;
  // 1 means no room, 2 above a row out of range.
  if (!p.sub || at >= symface_colend(f, lo)) return 1;
  p.sub[at] = hi;
  p.cnt[lo] += 1;
  p.used += 1;
  return 0;
}

int symface_putcolsub(symface *f, int j, int count, const int *rows) {
  symface_pat &p = f->pat;
  if (j < 0 || j >= p.n || count < 0) return 2;
  // Tested in full before the store changes; only rows below the diagonal are accepted.
  for (int k = 0; k < count; ++k)
    if (rows[k] <= j || rows[k] >= p.n) return 2;
  if (count == 0) {
    p.cnt[j] = 0;
    p.start[j] = (int32_t)(p.used < PAT_MAXSIZE ? p.used : 0);
    return 0;
  }
  const int64_t need = p.used + count;
  if (need > PAT_MAXSIZE) return 1;
  if (p.cap < need || p.size < need) {
    // Grows by more than the column needs, so that adding columns one by one does not reallocate
    // each time: cap 100, count 5 and n 20 give 190.
    int64_t cap = p.cap + 10 * (int64_t)count + 2 * (int64_t)p.n;
    if (cap < need) cap = need;
    if (cap > PAT_MAXSIZE) cap = PAT_MAXSIZE;
    int32_t *s = static_cast<int32_t *>(memman_realloc(
        f->mm, p.sub, sizeof(int32_t) * (size_t)p.size, sizeof(int32_t) * (size_t)cap));
    if (!s) return 1;
    p.sub = s;
    p.cap = p.size = cap;
  }
  p.cnt[j] = count;
  p.start[j] = (int32_t)p.used;
  memcpy(p.sub + p.used, rows, sizeof(int32_t) * (size_t)count);
  p.used = need;
  return 0;
}

int inasub2(symface *f, int j, int count, const int *rows) {
  symface_pat &p = f->pat;
  if (j < 0 || j >= p.n || count < 0 || !p.sub ||
      (int64_t)p.start[j] + count > symface_colend(f, j))
    sys_fatal(f->errhdl, "symface", "inasub2", 0, " fault  index or asze");
  p.cnt[j] = count;
  if (count > 0) memcpy(p.sub + p.start[j], rows, sizeof(int32_t) * (size_t)count);
  return 0;
}

void symface_setpatcnt(symface *f, int count, int j) {
  if (j >= 0 && j < f->pat.n) f->pat.cnt[j] = count;
}

int *symface_getpatcol(const symface *f, int j, int *count, int *out) {
  const symface_pat &p = f->pat;
  *count = 0;
  if (j < 0 || j >= p.n || !p.cnt || (f->colflag[f->perm[j]] & PF_EXCL)) return out;
  const int32_t *s = p.sub + p.start[j];
  // The stored positions are turned into input numbers through perm, the column's own first, so
  // out needs room for cnt[j] + 1 ints.
  out[0] = f->perm[j];
  for (int k = 0; k < p.cnt[j]; ++k) out[k + 1] = f->perm[s[k]];
  *count = p.cnt[j] + 1;
  return out;
}
