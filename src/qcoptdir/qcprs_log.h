/* Reduction log of the QC presolve.
 *
 * Every reduction pushes one record on the work stack of the presolve
 * state: a run of ints and a run of doubles, pushed together, the last int
 * being the record's kind.  The postsolve reads a record from the top of
 * both arrays downwards, so the fields below are listed in push order and
 * read in the reverse order.  Rows and columns are stored in the expanded
 * numbering (through colorig and roworig of the presolve problem).  The
 * entries of a record are the column's entries in rows with rowcnt >= 0,
 * in the column's storage order, each as a row r_i and its coefficient
 * a_i; n is their number.
 *
 *   1 colshift      I t, 1                                  D s
 *       x_j = x'_j + s with t = j, or x_j = -(x'_j + s) with t = -1 - j.
 *   2 colremove     I r_1..r_n, j, p, q, n, 2               D a_1..a_n, v, c_j
 *       column j removed at value v with cost c_j; p, q are rows whose duals
 *       the postsolve recomputes from it, or codes: -1, -2 none, c <= -3 the
 *       dual of the block whose state word is -3 - c.
 *   3 subst         a column substituted out through a row; read from the
 *       top: the kind; ints na, nb, e, j, r; doubles h1, h2, h3; int g;
 *       doubles h4, h5; when e != 0 one int and two doubles; na pairs (int,
 *       double); nb pairs (int, double); when e != 0 one double and one int
 *       nc, then nc pairs (int, double).  The parallel-row pass writes one
 *       fixed record of 12 ints and 11 doubles (qcprs_pushdupsubst).
 *   4 dupcol        I r_1..r_n, bk_j, bk_k, j, k, l, n, 4   D a_1..a_n, bl_j, bu_j, bl_k,
 *                                                             bu_k, v, c_j
 *       column k merged into j (the entries are j's).
 *   6 start         I col_1, con_1, .., col_m, con_m, m, 6  D none
 *       the set-up's pairs; pushed first, only when m > 0.
 *   7 rowdual       I r_1..r_n, j, r, sel, n, 7             D a_1..a_n, c_j
 *       the dual of row r recomputed from column j; sel is 3.
 *   8 duprow        I r1, r2, 8                             D ratio
 *       row r2 merged into r1.
 *   9 qccolremove   I r_1..r_n, st, e, role, j, p, q, n, 9  D a_1..a_n, d, w, v, c_j
 *       a removed column of block B = qccol[j]: st its state word; for a
 *       kind-1 block e its extra column and d its coefficient, else e = -1
 *       and d its right-hand side h; w the weight of j in B (0 when j is no
 *       member); role the column's qcrole.
 *   10 conehead    I k_1..k_n, e, n, 10                     D w_1..w_n, s, p
 *       a kind-2 block (sum of w_i·x_k_i² <= p·x_e²) dropped while its head e
 *       had no entries and no cost: e takes sqrt((s + sum of w_i·x_k_i²)/p),
 *       s being the squares of the members fixed before.
 *
 * Kind 5 is never written; a reader skips kinds outside 1..10. */
#ifndef KORVA_QCOPTDIR_QCPRS_LOG_H
#define KORVA_QCOPTDIR_QCPRS_LOG_H

#include <cstdint>

#include "qcoptdir/qcprs.h"

enum qcrec_kind {
  qcrec_colshift = 1,
  qcrec_colremove = 2,
  qcrec_subst = 3,
  qcrec_dupcol = 4,
  qcrec_start = 6,
  qcrec_rowdual = 7,
  qcrec_duprow = 8,
  qcrec_qccolremove = 9,
  qcrec_conehead = 10
};

/* Slots of each record besides its n entries (kind 6: 2m + 2 ints). */
constexpr int QCREC_COLSHIFT_NINT = 2, QCREC_COLSHIFT_NREAL = 1;
constexpr int QCREC_COLREMOVE_NINT = 5, QCREC_COLREMOVE_NREAL = 2;
constexpr int QCREC_DUPCOL_NINT = 7, QCREC_DUPCOL_NREAL = 6;
constexpr int QCREC_ROWDUAL_NINT = 5, QCREC_ROWDUAL_NREAL = 1;
constexpr int QCREC_DUPROW_NINT = 3, QCREC_DUPROW_NREAL = 1;
constexpr int QCREC_QCCOLREMOVE_NINT = 8, QCREC_QCCOLREMOVE_NREAL = 4;
constexpr int QCREC_DUPSUBST_NINT = 12, QCREC_DUPSUBST_NREAL = 11;
constexpr int QCREC_CONEHEAD_NINT = 3, QCREC_CONEHEAD_NREAL = 2;

/* Every pusher returns 0, or 1 when the stack cannot grow; a failed push
 * leaves nothing on the stack.  The pushers of records with entries count
 * the entries themselves and store that count; n is the caller's count of
 * the column's active entries (checked in debug builds). */

/* Kind 6 with the m pairs (pairs[2m]). */
int qcprs_pushstart(qcprs_state *st, int m, const int32_t *pairs);
/* Kind 2 for column j fixed at v; p and q are rows of prob or negative
 * codes; a nonzero role pushes kind 9 instead. */
int qcprs_pushcolremove(qcprs_state *st, const qcprs_prob *prob, int j, double v,
                        const int32_t *rowcnt, int n, int p, int q, int role);
/* Kind 2 for column j fixed at v with the na entries given (rows of prob
 * in rows[na], coefficients in vals[na]), for columns whose entries are
 * not all stored in prob. */
int qcprs_pushcolremovelist(qcprs_state *st, const qcprs_prob *prob, int j, double v,
                            const int32_t *rows, const double *vals, int na, int p, int q);
/* Kind 9 for column j of block qccol[j] (the task's qcblkfirst during the
 * presolve). */
int qcprs_pushqccolremove(qcprs_state *st, const qcprs_prob *prob, int j, double v,
                          const int32_t *rowcnt, int n, int p, int q, int role);
/* Kind 1: column j shifted by s, negated first when neg is nonzero. */
int qcprs_pushcolshift(qcprs_state *st, const qcprs_prob *prob, int j, int neg, double s);
/* Kind 4: column k merged into the kept column j with value r, l a third
 * column; bounds and keys as they are now. */
int qcprs_pushdupcol(qcprs_state *st, const qcprs_prob *prob, int k, double r, int j, int l,
                     const int32_t *rowcnt, int n);
/* Kind 7: the dual of row r (a row of prob, or a negative value kept as it
 * is) from column j. */
int qcprs_pushrowdual(qcprs_state *st, const qcprs_prob *prob, int j, int r, const int32_t *rowcnt,
                      int n);
/* Kind 8: row q merged into row p with ratio r. */
int qcprs_pushduprow(qcprs_state *st, const qcprs_prob *prob, int p, int q, double r);
/* The parallel-row pass's kind 3: row Q now reads ap·x_sp + aq·x_sq = b_Q,
 * and column sq (only in Q) is substituted out; bksp, blsp, busp are sp's
 * key and bounds before the pass changed them, apP the coefficient of sp
 * in row P.  Reads b_Q, c_sp, c_sq and sq's key and bounds from prob, so it
 * is pushed before the costs change. */
int qcprs_pushdupsubst(qcprs_state *st, const qcprs_prob *prob, int P, int Q, int sp, int sq,
                       int bksp, double blsp, double busp, double ap, double apP, double aq);
/* Kind 10 for kind-2 block b of the task's QP-QC record, whose head has
 * no entries: its members with colcnt >= 0, and the squares of the others
 * at their fixed values. */
int qcprs_pushconehead(qcprs_state *st, const qcprs_prob *prob, int b, const int32_t *colcnt);
/* Moves column j, fixed at x, into b: b_i -= x·a_ij for its entries in rows
 * with rowcnt >= 0, each such row losing one entry. */
void qcprs_moverhs(qcprs_prob *prob, int j, double x, int32_t *rowcnt);

#endif
