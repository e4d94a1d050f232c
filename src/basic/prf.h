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

#endif
