/* Sparse LDLᵀ factor of a symmetric matrix M of order n.
 *
 *   P·M·Pᵀ = L·D·Lᵀ,  L unit lower triangular (its diagonal not stored),
 *   D = diag(d) in `diag`, P from a fill-reducing order (perm[k] = the
 *   input index at position k).
 *
 * Column k of L (factor order) has lcount[k] off-diagonal rows, stored as
 * v_rk = l_rk·d_k in lval[lvalstart[k] ..].  Columns of one supernode
 * form a chain whose row sets nest, so they share one ascending subscript
 * list: the rows of column k are lsub[lsubstart[k] .. + lcount[k]).  The
 * last supernode is the dense trailing block (every later row in every
 * column).
 *
 * Use: sfc_make; sfc_patstart with the column counts of the strict lower
 * pattern, sfc_inij per position; sfc_setup (order and symbolic
 * factorization), sfc_allocval; then per factorization sfc_numstart(., 2),
 * sfc_putcol per column, sfc_numfac, and any number of sfc_solve. */
#ifndef KORVA_MATH_SFAC_H
#define KORVA_MATH_SFAC_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/sysexit.h"
#include "cpub/timeext.h"

/* Called for every pivot: (handle, input index, &pivot, entries of the
 * column, its values); 0 stops the factorization. */
typedef int (*sfc_pivfunc)(void *handle, int idx, double *pivot, int count, double *vals);

struct sfcstat {
  cputimer tord, tsym, tnum, tsolve; /* ordering, symbolic, numerical, solves */
  int32_t nsolve;       /* solves */
  int64_t nzin;         /* entries of the input pattern (strict lower) */
  int64_t nzl;          /* entries of L (off-diagonal) */
  int32_t lastsize;     /* columns of the dense trailing block */
  int32_t nsnwide;      /* supernodes of more than one column */
  int32_t nsnwidecols;  /* their columns */
  int64_t nsnwidenz;    /* their entries */
  int32_t ngrpwide;     /* update groups of more than one supernode */
  int32_t ngrpwidesn;   /* their supernodes */
};

struct sfc {
  struct memman *memman;
  struct errhdl *errhdl;
  int32_t nmax, n;      /* order */
  int64_t patcap;       /* capacity of patsub */
  int32_t *afir;        /* afir[n]: start of column c's rows in patsub */
  int32_t *asze;        /* asze[n]: rows entered in column c */
  int32_t *patsub;      /* patsub[patcap]: rows (> c) of the strict lower pattern by column */
  double *diag;         /* diag[n]: the diagonal by position, then d */
  int64_t lcap;         /* capacity of lval */
  int32_t *lsubstart;   /* lsubstart[n]: first subscript of column k in lsub */
  int32_t *lvalstart;   /* lvalstart[n]: first value of column k in lval */
  int32_t *lcount;      /* lcount[n]: off-diagonal entries of column k */
  int32_t *lsub;        /* lsub[]: shared ascending row lists of the supernodes */
  double *lval;         /* lval[lcap]: v_rk = l_rk·d_k */
  int32_t *perm;        /* perm[n]: input index at position k */
  int32_t *iperm;       /* iperm[n]: position of input index i */
  int32_t nsnode;       /* supernodes */
  int32_t *snode;       /* snode[n + 1]: supernode s holds columns snode[s] .. snode[s+1]-1 */
  int32_t ngroup;       /* update groups (supernodes with equal row sets below them) */
  int32_t *grphead;     /* grphead[ngroup]: first supernode of each group */
  int32_t *grplink;     /* grplink[nsnode]: next supernode of its group, nsnode at the end */
  int32_t inputmode;    /* 2: values column by column into L's layout */
  int32_t checkidx;     /* stored; sfc_inij always checks the store */
  int32_t blockrows, blockcols; /* their product bounds one panel's bytes */
  double pivtol;        /* |pivot| <= pivtol is singular */
  void *pivhandle;
  sfc_pivfunc pivfunc;  /* pivot check, or NULL */
  sfcstat stat;
};

/* A factor of order n, or NULL when an allocation fails. */
sfc *sfc_make(memman *mm, errhdl *eh, int n);
void sfc_free(sfc **f);
/* The pattern store for counts[n] rows per column (afir their running
 * sums, asze 0).  0, or 1 out of memory or a sum beyond int32. */
int sfc_patstart(sfc *f, const int *counts);
/* Position (max(i,j), min(i,j)) of the strict lower pattern: 0 (nothing for
 * i = j), 2 for an index outside [0, n).  A full column slot prints the
 * indices and ends with the fatal report "Out of internal space.". */
int sfc_inij(sfc *f, int i, int j);
/* Order (by priorities pri[n] when given, else minimum local fill) and
 * symbolic factorization; allocate: sfc_allocval as well.  0, or 1 out of
 * memory or a count beyond int32. */
int sfc_setup(sfc *f, const int *pri, int allocate);
/* Value store of Σ lcount doubles (kept when large enough): 0 or 1. */
int sfc_allocval(sfc *f);
const int32_t *sfc_getperm(const sfc *f);
const int32_t *sfc_getiperm(const sfc *f);
/* Starts a numerical input in mode 2 (columns through sfc_putcol): clears
 * the diagonal and the values. */
void sfc_numstart(sfc *f, int mode);
/* Column k (factor order) from w indexed by input numbers: the diagonal
 * and the rows of the column's structure; those entries of w are
 * cleared. */
void sfc_putcol(sfc *f, int k, double *w);
void sfc_putpivcheck(sfc *f, void *handle, sfc_pivfunc fn);
void sfc_putblockrows(sfc *f, int rows);
/* pivtol = max(1e-24, x). */
void sfc_putpivtol(sfc *f, double x);
sfcstat *sfc_getstat(sfc *f);
/* Numerical factorization, supernode by supernode in panels of at most
 * blockrows·blockcols bytes of L: each panel is factored column by column,
 * updates the rest of its supernode and pushes its updates forward into
 * the later supernodes; the trailing block takes the updates of each
 * update group together.  iw: 2n ints, rw: n doubles (work).  0; 3 the
 * pivot check refused a pivot; 4 a singular pivot (a line on standard
 * output). */
int sfc_numfac(sfc *f, int iwlen, int32_t *iw, int rwlen, double *rw);
/* x[n] = M⁻¹·b[n] in input numbering; b is used as work. */
void sfc_solve(sfc *f, double *b, double *x);

#endif
