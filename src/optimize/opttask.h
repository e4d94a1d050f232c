/* Records through which the optimizers see a problem and hand back results.
 *
 * Problem (optprob, called otask in diagnostics), with m = numcon and
 * n = numvar:
 *
 *   minimize   cc'xc + c'x + 1/2 x'Q0 x + cfix (+ a nonlinear objective)
 *   subject to xc = A x (+ 1/2 x'Qi x and nonlinear terms per constraint i),
 *              blc <= xc <= buc,  blx <= x <= bux,
 *
 * with the optimizer bound keys of optdef.h deciding which sides count.
 * The interface fills the record as a view of a task: its arrays are then
 * the task's own and writing through them changes the task.
 *
 * Interior result (optitrsol) and basic result (optbassol): status keys,
 * activities xc, values xx, multipliers y and the bound duals slc, suc,
 * slx, sux of one solution; the basic result adds its basis, one record
 * per constraint, and each basic value xb.  As views they point into the
 * task's solution arrays.
 *
 * Options (optpar): the general option record, from which the optimizers
 * derive their own parameter records. */
#ifndef KORVA_OPTIMIZE_OPTTASK_H
#define KORVA_OPTIMIZE_OPTTASK_H

#include <cstdint>

#include "korva.h"

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"

/* Host structure function, and its wrapper in the problem record (whose
 * first argument is then the task).  By position: handle; out: objective
 * gradient count; objective gradient indices; a constraint index (numcon
 * when none); out: constraint is nonlinear; out: its gradient count; out:
 * its gradient indices; 1 when a Hessian request includes the objective;
 * number and list of the constraints it includes; capacity of the Hessian
 * pattern (0: size only); out: Hessian count; out: Hessian rows and
 * columns.  0 on success. */
typedef KRVnlstructfunc optnlstructfunc;

/* Host value function, and its wrapper.  By position: handle; x; weight of
 * the objective; multipliers y; out: objective value; out: objective
 * gradient count, indices, values; number and list of constraints; out:
 * their values; per listed constraint the begin and end of its gradient in
 * the next two arrays; out: gradient indices and values; out: dense
 * gradient of the Lagrangian; Hessian capacity; out: Hessian count, rows,
 * columns, values.  0 on success. */
typedef KRVnlvaluefunc optnlvaluefunc;

struct optprob {
  struct memman *memman;
  struct errhdl *errhdl;
  int32_t numcon, numvar;       /* m, n */
  int32_t maxnumcon, maxnumvar; /* capacities; a view sets them to m and n */
  void *nlhandle;               /* first argument of the two functions */
  optnlstructfunc nlstruct;     /* NULL when the problem has no nonlinear part */
  optnlvaluefunc nlvalue;       /* NULL with nlstruct */
  double cfix;                  /* objective constant */
  double *c;                    /* c[numvar]: objective of the variables */
  double *cc;                   /* cc[numcon]: objective of the constraint activities */
  int32_t qobeg, qoend;         /* triplet range [qobeg, qoend) of Q0 */
  int32_t *qcbeg, *qcend;       /* [numcon]: triplet range of each Qi; NULL when no
                                 * constraint is quadratic */
  int32_t *qsubi, *qsubj;       /* triplet rows and columns of the shared store */
  double *qval;                 /* triplet values */
  spmat *at;                    /* A by rows (numcon vectors); NULL until made */
  spmat *a;                     /* A by columns (numvar vectors of length numcon) */
  int32_t *bkc;                 /* bkc[numcon]: bound keys of the constraints */
  double *blc, *buc;            /* [numcon]: their lower and upper bounds */
  int32_t *bkx;                 /* bkx[numvar]: bound keys of the variables */
  double *blx, *bux;            /* [numvar]: their lower and upper bounds */
};

struct optitrsol {
  struct memman *memman;
  struct errhdl *errhdl;
  int32_t prosta, solsta;       /* problem and solution status (optdef.h) */
  int32_t numcon, numvar, maxnumcon, maxnumvar;
  int32_t *skc;                 /* skc[numcon]: status keys of the constraints */
  int32_t *skx;                 /* skx[numvar]: status keys of the variables */
  double *xc;                   /* xc[numcon]: constraint activities */
  double *xx;                   /* xx[numvar]: variable values */
  double *y;                    /* y[numcon]: constraint multipliers */
  double *slc, *suc;            /* [numcon]: duals of the lower and upper constraint bounds */
  double *slx, *sux;            /* [numvar]: duals of the lower and upper variable bounds */
};

/* One basis position: kind OPT_BAS_CON (the slack of constraint index),
 * OPT_BAS_VAR (variable index) or OPT_BAS_ART (an artificial column). */
struct optbasrec {
  int32_t kind;
  int32_t index;
};

struct optbassol {
  struct memman *memman;
  struct errhdl *errhdl;
  int32_t prosta, solsta;
  int32_t word0;                /* 0 at creation */
  int32_t numcon, numvar, maxnumcon, maxnumvar;
  optbasrec *basis;             /* basis[maxnumcon]: the basis, one record per constraint */
  int32_t *skc;                 /* skc[numcon] */
  int32_t *skx;                 /* skx[numvar] */
  double *xc;                   /* xc[numcon] */
  double *xx;                   /* xx[numvar] */
  double *xb;                   /* xb[numcon]: value of each basis record */
  double *y;                    /* y[numcon] */
  double *slc, *suc;            /* [numcon] */
  double *slx, *sux;            /* [numvar] */
};

/* The general option record.  opt_putdefparam writes the defaults given
 * beside the fields; fields marked "set" have none and are filled from the
 * task's parameters (KRV_setipmopt), which also overwrites some defaults.
 * The unnamed constants reach the optimizers' own records unchanged. */
struct optpar {
  int32_t cachel1;              /* set: level-1 data cache, KB */
  int32_t cachel2;              /* set: level-2 cache, KB */
  int32_t numthreads;           /* set: threads of the run */
  double callbackfreq;          /* set: progress-call frequency */
  int32_t word0;                /* 0 */
  int32_t solveform;            /* 0: interior-point solve form (0 free, 1 primal, 2 dual) */
  double dconst0;               /* 1.0 */
  int32_t iconst0;              /* 1 */
  /* basis identification */
  int32_t bibasis;              /* 1: run basis identification after an interior solve */
  double bitolx;                /* 1.0e-8: primal tolerance */
  double bitols;                /* 1.0e-8: dual tolerance */
  double biconst[5];            /* 1.0e-12, 1.0e-12, 1.0e-12, 1.0e-8, 0.1 */
  int32_t biiconst;             /* 100 */
  int32_t biflag;               /* 1 */
  int32_t bilogfreq;            /* set: log frequency */
  int32_t bimaxiter;            /* 10000: iteration limit */
  int32_t biiconst2[3];         /* 100, 0, 0 */
  /* interior point */
  int32_t maxiter;              /* 200: iteration limit */
  int32_t ipmflags[2];          /* 1, 0 */
  int32_t nonfree;              /* 0: 1 when the optimizer was chosen, not left free */
  int32_t kkttype;              /* 0: form of the linear system */
  int32_t ordermethod;          /* 0: fill-reducing ordering */
  int32_t offcoltrh;            /* 30: dense-column threshold */
  double ipmdconst0;            /* 1.0 */
  int32_t ipmiconst0;           /* 0 */
  double ipmtol[3];             /* 1.0e-12, 1.0e-13, 1.0e-13 */
  double tolpath;               /* 1.0e-8: central-path tolerance */
  double nlmeritbal;            /* set: nonlinear merit balance */
  double tolrelgap;             /* 1.0e-8: relative gap */
  double tolpfeas;              /* 1.0e-10: primal feasibility */
  double toldfeas;              /* 1.0e-10: dual feasibility */
  double tolfeas3;              /* 1.0e-8: third feasibility tolerance */
  double tolmured;              /* 1.0e-10: complementarity reduction */
  double nltolrelgap;           /* 1.0e-6: nonlinear relative gap */
  double nltolpfeas;            /* 1.0e-8: nonlinear primal feasibility */
  double nltoldfeas;            /* 1.0e-8: nonlinear dual feasibility */
  double nltolfeas3;            /* 1.0e-8 */
  double nltolmured;            /* 1.0e-10: nonlinear complementarity reduction */
  double tolinfeas;             /* 1.0e-8: infeasibility */
  double ipmconst[4];           /* 1.0e-10, 100.0, 0.1, 0.25 */
  int32_t diffstep;             /* 1: different primal and dual steps */
  double tolrelstep;            /* 0.9999: relative step size */
  double nltolrelstep;          /* 0.995: nonlinear relative step size */
  int32_t ipmiconst1;           /* 1 */
  double tolpsafe;              /* 1.0: primal starting-point safety */
  double toldsafe;              /* 1.0: dual starting-point safety */
  double ipmdconst1;            /* 2.0 */
  int32_t ipmiconst2;           /* 10 */
  double ipmconst2[2];          /* 1.0e-3, 0.2 */
  int32_t scaling;              /* 0: 1 = do not scale the problem */
  int32_t ipmiconst3;           /* 1 */
  double ipmconst3[4];          /* 0.1, 100.0, 100.0, 100.0 */
  /* presolve */
  int32_t presolveuse;          /* 1: run presolve */
  int32_t presolvelindep;       /* set: check linear dependencies */
  int32_t presolveelim;         /* set: use the eliminator */
  int32_t presolveelimfill;     /* set: eliminator fill allowance */
  int32_t presolveflag;         /* 0 */
  double presolvetolx;          /* 1.0e-8: primal tolerance */
  double presolvetols;          /* 1.0e-8: dual tolerance */
  double tolaij;                /* 1.0e-14: elements of A below it count as zero */
  double presolvetollindep;     /* 1.0e-6: linear-dependency tolerance */
  double presolveconst[2];      /* 1.0e-8, 0.1 */
  int32_t haslowercut;          /* 0: 1 when lowercut is finite */
  double lowercut;              /* set: lower objective cut */
  int32_t hasuppercut;          /* 0: 1 when uppercut is finite */
  double uppercut;              /* set: upper objective cut */
  /* simplex */
  int32_t simcrash;             /* 0: crash basis */
  int32_t simflag0;             /* 1 */
  int32_t simmaxiter;           /* 4000000: iteration limit */
  int32_t simprimalsel;         /* 0: primal pricing */
  int32_t warmstart;            /* 0: 1 when the simplex starts from the stored basis */
  int32_t simiconst;            /* 3 */
  int32_t simflag2;             /* 0 */
  int32_t simrefactorfreq;      /* 0: refactorization frequency */
  int32_t simonly;              /* set: 1 when the primal simplex is the optimizer */
  int32_t simlogfreq;           /* 0: log frequency */
  int32_t simflag3;             /* 0 */
  /* basis clean-up */
  double basistolx;             /* 1.0e-8: primal tolerance */
  double basistols;             /* 1.0e-8: dual tolerance */
  double basisdconst0;          /* 1.0e-12 */
  double basisreltols;          /* 1.0e-12: relative dual tolerance */
  double basisconst[2];         /* 1.0e-8, 1.0e-8 */
  int32_t basisiconst[2];       /* 1, 1 */
  double basisdconst1;          /* 1.0e-14 */
};

/* A problem record with arrays of its own: c[numvar], cc[numcon] and the
 * six bound arrays, all zero; counts and capacities as given, at and a
 * NULL.  NULL (nothing left behind) when an array of nonzero size fails. */
optprob *optprob_make(memman *mm, errhdl *eh, int numcon, int numvar);
/* Releases the triplet arrays, at and a, c, cc, the bound arrays and the
 * record; *p becomes NULL. */
void optprob_free(optprob **p);
/* An interior result sized by the problem's numcon and numvar (its nine
 * arrays zero), with its manager and handler; NULL on failure. */
optitrsol *optitrsol_make(const optprob *p);
void optitrsol_free(optitrsol **s);
/* A basic result sized by the problem's capacities: basis[maxnumcon] and
 * the ten arrays; NULL on failure. */
optbassol *optbassol_make(const optprob *p);
void optbassol_free(optbassol **s);

/* Writes the defaults into par; fields without one are left as they are. */
void opt_putdefparam(optpar *par);

#endif
