/* The reduction passes on small problems worked out by hand: the row
 * check, the bound relaxation, the column check with its dominated
 * columns, duplicate rows and duplicate columns; their records, counts,
 * log lines and certificates.  Then random problems with planted
 * structure through the driver, the counts and activity bounds recounted
 * after every pass. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "prslv_driver.h"
#include "prslv_recount.h"
#include "support/memman_fixture.h"

namespace {

using lpfix::INF;
using lpfix::Lp;
using prsrun::Build;
using prsrun::PrsRun;
using prsrun::Vecs;

/* The log lines of one call, through a memory stream. */
struct Capture {
  // open_memstream brings buf and len up to date only on fflush or fclose, so neither may be read
  // before one of these. The buffer is malloc'd by the C library and belongs to this struct, hence
  // the free.
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = nullptr;
  Capture() { f = open_memstream(&buf, &len); }
  // The stream is closed before the buffer is freed, because fclose still flushes into buf and may
  // move it.
  ~Capture() {
    if (f) fclose(f);
    free(buf);
  }
  // Returns everything logged since construction, not just the lines of the last call: nothing
  // rewinds the stream, so a test that runs two passes finds the lines of both.
  std::string text() {
    fflush(f);
    return std::string(buf, len);
  }
};

/* A problem after prslv_init, with the work the passes take. */
struct Pass {
  PrsRun r;
  // Built from r in make and declared after it, so it is destroyed before r.
  std::unique_ptr<Vecs> v;
  std::vector<int32_t> iw;
  std::vector<double> dw;
  Capture log;
  // These counters start at zero for each Pass and are handed to the passes by address. Apart from
  // nsingle and nconchg in relax, nothing here resets them between calls.
  int nfixvar = 0, nconchg = 0, impfree = 0, nsingle = 0, nremoved = 0;
  // The order matters: Vecs is built from a finished r, and the log level and stream are in place
  // before init, so anything logged from init onwards lands in log. A false return means the setup
  // failed, which is why the tests wrap the call in ASSERT_TRUE.
  bool make(memman *mm, const Lp &lp) {
    if (!r.make(mm, lp)) return false;
    v.reset(new Vecs(mm, r));
    r.par.loglevel = 4;
    r.par.stream = log.f;
    const int m = lp.m, n = lp.n;
    // Both work arrays start at -5, not zero, so a pass that counts on cleared work space would
    // show up as a wrong result. With m = 1 and n = 2 each array has 8 * 3 + 16 = 40 entries, and
    // that length is what the passes are told.
    iw.assign(8 * (m + n) + 16, -5);
    dw.assign(8 * (m + n) + 16, -5.0);
    return v->init(r) == 0;
  }
  prsdat *pd() { return r.pd; }
  // The row check runs the bound relaxation at its end, so records and log lines of both can
  // follow from one call. The mode decides whether implied column bounds may be dropped: in the
  // relaxation cases below mode 1 drops one that mode 2 keeps.
  int checkcon(int mode = 2) {
    return prslv_checkcon(&r.par, r.pd, &r.sol, &r.st, v->at, v->conlin.data(),
                          v->varlin.data(), v->connz.data(), v->varnz.data(), v->ncilax.data(),
                          v->nciuax.data(), v->lax.data(), v->uax.data(), mode, &nfixvar,
                          &nconchg, &impfree, &nsingle, (int)iw.size(), iw.data(),
                          (int)dw.size(), dw.data());
  }
  // Both counters are cleared first, so nconchg afterwards belongs to this call alone and can be
  // compared with the number of new records. impfree is passed on with whatever it held.
  int relax(int mode) {
    nsingle = nconchg = 0;
    return prslv_relax(&r.par, r.pd, &r.st, v->at, v->conlin.data(), v->varlin.data(),
                       v->connz.data(), v->varnz.data(), v->ncilax.data(), v->nciuax.data(),
                       v->lax.data(), v->uax.data(), mode, &nsingle, &nconchg, &impfree,
                       (int)iw.size(), iw.data(), (int)dw.size(), dw.data());
  }
  int checkvar() {
    return prslv_checkvar(&r.par, r.pd, &r.sol, &r.st, v->at, v->conlin.data(),
                          v->varlin.data(), v->connz.data(), v->varnz.data(), v->ncilax.data(),
                          v->nciuax.data(), v->lax.data(), v->uax.data(), &nsingle, &nfixvar,
                          (int)iw.size(), iw.data(), (int)dw.size(), dw.data());
  }
  int dupcon() {
    return prslv_checkdupcon(&r.par, r.pd, &r.sol, &r.st, v->at, v->conlin.data(),
                             v->varlin.data(), v->connz.data(), v->varnz.data(),
                             v->ncilax.data(), v->nciuax.data(), v->lax.data(), v->uax.data(),
                             &nsingle, &nremoved, (int)iw.size(), iw.data(), (int)dw.size(),
                             dw.data());
  }
  int dupvar() {
    return prslv_checkdupvar(&r.par, r.pd, &r.sol, &r.st, v->at, v->conlin.data(),
                             v->varlin.data(), v->connz.data(), v->varnz.data(),
                             v->ncilax.data(), v->nciuax.data(), v->lax.data(), v->uax.data(),
                             &nremoved, (int)iw.size(), iw.data(), (int)dw.size(), dw.data());
  }
  /* record types, newest first */
  std::vector<int> types() const { return r.types(); }
  // Takes a numrec read before the pass and returns just the records made since. As the newest
  // come first, the old ones sit at the tail and resize cuts them off: 5 records with from = 2
  // leave the first 3. from must not exceed the present number. In the result, back() is the first
  // record the pass wrote and front() the last.
  std::vector<int> newtypes(int from) const {
    std::vector<int> t = r.types();
    t.resize(t.size() - from);
    return t;
  }
  // A plain substring search over the whole log, so a string with several line ends also checks
  // that those lines follow each other directly.
  bool has(const std::string &line) { return log.text().find(line) != std::string::npos; }
};

void expectCounts(Pass &p, const std::string &what) {
  recount::expectCounts(p.pd(), p.v->connz.data(), p.v->varnz.data(), p.v->ncilax.data(),
               p.v->nciuax.data(), p.v->lax.data(), p.v->uax.data(), what);
}

/* The presolve certificate postsolved onto the original problem. */
void expectCertificate(Pass &p, const std::string &what) {
  // The sizes come from the original problem, not the reduced one: the certificate must already
  // have full length before postsolve works back through the records.
  const int m = p.r.O.m, n = p.r.O.n;
  // Postsolve works on a copy, so the iterate in r.itr stays as the pass left it.
  prstest::Sol s = p.r.itr;
  ASSERT_EQ((int)s.xx.size(), n);
  ASSERT_EQ((int)s.y.size(), m);
  // Any status other than primal infeasible is taken as dual infeasible, so call this only after a
  // pass has declared one of the two.
  const int sta = p.r.st.prosta == KRV_PRO_STA_PRIM_INFEAS ? KRV_SOL_STA_PRIM_INFEAS_CER
                                                          : KRV_SOL_STA_DUAL_INFEAS_CER;
  ASSERT_EQ(prstest::postsolve(p.r.par, p.pd(), &p.r.st, sta, s), 0) << what;
  // A primal certificate is a vector of row multipliers and a dual one a direction in x, so each
  // has its own check against the original data.
  if (sta == KRV_SOL_STA_PRIM_INFEAS_CER)
    prsrun::expectFarkas(p.r.O, s, what);
  else
    prsrun::expectRay(p.r.O, s, what);
}

class Passes : public testalloc::MemmanFixture {};

/* ---- the row check ---- */

TEST_F(Passes, ForcingRowFixesBothColumns) {
  /* x1 + x2 >= 2, x in [0, 1]^2 */
  Pass p;
  // The largest activity is 1 + 1 = 2, exactly the lower side, so x = (1, 1) is the only feasible
  // point and both columns must sit at their upper bounds.
  ASSERT_TRUE(p.make(mm, Build(1, 2)
                             .row(0, KRV_BK_LO, 2, INF)
                             .col(0, KRV_BK_RA, 0, 1, 1.0)
                             .col(1, KRV_BK_RA, 0, 1, 1.0)
                             .e(0, 0, 1)
                             .e(0, 1, 1)
                             .lp));
  const int base = p.pd()->numrec;
  ASSERT_EQ(p.checkcon(), 0);
  // One record covers the row and both of its columns; the fixes get no records of their own.
  EXPECT_EQ(p.newtypes(base), std::vector<int>{RT_CONFORCE});
  EXPECT_EQ(p.nfixvar, 2);
  EXPECT_GT(p.nconchg, 0);
  EXPECT_EQ(p.pd()->bkx[0], KRV_BK_FX);
  EXPECT_EQ(p.pd()->blx[0], 1.0);
  EXPECT_EQ(p.pd()->bkx[1], KRV_BK_FX);
  EXPECT_EQ(p.pd()->bux[1], 1.0);
  // With both columns fixed the row holds by itself and is made free. It still counts as forcing
  // and not as freed, which is why the log below reports 0 freed constraints.
  EXPECT_EQ(p.pd()->bkc[0], KRV_BK_FR);
  const std::string log = p.log.text();
  EXPECT_NE(log.find("Number of forcing constraints: 1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Number of fixed variables    : 2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Number of freed constraints  : 0\n"), std::string::npos) << log;
  expectCounts(p, "forcing");
}

TEST_F(Passes, RowCheckCases) {
  struct Case {
    const char *name;
    int bk;
    double bl, bu;
    bool empty;       /* the row has no entries */
    int prosta;       /* after the check */
    int rowkey;       /* of row 0 after the check */
    double y;         /* certificate's y_0 when infeasible */
  };
  // The last two cases lie on either side of this tolerance. The row can reach 2 at most: a lower
  // side of 2 + 5e-9 is missed by less than 1e-8 and accepted, one of 2 + 1e-7 is missed by more
  // and is infeasible.
  const double tolx = 1e-8;
  // An empty row has activity 0, so it is feasible exactly when its range contains 0. In [1, 2]
  // the lower side is violated and y_0 = 1; in [-2, -1] the upper side is violated and y_0 = -1,
  // so the sign of the multiplier names the side. The first row has activity between 0 and 2, well
  // inside [0, 10], and is freed as redundant.
  const Case cases[] = {
      {"redundant 0 <= x1 + x2 <= 10", KRV_BK_RA, 0, 10, false, 0, KRV_BK_FR, 0},
      {"empty in [1, 2]", KRV_BK_RA, 1, 2, true, KRV_PRO_STA_PRIM_INFEAS, KRV_BK_RA, 1.0},
      {"empty in [-1, 1]", KRV_BK_RA, -1, 1, true, 0, KRV_BK_FR, 0},
      {"empty in [-2, -1]", KRV_BK_RA, -2, -1, true, KRV_PRO_STA_PRIM_INFEAS, KRV_BK_RA, -1.0},
      {"upper activity just below blc", KRV_BK_LO, 2 + 0.5 * tolx, INF, false, 0, KRV_BK_FR, 0},
      {"upper activity below blc - tolx", KRV_BK_LO, 2 + 10 * tolx, INF, false,
       KRV_PRO_STA_PRIM_INFEAS, KRV_BK_LO, 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Build b(1, 2);
    b.row(0, c.bk, c.bl, c.bu).col(0, KRV_BK_RA, 0, 1).col(1, KRV_BK_RA, 0, 1);
    if (!c.empty) b.e(0, 0, 1).e(0, 1, 1);
    Pass p;
    ASSERT_TRUE(p.make(mm, b.lp));
    ASSERT_EQ(p.checkcon(), 0);
    EXPECT_EQ(p.r.st.prosta, c.prosta);
    // An infeasible row keeps its key; it is freed only when the problem goes on.
    EXPECT_EQ(p.pd()->bkc[0], c.rowkey);
    // An infeasible outcome is judged by its certificate, the others by their recounted row and
    // column counts.
    if (c.prosta == KRV_PRO_STA_PRIM_INFEAS) {
      EXPECT_EQ(p.r.itr.y[0], c.y);
      expectCertificate(p, c.name);
    } else {
      expectCounts(p, c.name);
    }
  }
  /* just inside tolerance the row is forcing, not infeasible */
  Pass p;
  // The table above sees only a free key, which a redundant row and a forcing row both end with.
  // This run repeats the case to tell them apart by the record type.
  ASSERT_TRUE(p.make(mm, Build(1, 2)
                             .row(0, KRV_BK_LO, 2 + 0.5 * tolx, INF)
                             .col(0, KRV_BK_RA, 0, 1)
                             .col(1, KRV_BK_RA, 0, 1)
                             .e(0, 0, 1)
                             .e(0, 1, 1)
                             .lp));
  const int base = p.pd()->numrec;
  ASSERT_EQ(p.checkcon(), 0);
  EXPECT_EQ(p.newtypes(base), std::vector<int>{RT_CONFORCE});
}

TEST_F(Passes, InfiniteUpperContributionIsNeitherRedundantNorForcing) {
  /* 2 <= x1 + x2 <= 3 with x2 unbounded above: nciuax = 1; the upper side
   * is not redundant (lax = 0 < 3 is no proof) and the lower side not
   * forcing */
  Pass p;
  ASSERT_TRUE(p.make(mm, Build(1, 2)
                             .row(0, KRV_BK_RA, 2, 3)
                             .col(0, KRV_BK_RA, 0, 1)
                             .col(1, KRV_BK_LO, 0, INF)
                             .e(0, 0, 1)
                             .e(0, 1, 1)
                             .lp));
  // x2 has no upper bound, so its share of the upper activity is infinite. Such shares are counted
  // in nciuax, and while the count is above zero there is no finite upper activity to compare with
  // a side.
  EXPECT_EQ(p.v->nciuax[0], 1);
  // The outcome is read from the log, not from the records, since the relaxation at the end of the
  // same call may add records of its own.
  ASSERT_EQ(p.checkcon(), 0);
  /* (the relaxation may then substitute x2 out) */
  EXPECT_TRUE(p.has("Number of forcing constraints: 0\nNumber of freed constraints  : 0\n"))
      << p.log.text();
}

TEST_F(Passes, SingletonReexaminesTheRowsOfItsColumn) {
  /* row 0: x1 = 1 (a singleton fixing x1 in [0, 1]); row 1: x1 + x2 >= 2,
   * x2 in [0, 1], forcing only once x1 is fixed at 1.  The stack is
   * filled ascending and read from the top, so row 1 comes first (not
   * forcing yet), then row 0, whose fix puts row 1 back */
  Pass p;
  // x2 runs up to 2, so row 1 can reach 1 + 2 = 3 and says nothing at first. Once row 0 has fixed
  // x1 at 1, row 1 reads x2 >= 2 - 1 = 1, which becomes a lower bound of x2.
  ASSERT_TRUE(p.make(mm, Build(2, 2)
                             .row(0, KRV_BK_LO, 1, INF)
                             .row(1, KRV_BK_LO, 2, INF)
                             .col(0, KRV_BK_RA, 0, 1)
                             .col(1, KRV_BK_RA, 0, 2)
                             .e(0, 0, 1)
                             .e(1, 0, 1)
                             .e(1, 1, 1)
                             .lp));
  const int base = p.pd()->numrec;
  ASSERT_EQ(p.checkcon(), 0);
  const std::vector<int> t = p.newtypes(base);
  ASSERT_FALSE(t.empty());
  /* x1 fixed by the singleton (2, then 4), and then row 1 is a singleton
   * in x2 >= 1 */
  EXPECT_EQ(p.pd()->bkx[0], KRV_BK_FX);
  EXPECT_EQ(p.pd()->blx[0], 1.0);
  // Row 1 can go because its side now lives on as the bound of x2, checked on the next line.
  EXPECT_EQ(p.pd()->bkc[1], KRV_BK_FR);
  EXPECT_EQ(p.pd()->blx[1], 1.0);
  // back() is the oldest of the new records, so this says that the singleton row was the first
  // reduction written.
  EXPECT_EQ(t.back(), RT_CONSIN);
  expectCounts(p, "singleton");
}

TEST_F(Passes, NoRowsGivesZeroCountsThenTheRelaxation) {
  Pass p;
  // With no rows there is nothing to put on the stack, yet the pass must still print its full
  // report with zeros and go on to the relaxation, whose own line is checked further down.
  ASSERT_TRUE(p.make(mm, Build(0, 2).col(0, KRV_BK_RA, 0, 1).col(1, KRV_BK_LO, 0, INF).lp));
  ASSERT_EQ(p.checkcon(), 0);
  const std::string log = p.log.text();
  EXPECT_NE(log.find("Number of forcing constraints: 0\nNumber of freed constraints  : 0\n"
                     "Number of fixed variables    : 0\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Any implied free variables:        0\n"), std::string::npos) << log;
  EXPECT_EQ(p.impfree, 0);
}

TEST_F(Passes, IntegerColumnRowIsNotForced) {
  /* x1 + x2 >= 2 forcing, but x2 has key 5 (integer, lower bound 0) */
  Pass p;
  Lp lp = Build(1, 2)
              .row(0, KRV_BK_RA, 2, 5)
              .col(0, KRV_BK_RA, 0, 1)
              .col(1, KRV_BK_RA, 0, 1)
              .e(0, 0, 1)
              .e(0, 1, 1)
              .lp;
  ASSERT_TRUE(p.make(mm, lp));
  // The key is changed on the presolve data after make, and the bounds stay 0 and 1. By activity
  // alone the row is still forcing, 1 + 1 = 2, so only the integer key can hold the pass back.
  p.pd()->bkx[1] = OPT_BK_UI;
  const int base = p.pd()->numrec;
  ASSERT_EQ(p.checkcon(), 0);
  EXPECT_EQ(p.newtypes(base), std::vector<int>{});
}

/* ---- bound relaxation ---- */

TEST_F(Passes, RelaxationDropsImpliedBounds) {
  struct Case {
    const char *name;
    int bk;
    double bl, bu;
    // With the sides -3 and 10 the rows imply -4 <= x <= 10. So an upper bound of 1e7 is implied
    // while a lower bound of 0 is not. A lone implied lower bound goes when it is as large as -2e6
    // and stays at -5. With the sides -2 and 2 the rows imply -3 <= x <= 2, both bounds of that
    // case, and just the lower one is dropped.
    double rlo, rhi; /* the two rows' sides */
    int mode;
    int newkey;
    std::vector<int> types;
  };
  /* rows rlo <= x + y <= rhi and rlo <= x + z <= rhi with y, z in [0, 1]
   * imply rlo - 1 <= x <= rhi; neither row is redundant over the implied
   * bounds (the first supplies them, the second has the range of z on
   * top) */
  const Case cases[] = {
      {"0 <= x <= 1e7 loses its upper", KRV_BK_RA, 0, 1e7, -3, 10, 1, KRV_BK_LO,
       {RT_VARRELAXUP}},
      {"mode 2 drops nothing", KRV_BK_RA, 0, 1e7, -3, 10, 2, KRV_BK_RA, {}},
      {"implied lower -5 kept", KRV_BK_LO, -5, INF, -3, 10, 1, KRV_BK_LO, {}},
      {"implied lower -2e6 dropped", KRV_BK_LO, -2e6, INF, -3, 10, 1, KRV_BK_FR,
       {RT_VARRELAXLO}},
      {"-3 <= x <= 2: only the lower goes", KRV_BK_RA, -3, 2, -2, 2, 1, KRV_BK_UP,
       {RT_VARRELAXLO}},
      {"-2 <= x <= 2, a tie: the lower goes", KRV_BK_RA, -2, 2, -1, 2, 1, KRV_BK_UP,
       {RT_VARRELAXLO}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Pass p;
    ASSERT_TRUE(p.make(mm, Build(2, 3)
                               .row(0, KRV_BK_RA, c.rlo, c.rhi)
                               .row(1, KRV_BK_RA, c.rlo, c.rhi)
                               .col(0, c.bk, c.bl, c.bu)
                               .col(1, KRV_BK_RA, 0, 1)
                               .col(2, KRV_BK_RA, 0, 1)
                               .e(0, 0, 1)
                               .e(1, 0, 1)
                               .e(0, 1, 1)
                               .e(1, 2, 1)
                               .lp));
    const int base = p.pd()->numrec;
    ASSERT_EQ(p.relax(c.mode), 0);
    EXPECT_EQ(p.newtypes(base), c.types);
    EXPECT_EQ(p.pd()->bkx[0], c.newkey);
    // Each dropped bound adds one to nconchg and writes one record, so the two must agree, at zero
    // as well.
    EXPECT_EQ(p.nconchg, (int)c.types.size());
    expectCounts(p, c.name);
  }
}

TEST_F(Passes, RowImplyingItsOwnColumnsBoundIsNotFreed) {
  /* one row 0 <= x + y <= 1 with x, y in [0, 1]: the row implies x <= 1
   * and y <= 1, which would make it look redundant */
  Pass p;
  // The columns alone allow an activity of 1 + 1 = 2, above the upper side of 1. Freeing the row
  // would let in the point (1, 1), so a bound that the row itself implies must not be used as
  // proof against it.
  ASSERT_TRUE(p.make(mm, Build(1, 2)
                             .row(0, KRV_BK_RA, 0, 1)
                             .col(0, KRV_BK_RA, 0, 1)
                             .col(1, KRV_BK_RA, 0, 1)
                             .e(0, 0, 1)
                             .e(0, 1, 1)
                             .lp));
  ASSERT_EQ(p.relax(2), 0);
  EXPECT_EQ(p.pd()->bkc[0], KRV_BK_RA);
}

TEST_F(Passes, ImpliedFreeSingletonIsSubstitutedOut) {
  /* free x in 1 <= x + y <= 3, y in [0, 1]; cx = cc = 0 */
  Pass p;
  // x costs nothing and is free, so it can take up whatever the row needs, and any row value from
  // 1 to 3 is as good as another.
  ASSERT_TRUE(p.make(mm, Build(1, 2)
                             .row(0, KRV_BK_RA, 1, 3)
                             .col(0, KRV_BK_FR, -INF, INF)
                             .col(1, KRV_BK_RA, 0, 1, 1.0)
                             .e(0, 0, 1)
                             .e(0, 1, 1)
                             .lp));
  const int base = p.pd()->numrec;
  ASSERT_EQ(p.relax(2), 0);
  EXPECT_EQ(p.impfree, 1);
  // Read from the right: the row is first fixed at its lower side, giving x + y = 1, and then x =
  // 1 - y is substituted out. The elimination needs the equation, so the order of the two records
  // matters.
  EXPECT_EQ(p.newtypes(base), (std::vector<int>{RT_ELIMINATION, RT_CONFIXLO}));
  expectCounts(p, "eliminated");
}

TEST_F(Passes, WrongSignSlackIsLeftToTheVariableCheck) {
  /* free x in x + y >= 1, y >= 0 with cost 1, cx = -1: the row is not
   * fixed, and the variable check finds the ray x = +1 */
  Pass p;
  // A negative cost pushes x upwards, and the row has no upper side to stop it. Fixing the row at
  // its only finite side would hide that the objective is unbounded.
  ASSERT_TRUE(p.make(mm, Build(1, 2)
                             .row(0, KRV_BK_LO, 1, INF)
                             .col(0, KRV_BK_FR, -INF, INF, -1.0)
                             .col(1, KRV_BK_LO, 0, INF, 1.0)
                             .e(0, 0, 1)
                             .e(0, 1, 1)
                             .lp));
  const int base = p.pd()->numrec;
  ASSERT_EQ(p.relax(2), 0);
  // The relaxation must leave the row untouched and write nothing, since the variable check that
  // follows needs the row as it was to find the ray.
  EXPECT_EQ(p.newtypes(base), std::vector<int>{});
  EXPECT_EQ(p.pd()->bkc[0], KRV_BK_LO);
  ASSERT_EQ(p.checkvar(), 0);
  EXPECT_EQ(p.r.st.prosta, KRV_PRO_STA_DUAL_INFEAS);
  EXPECT_TRUE(p.has("Variable 0 makes the problem dual infeasible\n")) << p.log.text();
  EXPECT_EQ(p.r.itr.xx[0], 1.0);
  expectCertificate(p, "ray");
}

/* ---- the column check ---- */

TEST_F(Passes, DominatedColumnFixedInTheFirstSweep) {
  /* x1 + x2 >= 1, x >= 0, costs 1 and 2 */
  Pass p;
  // The first column bounds the dual by y_0 <= 1, so the second has a reduced cost of at least 2 -
  // 1 = 1 and sits at its lower bound of 0. The first has 1 - y_0, which can be zero, so it is not
  // fixed.
  ASSERT_TRUE(p.make(mm, Build(1, 2)
                             .row(0, KRV_BK_LO, 1, INF)
                             .col(0, KRV_BK_LO, 0, INF, 1.0)
                             .col(1, KRV_BK_LO, 0, INF, 2.0)
                             .e(0, 0, 1)
                             .e(0, 1, 1)
                             .lp));
  ASSERT_EQ(p.checkvar(), 0);
  EXPECT_EQ(p.pd()->bkx[1], KRV_BK_FX);
  EXPECT_EQ(p.pd()->bux[1], 0.0);
  EXPECT_EQ(p.pd()->bkx[0], KRV_BK_LO);
  EXPECT_TRUE(p.has("Number of fixed variables: 1\n")) << p.log.text();
  expectCounts(p, "dominated");
}

TEST_F(Passes, EmptyColumns) {
  struct Case {
    const char *name;
    int bk;
    double bl, bu, c;
    int prosta, type;
    double t; /* the ray's x */
  };
  // With no entries the reduced cost is the cost itself, and its sign picks the bound: positive
  // goes to the lower, negative to the upper. If that bound is missing, the ray moves x by 1 in
  // the improving direction. A cost of 1e-10 counts as zero, so even a free column can be fixed.
  // The type -1 is never compared, as those cases end infeasible.
  const Case cases[] = {
      {"cost 3, lower bound", KRV_BK_LO, 2, INF, 3.0, 0, RT_VARFIXLO, 0},
      {"cost 3, no lower bound", KRV_BK_UP, -INF, 4, 3.0, KRV_PRO_STA_DUAL_INFEAS, -1, -1.0},
      {"cost -3, no upper bound", KRV_BK_LO, 0, INF, -3.0, KRV_PRO_STA_DUAL_INFEAS, -1, 1.0},
      {"free, cost within tols", KRV_BK_FR, -INF, INF, 1e-10, 0, RT_VARFIXFREE, 0},
      {"cost -3, upper bound", KRV_BK_RA, 0, 4, -3.0, 0, RT_VARFIXUP, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    /* column 1 keeps row 0 busy */
    Pass p;
    ASSERT_TRUE(p.make(mm, Build(1, 2)
                               .row(0, KRV_BK_LO, 1, INF)
                               .col(0, c.bk, c.bl, c.bu, c.c)
                               .col(1, KRV_BK_RA, 0, 2, 1.0)
                               .e(0, 1, 1)
                               .lp));
    const int base = p.pd()->numrec;
    ASSERT_EQ(p.checkvar(), 0);
    EXPECT_EQ(p.r.st.prosta, c.prosta);
    if (c.prosta) {
      EXPECT_EQ(p.r.itr.xx[0], c.t);
      expectCertificate(p, c.name);
    } else {
      const std::vector<int> t = p.newtypes(base);
      ASSERT_FALSE(t.empty());
      // Column 1 is a singleton and may be reduced later in the same call, so only the oldest new
      // record, the one for column 0, is compared.
      EXPECT_EQ(t.back(), c.type);
    }
  }
}

TEST_F(Passes, SingletonWithMatchingCostLeavesWithItsRow) {
  struct Case {
    const char *name;
    int bk;
    bool merged;
  };
  // In the inequality x acts as a slack: with x in [0, 1], the range [1, 3] on x + y + z amounts
  // to 0 <= y + z <= 3, so column and row bounds can be merged into one row. The equality case
  // must not produce this record.
  const Case cases[] = {{"inequality", KRV_BK_RA, true}, {"equality", KRV_BK_FX, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    /* row 0: x + y + z in [1, 3] (or = 2), x a singleton with cx = 1e-10 */
    Pass p;
    // Row 1 gives y and z a second entry, with unequal coefficients, so x is the only singleton
    // and the columns of y and z are not parallel.
    ASSERT_TRUE(p.make(mm, Build(2, 3)
                               .row(0, c.bk, c.bk == KRV_BK_FX ? 2 : 1, c.bk == KRV_BK_FX ? 2 : 3)
                               .row(1, KRV_BK_RA, 0, 4)
                               .col(0, KRV_BK_RA, 0, 1, 1e-10)
                               .col(1, KRV_BK_RA, 0, 1, 1.0)
                               .col(2, KRV_BK_RA, 0, 1, 1.0)
                               .e(0, 0, 1)
                               .e(0, 1, 1)
                               .e(0, 2, 1)
                               .e(1, 1, 1)
                               .e(1, 2, 2)
                               .lp));
    const int base = p.pd()->numrec;
    ASSERT_EQ(p.checkvar(), 0);
    const std::vector<int> t = p.newtypes(base);
    const bool merged = !t.empty() && t.back() == RT_DUPCONANDVAR;
    EXPECT_EQ(merged, c.merged);
    expectCounts(p, c.name);
  }
}

TEST_F(Passes, SecondSweepSkipsSingletonsAndEmptyColumns) {
  /* rows x_k + x_j >= 1 and x_k + x_w >= 1, costs 1, 2, 5, all >= 0.  The
   * singletons bound the duals by y_0 <= 2 and y_1 <= 5; nothing is
   * dominated in the first sweep; x_k then tightens both to 1, under
   * which x_j and x_w would be dominated, but the second sweep looks only
   * at columns with two or more rows */
  Pass p;
  // From y_0 + y_1 <= 1 with both duals nonnegative follows that each is at most 1. The reduced
  // costs of x_j and x_w would then be at least 2 - 1 = 1 and 5 - 1 = 4. In the first sweep x_k
  // itself can only be bounded below by 1 - 2 - 5 = -6, which decides nothing.
  ASSERT_TRUE(p.make(mm, Build(2, 3)
                             .row(0, KRV_BK_LO, 1, INF)
                             .row(1, KRV_BK_LO, 1, INF)
                             .col(0, KRV_BK_LO, 0, INF, 1.0)
                             .col(1, KRV_BK_LO, 0, INF, 2.0)
                             .col(2, KRV_BK_LO, 0, INF, 5.0)
                             .e(0, 0, 1)
                             .e(1, 0, 1)
                             .e(0, 1, 1)
                             .e(1, 2, 1)
                             .lp));
  const int base = p.pd()->numrec;
  ASSERT_EQ(p.checkvar(), 0);
  EXPECT_EQ(p.r.st.prosta, 0);
  EXPECT_EQ(p.newtypes(base), std::vector<int>{});
  EXPECT_EQ(p.nfixvar, 0);
  EXPECT_TRUE(p.has("Number of fixed variables: 0\n")) << p.log.text();
}

/* ---- duplicate rows ---- */

TEST_F(Passes, DuplicateRows) {
  /* x + y >= 1 and 2x + 2y >= 4, in both orders of the rows and with the
   * entries of at stored in both orders */
  for (int order = 0; order < 2; ++order)
    for (int rev = 0; rev < 2; ++rev) {
      SCOPED_TRACE(order * 2 + rev);
      // Row a is always x + y >= 1 and row b is 2x + 2y >= 4, which is x + y >= 2. So b is the
      // tighter row whatever its index, and a must be the one that is freed.
      const int a = order, b = 1 - order;
      Pass p;
      ASSERT_TRUE(p.make(mm, Build(2, 2)
                                 .row(a, KRV_BK_LO, 1, INF)
                                 .row(b, KRV_BK_LO, 4, INF)
                                 .col(0, KRV_BK_LO, 0, INF, 1.0)
                                 .col(1, KRV_BK_LO, 0, INF, 1.0)
                                 .e(0, 0, a == 0 ? 1 : 2)
                                 .e(1, 0, a == 1 ? 1 : 2)
                                 .e(0, 1, a == 0 ? 1 : 2)
                                 .e(1, 1, a == 1 ? 1 : 2)
                                 .lp));
      if (rev)
        for (int i = 0; i < 2; ++i) {
          // Swapping the two entries of each row leaves the matrix the same and changes just the
          // storage order. Index and value must move together. The pass then has to match entries
          // by column, not by position.
          spmat *at = p.v->at;
          const int k0 = at->ptrb[i], k1 = at->ptre[i] - 1;
          std::swap(at->sub[k0], at->sub[k1]);
          std::swap(at->val[k0], at->val[k1]);
        }
      ASSERT_EQ(p.dupcon(), 0);
      EXPECT_EQ(p.nremoved, 1);
      EXPECT_EQ(p.pd()->bkc[a], KRV_BK_FR);
      EXPECT_EQ(p.pd()->bkc[b], KRV_BK_LO);
      EXPECT_EQ(p.pd()->blc[b], 4.0);
      char line[128];
      // The lower index is printed first, and the multiplier is row 1 over row 0: 2 / 1 = 2.0 when
      // row 0 is the small one, 1 / 2 = 0.5 when the rows are exchanged.
      snprintf(line, sizeof line, "Constraint %d and constraint %d are duplicate. Multiplier: %e\n",
               0, 1, order == 0 ? 2.0 : 0.5);
      EXPECT_TRUE(p.has(line)) << p.log.text();
      expectCounts(p, "dupcon");
    }
}

TEST_F(Passes, ContradictingDuplicateRows) {
  /* x + y <= 1 and -x - y <= -3 */
  Pass p;
  // Times -1 the second row reads x + y >= 3, against x + y <= 1. Adding the rows as they stand
  // cancels both columns and leaves 0 <= 1 - 3 = -2, so a certificate needs no help from the
  // column bounds.
  ASSERT_TRUE(p.make(mm, Build(2, 2)
                             .row(0, KRV_BK_UP, -INF, 1)
                             .row(1, KRV_BK_UP, -INF, -3)
                             .col(0, KRV_BK_LO, 0, INF)
                             .col(1, KRV_BK_LO, 0, INF)
                             .e(0, 0, 1)
                             .e(1, 0, -1)
                             .e(0, 1, 1)
                             .e(1, 1, -1)
                             .lp));
  ASSERT_EQ(p.dupcon(), 0);
  EXPECT_EQ(p.r.st.prosta, KRV_PRO_STA_PRIM_INFEAS);
  EXPECT_TRUE(p.has("The problem is primal infeasible\n")) << p.log.text();
  expectCertificate(p, "dupcon");
}

TEST_F(Passes, DuplicateRowsThatStay) {
  /* rows with a column singleton, and rows with costs whose bounds overlap
   * only partly */
  {
    Pass p;
    // Rows 0 and 1 agree up to the factor 2 in columns 0 and 1, but column 2 occurs in row 0
    // alone. Row 2, x + 5y, is parallel to neither.
    ASSERT_TRUE(p.make(mm, Build(3, 3)
                               .row(0, KRV_BK_LO, 1, INF)
                               .row(1, KRV_BK_LO, 4, INF)
                               .row(2, KRV_BK_UP, -INF, 9)
                               .col(0, KRV_BK_LO, 0, INF)
                               .col(1, KRV_BK_LO, 0, INF)
                               .col(2, KRV_BK_LO, 0, INF)
                               .e(0, 0, 1)
                               .e(1, 0, 2)
                               .e(2, 0, 1)
                               .e(0, 1, 1)
                               .e(1, 1, 2)
                               .e(2, 1, 5)
                               .e(0, 2, 1) /* a singleton in row 0 */
                               .lp));
    ASSERT_EQ(p.dupcon(), 0);
    EXPECT_EQ(p.nremoved, 0);
  }
  {
    Pass p;
    // Halved, row 1 asks for x + y in [2, 4] against [1, 3] in row 0. Neither range contains the
    // other, and both rows carry a cost, so both must stay with their keys unchanged.
    ASSERT_TRUE(p.make(mm, Build(2, 2)
                               .row(0, KRV_BK_RA, 1, 3, 1.0)
                               .row(1, KRV_BK_RA, 4, 8, 1.0)
                               .col(0, KRV_BK_LO, 0, INF)
                               .col(1, KRV_BK_LO, 0, INF)
                               .e(0, 0, 1)
                               .e(1, 0, 2)
                               .e(0, 1, 1)
                               .e(1, 1, 2)
                               .lp));
    ASSERT_EQ(p.dupcon(), 0);
    EXPECT_EQ(p.nremoved, 0);
    EXPECT_EQ(p.pd()->bkc[0], KRV_BK_RA);
    EXPECT_EQ(p.pd()->bkc[1], KRV_BK_RA);
  }
}

TEST_F(Passes, ThreeParallelRowsGoPairwise) {
  Pass p;
  // On a common scale the rows ask for x + y >= 1, 2 and 3. Each removal drops the weaker of a
  // pair, so two removals leave one row, whichever pairs are taken first.
  ASSERT_TRUE(p.make(mm, Build(3, 2)
                             .row(0, KRV_BK_LO, 1, INF)
                             .row(1, KRV_BK_LO, 4, INF)
                             .row(2, KRV_BK_LO, 9, INF)
                             .col(0, KRV_BK_LO, 0, INF)
                             .col(1, KRV_BK_LO, 0, INF)
                             .e(0, 0, 1)
                             .e(1, 0, 2)
                             .e(2, 0, 3)
                             .e(0, 1, 1)
                             .e(1, 1, 2)
                             .e(2, 1, 3)
                             .lp));
  ASSERT_EQ(p.dupcon(), 0);
  EXPECT_EQ(p.nremoved, 2);
  int open = 0;
  for (int i = 0; i < 3; ++i) open += p.pd()->bkc[i] != KRV_BK_FR;
  EXPECT_EQ(open, 1);
  EXPECT_EQ(p.pd()->bkc[2], KRV_BK_LO); /* 3x + 3y >= 9 is the tightest */
  expectCounts(p, "three");
}

/* ---- duplicate columns ---- */

TEST_F(Passes, DuplicateColumns) {
  /* x1, x2 >= 0 identical with equal costs: the first member is fixed */
  {
    Pass p;
    // Equal coefficients and equal costs mean that only x1 + x2 matters. With the first fixed, the
    // second still covers every sum from 0 upwards, so it keeps its bounds.
    ASSERT_TRUE(p.make(mm, Build(2, 2)
                               .row(0, KRV_BK_LO, 1, INF)
                               .row(1, KRV_BK_UP, -INF, 4)
                               .col(0, KRV_BK_LO, 0, INF, 1.0)
                               .col(1, KRV_BK_LO, 0, INF, 1.0)
                               .e(0, 0, 1)
                               .e(1, 0, 2)
                               .e(0, 1, 1)
                               .e(1, 1, 2)
                               .lp));
    ASSERT_EQ(p.dupvar(), 0);
    EXPECT_EQ(p.nremoved, 1);
    EXPECT_EQ(p.pd()->bkx[0], KRV_BK_FX);
    EXPECT_EQ(p.pd()->bkx[1], KRV_BK_LO);
    expectCounts(p, "dupvar");
  }
  /* x1 >= 0, x2 <= 5, cost of x2 above x1's: a ray */
  for (int swap = 0; swap < 2; ++swap) {
    SCOPED_TRACE(swap);
    // Raising the column with no upper bound by t and lowering the one with no lower bound by t
    // leaves the row unchanged and alters the cost by 1 - 2 = -1 per unit. Both index orders are
    // run, so either column may be the first member of the pair.
    const int j1 = swap, j2 = 1 - swap;
    Pass p;
    ASSERT_TRUE(p.make(mm, Build(1, 2)
                               .row(0, KRV_BK_RA, 1, 3)
                               .col(j1, KRV_BK_LO, 0, INF, 1.0)
                               .col(j2, KRV_BK_UP, -INF, 5, 2.0)
                               .e(0, 0, 1)
                               .e(0, 1, 1)
                               .lp));
    ASSERT_EQ(p.dupvar(), 0);
    EXPECT_EQ(p.r.st.prosta, KRV_PRO_STA_DUAL_INFEAS);
    EXPECT_TRUE(p.has(" makes the problem dual infeasible\n")) << p.log.text();
    EXPECT_TRUE(p.has("Variable ")) << p.log.text();
    expectCertificate(p, "dupvar ray");
  }
  /* fixed and integer columns never pair */
  for (int kind = 0; kind < 2; ++kind) {
    Pass p;
    ASSERT_TRUE(p.make(mm, Build(1, 2)
                               .row(0, KRV_BK_RA, 1, 3)
                               .col(0, KRV_BK_LO, 0, INF, 1.0)
                               .col(1, KRV_BK_LO, 0, INF, 1.0)
                               .e(0, 0, 1)
                               .e(0, 1, 1)
                               .lp));
    // Both kinds alter column 1 after make: kind 0 gives it an integer key, kind 1 clears its
    // varlin entry. The coefficients and costs stay equal, so each mark alone has to keep the pair
    // apart.
    if (kind == 0) p.pd()->bkx[1] = OPT_BK_LI;
    if (kind == 1) p.v->varlin[1] = 0;
    const int base = p.pd()->numrec;
    ASSERT_EQ(p.dupvar(), 0);
    EXPECT_EQ(p.newtypes(base), std::vector<int>{});
  }
}

/* ---- random problems through the driver ---- */

/* m rows, n columns: random entries, then planted duplicate rows and
 * columns, singleton rows and forcing rows. */
Lp plant(std::mt19937 &g, int m, int n) {
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  std::uniform_int_distribution<int> I(0, 1 << 20);
  Build b(m, n);
  for (int j = 0; j < n; ++j) {
    const int kind = I(g) % 5;
    // Bounds and costs are rounded to small whole numbers, so ties and zero costs come up often.
    // The width w is at least 1, so no range column starts out fixed.
    const double l = std::round(4 * U(g)), w = 1 + (I(g) % 4);
    if (kind == 0) b.col(j, KRV_BK_LO, l, INF, std::round(4 * U(g)));
    if (kind == 1) b.col(j, KRV_BK_UP, -INF, l, std::round(4 * U(g)));
    if (kind == 2) b.col(j, KRV_BK_RA, l, l + w, std::round(4 * U(g)));
    if (kind == 3) b.col(j, KRV_BK_FR, -INF, INF, std::round(4 * U(g)));
    if (kind == 4) b.col(j, KRV_BK_RA, 0, 1, 1 + I(g) % 3);
  }
  std::vector<std::vector<std::pair<int, double>>> rows(m);
  // The first half of the rows is random, the second half planted. A random coefficient is a
  // multiple of 0.5 plus 0.25, between -3.75 and 4.25, so it is never zero.
  const int base = m / 2;
  for (int i = 0; i < base; ++i)
    for (int j = 0; j < n; ++j)
      if (I(g) % 4 == 0) rows[i].push_back({j, std::round(8 * U(g)) / 2 + 0.25});
  for (int i = base; i < m; ++i) {
    const int kind = I(g) % 3;
    if (kind == 0 && i > 0) { /* a multiple of an earlier row */
      // Any earlier row can be the source, a planted one too, so whole groups of parallel rows
      // arise. As src is below i, the loop never reads the vector it is adding to.
      const int src = I(g) % i;
      const double r = (I(g) % 2 ? 1 : -1) * (1 + I(g) % 3);
      for (auto &e : rows[src]) rows[i].push_back({e.first, r * e.second});
    } else if (kind == 1) { /* a singleton */
      rows[i].push_back({(int)(I(g) % n), 1.0 + I(g) % 3});
    } else { /* rows over 0/1 columns */
      for (int j = 0; j < n; ++j)
        if (b.lp.bkx[j] == KRV_BK_RA && b.lp.blx[j] == 0 && b.lp.bux[j] == 1 && I(g) % 3 == 0)
          rows[i].push_back({j, 1.0});
    }
  }
  for (int i = 0; i < m; ++i) {
    // hi is the largest activity the column bounds allow: a positive coefficient takes the upper
    // bound, a negative one the lower.
    double lo = 0, hi = 0;
    for (auto &e : rows[i]) {
      b.e(i, e.first, e.second);
      const double l = b.lp.blx[e.first], u = b.lp.bux[e.first];
      lo += e.second > 0 ? e.second * l : e.second * u;
      hi += e.second > 0 ? e.second * u : e.second * l;
    }
    // Kind 0 sets the lower side to hi, which only works when hi is finite; otherwise the row
    // falls through to the last branch and gets a random lower side. For kind 1 the lower side is
    // at most 1 and the upper at least 2, so the range is never empty.
    const int kind = I(g) % 4;
    if (kind == 0 && std::isfinite(hi)) b.row(i, KRV_BK_LO, hi, INF); /* forcing */
    else if (kind == 1) b.row(i, KRV_BK_RA, std::round(U(g)), std::round(U(g)) + 3);
    else if (kind == 2) b.row(i, KRV_BK_UP, -INF, std::round(4 * U(g)));
    else b.row(i, KRV_BK_LO, std::round(4 * U(g)), INF);
  }
  /* duplicate columns */
  for (int t = 0; t < n / 5; ++t) {
    const int j = I(g) % n, k = I(g) % n;
    if (j == k) continue;
    // Column k loses its own entries and takes those of j times r, but keeps its own bounds and
    // cost. Parallel rows stay parallel under this, while a singleton row in column j gains a
    // second entry and a forcing side may no longer match its row.
    b.lp.cols[k] = b.lp.cols[j];
    const double r = 1 + I(g) % 2;
    for (auto &e : b.lp.cols[k]) e.second *= r;
  }
  return b.lp;
}

TEST_F(Passes, RandomPlantedProblemsKeepTheirCounts) {
  const prslv_passtab tab = recount::table();
  // One generator runs through the whole loop, so problem t depends on all the draws before it and
  // cannot be rebuilt alone from the seed.
  std::mt19937 g(12345);
  int decided = 0, reduced = 0;
  for (int t = 0; t < 200; ++t) {
    // Set before the driver runs, so that failures reported from within the passes carry the
    // number of the problem.
    recount::stage() = "problem " + std::to_string(t);
    SCOPED_TRACE(recount::stage());
    // m runs from 4 to 16 and n from 3 to 19. The periods 13 and 17 have no common factor, so no
    // pair of sizes comes twice in 200 problems.
    const int m = 4 + t % 13, n = 3 + (t * 7) % 17;
    PrsRun r;
    ASSERT_TRUE(r.make(mm, plant(g, m, n)));
    ASSERT_EQ(r.reduce(&tab), 0);
    reduced += r.pd->numrec > 2;
    // Only problems that presolve decides have a certificate to check. For the rest the test
    // relies on the recounts made during reduce.
    if (r.st.prosta == KRV_PRO_STA_PRIM_INFEAS || r.st.prosta == KRV_PRO_STA_DUAL_INFEAS) {
      decided += 1;
      prstest::Sol s = r.itr;
      const bool primal = r.st.prosta == KRV_PRO_STA_PRIM_INFEAS;
      ASSERT_EQ(prstest::postsolve(r.par, r.pd, &r.st,
                                   primal ? KRV_SOL_STA_PRIM_INFEAS_CER
                                          : KRV_SOL_STA_DUAL_INFEAS_CER,
                                   s),
                0);
      if (primal)
        prsrun::expectFarkas(r.O, s, recount::stage());
      else
        prsrun::expectRay(r.O, s, recount::stage(), 1e-9);
    }
    // An ASSERT inside a called helper leaves just that helper, so the loop has to look for a
    // fatal failure itself to stop at the first bad problem.
    if (HasFatalFailure()) return;
  }
  // These guard against a run that passes because nothing happened: more than half of the 200
  // problems need over two records, and at least one must be found infeasible.
  EXPECT_GT(reduced, 100);
  EXPECT_GT(decided, 0);
}

}  // namespace
