/* Homogeneous primal-dual interior-point method: parameters, results and
 * the solver record, with the set-up, step lengths, termination test and
 * the Newton system of the linear method.
 *
 * The method solves the homogeneous model of
 *
 *   minimize c'x + cfix  subject to  A x = b,  x_j >= 0 (j nonfree),
 *                                    x_j + xu_k = u_k (upper-bounded j = j_k),
 *
 * by iterating on (x, xu, tau; y, yu, s, su, kappa) with every pair
 * product x_j s_j, xu_k su_k, tau kappa driven to zero along the central
 * path:
 *
 *   A x - b tau = 0,   A'y + s + yu(on the rows j_k) - c tau = 0,
 *   x_{j_k} + xu_k - u_k tau = 0,   yu + su = 0,
 *   b'y + u'yu - c'x - kappa = 0.
 *
 * The free columns F form one second-order cone with primal head xf and
 * dual head sf (xf >= ||x_F||, sf >= ||s_F||), which the LP loop keeps.
 * tau > 0 at the end gives the solution x/tau; kappa > 0 a certificate of
 * infeasibility. */
#ifndef KORVA_HOMO_HOMO_H
#define KORVA_HOMO_HOMO_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "cpub/timeext.h"

struct kktfac;
struct optnleval;

/* ---- parameters ---- */

/* Parameters of one run.  hs_setdefaults writes the defaults; the driver
 * overwrites what its parameters reach. */
struct hompar {
  int32_t maxiter;     /* iteration limit */
  int32_t prtlev;      /* print level of the loops; > 0 prints diagnostics */
  int32_t dbglev;      /* diagnostic level of the QP and nonlinear loops */
  double kktcbfreq;    /* seconds between calls of the KKT object's break hook */
  int32_t l1cache;     /* KKT integer option 1 */
  int32_t l2cache;     /* KKT integer option 2 */
  int32_t kkttype;     /* KKT factor type; 0 lets the set-up choose */
  int32_t kktlevel;    /* KKT level */
  int32_t ordmethod;   /* ordering method of the KKT object */
  double kktdpar;      /* real setting of the KKT object */
  double pivtol;       /* pivot tolerance of the KKT object */
  int32_t densecol;    /* dense-column threshold of the KKT object */
  int32_t norows;      /* 1: no A by rows is built when the caller gives none */
  int32_t noscale;     /* 1: no row, column and objective scaling */
  double nlstepfloor;  /* step floor of the nonlinear loop */
  double tolpfeas;     /* relative primal feasibility */
  double toldfeas;     /* relative dual feasibility */
  double tolgfeas;     /* relative gap residual */
  double tolrgap;      /* relative gap */
  double tolmured;     /* required reduction of the complementarity average */
  double tolpath;      /* lowest ratio of a pair product to the average */
  double meritbal;     /* merit balance of the nonlinear loop */
  double tolinfeas;    /* tau against kappa */
  double stagfac;      /* growth above the best feasibility that counts as instability */
  double tolstall;     /* shortest useful step */
  int32_t sptype;      /* starting-point type 1-4 */
  double psafe;        /* primal start value */
  double dsafe;        /* dual start value */
  double gamma;        /* centring factor of the starting point */
  double sigma0;       /* base centring parameter */
  double relstep;      /* fraction of the step to the boundary */
  double nlrelstep;    /* the same for the nonlinear loop */
  int32_t diffstep;    /* nonzero: different primal and dual steps */
  int32_t maxcor;      /* most centrality correctors per iteration */
  double corbox;       /* complementarity band of the correctors */
  double corgain;      /* required step gain of a corrector */
  int32_t basis;       /* basis identification follows */
  double fastlong;     /* longest remaining step fraction that counts as long */
  double tolrtigh;     /* gap tightening factor with basis */
  double fastfeas;     /* tolerance multiple of the fast-termination test */
  double objsign;      /* sign and scale of the reported objectives */
};

/* Writes the defaults of every field. */
void hs_setdefaults(hompar *par);

/* ---- results ---- */

/* Copies of the KKT object's statistics. */
struct homkktstat {
  int32_t altord, order, rsv1, rsv2, nzin, nzl, ndense, nnumfac, nsolve;
  double facflops, altflopdiff;
  int32_t altnzdiff;
  cputimer tord, tnd, tnum, tsolve;
};

/* What a run reports to the driver, which passes it in zero-filled. */
struct homres {
  int32_t drv0, drv1;    /* the driver's */
  int32_t trmcode;       /* 0 normal, 1 out of memory, 4 iteration limit, 6 factorization
                            stopped by the break hook, 8 stall, 10 other KKT failure, or a
                            progress answer passed through */
  int32_t prosta, solsta;
  int32_t drv2;          /* the driver's */
  double pfeas0, pfeas, dfeas0, dfeas;
  double rpfeas, rdfeas;
  double kapovtau;       /* kappa/tau at the start */
  double kapovtau2;      /* kappa/tau at the last iterate */
  double mu0, mu;
  double pobj, dobj;     /* times objsign */
  double cmpl;           /* complementarity sum */
  int32_t iter;
  cputimer ttotal, tsetup, tsolve;
  int32_t ntrial, maxncor, ncorsolve; /* the solver record's loop counters */
  int32_t m, n, nlow, nupp, nfree;
  int32_t zero0, zero1;  /* set to 0 */
  homkktstat kkt;
  int32_t drv3;          /* the driver's */
};

/* The driver's progress function: with res the iteration's figures, with
 * NULL a break poll from a long factorization.  Nonzero stops the run. */
typedef int (*hom_progfunc)(void *handle, homres *res);

/* What a front end hands its loop. */
struct homcb {
  int32_t prtlev;
  void *cbhandle;       /* the driver's handle */
  hom_progfunc cbfunc;  /* the driver's function, or NULL */
  homres *res;
  cputimer tstart;      /* processor time at the start of the front end */
  kktfac *kkt;          /* stored by the set-up */
  int32_t lastbreak;    /* first nonzero answer of hs_kktbreak, 0 while none */
};

/* Break hook of the KKT object (handle: a homcb): the driver's answer to
 * a poll without figures, 0 without a function; the first nonzero answer
 * is kept in lastbreak. */
int hs_kktbreak(void *handle);

/* ---- solver record ---- */

/* Originals of the data that the scaling changes, written back when the
 * run ends so that the caller's arrays come back bit for bit. */
struct homsave {
  double *aval;  /* aval[nnz(acol)]: values of A by columns, vector by vector */
  double *atval; /* atval[nnz(arow)]: values of A by rows, or NULL without arow */
  double *b;     /* b[m] */
  double *c;     /* c[n] */
  double *u;     /* u[nupp] */
  double cfix;
};

/* The one record of the homogeneous loops.  n columns, m rows; varlist
 * holds the nonfree columns first (the last nupp of them upper-bounded),
 * then the free ones.  Pointers marked "caller's" belong to the front
 * end's caller. */
struct homlp {
  struct memman *memman;
  struct errhdl *errhdl;
  int32_t kind;          /* 1 linear, 2 quadratic, 3-5 nonlinear (3, 5 nonlinear rows) */
  int32_t m, n;
  int32_t nlow, nupp, nfree;
  int32_t *varlist;      /* caller's, varlist[n]: L = [0, nlow-nupp), U = [nlow-nupp, nlow),
                            F = [nlow, n) */
  int32_t *slackcol;     /* caller's, slackcol[m]: slack column of row i, n when none */
  optnleval *nleval;     /* caller's evaluation table (kinds 3-5) */
  double *c;             /* caller's, c[n] */
  double cfix;
  spmat *arow, *acol;    /* A by rows (m vectors) and by columns (n vectors) */
  double *b;             /* caller's, b[m] */
  double *u;             /* caller's, u[nupp]: bound of the k-th column of U */
  double *freewgt;       /* freewgt[nfree]: weights of the free columns */
  spmat *jrow;           /* Jacobian by rows (kinds 3, 5) */
  int32_t hnum;          /* quadratic or Hessian triples (lower triangle) */
  int32_t *hsub1, *hsub2;/* hsub1[hnum], hsub2[hnum]: rows and columns */
  double *hval;          /* hval[hnum] */
  int32_t hdiag;         /* 1: quadratic part diagonal, factored as normal equations */
  spmat *hmat;           /* A + Jacobian by columns (kinds 3, 5 in normal-equation mode) */
  double *gvec, *hvec, *bvec; /* tau coefficients of the QP and nonlinear loops */
  double rho;
  double fx;
  double cx, bywu, by;   /* c'x, b'y + u'yu, b'y */
  double cfxy, xgla, xhx, freereg;
  int32_t *xkey;         /* caller's, xkey[n]: 3 at bound, 2 basic, 7 free */
  int32_t *ukey;         /* caller's, ukey[nupp] */
  double *x;             /* caller's, x[n] */
  double *xu;            /* xu[nupp]: upper-bound slacks */
  double tau;
  double *y, *yu;        /* caller's, y[m], yu[nupp] */
  double *s, *su;        /* caller's, s[n], su[nupp] */
  double kappa;
  int32_t kktlevel;
  kktfac *kkt;
  double ncomp;          /* complementarity pairs: nlow + nupp + 1 */
  double nlstepfloor, tolmured, tolrgap, tolpfeas, toldfeas, tolgfeas, tolinfeas, stagfac,
      tolstall;
  int32_t flopdiv;
  int32_t sptype;
  double psafe, dsafe, gamma;
  int32_t diffstep;
  double relstep, nlrelstep, sigma0;
  double stepred;        /* second trial factor of the nonlinear line search */
  double meritwgt;       /* 1/sqrt(ncomp) */
  int32_t maxtrial;      /* most trial points of a line search */
  double tolpath, meritbal;
  double objscale;       /* objsign times the objective scale */
  int32_t maxcor;
  double corbox, corgain;
  int32_t basis;
  double fastlong, tolrtigh, fastfeas;
  int32_t maxiter, prtlev, dbglev;
  double tau0, kappa0;
  int32_t prosta, solsta;
  int32_t iter;
  int32_t ntrial, maxncor, ncorsolve;
  double pobj, dobj;
  double cmpl;           /* tau kappa + sum x_j s_j + sum xu_k su_k (+ the cone term) */
  double relgap;
  double rpfeas, rdfeas, rgfeas;
  double kapovtau, kapovtau2;
  double pbndf2, dfr2, pbnd2, pfss, dupp2, dfss, gfss, tfss;
  double pfss0, dfss0, gfss0, tfss0;
  double pscale, dscale, gscale;
  /* Relative infeasibilities of the point x/tau, y/tau in the units of
   * the unscaled problem are prelfac pfeas and drelfac dfeas, so that they
   * follow the estimates of pfeas, dfeas (set by hom_inititer with
   * residuals).  Each is the largest violation over 1 + the largest of
   * its terms, norms infinity: |(rp, ru)| / (tau + max(tau |b|, tau |u|,
   * |x|, |xu|, max_i sum_j |a_ij x_j|)), and likewise from (rd, rdu, sf)
   * and tau/|objscale|, tau |c|, |s|, |su|, |yu|, max_j sum_i |a_ij y_i|.
   * Without arow the largest |a_ij x_j| stands for the row sums. */
  double prelfac, drelfac;
  /* The iterate as a certificate, in the same units (hom_inititer with
   * residuals; rayexact 0 after one without, when they are stale).  Dual
   * ray (y, s, yu), scaled to largest |y_i|, s_j (nonfree) or |yu_k| 1:
   * drayviol the largest of |A'y + s + yu| (|A'y| on free columns) and
   * positive yu_k, drayval its b'y + u'yu; s_j and yu_k of a bounded
   * column taken net of each other, as the certificate is returned.  Primal ray (x, xu), scaled
   * to largest |x_j| 1 over the columns that are no row's slack: prayviol
   * the largest of |A x| and x_j + xu_k, prayval its c'x. */
  double drayviol, drayval, prayviol, prayval;
  int32_t rayexact;
  /* rowscale[m], colscale[n] of hom_scale (the caller's), or NULL when
   * the problem is not scaled */
  const double *rowscale, *colscale;
  double compl0;
  double pfeas0, pfeas, dfeas0, dfeas;
  double gfeas;
  double mu0, mu;
  int32_t trmcode;
  int32_t evaltime;
  homsave *save;         /* originals of the scaled data, or NULL */
  /* Work of the numeric factorizations of the LP loop, or NULL (then the
   * caller's work is used).  The factor keeps using it as its per-thread
   * buffers in the solves that follow, so nothing else may share it. */
  int32_t nfiw, nfrw;
  int32_t *faciw;        /* faciw[nfiw] */
  double *facrw;         /* facrw[nfrw] */
  /* Work of the refinement of hom_solve, refw[hom_solverefwork], or NULL
   * (then hom_solve solves once). */
  double *refw;
  /* 1: without free columns the solves are refined, not only measured
   * (the LP loop sets it while the iterate heads for a certificate, once
   * its directions have missed the primal rows and once its solves have
   * missed by HOM_SOLVEMISS). */
  int32_t refall;
  /* 1: refw only measures hom_solve's solves (no free or dense columns,
   * refall 0): hom_formsearch leaves its direction as solved and
   * hom_formpi forms ztau as without refw. */
  int32_t measonly;
  /* Largest relative residual that hom_refine left in the solves since it
   * was last cleared (without free columns: the solves' normwise
   * residual, measured only), and 1 once hom_densefree has run. */
  double refmiss;
  /* The normwise residual of the same solves (hom_solveresid's, by
   * equation group), cleared with refmiss. */
  double refmissnw;
  int32_t densefree;
  /* The free block solved by its capacitance (hom_freecapon): freecap 1
   * on, -1 refused for the run, 0 not tried.  fgam is the free columns'
   * weight in the factor, fd1[n] and fd2[n] the factor's D1 and D2 (the
   * iterate's with fgam on the free columns), fz[nfree m] the columns of
   * the factor's inverse times A_F, fcap[nfree nfree] the Cholesky factor
   * (lower, by columns) of the capacitance matrix, fw[2 nfree] scratch. */
  int32_t freecap;
  double fgam;
  double *fd1, *fd2, *fz, *fcap, *fw;
};

/* ---- set-up and undo ---- */

/* Fills the record from the problem, sets the keys and zeros of the
 * output arrays, builds A by rows when none is given (unless norows) and
 * calls hs_setupc with mode 1.  Results in res->trmcode: 0, 1 out of
 * memory, 10 a structure the KKT object refused, or the break hook's
 * answer when it stopped the set-up. */
void hs_setup(memman *mm, errhdl *eh, const hompar *par, int m, int n, int nlow, int nupp,
              int nfree, int32_t *varlist, int32_t *slackcol, int kind, optnleval *nleval,
              int hnum, int32_t *hsub1, int32_t *hsub2, double *hval, spmat *jrow, double *c,
              double cfix, spmat *arow, spmat *acol, double *b, double *u, int32_t *xkey,
              int32_t *ukey, double *x, double *y, double *yu, double *s, double *su,
              homres *res, homlp *hl, double *objscale, double **rowscale, double **colscale,
              homcb *cb);
/* Parameter copy, KKT object with its symbolic set-up, own arrays, and for
 * kind 1 the scaling; rowscale[m] and colscale[n] come back allocated when
 * the problem was scaled, else NULL; objscale 1.0 or the objective scale. */
void hs_setupc(const hompar *par, int mode, homlp *hl, homres *res, double *objscale,
               double **rowscale, double **colscale, homcb *cb);
/* Undoes the scaling on the data (written back bit for bit) and the
 * iterate, releases what the set-up made and both scale vectors. */
void hs_unsetup(homlp *hl, double objscale, double **rowscale, double **colscale,
                spmat *arowgiven);

/* The LP's normal equations set up again without dense columns, when
 * the KKT object holds some (kind 1, once per run): with free columns near
 * the end the dense columns' Schur complement defers hundreds of pivots
 * and its solves lose their accuracy, while the same matrix factored whole
 * keeps it.  The new object replaces hl->kkt (and the break hook's copy)
 * and A's columns come back in its factor order, with the saved original
 * values laid out alike.  1 when replaced; 0 when there is nothing to do or
 * the set-up failed or needs more work than the old object (which is then
 * kept, with A as it was).  The caller factors again. */
int hom_densefree(homlp *hl);
/* The refinement residual of an iteration's first solves above which the
 * LP loop calls hom_densefree. */
constexpr double HOM_DENSEMISS = 1e-10;
/* A solve residual (refmiss) from which the directions are taken to miss
 * their equations entirely: the LP loop then ends on an exactly measured
 * point that meets the tolerances (before a basis identification) rather
 * than step along them.  Not HOM_FREELOST, the lower residual from which
 * the free columns' capacitance may be tried outside its usual band. */
constexpr double HOM_SOLVELOST = 0.5;
/* A measured solve residual (refmiss, normwise) of an iteration's first
 * solves from which an LP without free or dense columns refines its
 * solves for the rest of the run: near the end the directions must remove
 * residuals far below the rounding of their terms, and a miss of this
 * size spoils the point that the gap test then accepts. */
constexpr double HOM_SOLVEMISS = 1e-4;

/* ---- the free block by its capacitance ----
 * With the free cone's weight r = sqrt(qa/qb) far above every other
 * column's, M = A diag(D2) A' + v v' is dominated by r A_F (I + h_F
 * h_F'/cc) A_F' of rank nfree < m, and its solves lose the primal rows.
 * The same system is split as M = M1 + A_F K A_F' with M1 = A_B D2_B A_B'
 * + gam A_F A_F' (the factor, free columns at the moderate weight gam)
 * and K = (r - gam) I + (r/cc) h_F h_F', and solved through the free
 * columns' own unknowns u = dx_F - gam A_F'dy:
 *   M1 dy + A_F u = r1,   K^-1 u - A_F'dy = -K^-1 rho,
 * u from the capacitance C = K^-1 + A_F' M1^-1 A_F (dense, SPD), then
 * dy = M1^-1 r1 - (M1^-1 A_F) u and dx_F = u + gam A_F'dy.  No term of
 * size r multiplies a rounded quantity. */
constexpr double HOM_FREEGAM = 1.0;
/* gam's least share of the largest weight of the other columns when that
 * is above r: a hundred times the factor's pivot tolerance (1e-12), so
 * that the rows the free columns alone hold keep their pivots in M1; dx_F
 * then carries the rounding of dy times gam, 1e-10 of what the heaviest
 * column's dx carries. */
constexpr double HOM_FREEGAMREL = 1e-10;
/* The weight, in units of r, above which a column raises gam so
 * (pilot.we's dual form: 100 to 160, 1800 after presolve). */
constexpr double HOM_FREEGAMFAR = 50.0;
/* The free weight r from which a missed solve switches to the form, its
 * least share of the other columns' largest weight, and that share once
 * the solve residual (refmiss) is above HOM_FREECAPMISS. */
constexpr double HOM_FREECAPR = 1e6;
constexpr double HOM_FREECAPDOM = 0.1;
constexpr double HOM_FREECAPMISS = 1e-6;
constexpr double HOM_FREECAPDOMLOST = 1e-4;
/* The lower share asks the solves' normwise residual (refmissnw) above
 * this too: a row missed by a part of its terms while every equation
 * group holds to rounding is a row whose terms cancel, not a lost solve. */
constexpr double HOM_FREECAPNW = 1e-14;
/* A capacitance pivot below HOM_FREEPIV times its diagonal is taken as
 * HOM_FREEBIG (the column dependent on earlier ones). */
constexpr double HOM_FREEPIV = 1e-13;
constexpr double HOM_FREEBIG = 1e128;
/* Largest nfree and nfree m for which the capacitance is formed (greenbea
 * and greenbeb in dual form: 2156 free columns over 5405 rows, 93 MB for
 * M1^-1 A_F). */
constexpr int HOM_FREECAPMAX = 2500;
constexpr int64_t HOM_FREECAPMEM = 16000000;
/* Columns of the capacitance's Cholesky factor updated together. */
constexpr int HOM_FREECHOLBLOCK = 32;
/* Solves missing their rows by HOM_FREELOST of their terms or more
 * (refmiss), short of all of them, have lost the direction: the switch
 * to the capacitance then passes over the free weight's floor and the
 * kappa band (HOM_SOLVELOST, higher, is the loop's own end on such
 * directions). */
constexpr double HOM_FREELOST = 0.1;
/* Switches the LP's solves to the capacitance form for the rest of the
 * run (kind 1, free columns, size within the bounds above; kappa <= tau
 * or sqrt(tolinfeas) kappa >= tau, and the free weight r of d2[n] at
 * least HOM_FREECAPR, unless the solves have lost the direction; r at
 * least HOM_FREECAPDOM times every other column's, HOM_FREECAPDOMLOST
 * times when refmiss is above HOM_FREECAPMISS and refmissnw above
 * HOM_FREECAPNW; once): 1 when switched
 * (the caller factors again), 0 otherwise (also out of memory). */
int hom_freecapon(homlp *hl, const double *d2);
/* The factor's diagonals: d1, d2 themselves, or in the capacitance form
 * copies with gam on the free columns (sets fgam). */
void hom_freecapdiag(homlp *hl, const double **d1, const double **d2);
/* Forms and factors the capacitance after a factorization; 0, or 1 when
 * C is not positive definite (freecap is then set to -1).  rw[nrw >= 2m +
 * the KKT solve's]. */
int hom_freecapform(homlp *hl, const double *qa, const double *qb, const double *cc,
                    const double *h, int nrw, double *rw);
/* One reduced solve in the capacitance form, the same contract as
 * hom_solve's single solve; rw[nrw >= m + n + the KKT solve's]. */
void hom_freecapsolve(homlp *hl, const double *qa, const double *qb, const double *d2,
                      const double *wz, const double *cc, const double *h, double *rx,
                      double *rxu, double *rf, double *ry, double *ru, int nrw, double *rw);
/* Frees the capacitance form's arrays. */
void hom_freecapfree(homlp *hl);

/* Kind-1 scaling of rows, columns and objective (from hs_setupc):
 * rowscale[m], colscale[n] allocated, or both NULL when memory runs out
 * (nothing scaled); *objscale the objective scale. */
void hom_scale(homlp *hl, double *objscale, double **rowscale, double **colscale);
/* The reverse of hom_scale on the iterate and the data. */
void hom_unscale(homlp *hl, double objscale, const double *rowscale, const double *colscale);

/* Clamps the parameters of the record. */
void hom_checkpar(homlp *hl);

/* hmat = pattern of A + Jacobian (kinds 3, 5); 1 when hmat exists. */
int hom_symadd(homlp *hl);
/* Values of hmat from acol and jrow; work as spmat_nummatadd. */
void hom_symnumadd(homlp *hl, int niw, int32_t *iw, int nrw, double *rw);

/* Work of the LP loop. */
struct homwork {
  int32_t *xkey;   /* saved keys, [n] */
  int32_t *ukey;   /* [nupp] */
  int32_t *part;   /* partition list, [n] */
  double *x;       /* saved iterate: x[n], xu[nupp], y[m], yu[nupp], s[n], su[nupp] */
  double *xu, *y, *yu, *s, *su;
  double *d1, *d2; /* scalings, [n] each */
  double *wz;      /* upper-bound ratios, [nupp] */
  double *h;       /* free-cone vector, [nfree + 2] or none */
  double *mvec;    /* [m] */
};

/* Allocates the LP loop's two work blocks (*iwork, *rwork, released by the
 * caller through the record's manager) and carves them: the rests of
 * *iwsize ints at *iwrest and *rwsize doubles at *rwrest, the vectors of w.
 * Clears trmcode, solsta, prosta and maxncor and clamps the parameters;
 * trmcode 1 when memory runs out or a size passes the int range. */
void hom_allocwork(homlp *hl, int32_t **iwork, double **rwork, int *iwsize, int32_t **iwrest,
                   int *rwsize, double **rwrest, homwork *w);
/* The same for given KKT work sizes (iw, rw one thread; iw2, rw2 the
 * threaded solves). */
void hom_allocworksz(homlp *hl, int iw, int rw, int iw2, int rw2, int32_t **iwork,
                     double **rwork, int *iwsize, int32_t **iwrest, int *rwsize,
                     double **rwrest, homwork *w);

/* ---- step lengths and termination ---- */

/* The 12 step factors of the trial steps. */
extern const double hom_steptable[12];

/* Largest steps <= 1 keeping x, xu, the cone head, tau, kappa (primal) and
 * s, su, the cone head, tau, kappa (dual) nonnegative, with the quadratic
 * coefficients of the cone measures along the direction (0 without free
 * columns).  qa, qb are only printed. */
void hom_steplp(const homlp *hl, const double *xf, const double *sf, double dtau,
                const double *qa, const double *qb, const double *dx, const double *dxf,
                const double *dxu, const double *ds, const double *dsf, const double *dsu,
                double dkappa, double *qa1, double *qa2, double *qb1, double *qb2,
                double *alphap, double *alphad);
/* Common step shortened until every pair product and the cone measure are
 * at least beta times the predicted average: 1 accepted (both steps hold
 * it), 0 the step fell to tolstall (both 0). */
int hom_stepcommon(const homlp *hl, const double *xf, const double *sf, double ncount,
                   const double *qa, const double *qb, double sigma, const double *dx,
                   const double *dxf, const double *dxu, double dtau, const double *ds,
                   const double *dsf, const double *dsu, double dkappa, const double *qa1,
                   const double *qa2, const double *qb1, const double *qb2, double f,
                   double beta, double *alphap, double *alphad);
/* The same test for four separate steps scaled by one factor: 1 accepted
 * (the four scaled in place), 0 stalled (all 0). */
int hom_stepsplit(const homlp *hl, const double *xf, const double *sf, double ncount,
                  const double *qa, const double *qb, const double *dx, const double *dxf,
                  const double *dxu, double dtau, const double *ds, const double *dsf,
                  const double *dsu, double dkappa, const double *qa1, const double *qa2,
                  const double *qb1, const double *qb2, double f, double beta, double *alphap,
                  double *alphad, double *alphat, double *alphak);
/* Termination test: 1 stop (prosta, solsta set), 0 go on.  flag (or
 * NULL): 0, or 1 when optimal but kappa/tau poor (at prtlev > 8). */
int hom_chktrm(homlp *hl, int soft, double ncount, double relax, int *flag);
/* 1 when the point x/tau, y/tau meets 100 times the feasibility
 * tolerances in the units of the unscaled problem. */
int hom_pointfeasible(const homlp *hl);
/* 1 when the residuals pfeas, dfeas are at most stagfac times pest, dest,
 * the values the last step's estimate gave them, or within the plain
 * tolerances (tolpfeas max(1, pfeas0), likewise the dual).  The fast end
 * trusts that step; one whose directions missed their equations leaves
 * residuals far above the estimate, which only an exact measure shows. */
int hom_fastheld(const homlp *hl, double pest, double dest);
/* Statuses of a certificate whose ray passes tolinfeas in the problem's
 * units: the side the classification names first, else the other; 1 when
 * one passes.  Without exact measures (rayexact 0) the classification
 * alone, to be confirmed on exact residuals. */
int hom_raycert(homlp *hl);
/* relgap with the point's own scale below tau = 1, and at least the
 * point's complementarity compl/tau over the same objective term; with a
 * constant cfix also over the objective counting it. */
double hom_pointgap(const homlp *hl);
/* u'r + b'q - c'p. */
double hom_cxmby(const homlp *hl, const double *p, const double *q, const double *r);

/* ---- free-column cone ----
 * Cone vectors are (z0, z_F): a head and the body, stored in an n-vector z
 * at the f positions of list.  J = diag(1, -1, ..., -1), h the scaling
 * point (h[0] head, h[1+i] body), cc = h'Jh/2, r = sqrt(2 cc). */

/* (z0, z_F) <- W (z0, z_F), W the normalized scaling matrix (W^2 = X). */
void hom_freew(int f, const int32_t *list, const double *cc, const double *h, double *z0,
               double *z);
/* (z0, z_F) <- W^-1 (z0, z_F). */
void hom_freewinv(int f, const int32_t *list, const double *cc, const double *h, double *z0,
                  double *z);
/* (y0, y_F) <- Arw(p)^-1 (y0, y_F), p'Jp = qa. */
void hom_freearw(int f, const int32_t *list, const double *p0, const double *p, double qa,
                 double *y0, double *y);
/* (dsf, ds_F) += a X^-1 (dxf, dx_F). */
void hom_freedual(int f, const int32_t *list, const double *cc, double a, const double *h,
                  const double *dxf, const double *dx, double *dsf, double *ds);
/* (z0, z_F) <- X (z0, z_F), X = h h'/cc - J. */
void hom_freescale(int f, const int32_t *list, const double *cc, const double *h, double *z0,
                   double *z);

/* ---- iteration set-up and Newton system ---- */

/* Scalings, cone quantities, complementarity, residual norms (with
 * resid != 0), objectives and relative measures of the current iterate.
 * d1[n], d2[n], wz[nupp], h[1 + nfree]; rw[nrw >= m + n + 2 nupp] with
 * resid. */
void hom_inititer(homlp *hl, double count, const double *xf, const double *sf, double *qa,
                  double *qb, double *theta, int unused, double *d1, double *d2, double *wz,
                  double *kapovtau, double *thetam2, double *theta2, double *cc, double *h,
                  int resid, double *centrality, int nrw, double *rw);
/* Rank-one data of the free columns after a factorization at d1: g[m] =
 * (A diag(1/d1) A')^-1 v and d = 1 + max(0, v'g); rw[nrw >= 2m + the
 * KKT solve's]. */
void hom_initfree(homlp *hl, const double *qa, const double *qb, const double *d1,
                  const double *cc, const double *h, double *d, double *g, int niw, int32_t *iw,
                  int nrw, double *rw);
/* Solves the reduced Newton system for one right-hand side (rx[0] n,
 * rxu[0] nupp, rf[0] 1, ry[0] m, ru[0] nupp), overwritten by dx, dxu, dxf,
 * dy and the bound multiplier q.  rw[nrw >= m + n + the KKT solve's]. */
void hom_solve(homlp *hl, const double *qa, const double *qb, double d, const double *d1,
               const double *d2, const double *wz, const double *cc, const double *h,
               const double *g, double **rx, double **rxu, double **rf, double **ry,
               double **ru, int nrhs, int niw, int32_t *iw, int nrw, double *rw);

/* Refinement of hom_solve against the unreduced equations, with
 * homlp.refw set: at most HOM_REFINESTEPS corrections while the largest
 * relative row residual exceeds HOM_REFINETOL and keeps falling (by half
 * at least).  refw holds four blocks of homblocks::len doubles (the right
 * side, the residual, the solution, a trial solution) and m more. */
constexpr int HOM_REFINESTEPS = 5;
constexpr double HOM_REFINETOL = 1e-13;
/* The refinement steps shared by the LP's reduced solve and the QP's
 * augmented solve.  z[len] is the current solution and om its relative
 * residual, e[len] that residual; corr(e) returns the correction K^-1 e
 * (it may overwrite e), resid(zn, e) writes e = r - K zn and returns its
 * relative size.  A step is kept only if it lowers the residual, and the
 * steps stop once one gains less than half; the first step is taken only
 * above first, later ones above HOM_REFINETOL.  Returns the solution kept
 * (z or zn: the buffers trade places with each kept step) and in *nkept
 * the number of kept steps. */
template <class Corr, class Resid>
double *hom_refinesteps(int64_t len, double om, double first, double *z, double *zn, double *e,
                        Corr corr, Resid resid, int *nkept) {
  *nkept = 0;
  for (int step = 0; step < HOM_REFINESTEPS && om > (step == 0 ? first : HOM_REFINETOL); ++step) {
    const double *dz = corr(e);
    for (int64_t k = 0; k < len; ++k) zn[k] = z[k] + dz[k];
    const double om2 = resid(zn, e);
    if (!(om2 < om)) break;
    double *t = z;
    z = zn;
    zn = t;
    ++*nkept;
    const bool slow = om2 > 0.5 * om;
    om = om2;
    if (slow) break;
  }
  return z;
}
int64_t hom_solverefwork(const homlp *hl);
/* The blocks of one right side or solution of hom_solve's system in one
 * array: x (n), xu (nupp), f (1), y (m), u (nupp). */
struct homblocks {
  double *x, *xu, *f, *y, *u;
  homblocks(const homlp *hl, double *p)
      : x(p), xu(p + hl->n), f(xu + hl->nupp), y(f + 1), u(y + hl->m) {}
  static int64_t len(const homlp *hl) {
    return (int64_t)hl->n + hl->m + 2 * (int64_t)hl->nupp + 1;
  }
  /* the right side and the solution that hom_refine works on, in refw */
  static homblocks rhs(const homlp *hl) { return homblocks(hl, hl->refw); }
  static homblocks sol(const homlp *hl) { return homblocks(hl, hl->refw + 2 * len(hl)); }
  void get(const homlp *hl, const double *dx, const double *dxu, const double *dxf,
           const double *dy, const double *q) const;
  void put(const homlp *hl, double *dx, double *dxu, double *dxf, double *dy, double *q) const;
};
/* Refines homblocks::sol for the right side homblocks::rhs; true when the
 * solution changed.  rw[nrw] as for hom_solve. */
bool hom_refine(homlp *hl, const double *qa, const double *qb, double d, const double *d2,
                const double *wz, const double *cc, const double *h, const double *g, int nrw,
                double *rw);
/* e = r - L z for a right side r and a solution z in homblocks order;
 * returns the largest |e_i| over the magnitudes of row i's terms; ay: m
 * doubles of scratch.  normwise (or NULL): the largest, over the equation
 * groups (primal, dual, bound-sum, bound-dual rows), of the group's
 * largest |e_i| over its largest row magnitude. */
double hom_solveresid(const homlp *hl, const double *qa, const double *qb, const double *wz,
                      const double *cc, const double *h, const double *r, const double *z,
                      double *e, double *ay, double *normwise = nullptr);

/* The two halves of hom_solve around the normal-equation solve: the bound
 * and cone elimination of rx (returns the cone term T), and the recovery
 * of dx (in rx), dxu (in rxu), dxf (in rf) and q (in ru) from dy[m];
 * t: n doubles of scratch. */
double hom_solvepre(const homlp *hl, const double *cc, const double *h, const double *wz,
                    double *rx, const double *rxu, const double *rf, const double *ru);
void hom_solvepost(const homlp *hl, const double *qa, const double *qb, const double *d2,
                   const double *wz, const double *cc, const double *h, double T, double *rx,
                   double *rxu, double *rf, const double *dy, double *ru, double *t);

/* ---- directions of the LP method ----
 *
 * A direction solves the Newton equations at the current iterate for a
 * residual weight eta, a target mu, the product switch p and corrector
 * terms r (rx[n] on the columns, its free entries the cone body; rf the
 * cone head; ru[nupp]; rtk):
 *   A dx - b dtau = eta rp,   dx_j + dxu_k - u_k dtau = eta ru_k,
 *   A'dy + ds - c dtau (+ dyu on the rows j_k) = eta rd,
 *   dyu + dsu = eta rdu,   dsf = eta sf,
 *   -c'dx + b'dy + u'dyu - dkappa = eta rg,
 *   s dx + x ds = mu - rx - p x s,  su dxu + xu dsu = mu - ru - p xu su,
 *   kappa dtau + tau dkappa = mu - rtk - p tau kappa,
 *   (dsf, ds_F) = mu x_c^-1 - p s_c - theta^2 X^-1 (dxf, dx_F)
 *                 - W^-1 Arw(W^-1 x_c)^-1 (rf, r_F).
 * The dtau part comes from the tau column (the solution for dtau = tau
 * with every other right side zero) of the same factorization: dytau[m]
 * (y folded in, as A'y is), ztau[n] = A'dytau - tau c formed as
 * A'(dytau - y) - (tau c - A'y), the difference the reduced solve took,
 * and its gap coefficient gtau (the left side of the gap row for that
 * solution, without dkappa).  part[n] is the partition list: L columns with x >= s at
 * [0, cnt1), U bounds with x >= s at [nlow - nupp, nlow - nupp + cnt2);
 * the larger of x_j, s_j divides in the complementarity rows. */

/* Real work of hom_formsearch beyond what the KKT solve needs. */
int64_t hom_formsearchwork(const homlp *hl);
/* One direction: (p, withcorr) in {(1, 0), (1, 1), (0, 1)}, and eta = 0
 * exactly for the pure corrector (p = 0); other combinations are fatal.
 * rw[nrw >= hom_formsearchwork + the KKT solve's]. */
void hom_formsearch(homlp *hl, int p, int withcorr, double mut, double eta, int cnt1, int cnt2,
                    const int32_t *part, const double *xf, const double *sf, const double *qa,
                    const double *qb, const double *d1, const double *d2, const double *wz,
                    double thetam2, double theta2, const double *cc, const double *h, double d,
                    const double *g, double kapovtau, const double *rx, const double *rf,
                    const double *ru, double rtk, double gtau, const double *dytau,
                    const double *aty, const double *ztau, double *dx, double *dxf,
                    double *dxu, double *dtau, double *dy, double *dyu, double *ds, double *dsf,
                    double *dsu, double *dkappa, int niw, int32_t *iw, int nrw, double *rw);
/* The tau column of the current factorization into gtau, dytau[m],
 * ztau[n]; rw[nrw >= n + 2 nupp + m + n + the KKT solve's]. */
void hom_formpi(homlp *hl, const double *qa, const double *qb, double d, const double *d1,
                const double *d2, const double *wz, const double *cc, const double *h,
                const double *g, double *gtau, double *dytau, double *ztau, int niw,
                int32_t *iw, int nrw, double *rw);
/* The tau column, aty[n] = A'y and the affine predictor (eta = -1, mu = 0,
 * p = 1, no corrector terms) of the current factorization. */
void hom_initsearch(homlp *hl, int cnt1, int cnt2, const int32_t *part, const double *xf,
                    const double *sf, const double *qa, const double *qb, const double *d1,
                    const double *d2, const double *wz, double kapovtau, double thetam2,
                    double theta2, const double *cc, const double *h, double d, const double *g,
                    double *gtau, double *dytau, double *aty, double *ztau, double *dx,
                    double *dxf, double *dxu, double *dtau, double *dy, double *dyu, double *ds,
                    double *dsf, double *dsu, double *dkappa, int niw, int32_t *iw, int nrw,
                    double *rw);
/* How far the direction (dx, dtau) misses the primal rows it is to meet,
 * A dx - b dtau = eta (A x - b tau): the largest |eta rp_i - (A dx - b
 * dtau)_i| over |eta| max|rp_i|, rp = A x - b tau; 0 when rp is 0.
 * rw[nrw >= 2m]. */
double hom_primalmiss(const homlp *hl, double eta, const double *dx, double dtau, int nrw,
                      double *rw);
/* A miss above this adds more primal residual than the direction removes:
 * the LP loop refines its solves from then on. */
constexpr double HOM_ROWMISS = 1.0;
/* Right side minus left side of the six linear Newton rows for eta:
 * rd[n], rdu[nupp], rf, rp[m], ru[nupp], rg.  aty[n] = A'y or NULL. */
void intpnt_computeresiduals(homlp *hl, const double *xf, const double *sf, double eta,
                             const double *aty, const double *dx, const double *dxf,
                             const double *dxu, double dtau, const double *dy,
                             const double *dyu, const double *ds, const double *dsf,
                             const double *dsu, double dkappa, double *rd, double *rdu,
                             double *rf, double *rp, double *ru, double *rg);
/* Prints complementarity sums and squared residual norms of a direction
 * (prtlev); rw[nrw >= m + n + 2 nupp]. */
void hom_improvesearch(homlp *hl, const double *xf, const double *sf, const double *aty,
                       const double *dx, const double *dxf, const double *dxu, double dtau,
                       const double *dy, const double *dyu, const double *ds, const double *dsf,
                       const double *dsu, double dkappa, int nrw, double *rw);
/* Real work of hom_mulcor beyond what hom_formsearch and the KKT solve need. */
int64_t hom_mulcorwork(const homlp *hl);
/* Centrality correctors added to the direction (replaced in place only by
 * an accepted trial); returns the number accepted.  rx[n], rf, ru[nupp]:
 * scratch for the corrector terms; rtk is not read. */
int hom_mulcor(homlp *hl, int cnt1, int cnt2, double ncount, double mut, const int32_t *part,
               const double *xf, const double *sf, const double *qa, const double *qb,
               const double *d1, const double *d2, const double *wz, double thetam2,
               double theta2, const double *cc, const double *h, double d, const double *g,
               double kapovtau, double *rx, double *rf, double *ru, double rtk, double gtau,
               const double *dytau, const double *aty, const double *ztau, double *dx,
               double *dxf, double *dxu, double *dtau, double *dy, double *dyu, double *ds,
               double *dsf, double *dsu, double *dkappa, int niw, int32_t *iw, int nrw,
               double *rw);

/* ---- starting point and loop ---- */

/* Numeric factorization at D1 (D2 the column weights) after setting the
 * level; trmcode 6 when the break hook stopped it (the hook's own answer
 * when one was kept), 10 on another failure. */
void hom_numfactor(homlp *hl, const double *d1, const double *d2, int level, int niw,
                   int32_t *iw, int nrw, double *rw);
/* The free cone's head xf has no row and no cost, so no residual and no
 * objective depends on it; but every free column carries the weight
 * sqrt(qa/qb), qa = xf^2 - |x_F|^2.  A head left far above its body (the
 * free variables shrink, the head stays) inflates that weight until the
 * normal equations lose every digit and the directions stall the run.
 * xf = min(xf, HOM_HEADCAP |x_F|) when |x_F| > 0 and kappa <= tau. */
constexpr double HOM_HEADCAP = 10.0;
void hom_capfreehead(const homlp *hl, double *xf);
/* x, xf, xu += ap (dx, dxf, dxu); y, yu, s, sf, su += ad (...);
 * tau += at dtau; kappa += ak dkappa. */
void hom_updatepoint(homlp *hl, double *xf, double *sf, const double *dx, const double *dxf,
                     const double *dxu, const double *dy, const double *dyu, const double *ds,
                     const double *dsf, const double *dsu, double dtau, double dkappa, double ap,
                     double ad, double at, double ak);
/* The progress function of the loops. */
typedef int (*hom_loopfunc)(void *handle, int iter, double pobj, double dobj, double kapovtau,
                            double pfeas, double dfeas, double cmpl);
/* Most correctors per iteration for a solve cost ts out of ts plus a
 * factorization's cost, T. */
int hom_corbudget(double ts, double T);
/* First iterate of the LP loop; part[n], count, xf, sf and the scalings
 * as the loop keeps them.  On a stop trmcode is nonzero. */
void hom_start(homlp *hl, int32_t *part, double *count, double *xf, double *sf, double *qa,
               double *qb, double *theta, double *d1, double *d2, double *wz, double *cc,
               double *h, double *d, double *g, int niw, int32_t *iw, int nrw, double *rw,
               void *cbhandle, hom_loopfunc cbfunc);
/* Keys from a direction: 3 when |dx_j| s_j > |ds_j| x_j, else 2 (and the
 * bounds likewise); free columns 2.  changes: nonfree and bound keys that
 * changed; low: keys set to 3. */
void hom_classify(homlp *hl, const double *dx, const double *dxu, double dtau, const double *ds,
                  const double *dsu, double dkappa, int *changes, int *low);
/* The homogeneous LP method on a set-up record. */
void hom_optlp(homlp *hl, void *cbhandle, hom_loopfunc cbfunc);

/* ---- linear front end ---- */

struct optpar;
/* hs_setdefaults, then the driver's values from the option record for a
 * prepared problem of this kind (1 linear, 2 quadratic, 3-5 nonlinear),
 * dual form or not, with its objective scale (read for kinds 3-5). */
void hs_fillpar(const optpar *op, int kind, int dual, double objscale, hompar *par);

/* Progress of the loops (handle: a homcb): figures into the result
 * record, then the driver's answer (0 without a function). */
int hs_progress(void *handle, int iter, double pobj, double dobj, double kapovtau, double pfeas,
                double dfeas, double cmpl);
/* KKT statistics into the result record when the KKT object exists. */
void hs_kktstat(homcb *cb);
/* Upper bounds implied by the rows: moves them to the front of the
 * upper-bounded part of varlist (and u) and returns their number in
 * *ndrop (0 when memory runs out). */
void hs_dropub(memman *mm, int m, int n, int nlow, int nupp, int nfree, int32_t *varlist,
               const spmat *acol, const double *b, double *u, int *ndrop);
/* Solves the prepared linear problem (arrays as hs_setup's); results in
 * the arrays and res. */
void hs_optlp(memman *mm, errhdl *eh, const hompar *par, int m, int n, int nlow, int nupp,
              int nfree, int32_t *varlist, int32_t *slackcol, double *c, double cfix,
              spmat *arow, spmat *acol, double *b, double *u, int32_t *xkey, int32_t *ukey,
              double *x, double *y, double *yu, double *s, double *su, homres *res,
              void *cbhandle, hom_progfunc cbfunc);

#endif
