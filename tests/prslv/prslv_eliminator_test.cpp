/* The eliminator: hand cases of the substitution step and the pass, and
 * random problems whose A after the pass must equal a dense copy that the
 * test updates by each recorded reduction. */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "misc/prque.h"
#include "prslv/prslv_eliminator.h"
#include "prslv_driver.h"
#include "prslv_recount.h"
#include "support/capture.h"
#include "support/memman_fixture.h"

using prsrun::Build;
using prsrun::PrsRun;
using prsrun::Vecs;

namespace {

class PrslvEliminator : public testalloc::MemmanFixture {};

struct Outcome {
  int result = -1, nelim = -1, nfixvar = -1;
  std::string out;
};

/* The pass on r after prslv_init (without the clean-up passes). */
Outcome eliminate(memman *mm, PrsRun &r, Vecs &v, void *cbh = nullptr,
                  prslv_cbfunc cb = nullptr) {
  const int m = r.O.m, n = r.O.n;
  int64_t ni = 0, nd = 0;
  prslv_elimwsze(m, n, spmat_getmaxsze(r.a), &ni, &nd);
  std::vector<int32_t> iw(ni);
  std::vector<double> dw(nd);
  prque *q1 = pq_makebare(mm, nullptr), *q2 = pq_makebare(mm, nullptr);
  Outcome o;
  o.out = captured([&] {
    o.result = prslv_eliminator(&r.par, r.pd, &r.sol, &r.st, v.conlin.data(), v.varlin.data(),
                                v.connz.data(), v.varnz.data(), v.ncilax.data(), v.nciuax.data(),
                                v.lax.data(), v.uax.data(), &o.nelim, &o.nfixvar, q1, q2,
                                (int)iw.size(), iw.data(), (int)dw.size(), dw.data(), cbh, cb);
  });
  pq_free(&q1);
  pq_free(&q2);
  return o;
}

bool has(const std::string &out, const std::string &what) {
  return out.find(what) != std::string::npos;
}

using Dense = std::vector<std::vector<double>>;

Dense dense(const lpfix::Lp &lp) {
  Dense D(lp.m, std::vector<double>(lp.n, 0.0));
  for (int j = 0; j < lp.n; ++j)
    for (auto &e : lp.cols[j]) D[e.first][j] = e.second;
  return D;
}

/* The records replayed on the dense copy of the original A. */
Dense replay(const PrsRun &r, double tolaij) {
  Dense D = dense(r.O);
  const int m = r.O.m, n = r.O.n;
  std::vector<prstest::Rec> recs = r.records();
  std::reverse(recs.begin(), recs.end());
  auto zerorow = [&](int i) { std::fill(D[i].begin(), D[i].end(), 0.0); };
  auto zerocol = [&](int j) {
    for (int i = 0; i < m; ++i) D[i][j] = 0.0;
  };
  for (const auto &rec : recs) {
    const auto &I = rec.I;
    const auto &V = rec.D;
    switch (rec.type) {
      case RT_CONFREE:
      case RT_CONSIN:
        zerorow(I[0]);
        break;
      case RT_VARFIX:
      case RT_VARFIXLO:
      case RT_VARFIXUP:
      case RT_VARFIXFREE:
        zerocol(I[0]);
        break;
      case RT_ELIMINATION: {
        const int i = I[0], j = I[1], p = I[2], q = I[3], keep = I[4], bkc = I[5];
        const double a = D[i][j];
        EXPECT_NE(a, 0.0);
        for (int t = 0; t < p; ++t) EXPECT_NEAR(V[6 + t], D[i][I[7 + t]], 1e-12);
        for (int s = 0; s + 1 < q; ++s) EXPECT_NEAR(V[6 + p + s], D[I[7 + p + s]][j], 1e-12);
        std::vector<double> col(m);
        for (int rr = 0; rr < m; ++rr) col[rr] = D[rr][j];
        for (int s = 0; s + 1 < q; ++s) {
          const int rr = I[7 + p + s];
          for (int t = 0; t < p; ++t) {
            const int k = I[7 + t];
            if (k == j) continue;
            double &x = D[rr][k];
            x -= col[rr] * D[i][k] / a;
            if (std::fabs(x) <= tolaij) x = 0.0;
          }
        }
        const std::vector<double> row = D[i];
        zerocol(j);
        zerorow(i);
        if (keep) {
          for (int t = 0; t < p; ++t)
            if (I[7 + t] != j) D[i][I[7 + t]] = -row[I[7 + t]] / a;
        } else if (bkc != KRV_BK_FX) {
          for (int s = 0; s + 1 < q; ++s) {
            const int rr = I[7 + p + s];
            const double v = col[rr] / a;
            if (std::fabs(v) > tolaij) D[rr][j] = v;
          }
        }
        break;
      }
      default:
        break;
    }
  }
  (void)n;
  return D;
}

/* A after the pass: rows ascending, no entry in a free row or a fixed
 * column, and equal to the replayed copy within 1e-12 relative. */
void expectA(const PrsRun &r, const Dense &D, const std::string &what) {
  const spmat *a = r.a;
  const int m = r.O.m, n = r.O.n;
  double big = 0.0;
  for (auto &row : D)
    for (double x : row) big = std::max(big, std::fabs(x));
  Dense got(m, std::vector<double>(n, 0.0));
  for (int j = 0; j < n; ++j) {
    for (int k = a->ptrb[j]; k < a->ptre[j]; ++k) {
      const int i = a->sub[k];
      if (k > a->ptrb[j]) {
        EXPECT_LT(a->sub[k - 1], i) << what << " column " << j;
      }
      EXPECT_NE(r.W.bkc[i], KRV_BK_FR) << what << " entry in free row " << i;
      EXPECT_NE(r.W.bkx[j], KRV_BK_FX) << what << " entry in fixed column " << j;
      got[i][j] = a->val[k];
    }
  }
  for (int i = 0; i < m; ++i) {
    if (r.W.bkc[i] == KRV_BK_FR) continue;
    for (int j = 0; j < n; ++j) {
      if (r.W.bkx[j] == KRV_BK_FX) continue;
      EXPECT_NEAR(got[i][j], D[i][j], 1e-12 * std::max(1.0, big))
          << what << " entry (" << i << ", " << j << ")";
    }
  }
}

/* Random sparse rows over columns of which a share is free, feasible at
 * a point x0 inside the bounds. */
lpfix::Lp randomLp(int m, int n, unsigned seed, double freeshare) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Build b(m, n);
  std::vector<double> x0(n), act(m, 0.0);
  for (int j = 0; j < n; ++j) {
    x0[j] = 1.0 + 8.0 * u(g);
    if (u(g) < freeshare)
      b.col(j, KRV_BK_FR, -KRV_INFINITY, KRV_INFINITY, u(g) - 0.5);
    else
      b.col(j, KRV_BK_RA, 0.0, 10.0, u(g) - 0.5);
    std::vector<int> rows;
    const int cnt = 2 + (int)(3 * u(g));
    while ((int)rows.size() < cnt) {
      const int i = (int)(u(g) * m);
      if (std::find(rows.begin(), rows.end(), i) == rows.end()) rows.push_back(i);
    }
    std::sort(rows.begin(), rows.end());
    for (int i : rows) {
      const double v = (u(g) < 0.5 ? -1.0 : 1.0) * (0.5 + 1.5 * u(g));
      b.e(i, j, v);
      act[i] += v * x0[j];
    }
  }
  for (int i = 0; i < m; ++i) {
    const double t = u(g);
    if (t < 0.6)
      b.row(i, KRV_BK_FX, act[i], act[i]);
    else if (t < 0.8)
      b.row(i, KRV_BK_RA, act[i] - 5.0, act[i] + 5.0);
    else
      b.row(i, KRV_BK_LO, act[i] - 5.0, KRV_INFINITY);
  }
  return b.lp;
}

/* 4x + 2y = 8, x in [0, 1], y in [0, 10] */
lpfix::Lp doubleton() {
  Build b(1, 2);
  b.row(0, KRV_BK_FX, 8, 8);
  b.col(0, KRV_BK_RA, 0, 1, 1).col(1, KRV_BK_RA, 0, 10, 1);
  b.e(0, 0, 4).e(0, 1, 2);
  return b.lp;
}

int32_t stopAt5(void *handle, int32_t code, void *) {
  int *calls = static_cast<int *>(handle);
  *calls += 1;
  EXPECT_EQ(code, 16);
  return 5;
}

}  // namespace

TEST_F(PrslvEliminator, NoRowsPrintsZeros) {
  Build b(0, 2);
  b.col(0, KRV_BK_FR, -KRV_INFINITY, KRV_INFINITY).col(1, KRV_BK_LO, 0, KRV_INFINITY);
  PrsRun r;
  ASSERT_TRUE(r.make(mm, b.lp));
  r.par.usesimple = 0;
  r.par.loglevel = 2;
  Vecs v(mm, r);
  ASSERT_EQ(v.init(r), 0);
  Outcome o = eliminate(mm, r, v);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.nelim, 0);
  EXPECT_EQ(o.nfixvar, 0);
  for (const char *line :
       {"Number of eliminations      : 0\n", "Num. of skiped. eliminations: 0\n",
        "Number of variables fixed   : 0\n", "Initial nz(A)               : 0\n",
        "Final nz(A)                 : 0\n", "Free A space                : 0\n"})
    EXPECT_TRUE(has(o.out, line)) << line << o.out;
  EXPECT_EQ(r.st.elimruns, 1);
}

TEST_F(PrslvEliminator, RedundantRowFreedInTheFirstScan) {
  /* x + y >= 0 with x, y >= 0 holds by the activity bounds */
  Build b(1, 2);
  b.row(0, KRV_BK_LO, 0, KRV_INFINITY);
  b.col(0, KRV_BK_LO, 0, KRV_INFINITY, 1).col(1, KRV_BK_LO, 0, KRV_INFINITY, 1);
  b.e(0, 0, 1).e(0, 1, 1);
  PrsRun r;
  ASSERT_TRUE(r.make(mm, b.lp));
  r.par.usesimple = 0;
  r.par.loglevel = 2;
  Vecs v(mm, r);
  ASSERT_EQ(v.init(r), 0);
  Outcome o = eliminate(mm, r, v);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.nelim, 1);
  EXPECT_EQ(r.W.bkc[0], KRV_BK_FR);
  EXPECT_TRUE(has(o.out, "Eliminations: 1       skipped: 0       new doubletons: 0\n")) << o.out;
  EXPECT_EQ(r.types(), std::vector<int>({RT_CONFREE}));
  EXPECT_EQ(prsrun::clen(r.pd, 0) + prsrun::clen(r.pd, 1), 0);
}

TEST_F(PrslvEliminator, NothingEliminatedLeavesAUntouched) {
  /* x + y <= 1, x - y >= -0.5 with x, y in [0, 1]: no row implies a
   * bound, none is redundant */
  Build b(2, 2);
  b.row(0, KRV_BK_UP, -KRV_INFINITY, 1).row(1, KRV_BK_LO, -0.5, KRV_INFINITY);
  b.col(0, KRV_BK_RA, 0, 1, 1).col(1, KRV_BK_RA, 0, 1, -1);
  b.e(0, 0, 1).e(1, 0, 1).e(0, 1, 1).e(1, 1, -1);
  PrsRun r;
  ASSERT_TRUE(r.make(mm, b.lp));
  r.par.usesimple = 0;
  Vecs v(mm, r);
  ASSERT_EQ(v.init(r), 0);
  const std::vector<int32_t> ptrb(r.a->ptrb, r.a->ptrb + 2), sub(r.a->sub, r.a->sub + 4);
  const std::vector<double> val(r.a->val, r.a->val + 4);
  Outcome o = eliminate(mm, r, v);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.nelim, 0);
  EXPECT_EQ(std::vector<int32_t>(r.a->ptrb, r.a->ptrb + 2), ptrb);
  EXPECT_EQ(std::vector<int32_t>(r.a->sub, r.a->sub + 4), sub);
  EXPECT_EQ(std::vector<double>(r.a->val, r.a->val + 4), val);
  EXPECT_TRUE(r.types().empty());
}

TEST_F(PrslvEliminator, EqualityDoubletonKeepsTheRowOnTheOtherColumn) {
  /* 4x + 2y = 8, x in [0, 1], y in [0, 10]: y = 4 - 2x lies in [2, 4], so
   * y is implied free; the doubleton substitutes x (the larger
   * coefficient) and keeps -0.5y in [0 - 2, 1 - 2]; that singleton then
   * bounds y to [2, 4] */
  PrsRun r;
  ASSERT_TRUE(r.make(mm, doubleton()));
  r.par.usesimple = 0;
  Vecs v(mm, r);
  ASSERT_EQ(v.init(r), 0);
  Outcome o = eliminate(mm, r, v);
  EXPECT_EQ(o.result, 0);
  std::vector<prstest::Rec> recs = r.records();
  ASSERT_GE(recs.size(), 2u);
  const prstest::Rec &e = recs.back(); /* the oldest */
  ASSERT_EQ(e.type, RT_ELIMINATION);
  EXPECT_EQ(e.I[0], 0);
  EXPECT_EQ(e.I[1], 0); /* x */
  EXPECT_EQ(e.I[4], 1); /* kept */
  EXPECT_EQ(recs[recs.size() - 2].type, RT_CONSIN);
  EXPECT_EQ(r.W.bkx[0], KRV_BK_FX);
  EXPECT_EQ(r.W.bkc[0], KRV_BK_FR);
  EXPECT_EQ(r.W.bkx[1], KRV_BK_RA);
  EXPECT_NEAR(r.W.blx[1], 2.0, 1e-15);
  EXPECT_NEAR(r.W.bux[1], 4.0, 1e-15);
}

namespace {

/* The linked copy of lp's A over work of its own (element capacity cap),
 * rows in ascending column order, with each row's largest |a|. */
struct Linked {
  memman *mm;
  std::vector<int32_t> iw;
  std::vector<double> dw, rowmax;
  matlnk *ml = nullptr;
  Linked(memman *m_, const lpfix::Lp &lp, int cap)
      : mm(m_), iw(lp.m + lp.n + 6 * cap, 0), dw(cap, 0.0), rowmax(lp.m, 0.0) {
    int irs = 0, drs = 0;
    int32_t *ir = nullptr;
    double *dr = nullptr;
    ml = matlnk_make(mm, nullptr, lp.m, lp.n, cap, (int)iw.size(), iw.data(), &irs, &ir,
                     (int)dw.size(), dw.data(), &drs, &dr);
    for (int j = lp.n - 1; ml && j >= 0; --j)
      for (auto &e : lp.cols[j]) {
        EXPECT_EQ(matlnk_insert(ml, e.first, j, e.second), 1);
        rowmax[e.first] = std::max(rowmax[e.first], std::fabs(e.second));
      }
  }
  ~Linked() { matlnk_free(mm, &ml); }
};

/* A substitution step on a hand problem: row 0 the pivot row, column 0
 * the pivot column; the other rows and columns as built. */
struct Step {
  PrsRun r;
  memman *mm;
  int res = -1, nelim = 0, newdbl = 0, skipped = 0;
  Step(memman *m_, const lpfix::Lp &lp) : mm(m_) { EXPECT_TRUE(r.make(mm, lp, true, 64)); }
  /* check (may be empty) sees the linked matrix and the vectors after
   * the step */
  void run(int T, double tolelimpiv = 0.01,
           const std::function<void(const matlnk *, const Vecs &)> &check = {}) {
    r.par.usesimple = 0;
    r.par.tolelimpiv = tolelimpiv;
    Vecs v(mm, r);
    ASSERT_EQ(v.init(r), 0);
    const int m = r.O.m, n = r.O.n;
    Linked L(mm, r.O, spmat_getmaxsze(r.a));
    ASSERT_NE(L.ml, nullptr);
    matlnk *ml = L.ml;
    std::vector<double> &rowmax = L.rowmax;
    prque *rq = pq_make(mm, nullptr, m, n + 1), *cq = pq_make(mm, nullptr, n, m);
    std::vector<int32_t> scratch(std::max(2 * n, m), 0), oldvarnz(v.varnz), rest(m + n);
    std::vector<double> drest(std::max(m, n) + m + n);
    res = prslv_dopivot(&r.par, r.pd, &r.sol, &r.st, v.conlin.data(), v.varlin.data(),
                        v.connz.data(), v.varnz.data(), v.ncilax.data(), v.nciuax.data(),
                        v.lax.data(), v.uax.data(), oldvarnz.data(), rowmax.data(), ml, 16, 8,
                        2.0, T, 0, 0, rq, cq, &nelim, &newdbl, &skipped, (int)scratch.size(),
                        scratch.data(), (int)rest.size(), rest.data(), (int)drest.size(),
                        drest.data());
    for (int32_t s : scratch) EXPECT_EQ(s, 0);
    if (check) check(ml, v);
    pq_free(&rq);
    pq_free(&cq);
  }
};

/* Row 0: a x0 + x1 + x2 = 3 (x0 free); row 1: 1 x0 + 1 x1 + c x2 >= 5. */
lpfix::Lp threeColumns(double a, double a01, double c) {
  Build b(2, 3);
  b.row(0, KRV_BK_FX, 3, 3).row(1, KRV_BK_LO, 5, KRV_INFINITY);
  b.col(0, KRV_BK_FR, -KRV_INFINITY, KRV_INFINITY)
      .col(1, KRV_BK_RA, 0, 10)
      .col(2, KRV_BK_RA, 0, 10);
  b.e(0, 0, a).e(1, 0, 1.0).e(0, 1, a01).e(1, 1, 1.0).e(0, 2, 1.0).e(1, 2, c);
  return b.lp;
}

}  // namespace

TEST_F(PrslvEliminator, RowStateAfterTheDoubletonSubstitution) {
  /* the doubleton through the substitution step alone: x goes, row 0 is
   * -0.5y in [-2, -1] */
  Step s(mm, doubleton());
  s.run(64, 0.01, [&](const matlnk *ml, const Vecs &v) {
    EXPECT_EQ(v.connz[0], 1);
    EXPECT_EQ(v.varnz[0], 0);
    EXPECT_EQ(v.varnz[1], 1);
    const int e = ml->rowhead[0];
    ASSERT_NE(e, ml->cap);
    EXPECT_EQ(ml->colidx[e], 1);
    EXPECT_DOUBLE_EQ(ml->val[e], -0.5);
    EXPECT_EQ(ml->rownext[e], ml->cap);
    /* activity of -0.5y over y in [0, 10] */
    EXPECT_EQ(v.ncilax[0] + v.nciuax[0], 0);
    EXPECT_DOUBLE_EQ(v.lax[0], -5.0);
    EXPECT_DOUBLE_EQ(v.uax[0], 0.0);
  });
  EXPECT_EQ(s.res, 0);
  EXPECT_EQ(s.nelim, 1);
  EXPECT_EQ(s.skipped, 0);
  EXPECT_EQ(s.r.W.bkc[0], KRV_BK_RA);
  EXPECT_DOUBLE_EQ(s.r.W.blc[0], -2.0);
  EXPECT_DOUBLE_EQ(s.r.W.buc[0], -1.0);
}

TEST_F(PrslvEliminator, SubstitutionStepDecisions) {
  /* v = a_1k - a_1,0 a_0k / a for k = 1: 1 - (1 - 1e-7) = 1e-7 is rejected
   * (its square is below the coefficient tolerance); 1 - (1 - 1e-13) is
   * dropped as a cancellation and the step goes ahead */
  {
    Step s(mm, threeColumns(1.0, 1.0 - 1e-7, 1.0));
    s.run(64);
    EXPECT_EQ(s.res, 0);
    EXPECT_EQ(s.skipped, 1);
    EXPECT_EQ(s.nelim, 0);
    EXPECT_TRUE(s.r.types().empty());
  }
  {
    Step s(mm, threeColumns(1.0, 1.0 - 1e-13, 2.0));
    s.run(64);
    EXPECT_EQ(s.res, 0);
    EXPECT_EQ(s.skipped, 0);
    EXPECT_EQ(s.nelim, 1);
    EXPECT_EQ(s.r.types(), std::vector<int>({RT_ELIMINATION}));
  }
  /* a pivot below 1% of the column's largest other entry: declined, not
   * counted */
  {
    Step s(mm, threeColumns(0.005, 1.0, 2.0));
    s.run(64);
    EXPECT_EQ(s.skipped, 0);
    EXPECT_EQ(s.nelim, 0);
  }
}

TEST_F(PrslvEliminator, ColumnSingletonAlwaysAcceptedAndBigStepsDeclined) {
  /* x0 only in row 0, with T = 1: no fill to count */
  {
    Build b(2, 3);
    b.row(0, KRV_BK_FX, 3, 3).row(1, KRV_BK_LO, -100, KRV_INFINITY);
    b.col(0, KRV_BK_FR, -KRV_INFINITY, KRV_INFINITY).col(1, KRV_BK_RA, 0, 10).col(2, KRV_BK_RA, 0, 10);
    b.e(0, 0, 1e-3).e(0, 1, 1).e(1, 1, 1).e(0, 2, 1).e(1, 2, 1);
    Step s(mm, b.lp);
    s.run(1);
    EXPECT_EQ(s.nelim, 1);
    EXPECT_EQ(s.skipped, 0);
  }
  /* varnz 9 and connz 65 at T = 64: (9 - 1)(65 - 1) >= 8T, declined
   * before any counting */
  {
    Build b(9, 65);
    b.row(0, KRV_BK_FX, 1, 1);
    for (int i = 1; i < 9; ++i) b.row(i, KRV_BK_LO, -100, KRV_INFINITY);
    b.col(0, KRV_BK_FR, -KRV_INFINITY, KRV_INFINITY);
    for (int i = 0; i < 9; ++i) b.e(i, 0, 1.0);
    for (int j = 1; j < 65; ++j) b.col(j, KRV_BK_RA, 0, 1).e(0, j, 1.0);
    Step s(mm, b.lp);
    s.run(64);
    EXPECT_EQ(s.nelim, 0);
    EXPECT_EQ(s.skipped, 0);
    EXPECT_TRUE(s.r.types().empty());
  }
}

TEST_F(PrslvEliminator, RandomProblemsMatchTheReplayedRecords) {
  int total = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const lpfix::Lp lp = randomLp(40 + 5 * (int)seed, 80, seed, seed % 3 == 0 ? 0.6 : 0.3);
    PrsRun r;
    ASSERT_TRUE(r.make(mm, lp, true, 400));
    r.par.usesimple = 0;
    Vecs v(mm, r);
    ASSERT_EQ(v.init(r), 0);
    Outcome o = eliminate(mm, r, v);
    ASSERT_EQ(o.result, 0);
    total += o.nelim;
    if (r.st.prosta != 0) continue;
    expectA(r, replay(r, r.par.tolaij), "after the pass");
    recount::expectCounts(r.pd, v.connz.data(), v.varnz.data(), v.ncilax.data(),
                          v.nciuax.data(), v.lax.data(), v.uax.data(), "after the pass");
  }
  EXPECT_GT(total, 100);
}

TEST_F(PrslvEliminator, StopByTheCallbackKeepsAConsistent) {
  const lpfix::Lp lp = randomLp(300, 600, 77, 0.5);
  PrsRun r;
  ASSERT_TRUE(r.make(mm, lp, true, 2000));
  r.par.usesimple = 0;
  Vecs v(mm, r);
  ASSERT_EQ(v.init(r), 0);
  int calls = 0;
  Outcome o = eliminate(mm, r, v, &calls, stopAt5);
  EXPECT_EQ(o.result, 5);
  EXPECT_EQ(calls, 1);
  EXPECT_GT(o.nelim, 0);
  expectA(r, replay(r, r.par.tolaij), "after the stop");
  recount::expectCounts(r.pd, v.connz.data(), v.varnz.data(), v.ncilax.data(), v.nciuax.data(),
                        v.lax.data(), v.uax.data(), "after the stop");
}

TEST_F(PrslvEliminator, TheTwoCountsAgreeOnRandomCandidates) {
  /* rows whose values cancel now and then, a few dense columns so that the
   * fill allowances of the two passes bind: both counts of every candidate
   * pivot give the same verdict, one after the other on the same scratch */
  std::mt19937 g(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int tried = 0, accepted = 0;
  for (int round = 0; round < 40 && tried < 1000; ++round) {
    const int m = 20, n = 24;
    Build b(m, n);
    for (int i = 0; i < m; ++i) b.row(i, u(g) < 0.5 ? KRV_BK_FX : KRV_BK_LO, 0, KRV_INFINITY);
    std::vector<std::vector<double>> A(m, std::vector<double>(n, 0.0));
    const double vals[] = {1.0, -1.0, 2.0, 0.5, 1e-7, 3.0};
    for (int j = 0; j < n; ++j) {
      b.col(j, KRV_BK_FR, -KRV_INFINITY, KRV_INFINITY);
      for (int i = 0; i < m; ++i)
        if (u(g) < (j < 4 ? 0.7 : 0.35)) A[i][j] = vals[(int)(u(g) * 6)];
    }
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        if (A[i][j] != 0.0) b.e(i, j, A[i][j]);
    PrsRun r;
    ASSERT_TRUE(r.make(mm, b.lp, true, 4 * m * n));
    r.par.usesimple = 0;
    Vecs v(mm, r);
    ASSERT_EQ(v.init(r), 0);
    Linked L(mm, r.O, spmat_getmaxsze(r.a));
    ASSERT_NE(L.ml, nullptr);
    matlnk *ml = L.ml;
    const std::vector<double> &rowmax = L.rowmax;
    std::vector<int32_t> scratch(std::max(2 * n, m), 0), R(m), K(n);
    std::vector<double> Rv(m), Kv(n), scat(std::max(m, n));
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        if (A[i][j] == 0.0 || std::fabs(A[i][j]) < 0.1) continue;
        const int nR = eli_gathercol(ml, j, R.data(), Rv.data());
        const int nK = eli_gatherrow(ml, i, K.data(), Kv.data());
        for (int s = 0; s < nR; ++s)
          if (R[s] == i) std::swap(R[0], R[s]), std::swap(Rv[0], Rv[s]);
        for (int t = 0; t < nK; ++t)
          if (K[t] == j) std::swap(K[0], K[t]), std::swap(Kv[0], Kv[t]);
        const int T = u(g) < 0.5 ? 64 : 128;
        int verdict[2];
        for (int method = 0; method < 2; ++method)
          verdict[method] = eli_pivotfits(&r.par, r.pd, v.connz.data(), v.varnz.data(),
                                          v.varnz.data(), rowmax.data(), ml, 16, 8, 2.0, T, nR,
                                          R.data(), Rv.data(), nK, K.data(), Kv.data(), method,
                                          scratch.data(), scat.data());
        EXPECT_EQ(verdict[0], verdict[1]) << "round " << round << " pivot (" << i << ", " << j
                                          << ") T " << T;
        for (int32_t x : scratch) ASSERT_EQ(x, 0);
        tried += 1;
        accepted += verdict[0];
      }
  }
  EXPECT_GE(tried, 1000);
  /* neither verdict is rare */
  EXPECT_GT(accepted, 50);
  EXPECT_LT(accepted, tried - 100);
}

TEST_F(PrslvEliminator, LongColumnsEndTheFirstPassAfterOneRowStep) {
  /* 17 equations over three free columns, each in every row: (17 - 1)^2 >=
   * 4T stops the first pass after its first step, a row step that
   * substitutes one column; the second pass (T = 128) takes the rest, and
   * the rows left empty are freed */
  std::mt19937 g(5);
  std::uniform_real_distribution<double> u(0.5, 2.0);
  const int m = 17, n = 3;
  Build b(m, n);
  const double x0[n] = {1.0, -2.0, 3.0};
  for (int j = 0; j < n; ++j) b.col(j, KRV_BK_FR, -KRV_INFINITY, KRV_INFINITY);
  std::vector<double> rhs(m, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      const double v = (g() & 1 ? 1.0 : -1.0) * u(g);
      b.e(i, j, v);
      rhs[i] += v * x0[j];
    }
  for (int i = 0; i < m; ++i) b.row(i, KRV_BK_FX, rhs[i], rhs[i]);
  PrsRun r;
  ASSERT_TRUE(r.make(mm, b.lp, true, 64));
  r.par.usesimple = 0;
  r.par.loglevel = 2;
  Vecs v(mm, r);
  ASSERT_EQ(v.init(r), 0);
  Outcome o = eliminate(mm, r, v);
  EXPECT_EQ(o.result, 0);
  std::vector<std::string> passes;
  for (size_t at = o.out.find("Eliminations: "); at != std::string::npos;
       at = o.out.find("Eliminations: ", at + 1))
    passes.push_back(o.out.substr(at, o.out.find('\n', at) - at));
  ASSERT_GE(passes.size(), 2u) << o.out;
  EXPECT_EQ(passes[0].rfind("Eliminations: 1 ", 0), 0u) << passes[0];
  EXPECT_GT(o.nelim, 3);
  for (int j = 0; j < n; ++j) EXPECT_EQ(r.W.bkx[j], KRV_BK_FX) << j;
  for (int i = 0; i < m; ++i) EXPECT_EQ(r.W.bkc[i], KRV_BK_FR) << i;
}

TEST_F(PrslvEliminator, SmallPivotOfAnEqualityDoubletonIsTaken) {
  /* 0.001 x0 + x1 = 1 with x0 free, and x0 + 300 x1 >= 5: the pivot is
   * far below 1% of x0's other entry, yet a doubleton row is substituted
   * (the new value 300 - 1000 is within four times its row's largest) */
  Build b(2, 2);
  b.row(0, KRV_BK_FX, 1, 1).row(1, KRV_BK_LO, 5, KRV_INFINITY);
  b.col(0, KRV_BK_FR, -KRV_INFINITY, KRV_INFINITY).col(1, KRV_BK_RA, 0, 10);
  b.e(0, 0, 0.001).e(1, 0, 1.0).e(0, 1, 1.0).e(1, 1, 300.0);
  Step s(mm, b.lp);
  s.run(64, 0.01);
  EXPECT_EQ(s.nelim, 1);
  EXPECT_EQ(s.skipped, 0);
  std::vector<int> t = s.r.types();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.back(), RT_ELIMINATION);
}
