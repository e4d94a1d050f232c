/* Numeric factorization of normal equations beside SuiteSparse CHOLMOD's
 * supernodal factorization, one thread each (OpenBLAS too), same
 * permutation.
 *   bench_chfac_bench [reps] [problem ...]
 * M = A·D·Aᵀ + 1e-8·max diag·I with D uniform in [0.5, 2] (fixed seed),
 * formed explicitly: A of Netlib and Kennington problems, and the node-edge
 * incidence matrices of grids ("grid2 200": the 200x200 grid, "grid3 30"
 * the 30x30x30 one), whose M is a weighted Laplacian.  The permutation is
 * the factor object's nested-dissection order (method 0), given to
 * cholmod_analyze_p (CHOLMOD_GIVEN, supernodal).  Timed, best of reps:
 * chfac_numfac against cholmod_factorize; loading the values and the
 * analyses are not timed.  Times are processor time of the running thread.
 * Both errors are ‖P·M·Pᵀ − L·D·Lᵀ‖₁ / ‖M‖₁ (CHOLMOD's L·Lᵀ from
 * cholmod_factor_to_sparse), formed by CHOLMOD's sparse operations from
 * each factor's own final permutation.  flops: our estimate of the
 * factorization's flops, and CHOLMOD's count. */
#include <cholmod.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "cpub/memman.h"
#include "kfac/chfactor.h"
#include "kfac/symface.h"
#include "ata_problems.h"
#include "chol_factor.h"
#include "support/normal_eq.h"

namespace {

double now_ms() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

using normaleq::Lower;
using cholbench::load;
using cholbench::prepare;

/* ‖P·M·Pᵀ − F·Fᵀ‖₁ / ‖M‖₁ for a lower-triangular F (n × n) and the
 * symmetric M (stype -1) under perm. */
double relerr(cholmod_sparse *F, cholmod_sparse *M, int *perm, cholmod_common *c) {
  cholmod_sparse *FFt = cholmod_aat(F, nullptr, 0, 1, c);
  cholmod_sparse *PMt = cholmod_ptranspose(M, 1, perm, nullptr, 0, c);
  cholmod_sparse *PM = PMt ? cholmod_copy(PMt, 0, 1, c) : nullptr;
  double one[2] = {1.0, 0.0}, minus[2] = {-1.0, 0.0};
  cholmod_sparse *E = FFt && PM ? cholmod_add(FFt, PM, one, minus, 1, 1, c) : nullptr;
  double r = -1.0;
  if (E) r = cholmod_norm_sparse(E, 1, c) / cholmod_norm_sparse(PM, 1, c);
  cholmod_free_sparse(&FFt, c);
  cholmod_free_sparse(&PMt, c);
  cholmod_free_sparse(&PM, c);
  cholmod_free_sparse(&E, c);
  return r;
}

cholmod_sparse *tocholmod(const Lower &M, cholmod_common *c) {
  cholmod_sparse *A = cholmod_allocate_sparse(M.n, M.n, M.sub.size(), 1, 1, -1, CHOLMOD_REAL, c);
  if (!A) return nullptr;
  std::copy(M.ptr.begin(), M.ptr.end(), static_cast<int *>(A->p));
  std::copy(M.sub.begin(), M.sub.end(), static_cast<int *>(A->i));
  std::copy(M.val.begin(), M.val.end(), static_cast<double *>(A->x));
  return A;
}

/* L·√D of our factor, in factor order. */
cholmod_sparse *ourfactor(const symface *f, cholmod_common *c) {
  const int n = f->n;
  cholmod_sparse *F = cholmod_allocate_sparse(n, n, f->nzl, 1, 1, 0, CHOLMOD_REAL, c);
  if (!F) return nullptr;
  int *Fp = static_cast<int *>(F->p), *Fi = static_cast<int *>(F->i);
  double *Fx = static_cast<double *>(F->x);
  std::vector<int> rows(n);
  std::vector<double> vals(n);
  int at = 0;
  for (int j = 0; j < n; ++j) {
    double d;
    int len;
    symface_getcol(f, j, &d, &len, rows.data(), vals.data());
    const double s = std::sqrt(d);
    Fp[j] = at;
    Fi[at] = j;
    Fx[at++] = s;
    for (int e = 1; e < len; ++e) {
      Fi[at] = rows[e];
      Fx[at++] = vals[e] * s;
    }
  }
  Fp[n] = at;
  return F;
}

struct Row {
  double ours = 1e300, peer = 1e300, errours = -1.0, errpeer = -1.0, flops = 0.0, peerflops = 0.0;
  int variant = -1, dense = 0;
  bool ok = false;
};

/* Both factorizations, the timed runs taking turns so that both see the
 * same load of the machine; the errors afterwards on a common of their
 * own, so that the timed runs' workspace stays as they left it. */
Row run(const Lower &M, int reps, memman *mm) {
  Row r;
  cholmod_common c, ce;
  cholmod_start(&c);
  cholmod_start(&ce);
  c.nmethods = 1;
  c.method[0].ordering = CHOLMOD_GIVEN;
  c.supernodal = CHOLMOD_SUPERNODAL;
  std::vector<int> perm;
  cholmod_sparse *A = tocholmod(M, &c);
  symface *f = A ? prepare(M, mm, &perm) : nullptr;
  cholmod_factor *L = f ? cholmod_analyze_p(A, perm.data(), nullptr, 0, &c) : nullptr;
  bool ok = L != nullptr;
  for (int k = 0; ok && k < reps; ++k) {
    load(f, M);
    double t0 = now_ms();
    ok = chfac_numfac(f) == 0;
    r.ours = std::min(r.ours, now_ms() - t0);
    t0 = now_ms();
    ok = ok && cholmod_factorize(A, L, &c) && c.status == CHOLMOD_OK;
    r.peer = std::min(r.peer, now_ms() - t0);
  }
  if (ok) {
    r.ok = true;
    r.flops = f->facflops;
    r.peerflops = c.fl;
    r.variant = f->variant;
    r.dense = f->densesize;
    cholmod_sparse *F = ourfactor(f, &ce);
    if (F) r.errours = relerr(F, A, f->perm, &ce);
    cholmod_free_sparse(&F, &ce);
    std::vector<int> lperm(static_cast<int *>(L->Perm), static_cast<int *>(L->Perm) + M.n);
    F = cholmod_factor_to_sparse(L, &c);
    if (F) r.errpeer = relerr(F, A, lperm.data(), &ce);
    cholmod_free_sparse(&F, &c);
  }
  symface_free(&f);
  cholmod_free_factor(&L, &c);
  cholmod_free_sparse(&A, &c);
  cholmod_finish(&ce);
  cholmod_finish(&c);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> names;
  const int reps = atabench::arguments(argc, argv, "scripts/bench-numfac", &names);
  memman *mm = memman_make(malloc, free);
  printf("%-10s %7s %9s | %9s %9s %6s | %9s %9s | %9s %9s | %3s %5s\n", "problem", "n", "nnz(M)",
         "ours ms", "cholmod", "ratio", "err ours", "err chm", "flops", "chm fl", "var", "dense");
  double sours = 0.0, speer = 0.0, logsum = 0.0;
  int count = 0;
  for (auto &name : names) {
    atabench::Cols a;
    if (!atabench::problem(name, &a)) {
      printf("%-10s skipped\n", name.c_str());
      continue;
    }
    const Lower M = normaleq::make(a.m, a.n, a.ptr, a.sub, a.val, 7);
    const Row r = run(M, reps, mm);
    if (!r.ok) {
      printf("%-10s failed\n", name.c_str());
      continue;
    }
    printf("%-10s %7d %9zu | %9.2f %9.2f %6.2f | %9.2e %9.2e | %9.3g %9.3g | %3d %5d\n",
           name.c_str(), M.n, M.sub.size(), r.ours, r.peer, r.ours / r.peer, r.errours, r.errpeer,
           r.flops, r.peerflops, r.variant, r.dense);
    fflush(stdout);
    sours += r.ours;
    speer += r.peer;
    logsum += std::log(r.ours / r.peer);
    ++count;
  }
  if (count)
    printf("%-10s %7s %9s | %9.2f %9.2f %6.2f | geometric mean of the ratios %.2f\n", "total", "", "",
           sours, speer, sours / speer, std::exp(logsum / count));
  memman_delete(&mm);
  return 0;
}
