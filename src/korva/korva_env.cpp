/* Environment creation and deletion. */
#include <cstdlib>
#include <cstring>

#include "cpub/mcache.h"
#include "korva/korva_int.h"
#include "korva/korva_optimize.h"

void *KRV_stdmalloc(size_t bytes) { return malloc(bytes); }
void KRV_stdfree(void *block) { free(block); }

/* Cache sizes in kB that become the defaults of the cache-size parameters:
 * the detected ones, 32 and 256 where nothing reports a size. */
static void env_cachesizes(int32_t *l1, int32_t *l2) {
  mcache_getsizes(l1, l2);
  // A size of 0 or less means that none was reported; each level falls back by itself, so a
  // detected L1 can stand beside the default L2.
  if (*l1 <= 0) *l1 = 32;
  if (*l2 <= 0) *l2 = 256;
}

static void env_setname(char *dst, const char *name) {
  // strncpy leaves no terminator when the name fills the field, so the last byte is set by hand
  // and a longer name is cut to KRV_PARNAME_LEN - 1 characters.
  strncpy(dst, name, KRV_PARNAME_LEN - 1);
  dst[KRV_PARNAME_LEN - 1] = '\0';
}

/* Writes the parameter definitions; 1051 when a string default cannot be copied. */
static int env_pardefs(krvenv *env) {
  int r = 0;
  for (int i = 0; i < KRV_IPAR_MAX; ++i) {
    /* slots without a row stay unnamed, default 0, no check */
    env->iparnam[i][0] = '\0';
    env->ipardef[i] = 0;
    env->iparkind[i] = KRV_PARKIND_NONE;
    env->iparlow[i] = env->iparupr[i] = 0;
  }
// The three macros turn each row of the included table into assignments to the arrays of env.
// #name stores the spelling of the constant as the parameter's name, so renaming a constant also
// renames the parameter.
#define KRV_IPARDEF(name, def, kind, lo, hi)         \
  env_setname(env->iparnam[name], #name);            \
  env->ipardef[name] = (def);                        \
  env->iparkind[name] = (kind);                      \
  env->iparlow[name] = (lo);                         \
  env->iparupr[name] = (hi);
#define KRV_DPARDEF(name, def, kind, lo, hi)         \
  env_setname(env->dparnam[name], #name);            \
  env->dpardef[name] = (def);                        \
  env->dparkind[name] = (kind);                      \
  env->dparlow[name] = (lo);                         \
  env->dparupr[name] = (hi);
// Each string default is a block of its own from the environment's memory manager, which
// KRV_deleteenv frees. A failed copy sets r, and the remaining rows are still processed.
#define KRV_SPARDEF(name)                            \
  env_setname(env->sparnam[name], #name);            \
  env->spardef[name] = KRV_strdup(env, "");          \
  if (!env->spardef[name]) r = KRV_RES_ERR_SPACE;
#include "korva/korvadef_partab.inc"
  // This must follow the table, whose rows would otherwise overwrite the detected cache sizes.
  int32_t l1, l2;
  env_cachesizes(&l1, &l2);
  env->ipardef[KRV_IPAR_CACHE_SIZE_L1] = l1;
  env->ipardef[KRV_IPAR_CACHE_SIZE_L2] = l2;
  return r;
}

int KRV_makeenv(KRVenv_t *penv, void *, void *loghandle, KRVstreamfunc logfunc,
                void *errhandle, KRVstreamfunc errfunc, KRVmallocfunc mallocf,
                KRVfreefunc freef) {
  if (!penv) return KRV_RES_ERR_IN_ARGUMENT;
  *penv = nullptr;
  // The two functions are replaced as a pair even if just one is missing, because a block must go
  // back to the allocator it came from.
  if (!mallocf || !freef) {
    mallocf = KRV_stdmalloc;
    freef = KRV_stdfree;
  }
  memman *mm = memman_make(mallocf, freef);
  if (!mm) return KRV_RES_ERR_SPACE;
  memman_debuginit(mm, 1);
  // When a later step fails, KRV_deleteenv runs on this record however far it was filled, so
  // pointers not yet set must read as null.
  krvenv *env = memman_callocn<krvenv>(mm, 1);
  if (!env) {
    memman_delete(&mm);
    return KRV_RES_ERR_SPACE;
  }
  memman_putcallback(mm, KRV_memerror, env);
  memman_putauxcallback(mm, KRV_auxnop, env);
  env->mm = mm;
  env->errhdl = errhdl_make(mm, env, KRV_envfatal);
  *penv = env;
  /* Without its error handler no fatal report could reach the host. */
  int r = env->errhdl ? env_pardefs(env) : KRV_RES_ERR_SPACE;
  if (r == 0) {
    for (int s = 0; s < KRV_STREAM_MAX; ++s) {
      env->stream[s].file = nullptr;
      env->stream[s].func = nullptr;
    }
    if (logfunc) {
      env->stream[KRV_STREAM_LOG].handle = loghandle;
      env->stream[KRV_STREAM_LOG].func = logfunc;
    }
    if (errfunc) {
      env->stream[KRV_STREAM_ERR].handle = errhandle;
      env->stream[KRV_STREAM_ERR].func = errfunc;
    }
    env->ctrlcset = 0;
    KRV_setroads(&env->roads);
    // Loading reads the warning level from env->ipardef and may echo warnings, so the parameter
    // defaults and the streams have to be in place first.
    KRV_loadglobaloptimizer(env); /* a missing library is no failure */
  }
  // KRV_deleteenv also sets *penv back to null, so the caller gets no handle along with an error
  // code.
  if (r != 0) KRV_deleteenv(penv);
  return r;
}

int KRV_deleteenv(KRVenv_t *penv) {
  if (!penv) return KRV_RES_OK;
  krvenv *env = *penv;
  if (!env) return KRV_RES_OK;
  KRV_unloadglobaloptimizer(env);
  for (int i = 0; i < KRV_SPAR_MAX; ++i) memman_freep(env->mm, &env->spardef[i]);
  // The callback's handle is env itself, so it is detached before env is freed.
  memman_putauxcallback(env->mm, nullptr, nullptr);
  for (int s = 0; s < KRV_STREAM_MAX; ++s) {
    KRV_echo(env, s, "\n");
    KRV_unlinkfile(env, s);
  }
  // The manager's pointer is saved because env is one of its blocks and cannot be read once freed.
  // The manager itself goes last, after the error handler and env.
  memman *mm = env->mm;
  errhdl_free(&env->errhdl);
  memman_free(mm, env);
  memman_delete(&mm);
  *penv = nullptr;
  return KRV_RES_OK;
}

int KRV_getenv(KRVtask_t task, KRVenv_t *penv) {
  if (!task) return KRV_RES_ERR_NULL_TASK;
  if (penv) *penv = task->env;
  return KRV_RES_OK;
}
