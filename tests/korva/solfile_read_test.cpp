/* The solution file reader: round trips through the writer, hand-written
 * files, and failures that leave the solution as it was. */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "korva/korvaio_sol.h"
#include "sol_files.h"

namespace {

using solfiles::at8;
using solfiles::fmt;

/* Everything of solution w that a failed read must not touch. */
struct snapshot {
  int32_t prosta, solsta, def;
  std::vector<int32_t> sk;
  std::vector<double> val;
  // Values are compared by their bytes, so a change from 0 to -0 counts and a NaN equals itself.
  // The sizes are compared first, which keeps memcmp inside both arrays.
  bool operator==(const snapshot &o) const {
    return prosta == o.prosta && solsta == o.solsta && def == o.def && sk == o.sk &&
           val.size() == o.val.size() &&
           memcmp(val.data(), o.val.data(), val.size() * sizeof(double)) == 0;
  }
};

// Copies the arrays at their allocated size (maxnumcon, maxnumvar), not at the current counts, so
// a write past the last item shows up too. An array that is null gives an empty vector.
snapshot snap(KRVtask_t t, int w) {
  snapshot s{t->prosta[w], t->solsta[w], t->soldef[w], {}, {}};
  const size_t m = (size_t)t->maxnumcon, n = (size_t)t->maxnumvar;
  const size_t nsk = m + n + (w == KRV_SOL_ITR ? (size_t)t->maxnumcone : 0);
  // The interior solution has four values per constraint and per variable, the basic one lacks the
  // conic duals, and the integer one has activities alone. For m = 2 and n = 3 that makes 20, 17
  // and 5 values.
  const size_t nval = w == KRV_SOL_ITR ? 4 * m + 4 * n : w == KRV_SOL_BAS ? 4 * m + 3 * n : m + n;
  if (t->solsk[w]) s.sk.assign(t->solsk[w], t->solsk[w] + nsk);
  if (t->solval[w]) s.val.assign(t->solval[w], t->solval[w] + nval);
  return s;
}

/* A solution read out through the interface. */
struct got {
  int prosta = -1, solsta = -1;
  std::vector<int> skc, skx, skn;
  std::vector<double> xc, xx, y, slc, suc, slx, sux, snx;
};

// Keys are preset to -1 and values to -7, so an entry that the call leaves unwritten can be told
// from a real 0.
got getsol(KRVenv_t env, KRVtask_t t, int w) {
  got g;
  const size_t m = (size_t)t->numcon, n = (size_t)t->numvar;
  g.skc.assign(m, -1), g.skx.assign(n, -1), g.skn.assign((size_t)t->numcone, -1);
  for (auto *v : {&g.xc, &g.y, &g.slc, &g.suc}) v->assign(m, -7.0);
  for (auto *v : {&g.xx, &g.slx, &g.sux, &g.snx}) v->assign(n, -7.0);
  EXPECT_EQ(KRV_getsolution(env, t, w, &g.prosta, &g.solsta, g.skc.data(), g.skx.data(),
                            g.skn.data(), g.xc.data(), g.xx.data(), g.y.data(), g.slc.data(),
                            g.suc.data(), g.slx.data(), g.sux.data(), g.snx.data()),
            0);
  return g;
}

// Stricter than ==, which takes 0 and -0 for equal.
bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

/* Solution w of to holds what from's written at %.8e gives: keys equal,
 * values bit-equal to the text's, y = slc - suc, snx 0 (no cones), the
 * statuses of to unchanged (UNKNOWN in a fresh task).  Only the items
 * flagged in cons and vars are compared. */
void expect_read(KRVenv_t env, KRVtask_t from, KRVtask_t to, int w,
                 const std::vector<bool> &cons = {}, const std::vector<bool> &vars = {}) {
  int isdef = 0;
  ASSERT_EQ(KRV_solutiondef(env, to, w, &isdef), 0);
  ASSERT_EQ(isdef, 1);
  const got a = getsol(env, from, w), b = getsol(env, to, w);
  EXPECT_EQ(b.prosta, KRV_PRO_STA_UNKNOWN);
  EXPECT_EQ(b.solsta, KRV_SOL_STA_UNKNOWN);
  const bool duals = w != KRV_SOL_INT;
  int bad = 0;
  for (size_t i = 0; i < a.skc.size(); ++i) {
    if (!cons.empty() && !cons[i]) continue;
    // The source value goes through at8 first, because the file keeps nine significant digits:
    // 1.234567891 is expected back as 1.23456789. Differences are summed and reported once at the
    // end, not item by item.
    bad += a.skc[i] != b.skc[i] || !same_bits(b.xc[i], at8(a.xc[i]));
    // The file has no column for y, so y is checked against the duals just read and not against
    // the y of the source.
    if (duals)
      bad += !same_bits(b.slc[i], at8(a.slc[i])) || !same_bits(b.suc[i], at8(a.suc[i])) ||
             !same_bits(b.y[i], b.slc[i] - b.suc[i]);
  }
  for (size_t j = 0; j < a.skx.size(); ++j) {
    if (!vars.empty() && !vars[j]) continue;
    bad += a.skx[j] != b.skx[j] || !same_bits(b.xx[j], at8(a.xx[j]));
    if (duals)
      bad += !same_bits(b.slx[j], at8(a.slx[j])) || !same_bits(b.sux[j], at8(a.sux[j]));
    if (w == KRV_SOL_ITR) bad += b.snx[j] != 0.0;
  }
  EXPECT_EQ(bad, 0) << "items that differ";
}

void gzip_file(const std::string &from, const std::string &to) {
  const std::string text = tmpfiles::read_text(from);
  gzFile gz = gzopen(to.c_str(), "wb9");
  ASSERT_NE(gz, nullptr);
  ASSERT_EQ(gzwrite(gz, text.data(), (unsigned)text.size()), (int)text.size());
  // zlib may hold data back until the close, so a failed write can first show here.
  ASSERT_EQ(gzclose(gz), Z_OK);
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// Undoes lines() for a text that ends with a newline: the line ends dropped there are put back
// here.
std::string join(const std::vector<std::string> &ls) {
  std::string s;
  for (const auto &l : ls) s += l + "\n";
  return s;
}

// Adds to the base test a second task, other, mostly the one read into while task holds the
// solution that was written. It is null until a test makes it, and TearDown deletes it. The
// helpers put files under names that the TempFiles member gives out.
class SolReadTest : public TaskTest {
 protected:
  void TearDown() override {
    // Deleted before the base class clears up, since the call needs env.
    if (other) {
      EXPECT_EQ(KRV_deletetask(env, &other), 0);
    }
    TaskTest::TearDown();
  }
  /* task and other, both read from the same MPS file */
  bool readboth(const std::string &mps) {
    // Probes for the data file first, so that a caller can skip its test where the data is not
    // installed instead of failing in the reads below.
    if (FILE *f = fopen(mps.c_str(), "rb"))
      fclose(f);
    else
      return false;
    EXPECT_EQ(KRV_readdata(env, task, mps.c_str()), 0);
    EXPECT_EQ(KRV_maketask(env, nullptr, 0, 0, &other), 0);
    EXPECT_EQ(KRV_readdata(env, other, mps.c_str()), 0);
    return true;
  }
  std::string write(KRVtask_t t, int w, const std::string &tag) {
    const std::string path = files.path(tag);
    EXPECT_EQ(KRV_writesolution(env, t, w, path.c_str()), 0);
    return path;
  }
  // Hands back the reader's code unchecked, because the failure tests expect codes other than 0.
  int read(KRVtask_t t, int w, const std::string &text, const std::string &tag = "in.sol") {
    const std::string path = files.path(tag);
    tmpfiles::write_text(path, text);
    return KRV_readsolution(env, t, w, path.c_str());
  }

  KRVtask_t other = nullptr;
  tmpfiles::TempFiles files;
};

const std::string NETLIB = std::string(KORVA_SHARED_DATA) + "/netlib/";

/* Each solution of AFIRO and 25FV47 from a seeded generator, written and
 * read into a fresh task from the same file, plain and gzipped. */
TEST_F(SolReadTest, NetlibRoundTrip) {
  for (const char *name : {"afiro", "25fv47"}) {
    SCOPED_TRACE(name);
    // On the second name other still holds the first model; readboth overwrites the handle, so the
    // old task has to go before.
    if (other) {
      ASSERT_EQ(KRV_deletetask(env, &other), 0);
    }
    if (!readboth(NETLIB + name + ".mps.gz")) GTEST_SKIP() << "no Netlib data";
    for (int w : {KRV_SOL_ITR, KRV_SOL_BAS, KRV_SOL_INT}) {
      SCOPED_TRACE(w);
      ASSERT_EQ(solfiles::put(env, task, w, solfiles::random_solution(task, w, 17u + w)), 0);
      const std::string path = write(task, w, "out.sol");
      ASSERT_EQ(KRV_readsolution(env, other, w, path.c_str()), 0);
      expect_read(env, task, other, w);
      const std::string gz = files.path("out.sol.gz");
      gzip_file(path, gz);
      // Without dropping the arrays and the flag, the values of the plain read would still be
      // there and expect_read could pass although the gzipped read had stored nothing.
      ASSERT_EQ(KRV_freesolution(other, w), 0);
      other->soldef[w] = 0;
      ASSERT_EQ(KRV_readsolution(env, other, w, gz.c_str()), 0);
      expect_read(env, task, other, w);
    }
  }
  EXPECT_TRUE(err.lines.empty()) << err.all();
  EXPECT_TRUE(wrn.lines.empty()) << wrn.all();
}

/* Rows in any order, or only some of them: the others keep the starting
 * values. */
TEST_F(SolReadTest, RowsReversedOrSubset) {
  if (!readboth(NETLIB + "afiro.mps.gz")) GTEST_SKIP() << "no Netlib data";
  const int w = KRV_SOL_BAS;
  ASSERT_EQ(solfiles::put(env, task, w, solfiles::random_solution(task, w, 5u)), 0);
  const std::vector<std::string> ls = lines(tmpfiles::read_text(write(task, w, "all.sol")));
  const size_t cons = std::find(ls.begin(), ls.end(), "CONSTRAINTS") - ls.begin();
  const size_t vars = std::find(ls.begin(), ls.end(), "VARIABLES") - ls.begin();
  // A title that was not found has the index ls.size(), so these two checks together also prove
  // that both titles are there.
  ASSERT_LT(cons, vars);
  ASSERT_LT(vars, ls.size());
  std::vector<std::string> rev = ls;
  std::reverse(rev.begin() + (long)cons + 2, rev.begin() + (long)vars - 1);
  std::reverse(rev.begin() + (long)vars + 2, rev.end());
  ASSERT_EQ(read(other, w, join(rev)), 0);
  expect_read(env, task, other, w);

  /* every third row only */
  std::vector<std::string> some;
  std::vector<bool> conin(task->numcon), varin(task->numvar);
  for (size_t k = 0; k < ls.size(); ++k) {
    // True for table rows alone; heads, titles, column headers and blank lines are kept whatever
    // their number, as the reader needs them to find the tables.
    const bool row = (k > cons + 1 && k + 1 < vars) || k > vars + 1;
    if (row && k % 3 != 0) continue;
    some.push_back(ls[k]);
    if (!row) continue;
    // The first column counts from 1, and stoi stops at the blank after it.
    const int index = std::stoi(ls[k]) - 1;
    (k < vars ? conin : varin)[(size_t)index] = true;
  }
  ASSERT_EQ(KRV_deletetask(env, &other), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &other), 0);
  ASSERT_EQ(KRV_readdata(env, other, (NETLIB + "afiro.mps.gz").c_str()), 0);
  // The task was made anew above; in the old one the dropped rows would still show the values of
  // the full read.
  ASSERT_EQ(read(other, w, join(some)), 0);
  expect_read(env, task, other, w, conin, varin);
  /* the rest start at their bounds, basic */
  const got b = getsol(env, other, w);
  for (int j = 0; j < task->numvar; ++j) {
    if (varin[(size_t)j]) continue;
    EXPECT_EQ(b.skx[(size_t)j], KRV_SK_BAS);
    const int bk = task->bkx[j];
    // A free variable starts at 0, one with an upper bound alone at that bound, and the others at
    // the lower bound, so a range [1, 5] starts at 1.
    EXPECT_EQ(b.xx[(size_t)j], bk == KRV_BK_FR ? 0.0 : bk == KRV_BK_UP ? task->bux[j] : task->blx[j]);
    EXPECT_EQ(b.slx[(size_t)j], 0.0);
  }
}

/* Names with blanks are matched when KRV_IPAR_SOL_NAME_WIDTH is the width
 * of the file's name column. */
TEST_F(SolReadTest, NamesWithBlanks) {
  if (!readboth(NETLIB + "afiro.mps.gz")) GTEST_SKIP() << "no Netlib data";
  const char *con0 = "row  with blanks", *var3 = "a variable's name";
  for (KRVtask_t t : {task, other}) {
    ASSERT_EQ(KRV_putname(env, t, KRV_PI_CON, 0, con0), 0);
    ASSERT_EQ(KRV_putname(env, t, KRV_PI_VAR, 3, var3), 0);
  }
  // The variable's name has 17 characters and the constraint's 16, so the writer's name column
  // becomes 17 wide and the reader must be given the same number.
  const int w = KRV_SOL_ITR, width = (int)strlen(var3);
  ASSERT_EQ(solfiles::put(env, task, w, solfiles::random_solution(task, w, 9u)), 0);
  const std::string path = write(task, w, "blanks.sol");
  // Makes sure that the file has this width before the reader's parameter relies on it; the
  // shorter name is padded with one blank.
  ASSERT_NE(tmpfiles::read_text(path).find(fmt("%-6d %-*s ", 1, width, con0)), std::string::npos);
  ASSERT_EQ(KRV_putintparam(env, other, KRV_IPAR_SOL_NAME_WIDTH, width), 0);
  ASSERT_EQ(KRV_readsolution(env, other, w, path.c_str()), 0);
  expect_read(env, task, other, w);
  EXPECT_TRUE(wrn.lines.empty()) << wrn.all();
  /* read by tokens the name's words become the key and the activity */
  ASSERT_EQ(KRV_putintparam(env, other, KRV_IPAR_SOL_NAME_WIDTH, -1), 0);
  // The line splits into 1, row, with and blanks, so "blanks" stands where the activity belongs.
  // The number is what gets reported, although "with" is no status key either.
  EXPECT_EQ(KRV_readsolution(env, other, w, path.c_str()), KRV_RES_ERR_SOL_FILE_NUMBER);
  EXPECT_EQ(lasterr(), "KORVA Error 1350   -  The invalid number '1      row  with blanks' is "
                       "specified in a solution file. \n");
}

/* A task without names reads its own file: the generic names c<i>, x<j>
 * find the items at their indexes. */
TEST_F(SolReadTest, UnnamedIntoItself) {
  ASSERT_EQ(KRV_append(env, task, 1, 12), 0);
  ASSERT_EQ(KRV_append(env, task, 0, 11), 0);
  // Bound keys 0 to 4 come in turn, so the random solution meets different kinds of bounds; the
  // constraints below start two keys further on.
  for (int j = 0; j < 11; ++j)
    ASSERT_EQ(KRV_putbound(env, task, 0, j, j % 5, -1.0 - j, 2.0 + j), 0);
  for (int i = 0; i < 12; ++i)
    ASSERT_EQ(KRV_putbound(env, task, 1, i, (i + 2) % 5, -3.0 * i, 4.0 + i), 0);
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &other), 0);
  for (int w : {KRV_SOL_ITR, KRV_SOL_BAS, KRV_SOL_INT}) {
    ASSERT_EQ(solfiles::put(env, task, w, solfiles::random_solution(task, w, 3u + w)), 0);
    const std::string path = write(task, w, "self.sol");
    EXPECT_NE(tmpfiles::read_text(path).find(fmt("%-6d %-16s ", 12, "c12")), std::string::npos);
    /* a copy of the solution to compare with, in a task of the same shape */
    ASSERT_EQ(KRV_append(env, other, 1, task->numcon - other->numcon), 0);
    // The difference is 11 on the first pass and 0 on the later ones, so other grows once.
    ASSERT_EQ(KRV_append(env, other, 0, task->numvar - other->numvar), 0);
    for (int j = 0; j < 11; ++j)
      ASSERT_EQ(KRV_putbound(env, other, 0, j, task->bkx[j], task->blx[j], task->bux[j]), 0);
    for (int i = 0; i < 12; ++i)
      ASSERT_EQ(KRV_putbound(env, other, 1, i, task->bkc[i], task->blc[i], task->buc[i]), 0);
    // The same task, solution and seed give the same draws, so other now holds what task had when
    // the file was written. It has to be kept there because the read below overwrites task's own
    // copy.
    ASSERT_EQ(solfiles::put(env, other, w, solfiles::random_solution(task, w, 3u + w)), 0);
    ASSERT_EQ(KRV_readsolution(env, task, w, path.c_str()), 0);
    // A read keeps the statuses that the task has, while expect_read asks for UNKNOWN, so the
    // status is set by hand.
    task->solsta[w] = KRV_SOL_STA_UNKNOWN;
    expect_read(env, other, task, w);
  }
  EXPECT_TRUE(wrn.lines.empty()) << wrn.all();
}

// Starts with the small fixture in task, whose names, bounds and values can be written out by hand
// in the tests.
class SolReadFixtureTest : public SolReadTest {
 protected:
  void SetUp() override {
    SolReadTest::SetUp();
    solfiles::fixture(env, task);
  }
  /* A file of the fixture's rows: constraints, then variables. */
  static std::string file(const std::vector<std::string> &cons,
                          const std::vector<std::string> &vars) {
    // The reader passes over the line after a table's title whatever it says; taken as a row, this
    // one would fail with AT as its status key.
    std::string s = "NAME                : fixture\n\nCONSTRAINTS\nINDEX NAME AT ...\n";
    for (const auto &l : cons) s += l + "\n";
    s += "\nVARIABLES\nINDEX NAME AT ...\n";
    for (const auto &l : vars) s += l + "\n";
    return s;
  }
};

/* An empty file, or one without tables, gives the starting values; a
 * VARIABLES-only file, comments, blank lines, the objective's row, CRLF
 * line ends, a name longer than a line buffer and missing fields all read
 * as meant. */
TEST_F(SolReadFixtureTest, HandWrittenFiles) {
  ASSERT_EQ(KRV_putbound(env, task, 1, 0, KRV_BK_FX, 3.0, 3.0), 0);
  /* cap FX 3, a_constraint_name_20 RA [1, 5]; alpha LO 0, beta RA [0, 3], gamma FR */
  for (const std::string &text : {std::string(""), std::string("just a header\n")}) {
    for (int w : {KRV_SOL_ITR, KRV_SOL_BAS, KRV_SOL_INT}) {
      task->soldef[w] = 0;
      ASSERT_EQ(read(task, w, text), 0);
      const got g = getsol(env, task, w);
      // Starting keys are SB in the interior solution and BS in the other two; the fixed
      // constraint cap gets EQ instead, but in the interior solution alone.
      const int k = w == KRV_SOL_ITR ? KRV_SK_SUPBAS : KRV_SK_BAS;
      EXPECT_EQ(g.skc, (std::vector<int>{w == KRV_SOL_ITR ? KRV_SK_FIX : KRV_SK_BAS, k}));
      EXPECT_EQ(g.skx, (std::vector<int>{k, k, k}));
      EXPECT_EQ(g.xc, (std::vector<double>{3.0, 1.0}));
      EXPECT_EQ(g.xx, (std::vector<double>{0.0, 0.0, 0.0}));
      if (w == KRV_SOL_INT) continue;
      for (auto *v : {&g.y, &g.slc, &g.suc, &g.slx, &g.sux})
        for (double d : *v) EXPECT_EQ(d, 0.0);
    }
  }
  ASSERT_EQ(KRV_putbound(env, task, 0, 0, KRV_BK_UP, 0.0, 7.0), 0);
  // The integer solution is still defined from the loop, with alpha at 0. Getting 7 shows that a
  // read starts again from the bounds and not from the values held.
  ASSERT_EQ(read(task, KRV_SOL_INT, ""), 0);
  EXPECT_EQ(getsol(env, task, KRV_SOL_INT).xx[0], 7.0) << "UP starts at its upper bound";

  /* the writer's output with the constraints switched off */
  const int w = KRV_SOL_ITR;
  // After the activity come the two limits, which are not stored, then the lower, upper and conic
  // duals, here 1, 2 and 3.
  ASSERT_EQ(read(task, w, "\nVARIABLES\nINDEX ...\n3 gamma BS 4.5 NONE NONE 1 2 3\n"), 0);
  got g = getsol(env, task, w);
  EXPECT_EQ(g.skx[2], KRV_SK_BAS);
  EXPECT_EQ(g.xx[2], 4.5);
  EXPECT_EQ(g.slx[2], 1.0);
  EXPECT_EQ(g.sux[2], 2.0);
  EXPECT_EQ(g.snx[2], 3.0);
  EXPECT_EQ(g.skc[1], KRV_SK_SUPBAS) << "no constraint rows: starting values";

  /* comments, blank rows, the objective's row, missing fields, a lone "." */
  const std::string longname(3000, 'n');
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 1, longname.c_str()), 0);
  // The rows stand out of index order on purpose of the check: cap comes second. In the row before
  // it 5 is the activity, 1 and 5 are the limits, 0.25 is the lower dual and the lone "." reads as
  // 0 for the upper one.
  const std::string text =
      file({"  * a comment", "", "   ", "0 obj BS 99", "2 a_constraint_name_20 UL 5 1 5 0.25 .",
            "1 cap EQ 3"},
           {"1 alpha LL", "2 " + longname + " SB 1.5e0 0 3 -0 +2", "*", "3\tgamma SB 1"});
  std::string crlf;
  for (char ch : text) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  // Both texts must give the same solution. Each pass leaves one warning, hence the two expected
  // after the loop.
  for (const std::string &t : {text, crlf}) {
    ASSERT_EQ(read(task, w, t), 0) << err.all();
    g = getsol(env, task, w);
    EXPECT_EQ(g.skc, (std::vector<int>{KRV_SK_FIX, KRV_SK_UPR}));
    EXPECT_EQ(g.xc, (std::vector<double>{3.0, 5.0}));
    EXPECT_EQ(g.slc, (std::vector<double>{0.0, 0.25}));
    EXPECT_EQ(g.suc, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(g.y, (std::vector<double>{0.0, 0.25}));
    // The SB of gamma is its starting key: its row matches no variable and stores nothing.
    EXPECT_EQ(g.skx, (std::vector<int>{KRV_SK_LOW, KRV_SK_SUPBAS, KRV_SK_SUPBAS}));
    // alpha would start at its upper bound 7, but its row has no activity, and a missing field of
    // a matched row counts as 0.
    EXPECT_EQ(g.xx, (std::vector<double>{0.0, 1.5, 0.0}));
    EXPECT_EQ(g.sux[1], 2.0);
    EXPECT_TRUE(std::signbit(g.slx[1])) << "-0 read as it stands";
  }
  /* a tab is no blank: "3\tgamma" is the index token, its name is "SB" */
  EXPECT_EQ(wrn.lines, std::vector<std::string>(2, "KORVA Warning 350    -  'SB' is an undefined "
                                                   "variable name. \n"));
  EXPECT_TRUE(err.lines.empty()) << err.all();
}

TEST_F(SolReadFixtureTest, UnknownNames) {
  // A row with an unknown name costs a warning and is skipped; the read goes on and returns 0.
  ASSERT_EQ(read(task, KRV_SOL_BAS, file({"1 foo BS 1", "2 cap UL 8"}, {"1 foo LL 0", "9 bar BS"})),
            0);
  EXPECT_EQ(wrn.all(), "KORVA Warning 350    -  'foo' is an undefined constraint name. \n"
                       "KORVA Warning 350    -  'foo' is an undefined variable name. \n"
                       "KORVA Warning 350    -  'bar' is an undefined variable name. \n");
  const got g = getsol(env, task, KRV_SOL_BAS);
  // cap is the first constraint although its row says 2, so for a real name the index column does
  // not decide.
  EXPECT_EQ(g.skc[0], KRV_SK_UPR);
  EXPECT_EQ(g.xc[0], 8.0);
  /* a generic name finds only an unnamed item at that index */
  wrn.lines.clear();
  // The names are the right generic ones for these indexes, but both items have names of their
  // own, so neither row matches.
  ASSERT_EQ(read(task, KRV_SOL_BAS, file({"1 c1 BS 2"}, {"3 x3 LL 0"})), 0);
  EXPECT_EQ(wrn.lines.size(), 2u);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 0, ""), 0);
  wrn.lines.clear();
  // The first row matches, as constraint 1 has just lost its name. The second has index 2, which
  // c1 does not fit, so its 7 is dropped and the 2 stays.
  ASSERT_EQ(read(task, KRV_SOL_BAS, file({"1 c1 UL 2", "2 c1 LL 7"}, {})), 0);
  EXPECT_EQ(wrn.all(), "KORVA Warning 350    -  'c1' is an undefined constraint name. \n");
  EXPECT_EQ(getsol(env, task, KRV_SOL_BAS).xc[0], 2.0);
}

/* Every failure leaves the solution as it was: a defined one and an
 * undefined one with arrays. */
TEST_F(SolReadFixtureTest, FailuresLeaveTheSolution) {
  const std::string good = file({"1 cap UL 8", "2 a_constraint_name_20 BS 2.5"}, {"1 alpha LL 0"});
  // The message for a bad number quotes the row up to and including that field, so the "1 2" after
  // 1.2.3 is missing from it. Keys are case sensitive. In the last case valid rows come before the
  // bad one, so values already taken from them must be discarded too.
  struct {
    std::string text;
    int code;
    std::string err;
  } cases[] = {
      {file({"1 cap UL 1.2.3 1 2"}, {}), 1350,
       "KORVA Error 1350   -  The invalid number '1 cap UL 1.2.3' is specified in a solution "
       "file. \n"},
      {file({"2 a_constraint_name_20 BS 1 NONE 5 0.5 7e"}, {}), 1350,
       "KORVA Error 1350   -  The invalid number '2 a_constraint_name_20 BS 1 NONE 5 0.5 7e' is "
       "specified in a solution file. \n"},
      {file({}, {"2 beta SB 1 0 3 0 0 1,5"}), 1350,
       "KORVA Error 1350   -  The invalid number '2 beta SB 1 0 3 0 0 1,5' is specified in a "
       "solution file. \n"},
      {file({"1 cap UN 8"}, {}), 1269,
       "KORVA Error 1269   -  'UN' is an invalid status key string. \n"},
      {file({}, {"1 alpha ** 0"}), 1269,
       "KORVA Error 1269   -  '**' is an invalid status key string. \n"},
      {file({"1 cap XY 8"}, {}), 1269,
       "KORVA Error 1269   -  'XY' is an invalid status key string. \n"},
      {file({"1 cap bs 8"}, {}), 1269,
       "KORVA Error 1269   -  'bs' is an invalid status key string. \n"},
      {file({"1 cap UL 8"}, {"1 alpha LL 0", "2"}), 1070, "KORVA Error 1070   -  An all blank name has been specified. \n"},
  };
  for (int w : {KRV_SOL_ITR, KRV_SOL_BAS, KRV_SOL_INT}) {
    for (int defined : {1, 0}) {
      ASSERT_EQ(solfiles::put(env, task, w, solfiles::random_solution(task, w, 11u + w)), 0);
      // Statuses other than UNKNOWN, so that a reader that resets them is noticed.
      task->prosta[w] = KRV_PRO_STA_PRIM_FEAS;
      task->solsta[w] = KRV_SOL_STA_PRIM_FEAS;
      // Set after the put, which marks the solution as defined.
      task->soldef[w] = defined;
      const snapshot before = snap(task, w);
      for (auto &cs : cases) {
        err.lines.clear();
        EXPECT_EQ(read(task, w, cs.text), cs.code) << cs.text;
        EXPECT_EQ(err.all(), cs.err);
        EXPECT_TRUE(snap(task, w) == before) << cs.text;
      }
      err.lines.clear();
      const std::string missing = files.path("missing.sol");
      EXPECT_EQ(KRV_readsolution(env, task, w, missing.c_str()), KRV_RES_ERR_FILE_OPEN);
      EXPECT_EQ(err.all(), "KORVA Error 1052   -  An error occurred while opening file '" +
                               missing + "'. \n");
      EXPECT_TRUE(snap(task, w) == before);
      /* a cut gzip stream is a read error */
      const std::string plain = files.path("good.sol"), gz = files.path("cut.sol.gz");
      tmpfiles::write_text(plain, good + std::string(20000, ' ') + "\n");
      gzip_file(plain, gz);
      std::string bytes = tmpfiles::read_text(gz);
      // The first half keeps the gzip header but loses the end of the stream, so the file opens
      // and then fails while being read.
      tmpfiles::write_text(gz, bytes.substr(0, bytes.size() / 2));
      err.lines.clear();
      EXPECT_EQ(KRV_readsolution(env, task, w, gz.c_str()), KRV_RES_ERR_FILE_READ);
      EXPECT_EQ(err.all(),
                "KORVA Error 1053   -  An error occurred while reading file '" + gz + "'. \n");
      EXPECT_TRUE(snap(task, w) == before);
      /* and the good file is read, with the statuses kept */
      ASSERT_EQ(read(task, w, good), 0);
      // Holds for the undefined start as well: a successful read defines the solution.
      EXPECT_EQ(task->soldef[w], 1);
      EXPECT_EQ(task->prosta[w], KRV_PRO_STA_PRIM_FEAS);
      EXPECT_EQ(task->solsta[w], KRV_SOL_STA_PRIM_FEAS);
    }
  }
  EXPECT_EQ(KRV_readsolution(env, task, 3, "x"), KRV_RES_ERR_WHICHSOL);
  EXPECT_EQ(KRV_readsolution(nullptr, task, 0, "x"), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(KRV_readsolution(env, nullptr, 0, "x"), KRV_RES_ERR_NULL_TASK);
  /* a task whose solution never existed keeps none */
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &other), 0);
  solfiles::fixture(env, other);
  // Here the arrays do not exist beforehand, so the check below shows that a failed read does not
  // leave newly made ones in the task.
  EXPECT_EQ(read(other, KRV_SOL_BAS, cases[0].text), 1350);
  EXPECT_EQ(other->solsk[KRV_SOL_BAS], nullptr);
}

/* Reading a basic solution drops the factorization of the old basis. */
TEST_F(SolReadFixtureTest, BasisFlag) {
  // Set by hand, as the test needs just the flag; an interior solution has no basis to replace and
  // must leave it alone.
  task->lustate = 1;
  ASSERT_EQ(read(task, KRV_SOL_ITR, ""), 0);
  EXPECT_EQ(task->lustate, 1);
  ASSERT_EQ(read(task, KRV_SOL_BAS, ""), 0);
  EXPECT_EQ(task->lustate, 0);
}

TEST_F(SolReadFixtureTest, OutOfMemory) {
  // The lower dual is written as 3000 zeros and a 1, a field that needs a long line to be held; it
  // must come back as 1.
  const std::string text =
      file({"1 cap UL 8", "2 a_constraint_name_20 BS 2.5 1 5 " + std::string(3000, '0') + "1"},
           {"1 alpha LL 0"});
  const std::string path = files.path("oom.sol");
  tmpfiles::write_text(path, text);
  int r = -1, failures = 0;
  // Fails a later allocation on each pass until a read gets through; the limit of 200 ends the
  // loop if none does.
  for (long k = 1; k < 200 && r != 0; ++k) {
    task->soldef[KRV_SOL_BAS] = 0;
    // The count runs over the whole process, so the target is relative: after 40 calls, k = 3
    // makes the 43rd fail.
    const long at = testalloc::calls() + k;
    testalloc::fail_at() = at;
    r = KRV_readsolution(env, task, KRV_SOL_BAS, path.c_str());
    testalloc::fail_at() = 0;
    // If the count stayed below the target, the read ended before the chosen allocation, and
    // nothing was made to fail.
    if (testalloc::calls() >= at) {
      ++failures;
      // An allocation can also fail while the file is being opened, which is reported as an open
      // error.
      EXPECT_TRUE(r == KRV_RES_ERR_SPACE || r == KRV_RES_ERR_FILE_OPEN) << k << ": " << r;
      EXPECT_EQ(task->soldef[KRV_SOL_BAS], 0);
    }
  }
  EXPECT_EQ(r, 0);
  // Guards against a loop that passes because hardly any allocation was reached.
  EXPECT_GT(failures, 3);
  EXPECT_EQ(getsol(env, task, KRV_SOL_BAS).slc[1], 1.0);
}

}  // namespace
