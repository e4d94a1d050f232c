/* Worker tasks of the threaded factorization: one task group (a whole
 * subtree, children before parents) factored by one thread, and the dense
 * trailing block when the group holds it. */
#include <cstring>

#include "kfac/chfactor.h"
#include "kfac/dchblas.h"
#include "openmp/pcholfac.h"

namespace {

/* The dense trailing block on a worker: every member of every column group
 * updates it through the group's dense rows, then it is factored. */
void densenode(symface *f, chfac_scratch *sc) {
  const int fd = f->firstdense, d = f->n - f->nsparse;
  double **kp = sc->cp, **tp = sc->cp2;
  for (int g = 0; g < f->ngrp; ++g) {
    const int sl = f->grpcol[f->grpstart[g + 1] - 1];
    const int32_t *dsub = f->ssub[sl] + f->sdense[sl] - 2;
    const int nd = f->snsub[sl] - f->sdense[sl] + 2;
    for (int i = 0; i < nd; ++i) tp[i] = f->ldcol[dsub[i] - fd];
    for (int q = f->grpstart[g]; q < f->grpstart[g + 1]; ++q) {
      const int s = f->grpcol[q], w = f->swidth[s], fs = f->sfirst[s];
      const int off = f->sdense[s] - 2 + w;
      for (int i = 0; i < w; ++i) kp[i] = f->lcol[fs + i] + (off - i);
      dchblas_ldlscat(w, nd, kp, tp, f->diag + fs, dsub, nd, f->n, sc->x, sc->dense);
    }
  }
  if (d <= 0) return;
  double x8[8];
  double *p8[8];
  memcpy(kp, f->ldcol, sizeof(double *) * (size_t)d);
  chfac_blockfac_w(f, kp, d, d, fd, x8, p8, sc->dense);
}

template <bool RIGHT>
void task(symface *f, int nsparse, int count, const int32_t *list, chfac_scratch *sc, int whole) {
  int last = -1;
  for (int q = count - 1; q >= 0 && last < 0; --q)
    if (list[q] < nsparse) last = f->colsuper[list[q]];
  const int endcol = whole ? nsparse : last >= 0 ? f->sfirst[last] + f->swidth[last] - 1 : -1;
  int32_t *head = f->iwork, *rowpos = f->subfree;
  for (int q = 0; q < count; ++q) {
    const int e = list[q];
    if (e >= nsparse) {
      densenode(f, sc);
      continue;
    }
    const int s = f->colsuper[e], w = f->swidth[s];
    const int lockflag = !whole && q == count - 1;
    const bool push = RIGHT && f->sflag[s] > 0;
    const int mode = push ? -1 : 1;
    if (w == 1)
      pcholfac_gathercol(f, s, head, rowpos, sc->idx, sc->map, sc->cp, sc->x, nsparse, mode, lockflag, endcol,
                         sc->dense);
    else
      pcholfac_gathersup(f, s, w, head, rowpos, sc->idx, sc->map, sc->cp, sc->x, nsparse, mode, lockflag,
                         endcol, sc->dense);
    if (!push) continue;
    if (w == 1)
      pcholfac_subpushcol(f, s, endcol, sc->cp, rowpos, head, sc->map, sc->idx, whole);
    else
      pcholfac_subpushsup(f, s, endcol, sc->cp, sc->x, rowpos, head, sc->map, sc->idx, whole, sc->dense);
  }
}

}  // namespace

void chfac_task0(symface *f, int nsparse, int count, const int32_t *list, chfac_scratch *sc, int whole) {
  task<false>(f, nsparse, count, list, sc, whole);
}

void chfac_task1(symface *f, int nsparse, int count, const int32_t *list, chfac_scratch *sc, int whole) {
  task<true>(f, nsparse, count, list, sc, whole);
}
