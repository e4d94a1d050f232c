/* Elimination tree and column counts of L, from the input pattern.
 *
 * Column j of L holds row i > j exactly when row i has an entry in some
 * column of the subtree of j in the elimination tree, whose parent links
 * are parent(j) = the first row of column j of L.  The tree comes from the
 * rows of the pattern through ancestor links with path compression.  The
 * counts come from the row subtrees: row i adds one to every column on
 * the union of the tree paths from its entries up to i, which is counted
 * without walking the paths by +1 at each leaf of the union and -1 where
 * consecutive leaves (in postorder) meet, and summing over subtrees
 * (Gilbert, Ng and Peyton).  Both cost about one pass over the pattern.
 *
 * The symbolic factorization stops at the latest at the first column that
 * its input rows fill, so only the columns before it are described; the
 * columns from there on act as one virtual root above all others. */
#include <cstring>

#include "kfac/symface.h"
#include "kfac/symface_int.h"

namespace {

/* Column j lies inside the store (an empty column always does). */
bool readable(const symface_pat &p, int j) {
  const int64_t c = p.cnt[j], b = p.start[j];
  return c >= 0 && (c == 0 || (p.sub && b >= 0 && b + c <= p.size));
}

/* 1 when column j holds every row j+1..n-1 (repeats allowed); stamp[n]
 * holds no j + 1 on entry. */
bool inputfull(const symface_pat &p, int j, int32_t *stamp) {
  const int n = p.n;
  if (p.cnt[j] < n - 1 - j) return false;
  const int32_t *s = p.sub + p.start[j];
  int distinct = 0;
  for (int q = 0; q < p.cnt[j]; ++q) {
    const int i = s[q];
    if (i > j && i < n && stamp[i] != j + 1) {
      stamp[i] = j + 1;
      distinct += 1;
    }
  }
  return distinct == n - 1 - j;
}

}  // namespace

int symface_rowform(const symface *f, symface_tree *t) {
  const symface_pat &p = f->pat;
  const int n = p.n, lim = t->lim;
  memman_freep(f->mm, &t->rsub);
  int32_t *rs = t->rstart;
  memset(rs, 0, sizeof(int32_t) * ((size_t)n + 1));
  int64_t total = 0;
  for (int j = 0; j < lim; ++j) {
    if (!readable(p, j)) return 2;
    const int32_t *s = p.sub + p.start[j], *e = s + p.cnt[j];
    for (; s < e; ++s)
      if ((unsigned)(*s - j - 1) < (unsigned)(n - j - 1)) rs[*s + 1] += 1;
    total += p.cnt[j];
  }
  if (total >= INT32_MAX) return 1;
  for (int i = 0; i < n; ++i) rs[i + 1] += rs[i];
  t->rsub = memman_allocn<int32_t>(f->mm, (size_t)rs[n] + 1);
  if (!t->rsub) return 1;
  /* rs[i] runs as the fill mark of row i, then is moved back */
  int32_t *rsub = t->rsub;
  for (int j = 0; j < lim; ++j) {
    const int32_t *s = p.sub + p.start[j], *e = s + p.cnt[j];
    for (; s < e; ++s)
      if ((unsigned)(*s - j - 1) < (unsigned)(n - j - 1)) rsub[rs[*s]++] = j;
  }
  for (int i = n; i > 0; --i) rs[i] = rs[i - 1];
  rs[0] = 0;
  return 0;
}

void symface_tree_free(memman *mm, symface_tree *t) {
  memman_freep(mm, &t->block);
  memman_freep(mm, &t->rsub);
  t->parent = t->count = t->rstart = nullptr;
}

/* The tree and the counts into t (parent, count, rstart laid out) with
 * work[7n+5], its first n ints zero: stamp / maxfirst[n], prevleaf[n],
 * anc[n+1], post[n], first[n+1], head[n+1], next[n+1].  0, 1 or 2 as
 * symface_tree_make. */
static int tree(const symface *f, symface_tree *t, int32_t *work) {
  const symface_pat &p = f->pat;
  const int n = p.n;
  int32_t *maxfirst = work, *prevleaf = maxfirst + n, *anc = prevleaf + n;
  int32_t *post = anc + n + 1, *first = post + n, *head = first + n + 1, *next = head + n + 1;
  int lim = n > 0 ? n - 1 : 0;
  for (int j = 0; j + 1 < n; ++j) {
    if (!readable(p, j)) return 2;
    if (inputfull(p, j, maxfirst)) {
      lim = j;
      break;
    }
  }
  t->lim = lim;
  if (int rc = symface_rowform(f, t)) return rc;
  const int32_t *rs = t->rstart, *rsub = t->rsub;
  int32_t *parent = t->parent, *delta = t->count;
  const int V = lim;
  /* the tree: anc[j] leads towards the root found so far */
  for (int j = 0; j < lim; ++j) {
    parent[j] = V;
    anc[j] = -1;
  }
  for (int i = 0; i < lim; ++i)
    for (int32_t q = rs[i]; q < rs[i + 1]; ++q)
      for (int j = rsub[q]; j != -1 && j < i;) {
        const int a = anc[j];
        anc[j] = i;
        if (a == -1) parent[j] = i;
        j = a;
      }
  /* a postorder from the subtree sizes (a parent comes after its
   * children): each subtree takes a range of positions with its root last
   * and its children's ranges before it in their order, so that a tree
   * already in postorder keeps it (and the columns are read in order).
   * first[j] is where the range of j starts, the position of its first
   * descendant; delta starts at 1 for a leaf. */
  int32_t *size = head, *at = next;
  for (int j = 0; j <= V; ++j) size[j] = 1;
  for (int j = 0; j < lim; ++j) size[parent[j]] += size[j];
  at[V] = lim;
  for (int j = lim - 1; j >= 0; --j) {
    const int b = at[parent[j]] - size[j];
    at[parent[j]] = b;
    first[j] = b;
    at[j] = b + size[j] - 1;
    post[b + size[j] - 1] = j;
    delta[j] = size[j] == 1;
  }
  for (int i = 0; i < n; ++i) maxfirst[i] = prevleaf[i] = -1;
  for (int j = 0; j <= V; ++j) anc[j] = j;
  for (int k = 0; k < lim; ++k) {
    const int j = post[k], fj = first[j], cnt = p.cnt[j];
    if (parent[j] != V) delta[parent[j]] -= 1;
    const int32_t *s = p.sub + p.start[j];
    for (int q = 0; q < cnt; ++q) {
      const int i = s[q];
      if ((unsigned)(i - j - 1) >= (unsigned)(n - j - 1) || fj <= maxfirst[i]) continue;
      /* j is a leaf of the subtree of row i */
      maxfirst[i] = fj;
      const int jprev = prevleaf[i];
      prevleaf[i] = j;
      delta[j] += 1;
      if (jprev == -1) continue;
      int r = jprev;
      while (r != anc[r]) r = anc[r];
      for (int u = jprev; u != r;) {
        const int a = anc[u];
        anc[u] = r;
        u = a;
      }
      if (r != V) delta[r] -= 1;
    }
    anc[j] = parent[j];
  }
  for (int j = 0; j < lim; ++j)
    if (parent[j] != V) delta[parent[j]] += delta[j];
  return 0;
}

int symface_tree_make(const symface *f, symface_tree *t, int32_t *work) {
  const int n = f->pat.n;
  *t = symface_tree{};
  t->n = n;
  t->block = memman_allocn<int32_t>(f->mm, 3 * (size_t)n + 1);
  if (!t->block) return 1;
  t->parent = t->block;
  t->count = t->parent + n;
  t->rstart = t->count + n;
  memset(work, 0, sizeof(int32_t) * (size_t)n);
  return tree(f, t, work);
}
