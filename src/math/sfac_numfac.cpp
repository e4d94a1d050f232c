/* Numerical LDLᵀ factorization and solve of the sparse factor. */
#include <cmath>
#include <cstdio>

#include "math/sfac.h"

void sfc_numstart(sfc *f, int mode) {
  f->inputmode = mode;
  for (int k = 0; k < f->n; ++k) f->diag[k] = 0.0;
  for (int64_t q = 0; q < f->lcap; ++q) f->lval[q] = 0.0;
}

void sfc_putcol(sfc *f, int k, double *w) {
  const int i = f->perm[k];
  f->diag[k] = w[i];
  w[i] = 0.0;
  const int32_t *sub = f->lsub + f->lsubstart[k];
  double *val = f->lval + f->lvalstart[k];
  for (int e = 0; e < f->lcount[k]; ++e) {
    const int r = f->perm[sub[e]];
    val[e] = w[r];
    w[r] = 0.0;
  }
}

int sfc_numfac(sfc *f, int iwlen, int32_t *iw, int rwlen, double *rw) {
  const int n = f->n;
  SYS_CHKWORKSPACE(f->errhdl, 1, 0, 3 * (int64_t)n, iwlen);
  SYS_CHKWORKSPACE(f->errhdl, 0, 0, n, rwlen);
  cputimer t0, t1;
  timeext_start(&t0);
  /* head[j]: columns whose next row to apply is j, chained by next;
   * at[k]: offset of that row in column k */
  int32_t *head = iw, *next = iw + n, *at = iw + 2 * (int64_t)n;
  double *w = rw;
  for (int k = 0; k < n; ++k) head[k] = -1, w[k] = 0.0;
  const int64_t panelbytes = (int64_t)f->blockrows * f->blockcols;
  int sn = 0, panelend = 0, result = 0;
  for (int j = 0; j < n && result == 0; ++j) {
    bool first = false;
    if (j == panelend) {
      /* a new panel within the supernode: columns while their entries
       * take at most panelbytes, at least one */
      while (f->snode[sn + 1] <= j) ++sn;
      int64_t bytes = 0;
      int c = j;
      while (c < f->snode[sn + 1] && (c == j || bytes + 8 * (int64_t)f->lcount[c] <= panelbytes))
        bytes += 8 * (int64_t)f->lcount[c++];
      panelend = c;
      first = true;
    }
    const int32_t *sub = f->lsub + f->lsubstart[j];
    double *val = f->lval + f->lvalstart[j];
    const int cnt = f->lcount[j];
    w[j] = f->diag[j];
    for (int e = 0; e < cnt; ++e) w[sub[e]] = val[e];
    for (int k = head[j]; k != -1;) {
      const int knext = next[k], p = at[k];
      const int32_t *ks = f->lsub + f->lsubstart[k];
      const double *kv = f->lval + f->lvalstart[k];
      const double l = kv[p] / f->diag[k];
      for (int e = p; e < f->lcount[k]; ++e) w[ks[e]] -= l * kv[e];
      if (p + 1 < f->lcount[k]) {
        at[k] = p + 1;
        next[k] = head[ks[p + 1]];
        head[ks[p + 1]] = k;
      }
      k = knext;
    }
    double d = w[j];
    w[j] = 0.0;
    for (int e = 0; e < cnt; ++e) val[e] = w[sub[e]], w[sub[e]] = 0.0;
    if (f->pivfunc && f->pivfunc(f->pivhandle, f->perm[j], &d, cnt, val) == 0) {
      result = 3;
      break;
    }
    if (!(std::fabs(d) > f->pivtol)) {
      printf("\n%d. singular d[%d]=%e", first ? 1 : 2, j, d);
      printf(f->pivfunc ? "chk" : " No check");
      result = 4;
      break;
    }
    f->diag[j] = d;
    if (cnt > 0) {
      at[j] = 0;
      next[j] = head[sub[0]];
      head[sub[0]] = j;
    }
  }
  for (int k = 0; k < n; ++k) w[k] = 0.0;
  timeext_start(&t1);
  timeext_addelapsed(&f->stat.tnum, &t1, &t0);
  return result;
}

void sfc_solve(sfc *f, double *b, double *x) {
  const int n = f->n;
  cputimer t0, t1;
  timeext_start(&t0);
  for (int k = 0; k < n; ++k) x[k] = b[f->perm[k]];
  for (int k = 0; k < n; ++k) {
    const int32_t *sub = f->lsub + f->lsubstart[k];
    const double *val = f->lval + f->lvalstart[k];
    const double xk = x[k] /= f->diag[k];
    for (int e = 0; e < f->lcount[k]; ++e) x[sub[e]] -= xk * val[e];
  }
  for (int k = n - 1; k >= 0; --k) {
    const int32_t *sub = f->lsub + f->lsubstart[k];
    const double *val = f->lval + f->lvalstart[k];
    double s = 0.0;
    for (int e = 0; e < f->lcount[k]; ++e) s += val[e] * x[sub[e]];
    x[k] -= s / f->diag[k];
  }
  for (int k = 0; k < n; ++k) b[f->perm[k]] = x[k];
  for (int i = 0; i < n; ++i) x[i] = b[i];
  ++f->stat.nsolve;
  timeext_start(&t1);
  timeext_addelapsed(&f->stat.tsolve, &t1, &t0);
}
