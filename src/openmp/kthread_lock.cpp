/* Lock slots and on-demand locks for the critical sections of region
 * bodies. */
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "cpub/sysexit.h"
#include "openmp/kthread_int.h"

// Gives region bodies mutual exclusion in three forms: a fixed array of slots, one global mutex,
// and heap mutexes reached through a caller's handle. The slots come up in kthread_start before
// any worker exists and go down in kthread_shutdown after the workers are joined, with slotsup
// recording which state holds. The global mutex is statically initialized, so it does not depend
// on a pool.
void kthread_initslots() {
  kthread_state &g = kthread_g;
  for (int i = 0; i < KTHREAD_MAXLOCK; ++i) pthread_mutex_init(&g.slot[i], &g.mxattr);
  g.slotsup = 1;
}

void kthread_destroyslots() {
  kthread_state &g = kthread_g;
  if (!g.slotsup) return;
  for (int i = 0; i < KTHREAD_MAXLOCK; ++i) pthread_mutex_destroy(&g.slot[i]);
  g.slotsup = 0;
}

kthread_lock_t *kthread_lockaddr(int i) {
  SYS_ASSERT(nullptr, i >= 0 && i < KTHREAD_MAXLOCK);
  return &kthread_g.slot[i];
}

void kthread_lock(kthread_lock_t *lock) {
  if (!lock) {
    fflush(stdout);
    exit(1);
  }
  pthread_mutex_lock(lock);
}

void kthread_unlock(kthread_lock_t *lock) { pthread_mutex_unlock(lock); }

void kthread_globallock() { pthread_mutex_lock(&kthread_g.globalmx); }

void kthread_globalunlock() { pthread_mutex_unlock(&kthread_g.globalmx); }

#if defined(__SANITIZE_THREAD__)
/* ThreadSanitizer does not model fences; a sequentially consistent
 * read-modify-write is a full barrier that it understands. */
static std::atomic<int> kthread_flushword{0};
void kthread_flush() { kthread_flushword.fetch_add(0, std::memory_order_seq_cst); }
#else
void kthread_flush() { std::atomic_thread_fence(std::memory_order_seq_cst); }
#endif

void kthread_lockinit(kthread_lock_t **lock) {
  kthread_state &g = kthread_g;
  // recmx, which also guards the task records, makes creation and destruction of these locks
  // exclude each other.
  pthread_mutex_lock(&g.recmx);
  kthread_lock_t *p = static_cast<kthread_lock_t *>(malloc(sizeof(kthread_lock_t)));
  if (!p) kthread_fatal("cannot allocate lock memory");
  pthread_mutex_init(p, nullptr);
  *lock = p;
  pthread_mutex_unlock(&g.recmx);
}

void kthread_lockdestroy(kthread_lock_t **lock) {
  kthread_state &g = kthread_g;
  // Since the handle is cleared below, a second destroy through it ends here.
  if (!lock || !*lock) return;
  pthread_mutex_lock(&g.recmx);
  pthread_mutex_destroy(*lock);
  free(*lock);
  *lock = nullptr;
  pthread_mutex_unlock(&g.recmx);
}

// Needs a handle filled by kthread_lockinit; a cleared one ends the process in kthread_lock.
void kthread_lockset(kthread_lock_t **lock) { kthread_lock(*lock); }

void kthread_lockunset(kthread_lock_t **lock) { kthread_unlock(*lock); }
