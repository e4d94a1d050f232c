/* Thread-count glue: what kernels and the system layer ask of the pool. */
#ifndef KORVA_OPENMP_KOPENMP_H
#define KORVA_OPENMP_KOPENMP_H

#include <cstdint>

/* The team size when a pool runs and the caller is its master; 1 otherwise
 * (on workers, on every other thread, and without a pool). */
int kopenmp_numthreads();
/* 0 without a pool; otherwise the thread number of the caller's current
 * task: 0 on the master outside a region, the member's number inside one. */
int kopenmp_threadnum();
/* Sets the number of threads of the caller's runs: n > 1 starts a pool (or
 * resizes the team of the caller's running pool, up to its size), n ≤ 1
 * stops the caller's pool.  Answers the resulting number of threads: 1
 * after a stop, 0 when a pool was needed and could not be started (another
 * thread holds it). */
int kopenmp_setnumthreads(int n);

/* Least work, in multiply-adds per member, for which a kernel call opens a
 * region: a region's hand-out and barrier cost more than smaller calls save,
 * and on a loaded machine, where the barrier waits until every member has
 * been scheduled, far more.  Steps of many regions (a dense block, a push, a
 * solve) scale it by their own rules.  0 lets every call the routes allow
 * open a region, which the tests of the threaded code use on small
 * problems. */
constexpr int64_t KOPENMP_MINWORK = 32768;
int64_t kopenmp_minwork();
/* Sets the least work (negative: the default); answers the previous one. */
int64_t kopenmp_setminwork(int64_t work);

/* A serial section of the calling thread: while one is open (they nest),
 * kopenmp_numthreads answers 1 there, so the work inside runs on the caller
 * and opens no region.  For steps too small to repay a region's hand-out and
 * barrier, which on a loaded machine wait for every member to be scheduled. */
struct kopenmp_serial {
  bool on; /* whether this guard opened a section */
  explicit kopenmp_serial(bool open);
  ~kopenmp_serial();
  kopenmp_serial(const kopenmp_serial &) = delete;
  kopenmp_serial &operator=(const kopenmp_serial &) = delete;
};

#endif
