/* MPS reader: the semantics of rows, ranges, bounds, markers and entries
 * in one fixture read in every layout; quadratic sections and cones; every
 * error with its text and line; the task after a failed read; the
 * Maros-Meszaros and conic sets. */
#include <set>

#include "data_check.h"
#include "korva/korvaio.h"
#include "mps_support.h"
#include "task_fixture.h"

namespace {

using namespace mpstest;

// Bounds are compared with EXPECT_EQ, so the expected infinity has to be the very value the reader
// stores, not a HUGE_VAL of the platform.
constexpr double INF = KRV_INFINITY;

/* A data line with its fields in the fixed columns. */
std::string dl(const std::string &f1, const std::string &f2, const std::string &f3 = "",
               const std::string &f4 = "", const std::string &f5 = "",
               const std::string &f6 = "") {
  // Fills up with blanks but does not cut: a field longer than its width pushes the following
  // fields to the right, out of their columns.
  auto pad = [](const std::string &s, size_t w) { return s.size() < w ? s + std::string(w - s.size(), ' ') : s; };
  // The widths put field 1 in columns 2-3, field 2 in 5-12, field 3 in 15-22, field 4 in 25-36,
  // field 5 in 40-47 and field 6 from 50 on, the fixed MPS layout. The free layout reads the same
  // text by its blanks.
  std::string s = " " + pad(f1, 2) + " " + pad(f2, 8) + "  " + pad(f3, 8) + "  " + pad(f4, 12) +
                  "   " + pad(f5, 8) + "  " + f6;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // With trailing blanks gone, the text equals what error_cases expects in the report, e.g.
  // dl("X", "r1") gives " X  r1".
  return s + "\n";
}

// Reads go into the fixture's task unless a test passes its own. One test may read several times
// into the same task, so the message, warning and error collectors keep growing until the test
// clears their lines.
class MpsRead : public TaskTest, protected TempFiles {
 protected:
  /* Reads text as an MPS file into task. */
  int read_text_file(const std::string &text, KRVtask_t into = nullptr) {
    // The number of paths so far goes into the name, so a second file of the same test becomes
    // in1.mps and does not overwrite in0.mps.
    paths.push_back(temp_path("in" + std::to_string(paths.size()) + ".mps"));
    write_text(paths.back(), text);
    // The last argument is 0 for plain text; the tests that read .gz files pass 1.
    return KRV_readmpsdata(into ? into : task, paths.back().c_str(), 0);
  }
  int read_fixture(const char *name) {
    return KRV_readmpsdata(task, (std::string(KORVA_TEST_DATA) + "/" + name).c_str(), 0);
  }
  int iinf(int item) {
    // The return code is not looked at; an item that is not written comes back as -1, which no
    // test expects.
    int v = -1;
    KRV_getintinf(env, task, item, &v);
    return v;
  }
  /* The task holds no problem data at all. */
  void expect_empty() {
    // The counts and the objective's triplet range are read from the task itself, and the names
    // through the API, so leftovers of an earlier problem show up in either place.
    EXPECT_EQ(task->numcon, 0);
    EXPECT_EQ(task->numvar, 0);
    EXPECT_EQ(task->numcone, 0);
    EXPECT_EQ(task->qoend - task->qobeg, 0);
    int len = -1;
    // len starts at -1 so that a call which writes nothing does not pass as length 0.
    KRV_getmaxnamelen(env, task, &len);
    EXPECT_EQ(len, 0);
    KRV_gettaskname(env, task, 0, &len, nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(storage_fault(task), "");
  }
};

// An expected constraint after the read: its bound key and the bounds that RHS and RANGES together
// yield.
struct RowCase {
  const char *name;
  int bk;
  double lo, up;
};
// An expected variable: bound key and bounds after the BOUNDS lines, integer mark (0 or 1) and
// objective coefficient.
struct ColCase {
  const char *name;
  int bk;
  double lo, up;
  int integer;
  double c;
};

// The entries stand in file order with the N rows left out, and expect_semantics matches them by
// index. With RHS b and range R, a G row becomes [b, b+|R|] and an L row [b-|R|, b]. For an E row
// the sign of R picks the side: 4 with 2 gives [4, 6], 7 with -2 gives [5, 7]. A width of 1e-9 is
// too small to stay a range, so lfix is fixed at 2.
const RowCase semantic_rows[] = {
    {"g1", KRV_BK_RA, 2, 5},      /* G row, RHS 2, RANGES 3 */
    {"e1", KRV_BK_RA, 4, 6},      /* E row, RHS 4, RANGES 2 */
    {"e2", KRV_BK_RA, 5, 7},      /* E row, RHS 7, RANGES -2 */
    {"l1", KRV_BK_RA, 6, 10},     /* L row, RHS 10, RANGES -4 */
    {"g0", KRV_BK_LO, 0, INF},    /* G row without RHS */
    {"e0", KRV_BK_FX, 0, 0},      /* E row without RHS */
    {"lfix", KRV_BK_FX, 2, 2},    /* RHS 2, RANGES 1e-9 */
    {"g2", KRV_BK_RA, 1, 6},      /* RANGES 5; a second RANGES line is ignored */
};

// Bound lines act in file order on a start of [0, inf). An integer column gets [0, 1] only if it
// has no bound line: xj with UI 2.5 rounds down to [0, 2], and xk with LI 2.5 rounds up to 3 and
// has no upper bound. A value of 1e30 counts as infinite (xv, xw). A negative UP leaves the lower
// bound at 0, so xu has its bounds crossed.
const ColCase semantic_cols[] = {
    {"xa", KRV_BK_LO, 0, INF, 0, 1.0},     {"xb", KRV_BK_LO, 0, INF, 0, 0.0},
    {"xc", KRV_BK_LO, 0, INF, 0, -2.5},    {"xd", KRV_BK_LO, 0, INF, 0, 0.0},
    {"xe", KRV_BK_LO, 0, INF, 0, 0.0},     /* a line with the name only */
    {"xi", KRV_BK_RA, 0, 1, 1, 0.0},       /* integer block, no bounds */
    {"xj", KRV_BK_RA, 0, 2, 1, 0.0},       /* UI 2.5 */
    {"xk", KRV_BK_LO, 3, INF, 1, 0.0},     /* LI 2.5 */
    {"xm", KRV_BK_RA, 0, 4, 0, 0.0},       /* UP 4 */
    {"xn", KRV_BK_UP, -INF, 4, 0, 0.0},    /* UP 4, MI */
    {"xp", KRV_BK_RA, 0, 1, 1, 1.0},       /* BV */
    {"xq", KRV_BK_FR, -INF, INF, 0, 1.0},  /* FR */
    {"xr", KRV_BK_FR, -INF, INF, 0, 1.0},  /* MI on LO */
    {"xs", KRV_BK_FR, -INF, INF, 0, 1.0},  /* MI, UP 3, PL */
    {"xt", KRV_BK_FX, 2.5, 2.5, 0, 1.0},   /* FX */
    {"xu", KRV_BK_RA, 0, -2, 0, 1.0},      /* UP -2 on LO */
    {"xv", KRV_BK_FR, -INF, INF, 0, 1.0},  /* MI, UP 4, UP 1e30 */
    {"xw", KRV_BK_LO, 0, INF, 0, 1.0},     /* UP 1e30 on LO */
};

/* (row, column) names and values of the entries of A. */
const std::map<std::pair<std::string, std::string>, double> semantic_a = {
    {{"g1", "xa"}, 3.0},  /* two entries summed */
    {{"e1", "xb"}, 1.0},  /* and 1D-13 in e2 dropped */
    {{"l1", "xc"}, 0.5},  {{"g0", "xd"}, -1.0}, {{"e0", "xi"}, 1.0},
    {{"lfix", "xj"}, 1.0}, {{"g2", "xk"}, 1.0}, {{"g2", "xm"}, 1.0}, {{"g2", "xn"}, 1.0},
};

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this function but not the
// calling test, which goes on to its next check; how names the layout and width in the messages.
void expect_semantics(const Problem &p, const std::string &how) {
  // Both sizes are asserted before the loops because the loops index the tables of 8 rows and 18
  // columns with them.
  ASSERT_EQ(p.m, 8) << how;
  ASSERT_EQ(p.n, 18) << how;
  for (int i = 0; i < p.m; ++i) {
    const RowCase &r = semantic_rows[i];
    EXPECT_EQ(p.conname[i], r.name) << how;
    EXPECT_EQ(p.bkc[i], r.bk) << how << " row " << r.name;
    // The comparison is exact, without a tolerance: lfix has to come out as 2 on both sides, not
    // as 2 - 1e-9.
    EXPECT_EQ(p.blc[i], r.lo) << how << " row " << r.name;
    EXPECT_EQ(p.buc[i], r.up) << how << " row " << r.name;
  }
  for (int j = 0; j < p.n; ++j) {
    const ColCase &c = semantic_cols[j];
    EXPECT_EQ(p.varname[j], c.name) << how;
    EXPECT_EQ(p.bkx[j], c.bk) << how << " column " << c.name;
    EXPECT_EQ(p.blx[j], c.lo) << how << " column " << c.name;
    EXPECT_EQ(p.bux[j], c.up) << how << " column " << c.name;
    EXPECT_EQ(p.type[j], c.integer) << how << " column " << c.name;
    EXPECT_EQ(p.c[j], c.c) << how << " column " << c.name;
  }
  // Indices are turned into names first, so the expected map does not depend on where the rows
  // land once the N rows are gone. Comparing whole maps also catches surplus entries, such as the
  // tiny one of e2 and xb.
  std::map<std::pair<std::string, std::string>, double> a;
  for (const auto &e : p.a) a[{p.conname[e.first.first], p.varname[e.first.second]}] = e.second;
  EXPECT_EQ(a, semantic_a) << how;
  // The constant is minus the RHS of the objective row, here an RHS of 5.
  EXPECT_EQ(p.cfix, -5.0) << how;
  EXPECT_EQ(p.taskname, "SEMANT") << how;
  EXPECT_EQ(p.objname, "obj") << how;
}

TEST_F(MpsRead, SemanticsTableInEveryLayout) {
  const int modes[] = {KRV_MPS_FORMAT_STRICT, KRV_MPS_FORMAT_RELAXED, KRV_MPS_FORMAT_FREE};
  // Three layouts times two widths make six reads of one file into one task. A width of 8 is
  // shorter than an ordinary data line, so the result must not hang on the width given.
  for (int mode : modes)
    for (int width : {1024, 8}) {
      const std::string how = "layout " + std::to_string(mode) + " width " + std::to_string(width);
      // Without this, got would also hold the "Using" lines of the earlier passes and the
      // comparison would fail from the second pass on.
      msg.lines.clear();
      ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_MPS_FORMAT, mode), 0);
      ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_MPS_WIDTH, width), 0);
      ASSERT_EQ(read_fixture("mps_semantics.mps"), 0) << how << ": " << lasterr();
      expect_semantics(snapshot(env, task), how);
      EXPECT_EQ(storage_fault(task), "") << how;
      const std::vector<std::string> using_lines = {
          "Using 'obj' as objective vector\n", "Using 'rhs' as rhs vector\n",
          "Using 'rng' as range vector\n", "Using 'bnd' as bound vector\n"};
      std::vector<std::string> got;
      for (const std::string &l : msg.lines)
        if (l.rfind("Using", 0) == 0) got.push_back(l);
      // Comparing the vectors checks the order and that each name is announced once, not merely
      // that the lines occur.
      EXPECT_EQ(got, using_lines) << how;
      // The information item counts the rows of the file: the 8 kept ones plus the N rows obj and
      // n2.
      EXPECT_EQ(iinf(KRV_IINF_RD_NUMCON), 10);
      EXPECT_EQ(iinf(KRV_IINF_RD_NUMVAR), 18);
      // xi, xj, xk and xp.
      EXPECT_EQ(iinf(KRV_IINF_RD_NUMINTVAR), 4);
      // Counted after duplicates are summed and tiny values dropped, but with the N rows: 9
      // entries of semantic_a, 10 nonzero objective coefficients and the entry of xj in n2 make
      // 20.
      EXPECT_EQ(iinf(KRV_IINF_RD_NUMANZ), 20);
      EXPECT_EQ(iinf(KRV_IINF_RD_NUMQSEC), 0);
      EXPECT_EQ(iinf(KRV_IINF_RD_PROTYPE), KRV_PROBTYPE_LO);
    }
}

TEST_F(MpsRead, FreeRowsKeptOnRequest) {
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_KEEP_FREE_CON, 1), 0);
  ASSERT_EQ(read_fixture("mps_semantics.mps"), 0) << lasterr();
  const Problem p = snapshot(env, task);
  ASSERT_EQ(p.m, 10);
  // Kept N rows stay at their place in the file, so the other rows shift: obj is row 0, g1 moves
  // to 1, and n2 stands at 7 between e0 and lfix.
  EXPECT_EQ(p.conname[0], "obj");
  EXPECT_EQ(p.bkc[0], KRV_BK_FR);
  EXPECT_EQ(p.conname[7], "n2");
  EXPECT_EQ(p.bkc[7], KRV_BK_FR);
  /* the objective row's entries stay in A and also give c */
  EXPECT_EQ(p.c[0], 1.0);
  // at() throws when the entry is missing, which fails the test too.
  EXPECT_EQ(p.a.at({0, 0}), 1.0);
  EXPECT_EQ(p.a.at({7, 6}), 1.0); /* xj in n2 */
  // Keeping the objective as a row does not stop its RHS from going into the constant.
  EXPECT_EQ(p.cfix, -5.0);
  EXPECT_EQ(storage_fault(task), "");
}

// Turning the marks off changes the type of the columns alone; the bounds that an integer block or
// a UI or LI line implies are rounded as before.
TEST_F(MpsRead, IntegerMarksOnlyOnRequest) {
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MPS_READ_KEEP_INT, 0), 0);
  ASSERT_EQ(read_fixture("mps_semantics.mps"), 0) << lasterr();
  const Problem p = snapshot(env, task);
  for (int j = 0; j < p.n; ++j) EXPECT_EQ(p.type[j], 0);
  /* the integer bounds still apply */
  EXPECT_EQ(p.bux[6], 2.0);
  // Columns 6 and 7 are xj and xk, whose 2.5 is rounded down to 2 and up to 3.
  EXPECT_EQ(p.blx[7], 3.0);
}

TEST_F(MpsRead, CapacitiesAreTheCountsAndTheReserves) {
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_ADD_CON, 5), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_ADD_VAR, 7), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_ADD_ANZ, 11), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_ADD_QNZ, 13), 0);
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_ADD_CONE, 3), 0);
  ASSERT_EQ(read_fixture("mps_quadcone.mps"), 0) << lasterr();
  // The count is that of the ROWS section, objective included: the file has 3 constraints and one
  // N row, so 4 + 5 = 9 although the N row is dropped. This capacity of 9 is also the last term of
  // the expected maxnumanz.
  EXPECT_EQ(task->maxnumcon, 4 + 5);
  EXPECT_EQ(task->maxnumvar, 7 + 7);
  EXPECT_EQ(task->maxnumcone, 2 + 3);
  // The 5 are the 3 quadratic terms of the objective and the 2 of the first constraint.
  EXPECT_EQ(task->maxnumqnz, 5 + 13);
  /* the row names of COLUMNS lines, plus one element per constraint */
  EXPECT_EQ(task->maxnumanz, 9 + 11 + 9);
}

TEST_F(MpsRead, QuadraticSectionsAndCones) {
  for (int mode : {KRV_MPS_FORMAT_STRICT, KRV_MPS_FORMAT_RELAXED, KRV_MPS_FORMAT_FREE}) {
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_MPS_FORMAT, mode), 0);
    ASSERT_EQ(read_fixture("mps_quadcone.mps"), 0) << lasterr();
    const Problem p = snapshot(env, task);
    ASSERT_EQ(p.m, 3);
    ASSERT_EQ(p.n, 7);
    EXPECT_EQ(p.objname, "cost");
    // Entries are keyed (row, column), and the off-diagonal term appears once, at (1, 0); it is
    // not mirrored to (0, 1).
    EXPECT_EQ(p.qo, (Entries{{{0, 0}, 2.0}, {{1, 0}, 0.5}, {{1, 1}, 1.0}}));
    EXPECT_EQ(p.qc[0], (Entries{{{0, 0}, 1.0}, {{2, 1}, -0.25}}));
    EXPECT_TRUE(p.qc[1].empty());
    ASSERT_EQ(p.cones.size(), 2u);
    EXPECT_EQ(p.cones[0].type, KRV_CT_QUAD);
    EXPECT_EQ(p.cones[0].par, 0.0);
    EXPECT_EQ(p.cones[0].members, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(p.cones[1].type, KRV_CT_RQUAD);
    EXPECT_EQ(p.cones[1].par, 1.5);
    // The vector comparison is order-sensitive: members keep the order of the file, here with
    // column 1 last, and are not sorted by index.
    EXPECT_EQ(p.cones[1].members, (std::vector<int>{5, 6, 1}));
    EXPECT_EQ(p.conename, (std::vector<std::string>{"k1", "kr"}));
    // Two sections, one for the objective and one for the first constraint.
    EXPECT_EQ(iinf(KRV_IINF_RD_NUMQSEC), 2);
    EXPECT_EQ(iinf(KRV_IINF_RD_NUMQNZ), 5);
    int probtype = -1;
    KRV_getprobtype(env, task, &probtype);
    // No fixed type is expected here; the item recorded during the read has to agree with what the
    // task reports afterwards.
    EXPECT_EQ(iinf(KRV_IINF_RD_PROTYPE), probtype);
    EXPECT_EQ(storage_fault(task), "");
  }
  /* the triplets keep the orientation of the file */
  ASSERT_EQ(task->qoend - task->qobeg, 3);
  // The objective's terms lie in the shared triplet arrays from qobeg up to but not including
  // qoend, so indices are taken relative to qobeg. The task still holds the problem of the last
  // pass, the free layout.
  EXPECT_EQ(task->qsubi[task->qobeg + 1], 1);
  EXPECT_EQ(task->qsubj[task->qobeg + 1], 0);
}

TEST_F(MpsRead, QuadraticReadModes) {
  struct Case {
    int mode;
    Entries qo, qc0;
    const char *warning; /* "" for none */
  };
  // Diagonal terms fall to both dropping modes. Of the objective's terms (0,0), (1,0) and (1,1),
  // DROP_LOWER removes 3, while DROP_UPPER removes the two diagonal ones and keeps (1,0). The
  // expected counts are those of the objective alone; the constraint's terms are not added to
  // them.
  const Case cases[] = {
      {KRV_Q_READ_DROP_LOWER, {}, {}, "'3' nonzero element(s) are dropped"},
      {KRV_Q_READ_DROP_UPPER, {{{1, 0}, 0.5}}, {{{2, 1}, -0.25}}, "'2' nonzero element(s) are dropped"},
      {KRV_Q_READ_ADD, {{{0, 0}, 2.0}, {{1, 0}, 0.5}, {{1, 1}, 1.0}}, {{{0, 0}, 1.0}, {{2, 1}, -0.25}}, ""},
  };
  for (const Case &c : cases) {
    // The last case expects no warning 201, so the warnings of the two cases before it must be
    // gone.
    wrn.lines.clear();
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_Q_MODE, c.mode), 0);
    ASSERT_EQ(read_fixture("mps_quadcone.mps"), 0) << lasterr();
    const Problem p = snapshot(env, task);
    EXPECT_EQ(p.qo, c.qo) << c.mode;
    EXPECT_EQ(p.qc[0], c.qc0) << c.mode;
    /* the count is of the terms before the mode's filter */
    EXPECT_EQ(iinf(KRV_IINF_RD_NUMQNZ), 5);
    const std::string all = wrn.all();
    if (c.warning[0]) {
      EXPECT_NE(all.find("KORVA Warning 201"), std::string::npos) << all;
      EXPECT_NE(all.find(c.warning), std::string::npos) << all;
    } else {
      EXPECT_EQ(all.find("201"), std::string::npos) << all;
    }
  }
}

TEST_F(MpsRead, LargeBoundsAreReported) {
  // The limit applies to the magnitude, so -3e7 is reported as well as 2e6. The 5e9 stands on an
  // FR line, which ignores its value field, and must not be mentioned.
  const std::string text = std::string("NAME\nROWS\n") + dl("N", "obj") + dl("G", "r1") +
                           "COLUMNS\n" + dl("", "x1", "r1", "1") + "RHS\n" +
                           dl("", "rhs", "r1", "2e6") + "BOUNDS\n" + dl("UP", "bnd", "x1", "-3e7") +
                           dl("FR", "bnd", "x1", "5e9") + "ENDATA\n";
  ASSERT_EQ(read_text_file(text), 0) << lasterr();
  const std::string all = wrn.all();
  // The index in parentheses is the row's place in the file: r1 is 1 because obj is 0, although r1
  // becomes constraint 0 of the task.
  EXPECT_NE(all.find("KORVA Warning 51     -  A large bound of value  2.0e+06 has been specified "
                     "for constraint 'r1' (1). "),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("-3.0e+07 has been specified for variable 'x1' (0)"), std::string::npos)
      << all;
  /* no warning for the types that take no value */
  EXPECT_EQ(all.find("5.0e+09"), std::string::npos) << all;
}

TEST_F(MpsRead, ProgressLineOfTheColumns) {
  ASSERT_EQ(read_fixture("mps_semantics.mps"), 0);
  bool seen = false;
  // 22 counts the entries as they stand in the file: the 20 of RD_NUMANZ, plus one for the pair
  // summed into (g1, xa) and one for the dropped 1D-13. Only the start of the line is compared;
  // what follows "in " is left open.
  for (const std::string &l : msg.lines)
    seen = seen || l.rfind("Read 22 number of A nonzeros in ", 0) == 0;
  EXPECT_TRUE(seen) << msg.all();
}

/* A failing file, what the error stream must show, and the line of fault:
 * its number and text, or 0 when no line is printed. */
struct ErrorCase {
  // Label shown when the case fails.
  const char *what;
  std::string text;
  int code;
  // Starts and ends with the blanks of the printed message, since the whole line is compared.
  const char *message;
  // Counted from 1 at the top of text. With 0 the test also demands that nothing follows the
  // message line.
  int line;
  // Empty means that the echoed line is not compared, though it must still be printed when line is
  // not 0.
  const char *linetext;
};

const std::string head = std::string("NAME          BAD\nROWS\n") + dl("N", "obj") + dl("G", "r1") + dl("L", "r2");
const std::string cols = std::string("COLUMNS\n") + dl("", "x1", "obj", "1", "r1", "1") + dl("", "x2", "r2", "1");

// In the overflow cases the single numbers fit a double and just their sum does not: 1e308 + 1e308
// = 2e308 lies above the largest double, about 1.8e308. The sum arises from repeated entries, from
// RHS plus range, or from x1*x2 and x2*x1 naming the same quadratic term. The quadratic sum is
// reported without a line.
const ErrorCase error_cases[] = {
    {"ROWS after COLUMNS", head + cols + "ROWS\n" + "ENDATA\n", 1115,
     " Section 'ROWS' was not expected. ", 9, "ROWS"},
    {"QSECTION before COLUMNS", head + "QSECTION      r1\nENDATA\n", 1115,
     " Section 'QSECTION' was not expected. ", 0, ""},
    {"unknown row", head + "COLUMNS\n" + dl("", "x1", "zz", "1") + "ENDATA\n", 1105,
     " 'zz' is an undefined constraint name. ", 7, "    x1        zz        1"},
    {"split column", head + cols + dl("", "x1", "r2", "1") + "ENDATA\n", 1111,
     " The variable 'x1' was splitted. ", 9, "    x1        r2        1"},
    {"no ENDATA", head + cols, 1100, " An error occurred while reading a MPS file. ", 9, ""},
    {"no N row", "ROWS\n" + dl("G", "r1") + "COLUMNS\nENDATA\n", 1110, " No objective was defined. ",
     0, ""},
    {"bad number", head + "COLUMNS\n" + dl("", "x1", "r1", "1.0.0") + "ENDATA\n", 1101,
     " Field number 4 is invalid. ", 7, "    x1        r1        1.0.0"},
    {"no section keyword", head + "OBJSENSE\n    MAX\nENDATA\n", 1109,
     " An invalid section name was used. ", 6, "OBJSENSE"},
    {"marker inside a block",
     head + "COLUMNS\n" + dl("", "M", "'MARKER'", "", "'INTORG'") + dl("", "M", "'MARKER'", "", "'INTORG'") +
         "ENDATA\n",
     1102, " An invalid marker has been specified in the MPS file. ", 8, ""},
    {"empty RHS row", head + cols + "RHS\n" + dl("", "rhs", "", "5") + "ENDATA\n", 1103,
     " An empty constraint name is used in a MPS file. ", 10, ""},
    {"empty column name", head + "COLUMNS\n" + dl("", "", "r1", "1") + "ENDATA\n", 1104,
     " An empty variable name is used in a MPS file. ", 7, ""},
    {"unknown column", head + cols + "BOUNDS\n" + dl("UP", "bnd", "x9", "1") + "ENDATA\n", 1106,
     " 'x9' is an undefined variable name. ", 10, ""},
    {"row type", "ROWS\n" + dl("N", "obj") + dl("X", "r1") + "ENDATA\n", 1107,
     " 'X' is an invalid constraint key for constraint 'r1'. ", 3, " X  r1"},
    {"bound type", head + cols + "BOUNDS\n" + dl("XX", "bnd", "x1", "1") + "ENDATA\n", 1108,
     " 'XX' is an invalid bound key. ", 10, ""},
    {"row twice", head + dl("E", "r1") + "ENDATA\n", 1112,
     " The constraint name 'r1' was specified multiple times in the ROWS section. ", 6, ""},
    {"two QUADOBJ", head + cols + "QUADOBJ\n" + dl("", "x1", "x1", "1") + "QUADOBJ\n" + "ENDATA\n",
     1113, " Multiple QSECTIONs are specified for a constraint 'obj'. ", 11, "QUADOBJ"},
    {"cone name twice",
     head + cols + "CSECTION      k1        0.0            QUAD\n" + dl("", "x1") +
         "CSECTION      k1        0.0            QUAD\n" + "ENDATA\n",
     1116, " Multiple CSECTIONs are given the name 'k1'. ", 11, ""},
    {"cone type", head + cols + "CSECTION      k1        0.0            CUBE\n" + "ENDATA\n", 1117,
     " 'CUBE' is an invalid cone type in a CSECTION. ", 9, ""},
    {"column in two cones",
     head + cols + "CSECTION      k1        0.0            QUAD\n" + dl("", "x1") +
         "CSECTION      k2        0.0            QUAD\n" + dl("", "x1") + "ENDATA\n",
     1118, " Variable 'x1' is specified to be member of CSECTION 'k2' and CSECTION 'k1'. ", 12, ""},
    {"column twice in a cone",
     head + cols + "CSECTION      k1        0.0            QUAD\n" + dl("", "x1") + dl("", "x1") +
         "ENDATA\n",
     1119, " Variable 'x1' is repeated in CSECTION 'k1'. ", 11, ""},
    {"entry without a row name", head + "COLUMNS\n" + dl("", "x1", "", "1") + "ENDATA\n", 1070,
     " An all blank name has been specified. ", 0, ""},
    {"field 1 in QUADOBJ", head + cols + "QUADOBJ\n" + dl("XY", "x1", "x1", "1") + "ENDATA\n", 1108,
     " 'XY' is an invalid bound key. ", 10, ""},
    {"row named like a marker", "ROWS\n" + dl("N", "obj") + dl("G", "'MARKER'") + "ENDATA\n", 1101,
     " Field number 2 is invalid. ", 3, ""},
    /* values beyond the range of a double: no number text gives them back */
    {"infinite number text", head + "COLUMNS\n" + dl("", "x1", "r1", "inf") + "ENDATA\n", 1101,
     " Field number 4 is invalid. ", 7, "    x1        r1        inf"},
    {"entries adding beyond a double",
     head + "COLUMNS\n" + dl("", "x1", "r1", "1e308", "r1", "1e308") + "ENDATA\n", 1101,
     " Field number 6 is invalid. ", 7, ""},
    {"range beyond a double",
     head + cols + "RHS\n" + dl("", "rhs", "r1", "1e308") + "RANGES\n" + dl("", "rng", "r1", "1e308") +
         "ENDATA\n",
     1101, " Field number 4 is invalid. ", 12, ""},
    {"quadratic terms adding beyond a double",
     head + cols + "QUADOBJ\n" + dl("", "x1", "x2", "1e308") + dl("", "x2", "x1", "1e308") +
         "ENDATA\n",
     1101, " Field number 4 is invalid. ", 0, ""},
};

TEST_F(MpsRead, ErrorsWithTheirTextsAndLines) {
  for (const ErrorCase &c : error_cases) {
    /* a problem with names, cones and quadratic terms first */
    ASSERT_EQ(read_fixture("mps_quadcone.mps"), 0) << lasterr();
    err.lines.clear();
    EXPECT_EQ(read_text_file(c.text), c.code) << c.what;
    char expect[1024];
    // The code is padded to 6 characters, so 1115 prints as "KORVA Error 1115   -  Section ...";
    // the second blank after the dash comes from the message.
    snprintf(expect, sizeof expect, "KORVA Error %-6d - %s\n", c.code, c.message);
    ASSERT_FALSE(err.lines.empty()) << c.what;
    EXPECT_EQ(err.lines[0], expect) << c.what;
    if (c.line) {
      ASSERT_EQ(err.lines.size(), 3u) << c.what << "\n" << err.all();
      EXPECT_EQ(err.lines[1], "The error occured at line(" + std::to_string(c.line) + "):\n")
          << c.what;
      if (c.linetext[0]) {
        EXPECT_EQ(err.lines[2], std::string(c.linetext) + "\n") << c.what;
      }
    } else {
      EXPECT_EQ(err.lines.size(), 1u) << c.what << "\n" << err.all();
    }
    // A failure in the content wipes the task: neither the quadcone problem read before nor the
    // part of the bad file read so far may remain.
    expect_empty();
  }
}

TEST_F(MpsRead, MissingFileLeavesTheTask) {
  ASSERT_EQ(read_fixture("mps_quadcone.mps"), 0);
  const Problem before = snapshot(env, task);
  const std::string missing = temp_path("missing.mps");
  err.lines.clear();
  // Unlike an error in the content, a file that cannot be opened is noticed before the old problem
  // is cleared, so the task keeps it.
  EXPECT_EQ(KRV_readmpsdata(task, missing.c_str(), 0), KRV_RES_ERR_FILE_OPEN);
  ASSERT_EQ(err.lines.size(), 1u);
  EXPECT_EQ(err.lines[0], "KORVA Error 1052   -  An error occurred while opening file '" + missing +
                              "'. \n");
  // A null name takes the same path as a missing file and gives the same code. The comparison
  // below covers both failed reads.
  EXPECT_EQ(KRV_readmpsdata(task, nullptr, 0), KRV_RES_ERR_FILE_OPEN);
  EXPECT_EQ(problem_diff(before, snapshot(env, task), true), "");
}

TEST_F(MpsRead, ReadingReplacesTheWholeProblem) {
  ASSERT_EQ(read_fixture("mps_quadcone.mps"), 0);
  // The text has no NAME section, no cones and no quadratic part, so whatever the task shows of
  // these afterwards would be left over from the first file. z is the N row and is dropped, which
  // leaves one constraint.
  const std::string text = std::string("ROWS\n") + dl("N", "z") + dl("E", "r") + "COLUMNS\n" +
                           dl("", "y", "r", "1") + "ENDATA\n";
  ASSERT_EQ(read_text_file(text), 0) << lasterr();
  const Problem p = snapshot(env, task);
  EXPECT_EQ(p.m, 1);
  EXPECT_EQ(p.n, 1);
  EXPECT_TRUE(p.cones.empty());
  EXPECT_TRUE(p.qo.empty());
  EXPECT_EQ(p.taskname, "");
  EXPECT_EQ(p.objname, "z");
  EXPECT_EQ(storage_fault(task), "");
}

TEST_F(MpsRead, AllocationFailuresLeaveNoBlockBehind) {
  /* each allocation of a read fails once in turn, until the read passes */
  const std::string file = std::string(KORVA_TEST_DATA) + "/mps_quadcone.mps";
  int failures = 0;
  // k is the allocation that fails, counted from the start of the read. The upper limit just
  // bounds the loop; it normally ends by the break.
  for (long k = 1; k < 2000; ++k) {
    KRVtask_t t = nullptr;
    ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &t), 0);
    // Taken after KRV_maketask, so that the allocations of the task itself are not hit. If 40
    // calls have been made by then, k = 3 makes call 43 fail.
    const long base = testalloc::calls();
    testalloc::fail_at() = base + k;
    const int r = KRV_readmpsdata(t, file.c_str(), 0);
    // Reset right after the read, because snapshot and the deletion below must not run into the
    // planned failure.
    testalloc::fail_at() = 0;
    // The read passes once k exceeds the number of allocations it makes; larger values of k would
    // change nothing.
    if (r == 0) {
      EXPECT_EQ(snapshot(env, t).cones.size(), 2u);
      KRV_deletetask(env, &t);
      break;
    }
    ++failures;
    EXPECT_EQ(r, KRV_RES_ERR_SPACE) << "allocation " << k;
    // Counts are not negative, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(t->numcon + t->numvar + t->numcone, 0) << "allocation " << k;
    EXPECT_EQ(storage_fault(t), "") << "allocation " << k;
    KRV_deletetask(env, &t);
  }
  // Shows that the failures really reached the reader; a read that passed at k = 1 would have
  // tested nothing.
  EXPECT_GT(failures, 10);
}

/* The Maros-Meszaros QPs: sizes of A and Q as the set's table gives them. */
struct MarosFile {
  std::string name;
  // qn is the number of distinct variables in quadratic terms and qnz the number of off-diagonal
  // terms; diagonal ones are not part of it.
  int m = 0, n = 0, nz = 0, qn = 0, qnz = 0;
};

std::vector<MarosFile> maros_files() {
  std::vector<MarosFile> files;
  std::ifstream in(shared_data("maros/OPTIMA.tsv"));
  std::string line;
  // Drops the heading line. When the file is missing this fails, and so does the loop condition.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream s(line);
    MarosFile f;
    std::string readme, opt, present;
    s >> f.name >> readme >> f.m >> f.n >> f.nz >> f.qn >> f.qnz >> opt >> present;
    // Rows of problems whose file is not there are left out. A line cut short leaves present empty
    // and is left out too.
    if (present == "yes") files.push_back(f);
  }
  // One nameless entry keeps the suite instantiated; its test then reports itself as skipped.
  if (files.empty()) files.push_back(MarosFile{});
  return files;
}

class MarosTest : public TaskTest, public ::testing::WithParamInterface<MarosFile> {};

TEST_P(MarosTest, ReadsWithTheSizesOfTheTable) {
  const MarosFile &f = GetParam();
  const std::string file = shared_data("maros/" + f.name + ".QPS.gz");
  if (f.name.empty() || !file_exists(file)) GTEST_SKIP() << "the Maros-Meszaros data are absent";
  ASSERT_EQ(KRV_readmpsdata(task, file.c_str(), 1), 0) << lasterr();
  // The table counts constraints without the objective row, unlike the Netlib table.
  EXPECT_EQ(task->numcon, f.m);
  EXPECT_EQ(task->numvar, f.n);
  EXPECT_EQ(KRV_numanz(task), f.nz);
  // A variable counts once, however many terms it is in. Terms (0,0), (1,0) and (1,1) would give 2
  // variables and 1 off-diagonal term.
  std::set<int> quadvars;
  int offdiag = 0;
  for (int k = task->qobeg; k < task->qoend; ++k) {
    quadvars.insert(task->qsubi[k]);
    quadvars.insert(task->qsubj[k]);
    // The comparison adds 1 for an off-diagonal term and 0 for a diagonal one.
    offdiag += task->qsubi[k] != task->qsubj[k];
  }
  EXPECT_EQ((int)quadvars.size(), f.qn);
  /* LASER lists 771 off-diagonal terms with the value 0, which are dropped */
  EXPECT_EQ(offdiag, f.qnz - (f.name == "LASER" ? 771 : 0));
  int qsec = -1;
  KRV_getintinf(env, task, KRV_IINF_RD_NUMQSEC, &qsec);
  // Just the objective is quadratic in these files.
  EXPECT_EQ(qsec, 1);
  EXPECT_EQ(storage_fault(task), "");
}

// GoogleTest accepts only letters, digits and underscores in the name of a parameterized test and
// needs the names to differ, hence the replacement of other characters.
INSTANTIATE_TEST_SUITE_P(Maros, MarosTest, ::testing::ValuesIn(maros_files()),
                         [](const ::testing::TestParamInfo<MarosFile> &info) {
                           std::string s = info.param.name.empty() ? "absent" : info.param.name;
                           // isalnum is undefined for negative values, which a plain char may
                           // have; the cast prevents that.
                           for (char &ch : s)
                             if (!isalnum((unsigned char)ch)) ch = '_';
                           return s;
                         });

/* The conic set, converted with CSECTIONs, in the free layout. */
TEST_F(MpsRead, ConicFilesWithTheirCones) {
  struct Case {
    const char *name;
    // type is the one type shared by the cones of a file.
    int m, n, cones, type;
  };
  const Case cases[] = {
      {"chainsing-1000-1", 9982, 12976, 2994, KRV_CT_RQUAD},
      {"chainsing-1000-2", 7988, 9985, 1997, KRV_CT_RQUAD},
      {"chainsing-1000-3", 5992, 6991, 999, KRV_CT_RQUAD},
      {"nb", 123, 2383, 793, KRV_CT_QUAD},
      {"nb_L1", 915, 3176, 793, KRV_CT_QUAD},
      {"nb_L2_bessel", 123, 2641, 839, KRV_CT_QUAD},
      {"nql30", 6380, 4501 + 2700, 900, KRV_CT_QUAD},
      {"qssp30", 11255, 7565 + 7564, 1891, KRV_CT_QUAD},
      {"sambal", 63, 31 + 39, 13, KRV_CT_QUAD},
      {"sched_50_50_orig", 2527, 4979, 2, KRV_CT_QUAD},
      {"sched_50_50_scaled", 2526, 4977, 1, KRV_CT_QUAD},
  };
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_READ_MPS_FORMAT, KRV_MPS_FORMAT_FREE), 0);
  for (const Case &c : cases) {
    const std::string file = shared_data(std::string("conic/mps/") + c.name + ".mps.gz");
    // The first absent file skips the whole test, including the files after it in the table.
    if (!file_exists(file)) GTEST_SKIP() << "the conic data are absent";
    // The files go into the same task one after the other, so each read also has to clear away the
    // cones of the one before.
    ASSERT_EQ(KRV_readmpsdata(task, file.c_str(), 1), 0) << c.name << ": " << lasterr();
    EXPECT_EQ(task->numcon, c.m) << c.name;
    EXPECT_EQ(task->numvar, c.n) << c.name;
    ASSERT_EQ(task->numcone, c.cones) << c.name;
    // ASSERT stops at the first wrong cone; a file with 2994 of them would otherwise print as many
    // failures.
    for (int k = 0; k < task->numcone; ++k) ASSERT_EQ(task->conetype[k], c.type) << c.name;
    EXPECT_EQ(storage_fault(task), "") << c.name;
  }
}

}  // namespace
