/* The elimination loop shared by the minimum-fill orderings, and the wall
 * clock of its progress checks. */
#include <algorithm>
#include <atomic>
#include <cmath>

#include "cpub/timeext.h"
#include "kfac/sorder1.h"

namespace {

double system_wallclock() {
  walltimer t;
  timeext_wallstart(&t);
  return t;
}

std::atomic<sord_clockfunc> wallclock{nullptr};

/* Column counts of supervariable e of s nodes with d further rows: each
 * node sees the d rows and the members after it.  A supervariable of g
 * independent twins that never shared an element holds g nodes that are
 * not adjacent to one another; the s - g nodes that joined it later are
 * adjacent to everything. */
void count_pivot(sordgraph *g, int e, int64_t s, int64_t d) {
  int64_t gt = 0;
  if (s > 1 && g->last[g->next[e]] < 0) gt = std::min<int64_t>(s, -(int64_t)g->last[g->next[e]]);
  if (gt <= 1) {
    g->nnzl += s * d + s + (s * s - s) / 2;
    double fl = 0.0;
    for (int64_t c = d + s; c > d; --c) fl += (double)c * (double)c;
    g->flops += fl;
    return;
  }
  const int64_t mw = s - gt;
  g->nnzl += s * d + s + (s * s - s) / 2 - (gt * gt - gt) / 2;
  const double top = (double)(d + mw + 1);
  double fl = (double)gt * top * top;
  for (int64_t c = d + mw; c > d; --c) fl += (double)c * (double)c;
  g->flops += fl;
}

}  // namespace

double sord_wallclock(void) {
  sord_clockfunc f = wallclock.load(std::memory_order_acquire);
  return f ? f() : system_wallclock();
}

void sord_putwallclock(sord_clockfunc f) { wallclock.store(f, std::memory_order_release); }

int sord_pivot(int n, int e, sordgraph *g, pqueue *q, int *perm, int *k, memman *mm) {
  int32_t *nv = g->nv;
  int d = 0;
  if (*k + 1 + nv[e] < n && !sord_eliminate(e, g, q, &d, mm)) return 0;
  const int s = nv[e] + 1;
  count_pivot(g, e, s, d);
  nv[e] = -2;
  perm[(*k)++] = e;
  for (int x = e, i = 1; i < s; ++i) {
    x = g->next[x];
    perm[(*k)++] = x;
  }
  g->neliminated = *k;
  if (q->inq[e]) pqueue_remove(q, e);
  if (g->cbfn && g->interval >= 0.0) {
    const double now = sord_wallclock();
    if (now - g->walltime > std::max(1.0, std::trunc(g->interval))) {
      g->walltime = now;
      if (g->cbfn(g->cbhandle) != 0) {
        g->status = 5;
        return 0;
      }
    }
  }
  return 1;
}

int sord_elimloop(int n, sordgraph *g, pqueue *q, int *perm, const int *stagelist,
                  int nstagelist, memman *mm) {
  int32_t *nv = g->nv, *stage = g->stage, *buf = g->buf;
  g->walltime = sord_wallclock();
  g->neliminated = 0;
  g->nnzl = 0;
  const bool haslist = stagelist && nstagelist > 0;
  if (haslist) g->laststage = stage[stagelist[nstagelist - 1]];
  int k = 0, j = 0;
  while (k < n) {
    int e = 0, prio = 0;
    if (!pqueue_tomin(q, &e, &prio)) {
      int cnt = 0;
      if (haslist) {
        if (j >= nstagelist) SYS_FATAL(q->errhdl, "no stage left with %d nodes unordered", n - k);
        const int s = stage[stagelist[j]];
        g->curstage = g->topstage = s;
        while (j < nstagelist && stage[stagelist[j]] == s) {
          const int v = stagelist[j++];
          if (nv[v] >= 0) buf[cnt++] = v;
        }
      } else {
        const int lo = g->curstage;
        int hi = g->topstage;
        if (lo < hi) {
          g->curstage = hi;
        } else {
          hi = lo + 1;
          g->curstage = hi;
        }
        g->topstage = hi;
        for (int v = 0; v < n; ++v)
          if (nv[v] >= 0 && stage[v] > lo && stage[v] <= hi) buf[cnt++] = v;
        if (cnt == 0 && hi > g->laststage)
          SYS_FATAL(q->errhdl, "no stage left with %d nodes unordered", n - k);
      }
      if (!sord_release(g, q, cnt, buf, perm + k, 0, mm)) return 0;
      continue;
    }
    if (!sord_pivot(n, e, g, q, perm, &k, mm)) return 0;
  }
  return 1;
}
