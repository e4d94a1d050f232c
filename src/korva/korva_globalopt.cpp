/* The road of tasks with integer variables: branch and bound in the
 * outside library when it can take the task, else a continuous solve that
 * ignores integrality (or a refusal when integrality must hold). */
#include <initializer_list>

#include "korva/korva_optimize.h"
#include "korva/korvaglb.h"
#include "korva/korvalog.h"

namespace {

constexpr double GLB_TOL = 1.0e-6; /* how near a bound a value counts as at it */

/* Key of a value v between two finite bounds; a tie goes to the upper. */
int rangedkey(double v, double lo, double up) {
  if (lo + GLB_TOL <= v && v < up - GLB_TOL) return KRV_SK_SUPBAS;
  return v - lo < up - v ? KRV_SK_LOW : KRV_SK_UPR;
}

/* Problem and solution status of a library search status. */
void mapstatus(int status, int *prosta, int *solsta) {
  switch (status) {
    case GLB_STA_OPTIMAL: *prosta = KRV_PRO_STA_PRIM_FEAS, *solsta = KRV_SOL_STA_INTEGER_OPTIMAL; break;
    case GLB_STA_FEASIBLE: *prosta = KRV_PRO_STA_PRIM_FEAS, *solsta = KRV_SOL_STA_PRIM_FEAS; break;
    case GLB_STA_INFEASIBLE: *prosta = KRV_PRO_STA_PRIM_INFEAS, *solsta = KRV_SOL_STA_UNKNOWN; break;
    default: *prosta = KRV_PRO_STA_UNKNOWN, *solsta = KRV_SOL_STA_UNKNOWN; break;
  }
}

/* Integer solution from the column values x[ncols] (slack columns after
 * the task's variables) and the row slacks (rhs - activity). */
void writesolution(krvtask *task, const double *x, const double *slack) {
  int *skc, *skx;
  double *xc, *xx;
  KRV_getsolptrs(task, KRV_SOL_INT, nullptr, nullptr, &skc, &skx, nullptr, &xc, &xx, nullptr,
                 nullptr, nullptr, nullptr, nullptr, nullptr);
  int32_t col = task->numvar;
  for (int32_t i = 0; i < task->numcon; ++i) {
    const double lo = task->blc[i], up = task->buc[i];
    switch (task->bkc[i]) {
      case KRV_BK_FX: xc[i] = lo, skc[i] = KRV_SK_FIX; break;
      case KRV_BK_FR: xc[i] = x[col++], skc[i] = KRV_SK_SUPBAS; break;
      case KRV_BK_RA:
        xc[i] = x[col++];
        skc[i] = rangedkey(xc[i], lo, up);
        break;
      case KRV_BK_LO:
        xc[i] = lo - slack[i];
        skc[i] = slack[i] >= -GLB_TOL ? KRV_SK_LOW : KRV_SK_SUPBAS;
        break;
      default:
        xc[i] = up - slack[i];
        skc[i] = slack[i] <= GLB_TOL ? KRV_SK_UPR : KRV_SK_SUPBAS;
        break;
    }
  }
  for (int32_t j = 0; j < task->numvar; ++j) {
    const double v = x[j], lo = task->blx[j], up = task->bux[j];
    xx[j] = v;
    switch (task->bkx[j]) {
      case KRV_BK_FX: skx[j] = KRV_SK_FIX; break;
      case KRV_BK_FR: skx[j] = KRV_SK_SUPBAS; break;
      case KRV_BK_RA: skx[j] = rangedkey(v, lo, up); break;
      case KRV_BK_LO: skx[j] = v - lo < GLB_TOL ? KRV_SK_LOW : KRV_SK_SUPBAS; break;
      default: skx[j] = up - v <= GLB_TOL ? KRV_SK_UPR : KRV_SK_SUPBAS; break;
    }
  }
}

/* Keys unknown and values 0: an integer solution without values. */
void clearsolution(krvtask *task) {
  int *skc, *skx;
  double *xc, *xx;
  KRV_getsolptrs(task, KRV_SOL_INT, nullptr, nullptr, &skc, &skx, nullptr, &xc, &xx, nullptr,
                 nullptr, nullptr, nullptr, nullptr, nullptr);
  for (int32_t i = 0; i < task->numcon; ++i) skc[i] = KRV_SK_UNK, xc[i] = 0.0;
  for (int32_t j = 0; j < task->numvar; ++j) skx[j] = KRV_SK_UNK, xx[j] = 0.0;
}

/* Steps after the search: the integer solution from the library.  0, or
 * the response of the step that failed (the solution then undefined). */
int readback(krvtask *task, const globallib *lib, void *model, int32_t ncols) {
  auto solstatus = glbproc<decltype(&LSgetMIPSolutionStatus)>(lib, GLOBALLIB_GETMIPSOLUTIONSTATUS);
  int status = GLB_STA_NONE, prosta, solsta;
  solstatus(model, nullptr, nullptr, &status);
  mapstatus(status, &prosta, &solsta);
  task->soldef[KRV_SOL_INT] = 0;
  task->prosta[KRV_SOL_INT] = prosta;
  task->solsta[KRV_SOL_INT] = KRV_SOL_STA_UNKNOWN;
  int r = KRV_makesolution(task, KRV_SOL_INT);
  if (r) return r;
  if (status != GLB_STA_OPTIMAL && status != GLB_STA_FEASIBLE) {
    clearsolution(task);
    task->soldef[KRV_SOL_INT] = 1;
    return 0;
  }
  memman *mm = task->env->mm;
  double *slack, *x;
  bool ok = memman_alloc0(mm, &slack, task->numcon);
  ok = memman_alloc0(mm, &x, ncols) && ok;
  r = ok ? 0 : KRV_RES_ERR_SPACE;
  if (r == 0) r = KRV_globalrestocode(solstatus(model, nullptr, x, nullptr));
  if (r == 0)
    r = KRV_globalrestocode(
        glbproc<decltype(&LSgetMIPSlacks)>(lib, GLOBALLIB_GETMIPSLACKS)(model, slack));
  if (r == 0) {
    writesolution(task, x, slack);
    task->solsta[KRV_SOL_INT] = solsta;
    task->soldef[KRV_SOL_INT] = 1;
  }
  memman_freep(mm, &slack);
  memman_freep(mm, &x);
  return r;
}

bool acceptedend(int r) {
  return r == KRV_RES_OK || r == KRV_RES_TRM_MAX_ITERATIONS || r == KRV_RES_TRM_MAX_TIME ||
         r == KRV_RES_TRM_USER_BREAK || r == KRV_RES_TRM_USER_CALLBACK;
}

/* One library run: environment, model, hand-over, callbacks, search and
 * read-back; every handle made is released.  The response. */
int libraryrun(krvtask *task, const globallib *lib, cputimer *cputime, walltimer *walltime) {
  int32_t *ii = task->iinf;
  ii[KRV_IINF_MIO_NUMCON] = task->numcon;
  ii[KRV_IINF_MIO_NUMVAR] = task->numvar;
  ii[KRV_IINF_MIO_NUMINT] = task->numintvar;
  ii[KRV_IINF_NUM_PROCESSORS] = task->iparval[KRV_IPAR_NUM_PROCESSORS];
  /* the counters describe this run only */
  ii[KRV_IINF_MIO_NUM_INT_SOLUTIONS] = ii[KRV_IINF_MIO_NUM_BRANCH] = ii[KRV_IINF_MIO_NUM_RELAX] = 0;
  task->dinf[KRV_DINF_MIO_OBJ_INT] = task->dinf[KRV_DINF_MIO_OBJ_BOUND] = 0.0;

  globalcb cb{task, cputime, walltime, 0, 0, lib};
  KRV_miolog(task, cputime, walltime, KRV_CALLBACK_BEGIN_MIO, &cb.lastrelax);

  int code = 0;
  void *lsenv = glbproc<decltype(&LScreateEnv)>(lib, GLOBALLIB_CREATEENV)(&code);
  int r = KRV_globalrestocode(code);
  if (r == 0) {
    glbproc<decltype(&LSsetEnvDouParameter)>(lib, GLOBALLIB_SETENVDOUPARAMETER)(
        lsenv, GLB_ENV_DPAR_52, 0.1);
    glbproc<decltype(&LSsetEnvIntParameter)>(lib, GLOBALLIB_SETENVINTPARAMETER)(
        lsenv, GLB_ENV_IPAR_63, 0);
    code = 0;
    void *model = glbproc<decltype(&LScreateModel)>(lib, GLOBALLIB_CREATEMODEL)(lsenv, &code);
    r = KRV_globalrestocode(code);
    int32_t ncols = 0;
    if (r == 0) r = KRV_globalloadmodel(task, lib, model, &ncols);
    if (r == 0) {
      glbproc<decltype(&LSsetCallback)>(lib, GLOBALLIB_SETCALLBACK)(model, KRV_globalcallback,
                                                                     &cb);
      glbproc<decltype(&LSsetMIPCallback)>(lib, GLOBALLIB_SETMIPCALLBACK)(
          model, KRV_globalmipcallback, &cb);
      r = KRV_globalrestocode(glbproc<decltype(&LSbnbSolve)>(lib, GLOBALLIB_BNBSOLVE)(model, nullptr));
      if (r == KRV_RES_TRM_USER_CALLBACK) r = cb.stopres;
      if (acceptedend(r)) {
        /* an accepted end stays the response unless reading back fails */
        const int rb = readback(task, lib, model, ncols);
        if (rb) r = rb;
      }
    }
    glbproc<decltype(&LSdeleteModel)>(lib, GLOBALLIB_DELETEMODEL)(model);
  }
  glbproc<decltype(&LSdeleteEnv)>(lib, GLOBALLIB_DELETEENV)(lsenv);
  const int e = KRV_miolog(task, cputime, walltime, KRV_CALLBACK_END_MIO, &cb.lastrelax);
  return r ? r : e;
}

/* Statuses of a continuous solution found with the integers fixed: only
 * its primal side still means anything. */
int lowerprosta(int s) {
  switch (s) {
    case KRV_PRO_STA_PRIM_AND_DUAL_FEAS:
    case KRV_PRO_STA_PRIM_FEAS: return KRV_PRO_STA_PRIM_FEAS;
    case KRV_PRO_STA_DUAL_FEAS:
    case KRV_PRO_STA_DUAL_INFEAS:
    case KRV_PRO_STA_ILL_POSED: return KRV_PRO_STA_UNKNOWN;
    case KRV_PRO_STA_PRIM_INFEAS:
    case KRV_PRO_STA_PRIM_AND_DUAL_INFEAS: return KRV_PRO_STA_PRIM_INFEAS;
    default: return s;
  }
}
int lowersolsta(int s) {
  switch (s) {
    case KRV_SOL_STA_OPTIMAL:
    case KRV_SOL_STA_PRIM_FEAS:
    case KRV_SOL_STA_PRIM_AND_DUAL_FEAS: return KRV_SOL_STA_PRIM_FEAS;
    case KRV_SOL_STA_DUAL_FEAS:
    case KRV_SOL_STA_PRIM_INFEAS_CER:
    case KRV_SOL_STA_DUAL_INFEAS_CER:
    case KRV_SOL_STA_INTEGER_OPTIMAL: return KRV_SOL_STA_UNKNOWN;
    default: return s;
  }
}

/* The continuous solve with every integer variable fixed at its value in
 * the integer solution xx; the variables' keys and bounds are restored. */
int fixedsolve(krvtask *task, const double *xx, cputimer *cputime, walltimer *walltime) {
  memman *mm = task->env->mm;
  const int32_t n = task->numvar;
  int32_t *bkx;
  double *blx, *bux;
  bool ok = memman_alloc0(mm, &bkx, n);
  ok = memman_alloc0(mm, &blx, n) && ok;
  ok = memman_alloc0(mm, &bux, n) && ok;
  int r = KRV_RES_ERR_SPACE;
  if (ok) {
    for (int32_t j = 0; j < n; ++j) {
      bkx[j] = task->bkx[j], blx[j] = task->blx[j], bux[j] = task->bux[j];
      if (task->vartype && task->vartype[j] == KRV_VAR_TYPE_INT) {
        task->bkx[j] = KRV_BK_FX;
        task->blx[j] = task->bux[j] = xx[j];
      }
    }
    r = KRV_contoptimizer(task, cputime, walltime);
    for (int w : {KRV_SOL_ITR, KRV_SOL_BAS}) {
      int isdef = 0;
      KRV_solutiondef(task->env, task, w, &isdef);
      if (!isdef) continue;
      task->prosta[w] = lowerprosta(task->prosta[w]);
      task->solsta[w] = lowersolsta(task->solsta[w]);
    }
    for (int32_t j = 0; j < n; ++j)
      task->bkx[j] = bkx[j], task->blx[j] = blx[j], task->bux[j] = bux[j];
  }
  memman_freep(mm, &bkx);
  memman_freep(mm, &blx);
  memman_freep(mm, &bux);
  return r;
}

/* Continuous solves after the search that KRV_IPAR_MIO_CONT_SOL asks for;
 * r is the response so far, kept unless it is 0. */
int aftersearch(krvtask *task, int contsol, int r, cputimer *cputime, walltimer *walltime) {
  int isdef = 0;
  KRV_solutiondef(task->env, task, KRV_SOL_INT, &isdef);
  int prosta, solsta;
  double *xx = nullptr;
  if (!isdef || KRV_getsolptrs(task, KRV_SOL_INT, &prosta, &solsta, nullptr, nullptr, nullptr,
                               nullptr, &xx, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr) != 0)
    return r;
  int s = 0;
  if (prosta == KRV_PRO_STA_PRIM_INFEAS) {
    if (contsol == KRV_MIO_CONT_SOL_INT_REL) s = KRV_contoptimizer(task, cputime, walltime);
  } else if (solsta == KRV_SOL_STA_PRIM_FEAS || solsta == KRV_SOL_STA_INTEGER_OPTIMAL) {
    s = fixedsolve(task, xx, cputime, walltime);
  }
  return r ? r : s;
}

}  // namespace

int KRV_globaloptimizer(krvenv *env, krvtask *task, cputimer *cputime, walltimer *walltime) {
  int r = KRV_checkenv(env);
  if (r) return r;
  int probtype = KRV_PROBTYPE_LO;
  KRV_getprobtype(env, task, &probtype);
  const int mode = task->iparval[KRV_IPAR_MIO_MODE];
  const bool integer = task->numintvar > 0;
  const bool library = KRV_globalusable(env->globallib) && mode != KRV_MIO_MODE_IGNORED &&
                       integer &&
                       (probtype == KRV_PROBTYPE_LO || probtype == KRV_PROBTYPE_QO ||
                        probtype == KRV_PROBTYPE_QCQO);
  if (!library) {
    if (mode == KRV_MIO_MODE_SATISFIED && integer) {
      KRV_echocode(env, task, KRV_RES_ERR_MIO_NO_OPTIMIZER);
      return KRV_RES_ERR_MIO_NO_OPTIMIZER;
    }
    r = KRV_contoptimizer(task, cputime, walltime);
    if (r == KRV_RES_OK && integer) KRV_echocode(env, task, KRV_RES_WRN_IGNORE_INTEGER);
    return r;
  }
  const int contsol = task->iparval[KRV_IPAR_MIO_CONT_SOL];
  if (contsol == KRV_MIO_CONT_SOL_ROOT) {
    r = KRV_contoptimizer(task, cputime, walltime);
    if (r) return r;
  }
  r = libraryrun(task, env->globallib, cputime, walltime);
  if (contsol == KRV_MIO_CONT_SOL_INT || contsol == KRV_MIO_CONT_SOL_INT_REL)
    r = aftersearch(task, contsol, r, cputime, walltime);
  return r;
}
