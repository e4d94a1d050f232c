/* Pivot regularisation.  The factorization never stops on a pivot: one
 * that is too small, of the wrong sign for its flags or suspect of
 * cancellation is shifted, deferred into the Schur set (whose dense
 * complement takes the shift back out in the solves) or replaced by a unit
 * column.
 *
 * Tests are relative to small = ε·max(|d|, |p|, pivtolx) and to the
 * diagonal spread s of the matrix: v = √s·pivtolx bounds the negative
 * pivots a position expected positive may have before it counts as
 * wrong. */
#include <cmath>

#include "kfac/chfactor.h"

namespace {

constexpr double EPS = 2.220446049250313e-16;

/* Adds x to position j of the Schur set; 1 when taken. */
inline int schuradd(symface *f, int j, double x, int mode) {
  symface_deferfunc fn = mode == 0 ? f->deferfn : f->deferparfn;
  return fn ? fn(f, f->schur, j, x) : 0;
}

}  // namespace

void chfac_deferpivot(symface *f, int j, double *pp, double small, double tol, double s,
                      double *dp, int mode, double c0) {
  const unsigned char fl = f->pivflag[j];
  const bool pos = fl & PF_POS, neg = fl & PF_NEG;
  double p = *pp, d = *dp;
  double t = (fl & PF_SINGLE) ? tol : 1000.0 * tol;
  t = std::fmax(small, t) >= 1.0 ? 1.0 : std::fmax(small, t);
  const double x0 = f->schurdiagfn ? f->schurdiagfn(f->schur, j) : 0.0;
  const bool member = f->schurmemfn && f->schurmemfn(f->schur, j);
  /* a deferral no longer needed goes back to zero shift */
  bool withdrawn = false;
  if (member && p - x0 > 1.0 && d - x0 > 1e-4 && p - x0 >= std::fmin(std::sqrt(s), 0.01 * s)) {
    schuradd(f, j, -x0, mode);
    d -= x0;
    p -= x0;
    withdrawn = true;
  }
  s = std::fmax(s, d / 2.0);
  const double rs = std::sqrt(s);
  if (member && !withdrawn && (std::fabs(p) < rs || (pos && p < 0.0) || (neg && p > 0.0))) {
    double w;
    if (neg) {
      w = std::fmin(0.0, (1.0 + x0 + x0) - 10.0 * rs);
    } else {
      const double u = std::fmax(1.0, rs - 1.0 - 2.0 * x0);
      w = p + u >= 1.0 ? u : std::fmax(u, std::fabs(p)) + std::fabs(p);
    }
    schuradd(f, j, w, mode);
    p += w;
    d += w;
    t = 1e-8;
  } else if (d > 0.0 && p < d / 10.0) {
    /* the pivot lost more than nine tenths of the diagonal */
    if (d > 1e-4 && d < 1.0)
      t *= d;
    else if (d > 1e-18 && d <= 1e-4)
      t *= 100.0 * std::sqrt(d);
    else if (d > 1.0)
      /* relative to a large diagonal too: what is left of it below t·d is
       * cancellation noise */
      t *= d;
  }
  const double a = std::fabs(p);
  bool defer;
  if (a < t && (d < s || a < t / 10.0))
    defer = true;
  else if (neg && p > -t)
    defer = true;
  else if (pos && d <= -1.0 && c0 == 0.0)
    defer = true;
  else if (pos && p < t && d >= -1.0 && p > -std::fmin(0.1, std::fmax(1e4 * t, s * t)))
    defer = true;
  else if (std::fabs(d) < t)
    defer = true;
  else if (pos && -s < p && p < 0.0)
    defer = true;
  else if (d <= 1.0)
    defer = false;
  else {
    const bool suspect = (p > -1e12 && p <= -1.0 && a < std::fmin(t, 1.0) * 1e-8 * d) ||
                         p < -1e8 || (a < std::fmin(1e-5, 1e4 * t) && a < std::fabs(d) * t) ||
                         (p > 1.0 && p < d * std::fmin(t, 1e-8) * 1e-8);
    defer = suspect && pos;
  }
  if (defer && !withdrawn) {
    double z;
    if (!neg) {
      z = s <= 1e10 ? std::fmax(1.0 - p, s - 1.0 - 2.0 * x0)
                    : std::fmax(1.0 - p, s / 100.0 - 1.0 - 2.0 * x0);
      if (a > 1e6) z += a / 10.0;
    } else {
      z = std::fmin(p - 1.0, (1.0 + x0 + x0) - s);
    }
    if (schuradd(f, j, z, mode)) {
      p = ((z - 1.0) + p) + 1.0;
      d += z;
      if (!(std::fabs(p) >= small && (!neg || p <= -small) && (!pos || p >= small))) {
        p = neg ? std::fmin(-1.0, -10.0 * small) : std::fmax(1.0, 10.0 * small);
        schuradd(f, j, p, mode);
      }
    }
  }
  *pp = p;
  *dp = d;
}

int chfac_pivot(symface *f, double *c, double *dj, int j, int count, int mode) {
  unsigned char &fl = f->pivflag[j];
  const bool pos = fl & PF_POS, neg = fl & PF_NEG;
  const bool schur = f->schur != nullptr;
  const double tol = f->pivtolx;
  double d = *dj;
  if (fl & PF_EXCL) d += 1.0;
  double p = c[0] + d;
  const double m = std::fmax(std::fabs(d), std::fabs(p));
  const double small = EPS * (m > tol ? m : tol);
  double s = f->diagspread;
  if (schur) {
    s = std::fmin(s, std::fmax(1.0, 100.0 * d));
    chfac_deferpivot(f, j, &p, small, tol, s, &d, mode, c[0]);
  }
  const double v = std::sqrt(std::fabs(s)) * tol;
  const double ap = std::fabs(p);
  bool refuse = ap < small;
  if (!refuse) {
    if (pos && !schur && p < -std::fmax(100.0, v))
      refuse = true;
    else if (pos && !schur && -v < p && p < 0.0)
      refuse = true;
    else if (neg && d == 0.0 && p > -tol * std::sqrt(s))
      refuse = true;
    else if ((fl & PF_REPL) &&
             ((neg && (ap < tol || (d == 0.0 && p > -tol))) || (pos && ap < tol)))
      refuse = true;
  }
  double piv = p;
  if (!refuse) {
    fl &= (unsigned char)~PF_REPL;
  } else {
    fl |= PF_REPL;
    bool unit = false;
    if (pos && !schur && p < 0.0 && p < -v) {
      piv = ap + std::fmax(d, 1.0);
    } else if ((fl & PF_SINGLE) && !schur) {
      if ((pos && std::fmin(p, d) < f->pivtolsqrt) || (neg && std::fmax(p, d) > -f->pivtolsqrt))
        unit = true;
      else if (pos && p < 1.0)
        piv = p + std::fmax(d, 1.0);
      else if (neg && p > -1.0)
        piv = p + std::fmin(d, -1.0);
      else if (ap < tol)
        piv = 1.0;
    } else {
      unit = true;
    }
    if (unit) {
      *dj = pos ? std::fmax(d, 1.0) : neg ? -std::fmax(std::fabs(d), 1.0) : 1.0;
      c[0] = 1.0;
      for (int i = 1; i < count; ++i) c[i] = 0.0;
      return 1;
    }
  }
  c[0] = 1.0;
  *dj = piv;
  for (int i = 1; i < count; ++i) c[i] /= piv;
  return 0;
}
