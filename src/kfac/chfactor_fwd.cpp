/* Forward substitution L·y = b with the supernodal factor, for one or
 * several right-hand sides in factor order.
 *
 * Supernode s of width k, first column j and C subscripts R is a unit
 * triangle on x[j..j+k) and a C × k rectangle whose product with the solved
 * entries is subtracted at the rows R.  Narrow supernodes are solved in
 * place; from 16 columns on the entries and the C rows are gathered into
 * work so that the triangle and the rectangle are one block solve.  The
 * dense trailing block comes last.  R splits into p scattered rows and a
 * run of consecutive rows ending at row n (p = |sflag| - 1), which long
 * runs update contiguously.
 *
 * The one-vector walks skip leading entries of magnitude at most 1e-31: a
 * right-hand side that is sparse costs only its reach. */
#include <cstring>

#include "cpub/timeext.h"
#include "kfac/chfactor.h"
#include "kfac/dchblas.h"
#include "openmp/kopenmp.h"
#include "openmp/pcholfac.h"

namespace {

constexpr int MAXVEC = 10;

inline bool negl(double v) { return v >= -1e-31 && v <= 1e-31; }

inline int runstart(const symface *f, int s) { return (f->sflag[s] < 0 ? -f->sflag[s] : f->sflag[s]) - 1; }

/* The kernels of the caller's thread (drivers) and of workers (plain). */
struct DrvK {
  static void gemv(int k, const double *const *c, double *y, const double *x, int m, int off) {
    dchblas_gemv_drv(k, c, y, x, m, off);
  }
  static void gemm(int k, int n, const double *const *A, const double *const *B, double *const *C, int m,
                   double *s) {
    dchblas_gemm_drv(k, n, A, B, C, m, s);
  }
};
struct PlainK {
  static void gemv(int k, const double *const *c, double *y, const double *x, int m, int off) {
    dchblas_gemv(k, c, y, x, m, off);
  }
};

/* Columns i .. k-1 of a block solve: 16-column blocks whose rows below go to
 * one gemv, then a tail of 1 to 16 columns done column by column down to
 * row e (r when at most 50 rows lie below the block, else k) and one gemv
 * for the rest. */
template <class K>
void blocksolve(double *const *c, double *x, double **P, int k, int r, int i) {
  if (i >= k) return;
  const int L = k - ((k - i - 1) % 16);
  for (int b = i; b < L - 1; b += 16) {
    for (int l = 0; l < 16; ++l) {
      const double xl = x[b + l];
      const double *cl = c[b + l];
      for (int m = 1; m < 16 - l; ++m) x[b + l + m] -= xl * cl[m];
    }
    for (int l = 0; l < 16; ++l) P[l] = c[b + l] + (16 - l);
    K::gemv(16, P, x + b + 16, x + b, r - b - 16, 0);
  }
  const int e = r - k <= 50 ? r : k;
  for (int j = L - 1; j < k; ++j) {
    const double xj = x[j];
    const double *cj = c[j];
    for (int row = j + 1; row < e; ++row) x[row] -= xj * cj[row - j];
    P[j - L + 1] = c[j] + (e - j);
  }
  if (e == k && k < r) K::gemv(k - L + 1, P, x + k, x + L - 1, r - k, 0);
}

/* Adds acc[k + i] to the rows R[i] of x, i < C: through R, or, with more
 * than 99 scattered rows, the run contiguously. */
inline void addrows(double *x, const double *acc, const int32_t *R, int C, int p) {
  if (p + 1 <= 100) {
    for (int i = 0; i < C; ++i) x[R[i] - 1] += acc[i];
  } else {
    for (int i = 0; i < p; ++i) x[R[i] - 1] += acc[i];
    double *y = x + R[p] - 1;
    for (int i = p; i < C; ++i) y[i - p] += acc[i];
  }
}

/* work[0..k+C) = x at the columns j.. and the rows R, or back (dir 1). */
inline void gather(double *x, double *g, int j, int k, const int32_t *R, int C, int p, int dir) {
  double *y = x + j;
  double *z = p < C ? x + R[p] - 1 : nullptr;
  if (dir == 0) {
    memcpy(g, y, sizeof(double) * (size_t)k);
    for (int i = 0; i < p; ++i) g[k + i] = x[R[i] - 1];
    if (z) memcpy(g + k + p, z, sizeof(double) * (size_t)(C - p));
  } else {
    memcpy(y, g, sizeof(double) * (size_t)k);
    for (int i = 0; i < p; ++i) x[R[i] - 1] = g[k + i];
    if (z) memcpy(z, g + k + p, sizeof(double) * (size_t)(C - p));
  }
}

/* Rectangle of supernode columns P[k] (at the first subscript row) times
 * xs, subtracted at the rows R of x; long runs contiguously. */
inline void rectupd(double **P, int k, double *x, const double *xs, const int32_t *R, int C, int p,
                    double *work) {
  if (C <= 0) return;
  if (C - p <= 100) {
    dchblas_gemvscat_drv(k, P, x - 1, xs, R, C, work);
  } else {
    dchblas_gemvscat_drv(k, P, x - 1, xs, R, p, work);
    for (int q = 0; q < k; ++q) P[q] += p;
    dchblas_gemv_drv(k, P, x + R[p] - 1, xs, C - p, 0);
  }
}

/* The serial one-vector walk. */
void fwdwalk(symface *f, double *x) {
  double **P = f->colptrbuf;
  for (int s = 0; s < f->nsuper; ++s) {
    int j = f->sfirst[s], k = f->swidth[s];
    while (k > 0 && negl(x[j])) ++j, --k;
    if (k == 0) continue;
    const int C = f->snsub[s], p = runstart(f, s);
    const int32_t *R = f->ssub[s];
    if (k == 1) {
      dchblas_axpyscat(f->lcol[j] + 1, x - 1, x[j], R, C);
    } else if (k <= 15) {
      chfac_fwdblock(f->lcol + j, x + j, P, k, k);
      for (int q = 0; q < k; ++q) P[q] = f->lcol[j + q] + (k - q);
      rectupd(P, k, x, x + j, R, C, p, f->work);
    } else {
      double *g = f->work;
      memcpy(g, x + j, sizeof(double) * (size_t)k);
      memset(g + k, 0, sizeof(double) * (size_t)C);
      chfac_fwdblock(f->lcol + j, g, P, k, k + C);
      memcpy(x + j, g, sizeof(double) * (size_t)k);
      addrows(x, g + k, R, C, p);
    }
  }
}

/* The serial several-vector walk. */
void fwdwalkm(symface *f, double **V, int nvec) {
  double **P = f->colptrbuf;
  double *X[MAXVEC], *Y[MAXVEC];
  const int n = f->n;
  for (int s = 0; s < f->nsuper; ++s) {
    const int j = f->sfirst[s], k = f->swidth[s];
    const int C = f->snsub[s], p = runstart(f, s), W = k + C;
    const int32_t *R = f->ssub[s];
    if (k == 1) {
      for (int v = 0; v < nvec; ++v) dchblas_axpyscat(f->lcol[j] + 1, V[v] - 1, V[v][j], R, C);
      continue;
    }
    if (k <= 15 || (int64_t)nvec * W > n) {
      for (int v = 0; v < nvec; ++v) X[v] = V[v] + j;
      chfac_fwdblockm(f->lcol + j, X, P, nvec, k, k, f->work2);
      if (C <= 0) continue;
      for (int q = 0; q < k; ++q) P[q] = f->lcol[j + q] + (k - q);
      if (C - p > 100) {
        for (int v = 0; v < nvec; ++v) dchblas_gemvscat_drv(k, P, V[v] - 1, V[v] + j, R, p, f->work);
        for (int q = 0; q < k; ++q) P[q] += p;
        for (int v = 0; v < nvec; ++v) Y[v] = V[v] + R[p] - 1;
        dchblas_gemm_drv(k, nvec, P, X, Y, C - p, f->work2);
      } else {
        for (int v = 0; v < nvec; ++v) dchblas_gemvscat_drv(k, P, V[v] - 1, V[v] + j, R, C, f->work);
      }
    } else {
      for (int v = 0; v < nvec; ++v) {
        X[v] = f->work + (int64_t)v * W;
        memcpy(X[v], V[v] + j, sizeof(double) * (size_t)k);
        memset(X[v] + k, 0, sizeof(double) * (size_t)C);
      }
      chfac_fwdblockm(f->lcol + j, X, P, nvec, k, W, f->work2);
      for (int v = 0; v < nvec; ++v) {
        memcpy(V[v] + j, X[v], sizeof(double) * (size_t)k);
        addrows(V[v], X[v] + k, R, C, p);
      }
    }
  }
}

/* The runs of the moved roots, then the levels from slvfirst, for one
 * vector (pairs == 0) or the pair V[0], V[1].  Returns when a level of one
 * node has sent the rest of the list to the serial steps. */
void toplevels(symface *f, double **V, double *w, int pairs) {
  const int T = kopenmp_numthreads(), lim = pairs ? T / 2 : T;
  auto serial = [&](int cnt, const int32_t *list) {
    if (pairs)
      chfac_fwdnodes2(f, cnt, list, V, w);
    else
      chfac_fwdnodes(f, cnt, list, V[0]);
  };
  auto run = [&](int cnt, const int32_t *list) {
    if (pairs)
      pcholfac_fwdrunm(f, cnt, list, V, w);
    else
      pcholfac_fwdrun(f, cnt, list, V[0], w);
  };
  const int32_t *sc = f->slvcol;
  for (int a = 0; a < f->slvncol;) {
    int b = a + 1;
    while (b < f->slvncol && sc[b] >= 1) ++b;
    if (b - a == 1)
      serial(1, sc + a);
    else
      run(b - a, sc + a);
    a = b;
  }
  int pos = 0;
  for (int l = 0; l < f->slvfirst; ++l) pos += f->schlevcnt[l];
  for (int l = f->slvfirst; l < f->schnlev; ++l) {
    const int cnt = f->schlevcnt[l], sel = f->schlevsel[l];
    const int32_t *list = f->schlist + pos;
    if (sel < lim) {
      if (cnt < 2) {
        serial(f->schnnode - pos, list);
        return;
      }
      run(cnt, list);
    } else {
      if (pairs)
        pcholfac_fwdleadm(f, sel, list, V, w);
      else
        pcholfac_fwdlead(f, sel, list, V[0], w);
      if (cnt - sel == 1)
        serial(1, list + sel);
      else if (cnt - sel > 1)
        run(cnt - sel, list + sel);
    }
    pos += cnt;
  }
}

void threadedone(symface *f, double *x, double *w) {
  const int T = kopenmp_numthreads();
  memset(w, 0, sizeof(double) * (size_t)(T - 1) * (size_t)f->n);
  pcholfac_fwdsub(f, x, w);
  toplevels(f, &x, w, 0);
}

}  // namespace

void chfac_fwdblock(double *const *c, double *x, double **P, int k, int r) {
  const int t = kopenmp_numthreads();
  if (t > 1 && (k >= 128 || r / t > 32)) {
    double *V[1] = {x};
    pcholfac_densefwd(c, V, P, 1, k, r, nullptr);
    return;
  }
  int i = 0;
  while (i < k && negl(x[i])) ++i;
  blocksolve<DrvK>(c, x, P, k, r, i);
}

void chfac_fwdblock_w(double *const *c, double *x, int k, int r) {
  double *P[16];
  blocksolve<PlainK>(c, x, P, k, r, 0);
}

void chfac_fwdblockm(double *const *c, double **V, double **P, int nvec, int k, int r, double *s) {
  const int t = kopenmp_numthreads();
  if (t > 1 && (k >= 128 || (2 * r) / t > 16)) {
    pcholfac_densefwd(c, V, P, nvec, k, r, s);
    return;
  }
  if (k <= 0) return;
  double *X[MAXVEC], *Y[MAXVEC];
  const int L = k - ((k - 1) % 16);
  /* the triangle of columns a .. b-1 on the rows up to e, two vectors a pass */
  auto tri = [&](int a, int b, int e) {
    int v = 0;
    for (; v + 1 < nvec; v += 2) {
      double *x0 = V[v], *x1 = V[v + 1];
      for (int l = a; l < b; ++l) {
        const double y0 = x0[l], y1 = x1[l];
        const double *cl = c[l];
        for (int row = l + 1; row < e; ++row) {
          x0[row] -= y0 * cl[row - l];
          x1[row] -= y1 * cl[row - l];
        }
      }
    }
    if (v < nvec) {
      double *x0 = V[v];
      for (int l = a; l < b; ++l) {
        const double y0 = x0[l];
        const double *cl = c[l];
        for (int row = l + 1; row < e; ++row) x0[row] -= y0 * cl[row - l];
      }
    }
  };
  for (int b = 0; b < L - 1; b += 16) {
    tri(b, b + 16, b + 16);
    for (int l = 0; l < 16; ++l) P[l] = c[b + l] + (16 - l);
    for (int v = 0; v < nvec; ++v) {
      X[v] = V[v] + b;
      Y[v] = V[v] + b + 16;
    }
    dchblas_gemm_drv(16, nvec, P, X, Y, r - b - 16, s);
  }
  const int e = r - k <= 50 ? r : k;
  tri(L - 1, k, e);
  if (e == k && k < r) {
    for (int j = L - 1; j < k; ++j) P[j - L + 1] = c[j] + (e - j);
    for (int v = 0; v < nvec; ++v) {
      X[v] = V[v] + L - 1;
      Y[v] = V[v] + k;
    }
    dchblas_gemm_drv(k - L + 1, nvec, P, X, Y, r - k, s);
  }
}

void chfac_fwdnodes(symface *f, int cnt, const int32_t *list, double *x) {
  for (int q = 0; q < cnt; ++q) {
    int j = (list[q] < 0 ? -list[q] : list[q]) - 1;
    const int s = f->colsuper[j];
    int k = f->swidth[s];
    while (k > 0 && negl(x[j])) ++j, --k;
    if (k == 0) continue;
    const int C = f->snsub[s], p = runstart(f, s);
    const int32_t *R = f->ssub[s];
    if (k == 1) {
      dchblas_axpyscat(f->lcol[j] + 1, x - 1, x[j], R, C);
      continue;
    }
    gather(x, f->work, j, k, R, C, p, 0);
    chfac_fwdblock(f->lcol + j, f->work, f->colptrbuf, k, k + C);
    gather(x, f->work, j, k, R, C, p, 1);
  }
}

void chfac_fwdnodes2(symface *f, int cnt, const int32_t *list, double **V2, double *w) {
  const int T = kopenmp_numthreads();
  double *g[2] = {f->work, w + (int64_t)(T > 2 ? T - 2 : 0) * f->n};
  for (int q = 0; q < cnt; ++q) {
    const int j = (list[q] < 0 ? -list[q] : list[q]) - 1;
    const int s = f->colsuper[j], k = f->swidth[s];
    const int C = f->snsub[s], p = runstart(f, s);
    const int32_t *R = f->ssub[s];
    if (k == 1) {
      for (int v = 0; v < 2; ++v) dchblas_axpyscat(f->lcol[j] + 1, V2[v] - 1, V2[v][j], R, C);
      continue;
    }
    for (int v = 0; v < 2; ++v) gather(V2[v], g[v], j, k, R, C, p, 0);
    chfac_fwdblockm(f->lcol + j, g, f->colptrbuf, 2, k, k + C, f->work2);
    for (int v = 0; v < 2; ++v) gather(V2[v], g[v], j, k, R, C, p, 1);
  }
}

void chfac_fwdsuper(symface *f, double *x, double *w, int *done) {
  if (w && chfac_teamok(f)) {
    if (f->schok) {
      pcholfac_fwdtree(f, &x, 1, w);
      *done = 1;
      return;
    }
    threadedone(f, x, w);
    return;
  }
  fwdwalk(f, x);
}

void chfac_fwdsuperm(symface *f, double **V, int nvec, double *w, int *done) {
  if (w && chfac_teamok(f)) {
    if (f->schok) {
      pcholfac_fwdtree(f, V, nvec, w);
      *done = 1;
      return;
    }
    const int T = kopenmp_numthreads(), n = f->n;
    for (int i = 0; i + 1 < nvec; i += 2) {
      memset(w, 0, sizeof(double) * (size_t)(T - 2) * (size_t)n);
      pcholfac_fwdsubm(f, V + i, w);
      toplevels(f, V + i, w, 1);
    }
    if (nvec % 2) threadedone(f, V[nvec - 1], w);
    return;
  }
  fwdwalkm(f, V, nvec);
}

void chfac_fwdsolve(symface *f, double *x, double *w) {
  chfac_teamcheck(f, "chfac_fwdsolve");
  cputimer t0;
  timeext_start(&t0);
  int done = 0;
  chfac_fwdsuper(f, x, w, &done);
  if (!done) chfac_fwdblock(f->ldcol, x + f->nsparse, f->colptrbuf, f->densesize, f->densesize);
  timeext_addelapsed(&f->tsolve, nullptr, &t0);
}

void chfac_fwdnodes_w(symface *f, int cnt, const int32_t *cols, double **V, double **A, int nvec,
                      double **P, double *s) {
  const int ns = f->nsparse;
  for (int v = 0; v < nvec; ++v) {
    double *x = V[v];
    double *a = A && A[v] ? A[v] : x;
    for (int q = 0; q < cnt; ++q) {
      const int c = cols[q];
      if (c >= ns) {
        if (a != x)
          for (int i = ns; i < f->n; ++i) x[i] += a[i];
        chfac_fwdblock_w(f->ldcol, x + ns, f->densesize, f->densesize);
        continue;
      }
      const int sn = f->colsuper[c];
      int j = f->sfirst[sn], k = f->swidth[sn];
      if (a != x && q > 0)
        for (int i = j; i < j + k; ++i) x[i] += a[i];
      while (k > 0 && negl(x[j])) ++j, --k;
      if (k == 0) continue;
      blocksolve<PlainK>(f->lcol + j, x + j, P, k, k, 0);
      const int C = f->snsub[sn], p = runstart(f, sn);
      if (C <= 0) continue;
      const int32_t *R = f->ssub[sn];
      for (int i = 0; i < k; ++i) P[i] = f->lcol[j + i] + (k - i);
      const int run = C - p;
      if (run < 11 || 3 * run <= C) {
        dchblas_gemvscat(k, P, a - 1, x + j, R, C, s);
      } else {
        dchblas_gemvscat(k, P, a - 1, x + j, R, p, s);
        for (int i = 0; i < k; ++i) P[i] += p;
        dchblas_gemv(k, P, a + R[p] - 1, x + j, run, 0);
      }
    }
  }
}

void chfac_fwdmerge(symface *f, int head, int tag, const int32_t *next, double *x, const double *a,
                    int32_t *seen) {
  for (int c = head; c >= 0; c = next[c]) {
    const int s = f->colsuper[c];
    const int32_t *R = f->ssub[s];
    for (int i = 0; i < f->snsub[s]; ++i) {
      const int r = R[i] - 1;
      if (seen[r] != tag) {
        x[r] += a[r];
        seen[r] = tag;
      }
    }
  }
}
