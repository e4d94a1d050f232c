/* Directions and step length of the conic interior-point iteration.
 *
 * Each iteration solves the linearized homogeneous model (intpntco.h)
 *
 *   A dx - b dtau = eta (A x - tau b)
 *   dx_j + dxu_i - bnd_i dtau = eta (x_j + xu_i - tau bnd_i)   (bound rows)
 *   A'dy + ds + E'dyu - c dtau = eta (A'y + s + E'yu - tau c)
 *   dsu + dyu = eta (su + yu)
 *   -c'dx + b'dy + bnd'dyu - dkappa = eta (b'y + bnd'yu - c'x - kappa)
 *   s dx + x ds = mu - x s - corr   (nonnegative pairs, xu su, tau kappa)
 *   ds_k + a_k (J w w'J / gamma_k - J) dx_k = -s_k + (mu / x'Jx) J x_k - c_k
 *                                                   (cone k, a_k = sqrt(s'Js / x'Jx))
 *
 * with one factorization of the normal equations A (D + low rank) A' and
 * the free cone (xfr, x_free) as one more quadratic cone.  The predictor
 * takes eta = -1, mu = 0 and no correction; it also solves for the column
 * of tau, which the corrector reuses, so that each direction costs one
 * solve.  c_k = W̄⁻¹ [T] Arw(W̄⁻¹ x_k)⁻¹ corr_k brings in the second-order
 * term of the predictor.
 *
 * Routines that solve answer the solver's answer (0 success). */
#ifndef KORVA_HOMO_INTPNTCO_DIR_H
#define KORVA_HOMO_INTPNTCO_DIR_H

#include "homo/intpntco.h"

/* Σ over the positions of cone k of p[pos]·v[conesub[pos]]. */
double intpnt_conedot(const intpntdat *dat, int k, const double *p, const double *v);
/* The free cone's scaling operator on (*h, v over the free columns):
 * t = (w_head h + Σ w_i v_i)/gamma_fr, v_i += t w_i, h = t w_head - h. */
void intpnt_freeop(const intpntdat *dat, const double *conegam, const double *wvec, double *h,
                   double *v);
/* -c'p + b'q + bnd'r (n, m, numbup + numbfx entries). */
double intpnt_gapdot(const intpntdat *dat, const double *p, const double *q, const double *r);

int intpnt_initfree(intpntdat *dat, const intpntscl *scl, double *freeterm, double *z,
                    int liwork, int32_t *iwork, int lrwork, double *rwork);
int intpnt_initsearch(intpntdat *dat, intpntinf *inf, const intpntsplit *split,
                      const intpntscl *scl, double xfr, double sfr, double freeterm,
                      const double *z, intpnttcol *tc, intpntdir *dir, int liwork, int32_t *iwork,
                      int lrwork, double *rwork);
void intpnt_secorder(const intpntdat *dat, const intpntscl *scl, intpntdir *dir,
                     intpntcorr *corr);
int intpnt_formsearch(intpntdat *dat, intpntinf *inf, double target, double eta, int usecorr,
                      const intpntsplit *split, const intpntscl *scl, double xfr, double sfr,
                      double freeterm, const double *z, const intpntcorr *corr,
                      const intpnttcol *tc, intpntdir *dir, int liwork, int32_t *iwork,
                      int lrwork, double *rwork);
/* The residual of the summed complementarity and of dx'ds are printed at
 * debuglvl > 3; the sums at debuglvl > 0.  Work: m + n + 2 numbup + numbfx
 * doubles (+ 1 + the free cone's row). */
void intpnt_improvesearch(const intpntpar *par, intpntdat *dat, intpntinf *inf, double target,
                          double gamma, double eta, int usecorr, double xfr, double sfr,
                          const intpntdir *dir, double *pres, double *dres, double *gres,
                          int lrwork, double *rwork);
void intpnt_stepsize(const intpntpar *par, intpntdat *dat, intpntinf *inf, double degree,
                     double gamma, double rstep, double beta, const intpntscl *scl, double xfr,
                     double sfr, const intpntdir *dir, double *apmax, double *admax,
                     double *alpha, int guess, int wlen, double *work);

#endif
