/* Task record of one run of the quadratically constrained optimizer.
 *
 * The reduced problem that the presolve leaves is
 *
 *   minimize c'x + cfix   subject to  A x = b,  x in K,
 *
 * with n = ncol columns and m = nrow rows.  The columns come in this
 * order: the cone groups of kind 3 (u·v >= ||w||², from column 0), kind 1
 * (t >= ||w||²), kind 2 (t² >= ||w||²), kind 0 (||w||² <= U²), then the
 * ranged and free columns (x² <= U²), then the columns with one bound
 * (x >= 0).  Within a group the special columns (t, or u and v) come last.
 * The record also carries the presolve state with its log, the factor of
 * A·H·A', the interior-point iterate and its work memory, the parameters,
 * the statistics and the progress callback. */
#ifndef KORVA_QCOPTDIR_QCTASK_H
#define KORVA_QCOPTDIR_QCTASK_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "optimize/optslv.h"
#include "optimize/opttask.h"
#include "qcoptdir/qcprs.h"

struct symface;
struct kktfac;
struct qpqc;
struct qcprs_passes;

/* The reduction passes of the step loop, by their bit in qctask.passmask
 * and their slot in its counters. */
enum {
  QCPRS_PASS_PFOR,
  QCPRS_PASS_DFOR,
  QCPRS_PASS_DUPR,
  QCPRS_PASS_SPARSE,
  QCPRS_PASS_DUPC,
  QCPRS_PASS_ELIM,
  QCPRS_PASS_FINAL,
  QCPRS_NPASS
};
constexpr uint32_t QCPRS_PASS_ALL = (1u << QCPRS_NPASS) - 1;
/* Not a pass: with this bit the eliminator may also pivot on rows that hold
 * block columns (their fill limited); off by default, since the interior
 * point often fails to finish on what is left when they take fill. */
constexpr uint32_t QCPRS_ELIM_BLOCKFILL = 1u << QCPRS_NPASS;

struct qctask {
  /* ---- cone groups of the reduced problem ---- */
  int32_t nqc;                            /* cone groups */
  int32_t ngrp2;                          /* groups of kind 2 */
  int32_t ngrp3;                          /* groups of kind 3 */
  int32_t ngrp0;                          /* groups of kind 0 */
  int32_t ngrp1;                          /* groups of kind 1 */
  int32_t maxgrpsize;                     /* columns of the largest group, 0 without groups */
  int32_t mingrpsize;                     /* columns of the smallest group, 0 without groups */
  int32_t qcend3, qcend1, qcend2, qcend0; /* end columns of the groups of each kind */
  int32_t *qcblkfirst; /* qcblkfirst[nqc]: first column of each group; start of the block
                        * that also holds qcblkqb, qcblksize and qcblkof.  During the
                        * presolve it holds qccol[n]: the block of each column */
  int32_t *qcblkqb;    /* qcblkqb[nqc]: block of the QP-QC record the group stands for */
  int32_t *qcblksize;  /* qcblksize[nqc]: columns of each group */
  int32_t *qcblkof;    /* qcblkof[nblkcol]: group of each group column */
  int32_t nblkcol;     /* columns in groups */
  int32_t nrange;      /* columns with two finite bounds */
  int32_t nfree;       /* free columns */
  int32_t nbound;      /* columns with one bound (shifted to x >= 0) */
  int32_t nsingcol;    /* columns of the reduced A with exactly one entry */
  int32_t ncol;        /* columns of the reduced problem; 0: nothing left to solve */
  int32_t nrow;        /* rows of the reduced problem, the order of A·H·A' */
  int32_t *singcol;    /* singcol[nsingcol]: those columns, increasing; owned */
  struct qpqc *qpqc;   /* the QP-QC record, not owned */
  spmat *a;            /* A by columns (ncol vectors over nrow rows) */
  spmat *at;           /* A by rows */
  double *ubnd;        /* U of every kind-0 group, ranged column and free column */
  double *b;           /* b[nrow]; start of the block that also holds c */
  double *c;           /* c[ncol] */
  double cfix;         /* objective constant collected by the presolve */
  qcprs_state prs;     /* colmap, rowmap, the expanded counts and the log */

  /* ---- factor of A·H·A' ---- */
  symface *symf; /* the factor; the KKT object's own when kkt exists */
  kktfac *kkt;   /* normal-equation factor object, or NULL */

  /* ---- interior point: arrays carved from the work blocks ---- */
  double *hdiag;       /* H[ncol], the diagonal of the scaling; start of the second
                        * work block */
  double *hinv;        /* hinv[ncol]: its reciprocal */
  double *wblk1;       /* the first work block: iterate, residuals, directions */
  double *x, *y, *z;   /* [ncol], [nrow], [ncol]: primal values, row duals, column duals */
  double *wupp;        /* multiplier of each upper constraint ||.||² <= U² */
  double *vgrp;        /* group-side dual values */
  double *lgrp, *sgrp; /* complementary pair of each group of kinds 3, 1, 2 */
  double *fgrp, *hgrp; /* constraint values of the groups at x and at z */
  double *rp, *rd;     /* residuals b - A·x [nrow] and c - A'y - z [ncol] (rd may be
                        * absent) */
  double *dx, *dy, *dz, *dwupp, *dvgrp, *dlgrp, *dsgrp; /* the direction */
  double *rhsr, *rhsq, *rhsk, *rhsg1, *rhsg2;           /* right-hand-side parts of the solve */
  double *xprev, *rpprev;                               /* x and rp before the last step */
  double *wblk3; /* the third work block: the best point, or NULL */
  double *bx, *by, *bz, *bwupp, *bvgrp, *blgrp, *bsgrp; /* its seven arrays */

  /* ---- statistics ---- */
  cputimer tprs;                     /* presolve */
  cputimer telim;                    /* eliminator */
  int32_t nelim;                     /* eliminator calls */
  int32_t nelimrow;                  /* rows the eliminator removed */
  int32_t ndep;                      /* dependency checks */
  int32_t ndeprow;                   /* rows they removed */
  cputimer tsetup;                   /* set-up */
  cputimer tsymfac, tnumfac, tsolve; /* symbolic, numeric factorizations, solves */
  int32_t iter;                      /* interior-point iterations */
  int32_t status; /* 4 while presolve runs; 0 solved, -1 primal infeasible, 1 dual
                   * infeasible, 2 stalled, 3 iteration limit, 5 interrupted */
  int32_t nnza;   /* entries of a */

  /* ---- tolerances ---- */
  double tolpfeas;  /* primal feasibility */
  double toldfeas;  /* dual feasibility */
  double tolrgap;   /* relative gap */
  double tolbnd;    /* bound tolerance of the presolve */
  double tolval;    /* zero values */
  double tolpiv;    /* pivot tolerance of the factor */
  double tolzero;   /* machine epsilon */
  double tolval2;   /* zero values of the interior point */
  double tolnrm;    /* norm threshold of the solve */
  double tollindep; /* linear dependency */
  double tolbnd2;   /* second bound tolerance */

  /* ---- interior point: scalars ---- */
  double pobj, dobj;                      /* primal and dual objective */
  double pfeas;                           /* ||b - A·x|| / max(||b|| + 1, sqrt(||x||) + 1) */
  double prowmin;                         /* smallest prowmax seen by the termination test */
  double prowmax;                         /* largest relative row residual */
  double dfeas;                           /* dual infeasibility */
  double relgap;                          /* |pobj - dobj| / max(|dobj|, 1) */
  double mu;                              /* target complementarity of the last iteration */
  double sigmacap;                        /* cap of the residual centring factor */
  double dfreeres, dfreeresprev;          /* dual residual of the free columns, now and before */
  double pobjprev, pfeasprev, relgapprev; /* before the last step */
  double bpfeas, bdfeas, brelgap, bpobj, bdobj; /* figures of the best point */
  int32_t ncorrect;                             /* interior corrections made */
  int32_t nreset;                               /* rejected or unpromising steps */
  int32_t nincr, nincrprev;                     /* iterations in which pfeas more than doubled */
  int32_t mutargset;                            /* a target complementarity has been chosen */
  int32_t bestsaved;                            /* a best point is stored */
  cputimer tintpnt;                             /* the method */
  double cfix0;                                 /* cfix at the end of the set-up */
  double nrmb, nrmc;                            /* 2-norms of b and c */
  double objbound;                              /* upper bound of c'x over the column bounds */
  int32_t hasobjbound;                          /* objbound is finite */

  /* ---- parameters ---- */
  int32_t l1cache, l2cache; /* data caches, KB */
  int32_t ordmeth;          /* ordering method 0..5 */
  int32_t facstrat;         /* block strategy of the factor */
  int32_t offcol;           /* dense-column threshold, 0 = none */
  double steplen;           /* step-length factor */
  double freebndmin;        /* lower limit of the artificial bound of free columns */
  double stepgrow;          /* growth factor of the interior point */
  double dpar;              /* real parameter of the factor object */
  int32_t maxiter;          /* iteration limit */
  int32_t corrmode;         /* corrector mode */
  int32_t nthreads;         /* threads */
  int32_t reported;         /* progress-report flag of the interior point */
  double cbfreq;            /* seconds between calls of the factorization's break hook */

  /* ---- work of the factorization and the solve ---- */
  int32_t *iwork; /* iwork[niwork] */
  double *rwork;  /* rwork[nrwork + tail]; the tail is rd when present */
  int32_t niwork, nrwork;
  int64_t lwblk1, lwblk2, lwblk3; /* doubles of the three work blocks (wblk3 may be absent) */
  int32_t lrtail;                 /* doubles of rwork's tail (rd), 0 without it */

  const struct qcprs_passes *passes; /* reduction passes of the step loop; NULL: the
                                      * library's */
  uint32_t passmask; /* the passes that run (QCPRS_PASS_* bits, all by default); a pass
                      * left out changes nothing */
  int32_t passcols[QCPRS_NPASS]; /* columns each pass removed */
  int32_t passrows[QCPRS_NPASS]; /* rows each pass removed */
  int32_t passbnds[QCPRS_NPASS]; /* bounds each pass changed on columns it kept */
  /* When set, sees the presolve problem as the step loop starts (stage 0)
   * and once its passes are done (stage 1, before the columns are shifted):
   * a seam for tests that rebuild the reduced problem from the log.  q is
   * the QP-QC record (its block states in part), qcrole[n] the columns'
   * block roles. */
  void (*prshook)(void *handle, int stage, const qcprs_prob *prob, const int32_t *colcnt,
                  const int32_t *rowcnt, const struct qpqc *q, const int32_t *qcrole);
  void *prshandle;
  int32_t breakcode;                  /* last stop answer of the break hook (5, 6, 7), or 0 */

  optprogfunc cbfn; /* progress callback cbfn(cbhandle, code, inf) */
  void *cbhandle;
  optinf *inf; /* the optimizer's information record, or NULL */
  struct memman *memman;
  struct errhdl *errhdl;
};

/* A zeroed record with mm and eh; NULL when out of memory. */
qctask *qctask_make(memman *mm, errhdl *eh);
/* Frees the record with everything it owns; *t becomes NULL.  Nothing for
 * NULL. */
void qctask_free(qctask **t);
/* The parameter fields from the option record, and the callback triple. */
void qctask_putparam(qctask *t, const optpar *par, optinf *inf, optprogfunc cbfn, void *cbhandle);
/* Copies the task's figures into inf (nothing without one); with prsflag
 * the iteration count becomes 0, without it the objectives are copied. */
void qctask_putinfo(qctask *t, int prsflag);

/* The stage between the conversion of the quadratic parts and the
 * interior point: presolve, the symbolic factor of A·H·A', rows renumbered
 * by its order (b, rowmap and A, both orientations sorted), the work
 * memory, callback code 28.  0; 1 out of memory; 12, 18 from the presolve;
 * a stop code (5, 6, 7; status 5). */
int qctask_setup(qctask *t, struct qpqc *q, const optprob *p);
/* The interior point's work blocks (wblk1, hdiag, iwork, rwork with rd as
 * its tail when needed, and the best-point store wblk3 when it can be
 * had) and the factor's numeric storage; lengths in lwblk*, niwork,
 * nrwork, lrtail.  0, or 1 when out of memory (rd absent). */
int qctask_allocwork(qctask *t);

/* The task's contact with the KKT object: its release (with its factor)
 * and its factorization counts and times for the information record. */
void qctask_freekkt(qctask *t);
void qctask_kktinfo(const qctask *t, optinf *inf);

#endif
