/* Worker steps of the threaded factorization on one supernode: the gather
 * of its pending updates and its factorization (left-looking), and the
 * push of a factored supernode into its ancestors inside the thread's
 * subtree (right-looking).  Plain kernels and the thread's scratch only.
 *
 * A supernode inside a task group receives updates only from the group's
 * nodes, so its update list is the thread's own; a link to a supernode
 * beyond the group's last column may meet other threads and takes lock 1. */
#include "openmp/pcholfac.h"
#include "openmp/pcholfac_apply.h"
#include "openmp/pcholfac_int.h"

namespace {

/* Links K at local row p into the list of the supernode holding that row,
 * by the lock rule. */
void link(symface *f, int32_t *head, int K, int p, int limit, int lockflag, int endcol) {
  const int T = chfac_linktarget(f, K, p, limit);
  if (T < 0) return;
  auto put = [&] {
    head[K] = head[T];
    head[T] = K + 1;
  };
  if (!lockflag && f->sfirst[T] <= endcol)
    put();
  else
    pchol::locked(1, put);
}

void gather(symface *f, int s, int32_t *head, int32_t *rowpos, int32_t *idx, int32_t *map, double **cp,
            double *x, int nsparse, int mode, int lockflag, int endcol, double *dense) {
  const int w = f->swidth[s], f0 = f->sfirst[s], b = f->snsub[s];
  double **kp = cp, **tp = cp + (f->maxwidth > 64 ? f->maxwidth : 64);
  if (head[s] != 0) {
    pchol::sortlist(head, s);
    pchol::setmap(f, s, map);
    for (int K1 = head[s]; K1 != 0;) {
      const int K = K1 - 1;
      K1 = head[K];
      const int p = rowpos[K];
      const int used =
          pchol::applysrc<pchol::PlainK>(f, K, p, kp, s, f->lcol + f0, map, idx, tp, x, f->n, dense);
      rowpos[K] = p + used;
      link(f, head, K, p + used, nsparse, lockflag, endcol);
    }
    pchol::clearmap(f, s, map);
  }
  if (mode < 0) return;
  if (w == 1) {
    chfac_pivot(f, f->lcol[f0], f->diag + f0, f0, b + 1, 1);
    rowpos[s] = 1;
  } else {
    if (mode == 0 && !(w < 16 && w + b < 100)) return;
    double x8[8];
    double *p8[8];
    for (int i = 0; i < w; ++i) kp[i] = f->lcol[f0 + i];
    chfac_blockfac_w(f, kp, w, w + b, f0 + 1, x8, p8, dense);
    rowpos[s] = w;
  }
  if (mode == 1) link(f, head, s, w, nsparse, lockflag, endcol);
}

/* The sparse subscripts of s cut into segments (one target supernode
 * each): calls fn(i0, q) for the segments up to column endcol, and
 * returns the first subscript of the first segment beyond it, or ds. */
template <class F>
int segments(const symface *f, const int32_t *sub, int ds, int endcol, int whole, F fn) {
  for (int i0 = 0; i0 < ds;) {
    const int T = f->colsuper[sub[i0] - 1];
    if (!whole && f->sfirst[T] > endcol) return i0;
    const int q = chfac_runlen(f, sub + i0, ds - i0);
    fn(i0, q);
    i0 += q;
  }
  return ds;
}

/* Row position of s past its sparse rows, or its link at the first
 * segment beyond the subtree (under lock 1). */
void subpushlink(symface *f, int s, int out, int32_t *rowpos, int32_t *head) {
  const int w = f->swidth[s], ds = f->sdense[s] - 2;
  rowpos[s] = w + ds;
  if (out >= ds) return;
  rowpos[s] = w + out;
  const int T = f->colsuper[f->ssub[s][out] - 1];
  pchol::locked(1, [&] {
    head[s] = head[T];
    head[T] = s + 1;
  });
}

}  // namespace

void pcholfac_gathercol(symface *f, int s, int32_t *head, int32_t *rowpos, int32_t *idx, int32_t *map,
                        double **cp, double *x, int nsparse, int mode, int lockflag, int endcol,
                        double *dense) {
  gather(f, s, head, rowpos, idx, map, cp, x, nsparse, mode, lockflag, endcol, dense);
}

void pcholfac_gathersup(symface *f, int s, int w, int32_t *head, int32_t *rowpos, int32_t *idx,
                        int32_t *map, double **cp, double *x, int nsparse, int mode, int lockflag,
                        int endcol, double *dense) {
  gather(f, s, head, rowpos, idx, map, cp, x, nsparse, mode, lockflag, endcol, dense);
}

void pcholfac_subpushcol(symface *f, int s, int endcol, double **cp, int32_t *rowpos, int32_t *head,
                         int32_t *map, int32_t *idx, int whole) {
  const int c = f->sfirst[s], b = f->snsub[s], ds = f->sdense[s] - 2;
  const int32_t *sub = f->ssub[s];
  chfac_settags(map, sub, b, 1);
  chfac_pivot(f, f->lcol[c], f->diag + c, c, b + 1, 1);
  const double dj = f->diag[c];
  const double *v = f->lcol[c] + 1;
  const int out = segments(f, sub, ds, endcol, whole, [&](int i0, int q) {
    const int rem = b - i0;
    for (int k = 0; k < q; ++k) cp[k] = f->lcol[sub[i0 + k] - 1];
    if (chfac_rowsfrom(f, sub[i0]) == rem) {
      dchblas_syr1(q, v + i0, cp, dj, rem);
    } else {
      chfac_runindex(f, sub + i0, q, rem, map, idx);
      dchblas_syr1scat(q, v + i0, cp, dj, idx, rem);
    }
  });
  chfac_settags(map, sub, b, 0);
  subpushlink(f, s, out, rowpos, head);
}

void pcholfac_subpushsup(symface *f, int s, int endcol, double **cp, double *x, int32_t *rowpos,
                         int32_t *head, int32_t *map, int32_t *idx, int whole, double *dense) {
  const int w = f->swidth[s], f0 = f->sfirst[s], b = f->snsub[s], ds = f->sdense[s] - 2;
  const int32_t *sub = f->ssub[s];
  const int m = f->maxwidth > 64 ? f->maxwidth : 64;
  double **P = cp, **tp = cp + m;
  chfac_settags(map, sub, b, 1);
  /* the first segment beyond the subtree bounds every panel's pushes */
  const int out = segments(f, sub, ds, endcol, whole, [](int, int) {});
  subpushlink(f, s, out, rowpos, head);
  for (int i = 0; i < w; ++i) P[i] = f->lcol[f0 + i];
  double x8[8];
  double *p8[8];
  for (int c = 0; c < w;) {
    int wp = f->cpanel[f0 + c];
    if (wp <= 0 || wp > w - c) wp = w - c;
    const int r = w + b - c;
    double **pp = P + c;
    const double *D = f->diag + f0 + c;
    chfac_blockfac_w(f, pp, wp, r, f0 + c + 1, x8, p8, dense);
    if (c + wp < w) {
      dchblas_ldlsyrk(wp, w - c - wp, pp, P + c + wp, D, r - wp, 0, dense);
      for (int u = 0; u < wp; ++u) pp[u] += w - c - wp;
    }
    c += wp;
    segments(f, sub, out, endcol, 1, [&](int i0, int q) {
      const int rem = b - i0;
      for (int k = 0; k < q; ++k) tp[k] = f->lcol[sub[i0 + k] - 1];
      if (chfac_rowsfrom(f, sub[i0]) == rem) {
        dchblas_ldlsyrk(wp, q, pp, tp, D, rem, 0, dense);
      } else {
        chfac_runindex(f, sub + i0, q, rem, map, idx);
        dchblas_ldlscat(wp, q, pp, tp, D, idx, rem, f->n, x, dense);
      }
      for (int u = 0; u < wp; ++u) pp[u] += q;
    });
  }
  chfac_settags(map, sub, b, 0);
}
