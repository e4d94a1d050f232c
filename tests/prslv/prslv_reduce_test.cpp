/* The presolve driver with scripted passes: the attempts and their work,
 * the pass loop and its stopping rules, the callback codes, the retries
 * after the stack ran out of room, and the closing step. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "prslv_driver.h"
#include "support/capture.h"
#include "support/memman_fixture.h"

namespace {

using lpfix::INF;
using lpfix::Lp;
using prsrun::PrsRun;

/* What the scripted passes do and what they saw. */
struct Script {
  int calls[6] = {0, 0, 0, 0, 0, 0}; /* checkcon, checkvar, dupcon, dupvar, lindep, elim */
  std::vector<int> modes;            /* mode of every checkcon call */
  int conresult = 0;                 /* checkcon's result */
  int failgrowthat = 0;              /* the growth after this checkcon call is refused */
  int lindepundone = 0;              /* lindep reports "not done" this many times (-1 always) */
  int lindepfix = 0;                 /* columns lindep fixes per call */
  int dupcononce = 0;                /* checkdupcon reports one removal in its first call */
  int conchg = 0;                    /* checkcon reports removed rows */
  int varfix = 0, varfixcalls = 0;   /* checkvar reports varfix rows fixed in its first
                                      * varfixcalls calls (-1: every call) */
};
Script g;

enum { CON, VAR, DUPCON, DUPVAR, LINDEP, ELIM };

int s_checkcon(const prslvpar *, prsdat *, prssol *, prsstat *, spmat *, int32_t *, int32_t *,
               int32_t *, int32_t *, int32_t *, int32_t *, double *, double *, int mode,
               int *nfixvar, int *nconchg, int *impfree, int *nsingle, int, int32_t *, int,
               double *) {
  g.calls[CON] += 1;
  g.modes.push_back(mode);
  *nfixvar = *nsingle = 0;
  *nconchg = g.conchg;
  *impfree = -1;
  if (g.failgrowthat == g.calls[CON]) testalloc::fail_at() = testalloc::calls() + 1;
  return g.conresult;
}
int s_checkvar(const prslvpar *, prsdat *, prssol *, prsstat *, spmat *, int32_t *, int32_t *,
               int32_t *, int32_t *, int32_t *, int32_t *, double *, double *, int *nsingle,
               int *nfixvar, int, int32_t *, int, double *) {
  g.calls[VAR] += 1;
  *nsingle = 0;
  *nfixvar = g.varfixcalls < 0 || g.calls[VAR] <= g.varfixcalls ? g.varfix : 0;
  return 0;
}
int s_dupcon(const prslvpar *, prsdat *, prssol *, prsstat *, spmat *, int32_t *, int32_t *,
             int32_t *, int32_t *, int32_t *, int32_t *, double *, double *, int *nsingle,
             int *nremoved, int, int32_t *, int, double *) {
  g.calls[DUPCON] += 1;
  *nsingle = 0;
  *nremoved = g.dupcononce && g.calls[DUPCON] == 1;
  return 0;
}
int s_dupvar(const prslvpar *, prsdat *, prssol *, prsstat *, spmat *, int32_t *, int32_t *,
             int32_t *, int32_t *, int32_t *, int32_t *, double *, double *, int *nremoved, int,
             int32_t *, int, double *) {
  g.calls[DUPVAR] += 1;
  *nremoved = 0;
  return 0;
}
int s_lindep(const prslvpar *par, prsdat *pd, prssol *, prsstat *, int32_t *, int32_t *,
             int32_t *connz, int32_t *varnz, int32_t *ncilax, int32_t *nciuax, double *lax,
             double *uax, spmat *, int *nfixvar, int *colchg, int *done, int, int32_t *, int,
             double *) {
  g.calls[LINDEP] += 1;
  *nfixvar = *colchg = 0;
  for (int j = 0; j < pd->numvar && *nfixvar < g.lindepfix; ++j) {
    if (pd->bkx[j] == KRV_BK_FX) continue;
    const spmat *a = pd->a;
    const int b = a->ptrb[j];
    EXPECT_EQ(prslv_varfix(par, pd, j, a->ptre[j] - b, a->sub + b, a->val + b, pd->blx[j], 0,
                           connz, varnz, ncilax, nciuax, lax, uax),
              0);
    *nfixvar += 1;
  }
  *done = !(g.lindepundone < 0 || g.calls[LINDEP] <= g.lindepundone);
  return 0;
}
int s_elim(const prslvpar *, prsdat *, prssol *, prsstat *, int32_t *, int32_t *, int32_t *,
           int32_t *, int32_t *, int32_t *, double *, double *, int *nelim, int *nfixvar,
           prque *, prque *, int, int32_t *, int, double *, void *, prslv_cbfunc) {
  g.calls[ELIM] += 1;
  *nelim = *nfixvar = 0;
  return 0;
}

const prslv_passtab SCRIPTED = {s_checkcon, s_checkvar, s_dupcon, s_dupvar,
                                s_lindep,   s_elim,     prslv_defpasses.lindep_iwsze};

/* Answers of the callback by code 16 call, and every code seen. */
struct Callback {
  std::vector<int> codes;
  int answer16at = 0, answer16 = 0, answer15 = 0, answer17 = 0;
  int n16 = 0;
  bool finaldone = false; /* nzafter was counted when code 17 came */
  static int32_t func(void *h, int32_t code, void *arg) {
    auto *c = static_cast<Callback *>(h);
    c->codes.push_back(code);
    if (code == 15) {
      EXPECT_EQ(arg, nullptr);
      return c->answer15;
    }
    EXPECT_NE(arg, nullptr);
    if (code == 16) return ++c->n16 == c->answer16at ? c->answer16 : 0;
    return c->answer17;
  }
};

/* Rows: 0 LO, 1 RA within 1e-9, 2 FR with entries, 3 UP, 4 FR empty;
 * columns: 0 LO, 1 FX, 2 RA, 3 UP, 4 FR. */
Lp smallLp() {
  Lp lp;
  lp.resize(5, 5);
  lp.bkc = {KRV_BK_LO, KRV_BK_RA, KRV_BK_FR, KRV_BK_UP, KRV_BK_FR};
  lp.blc = {1, 2, -INF, -INF, -INF};
  lp.buc = {INF, 2 + 1e-9, INF, 9, INF};
  lp.cc = {0, 0, 1.5, 0, 0};
  lp.bkx = {KRV_BK_LO, KRV_BK_FX, KRV_BK_RA, KRV_BK_UP, KRV_BK_FR};
  lp.blx = {0, 3, -1, -INF, -INF};
  lp.bux = {INF, 3, 4, 5, INF};
  lp.c = {1, 2, 3, -1, 0};
  lp.cols[0] = {{0, 1}, {1, 2}, {2, 1}};
  lp.cols[1] = {{0, 1}, {2, -2}, {3, 1}};
  lp.cols[2] = {{1, 1}, {3, 1}};
  lp.cols[3] = {{0, 1}, {3, 2}};
  lp.cols[4] = {{1, -1}, {2, 3}};
  return lp;
}

/* n LO columns in one LO row each of m rows (column j in row j % m). */
Lp wideLp(int m, int n) {
  Lp lp;
  lp.resize(m, n);
  for (int i = 0; i < m; ++i) lp.bkc[i] = KRV_BK_LO, lp.blc[i] = -1.0;
  for (int j = 0; j < n; ++j) {
    lp.blx[j] = 0.0;
    lp.cols[j] = {{j % m, 1.0}};
  }
  return lp;
}

class Driver : public testalloc::MemmanFixture {
 protected:
  void SetUp() override {
    MemmanFixture::SetUp();
    g = Script{};
  }
};

TEST_F(Driver, WithoutSimplePassesOnlyTheSnapshotsAndTheFreedRowsAreRecorded) {
  PrsRun r;
  ASSERT_TRUE(r.make(mm, smallLp()));
  r.par.usesimple = 0;
  r.par.uselindep = r.par.useelim = 1;
  ASSERT_EQ(r.reduce(&SCRIPTED), 0);
  for (int c : g.calls) EXPECT_EQ(c, 0);
  /* one freed row with entries: the empty free row has no record */
  EXPECT_EQ(r.pd->numrec, 3);
  EXPECT_EQ(r.types(), (std::vector<int>{RT_CONFREE, RT_OBJECTIVE, RT_CONBOUNDS}));
  /* the fixed column and the nearly fixed row are left to the optimizer */
  EXPECT_EQ(r.W.bkx[1], KRV_BK_FX);
  EXPECT_EQ(r.W.bkc[1], KRV_BK_RA);
  for (int i : {0, 1, 3}) EXPECT_EQ(r.W.blc[i], r.O.blc[i]);
  EXPECT_EQ(r.W.blc[2], -PRSLV_INF);
  EXPECT_EQ(r.W.buc[2], PRSLV_INF);
  /* the free row's cost went to its columns, its entries left A */
  EXPECT_EQ(r.W.c[0], 1 + 1.5 * 1);
  EXPECT_EQ(r.W.c[1], 2 + 1.5 * -2);
  EXPECT_EQ(r.W.c[4], 0 + 1.5 * 3);
  EXPECT_EQ(r.st.nzbefore, 12);
  EXPECT_EQ(r.st.nzafter, 9);
  EXPECT_EQ(r.st.conbefore.nfree, 2);
  EXPECT_EQ(r.st.conafter.nfree, 2);
  EXPECT_EQ(r.st.varafter.nfixed, 1);
  EXPECT_EQ(r.st.prosta, 0);
}

TEST_F(Driver, PassesRunInOrderAndStopByTheOnePercentRule) {
  struct Case {
    const char *what;
    int lindepundone, lindepfix, n;
    int lindepcalls; /* passes run */
  };
  const Case cases[] = {
      /* nothing found: the first pass runs every check once */
      {"nothing found", 0, 0, 20, 1},
      /* the dependency check not done in pass 0 only: pass 1 runs it again */
      {"second pass", 1, 0, 20, 2},
      /* never done, nothing removed: passes 0 to 4, the rule stops at 4 */
      {"under 1%", -1, 0, 20, 5},
      /* 1 of 200 columns per pass: pass 4 compares with the start (2.5%),
       * pass 5 with pass 4 (0.5%) */
      {"1 of 200", -1, 1, 200, 6},
      /* 1 of 20 per pass stays above 1% until every column is fixed */
      {"1 of 20", -1, 1, 20, 21},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g = Script{};
    g.lindepundone = c.lindepundone;
    g.lindepfix = c.lindepfix;
    PrsRun r;
    ASSERT_TRUE(r.make(mm, wideLp(4, c.n)));
    r.par.uselindep = 1;
    ASSERT_EQ(r.reduce(&SCRIPTED), 0);
    EXPECT_EQ(g.calls[LINDEP], c.lindepcalls);
    /* the sweeps of pass 0 in mode 2; fixed columns bring the constraint
     * check back in later passes, in mode 1 */
    ASSERT_GE(g.modes.size(), 1u);
    EXPECT_EQ(g.modes[0], 2);
    for (size_t k = 1; k < g.modes.size(); ++k) EXPECT_EQ(g.modes[k], 1);
    if (c.lindepfix == 0) {
      EXPECT_EQ(g.calls[CON], 1);
      EXPECT_EQ(g.calls[VAR], 1);
      EXPECT_EQ(g.calls[DUPCON], 1);
      EXPECT_EQ(g.calls[DUPVAR], 1);
    }
  }
}

TEST_F(Driver, SweepsEndWhenTheyFixUnderOnePercentFromTheFourth) {
  struct Case {
    int n, varfix, varfixcalls, sweeps;
  };
  const Case cases[] = {
      /* 1 of 200 per sweep: the fourth sweep (j = 3) ends the pass */
      {200, 1, -1, 4},
      /* 2 of 100 per sweep stays above 1% of what is left; the seventh
       * sweep fixes nothing */
      {100, 2, 6, 7},
      /* nothing fixed: one sweep */
      {100, 0, -1, 1},
  };
  for (const Case &c : cases) {
    g = Script{};
    g.conchg = 1; /* each sweep hands the columns to the variable check */
    g.varfix = c.varfix;
    g.varfixcalls = c.varfixcalls;
    PrsRun r;
    ASSERT_TRUE(r.make(mm, wideLp(4, c.n)));
    ASSERT_EQ(r.reduce(&SCRIPTED), 0);
    EXPECT_EQ(g.calls[VAR], c.sweeps) << c.n << " " << c.varfix;
    EXPECT_EQ(g.calls[CON], c.sweeps);
    /* the duplicate checks run once, when the sweeps have ended */
    EXPECT_EQ(g.calls[DUPCON], 1);
    EXPECT_EQ(g.modes, std::vector<int>(c.sweeps, 2));
  }
}

TEST_F(Driver, ADuplicateFoundStartsAnotherSweep) {
  g.dupcononce = 1;
  PrsRun r;
  ASSERT_TRUE(r.make(mm, smallLp()));
  ASSERT_EQ(r.reduce(&SCRIPTED), 0);
  EXPECT_EQ(g.calls[CON], 2);
  EXPECT_EQ(g.calls[VAR], 2);
  EXPECT_EQ(g.calls[DUPCON], 2);
  /* a row pair was found: the column duplicates wait for the next sweep */
  EXPECT_EQ(g.calls[DUPVAR], 1);
  EXPECT_EQ(g.modes, (std::vector<int>{2, 2}));
}

TEST_F(Driver, TheEliminatorRunsWhenNothingElseChangedAndItsGateOpens) {
  PrsRun r;
  ASSERT_TRUE(r.make(mm, smallLp()));
  r.par.useelim = 1;
  ASSERT_EQ(r.reduce(&SCRIPTED), 0);
  /* rows of at most two active entries open the gate */
  EXPECT_EQ(g.calls[ELIM], 1);
  g = Script{};
  PrsRun r2;
  ASSERT_TRUE(r2.make(mm, smallLp()));
  r2.par.useelim = 0;
  ASSERT_EQ(r2.reduce(&SCRIPTED), 0);
  EXPECT_EQ(g.calls[ELIM], 0);
}

TEST_F(Driver, CallbackAnswersEndTheRun) {
  /* a stop at the first code 16: the clean-up stands, the closing step
   * runs, and the answer is the result */
  {
    PrsRun r;
    ASSERT_TRUE(r.make(mm, smallLp()));
    Callback cb;
    cb.answer16at = 1;
    cb.answer16 = 5;
    ASSERT_EQ(r.reduce(&SCRIPTED, &cb, Callback::func), 5);
    for (int c : g.calls) EXPECT_EQ(c, 0);
    EXPECT_EQ(cb.codes, (std::vector<int>{15, 16, 17}));
    EXPECT_EQ(r.W.bkc[1], KRV_BK_FX); /* the nearly fixed row */
    EXPECT_EQ(r.W.bkx[1], KRV_BK_FX);
    EXPECT_EQ(r.W.blc[0], 1 - 3); /* the fixed column's value left row 0 */
    EXPECT_EQ(r.st.nzafter, 7);   /* the closing step dropped column 1 and row 2 */
    EXPECT_EQ(r.st.conafter.nfixed, 1);
  }
  /* an answer 1 would read as lack of room: it counts as a host stop */
  {
    PrsRun r;
    ASSERT_TRUE(r.make(mm, smallLp()));
    Callback cb;
    cb.answer16at = 2;
    cb.answer16 = 1;
    EXPECT_EQ(r.reduce(&SCRIPTED, &cb, Callback::func), 7);
    EXPECT_EQ(g.calls[CON], 1);
    EXPECT_EQ(g.calls[VAR], 0);
  }
  /* 6 at the end replaces the result, other answers there do not */
  for (int ans : {6, 3}) {
    PrsRun r;
    ASSERT_TRUE(r.make(mm, smallLp()));
    Callback cb;
    cb.answer17 = ans;
    EXPECT_EQ(r.reduce(&SCRIPTED, &cb, Callback::func), ans == 6 ? 6 : 0);
  }
  /* a stop at the start: nothing is done */
  {
    PrsRun r;
    ASSERT_TRUE(r.make(mm, smallLp()));
    Callback cb;
    cb.answer15 = 6;
    EXPECT_EQ(r.reduce(&SCRIPTED, &cb, Callback::func), 6);
    EXPECT_EQ(cb.codes, (std::vector<int>{15}));
    EXPECT_EQ(r.pd->numrec, 0);
    EXPECT_EQ(r.W.bkx, r.O.bkx);
  }
}

TEST_F(Driver, LackOfStackRoomGivesFourAttemptsThenTheClosingStep) {
  {
    g.conresult = 1;
    PrsRun r;
    ASSERT_TRUE(r.make(mm, smallLp()));
    const int cap = r.pd->maxistk;
    EXPECT_EQ(r.reduce(&SCRIPTED), 0);
    EXPECT_EQ(g.calls[CON], 4);
    EXPECT_GT(r.pd->maxistk, cap);
    EXPECT_EQ(r.st.nzafter, 7); /* closed */
    /* the clean-up ran once: one record per reduction */
    EXPECT_EQ(r.pd->numrec, 2 + 1 + 1 + 1);
  }
  {
    g = Script{};
    g.conresult = 1;
    g.failgrowthat = 2;
    PrsRun r;
    ASSERT_TRUE(r.make(mm, smallLp()));
    EXPECT_EQ(r.reduce(&SCRIPTED), 1);
    testalloc::fail_at() = 0;
    EXPECT_EQ(g.calls[CON], 2);
    EXPECT_EQ(r.st.nzafter, 7);
  }
}

/* The driver under allocation failure at every call in turn: each run ends
 * with 0 or 1 and leaves nothing allocated; a run that reports 0 has done
 * every reduction of the clean-up, also when the stack had to grow inside
 * it and the first growth was refused. */
TEST_F(Driver, AllocationFailureAtEveryCall) {
  int zeros = 0, ones = 0;
  std::vector<int> expected;
  {
    PrsRun r;
    ASSERT_TRUE(r.make(mm, smallLp()));
    r.par.useelim = 1;
    ASSERT_EQ(r.reduce(&prslv_defpasses), 0);
    expected = r.types();
    ASSERT_GT(expected.size(), 5u);
  }
  for (long k = 1;; ++k) {
    PrsRun r;
    ASSERT_TRUE(r.make(mm, smallLp()));
    r.par.useelim = 1;
    ASSERT_EQ(prslv_makestack(r.pd, 3, 2), 0); /* every push needs growth */
    const long base = testalloc::live();
    testalloc::calls() = 0;
    testalloc::fail_at() = k;
    const int res = r.reduce(&prslv_defpasses);
    const bool failed = testalloc::calls() >= k;
    testalloc::fail_at() = 0;
    EXPECT_EQ(testalloc::live(), base) << "failure at call " << k;
    ASSERT_TRUE(res == 0 || res == 1) << k;
    if (res == 0) {
      ++zeros;
      EXPECT_EQ(r.types(), expected) << k;
    } else {
      ++ones;
    }
    if (!failed) break;
  }
  EXPECT_GT(zeros, 1);
  EXPECT_GT(ones, 0);
}

TEST_F(Driver, EliminatorGate) {
  /* 600 rows (row 7 free) and 20 columns (column 4 fixed): the minima
   * start at 21 and 601 */
  const int m = 600, n = 20;
  PrsRun r;
  ASSERT_TRUE(r.make(mm, wideLp(m, n)));
  r.W.bkc[7] = KRV_BK_FR;
  r.W.bkx[4] = KRV_BK_FX;
  struct Case {
    int rmin, cmin, flag, go;
  };
  const Case cases[] = {{3, 501, 1, 1},  {3, 502, 1, 0}, {3, 501, 0, 0}, {2, 9999, 0, 1},
                        {3, 2, 1, 1},    {3, 2, -1, 1},  {3, 3, 0, 0},   {1, 3, -1, 1},
                        {11, 101, 1, 1}, {11, 102, 1, 0}};
  for (const Case &c : cases) {
    std::vector<int32_t> connz(m, c.rmin + 1), varnz(n, c.cmin + 1);
    connz[5] = c.rmin;
    connz[7] = 0;
    varnz[3] = c.cmin;
    varnz[4] = 0;
    int go = -5;
    EXPECT_EQ(prslv_elimgate(r.pd, connz.data(), varnz.data(), c.flag, &go), 0);
    EXPECT_EQ(go, c.go) << c.rmin << " " << c.cmin << " " << c.flag;
  }
  /* no active row: r = n + 1 = 21, c = 5: (c-1)(r-1) = 80 */
  std::vector<int32_t> connz(m, 0), varnz(n, 5);
  for (auto &k : r.W.bkc) k = KRV_BK_FR;
  for (int flag : {1, 0}) {
    int go = -5;
    prslv_elimgate(r.pd, connz.data(), varnz.data(), flag, &go);
    EXPECT_EQ(go, flag);
  }
  int64_t ni = 0, nd = 0;
  prslv_elimwsze(3, 4, 10, &ni, &nd);
  EXPECT_EQ(ni, 18 + 28 + 60 + 8 + 3);
  EXPECT_EQ(nd, 6 + 4 + 10 + 4);
  prslv_elimwsze(INT32_MAX, INT32_MAX, INT32_MAX, &ni, &nd);
  EXPECT_GT(ni, (int64_t)INT32_MAX * 20);
}

TEST_F(Driver, WorkBeyond32BitsCountsAsFailedAllocation) {
  /* an element capacity whose work passes 2^31 ints, with and without the
   * eliminator's share: no attempt gets work, the run closes with 1 */
  for (int elim : {1, 0}) {
    PrsRun r;
    ASSERT_TRUE(r.make(mm, smallLp()));
    spmat *a = r.a;
    const int cap = spmat_getcap(a), maxsze = spmat_getmaxsze(a);
    r.par.useelim = elim;
    a->asze = a->maxsze = INT32_MAX - 8; /* never written: nothing reaches the slots */
    const long before = testalloc::calls();
    EXPECT_EQ(r.reduce(&SCRIPTED), 1);
    a->asze = cap;
    a->maxsze = maxsze;
    for (int c : g.calls) EXPECT_EQ(c, 0);
    /* the vectors and the two queues only */
    EXPECT_EQ(testalloc::calls() - before, 4);
    EXPECT_EQ(r.st.nzafter, 12); /* closed, nothing removed */
    EXPECT_EQ(r.pd->numrec, 2);
  }
}

TEST_F(Driver, ClosingWithoutWorkSolvesAnAllFixedProblem) {
  /* no attempt gets work: the closing step takes its own, and without it
   * writes no solution */
  Lp lp;
  lp.resize(2, 2);
  lp.bkc = {KRV_BK_LO, KRV_BK_UP};
  lp.blc = {0, -INF};
  lp.buc = {INF, 4};
  lp.bkx = {KRV_BK_FX, KRV_BK_FX};
  lp.blx = lp.bux = {1, 2};
  lp.c = {1, 1};
  lp.cols[0] = {{0, 1}, {1, 1}};
  lp.cols[1] = {{0, 1}};
  for (long failat : {0, 5, 6}) {
    PrsRun r;
    ASSERT_TRUE(r.make(mm, lp));
    spmat *a = r.a;
    const int cap = spmat_getcap(a), maxsze = spmat_getmaxsze(a);
    a->asze = a->maxsze = INT32_MAX - 8;
    testalloc::calls() = 0;
    testalloc::fail_at() = failat;
    EXPECT_EQ(r.reduce(&SCRIPTED), 1);
    testalloc::fail_at() = 0;
    a->asze = cap;
    a->maxsze = maxsze;
    EXPECT_EQ(r.st.prosta, failat ? 0 : 1) << failat;
    if (failat == 0) {
      EXPECT_EQ(r.itr.xx, (std::vector<double>{1, 2}));
      EXPECT_EQ(r.itr.xc, (std::vector<double>{3, 1}));
      EXPECT_EQ(r.itr.slx, (std::vector<double>{1, 1}));
    }
  }
}

TEST_F(Driver, SettingsSummaryAndTraceLines) {
  PrsRun r;
  ASSERT_TRUE(r.make(mm, smallLp()));
  r.par.loglevel = 2;
  r.par.uselindep = 1;
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  r.par.stream = f;
  std::string out = captured([&] { EXPECT_EQ(r.reduce(&SCRIPTED), 0); });
  std::rewind(f);
  std::string log;
  for (int ch; (ch = std::fgetc(f)) != EOF;) log += (char)ch;
  std::fclose(f);
  /* trace lines go to standard output whatever the stream */
  EXPECT_NE(out.find("--- BEGIN Reduce\n"), std::string::npos) << out;
  EXPECT_NE(out.find("--- BEGIN Initialize\n--- END Initialize [0]\n"), std::string::npos);
  EXPECT_NE(out.find("--- END Reduce [0]["), std::string::npos);
  EXPECT_EQ(log.find("---"), std::string::npos);
  EXPECT_NE(log.find("Simple presolve methods    : on\n"
                     "Dominated columns          : on\n"
                     "Duplicate rows             : on\n"
                     "Duplicate columns          : on\n"
                     "Linearly dependent rows    : on\n"
                     "Linearly dependent columns : on\n"
                     "Eliminator                 : off\n"
                     "Relax bounds               : on\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("          Constraints         Variables\n"
                     "         Before    After   Before    After\n"
                     "Fixed         0        1        1        1\n"
                     "Ranged        1        0        1        1\n"
                     "Lower         1        1        1        1\n"
                     "Upper         1        1        1        1\n"
                     "Free          2        2        1        1\n"
                     "Active        3        3        4        4\n"
                     "Reduce status : "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Problem status: UNKNOWN\n"), std::string::npos) << log;
  /* loglevel 1: no settings, no traces; 0: nothing at all */
  for (int level : {1, 0}) {
    PrsRun q;
    ASSERT_TRUE(q.make(mm, smallLp()));
    q.par.loglevel = level;
    std::string o = captured([&] { q.reduce(&SCRIPTED); });
    EXPECT_EQ(o.find("---"), std::string::npos);
    EXPECT_EQ(o.find("Simple presolve"), std::string::npos);
    EXPECT_EQ(o.find("Constraints") == std::string::npos, level == 0) << o;
  }
}

}  // namespace
