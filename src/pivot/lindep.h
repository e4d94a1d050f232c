/* Linearly dependent rows of a sparse matrix.
 *
 * Given the active rows R (the first nr of rowlist) and the active columns
 * C (the first nc of collist) of A, the check builds a basis B of the rows
 * R out of columns of C, starting from the artificial e_i of every row: a
 * row i whose row of B^-1·A_C has no entry above tolapiv cannot receive a
 * column, so A_i lies (to that tolerance) in the span of the rows that did:
 * it is dependent.  With right-hand sides b, the final basis is factored,
 * B·x = b_R gives the residual x_i of each dependent row, and B'·y = s, s_i
 * = sign(x_i) at the dependent rows with |x_i| > tolres, gives multipliers
 * y with y'A_C = 0 and y'b = sum |x_i| > 0: a proof that A_C·x = b has no
 * solution.
 *
 * Row and column sets: rowlist[m] with its inverse rowpos[m], collist[n]
 * with its inverse colpos[n]; the active items come first.  The basis list
 * bas[m] is indexed by row: {PIV_ART, i} for the artificial of row i,
 * {PIV_STR, j} for column j. */
#ifndef KORVA_PIVOT_LINDEP_H
#define KORVA_PIVOT_LINDEP_H

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "lu/lu.h"
#include "pivot/pivlp.h"

/* Integer work of lindep_check1: max(3n + 2m + 1, n + 7m + 2 + max(6m, n)),
 * at most INT32_MAX.  The double work is n + 2m. */
int lindep_iwsze(int m, int n);

/* Finds the dependent rows among the nr active rows.  arow (A by rows) has
 * the entries of its rows reordered, acol is A by columns.  rhs[m] (or
 * NULL) the right-hand sides; xb[m] (or NULL) receives, by row, the value
 * of the variable basic at the row (for a dependent row its residual);
 * yd[m] the multipliers by row (written only with rhs and xb).  *numdep
 * and deplist[m]: the dependent rows in the order found.  *cond (or NULL):
 * min|u_ii| / max|u_ii| of the final factor.  On return *nr has lost the
 * empty rows (moved behind the active rows), *nc the columns that entered.
 * iw[iwsz >= lindep_iwsze(m, n)], dw[dwsz >= n + 2m] work (less is fatal).
 * 0; 1 out of memory; 10 the check was not completed; 12 the LU object
 * could not be made. */
int lindep_check1(memman *mm, errhdl *eh, int loglevel, double tolaij, double tolapiv,
                  double tolres, int m, int n, int *nr, int *nc, int *rowpos, int *rowlist,
                  int *colpos, int *collist, spmat *arow, const spmat *acol, const double *rhs,
                  basis *bas, double *xb, double *yd, int *numdep, int *deplist, double *cond,
                  int iwsz, int *iw, int dwsz, double *dw);

/* Triangular crash: columns that are singletons of the shrinking active
 * submatrix (|a_ij| > 100·tolapiv) replace the artificials of their rows.
 * Empty active rows are appended to deplist and leave the active set
 * (*nr decreases); columns that enter leave it (*nc decreases).
 * iw[iwsz >= 3n + 2m + 1] work.  0. */
int lindep_simplecrash(errhdl *eh, int loglevel, int m, double tolapiv, int n, int *nr, int *nc,
                       int *rowpos, int *rowlist, int *colpos, int *collist, const spmat *arow,
                       const spmat *acol, basis *bas, int *numdep, int *deplist, int iwsz,
                       int *iw);

/* With more than 200 artificials among the active rows: proposes the
 * sparsest column (|a_rj| >= 0.001) for each and keeps those an LU factor
 * with pivot tolerance 0.001 accepts; at most two passes.  lf holds at
 * least m rows.  iw[iwsz >= m + n + 11nr + 2], dw[dwsz >= 2nr] work.
 * 0; 1 out of memory; 10 the factorization failed. */
int lindep_crash2(errhdl *eh, int loglevel, int m, int n, int nr, int *nc, const int *rowpos,
                  const int *rowlist, int *colpos, int *collist, const spmat *arow,
                  const spmat *acol, basis *bas, lufactor *lf, int iwsz, int *iw, int dwsz,
                  double *dw);

/* Prints the statistics of lf's last factorization. */
void lindep_printlustat(int loglevel, lufactor *lf);

#endif
