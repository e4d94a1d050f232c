/* Factorization of the linear systems of an interior-point iteration for a
 * constraint matrix A of m rows and n columns, in one of three forms:
 *
 *   type 1 (normal equations):  M = A·D⁻¹·Aᵀ (+ low-rank terms of extra
 *          vectors), order m, factored as P·M·Pᵀ = L·D·Lᵀ;
 *   type 2 (quasi-definite augmented system), order n + m,
 *
 *          K = [ H + D_x    (A+R)ᵀ ]   positions 0 .. n-1: the variables,
 *              [ A + R      -D_y   ]   positions n .. n+m-1: the constraints,
 *
 *          factored as P·K·Pᵀ = L·D·Lᵀ by the same sparse factor;
 *   type 4: the same augmented matrix by the sparse LU (can be made and
 *          configured, but its set-up ends the process).
 *
 * Type 0 at creation leaves the choice to kktfac_autosetup: 1 when H is
 * diagonal and there is no R, else 2.
 *
 * Calling order: kktfac_make; setters; kktfac_autosetup once (structure,
 * ordering, symbolic factorization, numeric storage); per iteration the
 * numeric phase; solves; kktfac_getstat at any time; kktfac_free.
 *
 * Answer codes of the operations: 0 success; 1 out of memory, work too
 * small or a failed step of the factor; 2 the normal-equation
 * factorization failed; 3 an index out of range; 4 a matrix with the wrong
 * number of vectors; 7 stopped through the progress callback.  Misuse
 * inside the library is a fatal report (module "kktfac", the operation's
 * own name as procedure). */
#ifndef KORVA_KFAC_KKTFAC_H
#define KORVA_KFAC_KKTFAC_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "cpub/timeext.h"
#include "kfac/symface.h"

struct lufactor;

/* Statistics; times are processor milliseconds. */
struct kktfacstat {
  int32_t rsv1, rsv2;   /* always 0 */
  int32_t ktpe;         /* factor type */
  int32_t ordmet;       /* ordering code as set */
  int32_t altord;       /* alternative-order flag of the factor's ordering */
  cputimer tsetup;      /* last symbolic set-up, the whole call */
  cputimer tord;        /* ordering */
  cputimer tnd;         /* nested-dissection part of the ordering */
  cputimer tpat;        /* normal-equation pattern build plus symbolic factorization */
  cputimer tnum;        /* numeric factorizations, accumulated */
  cputimer tfac, tfac2, tfac3; /* phases of the factor's numeric factorization */
  cputimer tsolve;      /* solves, accumulated */
  int32_t nnumfac;      /* numeric factorizations */
  int32_t nsolve;       /* right-hand sides solved */
  int32_t amaxsze;      /* element capacity of A by columns (type 1) */
  int32_t nq;           /* H triples given to the set-up */
  int32_t nzin;         /* entries of the factor's input lower triangle */
  int32_t nzl;          /* entries of L */
  int32_t nsub;         /* row subscripts of the supernodal structure */
  double facflops;      /* estimated flops of one numeric factorization */
  double solveflops;    /* estimated flops of one solve */
  int32_t densesize;    /* order ds of the dense trailing block */
  int32_t order;        /* order of the factored matrix: m (type 1) or n + m */
  int32_t symcnt1, symcnt2; /* wide supernodes and their columns */
  int32_t spnzl;        /* entries of L outside the dense block: nzl - ds(ds+1)/2 */
  int32_t symcnt3, symcnt4; /* column groups and their supernodes */
  int32_t ndense;       /* dense columns in the Schur complement */
  int32_t densenz;      /* entries of the dense block */
  int32_t altnzdiff;    /* L entries of the alternative order minus nzl, or 0 */
  double altflopdiff;   /* flops of the alternative order minus facflops, or 0.0 */
};

/* Progress callback: nonzero stops an ordering or factorization. */
typedef symface_cbfunc kktfac_cbfunc;

struct kktfac {
  struct memman *memman; /* every allocation of the object */
  struct errhdl *errhdl; /* first argument of every fatal report */
  int32_t maxm, maxn;   /* rows and columns of A at creation */
  int32_t m, n;         /* rows and columns of A (never change) */
  int32_t nhvec;        /* extra vectors of the first kind (negated when disjoint) */
  int32_t nxvec;        /* extra vectors of the second kind (negated when disjoint) */
  int32_t ktpe;         /* 0 (choose), 1, 2 or 4 */
  int32_t ordmet;       /* ordering code as set; kktfac_ordercode maps it */
  int32_t strategy;     /* factor variant selector; kktfac_variant maps it */
  int32_t level;        /* 0 .. 4, stored only */
  int32_t iopt1;        /* first integer setting of the factor (0) */
  int32_t iopt2;        /* second integer setting of the factor (8000) */
  int32_t dense;        /* dense-column threshold; 0 = no dense columns */
  double pivtol;        /* pivot tolerance, >= 0 */
  double dpar;          /* real setting of the factor (1.0) */
  void *cbhandle;       /* handed to cbfunc */
  double cbinterval;    /* progress interval in seconds */
  kktfac_cbfunc cbfunc; /* progress callback, or NULL */
  symface *sf;          /* factor of types 1 and 2, owned; its aux pointer holds the
                           dupchain array (type 1), also owned */
  lufactor *lu;         /* factor of type 4, owned */
  kktfacstat stat;
  cputimer tpattern;    /* pattern-build time of the normal equations; getstat reports
                           it plus the factor's symbolic time as stat.tpat */
};

/* ---- object ---- */

/* A new object for A of m rows and n columns with factor type ktpe (0, 1,
 * 2 or 4; another type is fatal), or NULL when memory runs out. */
kktfac *kktfac_make(memman *mm, errhdl *eh, int m, int n, int ktpe);
/* Releases the factor with its dupchain array, the LU object and the
 * record; *kk becomes NULL (nothing for NULL). */
void kktfac_free(kktfac **kk);

/* Setters.  which 1 → iopt1, 2 → iopt2, other values are ignored. */
void kktfac_putiopt(kktfac *kk, int which, int value);
/* dense = max(value, 0). */
void kktfac_putdense(kktfac *kk, int value);
void kktfac_putdpar(kktfac *kk, double x);
void kktfac_putorder(kktfac *kk, int code);
/* pivtol = max(0.0, x). */
void kktfac_putpivtol(kktfac *kk, double x);
/* level = value clamped to [0, 4]. */
void kktfac_putlevel(kktfac *kk, int value);
void kktfac_putstrategy(kktfac *kk, int value);
/* Stores the callback and, when the factor exists, installs it there. */
void kktfac_putcallback(kktfac *kk, double interval, void *handle, kktfac_cbfunc fn);

/* The statistics, refreshed from the factor when it exists. */
kktfacstat *kktfac_getstat(kktfac *kk);
/* Integer and real work (out) of the numeric phase and the solves on one
 * thread, for the thread count in force. */
void kktfac_getwsze(const kktfac *kk, int *iwsze, int *rwsze);
/* Extra real work of the threaded solves (out); iwsze is 0. */
void kktfac_getwszet(const kktfac *kk, int *iwsze, int *rwsze);

/* Ordering code handed to the factor: ordmet when in 1..5, else 0. */
int kktfac_ordercode(const kktfac *kk);
/* Factor variant: strategy 0 → 2, 2 → 0, other → 1. */
int kktfac_variant(const kktfac *kk);
/* A new factor of the given order with the object's settings and its
 * callback installed, or NULL when memory runs out. */
symface *kktfac_newfactor(kktfac *kk, int order);

/* ---- structure input ---- */

/* Called once per entry (i, j) of a walk; nonzero stops the walk. */
typedef int (*kktfac_entryfunc)(void *ctx, double value, int i, int j);

/* Structural entry (i, j) of A as position (n+i, j) of the factor: 0, or
 * 3 when i is outside 0..m-1 or j outside 0..n-1 (nothing entered).  An
 * entry the factor refuses is fatal. */
int kktfac_inaij(kktfac *kk, int i, int j);
/* kktfac_inaij for a walk; ctx is the object, the value is ignored. */
int kktfac_inaijcb(void *ctx, double value, int i, int j);
/* Structural entry (i, j) of H (type 2; diagonal entries add nothing): 0,
 * or 3 with the line "i=%d j=%d  ncol=%d\n" on standard output when an
 * index is outside 0..n-1.  Types 1 and 4 are fatal. */
int kktfac_inqij(kktfac *kk, int i, int j);
/* Enters the structure of A ∪ R: both through kktfac_mergerows (iw of
 * iwlen >= m + 4n ints), acol alone column by column, R alone row by row.
 * 0, or the first nonzero answer (3 for an index out of range, 4 for a
 * matrix with the wrong number of vectors). */
int kktfac_inamat(kktfac *kk, const spmat *R, const spmat *acol, const void *unused4,
                  const void *unused5, const void *unused6, int iwlen, int *iw, int rwlen,
                  double *rw);
/* Walks the union of C (by columns: n vectors of rows < m, each ascending)
 * and R (by rows: m vectors of columns < n) row by row and calls
 * fn(ctx, value, i, j) once per entry of the union.  Per row: the columns
 * of C with an entry in it, most recently linked first, then the columns
 * only R has, in R's order.  withval: value = C's + R's value there (rw[n]
 * doubles, zero on return), else 0.0; without R, value = C's value.
 * iw: iwlen >= m + 4n ints.  0; 1 work too small; 3 an index outside its
 * range (before any use of it); 4 R without m or C without n vectors; or
 * fn's first nonzero answer (no further call). */
int kktfac_mergerows(kktfac *kk, void *ctx, kktfac_entryfunc fn, const spmat *R, const spmat *C,
                     int withval, int iwlen, int *iw, int rwlen, double *rw);
/* Counting callbacks: count[j] += 1, answer 0.  ctx is the count array,
 * or (kktfac_cntcolp) the address of a pointer to it. */
int kktfac_cntcol(void *ctx, double value, int i, int j);
int kktfac_cntcolp(void *ctx, double value, int i, int j);

/* ---- set-up ---- */

/* The one set-up entry.  ownterm[n] (type 1 only), nq triples
 * (qsubi[k], qsubj[k]) of H's lower pattern, h: extra vectors of the first
 * kind, hp1/hp2: of the second kind (vector k = union of both vectors k),
 * R: m vectors by rows added to A's pattern, dupflag: parallel columns may
 * be merged (type 1), acol: A by columns (n vectors), arow: A by rows (m
 * vectors), out: set to 0.  Unused arguments are passed as NULL.
 *
 * Type 2: when arow is given, acol is rebuilt from it (rows ascending);
 * without acol, the rebuilt copy is the set-up's own and is released before
 * the return.  The factor then holds the pattern of the augmented matrix,
 * its order, the symbolic factorization and the numeric storage.
 *
 * 0; 1 out of memory or a failed step of the factor; 3 an H triple out of
 * range (checked, with the line of kktfac_inqij, before anything is made);
 * 4 a dimension mismatch; 7 the ordering was stopped by the callback; type
 * 1 answers what kktfac_adasetup answers. */
int kktfac_autosetup(kktfac *kk, const int *ownterm, int nq, const int *qsubi, const int *qsubj,
                     const spmat *h, const spmat *hp1, const spmat *hp2, const void *unused9,
                     const spmat *R, const void *unused11, int dupflag, spmat *acol, spmat *arow,
                     const void *unused15, const void *unused16, int *out);
/* Symbolic set-up of the normal equations (type 1): acol (A by columns,
 * required; rewritten so that every column lists its rows in ascending
 * factor position), arow (A by rows, rebuilt from acol; a temporary one
 * when NULL), C (extra vectors over the variables, the first nh of the
 * first kind, or NULL), dupflag (parallel columns may be merged unless
 * ownterm[n] is given; ownterm[j] < 1 puts variable j into class 3) and
 * forcedense[n] (or NULL).  The factor then holds the pattern of A·Aᵀ
 * without the dense columns, its order, the symbolic factorization, the
 * Schur complement of the dense columns, the numeric storage and the chain
 * array (n + nC ints, as aux).  0; 1 out of memory or a failed step; 7
 * the ordering was stopped through the callback.  m = 0: 0, nothing
 * changed. */
int kktfac_adasetup(kktfac *kk, const int *ownterm, spmat *acol, spmat *arow, const spmat *C,
                    int nh, int dupflag, const int *forcedense);
/* ---- numeric phase ----
 *
 * Work of kktfac_numfac (t threads; e = n when nq > 0 and D′ is copied
 * again, see kktfac_numexcess):
 *   type 2: iw >= max(2t(n+m), m+4n) ints, rw >= max(n+2m, t(n+m)) doubles;
 *   types 1, 4: iw >= max(2tm, 2tn, m+2n), rw >= max(tm+n, n+2m) + e.
 * Type 1 lays iw out as colpos[n], collink[n], rowhead[m]; rw as
 * [D′ (n), with H triples] [copy of D or D′ (n)] [forming work].  Both
 * arrays are lent to the factor as its per-thread buffers during the call. */

/* Clears the numeric values: type 1 nothing, 2 the factor's, 4 the LU
 * input.  0; another type is fatal. */
int kktfac_numinit(kktfac *kk);
/* Type 2: clears and enters A (+ R) through kktfac_numinamat, then the H
 * triples (qsubi, qsubj, qval; nq of them) and hdiag[n] (or NULL) on the
 * variable diagonal.  The triples (< n) and acol's rows (< m) are checked
 * first: 3 at the first bad one, nothing entered.  Type 1: clears, 0.
 * The unnamed arguments are not read. */
int kktfac_numautosetup(kktfac *kk, int unused2, const double *hdiag, int nq, const int *qsubi,
                        const int *qsubj, const double *qval, const void *unused8,
                        const void *unused9, const void *unused10, const void *unused11,
                        int unused12, const spmat *R, const void *unused14, const spmat *acol,
                        const spmat *arow, int iwlen, int *iw, int rwlen, double *rw);
/* Adds value at A's entry (i, j), position (n+i, j): 0, or 3 out of range.
 * Type 1 is fatal. */
int kktfac_numinaij(kktfac *kk, int i, int j, double value);
/* kktfac_numinaij for kktfac_mergerows (ctx: the object). */
int kktfac_numinaijcb(void *ctx, double value, int i, int j);
/* Values of A ∪ R (sums where both have an entry).  0, 1, 3 or 4 as
 * kktfac_mergerows; type 1 is fatal. */
int kktfac_numinamat(kktfac *kk, const spmat *R, const spmat *acol, int iwlen, int *iw, int rwlen,
                     double *rw);
/* Numeric factorization.  Type 1: M = A·diag(D′)⁻¹·Aᵀ with D′ = D plus
 * qval[k] at qsubi[k] (W[n]: chain weights used instead of 1/D, or NULL),
 * formed and factored; type 2: the entered matrix; type 4: the LU.  acol
 * after the type-1 set-up (rows in factor order).  0; 1 work too small
 * (only nnumfac changed); 2 the normal-equation factorization failed; 3 a
 * triple's row out of range (type 1); 7 stopped through the callback. */
int kktfac_numfac(kktfac *kk, const int *ownterm, const double *D, const double *W, int nq,
                  const int *qsubi, const int *qsubj, const double *qval, const double *hwgt,
                  const spmat *hmat, const double *xwgt, const spmat *xmat, const spmat *ymat,
                  const void *unused14, const void *unused15, const spmat *acol,
                  const spmat *arow, int iwlen, int *iw, int rwlen, double *rw);
/* The e term of the type-1 real work: n when nq > 0 and the forming
 * copies D′ (no factor yet, a dupchain, or first-kind vectors), else 0. */
int64_t kktfac_numexcess(const kktfac *kk, int nq);
/* Forms and factors the normal equations at D: 0, 2 (factorization
 * failed) or 7 (stopped). */
int kktfac_numadat(kktfac *kk, const double *D, const double *W, const int *ownterm,
                   const spmat *acol, const spmat *arow, const spmat *hmat, const double *hwgt,
                   const spmat *xmat, const spmat *ymat, const double *xwgt, int *rowhead,
                   int *collink, int *colpos, double *work, double *copy);
/* Writes M into the factor's storage (diagonal into its diagonal, the own
 * row slots 0).  copy[n]: D's copy when the forming rewrites the weights.
 * 0. */
int kktfac_formnum(kktfac *kk, const double *D, const double *W, const int *ownterm,
                   const spmat *acol, const spmat *arow, const spmat *hmat, const double *hwgt,
                   const spmat *xmat, const spmat *ymat, const double *xwgt, int *rowhead,
                   int *collink, int *colpos, double *work, double *copy);
/* Values of the factor's dense (Schur) lists: a column j of A scaled by
 * 1/√|d_j| (divide) or √|d_j|, a vector of G as √|g_k|·Σ γ·a_c; the sign
 * of the weight into the slot's wgt.  Nothing without dense columns.
 * With two or more threads, more than 2 slots and work given, the slots
 * are filled on the team: work then holds T times the factor's order of
 * doubles. */
void kktfac_formadat(symface *sf, const spmat *A, const spmat *G, const double *d,
                     const double *g, double *work, int divide);
/* Preparation of the forming: Schur weight split, singletons and chains
 * folded into d[n] (the working weights), the diagonal diag[m] summed,
 * the row lists rowhead[m] / collink[n] and the cursors colpos[n] set;
 * *count = columns left for the fill.  work: m doubles. */
void kktfac_formprep(kktfac *kk, const double *D, const double *W, double *d, const spmat *A,
                     const spmat *hmat, double *diag, int *colpos, int *rowhead, int *collink,
                     double *work, int *count, const int *ownterm);
/* The strict lower triangle of Σ_j a_j·a_jᵀ/d_j into the factor's
 * storage, piece by supernode piece (nothing when nhvec < 0).  map: m ints
 * (the factor's integer work after its first m). */
void kktfac_formfill(kktfac *kk, const double *d, const spmat *A, const spmat *hmat, int *map,
                     int *rowhead, int *collink, int *colpos);
/* First-kind terms Σ_k hw_k·(A·h_k)(A·h_k)ᵀ (hmat: |nhvec| vectors over
 * the columns of A with values, hwgt their weights; a chain's members are
 * formed with their head, dense vectors are left to the Schur part).  With
 * disjoint vectors (nhvec < 0) also every column of A, a vector's own
 * columns (a_j·a_jᵀ/d_j unless ownterm[j] = 0) with it.  No product A·h
 * is formed: each vector waits in the row lists rowhead[m] / collink[n]
 * (cursors colpos[n]) at the next row its columns reach.  With two or
 * more threads, amaxsze > 1000 and n + |nhvec| > 100 the team forms it
 * (pkktfac_formhvec): colpos then starts the integer work of 2·T·n ints
 * and work holds T·m doubles (read only then). */
void kktfac_formhvec(kktfac *kk, const double *d, const spmat *A, const spmat *hmat,
                     const double *hwgt, int *rowhead, int *collink, int *colpos,
                     const int *ownterm, double *work);
/* Second-kind terms Σ_k xw_k·[(A·x_k)(A·y_k)ᵀ + (A·y_k)(A·x_k)ᵀ] over the
 * |nxvec| pairs of xmat, ymat, by the same row lists; on a team
 * (n + |nxvec| > 50, amaxsze > 1000) as kktfac_formhvec. */
void kktfac_formxvec(kktfac *kk, const spmat *A, const spmat *xmat, const spmat *ymat,
                     const double *xwgt, int *rowhead, int *collink, int *colpos, double *work);
/* Terminator of the forming's row lists. */
int kktfac_listend(const kktfac *kk, const spmat *hmat);

/* ---- solves ----
 *
 * With t >= 2 threads the real work rw must hold (t-1)·(n+m) doubles for
 * type 2 and (t-1)·m otherwise (kktfac_getwszet), else the answer is 1 and
 * nothing is done; one thread accepts none.  The unnamed arguments are not
 * read. */

/* x[m] = M⁻¹·b[m] with the factored normal equations (type 1; another
 * type is fatal).  0 or 1. */
int kktfac_adasolve(kktfac *kk, const void *u2, const void *u3, const void *u4, const void *u5,
                    const void *u6, const void *u7, const void *u8, const void *u9,
                    const void *u10, const void *u11, const double *b, double *x, const void *u14,
                    const void *u15, int rwlen, double *rw);
/* X[k] = M⁻¹·B[k] for k < nrhs (m doubles each), blocked.  0 or 1. */
int kktfac_adasolvemul(kktfac *kk, const void *u2, const void *u3, const void *u4,
                       const void *u5, const void *u6, const void *u7, const void *u8,
                       const void *u9, const void *u10, const void *u11, int nrhs,
                       const double *const *B, double **X, const void *u15, const void *u16,
                       int rwlen, double *rw);
/* The KKT system of the object's type; b = (b₁ (n), b₂ (m)), x = (x₁, y).
 * Type 1: [[D′, Jᵀ], [J, 0]]·(x₁, y) = (b₁, b₂) with J = A + R (R by rows,
 * Rc the same by columns or NULL; arow A by rows or NULL) and D′ = D plus
 * the diagonal triples (qsubi, qval); b₂ is overwritten, and b₁ becomes D′
 * when nq > 0.  Type 2: the augmented factor; type 4: the LU.  0, 1, or 3
 * for a triple's row outside 0..n-1 (type 1). */
int kktfac_solve(kktfac *kk, const double *D, int nq, const int *qsubi, const int *qsubj,
                 const double *qval, const spmat *R, const spmat *Rc, const spmat *acol,
                 const spmat *arow, double *b, double *x, const void *u13, const void *u14,
                 int rwlen, double *rw);
/* Column j (factor position) of L: flag 0, or 1 for a replaced pivot, 2
 * for one replaced with the wrong sign beyond pivtol; the pivot, the
 * count, the rows in the caller's numbering and the values.  Every output
 * may be NULL. */
void kktfac_getlcol(kktfac *kk, int j, int *flag, double *pivot, int *count, int *rows,
                    double *values);

/* The extra vectors of the normal equations: *C = h when hp1 or hp2 is
 * absent; otherwise a new matrix (*csub its index array, both the caller's
 * to release) of nvec(h) + nvec(hp1) vectors over n: h's index lists, then
 * per k hp1's vector k followed by the indices only hp2's vector k has,
 * sorted when any were added.  0; 1 out of memory; 4 hp1 and hp2 differ in
 * their numbers of vectors. */
int kktfac_mkextra(kktfac *kk, const spmat *h, const spmat *hp1, const spmat *hp2, spmat **C,
                   int32_t **csub);
/* Type 2: a new factor of order n + m with its pattern store laid out
 * from counts[n+m]; type 1: the existing factor's store laid out from
 * counts (NULL: its current counts); type 4: the LU object.  0 or 1. */
int kktfac_mkfactor(kktfac *kk, const int *counts);
/* Type 2 after the structure is entered: dense-column preparation, the
 * column classes, ordering, symbolic factorization and numeric storage;
 * the arguments of kktfac_autosetup.  0, 1 or 7. */
int kktfac_setup(kktfac *kk, const int *ownterm, int nq, const int *qsubi, const int *qsubj,
                 const spmat *h, const spmat *hp1, const spmat *hp2, const void *unused9,
                 const spmat *R, const void *unused11, int dupflag, spmat *acol, spmat *arow,
                 const void *unused15, const void *unused16, int *out);

/* Ordering classes of the augmented system (lower classes first):
 *   variable j: 0 when acnt[j] + hdeg[j] <= 1; 2 when dense[j] != 0 (dense
 *   may be NULL), hdeg[j] = 0 and acnt[j] >= 20; else 1;
 *   a variable with one nonzero entry in A covers its row.  When the
 *   covered rows number m, or at least m - 100 and more than 99 per cent,
 *   every variable class is at most 1, variables without entries in A get
 *   0, covered constraints 1 and uncovered ones 2; otherwise every
 *   constraint gets 2.
 * acnt[n], hdeg[n]: entries of each column in A and off-diagonal H
 * entries at each variable; cls[n+m] out; covered[m] work (out: 1 for a
 * covered row).  Answers the number of covered rows. */
int kktfac_colclass(int n, int m, const spmat *acol, const int *acnt, const int *hdeg,
                    const int *dense, int *cls, int *covered);

#endif
