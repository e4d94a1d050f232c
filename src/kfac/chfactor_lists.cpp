/* Forward solve of the Schur column lists: every list's values become
 * L⁻¹ applied to it, in the lists' own compressed storage.
 *
 * A list holds a reach in L, so inside one supernode its consecutive
 * columns are consecutive in val, every subscript row of a supernode it
 * meets is in it, and its dense-block part is one contiguous stretch up to
 * n-1.  The supernodal part is solved list by list through a position map;
 * the dense-block parts of all lists share one block update per chunk of
 * columns. */
#include <algorithm>
#include <cstring>

#include "kfac/chfactor.h"
#include "kfac/dchblas.h"
#include "kfac/symschur.h"
#include "openmp/kopenmp.h"
#include "openmp/pcholfac_lists.h"

void chfac_lowertri(const double *const *c, double *x, int k) {
  if (k <= 0) return;
  const double *P[16];
  const int L = k - ((k - 1) % 16);
  for (int b = 0; b < L - 1; b += 16) {
    for (int l = 0; l < 16; ++l) {
      const double xl = x[b + l];
      const double *cl = c[b + l];
      for (int m = 1; m < 16 - l; ++m) x[b + l + m] -= xl * cl[m];
    }
    for (int l = 0; l < 16; ++l) P[l] = c[b + l] + (16 - l);
    dchblas_gemv(16, P, x + b + 16, x + b, k - b - 16, 0);
  }
  for (int j = L - 1; j < k; ++j) {
    const double xj = x[j];
    const double *cj = c[j];
    for (int row = j + 1; row < k; ++row) x[row] -= xj * cj[row - j];
  }
}

void chfac_uppertri(const double *const *c, double *x, int k) {
  for (int j = k - 1; j >= 0; --j) {
    const double *cj = c[j];
    double s = x[j];
    for (int row = j + 1; row < k; ++row) s -= cj[row - j] * x[row];
    x[j] = s;
  }
}

void chfac_fwdlist(symface *f, schurcol *list, int32_t *map, int32_t *pos, double *s, double **P) {
  const int cnt = list->cnt;
  if (cnt == 0) return;
  const int32_t *idx = list->idx;
  double *val = list->val;
  for (int k = 0; k < cnt; ++k) map[idx[k]] = k;
  for (int q = 0; q < cnt;) {
    const int c = idx[q];
    if (c >= f->nsparse) break;
    const int sn = f->colsuper[c];
    const int k = f->swidth[sn] - (c - f->sfirst[sn]);
    const int C = f->snsub[sn];
    const int32_t *R = f->ssub[sn];
    const int p = (f->sflag[sn] < 0 ? -f->sflag[sn] : f->sflag[sn]) - 1;
    chfac_lowertri(f->lcol + c, val + q, k);
    for (int i = 0; i < k; ++i) P[i] = f->lcol[c + i] + (k - i);
    if (C > 0) {
      const int run = C - p;
      if (run < 11 || 3 * run <= C) {
        for (int i = 0; i < C; ++i) pos[i] = map[R[i] - 1];
        dchblas_gemvscat(k, P, val, val + q, pos, C, s);
      } else {
        for (int i = 0; i <= p; ++i) pos[i] = map[R[i] - 1];
        dchblas_gemvscat(k, P, val, val + q, pos, p, s);
        for (int i = 0; i < k; ++i) P[i] += p;
        dchblas_gemv(k, P, val + pos[p], val + q, run, 0);
      }
    }
    q += k;
  }
}

namespace {

/* The dense-block part of the lists, chunks of up to `chunk` columns;
 * worker: plain kernels. */
void listdense(symface *f, double **X, int m, int cap, const int32_t *st, double **P, double *buf,
               int32_t *coll, int chunk, bool worker) {
  const int d = f->densesize;
  if (d == 0 || m == 0) return;
  double **ld = f->ldcol;
  const int s0 = std::min(f->dpanel[1], d);
  /* the value of list v at dense column j */
  auto at = [&](int v, int j) { return X[v] + (j - st[v]); };
  auto columns = [&](int v, int from, int to) {
    for (int j = std::max(from, st[v]); j < to; ++j) {
      const double xj = *at(v, j);
      const double *cj = ld[j];
      double *y = at(v, j);
      for (int row = 1; row < d - j; ++row) y[row] -= xj * cj[row];
    }
  };
  for (int v = 0; v < m; ++v) columns(v, 0, s0);
  int cur = s0;
  for (int i = 0; i < f->dpanel[0] && cur < d; ++i) {
    const int end = std::min(d, cur + f->dpanel[3 + i]);
    while (cur < end) {
      const int w = std::min(chunk, end - cur);
      const int below = d - cur - w;
      int ncoll = 0;
      for (int v = 0; v < m; ++v) {
        const int o = std::max(0, st[v] - cur);
        if (o >= w) continue;
        chfac_lowertri(ld + cur + o, at(v, cur + o), w - o);
        if (below == 0) continue;
        if (o == 0 && cap - w - 2 - 2 * ncoll > 0) {
          coll[ncoll++] = v;
          continue;
        }
        memcpy(buf, at(v, cur + o), sizeof(double) * (size_t)(w - o));
        for (int q = o; q < w; ++q) P[q - o] = ld[cur + q] + (w - q);
        if (worker)
          dchblas_gemv(w - o, P, at(v, cur + w), buf, below, 0);
        else
          dchblas_gemv_drv(w - o, P, at(v, cur + w), buf, below, 0);
      }
      if (ncoll > 0) {
        for (int q = 0; q < w; ++q) P[q] = ld[cur + q] + (w - q);
        for (int q = 0; q < ncoll; ++q) {
          P[w + q] = at(coll[q], cur);
          P[w + ncoll + q] = at(coll[q], cur + w);
        }
        if (worker)
          dchblas_gemm(w, ncoll, P, P + w, P + w + ncoll, below, nullptr);
        else
          dchblas_gemm_drv(w, ncoll, P, P + w, P + w + ncoll, below, f->work2);
      }
      cur += w;
    }
  }
  for (int v = 0; v < m; ++v) columns(v, cur, d - 1);
}

}  // namespace

void chfac_fwdlistdense(symface *f, double **X, int m, int cap, const int32_t *st, double **P,
                        double *buf, int32_t *coll) {
  listdense(f, X, m, cap, st, P, buf, coll, 32, false);
}

void chfac_fwdlistdense_w(symface *f, double **X, int m, int cap, const int32_t *st, double **P,
                          double *buf, int32_t *coll) {
  listdense(f, X, m, cap, st, P, buf, coll, 64, true);
}

void chfac_fwdlists_w(symface *f, schurcol *lists, int cnt, const int32_t *cols, int lo, int hi,
                      const int32_t *maps, double **P, double *s) {
  const int64_t n = f->n;
  const int ns = f->nsparse, d = f->densesize;
  for (int g = lo; g <= hi; ++g) {
    const int32_t *M = maps + (g - lo) * n;
    double *val = lists[g].val;
    for (int t = 0; t < cnt; ++t) {
      int c = cols[t];
      if (c >= ns) {
        int c0 = 0;
        while (c0 < d && M[ns + c0] < 0) ++c0;
        if (c0 < d) chfac_lowertri(f->ldcol + c0, val + M[ns + c0], d - c0);
        continue;
      }
      const int sn = f->colsuper[c];
      int k = f->swidth[sn] - (c - f->sfirst[sn]);
      while (k > 0 && M[c] < 0) ++c, --k;
      if (k == 0) continue;
      double *x = val + M[c];
      chfac_lowertri(f->lcol + c, x, k);
      const int C = f->snsub[sn];
      if (C == 0) continue;
      for (int i = 0; i < k; ++i) P[i] = f->lcol[c + i] + (k - i);
      memset(s, 0, sizeof(double) * (size_t)C);
      dchblas_gemv(k, P, s, x, C, 0);
      const int32_t *R = f->ssub[sn];
      for (int i = 0; i < C; ++i) val[M[R[i] - 1]] += s[i];
    }
  }
}

namespace {

/* The per-thread slices of a team of t: within the layout and the lent
 * buffers. */
bool team(const symface *f, int t) {
  const int64_t tn = (int64_t)t * f->n;
  return t > 1 && t <= f->nthreads && f->buf1 && f->buf2 && f->buf1size >= tn &&
         f->buf2size >= 2 * tn;
}

/* Lists lo..hi through their full position maps in buf2, by the task
 * groups; buf2 is left zero (its map slices are zero between uses). */
void maplists(symface *f, schurcol *lists, int lo, int hi, double *w) {
  const int64_t n = f->n;
  int32_t *maps = f->buf2;
  for (int g = lo; g <= hi; ++g) {
    int32_t *M = maps + (g - lo) * n;
    std::fill(M, M + n, -1);
    for (int k = 0; k < lists[g].cnt; ++k) M[lists[g].idx[k]] = k;
  }
  pcholfac_fwdsptree(f, lists, lo, hi, maps, w);
  memset(maps, 0, sizeof(int32_t) * (size_t)(hi - lo + 1) * (size_t)n);
}

/* One long list through a dense vector and the threaded substitution. */
void denselist(symface *f, schurcol *list, double *w) {
  double *x = f->schur->xwork;
  memset(x, 0, sizeof(double) * (size_t)f->n);
  for (int k = 0; k < list->cnt; ++k) x[list->idx[k]] = list->val[k];
  /* the private slices of the subtree walk would share buf1 with the
   * threads' scratch: only the whole-tree walk, which needs none, gets w */
  chfac_fwdsolve(f, x, f->schok ? w : nullptr);
  for (int k = 0; k < list->cnt; ++k) list->val[k] = x[list->idx[k]];
}

}  // namespace

void chfac_fwdlists(symface *f, schurcol *lists, double *w, int m) {
  if (m <= 0) return;
  const int t = kopenmp_numthreads();
  if (t >= 2 && m <= 2 * t && f->schok && chfac_teamok(f)) {
    maplists(f, lists, 0, m - 1, w);
    return;
  }
  if (m == 1 && t > 1 && f->schur && (int64_t)f->n < (int64_t)t * lists[0].cnt) {
    denselist(f, lists, w);
    return;
  }
  if (m >= 2 && team(f, t)) {
    pcholfac_fwdsp(f, lists, w, m);
    return;
  }
  symschur *s = f->schur;
  for (int i = 0; i < m; ++i)
    chfac_fwdlist(f, lists + i, f->iwork, f->iwork3, f->work, f->colptrbuf);
  /* the dense-block parts: start columns and the collected lists in gv */
  int32_t *st = reinterpret_cast<int32_t *>(s->gv);
  int32_t *coll = st + s->maxcol;
  int nx = 0;
  for (int i = 0; i < m; ++i) {
    const schurcol &c = lists[i];
    int k = 0;
    while (k < c.cnt && c.idx[k] < f->nsparse) ++k;
    if (k == c.cnt) continue;
    st[nx] = c.idx[k] - f->nsparse;
    s->sptr[nx++] = c.val + k;
  }
  chfac_fwdlistdense(f, s->sptr, nx, f->n, st, f->colptrbuf, f->work, coll);
}
