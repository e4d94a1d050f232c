/* The interior-point entry: cone classes and positions, member moves, the
 * low-rank cone data, scaling and its inverse, the way back from the loop
 * and the freeing on every path.  The main loop is scripted. */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <unistd.h>

#include "intpnt/intpnt_prob.h"
#include "korva.h"
#include "math/symles.h"
#include "support/memman_fixture.h"

namespace {

using testalloc::MemmanFixture;
using vec = std::vector<std::pair<int, double>>;

class IntpntEntry : public MemmanFixture {
 protected:
  // The script may capture locals of the test body by reference, and those are gone here, so it is
  // dropped before anything else can call it.
  void TearDown() override {
    loopscript() = nullptr;
    MemmanFixture::TearDown();
  }
};

/* What the loop saw. */
struct seen {
  // Stays false when the entry returns without reaching the loop.
  bool ran = false;
  int counts[10] = {0};
  std::vector<int> conebeg, coneend, conepos, conesub, varkind;
  std::vector<vec> ht, hthead, ht2;
  // -1 marks a value never recorded, so an expected 0 cannot pass by accident.
  int nht = -1, nhthead = -1;
  bool htt = false, haskind = false;
  double objscale = 0.0;
};

// Copies the arrays instead of keeping pointers, because the tests compare after run has returned.
void record(seen *sn, intpntpar *par, intpntdat *d) {
  sn->ran = true;
  // The order here fixes the meaning of counts: index 0 is numqcone, index 1 numqplain, and so on
  // to index 9, numsepfxtail.
  int c[10] = {d->numqcone, d->numqplain, d->numqfxhead, d->numqfxtail, d->numrcone,
               d->numrplain, d->numrfxhead, d->numrfxtail, d->numsepcone, d->numsepfxtail};
  std::copy(c, c + 10, sn->counts);
  sn->conebeg.assign(d->conebeg, d->conebeg + d->numcone);
  sn->coneend.assign(d->coneend, d->coneend + d->numcone);
  sn->conepos.assign(d->conepos, d->conepos + d->numcone);
  // coneb[numcone] is the total number of members; without cones the length is 0 and coneb is not
  // read.
  sn->conesub.assign(d->conesub, d->conesub + (d->numcone ? d->coneb[d->numcone] : 0));
  sn->haskind = d->varkind != nullptr;
  if (d->varkind) sn->varkind.assign(d->varkind, d->varkind + d->numvar);
  if (d->ht)
    for (int q = 0; q < d->ht->nvec; ++q) sn->ht.push_back(vecof(d->ht, q));
  // hthead and ht2 are read in pairs: vector q of each describes the same cone.
  if (d->hthead)
    for (int q = 0; q < d->hthead->nvec; ++q) {
      sn->hthead.push_back(vecof(d->hthead, q));
      sn->ht2.push_back(vecof(d->ht2, q));
    }
  sn->htt = d->htt != nullptr;
  sn->nht = d->symles->nht;
  sn->nhthead = d->symles->nhthead;
  sn->objscale = par->objscale;
}

/* Runs p with a loop that records what it sees and stops at once. */
void runrecorded(memman *mm, handprob *p, seen *sn, intpntinf *inf) {
  loopscript() = [sn](intpntpar *par, intpntdat *d, intpntinf *in) {
    record(sn, par, d);
    // The entry divides x by tau on the way back, so tau must not stay 0.
    d->tau = 1.0;
    in->code = 0;
  };
  p->run(mm, scriptedloop, inf);
}

TEST_F(IntpntEntry, ClassesPositionsAndLowRankData) {
  handprob p = classprob();
  p.build(mm);
  seen sn;
  loopscript() = [&](intpntpar *par, intpntdat *d, intpntinf *inf) {
    record(&sn, par, d);
    d->tau = 1.0;
    // Tags each position, so that after the run p.skn[k] shows which position cone k had.
    for (int q = 0; q < d->numcone; ++q) d->skn[q] = 100 + q; /* class order */
    inf->code = 0;
  };
  intpntinf inf{};
  p.run(mm, scriptedloop, &inf);
  ASSERT_TRUE(sn.ran);
  EXPECT_EQ(inf.code, 0);
  // Classes overlap: cone {37, 19, 38, 20} has a fixed head and a fixed tail member and counts in
  // both, so 2 plain, 2 fixed-head and 2 fixed-tail cones make only 5 quadratic ones.
  const int counts[10] = {5, 2, 2, 2, 6, 1, 2, 2, 2, 1};
  for (int q = 0; q < 10; ++q) EXPECT_EQ(sn.counts[q], counts[q]) << "count " << q;
  /* cone k of the problem -> position */
  const std::vector<int> pos = {10, 4, 5, 2, 0, 7, 1, 9, 3, 8, 6};
  // Cones of one class keep their problem order: cones 4 and 6 are both plain quadratic and get
  // positions 0 and 1.
  EXPECT_EQ(sn.conepos, pos);
  for (int k = 0; k < p.numcone(); ++k) {
    // Only the order of the cones changes. Position pos[k] still points at the range of conesub
    // that cone k had in the problem.
    EXPECT_EQ(sn.conebeg[pos[k]], p.coneb[k]);
    EXPECT_EQ(sn.coneend[pos[k]], p.coneb[k + 1]);
    EXPECT_EQ(p.skn[k], 100 + pos[k]) << "skn back in problem order, cone " << k;
  }
  /* fixed heads first, fixed members after the heads last */
  const std::vector<int> sub = {30, 0, 1, 31, 2, 4, 3, 32, 5, 6, 7, 33, 8, 9, 10, 11, 12,
                                34, 13, 14, 35, 15, 16, 36, 17, 18, 37, 19, 20, 38,
                                21, 22, 23, 39, 40, 24, 25, 26};
  EXPECT_EQ(sn.conesub, sub);
  // The member moves happen in the caller's array and remain after the run. Cone 0, for example,
  // goes from {0, 30, 31, 1} to {30, 0, 1, 31}.
  EXPECT_EQ(p.conesub, sub);
  // One vector for each quadratic cone and for each rotated cone with two free heads, in position
  // order and holding free members only: 5 + 2 = 7. Values are not compared, just the indices.
  const std::vector<std::vector<int>> ht = {{10, 11, 12}, {15, 16}, {8, 9}, {19, 20},
                                            {2, 4, 3},    {5, 6, 7}, {21, 22, 23}};
  ASSERT_EQ(sn.ht.size(), ht.size());
  for (size_t q = 0; q < ht.size(); ++q) {
    ASSERT_EQ(sn.ht[q].size(), ht[q].size()) << q;
    for (size_t e = 0; e < ht[q].size(); ++e) EXPECT_EQ(sn.ht[q][e].first, ht[q][e]);
  }
  EXPECT_TRUE(sn.htt);
  // One vector for each rotated cone at positions 5 to 8, holding its first free head. The partner
  // in ht2 has the second head with -1 when both are free, as for 5 and 6, and otherwise the free
  // tail with zeros, as for 24 with 25 and 26.
  const std::vector<vec> hh = {{{5, 1.0}}, {{24, 1.0}}, {{13, 1.0}}, {{21, 1.0}}};
  const std::vector<vec> h2 = {{{6, -1.0}}, {{25, 0.0}, {26, 0.0}}, {{14, 0.0}}, {{22, -1.0}}};
  EXPECT_EQ(sn.hthead, hh);
  EXPECT_EQ(sn.ht2, h2);
  EXPECT_EQ(sn.nht, 7);
  EXPECT_EQ(sn.nhthead, 4);
  ASSERT_TRUE(sn.haskind);
  // 2 is expected for cone tails and also for columns 27 to 29, which are in no cone.
  std::vector<int> kind(41, 2);
  // Heads of the five quadratic cones, fixed (33, 37) or not.
  for (int j : {2, 33, 10, 15, 37}) kind[j] = 3;
  // Both heads of each of the six rotated cones.
  for (int j : {0, 30, 5, 6, 34, 13, 17, 36, 21, 22, 24, 40}) kind[j] = 0;
  EXPECT_EQ(sn.varkind, kind);
  EXPECT_EQ(inf.numcone, 11);
  // Columns 0 to 26 and the 11 fixed ones from 30 to 40.
  EXPECT_EQ(inf.numconevar, 38);
  EXPECT_EQ(inf.numbfx, 11);
  p.release();
}

TEST_F(IntpntEntry, NoCones) {
  handprob p;
  p.resize(2, 3, 0);
  p.cols = {{{0, 1.0}}, {{1, 1.0}}, {{0, 1.0}, {1, 1.0}}};
  p.b = {1.0, 1.0};
  p.build(mm);
  seen sn;
  intpntinf inf{};
  runrecorded(mm, &p, &sn, &inf);
  ASSERT_TRUE(sn.ran);
  // Without cones varkind is expected to be null, so a loop has to check it before reading.
  EXPECT_FALSE(sn.haskind);
  EXPECT_TRUE(sn.ht.empty());
  EXPECT_TRUE(sn.hthead.empty());
  EXPECT_FALSE(sn.htt);
  EXPECT_EQ(sn.nht, 0);
  EXPECT_EQ(sn.nhthead, 0);
  EXPECT_EQ(inf.numconevar, 0);
  p.release();
}

TEST_F(IntpntEntry, OnlyQuadraticConesArePlain) {
  handprob p;
  p.resize(2, 5, 0);
  p.addcone(1, {0, 1, 2});
  p.addcone(1, {3, 4});
  for (int j = 0; j < 5; ++j) p.cols[j] = {{j % 2, 1.0}};
  p.build(mm);
  seen sn;
  intpntinf inf{};
  runrecorded(mm, &p, &sn, &inf);
  EXPECT_EQ(sn.counts[0], 2);
  EXPECT_EQ(sn.counts[1], 2);
  ASSERT_EQ(sn.ht.size(), 2u);
  EXPECT_EQ(sn.ht[0].size(), 3u);
  EXPECT_TRUE(sn.hthead.empty());
  EXPECT_EQ(sn.varkind, (std::vector<int>{3, 2, 2, 3, 2}));
  p.release();
}

/* Without an error object the report goes to standard output; the death
 * test reads standard error. */
void runfixednotlast() {
  dup2(2, 1);
  // There is no fixture here, hence a manager of its own. Nothing is released, as the process is
  // expected to end inside run.
  memman *mm = memman_make(testalloc::alloc, testalloc::release);
  handprob p;
  p.resize(1, 3, 1);
  // With 3 columns and 1 fixed, the last place of bset must hold a column >= 2; it holds 1.
  p.bset = {0, 2, 1};
  p.cols = {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}};
  p.build(mm);
  intpntinf inf{};
  p.run(mm, scriptedloop, &inf);
}

TEST(IntpntEntryDeath, FixedColumnNotLast) {
  // This style runs the test binary anew for the child instead of carrying on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(runfixednotlast(),
               "Fixed variables should be last i.e. >= numvar-numbfx=2 bset\\[2\\]=1");
}

/* A problem with a known solution: b = A x*, c = Aᵀ y* + s*, the row of
 * largest entry 9 and max |c| = 400. */
handprob scaleprob() {
  handprob p;
  p.resize(3, 5, 1);
  p.numbup = 1;
  p.numblo = 2;
  p.cols = {{{0, 9.0}, {1, 2.0}}, {{0, -3.0}, {2, 0.5}}, {{1, 1.5}, {2, 7.0}},
            {{0, 1.0}, {2, -2.0}}, {{1, 1.0}}};
  // One upper bound and one fixed column need two entries, while resize made room for the fixed
  // one alone.
  p.bnd = {3.0, 2.0};
  p.cfix = 5.0;
  return p;
}

TEST_F(IntpntEntry, ScalingAndTheWayBack) {
  const std::vector<double> xs = {1.0, 2.0, 0.5, 3.0, 2.0}, ys = {1.0, -2.0, 4.0};
  const std::vector<double> ss = {0.0, 1.0, 0.0, 2.0, 0.0}, yus = {0.5, -1.5}, sus = {0.25};
  // divide tells whether the duals are expected back divided by tau.
  struct st {
    int prosta, solsta;
    bool divide;
  };
  for (st t : {st{1, 1, true}, st{4, 5, false}, st{5, 6, false}}) {
    SCOPED_TRACE(t.prosta);
    handprob p = scaleprob();
    for (int i = 0; i < p.m; ++i) p.b[i] = 0.0;
    for (int j = 0; j < p.n; ++j) {
      p.c[j] = ss[j];
      // Accumulates b = A x* and c = s* + Aᵀ y*, which gives b = (6, 4.75, -1.5).
      for (auto [i, v] : p.cols[j]) p.b[i] += v * xs[j], p.c[j] += v * ys[i];
    }
    p.c[1] = 400.0;     /* and s*_1 follows */
    // Column 1 of Aᵀ y* is -3 + 2 = -1, so s*_1 becomes 401 and dual feasibility still holds with
    // the new cost.
    const double s1 = 400.0 - (-3.0 * ys[0] + 0.5 * ys[2]);
    p.build(mm);
    const std::vector<double> a0 = {9.0, 2.0, -3.0, 0.5, 1.5, 7.0, 1.0, -2.0, 1.0};
    // Taken before the run, which scales these arrays in place and has to undo it.
    const std::vector<double> b0 = p.b, c0 = p.c, bnd0 = p.bnd;
    const double tau = 0.25;
    double objin = 0.0;
    std::vector<double> bin, ain;
    loopscript() = [&](intpntpar *par, intpntdat *d, intpntinf *inf) {
      objin = par->objscale;
      bin.assign(d->b, d->b + d->numcon);
      ain.assign(d->a->val, d->a->val + 9);
      /* r = (3, 1, sqrt 7), sc = 20: write tau times the scaled solution */
      const double r[3] = {3.0, 1.0, std::sqrt(7.0)}, sc = 20.0;
      for (int j = 0; j < d->numvar; ++j) {
        d->x[j] = tau * xs[j] / sc;
        d->s[j] = tau * (j == 1 ? s1 : ss[j]) / sc;
      }
      // Dividing row i by r[i] multiplies its dual by r[i], which leaves Aᵀ y unchanged.
      for (int i = 0; i < d->numcon; ++i) d->y[i] = tau * ys[i] * r[i] / sc;
      for (int i = 0; i < 2; ++i) d->yu[i] = tau * yus[i] / sc;
      d->su[0] = tau * sus[0] / sc;
      d->tau = tau;
      inf->prosta = t.prosta;
      inf->solsta = t.solsta;
      inf->code = 0;
    };
    intpntinf inf{};
    p.run(mm, scriptedloop, &inf);
    EXPECT_EQ(inf.code, 0);
    // 400 = 20 · 20: one factor from the primal side and one from the dual side. It is read inside
    // the loop because the entry sets objscale back to 1.
    EXPECT_DOUBLE_EQ(objin, 400.0);
    EXPECT_EQ(p.cp.intpntpar.objscale, 1.0);
    /* row 0: largest 9 -> factor 3; row 1: largest 2 -> 1; row 2: 7 -> sqrt 7 */
    EXPECT_NEAR(bin[0], b0[0] / 3.0 / 20.0, 1e-14 * std::fabs(b0[0]));
    EXPECT_NEAR(bin[1], b0[1] / 20.0, 1e-14 * std::fabs(b0[1]));
    EXPECT_NEAR(ain[0], 3.0, 1e-15);
    EXPECT_NEAR(ain[1], 2.0, 1e-15);
    /* data back */
    for (int q = 0; q < 9; ++q) EXPECT_NEAR(p.a->val[q], a0[q], 1e-14 * std::fabs(a0[q]));
    // at stores rows, so vector j is row j and sub[q] a column; the reference is looked up in that
    // column's list.
    for (int j = 0; j < p.at->nvec; ++j)
      for (int q = p.at->ptrb[j]; q < p.at->ptre[j]; ++q) {
        double ref = 0.0;
        for (auto [i, v] : p.cols[p.at->sub[q]])
          if (i == j) ref = v;
        EXPECT_NEAR(p.at->val[q], ref, 1e-14 * std::fabs(ref));
      }
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.b[i], b0[i], 1e-14 * std::fabs(b0[i]));
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(p.c[j], c0[j], 1e-14 * std::fabs(c0[j]));
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(p.bnd[i], bnd0[i], 1e-14 * bnd0[i]);
    /* the solution: x always divided by tau, the duals only for (1, 1) */
    const double f = t.divide ? 1.0 : tau;
    // For the two other statuses the scaling is undone but tau stays in the duals: y returns as
    // 0.25 · (1, -2, 4).
    for (int j = 0; j < 5; ++j) {
      EXPECT_NEAR(p.x[j], xs[j], 1e-14 * std::fabs(xs[j]));
      // Some entries of s* are 0, so the tolerance is absolute and sized by the largest one.
      EXPECT_NEAR(p.s[j], f * (j == 1 ? s1 : ss[j]), 1e-13 * (1.0 + std::fabs(s1)));
    }
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.y[i], f * ys[i], 1e-14 * std::fabs(ys[i]));
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(p.yu[i], f * yus[i], 1e-15);
    EXPECT_NEAR(p.su[0], f * sus[0], 1e-15);
    if (t.divide) {
      /* an optimum of the unscaled problem: A x = b, Aᵀy + s = c */
      for (int i = 0; i < 3; ++i) {
        double r = -p.b[i];
        for (int j = 0; j < 5; ++j)
          for (auto [ii, v] : p.cols[j])
            if (ii == i) r += v * p.x[j];
        EXPECT_NEAR(r, 0.0, 1e-12);
      }
      for (int j = 0; j < 5; ++j) {
        double r = p.s[j] - p.c[j];
        for (auto [i, v] : p.cols[j]) r += v * p.y[i];
        EXPECT_NEAR(r, 0.0, 1e-12);
      }
    }
    p.release();
  }
}

// Row maxima of 0.3 and 3.9 and a largest cost of 1 call for no scaling. The comparisons are
// exact, so even a factor that only rounds would show.
TEST_F(IntpntEntry, SmallDataKeepsUnitFactors) {
  handprob p;
  p.resize(2, 2, 0);
  p.cols = {{{0, 0.3}, {1, 3.9}}, {{0, -0.26}}};
  p.b = {1.0, -0.5};
  p.c = {0.5, -1.0};
  p.build(mm);
  double objin = 0.0;
  std::vector<double> ain;
  loopscript() = [&](intpntpar *par, intpntdat *d, intpntinf *inf) {
    objin = par->objscale;
    ain.assign(d->a->val, d->a->val + 3);
    d->tau = 1.0;
    inf->code = 0;
  };
  intpntinf inf{};
  p.run(mm, scriptedloop, &inf);
  EXPECT_EQ(objin, 1.0);
  EXPECT_EQ(ain, (std::vector<double>{0.3, 3.9, -0.26}));
  p.release();
}

TEST_F(IntpntEntry, AllocationFailureAtEveryStep) {
  bool done = false;
  // Taken before the first build, so each round must return to it once its matrices are released.
  const long base = testalloc::live();
  for (long k = 1; !done && k < 400; ++k) {
    SCOPED_TRACE(k);
    handprob p = classprob();
    p.build(mm);
    bool ran = false;
    loopscript() = [&](intpntpar *, intpntdat *d, intpntinf *inf) {
      ran = true;
      d->tau = 1.0;
      inf->code = 0;
    };
    // Armed after build, so that the failing allocation is one made by the entry.
    testalloc::fail_at() = testalloc::calls() + k;
    intpntinf inf{};
    // -1 shows up if the entry returns without setting a code.
    inf.code = -1;
    p.run(mm, scriptedloop, &inf);
    // Disarmed before the next round builds its matrices.
    testalloc::fail_at() = 0;
    // A failed allocation must be reported before the loop runs and must leave x as the caller
    // gave it.
    if (inf.code == 1) {
      EXPECT_FALSE(ran);
      EXPECT_EQ(p.x, std::vector<double>(p.n, 0.0));
    } else {
      EXPECT_EQ(inf.code, 0);
      EXPECT_TRUE(ran);
      done = true;
    }
    p.release();
    EXPECT_EQ(testalloc::live(), base);
  }
  // The sweep has to get past the last allocation; otherwise a success would never have been seen.
  EXPECT_TRUE(done);
}

}  // namespace
