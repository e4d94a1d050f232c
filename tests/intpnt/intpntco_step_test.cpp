/* Step length of the conic interior point on hand-built iterates and
 * directions whose ratio bounds and acceptance are worked out by hand. */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <unistd.h>

#include "homo/intpntco.h"
#include "homo/intpntco_dir.h"
#include "korva.h"

namespace {

using vec = std::vector<double>;

/* An iterate over nonnegative columns (the last nup two-sided), free
 * columns and cones (members after them), with a direction. */
struct stepcase {
  int nlo = 0, nup = 0, nfr = 0, nfx = 0;
  std::vector<std::vector<int>> cones; /* member columns */
  int nq = 0;                          /* the first nq cones are quadratic */
  vec x, s, xu, su, dx, ds, dxu, dsu;
  double tau = 1, kappa = 1, dtau = 0, dkappa = 0, xfr = 0, sfr = 0, dxfr = 0, dsfr = 0;
  std::vector<int32_t> bset, conebeg, coneend, conesub, skx, skup, skn;
  vec xqx, sqs, conegam, wvec;
  intpntdat d{};
  intpntscl scl{};
  intpntdir dir{};
  intpntpar par{};
  intpntinf inf{};

  int n() const {
    int k = nlo + nup + nfr;
    for (auto &c : cones) k += (int)c.size();
    return k;
  }
  /* Sizes the vectors with x = s = 1 and a zero direction. */
  void size() {
    const int nn = n();
    x.assign(nn, 1.0), s.assign(nn, 1.0), dx.assign(nn, 0.0), ds.assign(nn, 0.0);
    xu.assign(nup, 1.0), su.assign(nup, 1.0), dxu.assign(nup, 0.0), dsu.assign(nup, 0.0);
  }
  double disc(const vec &v, size_t k) const {
    const auto &c = cones[k];
    double r = 0.0;
    const bool rot = (int)k >= nq;
    for (size_t p = rot ? 2 : 1; p < c.size(); ++p) r += v[c[p]] * v[c[p]];
    return rot ? 2.0 * v[c[0]] * v[c[1]] - r : v[c[0]] * v[c[0]] - r;
  }
  /* Builds the records and runs the step length. */
  void run(double gamma, double rstep, double beta, int guess, double *apmax, double *admax,
           double *alpha, int wlen = -1) {
    const int nn = n(), nc = (int)cones.size();
    bset.resize(nn);
    for (int j = 0; j < nn; ++j) bset[j] = j;
    conebeg.clear(), coneend.clear(), conesub.clear();
    for (auto &c : cones) {
      conebeg.push_back((int)conesub.size());
      for (int j : c) conesub.push_back(j);
      coneend.push_back((int)conesub.size());
    }
    if (skx.empty()) skx.assign(nn, 99), skup.assign(nup, 99), skn.assign(nc, 99);
    xqx.resize(nc), sqs.resize(nc);
    for (int k = 0; k < nc; ++k) xqx[k] = disc(x, k), sqs[k] = disc(s, k);
    d.numvar = nn, d.numblo = nlo + nup, d.numbup = nup, d.numbfr = nfr, d.numbfx = nfx;
    d.numcone = nc, d.numqcone = nq, d.numrcone = nc - nq;
    d.bset = bset.data(), d.conebeg = conebeg.data(), d.coneend = coneend.data();
    d.conesub = conesub.data();
    d.x = x.data(), d.s = s.data(), d.xu = xu.data(), d.su = su.data();
    d.tau = tau, d.kappa = kappa;
    d.skx = skx.data(), d.skup = skup.data(), d.skn = skn.data();
    scl.xqx = xqx.data(), scl.sqs = sqs.data();
    double fx = 0, fs = 0;
    for (int i = 0; i < nfr; ++i) fx += x[nlo + nup + i] * x[nlo + nup + i], fs += s[nlo + nup + i] * s[nlo + nup + i];
    scl.xqxfr = xfr * xfr - fx, scl.sqsfr = sfr * sfr - fs;
    dir.dx = dx.data(), dir.ds = ds.data(), dir.dxu = dxu.data(), dir.dsu = dsu.data();
    dir.dtau = dtau, dir.dkappa = dkappa, dir.dxfr = dxfr, dir.dsfr = dsfr;
    intpnt_setdefaults(&par);
    double cg = tau * kappa + xfr * sfr;
    for (int j = 0; j < nn; ++j) cg += x[j] * s[j];
    for (int i = 0; i < nup; ++i) cg += xu[i] * su[i];
    inf.cgap = cg;
    const double degree = 1.0 + nlo + nup + nc + (nfr > 0);
    vec work(7 * nc + 1);
    intpnt_stepsize(&par, &d, &inf, degree, gamma, rstep, beta, &scl, xfr, sfr, &dir, apmax,
                    admax, alpha, guess, wlen < 0 ? (int)work.size() : wlen, work.data());
  }
};

TEST(IntpntStepsize, PredictorFirstTrialIsTheBound) {
  /* dx = -x on one column: apmax = 1, the first trial a = 1 is taken */
  stepcase c;
  c.nlo = 3;
  c.size();
  c.dx[0] = -1.0;
  double ap, ad, al;
  c.run(0.0, 1.0, 0.0, 0, &ap, &ad, &al);
  EXPECT_EQ(ap, 1.0);
  EXPECT_EQ(ad, 1.0);
  EXPECT_EQ(al, 1.0);
  /* blocked at 0.5 by x_0: the first trial is 0.5 */
  c.dx[0] = -2.0;
  c.run(0.0, 1.0, 0.0, 0, &ap, &ad, &al);
  EXPECT_EQ(ap, 0.5);
  EXPECT_EQ(al, 0.5);
}

/* The final call: everything shrinks by 0.4 of itself. */
stepcase shrinking() {
  stepcase c;
  c.nlo = 2, c.nup = 1, c.nfr = 2, c.nq = 1;
  c.cones = {{5, 6, 7}, {8, 9, 10}};
  c.size();
  c.x[5] = c.s[5] = 2.0;
  c.x[8] = c.x[9] = c.s[8] = c.s[9] = 1.5;
  c.xfr = c.sfr = 3.0;
  for (size_t j = 0; j < c.x.size(); ++j) c.dx[j] = -0.4 * c.x[j], c.ds[j] = -0.4 * c.s[j];
  c.dxu[0] = -0.4, c.dsu[0] = -0.4;
  c.dtau = -0.4, c.dkappa = -0.4, c.dxfr = -1.2, c.dsfr = -1.2;
  return c;
}

TEST(IntpntStepsize, FinalCallNeverLeaving) {
  stepcase c = shrinking();
  double ap, ad, al;
  c.run(0.1, 0.99, 1e-6, 0, &ap, &ad, &al);
  EXPECT_DOUBLE_EQ(ap, 1.0 / 0.99);
  EXPECT_DOUBLE_EQ(ad, 1.0 / 0.99);
  EXPECT_DOUBLE_EQ(al, 0.99);
}

TEST(IntpntStepsize, FinalCallBlockedByOneColumn) {
  /* x_1 reaches 0 at 0.5: the first trial is rstep twice times 0.5 */
  stepcase c = shrinking();
  c.dx[1] = -2.0;
  double ap, ad, al;
  c.run(0.1, 0.99, 1e-6, 0, &ap, &ad, &al);
  EXPECT_DOUBLE_EQ(ap, 0.5);
  EXPECT_DOUBLE_EQ(ad, 1.0 / 0.99);
  EXPECT_DOUBLE_EQ(al, 0.99 * 0.99 * 0.5);
  /* blocked by tau, kappa, the upper-bound slack, the free and the cone
   * heads in turn */
  for (int which = 0; which < 5; ++which) {
    stepcase e = shrinking();
    double expect = 0.25;
    switch (which) {
      case 0: e.dtau = -4.0; break;
      case 1: e.dkappa = -4.0; break;
      case 2: e.dxu[0] = -4.0; break;
      case 3: e.dxfr = -12.0; break;
      case 4: e.dx[5] = -8.0; break;
    }
    e.run(0.1, 0.99, 1e-6, 0, &ap, &ad, &al);
    SCOPED_TRACE(which);
    EXPECT_DOUBLE_EQ(std::min(ap, ad), expect);
    if (which != 2) EXPECT_DOUBLE_EQ(ap, ad);
  }
}

/* Column 0 with x = s = 1, dx = ds = -1, column 1 and tau = kappa = 1
 * unchanged: cgap = degree = 3, and with gamma = 0.5 the floor on column 0
 * reads (1 - a)² >= beta (1 - a/2). */
stepcase floorcase() {
  stepcase c;
  c.nlo = 2;
  c.size();
  c.dx[0] = c.ds[0] = -1.0;
  return c;
}

TEST(IntpntStepsize, BacktrackingFractions) {
  double ap, ad, al;
  {
    stepcase c = floorcase();
    c.run(0.5, 1.0, 0.04, 0, &ap, &ad, &al);
    EXPECT_DOUBLE_EQ(al, 0.8);
  }
  {
    /* the 14th trial: 0.25 / 10 / 10 of the base */
    stepcase c = floorcase();
    c.run(0.5, 1.0, 0.98, 0, &ap, &ad, &al);
    EXPECT_DOUBLE_EQ(al, 0.0025);
  }
  {
    /* none above minstep: alpha 0, the bounds kept */
    stepcase c = floorcase();
    c.run(0.5, 1.0, 1.2, 0, &ap, &ad, &al);
    EXPECT_EQ(al, 0.0);
    EXPECT_EQ(ap, 1.0);
    EXPECT_EQ(ad, 1.0);
  }
}

TEST(IntpntStepsize, ConeDiscriminantTurnsNegative) {
  /* x = (2, 1), dx = (0, -4): the head stays 2, disc(x + a dx) = 4 - (1 - 4a)²
   * is 0 at a = 0.75; the ratio tests leave 1 */
  stepcase c;
  c.nq = 1;
  c.cones = {{0, 1}};
  c.size();
  c.x[0] = c.s[0] = 2.0;
  c.dx[1] = -4.0;
  double ap, ad, al;
  c.run(0.0, 1.0, 0.0, 0, &ap, &ad, &al);
  EXPECT_EQ(ap, 1.0);
  EXPECT_EQ(al, 0.7);
  const double m = 1.0 + al * c.dx[1];
  EXPECT_GT(4.0 - m * m, 0.0);
}

TEST(IntpntStepsize, StatusGuess) {
  /* columns: 0 (x moves more) 1 (s moves more); upper row 0 on column 2;
   * free 3; quadratic cone 4..6; rotated 7..9 whose last member 9 is the
   * fixed column */
  stepcase c;
  c.nlo = 2, c.nup = 1, c.nfr = 1, c.nq = 1, c.nfx = 1;
  c.cones = {{4, 5, 6}, {7, 8, 9}};
  c.size();
  c.x[4] = 4.0, c.s[4] = 4.0;
  c.x[7] = c.x[8] = c.s[7] = c.s[8] = 2.0;
  c.xfr = c.sfr = 2.0;
  c.dx[0] = -0.5, c.ds[0] = -0.1;
  c.dx[1] = -0.1, c.ds[1] = -0.5;
  c.dx[2] = -0.1, c.ds[2] = -0.5;
  c.dxu[0] = -0.5, c.dsu[0] = -0.1;
  c.dx[4] = -1.1;            /* 4 |dx_h| > x_h: LOW */
  c.dx[5] = 0.1;             /* member: key kept */
  c.dx[7] = -0.6, c.dx[8] = 0.1; /* heads: LOW, SUPBAS */
  c.bset.clear();
  double ap, ad, al;
  c.run(0.0, 1.0, 0.0, 1, &ap, &ad, &al);
  /* fixed columns are the last nfx of bset: column 9 (a rotated member) */
  EXPECT_EQ(c.skx[0], KRV_SK_LOW);
  EXPECT_EQ(c.skx[1], KRV_SK_SUPBAS);
  EXPECT_EQ(c.skx[2], KRV_SK_SUPBAS);
  EXPECT_EQ(c.skup[0], KRV_SK_LOW);
  EXPECT_EQ(c.skx[3], KRV_SK_SUPBAS);
  EXPECT_EQ(c.skx[4], KRV_SK_LOW);
  EXPECT_EQ(c.skx[5], 99);
  EXPECT_EQ(c.skx[6], 99);
  EXPECT_EQ(c.skx[7], KRV_SK_LOW);
  EXPECT_EQ(c.skx[8], KRV_SK_SUPBAS);
  EXPECT_EQ(c.skx[9], KRV_SK_FIX);
  /* cone 0: L = 2·4·(-1.1) - 2·x5·dx5 = -8.8 - 0.2, xqx = 16 - 2 = 14 → UPR;
   * cone 1: L = 2(2·0.1 + 2·(-0.6)) = -2, xqx = 8 - 1 = 7 → SUPBAS */
  EXPECT_EQ(c.skn[0], KRV_SK_UPR);
  EXPECT_EQ(c.skn[1], KRV_SK_SUPBAS);
  /* no guess: keys untouched */
  c.skx.assign(c.n(), 77);
  c.run(0.0, 1.0, 0.0, 0, &ap, &ad, &al);
  EXPECT_EQ(c.skx[0], 77);
}

TEST(IntpntStepsizeDeath, ShortWorkspace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  stepcase c;
  c.nq = 1;
  c.cones = {{0, 1}, {2, 3}};
  c.size();
  c.x[0] = c.s[0] = c.x[2] = c.s[2] = 2.0;
  double ap, ad, al;
  /* the report goes to standard output: send it where the death test looks */
  EXPECT_DEATH(
      {
        dup2(2, 1);
        c.run(0.0, 1.0, 0.0, 0, &ap, &ad, &al, 13);
      },
      "intpnt_stepsize(.|\n)*Demand *: 14(.|\n)*Supply *: 13");
}

}  // namespace
