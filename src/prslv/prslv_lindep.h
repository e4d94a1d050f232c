/* The dependency pass of presolve and its primal block check.
 *
 * Over the linear equality rows E and the columns not fixed, the check of
 * pivot/lindep.h finds the rows of E that are combinations of others.  A
 * dependent row whose residual is at most tolres = max(tolx, tollindep)
 * is freed; a larger residual proves infeasibility, with multipliers y,
 * y'A = 0 on the columns not fixed, y'b > 0.  Otherwise the basis of the
 * check may contain a square block of rows whose basic columns alone
 * satisfy them: those columns are fixed at the values B^-1 b gives, or,
 * when one of them leaves its bounds, y = B^-T d proves infeasibility. */
#ifndef KORVA_PRSLV_PRSLV_LINDEP_H
#define KORVA_PRSLV_PRSLV_LINDEP_H

#include "pivot/pivlp.h"
#include "prslv/prslv.h"

/* The pass, with the arguments of the driver's table (prslv_passtab).
 * iwork[iwsize >= 3m + 2n + lindep_iwsze(m, n)], dwork[dwsize >= 5m + n]
 * (less is fatal).  *nfixvar: block columns fixed; *colchg: 1 when a freed
 * row took a column's last entry; *done: 0 when a reduction found no room
 * on the stack (the driver grows it and runs the pass again).  0; 1 out
 * of memory or stack room; 22 the block's basis could not be factored;
 * another code of the check (its code 10, or multipliers that do not
 * annihilate the columns, count as 0 with the check not done). */
int prslv_chklinblkcon(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st,
                       int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                       int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, spmat *at,
                       int *nfixvar, int *colchg, int *done, int iwsize, int32_t *iwork,
                       int dwsize, double *dwork);

/* The block check on the basis bas[m] (by row) and basic values xb[m] of
 * the dependency check.  iwork[iwsize >= 2m + max(m, n) + 11nr + 2],
 * dwork[dwsize >= n + 2nr], nr the linear equality rows.  0; 1 out of
 * memory or no room for the block fix; 22 the basis cannot be factored. */
int prslv_chkpriblk(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, int32_t *conlin,
                    int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
                    int32_t *nciuax, double *lax, double *uax, spmat *at, basis *bas,
                    const double *xb, int *nfixvar, int iwsize, int32_t *iwork, int dwsize,
                    double *dwork);

#endif
