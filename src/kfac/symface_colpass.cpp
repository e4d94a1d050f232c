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
 * leaving a one-int hole that the partition closes. */
#include <cstring>

#include "cpub/ivector.h"
#include "kfac/symface.h"
#include "kfac/symface_int.h"

namespace {

struct pass {
  symface *f;
  symface_cpass *c;
  int32_t *child; /* child[p]: first child of p; child[c]: next sibling of child c */
  int32_t *next;  /* sorted row list of the current column, head next[k], 0 ends */
  int32_t *tag;   /* tag[r] = k while r is in column k's list */
  double t1, t2;  /* amalgamation thresholds */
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

/* Writes [k, rows of k] at position at. */
void writelist(pass &p, int k, int64_t at) {
  int32_t *s = p.c->store + at;
  *s++ = k;
  for (int r = p.next[k]; r; r = p.next[r]) *s++ = r;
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
  if (!((2 * (g + 1) * wp <= Cpp && ratio > p.t1) || (wp * (g + 1) <= 2 * (int64_t)Cpp && ratio > p.t2)))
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
  pass p{f, c, f->iwork, f->iwork2, f->iwork3, mode == 2 ? 0.9 : 0.98, mode == 2 ? f->tolb : 1.0};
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
    /* input rows of column k, 1-based, each once */
    p.next[k] = 0;
    int nr = 0, tail = k;
    const int32_t *s = pt.sub + pt.start[k - 1];
    for (int q = 0; q < pt.cnt[k - 1]; ++q) {
      const int r = s[q] + 1;
      if (r <= k || r > n || p.tag[r] == k) continue;
      p.tag[r] = k;
      nr += 1;
      if (r > tail) {
        p.next[tail] = r;
        p.next[r] = 0;
        tail = r;
      } else {
        int at = k;
        while (p.next[at] && p.next[at] < r) at = p.next[at];
        p.next[r] = p.next[at];
        p.next[at] = r;
      }
    }
    if (nr == n - k) {
      stop = k;
      break;
    }
    /* rows of the children below k */
    bool kchild = false;
    int Cp = 0;
    for (int ch = p.child[k]; ch; ch = p.child[ch]) {
      if (c->lpos[ch] < 0 || c->count[ch] <= 2) continue;
      if (ch == k - 1) {
        kchild = true;
        Cp = c->count[ch];
      }
      const int32_t *l = c->store + c->lpos[ch];
      const int len = c->count[ch];
      int at = k;
      for (int q = 2; q < len; ++q) {
        const int r = l[q];
        if (p.tag[r] == k) {
          at = r;
          continue;
        }
        while (p.next[at] && p.next[at] < r) at = p.next[at];
        p.next[r] = p.next[at];
        p.next[at] = r;
        at = r;
        p.tag[r] = k;
        nr += 1;
      }
    }
    const int C = 1 + nr;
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
    } else if (kchild) {
      const int a = c->link[k - 1];
      const int64_t w = k - a, delta = C - Cp;
      const int64_t fill = w * (delta + 1);
      const double r = (double)(Cp - 1) / (double)C;
      if ((2 * fill <= Cp && r > p.t1) || (fill <= 2 * (int64_t)Cp && r > p.t2)) {
        const int64_t at = c->lpos[k - 1];
        c->top = at + Cp;
        if (!reserve(p, delta, 10 * (delta + 1) + n)) return 0;
        joinstats(f, a, k);
        for (int q = a; q < k; ++q) c->count[q] += (int32_t)(delta + 1);
        writelist(p, k, at);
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
      if (!reserve(p, C, 10 * (int64_t)C + n)) return 0;
      writelist(p, k, c->top);
      c->lpos[k] = c->top;
      c->top += C;
      c->nsub += C;
    }
    if (C > 2) {
      const int r1 = p.next[k];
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
