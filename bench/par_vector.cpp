/* Speed-up of the threaded vector kernels on vectors of 10^7 entries.
 *
 * For each kernel the table shows a plain serial loop (the reference), then
 * the threaded twin at t = 1, 2, 4 and 8 threads: the best time of several
 * runs in milliseconds and the speed-up over the twin at t = 1.
 *
 * Usage: bench_par_vector [n] [repetitions] */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "openmp/kopenmp.h"
#include "openmp/ompc_prvector.h"

namespace {

// Calls f reps + 1 times and keeps the smallest of the timed runs, so a run slowed by other load
// does not count. With reps at 0 or below nothing is timed and 1e300 comes back.
double best_ms(int reps, const std::function<void()> &f) {
  double best = 1e300;
  f(); /* warm the pages and the pool */
  for (int r = 0; r < reps; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    best = std::fmin(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

// Scalar results are stored here because a volatile write must happen; without it the compiler
// could drop a serial reduction whose result nobody reads.
volatile double sink;

}  // namespace

int main(int argc, char **argv) {
  const int32_t n = argc > 1 ? atoi(argv[1]) : 10000000;
  const int reps = argc > 2 ? atoi(argv[2]) : 10;
  const int threads[] = {1, 2, 4, 8};

  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0.5, 1.5);
  std::vector<double> x(n), y(n), z(n), dx(n), dz(n);
  for (int32_t i = 0; i < n; ++i) {
    x[i] = u(gen);
    y[i] = u(gen);
    z[i] = u(gen);
    dx[i] = u(gen) - 1.0;
    dz[i] = u(gen) - 1.0;
  }
  /* a sparse matrix of n/8 vectors of 8 entries for the gather product */
  const int32_t nvec = n / 8;
  std::vector<int32_t> ptrb(nvec), ptre(nvec), sub(size_t(nvec) * 8);
  std::vector<double> val(size_t(nvec) * 8), yv(nvec);
  for (int32_t j = 0; j < nvec; ++j) {
    ptrb[j] = 8 * j;
    ptre[j] = 8 * j + 8;
    for (int k = 0; k < 8; ++k) {
      // Random columns scatter the reads of x; one column may occur twice in a vector, which a
      // gather product simply adds up.
      sub[8 * j + k] = int32_t(gen() % n);
      val[8 * j + k] = u(gen);
    }
  }

  // The lambdas capture by reference and share the arrays, so updates to y, z and yv carry over
  // from run to run and into later kernels.
  struct Kernel {
    const char *name;
    std::function<void()> loop, twin;
  } kernels[] = {
      {"elemmul",
       [&] { for (int32_t i = 0; i < n; ++i) y[i] = (0.999 * x[i]) * y[i]; },
       [&] { par_rvec_elemmul(n, 0.999, x.data(), y.data()); }},
      {"elemmuladd",
       [&] { for (int32_t i = 0; i < n; ++i) z[i] = (0.5 * x[i]) * y[i] + z[i] * 0.25; },
       [&] { par_rvec_elemmuladd(n, 0.5, x.data(), y.data(), 0.25, z.data()); }},
      {"maxstep",
       [&] {
         double s = 1.0;
         // Ratio test: s shrinks to the largest step keeping x + s * dx nonnegative, dividing only
         // when an entry binds. With x = 0.3, dx = -0.6 and s = 1, 0.3 < 0.6 gives s = 0.5. Here x
         // >= 0.5 and -dx <= 0.5, so s stays 1 and the scan alone is timed.
         for (int32_t i = 0; i < n; ++i)
           if (x[i] < -s * dx[i]) s = -x[i] / dx[i];
         sink = s;
       },
       [&] {
         double s = 1.0;
         par_rvec_maxstep(n, x.data(), nullptr, dx.data(), &s);
         sink = s;
       }},
      {"maxstep2",
       [&] {
         double s = 1.0, t = 1.0;
         for (int32_t i = 0; i < n; ++i) {
           if (x[i] < -s * dx[i]) s = -x[i] / dx[i];
           if (z[i] < -t * dz[i]) t = -z[i] / dz[i];
         }
         sink = s + t;
       },
       [&] {
         double s = 1.0, t = 1.0;
         par_rvec_maxstep2(n, x.data(), z.data(), nullptr, dx.data(), dz.data(), &s, &t);
         sink = s + t;
       }},
      {"sumsq",
       [&] {
         double s = 0;
         for (int32_t i = 0; i < n; ++i) s += x[i] * x[i];
         sink = s;
       },
       [&] { sink = par_rvec_sumsq(n, x.data()); }},
      {"spmv gather",
       [&] {
         for (int32_t j = 0; j < nvec; ++j) {
           double s = 0;
           // The old yv is halved each run, so repeated runs stay bounded.
           for (int32_t k = ptrb[j]; k < ptre[j]; ++k) s += val[k] * x[sub[k]];
           yv[j] = s * 1.0 + yv[j] * 0.5;
         }
       },
       [&] {
         par_rmat_spmv(1, 1.0, nvec, n, ptrb.data(), ptre.data(), sub.data(), val.data(), x.data(),
                       0.5, yv.data());
       }},
  };

  printf("threaded vector kernels, n = %d, best of %d runs, time in ms (speed-up over t = 1)\n",
         n, reps);
  printf("%-12s %10s", "kernel", "loop");
  for (int t : threads) printf("      t=%d        ", t);
  printf("\n");
  double speedup8 = 1e300;
  for (Kernel &k : kernels) {
    kopenmp_setnumthreads(1);
    double ref = best_ms(reps, k.loop);
    printf("%-12s %10.2f", k.name, ref);
    double base = 0;
    for (int t : threads) {
      kopenmp_setnumthreads(1);
      // A count that is not granted ends the program, so no column carries a wrong thread count.
      if (kopenmp_setnumthreads(t) != t) {
        fprintf(stderr, "cannot run %d threads\n", t);
        return 1;
      }
      double ms = best_ms(reps, k.twin);
      // Needs 1 to come first in threads, since later columns divide this base: 12 ms against 4 ms
      // prints 3.00x.
      if (t == 1) base = ms;
      printf(" %8.2f (%4.2fx)", ms, base / ms);
      if (t == 8) speedup8 = std::fmin(speedup8, base / ms);
    }
    kopenmp_setnumthreads(1);
    printf("\n");
  }
  printf("smallest speed-up at t = 8: %.2fx (target 3x)\n", speedup8);
  return 0;
}
