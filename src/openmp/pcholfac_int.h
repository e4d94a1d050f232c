/* Helpers of the factorization and solve twins: regions, splits, counters
 * under their own lock slots and the waits on words that one thread
 * publishes.
 *
 * Polled words are atomics: the writer stores with release (and
 * kthread_flush), the readers load with acquire between spin-and-yield
 * steps.  Counters are read and advanced under their lock slot. */
#ifndef KORVA_OPENMP_PCHOLFAC_INT_H
#define KORVA_OPENMP_PCHOLFAC_INT_H

#include <atomic>
#include <cstdint>

#include "kfac/chfactor.h"
#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "openmp/parblas_int.h"

namespace pchol {

/* Draws a chunk from counter (items below n) under lock slot lk: first
 * item in *first, the length rule(next) capped by what remains as the
 * result, 0 when none is left. */
template <class R>
inline int32_t draw(int lk, std::atomic<int32_t> *counter, int32_t n, R rule, int32_t *first) {
  kthread_lock_t *l = kthread_lockaddr(lk);
  kthread_lock(l);
  int32_t next = counter->load(std::memory_order_relaxed), cnt = 0;
  if (next < n) {
    cnt = rule(next);
    if (cnt > n - next) cnt = n - next;
    if (cnt < 1) cnt = 1;
    counter->store(next + cnt, std::memory_order_relaxed);
  }
  kthread_unlock(l);
  *first = next;
  return cnt;
}

/* One item per grab. */
inline int32_t drawone(int lk, std::atomic<int32_t> *counter, int32_t n) {
  int32_t first;
  return draw(lk, counter, n, [](int32_t) { return 1; }, &first) ? first : -1;
}

/* Waits until word >= v. */
inline void waitfor(const std::atomic<int32_t> &word, int32_t v) {
  int32_t cnt = 0;
  while (word.load(std::memory_order_acquire) < v) kthread_spinwait(&cnt);
}

/* Publishes v in word. */
inline void publish(std::atomic<int32_t> &word, int32_t v) {
  word.store(v, std::memory_order_release);
  kthread_flush();
}

/* Arrival: adds one under the global lock. */
inline void arrive(std::atomic<int32_t> &word) {
  kthread_globallock();
  word.fetch_add(1, std::memory_order_acq_rel);
  kthread_globalunlock();
}

/* Static share of n items for thread i of t (parblas_share). */
inline int32_t share(int32_t n, int32_t t, int32_t i, int32_t *first) { return parblas_share(n, t, i, first); }

/* Runs body(i) on the team (parblas_region). */
template <class F>
inline void region(int32_t t, F &body) {
  parblas_region(t, body);
}

/* Locks slot lk around fn(). */
template <class F>
inline void locked(int lk, F fn) {
  kthread_lock_t *l = kthread_lockaddr(lk);
  kthread_lock(l);
  fn();
  kthread_unlock(l);
}

inline int absv(int v) { return v < 0 ? -v : v; }

}  // namespace pchol

#endif
