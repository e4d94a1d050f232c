/* Multisection tries: the quotient graph in the numbering of a given
 * order, a multisector by recursive bisection, and the staged minimum-fill
 * elimination of the domains first and the separators after them. */
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cpub/ivector.h"
#include "kfac/sorder1.h"

namespace {

// Two drivers share one sequence: build the graph in zeroed blocks, lay the elimination queue out
// in buf, eliminate stage by stage, then read the totals and release. sord_msorder partitions
// once, before elimination starts. sord_msorderpri begins from the caller's classes and leaves the
// partitioning to sord_mselim, which may repeat it through msstep while elimination runs.
// Throughout, O holds finished positions in its first p entries and serves as scratch above them,
// and B doubles as the graph's elen. Because buf also carries scratch, the order in which its
// regions are filled matters.
inline int satcount(int64_t x) { return x > INT_MAX ? INT_MAX : (int)x; }

/* The try's blocks: the store, the node arrays W (with the multisector's
 * work behind them) and the partitioning queue's block. */
struct tryblocks {
  int32_t *work = nullptr;
  int32_t *qblock = nullptr;
  int32_t *msec = nullptr;
  sordgraph g{};
  pqueue q{};
};

int64_t trywork(int n) {
  const int64_t ext = (int64_t)n + n / 5 + 100;
  return 2 * (ext + (ext & 1)) + 13 * (int64_t)n + 1 + sord_msecwork(n);
}

// Returns 0 when a size does not fit 32 bits or an allocation fails. Blocks obtained by then stay
// in t, so the caller must run tryrelease on failure too. n must be at least 1, since the last row
// gives the nonzero count.
int trysetup(int n, const int *counts, const int *starts, int *B, double alpha, double X,
             double interval, void *cbhandle, sord_cbfunc cbfn, tryblocks *t, memman *mm) {
  const int64_t nnz = (int64_t)starts[n - 1] + counts[n - 1];
  const int64_t cap = sord_storesize(n, nnz);
  const int64_t ws = trywork(n);
  if (cap > INT32_MAX || ws > INT32_MAX) return 0;
  t->g.adj = memman_callocn<int32_t>(mm, (size_t)cap);
  t->work = memman_callocn<int32_t>(mm, (size_t)ws);
  if (!t->g.adj || !t->work) return 0;
  sordgraph *g = &t->g;
  const int ext = n + n / 5 + 100;
  sord_carver c{t->work};
  g->len = c.take(ext);
  g->start = c.take(ext);
  int32_t *rest = c.take(13 * (int64_t)n);
  g->next = rest;
  g->stage = rest + n;
  g->last = rest + 2 * (int64_t)n;
  g->nv = rest + 3 * (int64_t)n;
  g->tag = rest + 4 * (int64_t)n;
  g->size = rest + 5 * (int64_t)n;
  // The last field gets the remaining 7n ints: the first n are free for node lists, the queue
  // takes the next 5n and the stage list the final n.
  g->buf = rest + 6 * (int64_t)n;
  t->msec = c.take(sord_msecwork(n));
  g->elen = B;
  g->adjcap = (int32_t)cap;
  // One head slot per node and two entries per nonzero: n = 4 with 5 nonzeros starts with 14 used.
  g->used = (int32_t)((int64_t)n + 2 * nnz);
  g->n = n;
  g->maxextra = n / 5 + 100;
  g->balance = X;
  g->alpha = alpha;
  g->interval = interval;
  g->cbhandle = cbhandle;
  g->cbfn = cbfn;
  return 1;
}

void tryrelease(tryblocks *t, memman *mm) {
  memman_freep(mm, &t->g.adj);
  memman_freep(mm, &t->work);
  memman_freep(mm, &t->qblock);
}

/* The elimination queue in buf: heads 5n, in-queue n, priorities 2n,
 * previous 3n, next 4n; the stage list lies at 6n. */
void elimqueue(int n, sordgraph *g, pqueue *q, errhdl *eh) {
  int32_t *b = g->buf;
  // Clears exactly the first 6n ints, so a stage list already stored at 6n survives.
  ivec_zero(6 * n, b);
  pqueue_init(eh, n, n, b + 5 * (int64_t)n, b + n, b + 2 * (int64_t)n, b + 3 * (int64_t)n,
              b + 4 * (int64_t)n, q);
  ivec_zero(n, g->tag);
  g->staged = 1;
}

int tryfinish(int ok, tryblocks *t, int *nnzl, double *flops, memman *mm) {
  int rc = 0;
  if (ok) {
    *nnzl = satcount(t->g.nnzl);
    *flops = t->g.flops;
  } else {
    // Status 5 is passed on to the caller; other failures become 1, and the totals keep the zeros
    // set on entry.
    rc = t->g.status == 5 ? 5 : 1;
  }
  tryrelease(t, mm);
  return rc;
}

}  // namespace

int sord_msorder(int n, const int *counts, const int *starts, const int *subscripts, int *O,
                 int *B, int *nnzl, double *flops, double alpha, double interval, void *cbhandle,
                 sord_cbfunc cbfn, memman *mm, errhdl *eh, double X) {
  *flops = 0.0;
  *nnzl = 0;
  tryblocks t;
  if (!trysetup(n, counts, starts, B, alpha, X, interval, cbhandle, cbfn, &t, mm) ||
      !sord_graphperm(n, counts, starts, subscripts, O, B, &t.g, nullptr, mm)) {
    tryrelease(&t, mm);
    return 1;
  }
  sordgraph *g = &t.g;
  ivec_zero(n, g->tag);
  ivec_zero(n, B);
  sord_initdense(n, g, nullptr, 0);

  /* The partitioning queue has its own block: B is the record's elen. */
  t.qblock = memman_callocn<int32_t>(mm, 5 * (size_t)n);
  if (!t.qblock) {
    tryrelease(&t, mm);
    return 1;
  }
  int32_t *qb = t.qblock;
  pqueue pq;
  pqueue_init(eh, n, n, qb, qb + n, qb + 2 * (int64_t)n, qb + 3 * (int64_t)n,
              qb + 4 * (int64_t)n, &pq);
  int count = 0;
  const int ok = sord_multisec(n, n, g, O, &pq, &count, 0, 0, t.msec, mm);
  memman_freep(mm, &t.qblock);
  if (!ok) {
    tryrelease(&t, mm);
    return 1;
  }

  ivec_zero(n, B);
  elimqueue(n, g, &t.q, eh);
  sord_initstaged(n, g, &t.q);
  int32_t *stagelist = g->buf + 6 * (int64_t)n;
  // The list is copied out of O because elimination gets O as well. It ascends by stage: after two
  // splits with nothing set aside, the separators hold n and n + 1 and the domains n - 1.
  std::memcpy(stagelist, O, (size_t)count * sizeof(int));
  g->laststage = g->curstage;
  const int done = sord_elimloop(n, g, &t.q, O, stagelist, count, mm);
  return tryfinish(done, &t, nnzl, flops, mm);
}

int sord_msorderpri(int n, const int *counts, const int *starts, const int *subscripts, int *O,
                    int *B, int *nnzl, double *flops, const int *classes, double alpha,
                    double interval, void *cbhandle, sord_cbfunc cbfn, memman *mm, errhdl *eh,
                    double X) {
  *flops = 0.0;
  *nnzl = 0;
  tryblocks t;
  if (!trysetup(n, counts, starts, B, alpha, X, interval, cbhandle, cbfn, &t, mm)) {
    tryrelease(&t, mm);
    return 1;
  }
  sordgraph *g = &t.g;
  int32_t *stage = g->stage;
  // B must arrive holding each node's new number. It is read here, before it is cleared to serve
  // as elen.
  for (int i = 0; i < n; ++i) stage[B[i]] = classes[i];
  if (!sord_graphperm(n, counts, starts, subscripts, O, B, g, stage, mm)) {
    tryrelease(&t, mm);
    return 1;
  }
  ivec_zero(n, g->tag);
  const int lo = ivec_min(n, stage);

  /* The class list: live nodes outside the smallest class, by class then
   * node; the pairs borrow buf before the queue is laid out there. */
  sord_pair *pairs = reinterpret_cast<sord_pair *>(g->buf);
  int np = 0;
  for (int v = 0; v < n; ++v)
    if (g->nv[v] >= 0 && stage[v] != lo) pairs[np++] = sord_pair{v, stage[v]};
  ivec_zero(n, B);
  qsort(pairs, (size_t)np, sizeof(sord_pair), sord_cmpkeyasc);
  // Written before elimqueue, which wipes the pairs but stops short of 6n.
  int32_t *classlist = g->buf + 6 * (int64_t)n;
  for (int i = 0; i < np; ++i) classlist[i] = pairs[i].item;

  elimqueue(n, g, &t.q, eh);
  sord_initclasses(n, g, &t.q, stage);
  // Nodes of later classes must not be picked yet; sord_mselim hands them to sord_release when
  // their stage comes up.
  for (int v = 0; v < n; ++v)
    if (g->nv[v] >= 0 && stage[v] > g->curstage && t.q.inq[v]) pqueue_remove(&t.q, v);
  g->staged = 1;
  const int done = sord_mselim(n, g, &t.q, O, classlist, np, mm, eh);
  return tryfinish(done, &t, nnzl, flops, mm);
}

namespace {

/* Multisector step of the class-staged elimination: the live nodes are
 * partitioned again and the elimination queue is rebuilt with their saved
 * priorities.  list receives the multisector.  1, or 0 out of memory. */
int msstep(int n, sordgraph *g, pqueue *q, int *O, int p, int32_t *list, int *count,
           int allsep1, memman *mm, errhdl *eh) {
  const int64_t msw = sord_msecwork(n);
  int32_t *block = memman_callocn<int32_t>(mm, (size_t)(6 * (int64_t)n + msw));
  if (!block) return 0;
  int32_t *prio = block;
  int cnt = 0;
  for (int v = 0; v < n; ++v) {
    if (g->nv[v] < 0) continue;
    O[p + cnt++] = v;
    int pr = 0;
    // Saved before partitioning, because sord_multisec overwrites buf from n on, where the queue
    // keeps its in-queue flags. An unqueued node keeps 0.
    if (pqueue_getp(q, v, &pr)) prio[v] = pr;
  }
  int32_t *qb = block + n;
  pqueue pq;
  pqueue_init(eh, n, n, qb, qb + n, qb + 2 * (int64_t)n, qb + 3 * (int64_t)n,
              qb + 4 * (int64_t)n, &pq);
  const int ok = sord_multisec(n, n - p, g, O + p, &pq, &cnt, 1, allsep1,
                               block + 6 * (int64_t)n, mm);
  if (ok) {
    elimqueue(n, g, q, eh);
    std::memcpy(list, O + p, (size_t)cnt * sizeof(int));
    *count = cnt;
    sord_queueprio(prio, g, q);
    // The list ascends, so its last node has the highest stage. Labels end at n + 1, so n + 2
    // matches none when there is no separator.
    g->laststage = cnt > 0 ? g->stage[list[cnt - 1]] : n + 2;
  }
  memman_freep(mm, &block);
  return ok;
}

}  // namespace

int sord_mselim(int n, sordgraph *g, pqueue *q, int *O, int *list, int count, memman *mm,
                errhdl *eh) {
  int32_t *nv = g->nv, *stage = g->stage, *buf = g->buf;
  g->walltime = sord_wallclock();
  g->nnzl = 0;
  g->neliminated = 0;
  g->laststage = count > 0 ? stage[list[count - 1]] : n + 2;
  int p = 0, j = 0, steps = 0;
  // With classes 0, 0, 5 the list holds only the third node, so first and last stage agree. That
  // node gets 1 and the others 0; sord_multisec then sets it aside at n + 1 and labels separators
  // from n down.
  if (count == 0 || stage[list[0]] == g->laststage) {
    /* At most two classes: one multisector of the whole graph, the second
     * class set aside. */
    for (int v = 0; v < n; ++v)
      if (nv[v] >= 0 && stage[v] < g->laststage) stage[v] = 0;
    for (int i = 0; i < count; ++i) stage[list[i]] = 1;
    ++steps;
    if (!msstep(n, g, q, O, p, list, &count, count == 0, mm, eh)) return 0;
  }
  // Pivots are taken until the queue runs dry; only then is the next stage released. sord_pivot
  // advances p.
  while (p < n) {
    int e = 0, prio = 0;
    if (pqueue_tomin(q, &e, &prio)) {
      if (!sord_pivot(n, e, g, q, O, &p, mm)) return 0;
      continue;
    }
    if (j < count) g->curstage = g->topstage = stage[list[j]];
    const int s = g->curstage;
    bool ms = false;
    // Once the last stage is reached and every live node belongs to it, the rest is partitioned
    // afresh. steps also counts the initial partitioning, so there are at most three in one run.
    if (s == g->laststage && steps < 3) {
      ms = true;
      for (int v = 0; v < n && ms; ++v)
        if (nv[v] >= 0 && stage[v] != s) ms = false;
    }
    // With an empty queue and no stage to release, p could not advance and the loop would not end.
    if (j >= count && !ms) SYS_FATAL(eh, "no stage left with %d nodes unordered", n - p);
    int cnt = 0;
    while (j < count && stage[list[j]] == s) {
      const int v = list[j++];
      // A listed node may have stopped being live during earlier stages.
      if (nv[v] < 0) continue;
      if (ms) stage[v] = 0;
      buf[cnt++] = v;
    }
    if (!sord_release(g, q, cnt, buf, O + p, ms ? 1 : 0, mm)) return 0;
    if (ms) {
      ++steps;
      // msstep replaces list and count, so reading restarts at the front.
      j = 0;
      if (!msstep(n, g, q, O, p, list, &count, 0, mm, eh)) return 0;
    }
  }
  return 1;
}
