/* The problem type and the host's nonlinear functions. */
#include "korva/korva_int.h"

// Tests which parts of the problem hold anything; an empty quadratic run counts as absent. Host
// functions outrank quadratic constraints, and these outrank a quadratic objective. Cones beside
// any of the three give the mixed type, so one quadratic constraint alone yields QCQO, but MIXED
// once a cone exists.
int KRV_getprobtype(KRVenv_t env, KRVtask_t task, int *probtype) {
  int r = KRV_checktask(task);
  if (r) return r;
  const bool qo = task->qoend > task->qobeg;
  bool qc = false;
  if (task->qcbeg)
    for (int32_t i = 0; i < task->numcon && !qc; ++i) qc = task->qcend[i] > task->qcbeg[i];
  const bool nl = task->nlstructfunc != nullptr, cones = task->numcone > 0;
  if (!qo && !qc && !nl)
    *probtype = cones ? KRV_PROBTYPE_CONIC : KRV_PROBTYPE_LO;
  else if (!cones)
    *probtype = nl ? KRV_PROBTYPE_GECO : qc ? KRV_PROBTYPE_QCQO : KRV_PROBTYPE_QO;
  else
    *probtype = KRV_PROBTYPE_MIXED;
  return KRV_RES_OK;
}

int KRV_putnlfunc(KRVenv_t env, KRVtask_t task, void *nlhandle, KRVnlstructfunc nlstructfunc,
                  KRVnlvaluefunc nlvaluefunc) {
  int r = KRV_checktask(task);
  if (r) return r;
  /* other functions make another problem of it */
  KRV_downgradesolutions(task, 1, 1);
  task->nlhandle = nlhandle;
  // Both functions are kept under one generic pointer type and must be cast back to their own type
  // before a call.
  task->nlstructfunc = reinterpret_cast<krvhostfunc>(nlstructfunc);
  task->nlvaluefunc = reinterpret_cast<krvhostfunc>(nlvaluefunc);
  return KRV_RES_OK;
}
