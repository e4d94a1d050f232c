#include <cmath>

#include "pivot/prisim_int.h"

namespace {

/* Variable index of the item basic at a position (artificials after all
 * items, so that ties go to real items first). */
inline int item_index(int m, int n, const basis &e) {
  if (e.vt == PIV_SLK) return e.j;
  if (e.vt == PIV_STR) return m + e.j;
  return m + n + e.j;
}

}  // namespace

void pivlp_ratiotest(const pivlppar *par, const pivlpprob *prob, const pivlpsol *sol, double cq,
                     int dir, double *alpha, const int *list, int nz, double xq, int bkq,
                     double blq, double buq, double pert, int bland, pivlpratio *res) {
  const int m = prob->numcon, n = prob->numvar;
  const double tolx = par->tolx, pivtol = par->pivtol;
  const double *xb = sol->xb;
  const basis *bas = sol->bas;
  const bool phase1 = sol->solsta == OPT_SOL_UNK;
  const double sgn = dir < 0 ? -1.0 : 1.0;
  const double inf = HUGE_VAL;

  /* f(i, a, b) for the entries with |alpha_i| > pivtol: a is alpha_i in
   * the direction of the step, b the bounds of the basic item. */
  auto each_pivot = [&](auto f) {
    for (int p = 0; p < nz; ++p) {
      int i = list[p];
      double a = sgn * alpha[i];
      if (std::fabs(a) > pivtol) f(i, a, prisim_posbnd(prob, bas[i], pert));
    }
  };

  int r = m, kind = 0;
  double theta = 0.0, ssum = 0.0, sigma = 0.0;
  for (int p = 0; p < nz; ++p) {
    int i = list[p];
    double a = alpha[i];
    sigma += a * a;
    ssum += prisim_poscost(prob, bas[i]) * a;
  }

  /* Pass 1: the bound on the step, relaxed by tolx. */
  double thmax = inf;
  each_pivot([&](int i, double a, const pivbnd &b) {
    double t;
    if (a < 0.0) {
      if (!opt_hasupper(b.key)) return;
      if (phase1 && !(xb[i] < b.u + tolx)) return;
      t = (b.u + tolx - xb[i]) / -a;
    } else {
      if (!opt_haslower(b.key)) return;
      if (phase1 && !(xb[i] > b.l - tolx)) return;
      t = (xb[i] - b.l + tolx) / a;
    }
    if (!phase1) t = std::fmax(t, 0.0);
    if (t < thmax) thmax = t;
  });

  /* The entering variable's own bound range. */
  bool flip = false;
  if (dir >= 0 && opt_hasupper(bkq) && (thmax == inf || buq - xq <= thmax)) {
    theta = std::fmax(buq - xq, 0.0);
    kind = 4;
    flip = true;
  } else if (dir < 0 && opt_haslower(bkq) && (thmax == inf || xq - blq <= thmax)) {
    theta = std::fmax(0.0, xq - blq);
    kind = 3;
    flip = true;
  }

  if (!flip && thmax == inf && phase1) {
    /* Farthest point at which a violated basic value reaches the bound it
     * violates. */
    double thc = 0.0, abest = 0.0;
    each_pivot([&](int i, double a, const pivbnd &b) {
      if (a > 0.0 && opt_hasupper(b.key) && xb[i] > b.u + tolx) {
        double g = b.u - (xb[i] - a * thc);
        if (g < -tolx || (g <= tolx && (r == m || std::fabs(a) > abest))) {
          r = i;
          kind = 2;
          abest = std::fabs(a);
          thc = (xb[i] - b.u) / a;
        }
      } else if (a < 0.0 && opt_haslower(b.key) && xb[i] < b.l - tolx) {
        double g = (xb[i] - a * thc) - b.l;
        if (g < -tolx || (g <= tolx && (r == m || std::fabs(a) > abest))) {
          r = i;
          kind = 1;
          abest = std::fabs(a);
          thc = (xb[i] - b.l) / a;
        }
      }
    });
    theta = thc;
  } else if (!flip) {
    /* Pass 2 over the entries whose exact ratio lies within the bound.
     * An exit at an upper bound needs a ratio below thmax; when rounding
     * leaves none but the entry that set thmax, its ratio may equal it. */
    for (int upeq = 0; upeq < 2 && r == m; ++upeq) {
      double best = 0.0;
      int bestidx = 0;
      each_pivot([&](int i, double a, const pivbnd &b) {
        double t;
        int k;
        if (a <= 0.0) {
          if (!opt_hasupper(b.key) || !(xb[i] < b.u + tolx)) return;
          t = std::fmin(xb[i] - b.u, 0.0) / a;
          if (!(t < thmax) && !(upeq && t <= thmax)) return;
          k = 2;
        } else {
          if (!opt_haslower(b.key) || !(xb[i] >= b.l - tolx)) return;
          t = std::fmax(xb[i] - b.l, 0.0) / a;
          if (!(t <= thmax)) return;
          k = 1;
        }
        bool take;
        if (bland) {
          /* the smallest exact ratio, ties to the lowest variable index */
          int idx = item_index(m, n, bas[i]);
          take = r == m || t < theta || (t == theta && idx < bestidx);
          if (take) bestidx = idx;
        } else {
          /* the largest pivot, the first on ties */
          take = std::fabs(a) > best;
          if (take) best = std::fabs(a);
        }
        if (take) {
          r = i;
          kind = k;
          theta = t;
        }
      });
      if (thmax == inf) break;
    }
  }

  res->kind = kind;
  res->blocked = kind == 0 && thmax != inf;
  res->r = r;
  res->theta = sgn * theta;
  res->s = cq - ssum;
  res->sigma = sigma;
}

void pivlp_updsol(errhdl *eh, const pivlppar *par, const pivlpprob *prob, pivlpsol *sol,
                  pivlpinf *inf, double theta, int q, const double *alpha, const int *list,
                  int nz, int kind, int r) {
  const int m = prob->numcon;
  if (kind < 1 || kind > 4) PRISIM_FATAL(eh, "%s", "");
  if (std::fabs(theta) <= par->tolx) ++inf->degiter;
  if (kind >= 3) ++inf->bflips;
  double *xq = q < m ? &sol->xc[q] : &sol->xx[q - m];
  *xq += theta;
  for (int p = 0; p < nz; ++p) sol->xb[list[p]] -= theta * alpha[list[p]];
  int *skq = q < m ? &sol->skc[q] : &sol->skx[q - m];
  if (kind >= 3) {
    *skq = kind == 3 ? OPT_SK_LOW : OPT_SK_UPR;
    return;
  }
  basis &e = sol->bas[r];
  if (e.vt != PIV_ART) {
    double v = sol->xb[r];
    int key = e.vt == PIV_SLK ? prob->bkc[e.j] : prob->bkx[e.j];
    int sk = key == OPT_BK_FX ? OPT_SK_FIX : kind == 1 ? OPT_SK_LOW : OPT_SK_UPR;
    if (e.vt == PIV_SLK) {
      sol->xc[e.j] = v;
      sol->skc[e.j] = sk;
    } else {
      sol->xx[e.j] = v;
      sol->skx[e.j] = sk;
    }
  }
  e = q < m ? basis{PIV_SLK, q} : basis{PIV_STR, q - m};
  *skq = OPT_SK_BAS;
  sol->xb[r] = *xq;
}
