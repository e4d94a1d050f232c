/* Second primal simplex for
 *
 *   minimize cc'·xc + c'·xx + cfix  subject to  A·xx - xc = 0,
 *            blc <= xc <= buc,  blx <= xx <= bux,
 *
 * sides present by bound key.  Variable k < m is the activity xc[k] (basis
 * column -e_k), m+j the variable xx[j]; m+n is "none".  basidx[m] lists the
 * basic variable of each basis position, xB[m] its value.
 *
 * While some basic value violates a bound by more than tolx the method
 * minimizes the sum of infeasibilities (phase-1 basis costs w in {-1,0,1},
 * B'y = w); afterwards the true costs (B'y = c_B).  Reduced costs:
 * sigma·cc_i + y_i for an activity, sigma·c_j - a_j'y for a variable,
 * sigma = 0 in phase 1 and 1 in phase 2.
 *
 * Nothing is allocated: the caller gives four work arrays sized by
 * simplex_wsze; wzi and wzr are zero on entry and again on return.
 *
 * Status keys: 1 basic, 2 super-basic, 3 at lower, 4 at upper, 5 fixed,
 * 7 free at zero.  prosta: 0 unknown, 1 primal and dual feasible, 2 primal
 * feasible, 4 primal infeasible, 5 dual infeasible.  solsta: 0 unknown,
 * 1 optimal, 2 primal feasible, 5 certificate of primal infeasibility,
 * 6 certificate of dual infeasibility. */
#ifndef KORVA_PIVOT_SIMPLEX_H
#define KORVA_PIVOT_SIMPLEX_H

#include <cstdint>

#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "cpub/timeext.h"
#include "lu/lu.h"

/* Options; the three-entry arrays hold one setting per simplex algorithm,
 * the primal simplex reads entry 1. */
struct simplexpar {
  int32_t optimizer;        /* 0: 0 or 1 run the primal simplex, else fatal */
  int32_t maxiter[3];       /* 10000000: iteration limit */
  int32_t select_method[3]; /* 0: pricing 1 partial, 2 queue, 3 weighted queue; 0 is 2 */
  int32_t hotstart[3];      /* 0: 0 slack basis, 1 the basis in basidx */
  double tolx[3];           /* 1e-6: primal feasibility tolerance */
  double tols[3];           /* 1e-6: reduced-cost tolerance */
  double tolpiv[3];         /* 1e-6: pivot tolerance of the ratio test */
  int32_t deblev;           /* 0: silent; nonzero prints settings and summary */
  int32_t factorlevel;      /* 0: nonzero prints slack insertions */
  int32_t logfreq;          /* progress call every logfreq iterations; 0 none (not defaulted) */
};

struct simplexres {
  int32_t trmcode;  /* 0 normal, 1 out of LU space, 4 iteration limit, 9 instability,
                       12 unbounded while infeasible, or the callback's answer */
  int32_t tottime;  /* processor milliseconds of the run */
  int32_t inftime;  /* milliseconds while no feasible basis was known */
  int32_t iter;
  int32_t infiter;
  int32_t degiter;  /* steps of length at most tolx */
  int32_t bflips;   /* steps that moved the entering variable bound to bound */
  double pobj;
  double sumpbi;    /* sum of the bound violations of the basic values */
  double pobj2;     /* equal to pobj */
};

/* Progress function: code 20 at the start, 21 during the iterations, 22 at
 * the end; a nonzero answer stops the run. */
typedef int (*simplexcbfunc)(void *handle, int code, const simplexres *res);

void simplex_setdefaults(simplexpar *par);
void simplex_wsze(const simplexpar *par, int m, int n, int *wisze, int *wzisze, int *wrsze,
                  int *wzrsze);

/* A by columns, At a transposed copy (overwritten: row i becomes the
 * nonbasic columns of row i).  lu holds m rows and columns.  wtc[m], wtx[n]:
 * pricing weights (method 3). */
void simplex_optimize(memman *mm, errhdl *eh, const simplexpar *par, simplexres *res, int m,
                      int n, double cfix, const double *cc, const double *c, const spmat *A,
                      spmat *At, const int *bkc, const int *bkx, const double *blc,
                      const double *buc, const double *blx, const double *bux, int *prosta,
                      int *solsta, int *skc, int *skx, double *xc, double *xx, double *y,
                      double *slc, double *suc, double *slx, double *sux, int *basidx,
                      double *xB, double *wtc, double *wtx, lufactor *lu, void *cbhandle,
                      simplexcbfunc cbfunc, int wisze, int *wi, int wzisze, int *wzi, int wrsze,
                      double *wr, int wzrsze, double *wzr);

/* Factorizes the basis of basidx; slacks replace the positions without a
 * pivot (their variables become super-basic at xB).  res->trmcode = 1 when
 * the LU object runs out of memory or store.  iw[iwsze >= 11m+2],
 * rw[rwsze >= 2m]. */
void simplex_factor(errhdl *eh, const simplexpar *par, simplexres *res, int m, int n,
                    const spmat *A, int *skc, int *skx, double *xc, double *xx, int *basidx,
                    double *xB, lufactor *lu, int *nart, int iwsze, int *iw, int rwsze,
                    double *rw);
/* xB from the nonbasic values: B·z = xc - A·xx, xB += z.  rw[rwsze >= 2m]. */
void simplex_formxb(errhdl *eh, const simplexpar *par, simplexres *res, int m, int n,
                    const spmat *A, double *xc, double *xx, const int *basidx, double *xB,
                    lufactor *lu, int rwsze, double *rw);
void simplex_putxb(errhdl *eh, int m, const int *basidx, double *xc, double *xx,
                   const double *xB);

#endif
