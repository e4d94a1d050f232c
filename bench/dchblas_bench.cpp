/* GFLOP/s of the dense block-update kernels beside the peer BLAS on one
 * thread, then of their serial-or-threaded drivers on t = 1, 2, 4, 8 threads
 * of the pool.
 *
 *   dchblas_bench [quick | threads | k n m]
 *
 * quick runs k = 128 with n in {64, 256}; threads runs only the thread
 * table; k n m runs one shape (in both tables).
 * Shapes: k, n in {32, 64, 128, 256}; m = n (square) and m in {256, 1024,
 * 4096} (tall-skinny).  Each time is the best of three runs of at least 30 ms.
 * Peers: dgemm for C -= A*B^T and C -= A*D*B^T (the weighting is left to the
 * kernel), dsyrk on the n x n top plus dgemm on the rows below it for the
 * weighted diagonal-block (trapezoid) update.  The thread table times the
 * drivers by the wall clock (the best of three runs of at least 100 ms) and
 * gives the speed-up of 8 threads over 1. */
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kfac/dchblas.h"
#include "openmp/kopenmp.h"

extern "C" {
void dgemm_(const char *ta, const char *tb, const int *m, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *b, const int *ldb, const double *beta, double *c,
            const int *ldc, size_t, size_t);
void dsyrk_(const char *uplo, const char *trans, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *beta, double *c, const int *ldc, size_t, size_t);
void openblas_set_num_threads(int);
char *openblas_get_corename(void);
char *openblas_get_config(void);
}

namespace {

/* CPU time of the calling thread: on a shared machine the wall clock also
 * counts the time other programs hold the processor. */
double now() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

double wall() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

template <class F>
double best_wall(F f) {
  double best = 1e30;
  for (int rep = 0; rep < 3; ++rep) {
    int calls = 0;
    double t0 = wall(), t;
    do {
      f();
      ++calls;
      t = wall() - t0;
    } while (t < 0.1);
    if (t / calls < best) best = t / calls;
  }
  return best;
}

template <class F>
double best_time(F f) {
  double best = 1e30;
  for (int rep = 0; rep < 3; ++rep) {
    int calls = 0;
    double t0 = now(), t;
    do {
      f();
      ++calls;
      t = now() - t0;
    } while (t < 0.03);
    if (t / calls < best) best = t / calls;
  }
  return best;
}

std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) {
      size_t p = line.find(':');
      return p == std::string::npos ? line : line.substr(p + 2);
    }
  return "unknown";
}

struct Block {
  std::vector<double> data;
  std::vector<double *> ptr;
  Block(int rows, int cols, std::mt19937 &rng) : data((size_t)rows * cols), ptr(cols) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (double &x : data) x = u(rng);
    for (int j = 0; j < cols; ++j) ptr[j] = data.data() + (size_t)rows * j;
  }
};

}  // namespace

/* The drivers on t = 1, 2, 4, 8 threads. */
void thread_table(const int *pick) {
  const int TS[] = {1, 2, 4, 8};
  const int shapes[][3] = {{256, 256, 4096}, {128, 128, 4096}, {64, 64, 4096}, {256, 256, 1024}};
  std::printf("\nserial-or-threaded drivers; GFLOP/s of wall time on t threads of the pool\n\n");
  std::printf("%-8s %5s %5s %5s | %8s %8s %8s %8s | %6s\n", "driver", "k", "n", "m", "t=1", "t=2", "t=4", "t=8",
              "x8");
  std::mt19937 rng(54321);
  std::vector<double> work(2048 * 8);
  for (int kernel = 0; kernel < 3; ++kernel)
    for (const auto &sh : shapes) {
      int k = sh[0], n = sh[1], m = sh[2];
      if (pick[0] && !(k == pick[0] && n == pick[1] && m == pick[2])) continue;
      Block A(m, k, rng), Bt(k, n, rng), Bc(n, k, rng), C(m, n, rng);
      std::vector<double> d(k);
      for (int t = 0; t < k; ++t) d[t] = 0.5 + 0.001 * t;
      std::vector<double *> T(n);
      for (int j = 0; j < n; ++j) T[j] = C.ptr[j] + j;
      const char *name = kernel == 0 ? "gemm" : kernel == 1 ? "ldlgemm" : "ldlsyrk";
      double flops = kernel == 2 ? (double)k * n * (2.0 * m - n + 1) : 2.0 * m * n * k;
      double g[4];
      for (int i = 0; i < 4; ++i) {
        kopenmp_setnumthreads(1); /* a running pool only shrinks its team */
        if (kopenmp_setnumthreads(TS[i]) != TS[i]) {
          std::printf("no pool of %d threads\n", TS[i]);
          return;
        }
        double tm;
        if (kernel == 0)
          tm = best_wall([&] { dchblas_gemm_drv(k, n, A.ptr.data(), Bt.ptr.data(), C.ptr.data(), m, work.data()); });
        else if (kernel == 1)
          tm = best_wall([&] {
            dchblas_ldlgemm_drv(k, n, A.ptr.data(), Bc.ptr.data(), C.ptr.data(), d.data(), m, work.data());
          });
        else
          tm = best_wall([&] { dchblas_ldlsyrk_drv(k, n, A.ptr.data(), T.data(), d.data(), m, 0, work.data()); });
        g[i] = flops / tm * 1e-9;
      }
      kopenmp_setnumthreads(1);
      std::printf("%-8s %5d %5d %5d | %8.2f %8.2f %8.2f %8.2f | %6.2f\n", name, k, n, m, g[0], g[1], g[2], g[3],
                  g[3] / g[0]);
    }
}

int main(int argc, char **argv) {
  bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
  bool threads_only = argc > 1 && std::strcmp(argv[1], "threads") == 0;
  int pick[3] = {0, 0, 0};
  if (argc == 4)
    for (int i = 0; i < 3; ++i) pick[i] = std::atoi(argv[i + 1]);
  if (threads_only) {
    std::printf("CPU: %s\n", cpu_model().c_str());
    thread_table(pick);
    return 0;
  }
  openblas_set_num_threads(1);
  const char *ct = std::getenv("OPENBLAS_CORETYPE");
  std::printf("CPU: %s\n", cpu_model().c_str());
  std::printf("OpenBLAS core: %s (OPENBLAS_CORETYPE=%s); config: %s\n", openblas_get_corename(),
              ct ? ct : "unset", openblas_get_config());
  std::printf("one thread; GFLOP/s of thread CPU time; ratio = kernel / peer\n\n");
  std::printf("%-8s %5s %5s %5s | %8s %8s %6s\n", "kernel", "k", "n", "m", "kernel", "peer", "ratio");

  std::mt19937 rng(12345);
  std::vector<double> work(2048);
  const int ks[] = {32, 64, 128, 256};
  const int ns[] = {32, 64, 128, 256};
  const int ms[] = {0, 256, 1024, 4096};
  const double one = 1.0, mone = -1.0;
  double minratio = 1e30;
  int counted = 0, below = 0;
  for (int kernel = 0; kernel < 3; ++kernel) {
    for (int k : ks)
      for (int n : ns)
        for (int mm : ms) {
          int m = mm == 0 ? n : mm;
          if (mm != 0 && mm == n) continue; /* the square shape is already there */
          if (quick && !(k == 128 && (n == 64 || n == 256))) continue;
          if (pick[0] && !(k == pick[0] && n == pick[1] && m == pick[2])) continue;
          if (kernel == 2 && m < n) continue;
          Block A(m, k, rng), Bt(k, n, rng), Bc(n, k, rng), C(m, n, rng);
          std::vector<double> d(k);
          for (int t = 0; t < k; ++t) d[t] = 0.5 + 0.001 * t;
          double flops, tk, tp;
          const char *name;
          if (kernel == 0) {
            name = "gemm";
            /* B by rows: B[j] holds the k multipliers of target column j, the
             * columns of a k x n block */
            flops = 2.0 * m * n * k;
            tk = best_time([&] { dchblas_gemm(k, n, A.ptr.data(), Bt.ptr.data(), C.ptr.data(), m, work.data()); });
            tp = best_time([&] {
              dgemm_("N", "N", &m, &n, &k, &mone, A.data.data(), &m, Bt.data.data(), &k, &one, C.data.data(), &m,
                     1, 1);
            });
          } else if (kernel == 1) {
            name = "ldlgemm";
            /* B by columns: source column i holds its n entries on the target
             * columns' rows */
            flops = 2.0 * m * n * k;
            tk = best_time([&] {
              dchblas_ldlgemm_u16(k, n, A.ptr.data(), Bc.ptr.data(), C.ptr.data(), d.data(), m, 0, 0, 0,
                                  work.data());
            });
            tp = best_time([&] {
              dgemm_("N", "T", &m, &n, &k, &mone, A.data.data(), &m, Bc.data.data(), &n, &one, C.data.data(), &m,
                     1, 1);
            });
          } else {
            name = "ldlsyrk";
            /* trapezoid: column j from its diagonal, m - j rows */
            std::vector<double *> T(n);
            for (int j = 0; j < n; ++j) T[j] = C.ptr[j] + j;
            flops = (double)k * n * (2.0 * m - n + 1);
            tk = best_time([&] { dchblas_ldlsyrk(k, n, A.ptr.data(), T.data(), d.data(), m, 0, work.data()); });
            int rest = m - n;
            tp = best_time([&] {
              dsyrk_("L", "N", &n, &k, &mone, A.data.data(), &m, &one, C.data.data(), &m, 1, 1);
              if (rest > 0)
                dgemm_("N", "T", &rest, &n, &k, &mone, A.data.data() + n, &m, A.data.data(), &m, &one,
                       C.data.data() + n, &m, 1, 1);
            });
          }
          double gk = flops / tk * 1e-9, gp = flops / tp * 1e-9;
          std::printf("%-8s %5d %5d %5d | %8.2f %8.2f %6.2f\n", name, k, n, m, gk, gp, gk / gp);
          if (m >= 256) {
            ++counted;
            if (gk / gp < 0.5) ++below;
            if (gk / gp < minratio) minratio = gk / gp;
          }
        }
  }
  std::printf("\nshapes with m >= 256: %d, ratio below 0.50: %d, smallest ratio: %.2f\n", counted, below,
              minratio);
  if (!quick) thread_table(pick);
  return 0;
}
