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

#endif
