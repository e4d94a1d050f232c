/* The interface's fatal report and the callbacks through which the memory
 * manager and the error handlers reach it. */
#include <cstring>

#include "korva/korva_int.h"

void KRV_fatalerror(krvenv *env, krvtask *task, const char *module, const char *procname,
                    int32_t line, const char *format, ...) {
  if (!env && task) env = task->env;
  char msg[KRV_MAX_STR_LEN];
  va_list ap;
  va_start(ap, format);
  vsnprintf(msg, sizeof msg, format ? format : "", ap);
  va_end(ap);
  if (!module) module = "";
  if (!procname) procname = "";
  if (env) {
    KRV_echo(env, KRV_STREAM_ERR, "KORVA fatal error\n");
    KRV_echo(env, KRV_STREAM_ERR, "Modul: %s\n", module);
    KRV_echo(env, KRV_STREAM_ERR, "Proc : %s\n", procname);
    KRV_echo(env, KRV_STREAM_ERR, "Line : %d\n", (int)line);
    /* in pieces, so that a message of full length keeps its line end */
    KRV_echo(env, KRV_STREAM_ERR, "Msg. : ");
    KRV_echo(env, KRV_STREAM_ERR, "%s", msg);
    KRV_echo(env, KRV_STREAM_ERR, "\n");
    KRV_echo(env, KRV_STREAM_ERR, "Please report this message to your software suplier.\n");
  }
  const char *dbg = task ? task->sparval[KRV_SPAR_DEBUG_FILE_NAME] : nullptr;
  if (dbg && dbg[0]) {
    FILE *f = fopen(dbg, "wt");
    if (f) {
      printf("done\n");
      fflush(stdout); /* the host's exit function may leave without flushing */
      fprintf(f, "KORVA fatal error\n");
      fprintf(f, "Modul: %s\n", module);
      fprintf(f, "Proc : %s\n", procname);
      fprintf(f, "Line : %d\n", (int)line);
      fprintf(f, "Msg. : %s\n", msg);
      fclose(f);
    }
  }
  if (env) {
    for (int s = 0; s < KRV_STREAM_MAX; ++s) KRV_unlinkfile(env, s);
    if (env->exitfunc) env->exitfunc(env->exithandle);
  }
  sys_exit(nullptr, SYS_FATAL_STATUS);
}

void KRV_assert(krvenv *env, krvtask *task, const char *module, const char *procname,
                int32_t line, int condition) {
  if (!condition) KRV_fatalerror(env, task, module, procname, line, "Assertion failed");
}

/* The message arrives formatted: it is passed on as text, not as a format. */
int KRV_memerror(void *env, const char *where, int32_t line, const char *msg, int32_t) {
  KRV_fatalerror(static_cast<krvenv *>(env), nullptr, where, "", line, "%s", msg ? msg : "");
}

int32_t KRV_envfatal(void *env, const char *where, int32_t line, const char *msg, int32_t) {
  KRV_fatalerror(static_cast<krvenv *>(env), nullptr, where, "", line, "%s", msg ? msg : "");
}

int32_t KRV_taskfatal(void *task, const char *where, int32_t line, const char *msg, int32_t) {
  krvtask *t = static_cast<krvtask *>(task);
  krvenv *env = nullptr;
  KRV_getenv(t, &env);
  KRV_fatalerror(env, t, where, "", line, "%s", msg ? msg : "");
}

void KRV_auxnop(void *) {}
