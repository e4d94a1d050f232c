/* Dual purification and the driver of basis identification on hand-made
 * problems: defaults and work sizes, the dual ratio test, the thresholds
 * of the phases, the infeasibility certificate, the summary, the progress
 * events, the input dump and the basis count check. */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "prf_driver_fixture.h"
#include "support/capture.h"

namespace {

using namespace prftest;

class Dual : public testalloc::MemmanFixture {};

TEST(PrfDefaults, ParametersAndWorkSizes) {
  prfpar par{};
  par.simdeblev = 7;
  par.simlogfreq = 9;
  prf_setdefaults(&par);
  EXPECT_EQ(par.mode, 0);
  EXPECT_EQ(par.objsign, 1.0);
  EXPECT_EQ(par.tolapiv, 1e-8);
  EXPECT_EQ(par.lupivtrh, 0.1);
  EXPECT_EQ(par.lumaxupd, 100);
  EXPECT_EQ(par.tolx, 1e-8);
  EXPECT_EQ(par.tols, 1e-8);
  EXPECT_EQ(par.reltolx, 1e-12);
  EXPECT_EQ(par.reltols, 1e-12);
  EXPECT_EQ(par.loglevel, 0);
  EXPECT_EQ(par.maxiter, 1000);
  EXPECT_EQ(par.readcross, 0);
  EXPECT_EQ(par.writecross, 0);
  EXPECT_EQ(par.simdeblev, 7); /* left to the caller */
  EXPECT_EQ(par.simlogfreq, 9);

  int i, r;
  prf_duawsze(10, 20, &i, &r);
  EXPECT_EQ(i, 192);
  EXPECT_EQ(r, 80);
  prf_cleanwsze(10, 20, &i, &r);
  EXPECT_EQ(i, 162);
  EXPECT_EQ(r, 190);
  /* the largest phase need: the primal purification's ints (which its
   * factorizations raise above 212), the clean-up's doubles */
  int pi, pr;
  prf_priwsze(10, 20, &pi, &pr);
  prf_wsze(10, 20, &i, &r);
  EXPECT_EQ(i, std::max({pi, 192, 162}));
  EXPECT_GE(i, 212);
  EXPECT_EQ(r, 190);
}

/* The ratio test on a pivot row of two columns. */
struct StepCase {
  const char *name;
  int lvt, lkey;      /* leaving entry: PIV_ART or PIV_STR with its input key */
  double d, g;        /* reduced cost to remove, g */
  int key0, key1;     /* output keys of the two columns (1: basic, left out) */
  double w0, w1, a0, a1;
  int found, evt, ej; /* expected: found, entering kind and index (-1: the leaving one) */
  double theta;
};

TEST(PrfDstepsize, ChoiceTable) {
  const StepCase cases[] = {
      /* leaving artificial, g = 0, no candidate: the artificial itself, theta = -d */
      {"art_g0_none", PIV_ART, 0, -2.0, 0.0, 1, 1, 0, 0, 1, 1, 1, PIV_ART, -1, 2.0},
      /* leaving artificial, g = 0: D (a column at lower with a < 0) */
      {"art_g0_D", PIV_ART, 0, -2.0, 0.0, OPT_SK_LOW, 1, 0.5, 0, -1, 1, 1, PIV_STR, 0, 0.5},
      /* both sides, I with the larger pivot */
      {"art_g0_I", PIV_ART, 0, -2.0, 0.0, OPT_SK_LOW, OPT_SK_LOW, 0.5, 0.3, -1, 4, 1, PIV_STR, 1,
       -0.075},
      /* g > tolx and no D: nothing enters */
      {"art_gpos_noD", PIV_ART, 0, -2.0, 1.0, OPT_SK_LOW, 1, 0.5, 0, 1, 1, 0, 0, 0, 0.0},
      {"art_gpos_D", PIV_ART, 0, -2.0, 1.0, OPT_SK_LOW, 1, 0.5, 0, -2, 1, 1, PIV_STR, 0, 0.25},
      {"art_gneg_noI", PIV_ART, 0, -2.0, -1.0, OPT_SK_LOW, 1, 0.5, 0, -1, 1, 0, 0, 0, 0.0},
      /* leaving column at upper, g > tolx: itself, theta = max(0, min(-d, theta_D)) */
      {"upr_gpos_small", PIV_STR, OPT_SK_UPR, -0.1, 1.0, OPT_SK_LOW, 1, 0.2, 0, -1, 1, 1, PIV_STR,
       -1, 0.1},
      {"upr_gpos_clip", PIV_STR, OPT_SK_UPR, -0.3, 1.0, OPT_SK_LOW, 1, 0.2, 0, -1, 1, 1, PIV_STR, 0,
       0.2},
      {"upr_gpos_noD", PIV_STR, OPT_SK_UPR, 0.5, 1.0, OPT_SK_LOW, 1, 0.2, 0, 1, 1, 1, PIV_STR, -1,
       0.0},
      /* leaving column at lower, g = 0: itself when I blocks later */
      {"low_g0_self", PIV_STR, OPT_SK_LOW, 0.5, 0.0, OPT_SK_LOW, 1, 1.5, 0, 1, 1, 1, PIV_STR, -1,
       -0.5},
      {"low_g0_I", PIV_STR, OPT_SK_LOW, 0.5, 0.0, OPT_SK_LOW, 1, 0.2, 0, 1, 1, 1, PIV_STR, 0, -0.2},
      /* a super-basic column blocks at once */
      {"art_g0_sb", PIV_ART, 0, -2.0, 0.0, OPT_SK_SUPBAS, 1, 0.0, 0, 1, 1, 1, PIV_STR, 0, 0.0},
      /* pivots at or below tolapiv do not count */
      {"art_tiny", PIV_ART, 0, -2.0, 0.0, OPT_SK_LOW, 1, 0.5, 0, -1e-9, 1, 1, PIV_ART, -1, 2.0},
  };
  prfpar par{};
  prf_setdefaults(&par);
  const int lj = 5;
  for (const StepCase &c : cases) {
    std::vector<int> icsk(6, OPT_SK_LOW), ocsk(6, OPT_SK_BAS);
    icsk[lj] = c.lkey;
    ocsk[0] = c.key0;
    ocsk[1] = c.key1;
    std::vector<double> w(6, 0.0), alpha(6, 0.0);
    w[0] = c.w0;
    w[1] = c.w1;
    alpha[0] = c.a0;
    alpha[1] = c.a1;
    const int apat[2] = {0, 1};
    int evt = -1, ej = -1;
    double theta = -99.0;
    const int got = prf_dstepsize(nullptr, &par, c.d, 6, icsk.data(), nullptr, ocsk.data(),
                                  w.data(), 2, alpha.data(), apat, c.lvt, lj, c.g, &evt, &ej,
                                  &theta);
    EXPECT_EQ(got, c.found) << c.name;
    if (!got || !c.found) continue;
    EXPECT_EQ(evt, c.evt) << c.name;
    EXPECT_EQ(ej, c.ej < 0 ? lj : c.ej) << c.name;
    EXPECT_NEAR(theta, c.theta, 1e-15) << c.name;
  }
}

TEST(PrfDrtestc, PriorityBreaksTiesAndOnlyArtificialsLeave) {
  prfpar par{};
  prf_setdefaults(&par);
  std::vector<int> ocsk = {OPT_SK_LOW, OPT_SK_LOW, OPT_SK_UPR};
  std::vector<int> prio = {1, 3, 2};
  std::vector<double> w = {1.0, 1.0, -1.0};
  const double val[3] = {-1.0, -1.0, 1.0};
  const int col[3] = {0, 1, 2};
  int evt, ej;
  double theta;
  /* all three block theta = 1 from the D side: the largest priority wins */
  ASSERT_EQ(prf_drtestc(nullptr, &par, -2.0, 3, nullptr, ocsk.data(), prio.data(), w.data(), 3, val,
                        col, PIV_ART, 0, 0.0, &evt, &ej, &theta),
            1);
  EXPECT_EQ(evt, PIV_STR);
  EXPECT_EQ(ej, 1);
  EXPECT_EQ(theta, 1.0);
  EXPECT_DEATH(dup2(2, 1); prf_drtestc(nullptr, &par, -2.0, 3, nullptr, ocsk.data(), prio.data(), w.data(), 3,
                           val, col, PIV_STR, 0, 0.0, &evt, &ej, &theta),
               "1. Unexpected leaving variable");
}

/* k rows x_{2i} + x_{2i+1} = 1, x in [0, 1], costs 1 and 2: the optimum
 * has x_{2i} = 1. */
Lp pairs(int k) {
  Lp lp;
  lp.resize(k, 2 * k);
  for (int i = 0; i < k; ++i) {
    lp.cols[2 * i] = {{i, 1.0}};
    lp.cols[2 * i + 1] = {{i, 1.0}};
    lp.c[2 * i] = 1.0;
    lp.c[2 * i + 1] = 2.0;
    lp.b[i] = 1.0;
    lp.bkx[2 * i] = lp.bkx[2 * i + 1] = OPT_BK_BO;
    lp.bux[2 * i] = lp.bux[2 * i + 1] = 1.0;
  }
  return lp;
}

/* From the vertex x_{2i} = 1 with the dual y = 1.5 inside the optimal
 * face every row is covered by its artificial only: 98 of them and more
 * go through the null block. */
TEST_F(Dual, NullBlockFrom98NullRows) {
  for (int k : {97, 98}) {
    Lp lp = pairs(k);
    std::vector<double> x(2 * k, 0.0), y(k, 1.5);
    std::vector<int> keys(2 * k, OPT_SK_LOW);
    for (int i = 0; i < k; ++i) {
      x[2 * i] = 1.0;
      keys[2 * i] = OPT_SK_UPR;
    }
    Purif r(mm, lp, x, keys, y);
    r.par.loglevel = 4;
    const std::string out = captured([&] { r.run(); });
    EXPECT_EQ(out.find("BEGIN Null block") != std::string::npos, k >= 98) << k;
    EXPECT_EQ(out.find("BEGIN Dual triangularize") != std::string::npos, k >= 98) << k;
    EXPECT_EQ(r.inf.result, 0);
    EXPECT_EQ(r.inf.prosta, OPT_PRO_PDFEAS);
    EXPECT_EQ(r.inf.solsta, OPT_SOL_OPTIMAL);
    const double obj = expect_optimal_basis(mm, r, 1e-9);
    EXPECT_NEAR(obj, (double)k, 1e-9 * k);
    EXPECT_NEAR(r.objective(), (double)k, 1e-9 * k);
  }
}

/* Each row's basic column x_{2i} came from a bound (input key at lower)
 * and has a reduced cost: 99 such rows are triangularized first. */
TEST_F(Dual, MainTriangularizationFrom99DualSuperbasicRows) {
  for (int k : {98, 99}) {
    Lp lp = pairs(k);
    std::vector<double> x(2 * k, 0.0);
    std::vector<int> keys(2 * k, OPT_SK_LOW);
    PrfRun r(mm, lp, x, keys);
    for (int i = 0; i < k; ++i) {
      r.bas[i] = basis{PIV_STR, 2 * i};
      r.ocsk[2 * i] = OPT_SK_BAS;
    }
    ASSERT_EQ(r.factor(), 0);
    std::vector<double> y(k, 0.5), slx(2 * k), sux(2 * k, 0.0), yb(k), oxx = r.oxx;
    for (int i = 0; i < k; ++i) {
      slx[2 * i] = 0.5;
      slx[2 * i + 1] = 1.5;
    }
    int isz, rsz;
    prf_duawsze(k, 2 * k, &isz, &rsz);
    std::vector<int> iw(isz);
    std::vector<double> rw(rsz);
    r.par.loglevel = 4;
    const std::string out = captured([&] {
      prf_duallp(mm, nullptr, &r.par, 0, k, 2 * k, lp.c.data(), 0.0, r.arow, r.acol, r.bkc.data(),
                 r.blc.data(), r.buc.data(), lp.bkx.data(), lp.blx.data(), lp.bux.data(), nullptr,
                 r.icsk.data(), y.data(), nullptr, nullptr, slx.data(), sux.data(), r.bas.data(),
                 nullptr, r.ocsk.data(), nullptr, oxx.data(), r.xb.data(), yb.data(), r.lf, &r.inf,
                 isz, iw.data(), rsz, rw.data());
    });
    EXPECT_EQ(out.find("BEGIN Dual triangularize") != std::string::npos, k >= 99) << k;
    EXPECT_EQ(out.find("BEGIN Null block"), std::string::npos);
    EXPECT_EQ(r.inf.result, 0);
    EXPECT_EQ(r.inf.prosta, 0);
    /* each basic column removed its reduced cost by a step of its own */
    EXPECT_EQ(r.inf.dua.iter, k);
    EXPECT_EQ(r.inf.dua.moves, k);
    const prfdprob dp{k,       2 * k,      r.arow,     r.acol,    lp.bkx.data(), lp.blx.data(),
                      lp.bux.data(), r.icsk.data(), y.data(), slx.data(), sux.data(),
                      r.bas.data(), r.ocsk.data(), oxx.data(), r.xb.data(), yb.data(),
                      rw.data(),    nullptr};
    EXPECT_LE(prf_dualdrift(&dp), 1e-14);
    for (int i = 0; i < k; ++i) {
      EXPECT_NEAR(yb[i], 1.0, 1e-14);
      EXPECT_NEAR(rw[2 * i], 0.0, 1e-14);    /* w of the basic column */
      EXPECT_NEAR(rw[2 * i + 1], 1.0, 1e-14); /* the other one */
    }
  }
}

/* x1 + x2 = 3, x in [0, 1]^2: y = 1 with sux = (1, 1) certifies primal
 * infeasibility; the dual purification keeps a certificate. */
Lp infeasible_copies(int k) {
  Lp lp;
  lp.resize(k, 2 * k);
  for (int i = 0; i < k; ++i) {
    lp.cols[2 * i] = {{i, 1.0}};
    lp.cols[2 * i + 1] = {{i, 1.0}};
    lp.b[i] = 3.0;
    lp.bkx[2 * i] = lp.bkx[2 * i + 1] = OPT_BK_BO;
    lp.bux[2 * i] = lp.bux[2 * i + 1] = 1.0;
  }
  return lp;
}

TEST_F(Dual, ModeTwoKeepsTheInfeasibilityCertificate) {
  for (int k : {1, 98}) {
    Lp lp = infeasible_copies(k);
    std::vector<double> x(2 * k, 1.0), y(k, 1.0);
    std::vector<int> keys(2 * k, OPT_SK_UPR);
    Purif r(mm, lp, x, keys, y);
    r.par.mode = 2;
    r.par.loglevel = 4;
    const std::string out = captured([&] { r.run(); });
    EXPECT_EQ(out.find("BEGIN Null block") != std::string::npos, k >= 98) << k;
    EXPECT_EQ(r.inf.result, 0) << k;
    EXPECT_EQ(r.inf.prosta, OPT_PRO_PINFEAS) << k;
    EXPECT_EQ(r.inf.solsta, OPT_SOL_PINFCER) << k;
    EXPECT_EQ(r.inf.cert, 1) << k;
    /* Farkas: w = -A'yb, b'yb + sum u_j min(w_j, 0) > 0 (x >= 0 needs no term) */
    double f = 0.0;
    for (int i = 0; i < k; ++i) f += lp.b[i] * r.yb[i];
    for (int j = 0; j < 2 * k; ++j) {
      double w = 0.0;
      for (auto &e : lp.cols[j]) w -= e.second * r.yb[e.first];
      f += lp.bux[j] * std::min(w, 0.0);
    }
    EXPECT_GE(f, 0.5) << k;
  }
}

/* The transportation problem with equal costs: every point is optimal,
 * the duals u_i = v_j = 1/2 are interior. */
TEST_F(Dual, EndToEndOnTransportationAndPairs) {
  const int ns = 12, nd = 15;
  Lp lp;
  lp.resize(ns + nd, ns * nd);
  std::vector<double> s(ns), x(ns * nd);
  double total = 0.0;
  for (int i = 0; i < ns; ++i) total += (s[i] = 3.0 + i % 4);
  for (int i = 0; i < ns; ++i)
    for (int j = 0; j < nd; ++j) {
      const int k = i * nd + j;
      lp.cols[k] = {{i, 1.0}, {ns + j, 1.0}};
      lp.c[k] = 1.0 + ((i + j) % 3 == 0 ? 0.0 : 0.0);
      x[k] = s[i] / nd;
    }
  for (int i = 0; i < ns; ++i) lp.b[i] = s[i];
  for (int j = 0; j < nd; ++j) lp.b[ns + j] = total / nd;
  std::vector<double> y(ns + nd, 0.5);
  Purif r(mm, lp, x, classify(lp, x, 1e-9), y);
  r.par.tolx = r.par.tols = 1e-9;
  r.run();
  EXPECT_EQ(r.inf.result, 0);
  EXPECT_EQ(r.inf.prosta, OPT_PRO_PDFEAS);
  EXPECT_EQ(r.inf.solsta, OPT_SOL_OPTIMAL);
  EXPECT_NEAR(expect_optimal_basis(mm, r, 1e-9), total, 1e-9 * total);
  /* one row is dependent: its artificial stays */
  EXPECT_EQ(r.inf.numab, 1);
  EXPECT_EQ(r.inf.nump, ns * nd);
}

TEST_F(Dual, SummaryAndSilence) {
  Lp lp = pairs(3);
  std::vector<double> x = {1, 0, 1, 0, 1, 0}, y(3, 1.5);
  std::vector<int> keys = {OPT_SK_UPR, OPT_SK_LOW, OPT_SK_UPR, OPT_SK_LOW, OPT_SK_UPR, OPT_SK_LOW};
  {
    Purif r(mm, lp, x, keys, y);
    const std::string out = captured([&] { r.run(); });
    EXPECT_EQ(out, "");
    ASSERT_EQ(r.inf.prosta, OPT_PRO_PDFEAS);
    r.par.loglevel = 1;
    const std::string sum = captured([&] { prf_summary(&r.par, &r.inf, r.lf); });
    EXPECT_EQ(sum.rfind("Problem status  : PDFEAS\nSolution status : OPTIMAL\n", 0), 0u) << sum;
    EXPECT_NE(sum.find("Size      : 0          0          6          3          0"),
              std::string::npos)
        << sum;
  }
  Purif r(mm, lp, x, keys, y);
  r.par.loglevel = 1;
  const std::string out = captured([&] { r.run(); });
  EXPECT_NE(out.find("Problem status  : PDFEAS\nSolution status : OPTIMAL\n"), std::string::npos);
  EXPECT_EQ(out.rfind("--- BEGIN Basis identification\n", 0), 0u);
}

struct Events {
  std::vector<int> seen;
  int stopat = -1, answer = 0;
  int prosta2 = -1, solsta2 = -1; /* the statuses measured before the clean-up */
  static int fn(void *h, int event, prfinf *inf) {
    Events *e = (Events *)h;
    e->seen.push_back(event);
    if (event == 2) {
      e->prosta2 = inf->prosta;
      e->solsta2 = inf->solsta;
    }
    return event == e->stopat ? e->answer : 0;
  }
};

TEST_F(Dual, StopAtTheStartEvent) {
  Lp lp = pairs(3);
  std::vector<double> x = {0.5, 0.5, 1, 0, 1, 0}, y(3, 1.5);
  std::vector<int> keys = {OPT_SK_SUPBAS, OPT_SK_SUPBAS, OPT_SK_UPR,
                           OPT_SK_LOW,    OPT_SK_UPR,    OPT_SK_LOW};
  Purif r(mm, lp, x, keys, y);
  Events ev;
  ev.stopat = 0;
  ev.answer = 9;
  r.handle = &ev;
  r.fn = Events::fn;
  r.run();
  EXPECT_EQ(r.inf.result, 9);
  EXPECT_EQ((std::vector<int>{0, 6}), ev.seen);
  EXPECT_EQ(r.inf.runs, 1);
  EXPECT_EQ(r.inf.pri.iter, 0);
  EXPECT_EQ(r.inf.dua.iter, 0);
  /* nothing was normalised or crashed */
  EXPECT_EQ(r.ocsk, std::vector<int>(6, 0));
  EXPECT_EQ(r.inf.nump, 2);
  /* without a stop: events 0 and 6 only, no clean-up needed */
  Purif q(mm, lp, x, keys, y);
  Events all;
  q.handle = &all;
  q.fn = Events::fn;
  q.run();
  EXPECT_EQ(q.inf.result, 0);
  EXPECT_EQ(q.inf.solsta, OPT_SOL_OPTIMAL);
  EXPECT_EQ((std::vector<int>{0, 6}), all.seen);
}

TEST(PrfCross, WriteThenReadAndAShortFile) {
  const int m = 3, n = 4;
  std::vector<int> irsk = {1, 2, 3}, icsk = {2, 3, 4, 5};
  std::vector<double> xc = {1, 2, 3}, xx = {4, 5, 6, 7}, y = {-1, -2, -3}, slc = {0.5, 0, 0},
                      suc = {0, 0.25, 0}, slx = {1, 0, 2, 0}, sux = {0, 3, 0, 4};
  const std::string f = ::testing::TempDir() + "korva_cross_" + std::to_string(getpid()) + ".dat";
  std::string out = captured([&] {
    EXPECT_EQ(prf_writecross(f.c_str(), m, n, irsk.data(), icsk.data(), xc.data(), xx.data(),
                             y.data(), slc.data(), suc.data(), slx.data(), sux.data()),
              0);
  });
  EXPECT_NE(out.find("Write ("), std::string::npos);
  std::vector<int> ir(m, -1), ic(n, -1);
  std::vector<double> a(m, -9), b(n, -9), cy(m, -9), d(m, -9), e(m, -9), g(n, -9), h(n, -9);
  out = captured([&] {
    EXPECT_EQ(prf_readcross(f.c_str(), m, n, ir.data(), ic.data(), a.data(), b.data(), cy.data(),
                            d.data(), e.data(), g.data(), h.data()),
              0);
  });
  EXPECT_EQ(ir, irsk);
  EXPECT_EQ(ic, icsk);
  EXPECT_EQ(a, xc);
  EXPECT_EQ(b, xx);
  EXPECT_EQ(cy, y);
  EXPECT_EQ(d, slc);
  EXPECT_EQ(e, suc);
  EXPECT_EQ(g, slx);
  EXPECT_EQ(h, sux);
  /* without the optional arrays the file is too long; one value short too */
  std::vector<int> ic2(n, -1);
  out = captured([&] {
    EXPECT_NE(prf_readcross(f.c_str(), m, n, nullptr, ic2.data(), nullptr, b.data(), cy.data(),
                            nullptr, nullptr, g.data(), h.data()),
              0);
  });
  EXPECT_EQ(ic2, std::vector<int>(n, -1));
  EXPECT_NE(out.find("not read"), std::string::npos);
  {
    std::ifstream in(f, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::ofstream o(f, std::ios::binary | std::ios::trunc);
    o.write(bytes.data(), (std::streamsize)bytes.size() - (std::streamsize)sizeof(double));
  }
  std::vector<int> ir3(m, -1);
  std::vector<double> h3(n, -9);
  captured([&] {
    EXPECT_NE(prf_readcross(f.c_str(), m, n, ir3.data(), ic2.data(), a.data(), b.data(), cy.data(),
                            d.data(), e.data(), g.data(), h3.data()),
              0);
  });
  EXPECT_EQ(ir3, std::vector<int>(m, -1));
  EXPECT_EQ(h3, std::vector<double>(n, -9));
  std::remove(f.c_str());
  captured([&] {
    EXPECT_NE(prf_readcross(f.c_str(), m, n, ir3.data(), ic2.data(), a.data(), b.data(), cy.data(),
                            d.data(), e.data(), g.data(), h3.data()),
              0);
  });
}

TEST(PrfChkbasis, AColumnNamedTwiceIsFatal) {
  std::vector<basis> bas = {{PIV_STR, 1}, {PIV_STR, 1}, {PIV_ART, 2}};
  std::vector<int> ocsk = {OPT_SK_LOW, OPT_SK_BAS, OPT_SK_BAS};
  EXPECT_DEATH(dup2(2, 1); prf_chkbasis(nullptr, 3, 3, bas.data(), nullptr, ocsk.data()),
               "Invalid number of basis variables");
  bas[1] = {PIV_STR, 2};
  prf_chkbasis(nullptr, 3, 3, bas.data(), nullptr, ocsk.data());
  /* an artificial less than needed */
  ocsk[0] = OPT_SK_BAS;
  EXPECT_DEATH(dup2(2, 1); prf_chkbasis(nullptr, 3, 3, bas.data(), nullptr, ocsk.data()),
               "Invalid number of basis variables");
}

}  // namespace

namespace {

using namespace prftest;

class Cleanup : public testalloc::MemmanFixture {};

/* Feasible starts that are not optimal; each needs the clean-up. */
struct CleanCase {
  const char *what;
  Lp lp;
  std::vector<double> x, y;
  std::vector<int> keys;
  double obj;
  std::vector<double> xopt; /* the unique optimum, when checked */
};

std::vector<CleanCase> clean_cases() {
  std::vector<CleanCase> v;
  /* a vertex with every row at its dearer column, with its own duals */
  const int k = 3;
  CleanCase p{"pairs at the dear vertex", pairs(k), std::vector<double>(2 * k, 0.0),
              std::vector<double>(k, 2.0), std::vector<int>(2 * k, OPT_SK_LOW), (double)k, {}};
  for (int i = 0; i < k; ++i) {
    p.x[2 * i + 1] = 1.0;
    p.keys[2 * i + 1] = OPT_SK_UPR;
  }
  v.push_back(p);
  /* min -x1 - x2, x1 + 2x2 <= 4, 3x1 + x2 <= 6, x >= 0 with slacks, from
   * the point x = (0.5, 0.5) inside it with the duals of the slack basis */
  CleanCase h{"the first LP from (0.5, 0.5)", Lp{}, {0.5, 0.5, 2.5, 4.0}, {0.0, 0.0}, {}, -2.8,
              {1.6, 1.2, 0.0, 0.0}};
  h.lp.resize(2, 4);
  h.lp.cols = {{{0, 1.0}, {1, 3.0}}, {{0, 2.0}, {1, 1.0}}, {{0, 1.0}}, {{1, 1.0}}};
  h.lp.c = {-1.0, -1.0, 0.0, 0.0};
  h.lp.b = {4.0, 6.0};
  h.keys = classify(h.lp, h.x, 1e-9);
  v.push_back(h);
  return v;
}

/* The events come as 0, 2, 4 ..., 5, 6; one clean-up ends optimal; with
 * no iterations allowed no simplex runs and the statuses stay those
 * measured before it. */
TEST_F(Cleanup, EventsAndTheOptimumAfterOneCleanup) {
  for (const CleanCase &c : clean_cases()) {
    SCOPED_TRACE(c.what);
    const Lp &lp = c.lp;
    for (int maxiter : {1000000, 0}) {
      Purif r(mm, lp, c.x, c.keys, c.y);
      r.par.maxiter = maxiter;
      r.par.simlogfreq = 1;
      Events ev;
      r.handle = &ev;
      r.fn = Events::fn;
      r.run();
      EXPECT_EQ(r.inf.result, 0);
      ASSERT_GE(ev.seen.size(), 4u);
      EXPECT_EQ(ev.seen.front(), 0);
      EXPECT_EQ(ev.seen[1], 2);
      EXPECT_EQ(ev.seen[ev.seen.size() - 2], 5);
      EXPECT_EQ(ev.seen.back(), 6);
      if (maxiter == 0) {
        EXPECT_EQ(ev.seen.size(), 4u);
        EXPECT_EQ(r.inf.clean.iter, 0);
        EXPECT_EQ(r.inf.prosta, 0);
        EXPECT_EQ(r.inf.prosta, ev.prosta2);
        EXPECT_EQ(r.inf.solsta, ev.solsta2);
        continue;
      }
      for (size_t t = 2; t + 2 < ev.seen.size(); ++t) EXPECT_EQ(ev.seen[t], 4);
      EXPECT_GT(r.inf.clean.iter, 0);
      EXPECT_EQ(r.inf.prosta, OPT_PRO_PDFEAS);
      EXPECT_EQ(r.inf.solsta, OPT_SOL_OPTIMAL);
      const double tol = 1e-9 * std::max(1.0, std::fabs(c.obj));
      EXPECT_NEAR(expect_optimal_basis(mm, r, 1e-9), c.obj, tol);
      for (size_t j = 0; j < c.xopt.size(); ++j) EXPECT_NEAR(r.oxx[j], c.xopt[j], 1e-12);
    }
    /* a stop asked at an iteration of the clean-up */
    Purif r(mm, lp, c.x, c.keys, c.y);
    r.par.simlogfreq = 1;
    Events ev;
    ev.stopat = 4;
    ev.answer = 5;
    r.handle = &ev;
    r.fn = Events::fn;
    r.run();
    EXPECT_EQ(r.inf.result, 5);
    EXPECT_EQ(ev.seen.back(), 6);
  }
}

}  // namespace
