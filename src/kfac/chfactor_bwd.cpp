/* Backward substitution Lᵀ·x = z with the supernodal factor: the dense
 * trailing block first, then the supernodes from the last to the first.
 * Supernode s takes the dot products of its rectangle with the solved rows
 * R (gathered) off its own entries and then solves its unit upper
 * triangle.  Nothing is skipped: every entry can change. */
#include "cpub/timeext.h"
#include "kfac/chfactor.h"
#include "kfac/dchblas.h"
#include "openmp/kopenmp.h"
#include "openmp/pcholfac.h"

namespace {

constexpr int MAXVEC = 10;

/* Triangle of columns a .. b (b included) from the bottom: x[j] -= the dot
 * product of column j below its diagonal, up to row b, with x. */
inline void uppertri(double *const *c, double *x, int a, int b) {
  for (int j = b; j >= a; --j) {
    const double *cj = c[j];
    double s = x[j];
    for (int m = 1; m <= b - j; ++m) s -= cj[m] * x[j + m];
    x[j] = s;
  }
}

/* The same for nvec vectors, two a pass. */
inline void uppertrim(double *const *c, double **V, int nvec, int a, int b) {
  int v = 0;
  for (; v + 1 < nvec; v += 2) {
    double *x0 = V[v], *x1 = V[v + 1];
    for (int j = b; j >= a; --j) {
      const double *cj = c[j];
      double s0 = x0[j], s1 = x1[j];
      for (int m = 1; m <= b - j; ++m) {
        s0 -= cj[m] * x0[j + m];
        s1 -= cj[m] * x1[j + m];
      }
      x0[j] = s0;
      x1[j] = s1;
    }
  }
  if (v < nvec) uppertri(c, V[v], a, b);
}

/* Blocks of B columns from the bottom, then the first k mod B: each
 * block's coupling to the rows below through gemvt (per vector gemvtm). */
template <int B, class G>
void blocks(double *const *c, int k, G coupling) {
  const double *P[B];
  const int b = k % B;
  for (int i = k - 1; i >= b + B - 1; i -= B) {
    for (int q = 0; q < B; ++q) P[q] = c[i - B + 1 + q] + (B - q);
    coupling(P, i - B + 1, B, i + 1, k - i - 1);
  }
  if (b > 0) {
    for (int q = 0; q < b; ++q) P[q] = c[q] + (b - q);
    coupling(P, 0, b, b, k - b);
  }
}

/* The backward step of supernode s for nvec vectors on the caller's thread
 * (drivers); multi: the several-vector kernels also for one vector. */
void nodestep(symface *f, int s, double **V, int nvec, bool multi) {
  const int j = f->sfirst[s], k = f->swidth[s], C = f->snsub[s];
  const int32_t *R = f->ssub[s];
  if (k == 1) {
    if (C > 0)
      for (int v = 0; v < nvec; ++v) dchblas_dotgath(V[v] - 1, f->lcol[j] + 1, &V[v][j], R, C);
    return;
  }
  double **P = f->colptrbuf;
  for (int q = 0; q < k; ++q) P[q] = f->lcol[j + q] + (k - q);
  if (!multi) {
    if (C > 0) dchblas_gemvt_gath_drv(P, V[0] - 1, V[0] + j, R, k, C, f->work);
    chfac_bwdblock(f->lcol + j, V[0] + j, k);
    return;
  }
  double *Y1[MAXVEC], *T[MAXVEC];
  for (int v = 0; v < nvec; ++v) {
    Y1[v] = V[v] - 1;
    T[v] = V[v] + j;
  }
  if (C > 0) dchblas_gemvtm_gath_drv(P, Y1, T, R, nvec, k, C, f->work, f->n);
  chfac_bwdblockm(f->lcol + j, T, nvec, k);
}

void bwdwalk(symface *f, double **V, int nvec, bool multi) {
  for (int s = f->nsuper - 1; s >= 0; --s) nodestep(f, s, V, nvec, multi);
}

inline int nodeof(const symface *f, int32_t e) { return f->colsuper[(e < 0 ? -e : e) - 1]; }

}  // namespace

void chfac_bwdblock(double *const *c, double *x, int k) {
  if (k > 256 && kopenmp_numthreads() > 1) {
    double *V[1] = {x};
    pcholfac_densebwd(c, V, 1, k);
    return;
  }
  blocks<32>(c, k, [&](const double *const *P, int a, int w, int below, int nb) {
    dchblas_gemvt_drv(P, x + below, x + a, w, nb);
    uppertri(c, x, a, a + w - 1);
  });
}

void chfac_bwdblockm(double *const *c, double **V, int nvec, int k) {
  if (k > 128 && kopenmp_numthreads() > 1) {
    pcholfac_densebwd(c, V, nvec, k);
    return;
  }
  const double *X[MAXVEC];
  double *Y[MAXVEC];
  blocks<32>(c, k, [&](const double *const *P, int a, int w, int below, int nb) {
    for (int v = 0; v < nvec; ++v) {
      X[v] = V[v] + below;
      Y[v] = V[v] + a;
    }
    dchblas_gemvtm_drv(P, X, Y, nvec, w, nb);
    uppertrim(c, V, nvec, a, a + w - 1);
  });
}

void chfac_bwdtri(double *const *c, double *x, int k) {
  blocks<8>(c, k, [&](const double *const *P, int a, int w, int below, int nb) {
    dchblas_gemvt(P, x + below, x + a, w, nb);
    uppertri(c, x, a, a + w - 1);
  });
}

void chfac_bwdnodes_w(symface *f, int cnt, const int32_t *cols, double **V, int nvec, double **P,
                      double *s) {
  const int ns = f->nsparse;
  for (int q = cnt - 1; q >= 0; --q) {
    const int c = cols[q];
    if (c >= ns) {
      for (int v = 0; v < nvec; ++v) chfac_bwdtri(f->ldcol, V[v] + ns, f->n - ns);
      continue;
    }
    const int sn = f->colsuper[c];
    const int j = f->sfirst[sn], k = f->swidth[sn], C = f->snsub[sn];
    const int32_t *R = f->ssub[sn];
    if (k == 1) {
      if (C > 0)
        for (int v = 0; v < nvec; ++v) dchblas_dotgath(V[v] - 1, f->lcol[j] + 1, &V[v][j], R, C);
      continue;
    }
    for (int i = 0; i < k; ++i) P[i] = f->lcol[j + i] + (k - i);
    for (int v = 0; v < nvec; ++v) {
      if (C > 0) dchblas_gemvt_gath(P, V[v] - 1, V[v] + j, R, k, C, s);
      chfac_bwdtri(f->lcol + j, V[v] + j, k);
    }
  }
}

void chfac_bwdsched(symface *f, double **V, int nvec, double *w) {
  const int T = kopenmp_numthreads() / nvec;
  auto serial = [&](int cnt, const int32_t *list) {
    for (int q = cnt - 1; q >= 0; --q) nodestep(f, nodeof(f, list[q]), V, nvec, nvec > 1);
  };
  int pos = f->schnnode;
  for (int l = f->schnlev - 1; l >= f->slvfirst; --l) {
    const int cnt = f->schlevcnt[l], sel = f->schlevsel[l];
    pos -= cnt;
    const int32_t *list = f->schlist + pos;
    if (sel < T) {
      if (cnt * nvec < 2)
        serial(cnt, list);
      else
        pcholfac_bwdrun(f, cnt, list, V, nvec, w);
    } else {
      pcholfac_bwdlead(f, sel, list, V, nvec, w);
      if (cnt - sel == 1)
        serial(1, list + sel);
      else if (cnt - sel > 1)
        pcholfac_bwdrun(f, cnt - sel, list + sel, V, nvec, w);
    }
  }
  const int32_t *sc = f->slvcol;
  for (int b = f->slvncol; b > 0;) {
    int a = b - 1;
    while (a > 0 && sc[a] >= 1) --a;
    if ((b - a) * nvec < 2)
      serial(b - a, sc + a);
    else
      pcholfac_bwdrun(f, b - a, sc + a, V, nvec, w);
    b = a;
  }
  if (f->slvngrp > 0) pcholfac_bwdsub(f, V, nvec, w);
}

namespace {

void bwdsolve(symface *f, double **V, int nvec, double *w, bool multi) {
  chfac_teamcheck(f, "chfac_bwdsolve");
  cputimer t0;
  timeext_start(&t0);
  const bool thr = w && chfac_teamok(f);
  const int ns = f->nsparse;
  if (!thr || !f->schok) {
    double *D[MAXVEC];
    for (int v = 0; v < nvec; ++v) D[v] = V[v] + ns;
    if (!multi)
      chfac_bwdblock(f->ldcol, D[0], f->densesize);
    else
      chfac_bwdblockm(f->ldcol, D, nvec, f->densesize);
  }
  if (!thr)
    bwdwalk(f, V, nvec, multi);
  else if (!f->schok)
    chfac_bwdsched(f, V, nvec, w);
  else
    pcholfac_bwdsub(f, V, nvec, w);
  timeext_addelapsed(&f->tsolve, nullptr, &t0);
}

}  // namespace

void chfac_bwdsolvem(symface *f, double **V, int nvec, double *w) { bwdsolve(f, V, nvec, w, true); }

void chfac_bwdsolve(symface *f, double *x, double *w) { bwdsolve(f, &x, 1, w, false); }
