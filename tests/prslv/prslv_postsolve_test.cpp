/* The interior postsolve on hand-made records: the driver's results,
 * failures and fatal reports, and each handler against values worked out by
 * hand. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "prslv_support.h"
#include "support/capture.h"
#include "support/memman_fixture.h"

namespace {

using namespace prstest;

class Post : public testalloc::MemmanFixture {
 protected:
  void TearDown() override {
    if (pd) emptyStack(pd);
    prslv_free(&pd);
    testalloc::MemmanFixture::TearDown();
  }
  void setup(int m, int n) {
    p.resize(m, n);
    s.resize(m, n);
  }
  void make() {
    pd = makeOver(mm, p);
    ASSERT_NE(pd, nullptr);
  }
  void add(int type, std::vector<int32_t> I, std::vector<double> D) {
    Rec r;
    r.type = type;
    r.I = std::move(I);
    r.D = std::move(D);
    push(pd, r);
  }
  int run(int solsta = KRV_SOL_STA_OPTIMAL) {
    const Prob before = p;
    const int numrec = pd->numrec, itop = pd->istktop, rtop = pd->rstktop;
    bool blk = false;
    for (int k = 0; k < numrec; ++k) blk = blk || pd->istk[pd->maxistk - 1 - k] == RT_BLKFIX;
    const long calls = testalloc::calls();
    const int r = postsolve(par, pd, &st, solsta, s, &w);
    /* the working copies live in the caller's work: only a block undo
     * allocates */
    if (!blk) {
      EXPECT_EQ(testalloc::calls(), calls);
    }
    /* the work object and the problem it points at stay as they were */
    EXPECT_TRUE(p == before);
    EXPECT_EQ(pd->numrec, numrec);
    EXPECT_EQ(pd->istktop, itop);
    EXPECT_EQ(pd->rstktop, rtop);
    return r;
  }
  Prob p;
  Sol s;
  prsdat *pd = nullptr;
  prslvpar par = defaultPar();
  prsstat st{};
  Work w;
};

/* ---- driver ---- */

TEST_F(Post, EmptyStackMakesTheCopiesAndStoresTheTime) {
  setup(2, 3);
  p.bkc = {KRV_BK_LO, KRV_BK_FR};
  p.blc = {1.0, -BIG};
  p.cc = {0.25, 0.5};
  p.bkx = {KRV_BK_RA, KRV_BK_LO, KRV_BK_FX};
  p.blx = {-1.0, 0.0, 2.0};
  p.bux = {1.0, BIG, 2.0};
  p.cx = {3.0, -1.0, 0.0};
  make();
  s.xc = {5.0, 7.0};
  s.xx = {0.5, 1.0, 2.0};
  st.tmepostsolve = -1;
  EXPECT_EQ(run(), 0);
  EXPECT_GE(st.tmepostsolve, 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(w.bkc(i), p.bkc[i]);
    EXPECT_EQ(w.blc(i), p.blc[i]);
    EXPECT_EQ(w.buc(i), p.buc[i]);
    EXPECT_EQ(w.cc(i), p.cc[i]);
  }
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(w.bkx(j), p.bkx[j]);
    EXPECT_EQ(w.blx(j), p.blx[j]);
    EXPECT_EQ(w.bux(j), p.bux[j]);
    EXPECT_EQ(w.cx(j), p.cx[j]);
  }
  /* a free row of the presolved problem is empty there: its activity
   * starts from 0 */
  EXPECT_EQ(s.xc[0], 5.0);
  EXPECT_EQ(s.xc[1], 0.0);
  EXPECT_EQ(s.xx[0], 0.5);
}

TEST_F(Post, TraceLinesFromLogLevelTwo) {
  setup(1, 1);
  make();
  add(RT_CONFIXLO, {0, KRV_BK_LO}, {1.0});
  par.loglevel = 1;
  EXPECT_EQ(captured([&] { run(); }), "");
  par.loglevel = 2;
  const std::string out = captured([&] { run(); });
  EXPECT_TRUE(::testing::internal::RE::FullMatch(
      out, "--- BEGIN Postsolve\n--- END Postsolve \\[0\\]\\[[0-9]+\\.[0-9][0-9]\\]\n"))
      << out;
}

TEST_F(Post, TooLittleWorkChangesNothing) {
  setup(2, 3);
  p.bkc = {KRV_BK_FR, KRV_BK_FR};
  make();
  add(RT_CONFIXLO, {0, KRV_BK_LO}, {1.0});
  s.xc = {4.0, 5.0};
  s.skc = {1, 2};
  const Sol before = s;
  struct Case {
    int isize, dsize, want;
  };
  const int mn = 5;
  for (Case c : {Case{2 * mn - 1, 3 * mn + 3, 3}, Case{2 * mn, 3 * mn + 3 - 1, 2},
                 Case{2 * mn - 1, 3 * mn + 3 - 1, 3}}) {
    std::vector<int32_t> iw(c.isize + 1);
    std::vector<double> dw(c.dsize + 1);
    st.tmepostsolve = -1;
    EXPECT_EQ(prslv_postsolve(&par, pd, &st, KRV_SOL_STA_OPTIMAL, s.skc.data(), s.skx.data(),
                              s.xc.data(), s.xx.data(), s.y.data(), s.slc.data(), s.suc.data(),
                              s.slx.data(), s.sux.data(), c.isize, iw.data(), c.dsize,
                              dw.data()),
              c.want);
    EXPECT_TRUE(s == before);
    EXPECT_GE(st.tmepostsolve, 0);
  }
  /* exactly 2(m+n) ints and 3(m+n) + n doubles are enough */
  std::vector<int32_t> iw(2 * mn);
  std::vector<double> dw(3 * mn + 3);
  EXPECT_EQ(prslv_postsolve(&par, pd, &st, KRV_SOL_STA_OPTIMAL, s.skc.data(), s.skx.data(),
                            s.xc.data(), s.xx.data(), s.y.data(), s.slc.data(), s.suc.data(),
                            s.slx.data(), s.sux.data(), 2 * mn, iw.data(), 3 * mn + 3,
                            dw.data()),
            0);
  EXPECT_EQ(s.skc[0], KRV_SK_LOW);
}

TEST_F(Post, WorkSizesAndFactors) {
  setup(3, 5);
  make();
  int isz = 0, dsz = 0;
  prslv_postwsze(pd, &isz, &dsz);
  EXPECT_EQ(isz, 15 * 3 + 4 * 5 + 2);
  EXPECT_EQ(dsz, 3 * 8 + 12);
  struct Case {
    int solsta;
    double pf, df;
  };
  const Case cases[] = {
      {KRV_SOL_STA_UNKNOWN, 1, 1},       {KRV_SOL_STA_OPTIMAL, 1, 1},
      {KRV_SOL_STA_PRIM_FEAS, 1, 0},     {KRV_SOL_STA_DUAL_FEAS, 0, 1},
      {KRV_SOL_STA_PRIM_AND_DUAL_FEAS, 1, 1}, {KRV_SOL_STA_PRIM_INFEAS_CER, 0, 0},
      {KRV_SOL_STA_DUAL_INFEAS_CER, 0, 0}, {KRV_SOL_STA_NEAR_OPTIMAL, 1, 1},
      {KRV_SOL_STA_NEAR_PRIM_FEAS, 1, 0}, {KRV_SOL_STA_NEAR_DUAL_FEAS, 0, 1},
      {KRV_SOL_STA_NEAR_PRIM_AND_DUAL_FEAS, 1, 1}};
  std::vector<int32_t> iw(isz);
  std::vector<double> dw(dsz);
  for (const Case &c : cases) {
    double cfix, pf = -1, df = -1, *cc, *cx, *blc, *buc, *blx, *bux, *drest;
    int32_t *bkc, *bkx, *irest;
    int isize, dsize, icur, rcur;
    ASSERT_EQ(prslv_postsetup(pd, c.solsta, isz, iw.data(), dsz, dw.data(), &cfix, &cc, &cx,
                              &bkc, &blc, &buc, &bkx, &blx, &bux, &isize, &irest, &dsize,
                              &drest, &pf, &df, &icur, &rcur),
              0);
    EXPECT_EQ(pf, c.pf) << c.solsta;
    EXPECT_EQ(df, c.df) << c.solsta;
    EXPECT_EQ(irest, iw.data() + 16);
    EXPECT_EQ(isize, isz - 16);
    EXPECT_EQ(drest, dw.data() + 24);
    EXPECT_EQ(dsize, dsz - 24);
    EXPECT_EQ(bkx, iw.data() + 3);
    EXPECT_EQ(cx, dw.data() + 19);
  }
  /* m = n = 0 */
  prsdat *pz = prslv_make(mm, nullptr, 0, 0, 5);
  ASSERT_NE(pz, nullptr);
  prslv_postwsze(pz, &isz, &dsz);
  EXPECT_EQ(isz, 2);
  EXPECT_EQ(dsz, 0);
  prslv_free(&pz);
}

TEST_F(Post, SetUpTakesExactlyTheCopiesAndSetsTheCursorsFirst) {
  /* m = 2, n = 3 with two records: copies of 2(m+n) ints and 3(m+n) + n
   * doubles are enough; one less of either gives 3 (ints first) or 2 */
  setup(2, 3);
  p.cx = {1.5, -2, 3};
  p.bkx = {KRV_BK_LO, KRV_BK_FR, KRV_BK_LO};
  p.blx = {0, -BIG, 1};
  make();
  add(RT_CONFIXLO, {0, KRV_BK_LO}, {1.0});
  add(RT_CONFIX, {1, KRV_BK_RA}, {0.0, 2.0});
  const int mn = 5, ni = 2 * mn, nd = 3 * mn + 3;
  struct Case {
    int isize, dsize, want;
  };
  for (Case c : {Case{ni, nd, 0}, Case{ni - 1, nd, 3}, Case{ni, nd - 1, 2}, Case{ni - 1, nd - 1, 3}}) {
    SCOPED_TRACE(std::to_string(c.isize) + " " + std::to_string(c.dsize));
    std::vector<int32_t> iw(ni, -7);
    std::vector<double> dw(nd, -7.0);
    double cfix = -1, pf = -1, df = -1, *cc = nullptr, *cx = nullptr, *blc = nullptr,
           *buc = nullptr, *blx = nullptr, *bux = nullptr, *drest = nullptr;
    int32_t *bkc = nullptr, *bkx = nullptr, *irest = nullptr;
    int isize = -1, dsize = -1, icur = -1, rcur = -1;
    EXPECT_EQ(prslv_postsetup(pd, KRV_SOL_STA_OPTIMAL, c.isize, iw.data(), c.dsize, dw.data(),
                              &cfix, &cc, &cx, &bkc, &blc, &buc, &bkx, &blx, &bux, &isize, &irest,
                              &dsize, &drest, &pf, &df, &icur, &rcur),
              c.want);
    EXPECT_EQ(icur, pd->istktop);
    EXPECT_EQ(rcur, pd->rstktop);
    EXPECT_GT(icur, 0);
    if (c.want != 0) {
      EXPECT_EQ(bkc, nullptr);
      EXPECT_EQ(iw, std::vector<int32_t>(ni, -7));
      EXPECT_EQ(dw, std::vector<double>(nd, -7.0));
      continue;
    }
    EXPECT_EQ(std::vector<int32_t>(bkc, bkc + 2), p.bkc);
    EXPECT_EQ(std::vector<int32_t>(bkx, bkx + 3), p.bkx);
    EXPECT_EQ(std::vector<double>(cx, cx + 3), p.cx);
    EXPECT_EQ(isize, 0);
    EXPECT_EQ(dsize, 3);
    EXPECT_EQ(irest, iw.data() + ni);
    EXPECT_EQ(drest, dw.data() + 3 * mn);
    EXPECT_EQ(pf, 1.0);
    EXPECT_EQ(df, 1.0);
  }
  /* m = n = 0: nothing to copy, and result 0 with no work at all */
  prsdat *pz = prslv_make(mm, nullptr, 0, 0, 5);
  ASSERT_NE(pz, nullptr);
  int isz = -1, dsz = -1;
  prslv_postwsze(pz, &isz, &dsz);
  EXPECT_EQ(isz, 2);
  EXPECT_EQ(dsz, 0);
  int32_t iw0[2];
  double cfix, pf, df, *cc, *cx, *blc, *buc, *blx, *bux, *drest;
  int32_t *bkc, *bkx, *irest;
  int isize, dsize, icur = -1, rcur = -1;
  EXPECT_EQ(prslv_postsetup(pz, KRV_SOL_STA_DUAL_INFEAS_CER, 2, iw0, 0, nullptr, &cfix, &cc, &cx,
                            &bkc, &blc, &buc, &bkx, &blx, &bux, &isize, &irest, &dsize, &drest,
                            &pf, &df, &icur, &rcur),
            0);
  EXPECT_EQ(icur, 0);
  EXPECT_EQ(rcur, 0);
  EXPECT_EQ(pf, 0.0);
  EXPECT_EQ(df, 0.0);
  prslv_free(&pz);
}

TEST_F(Post, SolutionStatusWithoutFactorsIsFatal) {
  setup(1, 1);
  make();
  for (int bad : {KRV_SOL_STA_INTEGER_OPTIMAL, 12, -1}) {
    EXPECT_EXIT(
        {
          dup2(2, 1);
          postsolve(par, pd, &st, bad, s);
        },
        ::testing::ExitedWithCode(1),
        "Modul: unreduce\nProc\\.: prslv_postsetup\nLine : [0-9]+\nMes\\. : solsta=" +
            std::to_string(bad));
  }
}

TEST_F(Post, StoredTypeTwentyIsFatal) {
  setup(1, 1);
  make();
  add(RT_CONFIXLO, {0, KRV_BK_LO}, {1.0});
  pd->istk[pd->maxistk - 1] = 20;
  EXPECT_EXIT(
      {
        dup2(2, 1);
        postsolve(par, pd, &st, KRV_SOL_STA_OPTIMAL, s);
      },
      ::testing::ExitedWithCode(1), "Mes\\. : Unknown reduction type rtype=20");
}

TEST_F(Post, AContradictionStopsTheReplayAfterItsRecord) {
  setup(3, 1);
  p.bkc = {KRV_BK_FX, KRV_BK_FR, KRV_BK_FX};
  p.blc = {2.0, -BIG, 5.0};
  p.buc = {2.0, BIG, 5.0};
  p.bkx = {KRV_BK_FX};
  p.blx = p.bux = {1.0};
  make();
  add(RT_CONFIXLO, {0, KRV_BK_RA}, {2.0});  /* oldest: not undone */
  add(RT_CONSIN, {1, 0, KRV_BK_FX, KRV_BK_FX, KRV_BK_FX}, {3, 3, 1, 1, 3.0});
  add(RT_CONFIXUP, {2, KRV_BK_RA}, {5.0});  /* newest: undone */
  s.skx = {KRV_SK_FIX};
  s.xx = {1.0};
  s.skc = {KRV_SK_FIX, KRV_SK_SUPBAS, KRV_SK_FIX};
  st.tmepostsolve = -1;
  EXPECT_EQ(run(), 24);
  EXPECT_GE(st.tmepostsolve, 0);
  EXPECT_EQ(s.skc[2], KRV_SK_UPR);
  EXPECT_EQ(w.bkc(2), KRV_BK_RA);
  /* the contradicting record is finished */
  EXPECT_EQ(s.xc[1], 3.0);
  EXPECT_EQ(w.bkc(1), KRV_BK_FX);
  EXPECT_EQ(s.skc[0], KRV_SK_FIX);
  EXPECT_EQ(w.bkc(0), KRV_BK_FX);
}

/* ---- constraints fixed, freed, fixed at a bound; relaxed bounds ---- */

TEST_F(Post, FixedConstraintGoesToTheSideItsDualAllows) {
  setup(2, 0);
  p.bkc = {KRV_BK_FX, KRV_BK_FX};
  p.blc = p.buc = {2.0, 1.0};
  make();
  add(RT_CONFIX, {0, KRV_BK_LO}, {2.0, BIG});
  add(RT_CONFIX, {1, KRV_BK_RA}, {1.0, 6.0});
  s.slc = {1.0, 1.0};
  s.suc = {3.0, 3.0};
  s.xc = {9.0, 9.0};
  EXPECT_EQ(run(), 0);
  /* slc < suc, but LO has no upper side */
  EXPECT_EQ(s.skc[0], KRV_SK_LOW);
  EXPECT_EQ(s.xc[0], 2.0);
  EXPECT_EQ(s.skc[1], KRV_SK_UPR);
  EXPECT_EQ(s.xc[1], 6.0);
  EXPECT_EQ(w.bkc(0), KRV_BK_LO);
  EXPECT_EQ(w.buc(0), BIG);
  EXPECT_EQ(w.bkc(1), KRV_BK_RA);
  EXPECT_EQ(s.slc[1], 1.0);
  EXPECT_EQ(s.suc[1], 3.0);
  /* a certificate takes no bound values: xc = 0 on either side */
  s.xc = {9.0, 9.0};
  EXPECT_EQ(run(KRV_SOL_STA_PRIM_INFEAS_CER), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_LOW);
  EXPECT_EQ(s.xc[0], 0.0);
  EXPECT_EQ(s.skc[1], KRV_SK_LOW);
  EXPECT_EQ(s.xc[1], 0.0);
}

TEST_F(Post, FreedConstraintRebuildsItsActivityAndCosts) {
  setup(2, 2);
  p.bkc = {KRV_BK_FR, KRV_BK_FR};
  p.cc = {0.5, 2.0};
  p.cx = {1.0, 1.0};
  make();
  add(RT_CONFREE, {0, KRV_BK_FX, 0, 1, 2}, {3.0, 3.0, 2.0, -1.0});
  add(RT_CONFREE, {1, KRV_BK_LO, 1, 1}, {-4.0, BIG, 0.5});
  s.xx = {1.5, 4.0};
  s.xc = {99.0, 99.0};
  s.y = {-0.5, -2.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_FIX);
  EXPECT_EQ(s.xc[0], -1.0);
  EXPECT_EQ(s.skc[1], KRV_SK_SUPBAS);
  EXPECT_EQ(s.xc[1], 2.0);
  EXPECT_EQ(s.y[0], -0.5);
  EXPECT_EQ(w.cx(0), 1.0 - 0.5 * 2.0);
  EXPECT_EQ(w.cx(1), 1.0 + 0.5 - 2.0 * 0.5);
  EXPECT_EQ(w.bkc(0), KRV_BK_FX);
  EXPECT_EQ(w.blc(1), -4.0);
}

TEST_F(Post, ConstraintFixedAtABoundAndRelaxedBounds) {
  setup(2, 3);
  p.bkc = {KRV_BK_FX, KRV_BK_FX};
  p.blc = p.buc = {1.0, 4.0};
  p.bkx = {KRV_BK_FR, KRV_BK_UP, KRV_BK_FR};
  p.blx = {-2.0, -3.0, 0.0};
  p.bux = {2.0, 3.0, 5.0};
  make();
  add(RT_CONFIXLO, {0, KRV_BK_RA}, {1.0});
  add(RT_CONFIXUP, {1, KRV_BK_RA}, {4.0});
  add(RT_VARRELAXLO, {0, KRV_BK_UP}, {-2.0});
  add(RT_VARRELAXUP, {1, KRV_BK_RA}, {7.0});
  add(RT_VARRELAX, {2, KRV_BK_RA}, {-1.0, 6.0});
  s.xc = {1.0, 4.0};
  s.xx = {0.5, 1.0, 2.0};
  s.slc = {0.25, 0.0};
  s.suc = {0.0, 0.75};
  const Sol before = s;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_LOW);
  EXPECT_EQ(s.skc[1], KRV_SK_UPR);
  EXPECT_EQ(w.bkc(0), KRV_BK_RA);
  EXPECT_EQ(w.blc(0), 1.0);
  EXPECT_EQ(w.bkc(1), KRV_BK_RA);
  EXPECT_EQ(w.buc(1), 4.0);
  EXPECT_EQ(s.xc, before.xc);
  EXPECT_EQ(s.slc, before.slc);
  /* relaxed bounds touch only the copies */
  EXPECT_EQ(s.xx, before.xx);
  EXPECT_EQ(s.skx, before.skx);
  EXPECT_EQ(w.bkx(0), KRV_BK_UP);
  EXPECT_EQ(w.blx(0), -2.0);
  EXPECT_EQ(w.bkx(1), KRV_BK_RA);
  EXPECT_EQ(w.bux(1), 7.0);
  EXPECT_EQ(w.bkx(2), KRV_BK_RA);
  EXPECT_EQ(w.blx(2), -1.0);
  EXPECT_EQ(w.bux(2), 6.0);
}

/* ---- singleton and forcing constraints, fixed columns ---- */

TEST_F(Post, SingletonConstraintTakesTheBoundBack) {
  /* -2 x <= -4, x >= 0: x >= 2 came from the row */
  setup(2, 2);
  p.bkx = {KRV_BK_LO, KRV_BK_FR};
  p.blx = {2.0, -BIG};
  p.cc = {1.0, 0.0};
  p.cx = {5.0, 0.0};
  make();
  add(RT_CONSIN, {0, 0, KRV_BK_LO, KRV_BK_UP, KRV_BK_LO}, {-BIG, -4.0, 0.0, BIG, -2.0});
  /* a row that implied nothing on a free column: both duals stay */
  add(RT_CONSIN, {1, 1, KRV_BK_FR, KRV_BK_RA, KRV_BK_FR}, {-1.0, 1.0, -BIG, BIG, 4.0});
  s.xx = {2.0, 0.125};
  s.skx = {KRV_SK_LOW, KRV_SK_SUPBAS};
  s.slx = {3.0, 0.0};
  s.y = {0.5, 0.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_UPR);
  EXPECT_EQ(s.skx[0], KRV_SK_SUPBAS);
  EXPECT_EQ(s.y[0], 0.5 + 3.0 / -2.0);
  EXPECT_EQ(s.suc[0], -(3.0 / -2.0));
  EXPECT_EQ(s.slc[0], 0.0);
  EXPECT_EQ(s.slx[0], 0.0);
  EXPECT_EQ(s.xc[0], -4.0);
  EXPECT_EQ(w.cx(0), 5.0 - 1.0 * -2.0);
  EXPECT_EQ(w.bkx(0), KRV_BK_LO);
  EXPECT_EQ(w.blx(0), 0.0);
  EXPECT_EQ(w.bkc(0), KRV_BK_UP);
  EXPECT_EQ(s.skc[1], KRV_SK_SUPBAS);
  EXPECT_EQ(s.xc[1], 0.5);
}

TEST_F(Post, SingletonOnAFixedColumn) {
  /* x = 4 from an FX row on x in [0, 10]: fixed status, LO key restored */
  setup(1, 1);
  p.bkx = {KRV_BK_FX};
  p.blx = p.bux = {4.0};
  make();
  add(RT_CONSIN, {0, 0, KRV_BK_FX, KRV_BK_FX, KRV_BK_LO}, {4.0, 4.0, 0.0, BIG, 1.0});
  s.xx = {4.0};
  s.skx = {KRV_SK_FIX};
  s.slx = {2.0};
  s.sux = {0.5};
  EXPECT_EQ(run(), 0);
  /* slx >= sux: at lower; the row takes the bound */
  EXPECT_EQ(s.skc[0], KRV_SK_FIX);
  EXPECT_EQ(s.skx[0], KRV_SK_SUPBAS);
  EXPECT_EQ(s.y[0], 2.0 - 0.5);
  EXPECT_EQ(s.slc[0], 2.0);
  EXPECT_EQ(s.suc[0], 0.5);
  EXPECT_EQ(s.slx[0], 0.0);
  EXPECT_EQ(s.sux[0], 0.0);
}

/* Forcing row at its upper side over columns 0 (a = 1, [1, 5]) and 1
 * (a = -2, [0, 4]): min activity 1 - 8 = -7; column costs 3 and 2. */
void forcingRow(Prob &p, Sol &s) {
  p.bkx = {KRV_BK_FX, KRV_BK_FX};
  p.blx = p.bux = {1.0, 4.0};
  p.cx = {3.0, 2.0};
  s.skx = {KRV_SK_FIX, KRV_SK_FIX};
  s.xx = {1.0, 4.0};
  s.slx = {3.0, 2.0};
  s.sux = {0.0, 0.0};
}

TEST_F(Post, ForcingConstraintTakesTheExtremeRatio) {
  struct Case {
    int rowkey;
    double e;     /* y - (slc - suc) of the free row */
    double want;  /* its dual */
    int sk;
  };
  for (Case c : {Case{KRV_BK_UP, 0.0, -1.0, KRV_SK_UPR}, Case{KRV_BK_UP, -5.0, -5.0, KRV_SK_UPR},
                 Case{KRV_BK_FX, -5.0, -1.0, KRV_SK_FIX}}) {
    if (pd) emptyStack(pd);
    prslv_free(&pd);
    setup(1, 2);
    forcingRow(p, s);
    make();
    const double blc = c.rowkey == KRV_BK_FX ? -7.0 : -BIG;
    add(RT_CONFORCE,
        {2, 0, 0, c.rowkey, 0, 1, KRV_BK_RA, 1, 1, KRV_BK_RA, 0, 0, 13},
        {blc, -7.0, 1.0, 5.0, 0.0, 4.0, 1.0, -2.0});
    s.slc = {-c.e};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(s.y[0], c.want);
    EXPECT_EQ(s.skc[0], c.sk);
    /* ratios: column 0 (3 - 0)/1 = 3, column 1 (2 - 0)/-2 = -1 */
    EXPECT_EQ(s.skx[0], KRV_SK_LOW);
    EXPECT_EQ(s.skx[1], KRV_SK_UPR);
    EXPECT_EQ(s.xx[0], 1.0);
    EXPECT_EQ(s.xx[1], 4.0);
    EXPECT_EQ(s.xc[0], -7.0);
    /* bound duals of the row: the parts of cc + y */
    EXPECT_EQ(s.slc[0], 0.0);
    EXPECT_EQ(s.suc[0], -c.want);
    /* reduced costs 3 - y and 2 + 2y */
    EXPECT_EQ(s.slx[0], 3.0 - c.want);
    EXPECT_EQ(s.sux[0], 0.0);
    EXPECT_EQ(s.sux[1], -(2.0 + 2.0 * c.want));
    EXPECT_EQ(s.slx[1], 0.0);
    EXPECT_EQ(w.bkx(0), KRV_BK_RA);
    EXPECT_EQ(w.bux(1), 4.0);
  }
}

TEST_F(Post, ForcingConstraintWithACostOnItsActivity) {
  /* cc = 4: the freed row's dual is -4.  Reduced costs 3 - t (column 0 at
   * lower) and 12 + 2t (column 1 at upper) ask for t <= 3 and t <= -6, the
   * row at its upper bound for 4 + t <= 0. */
  setup(1, 2);
  forcingRow(p, s);
  p.cc = {4.0};
  p.cx = {3.0, 12.0};
  s.slx = {3.0, 12.0};
  make();
  add(RT_CONFORCE, {2, 0, 0, KRV_BK_UP, 0, 1, KRV_BK_RA, 1, 1, KRV_BK_RA, 0, 0, 13},
      {-BIG, -7.0, 1.0, 5.0, 0.0, 4.0, 1.0, -2.0});
  s.y = {-4.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.y[0], -6.0);
  EXPECT_EQ(s.suc[0], 2.0);
  EXPECT_EQ(s.slc[0], 0.0);
  EXPECT_EQ(s.slx[0], 9.0);
  EXPECT_EQ(s.sux[1], 0.0);
  EXPECT_EQ(s.slx[1], 0.0);
}

TEST_F(Post, FixedColumnRecords) {
  /* column 0 fixed at its lower bound 2 with entries in row 0 (LO) and in
   * the free row 1; column 1 free, fixed at 0 */
  setup(2, 2);
  p.bkc = {KRV_BK_LO, KRV_BK_FR};
  p.blc = {3.0, -BIG};
  p.cc = {0.0, 0.5};
  p.bkx = {KRV_BK_FX, KRV_BK_FX};
  p.blx = p.bux = {2.0, 0.0};
  p.cx = {7.0, 1.0};
  make();
  add(RT_VARFIXLO, {0, KRV_BK_LO, 0, 1, 2}, {BIG, 1.0, 4.0});
  add(RT_VARFIXFREE, {1, KRV_BK_FR, 0, 1}, {0.0, -3.0});
  s.xx = {2.0, 0.0};
  s.xc = {5.0, 11.0};
  s.y = {3.0, -0.5};
  s.slx = {1.0, 1.0};
  s.sux = {0.0, 2.0};
  EXPECT_EQ(run(), 0);
  /* d = (1 - 0) - 3*1 < 0: still at lower, the defect on sux */
  EXPECT_EQ(s.skx[0], KRV_SK_LOW);
  EXPECT_EQ(s.slx[0], 0.0);
  EXPECT_EQ(s.sux[0], 2.0);
  EXPECT_EQ(s.skx[1], 7);
  EXPECT_EQ(s.slx[1], 0.0);
  EXPECT_EQ(s.sux[1], 0.0);
  EXPECT_EQ(w.bkx(1), KRV_BK_FR);
  EXPECT_EQ(w.blx(1), -BIG);
  /* the row shifts back by t*a; the free row takes a*t into its
   * activity (from 0) and cc*a out of the cost */
  EXPECT_EQ(w.blc(0), 5.0);
  EXPECT_EQ(s.xc[0], 7.0);
  EXPECT_EQ(s.xc[1], 8.0);
  EXPECT_EQ(w.cx(0), 7.0 - 0.5 * 4.0);
  EXPECT_EQ(w.bux(0), BIG);
  /* a certificate still shifts the bounds but not the activities */
  s.xc = {5.0, 11.0};
  s.slx = {1.0, 1.0};
  EXPECT_EQ(run(KRV_SOL_STA_PRIM_INFEAS_CER), 0);
  EXPECT_EQ(w.blc(0), 5.0);
  EXPECT_EQ(s.xc[0], 5.0);
  EXPECT_EQ(s.xc[1], 0.0);
}

TEST_F(Post, FixedAtAValueSplitsTheReducedCost) {
  setup(1, 2);
  p.bkc = {KRV_BK_UP};
  p.buc = {1.0};
  p.bkx = {KRV_BK_FX, KRV_BK_FX};
  p.blx = p.bux = {1.5, -1.0};
  make();
  add(RT_VARFIX, {0, KRV_BK_FX, 0, 1}, {1.5, 1.5, 2.0});
  add(RT_VARFIX, {1, KRV_BK_RA, 0, 1}, {-1.0, -1.0 + 1e-10, 1.0});
  s.y = {-0.5};
  s.slx = {0.25, 0.0};
  s.sux = {0.0, 1.0};
  EXPECT_EQ(run(), 0);
  /* d = 0.25 - (-0.5)(2) = 1.25 */
  EXPECT_EQ(s.skx[0], KRV_SK_FIX);
  EXPECT_EQ(s.slx[0], 1.25);
  EXPECT_EQ(s.sux[0], 0.0);
  /* d = -1 + 0.5 < 0 on the two-sided key: at upper */
  EXPECT_EQ(s.skx[1], KRV_SK_UPR);
  EXPECT_EQ(s.sux[1], 0.5);
  EXPECT_EQ(s.slx[1], 0.0);
  EXPECT_EQ(w.buc(0), 1.0 + 3.0 - 1.0);
}

/* ---- eliminated columns ---- */

/* Row 0 = 2 x0 + x1 (x0 eliminated), row 1 = 3 x0 + x1; cc(0) = 0.5,
 * cx(0) = 4, y(1) = 0.5, x1 = 2. */
class PostElim : public Post {
 protected:
  void base() {
    setup(2, 2);
    p.bkc = {KRV_BK_FR, KRV_BK_LO};
    p.blc = {-BIG, -1.0};
    p.cc = {0.0, 0.0};
    make();
    s.xx = {0.0, 2.0};
    s.y = {0.0, 0.5};
  }
  void rec(int keep, int oldbkc, double blc, double buc, int oldbkx, double blx, double bux) {
    add(RT_ELIMINATION, {0, 0, 2, 2, keep, oldbkc, oldbkx, 0, 1, 1, 3},
        {0.5, blc, buc, 4.0, blx, bux, 2.0, 1.0, 3.0});
  }
};

TEST_F(PostElim, InequalityRowTakesTheColumnsStatusAndDuals) {
  base();
  p.bkx[0] = KRV_BK_RA;
  p.blx[0] = 1.0;
  p.bux[0] = 7.0;
  rec(0, KRV_BK_RA, 1.0, 7.0, KRV_BK_FR, -BIG, BIG);
  /* the column stood for the row's activity, at its lower bound 1; its
   * reduced cost 2.5 - 1.5*0.5 = 1.75 */
  s.xx[0] = 1.0;
  s.skx[0] = KRV_SK_LOW;
  s.slx[0] = 1.75;
  s.xc[1] = 3.5;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_LOW);
  EXPECT_EQ(s.xc[0], 1.0);
  EXPECT_EQ(s.slc[0], 1.75);
  EXPECT_EQ(s.suc[0], 0.0);
  EXPECT_EQ(s.skx[0], KRV_SK_SUPBAS);
  EXPECT_EQ(s.slx[0], 0.0);
  EXPECT_EQ(s.xx[0], (1.0 - 2.0) / 2.0);
  EXPECT_EQ(s.y[0], 4.0 / 2.0 - 3.0 * 0.5 / 2.0);
  EXPECT_EQ(s.xc[1], 3.5);
  EXPECT_EQ(w.bkx(0), KRV_BK_FR);
  EXPECT_EQ(w.bkc(0), KRV_BK_RA);
  EXPECT_EQ(w.cx(0), 4.0);
  EXPECT_EQ(w.cc(0), 0.5);
  EXPECT_EQ(w.blc(1), -1.0);
}

TEST_F(PostElim, EqualityRowSolvesForTheColumn) {
  base();
  p.bkx[0] = KRV_BK_FX;
  p.blx[0] = p.bux[0] = 0.0;
  p.blc[1] = -1.0 - 7.5;
  rec(0, KRV_BK_FX, 5.0, 5.0, KRV_BK_FR, -BIG, BIG);
  s.skx[0] = KRV_SK_FIX;
  s.xc[1] = -1.0;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_FIX);
  EXPECT_EQ(s.xc[0], 5.0);
  EXPECT_EQ(s.xx[0], 1.5);
  EXPECT_EQ(s.skx[0], KRV_SK_SUPBAS);
  EXPECT_EQ(s.y[0], 2.0 - 0.75);
  EXPECT_EQ(s.slc[0], 0.5 + 1.25);
  EXPECT_EQ(s.suc[0], 0.0);
  /* row 1 = row 1' + (3/2) row 0: activity and bound shift by 7.5 */
  EXPECT_EQ(s.xc[1], 6.5);
  EXPECT_EQ(w.blc(1), -1.0);
  /* a certificate: the bounds shift, the activity does not */
  s.xc[1] = -1.0;
  s.y = {0.0, 0.5};
  EXPECT_EQ(run(KRV_SOL_STA_PRIM_INFEAS_CER), 0);
  EXPECT_EQ(s.xc[1], -1.0);
  EXPECT_EQ(w.blc(1), -1.0);
  EXPECT_EQ(s.xc[0], 0.0);
  EXPECT_EQ(s.y[0], -0.75);
}

TEST_F(PostElim, KeptEqualityHandsItsBoundDualsToTheColumn) {
  /* 2 x0 + x1 = 5 kept as -0.5 x1 in [0 - 2.5, 2 - 2.5], x0 in [0, 2] */
  base();
  p.bkc[0] = KRV_BK_RA;
  p.blc[0] = -2.5;
  p.buc[0] = -0.5;
  p.bkx[0] = KRV_BK_FX;
  p.blx[0] = p.bux[0] = 0.0;
  rec(1, KRV_BK_FX, 5.0, 5.0, KRV_BK_RA, 0.0, 2.0);
  s.xx[1] = 5.0;
  s.skc[0] = KRV_SK_LOW;
  s.xc[0] = -2.5;
  s.slc[0] = 0.75;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_FIX);
  EXPECT_EQ(s.xc[0], 5.0);
  EXPECT_EQ(s.skx[0], KRV_SK_LOW);
  EXPECT_EQ(s.xx[0], 0.0);
  EXPECT_EQ(s.slx[0], 0.75);
  EXPECT_EQ(s.y[0], (4.0 - 0.75) / 2.0 - 0.75);
  EXPECT_EQ(s.slc[0], 0.5 + s.y[0]);
  EXPECT_EQ(w.bkx(0), KRV_BK_RA);
  EXPECT_EQ(w.bux(0), 2.0);
  EXPECT_EQ(w.bkc(0), KRV_BK_FX);
}

/* ---- constraints removed with their column singleton ---- */

TEST_F(Post, SingletonSlackColumnComesBackInsideItsBounds) {
  struct Case {
    int rowsk;     /* the row's reduced status */
    double w;      /* activity without the column */
    double x;      /* column value */
    int sk;        /* column status */
    int rowafter;
  };
  /* row x0' + x1 >= 3, x1 in [0, 5]: widened to >= -2 */
  for (Case c : {Case{KRV_SK_SUPBAS, 3.0, 0.0, KRV_SK_LOW, KRV_SK_SUPBAS},
                 Case{KRV_SK_LOW, -2.0, 5.0, KRV_SK_UPR, KRV_SK_LOW},
                 Case{KRV_SK_SUPBAS, 1.0, 2.0, KRV_SK_SUPBAS, KRV_SK_LOW},
                 Case{KRV_SK_SUPBAS, 4.0, 0.0, KRV_SK_SUPBAS, KRV_SK_SUPBAS}}) {
    if (pd) emptyStack(pd);
    prslv_free(&pd);
    setup(1, 2);
    p.bkc = {KRV_BK_LO};
    p.blc = {-2.0};
    p.bkx = {KRV_BK_FR, KRV_BK_FX};
    p.blx = {-BIG, 0.0};
    p.bux = {BIG, 0.0};
    make();
    add(RT_DUPCONANDVAR, {0, KRV_BK_LO, 1, KRV_BK_RA, 0}, {3.0, BIG, 0.0, 1.0, 0.0, 5.0});
    s.skc = {c.rowsk};
    s.xc = {c.w};
    s.y = {c.rowsk == KRV_SK_LOW ? 0.5 : 0.0};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(s.xx[1], c.x) << c.w;
    EXPECT_EQ(s.skx[1], c.sk) << c.w;
    EXPECT_EQ(s.skc[0], c.rowafter) << c.w;
    EXPECT_EQ(s.xc[0], c.w + c.x) << c.w;
    /* reduced cost 0 - 1*y */
    EXPECT_EQ(s.slx[1], 0.0);
    EXPECT_EQ(s.sux[1], s.y[0]);
  }
}

TEST_F(Post, SingletonSlackOfAFreedRowAndZeroOutsideItsBounds) {
  /* the row became free; the other columns come back into its activity;
   * x1 in [2, 6] does not hold 0 and goes to the bound nearer zero */
  setup(1, 3);
  p.bkx = {KRV_BK_LO, KRV_BK_FX, KRV_BK_LO};
  p.blx = {0.0, 0.0, 0.0};
  p.bux = {BIG, 0.0, BIG};
  p.cc = {2.0};
  p.cx = {1.0, 0.0, 1.0};
  make();
  add(RT_DUPCONANDVAR, {0, KRV_BK_RA, 1, KRV_BK_RA, 0, 2, 2}, {1.0, 20.0, -4.0, 2.0, 2.0, 6.0, 1.0, 3.0});
  s.xx = {1.0, 0.0, 2.0};
  s.y = {-2.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.xx[1], 2.0);
  EXPECT_EQ(s.skx[1], KRV_SK_LOW);
  EXPECT_EQ(s.xc[0], 1.0 + 6.0 + 4.0);
  EXPECT_EQ(w.cx(0), 1.0 - 2.0);
  EXPECT_EQ(w.cx(2), 1.0 - 6.0);
  EXPECT_EQ(w.cx(1), -4.0);
  /* d = -4 - 2*(-2) = 0 */
  EXPECT_EQ(s.slx[1], 0.0);
  EXPECT_EQ(s.sux[1], 0.0);
}

/* ---- duplicate columns and rows ---- */

TEST_F(Post, DuplicateColumnsAtTheMergedLowerBound) {
  struct Case {
    double alpha;
    double xk;
    int skk;
    double slxk, suxk;
  };
  /* j in [1, 10], k in [0.5, 3], merged at its lower bound */
  for (Case c : {Case{2.0, 0.5, KRV_SK_LOW, 3.0, 0.0}, Case{-1.0, 3.0, KRV_SK_UPR, 0.0, 1.5}}) {
    if (pd) emptyStack(pd);
    prslv_free(&pd);
    setup(1, 2);
    p.bkc = {KRV_BK_LO};
    p.blc = {0.0};
    const double lo = c.alpha > 0 ? 1.0 + c.alpha * 0.5 : 1.0 + c.alpha * 3.0;
    p.bkx = {KRV_BK_RA, KRV_BK_FX};
    p.blx = {lo, 0.0};
    p.bux = {40.0, 0.0};
    make();
    add(RT_DUPVAR, {0, KRV_BK_RA, 1, KRV_BK_RA, 0, 1}, {c.alpha, 2.0, 1.0, 10.0, 0.5, 3.0, c.alpha * 4.0});
    s.xx = {lo, 0.0};
    s.skx = {KRV_SK_LOW, KRV_SK_FIX};
    s.slx = {1.5, 0.0};
    s.xc = {4.0 * lo};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(s.xx[1], c.xk) << c.alpha;
    EXPECT_EQ(s.skx[1], c.skk) << c.alpha;
    EXPECT_EQ(s.xx[0], 1.0) << c.alpha;
    EXPECT_EQ(s.skx[0], KRV_SK_LOW);
    EXPECT_EQ(s.slx[0], 1.5);
    EXPECT_EQ(s.slx[1], c.slxk) << c.alpha;
    EXPECT_EQ(s.sux[1], c.suxk) << c.alpha;
    EXPECT_EQ(s.xc[0], 4.0 * 1.0 + c.alpha * 4.0 * c.xk) << c.alpha;
    EXPECT_EQ(w.bkx(1), KRV_BK_RA);
    EXPECT_EQ(w.cx(0), 2.0);
  }
}

TEST_F(Post, DuplicateColumnsInsideAndWithAnUnknownStatus) {
  setup(1, 2);
  p.bkc = {KRV_BK_LO};
  p.bkx = {KRV_BK_RA, KRV_BK_FX};
  p.blx = {2.0, 0.0};
  p.bux = {16.0, 0.0};
  make();
  add(RT_DUPVAR, {0, KRV_BK_RA, 1, KRV_BK_RA, 0, 1}, {2.0, 0.0, 1.0, 10.0, 0.5, 3.0, 2.0});
  /* inside: j at its lower bound 1 and k = (5 - 1)/2 = 2 within [0.5, 3] */
  s.xx = {5.0, 0.0};
  s.skx = {KRV_SK_SUPBAS, KRV_SK_FIX};
  s.xc = {5.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.xx[0], 1.0);
  EXPECT_EQ(s.skx[0], KRV_SK_LOW);
  EXPECT_EQ(s.xx[1], 2.0);
  EXPECT_EQ(s.skx[1], KRV_SK_SUPBAS);
  EXPECT_EQ(s.xc[0], 5.0);
  /* a status the merge cannot split contradicts the record */
  s.xx = {5.0, 0.0};
  s.skx = {KRV_SK_FIX, KRV_SK_FIX};
  EXPECT_EXIT(
      {
        dup2(2, 1);
        run();
      },
      ::testing::ExitedWithCode(1), "Assertion failed");
}

TEST_F(Post, FreeMergedColumnHeldAtZeroSplitsWithinTheBounds) {
  /* j >= 1 and k <= 3 with k = 2 j: the merge is free, k was fixed at
   * z = 2*3 + 1 = 7 and x = 0 stands for xj + 2 xk = 14.  With k at its
   * bound 3, j takes 8. */
  setup(1, 2);
  p.bkc = {KRV_BK_LO};
  p.blc = {-10.0 - 14.0};
  p.bkx = {KRV_BK_FR, KRV_BK_FX};
  p.blx = {-BIG, 7.0};
  p.bux = {BIG, 7.0};
  make();
  add(RT_DUPVAR, {0, KRV_BK_LO, 1, KRV_BK_UP, 0, 1}, {2.0, 0.0, 1.0, 1e30, -1e30, 3.0, 2.0});
  s.xx = {0.0, 7.0};
  s.skx = {7, KRV_SK_FIX};
  s.xc = {0.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.xx[0], 8.0);
  EXPECT_EQ(s.xx[1], 3.0);
  EXPECT_EQ(s.skx[1], KRV_SK_UPR);
  EXPECT_EQ(s.skx[0], KRV_SK_SUPBAS);
  /* the row's activity and its bound move back by 7 a(r,k) */
  EXPECT_EQ(s.xc[0], 14.0);
  EXPECT_EQ(w.blc(0), -10.0);
  EXPECT_EQ(s.slx[1], 0.0);
  EXPECT_EQ(s.sux[1], 0.0);
}

TEST_F(Post, DuplicateRowsMoveTheBoundInForce) {
  /* rule A: row i = x0 + x1 >= 1 (no upper side), row k = -2 row i >= -8
   * gave i's upper bound 4 */
  setup(2, 2);
  p.bkc = {KRV_BK_RA, KRV_BK_FR};
  p.blc = {1.0, -BIG};
  p.buc = {4.0, BIG};
  make();
  add(RT_DUPCON, {0, KRV_BK_LO, 1, KRV_BK_LO, 0, 1, 2}, {-2.0, 1.0, BIG, -8.0, BIG, -2.0, -2.0});
  s.xx = {1.0, 3.0};
  s.skc = {KRV_SK_UPR, KRV_SK_SUPBAS};
  s.xc = {4.0, 0.0};
  s.y = {-2.0, 0.0};
  s.suc = {2.0, 0.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_SUPBAS);
  EXPECT_EQ(s.suc[0], 0.0);
  EXPECT_EQ(s.y[0], 0.0);
  EXPECT_EQ(s.skc[1], KRV_SK_LOW);
  EXPECT_EQ(s.y[1], 1.0);
  EXPECT_EQ(s.slc[1], 1.0);
  EXPECT_EQ(s.xc[1], -8.0);
  EXPECT_EQ(w.bkc(0), KRV_BK_LO);
  EXPECT_EQ(w.buc(0), BIG);
  EXPECT_EQ(w.blc(1), -8.0);
}

TEST_F(Post, DuplicateRowsWhoseBoundsMetAtAPoint) {
  /* row i in [1, 4] (RA), row k = row i in [4, 9]: the kept row is fixed
   * at 4.  Row i keeps its own upper bound; a dual on the lower side of
   * the fixed range goes to row k, whose lower bound that is. */
  struct Case {
    double slc, suc;       /* of the fixed row */
    double yi, suci, yk, slck;
  };
  for (Case c : {Case{1.0, 3.0, -3.0, 3.0, 1.0, 1.0}, Case{3.0, 1.0, -1.0, 1.0, 3.0, 3.0}}) {
    if (pd) emptyStack(pd);
    prslv_free(&pd);
    setup(2, 2);
    p.bkc = {KRV_BK_FX, KRV_BK_FR};
    p.blc = {4.0, -BIG};
    p.buc = {4.0, BIG};
    p.bkx = {KRV_BK_FX, KRV_BK_LO};
    p.blx = {1.0, 0.0};
    p.bux = {1.0, BIG};
    make();
    add(RT_DUPCON, {0, KRV_BK_RA, 1, KRV_BK_RA, 0, 1, 2}, {1.0, 1.0, 4.0, 4.0, 9.0, 1.0, 1.0});
    s.xx = {1.0, 3.0};
    s.skx = {KRV_SK_FIX, KRV_SK_SUPBAS};
    s.skc = {KRV_SK_FIX, KRV_SK_SUPBAS};
    s.xc = {4.0, 0.0};
    s.slc = {c.slc, 0.0};
    s.suc = {c.suc, 0.0};
    s.y = {c.slc - c.suc, 0.0};
    s.slx = {0.5, 0.0};
    s.sux = {0.0, 0.0};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(s.skc[0], KRV_SK_UPR) << c.slc;
    EXPECT_EQ(s.slc[0], 0.0);
    EXPECT_EQ(s.suc[0], c.suci);
    EXPECT_EQ(s.y[0], c.yi);
    EXPECT_EQ(s.skc[1], KRV_SK_LOW);
    EXPECT_EQ(s.slc[1], c.slck);
    EXPECT_EQ(s.suc[1], 0.0);
    EXPECT_EQ(s.y[1], c.yk);
    EXPECT_EQ(s.xc[0], 4.0);
    EXPECT_EQ(s.xc[1], 4.0);
    /* the fixed column's reduced cost is unchanged: both changes cancel */
    EXPECT_EQ(s.slx[0], 0.5);
    EXPECT_EQ(s.sux[0], 0.0);
  }
}

/* ---- fatal reports of the handlers ---- */

TEST_F(Post, InconsistentRecordsAreFatal) {
  struct Case {
    const char *what;
    int type;
    std::vector<int32_t> I;
    std::vector<double> D;
    int skx0;
    const char *msg;
  };
  const std::vector<Case> cases = {
      /* forcing at the lower side of a row without one */
      {"force side", RT_CONFORCE, {1, 1, 0, KRV_BK_UP, 0, 1, KRV_BK_RA, 0, 9}, {-BIG, 1.0, 0.0, 1.0, 1.0},
       KRV_SK_FIX, "Proc\\.: prslv_postsolve\nLine : [0-9]+\nMes\\. : $"},
      {"no y bound", RT_CONFORCE, {0, 0, 0, KRV_BK_FX, 5}, {1.0, 1.0}, KRV_SK_FIX, "No y bound"},
      /* fixed at its lower bound with a key that has none */
      {"status", RT_VARFIXLO, {0, KRV_BK_UP, 0}, {3.0}, KRV_SK_FIX, "skx\\[0\\]=3 error"},
      /* an eliminated column listing its pivot row twice */
      {"elim row", RT_ELIMINATION, {0, 0, 1, 2, 0, KRV_BK_FX, KRV_BK_FR, 0, 0, 2},
       {0.0, 1.0, 1.0, 0.0, -BIG, BIG, 2.0, 3.0}, KRV_SK_FIX, "Proc\\.: prslv_postsolve\nLine : [0-9]+\nMes\\. : $"},
      {"zero pivot", RT_ELIMINATION, {0, 0, 1, 1, 0, KRV_BK_FX, KRV_BK_FR, 0, 0},
       {0.0, 1.0, 1.0, 0.0, -BIG, BIG, 0.0}, KRV_SK_FIX, "Assertion failed"},
      /* a duplicate row pair leaving the kept row at an impossible side */
      {"dupcon", RT_DUPCON, {0, KRV_BK_UP, 0, KRV_BK_UP, 0}, {1.0, -BIG, 1.0, -BIG, 1.0},
       KRV_SK_FIX, "DUPCON final i"},
      {"block", RT_BLKFIX, {1, 0, KRV_BK_FX, 0, KRV_BK_FX, 0, 4, 8}, {1.0, 1.0, 1.0, 1.0},
       KRV_SK_FIX, "Proc\\.: prslv_undoblkfix\nLine : [0-9]+\nMes\\. : bkx\\[0\\]==BK_FX"},
  };
  for (const Case &c : cases) {
    if (pd) emptyStack(pd);
    prslv_free(&pd);
    setup(1, 1);
    p.bkc = {KRV_BK_FR};
    p.bkx = {KRV_BK_FX};
    p.blx = p.bux = {1.0};
    make();
    add(c.type, c.I, c.D);
    s.skx = {c.skx0};
    s.skc = {KRV_SK_LOW};
    s.slx = {0.0};
    s.sux = {1.0};
    EXPECT_EXIT(
        {
          dup2(2, 1);
          run();
        },
        ::testing::ExitedWithCode(1), c.msg)
        << c.what;
  }
}

}  // namespace
