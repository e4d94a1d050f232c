#include "cpub/sysexit.h"
#include "misc/dupsub.h"

namespace {

/* The refinement shared by the three entries.  Elements x (items or
 * positions) 0..n-1, nil n.  items(i), i < nitems, are the elements to
 * group; blocks is the stack of pending blocks and may be the array the
 * items are read from (the first split writes entry j <= i only after
 * reading item i).  nextkey(x) returns x's next filtered key and advances
 * its position, or -1 at the end of its list; the per-key heads go through
 * hget/hset/hclr; putgroup(g, R) records finished group g.  Returns the
 * number of groups. */
template <class ItemAt, class NextKey, class HeadGet, class HeadSet, class HeadClr,
          class PutGroup>
int dupsub_refine(errhdl *eh, const char *proc, int n, int nitems, ItemAt items, int *blocks,
                  int *link, NextKey nextkey, HeadGet hget, HeadSet hset, HeadClr hclr,
                  PutGroup putgroup) {
  const int nil = n;
  int nb = 0, groups = 0;
  int empty = nil;
  /* First split: by the first key. */
  for (int i = 0; i < nitems; ++i) {
    const int x = items(i);
    const int k = nextkey(x);
    if (k >= 0) {
      const int front = hget(k);
      if (front == nil) blocks[nb++] = k;
      link[x] = front;
      hset(k, x);
    } else {
      link[x] = empty;
      empty = x;
    }
  }
  for (int j = 0; j < nb; ++j) {
    const int k = blocks[j];
    blocks[j] = hget(k);
    hclr(k);
  }
  if (empty != nil) putgroup(groups++, empty);
  /* Refinement: split the most recent block by its members' next key. */
  while (nb > 0) {
    const int x = blocks[--nb];
    if (x == nil) sys_fatal(eh, "dubsup", proc, __LINE__, "i==nil");
    int done;
    if (link[x] == nil) {
      done = x;
    } else {
      empty = nil;
      const int nb0 = nb;
      for (int y = x; y != nil;) {
        const int next = link[y];
        link[y] = nil;
        const int k = nextkey(y);
        if (k >= 0) {
          const int front = hget(k);
          if (front == nil) blocks[nb++] = k;
          link[y] = front;
          hset(k, y);
        } else {
          link[y] = empty;
          empty = y;
        }
        y = next;
      }
      for (int j = nb0; j < nb; ++j) {
        const int k = blocks[j];
        blocks[j] = hget(k);
        hclr(k);
      }
      done = empty;
    }
    if (done != nil) putgroup(groups++, done);
  }
  return groups;
}

/* Next key of a list kl[c] read from *p on, skipping filtered keys; -1
 * at the end. */
inline int dupsub_nextkey(const int *kl, int c, const int *filter, int *p) {
  int q = *p;
  if (filter)
    while (q < c && filter[kl[q]] == 0) ++q;
  if (q >= c) {
    *p = q;
    return -1;
  }
  *p = q + 1;
  return kl[q];
}

}  // namespace

void dubsup_partition(errhdl *eh, int n, int m, const int *ifir, const int *cnt, const int *keys,
                      const int *filter, int *count, int *list, int *link, int worksize, int *pos,
                      int worksize2, int *head) {
  if (worksize < n) syserr_workspace(eh, "dubsup", "dubsup_partition", 1, 1, n, worksize);
  if (worksize2 < m) syserr_workspace(eh, "dubsup", "dubsup_partition", 1, 1, m, worksize2);
  const int nil = n;
  const int nitems = *count;
  for (int i = 0; i < nitems; ++i) {
    link[list[i]] = nil;
    pos[list[i]] = 0;
  }
  auto nextkey = [&](int x) { return dupsub_nextkey(keys + ifir[x], cnt[x], filter, &pos[x]); };
  /* head[k] holds n - x so that zero means empty. */
  auto hget = [&](int k) { return head[k] == 0 ? nil : n - head[k]; };
  auto hset = [&](int k, int x) { head[k] = n - x; };
  auto hclr = [&](int k) { head[k] = 0; };
  auto putgroup = [&](int g, int r) { list[n - 1 - g] = r; };
  auto item = [&](int i) { return list[i]; };
  const int groups =
      dupsub_refine(eh, "dubsup_partition", n, nitems, item, list, link, nextkey, hget, hset, hclr,
                    putgroup);
  for (int j = 0; j < groups; ++j) list[j] = list[n - groups + j];
  *count = groups;
}

void dupsub_iden(errhdl *eh, int n, int m, const int *ifir, const int *cnt, const int *keys,
                 const int *filter, int *count, int *list, int *link, int *pos, int *head) {
  const int nil = n;
  for (int x = 0; x < n; ++x) {
    pos[x] = 0;
    link[x] = nil;
    list[x] = nil;
  }
  for (int k = 0; k < m; ++k) head[k] = nil;
  auto nextkey = [&](int x) { return dupsub_nextkey(keys + ifir[x], cnt[x], filter, &pos[x]); };
  /* Here head[k] holds the item itself, nil meaning empty. */
  auto hget = [&](int k) { return head[k]; };
  auto hset = [&](int k, int x) { head[k] = x; };
  auto hclr = [&](int k) { head[k] = nil; };
  auto putgroup = [&](int g, int r) { list[n - 1 - g] = r; };
  auto item = [](int i) { return i; };
  const int groups = dupsub_refine(eh, "dupsub_iden", n, n, item, list, link, nextkey, hget, hset,
                                   hclr, putgroup);
  for (int j = 0; j < groups; ++j) list[j] = list[n - groups + j];
  *count = groups;
}

void dup_suubiden(errhdl *eh, int n, int m, const int *items, int *pos, const int *cnt,
                  const int *filter, const int *const *lists, int *head, int *link, int *blocks,
                  int *count, int *groups) {
  const int nil = n;
  for (int p = 0; p < n; ++p) {
    pos[p] = 0;
    link[p] = nil;
  }
  auto nextkey = [&](int p) {
    const int it = items[p];
    return dupsub_nextkey(lists[it], cnt[it], filter, &pos[p]);
  };
  auto hget = [&](int k) { return head[k] == 0 ? nil : n - head[k]; };
  auto hset = [&](int k, int p) { head[k] = n - p; };
  auto hclr = [&](int k) { head[k] = 0; };
  auto putgroup = [&](int g, int r) { groups[g] = r; };
  auto position = [](int i) { return i; };
  *count = dupsub_refine(eh, "dup_suubiden", n, n, position, blocks, link, nextkey, hget, hset,
                         hclr, putgroup);
}
