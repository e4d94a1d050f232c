/* The solution file writer: the file's text for each solution, its
 * switches and filters, and its failures. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "korva/korvaio_sol.h"
#include "sol_files.h"

namespace {

using solfiles::columns;
using solfiles::fmt;
using solfiles::row;

// Runs the writer on the fixture task. putfixture stores a solution with known numbers, expected
// composes the file's text from the same numbers with the helpers row and columns, and write
// returns what the writer made of it, so a test can compare whole files.
class SolWriteTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    solfiles::fixture(env, task);
  }

  /* Solution w of the fixture, defined as (prosta, solsta). */
  solfiles::sol putfixture(int w) {
    solfiles::sol s;
    s.skc = {KRV_SK_UPR, KRV_SK_BAS};
    // cap is put at 8 although its row gives 0 + 2*2 = 4 for these variables, so the file's
    // activity has to come from the stored value and not from a new product.
    s.xc = {8.0, 2.5};
    // In the basic solution the second constraint and beta are BS, two keys for two constraints.
    // The interior and integer solutions need no such count.
    s.skx = {KRV_SK_LOW, w == KRV_SOL_ITR ? KRV_SK_SUPBAS : KRV_SK_BAS,
             w == KRV_SOL_BAS ? KRV_SK_SUPBAS : KRV_SK_BAS};
    s.xx = {0.0, 2.0, 0.5};
    if (w != KRV_SOL_INT) {
      // Each value is slc - suc of its constraint: 0 - 0.75 and 0.375 - 0.25.
      s.y = {-0.75, 0.125};
      s.slc = {0.0, 0.375};
      s.suc = {0.75, 0.25};
      s.slx = {1.5, 0.0, 0.0};
      s.sux = {0.0, 2.0e-9, 0.0};
    }
    if (w == KRV_SOL_ITR) s.snx = {0.0, 0.0, 0.0};
    EXPECT_EQ(solfiles::put(env, task, w, s), 0);
    // KRV_putsolution takes no statuses, so they are written into the task directly.
    task->prosta[w] = KRV_PRO_STA_PRIM_AND_DUAL_FEAS;
    task->solsta[w] = w == KRV_SOL_INT ? KRV_SOL_STA_INTEGER_OPTIMAL : KRV_SOL_STA_OPTIMAL;
    return s;
  }

  /* The text the file of solution w of the fixture must hold. */
  std::string expected(int w, const solfiles::sol &s) {
    const bool duals = w != KRV_SOL_INT;
    const int width = 20;
    // With the fixture's values this is 0 - 4 + 0.25 + 0.25 = -3.5.
    const double pobj = s.xx[0] - 2 * s.xx[1] + 0.5 * s.xx[2] + 0.25;
    std::string t;
    t += fmt("%-20s: %s\n", "NAME", "fixture");
    t += fmt("%-20s: %s\n", "PROBLEM STATUS", "PRIMAL_AND_DUAL_FEASIBLE");
    t += fmt("%-20s: %s\n", "SOLUTION STATUS", duals ? "OPTIMAL" : "INTEGER OPTIMAL");
    t += fmt("%-20s: %-s\n", "OBJECTIVE NAME", "obj");
    t += fmt("%-20s: %-18.8e\n", "PRIMAL OBJECTIVE", pobj);
    if (duals) {
      /* cfix + bounds times their duals: -8 suc0 + 1 slc1 - 5 suc1 + 0 slx0 - 3 sux1 */
      const double dobj = 0.25 - 8.0 * s.suc[0] + 1.0 * s.slc[1] - 5.0 * s.suc[1] +
                          0.0 * s.slx[0] + 0.0 * s.slx[1] - 3.0 * s.sux[1];
      // The sum is -6.625 - 6e-9, printed as -6.62500001e+00, so even beta's small dual of 2e-9
      // shows in the last digit.
      t += fmt("%-20s: %-18.8e\n", "DUAL OBJECTIVE", dobj);
    }
    // Indexed by the status key, so the order must be that of the KRV_SK constants.
    const char *key[] = {"UN", "BS", "SB", "LL", "UL", "EQ", "**"};
    // An empty list makes row() leave out the dual columns, as the integer solution's table has
    // none.
    auto d = [&](const std::vector<double> &a, const std::vector<double> &b, int i) {
      return duals ? std::vector<double>{a[i], b[i]} : std::vector<double>{};
    };
    t += "\nCONSTRAINTS\n" + columns(width, duals, false);
    // The 0 passed as the lower limit is not printed: the bound key UP makes row() write NONE
    // there.
    t += row(0, "cap", width, key[s.skc[0]], 8.0, KRV_BK_UP, 0, 8.0, d(s.slc, s.suc, 0));
    t += row(1, "a_constraint_name_20", width, key[s.skc[1]], 2.5, KRV_BK_RA, 1.0, 5.0,
             d(s.slc, s.suc, 1));
    // In the integer file an empty line stands where the variables' column header would be.
    t += "\nVARIABLES\n" + (duals ? columns(width, true, false) : "\n");
    t += row(0, "alpha", width, key[s.skx[0]], 0.0, KRV_BK_LO, 0.0, 0, d(s.slx, s.sux, 0));
    t += row(1, "beta", width, key[s.skx[1]], 2.0, KRV_BK_RA, 0.0, 3.0, d(s.slx, s.sux, 1));
    t += row(2, "gamma", width, key[s.skx[2]], 0.5, KRV_BK_FR, 0, 0, d(s.slx, s.sux, 2));
    return t;
  }

  /* Indexes (from 1) of the rows of the table after the line head. */
  static std::set<int> written(const std::string &text, const std::string &head) {
    std::set<int> rows;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    int header = 0;
    while (std::getline(in, line)) {
      if (line == head) {
        inside = true;
        header = 1;
        continue;
      }
      if (!inside) continue;
      if (header) {
        header = 0;
        continue;
      }
      if (line.empty()) break;
      rows.insert(std::stoi(line));
    }
    return rows;
  }

  // Returns the file's text; a failing write is reported here but does not stop the test.
  std::string write(int w, const std::string &tag) {
    const std::string path = files.path(tag);
    EXPECT_EQ(KRV_writesolution(env, task, w, path.c_str()), 0);
    return tmpfiles::read_text(path);
  }

  tmpfiles::TempFiles files;
};

TEST_F(SolWriteTest, FixtureFiles) {
  for (int w : {KRV_SOL_ITR, KRV_SOL_BAS, KRV_SOL_INT}) {
    SCOPED_TRACE(w);
    const solfiles::sol s = putfixture(w);
    // Earlier messages are dropped so that the count of three below belongs to this write.
    msg.lines.clear();
    const std::string text = write(w, "fixture.sol");
    EXPECT_EQ(text, expected(w, s));
    // Compares two truths, so the line must be missing from the integer file and present in the
    // other two.
    EXPECT_EQ(text.find("DUAL OBJECTIVE") == std::string::npos, w == KRV_SOL_INT);
    EXPECT_EQ(text.find("DUAL LOWER") == std::string::npos, w == KRV_SOL_INT);
    ASSERT_EQ(msg.lines.size(), 3u);
    EXPECT_EQ(msg.lines[0], "Writing solution file - " + files.paths.back() + "\n");
    // The time differs from run to run, so just the start of the line is compared.
    EXPECT_EQ(msg.lines[1].rfind("done writing. Time: ", 0), 0u) << msg.lines[1];
    EXPECT_EQ(msg.lines[2], "\n");
  }
  EXPECT_TRUE(err.lines.empty()) << err.all();
  EXPECT_TRUE(wrn.lines.empty()) << wrn.all();
  /* the free variable's row: NONE in both limit columns */
  const std::string text = write(KRV_SOL_INT, "int.sol");
  EXPECT_NE(text.find(fmt("%-6d %-20s %-2s %-18.8e %-18s %-18s\n", 3, "gamma", "BS", 0.5, "NONE",
                          "NONE")),
            std::string::npos)
      << text;
}

/* Each part switched off alone, then all of them: an empty file. */
TEST_F(SolWriteTest, Switches) {
  // The first index is the solution's code, the second the part in file order: head, constraints,
  // variables. The order has to match that of parts below.
  const int sw[3][3] = {
      {KRV_IPAR_WRITE_SOL_HEAD, KRV_IPAR_WRITE_SOL_CONSTRAINTS, KRV_IPAR_WRITE_SOL_VARIABLES},
      {KRV_IPAR_WRITE_BAS_HEAD, KRV_IPAR_WRITE_BAS_CONSTRAINTS, KRV_IPAR_WRITE_BAS_VARIABLES},
      {KRV_IPAR_WRITE_INT_HEAD, KRV_IPAR_WRITE_INT_CONSTRAINTS, KRV_IPAR_WRITE_INT_VARIABLES}};
  for (int w : {KRV_SOL_ITR, KRV_SOL_BAS, KRV_SOL_INT}) {
    const std::string full = expected(w, putfixture(w));
    // The cuts fall before the blank line that opens each table, so that line goes with its table
    // when the table is switched off. The three pieces together give the full text again.
    const size_t cons = full.find("\nCONSTRAINTS\n"), vars = full.find("\nVARIABLES\n");
    const std::string parts[3] = {full.substr(0, cons), full.substr(cons, vars - cons),
                                  full.substr(vars)};
    for (int off = 0; off < 3; ++off) {
      ASSERT_EQ(KRV_putintparam(env, task, sw[w][off], KRV_OFF), 0);
      std::string want;
      for (int k = 0; k < 3; ++k)
        if (k != off) want += parts[k];
      // The two remaining parts must be unchanged byte for byte.
      EXPECT_EQ(write(w, "part.sol"), want) << w << " without part " << off;
      ASSERT_EQ(KRV_putintparam(env, task, sw[w][off], KRV_ON), 0);
    }
    /* another solution's switches do not act */
    ASSERT_EQ(KRV_putintparam(env, task, sw[(w + 1) % 3][1], KRV_OFF), 0);
    // The switch turned off is the constraints' one of the next solution, with the integer
    // solution followed by the interior one.
    EXPECT_EQ(write(w, "other.sol"), full);
    ASSERT_EQ(KRV_putintparam(env, task, sw[(w + 1) % 3][1], KRV_ON), 0);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(KRV_putintparam(env, task, sw[w][k], KRV_OFF), 0);
    const std::string path = files.path("empty.sol");
    // The writer has nothing to write but must still cut the existing file down to nothing.
    tmpfiles::write_text(path, "an older and longer file");
    ASSERT_EQ(KRV_writesolution(env, task, w, path.c_str()), 0);
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << "created";
    fclose(f);
    EXPECT_EQ(tmpfiles::read_text(path), "");
  }
}

/* A name of 20 characters widens both name columns; the shortest width is
 * 16, and an unnamed item is written under its generic name. */
TEST_F(SolWriteTest, NameWidth) {
  putfixture(KRV_SOL_INT);
  // Takes away the only long name; the longest left has 5 characters, so the minimum of 16
  // applies.
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 1, "short"), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, ""), 0);
  const std::string text = write(KRV_SOL_INT, "w16.sol");
  EXPECT_NE(text.find(columns(16, false, false)), std::string::npos) << text;
  EXPECT_NE(text.find(fmt("%-6d %-16s %-2s ", 1, "x1", "LL")), std::string::npos) << text;
  // The long name belongs to a variable, yet the constraint row of "short" must be padded to 25 as
  // well: one width serves both tables.
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 2, std::string(25, 'v').c_str()), 0);
  const std::string wide = write(KRV_SOL_INT, "w25.sol");
  EXPECT_NE(wide.find(fmt("%-6d %-25s %-2s ", 2, "short", "BS")), std::string::npos) << wide;
  EXPECT_NE(wide.find(fmt("%-6d %-25s %-2s ", 1, "x1", "LL")), std::string::npos) << wide;
}

/* The interior solution of a task with cones has a dual conic column. */
TEST_F(SolWriteTest, ConeColumn) {
  solfiles::sol s = putfixture(KRV_SOL_ITR);
  const int mem[2] = {0, 2};
  // The cone holds alpha and gamma. beta stays outside, but the column covers all variables, so
  // its -0.25 is written too.
  ASSERT_EQ(KRV_appendcone(env, task, KRV_CT_QUAD, 0.0, 2, mem), 0);
  s.snx = {0.5, -0.25, 1.0e-3};
  // One key for the one cone; the solution put before had none, so it is put again.
  s.skn = {KRV_SK_SUPBAS};
  ASSERT_EQ(solfiles::put(env, task, KRV_SOL_ITR, s), 0);
  /* the header's objective belongs to the conic measures */
  ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_WRITE_SOL_HEAD, KRV_OFF), 0);
  const std::string text = write(KRV_SOL_ITR, "cone.sol");
  const std::string vars = "\nVARIABLES\n" + columns(20, true, true) +
                           row(0, "alpha", 20, "LL", 0.0, KRV_BK_LO, 0.0, 0, {1.5, 0.0, 0.5}) +
                           row(1, "beta", 20, "SB", 2.0, KRV_BK_RA, 0.0, 3.0, {0.0, 2e-9, -0.25}) +
                           row(2, "gamma", 20, "BS", 0.5, KRV_BK_FR, 0, 0, {0.0, 0.0, 1.0e-3});
  EXPECT_EQ(text.substr(text.find("\nVARIABLES\n")), vars);
  // The first and the last occurrence are the same, so the constraints' header does not have the
  // column.
  EXPECT_EQ(text.find("DUAL CONIC"), text.rfind("DUAL CONIC")) << "variables only";
  /* the basic solution has none */
  putfixture(KRV_SOL_BAS);
  EXPECT_EQ(write(KRV_SOL_BAS, "bas.sol").find("DUAL CONIC"), std::string::npos);
}

// Runs the writer's row filters on a task of its own, with one interior solution whose activities
// lie just inside or outside the thresholds tried. rows() sets the filters, writes the file and
// reads back the row numbers.
class SolFilterTest : public TaskTest {
 protected:
  /* Five unnamed constraints and variables (no A):
   *   c1 LO 1 at 1 + 1e-6, c2 LO 1 at 1 + 5e-7, c3 UP 4 at -3,
   *   c4 RA [-2, 2] at -2, c5 FR at 0;
   *   x1 RA [0, 10] at 9.5, x2 RA [0, 10] at 9.6 (key BS), x3 LO 0 at 100,
   *   x4 FR at -0.5, x5 FR at -0.6. */
  void SetUp() override {
    TaskTest::SetUp();
    ASSERT_EQ(KRV_append(env, task, 1, 5), 0);
    ASSERT_EQ(KRV_append(env, task, 0, 5), 0);
    const int bkc[5] = {KRV_BK_LO, KRV_BK_LO, KRV_BK_UP, KRV_BK_RA, KRV_BK_FR};
    // A 0 stands on the side that the bound key does not use; c1 has no upper limit, so its 0
    // there means nothing.
    const double blc[5] = {1, 1, 0, -2, 0}, buc[5] = {0, 0, 4, 2, 0};
    const int bkx[5] = {KRV_BK_RA, KRV_BK_RA, KRV_BK_LO, KRV_BK_FR, KRV_BK_FR};
    const double blx[5] = {0, 0, 0, 0, 0}, bux[5] = {10, 10, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(KRV_putbound(env, task, 1, i, bkc[i], blc[i], buc[i]), 0);
      ASSERT_EQ(KRV_putbound(env, task, 0, i, bkx[i], blx[i], bux[i]), 0);
    }
    solfiles::sol s;
    s.skc = {KRV_SK_SUPBAS, KRV_SK_SUPBAS, KRV_SK_SUPBAS, KRV_SK_LOW, KRV_SK_SUPBAS};
    // c1 and c2 lie on either side of a distance of 8e-7 from 1, and c3 is 7 below its upper limit
    // of 4.
    s.xc = {1 + 1e-6, 1 + 5e-7, -3, -2, 0};
    s.skx = {KRV_SK_SUPBAS, KRV_SK_BAS, KRV_SK_SUPBAS, KRV_SK_SUPBAS, KRV_SK_SUPBAS};
    s.xx = {9.5, 9.6, 100, -0.5, -0.6};
    ASSERT_EQ(solfiles::put(env, task, KRV_SOL_ITR, s), 0);
  }
  /* The rows written of both tables under one filter setting. */
  std::pair<std::set<int>, std::set<int>> rows(int par, const char *text, int keepbas = 0) {
    // The other three filters are emptied on each call, so a setting from an earlier case cannot
    // act on this one.
    for (int p : {KRV_SPAR_SOL_FILTER_XC_LOW, KRV_SPAR_SOL_FILTER_XC_UPR,
                  KRV_SPAR_SOL_FILTER_XX_LOW, KRV_SPAR_SOL_FILTER_XX_UPR})
      EXPECT_EQ(KRV_putstrparam(env, task, p, p == par ? text : ""), 0);
    EXPECT_EQ(KRV_putintparam(env, task, KRV_IPAR_FILTER_KEEP_SK_BAS, keepbas), 0);
    const std::string path = files.path("filter.sol");
    EXPECT_EQ(KRV_writesolution(env, task, KRV_SOL_ITR, path.c_str()), 0);
    const std::string t = tmpfiles::read_text(path);
    auto table = [&](const std::string &head) {
      std::set<int> r;
      // Starts behind the title, at the column header; the loop below ends at the blank line after
      // the table or at the end of the file.
      std::istringstream in(t.substr(t.find(head) + head.size()));
      std::string line;
      std::getline(in, line); /* column header */
      while (std::getline(in, line) && !line.empty()) r.insert(std::stoi(line));
      return r;
    };
    return {table("\nCONSTRAINTS\n"), table("\nVARIABLES\n")};
  }
  tmpfiles::TempFiles files;
};

TEST_F(SolFilterTest, Filters) {
  using S = std::set<int>;
  const S all = {1, 2, 3, 4, 5};
  // A plus sign makes a lower filter relative to the lower bound, a minus sign an upper filter
  // relative to the upper bound; other numbers are compared with the activity itself. A row on the
  // threshold is kept, and a relative filter passes items that lack the bound.
  struct {
    int par;
    // Relative lower filter "+1e-6": c1 is exactly that far from 1 and stays, c2 at 5e-7 and c4 on
    // its bound go. Relative upper filter "-5": c3 needs at most 4 - 5 = -1 and has -3, c4 needs
    // at most -3 and has -2.
    const char *text;
    // With 1 the filter spares rows whose key is BS: x2 at 9.6 misses 10 - 0.5 = 9.5 but comes
    // back, while x5, which is SB, stays out.
    int keepbas;
    // A filter acts on its own table alone, so the other set is the full one in these cases.
    S cons, vars;
  } cases[] = {
      {KRV_SPAR_SOL_FILTER_XC_LOW, "", 0, all, all},
      {KRV_SPAR_SOL_FILTER_XC_LOW, "   ", 0, all, all},
      {KRV_SPAR_SOL_FILTER_XC_LOW, "+1e-6", 0, {1, 3, 5}, all},
      {KRV_SPAR_SOL_FILTER_XC_LOW, "  +1e-6", 0, {1, 3, 5}, all},
      {KRV_SPAR_SOL_FILTER_XC_LOW, "0", 0, {1, 2, 5}, all},
      {KRV_SPAR_SOL_FILTER_XC_UPR, "-1", 0, all, all},
      {KRV_SPAR_SOL_FILTER_XC_UPR, "-5", 0, {1, 2, 3, 5}, all},
      {KRV_SPAR_SOL_FILTER_XC_UPR, "-7.5e0", 0, {1, 2, 5}, all},
      {KRV_SPAR_SOL_FILTER_XC_UPR, "1.0000008", 0, {2, 3, 4, 5}, all},
      {KRV_SPAR_SOL_FILTER_XX_UPR, "-0.5", 0, all, {1, 3, 4, 5}},
      {KRV_SPAR_SOL_FILTER_XX_UPR, "-0.5", 1, all, {1, 2, 3, 4, 5}},
      {KRV_SPAR_SOL_FILTER_XX_UPR, "+0.5", 0, all, {4, 5}}, /* absolute for an upper filter */
      {KRV_SPAR_SOL_FILTER_XX_LOW, "-0.5", 0, all, {1, 2, 3, 4}},
      {KRV_SPAR_SOL_FILTER_XX_LOW, "-0.5", 1, all, {1, 2, 3, 4}},
      {KRV_SPAR_SOL_FILTER_XX_LOW, "+9.55", 0, all, {2, 3, 4, 5}},
  };
  for (auto &cs : cases) {
    const auto got = rows(cs.par, cs.text, cs.keepbas);
    EXPECT_EQ(got.first, cs.cons) << cs.par << " '" << cs.text << "'";
    EXPECT_EQ(got.second, cs.vars) << cs.par << " '" << cs.text << "'";
  }
  EXPECT_TRUE(wrn.lines.empty()) << wrn.all();
}

/* A text that is no number: one warning naming it, then the filter works
 * with what the conversion made of it ("abc": 0). */
TEST_F(SolFilterTest, InvalidFilter) {
  const auto got = rows(KRV_SPAR_SOL_FILTER_XC_LOW, "abc");
  EXPECT_EQ(wrn.lines, std::vector<std::string>{
                           "KORVA Warning 300    -  'abc' is an invalid solution filter is "
                           "specified. \n"});
  // The same rows as for the filter "0": c3 at -3 and c4 at -2 are below it.
  EXPECT_EQ(got.first, (std::set<int>{1, 2, 5}));
  EXPECT_EQ(got.second, (std::set<int>{1, 2, 3, 4, 5}));
  int mode = -1;
  double t = -1;
  // The third argument 0 selects an upper filter, for which the minus sign means relative to the
  // bound. The distance is returned without its sign, and the trailing x costs a second warning
  // though the call returns 0.
  EXPECT_EQ(KRV_parsesolfilter(env, task, 0, "-2.5x", &mode, &t), 0);
  EXPECT_EQ(mode, KRV_SOLFILTER_REL);
  EXPECT_EQ(t, 2.5);
  EXPECT_EQ(wrn.lines.size(), 2u);
  // A null text switches the filter off, as an empty one does.
  EXPECT_EQ(KRV_parsesolfilter(env, task, 1, nullptr, &mode, &t), 0);
  EXPECT_EQ(mode, KRV_SOLFILTER_OFF);
}

TEST_F(SolWriteTest, Failures) {
  const std::string path = files.path("never.sol");
  err.lines.clear();
  msg.lines.clear();
  // The fixture has no solution yet, so this is refused before a file is opened or a message is
  // printed.
  EXPECT_EQ(KRV_writesolution(env, task, KRV_SOL_BAS, path.c_str()), KRV_RES_ERR_UNDEF_SOLUTION);
  EXPECT_EQ(err.all(), "KORVA Error 1265   -  The solution with code 1 is not defined. \n");
  EXPECT_EQ(KRV_writesolution(env, task, 3, path.c_str()), KRV_RES_ERR_WHICHSOL);
  EXPECT_EQ(KRV_writesolution(env, task, -1, path.c_str()), KRV_RES_ERR_WHICHSOL);
  EXPECT_EQ(KRV_writesolution(env, nullptr, 0, path.c_str()), KRV_RES_ERR_NULL_TASK);
  EXPECT_EQ(fopen(path.c_str(), "rb"), nullptr) << "no file opened";
  EXPECT_TRUE(msg.lines.empty());

  putfixture(KRV_SOL_ITR);
  struct {
    std::string name;
    int code;
  } cases[] = {
      {files.path("no_such_dir") + "/x.sol", KRV_RES_ERR_FILE_OPEN},
      {"/dev/full", KRV_RES_ERR_FILE_WRITE},
  };
  for (auto &cs : cases) {
    // On Linux this device can be opened but refuses data as if the disk were full, which gives a
    // write error; where it is absent the case is left out.
    if (cs.name == "/dev/full" && access("/dev/full", W_OK) != 0) continue;
    msg.lines.clear();
    err.lines.clear();
    EXPECT_EQ(KRV_writesolution(env, task, KRV_SOL_ITR, cs.name.c_str()), cs.code) << cs.name;
    // The closing messages come even when the write fails, so the three lines are the same as
    // after a success.
    ASSERT_EQ(msg.lines.size(), 3u);
    EXPECT_EQ(msg.lines[0], "Writing solution file - " + cs.name + "\n");
    EXPECT_EQ(msg.lines[1].rfind("done writing. Time: ", 0), 0u);
    EXPECT_TRUE(err.lines.empty()) << "the code is not echoed";
  }
  /* no name: the parameter's, and with none of either nothing is written */
  msg.lines.clear();
  // No file name is set for this solution yet, so the call succeeds after its first message,
  // without the line that gives the time.
  EXPECT_EQ(KRV_writesolution(env, task, KRV_SOL_ITR, ""), 0);
  EXPECT_EQ(msg.all(), "Writing solution file - \n");
  const std::string byparam = files.path("param.sol");
  ASSERT_EQ(KRV_putstrparam(env, task, KRV_SPAR_ITR_SOL_FILE_NAME, byparam.c_str()), 0);
  // A different name for the basic solution shows that the parameter is chosen by the solution
  // being written.
  ASSERT_EQ(KRV_putstrparam(env, task, KRV_SPAR_BAS_SOL_FILE_NAME, "elsewhere.sol"), 0);
  // A null name falls back on the parameter.
  EXPECT_EQ(KRV_writesolution(env, task, KRV_SOL_ITR, nullptr), 0);
  EXPECT_NE(tmpfiles::read_text(byparam).find("\nVARIABLES\n"), std::string::npos);
}

}  // namespace
