/* The optimize road: KRV_optimize, the continuous driver that routes a
 * task to its optimizer and turns the optimizer's results into solutions,
 * statuses and a response code, and the road of tasks with integer
 * variables.
 *
 * Routing of a continuous task by KRV_IPAR_OPTIMIZER (rows) and problem
 * type (columns); IPM is the interior-point pipeline (with basis
 * identification for LO when KRV_IPAR_INTPNT_BASIS is on), QC the
 * quadratically constrained optimizer, a number a refusal:
 *
 *             LO       QO    QCQO  GECO  CONIC  MIXED
 *   FREE      IPM+BI   IPM   IPM   IPM   conic  conic
 *   INTPNT    IPM+BI   IPM   IPM   IPM   1550   1501
 *   QCONE     QC       QC    QC    IPM   1550   1501
 *   SIMPLEX   simplex  1550  1550  1550  1550   1550
 *   CONIC     conic    conic conic conic conic  conic
 *
 * An optimizer that is not in the library (a NULL entry of the
 * environment's road table) refuses with 1550 too.  Refusals are echoed
 * and change no solution.  The optimizers always minimize: for a
 * maximization the objective data they see is negated and restored
 * afterwards, and the duals of the solutions they wrote are negated. */
#ifndef KORVA_KORVA_KORVA_OPTIMIZE_H
#define KORVA_KORVA_KORVA_OPTIMIZE_H

#include "cpub/timeext.h"
#include "korva/korva_int.h"
#include "optimize/opttask.h"

/* The road table of a new environment: the optimizers in the library. */
void KRV_setroads(krvoptroads *roads);

/* Runs a continuous task through its road.  cputime and walltime are the
 * request's timers, started by the caller and never restarted here.
 * Response code. */
int KRV_contoptimizer(krvtask *task, cputimer *cputime, walltimer *walltime);

/* Road of a task with integer variables.  The branch-and-bound library
 * takes it when the environment has every entry point the road calls,
 * KRV_IPAR_MIO_MODE is not ignored, some variable is integer and the task
 * is LO, QO or QCQO; KRV_IPAR_MIO_CONT_SOL adds continuous solves before
 * (ROOT) or after (INT, INT_REL) the search.  Otherwise integrality must
 * hold (mode satisfied) and 1551 is echoed, or the task is solved as
 * continuous, with warning 250 when that answered 0.  1060 for a NULL
 * environment. */
int KRV_globaloptimizer(krvenv *env, krvtask *task, cputimer *cputime, walltimer *walltime);

/* Basic solution of a run: every basis position i < numcon holding an
 * artificial for constraint k becomes that constraint's slack: xb[i] =
 * xc[k], skc[k] = KRV_SK_BAS. */
void KRV_finishbasis(optbassol *bas);

/* Prints which constraints and variables an infeasibility certificate of
 * solution whichsol involves (0 interior, 1 basic, 3 the basic one when
 * defined, else the interior one; others print nothing) on the stream.
 * 0, 1061 for a NULL task, or the code of KRV_getsolptrs. */
int KRV_infeasreport(krvtask *task, int whichstream, int whichsol);

/* Writes the run statistics of the task, the sizes and the statuses and
 * measures of its solutions (0 for an undefined one) to the file
 * KRV_SPAR_STAT_FILE_NAME names, replacing it whole; nothing when the name
 * is empty or the file cannot be opened, and no message either way. */
void KRV_writestatfile(krvtask *task);

#endif
