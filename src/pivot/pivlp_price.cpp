#include <cmath>

#include "pivot/prisim_int.h"

namespace {

/* Relative size below which the index rule passes over a price. */
constexpr double BLAND_REL = 1.0e-6;

struct item_price {
  int sk;
  double d;
};

/* Reduced cost of item k; w = 0 in the first phase. */
inline item_price price_of(const pivlpprob *prob, const pivlpsol *sol, double w,
                           const double *y, const double *dx, int k) {
  const int m = prob->numcon;
  if (k < m) return {sol->skc[k], w * (prob->cc ? prob->cc[k] : 0.0) + y[k]};
  return {sol->skx[k - m], dx[k - m]};
}

inline bool is_candidate(int sk) { return sk != OPT_SK_BAS && sk != OPT_SK_FIX; }

}  // namespace

void pivlp_price(errhdl *eh, const pivlppar *par, const pivlpprob *prob, double tau,
                 const pivlpsol *sol, const double *y, const double *dx, const double *rwei,
                 const double *xwei, int bland, pivlpcand *cand) {
  const int m = prob->numcon, n = prob->numvar, none = m + n;
  const int method = par->pricing;
  if (method != 1 && method != 3) PRISIM_FATAL(eh, "Ivalid pricing method");
  if (method == 3) SYS_ASSERT(eh, rwei != nullptr && xwei != nullptr);
  const double w = sol->solsta == OPT_SOL_UNK ? 0.0 : 1.0;

  /* The largest violation: the entering variable of method 1, the second
   * candidate of both. */
  int q1 = none, q2 = none, lastsb = none;
  double d1 = 0.0, d2 = 0.0, best = -tau;
  int qw = none;
  double dw = 0.0, bestw = 0.0;
  /* Most prices lie within tau and change nothing but the last super-basic
   * seen; the rest go through the comparisons below. */
  auto visit = [&](int k, int sk, double d, const double *wei) {
    if (sk == OPT_SK_BAS || sk == OPT_SK_FIX) return;
    if (sk == OPT_SK_SUPBAS) lastsb = k;
    if (d >= -tau && d <= tau) return;
    if (sk != OPT_SK_UPR && d < best) {
      q2 = q1;
      d2 = d1;
      q1 = k;
      d1 = d;
      best = d;
    }
    if (sk != OPT_SK_LOW && -d < best) {
      q2 = q1;
      d2 = d1;
      q1 = k;
      d1 = d;
      best = -d;
    }
    if (method == 3 && ((sk != OPT_SK_UPR && d < 0.0) || (sk != OPT_SK_LOW && d > 0.0))) {
      double wt = 1.0 + *wei;
      if (wt * bestw <= d * d) {
        qw = k;
        dw = d;
        bestw = d * d / wt;
      }
    }
  };
  const double *cc = prob->cc;
  for (int i = 0; i < m; ++i)
    visit(i, sol->skc[i], (cc ? w * cc[i] : 0.0) + y[i], rwei ? rwei + i : nullptr);
  for (int j = 0; j < n; ++j) visit(m + j, sol->skx[j], dx[j], xwei ? xwei + j : nullptr);
  if (bland && q1 != none) {
    /* The first attractive candidate in index order; prices far below the
     * largest violation are taken for rounding noise. */
    const double lim = std::fmax(tau, BLAND_REL * std::fabs(d1));
    for (int k = 0; k < none; ++k) {
      item_price it = price_of(prob, sol, w, y, dx, k);
      if (!is_candidate(it.sk)) continue;
      if ((it.sk != OPT_SK_UPR && it.d < -lim) || (it.sk != OPT_SK_LOW && it.d > lim)) {
        q2 = q1;
        d2 = d1;
        q1 = k;
        d1 = it.d;
        break;
      }
    }
  } else if (method == 3) {
    /* the second candidate stays the largest violation */
    q2 = q1;
    d2 = d1;
    q1 = qw;
    d1 = dw;
  }

  cand->q = q1;
  cand->d = d1;
  cand->q2 = q2;
  cand->d2 = d2;
  cand->dir = d1 > 0.0 ? -1 : 1;
  cand->dir2 = d2 > 0.0 ? -1 : 1;
  if (q1 == none && par->allowsb && lastsb != none) {
    cand->q = lastsb;
    cand->d = 0.0;
    cand->dir = 0;
  }
}
