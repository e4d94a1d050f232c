/* Helpers shared by the separator passes of the nested-dissection
 * ordering. */
#ifndef KORVA_KFAC_SORDER1_SEP_H
#define KORVA_KFAC_SORDER1_SEP_H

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

#endif
