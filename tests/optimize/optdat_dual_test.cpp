/* The dual form of linear problems: the decision rules, the analysis of the
 * dual bounds (singletons, dual infeasibility), the recovery of keys and
 * values, and the round trip through a peer solver: the prepared dual is
 * solved by glpsol (a separate program), its solution handed back, and the
 * recovery must give the task an optimal interior and basic solution with
 * the objective glpsol finds for the primal. */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "peer_fixture.h"

namespace {

using namespace lpfix;
using namespace peerfix;

/* Pm, Pmax, Pden, Dm, Dmax, Dden -> 1 take the dual, 2 a candidate, 0 the
 * primal.  Each row is worked out by hand from the rules
 *   A: Dm <= Pm/5, Dmax <= 2Pmax/3      B: Dm <= Pm, 10Dmax <= 9Pmax, Dden <= Pden
 *   C: 5Dm < 4Pm, Dmax <= Pmax, Dden <= Pden
 * and the candidate gate (Dm < Pm or Dden < Pden, Dm <= 4Pm) with its six
 * alternatives c1 .. c6. */
TEST(DualDecision, SizeRulesAsATable) {
  struct Case {
    int64_t pm, pmax, pden, dm, dmax, dden;
    int want;
  };
  const Case cases[] = {
      {100, 30, 0, 20, 20, 1, 1},   /* A: 20 <= 20 and 20 <= 20 */
      {100, 30, 0, 21, 20, 1, 2},   /* A fails, B/C on Dden > Pden; c4: 105 <= 400, 100 <= 120, 1 <= 10 */
      {100, 30, 0, 20, 21, 1, 2},   /* A fails on 21 > 20; c4 */
      {100, 30, 4, 100, 27, 4, 1},  /* B: 270 <= 270 */
      {100, 30, 4, 100, 28, 4, 0},  /* B fails; Dm = Pm and Dden = Pden close the gate */
      {100, 30, 4, 79, 30, 4, 1},   /* C: 395 < 400 */
      {100, 30, 4, 80, 30, 4, 0},   /* C: 400 < 400 fails; c1..c6 all fail */
      {100, 30, 4, 66, 31, 4, 2},   /* only c6: 198 <= 200 */
      {100, 30, 4, 67, 31, 4, 0},   /* c6: 201 > 200 */
      {100, 30, 4, 150, 10, 3, 2},  /* only c5: 10 <= 30/3 */
      {100, 30, 4, 150, 11, 3, 0},  /* c5: 11 > 10 */
      {100, 30, 4, 120, 24, 3, 2},  /* only c2: 480 <= 500, 120 <= 120, 3 <= 4 */
      {100, 30, 4, 120, 25, 3, 0},  /* c2: 125 > 120 */
      {100, 30, 4, 400, 30, 2, 2},  /* c1: 2 <= 4/2, at the gate's edge Dm = 4Pm */
      {100, 30, 4, 401, 1, 0, 0},   /* Dm > 4Pm */
      {100, 30, 4, 100, 30, 4, 0},  /* equal statistics */
      {50, 10, 3, 50, 10, 3, 0},    /* equal statistics */
      /* beyond 32-bit products: C with 5Dm = 3.95e9 < 4e9 */
      {1000000000, 30, 4, 790000000, 30, 4, 1},
      {1000000000, 30, 4, 800000000, 31, 4, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(opt_dualdecide(c.pm, c.pmax, c.pden, c.dm, c.dmax, c.dden), c.want)
        << c.pm << " " << c.pmax << " " << c.pden << " | " << c.dm << " " << c.dmax << " "
        << c.dden;
}

/* The final test of a candidate: Pm >= 2Dm with fewer dual nonzeros keeps
 * the dual, Dm > 1.2Pm drops it, else the fill estimate decides. */
TEST(DualDecision, CandidateTest) {
  struct Case {
    int64_t pm, pmax, pden, nnzp, dm, dmax, dden, nnzd;
    int want;
  };
  const Case cases[] = {
      {100, 30, 0, 1000, 50, 30, 0, 1000, 1},     /* Pm >= 2Dm, nnzD <= nnzP */
      {100, 30, 0, 1000, 121, 5, 0, 10, 0},       /* Dm > 120 drops it, however sparse */
      {100, 30, 0, 1000, 120, 5, 0, 10, 1},       /* 10 * 36/961 <= 1000 */
      {100, 30, 0, 1000, 60, 30, 0, 1000, 1},     /* equal: kept */
      {100, 30, 0, 1000, 60, 30, 0, 1001, 0},
      {100, 30, 0, 146, 60, 30, 1000, 1, 0},      /* 1.005^1000 = 146.58 > 146 */
      {100, 30, 0, 147, 60, 30, 1000, 1, 1},
      /* powers far beyond the double range compare through logarithms */
      {100, 30, 200000, 1000, 60, 30, 200000, 999, 1},
      {100, 30, 200000, 1000, 60, 30, 200000, 1001, 0},
      {100, 30, 0, 1000, 60, 30, 200000, 1, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(opt_dualkeep(c.pm, c.pmax, c.pden, c.nnzp, c.dm, c.dmax, c.dden, c.nnzd), c.want)
        << c.nnzp << " " << c.dm << " " << c.dden << " " << c.nnzd;
}

class DualTest : public LpTask {
 protected:
  optprep *prepare(const Lp &lp, int form, int expect = 0) {
    load(lp);
    EXPECT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, form), 0);
    views();
    itr.prosta = bas.prosta = 0;
    optprep *q = nullptr;
    EXPECT_EQ(opt_prepare(&par, &prob, &itr, &bas, &q), expect);
    return q;
  }
  void release(optprep **q) {
    dropBasic(*q);
    if (!(*q)->dual && (*q)->a) opt_reverse(&prob, *q, nullptr, nullptr); /* restores A */
    opt_freeprep(q);
  }
};

/* r0 FX 1: 2 x0 (+ 2 x2);  r1 LO 0: x1;  x1 also in r0.
 * x0 is a free singleton with cost 4: y0 = 4/2 = 2 is fixed, both of its
 * owners are x0, r0 leaves the dual.  A second free singleton x2 in r0 then
 * has a reduced cost 5 - 2*2 = 1 that no bound absorbs. */
Lp singletonLp(bool second, double c2) {
  Lp lp;
  lp.resize(2, second ? 3 : 2);
  lp.bkc = {KRV_BK_FX, KRV_BK_LO};
  lp.blc = {1.0, 0.0};
  lp.buc = {1.0, INF};
  lp.bkx[0] = KRV_BK_FR;
  lp.blx[0] = -INF;
  lp.c[0] = 4.0;
  lp.cols[0] = {{0, 2.0}};
  lp.c[1] = 1.0;
  lp.cols[1] = {{0, 1.0}, {1, 1.0}};
  if (second) {
    lp.bkx[2] = KRV_BK_FR;
    lp.blx[2] = -INF;
    lp.c[2] = c2;
    lp.cols[2] = {{0, 2.0}};
  }
  return lp;
}

TEST_F(DualTest, FreeSingletonFixesItsRow) {
  optprep *q = prepare(singletonLp(false, 0.0), KRV_SOLVE_DUAL);
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(q->dual, 1);
  const int m = 2, n = 2, nil = m + n;
  EXPECT_EQ(q->gly[0], m + 0);
  EXPECT_EQ(q->guy[0], m + 0);
  EXPECT_EQ(q->yl[0], 2.0);
  EXPECT_EQ(q->yu[0], 2.0);
  EXPECT_EQ(itr.y[0], 2.0);
  EXPECT_EQ(bas.y[0], 2.0);
  /* r1 keeps its own lower bound y1 >= 0 */
  EXPECT_EQ(q->gly[1], 1);
  EXPECT_EQ(q->guy[1], nil);
  /* one dual row (x1), one y column (r1) and x1's bound column */
  EXPECT_EQ(q->drnvar, 1);
  EXPECT_EQ(q->drncoly, 1);
  EXPECT_EQ(q->rnumcon, 1);
  EXPECT_EQ(q->rnumvar, 2);
  EXPECT_EQ(q->jnew[1], 0);
  EXPECT_EQ(q->inew[1], 0);
  /* x1's row: y1 + s = c1 - y0*1 = -1 */
  EXPECT_EQ(q->b[0], -1.0);
  release(&q);
}

TEST_F(DualTest, SecondFreeSingletonInTheSameRow) {
  optprep *q = prepare(singletonLp(true, 5.0), KRV_SOLVE_DUAL);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(itr.prosta, OPT_PRO_DINFEAS);
  EXPECT_EQ(bas.prosta, OPT_PRO_DINFEAS);
  EXPECT_EQ(q->dual, 0);
  release(&q);

  q = prepare(singletonLp(true, 4.0 + 2e-9), KRV_SOLVE_DUAL);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(itr.prosta, 0);
  EXPECT_EQ(q->dual, 1);
  EXPECT_EQ(itr.skx[2], OPT_SK_FREEZERO);
  EXPECT_EQ(bas.skx[2], OPT_SK_FREEZERO);
  release(&q);
}

/* A variable with entries only in free rows is decided by its cost. */
TEST_F(DualTest, VariableWithoutLiveEntries) {
  for (double cost : {2.0, -2.0}) {
    Lp lp;
    lp.resize(2, 2);
    lp.bkc = {KRV_BK_FR, KRV_BK_LO};
    lp.blc = {-INF, 0.0};
    lp.c = {cost, 1.0};
    lp.cols[0] = {{0, 3.0}};
    lp.cols[1] = {{0, 1.0}, {1, 1.0}};
    optprep *q = prepare(lp, KRV_SOLVE_DUAL);
    ASSERT_NE(q, nullptr);
    if (cost > 0) {
      EXPECT_EQ(itr.prosta, 0);
      EXPECT_EQ(itr.skx[0], OPT_SK_LOW);
      EXPECT_GE(q->jnew[0], q->drnvar);
    } else {
      EXPECT_EQ(itr.prosta, OPT_PRO_DINFEAS);
      EXPECT_EQ(bas.prosta, OPT_PRO_DINFEAS);
    }
    release(&q);
  }
}

/* Solve form 1: no analysis, no status key written. */
TEST_F(DualTest, PrimalFormWritesNoKeys) {
  Lp lp = singletonLp(true, 5.0);
  load(lp);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_PRIMAL), 0);
  views();
  itr.prosta = bas.prosta = 0;
  for (int j = 0; j < 3; ++j) itr.skx[j] = bas.skx[j] = 9;
  optprep *q = nullptr;
  ASSERT_EQ(opt_prepare(&par, &prob, &itr, &bas, &q), 0);
  EXPECT_EQ(q->dual, 0);
  EXPECT_EQ(itr.prosta, 0); /* the dual infeasibility is not looked for */
  for (int j = 0; j < 3; ++j) EXPECT_EQ(itr.skx[j], 9);
  EXPECT_EQ(q->rnumcon, 2);
  release(&q);
}

/* The statistics table appears only with a log level. */
TEST_F(DualTest, StatisticsOnlyWithALogLevel) {
  for (int level : {0, 1}) {
    load(singletonLp(false, 0.0));
    views();
    par.word0 = level;
    itr.prosta = 0;
    optprep *q = nullptr;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(opt_prepare(&par, &prob, &itr, &bas, &q), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (level == 0) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(out.find("                        Primal      Dual\n"), std::string::npos) << out;
      EXPECT_NE(out.find("Rows                         2         1\n"), std::string::npos) << out;
      EXPECT_NE(out.find("num(den)"), std::string::npos);
    }
    release(&q);
  }
}


/* A random bounded problem as randomLp makes it, with more column
 * singletons (free ones among them) so that the analysis has rows to fix
 * and bounds to take over: each column is, with probability 0.35, a
 * singleton of the rows that are not free, which may also meet free rows. */
Lp randomLpSingletons(int m, int n, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(0, 1), val(-3, 3);
  Lp lp;
  lp.resize(m, n);
  for (int i = 0; i < m; ++i) lp.bkc[i] = (int)(rng() % 5);
  std::vector<int> bounded;
  for (int i = 0; i < m; ++i)
    if (lp.bkc[i] != KRV_BK_FR) bounded.push_back(i);
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) {
    lp.bkx[j] = (int)(rng() % 5);
    x0[j] = val(rng);
    boundsAround(lp.bkx[j], x0[j], rng, &lp.blx[j], &lp.bux[j]);
    auto coef = [&]() { return std::round(val(rng) * 4) / 4 + 0.125; };
    if (!bounded.empty() && u(rng) < 0.35) {
      const int r = bounded[rng() % bounded.size()];
      for (int i = 0; i < m; ++i)
        if (i == r || (lp.bkc[i] == KRV_BK_FR && u(rng) < 0.5)) lp.cols[j].push_back({i, coef()});
    } else {
      for (int i = 0; i < m; ++i)
        if (u(rng) < 0.4) lp.cols[j].push_back({i, coef()});
    }
  }
  std::vector<double> xc = lp.times(x0);
  for (int i = 0; i < m; ++i) boundsAround(lp.bkc[i], xc[i], rng, &lp.blc[i], &lp.buc[i]);
  dualPoint(&lp, rng);
  return lp;
}

/* The task's problem itself for glpsol: the objective of the activities
 * folded into the columns (cc'A x), free rows left out.  Its optimal
 * objective plus cfix, or false. */
bool primalObjective(const Lp &lp, const std::string &dir, double *obj, std::string *why) {
  const std::string base = dir + "korva_primal_" + std::to_string(getpid());
  const std::string mps = base + ".mps", sol = base + ".sol", log = base + ".log";
  std::vector<int> row(lp.m, -1);
  int nr = 0;
  for (int i = 0; i < lp.m; ++i)
    if (lp.bkc[i] != KRV_BK_FR) row[i] = nr++;
  {
    std::ofstream f(mps);
    f << "NAME TASK\nROWS\n N OBJ\n";
    for (int i = 0; i < lp.m; ++i) {
      const int bk = lp.bkc[i];
      if (row[i] < 0) continue;
      f << (bk == KRV_BK_UP ? " L" : bk == KRV_BK_FX ? " E" : " G") << " R" << row[i] << "\n";
    }
    f << "COLUMNS\n";
    for (int j = 0; j < lp.n; ++j) {
      double cost = lp.c[j];
      for (auto &e : lp.cols[j]) cost += lp.cc[e.first] * e.second;
      f << " C" << j << " OBJ " << num(cost) << "\n";
      for (auto &e : lp.cols[j])
        if (row[e.first] >= 0) f << " C" << j << " R" << row[e.first] << " " << num(e.second) << "\n";
    }
    f << "RHS\n";
    for (int i = 0; i < lp.m; ++i)
      if (row[i] >= 0)
        f << " RHS R" << row[i] << " " << num(lp.bkc[i] == KRV_BK_UP ? lp.buc[i] : lp.blc[i]) << "\n";
    f << "RANGES\n";
    for (int i = 0; i < lp.m; ++i)
      if (lp.bkc[i] == KRV_BK_RA) f << " RNG R" << row[i] << " " << num(lp.buc[i] - lp.blc[i]) << "\n";
    f << "BOUNDS\n";
    for (int j = 0; j < lp.n; ++j) {
      const std::string c = " BND C" + std::to_string(j) + " ";
      switch (lp.bkx[j]) {
        case KRV_BK_LO: f << " LO" << c << num(lp.blx[j]) << "\n"; break;
        case KRV_BK_UP: f << " MI" << c << "\n UP" << c << num(lp.bux[j]) << "\n"; break;
        case KRV_BK_FX: f << " FX" << c << num(lp.blx[j]) << "\n"; break;
        case KRV_BK_FR: f << " FR" << c << "\n"; break;
        default: f << " LO" << c << num(lp.blx[j]) << "\n UP" << c << num(lp.bux[j]) << "\n";
      }
    }
    f << "ENDATA\n";
  }
  std::remove(sol.c_str());
  const std::string cmd = "glpsol --freemps " + mps + " -w " + sol + " >" + log + " 2>&1";
  PeerSol ps;
  const bool ok = std::system(cmd.c_str()) == 0 && readGlpsol(sol, nr, lp.n, &ps);
  if (!ok) *why = cmd + "\n--- log\n" + slurp(log) + "--- solution\n" + slurp(sol);
  *obj = ps.obj + lp.cfix;
  std::remove(mps.c_str());
  std::remove(sol.c_str());
  std::remove(log.c_str());
  return ok;
}

/* Rank of the basis matrix of the records (slack -e_i, column of A,
 * artificial +e_i) by dense elimination with partial pivoting. */
int basisRank(const Lp &lp, const std::vector<optbasrec> &basis) {
  const int m = lp.m;
  std::vector<std::vector<double>> B(m, std::vector<double>(m, 0.0));
  for (int k = 0; k < m; ++k) {
    const optbasrec &r = basis[k];
    if (r.kind == OPT_BAS_VAR)
      for (auto &e : lp.cols[r.index]) B[e.first][k] += e.second;
    else
      B[r.index][k] = r.kind == OPT_BAS_CON ? -1.0 : 1.0;
  }
  int rank = 0;
  for (int col = 0; col < m && rank < m; ++col) {
    int piv = rank;
    for (int i = rank + 1; i < m; ++i)
      if (std::fabs(B[i][col]) > std::fabs(B[piv][col])) piv = i;
    if (std::fabs(B[piv][col]) < 1e-10) continue;
    std::swap(B[piv], B[rank]);
    for (int i = rank + 1; i < m; ++i) {
      const double f = B[i][col] / B[rank][col];
      for (int k = col; k < m; ++k) B[i][k] -= f * B[rank][k];
    }
    ++rank;
  }
  return rank;
}

/* glpsol solves the prepared dual, the recovery maps its vertex back.  The task's interior and basic solutions satisfy the
 * optimality conditions, their objective is glpsol's on the primal (and
 * minus the dual's, cfix included), and the basis factors. */
class DualRoundTrip : public DualTest, public ::testing::WithParamInterface<int> {};

/* Form 2 always dualizes; form 0 does when the dual looks cheaper, and the
 * trials that keep the primal form are left to the primal round trip. */
TEST_P(DualRoundTrip, ThroughThePreparedDual) {
  if (!havePeer("glpsol")) GTEST_SKIP() << "glpsol is not installed; round trip not run";
  const int form = GetParam();
  const std::string dir = ::testing::TempDir();
  std::mt19937 rng(form == KRV_SOLVE_DUAL ? 303 : 404);
  int solved = 0, withsingletons = 0, primal = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const int m = 2 + (int)(rng() % 9), n = 2 + (int)(rng() % 9);
    Lp lp = randomLpSingletons(m, n, rng);
    optprep *q = prepare(lp, form);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(itr.prosta, 0) << "trial " << trial; /* bounded by construction */
    if (form == KRV_SOLVE_DUAL) {
      ASSERT_EQ(q->dual, 1);
    }
    if (!q->dual) {
      ++primal;
      release(&q);
      continue;
    }
    if (q->rnumcon == 0 || q->rnumvar == 0) { /* nothing for a peer to solve */
      release(&q);
      continue;
    }
    for (int i = 0; i < m; ++i)
      if (q->gly[i] >= m || (q->guy[i] >= m && q->guy[i] < m + n)) {
        ++withsingletons;
        break;
      }
    PeerSol ps;
    std::string why;
    ASSERT_TRUE(solveWithPeer("glpsol", dir, q, &ps, &why)) << why;
    double want;
    ASSERT_TRUE(primalObjective(lp, dir, &want, &why)) << why;
    ++solved;
    handBackInterior(q, ps);
    PrepBasic pb;
    ASSERT_TRUE(handBackBasic(q, ps, OPT_SK_LOW, &pb)) << "basis size";
    const double dualobj = ps.obj + q->cfix;
    for (auto &r : basis) r = optbasrec{-1, -1};
    const int code = opt_reverse(&prob, q, &itr, &bas);
    dropBasic(q);
    opt_freeprep(&q);

    const double tol = 1e-8 * std::max(1.0, std::fabs(want));
    EXPECT_NEAR(-dualobj, want, tol) << "trial " << trial;
    Kkt ki = kkt(lp, itr.xc, itr.xx, itr.y, itr.slc, itr.suc, itr.slx, itr.sux);
    EXPECT_LE(ki.primal, 1e-8) << "trial " << trial;
    EXPECT_LE(ki.dual, 1e-8) << "trial " << trial;
    EXPECT_LE(ki.compl_, 1e-8) << "trial " << trial;
    const double got = lp.objective(std::vector<double>(itr.xc, itr.xc + m),
                                    std::vector<double>(itr.xx, itr.xx + n));
    EXPECT_NEAR(got, want, tol) << "trial " << trial;

    EXPECT_EQ(code, 0) << "trial " << trial;
    Kkt kb = kkt(lp, bas.xc, bas.xx, bas.y, bas.slc, bas.suc, bas.slx, bas.sux);
    EXPECT_LE(kb.primal, 1e-8) << "trial " << trial;
    EXPECT_LE(kb.dual, 1e-8) << "trial " << trial;
    EXPECT_LE(kb.compl_, 1e-8) << "trial " << trial;
    const double gotb = lp.objective(std::vector<double>(bas.xc, bas.xc + m),
                                     std::vector<double>(bas.xx, bas.xx + n));
    EXPECT_NEAR(gotb, want, tol) << "trial " << trial;
    std::vector<int> rows(m, 0);
    for (int t = 0; t < m; ++t) {
      const optbasrec &br = basis[t];
      if (br.kind == OPT_BAS_VAR) {
        EXPECT_EQ(bas.skx[br.index], KRV_SK_BAS) << "trial " << trial;
        EXPECT_EQ(xb[t], bas.xx[br.index]);
      } else {
        ASSERT_TRUE(br.kind == OPT_BAS_CON || br.kind == OPT_BAS_ART) << "trial " << trial;
        ASSERT_TRUE(br.index >= 0 && br.index < m);
        if (br.kind == OPT_BAS_CON) {
          EXPECT_EQ(bas.skc[br.index], KRV_SK_BAS);
        }
        rows[br.index] += 1;
      }
    }
    for (int i = 0; i < m; ++i) EXPECT_LE(rows[i], 1) << "row " << i << " twice in the basis";
    EXPECT_EQ(basisRank(lp, basis), m) << "trial " << trial;
  }
  if (form == KRV_SOLVE_DUAL) {
    EXPECT_GT(solved, 25);
    EXPECT_GT(withsingletons, 5);
  } else {
    EXPECT_GT(solved, 5);
    EXPECT_GT(primal, 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, DualRoundTrip, ::testing::Values(KRV_SOLVE_DUAL, KRV_SOLVE_FREE));

/* r0 RA [1,3] and r1 LO 0, both x0 + x1; x0 RA [-1,2], x1 LO 0, costs 1.
 * The dual: y columns r0 -> 0 (free), r1 -> 1 (y1 >= 0, its own bound);
 * r0's bound duals 2 (lower side), 3 (upper side); x0's 4, 5; x1's 6.
 * Rows x0 -> 0, x1 -> 1, r0 -> 2. */
Lp rangedLp() {
  Lp lp;
  lp.resize(2, 2);
  lp.bkc = {KRV_BK_RA, KRV_BK_LO};
  lp.blc = {1.0, 0.0};
  lp.buc = {3.0, INF};
  lp.bkx = {KRV_BK_RA, KRV_BK_LO};
  lp.blx = {-1.0, 0.0};
  lp.bux = {2.0, INF};
  lp.c = {1.0, 1.0};
  lp.cols[0] = {{0, 1.0}, {1, 1.0}};
  lp.cols[1] = {{0, 1.0}, {1, 1.0}};
  return lp;
}

TEST_F(DualTest, InteriorKeyPairsAndStatusSwap) {
  struct Case {
    int prosta, solsta;      /* of the dual */
    int k2, k3, k4, k5;      /* keys of the bound-dual columns */
    double x4, x5;
    int wantprosta, wantsolsta, skc0, skx0;
    double xc0, xx0;
  };
  const Case cases[] = {
      /* r0: lower side dual positive, upper at zero: at lower, xc = 1 - iy[2] */
      {0, 1, 2, 3, 2, 2, 0.5, 0.7, 0, 1, OPT_SK_LOW, OPT_SK_UPR, 0.75, -1.0 - 0.125},
      /* both at zero: super-basic; x0's duals tie: at lower */
      {0, 1, 3, 3, 2, 2, 0.5, 0.5, 0, 1, OPT_SK_SUPBAS, OPT_SK_LOW, 0.75, -1.0 - 0.125},
      /* upper side only: at upper; x0 at upper by its pair (3, 2) */
      {0, 1, 3, 2, 3, 2, 0.0, 0.5, 0, 1, OPT_SK_UPR, OPT_SK_UPR, 0.75, -1.0 - 0.125},
      /* the dual primal infeasible: the problem dual infeasible, S = 0 */
      {4, 5, 2, 3, 3, 3, 0.0, 0.0, 5, 6, OPT_SK_LOW, OPT_SK_SUPBAS, -0.25, -0.125},
      {5, 6, 2, 3, 3, 3, 0.0, 0.0, 4, 5, OPT_SK_LOW, OPT_SK_SUPBAS, -0.25, -0.125},
      {0, 2, 2, 3, 3, 3, 0.0, 0.0, 0, 3, OPT_SK_LOW, OPT_SK_SUPBAS, 0.75, -1.125},
  };
  for (const Case &c : cases) {
    optprep *q = prepare(rangedLp(), KRV_SOLVE_DUAL);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->dual, 1);
    ASSERT_EQ(q->rnumcon, 3);
    ASSERT_EQ(q->rnumvar, 7);
    ASSERT_EQ(q->drncoly, 2);
    ASSERT_EQ(q->drnvar, 2);
    ASSERT_EQ(q->nbup, 0);
    for (int j = 0; j < 7; ++j) {
      q->isk[j] = OPT_SK_SUPBAS;
      q->ix[j] = 0.0;
      q->is[j] = 0.0;
    }
    q->isk[2] = c.k2;
    q->isk[3] = c.k3;
    q->isk[4] = c.k4;
    q->isk[5] = c.k5;
    q->ix[4] = c.x4;
    q->ix[5] = c.x5;
    q->iy[0] = 0.125;
    q->iy[1] = 0.0;
    q->iy[2] = 0.25;
    itr.prosta = c.prosta;
    itr.solsta = c.solsta;
    ASSERT_EQ(opt_reverse(&prob, q, &itr, nullptr), 0);
    EXPECT_EQ(itr.prosta, c.wantprosta);
    EXPECT_EQ(itr.solsta, c.wantsolsta);
    EXPECT_EQ(itr.skc[0], c.skc0);
    EXPECT_EQ(itr.skx[0], c.skx0);
    EXPECT_EQ(itr.xc[0], c.xc0);
    EXPECT_EQ(itr.xx[0], c.xx0);
    EXPECT_EQ(itr.slc[0], q->ix[2]);
    EXPECT_EQ(itr.suc[0], q->ix[3]);
    EXPECT_EQ(itr.slx[0], c.x4);
    EXPECT_EQ(itr.sux[0], c.x5);
    opt_freeprep(&q);
  }
}

/* r0: -x0 + x1 with key bk0 at 0;  r1: x1 at 1 (LO when r0 is UP, else UP);
 * x0 >= 0 with cost c0 is r0's singleton, x1 >= 0 appears twice.
 *   UP, c0 = 1: y0 in [-1, 0], its lower bound x0's (reduced cost
 *   1 + y0 >= 0), its upper one r0's;
 *   LO, c0 = -1: y0 >= 1 (reduced cost -1 + y0 >= 0) is tighter than r0's
 *   own y0 >= 0, so x0 is y0's only owner.
 * Both have the optimum x0 = x1 = 1, xc0 = 0. */
Lp singletonRowLp(int bk0, double c0) {
  Lp lp;
  lp.resize(2, 2);
  const bool up = bk0 == KRV_BK_UP;
  lp.bkc = {bk0, up ? KRV_BK_LO : KRV_BK_UP};
  lp.blc = {up ? -INF : 0.0, up ? 1.0 : -INF};
  lp.buc = {up ? 0.0 : INF, up ? INF : 1.0};
  lp.c = {c0, 0.0};
  lp.cols[0] = {{0, -1.0}};
  lp.cols[1] = {{0, 1.0}, {1, 1.0}};
  return lp;
}

/* An interior point of the dual with y0 strictly inside its range (key
 * basic) but 1e-6 from x0's bound, whose dual there is x0's value 1, and
 * x1 = 1 from its dual row; every other bound dual 1e-9.  Each owner takes
 * the dual of its own bound: x0 = 1, r0 at its bound, its activity what x
 * gives.  Put on r0, the difference would make xc0 = 1 > buc = 0 (two
 * owners); left out with x0 at its bound, xc0 = 0 against A x = 1 (x0
 * the only owner). */
TEST_F(DualTest, OwnersOfABasicMultiplierTakeTheirOwnBoundDuals) {
  for (int bk0 : {KRV_BK_UP, KRV_BK_LO}) {
    SCOPED_TRACE(bk0 == KRV_BK_UP ? "two owners" : "one owner");
    const bool two = bk0 == KRV_BK_UP;
    optprep *q = prepare(singletonRowLp(bk0, two ? 1.0 : -1.0), KRV_SOLVE_DUAL);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->dual, 1);
    const int c = q->inew[0];
    ASSERT_LT(c, q->drncoly);
    ASSERT_EQ(q->gly[0], 2 + 0); /* numcon + x0 */
    ASSERT_EQ(q->guy[0], two ? 0 : 2 + 2);
    ASSERT_EQ(q->yl[0], two ? -1.0 : 1.0);
    ASSERT_EQ(q->jnew[1], 0); /* x1's dual row */
    for (int j = 0; j < q->rnumvar; ++j) {
      q->isk[j] = OPT_SK_SUPBAS;
      q->ix[j] = 0.5;
      q->is[j] = 1e-9;
    }
    for (int k = 0; k < q->nbup; ++k) {
      q->iskup[k] = OPT_SK_SUPBAS;
      q->isu[k] = 1e-9;
    }
    if (two) {
      int kp = -1;
      for (int k = 0; k < q->nbup; ++k)
        if (q->bndsub[q->nbnd - q->nbup + k] == c) kp = k;
      ASSERT_GE(kp, 0);
      /* measured from y0's upper bound 0, the one nearer zero */
      q->ix[c] = 1.0 - 1e-6;
      q->isu[kp] = 1.0; /* x0's bound */
    } else {
      q->ix[c] = 1e-6;
      q->is[c] = 1.0;
    }
    q->iy[0] = -1.0; /* x1 = 0 - iy */
    itr.prosta = 1;
    itr.solsta = 1;
    ASSERT_EQ(opt_reverse(&prob, q, &itr, nullptr), 0);
    opt_freeprep(&q);
    EXPECT_NEAR(itr.xx[1], 1.0, 1e-12);
    EXPECT_NEAR(itr.xx[0], 1.0, 1e-8);
    EXPECT_NEAR(itr.xc[0], 0.0, 1e-8) << "r0 off its bound";
    EXPECT_NEAR(itr.xc[0], -itr.xx[0] + itr.xx[1], 1e-8) << "r0's activity";
    EXPECT_NEAR(itr.y[0], two ? -1.0 + 1e-6 : 1.0 + 1e-6, 1e-12);
  }
}

/* Basic keys: a two-sided variable whose two bound duals are basic has no
 * key and makes the answer 23; a basis left empty is completed by the
 * artificials of both rows, which become basic. */
TEST_F(DualTest, BasicPairsAndCompletion) {
  for (int bothbasic : {1, 0}) {
    optprep *q = prepare(rangedLp(), KRV_SOLVE_DUAL);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->dual, 1);
    std::vector<optbasrec> bb = {{OPT_BAS_VAR, 0}, {OPT_BAS_VAR, 1}, {OPT_BAS_VAR, 2}};
    std::vector<int32_t> bsk = {OPT_SK_BAS, OPT_SK_BAS, OPT_SK_BAS, OPT_SK_LOW,
                                OPT_SK_BAS, bothbasic ? OPT_SK_BAS : OPT_SK_LOW, OPT_SK_BAS};
    std::vector<double> bxb(3, 0.0), bx(7, 0.0), by(3, 0.0);
    q->bbasis = bb.data();
    q->bsk = bsk.data();
    q->bxb = bxb.data();
    q->bx = bx.data();
    q->by = by.data();
    for (int j = 0; j < 7; ++j) q->isk[j] = OPT_SK_SUPBAS; /* an interior result too */
    for (auto &r : basis) r = optbasrec{-1, -1};
    bas.prosta = 0;
    const int code = opt_reverse(&prob, q, &itr, &bas);
    dropBasic(q);
    opt_freeprep(&q);
    /* r0 at lower (pair (1, 3)), r1 at its own bound, x1 at lower */
    EXPECT_EQ(bas.xc[0], 1.0);
    EXPECT_EQ(bas.xx[1], 0.0);
    EXPECT_EQ(bas.skx[1], OPT_SK_LOW);
    if (bothbasic) {
      EXPECT_EQ(code, 23);
      EXPECT_EQ(bas.skx[0], OPT_SK_UNK);
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(bas.skx[0], OPT_SK_LOW);
      EXPECT_EQ(bas.xx[0], -1.0);
      EXPECT_EQ(bas.skc[0], OPT_SK_BAS);
      EXPECT_EQ(bas.skc[1], OPT_SK_BAS);
      std::set<int> rows;
      for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(basis[t].kind, OPT_BAS_CON);
        rows.insert(basis[t].index);
        EXPECT_EQ(xb[t], bas.xc[basis[t].index]);
      }
      EXPECT_EQ(rows, (std::set<int>{0, 1}));
    }
  }
}

/* Every failing allocation of a dual preparation answers 1 and leaves
 * nothing behind once the record is released; the task's A stays. */
TEST_F(DualTest, OutOfMemory) {
  std::mt19937 rng(9);
  Lp lp = randomLpSingletons(7, 8, rng);
  load(lp);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_SOLVE_FORM, KRV_SOLVE_DUAL), 0);
  const auto cols0 = columnsOf(task);
  bool done = false;
  int failures = 0;
  for (long k = 1; !done && k < 80; ++k) {
    views();
    itr.prosta = 0;
    const long before = testalloc::live();
    testalloc::fail_at() = testalloc::calls() + k;
    optprep *q = nullptr;
    const int r = opt_prepare(&par, &prob, &itr, &bas, &q);
    testalloc::fail_at() = 0;
    if (r == 1) {
      ++failures;
      if (q) {
        EXPECT_EQ(q->dual, 0);
        opt_reverse(&prob, q, &itr, &bas);
      }
      opt_freeprep(&q);
      EXPECT_EQ(testalloc::live(), before) << "failing call " << k;
    } else {
      ASSERT_EQ(r, 0);
      EXPECT_EQ(q->dual, 1);
      done = true;
      opt_freeprep(&q);
    }
    spmat_free(&prob.at);
    EXPECT_EQ(columnsOf(task), cols0);
  }
  EXPECT_TRUE(done);
  EXPECT_GT(failures, 15);
}

}  // namespace
