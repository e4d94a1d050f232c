/* Host answers to the break polls inside the interior point's
 * factorizations, through KRV_optimize: the run ends with the host's
 * stop even when the factor polls once more before it returns.  The
 * factor's clock runs 2 s per read, so every check polls. */
#include <algorithm>

#include "kfac/chfactor.h"
#include "optslv_fixture.h"

namespace {

using namespace optslvt;

struct Poll {
  int calls = 0;
  int stopat = 0;
  static int func(KRVenv_t, KRVtask_t, void *h, int code) {
    Poll *p = static_cast<Poll *>(h);
    if (code != KRV_CALLBACK_INTPNT) return 0;
    return ++p->calls == p->stopat;
  }
};

double fakenow = 0.0;
double fakeclock() { return fakenow += 2.0; }

void stopsInFactorizations(const std::string &file, std::vector<int> stops) {
  KRVenv_t env = nullptr;
  KRVtask_t task = nullptr;
  ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS), 0);
  ASSERT_EQ(KRV_readdata(env, task, (DATA + file).c_str()), 0);
  KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 1);
  chfac_putwallclock(fakeclock);
  int last = 0;
  for (int stopat : stops) {
    SCOPED_TRACE(stopat);
    KRV_undefsolutions(task, 1, 1, 1);
    Poll p;
    p.stopat = stopat;
    ASSERT_EQ(KRV_putcallbackfunc(env, task, Poll::func, &p), 0);
    const int r = KRV_optimize(env, task);
    last = task->iinf[KRV_IINF_INTPNT_ITER];
    std::printf("%s: stop at call %d of %d: response %d, %d iterations\n", file.c_str(), stopat,
                p.calls, r, last);
    EXPECT_EQ(r, KRV_RES_TRM_USER_CALLBACK);
  }
  /* the last stop came after the first iterations */
  EXPECT_GT(last, 1);
  chfac_putwallclock(nullptr);
  KRV_deletetask(env, &task);
  KRV_deleteenv(&env);
}

TEST(IpmRoadBreak, LinearProblem) { stopsInFactorizations("netlib/25fv47.mps.gz", {2, 10, 3000}); }
TEST(IpmRoadBreak, QuadraticProblem) { stopsInFactorizations("maros/CVXQP1_S.QPS.gz", {2, 10, 300}); }

}  // namespace
