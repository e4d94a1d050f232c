/* How runs of the linear front end end: the driver's answers at the
 * start, in the loop and to break polls inside an ordering or a
 * factorization, memory running out at every allocation, and silence at
 * print level 0.  Every ending leaves statuses the driver can map, no
 * NaN in the solution and no block behind. */
#include <gtest/gtest.h>

#include "hom_lp.h"
#include "kfac/chfactor.h"
#include "kfac/sorder1.h"
#include "support/capture.h"

namespace {

struct Driver {
  int calls = 0, polls = 0;
  int firstanswer = 0;  /* to the first call with figures (the start's) */
  int pollanswer = 0;   /* to a break poll once a call with figures came */
  int lastiter = -1;
};
int driverfn(void *h, homres *r) {
  Driver *d = static_cast<Driver *>(h);
  if (!r) {
    ++d->polls;
    return d->calls > 0 ? d->pollanswer : 0;
  }
  d->lastiter = r->iter;
  return ++d->calls == 1 ? d->firstanswer : 0;
}

double fakenow = 0.0;
double fakeclock() { return fakenow += 2.0; }

class HomLpEnd : public homlp_t::LpRun {
 protected:
  void TearDown() override {
    chfac_putwallclock(nullptr);
    sord_putwallclock(nullptr);
    homlp_t::LpRun::TearDown();
  }
  /* hs_optlp alone on the prepared problem. */
  void solve(Driver *d) {
    KRV_setthreads(task);
    res = homres{};
    hs_optlp(q->memman, q->errhdl, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr,
             q->bndsub, q->slackof, q->c, q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup,
             q->ix, q->iy, q->iyu, q->is, q->isu, &res, d, driverfn);
  }
  /* solve, nothing left behind, and the reverse */
  void solveAndFinish(Driver *d) {
    const long live0 = testalloc::live();
    solve(d);
    EXPECT_EQ(testalloc::live(), live0);
    finish();
  }
  /* The reverse into itr. */
  void finish() {
    itr.prosta = res.prosta;
    itr.solsta = res.solsta;
    ASSERT_EQ(opt_reverse(&prob, q, &itr, nullptr), 0);
    opt_freeprep(&q);
    KRV_resetthreads();
  }
  bool finite() const {
    for (int j = 0; j < task->numvar; ++j)
      for (double v : {itr.xx[j], itr.slx[j], itr.sux[j]})
        if (!std::isfinite(v)) return false;
    for (int i = 0; i < task->numcon; ++i)
      for (double v : {itr.xc[i], itr.y[i], itr.slc[i], itr.suc[i]})
        if (!std::isfinite(v)) return false;
    return true;
  }
};

/* The start's call: 7 is ignored (the run goes on and solves), 5 stops
 * before the first factorization.  Neither prints at print level 0. */
TEST_F(HomLpEnd, AnswerAtTheStartsCall) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  const struct { int answer, trm; } cases[] = {{7, 0}, {5, 5}, {0, 0}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.answer);
    load("netlib/afiro", KRV_SOLVE_PRIMAL);
    ASSERT_EQ(hp.prtlev, 0);
    Driver d;
    d.firstanswer = c.answer;
    const long live0 = testalloc::live();
    const std::string out = captured([&] { solve(&d); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(testalloc::live(), live0);
    finish();
    EXPECT_EQ(res.trmcode, c.trm);
    EXPECT_TRUE(finite());
    if (c.trm == 0) {
      EXPECT_EQ(res.prosta, 1);
      EXPECT_EQ(res.solsta, 1);
      EXPECT_GT(d.calls, 2);
      const homlp_t::Measures me = measures();
      EXPECT_LE(me.relp, 1e-8);
      EXPECT_LE(me.reld, 1e-8);
    } else {
      EXPECT_EQ(d.calls, 1);
      EXPECT_EQ(d.lastiter, 0);
      EXPECT_EQ(res.kkt.nnumfac, 0);
    }
  }
}

/* A break poll answered inside the start's factorization ends the run
 * with that answer, for both factor types. */
TEST_F(HomLpEnd, BreakHookInAFactorization) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  chfac_putwallclock(fakeclock);
  for (int type : {0, 2}) {
    for (int answer : {5, 7}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " answer " << answer);
      load("netlib/25fv47", KRV_SOLVE_PRIMAL);
      hp.kkttype = type;
      hp.kktcbfreq = 1.0;
      Driver d;
      d.pollanswer = answer;
      solveAndFinish(&d);
      EXPECT_GT(d.polls, 0);
      EXPECT_EQ(res.trmcode, answer);
      EXPECT_EQ(d.calls, 1);
      EXPECT_TRUE(finite());
    }
  }
}

/* A set-up whose ordering the hook stops: the answer, statuses (0, 0),
 * nothing scaled by a tau the loop never made. */
TEST_F(HomLpEnd, SetupStoppedByTheHook) {
  sord_putwallclock(fakeclock);
  for (int answer : {5, 7}) {
    SCOPED_TRACE(answer);
    load("netlib/25fv47", KRV_SOLVE_PRIMAL);
    hp.kkttype = 2;
    hp.ordmethod = 2;
    Driver d;
    d.calls = 1; /* polls are answered from the first */
    d.pollanswer = answer;
    solveAndFinish(&d);
    EXPECT_GT(d.polls, 0);
    EXPECT_EQ(d.calls, 1); /* no call with figures */
    EXPECT_EQ(res.trmcode, answer);
    EXPECT_EQ(res.prosta, 0);
    EXPECT_EQ(res.solsta, 0);
    EXPECT_TRUE(finite());
  }
}

/* Memory running out at the k-th allocation, for every k of a small run:
 * trmcode 1 with statuses (0, 0), or, where the failing allocation was
 * only an optional scan, the solution; never a leak or a NaN. */
TEST_F(HomLpEnd, OutOfMemoryAtEveryAllocation) {
  HOM_NEEDS_NORMAL_EQUATIONS();
  int k = 1, benign = 0;
  for (;; ++k) {
    load("netlib/afiro", KRV_SOLVE_PRIMAL);
    hp.kkttype = 0;
    const long live0 = testalloc::live();
    testalloc::fail_at() = testalloc::calls() + k;
    Driver d;
    solve(&d);
    const bool failed = testalloc::calls() >= testalloc::fail_at();
    testalloc::fail_at() = 0;
    EXPECT_EQ(testalloc::live(), live0) << "k " << k;
    finish();
    EXPECT_TRUE(finite()) << "k " << k;
    if (!failed) {
      EXPECT_EQ(res.trmcode, 0);
      EXPECT_EQ(res.prosta, 1);
      break;
    }
    if (res.trmcode == 0) {
      /* the implied-bound scan, the scaling and the ordering's alternatives
       * do without their memory: then the answer must be the solution */
      ++benign;
      EXPECT_EQ(res.prosta, 1) << "k " << k;
      EXPECT_EQ(res.solsta, 1) << "k " << k;
      const homlp_t::Measures me = measures();
      EXPECT_LE(me.relp, 1e-8) << "k " << k;
      EXPECT_LE(me.reld, 1e-8) << "k " << k;
      std::printf("k %d: no effect\n", k);
      continue;
    }
    EXPECT_EQ(res.trmcode, 1) << "k " << k;
    EXPECT_EQ(res.prosta, 0) << "k " << k;
    EXPECT_EQ(res.solsta, 0) << "k " << k;
  }
  std::printf("%d allocations, %d without effect\n", k - 1, benign);
  EXPECT_LT(benign, k / 2);
  EXPECT_GT(k, 5);
}

}  // namespace
