/* The shared routines of basis identification: the pivot threshold
 * raise, the key restore after artificials, the exchange of slacks onto
 * their rows and the pattern counts. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "prf_fixture.h"

namespace {

using namespace prftest;

TEST(PrfUtil, RaisePivotThresholdDoublesUpToNineTenths) {
  memman *mm = memman_make(malloc, free);
  lufactor *lf = nullptr;
  ASSERT_EQ(lu_make(mm, nullptr, 4, 4, &lf), 0);
  lu_puttol(lf, 2, 0.1);
  const double want[] = {0.2, 0.4, 0.8, 0.9, 0.9};
  for (double w : want) {
    prf_raisepivtrh(lf);
    EXPECT_EQ(lu_gettol(lf, 2), w);
  }
  /* below 0.05 the doubling is raised to the floor 0.1 */
  lu_puttol(lf, 2, 0.01);
  prf_raisepivtrh(lf);
  EXPECT_EQ(lu_gettol(lf, 2), 0.1);
  lu_free(&lf);
  memman_delete(&mm);
}

TEST(PrfUtil, ChkstakeysRestoresOnlyKeysThatWereNotInside) {
  const std::vector<int> icsk = {OPT_SK_LOW, OPT_SK_UPR, OPT_SK_SUPBAS, OPT_SK_BAS, OPT_SK_FIX,
                                 OPT_SK_FREEZERO, OPT_SK_LOW};
  std::vector<int> ocsk = {OPT_SK_SUPBAS, OPT_SK_SUPBAS, OPT_SK_SUPBAS, OPT_SK_SUPBAS,
                           OPT_SK_SUPBAS, OPT_SK_SUPBAS, OPT_SK_BAS};
  prf_chkstakeys(0, 7, nullptr, icsk.data(), nullptr, ocsk.data());
  const std::vector<int> want = {OPT_SK_LOW, OPT_SK_UPR, OPT_SK_SUPBAS, OPT_SK_SUPBAS,
                                 OPT_SK_FIX, OPT_SK_FREEZERO, OPT_SK_BAS};
  EXPECT_EQ(ocsk, want);
}

TEST(PrfUtilDeath, ChkstakeysRefusesRowKeys) {
  const std::vector<int> irsk = {OPT_SK_BAS}, icsk = {OPT_SK_LOW};
  std::vector<int> orsk = {OPT_SK_BAS}, ocsk = {OPT_SK_SUPBAS};
  EXPECT_EXIT(
      {
        dup2(2, 1);
        prf_chkstakeys(1, 1, irsk.data(), icsk.data(), orsk.data(), ocsk.data());
      },
      ::testing::ExitedWithCode(1), "Proc\\.: prf_chkstakeys\nLine : [0-9]+\nMes\\. : $");
}

TEST(PrfUtil, HomeslacksMovesUnitColumnsToTheirRows) {
  /* position 0 holds the slack of row 2, which holds the artificial of
   * row 3, which holds a structural; position 1 a structural; position 4
   * the slack of row 5, whose own slack sits there already. */
  std::vector<basis> bas = {{PIV_SLK, 2}, {PIV_STR, 7}, {PIV_ART, 3},
                            {PIV_STR, 4}, {PIV_SLK, 5}, {PIV_SLK, 5}};
  const std::vector<int> list = {0, 1, 4};
  EXPECT_EQ(prf_homeslacks(3, list.data(), bas.data()), 3);
  EXPECT_EQ(bas[0].vt, PIV_STR);
  EXPECT_EQ(bas[0].j, 4);
  EXPECT_EQ(bas[1].vt, PIV_STR);
  EXPECT_EQ(bas[1].j, 7);
  EXPECT_EQ(bas[2].vt, PIV_SLK);
  EXPECT_EQ(bas[2].j, 2);
  EXPECT_EQ(bas[3].vt, PIV_ART);
  EXPECT_EQ(bas[3].j, 3);
  /* the second slack of row 5 stays where it is */
  EXPECT_EQ(bas[4].vt, PIV_SLK);
  EXPECT_EQ(bas[4].j, 5);
  EXPECT_EQ(bas[5].vt, PIV_SLK);
  EXPECT_EQ(bas[5].j, 5);
}

TEST(PrfUtil, PatternCounts) {
  memman *mm = memman_make(malloc, free);
  Lp lp;
  lp.resize(4, 3);
  lp.cols[0] = {{0, 1.0}, {1, 2.0}, {3, 1.0}};
  lp.cols[1] = {{1, 1.0}, {2, 1.0}};
  lp.cols[2] = {{3, 5.0}};
  spmat *a = columns_of(mm, lp);
  /* positions: rows 3 and 1 first */
  const std::vector<int> rows = {3, 1, 0, 2}, inew = {2, 1, 3, 0};
  EXPECT_EQ(prf_nzinsubcol(a, 0, 2, inew.data()), 2);
  EXPECT_EQ(prf_nzinsubcol(a, 1, 2, inew.data()), 1);
  EXPECT_EQ(prf_nzinsubcol(a, 1, 0, inew.data()), 0);

  const std::vector<int> keys = {OPT_SK_FIX, OPT_SK_BAS, OPT_SK_FIX, OPT_SK_LOW};
  std::vector<int> cnt(3, -1);
  const std::vector<int> list = {2};
  prf_nznotfixed(3, a, keys.data(), 1, list.data(), cnt.data());
  EXPECT_EQ(cnt, (std::vector<int>{-1, -1, 1}));
  prf_nznotfixed(3, a, keys.data(), 3, list.data(), cnt.data());
  EXPECT_EQ(cnt, (std::vector<int>{2, 1, 1}));

  /* column 0 basic, the artificial of row 2 at row 1, the slack of row 0 */
  const std::vector<basis> bas = {{PIV_STR, 0}, {PIV_ART, 2}, {PIV_SLK, 0}, {PIV_STR, 2}};
  std::vector<int> rc(4, -1);
  prf_nzinrowofbas(nullptr, 4, a, bas.data(), 4, rows.data(), inew.data(), rc.data());
  EXPECT_EQ(rc, (std::vector<int>{2, 1, 1, 2}));
  /* only rows 3 and 1 (positions 0, 1) and their entries: column 2 at
   * row 3 counts, the artificial of row 2 at row 1 does not */
  std::vector<int> sc(4, -1);
  prf_nzinrowofbas(nullptr, 4, a, bas.data(), 2, rows.data(), inew.data(), sc.data());
  EXPECT_EQ(sc, (std::vector<int>{-1, 0, -1, 1}));
  spmat_free(&a);
  memman_delete(&mm);
}

}  // namespace
