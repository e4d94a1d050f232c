/* Separator cost and the refinement driver of the nested-dissection
 * bisection.
 *
 * A split of a group is a separator S and two sides B and W with no edge
 * (direct or through an element) between B and W.  Its cost is
 * max(1, |S|)·(1 + α·√max(B, W)/√min(B, W)): a small separator, with a
 * penalty for imbalance.  The driver alternates flow exchanges, gain passes
 * and component moves on the heavier side, and on the lighter one when the
 * sides are nearly even, until the cost stops falling. */
#include <algorithm>
#include <cassert>

#include "kfac/sorder1.h"
#include "kfac/sorder1_sep.h"

double sord_sepcost(int64_t s, int64_t b, int64_t w, int64_t s0, int64_t b0, int64_t w0,
                    double alpha, double X) {
  return sord_coster(s, b, w, alpha, X)(s0, b0, w0);
}

namespace {

struct split {
  sordgraph *g;
  int n, S, k;
  int *G, *stage, *tags, *work;
  const int *wt;
  pqueue *q;
  sord_local *loc;
  int nsep = 0, maxsz = 0, stamp = 1;
  int64_t size = 0, B = 0, W = 0, total = 0;
  double cost = 0.0;

  int64_t hi() const { return std::max(B, W); }
  int64_t lo() const { return std::min(B, W); }
  int heavy() const { return B > W ? S - 1 : S - 2; }
  int light() const { return B > W ? S - 2 : S - 1; }
  double target() const { return sord_septarget(B, W, g->balance); }
  bool even() const { return 19 * hi() < 20 * lo(); }

  int flow(int sigma) {
    ++stamp;
    return sord_flowpass(g, stage, wt, G, &nsep, &size, &B, &W, &cost, sigma, S, stamp, k,
                         work + 5 * (int64_t)n, work, tags);
  }
  int gain(int sigma, bool ext) {
    if (loc)
      return sord_movesepl(loc, ext, sigma, S, k, G, &nsep, tags, &size, &B, &W, &cost, stamp, g,
                           stage, wt, work, q, maxsz, 10, target());
    auto pass = ext ? sord_movesepx : sord_movesep;
    return pass(sigma, S, k, G, &nsep, tags, &size, &B, &W, &cost, stamp, g, stage, wt, work, q,
                maxsz, 10, target());
  }
  int comps(int sigma) {
    return sord_movecomp(g, k - nsep, G + nsep, stage, wt, work, sigma, S, size, &B, &W, &cost,
                         tags);
  }
};

}  // namespace

void sord_sepref(sordgraph *g, int n, int S, int *G, int *nsep, int k, int *stage,
                 const int *wt, int *tags, int *work, double *cost, pqueue *q, int flag,
                 sord_local *loc) {
  split sp{g, n, S, k, G, stage, tags, work, wt, q, loc};
  if (loc) sord_localbuild(loc, g, G, k, wt);
  sp.nsep = *nsep;
  if (flag)
    for (int i = 0; i < k; ++i) {
      const int v = G[i];
      for (int32_t p = g->start[v] + 1; p < g->start[v] + g->len[v]; ++p)
        if (g->nv[g->adj[p]] == -2) tags[g->adj[p]] = sp.stamp;
    }
  for (int i = 0; i < k; ++i) {
    const int v = G[i], c = sord_count(g, v);
    tags[v] = sp.stamp;
    sp.total += c;
    sp.maxsz = std::max(sp.maxsz, c);
    if (i < sp.nsep)
      sp.size += c;
    else if (stage[v] == S - 1)
      sp.B += wt[v];
    else
      sp.W += wt[v];
  }
  sp.cost = sord_sepcost(sp.size, sp.B, sp.W, 0, 0, 0, g->alpha, g->balance);
  bool first = true;
  for (;;) {
    const double couter = sp.cost;
    int lastside = 0; /* 0: none */
    for (;;) {
      const double cinner = sp.cost;
      const int heavy = sp.heavy(), light = sp.light();
      int tried = heavy;
      int better = sp.flow(heavy) || sp.gain(heavy, false);
      if (!better && sp.even()) {
        tried = light;
        better = sp.flow(light) || (sp.even() && sp.gain(light, false));
      }
      if (better) {
        lastside = 0;
        first = false;
      } else {
        if (lastside != 0 && lastside != tried) break;
        lastside = heavy;
        if (!sp.comps(heavy)) break;
      }
      if (!(sp.cost < cinner - 1e-14)) break;
    }
    int better = 0, extdone = 0;
    if (first) {
      better = sp.gain(sp.heavy(), true);
      extdone = 1;
    }
    if (!better) {
      const int64_t hi = sp.hi(), lo = sp.lo();
      if (19 * hi <= 20 * lo || (6 * hi >= 10 * lo && (10 * sp.size <= sp.total || 3 * hi >= 10 * lo)))
        break;
      /* A repeat of the pass just run would find the same nothing. */
      if (lastside != sp.heavy() && !extdone) better = sp.gain(sp.heavy(), true);
      if (!better) better = sp.flow(sp.heavy());
      if (!better) break;
    }
    first = false;
    if (!(sp.cost < couter - 1e-14)) break;
  }
  if (loc) sord_localdrop(loc);
  *nsep = sp.nsep;
  *cost = sp.cost;
}
