/* Records of the interface layer: the environment and the task.
 *
 * The environment owns the memory manager, its error handler, the parameter
 * definitions (names, defaults, bound kinds and bounds), the four output
 * streams with their line buffers, the host's break and exit functions and
 * the entry table of the outside branch-and-bound library.  Parameter values
 * live in the tasks. */
#ifndef KORVA_KORVA_INT_H
#define KORVA_KORVA_INT_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "korva.h"
#include "cpub/memman.h"
#include "cpub/sysexit.h"

constexpr int KRV_PARNAME_LEN = 80; /* name buffers of the definitions */
constexpr int KRV_LINEBUF_LEN = 1024; /* characters of a stream line */

/* Bound kinds of a parameter definition. */
enum { KRV_PARKIND_LOW = 0, KRV_PARKIND_UPR = 1, KRV_PARKIND_NONE = 3, KRV_PARKIND_BOTH = 4 };

struct krvstream {
  FILE *file;         /* linked text file, or NULL */
  void *handle;       /* first argument of func */
  KRVstreamfunc func; /* host function, or NULL */
};

struct globallib; /* entry table of the outside branch-and-bound library */

typedef int (*KRVctrlcfunc)(void *handle);

struct krvenv {
  char dparnam[KRV_DPAR_MAX][KRV_PARNAME_LEN];
  char iparnam[KRV_IPAR_MAX][KRV_PARNAME_LEN]; /* "" for the unused slots */
  char sparnam[KRV_SPAR_MAX][KRV_PARNAME_LEN];
  int32_t ipardef[KRV_IPAR_MAX], iparkind[KRV_IPAR_MAX];
  int32_t iparlow[KRV_IPAR_MAX], iparupr[KRV_IPAR_MAX];
  double dpardef[KRV_DPAR_MAX], dparkind[KRV_DPAR_MAX];
  double dparlow[KRV_DPAR_MAX], dparupr[KRV_DPAR_MAX];
  char *spardef[KRV_SPAR_MAX];           /* owned copies of "" */
  krvstream stream[KRV_STREAM_MAX];      /* log, message, error, warning */
  int32_t linelen[KRV_STREAM_MAX];       /* characters waiting per stream */
  char linebuf[KRV_STREAM_MAX][KRV_LINEBUF_LEN + 1];
  int32_t ctrlcset;                      /* break handler installed */
  void *ctrlchandle;
  KRVctrlcfunc ctrlcfunc;
  memman *mm;                            /* owned; released last */
  struct errhdl *errhdl;                        /* owned; callback KRV_envfatal */
  void *exithandle;
  KRVexitfunc exitfunc;
  struct globallib *globallib;                  /* NULL when not loaded */
};

struct krvtask {
  krvenv *env;
  struct errhdl *errhdl;                  /* owned; callback KRV_taskfatal */
  int32_t iparval[KRV_IPAR_MAX];
  double dparval[KRV_DPAR_MAX];
  char *sparval[KRV_SPAR_MAX];     /* owned; NULL reads as "" */
  int32_t warncount;               /* warnings echoed for this task */
  int32_t rescode;                 /* response code of the last break */
};

/* ---- environment (korva_env.cpp) ---- */
void *KRV_stdmalloc(size_t bytes);
void KRV_stdfree(void *block);

/* ---- mixed-integer bridge: library loading (korva_global.cpp) ---- */
int KRV_loadglobaloptimizer(krvenv *env);
int KRV_unloadglobaloptimizer(krvenv *env);

/* ---- streams and echo (korvaio_echo.cpp) ---- */
int KRV_vecho(krvenv *env, int whichstream, const char *format, va_list ap);
/* Echoes a response code with its message filled by the arguments. */
int KRV_echocode(krvenv *env, krvtask *task, int code, ...);
int KRV_vechocode(krvenv *env, krvtask *task, int code, va_list ap);
/* Formats the echo line of a code into out (1024 characters). */
void KRV_formatcode(char *out, size_t outlen, int code, const char *msg);
void KRV_findnocase(const char *text, const char *pattern, int *found);
/* Unlinks the file of stream s as KRV_linkfiletostream does with no name. */
void KRV_unlinkfile(krvenv *env, int s);

/* ---- response codes (korvadef_codes.cpp) ---- */
int KRV_codemsg(int code, char *buf);
int KRV_optrestocode(krvtask *task, int trmcode);

/* ---- fatal reports (korvasys_fatal.cpp) ---- */
[[noreturn]] void KRV_fatalerror(krvenv *env, krvtask *task, const char *module,
                                 const char *procname, int32_t line, const char *format, ...)
    __attribute__((format(printf, 6, 7)));
void KRV_assert(krvenv *env, krvtask *task, const char *module, const char *procname,
                int32_t line, int condition);
int KRV_memerror(void *env, const char *where, int32_t line, const char *msg, int32_t code);
int32_t KRV_envfatal(void *env, const char *where, int32_t line, const char *msg, int32_t code);
int32_t KRV_taskfatal(void *task, const char *where, int32_t line, const char *msg,
                      int32_t code);
void KRV_auxnop(void *handle);

/* ---- symbolic constants (korvadef_sym.cpp) ---- */
constexpr int KRV_SYMBCON_NUM = 207;

#endif
