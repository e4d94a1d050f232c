/* Thread pool, parallel regions, locks and the thread-count glue. */
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "openmp/kthread_int.h"
#include "openmp/ompc_prvector.h"

namespace {

/* Threads of this process, from /proc. */
int live_threads() {
  DIR *d = opendir("/proc/self/task");
  if (!d) return -1;
  int n = 0;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

/* Stops whatever pool a failed check left behind. */
struct PoolGuard {
  ~PoolGuard() { kthread_stop(); }
};

/* What each member of a region saw. */
struct Census {
  std::atomic<int> calls[KTHREAD_MAXDESC];
  std::atomic<int> numthreads[KTHREAD_MAXDESC];
  std::atomic<pthread_t> who[KTHREAD_MAXDESC];
  std::atomic<int> bad{0}; /* thread numbers out of range */
  Census() {
    for (int i = 0; i < KTHREAD_MAXDESC; ++i) {
      calls[i] = 0;
      numthreads[i] = -1;
      who[i] = pthread_t{};
    }
  }
};

void census_body(void *arg) {
  Census *c = static_cast<Census *>(arg);
  int r = kopenmp_threadnum();
  if (r < 0 || r >= KTHREAD_MAXDESC) {
    c->bad++;
    return;
  }
  c->calls[r]++;
  c->numthreads[r] = kopenmp_numthreads();
  c->who[r] = pthread_self();
}

/* Checks one region of a team of t on the running pool. */
void expect_region(int t, Census &c) {
  kthread_parallel(census_body, &c);
  EXPECT_EQ(c.bad.load(), 0);
  for (int r = 0; r < KTHREAD_MAXDESC; ++r) {
    EXPECT_EQ(c.calls[r].load(), r < t ? 1 : 0) << "thread number " << r << " of " << t;
    if (r < t) {
      EXPECT_EQ(c.numthreads[r].load(), r == 0 ? t : 1) << "thread number " << r;
    }
  }
  EXPECT_TRUE(pthread_equal(c.who[0].load(), pthread_self())) << "thread 0 is the master";
  /* the region returns only once every worker is idle again */
  EXPECT_EQ(kthread_g.nidle.load(), kthread_poolsize() - 1);
}

TEST(Kopenmp, WithoutPoolNothingStarts) {
  int before = live_threads();
  EXPECT_EQ(kopenmp_setnumthreads(0), 1);
  EXPECT_EQ(kopenmp_setnumthreads(1), 1);
  EXPECT_EQ(kopenmp_setnumthreads(-5), 1);
  EXPECT_EQ(kthread_start(1), 1);
  EXPECT_EQ(kthread_start(0), 1);
  EXPECT_FALSE(kthread_started());
  EXPECT_EQ(kopenmp_numthreads(), 1);
  EXPECT_EQ(kopenmp_threadnum(), 0);
  EXPECT_EQ(live_threads(), before);
}

TEST(Pool, TeamRunsEachThreadNumberOnce) {
  PoolGuard guard;
  for (int t = 1; t <= 15; ++t) {
    SCOPED_TRACE("team of " + std::to_string(t));
    /* a team of 1 is a running pool whose team size was lowered to 1 */
    ASSERT_EQ(kopenmp_setnumthreads(t < 2 ? 2 : t), t < 2 ? 2 : t);
    if (t == 1) ompc_set_num_threads(1);
    EXPECT_EQ(kopenmp_numthreads(), t);
    EXPECT_EQ(kopenmp_threadnum(), 0);
    for (int rep = 0; rep < 3; ++rep) {
      Census c;
      expect_region(t, c);
    }
    EXPECT_EQ(kopenmp_setnumthreads(1), 1);
    EXPECT_FALSE(kthread_started());
  }
}

TEST(Pool, SameWorkerServesSameThreadNumber) {
  PoolGuard guard;
  ASSERT_EQ(kopenmp_setnumthreads(6), 6);
  Census first, second;
  expect_region(6, first);
  expect_region(6, second);
  for (int r = 0; r < 6; ++r)
    EXPECT_TRUE(pthread_equal(first.who[r].load(), second.who[r].load())) << "thread number " << r;
  /* different members really are different threads */
  for (int r = 1; r < 6; ++r)
    EXPECT_FALSE(pthread_equal(first.who[r].load(), first.who[0].load()));
  kthread_stop();
}

TEST(Pool, LoweredAndRaisedTeamSizes) {
  PoolGuard guard;
  ASSERT_EQ(kopenmp_setnumthreads(8), 8);
  const int sizes[] = {3, 8, 1, 5, 2, 8};
  for (int t : sizes) {
    SCOPED_TRACE("team of " + std::to_string(t));
    EXPECT_EQ(kopenmp_setnumthreads(t), t == 1 ? 1 : t);
    if (t == 1) break; /* a count of 1 stops the pool */
    EXPECT_EQ(kopenmp_numthreads(), t);
    Census c;
    expect_region(t, c);
  }
  EXPECT_FALSE(kthread_started());
}

/* A counter-chunk region: each member takes chunks from a shared next index
 * under lock slot 0 and marks the items of its chunks. */
struct ChunkFrame {
  int32_t t, n;
  int32_t next;                 /* guarded by lock slot 0 */
  std::atomic<int> *marks;      /* marks[n] */
  std::atomic<int> *bymember;   /* bymember[t]: items taken by each member */
};

void chunk_body(void *arg) {
  ChunkFrame *f = static_cast<ChunkFrame *>(arg);
  int r = kopenmp_threadnum();
  kthread_lock_t *lk = kthread_lockaddr(0);
  for (;;) {
    kthread_lock(lk);
    int32_t e = f->next;
    int32_t c = par_chunk(f->n, e, f->t);
    f->next = e + c;
    kthread_unlock(lk);
    if (c == 0) break;
    for (int32_t i = e; i < e + c; ++i) f->marks[i]++;
    f->bymember[r] += c;
  }
}

TEST(Pool, CounterChunksCoverEveryItemOnce) {
  PoolGuard guard;
  const int teams[] = {2, 4, 8, 15};
  const int32_t counts[] = {0, 1, 7, 100, 12345};
  for (int t : teams) {
    ASSERT_EQ(kopenmp_setnumthreads(t), t);
    for (int32_t n : counts) {
      SCOPED_TRACE("team " + std::to_string(t) + ", items " + std::to_string(n));
      std::vector<std::atomic<int>> marks(n);
      std::vector<std::atomic<int>> bymember(t);
      for (auto &m : marks) m = 0;
      for (auto &m : bymember) m = 0;
      ChunkFrame f{t, n, 0, marks.data(), bymember.data()};
      kthread_parallel(chunk_body, &f);
      int wrong = 0;
      for (int32_t i = 0; i < n; ++i) wrong += marks[i].load() != 1;
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(f.next, n);
      int total = 0;
      for (auto &m : bymember) total += m.load();
      EXPECT_EQ(total, n);
    }
    EXPECT_EQ(kopenmp_setnumthreads(1), 1);
  }
}

/* Every member adds to a plain counter under one lock. */
enum LockKind { SLOT0, SLOT59, GLOBAL, ONDEMAND };
struct LockFrame {
  LockKind kind;
  kthread_lock_t *made; /* the on-demand lock */
  long counter;
};

void lock_body(void *arg) {
  LockFrame *f = static_cast<LockFrame *>(arg);
  for (int i = 0; i < 2000; ++i) {
    switch (f->kind) {
      case SLOT0: kthread_lock(kthread_lockaddr(0)); break;
      case SLOT59: kthread_lock(kthread_lockaddr(59)); break;
      case GLOBAL: kthread_globallock(); break;
      case ONDEMAND: kthread_lockset(&f->made); break;
    }
    long v = f->counter;
    f->counter = v + 1;
    switch (f->kind) {
      case SLOT0: kthread_unlock(kthread_lockaddr(0)); break;
      case SLOT59: kthread_unlock(kthread_lockaddr(59)); break;
      case GLOBAL: kthread_globalunlock(); break;
      case ONDEMAND: kthread_lockunset(&f->made); break;
    }
  }
  kthread_flush();
}

TEST(Thread, LocksSerializeSharedUpdates) {
  PoolGuard guard;
  ASSERT_EQ(kopenmp_setnumthreads(6), 6);
  const LockKind kinds[] = {SLOT0, SLOT59, GLOBAL, ONDEMAND};
  for (LockKind k : kinds) {
    SCOPED_TRACE("lock kind " + std::to_string(k));
    LockFrame f{k, nullptr, 0};
    if (k == ONDEMAND) {
      kthread_lockinit(&f.made);
      ASSERT_NE(f.made, nullptr);
    }
    kthread_parallel(lock_body, &f);
    EXPECT_EQ(f.counter, 6 * 2000);
    if (k == ONDEMAND) {
      kthread_lockdestroy(&f.made);
      EXPECT_EQ(f.made, nullptr);
      kthread_lockdestroy(&f.made); /* a second destroy does nothing */
    }
  }
  EXPECT_NE(kthread_lockaddr(0), kthread_lockaddr(59));
  kthread_stop();
}

TEST(Thread, RunOnCallerOrOnTeam) {
  PoolGuard guard;
  ASSERT_EQ(kopenmp_setnumthreads(4), 4);
  Census alone;
  kthread_run(0, census_body, &alone);
  EXPECT_EQ(alone.calls[0].load(), 1);
  for (int r = 1; r < KTHREAD_MAXDESC; ++r) EXPECT_EQ(alone.calls[r].load(), 0);
  Census team;
  kthread_run(1, census_body, &team);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(team.calls[r].load(), 1);
  kthread_stop();
}

/* Sum of squares of 1 … n, exact in doubles for the sizes used here. */
double squares(int32_t n) {
  double s = 0;
  for (int32_t i = 1; i <= n; ++i) s += double(i) * double(i);
  return s;
}

TEST(Pool, SecondHostThreadComputesAlone) {
  PoolGuard guard;
  const int32_t n = 200000;
  std::vector<double> x(n);
  for (int32_t i = 0; i < n; ++i) x[i] = i + 1;
  const double ref = squares(n);
  ASSERT_EQ(kopenmp_setnumthreads(4), 4);

  std::atomic<bool> done{false};
  int other_set = -1, other_num = -1, other_use = -1, other_start = -1;
  double other_sum = 0;
  std::thread other([&] {
    other_set = kopenmp_setnumthreads(4);
    other_num = kopenmp_numthreads();
    other_use = par_use(1, n);
    other_start = kthread_start(3);
    kthread_stop(); /* not the master: no effect */
    other_sum = par_rvec_sumsq(n, x.data());
    done = true;
  });
  /* the master keeps computing on its pool meanwhile */
  int rounds = 0;
  while (!done.load() || rounds < 3) {
    EXPECT_NEAR(par_rvec_sumsq(n, x.data()), ref, 1e-14 * ref);
    ++rounds;
  }
  other.join();
  EXPECT_EQ(other_set, 0);
  EXPECT_EQ(other_num, 1);
  EXPECT_EQ(other_use, 0);
  EXPECT_EQ(other_start, 0);
  EXPECT_EQ(other_sum, ref); /* serial on its own thread */
  EXPECT_TRUE(kthread_started());
  EXPECT_EQ(kopenmp_numthreads(), 4);
  Census c;
  expect_region(4, c);
  EXPECT_EQ(kopenmp_setnumthreads(1), 1);
}

TEST(Pool, OtherThreadAskingItsNumberIsToldZero) {
  PoolGuard guard;
  ASSERT_EQ(kopenmp_setnumthreads(3), 3);
  int num = -1;
  ::testing::internal::CaptureStdout();
  std::thread other([&] { num = kopenmp_threadnum(); });
  other.join();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(num, 0);
  EXPECT_EQ(out, "\n proc_counter=3 2222 fatal error do not know the thread");
  kthread_stop();
}

TEST(Pool, StopJoinsEveryWorkerAndRestartWorks) {
  PoolGuard guard;
  /* a sanitizer starts a helper thread with the first thread; let it */
  std::thread([] {}).join();
  int before = live_threads();
  ASSERT_EQ(kopenmp_setnumthreads(8), 8);
  EXPECT_EQ(live_threads(), before + 7);
  ompc_set_num_threads(3); /* stop after a lowered team size */
  Census c;
  expect_region(3, c);
  EXPECT_EQ(kopenmp_setnumthreads(1), 1);
  EXPECT_FALSE(kthread_started());
  EXPECT_EQ(kopenmp_numthreads(), 1);
  EXPECT_EQ(kopenmp_threadnum(), 0);
  EXPECT_EQ(live_threads(), before);
  /* a restart, on another host thread this time */
  std::thread other([&] {
    EXPECT_EQ(kopenmp_setnumthreads(5), 5);
    Census d;
    expect_region(5, d);
    kthread_stop();
  });
  other.join();
  EXPECT_FALSE(kthread_started());
  EXPECT_EQ(live_threads(), before);
}

TEST(Pool, LargestPoolAndRequestsAboveIt) {
  PoolGuard guard;
  EXPECT_EQ(kopenmp_setnumthreads(KTHREAD_MAXPROCS), KTHREAD_MAXPROCS);
  Census c;
  expect_region(KTHREAD_MAXPROCS, c);
  /* more than the pool holds: the team stays at the pool's size */
  EXPECT_EQ(kopenmp_setnumthreads(KTHREAD_MAXPROCS + 1), KTHREAD_MAXPROCS);
  kthread_stop();
  EXPECT_EQ(kopenmp_setnumthreads(55), KTHREAD_MAXPROCS);
  EXPECT_EQ(kthread_poolsize(), KTHREAD_MAXPROCS);
  kthread_stop();
  ASSERT_EQ(kopenmp_setnumthreads(4), 4);
  EXPECT_EQ(kopenmp_setnumthreads(9), 4); /* a running pool does not grow */
  kthread_stop();
}

/* ---- process exits ---- */

class PoolDeath : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void nop_body(void *) {}

TEST_F(PoolDeath, RegionFromUnregisteredThread) {
  EXPECT_EXIT(
      {
        kopenmp_setnumthreads(3);
        std::thread other([] { kthread_parallel(nop_body, nullptr); });
        other.join();
      },
      ::testing::ExitedWithCode(1), "FATAL PARALLEL FAULT: unknown proc is running\n");
}

TEST_F(PoolDeath, TeamSizeAbovePoolSize) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        kopenmp_setnumthreads(4);
        ompc_set_num_threads(9);
      },
      ::testing::ExitedWithCode(1),
      "set fail: 9 exceeds max parallel number 4\n(.|\n)*FATAL PARALLEL FAULT: ompc_set_num_threads\n");
}

TEST_F(PoolDeath, NullLock) {
  EXPECT_EXIT(kthread_lock(nullptr), ::testing::ExitedWithCode(1), "");
}

TEST_F(PoolDeath, LockSlotOutsideTheSlots) {
  const int bad[] = {-1, KTHREAD_MAXLOCK};
  for (int i : bad) {
    EXPECT_EXIT(
        {
          dup2(2, 1);
          kthread_lockaddr(i);
        },
        ::testing::ExitedWithCode(1), "Assertion failed");
  }
}

TEST_F(PoolDeath, TaskRecordsRunOut) {
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        kopenmp_setnumthreads(2);
        /* the team record is the first; the 57th record is one too many */
        for (int i = 1; i < KTHREAD_MAXTASK; ++i) kthread_getrec();
        fprintf(stderr, "all %d records handed out\n", KTHREAD_MAXTASK);
        kthread_getrec();
      },
      ::testing::ExitedWithCode(1),
      "all 56 records handed out\nMore threads in use than allowed need new lib");
}

}  // namespace
