#include "cpub/genutils.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpub/strext.h"
#include "cpub/syspri.h"
#include "cpub/sysexit.h"

namespace {

volatile sig_atomic_t breakflag = 0;

/* One byte from standard input without echo; on a terminal the line
 * discipline is switched off for the read (so Ctrl-C arrives as code 3),
 * then restored.  -1 at the end of the input. */
int read_key() {
  struct termios old;
  bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    struct termios raw = old;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  unsigned char c;
  ssize_t r;
  do {
    r = read(STDIN_FILENO, &c, 1);
  } while (r < 0 && errno == EINTR);
  if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &old);
  return r == 1 ? (int)c : -1;
}

/* The value part of an option: after the first separator, or NULL. */
const char *opt_value(const char *separators, const char *text) {
  const char *p = strpbrk(text, separators);
  return p ? p + 1 : nullptr;
}

}  // namespace

void genutils_onbreak(int) { breakflag = 1; }

void genutils_catchbreak() {
  breakflag = 0;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = genutils_onbreak;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART; /* do not break the library's file reads */
  sigaction(SIGINT, &sa, nullptr);
}

int genutils_getbreak() { return breakflag ? 1 : 0; }

const char *genutils_getenv(const char *name) { return getenv(name); }

int genutils_more() {
  syspri_printf(nullptr, "--- MORE ---\n");
  fflush(stdout);
  int c = read_key();
  return c < 0 ? -1 : (int)(signed char)c;
}

int genutils_getkey() {
  int c = read_key();
  if (c == 3) exit(SYS_FATAL_STATUS);
  return c;
}

void genutils_usage(char **argv, char **options) {
  printf("\n\nusage: %s [ options ]", argv[0]);
  for (char **o = options; o && *o; ++o) printf("\n\t%s", *o);
  printf("\n");
}

int genutils_optdouble(const char *separators, const char *text, double *value) {
  *value = 0.0;
  const char *v = opt_value(separators, text);
  if (!v) return 0;
  return strext_todouble(v, value);
}

int genutils_optint(const char *separators, const char *text, int *value) {
  *value = 0;
  const char *v = opt_value(separators, text);
  if (!v) return 0;
  char *end;
  unsigned long u = strtoul(v, &end, 10);
  *value = (int)u;
  return *end == '\0' || *end == ' ' || *end == '0';
}

int genutils_optstr(const char *separators, const char *text, int size, char *buf) {
  const char *v = opt_value(separators, text);
  if (!v) return 0;
  if (size > 0) {
    strncpy(buf, v, (size_t)size);
    buf[size - 1] = '\0';
  }
  return 1;
}
