/* Presolve problem of the quadratically constrained optimizer.
 *
 *   minimize   c'x + cfix
 *   subject to A x = b,  bounds of x by key,
 *              and the cone blocks of the QP-QC record over the columns.
 *
 * Every row is an equality.  The set-up makes this problem from the
 * optimizer's problem record: fixed variables go into b and cfix, free and
 * empty constraints are dropped, every other constraint gets a slack
 * column, the block columns that need it get a free copy column tied to
 * the original by a link row (copy - original = 0), and the blocks are
 * rewritten onto the new columns.
 *
 * Expanded numbering, the one of the reduction records and the postsolve:
 * columns are the nvar variables, the nqvar columns of a factored part,
 * one slack per constraint (ncon), then the nqccol copies; rows are the
 * ncon constraints, the nqlin rows of the factored part, then the nqcrow
 * link rows.  colmap and rowmap give each expanded item's column or row of
 * the presolve problem, -1 when removed, -2 for a constraint row that a
 * block took over.
 *
 * Column keys: 0 LO, 1 UP, 2 FX, 3 FR, 4 RA, and 5 (lower side only), 6, 7
 * (both sides).  A side is finite when the key has it and the bound lies
 * strictly inside (-1e20, 1e20). */
#ifndef KORVA_QCOPTDIR_QCPRS_H
#define KORVA_QCOPTDIR_QCPRS_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/sysexit.h"
#include "optimize/opttask.h"
#include "qcoptdir/qcstk.h"

struct qctask;
struct qpqc;

/* Presolve state kept in the QC task for the postsolve. */
struct qcprs_state {
  int32_t *colmap; /* colmap[nvar + nqvar + ncon + nqccol]: presolve column of each
                    * expanded column; start of the block that also holds rowmap */
  int32_t *rowmap; /* rowmap[ncon + nqlin + nqcrow]: presolve row of each expanded row */
  int32_t nvar;    /* variables of the problem record */
  int32_t ncon;    /* constraints of the problem record */
  int32_t nqvar;   /* columns added for the factored quadratic part */
  int32_t nqlin;   /* linear rows of the factored quadratic part */
  int32_t nqcrow;  /* link rows */
  int32_t nqccol;  /* copy columns */
  qcstk stk;       /* the reduction log */
};

struct qcprs_prob {
  int32_t ncolact;  /* active columns (n at the start) */
  int32_t nrowact;  /* active rows (m at the start) */
  int32_t nnzact;   /* active entries */
  int32_t nqcact;   /* active blocks */
  int32_t n;        /* columns */
  int32_t m;        /* rows */
  int32_t nzfree;   /* free room of the entry arrays */
  int32_t nzmax;    /* entry capacity of each orientation */
  int32_t *colorig; /* colorig[n]: expanded column, -1 for the objective column; start
                     * of the int block with roworig, aptr, atptr, bk */
  int32_t *roworig; /* roworig[m]: expanded row */
  double *bl, *bu;  /* [n]: column bounds */
  int32_t *bk;      /* bk[n]: column keys */
  double *b;        /* b[m]: right-hand side; start of the double block with c, bl, bu */
  double *c;        /* c[n]: objective */
  int32_t *aptr;    /* aptr[n+1]: column j is asub/aval[aptr[j] .. aptr[j+1]) */
  int32_t *asub;    /* asub[nzmax]: row of each entry */
  double *aval;     /* aval[nzmax] */
  int32_t *atptr;   /* atptr[m+1]: row i is atsub/atval[atptr[i] .. atptr[i+1]) */
  int32_t *atsub;   /* atsub[nzmax]: column of each entry */
  double *atval;    /* atval[nzmax] */
  double cfix;      /* objective constant collected by the presolve steps */
  struct memman *memman;
  struct errhdl *errhdl;
  qctask *task; /* back pointer */
};

/* Row activity: for row i with entries a_ij over the active columns, the
 * minimum activity takes a·bl for a > 0 and a·bu for a < 0, the maximum
 * the other bound.  nlo[i] and nup[i] count the finite terms of each, rlo
 * and rup are b_i less them; when nlo[i] = rowcnt[i] the minimum activity
 * is finite and equals b_i - rlo[i] (nup, rup the same for the maximum). */
struct qcprs_rowact {
  int32_t *ibuf;    /* ibuf[m]: scratch; start of the int block */
  int32_t *nlo;     /* nlo[m] */
  int32_t *nup;     /* nup[m] */
  double *rup;      /* rup[m]: start of the double block */
  double *rlo;      /* rlo[m] */
  uint8_t *rowflag; /* rowflag[m]: bit 2 = a term above 1e6 in magnitude entered or left
                     * the row's residuals since they were computed */
  double *amax;     /* amax[m + 3]: largest |a| of the row over active columns */
  int32_t m;
  struct memman *memman;
  struct errhdl *errhdl;
};

/* Row activity flag: a large term changed the residuals. */
constexpr uint8_t QCPRS_ROWBIG = 2;

/* Fill-in of one elimination, made by the eliminator and read by the
 * compaction: the fill entries of column j are the list head[j], next[..]
 * (-1 ends it); a negative fsub marks a dropped entry.  Column subcol (-1
 * none) is replaced by the dense column dense[m]. */
struct qcprs_fillin {
  int32_t *head;  /* head[n]: first fill entry of each column, -1 when none */
  int32_t *next;  /* next[...]: next fill entry of the same column, -1 at the end */
  int32_t *fsub;  /* fsub[...]: row of each fill entry, negative when dropped */
  double *fval;   /* fval[...]: its value */
  int32_t subcol; /* the column replaced by dense, -1 when none */
  double *dense;  /* dense[m]: values of column subcol by row */
};

/* Finite sides of a column. */
inline bool qcprs_keylo(int bk) { return bk == 0 || bk == 2 || bk == 4 || bk >= 5; }
inline bool qcprs_keyup(int bk) { return bk == 1 || bk == 2 || bk == 4 || bk == 6 || bk == 7; }
inline bool qcprs_finitelo(int bk, double bl) { return qcprs_keylo(bk) && bl > -1.0e20; }
inline bool qcprs_finiteup(int bk, double bu) { return qcprs_keyup(bk) && bu < 1.0e20; }

/* ---- set-up ---- */

/* Fills prob, the task's presolve maps and counts and the pair list (pairs
 * receives npairs (expanded column, constraint) pairs: the extra column of
 * a kind-3 block fixed at a value above 1e-10 in magnitude and the
 * constraint the block stands for; room for numcon pairs) from p and q,
 * and rewrites q's blocks onto the presolve columns.  The task's cfix
 * becomes p's constant plus what the set-up moves into it.  0, 1 out of
 * memory, 12 infeasible (task status -1), 18 a block that cannot be
 * handled. */
int qcprs_setup(qctask *task, const optprob *p, qpqc *q, qcprs_prob *prob, int32_t *pairs,
                int32_t *npairs);
/* Which of the n expanded columns (variables, then the factored part's
 * columns) the blocks use through a copy: counts[j] = -1 copy for every
 * appearance, else 1 or 0 (not in a block).  Both outputs receive the
 * number of copies, pinned copies of fixed members included. */
void qcprs_countcopies(const qpqc *q, const qctask *task, const optprob *p, int n, int32_t *counts,
                       int32_t *ncopies, int32_t *ncopies2);
/* Builds A of prob by columns and by rows: the kept entries of p's A and
 * of the factored part's rows (|a| > 1e-10, in numbered rows), one entry
 * per slack (-1.0 for a LO constraint), and the link rows: +1.0 in copy k,
 * -1.0 in the column link[k] it stands for (-1: a copy pinned at a fixed
 * value, whose link row has no other entry).  objcol is the objective
 * column (-1 none), the copies are the last ncopy columns and link rows
 * the last ncopy rows, nlink of them with a -1.0 entry; counts[n] is the
 * room each column keeps for those.  Uses the task's maps.  Both
 * orientations come out sorted; nnzact is set. */
void qcprs_assemble(qcprs_prob *prob, const optprob *p, const qctask *task, int objcol, int ncopy,
                    int nlink, const int32_t *counts, const int32_t *link);
/* The other orientation of a compressed matrix of ncols vectors over
 * nrows: entries are counted per target vector, placed by prefix sums and
 * scattered in source order, so every target vector lists its indices in
 * increasing order.  outptr[nrows+1]. */
void qcprs_transpose(const int32_t *ptr, const int32_t *sub, const double *val, int ncols,
                     int32_t *outptr, int32_t *outsub, double *outval, int nrows);
/* Frees prob's double block, both entry arrays of both orientations and
 * its int block; each pointer becomes NULL. */
void qcprs_freeprob(qcprs_prob *prob);

/* ---- row activity and compaction ---- */

/* Both blocks of rowact for m rows from prob's manager, zeroed.  1, or 0
 * when out of memory (nothing left allocated). */
int qcprs_makerowact(qcprs_rowact *rowact, int m, const qcprs_prob *prob);
/* Frees both blocks and clears the fields. */
void qcprs_freerowact(qcprs_rowact *rowact);
/* Recomputes nlo, nup, rlo, rup and amax from prob's bounds, keys, b and
 * A over the columns with colcnt >= 0; entries in removed rows count in
 * the residuals but not in amax. */
void qcprs_rowactivity(const qcprs_prob *prob, const int32_t *colcnt, const int32_t *rowcnt,
                       qcprs_rowact *rowact);
/* Drops the entries of removed rows and columns, dead entries (negative
 * row) and exact zeros; with fill, adds its fill lists and replaces column
 * subcol by its dense column.  Rebuilds both orientations sorted and sets
 * nzfree.  A fill that does not fit the capacity is a fatal error. */
void qcprs_compress(qcprs_prob *prob, const qcprs_fillin *fill, const int32_t *rowcnt,
                    const int32_t *colcnt);

/* Implied bounds of column j from its rows (residuals of rowact): U and L
 * start at the column's bounds and take every row's candidate that is at
 * least as tight, or the first one when the column lacks that side; rowU,
 * rowL name the rows (-1 when the bound is not strictly tighter), minlen
 * the shortest active row.  1 when a bound was found; 0 for a column that
 * is removed, or skipped (skipq with a nonzero qcrole). */
int qcprs_impliedbounds(int j, const int32_t *qcrole, const int32_t *rowcnt, const int32_t *colcnt,
                        const qcprs_prob *prob, double *U, double *L, int *upperfound,
                        int *lowerfound, int *minlen, const qcprs_rowact *rowact, int skipq,
                        int *rowL, int *rowU);

#endif
