/* The information record of one continuous run and the progress function
 * between an optimizer and its driver.
 *
 * The optimizers hand results back only through the solution arrays the
 * driver points them to and through optinf: the termination code, the
 * figures of the last iterate, the sizes of the problem they solved, the
 * presolve, ordering and factorization statistics and the basis
 * identification block.  The driver zeroes the record before a run; an
 * optimizer writes what it knows.  CPU timers are processor milliseconds,
 * wall timers seconds. */
#ifndef KORVA_OPTIMIZE_OPTSLV_H
#define KORVA_OPTIMIZE_OPTSLV_H

#include <cstdint>

#include "basic/prfinf.h"
#include "cpub/timeext.h"
#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "optimize/opttask.h"

/* Progress function of an optimizer: (handle, event, record or NULL).  The
 * events and their records are the driver's (0..3 interior point, 4..7
 * conic and quadratically constrained, 8..14 basis identification, 15..17
 * presolve, 20, 21 primal simplex); a nonzero answer asks the optimizer to
 * stop and becomes its termination code. */
typedef int32_t (*optprogfunc)(void *handle, int32_t event, void *record);

/* Name source of presolve log lines: the name of constraint (kind 0) or
 * variable (kind 1) index, or NULL for none. */
typedef const char *(*optnamefunc)(void *handle, int32_t kind, int32_t index);

/* Number of presolve counters: seven constraint and seven variable classes
 * (all, free, fixed, lower, upper, ranged, nonlinear) and the nonzeros of
 * A, before and after presolve. */
constexpr int OPT_NUMPRSCOUNT = 30;

struct optinf {
  cputimer cputime;          /* whole pipeline or simplex run */
  walltimer walltime;        /* whole pipeline */
  int32_t trmcode;           /* termination code: 0 normal, 1 out of space, 4 iteration
                              * limit, 5 time limit, 6 break, 7 stopped by the host, 8
                              * stalled, 11 evaluation error, 17 objective range, 18
                              * model error, 19..22 basis errors, 23 internal */
  int32_t optran;            /* 1 once the homogeneous optimizer has returned */
  int32_t optcode;           /* the homogeneous optimizer's own termination code */
  int32_t iter;              /* interior-point or simplex iterations */
  int32_t degiter;           /* degenerate simplex iterations */
  cputimer simtime;          /* running simplex time */
  cputimer ipmtime;          /* interior-point time */
  cputimer ipmtime2, ipmtime3; /* two further interior-point timers */
  int32_t prosta, solsta;    /* statuses of the interior-point solve */
  double pobj, dobj, mu;     /* last iterate: objectives and complementarity */
  double pfeas, dfeas;       /* last iterate: primal and dual infeasibility */
  double kapdivtau;          /* last iterate: kappa / tau */
  double siminf;             /* last simplex iterate: infeasibility */
  int32_t dualsolved;        /* 1 when the optimizer solved the dual */
  /* the optimizer's problem */
  int32_t numcon, numvar;    /* rows and columns */
  int32_t numblo, numbup;    /* columns with a finite lower bound; two-sided columns */
  int32_t numbfr;            /* free columns */
  int32_t numcone, numconevar; /* cones and their members */
  /* presolve */
  int32_t prsmade;           /* presolve ran on this problem */
  cputimer prstime, prselitime, prsldptime; /* presolve, eliminator, linear dependencies */
  int32_t prselitries, prselinum;  /* eliminator runs and eliminations */
  int32_t prsldptries, prsldpnum;  /* dependency checks and dependent rows found */
  int32_t prscount[OPT_NUMPRSCOUNT]; /* before: numcon, numcfr, numcfx, numclo, numcup,
                                      * numcra, numcnl, numvar, numvfr, numvfx, numvlo,
                                      * numvup, numvra, numvnl, numnza; then the same
                                      * fifteen after */
  int32_t ipmran;            /* the interior-point optimizer ran */
  /* ordering and factorization */
  int32_t gpused;            /* graph-partitioning order used */
  int32_t facdim;            /* dimension of the factored system */
  int32_t facword0, facword1;
  int64_t numnzaat;          /* nonzeros of A·A' */
  int64_t numfacnz;          /* nonzeros of the factor */
  int32_t offcols;           /* offending (dense) columns */
  int32_t numfac, numslv;    /* factorizations and solves */
  double flops;              /* flops of one factorization */
  int32_t ordword;           /* further ordering figures: one word */
  double orddbl;             /* and one double */
  cputimer ordtime, gpordtime, factime, slvtime;
  /* basis identification */
  int32_t biran, bifail;     /* it ran; its failure code */
  prfinf bi;                 /* its block */
  /* Solutions the road wrote into the task's arrays; only those are
   * marked defined, get statuses and have their duals turned for a
   * maximization. */
  int32_t itrwritten, baswritten;
};

/* ---- primal simplex pipeline (optslv_prisim.cpp) ---- */

struct optpar;
struct optprob;
struct optbassol;
struct lufactor;
struct pivlpprob;
struct pivlpsol;
struct pivlpinf;

/* Record behind the simplex's per-line log function. */
struct optsimlog {
  int32_t prtflag;          /* 1 prints the iteration table to standard output */
  const cputimer *timer;    /* CPU timer started by the run */
  int32_t word;             /* 0 */
  optinf *inf;              /* receives the figures of each line */
  optprogfunc func;         /* progress function, or NULL */
  void *handle;             /* its handle */
};

/* Solves the LP of prob (a view with A by columns in a and by rows in at)
 * by the primal simplex from the start par->warmstart names: 0 the slack
 * basis (with the crash when par->simcrash is set and the first integer
 * work is long enough for it), 1 the basis of the status keys stored in
 * bas.  lu: an LU object of numcon rows and columns kept by the caller,
 * or NULL (one is made for the call); its update threshold is set to
 * par->simrefactorfreq for the run and restored.  Events 20 (no record)
 * and 21 (inf) go to func; a nonzero answer stops the run.  Work pairs
 * (size, array): iw1 max(11m+2, 3m+n)+m, iw2 m+n, rw1 2n, rw2 4m ints
 * and doubles; a shorter pair is replaced by an array of the call.  Out:
 * the basis, keys and values of bas with its statuses, inf's termination
 * code (when nonzero), figures, CPU time and inf->baswritten. */
void opt_prisim(optpar *par, optprob *prob, optbassol *bas, optinf *inf, lufactor *lu,
                void *handle, optprogfunc func, int32_t iwsz1, int32_t *iw1, int32_t iwsz2,
                int32_t *iw2, int32_t rwsz1, double *rw1, int32_t rwsz2, double *rw2);

/* Log function of the simplex (rec: an optsimlog): records the
 * iterations, degenerate iterations, infeasibility and objectives of sinf
 * in rec->inf, prints the line when asked, and answers the progress
 * function's answer to event 21 (0 without one). */
int opt_simlog(void *rec, const pivlpprob *prob, const pivlpsol *sol, const pivlpinf *sinf);

/* Prints the outcome of a run to standard output: nothing at deblev <= 1;
 * the solver, problem and solution status from 2 on; the LU counts and
 * times first from 6 on.  lu may be NULL. */
void opt_simsummary(int deblev, const optinf *inf, const optbassol *bas, const lufactor *lu);

/* Record behind the translator of basis identification's clean-up
 * progress: the progress function to forward to and its handle. */
struct optcbrec {
  optprogfunc func;
  void *handle;
};

/* Clean-up progress kinds 2 (started), 3, 4 (log line) and 5 (finished)
 * become events 10, 9, 12 and 13 for rec's function; other kinds, or no
 * function, answer 0 without a call.  rec: an optcbrec. */
int32_t opt_bievent(void *rec, int32_t kind, void *record);

struct homres;
struct prsstat;

/* The interior-point pipeline of a continuous problem: bound check,
 * presolve on a private copy of A, the prepared problem, the homogeneous
 * optimizer of its kind, basis identification (linear problems, bas given
 * and par->bibasis set), the mapping back, postsolve and the restore of
 * the problem data.  par, p: in (p's data are lent: changed during the run
 * and given back bit for bit); itr: the interior result (out); inf: out,
 * zeroed by the caller; bas: the basic result or NULL; namehandle,
 * namefunc: names for presolve's log lines (may be NULL); func, handle:
 * progress (events 0..3, 15..17), may be NULL; bifunc, bihandle: progress
 * of basis identification (events 8..14).  The outcome is inf->trmcode
 * with the statuses of the results; inf->itrwritten and inf->baswritten
 * say which results hold a solution of this run. */
void opt_ipmslv(optpar *par, optprob *p, optitrsol *itr, optinf *inf, optbassol *bas,
                void *namehandle, optnamefunc namefunc, optprogfunc func, void *handle,
                optprogfunc bifunc, void *bihandle);

/* The callback record that presolve and the homogeneous optimizer are
 * handed by opt_ipmslv. */
struct optipmcb {
  int32_t word0, word1;
  int32_t dualized;    /* 1 when the optimizer solves the dual */
  optinf *inf;
  optprogfunc func;    /* the main progress function or NULL */
  void *handle;
  void *prs;           /* the presolve object or NULL */
  int32_t prstouched;  /* presolve went past its start (the solutions are touched) */
};

/* Presolve progress (handle: optipmcb): event 17 with the statistics
 * copies them into inf first; every event goes on to the main progress
 * function with inf (17) or no record.  Its answer, 0 without one. */
int32_t opt_prscb(void *handle, int32_t event, void *record);
/* Progress of the homogeneous optimizer (handle: optipmcb): the figures
 * of res into inf and event 1, or event 2 (a break poll) for NULL.  Its
 * answer, 0 without a function. */
int opt_intpntcb(void *handle, homres *res);
/* The optimizer's figures into inf; objectives and infeasibilities in the
 * terms of the problem solved (swapped when inf->dualsolved). */
void opt_copyhsinf(optinf *inf, const homres *res);
/* Presolve timers, counts and the thirty counters into inf. */
void opt_copyprsstat(optinf *inf, const prsstat *st);

/* Basis identification on the prepared linear problem
 *
 *   minimize c'x + cfix  subject to  A x = b,  x_j >= 0 (bounded columns),
 *   x_j <= bu_k (the k-th two-sided column), the other columns free,
 *
 * from its interior solution.  Rows and columns are scaled in place to
 * entries of order one (row scale 1/max(1, max_j |a_ij|), column scale
 * 1/sqrt(max_i |a_ij| r_i)) for the run of prf_puriflp and unscaled after.
 * In: m, n, nbnd (columns with a finite bound), nbup (of those the
 * two-sided, the last nbup of bndsub[0 .. nbnd)), nbfr and bndsub[n]
 * (classes as optprep's), c[n], cfix, at (A by rows, or NULL), a (A by
 * columns), b[m], bu[nbup], prosta (the interior problem status), the
 * interior keys isk[n], iskup[nbup], values ix[n], iy[m], dual slacks
 * is[n], isu[nbup] (all unchanged on return up to rounding).  Out: the
 * basis bbasis[m], keys bsk[n], basic values bxb[m], bx[n], by[m];
 * bwork1[n], bwork2[n] are the bound duals handed to the algorithm.
 * bi: the block (result, statuses, figures); bifunc, bihandle: progress
 * (events 8, 14 here, 9, 10, 12, 13 from the clean-up). */
void opt_basind(memman *mm, errhdl *eh, const optpar *par, int dual, int m, int n, int nbnd,
                int nbup, int nbfr, const int32_t *bndsub, double *c, double cfix, spmat *at,
                spmat *a, double *b, double *bu, int prosta, const int32_t *isk,
                const int32_t *iskup, double *ix, double *iy, double *is, double *isu,
                optbasrec *bbasis, int32_t *bsk, double *bxb, double *bx, double *by,
                double *bwork1, double *bwork2, prfinf *bi, optprogfunc bifunc, void *bihandle);

/* Row scale of a row whose largest |a_ij| is r, and column scale of a
 * column whose largest scaled |a_ij| is v (1.0 for v <= 1e-12). */
double opt_birowscale(double r);
double opt_bicolscale(double v);

#endif
