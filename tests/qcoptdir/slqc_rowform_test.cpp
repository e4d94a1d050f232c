#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "korva.h"
#include "korva/korva_opt.h"
#include "qc_kkt.h"
#include "qc_maskrun.h"
#include "qc_planted.h"
#include "qc_rebuild.h"

/* Small QPs with the objective moved into a quadratic row,
 *   min t + cfix  s.t.  1/2 x'Qx + c'x - t <= 0,
 * solved through the entry and with each presolve pass left out in turn:
 * both the QP's objective at the postsolved x and t + cfix match the
 * reference.  t is substituted out through that row when the eliminator
 * may act on rows with block columns, and the postsolved t then missed
 * the row's activity (5.66 instead of 0 on TAME). */
namespace {

const std::string DIR = std::string(KORVA_SHARED_DATA) + "/maros/";

using qckkt::Env;
using qckkt::rowform;

/* A hand QP in the row form: two rows, n columns, cost 1 on column t, the
 * triplets of A and x1² + x2² in the second row (the bounds are the
 * caller's). */
void handrowform(const Env &e, int n, int t, const std::vector<int> &ai,
                 const std::vector<int> &aj, const std::vector<double> &av) {
  KRV_append(e.env, e.task, 1, 2);
  KRV_append(e.env, e.task, 0, n);
  const double one = 1.0;
  KRV_putclist(e.env, e.task, 1, &t, &one);
  KRV_putaijlist(e.env, e.task, (int)ai.size(), ai.data(), aj.data(), av.data());
  const int qi[] = {0, 1}, qj[] = {0, 1};
  const double qv[] = {2.0, 2.0};
  KRV_putqconk(e.env, e.task, 1, 2, qi, qj, qv);
}

/* The Maros file name read into qp and put in the row form in row; its
 * reference objective, NaN when the data are absent. */
double rowfile(const std::string &name, const Env &qp, const Env &row) {
  double tol = 0.0;
  const double ref = qckkt::reference(DIR, name, &tol);
  if (std::isnan(ref)) return ref;
  KRV_putintparam(qp.env, qp.task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS);
  EXPECT_EQ(KRV_readdata(qp.env, qp.task, (DIR + name + ".QPS.gz").c_str()), 0);
  rowform(qckkt::getdata(qp.env, qp.task), row);
  return ref;
}

TEST(QcRowForm, ObjectiveRightWithEachPassLeftOut) {
  for (const char *name : {"TAME", "HS51", "HS52", "GENHS28"}) {
    SCOPED_TRACE(name);
    Env qp, row;
    const double ref = rowfile(name, qp, row);
    if (std::isnan(ref)) GTEST_SKIP() << "the Maros-Meszaros data are absent";
    const qckkt::Data d = qckkt::getdata(qp.env, qp.task);
    spmat av{};
    optprob prob{};
    KRV_getoptprob(row.task, &av, &prob);
    {
      KRV_putintparam(row.env, row.task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_QCONE);
      ASSERT_EQ(KRV_optimize(row.env, row.task), 0);
      const qckkt::Data dr = qckkt::getdata(row.env, row.task);
      qckkt::Sol sol;
      ASSERT_TRUE(qckkt::getsol(row.env, row.task, dr.m, dr.n, &sol));
      const std::vector<double> x(sol.xx.begin(), sol.xx.begin() + d.n);
      EXPECT_EQ(sol.solsta, KRV_SOL_STA_OPTIMAL);
      EXPECT_LE(qckkt::relerr(qckkt::objective(d, x), ref), 1e-6) << "entry " << qckkt::objective(d, x) << " " << ref;
    }
    for (int off = -1; off < QCPRS_NPASS; ++off) {
      SCOPED_TRACE(off);
      const uint32_t mask = off < 0 ? QCPRS_PASS_ALL : QCPRS_PASS_ALL & ~(1u << off);
      const qct::MaskSolve s = qct::solveprob(prob, mask, prob.memman);
      ASSERT_EQ(s.rc, 0);
      EXPECT_EQ(s.status, 0);
      ASSERT_EQ((int)s.x.size(), d.n + 1);
      const std::vector<double> x(s.x.begin(), s.x.begin() + d.n);
      EXPECT_LE(qckkt::relerr(qckkt::objective(d, x), ref), 1e-6) << qckkt::objective(d, x) << " " << ref;
      EXPECT_LE(qckkt::relerr(s.x[d.n] + d.cfix, ref), 1e-6) << s.x[d.n] + d.cfix << " " << ref;
    }
  }
}

/* min t  s.t.  x1 + x2 = 1,  x1² + x2² + x1 + 2 x2 - t <= 0,  x >= 0: the
 * quadratic row is a block t' >= x1² + x2² over that row's slack, and when
 * the eliminator may pivot on rows holding block columns, t goes through
 * the row's linear part.  The row's multiplier (-1) then comes from the
 * block alone; it was off by the factor t' (the optimum's reduced costs
 * missed complementarity by 0.14 of the objective on LOTSCHD).  Optimum
 * x = (3/4, 1/4), t = 15/8. */
TEST(QcRowForm, SubstitutedEpigraphKeepsTheRowMultiplier) {
  Env e;
  KRVenv_t env = e.env;
  KRVtask_t task = e.task;
  handrowform(e, 3, 2, {0, 0, 1, 1, 1}, {0, 1, 0, 1, 2}, {1.0, 1.0, 1.0, 2.0, -1.0});
  for (int j = 0; j < 2; ++j) KRV_putbound(env, task, 0, j, KRV_BK_LO, 0.0, KRV_INFINITY);
  KRV_putbound(env, task, 0, 2, KRV_BK_FR, -KRV_INFINITY, KRV_INFINITY);
  KRV_putbound(env, task, 1, 0, KRV_BK_FX, 1.0, 1.0);
  KRV_putbound(env, task, 1, 1, KRV_BK_UP, -KRV_INFINITY, 0.0);
  spmat sv{};
  optprob prob{};
  KRV_getoptprob(task, &sv, &prob);
  const qckkt::Data d = qckkt::getdata(env, task);
  for (uint32_t mask : {QCPRS_PASS_ALL, QCPRS_PASS_ALL | QCPRS_ELIM_BLOCKFILL}) {
    SCOPED_TRACE(mask);
    const qct::MaskSolve s = qct::solveprob(prob, mask, prob.memman);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.status, 0);
    EXPECT_NEAR(s.x[0], 0.75, 1e-6);
    EXPECT_NEAR(s.x[1], 0.25, 1e-6);
    EXPECT_NEAR(s.x[2], 1.875, 1e-6);
    EXPECT_NEAR(s.y[1], -1.0, 1e-6);
    EXPECT_LE(qct::maskkkt(d, s).worst(), 1e-7);
  }
}

/* LOTSCHD and QBORE3D in the row form, with the eliminator pivoting on
 * rows that hold block columns: the postsolved point passes the optimality
 * check.  In QBORE3D the objective's epigraph goes through its row, the
 * group then loses its members and goes, and the row's multiplier must
 * come from the group's column (it came out 0, complementarity 0.067). */
TEST(QcRowForm, RowFormsWithBlockColumnFill) {
  for (const char *name : {"LOTSCHD", "QBORE3D"}) {
    SCOPED_TRACE(name);
    Env qp, row;
    const double ref = rowfile(name, qp, row);
    if (std::isnan(ref)) GTEST_SKIP() << "the Maros-Meszaros data are absent";
    spmat sv{};
    optprob prob{};
    KRV_getoptprob(row.task, &sv, &prob);
    const qckkt::Data d = qckkt::getdata(row.env, row.task);
    const qct::MaskSolve s = qct::solveprob(prob, QCPRS_PASS_ALL | QCPRS_ELIM_BLOCKFILL, prob.memman);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.status, 0);
    const qckkt::Measures ms = qct::maskkkt(d, s);
    EXPECT_LE(qckkt::relerr(ms.obj, ref), 1e-6) << ms.obj << " " << ref;
    EXPECT_LE(ms.worst(), 1e-6) << ms.relp << " " << ms.reld << " " << ms.relc;
  }
}

/* Row forms with the eliminator pivoting on rows that hold block columns
 * (the objective's group members take fill): the reduced problem is the
 * one the log rebuilds from the problem the step loop started with, to
 * 1e-12, and some substitution did pivot on such a row.  QGFRDXPN is among
 * them: its row form reaches the interior point's iteration limit with
 * this fill on an exact reduced problem. */
TEST(QcRowForm, BlockColumnFillRebuildsFromTheLog) {
  for (const char *name : {"LOTSCHD", "QE226", "QBRANDY", "QPCBOEI1", "QGFRDXPN"}) {
    SCOPED_TRACE(name);
    Env qp, row;
    if (std::isnan(rowfile(name, qp, row))) GTEST_SKIP() << "the Maros-Meszaros data are absent";
    spmat sv{};
    optprob prob{};
    KRV_getoptprob(row.task, &sv, &prob);
    qct::Capture cap;
    /* the presolve is what counts: one iteration after it */
    const qct::MaskSolve s =
        qct::solveprob(prob, QCPRS_PASS_ALL | QCPRS_ELIM_BLOCKFILL, prob.memman, {}, [&](qctask *t) {
          cap.install(t);
          t->maxiter = 1;
        });
    ASSERT_EQ(s.rc, 0);
    int ncert = 0;
    qct::ConeTally cones;
    qct::rebuildcheck(cap, &ncert, &cones);
    EXPECT_GT(cones.blockfill, 0);
  }
}

/* min t  s.t.  x1 + x2 <= 0,  x1² + x2² + x3 - t <= 0,  x >= 0, x3 >= 1:
 * the first row forces x1 = x2 = 0, so the squares of the quadratic row
 * (a block over that row's slack) lose every member and the block goes,
 * while the row stays with its linear part.  Its multiplier is the one of
 * the reduced problem (-1, from t's cost); the replay of the removed block
 * wrote 0 over it (QBORE3D's objective row came out optimal with dual
 * infeasibility 0.16 and complementarity 3.3).  Optimum t = 1 at x3 = 1. */
TEST(QcRowForm, EmptiedBlockLeavesTheRowMultiplier) {
  Env e;
  KRVenv_t env = e.env;
  KRVtask_t task = e.task;
  handrowform(e, 4, 3, {0, 0, 1, 1}, {0, 1, 2, 3}, {1.0, 1.0, 1.0, -1.0});
  for (int j = 0; j < 2; ++j) KRV_putbound(env, task, 0, j, KRV_BK_LO, 0.0, KRV_INFINITY);
  KRV_putbound(env, task, 0, 2, KRV_BK_LO, 1.0, KRV_INFINITY);
  KRV_putbound(env, task, 0, 3, KRV_BK_FR, -KRV_INFINITY, KRV_INFINITY);
  for (int i = 0; i < 2; ++i) KRV_putbound(env, task, 1, i, KRV_BK_UP, -KRV_INFINITY, 0.0);
  spmat sv{};
  optprob prob{};
  KRV_getoptprob(task, &sv, &prob);
  const qckkt::Data d = qckkt::getdata(env, task);
  for (uint32_t mask : {QCPRS_PASS_ALL, 1u << QCPRS_PASS_PFOR}) {
    SCOPED_TRACE(mask);
    const qct::MaskSolve s = qct::solveprob(prob, mask, prob.memman);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.status, 0);
    EXPECT_NEAR(s.x[3], 1.0, 1e-6);
    EXPECT_NEAR(s.y[1], -1.0, 1e-6);
    const qckkt::Measures ms = qct::maskkkt(d, s);
    EXPECT_NEAR(ms.obj, 1.0, 1e-7);
    EXPECT_LE(ms.worst(), 1e-7) << ms.relp << " " << ms.reld << " " << ms.relc;
  }
  KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_QCONE);
  ASSERT_EQ(KRV_optimize(env, task), 0);
  qckkt::Sol so;
  ASSERT_TRUE(qckkt::getsol(env, task, d.m, d.n, &so));
  EXPECT_EQ(so.solsta, KRV_SOL_STA_OPTIMAL);
  EXPECT_NEAR(so.suc[1], 1.0, 1e-6);
  EXPECT_LE(qckkt::measures(d, so).worst(), 1e-7);
}

}  // namespace
