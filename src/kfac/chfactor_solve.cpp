/* Solves with the factor, P·M·Pᵀ = L·D·Lᵀ:
 *
 *   M·x = b  ⇔  L·D·Lᵀ·(P·x) = P·b,
 *
 * in three stages on the permuted vector: forward substitution, division by
 * D (or, with a Schur object, its refined stage), backward substitution.
 * work permutes the vector in and out; in between the stages use it as
 * their gather vector. */
#include "kfac/chfactor.h"
#include "openmp/kopenmp.h"
#include "openmp/pcholfac.h"

namespace {

constexpr int MAXVEC = 10;

/* Whether a solve runs on the caller alone: below 1024·kopenmp_minwork
 * substitution flops (2·nzl per right-hand side; 3.4e7 by default).  A
 * threaded solve opens a region or two per supernode group and dense panel,
 * hundreds to thousands per solve; each costs more than a small solve saves
 * by the split, and on a loaded machine, where a region waits until every
 * member is scheduled, far more.  (The refinement of a Schur stage repeats
 * such substitutions.) */
inline bool serialsolve(const symface *f, int nvec) {
  return 2.0 * (double)f->nzl * nvec < 1024.0 * (double)kopenmp_minwork();
}

void permin(symface *f, double *x) {
  if (f->permuted) return;
  double *w = f->work;
  const int32_t *perm = f->perm;
  for (int k = 0; k < f->n; ++k) w[k] = x[perm[k]];
  for (int k = 0; k < f->n; ++k) x[k] = w[k];
}

void permout(symface *f, double *x) {
  if (f->permuted) return;
  double *w = f->work;
  const int32_t *perm = f->perm;
  for (int k = 0; k < f->n; ++k) w[k] = x[k];
  for (int k = 0; k < f->n; ++k) x[perm[k]] = w[k];
}

inline bool schurstage(const symface *f) { return f->schur && f->schursolvefn; }

}  // namespace

void chfac_solve(symface *f, double *x, double *w) {
  chfac_teamcheck(f, "chfac_solve");
  kopenmp_serial serial(serialsolve(f, 1));
  permin(f, x);
  chfac_fwdsolve(f, x, w);
  if (schurstage(f)) {
    f->schursolvefn(f->schur, f, x, 1);
  } else if (kopenmp_numthreads() > 1 && f->n > 1000) {
    pcholfac_diagsolve(f, &x, 1);
  } else {
    const double *d = f->diag;
    for (int k = 0; k < f->n; ++k) x[k] /= d[k];
  }
  chfac_bwdsolve(f, x, w);
  permout(f, x);
}

void chfac_solvem_body(symface *f, double **V, int nvec, double *w) {
  for (int v = 0; v < nvec; ++v) permin(f, V[v]);
  if (nvec == 1) {
    chfac_fwdsolve(f, V[0], w);
  } else {
    cputimer t0;
    timeext_start(&t0);
    int done = 0;
    chfac_fwdsuperm(f, V, nvec, w, &done);
    if (!done) {
      double *D[MAXVEC];
      for (int v = 0; v < nvec; ++v) D[v] = V[v] + f->nsparse;
      chfac_fwdblockm(f->ldcol, D, f->colptrbuf, nvec, f->densesize, f->densesize, f->work2);
    }
    timeext_addelapsed(&f->tsolve, nullptr, &t0);
  }
  const int n = f->n;
  if (schurstage(f)) {
    for (int v = 0; v < nvec; ++v) f->schursolvefn(f->schur, f, V[v], 1);
  } else if (kopenmp_numthreads() > 1 && (int64_t)n * nvec > 500) {
    pcholfac_diagsolve(f, V, nvec);
  } else {
    const double *d = f->diag;
    int v = 0;
    for (; v + 1 < nvec; v += 2) {
      double *x0 = V[v], *x1 = V[v + 1];
      for (int k = 0; k < n; ++k) {
        x0[k] /= d[k];
        x1[k] /= d[k];
      }
    }
    if (v < nvec)
      for (int k = 0; k < n; ++k) V[v][k] /= d[k];
  }
  chfac_bwdsolvem(f, V, nvec, w);
  for (int v = 0; v < nvec; ++v) permout(f, V[v]);
}

void chfac_solvem(symface *f, double **V, int nvec, double *w) {
  chfac_teamcheck(f, "chfac_solvem");
  kopenmp_serial serial(serialsolve(f, nvec < MAXVEC ? nvec : MAXVEC));
  for (int v = 0; v < nvec; v += MAXVEC)
    chfac_solvem_body(f, V + v, nvec - v < MAXVEC ? nvec - v : MAXVEC, w);
}
