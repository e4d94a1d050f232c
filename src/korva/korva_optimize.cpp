/* KRV_optimize and the continuous driver. */
#include "korva/korva_optimize.h"

#include "cpub/genutils.h"
#include "cpub/rvector.h"
#include "homo/intpntco.h"
#include "korva/korva_conic.h"
#include "korva/korva_opt.h"
#include "korva/korvalog.h"
#include "korva/korvasys.h"
#include "lu/lu.h"
#include "optimize/optdef.h"
#include "optimize/optslv.h"
#include "qcoptdir/qcip.h"

namespace {

/* The records of one run, zeroed at its start.  The solution records point
 * into the task's solutions; basis and xb are scratch of the driver. */
struct run {
  krvtask *task;
  // Handle given to the optimizers' progress functions. It carries the task and the request's two
  // timers, so it must outlive the optimizer call.
  optcbctx ctx;
  spmat aview;
  optprob prob;
  optpar par;
  optitrsol itr;
  optbassol bas;
  optinf inf;
  // Points into the interior solution once interiorroad has looked up its sections. The
  // optimizer's record has no such field, so the driver fills this section itself.
  double *snx;
  bool maximize;
  // Taken from the information record's written flags, not from the response code, so a run that
  // ends with a nonzero response can still have its solution marked defined and its duals turned.
  bool itrdone, basdone; /* solutions this run wrote */
};

double sec(const cputimer &t) {
  double s;
  timeext_tosec(&t, &s);
  return s;
}

// Echoes the code and hands it back, so a caller can report and return in one expression.
int refuse(krvtask *task, int code) {
  KRV_echocode(task->env, task, code);
  return code;
}

/* Objective data the optimizers see, negated in place (twice restores it
 * bit for bit): the view's constant, c, cc and the objective's quadratic
 * values. */
void negobjective(optprob *p) {
  // The constant is a value in the view, but the coefficient arrays are the task's own. A second
  // call is therefore needed to give the task its data back.
  p->cfix = -p->cfix;
  rvec_scale(p->numvar, -1.0, p->c);
  rvec_scale(p->numcon, -1.0, p->cc);
  // Only the objective's run is scaled, because the constraints' triplets share the same store.
  // With qobeg 4 and qoend 7, the three values from qval + 4 change sign.
  if (p->qoend > p->qobeg) rvec_scale(p->qoend - p->qobeg, -1.0, p->qval + p->qobeg);
}

/* Duals of solution whichsol turned to the maximization's signs. */
void negduals(krvtask *task, int whichsol) {
  // The pointers lead into the task's stored solution, so scaling them changes what the host will
  // read. Calling this twice for one solution would undo it.
  double *y, *slc, *suc, *slx, *sux;
  KRV_getsolptrs(task, whichsol, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 &y, &slc, &suc, &slx, &sux, nullptr);
  rvec_scale(task->numcon, -1.0, y);
  rvec_scale(task->numcon, -1.0, slc);
  rvec_scale(task->numcon, -1.0, suc);
  rvec_scale(task->numvar, -1.0, slx);
  rvec_scale(task->numvar, -1.0, sux);
}

void markdefined(krvtask *task, int whichsol, int prosta, int solsta) {
  task->soldef[whichsol] = 1;
  task->prosta[whichsol] = KRV_mapprosta(prosta);
  task->solsta[whichsol] = solsta;
}

/* The optimizers' key of a free super-basic entry becomes the interface's. */
void mapfreekeys(int n, int32_t *sk) {
  for (int k = 0; k < n; ++k)
    if (sk[k] == OPT_SK_FREEZERO) sk[k] = KRV_SK_SUPBAS;
}

// Clears the figures before a road is chosen, so a run that is refused or skips a stage does not
// show those of an earlier run. The simplex iteration counts are left out because simplexroad
// decides whether to clear them.
void resetitems(krvtask *task) {
  int32_t *ii = task->iinf, *is = task->istat;
  ii[KRV_IINF_INTPNT_SOLVE_DUAL] = ii[KRV_IINF_INTPNT_NUMFACNZ] = 0;
  ii[KRV_IINF_INTPNT_NUMOFFCOL] = ii[KRV_IINF_BI_ITER] = 0;
  is[KRV_ISTAT_INTPNT_NUMNZAAT] = is[KRV_ISTAT_INTPNT_FACDIM] = 0;
  is[KRV_ISTAT_PRSLV_ELINUMTRIES] = is[KRV_ISTAT_PRSLV_ELINUM] = 0;
  is[KRV_ISTAT_PRSLV_LDPNUMTRIES] = is[KRV_ISTAT_PRSLV_LDPNUM] = 0;
  task->dstat[KRV_DSTAT_INTPNT_NUMFACFLOPS] = 0.0;
  task->dinf[KRV_DINF_BI_CPUTIME] = 0.0;
  task->dstat[KRV_DSTAT_PRSLV_CPUTIME] = 0.0;
}

/* Basis and xb scratch of maxnumcon entries each (zeroed): 0, or 1051
 * echoed with nothing left allocated. */
int allocbasis(run *rn) {
  krvtask *task = rn->task;
  memman *mm = task->env->mm;
  const int32_t m = task->maxnumcon;
  bool ok = memman_alloc0(mm, &rn->bas.basis, m);
  // The allocation stands left of the && so that it is made even when the first one failed.
  // Swapping the operands would skip it.
  ok = memman_alloc0(mm, &rn->bas.xb, m) && ok;
  if (ok) return 0;
  memman_freep(mm, &rn->bas.basis);
  memman_freep(mm, &rn->bas.xb);
  return refuse(task, KRV_RES_ERR_SPACE);
}

void freebasis(run *rn) {
  // Also reached with both pointers still NULL from the zeroed run record, when no basis was asked
  // for.
  memman_freep(rn->task->env->mm, &rn->bas.basis);
  memman_freep(rn->task->env->mm, &rn->bas.xb);
}

/* Problem view, options with the driver's own flags, and the pointers of
 * the basic solution record when bas is set. */
int setup(run *rn, bool bas) {
  krvtask *task = rn->task;
  KRV_getoptprob(task, &rn->aview, &rn->prob);
  KRV_setipmopt(task, &rn->par);
  rn->par.nonfree = task->iparval[KRV_IPAR_OPTIMIZER] != KRV_OPTIMIZER_FREE;
  rn->bas.numcon = task->numcon;
  rn->bas.numvar = task->numvar;
  rn->bas.maxnumcon = task->maxnumcon; /* the room of the basis list */
  rn->bas.maxnumvar = task->maxnumvar;
  // Without a basic solution the section pointers stay NULL. With one they point into the task's
  // solution, so the optimizer writes its result there directly.
  if (!bas) return 0;
  optbassol *b = &rn->bas;
  return KRV_getsolptrs(task, KRV_SOL_BAS, &b->prosta, &b->solsta, &b->skc, &b->skx, nullptr,
                        &b->xc, &b->xx, &b->y, &b->slc, &b->suc, &b->slx, &b->sux, nullptr);
}

/* A written basic solution: free keys mapped, artificials replaced. */
void finishbas(run *rn) {
  mapfreekeys(rn->task->numcon, rn->bas.skc);
  mapfreekeys(rn->task->numvar, rn->bas.skx);
  KRV_finishbasis(&rn->bas);
}

/* The primal simplex road; the response. */
int simplexroad(run *rn, int probtype) {
  krvtask *task = rn->task;
  krvenv *env = task->env;
  // Refused before anything is allocated or negated, so this return needs no cleanup.
  if (probtype != KRV_PROBTYPE_LO || !env->roads.primsim)
    return refuse(task, KRV_RES_ERR_INV_OPTIMIZER);
  int r = allocbasis(rn);
  if (r == 0) r = KRV_makesolution(task, KRV_SOL_BAS);
  if (r == 0) r = setup(rn, true);
  if (r == 0) {
    // From here to the second negobjective call there must be no early return. A failed LU object
    // or transposition only sets r, since leaving would keep the task's objective negated.
    if (rn->maximize) negobjective(&rn->prob);
    task->istat[KRV_ISTAT_OPTIMIZER] = task->iparval[KRV_IPAR_OPTIMIZER];
    /* one LU object per task, kept across runs; its counts follow numcon */
    if (!task->lu && lu_make(env->mm, task->errhdl, task->maxnumcon, task->maxnumcon, &task->lu))
      r = KRV_RES_ERR_SPACE;
    if (r == 0) {
      // The object is made for maxnumcon rows but is reused by later runs, so its current size is
      // set every time to the number of constraints now in use.
      lu_putnrow(task->lu, task->numcon);
      lu_putncol(task->lu, task->numcon);
      r = KRV_transposea(rn->prob.a, &rn->prob.at);
    }
    if (r == 0) {
      int32_t *ii = task->iinf;
      // Replaces the status that setup loaded from the task. An existing basic solution always
      // gives a warm start, but only an optimal or primal feasible one lets the run start as
      // primal feasible.
      rn->bas.solsta = KRV_SOL_STA_UNKNOWN;
      if (task->soldef[KRV_SOL_BAS]) {
        rn->par.warmstart = 1;
        const int s = task->solsta[KRV_SOL_BAS];
        if (s == KRV_SOL_STA_OPTIMAL || s == KRV_SOL_STA_PRIM_FEAS)
          rn->bas.solsta = KRV_SOL_STA_PRIM_FEAS; /* the start basis is primal feasible */
      }
      // The counters carry their old values into a run that starts primal feasible and are zeroed
      // otherwise. After the run both are overwritten from the information record.
      if (rn->bas.solsta != KRV_SOL_STA_PRIM_FEAS)
        ii[KRV_IINF_SIM_ITER] = ii[KRV_IINF_SIM_DEG_ITER] = 0;
      env->roads.primsim(&rn->par, &rn->prob, &rn->bas, &rn->inf, task->lu, &rn->ctx, KRV_simcb,
                         0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
      r = KRV_optrestocode(task, rn->inf.trmcode);
      rn->basdone = rn->inf.baswritten != 0;
      if (rn->basdone) markdefined(task, KRV_SOL_BAS, rn->bas.prosta, rn->bas.solsta);
      ii[KRV_IINF_SIM_ITER] = rn->inf.iter;
      ii[KRV_IINF_SIM_DEG_ITER] = rn->inf.degiter;
      task->dinf[KRV_DINF_SIM_CPUTIME] = sec(rn->inf.cputime);
    }
    // Stands outside the success test because the row-wise copy belongs to this run and not to the
    // task.
    spmat_free(&rn->prob.at);
    if (rn->maximize) negobjective(&rn->prob);
    // Must come before freebasis, since replacing the artificials reads the basis list and writes
    // xb.
    if (rn->basdone) finishbas(rn);
  }
  freebasis(rn);
  KRV_putprsinf(task, &rn->inf);
  return r;
}

/* The interior-point or the quadratically constrained road; the response. */
int interiorroad(run *rn, bool qc, bool bireq) {
  krvtask *task = rn->task;
  krvenv *env = task->env;
  int r = 0;
  if (bireq) {
    r = allocbasis(rn);
    // The driver has made only the interior solution for this road, so the basic one that basis
    // identification writes to is made here.
    if (r == 0) r = KRV_makesolution(task, KRV_SOL_BAS);
  }
  if (r == 0) r = setup(rn, bireq);
  if (r == 0) {
    rn->par.bibasis = bireq;
    optitrsol *s = &rn->itr;
    s->maxnumcon = task->maxnumcon;
    s->maxnumvar = task->maxnumvar;
    s->numcon = task->numcon;
    s->numvar = task->numvar;
    r = KRV_getsolptrs(task, KRV_SOL_ITR, &s->prosta, &s->solsta, &s->skc, &s->skx, nullptr,
                       &s->xc, &s->xx, &s->y, &s->slc, &s->suc, &s->slx, &s->sux, &rn->snx);
  }
  if (r == 0) {
    // Paired with the call after the results are stored. As on the simplex road, nothing in
    // between may return.
    if (rn->maximize) negobjective(&rn->prob);
    KRV_setthreads(task);
    if (qc) {
      task->istat[KRV_ISTAT_OPTIMIZER] = 2;
      env->roads.qcone(env->mm, task->errhdl, &rn->par, &rn->prob, &rn->itr, &rn->inf, KRV_qccb,
                       &rn->ctx);
    } else {
      task->istat[KRV_ISTAT_OPTIMIZER] = 1;
      // A NULL basic solution tells the optimizer that basis identification is not asked. The two
      // NULLs after it leave out the name handle and function for presolve traces.
      env->roads.intpnt(&rn->par, &rn->prob, &rn->itr, &rn->inf, bireq ? &rn->bas : nullptr,
                        nullptr, nullptr, KRV_intpntcb, &rn->ctx, KRV_bicb, &rn->ctx);
    }
    KRV_resetthreads();
    const optinf &inf = rn->inf;
    KRV_putintpntinf(task, &inf, rn->ctx.cputime, rn->ctx.walltime);
    r = KRV_optrestocode(task, inf.trmcode);
    rn->itrdone = inf.itrwritten != 0;
    rn->basdone = bireq && inf.baswritten;
    if (rn->itrdone) markdefined(task, KRV_SOL_ITR, rn->itr.prosta, rn->itr.solsta);
    if (rn->basdone) markdefined(task, KRV_SOL_BAS, rn->bas.prosta, rn->bas.solsta);
    // The count covers the primal, dual and clean-up phases together: 12, 5 and 3 iterations are
    // stored as 20.
    task->iinf[KRV_IINF_BI_ITER] = inf.bi.pri.iter + inf.bi.dua.iter + inf.bi.clean.iter;
    task->dinf[KRV_DINF_BI_CPUTIME] = sec(inf.bi.time);
    task->dstat[KRV_DSTAT_BI_SIMPLEX_CPUTIME] = sec(inf.bi.clean.time);
    task->dstat[KRV_DSTAT_INTPNT_FACTIME] = sec(inf.factime);
    task->dstat[KRV_DSTAT_INTPNT_SLVTIME] = sec(inf.slvtime);
    task->istat[KRV_ISTAT_INTPNT_NUMFAC] = inf.numfac;
    task->istat[KRV_ISTAT_INTPNT_NUMSLV] = inf.numslv;
    task->iinf[KRV_IINF_INTPNT_ITER] = inf.iter;
    task->dinf[KRV_DINF_INTPNT_CPUTIME] = sec(inf.cputime);
    if (rn->itrdone) {
      mapfreekeys(task->numcon, rn->itr.skc);
      mapfreekeys(task->numvar, rn->itr.skx);
      rvec_zero(task->numvar, rn->snx); /* no cones on these roads */
    }
    if (rn->basdone) finishbas(rn);
    if (rn->maximize) negobjective(&rn->prob);
    // Copies the objective's run bounds back from the view, so that the task follows if the
    // optimizer changed them there.
    task->qobeg = rn->prob.qobeg;
    task->qoend = rn->prob.qoend;
  }
  freebasis(rn);
  KRV_putprsinf(task, &rn->inf);
  return r;
}

}  // namespace

// The record is cleared first, so an optimizer that is not assigned here stays NULL. The drivers
// below test for that and refuse the task instead of calling it.
void KRV_setroads(krvoptroads *roads) {
  *roads = krvoptroads{};
  roads->intpnt = opt_ipmslv;
  roads->conic = co_optimize;
  roads->optcone = intpnt_optcone;
  roads->mixint = KRV_globaloptimizer;
  roads->primsim = opt_prisim;
  roads->qcone = slqc_optimize;
}

// Gives each basis position held by the artificial of a row the activity of that row and marks the
// constraint basic. With 8 constraints, an artificial of index 5 at position 2 sets xb[2] to xc[5]
// and the key of constraint 5; index 8 is skipped. The basis entries themselves are not changed.
void KRV_finishbasis(optbassol *bas) {
  for (int i = 0; i < bas->numcon; ++i) {
    const optbasrec &e = bas->basis[i];
    if (e.kind != OPT_BAS_ART || e.index < 0 || e.index >= bas->numcon) continue;
    bas->xb[i] = bas->xc[e.index];
    bas->skc[e.index] = KRV_SK_BAS;
  }
}

int KRV_contoptimizer(krvtask *task, cputimer *cputime, walltimer *walltime) {
  int r = KRV_checktask(task);
  if (r) return r;
  krvenv *env = task->env;
  const int optimizer = task->iparval[KRV_IPAR_OPTIMIZER];
  const bool simplex =
      optimizer == KRV_OPTIMIZER_PRIMAL_SIMPLEX || optimizer == KRV_OPTIMIZER_DUAL_SIMPLEX;
  // More free element slots than constraints are wanted: with 100 constraints, 100 free slots lead
  // to the call and 101 do not. It must come before the problem view is built, because compaction
  // moves the columns the view points to.
  if (task->asurpnz <= task->numcon) {
    r = KRV_expandanz(task, 0);
    if (r) return r;
  }
  r = KRV_makesolution(task, simplex ? KRV_SOL_BAS : KRV_SOL_ITR);
  resetitems(task);
  if (r) return r;

  // An explicit choice of the conic optimizer comes here even without cones, and a free choice
  // only with them. This road returns at once and does its own bookkeeping, so none of the sign
  // handling below applies to it.
  if (optimizer == KRV_OPTIMIZER_CONIC || (optimizer == KRV_OPTIMIZER_FREE && task->numcone > 0))
    return env->roads.conic ? env->roads.conic(task, cputime, walltime)
                            : refuse(task, KRV_RES_ERR_INV_OPTIMIZER);

  // Zeroing leaves both written flags false, so a refused run never reaches negduals.
  run rn{};
  rn.task = task;
  rn.ctx = optcbctx{task, cputime, walltime};
  rn.maximize = task->iparval[KRV_IPAR_OBJECTIVE_SENSE] == KRV_OBJECTIVE_SENSE_MAX;
  int probtype = KRV_PROBTYPE_LO;
  KRV_getprobtype(env, task, &probtype);
  task->logheader = 0;

  if (simplex) {
    r = simplexroad(&rn, probtype);
  } else if (probtype == KRV_PROBTYPE_MIXED) {
    r = refuse(task, KRV_RES_ERR_MIXED_PROBLEM);
  } else if (probtype == KRV_PROBTYPE_CONIC) {
    // Cones with a free choice of optimizer were handled above, so this is a conic problem for
    // which another optimizer was named.
    r = refuse(task, KRV_RES_ERR_INV_OPTIMIZER);
  } else {
    const bool qc = optimizer == KRV_OPTIMIZER_QCONE && probtype != KRV_PROBTYPE_GECO;
    // Basis identification is for linear problems only. It is asked by the parameter, or implied
    // by naming an optimizer other than the free choice and the interior point. A linear task with
    // the parameter at 0 and a free choice gets none.
    const bool bireq = !qc && probtype == KRV_PROBTYPE_LO &&
                       (task->iparval[KRV_IPAR_INTPNT_BASIS] != 0 ||
                        (optimizer != KRV_OPTIMIZER_FREE && optimizer != KRV_OPTIMIZER_INTPNT));
    if (qc ? !env->roads.qcone : !env->roads.intpnt)
      r = refuse(task, KRV_RES_ERR_INV_OPTIMIZER);
    else
      r = interiorroad(&rn, qc, bireq);
  }
  /* the duals refer to the maximization only in the solutions written now */
  if (rn.maximize && rn.itrdone) negduals(task, KRV_SOL_ITR);
  if (rn.maximize && rn.basdone) negduals(task, KRV_SOL_BAS);
  return r;
}

// Checks the handles, starts the timers, and sends the task to the mixed-integer road or to
// KRV_contoptimizer. Times and statistics are stored whatever the response was, and the value
// returned is the optimizer's response.
int KRV_optimize(KRVenv_t env, KRVtask_t task) {
  int r = KRV_checktask(task);
  if (r == 0) r = KRV_checkenv(env);
  if (r) return r;
  task->rescode = 0;
  task->reqstart = timeext_monotonic();
  cputimer cputime;
  walltimer walltime;
  timeext_start(&cputime);
  timeext_wallstart(&walltime);
  // The flag belongs to the environment, so the handler is installed here only if it is not
  // already marked as set.
  if (!env->ctrlcset && task->iparval[KRV_IPAR_CHECK_CTRL_C]) {
    env->ctrlcset = 1;
    genutils_catchbreak();
  }
  if (task->numintvar > 0) {
    r = env->roads.mixint ? env->roads.mixint(env, task, &cputime, &walltime)
                          : refuse(task, KRV_RES_ERR_MIO_NO_OPTIMIZER);
  } else {
    r = KRV_contoptimizer(task, &cputime, &walltime);
    // The report depends on the parameter and not on r, and its result does not alter the
    // response. It runs before the request times are stored.
    if (task->iparval[KRV_IPAR_INFEAS_REPORT_AUTO]) KRV_infeasreport(task, KRV_STREAM_MSG, 3);
  }
  KRV_putreqtimes(task, &cputime, &walltime);
  KRV_writestatfile(task);
  /* the break flag is cleared and the handler re-armed after every request */
  if (task->iparval[KRV_IPAR_CHECK_CTRL_C]) genutils_catchbreak();
  return r;
}
