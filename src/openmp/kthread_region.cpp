/* Parallel regions: team size, opening a region, and the barrier that ends
 * it. */
#include <pthread.h>

#include <cstdio>

#include "openmp/kthread_int.h"

static constexpr auto ACQ = std::memory_order_acquire;
static constexpr auto REL = std::memory_order_release;

void ompc_set_num_threads(int n) {
  kthread_state &g = kthread_g;
  if (n <= 0) return;
  kthread_task *t = kthread_curtask();
  if (!t || t->thrnum != 0) return;
  int32_t poolsize = g.poolsize.load(ACQ);
  if (n > poolsize) {
    printf("set fail: %d exceeds max parallel number %d\n", n, (int)poolsize);
    kthread_fatal("ompc_set_num_threads");
  }
  pthread_mutex_lock(&g.regmx);
  g.teamsize.store(n, REL);
  pthread_mutex_unlock(&g.regmx);
}

void kthread_barrier(int32_t thrnum, kthread_task *team) {
  if (!team) return;
  /* the sense is read before the own flag is set */
  int32_t sense = 1 - team->sense.load(ACQ);
  int32_t m = team->nmember.load(ACQ);
  int32_t cnt = 0;
  if (thrnum == 0) {
    for (int32_t j = 1; j < m; ++j)
      while (team->flag[j].load(ACQ) != sense) kthread_spinwait(&cnt);
    team->sense.store(sense, REL);
  } else {
    team->flag[thrnum].store(sense, REL);
    while (team->sense.load(ACQ) != sense) kthread_spinwait(&cnt);
  }
}

int32_t kthread_gather(int32_t n, kthread_desc **last) {
  *last = nullptr;
  int32_t m = 1;
  for (int32_t k = 1; k < n; ++k) {
    kthread_desc *w = kthread_takeidle(k);
    if (!w) break;
    w->link = *last;
    *last = w;
    ++m;
  }
  return m;
}

void kthread_handout(kthread_desc *last, kthread_task *team, kthread_fn fn, void *args) {
  int32_t j = 1;
  for (kthread_desc *w = last; w;) {
    kthread_desc *next = w->link; /* the worker reuses its link once it runs */
    kthread_task *t = kthread_getrec();
    t->fn = fn;
    t->args = args;
    t->team = team;
    t->thrnum = j++;
    w->curtask.store(t, REL);
    w = next;
  }
  /* a worker checks its task under idlemx before it sleeps, so one that
   * missed the stores above is counted here */
  kthread_state &g = kthread_g;
  pthread_mutex_lock(&g.idlemx);
  if (g.nsleep > 0) pthread_cond_broadcast(&g.wakecv);
  pthread_mutex_unlock(&g.idlemx);
}

void kthread_parallel(kthread_fn fn, void *args) {
  kthread_state &g = kthread_g;
  int32_t n = g.teamsize.load(ACQ);
  kthread_desc *me = kthread_mydesc();
  if (!me) kthread_fatal("unknown proc is running");
  kthread_task *team = me->curtask.load(ACQ);

  /* gather the workers; the chain runs from the last gathered back */
  kthread_desc *last;
  const int32_t m = kthread_gather(n, &last);
  if (m != n) kthread_fatal("region short of threads");
  g.nregion.fetch_add(1, std::memory_order_acq_rel);

  /* every earlier region has ended (member count 0), so the reset is safe */
  team->nmember.store(m, REL);
  team->fn = fn;
  team->args = args;
  team->sense.store(0, REL);
  for (int32_t j = 0; j < m; ++j) team->flag[j].store(0, REL);

  kthread_handout(last, team, fn, args);

  kthread_task *own = kthread_getrec();
  own->fn = fn;
  own->args = args;
  own->team = team;
  own->thrnum = 0;
  me->curtask.store(own, REL);
  fn(args);
  kthread_barrier(0, team);
  me->curtask.store(team, REL);
  kthread_putrec(own);

  int32_t cnt = 0;
  while (team->nmember.load(ACQ) != 0) kthread_spinwait(&cnt);
}

int64_t kthread_regioncount() { return kthread_g.nregion.load(std::memory_order_acquire); }

void kthread_run(int flag, kthread_fn fn, void *args) {
  if (flag) {
    kthread_parallel(fn, args);
    return;
  }
  kthread_curtask();
  fn(args);
}
