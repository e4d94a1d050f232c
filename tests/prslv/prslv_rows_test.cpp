/* The row and column reductions on small problems worked out by hand:
 * singleton, empty and forcing rows, rows fixed at a bound, relaxed
 * bounds, duplicate rows and columns, a column singleton merged into its
 * row, elimination and the block fix; their records, and that each one
 * with a full log answers 1 and changes nothing. */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "prslv_driver.h"
#include "support/memman_fixture.h"

namespace {

using lpfix::INF;
using lpfix::Lp;
using prsrun::Build;
using prsrun::PrsRun;
using prsrun::Vecs;
using prstest::BIG;

/* A run over a problem after prslv_init. */
struct Work {
  // v is built from r and declared after it, so it is also destroyed first.
  PrsRun r;
  std::unique_ptr<Vecs> v;
  // Fails when the set-up has already logged something. The tests rely on this: the records they
  // compare are then those of the one reduction they call, or of what it triggers.
  bool make(memman *mm, const Lp &lp) {
    if (!r.make(mm, lp)) return false;
    v.reset(new Vecs(mm, r));
    return v->init(r) == 0 && r.pd->numrec == 0;
  }
  prsdat *pd() { return r.pd; }
  Lp &W() { return r.W; }
  int32_t *connz() { return v->connz.data(); }
  int32_t *varnz() { return v->varnz.data(); }
  int32_t *ncil() { return v->ncilax.data(); }
  int32_t *nciu() { return v->nciuax.data(); }
  double *lax() { return v->lax.data(); }
  double *uax() { return v->uax.data(); }
  /* the newest record */
  prstest::Rec top() const { return r.records().front(); }
};

/* What a reduction may change. */
struct State {
  // grab() fills the fields by position, so their order here and there must agree; a field added
  // here also belongs in operator==.
  std::vector<int> bkc, bkx;
  std::vector<double> blc, buc, blx, bux, cc, cx, lax, uax;
  std::vector<int32_t> connz, varnz, ncil, nciu, ptrb, ptre;
  double cfix;
  int numrec, itop, rtop;
  bool operator==(const State &o) const {
    return bkc == o.bkc && bkx == o.bkx && blc == o.blc && buc == o.buc && blx == o.blx &&
           bux == o.bux && cc == o.cc && cx == o.cx && lax == o.lax && uax == o.uax &&
           connz == o.connz && varnz == o.varnz && ncil == o.ncil && nciu == o.nciu &&
           ptrb == o.ptrb && ptre == o.ptre && cfix == o.cfix && numrec == o.numrec &&
           itop == o.itop && rtop == o.rtop;
  }
};
// ptrb and ptre are copied because a reduction can take entries off a column by changing its
// range, which the other fields would not show. The matrix values and the capacities of the log
// are not part of the state.
State grab(Work &u) {
  const prsdat *pd = u.pd();
  const Lp &W = u.W();
  return State{W.bkc,        W.bkx,       W.blc,      W.buc,        W.blx,
               W.bux,        W.cc,        W.c,        u.v->lax,     u.v->uax,
               u.v->connz,   u.v->varnz,  u.v->ncilax, u.v->nciuax,
               std::vector<int32_t>(pd->a->ptrb, pd->a->ptrb + W.n),
               std::vector<int32_t>(pd->a->ptre, pd->a->ptre + W.n),
               pd->cfix,     pd->numrec,  pd->istktop, pd->rstktop};
}

/* The capacities of a log with no room for another record. */
void fill(prsdat *pd) { ASSERT_EQ(prslv_makestack(pd, pd->istktop + pd->numrec + 1, pd->rstktop + 1), 0); }

class Rows : public testalloc::MemmanFixture {};

/* ---- singleton rows ---- */

TEST_F(Rows, SingletonRows) {
  /* row 0: the singleton on x in [0, 10]; row 1: x + y <= 20, y in [0, 1] */
  struct Case {
    int bk;
    double l, u, a;
    std::vector<int> types; /* newest first */
  };
  // In terms of x: 3 <= 2x <= 8 tightens [0, 10] to [1.5, 4]; 2x <= 30 gives 15, wider than 10; x
  // = 4 fixes it; x >= 12 contradicts the upper bound 10 and leaves no record.
  const Case cases[] = {{KRV_BK_RA, 3, 8, 2, {RT_CONSIN}},
                        {KRV_BK_UP, -INF, 30, 2, {RT_CONFREE}},
                        {KRV_BK_FX, 4, 4, 1, {RT_VARFIX, RT_CONSIN}},
                        {KRV_BK_LO, 12, INF, 1, {}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bk);
    Build b(2, 2);
    b.row(0, c.bk, c.l, c.u).row(1, KRV_BK_UP, -INF, 20);
    b.col(0, KRV_BK_RA, 0, 10).col(1, KRV_BK_RA, 0, 1).e(0, 0, c.a).e(1, 0, 1).e(1, 1, 1);
    Work u;
    ASSERT_TRUE(u.make(mm, b.lp));
    prsdat *pd = u.pd();
    // nfix and newsing start at -1 so that a result left unset shows; count is the length of list,
    // which is empty at first.
    int nfix = -1, newsing = -1, count = 0;
    std::vector<int32_t> list(2, -1), inlist(2, 0);
    ASSERT_EQ(prslv_consin(&u.r.par, pd, &u.r.sol, &u.r.st, u.v->conlin.data(),
                           u.v->varlin.data(), u.connz(), u.varnz(), 0, 0, prsrun::clen(pd, 0),
                           prsrun::csub(pd, 0), prsrun::cval(pd, 0), u.ncil(), u.nciu(), u.lax(),
                           u.uax(), &nfix, &newsing, &count, list.data(), inlist.data()),
              0);
    // An infeasible row is still a successful call: consin returns 0, logs nothing and reports
    // through the status and the solution.
    EXPECT_EQ(u.r.types(), c.types);
    Lp &W = u.W();
    if (c.bk == KRV_BK_RA) {
      EXPECT_EQ(W.bkx[0], KRV_BK_RA);
      EXPECT_EQ(W.blx[0], 1.5);
      EXPECT_EQ(W.bux[0], 4.0);
      EXPECT_EQ(W.bkc[0], KRV_BK_FR);
      EXPECT_EQ(W.blc[0], -1.7976931348623157e308);
      EXPECT_EQ(W.buc[0], 1.7976931348623157e308);
      const prstest::Rec t = u.top();
      EXPECT_EQ(t.I, (std::vector<int32_t>{0, 0, 4, 4, 4}));
      // The row's sides 3 and 8 and x's old bounds 0 and 10 are saved, since the reduction
      // overwrites all four; the coefficient 2 comes last.
      EXPECT_EQ(t.D, (std::vector<double>{3, 8, 0, 10, 2}));
      // x is narrowed but not fixed, so nfix is 0; with row 0 gone it is left in one row, which
      // makes it a new singleton column.
      EXPECT_EQ(nfix, 0);
      /* x keeps its entry in row 1, whose activity bounds follow x's */
      EXPECT_EQ(newsing, 1);
      EXPECT_EQ(count, 1);
      EXPECT_EQ(list[0], 1);
      // x in [1.5, 4] plus y in [0, 1] gives 1.5 and 5 for row 1.
      EXPECT_EQ(u.v->lax[1], 1.5);
      EXPECT_EQ(u.v->uax[1], 5.0);
      EXPECT_EQ(u.v->connz[0], 0);
      EXPECT_EQ(u.v->varnz[0], 1);
    } else if (c.bk == KRV_BK_UP) {
      /* 2x <= 30 says nothing x's bounds do not */
      const prstest::Rec t = u.top();
      // A redundant row is logged as freed: the row, its key, its column 0 and the number of
      // columns, 1. The bounds of x stay as they were.
      EXPECT_EQ(t.I, (std::vector<int32_t>{0, KRV_BK_UP, 0, 1}));
      EXPECT_EQ(W.bkx[0], KRV_BK_RA);
      EXPECT_EQ(W.blx[0], 0.0);
      EXPECT_EQ(W.bux[0], 10.0);
      EXPECT_EQ(W.bkc[0], KRV_BK_FR);
      EXPECT_EQ(u.v->connz[0], 0);
    } else if (c.bk == KRV_BK_FX) {
      // Equal bounds lead consin on to fix x at 4 itself, so two records result. Row 1 then has 20
      // - 4 = 16 left for y, and x, now in no row, is not counted as a new singleton.
      EXPECT_EQ(nfix, 1);
      EXPECT_EQ(newsing, 0);
      EXPECT_EQ(W.bkx[0], KRV_BK_FX);
      EXPECT_EQ(W.blx[0], 4.0);
      EXPECT_EQ(W.bux[0], 4.0);
      EXPECT_EQ(W.buc[1], 16.0);
      EXPECT_EQ(u.v->varnz[0], 0);
      EXPECT_EQ(u.v->connz[1], 1);
      EXPECT_EQ(u.r.records()[1].I[2], KRV_BK_FX);
    } else {
      // The certificate puts weight 1 on x >= 12 and on x <= 10: the column sums to 1 - 1 = 0
      // while the sides give 12 - 10 = 2 > 0. The row keeps its key, as nothing was reduced.
      EXPECT_EQ(u.r.st.prosta, KRV_PRO_STA_PRIM_INFEAS);
      EXPECT_EQ(u.r.sol.itr.solsta, KRV_SOL_STA_PRIM_INFEAS_CER);
      EXPECT_EQ(u.r.itr.y[0], 1.0);
      EXPECT_EQ(u.r.itr.slc[0], 1.0);
      EXPECT_EQ(u.r.itr.sux[0], 1.0);
      EXPECT_EQ(W.bkc[0], KRV_BK_LO);
    }
  }
}

/* ---- empty rows ---- */

TEST_F(Rows, EmptyRows) {
  struct Case {
    int bk;
    double l, u;
    bool freed;
  };
  const double tol = 1e-8;
  // The activity of an empty row is 0, so the row can go when 0 lies within its sides. The cases
  // at twice the tolerance are beyond what tolx forgives: an upper side of -2e-8 misses 0 by 2e-8.
  const Case cases[] = {{KRV_BK_RA, -1, 1, true},
                        {KRV_BK_RA, 0.5, 1, false},
                        {KRV_BK_RA, -1e-9, 1, true},
                        {KRV_BK_FX, 0, 0, true},
                        {KRV_BK_UP, -INF, -2 * tol, false},
                        {KRV_BK_LO, 2 * tol, INF, false},
                        {KRV_BK_FR, -INF, INF, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.bk) + " " + std::to_string(c.l) + " " + std::to_string(c.u));
    /* row 1 is empty; row 0 keeps x */
    Build b(2, 1);
    b.row(0, KRV_BK_LO, 0, INF).row(1, c.bk, c.l, c.u).col(0, KRV_BK_RA, 0, 1).e(0, 0, 1);
    Work u;
    ASSERT_TRUE(u.make(mm, b.lp));
    ASSERT_EQ(u.r.par.tolx, tol);
    /* what earlier updates may leave in the activity bounds is not read */
    u.v->lax[1] = u.v->uax[1] = -2 * tol;
    ASSERT_EQ(prslv_conempty(&u.r.par, u.pd(), &u.r.sol, &u.r.st, u.v->conlin.data(),
                             u.v->varlin.data(), u.connz(), u.varnz(), 1),
              0);
    if (c.freed) {
      EXPECT_EQ(u.r.st.prosta, 0);
      ASSERT_EQ(u.r.types(), std::vector<int>{RT_CONFREE});
      EXPECT_EQ(u.top().I, (std::vector<int32_t>{1, c.bk, 0}));
      EXPECT_EQ(u.W().bkc[1], KRV_BK_FR);
    } else {
      // A positive lower side is the violated one and takes y = 1 through slc; otherwise the upper
      // side is violated and y = -1 goes through suc. The basic solution gets the same y as the
      // interior one.
      const double s = c.l > 0 ? 1.0 : -1.0;
      EXPECT_EQ(u.r.st.prosta, KRV_PRO_STA_PRIM_INFEAS);
      EXPECT_TRUE(u.r.types().empty());
      EXPECT_EQ(u.r.itr.y[1], s);
      EXPECT_EQ(u.r.itr.skc[1], s > 0 ? KRV_SK_LOW : KRV_SK_UPR);
      EXPECT_EQ(s > 0 ? u.r.itr.slc[1] : u.r.itr.suc[1], 1.0);
      EXPECT_EQ(u.r.bas.y[1], s);
    }
  }
}

TEST_F(Rows, RowFixedAtABound) {
  for (int atlower : {1, 0}) {
    Build b(1, 1);
    b.row(0, KRV_BK_RA, 1, 4).col(0, KRV_BK_LO, 0, INF).e(0, 0, 1);
    Work u;
    ASSERT_TRUE(u.make(mm, b.lp));
    ASSERT_EQ(prslv_confixatbound(&u.r.par, u.pd(), 0, atlower), 0);
    const double v = atlower ? 1 : 4;
    EXPECT_EQ(u.W().bkc[0], KRV_BK_FX);
    EXPECT_EQ(u.W().blc[0], v);
    EXPECT_EQ(u.W().buc[0], v);
    EXPECT_EQ(u.r.types(), std::vector<int>{atlower ? RT_CONFIXLO : RT_CONFIXUP});
    // The record holds the old key and the value the row is fixed at. The side overwritten, 4 when
    // the row goes to 1, is not in it, so a restore has to get it elsewhere.
    EXPECT_EQ(u.top().I, (std::vector<int32_t>{0, KRV_BK_RA}));
    EXPECT_EQ(u.top().D, std::vector<double>{v});
  }
}

/* ---- forcing rows ---- */

TEST_F(Rows, ForcingRowAtItsUpperBound) {
  /* x + y <= 0, x, y in [0, 5]: both at 0 */
  Build b(1, 2);
  b.row(0, KRV_BK_UP, -INF, 0, 3.0).col(0, KRV_BK_RA, 0, 5).col(1, KRV_BK_RA, 0, 5);
  b.e(0, 0, 1).e(0, 1, 1);
  Work u;
  ASSERT_TRUE(u.make(mm, b.lp));
  // The row's cost 3 is paid on the constant activity 0, which is why cfix is still 2 afterwards.
  u.pd()->cfix = 2.0;
  int nact = -1;
  ASSERT_EQ(prslv_conforce(&u.r.par, u.pd(), u.v->at, u.v->conlin.data(), u.connz(), u.varnz(),
                           u.ncil(), u.nciu(), u.lax(), u.uax(), 0, 0, &nact, nullptr, nullptr,
                           nullptr),
            0);
  EXPECT_EQ(nact, 2);
  // With positive coefficients, the smallest activity already equals the upper side 0, hence both
  // columns go to their lower bounds. The entry of the forcing row leaves each column's range, so
  // the length is 0.
  for (int j = 0; j < 2; ++j) {
    EXPECT_EQ(u.W().bkx[j], KRV_BK_FX);
    EXPECT_EQ(u.W().blx[j], 0.0);
    EXPECT_EQ(u.W().bux[j], 0.0);
    EXPECT_EQ(prsrun::clen(u.pd(), j), 0);
  }
  EXPECT_EQ(u.W().bkc[0], KRV_BK_FR);
  EXPECT_EQ(u.pd()->cfix, 2.0);
  ASSERT_EQ(u.r.types(), std::vector<int>{RT_CONFORCE});
  const prstest::Rec t = u.top();
  // First the number of forced columns, the side (0 for upper), the row and its key; then index,
  // length and key of each column; then the rows of their entries. The last number, 13, is the
  // count of integers in the record.
  EXPECT_EQ(t.I, (std::vector<int32_t>{2, 0, 0, KRV_BK_UP, 0, 1, KRV_BK_RA, 1, 1, KRV_BK_RA, 0,
                                       0, 13}));
  EXPECT_EQ(t.D, (std::vector<double>{-INF, 0, 0, 5, 0, 5, 1, 1}));
}

TEST_F(Rows, ForcingRowsAtTheLowerBound) {
  /* rows 0, 1 take x too; row 2: -x >= -2 with x in [2, 5] forces x to 2,
   * its lower bound */
  Build b(3, 2);
  b.row(0, KRV_BK_UP, -INF, 3).row(1, KRV_BK_LO, -4, INF).row(2, KRV_BK_LO, -2, INF, 1.5);
  b.col(0, KRV_BK_RA, 2, 5).col(1, KRV_BK_RA, 0, 1);
  b.e(0, 0, 1).e(1, 0, 2).e(2, 0, -1).e(0, 1, 1).e(1, 1, 1);
  Work u;
  ASSERT_TRUE(u.make(mm, b.lp));
  int count = 0;
  std::vector<int32_t> list(3, -1), inlist(3, 0);
  ASSERT_EQ(prslv_conforce(&u.r.par, u.pd(), u.v->at, u.v->conlin.data(), u.connz(), u.varnz(),
                           u.ncil(), u.nciu(), u.lax(), u.uax(), 2, 1, nullptr, &count,
                           list.data(), inlist.data()),
            0);
  // x = 2 takes 2 from row 0 (3 - 2 = 1) and 4 from row 1 (-4 - 4 = -8), while the cost 1.5 of the
  // forcing row turns its activity -2 into -3 on cfix.
  EXPECT_EQ(u.W().bkx[0], KRV_BK_FX);
  EXPECT_EQ(u.W().blx[0], 2.0);
  EXPECT_EQ(u.W().buc[0], 1.0);
  EXPECT_EQ(u.W().blc[1], -8.0);
  /* the constant activity -2 pays cc */
  EXPECT_EQ(u.pd()->cfix, -3.0);
  // The share of x leaves the activity bounds of row 0: 2 - 2 = 0 and 6 - 5 = 1, which is y's own
  // range.
  EXPECT_EQ(u.v->lax[0], 0.0);
  EXPECT_EQ(u.v->uax[0], 1.0);
  EXPECT_EQ(u.v->connz[0], 1);
  EXPECT_EQ(count, 3);
  /* the forcing row changes places with the column's first row */
  const prstest::Rec t = u.top();
  EXPECT_EQ(t.I, (std::vector<int32_t>{1, 1, 2, KRV_BK_LO, 0, 3, KRV_BK_RA, 2, 1, 0, 11}));
  EXPECT_EQ(t.D, (std::vector<double>{-2, INF, 2, 5, -1, 2, 1}));
}

TEST_F(Rows, ForcingRowLeavesAColumnWithCoefficientZero) {
  /* x + 0 z + y >= 10, x, y <= 5: x, y forced to 5; z stays as it is */
  Build b(2, 3);
  // The largest activity is 5 + 0 + 5 = 10, equal to the lower side. The zero entry of z is
  // stored, so connz counts it although it forces nothing.
  b.row(0, KRV_BK_LO, 10, INF, 3.0).row(1, KRV_BK_LO, -10, INF);
  b.col(0, KRV_BK_RA, 0, 5).col(1, KRV_BK_RA, -1, 1).col(2, KRV_BK_RA, 0, 5);
  b.e(0, 0, 1).e(0, 1, 0.0).e(1, 1, 1).e(0, 2, 1).e(1, 2, 1);
  Work u;
  ASSERT_TRUE(u.make(mm, b.lp));
  ASSERT_EQ(u.v->connz[0], 3);
  int nact = -1;
  ASSERT_EQ(prslv_conforce(&u.r.par, u.pd(), u.v->at, u.v->conlin.data(), u.connz(), u.varnz(),
                           u.ncil(), u.nciu(), u.lax(), u.uax(), 0, 1, &nact, nullptr, nullptr,
                           nullptr),
            0);
  EXPECT_EQ(nact, 2);
  EXPECT_EQ(u.W().bkx[0], KRV_BK_FX);
  EXPECT_EQ(u.W().blx[0], 5.0);
  EXPECT_EQ(u.W().bkx[2], KRV_BK_FX);
  // z keeps its bounds but leaves row 0, so varnz drops from 2 to 1; row 0 has no active entries
  // left, and its cost 3 times 10 is added to cfix.
  EXPECT_EQ(u.W().bkx[1], KRV_BK_RA);
  EXPECT_EQ(u.v->varnz[1], 1);
  EXPECT_EQ(u.v->connz[0], 0);
  EXPECT_EQ(u.v->connz[1], 1);
  EXPECT_EQ(u.pd()->cfix, 30.0);
  EXPECT_EQ(u.top().I[0], 2);
}

/* ---- relaxed bounds ---- */

TEST_F(Rows, RelaxedBounds) {
  /* x in row x + y >= 0 with y in [0, 1] */
  struct Case {
    int bk;
    double l, u;
    int lower, upper, key, type;
    std::vector<double> saved;
  };
  const Case cases[] = {{KRV_BK_FX, 2, 2, 1, 0, KRV_BK_UP, RT_VARRELAXLO, {2}},
                        {KRV_BK_RA, -1, 3, 1, 1, KRV_BK_FR, RT_VARRELAX, {-1, 3}},
                        {KRV_BK_RA, -1, 3, 0, 1, KRV_BK_LO, RT_VARRELAXUP, {3}}};
  for (const Case &c : cases) {
    const bool fx = c.bk == KRV_BK_FX;
    Build b(1, 2);
    b.row(0, KRV_BK_LO, 0, INF).col(0, KRV_BK_RA, c.l, fx ? c.u + 1 : c.u);
    b.col(1, KRV_BK_RA, 0, 1).e(0, 0, 1).e(0, 1, 1);
    Work u;
    /* the clean-up fixes an FX column of the host: the key comes after it */
    ASSERT_TRUE(u.make(mm, b.lp));
    if (fx) {
      // With x cut from [2, 3] to 2, the row's upper activity falls from 4 to 3, which has to be
      // set by hand since no reduction made the change.
      u.W().bkx[0] = KRV_BK_FX;
      u.W().bux[0] = c.u;
      u.v->uax[0] = c.u + 1;
    }
    prsdat *pd = u.pd();
    ASSERT_EQ(prslv_varrelax(&u.r.par, pd, u.ncil(), u.nciu(), u.lax(), u.uax(), 0,
                             prsrun::clen(pd, 0), prsrun::csub(pd, 0), prsrun::cval(pd, 0),
                             c.lower, c.upper),
              0);
    // The key alone opens a side; the numbers in blx and bux stay as they were, so whether a bound
    // holds has to be read from the key.
    EXPECT_EQ(u.W().bkx[0], c.key);
    EXPECT_EQ(u.W().blx[0], c.l);
    EXPECT_EQ(u.W().bux[0], c.u);
    ASSERT_EQ(u.r.types(), std::vector<int>{c.type});
    EXPECT_EQ(u.top().I, (std::vector<int32_t>{0, c.bk}));
    EXPECT_EQ(u.top().D, c.saved);
    EXPECT_EQ(u.v->ncilax[0], c.lower);
    EXPECT_EQ(u.v->nciuax[0], c.upper);
  }
  /* nothing to drop */
  Build b(1, 1);
  b.row(0, KRV_BK_LO, 0, INF).col(0, KRV_BK_LO, 0, INF).e(0, 0, 1);
  Work u;
  ASSERT_TRUE(u.make(mm, b.lp));
  // A column with a lower bound alone is asked to drop its upper side. The call runs in a child
  // process, where stdout is sent to stderr because the death test matches the latter.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        prslv_varrelax(&u.r.par, u.pd(), u.ncil(), u.nciu(), u.lax(), u.uax(), 0, 1,
                       prsrun::csub(u.pd(), 0), prsrun::cval(u.pd(), 0), 0, 1);
      },
      ::testing::ExitedWithCode(1), "Modul: prlog\nProc\\.: prslv_varrelax(.|\n)*No relaxing");
}

/* ---- duplicate rows ---- */

TEST_F(Rows, DuplicateRows) {
  /* rows 0 and 1 = 2 row 0 over x, y in [0, 5]; column y also in row 2 */
  auto setup = [&](Work &u, int bk0, double l0, double u0, int bk1, double l1, double u1) {
    // Row 2 holds y alone. Once one of the duplicates goes, x is left in one row and y in two, so
    // x is the one new singleton that nsing counts below.
    Build b(3, 2);
    b.row(0, bk0, l0, u0).row(1, bk1, l1, u1).row(2, KRV_BK_UP, -INF, 9);
    b.col(0, KRV_BK_RA, 0, 5).col(1, KRV_BK_RA, 0, 5);
    b.e(0, 0, 1).e(1, 0, 2).e(0, 1, 1).e(1, 1, 2).e(2, 1, 1);
    return u.make(mm, b.lp);
  };
  {
    /* x + y >= 1 and 2x + 2y >= 2: the second implies the first exactly */
    Work u;
    ASSERT_TRUE(setup(u, KRV_BK_LO, 1, INF, KRV_BK_LO, 2, INF));
    int nsing = -1;
    // The range passed is that of row 1 divided by the factor: 2x + 2y >= 2 becomes x + y >= 1.
    // That is row 0's own range, so row 0 is freed with a plain record and row 1 keeps its key.
    ASSERT_EQ(prslv_dupcon(&u.r.par, u.pd(), &u.r.st, u.v->at, u.v->conlin.data(), u.connz(),
                           u.varnz(), 0, 1, 2.0, KRV_BK_LO, 1.0, INF, &nsing),
              0);
    ASSERT_EQ(u.r.types(), std::vector<int>{RT_CONFREE});
    EXPECT_EQ(u.top().I[0], 0);
    EXPECT_EQ(u.W().bkc[0], KRV_BK_FR);
    EXPECT_EQ(u.W().bkc[1], KRV_BK_LO);
    /* x keeps row 1 only */
    EXPECT_EQ(nsing, 1);
  }
  {
    /* 1 <= x + y <= 3 and 2x + 2y <= 2 + 1e-8: the ranges meet within tolx */
    Work u;
    ASSERT_TRUE(setup(u, KRV_BK_RA, 1, 3, KRV_BK_UP, -INF, 2 + 1e-8));
    int nsing = -1;
    // Halved, row 1 says x + y <= 1 + 5e-9. Together with x + y >= 1 this leaves a width of 5e-9,
    // below the tolerance 1e-8, so the row becomes an equation by key, though its two sides keep
    // their slightly different values.
    ASSERT_EQ(prslv_dupcon(&u.r.par, u.pd(), &u.r.st, u.v->at, u.v->conlin.data(), u.connz(),
                           u.varnz(), 0, 1, 2.0, KRV_BK_UP, -BIG, 1 + 5e-9, &nsing),
              0);
    ASSERT_EQ(u.r.types(), std::vector<int>{RT_DUPCON});
    EXPECT_EQ(u.W().bkc[0], KRV_BK_FX);
    EXPECT_EQ(u.W().blc[0], 1.0);
    EXPECT_EQ(u.W().buc[0], 1 + 5e-9);
    EXPECT_EQ(u.W().bkc[1], KRV_BK_FR);
    EXPECT_EQ(u.W().blc[1], -BIG);
    EXPECT_EQ(u.W().buc[1], BIG);
    EXPECT_EQ(u.v->connz[1], 0);
    EXPECT_EQ(u.v->varnz, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(nsing, 1);
    const prstest::Rec t = u.top();
    EXPECT_EQ(t.I, (std::vector<int32_t>{0, KRV_BK_RA, 1, KRV_BK_UP, 0, 1, 2}));
    EXPECT_EQ(t.D, (std::vector<double>{2, 1, 3, -INF, 2 + 1e-8, 2, 2}));
  }
  {
    /* 1 <= x + y <= 2.5 and 2x + 2y in [4, 6]: row 0 becomes [2, 2.5] */
    Work u;
    ASSERT_TRUE(setup(u, KRV_BK_RA, 1, 2.5, KRV_BK_RA, 4, 6));
    // [4, 6] halved is [2, 3], and its overlap with [1, 2.5] is [2, 2.5]. The count of new
    // singletons may be left out with a null pointer.
    ASSERT_EQ(prslv_dupcon(&u.r.par, u.pd(), &u.r.st, u.v->at, u.v->conlin.data(), u.connz(),
                           u.varnz(), 0, 1, 2.0, KRV_BK_RA, 2, 3, nullptr),
              0);
    EXPECT_EQ(u.W().bkc[0], KRV_BK_RA);
    EXPECT_EQ(u.W().blc[0], 2.0);
    EXPECT_EQ(u.W().buc[0], 2.5);
    EXPECT_EQ(u.W().bkc[1], KRV_BK_FR);
  }
}

/* ---- duplicate columns ---- */

TEST_F(Rows, DuplicateColumns) {
  /* column 1 = f column 0 over rows 0 (x + .. >= 1) and 1 (<= 8) */
  struct Case {
    int bk0;
    double l0, u0;
    int bk1;
    double l1, u1, f;
    int K;
    double L, U, fixed;
  };
  const Case cases[] = {
      /* a free pair: the second at 0 */
      {KRV_BK_FR, -INF, INF, KRV_BK_FR, -INF, INF, 2, KRV_BK_FR, -BIG, BIG, 0},
      /* a bounded merge fixes the second at 0 too */
      {KRV_BK_RA, 0, 1, KRV_BK_RA, 0, 2, 2, KRV_BK_RA, 0, 5, 0},
      /* a free merge of a column with a lower bound: f*0 + 1 */
      {KRV_BK_LO, 1, INF, KRV_BK_FR, -INF, INF, 3, KRV_BK_FR, -BIG, BIG, 1},
      /* the second's lower bound counts f times */
      {KRV_BK_UP, -INF, 4, KRV_BK_LO, 2, INF, -1, KRV_BK_FR, -BIG, BIG, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixed);
    Build b(2, 2);
    b.row(0, KRV_BK_LO, 1, INF).row(1, KRV_BK_UP, -INF, 8);
    b.col(0, c.bk0, c.l0, c.u0, 1.0).col(1, c.bk1, c.l1, c.u1, c.f);
    b.e(0, 0, 1).e(1, 0, 3).e(0, 1, c.f).e(1, 1, 3 * c.f);
    Work u;
    ASSERT_TRUE(u.make(mm, b.lp));
    ASSERT_EQ(prslv_dupvar(&u.r.par, u.pd(), u.connz(), u.varnz(), u.ncil(), u.nciu(), u.lax(),
                           u.uax(), 0, 1, c.f, c.K, c.L, c.U),
              0);
    Lp &W = u.W();
    EXPECT_EQ(W.bkx[1], KRV_BK_FX);
    EXPECT_EQ(W.blx[1], c.fixed);
    EXPECT_EQ(W.bux[1], c.fixed);
    // dupvar stores the merged bounds as passed; in the second case they are 0 and 1 + 2 * 2 = 5.
    EXPECT_EQ(W.bkx[0], c.K);
    EXPECT_EQ(W.blx[0], c.L);
    EXPECT_EQ(W.bux[0], c.U);
    // Fixing column 1 moves the row sides: with f = -1 and the value 2, row 0 goes from 1 to 1 + 2
    // = 3 and row 1 from 8 to 8 + 6 = 14.
    EXPECT_EQ(W.blc[0], 1 - c.f * c.fixed);
    EXPECT_EQ(W.buc[1], 8 - 3 * c.f * c.fixed);
    EXPECT_EQ(u.v->varnz[1], 0);
    EXPECT_EQ(u.v->connz, (std::vector<int32_t>{1, 1}));
    const prstest::Rec t = u.top();
    ASSERT_EQ(u.r.types(), std::vector<int>{RT_DUPVAR});
    EXPECT_EQ(t.I, (std::vector<int32_t>{0, c.bk0, 1, c.bk1, 0, 1, 2}));
    EXPECT_EQ(t.D, (std::vector<double>{c.f, 1.0, c.l0, c.u0, c.l1, c.u1, c.f, 3 * c.f}));
  }
}

/* ---- a column singleton merged into its row ---- */

TEST_F(Rows, ColumnSingletonMergedIntoItsRow) {
  struct Case {
    int bkc;
    double lc, uc;
    int bks;
    double ls, us, a;
    int key;
    double L, U;
  };
  // The row without s ranges over its own sides less a s: [5, 5] less [0, 2] is [3, 5]. With s >=
  // -1 and a = -2, the lower side 1 becomes 1 - 2 = -1.
  const Case cases[] = {
      /* a free slack frees a ranged row */
      {KRV_BK_RA, 1, 3, KRV_BK_FR, -INF, INF, 2, KRV_BK_FR, -BIG, BIG},
      /* an equality with a ranged slack becomes a range */
      {KRV_BK_FX, 5, 5, KRV_BK_RA, 0, 2, 1, KRV_BK_RA, 3, 5},
      /* a slack with one side opens the other side of the row */
      {KRV_BK_RA, 1, 3, KRV_BK_LO, 0, INF, 1, KRV_BK_UP, 1, 3},
      {KRV_BK_RA, 1, 3, KRV_BK_LO, 0, INF, -1, KRV_BK_LO, 1, 3},
      {KRV_BK_LO, 1, INF, KRV_BK_LO, -1, INF, -2, KRV_BK_LO, -1, INF},
      /* and one that loses its only side is freed */
      {KRV_BK_LO, 1, INF, KRV_BK_UP, -INF, 2, -2, KRV_BK_FR, -BIG, BIG}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    /* row 0: x + y + a s; row 1: x + y <= 9; s costs -cc a */
    Build b(2, 3);
    b.row(0, c.bkc, c.lc, c.uc, 0.5).row(1, KRV_BK_UP, -INF, 9);
    // The cost -0.5 a cancels the row's cost 0.5 on a s, so moving s costs nothing in total; the
    // merge depends on this.
    b.col(0, KRV_BK_RA, 0, 1).col(1, KRV_BK_RA, 0, 1).col(2, c.bks, c.ls, c.us, -0.5 * c.a);
    b.e(0, 0, 1).e(1, 0, 1).e(0, 1, 4).e(1, 1, 1).e(0, 2, c.a);
    Work u;
    ASSERT_TRUE(u.make(mm, b.lp));
    prsdat *pd = u.pd();
    int nsing = -1, count = 0;
    std::vector<int32_t> list(3, -1), inlist(3, 0);
    ASSERT_EQ(prslv_dupconandvar(&u.r.par, pd, u.connz(), u.varnz(), u.ncil(), u.nciu(), u.lax(),
                                 u.uax(), 0, 2, c.a, u.v->rlen(0), u.v->rsub(0), u.v->rval(0),
                                 prsrun::clen(pd, 2), prsrun::csub(pd, 2), prsrun::cval(pd, 2),
                                 &nsing, &count, list.data(), inlist.data()),
              0);
    Lp &W = u.W();
    EXPECT_EQ(W.bkx[2], KRV_BK_FX);
    EXPECT_EQ(W.blx[2], 0.0);
    EXPECT_EQ(W.c[2], 0.0);
    EXPECT_EQ(u.v->varnz[2], 0);
    EXPECT_EQ(W.bkc[0], c.key);
    ASSERT_EQ(u.r.types(), std::vector<int>{RT_DUPCONANDVAR});
    const prstest::Rec t = u.top();
    if (c.key == KRV_BK_FR) {
      EXPECT_EQ(W.blc[0], -BIG);
      EXPECT_EQ(W.buc[0], BIG);
      EXPECT_EQ(t.I, (std::vector<int32_t>{0, c.bkc, 2, c.bks, 0, 1, 2}));
      EXPECT_EQ(t.D, (std::vector<double>{c.lc, c.uc, -0.5 * c.a, c.a, c.ls, c.us, 1, 4}));
      // A freed row cannot carry its cost, so it moves to the columns: 0.5 * 1 for x and 0.5 * 4
      // for y. Both are then left with row 1 only, hence two new singletons.
      EXPECT_EQ(W.c[0], 0.5);
      EXPECT_EQ(W.c[1], 2.0);
      EXPECT_EQ(u.v->connz[0], 0);
      EXPECT_EQ(nsing, 2);
      EXPECT_EQ(count, 2);
    } else {
      // A side that the key opens keeps its old number: where the key becomes UP, the lower value
      // is still 1.
      EXPECT_EQ(W.blc[0], c.L);
      EXPECT_EQ(W.buc[0], c.U);
      EXPECT_EQ(t.I, (std::vector<int32_t>{0, c.bkc, 2, c.bks, 0}));
      EXPECT_EQ(u.v->connz[0], 2);
      EXPECT_EQ(nsing, 0);
    }
  }
}

/* ---- elimination and the block fix ---- */

TEST_F(Rows, EliminationThroughARangedRow) {
  /* row 0: 1 <= 2x + y - z <= 4 with cc 0.5; x free, only in row 0, cost 6 */
  Build b(2, 3);
  b.row(0, KRV_BK_RA, 1, 4, 0.5).row(1, KRV_BK_UP, -INF, 3);
  b.col(0, KRV_BK_FR, -INF, INF, 6).col(1, KRV_BK_RA, 0, 1, 1).col(2, KRV_BK_LO, 0, INF, 2);
  b.e(0, 0, 2).e(0, 1, 1).e(1, 1, 1).e(0, 2, -1).e(1, 2, 1);
  Work u;
  ASSERT_TRUE(u.make(mm, b.lp));
  prsdat *pd = u.pd();
  const State before = grab(u);
  ASSERT_EQ(prslv_elimination(&u.r.par, pd, u.v->conlin.data(), u.v->varlin.data(), u.connz(),
                              u.varnz(), 0, 0, 0, u.v->rlen(0), u.v->rsub(0), u.v->rval(0),
                              prsrun::clen(pd, 0), prsrun::csub(pd, 0), prsrun::cval(pd, 0)),
            0);
  Lp &W = u.W();
  /* y = 6/2 = 3 */
  EXPECT_EQ(W.bkx[0], KRV_BK_RA);
  // Column 0 now stands for the activity of the row and takes over its range [1, 4].
  EXPECT_EQ(W.blx[0], 1.0);
  EXPECT_EQ(W.bux[0], 4.0);
  // Putting x = (r - y + z) / 2 into 6x gives 3r - 3y + 3z; with the row's cost 0.5 and the costs
  // 1 and 2 of y and z, the result is 3.5, -2 and 5.
  EXPECT_EQ(W.c, (std::vector<double>{3.5, -2, 5}));
  EXPECT_EQ(W.cc[0], 0.0);
  EXPECT_EQ(W.bkc[0], KRV_BK_FR);
  EXPECT_EQ(W.buc[1], 3.0);
  EXPECT_EQ(pd->cfix, before.cfix);
  /* counts are the caller's */
  EXPECT_EQ(u.v->connz, before.connz);
  const prstest::Rec t = u.top();
  EXPECT_EQ(t.I, (std::vector<int32_t>{0, 0, 3, 1, 0, KRV_BK_RA, KRV_BK_FR, 0, 1, 2, 3}));
  EXPECT_EQ(t.D, (std::vector<double>{0.5, 1, 4, 6, -INF, INF, 2, 1, -1}));
}

TEST_F(Rows, EliminationThroughAnEquality) {
  /* row 0: 2x + y = 6, cc 1; x also in rows 1 (3x + z <= 10) and 2
   * (x - z >= -1); x costs 4 */
  for (int keep : {0, 1}) {
    Build b(3, 3);
    b.row(0, KRV_BK_FX, 6, 6, 1.0).row(1, KRV_BK_UP, -INF, 10).row(2, KRV_BK_LO, -1, INF);
    // Without keep the row disappears and nothing is left to hold bounds of x, so x is free; with
    // keep, x has the range [-1, 7], which the row takes over.
    b.col(0, keep ? KRV_BK_RA : KRV_BK_FR, keep ? -1 : -INF, keep ? 7 : INF, 4);
    b.col(1, KRV_BK_RA, 0, 1, 0).col(2, KRV_BK_LO, 0, INF, 0);
    b.e(0, 0, 2).e(1, 0, 3).e(2, 0, 1).e(0, 1, 1).e(1, 2, 1).e(2, 2, -1);
    Work u;
    ASSERT_TRUE(u.make(mm, b.lp));
    prsdat *pd = u.pd();
    pd->cfix = 0.25;
    ASSERT_EQ(prslv_elimination(&u.r.par, pd, u.v->conlin.data(), u.v->varlin.data(), u.connz(),
                                u.varnz(), keep, 0, 0, u.v->rlen(0), u.v->rsub(0), u.v->rval(0),
                                prsrun::clen(pd, 0), prsrun::csub(pd, 0), prsrun::cval(pd, 0)),
              0);
    Lp &W = u.W();
    /* y = 2: cfix += 6 (1 + 2); rows 1, 2 shift by 6/2 a_r0 */
    EXPECT_EQ(pd->cfix, 18.25);
    EXPECT_EQ(W.buc[1], 1.0);
    EXPECT_EQ(W.blc[2], -4.0);
    EXPECT_EQ(W.c, (std::vector<double>{0, -2, 0}));
    // x is fixed at 0 in both variants, although the equation gives it 3 - y / 2; that value is
    // left to the postsolve.
    EXPECT_EQ(W.bkx[0], KRV_BK_FX);
    EXPECT_EQ(W.blx[0], 0.0);
    EXPECT_EQ(W.bux[0], 0.0);
    if (keep) {
      /* the row stays with x's range less 3 */
      EXPECT_EQ(W.bkc[0], KRV_BK_RA);
      // x = 3 - y / 2, so -1 <= x <= 7 turns into -4 <= -y / 2 <= 4.
      EXPECT_EQ(W.blc[0], -4.0);
      EXPECT_EQ(W.buc[0], 4.0);
    } else {
      EXPECT_EQ(W.bkc[0], KRV_BK_FR);
    }
    const prstest::Rec t = u.top();
    // The four indices listed are the row's columns 0 and 1 and then the other rows of x, 1 and 2.
    // Row 0 is not repeated, so its coefficient 2 appears once in the doubles, followed by 1, 3
    // and 1.
    EXPECT_EQ(t.I, (std::vector<int32_t>{0, 0, 2, 3, keep, KRV_BK_FX,
                                         keep ? KRV_BK_RA : KRV_BK_FR, 0, 1, 1, 2, 4}));
    EXPECT_EQ(t.D, (std::vector<double>{1, 6, 6, 4, keep ? -1 : -INF, keep ? 7 : INF, 2, 1, 3,
                                        1}));
  }
}

TEST_F(Rows, BlockOfOne) {
  /* row 0: 2x = 4 with cc 1.5 fixes x at 2; x also in row 1: x + y <= 5 */
  Build b(2, 2);
  b.row(0, KRV_BK_FX, 4, 4, 1.5).row(1, KRV_BK_UP, -INF, 5);
  b.col(0, KRV_BK_RA, 0, 10).col(1, KRV_BK_RA, 0, 1);
  b.e(0, 0, 2).e(1, 0, 1).e(1, 1, 1);
  Work u;
  ASSERT_TRUE(u.make(mm, b.lp));
  prsdat *pd = u.pd();
  pd->cfix = 1.0;
  const int32_t rows[1] = {0}, vars[1] = {0};
  // x is indexed by column over the whole problem, not by position in the block; the -99 belongs
  // to a column outside the block and must not be used.
  const double x[2] = {2.0, -99};
  ASSERT_EQ(prslv_blkfix(&u.r.par, pd, u.connz(), u.varnz(), u.ncil(), u.nciu(), u.lax(), u.uax(),
                         1, rows, vars, x),
            0);
  Lp &W = u.W();
  // The equation's activity is 4, so its cost gives 1 + 1.5 * 4 = 7.
  EXPECT_EQ(pd->cfix, 7.0);
  EXPECT_EQ(W.bkx[0], KRV_BK_FX);
  EXPECT_EQ(W.blx[0], 2.0);
  EXPECT_EQ(W.bkc[0], KRV_BK_FR);
  EXPECT_EQ(W.buc[1], 3.0);
  EXPECT_EQ(u.v->lax[1], 0.0);
  EXPECT_EQ(u.v->uax[1], 1.0);
  EXPECT_EQ(u.v->connz, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(prsrun::clen(pd, 0), 0);
  const prstest::Rec t = u.top();
  // The record ends in its own sizes, 6 doubles and 10 integers, after the rows 0 and 1 of x's
  // entries.
  EXPECT_EQ(t.I, (std::vector<int32_t>{1, 0, KRV_BK_FX, 0, KRV_BK_RA, 2, 0, 1, 6, 10}));
  EXPECT_EQ(t.D, (std::vector<double>{4, 0, 10, 2, 2, 1}));
  /* nothing to fix */
  ASSERT_EQ(prslv_blkfix(&u.r.par, pd, u.connz(), u.varnz(), u.ncil(), u.nciu(), u.lax(), u.uax(),
                         0, rows, vars, x),
            0);
  EXPECT_EQ(pd->numrec, 1);
}

/* ---- every reduction with a full log ---- */

TEST_F(Rows, AFullLogChangesNothing) {
  /* rows: 0 singleton on x, 1 empty, 2 forcing x + y <= 0, 3 = 2 row 2,
   * 4 ranged over x, y, z with z a free singleton; x, y in [0, 5],
   * w a free column in row 5 (an equality with y) */
  Build b(6, 4);
  b.row(0, KRV_BK_RA, 1, 4).row(1, KRV_BK_RA, -1, 1).row(2, KRV_BK_UP, -INF, 0);
  b.row(3, KRV_BK_UP, -INF, 6).row(4, KRV_BK_RA, -3, 7).row(5, KRV_BK_FX, 1, 1);
  b.col(0, KRV_BK_RA, 0, 5).col(1, KRV_BK_RA, 0, 5).col(2, KRV_BK_FR, -INF, INF);
  b.col(3, KRV_BK_FR, -INF, INF);
  b.e(0, 0, 1).e(2, 0, 1).e(3, 0, 2).e(4, 0, 1);
  b.e(2, 1, 1).e(3, 1, 2).e(4, 1, 1).e(5, 1, 1).e(4, 2, 1).e(5, 3, 2);
  using Call = std::function<int(Work &)>;
  struct Case {
    const char *name;
    Call call;
  };
  auto vec = [](Work &u) { return u.v.get(); };
  const Case cases[] = {
      {"consin",
       [&](Work &u) {
         prsdat *pd = u.pd();
         return prslv_consin(&u.r.par, pd, &u.r.sol, &u.r.st, vec(u)->conlin.data(),
                             vec(u)->varlin.data(), u.connz(), u.varnz(), 0, 0,
                             prsrun::clen(pd, 0), prsrun::csub(pd, 0), prsrun::cval(pd, 0),
                             u.ncil(), u.nciu(), u.lax(), u.uax(), nullptr, nullptr, nullptr,
                             nullptr, nullptr);
       }},
      {"conempty",
       [&](Work &u) {
         return prslv_conempty(&u.r.par, u.pd(), &u.r.sol, &u.r.st, vec(u)->conlin.data(),
                               vec(u)->varlin.data(), u.connz(), u.varnz(), 1);
       }},
      {"conforce",
       [&](Work &u) {
         // With x, y >= 0 the row x + y <= 0 can hold only at its upper side, so both are forced
         // to 0.
         return prslv_conforce(&u.r.par, u.pd(), vec(u)->at, vec(u)->conlin.data(), u.connz(),
                               u.varnz(), u.ncil(), u.nciu(), u.lax(), u.uax(), 2, 0, nullptr,
                               nullptr, nullptr, nullptr);
       }},
      {"confixatbound", [&](Work &u) { return prslv_confixatbound(&u.r.par, u.pd(), 4, 1); }},
      {"confree",
       [&](Work &u) {
         return prslv_confree(&u.r.par, u.pd(), vec(u)->conlin.data(), u.connz(), u.varnz(), 4,
                              vec(u)->rlen(4), vec(u)->rsub(4), vec(u)->rval(4), nullptr, nullptr,
                              nullptr, nullptr);
       }},
      {"varrelax",
       [&](Work &u) {
         prsdat *pd = u.pd();
         return prslv_varrelax(&u.r.par, pd, u.ncil(), u.nciu(), u.lax(), u.uax(), 1,
                               prsrun::clen(pd, 1), prsrun::csub(pd, 1), prsrun::cval(pd, 1), 1,
                               1);
       }},
      {"dupcon",
       [&](Work &u) {
         return prslv_dupcon(&u.r.par, u.pd(), &u.r.st, vec(u)->at, vec(u)->conlin.data(),
                             u.connz(), u.varnz(), 2, 3, 2.0, KRV_BK_UP, -BIG, 3.0, nullptr);
       }},
      {"dupvar",
       [&](Work &u) {
         // x and y are no true duplicates here, as row 0 holds x alone and row 5 has y but not x;
         // dupvar takes the caller's word, which is enough to test the log.
         return prslv_dupvar(&u.r.par, u.pd(), u.connz(), u.varnz(), u.ncil(), u.nciu(), u.lax(),
                             u.uax(), 0, 1, 1.0, KRV_BK_RA, 0, 10);
       }},
      {"dupconandvar",
       [&](Work &u) {
         prsdat *pd = u.pd();
         // z is free, so merging it frees row 4, and the record needs room for the other entries
         // of the row as well.
         return prslv_dupconandvar(&u.r.par, pd, u.connz(), u.varnz(), u.ncil(), u.nciu(),
                                   u.lax(), u.uax(), 4, 2, 1.0, vec(u)->rlen(4), vec(u)->rsub(4),
                                   vec(u)->rval(4), prsrun::clen(pd, 2), prsrun::csub(pd, 2),
                                   prsrun::cval(pd, 2), nullptr, nullptr, nullptr, nullptr);
       }},
      {"elimination",
       [&](Work &u) {
         prsdat *pd = u.pd();
         // w is free and stands in row 5 alone, so the equation 2w + y = 1 can go together with it
         // and keep is 0.
         return prslv_elimination(&u.r.par, pd, vec(u)->conlin.data(), vec(u)->varlin.data(),
                                  u.connz(), u.varnz(), 0, 5, 3, vec(u)->rlen(5),
                                  vec(u)->rsub(5), vec(u)->rval(5), prsrun::clen(pd, 3),
                                  prsrun::csub(pd, 3), prsrun::cval(pd, 3));
       }},
      {"blkfix",
       [&](Work &u) {
         const int32_t rows[1] = {0}, vars[1] = {0};
         const double x[4] = {2, 0, 0, 0};
         return prslv_blkfix(&u.r.par, u.pd(), u.connz(), u.varnz(), u.ncil(), u.nciu(),
                             u.lax(), u.uax(), 1, rows, vars, x);
       }},
      {"varfix",
       [&](Work &u) {
         prsdat *pd = u.pd();
         return prslv_varfix(&u.r.par, pd, 1, prsrun::clen(pd, 1), prsrun::csub(pd, 1),
                             prsrun::cval(pd, 1), 1.0, 0, u.connz(), u.varnz(), u.ncil(),
                             u.nciu(), u.lax(), u.uax());
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy of the problem for each case, because the second call of a case does reduce it.
    Work u;
    ASSERT_TRUE(u.make(mm, b.lp));
    // fill leaves one free entry in each part of the log. The wrapper is needed because a failed
    // ASSERT inside fill returns from fill and not from this test.
    ASSERT_NO_FATAL_FAILURE(fill(u.pd()));
    /* the block: row 0 keeps x alone once rows 2-4 are free */
    if (std::string(c.name) == "blkfix") {
      for (int i = 2; i <= 4; ++i) u.W().bkc[i] = KRV_BK_FR, u.v->connz[i] = 0;
      u.v->varnz[0] = 1;
    }
    // Taken after the log is filled and the rows are freed by hand, so that the comparison covers
    // the call alone.
    const State before = grab(u);
    // 1 means no room on the log. A reduction has to find this out before its first write, so that
    // the caller can grow the log and repeat the same call, as done here.
    EXPECT_EQ(c.call(u), 1);
    EXPECT_TRUE(grab(u) == before);
    ASSERT_EQ(prslv_growstack(u.pd()), 0);
    EXPECT_EQ(c.call(u), 0);
    EXPECT_GE(u.pd()->numrec, 1);
    EXPECT_EQ(u.r.st.prosta, 0);
  }
}

}  // namespace
