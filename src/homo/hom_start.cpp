/* Starting point of the LP method: a constant point from the safeguards,
 * then (unless disabled) one predictor-corrector step of the method
 * itself and safeguards that push the point back into the interior and
 * raise the dual when one infeasibility dominates. */
#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "homo/homo.h"
#include "kfac/kktfac.h"

// The scaling is factored in two stages: the set-up call, then the numeric factorization only if
// the set-up returned 0. Failure is reported through hl->trmcode alone, 6 for return code 7 and 10
// for other nonzero codes. Success leaves trmcode as it was, so a caller has to test it before
// solving with the factor.
void hom_numfactor(homlp *hl, const double *d1, const double *d2, int level, int niw,
                   int32_t *iw, int nrw, double *rw) {
  kktfac *kk = hl->kkt;
  // Sizes and pointers are swapped together, and only when both buffers exist; otherwise the
  // caller's workspace serves both calls.
  if (hl->faciw && hl->facrw) {
    niw = hl->nfiw;
    iw = hl->faciw;
    nrw = hl->nfrw;
    rw = hl->facrw;
  }
  kktfac_putlevel(kk, level);
  // Receives the addresses of the local pointers, so it can redirect d1 and d2 for the two calls
  // below and has to precede them. The caller's own pointers stay as they are.
  hom_freecapdiag(hl, &d1, &d2);
  int rc = kktfac_numautosetup(kk, 0, d1, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, 0, nullptr, nullptr, hl->acol, hl->arow, niw, iw,
                               nrw, rw);
  if (rc == 0)
    rc = kktfac_numfac(kk, nullptr, d1, d2, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, hl->acol, hl->arow, niw, iw,
                       nrw, rw);
  if (rc != 0) hl->trmcode = rc == 7 ? 6 : 10;
}

// Primal parts (x, xf, xu) move by ap, dual parts (y, yu, s, sf, su) by ad, and tau and kappa by
// their own lengths. Nothing here keeps the point positive; that is up to the caller's step
// lengths or to clamping afterwards.
void hom_updatepoint(homlp *hl, double *xf, double *sf, const double *dx, const double *dxf,
                     const double *dxu, const double *dy, const double *dyu, const double *ds,
                     const double *dsf, const double *dsu, double dtau, double dkappa, double ap,
                     double ad, double at, double ak) {
  const int m = hl->m, n = hl->n, nupp = hl->nupp;
  rvec_axpy(n, ap, dx, hl->x);
  *xf += ap * *dxf;
  rvec_axpy(nupp, ap, dxu, hl->xu);
  rvec_axpy(m, ad, dy, hl->y);
  rvec_axpy(nupp, ad, dyu, hl->yu);
  rvec_axpy(n, ad, ds, hl->s);
  *sf += ad * *dsf;
  rvec_axpy(nupp, ad, dsu, hl->su);
  hl->tau += at * dtau;
  hl->kappa += ak * dkappa;
}

// Lowers the cone head to at most HOM_HEADCAP times the norm of the free columns' x and never
// raises it. A zero body is skipped, since the cap would then force the head to 0.
void hom_capfreehead(const homlp *hl, double *xf) {
  /* only while the iterate leans to a solution (kappa <= tau); towards a
   * certificate there is no point to weigh, and moving the head there
   * made the infeasible runs (gosh, pang) end worse */
  if (hl->nfree <= 0 || hl->kappa > hl->tau) return;
  const double body = std::sqrt(rvec_idxsumsq(hl->nfree, hl->x, hl->varlist + hl->nlow));
  if (body > 0.0) *xf = std::min(*xf, HOM_HEADCAP * body);
}

namespace {

/* The corrector budget from the relative cost of a solve (ts) against a
 * factorization and a solve (T). */
int budget(double ts, double T) {
  // The fractions fall while the budgets rise, so the first fraction of T below ts decides. With
  // ts = 1 and T = 4 the trials are 2.4, 1.8, 1.2 and 0.8, which gives 3 correctors. A solve
  // costing 5% of T or less passes every test and gets 10.
  static const double frac[6] = {0.6, 0.45, 0.3, 0.2, 0.1, 0.05};
  static const int val[6] = {0, 1, 2, 3, 5, 7};
  for (int i = 0; i < 6; ++i)
    if (frac[i] * T < ts) return val[i];
  return 10;
}

/* sqrt(v^2 + |z_F|^2), the smallest cone head strictly above the body. */
double conehead(const homlp *hl, double v, const double *z) {
  // The head returned satisfies head^2 - |z_F|^2 = v^2: v = 1 and z_F = (2, 2) give 3, as 9 - 8 =
  // 1. With v = 0 it would lie on the cone's boundary.
  return std::sqrt(v * v + rvec_idxsumsq(hl->nfree, z, hl->varlist + hl->nlow));
}

}  // namespace

int hom_corbudget(double ts, double T) { return budget(ts, T); }

// With sptype 0 or maxiter 0 the constant point is kept and only measured. Otherwise one step is
// taken from it, and rw must then hold 5n + 2m + 4nupp doubles plus the scratch of the called
// routines. A failed factorization returns early with trmcode set, before the closing copies.
void hom_start(homlp *hl, int32_t *part, double *count, double *xf, double *sf, double *qa,
               double *qb, double *theta, double *d1, double *d2, double *wz, double *cc,
               double *h, double *d, double *g, int niw, int32_t *iw, int nrw, double *rw,
               void *cbhandle, hom_loopfunc cbfunc) {
  const int m = hl->m, n = hl->n, nupp = hl->nupp, nlow = hl->nlow, nfree = hl->nfree;
  const int ufirst = nlow - nupp;
  const int32_t *vl = hl->varlist;
  const int pr = hl->prtlev;
  double *x = hl->x, *s = hl->s, *xu = hl->xu, *su = hl->su, *c = hl->c;
  SYS_ASSERT(hl->errhdl, nrw >= m);

  /* 1. scale factors of the relative measures */
  double P = 1.0, D = 1.0, S = 1.0;
  {
    double *w = rw;
    // w collects the row sums of |A|, so |b_i| + w_i bounds the primal residual of row i for any x
    // with entries within 1 in magnitude. The 2 added to |u_k| covers x and xu in the same way.
    rvec_zero(m, w);
    const spmat *A = hl->acol;
    for (int j = 0; j < n; ++j)
      for (int k = A->ptrb[j]; k < A->ptre[j]; ++k) w[A->sub[k]] += std::fabs(A->val[k]);
    for (int i = 0; i < m; ++i) P = std::max(P, std::fabs(hl->b[i]) + w[i]);
    for (int k = 0; k < nupp; ++k) P = std::max(P, std::fabs(hl->u[k]) + 2.0);
    for (int q = 0; q < nlow; ++q) {
      const int j = vl[q];
      // The added 1 stands for s_j, and 2 for s_j and su_k when the column has an upper bound. A
      // cost of -3 with column (1, -2) gives 3 + 3 + 1 = 7, or 8 if bounded.
      D = std::max(D, std::fabs(c[j]) + spmat_vecasum(A, j) + (q < ufirst ? 1.0 : 2.0));
    }
    S += rvec_asum(n, c) + rvec_asum(m, hl->b) + rvec_asum(nupp, hl->u);
  }
  hl->pscale = 1.0 / P;
  hl->dscale = 1.0 / D;
  hl->gscale = 1.0 / S;
  if (pr > 3) {
    syspri_printf(nullptr, "Choose starting point\n");
    syspri_printf(nullptr, "%-8s: %-12.2e\n", "betal", hl->tolpath);
    syspri_printf(nullptr, "%-8s: %-12d", "Sp. type", hl->sptype);
    syspri_printf(nullptr, "  %-8s: %-12.4e", "Sp. gam", hl->gamma);
    syspri_printf(nullptr, "  %-8s: %-12.4e\n", "cf", hl->cfix);
  }

  /* 3. corrector budget */
  {
    const kktfacstat *st = kktfac_getstat(hl->kkt);
    // The factorization's flops are discounted by 5 sqrt(flopdiv), with flopdiv taken as at least
    // 1: a value of 4 divides them by 10. A cheaper factorization makes the solve relatively
    // dearer and so allows fewer correctors.
    const double tf = st->facflops / (5.0 * std::sqrt((double)std::max(1, hl->flopdiv)));
    const double ts = 14.0 * n + 4.0 * m + 18.0 * nupp + 2.0 * spmat_getnnz(hl->acol) +
                      st->solveflops;
    hl->maxncor = std::min(hl->maxcor, budget(ts, tf + ts));
  }
  *count = (double)nlow + nupp + 1 + (nfree > 0 ? 1 : 0);

  /* 5. safeguards */
  double p = hl->psafe, q = hl->dsafe;
  switch (hl->sptype) {
    case 1: {
      double cmin = INFINITY, asum = 0.0;
      for (int k = 0; k < nlow; ++k) {
        cmin = std::min(cmin, c[vl[k]]);
        asum += std::fabs(c[vl[k]]);
      }
      // Raises the dual safeguard towards the average cost, capped by how that average compares
      // with the largest cost M. With M = 5000 and an average of 20, between M/1000 and M/100, the
      // cap is 100, so a dsafe of 1 becomes 20. The outer max stops the cap from pulling q below
      // dsafe.
      if (nfree == 0 && nlow > 0 && cmin >= 0.0) {
        const double a = asum / (nlow + nupp);
        if (pr > 5) syspri_printf(nullptr, "Possible increase dsafe. avg(c): %e\n", a);
        const double M = rvec_maxabs(n, c);
        const double cap = a >= M / 100.0 ? 1000.0 : (a < M / 1000.0 ? 10.0 : 100.0);
        q = std::max(std::min(std::max(q, a), cap), hl->dsafe);
      }
      break;
    }
    case 2: p *= 100.0; break;
    case 3: q *= 100.0; break;
    case 4:
      p *= 100.0 * hl->gamma;
      q *= 100.0 * hl->gamma;
      break;
    default: break;
  }

  /* 6. constant point */
  for (int k = 0; k < nlow; ++k) {
    const int j = vl[k];
    x[j] = p;
    s[j] = q;
    hl->xkey[j] = 2;
  }
  for (int k = 0; k < nupp; ++k) {
    xu[k] = p;
    su[k] = q;
    hl->ukey[k] = 2;
  }
  // Free columns have no bound of their own: their entries form the cone's body and start at 0,
  // with the heads xf = p and sf = q set below.
  for (int k = nlow; k < n; ++k) {
    const int j = vl[k];
    x[j] = s[j] = 0.0;
    hl->xkey[j] = 2;
  }
  rvec_zero(m, hl->y);
  rvec_zero(nupp, hl->yu);
  hl->tau = 1.0;
  // With tau = 1, tau * kappa equals the product p * q that each x_j s_j and xu_k su_k has, so the
  // constant point is evenly centred.
  hl->kappa = p * q;
  *xf = nfree > 0 ? p : 0.0;
  *sf = nfree > 0 ? q : 0.0;
  if (pr > 7) {
    syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "psafe", p, "dsafe", q);
    syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e  %-8s: %-12.4e\n", "nrmc",
                  rvec_maxabs(n, c), "nrmb", rvec_maxabs(m, hl->b), "nrmu",
                  rvec_maxabs(nupp, hl->u));
  }
  double kt = 0.0, tm2 = 0.0, t2 = 0.0, cent = 0.0;
  // Has to be rerun after the iterate is changed, because the scalings and the measures in hl that
  // later steps read belong to the point it was called at.
  auto inititer = [&](int len, double *work) {
    hom_inititer(hl, *count, xf, sf, qa, qb, theta, 1, d1, d2, wz, &kt, &tm2, &t2, cc, h, 1,
                 &cent, len, work);
  };

  if (hl->sptype > 0 && hl->maxiter != 0) {
    /* 9. improvement step */
    double cabs = 0.0;
    for (int k = 0; k < nlow; ++k) cabs += std::fabs(c[vl[k]]);
    // Cost above which the dominance step lifts a slack to sqrt(c_j): ten times the average |c_j|,
    // but at least 10000.
    const double cstar = nlow > 0 ? std::max(10000.0, 10.0 * cabs / nlow) : 10000.0;
    inititer(nrw, rw);
    if (cbfunc) {
      const int r = cbfunc(cbhandle, hl->iter, hl->pobj * hl->objscale, hl->dobj * hl->objscale,
                           kt, hl->pfeas, hl->dfeas, hl->cmpl);
      // Only the return values 5 and 6 stop the method; others are ignored. A stop skips the
      // improvement step but still reaches the closing copies.
      if (r == 5 || r == 6) hl->trmcode = r;
    }
    if (hl->trmcode == 0) {
      hl->iter += 1;
      int cnt1 = 0, cnt2 = 0;
      {
        // Fills part[0, ufirst) from both ends: columns with x_j >= s_j from the front, the rest
        // from the back in reverse order. If a and c of the columns a, b, c, d pass the test, the
        // result is a, c, d, b with cnt1 = 2.
        int back = ufirst;
        for (int k = 0; k < ufirst; ++k) {
          const int j = vl[k];
          if (x[j] >= s[j])
            part[cnt1++] = j;
          else
            part[--back] = j;
        }
        // The same split for bounded columns in part[ufirst, nlow), except that the entries are
        // bound indices k and not column numbers.
        back = nlow;
        for (int k = 0; k < nupp; ++k) {
          const int j = vl[ufirst + k];
          if (x[j] >= s[j])
            part[ufirst + cnt2++] = k;
          else
            part[--back] = k;
        }
      }
      // Needs d1 and d2 from inititer above, and must precede hom_initfree, which solves with this
      // factor.
      hom_numfactor(hl, d1, d2, hl->kktlevel, niw, iw, nrw, rw);
      if (hl->trmcode != 0) return;
      hom_initfree(hl, qa, qb, d1, cc, h, d, g, niw, iw, nrw, rw);

      // These vectors are carved from the front of rw, which the factorization and hom_initfree
      // were free to overwrite until now. The later inititer calls get all of rw again, so no
      // direction may be used after them.
      double *dytau = rw, *dx = dytau + m, *dxu = dx + n, *dy = dxu + nupp, *dyu = dy + m;
      double *ds = dyu + nupp, *dsu = ds + n, *rx = dsu + nupp, *ru = rx + n, *aty = ru + nupp;
      double *ztau = aty + n, *rest = ztau + n;
      const int64_t nrest = nrw - (5 * (int64_t)n + 2 * (int64_t)m + 4 * (int64_t)nupp);
      SYS_ASSERT(hl->errhdl, nrest >= 0);
      double gtau = 0.0;
      // gtau, dytau and ztau are formed once and passed to both searches, so predictor and
      // corrector share this work and the factor.
      hom_formpi(hl, qa, qb, *d, d1, d2, wz, cc, h, g, &gtau, dytau, ztau, niw, iw,
                 (int)nrest, rest);
      rvec_zero(n, aty);
      if (pr > 7)
        syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e  %-8s: %-12.4e\n", "diagg", kt,
                      "pi", gtau * hl->tau, "diagg+pi", gtau / hl->tau + kt);
      double dxf = 0.0, dsf = 0.0, dtau = 0.0, dkappa = 0.0, rf = 0.0;
      double ap = 0.0, ad = 0.0, qq[4];
      // Captures by reference, so the same code measures whichever direction dx, ds and the rest
      // currently hold and overwrites ap and ad.
      auto stepl = [&]() {
        hom_steplp(hl, xf, sf, dtau, qa, qb, dx, &dxf, dxu, ds, &dsf, dsu, dkappa, &qq[0],
                   &qq[1], &qq[2], &qq[3], &ap, &ad);
        if (nfree > 0)
          hom_stepcommon(hl, xf, sf, *count, qa, qb, 0.0, dx, &dxf, dxu, dtau, ds, &dsf, dsu,
                         dkappa, &qq[0], &qq[1], &qq[2], &qq[3], 1.0, 0.0, &ap, &ad);
        if (pr > 7) {
          syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "dtau/tau", dtau / hl->tau,
                        "dkap/kap", dkappa / hl->kappa);
        }
      };
      /* 16. predictor */
      hom_formsearch(hl, 1, 0, hl->cmpl / *count, -1.0, cnt1, cnt2, part, xf, sf, qa, qb, d1,
                     d2, wz, tm2, t2, cc, h, *d, g, kt, nullptr, nullptr, nullptr, 0.0, gtau,
                     dytau, aty, ztau, dx, &dxf, dxu, &dtau, dy, dyu, ds, &dsf, dsu, &dkappa,
                     niw, iw, (int)nrest, rest);
      stepl();
      if (pr > 7) syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "aapmax", ap, "aadmax", ad);
      /* 17.-19. corrector with the second-order terms */
      const double aa = std::min({ap, ad, 1.0});
      // The shorter the predictor's step, the larger the target: with steps 0.8 and 0.9, gamma 0.1
      // and cmpl / count = 2 it is 0.2 * 0.1 * 2 = 0.04. Capping aa at 1 keeps the target from
      // going negative.
      const double mut = (1.0 - aa) * hl->gamma * hl->cmpl / *count;
      double rtk = dtau * dkappa;
      // The predictor's products must be saved now, because the next search overwrites dx, ds, dxu
      // and dsu.
      for (int k = 0; k < nlow; ++k) rx[vl[k]] = dx[vl[k]] * ds[vl[k]];
      for (int k = 0; k < nupp; ++k) ru[k] = dxu[k] * dsu[k];
      if (nfree > 0) {
        const int32_t *fl = vl + nlow;
        // The head term is taken before the two calls below transform the directions in place; the
        // body terms dxf * ds_i + dsf * dx_i use the transformed ones. Losing the originals does
        // no harm, as the corrector search recomputes them.
        rf = dxf * dsf + rvec_idxdot(nfree, dx, ds, fl);
        hom_freewinv(nfree, fl, cc, h, &dxf, dx);
        hom_freew(nfree, fl, cc, h, &dsf, ds);
        for (int i = 0; i < nfree; ++i) rx[fl[i]] = dxf * ds[fl[i]] + dsf * dx[fl[i]];
      }
      hom_formsearch(hl, 1, 1, mut, -1.0, cnt1, cnt2, part, xf, sf, qa, qb, d1, d2, wz, tm2, t2,
                     cc, h, *d, g, kt, rx, &rf, ru, rtk, gtau, dytau, aty, ztau, dx, &dxf,
                     dxu, &dtau, dy, dyu, ds, &dsf, dsu, &dkappa, niw, iw, (int)nrest, rest);
      stepl();
      if (pr > 7) syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e\n", "apmax", ap, "admax", ad);
      /* 20. full step, tau kept positive */
      const double alpha = hl->tau + dtau < hl->tau / 100.0 ? -0.99 * hl->tau / dtau : 1.0;
      if (pr > 7) {
        syspri_printf(nullptr, "%-8s: %-12.4e  %-8s: %-12.4e  %-8s: %-12.4e\n", "gamma",
                      hl->gamma, "eta", -1.0, "alpha", alpha);
        syspri_printf(nullptr, "%-8s: %-12.4e\n", "dtau", dtau);
      }
      hom_updatepoint(hl, xf, sf, dx, &dxf, dxu, dy, dyu, ds, &dsf, dsu, dtau, dkappa, alpha,
                      alpha, alpha, alpha);
      /* 21. back into the interior */
      for (int k = 0; k < nlow; ++k) {
        const int j = vl[k];
        x[j] = std::max(x[j], p);
        s[j] = std::max(s[j], q);
      }
      for (int k = 0; k < nupp; ++k) {
        xu[k] = std::max(xu[k], p);
        su[k] = std::max(su[k], q);
      }
      // The step also moved the free columns' entries, so the heads are raised against the new
      // bodies; a plain floor of p or q could leave them outside the cone.
      if (nfree > 0) {
        *xf = std::max(*xf, conehead(hl, p, x));
        *sf = std::max(*sf, conehead(hl, q, s));
      }
      hl->tau = std::max(hl->tau, 1.0);
      hl->kappa = 1.0;
      inititer(nrw, rw);
      /* 23. type adjustments */
      double v = 8.0 * hl->cmpl / *count;
      if (hl->sptype > 1) {
        // For cmpl = 10000 the floor is 10 for type 4, which lifts both sides, and 100 for types 2
        // and 3, which lift one. Type 1 keeps the value above for the dominance step.
        v = hl->sptype == 4 ? std::pow(hl->cmpl, 0.25) : std::sqrt(hl->cmpl);
        if (hl->sptype == 2 || hl->sptype == 4) {
          for (int k = 0; k < nlow; ++k) {
            const int j = vl[k];
            // Dividing by the column's largest coefficient keeps a floored x_j from adding more
            // than v to any row: v = 100 and a coefficient of 50 give a floor of 2.
            x[j] = std::max(x[j], v / std::max(1.0, spmat_vecmaxabs(hl->acol, j)));
          }
          if (nfree > 0) *xf = std::max(*xf, conehead(hl, v, x));
          for (int k = 0; k < nupp; ++k) xu[k] = std::max(xu[k], v);
        }
        if (hl->sptype == 3 || hl->sptype == 4) {
          for (int k = 0; k < nlow; ++k) s[vl[k]] = std::max(s[vl[k]], v);
          for (int k = 0; k < nupp; ++k) su[k] = std::max(su[k], v);
        }
        inititer(nrw, rw);
      }
      /* 24. dominance */
      const double P2 = std::sqrt(hl->pfss), D2 = std::sqrt(hl->dfss);
      bool changed = false;
      // pfss and dfss are compared through their square roots, and a side dominates at 1000 times
      // the other. Two zeros also satisfy this first test, so the dual is raised then too.
      if (P2 >= 1000.0 * D2) {
        if (pr > 6) syspri_printf(nullptr, "Increase the dual to %e\n", v);
        for (int k = 0; k < nlow; ++k) s[vl[k]] = std::max(s[vl[k]], v);
        for (int k = 0; k < nupp; ++k) su[k] = std::max(su[k], v);
        if (nfree > 0) *sf = std::max(*sf, conehead(hl, v, s));
        changed = true;
      } else if (D2 >= 1000.0 * P2) {
        if (pr > 6)
          syspri_printf(nullptr,
                        "Increase the dual slacks because of large dual infeasibility\n");
        for (int k = 0; k < nlow; ++k) {
          const int j = vl[k];
          // A cost of 40000 above the threshold asks for a slack of at least 200; the floor of 10
          // q below applies to all these columns regardless.
          if (c[j] > cstar) s[j] = std::max(s[j], std::sqrt(c[j]));
          x[j] = std::max(x[j], 10.0 * p);
          s[j] = std::max(s[j], 10.0 * q);
        }
        for (int k = 0; k < nupp; ++k) {
          xu[k] = std::max(xu[k], 10.0 * p);
          su[k] = std::max(su[k], 10.0 * q);
        }
        changed = true;
      }
      if (changed || hl->sptype > 1) inititer(nrw, rw);
    } else {
      inititer(nrw, rw);
    }
  } else {
    inititer(nrw, rw);
  }
  /* 25. closing copies */
  hl->tau0 = hl->tau;
  // cmpl, mu, pfeas and dfeas come from the latest inititer call, so these reference values must
  // be copied after the last change to the point.
  hl->kappa0 = hl->kappa;
  hl->kapovtau = hl->kappa / hl->tau;
  hl->compl0 = hl->cmpl;
  hl->mu0 = hl->mu;
  hl->pfeas0 = hl->pfeas;
  hl->dfeas0 = hl->dfeas;
  if (pr > 4) syspri_printf(nullptr, "%-8s: %-12d\n", "maxncor", hl->maxncor);
  if (pr > 3) syspri_printf(nullptr, "Choose starting point done\n");
}
