/* Step lengths and the complementarity measure of the QC interior point,
 * and the carving of its work blocks. */
#include <algorithm>
#include <cmath>

#include "qcoptdir/qcip.h"

namespace {

// Bump allocator over one block. With a null base, take returns null but still advances used, so
// the same sequence of calls can either measure a block or hand out its pieces.
struct carver {
  double *p;
  int64_t used;
  double *take(int64_t n) {
    double *r = p ? p + used : nullptr;
    used += n;
    return r;
  }
};

/* Lays the arrays out over the three blocks (or only counts with NULL
 * bases). */
void layout(qctask *t, double *b1, double *b2, double *b3, int64_t need[3]) {
  // r0 matches the index ngrp0 + j - nblkcol used for ranged and free columns, and nf the index
  // nqc + j - nblkcol into the group values. ng also counts the kind-1 groups, although their
  // entries are never stepped, so that lgrp and sgrp can be indexed directly by g.
  const int64_t n = t->ncol, m = t->nrow, r0 = t->ngrp0 + t->nrange + t->nfree;
  const int64_t ng = t->ngrp3 + t->ngrp1 + t->ngrp2, k1 = t->ngrp1,
                nf = (int64_t)t->nqc + t->nrange + t->nfree;
  carver c1{b1, 0}, c2{b2, 0}, c3{b3, 0};
  double *x = c1.take(n), *y = c1.take(m), *z = c1.take(n), *rp = c1.take(m);
  double *dx = c1.take(n), *dy = c1.take(m), *dz = c1.take(n);
  double *wupp = c1.take(r0), *dwupp = c1.take(r0), *vgrp = c1.take(k1), *dvgrp = c1.take(k1);
  double *lgrp = c1.take(ng), *sgrp = c1.take(ng), *dlgrp = c1.take(ng), *dsgrp = c1.take(ng);
  double *fgrp = c1.take(nf), *hgrp = c1.take(nf);
  double *rr = c1.take(n), *rq = c1.take(r0), *rk = c1.take(k1), *g1 = c1.take(ng),
         *g2 = c1.take(ng);
  double *xprev = c1.take(n), *rpprev = c1.take(m);
  c2.take(n); /* hdiag heads the block */
  double *hinv = c2.take(n);
  double *bx = c3.take(n), *by = c3.take(m), *bz = c3.take(n), *bw = c3.take(r0),
         *bv = c3.take(k1), *bl = c3.take(ng), *bs = c3.take(ng);
  need[0] = c1.used;
  need[1] = c2.used;
  need[2] = c3.used;
  // A counting run stops here, before anything in t is written.
  if (!b1) return;
  t->x = x, t->y = y, t->z = z, t->rp = rp, t->dx = dx, t->dy = dy, t->dz = dz;
  t->wupp = wupp, t->dwupp = dwupp, t->vgrp = vgrp, t->dvgrp = dvgrp;
  t->lgrp = lgrp, t->sgrp = sgrp, t->dlgrp = dlgrp, t->dsgrp = dsgrp;
  t->fgrp = fgrp, t->hgrp = hgrp;
  t->rhsr = rr, t->rhsq = rq, t->rhsk = rk, t->rhsg1 = g1, t->rhsg2 = g2;
  t->xprev = xprev, t->rpprev = rpprev;
  t->hinv = hinv;
  t->bx = bx, t->by = by, t->bz = bz, t->bwupp = bw, t->bvgrp = bv, t->blgrp = bl, t->bsgrp = bs;
}

}  // namespace

// The const_cast holds because null bases make layout return before it assigns a pointer.
void qcip_worksizes(const qctask *t, int64_t need[3]) {
  layout(const_cast<qctask *>(t), nullptr, nullptr, nullptr, need);
}

// Needs the group and column counts of t to be final, since they fix every offset. On return 1 no
// pointer has been changed, but need holds the required sizes.
int qcip_carve(qctask *t, int64_t need[3]) {
  qcip_worksizes(t, need);
  if (!t->wblk1 || !t->hdiag || t->lwblk1 < need[0] || t->lwblk2 < need[1]) return 1;
  // The third block is optional: if it is absent or too short, its seven pointers end up null and
  // the call still succeeds.
  double *b3 = t->wblk3 && t->lwblk3 >= need[2] ? t->wblk3 : nullptr;
  double scratch = 0.0;
  layout(t, t->wblk1, t->hdiag, b3 ? b3 : &scratch, need);
  if (!b3) t->bx = t->by = t->bz = t->bwupp = t->bvgrp = t->blgrp = t->bsgrp = nullptr;
  return 0;
}

// Largest a, at most 100, that keeps v + a·d nonnegative: v = 1 with d = -0.5 gives 2. Entries of
// d in [-tol, 0) do not limit the step; they are set to zero in the caller's array.
double qcip_ratiotest(int n, const double *v, double *d, double tol) {
  double a = 100.0;
  for (int i = 0; i < n; ++i) {
    if (d[i] < -tol)
      a = std::min(a, -v[i] / d[i]);
    else if (d[i] < 0.0)
      d[i] = 0.0;
  }
  return a;
}


// Along the step each cone value is a quadratic a·r² + b·r + fg, and the step ends at its first
// positive root. fv must therefore hold the values at v itself. Null grp and dupp select the
// primal cones, otherwise the dual ones; c divides the squared norm of kind-3 groups. Tiny entries
// of dv and dupp may be zeroed.
double qcip_steplen(const qctask *t, const double *v, const double *upp, const double *grp,
                    const double *fv, double *dv, double *dupp, double *dgrp, double tol,
                    int freeflag, double fac, double c) {
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  const double eps = tol;
  double al = 100.0;
  auto use = [&](double r) {
    if (r < al) al = r;
  };
  for (int g = 0; g < t->nqc; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
    const double fg = fv[g];
    if (g < g1) {
      const int u = e - 2, w = e - 1;
      const double a = dv[u] * dv[w] - qcip_sumsq(dv, f, u) / c;
      const double b = (v[u] * dv[w] + v[w] * dv[u]) - 2.0 * qcip_dot(v, dv, f, u) / c;
      const double D = b * b - 4.0 * a * fg;
      if (D > 0.0 && std::fabs(a) > 0.0) {
        // For fg > 0 this is the nearest crossing whatever the sign of a. With a = 1, b = -5, fg =
        // 4, D is 9 and r = 1, not the far root 4; with a = -1, b = 0, fg = 4, r = 2.
        const double r = -(std::sqrt(D) + b) / (2.0 * a);
        if (r > 0.0) use(r);
      }
      // The product of the heads is also positive when both are negative, and a = 0 skips the root
      // above, so each head gets its own limit.
      if (dv[u] < 0.0) use(-v[u] / dv[u]);
      if (dv[w] < 0.0) use(-v[w] / dv[w]);
    } else if (g < g2) {
      const int tc = e - 1;
      if (!grp) {
        const double a = -qcip_sumsq(dv, f, tc), b = dv[tc] - 2.0 * qcip_dot(v, dv, f, tc);
        const double D = b * b - 4.0 * a * fg;
        if (D >= 0.0 && std::fabs(a) > 0.0) {
          const double r = -(std::sqrt(D) + b) / (2.0 * a);
          if (r > 0.0) use(r);
        }
      } else {
        const int i = g - g1;
        const double G = grp[i], dG = dgrp[i];
        // Expansion of h = z_t·G - |z_w|²/4, where both z_t and G move.
        const double a = -qcip_sumsq(dv, f, tc) / 4.0 + dv[tc] * dG;
        const double b = -0.5 * qcip_dot(v, dv, f, tc) + G * dv[tc] + v[tc] * dG;
        double D = b * b - 4.0 * a * fg;
        // Rounding can push the D of a double root just below zero, which would otherwise drop
        // that root.
        if (std::fabs(D) < 1.0e-32) D = 0.0;
        if (D >= 0.0 && std::fabs(a) > 0.0) {
          const double r = -(std::sqrt(D) + b) / (2.0 * a);
          if (r >= 0.0) use(r);
        }
        if (dG < 0.0) use(-G / dG);
      }
      if (dv[tc] < 0.0) use(-v[tc] / dv[tc]);
    } else if (g < g0) {
      const int tc = e - 1;
      const double a = dv[tc] * dv[tc] - qcip_sumsq(dv, f, tc);
      const double b = 2.0 * (v[tc] * dv[tc] - qcip_dot(v, dv, f, tc));
      const double D = b * b - 4.0 * a * fg;
      if (D >= 0.0 && std::fabs(a) > 0.0) {
        const double r = -(std::sqrt(D) + b) / (2.0 * a);
        // A group practically on its boundary blocks the step: use can only lower al, so the
        // result is 0.
        if (r >= 0.0 && r < 1.0e-10)
          al = 0.0;
        else if (r >= 1.0e-10)
          use(r);
      }
      if (dv[tc] < -eps) use(-v[tc] / dv[tc]);
    } else {
      const int i = g - g0;
      // p is half the linear coefficient, hence no factors 2 and 4 in D and the root. With U = 2,
      // x = 0, dx = 1: fg = 4, p = 0, q = -1 and r = 2.
      double p = -qcip_dot(v, dv, f, e), q = -qcip_sumsq(dv, f, e);
      if (dupp) {
        const double G = upp[i], dG = dupp[i];
        p += G * dG;
        q += dG * dG;
        if (dG < -eps) use(-G / dG);
      }
      const double D = p * p - fg * q;
      if (D >= 0.0 && std::fabs(q) > 0.0) {
        const double r = -(std::sqrt(D) + p) / q;
        if (r >= 0.0) use(r);
      }
    }
  }
  const int rf = qcip_rfend(t), fr0 = t->nblkcol + t->nrange;
  for (int j = t->nblkcol; j < rf; ++j) {
    const int i = t->ngrp0 + j - t->nblkcol;
    if (!dupp) {
      // The artificial bounds of free columns limit the primal step only on request.
      if (j >= fr0 && !freeflag) continue;
      const double U = upp[i];
      if (dv[j] > eps)
        use((U - v[j]) / dv[j]);
      else if (dv[j] < -eps)
        use(-(v[j] + U) / dv[j]);
      else
        dv[j] = 0.0;
    } else {
      const double G = upp[i], dG = dupp[i], fj = fv[t->nqc + j - t->nblkcol];
      const double p = G * dG - v[j] * dv[j], q = dG * dG - dv[j] * dv[j];
      const double D = p * p - fj * q;
      if (D >= 0.0 && std::fabs(q) > 0.0) {
        const double r = -(std::sqrt(D) + p) / q;
        if (r >= 0.0) use(r);
      } else if (std::fabs(q) <= eps * eps && p < -eps) {
        // Without a quadratic term the value is fj + 2p·r, which reaches zero here: fj = 4, p = -1
        // gives 2.
        use(-fj / (2.0 * p));
      }
      if (dG < -eps)
        use(-G / dG);
      else if (dG < 0.0)
        dupp[i] = 0.0;
    }
  }
  for (int j = rf; j < t->ncol; ++j) {
    if (dv[j] < -eps)
      use(-v[j] / dv[j]);
    else if (dv[j] < 0.0)
      dv[j] = 0.0;
  }
  // fac scales the distance to the boundary; if nothing blocks, the result is 100·fac.
  return std::max(al - 1.0e-16, 0.0) * fac;
}

double qcip_measure(const qctask *t, const double *x, const double *z, const double *wupp,
                    const double *vgrp, const double *sgrp, const double *lgrp,
                    const double *dx, const double *dz, const double *dwupp,
                    const double *dvgrp, const double *dsgrp, const double *dlgrp, double ap,
                    double ad, double as, double al, int nearfeas) {
  // Null dx measures the current point; otherwise the trial point is evaluated on the fly and no
  // array is changed.
  const bool dir = dx != nullptr;
  auto X = [&](int j) { return dir ? x[j] + ap * dx[j] : x[j]; };
  auto Z = [&](int j) { return dir ? z[j] + ad * dz[j] : z[j]; };
  auto XZ = [&](int c0, int c1) {
    double s = 0.0;
    for (int j = c0; j < c1; ++j) s += X(j) * Z(j);
    return s;
  };
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  double sum = 0.0;
  for (int i = 0; i < t->ngrp0 + t->nrange; ++i)
    sum += t->ubnd[i] * (dir ? wupp[i] + ad * dwupp[i] : wupp[i]);
  const int fr0 = t->nblkcol + t->nrange, rf = qcip_rfend(t);
  // Beyond |x| = 10 only |z| counts, so a large free column cannot dominate: x = 1000, z = 1e-6
  // adds 1e-6, not 1e-3. The switch looks at the current x, even for a trial point.
  for (int j = fr0; j < rf; ++j) sum += std::fabs(x[j]) > 10.0 ? std::fabs(Z(j)) : std::fabs(X(j) * Z(j));
  const int c0 = t->ngrp0 > 0 ? t->qcblkfirst[g0] : t->nblkcol;
  sum += XZ(c0, fr0) + XZ(rf, t->ncol);
  for (int g = 0; g < g0; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
    if (g >= g1 && g < g2) {
      const int i = g - g1;
      // x_t >= |x_w|² is a rotated cone whose second head is the constant 1, so its dual partner
      // vgrp enters with factor 1.
      sum += XZ(f, e) + (dir ? vgrp[i] + ad * dvgrp[i] : vgrp[i]);
    } else if (nearfeas && (g < g1 || qcip_ina(t, e - 1))) {
      const double l = dir ? lgrp[g] + al * dlgrp[g] : lgrp[g];
      const double s = dir ? sgrp[g] + as * dsgrp[g] : sgrp[g];
      // The multiplier times the slack stands in for x·z in these groups.
      sum += l * s;
    } else {
      sum += XZ(f, e);
    }
  }
  // This is the plain sum, not divided by the number of cones.
  return sum;
}
