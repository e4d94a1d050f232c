/* Predictor and corrector directions of the conic interior-point method.
 *
 * Both directions solve the system of intpntco_dir.h through the normal
 * equations.  On cone k with its free members N and fixed members F the
 * columns of the right-hand side are mapped by the inverse of the cone's
 * block of a_k (J w w'J/gamma - J) on N, given the fixed values on F
 * (cofwd); the way back (coback) recovers the members from A'dy. */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cpub/rvector.h"
#include "homo/homo.h"
#include "homo/intpntco_dir.h"
#include "math/symles.h"

namespace {

constexpr const char *kProc = "intpntco";
constexpr double kRsqrt2 = 0.7071067811865476;

/* Cone classes in position order. */
enum { Q0, Q1, Q2, Q3, R0, R1, R2, R3, R4, R5 };

/* The class of the cone at position k. */
int coclass(const intpntdat *d, int k) {
  const int nq = d->numqcone, nr = d->numrcone;
  const int q2 = d->numqfxhead + d->numqfxtail - (nq - d->numqplain);
  const int q1 = d->numqfxhead - q2;
  if (k < d->numqplain) return Q0;
  if (k < d->numqplain + q1) return Q1;
  if (k < d->numqplain + d->numqfxhead) return Q2;
  if (k < nq) return Q3;
  const int r = k - nq;
  const int nlow = nr - d->numsepcone;
  const int r2 = d->numrfxhead + d->numrfxtail - (nlow - d->numrplain);
  const int r1 = d->numrfxhead - r2;
  if (r < d->numrplain) return R0;
  if (r < d->numrplain + r1) return R1;
  if (r < d->numrplain + d->numrfxhead) return R2;
  if (r < nlow) return R3;
  if (r < nr - d->numsepfxtail) return R4;
  return R5;
}

inline bool isrot(int cls) { return cls >= R0; }
inline bool fxhead(int cls) { return cls == Q1 || cls == Q2 || cls == R1 || cls == R2 || cls == R4 || cls == R5; }
inline bool fxtail(int cls) { return cls == Q2 || cls == Q3 || cls == R2 || cls == R3 || cls == R5; }

/* (J v)'w / gamma over cone k: quadratic w_h v_h - Σ w_p v_p, rotated
 * w_h1 v_h2 + w_h2 v_h1 - Σ w_p v_p. */
double cojdot(const intpntdat *d, int k, bool rot, const double *w, const double *v) {
  const int32_t *sub = d->conesub;
  const int b = d->conebeg[k], e = d->coneend[k];
  double t;
  int p0;
  if (rot) {
    t = w[b] * v[sub[b + 1]] + w[b + 1] * v[sub[b]];
    p0 = b + 2;
  } else {
    t = w[b] * v[sub[b]];
    p0 = b + 1;
  }
  for (int p = p0; p < e; ++p) t -= w[p] * v[sub[p]];
  return t;
}

/* Forward map of cone k from r to u (u may be r).  Fixed members of r hold
 * their fixed values.  u at fixed members is left as it is (their columns
 * of A are empty), except that R4, R5 write 0 at both heads. */
void cofwd(const intpntdat *d, int k, int cls, double q, double gam, const double *w,
           const double *r, double *u) {
  const int32_t *sub = d->conesub;
  const int b = d->conebeg[k], e = d->coneend[k];
  const bool rot = isrot(cls);
  const int tb = rot ? b + 2 : b + 1;
  if (cls == Q0 || cls == R0) {
    const double t = intpnt_conedot(d, k, w, r) / gam;
    if (rot) {
      const double r1 = r[sub[b]], r2 = r[sub[b + 1]];
      u[sub[b]] = q * (t * w[b] - r2);
      u[sub[b + 1]] = q * (t * w[b + 1] - r1);
    } else {
      u[sub[b]] = q * (t * w[b] - r[sub[b]]);
    }
    for (int p = tb; p < e; ++p) u[sub[p]] = q * (t * w[p] + r[sub[p]]);
    return;
  }
  if (cls == Q1 || cls == Q2 || cls == Q3 || cls == R3) {
    /* fixed: a quadratic head and/or the last member; J_p = +1 on a
     * quadratic head, -1 after the heads */
    double num = 0.0, den = gam;
    const int pf0 = fxhead(cls) ? b : -1, pfl = fxtail(cls) ? e - 1 : -1;
    for (int p = b; p < e; ++p) {
      if (p == pf0 || p == pfl) {
        const double jp = (p == b && !rot) ? 1.0 : -1.0;
        num += jp * w[p] * r[sub[p]];
        den -= jp * w[p] * w[p];
      } else {
        num += q * w[p] * r[sub[p]];
      }
    }
    const double t = num / den;
    if (rot) {
      const double r1 = r[sub[b]], r2 = r[sub[b + 1]];
      u[sub[b]] = t * w[b] - q * r2;
      u[sub[b + 1]] = t * w[b + 1] - q * r1;
    } else if (pf0 != b) {
      u[sub[b]] = t * w[b] - q * r[sub[b]];
    }
    for (int p = tb; p < e; ++p)
      if (p != pfl) u[sub[p]] = t * w[p] + q * r[sub[p]];
    return;
  }
  /* rotated with a fixed first head f, the other head h */
  const int f = sub[b], h = sub[b + 1];
  const double wf = w[b], wh = w[b + 1];
  const int pl = fxtail(cls) ? e - 1 : -1;
  const double e_ = (q * r[h] - r[f]) / wf;
  if (cls == R1 || cls == R2) {
    double bb = 2.0 * (gam - wf * wh), phi = wh * r[f], sm = 0.0;
    if (cls == R2) {
      bb += w[pl] * w[pl];
      phi -= w[pl] * r[sub[pl]];
    }
    for (int p = tb; p < e; ++p)
      if (p != pl) sm += w[p] * r[sub[p]];
    const double uh = (phi + e_ * (gam - bb) + q * sm) / wf;
    for (int p = tb; p < e; ++p)
      if (p != pl) u[sub[p]] = q * r[sub[p]] + e_ * w[p];
    u[h] = uh;
    return;
  }
  /* R4, R5: both head columns empty */
  for (int p = tb; p < e; ++p) u[sub[p]] = q * r[sub[p]] + e_ * w[p];
  u[f] = 0.0;
  u[h] = 0.0;
}

/* The way back on cone k, in place in v whose fixed members hold their
 * fixed values: the forward map negated on the free members; on R4, R5 the
 * members after the heads and then the free head. */
void coback(const intpntdat *d, int k, int cls, double q, double gam, const double *w,
            double *v) {
  const int32_t *sub = d->conesub;
  const int b = d->conebeg[k], e = d->coneend[k];
  if (cls == R4 || cls == R5) {
    const int f = sub[b], h = sub[b + 1];
    const double wf = w[b], wh = w[b + 1];
    const int pl = cls == R5 ? e - 1 : -1;
    const double a = (q * v[h] - v[f]) / wf;
    double pp = 0.0;
    for (int p = b + 2; p < e; ++p) {
      if (p != pl) v[sub[p]] = -(q * v[sub[p]] + a * w[p]);
      pp += w[p] * v[sub[p]];
    }
    v[h] = ((gam - wf * wh) * v[f] - q * gam * v[h]) / (wf * wf) + pp / wf;
    return;
  }
  cofwd(d, k, cls, q, gam, w, v, v);
  const int pf0 = fxhead(cls) ? b : -1, pfl = fxtail(cls) ? e - 1 : -1;
  for (int p = b; p < e; ++p)
    if (p != pf0 && p != pfl) v[sub[p]] = -v[sub[p]];
}

/* The dual-slack term a_k (H dx)_F at the fixed members F of cone k, H =
 * J w w'J/gamma - J, written to out at their columns.  It is found from
 * the other members, where g_N = a_k (H dx)_N is known from their dual
 * rows: dx = H⁻¹ (H dx) with H⁻¹ = w w'/gamma - J (w'J w = 2 gamma), so
 * H⁻¹_FF g_F = a_k dx_F - H⁻¹_FN g_N.  Applying H to dx instead would
 * magnify the error of dx by the condition of H, huge for a cone near its
 * boundary; H⁻¹_FF⁻¹ H⁻¹_FN has entries of the order of the w ratios.
 * v is the vector before the back transformation (fixed members at their
 * values): g_N = -(v_N + sigma s_N), dx_F = v_F - sigma x_F. */
void cofixdual(const intpntdat *d, int k, int cls, double ak, double gam, const double *w,
               const double *v, double sigma, double *out) {
  const int32_t *sub = d->conesub;
  const double *s = d->s, *x = d->x;
  const int b = d->conebeg[k], e = d->coneend[k];
  const bool rot = isrot(cls);
  const int pa = fxhead(cls) ? b : -1, pf = fxtail(cls) ? e - 1 : -1;
  /* Σ w_j g_j over the free members, Σ w_j² over those after the heads */
  double wg = 0.0, ww = 0.0;
  for (int p = b; p < e; ++p) {
    if (p == pa || p == pf) continue;
    const int j = sub[p];
    wg += w[p] * -(v[j] + sigma * s[j]);
    if (p >= b + (rot ? 2 : 1)) ww += w[p] * w[p];
  }
  auto rhs = [&](int p) {
    const int j = sub[p];
    double r = ak * (v[j] - sigma * x[j]) - w[p] * wg / gam;
    /* the rotated heads' J entry pairs them */
    if (rot && p == b) r += -(v[sub[b + 1]] + sigma * s[sub[b + 1]]);
    return r;
  };
  if (pa >= 0 && pf >= 0) {
    /* 2x2: H⁻¹_aa = w_a²/gamma - J_aa, H⁻¹_ff = (w_f² + gamma)/gamma,
     * H⁻¹_af = w_a w_f/gamma; det gamma = gamma + ww (quadratic) or w_a²
     * (rotated), free of cancellation */
    const double ra = rhs(pa), rf = rhs(pf);
    const double wa = w[pa], wf = w[pf];
    const double haa = rot ? wa * wa / gam : (gam + ww + wf * wf) / gam;
    const double hff = (wf * wf + gam) / gam, haf = wa * wf / gam;
    const double det = rot ? wa * wa / gam : (gam + ww) / gam;
    out[sub[pa]] = (hff * ra - haf * rf) / det;
    out[sub[pf]] = (haa * rf - haf * ra) / det;
  } else if (pa >= 0) {
    const double wa = w[pa];
    out[sub[pa]] = rhs(pa) * gam / (rot ? wa * wa : gam + ww);
  } else {
    const double wf = w[pf];
    out[sub[pf]] = rhs(pf) * gam / (wf * wf + gam);
  }
}

/* cofixdual over every cone with fixed members, into out at their columns. */
void fixdual(const intpntdat *d, const intpntscl *scl, const double *v, double sigma,
             double *out) {
  for (int k = 0; k < d->numcone; ++k) {
    const int cls = coclass(d, k);
    if (!fxhead(cls) && !fxtail(cls)) continue;
    const double ak = std::sqrt(scl->sqs[k] / scl->xqx[k]);
    cofixdual(d, k, cls, ak, scl->conegam[k], scl->wvec, v, sigma, out);
  }
}

/* ds_k = -s_k - a_k (J w w'J/gamma - J) dx_k over all members of cone k. */
void cods(const intpntdat *d, int k, bool rot, double ak, double gam, const double *w,
          const double *dx, double *ds) {
  const int32_t *sub = d->conesub;
  const double *s = d->s;
  const int b = d->conebeg[k], e = d->coneend[k];
  const double t = cojdot(d, k, rot, w, dx) / gam;
  int p0;
  if (rot) {
    ds[sub[b]] = -s[sub[b]] - ak * (t * w[b + 1] - dx[sub[b + 1]]);
    ds[sub[b + 1]] = -s[sub[b + 1]] - ak * (t * w[b] - dx[sub[b]]);
    p0 = b + 2;
  } else {
    ds[sub[b]] = -s[sub[b]] - ak * (t * w[b] - dx[sub[b]]);
    p0 = b + 1;
  }
  for (int p = p0; p < e; ++p) ds[sub[p]] = -s[sub[p]] + ak * (t * w[p] - dx[sub[p]]);
}

/* v_k += alpha J x_k over cone k. */
void cojaxpy(const intpntdat *d, int k, bool rot, double alpha, const double *x, double *v) {
  const int32_t *sub = d->conesub;
  const int b = d->conebeg[k], e = d->coneend[k];
  int p0;
  if (rot) {
    v[sub[b]] += alpha * x[sub[b + 1]];
    v[sub[b + 1]] += alpha * x[sub[b]];
    p0 = b + 2;
  } else {
    v[sub[b]] += alpha * x[sub[b]];
    p0 = b + 1;
  }
  for (int p = p0; p < e; ++p) v[sub[p]] -= alpha * x[sub[p]];
}

/* g = W̄⁻¹ [T] Arw(W̄⁻¹ x_k)⁻¹ corr_k on the members of cone k, in g (by
 * column); u is work (by column). */
void cocorr(const intpntdat *d, int k, bool rot, const intpntscl *scl, const double *corr,
            double *u, double *g) {
  const int32_t *sub = d->conesub;
  const int b = d->conebeg[k], e = d->coneend[k];
  for (int p = b; p < e; ++p) {
    u[sub[p]] = d->x[sub[p]];
    g[sub[p]] = corr[sub[p]];
  }
  intpnt_coneunscale(d, k, scl->conegam, scl->wvec, u);
  intpnt_arwsolve(d, k, scl->xqx[k], u, g);
  if (rot) intpnt_rotxform(d, k, g);
  intpnt_coneunscale(d, k, scl->conegam, scl->wvec, g);
}

/* The same on the free cone: (*gh, g_free) from (corrh, corr_free). */
void frcorr(const intpntdat *d, const intpntscl *scl, double xfr, double corrh,
            const double *corr, double *u, double *gh, double *g) {
  const int32_t *fr = d->bset + d->numblo;
  for (int i = 0; i < d->numbfr; ++i) {
    u[fr[i]] = d->x[fr[i]];
    g[fr[i]] = corr[fr[i]];
  }
  double uh = xfr;
  *gh = corrh;
  intpnt_freeunscale(d, scl->conegam, scl->wvec, &uh, u);
  intpnt_freearwsolve(d, scl->xqxfr, &uh, u, gh, g);
  intpnt_freeunscale(d, scl->conegam, scl->wvec, gh, g);
}

/* The free cone's ds from dx: (dsfr, ds_free) = -(sfr, s_free)
 * - tf (J w w'J/gamma - J)(dxfr, dx_free). */
void frds(const intpntdat *d, const intpntscl *scl, double sfr, double tf, double dxfr,
          const double *dx, double *dsfr, double *ds) {
  const int32_t *fr = d->bset + d->numblo;
  *dsfr = -sfr;
  for (int i = 0; i < d->numbfr; ++i) ds[fr[i]] = -d->s[fr[i]];
  intpnt_freeaxpy(d, scl->conegam, scl->wvec, -tf, &dxfr, dx, dsfr, ds);
}

/* Fixed values tau·bnd into v at the fixed columns. */
void putfixed(const intpntdat *d, double fac, double *v) {
  const int n = d->numvar, nfx = d->numbfx;
  for (int k = 0; k < nfx; ++k) v[d->bset[n - nfx + k]] = fac * d->bnd[d->numbup + k];
}

void zero(int n, double *v) {
  for (int i = 0; i < n; ++i) v[i] = 0.0;
}

/* The forward normal scaling u of a column vector g with the free head
 * gh: D2 on the bounded columns, each cone's map, 0 on the fixed members,
 * the free cone's operator on g/tf. */
void fwdscale(const intpntdat *d, const intpntscl *scl, double tf, const double *g, double gh,
              double *u) {
  const int n = d->numvar, nblo = d->numblo, nfr = d->numbfr, nfx = d->numbfx;
  const int32_t *bset = d->bset, *fr = bset + nblo, *fx = bset + n - nfx;
  for (int p = 0; p < nblo; ++p) u[bset[p]] = scl->d2[bset[p]] * g[bset[p]];
  for (int k = 0; k < d->numcone; ++k) {
    const double q = std::sqrt(scl->xqx[k] / scl->sqs[k]);
    cofwd(d, k, coclass(d, k), q, scl->conegam[k], scl->wvec, g, u);
  }
  for (int k = 0; k < nfx; ++k) u[fx[k]] = 0.0;
  if (nfr > 0) {
    double h = gh / tf;
    for (int i = 0; i < nfr; ++i) u[fr[i]] = g[fr[i]] / tf;
    intpnt_freeop(d, scl->conegam, scl->wvec, &h, u);
  }
}

/* The normal equations for the right side v + A·u: dy from the factor and
 * the free cone's rank-one term, then u = A'dy; rw[lrw] the solve's work. */
int normalsolve(intpntdat *d, double freeterm, const double *z, double *u, double *v,
                double *dy, int liw, int32_t *iw, int lrw, double *rw) {
  const int m = d->numcon, n = d->numvar;
  spmat_mulvec(0, 1.0, d->a, d->at, u, 1.0, v);
  const double zeta = d->numbfr > 0 ? rvec_dot(m, z, v) : 0.0;
  const double *bb[1] = {v};
  double *xx[1] = {dy};
  const int rc = symles_solvemul(d->symles, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, d->a, d->at, 1, bb, xx, liw, iw, lrw, rw);
  if (rc) return rc;
  if (d->numbfr > 0) rvec_axpy(m, -zeta / freeterm, z, dy);
  zero(n, u);
  spmat_mulvec(1, 1.0, d->a, d->at, dy, 0.0, u);
  return 0;
}

/* The back normal scaling of dx in place: -D2 on the bounded columns, each
 * cone's map, and with free columns the free cone's operator on -dx/tf
 * with the head -gh/tf into *dxfr. */
void backscale(const intpntdat *d, const intpntscl *scl, double tf, double gh, double *dx,
               double *dxfr) {
  const int nblo = d->numblo, nfr = d->numbfr;
  const int32_t *bset = d->bset, *fr = bset + nblo;
  for (int p = 0; p < nblo; ++p) dx[bset[p]] = -scl->d2[bset[p]] * dx[bset[p]];
  for (int k = 0; k < d->numcone; ++k) {
    const double q = std::sqrt(scl->xqx[k] / scl->sqs[k]);
    coback(d, k, coclass(d, k), q, scl->conegam[k], scl->wvec, dx);
  }
  if (nfr > 0) {
    *dxfr = -gh / tf;
    for (int i = 0; i < nfr; ++i) dx[fr[i]] = -dx[fr[i]] / tf;
    intpnt_freeop(d, scl->conegam, scl->wvec, dxfr, dx);
  }
}

}  // namespace

double intpnt_conedot(const intpntdat *dat, int k, const double *p, const double *v) {
  return rvec_gatherdotrange(dat->conebeg[k], dat->coneend[k], p, dat->conesub, v);
}

void intpnt_freeop(const intpntdat *dat, const double *conegam, const double *wvec, double *h,
                   double *v) {
  const int nfr = dat->numbfr;
  if (nfr == 0) return;
  const int32_t *fr = dat->bset + dat->numblo;
  const double *w = wvec + dat->numbfx + dat->numconevar;
  const double gam = conegam[dat->numcone];
  double t = w[0] * (*h);
  for (int i = 0; i < nfr; ++i) t += w[i + 1] * v[fr[i]];
  t /= gam;
  for (int i = 0; i < nfr; ++i) v[fr[i]] += t * w[i + 1];
  *h = t * w[0] - *h;
}

double intpnt_gapdot(const intpntdat *dat, const double *p, const double *q, const double *r) {
  return -rvec_dot(dat->numvar, dat->c, p) + rvec_dot(dat->numcon, dat->b, q) +
         rvec_dot(dat->numbup + dat->numbfx, dat->bnd, r);
}

int intpnt_initfree(intpntdat *dat, const intpntscl *scl, double *freeterm, double *z,
                    int liwork, int32_t *iwork, int lrwork, double *rwork) {
  const int m = dat->numcon, nfr = dat->numbfr;
  if (nfr == 0) return 0;
  if (lrwork < 2 * (int64_t)m)
    syserr_workspace(dat->errhdl, __FILE__, "intpnt_initfree", 0, 0, 2 * (int64_t)m, lrwork);
  const double *w = scl->wvec + dat->numbfx + dat->numconevar;
  double *u = rwork, *uc = rwork + m;
  zero(m, u);
  for (int i = 0; i < nfr; ++i) spmat_vecaxpy(-w[i + 1], dat->a, dat->bset[dat->numblo + i], u);
  for (int i = 0; i < m; ++i) uc[i] = u[i];
  const double *bb[1] = {uc};
  double *xx[1] = {z};
  const int rc =
      symles_solvemul(dat->symles, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      dat->a, dat->at, 1, bb, xx, liwork, iwork, lrwork - 2 * m, rwork + 2 * m);
  if (rc) return rc;
  const double uz = rvec_dot(m, u, z);
  *freeterm = scl->conegam[dat->numcone] * std::sqrt(scl->sqsfr / scl->xqxfr) + (uz > 0.0 ? uz : 0.0);
  return 0;
}

int intpnt_initsearch(intpntdat *dat, intpntinf *inf, const intpntsplit *split,
                      const intpntscl *scl, double xfr, double sfr, double freeterm,
                      const double *z, intpnttcol *tc, intpntdir *dir, int liwork, int32_t *iwork,
                      int lrwork, double *rwork) {
  const int m = dat->numcon, n = dat->numvar, nblo = dat->numblo, nbup = dat->numbup;
  const int nfr = dat->numbfr, nfx = dat->numbfx, ncone = dat->numcone;
  const int nlo = nblo - nbup;
  const int32_t *bset = dat->bset, *ub = bset + nlo, *fr = bset + nblo, *fx = bset + n - nfx;
  const double *x = dat->x, *s = dat->s, *xu = dat->xu, *su = dat->su, *y = dat->y;
  const double *yu = dat->yu, *c = dat->c, *bnd = dat->bnd, *d2 = scl->d2, *d3 = scl->d3;
  const double tau = dat->tau, kappa = dat->kappa;
  const double *conegam = scl->conegam, *wvec = scl->wvec;
  double *tcdx = tc->tcdx, *tcdy = tc->tcdy, *tcdxu = tc->tcdxu, *tcdyu = tc->tcdyu;
  double *aty = tc->aty, *attcdy = tc->attcdy;
  double *dx = dir->dx, *dy = dir->dy, *dxu = dir->dxu, *dyu = dir->dyu, *ds = dir->ds;
  double *dsu = dir->dsu;

  const int64_t need = 2 * ((int64_t)m + n);
  SYS_ASSERT(dat->errhdl, lrwork >= need);
  double *rt = rwork, *rr = rwork + m, *atsol2 = rwork + 2 * m, *tmp = atsol2 + n;

  double tf = 0.0, itf = 0.0;
  if (nfr > 0) {
    tf = std::sqrt(scl->sqsfr) / std::sqrt(scl->xqxfr);
    itf = 1.0 / tf;
  }

  /* right-hand sides: tau column in tcdx, residuals R2 in dx (kept), its
   * transformed copy in ds */
  zero(n, aty);
  spmat_mulvec(1, 1.0, dat->a, dat->at, y, 0.0, aty);
  for (int j = 0; j < n; ++j) {
    tcdx[j] = tau * c[j] - aty[j];
    dx[j] = tcdx[j] - s[j];
  }
  for (int i = 0; i < nbup; ++i) {
    const int j = ub[i];
    tcdx[j] -= tau * d3[i] * bnd[i];
    dx[j] += -tau * d3[i] * bnd[i] + su[i];
  }
  for (int k = 0; k < nfx; ++k) {
    const int j = fx[k];
    tcdyu[nbup + k] = c[j] * tau;
    dyu[nbup + k] = c[j] * tau - yu[nbup + k];
  }
  for (int j = 0; j < n; ++j) ds[j] = dx[j];

  /* forward transformation of both */
  for (int p = 0; p < nblo; ++p) {
    const int j = bset[p];
    tcdx[j] *= d2[j];
    ds[j] *= d2[j];
  }
  for (int i = 0; i < nfr; ++i) {
    tcdx[fr[i]] *= itf;
    ds[fr[i]] *= itf;
  }
  putfixed(dat, tau, tcdx);
  putfixed(dat, tau, ds);
  for (int k = 0; k < ncone; ++k) {
    const int cls = coclass(dat, k);
    const double q = std::sqrt(scl->xqx[k] / scl->sqs[k]);
    cofwd(dat, k, cls, q, conegam[k], wvec, tcdx, tcdx);
    cofwd(dat, k, cls, q, conegam[k], wvec, ds, ds);
  }
  if (nfr > 0) {
    double h1 = 0.0, h2 = -sfr * itf;
    intpnt_freeop(dat, conegam, wvec, &h1, tcdx);
    intpnt_freeop(dat, conegam, wvec, &h2, ds);
  }

  /* normal equations for both */
  for (int i = 0; i < m; ++i) rt[i] = rr[i] = tau * dat->b[i];
  {
    const double *xs[2] = {tcdx, ds};
    double *ys[2] = {rt, rr};
    spmat_mulvecs(0, 2, nullptr, dat->a, dat->at, xs, nullptr, ys);
  }
  double zt = 0.0, zr = 0.0;
  if (nfr > 0) {
    zt = rvec_dot(m, z, rt);
    zr = rvec_dot(m, z, rr);
  }
  {
    const double *bb[2] = {rt, rr};
    double *xx[2] = {tcdy, dy};
    const int rc = symles_solvemul(dat->symles, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, dat->a, dat->at, 2, bb, xx, liwork, iwork,
                                   (int)(lrwork - need), rwork + need);
    if (rc) return rc;
  }
  if (nfr > 0) {
    rvec_axpy(m, -zt / freeterm, z, tcdy);
    rvec_axpy(m, -zr / freeterm, z, dy);
  }

  /* back-substitution */
  rvec_axpy(m, 1.0, y, tcdy);
  zero(n, attcdy);
  zero(n, atsol2);
  {
    const double *xs[2] = {tcdy, dy};
    double *ys[2] = {attcdy, atsol2};
    spmat_mulvecs(1, 2, nullptr, dat->a, dat->at, xs, nullptr, ys);
  }
  for (int j = 0; j < n; ++j) {
    tcdx[j] = tau * c[j] - attcdy[j];
    dx[j] -= atsol2[j];
  }
  for (int i = 0; i < nbup; ++i) tcdx[ub[i]] -= tau * d3[i] * bnd[i];

  /* back transformation */
  for (int p = 0; p < nblo; ++p) {
    const int j = bset[p];
    tcdx[j] *= -d2[j];
    dx[j] *= -d2[j];
  }
  for (int i = 0; i < nfr; ++i) {
    tcdx[fr[i]] *= -itf;
    dx[fr[i]] *= -itf;
  }
  putfixed(dat, tau, tcdx);
  putfixed(dat, tau, dx);
  /* fixed members: their dual slacks enter the fixing rows, found from
   * the dual slacks of the other members (-V, and -s for the residuals)
   * before these become steps */
  if (nfx > 0) {
    for (int pass = 0; pass < 2; ++pass) {
      const double *v = pass == 0 ? tcdx : dx;
      double *r = pass == 0 ? tcdyu : dyu;
      const double sigma = pass; /* the residuals' -s enters in the second */
      fixdual(dat, scl, v, sigma, tmp);
      for (int k = 0; k < nfx; ++k) r[nbup + k] += tmp[fx[k]];
    }
  }
  for (int k = 0; k < ncone; ++k) {
    const int cls = coclass(dat, k);
    const double q = std::sqrt(scl->xqx[k] / scl->sqs[k]);
    coback(dat, k, cls, q, conegam[k], wvec, tcdx);
    coback(dat, k, cls, q, conegam[k], wvec, dx);
  }
  tc->tcdxfr = 0.0;
  dir->dxfr = 0.0;
  if (nfr > 0) {
    dir->dxfr = sfr * itf;
    intpnt_freeop(dat, conegam, wvec, &tc->tcdxfr, tcdx);
    intpnt_freeop(dat, conegam, wvec, &dir->dxfr, dx);
  }

  /* upper-bound rows */
  for (int i = 0; i < nbup; ++i) {
    const int j = ub[i];
    tcdxu[i] = tau * bnd[i] - tcdx[j];
    dxu[i] = tau * bnd[i] - xu[i] - dx[j];
  }
  for (int p = nlo; p < nblo; ++p) {
    const int i = split->part[p], j = ub[i];
    if (p < nlo + split->u1) {
      tcdyu[i] = tcdx[j] * s[j] / x[j] - attcdy[j] + c[j] * tau;
      dyu[i] = dx[j] * s[j] / x[j] - atsol2[j] - aty[j] - s[j] + c[j] * tau - yu[i];
    } else {
      tcdyu[i] = d3[i] * (tau * bnd[i] - tcdx[j]);
      dyu[i] = -(yu[i] + su[i]) + d3[i] * (tau * bnd[i] - dx[j]);
    }
  }
  for (int j = 0; j < n; ++j) dx[j] -= x[j];
  dir->dxfr -= xfr;

  /* tau */
  tc->pi = intpnt_gapdot(dat, tcdx, tcdy, tcdyu);
  const double den = tc->pi + kappa;
  double ratio = 0.0;
  if (den >= 1e-14 * tau) ratio = ((inf->cx - inf->by) - intpnt_gapdot(dat, dx, dy, dyu)) / den;
  dir->dtau = ratio * tau;
  dir->dkappa = -(1.0 + ratio) * kappa;
  dir->dxfr += ratio * tc->tcdxfr;
  rvec_axpy(n, ratio, tcdx, dx);
  rvec_axpy(nbup, ratio, tcdxu, dxu);
  rvec_axpy(m, ratio, tcdy, dy);
  rvec_axpy(nbup + nfx, ratio, tcdyu, dyu);

  /* dual slacks */
  for (int j = 0; j < n; ++j)
    ds[j] = c[j] * (tau + dir->dtau) - ratio * attcdy[j] - aty[j] - atsol2[j] - s[j];
  for (int i = 0; i < nbup; ++i) ds[ub[i]] -= yu[i] + dyu[i];
  for (int k = 0; k < nfx; ++k) ds[fx[k]] -= yu[nbup + k] + dyu[nbup + k];
  dir->dsfr = -sfr;

  /* complementarity of the nonnegative pairs */
  for (int p = 0; p < nlo; ++p) {
    const int j = split->part[p];
    if (p < split->l1)
      ds[j] = -s[j] * (dx[j] / x[j] + 1.0);
    else
      dx[j] = -x[j] * (ds[j] / s[j] + 1.0);
  }
  for (int p = nlo; p < nblo; ++p) {
    const int j = ub[split->part[p]];
    if (p < nlo + split->u1)
      ds[j] = -s[j] * (dx[j] / x[j] + 1.0);
    else
      dx[j] = -x[j] * (ds[j] / s[j] + 1.0);
  }
  for (int i = 0; i < nbup; ++i) dsu[i] = -(yu[i] + dyu[i] + su[i]);

  /* cones where the dual side is the smaller: ds from dx */
  for (int k = 0; k < ncone; ++k) {
    if (!(scl->sqs[k] <= scl->xqx[k])) continue;
    const double ak = std::sqrt(scl->sqs[k] / scl->xqx[k]);
    cods(dat, k, k >= dat->numqcone, ak, conegam[k], wvec, dx, ds);
  }
  if (nfr == 0) {
    dir->dsfr = 0.0;
    return 0;
  }
  frds(dat, scl, sfr, tf, dir->dxfr, dx, &dir->dsfr, ds);
  return 0;
}

void intpnt_secorder(const intpntdat *dat, const intpntscl *scl, intpntdir *dir,
                     intpntcorr *corr) {
  const int nblo = dat->numblo, nbup = dat->numbup, nfr = dat->numbfr;
  const int32_t *bset = dat->bset, *sub = dat->conesub;
  double *dx = dir->dx, *ds = dir->ds, *cx = corr->corrx;
  for (int p = 0; p < nblo; ++p) cx[bset[p]] = dx[bset[p]] * ds[bset[p]];
  for (int i = 0; i < nbup; ++i) corr->corru[i] = dir->dxu[i] * dir->dsu[i];
  corr->corrfr = 0.0;
  if (nfr > 0) {
    const int32_t *fr = bset + nblo;
    double sum = dir->dxfr * dir->dsfr;
    for (int i = 0; i < nfr; ++i) sum += dx[fr[i]] * ds[fr[i]];
    corr->corrfr = sum;
    double hx = dir->dxfr, hs = dir->dsfr;
    intpnt_freeunscale(dat, scl->conegam, scl->wvec, &hx, dx);
    intpnt_freescale(dat, scl->conegam, scl->wvec, &hs, ds);
    for (int i = 0; i < nfr; ++i) cx[fr[i]] = hs * dx[fr[i]] + hx * ds[fr[i]];
  }
  for (int k = 0; k < dat->numcone; ++k) {
    const int b = dat->conebeg[k], e = dat->coneend[k];
    double sum = 0.0;
    for (int p = b; p < e; ++p) sum += dx[sub[p]] * ds[sub[p]];
    cx[sub[b]] = sum;
    intpnt_coneunscale(dat, k, scl->conegam, scl->wvec, dx);
    intpnt_conescale(dat, k, scl->conegam, scl->wvec, ds);
    if (k < dat->numqcone) {
      const int h = sub[b];
      for (int p = b + 1; p < e; ++p) cx[sub[p]] = dx[sub[p]] * ds[h] + ds[sub[p]] * dx[h];
    } else {
      const int h1 = sub[b], h2 = sub[b + 1];
      cx[h2] = dx[h1] * ds[h1] - dx[h2] * ds[h2];
      for (int p = b + 2; p < e; ++p)
        cx[sub[p]] = (dx[sub[p]] * (ds[h1] + ds[h2]) + ds[sub[p]] * (dx[h1] + dx[h2])) * kRsqrt2;
    }
  }
  corr->corrtk = dir->dtau * dir->dkappa;
}

int intpnt_formsearch(intpntdat *dat, intpntinf *inf, double target, double eta, int usecorr,
                      const intpntsplit *split, const intpntscl *scl, double xfr, double sfr,
                      double freeterm, const double *z, const intpntcorr *corr,
                      const intpnttcol *tc, intpntdir *dir, int liwork, int32_t *iwork,
                      int lrwork, double *rwork) {
  const int m = dat->numcon, n = dat->numvar, nblo = dat->numblo, nbup = dat->numbup;
  const int nfr = dat->numbfr, nfx = dat->numbfx, ncone = dat->numcone;
  const int nlo = nblo - nbup;
  const int32_t *bset = dat->bset, *ub = bset + nlo, *fr = bset + nblo, *fx = bset + n - nfx;
  const double *x = dat->x, *s = dat->s, *xu = dat->xu, *su = dat->su;
  const double *yu = dat->yu, *c = dat->c, *bnd = dat->bnd, *d2 = scl->d2, *d3 = scl->d3;
  const double tau = dat->tau, kappa = dat->kappa;
  const double *conegam = scl->conegam, *wvec = scl->wvec;
  const double *aty = tc->aty;
  double *dx = dir->dx, *dy = dir->dy, *dxu = dir->dxu, *dyu = dir->dyu, *ds = dir->ds;
  double *dsu = dir->dsu;
  const double *cx = usecorr ? corr->corrx : nullptr;
  const double *cu = usecorr ? corr->corru : nullptr;
  const double cfr = usecorr ? corr->corrfr : 0.0;
  auto corrx = [&](int j) { return cx ? cx[j] : 0.0; };
  auto corru = [&](int i) { return cu ? cu[i] : 0.0; };

  SYS_ASSERT(dat->errhdl, lrwork >= (int64_t)m + 2 * (int64_t)n);
  double *u = rwork, *v = rwork + n;
  double tf = 0.0;
  if (nfr > 0) tf = std::sqrt(scl->sqsfr / scl->xqxfr);

  /* right-hand side over the columns */
  const double e21 = 2.0 * eta + 1.0;
  for (int j = 0; j < n; ++j) dx[j] = e21 * s[j] - eta * tau * c[j] + eta * aty[j];
  for (int i = 0; i < nbup; ++i) dx[ub[i]] -= e21 * su[i];
  for (int k = 0; k < nfx; ++k) dx[fx[k]] += eta * yu[nbup + k];
  dir->dxfr = e21 * sfr;

  /* complementarity right-hand sides */
  for (int p = 0; p < nlo; ++p) {
    const int j = bset[p];
    ds[j] = (target - corrx(j)) / s[j];
  }
  for (int i = 0; i < nbup; ++i) {
    const int j = ub[i];
    ds[j] = ((target - corrx(j)) / x[j] - eta * tau * bnd[i] * d3[i] -
             (target - corru(i)) / xu[i]) *
            d2[j];
  }
  for (int p = nblo; p < n; ++p) ds[bset[p]] = 0.0;
  dir->dsfr = 0.0;
  if (usecorr) {
    for (int k = 0; k < ncone; ++k) {
      const int cls = coclass(dat, k);
      const int b = dat->conebeg[k], e = dat->coneend[k];
      const int32_t *sub = dat->conesub;
      if (cls == Q0 || cls == R0) {
        const double q = std::sqrt(scl->xqx[k] / scl->sqs[k]);
        for (int p = b; p < e; ++p) {
          u[sub[p]] = x[sub[p]];
          ds[sub[p]] = -q * cx[sub[p]];
        }
        intpnt_coneunscale(dat, k, conegam, wvec, u);
        intpnt_arwsolve(dat, k, scl->xqx[k], u, ds);
        if (isrot(cls)) intpnt_rotxform(dat, k, ds);
        intpnt_conescale(dat, k, conegam, wvec, ds);
      } else {
        cocorr(dat, k, isrot(cls), scl, cx, u, v);
        for (int p = b; p < e; ++p) {
          dx[sub[p]] += v[sub[p]];
          ds[sub[p]] = 0.0;
        }
      }
    }
    if (nfr > 0) {
      for (int i = 0; i < nfr; ++i) u[fr[i]] = x[fr[i]];
      double uh = xfr;
      intpnt_freeunscale(dat, conegam, wvec, &uh, u);
      dir->dsfr = -cfr / tf;
      for (int i = 0; i < nfr; ++i) ds[fr[i]] = -cx[fr[i]] / tf;
      intpnt_freearwsolve(dat, scl->xqxfr, &uh, u, &dir->dsfr, ds);
      intpnt_freescale(dat, conegam, wvec, &dir->dsfr, ds);
    }
  }

  /* target terms: the cone rows' (target/xqx) J x is a_k H z with z =
   * (target/sqs) J s; z joins the step after the back scaling (on a cone
   * with fixed members it also shifts their fixed values), so that the
   * large target/xqx near a cone's boundary never meets the transformations */
  for (int k = 0; k < ncone; ++k)
    cojaxpy(dat, k, isrot(coclass(dat, k)), target / scl->sqs[k], s, ds);
  if (nfr == 0) {
    dir->dsfr = 0.0;
  } else {
    dir->dsfr += target / scl->sqsfr * sfr;
    for (int i = 0; i < nfr; ++i) ds[fr[i]] -= target / scl->sqsfr * s[fr[i]];
  }

  /* fixed columns */
  for (int k = 0; k < nfx; ++k) {
    const int j = fx[k];
    dyu[nbup + k] = dx[j] - eta * s[j];
    dx[j] = -eta * tau * bnd[nbup + k] - ds[j];
  }

  /* forward normal scaling into u, normal equations, back scaling */
  fwdscale(dat, scl, tf, dx, dir->dxfr, u);
  for (int j = 0; j < n; ++j) u[j] -= ds[j];
  for (int i = 0; i < m; ++i) v[i] = -eta * tau * dat->b[i];
  {
    const int rc = normalsolve(dat, freeterm, z, u, v, dy, liwork, iwork, lrwork - (m + n),
                               rwork + m + n);
    if (rc) return rc;
  }
  rvec_axpy(n, -1.0, u, dx);
  /* fixed cone members: their dual slacks enter the fixing rows, found
   * from the other members' (dx holds the right side less A'dy, and the
   * cone rows' -s enters with the weight -eta) before the back scaling */
  if (nfx > 0) {
    double *tmp = v;
    fixdual(dat, scl, dx, -eta, tmp);
    for (int k = 0; k < nfx; ++k) dyu[nbup + k] += tmp[fx[k]];
  }
  backscale(dat, scl, tf, dir->dxfr, dx, &dir->dxfr);
  dir->dxfr += dir->dsfr;
  for (int j = 0; j < n; ++j) dx[j] += ds[j];

  /* dx holds dx - eta x here */
  for (int i = 0; i < nbup; ++i) {
    const int j = ub[i];
    dxu[i] = eta * (xu[i] - tau * bnd[i]) - dx[j];
  }
  for (int p = nlo; p < nblo; ++p) {
    const int i = split->part[p], j = ub[i];
    if (p < nlo + split->u1)
      dyu[i] = e21 * s[j] + (s[j] * dx[j] - target + corrx(j)) / x[j] - u[j] +
               eta * (yu[i] + aty[j]) - eta * tau * c[j];
    else
      dyu[i] = d3[i] * dxu[i] - (target - corru(i)) / xu[i] + su[i] + eta * (su[i] + yu[i]);
  }
  rvec_axpy(n, eta, x, dx);
  dir->dxfr += eta * xfr;

  /* tau and kappa */
  const double ctk = usecorr ? corr->corrtk : 0.0;
  const double den = tc->pi + kappa;
  double ratio = 0.0;
  if (!(1e-14 * tau > den))
    ratio = (eta * (inf->by - inf->cx - kappa) - intpnt_gapdot(dat, dx, dy, dyu) - kappa +
             (target - ctk) / tau) /
            den;
  dir->dtau = ratio * tau;
  dir->dkappa = (target - ctk) / tau - kappa - ratio * kappa;
  rvec_axpy(n, ratio, tc->tcdx, dx);
  dir->dxfr += ratio * tc->tcdxfr;
  rvec_axpy(nbup, ratio, tc->tcdxu, dxu);
  rvec_axpy(m, ratio, tc->tcdy, dy);
  rvec_axpy(nbup + nfx, ratio, tc->tcdyu, dyu);

  /* dual slacks */
  for (int j = 0; j < n; ++j)
    ds[j] = eta * s[j] - ratio * tc->attcdy[j] + eta * aty[j] + (dir->dtau - eta * tau) * c[j] -
            u[j];
  for (int i = 0; i < nbup; ++i) ds[ub[i]] += eta * yu[i] - dyu[i];
  for (int k = 0; k < nfx; ++k) ds[fx[k]] += eta * yu[nbup + k] - dyu[nbup + k];

  for (int p = 0; p < nblo; ++p) {
    const bool first = p < nlo ? p < split->l1 : p < nlo + split->u1;
    const int j = p < nlo ? split->part[p] : ub[split->part[p]];
    if (first)
      ds[j] = ((target - corrx(j)) - s[j] * dx[j]) / x[j] - s[j];
    else
      dx[j] = ((target - corrx(j)) - x[j] * ds[j]) / s[j] - x[j];
  }
  for (int i = 0; i < nbup; ++i) dsu[i] = eta * (su[i] + yu[i]) - dyu[i];

  /* cones where the dual side is the smaller: ds from dx */
  for (int k = 0; k < ncone; ++k) {
    if (!(scl->sqs[k] <= scl->xqx[k])) continue;
    const bool rot = k >= dat->numqcone;
    const double ak = std::sqrt(scl->sqs[k] / scl->xqx[k]);
    cods(dat, k, rot, ak, conegam[k], wvec, dx, ds);
    cojaxpy(dat, k, rot, target / scl->xqx[k], x, ds);
    if (usecorr) {
      SYS_ASSERT(dat->errhdl, lrwork >= 2 * (int64_t)n);
      cocorr(dat, k, rot, scl, cx, u, v);
      const int b = dat->conebeg[k], e = dat->coneend[k];
      for (int p = b; p < e; ++p) ds[dat->conesub[p]] -= v[dat->conesub[p]];
    }
  }

  if (nfr == 0) {
    dir->dsfr = 0.0;
    return 0;
  }
  frds(dat, scl, sfr, tf, dir->dxfr, dx, &dir->dsfr, ds);
  dir->dsfr += target / scl->xqxfr * xfr;
  for (int i = 0; i < nfr; ++i) ds[fr[i]] -= target / scl->xqxfr * x[fr[i]];
  if (usecorr) {
    SYS_ASSERT(dat->errhdl, lrwork >= 2 * (int64_t)n);
    double gh = 0.0;
    frcorr(dat, scl, xfr, cfr, cx, u, &gh, v);
    dir->dsfr -= gh;
    for (int i = 0; i < nfr; ++i) ds[fr[i]] -= v[fr[i]];
  }
  return 0;
}

void intpnt_improvesearch(const intpntpar *par, intpntdat *dat, intpntinf *inf, double,
                          double gamma, double eta, int, double xfr, double sfr,
                          const intpntdir *dir, double *pres, double *dres, double *gres,
                          int lrwork, double *rwork) {
  const int m = dat->numcon, n = dat->numvar, nbup = dat->numbup, nfx = dat->numbfx;
  const int nblo = dat->numblo, nfr = dat->numbfr;
  const int32_t *bset = dat->bset, *ub = bset + nblo - nbup, *fx = bset + n - nfx;
  const double *x = dat->x, *s = dat->s, *xu = dat->xu, *su = dat->su;
  const double *y = dat->y, *yu = dat->yu, *c = dat->c, *bnd = dat->bnd;
  const double tau = dat->tau, kappa = dat->kappa;
  const int64_t need = (int64_t)m + n + 2 * (int64_t)nbup + nfx;
  if (lrwork < need) sys_fatal(dat->errhdl, __FILE__, "intpnt_improvesearch", __LINE__, "%s", "");
  double *rp = rwork, *rb = rp + m, *rd = rb + nbup + nfx, *ru = rd + n;

  if (par->debuglvl > 3) {
    const double r = (1.0 - gamma) * inf->cgap + rvec_dot(n, x, dir->ds) +
                     rvec_dot(nbup, xu, dir->dsu) + rvec_dot(n, s, dir->dx) +
                     rvec_dot(nbup, su, dir->dxu) + xfr * dir->dsfr + sfr * dir->dxfr +
                     dir->dkappa * tau + dir->dtau * kappa;
    printf("%-10s: %-12.4e", "r(xds+sdx)", r);
    printf("  %-10s: %-12.4e\n", "dx'ds",
           rvec_dot(n, dir->dx, dir->ds) + dir->dxfr * dir->dsfr + rvec_dot(nbup, dir->dxu, dir->dsu) +
               dir->dkappa * dir->dtau);
  }

  /* primal rows: A dx - b dtau - eta (A x - tau b) */
  for (int i = 0; i < m; ++i) rp[i] = (eta * tau - dir->dtau) * dat->b[i];
  spmat_mulvec(0, 1.0, dat->a, dat->at, dir->dx, 1.0, rp);
  spmat_mulvec(0, -eta, dat->a, dat->at, x, 1.0, rp);
  for (int i = 0; i < nbup; ++i) {
    const int j = ub[i];
    rb[i] = dir->dx[j] + dir->dxu[i] - bnd[i] * dir->dtau - eta * (x[j] + xu[i] - tau * bnd[i]);
  }
  for (int k = 0; k < nfx; ++k) {
    const int j = fx[k];
    const double bk = bnd[nbup + k];
    rb[nbup + k] = dir->dx[j] - bk * dir->dtau - eta * (x[j] - tau * bk);
  }
  /* dual rows */
  for (int j = 0; j < n; ++j) rd[j] = dir->ds[j] - c[j] * dir->dtau - eta * (s[j] - tau * c[j]);
  spmat_mulvec(1, 1.0, dat->a, dat->at, dir->dy, 1.0, rd);
  spmat_mulvec(1, -eta, dat->a, dat->at, y, 1.0, rd);
  for (int i = 0; i < nbup; ++i) rd[ub[i]] += dir->dyu[i] - eta * yu[i];
  for (int k = 0; k < nfx; ++k) rd[fx[k]] += dir->dyu[nbup + k] - eta * yu[nbup + k];
  for (int i = 0; i < nbup; ++i) ru[i] = dir->dsu[i] + dir->dyu[i] - eta * (su[i] + yu[i]);
  const double rh = nfr > 0 ? dir->dsfr - eta * sfr : 0.0;
  const double rg = intpnt_gapdot(dat, dir->dx, dir->dy, dir->dyu) - dir->dkappa -
                    eta * (inf->by - inf->cx - kappa);

  const double presb = rvec_sumsq(m, rp), presup = rvec_sumsq(nbup, rb);
  const double presfx = rvec_sumsq(nfx, rb + nbup);
  *pres = presb + presup + presfx;
  *dres = rvec_sumsq(n, rd) + rvec_sumsq(nbup, ru) + rh * rh;
  *gres = rg * rg;
  if (par->debuglvl) {
    printf("%-10s: %-12.4e", "presb", presb);
    printf("  %-10s: %-12.4e", "presup", presup);
    printf("  %-10s: %-12.4e\n", "presfx", presfx);
    printf("%-10s: %-12.4e", "pres", *pres);
    printf("  %-10s: %-12.4e", "dres", *dres);
    printf("  %-10s: %-12.4e", "gres", *gres);
    printf("\n");
  }
}

/* ---- the whole system for any right side, and refinement ---- */

namespace {

/* (J w)(J w)'dx/gamma - J dx over cone k into out (by column), and
 * Σ |(J w)_p dx_p| / gamma into *tmag. */
void cohdx(const intpntdat *d, int k, bool rot, double gam, const double *w, const double *dx,
           double *out, double *tmag) {
  const int32_t *sub = d->conesub;
  const int b = d->conebeg[k], e = d->coneend[k];
  const double t = cojdot(d, k, rot, w, dx) / gam;
  double mg = 0.0;
  for (int p = b; p < e; ++p) mg += std::fabs(w[p] * dx[sub[p]]);
  *tmag = mg / gam;
  int p0;
  if (rot) {
    out[sub[b]] = t * w[b + 1] - dx[sub[b + 1]];
    out[sub[b + 1]] = t * w[b] - dx[sub[b]];
    p0 = b + 2;
  } else {
    out[sub[b]] = t * w[b] - dx[sub[b]];
    p0 = b + 1;
  }
  for (int p = p0; p < e; ++p) out[sub[p]] = dx[sub[p]] - t * w[p];
}

/* |(J w)_p| of position p of cone k. */
inline double cojwabs(const intpntdat *d, int k, bool rot, const double *w, int p) {
  const int b = d->conebeg[k];
  if (rot && p < b + 2) return std::fabs(w[p == b ? b + 1 : b]);
  return std::fabs(w[p]);
}

/* The free cone's head position in wvec. */
inline int frpos(const intpntdat *d) { return d->numbfx + d->numconevar; }

inline int64_t dirlen(const intpntdat *d) {
  return 2 * (int64_t)d->numvar + d->numcon + 3 * (int64_t)d->numbup + d->numbfx + 4;
}

}  // namespace

int64_t intpnt_dirlen(const intpntdat *dat) { return dirlen(dat); }

void intpnt_dirview(const intpntdat *dat, double *p, intpntdir *v) {
  const int n = dat->numvar, m = dat->numcon, nbup = dat->numbup;
  v->dx = p;
  v->ds = p + n;
  v->dy = v->ds + n;
  v->dxu = v->dy + m;
  v->dsu = v->dxu + nbup;
  v->dyu = v->dsu + nbup;
  double *t = p + dirlen(dat) - 4;
  v->dxfr = t[0], v->dsfr = t[1], v->dtau = t[2], v->dkappa = t[3];
}

void intpnt_dirput(const intpntdat *dat, const intpntdir *v, double *p) {
  double *t = p + dirlen(dat) - 4;
  t[0] = v->dxfr, t[1] = v->dsfr, t[2] = v->dtau, t[3] = v->dkappa;
}

void intpnt_dircopy(const intpntdat *dat, const intpntdir *from, intpntdir *to) {
  const int n = dat->numvar, m = dat->numcon, nbup = dat->numbup;
  rvec_copy(n, from->dx, to->dx);
  rvec_copy(n, from->ds, to->ds);
  rvec_copy(m, from->dy, to->dy);
  rvec_copy(nbup, from->dxu, to->dxu);
  rvec_copy(nbup, from->dsu, to->dsu);
  rvec_copy(nbup + dat->numbfx, from->dyu, to->dyu);
  to->dxfr = from->dxfr, to->dsfr = from->dsfr, to->dtau = from->dtau, to->dkappa = from->dkappa;
}

void intpnt_newtonrhs(const intpntdat *dat, const intpntinf *inf, const intpntscl *scl,
                      double target, double eta, const intpntcorr *corr, double xfr, double sfr,
                      intpntdir *r, intpntdir *mag, int lrwork, double *rwork) {
  const int m = dat->numcon, n = dat->numvar, nblo = dat->numblo, nbup = dat->numbup;
  const int nfr = dat->numbfr, nfx = dat->numbfx, nlo = nblo - nbup;
  const int32_t *bset = dat->bset, *ub = bset + nlo, *fr = bset + nblo, *fx = bset + n - nfx;
  const int32_t *sub = dat->conesub;
  const double *x = dat->x, *s = dat->s, *xu = dat->xu, *su = dat->su, *y = dat->y;
  const double *yu = dat->yu, *c = dat->c, *b = dat->b, *bnd = dat->bnd;
  const double tau = dat->tau, kappa = dat->kappa, ae = std::fabs(eta);
  const spmat *A = dat->a, *At = dat->at;
  SYS_ASSERT(dat->errhdl, lrwork >= 2 * (int64_t)n);
  double *u = rwork, *g = rwork + n;

  /* primal rows */
  for (int i = 0; i < m; ++i) {
    double ax = 0.0, am = 0.0;
    for (int q = At->ptrb[i]; q < At->ptre[i]; ++q) {
      const double t = At->val[q] * x[At->sub[q]];
      ax += t, am += std::fabs(t);
    }
    r->dy[i] = eta * (ax - tau * b[i]);
    mag->dy[i] = ae * (am + std::fabs(tau * b[i]));
  }
  /* upper-bound and fixing rows */
  for (int i = 0; i < nbup + nfx; ++i) {
    const int j = i < nbup ? ub[i] : fx[i - nbup];
    const double xv = i < nbup ? xu[i] : 0.0;
    r->dyu[i] = eta * (x[j] + xv - tau * bnd[i]);
    mag->dyu[i] = ae * (std::fabs(x[j]) + std::fabs(xv) + std::fabs(tau * bnd[i]));
  }
  /* dual rows */
  for (int j = 0; j < n; ++j) {
    double ay = 0.0, am = 0.0;
    for (int q = A->ptrb[j]; q < A->ptre[j]; ++q) {
      const double t = A->val[q] * y[A->sub[q]];
      ay += t, am += std::fabs(t);
    }
    r->dx[j] = ay + s[j] - tau * c[j];
    mag->dx[j] = am + std::fabs(s[j]) + std::fabs(tau * c[j]);
  }
  for (int i = 0; i < nbup + nfx; ++i) {
    const int j = i < nbup ? ub[i] : fx[i - nbup];
    r->dx[j] += yu[i];
    mag->dx[j] += std::fabs(yu[i]);
  }
  for (int j = 0; j < n; ++j) r->dx[j] *= eta, mag->dx[j] *= ae;
  for (int i = 0; i < nbup; ++i) {
    r->dxu[i] = eta * (su[i] + yu[i]);
    mag->dxu[i] = ae * (std::fabs(su[i]) + std::fabs(yu[i]));
  }
  r->dxfr = nfr > 0 ? eta * sfr : 0.0;
  mag->dxfr = std::fabs(r->dxfr);
  r->dtau = eta * (inf->by - inf->cx - kappa);
  mag->dtau = ae * (std::fabs(inf->by) + std::fabs(inf->cx) + kappa);

  /* complementarity of the pairs */
  const double *cx = corr ? corr->corrx : nullptr;
  for (int p = 0; p < nblo; ++p) {
    const int j = bset[p];
    const double cj = cx ? cx[j] : 0.0;
    r->ds[j] = target - x[j] * s[j] - cj;
    mag->ds[j] = std::fabs(target) + x[j] * s[j] + std::fabs(cj);
  }
  for (int i = 0; i < nbup; ++i) {
    const double ci = corr ? corr->corru[i] : 0.0;
    r->dsu[i] = target - xu[i] * su[i] - ci;
    mag->dsu[i] = std::fabs(target) + xu[i] * su[i] + std::fabs(ci);
  }
  const double ctk = corr ? corr->corrtk : 0.0;
  r->dkappa = target - tau * kappa - ctk;
  mag->dkappa = std::fabs(target) + tau * kappa + std::fabs(ctk);

  /* cones: -s + (target/xqx) J x - c_k */
  for (int k = 0; k < dat->numcone; ++k) {
    const bool rot = k >= dat->numqcone;
    const int b0 = dat->conebeg[k], e = dat->coneend[k];
    if (cx)
      cocorr(dat, k, rot, scl, cx, u, g);
    else
      for (int p = b0; p < e; ++p) g[sub[p]] = 0.0;
    for (int p = b0; p < e; ++p) {
      const int j = sub[p];
      r->ds[j] = -s[j] - g[j];
      mag->ds[j] = std::fabs(s[j]) + std::fabs(g[j]);
      u[j] = 0.0;
    }
    cojaxpy(dat, k, rot, target / scl->xqx[k], x, u);
    for (int p = b0; p < e; ++p) {
      const int j = sub[p];
      r->ds[j] += u[j];
      mag->ds[j] += std::fabs(u[j]);
    }
  }
  r->dsfr = mag->dsfr = 0.0;
  if (nfr > 0) {
    double gh = 0.0;
    if (cx)
      frcorr(dat, scl, xfr, corr->corrfr, cx, u, &gh, g);
    else
      for (int i = 0; i < nfr; ++i) g[fr[i]] = 0.0;
    const double tq = target / scl->xqxfr;
    r->dsfr = -sfr - gh + tq * xfr;
    mag->dsfr = std::fabs(sfr) + std::fabs(gh) + std::fabs(tq * xfr);
    for (int i = 0; i < nfr; ++i) {
      const int j = fr[i];
      r->ds[j] = -s[j] - g[j] - tq * x[j];
      mag->ds[j] = std::fabs(s[j]) + std::fabs(g[j]) + std::fabs(tq * x[j]);
    }
  }
}

double intpnt_newtonresid(const intpntdat *dat, const intpntscl *scl, const intpntdir *r,
                          const intpntdir *mag, const intpntdir *d, intpntdir *e) {
  const int m = dat->numcon, n = dat->numvar, nblo = dat->numblo, nbup = dat->numbup;
  const int nfr = dat->numbfr, nfx = dat->numbfx, nlo = nblo - nbup;
  const int32_t *bset = dat->bset, *ub = bset + nlo, *fr = bset + nblo, *fx = bset + n - nfx;
  const int32_t *sub = dat->conesub;
  const double *x = dat->x, *s = dat->s, *xu = dat->xu, *su = dat->su;
  const double *c = dat->c, *b = dat->b, *bnd = dat->bnd;
  const double tau = dat->tau, kappa = dat->kappa;
  const spmat *A = dat->a, *At = dat->at;
  double worst = 0.0;
  auto rel = [&worst](double res, double mg) {
    if (res != 0.0) worst = std::max(worst, std::fabs(res) / mg);
  };

  /* primal rows: A dx - b dtau */
  for (int i = 0; i < m; ++i) {
    double v = -b[i] * d->dtau, mg = std::fabs(v);
    for (int q = At->ptrb[i]; q < At->ptre[i]; ++q) {
      const double t = At->val[q] * d->dx[At->sub[q]];
      v += t, mg += std::fabs(t);
    }
    e->dy[i] = r->dy[i] - v;
    rel(e->dy[i], mag->dy[i] + mg);
  }
  /* upper-bound and fixing rows */
  for (int i = 0; i < nbup + nfx; ++i) {
    const int j = i < nbup ? ub[i] : fx[i - nbup];
    const double xv = i < nbup ? d->dxu[i] : 0.0, bt = bnd[i] * d->dtau;
    e->dyu[i] = r->dyu[i] - (d->dx[j] + xv - bt);
    rel(e->dyu[i], mag->dyu[i] + std::fabs(d->dx[j]) + std::fabs(xv) + std::fabs(bt));
  }
  /* dual rows: A'dy + ds + E'dyu - c dtau, magnitudes in mag of e first */
  double *emag = e->ds;
  for (int j = 0; j < n; ++j) {
    double v = d->ds[j] - c[j] * d->dtau, mg = std::fabs(d->ds[j]) + std::fabs(c[j] * d->dtau);
    for (int q = A->ptrb[j]; q < A->ptre[j]; ++q) {
      const double t = A->val[q] * d->dy[A->sub[q]];
      v += t, mg += std::fabs(t);
    }
    e->dx[j] = v;
    emag[j] = mg;
  }
  for (int i = 0; i < nbup + nfx; ++i) {
    const int j = i < nbup ? ub[i] : fx[i - nbup];
    e->dx[j] += d->dyu[i];
    emag[j] += std::fabs(d->dyu[i]);
  }
  for (int j = 0; j < n; ++j) {
    e->dx[j] = r->dx[j] - e->dx[j];
    rel(e->dx[j], mag->dx[j] + emag[j]);
  }
  for (int i = 0; i < nbup; ++i) {
    e->dxu[i] = r->dxu[i] - (d->dsu[i] + d->dyu[i]);
    rel(e->dxu[i], mag->dxu[i] + std::fabs(d->dsu[i]) + std::fabs(d->dyu[i]));
  }
  /* the free head exists only with free columns */
  e->dxfr = nfr > 0 ? r->dxfr - d->dsfr : 0.0;
  rel(e->dxfr, mag->dxfr + std::fabs(d->dsfr));
  /* gap row */
  {
    double v = -d->dkappa, mg = std::fabs(d->dkappa);
    for (int j = 0; j < n; ++j) v -= c[j] * d->dx[j], mg += std::fabs(c[j] * d->dx[j]);
    for (int i = 0; i < m; ++i) v += b[i] * d->dy[i], mg += std::fabs(b[i] * d->dy[i]);
    for (int i = 0; i < nbup + nfx; ++i) v += bnd[i] * d->dyu[i], mg += std::fabs(bnd[i] * d->dyu[i]);
    e->dtau = r->dtau - v;
    rel(e->dtau, mag->dtau + mg);
  }
  /* complementarity of the pairs */
  for (int p = 0; p < nblo; ++p) {
    const int j = bset[p];
    const double a1 = s[j] * d->dx[j], a2 = x[j] * d->ds[j];
    e->ds[j] = r->ds[j] - (a1 + a2);
    rel(e->ds[j], mag->ds[j] + std::fabs(a1) + std::fabs(a2));
  }
  for (int i = 0; i < nbup; ++i) {
    const double a1 = su[i] * d->dxu[i], a2 = xu[i] * d->dsu[i];
    e->dsu[i] = r->dsu[i] - (a1 + a2);
    rel(e->dsu[i], mag->dsu[i] + std::fabs(a1) + std::fabs(a2));
  }
  {
    const double a1 = kappa * d->dtau, a2 = tau * d->dkappa;
    e->dkappa = r->dkappa - (a1 + a2);
    rel(e->dkappa, mag->dkappa + std::fabs(a1) + std::fabs(a2));
  }
  /* cones: ds + a H dx */
  for (int k = 0; k < dat->numcone; ++k) {
    const bool rot = k >= dat->numqcone;
    const double ak = std::sqrt(scl->sqs[k] / scl->xqx[k]);
    double tmag = 0.0;
    cohdx(dat, k, rot, scl->conegam[k], scl->wvec, d->dx, e->ds, &tmag);
    for (int p = dat->conebeg[k]; p < dat->coneend[k]; ++p) {
      const int j = sub[p];
      const double h = ak * e->ds[j];
      e->ds[j] = r->ds[j] - (d->ds[j] + h);
      rel(e->ds[j], mag->ds[j] + std::fabs(d->ds[j]) +
                        ak * (cojwabs(dat, k, rot, scl->wvec, p) * tmag + std::fabs(d->dx[j])));
    }
  }
  e->dsfr = 0.0;
  if (nfr > 0) {
    const double tf = std::sqrt(scl->sqsfr / scl->xqxfr);
    const double *w = scl->wvec + frpos(dat);
    const double gam = scl->conegam[dat->numcone];
    double tmag = std::fabs(w[0] * d->dxfr);
    for (int i = 0; i < nfr; ++i) tmag += std::fabs(w[i + 1] * d->dx[fr[i]]);
    tmag /= gam;
    double hh = d->dsfr;
    for (int i = 0; i < nfr; ++i) e->ds[fr[i]] = d->ds[fr[i]];
    intpnt_freeaxpy(dat, scl->conegam, scl->wvec, tf, &d->dxfr, d->dx, &hh, e->ds);
    e->dsfr = r->dsfr - hh;
    rel(e->dsfr, mag->dsfr + std::fabs(d->dsfr) + tf * (std::fabs(w[0]) * tmag + std::fabs(d->dxfr)));
    for (int i = 0; i < nfr; ++i) {
      const int j = fr[i];
      const double v = e->ds[j];
      e->ds[j] = r->ds[j] - v;
      rel(e->ds[j], mag->ds[j] + std::fabs(d->ds[j]) +
                        tf * (std::fabs(w[i + 1]) * tmag + std::fabs(d->dx[j])));
    }
  }
  return worst;
}

int intpnt_newtonsolve(intpntdat *dat, const intpntsplit *split, const intpntscl *scl,
                       double freeterm, const double *z, const intpnttcol *tc, const intpntdir *r,
                       intpntdir *d, int liwork, int32_t *iwork, int lrwork, double *rwork) {
  const int m = dat->numcon, n = dat->numvar, nblo = dat->numblo, nbup = dat->numbup;
  const int nfr = dat->numbfr, nfx = dat->numbfx, ncone = dat->numcone, nlo = nblo - nbup;
  const int32_t *bset = dat->bset, *ub = bset + nlo, *fr = bset + nblo, *fx = bset + n - nfx;
  const int32_t *sub = dat->conesub;
  const double *x = dat->x, *s = dat->s, *xu = dat->xu, *su = dat->su, *c = dat->c;
  const double *d3 = scl->d3, *conegam = scl->conegam, *wvec = scl->wvec;
  const double tau = dat->tau, kappa = dat->kappa;
  SYS_ASSERT(dat->errhdl, lrwork >= 2 * (int64_t)n + m);
  double *g = rwork, *u = rwork + n, *v = rwork + 2 * n;
  const double tf = nfr > 0 ? std::sqrt(scl->sqsfr / scl->xqxfr) : 0.0;

  /* columns: dx = D (A'dy - g), with the pairs, bounds and cone rows
   * eliminated into g; fixed members hold their fixed values */
  for (int j = 0; j < n; ++j) g[j] = r->dx[j] - r->ds[j];
  for (int p = 0; p < nblo; ++p) {
    const int j = bset[p];
    g[j] = r->dx[j] - r->ds[j] / x[j];
  }
  for (int i = 0; i < nbup; ++i)
    g[ub[i]] += -d3[i] * r->dyu[i] - r->dxu[i] + r->dsu[i] / xu[i];
  for (int k = 0; k < nfx; ++k) g[fx[k]] = r->dyu[nbup + k];
  const double ghead = r->dxfr - r->dsfr;

  fwdscale(dat, scl, tf, g, ghead, u);
  for (int i = 0; i < m; ++i) v[i] = r->dy[i];
  {
    const int rc = normalsolve(dat, freeterm, z, u, v, d->dy, liwork, iwork,
                               (int)(lrwork - (2 * (int64_t)n + m)), rwork + 2 * n + m);
    if (rc) return rc;
  }
  /* u = A'dy here; the fixed members (no bounded column) keep g */
  double *dx = d->dx, *ds = d->ds;
  for (int j = 0; j < n; ++j) dx[j] = g[j] - u[j];
  for (int k = 0; k < nfx; ++k) dx[fx[k]] = g[fx[k]];
  /* fixed members' a H dx from the other members' (-dx here) */
  if (nfx > 0) fixdual(dat, scl, dx, 0.0, ds);
  d->dxfr = 0.0;
  backscale(dat, scl, tf, ghead, dx, &d->dxfr);

  /* bounds: dyu from the side the split trusts */
  for (int i = 0; i < nbup; ++i) d->dxu[i] = r->dyu[i] - dx[ub[i]];
  for (int p = nlo; p < nblo; ++p) {
    const int i = split->part[p], j = ub[i];
    if (p < nlo + split->u1)
      d->dyu[i] = r->dx[j] - u[j] - (r->ds[j] - s[j] * dx[j]) / x[j];
    else
      d->dyu[i] = r->dxu[i] - (r->dsu[i] - su[i] * d->dxu[i]) / xu[i];
  }
  /* fixed members: dyu = rD - rK + a H dx there (their columns are empty) */
  if (nfx > 0) {
    for (int k = 0; k < nfx; ++k) {
      const int j = fx[k];
      d->dyu[nbup + k] = r->dx[j] - u[j] - r->ds[j] + ds[j];
    }
  }

  /* tau and kappa through the tau column */
  const double den = tc->pi + kappa;
  double ratio = 0.0;
  if (!(1e-14 * tau > den))
    ratio = (r->dtau + r->dkappa / tau - intpnt_gapdot(dat, dx, d->dy, d->dyu)) / den;
  d->dtau = ratio * tau;
  d->dkappa = r->dkappa / tau - ratio * kappa;
  rvec_axpy(n, ratio, tc->tcdx, dx);
  d->dxfr += ratio * tc->tcdxfr;
  rvec_axpy(nbup, ratio, tc->tcdxu, d->dxu);
  rvec_axpy(m, ratio, tc->tcdy, d->dy);
  rvec_axpy(nbup + nfx, ratio, tc->tcdyu, d->dyu);

  /* dual slacks from the dual rows, then the pairs */
  for (int j = 0; j < n; ++j) ds[j] = r->dx[j] + d->dtau * c[j] - u[j] - ratio * tc->attcdy[j];
  for (int i = 0; i < nbup; ++i) ds[ub[i]] -= d->dyu[i];
  for (int k = 0; k < nfx; ++k) ds[fx[k]] -= d->dyu[nbup + k];
  for (int p = 0; p < nblo; ++p) {
    const bool first = p < nlo ? p < split->l1 : p < nlo + split->u1;
    const int j = p < nlo ? split->part[p] : ub[split->part[p]];
    if (first)
      ds[j] = (r->ds[j] - s[j] * dx[j]) / x[j];
    else
      dx[j] = (r->ds[j] - x[j] * ds[j]) / s[j];
  }
  for (int i = 0; i < nbup; ++i) d->dsu[i] = r->dxu[i] - d->dyu[i];

  /* cones where the dual side is the smaller: ds from the cone rows */
  for (int k = 0; k < ncone; ++k) {
    if (!(scl->sqs[k] <= scl->xqx[k])) continue;
    const bool rot = k >= dat->numqcone;
    const double ak = std::sqrt(scl->sqs[k] / scl->xqx[k]);
    double tmag = 0.0;
    cohdx(dat, k, rot, conegam[k], wvec, dx, g, &tmag);
    for (int p = dat->conebeg[k]; p < dat->coneend[k]; ++p)
      ds[sub[p]] = r->ds[sub[p]] - ak * g[sub[p]];
  }
  d->dsfr = 0.0;
  if (nfr > 0) {
    d->dsfr = r->dsfr;
    for (int i = 0; i < nfr; ++i) ds[fr[i]] = r->ds[fr[i]];
    intpnt_freeaxpy(dat, conegam, wvec, -tf, &d->dxfr, dx, &d->dsfr, ds);
  }
  return 0;
}

int64_t intpnt_refinework(const intpntdat *dat) {
  return 6 * dirlen(dat) + 2 * (int64_t)dat->numvar + dat->numcon;
}

int intpnt_refinesearch(const intpntpar *par, intpntdat *dat, intpntinf *inf, double target,
                        double eta, int usecorr, const intpntsplit *split, const intpntscl *scl,
                        double xfr, double sfr, double freeterm, const double *z,
                        const intpntcorr *corr, const intpnttcol *tc, intpntdir *dir, int liwork,
                        int32_t *iwork, int lrwork, double *rwork) {
  const int64_t len = dirlen(dat), own = 6 * len;
  SYS_ASSERT(dat->errhdl, lrwork >= intpnt_refinework(dat));
  double *rp = rwork, *mp = rp + len, *ep = mp + len, *zp = ep + len, *zn = zp + len;
  double *cor = zn + len;
  double *rest = rwork + own;
  const int lrest = (int)(lrwork - own);
  intpntdir R, MG, E, Z;
  intpnt_dirview(dat, rp, &R);
  intpnt_dirview(dat, mp, &MG);
  intpnt_dirview(dat, ep, &E);
  intpnt_dirview(dat, zp, &Z);
  intpnt_newtonrhs(dat, inf, scl, target, eta, usecorr ? corr : nullptr, xfr, sfr, &R, &MG,
                   lrest, rest);
  intpnt_dircopy(dat, dir, &Z);
  intpnt_dirput(dat, &Z, zp);
  const double om = intpnt_newtonresid(dat, scl, &R, &MG, &Z, &E);
  intpnt_dirput(dat, &E, ep);
  int rc = 0, nkept = 0;
  double left = om;
  const double *kept = hom_refinesteps(
      len, om, INTPNT_REFINETOL, zp, zn, ep,
      [&](double *cp) {
        /* the correction overwrites the residual's block */
        intpntdir C, D;
        intpnt_dirview(dat, cp, &C);
        intpnt_dirview(dat, cor, &D);
        if (!rc) rc = intpnt_newtonsolve(dat, split, scl, freeterm, z, tc, &C, &D, liwork, iwork,
                                         lrest, rest);
        intpnt_dirput(dat, &D, cor);
        return cor;
      },
      [&](const double *t, double *cp) {
        if (rc) return om;
        intpntdir T, C;
        intpnt_dirview(dat, const_cast<double *>(t), &T);
        intpnt_dirview(dat, cp, &C);
        const double w = intpnt_newtonresid(dat, scl, &R, &MG, &T, &C);
        intpnt_dirput(dat, &C, cp);
        left = std::min(left, w);
        return w;
      },
      &nkept);
  if (rc) return rc;
  if (par->debuglvl > 1)
    printf("%-10s: %-12.4e  %-10s: %-12.4e  %-10s: %d\n", "newtonres", om, "refined", left,
           "steps", nkept);
  if (nkept > 0) {
    intpntdir K;
    intpnt_dirview(dat, const_cast<double *>(kept), &K);
    intpnt_dircopy(dat, &K, dir);
  }
  return 0;
}
