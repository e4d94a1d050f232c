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
  int32_t *cols;      /* cols[maxcol]: source column of each initial Schur column (a
                         column of A, or nA + a column of B); owned */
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
};

/* ---- object ---- */

/* An object for n positions, maxcol = ncol0 + maxdef columns and maxdef
 * slots, ncol = ndef = nent = addcnt = 0.  cols and colmark pass to it
 * when it is returned; NULL when memory runs out (they stay the
 * caller's). */
symschur *symschur_make(int n, int ncol0, int maxdef, int32_t *cols, int32_t *colmark,
                        memman *mm);
/* Releases the lists, the blocks, colmark, cols and the record; *s
 * becomes NULL.  NULL accepted. */
void symschur_free(symschur **s);

#endif
