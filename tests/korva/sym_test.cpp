/*
 * Tests conversions between symbolic constants, numbers and texts, followed by small helpers for
 * file extensions, the version, allocation and the exit callback. The constants are compared
 * across the header text, the name lookup and the sorted list read by index, so a change in one of
 * them shows up as a mismatch or a changed count. Tests that need an environment get a new one
 * from the fixture, which also collects error text in a sink. Many output buffers start with junk,
 * so that a cleared result can be told from an untouched one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "korva/korva_int.h"
#include "support/capture.h"

namespace {

class SymTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KRV_makeenv(&env, nullptr, nullptr, nullptr, &err, LineSink::func, nullptr, nullptr),
              0);
  }
  // Runs before the members are destroyed, so the sink that the environment was given still exists
  // while the environment is being deleted.
  void TearDown() override { KRV_deleteenv(&env); }
  KRVenv_t env = nullptr;
  LineSink err;
};

// Names must match exactly: lower case or a trailing blank is a miss. Values come back as text, so
// "1.0e30" is compared in that spelling.
TEST(Symnamtovalue, Lookups) {
  char value[KRV_MAX_STR_LEN];
  struct {
    const char *name;
    int found;
    const char *value;
  } cases[] = {
      {"KRV_ON", 1, "1"},
      {"KRV_INFINITY", 1, "1.0e30"},
      {"krv_on", 0, ""},
      {"KRV_ON ", 0, ""},
      {"KRV_IPAR_OPTIMIZER", 1, "6"},
      {"KRV_FIRST_ERR_CODE", 1, "1000"},
      {"KRV_RES_LAST_ERR_CODE", 1, "3000"},
      {"KRV_DINF_RD_CPUTIME", 1, "17"},
      {"KRV_IINF_NUM_PROCESSORS", 1, "20"},
      {"KRV_CALLBACK_MAX", 1, "28"},
      {"KRV_OPTIMIZER_MAX", 1, "5"},
      {"KRV_SPAR_MAX", 1, "12"},
      {"", 0, ""},
  };
  for (auto &c : cases) {
    // The junk shows that a miss overwrites the buffer with an empty string instead of leaving the
    // old text.
    strcpy(value, "junk");
    EXPECT_EQ(KRV_symnamtovalue(c.name, value), c.found) << c.name;
    EXPECT_STREQ(value, c.value) << c.name;
  }
}

/* Every constant korva.h defines is known to the converter with the same
 * value, and the header defines every name the converter knows. */
TEST(Symnamtovalue, HeaderAndTableAgree) {
  std::ifstream in(KORVA_SOURCE_DIR "/include/korva.h");
  ASSERT_TRUE(in.good());
  // Takes a define whose value is a single word, such as "#define KRV_ON 1", which gives the name
  // in group 1 and the value in group 2. An include guard without a value does not match and is
  // passed over.
  std::regex def(R"(^#define (KRV_[A-Z0-9_]+)\s+(\S+)\s*$)");
  std::string line;
  std::set<std::string> names;
  int n = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, def)) continue;
    char value[KRV_MAX_STR_LEN];
    ASSERT_EQ(KRV_symnamtovalue(m[1].str().c_str(), value), 1) << m[1];
    EXPECT_EQ(std::string(value), m[2].str()) << m[1];
    // insert reports false in second when the name is already in the set, which reveals a repeated
    // define.
    EXPECT_TRUE(names.insert(m[1]).second) << "defined twice: " << m[1];
    // A constant added to the header raises this count, so the total expected below has to be
    // raised with it.
    ++n;
  }
  /* 135 codes + 2 range names + parameters, items and the other groups */
  EXPECT_EQ(n, 515);
}

TEST_F(SymTest, ListedConstantsWalk) {
  int num = -1, maxlen = -1;
  // Even when the environment is refused, both outputs are set to 0, replacing the -1 they started
  // with.
  EXPECT_EQ(KRV_getsymbcondim(nullptr, &num, &maxlen), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(num, 0);
  EXPECT_EQ(maxlen, 0);
  ASSERT_EQ(KRV_getsymbcondim(env, &num, &maxlen), 0);
  EXPECT_EQ(num, 207);
  EXPECT_EQ(maxlen, 35);
  // The order is by name and not by value, which is why the values run 3, 2, 0, 4, 1.
  const char *first[] = {"KRV_BK_FR", "KRV_BK_FX", "KRV_BK_LO", "KRV_BK_RA", "KRV_BK_UP"};
  const int firstval[] = {3, 2, 0, 4, 1};
  std::string prev;
  int nres = 0;
  for (int i = 0; i < num; ++i) {
    char name[64];
    int value = -99;
    ASSERT_EQ(KRV_getsymbcon(env, nullptr, i, sizeof name, name, &value), 0);
    if (i < 5) {
      EXPECT_STREQ(name, first[i]);
      EXPECT_EQ(value, firstval[i]);
    }
    // Strictly less, so duplicates fail as well as wrong order. The empty starting string lets the
    // first name pass.
    EXPECT_LT(prev, std::string(name)) << "sorted by name";
    prev = name;
    char text[KRV_MAX_STR_LEN];
    ASSERT_EQ(KRV_symnamtovalue(name, text), 1);
    EXPECT_EQ(atoi(text), value) << name;
    size_t len = strlen(name);
    // Names ending in _MAX are kept out of the list, although the name lookup knows them,
    // KRV_CALLBACK_MAX for one.
    EXPECT_FALSE(len > 4 && strcmp(name + len - 4, "_MAX") == 0) << name;
    if (strncmp(name, "KRV_RES_", 8) == 0) ++nres;
  }
  EXPECT_EQ(nres, 135);
}

TEST_F(SymTest, ListedConstantErrors) {
  char name[64];
  int value = 0;
  // With 207 constants the last index is 206, so 207 is the first one that is too large.
  EXPECT_EQ(KRV_getsymbcon(env, nullptr, 207, 64, name, &value), 1204);
  EXPECT_EQ(KRV_getsymbcon(env, nullptr, -1, 64, name, &value), 1203);
  ASSERT_EQ(err.lines.size(), 2u);
  EXPECT_EQ(err.lines[1],
            "KORVA Error 1203   -  The index value -1 occurring in argument 'i' is too small. \n");
  EXPECT_EQ(KRV_getsymbcon(nullptr, nullptr, 0, 64, name, &value), KRV_RES_ERR_NULL_ENV);
  /* maxlen equal to the name's length: terminated copy of maxlen - 1 characters */
  memset(name, 'z', sizeof name);
  // The name has 9 characters and needs 10 bytes with its terminator. At 9 the call returns 56,
  // yet it still delivers the value.
  EXPECT_EQ(KRV_getsymbcon(env, nullptr, 0, 9, name, &value), 56);
  EXPECT_STREQ(name, "KRV_BK_F");
  EXPECT_EQ(value, 3);
  memset(name, 'z', sizeof name);
  // With no room at all, not even a terminator may be written, so the filler must survive.
  EXPECT_EQ(KRV_getsymbcon(env, nullptr, 0, 0, name, &value), 56);
  EXPECT_EQ(name[0], 'z');
  EXPECT_EQ(KRV_getsymbcon(env, nullptr, 0, 10, name, &value), 0);
  EXPECT_STREQ(name, "KRV_BK_FR");
}

TEST(Iparvaltosymnam, Table) {
  struct {
    int param, value;
    const char *name;
  } cases[] = {
      {KRV_IPAR_OPTIMIZER, 5, ""},
      {KRV_IPAR_OPTIMIZER, 4, "KRV_OPTIMIZER_CONIC"},
      {KRV_IPAR_MIO_ROOT_OPTIMIZER, 5, "KRV_OPTIMIZER_DUAL_SIMPLEX"},
      {KRV_IPAR_MIO_ROOT_OPTIMIZER, 2, ""},
      {KRV_IPAR_MIO_NODE_OPTIMIZER, 3, "KRV_OPTIMIZER_PRIMAL_SIMPLEX"},
      {KRV_IPAR_CHECK_CTRL_C, 1, "KRV_ON"},
      {KRV_IPAR_FILTER_KEEP_RANGED, 0, "KRV_OFF"},
      {KRV_IPAR_WRITE_DATA_COMPRESSED, 1, ""},
      {KRV_IPAR_LP_READ_QUOTED_NAMES, 1, ""},
      {KRV_IPAR_READ_MPS_FORMAT, 2, "KRV_MPS_FORMAT_FREE"},
      {KRV_IPAR_WRITE_DATA_FORMAT, 3, "KRV_DATA_FORMAT_KBT"},
      {KRV_IPAR_INTPNT_STARTING_POINT, 2, ""},
      {-1, 0, ""},
      {103, 0, ""},
  };
  for (auto &c : cases) {
    char name[KRV_MAX_STR_LEN] = "junk";
    // The call returns 0 for unknown parameters and values too; an empty name is the sole sign
    // that nothing was found. The meaning of a value depends on the parameter: 5 has a name for
    // the root optimizer but none for KRV_IPAR_OPTIMIZER.
    EXPECT_EQ(KRV_iparvaltosymnam(nullptr, c.param, c.value, name), 0);
    EXPECT_STREQ(name, c.name) << c.param << " " << c.value;
  }
}

TEST_F(SymTest, StatusTexts) {
  char s[KRV_MAX_STR_LEN];
  KRV_solstatostr(nullptr, 7, s);
  EXPECT_STREQ(s, "INTEGER OPTIMAL");
  KRV_solstatostr(nullptr, 12, s);
  EXPECT_STREQ(s, "INVALID code(12)");
  // A null buffer must be tolerated. There is no result to compare, so the check is that the call
  // returns.
  KRV_solstatostr(nullptr, 1, nullptr);
  KRV_prostatostr(nullptr, 11, s);
  EXPECT_STREQ(s, "INVALID CODE(11)");
  KRV_prostatostr(nullptr, -2, s);
  EXPECT_STREQ(s, "INVALID CODE(-2)");
  KRV_prostatostr(nullptr, 8, s);
  EXPECT_STREQ(s, "NEAR_PRIMAL_AND_DUAL_FEASIBLE");
  EXPECT_EQ(KRV_probtypetostr(env, 2, s), 0);
  EXPECT_STREQ(s, "QCQO (quadratically constrained optimization problem)");
  // An unknown problem type gives a text without its number, unlike the two status converters
  // above.
  KRV_probtypetostr(env, 6, s);
  EXPECT_STREQ(s, "INVALID");
  EXPECT_EQ(KRV_probtypetostr(nullptr, 0, s), KRV_RES_ERR_NULL_ENV);
}

// The converters treat their output differently on failure: the bound and status key texts are
// cleared, the parsed status key becomes 7, and both cone conversions leave the old content in
// place.
TEST_F(SymTest, KeyConverters) {
  char s[KRV_MAX_STR_LEN];
  int k = -1;
  EXPECT_EQ(KRV_bktostr(env, 4, s), 0);
  EXPECT_STREQ(s, "RA");
  for (int bad : {5, -1}) {
    strcpy(s, "junk");
    EXPECT_EQ(KRV_bktostr(env, bad, s), 1255);
    EXPECT_STREQ(s, "");
  }
  EXPECT_EQ(KRV_sktostr(env, 6, s), 0);
  EXPECT_STREQ(s, "**");
  EXPECT_EQ(KRV_sktostr(env, 7, s), 1270);
  EXPECT_STREQ(s, "");
  EXPECT_EQ(KRV_strtosk(env, "LL", &k), 0);
  EXPECT_EQ(k, 3);
  EXPECT_EQ(KRV_strtosk(env, "ll", &k), 1269);
  EXPECT_EQ(k, 7);
  EXPECT_EQ(KRV_strtoconetype(env, "KRV_CT_RQUAD", &k), 0);
  EXPECT_EQ(k, 1);
  // Extra characters after a known cone name are accepted, so KRV_CT_QUADX counts as KRV_CT_QUAD;
  // a missing prefix is not.
  EXPECT_EQ(KRV_strtoconetype(env, "KRV_CT_QUADX", &k), 0);
  EXPECT_EQ(k, 0);
  k = 9;
  EXPECT_EQ(KRV_strtoconetype(env, "CT_QUAD", &k), 1306);
  EXPECT_EQ(k, 9);
  strcpy(s, "keep");
  EXPECT_EQ(KRV_conetypetostr(env, 2, s), 1305);
  EXPECT_STREQ(s, "keep");
  EXPECT_EQ(KRV_conetypetostr(env, 1, s), 0);
  EXPECT_STREQ(s, "KRV_CT_RQUAD");
  EXPECT_EQ(KRV_bktostr(nullptr, 0, s), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(KRV_strtosk(nullptr, "LL", &k), KRV_RES_ERR_NULL_ENV);
  EXPECT_TRUE(err.lines.empty()); /* converters never echo */
}

// Just the last dot after the last slash or backslash starts an extension. So "dir/x.y.z" loses
// its z, while the dot in "a.b/model" belongs to the directory and the new ending is appended.
TEST(Replacefileext, Table) {
  struct {
    const char *in, *out;
  } cases[] = {
      {"model.mps", "model.lp"},   {"model", "model.lp"},     {"a.b\\model", "a.b\\model.lp"},
      {"a.b/model", "a.b/model.lp"}, {"", ".lp"},             {"model.", "model.lp"},
      {"./out/model", "./out/model.lp"}, {"dir/x.y.z", "dir/x.y.lp"}, {".profile", ".lp"},
  };
  for (auto &c : cases) {
    char buf[64];
    strcpy(buf, c.in);
    // The change is made in place, so the buffer needs room for growth: an empty name becomes
    // ".lp" and takes 4 bytes.
    KRV_replacefileext(nullptr, buf, "lp");
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

TEST(Version, PointersMayBeNull) {
  EXPECT_EQ(KRV_getversion(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  int a, b, c, d;
  KRV_getversion(nullptr, &a, &b, &c, &d);
  // Packs the four parts into one number with two digits each for the last three: 2, 1, 18 and 4
  // give 2011804.
  EXPECT_EQ(a * 1000000 + b * 10000 + c * 100 + d, 2011804);
}

TEST(AllocDeath, NullEnvironmentEndsTheProcess) {
  // The statement runs in a child process, and EXPECT_EXIT matches the child's standard error.
  // Pointing standard output there first lets the pattern see a message printed on standard
  // output.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        KRV_calloc(nullptr, 1, 1);
      },
      ::testing::ExitedWithCode(1), "KRV_calloc\n");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        KRV_strdup(nullptr, "x");
      },
      ::testing::ExitedWithCode(1), "KRV_strdup\n");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        KRV_free(nullptr, nullptr);
      },
      ::testing::ExitedWithCode(1), "KRV_free\n");
}

TEST_F(SymTest, ExitFunctionAndAllocation) {
  EXPECT_EQ(KRV_putexitfunc(nullptr, nullptr, nullptr), KRV_RES_ERR_NULL_ENV);
  // A lambda without captures converts to the plain function pointer wanted here. The next check
  // reads the handle straight from the environment.
  EXPECT_EQ(KRV_putexitfunc(env, [](void *) {}, this), 0);
  EXPECT_EQ(env->exithandle, this);
  EXPECT_EQ(KRV_strdup(env, nullptr), nullptr);
  // With a valid environment, a count of zero or below gives null and does not end the process, in
  // contrast to the death tests above.
  EXPECT_EQ(KRV_calloc(env, 0, 4), nullptr);
  EXPECT_EQ(KRV_calloc(env, -1, 4), nullptr);
}

}  // namespace
