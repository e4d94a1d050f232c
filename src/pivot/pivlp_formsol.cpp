#include <cmath>

#include "pivot/prisim_int.h"

int pivlp_forminfcost(const pivlppar *par, const pivlpprob *prob, const pivlpsol *sol,
                      double pert, double *sumpbi, int *list, double *c1) {
  const int m = prob->numcon;
  const double tolx = par->tolx;
  double sum = 0.0;
  int nz = 0;
  for (int k = 0; k < m; ++k) {
    pivbnd b = prisim_posbnd(prob, sol->bas[k], pert);
    double v = sol->xb[k], c = prisim_infcost(b, v, tolx);
    c1[k] = c;
    if (c < 0.0) {
      sum += b.l - v;
      list[nz++] = k;
    } else if (c > 0.0) {
      sum += v - b.u;
      list[nz++] = k;
    }
  }
  *sumpbi = sum;
  return nz;
}

namespace {

/* Bound duals of one item with reduced cost s and status sk; the sign
 * violation counted by the dual-feasibility test goes into *dmin. */
inline void bound_duals(int sk, double s, double *sl, double *su, double *dmin) {
  *sl = *su = 0.0;
  switch (sk) {
    case OPT_SK_LOW:
      *sl = s;
      *dmin = std::fmin(*dmin, s);
      break;
    case OPT_SK_UPR:
      *su = -s;
      *dmin = std::fmin(*dmin, -s);
      break;
    case OPT_SK_FIX:
      *sl = std::fmax(0.0, s);
      *su = std::fmax(0.0, -s);
      break;
    case OPT_SK_UNK:
    case OPT_SK_SUPBAS:
    case OPT_SK_FREEZERO:
      *dmin = std::fmin(*dmin, std::fmin(s, -s));
      break;
    default:
      break;
  }
}

}  // namespace

double pivlp_taucap(const pivlppar *par) {
  return std::fmax(par->tols, std::fmin(std::sqrt(par->tols), 1.0e-5));
}

int pivlp_formsol(const pivlppar *par, const pivlpprob *prob, pivlpsol *sol, pivlpinf *inf,
                  const double *c1, double *tau) {
  const int m = prob->numcon, n = prob->numvar;
  const basis *bas = sol->bas;
  const double *y = sol->y;
  const int solsta = sol->solsta;
  const spmat *a = prob->acol;

  const double w = (solsta == OPT_SOL_UNK || solsta == OPT_SOL_PINFCER) ? 0.0 : 1.0;
  double dmin = 0.0;
  for (int i = 0; i < m; ++i) {
    double s = w * (prob->cc ? prob->cc[i] : 0.0) + y[i];
    bound_duals(sol->skc[i], s, &sol->slc[i], &sol->suc[i], &dmin);
  }
  for (int j = 0; j < n; ++j) {
    double s = w * prob->cx[j] - spmat_vecdot(a, j, y);
    bound_duals(sol->skx[j], s, &sol->slx[j], &sol->sux[j], &dmin);
  }

  /* A certificate's basic items carry their first-phase costs, so that
   * the bound duals satisfy slx - sux + A'(slc - suc) = 0. */
  if (solsta == OPT_SOL_UNK || solsta == OPT_SOL_PINFCER) {
    for (int k = 0; k < m; ++k) {
      double v = c1[k];
      int j = bas[k].j;
      if (bas[k].vt == PIV_SLK) {
        if (v <= 0.0)
          sol->slc[j] = -v;
        else
          sol->suc[j] = v;
      } else if (bas[k].vt == PIV_STR) {
        if (v <= 0.0)
          sol->slx[j] = -v;
        else
          sol->sux[j] = v;
      }
    }
  }

  pivlp_putxb(m, bas, sol->xc, sol->xx, sol->xb);
  double z = prob->cfix;
  if (prob->cc)
    for (int i = 0; i < m; ++i) z += prob->cc[i] * sol->xc[i];
  for (int j = 0; j < n; ++j) z += prob->cx[j] * sol->xx[j];
  inf->pobj = inf->pobj2 = z;

  /* The tolerance widens only where the prices have been seen to be
   * inaccurate (*tau on entry); the cap keeps it below the square root of
   * tols. */
  double t = std::fmax(par->tols, std::fmin(*tau, pivlp_taucap(par)));
  *tau = t;
  return std::fabs(dmin) <= t ? 1 : 0;
}
