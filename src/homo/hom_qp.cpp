/* The homogeneous QP method.  Each iteration factors the reduced Newton
 * system once; the tau column and a Mehrotra predictor fix the centring,
 * the corrector gives the direction, and one common step is shortened
 * until the new point stays in a neighbourhood of the central path and
 * the complementarity falls enough.
 *
 * The direction (dx, dxu, dy, dyu, ds, dsu, dtau, dkappa) for weight eta
 * and complementarity right sides rc, rcu, rk solves
 *   A dx - b dtau = eta rp,   dx_j + dxu_k - u_k dtau = eta ru_k,
 *   A'dy + dyu + ds - Q dx - c dtau [- rho w (dx - x dtau/tau) free] = -eta rd,
 *   dyu + dsu = -eta rdu,
 *   hvec'dx + b'dy + u'dyu - (rho/tau) sum w x dx + a0 dtau - dkappa = eta rg,
 *   s dx + x ds = rc,   su dxu + xu dsu = rcu,   kappa dtau + tau dkappa = rk,
 * with a0 = (x'Qx + rho sum w x^2)/tau^2.  Of each pair (x_j, s_j) the
 * larger divides in the elimination, which keeps the reduced right sides
 * bounded as the pairs split. */
#include <algorithm>
#include <climits>
#include <cmath>

#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "homo/homqp.h"
#include "kfac/kktfac.h"
#include "math/symmat.h"

namespace {

/* doubles of the refinement work per row of the augmented system, and the
 * residual that starts a refinement */
constexpr int QP_REFWORK = 5;
constexpr double QP_REFTRIGGER = 1e-10;
/* residual of an augmented solve, over its right side's, beyond which the
 * solve counts as failed */
constexpr double QP_SOLVEBAD = 1e-6;

/* doubles of the tau column and the direction at the front of rw */
int64_t dirsize(const homlp *hl) {
  return 3 * (int64_t)hl->n + 2 * (int64_t)hl->m + 5 * (int64_t)hl->nupp;
}

/* e = r - K z for the augmented matrix K = [[Q + D, A'], [A, 0]] and
 * z = (z_x, z_y); returns the largest |e_i| over the sum of the
 * magnitudes of row i's terms.  mag: n + m doubles of scratch. */
double augresid(const homlp *hl, const double *D, const double *r, const double *z, double *e,
                double *mag) {
  const int m = hl->m, n = hl->n;
  const spmat *A = hl->acol;
  for (int i = 0; i < n + m; ++i) {
    e[i] = r[i];
    mag[i] = std::fabs(r[i]);
  }
  auto term = [&](int i, double t) {
    e[i] -= t;
    mag[i] += std::fabs(t);
  };
  for (int j = 0; j < n; ++j) term(j, D[j] * z[j]);
  for (int k = 0; k < hl->hnum; ++k) {
    const int i = hl->hsub1[k], j = hl->hsub2[k];
    term(i, hl->hval[k] * z[j]);
    if (i != j) term(j, hl->hval[k] * z[i]);
  }
  for (int j = 0; j < n; ++j)
    for (int k = A->ptrb[j]; k < A->ptre[j]; ++k) {
      term(j, A->val[k] * z[n + A->sub[k]]);
      term(n + A->sub[k], A->val[k] * z[j]);
    }
  double worst = 0.0;
  for (int i = 0; i < n + m; ++i)
    if (e[i] != 0.0) worst = std::max(worst, std::fabs(e[i]) / mag[i]);
  return worst;
}

/* (Q + D) dx - A'dy = r_x, A dx = r_y by the KKT object, in place.
 * rw[rwsz >= 2(m+n) + the KKT solve's].  With refw (type 2 only,
 * refw[QP_REFWORK (n+m)]) the solve is refined with the same factor while
 * its residual exceeds QP_REFTRIGGER: the constraint pivots fall like 1/D
 * as pairs split, and the growth they bring costs the plain solve digits
 * (relative residuals to 1e-5 seen); a solve that needs no refinement is
 * left as it is. */
void kktsolve(homlp *hl, const double *D, const double *Hdinv, double *rx, double *ry, int rwsz,
              double *rw, double *refw, int *bad) {
  const int m = hl->m, n = hl->n;
  if (hl->hdiag == 0) {
    double *rhs = rw, *sol = rw + m + n;
    rvec_copy(n, rx, rhs);
    rvec_copy(m, ry, rhs + n);
    auto solve = [&](double *b, double *x) {
      kktfac_solve(hl->kkt, D, hl->hnum, hl->hsub1, hl->hsub2, hl->hval, nullptr, nullptr,
                   hl->acol, hl->arow, b, x, nullptr, nullptr, rwsz - 2 * (m + n),
                   rw + 2 * (m + n));
    };
    double *z = sol;
    if (refw) {
      /* the factor's solve may change its right side: keep it */
      const int N = n + m;
      double *r0 = refw, *e = r0 + N, *zn = e + N, *dz = zn + N, *mag = dz + N;
      rvec_copy(N, rhs, r0);
      solve(rhs, z);
      int nkept = 0;
      z = hom_refinesteps(
          N, augresid(hl, D, r0, z, e, mag), QP_REFTRIGGER, z, zn, e,
          [&](double *c) {
            solve(c, dz);
            return dz;
          },
          [&](const double *t, double *c) { return augresid(hl, D, r0, t, c, mag); }, &nkept);
      if (bad) {
        augresid(hl, D, r0, z, e, mag);
        if (rvec_maxabs(N, e) > QP_SOLVEBAD * rvec_maxabs(N, r0)) *bad = 1;
      }
    } else {
      solve(rhs, z);
    }
    rvec_copy(n, z, rx);
    for (int i = 0; i < m; ++i) ry[i] = -z[n + i];
  } else {
    double *t = rw, *dy = rw + n;
    for (int j = 0; j < n; ++j) t[j] = Hdinv[j] * rx[j];
    spmat_mulvec(0, -1.0, hl->acol, hl->arow, t, 1.0, ry);
    kktfac_adasolve(hl->kkt, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, ry, dy, nullptr, nullptr, rwsz - (m + n),
                    rw + m + n);
    spmat_mulvec(1, 1.0, hl->acol, nullptr, dy, 1.0, rx);
    rvec_copy(m, dy, ry);
    for (int j = 0; j < n; ++j) rx[j] *= Hdinv[j];
  }
}

/* In place: (r_x, r_xu, r_y, r_yu) -> (dx, dxu, dy, dyu) of the reduced
 * system.  rw[rwsz >= 2(m+n) + the KKT solve's]. */
void qpsolve(homlp *hl, const double *D, const double *Hdinv, const double *DU, double *rx,
             double *rxu, double *ry, double *ryu, int rwsz, double *rw, double *refw,
             int *bad) {
  const int m = hl->m, n = hl->n, nupp = hl->nupp, ufirst = hl->nlow - nupp;
  const int32_t *vl = hl->varlist;
  if ((int64_t)rwsz < 2 * ((int64_t)m + n))
    syserr_workspace(hl->errhdl, __FILE__, "hom_solve", 0, 0, 2 * ((int64_t)m + n), rwsz);
  for (int k = 0; k < nupp; ++k) rx[vl[ufirst + k]] += DU[k] * ryu[k] - rxu[k];
  kktsolve(hl, D, Hdinv, rx, ry, rwsz, rw, refw, bad);
  for (int k = 0; k < nupp; ++k) {
    const double old = rxu[k];
    rxu[k] = ryu[k] - rx[vl[ufirst + k]];
    ryu[k] = DU[k] * rxu[k] - old;
  }
}

/* The direction for weight eta; on entry ds holds rc, dsu rcu, *dkappa rk;
 * (p, pu, q, qu) is the tau column and pi its gap row.  rw[rwsz >= n + the
 * solve's]. */
void qpformsearch(homlp *hl, const double *D, const double *Hdinv, double eta,
                  const double *DU, double diagg, const double *rp, const double *rd, double rg,
                  double pi, const double *p, const double *pu, const double *q,
                  const double *qu, double *dx, double *dxu, double *dtau, double *dy,
                  double *dyu, double *ds, double *dsu, double *dkappa, int rwsz, double *rw,
                  double *refw, int *bad) {
  const int m = hl->m, n = hl->n, nlow = hl->nlow, nupp = hl->nupp, ufirst = nlow - nupp;
  const int32_t *vl = hl->varlist;
  const double *x = hl->x, *s = hl->s, *xu = hl->xu, *su = hl->su;
  const double tau = hl->tau, kappa = hl->kappa, rk = *dkappa;
  if (rwsz < n) SYS_FATAL(hl->errhdl, "Work space");
  double *w = rw;
  rvec_zero(n, w);
  bool shift = false;
  for (int k = 0; k < nlow; ++k) {
    const int j = vl[k];
    if (x[j] >= s[j]) {
      ds[j] /= x[j];
      dx[j] = eta * rd[j] + ds[j];
    } else {
      dx[j] = eta * rd[j];
      ds[j] /= s[j];
      w[j] = -ds[j];
      shift = true;
    }
  }
  for (int k = nlow; k < n; ++k) dx[vl[k]] = eta * rd[vl[k]];
  for (int k = 0; k < nupp; ++k) {
    const int j = vl[ufirst + k];
    dyu[k] = eta * (tau * hl->u[k] - xu[k] - x[j]);
    dxu[k] = eta * (su[k] + hl->yu[k]);
    if (xu[k] >= su[k]) {
      dsu[k] /= xu[k];
      dxu[k] += dsu[k];
    } else {
      dsu[k] /= su[k];
      dyu[k] -= dsu[k];
    }
    if (x[j] < s[j]) dyu[k] -= ds[j];
  }
  rvec_copy(m, rp, dy);
  rvec_scale(m, eta, dy);
  double rtau = eta * rg + rk / tau;
  if (shift) {
    rtau += rvec_dot(n, hl->hvec, w);
    symmat_mulvec(n, 1.0, 0, hl->hnum, hl->hsub1, hl->hsub2, hl->hval, w, 1.0, dx);
    spmat_mulvec(0, 1.0, hl->acol, hl->arow, w, 1.0, dy);
  }
  qpsolve(hl, D, Hdinv, DU, dx, dxu, dy, dyu, rwsz - n, rw + n, refw, bad);

  const double a0 = diagg - kappa / tau;
  *dtau = 0.0;
  if (pi < a0 && diagg - pi > 1e-14) *dtau = (rtau - hom_objval(hl, dx, dy, dyu)) / (diagg - pi);
  const double dt = *dtau;
  for (int k = 0; k < nlow; ++k) {
    const int j = vl[k];
    const double g = dx[j] - dt * p[j];
    if (x[j] >= s[j]) {
      dx[j] = g;
      ds[j] -= s[j] * g / x[j];
    } else {
      dx[j] = g + ds[j];
      ds[j] = -s[j] * g / x[j];
    }
  }
  for (int k = nlow; k < n; ++k) dx[vl[k]] -= dt * p[vl[k]];
  for (int k = 0; k < nupp; ++k) {
    const double g = dxu[k] - dt * pu[k];
    if (xu[k] >= su[k]) {
      dxu[k] = g;
      dsu[k] -= su[k] * g / xu[k];
    } else {
      dxu[k] = g + dsu[k];
      dsu[k] = -su[k] * g / xu[k];
    }
  }
  rvec_axpy(m, -dt, q, dy);
  rvec_axpy(nupp, -dt, qu, dyu);
  *dkappa = (rk - kappa * dt) / tau;

  if (hl->dbglev != 0) {
    double p2 = 0.0, d2 = 0.0, g2 = 0.0;
    hom_qprod(hl, eta, rp, nullptr, rd, nullptr, rg, dx, dxu, dt, dy, dyu, ds, dsu, *dkappa,
              &p2, &d2, &g2, rw);
    syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e  %-8s: %-12.4e\n", "pres2", p2,
                  "dres2", d2, "gres2", g2);
  }
}

/* Scalings (with flag), residuals, objectives and measures of the current
 * iterate; *mu the complementarity average. */
void qpinititer(homlp *hl, int flag, double *D, double *Hdinv, double *DU, double *diagg,
                double *rp, double *rd, double *rg, double *mu) {
  const int m = hl->m, n = hl->n, nlow = hl->nlow, nupp = hl->nupp, nfree = hl->nfree;
  const int ufirst = nlow - nupp;
  const int32_t *vl = hl->varlist;
  const double *x = hl->x, *s = hl->s, *xu = hl->xu, *su = hl->su;
  const double tau = hl->tau, kappa = hl->kappa, rho = hl->rho;
  hom_qpquad(hl, rd);
  if (hl->trmcode != 0) return;
  if (flag) {
    for (int k = 0; k < nlow; ++k) {
      const int j = vl[k];
      D[j] = s[j] / x[j];
      if (!(D[j] > 0.0)) {
        if (hl->prtlev > 0) {
          syspri_printf(nullptr, "\nj=%d  s[j]=%e  x[j]=%e", j, s[j], x[j]);
          syspri_printf(nullptr, "\nNegative LO");
        }
        /* the step rule keeps the pairs positive: only broken arithmetic gets here */
        hl->trmcode = 8;
        hl->prosta = hl->solsta = 0;
        return;
      }
    }
    for (int k = 0; k < nupp; ++k) {
      DU[k] = su[k] / xu[k];
      D[vl[ufirst + k]] += DU[k];
    }
    for (int k = 0; k < nfree; ++k) D[vl[nlow + k]] = rho * hl->freewgt[k];
    if (Hdinv) {
      symmat_adddiag(n, 1.0, 0, hl->hnum, hl->hsub1, hl->hsub2, hl->hval, 0.0, Hdinv);
      for (int j = 0; j < n; ++j) Hdinv[j] = 1.0 / (D[j] + Hdinv[j]);
    }
  }
  double fr = 0.0;
  for (int k = 0; k < nfree; ++k) {
    const double xj = x[vl[nlow + k]];
    fr += hl->freewgt[k] * xj * xj;
  }
  hl->freereg = rho * fr;
  if (flag) *diagg = (hl->freereg + hl->xhx) / (tau * tau) + kappa / tau;
  /* sizes of the terms of the rows, for the relative measures */
  const double qxnrm = tau * rvec_nrm2(n, rd), cnrm = tau * rvec_nrm2(n, hl->c);
  const double snrm = std::sqrt(rvec_idxsumsq(nlow, s, vl) + rvec_sumsq(nupp, su));
  hl->cx = rvec_dot(n, hl->c, x);
  hl->bywu = rvec_dot(m, hl->b, hl->y) + rvec_dot(nupp, hl->u, hl->yu);

  rvec_zero(m, rp);
  spmat_mulvec(0, -1.0, hl->acol, hl->arow, x, 0.0, rp);
  const double axnrm = rvec_nrm2(m, rp);
  rvec_axpy(m, tau, hl->b, rp);
  for (int k = 0; k < nlow; ++k) {
    const int j = vl[k];
    rd[j] = -tau * hl->c[j] - tau * rd[j] + s[j];
  }
  for (int k = nlow; k < n; ++k) {
    const int j = vl[k];
    rd[j] = -tau * hl->c[j] - tau * rd[j];
  }
  for (int k = 0; k < nupp; ++k) rd[vl[ufirst + k]] += hl->yu[k];
  spmat_mulvec(1, 1.0, hl->acol, nullptr, hl->y, 1.0, rd);
  *rg = kappa + hl->xgla + hl->cx - hl->bywu;

  hom_resnorms(hl, rp, rd, *rg);
  hl->cmpl = rvec_idxdot(nlow, x, s, vl) + rvec_dot(nupp, xu, su) + tau * kappa;
  *mu = hl->mu = hl->cmpl / hl->ncomp;
  hl->relgap = std::fabs(hl->pobj - hl->dobj) / (std::fabs(hl->dobj) + 1.0);
  if (hl->iter == 0) {
    hl->pfss0 = hl->pfss;
    hl->dfss0 = hl->dfss;
    hl->gfss0 = hl->gfss;
  }
  /* Residuals of the solution x/tau relative to the start's and to the
   * size of the terms of their rows: relative to the start alone, a tau
   * far below 1 hides them and a large objective exaggerates them. */
  hl->rpfeas = hl->pfeas / std::max(tau * std::max(1.0, std::sqrt(hl->pfss0)), axnrm);
  hl->rdfeas = hl->dfeas / std::max({tau * std::max(1.0, std::sqrt(hl->dfss0)), qxnrm, cnrm, snrm});
  hl->rgfeas = std::fabs(*rg) / std::max(1.0, std::sqrt(hl->gfss0));
  hl->kapovtau2 = kappa / tau;
}

/* Proximal weights of the free columns. */
void freeweights(homlp *hl) {
  const int32_t *fl = hl->varlist + hl->nlow;
  for (int k = 0; k < hl->nfree; ++k) {
    const double xj = hl->x[fl[k]];
    hl->freewgt[k] = hl->tau / (xj * xj + hl->tau);
  }
}

/* Sum, smallest and largest of the pair products at step a along the
 * direction (NULL vectors: at the point); *jmin the column of the smallest
 * (n for tau kappa). */
void products(const homlp *hl, double a, const double *dx, const double *dxu, double dtau,
              const double *ds, const double *dsu, double dkappa, double *sum, double *lo,
              double *hi, int *jmin) {
  const int nlow = hl->nlow, nupp = hl->nupp, ufirst = nlow - nupp;
  const int32_t *vl = hl->varlist;
  double v = (hl->tau + a * dtau) * (hl->kappa + a * dkappa);
  double S = v, L = v, H = v;
  int jm = hl->n;
  for (int k = 0; k < nlow; ++k) {
    const int j = vl[k];
    v = dx ? (hl->x[j] + a * dx[j]) * (hl->s[j] + a * ds[j]) : hl->x[j] * hl->s[j];
    S += v;
    if (v < L) L = v, jm = j;
    H = std::max(H, v);
  }
  for (int k = 0; k < nupp; ++k) {
    v = dxu ? (hl->xu[k] + a * dxu[k]) * (hl->su[k] + a * dsu[k]) : hl->xu[k] * hl->su[k];
    S += v;
    if (v < L) L = v, jm = vl[ufirst + k];
    H = std::max(H, v);
  }
  *sum = S;
  *lo = L;
  *hi = H;
  if (jmin) *jmin = jm;
}

/* Centrality of the current point: the ratio of the smallest product to
 * the average, with diagnostics when it has left the neighbourhood. */
double qpcheck(const homlp *hl) {
  double S = 0.0, L = 0.0, H = 0.0;
  int jm = 0;
  products(hl, 0.0, nullptr, nullptr, 0.0, nullptr, nullptr, 0.0, &S, &L, &H, &jm);
  const double mu = S / hl->ncomp, ratio = L * hl->ncomp / S;
  if (ratio < 0.99 * hl->tolpath && hl->prtlev > 0) {
    syspri_printf(nullptr, "\nError xsmin=%e  lpval=%e mu=%e", L, ratio, mu);
    if (jm == hl->n) {
      syspri_printf(nullptr, "\ntau=%e  kappa=%e", hl->tau, hl->kappa);
    } else {
      syspri_printf(nullptr, "  jmin=%d", jm);
      syspri_printf(nullptr, "\nxj=%e    sj=%e", hl->x[jm], hl->s[jm]);
      const int ufirst = hl->nlow - hl->nupp;
      for (int k = 0; k < hl->nupp; ++k)
        if (hl->varlist[ufirst + k] == jm) {
          syspri_printf(nullptr, "  zj=%e  tj=%e", hl->xu[k], hl->su[k]);
          syspri_printf(nullptr, "  uj=%e", hl->u[k]);
        }
    }
  }
  if (hl->prtlev > 1)
    syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e  %-8s: %-12.4e\n", "mu", mu, "lpval",
                  ratio, "upval", H * hl->ncomp / S);
  return ratio;
}

}  // namespace

void hom_qpquad(homlp *hl, double *rd) {
  const int n = hl->n;
  const double tau = hl->tau;
  double *q = hl->gvec;
  hl->cfxy = 0.0;
  symmat_mulvecquad(n, 1.0, 0, hl->hnum, hl->hsub1, hl->hsub2, hl->hval, hl->x, 0.0, q,
                    &hl->xhx);
  for (int j = 0; j < n; ++j) {
    const double qt = q[j] / tau;
    rd[j] = qt;
    hl->hvec[j] = -(hl->c[j] + 2.0 * qt);
    q[j] = hl->c[j];
  }
  hl->fx = 0.5 * hl->xhx / (tau * tau);
  hl->xgla = hl->xhx / tau;
}

void hom_qpwork(homlp *hl, homqpwork *w) {
  *w = homqpwork{};
  hl->trmcode = hl->prosta = hl->solsta = 0;
  const int64_t m = hl->m, n = hl->n, nupp = hl->nupp;
  int i1 = 0, r1 = 0, i2 = 0, r2 = 0;
  kktfac_getwsze(hl->kkt, &i1, &r1);
  kktfac_getwszet(hl->kkt, &i2, &r2);
  const int64_t iw = std::max<int64_t>({i1, i2, 1});
  /* the solves need 2(m+n) + the KKT solve's, the direction n more */
  const int64_t rw = n + 2 * (m + n) + std::max<int64_t>(r1, r2);
  const int64_t fr = std::max<int64_t>(r1, r2) + 2 * (m + n);
  const int64_t hd = hl->hdiag ? n : 0;
  const int64_t rf = hl->hdiag ? 0 : QP_REFWORK * (m + n);
  const int64_t rlen = m + 4 * n + hd + nupp + rw + dirsize(hl) + rf;
  if (iw > INT_MAX || rw > INT_MAX || rlen > INT_MAX || fr > INT_MAX ||
      !memman_alloc0(hl->memman, &w->iblock, iw) ||
      !memman_alloc0(hl->memman, &w->rblock, rlen) ||
      !memman_alloc0(hl->memman, &hl->faciw, iw) ||
      !memman_alloc0(hl->memman, &hl->facrw, fr)) {
    hom_qpfreework(hl, w);
    hl->trmcode = 1;
    return;
  }
  hl->nfiw = (int)iw;
  hl->nfrw = (int)fr;
  w->iwsz = (int)iw;
  double *p = w->rblock;
  w->rp = p;
  w->rd = p += m;
  w->D = p += n;
  p += n;
  w->Hdinv = hd ? p : nullptr;
  w->DU = p += hd;
  hl->gvec = p += nupp;
  hl->hvec = p += n;
  w->rw = p += n;
  w->rwsz = (int)rw;
  w->refw = rf ? p + rw + dirsize(hl) : nullptr;
  hl->bvec = hl->b;
  /* The constraint pivots of the augmented factor are the normal
   * equations' pivots negated, -a_i'(Q + D)^-1 a_i, and fall like 1/D as
   * pairs split; the normal equations accept them down to rounding, but
   * against the driver's tolerance (1e-12 sqrt(spread)) the augmented
   * factor refused them and put unit columns in their place, so the
   * direction lost those rows and the primal residual stalled.  With the
   * factor's floor only rounding-level pivots are refused.  Nor is the sign
   * of a constraint pivot fixed: with a zero constraint block the matrix
   * is not quasidefinite, and where the order eliminates constraints among
   * the variables a constraint pivot can be positive (hundreds of them,
   * near 1e-9, late in some runs), so the constraints carry no expected
   * sign.  A run that refused no pivot is unchanged.  The expected signs
   * are kept for qpsignfactor. */
  if (hl->hdiag == 0 && hl->kkt->ktpe == 2 && hl->kkt->sf) {
    symface *f = hl->kkt->sf;
    f->pivtol = 0.0;
    if (!memman_alloc0(hl->memman, &w->negpos, f->n)) {
      hom_qpfreework(hl, w);
      hl->trmcode = 1;
      return;
    }
    for (int k = 0; k < f->n; ++k) {
      w->negpos[k] = (f->colflag[k] & PF_NEG) ? 1 : 0;
      f->colflag[k] &= (unsigned char)~PF_NEG;
      f->pivflag[k] &= (unsigned char)~PF_NEG;
    }
  }
}

/* Factors D with the constraint pivots held to their expected negative
 * sign.  Near the end of a degenerate run two constraint rows can agree
 * on every column left interior, and their second pivot is then only
 * rounding: taken with either sign it gives solutions that no refinement
 * recovers (residuals of the size of the right side), and the steps along
 * them raise the primal residual a hundredfold.  Held to its sign, such a
 * pivot is replaced, and the row's multiplier stays at its size.  Runs
 * whose constraint pivots turn positive in earnest keep the sign-free
 * factor: this one serves only a pass whose solves failed. */
static void qpsignfactor(homlp *hl, homqpwork *w, int nrest, double *rest) {
  symface *f = hl->kkt->sf;
  for (int k = 0; k < f->n; ++k)
    if (w->negpos[k]) {
      f->colflag[k] |= PF_NEG;
      f->pivflag[k] |= PF_NEG;
    }
  hom_factor(hl, w->D, w->iwsz, w->iblock, nrest, rest);
  for (int k = 0; k < f->n; ++k) {
    f->colflag[k] &= (unsigned char)~PF_NEG;
    f->pivflag[k] &= (unsigned char)~PF_NEG;
  }
}

void hom_qpfreework(homlp *hl, homqpwork *w) {
  memman_freep(hl->memman, &w->iblock);
  memman_freep(hl->memman, &w->rblock);
  memman_freep(hl->memman, &hl->faciw);
  memman_freep(hl->memman, &hl->facrw);
  memman_freep(hl->memman, &w->negpos);
  hl->nfiw = hl->nfrw = 0;
  hl->gvec = hl->hvec = hl->bvec = nullptr;
  *w = homqpwork{};
}

void hom_factor(homlp *hl, const double *D, int iwsz, int32_t *iwork, int rwsz, double *rwork) {
  if (hl->faciw && hl->facrw) {
    iwsz = hl->nfiw;
    iwork = hl->faciw;
    rwsz = hl->nfrw;
    rwork = hl->facrw;
  }
  kktfac *kk = hl->kkt;
  int rc = kktfac_numautosetup(kk, 0, D, hl->hnum, hl->hsub1, hl->hsub2, hl->hval, nullptr,
                               nullptr, nullptr, nullptr, 0, nullptr, nullptr, hl->acol,
                               hl->arow, iwsz, iwork, rwsz, rwork);
  if (rc == 0)
    rc = kktfac_numfac(kk, nullptr, D, nullptr, hl->hnum, hl->hsub1, hl->hsub2, hl->hval,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, hl->acol,
                       hl->arow, iwsz, iwork, rwsz, rwork);
  if (rc != 0) hl->trmcode = rc == 7 ? 6 : 10;
}

int hom_qpstart(homlp *hl, homqpwork *w) {
  const int n = hl->n, m = hl->m;
  double diagg = 0.0, rg = 0.0, mu = 0.0;
  int result = 0;
  hom_plainstart(hl);
  if (hl->sptype <= 0 || hl->nlow > 0) {
    qpinititer(hl, 0, w->D, w->Hdinv, w->DU, &diagg, w->rp, w->rd, &rg, &mu);
  } else {
    hl->rho = 1.0;
    freeweights(hl);
    qpinititer(hl, 0, w->D, w->Hdinv, w->DU, &diagg, w->rp, w->rd, &rg, &mu);
    /* regularise only the columns that Q leaves (nearly) flat */
    for (int j = 0; j < n; ++j) {
      const double qjj = symmat_getdiag(0, hl->hnum, hl->hsub1, hl->hsub2, hl->hval, j);
      w->D[j] = qjj >= 1e-8 ? 0.0 : 1.0;
      if (w->Hdinv) w->Hdinv[j] = 1.0 / (qjj + w->D[j]);
    }
    hom_factor(hl, w->D, w->iwsz, w->iblock, w->rwsz, w->rw);
    if (hl->trmcode == 0) {
      double *x = hl->x, *y = hl->y, *s = hl->s;
      for (int j = 0; j < n; ++j) x[j] = -hl->c[j];
      rvec_copy(m, hl->b, y);
      qpsolve(hl, w->D, w->Hdinv, w->DU, x, nullptr, y, nullptr, w->rwsz, w->rw, w->refw,
              nullptr);
      /* s = c + Q x - A'y */
      rvec_copy(n, hl->c, s);
      symmat_mulvec(n, 1.0, 0, hl->hnum, hl->hsub1, hl->hsub2, hl->hval, x, 1.0, s);
      spmat_mulvec(1, -1.0, hl->acol, nullptr, y, 1.0, s);
      hl->tau = 1.0;
      hl->kappa = 0.0;
      qpinititer(hl, 0, w->D, w->Hdinv, w->DU, &diagg, w->rp, w->rd, &rg, &mu);
      if (hom_chktrmqp(hl, 0.0, 0, w->rwsz, w->rw)) {
        for (int k = hl->nlow; k < n; ++k) hl->xkey[hl->varlist[k]] = 2;
        result = 1;
      } else {
        /* the loop keeps s at 0 on the free columns */
        for (int k = hl->nlow; k < n; ++k) s[hl->varlist[k]] = 0.0;
        hl->prosta = hl->solsta = 0;
        hl->kappa = 1.0;
        qpinititer(hl, 0, w->D, w->Hdinv, w->DU, &diagg, w->rp, w->rd, &rg, &mu);
      }
    }
  }
  hl->mu0 = mu;
  hl->tau0 = hl->tau;
  hl->kappa0 = hl->kappa;
  hl->kapovtau = hl->kappa / hl->tau;
  hl->pfeas0 = hl->pfeas;
  hl->dfeas0 = hl->dfeas;
  return result;
}

void hom_qpiter(homlp *hl, homqpwork *w, double *diagg, double *rg, double *mu) {
  qpinititer(hl, 1, w->D, w->Hdinv, w->DU, diagg, w->rp, w->rd, rg, mu);
}

double hom_qptaucol(homlp *hl, homqpwork *w, double *p, double *pu, double *q, double *qu) {
  hom_taurhs(hl, p, pu, q, qu);
  qpsolve(hl, w->D, w->Hdinv, w->DU, p, pu, q, qu, w->rwsz, w->rw + dirsize(hl), w->refw,
          &w->badsolve);
  return hom_objval(hl, p, q, qu);
}

void hom_qpsearch(homlp *hl, homqpwork *w, double eta, double diagg, double rg, double pi,
                  const double *p, const double *pu, const double *q, const double *qu,
                  double *dx, double *dxu, double *dtau, double *dy, double *dyu, double *ds,
                  double *dsu, double *dkappa) {
  qpformsearch(hl, w->D, w->Hdinv, eta, w->DU, diagg, w->rp, w->rd, rg, pi, p, pu, q, qu, dx,
               dxu, dtau, dy, dyu, ds, dsu, dkappa, w->rwsz, w->rw + dirsize(hl), w->refw,
               &w->badsolve);
}

void hom_qploop(homlp *hl, void *cbhandle, hom_loopfunc cbfunc) {
  static const double table[10] = {0.9999, 0.999, 0.99, 0.9, 0.8, 0.7, 0.5, 0.3, 0.2, 0.1};
  hl->rho = 1.0;
  homqpwork w{};
  hom_qpwork(hl, &w);
  if (hl->trmcode != 0) return;
  const int m = hl->m, n = hl->n, nlow = hl->nlow, nupp = hl->nupp, nfree = hl->nfree;
  const int32_t *vl = hl->varlist;
  const int pr = hl->prtlev;
  const double ncomp = hl->ncomp;
  auto progress = [&]() {
    return cbfunc ? cbfunc(cbhandle, hl->iter, hl->pobj * hl->objscale, hl->dobj * hl->objscale,
                           hl->kappa / hl->tau, hl->pfeas, hl->dfeas, hl->cmpl)
                  : 0;
  };
  if (hom_qpstart(hl, &w)) {
    progress();
    hom_qpfreework(hl, &w);
    return;
  }
  double *p = w.rw, *pu = p + n, *q = pu + nupp, *qu = q + m;
  double *dx = qu + nupp, *dxu = dx + n, *dy = dxu + nupp, *dyu = dy + m, *ds = dyu + nupp;
  double *dsu = ds + n, *rest = dsu + nupp;
  const int nrest = w.rwsz;
  double *D = w.D;
  hl->iter = 0;
  int goodstep = 0;
  if (hl->maxiter < 0) hl->trmcode = 4;
  while (hl->trmcode == 0) {
    if (hl->iter > hl->maxiter) {
      hl->trmcode = 4;
      break;
    }
    const double tau = hl->tau, kappa = hl->kappa;
    if (nfree > 0) {
      const double mup = (rvec_idxdot(nlow, hl->x, hl->s, vl) + rvec_dot(nupp, hl->xu, hl->su) +
                          tau * kappa) / ncomp;
      const double r = mup / hl->mu0;
      hl->rho = r > 1e-6 ? r : std::pow(r, 2.0 / 3.0);
      freeweights(hl);
    }
    double diagg = 0.0, rg = 0.0, mu = 0.0;
    hom_qpiter(hl, &w, &diagg, &rg, &mu);
    if (hl->trmcode != 0) break;
    const int ans = progress();
    if (ans != 0) {
      hl->trmcode = ans;
      break;
    }
    if (hl->iter == 0) {
      hl->tfss0 = hl->tfss;
      hl->pfeas0 = hl->pfeas;
      hl->dfeas0 = hl->dfeas;
      hl->mu0 = mu;
    }
    const double ratio = qpcheck(hl);
    if (pr > 2) {
      syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e  %-8s: %-12.4e\n", "rpfeasf",
                    hl->rpfeas, "rdfeasf", hl->rdfeas, "rgap", hl->relgap);
      syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e  %-8s: %-12.4e\n", "pbndf2",
                    hl->pbndf2, "dfrf2", std::sqrt(hl->dfr2), "tfss", hl->tfss);
    }
    if (pr > 3) {
      syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e  %-8s: %-12.4e\n", "pfss", hl->pfss,
                    "dfss", hl->dfss, "gfss", hl->gfss);
      syspri_printf(nullptr, "%-8s: %-12.4e", "merit",
                    mu * ncomp * hl->meritwgt + std::sqrt(hl->tfss));
      if (nfree > 0)
        syspri_printf(nullptr, "  %-8s: %-12.4e  %-8s: %-12.4e", "dfrf2", std::sqrt(hl->dfr2),
                      "rho", hl->rho);
      syspri_printf(nullptr, "\n");
      syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e  %-8s: %-12.4e\n", "cx", hl->cx,
                    "by", hl->bywu, "xqx", hl->xhx);
    }
    if (hom_chktrmqp(hl, mu, goodstep, nrest, rest)) {
      /* a stop without a decision is no success */
      if (hl->prosta == 0 && hl->solsta == 0) hl->trmcode = 8;
      break;
    }
    /* a pass whose solves failed is done again on the factor with the
     * constraints' signs held (qpsignfactor) */
    double pi = 0.0, sigma = 0.0, dtau = 0.0, dkappa = 0.0;
    for (int signs = 0; signs < 2; ++signs) {
      w.badsolve = 0;
      if (signs == 0)
        hom_factor(hl, D, w.iwsz, w.iblock, nrest, rest);
      else
        qpsignfactor(hl, &w, nrest, rest);
      if (hl->trmcode != 0) break;

      pi = hom_qptaucol(hl, &w, p, pu, q, qu);
      if (pr > 1)
        syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "diagg", diagg, "diagg-pi",
                      diagg - pi);

      /* predictor */
      for (int k = 0; k < nlow; ++k) ds[vl[k]] = -hl->x[vl[k]] * hl->s[vl[k]];
      for (int k = nlow; k < n; ++k) ds[vl[k]] = 0.0;
      for (int k = 0; k < nupp; ++k) dsu[k] = -hl->xu[k] * hl->su[k];
      dtau = 0.0;
      dkappa = -tau * kappa;
      hom_qpsearch(hl, &w, 1.0, diagg, rg, pi, p, pu, q, qu, dx, dxu, &dtau, dy, dyu, ds, dsu,
                   &dkappa);
      int changes = 0, low = 0;
      hom_classify(hl, dx, dxu, dtau, ds, dsu, dkappa, &changes, &low);
      double aap = 0.0, aad = 0.0;
      hom_maxstep2(hl, 1.0, hl->x, hl->xu, hl->s, hl->su, dx, dxu, ds, dsu, dtau, dkappa, &aap,
                   &aad);
      const double aa = std::min(aap, aad);
      const double v = rvec_idxdot(nlow, dx, ds, vl) + rvec_dot(nupp, dxu, dsu) + dtau * dkappa;
      const double g = (1.0 - aa) + aa * aa * std::max(v, 0.0) / ncomp / mu;
      sigma = std::max(1e-10, std::min(0.25, g) * g * g);
      if (pr > 3)
        syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e  %-8s: %-12.4e\n", "aapmax", aap,
                      "aadmax", aad, "dx'ds/xs", v / (mu * ncomp));

      /* corrector */
      const double smu = sigma * mu;
      for (int k = 0; k < nlow; ++k) {
        const int j = vl[k];
        ds[j] = smu - hl->x[j] * hl->s[j] - dx[j] * ds[j];
      }
      for (int k = nlow; k < n; ++k) ds[vl[k]] = 0.0;
      for (int k = 0; k < nupp; ++k) dsu[k] = smu - hl->xu[k] * hl->su[k] - dxu[k] * dsu[k];
      dkappa = smu - tau * kappa - dtau * dkappa;
      hom_qpsearch(hl, &w, 1.0 - sigma, diagg, rg, pi, p, pu, q, qu, dx, dxu, &dtau, dy, dyu, ds,
                   dsu, &dkappa);
      if (pr > 3)
        syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e  %-8s: %-12.4e\n", "omega", 1.0,
                      "eta", 1.0 - sigma, "gamma", sigma);
      if (!w.badsolve || !w.negpos) break;
    }
    if (hl->trmcode != 0) break;

    /* step */
    double f = hl->relstep;
    if (pi >= 0.0 || diagg - pi <= 1e-14) f *= 0.99;
    double ap = 0.0, ad = 0.0;
    hom_maxstep2(hl, f, hl->x, hl->xu, hl->s, hl->su, dx, dxu, ds, dsu, dtau, dkappa, &ap, &ad);
    const double alpha = std::min(ap, ad);
    if (alpha < hl->tolstall) {
      hl->trmcode = 8;
      break;
    }
    const double nbhd = std::min(std::max(ratio / 100.0, hl->tolpath), std::sqrt(hl->tolpath));
    double a = 0.0, t = 1.0;
    bool ok = false;
    for (int k = 0;; ++k) {
      if (k < 10) {
        t = table[k];
      } else {
        t /= 10.0;
        if (f * t * alpha < hl->tolstall) break;
      }
      a = f * t * alpha;
      if (k > 0) hl->ntrial++;
      double S = 0.0, L = 0.0, H = 0.0;
      products(hl, a, dx, dxu, dtau, ds, dsu, dkappa, &S, &L, &H, nullptr);
      const double mut = S / ncomp;
      if (L / mut >= nbhd && mut <= (1.0 - 0.1 * a) * mu) {
        ok = true;
        break;
      }
    }
    if (!ok) {
      hl->trmcode = 8;
      break;
    }
    goodstep = a >= 0.4 ? 1 : 0;
    rvec_idxaxpy(n, a, dx, vl, hl->x);
    rvec_axpy(nupp, a, dxu, hl->xu);
    rvec_axpy(m, a, dy, hl->y);
    rvec_axpy(nupp, a, dyu, hl->yu);
    rvec_idxaxpy(nlow, a, ds, vl, hl->s);
    rvec_axpy(nupp, a, dsu, hl->su);
    hl->tau += a * dtau;
    hl->kappa += a * dkappa;
    if (pr > 1) {
      syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "alphas", alpha, "rstep", f);
      syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "apmax", ap, "admax", ad);
      syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "alphap", a, "alphad", a);
      syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "dtau", dtau, "dkappa", dkappa);
      syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "tau", hl->tau, "kappa",
                    hl->kappa);
    }
    hl->iter++;
  }
  hom_qpfreework(hl, &w);
}
