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

/* A compact copy of the group under refinement for its gain passes: the
 * group's nodes numbered 0..k-1 in the group's order, and for each the
 * group nodes its list in the store reaches, directly or through an
 * element, each once and in the order a scan of the store meets them.
 * Every scan of a pass then reads one short list and no marks are needed
 * to count a node once.  The nodes of other groups next to the group (the
 * rim) are left out: a pass may run on the copy only while none of them
 * can enter the separator (losing side, positive tag) and none is queued,
 * and then it makes the same moves as on the store. */
struct sord_local {
  int32_t *gid;  /* gid[n]: node of copy number i; zero beyond k */
  int32_t *lid;  /* lid[n]: 1 + copy number of group node u, or -1 - j for rim node j,
                    believed where gid or the rim list confirms it */
  int32_t *beg;  /* beg[n]: list of copy number i is adj[beg[i]..beg[i + 1]), the last
                    one ends at end */
  int32_t *cnt;  /* cnt[n]: pattern nodes of copy number i */
  int32_t *wt;   /* wt[n]: weight of copy number i */
  int32_t *prev; /* prev[n], next[n]: links of the pass's queue over copy numbers */
  int32_t *next;
  int32_t *adj;  /* adj[adjcap]: the lists from the front, rim node j at adj[adjcap-1-j] */
  int64_t adjcap;
  int k, nrim;
  int32_t end;
  int elements; /* 1: the group's lists in the store hold elements */
  int built; /* 1: the copy holds the group under refinement */
  int off;   /* 1: a pass on the store may have left a rim node queued: no more copies */
};

/* Room of the node arrays of a copy in ints. */
constexpr int64_t sord_localnodes(int64_t n) { return 7 * n; }
/* Lays a copy out: node arrays on nodes[sord_localnodes(n)], whose first n
 * ints are zero and are left zero, lists on adj[adjcap] (NULL: no copies). */
void sord_localcarve(int n, int32_t *nodes, int32_t *adj, int64_t adjcap, sord_local *l);
/* Copies the group G[k] (live variables) with weights wt; l->built = 0
 * when the lists do not fit. */
void sord_localbuild(sord_local *l, const sordgraph *g, const int *G, int k, const int *wt);
/* Forgets the copy: lid is zero again. */
void sord_localdrop(sord_local *l);
/* sord_movesep (ext false) or sord_movesepx on the copy of the group G[k],
 * or on the store when there is no copy or a rim node could take part.
 * work: sord_seprefwork(n) ints. */
int sord_movesepl(sord_local *l, bool ext, int sigma, int S, int k, int *G, int *nsep,
                  int *tags, int64_t *size, int64_t *B, int64_t *W, double *cost, int stamp,
                  sordgraph *g, int *stage, const int *wt, int *work, pqueue *q, int maxsz,
                  int movelimit, double t);

#endif
