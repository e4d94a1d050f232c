/* Numeric supernodal factorization of the factor object (kfac/symface.h):
 *
 *   P·M·Pᵀ = L·D·Lᵀ
 *
 * computed in the storage that symface_allocnum laid out and the values
 * loaded into it.  On entry entry 0 of every stored column is 0.0 and
 * diag[c] holds M's diagonal at position c; on return the stored columns
 * hold L (entry 0 = 1.0, the unit diagonal) and diag holds D.
 *
 * The supernodes are visited in order.  A supernode pulls the updates of the
 * earlier ones through update lists (left-looking) or, in variant 1 for the
 * supernodes that are not small, first pulls them and then pushes its own
 * updates into every later supernode and the dense trailing block
 * (right-looking).  The dense trailing block gets the updates of the column
 * groups and is factored last.  Every column ends in chfac_pivot, which
 * never refuses to go on: a pivot that does not pass its tests is shifted,
 * deferred into the Schur set or replaced by a unit column.
 *
 * Column-pointer arrays: one pointer per column of a block, at the column's
 * entry for some row; the steps move the pointers down row by row.  A block
 * whose first column is `first` (1-based) has D entry i at
 * diag[first - 1 + i] and pivot flags at pivflag[first - 1 + i].
 *
 * Integer work of the record during a factorization: iwork (update-list
 * heads and links, 1-based supernode numbers, 0 ends a list), subfree (entry
 * s: row position of supernode s, the rows of its list consumed counting
 * from its first column; entry c + 1: the relative index of column c inside
 * the supernode being processed), iwork3 (index lists), iwork2 (row tags of
 * the right-looking steps, clear outside them).
 *
 * One factorization at a time per object: the work vectors, column-pointer
 * buffers and integer work of the record are its scratch. */
#ifndef KORVA_KFAC_CHFACTOR_H
#define KORVA_KFAC_CHFACTOR_H

#include <cstdint>

#include "kfac/symface.h"
#include "kfac/symschur.h"

/* Status of a numeric factorization stopped by the progress callback. */
constexpr int CHFAC_STOPPED = 5;

/* ---- pivot regularisation ---- */

/* Finishes column j: c[count] is its stored part (c[0] the accumulated
 * update of the diagonal, c[1..] the updated entries below), *dj the
 * matrix diagonal.  The pivot c[0] + *dj (+ 1.0 for PF_EXCL) is accepted,
 * shifted, deferred into the Schur set or replaced; on return *dj is the
 * pivot, c[0] = 1.0 and c[1..] are divided by the pivot, or zero for a
 * replaced column.  PF_REPL of pivflag[j] records a replacement or a shift
 * without a Schur set and is cleared by an accepted pivot.  mode 0: Schur
 * adds through deferfn; 1 (worker threads): through deferparfn.  Returns 1
 * when the column became a unit column, else 0. */
int chfac_pivot(symface *f, double *c, double *dj, int j, int count, int mode);
/* The Schur-set part of chfac_pivot (schur not NULL): may withdraw, shift or
 * defer position j, changing the pivot *p and the working diagonal *d.
 * small: the pivot's zero threshold; tol: pivtolx; s: the spread bound;
 * c0: the accumulated update of the diagonal. */
void chfac_deferpivot(symface *f, int j, double *p, double small, double tol, double s, double *d,
                      int mode, double c0);

/* ---- dense block factorization ----
 *
 * A block of ncol columns and nrow >= ncol rows, stored downward from each
 * column's diagonal (column i holds nrow - i rows).  The pointers cp[ncol]
 * start at the diagonals and end at the first row below the diagonal
 * block. */

/* LDLᵀ of the block: 32-column panels joined by left-looking updates;
 * with more than 190 rows below the diagonal block those rows are done at
 * the end by chfac_rectupd.  Uses work2 and the driver kernels; the
 * driving thread only. */
void chfac_blockfac(symface *f, double **cp, int ncol, int nrow, int first);
/* The same for a worker thread: serial kernels, chfac_pivot in mode 1, the
 * caller's scratch x8[8], p8[8] and work (a 2048-double slice). */
void chfac_blockfac_w(symface *f, double **cp, int ncol, int nrow, int first, double *x8,
                      double **p8, double *work);
/* The nrow rows below a factored diagonal block of ncol columns: cp[ncol]
 * at the first row below the block, d[ncol] the block's D, first the
 * 0-based position of its first column.  Row blocks of 93, column blocks
 * of 8; a replaced column's rows become 0.0.  Scratch x8[8], p8[8]. */
void chfac_rectupd(symface *f, double *const *cp, const double *d, int ncol, int nrow, int first,
                   double *x8, double **p8);
/* Fused step of chfac_rectupd on a full block of 93 rows from row off:
 * dst[t][off+i] -= sum_{u<8} src[u][off+i]·mul[u][t] for t < ntgt (ntgt >=
 * 2), and the 8 sources' rows divided by d[8]. */
void chfac_rectupd93(double *const *src, const double *const *mul, double *const *dst, int off,
                     const double *d, int ntgt);
/* LDLᵀ of the block panel by panel from list {npanel, nsingle, nsmall,
 * widths...}: the first nsingle columns as one block, then the widths (the
 * first nsmall updating the rest with the plain driver, the others with
 * the 16-column one), then the columns left.  d = diag + first - 1.  copy:
 * the pointers are first copied into colptrbuf (cp is then not changed).
 * Runs the progress check between panels. */
void chfac_panelfac(symface *f, double **cp, double *d, int ncol, int nrow, const int32_t *list,
                    int first, int copy);
/* chfac_blockfac on the block (cp first copied into colptrbuf with copy). */
void chfac_denseblk(symface *f, double **cp, int ncol, int nrow, int first, int copy);

/* ---- supernodal update steps ----
 *
 * head: update-list heads (iwork); rowpos: row positions (subfree); idx:
 * index lists (iwork3); map: relative indices by column (subfree + 1);
 * limit: nsparse (rows beyond it never link). */

/* Pulls the updates of the list of single-column supernode J into its
 * column; with factor also its pivot, and links J by its first
 * subscript. */
void chfac_updcol(symface *f, int32_t *head, int J, int32_t *rowpos, int32_t *idx, int32_t *map,
                  int limit, int factor);
/* The same for supernode J of w columns; with factor, J's block is
 * factored by chfac_blockfac when *panelpos < 0, else by chfac_panelfac
 * with the list at spanel + *panelpos, which then moves past it. */
void chfac_updsuper(symface *f, int w, int J, int32_t *head, int32_t *rowpos, int32_t *idx,
                    int32_t *map, int limit, int *panelpos, int factor);
/* Right-looking step of single-column supernode J (variant 1): its pivot,
 * then its update of every later column and of the dense trailing block. */
void chfac_pushcol(symface *f, int J);
/* The same for a multi-column supernode J, factored in the panels of
 * cpanel. */
void chfac_pushsuper(symface *f, int J);
/* Update of the dense trailing block by every column group. */
void chfac_denseupd(symface *f);
/* Sets the stored values of the supernodes with first columns list[count]
 * to 0.0 (an entry >= nsparse: the dense trailing block). */
void chfac_zerosuper(symface *f, int nsparse, int count, const int32_t *list);

/* ---- forward solve of the Schur column lists ----
 *
 * A list (kfac/symschur.h) holds a reach in L; its values become L⁻¹
 * applied to it. */

/* Unit-lower solve of the k-column block c[k] (pointers at the diagonals)
 * on x[0..k): 16-column blocks joined by dchblas_gemv, plain kernels. */
void chfac_lowertri(const double *const *c, double *x, int k);
/* Unit-upper solve with the transpose of that block. */
void chfac_uppertri(const double *const *c, double *x, int k);
/* All m lists in place; w: the solve workspace of the threaded paths. */
void chfac_fwdlists(symface *f, schurcol *lists, double *w, int m);
/* The supernodal part of one list (its positions below nsparse).  map: n
 * ints (written at the list's positions); pos: ints for the longest
 * subscript list; s: doubles of dchblas_gemvscat's work; P: pointers for
 * the widest supernode. */
void chfac_fwdlist(symface *f, schurcol *list, int32_t *map, int32_t *pos, double *s, double **P);
/* The dense-block part of m lists: X[v] at the value of list v's first
 * dense-block position, st[v] that position minus nsparse; P: cap
 * pointers; buf: densesize doubles; coll: m ints.  Chunks of 32 columns,
 * the driver kernels. */
void chfac_fwdlistdense(symface *f, double **X, int m, int cap, const int32_t *st, double **P,
                        double *buf, int32_t *coll);
/* The same for a worker: chunks of 64, plain kernels. */
void chfac_fwdlistdense_w(symface *f, double **X, int m, int cap, const int32_t *st, double **P,
                          double *buf, int32_t *coll);
/* Worker form over full position maps: lists lo..hi (inclusive), list g's
 * map at maps + (g - lo)·n (-1 off the list), through the nodes cols[cnt]
 * (first columns, in solve order; a column at or past nsparse stands for
 * the dense block).  P: maxwidth pointers; s: doubles for the longest
 * subscript list. */
void chfac_fwdlists_w(symface *f, schurcol *lists, int cnt, const int32_t *cols, int lo, int hi,
                      const int32_t *maps, double **P, double *s);

/* ---- driver ---- */

/* Numeric factorization of the loaded values; returns the status, 0 or
 * CHFAC_STOPPED.  With more than one thread the buffers lent by
 * symface_setbuf1 (t·n doubles) and symface_setbuf2 (2·t·n ints) must be
 * there, and the team must not be larger than the one the symbolic
 * factorization and symface_allocnum laid out; otherwise "\n Fatal fault:
 * wrong size buffer parallel" goes to standard error and the process ends
 * (module chfactor, procedure chfac_numfac).  Allocates nothing. */
int chfac_numfac(symface *f);
/* The body: diagspread, the variant, the progress check, tnumfac. */
int chfac_factorize(symface *f);
/* Numeric variant 0 (left-looking) and 1 (mixed); outcome in status. */
void chfac_factor0(symface *f);
void chfac_factor1(symface *f);
/* The supernodal loops of the two variants. */
void chfac_sparse0(symface *f);
void chfac_sparse1(symface *f);
/* Calls the progress callback when more than max(1, whole seconds of
 * cbinterval) seconds of wall time have passed since cbstart; a nonzero
 * answer sets status to CHFAC_STOPPED.  Nothing without a callback or with
 * cbinterval < 0. */
void chfac_chkprogress(symface *f);

/* ---- team of the threaded walks ---- */

/* 1 when the threaded walks of the factorization may run: more than one
 * thread, exactly the team the symbolic factorization scheduled for, and
 * the lent buffers of t·n doubles and 2·t·n ints.  A smaller team or
 * missing buffers leave the serial walks (whose kernel drivers may still
 * thread). */
int chfac_teamok(const symface *f);
/* The same fatal report when the team is larger than the one the pointer
 * arrays and per-thread buffers were laid out for (the solves). */
void chfac_teamcheck(const symface *f, const char *proc);
/* The fatal report of a team larger than the layout's or buffers too
 * small for it (see chfac_numfac); does not return. */
[[noreturn]] void chfac_teamfatal(const symface *f, const char *proc);

/* ---- worker tasks of the threaded factorization ----
 *
 * Scratch of one thread, slices of the record's buffers by thread number
 * t: cp and cp2 (colptrbuf behind its first n slots, m = max(64,
 * maxwidth) pointers each), x (buf1 + t·n, n doubles), idx and map (buf2 +
 * 2t·n and + (2t+1)·n, n ints each; map is zero between uses), dense
 * (work2's per-thread part, at least 2048 doubles). */
struct chfac_scratch {
  double **cp, **cp2;
  double *x;
  int32_t *idx, *map;
  double *dense;
};
/* Thread t's scratch; valid while the record's buffers are in place. */
chfac_scratch chfac_scratchof(symface *f, int t);

/* Factors the supernodes of list[count] (first columns, ascending, children
 * before parents) on the calling worker: each pulls its pending updates,
 * is factored and links itself (task0; task1 pushes the right-looking ones
 * into their ancestors inside the list instead).  An entry >= nsparse is
 * the dense trailing block: the column groups update it and it is
 * factored.  whole: the list is a whole subtree of the tree (no link leaves
 * it); otherwise the last supernode's links go under lock 1. */
void chfac_task0(symface *f, int nsparse, int count, const int32_t *list, chfac_scratch *sc,
                 int whole);
void chfac_task1(symface *f, int nsparse, int count, const int32_t *list, chfac_scratch *sc,
                 int whole);

/* ---- forward substitution L·y = b ----
 *
 * Vectors are in factor order and overwritten.  Nodes of a list are given
 * as ±(first column + 1) of their supernode (the sign is ignored).  w: the
 * caller's workspace of (threads - 1)·n doubles, or NULL; without it, or
 * off the scheduled team, the walks are serial.  Values v with |v| <=
 * 1e-31 leading a supernode or block are skipped by the one-vector walks
 * (a NaN is not skipped). */

/* One vector, the dense trailing block included; adds to tsolve. */
void chfac_fwdsolve(symface *f, double *x, double *w);
/* The supernodal walk; *done = 1 when it also did the dense block. */
void chfac_fwdsuper(symface *f, double *x, double *w, int *done);
/* Unit-lower solve of the k-column block c[k] (pointers at the diagonals)
 * on x[0..k), and the update of the r - k rows below it.  P: 16 pointers
 * of scratch. */
void chfac_fwdblock(double *const *c, double *x, double **P, int k, int r);
/* The forward steps of the cnt nodes of list, in order (gather form). */
void chfac_fwdnodes(symface *f, int cnt, const int32_t *list, double *x);
/* The walk for nvec <= 10 vectors V[nvec]. */
void chfac_fwdsuperm(symface *f, double **V, int nvec, double *w, int *done);
/* chfac_fwdblock for nvec vectors (V[v] at position 0 of the block), no
 * skip; s: scratch of the gemm driver (work2). */
void chfac_fwdblockm(double *const *c, double **V, double **P, int nvec, int k, int r, double *s);
/* chfac_fwdnodes for the two vectors V2[0], V2[1]; the second is gathered
 * into w + (threads - 2)·n. */
void chfac_fwdnodes2(symface *f, int cnt, const int32_t *list, double **V2, double *w);
/* Worker forms: plain kernels, no threaded form. */
void chfac_fwdblock_w(double *const *c, double *x, int k, int r);
/* Forward steps of the nodes cols[cnt] (first columns) for nvec vectors;
 * A[v] (A or an entry may be NULL: the vector itself) collects the updates
 * of rows below each node, and a node first adds its own entries of A[v].
 * P: maxwidth pointers; s: n doubles of scratch. */
void chfac_fwdnodes_w(symface *f, int cnt, const int32_t *cols, double **V, double **A, int nvec,
                      double **P, double *s);
/* x[r-1] += a[r-1] once per tag for the subscript rows r of the nodes on
 * the chain head, next[head], ... (-1 ends it); seen[n] holds the tags. */
void chfac_fwdmerge(symface *f, int head, int tag, const int32_t *next, double *x, const double *a,
                    int32_t *seen);

/* ---- backward substitution Lᵀ·x = z and the solves ---- */

/* Solves L·D·Lᵀ·x = b in place, x in the caller's order (factor order when
 * permuted is set).  With a Schur object its stage replaces the division
 * by D (schursolvefn).  w: (threads - 1)·n doubles or NULL. */
void chfac_solve(symface *f, double *x, double *w);
/* The same for V[nvec], in batches of at most 10 vectors. */
void chfac_solvem(symface *f, double **V, int nvec, double *w);
/* One batch of nvec <= 10 vectors. */
void chfac_solvem_body(symface *f, double **V, int nvec, double *w);
/* Lᵀ·x = z in place, factor order; adds to tsolve. */
void chfac_bwdsolve(symface *f, double *x, double *w);
void chfac_bwdsolvem(symface *f, double **V, int nvec, double *w);
/* Unit-upper solve Lᵀ·x = z of the k-column block c[k]. */
void chfac_bwdblock(double *const *c, double *x, int k);
void chfac_bwdblockm(double *const *c, double **V, int nvec, int k);
/* chfac_bwdblock in 8-column steps with the plain kernels (workers). */
void chfac_bwdtri(double *const *c, double *x, int k);
/* The threaded backward walk over the schedule. */
void chfac_bwdsched(symface *f, double **V, int nvec, double *w);
/* Worker form: the backward steps of cols[cnt-1] .. cols[0] (first
 * columns; nsparse the dense block) for nvec vectors; P: maxwidth
 * pointers, s: n doubles. */
void chfac_bwdnodes_w(symface *f, int cnt, const int32_t *cols, double **V, int nvec, double **P,
                      double *s);

/* Wall clock of the progress checks, seconds. */
typedef double (*chfac_clockfunc)(void);
double chfac_wallclock(void);
/* Replaces the wall clock (NULL: the system clock again). */
void chfac_putwallclock(chfac_clockfunc fn);

#endif
