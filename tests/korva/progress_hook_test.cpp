/* The stop tests of the progress hook: host progress function, callback
 * codes, break and time limit. */
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <thread>
#include <vector>

#include "road_script.h"

namespace {

using namespace roads;

using clk = std::chrono::steady_clock;

double threadcpu() {
  struct timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

/* Keeps the calling thread busy for the given seconds of wall time, or of
 * its own processor time. */
void burn(double seconds, bool cpu = false) {
  const auto end = clk::now() + std::chrono::duration<double>(seconds);
  const double cpuend = threadcpu() + seconds;
  volatile double x = 1.0;
  while (cpu ? threadcpu() < cpuend : clk::now() < end)
    for (int k = 0; k < 1000; ++k) x = x * 1.0000001 + 1e-9;
}

class HookTest : public RoadTest {};

TEST_F(HookTest, HostStopsTheRun) {
  HostProgress host;
  host.stopat = KRV_CALLBACK_BEGIN_INTPNT;
  ASSERT_EQ(KRV_putcallbackfunc(env, task, HostProgress::func, &host), 0);
  int seen = -1;
  set(IPM, [&](call &c) { c.inf->trmcode = seen = c.event(0); });
  EXPECT_EQ(optimize(), KRV_RES_TRM_USER_CALLBACK);
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(host.codes, std::vector<int>{KRV_CALLBACK_BEGIN_INTPNT});

  /* registered and read back; NULL switches it off */
  KRVcallbackfunc f = nullptr;
  void *h = nullptr;
  ASSERT_EQ(KRV_getcallbackfunc(env, task, &f, &h), 0);
  EXPECT_EQ(f, HostProgress::func);
  EXPECT_EQ(h, &host);
  ASSERT_EQ(KRV_putcallbackfunc(env, task, nullptr, nullptr), 0);
  EXPECT_EQ(optimize(), 0);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(KRV_putcallbackfunc(env, nullptr, nullptr, nullptr), KRV_RES_ERR_NULL_TASK);
  EXPECT_EQ(KRV_getcallbackfunc(env, nullptr, &f, &h), KRV_RES_ERR_NULL_TASK);
  EXPECT_EQ(KRV_putctrlcfunc(nullptr, nullptr, nullptr), KRV_RES_ERR_NULL_ENV);
}

TEST_F(HookTest, CallbackCodes) {
  /* event -> code; 11 has no producer and 20, 21 and everything above
   * 17 but the basis-identification ones become 28 */
  const int want[30] = {3,  4,  4,  6,  7,  8,  8,  10, 14, 17, 17, 18, 19, 20, 16,
                        0,  1,  2,  28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28};
  for (int e = 0; e < 30; ++e) EXPECT_EQ(KRV_callbackcode(e), want[e]) << e;
  EXPECT_EQ(KRV_callbackcode(-1), 28);

  /* what a host sees from a run that raises every event */
  HostProgress host;
  ASSERT_EQ(KRV_putcallbackfunc(env, task, HostProgress::func, &host), 0);
  set(IPM, [](call &c) {
    for (int e = 0; e <= 22; ++e)
      if (e != 11) c.event(e, e == 1 || e == 17 ? c.inf : nullptr);
    c.event(28, c.inf);
  });
  ASSERT_EQ(optimize(), 0);
  const std::vector<int> seen = {3,  4,  4,  6,  7,  8,  8,  10, 14, 17, 17, 19, 20, 16,
                                 0,  1,  2,  28, 28, 28, 28, 28, 28};
  EXPECT_EQ(host.codes, seen);
  for (int code : host.codes) EXPECT_NE(code, KRV_CALLBACK_PRIMAL_SIMPLEX);

  /* the simplex's own events */
  host.codes.clear();
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_PRIMAL_SIMPLEX), 0);
  set(SIM, [](call &c) {
    c.event(20);
    c.event(21, c.inf);
  });
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(host.codes, (std::vector<int>{28, 28}));
}

TEST_F(HookTest, BreakFunctionStopsTheRun) {
  int brk = 1;
  ASSERT_EQ(KRV_putctrlcfunc(env, [](void *h) { return *static_cast<int *>(h); }, &brk), 0);
  int seen = -1;
  set(IPM, [&](call &c) { c.inf->trmcode = seen = c.event(1, c.inf); });
  /* not asked while the parameter is off */
  EXPECT_EQ(optimize(), 0);
  EXPECT_EQ(seen, 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_CHECK_CTRL_C, KRV_ON), 0);
  EXPECT_EQ(optimize(), KRV_RES_TRM_USER_BREAK);
  EXPECT_EQ(seen, 6);
  EXPECT_EQ(env->ctrlcset, 1) << "the console handler is installed once per environment";
  brk = 0;
  EXPECT_EQ(optimize(), 0);
  env->ctrlcfunc = nullptr;
}

/* The limit is the request's wall time: events 0.2 s apart under a 0.5 s
 * limit stop at the first after 0.5 s, while the processor time of the
 * sleeping request stays near 0. */
TEST_F(HookTest, TimeLimitOnWallTime) {
  ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_OPTIMIZER_MAX_TIME, 0.5), 0);
  std::vector<double> at;
  clk::time_point start;
  set(IPM, [&](call &c) {
    start = clk::now();
    int a = 0;
    for (int k = 0; k < 10 && a == 0; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      c.inf->iter = k;
      a = c.event(1, c.inf);
      at.push_back(std::chrono::duration<double>(clk::now() - start).count());
    }
    c.inf->trmcode = a;
  });
  EXPECT_EQ(optimize(), KRV_RES_TRM_MAX_TIME);
  ASSERT_GE(at.size(), 3u);
  EXPECT_GT(at.back(), 0.5);
  EXPECT_LT(at[at.size() - 2], 0.5 + 0.1) << "it went on after the limit";
  EXPECT_LT(task->dinf[KRV_DINF_OPTIMIZER_CPUTIME], 0.5);

  /* 0 and the default -1 never stop */
  for (double limit : {0.0, -1.0}) {
    ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_OPTIMIZER_MAX_TIME, limit), 0);
    task->reqstart = -1.0e9;
    EXPECT_EQ(KRV_progresshook(task, 1), 0);
  }
}

/* A request that used 2 s of processor time leaves its time in the
 * information item; the next request under a 1 s limit is not stopped at
 * its first event for it. */
TEST_F(HookTest, TimeLimitIgnoresThePreviousRequest) {
  set(IPM, [](call &c) {
    burn(2.0, true);
    c.event(1, c.inf);
  });
  ASSERT_EQ(optimize(), 0);
  ASSERT_GE(task->dinf[KRV_DINF_OPTIMIZER_CPUTIME], 1.99);
  ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_OPTIMIZER_MAX_TIME, 1.0), 0);
  double cpuseen = 0.0;
  int first = -1;
  set(IPM, [&](call &c) {
    cpuseen = task->dinf[KRV_DINF_OPTIMIZER_CPUTIME];
    c.inf->trmcode = first = c.event(0);
  });
  EXPECT_EQ(optimize(), 0);
  EXPECT_EQ(first, 0);
  EXPECT_GE(cpuseen, 1.5) << "the item still holds the previous request's time";
}

/* Four threads busy for 1 s under a 2 s limit: about 4 s of processor
 * time, 1 s of wall time: not stopped. */
TEST_F(HookTest, TimeLimitIsNotTheSumOfThreads) {
  ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_OPTIMIZER_MAX_TIME, 2.0), 0);
  int answer = -1;
  set(IPM, [&](call &c) {
    std::vector<std::thread> team;
    for (int t = 0; t < 4; ++t) team.emplace_back([] { burn(1.0); });
    for (auto &t : team) t.join();
    c.inf->trmcode = answer = c.event(1, c.inf);
  });
  EXPECT_EQ(optimize(), 0);
  EXPECT_EQ(answer, 0);
}

}  // namespace
