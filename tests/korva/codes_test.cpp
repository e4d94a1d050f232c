/*
 * Looks up response codes in the library's tables and compares the message format, symbolic name
 * and description. The sweep over the codes also converts each name back to its number, which ties
 * the two lookups together. The last test maps the optimizer's internal termination numbers to
 * response codes, with and without a task.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "korva/korva_int.h"

namespace {

TEST(Codes, MessagesAndDescriptions) {
  char msg[KRV_MAX_STR_LEN], sym[KRV_MAX_STR_LEN], desc[KRV_MAX_STR_LEN];
  KRV_codemsg(4001, msg);
  EXPECT_STREQ(msg, " Maximum amount of time exceeded. ");
  EXPECT_EQ(KRV_getcodedisc(4001, sym, desc), 0);
  EXPECT_STREQ(sym, "KRV_RES_TRM_MAX_TIME");
  EXPECT_STREQ(desc, "The optimizer was terminated on maximum amount of time.");
  KRV_getcodedisc(0, sym, desc);
  EXPECT_STREQ(sym, "KRV_RES_OK");
  // Either output of the description lookup may be null and is then skipped; the message lookup
  // accepts a null buffer as well and returns 0.
  KRV_getcodedisc(3000, sym, nullptr);
  EXPECT_STREQ(sym, "KRV_RES_ERR_INTERNAL");
  KRV_getcodedisc(1071, nullptr, desc);
  EXPECT_GT(strlen(desc), 0u);
  EXPECT_EQ(KRV_codemsg(1, nullptr), 0);
}

TEST(Codes, UnknownCodesGetFallbacks) {
  for (int code : {1202, 1264, 4006, -5, 49, 100000}) {
    // sym starts as "x", so the empty string found later must have been written by the call.
    char msg[KRV_MAX_STR_LEN], sym[KRV_MAX_STR_LEN] = "x", desc[KRV_MAX_STR_LEN];
    KRV_codemsg(code, msg);
    EXPECT_STREQ(msg, "No message for this code.") << code;
    KRV_getcodedisc(code, sym, desc);
    EXPECT_STREQ(sym, "") << code;
    EXPECT_STREQ(desc, "No description for this code.") << code;
  }
}

TEST(Codes, SharedTexts) {
  char a[KRV_MAX_STR_LEN], b[KRV_MAX_STR_LEN], da[KRV_MAX_STR_LEN], db[KRV_MAX_STR_LEN];
  KRV_codemsg(1305, a);
  KRV_codemsg(1306, b);
  EXPECT_STREQ(a, b);
  KRV_codemsg(1241, a);
  KRV_codemsg(1251, b);
  EXPECT_STREQ(a, b);
  KRV_getcodedisc(1241, nullptr, da);
  KRV_getcodedisc(1251, nullptr, db);
  EXPECT_STREQ(da, db);
  KRV_getcodedisc(1205, nullptr, da);
  for (int c = 1206; c <= 1208; ++c) {
    KRV_getcodedisc(c, nullptr, db);
    EXPECT_STREQ(da, db);
  }
}

TEST(Codes, EveryFormatBeginsAndEndsWithABlank) {
  for (int code = 0; code <= 4005; ++code) {
    char sym[KRV_MAX_STR_LEN], msg[KRV_MAX_STR_LEN], desc[KRV_MAX_STR_LEN];
    KRV_getcodedisc(code, sym, desc);
    // An empty name marks a number that is no code, so gaps in the range are skipped.
    if (!sym[0]) continue;
    KRV_codemsg(code, msg);
    size_t n = strlen(msg);
    // With at least two characters, the first and the last blank are different ones, and msg[n -
    // 1] lies inside the text.
    ASSERT_GE(n, 2u);
    EXPECT_EQ(msg[0], ' ') << code;
    EXPECT_EQ(msg[n - 1], ' ') << code;
    EXPECT_NE(desc[0], ' ') << code;
    /* the symbolic name converts back to the code */
    char value[KRV_MAX_STR_LEN];
    ASSERT_EQ(KRV_symnamtovalue(sym, value), 1) << sym;
    EXPECT_EQ(atoi(value), code);
  }
}

TEST(Codes, TerminationMapping) {
  // Internal numbers without a response of their own, such as -1, 2 and 19, fall back to 1050. So
  // does 6 here, because no task is given.
  struct {
    int internal, response;
  } table[] = {{0, 0},     {1, 1051},  {4, 4000},  {5, 4001},  {6, 1050}, {7, 4005},
               {8, 4004},  {11, 1412}, {17, 4002}, {18, 1500}, {20, 1266}, {21, 1266},
               {23, 3000}, {24, 1050}, {-1, 1050}, {2, 1050},  {19, 1050}, {22, 1050}};
  for (auto &row : table) EXPECT_EQ(KRV_optrestocode(nullptr, row.internal), row.response)
                              << row.internal;
  // Value initialization leaves rescode at 0. With a task, 6 gives 4003 whether or not rescode is
  // set, and a set break does not displace the time limit of 5.
  krvtask task{};
  /* a clear slot still reads as a break, never as success */
  EXPECT_EQ(KRV_optrestocode(&task, 6), 4003);
  task.rescode = KRV_RES_TRM_USER_BREAK;
  EXPECT_EQ(KRV_optrestocode(&task, 6), 4003);
  EXPECT_EQ(KRV_optrestocode(&task, 5), 4001);
}

}  // namespace
