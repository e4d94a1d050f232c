/*
 * Runs the conic optimizer on a task and brings its results back. co_optimize checks the problem
 * type, has co_makeparam translate the task's parameters and hands the task's own arrays to
 * conic_optimizer, with the objective negated around the call for a maximization. During the run
 * co_progress finds the task and the timers through a coprogctx, copies figures into the
 * information arrays at certain events and passes the event on to the progress hook.
 * co_getsolutioninf is a separate entry that measures a solution already stored in the task.
 */
#include "korva/korva_conic.h"

#include <algorithm>
#include <climits>
#include <initializer_list>

#include "cpub/mcache.h"
#include "cpub/rvector.h"
#include "korva/korva_opt.h"
#include "korva/korva_stat.h"
#include "korva/korvalog.h"

namespace {

bool conictype(krvtask *task) {
  // Preset so that the answer is false when KRV_getprobtype fails without setting a type, since
  // its return code is not read.
  int probtype = KRV_PROBTYPE_MIXED;
  KRV_getprobtype(task->env, task, &probtype);
  return probtype == KRV_PROBTYPE_LO || probtype == KRV_PROBTYPE_CONIC;
}

}  // namespace

void co_makeparam(krvtask *task, conicpar *par) {
  const int32_t *ip = task->iparval;
  const double *dp = task->dparval;
  // Must come first: fields not assigned below keep these defaults, and a later call could
  // overwrite the task's settings.
  conic_setdefaults(par);
  int32_t detl1 = 0, detl2 = 0;
  mcache_getsizes(&detl1, &detl2);
  par->debuglvl = 0;
  KRV_pickcachesizes(ip[KRV_IPAR_CACHE_SIZE_L1], ip[KRV_IPAR_CACHE_SIZE_L2], detl1, detl2,
                     &par->cachel1, &par->cachel2);
  par->numproc = ip[KRV_IPAR_NUM_PROCESSORS];
  par->ordermethod = ip[KRV_IPAR_INTPNT_ORDER_METHOD];
  par->maxiter = ip[KRV_IPAR_INTPNT_MAX_ITERATIONS];
  par->offcoltrh = ip[KRV_IPAR_INTPNT_OFF_COL_TRH];
  par->ipar22 = 1;
  // The flag reverses the setting: 1 for KRV_SCALING_NONE, 0 for every other value.
  par->ipar11 = ip[KRV_IPAR_INTPNT_SCALING] == KRV_SCALING_NONE ? 1 : 0;
  par->tolnearrel = dp[KRV_DPAR_INTPNT_CO_TOL_NEAR_REL];
  par->tolpfeas = dp[KRV_DPAR_INTPNT_CO_TOL_PFEAS];
  par->toldfeas = dp[KRV_DPAR_INTPNT_CO_TOL_DFEAS];
  par->tolrelgap = dp[KRV_DPAR_INTPNT_CO_TOL_REL_GAP];
  par->tolmured = dp[KRV_DPAR_INTPNT_CO_TOL_MU_RED];
  par->tolinfeas = dp[KRV_DPAR_INTPNT_CO_TOL_INFEAS];
  par->tolpath = dp[KRV_DPAR_INTPNT_TOL_PATH];
  par->tolpsafe = dp[KRV_DPAR_INTPNT_TOL_PSAFE];
  par->toldsafe = dp[KRV_DPAR_INTPNT_TOL_DSAFE];
  par->tolrelstep = dp[KRV_DPAR_INTPNT_TOL_REL_STEP];
  par->dpar29 = dp[KRV_DPAR_INTPNT_NL_TOL_REL_STEP];
  par->ipar30 = ip[KRV_IPAR_INTPNT_DIFF_STEP];
  par->loglevel = 0;
  par->usesimple = ip[KRV_IPAR_PRESOLVE_USE];
  par->uselindep = ip[KRV_IPAR_PRESOLVE_CHECK_LINDEP];
  par->useelim = ip[KRV_IPAR_PRESOLVE_ELIMINATOR];
  par->tolx = dp[KRV_DPAR_PRESOLVE_TOL_X];
  par->tols = dp[KRV_DPAR_PRESOLVE_TOL_S];
  // The same parameter by which KRV_putaij and putcols drop small elements of A.
  par->tolaij = dp[KRV_DPAR_DATA_TOL_AIJ];
  par->tollindep = dp[KRV_DPAR_PRESOLVE_TOL_LIN_DEP];
}

void co_copyprsstat(krvtask *task, const conicinf *inf) {
  KRV_putprsfigures(task, inf->prslvtime, inf->prslvelitime, inf->prslvldptime,
                    inf->elinumtries, inf->elinum, inf->ldpnumtries, inf->ldpnum);
  int32_t *is = task->istat;
  /* per side: six row counts, no nonlinear rows, six column counts, no
   * nonlinear columns, the entries */
  int32_t *out = is + KRV_ISTAT_PRSLV_NUMCON;
  // out moves on across both calls, so their order matters, and the status slots from
  // KRV_ISTAT_PRSLV_NUMCON on must follow this layout. A call writes 6 + 1 + 6 + 1 + 1 = 15 slots,
  // so the second block begins 15 after the first.
  auto side = [&](const int32_t *con, const int32_t *var, int32_t nz) {
    for (int k = 0; k < 6; ++k) *out++ = con[k];
    *out++ = 0;
    for (int k = 0; k < 6; ++k) *out++ = var[k];
    *out++ = 0;
    *out++ = nz;
  };
  side(inf->prscon, inf->prsvar, inf->numnza);
  side(inf->prsfcon, inf->prsfvar, inf->fnumnza);
}

void co_copyintpntinf(krvtask *task, const conicinf *inf, const cputimer *reqcputimer,
                      const cputimer *cocputimer, const walltimer *reqwalltimer) {
  int32_t *ii = task->iinf, *is = task->istat;
  double *di = task->dinf, *ds = task->dstat;
  // co_optimize negates the objective for a maximization, so the optimizer's primal and dual
  // objective values need their sign turned back for the user.
  const double sign = KRV_objsign(task);
  di[KRV_DINF_OPTIMIZER_CPUTIME] = KRV_cpusince(reqcputimer);
  di[KRV_DINF_INTPNT_CPUTIME] = KRV_cpusince(cocputimer);
  // The pointer serves just as a flag here; the time itself comes from the task. With null the
  // stored value is left alone.
  if (reqwalltimer) di[KRV_DINF_INTPNT_REALTIME] = KRV_reqwalltime(task);
  ii[KRV_IINF_INTPNT_SOLVE_DUAL] = 0;
  is[KRV_ISTAT_INTPNT_NUMCON] = inf->numcon;
  is[KRV_ISTAT_INTPNT_NUMVAR] = inf->numvar;
  is[KRV_ISTAT_INTPNT_NUMBLO] = inf->numblo;
  is[KRV_ISTAT_INTPNT_NUMBUP] = inf->numbup;
  is[KRV_ISTAT_INTPNT_NUMBFR] = inf->numbfr;
  is[KRV_ISTAT_INTPNT_NUMCONE] = inf->numcone;
  is[KRV_ISTAT_INTPNT_NUMCONEVAR] = inf->numconevar;
  di[KRV_DINF_INTPNT_PRIMAL_FEAS] = inf->pfeas;
  di[KRV_DINF_INTPNT_DUAL_FEAS] = inf->dfeas;
  di[KRV_DINF_INTPNT_KAP_DIV_TAU] = inf->kapdivtau;
  di[KRV_DINF_INTPNT_PRIMAL_OBJ] = sign * inf->pobj;
  di[KRV_DINF_INTPNT_DUAL_OBJ] = sign * inf->dobj;
  ds[KRV_DSTAT_MU] = inf->cgap;
  ii[KRV_IINF_INTPNT_ITER] = inf->iter;
  is[KRV_ISTAT_INTPNT_FACDIM] = inf->facdim;
  is[KRV_ISTAT_INTPNT_NUMNZAAT] = KRV_clampcount(inf->numnzaat);
  ii[KRV_IINF_INTPNT_NUMFACNZ] = KRV_clampcount(inf->numfacnz);
  ii[KRV_IINF_INTPNT_NUMOFFCOL] = inf->numoffcol;
  is[KRV_ISTAT_INTPNT_NUMFAC] = inf->numfac;
  is[KRV_ISTAT_INTPNT_NUMSLV] = inf->numslv;
  ds[KRV_DSTAT_INTPNT_NUMFACFLOPS] = inf->numfacflops;
  di[KRV_DINF_INTPNT_ORDTIME] = KRV_timersec(inf->ordtime);
  ds[KRV_DSTAT_INTPNT_FACTIME] = KRV_timersec(inf->factime);
  ds[KRV_DSTAT_INTPNT_SLVTIME] = KRV_timersec(inf->slvtime);
}

int32_t co_progress(void *handle, int32_t event, conicinf *inf) {
  coprogctx *ctx = static_cast<coprogctx *>(handle);
  // Figures are copied before the hook runs, so that it finds current values in the task. With a
  // null inf the event is passed on without a copy.
  if (inf && event == 17) co_copyprsstat(ctx->task, inf);
  if (inf && (event == 4 || event == 5 || event == 7))
    co_copyintpntinf(ctx->task, inf, ctx->reqcputimer, ctx->cocputimer, ctx->reqwalltimer);
  return KRV_progresshook(ctx->task, event);
}

int co_optimize(krvtask *task, cputimer *reqcputimer, walltimer *reqwalltimer) {
  krvenv *env = task->env;
  cputimer cotimer;
  timeext_start(&cotimer);
  coprogctx ctx{nullptr, nullptr, &cotimer, nullptr};
  task->iinf[KRV_IINF_NUM_PROCESSORS] = task->iparval[KRV_IPAR_NUM_PROCESSORS];
  task->logheader = 0;

  int res = KRV_optrestocode(task, KRV_progresshook(task, 4));
  if (res == 0 && (!conictype(task) || !env->roads.optcone)) {
    res = KRV_RES_ERR_INV_OPTIMIZER;
    KRV_echocodetask(task, res);
  }
  if (res == 0) {
    conicpar par{};
    co_makeparam(task, &par);
    ctx.task = task;
    ctx.reqcputimer = reqcputimer;
    ctx.reqwalltimer = reqwalltimer;
    int prosta = 0, solsta = 0, *skc, *skx, *skn;
    double *xc, *xx, *y, *slc, *suc, *slx, *sux, *snx;
    res = KRV_getsolptrs(task, KRV_SOL_ITR, nullptr, nullptr, &skc, &skx, &skn, &xc, &xx, &y,
                         &slc, &suc, &slx, &sux, &snx);
    if (res) return res;
    const int m = task->numcon, n = task->numvar;
    const bool maximize = task->iparval[KRV_IPAR_OBJECTIVE_SENSE] == KRV_OBJECTIVE_SENSE_MAX;
    // Changes the task itself and is its own inverse, so the second call restores the data
    // exactly. No return may be placed between the two calls, or the task would keep a negated
    // objective. Progress events raised in between meet the negated values.
    auto negobj = [&] {
      task->cfix = -task->cfix;
      rvec_scale(m, -1.0, task->cc);
      rvec_scale(n, -1.0, task->c);
    };
    if (maximize) negobj();
    // Zeroed so that itrwritten reads as not written if the optimizer returns before filling inf.
    conicinf inf{};
    int32_t basprosta = 0, bassolsta = 0;
    const int r = conic_optimizer(
        env->mm, task->errhdl, &par, m, n, task->numcone, task->cc, task->c, task->cfix,
        task->maxnumanz, task->asurpnz, task->aptrb, task->aptre, task->asub, task->aval,
        task->bkc, task->blc, task->buc, task->bkx, task->blx, task->bux, task->conebeg,
        task->coneend, task->conetype, task->conemem, &prosta, &solsta, skc, skx, skn, xc, xx,
        y, slc, suc, slx, sux, snx, &basprosta, &bassolsta, &inf, &ctx, co_progress,
        env->roads.optcone);
    if (maximize) negobj();
    // Statuses wait in local variables until a solution is known to be written; otherwise the
    // task's statuses and soldef stay as they were.
    if (inf.itrwritten) {
      task->prosta[KRV_SOL_ITR] = prosta;
      task->solsta[KRV_SOL_ITR] = solsta;
      task->soldef[KRV_SOL_ITR] = 1;
      // The multipliers belong to the negated objective, so they change sign with it; xc and xx do
      // not depend on that sign. The first group has one value per constraint, the second one per
      // variable.
      if (maximize) {
        for (double *v : {y, slc, suc}) rvec_scale(m, -1.0, v);
        for (double *v : {slx, sux, snx}) rvec_scale(n, -1.0, v);
      }
    }
    res = KRV_optrestocode(task, r);
  }
  // Also reached when the first hook stopped the run or the problem type was refused, so times are
  // stored and event 7 is raised then too. An earlier error outranks the result of that last hook.
  task->dinf[KRV_DINF_INTPNT_CPUTIME] = KRV_cpusince(reqcputimer);
  if (reqwalltimer) task->dinf[KRV_DINF_INTPNT_REALTIME] = KRV_reqwalltime(task);
  const int end = KRV_optrestocode(task, KRV_progresshook(task, 7));
  return res ? res : end;
}

int co_getsolutioninf(krvtask *task, int whichsol, int *prosta, int *solsta, double *pobj,
                      double *maxpbi, double *maxpcni, double *maxpeqi, double *dobj,
                      double *maxdbi, double *maxdcni, double *maxdeqi) {
  int r = KRV_checktask(task);
  if (r) return r;
  /* the statuses are read below, so they need a place when the caller
   * passes none */
  int ps = 0, ss = 0;
  if (!prosta) prosta = &ps;
  if (!solsta) solsta = &ss;
  if (!conictype(task)) {
    KRV_echocodetask(task, KRV_RES_ERR_MIXED_PROBLEM);
    return KRV_RES_ERR_MIXED_PROBLEM;
  }
  memman *mm = task->env->mm;
  // The work vector takes the larger count, so it is long enough for rows or columns: 3
  // constraints and 8 variables give 8.
  const int m = task->numcon, n = task->numvar, wl = std::max(m, n);
  double *work = nullptr;
  if (!memman_alloc0(mm, &work, wl)) return KRV_RES_ERR_SPACE;
  int *skc, *skx, *skn;
  double *xc, *xx, *y, *slc, *suc, *slx, *sux, *snx;
  r = KRV_getsolptrs(task, whichsol, prosta, solsta, &skc, &skx, &skn, &xc, &xx, &y, &slc, &suc,
                     &slx, &sux, &snx);
  // The objective is not negated here; its sense goes in through KRV_objsign instead. If
  // KRV_getsolptrs failed, the check is skipped and the work vector is still released below.
  if (r == 0)
    conic_chksol(task->errhdl, m, n, task->numcone, task->cc, task->c, task->cfix, task->aptrb,
                 task->aptre, task->asub, task->aval, task->bkc, task->blc, task->buc, task->bkx,
                 task->blx, task->bux, task->conebeg, task->coneend, task->conetype,
                 task->conepar, task->conemem, KRV_objsign(task), *prosta, *solsta, xc, xx, y,
                 slc, suc, slx, sux, snx, pobj, maxpbi, maxpcni, maxpeqi, dobj, maxdbi, maxdcni,
                 maxdeqi, wl, work);
  memman_freep(mm, &work);
  return r;
}
