/* Right-looking supernode steps of variant 1.  A supernode that is not
 * small pulls its updates left-looking, is factored, and then pushes its
 * own update into every later supernode and into the dense trailing block
 * at once, so that its columns are read while they are in cache.
 *
 * J's subscripts before the dense block are cut into runs, one per target
 * supernode T (the rows of J inside T's columns).  A run whose target holds
 * exactly J's remaining rows is updated densely; otherwise through
 * relative indices: the run's own offsets, then T's later rows that J also
 * holds (tagged in iwork2).  J's trailing run of consecutive rows up to n
 * (its tail) lies in the dense block; from 50 rows on it is updated with
 * dense kernels: its rectangle below all earlier targets, then its
 * triangle. */
#include <algorithm>
#include <cstring>

#include "kfac/chfactor.h"
#include "kfac/chfactor_int.h"
#include "kfac/dchblas.h"



void chfac_pushcol(symface *f, int J) {
  const int c = f->sfirst[J], b = f->snsub[J], ds = f->sdense[J] - 2, g = chfac_taillen(f, J);
  const int32_t *sub = f->ssub[J];
  /* with a balanced thread schedule the column groups, which then hold
   * every supernode, update the dense block */
  const bool dense = !f->schok;
  const bool longtail = dense && g >= 50;
  int32_t *tag = f->iwork2, *lst = f->iwork3;
  double **tp = f->colptrbuf;
  chfac_settags(tag, sub, b, 1);
  chfac_pivot(f, f->lcol[c], f->diag + c, c, b + 1, 0);
  const double dj = f->diag[c];
  const double *v = f->lcol[c] + 1;
  chfac_targets(f, sub, b, tp);
  for (int i0 = 0; i0 < ds;) {
    const int q = chfac_runlen(f, sub + i0, ds - i0), rem = b - i0;
    if (!longtail && chfac_rowsfrom(f, sub[i0]) == rem) {
      dchblas_syr1_drv(q, v + i0, tp + i0, dj, rem);
    } else {
      const int m = longtail ? rem - g : rem;
      chfac_runindex(f, sub + i0, q, m, tag, lst);
      dchblas_syr1scat_drv(q, v + i0, tp + i0, dj, lst, m);
    }
    i0 += q;
  }
  const int nd = dense ? b - ds : 0;
  if (nd > 0) {
    if (!longtail) {
      dchblas_syr1scat_drv(nd, v + ds, tp + ds, dj, sub + ds, nd);
    } else {
      dchblas_syr1scat_drv(nd - g, v + ds, tp + ds, dj, sub + ds, nd - g);
      chfac_totail(f, sub, b - g, tp, sub[b - g], 1);
      dchblas_ger1_drv(b - g, v, tp, dj, b, g);
      dchblas_syr1_drv(g, v + b - g, tp + b - g, dj, g);
    }
  }
  chfac_settags(tag, sub, b, 0);
}

void chfac_pushsuper(symface *f, int J) {
  const int w = f->swidth[J], f0 = f->sfirst[J], b = f->snsub[J], n = f->n;
  const int ds = f->sdense[J] - 2, g = chfac_taillen(f, J), nd = b - ds;
  const int32_t *sub = f->ssub[J];
  /* with a balanced thread schedule the column groups, which then hold
   * every supernode, update the dense block */
  const bool dense = !f->schok;
  const bool longtail = dense && g >= 50;
  int32_t *tag = f->iwork2, *lst = f->iwork3;
  int32_t *runs = f->subfree + J + 1; /* run lengths; read by no one else meanwhile */
  double **P = f->colptrbuf, **tp = P + w, **P2 = f->colptrbuf + n;
  chfac_settags(tag, sub, b, 1);
  memcpy(P, f->lcol + f0, sizeof(double *) * (size_t)w);
  chfac_targets(f, sub, b, tp);
  int nrun = 0;
  for (int i0 = 0; i0 < ds; i0 += runs[nrun++]) runs[nrun] = chfac_runlen(f, sub + i0, ds - i0);
  for (int c = 0; c < w;) {
    int wp = f->cpanel[f0 + c];
    if (wp <= 0 || wp > w - c) wp = w - c;
    const int r = w + b - c;
    double **pp = P + c;
    const double *D = f->diag + f0 + c;
    chfac_denseblk(f, pp, wp, r, f0 + c + 1, 0);
    if (c + wp < w) {
      dchblas_ldlsyrk_drv(wp, w - c - wp, pp, P + c + wp, D, r - wp, 0, f->work2);
      for (int u = 0; u < wp; ++u) pp[u] += w - c - wp;
    }
    c += wp;
    if (b == 0) continue;
    if (longtail) memcpy(P2, pp, sizeof(double *) * (size_t)wp);
    int i0 = 0;
    for (int k = 0; k < nrun; ++k) {
      const int q = runs[k], rem = b - i0;
      if (!longtail && chfac_rowsfrom(f, sub[i0]) == rem) {
        dchblas_ldlsyrk_drv(wp, q, pp, tp + i0, D, rem, 0, f->work2);
      } else {
        const int m = longtail ? rem - g : rem;
        chfac_runindex(f, sub + i0, q, m, tag, lst);
        dchblas_ldlscat_drv(wp, q, pp, tp + i0, D, lst, m, n, f->work, f->work2);
      }
      for (int u = 0; u < wp; ++u) pp[u] += q;
      i0 += q;
    }
    if (nd <= 0 || !dense) continue;
    if (!longtail) {
      dchblas_ldlscat_drv(wp, nd, pp, tp + ds, D, sub + ds, nd, n, f->work, f->work2);
    } else {
      dchblas_ldlscat_drv(wp, nd - g, pp, tp + ds, D, sub + ds, nd - g, n, f->work, f->work2);
      for (int u = 0; u < wp; ++u) pp[u] += nd - g;
      chfac_totail(f, sub, b - g, tp, sub[b - g], 1);
      dchblas_ldlgemm_drv(wp, b - g, pp, P2, tp, D, g, f->work2);
      dchblas_ldlsyrk_drv(wp, g, pp, tp + b - g, D, g, 0, f->work2);
      chfac_totail(f, sub, b - g, tp, sub[b - g], -1);
    }
  }
  chfac_settags(tag, sub, b, 0);
}
