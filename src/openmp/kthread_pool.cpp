/* Pool lifecycle: start, registration, the worker loop, the idle list, the
 * task records and the stop. */
#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "openmp/kthread_int.h"

// Keeps a set of POSIX threads alive between regions and moves them between an idle list and
// tasks. A worker registers, goes on the idle list and polls its curtask; the master takes it off
// the list, stores a task there, and the worker runs it, meets the barrier, goes idle again and
// returns the record. Start and stop hold statemx throughout and run on the master, which keeps
// the team record as its current task between regions. Stopping is itself a hand-out, of tasks
// with no body.
kthread_state kthread_g;

static constexpr auto ACQ = std::memory_order_acquire;
static constexpr auto REL = std::memory_order_release;
static constexpr auto RLX = std::memory_order_relaxed;

void kthread_fatal(const char *msg) {
  fflush(stdout);
  fprintf(stderr, "FATAL PARALLEL FAULT: %s\n", msg);
  exit(1);
}

void kthread_spinwait(int32_t *counter) {
  // The counter climbs from 0 to one past the limit before a yield resets it: with a limit of
  // 100000, calls 1 to 100001 only count and call 100002 yields.
  if (*counter > KTHREAD_SPINLIMIT) {
    sched_yield();
    *counter = 0;
  } else {
    ++*counter;
  }
}

int kthread_started() { return kthread_g.started.load(ACQ); }

int kthread_ismaster() {
  // Start stores master before started, so a caller that reads started as 1 also sees the handle
  // that start wrote.
  return kthread_g.started.load(ACQ) && pthread_equal(kthread_g.master.load(ACQ), pthread_self());
}

int kthread_teamsize() { return kthread_g.teamsize.load(ACQ); }

int kthread_poolsize() { return kthread_g.poolsize.load(ACQ); }

kthread_desc *kthread_register() {
  kthread_state &g = kthread_g;
  pthread_mutex_lock(&g.regmx);
  // Numbers follow the order in which threads get regmx, so a worker's regno may differ from its
  // index in worker[].
  int32_t k = g.regcount.load(RLX);
  kthread_desc *d = &g.desc[k];
  d->regno = k;
  d->ident.store(pthread_self(), REL);
  d->curtask.store(nullptr, REL);
  /* the release publishes the identity to lock-free lookups */
  g.regcount.store(k + 1, REL);
  pthread_mutex_unlock(&g.regmx);
  return d;
}

kthread_desc *kthread_mydesc() {
  kthread_state &g = kthread_g;
  int32_t n = g.regcount.load(ACQ);
  if (n > KTHREAD_MAXDESC) n = KTHREAD_MAXDESC;
  pthread_t self = pthread_self();
  for (int32_t i = 0; i < n; ++i)
    if (pthread_equal(g.desc[i].ident.load(ACQ), self)) return &g.desc[i];
  return nullptr;
}

kthread_task *kthread_curtask() {
  kthread_desc *d = kthread_mydesc();
  if (d) {
    kthread_task *t = d->curtask.load(ACQ);
    if (t) return t;
    printf("\n 111 fatal error do not know the thread");
    fflush(stdout);
    exit(1);
  }
  printf("\n proc_counter=%u 2222 fatal error do not know the thread",
         (unsigned)kthread_g.regcount.load(ACQ));
  fflush(stdout);
  return nullptr;
}

void kthread_putidle(kthread_desc *d) {
  kthread_state &g = kthread_g;
  pthread_mutex_lock(&g.regmx);
  d->link = g.idle;
  g.idle = d;
  g.nidle.fetch_add(1, REL);
  pthread_mutex_unlock(&g.regmx);
}

kthread_desc *kthread_takeidle(int32_t k) {
  kthread_state &g = kthread_g;
  pthread_mutex_lock(&g.regmx);
  kthread_desc *d = nullptr;
  /* prefer the worker that served request k last time */
  for (kthread_desc **p = &g.idle; *p; p = &(*p)->link) {
    if ((*p)->lastreq == k) {
      d = *p;
      *p = d->link;
      break;
    }
  }
  // No idle worker carries k, so the head is taken and tagged with it. After a start all tags are
  // 0 and requests count from 1, so the first region tags its workers and later requests find the
  // same ones while they are idle.
  if (!d && g.idle) {
    d = g.idle;
    g.idle = d->link;
    d->lastreq = k;
  }
  if (d) {
    d->link = nullptr;
    g.nidle.fetch_sub(1, REL);
  }
  pthread_mutex_unlock(&g.regmx);
  return d;
}

kthread_task *kthread_getrec() {
  kthread_state &g = kthread_g;
  pthread_mutex_lock(&g.recmx);
  // Returned records are reused before fresh ones. The largest pool, 54 threads, needs the team
  // record plus 54 member tasks, 55 of the 56 records.
  kthread_task *t = g.freerec;
  if (t) {
    g.freerec = t->freelink;
  } else if (g.nhanded < KTHREAD_MAXTASK) {
    t = &g.rec[g.nhanded++];
  } else {
    printf("More threads in use than allowed need new lib");
    fflush(stdout);
    exit(1);
  }
  t->freelink = nullptr;
  pthread_mutex_unlock(&g.recmx);
  return t;
}

void kthread_putrec(kthread_task *t) {
  kthread_state &g = kthread_g;
  pthread_mutex_lock(&g.recmx);
  kthread_task *team = t->team;
  t->freelink = g.freerec;
  g.freerec = t;
  // The count drops only once the record is on the free list, so a master that reads 0 knows every
  // member's record can be handed out again.
  if (team) team->nmember.fetch_sub(1, REL);
  pthread_mutex_unlock(&g.recmx);
}

void *kthread_worker(void *) {
  kthread_state &g = kthread_g;
  kthread_desc *d = kthread_register();
  kthread_putidle(d);
  for (;;) {
    kthread_task *t;
    int32_t cnt = 0;
    /* spin for a short while, so that back-to-back regions find the worker
     * awake, then sleep: an idle worker that kept spinning would take a
     * processor from the master's serial work and, on a loaded machine,
     * from the other members of the next region */
    while (!(t = d->curtask.load(ACQ))) {
      if (cnt > KTHREAD_SPINLIMIT) {
        pthread_mutex_lock(&g.idlemx);
        // nsleep goes up before the task is checked again, both under idlemx. The hand-out takes
        // idlemx after storing its tasks, so either this check sees the task or the hand-out sees
        // the sleeper and broadcasts. The loop also absorbs wakeups meant for others.
        ++g.nsleep;
        while (!(t = d->curtask.load(ACQ))) pthread_cond_wait(&g.wakecv, &g.idlemx);
        --g.nsleep;
        pthread_mutex_unlock(&g.idlemx);
        break;
      }
      ++cnt;
    }
    // An exit task skips the body but still goes through the barrier, because the master waits
    // there for every member.
    int exittask = g.shutdown.load(ACQ) || !t->fn;
    if (!exittask) t->fn(t->args);
    kthread_barrier(t->thrnum, t->team);
    /* back on the idle list before the record goes: a member count of 0
     * then means the whole team is idle */
    d->curtask.store(nullptr, REL);
    kthread_putidle(d);
    kthread_putrec(t);
    if (exittask) {
      pthread_mutex_lock(&g.regmx);
      // Lowered last, after the record is back: kthread_shutdown waits for this count before it
      // joins and resets the lists.
      g.regcount.store(g.regcount.load(RLX) - 1, REL);
      pthread_mutex_unlock(&g.regmx);
      return nullptr;
    }
  }
}

int kthread_start(int n) {
  kthread_state &g = kthread_g;
  if (n < 2) return 1;
  if (n > KTHREAD_MAXPROCS) n = KTHREAD_MAXPROCS;
  pthread_mutex_lock(&g.statemx);
  if (g.started.load(RLX)) {
    pthread_mutex_unlock(&g.statemx);
    return 0;
  }
  g.master.store(pthread_self(), REL);
  g.started.store(1, REL);

  pthread_attr_init(&g.thrattr);
  pthread_mutexattr_init(&g.mxattr);
  pthread_mutex_lock(&g.recmx);
  g.nhanded = 0;
  g.freerec = nullptr;
  pthread_mutex_unlock(&g.recmx);
  pthread_mutex_lock(&g.regmx);
  g.regcount.store(0, REL);
  g.idle = nullptr;
  g.nidle.store(0, REL);
  for (int i = 0; i <= n && i < KTHREAD_MAXDESC; ++i) {
    kthread_desc *d = &g.desc[i];
    d->ident.store(pthread_t{}, REL);
    d->regno = 0;
    d->link = nullptr;
    d->curtask.store(nullptr, REL);
    d->lastreq = 0;
  }
  g.poolsize.store(n, REL);
  g.teamsize.store(n, REL);
  g.shutdown.store(0, REL);
  pthread_mutex_unlock(&g.regmx);
  kthread_initslots();

  // The caller registers before any worker is created, which gives it number 0.
  kthread_desc *me = kthread_register();
  for (int k = 1; k < n; ++k) {
    if (pthread_create(&g.worker[k], &g.thrattr, kthread_worker,
                       reinterpret_cast<void *>(static_cast<intptr_t>(k))) != 0) {
      fprintf(stderr, "pthread error fail to create slave thread");
      exit(1);
    }
  }
  // Waits until workers are idle as well as registered, since a region that gathers too few is
  // fatal. For n = 4 that means 4 registered and 3 idle.
  int32_t cnt = 0;
  while (g.regcount.load(ACQ) < n || g.nidle.load(ACQ) < n - 1) kthread_spinwait(&cnt);

  // This record stays the master's current task outside regions, so kthread_curtask finds thread
  // number 0 there.
  kthread_task *team = kthread_getrec();
  team->team = nullptr;
  team->thrnum = 0;
  team->nmember.store(0, REL);
  team->fn = nullptr;
  team->args = nullptr;
  team->sense.store(0, REL);
  me->curtask.store(team, REL);
  pthread_mutex_unlock(&g.statemx);
  return 1;
}

void kthread_shutdown() {
  kthread_state &g = kthread_g;
  g.shutdown.store(1, REL);
  kthread_desc *me = kthread_mydesc();
  kthread_task *team = me->curtask.load(ACQ);

  kthread_desc *last;
  // Gathers by pool size, not team size: a team cut from 8 to 2 leaves 6 workers that must exit
  // too.
  const int32_t m = kthread_gather(g.poolsize.load(ACQ), &last);
  team->nmember.store(m, REL);
  team->sense.store(0, REL);
  // The barrier state is reset before the hand-out, as workers read it as soon as they have a
  // task.
  for (int32_t j = 0; j < m; ++j) team->flag[j].store(0, REL);
  kthread_handout(last, team, nullptr, nullptr);
  kthread_barrier(0, team);
  int32_t cnt = 0;
  while (g.regcount.load(ACQ) > 1) kthread_spinwait(&cnt);
  for (int32_t k = 1; k < m; ++k) pthread_join(g.worker[k], nullptr);

  kthread_destroyslots();
  pthread_attr_destroy(&g.thrattr);
  pthread_mutexattr_destroy(&g.mxattr);

  pthread_mutex_lock(&g.regmx);
  me->curtask.store(nullptr, REL);
  g.shutdown.store(0, REL);
  g.teamsize.store(0, REL);
  g.poolsize.store(0, REL);
  g.regcount.store(0, REL);
  g.idle = nullptr;
  g.nidle.store(0, REL);
  pthread_mutex_unlock(&g.regmx);
  pthread_mutex_lock(&g.recmx);
  g.nhanded = 0;
  g.freerec = nullptr;
  pthread_mutex_unlock(&g.recmx);
  g.started.store(0, REL);
  g.master.store(pthread_t{}, REL);
}

void kthread_stop() {
  kthread_state &g = kthread_g;
  pthread_mutex_lock(&g.statemx);
  if (g.started.load(RLX) && pthread_equal(g.master.load(RLX), pthread_self())) kthread_shutdown();
  pthread_mutex_unlock(&g.statemx);
}
