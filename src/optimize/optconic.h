/* The conic optimizer's driver: option and information records, the
 * internal conic problem, and the mapping between the task form and it.
 *
 * Task form, with m = numcon, n = numvar:
 *
 *   minimize   c'x + cc'xc + cfix
 *   subject to xc = A x,  blc <= xc <= buc,  blx <= x <= bux,
 *              x in a product of quadratic cones x_h >= ||x_R|| and
 *              rotated cones 2 x_h1 x_h2 >= ||x_R||^2, x_h1, x_h2 >= 0,
 *
 * each side present by its bound key.  Internal form (conicprob):
 *
 *   minimize   c''x' + cfix'   subject to  A'x' = b',
 *
 * every internal column of one class: lower-bounded (x' >= 0), two-sided
 * (0 <= x' <= u'), free, conic (a member of an internal cone, no bound)
 * or fixed (x' = a given value).  A variable becomes x' = x - l (SHIFTED),
 * x' = u - x (REFLECTED: objective and matrix column negated) or x' = x;
 * each kept row that is not an equality gets a slack column the same way
 * (entry -1 shifted, +1 reflected); a free row is dropped, its entries kept
 * aside; a cone member with bounds gets a free COPY that takes its place in
 * the cone, and a copy row sigma x'_j - copy = -(shift); fixed variables
 * leave, and fixed cone members are replaced by fixed parts: a fixed head
 * by its value, the fixed tail members of a cone by one part of value
 * ||l||.  EPS = 1e-8 decides near-fixed two-sided variables (|u - l| <=
 * EPS) and the head rule: for a quadratic head and both rotated heads a
 * lower bound <= EPS is disregarded, since the cone keeps the head
 * non-negative.
 *
 * Kinds of the task variables (markj):
 *   0 not in a cone, 1 in a cone (working values);
 *   2 lower only, 3 upper only, 4 two-sided |l| <= |u|, 5 two-sided |l| > |u|,
 *   6 free, 7 fixed (outside cones);
 *   8 a member that enters the cone itself, 9..12 members with a copy
 *   (as 2..5), 13 a fixed member.
 * Kinds 3, 5, 10, 12 are reflected, 2, 4, 9, 11 shifted.
 *
 * Internal rows: kept task rows in task order, then the copy rows.
 * Internal columns: kept task variables in task order, the copies, the
 * slacks in row order, the fixed parts in the order made.  bset: the
 * lower-only columns (task variables, then one-sided slacks), the
 * two-sided ones (task variables, then ranged slacks; u' in bnd in this
 * order), the free task variables, the conic columns cone by cone (copies
 * for members that have one, fixed members left out), the fixed parts. */
#ifndef KORVA_OPTIMIZE_OPTCONIC_H
#define KORVA_OPTIMIZE_OPTCONIC_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "cpub/timeext.h"
#include "homo/intpnt.h"

struct prslvpar;
struct prsstat;

/* Options of one conic run.  Fields marked "not set" keep what the
 * caller's record held when the defaults are written; "carried" fields
 * go nowhere further. */
struct conicpar {
  int32_t maxiter;     /* iteration limit */
  int32_t debuglvl;    /* diagnostic level of the iterations */
  int32_t ipar2;
  int32_t cachel1;     /* KB */
  int32_t cachel2;     /* KB */
  int32_t numproc;     /* not set; carried: the run is on the calling thread */
  int32_t ordermethod;
  double dpar0;
  double dpar1;
  int32_t ipar9;       /* carried */
  int32_t offcoltrh;
  int32_t ipar11;      /* carried */
  double tolnearrel;
  double tolpfeas;
  double toldfeas;
  double tolgfeas;
  double tolrelgap;
  double tolmured;
  double tolinfeas;
  double tolpath;
  double minstep;
  double stallfactor;
  int32_t ipar22;
  double tolpsafe;
  double toldsafe;
  double dpar25;
  double dpar26, dpar27; /* carried */
  double tolrelstep;
  double dpar29;       /* carried */
  int32_t ipar30;      /* carried */
  int32_t ipar31;      /* carried */
  double dpar32, dpar33, dpar34; /* carried */
  double dpar35, dpar36, dpar37; /* carried */
  double objscale;     /* carried */
  /* presolve */
  int32_t loglevel;    /* presolve log level */
  int32_t usesimple;   /* presolve reductions on */
  int32_t uselindep;   /* not set; linear-dependency check */
  int32_t useelim;     /* not set; eliminator */
  int32_t elimfill;    /* extra room of the private copy of A per row and column */
  double tolx, tols, tolaij, tollindep;
  double prsdpar6;     /* pivot tolerance of the dependency check */
  double prsdpar7;     /* pivot tolerance of the eliminator */
};

/* Figures of one conic run, filled by the driver's progress functions
 * before every call that reads them. */
struct conicinf {
  /* the problem the interior point solved */
  int32_t numcon, numvar, numblo, numbup, numbfr, numcone, numconevar;
  /* the iterate */
  double pfeas, dfeas, kapdivtau;
  double pobj, dobj;   /* minimization sense */
  double cgap;         /* complementarity gap */
  int32_t iter;
  cputimer cputime;    /* the driver's processor time, written at its end */
  double realtime;     /* the driver's wall seconds, written at its end */
  /* the normal-equation solver */
  int32_t facdim;
  int64_t numnzaat, numfacnz;
  int32_t numoffcol, numfac, numslv;
  double numfacflops;
  cputimer ordtime, factime, slvtime;
  /* presolve */
  cputimer prslvtime, prslvelitime, prslvldptime;
  int32_t elinumtries, elinum, ldpnumtries, ldpnum;
  int32_t prscon[6];   /* rows before: total, free, fixed, lower, upper, ranged */
  int32_t prsvar[6];   /* columns before, the same order */
  int32_t numnza;      /* entries of A before */
  int32_t prsfcon[6];  /* rows after */
  int32_t prsfvar[6];  /* columns after */
  int32_t fnumnza;     /* entries of A after */
  /* 1 when the run wrote the caller's interior solution: presolve decided
   * it or touched its arrays, or the interior point made an iterate */
  int32_t itrwritten;
};

/* Progress function of the driver: (handle, event, figures); nonzero
 * stops the run.  Events: 15, 16, 17 presolve, 5 an iteration, 6
 * progress without figures. */
typedef int32_t (*conic_progfunc)(void *handle, int32_t event, conicinf *inf);

/* Handle of the driver's own progress functions. */
struct coniccb {
  conicinf *inf;       /* the caller's figures */
  void *handle;        /* the caller's progress handle */
  conic_progfunc func; /* the caller's progress function, or NULL */
  int32_t prspass;     /* presolve asked before one of its passes */
};

/* Progress of presolve (handle: coniccb; record: prsstat or NULL): copies
 * the presolve figures, then the caller's answer (0 without a function). */
int32_t conic_prscb(void *cb, int32_t event, void *prsstat);
/* Progress of the interior point (handle: coniccb): with figures copies
 * them and raises event 5, without raises 6; the caller's answer. */
int32_t conic_intpntcb(void *cb, intpntinf *inf);

/* The internal conic problem with the maps back to the task form.  All
 * arrays are owned. */
struct conicprob {
  struct intpntpar intpntpar; /* parameters of the interior point */
  int32_t numcon;      /* kept task rows + copies */
  int32_t numvar;      /* kept variables + copies + slacks + fixed parts */
  int32_t numblo;      /* lower-bounded columns, the two-sided ones included */
  int32_t numbup;      /* two-sided columns */
  int32_t numbfr;      /* free columns outside cones */
  int32_t numconevar;  /* conic columns */
  int32_t numbfx;      /* fixed parts */
  int32_t numcone;     /* internal cones: the non-empty task cones */
  int32_t *bset;       /* bset[numvar]: internal columns in class order */
  double *c;           /* c[numvar] */
  double cfix;
  spmat *a;            /* A' by columns */
  spmat *at;           /* A' by rows */
  double *b;           /* b[numcon] */
  double *bnd;         /* bnd[numbup + numbfx]: u' in bset order, then fixed values */
  int32_t *coneb;      /* coneb[numcone + 1]: start of each cone in conesub */
  int32_t *conetype;   /* conetype[numcone]: 1 quadratic, 2 rotated */
  int32_t *conesub;    /* conesub[numconevar + numbfx]: member columns */
  int32_t prosta, solsta; /* internal statuses, stored after the solve */
  int32_t *skx;        /* skx[numvar]: 2 interior, 3 at its bound */
  int32_t *skup;       /* skup[numbup]: 3 for an active upper bound */
  int32_t *skn;        /* skn[numcone] */
  double *x;           /* x[numvar] */
  double *xu;          /* xu[numbup] */
  double *y;           /* y[numcon] */
  double *yu;          /* yu[numbup + numbfx]: duals of the upper bounds, then of the fixings */
  double *s;           /* s[numvar] */
  double *su;          /* su[numvar]: the first numbup are used */
  int32_t numgar;      /* stored entries: those in dropped rows or fixed columns */
  int32_t *garsub;     /* garsub[numgar]: task row */
  int32_t *garvar;     /* garvar[numgar]: task column */
  double *garval;      /* garval[numgar]: value */
  int32_t *conemap;    /* conemap[task n]: copy number (1-based), 0 none; NULL without cones */
  int32_t *conepair;   /* conepair[2 numcone]: per internal cone the fixed part that stands
                        * for its head (or both heads), then its aggregated fixed tail part
                        * (internal columns), numvar for none */
  int32_t *markj;      /* markj[task n]: the kinds; NULL without cones */
  int32_t *work;       /* work[worklen]: ints for the mapping back */
  int32_t worklen;     /* max(max(m, n) + max(numvar, n), numcon) */
  int32_t newa;        /* 1: a was made here; 0: a is acopy */
  spmat *acopy;        /* the driver's private copy of A, not owned */
  int32_t numkeptcon, numkeptvar, numslack;
  int32_t numbupset;   /* two-sided columns counted while bset is filled */
  int32_t complete;    /* 1 once the set-up has finished */
};

/* ---- options (optconic_par.cpp) ---- */

/* Writes the defaults of every field but numproc, uselindep and useelim,
 * which keep what the record held.  0. */
int conic_setdefaults(conicpar *par);
/* Copies the interior-point fields of par over the defaults of *ip. */
void conic_intpntpar(const conicpar *par, intpntpar *ip);

/* ---- the driver (optconic_driver.cpp) ---- */

/* The presolve options of a conic run. */
void conic_prslvpar(const conicpar *par, prslvpar *pp);

/* One conic run on lent task data: presolve (on a private copy of A) ->
 * conic_setup -> the interior point optcone -> conic_setupsol and
 * conic_invsetup -> postsolve -> the lent bounds, keys and objective
 * restored.  Arguments: memory manager, error object, options; m, n, the
 * number of cones; cc[m], c[n], cfix; the lent A (element capacity, free
 * slots at its end, column starts and ends, row indices, values); bkc,
 * blc, buc[m]; bkx, blx, bux[n]; the cones (starts, ends, types, members);
 * the interior solution (out: problem and solution status; skc[m], skx[n],
 * skn[cones], xc, xx, y, slc, suc, slx, sux, snx); the basic statuses (out,
 * zeroed; may be NULL); the figures; progress handle and function (or
 * NULL); the interior point to run.  The solution arrays change only when
 * inf->itrwritten is set on return.  Internal result: 0, 1 out of memory,
 * or the code of presolve, postsolve or the interior point. */
int conic_optimizer(memman *mm, errhdl *eh, const conicpar *par, int numcon, int numvar,
                    int numcone, double *cc, double *c, double cfix, int32_t acap,
                    int32_t asurp, int32_t *aptrb, int32_t *aptre, int32_t *asub, double *aval,
                    int32_t *bkc, double *blc, double *buc, int32_t *bkx, double *blx,
                    double *bux, int32_t *conebeg, int32_t *coneend, int32_t *conetype,
                    int32_t *conesub, int32_t *prosta, int32_t *solsta, int32_t *skc,
                    int32_t *skx, int32_t *skn, double *xc, double *xx, double *y, double *slc,
                    double *suc, double *slx, double *sux, double *snx, int32_t *basprosta,
                    int32_t *bassolsta, conicinf *inf, void *handle, conic_progfunc func,
                    intpnt_optconefunc optcone);

/* ---- the internal problem (optconic_setup.cpp) ---- */

/* Builds *prob (NULL on entry) from the task-form problem; a is the
 * private copy of A by columns (n vectors of length m, room held back for
 * m more entries), which may become the internal A' by columns.  0, or 1
 * out of memory (*prob then holds what was built, for conic_invsetup). */
int conic_setup(memman *mm, errhdl *eh, const conicpar *par, double cfix, int numcon,
                int numvar, int numcone, const double *cc, const double *c, spmat *a,
                const int32_t *bkc, const double *blc, const double *buc, const int32_t *bkx,
                const double *blx, const double *bux, const int32_t *conebeg,
                const int32_t *coneend, const int32_t *conetype, const int32_t *conesub,
                conicprob **prob);

/* ---- mapping back (optconic_setupsol.cpp) ---- */

/* Writes the task-form statuses and solution (out: prosta, solsta,
 * skc[m], skx[n], skn[cones], xc, xx, y, slc, suc, slx, sux, snx) from the
 * internal solution of prob; nothing without a record. */
void conic_setupsol(errhdl *eh, int numcon, int numvar, int numcone, const double *cc,
                    const double *c, const int32_t *bkc, const double *blc, const double *buc,
                    const int32_t *bkx, const double *blx, const double *bux,
                    const int32_t *conebeg, const int32_t *coneend, const int32_t *conetype,
                    const int32_t *conesub, int32_t *prosta, int32_t *solsta, int32_t *skc,
                    int32_t *skx, int32_t *skn, double *xc, double *xx, double *y, double *slc,
                    double *suc, double *slx, double *sux, double *snx, const conicprob *prob);
/* Puts the task-form A back into the private copy (from A' by rows and
 * the stored entries) and releases *prob, which becomes NULL.  A record
 * whose set-up did not finish is only released; NULL does nothing. */
void conic_invsetup(memman *mm, errhdl *eh, int numcon, int numvar, const int32_t *bkc,
                    const int32_t *bkx, const double *blx, const double *bux,
                    conicprob **prob);

/* ---- measures (optconic_chksol.cpp) ---- */

/* Objective values and largest violations of a solution of the task form,
 * in the user's sense (sense -1 maximization, +1 minimization):
 *   pobj   cc'xc + sp cfix + c'xx,
 *   maxpbi bounds of xc and xx (scaled by sd), maxpcni the cones,
 *   maxpeqi |A xx - xc|,
 *   dobj   sd cfix + sum (l slc - u suc) + sum (l slx - u sux) over the
 *          sides present,
 *   maxdbi the sign of the bound duals (-sense d > 0 is a violation),
 *   maxdcni the dual cones (of sense snx), maxdeqi |sd cc + y - slc + suc|
 *          and |sd c - A'y - slx + sux - snx|,
 * sp = 0 for an infeasible problem status (4, 5, 6), sd = 0 for a
 * certificate (solution status 5, 6), 1 otherwise.  snx may be NULL (0).
 * Absent outputs are skipped; without duals (y, slc, suc for m > 0, slx,
 * sux for n > 0) the dual outputs are left as they are.  The violations
 * are returned as absolute values.  work[worklen >= max(m, n)]; less is
 * the workspace report. */
void conic_chksol(errhdl *eh, int numcon, int numvar, int numcone, const double *cc,
                  const double *c, double cfix, const int32_t *aptrb, const int32_t *aptre,
                  const int32_t *asub, const double *aval, const int32_t *bkc,
                  const double *blc, const double *buc, const int32_t *bkx, const double *blx,
                  const double *bux, const int32_t *conebeg, const int32_t *coneend,
                  const int32_t *conetype, const double *conepar, const int32_t *conesub,
                  double sense, int prosta, int solsta, const double *xc, const double *xx,
                  const double *y, const double *slc, const double *suc, const double *slx,
                  const double *sux, const double *snx, double *pobj, double *maxpbi,
                  double *maxpcni, double *maxpeqi, double *dobj, double *maxdbi,
                  double *maxdcni, double *maxdeqi, int worklen, double *work);

#endif
