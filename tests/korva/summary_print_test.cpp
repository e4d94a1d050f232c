/* The read summary and the printouts of data and parameters. */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "task_fixture.h"
#include "temp_files.h"

namespace {

/* 3 rows (the objective's among them), 4 columns of which one integer,
 * 9 entries (3 in the objective), 2 QUADOBJ terms. */
const char *const SUMMARY_MPS =
    "NAME          SUMMARY\n"
    "ROWS\n"
    " N  obj\n"
    " L  r1\n"
    " G  r2\n"
    "COLUMNS\n"
    "    x1        obj       1.0            r1        1.0\n"
    "    x1        r2        1.0\n"
    "    x2        obj       2.0            r1        1.0\n"
    "    MARKER    'MARKER'                 'INTORG'\n"
    "    x3        r1        1.0            r2        3.0\n"
    "    MARKER    'MARKER'                 'INTEND'\n"
    "    x4        obj       1.0            r2        1.0\n"
    "RHS\n"
    "    rhs       r1        4.0            r2        1.0\n"
    "QUADOBJ\n"
    "    x1        x1        2.0\n"
    "    x2        x1        0.5\n"
    "ENDATA\n";

// Checks the load summary line by line. Each line is compared with its padding, so a change of one
// field's width breaks the test as surely as a wrong count does.
TEST_F(TaskTest, ReadSummary) {
  tmpfiles::TempFiles files;
  const std::string path = files.path("summary.mps");
  tmpfiles::write_text(path, SUMMARY_MPS);
  ASSERT_EQ(KRV_readdata(env, task, path.c_str()), 0);
  // Loading may have printed to the same sink. Clearing it here makes index 0 the first line of
  // the summary.
  msg.lines.clear();
  EXPECT_EQ(KRV_readsummary(env, task, KRV_STREAM_MSG), 0);
  // Fatal on purpose: the checks below index up to lines[5] and would run past the end of a
  // shorter list.
  ASSERT_EQ(msg.lines.size(), 6u) << msg.all();
  EXPECT_EQ(msg.lines[0], "Read - problem type         : QO (quadratic optimization problem)\n");
  EXPECT_EQ(msg.lines[1],
            "Read - number of constraints: 3         number of variables : 4       \n");
  EXPECT_EQ(msg.lines[2], "Read - number of int. var.  : 1       \n");
  EXPECT_EQ(msg.lines[3],
            "Read - number of A nonzeros : 9         number of Q nonzeros: 2       \n");
  // The time differs from run to run, so its digits are matched by a pattern that fixes one
  // decimal. The count of 1 for Qs is the objective's, as SUMMARY_MPS has no other quadratic
  // section.
  EXPECT_TRUE(std::regex_match(msg.lines[4],
                               std::regex("Read - number of Qs         : 1         time"
                                          "                : [0-9]+\\.[0-9] *\n")))
      << msg.lines[4];
  // The pattern accepts any number of trailing blanks, so the length pins the field instead. "0.0"
  // and five blanks make 8 characters; a time of 12.3 would need four blanks to keep the line
  // equally long.
  EXPECT_EQ(msg.lines[4].size(), std::string("Read - number of Qs         : 1         time     "
                                             "           : 0.0     \n")
                                     .size());
  EXPECT_EQ(msg.lines[5], "\n");

  EXPECT_EQ(KRV_readsummary(nullptr, task, KRV_STREAM_MSG), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(KRV_readsummary(env, nullptr, KRV_STREAM_MSG), KRV_RES_ERR_NULL_TASK);
}

/* No stream errors are reported: on stream 7 the text is lost. */
TEST_F(TaskTest, InvalidStreamPrintsNothing) {
  // Links a fourth sink, so that text diverted from stream 7 to the log would be noticed as well
  // as text landing in the fixture's own three.
  LineSink log;
  KRV_linkfunctostream(env, KRV_STREAM_LOG, &log, LineSink::func);
  msg.lines.clear();
  EXPECT_EQ(KRV_readsummary(env, task, 7), 0);
  EXPECT_EQ(KRV_solutionsummary(env, task, 7), 0);
  EXPECT_EQ(KRV_printdata(env, task, 7, 0, 10, 0, 10, 0, 10, 1, 1, 1, 1, 1, 1, 1, 1), 0);
  // The other side of the range: a negative stream number is accepted in the same way as one that
  // is too large.
  EXPECT_EQ(KRV_readsummary(env, task, -1), 0);
  EXPECT_TRUE(msg.lines.empty() && err.lines.empty() && wrn.lines.empty() && log.lines.empty());
}

// Prints one small model that has something for each section: the bound keys cover UP, RA, FR, LO
// and FX, and there is an integer variable, an empty column, quadratic terms in the objective and
// in a constraint, and a cone.
class PrintDataTest : public TaskTest {
 protected:
  /* minimize x0 + 2 x1 - x2 + 1/2 (2 x0^2 + x0 x3) over
   *   c0:  x0 + x1 <= 4 (+ 1/2 x2^2), c1: x0 + 3 x3 in [1, 6], c2 free: x1,
   *   x0 >= 0, x1 in [0, 5] integer, x2 free, x3 fixed at 2;
   *   cone k1 = (x2, x0, x1) quadratic. */
  void SetUp() override {
    // The base set-up goes first, because all calls below work on env and task, which this class
    // does not create itself.
    TaskTest::SetUp();
    const double c[4] = {1.0, 2.0, -1.0, 0.0};
    // Column j owns the entries from aptrb[j] up to but not including aptre[j]. Column 1 therefore
    // takes entries 2 and 3, which lie in rows 0 and 2, while column 2 runs from 4 to 4 and is
    // empty.
    const int aptrb[4] = {0, 2, 4, 4}, aptre[4] = {2, 4, 4, 5}, asub[5] = {0, 1, 0, 2, 1};
    const double aval[5] = {1.0, 1.0, 1.0, 1.0, 3.0};
    const int bkc[3] = {KRV_BK_UP, KRV_BK_RA, KRV_BK_FR};
    // A zero on a side that the bound key leaves open is a filler. Row 0 has key UP, so its lower
    // bound prints as NONE and not as 0.
    const double blc[3] = {0, 1, 0}, buc[3] = {4, 6, 0};
    const int bkx[4] = {KRV_BK_LO, KRV_BK_RA, KRV_BK_FR, KRV_BK_FX};
    const double blx[4] = {0, 0, 0, 2}, bux[4] = {0, 5, 0, 2};
    ASSERT_EQ(KRV_inputdata(env, task, 3, 4, 3, 4, c, 0.0, aptrb, aptre, asub, aval, bkc, blc,
                            buc, bkx, blx, bux),
              0);
    ASSERT_EQ(KRV_putvartype(env, task, 1, KRV_VAR_TYPE_INT), 0);
    // The off-diagonal term is given once, as (3,0) without its mirror (0,3), and the printout
    // lists it once in the same form.
    const int qi[2] = {0, 3}, qj[2] = {0, 0};
    const double qv[2] = {2.0, 1.0};
    ASSERT_EQ(KRV_putqobj(env, task, 2, qi, qj, qv), 0);
    const int ci[1] = {2}, cj[1] = {2};
    const double cv[1] = {1.0};
    ASSERT_EQ(KRV_putqconk(env, task, 0, 1, ci, cj, cv), 0);
    // The members are deliberately out of order: the cone section must list them as 2, 0, 1 and
    // not sorted by index.
    const int mem[3] = {2, 0, 1};
    ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 3, mem), 0);
    ASSERT_EQ(KRV_puttaskname(env, task, "demo"), 0);
    ASSERT_EQ(KRV_putobjname(env, task, "cost"), 0);
    ASSERT_EQ(KRV_putname(env, task, KRV_PI_CONE, 0, "k1"), 0);
    const char *vn[4] = {"x0", "x1", "x2", "x3"};
    for (int j = 0; j < 4; ++j) ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, j, vn[j]), 0);
    // Row 2 gets no name, which leaves a blank name column in the expected table.
    ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 0, "c0"), 0);
    ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 1, "c1"), 0);
  }
  // Runs the printout on an emptied sink and returns its lines joined, so results of several calls
  // can be compared within one test. The three flags after c are passed as 0 here, yet the
  // expected texts contain the A and Q sections, so those sections must not depend on them.
  std::string print(int fi, int li, int fj, int lj, int fk, int lk, int c, int bc, int bx,
                    int vt, int cones) {
    msg.lines.clear();
    EXPECT_EQ(KRV_printdata(env, task, KRV_STREAM_MSG, fi, li, fj, lj, fk, lk, c, 0, 0, 0, bc,
                            bx, vt, cones),
              0);
    return msg.all();
  }
};

TEST_F(PrintDataTest, Everything) {
  const std::string want =
      "\nName: demo  numcon: 3  numvar: 4  numcone: 1\n"
      "Objective name: cost\n"
      "Constraints\n"
      "Index  Name             blc              buc             \n"
      "0      c0               NONE             4.000000e+00    \n"
      "1      c1               1.000000e+00     6.000000e+00    \n"
      "2                       NONE             NONE            \n"
      "\nVariables\n"
      "Index  Name             c                bk blx              bux              vartype\n"
      "0      x0               1.000000e+00     LO 0.000000e+00     NONE             CONT   \n"
      "1      x1               2.000000e+00     RA 0.000000e+00     5.000000e+00     INT    \n"
      "2      x2               -1.000000e+00    FR NONE             NONE             CONT   \n"
      "3      x3               0.000000e+00     FX 2.000000e+00     2.000000e+00     CONT   \n"
      "\nA(columnwise) firsti: 0 lasti: 3\n"
      "0   [2]: 1.000000e+00[0] 1.000000e+00[1]\n"
      "1   [2]: 1.000000e+00[0] 1.000000e+00[2]\n"
      "2   [0]:\n"
      "3   [1]: 3.000000e+00[1]\n"
      "\nQ - Objective\n"
      " 2.000000e+00[0,0]\n"
      " 1.000000e+00[3,0]\n"
      "\nQ in constraint 0\n"
      " 1.000000e+00[2,2]\n"
      "\nCones\n"
      "Cone: 'k1' (0) Type: KRV_CT_QUAD Parameter: 0.000000e+00 Dimension: 3\n"
      "Index  Name            \n"
      "2      x2\n"
      "0      x0\n"
      "1      x1\n";
  // Limits far outside the model are clipped to it on both sides, so this call has to give the
  // same text as the exact ranges in the next one.
  EXPECT_EQ(print(-5, 1000000, -5, 1000000, -5, 1000000, 1, 1, 1, 1, 1), want);
  // The upper limits are exclusive: columns 0 to 4 mean 0, 1, 2 and 3, hence "lasti: 3" in the
  // heading.
  EXPECT_EQ(print(0, 3, 0, 4, 0, 1, 1, 1, 1, 1, 1), want);
}

/* A row range cuts column 0 (two entries, one listed); ranges of the
 * variables leave out quadratic terms outside them; flags off. */
TEST_F(PrintDataTest, RangesAndFlags) {
  const std::string got = print(0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0);
  // The number in brackets is the full length of the column, not the count of entries listed, so
  // column 0 shows [2] with one entry. The heading for constraint 0 stays although its single term
  // (2,2) lies outside variables 0 and 1. With the cone flag off, the cone heading goes too.
  EXPECT_EQ(got,
            "\nName: demo  numcon: 3  numvar: 4  numcone: 1\n"
            "Objective name: cost\n"
            "Constraints\n"
            "Index  Name            \n"
            "0      c0              \n"
            "\nVariables\n"
            "Index  Name            \n"
            "0      x0              \n"
            "1      x1              \n"
            "\nA(columnwise) firsti: 0 lasti: 1\n"
            "0   [2]: 1.000000e+00[0]\n"
            "1   [2]: 1.000000e+00[0]\n"
            "\nQ - Objective\n"
            " 2.000000e+00[0,0]\n"
            "\nQ in constraint 0\n");
  /* an empty range prints the frames only */
  const std::string none = print(2, 1, 3, 3, 1, 0, 1, 1, 1, 1, 1);
  // The search covers the tail of the text in one piece, which proves that nothing stands between
  // the headings. No heading for a constraint's Q appears, since the row range from 2 to 1
  // contains no row.
  EXPECT_NE(none.find("\nA(columnwise) firsti: 2 lasti: 1\n\nQ - Objective\n\nCones\n"),
            std::string::npos)
      << none;
  EXPECT_EQ(KRV_printdata(env, nullptr, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1),
            KRV_RES_ERR_NULL_TASK);
}

TEST_F(TaskTest, PrintParam) {
  msg.lines.clear();
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 3), 0);
  ASSERT_EQ(KRV_putstrparam(env, task, KRV_SPAR_STAT_FILE_NAME, "run.stat"), 0);
  // A null environment is accepted here, unlike in the summary call; a null task is still refused,
  // as the last check shows.
  EXPECT_EQ(KRV_printparam(nullptr, task), 0);
  std::vector<std::string> ls = msg.lines;
  const krvenv *e = task->env;
  int named[3] = {0, 0, 0};
  // A slot with an empty name is not printed, so the expected number of lines comes from the named
  // slots and not from the MAX constants.
  for (int i = 0; i < KRV_IPAR_MAX; ++i) named[0] += e->iparnam[i][0] != 0;
  for (int i = 0; i < KRV_DPAR_MAX; ++i) named[1] += e->dparnam[i][0] != 0;
  for (int i = 0; i < KRV_SPAR_MAX; ++i) named[2] += e->sparnam[i][0] != 0;
  // The 5 extra lines are three headings and two blank separators. The integer lines fill 1 to
  // named[0], so the first blank is at named[0] + 1 and the next heading at named[0] + 2.
  ASSERT_EQ(ls.size(), (size_t)(named[0] + named[1] + named[2] + 5));
  EXPECT_EQ(ls[0], "Integer parameters\n");
  EXPECT_EQ(ls[1], "0   KRV_IPAR_NUM_PROCESSORS          : 3                    1              "
                   "      NONE              \n");
  EXPECT_EQ(ls[(size_t)named[0] + 1], "\n");
  EXPECT_EQ(ls[(size_t)named[0] + 2], "Double parameters\n");
  EXPECT_EQ(ls[(size_t)named[0] + named[1] + 3], "\n");
  EXPECT_EQ(ls[(size_t)named[0] + named[1] + 4], "String parameters\n");
  const std::string all = msg.all();
  char line[256];
  // The leading newline ties the match to the start of a line. It works because the parameter is
  // not on the first line of the output, where no newline comes before.
  snprintf(line, sizeof line, "\n%-3d %-33s: %-18d   %-18d   %-18d\n", KRV_IPAR_FILTER_KEEP_SK_BAS,
           "KRV_IPAR_FILTER_KEEP_SK_BAS", 0, 0, 1);
  EXPECT_NE(all.find(line), std::string::npos) << line;
  snprintf(line, sizeof line, "\n%-3d %-33s: %-18d   %-18s   %-18s\n", KRV_IPAR_SOL_NAME_WIDTH,
           "KRV_IPAR_SOL_NAME_WIDTH", -1, "NONE", "NONE");
  EXPECT_NE(all.find(line), std::string::npos) << line;
  snprintf(line, sizeof line, "\n%-3d %-33s: %-s\n", KRV_SPAR_STAT_FILE_NAME,
           "KRV_SPAR_STAT_FILE_NAME", "run.stat");
  EXPECT_NE(all.find(line), std::string::npos) << line;
  // Finding ": %" would mean that a conversion specifier was printed in place of a value.
  EXPECT_EQ(all.find(": %"), std::string::npos);
  EXPECT_EQ(KRV_printparam(env, nullptr), KRV_RES_ERR_NULL_TASK);
}

// Builds the part of a line that all double parameters share; the caller appends the two bound
// columns and the newline.
std::string fmtline(int i, const char *name, double v) {
  char t[160];
  snprintf(t, sizeof t, "%-3d %-33s: %-18.8e", i, name, v);
  return t;
}

TEST_F(TaskTest, PrintParamDoubles) {
  msg.lines.clear();
  ASSERT_EQ(KRV_printparam(env, task), 0);
  const krvenv *e = task->env;
  int checked = 0;
  for (int i = 0; i < KRV_DPAR_MAX; ++i) {
    if (!e->dparnam[i][0]) continue;
    const int kind = (int)e->dparkind[i];
    std::string want = fmtline(i, e->dparnam[i], task->dparval[i]);
    char b[64];
    // The kind tells which limits exist: LOW has the lower one, UPR the upper one, BOTH has the
    // two, and any other kind prints NONE twice.
    if (kind == KRV_PARKIND_LOW || kind == KRV_PARKIND_BOTH)
      snprintf(b, sizeof b, "   %-18.8e", e->dparlow[i]);
    else
      snprintf(b, sizeof b, "   %-18s", "NONE");
    want += b;
    if (kind == KRV_PARKIND_UPR || kind == KRV_PARKIND_BOTH)
      snprintf(b, sizeof b, "   %-18.8e", e->dparupr[i]);
    else
      snprintf(b, sizeof b, "   %-18s", "NONE");
    want += std::string(b) + "\n";
    EXPECT_NE(msg.all().find("\n" + want), std::string::npos) << want;
    ++checked;
  }
  // Without a minimum count, a table of empty names would skip each pass of the loop and the test
  // would succeed with nothing compared.
  EXPECT_GT(checked, 40);
}

}  // namespace
