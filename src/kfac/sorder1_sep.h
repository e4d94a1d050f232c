/* Helpers shared by the separator passes of the nested-dissection
 * ordering. */
#ifndef KORVA_KFAC_SORDER1_SEP_H
#define KORVA_KFAC_SORDER1_SEP_H

#include <algorithm>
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

/* Lowest losing/receiving weight ratio a gain pass may reach: loose for
 * nearly even sides, else two thirds of the present ratio, never below X. */
inline double sord_septarget(int64_t b, int64_t w, double X) {
  const double r = sord_sideratio(b, w);
  return r > 0.9 ? 0.5 : std::max(X, 2.0 * r / 3.0);
}

#endif
