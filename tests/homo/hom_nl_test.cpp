/* The homogeneous nonlinear method end to end on Hock-Schittkowski
 * problems and small hand-made ones through the host functions, and its
 * control: progress answers, failing host functions, the line search's
 * trial steps, limits and allocation failure. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>

#include "hom_nl.h"
#include "math/symmat.h"
#include "support/capture.h"

namespace {

using homnl_t::Fn;
using homnl_t::Host;
using homnl_t::NlRun;
using homnl_t::Problem;
using lpfix::INF;
using Mat = std::vector<std::vector<double>>;

Problem make(const char *name, int m, int n, int kind, double opt) {
  Problem p;
  p.name = name;
  p.kind = kind;
  p.optimum = opt;
  p.lp.resize(m, n);
  p.host.m = m;
  p.host.n = n;
  p.host.con.assign(m, Fn{});
  return p;
}
void row(Problem *p, int i, const std::vector<double> &a, int bk, double lo, double up) {
  for (int j = 0; j < (int)a.size(); ++j)
    if (a[j] != 0.0) p->lp.cols[j].emplace_back(i, a[j]);
  p->lp.bkc[i] = bk;
  p->lp.blc[i] = lo;
  p->lp.buc[i] = up;
}
void freecols(Problem *p) {
  for (int j = 0; j < p->lp.n; ++j) {
    p->lp.bkx[j] = KRV_BK_FR;
    p->lp.blx[j] = -INF;
    p->lp.bux[j] = INF;
  }
}
void box(Problem *p, int j, double lo, double up) {
  p->lp.bkx[j] = KRV_BK_RA;
  p->lp.blx[j] = lo;
  p->lp.bux[j] = up;
}

Problem hs35() {
  Problem p = make("HS35", 1, 3, OPT_PT_LCCP, 0.1111111111);
  p.host.obj = homnl_t::quadratic({{4, 2, 2}, {2, 4, 0}, {2, 0, 2}}, {0, 0, 0});
  p.lp.c = {-8, -6, -4};
  p.lp.cfix = 9.0;
  row(&p, 0, {1, 1, 2}, KRV_BK_UP, -INF, 3.0);
  return p;
}
Problem hs76() {
  Problem p = make("HS76", 3, 4, OPT_PT_LCCP, -4.681818181);
  p.host.obj =
      homnl_t::quadratic({{2, 0, -1, 0}, {0, 1, 0, 0}, {-1, 0, 2, 1}, {0, 0, 1, 1}}, {0, 0, 0, 0});
  p.lp.c = {-1, -3, 1, -1};
  row(&p, 0, {1, 2, 1, 1}, KRV_BK_UP, -INF, 5.0);
  row(&p, 1, {3, 1, 2, -1}, KRV_BK_UP, -INF, 4.0);
  row(&p, 2, {0, 1, 4, 0}, KRV_BK_LO, 1.5, INF);
  return p;
}
Problem hs12() {
  Problem p = make("HS12", 1, 2, OPT_PT_GCCP, -30.0);
  freecols(&p);
  p.host.obj = homnl_t::quadratic({{1, -1}, {-1, 2}}, {0, 0});
  p.lp.c = {-7, -7};
  p.host.con[0] = homnl_t::quadratic({{8, 0}, {0, 2}}, {0, 0});
  row(&p, 0, {0, 0}, KRV_BK_UP, -INF, 25.0);
  return p;
}
/* HS43; with quad the quadratic terms go to the task (kind 3) instead */
Problem hs43(bool quad) {
  Problem p = make("HS43", 3, 4, quad ? OPT_PT_QCQP : OPT_PT_GCCP, -44.0);
  freecols(&p);
  p.lp.c = {-5, -5, -21, 7};
  row(&p, 0, {1, -1, 1, -1}, KRV_BK_UP, -INF, 8.0);
  row(&p, 1, {-1, 0, 0, -1}, KRV_BK_UP, -INF, 10.0);
  row(&p, 2, {2, -1, 0, -1}, KRV_BK_UP, -INF, 5.0);
  if (!quad) {
    p.host.obj = homnl_t::quadratic({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 2}},
                                    {0, 0, 0, 0});
    p.host.con[0] = homnl_t::quadratic(
        {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 2}}, {0, 0, 0, 0});
    p.host.con[1] = homnl_t::quadratic(
        {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 4}}, {0, 0, 0, 0});
    p.host.con[2] = homnl_t::quadratic(
        {{4, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 0}}, {0, 0, 0, 0});
  }
  return p;
}
Problem hs43plain() { return hs43(false); }
Problem hs65() {
  Problem p = make("HS65", 1, 3, OPT_PT_GCCP, 0.9535288567);
  const double a = 2.0 + 2.0 / 9.0, b = -2.0 + 2.0 / 9.0;
  /* (x1 - x2)^2 + (x1 + x2 - 10)^2/9 + (x3 - 5)^2 */
  p.host.obj = homnl_t::quadratic({{a, b, 0}, {b, a, 0}, {0, 0, 2}},
                                  {-20.0 / 9.0, -20.0 / 9.0, -10.0}, 100.0 / 9.0 + 25.0);
  p.host.con[0] = homnl_t::quadratic({{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, {0, 0, 0});
  row(&p, 0, {0, 0, 0}, KRV_BK_UP, -INF, 48.0);
  box(&p, 0, -4.5, 4.5);
  box(&p, 1, -4.5, 4.5);
  box(&p, 2, -5.0, 5.0);
  return p;
}
/* HS34 and HS66: exp(x1) <= x2, exp(x2) <= x3 */
Problem expchain(const char *name, std::vector<double> c, double opt) {
  Problem p = make(name, 2, 3, OPT_PT_GCCP, opt);
  p.lp.c = c;
  p.host.con[0] = homnl_t::expof(0);
  p.host.con[1] = homnl_t::expof(1);
  row(&p, 0, {0, -1, 0}, KRV_BK_UP, -INF, 0.0);
  row(&p, 1, {0, 0, -1}, KRV_BK_UP, -INF, 0.0);
  box(&p, 0, 0.0, 100.0);
  box(&p, 1, 0.0, 100.0);
  box(&p, 2, 0.0, 10.0);
  return p;
}
Problem hs34() { return expchain("HS34", {-1, 0, 0}, -0.8340324452); }
Problem hs66() { return expchain("HS66", {-0.8, 0, 0.2}, 0.5181632741); }
/* min x1^2 + x2^2, x1 + x2 = 1 */
Problem sumsq() {
  Problem p = make("sumsq", 1, 2, OPT_PT_LCCP, 0.5);
  freecols(&p);
  p.host.obj = homnl_t::quadratic({{2, 0}, {0, 2}}, {0, 0});
  row(&p, 0, {1, 1}, KRV_BK_FX, 1.0, 1.0);
  return p;
}
/* min -x1 - x2, x1^2 + x2^2 <= 1 */
Problem disc() {
  Problem p = make("disc", 1, 2, OPT_PT_GCCP, -1.4142135624);
  freecols(&p);
  p.lp.c = {-1, -1};
  p.host.con[0] = homnl_t::quadratic({{2, 0}, {0, 2}}, {0, 0});
  row(&p, 0, {0, 0}, KRV_BK_UP, -INF, 1.0);
  return p;
}

struct Case {
  const char *name;
  Problem (*make)();
  bool normal; /* diagonal Hessian with nonlinear rows: the normal equations */
};
const Case CASES[] = {
    {"HS35", hs35, false},   {"HS76", hs76, false},   {"HS12", hs12, false},
    {"HS43", hs43plain, true},                        {"HS65", hs65, false},
    {"HS34", hs34, true},    {"HS66", hs66, true},    {"sumsq", sumsq, false},
    {"disc", disc, true},
};

class HomNl : public NlRun {};
class HomNlCase : public NlRun, public ::testing::WithParamInterface<Case> {};

TEST_P(HomNlCase, PublishedOptimumThroughHostFunctions) {
  const Case &cs = GetParam();
  Problem pb = cs.make();
  ASSERT_NO_FATAL_FAILURE(loadnl(&pb));
  /* the set-up factors the normal equations exactly when the Hessian
   * pattern is diagonal and the rows are nonlinear */
  const bool diag = symmat_isdiag(0, q->hnz, q->hsubi, q->hsubj) != 0;
  EXPECT_EQ(diag && (pb.kind == 3 || pb.kind == 5), cs.normal);
  runnl();
  expectOptimal(pb);
  EXPECT_GT(pb.host.hcalls, 0);
}
INSTANTIATE_TEST_SUITE_P(Hs, HomNlCase, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

/* HS43 with its quadratic terms in the task: the same optimum, without a
 * host function. */
TEST_F(HomNl, QuadraticConstraintsFromTheTask) {
  Problem pb = hs43(true);
  lpfix::LpTask::load(pb.lp);
  std::vector<int> I = {0, 1, 2, 3};
  std::vector<double> qo = {2, 2, 4, 2};
  ASSERT_EQ(KRV_putqobj(env, task, 4, I.data(), I.data(), qo.data()), 0);
  const std::vector<std::vector<double>> qc = {{2, 2, 2, 2}, {2, 4, 2, 4}, {4, 2, 2, 0}};
  for (int k = 0; k < 3; ++k)
    ASSERT_EQ(KRV_putqconk(env, task, k, k == 2 ? 3 : 4, I.data(), I.data(), qc[k].data()), 0);
  Problem ref = hs43(false);
  ASSERT_NO_FATAL_FAILURE(preparenl(&pb, false));
  runnl();
  expectOptimal(pb, &ref.host);
}

}  // namespace

namespace {

/* The driver's progress function: counts the calls and answers `answer`
 * from iteration `from` on. */
struct Driver {
  int calls = 0, answer = 0, from = 0;
  bool finite = true;
};
int driverfn(void *h, homres *r) {
  Driver *d = static_cast<Driver *>(h);
  if (!r) return 0;
  ++d->calls;
  for (double v : {r->pobj, r->dobj, r->pfeas, r->dfeas, r->cmpl})
    if (!std::isfinite(v)) d->finite = false;
  return r->iter >= d->from ? d->answer : 0;
}

class HomNlControl : public NlRun {
 protected:
  /* the solution is the point the host last saw with a Hessian request */
  void expectAtLastEvaluated(const std::vector<double> &hx) {
    ASSERT_EQ((int)hx.size(), task->numvar);
    for (int j = 0; j < task->numvar; ++j) EXPECT_NEAR(itr.xx[j], hx[j], 1e-12) << j;
  }
};

TEST_F(HomNlControl, ProgressAnswers) {
  struct {
    int answer, from, trm, calls;
  } table[] = {
      {5, 0, 5, 1},   /* stops before any factorization */
      {6, 2, 6, 3},
      {7, 0, 0, -1},  /* other answers do not stop this loop */
      {1, 1, 0, -1},
  };
  for (auto &t : table) {
    SCOPED_TRACE(t.answer);
    Problem pb = hs66();
    ASSERT_NO_FATAL_FAILURE(loadnl(&pb));
    Driver d;
    d.answer = t.answer;
    d.from = t.from;
    runnl(&d, driverfn);
    EXPECT_TRUE(d.finite);
    if (t.trm == 0) {
      expectOptimal(pb);
      EXPECT_EQ(d.calls, res.iter + 1);
    } else {
      EXPECT_EQ(res.trmcode, t.trm);
      EXPECT_EQ(d.calls, t.calls);
      EXPECT_EQ(res.iter, t.from);
      EXPECT_EQ(res.prosta, 0);
      EXPECT_EQ(res.solsta, 0);
      if (t.from == 0) {
        EXPECT_EQ(res.kkt.nnumfac, 0);
      } else {
        EXPECT_EQ(res.kkt.nnumfac, t.from);
      }
    }
    TearDown();
    SetUp();
  }
}

TEST_F(HomNlControl, HostFailingItsFourthHessianCall) {
  Problem pb = hs66();
  ASSERT_NO_FATAL_FAILURE(loadnl(&pb));
  pb.host.fail = [](bool hess, int k) { return hess && k == 4 ? 3 : 0; };
  solvenl();
  const std::vector<double> hx = pb.host.lasthx;
  pb.host.reset();
  finishnl();
  /* any host failure comes back as 11 */
  EXPECT_EQ(res.trmcode, 11);
  EXPECT_EQ(res.iter, 3);
  EXPECT_EQ(res.prosta, 0);
  EXPECT_EQ(res.solsta, 0);
  expectAtLastEvaluated(hx);
}

TEST_F(HomNlControl, FailedTrialsAreRejected) {
  Problem pb = hs66();
  ASSERT_NO_FATAL_FAILURE(loadnl(&pb));
  int failed = 0;
  pb.host.fail = [&](bool hess, int k) { return !hess && k % 2 == 0 ? (++failed, 2) : 0; };
  solvenl();
  pb.host.reset();
  finishnl();
  EXPECT_GT(failed, 3);
  expectOptimal(pb);
}

/* Trial points whose values and gradients are not numbers (every second
 * one) are rejected like failed evaluations: HS66's optimum still. */
TEST_F(HomNlControl, TrialValuesThatAreNotNumbersAreRejected) {
  Problem pb = hs66();
  ASSERT_NO_FATAL_FAILURE(loadnl(&pb));
  bool bad = false;
  int nans = 0;
  pb.host.fail = [&](bool hess, int k) {
    bad = !hess && k % 2 == 0;
    nans += bad;
    return 0;
  };
  for (Fn *f : {&pb.host.obj, &pb.host.con[0], &pb.host.con[1]}) {
    if (f->empty()) continue;
    const auto val = f->val;
    const auto grad = f->grad;
    const std::vector<int> vars = f->vars;
    f->val = [&bad, val](const double *x) { return bad ? NAN : val(x); };
    f->grad = [&bad, grad, vars](const double *x, double w, double *g) {
      grad(x, w, g);
      if (bad)
        for (int v : vars) g[v] = NAN;
    };
  }
  solvenl();
  pb.host.reset();
  bad = false;
  finishnl();
  std::printf("NaN trials %d: iter %d trm %d sta (%d,%d)\n", nans, res.iter, res.trmcode,
              res.prosta, res.solsta);
  EXPECT_GT(nans, 3);
  expectOptimal(pb);
}

TEST_F(HomNlControl, AllTrialsOfAnIterationFailing) {
  Problem pb = hs66();
  ASSERT_NO_FATAL_FAILURE(loadnl(&pb));
  Host *h = &pb.host;
  pb.host.fail = [h](bool hess, int) { return !hess && h->hcalls >= 4 ? 2 : 0; };
  solvenl();
  const std::vector<double> hx = pb.host.lasthx;
  const int tcalls = pb.host.tcalls;
  pb.host.reset();
  finishnl();
  EXPECT_EQ(res.trmcode, 11);
  /* the failed iteration counts, its step is not applied */
  EXPECT_EQ(res.iter, 4);
  EXPECT_GT(tcalls, 2 + 25);
  expectAtLastEvaluated(hx);
}

TEST_F(HomNlControl, IterationLimits) {
  for (int maxiter : {-1, 0, 2}) {
    SCOPED_TRACE(maxiter);
    Problem pb = hs66();
    ASSERT_NO_FATAL_FAILURE(loadnl(&pb));
    hp.maxiter = maxiter;
    Driver d;
    runnl(&d, driverfn);
    EXPECT_EQ(res.trmcode, 4);
    EXPECT_EQ(res.prosta, 0);
    EXPECT_EQ(res.solsta, 0);
    EXPECT_EQ(res.iter, maxiter + 1);
    EXPECT_EQ(d.calls, maxiter + 1);
    EXPECT_EQ(pb.host.hcalls, maxiter + 1);
    for (int j = 0; j < task->numvar; ++j) EXPECT_TRUE(std::isfinite(itr.xx[j]));
    TearDown();
    SetUp();
  }
}

/* The line search's trial steps, seen by the host: a direction that moves
 * every column by 1 from the start (tau 1) and a neighbourhood no point
 * meets. */
TEST_F(HomNlControl, TrialStepsOfTheLineSearch) {
  Problem pb = hs66();
  ASSERT_NO_FATAL_FAILURE(loadnl(&pb));
  active = true;
  hs_setup(q->memman, q->errhdl, &hp, q->rnumcon, q->rnumvar, q->nbnd, q->nbup, q->nbfr,
           q->bndsub, q->slackof, q->probtype, &q->nleval, q->hnz, q->hsubi, q->hsubj, q->hval,
           q->jac, q->c, q->cfix, q->at, q->a, q->b, q->bu, q->isk, q->iskup, q->ix, q->iy,
           q->iyu, q->is, q->isu, &res, &hl, &os, &rs, &cs, &cb);
  ASSERT_EQ(res.trmcode, 0);
  homnlwork w{};
  hom_nlwork(&hl, &w);
  ASSERT_EQ(hl.trmcode, 0);
  hom_nlstart(&hl);
  hl.mu = hl.compl0 = hl.tfss0 = 1.0;
  const int n = hl.n, m = hl.m, nu = hl.nupp;
  std::vector<double> dx(n, 1.0), dxu(nu, 0.0), dy(m, 0.0), dyu(nu, 0.0), ds(n, 0.0),
      dsu(nu, 0.0), rp(m, 0.0), rd(n, 0.0), xnew(n), snew(n);
  std::vector<double> rw(2 * m + q->nleval.maxrwork);
  std::vector<int32_t> iw(q->nleval.maxiwork);
  const double alpha0 = 0.5;
  for (int K : {4, 2}) {
    SCOPED_TRACE(K);
    int lflag = -1, fail = -1;
    double a = alpha0, mn = 0, sm = 0, ts = 0;
    const int before = pb.host.tcalls;
    std::vector<double> xs;
    /* every trial's point xbar = (x + a dx)/tau, x = psafe = 1 and tau = 1
     * at the start, through a wrapper of the table's set-point slot */
    static std::vector<double> *rec;
    static optputxyfunc orig;
    rec = &xs;
    orig = q->nleval.putxy;
    q->nleval.putxy = [](void *hd, const double *y, const double *x) {
      (void)y;
      rec->push_back(x[0]);
      return orig(hd, y, x);
    };
    const int r = hom_compnewp(&hl, K, rp.data(), 0.0, 1.0, rd.data(), dx.data(), dxu.data(), 0.0,
                               dy.data(), dyu.data(), ds.data(), dsu.data(), 0.0, &lflag,
                               xnew.data(), snew.data(), 1e300, hl.stepred, &a, &mn, &sm, &ts,
                               &fail, (int)iw.size(), iw.data(), (int)rw.size(), rw.data());
    q->nleval.putxy = orig;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(lflag, 0);
    EXPECT_EQ(fail, 0);
    EXPECT_EQ(pb.host.tcalls - before, K);
    ASSERT_EQ((int)xs.size(), K);
    const double f[] = {1.0, 0.95, 0.9025, 0.81450625};
    for (int k = 0; k < K; ++k) EXPECT_NEAR(xs[k] - 1.0, f[k] * alpha0, 1e-15) << k;
    EXPECT_NEAR(a, f[K - 1] * alpha0, 1e-15);
  }
  hom_nlfreework(&hl, &w);
}

}  // namespace

namespace {

TEST_F(HomNlControl, OutOfMemoryAtEveryAllocation) {
  /* HS66 runs the normal equations, HS76 the augmented system */
  for (Problem (*mk)() : {hs66, hs76}) {
    int k = 1, benign = 0;
    for (;; ++k) {
      Problem pb = mk();
      ASSERT_NO_FATAL_FAILURE(loadnl(&pb));
      const long live0 = testalloc::live();
      testalloc::fail_at() = testalloc::calls() + k;
      Driver d;
      solvenl(&d, driverfn);
      const bool failed = testalloc::calls() >= testalloc::fail_at();
      testalloc::fail_at() = 0;
      EXPECT_EQ(testalloc::live(), live0) << pb.name << " k " << k;
      finishnl();
      EXPECT_TRUE(d.finite);
      for (int j = 0; j < task->numvar; ++j) EXPECT_TRUE(std::isfinite(itr.xx[j]));
      if (!failed) {
        expectOptimal(pb);
        TearDown();
        SetUp();
        break;
      }
      if (res.trmcode == 0) {
        /* a work array the set-up can do without */
        ++benign;
        EXPECT_EQ(res.prosta, 1) << pb.name << " k " << k;
        EXPECT_EQ(res.solsta, 1) << pb.name << " k " << k;
      } else {
        EXPECT_EQ(res.trmcode, 1) << pb.name << " k " << k;
        EXPECT_EQ(res.prosta, 0);
        EXPECT_EQ(res.solsta, 0);
      }
      TearDown();
      SetUp();
    }
    EXPECT_LE(benign, 6);
    EXPECT_GT(k, 5);
  }
}

}  // namespace

namespace {

/* The whole road: KRV_optimize on the interior point (presolve, the
 * nonlinear method, postsolve) for quadratically constrained and general
 * convex tasks. */
TEST_F(HomNl, OptimizeSolvesQuadraticallyConstrainedAndGeneralTasks) {
  for (int which = 0; which < 4; ++which) {
    SCOPED_TRACE(which);
    Problem pb = which == 0 ? hs43(true) : which == 1 ? hs65() : which == 2 ? hs34() : hs76();
    Problem ref = hs43(false);
    lpfix::LpTask::load(pb.lp);
    if (which == 0) {
      std::vector<int> I = {0, 1, 2, 3};
      std::vector<double> qo = {2, 2, 4, 2};
      ASSERT_EQ(KRV_putqobj(env, task, 4, I.data(), I.data(), qo.data()), 0);
      const std::vector<std::vector<double>> qc = {{2, 2, 2, 2}, {2, 4, 2, 4}, {4, 2, 2, 0}};
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(KRV_putqconk(env, task, k, k == 2 ? 3 : 4, I.data(), I.data(), qc[k].data()),
                  0);
    } else {
      ASSERT_EQ(KRV_putnlfunc(env, task, &pb.host, homnl_t::structfn, homnl_t::valuefn), 0);
    }
    int type = -1;
    ASSERT_EQ(KRV_getprobtype(env, task, &type), 0);
    EXPECT_EQ(type, which == 0 ? KRV_PROBTYPE_QCQO : KRV_PROBTYPE_GECO);
    ASSERT_EQ(KRV_optimize(env, task), 0);
    views();
    /* the task's statuses, checked with the rest by expectOptimal */
    res = homres{};
    res.prosta = itr.prosta;
    res.solsta = itr.solsta;
    expectOptimal(pb, which == 0 ? &ref.host : nullptr);
    TearDown();
    SetUp();
  }
}

}  // namespace

namespace {

/* Every direction solves the linearised equations: the residual check the
 * debug level prints after each direction (primal and dual rows squared,
 * the gap row absolute), in both factor modes, with bounds and free
 * columns. */
TEST_F(HomNl, DirectionsSolveTheNewtonEquations) {
  for (Problem (*mk)() : {hs65, hs66, hs12, disc, hs76}) {
    Problem pb = mk();
    SCOPED_TRACE(pb.name);
    ASSERT_NO_FATAL_FAILURE(loadnl(&pb));
    hp.dbglev = 1;
    const std::string out = captured([&] { solvenl(); });
    finishnl();
    int count = 0;
    double worst = 0.0;
    for (size_t at = out.find("pres2"); at != std::string::npos; at = out.find("pres2", at + 1)) {
      double p2 = 0, d2 = 0, g2 = 0;
      ASSERT_EQ(std::sscanf(out.c_str() + at, "pres2 : %lf dres2 : %lf gres2 : %lf", &p2, &d2,
                            &g2),
                3)
          << out.substr(at, 80);
      worst = std::max({worst, std::sqrt(p2), std::sqrt(d2), g2});
      ++count;
    }
    /* a predictor and a corrector per factored iteration */
    EXPECT_EQ(count, 2 * res.kkt.nnumfac);
    EXPECT_LE(worst, 1e-9);
    std::printf("%-6s %d directions, largest residual %.1e\n", pb.name, count, worst);
    TearDown();
    SetUp();
  }
}

}  // namespace

namespace {

/* Print level 0 prints nothing; the highest prints every section and
 * changes nothing of the run. */
TEST_F(HomNl, PrintLevels) {
  for (int lev : {0, 9}) {
    SCOPED_TRACE(lev);
    Problem pb = hs65();
    ASSERT_NO_FATAL_FAILURE(loadnl(&pb));
    hp.prtlev = lev;
    const std::string out = captured([&] { solvenl(); });
    finishnl();
    if (lev == 0) {
      EXPECT_EQ(out, "");
    } else {
      for (const char *key : {"Feval t", "merit1", "cgapf", "aapmax", "alphas", "omega",
                              "tpfeas", "Update", "mul/mu"})
        EXPECT_NE(out.find(key), std::string::npos) << key;
    }
    expectOptimal(pb);
    TearDown();
    SetUp();
  }
}


/* A pair whose ratio s/x is not positive ends the run with 8 and unknown
 * statuses, printing only above print level 0.  The user's parameters
 * keep the start values >= 1e-4, so the start is broken in the record. */
TEST_F(HomNl, NonPositivePairEndsTheRun) {
  for (int lev : {0, 1}) {
    SCOPED_TRACE(lev);
    Problem pb = hs65();
    ASSERT_NO_FATAL_FAILURE(loadnl(&pb));
    hp.prtlev = lev;
    hp.dsafe = 0.0;
    const std::string out = captured([&] { solvenl(); });
    finishnl();
    EXPECT_EQ(res.trmcode, 8);
    EXPECT_EQ(res.prosta, 0);
    EXPECT_EQ(res.solsta, 0);
    EXPECT_EQ(res.iter, 0);
    if (lev == 0)
      EXPECT_EQ(out, "");
    else
      EXPECT_NE(out.find("s[j]=0.000000e+00  x[j]=1.000000e+00\nNegative LO"), std::string::npos)
          << out;
    TearDown();
    SetUp();
  }
}

}  // namespace

namespace {

/* HS65 as a maximization of the negated objective: the same point, the
 * negated optimum. */
TEST_F(HomNl, OptimizeMaximizesTheNegatedObjective) {
  Problem pb = hs65(), neg = hs65();
  const double a = 2.0 + 2.0 / 9.0, b = -2.0 + 2.0 / 9.0;
  neg.host.obj = homnl_t::quadratic({{-a, -b, 0}, {-b, -a, 0}, {0, 0, -2}},
                                    {20.0 / 9.0, 20.0 / 9.0, 10.0}, -(100.0 / 9.0 + 25.0));
  lpfix::LpTask::load(neg.lp);
  ASSERT_EQ(KRV_putnlfunc(env, task, &neg.host, homnl_t::structfn, homnl_t::valuefn), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, KRV_OBJECTIVE_SENSE_MAX), 0);
  ASSERT_EQ(KRV_optimize(env, task), 0);
  double obj = 0.0;
  ASSERT_EQ(KRV_getprimalobj(env, task, KRV_SOL_ITR, &obj), 0);
  EXPECT_LE(homqp_t::relerr(obj, -pb.optimum), 1e-6);
  views();
  EXPECT_EQ(itr.prosta, 1);
  EXPECT_EQ(itr.solsta, 1);
  /* the point is the minimizer of HS65; a maximization reports every dual
   * negated, so negated back they are the minimization's */
  for (int i = 0; i < task->numcon; ++i) {
    itr.y[i] = -itr.y[i];
    itr.slc[i] = -itr.slc[i];
    itr.suc[i] = -itr.suc[i];
  }
  for (int j = 0; j < task->numvar; ++j) {
    itr.slx[j] = -itr.slx[j];
    itr.sux[j] = -itr.sux[j];
  }
  const homnl_t::Kkt k = kkt(pb.host);
  EXPECT_LE(homqp_t::relerr(k.obj, pb.optimum), 1e-6);
  EXPECT_LE(k.pviol, 1e-6);
  EXPECT_LE(k.dviol, 1e-6);
  EXPECT_LE(k.compl_, 1e-6);
}

}  // namespace

namespace {

/* A structure function registered without a value function: nothing can
 * be evaluated, so the road answers with an error instead of calling
 * through a null pointer, and claims no optimum. */
TEST_F(HomNl, StructureWithoutValueFunctionFails) {
  Problem pb = hs65();
  lpfix::LpTask::load(pb.lp);
  ASSERT_EQ(KRV_putnlfunc(env, task, &pb.host, homnl_t::structfn, nullptr), 0);
  int type = -1;
  ASSERT_EQ(KRV_getprobtype(env, task, &type), 0);
  ASSERT_EQ(type, KRV_PROBTYPE_GECO);
  EXPECT_NE(KRV_optimize(env, task), 0);
  int isdef = 0, solsta = -1;
  ASSERT_EQ(KRV_solutiondef(env, task, KRV_SOL_ITR, &isdef), 0);
  if (isdef) {
    ASSERT_EQ(KRV_getsolution(env, task, KRV_SOL_ITR, nullptr, &solsta, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
              0);
    EXPECT_NE(solsta, KRV_SOL_STA_OPTIMAL);
  }
}

}  // namespace

namespace {

/* The unit disc and x1 + x2 >= 3 have no common point: neither an
 * optimum nor feasibility is claimed, and the run does not end normally
 * without an infeasibility status. */
TEST_F(HomNl, InfeasibleDiscIsNotOptimal) {
  Problem pb = disc();
  pb.lp.resize(2, 2);
  freecols(&pb);
  pb.lp.c = {-1, -1};
  pb.host.m = 2;
  pb.host.con.assign(2, Fn{});
  pb.host.con[0] = homnl_t::quadratic({{2, 0}, {0, 2}}, {0, 0});
  row(&pb, 0, {0, 0}, KRV_BK_UP, -INF, 1.0);
  row(&pb, 1, {1, 1}, KRV_BK_LO, 3.0, INF);
  ASSERT_NO_FATAL_FAILURE(loadnl(&pb));
  runnl();
  std::printf("infeasible disc: iter %d trm %d sta (%d,%d)\n", res.iter, res.trmcode, res.prosta,
              res.solsta);
  EXPECT_FALSE(res.prosta == 1 || res.solsta == 1);
  EXPECT_TRUE(res.trmcode != 0 || res.prosta == 4);
}

/* Infeasible linear rows beside a convex objective (kind 4): the run ends
 * with a primal infeasibility certificate that the task's data confirm. */
TEST_F(HomNl, InfeasibleLinearRowsGiveACertificate) {
  Problem pb = make("infeasible kind 4", 1, 2, OPT_PT_LCCP, NAN);
  pb.host.obj = homnl_t::quadratic({{2, 0}, {0, 2}}, {0, 0});
  row(&pb, 0, {1, 1}, KRV_BK_FX, -1.0, -1.0);
  ASSERT_NO_FATAL_FAILURE(loadnl(&pb));
  runnl();
  double viol = 0.0, val = 0.0;
  dualray(&viol, &val);
  std::printf("%s: iter %d trm %d sta (%d,%d) viol %.1e value %.3e\n", pb.name, res.iter,
              res.trmcode, res.prosta, res.solsta, viol, val);
  EXPECT_EQ(res.trmcode, 0);
  EXPECT_EQ(res.prosta, 4);
  EXPECT_EQ(res.solsta, 5);
  EXPECT_LE(viol, 1e-8);
  EXPECT_GT(val, 0.0);
}

/* The same infeasible rows beside a nonlinear row (kind 5): y'g(x/tau)
 * grows like 1/tau as tau falls, the trial points' residuals stop
 * following the complementarity and the run stalls; the ending must not
 * claim anything. */
TEST_F(HomNl, InfeasibleRowsBesideANonlinearRowStallHonestly) {
  Problem pb = make("infeasible kind 5", 2, 3, OPT_PT_GCCP, NAN);
  pb.lp.c = {1, 1, 1};
  pb.host.con[0] = homnl_t::quadratic({{2, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0});
  row(&pb, 0, {0, 0, 0}, KRV_BK_UP, -INF, 1.0);
  row(&pb, 1, {0, 1, 1}, KRV_BK_FX, -1.0, -1.0);
  ASSERT_NO_FATAL_FAILURE(loadnl(&pb));
  runnl();
  std::printf("%s: iter %d trm %d sta (%d,%d)\n", pb.name, res.iter, res.trmcode, res.prosta,
              res.solsta);
  EXPECT_FALSE(res.prosta == 1 || res.solsta == 1);
  EXPECT_TRUE(res.trmcode != 0 || res.prosta == 4);
}

}  // namespace

namespace {

/* The same run on 1, 2, 4 and 8 threads. */
TEST_F(HomNl, ThreadCountsAgree) {
  for (Problem (*mk)() : {hs65, hs43plain}) {
    std::vector<double> x1;
    for (int t : {1, 2, 4, 8}) {
      Problem pb = mk();
      SCOPED_TRACE(std::string(pb.name) + " threads " + std::to_string(t));
      lpfix::LpTask::load(pb.lp);
      ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, t), 0);
      ASSERT_NO_FATAL_FAILURE(preparenl(&pb));
      runnl();
      expectOptimal(pb);
      std::vector<double> x(itr.xx, itr.xx + task->numvar);
      if (t == 1) x1 = x;
      for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], x1[j], 1e-9) << j;
      TearDown();
      SetUp();
    }
  }
}

}  // namespace
