/* Loading and unloading of the outside branch-and-bound library. */
#include "korva/korva_global.h"

#include "cpub/dlman.h"
#include "korva/korva_int.h"

const char *const globallib_libname = "lindo";

// Indexed by the GLOBALLIB_ slots, so the order must match the enum in korva_global.h: entry 7 is
// LSsetModelDouParameter, as GLOBALLIB_SETMODELDOUPARAMETER is 7. A swap would compile and bind a
// slot to the wrong function.
const char *const globallib_procname[GLOBALLIB_NUMPROCS] = {
    "LScreateEnv",           "LScreateModel",          "LSdeleteEnv",
    "LSdeleteModel",         "LSbnbSolve",             "LSgetMIPSolutionStatus",
    "LSgetMIPSlacks",        "LSsetModelDouParameter", "LSsetModelIntParameter",
    "LSsetEnvDouParameter",  "LSsetEnvIntParameter",   "LSloadLPData",
    "LSloadQCData",          "LSloadMIPData",          "LSloadVarPriorities",
    "LSloadVarStartPoint",   "LSsetCallback",          "LSsetMIPCallback",
    "LSgetCallbackInfo",     "LSgetMIPCallbackInfo"};

/* Lookups follow the documented order, in which setModelInt comes first. */
static const int lookup_order[GLOBALLIB_NUMPROCS] = {
    GLOBALLIB_CREATEENV,          GLOBALLIB_CREATEMODEL,         GLOBALLIB_DELETEENV,
    GLOBALLIB_DELETEMODEL,        GLOBALLIB_BNBSOLVE,            GLOBALLIB_GETMIPSOLUTIONSTATUS,
    GLOBALLIB_GETMIPSLACKS,       GLOBALLIB_SETMODELINTPARAMETER, GLOBALLIB_SETMODELDOUPARAMETER,
    GLOBALLIB_SETENVDOUPARAMETER, GLOBALLIB_SETENVINTPARAMETER,  GLOBALLIB_LOADLPDATA,
    GLOBALLIB_LOADQCDATA,         GLOBALLIB_LOADMIPDATA,         GLOBALLIB_LOADVARPRIORITIES,
    GLOBALLIB_LOADVARSTARTPOINT,  GLOBALLIB_SETCALLBACK,         GLOBALLIB_SETMIPCALLBACK,
    GLOBALLIB_GETCALLBACKINFO,    GLOBALLIB_GETMIPCALLBACKINFO};

// Returns 0 when the library cannot be opened and leaves env->globallib null; just a null env or a
// failed allocation gives an error code.
int KRV_loadglobaloptimizer(krvenv *env) {
  if (!env) return KRV_RES_ERR_NULL_ENV;
  env->globallib = memman_callocn<globallib>(env->mm, 1);
  if (!env->globallib) return KRV_RES_ERR_SPACE;
  char *errtext = nullptr;
  if (dlman_open(env->mm, globallib_libname, &env->globallib->lib, &errtext) != 0) {
    // A library that cannot be opened is reported only at a warning level of 2 or more, unlike a
    // missing entry point below, which is echoed at any level.
    if (env->ipardef[KRV_IPAR_WARNING_LEVEL] > 1)
      KRV_echocode(env, nullptr, KRV_RES_WRN_NO_GLOBAL_OPTIMIZER, errtext ? errtext : "");
    KRV_unloadglobaloptimizer(env);
    return KRV_RES_OK;
  }
  for (int k = 0; k < GLOBALLIB_NUMPROCS; ++k) {
    // k counts lookups and slot says where the result goes: lookup 7 fills slot 8 and lookup 8
    // fills slot 7.
    int slot = lookup_order[k];
    void *p = dlman_getproc(env->globallib->lib, globallib_procname[slot]);
    env->globallib->proc[slot] = reinterpret_cast<globallib_proc>(p);
    // A missing name does not end the loop or unload the library; its slot stays null, so callers
    // must test the entries they need.
    if (!p) KRV_echocode(env, nullptr, KRV_RES_WRN_NO_GLOBAL_OPTIMIZER, globallib_procname[slot]);
  }
  return KRV_RES_OK;
}

int KRV_unloadglobaloptimizer(krvenv *env) {
  if (!env) return KRV_RES_ERR_NULL_ENV;
  if (env->globallib) {
    dlman_close(&env->globallib->lib);
    memman_free(env->mm, env->globallib);
  }
  // Clearing the pointer lets a second call find nothing to do.
  env->globallib = nullptr;
  return KRV_RES_OK;
}
