/* The infeasibility report of a certificate. */
#include <gtest/gtest.h>

#include <string>

#include "road_script.h"

namespace {

using namespace roads;

// The expected texts are compared byte for byte, blanks at the line ends included. The index is
// padded to 8 characters and each later column to 16, with one blank between columns.
const std::string PRIMALTITLES =
    "\nKORVA PRIMAL INFEASIBILITY REPORT.\n"
    "\nProblem status: The problem is primal infeasible\n";
const std::string CONHEAD =
    "\nThe following constraints are involved in the infeasbility.\n\n"
    "Index    Name             Lower bound      Upper bound      slc              "
    "suc             \n";
// The form for the interior solution; a basic solution leaves the snx title blank.
const std::string VARHEAD =
    "\nThe following variables are involved in the infeasibility.\n\n"
    "Index    Name             Lower bound      Upper bound      c                slx              "
    "sux              snx             \n";

// Plants a solution with chosen statuses in the task of RoadTest and compares the text
// KRV_infeasreport prints for it. Row 0 is given a name and row 1 none, so that both forms of the
// Name column appear.
class ReportTest : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 0, "wood"), 0);
  }
  /* Solution w with statuses (prosta, solsta): slc0 = s, sux1 = 2s, xc1 =
   * 3, xx2 = 1e-5, and entries at or below 1e-6 elsewhere, written
   * straight into its arrays as an optimizer writes them. */
  void putcert(int w, int prosta, int solsta, double s) {
    // The solution must exist before its array pointers are fetched and filled.
    ASSERT_EQ(KRV_makesolution(task, w), 0);
    int *skc, *skx;
    double *xc, *xx, *y, *slc, *suc, *slx, *sux, *snx = nullptr;
    // snx is asked for only with the interior solution; for the others it stays null and the loop
    // below skips it.
    ASSERT_EQ(KRV_getsolptrs(task, w, nullptr, nullptr, &skc, &skx, nullptr, &xc, &xx, &y, &slc,
                             &suc, &slx, &sux, w == KRV_SOL_ITR ? &snx : nullptr),
              0);
    const double xc0[2] = {0.0, 3.0}, xx0[3] = {1e-6, -1e-6, 1e-5};
    // With s = 1, row 1 has slc 5e-7 and suc -1 and is not listed, so a large value of the wrong
    // sign does not count. Variable 1 is listed through its sux of 2, and its slx of 1e-6 is
    // printed along with it.
    const double slc0[2] = {s, s * 5e-7}, suc0[2] = {0.0, -1.0 * s}, slx0[3] = {0, 1e-6 * s, 0};
    const double sux0[3] = {0.0, 2.0 * s, 0.0};
    for (int i = 0; i < 2; ++i)
      skc[i] = KRV_SK_BAS, xc[i] = xc0[i], y[i] = 0.0, slc[i] = slc0[i], suc[i] = suc0[i];
    for (int j = 0; j < 3; ++j) {
      skx[j] = KRV_SK_LOW, xx[j] = xx0[j], slx[j] = slx0[j], sux[j] = sux0[j];
      if (snx) snx[j] = 0.0;
    }
    task->soldef[w] = 1;
    task->prosta[w] = prosta;
    task->solsta[w] = solsta;
  }
  // Clears the captured lines first so that the answer holds this report alone. It uses EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  std::string report(int w) {
    msg.lines.clear();
    EXPECT_EQ(KRV_infeasreport(task, KRV_STREAM_MSG, w), 0);
    return msg.all();
  }
};

TEST_F(ReportTest, PrimalCertificate) {
  putcert(KRV_SOL_ITR, KRV_PRO_STA_PRIM_INFEAS, KRV_SOL_STA_PRIM_INFEAS_CER, 1.0);
  const std::string want =
      PRIMALTITLES + CONHEAD +
      "0        wood             1.000000e+00     NONE             1.000000e+00     "
      "0.000000e+00    \n" +
      VARHEAD +
      "1                         0.000000e+00     1.000000e+01     2.000000e+00     "
      "1.000000e-06     2.000000e+00     0.000000e+00    \n"
      "\n\n";
  EXPECT_EQ(report(KRV_SOL_ITR), want);
  // Code 3 leaves the choice to the report: the basic solution if it is defined, else the interior
  // one.
  EXPECT_EQ(report(3), want) << "the interior one when no basic solution is defined";

  /* maximizing: the stored duals carry the other sign and the same entries
   * are listed */
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_OBJECTIVE_SENSE, KRV_OBJECTIVE_SENSE_MAX), 0);
  // With s = -1 every planted dual changes sign together with the objective sense. The table
  // therefore keeps its rows, and the values are printed with their stored signs.
  putcert(KRV_SOL_ITR, KRV_PRO_STA_PRIM_INFEAS, KRV_SOL_STA_PRIM_INFEAS_CER, -1.0);
  EXPECT_EQ(report(KRV_SOL_ITR),
            PRIMALTITLES + CONHEAD +
                "0        wood             1.000000e+00     NONE             -1.000000e+00    "
                "0.000000e+00    \n" +
                VARHEAD +
                "1                         0.000000e+00     1.000000e+01     2.000000e+00     "
                "-1.000000e-06    -2.000000e+00    0.000000e+00    \n"
                "\n\n");

  /* level 0: the titles only */
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INFEAS_REPORT_LEVEL, 0), 0);
  // The certificate is still in place, so only the level can have removed the tables.
  EXPECT_EQ(report(KRV_SOL_ITR), PRIMALTITLES + "\n\n");
}

TEST_F(ReportTest, BasicSolutionsHaveNoSnxAndComeFirst) {
  // Only the basic solution carries a certificate, so a report from code 3 shows which of the two
  // was taken.
  putcert(KRV_SOL_ITR, KRV_PRO_STA_PRIM_AND_DUAL_FEAS, KRV_SOL_STA_OPTIMAL, 1.0);
  putcert(KRV_SOL_BAS, KRV_PRO_STA_PRIM_INFEAS, KRV_SOL_STA_PRIM_INFEAS_CER, 1.0);
  EXPECT_EQ(report(KRV_SOL_ITR), "") << "an optimal solution prints nothing";
  const std::string out = report(3);
  EXPECT_EQ(out.substr(0, PRIMALTITLES.size()), PRIMALTITLES);
  // The 30 blanks are the 13 that pad sux to 16, one separator and 16 for the empty snx title.
  EXPECT_NE(out.find("slx              sux" + std::string(30, ' ') + "\n"), std::string::npos)
      << out;
  // The row ends right after sux, without a value for snx.
  EXPECT_NE(out.find("2.000000e+00     1.000000e-06     2.000000e+00    \n"), std::string::npos)
      << out;
}

TEST_F(ReportTest, WithoutCertificateAndDualReports) {
  putcert(KRV_SOL_ITR, KRV_PRO_STA_PRIM_INFEAS, KRV_SOL_STA_UNKNOWN, 1.0);
  const std::string na = "A certificate of the infeasibility is not available.\n";
  // The line about the missing certificate takes the place of both tables, although the planted
  // duals are the same as in the test above.
  EXPECT_EQ(report(KRV_SOL_ITR), PRIMALTITLES + na + "\n\n");

  const std::string dualtitles =
      "\nKORVA DUAL INFEASIBILITY REPORT.\n"
      "\nProblem status: The problem is dual infeasible\n";
  putcert(KRV_SOL_ITR, KRV_PRO_STA_DUAL_INFEAS, KRV_SOL_STA_DUAL_INFEAS_CER, 1.0);
  // The dual report picks its rows by the primal values: xc is 0 and 3, so row 1 is listed, and xx
  // is 1e-6, -1e-6 and 1e-5, so only variable 2 is. An entry exactly at 1e-6 stays out. No
  // solution values are printed, only the bounds.
  const std::string dualtables =
      "\nThe following constraints are involved in the infeasbility.\n\n"
      "Index    Name             Lower bound      Upper bound     \n"
      "1                         NONE             4.000000e+00    \n"
      "\nThe following variables are involved in the infeasibility.\n\n"
      "Index    Name             Lower bound      Upper bound     \n"
      "2                         0.000000e+00     1.000000e+01    \n";
  // Unlike the primal report, this one has no two line breaks after its last table.
  EXPECT_EQ(report(KRV_SOL_ITR), dualtitles + dualtables);

  /* both infeasible: the primal report first */
  putcert(KRV_SOL_ITR, KRV_PRO_STA_PRIM_AND_DUAL_INFEAS, KRV_SOL_STA_DUAL_INFEAS_CER, 1.0);
  // The solution status names the dual certificate only, so the primal part says that it has none
  // while the dual part prints its tables.
  EXPECT_EQ(report(KRV_SOL_ITR), PRIMALTITLES + na + "\n\n" + dualtitles + dualtables);

  /* nothing defined, or another solution code: nothing */
  fresh();
  EXPECT_EQ(report(3), "");
  EXPECT_EQ(report(KRV_SOL_BAS), "");
  EXPECT_EQ(report(7), "");
  EXPECT_EQ(KRV_infeasreport(nullptr, KRV_STREAM_MSG, 0), KRV_RES_ERR_NULL_TASK);
}

/* After a continuous run, by KRV_IPAR_INFEAS_REPORT_AUTO, on the message
 * stream; also after a refused one. */
TEST_F(ReportTest, AutomaticAfterARun) {
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INTPNT_BASIS, 0), 0);
  set(IPM, [](call &c) {
    c.itr->prosta = KRV_PRO_STA_PRIM_INFEAS, c.itr->solsta = KRV_SOL_STA_PRIM_INFEAS_CER;
    // The duals are cleared so that row 0, set next, is the only constraint with a nonzero
    // multiplier.
    for (int i = 0; i < 2; ++i) c.itr->slc[i] = c.itr->suc[i] = 0.0;
    c.itr->slc[0] = 1.0;
    c.inf->itrwritten = 1;
  });
  ASSERT_EQ(optimize(), 0);
  // The same run prints no report until the parameter is switched on below.
  EXPECT_EQ(msg.all().find("KORVA PRIMAL INFEASIBILITY REPORT."), std::string::npos);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_INFEAS_REPORT_AUTO, KRV_ON), 0);
  msg.lines.clear();
  ASSERT_EQ(optimize(), 0);
  EXPECT_NE(msg.all().find(PRIMALTITLES + CONHEAD + "0        wood"), std::string::npos)
      << msg.all();
  // No script supplies a certificate to this run and it ends with an error, yet the report must
  // still be printed.
  scripts.clear();
  install();
  msg.lines.clear();
  ASSERT_EQ(optimize(), KRV_RES_ERR_INV_OPTIMIZER);
  EXPECT_NE(msg.all().find(PRIMALTITLES), std::string::npos);
}

}  // namespace
