/* Certificates of primal and dual infeasibility, written into solutions
 * prefilled with garbage, checked on the presolve data (free rows and
 * fixed columns out) by a dense recomputation: a Farkas vector with
 * y = slc - suc, A'y = sux - slx, bound duals nonnegative and on sides
 * that exist, a positive bound term; or a ray with A x = xc, both in the
 * recession cones, a falling objective.  After the closing step the basic
 * certificate lists m distinct basic items, and the solution measures
 * agree. */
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

/* The basic solution as a solution in vectors (its y is by). */
prstest::Sol basic(const PrsRun &r) { return r.bas; }

class Cert : public testalloc::MemmanFixture {
 protected:
  /* The checks of one certificate (dual: a ray) written by write. */
  void check(const Lp &lp, bool dual, const std::function<void(PrsRun &, Vecs &)> &write,
             const std::function<void(PrsRun &)> &values = nullptr) {
    PrsRun r;
    ASSERT_TRUE(r.make(mm, lp));
    Vecs v(mm, r);
    ASSERT_EQ(v.init(r), 0);
    write(r, v);
    const int prosta = dual ? KRV_PRO_STA_DUAL_INFEAS : KRV_PRO_STA_PRIM_INFEAS;
    const int solsta = dual ? KRV_SOL_STA_DUAL_INFEAS_CER : KRV_SOL_STA_PRIM_INFEAS_CER;
    EXPECT_EQ(r.st.prosta, prosta);
    EXPECT_EQ(r.sol.itr.prosta, prosta);
    EXPECT_EQ(r.sol.itr.solsta, solsta);
    EXPECT_EQ(r.sol.bas.prosta, prosta);
    EXPECT_EQ(r.sol.bas.solsta, solsta);
    if (values) values(r);
    Lp P = prsrun::activeLp(r.pd);
    for (int b = 0; b < 2; ++b) {
      const prstest::Sol s = b ? basic(r) : r.itr;
      const char *what = b ? "basic" : "interior";
      if (dual) {
        prsrun::expectRay(P, s, what, 1e-12);
      } else {
        prsrun::expectFarkas(P, s, what, 1e-12);
      }
      for (int k : s.skc) EXPECT_TRUE(k >= KRV_SK_BAS && k <= OPT_SK_FREEZERO) << what;
      for (int k : s.skx) EXPECT_TRUE(k >= KRV_SK_BAS && k <= OPT_SK_FREEZERO) << what;
      const prsrun::Measures ms = prsrun::measures(mm, P, solsta, s);
      if (dual) {
        EXPECT_LE(ms.peqi, 1e-12) << what;
        EXPECT_LE(ms.pbi, 1e-12) << what;
        EXPECT_LT(ms.pobj, -1e-9) << what;
      } else {
        EXPECT_LE(ms.deqi, 1e-12) << what;
        EXPECT_LE(ms.dbi, 1e-12) << what;
        EXPECT_GT(ms.dobj, 1e-9) << what;
      }
    }
    v.final(r);
    prsrun::expectBasis(lp.m, r.basis, r.bas);
  }
};

TEST_F(Cert, RowInfeasibleByItsActivity) {
  /* 2x + 3y >= 10 with x, y in [0, 1] (upper activity 5), and the same row
   * negated against its upper bound; a third column is fixed */
  for (int lower : {1, 0}) {
    const double s = lower ? 1 : -1;
    Build b(2, 3);
    if (lower)
      b.row(0, KRV_BK_LO, 10, INF);
    else
      b.row(0, KRV_BK_UP, -INF, -10);
    b.row(1, KRV_BK_UP, -INF, 4);
    b.col(0, KRV_BK_RA, 0, 1).col(1, KRV_BK_RA, 0, 1).col(2, KRV_BK_RA, 0, 1);
    b.e(0, 0, 2 * s).e(0, 1, 3 * s).e(1, 1, 1).e(1, 2, 1);
    check(
        b.lp, false,
        [&](PrsRun &r, Vecs &v) {
          r.W.bkx[2] = KRV_BK_FX;
          ASSERT_EQ(v.nciuax[0] + v.ncilax[0], 0);
          ASSERT_EQ(lower ? v.uax[0] : -v.lax[0], 5.0);
          ASSERT_EQ(prslv_coninfeasax(&r.par, r.pd, &r.sol, &r.st, v.varlin.data(), lower,
                                      v.rlen(0), v.rsub(0), v.rval(0), 0),
                    0);
        },
        [&](PrsRun &r) {
          EXPECT_EQ(r.itr.y[0], s);
          EXPECT_EQ(lower ? r.itr.slc[0] : r.itr.suc[0], 1.0);
          EXPECT_EQ(r.itr.skc[0], lower ? KRV_SK_LOW : KRV_SK_UPR);
          EXPECT_EQ(r.itr.sux[0], 2.0);
          EXPECT_EQ(r.itr.sux[1], 3.0);
          EXPECT_EQ(r.itr.skx[0], KRV_SK_UPR);
          EXPECT_EQ(r.bas.sux[1], 3.0);
          EXPECT_EQ(r.itr.skx[2], KRV_SK_FIX);
          /* the bound term */
          const double term = lower ? 10 * r.itr.slc[0] : 10 * r.itr.suc[0];
          EXPECT_EQ(term - r.itr.sux[0] - r.itr.sux[1], 5.0);
        });
  }
}

TEST_F(Cert, EmptyRows) {
  for (int lower : {1, 0}) {
    Build b(2, 1);
    if (lower)
      b.row(0, KRV_BK_RA, 1, 2);
    else
      b.row(0, KRV_BK_RA, -2, -1);
    b.row(1, KRV_BK_LO, 0, INF).col(0, KRV_BK_FR, -INF, INF).e(1, 0, 1);
    check(
        b.lp, false,
        [&](PrsRun &r, Vecs &v) {
          ASSERT_EQ(prslv_conempty(&r.par, r.pd, &r.sol, &r.st, v.conlin.data(),
                                   v.varlin.data(), v.connz.data(), v.varnz.data(), 0),
                    0);
        },
        [&](PrsRun &r) {
          const double s = lower ? 1 : -1;
          EXPECT_EQ(r.itr.y[0], s);
          EXPECT_EQ(r.itr.skc[0], lower ? KRV_SK_LOW : KRV_SK_UPR);
          EXPECT_EQ(lower ? r.itr.slc[0] : r.itr.suc[0], 1.0);
          EXPECT_EQ(r.bas.y[0], s);
        });
  }
}

TEST_F(Cert, SingletonRows) {
  /* (a) the row caps x below its lower bound 5: 2x <= 6 or -2x >= -6;
   * (b) it lifts x above its upper bound 10: 2x >= 24 or -2x <= -24 */
  for (int kind : {0, 1})
    for (double a : {2.0, -2.0}) {
      SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(a));
      const double v = kind == 0 ? 3 : 12;
      const bool lorow = (kind == 1) == (a > 0);
      Build b(2, 2);
      if (lorow)
        b.row(0, KRV_BK_LO, a * v, INF);
      else
        b.row(0, KRV_BK_UP, -INF, a * v);
      b.row(1, KRV_BK_UP, -INF, 30);
      b.col(0, KRV_BK_RA, kind == 0 ? 5 : 0, 10).col(1, KRV_BK_LO, 0, INF);
      b.e(0, 0, a).e(1, 0, 1).e(1, 1, 1);
      check(
          b.lp, false,
          [&](PrsRun &r, Vecs &v) {
            prsdat *pd = r.pd;
            ASSERT_EQ(prslv_consin(&r.par, pd, &r.sol, &r.st, v.conlin.data(), v.varlin.data(),
                                   v.connz.data(), v.varnz.data(), 0, 0, prsrun::clen(pd, 0),
                                   prsrun::csub(pd, 0), prsrun::cval(pd, 0), v.ncilax.data(),
                                   v.nciuax.data(), v.lax.data(), v.uax.data(), nullptr,
                                   nullptr, nullptr, nullptr, nullptr),
                      0);
            EXPECT_EQ(pd->numrec, 0);
          },
          [&](PrsRun &r) {
            /* y = -1/a for (a), 1/a for (b) */
            EXPECT_EQ(r.itr.y[0], (kind == 0 ? -1 : 1) / a);
            EXPECT_EQ(r.bas.y[0], (kind == 0 ? -1 : 1) / a);
            EXPECT_EQ(kind == 0 ? r.itr.slx[0] : r.itr.sux[0], 1.0);
          });
    }
}

TEST_F(Cert, DuplicateRows) {
  /* r = -1: x + y <= 1, -x - y <= -3; r = 2: x + y <= 1, 2x + 2y >= 6;
   * both with d = -1 on row 0 */
  for (double r2 : {-1.0, 2.0}) {
    Build b(2, 2);
    b.row(0, KRV_BK_UP, -INF, 1);
    if (r2 < 0)
      b.row(1, KRV_BK_UP, -INF, -3);
    else
      b.row(1, KRV_BK_LO, 6, INF);
    b.col(0, KRV_BK_LO, 0, INF).col(1, KRV_BK_RA, 0, 5);
    b.e(0, 0, 1).e(1, 0, r2).e(0, 1, 1).e(1, 1, r2);
    check(
        b.lp, false,
        [&](PrsRun &r, Vecs &v) {
          ASSERT_EQ(prslv_primalinfeasdupcon(&r.par, r.pd, &r.sol, &r.st, v.varlin.data(), 0, 1,
                                             v.rlen(0), v.rsub(0), v.rval(0), r2, -1.0),
                    0);
        },
        [&](PrsRun &r) {
          if (r2 < 0) {
            EXPECT_EQ(r.itr.y, (std::vector<double>{-1, -1}));
            EXPECT_EQ(r.itr.suc, (std::vector<double>{1, 1}));
            EXPECT_EQ(r.bas.skc[1], KRV_SK_UPR);
          } else {
            EXPECT_EQ(r.itr.y, (std::vector<double>{-1, 0.5}));
            EXPECT_EQ(r.itr.slc[1], 0.5);
            EXPECT_EQ(r.bas.skc[1], KRV_SK_LOW);
          }
          EXPECT_EQ(r.sol.bas.basis[1].kind, OPT_BAS_VAR);
        });
  }
}

TEST_F(Cert, UnboundedColumns) {
  const int m = 3, n = 4, none = m + n;
  /* x0 >= 0 with cost -1 in the rows listed; row 0: x0 + x1 >= 1 (its
   * activity can rise), row 1: x0 - x2 = 0 and row 2: 2 x0 - 2 x2 = 0 (the
   * column x2 >= 0 absorbs both), x3 free with cost 1 in row 0 */
  struct Case {
    const char *name;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {"without rows", {}}, {"row", {0}}, {"column", {1}}, {"both", {0, 1}}, {"shared", {1, 2}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Build b(m, n);
    b.row(0, KRV_BK_LO, 1, INF).row(1, KRV_BK_FX, 0, 0).row(2, KRV_BK_FX, 0, 0);
    b.col(0, KRV_BK_LO, 0, INF, -1).col(1, KRV_BK_RA, 0, 1).col(2, KRV_BK_LO, 0, INF);
    b.col(3, KRV_BK_FR, -INF, INF, 1).e(0, 1, 1).e(0, 3, 1);
    for (int i : c.rows) b.e(i, 0, i == 2 ? 2 : 1);
    for (int i : c.rows)
      if (i > 0) b.e(i, 2, i == 2 ? -2 : -1);
    std::vector<int32_t> gly(m, none), guy(m, none);
    std::vector<double> glyval(m, 0.0), guyval(m, 0.0);
    gly[0] = 0, glyval[0] = -1;
    gly[1] = gly[2] = m + 2, glyval[1] = -1, glyval[2] = -2;
    check(
        b.lp, true,
        [&](PrsRun &r, Vecs &) {
          const prsdat *pd = r.pd;
          ASSERT_EQ(prslv_dualinfeasvar(&r.par, pd, &r.sol, &r.st, 0, prsrun::clen(pd, 0),
                                        prsrun::csub(pd, 0), prsrun::cval(pd, 0), 1.0,
                                        gly.data(), guy.data(), glyval.data(), guyval.data()),
                    0);
        },
        [&](PrsRun &r) {
          EXPECT_EQ(r.itr.xx[0], 1.0);
          EXPECT_EQ(r.itr.skx[0], KRV_SK_SUPBAS);
          const bool col = c.rows.size() > 1 || (c.rows.size() == 1 && c.rows[0] == 1);
          EXPECT_EQ(r.itr.xx[2], col ? 1.0 : 0.0);
          EXPECT_EQ(r.bas.xx[2], col ? 1.0 : 0.0);
          EXPECT_EQ(r.bas.skx[2], col ? KRV_SK_BAS : KRV_SK_LOW);
        });
  }
}

TEST_F(Cert, AbsorberLinesGoToTheLogStreamFromLevelOne) {
  /* x0 >= 0 with cost -1 in row 0: x0 - x1 = 0; the column x1 absorbs */
  Build b(1, 2);
  b.row(0, KRV_BK_FX, 0, 0).col(0, KRV_BK_LO, 0, INF, -1).col(1, KRV_BK_LO, 0, INF);
  b.e(0, 0, 1).e(0, 1, -1);
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    PrsRun r;
    ASSERT_TRUE(r.make(mm, b.lp));
    Vecs v(mm, r);
    ASSERT_EQ(v.init(r), 0);
    FILE *log = tmpfile();
    ASSERT_NE(log, nullptr);
    r.par.stream = log;
    r.par.loglevel = level;
    std::vector<int32_t> gly = {1 + 1}, guy = {1 + 2};
    std::vector<double> glyval = {-1.0}, guyval = {0.0};
    testing::internal::CaptureStdout();
    ASSERT_EQ(prslv_dualinfeasvar(&r.par, r.pd, &r.sol, &r.st, 0, prsrun::clen(r.pd, 0),
                                  prsrun::csub(r.pd, 0), prsrun::cval(r.pd, 0), 1.0, gly.data(),
                                  guy.data(), glyval.data(), guyval.data()),
              0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::string text;
    rewind(log);
    for (int ch; (ch = fgetc(log)) != EOF;) text += (char)ch;
    fclose(log);
    EXPECT_EQ(text.find("i: 0 p: 1") != std::string::npos, level > 1) << text;
    EXPECT_EQ(r.itr.xx[1], 1.0);
  }
}

TEST_F(Cert, ParallelUnboundedColumns) {
  /* column 0 = 2 column 1 over rows 0 and 1; x0 >= 0 costs -2, x1 <= 3
   * costs 1: x0 += 1, x1 -= 2 lowers the objective by 4 */
  Build b(2, 3);
  b.row(0, KRV_BK_LO, 1, INF).row(1, KRV_BK_RA, -1, 1);
  b.col(0, KRV_BK_LO, 0, INF, -2).col(1, KRV_BK_UP, -INF, 3, 1).col(2, KRV_BK_RA, 0, 1);
  b.e(0, 0, 2).e(1, 0, -4).e(0, 1, 1).e(1, 1, -2).e(1, 2, 1);
  check(b.lp, true, [&](PrsRun &r, Vecs &v) {
    const prsdat *pd = r.pd;
    ASSERT_EQ(prslv_dualinfeasdupvar(&r.par, pd, &r.sol, &r.st, v.varlin.data(), 0, 1,
                                     prsrun::clen(pd, 0), prsrun::csub(pd, 0), 2.0, 1.0),
              0);
  });
}

TEST_F(Cert, SolutionsNotHandedInAreLeftAlone) {
  Build b(1, 1);
  b.row(0, KRV_BK_RA, 1, 2).col(0, KRV_BK_FR, -INF, INF);
  PrsRun r;
  ASSERT_TRUE(r.make(mm, b.lp, false));
  Vecs v(mm, r);
  ASSERT_EQ(v.init(r), 0);
  const prstest::Sol before = r.itr;
  ASSERT_EQ(prslv_conempty(&r.par, r.pd, &r.sol, &r.st, v.conlin.data(), v.varlin.data(),
                           v.connz.data(), v.varnz.data(), 0),
            0);
  EXPECT_EQ(r.st.prosta, KRV_PRO_STA_PRIM_INFEAS);
  /* the garbage is still there, NaN included */
  EXPECT_EQ(r.itr.skc, before.skc);
  EXPECT_NE(r.itr.y[0], r.itr.y[0]);
}

}  // namespace
