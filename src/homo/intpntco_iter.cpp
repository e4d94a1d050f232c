/* Evaluation of an iterate of the conic iterations: interiority, the
 * Nesterov–Todd scaling of every cone, the cone vectors of the normal
 * equations, centrality, objectives, residuals and gaps.
 *
 * Per cone with x'Jx = xqx > 0 and s'Js = sqs > 0:
 *   theta = (sqs/xqx)^(1/4),  w = theta·x + J s/theta (heads exchanged on a
 *   rotated cone), gamma = x's + sqrt(xqx·sqs) = w'Jw/2,
 * and the block of the normal equations on the cone's non-fixed members N is
 * the inverse of the principal block of theta²(2 J w̄ w̄'J - J), w̄ = w/√(2γ):
 *   r (-J_N + w_N w_N' / ((A - B) - γ))  with r = sqrt(xqx/sqs),
 * A the head part and B the member part of w_N'J_N w_N (A - B = 0 drops out
 * as 1/γ when nothing is fixed).  It is carried as diag(d2) plus the vector
 * w_N in ht with coefficient htcoef, and on a rotated cone the head terms of
 * -r J in ht2coef (hthead and ht2 hold the unit head vectors).  A rotated
 * cone with its first head fixed keeps the other head p and the members M:
 *   r [[g/a², w_M'/a], [w_M/a, I]],  a = w of the fixed head, g = B + γ,
 * carried as d2_p = g r/a², the ht2 vector w_M with coefficient r/a and
 * d2 = r on M. */
#include <algorithm>
#include <cmath>

#include "cpub/rvector.h"
#include "cpub/syspri.h"
#include "homo/intpntco.h"

namespace {

constexpr const char *kProc = "intpnt_inititer";

/* not > 0, NaN included */
bool iter_notpos(double v) { return !(v > 0.0); }

}  // namespace

void intpnt_inititer(const intpntpar *par, intpntdat *dat, intpntinf *inf, double degree,
                     double *xqx, double *sqs, double *xfr, double *sfr, double *xqxfr,
                     double *sqsfr, double *thetafr, int /*one*/, double *d1, double *d2,
                     double *d3, double *kaptau, double *conegam, double *wvec, int resflag,
                     double *lpval, int *hit, int lwork, double *work) {
  const int m = dat->numcon, n = dat->numvar;
  const int nblo = dat->numblo, nbup = dat->numbup, nbfr = dat->numbfr, nbfx = dat->numbfx;
  const int nc = dat->numcone, nq = dat->numqcone;
  const int fch = n - nbfx;
  const int32_t *bset = dat->bset, *sub = dat->conesub;
  const double *x = dat->x, *s = dat->s, *xu = dat->xu, *su = dat->su;
  errhdl *eh = dat->errhdl;

  *hit = 0;
  for (int p = 0; p < nblo; ++p) {
    const int j = bset[p];
    d1[j] = s[j] / x[j];
    d2[j] = x[j] / s[j];
    if (iter_notpos(x[j]) || iter_notpos(s[j]) || iter_notpos(d1[j])) {
      if (par->debuglvl != 0) syspri_printf(nullptr, "\nj=%d  s[j]=%e  x[j]=%e", j, s[j], x[j]);
      *hit = 1;
    }
  }
  for (int i = 0; i < nbup; ++i) {
    const int j = bset[nblo - nbup + i];
    d3[i] = su[i] / xu[i];
    if (iter_notpos(xu[i]) || iter_notpos(su[i]) || iter_notpos(d3[i])) *hit = 1;
    d1[j] += d3[i];
    d2[j] = (xu[i] * x[j]) / (xu[i] * s[j] + x[j] * su[i]);
  }

  const int fpos = nbfx + dat->numconevar;
  const int32_t *fr = bset + nblo;
  if (nbfr == 0) {
    *xqxfr = *sqsfr = 0.0;
  } else {
    double xx = 0.0, ss = 0.0, xs = 0.0;
    for (int i = 0; i < nbfr; ++i) {
      const int j = fr[i];
      xx += x[j] * x[j], ss += s[j] * s[j], xs += x[j] * s[j];
    }
    *xqxfr = *xfr * *xfr - xx;
    *sqsfr = *sfr * *sfr - ss;
    /* a head not above the norm of its members is outside the cone */
    if (iter_notpos(*xfr) || iter_notpos(*sfr) || iter_notpos(*xqxfr) || iter_notpos(*sqsfr))
      *hit = 1;
    const double r = std::sqrt(*sqsfr / *xqxfr);
    *thetafr = std::sqrt(r);
    conegam[nc] = *xfr * *sfr + xs + std::sqrt(*xqxfr * *sqsfr);
    wvec[fpos] = *sfr / *thetafr + *xfr * *thetafr;
    for (int i = 0; i < nbfr; ++i) {
      const int j = fr[i];
      d1[j] = r;
      d2[j] = 1.0 / r;
      wvec[fpos + 1 + i] = *thetafr * x[j] - s[j] / *thetafr;
    }
  }

  /* cones, until the first one that is not interior */
  for (int k = 0; k < nc && !*hit; ++k) {
    const int b = dat->conebeg[k], e = dat->coneend[k];
    const int rot = k >= nq;
    const int tail = b + (rot ? 2 : 1);
    double xx = 0.0, ss = 0.0, xs = 0.0;
    for (int p = tail; p < e; ++p) {
      const int j = sub[p];
      xx += x[j] * x[j], ss += s[j] * s[j];
    }
    for (int p = b; p < e; ++p) xs += x[sub[p]] * s[sub[p]];
    const int h = sub[b], h2 = rot ? sub[b + 1] : h;
    if (!rot) {
      xqx[k] = x[h] * x[h] - xx;
      sqs[k] = s[h] * s[h] - ss;
    } else {
      xqx[k] = 2.0 * x[h] * x[h2] - xx;
      sqs[k] = 2.0 * s[h] * s[h2] - ss;
    }
    if (iter_notpos(xqx[k]) || iter_notpos(sqs[k]) || iter_notpos(x[h]) || iter_notpos(s[h]) ||
        iter_notpos(x[h2]) || iter_notpos(s[h2])) {
      *hit = 1;
      break;
    }
    const double t1 = std::sqrt(sqs[k] / xqx[k]), t2 = std::sqrt(xqx[k] / sqs[k]);
    const double th = std::sqrt(t1);
    conegam[k] = xs + std::sqrt(xqx[k] * sqs[k]);
    if (!rot) {
      d1[h] = -t1, d2[h] = -t2;
      wvec[b] = s[h] / th + th * x[h];
    } else {
      d1[h] = d2[h] = d1[h2] = d2[h2] = 0.0;
      wvec[b] = x[h] * th + s[h2] / th;
      wvec[b + 1] = x[h2] * th + s[h] / th;
    }
    for (int p = tail; p < e; ++p) {
      const int j = sub[p];
      d1[j] = t1, d2[j] = t2;
      wvec[p] = th * x[j] - s[j] / th;
    }
  }

  if (!*hit) {
    const int nlow = nc - dat->numsepcone;
    if (nlow > 0 && lwork < n) syserr_workspace(eh, __FILE__, kProc, 0, 1, n, lwork);
    for (int k = 0; k < nlow; ++k)
      for (int p = dat->conebeg[k]; p < dat->coneend[k]; ++p) work[sub[p]] = wvec[p];
    int c = 0;
    for (int k = 0; k < nlow; ++k) {
      const int b = dat->conebeg[k], e = dat->coneend[k];
      const int rot = k >= nq;
      const int tail = b + (rot ? 2 : 1);
      const int f1 = sub[b] >= fch, f2 = rot && sub[b + 1] >= fch;
      double A = 0.0, B = 0.0;
      int anyfix = f1 || f2;
      if (!rot)
        A = f1 ? 0.0 : wvec[b] * wvec[b];
      else
        A = (!f1 && !f2) ? 2.0 * wvec[b] * wvec[b + 1]
                         : (f1 && !f2 ? -wvec[b] * wvec[b] : -wvec[b + 1] * wvec[b + 1]);
      for (int p = tail; p < e; ++p) {
        if (sub[p] >= fch)
          anyfix = 1;
        else
          B += wvec[p] * wvec[p];
      }
      const double r = std::sqrt(xqx[k] / sqs[k]);
      if (!rot || (!f1 && !f2)) {
        dat->htcoef[c] = anyfix ? r / ((A - B) - conegam[k]) : r / conegam[k];
        if (rot) dat->ht2coef[k - nq] = r;
        spmat *ht = dat->ht;
        int q = ht->ptrb[c];
        for (int p = b; p < e; ++p) {
          const int j = sub[p];
          if (j >= fch) {
            d1[j] = d2[j] = 1.0;
          } else {
            if (q < ht->ptre[c]) ht->val[q] = work[j];
            ++q;
          }
        }
        syserr_assert(eh, __FILE__, kProc, __LINE__, q == ht->ptre[c]);
        ++c;
      } else {
        /* the entry moved the fixed head first */
        const int pf = sub[b], ph = sub[b + 1];
        const double aw = wvec[b], g = B + conegam[k];
        d1[ph] = std::sqrt(sqs[k] / xqx[k]) * aw * aw / g;
        d2[ph] = g * r / (aw * aw);
        d1[pf] = d2[pf] = 1.0;
        const int v = k - nq;
        dat->ht2coef[v] = r / aw;
        spmat *ht2 = dat->ht2;
        int q = ht2->ptrb[v], l = 0;
        for (int p = tail; p < e; ++p) {
          const int j = sub[p];
          if (j >= fch) {
            d1[j] = d2[j] = 1.0;
          } else {
            if (q < ht2->ptre[v]) ht2->val[q] = work[j];
            ++q, ++l;
          }
        }
        if (q != ht2->ptre[v])
          sys_fatal(eh, __FILE__, kProc, __LINE__, "l: %d  nz: %d", l,
                    ht2->ptre[v] - ht2->ptrb[v]);
      }
    }
    for (int k = nlow; k < nc; ++k) {
      const int b = dat->conebeg[k];
      d1[sub[b]] = d2[sub[b]] = d1[sub[b + 1]] = d2[sub[b + 1]] = 1.0;
    }
    *kaptau = dat->kappa / dat->tau;
  }

  if (dat->ht && !spmat_transpose(dat->ht, nullptr, 0, 1, &dat->htt))
    sys_fatal(eh, __FILE__, kProc, __LINE__, "Transpose ht");

  const double tau = dat->tau, kappa = dat->kappa;
  double pmin = 0.0;
  if (!*hit) {
    pmin = tau * kappa;
    for (int p = 0; p < nblo; ++p) pmin = std::min(pmin, x[bset[p]] * s[bset[p]]);
    for (int i = 0; i < nbup; ++i) pmin = std::min(pmin, xu[i] * su[i]);
    if (nbfr > 0) {
      double xs = *xfr * *sfr;
      for (int i = 0; i < nbfr; ++i) xs += x[fr[i]] * s[fr[i]];
      pmin = std::min(pmin, *xqxfr * *sqsfr / xs);
    }
    for (int k = 0; k < nc; ++k) {
      double xs = 0.0;
      for (int p = dat->conebeg[k]; p < dat->coneend[k]; ++p) xs += x[sub[p]] * s[sub[p]];
      pmin = std::min(pmin, xqx[k] * sqs[k] / xs);
    }
  }

  inf->cx = rvec_dot(n, dat->c, x);
  inf->by = rvec_dot(m, dat->b, dat->y) + rvec_dot(nbup + nbfx, dat->bnd, dat->yu);

  if (resflag) {
    syserr_assert(eh, __FILE__, kProc, __LINE__, lwork >= std::max(nbup + m + nbfx, n));
    /* primal rows, then the bound rows */
    double *rp = work;
    rvec_zero(m, rp);
    spmat_mulvec(0, 1.0, dat->a, dat->at, x, 1.0, rp);
    rvec_axpy(m, -tau, dat->b, rp);
    double pf = rvec_maxabs(m, rp);
    for (int i = 0; i < nbup; ++i) {
      const int j = bset[nblo - nbup + i];
      pf = std::max(pf, std::fabs(x[j] + xu[i] - tau * dat->bnd[i]));
    }
    for (int k = 0; k < nbfx; ++k) {
      const int j = bset[n - nbfx + k];
      pf = std::max(pf, std::fabs(x[j] - tau * dat->bnd[nbup + k]));
    }
    inf->pfeas = pf;
    double *rd = work;
    rvec_zero(n, rd);
    spmat_mulvec(1, 1.0, dat->a, dat->at, dat->y, 1.0, rd);
    for (int j = 0; j < n; ++j) rd[j] += s[j] - tau * dat->c[j];
    for (int i = 0; i < nbup; ++i) rd[bset[nblo - nbup + i]] += dat->yu[i];
    for (int k = 0; k < nbfx; ++k) rd[bset[n - nbfx + k]] += dat->yu[nbup + k];
    double df = std::max(rvec_maxabs(n, rd), std::fabs(*sfr));
    for (int i = 0; i < nbup; ++i) df = std::max(df, std::fabs(su[i] + dat->yu[i]));
    inf->dfeas = df;
    inf->gfeas = std::fabs(inf->by - inf->cx - kappa);
  }

  const double os = par->objscale;
  inf->pobj = (inf->cx / tau + dat->cfix) * os;
  inf->dobj = os * (dat->cfix + inf->by / tau);
  inf->cgap = rvec_dot(n, x, s) + *xfr * *sfr + rvec_dot(nbup, xu, su) + tau * kappa;
  const double dgap = std::fabs(inf->pobj - inf->dobj);
  inf->relgap2 = std::min(inf->cgap / (tau * tau), dgap) / (std::fabs(inf->dobj) + 1.0);
  inf->relgap = dgap / (std::fabs(inf->dobj) + 1.0);
  inf->kapdivtau = kappa / tau;
  if (inf->iter == 0) {
    inf->tau0 = tau;
    inf->kappa0 = kappa;
    inf->cgap0 = inf->cgap;
  }
  inf->rpfeas = inf->pfeas * inf->pfeasfac;
  inf->rdfeas = inf->dfeas * inf->dfeasfac;
  inf->rgfeas = inf->gfeas * inf->gfeasfac;
  *lpval = *hit ? 0.0 : degree * pmin / inf->cgap;
}
