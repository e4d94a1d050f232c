/* Sparse LU factorization of a square matrix B of order n = nrow = ncol.
 *
 *   B = L·U,  L = E_0^-1 · E_1^-1 ··· E_(lupds-1)^-1,
 *
 * where the E_k are elementary eta transformations (the factorization makes
 * column etas, the column-replacement updates add row etas) and U is a
 * row- and column-permuted upper triangular matrix: the row at position k
 * (p[k]) has its pivot in column j with invq[j] = p[k], and every other
 * entry of that row lies in a column whose pivot row sits at a later
 * position.  Rows and columns of U keep the indices of B, so U·x = L^-1·b
 * is solved by positions from the last to the first.
 *
 * U is stored twice in one element store of wsze slots: by rows (the row
 * file, values valr, columns subj, cross slots posc) over [0, uendr) and by
 * columns (the column file, rows subi, cross slots posr, values valc while
 * a factor is held) over [0, uendc).  L lies in valr/subj over [lbeg, wsze),
 * the etas one below the other in the order made; the start of eta k is
 * posc[wsze-1-k].  A column eta (kind 0) with row r and entries (i, l)
 * means x[i] += l·x[r]; a row eta (kind 1) means x[r] += sum l·x[i].
 *
 * Rows and columns are chained in file order; a row or column that grows
 * is moved to the end of its file and its old allotment is given to its
 * predecessor, so that the file is compressed only when its end meets L
 * (rows) or the end of the store (columns).
 *
 * Input phase (after lu_reset, before lu_factor): entry k of the matrix
 * has its value in valc[k], row in posr[k], column in posc[k]; subi[k]
 * links it to the next entry of its row and subj[k] to the next of its
 * column (chains end in wsze); ufirr/uuser and ufirc/uusec hold the heads
 * and counts; uendr counts the entries.
 *
 * Answer codes: 0 success, 1 maxrows < 0, 2 size beyond capacity, 9 out of
 * memory, 10 integer work too short, 11 real work too short, 12 element
 * store full, 13 missing or too small pivot in an update, 14 refactor,
 * 15 no factor held, 16 row index out of range. */
#ifndef KORVA_LU_LU_H
#define KORVA_LU_LU_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/sysexit.h"
#include "misc/prque.h"

/* Statistics of the factorizations and solves; times are processor
 * milliseconds. */
struct lustat {
  int32_t nnzbas;    /* entries of the last factored matrix, "nnz(bas)" */
  int32_t nnzl;      /* L multipliers made by the last factorization, "nnz(l)" */
  int32_t nnzu;      /* U entries made by the last factorization, "nnz(u)" */
  int32_t tmefac;    /* time of the last factorization, "tme(fac)" */
  int32_t tmesng;    /* time up to the end of the singleton phase (or to the
                        start of the Markowitz phase when one follows) */
  double flops;      /* sum of the Markowitz costs of the last factorization */
  double flopstot;   /* flops of the earlier factorizations */
  double updmin;     /* running minimum of the average update cost */
  double updcost;    /* accumulated update cost */
  int32_t nfac;      /* factorizations */
  int32_t nupdtot;   /* updates performed */
  int32_t ndl, nsl;  /* since lu_reset: dense and sparse L passes */
  int32_t ndu, nsu;  /* since lu_reset: dense and sparse U passes */
  int32_t ndltot, nsltot, ndutot, nsutot; /* the same over earlier resets */
  int32_t nnztot;    /* input entries over all factorizations */
  int32_t tmefactot; /* tmefac over all factorizations */
  int32_t tmesngtot; /* tmesng over all factorizations */
  int32_t ncomptot;  /* row-file compressions in total */
  int32_t ncomp;     /* row-file compressions since lu_reset */
};

struct lufactor {
  struct memman *memman; /* allocates every array of the object */
  struct errhdl *errhdl; /* first argument of every fatal report */
  int32_t maxrows;       /* row capacity */
  int32_t maxcols;       /* column capacity, >= maxrows */
  int32_t nrow;          /* rows in use */
  int32_t ncol;          /* columns in use; a factorization needs ncol = nrow */
  int32_t isfac;         /* 1 while a valid factor is held */
  int32_t stpf;          /* pivots at the front positions 0..stpf-1 */
  int32_t stpb;          /* pivots at the back positions nrow-stpb..nrow-1 */
  int32_t exclrow;       /* row left out by a rebuild of the column file, nrow when none */
  int32_t wszesave;      /* store size kept by lu_releasewsze */
  int32_t wsze;          /* slots of the element store */
  int32_t lbeg;          /* L occupies [lbeg, wsze) */
  int32_t uendr;         /* end of the row file; during input the entry count */
  int32_t uendc;         /* end of the column file */
  int32_t unnz;          /* entries of U, kept current by the updates */
  double *valr;          /* valr[wsze]: values of the row file and of L */
  int32_t *subj;         /* subj[wsze]: column of a row-file entry, row of an L entry */
  int32_t *posc;         /* posc[wsze]: column-file slot of a row-file entry; the
                            top lupds slots hold the starts of the etas */
  double *valc;          /* valc[wsze]: values of the column file (isfac = 1) */
  int32_t *subi;         /* subi[wsze]: row of a column-file entry */
  int32_t *posr;         /* posr[wsze]: row-file slot of a column-file entry */
  int32_t mlu;           /* eta capacity, 2*maxrows */
  int32_t *lkind;        /* lkind[mlu]: 0 column eta, 1 row eta */
  int32_t *lrow;         /* lrow[mlu]: the row of each eta */
  int32_t *ufirr;        /* ufirr[maxrows]: first slot of row i */
  int32_t *uszer;        /* uszer[maxrows]: allotted slots of row i */
  int32_t *uuser;        /* uuser[maxrows]: entries of row i */
  int32_t *ufirc;        /* ufirc[maxcols]: first slot of column j */
  int32_t *uszec;        /* uszec[maxcols]: allotted slots of column j */
  int32_t *uusec;        /* uusec[maxcols]: entries of column j */
  int32_t *unxtr;        /* unxtr[maxrows]: next row in file order, nrow at the end */
  int32_t *uprer;        /* uprer[maxrows]: previous row in file order, nrow at the start */
  int32_t *unxtc;        /* unxtc[maxcols]: next column in file order, ncol at the end */
  int32_t *uprec;        /* uprec[maxcols]: previous column in file order */
  int32_t uhdr, utlr;    /* first and last row of the row file */
  int32_t uhdc, utlc;    /* first and last column of the column file */
  prque *rowq;           /* active rows by count, laid on the factorization's work */
  prque *colq;           /* active columns by count, likewise */
  int32_t *p;            /* p[maxrows]: row at position k */
  int32_t *invp;         /* invp[maxrows]: position of row i */
  int32_t *invq;         /* invq[maxcols]: pivot row of column j, nrow when none */
  int32_t nupd;          /* updates since the last factorization */
  int32_t lupds;         /* etas in use */
  double droptol;        /* entries of magnitude <= droptol are not stored */
  double pivthr;         /* relative pivot threshold */
  double pivtol;         /* absolute pivot tolerance */
  double updtol;         /* stability tolerance of the update's eliminations */
  int32_t srchlim;       /* Markowitz search limit (rows and columns examined) */
  int32_t uslack;        /* spare slots given to a row or column laid out or moved */
  int32_t maxupd;        /* updates before a refactorization; 0: adaptive rule */
  int32_t nol;           /* 1: the factorization stores no L multipliers */
  int32_t dropu;         /* 1: the factorization keeps only what the pivot choice needs */
  int32_t outspc;        /* 1 when an update ran out of element space */
  int32_t rank;          /* pivots found by the last factorization */
  lustat stat;
};

/* ---- object, parameters and store (lu_make.cpp) ---- */

/* *lf = a new object for up to maxrows rows and maxcols columns, sized
 * nrow = maxrows, ncol = maxcols, without element store.  *lf is NULL on
 * any failure: 1 maxrows < 0, 2 maxcols < 0 or maxcols < maxrows, 9 out of
 * memory. */
int lu_make(memman *mm, errhdl *eh, int maxrows, int maxcols, lufactor **lf);
/* Releases *lf with everything it owns; *lf becomes NULL (NULL accepted). */
void lu_free(lufactor **lf);
/* New store of n slots (zeroed, contents lost, isfac = 0); 9 leaves none. */
int lu_putwsze(lufactor *lf, int n);
/* Keeps wsze in wszesave and releases the store. */
int lu_releasewsze(lufactor *lf);
/* lu_putwsze(wszesave). */
int lu_restorewsze(lufactor *lf);
/* m = max(2n, 100) + nrow*uslack; a new store of m slots when wsze < factor*m. */
int lu_growwsze(lufactor *lf, int n, double factor);
/* nrow (ncol) = n; 2 beyond the capacity; a change clears isfac. */
int lu_putnrow(lufactor *lf, int n);
int lu_putncol(lufactor *lf, int n);
int lu_getnrow(const lufactor *lf);
int lu_getncol(const lufactor *lf);
int lu_getwsze(const lufactor *lf);
int lu_getisfac(const lufactor *lf);
int lu_getnupd(const lufactor *lf);
int lu_getoutspc(const lufactor *lf);
void lu_clrisfac(lufactor *lf);
/* nupd = 0, updcost = 4*nnzbas + flops; 0. */
int lu_resetupd(lufactor *lf);
lustat *lu_getstat(lufactor *lf);
/* *lnnz = slots of L, *unnz = entries of U (also the result). */
int lu_getnnz(const lufactor *lf, int *lnnz, int *unnz);
/* type 0 droptol, 1 pivtol, 2 pivthr (clamped to [1e-4, 0.9999]), 3 updtol;
 * another type is fatal. */
int lu_puttol(lufactor *lf, int type, double value);
/* type 1 pivtol, 2 pivthr, 3 updtol; another type is fatal. */
double lu_gettol(const lufactor *lf, int type);
/* type 2: maxupd = value (0 when value < 1); another type is fatal. */
int lu_puttrh(lufactor *lf, int type, int value);
int lu_gettrh(const lufactor *lf, int type, int *value);
void lu_putnol(lufactor *lf, int flag);
void lu_putdropu(lufactor *lf, int flag);

/* ---- file storage (lu_store.cpp) ---- */

/* Row i gets an allotment of n + uslack at the end of the row file,
 * compressing it when needed; 12 when it stays short. */
int lu_incrowsze(lufactor *lf, int i, int n);
/* Column j gets an allotment of n + uslack at the end of the column file,
 * rebuilding it when needed; 12 when it stays short. */
int lu_inccolsze(lufactor *lf, int j, int n);
/* Room for one more entry in column j during an elimination step whose
 * pivot column has cc entries. */
int lu_inccolsze2(lufactor *lf, int j, int cc);
/* Moves column j to the end of the column file with allotment n; the
 * caller has made room. */
void lu_movecoltoend(lufactor *lf, int j, int n);
/* Removes slot t of row i of the active U, the row's last entry filling the
 * hole; the moved entry's column slot follows it. */
inline void lu_rowremove(lufactor *lf, int i, int t) {
  int last = lf->ufirr[i] + --lf->uuser[i];
  if (t != last) {
    lf->valr[t] = lf->valr[last];
    lf->subj[t] = lf->subj[last];
    lf->posc[t] = lf->posc[last];
    lf->posr[lf->posc[t]] = t;
  }
}
/* Packs the row file in position order and rebuilds the column file. */
int lu_compressrows(lufactor *lf);
/* Rebuilds the column file from the row file. */
int lu_buildcol(lufactor *lf);
/* Chains the rows of the row file in pivot order p (nrow > 0). */
void lu_chainrows(lufactor *lf);

/* ---- input and factorization (lu_input.cpp, lu_setup.cpp, lu_factor.cpp) ---- */

/* Starts the input of a new matrix; 0. */
int lu_reset(lufactor *lf);
/* Enters a(i, j), 0 <= i < nrow, 0 <= j < ncol; tiny values are skipped;
 * 12 when the store is full. */
int lu_inaij(lufactor *lf, double value, int i, int j);
/* Enters column j: val[n], rows sub[n]; entries with mask[sub[k]] = 0 are
 * skipped when mask is given.  Stops at the first 12. */
int lu_inaj(lufactor *lf, int j, int n, const double *val, const int *sub, const int *mask);
/* Enters column j with rows map[sub[k]]; mapped rows >= b are skipped, a
 * mapped row >= nrow answers 16. */
int lu_inaj2(lufactor *lf, int j, int n, const double *val, const int *sub, int b,
             const int *map);
/* Factors the entered matrix.  iw[iwsz >= 5*nrow + 6*ncol + 2] and
 * rw[rwsz >= 2*ncol] are work.  0 also when rank < nrow; 10 / 11 short
 * work; 12 store full (the input is lost). */
int lu_factor(lufactor *lf, int iwsz, int *iw, int rwsz, double *rw);
/* Singleton phase of lu_factor on the input chains. */
int lu_setup(lufactor *lf, int iwsz, int *iw, int rwsz, double *rw);
/* Markowitz choice: *r, *c = the pivot, or nrow and ncol when none is
 * acceptable.  colmax[ncol] caches column maxima, valid where cmvalid[j]. */
void lu_choosepiv(lufactor *lf, double *colmax, int *cmvalid, int *r, int *c);
/* Elimination step with pivot (r, c); mark[ncol] zero work, dense[ncol]
 * zero work.  Storage codes. */
int lu_dopivot(lufactor *lf, double *colmax, int *cmvalid, int r, int c, int *mark,
               double *dense);
/* Row i goes to position stpf (front) or nrow-stpb-1 (back); invq[j] = i
 * unless j = ncol. */
void lu_setpivot(lufactor *lf, int i, int j, int front);
int lu_getrank(const lufactor *lf, int *rank);
/* Pivot column and value of row i; ncol and 0.0 for a row without pivot. */
int lu_getpivrow(const lufactor *lf, int i, int *j, double *value);
int lu_getpi(const lufactor *lf, int k, int *i, int *j, double *value);
int lu_getnnzui(const lufactor *lf, int i, int *n);
/* Smallest and largest pivot magnitude. */
int lu_getminmaxu(const lufactor *lf, double *umin, double *umax);
void lu_putuii(lufactor *lf, int i, int j, double value);
/* Completes a rank-deficient factor: every column without pivot becomes
 * the unit column of a row without pivot.  artrow[ncol]: the row given to
 * column j, or ncol.  work[wlen >= ncol].  0, 10, or 12 (then isfac = 0). */
int lu_insart(lufactor *lf, int *artrow, int wlen, int *work);

/* ---- solves (lu_solve.cpp, lu_solvesp.cpp, lu_solvesym.cpp) ----
 * All answer 15 without a factor.  b and y are indexed by row, x and c by
 * column; consumed inputs are returned zero; sparse outputs must be zero
 * on entry and only their nonzeros are written. */

/* B·x = b. */
int lu_ftran(lufactor *lf, double *b, double *x);
/* B'·y = c. */
int lu_btran(lufactor *lf, double *c, double *y);
/* x = L^-1·x in place: *nz entries listed in list (NULL: only marked),
 * mark[nrow] = 1 on the nonzeros on entry; new nonzeros are marked and
 * listed. */
int lu_ftranl(lufactor *lf, int *nz, double *x, int *list, int *mark);
/* y = U^-1·x: x by row with its nz rows in list (NULL: all rows); entries
 * |x| <= tin are passed over, results |y| <= tout dropped; y by column with
 * *nzout columns in ylist. */
int lu_ftranu(double tin, double tout, lufactor *lf, int nz, double *x, const int *list,
              int *nzout, double *y, int *ylist);
/* B'·y = c: c by column with its nz columns in list (NULL: all); y by row
 * with *nzout rows in ylist (NULL: not listed); mark[nrow] zero on entry,
 * set on the rows reached. */
int lu_btrans(lufactor *lf, int nz, double *c, const int *list, int *nzout, double *y,
              int *ylist, int *mark);
/* U'·y = c, the first half of lu_btrans. */
int lu_btranu(lufactor *lf, int nz, double *c, const int *list, int *nzout, double *y,
              int *ylist, int *mark);
/* y = L^-T·y in place, the second half of lu_btrans. */
int lu_btranl(lufactor *lf, int *nz, double *y, int *ylist, int *mark);
/* U'·w = c with a symbolic phase: c by column (list[nz] overwritten), w by
 * pivot column with *nzout columns in list; work[nrow]; cnt[ncol] zero on
 * entry, 1 on the result columns on return. */
int lu_btranus(lufactor *lf, int nz, double *c, int *list, int *nzout, double *w, int *work,
               int *cnt);
/* U·x = b with a symbolic phase: b by row (list[nz] overwritten), x by
 * column with *nzout columns in list; work[wlen >= nrow]; cnt[nrow] zero
 * on entry and on return. */
int lu_ftranus(lufactor *lf, int nz, double *b, int *list, int *nzout, double *x, int *work,
               int wlen, int *cnt);

/* ---- update (lu_update.cpp) ---- */

/* Replaces column jout by the column a (x by row, nz rows in list, room
 * for ncol in both): L is applied here.  mark[ncol] zero on entry and
 * return; pw[nrow] and cw[ncol] work.  0, 13, 14, 15. */
int lu_update(int force, lufactor *lf, int jout, int jin, int *nz, double *x, int *list,
              int *mark, int *pw, int *cw);
/* The update with the spike L^-1·a given; wlen is the length of pw and cw. */
int lu_supdl(int force, lufactor *lf, int jout, int jin, int *nz, double *x, int *list,
             int *pw, int *cw, int wlen, int *mark);

/* ---- check and printers (lu_check.cpp, lu_print.cpp) ---- */

/* Verifies every invariant of the files; a violation is fatal. */
void lu_chku(lufactor *lf, const char *caller);
void lu_printl(const lufactor *lf);
void lu_printu(const lufactor *lf, int posorder);
void lu_printut(const lufactor *lf);

#endif
