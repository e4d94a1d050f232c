#include "cpub/syspri.h"
#include "prslv/prslv.h"

/* Trace lines go to standard output whatever stream the log lines use. */
void prslv_tracebegin(const prslvpar *par, const prsdat *pd, const char *label) {
  if (par->loglevel > 1) syspri_printf(nullptr, "--- BEGIN %s\n", label);
}

void prslv_traceend(const prslvpar *par, const prsdat *pd, const char *label, int result,
                    const cputimer *timer) {
  if (par->loglevel <= 1) return;
  syspri_printf(nullptr, "--- END %s [%d]", label, result);
  if (timer) {
    char buf[TIMEEXT_STRLEN];
    timeext_tostr(timer, buf);
    syspri_printf(nullptr, "[%s]", buf);
  }
  syspri_printf(nullptr, "\n");
}
