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
