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

namespace {

/* min t  s.t.  sum_i x_i² <= t²,  x_0 - x_1 <= 100,  A x = b (5 rows),
 * x_i in [-10, 10], t >= 0: a cone group, so the factor takes the group
 * path. */
void buildcone(KRVenv_t env, KRVtask_t task) {
  const int nx = 20, n = nx + 1, m = 7;
  KRV_append(env, task, 1, m);
  KRV_append(env, task, 0, n);
  const int t = nx;
  const double one = 1.0;
  KRV_putclist(env, task, 1, &t, &one);
  for (int j = 0; j < nx; ++j) KRV_putbound(env, task, 0, j, KRV_BK_RA, -10.0, 10.0);
  KRV_putbound(env, task, 0, t, KRV_BK_LO, 0.0, KRV_INFINITY);
  /* row 0: the cone; row 1: t + x_0 <= 100; rows 2..6: sparse equalities */
  std::vector<int> qi, qj;
  std::vector<double> qv;
  for (int j = 0; j < nx; ++j) qi.push_back(j), qj.push_back(j), qv.push_back(2.0);
  qi.push_back(t), qj.push_back(t), qv.push_back(-2.0);
  KRV_putqconk(env, task, 0, (int)qi.size(), qi.data(), qj.data(), qv.data());
  KRV_putbound(env, task, 1, 0, KRV_BK_UP, -KRV_INFINITY, 0.0);
  KRV_putaij(env, task, 1, 0, 1.0);
  KRV_putaij(env, task, 1, 1, -1.0);
  KRV_putbound(env, task, 1, 1, KRV_BK_UP, -KRV_INFINITY, 100.0);
  for (int k = 2; k < m; ++k) {
    double b = 0.0;
    for (int j = 0; j < nx; ++j) {
      if ((j * 7 + k * 3) % 5 > 1) continue;
      const double v = 1.0 + ((j + 2 * k) % 4);
      KRV_putaij(env, task, k, j, v);
      b += v * (0.1 * ((j % 5) - 2));
    }
    KRV_putbound(env, task, 1, k, KRV_BK_FX, b, b);
  }
  KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_QCONE);
}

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
    buildcone(env, task);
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
