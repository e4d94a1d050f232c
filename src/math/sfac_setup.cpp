/* Ordering and symbolic factorization of the sparse LDLᵀ factor. */
#include <algorithm>
#include <cstdio>

#include "math/sfac.h"
#include "misc/dupsub.h"
#include "order/symord.h"

namespace {

/* The fill-reducing order into f->perm; *nnzl the predicted count of L.
 * 0 or 1 (memory). */
int sfc_order(sfc *f, const int *pri, int32_t *work, int32_t *deg, int *nnzl) {
  // The stored pattern holds an off-diagonal pair once, but the ordering works on a symmetric
  // graph, so an entry raises the degree of both its column and its row.
  const int n = f->n;
  for (int i = 0; i < n; ++i) deg[i] = 0;
  for (int c = 0; c < n; ++c)
    for (int e = 0; e < f->asze[c]; ++e) ++deg[c], ++deg[f->patsub[f->afir[c] + e]];
  // symord_make is given an int, so twice the capacity must fit before the cast.
  if (2 * f->patcap + n > INT32_MAX) return 1;
  symord *g = symord_make(f->memman, f->errhdl, n, (int)(2 * f->patcap));
  if (!g) return 1;
  symord_init(g, deg);
  for (int c = 0; c < n; ++c)
    for (int e = 0; e < f->asze[c]; ++e) symord_inij(g, f->patsub[f->afir[c] + e], c);
  symord_rewind(g);
  if (pri) {
    // The two orderings get 21n and 22n ints of work; sfc_setup places deg at work + 22n, so
    // neither range reaches into it.
    symord_priord(g, pri, f->perm, 21 * n, work);
  } else {
    symord_putscore(g, 1);
    symord_minlocf(g, f->perm, 22 * n, work);
  }
  *nnzl = symord_getnnzl(g);
  symord_free(&g);
  return 0;
}

/* Update groups: supernodes (all but the last) with the same rows below
 * them.  Without memory no groups are made. */
void sfc_groups(sfc *f) {
  // Old groups go first, so a failed allocation leaves ngroup = 0 and sfc_numfac pushes updates
  // straight into the trailing block instead.
  memman_freep(f->memman, &f->grphead);
  memman_freep(f->memman, &f->grplink);
  f->ngroup = 0;
  const int ns = f->nsnode - 1, n = f->n;
  if (ns <= 0) return;
  int32_t *ifir = nullptr, *cnt = nullptr, *pos = nullptr, *head = nullptr;
  int32_t *list = nullptr, *link = nullptr;
  if (memman_alloc0(f->memman, &ifir, ns) && memman_alloc0(f->memman, &cnt, ns) &&
      memman_alloc0(f->memman, &pos, ns) && memman_alloc0(f->memman, &head, n) &&
      memman_alloc0(f->memman, &list, ns) && memman_alloc0(f->memman, &link, ns)) {
    for (int s = 0; s < ns; ++s) {
      // Only the last column of a supernode has a row list free of the supernode's own columns, so
      // that list is the one compared.
      const int last = f->snode[s + 1] - 1;
      ifir[s] = f->lsubstart[last];
      cnt[s] = f->lcount[last];
    }
    int count = 0;
    dupsub_iden(f->errhdl, ns, n, ifir, cnt, f->lsub, nullptr, &count, list, link, pos, head);
    f->ngroup = count;
    // The factor takes over list and link; clearing the locals keeps the cleanup below from
    // releasing them.
    f->grphead = list;
    f->grplink = link;
    list = link = nullptr;
    for (int q = 0; q < count; ++q) {
      int size = 0;
      // ns, the index of the trailing supernode, ends a chain; sfc_grpupd tests for the same
      // marker.
      for (int s = f->grphead[q]; s != ns; s = f->grplink[s]) ++size;
      if (size > 1) ++f->stat.ngrpwide, f->stat.ngrpwidesn += size;
    }
  }
  memman_freep(f->memman, &ifir);
  memman_freep(f->memman, &cnt);
  memman_freep(f->memman, &pos);
  memman_freep(f->memman, &head);
  memman_freep(f->memman, &list);
  memman_freep(f->memman, &link);
}

}  // namespace

int sfc_setup(sfc *f, const int *pri, int allocate) {
  const int n = f->n;
  f->stat = sfcstat{};
  if (n == 0) return 0;
  int64_t nz = 0;
  for (int c = 0; c < n; ++c) nz += f->asze[c];
  f->stat.nzin = nz;

  cputimer t0, t1;
  timeext_start(&t0);
  int32_t *work = nullptr;
  if (!memman_alloc0(f->memman, &work, 23 * (int64_t)n)) return 1;
  int pred = 0;
  if (sfc_order(f, pri, work, work + 22 * (int64_t)n, &pred)) {
    memman_freep(f->memman, &work);
    return 1;
  }
  memman_freep(f->memman, &work);
  timeext_start(&t1);
  timeext_addelapsed(&f->stat.tord, &t1, &t0);

  /* the pattern in factor order: rows below each column; then the column
   * structures, children linked under their parent */
  for (int k = 0; k < n; ++k) f->iperm[f->perm[k]] = k;
  const int64_t nint = 7 * (int64_t)n + nz + pred;
  if (nint > INT32_MAX) return 1;
  int32_t *iw = nullptr;
  if (!memman_alloc0(f->memman, &iw, nint)) return 1;
  int32_t *cnt = iw, *start = cnt + n, *parent = start + n, *child = parent + n;
  int32_t *sibling = child + n, *mark = sibling + n, *stbeg = mark + n, *psub = stbeg + n;
  int32_t *st = psub + nz;
  for (int c = 0; c < n; ++c)
    for (int e = 0; e < f->asze[c]; ++e) {
      // An entry belongs to the column of its earlier position: input column 2 at position 7 and
      // row 5 at position 3 give row 7 in column 3.
      const int a = f->iperm[c], b = f->iperm[f->patsub[f->afir[c] + e]];
      ++cnt[a < b ? a : b];
    }
  int64_t s = 0;
  // cnt returns to zero to serve as the fill cursor of its column in the next loop.
  for (int k = 0; k < n; ++k) start[k] = (int32_t)s, s += cnt[k], cnt[k] = 0;
  for (int c = 0; c < n; ++c)
    for (int e = 0; e < f->asze[c]; ++e) {
      const int a = f->iperm[c], b = f->iperm[f->patsub[f->afir[c] + e]];
      const int lo = a < b ? a : b, hi = a < b ? b : a;
      psub[start[lo] + cnt[lo]++] = hi;
    }
  for (int k = 0; k < n; ++k) child[k] = -1, mark[k] = -1, parent[k] = -1;
  int64_t fill = 0;
  // Column j's structure is the union of its own pattern rows and its children's structures,
  // without j. Children have smaller numbers, so their structures are complete and their links in
  // place when j is reached.
  for (int j = 0; j < n; ++j) {
    stbeg[j] = (int32_t)fill;
    mark[j] = j;
    auto add = [&](int r) {
      // mark[r] == j tells that r is already in this column; as j is new each round, mark needs no
      // clearing.
      if (r <= j || mark[r] == j) return;
      if (fill >= pred) {
        printf("\nffree=%lld ulnnz=%d", (long long)fill, pred);
        sys_fatal(f->errhdl, __FILE__, "sfc_symfac", __LINE__, "%s", "");
      }
      mark[r] = j;
      st[fill++] = r;
    };
    for (int e = 0; e < cnt[j]; ++e) add(psub[start[j] + e]);
    for (int ch = child[j]; ch != -1; ch = sibling[ch])
      for (int e = 0; e < f->lcount[ch]; ++e) add(st[stbeg[ch] + e]);
    f->lcount[j] = (int32_t)(fill - stbeg[j]);
    // Sorting puts the smallest row first, which is the parent, and gives the ascending order the
    // shared lists need.
    std::sort(st + stbeg[j], st + fill);
    if (f->lcount[j] > 0) {
      const int p = st[stbeg[j]];
      parent[j] = p;
      sibling[j] = child[p];
      child[p] = j;
    }
  }
  if (fill != pred) {
    printf("\nOrder=%d", pred);
    printf("  real=%lld", (long long)fill);
    sys_fatal(f->errhdl, __FILE__, "sfc_setup", __LINE__, "L size error");
  }

  /* supernodes: chains whose structures nest; the dense trailing block */
  int ns = 0;
  f->snode[0] = 0;
  bool dense = f->lcount[0] + 1 == n;
  // A tridiagonal matrix with n = 4 has lcount {1, 1, 1, 0}: column 1 fails the count test, column
  // 2 fails it too but fills every later row and sets dense, so column 3 joins. snode becomes {0,
  // 1, 2, 4}.
  for (int j = 1; j < n; ++j) {
    const bool onlychild = child[j] == j - 1 && sibling[j - 1] == -1;
    const bool join = dense || (parent[j - 1] == j && onlychild &&
                                f->lcount[j - 1] == f->lcount[j] + 1);
    if (!join) f->snode[++ns] = j;
    if (!dense && f->lcount[j] + 1 == n - j) dense = true;
  }
  f->snode[++ns] = n;
  f->nsnode = ns;
  int64_t nsub = 0, nval = 0;
  for (int q = 0; q < ns; ++q) nsub += f->lcount[f->snode[q]];
  memman_freep(f->memman, &f->lsub);
  if (!memman_alloc0(f->memman, &f->lsub, nsub)) {
    memman_freep(f->memman, &iw);
    return 1;
  }
  int64_t pos = 0;
  for (int q = 0; q < ns; ++q) {
    const int c0 = f->snode[q], c1 = f->snode[q + 1];
    for (int e = 0; e < f->lcount[c0]; ++e) f->lsub[pos + e] = st[stbeg[c0] + e];
    for (int c = c0; c < c1; ++c) {
      // A column drops the first entry of the one before it: with c0 = 4 and rows {5, 6, 9},
      // column 5 starts one further on and reads {6, 9}.
      f->lsubstart[c] = (int32_t)(pos + (c - c0));
      if (c > c0 && f->lsub[pos + (c - c0) - 1] != c)
        sys_fatal(f->errhdl, __FILE__, "sfc_symfac", __LINE__, "pos error");
      f->lvalstart[c] = (int32_t)nval;
      nval += f->lcount[c];
    }
    if (c1 - c0 > 1) {
      ++f->stat.nsnwide;
      f->stat.nsnwidecols += c1 - c0;
      for (int c = c0; c < c1; ++c) f->stat.nsnwidenz += f->lcount[c];
    }
    pos += f->lcount[c0];
  }
  memman_freep(f->memman, &iw);
  f->stat.nzl = nval;
  f->stat.lastsize = n - f->snode[ns - 1];
  sfc_groups(f);
  timeext_start(&t0);
  timeext_addelapsed(&f->stat.tsym, &t0, &t1);
  if (allocate && sfc_allocval(f)) return 1;
  return 0;
}
