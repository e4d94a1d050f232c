/*
 * Pins down the exact results of the string helpers: hashing, number parsing, in-place editing,
 * tokenizing, searching and wildcard matching. The parsing and wildcard tests run tables of
 * inputs, while the others call the helpers in sequence. In the editing and token tests one call's
 * output is often the next call's input, so inserting or reordering a step changes later
 * expectations.
 */
#include "cpub/strext.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Strext, Hash) {
  EXPECT_EQ(strext_hash("abc", 97), 3619532528u % 97);
  EXPECT_EQ(strext_hash("abc", 97), 32u);
  EXPECT_EQ(strext_hash("", 97), 0u);
  EXPECT_EQ(strext_hash("abc", 1000), 3619532528u % 1000);
  /* bytes above 127 count as negative */
  const char hi[] = {'a', (char)0xE9, 0};
  // Rebuilds the hash by hand. As a signed char 0xE9 is 233 - 256 = -23, and the cast makes adding
  // it a subtraction modulo 2^32. The largest 32-bit modulus leaves h unreduced unless h equals
  // it.
  uint32_t h = 0;
  for (int c : {(int)'a', -23}) {
    h += (uint32_t)c;
    h *= 17u;
    h ^= h >> 6;
  }
  h *= 9u;
  h ^= h >> 11;
  h *= 32769u;
  EXPECT_EQ(strext_hash(hi, 0xFFFFFFFFu), h % 0xFFFFFFFFu);
}

TEST(Strext, Numbers) {
  struct {
    const char *text;
    int ok, value;
  } ints[] = {{"007", 1, 7}, {"7x", 0, 7}, {"", 1, 0}, {"12 and more", 1, 12},
              {"-3", 1, -3}, {" 42", 1, 42}, {"abc", 0, 0}};
  for (auto &c : ints) {
    // The preset -99 shows that the result is written even on failure: "7x" answers 0 yet stores
    // the 7 read so far, and "abc" stores 0. Empty text counts as a valid zero.
    int v = -99;
    EXPECT_EQ(strext_toint(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  struct {
    const char *text;
    int ok;
    double value;
  } dbls[] = {{"1e", 0, 1.0}, {".", 1, 0.0}, {"1.5e3", 1, 1500.0}, {"2D3", 0, 2.0},
              {"", 1, 0.0},   {"-0.25 x", 1, -0.25}};
  for (auto &c : dbls) {
    double v = -99;
    EXPECT_EQ(strext_todouble(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  int v = 5;
  EXPECT_EQ(strext_toonoff("on", &v), 1);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(strext_toonoff("OfF", &v), 1);
  EXPECT_EQ(v, 0);
  // Unlike the number parsers, a rejected on/off word must leave the caller's value alone, so 5
  // has to survive.
  v = 5;
  EXPECT_EQ(strext_toonoff("OFFX", &v), 0);
  EXPECT_EQ(v, 5);
}

TEST(Strext, EditingInPlace) {
  char s[64];
  strcpy(s, "   ");
  EXPECT_EQ(strext_striptrail(s, ' '), 0);
  EXPECT_STREQ(s, "");
  strcpy(s, "xxabcxx");
  EXPECT_EQ(strext_skiplead(s, 'x'), 5);
  EXPECT_STREQ(s, "abcxx");
  EXPECT_EQ(strext_striptrail(s, 'x'), 3);
  strcpy(s, " a b  c ");
  EXPECT_EQ(strext_delchar(s, ' '), 3);
  EXPECT_STREQ(s, "abc");
  strext_insert(s, "XY", 1);
  EXPECT_STREQ(s, "aXYbc");
  // Positions past the end are tolerated: insertion at 99 appends, a deletion of 10 from position
  // 2 stops at the end, and one starting at 5 in "ab" does nothing.
  strext_insert(s, "!", 99);
  EXPECT_STREQ(s, "aXYbc!");
  strext_delete(s, 1, 2);
  EXPECT_STREQ(s, "abc!");
  strext_delete(s, 2, 10);
  EXPECT_STREQ(s, "ab");
  strext_delete(s, 5, 1);
  EXPECT_STREQ(s, "ab");
  strext_replacechar(s, 'a', 'z');
  EXPECT_STREQ(s, "zb");
  strext_join(s, "foo", "bar");
  EXPECT_STREQ(s, "foobar");
  char d[8];
  // The end index is exclusive, so 1 to 4 yields the characters at 1, 2 and 3, and equal indices
  // yield an empty string.
  strext_substr("abcdef", 1, 4, d);
  EXPECT_STREQ(d, "bcd");
  strext_substr("abcdef", 4, 4, d);
  EXPECT_STREQ(d, "");
  strext_ncopy(d, "abcdef", 3);
  EXPECT_STREQ(d, "abc");
}

TEST(Strext, TokensAndSearch) {
  const char *line = "  KRV_IPAR_OPTIMIZER   KRV_OPTIMIZER_FREE  % comment";
  char tok[64];
  int start = 0, end = 0;
  strext_token(line, " ", " %", tok, &start, &end);
  EXPECT_STREQ(tok, "KRV_IPAR_OPTIMIZER");
  start = end;
  // With the blank no longer a stop character, the token runs up to the percent sign and keeps its
  // two trailing blanks.
  strext_token(line, " ", "%", tok, &start, &end);
  EXPECT_STREQ(tok, "KRV_OPTIMIZER_FREE  ");
  char dst[6];
  const char *rest = strext_copyuntil(",;", sizeof dst, dst, "abc,def");
  EXPECT_STREQ(dst, "abc");
  EXPECT_STREQ(rest, ",def");
  // Six bytes hold five characters and the terminator. The returned pointer marks the first
  // character not copied, so a caller can continue with "fgh".
  rest = strext_copyuntil(",", sizeof dst, dst, "abcdefgh");
  EXPECT_STREQ(dst, "abcde");
  EXPECT_STREQ(rest, "fgh");
  EXPECT_EQ(strext_copyuntil(",", sizeof dst, dst, nullptr), nullptr);
  EXPECT_STREQ(dst, "");
  const char *s = "a.b.c";
  EXPECT_EQ(strext_nthchr(s, 0, '.'), s);
  EXPECT_EQ(strext_nthchr(s, 2, '.'), s + 3);
  EXPECT_EQ(strext_nthchr(s, 3, '.'), nullptr);
  // The position is both input and output: searching from 2 skips the b at 1 and reports the one
  // at 4.
  int pos = 2;
  EXPECT_EQ(strext_find("b", "abcab", &pos), 1);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(strext_find("x", "abc", nullptr), 0);
  EXPECT_EQ(strext_find(nullptr, "abc", nullptr), 1);
  EXPECT_EQ(strext_find("a", nullptr, nullptr), 0);
  char t[] = "abc;def";
  EXPECT_EQ(strext_findany(t, ";,"), t + 3);
  EXPECT_EQ(strext_findany(t, "xyz"), nullptr);
}

TEST(Strext, Wildcards) {
  struct {
    const char *text, *pattern;
    int match;
  } cases[] = {{"abc", "a?c", 1}, {"ab", "ab*", 1},   {"abc", "a*x", 0}, {"abc", "a*", 1},
               {"abc", "*c", 1},  {"abc", "a*b*c", 1}, {"", "*", 1},      {"", "", 1},
               {"a", "", 0},      {"abc", "ab", 0},    {"x_y_z", "x*z", 1}};
  for (auto &c : cases) EXPECT_EQ(strext_wildmatch(c.text, c.pattern), c.match)
                            << c.text << " ~ " << c.pattern;
}

}  // namespace
