/* Log callbacks of the continuous optimizers and the copies of their
 * figures into the task's information items and statistics. */
#include <climits>

#include "korva/korvalog.h"

namespace {

// Carries an optimizer's figures from its own record into the task, then lets the progress hook
// decide whether the run goes on. Each callback receives an optcbctx as an untyped handle, copies
// what its event or record offers, and returns the hook's code unchanged. The copying must come
// first, because the hook works from the task alone and is not given the record. The task's item
// arrays are the shared state: a later callback overwrites the slots an earlier one filled.
krvtask *ctxtask(void *ctx) { return static_cast<optcbctx *>(ctx)->task; }

}  // namespace

double KRV_timersec(const cputimer &t) {
  double s;
  timeext_tosec(&t, &s);
  return s;
}

// A count of 3000000000 is stored as 2147483647.
int32_t KRV_clampcount(int64_t n) { return n > INT32_MAX ? INT32_MAX : (int32_t)n; }

// With a maximization the optimizer's -42 is reported as 42. The factor belongs on objective
// values only; infeasibilities are copied without it.
double KRV_objsign(const krvtask *task) {
  return task->iparval[KRV_IPAR_OBJECTIVE_SENSE] == KRV_OBJECTIVE_SENSE_MAX ? -1.0 : 1.0;
}

double KRV_cpusince(const cputimer *start) { return start ? timeext_secsince(start) : 0.0; }

// Meaningful only once reqstart holds a reading of the same monotonic clock.
double KRV_reqwalltime(const krvtask *task) { return timeext_monotonic() - task->reqstart; }

void KRV_putreqtimes(krvtask *task, const cputimer *cputime, const walltimer *walltime) {
  if (cputime) task->dinf[KRV_DINF_OPTIMIZER_CPUTIME] = KRV_cpusince(cputime);
  /* sub-second wall time: the request's monotonic start stands in for the
   * whole-second wall timer */
  if (walltime) task->dinf[KRV_DINF_OPTIMIZER_REALTIME] = KRV_reqwalltime(task);
}

void KRV_putorderinf(krvtask *task, const optinf *inf) {
  if (!inf) return;
  task->dstat[KRV_DSTAT_GPORDERTIME] = KRV_timersec(inf->gpordtime);
  task->dstat[KRV_DSTAT_ORDERFIGURE] = inf->orddbl;
  task->istat[KRV_ISTAT_GPORDERUSED] = inf->gpused;
  task->istat[KRV_ISTAT_ORDERWORD] = inf->ordword;
}

// Copies one record into four arrays of the task: integer and double information items, and
// integer and double statistics.
void KRV_putintpntinf(krvtask *task, const optinf *inf, const cputimer *cputime,
                      const walltimer *walltime) {
  // Comes before the null test, so the request's times are refreshed even when there is no record.
  KRV_putreqtimes(task, cputime, walltime);
  if (!inf) return;
  int32_t *ii = task->iinf, *is = task->istat;
  double *di = task->dinf, *ds = task->dstat;
  const double sign = KRV_objsign(task);
  KRV_putorderinf(task, inf);
  di[KRV_DINF_INTPNT_CPUTIME] = KRV_timersec(inf->ipmtime);
  ii[KRV_IINF_INTPNT_SOLVE_DUAL] = inf->dualsolved;
  is[KRV_ISTAT_INTPNT_NUMCON] = inf->numcon;
  is[KRV_ISTAT_INTPNT_NUMVAR] = inf->numvar;
  is[KRV_ISTAT_INTPNT_NUMBLO] = inf->numblo;
  is[KRV_ISTAT_INTPNT_NUMBUP] = inf->numbup;
  is[KRV_ISTAT_INTPNT_NUMBFR] = inf->numbfr;
  is[KRV_ISTAT_INTPNT_NUMCONE] = inf->numcone;
  is[KRV_ISTAT_INTPNT_NUMCONEVAR] = inf->numconevar;
  // The record's factor and matrix nonzero counts can pass the int range, so they go through the
  // clamp on their way into int slots.
  ii[KRV_IINF_INTPNT_NUMFACNZ] = KRV_clampcount(inf->numfacnz);
  ii[KRV_IINF_INTPNT_NUMOFFCOL] = inf->offcols;
  is[KRV_ISTAT_INTPNT_NUMNZAAT] = KRV_clampcount(inf->numnzaat);
  is[KRV_ISTAT_INTPNT_FACDIM] = inf->facdim;
  ds[KRV_DSTAT_INTPNT_NUMFACFLOPS] = inf->flops;
  is[KRV_ISTAT_INTPNT_NUMFAC] = inf->numfac;
  is[KRV_ISTAT_INTPNT_NUMSLV] = inf->numslv;
  ds[KRV_DSTAT_INTPNT_FACTIME] = KRV_timersec(inf->factime);
  ds[KRV_DSTAT_INTPNT_SLVTIME] = KRV_timersec(inf->slvtime);
  di[KRV_DINF_INTPNT_ORDTIME] = KRV_timersec(inf->ordtime);
  ii[KRV_IINF_INTPNT_ITER] = inf->iter;
  di[KRV_DINF_INTPNT_PRIMAL_OBJ] = sign * inf->pobj;
  di[KRV_DINF_INTPNT_DUAL_OBJ] = sign * inf->dobj;
  di[KRV_DINF_INTPNT_PRIMAL_FEAS] = inf->pfeas;
  di[KRV_DINF_INTPNT_DUAL_FEAS] = inf->dfeas;
  di[KRV_DINF_INTPNT_KAP_DIV_TAU] = inf->kapdivtau;
  ds[KRV_DSTAT_MU] = inf->mu;
}

void KRV_putprsinf(krvtask *task, const optinf *inf) {
  if (!inf) return;
  KRV_putprsfigures(task, inf->prstime, inf->prselitime, inf->prsldptime, inf->prselitries,
                    inf->prselinum, inf->prsldptries, inf->prsldpnum);
  int32_t *is = task->istat;
  // Fills consecutive slots starting at KRV_ISTAT_PRSLV_NUMCON, so those constants must stay
  // contiguous and in the order of prscount.
  for (int k = 0; k < OPT_NUMPRSCOUNT; ++k) is[KRV_ISTAT_PRSLV_NUMCON + k] = inf->prscount[k];
}

// Takes plain values in place of a record, so a caller without an optinf can store presolve
// figures too.
void KRV_putprsfigures(krvtask *task, const cputimer &tprs, const cputimer &telim,
                       const cputimer &tldp, int32_t elitries, int32_t elinum, int32_t ldptries,
                       int32_t ldpnum) {
  int32_t *is = task->istat;
  double *ds = task->dstat;
  ds[KRV_DSTAT_PRSLV_CPUTIME] = KRV_timersec(tprs);
  ds[KRV_DSTAT_PRSLV_ELICPUTIME] = KRV_timersec(telim);
  ds[KRV_DSTAT_PRSLV_LDPCPUTIME] = KRV_timersec(tldp);
  is[KRV_ISTAT_PRSLV_ELINUMTRIES] = elitries;
  is[KRV_ISTAT_PRSLV_ELINUM] = elinum;
  is[KRV_ISTAT_PRSLV_LDPNUMTRIES] = ldptries;
  is[KRV_ISTAT_PRSLV_LDPNUM] = ldpnum;
}

void KRV_putbiinf(krvtask *task, const prfinf *bi) {
  if (!bi) return;
  // These are the same simplex items that KRV_simcb fills, so they hold the figures of whichever
  // callback ran last.
  task->iinf[KRV_IINF_SIM_ITER] = bi->cliter;
  task->iinf[KRV_IINF_SIM_DEG_ITER] = bi->cldegiter;
  task->dinf[KRV_DINF_SIM_OBJ] = KRV_objsign(task) * bi->clobj;
  task->dinf[KRV_DINF_SIM_FEAS] = bi->clsumpbi;
  task->dinf[KRV_DINF_BI_CPUTIME] = KRV_timersec(bi->time);
  task->dstat[KRV_DSTAT_BI_PRIMAL_CPUTIME] = KRV_timersec(bi->pri.time);
  task->dstat[KRV_DSTAT_BI_DUAL_CPUTIME] = KRV_timersec(bi->dua.time);
  task->dstat[KRV_DSTAT_BI_SIMPLEX_CPUTIME] = KRV_timersec(bi->clean.time);
}

/* Copies of the interior-point and quadratically constrained roads. */
static void ipmcopies(optcbctx *ctx, int32_t event, const optinf *inf) {
  // Without a record nothing is copied, not even the times, whatever the event.
  if (!inf) return;
  // Events not listed here leave the task's items as they were.
  if (event == 1) {
    KRV_putintpntinf(ctx->task, inf, ctx->cputime, ctx->walltime);
    KRV_putprsinf(ctx->task, inf);
  } else if (event == 17) {
    KRV_putprsinf(ctx->task, inf);
  } else if (event == 27 || event == 28) {
    KRV_putorderinf(ctx->task, inf);
  }
}

int32_t KRV_intpntcb(void *ctx, int32_t event, void *inf) {
  optcbctx *c = static_cast<optcbctx *>(ctx);
  ipmcopies(c, event, static_cast<const optinf *>(inf));
  return KRV_progresshook(c->task, event);
}

int32_t KRV_qccb(void *ctx, int32_t event, void *inf) {
  optcbctx *c = static_cast<optcbctx *>(ctx);
  /* the optimizer's break hook reports as conic progress without figures */
  if (event == -1) event = 6;
  // The event is already remapped at this point, so a former -1 matches none of the copying cases
  // and reaches the hook as 6.
  const optinf *rec = static_cast<const optinf *>(inf);
  ipmcopies(c, event, rec);
  // Runs at every event, beyond the selective copy above. At event 1 the iterate's figures are
  // therefore stored twice, with the same record as source. A null record still updates the times.
  KRV_putintpntinf(c->task, rec, c->cputime, c->walltime);
  return KRV_progresshook(c->task, event);
}

// Unlike the other callbacks it leaves the request's times alone, although the context carries the
// timers.
int32_t KRV_bicb(void *ctx, int32_t event, void *bi) {
  KRV_putbiinf(ctxtask(ctx), static_cast<const prfinf *>(bi));
  return KRV_progresshook(ctxtask(ctx), event);
}

int32_t KRV_simcb(void *ctx, int32_t event, void *inf) {
  optcbctx *c = static_cast<optcbctx *>(ctx);
  krvtask *task = c->task;
  // The times sit inside this test, so a call without a record changes nothing in the task before
  // the hook.
  if (const optinf *rec = static_cast<const optinf *>(inf)) {
    task->iinf[KRV_IINF_SIM_ITER] = rec->iter;
    task->iinf[KRV_IINF_SIM_DEG_ITER] = rec->degiter;
    task->dinf[KRV_DINF_SIM_OBJ] = KRV_objsign(task) * rec->pobj;
    task->dinf[KRV_DINF_SIM_FEAS] = rec->siminf;
    task->dinf[KRV_DINF_SIM_CPUTIME] = KRV_timersec(rec->simtime);
    KRV_putreqtimes(task, c->cputime, c->walltime);
  }
  return KRV_progresshook(task, event);
}
