/* Texts of the optimizer layer's own codes (problem status, problem kind,
 * termination code, solution status, bound and status keys), single-value
 * bound measures, and two debugging line printers on standard output.
 * Text buffers are the caller's; the longest text written is the
 * termination text of code 17 with its " [17]" suffix (51 characters). */
#ifndef KORVA_OPTIMIZE_OPTEXT_H
#define KORVA_OPTIMIZE_OPTEXT_H

#include <cstdint>

#include "optimize/opttask.h"

/* buf receives "UNKNOWN", "PDFEAS", ... or "UNKNOWN STATUS(<status>)". */
void opt_prostatostr(int status, char *buf);
/* buf receives "UNKNOWN", "LP", "QP", "QCQP", "LCCP", "GCCP" or "*". */
void opt_probtypetostr(int type, char *buf);
/* buf receives the termination text followed by " [<code>]". */
void opt_termcodetostr(int code, char *buf);
/* buf receives "UNKNOWN", "OPTIMAL", ... or "UNDEFINED". */
void opt_solstatostr(int status, char *buf);
/* buf receives "LO" ... "BV", or "--" outside 0..7. */
void opt_bktostr(int key, char *buf);
/* buf receives "UN", "BS", "SB", "LO", "UP", "FX", "ZF", or "@@". */
void opt_sktostr(int key, char *buf);

/* The amount by which x violates the bounds that key carries (0 when it
 * carries none). */
double opt_boundviol(double x, int key, double bl, double bu);
/* 1 when x lies within the bounds that key carries, widened by tol. */
int opt_inrange(double x, int key, double bl, double bu, double tol);

/* One line per variable (bound key, bounds, value) or constraint (status
 * key and the two bound duals) on standard output. */
void opt_printvar(const char *name, unsigned index, double x, int key, double bl, double bu);
void opt_printcon(const char *name, unsigned index, int sk, double sl, double su);

/* Three item lines on standard output: "Solver status", "Problem status"
 * and "Solution status" with the texts of the three codes. */
void opt_printstatus(int trmcode, int prosta, int solsta);

/* ---- measures of a solution of a problem record (m = numcon, n = numvar) ---- */

/* xc[m] := A x + (1/2 x'Qi x per constraint).  A problem with a value
 * function is a fatal error.  Returns 0. */
int opt_compuxc(const optprob *p, const double *x, double *xc);

/* Dual slacks s[n] = c + grad(1/2 x'Q0x + the value function's
 * objective part) - sum_i y_i grad(1/2 x'Qi x + g_i) - A'y at x[n], y[m].
 * at may be NULL, qcbeg NULL (no constraint terms), nlvalue NULL (none).
 * iwork[isize >= m].  The value function's answer, 0 without one; s is
 * completed either way. */
int opt_lcomps(errhdl *eh, int numcon, int numvar, void *nlhandle, optnlvaluefunc nlvalue,
               const double *c, int qobeg, int qoend, const int32_t *qcbeg, const int32_t *qcend,
               const int32_t *qsubi, const int32_t *qsubj, const double *qval, const spmat *a,
               const spmat *at, const double *x, const double *y, double *s, int isize,
               int32_t *iwork);
/* The same with every other argument from the problem record. */
int opt_lcomps(const optprob *p, const double *x, const double *y, double *s, int isize,
               int32_t *iwork);

/* The six measures of a solution (each output may be NULL): primal
 * objective, largest primal bound and equality infeasibilities, dual
 * objective, largest dual bound and equality infeasibilities.  sign is
 * +1 when minimizing, -1 when maximizing; solsta 5 drops c, cc and the
 * objective from the dual measures, 6 the bounds from the primal ones.
 * skc, skx are not read.  iwork[isize >= m], rwork[rsize >= m + n].  A
 * failing value function leaves every output unwritten. */
void opt_chksol(double sign, const optprob *p, int solsta, const int32_t *skc, const int32_t *skx,
                const double *xc, const double *xx, const double *y, const double *slc,
                const double *suc, const double *slx, const double *sux, double *pobj,
                double *pbi, double *peqi, double *dobj, double *dbi, double *deqi, int isize,
                int32_t *iwork, int rsize, double *rwork);

/* The primal terms of both: r[m] = g(xx) + A xx - xc + 1/2 xx'Qi xx, with
 * g the nonlinear constraint values at (xx, lam, y) and grad[n] the
 * nonlinear objective's gradient (both zero without a nonlinear part);
 * *nu = lam f - grad'xx - y'g, *q0 = 1/2 xx'Q0 xx and *pobj = c'xx + f +
 * q0 + mu cfix + cc'xc, f the nonlinear objective.  iwork[m].  0, or the
 * value function's nonzero answer, with nu, q0 and pobj unwritten. */
int opt_solresid(const optprob *p, double lam, double mu, const double *xc, const double *xx,
                 const double *y, int32_t *iwork, double *r, double *grad, double *nu,
                 double *q0, double *pobj);

/* The diagnosis of a solution on standard output: violations, keys at a
 * missing bound (fatal), complementarity (level > 8), and for level != 0
 * a table of the measures.  iwork[m], rwork[rsize >= m + n]; the argument
 * before iwork is not read.  0 or the value function's answer. */
int opt_debsol(int level, const optprob *p, int solsta, const int32_t *skc, const int32_t *skx,
               const double *xc, const double *xx, const double *y, const double *slc,
               const double *suc, const double *slx, const double *sux, void *unused,
               int32_t *iwork, int rsize, double *rwork);

#endif
