/* Thread-count glue over the pool runtime. */
#include "openmp/kopenmp.h"

#include <atomic>

#include "openmp/kthread.h"

static std::atomic<int64_t> kopenmp_least{KOPENMP_MINWORK};

int64_t kopenmp_minwork() { return kopenmp_least.load(std::memory_order_relaxed); }

int64_t kopenmp_setminwork(int64_t work) {
  return kopenmp_least.exchange(work < 0 ? KOPENMP_MINWORK : work, std::memory_order_relaxed);
}

/* depth of the calling thread's open serial sections */
static thread_local int kopenmp_serialdepth = 0;

int kopenmp_numthreads() {
  return kopenmp_serialdepth == 0 && kthread_ismaster() ? kthread_teamsize() : 1;
}

kopenmp_serial::kopenmp_serial(bool open) : on(open) {
  if (on) ++kopenmp_serialdepth;
}

kopenmp_serial::~kopenmp_serial() {
  if (on) --kopenmp_serialdepth;
}

int kopenmp_threadnum() {
  if (!kthread_started()) return 0;
  kthread_task *t = kthread_curtask();
  return t ? t->thrnum : 0;
}

/* The team never asks for more members than the pool holds. */
static void kopenmp_setteam(int n) {
  int size = kthread_poolsize();
  ompc_set_num_threads(n < size ? n : size);
}

int kopenmp_setnumthreads(int n) {
  if (n < 1) n = 1;
  /* The master of a running pool resizes its team (also from a team size of
   * 1); every other thread needs a pool of its own. */
  if (n > 1) {
    if (!kthread_ismaster() && !kthread_start(n)) return 0;
    kopenmp_setteam(n);
    return kopenmp_numthreads();
  }
  if (kthread_ismaster()) kthread_stop();
  return 1;
}
