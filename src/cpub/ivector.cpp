/*
 * Applies elementary operations to int arrays owned by the caller: fills, copies, indexed updates,
 * reductions, searches and bucket lists. The functions share no state, and apart from the sort and
 * its comparison they do not call one another. Index lists serve directly as subscripts.
 */
#include "cpub/ivector.h"

#include <cstdlib>
#include <cstring>

void ivec_zero(int n, int *x) {
  // Without the guard a negative n would turn into a huge length when cast to size_t.
  if (n > 0) memset(x, 0, sizeof(int) * (size_t)n);
}

void ivec_fill(int n, int v, int *x) {
  for (int i = 0; i < n; ++i) x[i] = v;
}

void ivec_copy(int n, const int *x, int *y) {
  if (n > 0) memmove(y, x, sizeof(int) * (size_t)n);
}

void ivec_inverse(int n, const int *p, int *inv) {
  for (int k = 0; k < n; ++k) inv[p[k]] = k;
}

void ivec_idxzero(int n, int *x, const int *idx) {
  for (int k = 0; k < n; ++k) x[idx[k]] = 0;
}

void ivec_idxfill(int n, int v, int *x, const int *idx) {
  for (int k = 0; k < n; ++k) x[idx[k]] = v;
}

void ivec_inc(int n, int *x) {
  for (int i = 0; i < n; ++i) ++x[i];
}

void ivec_idxinc(int n, int *x, const int *idx) {
  for (int k = 0; k < n; ++k) ++x[idx[k]];
}

int ivec_sum(int n, const int *x) {
  int s = 0;
  for (int i = 0; i < n; ++i) s += x[i];
  return s;
}

int ivec_max(int n, const int *x) {
  if (n < 1) return 0;
  int m = x[0];
  for (int i = 1; i < n; ++i)
    if (x[i] > m) m = x[i];
  return m;
}

int ivec_min(int n, const int *x) {
  if (n < 1) return 0;
  int m = x[0];
  for (int i = 1; i < n; ++i)
    if (x[i] < m) m = x[i];
  return m;
}

void ivec_swap(int i, int j, int *x) {
  int t = x[i];
  x[i] = x[j];
  x[j] = t;
}

int ivec_find(int n, int v, const int *x) {
  for (int i = 0; i < n; ++i)
    if (x[i] == v) return i;
  return n < 0 ? 0 : n;
}

int ivec_allzero(int n, const int *x) {
  if (n < 0) return 0;
  for (int i = 0; i < n; ++i)
    if (x[i] != 0) return 0;
  return 1;
}

int ivec_countbelow(int n, int t, const int *list, const int *map) {
  int c = 0;
  for (int k = 0; k < n; ++k) c += (map ? map[list[k]] : list[k]) < t;
  return c;
}

static int ivec_cmp(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  // Compares rather than subtracts, because x - y can overflow, for example with INT_MIN and 1.
  return x < y ? -1 : (x > y ? 1 : 0);
}

void ivec_sort(int n, int *x) {
  if (n > 1) qsort(x, (size_t)n, sizeof(int), ivec_cmp);
}

// Pushes each item at the front of its bucket. With n = 3, maxkey = 1 and key = {1, 0, 1}, head
// becomes {1, 2} and bucket 1 reads 2, 0, then nil 3. Keys must not be negative.
void ivec_buckets(int n, int maxkey, const int *key, int *head, int *next) {
  if (maxkey < 0) return;
  for (int k = 0; k <= maxkey; ++k) head[k] = n;
  for (int i = 0; i < n; ++i)
    if (key[i] <= maxkey) {
      next[i] = head[key[i]];
      head[key[i]] = i;
    }
}

void ivec_rotright(int first, int last, int *x) {
  if (first >= last) return;
  int t = x[last];
  // The ranges overlap, hence memmove. {1, 2, 3, 4} with first = 1 and last = 3 becomes {1, 4, 2,
  // 3}.
  memmove(x + first + 1, x + first, sizeof(int) * (size_t)(last - first));
  x[first] = t;
}
