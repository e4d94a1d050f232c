/* Homogeneous method for convex nonlinear problems
 *
 *   minimize c'x + f(x) + cfix  subject to  A x + g(x) = b,  x_j >= 0 (listed),
 *                                           x_j + xu_k = u_k (upper-bounded j = j_k),
 *
 * with f and g convex where they must be (g = 0 for kind 4) and their
 * values and derivatives from the prepared problem's evaluation table.
 * The functions are evaluated at xbar = x/tau, ybar = y/tau; with J the
 * Jacobian of g and H the Hessian of the Lagrangian f - ybar'g (triples
 * hnum, hsub1, hsub2, hval of the record), the residuals are
 *
 *   rp = tau (b - g(xbar)) - A x,   rb_k = tau u_k - x_j - xu_k,
 *   rd = s - tau (c + grad f(xbar) - J'ybar) + A'y (+ yu on the rows j_k),
 *   rg = kappa + c'x + x'(grad f(xbar) - J'ybar) + y'g(xbar) - b'y - u'yu.
 *
 * Each iteration factors the Newton system with M = A + J once, solves it
 * for the tau column, a predictor and a corrector, and moves by a line
 * search whose trial points are evaluated. */
#ifndef KORVA_HOMO_HOMNL_H
#define KORVA_HOMO_HOMNL_H

#include "homo/homqp.h"

/* Evaluates values, gradients, Jacobian and Hessian at (xbar, ybar) and
 * forms gvec = grad f + c - H xbar, hvec = -(grad f + c + H xbar), for
 * kinds 3 and 5 bvec = b - g + J xbar, and fx, xhx, cfxy, xgla; colbuf[n]
 * leaves with grad f - J'ybar, rowbuf[m] with g(xbar).  The evaluation's
 * code goes to trmcode (nothing after it is computed on failure). */
void hom_setyx(homlp *hl, double *colbuf, double *rowbuf, int isz, int32_t *iwork, int rsz,
               double *rwork);

/* The tau column (p[n], pu[nupp], q[m], qu[nupp]) of this iteration's
 * factor and its gap row *pi.  work: rsz >= 2(m + n) + the KKT solve's. */
void hom_solvetau(homlp *hl, const double *D, const double *Hdinv, const double *DU, double *pi,
                  double *p, double *pu, double *q, double *qu, int isz, int32_t *iwork,
                  int rsz, double *rwork);

/* The direction for weight eta: on entry ds[n] holds the targets rc of the
 * listed columns, dsu[nupp] those of the upper slacks and *dkappa rk; on
 * return all eight parts are set.  diagg, rp[m], rd[n], rg are the
 * iteration's, pi and (p, pu, q, qu) the tau column.  work: rsz >= n +
 * hom_solvetau's.  Returns 1. */
int hom_formsearchs(homlp *hl, const double *D, const double *Hdinv, double eta,
                    const double *DU, double diagg, const double *rp, const double *rd,
                    double rg, double pi, const double *p, const double *pu, const double *q,
                    const double *qu, double *dx, double *dxu, double *dtau, double *dy,
                    double *dyu, double *ds, double *dsu, double *dkappa, int isz,
                    int32_t *iwork, int rsz, double *rwork);

/* Line search along a direction: at most K trial steps alpha0, stepred
 * alpha0, stepred^2 alpha0, stepred^4 alpha0, ... (each factor the square
 * of the one before), each evaluated and judged by the "L" rule (the point
 * x + a dx, s + a ds) and, failing that, the "NL" rule (x + a dx with s
 * from the dual equation).  1 accepted: *step the accepted step, xnew[n],
 * snew[n] the point, *lflag 1 for the "L" rule, *minprod, *sum, *tss its
 * smallest pair product, complementarity sum and total squared residual;
 * 0 nothing accepted.  A trial whose evaluation fails is rejected;
 * *failcode is the code of the last such trial (0 without one).  rp[m],
 * rd[n]: the iteration's residuals; work: rsz >= 2m + the evaluation's. */
int hom_compnewp(homlp *hl, int K, const double *rp, double gamma, double eta,
                 const double *rd, const double *dx, const double *dxu, double dtau,
                 const double *dy, const double *dyu, const double *ds, const double *dsu,
                 double dkappa, int *lflag, double *xnew, double *snew, double nbhd,
                 double stepred, double *step, double *minprod, double *sum, double *tss,
                 int *failcode, int isz, int32_t *iwork, int rsz, double *rwork);

/* Work of one nonlinear run: one int block, one zeroed real block carved
 * into rp[m], rd[n], D[n], Hdinv[n] (normal-equation mode, else NULL),
 * DU[nupp], gvec, hvec (n each; into the record), bvec (m, kinds 3 and 5;
 * for kind 4 the record's b), and the general area rw[rsz]; the numeric
 * factorizations get blocks of their own (faciw, facrw).  Clears trmcode
 * and the statuses; trmcode 1 when memory runs out (nothing is kept). */
struct homnlwork {
  int32_t *iblock;  /* iblock[isz] */
  double *rblock;
  int isz, rsz;
  int32_t *iw;      /* = iblock */
  double *rw;       /* rw[rsz]: the general area */
  double *rp, *rd, *D, *Hdinv, *DU;
};
void hom_nlwork(homlp *hl, homnlwork *w);
/* Releases what hom_nlwork made and clears gvec, hvec, bvec. */
void hom_nlfreework(homlp *hl, homnlwork *w);
/* The starting point: psafe and dsafe on the pairs, 0 on the free columns
 * and y, for kinds 3 and 5 y_r = -x_c/a on the rows with a slack column c
 * (a its entry); tau = psafe, kappa = psafe dsafe. */
void hom_nlstart(homlp *hl);

/* The nonlinear iteration on a set-up record (kinds 3-5); results in the
 * record.  progress (or NULL) is called once per iteration; only its
 * answers 5 and 6 stop the loop. */
void hom_opt(homlp *hl, void *cbhandle, hom_loopfunc progress);

/* Solves the prepared nonlinear problem: the arguments of hs_optlp with,
 * after slackcol, the kind (3-5), the evaluation table, the Hessian
 * pattern as hnum lower-triangle triples (hval with the room the table's
 * evaluation needs) and the Jacobian by rows (kinds 3 and 5).  Results in
 * the arrays and res. */
void hs_optimize(memman *mm, errhdl *eh, const hompar *par, int m, int n, int nlow, int nupp,
                 int nfree, int32_t *varlist, int32_t *slackcol, int kind, optnleval *nleval,
                 int hnum, int32_t *hsub1, int32_t *hsub2, double *hval, spmat *jrow, double *c,
                 double cfix, spmat *arow, spmat *acol, double *b, double *u, int32_t *xkey,
                 int32_t *ukey, double *x, double *y, double *yu, double *s, double *su,
                 homres *res, void *cbhandle, hom_progfunc cbfunc);

#endif
