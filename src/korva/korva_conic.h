/* The conic optimizer seen from the task: its entry, the copies of its
 * figures into the task's items, and the measures of the solutions of
 * linear and conic tasks. */
#ifndef KORVA_KORVA_KORVA_CONIC_H
#define KORVA_KORVA_KORVA_CONIC_H

#include "korva/korva_int.h"
#include "optimize/optconic.h"

/* Handle of co_progress. */
struct coprogctx {
  krvtask *task;
  cputimer *reqcputimer;  /* started by KRV_optimize for the request */
  cputimer *cocputimer;   /* started on entry to co_optimize */
  walltimer *reqwalltimer; /* the request's wall timer */
};

/* The conic road of KRV_contoptimizer: a linear or conic task through
 * conic_optimizer with the interior point env->roads.optcone, in the
 * minimization form (a maximization is negated around the run).  Events 4
 * and 7 go to the progress hook.  Response code; the interior solution,
 * its flag and statuses change only when the run wrote it. */
int co_optimize(krvtask *task, cputimer *reqcputimer, walltimer *reqwalltimer);
/* The option record from the task's parameters over conic_setdefaults. */
void co_makeparam(krvtask *task, conicpar *par);
/* Progress function of conic_optimizer (handle: coprogctx): the copies of
 * events 17 and 4, 5, 7, then the progress hook's answer. */
int32_t co_progress(void *ctx, int32_t event, conicinf *inf);
void co_copyprsstat(krvtask *task, const conicinf *inf);
void co_copyintpntinf(krvtask *task, const conicinf *inf, const cputimer *reqcputimer,
                      const cputimer *cocputimer, const walltimer *reqwalltimer);
/* The measures of solution whichsol of a linear or conic task, by
 * conic_chksol in the task's sense; the caller has found it defined.
 * 0, 1061, 1501 (echoed), 1051, or the code of the solution lookup. */
int co_getsolutioninf(krvtask *task, int whichsol, int *prosta, int *solsta, double *pobj,
                      double *maxpbi, double *maxpcni, double *maxpeqi, double *dobj,
                      double *maxdbi, double *maxdcni, double *maxdeqi);

#endif
