/* Ratio tests and the termination test of the QP and nonlinear loops. */
#include <gtest/gtest.h>

#include <cmath>

#include "hom_fixture.h"
#include "homo/homqp.h"

namespace {

class HomQpOps : public ::testing::Test {
 protected:
  void SetUp() override {
    mm = memman_make(testalloc::alloc, testalloc::release);
    /* x1 + x2 = b, x1 upper-bounded, x2 bounded below */
    p.shape(1, 2, 1, 0);
    p.trip = {{0, 0, 1.0}, {0, 1, 1.0}};
    p.varlist = {1, 0};
    p.build(mm);
    p.hl.kind = 2;
    p.hl.tolmured = 1e-8;
    p.hl.tolrgap = 1e-6;
    p.hl.tolpfeas = p.hl.toldfeas = p.hl.tolgfeas = p.hl.tolinfeas = 1e-8;
    p.hl.mu0 = 1.0;
  }
  void TearDown() override {
    p.release();
    memman_delete(&mm);
  }
  /* far from converged, mu below the reduction target */
  void unconverged() {
    homlp &h = p.hl;
    h.rpfeas = h.rdfeas = 1.0;
    h.relgap = 1.0;
    h.rgfeas = 1.0;
    h.prosta = h.solsta = 77;
  }
  memman *mm = nullptr;
  homfix::Problem p;
  double work[4] = {0, 0, 0, 0};
};

TEST_F(HomQpOps, MaxStep) {
  homlp &h = p.hl;
  const double x[2] = {1.0, 2.0}, xu[1] = {1.0}, up[2] = {0.5, 0.0}, upu[1] = {0.1};
  /* nothing decreasing: 1/omega */
  EXPECT_EQ(hom_maxstep(&h, 0.5, x, xu, up, upu), 2.0);
  /* the bound limits: 1 + a (-4) >= 0 */
  const double down[2] = {0.0, -1.0}, downu[1] = {-4.0};
  EXPECT_DOUBLE_EQ(hom_maxstep(&h, 0.5, x, xu, down, downu), 0.25);
  /* a free column is not tested */
  h.nfree = 1;
  h.nlow = 1;
  const double dfree[2] = {-100.0, 0.0}, dnone[1] = {0.0};
  EXPECT_EQ(hom_maxstep(&h, 0.5, x, xu, dfree, dnone), 2.0);
}

TEST_F(HomQpOps, MaxStep2TauAndKappa) {
  homlp &h = p.hl;
  const double x[2] = {1.0, 1.0}, s[2] = {1.0, 1.0}, xu[1] = {1.0}, su[1] = {1.0};
  const double dx[2] = {-1.0, 0.0}, ds[2] = {0.0, -0.5}, dxu[1] = {0.0}, dsu[1] = {0.0};
  double ap = 0.0, ad = 0.0;
  /* tau reaches 0 first: both steps become -tau/dtau */
  h.tau = 1.0;
  h.kappa = 1.0;
  hom_maxstep2(&h, 1.0, x, xu, s, su, dx, dxu, ds, dsu, -10.0, 0.0, &ap, &ad);
  EXPECT_DOUBLE_EQ(ap, 0.1);
  EXPECT_DOUBLE_EQ(ad, 0.1);
  /* otherwise the columns limit each side, kappa after tau */
  hom_maxstep2(&h, 1.0, x, xu, s, su, dx, dxu, ds, dsu, 0.0, 0.0, &ap, &ad);
  EXPECT_DOUBLE_EQ(ap, 1.0);
  EXPECT_DOUBLE_EQ(ad, 1.0);
  hom_maxstep2(&h, 0.25, x, xu, s, su, dx, dxu, ds, dsu, 0.0, -4.0, &ap, &ad);
  EXPECT_DOUBLE_EQ(ap, 0.25);
  EXPECT_DOUBLE_EQ(ad, 0.25);
  hom_maxstep2(&h, 0.25, x, xu, s, su, dx, dxu, ds, dsu, 0.0, -0.1, &ap, &ad);
  EXPECT_DOUBLE_EQ(ap, 1.0);
  EXPECT_DOUBLE_EQ(ad, 2.0);
}

TEST_F(HomQpOps, ChktrmConvergedIllPosedAndNear) {
  homlp &h = p.hl;
  h.tau = 1.0;
  h.kappa = 1e-9;
  h.rpfeas = h.rdfeas = 1e-9;
  h.relgap = 1e-7;
  h.prosta = h.solsta = 77;
  EXPECT_EQ(hom_chktrmqp(&h, 0.5, 1, 4, work), 1);
  EXPECT_EQ(h.prosta, 1);
  EXPECT_EQ(h.solsta, 1);

  /* tau = 50 tolinfeas, kappa = 0.5: no candidate, not ill-posed, on to
   * the near-convergence test (which fails here) */
  unconverged();
  h.rgfeas = 1e-10;
  h.tau = 50.0 * h.tolinfeas;
  h.kappa = 0.5;
  EXPECT_EQ(hom_chktrmqp(&h, 1e-10, 0, 4, work), 0);
  EXPECT_EQ(h.prosta, 77);
  /* with kappa small too: ill-posed */
  h.kappa = 50.0 * h.tolinfeas;
  EXPECT_EQ(hom_chktrmqp(&h, 1e-10, 0, 4, work), 1);
  EXPECT_EQ(h.prosta, 7);
  EXPECT_EQ(h.solsta, 0);
  /* a long last step skips the ill-posed test */
  unconverged();
  h.rgfeas = 1e-10;
  EXPECT_EQ(hom_chktrmqp(&h, 1e-10, 1, 4, work), 0);

  /* near convergence: mu small and residuals within 100 times */
  unconverged();
  h.tau = 1.0;
  h.kappa = 1e-9;
  h.rpfeas = h.rdfeas = 50.0 * h.tolpfeas;
  h.relgap = 1e-7;
  EXPECT_EQ(hom_chktrmqp(&h, 1e-10, 1, 4, work), 1);
  EXPECT_EQ(h.prosta, 1);
  /* the same point with mu above the target goes on */
  h.prosta = 77;
  EXPECT_EQ(hom_chktrmqp(&h, 1e-3, 1, 4, work), 0);
  EXPECT_EQ(h.prosta, 77);
}

TEST_F(HomQpOps, ChktrmCertificate) {
  homlp &h = p.hl;
  const struct {
    double y, bywu, tau, kappa;
    int answer, prosta, solsta;
  } cases[] = {
      {-1.0, 1.0, 1e-9, 0.5, 1, 4, 5},   /* A'y <= 0 on the listed columns: M = 0 */
      {5e-8, 1.0, 1e-9, 0.05, 0, 0, 0},   /* M within 100 toldfeas, tau > tolinfeas kappa */
      {5e-8, 1.0, 1e-11, 0.05, 1, 4, 5},  /* the same with tau <= tolinfeas kappa */
      {1.0, 1.0, 1e-9, 0.05, 1, 0, 0},    /* M large: no certificate */
      {1.0, 1.0, 1e-9, 0.5, 1, 4, 5},     /* ... unless tau <= tolinfeas kappa */
      {-1.0, -1.0, 1e-9, 0.5, 1, 0, 0},   /* I <= 0 */
      {-1.0, 0.0, 1e-9, 0.5, 1, 0, 0},
  };
  for (auto &c : cases) {
    unconverged();
    p.y[0] = c.y;
    h.bywu = c.bywu;
    h.cfxy = 0.0;
    h.dfss0 = 0.0;
    h.tau = c.tau;
    h.kappa = c.kappa;
    p.yu[0] = 0.0;
    EXPECT_EQ(hom_chktrmqp(&h, 1e-10, 0, 4, work), c.answer) << c.y << " " << c.tau;
    EXPECT_EQ(h.prosta, c.prosta) << c.y << " " << c.tau;
    EXPECT_EQ(h.solsta, c.solsta) << c.y << " " << c.tau;
  }
}

/* Kinds 3-5: for 3 and 5 the constraint functions' Jacobian joins A'y in
 * the certificate and in I (through v = (A'y + J'y)'x, less cfxy); kind 4
 * has linear rows only and ignores any J. */
TEST_F(HomQpOps, ChktrmCertificateNonlinearKinds) {
  homlp &h = p.hl;
  h.dfss0 = 0.0;
  p.x = {0.1, 0.2};
  const struct {
    double j0, j1, yu, bywu, cfxy, tau;
    int answer[3], prosta[3]; /* kinds 3, 4, 5 */
  } cases[] = {
      /* g = A'y + J'y = (-2, -2) <= 0, v = -0.6: I = 0.4, but 0 for the
       * same point with bywu 0.5 (kind 4: v = 0, I = bywu) */
      {1.0, 1.0, 0.0, 1.0, 0.0, 1e-9, {1, 1, 1}, {4, 4, 4}},
      {1.0, 1.0, 0.0, 0.5, 0.0, 1e-9, {1, 1, 1}, {0, 4, 0}},
      /* cfxy counts against I */
      {0.0, 0.0, 0.0, 1.0, 1.5, 1e-9, {1, 1, 1}, {0, 0, 0}},
      {0.0, 0.0, 0.0, 1.0, 0.5, 1e-9, {1, 1, 1}, {4, 4, 4}},
      /* J'y lifts g_0 to 2: no certificate for kinds 3 and 5 (M = 2) ... */
      {-3.0, 0.0, 0.0, 1.0, 0.0, 1e-9, {1, 1, 1}, {0, 4, 0}},
      /* ... unless the bound's dual yu = -5 brings it back (v = 0 here) */
      {-3.0, 0.0, -5.0, 1.0, 0.0, 1e-9, {1, 1, 1}, {4, 4, 4}},
      /* g_0 = 5e-8 through J: M within 100 toldfeas and tau > tolinfeas kappa */
      {-1.0 - 5e-8, 0.0, 0.0, 1.0, 0.0, 1e-9, {0, 1, 0}, {0, 4, 0}},
      {-1.0 - 5e-8, 0.0, 0.0, 1.0, 0.0, 1e-11, {1, 1, 1}, {4, 4, 4}},
  };
  for (auto &c : cases) {
    spmat *jrow = homfix::columns(mm, 2, 1, {{0, 0, c.j0}, {1, 0, c.j1}});
    for (int kind : {3, 4, 5}) {
      const int at = kind - 3;
      unconverged();
      h.kind = kind;
      h.jrow = jrow;
      p.y[0] = -1.0;
      p.yu[0] = c.yu;
      h.bywu = c.bywu;
      h.cfxy = c.cfxy;
      h.tau = c.tau;
      h.kappa = 0.05;
      EXPECT_EQ(hom_chktrmqp(&h, 1e-10, 0, 4, work), c.answer[at]) << kind << " " << c.j0;
      EXPECT_EQ(h.prosta, c.prosta[at]) << kind << " " << c.j0 << " " << c.bywu;
      EXPECT_EQ(h.solsta, c.prosta[at] == 4 ? 5 : 0) << kind << " " << c.j0;
    }
    h.jrow = nullptr;
    spmat_free(&jrow);
  }
}

}  // namespace
