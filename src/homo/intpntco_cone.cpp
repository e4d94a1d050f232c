/* Cone operations of the conic iterations, applied in place to the part of
 * a column vector that belongs to one cone, and the step quadratics of the
 * cones.  None of them forms a matrix or allocates. */
#include <cmath>
#include <limits>

#include "cpub/rvector.h"
#include "homo/intpntco.h"

namespace {

constexpr double kSqrt2 = 1.414213562373095;
constexpr double kRsqrt2 = 0.7071067811865476;

// The kind follows from the index alone, so the quadratic cones must be stored before the rotated
// ones.
bool cone_isrot(const intpntdat *dat, int k) { return k >= dat->numqcone; }

/* The cones an operation visits: k alone, or all for k < 0. */
void cone_range(const intpntdat *dat, int k, int *first, int *last) {
  *first = k < 0 ? 0 : k;
  *last = k < 0 ? dat->numcone : k + 1;
}

/* Position of the free cone's head in wvec. */
int cone_frpos(const intpntdat *dat) { return dat->numbfx + dat->numconevar; }

/* y <- W̄⁻¹ y on rotated cone k, in the cone's own coordinates. */
void cone_rotunscale(const intpntdat *dat, int k, const double *conegam, const double *wvec,
                     double *y) {
  const int b = dat->conebeg[k], e = dat->coneend[k];
  const int32_t *sub = dat->conesub;
  const int h1 = sub[b], h2 = sub[b + 1];
  // 2 gamma = w'Jw, so w / om is w̄. gamma must be positive, because om divides below.
  const double om = std::sqrt(2.0 * conegam[k]);
  const double al = wvec[b], be = wvec[b + 1];
  const double a = y[h1], bb = y[h2];
  // With the heads exchanged and negated, the plain dot product below gives -w'Jy in one pass.
  y[h1] = -bb;
  y[h2] = -a;
  const double t = rvec_gatherdotrange(b, e, wvec, sub, y);
  // With heads w = (1, 1), gamma = 1, y = (3, 5) and no further members, t = -8 and q = 5.657; the
  // heads come out as 8 - 5 = 3 and 8 - 3 = 5, so this w scales by the identity.
  const double q = ((a + bb) * om - kSqrt2 * t) / (kSqrt2 * om + al + be);
  intpnt_coneaxpy(dat, k, -q / om, wvec, y);
  // The axpy also ran over the two heads. Both are overwritten here from the saved values, so
  // these lines must come after it.
  y[h1] = (be / om + kRsqrt2) * q - bb;
  y[h2] = (al / om + kRsqrt2) * q - a;
}

/* (y_h1, y_h2) <- (-y_h2, -y_h1). */
void cone_swapneg(const intpntdat *dat, int k, double *y) {
  // This is -J on the cone, as the members after the heads keep their sign; a second call restores
  // y.
  const int b = dat->conebeg[k];
  const int h1 = dat->conesub[b], h2 = dat->conesub[b + 1];
  const double t = y[h1];
  y[h1] = -y[h2];
  y[h2] = -t;
}

/* y <- W̄ y on quadratic cone k. */
void cone_quadscale(const intpntdat *dat, int k, const double *conegam, const double *wvec,
                    double *y) {
  const int b = dat->conebeg[k], e = dat->coneend[k];
  const int h = dat->conesub[b];
  const double om = std::sqrt(2.0 * conegam[k]);
  const double t = rvec_gatherdotrange(b, e, wvec, dat->conesub, y);
  const double q = (om * y[h] + t) / (wvec[b] + om);
  // Sets only part of the head: the axpy covers the head too and adds q w0 / om, which completes
  // w̄'y there. q has to be formed first, from the old head.
  y[h] = q - y[h];
  intpnt_coneaxpy(dat, k, q / om, wvec, y);
}

/* Σ w_(i+1) y[free column i]. */
double cone_freedot(const intpntdat *dat, const double *wvec, const double *y) {
  return rvec_gatherdot(dat->numbfr, wvec + cone_frpos(dat) + 1, dat->bset + dat->numblo, y);
}

}  // namespace

// Takes k directly as an index, so it works on one cone and k < 0 is not allowed, unlike in the
// scalings.
void intpnt_coneaxpy(const intpntdat *dat, int k, double alpha, const double *v, double *y) {
  rvec_scatteraxpyrange(dat->conebeg[k], dat->coneend[k], alpha, v, dat->conesub, y);
}

// T is its own inverse, so a second call restores y up to rounding: heads (3, 1) become (2.828,
// 1.414) and then (3, 1) again.
void intpnt_rotxform(const intpntdat *dat, int k, double *y) {
  int first, last;
  cone_range(dat, k, &first, &last);
  for (int c = first; c < last; ++c) {
    if (!cone_isrot(dat, c)) continue;
    const int b = dat->conebeg[c];
    const int h1 = dat->conesub[b], h2 = dat->conesub[b + 1];
    const double a = y[h1], bb = y[h2];
    y[h1] = (a + bb) * kRsqrt2;
    y[h2] = (a - bb) * kRsqrt2;
  }
}

void intpnt_conescale(const intpntdat *dat, int k, const double *conegam, const double *wvec,
                      double *y) {
  int first, last;
  cone_range(dat, k, &first, &last);
  for (int c = first; c < last; ++c) {
    if (cone_isrot(dat, c)) {
      /* W̄ = S W̄⁻¹ S in the rotated coordinates */
      cone_swapneg(dat, c, y);
      cone_rotunscale(dat, c, conegam, wvec, y);
      cone_swapneg(dat, c, y);
    } else {
      cone_quadscale(dat, c, conegam, wvec, y);
    }
  }
}

void intpnt_coneunscale(const intpntdat *dat, int k, const double *conegam, const double *wvec,
                        double *y) {
  int first, last;
  cone_range(dat, k, &first, &last);
  for (int c = first; c < last; ++c) {
    if (cone_isrot(dat, c)) {
      cone_rotunscale(dat, c, conegam, wvec, y);
    } else {
      /* W̄⁻¹ = J W̄ J */
      const int h = dat->conesub[dat->conebeg[c]];
      // Flipping the head alone applies -J instead of J; the two signs cancel in the product, and
      // the members need no pass of their own.
      y[h] = -y[h];
      cone_quadscale(dat, c, conegam, wvec, y);
      y[h] = -y[h];
    }
  }
}

// Eliminates the head first and gets the other members from it. r must be nonzero and belong to
// the same u, and u must not overlap y, which is overwritten while u is still read. On a quadratic
// cone with u = (2, 1) and y = (4, 5), r = 3, the head is (8 - 5) / 3 = 1 and the member (5 - 1) /
// 2 = 2.
void intpnt_arwsolve(const intpntdat *dat, int k, double r, const double *u, double *y) {
  const int b = dat->conebeg[k], e = dat->coneend[k];
  const int32_t *sub = dat->conesub;
  if (!cone_isrot(dat, k)) {
    const int h = sub[b];
    double t = 0.0;
    for (int p = b + 1; p < e; ++p) t += u[sub[p]] * y[sub[p]];
    const double zh = (u[h] * y[h] - t) / r;
    y[h] = zh;
    for (int p = b + 1; p < e; ++p) y[sub[p]] = (y[sub[p]] - zh * u[sub[p]]) / u[h];
    return;
  }
  const int h1 = sub[b], h2 = sub[b + 1];
  const double a = u[h1], bb = u[h2];
  double t = 0.0;
  for (int p = b + 2; p < e; ++p) t += u[sub[p]] * y[sub[p]];
  // The quadratic formula with the second head counted as a member: kRsqrt2 (a + bb) and kRsqrt2
  // (a - bb) are the heads of T u, while y is already in those coordinates.
  const double z1 = (kRsqrt2 * ((a + bb) * y[h1] - (a - bb) * y[h2]) - t) / r;
  y[h1] = z1;
  y[h2] -= kRsqrt2 * (a - bb) * z1;
  for (int p = b + 2; p < e; ++p) y[sub[p]] -= z1 * u[sub[p]];
  // Divides by the first head of T u. The loop includes the second head but leaves out the first,
  // where z1 is final.
  const double f = kSqrt2 / (a + bb);
  for (int p = b + 1; p < e; ++p) y[sub[p]] *= f;
}

void intpnt_freescale(const intpntdat *dat, const double *conegam, const double *wvec,
                      double *yhead, double *y) {
  if (dat->numbfr == 0) return;
  const int f = cone_frpos(dat);
  const double om = std::sqrt(2.0 * conegam[dat->numcone]), w0 = wvec[f];
  // The head lies outside y, so the dot product misses it and its term is added here.
  const double q = (cone_freedot(dat, wvec, y) + *yhead * (w0 + om)) / (w0 + om);
  *yhead = q * (w0 / om + 1.0) - *yhead;
  rvec_scatteraxpy(dat->numbfr, q / om, wvec + f + 1, dat->bset + dat->numblo, y);
}

void intpnt_freeunscale(const intpntdat *dat, const double *conegam, const double *wvec,
                        double *yhead, double *y) {
  if (dat->numbfr == 0) return;
  const int f = cone_frpos(dat);
  const double om = std::sqrt(2.0 * conegam[dat->numcone]), w0 = wvec[f];
  // W̄⁻¹ = J W̄ J written out: only the sign of w on the free columns changes against
  // intpnt_freescale.
  const double q = (*yhead * (w0 + om) - cone_freedot(dat, wvec, y)) / (w0 + om);
  *yhead = q * (w0 / om + 1.0) - *yhead;
  rvec_scatteraxpy(dat->numbfr, -q / om, wvec + f + 1, dat->bset + dat->numblo, y);
}

// Same elimination as the quadratic case of intpnt_arwsolve; r is uhead² less the squares of u
// over the free columns, and uhead must not be zero.
void intpnt_freearwsolve(const intpntdat *dat, double r, const double *uhead, const double *u,
                         double *yhead, double *y) {
  const int nf = dat->numbfr;
  if (nf == 0) return;
  const int32_t *fr = dat->bset + dat->numblo;
  double t = 0.0;
  for (int i = 0; i < nf; ++i) t += u[fr[i]] * y[fr[i]];
  const double zh = (*uhead * *yhead - t) / r;
  *yhead = zh;
  for (int i = 0; i < nf; ++i) y[fr[i]] = (y[fr[i]] - zh * u[fr[i]]) / *uhead;
}

void intpnt_freeaxpy(const intpntdat *dat, const double *conegam, const double *wvec,
                     double alpha, const double *yhead, const double *y, double *zhead,
                     double *z) {
  const int nf = dat->numbfr;
  if (nf == 0) return;
  const int f = cone_frpos(dat);
  const double w0 = wvec[f];
  // q = w'Jy / gamma_fr, so the rank-one term needs no matrix. J is -1 on the free columns, which
  // is why the signs there are opposite to the head's.
  const double q = (w0 * *yhead - cone_freedot(dat, wvec, y)) / conegam[dat->numcone];
  *zhead += alpha * (w0 * q - *yhead);
  const int32_t *fr = dat->bset + dat->numblo;
  for (int i = 0; i < nf; ++i) z[fr[i]] += alpha * (y[fr[i]] - wvec[f + 1 + i] * q);
}

double intpnt_conequad(const intpntdat *dat, const double *dx, const double *ds, double rstep,
                       int lwork, double *work) {
  const int nc = dat->numcone;
  if ((int64_t)lwork < 7 * (int64_t)nc)
    syserr_workspace(dat->errhdl, __FILE__, "intpnt_stepsize", 0, 1, 7 * (int64_t)nc, lwork);
  double *L = work, *Q = work + nc, *Ls = work + 2 * nc, *Qs = work + 3 * nc;
  double *G0 = work + 4 * nc, *G1 = work + 5 * nc, *G2 = work + 6 * nc;
  const double *x = dat->x, *s = dat->s;
  const int32_t *sub = dat->conesub;
  double ac = 1.0 / rstep;
  // For positive v the bound can only shrink. With rstep = 0.5 it starts at 2; a head of 1 with
  // direction -2 gives 1 - 4 < 0 and cuts it to 0.5.
  auto cut = [&ac](double v, double d) {
    if (v + ac * d < 0.0) ac = -v / d;
  };
  for (int k = 0; k < nc; ++k) {
    const int b = dat->conebeg[k], e = dat->coneend[k];
    double g0 = 0.0, g1 = 0.0, g2 = 0.0;
    for (int p = b; p < e; ++p) {
      const int j = sub[p];
      g0 += x[j] * s[j];
      g1 += s[j] * dx[j] + x[j] * ds[j];
      g2 += dx[j] * ds[j];
    }
    G0[k] = g0, G1[k] = g1, G2[k] = g2;
    L[k] = Q[k] = Ls[k] = Qs[k] = 0.0;
    // An empty cone keeps zero coefficients and has no head to read.
    if (e <= b) continue;
    const int rot = cone_isrot(dat, k);
    const int tail = b + (rot ? 2 : 1);
    double lx = 0.0, qx = 0.0, ls = 0.0, qs = 0.0;
    for (int p = tail; p < e; ++p) {
      const int j = sub[p];
      lx += x[j] * dx[j], qx += dx[j] * dx[j];
      ls += s[j] * ds[j], qs += ds[j] * ds[j];
    }
    const int h = sub[b];
    if (!rot) {
      L[k] = 2.0 * (x[h] * dx[h] - lx);
      Q[k] = dx[h] * dx[h] - qx;
      Ls[k] = 2.0 * (s[h] * ds[h] - ls);
      Qs[k] = ds[h] * ds[h] - qs;
      cut(x[h], dx[h]);
      cut(s[h], ds[h]);
    } else {
      const int h2 = sub[b + 1];
      // Here x'Jx has the head term 2 x0 x1, so the linear term pairs each head with the direction
      // of the other.
      L[k] = 2.0 * (x[h] * dx[h2] + x[h2] * dx[h] - lx);
      Q[k] = 2.0 * dx[h] * dx[h2] - qx;
      Ls[k] = 2.0 * (s[h] * ds[h2] + s[h2] * ds[h] - ls);
      Qs[k] = 2.0 * ds[h] * ds[h2] - qs;
      // Both heads are checked, since 2 x0 x1 is also positive when both have turned negative.
      cut(x[h], dx[h]);
      cut(x[h2], dx[h2]);
      cut(s[h], ds[h]);
      cut(s[h2], ds[h2]);
    }
  }
  return ac;
}

double intpnt_quadroot(double c0, double c1, double c2) {
  const double inf = std::numeric_limits<double>::infinity();
  // The linear case, handled apart because q / c2 below needs c2 nonzero.
  if (c2 == 0.0) return c1 < 0.0 ? -c0 / c1 : inf;
  const double disc = c1 * c1 - 4.0 * c2 * c0;
  if (disc < 0.0) return inf;
  /* the two roots without cancellation */
  const double q = -0.5 * (c1 + std::copysign(std::sqrt(disc), c1));
  // q adds two terms of equal sign, and the second root follows from the product of the roots, c0
  // / c2. For 1 - 3a + 2a², disc = 1 and q = 2, so the roots are 1 and 0.5 and the answer is 0.5.
  // If neither is positive, best stays infinite.
  double best = inf;
  if (q != 0.0) {
    const double r1 = q / c2, r2 = c0 / q;
    if (r1 > 0.0) best = r1;
    if (r2 > 0.0 && r2 < best) best = r2;
  }
  return best;
}
