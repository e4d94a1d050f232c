/* Factor object of a sparse symmetric matrix M of order n, factored many
 * times over with one pattern and changing values:
 *
 *   P·M·Pᵀ = L·D·Lᵀ,   P e_k = e_perm[k],
 *
 * L unit lower triangular (its unit diagonal is not stored), D diagonal.
 * Position k of the factor holds input index perm[k]; iperm[perm[k]] = k.
 *
 * The columns of L before firstdense (1-based) are grouped into supernodes:
 * supernode s spans columns sfirst[s] .. sfirst[s]+swidth[s]-1 (0-based) and
 * every one of its columns holds the rows of the diagonal block below it and
 * the snsub[s] rows ssub[s][0..snsub[s]) (1-based, ascending, factor order)
 * below the block.  Columns firstdense .. n (1-based) form the dense trailing
 * block: its lower triangle is stored full.
 *
 * Phases, in this order: symface_make; column flags and callbacks; the input
 * pattern (entry by entry, column by column or as the pattern of A·Aᵀ); the
 * ordering (symface_order, symface_orderplain or symface_putperm), which
 * renumbers the pattern into factor order; symface_symfac; then the Schur set
 * up, the numeric storage and, per iteration, numeric factorization and
 * solves; last symface_free.
 *
 * Numbering: positions are in factor order; the compressed subscripts in sub
 * are 1-based; supernode numbers, first columns and the input pattern's
 * subscripts are 0-based.
 *
 * Every array comes from the object's memory manager.  An operation that
 * obtains memory reports exhaustion by its result and leaves the object
 * releasable by symface_free. */
#ifndef KORVA_KFAC_SYMFACE_H
#define KORVA_KFAC_SYMFACE_H

#include <cstdint>
#include <cstdio>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "cpub/timeext.h"

struct symface;
struct symschur;

/* Progress function: nonzero asks for a stop. */
typedef int (*symface_cbfunc)(void *handle);
/* Defers factor position j with shift x into the Schur object; 1 taken. */
typedef int (*symface_deferfunc)(symface *f, symschur *s, int j, double x);
/* Builds the lists of the columns deferred without one. */
typedef void (*symface_deferlistfunc)(symface *f, symschur *s);
/* The stored shift of factor position j in the Schur object (0.0 when j is
 * not deferred). */
typedef double (*symface_schurdiagfunc)(const symschur *s, int j);
/* 1 when factor position j is deferred into the Schur object, else 0. */
typedef int (*symface_schurmemfunc)(const symschur *s, int j);
/* The Schur stage of a solve: x[n] (factor order) holds L⁻¹·b on entry and
 * the vector the backward substitution takes on return; divflag 1 divides
 * by D. */
typedef void (*symface_schursolvefunc)(symschur *s, symface *f, double *x, int divflag);

/* Pivot flag bytes (colflag in input order, pivflag in factor order). */
constexpr unsigned char PF_NEG = 0x02;    /* pivot expected negative */
constexpr unsigned char PF_POS = 0x08;    /* sign expectation used by the regularisation */
constexpr unsigned char PF_REPL = 0x10;   /* pivot replaced; column zeroed in later updates */
constexpr unsigned char PF_EXCL = 0x20;   /* column left out: unit diagonal, no entries */
constexpr unsigned char PF_SINGLE = 0x40; /* singleton row */
constexpr unsigned char PF_KKT = 0x80;    /* set with PF_POS by the KKT factorization */

/* Input pattern of the strictly lower triangle, column by column: column j
 * holds cnt[j] row subscripts (0-based, each > j, in the order added) at
 * sub[start[j] ..].  The diagonal is implicit.  After an ordering the store
 * is in factor order, every column ascending, start the exclusive prefix
 * sums of cnt. */
struct symface_pat {
  int32_t n;      /* columns (the order given at creation) */
  int32_t *cnt;   /* cnt[n]: subscripts per column; one block with start */
  int32_t *start; /* start[n]: first position of each column in sub; cnt + n */
  int32_t *sub;   /* sub[size]: row subscripts */
  int64_t cap;    /* capacity of sub in ints, as reported ("nonzeros before factor") */
  int64_t used;   /* subscripts stored so far */
  int64_t size;   /* ints allocated for sub (cap may be set below it) */
};

struct symface {
  /* ---- sizes and numeric state ---- */
  int32_t n;            /* order; set by the symbolic factorization */
  int32_t firstdense;   /* 1-based first column of the dense trailing block; n when
                           no block was chosen (the block is column n alone) */
  int32_t numalloc;     /* 1: the numeric storage is laid out */
  int32_t numextern;    /* 1: the numeric storage lies in a block the caller owns */
  int32_t *dpanel;      /* panels of the dense block: [stored panels, width-1 steps,
                           narrow panels, widths...] */
  int32_t *cpanel;      /* cpanel[nsparse], variant 1: panel width at the panel's
                           first column, 0 elsewhere */
  int32_t *spanel;      /* variant 0: per supernode wider than 1, in supernode order,
                           a list of dpanel's form */
  int32_t nsparse;      /* columns before the dense block, firstdense - 1 */
  int32_t *sub;         /* sub[subsize]: subscripts of all supernodes, 1-based, factor
                           order, supernode after supernode; then free work space */
  double **lcol;        /* lcol[nsparse]: start of each sparse column's values */
  double **ldcol;       /* ldcol[densesize]: start of each dense-block column's values */
  double *lval;         /* start of the values of L inside numblk */
  float **lcolf;        /* single-precision lcol (never laid out: single stays 0) */
  float **ldcolf;       /* single-precision ldcol */
  double *diag;         /* diag[n]: D in factor order */
  float *diagf;         /* single-precision D */
  void *numblk;         /* the numeric block as allocated */
  unsigned char *colflag; /* colflag[n+1]: flag bytes in input order; one block with pivflag */
  unsigned char *pivflag; /* pivflag[n]: flag bytes in factor order, colflag + n + 1 */
  symschur *schur;      /* dense-column Schur object, or NULL */
  int32_t dropall;      /* 1: the next factorization drops every deferred column */

  /* ---- thread schedule (factorization group, then the solve group slv*) ---- */
  int32_t *schlist;     /* tree nodes (first column + 1) by level, leaves first; one
                           block with the other factorization schedule arrays */
  int32_t *schlevcnt;   /* nodes per level */
  int32_t *schlevsel;   /* per level, nodes selected for group-wise processing */
  int32_t *schnode;     /* node lists of the task groups (first columns; the dense
                           block as nsparse) */
  int32_t *schgrp;      /* schgrp[schngrp+1]: start of each task group in schnode */
  int32_t *schcol;      /* tree top by levels: a run's first entry -(node+1), then node+1 */
  int32_t *schthr;      /* group of each thread, then the extra groups, then the rest */
  int32_t *schthrptr;   /* [threads+1]: start of each thread's extra groups */
  int32_t schncol;      /* length of schcol */
  int32_t schngrp;      /* task groups */
  int32_t schnsel;      /* first level of level selection */
  int32_t schnlev;      /* levels of the tree */
  int32_t schnnode;     /* tree nodes */
  int32_t *slvnode, *slvgrp, *slvcol, *slvthr, *slvthrptr; /* the solves' schedule */
  int32_t slvncol, slvngrp, slvfirst;
  int32_t slvown;       /* 1: slvgrp is a block of its own */
  int32_t schok;        /* 1: whole subtrees were assigned to threads */

  /* ---- supernode partition ---- */
  int32_t nsuper;       /* supernodes of the sparse part */
  int32_t *colsuper;    /* colsuper[nsparse]: supernode of each sparse column; one block
                           with sfirst, swidth, snsub, sdense, sflag */
  int32_t *sfirst;      /* sfirst[nsuper]: first column, 0-based */
  int32_t *swidth;      /* swidth[nsuper]: columns */
  int32_t *snsub;       /* snsub[nsuper]: subscripts below the diagonal block */
  int32_t **ssub;       /* ssub[nsuper]: start of each supernode's subscripts in sub */
  int32_t *sdense;      /* sdense[nsuper]: 2 + index of the first subscript in the dense
                           block (2 + snsub when none) */
  int32_t *grpcol;      /* grpcol[ngrpcol]: members of the column groups; one block with
                           grpstart */
  int32_t *grpstart;    /* grpstart[ngrp+1]: grpstart[g+1] = end of group g in grpcol */
  int32_t *sflag;       /* sflag[nsuper]: -(j+1) for a small supernode, (j+1) otherwise,
                           j = index at which the consecutive run of subscripts ending
                           at row n starts (snsub when none) */

  /* ---- timers (CPU milliseconds, accumulated) ---- */
  cputimer tnumfac, tdense, tsparse, tdenseupd, tschur, tsolve;
  cputimer tsymfac;     /* symbolic factorization */
  cputimer torder;      /* ordering */
  cputimer tnd;         /* nested-dissection phase of the ordering */
  cputimer tpattern;    /* building the input pattern (kept by its caller) */
  cputimer tpermute;    /* last renumbering of the input pattern */

  /* ---- statistics ---- */
  int32_t altorder;     /* alternative-order indicator of the ordering */
  int32_t altnzl;       /* entries of L of the alternative order */
  double altflops;      /* flops of the alternative order */
  int64_t nzl;          /* stored entries of L, diagonal and dense block included */
  int64_t nzin;         /* n + pat.cap at the symbolic factorization */
  int32_t densesize;    /* n - nsparse */
  int64_t densenz;      /* densesize·(densesize+1)/2 */
  int32_t nmsup, nmcol; /* supernodes wider than one column, and their columns */
  int32_t ngrpcol;      /* supernodes in column groups */
  int32_t ngrp;         /* column groups */
  int32_t ndense;       /* dense columns handed to the Schur object */

  /* ---- options ---- */
  double tolb;          /* density threshold of the second amalgamation pass and of
                           the dense-block extension */
  double pivtol;        /* pivot tolerance */
  double pivtolx;       /* max(pivtol, 2.2204460492503132e-17), set by the numeric phase */
  double pivtolsqrt;    /* sqrt(pivtolx) */
  int32_t ordmethod;    /* ordering method used */
  int32_t variant;      /* numeric variant 0, 1, or 2 = choose in symface_symfac */
  int32_t single;       /* 1: single-precision storage; always 0 */
  int32_t cache1, cache2; /* cache sizes of the panel model (KB) */
  int32_t cpucode;      /* processor code; 7, 11, 12 change the panel model */
  int32_t packpanel;    /* packed panel factorization; always 0 */
  int32_t denseflag;    /* dense-column handling requested */
  int32_t densemin;     /* dense-column threshold: max(d, 20), or 0 for d = 0 */

  /* ---- symbolic results and work space ---- */
  int64_t nsub;         /* ints of the supernodes' lists in sub (their first entries
                           included, as the column pass counts them) */
  int64_t subsize;      /* ints allocated for sub */
  int32_t maxwidth;     /* max(widest supernode, densesize) */
  int32_t nthreads;     /* threads the symbolic factorization laid the buffers out for */
  double facflops;      /* estimated flops of the numeric factorization */
  double solveflops;    /* 2·nzl */
  double denseflops;    /* (n - nsparse)³/3 */
  double diagspread;    /* set by the numeric factorization */
  int32_t *iwork;       /* iwork[n+1]; one block of 3n+3 ints with iwork2, iwork3 */
  int32_t *iwork2;      /* iwork2[n+1] = iwork + n + 1 */
  int32_t *iwork3;      /* iwork3[n+1] = iwork2 + n + 1 */
  int32_t *subfree;     /* first int behind the supernodes' subscripts in sub; the rest of
                           sub (at least n + 2 ints) is integer work space */
  double **colptrbuf;   /* column-pointer arrays: n slots, then two arrays of
                           max(64, widest supernode, densesize) per thread, then
                           128 slots; behind ldcol */
  float **colptrbuff;   /* single-precision twin (never laid out) */
  double *work;         /* work[n] inside the numeric block */
  double *work2;        /* per-thread work inside the numeric block */
  float *workf, *workf2;
  int32_t borrowed;     /* 1: sub and the integer work lie in a caller's buffer */
  int32_t *buf2;        /* second per-thread buffer (caller's), buf2size ints */
  int32_t buf2size;
  double *buf1;         /* first per-thread buffer (caller's), buf1size doubles */
  int32_t buf1size;
  int32_t thrbufsize;   /* per-thread buffer size times threads */

  /* ---- input pattern, permutation, progress, links ---- */
  symface_pat pat;
  int32_t ordnz;        /* entries of L predicted by the ordering */
  double ordflops;      /* flops predicted by the ordering */
  int32_t permuted;     /* 1: right-hand sides come in factor order */
  int32_t *perm;        /* perm[n]: input index at position k; one block with iperm */
  int32_t *iperm;       /* iperm[n]: position of input index i; perm + n */
  double cbinterval;    /* progress interval in seconds */
  void *cbhandle;       /* handed to cbfunc */
  symface_cbfunc cbfunc; /* progress callback; nonzero stops the numeric factorization */
  double cbstart;       /* wall time of the last progress call */
  int32_t status;       /* numeric factorization: 0, or 5 when stopped */
  FILE *logfile;        /* log stream (borrowed) */
  void *aux;            /* the caller's pointer (borrowed, never released) */
  int32_t aux2;         /* the caller's int */
  int32_t nschurcol;    /* Schur columns kept from the second matrix */
  struct memman *mm;    /* borrowed */
  struct errhdl *errhdl; /* borrowed */
  symface_deferfunc deferfn;       /* defers a failing pivot into the Schur object */
  symface_deferlistfunc deferlist; /* builds the lists of deferred columns */
  symface_deferfunc deferparfn;    /* deferfn for worker threads: the whole add under
                                      lock 0 of the pool */
  symface_schurdiagfunc schurdiagfn; /* stored shift of a position (NULL: 0.0) */
  symface_schurmemfunc schurmemfn;   /* membership of a position (NULL: none) */
  symface_schursolvefunc schursolvefn; /* replaces the division by D in the solves
                                          when schur is set (NULL: divide) */
};

/* ---- object ---- */

/* A new object of order n (input pattern of n columns, identity
 * permutation, zero flags), or NULL when memory runs out.  pivtol: pivot
 * tolerance; tola: accepted, no effect here; tolb: density threshold of the
 * second amalgamation pass; variant 0, 1 or 2 (choose); cache1, cache2 and
 * cpucode feed the panel model; denseflag: dense columns requested; d: dense
 * threshold (densemin = max(d, 20), 0 for d = 0). */
symface *symface_make(double pivtol, double tola, double tolb, int variant, int cache1,
                      int cache2, int cpucode, int denseflag, int d, int n, FILE *logfile,
                      memman *mm, errhdl *eh);
/* Releases everything the object owns and the object; *f becomes NULL.
 * Nothing for a NULL pointer or object; aux and the lent buffers stay. */
void symface_free(symface **f);
/* Releases the numeric storage unless it is the caller's; numalloc = 0. */
void symface_freenum(symface *f);
/* Releases the input pattern store (sub, then the cnt/start block). */
void symface_freepat(symface_pat *pat, symface *f);
/* iwork, iwork2, iwork3 of n+1 ints each in one block (released first when
 * held and not borrowed); 1, or 0 when out of memory. */
int symface_allociwork(symface *f, int n);

/* ---- accessors ---- */

int32_t *symface_getperm(const symface *f);
int32_t *symface_getiperm(const symface *f);
int symface_isnumalloc(const symface *f);
/* colflag[j] = bits for 0 <= j < pat.n, else nothing. */
void symface_putcolflag(symface *f, int j, int bits);
void symface_orcolflag(symface *f, int j, int bits);
/* Flag bytes, sign-extended; j must be a valid column or position. */
int symface_getcolflag(const symface *f, int j);
int symface_getpivflag(const symface *f, int j);
void *symface_getdiag(const symface *f);
void *symface_getwork(const symface *f);
double symface_getsolveflops(const symface *f);
double symface_getfacflops(const symface *f);
int64_t symface_getnzl(const symface *f);
int symface_getndense(const symface *f);
/* Entries of all lists of the Schur object, dense and deferred; 0 without
 * one. */
int64_t symface_getdensenz(const symface *f);
int symface_getdensesize(const symface *f);
int64_t symface_getnzin(const symface *f);
int64_t symface_getnsub(const symface *f);
/* a = nmsup, b = nmcol, c = ngrp, d = ngrpcol. */
void symface_getsymcount(const symface *f, int *a, int *b, int *c, int *d);
int32_t *symface_getiwork(const symface *f);
double **symface_getcolptrbuf(const symface *f);
void symface_setaux(symface *f, void *p);
void *symface_getaux(const symface *f);
void symface_setaux2(symface *f, int v);
int symface_getaux2(const symface *f);
/* Lends the per-thread buffers (doubles, ints). */
void symface_setbuf1(symface *f, double *p, int size);
void symface_setbuf2(symface *f, int32_t *p, int size);
void symface_setdouble(symface *f);
int symface_issingle(const symface *f);
void symface_setpermuted(symface *f, int flag);
int symface_ispermuted(const symface *f);
void symface_setcallback(symface *f, double interval, void *handle, symface_cbfunc fn);
/* Each output that is not NULL receives its field. */
void symface_getordinfo(const symface *f, int *torder, int *tnd, int *altorder, int *altnzl,
                        double *altflops);
/* Stores altorder and altnzl when nonzero, altflops when != 0.0. */
void symface_setordinfo(symface *f, int altorder, int altnzl, double altflops);
void symface_setdropall(symface *f);

/* ---- input pattern store ---- */

/* Lays out start as the running sums of counts[n] (then every cnt is 0 and
 * used 0) or, with counts NULL, of cnt (kept; used = their sum); releases
 * the old store and allocates a zeroed one of total + 1 ints (cap = total +
 * 1).  0, or 1 when memory runs out or the total does not fit an int (the
 * store is then NULL, cap 0). */
int symface_patstarts(symface *f, const int *counts);
/* A new zeroed store of entries + 1 ints (cap = entries + 1, used = 0),
 * the old one released; cnt and start stay.  0, or 1 (store NULL). */
int symface_patalloc(symface *f, int64_t entries);
/* Adds entry (i, j) of the symmetric matrix under column min(i, j).  0
 * (also for a diagonal entry, stored nowhere, and an out-of-range diagonal
 * entry); 2 for an off-diagonal entry with an index outside 0..n-1; 1 when
 * the column has filled the room its layout gives it (store unchanged).
 * Duplicates are stored twice. */
int symface_addsub(symface *f, int i, int j);
/* Sets column j to rows[count] (each in j+1..n-1), appended at the end of
 * the store, which grows by 10·count + 2n ints when full.  0; 1 when the
 * store cannot grow or would pass an int (unchanged); 2 for j outside
 * 0..n-1, count < 0 or a row out of range (nothing changed). */
int symface_putcolsub(symface *f, int j, int count, const int *rows);
/* Sets column j to rows[count] at the position the layout gives it.  A
 * column outside 0..n-1, a negative count or one beyond the column's room
 * is fatal (module symface, procedure inasub2, line 0, " fault  index or
 * asze").  Returns 0.  Safe to call from worker threads for distinct j. */
int inasub2(symface *f, int j, int count, const int *rows);
/* cnt[j] = count (j outside 0..n-1 is ignored). */
void symface_setpatcnt(symface *f, int count, int j);
/* Column j of the renumbered store in input numbering, diagonal first:
 * out[0] = perm[j], out[1..] = perm of each subscript, *count = cnt[j] + 1;
 * *count = 0 for j out of range or an excluded (PF_EXCL) input column.
 * out: cnt[j] + 1 ints.  Returns out. */
int *symface_getpatcol(const symface *f, int j, int *count, int *out);

/* ---- the pattern of A·Aᵀ ----
 *
 * A (m rows, c columns, every column's rows strictly ascending), its
 * row-wise copy At (or NULL) and the optional B, whose column k lists
 * columns of A whose union is the merged column k.  Column col of A is left
 * out when it has fewer than 2 entries, slot[col] >= 0 (slot may be NULL),
 * useexcl and excl[col] != 0, or, with B, member[col] != 0; merged column k
 * is left out by slot/excl entry c + k and identifies itself as its first
 * listed column (mergedbyfirst) or as c + k.  Row r of the pattern is
 * stored as column r of the store (pat.n must be m).
 *
 * Work (the caller's): head[m], next[c + c2], pos[c], seen[m] (zero on entry
 * and on return), list[m].  With T = kopenmp_numthreads() > 1, At given and
 * no B, the threaded passes take over: pos must then hold T·c ints, seen
 * and list T·m, next at least c. */

/* Strictly lower entries of A·Aᵀ; with storecnt, cnt[r] = row r's count;
 * solecnt[c] (or NULL) receives the entries each column of A alone
 * produces (a merged column counts under its first listed column when it
 * identifies as that column, else nowhere). */
int64_t symface_aatcount(symface *f, const spmat *A, const spmat *At, const spmat *B,
                         int *solecnt, int *pos, int *next, int *head, int *seen,
                         const int *slot, int *list, int mergedbyfirst, int storecnt,
                         int useexcl, const int *excl, const int *member);
/* Writes the pattern into the store laid out from those counts
 * (symface_patstarts(f, NULL)), each column unsorted; returns the entries
 * written. */
int64_t symface_aatpattern(symface *f, const spmat *A, const spmat *At, const spmat *B,
                           int *head, int *next, int *pos, int *list, const int *slot, int *seen,
                           int useexcl, int mergedbyfirst, const int *excl, const int *member);

/* ---- duplicate and dense columns ----
 *
 * Both run before the pattern of A·Aᵀ is built, so that the columns they
 * find stay out of it. */

/* Duplicate map of the n columns of a (rows in 0..m-1, strictly ascending
 * in each column).  On entry map[j] = 0 selects column j; any other value
 * leaves it out.  On return a column alone in its class (or left out, or
 * empty) holds -(j+1); the head of a class holds -(d+1) for its next
 * member d, every other member d+1 for its next member, the last 0.
 * Pattern classes: equal row sets, head the smallest column, the chain
 * ascending.  values: within a pattern class, columns proportional within
 * tol (a column without a finite key v[1]/v[0] stands alone).  work: 3n
 * ints (values only).  Result: pattern mode n minus the classes among the
 * examined columns; value mode 0 when every column is alone, else
 * positive.  Out of memory: 0 with every column alone. */
int symface_dupcols(const spmat *a, int n, int m, int *map, int *work, int values, double tol,
                    memman *mm);

/* Dense columns of A (n = its columns, m rows) and of the merged columns
 * of grp (ng columns listing columns of A; their entries of dup and dflag
 * are n + k).  rowcnt, rowsing, rowhit: m ints each, out (row counts, then
 * 1 for a kept row and 0 for a dense one; singleton rows; candidate hits of
 * each kept row).  dup[n+ng] (or NULL): a duplicate map as symface_dupcols
 * writes it, the merged part numbered from 0; duplicates are left out.
 * weight[n] (or NULL), sel[n] (or NULL): the caller's column weights and
 * kinds.  wlimit: weight limit of the refinement.  dflag[n+ng]: on entry
 * below 2 undecided (reset to 0), 4 undecided, other values the caller's;
 * on return 1 for a dense column, 0 for one found not dense.  force[n] (or
 * NULL): nonzero makes a column dense.  thr: least kept count of a dense
 * column; negative: densemin; 0: no detection (the row pass runs).  Every
 * column of A with a single entry in row r sets PF_SINGLE of colflag[r]
 * (colflag[n + r] with aug) when that lies below pat.n.  Returns the dense
 * columns of A plus the dense merged columns; 0 for thr resolving to 0. */
int symface_densecols(symface *f, const spmat *a, const spmat *grp, int m, int ng, int *rowcnt,
                      int *rowsing, int *rowhit, int aug, const int *dup, const int *weight,
                      const int *sel, int64_t wlimit, int *dflag, const int *force, int thr);
/* Selection by weight[n] with a cut read off the weights' distribution;
 * the other arguments as for symface_densecols.  0 at once when weight is
 * NULL or densemin is 0. */
int symface_densesel(symface *f, const spmat *a, const spmat *grp, int m, int ng, int *rowcnt,
                     int *rowsing, int *rowhit, const int *dup, const int *weight, const int *sel,
                     int *dflag, const int *force);

/* ---- ordering ----
 *
 * The store must hold the pattern in input numbering; each operation ends
 * by renumbering it into factor order.  The orderings see each edge once:
 * repeated subscripts stay in the store but not in what is ordered. */

/* Orders by method: 0, 4 nested dissection (fill 3; with given and
 * usegiven, from that order with the estimates *nnz, *flops), 1 minimum
 * local fill, 2 minimum fill, 3 nested dissection (fill 2), 5 natural, any
 * other keeps the permutation held.  a, askip, aslot: A, its dense flags and
 * duplicate map for the minimum-fill elements (each may be NULL).  work:
 * pat.n ints.  *nnz, *flops receive ordnz and ordflops, or 0 and 0.0 when
 * the result is nonzero.  Result 0; 1 out of memory or failed minimum
 * fill; 5 stopped by the callback; 2 a given order that is no permutation
 * or a store whose columns pass its end; another code of the dissection. */
int symface_order(symface *f, int method, int *work, const spmat *a, const int *askip,
                  const int *aslot, int *nnz, double *flops, const int *given, int usegiven,
                  double interval, void *cbhandle, symface_cbfunc cbfunc);
/* Orders with node priority classes[n]: 0 nested dissection (fill 3), 1
 * priority minimum degree (classes in 0..n-1), other minimum fill.
 * renumber 0: perm and iperm are set, the store is left as it is.
 * Results as symface_order (a failing ordering's code passed on). */
int symface_orderplain(symface *f, int method, int *work, const int *classes, int renumber,
                       double interval, void *cbhandle, symface_cbfunc cbfunc);
/* Installs order[n] as perm and renumbers.  0; 1 out of memory; 2 order is
 * not a permutation (nothing changed) or the store is inconsistent. */
int symface_putperm(symface *f, const int *order, int *work);
/* Renumbers the store: new position k holds current column order[k],
 * inverse[order[k]] = k; every column ends ascending, start = prefix sums.
 * work: n ints.  0; 1 out of memory; 2 a column passes the store's end
 * (pattern unchanged either way).  tpermute = its time. */
int symface_renumpat(symface *f, int *work, const int *order, const int *inverse);

/* ---- symbolic factorization ---- */

/* Supernodes, subscripts, dense trailing block, variant, panels, column
 * groups and flop estimates from the renumbered pattern of n = pat.n
 * columns.  dropinput: release the pattern once the structure is known;
 * allocnum: lay out the numeric storage at the end (symface_allocnum; its
 * failure gives 0); reorder: heavy-child-last
 * postorder between two column passes (with dropinput also the in-block row
 * order).  A second call frees the first one's arrays.  1 on success; 0 when
 * memory runs out, the pattern is gone or n differs from pat.n. */
int symface_symfac(symface *f, int n, int dropinput, int allocnum, int reorder);

/* ---- numeric storage ----
 *
 * Stored part of column c of L, entry 0 at the diagonal position (its value
 * lives in diag[c]): a sparse column (c < nsparse) of supernode s holds the
 * rows c .. sfirst[s]+swidth[s]-1, len1 = sfirst[s]+swidth[s]-c entries,
 * then the snsub[s] rows of ssub[s]; it starts at lcol[c].  Column c of the
 * dense block holds the rows c .. n-1 from ldcol[c - nsparse].  The lengths
 * add up to nzl.
 *
 * The numeric block, 64-byte aligned at base: work2 (thrbufsize doubles,
 * the per-thread buffers of the dense kernels), work (n), diag (n), the
 * values of L (nzl) and 8 spare doubles.  Columns lie supernode after
 * supernode in plain order; with a thread schedule and more than one thread
 * the columns of each thread's task groups lie together, in the order the
 * thread visits them, then the rest in supernode order. */

/* Doubles of the per-thread buffer by processor code: 8192 for 11 and 12,
 * 4096 for 7, else 2048. */
int symface_thrbufper(int cpucode);
/* Sets thrbufsize (per-thread size times kopenmp_numthreads()) and, unless
 * the storage is laid out already, lays it out zeroed.  1; 0 when memory
 * runs out (diag NULL, numalloc 0) or no symbolic factor exists. */
int symface_allocnum(symface *f);
/* Sets the values of L and D to 0.0. */
void symface_zeronum(symface *f);
/* diag[iperm[i]] += x; i an input index.  An index outside 0..n-1 is fatal
 * as for insLij (procedure symface_adddiag). */
void symface_adddiag(symface *f, int i, double x);
/* Adds x to the entry of L (or D) at input indices (i, j), either order;
 * nothing for an excluded (PF_EXCL) column.  An index outside 0..n-1 or an
 * entry outside the structure of L prints "\n rownum=%u is not in colnum=%u
 * in the L" on standard output and is fatal (module symface, procedure
 * insLij, line 0, " fault index"). */
void insLij(symface *f, int i, int j, double x);
/* Stores w[n] (factor order) as column j: diag[j] = w[j] (1.0 for an
 * excluded column), the stored entries from w; every position of w that the
 * column covers is set to 0.0. */
void symface_putcol(symface *f, int j, double *w);
/* Column j: *d = diag[j], *count = its length, rows[count] its row
 * positions, vals[count] its values; each output may be NULL. */
void symface_getcol(const symface *f, int j, double *d, int *count, int *rows, double *vals);
/* The shape of column j: *total entries, the first *len1 in the diagonal
 * block (n - j both for a dense-block column), the rest at the 1-based
 * subscripts *sub (NULL for a dense-block column). */
void symface_colshape(const symface *f, int j, int *total, int *len1, const int32_t **sub);
/* map[r] = e (map[perm[r]] with inputorder) for entry e of column j at row
 * r; *start = the column's first entry, *total its length, *len1 its part in
 * the diagonal block (n - j for a dense-block column).  Other entries of map
 * are not written.  Only reads the object. */
void symface_colmap(const symface *f, int j, int *map, double **start, int *total, int *len1,
                    int inputorder);
/* *start = the first entry of column j's stored part.  Only reads. */
void symface_colptr(const symface *f, int j, double **start);

/* ---- dense-block column groups and in-block row order ---- */

/* Groups the nitem lists lists[i][0..lens[i]) (ascending, values below
 * vmax) of the supernodes items[i] into runs of identical lists: grpcol
 * receives the supernodes ordered by (length, lists lexicographically,
 * supernode), grpstart[ngrp+1] the run ends.  *grpcol is one block holding
 * grpcol[nitem] and then grpstart.  1, or 0 out of memory (*grpcol NULL). */
int symface_colgroups(int nitem, const int *items, const int *const *lists, const int *lens,
                      int vmax, memman *mm, int32_t **grpcol, int32_t **grpstart, int *ngrp);

/* Item of the in-block ordering, compared by key, size, weight, last;
 * first (not compared) is the index of its first subscript in the block. */
struct symface_item {
  int32_t key, size, last, first;
  int64_t weight;
};

/* qsort comparators: ints ascending, doubles ascending, items, doubles
 * descending. */
int symface_cmpint(const void *a, const void *b);
int symface_cmpdbl(const void *a, const void *b);
int symface_cmpitem(const void *a, const void *b);
int symface_cmpdbldesc(const void *a, const void *b);

#endif
