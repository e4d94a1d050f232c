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

/* The work of opt_chksol on the task: *iwork numcon ints and *rwork numcon
 * + numvar doubles, zeroed, through the environment's manager (NULL when of
 * length 0).  0, or 1051 with neither allocated. */
int KRV_allocchkwork(krvtask *task, int32_t **iwork, double **rwork);

/* Measures of the integer solution for KRV_getsolutioninf: its statuses,
 * primal objective, primal bound, cone (0 here: the types measured have no
 * cones) and equality infeasibility, and the largest distance of an integer
 * variable's value to the nearest integer.  Every output may be NULL and is
 * set to 0 first.  Only linear, quadratic and quadratically constrained
 * tasks are measured, other types give 1501 (echoed).  The caller has made
 * sure that the solution is defined.  0, 1061, 1051, or the code of the
 * solution lookup or of the quadratic check. */
int KRV_getintsolinf(krvtask *task, int *prosta, int *solsta, double *pobj, double *maxpbi,
                     double *maxpcni, double *maxpeqi, double *maxinti);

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
