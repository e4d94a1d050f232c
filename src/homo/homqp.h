/* Homogeneous method for convex quadratic problems
 *
 *   minimize c'x + x'Qx/2 + cfix  subject to  A x = b,  x_j >= 0 (listed),
 *                                             x_j + xu_k = u_k (upper-bounded j = j_k),
 *
 * on the solver record homlp with Q as lower-triangle triples (hnum, hsub1,
 * hsub2, hval).  The homogeneous model keeps (x, xu, tau; y, yu, s, su,
 * kappa) with
 *
 *   rp = tau b - A x,   ru_k = tau u_k - xu_k - x_j,
 *   rd = A'y + s + yu(on the rows j_k) - tau c - Q x,   rdu = su + yu,
 *   rg = kappa + c'x + x'Qx/tau - b'y - u'yu,
 *
 * and drives the residuals and every pair product x_j s_j, xu_k su_k,
 * tau kappa to zero.  Free columns carry a proximal term rho w_k (x_j -
 * (x_j/tau) dtau), w_k = tau/(x_j^2 + tau), in the Newton system only.
 * The Newton system reduced to
 *
 *   (Q + D) dx - A'dy - E_U'dyu = r_x,  A dx = r_y,
 *   dx_U + dxu = r_yu,                  DU dxu - dyu = r_xu,
 *
 * is solved by the KKT object: augmented (type 2) for a general Q, normal
 * equations (type 1, hdiag = 1) for a diagonal one. */
#ifndef KORVA_HOMO_HOMQP_H
#define KORVA_HOMO_HOMQP_H

#include "homo/homo.h"

/* ---- operations shared by the QP and nonlinear loops ---- */

/* d + bvec'p + u'q - (rho/tau) sum_free w_k x_j v_j with d = -c'v (kind 1)
 * or hvec'v: the gap row of a direction (v[n], p[m], q[nupp]). */
double hom_objval(const homlp *hl, const double *v, const double *p, const double *q);
/* Largest step <= 1/omega keeping p + a dp >= 0 on the listed columns (all
 * n when nfree = 0) and q + a dq >= 0 on the bounds. */
double hom_maxstep(const homlp *hl, double omega, const double *p, const double *q,
                   const double *dp, const double *dq);
/* Primal and dual steps <= 1/omega keeping (x, xu) and (s, su) nonnegative,
 * each then shortened so that tau and kappa stay nonnegative. */
void hom_maxstep2(const homlp *hl, double omega, const double *x, const double *xu,
                  const double *s, const double *su, const double *dx, const double *dxu,
                  const double *ds, const double *dsu, double dtau, double dkappa,
                  double *alphap, double *alphad);
/* Squared residuals of the primal rows (pres2), the dual rows (dres2) and
 * the absolute gap-row residual (gres2) of a direction against the
 * linearised equations with weight eta; ru, rdu may be NULL (then taken
 * from the iterate).  work: max(m, n) doubles. */
void hom_qprod(const homlp *hl, double eta, const double *rp, const double *ru,
               const double *rd, const double *rdu, double rg, const double *dx,
               const double *dxu, double dtau, const double *dy, const double *dyu,
               const double *ds, const double *dsu, double dkappa, double *pres2,
               double *dres2, double *gres2, double *work);
/* The plain starting point: x = psafe, s = dsafe on the listed columns,
 * xu = psafe, su = dsafe, yu = 0 on the bounds, x = s = 0 on the free
 * columns, y = 0, tau = psafe, kappa = psafe dsafe. */
void hom_plainstart(homlp *hl);
/* The squared residual norms of an iterate (pbnd2, pfss, pbndf2, pfeas,
 * dupp2, dfss, dfr2, dfeas, gfss, tfss) from rp[m], rd[n], rg and the
 * bound rows, and the objectives pobj, dobj from cx, fx, cfxy, xgla,
 * bywu. */
void hom_resnorms(homlp *hl, const double *rp, const double *rd, double rg);
/* The right side of the tau column: p[n] = gvec less the free-column term
 * (rho/tau) w_k x_j, pu[nupp] = 0, q[m] = -bvec, qu[nupp] = -u. */
void hom_taurhs(const homlp *hl, double *p, double *pu, double *q, double *qu);
/* Termination test of the QP and nonlinear loops at complementarity
 * average mu: 1 stop (prosta, solsta set, possibly to 0 and 0), 0 go on.
 * goodstep: the last step was long.  work: n doubles. */
int hom_chktrmqp(homlp *hl, double mu, int goodstep, int nrw, double *work);

/* ---- QP method ---- */

/* Q x into gvec's storage, x'Qx and the gap and dtau coefficients:
 * gvec = c, hvec = -(c + 2 Qx/tau), fx = x'Qx/(2 tau^2), xgla = x'Qx/tau;
 * rd[n] = Qx/tau. */
void hom_qpquad(homlp *hl, double *rd);

/* Work of one QP run, all from the record's manager. */
struct homqpwork {
  int32_t *iblock;   /* iblock[iwsz]: the KKT object's int work */
  double *rblock;    /* the doubles below, one block */
  int iwsz;
  int rwsz;          /* declared size of rw */
  double *rw;        /* rw[rwsz + 3n + 2m + 5 nupp]: tau column, direction, solve work */
  double *rp;        /* rp[m]: primal residual */
  double *rd;        /* rd[n]: dual residual */
  double *D;         /* D[n]: diagonal of the reduced system */
  double *Hdinv;     /* Hdinv[n]: 1/(D + diag Q) with hdiag, else NULL */
  double *DU;        /* DU[nupp]: su/xu */
  double *refw;      /* refw[5(n+m)]: refinement of the augmented solves; NULL with hdiag */
  unsigned char *negpos; /* negpos[order of the augmented factor]: 1 where the set-up
                          * expected a negative pivot; NULL when no sign was cleared */
  int badsolve;      /* a solve since the last factorization left a residual above
                      * QP_SOLVEBAD of its right side */
};

/* Clears trmcode and the statuses and allocates the work (trmcode 1 when
 * memory runs out; w then holds nothing).  gvec, hvec live in the block,
 * bvec points at b; the numeric factorizations get blocks of their own
 * (faciw, facrw), as the factor keeps them as its thread buffers. */
void hom_qpwork(homlp *hl, homqpwork *w);
/* Releases what hom_qpwork made. */
void hom_qpfreework(homlp *hl, homqpwork *w);
/* Numeric factorization at D with the Q triples: trmcode 6 when the break
 * hook stopped it, 10 on another failure. */
void hom_factor(homlp *hl, const double *D, int iwsz, int32_t *iwork, int rwsz, double *rwork);
/* Starting point: the plain one, or for problems whose columns are all
 * free (sptype > 0) the solution of the regularised equality problem.  1
 * when that point passes the termination test (statuses set). */
int hom_qpstart(homlp *hl, homqpwork *w);
/* The steps of one pass at the current iterate, on w's vectors (rw: the
 * first 3n + 2m + 5 nupp doubles are the caller's, the solves use the
 * rest).  hom_qpiter: scalings D, Hdinv, DU, residuals rp, rd, the Schur
 * value diagg, rg, mu and every measure. */
void hom_qpiter(homlp *hl, homqpwork *w, double *diagg, double *rg, double *mu);
/* After hom_factor at w->D: the tau column (p[n], pu[nupp], q[m],
 * qu[nupp]), the solution for gvec (less the free-column term), 0, -b,
 * -u; returns its gap row pi. */
double hom_qptaucol(homlp *hl, homqpwork *w, double *p, double *pu, double *q, double *qu);
/* The direction for weight eta: on entry ds[n] holds rc (listed columns),
 * dsu[nupp] rcu and *dkappa rk; on return all eight parts are set. */
void hom_qpsearch(homlp *hl, homqpwork *w, double eta, double diagg, double rg, double pi,
                  const double *p, const double *pu, const double *q, const double *qu,
                  double *dx, double *dxu, double *dtau, double *dy, double *dyu, double *ds,
                  double *dsu, double *dkappa);
/* The QP iteration on a set-up record (kind 2); results in the record. */
void hom_qploop(homlp *hl, void *cbhandle, hom_loopfunc cbfunc);

/* Solves the prepared convex QP: the arguments of hs_optlp with the lower
 * triangle of Q (hnum triples hsub1, hsub2, hval; columns of the prepared
 * problem) after slackcol.  Results in the arrays and res. */
void hom_optqp(memman *mm, errhdl *eh, const hompar *par, int m, int n, int nlow, int nupp,
               int nfree, int32_t *varlist, int32_t *slackcol, int hnum, int32_t *hsub1,
               int32_t *hsub2, double *hval, double *c, double cfix, spmat *arow, spmat *acol,
               double *b, double *u, int32_t *xkey, int32_t *ukey, double *x, double *y,
               double *yu, double *s, double *su, homres *res, void *cbhandle,
               hom_progfunc cbfunc);

/* The loop a front end runs on the set-up record. */
typedef void (*hom_loop)(homlp *hl, void *cbhandle, hom_loopfunc cbfunc);
/* The steps of every front end: implied upper bounds dropped (kinds 1, 2), hs_setup for
 * this kind (kind 1 also scales), the loop, the results into res and the
 * arrays (the iterate scaled back only when the loop ran), the undo. */
void hs_optrun(memman *mm, errhdl *eh, const hompar *par, int kind, hom_loop loop, int m,
               int n, int nlow, int nupp, int nfree, int32_t *varlist, int32_t *slackcol,
               optnleval *nleval, int hnum, int32_t *hsub1, int32_t *hsub2, double *hval,
               spmat *jrow, double *c, double cfix, spmat *arow, spmat *acol, double *b,
               double *u, int32_t *xkey, int32_t *ukey, double *x, double *y, double *yu,
               double *s, double *su, homres *res, void *cbhandle, hom_progfunc cbfunc);

#endif
