/* Block triangular ordering by maximum transversal.
 *
 * The routines order a list of columns cols[0..ncol) of a sparse matrix A
 * (spmat by columns: the rows of column c are sub[ptrb[c] .. ptre[c]))
 * against the candidate rows of A.  Rows are permuted through rowperm
 * (rowperm[p] = row at position p) and its inverse rowinv (rowinv[r] = p),
 * both over all rows of A; only rows at positions below m are candidates,
 * entries in other rows are ignored.  colaux (may be NULL) is permuted
 * exactly like cols.
 *
 * Pairing: after a transversal of size K, column cols[i] has a nonzero in
 * row rowperm[i] for every i < K; cols[K..ncol) are unpaired.  Encoded
 * column positions: an array over all ncolA columns holding ncolA - i for
 * the column at position i of a list and 0 for columns not listed.
 *
 * Nothing here allocates; all work is the caller's.  Fatal reports use the
 * module name "blkord". */
#ifndef KORVA_ORDER_BLKORD_H
#define KORVA_ORDER_BLKORD_H

#include "cpub/spmat.h"
#include "cpub/sysexit.h"

/* Greedy transversal, columns taken in increasing count of candidate
 * entries; returns its size.  The columns end in a starting order for
 * blkord_maxtran (the pairing convention is not promised).
 * work[worksize], worksize >= ncol + (rows of A). */
int blkord_appmaxtran(errhdl *eh, const spmat *A, int m, int *rowperm, int *rowinv, int ncol,
                      int *cols, int *colaux, int worksize, int *work);
/* Maximum transversal by depth-first augmenting search with look-ahead;
 * returns K with the pairing convention; the unpairable columns end at the
 * back of cols.  work[worksize], worksize >= 4m. */
int blkord_maxtran(errhdl *eh, const spmat *A, int m, int *rowperm, int *rowinv, int ncol,
                   int *cols, int *colaux, int worksize, int *work);
/* Maximal lower square block: returns b such that the rows at positions
 * 0..b-1 have candidate entries only in the columns at positions 0..b-1,
 * paired on the diagonal.  *K receives the transversal size.
 * work[worksize], worksize >= 4m. */
int blkord_maxlwrsqblk(errhdl *eh, const spmat *A, int m, int *rowperm, int *rowinv, int ncol,
                       int *cols, int *colaux, int *K, int worksize, int *work);
/* Maximal upper square block: returns e such that the columns at positions
 * 0..e-1 have candidate entries only in the rows at positions 0..e-1.  AT
 * holds A by rows.  work[worksize], worksize >= max(4m, ncolA). */
int blkord_maxuprsqblk(errhdl *eh, int ncolA, const spmat *AT, const spmat *A, int m,
                       int *rowperm, int *rowinv, int ncol, int *cols, int *colaux,
                       int worksize, int *work);
/* The same, with the encoded positions of the paired columns kept in
 * colwork[colworksize] (>= ncolA, all zero on entry and on return).
 * work[worksize], worksize >= 4m. */
int blkord_maxuprsqblkinv(errhdl *eh, int ncolA, const spmat *AT, const spmat *A, int m,
                          int *rowperm, int *rowinv, int ncol, int *cols, int *colaux,
                          int worksize, int *work, int colworksize, int *colwork);
/* Connected blocks of the rows rset[0..rsze) (invrset[rset[t]] = t) and
 * the columns cset[0..csze) (invcset: encoded positions over ncolA
 * columns): rows and columns are reordered block by block in breadth-first
 * order; rblk[b] and cblk[b] receive the rows and columns of block b
 * (rsze entries each at most).  Returns the number of blocks. */
int blkord_idepblks(errhdl *eh, int ncolA, const spmat *AT, const spmat *A, int rsze, int *rset,
                    int *invrset, int csze, int *cset, int *invcset, int *rblk, int *cblk);
/* The same with plain column positions: invcset[cset[t]] = t. */
int blkord_indepenblks(errhdl *eh, const spmat *AT, const spmat *A, int rsze, int *rset,
                       int *invrset, int csze, int *cset, int *invcset, int *rblk, int *cblk);

#endif
