/*
 * Loads small hand-made problems into a task, has them written as LP text and checks the result.
 * Each problem is held column by column in an Lp, which load turns into task data; a test then
 * sets parameters or task fields directly and calls write_lp. The text is compared literally,
 * searched for fragments, or passed to round_trip, which reads it into a second task and compares
 * the two models. The fixture tests share env, task and the message sinks, so sinks are cleared
 * where a later check counts lines. The allocation test instead builds its own environment on a
 * counting allocator.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "glpsol_run.h"
#include "lp_files.h"
#include "task_fixture.h"

namespace {

using lpfiles::write_lp;

/* A problem given column by column. */
struct Lp {
  std::vector<double> c;
  double cfix = 0.0;
  // One entry per variable, each a list of (row index, value) pairs. An empty list is a variable
  // that is in no linear constraint term.
  std::vector<std::vector<std::pair<int, double>>> cols;
  // The lengths of these two give the number of constraints and of variables, so blc and buc must
  // match bkc, and c, cols, blx and bux must match bkx.
  std::vector<int> bkc, bkx;
  std::vector<double> blc, buc, blx, bux;
  // Either list may stay shorter than its dimension or hold empty strings; the rows and variables
  // concerned then have no name of their own.
  std::vector<std::string> rownames, varnames;
  std::string objname;
};

// Flattens the columns into one index and one value array with a begin and an end offset per
// column. For small() that gives sub = {0, 0}, ptrb = {0, 1} and ptre = {1, 2}. Returns 0, or the
// first nonzero code, after which the remaining names are not put.
int load(KRVenv_t env, KRVtask_t task, const Lp &p) {
  std::vector<int> ptrb, ptre, sub;
  std::vector<double> val;
  for (auto &col : p.cols) {
    ptrb.push_back((int)sub.size());
    for (auto &e : col) {
      sub.push_back(e.first);
      val.push_back(e.second);
    }
    ptre.push_back((int)sub.size());
  }
  // The arrays go to the library as bare pointers, so these two counts are the only lengths it
  // gets.
  const int m = (int)p.bkc.size(), n = (int)p.bkx.size();
  int r = KRV_inputdata(env, task, m, n, m, n, p.c.data(), p.cfix, ptrb.data(), ptre.data(),
                        sub.data(), val.data(), p.bkc.data(), p.blc.data(), p.buc.data(),
                        p.bkx.data(), p.blx.data(), p.bux.data());
  for (int i = 0; !r && i < (int)p.rownames.size(); ++i)
    r = KRV_putname(env, task, KRV_PI_CON, i, p.rownames[i].c_str());
  for (int j = 0; !r && j < (int)p.varnames.size(); ++j)
    r = KRV_putname(env, task, KRV_PI_VAR, j, p.varnames[j].c_str());
  // An empty name is not put at all, which leaves the objective unnamed; LpWriterNamesTheUnnamed
  // relies on that.
  if (!r && !p.objname.empty()) r = KRV_putobjname(env, task, p.objname.c_str());
  return r;
}

const double INF = KRV_INFINITY;

/* min 2x + y, c1: 1 <= x + y <= 4, x >= 0, y <= 10 */
Lp small() {
  Lp p;
  p.c = {2, 1};
  p.cols = {{{0, 1.0}}, {{0, 1.0}}};
  // A ranged row is written as an equation with a slack column: 1 <= x + y <= 4 becomes x + y -
  // RAc1 = 1 with RAc1 between 0 and 4 - 1 = 3.
  p.bkc = {KRV_BK_RA};
  p.blc = {1};
  p.buc = {4};
  p.bkx = {KRV_BK_LO, KRV_BK_UP};
  p.blx = {0, -INF};
  p.bux = {INF, 10};
  p.rownames = {"c1"};
  p.varnames = {"x", "y"};
  p.objname = "obj";
  return p;
}

/* Writes, reads back into a second task and compares. */
std::string round_trip(KRVenv_t env, KRVtask_t task, std::string *text, double tol = 0.0) {
  // The result is empty when both models agree. Otherwise it says which step failed or what
  // differs, so that an EXPECT_EQ against "" prints the reason.
  int r = write_lp(task, text);
  if (r) return "write: " + std::to_string(r);
  KRVtask_t back = nullptr;
  KRV_maketask(env, nullptr, 0, 0, &back);
  // Keeps the reader's output out of the test log. Only one capture of stdout can be open at a
  // time, so it is closed right after the read, before the result is looked at.
  testing::internal::CaptureStdout();
  r = lpfiles::read_lp(back, *text);
  testing::internal::GetCapturedStdout();
  std::string d;
  if (r) {
    d = "read: " + std::to_string(r);
  } else {
    // The text has slack and constant columns that the first task lacks, so b passes through fold,
    // by pointer, before diff compares the two. A message from fold is returned in place of a
    // difference.
    lpfiles::Model a = lpfiles::model_of(task), b = lpfiles::model_of(back);
    d = lpfiles::fold(a, &b);
    if (d.empty()) d = lpfiles::diff(a, b, tol);
  }
  KRV_deletetask(env, &back);
  return d;
}

TEST_F(TaskTest, LpWriterExactText) {
  LineSink log;
  // Linked before the write, so that the section messages of the writer are gathered.
  KRV_linkfunctostream(env, KRV_STREAM_LOG, &log, LineSink::func);
  ASSERT_EQ(load(env, task, small()), 0);
  std::string text;
  ASSERT_EQ(write_lp(task, &text), 0) << err.all();
  // x >= 0 has no line under bounds because that is the default of the LP format. A zero is
  // written in the exponent form, 0e+00.
  EXPECT_EQ(text,
            "\\ Created by KORVA\n"
            "minimize\n"
            " obj: + 2 x + y \n"
            "st\n"
            " c1: + x + y  - RAc1 = 1\n"
            "bounds\n"
            " y <= 10\n"
            " 0e+00 <= RAc1 <= 3\n"
            "end\n"
            "\n");
  // The sink stays linked, so this comparison has to come before the second write below.
  EXPECT_EQ(log.all(),
            "SECTION objective\nSECTION subject to\nSECTION bounds\n"
            "        bounds for slack variables\nSECTION end\n");
  /* maximize, and the reader gives the problem back */
  task->iparval[KRV_IPAR_OBJECTIVE_SENSE] = KRV_OBJECTIVE_SENSE_MAX;
  EXPECT_EQ(round_trip(env, task, &text), "");
  // 28 characters are the 19 of the first line and the 9 of "maximize", line feeds included.
  EXPECT_EQ(text.substr(0, 28), "\\ Created by KORVA\nmaximize\n");
}

// Gives each of seven variables a bound that is written in a different way. Of the values here,
// those of size at least 1 and below 1000 come out in fixed point, such as 2.5, 100 and 999.5; the
// smaller and larger ones take the exponent form, such as 0.125 as 1.25e-01 and 1000 as 1e+03.
TEST_F(TaskTest, LpWriterNumbers) {
  Lp p;
  p.c = {1, 1, 1, 1, 1, 1, 1};
  p.cols = {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}};
  p.bkc = {KRV_BK_LO};
  p.blc = {-3.0};
  p.buc = {INF};
  p.bkx = {KRV_BK_RA, KRV_BK_FX, KRV_BK_UP, KRV_BK_LO, KRV_BK_UP, KRV_BK_UP, KRV_BK_UP};
  p.blx = {-7.25, 0.125, -INF, 1e-7, -INF, -INF, -INF};
  p.bux = {1234.5, 0.125, 2.5, INF, 100, 1000, 999.5};
  // e2 starts like an exponent, so it is the one name here that has to be quoted.
  p.varnames = {"a", "b", "c", "d", "e2", "f", "g"};
  p.rownames = {"r"};
  ASSERT_EQ(load(env, task, p), 0);
  std::string text;
  ASSERT_EQ(write_lp(task, &text), 0) << err.all();
  const std::string bounds = text.substr(text.find("bounds\n"));
  EXPECT_EQ(bounds,
            "bounds\n"
            " -7.25 <= a <= 1.2345e+03\n"
            " b = 1.25e-01\n"
            " c <= 2.5\n"
            " 1e-07 <= d\n"
            " \"e2\" <= 100\n"
            " f <= 1e+03\n"
            " g <= 999.5\n"
            "end\n\n");
  EXPECT_NE(text.find(">= -3\n"), std::string::npos) << text;
  /* fixed point takes the precision parameter, the exponent form does not */
  task->bux[2] = 3.14159;
  // Has 15 digits, of which the exponent form keeps 11: one before the point and ten after it. The
  // precision of 2 set below does not shorten it.
  task->bux[5] = 0.123456789012345;
  task->iparval[KRV_IPAR_WRITE_PRECISION] = 2;
  ASSERT_EQ(write_lp(task, &text), 0);
  EXPECT_NE(text.find(" c <= 3.14\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" f <= 1.2345678901e-01\n"), std::string::npos) << text;
  task->iparval[KRV_IPAR_WRITE_PRECISION] = 0;
  ASSERT_EQ(write_lp(task, &text), 0);
  EXPECT_NE(text.find(" c <= 3\n"), std::string::npos) << text;
  // With no decimals 999.5 rounds up to 1000. Stripping trailing zeros is right only behind a
  // decimal point; done here it would turn 1000 into 1.
  EXPECT_NE(text.find(" g <= 1000\n"), std::string::npos) << "999.5 rounds, no point to strip";
}

TEST_F(TaskTest, LpWriterQuotesNames) {
  Lp p = small();
  // One name needs quotes and the other does not, so the test also sees that quotes are put only
  // where needed.
  p.varnames = {"a b", "x"};
  ASSERT_EQ(load(env, task, p), 0);
  std::string text;
  ASSERT_EQ(write_lp(task, &text), 0);
  EXPECT_NE(text.find(" obj: + 2 \"a b\" + x \n"), std::string::npos) << text;
  EXPECT_EQ(round_trip(env, task, &text), "");
  // Without permission to quote, the blank in "a b" leaves no way to write the name, and the write
  // fails instead of changing it.
  task->iparval[KRV_IPAR_LP_WRITE_QUOTED_NAMES] = 0;
  EXPECT_EQ(write_lp(task, &text), KRV_RES_ERR_LP_INVALID_VAR_NAME);
  EXPECT_EQ(lasterr(), "KORVA Error 1151   -  The variable name 'a b' cannot be written to an "
                       "LP formatted file. \n");
  /* names the reader would take otherwise: a leading digit, point or e, a
   * keyword, a name character outside the reader's set */
  task->iparval[KRV_IPAR_LP_WRITE_QUOTED_NAMES] = 1;
  // Upper case makes no difference: "Ex" is quoted for its leading e just as "e1" is.
  const char *names[] = {"3x", ".x", "e1", "End", "bin", "free", "a:b", "a*b", "a-b",
                         "x[1]", "a^b", "a<b", "a=b", "A+B", "Ex"};
  for (const char *name : names) {
    // Only variable 0 is renamed on each pass, so the second variable and the row keep their names
    // throughout.
    ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, name), 0);
    EXPECT_EQ(round_trip(env, task, &text), "") << name << "\n" << text;
    EXPECT_NE(text.find("\"" + std::string(name) + "\""), std::string::npos) << text;
  }
  // The counterparts that need no quotes: punctuation within the reader's set, a keyword inside a
  // longer word ("bends"), and a point that is not the first character ("x.5").
  const char *plain[] = {"x!#$%&()/,.;?@_'`{}|~", "bends", "x.5", "int"};
  for (const char *name : plain) {
    ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, name), 0);
    EXPECT_EQ(round_trip(env, task, &text), "") << name << "\n" << text;
    EXPECT_NE(text.find("+ 2 " + std::string(name) + " "), std::string::npos) << text;
  }
  /* a double quote, a tab or a backslash (a comment) cannot be read back in
   * any form */
  for (const char *name : {"a\"b", "\"ab", "a\tb", "a\\b"}) {
    ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, name), 0);
    // Cleared on each pass, so that the count below shows exactly one message per refused name.
    err.lines.clear();
    EXPECT_EQ(write_lp(task, &text), KRV_RES_ERR_LP_INVALID_VAR_NAME) << name;
    EXPECT_EQ(err.lines.size(), 1u);
  }
}

TEST_F(TaskTest, LpWriterRefusals) {
  std::string text;
  /* no variables and no constraints */
  EXPECT_EQ(write_lp(task, &text), KRV_RES_ERR_INV_PROBLEM);
  EXPECT_EQ(lasterr(), "KORVA Error 1500   -  Invalid problem type. \n");
  /* a conic task */
  ASSERT_EQ(load(env, task, small()), 0);
  ASSERT_EQ(KRV_putmaxnumcone(env, task, 1), 0);
  const int mem[] = {1, 0};
  ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 2, mem), 0);
  char type[KRV_MAX_STR_LEN];
  // The expected type name is asked from the library, which ties the message check to its wording
  // and not to a copy here.
  KRV_probtypetostr(env, KRV_PROBTYPE_CONIC, type);
  EXPECT_EQ(write_lp(task, &text), KRV_RES_ERR_LP_INCOMPATIBLE);
  EXPECT_EQ(lasterr(), "KORVA Error 1150   -  A problem of type '" + std::string(type) +
                           "' cannot be written to a LP formatted file. \n");
  // Neither refusal hands back a header or part of a section.
  EXPECT_EQ(text, "");
}

TEST_F(TaskTest, LpWriterTermsPerLine) {
  Lp p;
  p.c = {1, 0, 0, 0, 0};
  p.cols = {{{0, 1.0}}, {{0, 2.0}}, {{0, -3.0}}, {{0, 4.0}}, {{0, 1.0}}};
  p.bkc = {KRV_BK_UP};
  p.blc = {-INF};
  p.buc = {7};
  p.bkx.assign(5, KRV_BK_LO);
  p.blx.assign(5, 0.0);
  p.bux.assign(5, INF);
  p.varnames = {"x1", "x2", "x3", "x4", "x5"};
  p.rownames = {"row"};
  p.objname = "obj";
  ASSERT_EQ(load(env, task, p), 0);
  // Five terms at two per line give lines of 2, 2 and 1. With a limit set the row name stands on a
  // line of its own, and the right-hand side follows the last term.
  task->iparval[KRV_IPAR_LP_TERMS_PER_CON_LINE] = 2;
  std::string text;
  ASSERT_EQ(write_lp(task, &text), 0);
  EXPECT_NE(text.find("st\n row:\n   + x1 + 2 x2 \n   - 3 x3 + 4 x4 \n   + x5 <= 7\nbounds\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(round_trip(env, task, &text), "");
  // 0 turns the limit for constraints off again, so that only the objective is split now.
  task->iparval[KRV_IPAR_LP_TERMS_PER_CON_LINE] = 0;
  task->iparval[KRV_IPAR_LP_TERMS_PER_OBJ_LINE] = 1;
  // Gives the objective a second nonzero term. The three variables with cost 0 are left out, so
  // one term per line makes two lines and not five.
  task->c[2] = 5;
  ASSERT_EQ(write_lp(task, &text), 0);
  EXPECT_NE(text.find("minimize\n obj:\n   + x1 \n   + 5 x3 \nst\n"), std::string::npos) << text;
}

TEST_F(TaskTest, LpWriterWrapsLongLines) {
  const int n = 60;
  Lp p;
  for (int j = 0; j < n; ++j) {
    p.c.push_back(j + 1.5);
    // Values such as 1/3 have no finite decimal form: it is written as 3.3333333333e-01, about
    // 3.3e-12 off, which is why the round trip at the end is given a tolerance.
    p.cols.push_back({{0, 1.0 / (j + 1)}});
    p.bkx.push_back(KRV_BK_LO);
    p.blx.push_back(0.0);
    p.bux.push_back(INF);
    p.varnames.push_back("v" + std::to_string(j));
  }
  // A name three times as long as the line width set below. It cannot be split, so its line is
  // allowed to be too long.
  p.varnames[7] = std::string(120, 'q');
  p.bkc = {KRV_BK_FX};
  p.blc = p.buc = {2};
  p.rownames = {"r"};
  ASSERT_EQ(load(env, task, p), 0);
  task->iparval[KRV_IPAR_LP_WRITE_LINE_WIDTH] = 40;
  std::string text;
  ASSERT_EQ(write_lp(task, &text), 0);
  std::istringstream lines(text);
  std::string line;
  int continued = 0;
  while (std::getline(lines, line)) {
    if (line.find(std::string(120, 'q')) != std::string::npos) continue;
    EXPECT_LE(line.size(), 40u) << line;
    // Continuation lines start with three blanks and a sign. The coefficients here are positive,
    // so looking for "+" finds them.
    if (line.compare(0, 5, "   + ") == 0) ++continued;
  }
  EXPECT_GT(continued, 20);
  /* the exponent form keeps 11 digits */
  EXPECT_EQ(round_trip(env, task, &text, 1e-10), "");
}

TEST_F(TaskTest, LpWriterGenericAndStrictNames) {
  Lp p = small();
  p.varnames = {"a very long name", "b"};
  ASSERT_EQ(load(env, task, p), 0);
  // Names are now built from the index, x0, x1 and c0, and the slack follows the generic row name
  // as RAc0. The long name with blanks therefore needs no quotes.
  task->iparval[KRV_IPAR_WRITE_GENERIC_NAMES] = 1;
  std::string text;
  ASSERT_EQ(write_lp(task, &text), 0);
  EXPECT_EQ(text,
            "\\ Created by KORVA\nminimize\n obj: + 2 x0 + x1 \nst\n c0: + x0 + x1  - RAc0 = 1\n"
            "bounds\n x1 <= 10\n 0e+00 <= RAc0 <= 3\nend\n\n");
  task->iparval[KRV_IPAR_WRITE_GENERIC_NAMES] = 0;
  task->iparval[KRV_IPAR_LP_WRITE_STRICT_FORMAT] = 1;
  /* 16 characters are written whole, 17 are reported */
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, "abcdefghijklmnop"), 0);
  ASSERT_EQ(write_lp(task, &text), 0) << err.all();
  EXPECT_NE(text.find("+ 2 abcdefghijklmnop + b"), std::string::npos) << text;
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, "abcdefghijklmnopq"), 0);
  wrn.lines.clear();
  // The warning is the return value of the write, so a caller sees a nonzero code here although no
  // error was reported.
  EXPECT_EQ(write_lp(task, &text), KRV_RES_WRN_NAME_MAX_LEN);
  ASSERT_EQ(wrn.lines.size(), 1u);
  EXPECT_EQ(wrn.lines[0], "KORVA Warning 56     -  A name of length 17 is longer than the buffer "
                          "of length 17 that is supposed to hold it. \n");
  /* a quoted name takes two of the 16 characters */
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, "a b c d e f g h"), 0);
  // 15 characters and two quotes make 17, one too many. The name tried next has 13 and comes to
  // 15, which fits.
  EXPECT_EQ(write_lp(task, &text), KRV_RES_ERR_LP_INVALID_VAR_NAME);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, "a b c d e f g"), 0);
  EXPECT_EQ(write_lp(task, &text), 0);
  /* a quadratic constraint has no strict form */
  const int qi[] = {0};
  const double qv[] = {1.0};
  // qi serves as both row and column index, so the quadratic part is the single entry (0, 0).
  ASSERT_EQ(KRV_putqconk(env, task, 0, 1, qi, qi, qv), 0);
  err.lines.clear();
  EXPECT_EQ(write_lp(task, &text), KRV_RES_ERR_LP_FORMAT);
  // This refusal is told by the return code alone; no message is sent.
  EXPECT_TRUE(err.lines.empty());
}

/* Everything the format has to carry, and the corners where the writer
 * has to take care for the reader to give the problem back. */
TEST_F(TaskTest, LpRoundTripOfAnAwkwardProblem) {
  Lp p;
  /* variables: RAc1 and CFIXVAR collide with generated names, "nowhere"
   * is in no term, "q" only in quadratic terms */
  p.varnames = {"x", "RAc1", "CFIXVAR", "nowhere", "q", "int", "fr", "neg"};
  const int n = (int)p.varnames.size();
  p.c = {1, -2, 0.5, 0, 0, 3, 0, 1e-9};
  p.cfix = -12.75;
  // Leaves the columns not filled below empty, which are those of "nowhere" and "q".
  p.cols.resize(n);
  p.cols[0] = {{0, 1.0}, {1, -1.0}, {4, 2.0}};
  p.cols[1] = {{1, 3.0}};
  p.cols[2] = {{0, 1e10}, {4, -0.001}};
  p.cols[5] = {{1, 1.0}, {2, 7.0}};
  p.cols[6] = {{0, 1.0}};
  p.cols[7] = {{4, 1.0}};
  /* rows: c1 ranged (its slack name RAc1 is a variable), a free row, an
   * empty row, RAc1 ranged too (slack RARAc1) and c5 fixed */
  p.rownames = {"c1", "RAc1", "free row", "empty", "c5"};
  p.bkc = {KRV_BK_RA, KRV_BK_RA, KRV_BK_FR, KRV_BK_UP, KRV_BK_FX};
  p.blc = {-1, 2, -INF, -INF, 0.3};
  p.buc = {1, 2.5, INF, 4, 0.3};
  p.bkx = {KRV_BK_FR, KRV_BK_RA, KRV_BK_FX, KRV_BK_UP, KRV_BK_LO, KRV_BK_RA, KRV_BK_FR,
           KRV_BK_LO};
  p.blx = {-INF, -1, 4, -INF, 0, 0, -INF, -5};
  p.bux = {INF, 1, 4, 6, INF, 10, INF, INF};
  p.objname = "the objective";
  ASSERT_EQ(load(env, task, p), 0);
  // The quadratic terms are (row, column, value) triples from the lower triangle: the column index
  // is never above the row index, here and in the constraint below.
  const int qoi[] = {4, 4, 0}, qoj[] = {4, 0, 0};
  const double qov[] = {2.0, -1.0, 0.5};
  ASSERT_EQ(KRV_putqobj(env, task, 3, qoi, qoj, qov), 0);
  const int qci[] = {4, 7}, qcj[] = {0, 4};
  const double qcv[] = {1.5, -2.0};
  ASSERT_EQ(KRV_putqconk(env, task, 4, 2, qci, qcj, qcv), 0);
  // Set in the order 5, 1, while the general section checked below lists them by index, RAc1
  // before int.
  ASSERT_EQ(KRV_putvartype(env, task, 5, KRV_VAR_TYPE_INT), 0);
  ASSERT_EQ(KRV_putvartype(env, task, 1, KRV_VAR_TYPE_INT), 0);
  task->iparval[KRV_IPAR_OBJECTIVE_SENSE] = KRV_OBJECTIVE_SENSE_MAX;
  task->iparval[KRV_IPAR_WRITE_PRECISION] = 17;
  std::string text;
  // Compared without tolerance, which works because no value here needs more than the 11 digits of
  // the exponent form.
  EXPECT_EQ(round_trip(env, task, &text), "") << text;
  /* the generated names avoid the task's names */
  EXPECT_NE(text.find("- RAc12 = -1"), std::string::npos) << text;
  EXPECT_NE(text.find("- RARAc1 = 2"), std::string::npos) << text;
  EXPECT_NE(text.find("+ CFIXVAR1"), std::string::npos) << text;
  EXPECT_NE(text.find(" CFIXVAR1 = -12.75"), std::string::npos) << text;
  // The zero term keeps a variable that is used nowhere else in the file, at its place among the
  // columns.
  EXPECT_NE(text.find("+ 0e+00 nowhere"), std::string::npos) << text;
  // A row needs at least one term to be written, so the empty one gets 0 times the first variable.
  EXPECT_NE(text.find(" \"empty\": + 0e+00 x <= 4"), std::string::npos) << text;
  EXPECT_NE(text.find("general\n RAc1\n int\n"), std::string::npos) << text;
  /* with generic names and a wide line */
  task->iparval[KRV_IPAR_WRITE_GENERIC_NAMES] = 1;
  ASSERT_EQ(write_lp(task, &text), 0);
  // Generic names such as x1 no longer collide with the generated ones, so no suffix is added.
  EXPECT_NE(text.find("- RAc0 = -1"), std::string::npos) << text;
  EXPECT_NE(text.find("+ CFIXVAR"), std::string::npos) << text;
  KRVtask_t back = nullptr;
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &back), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(lpfiles::read_lp(back, text), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(back->numcon, 5);
  // The three extra columns are the slacks of the two ranged rows and the fixed column that
  // carries the constant. The free row gets no slack.
  EXPECT_EQ(back->numvar, n + 3);
  KRV_deletetask(env, &back);
}

TEST_F(TaskTest, LpWriterNamesTheUnnamed) {
  Lp p = small();
  p.varnames = {"x1", ""};
  p.rownames = {""};
  p.objname = "";
  ASSERT_EQ(load(env, task, p), 0);
  std::string text;
  ASSERT_EQ(write_lp(task, &text), 0);
  // The second variable would be x1 by its index, but that name is taken, so it becomes x1_1. The
  // unnamed row becomes c0, and an unnamed objective is written without a label.
  EXPECT_EQ(text,
            "\\ Created by KORVA\nminimize\n+ 2 x1 + x1_1 \nst\n c0: + x1 + x1_1  - RAc0 = 1\n"
            "bounds\n x1_1 <= 10\n 0e+00 <= RAc0 <= 3\nend\n\n");
  KRVtask_t back = nullptr;
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &back), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(lpfiles::read_lp(back, text), 0);
  testing::internal::GetCapturedStdout();
  // Two variables and the slack RAc0.
  EXPECT_EQ(back->numvar, 3);
  EXPECT_EQ(back->numcon, 1);
  EXPECT_EQ(back->bux[1], 10.0);
  KRV_deletetask(env, &back);
}

TEST_F(TaskTest, LpWriterParameterBlock) {
  ASSERT_EQ(load(env, task, small()), 0);
  task->iparval[KRV_IPAR_WRITE_DATA_PARAM] = 1;
  ASSERT_EQ(KRV_putstrparam(env, task, KRV_SPAR_DATA_FILE_NAME, "some file"), 0);
  std::string text;
  // Each line of the block is either blank or an LP comment, so the reader gives the same problem
  // back as without it.
  EXPECT_EQ(round_trip(env, task, &text), "");
  const size_t end = text.find("end\n");
  ASSERT_NE(end, std::string::npos);
  // Steps over the four characters of "end" and its line feed, to the first line behind the
  // problem.
  std::istringstream lines(text.substr(end + 4));
  std::string line;
  int count = 0;
  std::getline(lines, line);
  EXPECT_EQ(line, "\\");
  std::getline(lines, line);
  EXPECT_EQ(line, "\\BEGIN KORVA");
  while (std::getline(lines, line)) {
    ++count;
    if (!line.empty()) {
      EXPECT_EQ(line[0], '\\') << line;
    }
  }
  // The 2 + 1 at the end are the END line, the bare backslash after it and the blank last line,
  // since the count starts after the BEGIN line.
  EXPECT_EQ(count, 1 + 100 + 1 + 44 + 1 + 12 + 2 + 1) << "the unnamed slots are left out";
  EXPECT_NE(text.find("\n\\KRV_IPAR_WRITE_DATA_PARAM         1                 \n"),
            std::string::npos);
  EXPECT_NE(text.find("\n\\KRV_DPAR_DATA_TOL_AIJ             1.00000000e-12    \n"),
            std::string::npos);
  EXPECT_NE(text.find("\n\\KRV_SPAR_DATA_FILE_NAME           some file\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 14), "\\END KORVA\n\\\n\n");
}

/* The peer reads the file with the slack and the constant column and finds
 * the optimum worked out by hand: min 2x + y + 1.5 subject to x + y in
 * [1, 4], x - y >= -2, x >= 0, y <= 10 is 2.5 at x = 0, y = 1. */
TEST_F(TaskTest, LpWriterFileReadByGlpsol) {
  if (!glpsol::available()) GTEST_SKIP() << "glpsol (glpk-utils) is not installed";
  Lp p = small();
  // The constant becomes a column fixed at 1.5, and the optimum expected below includes it: 2 * 0
  // + 1 + 1.5 = 2.5.
  p.cfix = 1.5;
  p.cols = {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, -1.0}}};
  p.bkc = {KRV_BK_RA, KRV_BK_LO};
  p.blc = {1, -2};
  p.buc = {4, INF};
  p.rownames = {"c1", "c2"};
  ASSERT_EQ(load(env, task, p), 0);
  task->iparval[KRV_IPAR_WRITE_GENERIC_NAMES] = 1;
  std::string text;
  ASSERT_EQ(write_lp(task, &text), 0);
  const std::string path = lpfiles::temp_path("peer.lp");
  lpfiles::write_text(path, text);
  const glpsol::Result res = glpsol::solve(path, lpfiles::temp_path("peer.out"));
  ASSERT_TRUE(res.ran) << text;
  EXPECT_EQ(res.rows, 2);
  EXPECT_EQ(res.cols, 4) << "x, y, the slack of c1 and the constant";
  EXPECT_EQ(res.status, "OPTIMAL");
  EXPECT_NEAR(res.objective, 2.5, 1e-9);
  std::remove(path.c_str());
}

/* The k-th allocation of the write fails until the write succeeds. */
TEST(LpWriteMemory, EveryAllocationFailure) {
  for (long k = 1;; ++k) {
    // Each round starts from a fresh environment and task, so a failed write cannot influence the
    // next one.
    testalloc::reset();
    KRVenv_t env = nullptr;
    KRVtask_t task = nullptr;
    ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, testalloc::alloc,
                          testalloc::release),
              0);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    Lp p = small();
    // One name that needs quotes and one that is missing, so the writer's handling of both is run
    // under failure as well.
    p.varnames = {"a b", ""};
    p.cfix = 2;
    ASSERT_EQ(load(env, task, p), 0);
    const int qi[] = {1}, qj[] = {0};
    const double qv[] = {1.0};
    ASSERT_EQ(KRV_putqobj(env, task, 1, qi, qj, qv), 0);
    ASSERT_EQ(KRV_putqconk(env, task, 0, 1, qi, qj, qv), 0);
    // Looked up before the failure is armed, so that whatever these calls allocate is not counted
    // as part of the write.
    ASSERT_EQ(KRV_getnameindex(env, task, KRV_PI_VAR, "a b", nullptr, nullptr), 0);
    ASSERT_EQ(KRV_getnameindex(env, task, KRV_PI_CON, "c1", nullptr, nullptr), 0);
    std::string text;
    // Counted from the calls made so far: after 200 calls and with k = 3, the 203rd fails, which
    // is the third of the write.
    testalloc::fail_at() = testalloc::calls() + k;
    const int r = write_lp(task, &text);
    // Tells whether the write got as far as the failing allocation. If it did, it must report the
    // lack of space.
    const bool failed = testalloc::calls() >= testalloc::fail_at();
    // Disarmed before the task and the environment are deleted.
    testalloc::fail_at() = 0;
    if (failed)
      EXPECT_EQ(r, KRV_RES_ERR_SPACE) << "allocation " << k;
    else
      EXPECT_EQ(r, 0);
    KRV_deletetask(env, &task);
    KRV_deleteenv(&env);
    // A write that broke off must have released what it had taken.
    ASSERT_EQ(testalloc::live(), 0) << "allocation " << k;
    // The first k beyond the number of allocations in a write ends the loop.
    if (!failed) break;
  }
}

}  // namespace
