/* Deferral of a failed pivot by a worker thread: the whole add under one
 * lock, the new slot's list left to the calling thread after the region
 * (symschur_makelists), since building it reads the whole factor. */
#include "kfac/symschur.h"
#include "openmp/kthread.h"
#include "openmp/pcholfac.h"

int pcholfac_schuradd(symface *f, symschur *s, int j, double x) {
  (void)f;
  kthread_lock_t *lk = kthread_lockaddr(0);
  kthread_lock(lk);
  const int r = symschur_addpending(s, j, x);
  kthread_unlock(lk);
  return r;
}
