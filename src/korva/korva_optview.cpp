/*
 * Builds what the continuous optimizers read: an option record from the task's parameters, and a
 * problem record whose pointers lead straight into the task's own arrays. When the task has a
 * structure function, the problem record also carries the two nonlinear wrappers with the task as
 * their handle, and at call time they take the host's function and handle from that task. Linear
 * and quadratic objective data pass through as they stand; the objective sense is dealt with here
 * only in the nonlinear value wrapper. Since nothing is copied, the task's arrays must neither
 * move nor be freed while a problem record is in use.
 */
#include "cpub/mcache.h"
#include "korva/korva_opt.h"

// A nonnegative parameter wins, zero included, and a negative one takes the detected size. Only
// the second level has a last resort: parameters -1 and -1 with detected 32 and 0 give 32 and 256,
// while an undetected first level stays 0.
void KRV_pickcachesizes(int parl1, int parl2, int detl1, int detl2, int32_t *l1, int32_t *l2) {
  *l1 = parl1 >= 0 ? parl1 : detl1;
  *l2 = parl2 >= 0 ? parl2 : detl2 != 0 ? detl2 : 256;
}

void KRV_setipmopt(krvtask *task, optpar *par) {
  const int32_t *ip = task->iparval;
  const double *dp = task->dparval;
  // Has to come first: it fills the whole record, so any field not assigned below keeps its
  // default, and a later call would wipe the task's settings.
  opt_putdefparam(par);
  const int parl1 = ip[KRV_IPAR_CACHE_SIZE_L1], parl2 = ip[KRV_IPAR_CACHE_SIZE_L2];
  int32_t detl1 = 0, detl2 = 0;
  // Detection runs only when some size is left to it; otherwise both parameters are nonnegative
  // and the zeros are never picked.
  if (parl1 < 0 || parl2 < 0) mcache_getsizes(&detl1, &detl2);
  KRV_pickcachesizes(parl1, parl2, detl1, detl2, &par->cachel1, &par->cachel2);
  par->numthreads = ip[KRV_IPAR_NUM_PROCESSORS];
  par->callbackfreq = dp[KRV_DPAR_CALLBACK_FREQ];
  par->solveform = ip[KRV_IPAR_INTPNT_SOLVE_FORM];
  par->bibasis = ip[KRV_IPAR_INTPNT_BASIS];
  // One task tolerance feeds two fields, so basis identification and the basis tolerances cannot
  // drift apart; the next line does the same for the dual side.
  par->bitolx = par->basistolx = dp[KRV_DPAR_BASIS_TOL_X];
  par->bitols = par->basistols = dp[KRV_DPAR_BASIS_TOL_S];
  par->basisreltols = dp[KRV_DPAR_BASIS_REL_TOL_S];
  par->bilogfreq = par->simlogfreq = ip[KRV_IPAR_SIM_LOG_FREQ];
  par->bimaxiter = ip[KRV_IPAR_BI_MAX_ITERATIONS];
  par->maxiter = ip[KRV_IPAR_INTPNT_MAX_ITERATIONS];
  par->ordermethod = ip[KRV_IPAR_INTPNT_ORDER_METHOD];
  par->offcoltrh = ip[KRV_IPAR_INTPNT_OFF_COL_TRH];
  par->diffstep = ip[KRV_IPAR_INTPNT_DIFF_STEP];
  par->tolrelstep = dp[KRV_DPAR_INTPNT_TOL_REL_STEP];
  par->nltolrelstep = dp[KRV_DPAR_INTPNT_NL_TOL_REL_STEP];
  par->tolpsafe = dp[KRV_DPAR_INTPNT_TOL_PSAFE];
  par->toldsafe = dp[KRV_DPAR_INTPNT_TOL_DSAFE];
  par->tolpath = dp[KRV_DPAR_INTPNT_TOL_PATH];
  par->nlmeritbal = dp[KRV_DPAR_INTPNT_NL_MERIT_BAL];
  par->tolrelgap = dp[KRV_DPAR_INTPNT_TOL_REL_GAP];
  par->tolpfeas = dp[KRV_DPAR_INTPNT_TOL_PFEAS];
  par->toldfeas = dp[KRV_DPAR_INTPNT_TOL_DFEAS];
  par->tolmured = dp[KRV_DPAR_INTPNT_TOL_MU_RED];
  par->nltolrelgap = dp[KRV_DPAR_INTPNT_NL_TOL_REL_GAP];
  par->nltolpfeas = dp[KRV_DPAR_INTPNT_NL_TOL_PFEAS];
  par->nltoldfeas = dp[KRV_DPAR_INTPNT_NL_TOL_DFEAS];
  par->nltolmured = dp[KRV_DPAR_INTPNT_NL_TOL_MU_RED];
  par->tolinfeas = dp[KRV_DPAR_INTPNT_TOL_INFEAS];
  // The flag is inverted: 1 switches scaling off, and any parameter value other than
  // KRV_SCALING_NONE gives 0.
  par->scaling = ip[KRV_IPAR_INTPNT_SCALING] == KRV_SCALING_NONE ? 1 : 0;
  par->presolveuse = ip[KRV_IPAR_PRESOLVE_USE];
  par->presolvelindep = ip[KRV_IPAR_PRESOLVE_CHECK_LINDEP];
  par->presolveelim = ip[KRV_IPAR_PRESOLVE_ELIMINATOR];
  par->presolveelimfill = ip[KRV_IPAR_PRESOLVE_ELIM_FILL];
  par->presolvetolx = dp[KRV_DPAR_PRESOLVE_TOL_X];
  par->presolvetols = dp[KRV_DPAR_PRESOLVE_TOL_S];
  par->presolvetollindep = dp[KRV_DPAR_PRESOLVE_TOL_LIN_DEP];
  par->tolaij = dp[KRV_DPAR_DATA_TOL_AIJ];
  par->lowercut = dp[KRV_DPAR_LOWER_OBJ_CUT];
  // A cut at or below -1e30 counts as absent: -5 sets the flag, -1e30 does not. The upper cut
  // mirrors this at 1e30.
  par->haslowercut = par->lowercut > -1.0e30 ? 1 : 0;
  par->uppercut = dp[KRV_DPAR_UPPER_OBJ_CUT];
  par->hasuppercut = par->uppercut < 1.0e30 ? 1 : 0;
  par->simcrash = ip[KRV_IPAR_SIM_CRASH];
  par->simmaxiter = ip[KRV_IPAR_SIM_MAX_ITERATIONS];
  par->simprimalsel = ip[KRV_IPAR_SIM_PRIMAL_SELECTION];
  par->simrefactorfreq = ip[KRV_IPAR_SIM_REFACTOR_FREQ];
  par->simonly = ip[KRV_IPAR_OPTIMIZER] == KRV_OPTIMIZER_PRIMAL_SIMPLEX ? 1 : 0;

  /* fixed values that differ from the defaults of the option record */
  par->word0 = 0;
  par->biflag = 0;
  par->ipmflags[0] = 0;
  par->ipmflags[1] = 0;
  par->presolveflag = 0;
  par->simflag0 = 0;
  par->warmstart = 0;
  par->simflag2 = 0;
  par->simflag3 = 0;
  par->ipmiconst1 = 1;
  par->ipmtol[1] = 1.0e-10;
  par->ipmtol[2] = 1.0e-10;
  par->basisdconst0 = 1.0e-12;
}

// Fills both records with borrowed pointers. p->a is aview itself, so the caller must keep aview
// alive as long as p.
void KRV_getoptprob(krvtask *task, spmat *aview, optprob *p) {
  const int m = task->numcon, n = task->numvar;
  aview->memman = task->env->mm;
  aview->errhdl = task->errhdl;
  // The matrix is held by columns, one vector of length m per variable. With 3 constraints and 5
  // variables, 5 vectors are in use and 8 are announced as the maximum.
  aview->maxnvec = m + n;
  aview->maxvlen = m;
  aview->nvec = n;
  aview->vlen = m;
  aview->fpos = 0;
  aview->asze = aview->maxsze = task->maxnumanz;
  // With maxnumanz 100 and asurpnz 30 this is 70, while asze and maxsze stay at 100.
  aview->ffree = task->maxnumanz - task->asurpnz;
  aview->ptrb = task->aptrb;
  aview->ptre = task->aptre;
  aview->sub = task->asub;
  aview->val = task->aval;

  p->memman = task->env->mm;
  p->errhdl = task->errhdl;
  p->numcon = p->maxnumcon = m;
  p->numvar = p->maxnumvar = n;
  p->cfix = task->cfix;
  p->c = task->c;
  p->cc = task->cc;
  p->qobeg = task->qobeg;
  p->qoend = task->qoend;
  p->qcbeg = task->qcbeg;
  p->qcend = task->qcend;
  p->qsubi = task->qsubi;
  p->qsubj = task->qsubj;
  p->qval = task->qval;
  p->at = nullptr;
  p->a = aview;
  p->bkc = task->bkc;
  p->blc = task->blc;
  p->buc = task->buc;
  p->bkx = task->bkx;
  p->blx = task->blx;
  p->bux = task->bux;
  // The structure function alone decides: a value function without it installs nothing. The handle
  // is the task, not the host's handle, because the wrappers need its function pointers and
  // objective sense.
  if (task->nlstructfunc) {
    p->nlhandle = task;
    p->nlstruct = KRV_nlstructwrap;
    p->nlvalue = KRV_nlvaluewrap;
  } else {
    p->nlhandle = nullptr;
    p->nlstruct = nullptr;
    p->nlvalue = nullptr;
  }
}

// Codes 1 to 7 pass unchanged and all others become 0: 5 stays 5, 8 and -1 give 0.
int KRV_mapprosta(int prosta) { return prosta >= 1 && prosta <= 7 ? prosta : 0; }

int KRV_nlstructwrap(void *ptask, int *numgrdobjnz, int *grdobjsub, int i, int *convali,
                     int *grdconinz, int *grdconisub, int yo, int numycnz, const int *ycsub,
                     int maxnumhesnz, int *numhesnz, int *hessubi, int *hessubj) {
  krvtask *task = static_cast<krvtask *>(ptask);
  auto f = reinterpret_cast<optnlstructfunc>(task->nlstructfunc);
  if (!f) return 11;
  int r = f(task->nlhandle, numgrdobjnz, grdobjsub, i, convali, grdconinz, grdconisub, yo,
            numycnz, ycsub, maxnumhesnz, numhesnz, hessubi, hessubj);
  // Whatever nonzero code the host returns, the optimizer sees 11.
  return r != 0 ? 11 : 0;
}

int KRV_nlvaluewrap(void *ptask, const double *xx, double yo, const double *yc, double *objval,
                    int *numgrdobjnz, int *grdobjsub, double *grdobjval, int numi,
                    const int *subi, double *conval, const int *grdconptrb,
                    const int *grdconptre, int *grdconsub, double *grdconval, double *grdlag,
                    int maxnumhesnz, int *numhesnz, int *hessubi, int *hessubj,
                    double *hesval) {
  krvtask *task = static_cast<krvtask *>(ptask);
  const bool maximize = task->iparval[KRV_IPAR_OBJECTIVE_SENSE] == KRV_OBJECTIVE_SENSE_MAX;
  auto f = reinterpret_cast<optnlvaluefunc>(task->nlvaluefunc);
  /* a structure function given without a value function: nothing can be
   * evaluated, which the optimizers see as a failing host */
  if (!f) return 11;
  // For a maximization the optimizer minimizes the negated objective, so the host gets the
  // opposite weight yo. Results that the host weights by yo, such as the Lagrangian's gradient and
  // Hessian, then come back with the right sign and are not touched below.
  int r = f(task->nlhandle, xx, maximize ? -yo : yo, yc, objval, numgrdobjnz, grdobjsub,
            grdobjval, numi, subi, conval, grdconptrb, grdconptre, grdconsub, grdconval, grdlag,
            maxnumhesnz, numhesnz, hessubi, hessubj, hesval);
  if (r != 0) return 11;
  if (maximize) {
    // Objective value and gradient carry no weight, so they are negated here: a host value of 3
    // reaches the optimizer as -3. Either pointer may be NULL when that result is not asked for.
    if (objval) *objval = -*objval;
    if (grdobjval && numgrdobjnz)
      for (int k = 0; k < *numgrdobjnz; ++k) grdobjval[k] = -grdobjval[k];
  }
  return 0;
}
