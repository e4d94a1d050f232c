/* The prepared problem of one interior-point run, and the mappings between
 * it and the problem record.
 *
 * Primal form.  From the problem record (optprob, opttask.h) the
 * preparation builds
 *
 *   minimize   c'x' + cfix
 *   subject to A'x' = b,  x' >= 0 on the bounded columns,
 *              x' <= bu on the two-sided ones, the other columns free,
 *
 * with x_j = d_j + x'_j (lower-shifted and free variables) or
 * x_j = d_j - x'_j (reflected variables), fixed variables and free
 * constraints removed, and one slack column s_i >= 0 (s_i <= buc - blc when
 * two-sided) per kept constraint that is not fixed:
 *
 *   sum_j a'_ij x'_j + sigma_i s_i = b_i = v_i - sum_j a_ij d_j,
 *
 * v_i = blc_i, sigma_i = -1 (lower side) or v_i = -buc_i, sigma_i = +1
 * (upper side).  A removed free constraint passes cc_i a_i x into c and
 * cfix; a kept constraint's cc_i moves onto its slack and cfix.
 *
 * Columns: the kept structural columns 0 .. nstruct-1 in variable order,
 * then the slack columns nstruct .. rnumvar-1 in constraint order.  Rows:
 * the kept constraints 0 .. rnumcon-1 in constraint order.
 *
 * Dual form (dual = 1, linear problems only).  The record holds instead,
 * in the same shape, the dual of the problem left by the dual analysis:
 * columns 0 .. drncoly-1 are the multipliers y_i of the kept constraints
 * (bounded by their owners gly/guy: the constraint's type or a column
 * singleton), then two bound-dual columns per ranged constraint still
 * undecided, then one per finite bound of each kept variable; rows
 * 0 .. drnvar-1 are the kept variables (a_j'y + slx_j - sux_j = c'_j),
 * then one per such ranged constraint.  Items the analysis decided carry
 * their status key in the result records already.  The objective is
 * minus the dual objective, so the run's optimum is minus the problem's. */
#ifndef KORVA_OPTIMIZE_OPTDAT_H
#define KORVA_OPTIMIZE_OPTDAT_H

#include <cstdint>

#include "cpub/spmatext.h"
#include "optimize/optdef.h"
#include "optimize/opttask.h"

/* Evaluation table of the nonlinear front end (kinds 3-5); all zero for
 * kinds 1 and 2.  The functions are those of the nonlinear set-up. */
typedef int (*optputxyfunc)(void *handle, const double *y, const double *x);
typedef int (*optevalfunc)(void *handle, double *obj, double *conval, double *grdlag, void *u0,
                           void *u1, int nrw, double *rw);
typedef int (*optevalafunc)(void *handle, double *obj, double *grdobj, double *conval,
                            spmat *jac, int hnz, int32_t *hsubi, int32_t *hsubj, double *hval,
                            int niw, int32_t *iw, int nrw, double *rw);
struct optnleval {
  void *handle;        /* the optprep record */
  optputxyfunc putxy;
  optevalfunc eval;
  optevalafunc evala;
  int32_t maxiwork;    /* integer work that evala needs */
  int32_t maxrwork;    /* real work that evala needs */
};

/* The prepared problem.  "view" marks pointers into the problem record or
 * the interior result, which the record does not own; every other pointer
 * is owned and released by opt_freeprep. */
struct optprep {
  int32_t dual;       /* 1 when the record holds the dual of the problem */
  int32_t rnumcon;    /* rows of the prepared problem */
  int32_t rnumvar;    /* columns: structural, then slack */
  int32_t probtype;   /* kind: OPT_PT_LP ... OPT_PT_GCCP */
  double *c;          /* c[rnumvar]: objective */
  double cfix;        /* objective constant */
  int32_t numfreeobj; /* free constraints with cc != 0 */
  int32_t *slackof;   /* slackof[rnumcon], kinds 3-5: slack column of each one-sided row,
                       * rnumvar for the others */
  optnleval nleval;
  spmat *at;          /* view: A' by rows, the problem record's at */
  spmat *a;           /* view: A' by columns, the problem record's a (owned in the dual form) */
  spmatcmp *acomp;    /* what the compression of a removed */
  int32_t nbnd;       /* columns with a finite bound (x' >= 0) */
  int32_t nbup;       /* of those, the two-sided ones */
  int32_t nbfr;       /* free columns */
  int32_t *bndsub;    /* bndsub[rnumvar]: columns by class: [0, nbnd-nbup) one-sided,
                       * [nbnd-nbup, nbnd) two-sided (the k-th has bound bu[k]),
                       * [nbnd, nbnd+nbfr) free */
  double *b;          /* b[rnumcon]: right-hand side */
  double *bu;         /* bu[nbup]: upper bounds of the two-sided columns */
  int32_t *inew;      /* inew[numcon]: prepared row of each constraint; a removed one is
                       * parked at rnumcon, rnumcon+1, ... (cc != 0) or numcon-1, numcon-2,
                       * ... (cc = 0), each group in constraint order */
  int32_t *iold;      /* iold[numcon]: inverse of inew */
  int32_t *jnew;      /* jnew[numvar]: prepared column of each variable; fixed ones from
                       * nstruct on, in variable order */
  int32_t *jold;      /* jold[numvar]: inverse of jnew */
  int32_t nstruct;    /* kept structural columns */
  /* dual form only */
  int32_t drncoly;    /* y columns 0 .. drncoly-1 */
  int32_t drnvar;     /* variable rows 0 .. drnvar-1 */
  int32_t *gly, *guy; /* [numcon]: owner of the lower (upper) bound of y_i: i itself,
                       * numcon + j (column singleton j), numcon + numvar (none) */
  double *yl, *yu;    /* [numcon]: those bounds (-/+DBL_MAX when none) */
  int32_t numcon, numvar; /* sizes of the problem record */
  double *cc;         /* view: cc[numcon] */
  int32_t *bkx;       /* view: bkx[numvar] */
  double *blx, *bux;  /* view: [numvar] */
  double *yuser;      /* view: the interior result's y[numcon] */
  double *xuser;      /* view: the interior result's xx[numvar]; after preparation the
                       * shift d of every variable */
  double *objscale;   /* objscale[1], kinds 3-5 */
  double *colscale;   /* colscale[nstruct], kinds 3-5 */
  double *rowscale;   /* rowscale[rnumcon], kinds 3-5 */
  /* quadratic and nonlinear data, kinds 2-5 */
  void *nlhandle;     /* view */
  optnlvaluefunc nlvalue;
  int32_t qowner;     /* kind 2: numcon when Q is the objective's, i < numcon when it is the
                       * weighted free constraint i's (its values carry cc_i); numcon+1:
                       * never set up */
  int32_t qorgend;    /* kind 2: end of the objective's triplet range before renumbering */
  int32_t qbeg, qend; /* kind 2: triplet range of Q after renumbering */
  int32_t numnlcon;
  int32_t *nlcon;     /* nlcon[numnlcon]: the nonlinear constraints */
  int32_t *nlpos;     /* nlpos[rnumcon]: position in nlcon, numnlcon when linear */
  int32_t *nlgbeg, *nlgend; /* [numnlcon]: gradient ranges in the Jacobian storage */
  int32_t *qvptr;     /* qvptr[rnumcon + numfreeobj + 2]: lists in qvsub */
  int32_t *qvsub;     /* variables of the quadratic terms per list */
  int32_t qobeg, qoend;     /* views of the problem record's quadratic store */
  int32_t *qcbeg, *qcend, *qsubi, *qsubj;
  double *qval;
  spmat *jac;         /* rnumcon gradients in prepared columns, ascending; vector k has
                       * max(host count, its length) slots, over which the host writes its
                       * raw gradient of a nonlinear row */
  int32_t *jacsub;    /* Jacobian element storage; behind the rows the raw gradients of
                       * the weighted free constraints */
  double *jacval;
  int32_t diagnz;
  int32_t *diagsub;   /* diagsub[diagnz]: columns with a diagonal Hessian entry */
  int32_t hmaxnz;     /* capacity of the Hessian arrays: the pattern, then room for an
                       * evaluation's raw entries */
  int32_t hnz;        /* pattern entries: off-diagonal ones, then the diagnz diagonal ones */
  int32_t *hsubi, *hsubj; /* [hmaxnz]: Hessian pattern, lower triangle */
  double *hval;       /* hval[hmaxnz] */
  /* shifts */
  int32_t numlowshift; /* variables shifted by a nonzero lower bound */
  int32_t numupshift;  /* reflected variables */
  int32_t *shiftsub;   /* [numlowshift + numupshift], kinds 2-5: the lower-shifted
                        * variables, then the reflected ones, each in variable order */
  /* interior result of the prepared problem, filled by the optimizer */
  int32_t *isk;        /* isk[rnumvar]: status keys of the columns */
  int32_t *iskup;      /* iskup[nbup]: status keys of the upper parts */
  double *ix;          /* ix[rnumvar]: x' */
  double *iy;          /* iy[rnumcon]: y */
  double *iyu;         /* iyu[nbup]: multipliers of the upper bounds */
  double *is;          /* is[rnumvar]: dual slacks of the columns */
  double *isu;         /* isu[nbup]: dual slacks of the upper bounds */
  /* basic result of the prepared problem, allocated and filled by the driver */
  optbasrec *bbasis;   /* bbasis[rnumcon]: basis records (kind, column or row) */
  int32_t *bsk;        /* bsk[rnumvar]: status keys */
  double *bxb;         /* bxb[rnumcon]: basic values */
  double *bx;          /* bx[rnumvar]: x' */
  double *by;          /* by[rnumcon]: y */
  double *bwork1, *bwork2; /* [rnumvar] */
  struct memman *memman;
  struct errhdl *errhdl;
};

/* Sets every status key of the given results (either may be NULL) to 0 and
 * marks constraints and variables with two-sided keys whose upper bound
 * lies below lower - presolvetolx as infeasible: problem status 4,
 * solution status 5, their key 6 and both bound duals 1.0; when the
 * interior result is then primal infeasible its other items (and those of
 * a basic result with a nonzero problem status) get keys by their bound
 * keys and zero duals.  Always 0. */
int opt_chkbounds(const optpar *par, const optprob *p, optitrsol *itr, optbassol *bas);

/* Builds *q from p (which must carry a and at): for a linear problem the
 * dual analysis first (par->solveform), which may give the dual form;
 * otherwise the standard form above, with the values of removed items
 * already written into itr (and bas when given), and for a problem that
 * is not linear the quadratic and nonlinear set-up.  p's a and at then hold
 * the prepared matrix until opt_reverse.  0; 1 when memory ran out (*q
 * holds the record as far as built, NULL when the record itself could not
 * be made); 11 a host function failed; 18 a quadratic matrix is not convex
 * as required.  A dual infeasibility found by the analysis is problem
 * status 5 in itr with result 0. */
int opt_prepare(const optpar *par, optprob *p, optitrsol *itr, optbassol *bas, optprep **q);

/* The dual analysis of a linear problem inside opt_prepare: bounds of the
 * multipliers from the constraint types and the column singletons, status
 * keys of the items they decide (written into itr and bas), and, when the
 * dual promises cheaper normal equations or par->solveform is 2, the dual
 * problem in q with q->dual = 1.  Nothing happens for solveform 1.  A dual
 * infeasibility found on the way sets problem status 5 in itr (and bas).
 * 0; 1 when memory ran out (nothing of the dual is left in q). */
int opt_preparedual(const optpar *par, optprob *p, optitrsol *itr, optbassol *bas, optprep *q);

/* The size rules of the dual decision over the primal and dual row counts
 * (pm, dm), the largest counts of their sparse columns (pmax, dmax) and
 * their numbers of dense columns (pden, dden): 1 take the dual, 2 the dual
 * is a candidate for opt_dualkeep, 0 keep the primal form. */
int opt_dualdecide(int64_t pm, int64_t pmax, int64_t pden, int64_t dm, int64_t dmax,
                   int64_t dden);
/* The final test of a candidate, with the nonzero counts of the two normal
 * equations (diagonal included): 1 keep the dual, 0 drop it. */
int opt_dualkeep(int64_t pm, int64_t pmax, int64_t pden, int64_t nnzp, int64_t dm, int64_t dmax,
                 int64_t dden, int64_t nnzd);

/* Results of a dual-form run (q->dual = 1) in the problem's terms: the
 * dual's interior result into itr, its basic result and basis into bas,
 * the basis completed by artificials when short.  opt_getdualbas: 0, or 23
 * when the basis could not be completed (bas is then incomplete). */
void opt_getdualsol(optprob *p, optprep *q, optitrsol *itr);
int opt_getdualbas(optprob *p, optprep *q, optbassol *bas);

/* The quadratic and nonlinear set-up inside opt_prepare for a problem
 * that is not linear (p's a compressed, maps and shifts made): decides
 * q->probtype (2-5), normalizes p's quadratic triples in place and tests
 * their convexity; kind 2 renumbers the one matrix into the prepared
 * columns; kinds 3-5 build the Jacobian storage, the quadratic-variable
 * lists, unit scale vectors, the Hessian pattern and the evaluation
 * table.  0; 1 out of memory; 11 a host function failed; 18 a quadratic
 * matrix is not convex as its constraint requires. */
int opt_nlpsetup(optprob *p, optprep *q, optitrsol *itr);

/* The quadratic part of the Hessian pattern in prepared columns: the
 * triples of the objective, of the nfree weighted free constraints
 * iold[nrow ..] and of the rows iold[0 .. nrow), mapped through jnew
 * (those touching a column >= nstruct left out); diagonal ones set
 * diag[col], off-diagonal ones are appended to I, J (room for cap, *cnt
 * in use), normalized when full and at the end.  iw[3 nstruct] and
 * cw[nstruct] (zero) are work.  0, or 1 when the pattern does not fit. */
int opt_hsparsity(const optprob *p, int nrow, int nfree, const int32_t *iold, int nstruct,
                  const int32_t *jnew, int32_t *diag, int cap, int *cnt, int32_t *I, int32_t *J,
                  int32_t *iw, int32_t *cw);
/* The host's Hessian pattern of the objective and the listed nonlinear
 * constraints behind the *cnt entries present, mapped and normalized
 * like opt_hsparsity.  0 or the host's code. */
int opt_addnlhessp(const optprob *p, const optprep *q, int32_t *diag, int cap, int *cnt,
                   int32_t *I, int32_t *J, int32_t *iw, int32_t *cw);

/* The evaluation table's functions; handle is the prepared record.
 * opt_putxy: the point (y'[rnumcon], x'[rnumvar], either may be NULL) in
 * the problem's terms, into yuser and xuser.
 * opt_eval: objective, constraint values conval[rnumcon] and the gradient
 * of the nonlinear part of the Lagrangian grdlag[rnumvar] (each may be
 * NULL) at that point, in prepared terms; rw[nrw >= numcon + 2 numvar].
 * opt_evala: objective, its gradient grd[rnumvar], conval, the Jacobian
 * values into jac's fixed pattern and the Hessian of the Lagrangian into
 * the values of the fixed pattern (hsubi, hsubj, hval: room for hmaxnz;
 * the pattern's hnz entries in front, hnz0 >= hnz); work of
 * nleval.maxiwork ints and nleval.maxrwork doubles.  0 or the host's
 * code. */
int opt_putxy(void *handle, const double *y, const double *x);
int opt_eval(void *handle, double *obj, double *conval, double *grdlag, void *u0, void *u1,
             int nrw, double *rw);
int opt_evala(void *handle, double *obj, double *grd, double *conval, spmat *jac, int hnz0,
              int32_t *hsubi, int32_t *hsubj, double *hval, int niw, int32_t *iw, int nrw,
              double *rw);

/* Releases everything the record owns and the record; *q becomes NULL. */
void opt_freeprep(optprep **q);

/* Turns the prepared results in q into itr and bas (either may be NULL;
 * itr must be given in the dual form) and restores p's a, at and quadratic
 * triplets.  0; 1 when a work array could not be made (the interior
 * solution status is then 0); otherwise the last answer of the host's
 * value function; in the dual form with bas, 23 when its basis could not
 * be completed. */
int opt_reverse(optprob *p, optprep *q, optitrsol *itr, optbassol *bas);

/* 1/2 x'Qi x of constraint i; 0.0 when p has no per-constraint ranges. */
double opt_qconval(const optprob *p, int i, const double *x);

/* Two steps of opt_prepare for kinds 3-5, each on a prepared record whose
 * scale vectors (objscale, colscale, rowscale) or slackof exist.
 * opt_prepscale: with s = sqrt(max(|b|, |bu|, |c|)) >= 100, divides
 * objscale, b and rowscale by s, multiplies colscale by s, rescales cfix by
 * the new objscale and bu by its column's or row's new scale.
 * opt_prepslackof: slackof[r] = the slack column of every one-sided
 * prepared row r, rnumvar for the others. */
void opt_prepscale(optprep *q);
void opt_prepslackof(const optprob *p, optprep *q);

#endif
