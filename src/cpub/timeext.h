/* Processor-time and wall-clock timers.
 *
 * A cputimer is an int32 count of milliseconds of the process's processor
 * time; a walltimer a double count of seconds of calendar time (whole
 * seconds).  A timer variable holds either a start value or a duration. */
#ifndef KORVA_CPUB_TIMEEXT_H
#define KORVA_CPUB_TIMEEXT_H

#include <cstdint>

typedef int32_t cputimer;
typedef double walltimer;

/* Text buffers of timeext_tostr and timeext_walltostr hold at least this
 * many characters. */
constexpr int TIMEEXT_STRLEN = 32;

/* *t = processor time now. */
void timeext_start(cputimer *t);
/* *out = end - start; a NULL end or start stands for now (end is read
 * first).  Differences are taken modulo 2^32, so a wrapped clock still gives
 * the right duration. */
void timeext_elapsed(cputimer *out, const cputimer *end, const cputimer *start);
/* *acc += end - start, with end and start as in timeext_elapsed. */
void timeext_addelapsed(cputimer *acc, const cputimer *end, const cputimer *start);
/* *a += *b. */
void timeext_add(cputimer *a, const cputimer *b);
/* *dst = *src. */
void timeext_copy(cputimer *dst, const cputimer *src);
void timeext_zero(cputimer *t);
/* buf[TIMEEXT_STRLEN] receives the duration as seconds with two decimals,
 * the hundredths truncated: 1234 ms gives "1.23", 59 ms "0.05". */
void timeext_tostr(const cputimer *t, char *buf);
/* *out = whole seconds plus truncated hundredths of *t (1239 ms: 1.23). */
void timeext_tosec(const cputimer *t, double *out);
/* CPU seconds since *start, as timeext_tosec gives them. */
double timeext_secsince(const cputimer *start);

/* *t = calendar time now; a NULL t prints "NULL pointer" and ends the process
 * with status 1. */
void timeext_wallstart(walltimer *t);
void timeext_wallelapsed(walltimer *out, const walltimer *end, const walltimer *start);
void timeext_walladdelapsed(walltimer *acc, const walltimer *end, const walltimer *start);
void timeext_walladd(walltimer *a, const walltimer *b);
/* *dst = *src; note the source comes first. */
void timeext_wallcopy(const walltimer *src, walltimer *dst);
/* *dst = *src, destination first. */
void timeext_wallcopyto(walltimer *dst, const walltimer *src);
/* buf[TIMEEXT_STRLEN] receives *t with "%.2f" (cut to fit). */
void timeext_walltostr(const walltimer *t, char *buf);
/* Seconds of a monotonic clock with sub-second resolution; only
 * differences mean anything (time limits are measured on it). */
double timeext_monotonic();
/* Suspends the calling thread for the given seconds; returns 1. */
int timeext_sleep(int seconds);

#endif
