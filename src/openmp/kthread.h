/* Thread pool and parallel regions.
 *
 * One process-wide pool of POSIX threads.  The thread that starts it is the
 * master (thread number 0); the pool adds workers 1 … n−1.  The master opens
 * parallel regions: every member of a team of m threads calls fn(args) with
 * its own thread number r ∈ {0, …, m−1}, and the region ends at a barrier
 * once all m calls have returned.
 *
 * All state is static and held in fixed arrays: nothing is allocated through
 * the memory manager and nothing is allocated when a region opens.  Words
 * that one thread polls while another writes them are atomics with release
 * stores and acquire loads. */
#ifndef KORVA_OPENMP_KTHREAD_H
#define KORVA_OPENMP_KTHREAD_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

constexpr int KTHREAD_MAXDESC = 56;  /* thread descriptors */
constexpr int KTHREAD_MAXTASK = 56;  /* task records */
constexpr int KTHREAD_MAXLOCK = 60;  /* lock slots of region bodies */
constexpr int KTHREAD_MAXPROCS = 54; /* threads of a pool, master included */

/* A region body: called once per member with the region's argument block. */
typedef void (*kthread_fn)(void *args);

struct kthread_task;

/* One registered thread; its slot in the descriptor array is its
 * registration number. */
struct kthread_desc {
  std::atomic<pthread_t> ident;            /* POSIX handle of the thread */
  int32_t regno;                           /* 0 master, then 1, 2, … by registration */
  kthread_desc *link;                      /* next on the idle list, or previous in a gathered chain */
  std::atomic<kthread_task *> curtask;     /* NULL while idle; polled by the worker */
  int32_t lastreq;                         /* request index of the last take from the idle list */
};

/* One member's task, or a team's record (team NULL).  A team record holds
 * the barrier: flag[j] is member j's sense, sense is thread 0's. */
struct kthread_task {
  kthread_task *team;                      /* team of this member; NULL in a team record */
  kthread_task *freelink;                  /* next record on the free list */
  int32_t thrnum;                          /* member's number in its team; 0 for the opener */
  std::atomic<int32_t> nmember;            /* team: members whose records are not yet released */
  kthread_fn fn;                           /* region body; NULL in an exit task */
  void *args;                              /* argument block handed to fn; may be NULL */
  std::atomic<int32_t> sense;              /* team: barrier sense of thread 0 */
  std::atomic<int32_t> flag[KTHREAD_MAXDESC]; /* team: flag[j] is the sense of member j */
};

typedef pthread_mutex_t kthread_lock_t;

/* ---- pool lifecycle (kthread_pool.cpp) ---- */

/* Starts a pool of n threads (at most KTHREAD_MAXPROCS; more are cut to it)
 * with the caller as master.  1 when started or n < 2 (nothing started), 0
 * when a pool is already running. */
int kthread_start(int n);
/* Ends the pool and joins its workers when called by the master; otherwise
 * does nothing. */
void kthread_stop();
/* Prints "FATAL PARALLEL FAULT: msg" on standard error and ends the process. */
[[noreturn]] void kthread_fatal(const char *msg);

/* Internal operations of the runtime, used by its modules and by tests. */
kthread_desc *kthread_register();
kthread_desc *kthread_takeidle(int32_t k);  /* NULL when no worker is idle */
void kthread_putidle(kthread_desc *d);
kthread_task *kthread_getrec();
void kthread_putrec(kthread_task *t);
/* Takes up to n - 1 idle workers, chained through link from the last taken
 * back, the chain's head in *last (out).  1 + the number taken. */
int32_t kthread_gather(int32_t n, kthread_desc **last);
/* Hands each worker of the chain from last a task of team that runs
 * fn(args), thread numbers 1, 2, ... along the chain. */
void kthread_handout(kthread_desc *last, kthread_task *team, kthread_fn fn, void *args);
void *kthread_worker(void *arg);
/* The caller's descriptor among the registered threads, or NULL. */
kthread_desc *kthread_mydesc();
/* The caller's current task; NULL (after a message) for an unregistered
 * caller; a registered caller without a task ends the process. */
kthread_task *kthread_curtask();
void kthread_shutdown();

/* Nonzero when a pool runs. */
int kthread_started();
/* Nonzero when a pool runs and the caller is its master. */
int kthread_ismaster();
/* Team size of the running pool (the count a region asks for). */
int kthread_teamsize();
/* Number of threads of the running pool, master included; 0 without one. */
int kthread_poolsize();

/* ---- regions (kthread_region.cpp) ---- */

/* Sets the team size of the running pool; only the master, outside a region.
 * n ≤ 0 does nothing; n above the pool size is a fatal fault. */
void ompc_set_num_threads(int n);
/* Runs fn(args) on a team of exactly the current team size and returns when
 * every member has passed the barrier and is idle again.  Master only,
 * outside a region: static splits rely on the full team, so a team that
 * cannot be gathered is a fatal fault. */
void kthread_parallel(kthread_fn fn, void *args);
/* Number of regions kthread_parallel has opened in this process. */
int64_t kthread_regioncount();
/* flag nonzero: kthread_parallel(fn, args); else fn(args) on the caller. */
void kthread_run(int flag, kthread_fn fn, void *args);
/* Centralized sense-reversing barrier of a team; nothing when team is NULL. */
void kthread_barrier(int32_t thrnum, kthread_task *team);
/* Spin-and-yield wait step: counter is the waiter's own poll counter. */
void kthread_spinwait(int32_t *counter);

/* ---- locks (kthread_lock.cpp) ---- */

/* Address of lock slot i, 0 ≤ i < KTHREAD_MAXLOCK (checked by assertion).
 * The slots exist while a pool runs. */
kthread_lock_t *kthread_lockaddr(int i);
/* A NULL lock ends the process. */
void kthread_lock(kthread_lock_t *lock);
void kthread_unlock(kthread_lock_t *lock);
void kthread_globallock();
void kthread_globalunlock();
/* A full memory fence after an update of a shared word that others poll. */
void kthread_flush();
/* Locks made on demand through a caller-held handle; the mutex comes from
 * the standard allocator.  No memory is a fatal fault. */
void kthread_lockinit(kthread_lock_t **lock);
void kthread_lockdestroy(kthread_lock_t **lock);
void kthread_lockset(kthread_lock_t **lock);
void kthread_lockunset(kthread_lock_t **lock);

/* Used by start and stop. */
void kthread_initslots();
void kthread_destroyslots();

#endif
