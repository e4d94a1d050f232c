/* Hand-over of a task to the branch-and-bound library and the mapping of
 * the library's codes. */
#include <climits>
#include <cmath>

#include "korva/korvaglb.h"

namespace {

// Copies a task into the model of the branch-and-bound library and turns the library's codes into
// responses. KRV_globalloadmodel sets the parameters, counts columns and entries, then loads the
// linear part, the quadratic terms, the column types and the start point in that order; the first
// load that fails ends the sequence, though a missing start point does not. The counting pass and
// lpfill must agree on which constraints get a slack column, so both ask hasslack. The constant
// here is the library's infinite bound.
constexpr double GLB_INF = 1.0e30;

/* A time limit in whole seconds: truncated toward zero, INT_MAX beyond. */
int wholeseconds(double t) { return t >= (double)INT_MAX ? INT_MAX : (int)t; }

// Interior point becomes 3, primal simplex 1, dual simplex 2; every other choice of the task falls
// to 0.
int mapoptimizer(int optimizer) {
  switch (optimizer) {
    case KRV_OPTIMIZER_INTPNT: return 3;
    case KRV_OPTIMIZER_PRIMAL_SIMPLEX: return 1;
    case KRV_OPTIMIZER_DUAL_SIMPLEX: return 2;
    default: return 0;
  }
}

void putparams(const krvtask *task, const globallib *lib, void *model) {
  auto ipar = glbproc<decltype(&LSsetModelIntParameter)>(lib, GLOBALLIB_SETMODELINTPARAMETER);
  auto dpar = glbproc<decltype(&LSsetModelDouParameter)>(lib, GLOBALLIB_SETMODELDOUPARAMETER);
  const int32_t *ip = task->iparval;
  const double *dp = task->dparval;
  // A negative limit is not passed on, so the model keeps whatever limit it already has; zero is
  // passed as a real limit.
  if (dp[KRV_DPAR_MIO_MAX_TIME] >= 0.0)
    ipar(model, GLB_IPAR_MAX_TIME, wholeseconds(dp[KRV_DPAR_MIO_MAX_TIME]));
  if (dp[KRV_DPAR_MIO_MAX_TIME_APRX_OPT] >= 0.0)
    ipar(model, GLB_IPAR_APRX_TIME, wholeseconds(dp[KRV_DPAR_MIO_MAX_TIME_APRX_OPT]));
  if (ip[KRV_IPAR_MIO_PRESOLVE_LEVEL] >= 0)
    ipar(model, GLB_IPAR_PRESOLVE, ip[KRV_IPAR_MIO_PRESOLVE_LEVEL]);
  // Here 0 is the value that leaves the model's own setting in place, while the presolve and cut
  // levels use a negative value for that.
  if (ip[KRV_IPAR_MIO_NODE_SELECTION] != 0)
    ipar(model, GLB_IPAR_NODE_SELECTION, ip[KRV_IPAR_MIO_NODE_SELECTION]);
  if (ip[KRV_IPAR_MIO_CUT_LEVEL] >= 0) ipar(model, GLB_IPAR_CUT_LEVEL, ip[KRV_IPAR_MIO_CUT_LEVEL]);
  if (ip[KRV_IPAR_MIO_HEURISTIC_LEVEL] != 0)
    ipar(model, GLB_IPAR_HEURISTIC, ip[KRV_IPAR_MIO_HEURISTIC_LEVEL]);
  if (ip[KRV_IPAR_MIO_STRONG_BRANCH] != 0)
    ipar(model, GLB_IPAR_STRONG_BRANCH, ip[KRV_IPAR_MIO_STRONG_BRANCH]);
  ipar(model, GLB_IPAR_BRANCH_DIR, ip[KRV_IPAR_MIO_BRANCH_DIR]);
  ipar(model, GLB_IPAR_ROOT_OPTIMIZER, mapoptimizer(ip[KRV_IPAR_MIO_ROOT_OPTIMIZER]));
  ipar(model, GLB_IPAR_NODE_OPTIMIZER, mapoptimizer(ip[KRV_IPAR_MIO_NODE_OPTIMIZER]));
  ipar(model, GLB_IPAR_KEEP_BASIS, ip[KRV_IPAR_MIO_KEEP_BASIS]);
  dpar(model, GLB_DPAR_REL_GAP, dp[KRV_DPAR_MIO_TOL_REL_GAP]);
  dpar(model, GLB_DPAR_ABS_GAP, dp[KRV_DPAR_MIO_TOL_ABS_GAP]);
  dpar(model, GLB_DPAR_REL_RELAX_INT, dp[KRV_DPAR_MIO_TOL_REL_RELAX_INT]);
  dpar(model, GLB_DPAR_ABS_RELAX_INT, dp[KRV_DPAR_MIO_TOL_ABS_RELAX_INT]);
  dpar(model, GLB_DPAR_ADD_CUT_PER, dp[KRV_DPAR_MIO_ADD_CUT_PER]);
}

/* The arrays of the linear part; see LSloadLPData. */
struct lpdata {
  char *rowtype;   /* rowtype[numcon] */
  char *coltype;   /* coltype[ncols] */
  double *rhs;     /* rhs[numcon] */
  double *obj;     /* obj[ncols] */
  int *colbeg;     /* colbeg[ncols + 1] */
  double *val;     /* val[nz] */
  int *rowidx;     /* rowidx[nz] */
  double *lb, *ub; /* [ncols] */
};

bool lpalloc(memman *mm, lpdata *d, int64_t numcon, int64_t ncols, int64_t nz) {
  // Each allocation stands before "&& ok", so it runs even after an earlier one failed. The caller
  // can then release the whole set in the same way whichever one failed.
  bool ok = memman_alloc0(mm, &d->rowtype, numcon);
  ok = memman_alloc0(mm, &d->coltype, ncols) && ok;
  ok = memman_alloc0(mm, &d->rhs, numcon) && ok;
  ok = memman_alloc0(mm, &d->obj, ncols) && ok;
  // One entry more than there are columns: the last one closes the final column.
  ok = memman_alloc0(mm, &d->colbeg, ncols + 1) && ok;
  ok = memman_alloc0(mm, &d->val, nz) && ok;
  ok = memman_alloc0(mm, &d->rowidx, nz) && ok;
  ok = memman_alloc0(mm, &d->lb, ncols) && ok;
  ok = memman_alloc0(mm, &d->ub, ncols) && ok;
  return ok;
}

/* Releases all but the column types. */
void lpfree(memman *mm, lpdata *d) {
  memman_freep(mm, &d->rowtype);
  memman_freep(mm, &d->rhs);
  memman_freep(mm, &d->obj);
  memman_freep(mm, &d->colbeg);
  memman_freep(mm, &d->val);
  memman_freep(mm, &d->rowidx);
  memman_freep(mm, &d->lb);
  memman_freep(mm, &d->ub);
}

// The two kinds of constraint that a single 'G', 'L' or 'E' row cannot express. The answer sizes
// the arrays in KRV_globalloadmodel and steers the writes in lpfill, so a change here moves both
// together.
bool hasslack(int bk) { return bk == KRV_BK_FR || bk == KRV_BK_RA; }

/* Fills the linear part; nz (out): the entries written. */
void lpfill(krvtask *task, lpdata *d, int32_t *nzout) {
  const int32_t numcon = task->numcon, numvar = task->numvar;
  int32_t nz = 0;
  for (int32_t j = 0; j < numvar; ++j) {
    const int bk = task->bkx[j];
    d->obj[j] = task->c[j];
    // A side that the bound key leaves open becomes infinite whatever number blx or bux holds
    // there.
    d->lb[j] = bk == KRV_BK_LO || bk == KRV_BK_FX || bk == KRV_BK_RA ? task->blx[j] : -GLB_INF;
    d->ub[j] = bk == KRV_BK_UP || bk == KRV_BK_FX || bk == KRV_BK_RA ? task->bux[j] : GLB_INF;
    // A task without a type array has only continuous variables.
    const int type = task->vartype ? task->vartype[j] : KRV_VAR_TYPE_CONT;
    if (type == KRV_VAR_TYPE_INT)
      d->coltype[j] = 'I';
    else if (type == KRV_VAR_TYPE_CONT)
      d->coltype[j] = 'C';
    else
      KRV_fatalerror(task->env, task, __FILE__, __func__, __LINE__, "Unknown j: %d vartype: %d",
                     j, type);
    d->colbeg[j] = nz;
    // Columns are packed one after another, so unused room between aptre[j] and the next aptrb is
    // dropped: ranges 0..2 and 5..6 (ends excluded) give colbeg 0, 2 and the next start 3.
    for (int32_t p = task->aptrb[j]; p < task->aptre[j]; ++p, ++nz) {
      d->val[nz] = task->aval[p];
      d->rowidx[nz] = task->asub[p];
    }
  }
  int32_t col = numvar;
  for (int32_t i = 0; i < numcon; ++i) {
    const int bk = task->bkc[i];
    switch (bk) {
      case KRV_BK_LO: d->rowtype[i] = 'G', d->rhs[i] = task->blc[i]; break;
      case KRV_BK_UP: d->rowtype[i] = 'L', d->rhs[i] = task->buc[i]; break;
      case KRV_BK_FX: d->rowtype[i] = 'E', d->rhs[i] = task->blc[i]; break;
      // Free and ranged rows: a_i'x - s = 0, the limits going to the slack's bounds below.
      default: d->rowtype[i] = 'E', d->rhs[i] = 0.0; break;
    }
    if (!hasslack(bk)) continue;
    d->obj[col] = 0.0;
    // For 2 <= x1 + x2 <= 5 the row is x1 + x2 - s = 0 with 2 <= s <= 5; for a free constraint s
    // is unbounded both ways.
    d->lb[col] = bk == KRV_BK_RA ? task->blc[i] : -GLB_INF;
    d->ub[col] = bk == KRV_BK_RA ? task->buc[i] : GLB_INF;
    d->coltype[col] = 'C';
    d->colbeg[col] = nz;
    // The slack's column has this one entry, which is why the caller adds one nonzero per slack.
    d->val[nz] = -1.0;
    d->rowidx[nz] = i;
    ++nz, ++col;
  }
  // By now col equals the model's column count, so this is the closing entry of colbeg: with 3
  // variables and 2 slacks it is colbeg[5].
  d->colbeg[col] = nz;
  *nzout = nz;
}

/* Quadratic terms: the objective's, then each constraint's, in stored
 * order.  0, 1051, or the mapped code of LSloadQCData. */
int loadqc(krvtask *task, const globallib *lib, void *model, int64_t qnz) {
  memman *mm = task->env->mm;
  int *qcon, *qi, *qj;
  double *qv;
  // All four calls run even if one fails, so that no pointer reaches the releases below without
  // having been through an allocation.
  bool ok = memman_alloc0(mm, &qcon, qnz);
  ok = memman_alloc0(mm, &qi, qnz) && ok;
  ok = memman_alloc0(mm, &qj, qnz) && ok;
  ok = memman_alloc0(mm, &qv, qnz) && ok;
  // This is the answer when an allocation failed; otherwise the load call's code replaces it.
  int r = KRV_RES_ERR_SPACE;
  if (ok) {
    int64_t q = 0;
    // Appends the terms beg..end-1 under constraint k; q runs on across calls, so the blocks lie
    // end to end.
    auto put = [&](int k, int32_t beg, int32_t end) {
      for (int32_t p = beg; p < end; ++p, ++q) {
        qcon[q] = k;
        qi[q] = task->qsubi[p];
        qj[q] = task->qsubj[p];
        qv[q] = task->qval[p];
      }
    };
    put(-1, task->qobeg, task->qoend);
    // No qcbeg means no constraint has quadratic terms; the caller's count makes the same test.
    if (task->qcbeg)
      for (int32_t i = 0; i < task->numcon; ++i) put(i, task->qcbeg[i], task->qcend[i]);
    KRV_assert(task->env, task, __FILE__, __func__, __LINE__, q == qnz);
    auto load = glbproc<decltype(&LSloadQCData)>(lib, GLOBALLIB_LOADQCDATA);
    r = KRV_globalrestocode(load(model, (int)qnz, qcon, qi, qj, qv));
  }
  memman_freep(mm, &qcon);
  memman_freep(mm, &qi);
  memman_freep(mm, &qj);
  memman_freep(mm, &qv);
  return r;
}

// A start point is optional: if the integer solution is undefined, memory is short or the pointers
// cannot be had, the model goes without one and the load still succeeds.
void loadstart(krvtask *task, const globallib *lib, void *model, int32_t ncols) {
  int isdef = 0;
  KRV_solutiondef(task->env, task, KRV_SOL_INT, &isdef);
  if (!isdef) return;
  memman *mm = task->env->mm;
  double *x0, *xx = nullptr;
  if (!memman_alloc0(mm, &x0, ncols)) return;
  if (KRV_getsolptrs(task, KRV_SOL_INT, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &xx,
                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0 &&
      (xx || task->numvar == 0)) {
    for (int32_t j = 0; j < task->numvar; ++j) x0[j] = xx[j];
    glbproc<decltype(&LSloadVarStartPoint)>(lib, GLOBALLIB_LOADVARSTARTPOINT)(model, x0);
  }
  memman_freep(mm, &x0);
}

}  // namespace

int KRV_globalrestocode(int code) {
  switch (code) {
    case GLB_OK: return KRV_RES_OK;
    case GLB_NOMEMORY: return KRV_RES_ERR_SPACE;
    case GLB_ITERLIMIT: return KRV_RES_TRM_MAX_ITERATIONS;
    case GLB_TIMELIMIT:
    // Both time limits give the same response, so it alone does not tell whether an integer
    // solution was found.
    case GLB_APRXTIMELIMIT: return KRV_RES_TRM_MAX_TIME;
    case GLB_STOPPED: return KRV_RES_TRM_USER_CALLBACK;
    default: return KRV_RES_ERR_UNKNOWN;
  }
}

int KRV_globalusable(const globallib *lib) {
  if (!lib) return 0;
  for (int k = 0; k < GLOBALLIB_NUMPROCS; ++k)
    if (!lib->proc[k] && k != GLOBALLIB_LOADVARPRIORITIES && k != GLOBALLIB_GETCALLBACKINFO)
      return 0;
  return 1;
}

int KRV_globalloadmodel(krvtask *task, const globallib *lib, void *model, int32_t *ncolsout) {
  memman *mm = task->env->mm;
  putparams(task, lib, model);

  const int32_t numcon = task->numcon, numvar = task->numvar;
  int64_t nslack = 0, qnz = task->qoend - task->qobeg;
  for (int32_t i = 0; i < numcon; ++i) {
    nslack += hasslack(task->bkc[i]);
    if (task->qcbeg) qnz += task->qcend[i] - task->qcbeg[i];
  }
  // Counted in 64 bits so that the sums can be compared with INT_MAX before they are narrowed.
  // With 3 variables, 5 nonzeros, one free and one ranged constraint this gives 5 columns and 7
  // entries.
  const int64_t ncols = numvar + nslack, nz = KRV_numanz(task) + nslack;
  *ncolsout = 0;
  /* the library counts in int */
  if (ncols > INT_MAX || nz > INT_MAX || qnz > INT_MAX) return KRV_RES_ERR_SPACE;
  *ncolsout = (int32_t)ncols;

  lpdata d{};
  // *ncolsout already holds the column count here, so a caller must go by the response and not by
  // that count.
  if (!lpalloc(mm, &d, numcon, ncols, nz)) {
    lpfree(mm, &d);
    memman_freep(mm, &d.coltype);
    return KRV_RES_ERR_SPACE;
  }
  int32_t written = 0;
  lpfill(task, &d, &written);
  // The arrays were sized from KRV_numanz plus the slacks; lpfill must have written exactly that
  // many entries.
  KRV_assert(task->env, task, __FILE__, __func__, __LINE__, written == nz);
  const int sense = task->iparval[KRV_IPAR_OBJECTIVE_SENSE] == KRV_OBJECTIVE_SENSE_MIN ? 1 : -1;
  auto loadlp = glbproc<decltype(&LSloadLPData)>(lib, GLOBALLIB_LOADLPDATA);
  int r = KRV_globalrestocode(loadlp(model, numcon, (int)ncols, sense, task->cfix, d.obj, d.rhs,
                                     d.rowtype, (int)nz, d.colbeg, nullptr, d.val, d.rowidx,
                                     d.lb, d.ub));
  // The column types stay allocated, as LSloadMIPData takes them only after the linear and
  // quadratic parts are in.
  lpfree(mm, &d);
  if (r == 0 && qnz > 0) r = loadqc(task, lib, model, qnz);
  if (r == 0)
    r = KRV_globalrestocode(
        glbproc<decltype(&LSloadMIPData)>(lib, GLOBALLIB_LOADMIPDATA)(model, d.coltype));
  memman_freep(mm, &d.coltype);
  if (r == 0) loadstart(task, lib, model, (int32_t)ncols);
  return r;
}
