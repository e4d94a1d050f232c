/* The first clean-up and the closing step: counts and activity bounds,
 * linear flags, rows and columns fixed or found infeasible, the
 * certificate of crossing bounds, and the solution or certificate of a
 * problem whose every column is fixed. */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "prslv_driver.h"
#include "support/memman_fixture.h"

namespace {

using lpfix::INF;
using lpfix::Lp;
using prsrun::PrsRun;
using prstest::Sol;
using prsrun::Vecs;

class Init : public testalloc::MemmanFixture {};

TEST_F(Init, ActivityBoundsAndImpliedBoundsOfOneRow) {
  /* 0 <= 2x + y <= 4, y in [0, 1], x free */
  Lp lp;
  lp.resize(1, 2);
  lp.bkc = {KRV_BK_RA};
  lp.blc = {0};
  lp.buc = {4};
  lp.bkx = {KRV_BK_FR, KRV_BK_RA};
  lp.blx = {-INF, 0};
  lp.bux = {INF, 1};
  lp.cols[0] = {{0, 2}};
  lp.cols[1] = {{0, 1}};
  PrsRun r;
  ASSERT_TRUE(r.make(mm, lp));
  Vecs v(mm, r);
  ASSERT_EQ(v.init(r), 0);
  EXPECT_EQ(v.ncilax[0], 1);
  EXPECT_EQ(v.nciuax[0], 1);
  EXPECT_EQ(v.lax[0], 0.0);
  EXPECT_EQ(v.uax[0], 1.0);
  EXPECT_EQ(v.connz[0], 2);
  EXPECT_EQ(v.varnz, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(v.conlin[0], 1);
  EXPECT_EQ(v.varlin, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(r.st.probkind, 1);
  int key = -1;
  double lo = 99, up = 99;
  prslv_impliedbounds(&r.par, r.pd, v.ncilax.data(), v.nciuax.data(), v.lax.data(), v.uax.data(),
                      0, 0, 2.0, &key, &lo, &up);
  EXPECT_EQ(key, KRV_BK_RA);
  EXPECT_EQ(lo, -0.5);
  EXPECT_EQ(up, 2.0);
  EXPECT_EQ(prslv_isimpliedfree(&r.par, r.pd, v.ncilax.data(), v.nciuax.data(), v.lax.data(),
                                v.uax.data(), 0, 0, 2.0),
            1);
  /* y's own bounds are not implied: x's infinite terms hide them */
  lo = up = 99;
  prslv_impliedbounds(&r.par, r.pd, v.ncilax.data(), v.nciuax.data(), v.lax.data(), v.uax.data(),
                      0, 1, 1.0, &key, &lo, &up);
  EXPECT_EQ(key, KRV_BK_FR);
  EXPECT_EQ(lo, 99);
  EXPECT_EQ(up, 99);
  EXPECT_EQ(prslv_isimpliedfree(&r.par, r.pd, v.ncilax.data(), v.nciuax.data(), v.lax.data(),
                                v.uax.data(), 0, 1, 1.0),
            0);
  /* an integer key is never implied free */
  r.W.bkx[0] = 6;
  EXPECT_EQ(prslv_isimpliedfree(&r.par, r.pd, v.ncilax.data(), v.nciuax.data(), v.lax.data(),
                                v.uax.data(), 0, 0, 2.0),
            0);
}

TEST_F(Init, ImpliedBoundsOfEverySign) {
  /* 1 <= 2x - y + z <= 6, x in [0, 2], y in [-1, 3], z >= 0 (open, then
   * with z <= 10) */
  for (int zup : {0, 1}) {
    Lp lp;
    lp.resize(1, 3);
    lp.bkc = {KRV_BK_RA};
    lp.blc = {1};
    lp.buc = {6};
    lp.bkx = {KRV_BK_RA, KRV_BK_RA, zup ? KRV_BK_RA : KRV_BK_LO};
    lp.blx = {0, -1, 0};
    lp.bux = {2, 3, zup ? 10 : INF};
    lp.cols[0] = {{0, 2}};
    lp.cols[1] = {{0, -1}};
    lp.cols[2] = {{0, 1}};
    PrsRun r;
    ASSERT_TRUE(r.make(mm, lp));
    Vecs v(mm, r);
    ASSERT_EQ(v.init(r), 0);
    EXPECT_EQ(v.lax[0], -3);
    EXPECT_EQ(v.uax[0], zup ? 15 : 5);
    EXPECT_EQ(v.nciuax[0], zup ? 0 : 1);
    struct Want {
      int key;
      double lo, up;
    };
    const Want open[] = {{KRV_BK_UP, 99, 4.5}, {KRV_BK_LO, -6, 99}, {KRV_BK_RA, -4, 9}};
    const Want closed[] = {{KRV_BK_RA, -5, 4.5}, {KRV_BK_RA, -6, 13}, {KRV_BK_RA, -4, 9}};
    const double a[] = {2, -1, 1};
    for (int j = 0; j < 3; ++j) {
      const Want &w = zup ? closed[j] : open[j];
      int key = -1;
      double lo = 99, up = 99;
      prslv_impliedbounds(&r.par, r.pd, v.ncilax.data(), v.nciuax.data(), v.lax.data(),
                          v.uax.data(), 0, j, a[j], &key, &lo, &up);
      EXPECT_EQ(key, w.key) << zup << " " << j;
      EXPECT_EQ(lo, w.lo) << zup << " " << j;
      EXPECT_EQ(up, w.up) << zup << " " << j;
    }
    /* a = 0 implies nothing */
    int key = -1;
    double lo = 99, up = 99;
    prslv_impliedbounds(&r.par, r.pd, v.ncilax.data(), v.nciuax.data(), v.lax.data(),
                        v.uax.data(), 0, 2, 0.0, &key, &lo, &up);
    EXPECT_EQ(key, KRV_BK_FR);
  }
  /* 2 <= x <= 2 + 1e-9 with x in [0, 5]: implied within tolx, FX */
  Lp lp;
  lp.resize(1, 1);
  lp.bkc = {KRV_BK_RA};
  lp.blc = {2};
  lp.buc = {2 + 1e-9};
  lp.bkx = {KRV_BK_RA};
  lp.blx = {0};
  lp.bux = {5};
  lp.cols[0] = {{0, 1}};
  PrsRun r;
  ASSERT_TRUE(r.make(mm, lp));
  r.par.usesimple = 0;
  Vecs v(mm, r);
  ASSERT_EQ(v.init(r), 0);
  int key = -1;
  double lo = 99, up = 99;
  prslv_impliedbounds(&r.par, r.pd, v.ncilax.data(), v.nciuax.data(), v.lax.data(), v.uax.data(),
                      0, 0, 1.0, &key, &lo, &up);
  EXPECT_EQ(key, KRV_BK_FX);
  EXPECT_EQ(lo, 2);
  EXPECT_EQ(up, 2 + 1e-9);
}

TEST_F(Init, ActivityTestOfARow) {
  Lp lp;
  lp.resize(1, 1);
  lp.bkc = {KRV_BK_RA};
  lp.blc = {1};
  lp.buc = {5};
  PrsRun r;
  ASSERT_TRUE(r.make(mm, lp));
  struct Case {
    int ncil, nciu;
    double lax, uax;
    int ok, lower;
  };
  const double t = r.par.tolx;
  const Case cases[] = {
      {0, 0, 0.0, 0.5, 0, 1},          {0, 0, 0.0, 1 - t / 2, 1, -3}, {0, 1, 0.0, 0.5, 1, -3},
      {0, 0, 5 + 2 * t, 9.0, 0, 0},   {1, 0, 5 + 2 * t, 9.0, 1, -3}, {0, 0, 5 + t / 2, 9, 1, -3},
      {0, 0, 6.0, 0.5, 0, 1}, /* the lower bound is tested first */
  };
  for (const Case &c : cases) {
    int32_t ncil = c.ncil, nciu = c.nciu;
    double la = c.lax, ua = c.uax;
    int lower = -3;
    EXPECT_EQ(prslv_chkconact(&r.par, r.pd, &ncil, &nciu, &la, &ua, 0, &lower), c.ok)
        << c.lax << " " << c.uax;
    EXPECT_EQ(lower, c.lower);
  }
}

TEST_F(Init, NearlyFixedRowsAndColumnsBecomeFixed) {
  Lp lp;
  lp.resize(3, 3);
  lp.bkc = {KRV_BK_RA, KRV_BK_RA, KRV_BK_LO};
  lp.blc = {2, 2, 0};
  lp.buc = {2 + 1e-9, 2 + 1e-7, INF};
  lp.bkx = {KRV_BK_RA, KRV_BK_RA, KRV_BK_FX};
  lp.blx = {1, 1, 4};
  lp.bux = {1 + 5e-9, 2, 4};
  lp.cols[0] = {{0, 1}, {2, 2}};
  lp.cols[1] = {{0, 1}, {1, 1}};
  lp.cols[2] = {};
  PrsRun r;
  ASSERT_TRUE(r.make(mm, lp));
  Vecs v(mm, r);
  ASSERT_EQ(v.init(r), 0);
  auto recs = r.records();
  ASSERT_EQ(recs.size(), 2u); /* the column without entries keeps its key */
  EXPECT_EQ(recs[1].type, RT_CONFIX);
  EXPECT_EQ(recs[1].I, (std::vector<int32_t>{0, KRV_BK_RA}));
  EXPECT_EQ(recs[1].D, (std::vector<double>{2, 2 + 1e-9}));
  EXPECT_EQ(r.W.bkc[0], KRV_BK_FX);
  EXPECT_EQ(r.W.bkc[1], KRV_BK_RA);
  EXPECT_EQ(recs[0].type, RT_VARFIX);
  EXPECT_EQ(recs[0].I, (std::vector<int32_t>{0, KRV_BK_RA, 0, 2, 2}));
  EXPECT_EQ(recs[0].D, (std::vector<double>{1, 1 + 5e-9, 1, 2}));
  EXPECT_EQ(r.W.bkx[0], KRV_BK_FX);
  EXPECT_EQ(r.W.blx[0], 1);
  EXPECT_EQ(r.W.bux[0], 1);
  /* the fixed column's value left its rows */
  EXPECT_EQ(r.W.blc[0], 1);
  EXPECT_EQ(r.W.buc[0], 1);
  EXPECT_EQ(r.W.blc[2], -2);
  EXPECT_EQ(v.connz, (std::vector<int32_t>{1, 1, 0}));
  EXPECT_EQ(v.varnz, (std::vector<int32_t>{0, 2, 0}));
  /* without simple presolve nothing of this happens */
  PrsRun q;
  ASSERT_TRUE(q.make(mm, lp));
  q.par.usesimple = 0;
  Vecs w(mm, q);
  ASSERT_EQ(w.init(q), 0);
  EXPECT_EQ(q.pd->numrec, 0);
  EXPECT_EQ(q.W.bkc, lp.bkc);
}

/* Rows LO, FR (with cost), RA crossing by more than tolx, UP; columns LO,
 * RA, FX. */
Lp crossingLp(bool rowcross, bool colcross) {
  Lp lp;
  lp.resize(4, 3);
  lp.bkc = {KRV_BK_LO, KRV_BK_FR, KRV_BK_RA, KRV_BK_UP};
  lp.blc = {1, -INF, rowcross ? 3.0 : 1.0, -INF};
  lp.buc = {INF, INF, 1, 6};
  lp.cc = {0, 2, 0, 0};
  lp.bkx = {KRV_BK_LO, KRV_BK_RA, KRV_BK_FX};
  lp.blx = {0, colcross ? 2 + 1e-6 : -1, 1.5};
  lp.bux = {INF, 2, 1.5};
  lp.c = {1, -1, 3};
  lp.cols[0] = {{0, 1}, {1, 1}, {2, 1}};
  lp.cols[1] = {{0, 2}, {2, -1}, {3, 1}};
  lp.cols[2] = {{1, 4}, {3, 1}};
  return lp;
}

TEST_F(Init, CrossingBoundsGiveACertificate) {
  for (int which : {0, 1}) {
    SCOPED_TRACE(which == 0 ? "row" : "column");
    PrsRun r;
    ASSERT_TRUE(r.make(mm, crossingLp(which == 0, which == 1)));
    ASSERT_EQ(r.reduce(), 0);
    EXPECT_EQ(r.st.prosta, KRV_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(r.sol.itr.prosta, KRV_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(r.sol.itr.solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
    EXPECT_EQ(r.sol.bas.prosta, KRV_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(r.sol.bas.solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
    if (which == 0) {
      EXPECT_EQ(r.itr.skc[2], KRV_SK_INF);
      EXPECT_EQ(r.itr.slc[2], 1.0);
      EXPECT_EQ(r.itr.suc[2], 1.0);
    } else {
      EXPECT_EQ(r.itr.skx[1], KRV_SK_INF);
      EXPECT_EQ(r.bas.skx[1], KRV_SK_INF);
    }
    /* the other keys by their bounds */
    EXPECT_EQ(r.itr.skc[0], KRV_SK_LOW);
    EXPECT_EQ(r.itr.skc[1], KRV_SK_SUPBAS);
    EXPECT_EQ(r.itr.skc[3], KRV_SK_UPR);
    EXPECT_EQ(r.itr.skx[2], KRV_SK_FIX);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.bas.skc[i], KRV_SK_BAS);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(r.basis[i].kind, OPT_BAS_CON);
      EXPECT_EQ(r.basis[i].index, i);
    }
    /* the report stops the clean-up: only the equality row [1, 1] of the
     * column case comes before it */
    EXPECT_EQ(r.pd->numrec, which == 0 ? 2 : 3);
    for (Sol *s : {&r.itr, &r.bas}) prsrun::expectCertificate(mm, r.O, *s);
    /* postsolve hands the certificate back unchanged in the problem's terms */
    Sol s = r.itr;
    ASSERT_EQ(prstest::postsolve(r.par, r.pd, &r.st, KRV_SOL_STA_PRIM_INFEAS_CER, s), 0);
    prsrun::expectCertificate(mm, r.O, s);
  }
}

/* Every column fixed: rows LO, RA, FR with cost, UP, FX and an empty FR
 * row, all holding at the fixed values unless violate says otherwise. */
Lp fixedLp(bool violate) {
  Lp lp;
  lp.resize(6, 4);
  lp.bkx = {KRV_BK_FX, KRV_BK_FX, KRV_BK_FX, KRV_BK_FX};
  lp.blx = lp.bux = {1, -2, 0.5, 3};
  lp.c = {1, -1, 2, 0.25};
  lp.cols[0] = {{0, 1}, {1, 2}, {2, 1}, {4, 1}};
  lp.cols[1] = {{0, 1}, {2, -2}, {3, 1}};
  lp.cols[2] = {{1, 4}, {3, 2}, {4, 2}};
  lp.cols[3] = {{0, 1}, {2, 1}};
  /* activities: r0 = 1 - 2 + 3 = 2, r1 = 2 + 2 = 4, r2 = 1 + 4 + 3 = 8,
   * r3 = -2 + 1 = -1, r4 = 1 + 1 = 2 */
  lp.bkc = {KRV_BK_LO, KRV_BK_RA, KRV_BK_FR, KRV_BK_UP, KRV_BK_FX, KRV_BK_FR};
  lp.blc = {violate ? 2.5 : 1, 3, -INF, -INF, 2, -INF};
  lp.buc = {INF, 4 + 1e-9, INF, -1, 2, INF};
  lp.cc = {0.5, -1, 2, 0, 1, 3};
  return lp;
}

TEST_F(Init, AllFixedIsSolvedWithoutTheOptimizer) {
  for (int simple : {0, 1}) {
    SCOPED_TRACE(simple);
    PrsRun r;
    ASSERT_TRUE(r.make(mm, fixedLp(false)));
    r.par.usesimple = simple;
    ASSERT_EQ(r.reduce(), 0);
    EXPECT_EQ(r.st.prosta, KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(r.sol.itr.prosta, KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(r.sol.itr.solsta, KRV_SOL_STA_OPTIMAL);
    EXPECT_EQ(r.sol.bas.prosta, KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
    EXPECT_EQ(r.sol.bas.solsta, KRV_SOL_STA_OPTIMAL);
    const Lp &O = r.O;
    std::vector<double> y(O.m), act = O.times(O.blx);
    for (int i = 0; i < O.m; ++i) y[i] = -O.cc[i];
    for (int j = 0; j < O.n; ++j) {
      /* c - A'y of the presolved problem: the fixed columns left A (on),
       * the free rows' costs went to the columns */
      double s = r.W.c[j];
      if (!simple)
        for (auto &e : O.cols[j])
          if (O.bkc[e.first] != KRV_BK_FR) s -= e.second * y[e.first];
      EXPECT_EQ(r.itr.skx[j], KRV_SK_FIX);
      EXPECT_EQ(r.itr.xx[j], O.blx[j]);
      EXPECT_NEAR(r.itr.slx[j], std::max(s, 0.0), 1e-13) << j;
      EXPECT_NEAR(r.itr.sux[j], std::max(-s, 0.0), 1e-13) << j;
      EXPECT_EQ(r.bas.skx[j], KRV_SK_FIX);
      EXPECT_EQ(r.bas.xx[j], O.blx[j]);
      EXPECT_NEAR(r.bas.slx[j], std::max(s, 0.0), 1e-13) << j;
      EXPECT_NEAR(r.bas.sux[j], std::max(-s, 0.0), 1e-13) << j;
    }
    for (int i = 0; i < O.m; ++i) {
      EXPECT_EQ(r.itr.skc[i], KRV_SK_SUPBAS);
      EXPECT_EQ(r.itr.y[i], y[i]);
      EXPECT_EQ(r.itr.slc[i], 0.0);
      EXPECT_EQ(r.itr.suc[i], 0.0);
      EXPECT_EQ(r.bas.skc[i], KRV_SK_BAS);
      EXPECT_EQ(r.bas.y[i], y[i]);
      EXPECT_EQ(r.bas.xc[i], r.itr.xc[i]);
      EXPECT_EQ(r.xb[i], r.itr.xc[i]);
      EXPECT_EQ(r.basis[i].kind, OPT_BAS_CON);
      EXPECT_EQ(r.basis[i].index, i);
      /* without the simple passes the presolved rows are the problem's:
       * xc = A xx; with them the fixed columns left the rows */
      if (O.bkc[i] != KRV_BK_FR) {
        EXPECT_NEAR(r.itr.xc[i], simple ? 0.0 : act[i], 1e-13) << i;
      }
    }
    /* the records: the freed row (presolve off), or the fixed columns and
     * the nearly fixed row (on) */
    EXPECT_EQ(r.pd->numrec, simple ? 2 + 4 : 2 + 1);
    /* postsolved: the problem's activities, free rows included, and the
     * optimality conditions of the problem */
    for (Sol *s0 : {&r.itr}) {
      Sol s = *s0;
      ASSERT_EQ(prstest::postsolve(r.par, r.pd, &r.st, KRV_SOL_STA_OPTIMAL, s), 0);
      for (int i = 0; i < O.m; ++i) EXPECT_NEAR(s.xc[i], act[i], 1e-13) << i;
      for (int j = 0; j < O.n; ++j) EXPECT_EQ(s.xx[j], O.blx[j]);
      const auto k = lpfix::kkt(O, s.xc.data(), s.xx.data(), s.y.data(), s.slc.data(),
                                s.suc.data(), s.slx.data(), s.sux.data());
      EXPECT_LE(k.primal, 1e-8);
      EXPECT_LE(k.dual, 1e-12);
      EXPECT_LE(k.compl_, 1e-8);
      auto ms = prsrun::measures(mm, r.O, KRV_SOL_STA_OPTIMAL, s);
      EXPECT_NEAR(ms.pobj, ms.dobj, 1e-12 * (1 + std::fabs(ms.pobj)));
    }
  }
}

TEST_F(Init, AllFixedWithAViolatedRowIsInfeasible) {
  for (int simple : {0, 1}) {
    SCOPED_TRACE(simple);
    PrsRun r;
    ASSERT_TRUE(r.make(mm, fixedLp(true)));
    r.par.usesimple = simple;
    ASSERT_EQ(r.reduce(), 0);
    EXPECT_EQ(r.st.prosta, KRV_PRO_STA_PRIM_INFEAS);
    EXPECT_EQ(r.sol.itr.solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
    EXPECT_EQ(r.sol.bas.solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
    EXPECT_EQ(r.itr.y[0], 1.0);
    EXPECT_EQ(r.itr.slc[0], 1.0);
    EXPECT_EQ(r.itr.skc[0], KRV_SK_LOW);
    for (int i = 0; i < r.O.m; ++i) {
      EXPECT_EQ(r.bas.skc[i], KRV_SK_BAS);
      EXPECT_EQ(r.basis[i].index, i);
    }
    if (!simple) {
      /* the presolved problem is the problem: the certificate holds as is */
      for (Sol *s : {&r.itr, &r.bas}) prsrun::expectCertificate(mm, r.O, *s);
    }
    Sol s = r.itr;
    ASSERT_EQ(prstest::postsolve(r.par, r.pd, &r.st, KRV_SOL_STA_PRIM_INFEAS_CER, s), 0);
    prsrun::expectCertificate(mm, r.O, s);
  }
}

/* A host nonlinear structure: the objective uses columns 1 and 2; row 0
 * is nonlinear in column 0; row 1 (free, cost 0) in column 3; row 2 asks
 * for failure when fail is set. */
struct Nl {
  bool fail = false;
  static int func(void *h, int *numgrdobjnz, int *grdobjsub, int i, int *convali,
                  int *grdconinz, int *grdconisub, int, int, const int *, int, int *, int *,
                  int *) {
    const Nl *nl = static_cast<Nl *>(h);
    if (i == 3) {
      *numgrdobjnz = 2;
      if (grdobjsub) grdobjsub[0] = 1, grdobjsub[1] = 2;
      return 0;
    }
    if (i == 2 && nl->fail) return 17;
    *convali = i <= 1;
    *grdconinz = i <= 1;
    if (grdconisub && i <= 1) grdconisub[0] = i == 0 ? 0 : 3;
    return 0;
  }
};

TEST_F(Init, LinearFlagsAndProblemKind) {
  Lp lp;
  lp.resize(3, 5);
  lp.bkc = {KRV_BK_LO, KRV_BK_FR, KRV_BK_UP};
  lp.blc = {0, -INF, -INF};
  lp.buc = {INF, INF, 1};
  lp.bkx.assign(5, KRV_BK_LO);
  lp.blx.assign(5, 0.0);
  for (int j = 0; j < 5; ++j) lp.cols[j] = {{j % 3, 1.0}};
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    PrsRun r;
    ASSERT_TRUE(r.make(mm, lp));
    Nl nl;
    nl.fail = fail;
    r.pd->nlhandle = &nl;
    r.pd->nlstructfunc = Nl::func;
    /* a cone over column 4 */
    int32_t cb = 0, ce = 1, sub = 4;
    r.pd->numcone = 1;
    r.pd->conestart = &cb;
    r.pd->coneend = &ce;
    r.pd->conesub = &sub;
    Vecs v(mm, r);
    EXPECT_EQ(v.init(r), fail ? 11 : 0);
    EXPECT_EQ(r.st.probkind, 5);
    EXPECT_EQ(v.conlin, (std::vector<int32_t>{0, 0, 1}));
    /* the free row without cost leaves column 3 linear */
    EXPECT_EQ(v.varlin, (std::vector<int32_t>{0, 0, 0, 1, 0}));
    EXPECT_EQ(r.pd->numrec, 0);
    r.pd->numcone = 0;
  }
  /* the driver ends with 11 after the closing step */
  PrsRun r;
  ASSERT_TRUE(r.make(mm, lp));
  Nl nl;
  nl.fail = true;
  r.pd->nlhandle = &nl;
  r.pd->nlstructfunc = Nl::func;
  EXPECT_EQ(r.reduce(), 11);
  EXPECT_EQ(r.st.nzafter, 5);
}

TEST_F(Init, QuadraticTermsSetTheKind) {
  Lp lp;
  lp.resize(2, 3);
  lp.bkc = {KRV_BK_FR, KRV_BK_UP};
  lp.blc = {-INF, -INF};
  lp.buc = {INF, 4};
  lp.bkx.assign(3, KRV_BK_LO);
  lp.blx.assign(3, 0.0);
  for (int j = 0; j < 3; ++j) lp.cols[j] = {{1, 1.0}};
  /* store: objective (0,0); row 0 (1,1); row 1 (2,2) */
  std::vector<int32_t> qi = {0, 1, 2}, qj = {0, 1, 2};
  std::vector<double> qv = {1, 1, 1};
  struct Case {
    bool obj, row0, row1;
    double cc0;
    int kind;
    std::vector<int32_t> varlin;
  };
  const Case cases[] = {{true, false, false, 0, 2, {0, 1, 1}},
                        {false, true, false, 0, 1, {1, 1, 1}},
                        {false, true, false, 1, 2, {1, 0, 1}},
                        {false, false, true, 0, 3, {1, 1, 0}}};
  for (const Case &c : cases) {
    PrsRun r;
    ASSERT_TRUE(r.make(mm, lp));
    r.W.cc[0] = c.cc0;
    std::vector<int32_t> qb = {1, 2}, qe = {c.row0 ? 2 : 1, c.row1 ? 3 : 2};
    r.pd->qoptrb = 0;
    r.pd->qoptre = c.obj ? 1 : 0;
    r.pd->qcptrb = qb.data();
    r.pd->qcptre = qe.data();
    r.pd->qsubi = qi.data();
    r.pd->qsubj = qj.data();
    r.pd->qval = qv.data();
    Vecs v(mm, r);
    ASSERT_EQ(v.init(r), 0);
    EXPECT_EQ(r.st.probkind, c.kind);
    EXPECT_EQ(v.varlin, c.varlin);
  }
}

TEST_F(Init, StatisticsBeforeAndAfter) {
  PrsRun r;
  ASSERT_TRUE(r.make(mm, crossingLp(false, false)));
  r.st.elimruns = r.st.lindepnum = 7;
  ASSERT_EQ(r.reduce(), 0);
  const prsstat &st = r.st;
  EXPECT_EQ(st.elimruns, 0);
  EXPECT_EQ(st.lindepnum, 0);
  EXPECT_EQ(st.conbefore.total, 4);
  EXPECT_EQ(st.conbefore.nlower, 1);
  EXPECT_EQ(st.conbefore.nfree, 1);
  EXPECT_EQ(st.conbefore.nranged, 1);
  EXPECT_EQ(st.conbefore.nupper, 1);
  EXPECT_EQ(st.varbefore.nfixed, 1);
  EXPECT_EQ(st.varbefore.nranged, 1);
  EXPECT_EQ(st.nzbefore, 8);
  /* the fixed column and the free row left A */
  EXPECT_EQ(st.nzafter, 5);
  EXPECT_EQ(st.conafter.nfree, 1);
  EXPECT_EQ(st.varafter.nfixed, 1);
  /* key 5 counts as lower, 6 and 7 as ranged */
  int32_t keys[] = {0, 1, 2, 3, 4, 5, 6, 7};
  prsclass c;
  prslv_countkeys(8, keys, &c);
  EXPECT_EQ(c.total, 8);
  EXPECT_EQ(c.nlower, 2);
  EXPECT_EQ(c.nupper, 1);
  EXPECT_EQ(c.nfixed, 1);
  EXPECT_EQ(c.nfree, 1);
  EXPECT_EQ(c.nranged, 3);
}

}  // namespace
