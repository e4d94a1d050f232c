/* How a run of the QC road ends: iteration limits, the host's answer at
 * the start, at an iteration report and inside a factorization, the time
 * limit and the break there, and memory that runs out at any allocation. */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "kfac/chfactor.h"
#include "korva/task_fixture.h"
#include "qc_cone.h"

namespace {

struct Host {
  std::vector<int> codes;
  int stopcode = -1; /* answer nonzero at the stopat-th call of this code */
  int stopat = 0;
  int seen = 0;
  /* at the first code 8: 1 waits past the time limit, 2 arms the break */
  int arm = 0;
  bool armed = false;
};

int brk(void *h) { return static_cast<Host *>(h)->armed ? 1 : 0; }

int hostfn(KRVenv_t, KRVtask_t, void *h, int code) {
  Host *s = static_cast<Host *>(h);
  s->codes.push_back(code);
  if (code == KRV_CALLBACK_CONIC && s->arm && ++s->seen == 1) {
    if (s->arm == 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s->armed = s->arm == 2;
    return 0;
  }
  if (code == s->stopcode && ++s->seen == s->stopat) return 1;
  return 0;
}

int count(const Host &h, int code) {
  int c = 0;
  for (int x : h.codes) c += x == code;
  return c;
}

double fakenow = 0.0;
double fakeclock() { return fakenow += 1.0; }

class QcEndings : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    /* the head out of A: the cone group alone on the group path */
    qccone::build(env, task, 20, 5, 0);
  }
  int run(Host *h) {
    KRV_putcallbackfunc(env, task, hostfn, h);
    return KRV_optimize(env, task);
  }
  bool written() const { return task->soldef[KRV_SOL_ITR] != 0; }
};

TEST_F(QcEndings, IterationLimits) {
  Host h;
  KRV_putintparam(env, task, KRV_IPAR_INTPNT_MAX_ITERATIONS, 0);
  EXPECT_EQ(run(&h), KRV_RES_TRM_MAX_ITERATIONS);
  EXPECT_EQ(count(h, KRV_CALLBACK_CONIC), 1);
  int prosta = -1, solsta = -1;
  std::vector<double> xx(21, 1.0);
  ASSERT_EQ(KRV_getsolution(env, task, KRV_SOL_ITR, &prosta, &solsta, nullptr, nullptr, nullptr,
                            nullptr, xx.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
            0);
  EXPECT_EQ(prosta, 0);
  EXPECT_EQ(solsta, 0);
  for (double v : xx) EXPECT_EQ(v, 0.0);
  Host h3;
  KRV_putintparam(env, task, KRV_IPAR_INTPNT_MAX_ITERATIONS, 3);
  EXPECT_EQ(run(&h3), KRV_RES_TRM_MAX_ITERATIONS);
  /* the problem itself solves */
  Host hs;
  KRV_putintparam(env, task, KRV_IPAR_INTPNT_MAX_ITERATIONS, 400);
  EXPECT_EQ(run(&hs), 0);
}

TEST_F(QcEndings, HostAnswerAtTheStartAndAtAReport) {
  {
    Host h;
    h.stopcode = KRV_CALLBACK_CONIC, h.stopat = 3;
    EXPECT_EQ(run(&h), KRV_RES_TRM_USER_CALLBACK);
    EXPECT_FALSE(written());
    EXPECT_EQ(count(h, KRV_CALLBACK_CONIC), 3);
    EXPECT_EQ(count(h, KRV_CALLBACK_END_CONIC), 1);
    EXPECT_EQ(h.codes.back(), KRV_CALLBACK_END_CONIC);
  }
  {
    Host h;
    h.stopcode = KRV_CALLBACK_BEGIN_CONIC, h.stopat = 1;
    EXPECT_EQ(run(&h), KRV_RES_TRM_USER_CALLBACK);
    EXPECT_FALSE(written());
    EXPECT_EQ(count(h, KRV_CALLBACK_CONIC), 0);
  }
}

/* With a clock that moves one second per reading and a callback
 * frequency of 0.3 s the factor asks the host from inside every
 * factorization; the first such call comes before the first iteration
 * report. */
TEST_F(QcEndings, StopsInsideAFactorization) {
  chfac_putwallclock(fakeclock);
  KRV_putdouparam(env, task, KRV_DPAR_CALLBACK_FREQ, 0.3);
  KRV_putintparam(env, task, KRV_IPAR_CHECK_CTRL_C, 1);
  Host plain;
  EXPECT_EQ(run(&plain), 0);
  const int iters = task->iinf[KRV_IINF_INTPNT_ITER];
  /* one report per iteration and one at the end, the rest from the factor */
  EXPECT_GT(count(plain, KRV_CALLBACK_CONIC), iters + 2);
  struct Case {
    int arm, stopat, rc;
  };
  for (const Case &c : {Case{1, 0, KRV_RES_TRM_MAX_TIME}, Case{2, 0, KRV_RES_TRM_USER_BREAK},
                        Case{0, 1, KRV_RES_TRM_USER_CALLBACK}}) {
    SCOPED_TRACE(c.rc);
    task->soldef[KRV_SOL_ITR] = 0;
    Host h;
    h.arm = c.arm;
    /* a limit the start passes and the wait at the first factor call does not */
    KRV_putdouparam(env, task, KRV_DPAR_OPTIMIZER_MAX_TIME, c.arm == 1 ? 0.1 : -1.0);
    KRV_putctrlcfunc(env, brk, &h);
    if (c.stopat) h.stopcode = KRV_CALLBACK_CONIC, h.stopat = c.stopat;
    EXPECT_EQ(run(&h), c.rc);
    EXPECT_FALSE(written());
    EXPECT_EQ(count(h, KRV_CALLBACK_END_CONIC), 1);
    EXPECT_LE(count(h, KRV_CALLBACK_CONIC), 2);
  }
  KRV_putdouparam(env, task, KRV_DPAR_OPTIMIZER_MAX_TIME, -1.0);
  KRV_putctrlcfunc(env, nullptr, nullptr);
  chfac_putwallclock(nullptr);
}

/* Every allocation of a run failing in turn: out of memory with nothing
 * written, or a run that still ends optimal (a missing best-point store);
 * never a lost block. */
TEST_F(QcEndings, AllocationFailureAtEveryCall) {
  /* a first run makes the storage the task keeps for its solutions */
  ASSERT_EQ(KRV_optimize(env, task), 0);
  int r = -1, failures = 0;
  bool hit = true;
  for (long k = 1; k < 20000 && hit; ++k) {
    task->soldef[KRV_SOL_ITR] = 0;
    const long live = testalloc::live();
    const long at = testalloc::calls() + k;
    testalloc::fail_at() = at;
    r = KRV_optimize(env, task);
    testalloc::fail_at() = 0;
    hit = testalloc::calls() >= at;
    ASSERT_TRUE(r == 0 || r == KRV_RES_ERR_SPACE) << k << " " << r;
    EXPECT_EQ(testalloc::live(), live) << k;
    if (r != 0) {
      ++failures;
      EXPECT_FALSE(written()) << k;
    } else {
      int prosta = -1, solsta = -1;
      KRV_getsolution(env, task, KRV_SOL_ITR, &prosta, &solsta, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      EXPECT_EQ(solsta, KRV_SOL_STA_OPTIMAL) << k;
    }
  }
  EXPECT_EQ(r, 0);
  EXPECT_GT(failures, 10);
}

}  // namespace
