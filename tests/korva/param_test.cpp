/*
 * Exercises a task's parameters, information items and message streams through the library's
 * calls. Values live in arrays of the task, one for each type, while defaults, bounds and names
 * come from tables in the environment. Storing a number compares it with its bounds first, and a
 * refusal returns a code and leaves the old value. Calls by name or by text first turn the name
 * into an index. Messages are collected line by line in err, wrn and msg, and since steps within a
 * test build on earlier values and lines, their order matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "cpub/strext.h"
#include "korva/korva_int.h"
#include "task_fixture.h"

namespace {

// Covers the bound kinds, the exact message texts and the index limits for integers.
// KRV_IPAR_OPTIMIZER refuses -1 and 5 and takes 4.
TEST_F(TaskTest, IntegerBoundChecks) {
  EXPECT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, 5), KRV_RES_ERR_PARAM_IS_TOO_LARGE);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1215   -  The parameter value 5 is too large for parameter "
            "'KRV_IPAR_OPTIMIZER'. \n");
  EXPECT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, -1), KRV_RES_ERR_PARAM_IS_TOO_SMALL);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1216   -  The parameter value -1 is too small for parameter "
            "'KRV_IPAR_OPTIMIZER'. \n");
  // Starts at -9 so that the 0 read back is known to be written, and shows that the two refused
  // calls changed nothing.
  int v = -9;
  EXPECT_EQ(KRV_getintparam(env, task, KRV_IPAR_OPTIMIZER, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, 4), 0);
  EXPECT_EQ(task->iparval[KRV_IPAR_OPTIMIZER], 4);
  /* kinds: >= 1 only, no check at all */
  EXPECT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 1000000), 0);
  // 1216 is the number of KRV_RES_ERR_PARAM_IS_TOO_SMALL; this parameter has a lower bound but
  // accepted a million above.
  EXPECT_EQ(KRV_putintparam(env, task, KRV_IPAR_NUM_PROCESSORS, 0), 1216);
  EXPECT_EQ(KRV_putintparam(env, task, KRV_IPAR_MIO_CUT_LEVEL, -123456), 0);
  // Index 98 is inside the table but has no name, which is different from index 103 below, one
  // past the end.
  EXPECT_EQ(KRV_putintparam(env, task, 98, 7), 0) << "an unnamed slot is not checked";
  /* the value already there is taken without any check */
  task->env->iparlow[KRV_IPAR_MAX_NUM_WARNINGS] = 500;
  // The lower bound is now 500, so the stored 100 lies below it. Putting 100 again still succeeds
  // because it changes nothing, while 101 is compared with the bound and refused.
  EXPECT_EQ(KRV_putintparam(env, task, KRV_IPAR_MAX_NUM_WARNINGS, 100), 0);
  EXPECT_EQ(KRV_putintparam(env, task, KRV_IPAR_MAX_NUM_WARNINGS, 101), 1216);
  // The bound belongs to the environment and not to the task, so it is put back before the test
  // goes on.
  task->env->iparlow[KRV_IPAR_MAX_NUM_WARNINGS] = 0;
  /* bad indexes */
  EXPECT_EQ(KRV_putintparam(env, task, 103, 0), KRV_RES_ERR_PARAM_INDEX);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1210   -  The parameter index 103 is invalid for a parameter of type "
            "int. \n");
  const size_t n = err.lines.size();
  EXPECT_EQ(KRV_getintparam(env, task, -1, &v), KRV_RES_ERR_PARAM_INDEX);
  // The null output pointer does no harm here because index 44, one past the last double, is
  // refused before a value is written.
  EXPECT_EQ(KRV_getdouparam(env, task, 44, nullptr), KRV_RES_ERR_PARAM_INDEX);
  EXPECT_EQ(err.lines.size(), n) << "the getters do not echo";
  EXPECT_EQ(KRV_putintparam(env, nullptr, 0, 1), KRV_RES_ERR_NULL_TASK);
}

TEST_F(TaskTest, DoubleBoundChecks) {
  // Each row is a parameter, a value and the expected code, with 0 for accepted. NaN fails the
  // comparison with a lower bound and is reported as too small, but a parameter without bounds
  // takes it. The last two rows show a parameter with just a lower bound: 1.0e300 passes and 0.5
  // does not.
  struct {
    int param;
    double value;
    int code;
  } rows[] = {
      {KRV_DPAR_DATA_TOL_AIJ, 1.0e-5, 1215},
      {KRV_DPAR_DATA_TOL_AIJ, 1.0e-17, 1216},
      {KRV_DPAR_DATA_TOL_AIJ, 1.0e-6, 0},
      {KRV_DPAR_DATA_TOL_AIJ, NAN, 1216},
      {KRV_DPAR_OPTIMIZER_MAX_TIME, -1.0e300, 0},
      {KRV_DPAR_OPTIMIZER_MAX_TIME, NAN, 0},
      {KRV_DPAR_INTPNT_CO_TOL_NEAR_REL, 1.0e300, 0},
      {KRV_DPAR_INTPNT_CO_TOL_NEAR_REL, 0.5, 1216},
  };
  for (auto &r : rows) {
    // Saved so that a refused value can be shown to leave the old one in place.
    const double before = task->dparval[r.param];
    EXPECT_EQ(KRV_putdouparam(env, task, r.param, r.value), r.code) << r.param << " " << r.value;
    double now;
    KRV_getdouparam(env, task, r.param, &now);
    // An accepted NaN needs the isnan test, since NaN never compares equal to itself.
    if (r.code)
      EXPECT_EQ(now, before);
    else
      EXPECT_TRUE(now == r.value || (std::isnan(now) && std::isnan(r.value)));
  }
  // The first line comes from the first row, and the value 1.0e-5 appears in the message as 1e-05.
  EXPECT_EQ(err.lines[0],
            "KORVA Error 1215   -  The parameter value 1e-05 is too large for parameter "
            "'KRV_DPAR_DATA_TOL_AIJ'. \n");
  EXPECT_EQ(KRV_putdouparam(env, task, -1, 0.0), KRV_RES_ERR_PARAM_INDEX);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1210   -  The parameter index -1 is invalid for a parameter of type "
            "double. \n");
}

// Follows the length rules of the string getters. The size passed in counts the terminator, while
// the length handed back does not.
TEST_F(TaskTest, StringValues) {
  int len = -1;
  char buf[16];
  EXPECT_EQ(KRV_getstrparam(env, task, KRV_SPAR_STAT_FILE_NAME, sizeof buf, &len, buf), 0);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(buf, "");
  ASSERT_EQ(KRV_putstrparam(env, task, KRV_SPAR_STAT_FILE_NAME, "abcdef"), 0);
  // The filler makes every byte the getter writes visible.
  memset(buf, 'z', sizeof buf);
  // Room for 4 gives three characters and the terminator. len still reports the full 6, so a
  // caller can allocate len + 1 and ask again.
  EXPECT_EQ(KRV_getstrparam(env, task, KRV_SPAR_STAT_FILE_NAME, 4, &len, buf),
            KRV_RES_WRN_SPAR_MAX_LEN);
  EXPECT_EQ(len, 6);
  EXPECT_STREQ(buf, "abc") << "terminated within maxlen";
  EXPECT_EQ(buf[4], 'z');
  // Six is one short of the seven bytes needed; 57 is the number of KRV_RES_WRN_SPAR_MAX_LEN.
  EXPECT_EQ(KRV_getstrparam(env, task, KRV_SPAR_STAT_FILE_NAME, 6, &len, buf), 57);
  EXPECT_STREQ(buf, "abcde");
  memset(buf, 'z', sizeof buf);
  // Seven holds the text and its terminator exactly. The length pointer may be null.
  EXPECT_EQ(KRV_getstrparam(env, task, KRV_SPAR_STAT_FILE_NAME, 7, nullptr, buf), 0);
  EXPECT_STREQ(buf, "abcdef");
  memset(buf, 'z', sizeof buf);
  // With no room at all not even a terminator is written, so the buffer is no string afterwards.
  EXPECT_EQ(KRV_getstrparam(env, task, KRV_SPAR_STAT_FILE_NAME, 0, &len, buf), 57);
  EXPECT_EQ(buf[0], 'z') << "nothing written";
  EXPECT_TRUE(wrn.lines.empty()) << "57 is not echoed";
  EXPECT_EQ(KRV_getstrparam(env, task, 12, 7, &len, buf), KRV_RES_ERR_PARAM_INDEX);

  char *copy = nullptr;
  // The 10 asks for room beyond the string: 6 characters, 10 extra and the terminator make the 17
  // bytes that the strcat below fills completely.
  ASSERT_EQ(KRV_getstrparamal(env, task, KRV_SPAR_STAT_FILE_NAME, 10, &copy), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "abcdef");
  strcat(copy, "0123456789"); /* the extra room is there */
  // The caller owns the copy and gives it back through the environment it was requested from.
  KRV_free(env, copy);
  // A pointer value that is neither null nor usable shows that a failed call overwrites it with
  // null.
  copy = reinterpret_cast<char *>(0x1);
  EXPECT_EQ(KRV_getstrparamal(env, task, 12, 0, &copy), KRV_RES_ERR_PARAM_INDEX);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1210   -  The parameter index 12 is invalid for a parameter of type "
            "str. \n");

  // A null value is stored as an empty string, so reading it gives length 0 and no error.
  ASSERT_EQ(KRV_putstrparam(env, task, KRV_SPAR_DATA_FILE_NAME, nullptr), 0);
  EXPECT_EQ(KRV_getstrparam(env, task, KRV_SPAR_DATA_FILE_NAME, 16, &len, buf), 0);
  EXPECT_EQ(len, 0);
  ASSERT_EQ(KRV_setdefaults(env, task), 0);
  // After the reset each string is empty. A null buffer is accepted here and just the length comes
  // back.
  for (int i = 0; i < KRV_SPAR_MAX; ++i) {
    EXPECT_EQ(KRV_getstrparam(env, task, i, 16, &len, nullptr), 0);
    EXPECT_EQ(len, 0);
  }
}

TEST_F(TaskTest, SetDefaults) {
  // Two values are moved off their defaults first, or the comparison would prove nothing.
  KRV_putintparam(env, task, KRV_IPAR_OPTIMIZER, 3);
  KRV_putdouparam(env, task, KRV_DPAR_DATA_TOL_X, 1.0e-3);
  ASSERT_EQ(KRV_setdefaults(env, task), 0);
  // Compares the whole array, unnamed slots included, byte by byte with the environment's
  // defaults.
  EXPECT_EQ(memcmp(task->iparval, env->ipardef, sizeof task->iparval), 0);
  EXPECT_EQ(memcmp(task->dparval, env->dpardef, sizeof task->dparval), 0);
  EXPECT_EQ(KRV_setdefaults(nullptr, task), KRV_RES_ERR_NULL_ENV);
}

// A name that is not found is no error for the lookup calls: they return 0 and set the index to
// the number of parameters of that type, 103 for integers and 12 for strings. Callers have to
// compare the index with that count before using it.
TEST_F(TaskTest, NamesOfParameters) {
  int i = -1, type = -1;
  EXPECT_EQ(KRV_isintparname(env, "KRV_IPAR_WRITE_TASK_INC_SOL", &i), 0);
  EXPECT_EQ(i, 102);
  EXPECT_EQ(KRV_isintparname(env, "", &i), 0);
  EXPECT_EQ(i, 103) << "the empty name is not an unused slot";
  // Names are compared with regard to case.
  EXPECT_EQ(KRV_isintparname(env, "krv_ipar_optimizer", &i), 0);
  EXPECT_EQ(i, 103);
  EXPECT_EQ(KRV_isdouparname(env, "KRV_DPAR_CALLBACK_FREQ", &i), 0);
  // 43 is the last valid index of the 44 doubles, so this name was found.
  EXPECT_EQ(i, 43);
  EXPECT_EQ(KRV_isstrparname(env, "KRV_IPAR_OPTIMIZER", &i), 0);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(KRV_isintparname(nullptr, "x", &i), KRV_RES_ERR_NULL_ENV);
  // The type tells the result: 1 for double, 2 for integer, 3 for string and 0 for no match. Index
  // 12 beside type 0 is not a parameter, so the type has to be looked at first.
  struct {
    const char *name;
    int type, index;
  } rows[] = {{"KRV_DPAR_DATA_TOL_X", 1, 5},
              {"KRV_IPAR_OPTIMIZER", 2, 6},
              {"KRV_SPAR_DEBUG_FILE_NAME", 3, 3},
              {"KRV_XPAR_NOTHING", 0, 12},
              {"", 0, 12}};
  for (auto &r : rows) {
    EXPECT_EQ(KRV_whichparam(env, r.name, &type, &i), 0);
    EXPECT_EQ(type, r.type) << r.name;
    EXPECT_EQ(i, r.index) << r.name;
  }
  char name[KRV_PARNAME_LEN];
  EXPECT_EQ(KRV_getparamname(env, task, KRV_PAR_STR_TYPE, 3, name), 0);
  EXPECT_STREQ(name, "KRV_SPAR_DEBUG_FILE_NAME");
  // The type word in this message is "integer", whereas the storing call writes "int", so the two
  // texts cannot be checked against one string.
  EXPECT_EQ(KRV_getparamname(env, task, KRV_PAR_INT_TYPE, 103, name), KRV_RES_ERR_PARAM_INDEX);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1210   -  The parameter index 103 is invalid for a parameter of type "
            "integer. \n");
  EXPECT_EQ(KRV_getparamname(env, task, 4, 0, name), KRV_RES_ERR_PARAM_TYPE);
  EXPECT_EQ(lasterr(), "KORVA Error 1218   -  The parameter type 4 is invalid. \n");
  int num = 0;
  EXPECT_EQ(KRV_getnumparam(env, task, KRV_PAR_INT_TYPE, &num), 0);
  // The count covers the unnamed slots as well; it is the size of the index range and not the
  // number of usable names.
  EXPECT_EQ(num, 103);
  EXPECT_EQ(KRV_getnumparam(env, task, KRV_PAR_DOU_TYPE, &num), 0);
  EXPECT_EQ(num, 44);
  EXPECT_EQ(KRV_getnumparam(env, task, KRV_PAR_STR_TYPE, &num), 0);
  EXPECT_EQ(num, 12);
  EXPECT_EQ(KRV_getnumparam(env, task, 0, &num), KRV_RES_ERR_PARAM_TYPE);
}

// The calls by name apply the same bounds as the calls by index, so 2 for KRV_IPAR_SIM_CRASH is
// refused with 1215 here too.
TEST_F(TaskTest, ParametersByName) {
  int v = 0;
  double d = 0;
  EXPECT_EQ(KRV_putnaintparam(env, task, "KRV_IPAR_SIM_CRASH", 0), 0);
  EXPECT_EQ(KRV_getnaintparam(env, task, "KRV_IPAR_SIM_CRASH", &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(KRV_putnaintparam(env, task, "KRV_IPAR_SIM_CRASH", 2), 1215);
  // A valid name of another type counts as wrong: the error is about the name and not about the
  // value 2.
  EXPECT_EQ(KRV_putnaintparam(env, task, "KRV_DPAR_DATA_TOL_X", 2), KRV_RES_ERR_PARAM_NAME_INT);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1207   -  The parameter name 'KRV_DPAR_DATA_TOL_X' is invalid for an int "
            "parameter. \n");
  EXPECT_EQ(KRV_getnaintparam(env, task, "nothing", &v), KRV_RES_ERR_PARAM_NAME_INT);
  EXPECT_EQ(KRV_putnadouparam(env, task, "KRV_DPAR_DATA_TOL_X", 1.0e-4), 0);
  EXPECT_EQ(KRV_getnadouparam(env, task, "KRV_DPAR_DATA_TOL_X", &d), 0);
  EXPECT_EQ(d, 1.0e-4);
  // Counted after the integer getter's failure, so the next comparison concerns the double getter
  // alone.
  const size_t n = err.lines.size();
  // The double and string getters answer an unknown name with the index error, while the integer
  // getter above gives its name error. Code that tests for a particular number has to keep them
  // apart.
  EXPECT_EQ(KRV_getnadouparam(env, task, "nothing", &d), KRV_RES_ERR_PARAM_INDEX);
  EXPECT_EQ(err.lines.size(), n);
  EXPECT_EQ(KRV_putnadouparam(env, task, "nothing", 1.0), KRV_RES_ERR_PARAM_NAME_DOU);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1206   -  The parameter name 'nothing' is invalid for a double "
            "parameter. \n");
  EXPECT_EQ(KRV_putnastrparam(env, task, "KRV_SPAR_STAT_FILE_NAME", "s.txt"), 0);
  char buf[8];
  int len;
  EXPECT_EQ(KRV_getnastrparam(env, task, "KRV_SPAR_STAT_FILE_NAME", 8, &len, buf), 0);
  EXPECT_STREQ(buf, "s.txt");
  EXPECT_EQ(KRV_getnastrparam(env, task, "nothing", 8, &len, buf), KRV_RES_ERR_PARAM_INDEX);
  EXPECT_EQ(KRV_putnastrparam(env, task, "nothing", "x"), KRV_RES_ERR_PARAM_NAME_STR);
  EXPECT_EQ(KRV_putnaintparam(nullptr, task, "KRV_IPAR_SIM_CRASH", 1), KRV_RES_ERR_NULL_ENV);
}

// Feeds names and values as text, as a user would type them. Blanks are dropped anywhere in a
// name, and a value may be a number or a symbolic constant.
TEST_F(TaskTest, ParameterGivenAsText) {
  // The rows depend on their order. A refused row expects the value left by the last accepted one:
  // " 1" stores 1, and the refusals after it keep expecting 1. Code 1217 means the text is not a
  // value of that type, whereas 1215 means it was understood but lies above the bound, as with
  // "20" or KRV_OPTIMIZER_DUAL_SIMPLEX. For a double any constant with a numeric text will do, so
  // KRV_RES_ERR_SPACE gives 1051.
  struct {
    const char *name, *value;
    int code;
    double want; /* value afterwards */
  } rows[] = {
      {" KRV_IPAR_OPTIMIZER ", "KRV_OPTIMIZER_CONIC", 0, 4},
      {"KRV_IPAR_ OPTIMIZER", "2", 0, 2},
      {"KRV_IPAR_OPTIMIZER", "3 ", 0, 3},           /* trailing blanks are accepted */
      {"KRV_IPAR_OPTIMIZER", " 1", 0, 1},
      {"KRV_IPAR_OPTIMIZER", "abc", 1217, 1},
      {"KRV_IPAR_OPTIMIZER", "", 1217, 1},          /* not a value, not 0 */
      {"KRV_IPAR_OPTIMIZER", "   ", 1217, 1},
      {"KRV_IPAR_OPTIMIZER", "2 abc", 1217, 1},     /* a number followed by other words */
      {"KRV_IPAR_OPTIMIZER", "20", 1215, 1},        /* the whole text is the number */
      {"KRV_IPAR_OPTIMIZER", "2.5", 1217, 1},
      {"KRV_IPAR_OPTIMIZER", "99999999999", 1217, 1},
      {"KRV_IPAR_OPTIMIZER", "KRV_INFINITY", 1217, 1}, /* its text is no integer */
      {"KRV_IPAR_OPTIMIZER", "KRV_ON ", 0, 1},
      {"KRV_IPAR_OPTIMIZER", "KRV_OPTIMIZER_DUAL_SIMPLEX", 1215, 1},
      {"KRV_IPAR_OPTIMIZER", "krv_optimizer_free", 1217, 1},
      {"KRV_DPAR_UPPER_OBJ_CUT", "KRV_INFINITY", 0, 1.0e30},
      {"KRV_DPAR_UPPER_OBJ_CUT", "-2.5e3", 0, -2500.0},
      {"KRV_DPAR_UPPER_OBJ_CUT", "1e3 x", 1217, -2500.0},
      {"KRV_DPAR_UPPER_OBJ_CUT", "", 1217, -2500.0},
      {"KRV_DPAR_UPPER_OBJ_CUT", "KRV_RES_ERR_SPACE", 0, 1051.0},
      {"KRV_DPAR_DATA_TOL_AIJ", "1.0", 1215, 1.0e-12},
  };
  for (auto &r : rows) {
    EXPECT_EQ(KRV_putparam(env, task, r.name, r.value), r.code) << r.name << " = '" << r.value
                                                                << "'";
    int type, index;
    char clean[64];
    strcpy(clean, r.name);
    // Does to the name what KRV_putparam accepts, because KRV_whichparam needs the exact name to
    // find the index.
    strext_delchar(clean, ' ');
    KRV_whichparam(env, clean, &type, &index);
    // Read straight from the arrays; the table has just integer and double names, so two cases are
    // enough.
    double now = type == KRV_PAR_INT_TYPE ? task->iparval[index] : task->dparval[index];
    EXPECT_EQ(now, r.want) << r.name << " = '" << r.value << "'";
  }
  EXPECT_EQ(KRV_putparam(env, task, "KRV_IPAR_OPTIMIZER", "abc"), 1217);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1217   -  The parameter value string 'abc' for parameter "
            "KRV_IPAR_OPTIMIZER is incorrect. \n");
  // The leading blank is gone from the name in the message, so the cleaned name is what gets
  // reported.
  EXPECT_EQ(KRV_putparam(env, task, " KRV_IPAR_NOTHING", "1"), KRV_RES_ERR_PARAM_NAME);
  EXPECT_EQ(lasterr(), "KORVA Error 1205   -  The parameter name 'KRV_IPAR_NOTHING' is invalid. \n");
  EXPECT_EQ(KRV_putparam(env, task, "KRV_SPAR_STAT_FILE_NAME", " a b "), 0);
  EXPECT_STREQ(task->sparval[KRV_SPAR_STAT_FILE_NAME], " a b ") << "string values as given";
  EXPECT_EQ(KRV_putparam(nullptr, task, "KRV_IPAR_OPTIMIZER", "1"), KRV_RES_ERR_NULL_ENV);
  EXPECT_EQ(KRV_putparam(env, nullptr, "KRV_IPAR_OPTIMIZER", "1"), KRV_RES_ERR_NULL_TASK);
}

// Covers reading information items by index and by name. The arrays are filled directly, since
// these items are results that the calls under test merely read.
TEST_F(TaskTest, InformationItems) {
  task->dinf[KRV_DINF_RD_CPUTIME] = 1.25;
  task->iinf[KRV_IINF_NUM_PROCESSORS] = 8;
  double d = 0;
  int v = 0;
  EXPECT_EQ(KRV_getdouinf(env, task, KRV_DINF_RD_CPUTIME, &d), 0);
  EXPECT_EQ(d, 1.25);
  EXPECT_EQ(KRV_getnaintinf(env, task, "KRV_IINF_NUM_PROCESSORS", &v), 0);
  EXPECT_EQ(v, 8);
  EXPECT_EQ(KRV_getnadouinf(env, task, "KRV_DINF_RD_CPUTIME", &d), 0);
  // 18 is one past the last double item, as 21 is for the integers below.
  EXPECT_EQ(KRV_getdouinf(env, task, 18, &d), KRV_RES_ERR_INF_DOU_INDEX);
  EXPECT_EQ(lasterr(), "KORVA Error 1219   -  The double information index 18 is out of range. \n");
  EXPECT_EQ(KRV_getintinf(env, task, -1, &v), KRV_RES_ERR_INF_INT_INDEX);
  // The name exists, but as an integer item, and is refused. The two blanks before "double" belong
  // to the expected text.
  EXPECT_EQ(KRV_getnadouinf(env, task, "KRV_IINF_BI_ITER", &d), KRV_RES_ERR_INF_DOU_NAME);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1230   -  The  double information name 'KRV_IINF_BI_ITER' is invalid. \n");
  EXPECT_EQ(KRV_getnaintinf(env, task, "x", &v), KRV_RES_ERR_INF_INT_NAME);
  int idx = -1;
  EXPECT_EQ(KRV_getinfindex(env, task, KRV_INF_INT_TYPE, "KRV_IINF_NUM_PROCESSORS", &idx), 0);
  EXPECT_EQ(idx, 20);
  EXPECT_EQ(KRV_getinfindex(env, task, KRV_INF_DOU_TYPE, "KRV_DINF_BI_CPUTIME", &idx), 0);
  EXPECT_EQ(idx, 0);
  // From here on the lines are counted to show that an unknown name in KRV_getinfindex returns its
  // code quietly, while an invalid type is echoed.
  const size_t n = err.lines.size();
  EXPECT_EQ(KRV_getinfindex(env, task, KRV_INF_DOU_TYPE, "KRV_IINF_BI_ITER", &idx), 1230);
  EXPECT_EQ(KRV_getinfindex(env, task, KRV_INF_INT_TYPE, "KRV_DINF_BI_CPUTIME", &idx), 1231);
  EXPECT_EQ(err.lines.size(), n) << "not echoed";
  EXPECT_EQ(KRV_getinfindex(env, task, 2, "x", &idx), KRV_RES_ERR_INF_TYPE);
  EXPECT_EQ(lasterr(), "KORVA Error 1232   -  The information type 2 is invalid. \n");
  char name[KRV_MAX_STR_LEN];
  EXPECT_EQ(KRV_getinfname(env, task, KRV_INF_DOU_TYPE, 17, name), 0);
  EXPECT_STREQ(name, "KRV_DINF_RD_CPUTIME");
  EXPECT_EQ(KRV_getinfname(env, task, KRV_INF_INT_TYPE, 0, name), 0);
  EXPECT_STREQ(name, "KRV_IINF_BI_ITER");
  EXPECT_EQ(KRV_getinfname(env, task, KRV_INF_INT_TYPE, 21, name), KRV_RES_ERR_INF_INT_INDEX);
  EXPECT_EQ(KRV_getinfname(env, task, KRV_INF_DOU_TYPE, 18, name), KRV_RES_ERR_INF_DOU_INDEX);
  EXPECT_EQ(KRV_getinfname(env, task, -3, 0, name), KRV_RES_ERR_INF_TYPE);
  int num = 0;
  EXPECT_EQ(KRV_getnuminf(env, task, KRV_INF_DOU_TYPE, &num), 0);
  EXPECT_EQ(num, 18);
  EXPECT_EQ(KRV_getnuminf(env, task, KRV_INF_INT_TYPE, &num), 0);
  EXPECT_EQ(num, 21);
  EXPECT_EQ(KRV_getnuminf(env, task, 5, &num), KRV_RES_ERR_INF_TYPE);
  /* every name gives its index back */
  for (int type = 0; type <= 1; ++type)
    for (int k = 0; k < (type ? KRV_IINF_MAX : KRV_DINF_MAX); ++k) {
      // Type 0 stands for double and 1 for integer items. ASSERT ends the test at the first
      // failure, because name and idx would otherwise still hold the values of an earlier item.
      ASSERT_EQ(KRV_getinfname(env, task, type, k, name), 0);
      ASSERT_EQ(KRV_getinfindex(env, task, type, name, &idx), 0);
      EXPECT_EQ(idx, k) << name;
    }
}

TEST_F(TaskTest, WarningLimit) {
  // Three warnings are sent for each limit. Limit 2 prints two of them and the notice once; limit
  // 0 prints neither warnings nor notice; limit 5 is not reached, so three are printed and no
  // notice appears.
  struct {
    int limit;
    size_t printed, limitlines;
  } rows[] = {{2, 2, 1}, {0, 0, 0}, {5, 3, 0}};
  for (auto &r : rows) {
    wrn.lines.clear();
    msg.lines.clear();
    // The count lives in the task and keeps growing, so it goes back to 0 before another limit is
    // tried.
    task->warncount = 0;
    ASSERT_EQ(KRV_putintparam(env, task, KRV_IPAR_MAX_NUM_WARNINGS, r.limit), 0);
    // The echo returns 0 although it was given a warning code; the result tells about the echo
    // itself.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(KRV_echocodetask(task, 56, 10 + k, 4), 0);
    EXPECT_EQ(wrn.lines.size(), r.printed) << r.limit;
    EXPECT_EQ(task->warncount, 3) << "every warning is counted";
    size_t limitlines = 0;
    for (auto &l : msg.lines)
      if (l == "Maximum number of " + std::to_string(r.limit) + " warnings reached\n") ++limitlines;
    EXPECT_EQ(limitlines, r.limitlines) << r.limit;
    // With the count of matching lines above, this shows that the message stream carried nothing
    // but the notice.
    EXPECT_EQ(msg.lines.size(), r.limitlines);
  }
  wrn.lines.clear();
  task->warncount = 0;
  KRV_putintparam(env, task, KRV_IPAR_MAX_NUM_WARNINGS, 2);
  KRV_echocodetask(task, 56, 10, 4);
  ASSERT_EQ(wrn.lines.size(), 1u);
  EXPECT_EQ(wrn.lines[0],
            "KORVA Warning 56     -  A name of length 10 is longer than the buffer of length 4 "
            "that is supposed to hold it. \n");
  /* errors are never limited */
  for (int k = 0; k < 4; ++k) KRV_echocodetask(task, KRV_RES_ERR_SPACE);
  // The limit of 2 is still set, yet four errors give four lines.
  EXPECT_EQ(err.lines.size(), 4u);
  EXPECT_EQ(KRV_echocodetask(nullptr, 56, 1, 2), KRV_RES_ERR_NULL_TASK);
}

// The four-byte buffer is too short for the constant's name, which gives warning 56. With the
// limit at 1 both warnings are counted but the second is not printed.
TEST_F(TaskTest, SymbolicConstantsEchoThroughTheTask) {
  KRV_putintparam(env, task, KRV_IPAR_MAX_NUM_WARNINGS, 1);
  char name[4];
  int value;
  EXPECT_EQ(KRV_getsymbcon(env, task, 0, sizeof name, name, &value), 56);
  EXPECT_EQ(KRV_getsymbcon(env, task, 0, sizeof name, name, &value), 56);
  EXPECT_EQ(task->warncount, 2);
  EXPECT_EQ(wrn.lines.size(), 1u) << "the task's warning limit applies";
  // The limit is used up by now, and the error still reaches its stream.
  EXPECT_EQ(KRV_getsymbcon(env, task, 300, sizeof name, name, &value), 1204);
  EXPECT_EQ(lasterr(),
            "KORVA Error 1204   -  The index value 300 occurring in argument 'i' is too large. \n");
}

TEST_F(TaskTest, EchoAndFlushThroughTheTask) {
  // The text is a printf format: %d takes 50, %% gives one percent sign and %s takes x.
  EXPECT_EQ(KRV_echotask(task, KRV_STREAM_MSG, "%d%%%s\n", 50, "x"), 0);
  ASSERT_EQ(msg.lines.size(), 1u);
  EXPECT_EQ(msg.lines[0], "50%x\n");
  EXPECT_EQ(KRV_echotask(task, 7, "lost\n"), 0) << "a bad stream is hidden";
  EXPECT_EQ(KRV_echotask(nullptr, KRV_STREAM_MSG, "x"), KRV_RES_ERR_NULL_TASK);
  std::string path = ::testing::TempDir() + "korva_flush.txt";
  ASSERT_EQ(KRV_linkfiletostream(env, KRV_STREAM_WRN, path.c_str(), 0), 0);
  // The second part has no newline, so it stays behind as an unfinished line while the first part
  // can go out.
  KRV_echotask(task, KRV_STREAM_WRN, "flushed line\npending");
  EXPECT_EQ(KRV_flushstream(task, KRV_STREAM_WRN), 0);
  // Opened a second time while the stream is still linked, so the text can be found only if the
  // flush has really brought it to the file.
  FILE *f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char line[256];
  while (fgets(line, sizeof line, f)) text += line;
  fclose(f);
  EXPECT_NE(text.find("flushed line\n"), std::string::npos);
  EXPECT_EQ(text.find("pending"), std::string::npos) << "the pending line stays pending";
  EXPECT_EQ(KRV_flushstream(task, 9), 0);
  EXPECT_EQ(KRV_flushstream(nullptr, 0), KRV_RES_ERR_NULL_TASK);
  // The link is replaced before the file is removed, so later warnings do not go to it.
  KRV_linkfiletostream(env, KRV_STREAM_WRN, nullptr, 0);
  remove(path.c_str());
}

}  // namespace
