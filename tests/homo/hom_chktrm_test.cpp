/* The termination test of the LP loop and the gap-row product. */
#include <gtest/gtest.h>

#include <cmath>

#include "hom_fixture.h"
#include "support/capture.h"

namespace {

/* A point with mu = 1e-10, mu0 = 1, every measure met and tau = 1. */
homlp converged() {
  homlp h{};
  h.tolmured = 1e-8;
  h.tolrgap = 1e-10;
  h.tolpfeas = h.toldfeas = h.tolgfeas = h.tolinfeas = 1e-8;
  h.tolrtigh = 100.0;
  h.mu0 = 1.0;
  h.cmpl = 1e-9;
  h.tau = 1.0;
  h.kappa = 1e-12;
  h.relgap = 1e-11;
  h.rpfeas = h.rdfeas = h.rgfeas = 1e-9;
  h.prosta = h.solsta = 77;
  return h;
}

TEST(HomChktrm, InfeasibilityClassification) {
  const struct {
    double cx, bywu;
    int prosta, solsta;
  } cases[] = {{-5, 3, 5, 6}, {-5, 6, 4, 5}, {2, 0, 5, 6}, {2, 0.5, 4, 5}};
  for (auto &c : cases) {
    homlp h = converged();
    h.tau = 1e-10;
    h.kappa = 0.5; /* tau <= tolinfeas min(1, kappa) */
    h.rpfeas = h.rdfeas = 1e3; /* residuals do not enter */
    h.cx = c.cx;
    h.bywu = c.bywu;
    int flag = 9;
    EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 1.0, &flag), 1);
    EXPECT_EQ(h.prosta, c.prosta);
    EXPECT_EQ(h.solsta, c.solsta);
    EXPECT_EQ(flag, 0);
    /* the same with a large mu: the second infeasibility test needs
     * feasibility and a small gap residual */
    h = converged();
    h.tau = 1e-10;
    h.kappa = 0.5;
    h.cmpl = 1.0;
    h.cx = c.cx;
    h.bywu = c.bywu;
    EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 1.0, nullptr), 1);
    EXPECT_EQ(h.prosta, c.prosta);
    EXPECT_EQ(h.solsta, c.solsta);
  }
}

TEST(HomChktrm, OptimalAndNot) {
  homlp h = converged();
  EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 1.0, nullptr), 1);
  EXPECT_EQ(h.prosta, 1);
  EXPECT_EQ(h.solsta, 1);

  /* kappa/tau poor: neither sqrt(tolinfeas) tau >= kappa nor a gap 100
   * times tighter; statuses untouched, flag only above print level 8 */
  for (int prt : {0, 9}) {
    h = converged();
    h.kappa = 1e-3;
    h.relgap = 5e-11;
    h.prtlev = prt;
    int flag = 7;
    std::string out = captured([&] { EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 1.0, &flag), 0); });
    EXPECT_EQ(h.prosta, 77);
    EXPECT_EQ(h.solsta, 77);
    EXPECT_EQ(flag, prt > 8 ? 1 : 0);
    if (prt == 0) EXPECT_EQ(out, "");
    else EXPECT_NE(out.find("Solution is optimal but kappa/tau is not good\n"), std::string::npos);
  }
  /* a gap 100 times tighter passes with poor kappa/tau */
  h = converged();
  h.kappa = 1e-3;
  h.relgap = 1e-15;
  EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 1.0, nullptr), 1);
  EXPECT_EQ(h.prosta, 1);

  /* residuals above tol * relax */
  const double over[][2] = {{2e-8, 1e-9}, {1e-9, 2e-8}};
  for (auto &o : over) {
    h = converged();
    h.rpfeas = o[0];
    h.rdfeas = o[1];
    EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 1.0, nullptr), 0);
    EXPECT_EQ(h.prosta, 77);
    EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 100.0, nullptr), 1); /* relaxed */
    EXPECT_EQ(h.prosta, 1);
  }
  /* the gap test: soft tightens by tolrtigh */
  h = converged();
  h.relgap = 5e-11;
  EXPECT_EQ(hom_chktrm(&h, 1, 10.0, 1.0, nullptr), 0);
  EXPECT_EQ(hom_chktrm(&h, 1, 10.0, 100.0, nullptr), 1);
  h = converged();
  h.relgap = 2e-10;
  EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 1.0, nullptr), 0);
  EXPECT_EQ(h.prosta, 77);
}

/* The point x/tau, y/tau must itself be feasible to 100 times the
 * tolerances (1e-6 here) for an optimal end, whatever relax; the
 * infeasibility tests do not look at it.  Last, a shrunken iterate of an
 * infeasible problem: tau and kappa near 1e-30, every measure of the
 * iterate tiny, the point's own residual 4e-7 of its terms. */
TEST(HomChktrm, OptimalNeedsAFeasiblePoint) {
  const struct {
    double prel, drel;
    int stop;
  } cases[] = {{4e-5, 0.0, 0}, {0.0, 4e-5, 0}, {1.1e-6, 1e-7, 0}, {9e-7, 9e-7, 1}};
  for (auto &c : cases) {
    for (double relax : {1.0, 100.0}) {
      SCOPED_TRACE(testing::Message() << c.prel << " " << c.drel << " relax " << relax);
      homlp h = converged();
      h.pfeas = 1e-3;
      h.dfeas = 1e-2;
      h.prelfac = c.prel / h.pfeas;
      h.drelfac = c.drel / h.dfeas;
      EXPECT_EQ(hom_chktrm(&h, 0, 10.0, relax, nullptr), c.stop);
      EXPECT_EQ(h.prosta, c.stop ? 1 : 77);
      EXPECT_EQ(hom_pointfeasible(&h), c.stop);
    }
  }
  homlp h = converged();
  h.tolpfeas = h.toldfeas = 1e-10; /* the driver's */
  h.tau = 6e-34;
  h.kappa = 4e-27;
  h.cmpl = 1e-30;
  h.relgap = 4e-27;
  h.pfeas = 6e-32;
  h.prelfac = 4e-7 / h.pfeas;
  EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 1.0, nullptr), 0);
  EXPECT_EQ(h.prosta, 77);
  /* an infeasible point still certifies */
  h = converged();
  h.tau = 1e-10;
  h.kappa = 0.5;
  h.cx = -5;
  h.bywu = 6;
  h.pfeas = 1.0;
  h.prelfac = 1.0;
  EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 1.0, nullptr), 1);
  EXPECT_EQ(h.prosta, 4);
  EXPECT_EQ(h.solsta, 5);
}

/* With exact measures the certificate is the iterate's own ray: the side
 * that b'y + u'yu against -c'x names first, else the other, and neither
 * when both fail (the statuses stay).  A ray passes with its violation at
 * most tolinfeas and the right sign of its value.  Both infeasibility
 * tests (a: small mu; b: feasible with a small gap residual) read it. */
TEST(HomChktrm, TheRayDecidesTheCertificate) {
  const struct {
    double cx, bywu;     /* classified dual when bywu > max(0, -cx) */
    double dviol, dval;  /* dual ray */
    double pviol, pval;  /* primal ray */
    int stop, prosta;
  } cases[] = {
      {-5, 6, 3e-15, 1.0, 1.0, -1.0, 1, 4},     /* the dual ray, as classified */
      {-5, 6, 1.42e-8, 1.0, 1.0, -1.0, 0, 77},  /* coarse: refused */
      {-5, 6, 1e-9, -1e-3, 1.0, -1.0, 0, 77},   /* wrong sign */
      {-5, 6, 1.42e-8, 1.0, 1e-9, -1.0, 1, 5},  /* the other side passes */
      {-5, 3, 1e-12, 1.0, 1e-9, -2.0, 1, 4},    /* both pass: no feasible point */
      {-5, 3, 2e-8, 1.0, 1e-9, -2.0, 1, 5},     /* the primal ray, as classified */
      {-5, 3, 1e-12, 1.0, 2e-8, -2.0, 1, 4},    /* coarse primal: the dual ray */
      {-5, 3, 1e-12, 0.0, 1e-9, 0.0, 0, 77},    /* no value on either side */
      {2, 0.5, 1e-8, 1e-12, 1e-9, 1.0, 1, 4},   /* at tolinfeas */
  };
  for (auto &c : cases) {
    for (const double mu : {1e-10, 1.0}) {
      SCOPED_TRACE(testing::Message() << c.cx << " " << c.bywu << " " << c.dviol << " "
                                      << c.pviol << " mu " << mu);
      homlp h = converged();
      h.tau = 1e-10;
      h.kappa = 0.5;
      h.cmpl = 10.0 * mu;
      h.cx = c.cx;
      h.bywu = c.bywu;
      h.rayexact = 1;
      h.drayviol = c.dviol;
      h.drayval = c.dval;
      h.prayviol = c.pviol;
      h.prayval = c.pval;
      EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 1.0, nullptr), c.stop);
      EXPECT_EQ(h.prosta, c.prosta);
      EXPECT_EQ(h.solsta, c.prosta == 4 ? 5 : c.prosta == 5 ? 6 : 77);
      EXPECT_EQ(hom_raycert(&h), c.stop);
    }
  }
  /* a refusal is printed */
  homlp h = converged();
  h.tau = 1e-10;
  h.kappa = 0.5;
  h.rayexact = 1;
  h.drayviol = h.prayviol = 1.0;
  h.prtlev = 1;
  const std::string out = captured([&] { EXPECT_EQ(hom_raycert(&h), 0); });
  EXPECT_EQ(out.rfind("Ray refused. dual: ", 0), 0u) << out;
}

/* The gap test reads the gap of the point x/tau, y/tau: with tau = 1e-4
 * and b'y + u'yu = 1e-4 (a dual objective 1), c'x - b'y - u'yu = 1e-12
 * is a relative gap of 5e-9 of the point, above tolrgap 1e-10 (not above
 * the relaxed 1e-8), however small relgap; at tau = 1 the same numbers
 * pass. */
TEST(HomChktrm, GapOfThePoint) {
  for (const double tau : {1.0, 1e-4}) {
    SCOPED_TRACE(tau);
    homlp h = converged();
    h.objscale = 1.0;
    h.tau = tau;
    h.bywu = 1e-4;
    h.cx = h.bywu + 1e-12;
    h.relgap = 1e-12;
    h.cmpl = tau * (h.cx - h.bywu); /* a feasible iterate's */
    const double want = (h.cx - h.bywu) / (tau + std::max(std::min(1.0, tau), 1e-4));
    EXPECT_NEAR(hom_pointgap(&h), want, 1e-12 * want);
    EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 1.0, nullptr), tau == 1.0 ? 1 : 0);
    EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 100.0, nullptr), 1); /* relaxed */
  }
}

/* Residuals shift c'x and b'y + u'yu alike, so their difference can be
 * far below the point's complementarity, which bounds the distance of
 * either objective to the optimum.  An iterate near the end of a run
 * (tau 0.0566, objective 1878): the objectives agree to 1e-8 of the
 * iterate, relgap 9.5e-11, but compl/tau over the objective is 8.8e-8,
 * above tolrgap 1e-8; one step later (compl 2.7e-9) it is 4.5e-10. */
TEST(HomChktrm, GapCountsTheComplementarity) {
  const struct {
    double cmpl, diff, relgap;
    int stop;
  } cases[] = {{5.311735e-07, 1e-8, 9.463e-11, 0}, {2.708697e-09, 5e-11, 4.826e-13, 1}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.cmpl);
    homlp h = converged();
    h.tolrgap = 1e-8;
    h.objscale = -1.0;
    h.tau = 0.0566323;
    h.kappa = 1e-8;
    h.cmpl = c.cmpl;
    h.bywu = -106.36252218;
    h.cx = h.bywu - c.diff;
    h.relgap = c.relgap;
    const double want = c.cmpl / h.tau / (h.tau + std::fabs(h.bywu));
    EXPECT_NEAR(hom_pointgap(&h), want, 1e-12 * want);
    EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 1.0, nullptr), c.stop);
    EXPECT_EQ(h.prosta, c.stop ? 1 : 77);
  }
}

/* The objective reported is objscale (b'y + u'yu)/tau + objscale cfix,
 * and the constant can cancel nearly all of the rest.  Two iterates at
 * the end of a dual-form run (objscale -1.386e5, cfix 5.0505): b'y + u'yu
 * is -44.26 but the objective counting the constant is 320.6 in the
 * file's units.  The first one's point gap, objscale compl/tau^2 =
 * 3.9e-5, is 1.2e-7 of that objective and must not stop the run at
 * tolrgap 1e-8 (it does without the constant: 5.6e-11 of |b'y + u'yu|);
 * it does stop at the relaxed 1e-6, and one step later (compl 1.2e-10,
 * 6.7e-10 of the objective) the plain test stops. */
TEST(HomChktrm, GapCountsTheObjectiveConstant) {
  const struct {
    double cfix, cmpl, tau, bywu;
    int stop, relaxed;
  } cases[] = {{5.0505375766, 2.172169e-08, 8.758965, -44.25774241967, 0, 1},
               {5.0505375766, 1.185411e-10, 8.760140, -44.26368246281, 1, 1},
               {0.0, 2.172169e-08, 8.758965, -44.25774241967, 1, 1}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.cmpl);
    SCOPED_TRACE(c.cfix);
    homlp h = converged();
    h.tolrgap = 1e-8;
    h.objscale = -1.385988e5;
    h.cfix = c.cfix;
    h.tau = c.tau;
    h.kappa = 1e-12;
    h.cmpl = c.cmpl;
    h.bywu = c.bywu;
    h.cx = h.bywu + 1e-9 * c.cmpl / 2.172169e-08;
    h.relgap = std::fabs(h.cx - h.bywu) / (h.tau / 1.385988e5 + std::fabs(h.bywu));
    /* the file's relative gap of the point, compl/tau^2 over the
     * objective counting the constant (both in units of objscale) */
    const double filegap = c.cmpl / (c.tau * c.tau) /
                           (1.0 / 1.385988e5 + std::fabs(c.bywu / c.tau + c.cfix));
    if (c.cfix != 0.0) {
      EXPECT_EQ(filegap > h.tolrgap, c.stop == 0);
    }
    EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 1.0, nullptr), c.stop);
    h.prosta = h.solsta = 77;
    EXPECT_EQ(hom_chktrm(&h, 0, 10.0, 100.0, nullptr), c.relaxed);
  }
}

/* The fast end trusts the last step: its exact residuals may exceed the
 * step's estimate by stagfac (100) at most, or lie within the plain
 * tolerances tol max(1, feas0) (1e-10 times 62.35 and 2654 here).  The
 * first rows are the dual form of a problem whose directions missed their
 * primal rows: estimated 1.35e-9, measured 2.1e-7. */
TEST(HomChktrm, FastEndNeedsTheStepsEstimate) {
  const struct {
    double pfeas, dfeas, pest, dest;
    int held;
  } cases[] = {
      {2.1e-7, 6.7e-12, 1.35e-9, 5.3e-8, 0}, /* 156 times the estimate */
      {1.3e-7, 6.7e-12, 1.35e-9, 5.3e-8, 1}, /* 96 times */
      {6.0e-9, 6.7e-12, 1e-14, 5.3e-8, 1},   /* within 6.235e-9 */
      {6.5e-9, 6.7e-12, 1e-14, 5.3e-8, 0},
      {1e-12, 2.6e-7, 1e-12, 1e-14, 1}, /* within 2.654e-7 */
      {1e-12, 2.7e-7, 1e-12, 1e-14, 0},
      {1e-12, 2.7e-7, 1e-12, 2.8e-9, 1},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.pfeas << " " << c.dfeas << " " << c.pest << " "
                                    << c.dest);
    homlp h = converged();
    h.tolpfeas = h.toldfeas = 1e-10;
    h.stagfac = 100.0;
    h.pfeas0 = 62.35;
    h.dfeas0 = 2654.0;
    h.pfeas = c.pfeas;
    h.dfeas = c.dfeas;
    EXPECT_EQ(hom_fastheld(&h, c.pest, c.dest), c.held);
  }
  /* below 1 the tolerances are not scaled down */
  homlp h = converged();
  h.tolpfeas = h.toldfeas = 1e-10;
  h.stagfac = 100.0;
  h.pfeas0 = h.dfeas0 = 1e-3;
  h.pfeas = h.dfeas = 9e-11;
  EXPECT_EQ(hom_fastheld(&h, 0.0, 0.0), 1);
  h.dfeas = 1.1e-10;
  EXPECT_EQ(hom_fastheld(&h, 0.0, 0.0), 0);
}

TEST(HomChktrm, PrintLines) {
  homlp h = converged();
  h.prtlev = 1;
  std::string out = captured([&] { hom_chktrm(&h, 0, 10.0, 1.0, nullptr); });
  EXPECT_EQ(out.rfind("Checking for termination. soft: 0 relax: 1.000000e+00\n", 0), 0u) << out;
  EXPECT_NE(out.find("rgap: "), std::string::npos);
  h = converged();
  out = captured([&] { hom_chktrm(&h, 0, 10.0, 1.0, nullptr); });
  EXPECT_EQ(out, "");
  h = converged();
  h.tau = 1e-10;
  h.kappa = 0.5;
  h.prtlev = 1;
  out = captured([&] { hom_chktrm(&h, 1, 10.0, 100.0, nullptr); });
  EXPECT_EQ(out,
            "Checking for termination. soft: 1 relax: 1.000000e+02\n"
            "a. Problem is infeasible. relax: 1.000000e+02 tolinf: 1.000000e-08\n");
}

TEST(HomChktrm, Cxmby) {
  homfix::Problem p;
  homfix::randomProblem(&p, 4, 6, 2, 1, 5);
  p.bind(nullptr);
  std::vector<double> pv = {1, 2, 3, 4, 5, 6}, q = {1, -1, 2, -2}, r = {3, 4};
  double want = 0.0;
  for (int i = 0; i < 4; ++i) want += p.b[i] * q[i];
  for (int k = 0; k < 2; ++k) want += p.u[k] * r[k];
  for (int j = 0; j < 6; ++j) want -= p.c[j] * pv[j];
  EXPECT_NEAR(hom_cxmby(&p.hl, pv.data(), q.data(), r.data()), want, 1e-13);
  p.hl.nupp = 0; /* r is not read */
  EXPECT_NEAR(hom_cxmby(&p.hl, pv.data(), q.data(), nullptr), want - p.u[0] * 3 - p.u[1] * 4,
              1e-13);
}

}  // namespace
