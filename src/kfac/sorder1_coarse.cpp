/* The two-sided split of a group: components to the sides, the candidate
 * pieces that really separate, and best-improvement passes on the coarse
 * graph of components and pieces. */
#include <algorithm>

#include "kfac/sorder1.h"
#include "kfac/sorder1_sep.h"

namespace {

/* Coarse nodes the passes can hold: 3m <= n. */
inline int64_t coarsecap(int n) { return (int64_t)n / 3 + 2; }

}  // namespace

namespace {

// Runs in two modes: sord_initsplitwork passes a null base just to learn the total, and
// sord_splitlayout carves the real block. Sharing one sequence of takes keeps the reported size
// and the pointers in step, so a new array belongs here and nowhere else.
int64_t splitlayout(int n, int *work, sord_splitwork *s) {
  sord_carver c{work};
  s->mark = c.take(n);
  s->piece = c.take(n);
  s->queue = c.take(n);
  s->elist = c.take(n);
  s->sides = c.take((int64_t)n + 2);
  s->order = c.take((int64_t)n + 2);
  // The arrays from here on are indexed by coarse node and hold n/3 + 2 entries, which suffices
  // because sord_initsplit runs the passes only when 3m <= n. With n = 30 there are 12 slots for
  // at most 10 nodes.
  const int64_t cm = coarsecap(n);
  s->ws = c.take64(cm);
  s->wb = c.take64(cm);
  s->dS = c.take64(cm);
  s->dB = c.take64(cm);
  s->dW = c.take64(cm);
  s->cand = c.take(cm);
  s->qflag = c.take(cm);
  s->qlist = c.take(cm);
  s->stamp = c.take(cm);
  return c.used;
}

}  // namespace

int64_t sord_initsplitwork(int n) {
  sord_splitwork s;
  return splitlayout(n, nullptr, &s);
}

sord_splitwork sord_splitlayout(int n, int *work) {
  sord_splitwork s;
  splitlayout(n, work, &s);
  return s;
}

// Breadth-first search over the nodes of stage S, numbering the pieces from 1. The list must hold
// all nodes of that stage, the components' sides must already be 1 or 2, and mark must be zero for
// the elements met.
int sord_sepcomps(int count, int S, int *list, sordgraph *g, const int *stage,
                  sord_splitwork *sw) {
  const int32_t *adj = g->adj, *nv = g->nv;
  int32_t *piece = sw->piece, *queue = sw->queue, *mark = sw->mark, *sides = sw->sides;
  for (int i = 0; i < count; ++i) piece[list[i]] = 0;
  int np = 0, tail = 0, ne = 0;
  for (int i = 0; i < count; ++i) {
    const int s0 = list[i];
    if (piece[s0] != 0) continue;
    const int j = ++np;
    int touch = 0, head = tail;
    piece[s0] = j;
    queue[tail++] = s0;
    auto see = [&](int u) {
      if (nv[u] < 0) return;
      const int su = stage[u];
      if (su == S) {
        if (piece[u] == 0) {
          piece[u] = j;
          queue[tail++] = u;
        }
      } else if (su >= 0 && su < S) {
        // Sides are ORed as bits: neighbours on sides 1 and 2 give 3, the separator code.
        touch |= sides[su];
      }
    };
    while (head < tail) {
      const int v = queue[head++];
      const int32_t p0 = g->start[v] + 1, p2 = g->start[v] + g->len[v], p1 = p2 - g->elen[v];
      for (int32_t r = p0; r < p1; ++r) see(adj[r]);
      for (int32_t r = p1; r < p2; ++r) {
        const int E = adj[r];
        // One expansion per element is enough even across pieces, since it pulls all its stage S
        // members into the current piece and no later piece can meet it.
        if (nv[E] != -2 || mark[E] != 0) continue;
        mark[E] = 1;
        sw->elist[ne++] = E;
        const int32_t *m = adj + g->start[E];
        for (int32_t t = 1; t < g->len[E]; ++t) see(m[t]);
      }
    }
    // A piece that touches no component has touch 0 and also gets 3, so it stays in the separator.
    sides[S + j - 1] = touch == 1 ? 1 : touch == 2 ? 2 : 3;
  }
  for (int i = 0; i < ne; ++i) mark[sw->elist[i]] = 0;
  // Queue order makes each piece contiguous and the pieces ascending, which sord_coarsegraph
  // relies on when it walks G once.
  for (int i = 0; i < count; ++i) list[i] = queue[i];
  return np;
}

// Writes the coarse adjacency behind g->used without advancing it, so the lists are temporary. G
// must be grouped by component 0 to S-1, then by piece. Coarse node c takes the start and len
// slots n + c, hence the caller's check of m against maxextra. Returns 0 if the store cannot grow.
int sord_coarsegraph(int n, int k, sordgraph *g, const int *G, const int *stage, const int *w,
                     int S, int npieces, const int64_t *cw, sord_splitwork *sw, memman *mm) {
  const int32_t *nv = g->nv;
  int32_t *mark = sw->mark, *stamp = sw->stamp, *tmp = sw->queue;
  const int m = S + npieces;
  for (int c = 0; c < m; ++c) {
    stamp[c] = 0;
    sw->ws[c] = 0;
    sw->wb[c] = c < S ? cw[c] : 0;
  }
  int ne = 0;
  int64_t wp = g->used;
  int i = 0;
  /* One coarse node: its nodes are G[i..) while same(v) holds; the coarse
   * neighbours come from target(u) (-1: none). */
  auto build = [&](int cn, auto same, auto target) -> int {
    // Stamps are cn + 1 so that 0 still means untouched, and moving to the next node needs no
    // clearing.
    const int32_t st = cn + 1;
    int len = 0;
    auto see = [&](int u) {
      if (nv[u] < 0) return;
      const int t = target(u);
      if (t >= 0 && stamp[t] != st) {
        stamp[t] = st;
        tmp[len++] = t;
      }
    };
    for (; i < k && same(G[i]); ++i) {
      const int v = G[i];
      sw->ws[cn] += nv[v] + 1;
      if (cn >= S) sw->wb[cn] += w[v];
      // Fetched again for each node because sord_grow, called for an earlier coarse node, may have
      // moved the store.
      const int32_t *adj = g->adj;
      const int32_t p0 = g->start[v] + 1, p2 = g->start[v] + g->len[v], p1 = p2 - g->elen[v];
      for (int32_t r = p0; r < p1; ++r) see(adj[r]);
      for (int32_t r = p1; r < p2; ++r) {
        const int E = adj[r];
        if (nv[E] != -2 || mark[E] == st) continue;
        // An element can be met from several coarse nodes; it is listed at its first meeting only,
        // so elist names it once for the final clearing.
        if (mark[E] == 0) sw->elist[ne++] = E;
        mark[E] = st;
        const int32_t *mem = adj + g->start[E];
        for (int32_t t = 1; t < g->len[E]; ++t) see(mem[t]);
      }
    }
    if ((int64_t)g->adjcap < wp + 2 + len) {
      if (!sord_grow(g, (int64_t)len + g->adjcap + g->adjcap / 10, mm)) return 0;
    }
    g->adj[wp] = ~(n + cn);
    std::copy(tmp, tmp + len, g->adj + wp + 1);
    g->start[n + cn] = (int32_t)wp;
    g->len[n + cn] = len + 1;
    wp += len + 1;
    return 1;
  };
  int ok = 1;
  for (int c = 0; c < S && ok; ++c)
    ok = build(
        c, [&](int v) { return stage[v] == c; },
        [&](int u) { return stage[u] == S ? S + sw->piece[u] - 1 : -1; });
  for (int j = 0; j < npieces && ok; ++j)
    ok = build(
        S + j, [&](int v) { return stage[v] == S && sw->piece[v] == j + 1; },
        [&](int u) { return stage[u] >= 0 && stage[u] < S ? stage[u] : -1; });
  // Runs after a failed growth too, so mark is left zero either way.
  for (int e = 0; e < ne; ++e) mark[sw->elist[e]] = 0;
  return ok;
}

namespace {

/* The passes' view of the coarse graph. */
struct coarse {
  sordgraph *g;
  int n, S, m;
  sord_splitwork *sw;
  int64_t S0, B0, W0;
  double cost;

  const int32_t *nbrs(int x, int *cnt) const {
    *cnt = g->len[n + x] - 1;
    return g->adj + g->start[n + x] + 1;
  }
  /* Some neighbour of piece y other than x lies on side c (c = 0: any side). */
  bool other(int y, int c, int x) const {
    int cnt;
    const int32_t *l = nbrs(y, &cnt);
    for (int t = 0; t < cnt; ++t)
      if (l[t] != x && (c == 0 || sw->sides[l[t]] == c)) return true;
    return false;
  }
  /* Changes of S0, B0, W0 when component x flips. */
  void deltas(int x) {
    const int32_t *sides = sw->sides;
    const int c = sides[x];
    // dc is the weight change of x's present side and dd that of the other. Say x weighs 10 and
    // its side holds a piece of weight 2 touching x alone and one of weight 3 (ws 4) with another
    // neighbour: dc = -15, dd = 12, dS = 4.
    int64_t dS = 0, dc = -sw->wb[x], dd = sw->wb[x];
    int cnt;
    const int32_t *l = nbrs(x, &cnt);
    for (int t = 0; t < cnt; ++t) {
      const int y = l[t];
      if (sides[y] == 3) {
        // Without another neighbour on x's old side, the piece no longer separates and joins x's
        // new side.
        if (!other(y, c, x)) {
          dS -= sw->ws[y];
          dd += sw->wb[y];
        }
      } else if (sides[y] == c) {
        dc -= sw->wb[y];
        if (!other(y, 0, x))
          dd += sw->wb[y];
        else
          dS += sw->ws[y];
      }
    }
    sw->dS[x] = dS;
    sw->dB[x] = c == 1 ? dc : dd;
    sw->dW[x] = c == 1 ? dd : dc;
  }
  /* Flips x and settles its pieces; the components next to a piece that
   * was or becomes separator get new deltas. */
  void sord_coarsemove(int x) {
    int32_t *sides = sw->sides, *qflag = sw->qflag, *qlist = sw->qlist;
    const int c = sides[x], cc = 3 - c;
    sides[x] = cc;
    int nq = 0;
    int cnt;
    const int32_t *l = nbrs(x, &cnt);
    for (int t = 0; t < cnt; ++t) {
      const int y = l[t];
      const bool wassep = sides[y] == 3;
      if (wassep) {
        if (!other(y, c, x)) sides[y] = cc;
      } else if (sides[y] == c) {
        sides[y] = other(y, 0, x) ? 3 : cc;
      }
      // A piece that was not separator and does not become one either lies on the other side or
      // had x as its sole neighbour, so no other component's deltas change.
      if (!wassep && sides[y] != 3) continue;
      int ny;
      const int32_t *ly = nbrs(y, &ny);
      for (int u = 0; u < ny; ++u) {
        const int z = ly[u];
        if (z == x || qflag[z]) continue;
        qflag[z] = 1;
        qlist[nq++] = z;
      }
    }
    // Deltas wait until all pieces of x are settled, because they read the pieces' sides.
    deltas(x);
    for (int q = 0; q < nq; ++q) {
      deltas(qlist[q]);
      qflag[qlist[q]] = 0;
    }
  }
  /* Best-improvement moves, each component at most once; the number made. */
  int sord_coarsepass() {
    int32_t *cand = sw->cand;
    for (int x = 0; x < S; ++x) cand[x] = x;
    int ncand = S, moves = 0;
    const double alpha = g->alpha, X = g->balance;
    while (ncand > 0) {
      double best = cost;
      int bi = -1;
      const sord_coster costof(S0, B0, W0, alpha, X);
      for (int i = 0; i < ncand; ++i) {
        const int x = cand[i];
        const double v = costof(sw->dS[x], sw->dB[x], sw->dW[x]);
        // The margin demands a real gain, so rounding noise cannot keep the passes flipping
        // components back and forth.
        if (v < best - 1e-8) {
          best = v;
          bi = i;
        }
      }
      if (bi < 0) break;
      const int x = cand[bi];
      cand[bi] = cand[--ncand];
      // The totals must take x's deltas before sord_coarsemove, which overwrites them with those
      // of the reverse flip.
      S0 += sw->dS[x];
      B0 += sw->dB[x];
      W0 += sw->dW[x];
      cost = best;
      sord_coarsemove(x);
      ++moves;
    }
    return moves;
  }
};

}  // namespace

// Needs sides set for components and pieces alike, and leaves the improved sides in place for the
// caller to read. Passes repeat until one makes no move.
double sord_coarsegains(int n, int S, int m, sordgraph *g, sord_splitwork *sw) {
  coarse cg{g, n, S, m, sw, 0, 0, 0, 0.0};
  for (int x = 0; x < m; ++x) {
    const int s = sw->sides[x];
    if (s == 3)
      cg.S0 += sw->ws[x];
    else if (s == 1)
      cg.B0 += sw->wb[x];
    else
      cg.W0 += sw->wb[x];
    if (x < S) sw->qflag[x] = 0;
  }
  cg.cost = sord_sepcost(cg.S0, cg.B0, cg.W0, 0, 0, 0, g->alpha, g->balance);
  for (int x = 0; x < S; ++x) cg.deltas(x);
  while (cg.sord_coarsepass() > 0) {
  }
  return cg.cost;
}

// Returns 1 if the coarse passes ran, 2 if the greedy split was kept, 0 if the store could not
// grow. On success the stages become S-1 for side 1, S-2 for side 2 and S for the separator, whose
// count nodes lead G.
int sord_initsplit(int n, int k, sordgraph *g, int *G, int *stage, const int *w, int S,
                   const int64_t *cw, int *work, double *cost, int *count, memman *mm) {
  sord_splitwork sw = sord_splitlayout(n, work);
  int32_t *sides = sw.sides, *order = sw.order;
  const int32_t *nv = g->nv;
  int p = 0;
  while (p < k && stage[G[p]] != S) ++p;

  /* Heaviest component first onto the lighter side. */
  for (int c = 0; c < S; ++c) order[c] = c;
  std::sort(order, order + S, [cw](int a, int b) { return cw[a] != cw[b] ? cw[a] < cw[b] : a < b; });
  int64_t wB = 0, wW = 0;
  // Weights 7, 5, 4 go to sides 1, 2, 2, giving 7 against 9.
  for (int i = S - 1; i >= 0; --i) {
    const int c = order[i];
    if (wB <= wW) {
      sides[c] = 1;
      wB += cw[c];
    } else {
      sides[c] = 2;
      wW += cw[c];
    }
  }
  const int np = sord_sepcomps(k - p, S, G + p, g, stage, &sw);
  const int m = S + np;
  const bool sided = wB > 0 && wW > 0;
  int res = 2;
  if (m <= g->maxextra && 3 * (int64_t)m <= n && sided) {
    if (!sord_coarsegraph(n, k, g, G, stage, w, S, np, cw, &sw, mm)) return 0;
    *cost = sord_coarsegains(n, S, m, g, &sw);
    res = 1;
  }

  int64_t s = 0;
  for (int i = 0; i < p; ++i) {
    const int v = G[i];
    stage[v] = sides[stage[v]] == 1 ? S - 1 : S - 2;
  }
  for (int i = p; i < k; ++i) {
    const int v = G[i];
    const int side = sides[S + sw.piece[v] - 1];
    // With one side empty, all pieces remain in the separator.
    if (side == 1 && sided) {
      stage[v] = S - 1;
      wB += w[v];
    } else if (side == 2 && sided) {
      stage[v] = S - 2;
      wW += w[v];
    } else {
      stage[v] = S;
      s += nv[v] + 1;
    }
  }
  int32_t *tmp = sw.queue;
  int ns = 0, no = 0;
  for (int i = 0; i < k; ++i)
    if (stage[G[i]] == S) G[ns++] = G[i];
    else tmp[no++] = G[i];
  std::copy(tmp, tmp + no, G + ns);
  *count = ns;
  // wB and wW follow the greedy sides, which the passes may have flipped, so they give the cost
  // only when no passes ran.
  if (res == 2) *cost = sord_sepcost(s, wB, wW, 0, 0, 0, g->alpha, g->balance);
  return res;
}
