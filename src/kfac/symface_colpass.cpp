/* Column pass of the symbolic factorization, and the subscript lists of
 * the supernodes it finds.
 *
 * Column k of L (1-based) holds its input rows and the rows below k of
 * every child (the columns whose first row below the diagonal is k), so its
 * count C and its first row are those of the elimination tree and its
 * column counts, which the pass takes as given.  Columns join the supernode
 * of k-1 when their structure is that of k-1 less row k (fundamental), or
 * when the explicit zeros a join adds stay within the amalgamation
 * thresholds (relaxed).  Every column of a supernode is stored with the
 * structure of its last column plus the block.
 *
 * The pass lays the supernodes' lists out as a list store would hold them:
 * the list of the supernode whose last column is k is [k, r1, r2, ...], a
 * fundamental join drops its first entry in place, and the size of the
 * store follows from those positions.  The lists themselves are written
 * afterwards, without the first entries and one after the other, from the
 * rows: row i belongs to the list of every supernode on the tree paths from
 * the columns of row i's entries up to the supernode holding i, so visiting
 * the rows in increasing order appends every list in ascending order and
 * each supernode is reached once per row of its list. */
#include "kfac/symface.h"
#include "kfac/symface_int.h"

namespace {

/* Joins the supernode that ended at a-1 to the one a..k just extended by a
 * fundamental join, when the zeros that adds are few enough. */
void relaxmerge(symface *f, symface_cpass *c, int k, int C, double t1, double t2) {
  const int a = c->link[k];
  if (a == 1) return;
  const int pl = a - 1;
  const int Cpp = c->count[pl];
  const int64_t lp = c->lpos[pl];
  if (Cpp <= 1 || lp < 0 || c->tparent[pl - 1] + 1 > k) return;
  const int ap = c->link[pl];
  const int64_t wp = a - ap;
  const int64_t m = C + (int64_t)(k - a);
  const int64_t g = m - Cpp;
  const double ratio = (double)(Cpp - 1) / (double)m;
  if (!((2 * (g + 1) * wp <= Cpp && ratio > t1) || (wp * (g + 1) <= 2 * (int64_t)Cpp && ratio > t2)))
    return;
  c->lpos[k] = lp;
  c->lpos[pl] = -1;
  c->top = lp + C;
  c->nsub -= Cpp;
  c->link[ap] = k;
  c->link[k] = ap;
  for (int q = ap; q < a; ++q) c->count[q] += (int32_t)(g + 1);
  if (wp == 1)
    f->nmcol += 1;
  else
    f->nmsup -= 1;
}

/* Statistics of a column joining the supernode a..k-1. */
void joinstats(symface *f, int a, int k) {
  if (a == k - 1) {
    f->nmsup += 1;
    f->nmcol += 2;
  } else {
    f->nmcol += 1;
  }
}

}  // namespace

int symface_colpass(symface *f, symface_cpass *c, int mode) {
  const int n = c->n, lim = c->lim;
  const int32_t *tc = c->tcount, *tp = c->tparent;
  const double t1 = mode == 2 ? 0.9 : 0.98, t2 = mode == 2 ? f->tolb : 1.0;
  f->n = n;
  f->firstdense = 0;
  f->nzin = n + f->pat.cap;
  f->nmsup = f->nmcol = 0;
  for (int k = 0; k <= n; ++k) {
    c->lpos[k] = -1;
    c->count[k] = 0;
    c->link[k] = k;
  }
  c->top = 0;
  c->nsub = 0;
  int stop = 0;
  for (int k = 1; k < n; ++k) {
    const int C = k - 1 < lim ? tc[k - 1] : 0;
    /* a full column (the first one its input fills is lim) starts the
     * dense block */
    if (k - 1 >= lim || C == n - k + 1) {
      stop = k;
      break;
    }
    const bool kchild = k > 1 && tp[k - 2] == k - 1 && tc[k - 2] > 2;
    const int Cp = kchild ? tc[k - 2] : 0;
    c->count[k] = C;
    bool joined = false;
    if (kchild && C == Cp - 1) {
      const int a = c->link[k - 1];
      joinstats(f, a, k);
      c->link[a] = k;
      c->link[k] = a;
      c->lpos[k] = c->lpos[k - 1] + 1;
      c->lpos[k - 1] = -1;
      c->nsub -= 1;
      joined = true;
      relaxmerge(f, c, k, C, t1, t2);
    } else if (kchild) {
      const int a = c->link[k - 1];
      const int64_t w = k - a, delta = C - Cp;
      const int64_t fill = w * (delta + 1);
      const double r = (double)(Cp - 1) / (double)C;
      if ((2 * fill <= Cp && r > t1) || (fill <= 2 * (int64_t)Cp && r > t2)) {
        const int64_t at = c->lpos[k - 1];
        joinstats(f, a, k);
        for (int q = a; q < k; ++q) c->count[q] += (int32_t)(delta + 1);
        c->top = at + C;
        c->nsub += delta;
        c->lpos[k] = at;
        c->lpos[k - 1] = -1;
        c->link[a] = k;
        c->link[k] = a;
        joined = true;
      }
    }
    if (!joined) {
      c->lpos[k] = c->top;
      c->top += C;
      c->nsub += C;
    }
  }
  if (!stop) {
    f->firstdense = n > 0 ? n : 1;
  } else {
    f->firstdense = stop;
    if (stop > 1) {
      const int k = stop;
      const int Cp = c->count[k - 1];
      const int a = c->link[k - 1];
      const int64_t w = k - a, g = (int64_t)(n - k) - Cp;
      const double r = (double)Cp / (double)(n + 1 - k);
      if ((2 * w * (g + 2) <= Cp && r > 0.9) || ((g + 2) * w <= 2 * (int64_t)Cp && r > f->tolb)) {
        f->firstdense = a;
        c->nsub -= Cp;
        c->top = c->lpos[k - 1];
        c->lpos[k - 1] = -1;
      }
    }
  }
  /* supernodes before the dense block, and the entries of their columns */
  int64_t nzl = 0;
  int nsup = 0;
  for (int a = 1; a < f->firstdense; a = c->link[a] + 1) nsup += 1;
  for (int k = 1; k < f->firstdense; ++k) nzl += c->count[k];
  c->nsup = nsup;
  f->nzl = nzl;
  if (mode != 1) {
    /* the lists, and behind them integer work space of n + 2 ints */
    int64_t keep = c->nsub + n - nsup + 2;
    if (keep < c->top) keep = c->top;
    memman_freep(f->mm, &c->store);
    c->store = memman_allocn<int32_t>(f->mm, (size_t)keep);
    c->cap = c->store ? keep : 0;
    if (!c->store) return 0;
  }
  return 1;
}

int symface_sublists(symface *f, symface_cpass *c, const symface_tree *t, const int *order,
                     const int *inverse) {
  const int n = c->n, nsp = f->firstdense - 1, ns = c->nsup, lim = t->lim;
  if (ns == 0) return 1;
  memman *mm = f->mm;
  /* colsup[n]: supernode of each column, ns (a sentinel) for the dense
   * block; per supernode and the sentinel: its parent supernode (the
   * sentinel for none before the dense block) and the row last appended or
   * being built; fill[ns]: next position of each list */
  int32_t *blk = memman_allocn<int32_t>(mm, (size_t)n + 2 * (size_t)ns + 2);
  int64_t *fill = memman_allocn<int64_t>(mm, (size_t)ns);
  if (!blk || !fill) {
    memman_freep(mm, &blk);
    memman_freep(mm, &fill);
    return 0;
  }
  int32_t *colsup = blk, *sparent = colsup + n, *mark = sparent + ns + 1;
  int64_t at = 0;
  int s = 0;
  for (int a = 1; a <= nsp; a = c->link[a] + 1, ++s) {
    const int b = c->link[a];
    for (int q = a - 1; q < b; ++q) colsup[q] = s;
    mark[s] = -1;
    fill[s] = at;
    at += c->count[b] - 1;
  }
  for (int q = nsp; q < n; ++q) colsup[q] = ns;
  mark[ns] = -1;
  s = 0;
  for (int a = 1; a <= nsp; a = c->link[a] + 1, ++s) {
    const int P = c->tparent[c->link[a] - 1];
    sparent[s] = P < nsp ? colsup[P] : ns;
  }
  int32_t *store = c->store;
  /* row i joins the lists of the supernodes from column j up to the one
   * that holds i, which is marked with i before the row's walks start */
  auto walk = [&](int j, int i) {
    for (int u = colsup[j]; mark[u] != i; u = sparent[u]) {
      mark[u] = i;
      store[fill[u]++] = i + 1;
    }
  };
  const int32_t *rs = t->rstart, *rsub = t->rsub;
  if (!order) {
    for (int i = 1; i < n; ++i) {
      mark[colsup[i]] = i;
      for (int32_t q = rs[i]; q < rs[i + 1]; ++q) walk(rsub[q], i);
    }
  } else {
    /* the pattern in its earlier numbering: the entries of v = order[i]
     * below and beside it, those whose other end now comes before i */
    const symface_pat &p = f->pat;
    for (int i = 1; i < n; ++i) {
      const int v = order[i];
      mark[colsup[i]] = i;
      if (v < lim) {
        const int32_t *sv = p.sub + p.start[v];
        for (int q = 0, cnt = p.cnt[v]; q < cnt; ++q) {
          const int w = sv[q];
          if (w <= v || w >= n) continue;
          const int j = inverse[w];
          if (j < i) walk(j, i);
        }
      }
      for (int32_t q = rs[v]; q < rs[v + 1]; ++q) {
        const int j = inverse[rsub[q]];
        if (j < i) walk(j, i);
      }
    }
  }
  memman_freep(mm, &blk);
  memman_freep(mm, &fill);
  return 1;
}
