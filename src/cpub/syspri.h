/* Small printers of the numerical modules' own reports: banners, aligned
 * label-value items and a formatted print.  They bypass the environment's
 * streams.  Only syspri_printf consults its stream argument; the others
 * take the caller's stream and print on standard output.  Widths are printf
 * field widths: a negative width left-aligns.  Items print no newline of
 * their own. */
#ifndef KORVA_CPUB_SYSPRI_H
#define KORVA_CPUB_SYSPRI_H

#include <cstdio>

#include "cpub/timeext.h"

/* vfprintf on f, or vprintf when f is NULL; returns their result. */
int syspri_printf(FILE *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* "--- BEGIN title\n" */
void syspri_begin(FILE *f, const char *title);
/* "--- END title", then " [seconds]" when t is given, then "\n". */
void syspri_end(FILE *f, const char *title, const cputimer *t);
/* "%*s: %*d" */
void syspri_intitem(FILE *f, int labelw, const char *label, int valuew, int value);
/* "%s%*d" */
void syspri_labelint(FILE *f, const char *label, int valuew, int value);
/* "%*s: %*.*e" */
void syspri_realitem(FILE *f, int labelw, const char *label, int valuew, int prec, double value);
/* "%*s: %*s" */
void syspri_stritem(FILE *f, int labelw, const char *label, int valuew, const char *text);
/* "%s: %*s" */
void syspri_labelstr(FILE *f, const char *label, int valuew, const char *text);
/* "%*s: %*s" with the timer's text (timeext_tostr). */
void syspri_timeitem(FILE *f, int labelw, const char *label, int valuew, const cputimer *t);
/* "%*s" */
void syspri_padstr(FILE *f, int width, const char *text);
/* "%s" */
void syspri_str(FILE *f, const char *text);
/* "\n" */
void syspri_newline(FILE *f);

#endif
