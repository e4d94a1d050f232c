/* The update of a target supernode by one factored source, shared by the
 * gathers of the threaded factorization: the plain kernels on workers, the
 * serial-or-threaded drivers on the caller's thread outside regions.
 *
 * Source K (w_K columns) at local row p, nr = w_K + snsub[K] - p rows left,
 * its column pointers kp at row p; target T of width w with R rows, its
 * column pointers tc (lcol + sfirst[T], or a private copy of its storage)
 * and the map of its rows (map[row - 1] = position in T).  K's rows that
 * lie in T's columns come first; they name the target columns.  When K's
 * remaining rows are T's rows from the first target column on, the update
 * is dense; otherwise it goes through the relative indices idx. */
#ifndef KORVA_OPENMP_PCHOLFAC_APPLY_H
#define KORVA_OPENMP_PCHOLFAC_APPLY_H

#include <algorithm>

#include "cpub/listsort.h"
#include "kfac/chfactor.h"
#include "kfac/chfactor_int.h"
#include "kfac/dchblas.h"

namespace pchol {

struct PlainK {
  static void ldlcol(int k, double *const *L, double *c, const double *d, int m) { dchblas_ldlcol(k, L, c, d, m); }
  static void gemvscat(int k, double *const *c, double *y, const double *x, const int *idx, int m, double *w) {
    dchblas_gemvscat(k, c, y, x, idx, m, w);
  }
  static void syr1(int n, const double *v, double *const *dst, double s, int m) { dchblas_syr1(n, v, dst, s, m); }
  static void ldlsyrk(int k, int n, double *const *src, double *const *dst, const double *d, int m, int off,
                      double *w) {
    dchblas_ldlsyrk(k, n, src, dst, d, m, off, w);
  }
  static void syr1scat(int n, const double *v, double *const *dst, double s, const int *rel, int m) {
    dchblas_syr1scat(n, v, dst, s, rel, m);
  }
  static void ldlscat(int k, int n, double *const *src, double *const *dst, const double *d, const int *rel, int m,
                      int nacc, double *acc, double *w) {
    dchblas_ldlscat(k, n, src, dst, d, rel, m, nacc, acc, w);
  }
};

struct DrvK {
  static void ldlcol(int k, double *const *L, double *c, const double *d, int m) {
    dchblas_ldlcol_drv(k, L, c, d, m);
  }
  static void gemvscat(int k, double *const *c, double *y, const double *x, const int *idx, int m, double *w) {
    dchblas_gemvscat_drv(k, c, y, x, idx, m, w);
  }
  static void syr1(int n, const double *v, double *const *dst, double s, int m) {
    dchblas_syr1_drv(n, v, dst, s, m);
  }
  static void ldlsyrk(int k, int n, double *const *src, double *const *dst, const double *d, int m, int off,
                      double *w) {
    dchblas_ldlsyrk_drv(k, n, src, dst, d, m, off, w);
  }
  static void syr1scat(int n, const double *v, double *const *dst, double s, const int *rel, int m) {
    dchblas_syr1scat_drv(n, v, dst, s, rel, m);
  }
  static void ldlscat(int k, int n, double *const *src, double *const *dst, const double *d, const int *rel, int m,
                      int nacc, double *acc, double *w) {
    dchblas_ldlscat_drv(k, n, src, dst, d, rel, m, nacc, acc, w);
  }
};

/* Sorts the update list of s by source number, descending (in place).
 * Workers link sources into a shared list in the order they finish, and
 * the sums of a gather follow the list: a fixed order makes the factor
 * the same from run to run at a given team size. */
inline void sortlist(int32_t *head, int s) {
  head[s] = listsort(head[s], [head](int32_t e) -> int32_t & { return head[e - 1]; }, 0);
}

/* map of T's rows: its columns 0 .. w-1, then its subscripts w, w+1, ... */
inline void setmap(const symface *f, int T, int32_t *map) {
  const int c = f->sfirst[T], w = f->swidth[T], b = f->snsub[T];
  const int32_t *sub = f->ssub[T];
  for (int i = 0; i < w; ++i) map[c + i] = i;
  for (int i = 0; i < b; ++i) map[sub[i] - 1] = w + i;
}

inline void clearmap(const symface *f, int T, int32_t *map) {
  const int c = f->sfirst[T], w = f->swidth[T], b = f->snsub[T];
  const int32_t *sub = f->ssub[T];
  for (int i = 0; i < w; ++i) map[c + i] = 0;
  for (int i = 0; i < b; ++i) map[sub[i] - 1] = 0;
}

/* Applies source K from local row p to target T (columns tc), returns the
 * rows of K in T's columns.  cp: w pointers; x: nx doubles of work (the
 * weights of a one-column target and its gather; the accumulator of the
 * blocked scatter), or NULL for a target of several columns; dense: a
 * 2048-double slice. */
template <class Kn>
int applysrc(symface *f, int K, int p, double **kp, int T, double *const *tc, const int32_t *map, int32_t *idx,
             double **cp, double *x, int nx, double *dense) {
  const int wK = f->swidth[K], fK = f->sfirst[K], nr = wK + f->snsub[K] - p;
  const int fT = f->sfirst[T], w = f->swidth[T], R = w + f->snsub[T];
  const double *D = f->diag + fK;
  chfac_kcols(f, K, p, kp);
  if (w == 1) {
    if (nr == R) {
      Kn::ldlcol(wK, kp, tc[0], D, nr);
    } else {
      chfac_kindex(f, K, p, nr, map, idx);
      for (int i = 0; i < wK; ++i) x[i] = D[i] * kp[i][0];
      Kn::gemvscat(wK, kp, tc[0], x, idx, nr, nx - wK >= nr ? x + wK : nullptr);
    }
    return 1;
  }
  const int32_t *ks = f->ssub[K] + (p - wK);
  const int c0 = ks[0] - fT - 1;
  if (nr == R - c0) {
    if (wK < 2)
      Kn::syr1(w - c0, kp[0], tc + c0, D[0], nr);
    else
      Kn::ldlsyrk(wK, w - c0, kp, tc + c0, D, nr, 0, dense);
    return w - c0;
  }
  chfac_kindex(f, K, p, nr, map, idx);
  int used = 0;
  while (used < nr && ks[used] <= fT + w) {
    cp[used] = tc[ks[used] - 1 - fT];
    ++used;
  }
  if (wK < 2)
    Kn::syr1scat(used, kp[0], cp, D[0], idx, nr);
  else
    Kn::ldlscat(wK, used, kp, cp, D, idx, nr, x ? nx : 0, x, dense);
  return used;
}

/* dchblas_ldlscat with the source rows from off on and without the blocked
 * form: dst[j][rel[i]-rel[j]] -= sum_u src[u][off+i]·d[u]·src[u][off+j],
 * j < n, j <= i < m. */
inline void scatoff(int k, int n, double *const *src, double *const *dst, const double *d, const int *rel, int m,
                    int off, double *work) {
  if (m <= 0 || k <= 0 || n <= 0) return;
  if (rel[m - 1] - rel[0] + 1 == m) {
    dchblas_ldlsyrk(k, n, src, dst, d, m, off, work);
    return;
  }
  int fr = n;
  while (fr > 0 && rel[m - 1] - rel[fr - 1] == m - fr) --fr;
  if (fr == n - 1 && m == n) fr = n;
  const int k16 = k - k % 16, k8 = (k % 16) - (k % 8), k7 = k % 8;
  if (fr > 0) {
    if (k16 > 0) dchblas_ldlscat_u16(k16, fr, src, dst, d, rel, m, off, work);
    if (k8 > 0) dchblas_ldlscat_u8(8, fr, src + k16, dst, d + k16, rel, m, off);
    if (k7 > 0) dchblas_ldlscat_rem(k7, fr, src + k16 + k8, dst, d + k16 + k8, rel, m, off);
  }
  if (fr < n) dchblas_ldlsyrk(k, n - fr, src, dst + fr, d, m - fr, off + fr, work);
}

/* Local row of K's first row at or after row r (1-based), among its
 * subscripts; w_K + snsub when none. */
inline int firstrow(const symface *f, int K, int r) {
  const int32_t *sub = f->ssub[K];
  return f->swidth[K] + (int)(std::lower_bound(sub, sub + f->snsub[K], r) - sub);
}

/* The part of K's update (from local row p, kp its columns there) that
 * falls into columns [a, b) of target T (map: T's rows): the target
 * columns named by K's rows in that range, over K's rows from the first of
 * them on.  dst: the target column pointers (room for b - a); idx: nr
 * ints. */
inline void applyrange(symface *f, int K, int p, double *const *kp, int T, int a, int b, const int32_t *map,
                       double **dst, int32_t *idx, double *dense) {
  const int wK = f->swidth[K], nr = wK + f->snsub[K] - p, fT = f->sfirst[T];
  const int32_t *ks = f->ssub[K] + (p - wK);
  int ia = 0;
  while (ia < nr && ks[ia] - 1 - fT < a) ++ia;
  int ib = ia;
  while (ib < nr && ks[ib] - 1 - fT < b) ++ib;
  if (ib == ia) return;
  chfac_kindex(f, K, p + ia, nr - ia, map, idx);
  for (int i = ia; i < ib; ++i) dst[i - ia] = f->lcol[ks[i] - 1];
  if (wK < 2)
    dchblas_syr1scat(ib - ia, kp[0] + ia, dst, f->diag[f->sfirst[K]], idx, nr - ia);
  else
    scatoff(wK, ib - ia, kp, dst, f->diag + f->sfirst[K], idx, nr - ia, ia, dense);
}

}  // namespace pchol

#endif
