/*
 * Measures how well a point and its duals satisfy a problem record: activities, dual slacks,
 * residuals, objectives and infeasibilities. opt_solresid forms the primal terms once, and
 * opt_chksol derives its outputs from the residual and gradient left in the caller's workspace.
 * Vectors are built by accumulation, so the first step of a chain must set the vector before
 * matrix terms are added to it.
 */
#include <cmath>

#include "cpub/maxmin.h"
#include "cpub/rvector.h"
#include "math/symmat.h"
#include "optimize/optdef.h"
#include "optimize/optext.h"

/* Measures of a solution of a problem record:
 *
 *   primal objective   c'x + f(x) + 1/2 x'Q0x + mu cfix + cc'xc
 *   dual objective     lam (cfix - 1/2 x'Q0x + lam f(x) - x'grad_nl - y'g(x))
 *                      + 1/2 sum_i y_i x'Qi x + sum of bound * bound dual
 *   dual slacks        s = c + grad of the quadratic and nonlinear part of
 *                      the Lagrangian - A'y
 *
 * lam = 0 for a primal infeasibility certificate (solution status 5), mu =
 * 0 for a dual one (6); grad_nl is the value function's gradient of
 * lam f - y'g. */

namespace {

// Fills iw with the identity list 0 to m-1, so that the value function is asked for every
// constraint; m = 3 gives 0, 1, 2.
void zero_list(int m, int32_t *iw) {
  for (int i = 0; i < m; ++i) iw[i] = i;
}

}  // namespace

int opt_compuxc(const optprob *p, const double *x, double *xc) {
  if (p->nlvalue) sys_fatal(p->errhdl, "optext", "opt_compuxc", __LINE__, "%s", "");
  spmat_mulvec(0, 1.0, p->a, p->at, x, 0.0, xc);
  // The product above overwrote xc, so the quadratic halves can be added row by row; a null qcbeg
  // means that no constraint has one.
  if (p->qcbeg)
    for (int i = 0; i < p->numcon; ++i)
      xc[i] += symmat_quadform(0.5, p->qcbeg[i], p->qcend[i], p->qsubi, p->qsubj, p->qval, x);
  return 0;
}

int opt_lcomps(errhdl *eh, int numcon, int numvar, void *nlhandle, optnlvaluefunc nlvalue,
               const double *c, int qobeg, int qoend, const int32_t *qcbeg, const int32_t *qcend,
               const int32_t *qsubi, const int32_t *qsubj, const double *qval, const spmat *a,
               const spmat *at, const double *x, const double *y, double *s, int isize,
               int32_t *iwork) {
  if (isize < numcon) syserr_workspace(eh, "optext", "opt_lcomps", 1, 0, numcon, isize);
  int r = 0;
  // s has to start as the nonlinear gradient or as zeros, since each later call adds onto it.
  if (!nlvalue) {
    rvec_zero(numvar, s);
  } else {
    zero_list(numcon, iwork);
    r = nlvalue(nlhandle, x, 1.0, y, nullptr, nullptr, nullptr, nullptr, numcon, iwork, nullptr,
                nullptr, nullptr, nullptr, nullptr, s, 0, nullptr, nullptr, nullptr, nullptr);
  }
  symmat_mulvec(numvar, 1.0, qobeg, qoend, qsubi, qsubj, qval, x, 1.0, s);
  // Constraint terms enter the Lagrangian with minus y, hence the factor -y[i] here and -1.0 for
  // A'y below.
  if (qcbeg)
    for (int i = 0; i < numcon; ++i)
      symmat_mulvec(numvar, -y[i], qcbeg[i], qcend[i], qsubi, qsubj, qval, x, 1.0, s);
  rvec_axpy(numvar, 1.0, c, s);
  spmat_mulvec(1, -1.0, a, at, y, 1.0, s);
  return r;
}

int opt_lcomps(const optprob *p, const double *x, const double *y, double *s, int isize,
               int32_t *iwork) {
  return opt_lcomps(p->errhdl, p->numcon, p->numvar, p->nlhandle, p->nlvalue, p->c, p->qobeg,
                    p->qoend, p->qcbeg, p->qcend, p->qsubi, p->qsubj, p->qval, p->a, p->at, x, y,
                    s, isize, iwork);
}

int opt_solresid(const optprob *p, double lam, double mu, const double *xc, const double *xx,
                 const double *y, int32_t *iwork, double *r, double *grad, double *nu,
                 double *q0, double *pobj) {
  const int m = p->numcon, n = p->numvar;
  double f = 0.0, v = 0.0;
  if (p->nlvalue) {
    zero_list(m, iwork);
    const int code = p->nlvalue(p->nlhandle, xx, lam, y, &f, nullptr, nullptr, nullptr, m, iwork,
                                r, nullptr, nullptr, nullptr, nullptr, grad, 0, nullptr, nullptr,
                                nullptr, nullptr);
    if (code) return code;
    // This must be taken while r holds only the nonlinear constraint values; the steps below add A
    // xx and subtract xc in the same array.
    v = lam * f - rvec_dot(n, grad, xx) - rvec_dot(m, y, r);
  } else {
    rvec_zero(m, r);
    rvec_zero(n, grad);
  }
  spmat_mulvec(0, 1.0, p->a, p->at, xx, 1.0, r);
  rvec_axpy(m, -1.0, xc, r);
  if (p->qcbeg)
    for (int i = 0; i < m; ++i)
      r[i] += symmat_quadform(0.5, p->qcbeg[i], p->qcend[i], p->qsubi, p->qsubj, p->qval, xx);
  *nu = v;
  *q0 = symmat_quadform(0.5, p->qobeg, p->qoend, p->qsubi, p->qsubj, p->qval, xx);
  *pobj = rvec_dot(n, p->c, xx) + (f + *q0 + mu * p->cfix + rvec_dot(m, p->cc, xc));
  return 0;
}

void opt_chksol(double sign, const optprob *p, int solsta, const int32_t *skc, const int32_t *skx,
                const double *xc, const double *xx, const double *y, const double *slc,
                const double *suc, const double *slx, const double *sux, double *pobj,
                double *pbi, double *peqi, double *dobj, double *dbi, double *deqi, int isize,
                int32_t *iwork, int rsize, double *rwork) {
  (void)skc;
  (void)skx;
  const int m = p->numcon, n = p->numvar;
  if (isize < m) syserr_workspace(p->errhdl, "optext", "opt_chksol", 1, 0, m, isize);
  if (rsize < (int64_t)m + n)
    syserr_workspace(p->errhdl, "optext", "opt_chksol", 0, 0, (int64_t)m + n, rsize);
  double *r = rwork, *g = rwork + m;
  // For a certificate, part of the data is scaled away. With status 6, mu = 0 turns a lower bound
  // of 2 into 0, and an activity of -0.5 then violates it by 0.5.
  const double lam = solsta == OPT_SOL_PINFCER ? 0.0 : 1.0;
  const double mu = solsta == OPT_SOL_DINFCER ? 0.0 : 1.0;
  double nu, q0, primal;
  if (opt_solresid(p, lam, mu, xc, xx, y, iwork, r, g, &nu, &q0, &primal)) return;

  if (pobj) *pobj = primal;
  if (peqi) *peqi = rvec_maxabs(m, r);
  if (pbi) {
    double v = 0.0;
    for (int i = 0; i < m; ++i) {
      const int bk = p->bkc[i];
      if (opt_haslower(bk)) v = maxmin_rmax(v, mu * p->blc[i] - xc[i]);
      if (opt_hasupper(bk)) v = maxmin_rmax(v, xc[i] - mu * p->buc[i]);
    }
    for (int j = 0; j < n; ++j) {
      const int bk = p->bkx[j];
      if (opt_haslower(bk)) v = maxmin_rmax(v, mu * p->blx[j] - xx[j]);
      if (opt_hasupper(bk)) v = maxmin_rmax(v, xx[j] - mu * p->bux[j]);
    }
    *pbi = std::fabs(v);
  }
  // The bound terms follow in t. For minimizing x*x/2 with x >= 2, the point x = 2 has q0 = 2 and
  // slx = 2, so dual starts at -2, t becomes 4, and the result 2 equals the primal objective.
  double dual = lam * (nu + p->cfix - q0);
  double e = 0.0, d = 0.0, t = 0.0;
  for (int i = 0; i < m; ++i) {
    const int bk = p->bkc[i];
    if (deqi) e = maxmin_rmax(e, std::fabs(lam * p->cc[i] + y[i] - slc[i] + suc[i]));
    // sign flips the expected direction of the duals: slc = 0.3 counts as a violation of 0.3 when
    // maximizing, slc = -0.3 when minimizing.
    if (dbi) d = maxmin_rmax(d, maxmin_rmax(maxmin_rmax(0.0, -sign * slc[i]), -sign * suc[i]));
    if (dobj) {
      // The key decides whether a bound is read, so the value stored for an absent bound does not
      // reach the sum.
      if (opt_haslower(bk)) t += p->blc[i] * slc[i];
      if (opt_hasupper(bk)) t -= p->buc[i] * suc[i];
    }
  }
  if (deqi || dobj) {
    // g holds the nonlinear gradient and now gains the quadratic parts. The constraint calls also
    // yield x'Qi x for the dual objective, so the block runs when either output is wanted.
    symmat_mulvec(n, 1.0, p->qobeg, p->qoend, p->qsubi, p->qsubj, p->qval, xx, 1.0, g);
    if (p->qcbeg)
      for (int i = 0; i < m; ++i) {
        double qi = 0.0;
        symmat_mulvecquad(n, -y[i], p->qcbeg[i], p->qcend[i], p->qsubi, p->qsubj, p->qval, xx,
                          1.0, g, &qi);
        dual += 0.5 * y[i] * qi;
      }
  }
  if (deqi) {
    // e carries on from the constraint loop, as d does below, so each output is the largest over
    // constraints and variables together.
    for (int j = 0; j < n; ++j)
      e = maxmin_rmax(e, std::fabs(lam * (p->c[j] + g[j]) - spmat_vecdot(p->a, j, y) - slx[j] +
                                   sux[j]));
    *deqi = e;
  }
  if (dbi) {
    for (int j = 0; j < n; ++j)
      d = maxmin_rmax(d, maxmin_rmax(maxmin_rmax(0.0, -sign * slx[j]), -sign * sux[j]));
    *dbi = std::fabs(d);
  }
  if (dobj) {
    for (int j = 0; j < n; ++j) {
      const int bk = p->bkx[j];
      if (opt_haslower(bk)) t += p->blx[j] * slx[j];
      if (opt_hasupper(bk)) t -= p->bux[j] * sux[j];
    }
    *dobj = dual + t;
  }
}
