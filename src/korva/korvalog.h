/* Progress of a run: the hook every optimizer event reaches, the log
 * callbacks that copy an optimizer's figures into the task's information
 * items before they call it, the fixed log blocks, and the log of
 * mixed-integer runs.
 *
 * Every line goes to the message stream (and so to the log stream).
 * Objective figures copied into the task carry the sign of the task's
 * objective sense: the optimizers minimize the negated objective of a
 * maximization.  CPU timers become seconds as whole seconds plus
 * hundredths. */
#ifndef KORVA_KORVA_KORVALOG_H
#define KORVA_KORVA_KORVALOG_H

#include <cstdint>

#include "cpub/timeext.h"
#include "korva/korva_int.h"
#include "optimize/optslv.h"

/* Progress context of a continuous run: the handle of the log callbacks. */
struct optcbctx {
  krvtask *task;
  cputimer *cputime;   /* the request's CPU timer (started by KRV_optimize) */
  walltimer *walltime; /* the request's wall timer */
};

/* ---- the hook (korvalog_hook.cpp) ---- */

/* Host progress code of an optimizer event (KRV_CALLBACK_*): 0 -> 3, 1, 2
 * -> 4, 3 -> 6, 4 -> 7, 5, 6 -> 8, 7 -> 10, 8 -> 14, 9, 10 -> 17, 11 -> 18,
 * 12 -> 19, 13 -> 20, 14 -> 16, 15 -> 0, 16 -> 1, 17 -> 2, any other -> 28. */
int KRV_callbackcode(int event);
/* Prints the event's log line by the print-level parameters, flushes the
 * message and log streams at interior-point iterations 0, 3, 6, ..., asks
 * the host's progress function, then checks the time limit (the request's
 * wall time against KRV_DPAR_OPTIMIZER_MAX_TIME) and the break.  0 go on,
 * 7 stopped by the host, 5 time limit, 6 break. */
int KRV_progresshook(krvtask *task, int event);

/* ---- log callbacks (korvalog_cb.cpp); handle: optcbctx ---- */

/* Interior-point pipeline: event 1 copies the iterate's figures and the
 * presolve statistics of the optinf record, 17 the presolve statistics, 27
 * and 28 the ordering figures; then the hook. */
int32_t KRV_intpntcb(void *ctx, int32_t event, void *optinf);
/* Quadratically constrained optimizer: as KRV_intpntcb, then the request's
 * times and the record's figures at every event; its break-hook event -1
 * goes on as event 6. */
int32_t KRV_qccb(void *ctx, int32_t event, void *optinf);
/* Basis identification: copies the prfinf block, then the hook. */
int32_t KRV_bicb(void *ctx, int32_t event, void *prfinf);
/* Primal simplex: copies the simplex figures of optinf and the request's
 * times, then the hook. */
int32_t KRV_simcb(void *ctx, int32_t event, void *optinf);

/* ---- copies into the task (korvalog_cb.cpp); NULL records are skipped ---- */

/* Request's times when the timers are given; with a record its ordering
 * and factor figures, problem sizes and iterate. */
void KRV_putintpntinf(krvtask *task, const optinf *inf, const cputimer *cputime,
                      const walltimer *walltime);
void KRV_putorderinf(krvtask *task, const optinf *inf);
void KRV_putprsinf(krvtask *task, const optinf *inf);
/* The presolve times and the eliminator's and dependency check's counts
 * into the task's statistics. */
void KRV_putprsfigures(krvtask *task, const cputimer &tprs, const cputimer &telim,
                       const cputimer &tldp, int32_t elitries, int32_t elinum, int32_t ldptries,
                       int32_t ldpnum);
void KRV_putbiinf(krvtask *task, const prfinf *bi);
/* Seconds of a CPU timer's duration, as timeext_tosec gives them. */
double KRV_timersec(const cputimer &t);
/* A 64-bit count in an int item: the largest int when it passes it. */
int32_t KRV_clampcount(int64_t n);
/* -1.0 when the task maximizes, else 1.0. */
double KRV_objsign(const krvtask *task);
/* Processor seconds since *start (0 for NULL). */
double KRV_cpusince(const cputimer *start);
/* Wall seconds of the current request (since task->reqstart). */
double KRV_reqwalltime(const krvtask *task);
/* OPTIMIZER_CPUTIME and OPTIMIZER_REALTIME of the request, when the
 * respective timer is given. */
void KRV_putreqtimes(krvtask *task, const cputimer *cputime, const walltimer *walltime);

/* ---- fixed log blocks (korvalog_print.cpp) ---- */

/* Seven lines (cache sizes, task name, sense, type, sizes, integer
 * variables, processors), then the message and log streams are flushed. */
void KRV_printoptheader(krvtask *task);
/* "Optimizer  - solved problem         : the dual" or "the primal". */
void KRV_printsolvedform(krvtask *task, int dual);
/* Five lines of presolve figures, then both streams are flushed. */
void KRV_printprsinf(krvtask *task);

/* ---- mixed-integer log (korvalog_mio.cpp) ---- */

/* Progress of a mixed-integer run, events 21 (begin), 22 (node), 23 (new
 * integer solution), 24 (end) with the branch-and-bound figures in the
 * task's information items: refreshes the request's times, prints by
 * KRV_IPAR_MIO_PRINT_LEVEL (node lines every KRV_IPAR_MIO_PRINT_FREQ
 * relaxations, *lastrelax being the count at the last printed one), asks
 * the host's function, then the break, then the time limit.  0, 4005,
 * 4003 or 4001. */
int KRV_miolog(krvtask *task, const cputimer *cputime, const walltimer *walltime, int event,
               int32_t *lastrelax);

#endif
