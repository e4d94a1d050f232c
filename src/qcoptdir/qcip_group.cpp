/* Group algebra of the QC interior point: constraint values, the scaling
 * H of the Newton system, right-hand sides and their reduction, the start
 * values of the group parts. */
#include <cmath>

#include "qcoptdir/qcip.h"


// True if column j lies within the matrix and has entries there. For the kind-2 groups this
// decides, by their last column, which of two sets of formulas is used, so the functions here must
// agree on it.
bool qcip_ina(const qctask *t, int j) {
  return t->a && j < t->a->nvec && t->a->ptre[j] > t->a->ptrb[j];
}

// Computes how far a point lies inside its groups and its ranged or free bounds; a positive value
// means strictly inside. For the ngrp1 groups a null grp selects the primal form and a given grp
// the dual one, and c matters for the first kind alone.
void qcip_groupvals(const qctask *t, double *out, const double *v, const double *upp,
                    const double *grp, double c) {
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  for (int g = 0; g < t->nqc; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
    if (g < g1) {
      // With c = 4 and the columns 2, 1, 3 this is 1 * 3 - 4 / 4 = 2.
      out[g] = v[e - 2] * v[e - 1] - qcip_sumsq(v, f, e - 2) / c;
    } else if (g < g2) {
      const double s = qcip_sumsq(v, f, e - 1);
      out[g] = grp ? v[e - 1] * grp[g - g1] - s / 4.0 : v[e - 1] - s;
    } else if (g < g0) {
      out[g] = v[e - 1] * v[e - 1] - qcip_sumsq(v, f, e - 1);
    } else {
      const double u = upp[g - g0];
      out[g] = u * u - qcip_sumsq(v, f, e);
    }
  }
  const int nu = t->ngrp0;
  for (int j = t->nblkcol; j < qcip_rfend(t); ++j) {
    // The radii of ranged and free columns follow the ngrp0 group radii in upp, while their
    // results follow the nqc group values in out.
    const double u = upp[nu + j - t->nblkcol];
    out[t->nqc + j - t->nblkcol] = u * u - v[j] * v[j];
  }
}

// Stores the coefficients that qcip_applygroup uses, not a plain diagonal for the groups. It reads
// x, z, sgrp, fgrp, ubnd and wupp, so it must run again after a step and before the next
// factorization.
void qcip_formscaling(qctask *t) {
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  const double *x = t->x, *z = t->z;
  double *H = t->hdiag, *Hi = t->hinv;
  for (int g = 0; g < t->nqc; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
    if (g < g1) {
      const int u = e - 2, v = e - 1;
      const double s = t->sgrp[g];
      // H[f] is written first on purpose: in a group of two columns f equals u, and H[u] must win.
      // qcip_applygroup then takes 0 for the missing coefficient.
      H[f] = (z[u] * z[v] - s) / s;
      H[u] = z[v] * z[v] / s;
      H[v] = z[u] * z[u] / s;
    } else if (g < g2) {
      const int tc = e - 1;
      for (int j = f; j < tc; ++j) {
        H[j] = 0.5 / z[tc];
        Hi[j] = 2.0 * z[tc];
      }
      H[tc] = 2.0 * x[tc] - t->fgrp[g];
      Hi[tc] = 1.0 / H[tc];
    } else if (g < g0) {
      const int tc = e - 1;
      if (qcip_ina(t, tc))
        H[tc] = 2.0 * z[tc] * z[tc] - t->sgrp[g];
      else
        H[tc] = 2.0 * x[tc] * qcip_dot(z, x, f, tc) + z[tc] * (2.0 * x[tc] * x[tc] + t->fgrp[g]);
    } else {
      // Holds ||z||² for the whole group in the slot of its first column; the other slots of the
      // group are not set.
      H[f] = qcip_sumsq(z, f, e);
    }
  }
  for (int j = t->nblkcol; j < qcip_rfend(t); ++j) {
    const int i = t->ngrp0 + j - t->nblkcol;
    const double U = t->ubnd[i], w = t->wupp[i];
    // Equals (U² - x²) / (U·w - x·z). With U = 2, x = 1, w = 3 and z = -1 it is 1.5 / 3.5 = 3/7.
    // The denominator must stay positive, which an interior point ensures.
    H[j] = (U - x[j] * x[j] / U) / (w - z[j] * x[j] / U);
    Hi[j] = 1.0 / H[j];
  }
  for (int j = qcip_rfend(t); j < t->ncol; ++j) {
    H[j] = x[j] / z[j];
    Hi[j] = z[j] / x[j];
  }
}

// Multiplies the part of v that belongs to group g by its block of H, in place. The dot products
// and the last entries of v are taken first, because the loops overwrite what they are formed
// from.
void qcip_applygroup(const qctask *t, int g, double *v) {
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  const double *x = t->x, *z = t->z, *H = t->hdiag;
  const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
  if (g < g1) {
    const int u = e - 2, w = e - 1;
    const double lam = t->lgrp[g], s = t->sgrp[g];
    const double H1 = e - f > 2 ? H[f] : 0.0;
    const double S = 0.5 * qcip_dot(v, z, f, u);
    const double vu = v[u], vv = v[w];
    const double q = (S - z[w] * vu - z[u] * vv) / s;
    for (int j = f; j < u; ++j) v[j] = 0.5 * lam * (v[j] + z[j] * q);
    v[u] = lam * (H1 * vv + H[u] * vu - z[w] * S / s);
    v[w] = lam * (H1 * vu + H[w] * vv - z[u] * S / s);
  } else if (g < g2) {
    const int tc = e - 1;
    const double S = qcip_dot(v, x, f, tc), vt = v[tc];
    for (int j = f; j < tc; ++j) v[j] = (0.5 * v[j] + x[j] * vt) / z[tc];
    v[tc] = (S + H[tc] * vt) / z[tc];
  } else if (g < g0) {
    const int tc = e - 1;
    if (qcip_ina(t, tc)) {
      const double lam = t->lgrp[g], s = t->sgrp[g];
      // With s under the floor v is left as it is, which keeps the divisions by s below from
      // blowing up.
      if (s < qcip_kindtwofloor(z[tc])) return;
      const double S = qcip_dot(v, z, f, tc), vt = v[tc];
      for (int j = f; j < tc; ++j) v[j] = lam * (s * v[j] + 2.0 * z[j] * (S - z[tc] * vt)) / s;
      v[tc] = lam * (H[tc] * vt - 2.0 * z[tc] * S) / s;
    } else {
      const double Sx = qcip_dot(v, x, f, tc), Sz = qcip_dot(v, z, f, tc), xt = x[tc];
      for (int j = f; j < tc; ++j)
        v[j] = xt * (v[j] - xt * (Sx * z[j] + Sz * x[j]) / H[tc]) / z[tc];
    }
  } else {
    /* On the central path U·z + W·x = 0 the block inverts the linearised
     * complementarity dx -> (W/U)·(I + 2xx'/f)·dx, f = U² - ||x||²: it is
     * U/W·I + (xz' + zx')/(W² + ||z||²) for any radius U. */
    const double W = t->wupp[g - g0], U = t->ubnd[g - g0];
    const double Sx = qcip_dot(v, x, f, e), Sz = qcip_dot(v, z, f, e);
    // Since hgrp is W² - ||z||², adding 2||z||² gives W² + ||z||²: for W = 5 and ||z||² = 9 it is
    // 18 + 16 = 34.
    const double den = 2.0 * H[f] + t->hgrp[g];
    for (int j = f; j < e; ++j) v[j] = U * v[j] / W + (Sx * z[j] + Sz * x[j]) / den;
  }
}

// Columns behind the groups have a true diagonal, so one product per column is enough. Needs the
// coefficients of qcip_formscaling for the current point.
void qcip_applyh(const qctask *t, double *v) {
  for (int g = 0; g < t->nqc; ++g) qcip_applygroup(t, g, v);
  for (int j = t->nblkcol; j < t->ncol; ++j) v[j] *= t->hdiag[j];
}

// Fills the right-hand sides for complementarity target m in unreduced form: r for the columns, q
// for wupp, k for vgrp, and g1v with t->rhsg2 for the lgrp and sgrp parts. qcip_secondorder may
// add to them before qcip_reducerhs.
void qcip_rhs(qctask *t, double *r, double *q, double *k, double *g1v, double m) {
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  const double *x = t->x, *z = t->z, *H = t->hdiag;
  double *g2v = t->rhsg2;
  for (int j = qcip_rfend(t); j < t->ncol; ++j) r[j] = m - x[j] * z[j];
  for (int j = t->nblkcol; j < qcip_rfend(t); ++j) {
    const int i = t->ngrp0 + j - t->nblkcol;
    // A ranged column aims at U·w + x·z = 2m, so q is the change in w that would reach it with x
    // and z held fixed.
    const double U = t->ubnd[i], w = t->wupp[i], tt = 2.0 * m - z[j] * x[j];
    q[i] = tt / U - w;
    r[j] = (-w * x[j] - z[j] * U) - (tt - U * w) * x[j] / U;
  }
  for (int g = 0; g < t->nqc; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
    if (g < g1) {
      const int u = e - 2, v = e - 1;
      const double lam = t->lgrp[g], s = t->sgrp[g], h = t->hgrp[g];
      // When the slack s equals the group value h, the first term vanishes and d is just m / s.
      const double d = (1.0 - h / s) * lam + m / s;
      for (int j = f; j < u; ++j) r[j] = -0.5 * d * z[j] - x[j];
      r[u] = z[v] * d - x[u];
      r[v] = d * z[u] - x[v];
      g1v[g] = (m - lam * h) / s;
      g2v[g] = m / lam - s;
    } else if (g < g2) {
      const int tc = e - 1;
      const double S = qcip_dot(x, z, f, tc);
      for (int j = f; j < tc; ++j) r[j] = -0.5 * z[j] / z[tc] - x[j];
      r[tc] = (m - S) / z[tc] - H[tc];
      k[g - g1] = t->vgrp[g - g1] - x[tc] * z[tc];
    } else if (g < g0) {
      const int tc = e - 1;
      if (!qcip_ina(t, tc)) {
        const double xt = x[tc], fg = t->fgrp[g];
        const double ee = xt * (2.0 * m * xt / z[tc] - fg) / (2.0 * xt * xt + fg);
        r[tc] = ee;
        for (int j = f; j < tc; ++j) r[j] = -(ee + xt) * z[j] - x[j] * z[tc];
      } else {
        double s = t->sgrp[g];
        const double fl = qcip_kindtwofloor(z[tc]);
        // Lifts a tiny slack by the floor, so that the divisions by s stay bounded.
        if (s < fl) s += fl;
        const double lam = t->lgrp[g], h = t->hgrp[g];
        const double d = (1.0 - h / s) * lam + 2.0 * m / s;
        for (int j = f; j < tc; ++j) r[j] = -d * z[j] - x[j];
        r[tc] = d * z[tc] - x[tc];
        g1v[g] = (2.0 * m - lam * h) / s;
        g2v[g] = 2.0 * m / lam - s;
      }
    } else {
      const int i = g - g0;
      const double w = t->wupp[i], U = t->ubnd[i];
      for (int j = f; j < e; ++j) r[j] = -w * x[j] - U * z[j];
      /* U·W + x'z = 2m with U·z + W·x = 0 means h/W = 2m/U */
      q[i] = 2.0 * m / U - t->hgrp[g] / w;
    }
  }
}

// Adds the products of the previous direction's parts, which the linearised equations leave out.
// It also reads t->dsgrp, so that must belong to the same direction. The kind-2 groups get no such
// terms.
void qcip_secondorder(qctask *t, double *r, double *q, double *k, double *g1v, const double *dx,
                      const double *dz, const double *dwupp, const double *dlgrp,
                      const double *dvgrp) {
  (void)dvgrp;
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  const double *x = t->x, *z = t->z, *H = t->hdiag, *dsgrp = t->dsgrp;
  double *g2v = t->rhsg2;
  for (int g = 0; g < t->nqc; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
    if (g < g1) {
      const int u = e - 2, v = e - 1;
      const double lam = t->lgrp[g], s = t->sgrp[g], dl = dlgrp[g], ds = dsgrp[g];
      // Comes from (s + ds)(lam + dl) = m: the product ds * dl is moved to the right and divided
      // by lam.
      g2v[g] -= ds * dl / lam;
      const double ee = ((0.25 * qcip_sumsq(dz, f, u) - dz[u] * dz[v]) * lam - ds * dl) / s;
      g1v[g] += ee;
      for (int j = f; j < u; ++j) r[j] -= 0.5 * (ee * z[j] + dl * dz[j]);
      r[u] += dl * dz[v] + ee * z[v];
      r[v] += dl * dz[u] + ee * z[u];
    } else if (g < g2) {
      const int tc = e - 1;
      for (int j = f; j < tc; ++j) r[j] += -dz[tc] * dx[j] / z[tc];
      r[tc] += qcip_sumsq(dx, f, tc) - dx[tc] * dz[tc] / z[tc];
      k[g - g1] -= dx[tc] * dz[tc];
    } else if (g >= g0) {
      const int i = g - g0;
      const double w = t->wupp[i], dw = dwupp[i];
      for (int j = f; j < e; ++j) r[j] -= dw * dx[j];
      q[i] += (H[f] * dw * dw / w + w * qcip_sumsq(dz, f, e) - 2.0 * dw * qcip_dot(z, dz, f, e)) / (w * w);
    }
  }
  for (int j = t->nblkcol; j < qcip_rfend(t); ++j) {
    const int i = t->ngrp0 + j - t->nblkcol;
    const double tt = dz[j] * dx[j] / t->ubnd[i];
    r[j] += x[j] * tt - dwupp[i] * dx[j];
    q[i] -= tt;
  }
  // With x = 2, z = 3, m = 1, dx = -1 and dz = 0.5, qcip_rhs gave 1 - 6 = -5, this makes it -4.5,
  // and qcip_reducerhs divides by z to get -1.5.
  for (int j = qcip_rfend(t); j < t->ncol; ++j) r[j] -= dx[j] * dz[j];
}

// Eliminates the wupp part and scales r for the solve, in place, so it must run once per
// right-hand side. The groups before g2, and kind-2 groups whose last column has matrix entries,
// are already in final form.
void qcip_reducerhs(qctask *t, double *r, double *q) {
  const int g2 = qcip_g2(t), g0 = qcip_g0(t);
  const double *x = t->x, *z = t->z, *H = t->hdiag;
  for (int g = g2; g < t->nqc; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
    if (g < g0) {
      const int tc = e - 1;
      if (qcip_ina(t, tc)) continue;
      const double S = qcip_dot(x, r, f, tc);
      for (int j = f; j < tc; ++j) r[j] = (r[j] - 2.0 * x[tc] * S * z[j] / H[tc]) / z[tc];
    } else {
      const int i = g - g0;
      const double w = t->wupp[i];
      // q is replaced before the loop because r needs the reduced value; qcip_recwupp starts from
      // that same value.
      q[i] = q[i] * w * w / (2.0 * H[f] + t->hgrp[g]);
      for (int j = f; j < e; ++j) r[j] = (r[j] - q[i] * x[j]) / w;
    }
  }
  for (int j = t->nblkcol; j < qcip_rfend(t); ++j) {
    const int i = t->ngrp0 + j - t->nblkcol;
    const double U = t->ubnd[i], w = t->wupp[i], xz = x[j] * z[j];
    // The same as r·U / (U·w - x·z). With U = 2, w = 3 and x·z = 1 the factor is (1 + 1/5) / 3 =
    // 0.4 = 2/5.
    r[j] = r[j] * (1.0 + xz / (U * w - xz)) / w;
  }
  for (int j = qcip_rfend(t); j < t->ncol; ++j) r[j] /= z[j];
}

// Recovers the change in wupp once dx and dz are known. For the groups q must be the value reduced
// by qcip_reducerhs; for ranged columns it is the one from qcip_rhs, with second-order terms if
// added.
void qcip_recwupp(qctask *t, double *dwupp, const double *q, const double *dz,
                  const double *dx) {
  const int g0 = qcip_g0(t);
  const double *x = t->x, *z = t->z, *H = t->hdiag;
  for (int g = g0; g < t->nqc; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g], i = g - g0;
    dwupp[i] = q[i] + 2.0 * t->wupp[i] * qcip_dot(z, dz, f, e) / (2.0 * H[f] + t->hgrp[g]);
  }
  for (int j = t->nblkcol; j < qcip_rfend(t); ++j) {
    const int i = t->ngrp0 + j - t->nblkcol;
    dwupp[i] = q[i] - (x[j] * dz[j] + z[j] * dx[j]) / t->ubnd[i];
  }
}

// Keeps vgrp equal to the product x·z of the group's last column, to first order. With x = 2, z =
// 3 and vgrp = 5, k is -1, so dx = dz = 0 gives a change of 1 and brings vgrp to 6.
void qcip_recvgrp(qctask *t, double *dvgrp, const double *k, const double *dz, const double *dx) {
  const int g1 = qcip_g1(t), g2 = qcip_g2(t);
  for (int g = g1; g < g2; ++g) {
    const int tc = t->qcblkfirst[g] + t->qcblksize[g] - 1, i = g - g1;
    dvgrp[i] = t->x[tc] * dz[tc] + dx[tc] * t->z[tc] - k[i];
  }
}

// Free columns take the last nfree places of ubnd; the group radii and ranged bounds before them
// stay as they are.
void qcip_setfreebnd(qctask *t, double v) {
  const int i0 = t->ngrp0 + t->nrange;
  for (int i = 0; i < t->nfree; ++i) t->ubnd[i0 + i] = v;
}

// Sets unit values and a constant scaling, enough for the first factorization in qcip_start. The
// free radii must be in ubnd beforehand, since wupp, H and fgrp are derived from them.
void qcip_initpoint(qctask *t) {
  const int g1 = qcip_g1(t), g2 = qcip_g2(t), g0 = qcip_g0(t);
  double *x = t->x, *z = t->z, *H = t->hdiag, *Hi = t->hinv;
  for (int g = 0; g < t->nqc; ++g) {
    const int f = t->qcblkfirst[g], e = f + t->qcblksize[g];
    if (g < g1) {
      for (int j = e - 2; j < e; ++j) x[j] = z[j] = H[j] = 1.0;
      t->lgrp[g] = t->sgrp[g] = 1.0;
    } else if (g < g2) {
      const int tc = e - 1;
      x[tc] = z[tc] = 1.0;
      t->vgrp[g - g1] = 1.0;
      t->lgrp[g] = t->sgrp[g] = 1.0;
      for (int j = f; j < tc; ++j) {
        H[j] = 0.5;
        Hi[j] = 2.0;
      }
      H[tc] = Hi[tc] = 1.0;
    } else if (g < g0) {
      const int tc = e - 1;
      x[tc] = z[tc] = 1.0;
      if (!qcip_ina(t, tc)) {
        t->lgrp[g] = t->sgrp[g] = 0.0;
        // With no matrix entries in the last column, its dual value is simply its cost, and the
        // group does without lgrp and sgrp.
        z[tc] = t->c[tc];
        H[f] = 1.0;
      } else {
        t->lgrp[g] = t->sgrp[g] = 1.0;
      }
      H[tc] = 1.0;
    } else {
      t->wupp[g - g0] = 1.0;
    }
  }
  for (int j = t->nblkcol; j < qcip_rfend(t); ++j) {
    const int i = t->ngrp0 + j - t->nblkcol;
    // For U = 10 this gives wupp = 100, H = 0.01 and Hi = 100.
    t->wupp[i] = t->ubnd[i] * t->ubnd[i];
    H[j] = 1.0 / t->wupp[i];
    Hi[j] = t->wupp[i];
  }
  for (int j = qcip_rfend(t); j < t->ncol; ++j) H[j] = Hi[j] = 1.0;
  // These two come last because they read the x, z, wupp and vgrp values set above. The null
  // argument asks for the primal form of the ngrp1 groups.
  qcip_groupvals(t, t->hgrp, z, t->wupp, t->vgrp, 4.0);
  qcip_groupvals(t, t->fgrp, x, t->ubnd, nullptr, 1.0);
}
