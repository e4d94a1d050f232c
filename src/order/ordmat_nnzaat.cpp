#include "order/ordmat.h"

#define ORDMAT_ASSERT(h, cond) \
  syserr_assert((h), "ordmat", "ordmat_nnzaat", __LINE__, (cond) ? 1 : 0)

/* Rows are visited in ascending order; every column waits in the list of
 * the row of its next entry, so the columns met at row i are exactly those
 * with an entry in row i, and their entries from i on are the rows r >= i
 * with (A·A')_ri != 0. */
int ordmat_nnzaat(memman *mm, errhdl *eh, int m, int n, int mthr, int nthr, const int32_t *rowmap,
                  const int32_t *colmap, spmat *a, spmat *at, int64_t *nnz) {
  ORDMAT_ASSERT(eh, a != nullptr);
  ORDMAT_ASSERT(eh, m >= mthr);
  ORDMAT_ASSERT(eh, n >= nthr);
  *nnz = 0;
  if (at) {
    spmat_transpose(at, nullptr, 0, 1, &a);
  } else {
    spmat *tmp = nullptr;
    if (!spmat_transpose(a, nullptr, 0, 0, &tmp)) return 0;
    spmat_transpose(tmp, nullptr, 0, 1, &a);
    spmat_free(&tmp);
  }

  int32_t *head = m > 0 ? memman_allocn<int32_t>(mm, (size_t)m) : nullptr;
  int32_t *pos = n > 0 ? memman_allocn<int32_t>(mm, (size_t)n) : nullptr;
  int32_t *next = n > 0 ? memman_allocn<int32_t>(mm, (size_t)n) : nullptr;
  int32_t *list = m > 0 ? memman_allocn<int32_t>(mm, (size_t)m) : nullptr;
  int32_t *flag = m > 0 ? memman_callocn<int32_t>(mm, (size_t)m) : nullptr;
  auto release = [&]() {
    memman_freep(mm, &head);
    memman_freep(mm, &pos);
    memman_freep(mm, &next);
    memman_freep(mm, &list);
    memman_freep(mm, &flag);
  };
  if ((m > 0 && (!head || !list || !flag)) || (n > 0 && (!pos || !next))) {
    release();
    return 0;
  }

  const int nil = n;
  for (int i = 0; i < m; ++i) {
    head[i] = nil;
    if (rowmap && rowmap[i] >= mthr) flag[i] = 1; /* never counted */
  }
  auto link = [&](int j) {
    int r = a->sub[pos[j]];
    next[j] = head[r];
    head[r] = j;
  };
  for (int j = 0; j < n; ++j) {
    int k = a->ptrb[j], e = a->ptre[j];
    if (colmap && colmap[j] >= nthr) {
      pos[j] = e;
      continue;
    }
    while (k < e && flag[a->sub[k]]) ++k;
    pos[j] = k;
    if (k < e) link(j);
  }

  int64_t total = 0;
  for (int i = 0; i < m; ++i) {
    if (rowmap && rowmap[i] >= mthr) continue;
    int cnt = 0;
    int c = head[i];
    head[i] = nil;
    while (c != nil) {
      int nc = next[c];
      const int e = a->ptre[c];
      for (int k = pos[c]; k < e; ++k) {
        int r = a->sub[k];
        if (!flag[r]) {
          flag[r] = 1;
          list[cnt++] = r;
        }
      }
      int k = pos[c] + 1;
      while (k < e && rowmap && rowmap[a->sub[k]] >= mthr) ++k;
      pos[c] = k;
      if (k < e) link(c);
      c = nc;
    }
    total += cnt;
    for (int t = 0; t < cnt; ++t) flag[list[t]] = 0;
    flag[i] = 0;
  }
  release();
  *nnz = total;
  return 1;
}
