/* The thread count of a run: the pool around it and the number reported. */
#include <atomic>
#include <thread>

#include "korva/korvasys.h"
#include "openmp/kopenmp.h"
#include "openmp/kthread.h"
#include "task_fixture.h"

namespace {

class ThreadsTest : public TaskTest {
 protected:
  void TearDown() override {
    KRV_resetthreads();
    TaskTest::TearDown();
  }
  int reported() {
    int n = -1;
    EXPECT_EQ(KRV_getintinf(env, task, KRV_IINF_NUM_PROCESSORS, &n), 0);
    return n;
  }
};

TEST_F(ThreadsTest, PoolOfTheRequestedSizeAndBack) {
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 4), 0);
  ASSERT_FALSE(kthread_started());
  KRV_setthreads(task);
  EXPECT_TRUE(kthread_ismaster());
  EXPECT_EQ(kthread_poolsize(), 4);
  EXPECT_EQ(kopenmp_numthreads(), 4);
  EXPECT_EQ(reported(), 4);
  EXPECT_EQ(KRV_resetthreads(), 1);
  EXPECT_FALSE(kthread_started());
  EXPECT_EQ(kopenmp_numthreads(), 1);
  EXPECT_EQ(KRV_resetthreads(), 1); /* nothing left to stop */
}

TEST_F(ThreadsTest, OneThreadOrLessStartsNoPool) {
  for (int n : {1, 0, -5}) {
    task->iparval[KRV_IPAR_NUM_PROCESSORS] = n; /* below the parameter's bound on purpose */
    task->iinf[KRV_IINF_NUM_PROCESSORS] = 99;
    KRV_setthreads(task);
    EXPECT_FALSE(kthread_started()) << n;
    EXPECT_EQ(reported(), 1) << n;
  }
}

TEST_F(ThreadsTest, PoolHeldElsewhereLeavesTheRunAlone) {
  std::atomic<int> stage{0};
  int other_threads = 0;
  std::thread holder([&] {
    other_threads = kopenmp_setnumthreads(2);
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
    kopenmp_setnumthreads(1);
  });
  while (stage.load() != 1) std::this_thread::yield();
  ASSERT_EQ(other_threads, 2);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 4), 0);
  KRV_setthreads(task);
  EXPECT_FALSE(kthread_ismaster());
  EXPECT_EQ(kopenmp_numthreads(), 1);
  EXPECT_EQ(reported(), 1); /* the threads this run really has */
  /* the reset does not touch a pool this thread does not hold */
  EXPECT_EQ(KRV_resetthreads(), 1);
  EXPECT_TRUE(kthread_started());
  stage = 2;
  holder.join();
  EXPECT_FALSE(kthread_started());
  /* once free, the pool is this run's */
  KRV_setthreads(task);
  EXPECT_EQ(reported(), 4);
  EXPECT_EQ(KRV_resetthreads(), 1);
}

}  // namespace
