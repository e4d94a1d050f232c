/* Region and split helpers shared by the threaded twins.
 *
 * A launcher keeps its arguments and the values it computes before the region
 * in its own frame and hands the body a lambda that reaches them by
 * reference; the lambda object lives on the launcher's stack for the whole
 * region.  The only shared value that bodies write is a work counter, an
 * atomic advanced under lock slot 0. */
#ifndef KORVA_OPENMP_PARBLAS_INT_H
#define KORVA_OPENMP_PARBLAS_INT_H

#include <atomic>
#include <cstdint>

#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "openmp/ompc_prvector.h"
#include "openmp/parblas.h"

/* The team size for a call of work multiply-adds: the caller's thread count,
 * or 1 when the call is too small to share (kopenmp_minwork per member). */
inline int32_t parblas_team(int64_t work) {
  const int32_t t = kopenmp_numthreads();
  return t >= 2 && work < (int64_t)t * kopenmp_minwork() ? 1 : t;
}

/* Runs body(i) once on each of the t threads, i being the thread number
 * (read once at the body's start), and returns when all have finished; with
 * t < 2 runs body(0) on the caller. */
template <class F>
inline void parblas_region(int32_t t, F &body) {
  if (t < 2) {
    body(0);
    return;
  }
  kthread_parallel(
      [](void *arg) {
        int32_t i = kopenmp_threadnum();
        (*static_cast<F *>(arg))(i);
      },
      &body);
}

/* Static share of n items for thread i of t: first item in *first, count as
 * the result. */
inline int32_t parblas_share(int32_t n, int32_t t, int32_t i, int32_t *first) {
  int32_t lo, hi;
  par_share(n, t, i, &lo, &hi);
  *first = lo;
  return hi - lo;
}

/* Draws the next chunk of n items from counter: its first item in *first,
 * its length (rule(next), at most what remains) as the result, 0 once the
 * counter has reached n.  The counter is read and advanced under lock slot 0
 * when t >= 2 (the only case in which other threads draw). */
template <class R>
inline int32_t parblas_draw(int32_t t, std::atomic<int32_t> *counter, int32_t n, R rule, int32_t *first) {
  kthread_lock_t *lk = t >= 2 ? kthread_lockaddr(0) : nullptr;
  if (lk) kthread_lock(lk);
  int32_t next = counter->load(std::memory_order_acquire), cnt = 0;
  if (next < n) {
    cnt = rule(next);
    if (cnt > n - next) cnt = n - next;
    if (cnt < 1) cnt = 1;
    counter->store(next + cnt, std::memory_order_release);
  }
  if (lk) kthread_unlock(lk);
  *first = next;
  return cnt;
}

/* The thread's scratch slice of work, or null. */
inline double *parblas_slice(double *work, int32_t i) {
  return work ? work + (int64_t)PARBLAS_SLICE * i : nullptr;
}

/* Source-column split k = k16 + k8 + kr. */
struct parblas_split {
  int k16, k8, kr;
  explicit parblas_split(int k) : k16(k - k % 16), k8((k % 16) - (k % 8)), kr(k % 8) {}
  int nonzero() const { return (k16 > 0) + (k8 > 0) + (kr > 0); }
};

#endif
