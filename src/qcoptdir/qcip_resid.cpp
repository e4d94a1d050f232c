/* Residual figures, interior corrections with the objectives, artificial
 * bounds of the free columns, the interior start, the final clean-up, the
 * step and the cap of the group slacks of the QC interior point. */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "qcoptdir/qcip.h"

namespace {

inline double nrm2(int n, const double *v) { return std::sqrt(qcip_sumsq(v, 0, n)); }

/* The dual value h = z_t·v − ‖z_w‖²/4 of a kind-1 group near the optimum is
 * the difference of two terms that need not be small (the objective's
 * group of a problem with a large constant: both 1.4e4), so its computed
 * value is only good to a few units in the last place of those terms, and
 * v itself cannot place the point closer to the cone's boundary than its
 * own last place.  A value h ≤ 0 within that error says nothing about the
 * point being outside: v moves up by a few units in its last place so that
 * h is positive, instead of the correction that restarts a converged run
 * (v times 100).  rr is the computed h − z_t·v.  Taken for a head outside
 * A only: with the head in A the written correction (v times 10) is what
 * ends some runs that stall otherwise (objective rows of Maros files). */
void kindoneroundedin(double zt, double &v, double &h, double rr) {
  const double rho = 4.0 * DBL_EPSILON * (std::fabs(zt * v) + std::fabs(rr));
  if (h > 0.0 || h < -rho || zt <= 0.0) return;
  v += (rho - h) / zt;
  h = zt * v + rr;
}

}  // namespace

void qcip_residuals(qctask *t, const double *x, double *rp, const double *y, double *z,
                    double *rd, double *pfeas, double *prowmax, double *dfeas, int pflag,
                    int dflag) {
  const int m = t->nrow, n = t->ncol;
  const spmat *A = t->a;
  if (pflag) {
    for (int i = 0; i < m; ++i) rp[i] = t->b[i];
    for (int j = 0; j < n; ++j)
      for (int e = A->ptrb[j]; e < A->ptre[j]; ++e) rp[A->sub[e]] -= A->val[e] * x[j];
    *pfeas = nrm2(m, rp) / std::max(t->nrmb + 1.0, std::sqrt(nrm2(n, x)) + 1.0);
    double mx = 0.0;
    for (int i = 0; i < m; ++i) mx = std::max(mx, std::fabs(rp[i]) / (std::fabs(t->b[i]) + 1.0));
    *prowmax = mx;
  }
  if (!dflag) return;
  const double zold = nrm2(n, z);
  const int fr0 = t->nblkcol + t->nrange, rf = qcip_rfend(t);
  double *v = rd ? rd : z;
  for (int j = 0; j < n; ++j) {
    double s = t->c[j];
    for (int e = A->ptrb[j]; e < A->ptre[j]; ++e) s -= A->val[e] * y[A->sub[e]];
    v[j] = s;
  }
  const double F = qcip_sumsq(v, fr0, rf);
  if (!rd) {
    t->dfreeres = *dfeas = std::sqrt(F) / std::max(t->nrmc + 1.0, std::min(zold, (double)n) + 1.0);
    return;
  }
  const int c0 = t->ngrp0 > 0 ? t->qcblkfirst[qcip_g0(t)] : t->nblkcol;
  for (int j = c0; j < rf; ++j) z[j] = rd[j];
  for (int j = rf; j < n; ++j)
    if (rd[j] >= z[j] || (rd[j] > 0.01 && std::fabs(x[j] - rd[j]) < 1.0e-12)) z[j] = rd[j];
  for (int j = 0; j < n; ++j) rd[j] -= z[j];
  t->dfreeres = std::sqrt(F) / std::max(t->nrmc + 1.0, std::min(zold, (double)n) + 1.0);
  *dfeas = std::sqrt(qcip_sumsq(rd, 0, n) + F) /
           std::max(t->nrmc + 1.0, std::min(zold, std::sqrt((double)n)) + 1.0);
}

void qcip_keepinterior(qctask *t) {
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  double *x = t->x, *z = t->z, *fg = t->fgrp, *hg = t->hgrp;
  const double *c = t->c;
  const double m = t->mu, gg = std::min(t->relgap, 1.0);
  auto push = [m](double r) {
    return std::max(m + std::sqrt(m * m + std::fabs(r)), 2.0 * std::sqrt(std::fabs(r)));
  };
  qcip_groupvals(t, fg, x, t->ubnd, nullptr, 1.0);
  qcip_groupvals(t, hg, z, t->wupp, t->vgrp, 4.0);
  double ps = 0.0, ds = 0.0;
  int nc = 0;
  for (int g = 0; g < t->nqc; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
    if (g < g1) {
      const int u = e - 2, v = e - 1;
      const bool vin = qcip_ina(t, v);
      const double r = fg[g] - x[u] * x[v];
      if (!vin && fg[g] < gg * 1.0e-8) {
        x[v] = std::max(gg * 1.0e-6, 100.0 * std::fabs(r)) / x[u];
        fg[g] = x[u] * x[v] + r;
        ++nc;
      }
      if (fg[g] < 1.0e-30) {
        if (!vin)
          x[v] = std::max(1.0e-12, 10.0 * std::fabs(r)) / x[u];
        else
          x[u] = x[v] = push(r);
        fg[g] = x[u] * x[v] + r;
        ++nc;
      }
      if (!vin) ps += (-fg[g] / x[u]) * c[v];
      if (hg[g] < 1.0e-30) {
        const double rr = hg[g] - z[u] * z[v];
        if (!vin && z[v] != 0.0)
          z[u] = std::max(100.0 * std::fabs(rr) / z[v], 1.0e-10);
        else
          z[u] = z[v] = push(rr);
        hg[g] = z[u] * z[v] + rr;
        ++nc;
      }
    } else if (g < g2) {
      const int tc = e - 1, i = g - g1;
      const double r = fg[g] - x[tc], rr = hg[g] - z[tc] * t->vgrp[i];
      if (!qcip_ina(t, tc)) {
        if ((fg[g] < gg * 1.0e-10 && t->relgap > 1.0e-7) || fg[g] < 1.0e-30) {
          x[tc] = t->pfeas >= t->tolpfeas ? std::max({x[tc], gg * 1.0e-8, 100.0 * std::fabs(r)})
                                          : std::max(x[tc], gg * 1.0e-8 + std::fabs(r));
          fg[g] = x[tc] + r;
          ++nc;
        }
        ps += -c[tc] * (r + x[tc]);
        if (c[tc] > 0.0) ds += std::fabs(rr) / c[tc];
        kindoneroundedin(z[tc], t->vgrp[i], hg[g], rr);  // not a correction
        if ((hg[g] < gg * 1.0e-8 && t->relgap > 1.0e-6) || hg[g] < 1.0e-30) {
          t->vgrp[i] = std::max(gg * 1.0e-6, 100.0 * std::fabs(rr)) / z[tc];
          hg[g] = z[tc] * t->vgrp[i] + rr;
          ++nc;
        }
      } else {
        if (fg[g] < 1.0e-30) {
          /* x_t is linear against ||w||² = -r: push(r) alone can leave it
           * outside, and push(r) on top of ||w||² is a step of 2||w|| in
           * units of ||w||².  A value below 1e-30 is the rounding of
           * x_t - ||w||², so the head goes just above that level (or to mu):
           * with ||w||² = 1.4e4 and mu = 1e-9 the step of 2||w|| = 240 put
           * the primal residual from 1e-10 to 4e-3 and the run never came
           * back to its gap. */
          x[tc] = std::fabs(r) + std::max(m, 1.0e-10 * std::fabs(r));
          fg[g] = x[tc] + r;
          ++nc;
        }
        if (hg[g] < 1.0e-30) {
          t->vgrp[i] = std::max(m, 10.0 * std::fabs(rr) / z[tc]);
          hg[g] = z[tc] * t->vgrp[i] + rr;
          ++nc;
        }
        ds += std::fabs(rr) / z[tc];
      }
    } else if (g < g0) {
      const int tc = e - 1;
      const double r = fg[g] - x[tc] * x[tc];
      if (!qcip_ina(t, tc)) {
        if (z[tc] != c[tc]) std::printf("\n j=%u fault hej zj=%e objj=%e ", tc, z[tc], c[tc]);
        if (fg[g] < gg * 1.0e-10 || fg[g] < 1.0e-30) {
          x[tc] = std::max({gg * 1.0e-8, 100.0 * std::sqrt(std::fabs(r)), 1.0e-6});
          fg[g] = x[tc] * x[tc] + r;
          ++nc;
        }
        ps += (std::sqrt(x[tc] * x[tc] - fg[g]) - x[tc]) * c[tc];
      } else {
        if (fg[g] < 1.0e-24) {
          x[tc] = push(r);
          fg[g] = x[tc] * x[tc] + r;
          ++nc;
        }
        if (hg[g] < 1.0e-24) {
          const double rr = hg[g] - z[tc] * z[tc];
          z[tc] = push(rr);
          hg[g] = z[tc] * z[tc] + rr;
          ++nc;
        }
      }
    } else {
      const int i = g - g0;
      if (fg[g] < 1.0e-30) {
        fg[g] = 1.0e-16;
        ++nc;
      }
      const double r = hg[g] - t->wupp[i] * t->wupp[i];
      if (hg[g] < 1.0e-30) {
        t->wupp[i] = std::max(1.0e-14, 10.0 * std::sqrt(std::fabs(r)));
        hg[g] = t->wupp[i] * t->wupp[i] + r;
        ++nc;
      }
      ds += std::sqrt(std::fabs(hg[g] - t->wupp[i] * t->wupp[i])) * t->ubnd[i];
    }
  }
  /* The block of H of a kind-2 group with its head in A is
   * (λ/s)·(2·ẑẑᵀ − s·J) with ẑ = (z_t, −z_w), J = diag(1, −I); that of a
   * kind-3 group is (λ/s)·(qqᵀ + s·K) with q = (−z_w/2, z_v, z_u) the
   * gradient of h = z_u·z_v − ‖z_w‖²/4 and K = diag(I/2, [0 −1; −1 0]).
   * Both are positive definite exactly when s < 2h.  On the central path
   * s = h: a kind-2 slack that left [h, 2h) goes back to h, a kind-3 one
   * when it reached 2h or fell below h/100.  A smaller kind-3 slack keeps
   * the block definite, but d = (1 − h/s)·λ + m/s of its right-hand side
   * then grows with h/s and the primal point runs away (u·v to 1e13 with
   * s = h/5000); resetting every s < h stalls more runs than it mends. */
  for (int g = 0; g < g1; ++g)
    if (t->sgrp[g] >= 2.0 * hg[g] || t->sgrp[g] < 0.01 * hg[g]) t->sgrp[g] = hg[g];
  for (int g = g2; g < g0; ++g) {
    if (t->sgrp[g] < 1.0e-15) t->sgrp[g] = 1.0e-12;
    if (qcip_ina(t, t->qcblkfirst[g] + t->qcblksize[g] - 1) &&
        (t->sgrp[g] < hg[g] || t->sgrp[g] >= 2.0 * hg[g]))
      t->sgrp[g] = hg[g];
  }
  const int fr0 = t->nblkcol + t->nrange, rf = qcip_rfend(t);
  for (int j = t->nblkcol; j < rf; ++j) {
    const int i = t->ngrp0 + j - t->nblkcol, k = t->nqc + j - t->nblkcol;
    const double U = t->ubnd[i];
    if (fg[k] < 1.0e-30) {
      if (j < fr0) {
        const double xo = x[j];
        x[j] = (xo <= 0.0 ? -1.0 : 1.0) * 0.9999999999999949 * U;
        fg[k] = std::max(1.0e-20, fg[k] + xo * xo - x[j] * x[j]);
        ++nc;
      } else {
        fg[k] = 1.0e-16;
      }
    }
    const double r = hg[k] - t->wupp[i] * t->wupp[i];
    if (hg[k] < 1.0e-30) {
      t->wupp[i] = std::max(1.0e-10, 10.0 * std::sqrt(std::fabs(r)));
      hg[k] = t->wupp[i] * t->wupp[i] + r;
      ++nc;
    }
    if (j < fr0) ds += std::sqrt(std::fabs(hg[k] - t->wupp[i] * t->wupp[i])) * U;
  }
  for (int j = rf; j < t->ncol; ++j) {
    if (x[j] < 1.0e-20) x[j] = 1.0e-12, ++nc;
    if (z[j] < 1.0e-20) z[j] = 1.0e-12, ++nc;
  }
  t->ncorrect += nc;
  double cx = 0.0, by = 0.0;
  for (int j = 0; j < t->ncol; ++j) cx += c[j] * x[j];
  for (int i = 0; i < t->nrow; ++i) by += t->b[i] * t->y[i];
  t->pobj = cx + ps + t->cfix0;
  t->dobj = by + t->cfix0 - ds;
  t->relgap = std::fabs(t->pobj - t->dobj) / std::max(std::fabs(t->dobj), 1.0);
}

void qcip_freebounds(qctask *t, const double *x) {
  if (t->nfree == 0) return;
  const int fr0 = t->nblkcol + t->nrange, rf = qcip_rfend(t);
  double *U = t->ubnd + t->ngrp0 + t->nrange - fr0; /* U[j] for a free column j */
  double MX = 0.0, MU = 0.0;
  for (int j = fr0; j < rf; ++j) MX = std::max(MX, std::fabs(x[j])), MU = std::max(MU, U[j]);
  const bool k = t->dfreeres >= 10.0 * t->toldfeas;
  const double dr = t->dfreeres, dp = t->dfreeresprev;
  double F = 2.0 * std::sqrt(2.0);
  if ((dr > 1.0 && dr >= dp) || (0.01 < dr && dr > 2.0 * dp)) F = MU < 10.0 ? 10.0 : 8.0;
  const double sg = t->stepgrow;
  if (MU > 1000.0 && F != 10.0) {
    for (int j = fr0; j < rf; ++j) {
      const double a = std::fabs(x[j]);
      if ((U[j] < F * a && U[j] < 1.0e10 && k) || U[j] < 1.01 * a)
        U[j] = std::max(1.1 * U[j], sg * F * a) + 0.5;
      else if (MU < F * MX && a <= MU / 2.0)
        U[j] = std::max(2.0 * sg * F * a + 1.0, 2.0 * U[j]);
      else if (U[j] > 8.0 * std::sqrt(2.0) * a && U[j] > 4.0 && !k && F < 4.0)
        U[j] = U[j] / 2.0;
    }
    return;
  }
  double nb = -1.0;
  if ((MU < F * MX && MU < 1.0e4 && k) || MU < std::sqrt(2.0) * MX)
    nb = std::max(1.1 * MU, sg * F * MX) + 0.5;
  else if ((MU > 8.0 * std::sqrt(2.0) * MX || (MU > 4.0 * std::sqrt(2.0) * MX && k)) && MU > 4.0 &&
           F < 4.0)
    nb = MU / 2.0;
  if (nb < 0.0) return;
  t->freebndmin = nb;
  for (int j = fr0; j < rf; ++j) U[j] = nb;
}

void qcip_startinterior(qctask *t) {
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  double *x = t->x, *z = t->z, *y = t->y, *fg = t->fgrp, *hg = t->hgrp;
  const double *c = t->c, *b = t->b;
  const spmat *A = t->a;
  double MP = 2.0, MD = 2.0, SP = 0.0, SD = 0.0, MDin = 2.0;
  /* phase 1 */
  for (int g = 0; g < t->nqc; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
    const int we = g < g1 ? e - 2 : g < g0 ? e - 1 : e;
    const double nx = std::sqrt(qcip_sumsq(x, f, we)), nz = std::sqrt(qcip_sumsq(z, f, we));
    if (g < g1) {
      const int u = e - 2, v = e - 1;
      fg[g] = -nx * nx;
      hg[g] = -nz * nz / 4.0;
      x[u] = 2.0 * std::max(nx, x[u]);
      x[v] = 2.0 * std::max(nx, x[v]);
      z[u] = 2.0 * std::max(nz, z[u]);
      z[v] = 2.0 * std::max(nz, z[v]);
      MP = std::max(MP, nx), MD = std::max(MD, nz);
      SP += (x[u] + x[v]) / 2.0, SD += (z[u] + z[v]) / 2.0;
    } else if (g < g2) {
      const int tc = e - 1, i = g - g1;
      fg[g] = -nx * nx;
      hg[g] = -nz * nz / 4.0;
      x[tc] = 2.0 * std::max(nx * nx, x[tc]);
      t->vgrp[i] = 2.0 * std::max(nz, t->vgrp[i]);
      MP = std::max(MP, nx), MD = std::max(MD, nz);
      SP += std::sqrt(x[tc]), SD += t->vgrp[i];
    } else if (g < g0) {
      const int tc = e - 1;
      fg[g] = -nx * nx;
      hg[g] = -nz * nz;
      x[tc] = std::max(2.0 * nx, x[tc] * x[tc]);
      z[tc] = std::max(2.0 * nz, z[tc] * z[tc]);
      MP = std::max(MP, nx), MD = std::max(MD, nz);
      SP += x[tc], SD += z[tc];
    } else {
      const int i = g - g0;
      const double U = t->ubnd[i];
      for (int j = f; j < e; ++j)
        if (e - f >= 2 || 10.0 * std::fabs(x[j]) > U) x[j] = 0.0;
      t->wupp[i] = 2.0 * nz;
      MD = std::max(MD, t->wupp[i]);
      SD += t->wupp[i];
    }
  }
  const int fr0 = t->nblkcol + t->nrange, rf = qcip_rfend(t);
  const bool allk0 = t->ngrp0 == t->nqc && t->nbound == 0;
  for (int j = t->nblkcol; j < rf; ++j) {
    const int i = t->ngrp0 + j - t->nblkcol;
    const double U = t->ubnd[i];
    bool test2 = false, pressed = false;
    if (j < fr0) {
      if (4.0 * std::max(std::fabs(x[j]), 1.0) > U) {
        x[j] = 0.0;
        pressed = true;
      } else {
        test2 = true;
      }
    } else {
      test2 = allk0;
    }
    if (test2 && (U < 0.1 || std::fabs(x[j]) < 1.0e-8)) x[j] = 0.0;
    t->wupp[i] = 2.0 * std::fabs(z[j]);
    if (pressed)
      MD = std::max(MD, std::fabs(z[j]));
    else
      MDin = std::max(MDin, std::fabs(z[j]));
    SD += t->wupp[i];
  }
  for (int j = rf; j < t->ncol; ++j) {
    MP = std::max(MP, std::fabs(x[j])), MD = std::max(MD, std::fabs(z[j]));
    SP += std::fabs(x[j]), SD += std::fabs(z[j]);
  }
  /* phase 2 */
  const double N2 = 2.0 * ((double)t->nqc + t->nrange + t->nfree + t->nbound);
  const double LP = std::max(N2 > 0 ? SP / N2 : 0.0, 1.0), LD = std::max(N2 > 0 ? SD / N2 : 0.0, 1.0);
  /* The first solve weighs a ranged or free column by H = 1/U², so its z
   * is U² times its x there.  Where that x lies well inside the range
   * (MDin collects those columns and the free ones) z is a figure of the
   * range rather than a dual that the bound carries.  When it dwarfs
   * every other dual (more than DWARF times MD) it does not set the dual
   * level MD, which would carry it into the start of every group, upper
   * and bounded column (a range of 5e6 over x = 0.6 put the objective
   * group's dual at 1e28, 1e6 times the others, and stalled the run from
   * the first step; elsewhere on the test sets the two levels are within
   * a factor 70).  A kind-1 head in A still takes it: its z_t is a row
   * dual of that same solve, and set below that level its group stalls
   * instead. */
  constexpr double DWARF = 1.0e4;
  const double MDa = std::max(MD, MDin);
  if (MDin <= DWARF * MD) MD = MDa;
  const double MPp = 2.0 * MP, MDp = 2.0 * MD, MDap = 2.0 * MDa;
  const double s3 = std::sqrt((double)t->ngrp3), s2 = std::sqrt((double)t->ngrp2);
  auto ncnt = [A](int j) { return A->ptre[j] - A->ptrb[j]; };
  for (int g = 0; g < g1; ++g) {
    const int e = t->qcblkfirst[g] + t->qcblksize[g], u = e - 2, v = e - 1;
    const int nu = ncnt(u), nv = ncnt(v);
    z[v] = nv == 0 ? c[v] : MDp;
    if (nu == 1 && nv == 0) {
      const int k = A->ptrb[u], r = A->sub[k];
      const double a = A->val[k];
      x[u] = std::max(b[r] / (t->nqc * a), 1.0e-8);
      x[v] = MPp * MPp / x[u];
      z[u] = s3 * MDp * MDp / z[v];
      y[r] = (c[u] - z[u]) / a;
      fg[g] += x[u] * x[v];
      hg[g] += z[u] * z[v];
      t->lgrp[g] = std::sqrt(fg[g] / hg[g]);
      t->sgrp[g] = (s3 + hg[g]) / t->lgrp[g];
      continue;
    }
    x[u] = x[v] = 2.0 * MPp;
    if (nu == 1 && nv == 1 && t->at) {
      const spmat *T = t->at;
      const int ru = A->sub[A->ptrb[u]], rv = A->sub[A->ptrb[v]];
      const int cu = T->ptre[ru] - T->ptrb[ru], cv = T->ptre[rv] - T->ptrb[rv];
      if (cu < cv)
        z[u] = 2.0 * s3 * MDp, z[v] = 2.0 * MDp;
      else if (cv < cu)
        z[v] = 2.0 * s3 * MDp, z[u] = 2.0 * MDp;
      else
        z[v] = std::max(2.0 * s3 * MDp, 2.0 * MDp), z[u] = std::min(2.0 * s3 * MDp, 2.0 * MDp);
    } else {
      z[v] = 2.0 * s3 * MDp;
      z[u] = 2.0 * MDp;
    }
    fg[g] += x[u] * x[v];
    hg[g] += z[u] * z[v];
    t->lgrp[g] = MPp / (s3 * MDp);
    t->sgrp[g] = z[u] * z[v];
  }
  for (int g = g1; g < g2; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g], tc = e - 1, i = g - g1;
    const int nt = ncnt(tc);
    if (nt > 0 || std::fabs(c[tc]) <= 1.0e-10) {
      /* fa = |x_w|².  A group of 1e5 or more is started from its own
       * level 2|x_w| rather than from MP' = 2·MP: MP is the largest |x| of
       * every column, and t >= |w|² squares it, so bounded columns of 2e3
       * beside a group with |w|² = 1.6e6 put t at 8e7 where its optimum is
       * 1.3e5 (an objective moved into a row), and the group's dual cone
       * then cut the dual steps to 4e-3 at once and below 1e-4 after.
       * Smaller groups keep MP': below 1e5 their own level left generated
       * problems short of the optimality check. */
      const double fa = std::fabs(fg[g]);
      if (fa >= 1.0e5 || MPp <= 1.0e4)
        x[tc] = std::max(x[tc], fa >= 1.0e5 ? 16.0 * fa : 4.0 * MPp * MPp);
      else
        x[tc] = std::max(x[tc], fa >= 100.0 ? 4.0e10 : 4.0e8);
      z[tc] = std::max({z[tc], 2.0 * MDap / MPp, t->ngrp1 / 2.0});
      if (nt == 1 && t->at) {
        const int k = A->ptrb[tc], r = A->sub[k];
        const spmat *T = t->at;
        if (T->ptre[r] - T->ptrb[r] == 2) {
          for (int e2 = T->ptrb[r]; e2 < T->ptre[r]; ++e2) {
            const int o = T->sub[e2];
            /* a group column set from the row could leave its cone */
            if (o == tc || o < t->nblkcol) continue;
            double xo = (b[r] - A->val[k] * x[tc]) / T->val[e2];
            if (o >= rf) xo = std::max(xo, 0.0);
            x[o] = xo;
          }
        }
      }
      fg[g] += x[tc];
      t->vgrp[i] += 4.0 * MDap * MDap / z[tc];
    } else {
      x[tc] = std::max(x[tc], 4.0 * LP * LP);
      if (10.0 * LP < MPp && LP < 2.0) x[tc] *= 10.0;
      z[tc] = c[tc];
      t->vgrp[i] = std::max(2.0 * MDp * MDp / z[tc], 1.0);
      const double q = std::sqrt((double)(e - f));
      if (MPp < 100.0 || LP < 100.0 || 100.0 * LP < MPp) x[tc] = std::max(q / z[tc], 1.0) * x[tc];
      t->vgrp[i] = std::max(q * t->vgrp[i], 2.0 * x[tc] * z[tc]);
      fg[g] += x[tc];
      hg[g] += z[tc] * t->vgrp[i];
    }
  }
  int E = 0;
  for (int g = g2; g < g0; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g], tc = e - 1;
    if (!qcip_ina(t, tc)) {
      for (int j = f; j < tc; ++j) z[j] = 0.0;
      z[tc] = c[tc];
      x[tc] = std::fabs(x[tc]) + 2.0 * std::sqrt(std::fabs(fg[g])) + 4.0 * MPp;
      fg[g] += x[tc] * x[tc];
      hg[g] = z[tc] * z[tc];
      t->lgrp[g] = t->sgrp[g] = 0.0;
      E += e - f;
    } else {
      x[tc] += 2.0 * s2 * MPp;
      z[tc] = 2.0 * s2 * MDp;
      fg[g] += x[tc] * x[tc];
      hg[g] += z[tc] * z[tc];
      t->lgrp[g] = 2.0 * std::sqrt(fg[g] / hg[g]);
      t->sgrp[g] = z[tc] * z[tc];
    }
  }
  for (int i = 0; i < t->ngrp0; ++i) t->wupp[i] += 2.0 * MDp;
  for (int j = t->nblkcol; j < rf; ++j) {
    const int i = t->ngrp0 + j - t->nblkcol;
    t->wupp[i] += j < fr0 ? 2.0 * MDp / (t->ubnd[i] - std::fabs(x[j])) : 2.0 * MDp;
  }
  const double P = (MPp + LP) / 2.0, D = std::sqrt(MDp / LP) + LD;
  for (int j = rf; j < t->ncol; ++j) {
    x[j] = std::min(1000.0, std::max(P, std::fabs(x[j])));
    z[j] = std::min(1000.0, std::max({D, z[j], -z[j] / 2.0}));
  }
  if (t->nrow > 0) {
    double *d = t->rwork;
    for (int i = 0; i < t->nrow; ++i) d[i] = b[i];
    for (int j = 0; j < t->ncol; ++j)
      for (int e = A->ptrb[j]; e < A->ptre[j]; ++e) d[A->sub[e]] -= A->val[e] * x[j];
    for (int j = rf; j < t->ncol; ++j) {
      if (ncnt(j) != 1) continue;
      const int k = A->ptrb[j], i = A->sub[k];
      const double a = A->val[k];
      if (std::fabs(d[i]) > 1.0e-6 && d[i] * a > 0.0) x[j] += d[i] / a;
    }
  }
  if (t->ngrp2 > 0 && E > t->nblkcol / 2)
    for (int i = 0; i < t->nrow; ++i) y[i] = 0.0;
}

void qcip_finalduals(qctask *t) {
  const int nu = t->ngrp0 + t->nrange + t->nfree;
  for (int i = 0; i < nu; ++i) t->wupp[i] = 0.0;
  for (int i = 0; i < t->ngrp1; ++i) t->vgrp[i] = 0.0;
  qcip_groupvals(t, t->hgrp, t->z, t->wupp, t->vgrp, 4.0);
}

void qcip_finish(qctask *t) {
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  double *x = t->x, *z = t->z, *fg = t->fgrp, *hg = t->hgrp;
  const spmat *A = t->a;
  qcip_groupvals(t, fg, x, t->ubnd, nullptr, 1.0);
  qcip_groupvals(t, hg, z, t->wupp, t->vgrp, 4.0);
  qcip_residuals(t, x, t->rp, t->y, z, t->rd, &t->pfeas, &t->prowmax, &t->dfeas, 1, 0);
  for (int g = 0; g < g1; ++g) {
    const int e = t->qcblkfirst[g] + t->qcblksize[g], u = e - 2, v = e - 1;
    if (qcip_ina(t, v)) continue;
    if (std::fabs(x[u]) > 1.0e-32) x[v] = (x[u] * x[v] - fg[g]) / x[u];
    const double cv = t->c[v];
    if (cv == 0.0) continue; /* no epigraph cost to read the dual from */
    z[u] = (z[u] * z[v] - 4.0 * hg[g]) / cv;
    z[v] = cv;
  }
  /* A kind-1 t column without entries in A is never lowered by the loop
   * (its cost is counted through ||w||²), so it still holds an interior
   * value: put the group value at 0, as for the other kinds. */
  for (int g = g1; g < g2; ++g) {
    const int tc = t->qcblkfirst[g] + t->qcblksize[g] - 1;
    if (qcip_ina(t, tc)) continue;
    x[tc] -= fg[g];
    fg[g] = 0.0;
  }
  for (int g = g2; g < g0; ++g) {
    const int tc = t->qcblkfirst[g] + t->qcblksize[g] - 1;
    if (qcip_ina(t, tc)) continue;
    x[tc] = std::max(1.0e-16, std::sqrt(std::fabs(fg[g] - x[tc] * x[tc])));
    fg[g] = 0.0;
  }
  for (int g = g0; g < t->nqc; ++g) {
    const int i = g - g0;
    t->wupp[i] = std::sqrt(std::fabs(hg[g] - t->wupp[i] * t->wupp[i]));
  }
  const int rf = qcip_rfend(t);
  for (int j = t->nblkcol; j < rf; ++j)
    t->wupp[t->ngrp0 + j - t->nblkcol] = std::sqrt(std::fabs(hg[t->nqc + j - t->nblkcol]));
  for (int j = t->nblkcol; j < t->ncol; ++j) {
    if (A->ptre[j] - A->ptrb[j] != 1 || std::fabs(t->c[j]) >= t->tolval) continue;
    const int k = A->ptrb[j], r = A->sub[k];
    const double a = A->val[k], xo = x[j];
    double xn = (a * xo + t->rp[r]) / a;
    if (j < rf) {
      const double U = t->ubnd[t->ngrp0 + j - t->nblkcol];
      xn = std::min(U, std::max(-U, xn));
    } else {
      xn = std::max(0.0, xn);
    }
    x[j] = xn;
    t->rp[r] += a * (xo - xn);
  }
}

void qcip_takestep(qctask *t, double ap, double ad, double al, double as) {
  const int n = t->ncol, m = t->nrow;
  for (int j = 0; j < n; ++j) t->x[j] += ap * t->dx[j];
  for (int i = 0; i < m; ++i) t->y[i] += ad * t->dy[i];
  for (int j = 0; j < n; ++j) t->z[j] += ad * t->dz[j];
  const int nr = t->ngrp0 + t->nrange;
  for (int i = 0; i < nr; ++i) t->wupp[i] += ad * t->dwupp[i];
  for (int i = nr; i < nr + t->nfree; ++i) {
    const double d = ad * t->dwupp[i], w = t->wupp[i];
    if (d >= 0.0 || w > 1.0e-11)
      t->wupp[i] += d;
    else if (w > 1.0e-12)
      t->wupp[i] += 0.99 * d;
  }
  for (int i = 0; i < t->ngrp1; ++i) t->vgrp[i] += ad * t->dvgrp[i];
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  for (int g = 0; g < g0; ++g) {
    if (g >= g1 && g < g2) continue;
    if (as > 0.0) t->sgrp[g] += as * t->dsgrp[g];
    if (al > 0.0) t->lgrp[g] += al * t->dlgrp[g];
  }
  double pf, pr, df;
  qcip_residuals(t, t->x, t->rp, t->y, t->z, t->rd, &pf, &pr, &df, 1, 1);
  if (df > 1.0e-8 && t->rd) {
    bool second = false;
    for (int g = g1; g < g2; ++g) {
      const int tc = t->qcblkfirst[g] + t->qcblksize[g] - 1;
      double &r = t->rd[tc];
      if (r > 0.0) {
        t->z[tc] += r;
        r = 0.0;
      } else if (-r > t->tolbnd && -r < t->z[tc] / 10.0) {
        t->vgrp[g - g1] *= t->z[tc] / (t->z[tc] + r);
        t->z[tc] += r;
        r = 0.0;
        second = true;
      }
    }
    if (second) qcip_residuals(t, t->x, t->rp, t->y, t->z, t->rd, &pf, &pr, &df, 1, 1);
  }
  t->pfeas = pf;
  t->prowmax = pr;
  t->dfeas = df;
}

void qcip_capgsl(qctask *t, const double *z, double *sgrp, double S) {
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  for (int g = 0; g < g0; ++g) {
    if (g >= g1 && g < g2) continue;
    const int e = t->qcblkfirst[g] + t->qcblksize[g];
    double ee;
    if (g < g1)
      ee = z[e - 2] * z[e - 1];
    else if (qcip_ina(t, e - 1))
      ee = z[e - 1] * z[e - 1];
    else
      continue;
    if (sgrp[g] > 2.0 * S * ee) sgrp[g] = S * ee;
  }
}
