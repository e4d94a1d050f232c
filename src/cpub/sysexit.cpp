/*
 * Ends the process on internal errors after reporting the cause. sys_fatal gives its message to
 * the handler's callback, or prints it when there is none; the workspace and argument reports
 * print a block on standard output and leave through sys_exit, whose callback then learns only the
 * exit code. A null handler is accepted on these paths.
 */
#include "cpub/sysexit.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cpub/memman.h"

// Returns null when the allocation fails; the reporting functions take that as no handler and
// still end the process.
errhdl *errhdl_make(memman *mm, void *handle, errhdl_func callback) {
  errhdl *h = memman_callocn<errhdl>(mm, 1);
  if (!h) return nullptr;
  h->mm = mm;
  h->handle = handle;
  h->callback = callback;
  return h;
}

// The manager is read from the record itself, so it must outlive the handler. Clearing the
// caller's pointer makes a second call do nothing.
void errhdl_free(errhdl **h) {
  if (!h || !*h) return;
  memman_free((*h)->mm, *h);
  *h = nullptr;
}

void sys_exit(errhdl *h, int32_t code) {
  if (h && h->callback) h->callback(h->handle, "", 0, "sys_exit", code);
  // Buffered report text goes out before exit runs the atexit handlers.
  fflush(stdout);
  exit(code);
}

void sys_fatal(errhdl *h, const char *file, const char *proc, int32_t line, const char *fmt,
               ...) {
  char msg[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  // Both strings live on this stack frame, so a callback that needs them later must copy them.
  if (h && h->callback) {
    char where[1024];
    snprintf(where, sizeof where, "%s(%s)", file ? file : "", proc ? proc : "");
    h->callback(h->handle, where, line, msg, 0);
  } else {
    printf("\nFatal error");
    printf("\nModul: %s", file ? file : "");
    printf("\nProc.: %s", proc ? proc : "");
    printf("\nLine : %d", (int)line);
    printf("\nMes. : ");
    printf("%s", msg);
  }
  // The null handler keeps the callback from running a second time with the "sys_exit" message.
  sys_exit(nullptr, SYS_FATAL_STATUS);
}

void syserr_assert(errhdl *h, const char *file, const char *proc, int32_t line, int cond) {
  if (!cond) sys_fatal(h, file, proc, line, "Assertion failed");
}

void syserr_notice() { printf("Please record the messege and contact your software supplier.\n"); }

void syserr_printblock(const char *file, const char *proc, int32_t line, const char *cause) {
  printf("\n*** Fatal error.\n");
  printf("%-12s: %s\n", "Modul", file ? file : "");
  printf("%-12s: %s\n", "Procedure", proc ? proc : "");
  if (line != 0) printf("%-12s: %d\n", "Line number", (int)line);
  printf("%-12s: %s\n", "Cause", cause);
}

static void workspace_report(const char *file, const char *proc, int32_t line, int intflag,
                             int wstype, int64_t demand, int64_t supply) {
  char cause[128];
  // Any nonzero wstype is shown as 1.
  snprintf(cause, sizeof cause,
           intflag ? "Out of internal workspace of type (%d) int."
                   : "Out of internal workspce of type (%d) real.",
           wstype == 0 ? 0 : 1);
  syserr_printblock(file, proc, line, cause);
  printf("%-12s: %lld\n", "Demand", (long long)demand);
  printf("%-12s: %lld\n", "Supply", (long long)supply);
  syserr_notice();
}

void syserr_workspace(errhdl *h, const char *file, const char *proc, int intflag, int wstype,
                      int64_t demand, int64_t supply) {
  workspace_report(file, proc, 0, intflag, wstype, demand, supply);
  sys_exit(h, SYS_FATAL_STATUS);
}

void syserr_chkworkspace(errhdl *h, const char *file, const char *proc, int32_t line,
                         int intflag, int wstype, int64_t demand, int64_t supply) {
  // Demand equal to supply passes: 200 against 200 returns, 201 against 200 reports and exits.
  if (demand <= supply) return;
  workspace_report(file, proc, line, intflag, wstype, demand, supply);
  sys_exit(h, SYS_FATAL_STATUS);
}

void syserr_invalidarg(errhdl *h, const char *file, const char *proc, const char *argname) {
  char cause[256];
  snprintf(cause, sizeof cause, "Argument %s has an invalid value.", argname ? argname : "");
  syserr_printblock(file, proc, 0, cause);
  syserr_notice();
  sys_exit(h, SYS_FATAL_STATUS);
}

void syserr_invalidargno(errhdl *h, const char *file, const char *proc, int argno, int value) {
  char cause[256];
  snprintf(cause, sizeof cause, "Argument %d has an invalid value %d", argno, value);
  syserr_printblock(file, proc, 0, cause);
  syserr_notice();
  sys_exit(h, SYS_FATAL_STATUS);
}
