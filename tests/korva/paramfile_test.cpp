/*
 * Checks that a parameter file written by KRV_writeparamfile is read back by KRV_readparamfile
 * with the same values, and fixes the text format between them. The reader takes its path from a
 * string parameter of the task, so each read stores the path first. Lines count between BEGIN
 * KORVA and END KORVA, each with a name and a value, and % starts a comment. A bad line ends the
 * reading with its code, and values set before it stay. Results are checked in the task's arrays
 * and in the collected messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "lp_files.h"
#include "task_fixture.h"

namespace {

using lpfiles::read_text;
using lpfiles::temp_path;
using lpfiles::write_text;

/* Reads text as a parameter file into task. */
int read_params(KRVenv_t env, KRVtask_t task, const std::string &text) {
  const std::string path = temp_path("par.txt");
  write_text(path, text);
  // The task keeps this path after the file is removed below, so another read has to store a new
  // one.
  KRV_putstrparam(env, task, KRV_SPAR_PARAM_READ_FILE_NAME, path.c_str());
  const int r = KRV_readparamfile(env, task);
  std::remove(path.c_str());
  return r;
}

/* A value of parameter i other than its default that the bounds allow. */
int other_int(const krvenv *e, int i) {
  const int def = e->ipardef[i], lo = e->iparlow[i], hi = e->iparupr[i];
  // The kind decides which bounds count, so an entry for a bound that is not in force is never
  // relied on. With both in force the upper bound is taken unless it is the default itself; with
  // one, the value moves 3 away from that bound.
  switch (e->iparkind[i]) {
    case KRV_PARKIND_BOTH: return def == hi ? lo : hi;
    case KRV_PARKIND_LOW: return def + 3;
    case KRV_PARKIND_UPR: return def - 3;
    default: return def + 7;
  }
}

/* ... and one exact in the nine digits of the writer. */
double other_double(const krvenv *e, int i) {
  const double def = e->dpardef[i], lo = e->dparlow[i], hi = e->dparupr[i];
  const int kind = (int)e->dparkind[i];
  // Candidates are tried in order and the first that fits is returned. For a default of 0 the
  // first two are 0 again and are skipped, and 1.5 is next, if the bounds allow it.
  for (double v : {def * 4.0, def / 4.0, def + 1.5, 0.3125, -2.75e-3, 123456.789, lo, hi}) {
    if (v == def || !std::isfinite(v)) continue;
    if ((kind == KRV_PARKIND_LOW || kind == KRV_PARKIND_BOTH) && v < lo) continue;
    if ((kind == KRV_PARKIND_UPR || kind == KRV_PARKIND_BOTH) && v > hi) continue;
    char text[64];
    // The writer prints nine significant digits, so a value has to survive that text unchanged or
    // the round trip could not be compared exactly. 123456.789 becomes 1.23456789e+05 and reads
    // back the same.
    snprintf(text, sizeof text, "%.8e", v);
    if (std::strtod(text, nullptr) == v) return v;
  }
  // Marks the test as failed without stopping it; the default is returned because the function
  // needs a result.
  ADD_FAILURE() << "no test value for double parameter " << i;
  return def;
}

// Moves the parameters off their defaults, writes them and reads the file into a second task. A
// parameter lost on the way would show up as a default there.
TEST_F(TaskTest, ParamFileRoundTrip) {
  const krvenv *e = task->env;
  for (int i = 0; i < KRV_IPAR_MAX; ++i)
    if (e->iparnam[i][0]) {
      // Unnamed slots are left out, since without a name there is nothing to write or find in a
      // file.
      ASSERT_EQ(KRV_putintparam(env, task, i, other_int(e, i)), 0) << i;
    }
  for (int i = 0; i < KRV_DPAR_MAX; ++i)
    ASSERT_EQ(KRV_putdouparam(env, task, i, other_double(e, i)), 0) << i;
  for (int i = 0; i < KRV_SPAR_MAX; ++i) {
    // The read path stays empty here because the second task needs that parameter for its own
    // path, and it is left out of the comparison below. The doubled blank in the other values
    // shows that inner blanks are kept.
    const std::string v = i == KRV_SPAR_PARAM_READ_FILE_NAME ? "" : "value  with blanks " + std::to_string(i);
    ASSERT_EQ(KRV_putstrparam(env, task, i, v.c_str()), 0);
  }
  const std::string path = temp_path("all.par");
  msg.lines.clear();
  ASSERT_EQ(KRV_writeparamfile(env, task, path.c_str()), 0);
  ASSERT_EQ(msg.lines.size(), 3u);
  EXPECT_EQ(msg.lines[0], "Writing par file - " + path + "\n");
  // The first 20 characters are the fixed part, "done writing. Time: "; the time after it varies.
  EXPECT_EQ(msg.lines[1].substr(0, 20), "done writing. Time: ");
  EXPECT_EQ(msg.lines[2], "\n");

  KRVtask_t fresh = nullptr;
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &fresh), 0);
  ASSERT_EQ(KRV_putstrparam(env, fresh, KRV_SPAR_PARAM_READ_FILE_NAME, path.c_str()), 0);
  msg.lines.clear();
  EXPECT_EQ(KRV_readparamfile(env, fresh), 0) << err.all();
  ASSERT_EQ(msg.lines.size(), 3u);
  EXPECT_EQ(msg.lines[0], "Reading par file - " + path + "\n");
  EXPECT_EQ(msg.lines[1].substr(0, 20), "done reading. Time: ");
  for (int i = 0; i < KRV_IPAR_MAX; ++i)
    if (e->iparnam[i][0]) {
      EXPECT_EQ(fresh->iparval[i], task->iparval[i]) << e->iparnam[i];
    }
  for (int i = 0; i < KRV_DPAR_MAX; ++i)
    EXPECT_EQ(fresh->dparval[i], task->dparval[i]) << e->dparnam[i];
  for (int i = 0; i < KRV_SPAR_MAX; ++i) {
    if (i == KRV_SPAR_PARAM_READ_FILE_NAME) continue;
    EXPECT_STREQ(fresh->sparval[i], task->sparval[i]) << e->sparnam[i];
  }
  KRV_deletetask(env, &fresh);
  std::remove(path.c_str());
}

// Fixes the exact layout of a written file, which people and other programs may read.
TEST_F(TaskTest, ParamFileLayout) {
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 4), 0);
  ASSERT_EQ(KRV_putdouparam(env, task, KRV_DPAR_OPTIMIZER_MAX_TIME, -0.5), 0);
  ASSERT_EQ(KRV_putstrparam(env, task, KRV_SPAR_DATA_FILE_NAME, "x y.mps"), 0);
  const std::string path = temp_path("layout.par");
  /* the name comes from the parameter when the argument is empty */
  ASSERT_EQ(KRV_putstrparam(env, task, KRV_SPAR_PARAM_WRITE_FILE_NAME, path.c_str()), 0);
  ASSERT_EQ(KRV_writeparamfile(env, task, ""), 0);
  const std::string text = read_text(path);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u + 100 + 1 + 44 + 1 + 12 + 2);
  EXPECT_EQ(lines[0], "BEGIN KORVA");
  EXPECT_EQ(lines[1], "");
  // Values start in one common column, and numbers are filled up with trailing blanks. Strings
  // further down are not, as the added blanks could be taken for part of the value.
  EXPECT_EQ(lines[2], "KRV_IPAR_NUM_PROCESSORS           4                 ");
  EXPECT_EQ(lines[102], "");
  EXPECT_EQ(lines[103 + KRV_DPAR_OPTIMIZER_MAX_TIME],
            "KRV_DPAR_OPTIMIZER_MAX_TIME       -5.00000000e-01   ");
  EXPECT_EQ(lines[147], "");
  EXPECT_EQ(lines[148 + KRV_SPAR_DATA_FILE_NAME], "KRV_SPAR_DATA_FILE_NAME           x y.mps");
  EXPECT_EQ(lines[148 + KRV_SPAR_STAT_FILE_NAME], "KRV_SPAR_STAT_FILE_NAME           ");
  EXPECT_EQ(lines[160], "");
  EXPECT_EQ(lines[161], "END KORVA");
  // getline drops the final newline, so the end of the text is checked here on the raw file.
  EXPECT_EQ(text.substr(text.size() - 12), "\n\nEND KORVA\n");
  for (const std::string &l : lines) EXPECT_EQ(l.find("KRV_IPAR_ "), std::string::npos);
  std::remove(path.c_str());
}

TEST_F(TaskTest, ParamFileLines) {
  // One file gathers the special cases: text outside the begin and end lines, junk after the begin
  // marker, indented lines, comments with and without a blank before the %, an empty line, a
  // carriage return, and a string name without a value.
  const int r = read_params(env, task,
                            "junk before\n"
                            "BEGIN KORVA junk after\n"
                            "  KRV_IPAR_OPTIMIZER KRV_OPTIMIZER_INTPNT % c\n"
                            "KRV_DPAR_OPTIMIZER_MAX_TIME 100 % comment\n"
                            "% KRV_DPAR_UPPER_OBJ_CUT 100\n"
                            "   %KRV_DPAR_LOWER_OBJ_CUT 100\n"
                            "\n"
                            "KRV_SPAR_STAT_FILE_NAME   a file  name   % and a comment\r\n"
                            "KRV_SPAR_DATA_FILE_NAME\n"
                            "KRV_IPAR_BI_PRINT_LEVEL 7%\n"
                            "END KORVA\n"
                            "KRV_IPAR_INTPNT_PRINT_LEVEL 9\n");
  EXPECT_EQ(r, 0) << err.all();
  EXPECT_EQ(task->iparval[KRV_IPAR_OPTIMIZER], KRV_OPTIMIZER_INTPNT);
  EXPECT_EQ(task->iparval[KRV_IPAR_OPTIMIZER], 1);
  EXPECT_EQ(task->dparval[KRV_DPAR_OPTIMIZER_MAX_TIME], 100.0);
  EXPECT_EQ(task->dparval[KRV_DPAR_UPPER_OBJ_CUT], task->env->dpardef[KRV_DPAR_UPPER_OBJ_CUT]);
  EXPECT_EQ(task->dparval[KRV_DPAR_LOWER_OBJ_CUT], task->env->dpardef[KRV_DPAR_LOWER_OBJ_CUT]);
  // Blanks around the value, the comment and the carriage return are cut off, while the two blanks
  // inside stay.
  EXPECT_STREQ(task->sparval[KRV_SPAR_STAT_FILE_NAME], "a file  name");
  EXPECT_STREQ(task->sparval[KRV_SPAR_DATA_FILE_NAME], "");
  EXPECT_EQ(task->iparval[KRV_IPAR_BI_PRINT_LEVEL], 7);
  // The line after END KORVA is not read, so the default is still there and not 9.
  EXPECT_EQ(task->iparval[KRV_IPAR_INTPNT_PRINT_LEVEL], task->env->ipardef[KRV_IPAR_INTPNT_PRINT_LEVEL]);
  /* no begin line: nothing is set; no end line: read to the end */
  EXPECT_EQ(read_params(env, task, "KRV_IPAR_BI_PRINT_LEVEL 3\n"), 0);
  // The 7 comes from the first file; the 3 in the file without a begin line was ignored.
  EXPECT_EQ(task->iparval[KRV_IPAR_BI_PRINT_LEVEL], 7);
  // The last line has neither a newline nor an end line after it, and still counts.
  EXPECT_EQ(read_params(env, task, "BEGIN KORVA\nKRV_IPAR_BI_PRINT_LEVEL 3"), 0);
  EXPECT_EQ(task->iparval[KRV_IPAR_BI_PRINT_LEVEL], 3);
}

TEST_F(TaskTest, ParamFileErrors) {
  // Each row is a bad line, the code expected from the reader and the complete message.
  struct {
    const char *line;
    int code;
    const char *message;
  } rows[] = {
      {"krv_ipar_bi_print_level 2", KRV_RES_ERR_PARAM_NAME,
       "KORVA Error 1205   -  The parameter name 'krv_ipar_bi_print_level' is invalid. \n"},
      {"KRV_IPAR_BI_PRINT_LEVEL 2.5", KRV_RES_ERR_PARAM_VALUE_STR,
       "KORVA Error 1217   -  The parameter value string '2.5' for parameter KRV_IPAR_BI_PRINT_LEVEL is "
       "incorrect. \n"},
      {"KRV_IPAR_BI_PRINT_LEVEL 2 3", KRV_RES_ERR_PARAM_VALUE_STR,
       "KORVA Error 1217   -  The parameter value string '2 3' for parameter KRV_IPAR_BI_PRINT_LEVEL is "
       "incorrect. \n"},
      {"KRV_IPAR_BI_PRINT_LEVEL", KRV_RES_ERR_PARAM_VALUE_STR,
       "KORVA Error 1217   -  The parameter value string '' for parameter KRV_IPAR_BI_PRINT_LEVEL is "
       "incorrect. \n"},
      {"KRV_DPAR_OPTIMIZER_MAX_TIME 1e3x", KRV_RES_ERR_PARAM_VALUE_STR,
       "KORVA Error 1217   -  The parameter value string '1e3x' for parameter "
       "KRV_DPAR_OPTIMIZER_MAX_TIME is incorrect. \n"},
      {"KRV_IPAR_OPTIMIZER 9", KRV_RES_ERR_PARAM_IS_TOO_LARGE,
       "KORVA Error 1215   -  The parameter value 9 is too large for parameter "
       "'KRV_IPAR_OPTIMIZER'. \n"},
  };
  for (auto &row : rows) {
    err.lines.clear();
    // Both markers start at 0, so the 4 before and the 5 after the bad line can be told from old
    // values.
    task->iparval[KRV_IPAR_SIM_PRINT_LEVEL] = 0;
    task->iparval[KRV_IPAR_INTPNT_PRINT_LEVEL] = 0;
    const std::string text = std::string("BEGIN KORVA\nKRV_IPAR_SIM_PRINT_LEVEL 4\n") + row.line +
                             "\nKRV_IPAR_INTPNT_PRINT_LEVEL 5\nEND KORVA\n";
    EXPECT_EQ(read_params(env, task, text), row.code) << row.line;
    // Compares the whole error text, so a second message would fail as well.
    EXPECT_EQ(err.all(), row.message) << row.line;
    EXPECT_EQ(task->iparval[KRV_IPAR_SIM_PRINT_LEVEL], 4) << "earlier lines keep their values";
    EXPECT_EQ(task->iparval[KRV_IPAR_INTPNT_PRINT_LEVEL], 0) << "the bad line ends the reading";
  }
}

// Lines are not limited to a fixed length: a value of 3000 characters and 2000 trailing blanks
// both pass through whole.
TEST_F(TaskTest, ParamFileLongLines) {
  const std::string value(3000, 'v');
  std::string text = "BEGIN KORVA\nKRV_SPAR_STAT_FILE_NAME " + value + "\n";
  text += "KRV_IPAR_BI_PRINT_LEVEL 2" + std::string(2000, ' ') + "\nEND KORVA\n";
  EXPECT_EQ(read_params(env, task, text), 0);
  EXPECT_EQ(task->sparval[KRV_SPAR_STAT_FILE_NAME], value);
  EXPECT_EQ(task->iparval[KRV_IPAR_BI_PRINT_LEVEL], 2);
  /* a word far out on the line is still part of the value */
  text = "BEGIN KORVA\nKRV_IPAR_BI_PRINT_LEVEL 3" + std::string(2000, ' ') + "x\nEND KORVA\n";
  // If the line were cut before the x, 3 would be accepted. The word is seen, the line refused,
  // and the value stays 2.
  EXPECT_EQ(read_params(env, task, text), KRV_RES_ERR_PARAM_VALUE_STR);
  EXPECT_EQ(task->iparval[KRV_IPAR_BI_PRINT_LEVEL], 2);
}

TEST_F(TaskTest, ParamFileMissingOrUnnamed) {
  // The directory does not exist, so opening fails for reading and for writing alike.
  const std::string missing = ::testing::TempDir() + "korva_no_such_dir/x.par";
  ASSERT_EQ(KRV_putstrparam(env, task, KRV_SPAR_PARAM_READ_FILE_NAME, missing.c_str()), 0);
  // A file that cannot be opened for reading is a warning, and the closing time line still
  // follows. The same path in the writer below gives an error.
  EXPECT_EQ(KRV_readparamfile(env, task), KRV_RES_WRN_OPEN_PARAM_FILE);
  ASSERT_EQ(wrn.lines.size(), 1u);
  EXPECT_EQ(wrn.lines[0],
            "KORVA Warning 50     -  Could not open the parameter file '" + missing + "'. \n");
  ASSERT_EQ(msg.lines.size(), 3u);
  EXPECT_EQ(msg.lines[0], "Reading par file - " + missing + "\n");
  EXPECT_EQ(msg.lines[1], "done reading. Time: 0.00\n");
  /* an empty name reads nothing */
  msg.lines.clear();
  ASSERT_EQ(KRV_putstrparam(env, task, KRV_SPAR_PARAM_READ_FILE_NAME, ""), 0);
  EXPECT_EQ(KRV_readparamfile(env, task), 0);
  // One line fewer than above, because without a name there is no "Reading par file" line.
  ASSERT_EQ(msg.lines.size(), 2u);
  EXPECT_EQ(msg.lines[0], "done reading. Time: 0.00\n");
  EXPECT_EQ(msg.lines[1], "\n");
  /* a file that cannot be made */
  msg.lines.clear();
  err.lines.clear();
  EXPECT_EQ(KRV_writeparamfile(env, task, missing.c_str()), KRV_RES_ERR_FILE_OPEN);
  EXPECT_EQ(err.all(), "KORVA Error 1052   -  An error occurred while opening file '" + missing +
                           "'. \n");
  ASSERT_EQ(msg.lines.size(), 3u);
  EXPECT_EQ(msg.lines[1].substr(0, 20), "done writing. Time: ");
  /* a full device */
  if (FILE *f = fopen("/dev/full", "w")) {
    // Runs just where this device exists. Opening it succeeds but writing to it fails, so the
    // write error is reached rather than the open error.
    fclose(f);
    EXPECT_EQ(KRV_writeparamfile(env, task, "/dev/full"), KRV_RES_ERR_FILE_WRITE);
  }
  EXPECT_EQ(KRV_writeparamfile(env, nullptr, "x"), KRV_RES_ERR_NULL_TASK);
  EXPECT_EQ(KRV_readparamfile(env, nullptr), KRV_RES_ERR_NULL_TASK);
}

}  // namespace
