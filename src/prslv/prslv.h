/* Presolve work object, reduction stack and postsolve.
 *
 * Presolve keeps the numbering of the caller's problem
 *
 *   minimize   cx'x + cc'xc + (quadratic and nonlinear terms) + cfix
 *   subject to xc = A x,  blc <= xc <= buc,  blx <= x <= bux,
 *
 * and removes a constraint by making it free, a column by fixing it.  Every
 * reduction first pushes one typed record on the reduction stack; postsolve
 * and the restore of the problem data read the records back from the
 * newest to the oldest.  In the dual, slc - suc = cc + y for a constraint and
 * slx - sux = cx - A'y for a column.
 *
 * Stack storage.  One buffer stkbuf holds maxrstk doubles followed by
 * maxistk ints.  Record bodies grow upward from the start of each area (the
 * ints of the records in istk[0..istktop), their doubles in
 * rstk[0..rstktop), oldest first); the record types grow downward from the
 * top end of the int area: record r (from 0, oldest first) has its type in
 * istk[maxistk-1-r].  Nothing records where a body starts: a reader walks
 * from the newest record down, taking each record's sizes from its type
 * and its last one or two ints.  A push leaves at least one free int and
 * one free double, so istktop + numrec < maxistk and rstktop < maxrstk
 * after every push. */
#ifndef KORVA_PRSLV_PRSLV_H
#define KORVA_PRSLV_PRSLV_H

#include <cstdint>
#include <cstdio>
#include <limits>

#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "cpub/timeext.h"
#include "korva.h"
#include "optimize/optdef.h"

struct basis;

/* Reduction record types.  Layouts (I = int part, D = double part, n the
 * record's count kept in its last int, "old" the value before the
 * reduction):
 *   0  CONFIX      I {i, old bkc}                      D {old blc, old buc}
 *   1  CONFREE     I {i, old bkc, j1..jn, n}           D {old blc, old buc, a(i,j1..jn)}
 *   2  CONSIN      I {i, j, implied key of j, old bkc, old bkx}
 *                  D {old blc, old buc, old blx, old bux, a(i,j)}
 *   3  CONFORCE    I {c, atlower, i, old bkc, c triples (j, cnt, old bkx), the c lists of
 *                     rows (row i first in each), L = own int count}
 *                  D {old blc, old buc, c pairs (old blx, old bux), the coefficients}
 *                  (L - c - 3 doubles)
 *   4  VARFIX      I {j, old bkx, r1..rn, n}           D {old blx, old bux, a(r1..rn,j)}
 *   5  BLKFIX      I {nb, nb pairs (i, old bkc), nb triples (j, old bkx, cnt), the rows of
 *                     the columns' entries, double count, int count}
 *                  D {nb old blc, nb triples (old blx, old bux, value), the coefficients}
 *   6  ELIMINATION I {i, j, p, q, keep, old bkc, old bkx, the p columns of row i, the q-1
 *                     other rows of column j, n = p+q-1}
 *                  D {old cc, old blc, old buc, old cx(j), old blx, old bux, the p row
 *                     coefficients, the q-1 column coefficients}
 *   7, 8       CONFIXLO/UP  I {i, old bkc}             D {the value fixed at}
 *   9, 10, 15  VARFIXLO/UP/FREE  I {j, old bkx, r1..rn, n}
 *                  D {old bux (9), old blx (10), 0.0 (15), a(r1..rn,j)}
 *   11, 12, 13 VARRELAXLO/UP/both  I {j, old bkx}      D {old blx}, {old bux}, {both}
 *   14 DUPVAR      I {j, old bkx(j), k, old bkx(k), r1..rn, n}
 *                  D {alpha, old cx(j), old blx(j), old bux(j), old blx(k), old bux(k),
 *                     a(r1..rn,k)}
 *   16 DUPCON      I {i, old bkc(i), k, old bkc(k), j1..jn, n}
 *                  D {alpha, old blc(i), old buc(i), old blc(k), old buc(k), a(k,j1..jn)}
 *   17 DUPCONANDVAR I {i, old bkc, j, old bkx, k1..kn, n}
 *                  D {old blc, old buc, old cx(j), a(i,j), old blx, old bux, a(i,k1..kn)}
 *   18, 19 snapshots of the constraint bounds and of the objective:
 *                  I {indices, L = entries + 1}    D {values} */
enum {
  RT_CONFIX = 0,
  RT_CONFREE = 1,
  RT_CONSIN = 2,
  RT_CONFORCE = 3,
  RT_VARFIX = 4,
  RT_BLKFIX = 5,
  RT_ELIMINATION = 6,
  RT_CONFIXLO = 7,
  RT_CONFIXUP = 8,
  RT_VARFIXLO = 9,
  RT_VARFIXUP = 10,
  RT_VARRELAXLO = 11,
  RT_VARRELAXUP = 12,
  RT_VARRELAX = 13,
  RT_DUPVAR = 14,
  RT_VARFIXFREE = 15,
  RT_DUPCON = 16,
  RT_DUPCONANDVAR = 17,
  RT_CONBOUNDS = 18,
  RT_OBJECTIVE = 19,
  RT_NUMTYPES = 20
};

/* A side that presolve opens: the largest finite double. */
constexpr double PRSLV_INF = std::numeric_limits<double>::max();

/* The host's name of constraint (kind 0) or variable (kind 1) index. */
typedef const char *(*prslv_namefunc)(void *handle, int kind, int index);

/* The presolve work object of one run. */
struct prsdat {
  struct memman *memman; /* allocates the object, its buffer and presolve's work; not owned */
  struct errhdl *errhdl; /* first argument of every fatal report; not owned */
  /* reduction stack */
  int64_t stksze;        /* bytes of stkbuf: 4*maxistk + 8*maxrstk */
  void *stkbuf;          /* owned: maxrstk doubles, then maxistk ints */
  int32_t numrec;        /* records on the stack */
  int32_t maxistk;       /* capacity of the int area */
  int32_t istktop;       /* ints of the record bodies */
  int32_t *istk;         /* istk[maxistk]: the int area, behind the double area */
  int32_t maxrstk;       /* capacity of the double area */
  int32_t rstktop;       /* doubles of the record bodies */
  double *rstk;          /* rstk[maxrstk]: the double area, the start of stkbuf */
  int32_t ireq;          /* ints asked for by the last push, also when it failed */
  int32_t rreq;          /* doubles asked for by the last push */
  /* the working problem; every array belongs to the caller except a */
  int32_t numcon;        /* m; fixed for the run, removed constraints stay free */
  int32_t numvar;        /* n; fixed for the run, removed columns stay fixed */
  int32_t numcone;       /* cones (conic path only) */
  void *nlhandle;        /* handle of the nonlinear functions, NULL without */
  KRVnlstructfunc nlstructfunc; /* nonlinear structure function or NULL */
  KRVnlvaluefunc nlvaluefunc;   /* nonlinear value function or NULL */
  int32_t qoptrb;        /* objective's quadratic terms: [qoptrb, qoptre) of the Q store */
  int32_t qoptre;
  int32_t *qcptrb;       /* qcptrb[m]: first Q-store position of constraint i, or NULL */
  int32_t *qcptre;       /* qcptre[m]: end position of constraint i's terms, or NULL */
  int32_t *qsubi;        /* Q store: first index of each term */
  int32_t *qsubj;        /* Q store: second index of each term */
  double *qval;          /* Q store: value of each term */
  double *cc;            /* cc[m]: objective coefficient of each constraint's activity */
  double *cx;            /* cx[n]: objective coefficient of each column */
  double cfix;           /* objective constant */
  spmat *a;              /* A by columns, the caller's private copy with spare room */
  int32_t *bkc;          /* bkc[m]: bound keys of the constraints */
  double *blc;           /* blc[m] */
  double *buc;           /* buc[m] */
  int32_t *bkx;          /* bkx[n]: bound keys of the columns */
  double *blx;           /* blx[n] */
  double *bux;           /* bux[n] */
  int32_t *conestart;    /* conestart[numcone]: first position of each cone in conesub */
  int32_t *coneend;      /* coneend[numcone]: end position of each cone's members */
  int32_t *conetype;     /* conetype[numcone] */
  double *conepar;       /* conepar[numcone] */
  int32_t *conesub;      /* the cones' member columns */
  void *namehandle;      /* handed to namefunc */
  prslv_namefunc namefunc; /* names for the log lines, or NULL */
};

/* Presolve options, filled by the optimizer drivers. */
struct prslvpar {
  int32_t loglevel;  /* a line of level l prints when loglevel > l; trace lines from 2 */
  int32_t usesimple; /* 0: no reduction pass runs */
  int32_t uselindep; /* the linear-dependency pass */
  int32_t useelim;   /* the eliminator */
  int32_t indexbase; /* added to every index a log line prints */
  double tolx;       /* primal tolerance (KRV_DPAR_PRESOLVE_TOL_X) */
  double tols;       /* dual tolerance (KRV_DPAR_PRESOLVE_TOL_S) */
  double tolaij;     /* coefficient tolerance (KRV_DPAR_DATA_TOL_AIJ) */
  double tollindep;  /* linear-dependency tolerance (KRV_DPAR_PRESOLVE_TOL_LIN_DEP) */
  FILE *stream;      /* log lines; NULL is standard output */
};

/* Presolve statistics, the caller's. */
struct prsstat {
  int32_t prosta;          /* 0 going on, 4 primal infeasible, 5 dual infeasible; every
                            * pass stops at a nonzero value */
  cputimer tmepostsolve;   /* processor time of the last interior postsolve */
  cputimer tmepostslvbas;  /* processor time of the last basis postsolve */
};

/* Key sides: a lower side for keys 0, 2, 4, 5, 6, 7 and an upper side for
 * 1, 2, 4, 6, 7. */
inline bool prslv_haslo(int bk) { return opt_haslower(bk); }
inline bool prslv_hasup(int bk) { return opt_hasupper(bk); }

/* ---- work object and stack storage ---- */

/* A zeroed object with a stack of (m+n)(k+3)+1 ints and (m+n)(k+1)+1
 * doubles; the caller fills the problem fields.  NULL, with nothing left
 * allocated, when memory runs out or a capacity passes INT32_MAX. */
prsdat *prslv_make(memman *mm, errhdl *eh, int m, int n, int k);
/* Sets the capacities to exactly nint ints and ndbl doubles, moving the
 * records (bodies at their offsets, types at their distance from the top
 * end of the int area).  0; 1 when the new buffer cannot be allocated (or a
 * capacity passes INT32_MAX), the old one kept.  (0, 0) releases the
 * buffer.  A request below the contents is a fatal error. */
int prslv_makestack(prsdat *pd, int64_t nint, int64_t ndbl);
/* After a failed push: both areas grow by g = max(5 ireq, istktop/2 +
 * 2(m+n) + numrec), the double area by max(5 rreq, g). */
int prslv_growstack(prsdat *pd);
/* Capacities down to the fill: istktop + numrec ints, rstktop doubles. */
int prslv_shrinkstack(prsdat *pd);
/* Releases the buffer (the stack must be empty) and the object; *pd
 * becomes NULL.  NULL accepted. */
void prslv_free(prsdat **pd);

/* ---- push and pop ---- */

/* Appends a record of type rtype with nint ints and ndbl doubles whose
 * parts the caller fills through *ints and *dbls.  Stores ireq = nint and
 * rreq = ndbl first; 1 (nothing else changed) when the record and the
 * reserves ireserve, rreserve would not leave a free int and a free
 * double. */
int prslv_pushstks(prsdat *pd, int rtype, int nint, int ndbl, int ireserve, int rreserve,
                   int32_t **ints, double **dbls);
/* The type of record numrec-1-k (k = 0 the newest).  Moves the cursors
 * *icur and *rcur down by the record's sizes and points *ints and *dbls at
 * its parts.  For types 1, 4, 6, 9, 10, 14, 15, 16, 17 *n receives the
 * record's count, for 18 and 19 its number of entries; other types leave
 * *n.  The stack is not changed.  A stored type outside 0..19 is fatal. */
int prslv_popstks(const prsdat *pd, int k, int *icur, const int32_t **ints, int *rcur,
                  const double **dbls, int *n);

/* ---- trace lines (standard output, loglevel > 1) ---- */

/* "--- BEGIN label\n" */
void prslv_tracebegin(const prslvpar *par, const prsdat *pd, const char *label);
/* "--- END label [result]", "[seconds]" with a timer, "\n". */
void prslv_traceend(const prslvpar *par, const prsdat *pd, const char *label, int result,
                    const cputimer *timer);

/* ---- postsolve ---- */

/* Work that either postsolve needs: 15m + 4n + 2 ints and 3(m+n) +
 * max(4m, n) doubles. */
void prslv_postwsze(const prsdat *pd, int *isize, int *dsize);
/* Copies of the problem data in the front of the work arrays: ints bkc'
 * (m) and bkx' (n), then m+n reserved ints; doubles blc', buc' (m each),
 * blx', bux' (n each), cc' (m), cx' (n).  The scratch behind them
 * (from int 2(m+n) and double 3(m+n)) goes to *irest / *drest with its
 * sizes.  pf and df by solution status: 1 and 1 for unknown, optimal and
 * primal-and-dual feasible (near or not), 1 and 0 for primal feasible, 0
 * and 1 for dual feasible, 0 and 0 for the two certificates; any other
 * status is fatal.  The cursors start at istktop and rstktop.  0; 3 when
 * iwsize < 2(m+n), 2 when dwsize < 3(m+n) + n (then only the cursors are
 * set). */
int prslv_postsetup(const prsdat *pd, int solsta, int iwsize, int32_t *iwork, int dwsize,
                    double *dwork, double *cfix, double **cc, double **cx, int32_t **bkc,
                    double **blc, double **buc, int32_t **bkx, double **blx, double **bux,
                    int *isize, int32_t **irest, int *dsize, double **drest, double *pf,
                    double *df, int *icur, int *rcur);
/* Maps the interior solution of the presolved problem (status keys skc[m],
 * skx[n], xc[m], xx[n], y[m], slc[m], suc[m], slx[n], sux[n], in and out)
 * back through the stack, newest record first, on working copies of the
 * problem data; pd is not changed.  iwork[iwsize], dwork[dwsize]: work,
 * sized by prslv_postwsze.  The processor time goes to
 * st->tmepostsolve.  0; 2 or 3 when the double or int work is too small;
 * 1, 10 from a block undo; 24 when a record contradicts the solution (the
 * replay stops after it). */
int prslv_postsolve(const prslvpar *par, const prsdat *pd, prsstat *st, int solsta, int32_t *skc,
                    int32_t *skx, double *xc, double *xx, double *y, double *slc, double *suc,
                    double *slx, double *sux, int iwsize, int32_t *iwork, int dwsize,
                    double *dwork);
/* Takes one block-fix record (parts ints, dbls) back: restores the keys
 * and bounds of its nb constraints and columns in the working copies bkc',
 * blc', buc', bkx', blx', bux', adds the columns' activities to xc, and
 * gives the block constraints duals w with B'w = d, d the columns' reduced
 * costs, so that the columns end with zero bound duals (cc' enters scaled
 * by df).  With a basis list bas (then xb[m], iinb[m], jinb[n] too) each
 * block column takes the basis position of its paired constraint's slack.
 * iwork[iwsize >= 2m], dwork[dwsize >= 2nb]: work; the factorization takes
 * what pos (m ints) and d, w (nb doubles each) leave.  0; 3 or 2 when the
 * int or double work is too small; 1 out of memory; 10 a singular block. */
int prslv_undoblkfix(const prsdat *pd, const double *cc, int32_t *bkc, double *blc, double *buc,
                     int32_t *bkx, double *blx, double *bux, int32_t *skc, int32_t *skx,
                     double *xc, double *xx, double *y, double *slc, double *suc, double *slx,
                     double *sux, basis *bas, double *xb, int32_t *iinb, int32_t *jinb,
                     const int32_t *ints, const double *dbls, int iwsize, int32_t *iwork,
                     int dwsize, double *dwork, double df);

#endif
