/* Generated convex QCQPs, written as MPS with QSECTION parts at full
 * precision (the data read back is checked to be the generated data) and read
 * back, against CVXOPT's cone solver run as a separate process on the
 * same problem (qc_cvxopt.py): the objective to 1e-6 and the optimality
 * check on the data read back to 1e-6. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "korva/korva_opt.h"
#include "qc_cvxrun.h"
#include "qc_gen.h"
#include "qc_kkt.h"
#include "qc_maskrun.h"
#include "qc_planted.h"

namespace {

using qccvx::cvxopt;
using qccvx::havecvxopt;
using qcgen::Case;

/* The problem of e with the presolve passes on and off on the QC road:
 * both solved, at CVXOPT's optimum and through the optimality check on the
 * data d read back. */
void passesonoff(const qckkt::Env &e, const qckkt::Data &d, double ref) {
  spmat av{};
  optprob prob{};
  KRV_getoptprob(e.task, &av, &prob);
  qct::expectonoff(prob, d, ref);
}

/* One generated problem: CVXOPT's optimum, then this library's on the
 * file read back, through the interface and with the passes on and off. */
void solveone(const Case &c) {
  const std::string tag = std::to_string(c.seed) + "_" + std::to_string(c.n);
  SCOPED_TRACE(tag);
  const qcgen::Problem P = qcgen::generate(c.seed, c.n, c.mode);
  const double ref = cvxopt(P, tag);
  EXPECT_FALSE(std::isnan(ref)) << "CVXOPT did not solve it";
  if (std::isnan(ref)) return;
  /* x0 is feasible: the optimum is no worse */
  ASSERT_LE(ref, qckkt::objective(P.d, P.x0) + 1e-9 * (1.0 + std::fabs(ref)));
  const std::string file = ::testing::TempDir() + "korva_qcgen_" + std::to_string(getpid()) + "_" + tag + ".mps";
  ASSERT_EQ(qcgen::writemps(P.d, file), 0);
  qckkt::Env e;
  ASSERT_EQ(KRV_readdata(e.env, e.task, file.c_str()), 0);
  std::remove(file.c_str());
  KRV_putintparam(e.env, e.task, KRV_IPAR_OPTIMIZER, KRV_OPTIMIZER_QCONE);
  ASSERT_EQ(KRV_optimize(e.env, e.task), 0);
  const qckkt::Data d = qckkt::getdata(e.env, e.task);
  ASSERT_EQ(d.n, c.n);
  /* CVXOPT's optimum is that of the file only when the file holds every digit */
  ASSERT_TRUE(qcgen::samedata(P.d, d)) << "the file read back is not the generated problem";
  qckkt::Sol s;
  ASSERT_TRUE(qckkt::getsol(e.env, e.task, d.m, d.n, &s));
  EXPECT_EQ(s.prosta, KRV_PRO_STA_PRIM_AND_DUAL_FEAS);
  EXPECT_EQ(s.solsta, KRV_SOL_STA_OPTIMAL);
  const qckkt::Measures ms = qckkt::measures(d, s);
  EXPECT_LE(qckkt::relerr(ms.obj, ref), 1e-6) << ms.obj << " " << ref;
  EXPECT_LE(ms.worst(), 1e-6) << ms.relp << " " << ms.reld << " " << ms.relc;
  passesonoff(e, d, ref);
}

TEST(QcGenerated, QsectionFilesAgreeWithCvxopt) {
  if (!havecvxopt()) GTEST_SKIP() << "python3-cvxopt is absent";
  for (const Case &c : qcgen::cases()) solveone(c);
}

}  // namespace
