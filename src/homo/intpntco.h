/* The iterations of the conic interior-point method.
 *
 * The loop works on the homogeneous model of the problem of intpnt.h:
 *
 *   A x - b tau = 0,   x_B + xu - bnd_B tau = 0,   x_F - bnd_F tau = 0,
 *   A'y + E'yu + s - c tau = 0,   su + yu = 0,
 *   b'y + bnd'yu - c'x - kappa = 0,
 *   x_j s_j = mu, xu su = mu, tau kappa = mu, and x∘s = mu e per cone,
 *
 * where every quadratic cone x0 >= ||x̄||, every rotated cone
 * 2 x0 x1 >= ||x̄||², and the extra cone (xfr, x_free) over the free columns
 * carry the Nesterov–Todd scaling: for the cone's x and s,
 *
 *   theta² = sqrt(s'Js / x'Jx),   w = theta x + J s / theta  (up to J on the
 *   members after the head), gamma = x's + sqrt(x'Jx · s'Js) = w'Jw / 2,
 *
 * and with w̄ = w / sqrt(2 gamma) the normalized scaling W̄ (intpnt_conescale)
 * maps theta·W̄⁻¹ x = theta⁻¹·W̄ s.  J is +1 on a quadratic head, exchanges
 * the two heads of a rotated cone and is -1 on every other member; T turns
 * the heads (h1, h2) of a rotated cone into ((h1 + h2)/√2, (h1 - h2)/√2),
 * the coordinates of a quadratic cone.
 *
 * Cone k of dat holds the positions conebeg[k] .. coneend[k] - 1 of conesub;
 * a column vector y is read at y[conesub[p]], a position vector (wvec) at
 * p.  The free cone's w lies at wvec[numbfx + numconevar] (head) and
 * wvec[numbfx + numconevar + 1 + i] (free column bset[numblo + i]); its
 * gamma is conegam[numcone].
 *
 * The loop reaches the direction and step routines through the table
 * intpnt_coroutines, so that tests can put their own in its place. */
#ifndef KORVA_HOMO_INTPNTCO_H
#define KORVA_HOMO_INTPNTCO_H

#include <cstdint>

#include "homo/intpnt.h"

/* One direction: one entry per component of the iterate. */
struct intpntdir {
  double *dx;    /* dx[numvar] */
  double *dxu;   /* dxu[numbup] */
  double *dy;    /* dy[numcon] */
  double *dyu;   /* dyu[numbup + numbfx] */
  double *ds;    /* ds[numvar] */
  double *dsu;   /* dsu[numbup] */
  double dxfr, dsfr;  /* free cone heads */
  double dtau, dkappa;
};

/* What the predictor leaves for the corrector: the solution for the column
 * of tau and two products. */
struct intpnttcol {
  double pi;      /* gap-row term of the tau column */
  double *tcdx;   /* tcdx[numvar] */
  double *tcdxu;  /* tcdxu[numbup] */
  double tcdxfr;
  double *tcdy;   /* tcdy[numcon] */
  double *tcdyu;  /* tcdyu[numbup + numbfx] */
  double *aty;    /* aty[numvar]: A'y */
  double *attcdy; /* attcdy[numvar]: A'tcdy */
};

/* The second-order terms of the corrector. */
struct intpntcorr {
  double *corrx; /* corrx[numvar] */
  double *corru; /* corru[numbup] */
  double corrfr; /* free cone head */
  double corrtk; /* dtau dkappa */
};

/* The split of the nonnegative columns for the direction routines:
 * part[0, l1) lower-only columns with x >= s, part[l1, numblo - numbup)
 * the others; part[numblo - numbup, numblo - numbup + u1) the upper-bound
 * rows (0 .. numbup - 1) whose column has x >= s, the rest the others. */
struct intpntsplit {
  int32_t l1, u1;
  int32_t *part; /* part[numblo]: columns, then upper-bound rows */
};

/* The scaling of one iterate, written by intpnt_inititer. */
struct intpntscl {
  double *d1;      /* d1[numvar]: s/x on nonnegative columns, see intpnt_inititer */
  double *d2;      /* d2[numvar]: the inverse of d1 (where it is not 0) */
  double *d3;      /* d3[numbup]: su/xu */
  double *xqx;     /* xqx[numcone]: x'Jx per cone */
  double *sqs;     /* sqs[numcone]: s'Js per cone */
  double *conegam; /* conegam[numcone + 1]: gamma per cone, then the free cone's */
  double *wvec;    /* wvec[numbfx + numconevar + numbfr + 1]: w per member position,
                    * then the free cone's */
  double xqxfr, sqsfr, thetafr; /* the free cone */
  double kaptau;   /* kappa / tau */
  double lpval;    /* centrality */
};

/* ---- the main loop and the status rule ---- */

/* The loop: (parameters, iteration record, information record, progress
 * handle and function or NULL, integer workspace liwork/iwork and double
 * workspace lrwork/rwork, each NULL or too short meaning that the loop
 * allocates it).  Leaves its code and statuses in inf. */
void intpnt_coneopt(intpntpar *par, intpntdat *dat, intpntinf *inf, void *handle,
                    intpnt_progfunc func, int liwork, int32_t *iwork, int lrwork, double *rwork);

/* intpnt_optconeloop with intpnt_coneopt and the KKT solver. */
void intpnt_optcone(memman *mm, errhdl *eh, conicprob *prob, int numcon, int numvar, int numblo,
                    int numbup, int numbfr, int numconevar, int numbfx, int32_t *bset,
                    int numcone, int32_t *coneb, int32_t *conetype, int32_t *conesub, double *c,
                    double cfix, spmat *a, spmat *at, double *b, double *bnd, int32_t *skx,
                    int32_t *skup, int32_t *skn, double *x, double *y, double *yu, double *s,
                    double *su, intpntinf *inf, void *handle, intpnt_progfunc func);

/* Statuses from the measures of inf with the feasibility and gap
 * tolerances relaxed by f; 1 when it set prosta and solsta. */
int intpnt_chkterm(const intpntpar *par, const intpntdat *dat, intpntinf *inf, double f);
/* Copies the solver's statistics into inf and, when func is given, stores
 * its answer in inf->code. */
void intpnt_progress(intpntdat *dat, intpntinf *inf, void *handle, intpnt_progfunc func);

/* ---- start and evaluation ---- */

/* First iterate: x = s = xu = su = tolpsafe on the nonnegative columns,
 * cones on their axes, y = yu = 0, tau = kappa = |tolpsafe|; the free cone's
 * heads (*xfr, *sfr), the complementarity degree and the normalisers of
 * inf.  work: lwork >= numcon doubles. */
void intpnt_start(const intpntpar *par, intpntdat *dat, intpntinf *inf, double *xfr, double *sfr,
                  double *degree, int lwork, double *work);

/* Scaling, cone vectors of the normal equations, centrality, objectives,
 * residuals (recomputed when resflag is 1) and gaps of the iterate (dat,
 * xfr, sfr).  *hit = 1 when a point is not interior (then no cone vectors,
 * lpval 0, the residuals still computed).  one: ignored.  work: lwork >=
 * max(numbup + numcon + numbfx, numvar) doubles. */
void intpnt_inititer(const intpntpar *par, intpntdat *dat, intpntinf *inf, double degree,
                     double *xqx, double *sqs, double *xfr, double *sfr, double *xqxfr,
                     double *sqsfr, double *thetafr, int one, double *d1, double *d2, double *d3,
                     double *kaptau, double *conegam, double *wvec, int resflag, double *lpval,
                     int *hit, int lwork, double *work);

/* ---- cone operations (in place; k < 0 means every cone) ---- */

/* y[conesub[p]] += alpha v[p] over the positions of cone k. */
void intpnt_coneaxpy(const intpntdat *dat, int k, double alpha, const double *v, double *y);
/* y <- T y on rotated cones. */
void intpnt_rotxform(const intpntdat *dat, int k, double *y);
/* y <- W̄_k y and y <- W̄_k⁻¹ y. */
void intpnt_conescale(const intpntdat *dat, int k, const double *conegam, const double *wvec,
                      double *y);
void intpnt_coneunscale(const intpntdat *dat, int k, const double *conegam, const double *wvec,
                        double *y);
/* y <- Arw(u)⁻¹ y on cone k, r = the discriminant of u; on a rotated cone u
 * in the cone's coordinates, y in those of T. */
void intpnt_arwsolve(const intpntdat *dat, int k, double r, const double *u, double *y);
/* The same on the free cone (head apart, members the free columns);
 * nothing without free columns. */
void intpnt_freescale(const intpntdat *dat, const double *conegam, const double *wvec,
                      double *yhead, double *y);
void intpnt_freeunscale(const intpntdat *dat, const double *conegam, const double *wvec,
                        double *yhead, double *y);
void intpnt_freearwsolve(const intpntdat *dat, double r, const double *uhead, const double *u,
                         double *yhead, double *y);
/* (zhead, z_free) += alpha (J w w'J / gamma_fr - J)(yhead, y_free). */
void intpnt_freeaxpy(const intpntdat *dat, const double *conegam, const double *wvec,
                     double alpha, const double *yhead, const double *y, double *zhead,
                     double *z);

/* Step quadratics of the cones along (dx, ds): per cone k the coefficients
 * of qx_k(a) = xqx[k] + a L + a² Q, qs_k(a) = sqs[k] + a L' + a² Q' and
 * g_k(a) = G0 + a G1 + a² G2 (x + a dx)'(s + a ds) over its members, into
 * work[0 .. 7 numcone) as seven arrays of numcone: L, Q, L', Q', G0, G1, G2.
 * Answers the step bound of the heads: 1/rstep cut by every head value
 * + ac·direction < 0.  lwork >= 7 numcone. */
double intpnt_conequad(const intpntdat *dat, const double *dx, const double *ds, double rstep,
                       int lwork, double *work);
/* Smallest positive root of c0 + c1 a + c2 a² (c0 > 0); +inf when the
 * quadratic stays positive for a > 0. */
double intpnt_quadroot(double c0, double c1, double c2);

/* ---- the direction and step routines (intpnt_coroutines) ---- */

/* The free cone's rank-one term of the normal equations: z = M⁻¹u with
 * u = -Σ w_(i+1) a_j, *freeterm.  Nothing without free columns.  Work: the
 * solver's integer work and lrwork doubles (2 numcon first).  The solve's
 * answer (0 success). */
typedef int (*intpnt_initfreefunc)(intpntdat *dat, const intpntscl *scl, double *freeterm,
                                   double *z, int liwork, int32_t *iwork, int lrwork,
                                   double *rwork);
/* The predictor direction into dir and the tau column into tc. */
typedef int (*intpnt_initsearchfunc)(intpntdat *dat, intpntinf *inf, const intpntsplit *split,
                                     const intpntscl *scl, double xfr, double sfr,
                                     double freeterm, const double *z, intpnttcol *tc,
                                     intpntdir *dir, int liwork, int32_t *iwork, int lrwork,
                                     double *rwork);
/* Sums of squares of the residuals of dir in the system it solves
 * (residual right-hand sides times -eta) into *pres, *dres, *gres; lines at
 * debuglvl > 0. */
typedef void (*intpnt_improvesearchfunc)(const intpntpar *par, intpntdat *dat, intpntinf *inf,
                                         double target, double gamma, double eta, int usecorr,
                                         double xfr, double sfr, const intpntdir *dir,
                                         double *pres, double *dres, double *gres, int lrwork,
                                         double *rwork);
/* Step along dir: *apmax, *admax, *alpha; statusflag 1 writes the working
 * status keys.  work: lwork >= 7 numcone doubles. */
typedef void (*intpnt_stepsizefunc)(const intpntpar *par, intpntdat *dat, intpntinf *inf,
                                    double degree, double gamma, double rstep, double beta,
                                    const intpntscl *scl, double xfr, double sfr,
                                    const intpntdir *dir, double *apmax, double *admax,
                                    double *alpha, int statusflag, int lwork, double *work);
/* Second-order terms from the predictor in dir (which it leaves scaled on
 * the cone members and free columns). */
typedef void (*intpnt_secorderfunc)(const intpntdat *dat, const intpntscl *scl, intpntdir *dir,
                                    intpntcorr *corr);
/* The corrector direction into dir. */
typedef int (*intpnt_formsearchfunc)(intpntdat *dat, intpntinf *inf, double target, double eta,
                                     int usecorr, const intpntsplit *split,
                                     const intpntscl *scl, double xfr, double sfr,
                                     double freeterm, const double *z, const intpntcorr *corr,
                                     const intpnttcol *tc, intpntdir *dir, int liwork,
                                     int32_t *iwork, int lrwork, double *rwork);

/* Refinement of dir, the direction for (target, eta, usecorr), against the
 * whole system, solving each correction with the factorization and the tau
 * column tc. */
typedef int (*intpnt_refinesearchfunc)(const intpntpar *par, intpntdat *dat, intpntinf *inf,
                                       double target, double eta, int usecorr,
                                       const intpntsplit *split, const intpntscl *scl,
                                       double xfr, double sfr, double freeterm, const double *z,
                                       const intpntcorr *corr, const intpnttcol *tc,
                                       intpntdir *dir, int liwork, int32_t *iwork, int lrwork,
                                       double *rwork);

struct intpntcoroutines {
  intpnt_initfreefunc initfree;
  intpnt_initsearchfunc initsearch;
  intpnt_improvesearchfunc improvesearch;
  intpnt_stepsizefunc stepsize;
  intpnt_secorderfunc secorder;
  intpnt_formsearchfunc formsearch;
  /* the factorization; NULL means symles_numericalfactor */
  int (*numfac)(symles *s, const int32_t *varkind, const double *d1, const double *d2,
                const double *htcoef, const spmat *ht, const spmat *htt, const double *ht2coef,
                const spmat *hthead, const spmat *ht2, const spmat *a, const spmat *at, int iwlen,
                int32_t *iw, int rwlen, double *rw);
  /* NULL: directions are taken as solved */
  intpnt_refinesearchfunc refinesearch;
};

/* The routines of the method (an empty entry is an assertion when the loop
 * reaches it). */
extern const intpntcoroutines intpnt_coroutines;

/* intpnt_coneopt with the routines of rt. */
void intpnt_coneoptwith(const intpntcoroutines *rt, intpntpar *par, intpntdat *dat,
                        intpntinf *inf, void *handle, intpnt_progfunc func, int liwork,
                        int32_t *iwork, int lrwork, double *rwork);

#endif
