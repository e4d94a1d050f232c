/* The control of the main loop with scripted direction, step and
 * factorization routines: limits, re-examination, stalls, restores,
 * failures, the progress answer, the workspace and silence. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "homo/intpntco.h"
#include "intpnt/intpnt_prob.h"
#include "korva.h"
#include "support/capture.h"
#include "support/memman_fixture.h"

namespace {

using testalloc::MemmanFixture;

/* What the scripted routines do and what the loop did. */
struct script {
  int factor = 0;           /* answer of the factorization */
  int freeans = 0, searchans = 0, formans = 0;
  double alphapred = 1.0, alphacorr = 1.0;
  /* direction of both routines: multiples of the iterate */
  double dxf = 0.0, dsf = 0.0;
  double dxhead = 0.0; /* and a multiple of x on column 3 */
  int progans = 0, progansat = -1; /* answer progans at that progress call */
  std::function<void(intpntinf *)> onprogress;
  /* counts */
  int nfac = 0, nprog = 0, nsearch = 0, nform = 0, nstep = 0;
  std::vector<int> progiter;
  std::vector<double> progpfeas;
  intpntpar *par = nullptr;
  intpntdat *dat = nullptr;
  std::function<void(intpntdat *)> before; /* inside the loop wrapper, before the loop */
  bool direct = true;                       /* the loop lends no workspace */
};
script &sc() {
  static script s;
  return s;
}

void fill(intpntdat *d, intpntdir *dir) {
  const int n = d->numvar;
  for (int j = 0; j < n; ++j) dir->dx[j] = sc().dxf * d->x[j], dir->ds[j] = sc().dsf * d->s[j];
  dir->dx[3] += sc().dxhead * d->x[3];
  for (int i = 0; i < d->numbup; ++i) dir->dxu[i] = dir->dsu[i] = 0.0;
  for (int i = 0; i < d->numcon; ++i) dir->dy[i] = 0.0;
  for (int i = 0; i < d->numbup + d->numbfx; ++i) dir->dyu[i] = 0.0;
  dir->dxfr = dir->dsfr = dir->dtau = dir->dkappa = 0.0;
}

int s_initfree(intpntdat *, const intpntscl *, double *ft, double *, int, int32_t *, int,
               double *) {
  *ft = 1.0;
  return sc().freeans;
}
int s_initsearch(intpntdat *d, intpntinf *, const intpntsplit *, const intpntscl *, double,
                 double, double, const double *, intpnttcol *tc, intpntdir *dir, int, int32_t *,
                 int, double *) {
  ++sc().nsearch;
  tc->pi = 1.0;
  fill(d, dir);
  return sc().searchans;
}
void s_improve(const intpntpar *, intpntdat *, intpntinf *, double, double, double, int, double,
               double, const intpntdir *, double *, double *, double *, int, double *) {}
void s_step(const intpntpar *, intpntdat *, intpntinf *, double, double, double, double,
            const intpntscl *, double, double, const intpntdir *, double *apmax, double *admax,
            double *alpha, int statusflag, int, double *) {
  ++sc().nstep;
  *apmax = *admax = 1.0;
  *alpha = statusflag ? sc().alphapred : sc().alphacorr;
}
void s_secorder(const intpntdat *, const intpntscl *, intpntdir *, intpntcorr *corr) {
  corr->corrfr = corr->corrtk = 0.0;
}
int s_formsearch(intpntdat *d, intpntinf *, double, double, int, const intpntsplit *,
                 const intpntscl *, double, double, double, const double *, const intpntcorr *,
                 const intpnttcol *, intpntdir *dir, int, int32_t *, int, double *) {
  ++sc().nform;
  fill(d, dir);
  return sc().formans;
}
int s_numfac(symles *, const int32_t *, const double *, const double *, const double *,
             const spmat *, const spmat *, const double *, const spmat *, const spmat *,
             const spmat *, const spmat *, int, int32_t *, int, double *) {
  ++sc().nfac;
  return sc().factor;
}
const intpntcoroutines table = {s_initfree, s_initsearch, s_improve, s_step,
                                s_secorder, s_formsearch, s_numfac, nullptr};

int32_t s_progress(void *, intpntinf *inf) {
  script &s = sc();
  s.progiter.push_back(inf->iter);
  s.progpfeas.push_back(inf->pfeas);
  if (s.onprogress) s.onprogress(inf);
  return s.nprog++ == s.progansat ? s.progans : 0;
}

void s_loop(intpntpar *par, intpntdat *dat, intpntinf *inf, void *, intpnt_progfunc, int liw,
            int32_t *iw, int lrw, double *rw) {
  sc().par = par;
  sc().dat = dat;
  if (sc().before) sc().before(dat);
  intpnt_coneoptwith(&table, par, dat, inf, nullptr, s_progress, liw, iw, lrw, rw);
}

class IntpntcoLoop : public MemmanFixture {
 protected:
  void SetUp() override {
    MemmanFixture::SetUp();
    sc() = script{};
    /* min 0 x s.t. x1 + x2 + x3 = 3, x >= 0, one quadratic cone (x4; x5, x6)
     * with x4 - x5 = 1 */
    p.resize(2, 6, 0);
    p.numblo = 3;
    p.cols[0] = {{0, 1.0}}, p.cols[1] = {{0, 1.0}}, p.cols[2] = {{0, 1.0}};
    p.cols[3] = {{1, 1.0}}, p.cols[4] = {{1, -1.0}};
    p.b = {3.0, 1.0};
    p.addcone(1, {3, 4, 5});
    p.build(mm);
    p.cp.intpntpar.stallfactor = 1e300;
  }
  void TearDown() override {
    p.release();
    sc() = script{};
    MemmanFixture::TearDown();
  }
  void run() { p.run(mm, s_loop, &inf); }
  handprob p;
  intpntinf inf{};
};

TEST_F(IntpntcoLoop, IterationLimitEvaluatesOnceMoreWithoutFactoring) {
  for (int maxiter : {0, -3, 2}) {
    SCOPED_TRACE(maxiter);
    sc() = script{};
    p.cp.intpntpar.maxiter = maxiter;
    inf = intpntinf{};
    run();
    const int steps = std::max(maxiter, 0);
    EXPECT_EQ(inf.code, 4);
    EXPECT_EQ(inf.prosta, 0);
    EXPECT_EQ(sc().nfac, steps);
    EXPECT_EQ(inf.iter, steps);
    /* one evaluation per step and the last one; none re-examined here, as
     * the zero direction leaves the residuals as they were at the start
     * and the estimates shrink only by a factor that keeps them large */
    EXPECT_GE(sc().nprog, steps + 1);
    EXPECT_EQ(sc().progiter.back(), steps);
  }
}

TEST_F(IntpntcoLoop, DecisionOnEstimatesIsReexaminedAndDropped) {
  /* zero direction, full steps: gamma = 1e-10, so the estimates fall by
   * 1e-10 while the iterate keeps its residuals; the tolerances let the
   * estimates of the first step (1e-10 of the start) pass */
  p.cp.intpntpar.maxiter = 2;
  p.cp.intpntpar.tolpfeas = p.cp.intpntpar.toldfeas = 1e-9;
  std::vector<int> st;
  sc().onprogress = [&](intpntinf *in) { st.push_back(in->prosta); };
  run();
  EXPECT_EQ(inf.code, 4);
  EXPECT_EQ(inf.prosta, 0);
  EXPECT_EQ(inf.solsta, 0);
  EXPECT_EQ(sc().nfac, 2);
  /* iteration 0 once, iterations 1 and 2 twice: on estimates, then exact */
  EXPECT_EQ(sc().progiter, (std::vector<int>{0, 1, 1, 2, 2}));
  ASSERT_EQ(sc().progpfeas.size(), 5u);
  EXPECT_LT(sc().progpfeas[1], 1e-8 * sc().progpfeas[0]);
  EXPECT_GT(sc().progpfeas[2], 0.1 * sc().progpfeas[0]);
  /* the decision on estimates is what the re-examination reports */
  EXPECT_EQ(st[2], KRV_PRO_STA_PRIM_AND_DUAL_FEAS);

  /* the host stops the re-examination: its answer, nothing decided */
  sc() = script{};
  inf = intpntinf{};
  sc().progans = 7, sc().progansat = 2;
  run();
  EXPECT_EQ(inf.code, 7);
  EXPECT_EQ(inf.prosta, 0);
  EXPECT_EQ(inf.solsta, 0);
  EXPECT_EQ(sc().nprog, 3);
}

TEST_F(IntpntcoLoop, StepStallFactorFailuresAndProgressAnswer) {
  struct endcase {
    const char *name;
    std::function<void()> set;
    int code, nprog, nfac;
  };
  const double minstep = p.cp.intpntpar.minstep;
  const endcase cases[] = {
      {"alpha = minstep", [&] { sc().alphacorr = minstep; }, 8, 1, 1},
      {"factor 2", [] { sc().factor = 2; }, 6, 1, 1},
      {"factor 3", [] { sc().factor = 3; }, 10, 1, 1},
      {"initfree", [] { sc().freeans = 1; }, 10, 1, 1},
      {"initsearch", [] { sc().searchans = 4; }, 10, 1, 1},
      {"formsearch", [] { sc().formans = 1; }, 10, 1, 1},
      {"progress 7", [] { sc().progans = 7, sc().progansat = 1; }, 7, 2, 1},
  };
  for (const endcase &e : cases) {
    SCOPED_TRACE(e.name);
    sc() = script{};
    e.set();
    inf = intpntinf{};
    p.cp.intpntpar.maxiter = 50;
    run();
    EXPECT_EQ(inf.code, e.code);
    EXPECT_EQ(sc().nprog, e.nprog);
    EXPECT_EQ(sc().nfac, e.nfac);
    EXPECT_EQ(inf.prosta, 0);
  }
}

TEST_F(IntpntcoLoop, MeritStallRestoresOnlyASavedIterate) {
  /* at iteration 0: stallfactor 1 makes the first evaluation a stall */
  p.cp.intpntpar.stallfactor = 1.0;
  p.cp.intpntpar.maxiter = 50;
  run();
  EXPECT_EQ(inf.code, 8);
  EXPECT_EQ(sc().nfac, 0);
  EXPECT_EQ(sc().nprog, 1);
  EXPECT_EQ(inf.iter, 0);

  /* later: the step triples s, the dual residual grows and the exact
   * evaluation of iteration 1 (forced by tolerances just below the start's
   * relative residuals) stalls; the start is brought back */
  sc() = script{};
  inf = intpntinf{};
  p.cp.intpntpar.stallfactor = 1.5;
  sc().dsf = 2.0;
  std::vector<double> sback;
  sc().onprogress = [&](intpntinf *in) {
    if (in->iter == 0 && sc().nprog == 0) {
      sc().par->tolpfeas = 0.1 * in->rpfeas;
      sc().par->toldfeas = 0.1 * in->rdfeas;
    }
    sback.push_back(sc().dat->s[0]);
  };
  run();
  EXPECT_EQ(inf.code, 8);
  EXPECT_EQ(sc().nfac, 1);
  /* iteration 0, iteration 1, the restored iterate */
  ASSERT_EQ(sback.size(), 3u);
  EXPECT_EQ(sback[1], 3.0 * sback[0]);
  EXPECT_EQ(sback[2], sback[0]);
  EXPECT_EQ(inf.iter, 1);
}

TEST_F(IntpntcoLoop, LeavingTheInteriorEndsWithCode9) {
  for (int cs = 0; cs < 2; ++cs) {
    SCOPED_TRACE(cs);
    sc() = script{};
    inf = intpntinf{};
    p.cp.intpntpar.maxiter = 50;
    if (cs == 0)
      sc().dsf = -2.0; /* s_j becomes -1 */
    else
      sc().dxhead = -2.0; /* the cone head becomes -1 */
    std::string out = captured([&] { run(); });
    EXPECT_EQ(inf.code, 9);
    EXPECT_EQ(inf.prosta, 0);
    EXPECT_EQ(inf.solsta, 0);
    EXPECT_EQ(sc().nprog, 1);
    EXPECT_EQ(out, "");
  }
}

TEST_F(IntpntcoLoop, WorkspaceLentOrAllocatedAndItsFailure) {
  /* a failed allocation of either block: code 1 before the start */
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    sc() = script{};
    inf = intpntinf{};
    p.cp.intpntpar.maxiter = 3;
    sc().before = [k](intpntdat *d) {
      for (int j = 0; j < d->numvar; ++j) d->x[j] = 5.0;
      testalloc::fail_at() = testalloc::calls() + k;
    };
    sc().onprogress = [](intpntinf *) { ADD_FAILURE() << "started"; };
    run();
    testalloc::fail_at() = 0;
    EXPECT_EQ(inf.code, 1);
    EXPECT_EQ(sc().nprog, 0);
  }
  /* the live count right after the loop equals the one before it */
  sc() = script{};
  inf = intpntinf{};
  long before = -1, after = -1;
  sc().before = [&](intpntdat *) {
    before = testalloc::live();
    testalloc::fail_at() = testalloc::calls() + 2;
  };
  p.cp.intpntpar.maxiter = 3;
  auto wrapped = [](intpntpar *par, intpntdat *dat, intpntinf *in, void *h, intpnt_progfunc f,
                    int liw, int32_t *iw, int lrw, double *rw) {
    s_loop(par, dat, in, h, f, liw, iw, lrw, rw);
    testalloc::fail_at() = 0;
    sc().dxf = (double)testalloc::live(); /* carried out through the script */
  };
  p.run(mm, wrapped, &inf);
  after = (long)sc().dxf;
  EXPECT_EQ(inf.code, 1);
  EXPECT_EQ(after, before);

  /* a lent workspace: the loop allocates nothing of its own */
  sc() = script{};
  inf = intpntinf{};
  auto lent = [](intpntpar *par, intpntdat *dat, intpntinf *in, void *, intpnt_progfunc,
                 int, int32_t *, int, double *) {
    std::vector<int32_t> iw(1 << 16);
    std::vector<double> rw(1 << 16);
    sc().par = par;
    sc().dat = dat;
    const long calls0 = testalloc::calls();
    intpnt_coneoptwith(&table, par, dat, in, nullptr, s_progress, (int)iw.size(), iw.data(),
                       (int)rw.size(), rw.data());
    sc().dxf = (double)(testalloc::calls() - calls0);
  };
  p.cp.intpntpar.maxiter = 3;
  p.run(mm, lent, &inf);
  EXPECT_EQ(inf.code, 4);
  EXPECT_EQ(sc().dxf, 0.0);
}

TEST_F(IntpntcoLoop, SilentAtDebugLevelZero) {
  p.cp.intpntpar.maxiter = 5;
  sc().alphacorr = 0.5;
  const std::string out = captured([&] { run(); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(inf.code, 4);
  /* and it does print when asked */
  sc() = script{};
  inf = intpntinf{};
  p.cp.intpntpar.debuglvl = 3;
  p.cp.intpntpar.maxiter = 1;
  sc().alphacorr = 0.5;
  const std::string out2 = captured([&] { run(); });
  EXPECT_NE(out2.find("pfeasf"), std::string::npos);
  EXPECT_NE(out2.find("alpha"), std::string::npos);
}

}  // namespace
