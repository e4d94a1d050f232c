/*
 * Formats banners and label-value items straight through printf. Items leave the line open, so a
 * caller can build a row from several of them and close it with syspri_newline. Timer values
 * become text through timeext_tostr before they are printed.
 */
#include "cpub/syspri.h"

#include <cstdarg>

int syspri_printf(FILE *f, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = f ? vfprintf(f, fmt, ap) : vprintf(fmt, ap);
  va_end(ap);
  return r;
}

void syspri_begin(FILE *, const char *title) { printf("--- BEGIN %s\n", title); }

void syspri_end(FILE *, const char *title, const cputimer *t) {
  printf("--- END %s", title);
  if (t) {
    char buf[TIMEEXT_STRLEN];
    timeext_tostr(t, buf);
    printf(" [%s]", buf);
  }
  printf("\n");
}

// Widths are minimums and cut nothing: widths 5 and 4 with label "it" and value 12 print "   it:
// 12".
void syspri_intitem(FILE *, int labelw, const char *label, int valuew, int value) {
  printf("%*s: %*d", labelw, label, valuew, value);
}

void syspri_labelint(FILE *, const char *label, int valuew, int value) {
  printf("%s%*d", label, valuew, value);
}

void syspri_realitem(FILE *, int labelw, const char *label, int valuew, int prec, double value) {
  printf("%*s: %*.*e", labelw, label, valuew, prec, value);
}

void syspri_stritem(FILE *, int labelw, const char *label, int valuew, const char *text) {
  printf("%*s: %*s", labelw, label, valuew, text);
}

void syspri_labelstr(FILE *, const char *label, int valuew, const char *text) {
  printf("%s: %*s", label, valuew, text);
}

// The timer is turned into text first so that valuew can pad it like a string item.
void syspri_timeitem(FILE *, int labelw, const char *label, int valuew, const cputimer *t) {
  char buf[TIMEEXT_STRLEN];
  timeext_tostr(t, buf);
  printf("%*s: %*s", labelw, label, valuew, buf);
}

void syspri_padstr(FILE *, int width, const char *text) { printf("%*s", width, text); }

// Passing the text as an argument keeps percent signs in it literal.
void syspri_str(FILE *, const char *text) { printf("%s", text); }

void syspri_newline(FILE *) { printf("\n"); }
