/* Thread schedule of the supernodal tree.
 *
 * The tree: the parent of a supernode is the supernode of its first
 * subscript, or the dense trailing block when that subscript lies in it; a
 * supernode without subscripts is a root.  Levels: a leaf has level 1, a
 * parent at least one more than each child.
 *
 * Whole subtrees (task groups) go to threads: the dense block with every
 * subtree below it is one group, every other root's subtree another.  When
 * the heaviest groups weigh about the same, the assignment is balanced and
 * the groups cover the tree.  Otherwise the tree is cut at a level P: the
 * subtrees hanging below P become the groups, split further (their roots
 * moved to the tree top) until the heaviest ones balance, and the levels
 * above P are processed level by level, all threads on the nodes of one
 * level.  Work estimates: a column with c rows (diagonal included) costs
 * c² + c/2 - 1, the dense block d³/3; inside a cut, rows beyond the
 * group's top column are left out of a node's cost. */
#include <algorithm>
#include <cstring>

#include "kfac/symface.h"
#include "kfac/symface_int.h"

namespace {

constexpr int MAXT = 64; /* more threads than a pool has */

struct Tree {
  int ns;          /* supernodes; node ns is the dense block */
  int32_t *par;    /* parent, ns for the dense block, -1 for a root */
  int32_t *lev;    /* level */
  int32_t *fchild; /* first child (ns+1 entries) */
  int32_t *sib;    /* next sibling */
  int32_t *post;   /* nodes of the sparse part in postorder */
  int32_t *pos;    /* position in post */
  int32_t *lo;     /* first position of the subtree in post */
};

/* Cost of the columns of supernode s, rows beyond column last (1-based)
 * left out (last < 0: none). */
double nodecost(const symface *f, int s, int last) {
  const int w = f->swidth[s], b = f->snsub[s];
  double e = 0.0;
  if (last >= 0) {
    const int32_t *sub = f->ssub[s];
    e = (double)(sub + b - std::upper_bound(sub, sub + b, last));
  }
  const double ecost = last >= 0 ? e * e - 1.5 * e + 1.0 : 0.0;
  double c = 0.0;
  for (int i = 0; i < w; ++i) {
    const double r = (double)(w - i + b);
    c += (r * r + r / 2.0 - 1.0) - ecost;
  }
  return c;
}

/* Cost of the subtree of top x, rows beyond x's last column left out. */
double subtreecost(const symface *f, const Tree &t, int x) {
  const int last = f->sfirst[x] + f->swidth[x];
  double c = 0.0;
  for (int q = t.lo[x]; q <= t.pos[x]; ++q) c += nodecost(f, t.post[q], last);
  return c;
}

struct Group {
  int32_t top; /* top node; ns for the whole-tree group of the dense block */
  double work;
};

inline bool lighter(const Group &a, const Group &b) {
  return a.work < b.work || (a.work == b.work && a.top < b.top);
}

/* Every one of the T heaviest groups (zero for missing ones) reaches its
 * share of the mean, with the smallest groups added to it at triple
 * weight; g ascending. */
bool balanced(const Group *g, int G, int T) {
  double avg = 0.0;
  for (int u = 0; u < T && u < G; ++u) avg += g[G - 1 - u].work;
  avg /= T;
  const int m = std::max(T / 2, 4);
  int sp = 0;
  const int pool = G > T ? G - T : 0;
  for (int u = 0; u < T; ++u) {
    double wu = u < G ? g[G - 1 - u].work : 0.0;
    if (wu >= 0.75 * avg) continue;
    const double target = (u < m ? 0.8 : 0.5) * avg;
    while (wu < target && sp < pool) wu += 3.0 * g[sp++].work;
    if (wu < target && !(8 * u > 7 * T)) return false;
  }
  return true;
}

/* Whole-tree balance: at least T groups, each of the T heaviest carrying
 * a quarter of their mean; work(k) ascending in k < G. */
template <class W>
bool wholebalanced(W work, int G, int T) {
  if (T < 2 || G < T) return false;
  double avg = 0.0;
  for (int u = 0; u < T; ++u) avg += work(G - 1 - u);
  avg /= T;
  for (int u = 0; u < T; ++u)
    if (work(G - 1 - u) < avg / 4.0) return false;
  return true;
}

}  // namespace

int symface_wholebalanced(const double *work, int G, int T) {
  return wholebalanced([work](int k) { return work[k]; }, G, T) ? 1 : 0;
}

namespace {

/* The first T group slots of thr get the T heaviest groups (thread t the
 * t-th heaviest); the others go to threads in sweeps from the smallest on
 * while a thread's load stays within bounds of the mean, counting double;
 * thr then holds them by thread (thrptr) and last the groups nobody took,
 * heaviest first.  g ascending; thr[T + G], thrptr[T + 1]. */
void assign(const Group *g, int G, int T, const int32_t *gid, int32_t *thr, int32_t *thrptr,
            int32_t *owner) {
  for (int t = 0; t < T; ++t) thr[t] = t < G ? gid[G - 1 - t] : -1;
  const int k = G > T ? G - T : 0, h = k / 2;
  /* owner: of each of the k smaller groups, -1 none */
  for (int i = 0; i < k; ++i) owner[i] = -1;
  double load[MAXT];
  double avg = 0.0;
  for (int t = 0; t < T; ++t) {
    load[t] = t < G ? g[G - 1 - t].work : 0.0;
    avg += load[t];
  }
  avg /= T;
  int i = 0;
  bool took;
  do {
    took = false;
    for (int t = T - 1; t >= 0; --t) {
      while ((i < h && load[t] + g[i].work <= 2.0 * avg) || (i < k && load[t] + 2.0 * g[i].work <= avg)) {
        owner[i] = t;
        load[t] += 2.0 * g[i].work;
        ++i;
        took = true;
      }
      avg = 0.0;
      for (int q = 0; q < T; ++q) avg += load[q];
      avg /= T;
    }
  } while (i < h && took);
  int at = T;
  for (int t = 0; t < T; ++t) {
    thrptr[t] = at - T;
    for (int q = 0; q < k; ++q)
      if (owner[q] == t) thr[at++] = gid[q];
  }
  thrptr[T] = at - T;
  for (int q = k - 1; q >= 0; --q)
    if (owner[q] < 0) thr[at++] = gid[q];
}

}  // namespace

int symface_schedule(symface *f) {
  const int ns = f->nsuper, T = f->nthreads, nsp = f->nsparse;
  f->schok = 0;
  f->schngrp = f->schncol = f->schnsel = f->schnlev = f->schnnode = 0;
  if (T < 2 || ns == 0) return 1;
  memman *mm = f->mm;
  if (T > MAXT) return 0;
  int32_t *ib = memman_allocn<int32_t>(mm, 18 * (size_t)ns + 16);
  Group *gb = memman_allocn<Group>(mm, 2 * (size_t)ns + 2);
  if (!ib || !gb) {
    memman_freep(mm, &ib);
    memman_freep(mm, &gb);
    return 0;
  }
  Tree t;
  t.ns = ns;
  t.par = ib;
  t.lev = t.par + ns;
  t.fchild = t.lev + ns;
  t.sib = t.fchild + ns + 1;
  t.post = t.sib + ns;
  t.pos = t.post + ns;
  t.lo = t.pos + ns;
  int32_t *grp = t.lo + ns;      /* group of each node */
  int32_t *gid = grp + ns;       /* group numbers in sorted order */
  int32_t *tops = gid + ns + 1;  /* tops of the groups of a cut */
  int32_t *owner = tops + ns + 1; /* thread of each smaller group */
  int32_t *moved = owner + ns + 1; /* roots moved to the tree top */
  int32_t *stk = moved + ns;     /* postorder walk: nodes, next children */
  int32_t *cur = stk + ns;
  int32_t *sel = cur + ns;       /* level selection; also level starts */
  int32_t *rest = sel + ns;
  for (int s = 0; s < ns; ++s) {
    t.lev[s] = 0;
    t.fchild[s] = -1;
  }
  t.fchild[ns] = -1;
  /* parents, levels, children */
  int nlev = 0;
  for (int s = 0; s < ns; ++s) {
    int p = -1;
    if (f->snsub[s] > 0) {
      const int r = f->ssub[s][0] - 1;
      p = r >= nsp ? ns : f->colsuper[r];
    }
    t.par[s] = p;
    const int L = std::max(1, t.lev[s]);
    t.lev[s] = L;
    if (p >= 0 && p < ns) t.lev[p] = std::max(t.lev[p], L + 1);
    nlev = std::max(nlev, L);
  }
  for (int s = ns - 1; s >= 0; --s) {
    const int p = t.par[s] < 0 ? -1 : t.par[s];
    if (p >= 0) {
      t.sib[s] = t.fchild[p];
      t.fchild[p] = s;
    } else {
      t.sib[s] = -1;
    }
  }
  /* postorder of the sparse part: children before parents, each subtree a
   * stretch [lo, pos] */
  {
    int np = 0;
    auto walk = [&](int root) {
      int sp = 0;
      stk[sp++] = root;
      t.lo[root] = np;
      cur[0] = t.fchild[root];
      while (sp > 0) {
        const int x = stk[sp - 1];
        const int c = cur[sp - 1];
        if (c >= 0) {
          cur[sp - 1] = t.sib[c];
          t.lo[c] = np;
          stk[sp] = c;
          cur[sp] = t.fchild[c];
          ++sp;
        } else {
          t.pos[x] = np;
          t.post[np++] = x;
          --sp;
        }
      }
    };
    for (int s = 0; s < ns; ++s)
      if (t.par[s] < 0 || t.par[s] == ns) walk(s);
  }
  /* the block: schlist, schlevcnt, schlevsel, schthr, schgrp, schnode,
   * schcol, schthrptr */
  const size_t gmax = (size_t)ns + 1;
  int32_t *blk = memman_callocn<int32_t>(mm, (size_t)ns + 2 * (size_t)nlev + (T + gmax) + (gmax + 1) +
                                                 ((size_t)ns + 1) + (size_t)ns + (size_t)T + 1);
  if (!blk) {
    memman_freep(mm, &ib);
    memman_freep(mm, &gb);
    return 0;
  }
  f->schlist = blk;
  f->schlevcnt = f->schlist + ns;
  f->schlevsel = f->schlevcnt + nlev;
  f->schthr = f->schlevsel + nlev;
  f->schgrp = f->schthr + T + gmax;
  f->schnode = f->schgrp + gmax + 1;
  f->schcol = f->schnode + ns + 1;
  f->schthrptr = f->schcol + ns;
  f->schnlev = nlev;
  f->schnnode = ns;
  /* step 1: schlist by level, columns ascending inside a level */
  for (int s = 0; s < ns; ++s) f->schlevcnt[t.lev[s] - 1] += 1;
  {
    int32_t *at = sel;
    int a = 0;
    for (int L = 0; L < nlev; ++L) {
      at[L] = a;
      a += f->schlevcnt[L];
    }
    for (int s = 0; s < ns; ++s) f->schlist[at[t.lev[s] - 1]++] = f->sfirst[s] + 1;
  }
  auto nodeof = [&](int32_t e) { return f->colsuper[e - 1]; };
  /* groups of the whole tree: the dense block's (0) and one per root */
  int G = 1;
  for (int q = ns - 1; q >= 0; --q) {
    const int s = nodeof(f->schlist[q]);
    const int p = t.par[s];
    grp[s] = p < 0 ? G++ : p == ns ? 0 : grp[p];
  }
  Group *g = gb;
  for (int k = 0; k < G; ++k) g[k] = Group{k == 0 ? ns : -1, 0.0};
  const double d = (double)(f->n - nsp);
  g[0].work = d * d * d / 3.0;
  for (int s = 0; s < ns; ++s) {
    g[grp[s]].work += nodecost(f, s, -1);
    if (t.par[s] < 0) g[grp[s]].top = s;
  }
  for (int k = 0; k < G; ++k) gid[k] = k;
  std::sort(gid, gid + G, [&](int a, int b) { return lighter(g[a], g[b]); });
  Group *gs = gb + ns + 1; /* sorted copy */
  for (int k = 0; k < G; ++k) gs[k] = g[gid[k]];
  int nmoved = 0, cutP = 0;
  bool whole = wholebalanced([gs](int k) { return gs[k].work; }, G, T);
  auto fillgroups = [&](int ng, const int32_t *ids, auto nodesof) {
    /* schgrp/schnode from the group ids, then schthr by the caller */
    int at = 0;
    for (int k = 0; k < ng; ++k) {
      f->schgrp[k] = at;
      at = nodesof(ids[k], f->schnode + at);
      std::sort(f->schnode + f->schgrp[k], f->schnode + at);
    }
    f->schgrp[ng] = at;
  };
  if (whole) {
    /* schnode: group by group; the dense block last in group 0 */
    fillgroups(G, gid, [&](int k, int32_t *out) {
      int32_t *o = out;
      for (int s = 0; s < ns; ++s)
        if (grp[s] == k) *o++ = f->sfirst[s];
      if (k == 0) *o++ = nsp;
      return (int)(o - f->schnode);
    });
    /* the groups are numbered in sorted order from here on */
    for (int k = 0; k < G; ++k) gid[k] = k;
    assign(gs, G, T, gid, f->schthr, f->schthrptr, owner);
    f->schngrp = G;
    f->schok = 1;
  } else {
    /* cut at the highest level P with at least u nodes whose split
     * balances, or which is wide enough */
    const int u = T / 4 < 3 ? 2 : T / 4;
    for (int P = nlev; P >= 1; --P) {
      const int cnt = f->schlevcnt[P - 1];
      if (cnt < u) continue;
      int ng = 0;
      nmoved = 0;
      for (int s = 0; s < ns; ++s) {
        const int p = t.par[s];
        if (t.lev[s] <= P && (p < 0 || p == ns || t.lev[p] > P)) gs[ng++] = Group{s, subtreecost(f, t, s)};
      }
      std::sort(gs, gs + ng, lighter);
      bool ok = balanced(gs, ng, T);
      while (!ok && ng > 0) {
        const int x = gs[ng - 1].top;
        if (t.pos[x] - t.lo[x] + 1 < 2) break;
        moved[nmoved++] = x;
        --ng;
        for (int c = t.fchild[x]; c >= 0; c = t.sib[c]) {
          const Group nw{c, subtreecost(f, t, c)};
          Group *at = std::upper_bound(gs, gs + ng, nw, lighter);
          memmove(at + 1, at, sizeof(Group) * (size_t)(gs + ng - at));
          *at = nw;
          ++ng;
        }
        ok = balanced(gs, ng, T);
      }
      if (ng >= T && (ok || cnt >= std::max(2 * T, 8))) {
        cutP = P;
        for (int k = 0; k < ng; ++k) {
          tops[k] = gs[k].top;
          gid[k] = k;
        }
        fillgroups(ng, gid, [&](int k, int32_t *out) {
          const int x = tops[k];
          int32_t *o = out;
          for (int q = t.lo[x]; q <= t.pos[x]; ++q) *o++ = f->sfirst[t.post[q]];
          return (int)(o - f->schnode);
        });
        if (ok && ng > T) {
          assign(gs, ng, T, gid, f->schthr, f->schthrptr, owner);
        } else {
          for (int k = 0; k < T; ++k) f->schthr[k] = k < ng ? ng - 1 - k : -1;
          for (int k = T; k < ng; ++k) f->schthr[k] = ng - 1 - k;
          for (int k = 0; k <= T; ++k) f->schthrptr[k] = 0;
        }
        f->schngrp = ng;
        break;
      }
      nmoved = 0;
    }
    if (f->schngrp > 0) {
      f->schnsel = cutP;
      /* the moved roots by level, as level runs */
      std::sort(moved, moved + nmoved, [&](int a, int b) {
        return t.lev[a] < t.lev[b] || (t.lev[a] == t.lev[b] && a < b);
      });
      for (int q = 0; q < nmoved; ++q) {
        const int x = moved[q];
        const bool first = q == 0 || t.lev[moved[q - 1]] != t.lev[x];
        f->schcol[q] = first ? -(f->sfirst[x] + 1) : f->sfirst[x] + 1;
      }
      f->schncol = nmoved;
    }
  }
  /* level selection */
  {
    int pos = 0;
    for (int L = 0; L < nlev; ++L) {
      const int V = f->schlevcnt[L];
      int32_t *lv = f->schlist + pos;
      pos += V;
      if (L < f->schnsel) {
        f->schlevsel[L] = V;
        continue;
      }
      auto lw = [&](int s) {
        const int64_t X = f->swidth[s], sb = f->snsub[s];
        const int64_t a = (sb + 1) * ((X - 1) / 2) + sb + 1;
        int64_t w = X * a / 2;
        if (X > 31) w += (X / 2) * X * (X / 2);
        return w;
      };
      double avg = 0.0;
      for (int q = 0; q < V; ++q) avg += (double)lw(nodeof(lv[q]));
      avg /= V;
      int ns1 = 0, nr = 0;
      for (int q = 0; q < V; ++q) {
        const int s = nodeof(lv[q]);
        const int64_t X = f->swidth[s], sb = f->snsub[s];
        const double w = (double)lw(s);
        bool pick;
        if (f->variant != 0)
          pick = (sb + 1 < 128 && (X <= 8 || (2 * sb + 2) / T < 16)) || w <= 3.0 * avg;
        else
          pick = !(X > 1 && (X > 16 || sb + 1 > 100) && w > 2.0 * avg &&
                   (X > 128 || (sb + 1 > 50 && V > 32 && 100.0 * w > avg * V)));
        if (pick)
          sel[ns1++] = lv[q];
        else
          rest[nr++] = lv[q];
      }
      memcpy(lv, sel, sizeof(int32_t) * (size_t)ns1);
      memcpy(lv + ns1, rest, sizeof(int32_t) * (size_t)nr);
      f->schlevsel[L] = ns1;
    }
  }
  /* variant 1 without a balanced assignment: the groups' nodes pull their
   * updates; a top node pushes unless it is small */
  if (f->variant == 1 && !f->schok) {
    auto rule = [&](int s) { return f->snsub[s] + 1 < 50 || f->snsub[s] + 1 < 6 * T ? 1 : -1; };
    for (int q = 0; q < f->schgrp[f->schngrp]; ++q)
      if (f->schnode[q] < nsp) f->sflag[f->colsuper[f->schnode[q]]] = 1;
    for (int q = 0; q < f->schncol; ++q) {
      const int s = f->colsuper[(f->schcol[q] < 0 ? -f->schcol[q] : f->schcol[q]) - 1];
      f->sflag[s] = rule(s);
    }
    int pos = 0;
    for (int L = 0; L < nlev; ++L) {
      const int V = f->schlevcnt[L];
      if (L >= f->schnsel) {
        const bool many = f->schlevsel[L] >= T;
        for (int q = 0; q < V; ++q) {
          const int s = nodeof(f->schlist[pos + q]);
          f->sflag[s] = many && q < f->schlevsel[L] ? 1 : rule(s);
        }
      }
      pos += V;
    }
  }
  /* the solves read the same schedule */
  f->slvnode = f->schnode;
  f->slvgrp = f->schgrp;
  f->slvcol = f->schcol;
  f->slvthr = f->schthr;
  f->slvthrptr = f->schthrptr;
  f->slvncol = f->schncol;
  f->slvngrp = f->schngrp;
  f->slvfirst = f->schnsel;
  f->slvown = 0;
  memman_freep(mm, &ib);
  memman_freep(mm, &gb);
  return 1;
}
