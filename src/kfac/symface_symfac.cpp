/* Driver of the symbolic factorization, and the heavy-child-last postorder
 * that runs between its two column passes.
 *
 * Placing the heaviest subtree last under each parent keeps the columns of
 * the big subtrees next to their parents, which widens the supernodes that
 * the second pass finds. */
#include "cpub/ivector.h"
#include "kfac/symface.h"
#include "kfac/symface_int.h"

int symface_reorder(symface *f, symface_cpass *c, int *order, int *inverse, int keeppat) {
  const int n = c->n, fd = f->firstdense, s = c->nsup;
  memman *mm = f->mm;
  /* per supernode: first, last, sequence head, tail, next; then the
   * column-to-supernode map */
  int32_t *blk = memman_allocn<int32_t>(mm, 5 * (size_t)s + (size_t)n + 2);
  int64_t *wt = memman_allocn<int64_t>(mm, 2 * (size_t)s + 1);
  if (!blk || !wt) {
    memman_freep(mm, &blk);
    memman_freep(mm, &wt);
    return 0;
  }
  int32_t *first = blk, *last = first + s, *head = last + s, *tail = head + s, *nxt = tail + s;
  int32_t *colsup = nxt + s;
  int64_t *W = wt, *heavy = wt + s;
  int ns = 0;
  for (int a = 1; a < fd; a = c->link[a] + 1) {
    first[ns] = a;
    last[ns] = c->link[a];
    for (int q = a; q <= last[ns]; ++q) colsup[q] = ns;
    head[ns] = tail[ns] = nxt[ns] = -1;
    W[ns] = 0;
    ns += 1;
  }
  int rhead = -1, rtail = -1; /* the roots' sequences, chained */
  for (int t = 0; t < s; ++t) {
    const int b = last[t];
    W[t] += (int64_t)(b - first[t] + 1) * c->count[b];
    if (head[t] < 0) {
      head[t] = t;
    } else {
      nxt[tail[t]] = t;
    }
    tail[t] = t;
    nxt[t] = -1;
    /* the parent holds the first row of b */
    const int r1 = c->count[b] >= 2 ? c->tparent[b - 1] + 1 : 0;
    if (r1 == 0 || r1 >= fd) {
      if (rhead < 0)
        rhead = head[t];
      else
        nxt[rtail] = head[t];
      rtail = tail[t];
      continue;
    }
    const int P = colsup[r1];
    W[P] += W[t];
    if (head[P] < 0) {
      head[P] = head[t];
      tail[P] = tail[t];
      heavy[P] = W[t];
    } else if (W[t] > heavy[P]) {
      nxt[tail[P]] = head[t];
      tail[P] = tail[t];
      heavy[P] = W[t];
    } else {
      nxt[tail[t]] = head[P];
      head[P] = head[t];
    }
  }
  int k = 0;
  for (int t = rhead; t >= 0; t = nxt[t])
    for (int q = first[t]; q <= last[t]; ++q) order[k++] = q - 1;
  for (int q = fd; q <= n; ++q) order[k++] = q - 1;
  memman_freep(mm, &wt);
  memman_freep(mm, &blk);
  for (int q = 0; q < n; ++q) inverse[order[q]] = q;
  if (keeppat && symface_renumpat(f, f->iwork, order, inverse) != 0) return 0;
  int32_t *p = f->iwork; /* n + 1 ints */
  for (int q = 0; q < n; ++q) p[q] = f->perm[order[q]];
  ivec_copy(n, p, f->perm);
  ivec_inverse(n, f->perm, f->iperm);
  return 1;
}

/* The tree's counts and parents in the numbering of the reorder, for the
 * columns before its lim (a permutation among themselves). */
static void permutetree(const symface_tree &t, const int *order, const int *inverse, int32_t *tc,
                        int32_t *tp) {
  const int lim = t.lim;
  for (int q = 0; q < lim; ++q) {
    const int v = order[q], P = t.parent[v];
    tc[q] = t.count[v];
    tp[q] = P == lim ? lim : inverse[P];
  }
}

int symface_symfac(symface *f, int n, int dropinput, int allocnum, int reorder) {
  if (!f->pat.cnt || n != f->pat.n || n < 0) return 0;
  cputimer t0;
  timeext_start(&t0);
  symface_freesym(f);
  memman *mm = f->mm;
  symface_cpass c{};
  symface_tree t{};
  c.n = n;
  /* link, count, then the reorder's order, its inverse and the tree in
   * its numbering; before them the block is the tree's work */
  c.link = memman_allocn<int32_t>(mm, 7 * (size_t)n + 5);
  c.lpos = memman_allocn<int64_t>(mm, (size_t)n + 1);
  c.count = c.link ? c.link + n + 1 : nullptr;
  bool ok = c.link && c.lpos && symface_allociwork(f, n) && symface_tree_make(f, &t, c.link) == 0;
  if (ok) {
    c.lim = t.lim;
    c.tcount = t.count;
    c.tparent = t.parent;
    if (!reorder) {
      ok = symface_colpass(f, &c, 0) && symface_sublists(f, &c, &t, nullptr, nullptr);
    } else {
      int32_t *order = c.count + n + 1, *inverse = order + n, *tc = inverse + n, *tp = tc + t.lim;
      ok = symface_colpass(f, &c, 1) && symface_reorder(f, &c, order, inverse, !dropinput);
      if (ok) {
        permutetree(t, order, inverse, tc, tp);
        c.tcount = tc;
        c.tparent = tp;
        ok = symface_colpass(f, &c, 2);
      }
      /* a kept pattern is in the new numbering already */
      if (ok && !dropinput) ok = symface_rowform(f, &t) == 0;
      ok = ok && (dropinput ? symface_sublists(f, &c, &t, order, inverse)
                            : symface_sublists(f, &c, &t, nullptr, nullptr));
    }
  }
  symface_tree_free(mm, &t);
  if (ok && dropinput) symface_freepat(&f->pat, f);
  ok = ok && symface_partition(f, &c);
  memman_freep(mm, &c.store);
  memman_freep(mm, &c.link);
  memman_freep(mm, &c.lpos);
  ok = ok && symface_schedule(f);
  ok = ok && symface_groups(f);
  ok = ok && (!(reorder && dropinput) || symface_blockorder(f));
  if (!ok) return 0;
  symface_finish(f);
  if (allocnum && !symface_allocnum(f)) return 0;
  timeext_elapsed(&f->tsymfac, nullptr, &t0);
  for (int k = 0; k < n; ++k) f->pivflag[k] = f->colflag[f->perm[k]];
  return 1;
}
