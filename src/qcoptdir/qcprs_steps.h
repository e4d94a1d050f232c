/* Steps and driver of the QC presolve.
 *
 * The driver turns the problem record and the QP-QC record into the
 * presolve problem, runs the reduction steps over it until none changes
 * anything, builds the reduced problem of the QC task from what is left
 * and scales its cone blocks.  Every step works on the presolve problem
 * together with the step-loop arrays:
 *
 *   colcnt[n]  live entries of column j, -1 once the column is removed;
 *   rowcnt[m]  live entries of row i, -1 once the row is removed;
 *   qcrole[n]  0 an ordinary column, 1 a block member, 2 the extra column of
 *              a kind-1 block, 3 of a kind-2 block, 4 and 5 the two of a
 *              kind-3 block, 6 a member of a kind-0 or kind-1 block seen
 *              active by the block step.
 *
 * A removed column keeps its value in bl (= bu).  The state word of a
 * block (the QP-QC record's part) is -1 or more while the block is active
 * and -2 or less once it is removed.
 *
 * Results of the steps: 0 done, 1 out of memory, 12 the problem is settled
 * (infeasible: the task's status -1, unbounded: 1), 18 a block column the
 * optimizer cannot handle; a stop asked through the callback gives 5, 6 or
 * 7 (the answer 5 or 7 as it is, any other nonzero answer as 6). */
#ifndef KORVA_QCOPTDIR_QCPRS_STEPS_H
#define KORVA_QCOPTDIR_QCPRS_STEPS_H

#include <cstdint>

#include "optimize/opttask.h"
#include "qcoptdir/qcprs.h"

struct qctask;
struct qpqc;

/* The reduction passes reached by the step loop through the task's table
 * (qctask.passes; NULL: qcprs_defaultpasses).  Arguments and answers:
 *   primalforce    0, 1, 12 (*badcol); *changes counts the fixings;
 *   dominatedcols  0 none, 1 changed, -1 primal / -2 dual infeasible, 2 out
 *                  of memory;
 *   duprows        as dominatedcols (only -1); sparsifyrows 0, 1, 2;
 *   dupcols        as dominatedcols;
 *   eliminate      0, 1, 12 or an elimination's code; *result 0 nothing, 1
 *                  no real change, 2 changed, 3 infeasible (*badrow);
 *   finalbounds    0, 1 or 2 out of memory, 12 infeasible (*badcol). */
struct qcprs_passes {
  int (*primalforce)(int *badcol, int *changes, qcprs_prob *prob, qcprs_state *st, int32_t *qcrole,
                     int32_t *colcnt, int32_t *rowcnt, double tolval, double tolbnd, double tolfix,
                     int32_t *collist);
  int (*dominatedcols)(qcprs_prob *prob, int *badcol, int32_t *rowcnt, int32_t *colcnt,
                       int32_t *qcrole, qcprs_state *st, double tolval, double tolbnd);
  int (*duprows)(qcprs_prob *prob, int *badrow, int32_t *rowcnt, int32_t *colcnt, int32_t *qcrole,
                 qcprs_state *st, double tolunused, double tolval, double tolbnd);
  int (*sparsifyrows)(qcprs_prob *prob, int *badrow, int32_t *rowcnt, int32_t *colcnt,
                      int32_t *qcrole, qcprs_state *st, double tolunused, double tolval);
  int (*dupcols)(qcprs_prob *prob, int *badcol, int32_t *rowcnt, int32_t *colcnt, int32_t *qcrole,
                 qcprs_state *st, double tolunused, double tolval, double tolbnd, double tolcost);
  int (*eliminate)(int *result, int *badrow, qcprs_prob *prob, int32_t *qcrole, int32_t *colcnt,
                   int32_t *rowcnt, qcprs_state *st, int checkrows, int fillmax, int lenmax,
                   double tolval, double tolbnd);
  int (*finalbounds)(int *badcol, qcprs_prob *prob, qcprs_state *st, int32_t *qcrole,
                     int32_t *colcnt, int32_t *rowcnt, double tolbnd);
};

/* The library's passes; those not built answer 0 and change nothing. */
extern const qcprs_passes qcprs_defaultpasses;

/* ---- forcing and bound passes ----
 *
 * The row activity record ra (NULL: none) is kept equal to what
 * qcprs_rowactivity gives for the live columns. */

/* Fixes the columns whose implied range leaves no room (two sweeps at
 * most), settling the rows left as singletons at once.  Ranged, lower-,
 * upper-bounded and free columns are tested when the rows imply the
 * sides they lack; only columns of role 0, 2 or 6 are fixed, every column
 * can prove infeasibility (a message on standard output).  collist[n] is
 * the singleton worklist.  0, 1 out of memory, 12 infeasible (*badcol). */
int qcprs_primalforce(int *badcol, int *changes, qcprs_prob *prob, qcprs_state *st,
                      int32_t *qcrole, int32_t *colcnt, int32_t *rowcnt, double tolval,
                      double tolbnd, double tolfix, int32_t *collist);
/* The bound terms of entry (i, a) of a column with bounds l, u and key
 * bk, added to ra (sign 1) or removed (sign -1); exact zeros are no terms.
 * A term above 1e6 in magnitude flags the row. */
void qcprs_moveterms(qcprs_rowact *ra, int i, double a, double l, double u, int bk, int sign);
/* Column j, whose fixed value is already in bl[j], moves into b, cfix and
 * (with ra) the residuals, its old bounds and key leaving them; its rows
 * lose an entry.  colcnt is the caller's. */
void qcprs_fixcolact(int j, int32_t *rowcnt, qcprs_prob *prob, double oldbl, double oldbu,
                     int oldbk, qcprs_rowact *ra);
/* Settles the singleton rows reached from the count columns of collist
 * (grows up to n): the row's column is fixed at b_r/a_rk with a kind-2 (or
 * 9) record whose rows are an earlier equal singleton row or r itself, and
 * the row is removed.  Block columns are fixed only at zero.  0, 1 out of
 * memory, 12 a value outside the column's bounds (*badcol). */
int qcprs_singletonrows(qcprs_prob *prob, qcprs_state *st, const int32_t *qcrole, int32_t *rowcnt,
                        int32_t *colcnt, int count, int32_t *collist, double tolval,
                        double tolbnd, int *badcol, qcprs_rowact *ra);
/* After the bounds or key of column j changed from oldbl, oldbu, oldbk,
 * moves its terms in ra to the current ones. */
void qcprs_rebound(int j, qcprs_rowact *ra, const int32_t *rowcnt, const qcprs_prob *prob,
                   double oldbl, double oldbu, int oldbk);
/* Gives column j the bounds l, u and key bk; its terms in ra follow. */
void qcprs_setbounds(qcprs_prob *prob, qcprs_rowact *ra, const int32_t *rowcnt, int j, double l,
                     double u, int bk);
/* The last pass over the bounds of the ordinary columns: huge bounds come
 * in to one unit outside the implied ones, implied sides of wide ranges
 * are dropped, free columns take a small implied bound (kind-7 record of
 * the row).  0, 1 out of memory, 2 the log cannot grow, 12 infeasible
 * (*badcol). */
int qcprs_finalbounds(int *badcol, qcprs_prob *prob, qcprs_state *st, int32_t *qcrole,
                      int32_t *colcnt, int32_t *rowcnt, double tolbnd);

/* ---- dominated columns ---- */

/* Bounds on the row duals from the singleton columns outside blocks (a
 * free singleton fixes y_i = c_j/a, one with a single bound bounds it on
 * one side), then every ordinary column whose reduced cost keeps a sign
 * over that box is fixed at the bound the sign picks (kind-2 record, its
 * first singleton row twice).  0 nothing, 1 fixed some, -2 dual
 * infeasible (*badcol: a free column with a signed reduced cost, or two
 * free singletons of one row that disagree), 2 out of memory. */
int qcprs_dominatedcols(qcprs_prob *prob, int *badcol, int32_t *rowcnt, int32_t *colcnt,
                        int32_t *qcrole, qcprs_state *st, double tolval, double tolbnd);

/* ---- parallel rows ---- */

/* Work of the two row passes over the parts of the rows outside column
 * singletons: row i's part is the row-wise copy's [rbeg[i], rend[i]), its
 * singleton entries follow (the one at rend[i] is column sing[i]). */
struct qcprs_duprowwork {
  int32_t *block;  /* the 9m ints below */
  int32_t *rbeg;   /* rbeg[m] */
  int32_t *rend;   /* rend[m] */
  int32_t *sing;   /* sing[m]: a singleton column of the row, -1 none */
  int32_t *nrecv;  /* nrecv[m]: singleton entries the row handed to partners */
  int32_t *nsing;  /* nsing[m]: its singleton entries, negative when one has a cost
                    * or a block role */
  int32_t *grp;    /* grp[m]: group links of symface_dupcols */
  int32_t *mem;    /* mem[3m]: members of one group (and symface's work) */
  bool rowsmoved;  /* singleton entries moved within rows */
  bool rowsmerged; /* rows rewritten in the row-wise copy */
};

/* Compresses A, separates the singleton entries of every row.  1, or 0
 * when the work cannot be had. */
int qcprs_duprowsetup(qcprs_duprowwork *w, qcprs_prob *prob, const int32_t *rowcnt,
                      const int32_t *colcnt, const int32_t *qcrole, double tolval);
/* Groups the rows by their parts: values 1 proportional, 0 equal
 * patterns.  0 when no group was found. */
int qcprs_duprowgroups(qcprs_duprowwork *w, qcprs_prob *prob, int values);
/* The members of head i's group into w->mem; their count. */
int qcprs_duprowmembers(const qcprs_duprowwork *w, int i);
/* Rebuilds the column-wise copy from rewritten rows, compresses and
 * releases the work. */
void qcprs_duprowfinish(qcprs_duprowwork *w, qcprs_prob *prob, const int32_t *rowcnt,
                        const int32_t *colcnt);
/* Rows whose parts outside column singletons are proportional: the second
 * goes (fixing its zero-cost singleton column, kind 2), or becomes the
 * combination that cancels the common part (kind 8); a rewritten row of
 * two entries substitutes its singleton column out (kind 3).  0 nothing,
 * 1 changed, -1 infeasible (*badrow), 2 out of memory. */
int qcprs_duprows(qcprs_prob *prob, int *badrow, int32_t *rowcnt, int32_t *colcnt, int32_t *qcrole,
                  qcprs_state *st, double tolunused, double tolval, double tolbnd);

/* Rows with the same columns outside column singletons: Q := P - rho·Q
 * with rho the ratio most entries share, when more entries cancel than P
 * has singleton entries (kind 8).  0 nothing, 1 changed, 2 out of
 * memory. */
int qcprs_sparsifyrows(qcprs_prob *prob, int *badrow, int32_t *rowcnt, int32_t *colcnt,
                       int32_t *qcrole, qcprs_state *st, double tolunused, double tolval);

/* ---- duplicate columns ---- */

/* Ordinary columns with proportional entries, a_j1 = r·a_j2: with
 * proportional costs (within tolcost) j1 merges into j2 as z = x_j2 +
 * r·x_j1 (kind 4); otherwise the column that must sit at a bound is fixed
 * there (kind 2), after an implied bound of the other is dropped; a group
 * left with one column settles its singleton rows.  0 nothing, 1
 * changed, -1 primal (*badcol), -2 dual infeasible, 2 out of memory. */
int qcprs_dupcols(qcprs_prob *prob, int *badcol, int32_t *rowcnt, int32_t *colcnt, int32_t *qcrole,
                  qcprs_state *st, double tolunused, double tolval, double tolbnd, double tolcost);

/* ---- the eliminator ---- */

/* Substitutes columns out through equality rows, with fill-in kept below
 * limits that grow while nothing can be done (rows of one or two entries
 * and short columns first): implied-free columns go through their pivot
 * row, a doubleton row moves the bounds of its column with the larger
 * coefficient onto the other, and a column whose implied range collapses
 * is fixed at its lower end.  With checkrows, rows whose activity is fixed
 * are checked first (infeasible, or removed).  Block columns are never
 * eliminated; their fill is at most lenmax, at most 4 per column, and
 * none at all when lenmax is negative (no pivot row holds one).
 * *result: 0 nothing changed, 1 no fill room, 2 changed, 3 infeasible
 * (*badrow).  0, 1 out of memory or the log cannot grow, 12 infeasible.
 * Both copies of A come out compact and sorted. */
int qcprs_eliminate(int *result, int *badrow, qcprs_prob *prob, int32_t *qcrole, int32_t *colcnt,
                    int32_t *rowcnt, qcprs_state *st, int checkrows, int fillmax, int lenmax,
                    double tolval, double tolbnd);

/* ---- callback ---- */

/* Calls the task's callback (when set) with code and the information
 * record: 0 go on, else the stop code (5 and 7 as answered, other nonzero
 * answers 6). */
int qctask_callback(qctask *task, int code);

/* ---- linearly dependent rows ---- */

/* Removes the live rows that are combinations of other live rows (no
 * record: the postsolve gives them a zero dual).  Compresses A first.
 * *badrow: -1, or a dependent row whose right-hand side differs from the
 * combination's by more than tolinc (the problem is infeasible; rows
 * removed before it stay removed).  1 when rows were removed or *badrow is
 * set; 0 otherwise, also when memory runs out or the check fails. */
int qcprs_deprows(qcprs_prob *prob, int *badrow, int32_t *rowcnt, int32_t *colcnt, double tolinc,
                  double tolaij, double tolapiv);

/* ---- simple columns, rows and blocks ---- */

/* Checks x against column j's bounds (UP: x <= bu + tol(1 + |bu|); LO:
 * x >= bl - tol(1 + max(|bl|, 5)); RA both; other keys no test) and stores
 * it in bl[j]; with apply, also moves the column into b (rowcnt of its
 * rows drops by one).  1 stored, 0 refused (nothing changed).  The second
 * entry is the same operation. */
int qcprs_setcolvalue(qcprs_prob *prob, int j, double x, int32_t *rowcnt, double tol, int apply);
int qcprs_setcolvaluestk(qcprs_prob *prob, int j, double x, int32_t *rowcnt, double tol,
                         int apply);
/* One sweep over the columns: empty columns go to their best bound (or
 * prove unboundedness), narrow ranges are fixed, block columns with bounds
 * the optimizer cannot take give 18.  *changes grows by one per removal. */
int qcprs_simplecols(qctask *task, qcprs_prob *prob, int32_t *qcrole, int32_t *colcnt,
                     int32_t *rowcnt, int *changes, double tolfix);
/* Sweeps over the rows while a singleton row was fixed: empty rows leave
 * (or prove infeasibility), singleton rows fix their column. */
int qcprs_simplerows(qctask *task, qcprs_prob *prob, int32_t *qcrole, int32_t *rowcnt,
                     int32_t *colcnt, int *changes);
/* The block step: fixed and empty members, blocks left without members,
 * kind-0 blocks whose fixed members use up their right-hand side, kind-2
 * blocks with an empty extra column (a kind-10 record gives it its value).
 * *changes starts at 0. */
int qcprs_qcblocks(qpqc *q, qctask *task, qcprs_prob *prob, int32_t *qcrole, int32_t *rowcnt,
                   int32_t *colcnt, int *changes);

/* ---- the reduced problem ---- */

/* Brings the live ordinary columns to standard form: LO x = x' + bl, UP
 * x = bu - x' (entries and cost negated), RA x = x' + (bl + bu)/2, each
 * with a kind-1 record and b, cfix adjusted; a live FX column is removed
 * at bl.  x[n] receives bl for removed columns, bl for LO, -bu for UP, the
 * half-width for RA, 0 otherwise.  0, or 1 when a record cannot be
 * pushed. */
int qcprs_shiftcols(qctask *task, qcprs_prob *prob, const int32_t *qcrole, int32_t *colcnt,
                    int32_t *rowcnt, double *x);
/* Numbers the live columns (blocks by kind 3, 1, 2, 0, then RA, FR, LO/UP)
 * and rows, fills the task's b, c, ubnd and A (by columns), releases the
 * presolve problem's row-wise copy and renumbers the presolve maps to the
 * reduced problem (removed columns -3, slacks -4; removed rows -4, link
 * rows -3).  0, 1 out of memory, 12 from qcprs_setqclists. */
int setup_reduce_data(qcprs_prob *prob, qctask *task, qpqc *q, const int32_t *qcrole,
                      const double *x, int32_t *rowcnt, int32_t *colcnt);
/* The block lists of the reduced problem: fixed members leave their
 * blocks (their squares go to h of kind 0, to a shift of the extra column
 * of kind 1), kept blocks are placed by kind and map[n] receives the
 * position of every block column (the other entries are not written).
 * Removed members' entries of dsub become -1 - column; a kind-3 block whose
 * first extra column has no entry takes its extras in the other order
 * (pair swapped too).  0, 1, 12. */
int qcprs_setqclists(qpqc *q, qctask *task, qcprs_prob *prob, int32_t *rowcnt, int32_t *colcnt,
                     int32_t *map, const double *x);

/* ---- scaling of the blocks ----
 *
 * Group g (position order; kinds 3, 1, 2, 0) of QP-QC block B = qcblkqb[g]
 * has weights w (dval), the extra coefficient ce (pval) and for kind 0 the
 * right-hand side h (aux).  Its columns are scaled by d (c_j /= d, A's
 * column *= 1/d): kind 3 members sqrt|w|, extras sqrt(ce); kind 1 members
 * sqrt|w|, extra ce; kind 2 members sqrt(|w|/W), extra sqrt(|ce|/W), W the
 * largest |w| of the group (1 when not > 0); kind 0 members sqrt|σw| with
 * σ = 1/h for 0 < h < 1, else 1, and ubnd's entry of the group becomes σh.
 *
 * The interior point's values the dual routines read: x, z (reduced
 * costs) by column; lgrp[g] the scalar of group g of kinds 3, 1, 2 (their
 * groups come first); vgrp[k] that of the k-th kind-1 group; wupp[k] the
 * multiplier of the k-th kind-0 group. */
void qcprs_scaleqc(qctask *task, double *ubnd);
/* yf[st] of every group whose block has state word st >= 0, from the
 * scaled iterate. */
void qcprs_blockduals(qctask *task, double *yf);
/* Unscales x and z of the block columns and wupp of kind-0 groups; with
 * yf, writes the kind-2 duals from the unscaled values (0 for |x_e| <
 * 1e-7). */
void qcprs_unscaleqc(qctask *task, double *yf);

/* ---- driver ---- */

/* The whole presolve on the task (its parameters filled), q (the blocks
 * of p's quadratic parts) and p.  0 (the reduced problem is in the task;
 * with ncol 0 the problem is solved: status 0, pobj = dobj = cfix), 1 out
 * of memory (status 4), 12 settled (status -1 or 1), 18, or a stop code
 * (status 5).  Callback codes 15, 16 and 17. */
int qcprs_presolve(qctask *task, qpqc *q, const optprob *p);
/* Marks the block columns in qcrole[n] (see above) and allocates qccol
 * (the task's qcblkfirst: block of each column).  0, 1, or 18 when a
 * column appears twice. */
int qcprs_checksep(qpqc *q, qctask *task, int n, int32_t *qcrole);
/* Runs the steps until nothing changes, then builds the reduced problem.
 * 0, 1, 12, 18, a stop code, or another step's code. */
int qcprs_steploop(qpqc *q, qctask *task, qcprs_prob *prob, int32_t *qcrole);
/* The presolve figures into the information record, then callback code
 * 16.  0 or the stop code.  The label names the step only. */
int qcprs_report(const qcprs_prob *prob, const char *label, qctask *task);

#endif
