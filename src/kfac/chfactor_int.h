/* Update-list helpers of the supernodal steps, shared by the serial steps
 * and their threaded twins.  Local rows of a supernode K count from its
 * first column: 0 .. w-1 its diagonal block, then its subscripts. */
#ifndef KORVA_KFAC_CHFACTOR_INT_H
#define KORVA_KFAC_CHFACTOR_INT_H

#include <algorithm>
#include <cstdint>

#include "kfac/symface.h"

/* 1-based row of K's local row p (p < w + snsub). */
inline int chfac_localrow(const symface *f, int K, int p) {
  const int w = f->swidth[K];
  return p < w ? f->sfirst[K] + p + 1 : f->ssub[K][p - w];
}

/* The supernode whose list K joins at local row p, or -1 when p is beyond
 * K or that row lies beyond limit (the dense block). */
inline int chfac_linktarget(const symface *f, int K, int p, int limit) {
  if (p >= f->swidth[K] + f->snsub[K]) return -1;
  const int r = chfac_localrow(f, K, p);
  return r > limit ? -1 : f->colsuper[r - 1];
}

/* Puts K into the update list of the supernode holding its row at local
 * position p, when p is still within K and that row lies in the sparse
 * part. */
inline void chfac_relink(symface *f, int32_t *head, int K, int p, int limit) {
  const int T = chfac_linktarget(f, K, p, limit);
  if (T < 0) return;
  head[K] = head[T];
  head[T] = K + 1;
}

/* Pointers of K's columns at its local row p. */
inline void chfac_kcols(const symface *f, int K, int p, double **kp) {
  const int fK = f->sfirst[K];
  for (int i = 0; i < f->swidth[K]; ++i) kp[i] = f->lcol[fK + i] + (p - i);
}

/* idx[i] = map of K's row at local position p + i, i < nr (p >= width);
 * the rows of K's trailing run, consecutive in every supernode that holds
 * them, continue from the map of the first of them without lookups. */
inline void chfac_kindex(const symface *f, int K, int p, int nr, const int32_t *map, int32_t *idx) {
  const int w = f->swidth[K], s0 = p - w;
  const int32_t *ks = f->ssub[K] + s0;
  int tq = (f->sflag[K] < 0 ? -f->sflag[K] : f->sflag[K]) - 1 - s0;
  if (tq < 0) tq = 0;
  if (tq > nr) tq = nr;
  for (int i = 0; i < tq; ++i) idx[i] = map[ks[i] - 1];
  if (tq < nr) {
    const int base = map[ks[tq] - 1] - tq;
    for (int i = tq; i < nr; ++i) idx[i] = base + i;
  }
}

/* Rows of K from local row p (p >= width) that lie in columns up to last
 * (1-based), counting at most nr. */
inline int chfac_rowsupto(const symface *f, int K, int p, int nr, int last) {
  const int32_t *ks = f->ssub[K] + (p - f->swidth[K]);
  int used = 0;
  while (used < nr && ks[used] <= last) ++used;
  return used;
}

/* ---- right-looking steps ---- */
/* Tail length of supernode s: subscripts from index |sflag[s]| - 1 on. */
inline int chfac_taillen(const symface *f, int s) {
  return f->snsub[s] - (f->sflag[s] < 0 ? -f->sflag[s] : f->sflag[s]) + 1;
}

/* Entry of row r (1-based) in column col's stored part; r is in it. */
inline int64_t chfac_rowentry(const symface *f, int col, int r) {
  if (col >= f->nsparse) return (int64_t)r - 1 - col;
  const int s = f->colsuper[col];
  const int len1 = f->sfirst[s] + f->swidth[s] - col;
  if (r - 1 - col < len1) return (int64_t)r - 1 - col;
  const int32_t *sub = f->ssub[s];
  return len1 + (std::lower_bound(sub, sub + f->snsub[s], r) - sub);
}

/* Moves the pointers tp[k] of J's target columns sub[k] - 1 (k < cnt) to the
 * row r, or back with sign -1. */
inline void chfac_totail(const symface *f, const int32_t *sub, int cnt, double **tp, int r, int sign) {
  for (int k = 0; k < cnt; ++k) tp[k] += sign * chfac_rowentry(f, sub[k] - 1, r);
}

/* Index list of a run of J whose first row r0 lies in supernode T: the q
 * run rows, then T's later rows tagged in tag, m entries in all. */
inline void chfac_runindex(const symface *f, const int32_t *run, int q, int m, const int32_t *tag,
                     int32_t *lst) {
  const int r0 = run[0], T = f->colsuper[r0 - 1];
  const int len1 = f->sfirst[T] + f->swidth[T] - (r0 - 1);
  for (int k = 0; k < q; ++k) lst[k] = run[k] - r0;
  const int32_t *ts = f->ssub[T];
  int cnt = q;
  for (int k = 0; cnt < m && k < f->snsub[T]; ++k)
    if (tag[ts[k] - 1]) lst[cnt++] = len1 + k;
}

/* Rows of supernode T from row r0 (1-based) of its diagonal block on. */
inline int chfac_rowsfrom(const symface *f, int r0) {
  const int T = f->colsuper[r0 - 1];
  return f->sfirst[T] + f->swidth[T] - (r0 - 1) + f->snsub[T];
}

/* Target column pointers of J's subscripts at their diagonals. */
inline void chfac_targets(const symface *f, const int32_t *sub, int b, double **tp) {
  const int ns = f->nsparse;
  for (int k = 0; k < b; ++k) {
    const int c = sub[k] - 1;
    tp[k] = c < ns ? f->lcol[c] : f->ldcol[c - ns];
  }
}

inline void chfac_settags(int32_t *tag, const int32_t *sub, int b, int v) {
  for (int k = 0; k < b; ++k) tag[sub[k] - 1] = v;
}

/* Length of the run of J's sparse subscripts from sub[0] (the rows inside
 * one target supernode's columns); ds subscripts lie before the block. */
inline int chfac_runlen(const symface *f, const int32_t *sub, int ds) {
  const int T = f->colsuper[sub[0] - 1], end = f->sfirst[T] + f->swidth[T];
  int q = 1;
  while (q < ds && sub[q] <= end) ++q;
  return q;
}

#endif
