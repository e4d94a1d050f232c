/* The basis postsolve on hand-made records: set-up and entry checks, each
 * handler field by field against values worked out by hand, and the
 * failures that stop the replay. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pivot/pivlp.h"
#include "prslv_support.h"
#include "support/capture.h"
#include "support/memman_fixture.h"

namespace {

using namespace prstest;

// Drives prslv_postslvbas over hand-pushed reduction records and compares the solution, the basis
// list and the restored bounds with values worked out by hand. A test sizes everything with setup,
// fills the presolved problem p, calls make to build pd from it, pushes records with add, sets the
// presolved solution and basis, and then calls run. Records are replayed newest first, so a
// failure in a later record keeps the earlier ones from being reached. The tests share the
// position maps left in the integer work array, where position m means that an item is not in the
// basis.
class PostBas : public testalloc::MemmanFixture {
 protected:
  void TearDown() override {
    if (pd) emptyStack(pd);
    prslv_free(&pd);
    testalloc::MemmanFixture::TearDown();
  }
  // Gives every position the slack of row 0 as a placeholder. That is a proper list only for m =
  // 1, so a test with more rows has to assign bas itself before a run that should succeed.
  void setup(int m, int n) {
    p.resize(m, n);
    s.resize(m, n);
    bas.assign(m, basis{PIV_SLK, 0});
    xb.assign(m, 0.0);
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
  /* prslv_postslvbas with work of exactly isize ints and dsize doubles
   * (the sizes of prslv_postwsze when negative) */
  int run(int isize = -1, int dsize = -1, int solsta = KRV_SOL_STA_OPTIMAL) {
    int isz = 0, dsz = 0;
    prslv_postwsze(pd, &isz, &dsz);
    if (isize >= 0) isz = isize;
    if (dsize >= 0) dsz = dsize;
    w.m = pd->numcon;
    w.n = pd->numvar;
    // The work vectors get exactly the announced sizes, so a write past them leaves the
    // allocation. The fill -99 is neither a valid position nor the absent mark m, so a map entry
    // that was never written cannot pass for a result.
    w.iw.assign(isz, -99);
    w.dw.assign(dsz, 0.0);
    // The presolved problem is input only. Original bounds and costs come back in the working
    // copies in w, and the comparison after the call proves that p itself was left alone.
    const Prob before = p;
    const int numrec = pd->numrec, itop = pd->istktop, rtop = pd->rstktop;
    const int r = prslv_postslvbas(&par, pd, &st, 0, solsta, bas.empty() ? nullptr : bas.data(),
                                   s.skc.data(), s.skx.data(), xb.data(), s.xc.data(),
                                   s.xx.data(), s.y.data(), s.slc.data(), s.suc.data(),
                                   s.slx.data(), s.sux.data(), isz, w.iw.data(), dsz,
                                   w.dw.data());
    EXPECT_TRUE(p == before);
    // Replaying reads the stack without popping it. These checks hold for failed runs too, and
    // they let a test call run repeatedly on the same pd.
    EXPECT_EQ(pd->numrec, numrec);
    EXPECT_EQ(pd->istktop, itop);
    EXPECT_EQ(pd->rstktop, rtop);
    return r;
  }
  /* the maps behind the working copies */
  int iinb(int i) const { return w.iw[2 * (w.m + w.n) + i]; }
  // The integer work starts with 2(m+n) entries, followed by the slack positions (m), the column
  // positions (n) and the artificial positions (m), so the maps need 2m+n entries more.
  int jinb(int j) const { return w.iw[2 * (w.m + w.n) + w.m + j]; }
  int ainb(int i) const { return w.iw[2 * (w.m + w.n) + w.m + w.n + i]; }
  void expectEntry(int pos, int vt, int j) {
    EXPECT_EQ(bas[pos].vt, vt) << "position " << pos;
    EXPECT_EQ(bas[pos].j, j) << "position " << pos;
  }
  Prob p;
  Sol s;
  std::vector<basis> bas;
  std::vector<double> xb;
  prsdat *pd = nullptr;
  prslvpar par = defaultPar();
  prsstat st{};
  Work w;
};

// Compares kind and index position by position, so the same items in another order count as
// different. Sizes are compared first, which keeps the loop within b.
bool sameBasis(const std::vector<basis> &a, const std::vector<basis> &b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k].vt != b[k].vt || a[k].j != b[k].j) return false;
  return true;
}

/* ---- set-up and entry checks ---- */

TEST_F(PostBas, EmptyStackBuildsTheMapsAndStoresTheTime) {
  setup(2, 3);
  p.bkc = {KRV_BK_LO, KRV_BK_UP};
  p.blc = {1.0, -BIG};
  p.buc = {BIG, 4.0};
  make();
  // Items and positions are deliberately crossed: slack 1 at position 0 and column 0 at position
  // 1. A map that mixed up the two directions would give other numbers below.
  bas = {{PIV_SLK, 1}, {PIV_STR, 0}};
  xb = {3.0, 0.5};
  s.skc = {KRV_SK_LOW, KRV_SK_BAS};
  s.skx = {KRV_SK_BAS, KRV_SK_LOW, KRV_SK_UPR};
  s.xc = {1.0, 3.0};
  s.xx = {0.5, 1.0, 2.0};
  s.y = {0.25, 0.0};
  const Sol before = s;
  const auto basbefore = bas;
  const auto xbbefore = xb;
  // A value no elapsed time can have, so the check after the run shows that the time was really
  // stored.
  st.tmepostslvbas = -1;
  EXPECT_EQ(run(), 0);
  EXPECT_GE(st.tmepostslvbas, 0);
  EXPECT_TRUE(s == before);
  EXPECT_TRUE(sameBasis(bas, basbefore));
  EXPECT_EQ(xb, xbbefore);
  // With m = 2, the value 2 marks an absent item: row 0 is nonbasic, columns 1 and 2 are nonbasic,
  // and no artificial is listed.
  EXPECT_EQ(iinb(0), 2);
  EXPECT_EQ(iinb(1), 0);
  EXPECT_EQ(jinb(0), 1);
  EXPECT_EQ(jinb(1), 2);
  EXPECT_EQ(jinb(2), 2);
  EXPECT_EQ(ainb(0), 2);
  EXPECT_EQ(ainb(1), 2);
}

TEST_F(PostBas, ShortWorkChangesNothing) {
  setup(2, 3);
  p.bkc = {KRV_BK_FR, KRV_BK_FR};
  make();
  // The record is there so that a run which went ahead in spite of short work would change row 0
  // and be noticed.
  add(RT_CONFIXLO, {0, KRV_BK_LO}, {1.0});
  bas = {{PIV_SLK, 0}, {PIV_SLK, 1}};
  s.skc = {KRV_SK_BAS, KRV_SK_BAS};
  s.xc = {4.0, 5.0};
  xb = {4.0, 5.0};
  const Sol before = s;
  // For m = 2 and n = 3 the full sizes are 10 + 3 + 4 = 17 ints and 3*5 + 3 = 18 doubles. The
  // cases offer 16 ints, 9 ints (too few even for the part before the maps) and 17 doubles, each
  // but the last result being 3 for ints, and 2 for doubles.
  const int m = 2, n = 3, dfull = 3 * (m + n) + n;
  struct Case {
    int isize, dsize, want;
  };
  for (Case c : {Case{2 * (m + n) + n + 2 * m - 1, dfull, 3}, Case{2 * (m + n) - 1, dfull, 3},
                 Case{2 * (m + n) + n + 2 * m, dfull - 1, 2}}) {
    st.tmepostslvbas = -1;
    EXPECT_EQ(run(c.isize, c.dsize), c.want) << c.isize << " " << c.dsize;
    EXPECT_TRUE(s == before);
    EXPECT_EQ(xb, (std::vector<double>{4.0, 5.0}));
    // The time is stored on the early return as well.
    EXPECT_GE(st.tmepostslvbas, 0);
  }
  /* exactly enough ints for the maps */
  EXPECT_EQ(run(2 * (m + n) + n + 2 * m, dfull), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_LOW);
}

TEST_F(PostBas, NoConstraintsNeedNoBasisList) {
  setup(0, 1);
  p.bkx = {KRV_BK_FX};
  p.blx = p.bux = {0.0};
  make();
  add(RT_VARFIXFREE, {0, KRV_BK_FR, 0}, {0.0});
  // An empty list makes run pass a null basis pointer, which has to be accepted when m = 0.
  bas.clear();
  s.skx = {KRV_SK_FIX};
  s.slx = {0.5};
  s.sux = {0.25};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skx[0], 7);
  EXPECT_EQ(s.slx[0], 0.0);
  EXPECT_EQ(s.sux[0], 0.0);
}

TEST_F(PostBas, VarFixFreeLeavesTheRowsAlone) {
  setup(1, 1);
  p.bkc = {KRV_BK_LO};
  p.blc = {1.0};
  p.bkx = {KRV_BK_FX};
  p.blx = p.bux = {0.0};
  make();
  // Unlike the record in the test before, this one carries an entry, 2.0 in row 0. The column was
  // fixed at 0, so giving it back moves neither the row's activity nor its bound.
  add(RT_VARFIXFREE, {0, KRV_BK_FR, 0, 1}, {0.0, 2.0});
  bas = {{PIV_SLK, 0}};
  s.skc = {KRV_SK_BAS};
  s.xc = {3.0};
  xb = {3.0};
  s.y = {0.5};
  s.skx = {KRV_SK_FIX};
  s.slx = {1.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skx[0], 7);
  EXPECT_EQ(s.slx[0], 0.0);
  EXPECT_EQ(s.sux[0], 0.0);
  EXPECT_EQ(s.xc[0], 3.0);
  EXPECT_EQ(w.blc(0), 1.0);
  // Position 1 equals m: the freed column does not enter the basis, and row 0's slack keeps its
  // place.
  EXPECT_EQ(jinb(0), 1);
}

/* A basis list that is not one of distinct basic items numbering m is
 * refused before any record, with nothing changed. */
TEST_F(PostBas, EntryCheckRefusesABrokenBasisList) {
  struct Case {
    const char *what;
    std::vector<basis> bas;
    std::vector<int32_t> skc, skx;
  };
  // Each case breaks one rule for m = n = 2. In the fifth, for example, the list is free of
  // repeats, but both rows and column 0 are basic, which makes three basic items for two
  // positions. In the sixth, column 2 lies just past the last valid index 1.
  const std::vector<Case> cases = {
      {"a column twice", {{PIV_STR, 0}, {PIV_STR, 0}}, {3, 3}, {1, 3}},
      {"a slack twice", {{PIV_SLK, 1}, {PIV_SLK, 1}}, {3, 1}, {3, 3}},
      {"a listed item not basic", {{PIV_STR, 0}, {PIV_STR, 1}}, {3, 3}, {1, 3}},
      {"one basic item too many", {{PIV_STR, 0}, {PIV_SLK, 0}}, {1, 1}, {1, 3}},
      {"an index out of range", {{PIV_STR, 2}, {PIV_SLK, 0}}, {1, 3}, {3, 3}},
      {"an unknown kind", {{3, 0}, {PIV_SLK, 0}}, {1, 3}, {3, 3}},
  };
  for (const Case &c : cases) {
    setup(2, 2);
    p.bkc = {KRV_BK_LO, KRV_BK_LO};
    p.blc = {0.0, 0.0};
    p.bkx = {KRV_BK_LO, KRV_BK_LO};
    p.blx = {0.0, 0.0};
    make();
    // This record would change row 0's status if it were replayed, so the unchanged solution shows
    // that the refusal came first.
    add(RT_CONFIXLO, {0, KRV_BK_LO}, {1.0});
    bas = c.bas;
    s.skc = c.skc;
    s.skx = c.skx;
    s.xc = {1.0, 2.0};
    // Values unlike xc, so that a refresh of xb from the activities would show up.
    xb = {7.0, 8.0};
    const Sol before = s;
    EXPECT_EQ(run(), 24) << c.what;
    EXPECT_TRUE(s == before) << c.what;
    EXPECT_TRUE(sameBasis(bas, c.bas)) << c.what;
    EXPECT_EQ(xb, (std::vector<double>{7.0, 8.0})) << c.what;
    // make overwrites pd, so each round has to release its own stack and data before the next one.
    emptyStack(pd);
    prslv_free(&pd);
  }
}

TEST_F(PostBas, TraceLinesFromLogLevelTwo) {
  setup(1, 1);
  make();
  add(RT_CONFIXLO, {0, KRV_BK_LO}, {1.0});
  bas = {{PIV_SLK, 0}};
  s.skc = {KRV_SK_BAS};
  par.loglevel = 1;
  EXPECT_EQ(captured([&] { run(); }), "");
  // The first run turned row 0 from basic to its lower bound while its slack stayed in the list.
  // Without this reset the second run would fail the entry check.
  s.skc = {KRV_SK_BAS};
  par.loglevel = 2;
  const std::string out = captured([&] { run(); });
  // The whole output has to match, so a line printed in addition to these two fails the test. The
  // elapsed time varies, so only its form with two decimals is fixed.
  EXPECT_TRUE(::testing::internal::RE::FullMatch(
      out,
      "--- BEGIN Postsolve basis\n--- END Postsolve basis \\[0\\]\\[[0-9]+\\.[0-9][0-9]\\]\n"))
      << out;
}

/* ---- simple records ---- */

TEST_F(PostBas, ConFixTakesTheSideOfTheDual) {
  setup(2, 1);
  p.bkc = {KRV_BK_FX, KRV_BK_FX};
  p.blc = p.buc = {2.0, 3.0};
  make();
  /* row 0 was ranged with sides presolve found equal, row 1 an equality */
  add(RT_CONFIX, {0, KRV_BK_RA}, {2.0, 2.0 + 1e-12});
  add(RT_CONFIX, {1, KRV_BK_FX}, {3.0, 3.0});
  s.skc = {KRV_SK_FIX, KRV_SK_BAS};
  s.skx = {KRV_SK_BAS};
  s.slc = {0.0, 0.0};
  s.suc = {1.0, 0.0};
  bas = {{PIV_STR, 0}, {PIV_SLK, 1}};
  EXPECT_EQ(run(), 0);
  // The upper dual 1 exceeds the lower dual 0, so the ranged row goes to its upper side. Its
  // activity is exactly 2.0 even so, not the stored upper side 2 + 1e-12; the exact comparison
  // tells them apart.
  EXPECT_EQ(s.skc[0], KRV_SK_UPR);
  EXPECT_EQ(s.xc[0], 2.0);
  // Row 1 was an equality before presolve, so it ends as FIX although it came in basic.
  EXPECT_EQ(s.skc[1], KRV_SK_FIX);
  EXPECT_EQ(s.xc[1], 3.0);
  EXPECT_EQ(w.bkc(0), KRV_BK_RA);
  /* the basis list is not looked at */
  expectEntry(1, PIV_SLK, 1);
}

/* ---- singleton and forcing constraints ---- */

TEST_F(PostBas, ConsinWithTheConstraintsBoundHoldingTheColumn) {
  /* row 0: -2 x0 <= 4 gave x0 >= -2 (a < 0, new key LO); row 1 keeps x1
   * basic */
  setup(2, 2);
  p.bkc = {KRV_BK_FR, KRV_BK_LO};
  p.blc = {-BIG, 0.0};
  p.bkx = {KRV_BK_LO, KRV_BK_LO};
  p.blx = {-2.0, 0.0};
  make();
  // x0 was free before presolve, so its lower bound -2 can only stem from the row. The row
  // therefore has to take over the bound, the dual and the nonbasic role.
  add(RT_CONSIN, {0, 0, KRV_BK_LO, KRV_BK_UP, KRV_BK_FR}, {-BIG, 4.0, -BIG, BIG, -2.0});
  bas = {{PIV_SLK, 0}, {PIV_STR, 1}};
  xb = {0.0, 5.0};
  s.skc = {KRV_SK_BAS, KRV_SK_LOW};
  s.skx = {KRV_SK_LOW, KRV_SK_BAS};
  s.xx = {-2.0, 5.0};
  s.y = {0.0, 1.0};
  s.slx = {3.0, 0.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_UPR);
  EXPECT_EQ(s.xc[0], 4.0);
  // The reduced cost 3 moves to the row divided by the coefficient: y = 3 / -2 = -1.5. Being
  // negative, it lands in suc as 1.5, and x0 is left with no reduced cost.
  EXPECT_EQ(s.y[0], 0.0 + 3.0 / -2.0);
  EXPECT_EQ(s.slc[0], 0.0);
  EXPECT_EQ(s.suc[0], 1.5);
  EXPECT_EQ(s.skx[0], KRV_SK_BAS);
  EXPECT_EQ(s.slx[0], 0.0);
  EXPECT_EQ(s.sux[0], 0.0);
  // The column takes over the position the row's slack gives up, with its own value -2 in xb;
  // position 1 is untouched.
  expectEntry(0, PIV_STR, 0);
  expectEntry(1, PIV_STR, 1);
  EXPECT_EQ(xb[0], -2.0);
  EXPECT_EQ(iinb(0), 2);
  EXPECT_EQ(jinb(0), 0);
  EXPECT_EQ(w.bkc(0), KRV_BK_UP);
  EXPECT_EQ(w.bkx(0), KRV_BK_FR);
}

TEST_F(PostBas, ConsinWithTheColumnsOwnBoundLeavesTheConstraintBasic) {
  setup(1, 1);
  p.bkc = {KRV_BK_FR};
  p.bkx = {KRV_BK_RA};
  p.blx = {0.0};
  p.bux = {3.0};
  make();
  /* row 0: x0 <= 3 gave the upper bound; x0 sits at its own lower bound */
  add(RT_CONSIN, {0, 0, KRV_BK_UP, KRV_BK_UP, KRV_BK_LO}, {-BIG, 3.0, 0.0, BIG, 1.0});
  bas = {{PIV_SLK, 0}};
  s.skc = {KRV_SK_BAS};
  s.skx = {KRV_SK_FIX};
  // The net reduced cost 2 - 0.5 = 1.5 is positive, which points to the lower bound. That bound is
  // x0's own, so no exchange with the row is needed and the net value is stored in slx alone.
  s.slx = {2.0};
  s.sux = {0.5};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_BAS);
  EXPECT_EQ(s.skx[0], KRV_SK_LOW);
  EXPECT_EQ(s.slx[0], 1.5);
  EXPECT_EQ(s.sux[0], 0.0);
  expectEntry(0, PIV_SLK, 0);
  EXPECT_EQ(iinb(0), 0);
}

/* A fixed forcing constraint x0 + x1 = 4 with 0 <= x <= 2: the columns go
 * to their upper bounds and the one of largest ratio (the earlier on a
 * tie) takes the constraint's position. */
TEST_F(PostBas, ForcingFixedConstraintPutsTheBestColumnInItsPlace) {
  struct Case {
    double d0, d1;
    int winner;
  };
  for (Case c : {Case{-1.0, -3.0, 0}, Case{-3.0, -1.0, 1}, Case{-2.0, -2.0, 0}}) {
    setup(1, 2);
    p.bkc = {KRV_BK_FR};
    p.bkx = {KRV_BK_FX, KRV_BK_FX};
    p.blx = p.bux = {2.0, 2.0};
    make();
    add(RT_CONFORCE, {2, 1, 0, KRV_BK_FX, 0, 1, KRV_BK_RA, 1, 1, KRV_BK_RA, 0, 0, 13},
        {4.0, 4.0, 0.0, 2.0, 0.0, 2.0, 1.0, 1.0});
    bas = {{PIV_SLK, 0}};
    s.skc = {KRV_SK_BAS};
    s.skx = {KRV_SK_FIX, KRV_SK_FIX};
    s.xx = {2.0, 2.0};
    // Splits the wanted reduced cost into its two nonnegative parts; d0 = -1, for example, becomes
    // slx = 0 and sux = 1.
    s.slx = {std::max(c.d0, 0.0), std::max(c.d1, 0.0)};
    s.sux = {std::max(-c.d0, 0.0), std::max(-c.d1, 0.0)};
    EXPECT_EQ(run(), 0);
    // Both coefficients are 1, so the ratios are the reduced costs themselves. For -1 and -3 the
    // largest gives y = -1: column 0 drops to 0 and becomes basic, while column 1 keeps -3 + 1 =
    // -2, stored as sux = 2. A smaller y would leave a positive reduced cost on a column at its
    // upper bound.
    const double y = std::max(c.d0, c.d1);
    EXPECT_EQ(s.skc[0], KRV_SK_FIX);
    EXPECT_EQ(s.y[0], y);
    EXPECT_EQ(s.slc[0], std::max(y, 0.0));
    EXPECT_EQ(s.suc[0], std::max(-y, 0.0));
    EXPECT_EQ(s.xc[0], 4.0);
    const int loser = 1 - c.winner;
    EXPECT_EQ(s.skx[c.winner], KRV_SK_BAS);
    EXPECT_EQ(s.skx[loser], KRV_SK_UPR);
    expectEntry(0, PIV_STR, c.winner);
    EXPECT_EQ(xb[0], 2.0);
    // Column and slack trade places: the winner has position 0, while the loser and the row get m
    // = 1.
    EXPECT_EQ(jinb(c.winner), 0);
    EXPECT_EQ(jinb(loser), 1);
    EXPECT_EQ(iinb(0), 1);
    /* reduced costs: zero for the basic column, on the upper side for the
     * other */
    const double dw = c.winner == 0 ? c.d0 : c.d1, dl = c.winner == 0 ? c.d1 : c.d0;
    EXPECT_EQ(dw - y, 0.0);
    EXPECT_EQ(s.sux[loser], y - dl);
    EXPECT_EQ(s.slx[loser], 0.0);
    emptyStack(pd);
    prslv_free(&pd);
  }
}

TEST_F(PostBas, ForcingConstraintWinningItsOwnTieStaysBasic) {
  /* x0 + x1 >= 4 forcing at its lower side; the constraint's candidate
   * -cc = 0 beats the ratios -1 and -3 */
  setup(1, 2);
  p.bkc = {KRV_BK_FR};
  p.bkx = {KRV_BK_FX, KRV_BK_FX};
  p.blx = p.bux = {2.0, 2.0};
  make();
  add(RT_CONFORCE, {2, 1, 0, KRV_BK_LO, 0, 1, KRV_BK_RA, 1, 1, KRV_BK_RA, 0, 0, 13},
      {4.0, BIG, 0.0, 2.0, 0.0, 2.0, 1.0, 1.0});
  bas = {{PIV_SLK, 0}};
  s.skc = {KRV_SK_BAS};
  s.skx = {KRV_SK_FIX, KRV_SK_FIX};
  s.sux = {1.0, 3.0};
  // A row bounded only from below cannot take the negative dual the equality above took. So y
  // stays 0 and the slack keeps its position, even though the activity 2 + 2 sits right on the
  // bound 4.
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_BAS);
  expectEntry(0, PIV_SLK, 0);
  EXPECT_EQ(s.skx[0], KRV_SK_UPR);
  EXPECT_EQ(s.skx[1], KRV_SK_UPR);
  EXPECT_EQ(s.y[0], 0.0);
}

/* ---- eliminated columns ---- */

/* Row 0: 2 x0 + x1 = 6 eliminated x0 (free, cost 1), which also had 3 in
 * row 1: 3 x0 + x2 >= 1.  Presolved: row 1 reads -1.5 x1 + x2 >= -8, x1
 * costs -0.5. */
TEST_F(PostBas, EliminationOfAnEqualityPivot) {
  setup(2, 3);
  p.bkc = {KRV_BK_FR, KRV_BK_LO};
  p.blc = {-BIG, -8.0};
  p.bkx = {KRV_BK_FX, KRV_BK_RA, KRV_BK_LO};
  p.blx = {0.0, 0.0, 0.0};
  p.bux = {0.0, 4.0, BIG};
  p.cx = {0.0, -0.5, 1.0};
  make();
  add(RT_ELIMINATION, {0, 0, 2, 2, 0, KRV_BK_FX, KRV_BK_FR, 0, 1, 1, 3},
      {0.0, 6.0, 6.0, 1.0, -BIG, BIG, 2.0, 1.0, 3.0});
  bas = {{PIV_SLK, 0}, {PIV_SLK, 1}};
  xb = {0.0, -6.0};
  s.skc = {KRV_SK_BAS, KRV_SK_BAS};
  s.skx = {KRV_SK_FIX, KRV_SK_UPR, KRV_SK_LOW};
  s.xx = {0.0, 4.0, 0.0};
  s.xc = {0.0, -6.0};
  s.sux = {0.0, 0.5, 0.0};
  s.slx = {0.0, 0.0, 1.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_FIX);
  EXPECT_EQ(s.xc[0], 6.0);
  // x0 is solved from its own row with x1 = 4: (6 - 4) / 2 = 1. The same value goes to xb at the
  // position that row 0's slack gives up.
  EXPECT_EQ(s.xx[0], 1.0);
  EXPECT_EQ(s.skx[0], KRV_SK_BAS);
  expectEntry(0, PIV_STR, 0);
  expectEntry(1, PIV_SLK, 1);
  EXPECT_EQ(xb[0], 1.0);
  EXPECT_EQ(jinb(0), 0);
  EXPECT_EQ(iinb(0), 2);
  /* row 1 shifted back by 3 * blc(0)/a */
  EXPECT_EQ(s.xc[1], 3.0);
  // The shift is 3 * 6 / 2 = 9, which takes the bound from -8 to 1 and the activity from -6 to 3.
  EXPECT_EQ(w.blc(1), 1.0);
  // Row 1 is basic and has dual 0, so x0's zero reduced cost asks for 2 * y0 = 1. The cost of x1
  // then returns to -0.5 + 0.5 * 1 = 0.
  EXPECT_EQ(s.y[0], 0.5);
  EXPECT_EQ(s.slc[0], 0.5);
  EXPECT_EQ(s.suc[0], 0.0);
  EXPECT_EQ(w.cx(0), 1.0);
  EXPECT_EQ(w.cx(1), 0.0);
  EXPECT_EQ(w.bkc(0), KRV_BK_FX);
  EXPECT_EQ(w.bkx(0), KRV_BK_FR);
}

TEST_F(PostBas, EliminationOfAnInequalityWithItsColumnBasic) {
  /* row 0: x0 + x1 >= 1 eliminated x0 (a = 1); presolved x0 carries the
   * row's key, row 0 free */
  setup(2, 2);
  p.bkc = {KRV_BK_FR, KRV_BK_LO};
  p.blc = {-BIG, 0.0};
  p.bkx = {KRV_BK_LO, KRV_BK_LO};
  p.blx = {1.0, 0.0};
  make();
  add(RT_ELIMINATION, {0, 0, 2, 1, 0, KRV_BK_LO, KRV_BK_FR, 0, 1, 2},
      {0.0, 1.0, BIG, 0.0, -BIG, BIG, 1.0, 1.0});
  // In the presolved problem column 0 stands for the activity x0 + x1, so its value 3 is not yet
  // x0.
  bas = {{PIV_SLK, 0}, {PIV_STR, 0}};
  xb = {0.0, 3.0};
  s.skc = {KRV_SK_BAS, KRV_SK_LOW};
  s.skx = {KRV_SK_BAS, KRV_SK_LOW};
  s.xx = {3.0, 0.5};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_BAS);
  EXPECT_EQ(s.skx[0], KRV_SK_BAS);
  // The two items swap positions. Position 1 keeps the value 3, now as the row's activity with its
  // slack, and position 0 receives x0 = 3 - 0.5 = 2.5. Both stay basic.
  expectEntry(0, PIV_STR, 0);
  expectEntry(1, PIV_SLK, 0);
  EXPECT_EQ(xb[1], 3.0);
  EXPECT_EQ(xb[0], 2.5);
  EXPECT_EQ(s.xx[0], 2.5);
  EXPECT_EQ(s.xc[0], 3.0);
  EXPECT_EQ(iinb(0), 1);
  EXPECT_EQ(jinb(0), 0);
}

TEST_F(PostBas, EliminationKeptEqualityWithASuperBasicConstraintIsRefused) {
  setup(1, 2);
  p.bkc = {KRV_BK_RA};
  p.blc = {-1.0};
  p.buc = {1.0};
  p.bkx = {KRV_BK_FX, KRV_BK_LO};
  make();
  add(RT_ELIMINATION, {0, 0, 2, 1, 1, KRV_BK_FX, KRV_BK_RA, 0, 1, 2},
      {0.0, 2.0, 2.0, 0.0, 0.0, 2.0, 1.0, 1.0});
  // List and column statuses agree, with one basic column for one row. What has to be refused is
  // the row's super basic status, which does not tell at which bound the kept equality sat.
  bas = {{PIV_STR, 1}};
  s.skc = {KRV_SK_SUPBAS};
  s.skx = {KRV_SK_FIX, KRV_SK_BAS};
  const Sol before = s;
  EXPECT_EQ(run(), 24);
  EXPECT_TRUE(s == before);
  expectEntry(0, PIV_STR, 1);
}

/* ---- a constraint removed with its column ---- */

/* Third case: the activity s of the other columns lies strictly inside the
 * constraint's bounds; the column with both sides goes to the bound whose
 * activity violates the constraint less, on a tie to the side of its
 * reduced cost. */
TEST_F(PostBas, DupConAndVarPicksTheBoundThatKeepsTheActivityInside) {
  struct Case {
    double L, U, s, a, lj, uj, cx;
    int want;
  };
  // First case: x = 1 gives 4.5 + 1 = 5.5, over by 0.5, and x = 3 gives 7.5, over by 2.5, so the
  // lower bound wins. Second: -3 gives -2 and -1 gives 0, so the upper one wins. In the last two
  // both bounds stay inside (3 and 1), and the sign of the cost decides.
  for (Case c : {Case{0.0, 5.0, 4.5, 1.0, 1.0, 3.0, 0.0, KRV_SK_LOW},
                 Case{0.0, 5.0, 1.0, 1.0, -3.0, -1.0, 0.0, KRV_SK_UPR},
                 Case{0.0, 5.0, 4.0, -1.0, 1.0, 3.0, -1.0, KRV_SK_UPR},
                 Case{0.0, 5.0, 4.0, -1.0, 1.0, 3.0, 1.0, KRV_SK_LOW}}) {
    setup(1, 2);
    p.bkc = {KRV_BK_RA};
    p.blc = {-10.0};
    p.buc = {10.0};
    p.bkx = {KRV_BK_FX, KRV_BK_LO};
    p.blx = p.bux = {0.0, 0.0};
    make();
    add(RT_DUPCONANDVAR, {0, KRV_BK_RA, 0, KRV_BK_RA, 0}, {c.L, c.U, c.cx, c.a, c.lj, c.uj});
    bas = {{PIV_SLK, 0}};
    s.skc = {KRV_SK_BAS};
    s.skx = {KRV_SK_FIX, KRV_SK_LOW};
    s.xc = {c.s};
    xb = {c.s};
    EXPECT_EQ(run(), 0);
    const double x = c.want == KRV_SK_LOW ? c.lj : c.uj;
    EXPECT_EQ(s.skx[0], c.want) << c.s << " " << c.a;
    EXPECT_EQ(s.xx[0], x);
    EXPECT_EQ(s.xc[0], c.s + c.a * x);
    EXPECT_EQ(s.skc[0], KRV_SK_BAS);
    expectEntry(0, PIV_SLK, 0);
    // The row stays basic and so has no dual; the column's reduced cost is its plain cost, split
    // by sign.
    EXPECT_EQ(s.slx[0], std::max(c.cx, 0.0));
    EXPECT_EQ(s.sux[0], std::max(-c.cx, 0.0));
    emptyStack(pd);
    prslv_free(&pd);
  }
}

TEST_F(PostBas, DupConAndVarAtAReachedBoundMakesTheColumnBasic) {
  /* s = -1 below L = 0: x = (L - s)/a = 0.5 inside [0, 3] */
  setup(1, 2);
  p.bkc = {KRV_BK_RA};
  // The presolved bounds are the row's own with the range of 2x, which is 0 to 6, taken out: 0 - 6
  // = -6 and 5 - 0 = 5.
  p.blc = {-6.0};
  p.buc = {5.0};
  p.bkx = {KRV_BK_FX, KRV_BK_LO};
  make();
  add(RT_DUPCONANDVAR, {0, KRV_BK_RA, 0, KRV_BK_RA, 0}, {0.0, 5.0, 0.0, 2.0, 0.0, 3.0});
  bas = {{PIV_SLK, 0}};
  s.skc = {KRV_SK_BAS};
  s.skx = {KRV_SK_FIX, KRV_SK_LOW};
  s.xc = {-1.0};
  EXPECT_EQ(run(), 0);
  // Resting at its bound 0, the row is no longer basic and hands position 0 to the column, which
  // lies strictly between its own bounds.
  EXPECT_EQ(s.skc[0], KRV_SK_LOW);
  EXPECT_EQ(s.skx[0], KRV_SK_BAS);
  EXPECT_EQ(s.xx[0], 0.5);
  EXPECT_EQ(s.xc[0], 0.0);
  expectEntry(0, PIV_STR, 0);
  EXPECT_EQ(xb[0], 0.5);
  EXPECT_EQ(iinb(0), 1);
  EXPECT_EQ(jinb(0), 0);
}

/* ---- duplicate columns and constraints ---- */

/* Column 1 = 2 column 0, merged into z = x0 + 2 x1 = 5, basic at position 0;
 * x0 at its lower bound 0 leaves x1 = 2.5 inside [0, 3]. */
TEST_F(PostBas, DupVarBasicWhereTheFirstTestPasses) {
  setup(1, 2);
  p.bkc = {KRV_BK_UP};
  p.buc = {5.0};
  p.bkx = {KRV_BK_RA, KRV_BK_FX};
  p.blx = {0.0, 0.0};
  // The merged column's upper bound is 10 + 2 * 3 = 16; the record holds the separate bounds that
  // come back below.
  p.bux = {16.0, 0.0};
  make();
  add(RT_DUPVAR, {0, KRV_BK_RA, 1, KRV_BK_RA, 0, 1}, {2.0, -1.0, 0.0, 10.0, 0.0, 3.0, 2.0});
  bas = {{PIV_STR, 0}};
  xb = {5.0};
  s.skc = {KRV_SK_UPR};
  s.skx = {KRV_SK_BAS, KRV_SK_FIX};
  s.xx = {5.0, 0.0};
  s.xc = {5.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skx[0], KRV_SK_LOW);
  EXPECT_EQ(s.skx[1], KRV_SK_BAS);
  EXPECT_EQ(s.xx[0], 0.0);
  // x1 = (5 - 0) / 2 = 2.5 lies strictly inside its bounds, so x1 takes over the basic role and
  // position 0. The row's activity stays 0 + 2 * 2.5 = 5.
  EXPECT_EQ(s.xx[1], 2.5);
  expectEntry(0, PIV_STR, 1);
  EXPECT_EQ(xb[0], 2.5);
  EXPECT_EQ(jinb(1), 0);
  EXPECT_EQ(jinb(0), 1);
  EXPECT_EQ(s.xc[0], 5.0);
  EXPECT_EQ(w.cx(0), -1.0);
  EXPECT_EQ(w.bux(0), 10.0);
  EXPECT_EQ(w.bux(1), 3.0);
}

TEST_F(PostBas, DupVarAtLowerWithNegativeMultiplier) {
  /* column 1 = -1 column 0; x0 at LOW: x1 goes UPR at 3, x0 moves by 3 */
  setup(1, 2);
  p.bkc = {KRV_BK_UP};
  p.buc = {5.0};
  p.bkx = {KRV_BK_RA, KRV_BK_FX};
  // z = x0 - x1 is smallest at 0 - 3 = -3, so z at its lower bound means x0 at its lower and x1 at
  // its upper one.
  p.blx = {-3.0, 0.0};
  p.bux = {10.0, 0.0};
  make();
  add(RT_DUPVAR, {0, KRV_BK_RA, 1, KRV_BK_RA, 0, 1}, {-1.0, 1.0, 0.0, 10.0, 0.0, 3.0, -1.0});
  bas = {{PIV_SLK, 0}};
  s.skc = {KRV_SK_BAS};
  s.skx = {KRV_SK_LOW, KRV_SK_FIX};
  s.xx = {-3.0, 0.0};
  s.xc = {-3.0};
  s.slx = {1.0, 0.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skx[0], KRV_SK_LOW);
  EXPECT_EQ(s.skx[1], KRV_SK_UPR);
  EXPECT_EQ(s.xx[1], 3.0);
  EXPECT_EQ(s.xx[0], 0.0);
  EXPECT_EQ(s.slx[1], 0.0);
  // The reduced cost 1 times the multiplier -1 is -1 for x1, which belongs on the upper side as
  // sux = 1.
  EXPECT_EQ(s.sux[1], 1.0);
  EXPECT_EQ(s.xc[0], -3.0);
  expectEntry(0, PIV_SLK, 0);
}

/* Row 1 = 1 * row 0 held the same lower bound; the presolved basis holds
 * row 0's artificial, which becomes row 0's slack. */
TEST_F(PostBas, DupConWithTheArtificialOfTheKeptConstraint) {
  setup(2, 1);
  p.bkc = {KRV_BK_LO, KRV_BK_FR};
  p.blc = {1.0, -BIG};
  p.bkx = {KRV_BK_LO};
  make();
  add(RT_DUPCON, {0, KRV_BK_LO, 1, KRV_BK_LO, 0, 1}, {1.0, 1.0, BIG, 1.0, BIG, 1.0});
  // Row 0 is nonbasic by status, yet its artificial fills a position. The entry check has to
  // accept that, as the artificial and row 1's slack together fill both positions.
  bas = {{PIV_ART, 0}, {PIV_SLK, 1}};
  xb = {0.0, 0.0};
  s.skc = {KRV_SK_LOW, KRV_SK_BAS};
  s.skx = {KRV_SK_LOW};
  s.xx = {1.0};
  s.xc = {1.0, 0.0};
  EXPECT_EQ(run(), 0);
  expectEntry(0, PIV_SLK, 0);
  expectEntry(1, PIV_SLK, 1);
  EXPECT_EQ(s.skc[0], KRV_SK_BAS);
  EXPECT_EQ(s.skc[1], KRV_SK_BAS);
  // The slack stands for the row's activity, so xb changes from the artificial's 0 to 1.
  EXPECT_EQ(xb[0], 1.0);
  EXPECT_EQ(s.xc[1], 1.0);
  EXPECT_EQ(iinb(0), 0);
  EXPECT_EQ(ainb(0), 2);
}

/* Row 1 = -2 row 0: x0 >= 1 and -2 x0 <= -4; the tightened bound x0 >= 2
 * came from row 1, which takes it back (UPR) with the dual. */
TEST_F(PostBas, DupConExchangeWithNegativeMultiplier) {
  setup(2, 1);
  p.bkc = {KRV_BK_LO, KRV_BK_FR};
  p.blc = {2.0, -BIG};
  p.bkx = {KRV_BK_FR};
  p.cx = {3.0};
  make();
  add(RT_DUPCON, {0, KRV_BK_LO, 1, KRV_BK_UP, 0, 1}, {-2.0, 1.0, BIG, -BIG, -4.0, -2.0});
  bas = {{PIV_STR, 0}, {PIV_SLK, 1}};
  xb = {2.0, 0.0};
  s.skc = {KRV_SK_LOW, KRV_SK_BAS};
  s.skx = {KRV_SK_BAS};
  s.xx = {2.0};
  s.xc = {2.0, 0.0};
  s.y = {3.0, 0.0};
  s.slc = {3.0, 0.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_BAS);
  // Row 0 rested on 2 while its own bound is only 1, so it cannot stay nonbasic there. Row 1 goes
  // to its upper side -4, and row 0's slack takes position 1, which row 1 gives up.
  EXPECT_EQ(s.skc[1], KRV_SK_UPR);
  expectEntry(0, PIV_STR, 0);
  expectEntry(1, PIV_SLK, 0);
  EXPECT_EQ(xb[1], 2.0);
  EXPECT_EQ(s.xc[1], -4.0);
  EXPECT_EQ(s.y[0], 0.0);
  // The dual is divided by the multiplier, 3 / -2 = -1.5, and the sign change moves it from slc of
  // row 0 to suc of row 1.
  EXPECT_EQ(s.y[1], -1.5);
  EXPECT_EQ(s.slc[0], 0.0);
  EXPECT_EQ(s.suc[1], 1.5);
  EXPECT_EQ(s.slc[1], 0.0);
  EXPECT_EQ(iinb(0), 1);
  EXPECT_EQ(iinb(1), 2);
  /* column 0's reduced cost stays 0: 3 - (1 * 0 + (-2)(-1.5)) */
  EXPECT_EQ(3.0 - (s.y[0] - 2.0 * s.y[1]), 0.0);
}

/* Row 0 >= 0 and row 1 = row 0 <= 6: the kept row sits at the upper bound
 * that came from the removed one, which takes it back. */
TEST_F(PostBas, DupConAtAnUpperBoundFromTheRemovedConstraint) {
  setup(2, 1);
  p.bkc = {KRV_BK_RA, KRV_BK_FR};
  p.blc = {0.0, -BIG};
  p.buc = {6.0, BIG};
  p.bkx = {KRV_BK_FR};
  p.cx = {-2.0};
  make();
  add(RT_DUPCON, {0, KRV_BK_LO, 1, KRV_BK_UP, 0, 1}, {1.0, 0.0, BIG, -BIG, 6.0, 1.0});
  bas = {{PIV_SLK, 1}, {PIV_STR, 0}};
  xb = {0.0, 6.0};
  s.skc = {KRV_SK_UPR, KRV_SK_BAS};
  s.skx = {KRV_SK_BAS};
  s.xx = {6.0};
  s.xc = {6.0, 0.0};
  s.y = {-2.0, 0.0};
  s.suc = {2.0, 0.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skc[0], KRV_SK_BAS);
  EXPECT_EQ(s.skc[1], KRV_SK_UPR);
  expectEntry(0, PIV_SLK, 0);
  EXPECT_EQ(xb[0], 6.0);
  EXPECT_EQ(s.xc[1], 6.0);
  // With multiplier 1 the dual passes over unchanged, so it stays on the upper side. Row 0's own
  // key has no upper side that could hold it.
  EXPECT_EQ(s.y[0], 0.0);
  EXPECT_EQ(s.suc[0], 0.0);
  EXPECT_EQ(s.y[1], -2.0);
  EXPECT_EQ(s.suc[1], 2.0);
  EXPECT_EQ(iinb(0), 0);
  EXPECT_EQ(iinb(1), 2);
}

/* The exchange needs the removed constraint's position: without one the
 * record is refused and the solution left as it came. */
TEST_F(PostBas, DupConExchangeWithoutAPositionIsRefused) {
  setup(2, 1);
  p.bkc = {KRV_BK_LO, KRV_BK_FR};
  p.blc = {2.0, -BIG};
  p.bkx = {KRV_BK_FR};
  p.cx = {3.0};
  make();
  add(RT_DUPCON, {0, KRV_BK_LO, 1, KRV_BK_UP, 0, 1}, {-2.0, 1.0, BIG, -BIG, -4.0, -2.0});
  // Row 1 is present only through its artificial, so its slack has no position to give to row 0.
  // The list itself is valid, and the refusal comes from the record.
  bas = {{PIV_STR, 0}, {PIV_ART, 1}};
  xb = {2.0, 0.0};
  /* FIX on a one-sided key: read as LOW, but handed back as it came */
  s.skc = {KRV_SK_FIX, KRV_SK_LOW};
  s.skx = {KRV_SK_BAS};
  s.xx = {2.0};
  s.xc = {2.0, 0.0};
  s.y = {3.0, 0.0};
  s.slc = {3.0, 0.0};
  const Sol before = s;
  EXPECT_EQ(run(), 24);
  EXPECT_TRUE(s == before);
  expectEntry(0, PIV_STR, 0);
  expectEntry(1, PIV_ART, 1);
}

/* ---- block fixes ---- */

TEST_F(PostBas, OneByOneBlockFixPutsTheColumnAtTheSlacksPosition) {
  /* row 0: 2 x0 = 3 fixed x0 at 1.5 */
  setup(2, 2);
  p.bkc = {KRV_BK_FR, KRV_BK_LO};
  p.blc = {-BIG, 0.0};
  p.bkx = {KRV_BK_FX, KRV_BK_LO};
  p.blx = p.bux = {1.5, 0.0};
  // The chained assignment above also set column 1's upper bound to 0; its one-sided key calls for
  // an infinite one.
  p.bux[1] = BIG;
  make();
  Block b;
  b.rows = {0};
  b.cols = {0};
  b.rowkeys = {KRV_BK_FX};
  b.colkeys = {KRV_BK_RA};
  b.collo = {0.0};
  b.colup = {5.0};
  b.val = {1.5};
  b.entries = {{{0, 2.0}}};
  push(pd, b.record());
  bas = {{PIV_STR, 1}, {PIV_SLK, 0}};
  xb = {4.0, 0.0};
  s.skc = {KRV_SK_BAS, KRV_SK_LOW};
  s.skx = {KRV_SK_FIX, KRV_SK_BAS};
  s.xx = {1.5, 4.0};
  s.slx = {1.0, 0.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.skx[0], KRV_SK_BAS);
  // The slack was at position 1, so the column goes there and not to the position numbered like
  // its row.
  expectEntry(1, PIV_STR, 0);
  expectEntry(0, PIV_STR, 1);
  EXPECT_EQ(xb[1], 1.5);
  EXPECT_EQ(s.skc[0], KRV_SK_FIX);
  EXPECT_EQ(s.xc[0], 3.0);
  EXPECT_EQ(jinb(0), 1);
  EXPECT_EQ(iinb(0), 2);
  // Column 0's reduced cost 1 is cleared by the row's dual: 1 / 2 = 0.5.
  EXPECT_EQ(s.y[0], 0.5);
}

TEST_F(PostBas, SingularBlockFixIsPassedOn) {
  setup(2, 2);
  p.bkc = {KRV_BK_FR, KRV_BK_FR};
  p.bkx = {KRV_BK_FX, KRV_BK_FX};
  p.blx = p.bux = {1.0, 1.0};
  make();
  add(RT_CONFIXLO, {0, KRV_BK_LO}, {1.0});
  Block b;
  b.rows = {0, 1};
  b.cols = {0, 1};
  b.rowkeys = {KRV_BK_FX, KRV_BK_FX};
  b.colkeys = {KRV_BK_RA, KRV_BK_RA};
  b.collo = {0.0, 0.0};
  b.colup = {4.0, 4.0};
  b.val = {1.0, 1.0};
  // The second line is twice the first, so the determinant 1 * 4 - 2 * 2 is 0 and the block has no
  // unique dual solution. Its own error code 10 comes out of the replay.
  b.entries = {{{0, 1.0}, {1, 2.0}}, {{0, 2.0}, {1, 4.0}}};
  push(pd, b.record());
  bas = {{PIV_SLK, 0}, {PIV_SLK, 1}};
  s.skc = {KRV_SK_BAS, KRV_SK_BAS};
  s.skx = {KRV_SK_FIX, KRV_SK_FIX};
  st.tmepostslvbas = -1;
  EXPECT_EQ(run(), 10);
  EXPECT_GE(st.tmepostslvbas, 0);
  /* the older record is not replayed */
  EXPECT_EQ(s.skc[0], KRV_SK_FIX);
  EXPECT_EQ(w.bkc(0), KRV_BK_FX);
}

/* ---- failures ---- */

TEST_F(PostBas, ForcingConstraintNotBasicStopsTheReplay) {
  setup(2, 2);
  p.bkc = {KRV_BK_FR, KRV_BK_FR};
  p.bkx = {KRV_BK_FX, KRV_BK_FX};
  p.blx = p.bux = {2.0, 2.0};
  make();
  add(RT_CONFIXLO, {1, KRV_BK_LO}, {1.0});
  add(RT_CONFORCE, {2, 1, 0, KRV_BK_FX, 0, 1, KRV_BK_RA, 1, 1, KRV_BK_RA, 0, 0, 13},
      {4.0, 4.0, 0.0, 2.0, 0.0, 2.0, 1.0, 1.0});
  // Row 0 is in the list only as an artificial and its status is LOW, so there is no slack
  // position for the forcing record to hand to a column.
  bas = {{PIV_SLK, 1}, {PIV_ART, 0}};
  s.skc = {KRV_SK_LOW, KRV_SK_BAS};
  s.skx = {KRV_SK_FIX, KRV_SK_FIX};
  const Sol before = s;
  st.tmepostslvbas = -1;
  EXPECT_EQ(run(), 24);
  EXPECT_GE(st.tmepostslvbas, 0);
  EXPECT_TRUE(s == before);
  // The record for row 1 is older and is never reached, so its key is still the presolved FR.
  EXPECT_EQ(w.bkc(1), KRV_BK_FR);
}

TEST_F(PostBas, FreedConstraintWithoutAPositionIsRefused) {
  setup(1, 1);
  p.bkc = {KRV_BK_FR};
  p.bkx = {KRV_BK_LO};
  make();
  add(RT_CONFREE, {0, KRV_BK_LO, 0, 1}, {1.0, BIG, 1.0});
  /* exactly m entries of xb: a write at position m would be caught by
   * the sanitizer */
  bas = {{PIV_STR, 0}};
  xb = {2.0};
  s.skc = {KRV_SK_LOW};
  s.skx = {KRV_SK_BAS};
  s.xx = {2.0};
  s.xc = {0.0};
  const Sol before = s;
  // Row 0 comes in nonbasic, so its position is the absent mark m = 1, which is no index into xb.
  // The record has to be refused before that mark is used for a write.
  EXPECT_EQ(run(), 24);
  EXPECT_TRUE(s == before);
  EXPECT_EQ(xb[0], 2.0);
}

TEST_F(PostBas, FreedConstraintRebuildsItsActivityAtItsPosition) {
  setup(1, 2);
  p.bkc = {KRV_BK_FR};
  p.bkx = {KRV_BK_LO, KRV_BK_LO};
  p.cx = {1.0, 2.0};
  p.cc = {0.5};
  make();
  add(RT_CONFREE, {0, KRV_BK_LO, 0, 1, 2}, {1.0, BIG, 1.0, 3.0});
  bas = {{PIV_SLK, 0}};
  // The stale 9 in xb and xc must be replaced by the activity computed from the record's entries:
  // 1 * 1 + 3 * 2 = 7.
  xb = {9.0};
  s.skc = {KRV_SK_BAS};
  s.skx = {KRV_SK_LOW, KRV_SK_LOW};
  s.xx = {1.0, 2.0};
  s.xc = {9.0};
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(s.xc[0], 7.0);
  EXPECT_EQ(xb[0], 7.0);
  EXPECT_EQ(s.skc[0], KRV_SK_BAS);
  // The row's cost 0.5 is taken out of the column costs through its entries: 1 - 0.5 * 1 and 2 -
  // 0.5 * 3, both 0.5.
  EXPECT_EQ(w.cx(0), 0.5);
  EXPECT_EQ(w.cx(1), 0.5);
}

TEST_F(PostBas, StoredTypeTwentyIsFatal) {
  setup(1, 1);
  make();
  add(RT_CONFIXLO, {0, KRV_BK_LO}, {1.0});
  // The first record's type sits in the topmost integer of the stack. It is overwritten after a
  // regular push, so all the rest of the record stays well formed.
  pd->istk[pd->maxistk - 1] = 20;
  bas = {{PIV_SLK, 0}};
  s.skc = {KRV_SK_BAS};
  // The replay ends the process, so it runs in a child. The death test matches only standard
  // error, hence standard output is redirected there first.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        run();
      },
      ::testing::ExitedWithCode(1), "Mes\\. : Unknown reduction type rtype=20");
}

}  // namespace
