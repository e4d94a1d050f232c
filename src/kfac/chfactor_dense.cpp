/* Update of the dense trailing block by the column groups, and the clearing
 * of stored values.
 *
 * The members of a column group reach the same rows of the dense block, so
 * their columns form one source block of k columns for one scatter update.
 * A tail of 50 or more consecutive rows up to n is updated densely (its
 * rectangle below the earlier target columns, then its triangle) when the
 * pointers of that path fit the buffer, which n >= 2k ensures. */
#include <cstring>

#include "kfac/chfactor.h"
#include "kfac/dchblas.h"

void chfac_denseupd(symface *f) {
  const int n = f->n, fd = f->firstdense;
  double **cp = f->colptrbuf;
  double *x = f->work;
  for (int g = 0; g < f->ngrp; ++g) {
    int k = 0;
    for (int q = f->grpstart[g]; q < f->grpstart[g + 1]; ++q) {
      const int s = f->grpcol[q], w = f->swidth[s], fs = f->sfirst[s];
      const int off = f->sdense[s] - 2 + w;
      for (int i = 0; i < w; ++i) {
        cp[k] = f->lcol[fs + i] + (off - i);
        x[k] = f->diag[fs + i];
        ++k;
      }
    }
    const int sl = f->grpcol[f->grpstart[g + 1] - 1];
    const int32_t *dsub = f->ssub[sl] + f->sdense[sl] - 2;
    const int d = f->snsub[sl] - f->sdense[sl] + 2;
    const int gt = f->snsub[sl] - (f->sflag[sl] < 0 ? -f->sflag[sl] : f->sflag[sl]) + 1;
    double **tg = cp + k;
    for (int i = 0; i < d; ++i) tg[i] = f->ldcol[dsub[i] - fd];
    double **src = cp;
    if (gt < 50 || n < 2 * k) {
      dchblas_ldlscat_drv(k, d - gt, cp, tg, x, dsub, d, n - k, x + k, f->work2);
      for (int u = 0; u < k; ++u) cp[u] += d - gt;
    } else {
      dchblas_ldlscat_drv(k, d - gt, cp, tg, x, dsub, d - gt, n - k, x + k, f->work2);
      src = tg + d;
      for (int u = 0; u < k; ++u) src[u] = cp[u] + (d - gt);
      for (int i = 0; i < d - gt; ++i) tg[i] += dsub[d - gt] - dsub[i];
      dchblas_ldlgemm_drv(k, d - gt, src, cp, tg, x, gt, f->work2);
    }
    dchblas_ldlsyrk_drv(k, gt, src, tg + d - gt, x, gt, 0, f->work2);
  }
}

void chfac_zerosuper(symface *f, int nsparse, int count, const int32_t *list) {
  for (int q = 0; q < count; ++q) {
    const int e = list[q];
    if (e < nsparse) {
      const int s = f->colsuper[e];
      const int64_t w = f->swidth[s], b = f->snsub[s];
      memset(f->lcol[f->sfirst[s]], 0, sizeof(double) * (size_t)((w + b) * w - (w * w - w) / 2));
    } else {
      const int64_t m = f->n - nsparse;
      if (m > 0) memset(f->ldcol[0], 0, sizeof(double) * (size_t)(m + (m * m - m) / 2));
    }
  }
}
