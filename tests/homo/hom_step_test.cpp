/* Step lengths against brute force: ratio tests, cone coefficients, the
 * trial sequence of the neighbourhood searches and their acceptance. */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hom_fixture.h"
#include "support/capture.h"

namespace {

using homfix::Problem;

/* A point and a direction on a random problem with free columns. */
struct Dir {
  std::vector<double> dx, dxu, ds, dsu;
  double xf = 0, sf = 0, dxf = 0, dsf = 0, dtau = 0, dkappa = 0, qa = 0, qb = 0;
};

class HomStep : public ::testing::Test {
 protected:
  void make(int nupp, int nfree, unsigned seed) {
    homfix::randomProblem(&p, 5, 16, nupp, nfree, seed, &d.xf, &d.sf);
    p.bind(nullptr);
    p.hl.tau = 1.5;
    p.hl.kappa = 0.5;
    d.dx.assign(p.n, 0.0);
    d.ds.assign(p.n, 0.0);
    d.dxu.assign(nupp, 0.0);
    d.dsu.assign(nupp, 0.0);
    d.dxf = d.dsf = d.dtau = d.dkappa = 0.0;
    cone();
  }
  void cone() {
    double nx = 0, ns = 0;
    for (int i = 0; i < p.nfree; ++i) {
      const int j = p.varlist[p.nlow + i];
      nx += p.x[j] * p.x[j];
      ns += p.s[j] * p.s[j];
    }
    d.qa = d.xf * d.xf - nx;
    d.qb = d.sf * d.sf - ns;
  }
  void steplp(double *ap, double *ad) {
    hom_steplp(&p.hl, &d.xf, &d.sf, d.dtau, &d.qa, &d.qb, d.dx.data(), &d.dxf, d.dxu.data(),
               d.ds.data(), &d.dsf, d.dsu.data(), d.dkappa, &qa1, &qa2, &qb1, &qb2, ap, ad);
  }
  int common(double ncount, double sigma, double f, double beta, double *ap, double *ad) {
    return hom_stepcommon(&p.hl, &d.xf, &d.sf, ncount, &d.qa, &d.qb, sigma, d.dx.data(), &d.dxf,
                          d.dxu.data(), d.dtau, d.ds.data(), &d.dsf, d.dsu.data(), d.dkappa,
                          &qa1, &qa2, &qb1, &qb2, f, beta, ap, ad);
  }
  int split(double ncount, double f, double beta, double *a) {
    return hom_stepsplit(&p.hl, &d.xf, &d.sf, ncount, &d.qa, &d.qb, d.dx.data(), &d.dxf,
                         d.dxu.data(), d.dtau, d.ds.data(), &d.dsf, d.dsu.data(), d.dkappa, &qa1,
                         &qa2, &qb1, &qb2, f, beta, &a[0], &a[1], &a[2], &a[3]);
  }
  /* The trial steps: a * table, then tenfold smaller. */
  static std::vector<double> trials(double a, int count) {
    std::vector<double> t;
    double v = a;
    for (int L = 0; L < count; ++L) t.push_back(v = L < 12 ? a * hom_steptable[L] : v / 10.0);
    return t;
  }
  Problem p;
  Dir d;
  double qa1 = -1, qa2 = -1, qb1 = -1, qb2 = -1;
};

TEST_F(HomStep, NothingDecreasesGivesOne) {
  make(3, 2, 1);
  for (int j = 0; j < p.n; ++j) {
    d.dx[j] = 5.0;
    d.ds[j] = 1.0;
  }
  for (int k = 0; k < p.nupp; ++k) d.dxu[k] = d.dsu[k] = 2.0;
  d.dxf = d.dsf = 100.0;
  d.dtau = d.dkappa = 0.0;
  double ap = -1, ad = -1;
  steplp(&ap, &ad);
  EXPECT_EQ(ap, 1.0);
  EXPECT_EQ(ad, 1.0);
}

TEST_F(HomStep, EachBlockerGivesItsRatio) {
  enum { X, XU, S, SU, TAU, KAPPA, XF, SF };
  for (int which = X; which <= SF; ++which) {
    SCOPED_TRACE(which);
    make(3, 2, 2);
    /* a mild decrease everywhere that leaves every step at 1 */
    for (int j = 0; j < p.n; ++j) {
      d.dx[j] = -0.1 * p.x[j];
      d.ds[j] = -0.1 * p.s[j];
    }
    for (int k = 0; k < p.nupp; ++k) {
      d.dxu[k] = -0.1 * p.xu[k];
      d.dsu[k] = -0.1 * p.su[k];
    }
    const int j = p.varlist[1], ju = p.ucol(1);
    (void)ju;
    double want = 0.0;
    bool primal = true, dual = true;
    switch (which) {
      case X: d.dx[j] = -7.0 * p.x[j] - 0.3; want = -p.x[j] / d.dx[j]; dual = false; break;
      case XU: d.dxu[1] = -3.3; want = -p.xu[1] / -3.3; dual = false; break;
      case S: d.ds[j] = -9.1; want = -p.s[j] / -9.1; primal = false; break;
      case SU: d.dsu[2] = -11.0; want = -p.su[2] / -11.0; primal = false; break;
      case TAU: d.dtau = -6.0; want = -1.5 / -6.0; break;
      case KAPPA: d.dkappa = -0.75; want = -0.5 / -0.75; break;
      case XF: d.dxf = -4.0 * d.xf; want = -d.xf / d.dxf; dual = false; break;
      case SF: d.dsf = -2.5 * d.sf; want = -d.sf / d.dsf; primal = false; break;
    }
    double ap = -1, ad = -1;
    steplp(&ap, &ad);
    EXPECT_EQ(ap, primal ? want : 1.0);
    EXPECT_EQ(ad, dual ? want : 1.0);
  }
  /* brute force on a random direction */
  make(4, 3, 3);
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> v(-4.0, 1.0);
  for (auto &e : d.dx) e = v(rng);
  for (auto &e : d.ds) e = v(rng);
  for (auto &e : d.dxu) e = v(rng);
  for (auto &e : d.dsu) e = v(rng);
  d.dtau = v(rng);
  d.dkappa = v(rng);
  d.dxf = v(rng) * d.xf;
  d.dsf = v(rng) * d.sf;
  const auto ratio = [](double x, double dx) { return dx < 0 ? std::min(1.0, -x / dx) : 1.0; };
  double wp = std::min({ratio(p.hl.tau, d.dtau), ratio(p.hl.kappa, d.dkappa),
                        ratio(d.xf, d.dxf)});
  double wd = std::min({ratio(p.hl.tau, d.dtau), ratio(p.hl.kappa, d.dkappa),
                        ratio(d.sf, d.dsf)});
  for (int q = 0; q < p.nlow; ++q) {
    const int j = p.varlist[q];
    wp = std::min(wp, ratio(p.x[j], d.dx[j]));
    wd = std::min(wd, ratio(p.s[j], d.ds[j]));
  }
  for (int k = 0; k < p.nupp; ++k) {
    wp = std::min(wp, ratio(p.xu[k], d.dxu[k]));
    wd = std::min(wd, ratio(p.su[k], d.dsu[k]));
  }
  double ap, ad;
  steplp(&ap, &ad);
  EXPECT_EQ(ap, wp);
  EXPECT_EQ(ad, wd);
  /* the cone coefficients: qa(a) = qa + qa1 a + qa2 a^2 exactly at sample steps */
  for (double a : {0.1, 0.5, 1.0}) {
    double nx = 0, ns = 0;
    for (int i = 0; i < p.nfree; ++i) {
      const int j = p.varlist[p.nlow + i];
      nx += std::pow(p.x[j] + a * d.dx[j], 2);
      ns += std::pow(p.s[j] + a * d.ds[j], 2);
    }
    EXPECT_NEAR(d.qa + qa1 * a + qa2 * a * a, std::pow(d.xf + a * d.dxf, 2) - nx, 1e-12);
    EXPECT_NEAR(d.qb + qb1 * a + qb2 * a * a, std::pow(d.sf + a * d.dsf, 2) - ns, 1e-12);
  }
  /* the cone lines above print level 10 */
  p.hl.prtlev = 11;
  const std::string out = captured([&] { steplp(&ap, &ad); });
  p.hl.prtlev = 0;
  EXPECT_NE(out.find("dxf     : "), std::string::npos) << out;
  EXPECT_NE(out.find("xqxf    : "), std::string::npos);
  EXPECT_NE(out.find("  dsqdsf  : "), std::string::npos);
  /* no free columns: the coefficients are 0 */
  make(2, 0, 4);
  d.dxf = d.dsf = -1e9; /* not read */
  steplp(&ap, &ad);
  EXPECT_EQ(qa1, 0.0);
  EXPECT_EQ(qa2, 0.0);
  EXPECT_EQ(qb1, 0.0);
  EXPECT_EQ(qb2, 0.0);
  EXPECT_EQ(ap, 1.0);
  EXPECT_EQ(ad, 1.0);
}

/* One pair (x_j, s_j) = (1, 1) moving as 1 - a, everything else fixed:
 * with sigma = 1 the linear target is beta compl/ncount, so exactly the
 * trials a <= 1 - target are accepted. */
class HomStepSeq : public HomStep {
 protected:
  void SetUp() override {
    make(0, 0, 5);
    for (int j = 0; j < p.n; ++j) p.x[j] = p.s[j] = 1.0;
    p.hl.tau = p.hl.kappa = 1.0;
    d.dx[p.varlist[0]] = -1.0;
    p.hl.cmpl = 2.0;
  }
};

TEST_F(HomStepSeq, CommonTriesTheTableThenTenfold) {
  const std::vector<double> seq = trials(1.0, 20);
  for (double lim : {1.0, 0.99995, 0.95, 0.45, 0.15, 0.05, 0.005, 2e-5}) {
    SCOPED_TRACE(lim);
    double ap = 1.0, ad = 1.0;
    const double beta = 1.0 - lim; /* target beta*compl/ncount with ncount = compl */
    ASSERT_EQ(common(2.0, 1.0, 1.0, beta, &ap, &ad), 1);
    double want = 0;
    for (double a : seq)
      if ((1.0 - a) >= beta) {
        want = a;
        break;
      }
    EXPECT_EQ(ap, want);
    EXPECT_EQ(ad, want);
  }
  /* f and the smaller of the two steps scale the sequence */
  double ap = 0.8, ad = 0.6;
  ASSERT_EQ(common(2.0, 1.0, 0.5, 1.0 - 0.2, &ap, &ad), 1);
  for (double a : trials(0.3, 20))
    if (1.0 - a >= 0.8) {
      EXPECT_EQ(ap, a);
      EXPECT_EQ(ad, a);
      break;
    }
  /* a target never met: zero steps once the trial falls to tolstall */
  p.hl.tolstall = 1.5e-6;
  ap = ad = 1.0;
  EXPECT_EQ(common(2.0, 1.0, 1.0, 10.0, &ap, &ad), 0);
  EXPECT_EQ(ap, 0.0);
  EXPECT_EQ(ad, 0.0);
  /* accepted only at or below 2e-6: the trial near 1e-6 is tolstall already */
  ap = ad = 1.0;
  EXPECT_EQ(common(2.0, 1.0, 1.0, 1.0 - 2e-6, &ap, &ad), 0);
  ap = ad = 1.0;
  EXPECT_EQ(common(2.0, 1.0, 1.0, 1.0 - 2e-5, &ap, &ad), 1);
  EXPECT_EQ(ap, trials(1.0, 16)[15]);
}

TEST_F(HomStepSeq, QuadraticModelAtOrBelowOneEMinusEight) {
  /* M = s'dx = -1, J = 0: the quadratic target is negative for a > 1e-8 and
   * takes the full step; the linear one with sigma = 1 keeps the product
   * 1 - a at the positive target and rejects a = 1 */
  double ap = 1.0, ad = 1.0;
  p.hl.cmpl = 1e-8;
  ASSERT_EQ(common(2.0, 1.0, 1.0, 0.5, &ap, &ad), 1);
  EXPECT_EQ(ap, 1.0);
  p.hl.cmpl = 1.1e-8;
  ap = ad = 1.0;
  ASSERT_EQ(common(2.0, 1.0, 1.0, 0.5, &ap, &ad), 1);
  EXPECT_EQ(ap, 0.9999);
}

TEST_F(HomStep, PredictorAcceptsFirstNonnegativeTrial) {
  make(2, 2, 6);
  /* x_j + a dx_j >= 0 until a = 2/3, xu_0 until 0.45, the cone measure qa
   * until a root below 1 */
  const int j = p.varlist[0];
  d.dx[j] = -1.5 * p.x[j];
  d.dxu[0] = -p.xu[0] / 0.45;
  d.dxf = -0.3 * d.xf;
  d.dtau = -1.0; /* tau kappa stays positive */
  double ap = 1.0, ad = 1.0;
  steplp(&ap, &ad);
  ASSERT_EQ(ap, 0.45);
  ap = ad = 1.0; /* the neighbourhood search starts from its inputs */
  p.hl.cmpl = 1.0;
  ASSERT_EQ(common(20.0, 0.0, 1.0, 0.0, &ap, &ad), 1);
  /* brute force: the first trial with every product and measure >= 0 */
  double want = -1;
  for (double a : trials(1.0, 30)) {
    bool ok = (p.hl.tau + a * d.dtau) * (p.hl.kappa + a * d.dkappa) >= 0;
    for (int q = 0; q < p.nlow; ++q) {
      const int c = p.varlist[q];
      ok = ok && (p.x[c] + a * d.dx[c]) * (p.s[c] + a * d.ds[c]) >= 0;
    }
    for (int k = 0; k < p.nupp; ++k) ok = ok && (p.xu[k] + a * d.dxu[k]) * (p.su[k] + a * d.dsu[k]) >= 0;
    ok = ok && d.qa + qa1 * a + qa2 * a * a >= 0 && d.qb + qb1 * a + qb2 * a * a >= 0;
    if (ok) {
      want = a;
      break;
    }
  }
  EXPECT_EQ(ap, want);
  EXPECT_EQ(ad, want);
  EXPECT_LE(want, 0.45);
}

TEST_F(HomStep, SplitScalesAllFourByTheAcceptedFactor) {
  make(3, 2, 7);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> v(-1.5, 1.0);
  for (auto &e : d.dx) e = v(rng);
  for (auto &e : d.ds) e = v(rng);
  for (auto &e : d.dxu) e = v(rng);
  for (auto &e : d.dsu) e = v(rng);
  d.dtau = v(rng);
  d.dkappa = v(rng);
  d.dxf = v(rng);
  d.dsf = v(rng);
  double ap0, ad0;
  steplp(&ap0, &ad0);
  const double in[4] = {ap0, ad0, 0.5 * ap0, 0.7 * ad0};
  const double ncount = p.nlow + p.nupp + 2, beta = 0.05;
  double a[4] = {in[0], in[1], in[2], in[3]};
  ASSERT_EQ(split(ncount, 0.9, beta, a), 1);
  /* brute force over the trial factors */
  double phi = -1;
  for (double t : trials(0.9, 40)) {
    const double ap = t * in[0], ad = t * in[1], at = t * in[2], ak = t * in[3];
    const double qa = d.qa + qa1 * ap + qa2 * ap * ap, qb = d.qb + qb1 * ad + qb2 * ad * ad;
    if (qa < 0 || qb < 0) continue;
    double lo = (p.hl.tau + at * d.dtau) * (p.hl.kappa + ak * d.dkappa), tot = lo;
    double cone = (d.xf + ap * d.dxf) * (d.sf + ad * d.dsf);
    for (int i = 0; i < p.nfree; ++i) {
      const int j = p.varlist[p.nlow + i];
      cone += (p.x[j] + ap * d.dx[j]) * (p.s[j] + ad * d.ds[j]);
    }
    tot += cone;
    lo = std::min(lo, std::sqrt(qa * qb));
    for (int q = 0; q < p.nlow; ++q) {
      const int j = p.varlist[q];
      const double pr = (p.x[j] + ap * d.dx[j]) * (p.s[j] + ad * d.ds[j]);
      tot += pr;
      lo = std::min(lo, pr);
    }
    for (int k = 0; k < p.nupp; ++k) {
      const double pr = (p.xu[k] + ap * d.dxu[k]) * (p.su[k] + ad * d.dsu[k]);
      tot += pr;
      lo = std::min(lo, pr);
    }
    if (beta * tot <= ncount * lo * (1 + 1e-14)) {
      phi = t;
      break;
    }
  }
  ASSERT_GT(phi, 0.0);
  EXPECT_LT(phi, 0.9); /* not the first trial */
  for (int k = 0; k < 4; ++k) EXPECT_EQ(a[k], in[k] * phi) << k;
  /* stalled: all four zero */
  double z[4] = {in[0], in[1], in[2], in[3]};
  EXPECT_EQ(split(ncount, 0.9, 1e9, z), 0);
  for (double e : z) EXPECT_EQ(e, 0.0);
}

}  // namespace
