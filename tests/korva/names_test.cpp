/*
 * Tests how a task stores and finds the names of its constraints, variables, cones and objective,
 * and its own name. Item names and the objective name share one byte buffer: nameidx and objname
 * hold offsets into it, an item offset of 0 means no name, and namesurp counts the free bytes
 * left. Lookups by name use one map per item kind, which can be dropped and is built again on
 * demand. The small fixture fixes the capacities, so expected offsets and byte counts can be
 * worked out by hand; the large test at the end sets its own sizes on the base fixture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "korva/korva_int.h"
#include "task_fixture.h"

namespace {

// Capacities are 3 constraints, 4 variables and 2 cones. Several expected values below come from
// their sum, 9, so changing them changes those numbers too.
class NamesTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    ASSERT_EQ(KRV_resizetask(env, task, 3, 4, 2, 0, 0), 0);
    // The third argument picks the kind: 1 appends constraints, 0 appends variables.
    ASSERT_EQ(KRV_append(env, task, 1, 3), 0);
    ASSERT_EQ(KRV_append(env, task, 0, 4), 0);
    task->numcone = 1; /* a cone to name; its members do not matter here */
  }
  // The buffer starts as "?" so that a call which writes nothing cannot pass for the empty name of
  // an unnamed item.
  std::string name(int kind, int i) {
    char buf[256] = "?";
    EXPECT_EQ(KRV_getname(env, task, kind, i, sizeof buf, nullptr, buf), 0);
    return buf;
  }
  // Gives -1 for a name that is not assigned. Both outputs also start at -1, so a call that leaves
  // them alone yields -1 as well, not a plausible index 0.
  int lookup(int kind, const char *n) {
    int asgn = -1, index = -1;
    EXPECT_EQ(KRV_getnameindex(env, task, kind, n, &asgn, &index), 0);
    return asgn ? index : -1;
  }
};

TEST_F(NamesTest, DuplicateNameKeepsTheOldName) {
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, "x"), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 1, "y"), 0);
  // A refused name must change nothing: variable 1 is still "y" in the buffer and in the lookup,
  // and "x" still leads to variable 0.
  EXPECT_EQ(KRV_putname(env, task, KRV_PI_VAR, 1, "x"), KRV_RES_ERR_DUP_NAME);
  EXPECT_EQ(lasterr(), "KORVA Error 1071   -  Name 'x' is already assigned for an item KRV_PI_VAR. \n");
  EXPECT_EQ(name(KRV_PI_VAR, 1), "y");
  EXPECT_EQ(lookup(KRV_PI_VAR, "y"), 1);
  EXPECT_EQ(lookup(KRV_PI_VAR, "x"), 0);
  EXPECT_EQ(KRV_putname(env, task, KRV_PI_VAR, 2, "x"), KRV_RES_ERR_DUP_NAME);
  EXPECT_EQ(name(KRV_PI_VAR, 2), "") << "an unnamed item stays unnamed";
  EXPECT_EQ(KRV_putname(env, task, KRV_PI_CON, 1, "x"), 0) << "other kinds may share a name";
  EXPECT_EQ(KRV_putname(env, task, KRV_PI_CONE, 0, "x"), 0);
  EXPECT_EQ(lookup(KRV_PI_CON, "x"), 1);
  EXPECT_EQ(lookup(KRV_PI_CONE, "x"), 0);
  EXPECT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, "x"), 0) << "its own name again";
  EXPECT_EQ(lookup(KRV_PI_VAR, "x"), 0);
}

TEST_F(NamesTest, RenamingReusesOrAppends) {
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 0, "long_name"), 0);
  // The offset and the free byte count together tell reuse from appending: reuse leaves both as
  // they are.
  const int32_t off = task->nameidx[KRV_PI_CON][0], surp = task->namesurp;
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 0, "short"), 0);
  EXPECT_EQ(task->nameidx[KRV_PI_CON][0], off) << "a shorter name reuses the bytes";
  EXPECT_EQ(task->namesurp, surp);
  EXPECT_EQ(lookup(KRV_PI_CON, "long_name"), -1);
  EXPECT_EQ(lookup(KRV_PI_CON, "short"), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 0, "longer_name"), 0);
  EXPECT_NE(task->nameidx[KRV_PI_CON][0], off) << "a longer one is appended";
  // "longer_name" takes 11 characters and a terminator, 12 bytes in all. The bytes of the old name
  // are not given back here.
  EXPECT_EQ(task->namesurp, surp - 12);
  EXPECT_EQ(name(KRV_PI_CON, 0), "longer_name");
  /* the empty name frees the old one for another item */
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 0, ""), 0);
  EXPECT_EQ(task->nameidx[KRV_PI_CON][0], 0);
  EXPECT_EQ(lookup(KRV_PI_CON, "longer_name"), -1);
  EXPECT_EQ(KRV_putname(env, task, KRV_PI_CON, 2, "longer_name"), 0);
  EXPECT_EQ(lookup(KRV_PI_CON, "longer_name"), 2);
}

TEST_F(NamesTest, BufferGrowsWhenFull) {
  /* 16 bytes per item of room at first: long names fill it quickly */
  const int32_t size0 = task->namebufsize;
  std::string base(40, 'v');
  // Each name is 41 characters, so the four need 168 bytes with their terminators.
  for (int j = 0; j < 4; ++j) ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, j, (base + char('0' + j)).c_str()), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 2, "c2"), 0);
  ASSERT_EQ(KRV_putobjname(env, task, "cost"), 0);
  /* rename a few times so that holes pile up, then more than fits */
  for (int k = 0; k < 20; ++k)
    ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 1, (base + base + std::to_string(k)).c_str()), 0);
  EXPECT_GT(task->namebufsize, size0);
  EXPECT_GE(task->namesurp, 0);
  // Variable 1 is left out because the renaming loop replaced its name; the others must survive
  // the move to a larger buffer.
  for (int j : {0, 2, 3}) {
    EXPECT_EQ(name(KRV_PI_VAR, j), base + char('0' + j));
    EXPECT_EQ(lookup(KRV_PI_VAR, (base + char('0' + j)).c_str()), j);
  }
  EXPECT_EQ(name(KRV_PI_VAR, 1), base + base + "19");
  EXPECT_EQ(name(KRV_PI_CON, 2), "c2");
  char obj[8];
  int len = 0;
  EXPECT_EQ(KRV_getobjname(env, task, sizeof obj, &len, obj), 0);
  EXPECT_STREQ(obj, "cost");
  int maxlen = 0;
  EXPECT_EQ(KRV_getmaxnamelen(env, task, &maxlen), 0);
  // The longest name is two bases of 40 and the two digits of "19", 82 characters; the terminator
  // is not counted.
  EXPECT_EQ(maxlen, 82);
}

TEST_F(NamesTest, CompactRebuild) {
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 3, "abc"), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 3, "abcdef"), 0); /* leaves a hole */
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CONE, 0, "k"), 0);
  ASSERT_EQ(KRV_putobjname(env, task, "obj"), 0);
  ASSERT_NE(task->namemaps[KRV_PI_VAR], nullptr);
  // The requested size is the exact need: the empty name at offset 0 takes 1 byte, "obj" 4,
  // "abcdef" 7 and "k" 2. The hole left by "abc" is squeezed out, so no byte is free afterwards.
  ASSERT_EQ(KRV_chgnamespc(task, 0, 1 + 4 + 7 + 2), 0);
  EXPECT_EQ(task->namebufsize, 14);
  EXPECT_EQ(task->namesurp, 0);
  for (int kind = 0; kind < KRV_PI_MAX; ++kind) EXPECT_EQ(task->namemaps[kind], nullptr);
  // The new order is objective, variable, cone: 1, then 1 + 4 = 5, then 5 + 7 = 12.
  EXPECT_EQ(task->objname, 1);
  EXPECT_EQ(task->nameidx[KRV_PI_VAR][3], 5);
  EXPECT_EQ(task->nameidx[KRV_PI_CONE][0], 12);
  // Compared as raw memory because the terminators inside the buffer would end a string comparison
  // at the first byte.
  EXPECT_EQ(memcmp(task->namebuf, "\0obj\0abcdef\0k\0", 14), 0);
  EXPECT_EQ(lookup(KRV_PI_VAR, "abcdef"), 3) << "maps are rebuilt on demand";
  /* a full buffer grows on the next longer name */
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, "z"), 0);
  // The lower bound is 17 bytes for each of the 9 capacities plus the empty name at offset 0,
  // which is 154.
  EXPECT_GE(task->namebufsize, 17 * (3 + 4 + 2) + 1);
  EXPECT_EQ(name(KRV_PI_VAR, 0), "z");
  EXPECT_EQ(name(KRV_PI_VAR, 3), "abcdef");
}

TEST_F(NamesTest, CopiesToTheHost) {
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 2, "abcdef"), 0);
  char buf[16];
  int len = -1;
  memset(buf, 'z', sizeof buf);
  // Six bytes hold five characters and the terminator. The copy is cut to fit, while len still
  // reports the full 6.
  EXPECT_EQ(KRV_getname(env, task, KRV_PI_VAR, 2, 6, &len, buf), KRV_RES_WRN_NAME_MAX_LEN);
  EXPECT_EQ(len, 6);
  EXPECT_STREQ(buf, "abcde");
  ASSERT_EQ(wrn.lines.size(), 1u);
  EXPECT_EQ(wrn.lines[0],
            "KORVA Warning 56     -  A name of length 6 is longer than the buffer of length 6 "
            "that is supposed to hold it. \n");
  memset(buf, 'z', sizeof buf);
  // With size 0 there is no room even for a terminator, so the buffer must stay untouched; a null
  // buffer, below, asks for the length and draws no warning.
  EXPECT_EQ(KRV_getname(env, task, KRV_PI_VAR, 2, 0, &len, buf), KRV_RES_WRN_NAME_MAX_LEN);
  EXPECT_EQ(buf[0], 'z');
  EXPECT_EQ(KRV_getname(env, task, KRV_PI_VAR, 2, 7, &len, buf), 0);
  EXPECT_STREQ(buf, "abcdef");
  EXPECT_EQ(KRV_getname(env, task, KRV_PI_VAR, 2, 0, &len, nullptr), 0) << "length only";
  EXPECT_EQ(KRV_getname(env, task, KRV_PI_VAR, 4, 7, &len, buf), KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(KRV_getname(env, task, 5, 0, 7, &len, buf), KRV_RES_ERR_PRO_ITEM);

  EXPECT_EQ(KRV_gettaskname(env, task, sizeof buf, &len, buf), 0);
  EXPECT_EQ(len, 0);
  EXPECT_STREQ(buf, "");
  ASSERT_EQ(KRV_puttaskname(env, task, "model"), 0);
  EXPECT_EQ(KRV_gettaskname(env, task, 3, &len, buf), 56);
  EXPECT_STREQ(buf, "mo");
  EXPECT_EQ(len, 5);
  ASSERT_EQ(KRV_puttaskname(env, task, ""), 0);
  // Both an empty string and null remove the task name, which is then held as a null pointer and
  // read back as "".
  EXPECT_EQ(task->taskname, nullptr);
  ASSERT_EQ(KRV_puttaskname(env, task, "again"), 0);
  ASSERT_EQ(KRV_puttaskname(env, task, nullptr), 0);
  EXPECT_EQ(task->taskname, nullptr);

  ASSERT_EQ(KRV_putobjname(env, task, "first"), 0);
  ASSERT_EQ(KRV_putobjname(env, task, "second"), 0);
  EXPECT_EQ(KRV_getobjname(env, task, sizeof buf, &len, buf), 0);
  EXPECT_STREQ(buf, "second");
}

TEST_F(NamesTest, LookupsThatFindNothing) {
  int asgn = -1, index = -1;
  EXPECT_EQ(KRV_getnameindex(env, task, KRV_PI_CON, "nobody", &asgn, &index), 0);
  EXPECT_EQ(asgn, 0);
  // The index of a name not found is the capacity, here 3, which is one past the last possible
  // item.
  EXPECT_EQ(index, task->maxnumcon);
  EXPECT_EQ(KRV_getnameindex(env, task, KRV_PI_CON, "", &asgn, &index), KRV_RES_ERR_NULL_NAME);
  EXPECT_EQ(lasterr(), "KORVA Error 1070   -  An all blank name has been specified. \n");
  EXPECT_EQ(KRV_getnameindex(env, task, KRV_PI_VAR, "x", nullptr, nullptr), 0);
  // A value other than 0 or 1 shows that asgn is cleared even when the call fails.
  asgn = 9;
  EXPECT_EQ(KRV_getnameindex(env, task, 3, "x", &asgn, &index), KRV_RES_ERR_INV_NAME_ITEM);
  EXPECT_EQ(asgn, 0);
  EXPECT_EQ(lasterr(), "KORVA Error 1280   -  '3' is an invalid name item code. \n");
  // An invalid kind gets a different code when setting a name than when looking one up.
  EXPECT_EQ(KRV_putname(env, task, 3, 0, "x"), KRV_RES_ERR_PRO_ITEM);
  EXPECT_EQ(KRV_putname(env, task, KRV_PI_VAR, 4, "x"), KRV_RES_ERR_INDEX_IS_TOO_LARGE);
  EXPECT_EQ(KRV_putname(env, task, KRV_PI_VAR, -1, "x"), KRV_RES_ERR_INDEX_IS_TOO_SMALL);
  EXPECT_EQ(KRV_dropnamemap(task, 3), KRV_RES_ERR_INV_NAME_ITEM);
}

TEST_F(NamesTest, RepeatedNamesInTheBufferGiveTheDuplicateCode) {
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, "same"), 0);
  /* a reader that fills the offsets directly can repeat a name */
  task->nameidx[KRV_PI_VAR][3] = task->nameidx[KRV_PI_VAR][0];
  // The map must go first, since it was made before the offset was changed by hand and knows
  // nothing of the repeated name.
  KRV_dropnamemap(task, KRV_PI_VAR);
  EXPECT_EQ(KRV_makenamemap(task, KRV_PI_VAR), KRV_RES_ERR_DUP_NAME);
  EXPECT_EQ(task->namemaps[KRV_PI_VAR], nullptr);
  /* a lookup still works without the map */
  int asgn = 0, index = -1;
  EXPECT_EQ(KRV_getnameindex(env, task, KRV_PI_VAR, "same", &asgn, &index), 0);
  EXPECT_EQ(asgn, 1);
  // Items 0 and 3 both carry the name; the lower index is reported.
  EXPECT_EQ(index, 0);
}

TEST_F(NamesTest, SpaceEstimate) {
  /* 3 + 4 + 2 capacities, 3 + 4 + 1 items, names of length 10 and 2 */
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 0, "0123456789"), 0);
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_CON, 0, "ab"), 0);
  int bytes = 0;
  // The estimate multiplies the unnamed items by the average name length, but by no less than 17.
  ASSERT_EQ(KRV_namespcneed(task, &bytes), 0);
  /* unnamed and free items: 1 free cone + 6 empty names = 7; average ceil(12/9) = 2 */
  EXPECT_EQ(bytes, 17 * 7);
  std::string big(300, 'q');
  ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, 1, big.c_str()), 0);
  ASSERT_EQ(KRV_namespcneed(task, &bytes), 0);
  // Now 312 characters over 9 capacities round up to 35, and 5 unnamed items plus 1 free cone make
  // 6, so 210 bytes.
  EXPECT_EQ(bytes, ((312 + 8) / 9) * 6) << "average above 17";
}

TEST_F(TaskTest, HundredThousandNames) {
  const int n = 100000;
  ASSERT_EQ(KRV_resizetask(env, task, 0, n, 0, 0, 0), 0);
  ASSERT_EQ(KRV_append(env, task, 0, n), 0);
  char nm[32];
  for (int j = 0; j < n; ++j) {
    // The factor scatters the leading numbers, and the suffix j keeps the names distinct. The
    // product stays below 792 million, so it fits in an int.
    snprintf(nm, sizeof nm, "x%d_%d", j * 7919 % n, j);
    ASSERT_EQ(KRV_putname(env, task, KRV_PI_VAR, j, nm), 0) << j;
  }
  for (int j = n - 1; j >= 0; --j) {
    snprintf(nm, sizeof nm, "x%d_%d", j * 7919 % n, j);
    int asgn = 0, index = -1;
    ASSERT_EQ(KRV_getnameindex(env, task, KRV_PI_VAR, nm, &asgn, &index), 0);
    ASSERT_EQ(asgn, 1) << nm;
    ASSERT_EQ(index, j) << nm;
  }
  int asgn = 1, index = -1;
  // Variable 2 is named "x15838_2", so "x1_2" resembles the stored names without being one of
  // them.
  EXPECT_EQ(KRV_getnameindex(env, task, KRV_PI_VAR, "x1_2", &asgn, &index), 0);
  EXPECT_EQ(asgn, 0);
  EXPECT_EQ(index, n);
}

}  // namespace
