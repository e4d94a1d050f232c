/* Separator improvement by flow exchange.
 *
 * Each separator node s pushes up to |s| units greedily into the free
 * capacity of its sigma-neighbours (a sigma-node v takes up to |v|, an
 * element up to the smaller of its sigma and separator counts).  A flow
 * edge u -> v is recorded in place: the entry for u in v's list becomes
 * -1-u (for flow through an element E, both E in v's list and s in E's
 * list).  Headers share that encoding, so the lists are never compacted
 * during a pass and the restore skips each header.  The residual search
 * from the unsaturated separator nodes marks the sigma-nodes that can be
 * taken; separator nodes whose sigma-neighbours are all marked (Z) can go
 * across, those neighbours (Y) entering the separator.  Tags (st = stamp):
 * st met, -st saturated or reached with no flow, -2st searched, -3st reached
 * back along a flow edge, -5st taken into Y. */
#include <algorithm>
#include <cassert>

#include "kfac/sorder1.h"
#include "kfac/sorder1_sep.h"

namespace {

inline int decode(int e) { return e < 0 ? -1 - e : e; }

/* The entry for u in v's list becomes a flow edge (when it is not one). */
void flowedge(sordgraph *g, int v, int u) {
  for (int32_t p = g->start[v] + 1, end = g->start[v] + g->len[v]; p < end; ++p) {
    if (g->adj[p] == u) {
      g->adj[p] = -1 - u;
      return;
    }
    if (g->adj[p] == -1 - u) return;
  }
  assert(!"flow edge without a list entry");
}

/* Turns v's flow edges back into entries. */
void unflow(sordgraph *g, int v) {
  const int32_t h = g->start[v];
  assert(g->adj[h] == -1 - v);
  for (int32_t p = h + 1; p < h + g->len[v]; ++p)
    if (g->adj[p] < 0) g->adj[p] = -1 - g->adj[p];
}

inline bool live_sigma(const sordgraph *g, const int *stage, int sigma, int v) {
  return g->nv[v] >= 0 && stage[v] == sigma;
}

/* Calls f(v) for every live sigma-variable adjacent to s, directly or
 * through an element (possibly more than once). */
template <class F>
void sigmas(const sordgraph *g, const int *stage, int sigma, int s, F f) {
  const int32_t *adj = g->adj;
  for (int32_t p = g->start[s] + 1, end = g->start[s] + g->len[s]; p < end; ++p) {
    const int u = decode(adj[p]);
    if (g->nv[u] == -2) {
      for (int32_t r = g->start[u] + 1, e2 = g->start[u] + g->len[u]; r < e2; ++r) {
        const int v = decode(adj[r]);
        if (v != s && live_sigma(g, stage, sigma, v)) f(v);
      }
    } else if (live_sigma(g, stage, sigma, u)) {
      f(u);
    }
  }
}

}  // namespace

int sord_flowpush(int sigma, int s, int *flow, const int *stage, sordgraph *g) {
  int r = sord_count(g, s);
  int32_t *adj = g->adj;
  for (int32_t p = g->start[s] + 1, end = g->start[s] + g->len[s]; p < end && r > 0; ++p) {
    const int u = adj[p];
    if (g->nv[u] == -2) {
      if (flow[u] <= 0) continue;
      bool through = false;
      for (int32_t q = g->start[u] + 1, e2 = g->start[u] + g->len[u]; q < e2 && r > 0; ++q) {
        const int v = adj[q];
        if (v < 0 || v == s || !live_sigma(g, stage, sigma, v)) continue;
        const int room = sord_count(g, v) - flow[v];
        if (room == 0) continue;
        const int x = std::min(room, r);
        r -= x;
        flow[u] -= x;
        flow[v] += x;
        flowedge(g, v, u);
        through = true;
      }
      if (through) flowedge(g, u, s);
    } else if (live_sigma(g, stage, sigma, u)) {
      const int room = sord_count(g, u) - flow[u];
      if (room == 0) continue;
      const int x = std::min(room, r);
      r -= x;
      flow[u] += x;
      flowedge(g, u, s);
    }
  }
  return r;
}

void sord_flowsearch(int sigma, int stamp, int *queue, int *tags, const int *flow,
                     const int *stage, const sordgraph *g) {
  const int32_t *adj = g->adj;
  int head = 0, tail = 1;
  auto back = [&](int x) {
    if (tags[x] == stamp) {
      tags[x] = -3 * stamp;
      queue[tail++] = x;
    }
  };
  while (head < tail) {
    const int x = queue[head++];
    if (stage[x] == sigma) {
      for (int32_t p = g->start[x] + 1, end = g->start[x] + g->len[x]; p < end; ++p) {
        if (adj[p] >= 0) continue;
        const int y = -1 - adj[p];
        if (g->nv[y] >= 0) {
          back(y);
        } else if (g->nv[y] == -2) {
          for (int32_t r = g->start[y] + 1, e2 = g->start[y] + g->len[y]; r < e2; ++r)
            if (adj[r] < 0) back(-1 - adj[r]);
        }
      }
    } else {
      sigmas(g, stage, sigma, x, [&](int v) {
        if (tags[v] != stamp) return;
        if (flow[v] < 1) {
          tags[v] = -stamp;
        } else {
          tags[v] = -2 * stamp;
          queue[tail++] = v;
        }
      });
    }
  }
}

void sord_flowselect(int stamp, const int *sep, int nsep, int *queue, const int *flow,
                     const sordgraph *g, int sigma, int S, const int *stage, int *Z, int *nz,
                     int *Y, int *ny, int64_t *dS, int64_t *dB, int64_t *dW, const int *wt,
                     int *tags) {
  for (int i = 0; i < nsep; ++i)
    if (flow[sep[i]] == sord_count(g, sep[i])) tags[sep[i]] = -stamp;
  for (int i = 0; i < nsep; ++i) {
    const int s = sep[i];
    if (tags[s] != stamp) continue;
    tags[s] = -2 * stamp;
    queue[0] = s;
    sord_flowsearch(sigma, stamp, queue, tags, flow, stage, g);
  }
  int64_t ds = 0, dsig = 0, dtau = 0;
  *nz = *ny = 0;
  for (int i = 0; i < nsep; ++i) {
    const int s = sep[i];
    bool stays = false;
    sigmas(g, stage, sigma, s, [&](int v) { stays = stays || tags[v] == stamp; });
    if (stays) continue;
    Z[(*nz)++] = s;
    ds -= sord_count(g, s);
    dtau += wt[s];
    sigmas(g, stage, sigma, s, [&](int v) {
      if (tags[v] == -5 * stamp) return;
      tags[v] = -5 * stamp;
      Y[(*ny)++] = v;
      ds += sord_count(g, v);
      dsig -= wt[v];
    });
  }
  *dS = ds;
  sord_sidedeltas(sigma, S, dsig, dtau, dB, dW);
}

double sord_flowcut(const int *sep, int nsep, int sigma, int S, int stamp, sordgraph *g,
                    const int *stage, const int *wt, int *lists, int *Z, int *nz, int *Y,
                    int *ny, int64_t *dS, int64_t *dB, int64_t *dW, int64_t size, int64_t B,
                    int64_t W, int *tags, int *flow) {
  const int n = g->n;
  int *coll = lists, *queue = lists + n;
  int nc = 0;
  const int32_t *adj = g->adj;
  auto collect = [&](int v) {
    tags[v] = stamp;
    coll[nc++] = v;
    flow[v] = 0;
  };
  for (int i = 0; i < nsep; ++i) {
    const int s = sep[i];
    tags[s] = stamp;
    flow[s] = 0;
    for (int32_t p = g->start[s] + 1, end = g->start[s] + g->len[s]; p < end; ++p) {
      const int u = adj[p];
      if (g->nv[u] == -2) {
        if (tags[u] == stamp) continue;
        assert(u < n);
        collect(u);
        int64_t a = 0, b = 0;
        for (int32_t r = g->start[u] + 1, e2 = g->start[u] + g->len[u]; r < e2; ++r) {
          const int v = adj[r];
          if (g->nv[v] < 0) continue;
          if (stage[v] == sigma) {
            a += sord_count(g, v);
            if (tags[v] != stamp) collect(v);
          } else if (stage[v] == S) {
            b += sord_count(g, v);
          }
        }
        flow[u] = (int)std::min(a, b);
      } else if (live_sigma(g, stage, sigma, u) && tags[u] != stamp) {
        collect(u);
      }
    }
  }
  for (int i = 0; i < nsep; ++i) {
    const int s = sep[i];
    flow[s] = sord_count(g, s) - sord_flowpush(sigma, s, flow, stage, g);
  }
  sord_flowselect(stamp, sep, nsep, queue, flow, g, sigma, S, stage, Z, nz, Y, ny, dS, dB, dW,
                  wt, tags);
  const double c = sord_sepcost(size, B, W, *dS, *dB, *dW, g->alpha, g->balance);
  for (int i = 0; i < nsep; ++i) tags[sep[i]] = stamp;
  for (int i = 0; i < nc; ++i) {
    const int v = coll[i];
    tags[v] = stamp;
    if (g->nv[v] == -2 || flow[v] != 0) unflow(g, v);
  }
  return c;
}

int sord_flowpass(sordgraph *g, int *stage, const int *wt, int *G, int *nsep, int64_t *size,
                  int64_t *B, int64_t *W, double *cost, int sigma, int S, int stamp, int k,
                  int *lists, int *zy, int *tags) {
  const int n = g->n;
  int *flow = lists, *Z = zy, *Y = zy + n;
  int nz = 0, ny = 0;
  int64_t dS = 0, dB = 0, dW = 0;
  const double c = sord_flowcut(G, *nsep, sigma, S, stamp, g, stage, wt, lists + n, Z, &nz, Y,
                                &ny, &dS, &dB, &dW, *size, *B, *W, tags, flow);
  if (*size + dS == 0) nz = ny = 0;
  if (nz == 0 || !(c < *cost)) return 0;
  const int tau = sigma == S - 1 ? S - 2 : S - 1;
  for (int i = 0; i < ny; ++i) stage[Y[i]] = S;
  for (int i = 0; i < nz; ++i) stage[Z[i]] = tau;
  *size += dS;
  *B += dB;
  *W += dW;
  *cost = c;
  *nsep = sord_sepfront(G, k, stage, S);
  return 1;
}
