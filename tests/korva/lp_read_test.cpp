/*
 * Feeds small LP texts to the reader through a temporary file and checks the task it fills: names,
 * objective, matrix, bounds, types and quadratic terms. Helpers look variables up by name and
 * matrix entries by index, so the expectations can follow the text. Other tests pin the exact
 * error messages with their line numbers, the replacement of an earlier problem and the growth of
 * the task's storage. Several tests read repeatedly into one task, so they also depend on each
 * read starting afresh. The last test makes its own environment with a counting allocator and
 * fails the allocations of a read one by one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lp_files.h"
#include "task_fixture.h"

namespace {

using lpfiles::read_lp;

std::string var(const krvtask *t, int j) { return KRV_nameof(t, KRV_PI_VAR, j); }
std::string con(const krvtask *t, int i) { return KRV_nameof(t, KRV_PI_CON, i); }

// Answers -1 for an unknown name, so a comparison with an expected index fails instead of matching
// variable 0 by chance.
int varindex(KRVenv_t env, KRVtask_t t, const char *name) {
  int found = 0, j = -1;
  KRV_getnameindex(env, t, KRV_PI_VAR, name, &found, &j);
  return found ? j : -1;
}

double aij(KRVenv_t env, KRVtask_t t, int i, int j) {
  // An unlikely start value keeps a failed look-up from passing for a coefficient of 0.
  double v = -99.0;
  EXPECT_EQ(KRV_getaij(env, t, i, j, &v), 0);
  return v;
}

TEST_F(TaskTest, LpReadsTheSmallExample) {
  // The reader prints a line per section to standard output. Capturing ends before the first
  // ASSERT, which could otherwise leave the test with the capture still open.
  testing::internal::CaptureStdout();
  const int r = read_lp(task,
                        "maximize\n"
                        "obj: 2x + 3y\n"
                        "subject to\n"
                        "c1: x + y <= 4\n"
                        "x - y >= -1\n"
                        "bounds\n"
                        "x <= 3\n"
                        "end\n");
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(r, 0) << err.all();
  // The binary/general line appears although the text has no such section.
  EXPECT_EQ(out,
            "SECTION objective\nSECTION subject to\nSECTION bounds\nSECTION binary/general\n");
  ASSERT_EQ(task->numvar, 2);
  ASSERT_EQ(task->numcon, 2);
  EXPECT_EQ(var(task, 0), "x");
  EXPECT_EQ(var(task, 1), "y");
  EXPECT_EQ(con(task, 0), "c1");
  // The second row has no name in the text and is named after its index, counted from 0, hence
  // con1 and not con2.
  EXPECT_EQ(con(task, 1), "con1");
  EXPECT_EQ(std::string(task->namebuf + task->objname), "obj");
  EXPECT_EQ(task->iparval[KRV_IPAR_OBJECTIVE_SENSE], KRV_OBJECTIVE_SENSE_MAX);
  EXPECT_EQ(task->c[0], 2.0);
  EXPECT_EQ(task->c[1], 3.0);
  EXPECT_EQ(aij(env, task, 0, 0), 1.0);
  EXPECT_EQ(aij(env, task, 0, 1), 1.0);
  EXPECT_EQ(aij(env, task, 1, 0), 1.0);
  EXPECT_EQ(aij(env, task, 1, 1), -1.0);
  EXPECT_EQ(task->bkc[0], KRV_BK_UP);
  EXPECT_EQ(task->buc[0], 4.0);
  EXPECT_EQ(task->bkc[1], KRV_BK_LO);
  EXPECT_EQ(task->blc[1], -1.0);
  // An upper bound by itself drops the default lower bound of 0, so x runs from minus infinity to
  // 3, while y, which has no bounds line, keeps [0, infinity).
  EXPECT_EQ(task->bkx[0], KRV_BK_UP);
  EXPECT_EQ(task->bux[0], 3.0);
  EXPECT_EQ(task->blx[0], -KRV_INFINITY);
  EXPECT_EQ(task->bkx[1], KRV_BK_LO);
  EXPECT_EQ(task->blx[1], 0.0);
  EXPECT_TRUE(err.lines.empty()) << err.all();
}

// Packs the awkward cases of the tokenizer into one text: keywords in mixed case, numbers next to
// names that start with a digit or with e, exponents with and without a sign, terms without blanks
// and a comment.
TEST_F(TaskTest, LpTermsCoefficientsAndNames) {
  ASSERT_EQ(read_lp(task,
                    "MINIMIZE cost: x + x + 2 3x - .5 e1x + 1e5 y\n"
                    "  + 1e+05 z - 2.5E-1 \"long name\"\n"
                    "Subject To\n"
                    " r1: 2x + x - x+y>=1\n"
                    "\t x + r2 = 2\n"
                    "s.t.: y <= 3 \\ a comment: + z\n"
                    "End\n"),
            0)
      << err.all();
  ASSERT_EQ(task->numcon, 3);
  EXPECT_EQ(con(task, 0), "r1");
  // In the line x + r2 = 2 no colon follows a name, so r2 is a variable and the row gets its
  // generated name.
  EXPECT_EQ(con(task, 1), "con1");
  // Followed by a colon, s.t. is a row name here and not the keyword that opens the constraints.
  EXPECT_EQ(con(task, 2), "s.t.");
  // Variables are numbered by first appearance. r2 first occurs in the second row, after the six
  // names of the objective, and so gets index 6.
  const int x = varindex(env, task, "x"), x3 = varindex(env, task, "3x"),
            e1x = varindex(env, task, "e1x"), y = varindex(env, task, "y"),
            z = varindex(env, task, "z"), ln = varindex(env, task, "long name"),
            r2 = varindex(env, task, "r2");
  ASSERT_EQ(x, 0);
  ASSERT_EQ(x3, 1) << "2 3x is 2 times the variable 3x";
  ASSERT_EQ(e1x, 2);
  ASSERT_EQ(y, 3);
  ASSERT_EQ(z, 4);
  ASSERT_EQ(ln, 5);
  ASSERT_EQ(r2, 6);
  EXPECT_EQ(std::string(task->namebuf + task->objname), "cost");
  EXPECT_EQ(task->iparval[KRV_IPAR_OBJECTIVE_SENSE], KRV_OBJECTIVE_SENSE_MIN);
  EXPECT_EQ(task->c[x], 2.0) << "repeated objective terms add up";
  EXPECT_EQ(task->c[x3], 2.0);
  EXPECT_EQ(task->c[e1x], -0.5);
  EXPECT_EQ(task->c[y], 100000.0);
  EXPECT_EQ(task->c[z], 100000.0);
  EXPECT_EQ(task->c[ln], -0.25);
  // The row has 2x + x - x, which gives 2 + 1 - 1 = 2.
  EXPECT_EQ(aij(env, task, 0, x), 2.0) << "repeated row terms add up";
  EXPECT_EQ(aij(env, task, 0, y), 1.0);
  EXPECT_EQ(aij(env, task, 1, r2), 1.0);
  EXPECT_EQ(aij(env, task, 1, x), 1.0);
  EXPECT_EQ(task->bkc[1], KRV_BK_FX);
  EXPECT_EQ(task->blc[1], 2.0);
  // z exists because the objective uses it, so the query is valid and answers 0 for an entry that
  // is not there.
  EXPECT_EQ(aij(env, task, 2, z), 0.0) << "the comment holds the term";
  EXPECT_EQ(task->bkc[2], KRV_BK_UP);
}

// Two brackets feed one quadratic objective, and terms on the same pair are summed across them
// with the sign before each bracket.
TEST_F(TaskTest, LpQuadraticBrackets) {
  ASSERT_EQ(read_lp(task,
                    "min\n obj: x + [ 2 x ^ 2 + 3 x * y - y*x + z^2 ] - [ x^2 - y * z ]\n"
                    "st\n q: [x*x] + y <= 1\n end\n"),
            0)
      << err.all();
  const int x = varindex(env, task, "x"), y = varindex(env, task, "y"),
            z = varindex(env, task, "z");
  double v;
  EXPECT_EQ(KRV_getqobjij(env, task, x, x, &v), 0);
  // From 2 x^2 in the first bracket and x^2 in the subtracted one: 2 - 1 = 1. The coefficient
  // comes back as written, without doubling or halving.
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(KRV_getqobjij(env, task, y, x, &v), 0);
  // 3 x*y - y*x gives 3 - 1 = 2.
  EXPECT_EQ(v, 2.0) << "x*y and y*x are one entry";
  EXPECT_EQ(KRV_getqobjij(env, task, z, z, &v), 0);
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(KRV_getqobjij(env, task, z, y, &v), 0);
  // The second bracket holds - y*z and is itself subtracted, so the entry is +1.
  EXPECT_EQ(v, 1.0) << "a minus before the bracket applies inside";
  // The row index is never below the column index, which is why the queries above name the later
  // variable first.
  for (int t = task->qobeg; t < task->qoend; ++t)
    EXPECT_GE(task->qsubi[t], task->qsubj[t]) << "triplets are in the lower triangle";
  // surp starts at the length of the output arrays, four entries. The one term x*x must come back
  // as a single triplet.
  int nz = 0, surp = 4, qi[4], qj[4];
  double qv[4];
  ASSERT_EQ(KRV_getqconk(env, task, 0, 4, &surp, &nz, qi, qj, qv), 0);
  ASSERT_EQ(nz, 1);
  EXPECT_EQ(qi[0], x);
  EXPECT_EQ(qj[0], x);
  EXPECT_EQ(qv[0], 1.0);
}

/* Bounds lines and binary declarations, one variable per case. */
TEST_F(TaskTest, LpBoundsTable) {
  // Each case describes x, variable 0. Its bounds start at [0, infinity) and successive lines
  // intersect: 1..9, 3..12 and x <= 8 leave [3, 8]. A lone upper bound removes the lower 0, free
  // does not undo a bound already given or prevent a later one, and an equality wins over a range
  // whether it comes before or after it.
  struct {
    const char *lines; /* the bounds section and what follows, up to end */
    int bk;
    double bl, bu;
    // 1 after either a binary or a general declaration. Binary also fills in the sides that were
    // not given with 0 and 1, so x <= 0.5 yields [0, 0.5] and 0.5 <= x yields [0.5, 1], while x =
    // 3 stays fixed at 3. General leaves the bounds alone.
    int type;
  } rows[] = {
      {"bounds\n -inf <= x <= 5\n", KRV_BK_UP, -KRV_INFINITY, 5, 0},
      {"bounds\n -infinity <= x\n", KRV_BK_FR, -KRV_INFINITY, KRV_INFINITY, 0},
      {"bounds\n 0 <= x <= 1\nbinary\n x\n", KRV_BK_RA, 0, 1, 1},
      {"bounds\n x <= 4\n x free\n", KRV_BK_UP, -KRV_INFINITY, 4, 0},
      {"bounds\n x free\n x <= 4\n", KRV_BK_UP, -KRV_INFINITY, 4, 0},
      {"bounds\n 2 <= x\n x <= 7\n", KRV_BK_RA, 2, 7, 0},
      {"bounds\n x <= 7\n 2 <= x\n", KRV_BK_RA, 2, 7, 0},
      {"bounds\n 1 <= x <= 9\n 3 <= x <= 12\n x <= 8\n", KRV_BK_RA, 3, 8, 0},
      {"bounds\n 1 <= x\n 3 <= x\n", KRV_BK_LO, 3, KRV_INFINITY, 0},
      {"bounds\n 1 <= x <= 9\n x = 4\n", KRV_BK_FX, 4, 4, 0},
      {"bounds\n x = +inf -4\n 1 <= x <= 9\n", KRV_BK_FX, -4, -4, 0},
      {"bounds\n 3 <= x <= 3\n", KRV_BK_FX, 3, 3, 0},
      {"bounds\n -2 <= x <= +inf\n", KRV_BK_LO, -2, KRV_INFINITY, 0},
      {"bounds\n -1e1 <= x <= -2.5e+0\n", KRV_BK_RA, -10, -2.5, 0},
      {"binary x\n", KRV_BK_RA, 0, 1, 1},
      {"bounds\n x <= 0.5\nbin\n x\n", KRV_BK_RA, 0, 0.5, 1},
      {"bounds\n 0.5 <= x\nbinaries\n x\n", KRV_BK_RA, 0.5, 1, 1},
      {"bounds\n x = 3\nbinary\n x\n", KRV_BK_FX, 3, 3, 1},
      {"general\n x\n", KRV_BK_LO, 0, KRV_INFINITY, 1},
      {"generals w x\nbounds\n", KRV_BK_LO, 0, KRV_INFINITY, 1},
      {"bounds\n w <= 3\n x <= 2\n", KRV_BK_UP, -KRV_INFINITY, 2, 0},
      {"bounds\n 1 <= x\n <= 6\n", KRV_BK_RA, 1, 6, 0},
      {"", KRV_BK_LO, 0, KRV_INFINITY, 0},
  };
  // The cases share one task, so a bound or type left over from the previous read would show up in
  // the next case.
  for (auto &row : rows) {
    // x stands in the objective alone and y in the row too, so x gets index 0 and no constraint
    // touches the bounds under test.
    const std::string text = std::string("min\n obj: x + y\nst\n y >= 1\n") + row.lines + "end\n";
    ASSERT_EQ(read_lp(task, text), 0) << text << err.all();
    // w occurs in some cases in the bounds or general section and nowhere else. It has to be
    // skipped without an error and without a third variable.
    ASSERT_EQ(task->numvar, 2) << text << "a name known from no expression creates nothing";
    EXPECT_EQ(task->bkx[0], row.bk) << text;
    EXPECT_EQ(task->blx[0], row.bl) << text;
    EXPECT_EQ(task->bux[0], row.bu) << text;
    // Starts at a value that is no type, so a query that fails cannot look like the 0 of a
    // continuous variable.
    int type = -1;
    KRV_getvartype(env, task, 0, &type);
    EXPECT_EQ(type, row.type) << text;
    // y has no bounds line in any case, so a change here would mean that a bound was applied to
    // the wrong variable.
    EXPECT_EQ(task->bkx[1], KRV_BK_LO) << text;
  }
  EXPECT_TRUE(err.lines.empty()) << err.all();
}

/* Syntax errors: code 1153 with the line number, then the detail line. */
TEST_F(TaskTest, LpSyntaxErrors) {
  struct {
    const char *text;
    int line;
    // The message, then the text of the line and a newline. A line read with its own newline
    // therefore ends in two, while the last line of a file without one, or a line cut at a
    // comment, ends in one. The comparison is literal, spelling included, so a reworded message in
    // the reader has to be changed here too.
    const char *detail;
  } rows[] = {
      {"min\n obj: x\nst\n c: x <= 1\n", 4, "Expected a variable name in line\n\n"},
      {"min\n obj: x\nst\n c: x <= 1\nend", 5, "Expected a number in line\nend\n"},
      {"min\n obj: x\nst\n c: x <= 1\nbounds\n x > 3\nend\n", 6,
       "Expected keyword 'free' in line\n x > 3\n\n"},
      {"minimize\\ sense\n obj: x\nst\n c: x <= 1\nend\n", 1,
       "Expected objective sense (min or max) in line\nminimize\n"},
      {"min\n obj: x\nsubject  to\n c: x <= 1\nend\n", 3,
       "Expected 'subj to' (or similar) in line\nsubject  to\n\n"},
      {"min\n obj: e1\nst\n c: x <= 1\nend\n", 2, "Expected a number in line\n obj: e1\n\n"},
      {"min\n obj: x + [ x ^ 3 ]\nst\n c: x <= 1\nend\n", 2,
       "Expected a variable in line\n obj: x + [ x ^ 3 ]\n\n"},
      {"min\n obj: x + [ x y ]\nst\n c: x <= 1\nend\n", 2,
       "Expected either '*' or '^' in line\n obj: x + [ x y ]\n\n"},
      {"min\n obj: x\nst\n c: x =< 1\nend\n", 4,
       "Expected '<', '>', '=' (or similar) in line\n c: x =< 1\n\n"},
      {"min\n obj: x\nst\n c: x <= y\nend\n", 4, "Expected a number in line\n c: x <= y\n\n"},
      {"min\n obj: x\nst\n c: x <= 1\nbounds\n x <= +inf\nend\n", 6,
       "Expected a number in line\n x <= +inf\n\n"},
      {"min\n obj: x\nst\n c: x <= 1\nbounds\n 2 x\nend\n", 6,
       "Expected '<' or '<=' in line\n 2 x\n\n"},
      {"min\n obj: x\nst\n c: x <= 1\nbounds\n 2 <= <= x\nend\n", 6,
       "Expected a varaible name in line\n 2 <= <= x\n\n"},
      {"min\n obj: x\nst\n c: x <= 1\nbounds\n <= x\nend\n", 6,
       "Expected a variable name in line\n <= x\n\n"},
      {"min\n obj: x + \"a\tb\"\nst\n c: x <= 1\nend\n", 2,
       "Expected a variable name in line\n obj: x + \"a\tb\"\n\n"},
      {"min\n obj: x\nst\n c: x <= 1\ngeneral\n x *\nend\n", 6,
       "Expected a variable name in line\n x *\n\n"},
      /* numbers beyond the range of a double: an infinite coefficient or
       * bound could not be written back */
      {"min\n obj: 1e999 x\nst\n c: x <= 1\nend\n", 2,
       "Expected a number in line\n obj: 1e999 x\n\n"},
      {"min\n obj: x + [ 2e308 x ^ 2 ]\nst\n c: x <= 1\nend\n", 2,
       "Expected a number in line\n obj: x + [ 2e308 x ^ 2 ]\n\n"},
      {"min\n obj: x\nst\n c: x <= -1e400\nend\n", 4,
       "Expected a number in line\n c: x <= -1e400\n\n"},
      {"min\n obj: x\nst\n c: x <= 1\nbounds\n 1e999 <= x\nend\n", 6,
       "Expected a number in line\n 1e999 <= x\n\n"},
      /* terms of one variable or pair whose sum leaves that range */
      {"min\n obj: 1e308 x + 1e308 x\nst\n c: x <= 1\nend\n", 2,
       "Expected a number in line\n obj: 1e308 x + 1e308 x\n\n"},
      {"min\n obj: x\nst\n c: 1e308 x\n + 1e308 x <= 1\nend\n", 5,
       "Expected a number in line\n + 1e308 x <= 1\n\n"},
      {"min\n obj: x + [ 1e308 x * y + 1e308 y * x ]\nst\n c: x <= 1\nend\n", 2,
       "Expected a number in line\n obj: x + [ 1e308 x * y + 1e308 y * x ]\n\n"},
  };
  for (auto &row : rows) {
    // err.all() joins the lines gathered so far, so those of the previous case must go first. The
    // task itself is reused after a failed read, which must not disturb the next one.
    err.lines.clear();
    EXPECT_EQ(read_lp(task, row.text), KRV_RES_ERR_LP_FORMAT) << row.text;
    // The numbered message and the detail come as one text, and equality with the whole also shows
    // that nothing else was logged.
    EXPECT_EQ(err.all(), "KORVA Error 1153   -  Syntax error in LP file at line number: '" +
                             std::to_string(row.line) + "'. \n" + row.detail)
        << row.text;
  }
}

// Inside quotes, blanks and colons belong to the name: "c:d" is one variable and not a row label c
// followed by d. Quoted names work for the objective, rows and variables, and again in the bounds
// and general sections.
TEST_F(TaskTest, LpQuotedNames) {
  ASSERT_EQ(read_lp(task,
                    "min\n \"the obj\": \"a b\" + 2 \"c:d\"\nst\n \"row 1\": \"a b\" >= 1\n"
                    "bounds\n \"a b\" <= 5\ngeneral \"c:d\"\nend\n"),
            0)
      << err.all();
  EXPECT_EQ(std::string(task->namebuf + task->objname), "the obj");
  EXPECT_EQ(var(task, 0), "a b");
  EXPECT_EQ(var(task, 1), "c:d");
  EXPECT_EQ(con(task, 0), "row 1");
  EXPECT_EQ(task->bux[0], 5.0);
  EXPECT_EQ(task->vartype[1], 1);
  /* with quoting off a double quote is no name character */
  task->iparval[KRV_IPAR_LP_READ_QUOTED_NAMES] = 0;
  err.lines.clear();
  // The same kind of text now fails as a syntax error at the quote, which shows that the parameter
  // is consulted on each read.
  EXPECT_EQ(read_lp(task, "min\n obj: \"a\"\nst\n c: x >= 1\nend\n"), KRV_RES_ERR_LP_FORMAT);
  EXPECT_EQ(err.all(),
            "KORVA Error 1153   -  Syntax error in LP file at line number: '2'. \n"
            "Expected a variable name in line\n obj: \"a\"\n\n");
  /* an empty quoted name is refused by the look-up */
  task->iparval[KRV_IPAR_LP_READ_QUOTED_NAMES] = 1;
  err.lines.clear();
  // The code differs from the syntax error on purpose of the check: the quotes parse, and the
  // empty name is turned down afterwards.
  EXPECT_EQ(read_lp(task, "min\n obj: \"\"\nst\n c: x >= 1\nend\n"), KRV_RES_ERR_NULL_NAME);
}

// The first row claims con1 explicitly. The second has no name, and its index 1 generates con1 as
// well, so the clash arises from a text that never repeats a name.
TEST_F(TaskTest, LpDuplicateConstraintName) {
  EXPECT_EQ(read_lp(task, "min\n obj: x\nst\n con1: x >= 1\n x <= 4\nend\n"),
            KRV_RES_ERR_DUP_NAME);
  EXPECT_EQ(lasterr(), "KORVA Error 1071   -  Name 'con1' is already assigned for an item "
                       "KRV_PI_CON. \n");
}

TEST_F(TaskTest, LpLongLinesAndGrowth) {
  /* one line far beyond the line width, and more rows and variables than
   * the initial capacities */
  task->iparval[KRV_IPAR_READ_CON] = 1;
  // With room for one row, one variable and one matrix entry at the start, the 700 rows, 700
  // variables and 1400 entries force the storage to grow while the file is being read.
  task->iparval[KRV_IPAR_READ_VAR] = 1;
  task->iparval[KRV_IPAR_READ_ANZ] = 1;
  const int n = 700;
  std::string text = "max\n obj:";
  // Coefficient j + 1 belongs to variable j, so an entry lost or moved during growth changes a
  // value that is checked below.
  for (int j = 0; j < n; ++j) text += " + " + std::to_string(j + 1) + " longvariablename" + std::to_string(j);
  text += "\nst\n";
  // Row i holds variable i minus its successor, and the modulus closes the ring: row 699 subtracts
  // variable 0. Each row also has its own right-hand side, i.
  for (int i = 0; i < n; ++i)
    text += " c" + std::to_string(i) + ": longvariablename" + std::to_string(i) + " - longvariablename" +
            std::to_string((i + 1) % n) + " <= " + std::to_string(i) + "\n";
  text += "end\n";
  // Guards the test itself. The search starts past the newline after max, so it finds the end of
  // the objective line, which has to lie beyond 16384 characters.
  ASSERT_GT(text.find('\n', 10), 1024u * 16);
  ASSERT_EQ(read_lp(task, text), 0) << err.all();
  ASSERT_EQ(task->numvar, n);
  ASSERT_EQ(task->numcon, n);
  for (int j = 0; j < n; ++j) {
    ASSERT_EQ(var(task, j), "longvariablename" + std::to_string(j));
    ASSERT_EQ(task->c[j], j + 1.0);
  }
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(aij(env, task, i, i), 1.0);
    ASSERT_EQ(aij(env, task, i, (i + 1) % n), -1.0);
    ASSERT_EQ(task->buc[i], (double)i);
  }
}

// The first problem is larger in both directions, so leftover variables or rows would raise the
// counts. Row r appears in both texts, and the second read succeeds only if the old names are
// forgotten as well.
TEST_F(TaskTest, LpReadReplacesTheProblem) {
  ASSERT_EQ(read_lp(task, "min\n obj: a + b + c\nst\n r: a + b + c >= 1\n r2: a <= 1\nend\n"), 0);
  ASSERT_EQ(read_lp(task, "max\n z: x\nst\n r: x <= 2\nend\n"), 0);
  EXPECT_EQ(task->numvar, 1);
  EXPECT_EQ(task->numcon, 1);
  EXPECT_EQ(var(task, 0), "x");
  EXPECT_EQ(task->iparval[KRV_IPAR_OBJECTIVE_SENSE], 1);
}

/* The k-th allocation of the read fails, for k = 1, 2, ... until the read
 * succeeds: each failure answers 1051 and no block outlives the task. */
TEST(LpReadMemory, EveryAllocationFailure) {
  // The file is written once and read again in each round, so the rounds differ in the failing
  // allocation alone.
  const std::string path = lpfiles::temp_path("in.lp");
  lpfiles::write_text(path,
                      "max\n obj: 2x + 3y + [ x * y ]\nst\n c1: x + y + [ y ^ 2 ] <= 4\n"
                      " x - y >= -1\nbounds\n x <= 3\ngeneral y\nend\n");
  // The loop has no upper limit of its own; it ends at the first round whose read finishes before
  // its k-th allocation.
  for (long k = 1;; ++k) {
    testalloc::reset();
    KRVenv_t env = nullptr;
    KRVtask_t task = nullptr;
    // The environment gets the counting allocator, so what it and its task allocate is counted and
    // can be made to fail.
    ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, testalloc::alloc,
                          testalloc::release),
              0);
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &task), 0);
    sysfile *f = nullptr;
    ASSERT_EQ(KRV_fopen(task, path.c_str(), 1, 1, -1, &f), 0);
    // Armed after the environment, the task and the file exist, so the count starts with the read.
    // If 40 calls were made so far, k = 3 makes the 43rd fail.
    testalloc::fail_at() = testalloc::calls() + k;
    testing::internal::CaptureStdout();
    const int r = KRV_readlpfile(task, f);
    testing::internal::GetCapturedStdout();
    // Has to be evaluated before fail_at is cleared in the next statement, as it compares the two
    // counters.
    const bool failed = testalloc::calls() >= testalloc::fail_at();
    // Disarmed before the file is closed and the task deleted, so that the clean-up cannot run
    // into the planned failure.
    testalloc::fail_at() = 0;
    KRV_fclose(&f);
    /* a name map that cannot be built is replaced by a search: such a
     * failure still reads the whole file */
    if (failed && r != 0) {
      EXPECT_EQ(r, KRV_RES_ERR_SPACE) << "allocation " << k;
    } else {
      // Reached when the failure was tolerated or never came. Both must give the full problem, so
      // a read that quietly drops part of the file fails here.
      EXPECT_EQ(r, 0) << "allocation " << k;
      EXPECT_EQ(task->numvar, 2);
      EXPECT_EQ(task->numcon, 2);
      EXPECT_EQ(task->bux[0], 3.0);
      // The objective's single x * y term; the y ^ 2 of row c1 is kept in a range of its own and
      // does not count.
      EXPECT_EQ(task->qoend - task->qobeg, 1);
    }
    KRV_deletetask(env, &task);
    KRV_deleteenv(&env);
    // Checked after the task and the environment are gone, when each block they took must have
    // been returned. The assertion ends the test at the first k that leaks.
    ASSERT_EQ(testalloc::live(), 0) << "allocation " << k;
    // A round without a failure means that k has passed the last allocation of the read, so each
    // of them has had its turn.
    if (!failed) break;
  }
  std::remove(path.c_str());
}

}  // namespace
