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
#include "optimize/opttask.h"

struct basis;
struct prque;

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
  double cfixin;         /* the cfix prslv_reduce was given, which prslv_unreduce puts
                          * back; NaN (from prslv_make) keeps the replayed one */
};

/* Presolve options, filled by the optimizer drivers. */
struct prslvpar {
  int32_t loglevel;  /* a line of level l prints when loglevel > l; trace lines from 2 */
  int32_t usesimple; /* 0: no reduction pass runs (the start and closing steps still do) */
  int32_t uselindep; /* the linear-dependency pass */
  int32_t useelim;   /* the eliminator */
  int32_t indexbase; /* added to every index a log line prints */
  double tolx;       /* primal tolerance (KRV_DPAR_PRESOLVE_TOL_X) */
  double tols;       /* dual tolerance (KRV_DPAR_PRESOLVE_TOL_S) */
  double tolaij;     /* coefficient tolerance (KRV_DPAR_DATA_TOL_AIJ) */
  double tollindep;  /* linear-dependency tolerance (KRV_DPAR_PRESOLVE_TOL_LIN_DEP) */
  double toldeppiv;  /* pivot tolerance of the dependency pass: 1e-8 */
  double tolelimpiv; /* pivot tolerance of the eliminator: 0.1 (0.01 on the conic path) */
  FILE *stream;      /* log lines; NULL is standard output */
};

/* Constraints or columns of one problem by key class.  lower and upper
 * count the one-sided keys (key 5 counts as lower), ranged the two-sided
 * keys other than FX. */
struct prsclass {
  int32_t total, nfree, nfixed, nlower, nupper, nranged;
  int32_t nonlin; /* not counted by presolve: 0 */
};

/* Presolve statistics, the caller's. */
struct prsstat {
  int32_t probkind;        /* 1 linear, 2 quadratic objective, 3 quadratic constraints,
                            * 4 nonlinear objective only, 5 nonlinear constraints */
  int32_t prosta;          /* 0 going on, 1 solved (every column fixed), 4 primal
                            * infeasible, 5 dual infeasible; every pass stops at a
                            * nonzero value */
  prsclass conbefore, varbefore;
  int32_t nzbefore;        /* entries of A before */
  prsclass conafter, varafter;
  int32_t nzafter;         /* entries of A after */
  int32_t elimruns;        /* eliminator runs */
  int32_t elimnum;         /* eliminations */
  int32_t elimskip;        /* eliminations skipped */
  int32_t lindepruns;      /* dependency checks */
  int32_t lindepnum;       /* linearly dependent rows found */
  cputimer tmereduce;      /* presolve as a whole */
  cputimer tmeelim;        /* the eliminator */
  cputimer tmelindep;      /* the dependency checks */
  cputimer tmepostsolve;   /* processor time of the last interior postsolve */
  cputimer tmepostslvbas;  /* processor time of the last basis postsolve */
};

/* The solutions presolve may write (an infeasibility certificate, or the
 * solution when every column is fixed).  The arrays are the caller's
 * solution records'; m and n entries each. */
struct prsitrsol {
  int32_t prosta, solsta;
  int32_t *skc, *skx;
  double *xc, *xx, *y, *slc, *suc, *slx, *sux;
  double *snx;             /* conic path only; not read */
};
struct prsbassol {
  int32_t prosta, solsta;
  optbasrec *basis;        /* basis[m]: the basis, one record per constraint */
  int32_t *skc, *skx;
  double *xc, *xx;
  double *xb;              /* xb[m]: value of each basis record */
  double *by;              /* by[m]: the multipliers */
  double *slc, *suc, *slx, *sux;
};
struct prssol {
  int32_t hasitr;          /* 1: itr is handed in */
  prsitrsol itr;
  int32_t hasbas;          /* 1: bas is handed in */
  prsbassol bas;
};

/* Progress callback of the driver: (handle, code, argument) with codes 15
 * (start, no argument), 16 (before each pass) and 17 (end), both with the
 * statistics; nonzero asks presolve to stop. */
typedef int32_t (*prslv_cbfunc)(void *handle, int32_t code, void *arg);

/* Key sides: a lower side for keys 0, 2, 4, 5, 6, 7 and an upper side for
 * 1, 2, 4, 6, 7. */
inline bool prslv_haslo(int bk) { return opt_haslower(bk); }
inline bool prslv_hasup(int bk) { return opt_hasupper(bk); }
/* The keys that never come from a task (5, 6, 7). */
inline bool prslv_intkey(int bk) { return bk == OPT_BK_LI || bk == OPT_BK_UI || bk == OPT_BK_BV; }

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
/* Maps a basic solution of the presolved problem back through the stack,
 * newest record first: basis list bas[m] (in and out, one entry per
 * constraint), status keys skc[m], skx[n], basic values xb[m], activities
 * xc[m], values xx[n], duals y[m], slc[m], suc[m], slx[n], sux[n], all in
 * and out.  Where a reduction merged two items into one basis position,
 * the record's handler decides which of them is basic.  The working copies
 * are those of prslv_postsolve; the position maps of the slacks, columns
 * and artificials take n + 2m ints behind them.  pd is not changed; prosta
 * is not read.  The processor time goes to st->tmepostslvbas.  0; 3 or 2
 * when the int or double work is too small; 24 when the basis list is not
 * a basis of distinct basic items numbering m with the artificials, or a
 * record contradicts the solution; 1, 10 from a block undo.  A nonzero
 * result ends the replay after the record that gave it. */
int prslv_postslvbas(const prslvpar *par, const prsdat *pd, prsstat *st, int prosta, int solsta,
                     basis *bas, int32_t *skc, int32_t *skx, double *xb, double *xc, double *xx,
                     double *y, double *slc, double *suc, double *slx, double *sux, int iwsize,
                     int32_t *iwork, int dwsize, double *dwork);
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

/* ---- the driver ---- */

/* The passes and the one size the driver takes from other modules, by
 * function pointer: each gets the options, the work object, the solutions,
 * the statistics, the row copy at where it reads one, the eight work
 * vectors (conlin, varlin, connz, varnz, ncilax, nciuax, lax, uax; see
 * prslv_reduce), its counts and its share of the integer and double work.
 * Each returns 0, 1 when a reduction found no room on the stack (nothing
 * of that reduction done), or another code that ends presolve.
 *   checkcon:     constraint checks; mode 2 in the first pass, 1 later;
 *                 nfixvar columns fixed, nconchg > 0 when constraints were
 *                 removed, impfree the implied-free flag (-1 unknown, 0, 1),
 *                 nsingle columns that became singletons.
 *   checkvar:     column checks; nsingle new singletons, nfixvar rows fixed
 *                 at a bound and dominated columns fixed.
 *   checkdupcon:  duplicate rows; nremoved pairs reduced.
 *   checkdupvar:  duplicate columns; nremoved columns fixed.
 *   chklinblkcon: dependent rows and the primal block; nfixvar block
 *                 columns fixed, colchg 1 when a removed row emptied a
 *                 column, done 0 when it stopped for lack of stack room.
 *   eliminator:   nelim eliminations, nfixvar columns fixed; it takes the
 *                 whole work of the attempt and the two queues, and calls
 *                 the callback with code 16 now and then.
 *   lindep_iwsze: integer work of the dependency check for (m, n). */
struct prslv_passtab {
  int (*checkcon)(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
                  int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                  int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int mode,
                  int *nfixvar, int *nconchg, int *impfree, int *nsingle, int iwsize,
                  int32_t *iwork, int dwsize, double *dwork);
  int (*checkvar)(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
                  int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                  int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int *nsingle,
                  int *nfixvar, int iwsize, int32_t *iwork, int dwsize, double *dwork);
  int (*checkdupcon)(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
                     int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                     int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int *nsingle,
                     int *nremoved, int iwsize, int32_t *iwork, int dwsize, double *dwork);
  int (*checkdupvar)(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
                     int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                     int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int *nremoved,
                     int iwsize, int32_t *iwork, int dwsize, double *dwork);
  int (*chklinblkcon)(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st,
                      int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                      int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, spmat *at,
                      int *nfixvar, int *colchg, int *done, int iwsize, int32_t *iwork,
                      int dwsize, double *dwork);
  int (*eliminator)(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, int32_t *conlin,
                    int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
                    int32_t *nciuax, double *lax, double *uax, int *nelim, int *nfixvar,
                    struct prque *rowq, struct prque *colq, int iwsize, int32_t *iwork,
                    int dwsize, double *dwork, void *cbhandle, prslv_cbfunc cbfunc);
  int (*lindep_iwsze)(int m, int n);
};

/* ---- the passes ----
 * Each takes the arguments of its entry in prslv_passtab and returns 0, 1
 * when a reduction found no room on the stack (the reductions made so far
 * stay), or the first other nonzero result of a reduction; each stops once
 * st->prosta is set. */

/* Rows, last in first out from a stack filled in ascending order (so the
 * highest index comes first; rows a reduction touches are examined next):
 * empty rows (prslv_conempty), singletons (prslv_consin), rows whose
 * activity bounds miss a side (prslv_coninfeasax), redundant rows
 * (prslv_confree) and forcing rows (prslv_conforce, the lower side first).
 * A row with a column of key 5-7 gets only the infeasibility and
 * redundancy tests.  Then prslv_relax with the same arguments.
 * iwork[iwsize >= 3m + n] (the stack and its flags, then the
 * relaxation's), dwork[dwsize >= 2m] and the relaxation's 2(m + n) of
 * each. */
int prslv_checkcon(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
                   int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                   int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int mode,
                   int *nfixvar, int *nconchg, int *impfree, int *nsingle, int iwsize,
                   int32_t *iwork, int dwsize, double *dwork);
/* The first active entry (column *j, value *a) of singleton row i of at;
 * none is fatal after the row is printed. */
void prslv_getconsin(const prsdat *pd, const spmat *at, const int32_t *varnz, int i, int *j,
                     double *a);
/* The first entry of column j of a in a row not free (row *i, value *a);
 * none fails an assertion. */
void prslv_firstactive(const prsdat *pd, int j, int *i, double *a);
/* Bounds the rows imply, per column the tightest of single rows: *impfree
 * = 1 when some row alone implies every bound of a column (else 0); rows
 * redundant over the implied bounds are freed unless they imply one of
 * them themselves; an implied free column singleton fixes its row at the
 * side its dual slack cx/a + cc prefers and is substituted out
 * (prslv_elimination); with mode 1, implied column bounds of large or
 * lopsided magnitude are dropped (prslv_varrelax).  nsingle, nconchg are
 * added to.  iwork[iwsize >= 2(m + n)], dwork[dwsize >= 2(m + n)]. */
int prslv_relax(const prslvpar *par, prsdat *pd, prsstat *st, spmat *at, int32_t *conlin,
                int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
                int32_t *nciuax, double *lax, double *uax, int mode, int *nsingle, int *nconchg,
                int *impfree, int iwsize, int32_t *iwork, int dwsize, double *dwork);
/* Columns: singletons whose cost matches their row's (|cx + cc a| <=
 * tols, row not FX) leave with the row (prslv_dupconandvar); empty columns
 * go to the bound their cost prefers or give a ray; singletons bound the
 * row duals, rows whose dual then keeps them at a side become equalities
 * there; then two sweeps of dominated columns (the second skips columns
 * with fewer than two rows and reports no rays).  *nfixvar: rows fixed
 * at a side plus dominated columns fixed.  iwork[iwsize >= 3m + 2n],
 * dwork[dwsize >= 4m + 2n]. */
int prslv_checkvar(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
                   int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                   int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int *nsingle,
                   int *nfixvar, int iwsize, int32_t *iwork, int dwsize, double *dwork);
/* Groups of parallel rows on the columns neither fixed nor singletons
 * (spmat_dupvec over at), reduced pairwise from each group's first member
 * through prslv_dupcon or proved infeasible (prslv_primalinfeasdupcon);
 * rows with a column singleton stay.  *nremoved pairs reduced, *nsingle
 * columns left with one row.  iwork[iwsize >= 5m + 2n], dwork[dwsize >=
 * 2m]. */
int prslv_checkdupcon(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
                      int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                      int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int *nsingle,
                      int *nremoved, int iwsize, int32_t *iwork, int dwsize, double *dwork);
/* Groups of parallel columns on the rows not free (spmat_dupvec over a);
 * of each pair one column is fixed at the bound prslv_dualchkvar decides,
 * or the pair gives a ray.  *nremoved columns fixed.  iwork[iwsize >= 2m +
 * 5n], dwork[dwsize >= 2n]. */
int prslv_checkdupvar(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, spmat *at,
                      int32_t *conlin, int32_t *varlin, int32_t *connz, int32_t *varnz,
                      int32_t *ncilax, int32_t *nciuax, double *lax, double *uax,
                      int *nremoved, int iwsize, int32_t *iwork, int dwsize, double *dwork);
/* Column k = r * column j: *verdict -1 when x_k can rest at its lower
 * bound (at 0 when free), +1 at its upper bound, 0 when the pair decides
 * nothing; a side x_k would need and lacks is a ray x_k = t, x_j = -r t
 * (prslv_dualinfeasdupvar, prosta 5).  Returns 0. */
int prslv_dualchkvar(const prslvpar *par, const prsdat *pd, prssol *sol, prsstat *st,
                     const int32_t *varlin, int k, int j, double r, int *verdict);

/* The passes prslv_reduce runs. */
extern const prslv_passtab prslv_defpasses;

/* Presolves the problem pd points at, in place: snapshots of the bounds
 * and the objective, prslv_init, passes of reductions until the problem
 * stops shrinking (at most four attempts, the stack grown between them),
 * and prslv_final.  The work vectors it owns for the call: conlin[m] (1: a
 * linear constraint), varlin[n] (1: a column in no quadratic, nonlinear or
 * cone term), connz[m] (entries of the row in columns not fixed),
 * varnz[n] (entries of the column in rows not free), ncilax[m], nciuax[m]
 * (infinite contributions to the row's lower and upper activity bound),
 * lax[m], uax[m] (their finite parts).  sol: the solutions presolve may
 * write; st: the statistics; cbfunc (or NULL) with cbhandle: the progress
 * callback; namefunc (or NULL) with namehandle: names for log lines.
 * Result: 0; 1 out of memory or stack room; 11 the nonlinear structure
 * function failed; a callback's nonzero answer to code 15 or 16 (an answer
 * 1 counts as 7); 6 when the callback answers 6 to code 17.  The caller
 * optimizes the reduced problem when the result is 0 or 1 and st->prosta
 * is 0. */
int prslv_reduce(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, void *cbhandle,
                 prslv_cbfunc cbfunc, void *namehandle, prslv_namefunc namefunc);
/* prslv_reduce with the passes of tab. */
int prslv_reducewith(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, void *cbhandle,
                     prslv_cbfunc cbfunc, void *namehandle, prslv_namefunc namefunc,
                     const prslv_passtab *tab);

/* The first clean-up: statistics before, the work vectors (counts,
 * activity bounds, linear flags), the ascending row order of a's columns
 * (through at, which it fills: the row copy of a), then with usesimple
 * the clean-up of prslv_initclean.  iwork[iwsize >= max(2n, m+n)] is work
 * (less is fatal).  0; 1 when the stack could not grow; 11 when the
 * nonlinear structure function failed (the clean-up is skipped). */
int prslv_init(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, int32_t *conlin,
               int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
               int32_t *nciuax, double *lax, double *uax, spmat *at, int iwsize,
               int32_t *iwork);
/* The reductions of the first clean-up, repeated by the driver after a
 * clean-up that ran out of stack room: with usesimple, a two-sided row
 * whose bounds cross by more than tolx makes the problem infeasible and one
 * whose bounds lie within tolx becomes an equality (type 0); a column FX
 * with entries, or two-sided within tolx, is fixed (type 4), one whose
 * bounds cross makes the problem infeasible; then (whatever usesimple) each
 * free row with entries is freed (type 1), so that postsolve rebuilds its
 * activity.  With usesimple the status keys of the solutions are cleared
 * and crossing rows and columns give the certificate.  0, or 1 when the
 * stack could not grow. */
int prslv_initclean(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st, int32_t *conlin,
                    int32_t *varlin, int32_t *connz, int32_t *varnz, int32_t *ncilax,
                    int32_t *nciuax, double *lax, double *uax, spmat *at);
/* The closing step: compacts a (prslv_compact), counts the reduced
 * problem, and when every column is fixed and there are no cones, either
 * solves it (prosta 1, the solutions written: keys FX, values at the
 * bounds, y = -cc) or, when a row not free fails its bounds by more than
 * tolx at those values, proves it infeasible (prosta 4, the certificate of
 * that row).  With a basic solution of nonzero status it lists the basis.
 * iwork[iwsize], dwork[dwsize]: work; below m ints or 3(m + n) doubles
 * (or NULL) it allocates its own, and when that fails, or the nonlinear
 * value function fails, no solution is written. */
void prslv_final(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st,
                 const int32_t *conlin, const int32_t *varlin, const int32_t *connz,
                 const int32_t *varnz, int iwsize, int32_t *iwork, int dwsize, double *dwork);
/* Drops from a every entry in a free row that has left the counts
 * (connz 0: freed, or every column of it fixed), and every entry of a
 * column presolve fixed (prslv_isfixed), keeping the order of the others.
 * A free row with active entries (a free row of the host that the
 * clean-up has not freed yet) keeps them. */
void prslv_compact(prsdat *pd, const int32_t *connz, const int32_t *varnz);
/* probkind 1, prosta 0; the before-counts, nzbefore, the five counters
 * and the three presolve timers 0. */
void prslv_resetstat(prsstat *st);
/* The summary block through prslv_printf (nothing with loglevel 0). */
void prslv_summary(const prslvpar *par, const prsdat *pd, const prsstat *st, int result);
/* The eliminator gate: r the fewest entries (connz) of a row not free,
 * from n + 1; c the fewest (varnz) of a column not fixed, from m + 1.
 * *go = 1 when r <= 2, or when impfree != 0 and (c <= 2 or
 * (c-1)(r-1) <= 1000); else 0.  Returns 0. */
int prslv_elimgate(const prsdat *pd, const int32_t *connz, const int32_t *varnz, int impfree,
                   int *go);
/* Work of the eliminator for m rows, n columns and an element capacity
 * nz: 6m + 7n + 6nz + max(m, 2n) + 3 ints, 2m + n + nz + max(m, n)
 * doubles. */
void prslv_elimwsze(int m, int n, int64_t nz, int64_t *ints, int64_t *doubles);
/* Counts of keys by class (see prsclass). */
void prslv_countkeys(int num, const int32_t *bk, prsclass *c);

/* ---- snapshots ---- */

/* Type 18: per constraint, FX, LO or key 5 with a nonzero lower bound
 * (i, blc), UP with a nonzero upper bound (i, buc), two-sided (i, blc) and
 * (i, buc) always, FR nothing.  Type 19: (i, cc) for every nonzero cc,
 * then (m + j, cx) for every nonzero cx.  0, or 1 when the push fails. */
int prslv_snapbounds(prsdat *pd);
int prslv_snapobj(prsdat *pd);

/* ---- log lines ---- */

/* Labels of the log lines. */
enum {
  PRSLV_LBL_NONE = 0,
  PRSLV_LBL_CURRENT = 1,
  PRSLV_LBL_FIXING = 2,
  PRSLV_LBL_INFEASIBLE = 3,
  PRSLV_LBL_MODIFIED = 4,
  PRSLV_LBL_FREEING = 5,
  PRSLV_LBL_SINGLETON = 6,
  PRSLV_LBL_FORCING = 7,
  PRSLV_LBL_ELIMINATE = 8,
  PRSLV_LBL_EMPTY = 9,
  PRSLV_LBL_RELAXING = 10
};
/* The text of label index lbl ("" outside the table). */
const char *prslv_labeltext(int lbl);

/* When loglevel > level: the formatted text (cut at 1024 characters) to
 * par->stream. */
void prslv_printf(const prslvpar *par, const prsdat *pd, int level, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
/* The line of constraint i (printcon) or column j (printvar) showing key bk
 * and bounds bl, bu, when loglevel > level:
 * "<numrec> C|V <index> <name:16> <label:10> bk: <key> bl: <bl> bu: <bu>".
 * A constraint key outside 0..7 is fatal after the line. */
void prslv_printcon(const prslvpar *par, const prsdat *pd, int level, int label, int i, int bk,
                    double bl, double bu);
void prslv_printvar(const prslvpar *par, const prsdat *pd, int level, int label, int j, int bk,
                    double bl, double bu);
/* Debugging aids on standard output: row i of at with its activity data,
 * or column j of a; each recounts the entries that are active and ends the
 * run when a count differs from connz, ncilax, nciuax (a row not free) or
 * varnz (a column not fixed). */
void prslv_printci(const prsdat *pd, const spmat *at, const int32_t *connz,
                   const int32_t *varnz, int i, const int32_t *ncilax, const int32_t *nciuax,
                   const double *lax, const double *uax);
void prslv_printvj(const prsdat *pd, const int32_t *varnz, int j);

/* ---- activity bounds ---- */

/* A column that presolve fixed: key FX and no active entries.  Only such
 * columns leave the rows' counts and activity bounds. */
inline bool prslv_isfixed(const prsdat *pd, const int32_t *varnz, int j) {
  return pd->bkx[j] == OPT_BK_FX && varnz[j] == 0;
}

/* The bounds (key, lower, upper) that row i implies on x_j, a = a_ij: key
 * LO, UP, RA, FX (both sides within tolx) or FR; a side the key lacks
 * leaves its output untouched. */
void prslv_impliedbounds(const prslvpar *par, const prsdat *pd, const int32_t *ncilax,
                         const int32_t *nciuax, const double *lax, const double *uax, int i,
                         int j, double a, int *key, double *lower, double *upper);
/* 1 when the bounds row i implies on x_j are within tolx of every bound x_j
 * has (so that its own bounds can go); 0 otherwise and for keys 5-7. */
int prslv_isimpliedfree(const prslvpar *par, const prsdat *pd, const int32_t *ncilax,
                        const int32_t *nciuax, const double *lax, const double *uax, int i,
                        int j, double a);
/* 1 when the activity bounds of row i allow its bounds (within tolx); else
 * 0 with *lower = 1 (the lower bound out of reach) or 0 (the upper bound
 * exceeded). */
int prslv_chkconact(const prslvpar *par, const prsdat *pd, const int32_t *ncilax,
                    const int32_t *nciuax, const double *lax, const double *uax, int i,
                    int *lower);
/* 0.0 when flags[i] != 0, else 1.0. */
double prslv_weight(int i, const int32_t *flags);
/* Merges the own bounds of x_j into implied bounds (key, lower, upper) in
 * place; a key of both sides within tolx becomes FX.  Keys 5-7 are
 * fatal. */
void prslv_newvarbounds(const prslvpar *par, const prsdat *pd, int j, int *key, double *lower,
                        double *upper);
/* Fixes x_j at v without a record: for each entry (rows[k], vals[k]) of
 * its column in a row not free, the row loses one count and x_j's
 * contribution to its activity bounds, and a*v moves into its bounds;
 * the row is queued (see prslv_updactbnds).  Then varnz[j] = 0 and x_j is
 * FX at v.  The objective is not touched. */
void prslv_fixvarandupdateactbounds(const prslvpar *par, prsdat *pd, double v, int32_t *connz,
                                    int32_t *varnz, int32_t *ncilax, int32_t *nciuax,
                                    double *lax, double *uax, int j, int nz,
                                    const int32_t *rows, const double *vals, int *count,
                                    int32_t *list, int32_t *inlist);
/* Replaces in the activity bounds of every row (not free) of the column
 * handed in the contribution of x_j's current key and bounds by that of
 * newkey, newlower, newupper; stores nothing else.  Queue (each may be
 * NULL): a row goes to list[(*count)++] unless inlist[row] is set, and
 * inlist[row] becomes 1. */
void prslv_updactbnds(const prslvpar *par, const prsdat *pd, int32_t *ncilax, int32_t *nciuax,
                      double *lax, double *uax, int j, int len, const int32_t *rows,
                      const double *vals, int newkey, double newlower, double newupper,
                      int *count, int32_t *list, int32_t *inlist);

/* ---- fixing columns and rows ---- */

/* Fixes x_j at value (type 4) over its column (len entries rows, vals):
 * entries in free rows are skipped unless keepfree, in which case their
 * row loses a count and passes cc[row]*a into cx[j].  Every other row
 * loses a count, x_j's contribution to its activity bounds, and a*value
 * from its sides.  varnz[j] = 0, x_j FX at value.  0, or 1 when the stack
 * has no room (nothing changed). */
int prslv_varfix(const prslvpar *par, prsdat *pd, int j, int len, const int32_t *rows,
                 const double *vals, double value, int keepfree, int32_t *connz, int32_t *varnz,
                 int32_t *ncilax, int32_t *nciuax, double *lax, double *uax);
/* Fixes x_j at its lower bound (atlower != 0, type 9), its upper bound
 * (type 10) or, when free, at 0 (type 15), as prslv_varfix does; free rows
 * listed with keepfree keep their counts.  empty != 0 only changes a log
 * label.  0 or 1 as prslv_varfix. */
int prslv_varfixatbound(const prslvpar *par, prsdat *pd, int empty, int j, int len,
                        const int32_t *rows, const double *vals, int atlower, int keepfree,
                        int32_t *connz, int32_t *varnz, int32_t *ncilax, int32_t *nciuax,
                        double *lax, double *uax);
/* x_j would need key, bl, bu: the problem is primal infeasible (prosta 4).
 * Returns 0. */
int prslv_infeasvar(const prslvpar *par, const prsdat *pd, prsstat *st, int j, int key,
                    double bl, double bu);
/* Frees row i (type 1) given its nz entries (cols, vals; entries of fixed
 * columns are skipped): each other column loses a count and takes
 * cc[i]*a into its cost; a column left with one entry counts in *nsing and
 * is queued (list[(*count)++] unless incol[j]; incol[j] = 1).  Each of
 * nsing, count, list, incol may be NULL.  A nonlinear row, or active
 * entries that do not number connz[i], is fatal.  0, or 1 when the stack
 * has no room (nothing changed). */
int prslv_confree(const prslvpar *par, prsdat *pd, const int32_t *conlin, int32_t *connz,
                  int32_t *varnz, int i, int nz, const int32_t *cols, const double *vals,
                  int *nsing, int *count, int32_t *list, int32_t *incol);
/* Makes row i an equality at v (type 0).  0 or 1 (no room). */
int prslv_confix(const prslvpar *par, prsdat *pd, int i, double v);

/* ---- infeasibility ---- */

/* Row i is infeasible with key bk and bounds bl, bu: prosta 4 and the
 * report lines; nz entries cols, vals of the row.  Returns 0. */
int prslv_coninfeasrep(const prslvpar *par, const prsdat *pd, prsstat *st, int i, int bk,
                       double bl, double bu, int nz, const int32_t *cols, const double *vals);
/* The certificate of row i whose activity, 0 in the reduced problem,
 * cannot reach its lower bound (s = 1.0) or exceeds its upper bound
 * (s = -1.0), into each solution handed in: statuses (4, 5), every value
 * array zeroed, then y_i = s with slc_i = s or suc_i = -s; interior keys
 * 5 for FX items, else 2 (row i 3 or 4), x = 1.0 on columns that are not
 * linear (varlin 0); basic rows all basic, columns 5, 2 (free), 3 (lower
 * side), 4 (upper only).  Sets prosta 4. */
void prslv_conemptycert(const prsdat *pd, prssol *sol, prsstat *st, const int32_t *varlin,
                        int i, double s);

/* Row i cannot meet its lower bound (lower != 0: its upper activity bound
 * is below blc) or its upper bound (its lower activity bound is above
 * buc); nz entries cols, vals of the row: prosta 4, the report, and the
 * certificate y_i = 1 (slc_i = 1) or -1 (suc_i = 1) with each active
 * column's bound dual on the side that balances -a*y_i.  Returns 0. */
int prslv_coninfeasax(const prslvpar *par, const prsdat *pd, prssol *sol, prsstat *st,
                      const int32_t *varlin, int lower, int nz, const int32_t *cols,
                      const double *vals, int i);
/* Rows i1 and i2 = r * row i1 (on the active columns; cols, vals the nz
 * entries of row i1) have bounds that cannot both hold; d = +1 or -1 is the
 * multiplier of row i1.  y_i1 = d, y_i2 = -d/r, so that A'y = 0 and the
 * bound terms of the two sides used are positive.  In the basic
 * certificate the column of row i1 of largest |a| takes row i2's basis
 * position.  prosta 4; returns 0. */
int prslv_primalinfeasdupcon(const prslvpar *par, const prsdat *pd, prssol *sol, prsstat *st,
                             const int32_t *varlin, int i1, int i2, int nz, const int32_t *cols,
                             const double *vals, double r, double d);
/* The objective falls without limit as x_j moves by t (+1 or -1) and its
 * rows (nz entries rows, vals) stay feasible through absorbers: per row r,
 * gly[r] (activity rising, t*a > 0) or guy[r] (falling) is p < m for the
 * row's own activity, p >= m for column p - m with coefficient glyval[r]
 * or guyval[r] in row r (m + n: none).  The ray: x_j = t, xc_p = a*t or
 * x_(p-m) = -a*t/c.  In the basic certificate each column absorber takes
 * the basis position of its row; a second row naming an absorber already
 * basic adds nothing.  prosta 5; returns 0. */
int prslv_dualinfeasvar(const prslvpar *par, const prsdat *pd, prssol *sol, prsstat *st, int j,
                        int nz, const int32_t *rows, const double *vals, double t,
                        const int32_t *gly, const int32_t *guy, const double *glyval,
                        const double *guyval);
/* Columns j1 = r * column j2 on the active rows (rows: the nz rows of
 * column j1) give the ray x_j1 = t, x_j2 = -r*t.  In the basic certificate
 * j1 takes the basis position of the first active row of the list.
 * prosta 5; returns 0. */
int prslv_dualinfeasdupvar(const prslvpar *par, const prsdat *pd, prssol *sol, prsstat *st,
                           const int32_t *varlin, int j1, int j2, int nz, const int32_t *rows,
                           double r, double t);
/* The certificate of singleton row i on column j (coefficient a) whose
 * implied bounds (K, U) contradict x_j's bounds: y_i = -1/a when K has an
 * upper side, x_j a lower one and blx[j] > U, else 1/a; the row's and the
 * column's bound duals on the sides used.  Sets prosta 4. */
void prslv_consincert(const prslvpar *par, const prsdat *pd, prssol *sol, prsstat *st,
                      const int32_t *varlin, int i, int j, double a, int K, double U);

/* ---- reductions of rows ---- */

/* Makes row i an equality at its lower bound (atlower != 0, type 7) or at
 * its upper bound (type 8).  0 or 1 (no room). */
int prslv_confixatbound(const prslvpar *par, prsdat *pd, int i, int atlower);
/* Row i has no active entry: its activity is 0.  With a lower side above
 * tolx (s = 1) or an upper side below -tolx (s = -1) the problem is
 * infeasible (prosta 4, the certificate of prslv_conemptycert); otherwise
 * the row is freed (type 1, n = 0).  0, or 1 when the freeing found no
 * room. */
int prslv_conempty(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st,
                   const int32_t *conlin, const int32_t *varlin, int32_t *connz,
                   int32_t *varnz, int i);
/* Singleton row i (connz 1) on column j, whose entries (nz of them, rows,
 * vals, as stored in a) include row i: the bounds the row implies on x_j
 * either contradict x_j's (prosta 4, prslv_consincert), duplicate them
 * (the row is freed, type 1 with n = 1), or tighten them: type 2, the row
 * free, x_j with the merged bounds and, when they close, fixed (type 4;
 * *nfix = 1).  *newsing = 1 when column j became a singleton and is not
 * fixed.  nfix, newsing may be NULL; count, list, inlist (each may be
 * NULL) queue the other rows of column j.  0 or 1 (no room, nothing
 * changed). */
int prslv_consin(const prslvpar *par, prsdat *pd, prssol *sol, prsstat *st,
                 const int32_t *conlin, const int32_t *varlin, int32_t *connz, int32_t *varnz,
                 int i, int j, int nz, const int32_t *rows, const double *vals,
                 int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int *nfix,
                 int *newsing, int *count, int32_t *list, int32_t *inlist);
/* Forcing row i: its activity bound on the side it must meet (the lower
 * side when atlower != 0) equals that bound, so every active column of
 * its row in at with a nonzero coefficient is fixed at the bound that
 * pushes the activity there (the columns' entries leave a), cfix takes
 * cc[i]*b and the row is freed; one type-3 record.  A zero coefficient
 * leaves its column alone and its entry leaves the counts with the row.
 * *nact (may be NULL) receives the columns fixed; count, list, inlist
 * queue the rows touched.  0 or 1 (no room, nothing changed). */
int prslv_conforce(const prslvpar *par, prsdat *pd, const spmat *at, const int32_t *conlin,
                   int32_t *connz, int32_t *varnz, int32_t *ncilax, int32_t *nciuax,
                   double *lax, double *uax, int i, int atlower, int *nact, int *count,
                   int32_t *list, int32_t *inlist);

/* ---- relaxed bounds and duplicates ---- */

/* Drops the lower (relaxlower), the upper (relaxupper) or both sides of
 * x_j's key, which the rows imply (types 11, 12, 13); the values stay in
 * blx, bux.  Over x_j's column (len entries rows, vals) the activity
 * bounds follow the new key.  A call that drops nothing is fatal ("No
 * relaxing").  0 or 1 (no room). */
int prslv_varrelax(const prslvpar *par, prsdat *pd, int32_t *ncilax, int32_t *nciuax,
                   double *lax, double *uax, int j, int len, const int32_t *rows,
                   const double *vals, int relaxlower, int relaxupper);
/* "Constraint %d and constraint %d are duplicate. Multiplier: %e\n"
 * (isrow) or the same of variables, through prslv_printf at level. */
void prslv_printdup(const prslvpar *par, const prsdat *pd, int level, int isrow, int k1, int k2,
                    double factor);
/* Rows i1 and i2 = factor * row i1, with (K, L, U) the bounds row i2
 * implies on row i1's activity: when they imply every side of row i1
 * (within tolx) row i1 is freed (prslv_confree, type 1); otherwise (unless
 * prosta is set already) row i1 takes the intersection (FX when its sides
 * meet within tolx) and row i2 is freed (type 16).  *nsing (may be NULL)
 * counts columns left with one entry.  0 or 1 (no room). */
int prslv_dupcon(const prslvpar *par, prsdat *pd, prsstat *st, const spmat *at,
                 const int32_t *conlin, int32_t *connz, int32_t *varnz, int i1, int i2,
                 double factor, int K, double L, double U, int *nsing);
/* Column j2 = factor * column j1 merged into x_j1, which takes the key
 * and bounds (K, L, U); x_j2 is fixed at 0, or, when K is FR, at factor*b2
 * + b1 (b the lower bound of a key that has one, else the upper, else 0).
 * Type 14.  0 or 1 (no room). */
int prslv_dupvar(const prslvpar *par, prsdat *pd, int32_t *connz, int32_t *varnz,
                 int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int j1, int j2,
                 double factor, int K, double L, double U);
/* Column singleton j (coefficient a in row i, cx[j] + cc[i]*a within tols)
 * acts as a slack of row i: x_j leaves (FX at 0, cost 0) and row i widens
 * by x_j's range; a side of row i that x_j can move without limit is
 * lost, and a row that loses both is freed, its other active columns (row
 * list rlen, rcols, rvals) losing a count and taking cc[i]*a into their
 * costs.  Type 17.  *nsing counts, and count, list, inlist queue, the
 * columns left with one entry (each may be NULL).  clen, crows, cvals: the
 * column of j in a.  0 or 1 (no room). */
int prslv_dupconandvar(const prslvpar *par, prsdat *pd, int32_t *connz, int32_t *varnz,
                       int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int i, int j,
                       double a, int rlen, const int32_t *rcols, const double *rvals, int clen,
                       const int32_t *crows, const double *cvals, int *nsing, int *count,
                       int32_t *list, int32_t *inlist);

/* ---- elimination and block fix ---- */

/* Substitutes x_j out through row i (row list rlen, rcols, rvals; column
 * list clen, crows, cvals; p = connz[i], q = varnz[j] active entries):
 * with y = cx[j]/a_ij every active column v of the row pays -y*a_v; an FX
 * row adds cc[i]*blc + y*blc to cfix and shifts the other rows of column j
 * by blc/a_ij times their coefficients, x_j becoming FX at 0; an
 * inequality row hands its key and bounds to x_j, whose cost becomes
 * y + cc[i].  The row is freed, unless keep (an FX row, x_j not free)
 * keeps it as a row with x_j's key and bounds less blc/a_ij.  Type 6.
 * Counts and activity bounds are the caller's.  0 or 1 (no room). */
int prslv_elimination(const prslvpar *par, prsdat *pd, const int32_t *conlin,
                      const int32_t *varlin, const int32_t *connz, const int32_t *varnz,
                      int keep, int i, int j, int rlen, const int32_t *rcols,
                      const double *rvals, int clen, const int32_t *crows, const double *cvals);
/* Fixes the nb columns vars at x[vars[t]] (x indexed by column) and frees
 * the nb rows, which these fixes must empty; cfix takes cc*blc of each
 * row; the columns' entries leave a.  One type-5 record.  0 or 1 (no
 * room). */
int prslv_blkfix(const prslvpar *par, prsdat *pd, int32_t *connz, int32_t *varnz,
                 int32_t *ncilax, int32_t *nciuax, double *lax, double *uax, int nb,
                 const int32_t *rows, const int32_t *vars, const double *x);

/* ---- restoring the problem data ---- */

/* Undoes every record on the stack, newest first, on bkc ... bux, cc, cx
 * and cfix, and empties the stack.  Sides left open come back as -+1.0e30
 * (KRV_INFINITY), and cfix as cfixin when that is set (debug builds check
 * the replayed value against it).  A second call changes nothing.  Every
 * failure is fatal. */
void prslv_unreduce(prsdat *pd);

#endif
