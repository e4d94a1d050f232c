/* The primal and dual measures of a basic solution against dense
 * recomputations written here. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "prf_fixture.h"

namespace {

using namespace prftest;

// Checks the summary figures (objective, violations, residuals, norms) that the purification code
// reports for a basic solution, by recomputing them from the dense data of small LPs. The random
// tests draw a problem, let the crash choose a basis, overwrite values or duals so that something
// is violated, then compare the measured results in r.inf with the recomputation. The hand-built
// tests skip the crash, set the basis, keys and values directly, and compare with figures worked
// out by hand. In both, the problem status in r.inf must be set before the measuring call, because
// it selects between an ordinary solution and a ray or certificate.
class Measures : public testalloc::MemmanFixture {};

/* A random problem with every kind of column and a basis from the crash:
 * values of the basic variables perturbed so that there is something to
 * measure. */
Lp random_lp(std::mt19937 &g, int m, int n) {
  std::uniform_real_distribution<double> u(-2, 2);
  Lp lp;
  lp.resize(m, n);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < m; ++i)
      if (g() % 3 == 0) lp.cols[j].push_back({i, u(g)});
    lp.c[j] = u(g);
    // The four kinds are lower only, upper only, both and free; a side that is absent is infinite.
    // Fixed columns are not drawn here, DualEdgeCases has one.
    const int kind = (int)(g() % 4);
    lp.bkx[j] = kind == 0 ? OPT_BK_LO : kind == 1 ? OPT_BK_UP : kind == 2 ? OPT_BK_BO : OPT_BK_FR;
    lp.blx[j] = opt_haslower(lp.bkx[j]) ? -1.0 : -INF;
    lp.bux[j] = opt_hasupper(lp.bkx[j]) ? 1.5 : INF;
  }
  for (int i = 0; i < m; ++i) lp.b[i] = u(g);
  lp.cfix = 0.75;
  return lp;
}

TEST_F(Measures, PrimalMeasuresMatchADenseRecomputation) {
  std::mt19937 g(3);
  for (int trial = 0; trial < 20; ++trial) {
    // m is 3 to 10 and n exceeds it by 2 to 9, so there are nonbasic columns whatever basis the
    // crash picks.
    const int m = 3 + (int)(g() % 8), n = m + 2 + (int)(g() % 8);
    Lp lp = random_lp(g, m, n);
    std::vector<double> x(n);
    std::vector<int> keys(n);
    for (int j = 0; j < n; ++j) {
      const int bk = lp.bkx[j];
      const int pick = (int)(g() % 3);
      if (pick == 0 && opt_haslower(bk)) {
        keys[j] = OPT_SK_LOW;
      } else if (pick == 1 && opt_hasupper(bk)) {
        keys[j] = OPT_SK_UPR;
      } else if (bk == OPT_BK_FR && pick == 0) {
        keys[j] = OPT_SK_FREEZERO;
      } else {
        keys[j] = OPT_SK_SUPBAS;
      }
      // Values run from -0.5 to 0.5 in steps of 0.25, strictly inside the bounds -1 and 1.5, so a
      // structural violation can only come from the basic values set below.
      x[j] = 0.25 * (double)(g() % 5) - 0.5;
    }
    PrfRun r(mm, lp, x, keys);
    r.crash();
    ASSERT_EQ(r.inf.result, 0);
    /* basic values anywhere; the super-basic ones keep their values */
    for (int k = 0; k < m; ++k) {
      // Structural values are -4, -1, 2, 5 or 8: below the lower bound, exactly on it, or above
      // the upper bound 1.5. This has to follow the crash, which decides what is basic at position
      // k.
      r.xb[k] = r.bas[k].vt == PIV_ART ? (g() % 2 ? 0.5 : 0.0) : 3.0 * (g() % 5) - 4.0;
      if (r.bas[k].vt == PIV_STR) r.oxx[r.bas[k].j] = r.xb[k];
    }
    r.par.objsign = trial % 2 ? -1.0 : 1.0;
    r.priinf();
    expect_measures(primal_measures(r), r.inf.pri, 1e-12);
  }
}

TEST_F(Measures, BasicArtificialAtOneHalfIsOneViolation) {
  /* x0 + x1 = 1 and x1 + art = 1.5 with x0 basic at 1, x1 at lower 0 */
  Lp lp;
  lp.resize(2, 2);
  lp.cols[0] = {{0, 1.0}};
  lp.cols[1] = {{0, 1.0}, {1, 1.0}};
  // With x1 = 0 the second row reads 0 + 0.5 = 0.5, so both rows hold and the artificial is the
  // only thing violated.
  lp.b = {1.0, 0.5};
  lp.c = {2.0, 1.0};
  PrfRun r(mm, lp, {1.0, 0.0}, {OPT_SK_BAS, OPT_SK_LOW});
  r.bas = {{PIV_STR, 0}, {PIV_ART, 1}};
  r.xb = {1.0, 0.5};
  r.oxx = {1.0, 0.0};
  r.priinf();
  EXPECT_EQ(r.inf.pri.numviol, 1);
  EXPECT_EQ(r.inf.pri.maxviol, 0.5);
  EXPECT_EQ(r.inf.pri.sumviol, 0.5);
  EXPECT_EQ(r.inf.pri.maxres, 0.0);
  EXPECT_EQ(r.inf.pri.obj, 2.0);
  expect_measures(primal_measures(r), r.inf.pri, 1e-15);
  /* a basic value within tolx of its bound is not counted */
  r.xb[1] = 0.5e-8;
  r.priinf();
  EXPECT_EQ(r.inf.pri.numviol, 0);
  // The tolerance gates only the count; the maximum still reports the raw excess.
  EXPECT_EQ(r.inf.pri.maxviol, 0.5e-8);
}

TEST_F(Measures, RayCaseTakesEveryBoundAsZero) {
  /* rows: x0 - x1 = 0, x2 free: the ray x = (1, 1, -2) with x2 basic */
  Lp lp;
  lp.resize(2, 3);
  lp.cols[0] = {{0, 1.0}};
  lp.cols[1] = {{0, -1.0}, {1, 1.0}};
  lp.cols[2] = {{1, 0.5}};
  lp.bkx = {OPT_BK_LO, OPT_BK_BO, OPT_BK_FR};
  lp.blx = {2.0, -1.0, -INF};
  lp.bux = {INF, 3.0, INF};
  lp.c = {-1.0, 0.5, 4.0};
  lp.cfix = 10.0;
  PrfRun r(mm, lp, {1.0, 1.0, -2.0}, {OPT_SK_SUPBAS, OPT_SK_SUPBAS, OPT_SK_BAS});
  // This status makes the point a ray. The lower bound 2 and the upper bound 3 then both act as 0,
  // so x0 = 1 is feasible while x1 = 1 is not.
  r.inf.prosta = OPT_PRO_DINFEAS;
  r.bas = {{PIV_ART, 0}, {PIV_STR, 2}};
  r.xb = {0.25, -2.0};
  r.ocsk = {OPT_SK_SUPBAS, OPT_SK_SUPBAS, OPT_SK_BAS};
  r.oxx = {1.0, 1.0, -2.0};
  r.priinf();
  const prfphase &pm = r.inf.pri;
  /* x1 = 1 violates its upper bound 0 by 1; the artificial adds 0.25 */
  EXPECT_EQ(pm.numviol, 2);
  EXPECT_EQ(pm.maxviol, 1.0);
  EXPECT_EQ(pm.sumviol, 1.25);
  // The cost terms are -1, 0.5 and 4 * -2; the constant 10 is left out because a ray has no fixed
  // part.
  EXPECT_EQ(pm.obj, -1.0 + 0.5 - 8.0);
  EXPECT_EQ(pm.sumrhs, 0.0);
  EXPECT_EQ(pm.maxrhs, 0.0);
  /* r = -A x = (0, 0) for the fixed rows */
  EXPECT_EQ(pm.maxres, 0.0);
  EXPECT_EQ(pm.sumbas, 2.25);
}

/* The dual measures recomputed: w = c - A'y (certificate: -A'y and the
 * sign at the blocked column), duals of the basic variables, violations by
 * key, and the dual objective from the keys and bounds. */
struct DuaMeas {
  // The residuals are the reduced costs of the basic variables, zero when y fits the basis
  // exactly. sumrhs and maxrhs collect the costs |c| of the basic columns, and sumbas collects
  // |y|.
  double obj = 0.0, maxviol = 0.0, sumviol = 0.0, sumres = 0.0, maxres = 0.0, sumbas = 0.0,
         sumrhs = 0.0, maxrhs = 0.0;
  int numviol = 0;
};

DuaMeas dual_measures(const PrfRun &r, const std::vector<double> &y) {
  const Lp &lp = r.lp;
  const bool cert = r.inf.prosta == OPT_PRO_PINFEAS;
  DuaMeas dm;
  std::vector<double> w(lp.n);
  for (int j = 0; j < lp.n; ++j) {
    double aty = 0.0;
    for (auto &e : lp.cols[j]) aty += e.second * y[e.first];
    w[j] = (cert ? 0.0 : lp.c[j]) - aty;
  }
  if (cert && r.inf.cert && r.inf.certvt == PIV_STR) w[r.inf.certj] += r.inf.certsign;
  for (int k = 0; k < lp.m; ++k) {
    const basis &e = r.bas[k];
    double v;
    if (e.vt == PIV_STR) {
      v = std::fabs(w[e.j]);
      if (!cert) {
        dm.sumrhs += std::fabs(lp.c[e.j]);
        dm.maxrhs = std::max(dm.maxrhs, std::fabs(lp.c[e.j]));
      }
    } else {
      // An artificial has a unit column and no cost, so its reduced cost is -y of its row; e.j is
      // a row index here.
      v = std::fabs(y[e.j]);
    }
    dm.sumres += v;
    dm.maxres = std::max(dm.maxres, v);
  }
  double obj = cert ? 0.0 : lp.cfix;
  for (int i = 0; i < lp.m; ++i) {
    obj += lp.b[i] * y[i];
    dm.sumbas += std::fabs(y[i]);
  }
  for (int j = 0; j < lp.n; ++j) {
    double v = 0.0;
    switch (r.ocsk[j]) {
      case OPT_SK_LOW:
        // At a lower bound the reduced cost must not be negative, at an upper bound not positive.
        // For example w = -0.5 at the lower bound is a violation of 0.5.
        v = std::max(0.0, -w[j]);
        obj += lp.blx[j] * w[j];
        break;
      case OPT_SK_UPR:
        v = std::max(0.0, w[j]);
        obj += lp.bux[j] * w[j];
        break;
      // A fixed column accepts either sign of w, so it adds to the objective but never to the
      // violations.
      case OPT_SK_FIX: obj += lp.blx[j] * w[j]; break;
      case OPT_SK_SUPBAS:
      case OPT_SK_FREEZERO: v = std::fabs(w[j]); break;
      default: break;
    }
    if (v > r.par.tols) ++dm.numviol;
    dm.maxviol = std::max(dm.maxviol, v);
    dm.sumviol += v;
  }
  dm.obj = obj * r.par.objsign;
  // A certificate has no costs to measure against, so both figures are set to 1.
  if (cert) dm.sumrhs = dm.maxrhs = 1.0;
  return dm;
}

void expect_dual(const DuaMeas &want, const prfphase &got) {
  auto near = [](double a, double b) {
    // The error is absolute up to magnitude 1 and relative above it. A NaN fails the comparison,
    // so it cannot pass unnoticed.
    return std::fabs(a - b) <= 1e-12 * std::max({1.0, std::fabs(a), std::fabs(b)});
  };
  EXPECT_EQ(got.numviol, want.numviol);
  EXPECT_TRUE(near(got.obj, want.obj)) << got.obj << " vs " << want.obj;
  EXPECT_TRUE(near(got.maxviol, want.maxviol)) << got.maxviol << " vs " << want.maxviol;
  EXPECT_TRUE(near(got.sumviol, want.sumviol));
  EXPECT_TRUE(near(got.sumres, want.sumres));
  EXPECT_TRUE(near(got.maxres, want.maxres));
  EXPECT_TRUE(near(got.sumbas, want.sumbas));
  EXPECT_TRUE(near(got.sumrhs, want.sumrhs));
  EXPECT_TRUE(near(got.maxrhs, want.maxrhs));
}

void duainf(PrfRun &r, const std::vector<double> &y) {
  // Scratch space of one double per column, handed over with its length.
  std::vector<double> rw(r.n);
  prf_duainflp(nullptr, &r.par, r.m, r.n, r.lp.c.data(), r.lp.cfix, r.arow, r.acol, r.bkc.data(),
               r.blc.data(), r.buc.data(), r.lp.bkx.data(), r.lp.blx.data(), r.lp.bux.data(),
               r.bas.data(), nullptr, r.ocsk.data(), y.data(), &r.inf, (int)rw.size(), rw.data());
}

TEST_F(Measures, DualMeasuresMatchADenseRecomputation) {
  std::mt19937 g(17);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int trial = 0; trial < 20; ++trial) {
    const int m = 3 + (int)(g() % 6), n = m + 3 + (int)(g() % 6);
    Lp lp = random_lp(g, m, n);
    std::vector<int> keys(n);
    for (int j = 0; j < n; ++j) {
      const int bk = lp.bkx[j];
      const int pick = (int)(g() % 5);
      keys[j] = pick == 0 && opt_haslower(bk)   ? OPT_SK_LOW
                : pick == 1 && opt_hasupper(bk) ? OPT_SK_UPR
                : pick == 2                     ? OPT_SK_SUPBAS
                : pick == 3 && bk == OPT_BK_FR  ? OPT_SK_FREEZERO
                                                : OPT_SK_SUPBAS;
    }
    // The point can be all zeros because the dual measures are never passed x; they depend on the
    // basis, the keys and y.
    PrfRun r(mm, lp, std::vector<double>(n, 0.0), keys);
    r.crash();
    ASSERT_EQ(r.inf.result, 0);
    std::vector<double> y(m);
    for (double &v : y) v = u(g);
    if (trial % 3 == 0) {
      r.inf.prosta = OPT_PRO_PINFEAS;
      // Among the multiples of 3, odd trials add the sign at the blocked column and even ones do
      // not, so both forms of the certificate are compared.
      r.inf.cert = trial % 2;
      r.inf.certvt = PIV_STR;
      r.inf.certj = (int)(g() % n);
      r.inf.certsign = -1.0;
    }
    r.par.objsign = trial % 2 ? -1.0 : 1.0;
    duainf(r, y);
    expect_dual(dual_measures(r, y), r.inf.dua);
  }
}

TEST_F(Measures, DualEdgeCases) {
  /* x0 basic, x1 super-basic, x2 fixed (key 5), x3 at lower */
  Lp lp;
  lp.resize(1, 4);
  lp.cols[0] = {{0, 1.0}};
  lp.cols[1] = {{0, 1.0}};
  lp.cols[2] = {{0, 1.0}};
  lp.cols[3] = {{0, 2.0}};
  lp.bkx = {OPT_BK_LO, OPT_BK_BO, OPT_BK_FX, OPT_BK_LO};
  lp.blx = {0.0, -1.0, 2.0, 1.0};
  lp.bux = {INF, 1.0, 2.0, INF};
  lp.b = {3.0};
  lp.c = {1.0, 0.5, -7.0, 3.0};
  lp.cfix = 100.0;
  PrfRun r(mm, lp, {1.0, 0.0, 2.0, 1.0}, {OPT_SK_BAS, OPT_SK_SUPBAS, OPT_SK_FIX, OPT_SK_LOW});
  r.bas = {{PIV_STR, 0}};
  r.ocsk = r.icsk;
  /* y = 1: w = (0, -0.5, -8, 1) */
  duainf(r, {1.0});
  const prfphase &dm = r.inf.dua;
  // Only the super-basic x1 counts, with |w| = 0.5: x2 is fixed, so its -8 is allowed, and x3 has
  // w = 1 at its lower bound.
  EXPECT_EQ(dm.numviol, 1);
  EXPECT_EQ(dm.maxviol, 0.5);
  EXPECT_EQ(dm.sumviol, 0.5);
  EXPECT_EQ(dm.obj, 100.0 + 3.0 + 2.0 * -8.0 + 1.0 * 1.0);
  EXPECT_EQ(dm.sumrhs, 1.0);
  EXPECT_EQ(dm.maxres, 0.0);
  expect_dual(dual_measures(r, {1.0}), dm);
  /* as a certificate: w = -A'y + sign at column 0, cfix left out */
  r.inf.prosta = OPT_PRO_PINFEAS;
  r.inf.cert = 1;
  r.inf.certvt = PIV_STR;
  r.inf.certj = 0;
  r.inf.certsign = 1.0;
  // dm refers to r.inf.dua, so this second call refreshes the figures checked below.
  duainf(r, {1.0});
  EXPECT_EQ(dm.sumrhs, 1.0);
  EXPECT_EQ(dm.maxrhs, 1.0);
  // Now w = (0, -1, -1, -2): the sign cancels the -1 at column 0, and the bounds of x2 and x3 give
  // 3 - 2 - 2 = -1.
  EXPECT_EQ(dm.obj, 3.0 + 2.0 * -1.0 + 1.0 * -2.0);
  expect_dual(dual_measures(r, {1.0}), dm);
}

}  // namespace
