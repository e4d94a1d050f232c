/* State of the process-wide thread pool, shared by the runtime's sources.
 *
 * Guards: statemx holds the started flag and the master identity (and is
 * held through a whole start and stop); regmx the registration count, the
 * descriptors' links and request indices, the idle list and the team size;
 * recmx the task-record array, its free list and the member counts.  Words
 * polled without a lock are atomics. */
#ifndef KORVA_OPENMP_KTHREAD_INT_H
#define KORVA_OPENMP_KTHREAD_INT_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "openmp/kthread.h"

/* Polls of a spin-and-yield wait between two yields.  Under ThreadSanitizer
 * a poll costs a hundred times more, and as many polls would outlast a
 * time slice, so an oversubscribed run would crawl. */
#if defined(__SANITIZE_THREAD__)
constexpr int32_t KTHREAD_SPINLIMIT = 1000;
#else
constexpr int32_t KTHREAD_SPINLIMIT = 100000;
#endif

struct kthread_state {
  pthread_mutex_t statemx = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_t regmx = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_t recmx = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_t idlemx = PTHREAD_MUTEX_INITIALIZER; /* guards nsleep and the wait on wakecv */
  pthread_cond_t wakecv = PTHREAD_COND_INITIALIZER;   /* idle workers asleep wait here */
  pthread_mutex_t globalmx = PTHREAD_MUTEX_INITIALIZER;
  std::atomic<int32_t> started{0};
  std::atomic<pthread_t> master{};
  std::atomic<int32_t> poolsize{0};      /* threads of the pool, master included */
  std::atomic<int32_t> teamsize{0};      /* members a region asks for */
  std::atomic<int32_t> regcount{0};      /* registered threads, master included */
  std::atomic<int32_t> shutdown{0};
  std::atomic<int32_t> nidle{0};         /* length of the idle list */
  int32_t nsleep = 0;                    /* workers waiting on wakecv (under idlemx) */
  std::atomic<int64_t> nregion{0};       /* regions opened since the process started */
  kthread_desc *idle = nullptr;          /* idle list head: last put, first taken */
  kthread_task *freerec = nullptr;       /* free list of task records */
  int32_t nhanded = 0;                   /* records handed out from rec[] so far */
  pthread_attr_t thrattr;                /* default attributes for workers */
  pthread_mutexattr_t mxattr;            /* default attributes for the lock slots */
  int32_t slotsup = 0;                   /* lock slots initialized */
  pthread_t worker[KTHREAD_MAXDESC];     /* worker[1 … poolsize−1]: worker threads */
  kthread_desc desc[KTHREAD_MAXDESC];    /* desc[k]: thread of registration number k */
  kthread_task rec[KTHREAD_MAXTASK];     /* task records, handed out in order */
  pthread_mutex_t slot[KTHREAD_MAXLOCK]; /* lock slots of region bodies */
};

extern kthread_state kthread_g;

#endif
