/* Column pass of the symbolic factorization.
 *
 * Column k of L (1-based) holds its input rows and the rows below k of every
 * child c (the columns whose first row below the diagonal is k).  A column
 * only needs the lists of the last columns of its children's supernodes:
 * within a supernode every column has the structure of the last one plus
 * the block.  Columns join the supernode of k-1 when their structure is
 * that of k-1 less row k (fundamental), or when the explicit zeros a join
 * adds stay within the amalgamation thresholds (relaxed).
 *
 * The list of the supernode whose last column is k is [k, r1, r2, ...],
 * r1 < r2 < ... its rows below k; lists lie in supernode order in the
 * store.  A fundamental join drops the first entry of the list in place,
 * leaving a one-int hole that the partition closes.
 *
 * A column's rows are gathered under tags, a base list in its order and the
 * other rows unsorted; only a column that starts a list or rewrites one
 * sorts the others and merges them in.  The rows of the list made last keep
 * one tag (curtag) until the next list is made, so a column whose child is
 * k-1 takes that list as its base without touching it: the columns of a
 * fundamental supernode cost no more than their other rows. */
#include <algorithm>
#include <cstring>

#include "cpub/ivector.h"
#include "kfac/symface.h"
#include "kfac/symface_int.h"

namespace {

struct pass {
  symface *f;
  symface_cpass *c;
  int32_t *child;      /* child[p]: first child of p; child[c]: next sibling of child c */
  int32_t *rows;       /* rows[ne]: the current column's rows outside the base, unsorted */
  int32_t *buf;        /* n+1 ints: a base copied out of the store */
  int32_t *tag;        /* tag[r]: k for a row gathered by column k; curtag for a row
                          of the current list */
  const int32_t *base; /* base[nb]: rows of the column in a list's order */
  int ne, nb;
  int lo, hi;     /* smallest and largest row */
  int64_t curpos; /* position of the current list, -1 before the first */
  int curtag;
  double t1, t2; /* amalgamation thresholds */
};

/* Room for need more ints at the end of the store. */
bool reserve(pass &p, int64_t need, int64_t grow) {
  symface_cpass *c = p.c;
  if (c->top + need <= c->cap) return true;
  int64_t cap = c->cap + grow;
  if (cap < c->top + need) cap = c->top + need;
  int32_t *s = static_cast<int32_t *>(memman_realloc(
      p.f->mm, c->store, sizeof(int32_t) * (size_t)c->cap, sizeof(int32_t) * (size_t)cap));
  if (!s) return false;
  c->store = s;
  c->cap = cap;
  return true;
}

/* Writes [k, rows of k ascending] at position at (not overlapping the
 * base): by a scan of the tags when the rows fill much of their range, else
 * by sorting the other rows and merging them with the base. */
void writelist(pass &p, int k, int T, int64_t at) {
  int32_t *s = p.c->store + at;
  *s++ = k;
  const int64_t nr = (int64_t)p.ne + p.nb;
  if (p.hi - p.lo < 2 * nr) {
    for (int r = p.lo; r <= p.hi; ++r)
      if (p.tag[r] == k || p.tag[r] == T) *s++ = r;
    return;
  }
  std::sort(p.rows, p.rows + p.ne);
  std::merge(p.base, p.base + p.nb, p.rows, p.rows + p.ne, s);
}

inline void addrow(pass &p, int r, int k) {
  p.tag[r] = k;
  p.rows[p.ne++] = r;
  if (r < p.lo) p.lo = r;
  if (r > p.hi) p.hi = r;
}

/* Joins the supernode that ended at a-1 to the one a..k just extended by a
 * fundamental join, when the zeros that adds are few enough. */
void relaxmerge(pass &p, int k, int C) {
  symface_cpass *c = p.c;
  symface *f = p.f;
  const int a = c->link[k];
  if (a == 1) return;
  const int pl = a - 1;
  const int Cpp = c->count[pl];
  const int64_t lp = c->lpos[pl];
  if (Cpp <= 1 || lp < 0 || c->store[lp + 1] > k) return;
  const int ap = c->link[pl];
  const int64_t wp = a - ap;
  const int64_t m = C + (int64_t)(k - a);
  const int64_t g = m - Cpp;
  const double ratio = (double)(Cpp - 1) / (double)m;
  if (!((2 * (g + 1) * wp <= Cpp && ratio > p.t1) ||
        (wp * (g + 1) <= 2 * (int64_t)Cpp && ratio > p.t2)))
    return;
  memmove(c->store + lp, c->store + c->lpos[k], sizeof(int32_t) * (size_t)C);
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
  const int n = c->n;
  pass p{f,
         c,
         f->iwork,
         f->iwork2,
         c->base,
         f->iwork3,
         nullptr,
         0,
         0,
         0,
         0,
         -1,
         0,
         mode == 2 ? 0.9 : 0.98,
         mode == 2 ? f->tolb : 1.0};
  f->n = n;
  f->firstdense = 0;
  f->nzin = n + f->pat.cap;
  f->nmsup = f->nmcol = 0;
  ivec_zero(n + 1, p.child);
  ivec_zero(n + 1, p.tag);
  for (int k = 0; k <= n; ++k) {
    c->lpos[k] = -1;
    c->count[k] = 0;
    c->link[k] = k;
  }
  if (mode != 2) {
    const int64_t cap = (int64_t)f->ordnz + 2;
    memman_freep(f->mm, &c->store);
    c->store = memman_allocn<int32_t>(f->mm, (size_t)cap);
    if (!c->store) {
      c->cap = 0;
      return 0;
    }
    c->cap = cap;
  }
  c->top = 0;
  c->nsub = 0;
  const symface_pat &pt = f->pat;
  int stop = 0;
  for (int k = 1; k < n && !stop; ++k) {
    c->link[k] = k;
    bool kchild = false;
    int Cp = 0, big = 0;
    for (int ch = p.child[k]; ch; ch = p.child[ch]) {
      if (c->lpos[ch] < 0 || c->count[ch] <= 2) continue;
      if (ch == k - 1) {
        kchild = true;
        Cp = c->count[ch];
      }
      if (!big || c->count[ch] > c->count[big]) big = ch;
    }
    /* the base: the current list when it is k-1's, else the largest
     * child's rows gathered under tag k */
    const bool fast = kchild && c->lpos[k - 1] == p.curpos;
    const int T = fast ? p.curtag : k;
    if (fast) big = k - 1;
    p.ne = p.nb = 0;
    p.lo = n + 1;
    p.hi = 0;
    const int32_t *s = pt.sub + pt.start[k - 1];
    for (int q = 0; q < pt.cnt[k - 1]; ++q) {
      const int r = s[q] + 1;
      if (r > k && r <= n && p.tag[r] != k && p.tag[r] != T) addrow(p, r, k);
    }
    if (!fast && p.ne == n - k) {
      stop = k;
      break;
    }
    if (big) {
      const int32_t *l = c->store + c->lpos[big];
      const int len = c->count[big];
      if (fast) {
        p.base = l + 2;
        p.nb = len - 2;
      } else {
        for (int q = 2; q < len; ++q)
          if (p.tag[l[q]] != k) {
            p.tag[l[q]] = k;
            p.buf[p.nb++] = l[q];
          }
        p.base = p.buf;
      }
      if (p.nb > 0) {
        p.lo = std::min(p.lo, p.base[0]);
        p.hi = std::max(p.hi, p.base[p.nb - 1]);
      }
    }
    for (int ch = p.child[k]; ch; ch = p.child[ch]) {
      if (ch == big || c->lpos[ch] < 0 || c->count[ch] <= 2) continue;
      const int32_t *l = c->store + c->lpos[ch];
      const int len = c->count[ch];
      for (int q = 2; q < len; ++q)
        if (p.tag[l[q]] != k && p.tag[l[q]] != T) addrow(p, l[q], k);
    }
    const int C = 1 + p.ne + p.nb;
    if (C == n - k + 1) {
      stop = k;
      break;
    }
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
      relaxmerge(p, k, C);
      /* the list and its tags go on: in the slow case all its rows carry k */
      p.curpos = c->lpos[k];
      p.curtag = T;
    } else if (kchild) {
      const int a = c->link[k - 1];
      const int64_t w = k - a, delta = C - Cp;
      const int64_t fill = w * (delta + 1);
      const double r = (double)(Cp - 1) / (double)C;
      if ((2 * fill <= Cp && r > p.t1) || (fill <= 2 * (int64_t)Cp && r > p.t2)) {
        const int64_t at = c->lpos[k - 1];
        c->top = at + Cp;
        if (!reserve(p, delta, 10 * (delta + 1) + n)) return 0;
        if (fast) { /* the list is rewritten over its base */
          memcpy(p.buf, c->store + at + 2, sizeof(int32_t) * (size_t)p.nb);
          p.base = p.buf;
        }
        joinstats(f, a, k);
        for (int q = a; q < k; ++q) c->count[q] += (int32_t)(delta + 1);
        writelist(p, k, T, at);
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
      const int64_t off = fast ? p.base - c->store : 0;
      if (!reserve(p, C, 10 * (int64_t)C + n)) return 0;
      if (fast) p.base = c->store + off;
      writelist(p, k, T, c->top);
      c->lpos[k] = c->top;
      c->top += C;
      c->nsub += C;
    }
    if (!(kchild && C == Cp - 1)) {
      /* the new list: its rows under one tag */
      for (int q = 0; q < p.ne; ++q) p.tag[p.rows[q]] = T;
      p.curpos = c->lpos[k];
      p.curtag = T;
    }
    if (C > 2) {
      const int r1 = p.lo;
      p.child[k] = p.child[r1];
      p.child[r1] = k;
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
    int64_t keep = c->nsub + n - nsup + 2;
    if (keep < c->top) keep = c->top;
    /* the free end becomes integer work space of n + 2 ints */
    if (keep != c->cap) {
      int32_t *s = static_cast<int32_t *>(memman_realloc(
          f->mm, c->store, sizeof(int32_t) * (size_t)c->cap, sizeof(int32_t) * (size_t)keep));
      if (s) {
        c->store = s;
        c->cap = keep;
      } else if (keep > c->cap) {
        return 0;
      }
    }
  }
  return 1;
}
