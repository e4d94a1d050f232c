/* Information record of basis identification.
 *
 * Basis identification turns an interior solution x of a linear problem
 * into a basic one: a crash basis B, primal purification (x moved to a
 * vertex with B x_B = b - N x_N), dual purification (the reduced costs of
 * the nonbasic entries given their signs) and, when the result is not yet
 * optimal, a clean-up by the primal simplex.  The record is owned by the
 * caller and updated in place; the run, time and accumulated fields carry
 * over when the caller reuses it.  Times are processor milliseconds. */
#ifndef KORVA_BASIC_PRFINF_H
#define KORVA_BASIC_PRFINF_H

#include <cstdint>

#include "cpub/timeext.h"
#include "lu/lu.h"

/* One purification side (primal or dual) with the feasibility measures of
 * the basic solution it leaves. */
struct prfphase {
  int32_t iter;          /* iterations of the last call */
  int32_t moves;         /* bound moves of the last call */
  int32_t iteracc;       /* iterations over all calls */
  int32_t movesacc;      /* moves over all calls */
  cputimer time;         /* time of the last call */
  cputimer timeacc;      /* time over all calls */
  double obj;            /* objective of the purified solution */
  int32_t numviol;       /* number of bound violations */
  double maxviol;        /* largest bound violation */
  double sumviol;        /* sum of bound violations */
  double sumres;         /* sum of absolute residuals */
  double maxres;         /* largest absolute residual */
  double sumbas;         /* sum of absolute basic values */
  double sumrhs;         /* sum of absolute right-hand sides (costs on the dual side) */
  double maxrhs;         /* largest absolute right-hand side (cost on the dual side) */
};

/* The simplex clean-up. */
struct prfclean {
  int32_t iter, moves;       /* iterations and bound flips of the last call */
  int32_t iteracc, movesacc; /* the same over all calls */
  cputimer time, timeacc;    /* time of the last call, over all calls */
};

struct prfinf {
  int32_t runs;              /* calls made */
  cputimer time;             /* time of the calls (added per call) */
  cputimer crashtime;        /* start of the last call to the end of its crash */
  cputimer timeacc;          /* accumulated time */
  cputimer crashtimeacc;     /* accumulated crash time */
  int32_t nump, numpb;       /* entries with input key super-basic; of those basic on output */
  int32_t numz, numzb;       /* entries with input key at a bound; of those basic on output */
  int32_t numab;             /* artificials in the final basis list */
  prfphase pri;              /* primal purification and primal measures */
  prfphase dua;              /* dual purification and dual measures */
  prfclean clean;            /* simplex clean-up */
  int32_t result;            /* internal termination code: 0 normal, 1 out of space, ... */
  int32_t prosta, solsta;    /* problem and solution status of the basic solution */
  int32_t cert;              /* 1 when an infeasibility certificate was found */
  int32_t certvt, certj;     /* kind and index of the entry that carries it */
  double certsign;           /* its sign, 1.0 or -1.0 */
  int32_t cliter;            /* clean-up progress: iterations */
  int32_t cldegiter;         /* clean-up progress: degenerate iterations */
  double clobj;              /* clean-up progress: objective */
  double clsumpbi;           /* clean-up progress: sum of primal infeasibilities */
  lustat lu;                 /* statistics of the LU object at the end of the call */
};

#endif
