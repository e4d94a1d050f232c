/* The log callbacks: what each copies from its optimizer's record into
 * the task before the hook sees the event. */
#include <gtest/gtest.h>

#include <vector>

#include "openmp/kopenmp.h"
#include "road_script.h"

namespace {

using namespace roads;

// Lets a test fill an optimizer's record by hand, pass it to a log callback through ctx, and then
// compare the task's items with the record and host.codes with the events that reached the
// progress hook. The last test goes through a whole run instead.
class CallbackTest : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    // The clocks and reqstart must be set before any callback runs, since the callbacks refresh
    // the request's times from them.
    timeext_start(&cpu);
    timeext_wallstart(&wall);
    task->reqstart = timeext_monotonic();
    // ctx keeps the addresses of the two timers, so they are members of the fixture and live as
    // long as the test body.
    ctx = optcbctx{task, &cpu, &wall};
    ASSERT_EQ(KRV_putcallbackfunc(env, task, HostProgress::func, &host), 0);
    for (int i : {KRV_IPAR_INTPNT_PRINT_LEVEL, KRV_IPAR_BI_PRINT_LEVEL,
                  KRV_IPAR_PRESOLVE_PRINT_LEVEL, KRV_IPAR_SIM_PRINT_LEVEL})
      ASSERT_EQ(KRV_putintparam(env, task, i, 0), 0);
  }
  cputimer cpu;
  walltimer wall;
  optcbctx ctx;
  HostProgress host;
};

TEST_F(CallbackTest, InteriorPointFigures) {
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, KRV_OBJECTIVE_SENSE_MAX), 0);
  // Nearly every figure gets a value of its own, so an item filled from the wrong field shows up
  // as a mismatch.
  optinf inf{};
  inf.iter = 4, inf.pobj = 2.5, inf.dobj = 2.25, inf.pfeas = 1e-3, inf.dfeas = 2e-3;
  // Times in the record are integer milliseconds. 1239 is cut to 123 hundredths and stored as
  // 1.23, not rounded to 1.24; 70 becomes 0.07.
  inf.kapdivtau = 0.5, inf.mu = 1e-4, inf.ipmtime = 1239, inf.ordtime = 70, inf.dualsolved = 1;
  inf.numcon = 5, inf.numvar = 6, inf.numblo = 4, inf.numbup = 3, inf.numbfr = 2;
  // 3000000000 does not fit an int32_t item, whose largest value is 2147483647, so the copy has to
  // saturate instead of wrapping to a negative count.
  inf.numfacnz = 3000000000LL, inf.numnzaat = 12, inf.facdim = 5, inf.flops = 1e9;
  inf.numfac = 7, inf.numslv = 14, inf.factime = 2500, inf.slvtime = 1010, inf.offcols = 1;
  inf.gpused = 1, inf.gpordtime = 330, inf.prstime = 120;
  // Indices 0 and 29 land in PRSLV_NUMCON and PRSLV_FNUMNZA, which pins both positions of the
  // copied presolve counts.
  inf.prscount[0] = 17, inf.prscount[29] = 99, inf.prselinum = 3;
  // A negative time cannot come from a clock, so finding a value of at least 0 afterwards proves
  // that the callback overwrote it.
  task->dinf[KRV_DINF_OPTIMIZER_CPUTIME] = -1.0;
  EXPECT_EQ(KRV_intpntcb(&ctx, 1, &inf), 0);
  // These pointers look into the task's own arrays, so the checks after the later calls see the
  // new values through them.
  const int32_t *ii = task->iinf, *is = task->istat;
  const double *di = task->dinf, *ds = task->dstat;
  EXPECT_EQ(ii[KRV_IINF_INTPNT_ITER], 4);
  EXPECT_EQ(di[KRV_DINF_INTPNT_PRIMAL_OBJ], -2.5) << "the maximization's sign";
  EXPECT_EQ(di[KRV_DINF_INTPNT_DUAL_OBJ], -2.25);
  EXPECT_EQ(di[KRV_DINF_INTPNT_PRIMAL_FEAS], 1e-3);
  EXPECT_EQ(di[KRV_DINF_INTPNT_KAP_DIV_TAU], 0.5);
  EXPECT_EQ(ds[KRV_DSTAT_MU], 1e-4);
  EXPECT_EQ(di[KRV_DINF_INTPNT_CPUTIME], 1.23) << "whole seconds and hundredths";
  EXPECT_EQ(di[KRV_DINF_INTPNT_ORDTIME], 0.07);
  EXPECT_EQ(ii[KRV_IINF_INTPNT_SOLVE_DUAL], 1);
  EXPECT_EQ(is[KRV_ISTAT_INTPNT_NUMCON], 5);
  EXPECT_EQ(is[KRV_ISTAT_INTPNT_NUMBFR], 2);
  EXPECT_EQ(ii[KRV_IINF_INTPNT_NUMFACNZ], INT32_MAX) << "a count past the int range";
  EXPECT_EQ(is[KRV_ISTAT_INTPNT_NUMNZAAT], 12);
  EXPECT_EQ(ds[KRV_DSTAT_INTPNT_NUMFACFLOPS], 1e9);
  EXPECT_EQ(is[KRV_ISTAT_INTPNT_NUMFAC], 7);
  EXPECT_EQ(ds[KRV_DSTAT_INTPNT_FACTIME], 2.5);
  EXPECT_EQ(ds[KRV_DSTAT_INTPNT_SLVTIME], 1.01);
  EXPECT_EQ(is[KRV_ISTAT_GPORDERUSED], 1);
  EXPECT_EQ(ds[KRV_DSTAT_GPORDERTIME], 0.33);
  EXPECT_EQ(ds[KRV_DSTAT_PRSLV_CPUTIME], 0.12);
  EXPECT_EQ(is[KRV_ISTAT_PRSLV_NUMCON], 17);
  EXPECT_EQ(is[KRV_ISTAT_PRSLV_FNUMNZA], 99);
  EXPECT_EQ(is[KRV_ISTAT_PRSLV_ELINUM], 3);
  EXPECT_GE(di[KRV_DINF_OPTIMIZER_CPUTIME], 0.0) << "the request's times refreshed";
  EXPECT_EQ(host.codes, std::vector<int>{KRV_CALLBACK_INTPNT});

  /* without a record only the request's times change; events 27 and 28
   * copy the ordering figures only */
  task->dinf[KRV_DINF_OPTIMIZER_CPUTIME] = -1.0;
  KRV_putintpntinf(task, nullptr, &cpu, nullptr);
  EXPECT_GE(di[KRV_DINF_OPTIMIZER_CPUTIME], 0.0);
  EXPECT_EQ(ii[KRV_IINF_INTPNT_ITER], 4);
  // The iteration count 9 is bait: an event that copied the whole record would replace the 4
  // stored earlier, while gpused going from 1 to 0 shows that the ordering figures did arrive.
  inf.gpused = 0, inf.iter = 9;
  EXPECT_EQ(KRV_intpntcb(&ctx, 28, &inf), 0);
  EXPECT_EQ(is[KRV_ISTAT_GPORDERUSED], 0);
  EXPECT_EQ(ii[KRV_IINF_INTPNT_ITER], 4);
  // Event 17 brings the presolve counts, 17 becoming 18, and still leaves the iteration count
  // alone.
  inf.prscount[0] = 18;
  EXPECT_EQ(KRV_intpntcb(&ctx, 17, &inf), 0);
  EXPECT_EQ(is[KRV_ISTAT_PRSLV_NUMCON], 18);
  EXPECT_EQ(ii[KRV_IINF_INTPNT_ITER], 4);
}

TEST_F(CallbackTest, QuadraticallyConstrainedOptimizer) {
  optinf inf{};
  inf.iter = 3;
  /* every event refreshes the figures; its break hook reports as event 6 */
  EXPECT_EQ(KRV_qccb(&ctx, 5, &inf), 0);
  EXPECT_EQ(task->iinf[KRV_IINF_INTPNT_ITER], 3);
  // A new count before the call with -1 shows that this call copies the record too and does not
  // just leave the 3 in place.
  inf.iter = 4;
  EXPECT_EQ(KRV_qccb(&ctx, -1, &inf), 0);
  EXPECT_EQ(task->iinf[KRV_IINF_INTPNT_ITER], 4);
  EXPECT_EQ(KRV_qccb(&ctx, 28, &inf), 0);
  EXPECT_EQ(host.codes, (std::vector<int>{KRV_CALLBACK_CONIC, KRV_CALLBACK_CONIC, 28}));
}

TEST_F(CallbackTest, BasisIdentificationAndItsCleanUp) {
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, KRV_OBJECTIVE_SENSE_MAX), 0);
  prfinf bi{};
  bi.cliter = 11, bi.cldegiter = 2, bi.clobj = 4.5, bi.clsumpbi = 1e-7;
  // The three parts add up to the total, 1000 + 500 + 840 = 2340, and each is stored in seconds.
  // The objective 4.5 changes sign below because the task maximizes.
  bi.time = 2340, bi.pri.time = 1000, bi.dua.time = 500, bi.clean.time = 840;
  EXPECT_EQ(KRV_bicb(&ctx, 12, &bi), 0);
  EXPECT_EQ(task->iinf[KRV_IINF_SIM_ITER], 11);
  EXPECT_EQ(task->iinf[KRV_IINF_SIM_DEG_ITER], 2);
  EXPECT_EQ(task->dinf[KRV_DINF_SIM_OBJ], -4.5);
  EXPECT_EQ(task->dinf[KRV_DINF_SIM_FEAS], 1e-7);
  EXPECT_EQ(task->dinf[KRV_DINF_BI_CPUTIME], 2.34);
  EXPECT_EQ(task->dstat[KRV_DSTAT_BI_PRIMAL_CPUTIME], 1.0);
  EXPECT_EQ(task->dstat[KRV_DSTAT_BI_DUAL_CPUTIME], 0.5);
  EXPECT_EQ(task->dstat[KRV_DSTAT_BI_SIMPLEX_CPUTIME], 0.84);

  /* the clean-up's kinds become events through the translator */
  optcbrec rec{KRV_bicb, &ctx};
  // Forgets the code recorded by the direct call above, so the comparison covers the translated
  // events alone.
  host.codes.clear();
  // Eight kinds give four codes, so the kinds without an event of their own must answer 0 without
  // reaching the hook.
  for (int kind = 0; kind < 8; ++kind) EXPECT_EQ(opt_bievent(&rec, kind, &bi), 0);
  EXPECT_EQ(host.codes, (std::vector<int>{KRV_CALLBACK_BEGIN_SIMPLEX_BI,
                                          KRV_CALLBACK_BEGIN_SIMPLEX_BI,
                                          KRV_CALLBACK_UPDATE_SIMPLEX_BI,
                                          KRV_CALLBACK_END_SIMPLEX_BI}));
  host.stopat = KRV_CALLBACK_END_SIMPLEX_BI;
  // Kind 5 answered 0 in the loop; with stopat set the hook's nonzero answer has to travel back
  // through the translator, so that the clean-up can stop.
  EXPECT_EQ(opt_bievent(&rec, 5, &bi), 7);
  // Without a callback in the record the same kind answers 0, although stopat is still set.
  optcbrec none{nullptr, nullptr};
  EXPECT_EQ(opt_bievent(&none, 5, &bi), 0);
}

/* The basis-identification block of a pipeline run reaches the task's
 * items; the thread count of the run is stored. */
TEST_F(CallbackTest, DriverStoresTheRunsFigures) {
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 3), 0);
  int threads = 0;
  set(IPM, [&](call &c) {
    // Sampled during the run, which shows that the item is stored before this stage starts and not
    // just when the run ends.
    threads = task->iinf[KRV_IINF_NUM_PROCESSORS];
    // The stored iteration count is the sum over the three phases: 2 + 3 + 4 = 9.
    c.inf->bi.pri.iter = 2, c.inf->bi.dua.iter = 3, c.inf->bi.clean.iter = 4;
    c.inf->bi.time = 1500, c.inf->bi.clean.time = 600;
    c.inf->cputime = 4210, c.inf->iter = 17, c.inf->numfac = 18, c.inf->factime = 50;
  });
  ASSERT_EQ(optimize(), 0);
  EXPECT_EQ(threads, 3) << "the team of the run";
  EXPECT_EQ(task->iinf[KRV_IINF_NUM_PROCESSORS], 3);
  EXPECT_EQ(kopenmp_numthreads(), 1) << "the pool is back to one thread after the run";
  EXPECT_EQ(task->iinf[KRV_IINF_BI_ITER], 9);
  EXPECT_EQ(task->dinf[KRV_DINF_BI_CPUTIME], 1.5);
  EXPECT_EQ(task->dstat[KRV_DSTAT_BI_SIMPLEX_CPUTIME], 0.6);
  EXPECT_EQ(task->dinf[KRV_DINF_INTPNT_CPUTIME], 4.21);
  EXPECT_EQ(task->iinf[KRV_IINF_INTPNT_ITER], 17);
  EXPECT_EQ(task->istat[KRV_ISTAT_INTPNT_NUMFAC], 18);
  EXPECT_EQ(task->dstat[KRV_DSTAT_INTPNT_FACTIME], 0.05);
  EXPECT_GE(task->dinf[KRV_DINF_OPTIMIZER_REALTIME], 0.0);
}

}  // namespace
