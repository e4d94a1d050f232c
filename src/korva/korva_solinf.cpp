/* Measures of a stored solution, and the host's progress and break
 * functions. */
#include <initializer_list>

#include "korva/korva_conic.h"
#include "korva/korva_opt.h"
#include "korva/korvalog.h"
#include "optimize/optext.h"

// Allocates work space for a solution check: one integer per constraint and one double per
// constraint and variable. On success the caller owns both arrays and frees them through the
// task's memory manager; on failure neither is left allocated.
int KRV_allocchkwork(krvtask *task, int32_t **iwork, double **rwork) {
  memman *mm = task->env->mm;
  bool ok = memman_alloc0(mm, rwork, (int64_t)task->numcon + task->numvar);
  ok = memman_alloc0(mm, iwork, task->numcon) && ok;
  if (ok) return KRV_RES_OK;
  memman_freep(mm, rwork);
  memman_freep(mm, iwork);
  return KRV_RES_ERR_SPACE;
}

/* Measures of solution whichsol of a problem without cones, by the
 * optimizer layer's check on a view of the task.  The sense reads as
 * minimize meanwhile, so that the nonlinear functions are asked for the
 * objective as the host gave it. */
static int chksolinf(krvtask *task, int whichsol, int *prosta, int *solsta, double *pobj,
                     double *maxpbi, double *maxpeqi, double *dobj, double *maxdbi,
                     double *maxdeqi) {
  memman *mm = task->env->mm;
  const int m = task->numcon, n = task->numvar;
  double *rwork;
  int32_t *iwork;
  if (KRV_allocchkwork(task, &iwork, &rwork)) return KRV_RES_ERR_SPACE;
  int ps = 0, ss = 0, *skc, *skx;
  double *xc, *xx, *y, *slc, *suc, *slx, *sux;
  const int r = KRV_getsolptrs(task, whichsol, &ps, &ss, &skc, &skx, nullptr, &xc, &xx, &y, &slc,
                               &suc, &slx, &sux, nullptr);
  if (r == 0) {
    spmat aview{};
    optprob p{};
    KRV_getoptprob(task, &aview, &p);
    // Must be read before the sense is overwritten below, so that it still reflects the sense the
    // host chose.
    const double sign = KRV_objsign(task);
    // A reference into the task's own parameters: the assignment below changes the task itself, so
    // the given value has to be put back before the function returns.
    int32_t &sense = task->iparval[KRV_IPAR_OBJECTIVE_SENSE];
    const int32_t given = sense;
    sense = KRV_OBJECTIVE_SENSE_MIN;
    opt_chksol(sign, &p, ss, skc, skx, xc, xx, y, slc, suc, slx, sux, pobj, maxpbi, maxpeqi,
               dobj, maxdbi, maxdeqi, m, iwork, m + n, rwork);
    sense = given;
    if (prosta) *prosta = ps;
    if (solsta) *solsta = ss;
  }
  memman_freep(mm, &rwork);
  memman_freep(mm, &iwork);
  return r;
}

// Refuses an undefined solution, then picks the check that suits it. The integer solution has its
// own; linear and conic problems go to co_getsolutioninf; quadratic and nonlinear problems without
// cones go to chksolinf; mixed problems are an error. Measures that do not apply to the chosen
// kind are set to 0 where the caller asked for them.
int KRV_getsolutioninf(KRVenv_t env, KRVtask_t task, int whichsol, int *prosta, int *solsta,
                       double *pobj, double *maxpbi, double *maxpcni, double *maxpeqi,
                       double *maxinti, double *dobj, double *maxdbi, double *maxdcni,
                       double *maxdeqi) {
  int r = KRV_checktask(task);
  if (r) return r;
  int isdef = 0;
  r = KRV_solutiondef(task->env, task, whichsol, &isdef);
  if (r) return r;
  if (!isdef) {
    KRV_echocodetask(task, KRV_RES_ERR_UNDEF_SOLUTION, whichsol);
    return KRV_RES_ERR_UNDEF_SOLUTION;
  }
  if (whichsol == KRV_SOL_INT) {
    /* the integer solution has no duals */
    for (double *out : {dobj, maxdbi, maxdcni, maxdeqi})
      if (out) *out = 0.0;
    return KRV_getintsolinf(task, prosta, solsta, pobj, maxpbi, maxpcni, maxpeqi, maxinti);
  }
  int probtype = KRV_PROBTYPE_LO;
  KRV_getprobtype(task->env, task, &probtype);
  if (maxinti) *maxinti = 0.0;
  if (probtype == KRV_PROBTYPE_LO || probtype == KRV_PROBTYPE_CONIC)
    return co_getsolutioninf(task, whichsol, prosta, solsta, pobj, maxpbi, maxpcni, maxpeqi,
                             dobj, maxdbi, maxdcni, maxdeqi);
  if (probtype == KRV_PROBTYPE_MIXED) {
    KRV_echocodetask(task, KRV_RES_ERR_MIXED_PROBLEM);
    return KRV_RES_ERR_MIXED_PROBLEM;
  }
  // The types that get this far have no cones, so there is no cone violation to measure.
  if (maxpcni) *maxpcni = 0.0;
  if (maxdcni) *maxdcni = 0.0;
  return chksolinf(task, whichsol, prosta, solsta, pobj, maxpbi, maxpeqi, dobj, maxdbi, maxdeqi);
}

// Runs the full solution check and keeps only the primal objective, so it costs as much as
// KRV_getsolutioninf and returns the same errors, for example for an undefined solution.
int KRV_getprimalobj(KRVenv_t env, KRVtask_t task, int whichsol, double *primalobj) {
  int prosta, solsta;
  return KRV_getsolutioninf(env, task, whichsol, &prosta, &solsta, primalobj, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Works like KRV_getprimalobj. For the integer solution the result is 0, because that solution has
// no duals.
int KRV_getdualobj(KRVenv_t env, KRVtask_t task, int whichsol, double *dualobj) {
  int prosta, solsta;
  return KRV_getsolutioninf(env, task, whichsol, &prosta, &solsta, nullptr, nullptr, nullptr,
                            nullptr, nullptr, dualobj, nullptr, nullptr, nullptr);
}

int KRV_putcallbackfunc(KRVenv_t, KRVtask_t task, KRVcallbackfunc func, void *handle) {
  int r = KRV_checktask(task);
  if (r) return r;
  task->callbackfunc = func;
  task->callbackhandle = handle;
  return KRV_RES_OK;
}

// Either output may be null when the caller wants only the other.
int KRV_getcallbackfunc(KRVenv_t, KRVtask_t task, KRVcallbackfunc *func, void **handle) {
  int r = KRV_checktask(task);
  if (r) return r;
  if (func) *func = task->callbackfunc;
  if (handle) *handle = task->callbackhandle;
  return KRV_RES_OK;
}

// Unlike the progress callback, this function and its handle are kept in the environment and not
// in a task.
int KRV_putctrlcfunc(KRVenv_t env, KRVctrlcfunc ctrlcfunc, void *handle) {
  int r = KRV_checkenv(env);
  if (r) return r;
  env->ctrlcfunc = ctrlcfunc;
  env->ctrlchandle = handle;
  return KRV_RES_OK;
}
