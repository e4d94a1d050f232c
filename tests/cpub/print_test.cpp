/*
 * Tests the timers of timeext.h, the labelled print calls of syspri.h and the switch text of
 * bool.h. Timer cases use fixed millisecond values where the result must be exact, and live
 * readings bracketed by the standard clock where it cannot be. Print cases run each call inside
 * captured() and compare the returned text with the expected string, so a null stream has to end
 * up in the captured output just as stderr does.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "cpub/bool.h"
#include "cpub/syspri.h"
#include "cpub/timeext.h"
#include "support/capture.h"

namespace {

TEST(Timeext, TextAndSecondsTruncateToHundredths) {
  // Digits past the hundredths are cut, not rounded: 999 ms gives 0.99 and 1239 ms gives 1.23. The
  // seconds value is cut the same way, so 1234 ms is 1.23 and not 1.234.
  struct Case {
    cputimer ms;
    const char *text;
    double sec;
  } cases[] = {
      {0, "0.00", 0.0},     {100, "0.10", 0.1},     {999, "0.99", 0.99},  {60000, "60.00", 60.0},
      {1234, "1.23", 1.23}, {1005, "1.00", 1.0},    {59, "0.05", 0.05},   {1239, "1.23", 1.23},
      {9, "0.00", 0.0},     {123456789, "123456.78", 123456.78},
  };
  for (const Case &c : cases) {
    char buf[TIMEEXT_STRLEN];
    timeext_tostr(&c.ms, buf);
    EXPECT_STREQ(buf, c.text) << c.ms;
    // Starts at a value no case expects, so an output left unwritten shows up.
    double s = -1;
    timeext_tosec(&c.ms, &s);
    EXPECT_DOUBLE_EQ(s, c.sec) << c.ms;
  }
}

TEST(Timeext, ArithmeticOnGivenValues) {
  cputimer end = 500, start = 200, out = 0, acc = 10;
  timeext_elapsed(&out, &end, &start);
  EXPECT_EQ(out, 300);
  timeext_addelapsed(&acc, &end, &start);
  EXPECT_EQ(acc, 310);
  timeext_add(&acc, &out);
  EXPECT_EQ(acc, 610);
  timeext_copy(&out, &acc);
  EXPECT_EQ(out, 610);
  timeext_zero(&out);
  EXPECT_EQ(out, 0);
  /* a clock that wrapped past the int32 range still gives the duration */
  cputimer s2 = INT32_MAX - 5, e2 = INT32_MIN + 10;
  // Five ticks reach INT32_MAX, one more wraps to INT32_MIN and ten follow, which makes 16. A
  // plain signed subtraction would overflow here.
  timeext_elapsed(&out, &e2, &s2);
  EXPECT_EQ(out, 16);

  walltimer we = 10.5, ws = 4.0, wo = 0, wa = 1.0;
  timeext_wallelapsed(&wo, &we, &ws);
  EXPECT_EQ(wo, 6.5);
  timeext_walladdelapsed(&wa, &we, &ws);
  EXPECT_EQ(wa, 7.5);
  timeext_walladd(&wa, &wo);
  EXPECT_EQ(wa, 14.0);
  walltimer d = 0;
  timeext_wallcopy(&we, &d); /* source first */
  EXPECT_EQ(d, 10.5);
  timeext_wallcopyto(&d, &ws); /* destination first */
  EXPECT_EQ(d, 4.0);
  char buf[TIMEEXT_STRLEN];
  walltimer pi = 3.14159;
  timeext_walltostr(&pi, buf);
  EXPECT_STREQ(buf, "3.14");
  EXPECT_EQ(timeext_sleep(0), 1);
  EXPECT_EQ(timeext_sleep(-3), 1);
}

/* The processor timer counts milliseconds of this process's processor time:
 * compare with the standard clock over a stretch of busy work. */
TEST(Timeext, ProcessorTimerTicksInMilliseconds) {
  cputimer t0;
  // Read before the timer starts, and read again after the timer's end, so the clock interval
  // encloses the timed one. That is why e may exceed cms by no more than a small rounding
  // allowance, while 60 ms of work against a floor of 50 leaves room for coarse ticks.
  clock_t c0 = clock();
  timeext_start(&t0);
  // volatile keeps the compiler from dropping the busy loop, whose result is otherwise unused.
  volatile double sink = 0;
  while ((double)(clock() - c0) * 1000.0 / CLOCKS_PER_SEC < 60.0)
    for (int i = 0; i < 10000; ++i) sink = sink + i * 1e-9;
  cputimer e;
  timeext_elapsed(&e, nullptr, &t0);
  double cms = (double)(clock() - c0) * 1000.0 / CLOCKS_PER_SEC;
  EXPECT_GE(e, 50);
  EXPECT_LE(e, cms + 2);
  cputimer acc = 0;
  // A null end means now; this second reading is taken later than the one in e, so it cannot be
  // smaller.
  timeext_addelapsed(&acc, nullptr, &t0);
  EXPECT_GE(acc, e);
  /* both NULL: now minus now */
  timeext_elapsed(&e, nullptr, nullptr);
  EXPECT_GE(e, 0);
  EXPECT_LE(e, 5);

  walltimer w0, we;
  timeext_wallstart(&w0);
  EXPECT_GT(w0, 1.0e9); /* calendar seconds */
  timeext_wallelapsed(&we, nullptr, &w0);
  EXPECT_GE(we, 0.0);
  EXPECT_LE(we, 60.0);
}

TEST(TimeextDeath, WallstartOfNullEndsTheProcess) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        timeext_wallstart(nullptr);
      },
      ::testing::ExitedWithCode(1), "NULL pointer");
}

TEST(Syspri, ItemsAndBanners) {
  cputimer t = 1234;
  // Widths follow printf: positive pads on the left, negative on the right. The item calls put ":
  // " between label and value, as does syspri_labelstr, whereas syspri_labelint prints the label
  // exactly as given. With width 12 and precision 3, 0.00125 becomes three blanks and 1.250e-03.
  struct Case {
    std::function<void()> f;
    const char *out;
  } cases[] = {
      {[] { syspri_begin(stderr, "Setup"); }, "--- BEGIN Setup\n"},
      {[] { syspri_end(stderr, "Setup", nullptr); }, "--- END Setup\n"},
      {[&] { syspri_end(nullptr, "Setup", &t); }, "--- END Setup [1.23]\n"},
      {[] { syspri_intitem(stderr, -16, "Iterations", 8, 42); }, "Iterations      :       42"},
      {[] { syspri_intitem(nullptr, 6, "n", -4, 7); }, "     n: 7   "},
      {[] { syspri_labelint(nullptr, "rows=", 5, -3); }, "rows=   -3"},
      {[] { syspri_realitem(nullptr, -6, "gap", 12, 3, 0.00125); }, "gap   :    1.250e-03"},
      {[] { syspri_stritem(nullptr, -5, "opt", -6, "on"); }, "opt  : on    "},
      {[] { syspri_labelstr(nullptr, "mode", 4, "ab"); }, "mode:   ab"},
      {[&] { syspri_timeitem(nullptr, -6, "Time", 7, &t); }, "Time  :    1.23"},
      {[] { syspri_padstr(nullptr, 5, "ab"); }, "   ab"},
      {[] { syspri_padstr(nullptr, -5, "ab"); }, "ab   "},
      {[] { syspri_str(stderr, "x y"); }, "x y"},
      {[] { syspri_newline(stderr); }, "\n"},
      {[] { EXPECT_EQ(syspri_printf(nullptr, "%d-%s", 5, "z"), 3); }, "5-z"},
  };
  for (const Case &c : cases) EXPECT_EQ(captured(c.f), c.out);
}

TEST(Syspri, PrintfWritesIntoAGivenFile) {
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  std::string out = captured([&] { EXPECT_EQ(syspri_printf(f, "a=%d\n", 12), 5); });
  EXPECT_EQ(out, "");
  // A stream open for update needs a reposition between writing and reading; it also returns to
  // the start of the text.
  rewind(f);
  char buf[32] = {0};
  ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "a=12\n");
  fclose(f);
}

TEST(Bool, SwitchText) {
  EXPECT_STREQ(bool_tostr(0), "off");
  EXPECT_STREQ(bool_tostr(1), "on");
  EXPECT_STREQ(bool_tostr(-1), "on");
}

}  // namespace
