/* Records of the conic interior-point method.
 *
 * The method solves the internal conic problem that the conic driver sets
 * up (optimize/optconic.h):
 *
 *   minimize   c'x + cfix
 *   subject to A x = b,  x_B + xu = bnd_B (two-sided columns),
 *              x_F = bnd_F (fixed columns),
 *              x_L >= 0 (lower-bounded and two-sided columns),
 *              x in the cones (quadratic and rotated quadratic),
 *
 * in its homogeneous form: the iterate (x, xu, y, yu, s, su, tau, kappa)
 * gives the solution x/tau, y/tau, s/tau while tau stays away from zero,
 * and a certificate of infeasibility when tau tends to zero with kappa > 0.
 * The dual reads c = A'y + E'yu + s with E the rows of the upper bounds
 * and the fixings, su = -yu on the upper bounds.
 *
 *   intpntpar  the parameter block (the first part of the conic problem);
 *   intpntinf  the information record that the method fills and the
 *              driver's progress function copies;
 *   intpntdat  the iteration record that the entry builds for the loop;
 *   intpnt_optconefunc  the type of the entry, which the driver calls
 *              through a pointer. */
#ifndef KORVA_HOMO_INTPNT_H
#define KORVA_HOMO_INTPNT_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "cpub/timeext.h"

struct conicprob;
struct symles;

/* Parameters of the method.  Fields marked "carried" are copied from the
 * conic option record but read by no step of the method. */
struct intpntpar {
  int32_t maxiter;     /* iteration limit */
  int32_t debuglvl;    /* diagnostic lines on standard output above 0 */
  int32_t ipar2;       /* nonzero prints the first step length */
  int32_t cachel1;     /* carried: L1 data-cache size, KB */
  int32_t cachel2;     /* carried: L2 data-cache size, KB */
  int32_t ordermethod; /* ordering of the normal-equation solver */
  double dpar0;        /* carried */
  double dpar1;        /* carried */
  int32_t ipar9;       /* carried */
  int32_t offcoltrh;   /* dense-column threshold of the solver */
  int32_t ipar11;      /* carried: the scaling always runs */
  double tolnearrel;   /* relaxation of the tolerances for a near-optimal stop */
  double tolpfeas;     /* primal feasibility */
  double toldfeas;     /* dual feasibility */
  double tolgfeas;     /* gap residual */
  double tolrelgap;    /* relative gap */
  double tolmured;     /* reduction of the complementarity */
  double tolinfeas;    /* infeasibility certificates */
  double tolpath;      /* carried */
  double minstep;      /* a step not above it is a stall */
  double stallfactor;  /* growth factor of the stall test */
  int32_t ipar22;      /* carried */
  double tolpsafe;     /* scale of the starting point */
  double toldsafe;     /* carried */
  double dpar25;       /* carried */
  double dpar26;       /* carried */
  double dpar27;       /* carried */
  double tolrelstep;   /* carried */
  double dpar29;       /* carried */
  int32_t ipar30;      /* carried */
  int32_t ipar31;      /* carried */
  double dpar32, dpar33, dpar34; /* carried */
  double dpar35, dpar36, dpar37; /* carried */
  double objscale;     /* factor of the reported objectives; the scaling sets it */
};

/* Writes the defaults of every field. */
void intpnt_setdefaults(intpntpar *par);

/* Statistics of the normal-equation solver, in the order it reports them. */
struct intpntfacstat {
  int32_t facdim;      /* dimension of the factored system */
  int32_t rsv1, rsv2;  /* two counters of the factor */
  int64_t numnzaat;    /* entries of the lower triangle given to the factor */
  int64_t numfacnz;    /* entries of L */
  int32_t numoffcol;   /* dense (offending) columns */
  int32_t numfac;      /* numerical factorizations */
  int32_t numslv;      /* solves */
  double numfacflops;  /* estimated flops of one factorization */
  cputimer ordtime;    /* ordering */
  cputimer factime;    /* numerical factorizations */
  cputimer slvtime;    /* solves */
};

/* What the method reports: its termination code, the statuses, the sizes
 * of the problem it solved, the measures of the current iterate and the
 * solver's statistics. */
struct intpntinf {
  int32_t code;        /* 0 normal stop, 1 out of memory, 6 and 10 factorization failure,
                        * 8 stall, 9 a cone point left the interior, else the progress
                        * function's nonzero answer */
  int32_t prosta;      /* problem status (KRV_PRO_STA_*): 0, 1, 4, 5 or 8 */
  int32_t solsta;      /* solution status (KRV_SOL_STA_*): 0, 1, 5, 6 or 8 */
  int32_t numcon, numvar;     /* sizes of the problem solved */
  int32_t numblo, numbup, numbfr, numbfx;
  int32_t numcone, numconevar;
  double cx, by;       /* c'x and b'y + bnd'yu of the iterate (not divided by tau) */
  double relgap;       /* |pobj - dobj| / (1 + |dobj|) */
  double relgap2;      /* min(cgap/tau^2, |pobj - dobj|) / (1 + |dobj|) */
  double pfeasfac, dfeasfac, gfeasfac; /* normalisers of the residuals */
  double pfeas, dfeas, gfeas;          /* primal, dual and gap residual norms */
  double rpfeas, rdfeas, rgfeas;       /* the same times their normalisers */
  double tau0, kappa0; /* tau and kappa at iteration 0 */
  double kapdivtau;    /* kappa / tau */
  double pobj, dobj;   /* primal and dual objective values */
  double cgap0;        /* cgap at iteration 0 */
  double cgap;         /* complementarity x's + xfr sfr + xu'su + tau kappa */
  int32_t iter;        /* iterations */
  intpntfacstat fac;   /* solver statistics, refreshed every iteration */
};

/* Progress function of the method: (handle, information record or NULL);
 * a nonzero answer stops the method and becomes its code. */
typedef int32_t (*intpnt_progfunc)(void *handle, intpntinf *inf);

/* The iteration record: the problem (arrays shared with the conic
 * problem, not owned), the cone classes, the low-rank cone data of the
 * normal equations and the iterate.  Built by the entry, read and updated
 * by the loop. */
struct intpntdat {
  int32_t numcon, numvar;  /* rows (all equalities) and columns */
  int32_t numblo;          /* nonnegative columns bset[0, numblo); the last numbup two-sided */
  int32_t numbup;          /* two-sided columns */
  int32_t numbfr;          /* free columns bset[numblo, numblo + numbfr) */
  int32_t numbfx;          /* fixed columns, the last numbfx of bset */
  int32_t numconevar;      /* cone member columns, after the free ones in bset */
  int32_t *bset;           /* bset[numvar]: the column order */
  int32_t numcone;         /* cones */
  int32_t *coneb;          /* coneb[numcone + 1]: start of each cone of the conic problem */
  int32_t *conetype;       /* conetype[numcone]: 1 quadratic, 2 rotated */
  /* cone classes: counts, then per position the member range */
  int32_t numqcone, numqplain, numqfxhead, numqfxtail;
  int32_t numrcone, numrplain, numrfxhead, numrfxtail;
  int32_t numsepcone, numsepfxtail;
  int32_t *conepos;        /* conepos[numcone]: position of each cone of the conic problem */
  int32_t *conebeg;        /* conebeg[numcone]: first member of the cone at each position */
  int32_t *coneend;        /* coneend[numcone]: end of its members in conesub */
  int32_t *conesub;        /* member columns; heads first */
  double *c;               /* c[numvar] */
  double cfix;
  spmat *a, *at;           /* A by columns and by rows */
  double *b;               /* b[numcon] */
  double *bnd;             /* bnd[numbup + numbfx]: upper bounds, then fixed values */
  int32_t *skx;            /* skx[numvar]: column status keys */
  int32_t *skup;           /* skup[numbup]: upper-bound status keys */
  int32_t *skn;            /* skn[numcone]: cone status keys */
  double *x;               /* x[numvar] */
  double *xu;              /* xu[numbup]: x_B + xu = bnd tau; owned by the entry */
  double *y;               /* y[numcon] */
  double *yu;              /* yu[numbup + numbfx] */
  double *s;               /* s[numvar] */
  double *su;              /* su[numbup] */
  double tau, kappa;
  /* low-rank cone data of the normal equations */
  int32_t *varkind;        /* varkind[numvar]: 2, 3 at quadratic heads, 0 at rotated heads */
  double *htcoef;          /* one coefficient per vector of ht */
  spmat *ht, *htt;         /* cone columns and their transpose */
  double *ht2coef;         /* one coefficient per vector of hthead */
  spmat *hthead, *ht2;     /* head columns and their partners */
  struct symles *symles;   /* the normal-equation solver */
  struct memman *memman;   /* the loop's workspace */
  struct errhdl *errhdl;
};

/* The entry of the method, called once per run by the conic driver:
 * (memory manager, error object, the conic problem, numcon, numvar,
 * numblo, numbup, numbfr, numconevar, numbfx, bset, numcone, coneb,
 * conetype, conesub, c, cfix, a, at, b, bnd, and the result arrays skx,
 * skup, skn, x, y, yu, s, su; the information record; progress handle and
 * function).  The arrays are the conic problem's.  On return inf->code is
 * the termination code (1: out of memory before any iterate was made). */
typedef void (*intpnt_optconefunc)(memman *mm, errhdl *eh, conicprob *prob, int numcon,
                                   int numvar, int numblo, int numbup, int numbfr,
                                   int numconevar, int numbfx, int32_t *bset, int numcone,
                                   int32_t *coneb, int32_t *conetype, int32_t *conesub,
                                   double *c, double cfix, spmat *a, spmat *at, double *b,
                                   double *bnd, int32_t *skx, int32_t *skup, int32_t *skn,
                                   double *x, double *y, double *yu, double *s, double *su,
                                   intpntinf *inf, void *handle, intpnt_progfunc func);

/* The main loop of the method: (parameters, iteration record, information
 * record, progress handle and function, integer and double workspace with
 * their lengths, or 0 and NULL).  It leaves its termination code in
 * inf->code. */
typedef void (*intpnt_coneoptfunc)(intpntpar *par, intpntdat *dat, intpntinf *inf, void *handle,
                                   intpnt_progfunc func, int liwork, int32_t *iwork, int lrwork,
                                   double *rwork);

/* The entry with the main loop given: checks that the fixed columns come
 * last, sorts the cones into classes (member moves in conesub), builds the
 * low-rank cone data and the normal-equation solver, scales the problem,
 * runs loop, brings skn back to the cone order of prob, divides the
 * solution by tau (y, yu, s, su not for an infeasibility status), scales
 * it back and frees its work data on every path.  usekkt is the kind of
 * the normal-equation solver (1: the KKT object, as the method runs; 0:
 * the sparse factor, for problems without rotated cones).  The arguments
 * after usekkt are those of intpnt_optconefunc. */
void intpnt_optconeloop(intpnt_coneoptfunc loop, int usekkt, memman *mm, errhdl *eh,
                        conicprob *prob, int numcon, int numvar, int numblo, int numbup, int numbfr,
                        int numconevar, int numbfx, int32_t *bset, int numcone, int32_t *coneb,
                        int32_t *conetype, int32_t *conesub, double *c, double cfix, spmat *a,
                        spmat *at, double *b, double *bnd, int32_t *skx, int32_t *skup,
                        int32_t *skn, double *x, double *y, double *yu, double *s, double *su,
                        intpntinf *inf, void *handle, intpnt_progfunc func);

/* Row scaling r_i = sqrt(max_j |a_ij|) (1 near 1 or for an empty row),
 * then one factor sc = max(1, sqrt(max(|c|, |b|, |bnd|))) for c, b, bnd,
 * cfix / sc² and objscale · sc².  The problem of dat (shared with prob) is
 * scaled in place, at row by row as a.  *r: numcon doubles, the caller's
 * to free; NULL when the allocation failed (no row is scaled then). */
void intpnt_scaleprob(conicprob *prob, intpntdat *dat, double **r, double *sc);
/* Undoes intpnt_scaleprob on the problem and scales the solution x[numvar],
 * y[numcon], yu[numbup + numbfx], s[numvar], su[numbup] back; r may be
 * NULL. */
void intpnt_scale(conicprob *prob, intpntdat *dat, const double *r, double sc, double *x,
                  double *y, double *yu, double *s, double *su);

#endif
