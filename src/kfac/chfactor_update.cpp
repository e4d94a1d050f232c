/* Left-looking supernode steps.  Every factored supernode K whose next
 * unconsumed row lies in the sparse part sits in the update list of the
 * supernode T holding that row; processing T applies K's columns to T over
 * K's remaining rows and relinks K by its next row.  When K's remaining
 * rows are exactly T's rows from the target column on, the update is dense;
 * otherwise it goes through relative row indices. */
#include <cstring>

#include "kfac/chfactor.h"
#include "kfac/chfactor_int.h"
#include "kfac/dchblas.h"



void chfac_updcol(symface *f, int32_t *head, int J, int32_t *rowpos, int32_t *idx, int32_t *map,
                  int limit, int factor) {
  if (head[J] == 0 && !factor) return;
  const int c = f->sfirst[J], b = f->snsub[J];
  const int32_t *sub = f->ssub[J];
  double *col = f->lcol[c];
  double **kp = f->colptrbuf;
  double *x = f->work;
  if (head[J] != 0) {
    map[c] = 0;
    for (int i = 0; i < b; ++i) map[sub[i] - 1] = i + 1;
    for (int K1 = head[J]; K1 != 0;) {
      const int K = K1 - 1;
      K1 = head[K];
      const int wK = f->swidth[K], fK = f->sfirst[K];
      const int p = rowpos[K], nr = wK + f->snsub[K] - p;
      chfac_kcols(f, K, p, kp);
      if (nr == b + 1) {
        dchblas_ldlcol_drv(wK, kp, col, f->diag + fK, nr);
      } else {
        chfac_kindex(f, K, p, nr, map, idx);
        for (int i = 0; i < wK; ++i) x[i] = f->diag[fK + i] * kp[i][0];
        dchblas_gemvscat_drv(wK, kp, col, x, idx, nr, x + wK);
      }
      rowpos[K] = p + 1;
      chfac_relink(f, head, K, p + 1, limit);
    }
  }
  if (factor) {
    chfac_pivot(f, col, f->diag + c, c, b + 1, 0);
    rowpos[J] = 1;
    chfac_relink(f, head, J, 1, limit);
  }
}

void chfac_updsuper(symface *f, int w, int J, int32_t *head, int32_t *rowpos, int32_t *idx,
                    int32_t *map, int limit, int *panelpos, int factor) {
  const int f0 = f->sfirst[J], b = f->snsub[J], R = w + b;
  const int32_t *sub = f->ssub[J];
  double **cp = f->colptrbuf, **kp = cp + w;
  if (head[J] != 0) {
    for (int i = 0; i < w; ++i) map[f0 + i] = i;
    for (int i = 0; i < b; ++i) map[sub[i] - 1] = w + i;
    for (int K1 = head[J]; K1 != 0;) {
      const int K = K1 - 1;
      K1 = head[K];
      const int wK = f->swidth[K], fK = f->sfirst[K];
      const int p = rowpos[K], nr = wK + f->snsub[K] - p;
      const int32_t *ks = f->ssub[K] + (p - wK);
      const int c0 = ks[0] - f0 - 1;
      chfac_kcols(f, K, p, kp);
      int used;
      if (nr == R - c0) {
        double *const *tg = f->lcol + f0 + c0;
        if (wK < 2)
          dchblas_syr1_drv(w - c0, kp[0], tg, f->diag[fK], nr);
        else
          dchblas_ldlsyrk_drv(wK, w - c0, kp, tg, f->diag + fK, nr, 0, f->work2);
        used = w - c0;
      } else {
        chfac_kindex(f, K, p, nr, map, idx);
        used = 0;
        while (used < nr && ks[used] <= f0 + w) {
          cp[used] = f->lcol[ks[used] - 1];
          ++used;
        }
        if (wK < 2)
          dchblas_syr1scat_drv(used, kp[0], cp, f->diag[fK], idx, nr);
        else
          dchblas_ldlscat_drv(wK, used, kp, cp, f->diag + fK, idx, nr, f->n, f->work, f->work2);
      }
      rowpos[K] = p + used;
      chfac_relink(f, head, K, p + used, limit);
    }
  }
  if (!factor) return;
  if (*panelpos < 0) {
    if (w > 0) chfac_denseblk(f, f->lcol + f0, w, R, f0 + 1, 1);
  } else {
    chfac_panelfac(f, f->lcol + f0, f->diag + f0, w, R, f->spanel + *panelpos, f0 + 1, 1);
    *panelpos += 3 + f->spanel[*panelpos];
  }
  rowpos[J] = w;
  chfac_relink(f, head, J, w, limit);
}
