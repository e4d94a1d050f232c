/* The threaded numeric factorization and solve beside SuiteSparse
 * CHOLMOD's supernodal factorization on OpenBLAS's threads, same
 * permutation.
 *   bench_chol_par [reps] [problem ...]
 * M = A·D·Aᵀ + 1e-8·max diag·I with D uniform in [0.5, 2] (fixed seed):
 * A of Netlib and Kennington problems (by default the six of the largest
 * factorization flops) and the incidence matrices of grids ("grid3 30").  The permutation is the factor object's nested-dissection
 * order (method 0), found once; for each team t = 1, 2, 4, 8 a factor
 * object is made with it and its symbolic factorization run for t
 * threads (untimed).  Timed, wall clock, best of reps: loading the values,
 * chfac_numfac and one chfac_solve; against cholmod_factorize and one
 * cholmod_solve on the same permutation (CHOLMOD_GIVEN, supernodal),
 * OpenBLAS at 8 threads.  Printed: the times, the speed-up of 8 threads
 * over one, and our 8-thread time over CHOLMOD's.  err: the relative
 * residual ‖M·x − b‖∞ / (‖M‖∞‖x‖∞ + ‖b‖∞) of our 8-thread solve. */
#include <cholmod.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpub/memman.h"
#include "kfac/chfactor.h"
#include "kfac/symface.h"
#include "openmp/kopenmp.h"
#include "ata_problems.h"
#include "chol_factor.h"
#include "support/normal_eq.h"

extern "C" void openblas_set_num_threads(int);

namespace {

using normaleq::Lower;
using cholbench::load;
using cholbench::prepare;

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

/* A fresh pool of t threads (a running pool keeps its size). */
void team(int t) {
  kopenmp_setnumthreads(1);
  if (t > 1) kopenmp_setnumthreads(t);
}

std::vector<double> rhs(int n) {
  std::vector<double> b(n);
  for (int i = 0; i < n; ++i) b[i] = std::sin(1.0 + i);
  return b;
}

double residual(const Lower &M, const std::vector<double> &x, const std::vector<double> &b) {
  const int n = M.n;
  std::vector<double> y(n, 0.0), rs(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int q = M.ptr[j]; q < M.ptr[j + 1]; ++q) {
      const int i = M.sub[q];
      y[i] += M.val[q] * x[j];
      rs[i] += std::fabs(M.val[q]);
      if (i != j) {
        y[j] += M.val[q] * x[i];
        rs[j] += std::fabs(M.val[q]);
      }
    }
  double r = 0.0, mn = 0.0, xn = 0.0, bn = 0.0;
  for (int i = 0; i < n; ++i) {
    r = std::max(r, std::fabs(y[i] - b[i]));
    mn = std::max(mn, rs[i]);
    xn = std::max(xn, std::fabs(x[i]));
    bn = std::max(bn, std::fabs(b[i]));
  }
  return r / (mn * xn + bn);
}

struct Row {
  double t[4] = {1e300, 1e300, 1e300, 1e300}, peer = 1e300, err = -1.0, flops = 0.0;
  bool ok = false;
};

const int TEAMS[4] = {1, 2, 4, 8};

Row run(const Lower &M, int reps, memman *mm) {
  Row r;
  const int n = M.n;
  std::vector<int> perm;
  team(1);
  {
    symface *f = prepare(M, mm, &perm);
    if (!f) return r;
    r.flops = f->facflops;
    symface_free(&f);
  }
  const std::vector<double> b = rhs(n);
  bool ok = true;
  for (int k = 0; k < 4 && ok; ++k) {
    const int t = TEAMS[k];
    team(t);
    symface *f = prepare(M, mm, &perm);
    if (!f) {
      ok = false;
      break;
    }
    std::vector<double> buf1((size_t)t * n + 1), w((size_t)t * n + 1), x;
    std::vector<int32_t> buf2(2 * (size_t)t * n + 1);
    if (t > 1) {
      symface_setbuf1(f, buf1.data(), t * n);
      symface_setbuf2(f, buf2.data(), 2 * t * n);
    }
    for (int rep = 0; rep < reps && ok; ++rep) {
      x = b;
      const double t0 = now_ms();
      load(f, M);
      ok = chfac_numfac(f) == 0;
      chfac_solve(f, x.data(), w.data());
      r.t[k] = std::min(r.t[k], now_ms() - t0);
    }
    if (t == 8) r.err = residual(M, x, b);
    symface_free(&f);
  }
  team(1);
  /* CHOLMOD, OpenBLAS at 8 threads */
  openblas_set_num_threads(8);
  cholmod_common c;
  cholmod_start(&c);
  c.nmethods = 1;
  c.method[0].ordering = CHOLMOD_GIVEN;
  c.supernodal = CHOLMOD_SUPERNODAL;
  cholmod_sparse *A = cholmod_allocate_sparse(n, n, M.sub.size(), 1, 1, -1, CHOLMOD_REAL, &c);
  cholmod_dense *B = cholmod_allocate_dense(n, 1, n, CHOLMOD_REAL, &c);
  cholmod_factor *L = nullptr;
  if (A && B) {
    std::copy(M.ptr.begin(), M.ptr.end(), static_cast<int *>(A->p));
    std::copy(M.sub.begin(), M.sub.end(), static_cast<int *>(A->i));
    std::copy(M.val.begin(), M.val.end(), static_cast<double *>(A->x));
    std::copy(b.begin(), b.end(), static_cast<double *>(B->x));
    L = cholmod_analyze_p(A, perm.data(), nullptr, 0, &c);
  }
  ok = ok && L;
  for (int rep = 0; rep < reps && ok; ++rep) {
    const double t0 = now_ms();
    ok = cholmod_factorize(A, L, &c) && c.status == CHOLMOD_OK;
    cholmod_dense *X = ok ? cholmod_solve(CHOLMOD_A, L, B, &c) : nullptr;
    r.peer = std::min(r.peer, now_ms() - t0);
    ok = ok && X;
    cholmod_free_dense(&X, &c);
  }
  cholmod_free_factor(&L, &c);
  cholmod_free_dense(&B, &c);
  cholmod_free_sparse(&A, &c);
  cholmod_finish(&c);
  openblas_set_num_threads(1);
  r.ok = ok;
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> names;
  int reps = argc > 1 ? atoi(argv[1]) : 5;
  if (reps < 1) reps = 1;
  for (int k = 2; k < argc; ++k) names.push_back(argv[k]);
  if (names.empty())
    names = {"qap15", "fit2p", "maros-r7", "dfl001", "pilot87", "pds-06", "grid3 30", "grid3 40"};
  memman *mm = memman_make(malloc, free);
  printf("%-10s %7s %9s | %9s %9s %9s %9s | %9s | %6s %6s | %9s\n", "problem", "n", "flops", "t=1 ms",
         "t=2", "t=4", "t=8", "cholmod", "t1/t8", "t8/chm", "err t=8");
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
    printf("%-10s %7d %9.3g | %9.1f %9.1f %9.1f %9.1f | %9.1f | %6.2f %6.2f | %9.2e\n", name.c_str(),
           M.n, r.flops, r.t[0], r.t[1], r.t[2], r.t[3], r.peer, r.t[0] / r.t[3], r.t[3] / r.peer,
           r.err);
    fflush(stdout);
  }
  memman_delete(&mm);
  return 0;
}
