/* The reduction log's push at its capacity and the snapshot records; the
 * log lines; the activity bounds under fixing and key changes, with the
 * counts and row bounds checked against a recount after every call; and
 * the reductions that fix a column or free a row. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "prslv_driver.h"
#include "support/capture.h"
#include "support/memman_fixture.h"

namespace {

using lpfix::INF;
using lpfix::Lp;
using prsrun::PrsRun;
using prstest::Rec;

class Log : public testalloc::MemmanFixture {};

// Fills the log with a few random records, then sets the capacity one int too small for a push,
// and after that exactly large enough. The failed push must leave the struct and the stack bytes
// as they were, apart from ireq and rreq, which tell the caller how much was asked for.
TEST_F(Log, APushWithoutItsFreeSlotFailsAndChangesOnlyTheRequest) {
  prsdat *pd = prslv_make(mm, nullptr, 2, 3, 5);
  ASSERT_NE(pd, nullptr);
  std::mt19937 rng(1);
  for (int t = 0; t < 7; ++t) {
    Rec r;
    r.type = RT_VARFIX;
    const int n = (int)(rng() % 4);
    // Follows the layout that RT_VARFIX records have further down: column, key, n rows and the
    // count n last, hence n + 3 ints, with two bounds and n coefficients as doubles. The seed is
    // fixed, so the records are the same in each run.
    r.I.assign(n + 3, 1);
    r.I.back() = n;
    r.D.assign(n + 2, 0.5);
    prstest::push(pd, r);
  }
  for (int nint : {0, 1, 6}) {
    for (int reserve : {0, 2}) {
      const int ndbl = 3;
      /* exactly one int short */
      ASSERT_EQ(prslv_makestack(pd, pd->istktop + pd->numrec + nint + reserve + 1,
                                pd->rstktop + ndbl + 10),
                0);
      // Byte copies of the struct and of the stack are taken before the push, so that a stray
      // write shows up even where no field is tested by name.
      const prsdat before = *pd;
      std::vector<char> buf((char *)pd->stkbuf, (char *)pd->stkbuf + pd->stksze);
      int32_t *ip = nullptr;
      double *dp = nullptr;
      EXPECT_EQ(prslv_pushstks(pd, RT_CONSIN, nint, ndbl, reserve, 0, &ip, &dp), 1);
      EXPECT_EQ(pd->ireq, nint);
      EXPECT_EQ(pd->rreq, ndbl);
      prsdat after = *pd;
      // The failed push may write these two fields, so they are put back before the structs are
      // compared byte by byte.
      after.ireq = before.ireq;
      after.rreq = before.rreq;
      EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
      EXPECT_EQ(std::memcmp(buf.data(), pd->stkbuf, buf.size()), 0);
      /* one more int is enough */
      ASSERT_EQ(prslv_makestack(pd, pd->maxistk + 1, pd->maxrstk), 0);
      ASSERT_EQ(prslv_pushstks(pd, RT_CONFIXLO, nint, ndbl, reserve, 0, &ip, &dp), 0);
      for (int k = 0; k < nint; ++k) ip[k] = k;
      // A record costs its nint ints plus one, since numrec grows too. With S = istktop + numrec
      // before the push, nint 6 and reserve 2, a capacity of S + 9 fails and S + 10 succeeds;
      // afterwards S + 7 + 1 + 2 = S + 10.
      EXPECT_EQ(pd->istktop + pd->numrec + 1 + reserve, pd->maxistk);
      pd->numrec -= 1; /* take it off again */
      // Both tops and numrec have to go back together, or the next round would work out its
      // capacity from a wrong start.
      pd->istktop -= nint;
      pd->rstktop -= ndbl;
    }
  }
  /* the doubles: ndbl + reserve + rstktop must stay below maxrstk */
  ASSERT_EQ(prslv_makestack(pd, pd->istktop + pd->numrec + 10, pd->rstktop + 4), 0);
  int32_t *ip = nullptr;
  double *dp = nullptr;
  // Four doubles are free above rstktop. A push of 4 with reserve 0 and one of 2 with reserve 2
  // both reach the limit and fail, while 2 with reserve 1 makes 3 < 4 and fits. The ints have
  // ample room, so they cannot cause the failures.
  EXPECT_EQ(prslv_pushstks(pd, RT_CONFIX, 2, 4, 0, 0, &ip, &dp), 1);
  EXPECT_EQ(prslv_pushstks(pd, RT_CONFIX, 2, 2, 0, 2, &ip, &dp), 1);
  EXPECT_EQ(prslv_pushstks(pd, RT_CONFIX, 2, 2, 0, 1, &ip, &dp), 0);
  prstest::emptyStack(pd);
  prslv_free(&pd);
}

// A snapshot stores the nonzero data and leaves out what is zero, apart from two-sided rows, which
// store both sides even at zero. The last int is the number of values plus one.
TEST_F(Log, SnapshotsOfTheBoundsAndTheObjective) {
  Lp lp;
  lp.resize(5, 3);
  lp.bkc = {KRV_BK_FX, KRV_BK_LO, KRV_BK_UP, KRV_BK_RA, KRV_BK_FR};
  lp.blc = {0, 3, -INF, 0, -INF};
  lp.buc = {0, INF, 0, 0, INF};
  lp.cc = {0, 2, 0, 0, 0};
  lp.c = {0, 5, 0};
  PrsRun r;
  ASSERT_TRUE(r.make(mm, lp));
  ASSERT_EQ(prslv_snapbounds(r.pd), 0);
  ASSERT_EQ(prslv_snapobj(r.pd), 0);
  const auto recs = r.records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].type, RT_OBJECTIVE);
  // records() lists the newest record first, so the objective comes before the bounds although it
  // was pushed second. Rows keep their index and columns are shifted by the number of rows: cc[1]
  // is entry 1 and c[1] is 5 + 1 = 6. The final 3 stands for two values.
  EXPECT_EQ(recs[0].I, (std::vector<int32_t>{1, 6, 3}));
  EXPECT_EQ(recs[0].D, (std::vector<double>{2, 5}));
  EXPECT_EQ(recs[1].type, RT_CONBOUNDS);
  // Row 1 gives its lower bound 3 and row 3 both of its zero sides. The fixed row 0 and the upper
  // bound of row 2 are zero and left out, and row 4 is free.
  EXPECT_EQ(recs[1].I, (std::vector<int32_t>{1, 3, 3, 4}));
  EXPECT_EQ(recs[1].D, (std::vector<double>{3, 0, 0}));
  /* the counts the pop hands back, and the cursors at the bottom */
  int icur = r.pd->istktop, rcur = r.pd->rstktop, n = -1;
  const int32_t *ip;
  const double *dp;
  // The second argument counts records down from the newest. The cursors start at the tops and
  // each pop moves them below its record, so the pops must be made in order and end at zero.
  EXPECT_EQ(prslv_popstks(r.pd, 0, &icur, &ip, &rcur, &dp, &n), RT_OBJECTIVE);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(prslv_popstks(r.pd, 1, &icur, &ip, &rcur, &dp, &n), RT_CONBOUNDS);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(icur, 0);
  EXPECT_EQ(rcur, 0);
  /* keys 5 to 7: 5 as LO, 6 and 7 as two-sided */
  r.W.bkc = {5, 6, 7, KRV_BK_UP, KRV_BK_FX};
  r.W.blc = {1, 0, -1, -INF, 4};
  r.W.buc = {INF, 2, 0, 0, 4};
  prstest::emptyStack(r.pd);
  ASSERT_EQ(prslv_snapbounds(r.pd), 0);
  // Key 5 gives one value, keys 6 and 7 give two each, the zero upper bound of row 3 none and the
  // fixed row 4 its 4 once. That makes six values, so the last int is 7.
  EXPECT_EQ(r.records()[0].I, (std::vector<int32_t>{0, 1, 1, 2, 2, 4, 7}));
  EXPECT_EQ(r.records()[0].D, (std::vector<double>{1, 0, 2, -1, 0, 4}));
  /* no room: 1 and nothing pushed */
  prstest::emptyStack(r.pd);
  // The objective record alone has three ints, and with the extra slot 3 + 1 is not below the
  // capacity of 3. The bounds record is longer still.
  ASSERT_EQ(prslv_makestack(r.pd, 3, 3), 0);
  EXPECT_EQ(prslv_snapbounds(r.pd), 1);
  EXPECT_EQ(prslv_snapobj(r.pd), 1);
  EXPECT_EQ(r.pd->numrec, 0);
}

// The string is static so that the returned pointer stays valid after the call. The next call
// overwrites it, so a name has to be used or copied before another is asked for.
const char *names(void *, int kind, int index) {
  static std::string s;
  s = (kind == 0 ? "row_with_a_rather_long_name_" : "x") + std::to_string(index);
  return s.c_str();
}

// Prints to a temporary file and compares the text character by character, so a change of width or
// spacing in the printers fails here.
TEST_F(Log, LogLinesOfRowsAndColumns) {
  Lp lp;
  lp.resize(2, 2);
  PrsRun r;
  ASSERT_TRUE(r.make(mm, lp));
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  r.par.stream = f;
  r.par.loglevel = 3;
  // Indices are printed with this base added, so row 0 appears as C 1 and column 1 as V 2.
  r.par.indexbase = 1;
  r.pd->numrec = 0;
  // A line is printed when its level is below loglevel: with loglevel 3 this call at level 2 is
  // seen, and the next one at level 3 is not.
  prslv_printcon(&r.par, r.pd, 2, PRSLV_LBL_FREEING, 0, KRV_BK_RA, -1.5, 2.25);
  prslv_printcon(&r.par, r.pd, 3, PRSLV_LBL_FREEING, 0, KRV_BK_RA, -1.5, 2.25); /* silent */
  r.pd->namefunc = names;
  prslv_printcon(&r.par, r.pd, 0, PRSLV_LBL_RELAXING, 1, KRV_BK_FR, 0, 0);
  prslv_printvar(&r.par, r.pd, 0, PRSLV_LBL_NONE, 1, KRV_BK_LO, 4, 0);
  prslv_printvar(&r.par, r.pd, 0, PRSLV_LBL_EMPTY, 0, 7, 0, 1);
  std::rewind(f);
  std::string log;
  for (int ch; (ch = std::fgetc(f)) != EOF;) log += (char)ch;
  std::fclose(f);
  // Names are cut to 16 characters. A side that the key does not have prints as NONE whatever
  // number was passed, as with the zeros given for FR and for the upper side of LO. Key 7 prints
  // as BV.
  const std::string want =
      "0      C 1                       freeing    bk: BO bl: -1.500000          bu: 2.250000  "
      "        \n"
      "0      C 2      row_with_a_rathe relaxing   bk: FR bl: NONE               bu: NONE     "
      "          \n"
      "0      V 2                    x1            bk: LO bl: 4.000000           bu: NONE     "
      "          \n"
      "0      V 1                    x0 empty      bk: BV bl: 0.000000           bu: 1.000000  "
      "        \n";
  EXPECT_EQ(log, want);
  // A label number without a text gives an empty string, not a null pointer.
  EXPECT_STREQ(prslv_labeltext(11), "");
  EXPECT_STREQ(prslv_labeltext(8), "eliminate");
  /* a constraint key outside 0..7 ends the run after its line */
  r.par.stream = nullptr;
  // The death test matches its pattern against stderr, so the child first points stdout there with
  // dup2, and text written to either stream is matched. The later death tests do the same.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        prslv_printcon(&r.par, r.pd, 0, PRSLV_LBL_CURRENT, 0, 9, 0, 0);
      },
      ::testing::ExitedWithCode(1), "-- bl: NONE[^\n]*\n(.|\n)*Modul: prlog(.|\n)*Mes\\. : bkc=9");
}

/* Rows and columns of every key, open sides, zero entries; the row and
 * column counts, activity bounds and row bounds recounted from the
 * problem and the set of columns fixed at their values. */
struct Shadow {
  // Refers to the problem and does not copy it, so a Shadow must not outlive the PrsRun that holds
  // it.
  const Lp &O;
  std::vector<double> value; /* value of each fixed column, NaN for active */
  explicit Shadow(const Lp &o) : O(o), value(o.n, std::nan("")) {}
  bool fixed(int j) const { return !std::isnan(value[j]); }
};

// Builds a problem whose bounds never cross: a two-sided pair is at least 1 apart, a fixed pair is
// equal, and a missing side is infinite. No claim is made that a feasible point exists, and the
// reductions tested here do not need one.
Lp randomLp(std::mt19937 &rng, int m, int n) {
  Lp lp;
  lp.resize(m, n);
  std::uniform_real_distribution<double> u(-3, 3);
  const int rowkeys[] = {KRV_BK_LO, KRV_BK_UP, KRV_BK_FX, KRV_BK_RA, KRV_BK_FR};
  const int colkeys[] = {KRV_BK_LO, KRV_BK_UP, KRV_BK_FX, KRV_BK_RA, KRV_BK_FR, KRV_BK_LO};
  for (int i = 0; i < m; ++i) {
    lp.bkc[i] = rowkeys[rng() % 5];
    const double l = u(rng);
    lp.blc[i] = lpfix::haslo(lp.bkc[i]) ? l : -INF;
    lp.buc[i] = lp.bkc[i] == KRV_BK_FX         ? l
                : lpfix::hasup(lp.bkc[i]) ? l + 1 + std::fabs(u(rng))
                                          : INF;
    lp.cc[i] = rng() % 2 ? u(rng) : 0.0;
  }
  for (int j = 0; j < n; ++j) {
    lp.bkx[j] = colkeys[rng() % 6];
    const double l = u(rng);
    lp.blx[j] = lpfix::haslo(lp.bkx[j]) ? l : -INF;
    lp.bux[j] = lp.bkx[j] == KRV_BK_FX         ? l
                : lpfix::hasup(lp.bkx[j]) ? l + 1 + std::fabs(u(rng))
                                          : INF;
    lp.c[j] = u(rng);
    // About four places in ten get an entry, and one in six of those is an explicit zero. Such a
    // zero counts as an entry of its row and column but adds nothing to an activity bound. Rows
    // are visited in rising order, so each column is sorted.
    for (int i = 0; i < m; ++i)
      if (rng() % 10 < 4) lp.cols[j].push_back({i, rng() % 6 == 0 ? 0.0 : u(rng)});
  }
  return lp;
}

class Activity : public testalloc::MemmanFixture {};

// Applies up to 40 random reductions to each of 12 random problems and compares the incrementally
// updated vectors with a full recount after each one. An error is thus reported at the step that
// caused it, not at the end.
TEST_F(Activity, CountsAndBoundsFollowEveryFixAndKeyChange) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> u(-3, 3);
  int ops[5] = {0, 0, 0, 0, 0};
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    const int m = 6 + (int)(rng() % 5), n = 8 + (int)(rng() % 6);
    PrsRun r;
    ASSERT_TRUE(r.make(mm, randomLp(rng, m, n)));
    const Lp &O = r.O;
    Lp &W = r.W;
    /* the driver's vectors and row copy */
    const int z = spmat_getmaxsze(r.a);
    std::vector<int32_t> conlin(m), varlin(n), connz(m), varnz(n), ncilax(m), nciuax(m),
        atsub(z), iw(2 * (m + n)), list(m + n), inlist(m + n, 0);
    std::vector<double> lax(m), uax(m), atval(z);
    spmat *at = spmat_make(mm, nullptr, m, n);
    spmat_ealloc(at, m, n, 0, 0, z, nullptr, nullptr, atsub.data(), atval.data());
    // Must run before the first check: it fills the counts and activity bounds, and also the row
    // copy at, whose slices are used later to free rows.
    ASSERT_EQ(prslv_init(&r.par, r.pd, &r.sol, &r.st, conlin.data(), varlin.data(), connz.data(),
                         varnz.data(), ncilax.data(), nciuax.data(), lax.data(), uax.data(), at,
                         (int)iw.size(), iw.data()),
              0);
    Shadow sh(O);
    // The initialisation has already taken fixed columns out of the rows, so the shadow starts
    // with them. An empty fixed column has no entries to take out and stays on the active list.
    for (int j = 0; j < n; ++j)
      if (O.bkx[j] == KRV_BK_FX && !O.cols[j].empty()) sh.value[j] = O.blx[j];

    // Recounts from O, the keys and bounds in W, and the shadow values, without using the vectors
    // under test. An ASSERT that fails in here leaves the lambda and not the test, so later steps
    // still run.
    auto check = [&](const char *what) {
      SCOPED_TRACE(what);
      for (int i = 0; i < m; ++i) {
        const bool fr = W.bkc[i] == KRV_BK_FR;
        int cnt = 0, nl = 0, nu = 0;
        // scale adds up the sizes of the summed terms, starting from 1. The tolerance then follows
        // the rounding error when large terms cancel, and does not shrink to zero for an empty
        // row.
        double l = 0, uu = 0, scale = 1, shift = 0;
        for (int j = 0; j < n; ++j)
          for (auto &e : O.cols[j]) {
            if (e.first != i) continue;
            if (sh.fixed(j)) {
              // A fixed column no longer belongs to the row, and its product moves to the row
              // bounds. A coefficient of 2 at value 1.5 lowers both sides by 3.
              shift += e.second * sh.value[j];
              continue;
            }
            cnt += 1;
            const double a = e.second;
            const int bk = W.bkx[j];
            // The test for zero comes after the count on purpose: a zero entry is counted but has
            // no product with an infinite bound.
            if (a == 0.0) continue;
            // A negative coefficient swaps the sides. With a = -3 and x in [0, 2], the lower
            // activity is -3 * 2 = -6 and the upper is 0.
            const bool ls = a > 0 ? prslv_haslo(bk) : prslv_hasup(bk);
            const bool us = a > 0 ? prslv_hasup(bk) : prslv_haslo(bk);
            const double lb = a > 0 ? W.blx[j] : W.bux[j], ub = a > 0 ? W.bux[j] : W.blx[j];
            // An infinite side is counted in nl or nu and not added, so that the finite part of
            // the sum stays usable.
            if (ls) l += a * lb, scale += std::fabs(a * lb); else nl += 1;
            if (us) uu += a * ub, scale += std::fabs(a * ub); else nu += 1;
          }
        // A freed row must have count 0. Its activity data is no longer kept up, so the rest of
        // the row is not compared.
        ASSERT_EQ(connz[i], fr ? 0 : cnt) << "row " << i;
        if (fr) continue;
        ASSERT_EQ(ncilax[i], nl) << "row " << i;
        ASSERT_EQ(nciuax[i], nu) << "row " << i;
        ASSERT_NEAR(lax[i], l, 1e-12 * scale) << "row " << i;
        ASSERT_NEAR(uax[i], uu, 1e-12 * scale) << "row " << i;
        const double bs = 1e-12 * (1 + std::fabs(O.blc[i]) + std::fabs(shift));
        if (prslv_haslo(W.bkc[i])) {
          ASSERT_NEAR(W.blc[i], O.blc[i] - shift, bs) << "row " << i;
        }
        if (prslv_hasup(W.bkc[i])) {
          ASSERT_NEAR(W.buc[i], O.buc[i] - shift, bs) << "row " << i;
        }
      }
      for (int j = 0; j < n; ++j) {
        int cnt = 0;
        // Adds 1 for each entry whose row is not free, because freeing a row takes its entries out
        // of the column counts.
        for (auto &e : O.cols[j]) cnt += W.bkc[e.first] != KRV_BK_FR;
        ASSERT_EQ(varnz[j], sh.fixed(j) ? 0 : cnt) << "column " << j;
        if (sh.fixed(j)) {
          ASSERT_EQ(W.bkx[j], KRV_BK_FX);
        }
      }
      // The debug printers recount for themselves and end the process when they disagree, so
      // calling them is a second check. captured keeps their output off the terminal.
      captured([&] {
        for (int i = 0; i < m; ++i)
          prslv_printci(r.pd, at, connz.data(), varnz.data(), i, ncilax.data(), nciuax.data(),
                        lax.data(), uax.data());
        for (int j = 0; j < n; ++j) prslv_printvj(r.pd, varnz.data(), j);
      });
    };
    check("after the clean-up");

    for (int step = 0; step < 40; ++step) {
      std::vector<int> act, rows;
      for (int j = 0; j < n; ++j)
        if (!sh.fixed(j)) act.push_back(j);
      for (int i = 0; i < m; ++i)
        if (W.bkc[i] != KRV_BK_FR) rows.push_back(i);
      // The fixing operations use up the active columns, so a trial may stop before its 40 steps.
      if (act.empty()) break;
      const int j = act[rng() % act.size()];
      const spmat *a = r.a;
      const int b = a->ptrb[j], len = a->ptre[j] - b;
      const int32_t *rs = a->sub + b;
      const double *vs = a->val + b;
      const int op = (int)(rng() % 5);
      int count = 0;
      switch (op) {
        case 0: {
          // The value may lie outside the column's bounds. This is a test of the bookkeeping,
          // which must hold for whatever value is passed.
          const double v = u(rng);
          ASSERT_EQ(prslv_varfix(&r.par, r.pd, j, len, rs, vs, v, 0, connz.data(), varnz.data(),
                                 ncilax.data(), nciuax.data(), lax.data(), uax.data()),
                    0);
          sh.value[j] = v;
          break;
        }
        case 1: {
          int atlower = (int)(rng() % 2);
          // Asking for a side that the column lacks is fatal, so the random choice is moved to a
          // side that exists. A free column has neither, ends with atlower 1 and is fixed at 0.
          if (atlower && !prslv_haslo(W.bkx[j])) atlower = 0;
          if (!atlower && !prslv_hasup(W.bkx[j])) atlower = 1;
          const double v = W.bkx[j] == KRV_BK_FR ? 0.0 : atlower ? W.blx[j] : W.bux[j];
          ASSERT_EQ(prslv_varfixatbound(&r.par, r.pd, 0, j, len, rs, vs, atlower, 0,
                                        connz.data(), varnz.data(), ncilax.data(),
                                        nciuax.data(), lax.data(), uax.data()),
                    0);
          // Compared exactly, since the bound itself is to be stored and not a computed value.
          EXPECT_EQ(W.blx[j], v);
          sh.value[j] = v;
          break;
        }
        case 2: {
          const double v = u(rng);
          // Does the fixing and also appends the touched rows to list, with inlist as the marks
          // that keep a row from being entered twice.
          prslv_fixvarandupdateactbounds(&r.par, r.pd, v, connz.data(), varnz.data(),
                                         ncilax.data(), nciuax.data(), lax.data(), uax.data(), j,
                                         len, rs, vs, &count, list.data(), inlist.data());
          sh.value[j] = v;
          break;
        }
        case 3: {
          const int keys[] = {KRV_BK_LO, KRV_BK_UP, KRV_BK_RA, KRV_BK_FR};
          const int k = keys[rng() % 4];
          const double l = prslv_haslo(k) ? u(rng) : -INF;
          const double h = prslv_hasup(k) ? (prslv_haslo(k) ? l + 1 : u(rng)) : INF;
          // The new key and bounds are passed as arguments while W still holds the old ones. The
          // test writes W after the call, because an update needs the difference between the two.
          prslv_updactbnds(&r.par, r.pd, ncilax.data(), nciuax.data(), lax.data(), uax.data(), j,
                           len, rs, vs, k, l, h, &count, list.data(), inlist.data());
          W.bkx[j] = k, W.blx[j] = l, W.bux[j] = h;
          break;
        }
        default: {
          // This continue belongs to the for loop, so a step without a row left to free is neither
          // tallied nor checked.
          if (rows.empty()) continue;
          const int i = rows[rng() % rows.size()];
          const int rb = at->ptrb[i];
          // The last four arguments, which report columns that became singletons, are optional and
          // passed as null here.
          ASSERT_EQ(prslv_confree(&r.par, r.pd, conlin.data(), connz.data(), varnz.data(), i,
                                  at->ptre[i] - rb, at->sub + rb, at->val + rb, nullptr, nullptr,
                                  nullptr, nullptr),
                    0);
          break;
        }
      }
      ops[op] += 1;
      /* the queue lists each touched row once */
      std::set<int> seen(list.begin(), list.begin() + count);
      EXPECT_EQ((int)seen.size(), count);
      // The marks are the caller's to clear. If they stayed set, a row touched again in a later
      // step would be missing from the list.
      for (int k = 0; k < count; ++k) inlist[list[k]] = 0;
      check("after a step");
    }
    spmat_free(&at);
  }
  // Guards the test itself: with at most 12 * 40 = 480 steps, each of the five operations must
  // have run more than 20 times, or the random mix has stopped covering it.
  for (int c : ops) EXPECT_GT(c, 20);
}

// First passes counts that agree with the matrix, which must return quietly, and then breaks one
// count at a time to see each printer end the process.
TEST_F(Activity, ACountThatDisagreesEndsTheDebugPrinters) {
  Lp lp;
  lp.resize(2, 2);
  lp.bkc = {KRV_BK_LO, KRV_BK_FR};
  lp.blc = {0, -INF};
  lp.cols[0] = {{0, 1}, {1, 1}};
  lp.cols[1] = {{0, -1}};
  PrsRun r;
  ASSERT_TRUE(r.make(mm, lp));
  spmat *at = nullptr;
  // Success is 1 for this call, unlike the prslv functions, which return 0. It sets at, which is
  // released at the end of the test.
  ASSERT_EQ(spmat_transpose(r.a, nullptr, 0, 0, &at), 1);
  // Row 0 has two entries and the free row 1 counts as none. x0 has entries in both rows but a
  // count of 1, since the one in the free row is left out.
  std::vector<int32_t> connz = {2, 0}, varnz = {1, 1}, ncil = {1, 0}, nciu = {1, 0};
  std::vector<double> lax = {0, 0}, uax = {0, 0};
  captured([&] {
    prslv_printci(r.pd, at, connz.data(), varnz.data(), 0, ncil.data(), nciu.data(), lax.data(),
                  uax.data());
    /* a free row is not checked */
    prslv_printci(r.pd, at, connz.data(), varnz.data(), 1, ncil.data(), nciu.data(), lax.data(),
                  uax.data());
    prslv_printvj(r.pd, varnz.data(), 0);
  });
  connz[0] = 1;
  // The message shows the recount, 2, and not the 1 that was passed in.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        prslv_printci(r.pd, at, connz.data(), varnz.data(), 0, ncil.data(), nciu.data(),
                      lax.data(), uax.data());
      },
      ::testing::ExitedWithCode(1), "Mes\\. : connz error itemp=2 ncil: 1 nciu: 1");
  varnz[0] = 2;
  EXPECT_EXIT(
      {
        dup2(2, 1);
        prslv_printvj(r.pd, varnz.data(), 0);
      },
      ::testing::ExitedWithCode(1), "Mes\\. : varnz error itemp=1");
  spmat_free(&at);
}

// Fixes x0 at 2 with keepfree on and off. The flag decides whether the free row takes part: if so,
// it is logged, its count drops and its cost share moves to the column.
TEST_F(Activity, FixingAColumnAtAValue) {
  /* x0 in rows 0 (LO, blc 5, a 1) and 1 (FR, cc 3, a 4; x1 is in it too) */
  Lp lp;
  lp.resize(2, 2);
  lp.bkc = {KRV_BK_LO, KRV_BK_FR};
  lp.blc = {5, -INF};
  lp.cc = {0, 3};
  lp.bkx = {KRV_BK_RA, KRV_BK_LO};
  lp.blx = {0, 0};
  lp.bux = {4, INF};
  lp.c = {1, 0};
  lp.cols[0] = {{0, 1}, {1, 4}};
  lp.cols[1] = {{1, 1}};
  for (int keepfree : {1, 0}) {
    PrsRun r;
    ASSERT_TRUE(r.make(mm, lp));
    std::vector<int32_t> connz = {1, 2}, varnz = {2, 1}, ncil = {0, 0}, nciu = {0, 1};
    std::vector<double> lax = {0, 0}, uax = {4, 16};
    const spmat *a = r.a;
    ASSERT_EQ(prslv_varfix(&r.par, r.pd, 0, 2, a->sub, a->val, 2.0, keepfree, connz.data(),
                           varnz.data(), ncil.data(), nciu.data(), lax.data(), uax.data()),
              0);
    const auto recs = r.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, RT_VARFIX);
    if (keepfree) {
      // The ints are the column, its old key, the rows and their number. The doubles are the two
      // old bounds followed by the coefficients, which is what undoing the step requires.
      EXPECT_EQ(recs[0].I, (std::vector<int32_t>{0, KRV_BK_RA, 0, 1, 2}));
      EXPECT_EQ(recs[0].D, (std::vector<double>{0, 4, 1, 4}));
      // The free row has cost 3 and x0 the coefficient 4 in it, so c[0] grows from 1 by 3 * 4 =
      // 12.
      EXPECT_EQ(r.W.c[0], 1 + 12);
      EXPECT_EQ(connz[1], 1);
    } else {
      // Without keepfree row 1 is missing from the record, and the cost and the row's count stay
      // as they were.
      EXPECT_EQ(recs[0].I, (std::vector<int32_t>{0, KRV_BK_RA, 0, 1}));
      EXPECT_EQ(recs[0].D, (std::vector<double>{0, 4, 1}));
      EXPECT_EQ(r.W.c[0], 1);
      EXPECT_EQ(connz[1], 2);
    }
    // The row bound gives up the column's share, 5 - 1 * 2 = 3, and x0 was the row's one column,
    // so count and upper activity fall to zero.
    EXPECT_EQ(r.W.blc[0], 3);
    EXPECT_EQ(connz[0], 0);
    EXPECT_EQ(uax[0], 0);
    EXPECT_EQ(varnz[0], 0);
    EXPECT_EQ(r.W.bkx[0], KRV_BK_FX);
    EXPECT_EQ(r.W.blx[0], 2);
    EXPECT_EQ(r.W.bux[0], 2);
  }
  /* the last column of a free row passes its cost share as well */
  PrsRun r;
  ASSERT_TRUE(r.make(mm, lp));
  std::vector<int32_t> connz = {1, 1}, varnz = {2, 1}, ncil = {0, 0}, nciu = {0, 0};
  std::vector<double> lax = {0, 0}, uax = {4, 16};
  ASSERT_EQ(prslv_varfix(&r.par, r.pd, 0, 2, r.a->sub, r.a->val, 2.0, 1, connz.data(),
                         varnz.data(), ncil.data(), nciu.data(), lax.data(), uax.data()),
            0);
  EXPECT_EQ(connz[1], 0);
  EXPECT_EQ(r.W.c[0], 13);
  /* a count that would go negative is fatal */
  PrsRun q;
  ASSERT_TRUE(q.make(mm, lp));
  // Row 0 claims no columns although x0 is in it, so taking one away would lead to -1.
  connz = {0, 1};
  EXPECT_EXIT(
      {
        dup2(2, 1);
        prslv_varfix(&q.par, q.pd, 0, 2, q.a->sub, q.a->val, 2.0, 0, connz.data(), varnz.data(),
                     ncil.data(), nciu.data(), lax.data(), uax.data());
      },
      ::testing::ExitedWithCode(1), "Modul: prlog\nProc\\.: prslv_varfix(.|\n)*Assertion");
}

// Goes through the three record types of a fixing at a bound. The type itself tells which bound
// was used, so the record keeps just the other one.
TEST_F(Activity, FixingAColumnAtABound) {
  Lp lp;
  lp.resize(2, 3);
  lp.bkc = {KRV_BK_UP, KRV_BK_FR};
  lp.blc = {-INF, -INF};
  lp.buc = {10, INF};
  lp.cc = {0, 2};
  lp.bkx = {KRV_BK_RA, KRV_BK_FR, KRV_BK_LO};
  lp.blx = {-1, -INF, 1};
  lp.bux = {3, INF, INF};
  lp.cols[0] = {{0, 2}, {1, 1}};
  lp.cols[1] = {{0, 1}, {1, 5}};
  lp.cols[2] = {{0, 1}};
  struct Case {
    int j, atlower, keepfree, type;
    // value is where the column ends up, and kept the opposite bound that goes into the record: x0
    // in [-1, 3] fixed at -1 keeps 3, and x2 with no upper bound keeps INF.
    double value, kept;
    std::vector<int32_t> rows;
  };
  const Case cases[] = {{0, 1, 0, RT_VARFIXLO, -1, 3, {0}},
                        {0, 0, 1, RT_VARFIXUP, 3, -1, {0, 1}},
                        {1, 0, 0, RT_VARFIXFREE, 0, 0, {0}},
                        {1, 1, 1, RT_VARFIXFREE, 0, 0, {0, 1}},
                        {2, 1, 0, RT_VARFIXLO, 1, INF, {0}}};
  for (const Case &c : cases) {
    PrsRun r;
    ASSERT_TRUE(r.make(mm, lp));
    std::vector<int32_t> connz = {3, 0}, varnz = {1, 1, 1}, ncil = {2, 0}, nciu = {2, 0};
    std::vector<double> lax = {0, 0}, uax = {0, 0};
    const int b = r.a->ptrb[c.j], len = r.a->ptre[c.j] - b;
    ASSERT_EQ(prslv_varfixatbound(&r.par, r.pd, 1, c.j, len, r.a->sub + b, r.a->val + b,
                                  c.atlower, c.keepfree, connz.data(), varnz.data(), ncil.data(),
                                  nciu.data(), lax.data(), uax.data()),
              0);
    const auto recs = r.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, c.type);
    std::vector<int32_t> I = {c.j, lp.bkx[c.j]};
    // The record holds the key from before the fixing, read from lp because r.W already says FX.
    I.insert(I.end(), c.rows.begin(), c.rows.end());
    I.push_back((int)c.rows.size());
    EXPECT_EQ(recs[0].I, I);
    EXPECT_EQ(recs[0].D[0], c.kept);
    EXPECT_EQ(r.W.blx[c.j], c.value);
    EXPECT_EQ(r.W.bux[c.j], c.value);
    /* the free row keeps its count; its cost share moves to the column */
    EXPECT_EQ(connz, (std::vector<int32_t>{2, 0}));
    // x2 has no entry in the free row and therefore no cost to take over. For x0 the share is 2 *
    // 1 = 2 and for x1 it is 2 * 5 = 10.
    const double a1 = lp.cols[c.j].size() > 1 ? lp.cols[c.j][1].second : 0.0;
    EXPECT_EQ(r.W.c[c.j], c.keepfree ? 2 * a1 : 0.0);
    // Fixing x0 at -1 raises the bound to 10 - 2 * (-1) = 12, and fixing it at 3 lowers it to 10 -
    // 2 * 3 = 4.
    EXPECT_EQ(r.W.buc[0], 10 - lp.cols[c.j][0].second * c.value);
  }
  /* a missing side is fatal */
  PrsRun r;
  ASSERT_TRUE(r.make(mm, lp));
  std::vector<int32_t> connz = {3, 0}, varnz = {1, 1, 1}, ncil = {2, 0}, nciu = {2, 0};
  std::vector<double> lax = {0, 0}, uax = {0, 0};
  // x2 has a lower bound only and atlower is 0. Its entry sits at position 4, after two entries
  // each for x0 and x1.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        prslv_varfixatbound(&r.par, r.pd, 0, 2, 1, r.a->sub + 4, r.a->val + 4, 0, 0,
                            connz.data(), varnz.data(), ncil.data(), nciu.data(), lax.data(),
                            uax.data());
      },
      ::testing::ExitedWithCode(1), "Proc\\.: prslv_varfixatbound(.|\n)*Assertion");
}

// The steps build on each other: row 0 is freed, then row 1, then row 1 is fixed. Counts and keys
// set in one part are the input of the next.
TEST_F(Activity, FreeingAndFixingRows) {
  /* row 0: x0 (a 1), x1 (a -3), x2 fixed (a 5); row 1: x1, x2 */
  Lp lp;
  lp.resize(2, 3);
  lp.bkc = {KRV_BK_RA, KRV_BK_LO};
  lp.blc = {1, 0};
  lp.buc = {4, INF};
  lp.cc = {2, 0};
  lp.bkx = {KRV_BK_LO, KRV_BK_LO, KRV_BK_FX};
  lp.blx = {0, 0, 1};
  lp.bux = {INF, INF, 1};
  lp.c = {1, 1, 1};
  lp.cols[0] = {{0, 1}};
  lp.cols[1] = {{0, -3}, {1, 1}};
  lp.cols[2] = {{0, 5}, {1, 1}};
  PrsRun r;
  ASSERT_TRUE(r.make(mm, lp));
  spmat *at = nullptr;
  ASSERT_EQ(spmat_transpose(r.a, nullptr, 0, 0, &at), 1);
  std::vector<int32_t> conlin = {1, 1}, connz = {2, 1}, varnz = {1, 2, 0}, list(3), incol(3, 0);
  int nsing = -1, count = 0;
  // Three entries are passed while connz says 2, which is right: the call skips the fixed x2 and
  // compares the count with the columns still active.
  ASSERT_EQ(prslv_confree(&r.par, r.pd, conlin.data(), connz.data(), varnz.data(), 0, 3,
                          at->sub + at->ptrb[0], at->val + at->ptrb[0], &nsing, &count,
                          list.data(), incol.data()),
            0);
  auto recs = r.records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].type, RT_CONFREE);
  EXPECT_EQ(recs[0].I, (std::vector<int32_t>{0, KRV_BK_RA, 0, 1, 2}));
  EXPECT_EQ(recs[0].D, (std::vector<double>{1, 4, 1, -3}));
  // The row's cost 2 goes to its active columns, giving 1 + 2 * 1 = 3 and 1 + 2 * (-3) = -5. The
  // fixed x2 keeps its cost of 1.
  EXPECT_EQ(r.W.c, (std::vector<double>{3, -5, 1}));
  EXPECT_EQ(r.W.bkc[0], KRV_BK_FR);
  EXPECT_EQ(r.W.blc[0], -PRSLV_INF);
  EXPECT_EQ(r.W.buc[0], PRSLV_INF);
  EXPECT_EQ(connz[0], 0);
  EXPECT_EQ(varnz, (std::vector<int32_t>{0, 1, 0}));
  // x1 falls from two entries to one and is reported as a new singleton. x0 falls to zero and is
  // not listed.
  EXPECT_EQ(nsing, 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(list[0], 1);
  /* a row whose every column is fixed: n = 0 */
  r.W.bkx[1] = KRV_BK_FX;
  varnz[1] = 0;
  connz[1] = 0;
  ASSERT_EQ(prslv_confree(&r.par, r.pd, conlin.data(), connz.data(), varnz.data(), 1, 2,
                          at->sub + at->ptrb[1], at->val + at->ptrb[1], nullptr, nullptr, nullptr,
                          nullptr),
            0);
  recs = r.records();
  EXPECT_EQ(recs[0].I, (std::vector<int32_t>{1, KRV_BK_LO, 0}));
  EXPECT_EQ(recs[0].D, (std::vector<double>{0, INF}));
  /* rows fixed at a value */
  ASSERT_EQ(prslv_confix(&r.par, r.pd, 1, 2.5), 0);
  recs = r.records();
  EXPECT_EQ(recs[0].type, RT_CONFIX);
  // The key logged is FR because the row was freed just before: a record keeps the state at the
  // time of the push.
  EXPECT_EQ(recs[0].I, (std::vector<int32_t>{1, KRV_BK_FR}));
  EXPECT_EQ(r.W.bkc[1], KRV_BK_FX);
  EXPECT_EQ(r.W.blc[1], 2.5);
  EXPECT_EQ(r.W.buc[1], 2.5);
  /* no room: nothing changes */
  ASSERT_EQ(prslv_makestack(r.pd, r.pd->istktop + r.pd->numrec + 2, r.pd->rstktop + 1), 0);
  const Lp before = r.W;
  EXPECT_EQ(prslv_confix(&r.par, r.pd, 0, 1.0), 1);
  // Zero entries agree with a count of zero, so the call gets past its check and fails for lack of
  // room.
  connz[0] = 0;
  EXPECT_EQ(prslv_confree(&r.par, r.pd, conlin.data(), connz.data(), varnz.data(), 0, 0, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr),
            1);
  EXPECT_EQ(r.W.bkc, before.bkc);
  EXPECT_EQ(r.W.blc, before.blc);
  /* fatal: a nonlinear row, and entries that do not number connz */
  ASSERT_EQ(prslv_makestack(r.pd, r.pd->istktop + r.pd->numrec + 50, r.pd->rstktop + 50), 0);
  conlin[0] = 0;
  EXPECT_EXIT(
      {
        dup2(2, 1);
        prslv_confree(&r.par, r.pd, conlin.data(), connz.data(), varnz.data(), 0, 0, nullptr,
                      nullptr, nullptr, nullptr, nullptr, nullptr);
      },
      ::testing::ExitedWithCode(1), "Mes\\. : Freed constraint is not linear");
  conlin[0] = 1;
  // Puts row 0 back into play with x1 active again. The message then reads 1 for the count passed
  // in, 2 active entries found and 3 entries given, x2 being fixed.
  r.W.bkc[0] = KRV_BK_LO;
  r.W.bkx[1] = KRV_BK_LO;
  connz[0] = 1;
  varnz = {1, 1, 0};
  EXPECT_EXIT(
      {
        dup2(2, 1);
        prslv_confree(&r.par, r.pd, conlin.data(), connz.data(), varnz.data(), 0, 3,
                      at->sub + at->ptrb[0], at->val + at->ptrb[0], nullptr, nullptr, nullptr,
                      nullptr);
      },
      ::testing::ExitedWithCode(1), "Mes\\. : connz\\[0\\]: 1 nz: 2 nzi: 3");
  spmat_free(&at);
}

// prslv_newvarbounds takes proposed bounds through its pointers and returns them merged with those
// of the column, keeping the tighter value on each side.
TEST_F(Activity, MergingBoundsAndWeights) {
  Lp lp;
  lp.resize(1, 3);
  lp.bkx = {KRV_BK_RA, KRV_BK_LO, 5};
  lp.blx = {0, 2, 0};
  lp.bux = {1, INF, INF};
  PrsRun r;
  ASSERT_TRUE(r.make(mm, lp));
  struct Case {
    int j, key;
    double lo, up;
    int outkey;
    // The first key and pair are the proposal, the second the expected result. 99 fills a side
    // that the key does not have, so it would show up if that side were read.
    double outlo, outup;
  };
  const Case cases[] = {
      {0, KRV_BK_LO, -1, 99, KRV_BK_RA, 0, 1},        {0, KRV_BK_UP, 99, 0.5, KRV_BK_RA, 0, 0.5},
      {0, KRV_BK_RA, 0.2, 0.2 + 1e-9, KRV_BK_FX, 0.2, 0.2 + 1e-9},
      {1, KRV_BK_UP, 99, 3, KRV_BK_RA, 2, 3},         {1, KRV_BK_LO, 3, 99, KRV_BK_LO, 3, 99},
      {1, KRV_BK_UP, 99, 2 + 1e-9, KRV_BK_FX, 2, 2 + 1e-9},
  };
  for (const Case &c : cases) {
    int key = c.key;
    double lo = c.lo, up = c.up;
    // For x0 in [0, 1] a proposed lower bound of -1 is weaker and 0 stays, while an upper bound of
    // 0.5 replaces 1. Sides only 1e-9 apart turn the key into FX, but both values are returned as
    // they are.
    prslv_newvarbounds(&r.par, r.pd, c.j, &key, &lo, &up);
    EXPECT_EQ(key, c.outkey) << c.j << " " << c.key;
    EXPECT_EQ(lo, c.outlo);
    EXPECT_EQ(up, c.outup);
  }
  int key = KRV_BK_LO;
  double lo = 0, up = 0;
  // Column 2 has key 5, which the merge does not accept, so the process ends.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        prslv_newvarbounds(&r.par, r.pd, 2, &key, &lo, &up);
      },
      ::testing::ExitedWithCode(1), "Proc\\.: prslv_newvarbounds");
  const int32_t flags[] = {0, 3, -1};
  // The weight is 1 where the flag is zero and 0 for any other flag tried, the negative one
  // included.
  EXPECT_EQ(prslv_weight(0, flags), 1.0);
  EXPECT_EQ(prslv_weight(1, flags), 0.0);
  EXPECT_EQ(prslv_weight(2, flags), 0.0);
}

TEST_F(Activity, InfeasibleColumnAndRowReports) {
  Lp lp;
  lp.resize(1, 2);
  lp.bkc = {KRV_BK_RA};
  lp.blc = {3};
  lp.buc = {1};
  lp.cols[0] = {{0, 2}};
  lp.cols[1] = {{0, 1}};
  PrsRun r;
  ASSERT_TRUE(r.make(mm, lp));
  // Set in the working copy after make, so the entry of x1 is still in the matrix and the report
  // has something to leave out.
  r.W.bkx[1] = KRV_BK_FX;
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  r.par.stream = f;
  r.par.loglevel = 6;
  EXPECT_EQ(prslv_infeasvar(&r.par, r.pd, &r.st, 0, KRV_BK_RA, 2, 1), 0);
  EXPECT_EQ(r.st.prosta, KRV_PRO_STA_PRIM_INFEAS);
  // Reset between the calls, so that the second report is seen to set the status itself.
  r.st.prosta = 0;
  const int32_t cols[] = {0, 1};
  const double vals[] = {2, 1};
  // Both reports return 0: infeasibility is a result passed on in prosta, not an error of the
  // call.
  EXPECT_EQ(prslv_coninfeasrep(&r.par, r.pd, &r.st, 0, KRV_BK_RA, 3, 1, 2, cols, vals), 0);
  EXPECT_EQ(r.st.prosta, KRV_PRO_STA_PRIM_INFEAS);
  std::rewind(f);
  std::string log;
  for (int ch; (ch = std::fgetc(f)) != EOF;) log += (char)ch;
  std::fclose(f);
  // No name function is set, so the name and label part before the text is blank, and the bounds 2
  // and 1 are printed crossed as they were given.
  EXPECT_NE(log.find(" V 0 " + std::string(22, ' ') + "infeasible bk: BO bl: 2.000000"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Infeasible in constraint '' (0)\n"), std::string::npos);
  EXPECT_NE(log.find(" C 0 " + std::string(22, ' ') + "infeasible bk: BO bl: 3.000000"),
            std::string::npos);
  /* the fixed column is left out of the entry lines */
  EXPECT_NE(log.find("a[0,0]=2.000000e+00\n"), std::string::npos);
  EXPECT_EQ(log.find("a[0,1]"), std::string::npos);
}

}  // namespace
