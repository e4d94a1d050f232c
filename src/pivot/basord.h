/* Block orderings of a basis.
 *
 * The basis list bas[] holds the variable basic at each row (see pivlp.h).
 * A row list rows[] (row at position p) with its inverse inew[] (position
 * of row r) orders the rows; positions 0..nrowc-1 are the active part and
 * inew[rows[p]] = p holds after every exchange.  With B the basis matrix
 * restricted to the active rows, the operations split off a square block
 * B11 that can be treated apart from the rest:
 *
 *   basord_blklwr1:  the block's columns have entries, among the active
 *                    rows, only in the block's rows (B = [B11 *; 0 B22]
 *                    after a permutation), so B11 x = r fixes them alone;
 *   basord_blkupr:   the block's rows have entries, among the candidate
 *                    columns, only in the block's columns.
 *
 * Both are structural (values are never read), allocate nothing and work
 * in the caller's int workspace; inconsistencies are fatal reports of the
 * module "basord". */
#ifndef KORVA_PIVOT_BASORD_H
#define KORVA_PIVOT_BASORD_H

#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "pivot/pivlp.h"

/* One step of the reduction to block lower-triangular form.  First every
 * slack or artificial is brought to its own row, and the unflagged rows
 * that then hold their own slack or artificial are finished (taken out of
 * the active part).  Among the unflagged structural entries the block
 * search (blkord_maxuprsqblkinv) finds a block whose columns touch no other
 * active row; the block's entries are moved onto the block's rows, which
 * then leave the active part at its tail.
 *
 *   unused    not read
 *   ncol      in: columns of A, the length used of invj
 *   nrowc     in: active rows
 *   inew, rows in/out: the row list and its inverse
 *   rsze, rset in/out: rset[rsze] lists the rows whose basis entries are
 *             flagged (they never enter the block); on return it lists the
 *             rows where those entries are now stored
 *   arow, acol in: A by rows and by columns (patterns only)
 *   bas       in/out: the basis list
 *   iws       work: iws[iwsze >= 6*nrowc]
 *   invj      work: invj[invjsze >= ncol], zero on entry and on return
 *
 * Returns the number of rows taken out of the active part (finished rows
 * plus the block's rows). */
int basord_blklwr1(errhdl *eh, int unused, int ncol, int nrowc, int *inew, int *rows, int rsze,
                   int *rset, const spmat *arow, const spmat *acol, basis *bas, int iwsze,
                   int *iws, int invjsze, int *invj);

/* The block whose rows have entries, among the candidate columns, only in
 * its own columns (blkord_maxlwrsqblk).  The candidates are the structural
 * entries stored at the rows cset[csze] (rows at positions below nrowc); a
 * listed slack or artificial whose own row lies in the lead takes that row
 * out of the lead.  Only rows at positions below nlead may form the block.
 *
 *   norw      in: rows of A (printed in a diagnostic only)
 *   ncol      not read
 *   arow      not read
 *   acol      in: A by columns (pattern only)
 *   iws       work: iws[iwsze >= 7*nrowc]
 *
 * rows, inew and bas change in place.  Returns blksze: the block's rows
 * then occupy the last blksze of the first nrowc positions of rows, and
 * the variable basic at each of them is one of the block's columns. */
int basord_blkupr(errhdl *eh, int norw, int ncol, int nrowc, int nlead, int *inew, int *rows,
                  int csze, const int *cset, const spmat *arow, const spmat *acol, basis *bas,
                  int iwsze, int *iws);

#endif
