/* Helpers shared by the separator passes of the nested-dissection
 * ordering. */
#ifndef KORVA_KFAC_SORDER1_SEP_H
#define KORVA_KFAC_SORDER1_SEP_H

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kfac/sorder1.h"

/* Pattern nodes in supervariable v. */
inline int sord_count(const sordgraph *g, int v) { return g->nv[v] + 1; }

/* Stable pass that brings the nodes labelled S to the front of G[k];
 * returns their number. */
inline int sord_sepfront(int *G, int k, const int *stage, int S) {
  int j = 0;
  for (int i = 0; i < k; ++i)
    if (stage[G[i]] == S) {
      int x = G[i];
      G[i] = G[j];
      G[j++] = x;
    }
  return j;
}

/* Adds the offsets of the losing side sigma and the receiving side to B
 * and W in label order. */
inline void sord_sidedeltas(int sigma, int S, int64_t dsigma, int64_t dtau, int64_t *dB,
                            int64_t *dW) {
  if (sigma == S - 1) {
    *dB = dsigma;
    *dW = dtau;
  } else {
    *dB = dtau;
    *dW = dsigma;
  }
}

/* min/max of the side weights; an empty pair counts as balanced. */
inline double sord_sideratio(int64_t b, int64_t w) {
  const int64_t hi = std::max(b, w);
  return hi == 0 ? 1.0 : (double)std::min(b, w) / (double)hi;
}

/* max(1, s)·(1 + alpha·√max(b, w)/√min(b, w)). */
inline double sord_plaincost(int64_t s, int64_t b, int64_t w, double alpha) {
  return (double)std::max<int64_t>(1, s) *
         (1.0 + alpha * std::sqrt((double)std::max(b, w)) /
                    std::sqrt((double)std::min(b, w) + 1e-64));
}

/* sord_sepcost of one split (s, b, w) after many offsets: what does not
 * depend on the offsets is computed once, the results are the same. */
struct sord_coster {
  int64_t s, b, w;
  double alpha, X;
  double r0;        /* balance ratio of the split */
  double unchanged; /* the split's cost + 1 */
  sord_coster(int64_t s_, int64_t b_, int64_t w_, double alpha_, double X_)
      : s(s_), b(b_), w(w_), alpha(alpha_), X(X_), r0(sord_sideratio(b_, w_)),
        unchanged(1.0 + sord_plaincost(s_, b_, w_, alpha_)) {}
  double operator()(int64_t s0, int64_t b0, int64_t w0) const {
    const int64_t s1 = s + s0, b1 = b + b0, w1 = w + w0;
    const double r1 = sord_sideratio(b1, w1);
    const bool worse = r1 < X && r0 > r1 && (b0 != 0 || w0 != 0);
    if (s1 != 0 && !worse) return sord_plaincost(s1, b1, w1, alpha);
    return unchanged;
  }
};

/* Lowest losing/receiving weight ratio a gain pass may reach: loose for
 * nearly even sides, else two thirds of the present ratio, never below X. */
inline double sord_septarget(int64_t b, int64_t w, double X) {
  const double r = sord_sideratio(b, w);
  return r > 0.9 ? 0.5 : std::max(X, 2.0 * r / 3.0);
}

#endif
