/* Schur columns: the reach of a column in L, the lists, and the deferred
 * columns' life from one factorization to the next.
 *
 * The reach of a set of positions is the nonzero set of L⁻¹ applied to a
 * vector with those positions: one sweep over the supernodes in order
 * suffices, since every subscript of a supernode lies after it; a marked
 * position in the dense trailing block reaches every later position. */
#include <cmath>
#include <cstring>

#include "kfac/symface.h"
#include "kfac/symschur.h"

int symschur_runstart(const int32_t *idx, int cnt, int n) {
  if (cnt == 0 || idx[cnt - 1] != n - 1) return cnt;
  int k = cnt - 1;
  while (k > 0 && idx[k - 1] == idx[k] - 1) --k;
  return k;
}

void symface_reachsn(const symface *f, int32_t *mark, int j, int *flag) {
  const int n = f->n, ns = f->nsparse;
  const int s0 = f->colsuper[j];
  int c = 0;
  for (int p = j; p < n; ++p) c += mark[p] != 0;
  if (f->snsub[s0] + f->swidth[s0] >= c) {
    int in = 0;
    for (int p = j; p < f->sfirst[s0] + f->swidth[s0]; ++p) in += mark[p] != 0;
    const int32_t *sub = f->ssub[s0];
    for (int q = 0; q < f->snsub[s0]; ++q) in += mark[sub[q] - 1] != 0;
    if (in == c) *flag = 1;
  }
  for (int p = j; p < ns;) {
    const int s = f->colsuper[p], e = f->sfirst[s] + f->swidth[s];
    int q = p;
    while (q < e && !mark[q]) ++q;
    if (q < e) {
      for (; q < e; ++q) mark[q] = 1;
      const int32_t *sub = f->ssub[s];
      for (int r = 0; r < f->snsub[s]; ++r) mark[sub[r] - 1] = 1;
    }
    p = e;
  }
}

void symface_reach(const symface *f, int32_t *mark, int j, int *flag) {
  const int n = f->n, b = f->firstdense - 1;
  if (j < b) {
    *flag = 0;
    symface_reachsn(f, mark, j, flag);
    int q = b;
    while (q < n && !mark[q]) ++q;
    for (; q < n; ++q) mark[q] = 1;
  } else {
    *flag = 1;
    for (int q = j; q < n; ++q) mark[q] = 1;
  }
}

namespace {

/* The list of the marked positions from start on into c (val zeroed when
 * withval); 1, or 0 out of memory (c empty). */
int marklist(symschur *s, schurcol &c, int32_t *rs, const int32_t *mark, int start, bool withval) {
  const int n = s->n;
  int cnt = 0;
  for (int p = start; p < n; ++p) cnt += mark[p] != 0;
  c.cnt = 0;
  c.idx = nullptr;
  c.val = nullptr;
  *rs = 0;
  if (cnt == 0) return 1;
  c.idx = memman_allocn<int32_t>(s->mm, (size_t)cnt);
  if (withval) c.val = memman_callocn<double>(s->mm, (size_t)cnt);
  if (!c.idx || (withval && !c.val)) {
    memman_freep(s->mm, &c.idx);
    memman_freep(s->mm, &c.val);
    return 0;
  }
  for (int p = start, k = 0; p < n; ++p)
    if (mark[p]) c.idx[k++] = p;
  c.cnt = cnt;
  s->nent += cnt;
  *rs = symschur_runstart(c.idx, cnt, n);
  return 1;
}

/* The list of deferred position j at index i: its reach. */
int deferlist(symface *f, symschur *s, int i, int j) {
  memset(s->marker, 0, sizeof(int32_t) * (size_t)s->n);
  s->marker[j] = 1;
  int flag;
  symface_reach(f, s->marker, j, &flag);
  return marklist(s, s->col[i], s->runstart + i, s->marker, j, true);
}

void releaselist(symschur *s, int i) {
  schurcol &c = s->col[i];
  s->nent -= c.cnt;
  memman_freep(s->mm, &c.val);
  memman_freep(s->mm, &c.idx);
  c.cnt = 0;
}

/* The position of slot k (a slot whose list is pending holds it
 * complemented). */
inline int slotpos(const symschur *s, int k) {
  return s->defcol[k] < 0 ? -1 - s->defcol[k] : s->defcol[k];
}

}  // namespace

int symschur_putcol(symface *f, symschur *s, int32_t *mark, int start, int withval) {
  (void)f;
  if (s->ncol >= s->maxcol) return 0;
  const int i = s->ncol;
  if (!marklist(s, s->col[i], s->runstart + i, mark, start, withval != 0)) return 0;
  s->ncol += 1;
  return 1;
}

int symschur_addcol(symface *f, symschur *s, int j, double x) {
  if (s->addcnt >= 0) s->addcnt += 1;
  if (s->defslot[j] != 0) {
    s->defval[s->defslot[j] - 1] += x;
    return 1;
  }
  if (s->addcnt >= 0 && (s->ncol == s->maxcol || s->ndef == s->maxdef)) s->nfull += 1;
  if (s->ncol == s->maxcol || s->ndef == s->maxdef || s->addcnt < 0) return 0;
  if (!deferlist(f, s, s->ncol, j)) return 0;
  s->ncol += 1;
  s->defcol[s->ndef] = j;
  s->defslot[j] = s->ndef + 1;
  s->defval[s->ndef] = x;
  s->ndef += 1;
  return 1;
}

void symschur_makelists(symface *f, symschur *s) {
  const int nd = s->ncol - s->ndef;
  /* Worker threads take slots in the order they meet failed pivots; each
   * run of such slots is put in position order, so that the Schur
   * columns, and the sums over them, do not depend on that order. */
  for (int k = 0; k < s->ndef;) {
    if (s->defcol[k] >= 0) {
      ++k;
      continue;
    }
    int e = k + 1;
    while (e < s->ndef && s->defcol[e] < 0) ++e;
    for (int q = k + 1; q < e; ++q) {
      const int32_t c = s->defcol[q];
      const double v = s->defval[q];
      int r = q;
      for (; r > k && s->defcol[r - 1] < c; --r) {
        s->defcol[r] = s->defcol[r - 1];
        s->defval[r] = s->defval[r - 1];
      }
      s->defcol[r] = c;
      s->defval[r] = v;
    }
    for (int q = k; q < e; ++q) s->defslot[-1 - s->defcol[q]] = q + 1;
    k = e;
  }
  for (int k = 0; k < s->ndef; ++k) {
    if (s->defcol[k] >= 0) continue;
    const int j = -1 - s->defcol[k];
    s->defcol[k] = j;
    deferlist(f, s, nd + k, j);
  }
}

void symschur_dropadded(symschur *s) {
  /* an object without columns and without attempts (made for deferrals
   * alone) stays open */
  const bool off = s->addcnt < 0 || (s->addcnt > 0 && (int64_t)s->addcnt >= 3 * (int64_t)s->ncol);
  s->addcnt = off ? -1 : 0;
  s->nfull = 0;
  const int nd = s->ncol - s->ndef;
  int k = 0;
  for (int q = 0; q < s->ndef; ++q) {
    const int i = nd + q;
    if (s->drop[i] != 0) {
      releaselist(s, i);
      s->defslot[slotpos(s, q)] = 0;
      continue;
    }
    if (k != q) {
      s->col[nd + k] = s->col[i];
      s->col[i] = schurcol{0, nullptr, nullptr};
      s->runstart[nd + k] = s->runstart[i];
      s->defcol[k] = s->defcol[q];
      s->defval[k] = s->defval[q];
    }
    s->defslot[slotpos(s, k)] = k + 1;
    k += 1;
  }
  s->ndef = k;
  s->ncol = nd + k;
}

void symschur_dropextra(symschur *s) {
  const int nd = s->ncol - s->ndef;
  for (int q = 0; q < s->ndef; ++q) {
    releaselist(s, nd + q);
    s->defslot[slotpos(s, q)] = 0;
  }
  s->ncol = nd;
  s->ndef = 0;
}

void symschur_adddiag(const symschur *s, double *dg) {
  for (int q = 0; q < s->ndef; ++q) dg[slotpos(s, q)] += s->defval[q];
}

double symschur_getdiag(const symschur *s, int j) {
  return s && s->defslot[j] != 0 ? s->defval[s->defslot[j] - 1] : 0.0;
}

int symschur_isdeferred(const symschur *s, int j) { return s && s->defslot[j] != 0 ? 1 : 0; }
