#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "prisim_support.h"
#include "support/capture.h"
#include "support/memman_fixture.h"

using namespace simtest;

namespace {

class Crash : public testalloc::MemmanFixture {};

/* The crash with its printed count of crashes. */
int crash_count(SimRun &r) {
  r.par.deblev = 1;
  std::string out = captured([&] { r.crash(); });
  r.par.deblev = 0;
  EXPECT_NE(out.find("--- BEGIN Simple crash\n"), std::string::npos);
  size_t at = out.find("\nncrash  : ");
  if (at == std::string::npos) {
    ADD_FAILURE() << out;
    return -1;
  }
  return std::stoi(out.substr(at + 11));
}

bool is(const basis &e, int vt, int j) { return e.vt == vt && e.j == j; }

}  // namespace

TEST_F(Crash, EqualityRowsGetTheirSingletons) {
  /* x0 + x1 = 2, x1 = 1 */
  Lp lp;
  lp.resize(2, 2);
  lp.rows({{1, 1}, {0, 1}});
  lp.con(0, KRV_BK_FX, 2, 2);
  lp.con(1, KRV_BK_FX, 1, 1);
  lp.c = {1, 1};
  SimRun r(lp, mm);
  EXPECT_EQ(crash_count(r), 2);
  EXPECT_TRUE(is(r.bas[0], PIV_STR, 0)) << r.bas[0].vt << " " << r.bas[0].j;
  EXPECT_TRUE(is(r.bas[1], PIV_STR, 1)) << r.bas[1].vt << " " << r.bas[1].j;
  EXPECT_EQ(r.skc[0], 5);
  EXPECT_EQ(r.skc[1], 5);
  EXPECT_EQ(r.xc[0], 2.0);
  EXPECT_EQ(r.xc[1], 1.0);
  EXPECT_EQ(r.skx[0], 1);
  EXPECT_EQ(r.skx[1], 1);
  r.run();
  EXPECT_EQ(r.inf.trmcode, 0);
  EXPECT_EQ(r.sol.solsta, 1);
  EXPECT_NEAR(r.xx[0], 1.0, 1e-12);
  EXPECT_NEAR(r.xx[1], 1.0, 1e-12);
  EXPECT_EQ(r.inf.iter, 1); /* the crash basis is optimal */
}

TEST_F(Crash, InequalityRowsStayAsTheyAre) {
  Lp lp;
  lp.resize(2, 2);
  lp.rows({{1, 1}, {0, 1}});
  lp.con(0, KRV_BK_LO, 2, 0);
  lp.con(1, KRV_BK_RA, 0, 1);
  SimRun r(lp, mm);
  EXPECT_EQ(crash_count(r), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(is(r.bas[i], PIV_SLK, i));
    EXPECT_EQ(r.skc[i], 1);
  }
}

/* Entries at or below crashtol, fixed columns (by key or by status) and
 * basic columns never enter. */
TEST_F(Crash, ColumnsThatNeverEnter) {
  struct Case {
    const char *what;
    double a;
    int bkx, skx, basic;
  } cases[] = {
      {"tiny entry", 1e-12, KRV_BK_LO, 3, 0},
      {"fixed by key", 1.0, KRV_BK_FX, 5, 0},
      {"fixed by status", 1.0, KRV_BK_RA, 5, 0},
      {"basic", 1.0, KRV_BK_LO, 1, 1},
  };
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.what);
    /* row 0: x0 = 1 (FX); row 1: x0 + x1 <= 4 holds x1 when x0 is basic */
    Lp lp;
    lp.resize(2, 2);
    lp.rows({{cs.a, 0}, {1, 1}});
    lp.con(0, KRV_BK_FX, 1, 1);
    lp.con(1, KRV_BK_UP, 0, 4);
    lp.var(0, cs.bkx, 0, 3);
    SimRun r(lp, mm);
    r.skx[0] = cs.skx;
    if (cs.basic) { /* x0 basic in place of row 1's slack */
      r.bas[1] = basis{PIV_STR, 0};
      r.skc[1] = 3;
    }
    EXPECT_EQ(crash_count(r), 0);
    EXPECT_TRUE(is(r.bas[0], PIV_SLK, 0));
    EXPECT_EQ(r.skc[0], 1);
  }
  /* just above crashtol it enters */
  Lp lp;
  lp.resize(1, 1);
  lp.rows({{2e-12}});
  lp.con(0, KRV_BK_FX, 1, 1);
  SimRun r(lp, mm);
  EXPECT_EQ(crash_count(r), 1);
  EXPECT_TRUE(is(r.bas[0], PIV_STR, 0));
}

/* With no singleton to start from, the open rows are given up by the
 * bucket walk: the largest count first, and the largest index among equal
 * counts.  The row given up keeps its slack. */
TEST_F(Crash, GivenUpRowsByCountThenIndex) {
  struct Case {
    const char *what;
    std::vector<std::vector<double>> rows;
    int keeps; /* row that keeps its slack */
  } cases[] = {
      /* counts 3, 2, 2: row 0 first */
      {"largest count", {{1, 1, 1}, {1, 0, 1}, {0, 1, 1}}, 0},
      /* counts 2, 2, 2 in a cycle: row 2 first */
      {"largest index", {{1, 0, 1}, {1, 1, 0}, {0, 1, 1}}, 2},
  };
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.what);
    Lp lp;
    lp.resize(3, 3);
    lp.rows(cs.rows);
    for (int i = 0; i < 3; ++i) lp.con(i, KRV_BK_FX, 1, 1);
    SimRun r(lp, mm);
    EXPECT_EQ(crash_count(r), 2);
    for (int i = 0; i < 3; ++i) {
      if (i == cs.keeps) {
        EXPECT_TRUE(is(r.bas[i], PIV_SLK, i)) << i;
        EXPECT_EQ(r.skc[i], 1);
      } else {
        EXPECT_EQ(r.bas[i].vt, PIV_STR) << i;
        EXPECT_EQ(r.skc[i], 5);
      }
    }
    /* the crash basis is a valid start */
    r.run();
    EXPECT_EQ(r.inf.trmcode, 0);
    EXPECT_EQ(r.sol.solsta, 1);
    std::vector<double> ax = lp.times(r.xx);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ax[i], 1.0, 1e-12);
  }
}

/* An artificial in the starting basis gives way to its row's slack when a
 * singleton column queues the row. */
TEST_F(Crash, ArtificialGivesWayToTheSlack) {
  Lp lp;
  lp.resize(1, 1);
  lp.rows({{2}});
  lp.con(0, KRV_BK_UP, 0, 4);
  SimRun r(lp, mm);
  r.bas[0] = basis{PIV_ART, 0};
  r.skc[0] = 4;
  r.xc[0] = 4.0;
  EXPECT_EQ(crash_count(r), 1);
  EXPECT_TRUE(is(r.bas[0], PIV_SLK, 0));
  EXPECT_EQ(r.skc[0], 1);
  EXPECT_EQ(r.xb[0], 4.0);
}

TEST_F(Crash, ShortWorkspaceIsFatal) {
  Lp lp;
  lp.resize(2, 3);
  lp.rows({{1, 1, 0}, {0, 1, 1}});
  SimRun r(lp, mm);
  std::vector<int> w(5 * 2 + 2 * 3);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        lindep_crash(nullptr, &r.par, &r.prob, &r.sol, (int)w.size(), w.data());
      },
      ::testing::ExitedWithCode(1), "Out of internal workspace(.|\n)*Demand *: 17\nSupply *: 16");
}
