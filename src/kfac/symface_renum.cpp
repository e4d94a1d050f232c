/* Renumbering of the input pattern, and the edge lists the orderings take.
 *
 * Both are two bucket passes: every stored pair {j, s} goes to the bucket of
 * its larger end with its smaller end as value; reading the buckets in
 * increasing order then hands every column its rows in increasing order,
 * without a comparison sort. */
#include <cstring>

#include "cpub/ivector.h"
#include "kfac/symface.h"
#include "kfac/symface_int.h"

/* 0 when every column lies inside the store and holds rows in 0..n-1;
 * *total receives the number of subscripts. */
static int checkstore(const symface_pat &p, int64_t *total) {
  int64_t t = 0;
  for (int j = 0; j < p.n; ++j) {
    const int64_t b = p.start[j], e = b + p.cnt[j];
    if (p.cnt[j] < 0 || b < 0 || (p.cnt[j] > 0 && (!p.sub || e > p.size))) return 2;
    for (int64_t q = b; q < e; ++q)
      if (p.sub[q] < 0 || p.sub[q] >= p.n) return 2;
    t += p.cnt[j];
  }
  *total = t;
  return 0;
}

/* 1 when every column j holds each of the rows j+1..n-1 once (the store
 * holds n(n-1)/2 subscripts); *sorted = 1 when they also lie in that order
 * one column after the other.  stamp[n] is work. */
static bool complete(const symface_pat &p, int32_t *stamp, bool *sorted) {
  const int n = p.n;
  ivec_zero(n, stamp);
  *sorted = true;
  int64_t at = 0;
  for (int j = 0; j < n; ++j) {
    const int cnt = n - 1 - j;
    if (p.cnt[j] != cnt || p.start[j] < 0 || (int64_t)p.start[j] + cnt > p.size) return false;
    const int32_t *s = p.sub + p.start[j];
    int k = 0;
    while (k < cnt && s[k] == j + 1 + k) ++k;
    if (k < cnt) {
      *sorted = false;
      for (k = 0; k < cnt; ++k) {
        const int r = s[k];
        if (r <= j || r >= n || stamp[r] == j + 1) return false;
        stamp[r] = j + 1;
      }
    }
    *sorted = *sorted && p.start[j] == at;
    at += cnt;
  }
  return true;
}

int symface_renumpat(symface *f, int *work, const int *order, const int *inverse) {
  cputimer t0;
  timeext_start(&t0);
  symface_pat &p = f->pat;
  const int n = p.n;
  int64_t sum = 0;
  for (int j = 0; j < n; ++j) sum += p.cnt[j];
  bool sorted;
  if (n > 1 && p.sub && sum == (int64_t)n * (n - 1) / 2 && sum <= p.size &&
      complete(p, work, &sorted)) {
    /* every pair once: the renumbered pattern is the same complete one */
    int64_t at = 0;
    for (int c = 0; c < n && !sorted; ++c) {
      p.start[c] = (int32_t)at;
      for (int r = c + 1; r < n; ++r) p.sub[at++] = r;
    }
    p.used = sum;
    timeext_elapsed(&f->tpermute, nullptr, &t0);
    return 0;
  }
  /* bucket starts (by the larger new end) and the new column counts */
  int32_t *t2 = memman_callocn<int32_t>(f->mm, 2 * (size_t)n + 1);
  if (!t2) return 1;
  int32_t *bucket = t2, *newcnt = t2 + n + 1, *w = work;
  ivec_zero(n, w);
  /* the counting pass checks the store on its way */
  int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    const int col = order[i], cnt = p.cnt[col];
    const int64_t b = p.start[col];
    if (cnt < 0 || b < 0 || (cnt > 0 && (!p.sub || b + cnt > p.size))) {
      memman_freep(f->mm, &t2);
      return 2;
    }
    const int32_t *s = p.sub + b;
    for (int k = 0; k < cnt; ++k) {
      const int v = s[k];
      if (v < 0 || v >= n) {
        memman_freep(f->mm, &t2);
        return 2;
      }
      const int a = inverse[v];
      w[i > a ? i : a] += 1;
      newcnt[i > a ? a : i] += 1;
    }
    total += cnt;
  }
  int32_t *t1 = total <= p.size ? memman_allocn<int32_t>(f->mm, (size_t)total + 1) : nullptr;
  if (!t1) {
    memman_freep(f->mm, &t2);
    return total <= p.size ? 1 : 2;
  }
  int32_t acc = 0;
  for (int r = 0; r < n; ++r) {
    bucket[r] = acc;
    acc += w[r];
  }
  bucket[n] = acc;
  for (int i = 0; i < n; ++i) {
    const int col = order[i];
    const int32_t *s = p.sub + p.start[col];
    for (int k = 0, cnt = p.cnt[col]; k < cnt; ++k) {
      const int a = inverse[s[k]];
      t1[bucket[i > a ? i : a]++] = i > a ? a : i;
    }
  }
  /* bucket[r] is now the end of bucket r; reading the buckets in order
   * hands every column its rows ascending */
  acc = 0;
  for (int c = 0; c < n; ++c) {
    p.start[c] = acc;
    acc += newcnt[c];
    p.cnt[c] = 0;
  }
  p.used = total;
  for (int r = 0, q = 0; r < n; ++r)
    for (; q < bucket[r]; ++q) {
      const int c = t1[q];
      p.sub[p.start[c] + p.cnt[c]++] = r;
    }
  memman_freep(f->mm, &t1);
  memman_freep(f->mm, &t2);
  timeext_elapsed(&f->tpermute, nullptr, &t0);
  return 0;
}

void symface_freeedges(memman *mm, symface_edges *e) {
  memman_freep(mm, &e->block);
  e->cnt = e->start = e->sub = nullptr;
}

int symface_edges_make(const symface *f, symface_edges *e) {
  const symface_pat &p = f->pat;
  const int n = p.n;
  *e = symface_edges{};
  int64_t total = 0;
  if (checkstore(p, &total)) return 2;
  /* The store itself when it already is the ordering's form. */
  bool clean = true;
  int64_t at = 0;
  for (int j = 0; j < n && clean; ++j) {
    const int32_t *s = p.sub + p.start[j];
    clean = p.start[j] == at;
    for (int k = 0; k < p.cnt[j] && clean; ++k) clean = s[k] > (k ? s[k - 1] : j);
    at += p.cnt[j];
  }
  if (clean) {
    e->cnt = p.cnt;
    e->start = p.start;
    e->sub = p.sub;
    e->nnz = total;
    if (n > 0 && !e->sub) e->sub = e->start; /* a valid address for an empty pattern */
    return 0;
  }
  memman *mm = f->mm;
  e->block = memman_allocn<int32_t>(mm, 2 * (size_t)n + (size_t)total + 1);
  int32_t *t1 = memman_allocn<int32_t>(mm, (size_t)total + 1);
  int32_t *t2 = memman_callocn<int32_t>(mm, (size_t)n + 1);
  if (!e->block || !t1 || !t2) {
    memman_freep(mm, &e->block);
    memman_freep(mm, &t1);
    memman_freep(mm, &t2);
    return 1;
  }
  e->cnt = e->block;
  e->start = e->block + n;
  e->sub = e->block + 2 * (int64_t)n;
  int32_t *cnt = e->cnt, *start = e->start, *sub = e->sub;
  /* buckets by the larger end; t2[h] counts first, then is the fill mark */
  for (int j = 0; j < n; ++j) {
    const int32_t *s = p.sub + p.start[j];
    for (int k = 0; k < p.cnt[j]; ++k)
      if (s[k] != j) t2[s[k] > j ? s[k] : j] += 1;
  }
  int32_t acc = 0;
  for (int h = 0; h <= n; ++h) {
    const int32_t c = t2[h];
    t2[h] = acc;
    acc += c;
  }
  for (int j = 0; j < n; ++j) {
    const int32_t *s = p.sub + p.start[j];
    for (int k = 0; k < p.cnt[j]; ++k) {
      if (s[k] == j) continue;
      const int h = s[k] > j ? s[k] : j;
      t1[t2[h]++] = s[k] > j ? j : s[k];
    }
  }
  /* t2[h] is now the end of bucket h; columns receive their rows ascending,
   * so a repeated row lands next to its first copy */
  ivec_zero(n, cnt);
  for (int32_t q = 0; q < acc; ++q) cnt[t1[q]] += 1;
  acc = 0;
  for (int c = 0; c < n; ++c) {
    start[c] = acc;
    acc += cnt[c];
    cnt[c] = 0;
  }
  int32_t b = 0;
  for (int h = 0; h < n; ++h) {
    for (int32_t q = b; q < t2[h]; ++q) {
      const int c = t1[q];
      int32_t *col = sub + start[c];
      if (cnt[c] == 0 || col[cnt[c] - 1] != h) col[cnt[c]++] = h;
    }
    b = t2[h];
  }
  memman_freep(mm, &t1);
  memman_freep(mm, &t2);
  /* close the gaps that dropped repeats left */
  int64_t w = 0;
  for (int c = 0; c < n; ++c) {
    const int32_t s0 = start[c];
    start[c] = (int32_t)w;
    if (w != s0) memmove(sub + w, sub + s0, sizeof(int32_t) * (size_t)cnt[c]);
    w += cnt[c];
  }
  e->nnz = w;
  return 0;
}
