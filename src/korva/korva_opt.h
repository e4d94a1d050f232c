/* Optimizer views of a task: the problem record over the task's own
 * arrays, the option record from the task's parameters, and the wrappers
 * through which the optimizers call the host's nonlinear functions. */
#ifndef KORVA_KORVA_KORVA_OPT_H
#define KORVA_KORVA_KORVA_OPT_H

#include "cpub/spmat.h"
#include "korva/korva_int.h"
#include "optimize/opttask.h"

/* opt_putdefparam, then the fields that the task's parameters decide; the
 * cache sizes through KRV_pickcachesizes, with processor detection asked
 * only when a cache-size parameter is negative. */
void KRV_setipmopt(krvtask *task, optpar *par);
/* Cache sizes (KB) of the option record: a parameter at or above 0 stands,
 * a negative one takes the detected size, and a level-2 size that is not
 * detected (0) becomes 256. */
void KRV_pickcachesizes(int parl1, int parl2, int detl1, int detl2, int32_t *l1, int32_t *l2);

/* Fills aview (a zeroed record of the caller: it neither owns the task's
 * arrays nor their column pointers) with the task's A and p with views of
 * the task's data; p->a = aview, p->at NULL.  Nothing is allocated. */
void KRV_getoptprob(krvtask *task, spmat *aview, optprob *p);

/* Problem status of the simplex path to the interface's: 1 .. 7 kept,
 * anything else 0. */
int KRV_mapprosta(int prosta);

/* The task's structure and value functions with the task as first
 * argument (the host's handle is passed on); any nonzero answer of the
 * host becomes 11.  The value wrapper hands a maximization to the host
 * with the objective weight negated and negates the objective value and
 * gradient it returns. */
int KRV_nlstructwrap(void *task, int *numgrdobjnz, int *grdobjsub, int i, int *convali,
                     int *grdconinz, int *grdconisub, int yo, int numycnz, const int *ycsub,
                     int maxnumhesnz, int *numhesnz, int *hessubi, int *hessubj);
int KRV_nlvaluewrap(void *task, const double *xx, double yo, const double *yc, double *objval,
                    int *numgrdobjnz, int *grdobjsub, double *grdobjval, int numi,
                    const int *subi, double *conval, const int *grdconptrb,
                    const int *grdconptre, int *grdconsub, double *grdconval, double *grdlag,
                    int maxnumhesnz, int *numhesnz, int *hessubi, int *hessubj, double *hesval);

#endif
