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

int symface_renumpat(symface *f, int *work, const int *order, const int *inverse) {
  cputimer t0;
  timeext_start(&t0);
  symface_pat &p = f->pat;
  const int n = p.n;
  int64_t total = 0;
  if (checkstore(p, &total) || total > p.size) return 2;
  int32_t *t1 = memman_allocn<int32_t>(f->mm, (size_t)total + 1);
  int32_t *t2 = memman_callocn<int32_t>(f->mm, (size_t)n + 1);
  if (!t1 || !t2) {
    memman_freep(f->mm, &t1);
    memman_freep(f->mm, &t2);
    return 1;
  }
  /* the counting pass leaves the new number of every subscript in its
   * place, for the bucket pass */
  int32_t *w = work;
  ivec_zero(n, w);
  for (int i = 0; i < n; ++i) {
    const int col = order[i];
    int32_t *s = p.sub + p.start[col];
    for (int k = 0; k < p.cnt[col]; ++k) {
      const int b = inverse[s[k]];
      s[k] = b;
      w[i > b ? i : b] += 1;
    }
  }
  int32_t acc = 0;
  for (int r = 0; r < n; ++r) {
    t2[r] = acc;
    acc += w[r];
    w[r] = 0;
  }
  t2[n] = acc;
  for (int i = 0; i < n; ++i) {
    const int col = order[i];
    const int32_t *s = p.sub + p.start[col];
    for (int k = 0; k < p.cnt[col]; ++k) {
      const int b = s[k];
      const int bucket = i > b ? i : b;
      t1[t2[bucket] + w[bucket]] = i > b ? b : i;
      w[bucket] += 1;
    }
    p.cnt[col] = 0;
  }
  for (int64_t q = 0; q < total; ++q) p.cnt[t1[q]] += 1;
  acc = 0;
  for (int c = 0; c < n; ++c) {
    p.start[c] = acc;
    acc += p.cnt[c];
    p.cnt[c] = 0;
  }
  p.used = total;
  for (int r = 0; r < n; ++r)
    for (int32_t q = t2[r]; q < t2[r + 1]; ++q) {
      const int c = t1[q];
      p.sub[p.start[c] + p.cnt[c]] = r;
      p.cnt[c] += 1;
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
