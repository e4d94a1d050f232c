/* Dense Schur complement of a factor object (kfac/symface.h): the dense
 * columns of A and the deferred pivots, held beside the sparse factor
 * P·M·Pᵀ = L·D·Lᵀ.
 *
 * Schur column i is a sparse vector u_i in factor positions: for a dense
 * column the values the caller fills in, for a deferred column at position
 * j the vector √|x_j|·e_j, x_j its accumulated shift.  Its list holds the
 * positions of V_i = L⁻¹·u_i (the reach of u_i in L) and, after the
 * factorization step, the values of V_i.  With W = diag(w_i) (w_i = wgt[i]
 * for a dense column, -c·sign(x_i) for a deferred one)
 *
 *   S = Vᵀ·D⁻¹·V + W = P_S·L_S·D_S·L_Sᵀ·P_Sᵀ,
 *
 * and the solves work with L·D·Lᵀ + U·W⁻¹·Uᵀ through the augmented system
 * D·z + V·s = y, Vᵀ·z − W·s = 0, refined iteratively.
 *
 * The dense columns are the first ncol - ndef Schur columns; deferred slot
 * s has its list at index ncol - ndef + s.  A list's positions from
 * runstart on are the consecutive positions up to n-1.
 *
 * Packed triangle of S: column i (i < maxcol) holds maxcol - i doubles,
 * S(i,i) .. S(maxcol-1,i), from scol[i]; the working matrix of order ncol
 * is the leading part.  After the factorization the diagonal slots hold
 * D_S and the entries below L_S (unit diagonal not stored).
 *
 * Every array comes from mm.  Blocks: the doubles (sv, wgt, gv, rv, tv,
 * the triangle, xwork, defval), the ints (sperm, grp, defslot, defcol,
 * marker, runstart), the pointers (scol, then sptr), and drop, thrpos,
 * col, schurlink, schurcorr, colmark, cols apart. */
#ifndef KORVA_KFAC_SYMSCHUR_H
#define KORVA_KFAC_SYMSCHUR_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/spmat.h"

struct symface;

/* One Schur column's list. */
struct schurcol {
  int32_t cnt;  /* entries */
  int32_t *idx; /* idx[cnt]: factor positions, strictly ascending */
  double *val;  /* val[cnt]: values; a dense column's is a slice of one block
                   shared by all dense lists (the first list's val), a
                   deferred column's its own */
};

struct symschur {
  int32_t n;          /* order of the factor */
  int32_t ncol;       /* Schur columns now: the dense ones, then ndef deferred */
  int32_t ndef;       /* deferred columns now */
  int32_t *defcol;    /* defcol[maxdef]: factor position of each deferred slot;
                         -1-j while the slot's list is still to be built */
  double *defval;     /* defval[maxdef]: accumulated shift of each slot */
  int32_t *defslot;   /* defslot[n]: slot + 1 of a deferred position, else 0 */
  schurcol *col;      /* col[maxcol]: the lists */
  double *wgt;        /* wgt[maxcol]: diagonal term of a dense column (±1), written
                         by whoever fills the dense lists' values */
  double **scol;      /* scol[maxcol]: column i of the packed triangle, at S(i,i) */
  int32_t *sperm;     /* sperm[maxcol]: position k of the pivot order holds Schur
                         column sperm[k] */
  int32_t *drop;      /* drop[maxcol]: 1 for a column the next dropadded releases
                         (deferred) or whose dense pivot failed */
  int32_t *marker;    /* marker[n]: 0/1 work (reach of a new deferred column; row
                         heads of the row-wise formation) */
  int32_t *runstart;  /* runstart[maxcol]: first list entry of the run of consecutive
                         positions ending at n-1; cnt when there is none */
  int32_t *grp;       /* grp[maxcol]: dense lists with identical positions: a head
                         holds -(m+1) for its next member m, a member m+1 for its
                         next or 0 for the last, a column alone -(i+1) */
  int32_t *thrpos;    /* thrpos[nthreads·maxcol]: per-thread start entries in the
                         dense lists for the threaded scatter */
  int32_t thrready;   /* 1 once thrpos is prepared */
  double *tv, *rv, *sv; /* [maxcol] each: row buffers and pivots of the dense
                         factorization; correction, residual and accumulated s of
                         the refinement */
  double *xwork;      /* xwork[n]: scatter vector; accumulated z of the refinement */
  int32_t maxcol;     /* capacity of Schur columns: initial columns + maxdef */
  int32_t maxdef;     /* capacity of deferred slots */
  int64_t nent;       /* entries of all lists */
  double **sptr;      /* sptr[nthreads·maxcol]: pointer work (walkers of the dense
                         factorization, value pointers of grouped scatters, dense
                         tails of the list solves) */
  double *gv;         /* gv[maxcol]: gather vector of the dense solve; two int
                         arrays of maxcol in the row-wise formation */
  int32_t *colmark;   /* column marks handed over by symface_mkschur; owned */
  int32_t *cols;      /* cols[ncol - ndef]: source column of each dense Schur column
                         (a column of A, or nA + a column of B); owned */
  memman *mm;         /* borrowed from the factor */
  int32_t addcnt;     /* deferral attempts since the last dropadded; -1: no new
                         deferred columns, for good */
  int32_t *schurlink; /* schurlink[maxcol]: i + 1 for a column of A that joined dense
                         column i of B, else 0 */
  double *schurcorr;  /* schurcorr[maxcol] or NULL: made only when a link is set;
                         written by the normal equations' forming */
  int32_t nthreads;   /* threads at creation (at least 1): thrpos, sptr */
  int32_t valblock;   /* 1 once the dense lists' values lie in one shared block */
  int32_t npass;      /* refinement passes of the last symschur_solve */
  int32_t nfull;      /* new deferrals refused for want of a slot since the last
                         dropadded */
};

/* ---- object ---- */

/* An object for n positions, maxcol = ncol0 + maxdef columns and maxdef
 * slots, ncol = ndef = nent = addcnt = 0.  cols and colmark pass to it
 * when it is returned; NULL when memory runs out (they stay the
 * caller's). */
symschur *symschur_make(int n, int ncol0, int maxdef, int32_t *cols, int32_t *colmark,
                        memman *mm);
/* Room for maxdef deferred slots (more than now): the blocks are made
 * anew and the state moves over; the scratch arrays and the triangle are
 * left to the next factorization.  1, or 0 out of memory (s unchanged). */
int symschur_grow(symschur *s, int maxdef);
/* Releases the lists, the blocks, colmark, cols and the record; *s
 * becomes NULL.  NULL accepted. */
void symschur_free(symschur **s);

/* ---- lists and deferred columns ---- */

/* The first entry of the run of consecutive positions of idx[cnt] that
 * ends at n-1, or cnt when idx does not end at n-1. */
int symschur_runstart(const int32_t *idx, int cnt, int n);
/* Completes mark[n] (0/1; j the smallest marked position) to the reach of
 * the marked positions in L.  *flag = 1 when every marked position lies in
 * the structure of L's column j (always for j in the dense block), else 0.
 * Only reads the factor. */
void symface_reach(const symface *f, int32_t *mark, int j, int *flag);
/* The supernodal sweep of symface_reach from j < nsparse; sets *flag to 1
 * on the structure test, never to 0. */
void symface_reachsn(const symface *f, int32_t *mark, int j, int *flag);
/* Appends a Schur column of the marked positions of mark from start to
 * n-1 (val zeroed when withval, else NULL).  1; 0 when ncol = maxcol or
 * memory runs out (nothing appended). */
int symschur_putcol(symface *f, symschur *s, int32_t *mark, int start, int withval);
/* Defers factor position j with shift x: adds x to its slot when it has
 * one (also when full or switched off), else makes a slot and its list
 * (the reach of j) when there is room and deferral is on.  Every call
 * counts in addcnt.  1 taken, 0 refused.  The factor's deferfn. */
int symschur_addcol(symface *f, symschur *s, int j, double x);
/* Makes the lists of the slots recorded without one (defcol < 0); a slot
 * without memory keeps an empty list.  The factor's deferlist. */
void symschur_makelists(symface *f, symschur *s);
/* At the start of a numeric factorization: releases the deferred columns
 * marked in drop, packs the others down in order; addcnt becomes -1 for
 * good when it was negative or reached 3·ncol, else 0. */
void symschur_dropadded(symschur *s);
/* Releases every deferred column; addcnt unchanged. */
void symschur_dropextra(symschur *s);
/* dg[position of slot k] += defval[k] for every slot. */
void symschur_adddiag(const symschur *s, double *dg);
/* The shift stored for position j; 0.0 for none or a NULL object. */
double symschur_getdiag(const symschur *s, int j);
/* 1 when position j is deferred (0 for a NULL object). */
int symschur_isdeferred(const symschur *s, int j);

/* ---- selection of the dense columns ---- */

/* After the symbolic factorization: the columns of A (factor rows, input
 * order) marked 1 in colmark[nA + nB], and the columns of B (entries:
 * columns of A) marked nonzero, become Schur columns, except a column of A
 * that adds no fill (given back: mark 0) unless colclass[p] = 3.  Columns
 * of A of class 3 listed by a dense column of B become Schur columns of
 * their own (schurlink).  Positions no sparse column covers are deferred
 * at once with shift 1.0.  rowcnt: m ints of work.  ndense: the caller's
 * count of marks; with ndense > 0 colmark is consumed (owned by the Schur
 * object, or freed).  Sets ndense, denseflag, schur, nschurcol and adds to
 * facflops, solveflops.  1 (also when no object results); 0 out of memory
 * (an object made so far stays in schur). */
int symface_mkschur(symface *f, const spmat *A, const spmat *B, int m, int32_t *rowcnt,
                    int ndense, int32_t *colmark, const int *colclass);
/* The dense lists' shared value block, their groups and the flop
 * estimates; 1, or 0 out of memory. */
int symschur_finish(symschur *s, symface *f);
/* grp[nd]: chains of the lists of col[nd] with identical positions.  1, or
 * 0 out of memory (grp untouched). */
int symface_groupcols(const schurcol *col, int32_t *grp, int nd, int n, memman *mm);
/* Work of forward-solving the lists col[nd]: the stored entries of L's
 * column at each of their positions. */
double symface_schurflops(const symface *f, const schurcol *col, int nd);

/* ---- the factorization step and the solve ---- */

/* The diagonal term of Schur column i: wgt[i] for a dense column, -c·sign
 * of the shift (-c for a shift >= 0) for a deferred one. */
double symschur_weight(const symschur *s, int i, double c);
/* At the end of a numeric factorization (double storage): the pending
 * lists, the deferred lists' values √|shift|·e_j and drop marks, V = L⁻¹·U
 * in the lists, S = Vᵀ·D⁻¹·V + W (divflag 0: without D), its
 * factorization.  buf: the factor's buf1.  Adds to tschur. */
void symschur_factor(symschur *s, double c, symface *f, int divflag, double *buf);
/* S = Vᵀ·D⁻¹·V + W into the working triangle, column by column (xwork as
 * scatter vector) or position by position (marker, gv, sperm, rv as work);
 * the same S. */
void symschur_formcol(symschur *s, int divflag, int single, double c, const double *D);
/* The serial formation for m columns and n positions: 1 by positions
 * (many short lists against a long vector), 0 by columns. */
int symschur_formkind(int m, int n);
void symschur_formrow(symschur *s, int divflag, int single, double c, const double *D);
/* Marks in rowcnt (n ints) the dense positions, those met by at least a
 * quarter of the lists, and returns their count: 0 (marks undefined) when
 * there are fewer than 32 of them or fewer than 64 columns. */
int symschur_denserows(const symschur *s, int32_t *rowcnt);
/* The same S with the dense positions' products formed by slabs of rows
 * through dchblas_ldlsyrk_drv (threaded by the pool) and the other
 * positions position by position.  work: the factor's work2 or NULL.  0;
 * 1 (nothing written) with too few dense positions or without memory for
 * a slab. */
int symschur_formblk(symschur *s, int divflag, double c, const double *D, double *work);
/* P_S·L_S·D_S·L_Sᵀ·P_Sᵀ of the working triangle, pivots preferring the
 * largest positive diagonal of a dense column; a pivot below pivtol in
 * magnitude becomes 1.0 with its column cut out (drop 1). */
void symschur_densefac(symschur *s, double pivtol);
/* The Schur stage of a solve on x[n] (factor order, L⁻¹·b on entry, the
 * vector for the backward substitution on return); nothing for s NULL.
 * Adds to tschur; npass receives the refinement passes. */
void symschur_solve(symschur *s, symface *f, double *x, int divflag);
/* The refinement loop: D[n]; q[n] work (the factor's work); iw: n ints of
 * work of the threaded scatter (the factor's iwork). */
void symschur_refine(symschur *s, const double *D, double *q, int32_t *iw, double *x, int divflag);
/* 1 when pass k (from 1) with residual rho, prev the residual before,
 * ends the refinement. */
int symschur_stop(int k, double rho, double prev);

#endif
