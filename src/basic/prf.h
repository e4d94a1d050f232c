/* Basis identification: from an interior solution of a linear problem to a
 * basic one.
 *
 * The problem: minimize c'x + cfix subject to xc = A x, blc <= xc <= buc,
 * blx <= x <= bux, the sides chosen by the bound keys bkc, bkx (0 LO, 1 UP,
 * 2 FX, 3 FR, 4 RA, 5-7 the integer keys; see optimize/optdef.h for the
 * sets with a lower and an upper side).  A is given by rows (arow) and by
 * columns (acol).  The basis matrix B of a basis list (pivot/pivlp.h) has
 * the column -e_j for the slack of row j, A_j for a structural column and
 * +e_j for the artificial of row j, so the rows read A x - xc = 0; the
 * list holds one entry per row and xb the value of each entry.
 *
 * Status keys (OPT_SK_*): 1 basic, 2 super-basic (strictly between its
 * bounds), 3 at lower, 4 at upper, 5 fixed, 7 free at zero.  The input
 * keys irsk, icsk classify the interior solution; the output keys orsk,
 * ocsk describe the basic solution.  Row keys are optional (NULL).
 *
 * The phases: a crash basis over the super-basic variables, the primal
 * purification (every super-basic variable to a bound or into the basis,
 * the row activities held), the dual purification and the feasibility
 * measures of the result.  They run on the calling thread, in the
 * caller's workspace, and allocate nothing but the crash's bucket queue
 * and what the LU object needs. */
#ifndef KORVA_BASIC_PRF_H
#define KORVA_BASIC_PRF_H

#include <cfloat>
#include <cstdint>
#include <cstdio>

#include "basic/prfinf.h"
#include "cpub/memman.h"
#include "cpub/spmat.h"
#include "cpub/sysexit.h"
#include "cpub/timeext.h"
#include "lu/lu.h"
#include "pivot/pivlp.h"

/* Parameters; prf_setdefaults writes the defaults given here and leaves
 * the fields marked "set" to the caller, who starts from a zeroed record. */
struct prfpar {
  int32_t mode;       /* 0: crash, primal and dual purification, measures and clean-up;
                         1: crash, primal purification, primal measures;
                         2: crash, dual purification, dual measures */
  double objsign;     /* 1.0: factor of the objective values the measures report */
  double tolapiv;     /* 1.0e-8: absolute pivot tolerance of the purification steps */
  double lupivtrh;    /* 0.1: relative pivot threshold handed to the LU object */
  int32_t lumaxupd;   /* 100: LU updates before a refactorization; 4 times it is the
                         batch size of the primal purification */
  double tolx;        /* 1.0e-8: primal feasibility tolerance */
  double tols;        /* 1.0e-8: dual feasibility tolerance */
  double reltolx;     /* 1.0e-12: relative primal tolerance of the optimality test */
  double reltols;     /* 1.0e-12: relative dual tolerance of the optimality test */
  int32_t simdeblev;  /* set: debug level of the clean-up simplex */
  int32_t loglevel;   /* 0: print level (0 silent) */
  int32_t simlogfreq; /* set: log frequency of the clean-up simplex */
  FILE *logstream;    /* NULL: stream of the tolerance line and the summary (NULL is
                         standard output) */
  int32_t maxiter;    /* 1000: iteration limit of the clean-up simplex */
  int32_t readcross;  /* 0: nonzero reads the input arrays from a dump file */
  int32_t writecross; /* 0: nonzero writes them to it */
};

void prf_setdefaults(prfpar *par);

/* The problem and the solution arrays of the primal purification, as the
 * driver hands them over.  Bound arrays may be NULL: a missing lower bound
 * reads as 0.0, a missing upper bound as the largest finite double, a
 * missing bkc as fixed rows.  Only the output arrays change. */
struct prfprob {
  int32_t m, n;
  const double *c;    /* c[n]: objective */
  const spmat *arow;  /* A by rows */
  const spmat *acol;  /* A by columns */
  const int *bkc;     /* bkc[m] or NULL */
  const double *blc;  /* blc[m] or NULL */
  const double *buc;  /* buc[m] or NULL */
  const int *bkx;     /* bkx[n] */
  const double *blx;  /* blx[n] or NULL */
  const double *bux;  /* bux[n] or NULL */
  const int *irsk;    /* irsk[m] input row keys, or NULL */
  const int *icsk;    /* icsk[n] input variable keys */
  const double *xc;   /* xc[m] interior activities, or NULL */
  const double *xx;   /* xx[n] interior values */
  basis *bas;         /* bas[m]: the entry basic at each row */
  int *orsk;          /* orsk[m] output row keys, or NULL */
  int *ocsk;          /* ocsk[n] output variable keys */
  double *oxc;        /* oxc[m] output activities, or NULL */
  double *oxx;        /* oxx[n] output values */
  double *xb;         /* xb[m]: value of the entry basic at each row */
};

inline double prf_lower(const double *bl, int j) { return bl ? bl[j] : 0.0; }
inline double prf_upper(const double *bu, int j) { return bu ? bu[j] : DBL_MAX; }

/* ---- shared routines (prf_util.cpp) ---- */

/* ocsk[j] = icsk[j] for every variable left super-basic whose input key is
 * neither basic nor super-basic (after columns were replaced by
 * artificials).  Row keys are not supported: a given irsk is fatal. */
void prf_chkstakeys(int m, int n, const int *irsk, const int *icsk, int *orsk, int *ocsk);
/* Entries of vector j of a whose index has pos[] below limit. */
int prf_nzinsubcol(const spmat *a, int j, int limit, const int *pos);
/* For each listed position, the slack or artificial stored there moves to
 * its own row (repeatedly, while the entry met is one of another row);
 * structural entries stay.  Returns count. */
int prf_homeslacks(int count, const int *list, basis *bas);
/* counts[v] = entries of vector v of a whose key is not fixed (5), for the
 * listed vectors, or for every vector when listlen >= nvec. */
void prf_nznotfixed(int nvec, const spmat *a, const int *key, int listlen, const int *list,
                    int *counts);
/* counts[i] = the basic variables with an entry in row i: a slack or
 * artificial once for its own row, a structural column once per row of
 * it.  With nrowc < m only the rows at positions below nrowc are cleared
 * and counted. */
void prf_nzinrowofbas(errhdl *eh, int m, const spmat *acol, const basis *bas, int nrowc,
                      const int *rows, const int *inew, int *counts);
/* The LU statistics line when loglevel > level. */
void prf_prtlustat(const prfpar *par, lufactor *lf, int level);
void prf_swapbasis(int i, int k, basis *bas);
/* Doubles the relative pivot threshold t of lf, within [0.1, 0.9], when
 * t < 0.9. */
void prf_raisepivtrh(lufactor *lf);

/* ---- crash basis (prf_crash.cpp) ---- */

/* The starting basis over the candidate columns cand[ncand] (the variables
 * whose output key is super-basic), every basis position holding its
 * row's artificial on entry.  With ordflag, a transversal block and a
 * greedy queue over the remaining rows place candidates; then the basis
 * is factored without artificials, reordered along the pivots, the LU
 * store trimmed, and refactored (up to two rounds) with artificials for
 * the columns left without pivot.  rows[nrows], inew[m] in/out (identity
 * on entry when nrows = m); cand is reordered.  The keys of the basic
 * variables become basic; inf->result = 1 when memory runs out.
 * iws[iwsze >= max(n + 4m + 2, 11 nrows + 2)], rws[rwsze >= 2 nrows]. */
void prf_crashbasis(memman *mm, errhdl *eh, const prfpar *par, int ordflag, int m, int nrows,
                    int n, int *rows, int *inew, int ncand, int *cand, const spmat *arow,
                    const spmat *acol, basis *bas, int *orsk, int *ocsk, lufactor *lf,
                    prfinf *inf, int iwsze, int *iws, int rwsze, double *rws);

/* ---- feasibility measures (prf_priinf.cpp, prf_duainf.cpp) ---- */

/* The primal measures of a basic solution into inf->primeas; with problem
 * status 5 (dual infeasible) of the ray, against zero bounds.
 * rws[rwsze >= m]. */
void prf_priinflp(errhdl *eh, const prfpar *par, int m, int n, const double *c, double cfix,
                  const spmat *arow, const spmat *acol, const int *bkc, const double *blc,
                  const double *buc, const int *bkx, const double *blx, const double *bux,
                  const basis *bas, const int *orsk, const int *ocsk, const double *oxc,
                  const double *oxx, const double *xb, prfinf *inf, int rwsze, double *rws);
/* The nonbasic variables onto the bound their key names (free at zero to
 * 0.0); with moveflag the super-basic ones too, to the nearer bound.  Rows
 * are not touched. */
void prf_setnonbasx(const prfpar *par, int moveflag, int m, int n, const int *bkc,
                    const double *blc, const double *buc, const int *bkx, const double *blx,
                    const double *bux, const basis *bas, const int *orsk, int *ocsk, double *oxc,
                    double *oxx, const double *xb);
/* A super-basic variable x with bound key bk onto its nearer bound (the
 * upper one when u - x < x - l), its only bound, or free at zero. */
void prf_tobound(int bk, double l, double u, int *sk, double *x);
/* The dual measures of a basic solution with duals yb into inf->duameas;
 * with problem status 4 (primal infeasible) of the certificate.
 * rws[rwsze >= n] receives the reduced costs. */
void prf_duainflp(errhdl *eh, const prfpar *par, int m, int n, const double *c, double cfix,
                  const spmat *arow, const spmat *acol, const int *bkc, const double *blc,
                  const double *buc, const int *bkx, const double *blx, const double *bux,
                  const basis *bas, const int *orsk, const int *ocsk, const double *yb,
                  prfinf *inf, int rwsze, double *rws);

/* ---- primal purification (prf_primal.cpp, prf_prired.cpp, prf_dotrian.cpp,
 * prf_pridecomp.cpp, prf_purpri.cpp, prf_pstep.cpp) ---- */

/* Work of prf_primallp. */
void prf_priwsze(int m, int n, int *iwsze, int *rwsze);
/* Moves every super-basic variable to a bound or into the basis, holding
 * the row activities of the start, in batches of 4*lumaxupd over the
 * triangular order of the basis when there are that many, then on the
 * whole basis.  irsk must be NULL.  On return the row order is the
 * identity and lf holds the factor of the final basis.  With bmove the
 * nonbasic variables are put on their bounds.  Work as prf_priwsze gives. */
void prf_primallp(memman *mm, errhdl *eh, const prfpar *par, int bmove, int m, int n,
                  const double *c, double cfix, const spmat *arow, const spmat *acol,
                  const int *bkc, const double *blc, const double *buc, const int *bkx,
                  const double *blx, const double *bux, const int *irsk, const int *icsk,
                  const double *xc, const double *xx, basis *bas, int *orsk, int *ocsk,
                  double *oxc, double *oxx, double *xb, lufactor *lf, prfinf *inf, int iwsze,
                  int *iws, int rwsze, double *rws);
/* Shrinks the subproblem (rows[0..*nrowc)) to the rows in which a
 * candidate cand[ncand] or a basic slack or artificial can still move,
 * dropping the lower-triangular block B11 of the others; the dropped rows
 * and their basis entries (with xb) go behind the kept ones.  A mismatch
 * sets inf->result = 9 and restores rows and inew.  iws[iwsze >= 7 nrowc]. */
void prf_prired(errhdl *eh, const prfpar *par, const prfprob *p, int *nrowc, int *rows, int *inew,
                int ncand, const int *cand, prfinf *inf, int iwsze, int *iws);
/* The triangular ends of the subproblem: rows[0..*ltri) hold the unit
 * entries and then the column singletons in order (each column has
 * entries only in rows placed before or at it), rows[nrowc - *utri ..
 * nrowc) the row singletons taken from the back.  Basis entries move with
 * their xb.  iws[iwsze >= 2m + n]. */
void prf_dotrian(const prfpar *par, errhdl *eh, const prfprob *p, int nrowc, int *rows, int *inew,
                 int *ltri, int *utri, int iwsze, int *iws);
/* Purifies the ready variables ready[nready] (entries only in the first
 * nproc rows) on the subproblem of those rows: reduced, split into
 * independent blocks, each factored and purified apart.
 * iws[iwsze >= 15m + 2n + 2], rws[rwsze >= 3m]. */
void prf_pridecomp(errhdl *eh, const prfpar *par, double pivfac, const prfprob *p, int nproc,
                   int *rows, int *inew, int nready, const int *ready, lufactor *lf, prfinf *inf,
                   int iwsze, int *iws, int rwsze, double *rws);
/* The purification steps on the factored subproblem rows[0..*nrowc): the
 * candidates cand[ncand], last first, each to a bound or into the basis.
 * Strict passes (relaxed 0) refuse pivots below pivfac*tolapiv and steps
 * above 1e4*tolx/tolapiv.  iws[iwsze >= 11m + 2], rws[rwsze >= 3m]. */
void prf_purprilp(errhdl *eh, const prfpar *par, int relaxed, double pivfac, const prfprob *p,
                  int *nrowc, int *rows, int *inew, int ncand, const int *cand, lufactor *lf,
                  prfinf *inf, int iwsze, int *iws, int rwsze, double *rws);
/* The value an item of status key sk starts from (the normalised interior
 * solution): l at lower or fixed, u at upper, 0 free at zero, and for a
 * super-basic one x raised to l and lowered to u where its key bk has
 * them.  false for another key. */
bool prf_startvalue(int sk, int bk, double l, double u, double x, double *v);
/* Writes xb into the output values of the basic variables and forms the
 * residual of the subproblem rows against the starting point:
 * r[inew[i]] for the rows at positions below nrowc (r zero on entry).
 * Returns max |r|. */
double prf_compres(errhdl *eh, const prfpar *par, const prfprob *p, int nrowc, const int *rows,
                   const int *inew, double *r);
/* The two-sided ratio test of the entering variable j at value xj along
 * d = B^-1 a_j (dval by position, dpos[nnz] its pattern; position k is
 * the entry at row rows[k]).  Returns the status: 0 nothing blocks, 1 or
 * 2 the basic variable at row *r reaches its lower or upper bound, 3 or 4
 * j reaches its own lower (or zero when free) or upper bound; *r = mnone
 * without a blocking row, *dmax the largest |d_k|, *theta the signed step
 * of j (basic values move by -theta*d). */
int prf_pstepsize(errhdl *eh, const prfpar *par, int mnone, double dj, const prfprob *p,
                  const int *rows, int j, double xj, int nnz, const double *dval,
                  const int *dpos, int *r, double *dmax, double *theta);

/* ---- dual purification (prf_dual.cpp, prf_purdual.cpp, prf_dualtri.cpp,
 * prf_dualcrash.cpp) ----
 *
 * Every row is fixed and the basis holds structural columns and
 * artificials only.  The dual state is yb[m] with the reduced costs w[n];
 * each dual step keeps a_j'yb + w_j = a_j'y0 + w0_j for every column,
 * where w0_j is max(0, slx_j) at lower, -max(0, sux_j) at upper and 0
 * otherwise (by the input key), and a step of size theta along rho (over
 * the positions of the sub-basis rows[0..numconc)) is yb[rows[k]] -=
 * theta rho_k, w += theta A'rho.  The reduced cost of the artificial of
 * row i is -yb_i.  A basis position is dual super-basic when it holds an
 * artificial of row i with |yb_i| > tau, or a column j whose input key is
 * not super-basic with |w_j| > tau.  sbas lists such positions by their
 * rows.  With mode 2 the interior solution is a certificate of primal
 * infeasibility; the steps then keep the right-hand side bbar = b - N x_N
 * - B v (v the input bound values of the basic columns) and stop with a
 * new certificate when no column blocks a step. */
struct prfdprob {
  int32_t m, n;
  spmat *arow;        /* A by rows; the steps reorder the entries within a row */
  const spmat *acol;  /* A by columns */
  const int *bkx;     /* bkx[n] */
  const double *blx;  /* blx[n] or NULL */
  const double *bux;  /* bux[n] or NULL */
  const int *icsk;    /* icsk[n] input keys */
  const double *y0;   /* y0[m] interior duals */
  const double *slx;  /* slx[n] interior lower dual slacks, or NULL */
  const double *sux;  /* sux[n] interior upper dual slacks, or NULL */
  basis *bas;         /* bas[m]: the entry basic at each row */
  int *ocsk;          /* ocsk[n] output keys */
  double *xx;         /* xx[n] output values */
  double *xb;         /* xb[m] basic values, or NULL */
  double *yb;         /* yb[m] dual values */
  double *w;          /* w[n] reduced costs */
  double *bbar;       /* bbar[m]: adjusted right-hand side (mode 2) */
};

/* w0_j of the invariant. */
double prf_dualw0(const prfdprob *dp, int j);
/* Largest violation of the invariant, relative to the size of its terms
 * (debug checks and tests). */
double prf_dualdrift(const prfdprob *dp);
/* Work of prf_duallp. */
void prf_duawsze(int m, int n, int *iwsze, int *rwsze);
/* Makes the duals basic: every basic variable ends with a zero reduced
 * cost (within tols), yb and w consistent with the final basis, and lf
 * holding its factor in the identity row order.  The rows must all be
 * fixed; irsk and orsk must be NULL.  mm and cfix are not used; unused
 * must be 0.  xx gets the values of the fixed and moved variables, xb
 * (when given) the basic values.  Work as prf_duawsze gives. */
void prf_duallp(memman *mm, errhdl *eh, const prfpar *par, int unused, int m, int n,
                const double *c, double cfix, spmat *arow, const spmat *acol, const int *bkc,
                const double *blc, const double *buc, const int *bkx, const double *blx,
                const double *bux, const int *irsk, const int *icsk, const double *y,
                const double *slc, const double *suc, const double *slx, const double *sux,
                basis *bas, int *orsk, int *ocsk, double *xc, double *xx, double *xb, double *yb,
                lufactor *lf, prfinf *inf, int iwsze, int *iws, int rwsze, double *rws);
/* One logged block reduction (basord_blklwr1) of rows[0..*numconc) that
 * keeps the rows of sbas[nsbas] active; sbas is renamed in place. */
void prf_dualblkred(errhdl *eh, const prfpar *par, int *numconc, int n, int *rows, int *inew,
                    int nsbas, int *sbas, const spmat *arow, const spmat *acol, basis *bas,
                    int iwsze, int *iws, int mapsze, int *map);
/* The dual super-basic positions among the rows list[0..count) (tau as in
 * the record's comment) into sbas; returns their number. */
int prf_dualselect(errhdl *eh, double tau, const prfdprob *dp, int count, const int *list,
                   int *sbas);
/* The dual ratio test of a step that removes the reduced cost d of the
 * leaving entry {lvt, lj}, with the pivot row alpha (dense by column,
 * apat[nalpha] its pattern) and, in mode 2, g = -bbar'rho.  Returns 1 with
 * the entering entry {*evt, *ej} and the step *theta, or 0 when nothing
 * can enter.  none (n) stands for no candidate; orsk must be NULL. */
int prf_dstepsize(errhdl *eh, const prfpar *par, double d, int none, const int *icsk,
                  const int *orsk, const int *ocsk, const double *w, int nalpha,
                  const double *alpha, const int *apat, int lvt, int lj, double g, int *evt,
                  int *ej, double *theta);
/* The ratio test of the dual crash: the leaving artificial of a row r
 * that no other basic column touches, so rho = e_r and alpha is row r of
 * A, given as nent values val with their columns col.  Ties within tols
 * go to the larger priority prio[j].  Returns as prf_dstepsize. */
int prf_drtestc(errhdl *eh, const prfpar *par, double d, int none, const int *orsk,
                const int *ocsk, const int *prio, const double *w, int nent, const double *val,
                const int *col, int lvt, int lj, double g, int *evt, int *ej, double *theta);
/* Reorders each active row rows[0..numconc) of arow so that the columns
 * basic at active positions (those of sbas excepted) come first: split[i]
 * is their number, rnorm[i] the largest |a_ij| of the others.
 * map[mapsze >= n] zero in and out. */
void prf_dualcompress(errhdl *eh, int n, int numconc, spmat *arow, double *rnorm, const int *rows,
                      const basis *bas, int nsbas, const int *sbas, int *split, int mapsze,
                      int *map);
/* The dual purification steps on the factored sub-basis rows[0..*numconc):
 * the entries of sbas[nsbas] (structural ones first), each made dual
 * basic by one step along a row of the inverse and, when a column blocks,
 * an exchange by an LU update.  Pivots at or below pivfac*tolapiv are
 * refused.  iws[iwsze >= 5m + 2 + max(n, 6m)], map[mapsze >= n] zero in
 * and out, rws[rwsze >= 3m + n]. */
void prf_purdualp(errhdl *eh, const prfpar *par, double pivfac, const prfdprob *dp, int *numconc,
                  int *rows, int *inew, int nsbas, int *sbas, lufactor *lf, prfinf *inf,
                  int iwsze, int *iws, int mapsze, int *map, int rwsze, double *rws);
/* The block lower-triangular order of the sub-basis rows[0..numconc): a
 * leading triangular part of *b11 rows (row singletons), a trailing one
 * of *b33 rows (column singletons and artificials), the rest between.
 * Basis entries move between rows.  iws[iwsze >= n + 2m]. */
void prf_dualdotrian(errhdl *eh, const prfdprob *dp, int numconc, int *rows, int *inew, int *b11,
                     int *b33, int iwsze, int *iws);
/* Walks the triangular order of rows[0..numconc), collecting the dual
 * super-basic positions into sbas and purifying them in batches; with
 * flag the rest at the end, else the rest is left in sbas (*nsbas). */
void prf_purdualpt(errhdl *eh, int flag, const prfpar *par, double pivfac, const prfdprob *dp,
                   int numconc, int *rows, int *inew, int *nsbas, int *sbas, lufactor *lf,
                   prfinf *inf, int iwsze, int *iws, int mapsze, int *map, int rwsze,
                   double *rws);
/* Splits rows[0..numconc) into independent blocks, factors each alone
 * and purifies its entries of sbas[nsbas], the last block first.
 * iws[iwsze >= 3m + n + max(n, 2m)] and what prf_purdualp needs beyond
 * 3m, map[mapsze >= n]. */
void prf_purdualpd(errhdl *eh, const prfpar *par, double pivfac, const prfdprob *dp, int numconc,
                   int *rows, int *inew, int nsbas, int *sbas, lufactor *lf, prfinf *inf,
                   int iwsze, int *iws, int mapsze, int *map, int rwsze, double *rws);
/* Replaces artificials of rows[0..numconc) by columns with a single entry
 * in those rows (|a| >= 0.001, not fixed, the smallest |w/a|); result 12
 * when such a column is basic already.  iws[iwsze >= n]. */
void prf_insertsing(errhdl *eh, const prfpar *par, const prfdprob *dp, int numconc,
                    const int *rows, const int *inew, prfinf *inf, int iwsze, int *iws);
/* The crash of the null rows rows[0..nnull) (covered by their artificials
 * only): dual steps row by row, densest first, then columns with one
 * entry in the remaining null rows and a zero reduced cost enter in place
 * of artificials.  Rows leaving the null block go behind it in rows.
 * iws[iwsze >= 2m + 3n + 1]. */
void prf_dualcrash(errhdl *eh, const prfpar *par, const prfdprob *dp, int nnull, int *rows,
                   int *inew, prfinf *inf, int iwsze, int *iws);

/* ---- driver (prf_purif.cpp, prf_cross.cpp) ---- */

/* Progress function: a nonzero answer stops basis identification and
 * becomes its result.  Events: 0 start, 2 clean-up start, 4 clean-up
 * iteration, 5 clean-up end, 6 end. */
typedef int (*prf_progfunc)(void *handle, int event, prfinf *inf);

/* Work of prf_puriflp: the larger of the phases' needs. */
void prf_wsze(int m, int n, int *iwsze, int *rwsze);
/* Basis identification from an interior solution (irsk, xc, slc, suc may
 * be NULL): normalisation (with copykeys the output keys are the input
 * keys and the basis all artificials), crash, primal purification (mode
 * 0, 1), dual purification (mode 0, 2), the measures and, in mode 0 when
 * the result is not optimal, at most one clean-up by the primal simplex.
 * The clean-up makes every row fixed at blc, writing bkc and buc.  With
 * par->readcross the interior arrays are read from "cross.dat".  The
 * outcome (result, statuses, measures) is in inf. */
void prf_puriflp(memman *mm, errhdl *eh, const prfpar *par, int copykeys, int m, int n,
                 const double *c, double cfix, spmat *arow, const spmat *acol, int *bkc,
                 const double *blc, double *buc, const int *bkx, const double *blx,
                 const double *bux, int *irsk, int *icsk, double *xc, double *xx, double *y,
                 double *slc, double *suc, double *slx, double *sux, basis *bas, int *orsk,
                 int *ocsk, double *oxc, double *oxx, double *xb, double *yb, lufactor *lf,
                 prfinf *inf, void *handle, prf_progfunc fn, int iwsze, int *iws, int rwsze,
                 double *rws);
/* The summary of a run on par->logstream (standard output when NULL),
 * when loglevel >= 1. */
void prf_summary(const prfpar *par, const prfinf *inf, lufactor *lf);
/* Every basic key (1 in orsk, ocsk) names exactly one entry of the basis
 * list and the list has m entries counting the artificials; otherwise the
 * fatal report "Invalid number of basis variables". */
void prf_chkbasis(errhdl *eh, int m, int n, const basis *bas, const int *orsk, const int *ocsk);
/* The interior arrays as raw native ints and doubles, in the order irsk
 * (when given), icsk, xc (when given), xx, y, slc, suc (when given), slx,
 * sux.  Reading takes the file only when its size is exactly that; the
 * answer is 0 when the arrays were read or written, else nonzero, with a
 * line on standard output. */
int prf_readcross(const char *fname, int m, int n, int *irsk, int *icsk, double *xc, double *xx,
                  double *y, double *slc, double *suc, double *slx, double *sux);
int prf_writecross(const char *fname, int m, int n, const int *irsk, const int *icsk,
                   const double *xc, const double *xx, const double *y, const double *slc,
                   const double *suc, const double *slx, const double *sux);

/* ---- clean-up by the primal simplex (prf_clean.cpp) ---- */

/* Work of prf_clean: 3m + n + max(11m + 2, 3n) ints, 9m + 5n doubles. */
void prf_cleanwsze(int m, int n, int *iwsze, int *rwsze);
/* Finishes a purified basis that is not yet optimal by the primal simplex
 * with weighted pricing, every row an equality at blc (bkc becomes fixed
 * and buc = blc).  absent must be NULL; lf must have m rows.  Events 2 at
 * the start and 5 at the end go to fn, 4 at each simplex log call; the
 * outcome (result, statuses, clean-up counts) goes into inf. */
void prf_clean(memman *mm, errhdl *eh, const prfpar *par, int m, int n, const double *cx,
               double cfix, const spmat *arow, const spmat *acol, int *bkc, const double *blc,
               double *buc, const int *bkx, const double *blx, const double *bux,
               const double *absent, basis *bas, int *skx, double *xx, double *xb, double *y,
               lufactor *lf, prfinf *inf, void *handle, prf_progfunc fn, int iwsze, int *iws,
               int rwsze, double *rws);

#endif
