/*
 * Pins the exact output of the optimizer's text and bound helpers. Converters taking a code and a
 * caller's buffer run from one table through text(), which turns the buffer into a string to
 * compare. The bound helpers are checked with exact equality, and the line printers by capturing
 * stdout.
 */
#include "optimize/optext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using TextFn = void (*)(int, char *);

// The 128 bytes must hold the longest text plus its terminator, since f is given no size; the
// longest expected here has 49 characters.
std::string text(TextFn f, int code) {
  char buf[128];
  f(code, buf);
  return buf;
}

// Codes beyond both ends and in gaps are probed too: 7 and 14 lie between known termination codes
// yet must give the fallback with the number.
TEST(OptText, Tables) {
  struct Case {
    TextFn f;
    int code;
    const char *want;
  } cases[] = {
      {opt_prostatostr, 0, "UNKNOWN"},
      {opt_prostatostr, 1, "PDFEAS"},
      {opt_prostatostr, 6, "PDINFE"},
      {opt_prostatostr, 7, "ILLPOSED"},
      {opt_prostatostr, 8, "UNKNOWN STATUS(8)"},
      {opt_prostatostr, -3, "UNKNOWN STATUS(-3)"},
      {opt_probtypetostr, 1, "LP"},
      {opt_probtypetostr, 5, "GCCP"},
      {opt_probtypetostr, 6, "*"},
      {opt_termcodetostr, 0, "NORMAL [0]"},
      {opt_termcodetostr, 3, "OUT OF INTEGER WORK SPACE [3]"},
      {opt_termcodetostr, 5, "MAX TIME [5]"},
      {opt_termcodetostr, 7, "UNKNOWN ERROR [7]"},
      {opt_termcodetostr, 11, "FUNCTION EVALUATION ERROR [11]"},
      {opt_termcodetostr, 14, "UNKNOWN ERROR [14]"},
      {opt_termcodetostr, 17, "OPTIMAL OBJECTIVE VALUE IS OUTSIDE ITS RANGE [17]"},
      {opt_termcodetostr, 18, "MODEL ERROR [18]"},
      {opt_termcodetostr, 19, "UNKNOWN ERROR [19]"},
      {opt_termcodetostr, -1, "UNKNOWN ERROR [-1]"},
      {opt_solstatostr, 1, "OPTIMAL"},
      {opt_solstatostr, 4, "UNDEFINED"},
      {opt_solstatostr, 5, "PRIINFEASCER"},
      {opt_solstatostr, 6, "DUAINFEASCER"},
      {opt_solstatostr, 7, "UNDEFINED"},
      {opt_bktostr, 4, "BO"},
      {opt_bktostr, 7, "BV"},
      {opt_bktostr, 8, "--"},
      {opt_bktostr, -1, "--"},
      {opt_sktostr, 5, "FX"},
      {opt_sktostr, 6, "@@"},
      {opt_sktostr, 7, "ZF"},
      {opt_sktostr, 8, "@@"},
  };
  for (const Case &c : cases) EXPECT_EQ(text(c.f, c.code), c.want) << c.code;
}

TEST(OptText, BoundMeasures) {
  // Arguments are x, key, lower, upper: x = 3 with key 4 in [0, 2] exceeds the upper bound by 1.
  // Keys 3, 5 and 9 give 0.
  EXPECT_EQ(opt_boundviol(3, 4, 0, 2), 1.0);
  EXPECT_EQ(opt_boundviol(3, 5, 0, 2), 0.0);
  EXPECT_EQ(opt_boundviol(3, 3, 0, 2), 0.0);
  EXPECT_EQ(opt_boundviol(-1, 2, 0, 0), 1.0);
  EXPECT_EQ(opt_boundviol(5, 1, 9, 4), 1.0);
  EXPECT_EQ(opt_boundviol(5, 9, 9, 4), 0.0);
  // The tolerance edge counts as inside: 2.1 passes against 2 + 0.1, though 2.1 - 2 in doubles
  // slightly exceeds 0.1. Key 8 gives 0 even for a point between its bounds.
  struct Case {
    double x;
    int key;
    double bl, bu, tol;
    int want;
  } cases[] = {{1.5, 2, 1, 1, 0.5, 1}, {2.0, 2, 1, 1, 0.5, 0},  {0.5, 5, 1, 0, 0.5, 1},
               {0.4, 5, 1, 0, 0.5, 0}, {2.1, 1, 0, 2, 0.1, 1},  {2.2, 1, 0, 2, 0.1, 0},
               {-0.05, 6, 0, 1, 0.1, 1}, {1.2, 7, 0, 1, 0.1, 0}, {1e9, 3, 0, 0, 0, 1},
               {0.0, 8, -1, 1, 1, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(opt_inrange(c.x, c.key, c.bl, c.bu, c.tol), c.want) << c.x << " " << c.key;
}

TEST(OptText, LinePrinters) {
  testing::internal::CaptureStdout();
  // Key 1 has no lower side, so -2.0 must print as NONE.
  opt_printvar("x", 3, 1.5, 1, -2.0, 4.0);
  opt_printvar("longervarname", 12, -1.0, 4, -2.0, 4.0);
  opt_printcon("c", 7, 3, 0.25, -0.5);
  std::string out = testing::internal::GetCapturedStdout();
  char want[512];
  // Widths are minimums, so the 13-character name is printed whole and shifts its line.
  snprintf(want, sizeof want,
           "%-8s: %-6u bk: %-2s bl: %-14s x: %-14.6e bu: %-14.6e \n"
           "%-8s: %-6u bk: %-2s bl: %-14.6e x: %-14.6e bu: %-14.6e \n"
           "%-8s: %-6u sk: %-2s sl: %-14.6e    %-14s su: %-14.6e \n",
           "x", 3u, "UP", "NONE", 1.5, 4.0, "longervarname", 12u, "BO", -2.0, -1.0, 4.0, "c", 7u,
           "LO", 0.25, "", -0.5);
  EXPECT_EQ(out, want);
}

}  // namespace
