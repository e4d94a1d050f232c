/* The homogeneous method for convex nonlinear problems: evaluation and
 * residuals of an iterate, the Newton direction, the line search with
 * evaluated trial points, and the iteration loop.
 *
 * The direction (dx, dxu, dy, dyu, ds, dsu, dtau, dkappa) for weight eta
 * and complementarity targets rc, rcu, rk solves the linearised
 * homogeneous equations at the iterate,
 *   M dx - bvec dtau = eta rp,   dx_j + dxu_k - u_k dtau = eta rb_k,
 *   ds - gvec dtau - H dx + M'dy + dyu [- rho w (dx - x dtau/tau) free] = -eta rd,
 *   dyu + dsu = -eta rdu,
 *   hvec'dx + bvec'dy + u'dyu - (rho/tau) sum w x dx + a0 dtau - dkappa = eta rg,
 *   s dx + x ds = rc,   su dxu + xu dsu = rcu,   kappa dtau + tau dkappa = rk,
 * a0 = (x'Hx + rho sum w x^2)/tau^2, from one factor of
 *   (H + D) dx - M'dy = r_x,  M dx = r_y,
 * as normal equations M diag(Hdinv) M' when H is diagonal (kinds 3 and
 * 5), else as the augmented system.  Of each pair the larger member
 * divides in the elimination. */
#include <algorithm>
#include <climits>
#include <cmath>

#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "homo/homnl.h"
#include "kfac/kktfac.h"
#include "math/symmat.h"
#include "optimize/optdat.h"

namespace {

/* doubles of the tau column and the direction at the front of the general area */
int64_t dirsize(const homlp *hl) {
  // The tau column p, pu, q, qu takes n + m + 2 nupp, and dx, dxu, dy, dyu, ds, dsu take 2n + m +
  // 3 nupp. hom_opt carves them in that order, so a new vector there must be counted here.
  return 3 * (int64_t)hl->n + 2 * (int64_t)hl->m + 5 * (int64_t)hl->nupp;
}

// True for the kinds whose rows have a nonlinear part: they use jrow and row values, and have a
// bvec of their own.
bool nlrows(const homlp *hl) { return hl->kind == 3 || hl->kind == 5; }

/* In place: (rx, rxu, ry, ru) -> (dx, dxu, dy, dyu) of the reduced
 * system.  work: rsz >= 2(m + n) + the KKT solve's. */
void hom_solve(homlp *hl, const double *D, const double *Hdinv, const double *DU, double *rx,
               double *rxu, double *ry, double *ru, int rsz, double *work) {
  const int m = hl->m, n = hl->n, nupp = hl->nupp, ufirst = hl->nlow - nupp;
  const int32_t *vl = hl->varlist;
  if ((int64_t)rsz < 2 * ((int64_t)m + n))
    syserr_workspace(hl->errhdl, __FILE__, "hom_solve", 0, 0, 2 * ((int64_t)m + n), rsz);
  // Eliminates the upper-bound rows through dxu = ru - dx and dyu = DU dxu - rxu. With DU = 2, ru
  // = 3, rxu = 1, rx gains 5; if dx comes out as 1, then dxu = 2 and dyu = 3.
  for (int k = 0; k < nupp; ++k) rx[vl[ufirst + k]] += DU[k] * ru[k] - rxu[k];
  if (hl->hdiag == 1) {
    double *dy = work, *t = work + m;
    // Normal equations: dx = Hdinv (rx + M'dy) put into M dx = ry leaves M Hdinv M' dy = ry - M
    // Hdinv rx. The right side must be formed before rx is changed below.
    for (int j = 0; j < n; ++j) t[j] = Hdinv[j] * rx[j];
    spmat_mulvec(0, -1.0, hl->hmat, nullptr, t, 1.0, ry);
    kktfac_adasolve(hl->kkt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, ry, dy, nullptr, nullptr, rsz - (m + n),
                    work + m + n);
    spmat_mulvec(1, 1.0, hl->hmat, nullptr, dy, 1.0, rx);
    rvec_copy(m, dy, ry);
    for (int j = 0; j < n; ++j) rx[j] *= Hdinv[j];
  } else {
    // The augmented solve needs separate right side and solution, m + n doubles each, which is the
    // 2(m + n) demanded above.
    double *rhs = work, *sol = work + m + n;
    rvec_copy(n, rx, rhs);
    rvec_copy(m, ry, rhs + n);
    kktfac_solve(hl->kkt, D, hl->hnum, hl->hsub1, hl->hsub2, hl->hval, hl->jrow, nullptr,
                 hl->acol, hl->arow, rhs, sol, nullptr, nullptr, rsz - 2 * (m + n),
                 work + 2 * (m + n));
    rvec_copy(n, sol, rx);
    // The symmetric form of the system has -dy as its second unknown, hence the change of sign.
    for (int i = 0; i < m; ++i) ry[i] = -sol[n + i];
  }
  for (int k = 0; k < nupp; ++k) {
    // rxu is overwritten by dxu while dyu still needs its old value.
    const double old = rxu[k];
    rxu[k] = ru[k] - rx[vl[ufirst + k]];
    ru[k] = DU[k] * rxu[k] - old;
  }
}

/* Reports a pair whose ratio is not positive and ends the run: the step
 * rule keeps the iterate interior, so only broken arithmetic gets here. */
void breakdown(homlp *hl, const char *what, int j, double s, double x) {
  if (hl->prtlev > 0) {
    syspri_printf(nullptr, "\nj=%d  s[j]=%e  x[j]=%e", j, s, x);
    syspri_printf(nullptr, "%s", what);
  }
  // Sets no problem or solution status, so the caller sees a stop without a decision.
  hl->trmcode = 8;
  hl->prosta = hl->solsta = 0;
}

/* Evaluation, scalings D, Hdinv (or NULL), DU, residuals rp, rd, rg, the
 * tau diagonal, mu, the centrality ratio and every measure of the
 * iterate.  On a stop trmcode is nonzero and nothing after it is set. */
void hom_inititer(homlp *hl, double *D, double *Hdinv, double *DU, double *diagg, double *rp,
                  double *rd, double *rg, double *mu, double *ratio, int isz, int32_t *iwork,
                  int rsz, double *rwork) {
  const int m = hl->m, n = hl->n, nlow = hl->nlow, nupp = hl->nupp, nfree = hl->nfree;
  const int ufirst = nlow - nupp;
  const int32_t *vl = hl->varlist;
  const double *x = hl->x, *s = hl->s, *xu = hl->xu, *su = hl->su;
  const double tau = hl->tau, kappa = hl->kappa;
  // Must come first: it leaves the row values in rp and the gradient in rd, and renews the H
  // values and xhx that the scalings and the tau diagonal read.
  hom_setyx(hl, rd, rp, isz, iwork, rsz, rwork);
  if (hl->trmcode != 0) return;

  double sum = tau * kappa, minprod = tau * kappa, S = 0.0;
  for (int k = 0; k < nlow; ++k) {
    const int j = vl[k];
    const double p = x[j] * s[j];
    sum += p;
    minprod = std::min(minprod, p);
    D[j] = s[j] / x[j];
    // Written as a negated comparison so that a NaN ratio is caught as well as a zero or negative
    // one.
    if (!(D[j] > 0.0)) return breakdown(hl, "\nNegative LO", j, s[j], x[j]);
  }
  // The upper-bounded columns are the last nupp of the first nlow entries in varlist. Their D
  // already holds s/x from the loop above and gains su/xu.
  for (int k = 0; k < nupp; ++k) {
    const int j = vl[ufirst + k];
    sum += xu[k] * su[k];
    DU[k] = su[k] / xu[k];
    if (!(DU[k] > 0.0)) return breakdown(hl, "UP", j, su[k], xu[k]);
    D[j] += DU[k];
  }
  // Free columns have no complementarity pair; their diagonal is the regularisation rho w, and S
  // collects w x^2 for the tau row.
  for (int k = 0; k < nfree; ++k) {
    const int j = vl[nlow + k];
    D[j] = hl->rho * hl->freewgt[k];
    S += hl->freewgt[k] * x[j] * x[j];
  }
  if (Hdinv) {
    // Hdinv is given when H is diagonal, so inverting the diagonal of H + D inverts the whole
    // matrix.
    symmat_adddiag(n, 1.0, 0, hl->hnum, hl->hsub1, hl->hsub2, hl->hval, 0.0, Hdinv);
    for (int j = 0; j < n; ++j) Hdinv[j] = 1.0 / (Hdinv[j] + D[j]);
  }
  // The tau diagonal built from this also carries kappa/tau, because dkappa = (rk - kappa
  // dtau)/tau is eliminated from the gap row.
  hl->freereg = hl->rho * S;
  *diagg = (hl->freereg + hl->xhx) / (tau * tau) + kappa / tau;
  hl->cx = rvec_dot(n, hl->c, x);
  hl->bywu = rvec_dot(m, hl->b, hl->y) + rvec_dot(nupp, hl->u, hl->yu);

  /* rp holds g(xbar), rd the gradient of the Lagrangian */
  if (nlrows(hl)) {
    // The row residual is kept as tau (b - g) - A x, the right side of the Newton row, and the
    // product with A below subtracts the linear part.
    for (int i = 0; i < m; ++i) rp[i] = tau * (hl->b[i] - rp[i]);
  } else {
    for (int i = 0; i < m; ++i) rp[i] = tau * hl->b[i];
  }
  spmat_mulvec(0, -1.0, hl->acol, hl->arow, x, 1.0, rp);
  for (int k = 0; k < nlow; ++k) {
    const int j = vl[k];
    rd[j] = s[j] - tau * (hl->c[j] + rd[j]);
  }
  // Free columns enter their dual residual without s.
  for (int k = nlow; k < n; ++k) {
    const int j = vl[k];
    rd[j] = -tau * (hl->c[j] + rd[j]);
  }
  for (int k = 0; k < nupp; ++k) rd[vl[ufirst + k]] += hl->yu[k];
  spmat_mulvec(1, 1.0, hl->acol, nullptr, hl->y, 1.0, rd);
  *rg = kappa + hl->xgla + hl->cx + hl->cfxy - hl->bywu;

  // Needs the complete residuals, and has to precede the copies of the starting norms and the
  // scaled measures below.
  hom_resnorms(hl, rp, rd, *rg);
  hl->cmpl = sum;
  *mu = hl->mu = sum / hl->ncomp;
  *ratio = minprod / *mu;
  hl->relgap = std::fabs(hl->pobj - hl->dobj) / (std::fabs(hl->dobj) + 1.0);
  // The first iterate fixes the reference values. hom_compnewp measures its progress against
  // compl0, tfss0 and mu0, and the relative residuals below read pfss0, dfss0 and gfss0, so these
  // must be stored before them.
  if (hl->iter == 0) {
    hl->pfss0 = hl->pfss;
    hl->dfss0 = hl->dfss;
    hl->gfss0 = hl->gfss;
    hl->tfss0 = hl->pfss + hl->dfss + hl->gfss;
    hl->compl0 = hl->cmpl;
    hl->pfeas0 = hl->pfeas;
    hl->dfeas0 = hl->dfeas;
    hl->mu0 = *mu;
  }
  /* the residuals of the solution x/tau are these over tau: relative to
   * the start's alone, a tau far below 1 hides them */
  hl->rpfeas = hl->pfeas / (tau * std::max(1.0, std::sqrt(hl->pfss0)));
  hl->rdfeas = hl->dfeas / (tau * std::max(1.0, std::sqrt(hl->dfss0)));
  hl->rgfeas = std::fabs(*rg) / std::max(1.0, std::sqrt(hl->gfss0));
  hl->kapovtau2 = kappa / tau;
}

/* Numeric factorization of this iteration: trmcode 6 when the break hook
 * stopped it, 10 on another failure. */
void nlfactor(homlp *hl, const double *D) {
  kktfac *kk = hl->kkt;
  // With a diagonal H the factorization works on the merged matrix hmat; otherwise A and the
  // Jacobian rows go in separately, and hom_solve makes the same choice.
  const spmat *acol = hl->hdiag == 1 ? hl->hmat : hl->acol;
  const spmat *arow = hl->hdiag == 1 ? nullptr : hl->arow;
  const spmat *R = hl->hdiag == 1 ? nullptr : hl->jrow;
  int rc = kktfac_numautosetup(kk, 0, D, hl->hnum, hl->hsub1, hl->hsub2, hl->hval, nullptr,
                               nullptr, nullptr, nullptr, 0, R, nullptr, acol, arow, hl->nfiw,
                               hl->faciw, hl->nfrw, hl->facrw);
  if (rc == 0)
    rc = kktfac_numfac(kk, nullptr, D, nullptr, hl->hnum, hl->hsub1, hl->hsub2, hl->hval,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, acol, arow,
                       hl->nfiw, hl->faciw, hl->nfrw, hl->facrw);
  if (rc != 0) hl->trmcode = rc == 7 ? 6 : 10;
}

void print3(const char *a, double va, const char *b, double vb, const char *c, double vc) {
  syspri_printf(nullptr, "%-12s: %-12.4e  %-12s: %-12.4e  %-12s: %-12.4e\n", a, va, b, vb, c, vc);
}
void print2(const char *a, double va, const char *b, double vb) {
  syspri_printf(nullptr, "%-12s: %-12.4e  %-12s: %-12.4e\n", a, va, b, vb);
}

/* The complementarity a direction predicts, sum (s dx + x ds) over the
 * pairs, and its second-order term sum dx ds, printed at high levels. */
void printdirgap(const homlp *hl, const double *dx, const double *dxu, double dtau,
                 const double *ds, const double *dsu, double dkappa) {
  const int nlow = hl->nlow, nupp = hl->nupp;
  const int32_t *vl = hl->varlist;
  double e = hl->kappa * dtau + hl->tau * dkappa, v = dtau * dkappa;
  for (int k = 0; k < nlow; ++k) {
    const int j = vl[k];
    e += hl->s[j] * dx[j] + hl->x[j] * ds[j];
    v += dx[j] * ds[j];
  }
  for (int k = 0; k < nupp; ++k) {
    e += hl->su[k] * dxu[k] + hl->xu[k] * dsu[k];
    v += dxu[k] * dsu[k];
  }
  // For the predictor the targets are minus the products, so e should come out as -cgapf up to
  // rounding. A clear difference points to a direction that breaks the complementarity equations.
  print3("cgapf", hl->cmpl, "e(sdx+xds)", e, "dxds", v);
}

}  // namespace

// Evaluates the functions at (x/tau, y/tau) and derives the tau-related vectors gvec, hvec and
// bvec. On success colbuf holds the gradient of the Lagrangian and rowbuf the nonlinear row
// values; on failure trmcode is set and the vectors are not renewed.
void hom_setyx(homlp *hl, double *colbuf, double *rowbuf, int isz, int32_t *iwork, int rsz,
               double *rwork) {
  const int m = hl->m, n = hl->n;
  const double tau = hl->tau;
  hl->fx = hl->cfxy = hl->xgla = hl->xhx = 0.0;
  if (!colbuf || !rowbuf) SYS_FATAL(hl->errhdl, "%s", "");
  for (int i = 0; i < m; ++i) rowbuf[i] = hl->y[i] / tau;
  for (int j = 0; j < n; ++j) colbuf[j] = hl->x[j] / tau;
  optnleval *ev = hl->nleval;
  // The buffers carry the point in and the results out, so the point has to be handed over before
  // evala overwrites them.
  ev->putxy(ev->handle, rowbuf, colbuf);
  double obj = 0.0;
  cputimer t0;
  timeext_start(&t0);
  const int r = ev->evala(ev->handle, &obj, colbuf, rowbuf, hl->jrow, hl->hnum, hl->hsub1,
                          hl->hsub2, hl->hval, isz, iwork, rsz, rwork);
  timeext_addelapsed(&hl->evaltime, nullptr, &t0);
  hl->trmcode = r;
  if (r != 0) return;

  double *gv = hl->gvec;
  // gvec temporarily holds H x, and x'Hx is obtained in the same pass.
  symmat_mulvecquad(n, 1.0, 0, hl->hnum, hl->hsub1, hl->hsub2, hl->hval, hl->x, 0.0, gv,
                    &hl->xhx);
  hl->fx = obj;
  // At this stage colbuf is still the objective gradient without the row terms, as J'y does not
  // depend on tau explicitly. With gradient 3, c = 1 and Hx/tau = 2, gvec becomes 2 and hvec -6.
  for (int j = 0; j < n; ++j) {
    const double t = colbuf[j] + hl->c[j], v = -gv[j] / tau;
    gv[j] = v + t;
    hl->hvec[j] = v - t;
  }
  if (nlrows(hl)) {
    // jrow stores J by rows, so flag 0 gives J'y and flag 1 gives J x, the reverse of acol. This
    // product turns the objective gradient into that of the Lagrangian.
    spmat_mulvec(0, -1.0 / tau, hl->jrow, nullptr, hl->y, 1.0, colbuf);
    hl->cfxy = rvec_dot(m, hl->y, rowbuf);
    // Together with the next product this is b - g + J x/tau, the tau derivative of tau (b -
    // g(x/tau)). The other kinds skip it because their bvec is b itself.
    for (int i = 0; i < m; ++i) hl->bvec[i] = hl->b[i] - rowbuf[i];
    spmat_mulvec(1, 1.0 / tau, hl->jrow, nullptr, hl->x, 1.0, hl->bvec);
  }
  hl->xgla = rvec_dot(n, hl->x, colbuf);
  // The merged matrix must follow the new Jacobian before nlfactor and hom_solve use it.
  if (hl->hdiag == 1) hom_symnumadd(hl, isz, iwork, rsz, rwork);
}

void hom_solvetau(homlp *hl, const double *D, const double *Hdinv, const double *DU, double *pi,
                  double *p, double *pu, double *q, double *qu, int isz, int32_t *iwork,
                  int rsz, double *rwork) {
  (void)isz;
  (void)iwork;
  // Solves for the response of the direction to a unit of dtau. It needs the current factor and is
  // done once an iteration; hom_formsearchs then subtracts dtau times this column in the predictor
  // and the corrector alike.
  hom_taurhs(hl, p, pu, q, qu);
  hom_solve(hl, D, Hdinv, DU, p, pu, q, qu, rsz, rwork);
  *pi = hom_objval(hl, p, q, qu);
}

// On entry ds, dsu and dkappa hold the complementarity targets rc, rcu and rk, with zeros in ds
// for the free columns; on return they hold the direction. pi, p, pu, q and qu must come from
// hom_solvetau at the same iterate.
int hom_formsearchs(homlp *hl, const double *D, const double *Hdinv, double eta,
                    const double *DU, double diagg, const double *rp, const double *rd,
                    double rg, double pi, const double *p, const double *pu, const double *q,
                    const double *qu, double *dx, double *dxu, double *dtau, double *dy,
                    double *dyu, double *ds, double *dsu, double *dkappa, int isz,
                    int32_t *iwork, int rsz, double *rwork) {
  (void)isz;
  (void)iwork;
  const int m = hl->m, n = hl->n, nlow = hl->nlow, nupp = hl->nupp, ufirst = nlow - nupp;
  const int32_t *vl = hl->varlist;
  const double *x = hl->x, *s = hl->s, *xu = hl->xu, *su = hl->su;
  const double tau = hl->tau, kappa = hl->kappa, rk = *dkappa;
  if (rsz < n) SYS_FATAL(hl->errhdl, "Work space");
  double *t = rwork;
  rvec_zero(n, t);
  bool shift = false;
  for (int k = 0; k < nlow; ++k) {
    const int j = vl[k];
    dx[j] = eta * rd[j];
    // Dividing by the larger member keeps rc over it moderate. If s is larger, the unknown becomes
    // d = dx - rc/s and ds = -(s/x) d: for s = 4, x = 1, rc = 2 the shift is 0.5, and 4(d + 0.5) -
    // 4d returns 2. The branch tests here and in the back substitution must agree, ties included.
    if (s[j] > x[j]) {
      ds[j] /= s[j];
      t[j] = -ds[j];
      shift = true;
    } else {
      ds[j] /= x[j];
      dx[j] += ds[j];
    }
  }
  for (int k = nlow; k < n; ++k) dx[vl[k]] = eta * rd[vl[k]];
  for (int k = 0; k < nupp; ++k) {
    const int j = vl[ufirst + k];
    dxu[k] = eta * (su[k] + hl->yu[k]);
    dyu[k] = eta * (tau * hl->u[k] - x[j] - xu[k]);
    // The same choice for the upper-bound pairs; here a tie divides through xu.
    if (xu[k] >= su[k]) {
      dsu[k] /= xu[k];
      dxu[k] += dsu[k];
    } else {
      dsu[k] /= su[k];
    }
  }
  rvec_copy(m, rp, dy);
  rvec_scale(m, eta, dy);
  for (int k = 0; k < nupp; ++k) {
    const int j = vl[ufirst + k];
    // The bound row is dx + dxu, so a shift in either unknown moves to its right side.
    if (x[j] < s[j]) dyu[k] -= ds[j];
    if (xu[k] < su[k]) dyu[k] -= dsu[k];
  }
  double rtau = eta * rg + rk / tau;
  /* the shift rc_j/s_j of dx_j on the pairs divided through s, carried
   * into the other rows; the normal equations fold it in the same way */
  if (shift) {
    // t is minus the shift, so adding its products moves the known part of dx to the right side of
    // the gap, dual and primal rows.
    rtau += rvec_dot(n, hl->hvec, t);
    symmat_mulvec(n, 1.0, 0, hl->hnum, hl->hsub1, hl->hsub2, hl->hval, t, 1.0, dx);
    spmat_mulvec(0, 1.0, hl->acol, hl->arow, t, 1.0, dy);
    if (nlrows(hl)) spmat_mulvec(1, 1.0, hl->jrow, nullptr, t, 1.0, dy);
  }
  // Solves with dtau = 0; the tau column is brought in afterwards.
  hom_solve(hl, D, Hdinv, DU, dx, dxu, dy, dyu, rsz - n, rwork + n);

  const double rtemp = (hl->xhx + hl->freereg) / (tau * tau), dgp = diagg - pi;
  if (hl->dbglev != 0) print3("diagg-pi", dgp, "pi", pi, "rtemp", rtemp);
  *dtau = 0.0;
  // Block elimination of the gap row gives dtau. Where the pivot is not clearly positive relative
  // to diagg (above 5e-14 for diagg = 5), dtau stays 0 instead of being blown up by rounding.
  if (dgp > 1e-14 * std::max(1.0, diagg)) *dtau = (rtau - hom_objval(hl, dx, dy, dyu)) / dgp;
  const double dt = *dtau;
  // Undoes the elimination. For x = 4, s = 1, rc = 2 and d = 1, ds goes from 0.5 to 0.25, and s dx
  // + x ds = 1 + 1 meets the target.
  for (int k = 0; k < nlow; ++k) {
    const int j = vl[k];
    const double d = dx[j] - dt * p[j];
    if (s[j] <= x[j]) {
      dx[j] = d;
      ds[j] -= s[j] / x[j] * d;
    } else {
      dx[j] = d + ds[j];
      ds[j] = -s[j] / x[j] * d;
    }
  }
  for (int k = nlow; k < n; ++k) dx[vl[k]] -= dt * p[vl[k]];
  for (int k = 0; k < nupp; ++k) {
    const double d = dxu[k] - dt * pu[k];
    if (xu[k] >= su[k]) {
      dxu[k] = d;
      dsu[k] -= su[k] / xu[k] * d;
    } else {
      dxu[k] = d + dsu[k];
      dsu[k] = -su[k] / xu[k] * d;
    }
  }
  // y and yu were not shifted, so removing the tau column completes them.
  rvec_axpy(m, -dt, q, dy);
  rvec_axpy(nupp, -dt, qu, dyu);
  *dkappa = (rk - kappa * dt) / tau;

  if (hl->dbglev != 0) {
    double p2 = 0.0, d2 = 0.0, g2 = 0.0;
    hom_qprod(hl, eta, rp, nullptr, rd, nullptr, rg, dx, dxu, dt, dy, dyu, ds, dsu, *dkappa,
              &p2, &d2, &g2, rwork);
    print3("pres2", p2, "dres2", d2, "gres2", g2);
  }
  return 1;
}

// Tries up to K step lengths and two points at each: the plain linear step (lflag 1), then one
// whose slacks are recomputed from the evaluated functions (lflag 0). Returns 1 with the point in
// xnew and snew and its length in step; after 0 the contents of both arrays are scratch.
int hom_compnewp(homlp *hl, int K, const double *rp, double gamma, double eta,
                 const double *rd, const double *dx, const double *dxu, double dtau,
                 const double *dy, const double *dyu, const double *ds, const double *dsu,
                 double dkappa, int *lflag, double *xnew, double *snew, double nbhd,
                 double stepred, double *step, double *minprod, double *sum, double *tss,
                 int *failcode, int isz, int32_t *iwork, int rsz, double *rwork) {
  const int m = hl->m, n = hl->n, nlow = hl->nlow, nupp = hl->nupp, nfree = hl->nfree;
  const int ufirst = nlow - nupp;
  const int32_t *vl = hl->varlist, *slack = hl->slackcol;
  const double *x = hl->x, *s = hl->s, *xu = hl->xu, *su = hl->su, *y = hl->y;
  const double tau = hl->tau, kappa = hl->kappa, ncomp = hl->ncomp;
  const bool pr = hl->prtlev > 8;
  if (rsz < 2 * m) SYS_FATAL(hl->errhdl, "%s", "");
  optnleval *ev = hl->nleval;
  // gc shares snew to save a vector, so snew is no valid point until one is accepted.
  double *yt = rwork, *gr = rwork + m, *gc = snew;
  const double sumc = hl->mu * ncomp;
  // The change of b'y + u'yu per unit of step, so the trial value needs no new dot products.
  const double s1 = rvec_dot(m, hl->b, dy) + rvec_dot(nupp, hl->u, dyu);
  const double alpha0 = *step;
  *lflag = 0;
  *failcode = 0;
  double factor = 1.0, Psq = 0.0, Dsq = 0.0;
  for (int k = 0; k < K; ++k) {
    hl->ntrial += 1;
    // From the third trial the factor is squared, so the steps shrink ever faster: with stepred
    // 0.8 the factors are 1, 0.8, 0.64, 0.4096.
    if (k == 1) factor = stepred;
    else if (k > 1) factor *= factor;
    const double alpha = factor * alpha0;
    *step = alpha;
    // What a linear residual keeps after the step: eta = 0.9 and alpha = 0.5 leave 0.55 of it.
    const double q = 1.0 - eta * alpha;
    const double taut = tau + alpha * dtau, kappat = kappa + alpha * dkappa;
    for (int i = 0; i < m; ++i) {
      yt[i] = y[i] + alpha * dy[i];
      gr[i] = yt[i] / taut;
    }
    for (int j = 0; j < n; ++j) {
      xnew[j] = x[j] + alpha * dx[j];
      gc[j] = xnew[j] / taut;
    }
    ev->putxy(ev->handle, gr, gc);
    cputimer t0;
    timeext_start(&t0);
    const int r = ev->eval(ev->handle, nullptr, gr, gc, nullptr, nullptr, rsz - 2 * m,
                           rwork + 2 * m);
    timeext_addelapsed(&hl->evaltime, nullptr, &t0);
    // A later successful evaluation does not clear failcode, so when the search ends without a
    // point the caller can still tell that one had failed.
    if (r != 0) {
      /* a point the functions cannot be evaluated at is rejected */
      *failcode = r;
      if (pr) syspri_printf(nullptr, "%-12s: %-12.4e  %-12s: %d\n", "alpha", alpha, "eval", r);
      continue;
    }

    /* gap and dual parts: gc becomes tau_t (c + grad L) - A'y_t - yu_t */
    double acc = kappat, cs = kappat * taut, cmin = kappat * taut;
    for (int p = 0; p < n; ++p) {
      const int j = vl[p];
      acc += xnew[j] * (gc[j] + hl->c[j]);
      gc[j] = taut * (gc[j] + hl->c[j]);
    }
    for (int p = 0; p < nlow; ++p) {
      const int j = vl[p];
      const double v = xnew[j] * (s[j] + alpha * ds[j]);
      cs += v;
      cmin = std::min(cmin, v);
    }
    spmat_mulvec(1, -1.0, hl->acol, nullptr, yt, 1.0, gc);
    for (int i = 0; i < nupp; ++i) gc[vl[ufirst + i]] -= hl->yu[i] + alpha * dyu[i];
    // The rows yu + su are linear and shrink exactly by q; their part of the norm needs no
    // recomputation.
    Dsq = hl->dupp2 * q * q;
    for (int p = 0; p < nlow; ++p) {
      const int j = vl[p];
      const double v = gc[j] - (s[j] + alpha * ds[j]);
      Dsq += v * v;
    }
    for (int i = 0; i < nfree; ++i) {
      const int j = vl[nlow + i];
      // The regularisation of the free columns, measured from the current x scaled by the trial
      // tau, so it vanishes for a zero step.
      const double v = hl->rho * hl->freewgt[i] * (xnew[j] - x[j] * taut / tau);
      acc += xnew[j] * v / taut;
      Dsq += (gc[j] + v) * (gc[j] + v);
    }
    bool zok = true;
    // Turns gc into the dual slack that leaves exactly q times the old residual. Dsq had to be
    // summed before this, as it belongs to the linear step. A negative slack rules out the second
    // point.
    for (int p = 0; p < nlow; ++p) {
      const int j = vl[p];
      gc[j] += q * rd[j];
      if (gc[j] < 0.0) {
        zok = false;
        break;
      }
    }
    double rgt = acc - (hl->bywu + alpha * s1);
    bool lok = true;
    // A slack column has its entry at ptrb, and the index n marks a row without one. The linear
    // point needs a y <= 0 there, the sign hom_nlstart gives the multipliers.
    if (nlrows(hl)) {
      for (int i = 0; i < m; ++i) {
        const int c = slack[i];
        if (c == n) continue;
        const int row = hl->acol->sub[hl->acol->ptrb[c]];
        const double a = hl->acol->val[hl->acol->ptrb[c]];
        if ((a > 0.0 && yt[row] > 0.0) || (a <= 0.0 && yt[row] < 0.0)) lok = false;
      }
      rgt += rvec_dot(m, yt, gr);
      // gr changes from row values to row residuals, so the product y'g for the gap has to be
      // taken first.
      for (int i = 0; i < m; ++i) gr[i] = taut * (hl->b[i] - gr[i]);
      spmat_mulvec(0, -1.0, hl->acol, hl->arow, xnew, 1.0, gr);
      Psq = rvec_sumsq(m, gr) + hl->pbnd2 * q * q;
      if (zok) {
        for (int i = 0; i < m; ++i) {
          const int c = slack[i];
          if (c == n) continue;
          const int row = hl->acol->sub[hl->acol->ptrb[c]];
          const double a = hl->acol->val[hl->acol->ptrb[c]];
          // Moves the slack until its row keeps q times the old residual: with a = 2, residual 0.7
          // and goal 0.5 it grows by 0.1. The products of the linear step were summed earlier and
          // are unaffected.
          xnew[c] += (gr[row] - q * rp[row]) / a;
          if (xnew[c] < 0.0) {
            zok = false;
            break;
          }
        }
      }
    } else {
      // Without nonlinear rows the primal residual is linear in the step.
      Psq = hl->pfss * q * q;
    }
    const double Gsq = rgt * rgt;
    // Infinity keeps the minimum neutral when there are no upper bounds.
    double usum = 0.0, umin = INFINITY;
    for (int i = 0; i < nupp; ++i) {
      const double v = (xu[i] + alpha * dxu[i]) * (su[i] + alpha * dsu[i]);
      usum += v;
      umin = std::min(umin, v);
    }
    cs += usum;
    cmin = std::min(cmin, umin);
    const double T = Psq + Dsq + Gsq;
    // The residual norm allowed at this complementarity: if that has dropped to 1% of its start,
    // the bound is 1% of the starting norm, before meritbal.
    const double path = cs / hl->compl0 * std::sqrt(hl->tfss0);
    if (pr) {
      print3("alpha", alpha, "mul/mu", cs / sumc, "mul/mu0", cs / (hl->mu0 * ncomp));
      print3("||rl||/||r0||", std::sqrt(T / hl->tfss0), "rpssl", Psq, "rdssl", Dsq);
      syspri_printf(nullptr, "%-12s: %-12.4e\n", "rgssl", Gsq);
    }

    // The linear point needs the right multiplier signs, products not too far below their mean,
    // enough decrease, and residuals that keep pace or already meet the tolerances. With gamma =
    // 0.1 and alpha = 0.5 the complementarity must fall to 0.955 of its old value or less.
    if (lok && ncomp * cmin >= nbhd * cs && cs <= (1.0 - 0.1 * (1.0 - gamma) * alpha) * sumc &&
        (hl->meritbal * std::sqrt(T) <= path ||
         (std::sqrt(Psq) <= std::max(1.0, std::sqrt(hl->pfss0)) * hl->tolpfeas &&
          std::sqrt(Dsq) <= std::max(1.0, std::sqrt(hl->dfss0)) * hl->toldfeas &&
          std::sqrt(Gsq) <= std::max(1.0, std::sqrt(hl->gfss0)) * hl->tolgfeas))) {
      *lflag = 1;
      *minprod = cmin;
      *sum = cs;
      *tss = T;
      // Both arrays must be rebuilt: snew served as gc, and slack entries of xnew may have been
      // moved.
      for (int j = 0; j < n; ++j) {
        xnew[j] = x[j] + alpha * dx[j];
        snew[j] = s[j] + alpha * ds[j];
      }
      if (pr) {
        syspri_printf(nullptr, "%-12s: %-12.4e\n", "alpha", alpha);
        syspri_printf(nullptr, "%-12s: %-12.4e  %-12s: %-12.4e  %-12s: %-12s\n", "pfeas",
                      std::sqrt(Psq), "dfeas", std::sqrt(Dsq), "Update", "L");
        print3("tfss", hl->tfss, "tfssl", T, "Red.", std::sqrt(T / hl->tfss));
      }
      return 1;
    }
    if (!zok) continue;
    // With recomputed slacks the residuals count as q times the old ones. Free columns have no
    // slack to absorb the error, so their old share dfr2 is taken out and the evaluated one added.
    double Tn = q * q * (hl->tfss - hl->dfr2), sn = usum + kappat * taut, mn = kappat * taut;
    for (int i = 0; i < nfree; ++i) Tn += gc[vl[nlow + i]] * gc[vl[nlow + i]];
    if (nupp > 0) mn = std::min(mn, umin);
    for (int p = 0; p < nlow; ++p) {
      const int j = vl[p];
      const double v = xnew[j] * gc[j];
      sn += v;
      mn = std::min(mn, v);
    }
    if (pr) syspri_printf(nullptr, "%-12s: %-12.4e\n", "mun/mu", sn / sumc);
    // The recomputed point has to pass the residual bound itself; being within the tolerances does
    // not excuse it here.
    if (ncomp * mn >= nbhd * sn && sn <= (1.0 - 0.1 * eta * alpha) * sumc &&
        hl->meritbal * std::sqrt(Tn) <= path) {
      *minprod = mn;
      *sum = sn;
      *tss = Tn;
      /* the dual slacks of the free columns stay 0, as everywhere else */
      for (int p = nlow; p < n; ++p) snew[vl[p]] = s[vl[p]];
      if (pr) {
        syspri_printf(nullptr, "%-12s: %-12.4e\n", "alpha", alpha);
        syspri_printf(nullptr, "%-12s: %-12.4e  %-12s: %-12.4e  %-12s: %-12s\n", "pfeas",
                      q * hl->pfeas, "dfeas", q * hl->dfeas, "Update", "NL");
      }
      return 1;
    }
  }
  if (pr)
    syspri_printf(nullptr, "%-12s: %-12s  %-12s: %-12s  %-12s: %-12s\n", "pfeas", "NA", "dfeas",
                  "NA", "Update", "NA");
  return 0;
}

// Sizes and allocates the storage of one run, and points the vectors of w and hl into one real
// block. A size beyond int or a failed allocation gives trmcode 1 with everything released;
// otherwise hom_nlfreework must follow.
void hom_nlwork(homlp *hl, homnlwork *w) {
  *w = homnlwork{};
  hl->trmcode = hl->prosta = hl->solsta = 0;
  const int64_t m = hl->m, n = hl->n, nupp = hl->nupp;
  int i1 = 0, r1 = 0, i2 = 0, r2 = 0;
  kktfac_getwsze(hl->kkt, &i1, &r1);
  kktfac_getwszet(hl->kkt, &i2, &r2);
  const optnleval *ev = hl->nleval;
  // One factor workspace serves both KKT solve variants, so the larger demand counts.
  const int64_t kr = std::max<int64_t>(r1, r2), dir = dirsize(hl);
  /* the evaluation and the refresh of A + J share the int block */
  const int64_t isz = std::max<int64_t>({i1, i2, ev->maxiwork, n + 2 * m, 1});
  /* direction: its vectors, n for the shift, 2(m+n) and the KKT solve's;
   * line search: xnew, snew, 2m and the evaluation's */
  const int64_t rsz =
      std::max<int64_t>({dir + n + 2 * (m + n) + kr, dir + 2 * n + 2 * m + ev->maxrwork, m, 1});
  const int64_t hd = hl->hdiag == 1 ? n : 0, bv = nlrows(hl) ? m : 0;
  // The terms follow the pointer walk below: rp; rd and D; Hdinv; DU; gvec and hvec; bvec; rw. A
  // change to one needs the same change to the other.
  const int64_t rlen = m + 2 * n + hd + nupp + 2 * n + bv + rsz;
  const int64_t fi = std::max<int64_t>({i1, i2, 1}), fr = kr + 2 * (m + n);
  if (isz > INT_MAX || rsz > INT_MAX || rlen > INT_MAX || fr > INT_MAX ||
      !memman_alloc0(hl->memman, &w->iblock, isz) ||
      !memman_alloc0(hl->memman, &w->rblock, rlen) ||
      !memman_alloc0(hl->memman, &hl->faciw, fi) || !memman_alloc0(hl->memman, &hl->facrw, fr)) {
    hom_nlfreework(hl, w);
    hl->trmcode = 1;
    return;
  }
  hl->nfiw = (int)fi;
  hl->nfrw = (int)fr;
  w->isz = (int)isz;
  w->iw = w->iblock;
  // With m = 2, n = 3, nupp = 1 and no Hdinv, rp starts at 0, rd at 2, D at 5, DU at 8, gvec at 9,
  // hvec at 12 and what follows at 15.
  double *p = w->rblock;
  w->rp = p;
  w->rd = p += m;
  w->D = p += n;
  p += n;
  w->Hdinv = hd ? p : nullptr;
  w->DU = p += hd;
  hl->gvec = p += nupp;
  hl->hvec = p += n;
  p += n;
  // Without nonlinear rows bvec aliases the problem's b, which must then not be written through
  // it.
  hl->bvec = bv ? p : hl->b;
  w->rw = p + bv;
  w->rsz = (int)rsz;
}

void hom_nlfreework(homlp *hl, homnlwork *w) {
  memman_freep(hl->memman, &w->iblock);
  memman_freep(hl->memman, &w->rblock);
  memman_freep(hl->memman, &hl->faciw);
  memman_freep(hl->memman, &hl->facrw);
  hl->nfiw = hl->nfrw = 0;
  // These point into rblock, or to b in the case of bvec, so they are cleared and not freed
  // themselves.
  hl->gvec = hl->hvec = hl->bvec = nullptr;
  *w = homnlwork{};
}

void hom_nlstart(homlp *hl) {
  const int m = hl->m, n = hl->n;
  hom_plainstart(hl);
  if (nlrows(hl))
    for (int i = 0; i < m; ++i) {
      // Chooses y so that the dual slack -a y of the slack column equals its x: a = 2 and x = 1
      // give y = -0.5. Rows marked n have no slack and keep the plain start.
      const int c = hl->slackcol[i];
      if (c == n) continue;
      const int k = hl->acol->ptrb[c];
      hl->y[hl->acol->sub[k]] = -hl->x[c] / hl->acol->val[k];
    }
  hl->tau0 = hl->tau;
  hl->kappa0 = hl->kappa;
  hl->kapovtau = hl->kappa / hl->tau;
  hl->pfeas0 = hl->pfeas;
  hl->dfeas0 = hl->dfeas;
}

// Each pass evaluates and measures the iterate, tests for termination, factors once, solves for
// the tau column, predictor and corrector with that factor, and moves to the point the line search
// accepts. A nonzero trmcode ends the loop.
void hom_opt(homlp *hl, void *cbhandle, hom_loopfunc progress) {
  hl->rho = 1.0;
  hl->maxtrial = 25;
  homnlwork w{};
  hom_nlwork(hl, &w);
  hom_nlstart(hl);
  if (hl->trmcode != 0) return;
  const int m = hl->m, n = hl->n, nlow = hl->nlow, nupp = hl->nupp, nfree = hl->nfree;
  const int32_t *vl = hl->varlist;
  const int pr = hl->prtlev;
  const double ncomp = hl->ncomp, rstep = hl->nlrelstep;
  // The front of w.rw holds the tau column and the direction; rest is scratch for the solves and,
  // split again, the line search.
  double *p = w.rw, *pu = p + n, *q = pu + nupp, *qu = q + m;
  double *dx = qu + nupp, *dxu = dx + n, *dy = dxu + nupp, *dyu = dy + m, *ds = dyu + nupp;
  double *dsu = ds + n, *rest = dsu + nupp;
  const int nrest = w.rsz - (int)dirsize(hl);
  double *xnew = rest, *snew = rest + n, *lsw = rest + 2 * n;
  const int nls = nrest - 2 * n;
  double *D = w.D, *Hdinv = w.Hdinv, *DU = w.DU, *rp = w.rp, *rd = w.rd;
  hl->iter = 0;
  double mu = 0.0, merit0 = 0.0;
  while (hl->iter <= hl->maxiter) {
    if (hl->trmcode != 0) break;
    const double muprev = mu;
    if (nfree > 0) {
      mu = (rvec_idxdot(nlow, hl->x, hl->s, vl) + rvec_dot(nupp, hl->xu, hl->su) +
            hl->tau * hl->kappa) / ncomp;
      // rho follows mu down and does not rise again. The first pass uses 1 since mu0 is not
      // recorded yet.
      hl->rho = std::min(hl->rho, hl->iter == 0 ? 1.0 : mu / hl->mu0);
      for (int k = 0; k < nfree; ++k) {
        const double xj = hl->x[vl[nlow + k]];
        // Keeps w x^2 below 1 however large x grows: with tau + kappa = 1 and x = 3, w is 0.1 and
        // w x^2 is 0.9.
        hl->freewgt[k] = 1.0 / (hl->tau + hl->kappa + xj * xj);
      }
    }
    double diagg = 0.0, rg = 0.0, ratioc = 0.0;
    // Gets the whole general area, overwriting the last direction, which is no longer needed at
    // this point.
    hom_inititer(hl, D, Hdinv, DU, &diagg, rp, rd, &rg, &mu, &ratioc, w.isz, w.iw, w.rsz, w.rw);
    if (hl->trmcode != 0) break;
    if (progress) {
      const int ans = progress(cbhandle, hl->iter, hl->objscale * hl->pobj,
                               hl->objscale * hl->dobj, hl->kappa / hl->tau, hl->pfeas,
                               hl->dfeas, hl->cmpl);
      if (ans == 5 || ans == 6) {
        hl->trmcode = ans;
        break;
      }
    }
    if (pr > 2) {
      char buf[TIMEEXT_STRLEN];
      timeext_tostr(&hl->evaltime, buf);
      syspri_printf(nullptr, "%-12s: %-s\n", "Feval t", buf);
      print3("mu", mu, "rmu", mu / hl->mu0, "lpval", ratioc);
      print3("cx", hl->cx, "by", hl->bywu, "fx", hl->fx);
      print2("xgla", hl->xgla, "cfxy", hl->cfxy);
      print3("rpfeasf", hl->rpfeas, "rdfeasf", hl->rdfeas, "rgfeasf", hl->rgfeas);
      print3("rgap", hl->relgap, "pbndf2", hl->pbndf2, "dfrf2", std::sqrt(hl->dfr2));
      syspri_printf(nullptr, "%-12s: %-12.4e\n", "tfss", hl->tfss);
    }
    if (pr > 3) {
      const double merit = std::sqrt(hl->tfss) + mu * ncomp * hl->meritwgt;
      print3("pfss", hl->pfss, "dfss", hl->dfss, "gfss", hl->gfss);
      syspri_printf(nullptr, "%-12s: %-12.4e\n", "merit", merit);
      if (nfree > 0) print2("dfrf2", std::sqrt(hl->dfr2), "rho", hl->rho);
      syspri_printf(nullptr, "\n");
    }
    if (hom_chktrmqp(hl, mu, 0, nrest, rest)) {
      /* a stop without a decision is no success */
      if (hl->prosta == 0 && hl->solsta == 0) hl->trmcode = 8;
      break;
    }
    // Placed after the termination test, so a final iterate costs no factorization.
    nlfactor(hl, D);
    if (hl->trmcode != 0) break;

    double pi = 0.0;
    hom_solvetau(hl, D, Hdinv, DU, &pi, p, pu, q, qu, w.isz, w.iw, nrest, rest);
    const double merit = std::sqrt(hl->tfss) + mu * ncomp * hl->meritwgt;
    if (pr > 5) print2("merit0", hl->iter == 0 ? merit : merit0, "merit1", merit);
    merit0 = merit;

    /* predictor */
    for (int k = 0; k < nlow; ++k) ds[vl[k]] = -hl->x[vl[k]] * hl->s[vl[k]];
    for (int k = nlow; k < n; ++k) ds[vl[k]] = 0.0;
    for (int k = 0; k < nupp; ++k) dsu[k] = -hl->xu[k] * hl->su[k];
    double dtau = 0.0, dkappa = -hl->tau * hl->kappa;
    hom_formsearchs(hl, D, Hdinv, 1.0, DU, diagg, rp, rd, rg, pi, p, pu, q, qu, dx, dxu, &dtau,
                    dy, dyu, ds, dsu, &dkappa, w.isz, w.iw, nrest, rest);
    int changes = 0, low = 0;
    hom_classify(hl, dx, dxu, dtau, ds, dsu, dkappa, &changes, &low);
    double ap = hom_maxstep(hl, rstep, hl->x, hl->xu, dx, dxu);
    double ad = hom_maxstep(hl, rstep, hl->s, hl->su, ds, dsu);
    // tau and kappa limit both steps as well: tau = 1 with dtau = -4 allows 0.25. Decreases
    // smaller than nlstepfloor are ignored.
    if (dtau < -hl->nlstepfloor) {
      ap = std::min(ap, -hl->tau / dtau);
      ad = std::min(ad, -hl->tau / dtau);
    }
    if (dkappa < -hl->nlstepfloor) {
      ap = std::min(ap, -hl->kappa / dkappa);
      ad = std::min(ad, -hl->kappa / dkappa);
    }
    if (pr > 8) printdirgap(hl, dx, dxu, dtau, ds, dsu, dkappa);
    if (pr > 3) print2("aapmax", ap, "aadmax", ad);

    /* probe of the predictor step */
    double a = rstep * std::min(ap, ad), pmin = 0.0, psum = 0.0, ptss = 0.0, ratio = 0.0;
    int lflag = 0, fail = 0;
    // Just the reduction of complementarity is taken from this probe, so it runs with no
    // neighbourhood and two trials. If both fail, the progress of the last iteration stands in.
    if (hom_compnewp(hl, 2, rp, 0.0, 1.0, rd, dx, dxu, dtau, dy, dyu, ds, dsu, dkappa, &lflag,
                     xnew, snew, 0.0, hl->stepred, &a, &pmin, &psum, &ptss, &fail, w.isz, w.iw,
                     nls, lsw))
      ratio = psum / hl->cmpl;
    else
      ratio = hl->iter == 0 ? 1.0 : mu / muprev;
    ratio = std::min(ratio, 1.0);
    if (pr > 1) print2("alphas", a, "r", ratio);

    /* centring and corrector */
    const double sigma = std::sqrt(hl->tfss) < 10.0 * (hl->cmpl / hl->compl0) * std::sqrt(hl->tfss0)
                             ? 0.9 * ratio * ratio
                             : 0.9 * std::pow(ratio, 1.5);
    // A ratio of 0.1 gives gamma 0.009 from the square, or about 0.028 from the power 1.5 used
    // when the residuals lag behind. Residuals are reduced by the same share as mu.
    const double gamma = std::max(1e-10, sigma), eta = 1.0 - gamma;
    double omega = 1.0;
    const double cc =
        (rvec_idxdot(nlow, dx, ds, vl) + rvec_dot(nupp, dxu, dsu) + dtau * dkappa) / ncomp;
    // When the mean second-order term reaches a tenth of mu, the predictor is too far from linear
    // to correct with, and the term is dropped.
    if (std::fabs(cc) >= 0.1 * mu) omega = 0.0;
    const double ccp = std::max(cc, 0.0), gmu = gamma * mu;
    for (int k = 0; k < nlow; ++k) {
      const int j = vl[k];
      // Reads the predictor's dx and ds before ds becomes the new target. With gmu = 0.1, x s = 1,
      // dx ds = 0.3, ccp = 0.2 and omega = 1 the target is -1.
      ds[j] = gmu - hl->x[j] * hl->s[j] - omega * (dx[j] * ds[j] - ccp);
    }
    for (int k = nlow; k < n; ++k) ds[vl[k]] = 0.0;
    for (int k = 0; k < nupp; ++k)
      dsu[k] = gmu - hl->xu[k] * hl->su[k] - omega * (dxu[k] * dsu[k] - ccp);
    dkappa = gmu - hl->tau * hl->kappa - omega * (dtau * dkappa - ccp);
    if (pr > 1) print3("omega", omega, "eta", eta, "gamma", gamma);
    hom_formsearchs(hl, D, Hdinv, eta, DU, diagg, rp, rd, rg, pi, p, pu, q, qu, dx, dxu, &dtau,
                    dy, dyu, ds, dsu, &dkappa, w.isz, w.iw, nrest, rest);
    if (pr > 8) printdirgap(hl, dx, dxu, dtau, ds, dsu, dkappa);

    /* new point */
    double sp = 0.0, sd = 0.0;
    hom_maxstep2(hl, rstep, hl->x, hl->xu, hl->s, hl->su, dx, dxu, ds, dsu, dtau, dkappa, &sp,
                 &sd);
    double alpha = rstep * std::min(sp, sd);
    // The neighbourhood bound lies between tolpath and its square root and follows the present
    // centrality: with tolpath 1e-8, a ratio of 1e-3 gives 1e-5 and a ratio of 0.5 gives 1e-4.
    const double nbhd = std::max(std::min(std::sqrt(hl->tolpath), ratioc / 100.0), hl->tolpath);
    const double alphas = alpha;
    if (hom_compnewp(hl, hl->maxtrial, rp, gamma, eta, rd, dx, dxu, dtau, dy, dyu, ds, dsu,
                     dkappa, &lflag, xnew, snew, nbhd, hl->stepred, &alpha, &pmin, &psum, &ptss,
                     &fail, w.isz, w.iw, nls, lsw)) {
      // x and s are copied because the search may have recomputed slacks; the remaining variables
      // follow the direction at the accepted length.
      rvec_copy(n, xnew, hl->x);
      rvec_copy(n, snew, hl->s);
      rvec_axpy(nupp, alpha, dxu, hl->xu);
      rvec_axpy(m, alpha, dy, hl->y);
      rvec_axpy(nupp, alpha, dyu, hl->yu);
      rvec_axpy(nupp, alpha, dsu, hl->su);
      hl->tau += alpha * dtau;
      hl->kappa += alpha * dkappa;
      // The short step has already been applied, so the run ends at the newer point.
      if (alpha <= hl->tolstall) {
        if (pr != 0) syspri_printf(nullptr, "Stalled due to small step size\n");
        hl->trmcode = 8;
      }
    } else if (fail != 0) {
      /* nothing accepted after an evaluation failed: that failure ends the run */
      hl->trmcode = fail;
    } else {
      if (pr != 0) syspri_printf(nullptr, "Stalled due to small step size\n");
      hl->trmcode = 8;
    }
    if (pr > 1) {
      print3("alphas", alphas, "apmax", sp, "admax", sd);
      print3("rstep", rstep, "alphap", alpha, "alphad", alpha);
      print2("dtau", dtau, "dkappa", dkappa);
      print3("tau", hl->tau, "kappa", hl->kappa, "tpfeas", (1.0 - eta * alpha) * hl->pfeas);
    }
    hl->iter += 1;
  }
  /* the iteration limit is no normal end */
  if (hl->trmcode == 0 && hl->prosta == 0 && hl->solsta == 0 && hl->iter > hl->maxiter)
    hl->trmcode = 4;
  // The breaks out of the loop lead here, so the workspace is released on those stops too.
  hom_nlfreework(hl, &w);
}

// Entry for the nonlinear kinds 3 to 5: checks that A by columns and an evaluator are present,
// then lets hs_optrun run the problem with hom_opt as its method.
void hs_optimize(memman *mm, errhdl *eh, const hompar *par, int m, int n, int nlow, int nupp,
                 int nfree, int32_t *varlist, int32_t *slackcol, int kind, optnleval *nleval,
                 int hnum, int32_t *hsub1, int32_t *hsub2, double *hval, spmat *jrow, double *c,
                 double cfix, spmat *arow, spmat *acol, double *b, double *u, int32_t *xkey,
                 int32_t *ukey, double *x, double *y, double *yu, double *s, double *su,
                 homres *res, void *cbhandle, hom_progfunc cbfunc) {
  SYS_ASSERT(eh, acol != nullptr);
  SYS_ASSERT(eh, kind >= 3 && kind <= 5 && nleval != nullptr);
  hs_optrun(mm, eh, par, kind, hom_opt, m, n, nlow, nupp, nfree, varlist, slackcol, nleval, hnum,
            hsub1, hsub2, hval, jrow, c, cfix, arow, acol, b, u, xkey, ukey, x, y, yu, s, su, res,
            cbhandle, cbfunc);
}
