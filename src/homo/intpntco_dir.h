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

/* ---- the whole system for any right side ----
 *
 * A right side of the system of this file, or its residual, is held in an
 * intpntdir by rows: dx the dual rows, ds the complementarity rows (pairs
 * and cone members, free columns included), dy the primal rows, dxu the
 * rows dsu + dyu, dsu the bound pairs, dyu the upper-bound and fixing rows,
 * dxfr the free head's dual row, dsfr its cone row, dtau the gap row,
 * dkappa the tau-kappa row.  Flat, one array of intpnt_dirlen doubles: dx,
 * ds, dy, dxu, dsu, dyu, then dxfr, dsfr, dtau, dkappa. */
int64_t intpnt_dirlen(const intpntdat *dat);
/* v's pointers into p, its scalars from p's last four entries. */
void intpnt_dirview(const intpntdat *dat, double *p, intpntdir *v);
/* v's scalars into p's last four entries. */
void intpnt_dirput(const intpntdat *dat, const intpntdir *v, double *p);
void intpnt_dircopy(const intpntdat *dat, const intpntdir *from, intpntdir *to);
/* The right side of the direction for (target, eta, corr or NULL) into r,
 * the magnitudes of its terms into mag.  Work: 2 numvar doubles. */
void intpnt_newtonrhs(const intpntdat *dat, const intpntinf *inf, const intpntscl *scl,
                      double target, double eta, const intpntcorr *corr, double xfr, double sfr,
                      intpntdir *r, intpntdir *mag, int lrwork, double *rwork);
/* e = r - N d; answers the largest |e_i| over the magnitudes of row i's
 * terms (mag_i and those of N d). */
double intpnt_newtonresid(const intpntdat *dat, const intpntscl *scl, const intpntdir *r,
                          const intpntdir *mag, const intpntdir *d, intpntdir *e);
/* d = N⁻¹ r through the factored normal equations and the tau column of
 * the predictor.  Work: 2 numvar + numcon doubles, then the solve's.  The
 * solve's answer. */
int intpnt_newtonsolve(intpntdat *dat, const intpntsplit *split, const intpntscl *scl,
                       double freeterm, const double *z, const intpnttcol *tc, const intpntdir *r,
                       intpntdir *d, int liwork, int32_t *iwork, int lrwork, double *rwork);
/* Refinement of a direction against the whole system: while its relative
 * row residual exceeds INTPNT_REFINETOL, at most a few corrections, each
 * kept only if it lowers the residual, stopping once one gains less than
 * half.  Work: intpnt_refinework doubles, then the solve's.  The solve's
 * answer. */
constexpr double INTPNT_REFINETOL = 1e-12;
int64_t intpnt_refinework(const intpntdat *dat);
int intpnt_refinesearch(const intpntpar *par, intpntdat *dat, intpntinf *inf, double target,
                        double eta, int usecorr, const intpntsplit *split, const intpntscl *scl,
                        double xfr, double sfr, double freeterm, const double *z,
                        const intpntcorr *corr, const intpnttcol *tc, intpntdir *dir, int liwork,
                        int32_t *iwork, int lrwork, double *rwork);

#endif
