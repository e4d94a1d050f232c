/* Row, column and objective scaling of linear problems: factors against
 * the rule worked out by hand, the scaled data, the start types, and the
 * way back (data bit for bit, iterate through the factors). */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "hom_fixture.h"
#include "support/memman_fixture.h"

namespace {

using homfix::Problem;
using T = std::tuple<int, int, double>;

class HomScale : public testalloc::MemmanFixture {
 protected:
  void TearDown() override {
    if (r && q) hom_unscale(&p.hl, os, r, q);
    p.release();
    memman_freep(mm, &r);
    memman_freep(mm, &q);
    testalloc::MemmanFixture::TearDown();
  }
  void scale() {
    a0 = std::vector<double>(p.acol->val, p.acol->val + p.acol->ffree);
    at0 = std::vector<double>(p.arow->val, p.arow->val + p.arow->ffree);
    b0 = p.b;
    c0 = p.c;
    u0 = p.u;
    hom_scale(&p.hl, &os, &r, &q);
  }
  /* Every scaled entry in both copies, b, u and c against the factors. */
  void expectScaledData() {
    ASSERT_NE(r, nullptr);
    ASSERT_NE(q, nullptr);
    for (int j = 0; j < p.n; ++j)
      for (int k = p.acol->ptrb[j]; k < p.acol->ptre[j]; ++k)
        EXPECT_EQ(p.acol->val[k], a0[k] / (r[p.acol->sub[k]] * q[j]));
    for (int i = 0; i < p.m; ++i)
      for (int k = p.arow->ptrb[i]; k < p.arow->ptre[i]; ++k)
        EXPECT_EQ(p.arow->val[k], at0[k] / (r[i] * q[p.arow->sub[k]]));
    for (int i = 0; i < p.m; ++i) EXPECT_EQ(p.b[i], b0[i] / r[i]);
    for (int k = 0; k < p.nupp; ++k) EXPECT_EQ(p.u[k], u0[k] * q[p.ucol(k)]);
    for (int j = 0; j < p.n; ++j) EXPECT_DOUBLE_EQ(p.c[j], c0[j] / (q[j] * os));
  }
  Problem p;
  double *r = nullptr, *q = nullptr, os = 0.0;
  std::vector<double> a0, at0, b0, c0, u0;
};

TEST_F(HomScale, RowFactorsNearOneBecomeOne) {
  ASSERT_EQ(std::sqrt(0.9 * 0.9), 0.9); /* the rule's bound is met exactly */
  p.shape(5, 3, 1, 0);
  /* rows 0-3 in the two full columns; row 4 only in the singleton column 2 */
  p.trip = {T{0, 0, 0.95 * 0.95}, T{0, 1, 0.95 * 0.95}, T{1, 0, 0.9 * 0.9}, T{1, 1, -0.9 * 0.9},
            T{2, 0, 1.05},        T{2, 1, 1.05},        T{3, 0, 2.0},       T{3, 1, -8.0},
            T{4, 2, 7.0}};
  p.b = {1, 2, 3, 4, 5};
  p.c = {1.5, -2.5, 3.5};
  p.u = {6.0};
  p.build(mm);
  scale();
  ASSERT_NE(r, nullptr);
  /* 0.95 -> 1, 0.9 stays, 1.05 -> 1, sqrt(8 * 2) = 4, singleton row -> 1 */
  EXPECT_EQ(r[0], 1.0);
  EXPECT_EQ(r[1], 0.9);
  EXPECT_EQ(r[2], 1.0);
  EXPECT_EQ(r[3], 4.0);
  EXPECT_EQ(r[4], 1.0);
  /* column 0 over |a/r|: 0.9025 0.9 1.05 0.5 -> sqrt(1.05) -> 1;
   * column 1: 0.9025 0.9 1.05 2 -> sqrt(2 * 1) stays; column 2: 7 */
  EXPECT_EQ(q[0], 1.0);
  EXPECT_EQ(q[1], std::sqrt(2.0));
  EXPECT_EQ(q[2], 7.0);
  EXPECT_EQ(os, 1.0);
  EXPECT_EQ(p.hl.sptype, 1);
  expectScaledData();
}

TEST_F(HomScale, ColumnFactorsAtTheBounds) {
  /* singleton columns: rows keep 1 and q_j = sqrt(|a| max(|a|, 1)) */
  p.shape(4, 4, 2, 0);
  p.trip = {T{0, 0, 0.9 * 0.9}, T{1, 1, 1.1}, T{2, 2, -1.2}, T{3, 3, 0.8 * 0.8}};
  p.b = {1, 2, 3, 4};
  p.c = {1, 1, 1, 1};
  p.u = {3.0, 5.0}; /* on columns 2 and 3 */
  p.build(mm);
  scale();
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i], 1.0);
  EXPECT_EQ(q[0], 1.0); /* 0.9 -> 1 */
  EXPECT_EQ(q[1], 1.0); /* 1.1 -> 1 */
  EXPECT_EQ(q[2], 1.2); /* stays */
  EXPECT_EQ(q[3], std::sqrt(0.8 * 0.8));
  EXPECT_LT(q[3], 0.9);
  expectScaledData();
}

TEST_F(HomScale, ObjectiveAndStartType) {
  struct Case {
    double entry;          /* every matrix entry */
    bool singleton;        /* singleton columns (rows keep 1) or full ones */
    std::vector<double> c; /* objective */
    double os;             /* expected objective scale */
    int sptype;
  };
  const Case cases[] = {
      /* uniform objective of average >= 1e4 */
      {1.0, true, {2e4, 2e4, -2e4}, 2e4, 2},
      /* average below 1e4 */
      {1.0, true, {2e4, 1.0, 0.0}, 1.0, 1},
      /* large but not uniform */
      {1.0, true, {1e6, 1, 1, 1, 1}, 1.0, 1},
      /* every row scale >= 1e5 */
      {1e10, false, {1, 2, 3}, 1.0, 3},
      {1e10, false, {3e4, 3e4, 3e4}, 3e4, 4},
      /* smallest column scale >= 1e4 */
      {1e5, true, {1, 1, 1}, 1.0, 3},
  };
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.entry);
    const int n = (int)cs.c.size(), m = cs.singleton ? n : 2;
    p = Problem{};
    p.shape(m, n, 0, 0);
    for (int j = 0; j < n; ++j)
      if (cs.singleton)
        p.trip.emplace_back(j, j, cs.entry);
      else
        for (int i = 0; i < m; ++i) p.trip.emplace_back(i, j, cs.entry);
    p.c = cs.c;
    p.b.assign(m, 1.0);
    p.build(mm);
    scale();
    EXPECT_EQ(os, cs.os);
    EXPECT_EQ(p.hl.objscale, cs.os);
    EXPECT_EQ(p.hl.sptype, cs.sptype);
    expectScaledData();
    EXPECT_EQ(p.hl.cfix, 0.0);
    hom_unscale(&p.hl, os, r, q);
    memman_freep(mm, &r);
    memman_freep(mm, &q);
    p.release();
  }
  r = q = nullptr;
}

TEST_F(HomScale, StartTypeThreeBecomesFourWithTheObjective) {
  p.shape(3, 3, 0, 0);
  for (int j = 0; j < 3; ++j) p.trip.emplace_back(j, j, 1.0);
  p.c = {5e4, 5e4, 5e4};
  p.b.assign(3, 1.0);
  p.build(mm);
  p.hl.sptype = 3;
  p.hl.objscale = -1.0; /* the sign is kept */
  p.hl.cfix = 7.0;
  scale();
  EXPECT_EQ(p.hl.sptype, 4);
  EXPECT_EQ(p.hl.objscale, -5e4);
  EXPECT_EQ(p.hl.cfix, 7.0 / 5e4);
  hom_unscale(&p.hl, os, r, q);
  EXPECT_EQ(p.hl.cfix, 7.0);
  memman_freep(mm, &r);
  memman_freep(mm, &q);
}

/* The way back: the data bit for bit, and the residuals of the scaled
 * problem at a scaled iterate mapped by R, Q and the objective scale
 * equal those of the original data at the unscaled iterate. */
TEST_F(HomScale, UnscaleRestoresDataAndMapsResiduals) {
  homfix::randomProblem(&p, 12, 30, 5, 0, 7);
  for (auto &e : p.trip) std::get<2>(e) *= std::pow(10.0, (int)(std::get<0>(e) % 5) - 2);
  for (auto &v : p.c) v *= 3e5;
  p.build(mm);
  p.hl.cfix = 1.25;
  scale();
  ASSERT_NE(r, nullptr);
  ASSERT_GT(os, 1.0);
  const auto resid = [&](const Problem &pr, std::vector<double> *rp, std::vector<double> *rd,
                         std::vector<double> *ru, double *gap) {
    rp->assign(pr.m, 0.0);
    rd->assign(pr.n, 0.0);
    ru->assign(pr.nupp, 0.0);
    for (int j = 0; j < pr.n; ++j)
      for (int k = pr.acol->ptrb[j]; k < pr.acol->ptre[j]; ++k) {
        (*rp)[pr.acol->sub[k]] += pr.acol->val[k] * pr.x[j];
        (*rd)[j] += pr.acol->val[k] * pr.y[pr.acol->sub[k]];
      }
    const double tau = pr.hl.tau;
    for (int i = 0; i < pr.m; ++i) (*rp)[i] -= pr.b[i] * tau;
    for (int j = 0; j < pr.n; ++j) (*rd)[j] += pr.s[j] - pr.c[j] * tau;
    for (int k = 0; k < pr.nupp; ++k) {
      (*rd)[pr.ucol(k)] += pr.yu[k];
      (*ru)[k] = pr.x[pr.ucol(k)] + pr.xu[k] - pr.u[k] * tau;
    }
    double g = -pr.hl.kappa;
    for (int i = 0; i < pr.m; ++i) g += pr.b[i] * pr.y[i];
    for (int k = 0; k < pr.nupp; ++k) g += pr.u[k] * pr.yu[k];
    for (int j = 0; j < pr.n; ++j) g -= pr.c[j] * pr.x[j];
    *gap = g;
  };
  p.hl.tau = 0.7;
  p.hl.kappa = 0.3;
  std::vector<double> rps, rds, rus, rpo, rdo, ruo;
  double gs, go;
  resid(p, &rps, &rds, &rus, &gs);
  hom_unscale(&p.hl, os, r, q);
  EXPECT_EQ(p.hl.save, nullptr);
  const std::vector<double> rs(r, r + p.m), qs(q, q + p.n);
  memman_freep(mm, &r);
  memman_freep(mm, &q);
  EXPECT_EQ(std::memcmp(p.acol->val, a0.data(), a0.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(p.arow->val, at0.data(), at0.size() * sizeof(double)), 0);
  EXPECT_EQ(p.b, b0);
  EXPECT_EQ(p.c, c0);
  EXPECT_EQ(p.u, u0);
  EXPECT_EQ(p.hl.cfix, 1.25);
  /* xu is the solver's own and stays scaled */
  for (int k = 0; k < p.nupp; ++k) p.xu[k] /= qs[p.ucol(k)];
  resid(p, &rpo, &rdo, &ruo, &go);
  const auto near = [](double a, double b) {
    return std::fabs(a - b) <= 1e-12 * std::max({1.0, std::fabs(a), std::fabs(b)});
  };
  for (int i = 0; i < p.m; ++i) EXPECT_PRED2(near, rpo[i], rs[i] * rps[i]) << i;
  for (int j = 0; j < p.n; ++j) EXPECT_PRED2(near, rdo[j], os * qs[j] * rds[j]) << j;
  for (int k = 0; k < p.nupp; ++k) EXPECT_PRED2(near, ruo[k], rus[k] / qs[p.ucol(k)]) << k;
  EXPECT_PRED2(near, go, os * gs);
}

TEST_F(HomScale, NoMemoryNoScaling) {
  homfix::randomProblem(&p, 6, 10, 2, 1, 3);
  p.build(mm);
  for (long k = 1;; ++k) {
    const long before = testalloc::calls();
    testalloc::fail_at() = before + k;
    const std::vector<double> c = p.c, b = p.b;
    const long live = testalloc::live();
    hom_scale(&p.hl, &os, &r, &q);
    testalloc::fail_at() = 0;
    if (r) {
      EXPECT_GT(k, 3);
      hom_unscale(&p.hl, os, r, q);
      memman_freep(mm, &r);
      memman_freep(mm, &q);
      break;
    }
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(os, 1.0);
    EXPECT_EQ(p.hl.save, nullptr);
    EXPECT_EQ(testalloc::live(), live);
    EXPECT_EQ(p.c, c);
    EXPECT_EQ(p.b, b);
  }
}

}  // namespace
