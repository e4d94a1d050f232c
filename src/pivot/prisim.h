/* Primal simplex method on a linear program in activity form:
 *
 *   minimize cc'·xc + cx'·xx + cfix  subject to  xc = A·xx,
 *            blc <= xc <= buc,  blx <= xx <= bux,
 *
 * the sides present by bound key (lower side for keys 0, 2, 4, 5, 6, 7,
 * upper side for 1, 2, 4, 6, 7).  The basis list holds one entry per row
 * (pivlp.h): slack columns -e_i, structural columns of A and artificials
 * +e_i (bounds 0 and 0).  Variables are numbered 0..m+n-1: k < m is the
 * activity xc[k], m+j the variable xx[j]; m+n is "none".
 *
 * One loop runs both phases: while a basic value violates a bound by more
 * than tolx (solution status 0) it minimizes the sum of infeasibilities
 * with basis costs c1 in {-1, 0, +1}; once none does it uses the true
 * costs (status 2).  Reduced costs: w·cc_i + y_i for an activity and
 * w·cx_j - a_j'·y for a variable, w = 0 in the first phase and 1 after.
 *
 * Status keys: 0 unknown, 1 basic, 2 super-basic, 3 at lower, 4 at upper,
 * 5 fixed, 7 free at zero.  Problem status: 0 unknown, 1 primal and dual
 * feasible, 2 primal feasible, 4 primal infeasible, 5 dual infeasible.
 * Solution status: 0 unknown, 1 optimal, 2 primal feasible, 5 certificate
 * of primal infeasibility, 6 certificate of dual infeasibility.
 *
 * Termination codes: 0 normal (optimum or certificate), 1 out of space in
 * a refactorization, 4 iteration limit, 9 numerical instability, 12 an
 * unbounded direction while infeasible, 17 the objective reached the lower
 * cut, or a nonzero answer of the progress callback. */
#ifndef KORVA_PIVOT_PRISIM_H
#define KORVA_PIVOT_PRISIM_H

#include <cstdint>

#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "cpub/timeext.h"
#include "lu/lu.h"
#include "pivot/pivlp.h"

struct pivlppar {
  int32_t maxiter;      /* 1000000: iteration limit ("max iterations") */
  int32_t haslowercut;  /* 0: nonzero stops when a feasible objective reaches lowercut */
  double lowercut;      /* lower objective cut (no default) */
  int32_t hasuppercut;  /* 0: carried for the caller; no run ends on it */
  double uppercut;      /* upper objective cut (no default) */
  double tolx;          /* 1.0e-8: primal feasibility tolerance */
  double tols;          /* 1.0e-8: dual feasibility (reduced cost) tolerance */
  int32_t allowsb;      /* 0: 1 lets a super-basic enter when nothing prices out */
  double crashtol;      /* 1.0e-12: smallest pivot the simple crash accepts */
  double droptol;       /* 1.0e-12: drop tolerance of the solve with U */
  double pivtol;        /* 1.0e-8: pivot entries at or below it are ignored by the ratio
                           test; 10·pivtol is the pivot-size test */
  int32_t warmstart;    /* 0: statuses and counters reset; else the record's statuses stay */
  int32_t logfreq;      /* 0: progress call every logfreq iterations (0 none) */
  int32_t deblev;       /* 0: debug prints; above 5 every iteration is traced */
  int32_t pricing;      /* 1: largest reduced cost; 3 weighted by rwei and xwei */
};

/* The problem; read only. */
struct pivlpprob {
  int32_t numcon;       /* m */
  int32_t numvar;       /* n */
  const double *cc;     /* cc[m]: costs of the activities; NULL reads as 0 */
  const double *cx;     /* cx[n]: costs of the variables */
  double cfix;          /* objective constant */
  const spmat *arow;    /* A by rows (m vectors over n); required when m > 0 */
  const spmat *acol;    /* A by columns (n vectors over m) */
  const int32_t *bkc;   /* bkc[m]: bound keys of the activities */
  const double *blc;    /* blc[m] */
  const double *buc;    /* buc[m] */
  const int32_t *bkx;   /* bkx[n]: bound keys of the variables */
  const double *blx;    /* blx[n] */
  const double *bux;    /* bux[n] */
};

/* Basis and solution; read and written.  On entry the basis list, the
 * status keys and xc, xx, xb describe the start (nonbasic values sit in
 * xc and xx). */
struct pivlpsol {
  int32_t prosta;
  int32_t solsta;
  basis *bas;           /* bas[m]: the basis list */
  int32_t *skc;         /* skc[m]: status keys of the activities */
  int32_t *skx;         /* skx[n]: status keys of the variables */
  double *xc;           /* xc[m]: activities */
  double *xx;           /* xx[n]: variables */
  double *xb;           /* xb[m]: value of the basic item of each position */
  double *y;            /* y[m]: duals of the constraints */
  double *slc, *suc;    /* [m]: duals of the lower and upper activity bounds */
  double *slx, *sux;    /* [n]: duals of the lower and upper variable bounds */
};

/* Result; the caller zeroes it before a cold start. */
struct pivlpinf {
  int32_t trmcode;
  int32_t cputime;      /* processor milliseconds of the run */
  int32_t iter;         /* passes of the loop, the one declaring a status included */
  int32_t infiter;      /* passes made with solution status 0 */
  int32_t degiter;      /* steps with |theta| <= tolx */
  int32_t bflips;       /* steps that moved the entering variable from bound to bound */
  double pobj;          /* primal objective */
  double pobj2;         /* the same */
  double sumpbi;        /* sum of the bound violations of the basic values */
};

/* Progress function: answers 0 to go on.  Called every logfreq iterations
 * (iteration 0 included), when optimality or infeasibility is declared and
 * once at the end. */
typedef int (*pivlpcbfunc)(void *handle, const pivlpprob *prob, const pivlpsol *sol,
                           const pivlpinf *inf);

/* Writes the defaults into every field but the cut values. */
void pivlp_setdefaults(pivlppar *par);

/* Runs the primal simplex from the basis in sol.  lf has m rows and may
 * hold the factor of that basis already.  rwei[m], xwei[n]: pricing
 * weights, required when pricing is 3 (kept by the method).  Workspaces:
 * iw1[iwsz1 >= max(11m+2, 3m+n) + m], iw2[iwsz2 >= m+n], rw1[rwsz1 >= 2n],
 * rw2[rwsz2 >= 4m]; a shorter one ends the process.  The outcome is in inf
 * and sol. */
void pivlp_primalsimplex(errhdl *eh, const pivlppar *par, const pivlpprob *prob, pivlpsol *sol,
                         pivlpinf *inf, double *rwei, double *xwei, void *cbhandle,
                         pivlpcbfunc cb, lufactor *lf, int iwsz1, int *iw1, int iwsz2, int *iw2,
                         int rwsz1, double *rw1, int rwsz2, double *rw2);

/* Start of a run: resets statuses and counters (warmstart 0), or turns
 * solution status 1 into 2; factors the basis unless lf holds a factor.
 * Sets inf->trmcode (0, or 1 when the factorization ran out of memory). */
void pivlp_initbasis(errhdl *eh, const pivlppar *par, const pivlpprob *prob, pivlpsol *sol,
                     pivlpinf *inf, lufactor *lf, int iwsz1, int *iw1, int rwsz2, double *rw2);

/* The iteration loop, after pivlp_initbasis; timer is the run's start. */
void prisim_solve(errhdl *eh, const pivlppar *par, const pivlpprob *prob, pivlpsol *sol,
                  pivlpinf *inf, double *rwei, double *xwei, const cputimer *timer,
                  void *cbhandle, pivlpcbfunc cb, lufactor *lf, int iwsz1, int *iw1, int iwsz2,
                  int *iw2, int rwsz1, double *rw1, int rwsz2, double *rw2);

/* First-phase costs c1[m] of the basic values xb: -1 below the lower
 * bound, +1 above the upper one (beyond tolx), else 0; the bounds relaxed
 * by pert (0: as given).  The positions with c1 != 0 go to list[] in
 * increasing order; their violations sum to *sumpbi.  Answers their
 * number. */
int pivlp_forminfcost(const pivlppar *par, const pivlpprob *prob, const pivlpsol *sol,
                      double pert, double *sumpbi, int *list, double *c1);

/* Bound duals, the objective and the dual-feasibility test of the basis:
 * slc, suc, slx, sux from y by status key (with the first-phase costs
 * c1[m] on the basic positions for solution status 0 and 5), xb into xc
 * and xx, both objective fields of inf.  *tau: on entry the widest
 * reduced-cost error seen (0 none), on exit the dual tolerance, tols
 * widened to it up to pivlp_taucap.  Answers 1 when no reduced cost
 * violates its sign by more than *tau. */
int pivlp_formsol(const pivlppar *par, const pivlpprob *prob, pivlpsol *sol, pivlpinf *inf,
                  const double *c1, double *tau);
/* The widest dual tolerance: min(sqrt(tols), 1e-5), at least tols. */
double pivlp_taucap(const pivlppar *par);

/* Pricing result: entering and second candidate (m+n when none), their
 * reduced costs and directions (+1 increase, -1 decrease, 0 a super-basic
 * entering without price). */
struct pivlpcand {
  int32_t q, q2;
  double d, d2;
  int32_t dir, dir2;
};

/* Chooses the entering variable among the nonbasic, non-fixed items.
 * y[m] duals, dx[n] reduced costs of the variables.  bland: the first
 * attractive candidate in index order. */
void pivlp_price(errhdl *eh, const pivlppar *par, const pivlpprob *prob, double tau,
                 const pivlpsol *sol, const double *y, const double *dx, const double *rwei,
                 const double *xwei, int bland, pivlpcand *cand);

/* Ratio test result: kind 0 nothing blocks, 1 position r leaves at its
 * lower bound, 2 at its upper bound, 3 the entering variable moves to its
 * lower bound, 4 to its upper bound; theta the signed change of the
 * entering variable; s = c_q - c_B'·alpha with the true costs; sigma =
 * alpha'·alpha; blocked 1 with kind 0 when a bound on the step exists but
 * only basic values already beyond their bounds set it. */
struct pivlpratio {
  int32_t kind;
  int32_t r;
  double theta;
  double s;
  double sigma;
  int32_t blocked;
};

/* Ratio test along the column alpha (by position, nonzeros in list[nz])
 * of the entering variable with cost cq, direction dir, value xq, bound
 * key bkq and bounds blq, buq; the bounds of the basic items relaxed by
 * pert (0: as given).  bland: the smallest exact ratio, ties to the lowest
 * variable index. */
void pivlp_ratiotest(const pivlppar *par, const pivlpprob *prob, const pivlpsol *sol, double cq,
                     int dir, double *alpha, const int *list, int nz, double xq, int bkq,
                     double blq, double buq, double pert, int bland, pivlpratio *res);

/* Moves the entering variable q by theta and the basic values by
 * -theta·alpha, and exchanges the basis entry for kinds 1 and 2. */
void pivlp_updsol(errhdl *eh, const pivlppar *par, const pivlpprob *prob, pivlpsol *sol,
                  pivlpinf *inf, double theta, int q, const double *alpha, const int *list,
                  int nz, int kind, int r);

/* Improves the starting basis in sol: the slacks of equality rows and the
 * artificials give way to structural columns in a triangular pattern
 * (entries |a_ij| > crashtol), the artificials otherwise to their slacks.
 * iw[iwsz >= 5m + 2n + 1] work. */
void lindep_crash(errhdl *eh, const pivlppar *par, const pivlpprob *prob, pivlpsol *sol,
                  int iwsz, int *iw);

#endif
