/* Fatal errors and process exit.
 *
 * Internal invariant violations end the process.  Every record below the
 * interface carries the error handler of its task; a report through the
 * handler reaches the interface's fatal report, which writes to the error
 * stream, calls the host's exit function and ends the process. */
#ifndef KORVA_CPUB_SYSEXIT_H
#define KORVA_CPUB_SYSEXIT_H

#include <cstdint>

struct memman;

typedef int32_t (*errhdl_func)(void *handle, const char *where, int32_t line,
                               const char *msg, int32_t code);

struct errhdl {
  memman *mm;           /* manager that allocated the handler */
  void *handle;         /* handed back to the callback (environment or task) */
  errhdl_func callback; /* result ignored */
};

/* Exit status of every fatal end of the process. */
constexpr int SYS_FATAL_STATUS = 1;

errhdl *errhdl_make(memman *mm, void *handle, errhdl_func callback);
void errhdl_free(errhdl **h);

/* Formats the message (at most 1023 characters), hands it to the handler's
 * callback, or prints it on standard output without a handler, and ends the
 * process. */
[[noreturn]] void sys_fatal(errhdl *h, const char *file, const char *proc, int32_t line,
                            const char *fmt, ...) __attribute__((format(printf, 5, 6)));
/* Calls the handler's callback with "sys_exit" first, then exits with code. */
[[noreturn]] void sys_exit(errhdl *h, int32_t code);

void syserr_assert(errhdl *h, const char *file, const char *proc, int32_t line, int cond);
[[noreturn]] void syserr_workspace(errhdl *h, const char *file, const char *proc, int intflag,
                                   int wstype, int64_t demand, int64_t supply);
void syserr_chkworkspace(errhdl *h, const char *file, const char *proc, int32_t line,
                         int intflag, int wstype, int64_t demand, int64_t supply);
[[noreturn]] void syserr_invalidarg(errhdl *h, const char *file, const char *proc,
                                    const char *argname);
[[noreturn]] void syserr_invalidargno(errhdl *h, const char *file, const char *proc, int argno,
                                      int value);
void syserr_printblock(const char *file, const char *proc, int32_t line, const char *cause);
void syserr_notice();

/* The caller's source file, procedure and line. */
#define SYS_FATAL(h, ...) sys_fatal((h), __FILE__, __func__, __LINE__, __VA_ARGS__)
#define SYS_ASSERT(h, cond) syserr_assert((h), __FILE__, __func__, __LINE__, (cond) ? 1 : 0)
#define SYS_CHKWORKSPACE(h, intflag, wstype, demand, supply) \
  syserr_chkworkspace((h), __FILE__, __func__, __LINE__, (intflag), (wstype), (demand), (supply))

#endif
