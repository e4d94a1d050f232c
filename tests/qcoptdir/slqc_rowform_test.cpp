#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "korva.h"
#include "korva/korva_opt.h"
#include "qc_kkt.h"
#include "qc_maskrun.h"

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

TEST(QcRowForm, ObjectiveRightWithEachPassLeftOut) {
  for (const char *name : {"TAME", "HS51", "HS52", "GENHS28"}) {
    SCOPED_TRACE(name);
    double tol = 0.0;
    const double ref = qckkt::reference(DIR, name, &tol);
    if (std::isnan(ref)) GTEST_SKIP() << "the Maros-Meszaros data are absent";
    Env qp, row;
    KRV_putintparam(qp.env, qp.task, KRV_IPAR_READ_DATA_FORMAT, KRV_DATA_FORMAT_MPS);
    ASSERT_EQ(KRV_readdata(qp.env, qp.task, (DIR + name + ".QPS.gz").c_str()), 0);
    const qckkt::Data d = qckkt::getdata(qp.env, qp.task);
    rowform(d, row);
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

}  // namespace
