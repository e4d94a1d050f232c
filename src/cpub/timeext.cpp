/*
 * Measures durations on the processor clock and the calendar clock and turns them into seconds or
 * text. A caller stores a start value, later takes the span to a given end or to now, and may add
 * spans into an accumulator that it has zeroed first. The two kinds of timer share no state, and
 * the sleep and monotonic clock stand apart from both.
 */
#include "cpub/timeext.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "cpub/sysexit.h"

namespace {

cputimer cpu_now() {
  struct timespec ts;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0;
  // Both parts are cut to whole milliseconds: 2 s and 345678901 ns give 2345. The count then keeps
  // its low 32 bits, so it wraps after about 49.7 days of processor time.
  uint64_t ms = (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
  return (cputimer)(uint32_t)ms;
}

/* end - start in 32-bit wrapping arithmetic. */
cputimer cpu_diff(cputimer end, cputimer start) {
  // Unsigned subtraction avoids signed overflow: from 2147483647 to -2147483648 is 1 ms.
  return (cputimer)((uint32_t)end - (uint32_t)start);
}

cputimer cpu_span(const cputimer *end, const cputimer *start) {
  cputimer e = end ? *end : cpu_now();
  cputimer s = start ? *start : cpu_now();
  return cpu_diff(e, s);
}

double wall_now() { return (double)time(nullptr); }

double wall_span(const walltimer *end, const walltimer *start) {
  double e = end ? *end : wall_now();
  double s = start ? *start : wall_now();
  return e - s;
}

}  // namespace

void timeext_start(cputimer *t) { *t = cpu_now(); }

void timeext_elapsed(cputimer *out, const cputimer *end, const cputimer *start) {
  *out = cpu_span(end, start);
}

// The sum is also taken unsigned, because overflow of a signed addition would be undefined.
void timeext_addelapsed(cputimer *acc, const cputimer *end, const cputimer *start) {
  *acc = (cputimer)((uint32_t)*acc + (uint32_t)cpu_span(end, start));
}

void timeext_add(cputimer *a, const cputimer *b) {
  *a = (cputimer)((uint32_t)*a + (uint32_t)*b);
}

void timeext_copy(cputimer *dst, const cputimer *src) { *dst = *src; }

void timeext_zero(cputimer *t) { *t = 0; }

void timeext_tostr(const cputimer *t, char *buf) {
  long ms = *t;
  long s = ms / 1000, h = (ms % 1000) / 10;
  // The format does not pad, so hundredths below 10 need the literal zero: 1050 ms has h = 5 and
  // gives "1.05".
  if (h >= 10)
    snprintf(buf, TIMEEXT_STRLEN, "%-ld.%-ld", s, h);
  else
    snprintf(buf, TIMEEXT_STRLEN, "%-ld.0%-ld", s, h);
}

// Uses the same integer split as timeext_tostr, so number and text agree: 2999 ms gives 2 +
// 99/100.
void timeext_tosec(const cputimer *t, double *out) {
  long ms = *t;
  *out = (double)(ms / 1000) + (double)((ms % 1000) / 10) / 100.0;
}

double timeext_secsince(const cputimer *start) {
  cputimer t;
  double s;
  timeext_elapsed(&t, nullptr, start);
  timeext_tosec(&t, &s);
  return s;
}

void timeext_wallstart(walltimer *t) {
  if (!t) {
    printf("NULL pointer\n");
    fflush(stdout);
    exit(SYS_FATAL_STATUS);
  }
  *t = wall_now();
}

void timeext_wallelapsed(walltimer *out, const walltimer *end, const walltimer *start) {
  *out = wall_span(end, start);
}

void timeext_walladdelapsed(walltimer *acc, const walltimer *end, const walltimer *start) {
  *acc += wall_span(end, start);
}

void timeext_walladd(walltimer *a, const walltimer *b) { *a += *b; }

void timeext_wallcopy(const walltimer *src, walltimer *dst) { *dst = *src; }

void timeext_wallcopyto(walltimer *dst, const walltimer *src) { *dst = *src; }

void timeext_walltostr(const walltimer *t, char *buf) { snprintf(buf, TIMEEXT_STRLEN, "%.2f", *t); }

double timeext_monotonic() {
  struct timespec ts;
  // The fallback has only whole seconds and follows changes of the system clock.
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return wall_now();
  return (double)ts.tv_sec + 1.0e-9 * (double)ts.tv_nsec;
}

int timeext_sleep(int seconds) {
  if (seconds > 0) {
    // A signal leaves the unslept time in rem, and the loop resumes with that; other errors end
    // the wait.
    struct timespec req = {seconds, 0}, rem;
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
  }
  return 1;
}
