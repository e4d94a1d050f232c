/* MPS writer: the text of every section for a small task, number formats,
 * the parameter block, failed writes, and write -> read round trips of a
 * task with every kind of data, named, unnamed and partly named. */
#include <set>

#include "data_check.h"
#include "korva/korvaio.h"
#include "mps_support.h"
#include "task_fixture.h"

namespace {

using namespace mpstest;

constexpr double INF = KRV_INFINITY;

class MpsWrite : public TaskTest, protected TempFiles {
 protected:
  /* Writes the task and returns the file's text. */
  std::string written(KRVtask_t t = nullptr) {
    // The number of paths taken so far goes into the file name, so that a test calling this twice
    // does not write over its first file.
    const std::string p = path("out" + std::to_string(paths.size()) + ".mps");
    // Without an argument the fixture's own task is written, uncompressed.
    EXPECT_EQ(KRV_writempsdata(t ? t : task, p.c_str(), 0), 0);
    return read_text(p);
  }
  static std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream s(text);
    std::string l;
    while (std::getline(s, l)) out.push_back(l);
    return out;
  }
  /* The lines from the header line head up to the next header. */
  static std::vector<std::string> section(const std::string &text, const std::string &head) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string &l : lines_of(text)) {
      // Any non-empty line that does not begin with a blank counts as a header. The head is
      // matched as a prefix, so "QSECTION" finds the first such section whatever name follows it,
      // and the next header ends the search.
      if (!l.empty() && l[0] != ' ') {
        if (in) break;
        in = l.rfind(head, 0) == 0;
        continue;
      }
      if (in) out.push_back(l);
    }
    return out;
  }
};

/* A small task whose file is written out in full below. */
void small_task(KRVenv_t env, KRVtask_t task) {
  // Ten rows give a two-digit name, c10, and the free third row is the one that the writer drops
  // by default.
  const int m = 10, n = 5;
  const int bkc[m] = {KRV_BK_RA, KRV_BK_UP, KRV_BK_FR, KRV_BK_FX, KRV_BK_LO,
                      KRV_BK_LO, KRV_BK_LO, KRV_BK_LO, KRV_BK_LO, KRV_BK_LO};
  const double blc[m] = {2, -INF, -INF, 1, 0, 0, 0, 0, 0, 0.5};
  const double buc[m] = {5, 4, INF, 1, INF, INF, INF, INF, INF, INF};
  const int bkx[n] = {KRV_BK_LO, KRV_BK_RA, KRV_BK_UP, KRV_BK_FX, KRV_BK_FR};
  const double blx[n] = {0, 0, -INF, 2.5, -INF}, bux[n] = {INF, 3, 7, 2.5, INF};
  const double c[n] = {1, 0, 0, 0, 0};
  // All three nonzeros sit in the first column, in rows 1, 3 and 10 counted from one. The other
  // columns are empty ranges (3 to 3), which shows how the writer keeps a column without
  // coefficients.
  const int aptrb[n] = {0, 3, 3, 3, 3}, aptre[n] = {3, 3, 3, 3, 3};
  const int asub[3] = {0, 2, 9};
  const double aval[3] = {1.0, 2.0, -1.0};
  ASSERT_EQ(KRV_inputdata(env, task, m, n, m, n, c, 3.0, aptrb, aptre, asub, aval, bkc, blc, buc,
                          bkx, blx, bux),
            0);
  // The two integer columns are neighbours, so one INTORG/INTEND pair encloses both.
  ASSERT_EQ(KRV_putvartype(env, task, 1, KRV_VAR_TYPE_INT), 0);
  ASSERT_EQ(KRV_putvartype(env, task, 2, KRV_VAR_TYPE_INT), 0);
  /* objective terms in both orientations, and terms of the free row */
  const int qi[3] = {0, 1, 0}, qj[3] = {1, 0, 0};
  // (0,1)=2 and (1,0)=1 are the same product and merge to 3, while (0,0)=4 stands alone; the
  // objective's section therefore has two lines.
  const double qv[3] = {2.0, 1.0, 4.0};
  ASSERT_EQ(KRV_putqobj(env, task, 3, qi, qj, qv), 0);
  // Only the first term goes to the free row, enough to make a section for c3 when free rows are
  // written.
  ASSERT_EQ(KRV_putqconk(env, task, 2, 1, qi, qj, qv), 0);
}

TEST_F(MpsWrite, EverySectionOfASmallTask) {
  small_task(env, task);
  // The task has no names; this setting makes the writer use c1, x1 and so on, which the expected
  // text relies on.
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_WRITE_GENERIC_NAMES, 1), 0);
  const std::string text = written();
  // Several values here are derived. The objective constant 3 appears as -3 in RHS, since MPS
  // subtracts that entry. Row c1 from 2 to 5 becomes a G row with right side 2 and range 5 - 2 =
  // 3. Rows whose right side is 0 get no RHS line. Column x3 has no lower bound, so FR comes
  // before UP 7; UP alone would leave the usual lower bound of 0. The free row c3 is absent, and
  // with it the coefficient 2 of x1. Empty columns keep an objective entry of 0 so that they are
  // still declared.
  const std::string expect =
      "NAME\n"
      "ROWS\n"
      " N  obj\n"
      " G  c1      \n"
      " L  c2      \n"
      " E  c4      \n"
      " G  c5      \n"
      " G  c6      \n"
      " G  c7      \n"
      " G  c8      \n"
      " G  c9      \n"
      " G  c10     \n"
      "COLUMNS\n"
      "    x1        obj       1\n"
      "    x1        c1        1\n"
      "    x1        c10       -1\n"
      "    0         'MARKER'                 'INTORG'\n"
      "    x2        obj       0\n"
      "    x3        obj       0\n"
      "    1         'MARKER'                 'INTEND'\n"
      "    x4        obj       0\n"
      "    x5        obj       0\n"
      "RHS\n"
      "    rhs       obj       -3\n"
      "    rhs       c1        2\n"
      "    rhs       c2        4\n"
      "    rhs       c4        1\n"
      "    rhs       c10       0.5\n"
      "RANGES\n"
      "    ran       c1        3\n"
      "BOUNDS\n"
      " UP bound     x2        3\n"
      " FR bound     x3       \n"
      " UP bound     x3        7\n"
      " FX bound     x4        2.5\n"
      " FR bound     x5       \n"
      "QSECTION      obj\n";
  // Only the text up to the QSECTION header is compared literally. The terms after it are compared
  // as a set, so the test does not fix their order.
  ASSERT_EQ(text.substr(0, expect.size()), expect);
  /* the terms come merged, in the lower triangle, smaller index first */
  const std::vector<std::string> q = section(text, "QSECTION");
  EXPECT_EQ(std::set<std::string>(q.begin(), q.end()),
            (std::set<std::string>{"    x1        x1        4", "    x1        x2        3"}));
  // A set hides repeated lines, so the count is checked too.
  EXPECT_EQ(q.size(), 2u);
  // "ENDATA" and its newline are the last 7 characters, so nothing follows the end mark when no
  // parameter block is asked for.
  EXPECT_EQ(text.substr(text.size() - 7), "ENDATA\n");
  /* the free row's section is left out, and so is every other section */
  EXPECT_EQ(text.find("QSECTION", text.find("QSECTION") + 1), std::string::npos);
  EXPECT_EQ(text.find("CSECTION"), std::string::npos);
  /* both marker keywords start in column 40 */
  for (const std::string &l : lines_of(text)) {
    if (l.find("'MARKER'") != std::string::npos) {
      // Offsets count from 0, so 39 is column 40.
      EXPECT_EQ(l.find("'IN"), 39u) << l;
    }
  }
  /* the objective's terms are left normalized in the task */
  EXPECT_EQ(task->qoend - task->qobeg, 2);
  // Row index at least column index means the lower triangle; the three terms put in have become
  // two stored ones.
  for (int k = task->qobeg; k < task->qoend; ++k) EXPECT_GE(task->qsubi[k], task->qsubj[k]);
  EXPECT_EQ(storage_fault(task), "");
}

// The counterpart of the test above: with the setting on, the same row c3 must return in all three
// places it was dropped from, namely its N line, its coefficient in x1 and its quadratic section.
TEST_F(MpsWrite, FreeRowsOnRequest) {
  small_task(env, task);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_WRITE_GENERIC_NAMES, 1), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_WRITE_FREE_CON, 1), 0);
  const std::string text = written();
  EXPECT_NE(text.find(" N  c3      \n"), std::string::npos);
  EXPECT_NE(text.find("    x1        c3        2\n"), std::string::npos);
  EXPECT_NE(text.find("QSECTION      c3      \n"), std::string::npos);
}

TEST_F(MpsWrite, NumberFormats) {
  // Each value pairs with the text at the same position in texts. The cases mix plain and exponent
  // forms: 100 stays "100" but 1000 becomes "1.e+03", with trailing zeros cut and the point kept.
  const double values[] = {0.1, 1000, 0.5, 1, 100, 0, -2.25, 1.5e-5, 123.456, 0.1000001, -1e30};
  const char *texts[] = {"1.e-01", "1.e+03", "0.5", "1", "100", "0", "-2.25", "1.5e-05",
                         "1.23456e+02", "0.1000001", "-1.e+30"};
  const int n = sizeof values / sizeof values[0];
  ASSERT_EQ(KRV_append(env, task, 0, n), 0);
  for (int j = 0; j < n; ++j) {
    // The call takes arrays of indices and values, so a list of length one is passed for each
    // column.
    const int sub = j;
    ASSERT_EQ(KRV_putclist(env, task, 1, &sub, &values[j]), 0);
  }
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_WRITE_GENERIC_NAMES, 1), 0);
  const std::vector<std::string> cols = section(written(), "COLUMNS");
  // With no rows and no integer columns, the section holds exactly one objective line per column,
  // zero included, so cols[j] belongs to values[j].
  ASSERT_EQ((int)cols.size(), n);
  // The number field starts in column 25, offset 24, and runs to the end of the line; trailing
  // blanks would fail the comparison.
  for (int j = 0; j < n; ++j) EXPECT_EQ(cols[j].substr(24), texts[j]) << values[j];
  /* precision 3: the digits are cut, not the exponent */
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_WRITE_PRECISION, 3), 0);
  const std::vector<std::string> cols3 = section(written(), "COLUMNS");
  // Three digits after the point: 1.23456 rounds to 1.235. The short value -2.25 below is not
  // affected.
  EXPECT_EQ(cols3[8].substr(24), "1.235e+02");
  EXPECT_EQ(cols3[6].substr(24), "-2.25");
}

TEST_F(MpsWrite, ParameterBlock) {
  small_task(env, task);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_WRITE_DATA_PARAM, 1), 0);
  // This value and the file name are set so that the block has a known real and a known string to
  // look for; the real comes out with eight digits after the point.
  ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_DATA_TOL_X, 2.5e-9), 0);
  ASSERT_EQ(KRV_putstrparam(env, task, KRV_SPAR_DATA_FILE_NAME, "x.mps"), 0);
  const std::string text = written();
  // Matching from ENDATA onwards fixes both the place of the block, after the end mark, and its
  // opening lines up to the first parameter.
  const size_t at = text.find("ENDATA\n*\n*BEGIN KORVA\n*\n*KRV_IPAR_NUM_PROCESSORS ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(text.find("\n*KRV_IPAR_WRITE_DATA_PARAM         1                 \n"),
            std::string::npos);
  EXPECT_NE(text.find("\n*KRV_DPAR_DATA_TOL_X               2.50000000e-09    \n"),
            std::string::npos);
  EXPECT_NE(text.find("\n*KRV_SPAR_DATA_FILE_NAME           x.mps\n"), std::string::npos);
  // The closing mark with its comment line is 13 characters long and must end the file.
  EXPECT_EQ(text.substr(text.size() - 13), "*END KORVA\n*\n");
  int lines = 0;
  // The comparison adds 1 for each line that starts with "*KRV_", so the sum is the number of
  // parameters written.
  for (const std::string &l : lines_of(text.substr(at))) lines += l.rfind("*KRV_", 0) == 0;
  EXPECT_EQ(lines, 100 + KRV_DPAR_MAX + KRV_SPAR_MAX);
  /* the block is comment lines to the reader, after ENDATA anyway */
  KRVtask_t back = nullptr;
  // An empty task receives the whole text, block included; a successful read shows that the block
  // does not disturb the reader.
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &back), 0);
  const std::string p = path("back.mps");
  write_text(p, text);
  EXPECT_EQ(KRV_readmpsdata(back, p.c_str(), 0), 0) << lasterr();
  KRV_deletetask(env, &back);
}

TEST_F(MpsWrite, FailedWritesReturnTheirCode) {
  small_task(env, task);
  // The folder does not exist, so the file cannot be created and the error must come from opening
  // it.
  EXPECT_EQ(KRV_writempsdata(task, (temp_path("no/such/folder") + "/x.mps").c_str(), 0),
            KRV_RES_ERR_FILE_OPEN);
  // On Linux this device opens normally but refuses data as if the disk were full, which reaches
  // the write error rather than the open error. Systems without it skip the check. Both the plain
  // and the compressed path are tried.
  if (file_exists("/dev/full")) {
    EXPECT_EQ(KRV_writempsdata(task, "/dev/full", 0), KRV_RES_ERR_FILE_WRITE);
    EXPECT_EQ(KRV_writempsdata(task, "/dev/full", 1), KRV_RES_ERR_FILE_WRITE);
  }
}

/* A task with every kind of data an MPS file carries; names of at most 8
 * characters, so that the fixed layout reads them. */
void full_task(KRVenv_t env, KRVtask_t task) {
  const int m = 4, n = 8;
  const int bkc[m] = {KRV_BK_RA, KRV_BK_UP, KRV_BK_FX, KRV_BK_LO};
  const double blc[m] = {-1.5, -INF, 0.7, 1.0 / 3.0}, buc[m] = {2.25, 3.1, 0.7, INF};
  /* an integer column without an upper bound, ranged and upper-bounded
   * integers, then continuous columns of every key */
  const int bkx[n] = {KRV_BK_LO, KRV_BK_RA, KRV_BK_UP, KRV_BK_FR,
                      KRV_BK_FX, KRV_BK_LO, KRV_BK_RA, KRV_BK_LO};
  const double blx[n] = {2, 1, -INF, -INF, -3.75, 0, -2, 0};
  const double bux[n] = {INF, 5, 4, INF, -3.75, INF, 1e3, INF};
  const double c[n] = {1.0 / 3.0, -7.25e-7, 12345.678, 0, 1, 2, 3, 4};
  // Column 4 is empty (6 to 6), and columns 2 and 5 list their rows in descending order. The
  // snapshot keys entries by position, so this order need not survive the round trip.
  const int aptrb[n] = {0, 2, 3, 5, 6, 6, 8, 9}, aptre[n] = {2, 3, 5, 6, 6, 8, 9, 10};
  const int asub[10] = {0, 3, 1, 2, 0, 3, 1, 0, 2, 3};
  const double aval[10] = {1, 2.0 / 3.0, -1e-5, 4e7, 1, 0.5, 1, -1, 3, 0.1};
  ASSERT_EQ(KRV_inputdata(env, task, m, n, m, n, c, 0.125, aptrb, aptre, asub, aval, bkc, blc,
                          buc, bkx, blx, bux),
            0);
  // Columns 0 to 2 and column 7 are integer with continuous ones between them, so the integer
  // columns form two separate runs. Column 7 has bounds 0 and infinity, a case in which MPS
  // dialects differ on the default upper bound.
  for (int j : {0, 1, 2, 7}) ASSERT_EQ(KRV_putvartype(env, task, j, KRV_VAR_TYPE_INT), 0);
  // The first two terms are one product in both orientations and sum to 0.75 at (1,0); the others
  // are (1,1)=2 and (3,2)=-1/7.
  const int qi[4] = {0, 1, 1, 3}, qj[4] = {1, 0, 1, 2};
  const double qv[4] = {0.5, 0.25, 2.0, -1.0 / 7.0};
  ASSERT_EQ(KRV_putqobj(env, task, 4, qi, qj, qv), 0);
  // The offset of 2 hands row 1 the last two terms of the arrays. Row 3 below gets just the first,
  // and rows 0 and 2 stay linear.
  ASSERT_EQ(KRV_putqconk(env, task, 1, 2, qi + 2, qj + 2, qv + 2), 0);
  ASSERT_EQ(KRV_putqconk(env, task, 3, 1, qi, qj, qv), 0);
  const int quad[3] = {3, 4, 5}, rquad[2] = {6, 7};
  // The cones share no variable, and their parameters differ, 0 and 0.5, so both a zero and a
  // nonzero parameter make the trip.
  ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 3, quad), 0);
  ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_RQUAD, 0.5, 2, rquad), 0);
}

const char *const connames[] = {"rng", "up", "fixed", "low"};
const char *const varnames[] = {"iLO", "iRA", "iUP", "free", "fix", "lo", "ra", "i0"};
const char *const conenames[] = {"q1", "r1"};

// The loop limits 4, 8 and 2 are the sizes that full_task builds and the lengths of the name
// arrays above; all three have to change together.
void name_all(KRVenv_t env, KRVtask_t task) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, i, connames[i]), 0);
  for (int j = 0; j < 8; ++j) ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, j, varnames[j]), 0);
  for (int k = 0; k < 2; ++k) ASSERT_EQ(KRV_putname(env, task, KRV_PI_CONE, k, conenames[k]), 0);
  ASSERT_EQ(KRV_putobjname(env, task, "cost"), 0);
  ASSERT_EQ(KRV_puttaskname(env, task, "FULL"), 0);
}

/* Names of the items as read back: the task's own, the generic one for an
 * unnamed item. */
std::vector<std::string> expected_names(const std::vector<std::string> &own, char letter) {
  std::vector<std::string> out;
  // Generic names count from 1: an unnamed item at index 2 with letter 'c' is expected as "c3".
  for (size_t k = 0; k < own.size(); ++k)
    out.push_back(own[k].empty() ? letter + std::to_string(k + 1) : own[k]);
  return out;
}

// Writes the task once and reads the file twice into the same back task, in the relaxed and the
// free layout, so the second read must fully replace the first. It works only for tasks with the
// sizes of full_task, because the generic case assumes 4 rows, 8 columns and 2 cones.
void expect_round_trip(KRVenv_t env, KRVtask_t task, KRVtask_t back, const std::string &file,
                       bool generic) {
  const Problem before = snapshot(env, task);
  // With 17 digits any double is read back as the same value, which the exact comparison needs for
  // numbers such as 1/3.
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_WRITE_PRECISION, 17), 0);
  ASSERT_EQ(KRV_writempsdata(task, file.c_str(), 0), 0);
  for (int mode : {KRV_MPS_FORMAT_RELAXED, KRV_MPS_FORMAT_FREE}) {
    ASSERT_EQ(KRV_putintparam(env, back, KRV_IPAR_READ_MPS_FORMAT, mode), 0);
    ASSERT_EQ(KRV_readmpsdata(back, file.c_str(), 0), 0) << read_text(file);
    const Problem after = snapshot(env, back);
    // Names are left out here because unnamed items come back with generic ones; the checks below
    // cover them.
    EXPECT_EQ(problem_diff(before, after, false), "") << "layout " << mode;
    EXPECT_EQ(storage_fault(back), "");
    // In the generic case a list of empty names stands in for the task's own, so expected_names
    // yields c1 to c4.
    EXPECT_EQ(after.conname, expected_names(generic ? std::vector<std::string>(4) : before.conname, 'c'));
    EXPECT_EQ(after.varname, expected_names(generic ? std::vector<std::string>(8) : before.varname, 'x'));
    EXPECT_EQ(after.conename, expected_names(generic ? std::vector<std::string>(2) : before.conename, 'k'));
    EXPECT_EQ(after.objname, generic || before.objname.empty() ? "obj" : before.objname);
    // A file with generic names carries no task name, so it reads back empty even though the task
    // has one.
    EXPECT_EQ(after.taskname, generic ? "" : before.taskname);
  }
}

TEST_F(MpsWrite, RoundTripNamed) {
  full_task(env, task);
  name_all(env, task);
  KRVtask_t back = nullptr;
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &back), 0);
  expect_round_trip(env, task, back, path("named.mps"), false);
  /* generic names instead of the task's */
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_WRITE_GENERIC_NAMES, 1), 0);
  // The same back task is used again, so the names from the first file must give way to the
  // generic ones.
  expect_round_trip(env, task, back, path("generic.mps"), true);
  KRV_deletetask(env, &back);
}

TEST_F(MpsWrite, RoundTripUnnamed) {
  full_task(env, task);
  KRVtask_t back = nullptr;
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &back), 0);
  // Not the generic setting but the lack of names is tested: each item still has to come back with
  // its numbered name, and the objective as "obj".
  expect_round_trip(env, task, back, path("unnamed.mps"), false);
  KRV_deletetask(env, &back);
}

TEST_F(MpsWrite, RoundTripPartlyNamed) {
  full_task(env, task);
  // Own and generic names mix within one file. The rows are expected back as c1, up, c3, c4 and
  // the cones as k1, rq.
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 1, "up"), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, "first"), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 6, "ra"), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CONE, 1, "rq"), 0);
  KRVtask_t back = nullptr;
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &back), 0);
  expect_round_trip(env, task, back, path("partly.mps"), false);
  KRV_deletetask(env, &back);
}

TEST_F(MpsWrite, RoundTripOfTheFixtures) {
  for (const char *name : {"mps_semantics.mps", "mps_quadcone.mps"}) {
    // Both fixtures are read into the same task, so the second read has to replace the first
    // problem entirely.
    ASSERT_EQ(KRV_readmpsdata(task, (std::string(KORVA_TEST_DATA) + "/" + name).c_str(), 0), 0);
    KRVtask_t back = nullptr;
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &back), 0);
    const Problem before = snapshot(env, task);
    const std::string out = path(std::string("fixture_") + name);
    ASSERT_EQ(KRV_writempsdata(task, out.c_str(), 0), 0);
    ASSERT_EQ(KRV_readmpsdata(back, out.c_str(), 0), 0) << read_text(out);
    // No precision is set here: the values in the fixtures must survive the writer's default
    // digits exactly, and the names must match as well.
    EXPECT_EQ(problem_diff(before, snapshot(env, back), true), "") << name;
    KRV_deletetask(env, &back);
  }
}

/* The cone parameter takes columns 25 to 38 at most, the type starting in
 * column 40, so that the relaxed layout reads the header: the fewest digits
 * that give the value back, or the most that fit. */
TEST_F(MpsWrite, ConeParametersFitTheirColumns) {
  // The field is 14 characters wide. The second value needs 23 in full and has to be shortened,
  // while 0.1 and 2.5 fit exactly.
  const double pars[3] = {0.1, -1.2345678901234567e-05, 2.5};
  ASSERT_EQ(KRV_append(env, task, 0, 6), 0);
  for (int k = 0; k < 3; ++k) {
    // Cone k takes variables 2k and 2k + 1, so the three cones use the six variables without
    // overlap.
    const int members[2] = {2 * k, 2 * k + 1};
    ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, pars[k], 2, members), 0);
  }
  for (int precision : {8, 17}) {
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_WRITE_PRECISION, precision), 0);
    const std::string text = written();
    for (const std::string &l : lines_of(text)) {
      if (l.rfind("CSECTION", 0) != 0) continue;
      // The type must start at column 40 and end the line; the blank checked next, in column 39,
      // keeps the parameter from running into it.
      EXPECT_EQ(l.substr(39), "QUAD") << l;
      EXPECT_EQ(l[38], ' ') << l;
    }
    for (int mode : {KRV_MPS_FORMAT_RELAXED, KRV_MPS_FORMAT_FREE}) {
      KRVtask_t back = nullptr;
      ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &back), 0);
      ASSERT_EQ(KRV_putintparam(env, back, KRV_IPAR_READ_MPS_FORMAT, mode), 0);
      // The last path taken is the file that written() has just made.
      ASSERT_EQ(KRV_readmpsdata(back, paths.back().c_str(), 0), 0) << text << lasterr();
      ASSERT_EQ(back->numcone, 3);
      EXPECT_EQ(back->conepar[0], 0.1) << precision;
      // Only this value may lose digits: "-1.2345679e-05" fills the 14 columns and is off by less
      // than one part in ten million, well within the tolerance. The other two must come back
      // exactly.
      EXPECT_NEAR(back->conepar[1], pars[1], 1e-6 * std::fabs(pars[1])) << precision;
      EXPECT_EQ(back->conepar[2], 2.5) << precision;
      KRV_deletetask(env, &back);
    }
  }
}

TEST_F(MpsWrite, CompressedRoundTrip) {
  full_task(env, task);
  name_all(env, task);
  const Problem before = snapshot(env, task);
  const std::string out = path("full.mps.gz");
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_WRITE_PRECISION, 17), 0);
  ASSERT_EQ(KRV_writempsdata(task, out.c_str(), 1), 0);
  /* a gzip stream on disk */
  const std::string raw = read_text(out);
  // The size is asserted first because the next lines index the first two bytes.
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ((unsigned char)raw[0], 0x1f);
  // The bytes 1f 8b open every gzip stream. The cast matters because plain char may be signed, and
  // 0x8b would then compare as a negative number.
  EXPECT_EQ((unsigned char)raw[1], 0x8b);
  KRVtask_t back = nullptr;
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &back), 0);
  ASSERT_EQ(KRV_readmpsdata(back, out.c_str(), 1), 0) << lasterr();
  // The names are included, since every item was named before writing; the snapshot was taken
  // before the write, so a change the writer made to the task could not hide a difference.
  EXPECT_EQ(problem_diff(before, snapshot(env, back), true), "");
  KRV_deletetask(env, &back);
}

}  // namespace
