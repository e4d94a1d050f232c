/* The write-back comparison itself: a task compared with a copy of itself
 * passes, and each kind of change to the copy is reported, in the exact
 * (MPS) and the mapped (LP) comparison. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "korva/writeback.h"
#include "korva/korva_int.h"
#include "support/capture.h"

namespace {

// Both tasks of Compare are read from this file, and CHANGES edits it by fixed position: it needs
// at least three rows and seven variables, a cone, and quadratic terms in the objective and in row
// 0. Row 0 must also have a key with an upper side, or the edit of buc[0] would not be compared.
const std::string FIXTURE = std::string(KORVA_TEST_DATA) + "/mps_quadcone.mps";

// One edit and its label. The label also becomes the test's name, and the cone's label is compared
// literally in ReportsTheChange, so a new wording there has to be made in both places.
struct Change {
  const char *what;
  // Return codes of the calls made here are dropped: an edit that did not take effect shows up as
  // a comparison that finds no difference.
  std::function<void(KRVenv_t, krvtask *)> apply;
};

// googletest finds this overload by argument lookup and prints the label in place of the bytes of
// the struct.
void PrintTo(const Change &c, std::ostream *os) { *os << c.what; }

// Each edit touches one kind of data, so that one branch of the comparison has to notice it. The
// entry of A moves by a relative 1e-9, ten times the 1e-10 that the LP comparison allows, so all
// three formats must report it.
const std::vector<Change> CHANGES = {
    {"an entry of A", [](KRVenv_t, krvtask *t) { t->aval[t->aptrb[0]] *= 1.0 + 1e-9; }},
    {"an objective coefficient", [](KRVenv_t, krvtask *t) { t->c[1] = 2.5; }},
    {"the objective constant", [](KRVenv_t, krvtask *t) { t->cfix = 1.0; }},
    {"a row's key", [](KRVenv_t e, krvtask *t) { KRV_putbound(e, t, 1, 0, KRV_BK_FX, 4.0, 4.0); }},
    {"a row's bound", [](KRVenv_t, krvtask *t) { t->buc[0] = 4.5; }},
    {"a variable's bound", [](KRVenv_t e, krvtask *t) { KRV_putbound(e, t, 0, 3, KRV_BK_LO, 1, 0); }},
    {"a variable's type", [](KRVenv_t e, krvtask *t) { KRV_putvartype(e, t, 4, KRV_VAR_TYPE_INT); }},
    {"an objective term", [](KRVenv_t, krvtask *t) { t->qval[t->qobeg] = 3.0; }},
    {"a constraint term", [](KRVenv_t, krvtask *t) { t->qval[t->qcbeg[0]] = -1.0; }},
    {"a variable's name", [](KRVenv_t e, krvtask *t) { KRV_putname(e, t, KRV_PI_VAR, 6, "y7"); }},
    {"a row's name", [](KRVenv_t e, krvtask *t) { KRV_putname(e, t, KRV_PI_CON, 2, "d3"); }},
    {"a new entry", [](KRVenv_t e, krvtask *t) { KRV_putaij(e, t, 2, 0, 1.0); }},
    {"a cone's parameter", [](KRVenv_t, krvtask *t) { t->conepar[0] = 2.0; }},
};

// Two tasks in one environment, filled by separate reads of the same file, so that an edit of b
// leaves a as it was read.
class Compare : public ::testing::TestWithParam<Change> {
 protected:
  void SetUp() override {
    ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // With the streams in sink, a failed read below can print the reader's own messages.
    for (int s = 0; s < KRV_STREAM_MAX; ++s) KRV_linkfunctostream(env, s, &sink, LineSink::func);
    for (KRVtask_t *t : {&a, &b}) {
      ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, t), 0);
      ASSERT_EQ(KRV_readdata(env, *t, FIXTURE.c_str()), 0) << sink.all();
    }
  }
  void TearDown() override {
    // The tasks belong to the environment and go before it.
    KRV_deletetask(env, &a);
    KRV_deletetask(env, &b);
    KRV_deleteenv(&env);
  }
  KRVenv_t env = nullptr;
  KRVtask_t a = nullptr, b = nullptr;
  LineSink sink;
};

TEST_P(Compare, ReportsTheChange) {
  // The unedited pair has to agree in each format first; otherwise a difference found after the
  // edit would prove nothing about the edit.
  for (int format : {KRV_DATA_FORMAT_MPS, KRV_DATA_FORMAT_LP, KRV_DATA_FORMAT_KBT})
    ASSERT_EQ(writeback::compare(a, b, format), "") << format;
  GetParam().apply(env, b);
  EXPECT_NE(writeback::compare(a, b, KRV_DATA_FORMAT_MPS), "");
  EXPECT_NE(writeback::compare(a, b, KRV_DATA_FORMAT_KBT), "");
  /* LP holds no cones */
  if (std::string(GetParam().what) != "a cone's parameter") {
    // A renamed variable is caught here as missing, since LP matches variables by name and not by
    // index.
    EXPECT_NE(writeback::compare(a, b, KRV_DATA_FORMAT_LP), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, Compare, ::testing::ValuesIn(CHANGES),
                         [](const ::testing::TestParamInfo<Change> &info) {
                           // Test names may hold only letters, digits and underscores: "a row's
                           // key" becomes a_row_s_key. Two labels must not end up equal after
                           // this, because the names within a suite have to be unique.
                           std::string n = info.param.what;
                           for (char &c : n)
                             if (!isalnum((unsigned char)c)) c = '_';
                           return n;
                         });

/* The mapped comparison folds a ranged row back from its slack and the
 * objective constant from its fixed variable, as the LP writer writes them,
 * and reports a fold that does not give the same problem. */
class CompareLp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    for (int s = 0; s < KRV_STREAM_MAX; ++s) KRV_linkfunctostream(env, s, &sink, LineSink::func);
  }
  void TearDown() override {
    std::remove(path.c_str());
    KRV_deleteenv(&env);
  }
  /* "" when a and the problem of the LP text agree through the mapping. */
  std::string against(KRVtask_t a, const std::string &text) {
    FILE *f = fopen(path.c_str(), "w");
    // The helper's own failures come back as text too, so an empty result means that the file was
    // written, read and found to agree.
    if (!f) return "no file";
    fputs(text.c_str(), f);
    fclose(f);
    KRVtask_t b = nullptr;
    if (KRV_maketask(env, nullptr, 0, 0, &b)) return "no task";
    int r = 0;
    // The read runs inside a callable, so its result code has to leave through r.
    captured([&] { r = KRV_readdata(env, b, path.c_str()); });
    const std::string d = r ? "read failed" : writeback::compare(a, b, KRV_DATA_FORMAT_LP);
    KRV_deletetask(env, &b);
    return d;
  }
  KRVenv_t env = nullptr;
  LineSink sink;
  // The process id keeps test processes that run at the same time off each other's file.
  const std::string path =
      ::testing::TempDir() + "korva_compare_" + std::to_string(getpid()) + ".lp";
};

/* A row without a name comes back under the name the writer makes for it,
 * an objective without one as "obj"; no other name passes. */
TEST_F(CompareLp, UnnamedItemsComeBackUnderTheirMadeNames) {
  KRVtask_t a = nullptr;
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &a), 0);
  ASSERT_EQ(KRV_append(env, a, 1, 2), 0);
  ASSERT_EQ(KRV_append(env, a, 0, 1), 0);
  ASSERT_EQ(KRV_putname(env, a, KRV_PI_VAR, 0, "x"), 0);
  // Row 1 takes the name c0, which is what the unnamed row 0 would get first; row 0 therefore has
  // to come back as c0_1.
  ASSERT_EQ(KRV_putname(env, a, KRV_PI_CON, 1, "c0"), 0);
  ASSERT_EQ(KRV_putaij(env, a, 0, 0, 1.0), 0);
  ASSERT_EQ(KRV_putaij(env, a, 1, 0, 1.0), 0);
  ASSERT_EQ(KRV_putbound(env, a, 0, 0, KRV_BK_LO, 0.0, 0.0), 0);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(KRV_putbound(env, a, 1, i, KRV_BK_LO, 1.0, 0.0), 0);
  /* x's objective coefficient is 0, as written */
  const std::string rows = "st\n c0_1: x >= 1\n c0: x >= 1\nend\n";
  EXPECT_EQ(against(a, "min\n obj: 0 x\n" + rows), "");
  // The three refusals: an objective name other than obj, a row name with the wrong letter, and
  // c1, which has the right letter but the number of another row.
  EXPECT_NE(against(a, "min\n cost: 0 x\n" + rows), "");
  EXPECT_NE(against(a, "min\n obj: 0 x\nst\n d0: x >= 1\n c0: x >= 1\nend\n"), "");
  EXPECT_NE(against(a, "min\n obj: 0 x\nst\n c1: x >= 1\n c0: x >= 1\nend\n"), "");
  KRV_deletetask(env, &a);
}

TEST_F(CompareLp, FoldsSlackAndConstant) {
  KRVtask_t a = nullptr;
  ASSERT_EQ(KRV_maketask(env, nullptr, 0, 0, &a), 0);
  /* min x + 2y + 2.5 subject to 1 <= x + y <= 4, y <= 10 */
  const int sub[2] = {0, 1};
  const double one[2] = {1.0, 1.0};
  ASSERT_EQ(KRV_append(env, a, 1, 1), 0);
  ASSERT_EQ(KRV_append(env, a, 0, 2), 0);
  ASSERT_EQ(KRV_putaijlist(env, a, 2, std::vector<int>{0, 0}.data(), sub, one), 0);
  // As LP text this row is x + y - s = 1 with s in [0, 3]; the fold gives back [1, 1 + 3].
  ASSERT_EQ(KRV_putbound(env, a, 1, 0, KRV_BK_RA, 1.0, 4.0), 0);
  ASSERT_EQ(KRV_putbound(env, a, 0, 0, KRV_BK_LO, 0.0, 0.0), 0);
  ASSERT_EQ(KRV_putbound(env, a, 0, 1, KRV_BK_UP, 0.0, 10.0), 0);
  const double c[2] = {1.0, 2.0};
  ASSERT_EQ(KRV_putclist(env, a, 2, sub, c), 0);
  ASSERT_EQ(KRV_putcfix(env, a, 2.5), 0);
  ASSERT_EQ(KRV_putname(env, a, KRV_PI_VAR, 0, "x"), 0);
  ASSERT_EQ(KRV_putname(env, a, KRV_PI_VAR, 1, "y"), 0);
  ASSERT_EQ(KRV_putname(env, a, KRV_PI_CON, 0, "c1"), 0);
  ASSERT_EQ(KRV_putobjname(env, a, "obj"), 0);
  // RAc1 and CFIXVAR are folded because a has no variables of these names and they have the right
  // shape: a single entry of -1 without cost, and a fixed variable of cost 1 without entries.
  const std::string head = "minimize\n obj: x + 2 y + CFIXVAR\nst\n c1: x + y - RAc1 = 1\n";
  struct Case {
    std::string bounds;
    bool same;
  };
  // In order: the exact fold; an upper side of 4.5 against 4; a slack that does not start at 0; a
  // constant of 2 against 2.5; and CFIXVAR left unfixed, which is then neither a constant nor a
  // slack.
  const Case cases[] = {
      {"bounds\n y <= 10\n 0 <= RAc1 <= 3\n CFIXVAR = 2.5\nend\n", true},
      {"bounds\n y <= 10\n 0 <= RAc1 <= 3.5\n CFIXVAR = 2.5\nend\n", false},
      {"bounds\n y <= 10\n 1 <= RAc1 <= 3\n CFIXVAR = 2.5\nend\n", false},
      {"bounds\n y <= 10\n 0 <= RAc1 <= 3\n CFIXVAR = 2\nend\n", false},
      {"bounds\n y <= 10\n 0 <= RAc1 <= 3\nend\n", false},
  };
  for (const Case &c : cases) {
    const std::string d = against(a, head + c.bounds);
    EXPECT_EQ(d.empty(), c.same) << c.bounds << d;
  }
  KRV_deletetask(env, &a);
}

}  // namespace
