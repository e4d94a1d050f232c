/* Approximate minimum fill orderings, plain and with node classes. */
#include <climits>
#include <cstdlib>

#include "cpub/ivector.h"
#include "kfac/sorder1.h"

namespace {

/* The graph and queue arrays of sord_amf, then (at an even offset) the
 * cached sums of the variable parts (plain or staged scores), 4n ints, the
 * later weights of the elements, n + n/10 + 1, the dead entries' positions
 * of the waiting variables, n, the staged variable parts' kept sums, n;
 * sord_amfworksize adds the list sums of the supervariable detection, n,
 * and the queue's grades. */
int64_t amfbase(int n) {
  const int64_t b = 15 * (int64_t)n + 7 * (int64_t)(n / 10) + 7;
  return b + (b & 1);
}

}  // namespace

int64_t sord_amfworksize(int n) {
  return amfbase(n) + 4 * (int64_t)n + (int64_t)n + n / 10 + 1 + 3 * (int64_t)n + PQUEUE_NGRADES;
}

/* The graph and queue arrays, the class list n, the queue's grades. */
int64_t sord_amfpriworksize(int n) { return 16 * (int64_t)n + PQUEUE_NGRADES; }

int64_t sord_storesize(int n, int64_t nnz) {
  const int64_t L = (int64_t)n + 2 * nnz;
  return L + L / 2 + 1;
}

int32_t *sord_layout(int n, int nel, int32_t *work, sordgraph *g, pqueue *q, errhdl *eh) {
  int32_t *w = work;
  auto take = [&w](int cnt) {
    int32_t *p = w;
    w += cnt;
    return p;
  };
  g->len = take(nel);
  g->start = take(nel);
  g->elen = take(n);
  g->next = take(n);
  g->stage = take(nel);
  g->last = take(n);
  g->nv = take(nel);
  g->tag = take(nel);
  g->size = take(nel);
  g->buf = take(nel);
  g->bufcap = nel;
  int32_t *inq = take(n), *p = take(n), *prev = take(n), *next = take(n), *heads = take(n);
  pqueue_init(eh, n, n, heads, inq, p, prev, next, q);
  return w;
}

namespace {

/* The two blocks of a run; the store may have moved and grown by the end. */
struct blocks {
  int32_t *work = nullptr;
  sordgraph g{};
  pqueue q{};
};

int setup(int n, int64_t nnz, int64_t worksize, int nel, int maxextra, blocks *b, memman *mm,
          errhdl *eh) {
  const int64_t cap = sord_storesize(n, nnz);
  if (cap > INT32_MAX || worksize > INT32_MAX) return 0;
  b->g.adj = memman_callocn<int32_t>(mm, (size_t)cap);
  b->work = memman_callocn<int32_t>(mm, (size_t)worksize);
  if (!b->g.adj || !b->work) return 0;
  sord_layout(n, nel, b->work, &b->g, &b->q, eh);
  b->g.adjcap = (int32_t)cap;
  b->g.used = (int32_t)((int64_t)n + 2 * nnz);
  b->g.n = n;
  b->g.maxextra = maxextra;
  return 1;
}

void release(blocks *b, memman *mm) {
  memman_freep(mm, &b->g.adj);
  memman_freep(mm, &b->work);
}

inline int satcount(int64_t x) { return x > INT_MAX ? INT_MAX : (int)x; }

/* Takes the waiting variables out of the queue. */
void unqueue_later(int n, sordgraph *g, pqueue *q) {
  for (int v = 0; v < n; ++v)
    if (g->nv[v] >= 0 && g->stage[v] > g->curstage && q->inq[v]) pqueue_remove(q, v);
}

int finish(int ok, blocks *b, int *nnzl, double *flops, memman *mm) {
  int res = ok ? 0 : (b->g.status ? b->g.status : 1);
  *nnzl = satcount(b->g.nnzl);
  *flops = b->g.flops;
  release(b, mm);
  return res;
}

}  // namespace

int sord_amf(int n, const int *counts, const int *starts, const int *subscripts, int *perm,
             int *nnzl, double *flops, const spmat *A, const int *colflag, const int *colsel,
             int *flag, double interval, void *cbhandle, sord_cbfunc cbfn, memman *mm,
             errhdl *eh) {
  *flag = 0;
  *flops = 0.0;
  *nnzl = 0;
  if (n <= 0) return 0;
  const int64_t nnz = (int64_t)starts[n - 1] + counts[n - 1];
  const int maxextra = n / 10 + 1;
  blocks b;
  const int64_t worksize = sord_amfworksize(n);
  if (!setup(n, nnz, worksize, n + maxextra, maxextra, &b, mm, eh)) {
    release(&b, mm);
    return 1;
  }
  pqueue_grade(&b.q, b.work + worksize - PQUEUE_NGRADES);
  sordgraph *g = &b.g;
  g->interval = interval;
  g->cbhandle = cbhandle;
  g->cbfn = cbfn;
  if (!sord_graph(n, counts, starts, subscripts, g, nullptr, mm)) {
    release(&b, mm);
    return 1;
  }
  ivec_zero(n, g->tag);
  if (A) sord_colcliques(n, g, A, colflag, colsel, mm);
  sord_initdense(n, g, &b.q, 1);
  *flag = sord_compcheck(n, g);
  /* Cached sums need every variable current and integer pair counts that
   * a double holds exactly (total weight n below 2^26). */
  if (!g->staged && n <= (1 << 26)) {
    int32_t *c = b.work + amfbase(n);
    g->vacc = reinterpret_cast<int64_t *>(c);
    g->vdeg = c + 2 * (int64_t)n;
    g->vsum = reinterpret_cast<uint32_t *>(c + 3 * (int64_t)n);
    /* skipping pays where lists are long */
    g->vskip = 2 * nnz >= 16 * (int64_t)n;
  }
  if (g->staged) {
    /* the staged scores' sums take the plain ones' room */
    int32_t *c = b.work + amfbase(n);
    g->sacc = reinterpret_cast<uint64_t *>(c);
    g->sdeg = c + 2 * (int64_t)n;
    g->sext = c + 3 * (int64_t)n;
    g->later = b.work + amfbase(n) + 4 * (int64_t)n;
    g->deadpos = g->later + n + n / 10 + 1;
    g->ssum = reinterpret_cast<uint32_t *>(g->deadpos + n);
    /* skipping pays where the current variables' variable parts are long,
     * and (as measured) only on large patterns */
    int64_t vlen = 0;
    for (int v = 0; v < n; ++v)
      if (g->nv[v] >= 0 && g->stage[v] <= g->curstage) vlen += g->len[v] - g->elen[v] - 1;
    g->sskip = vlen >= 48 * (int64_t)n && vlen >= (int64_t)1 << 18;
    sord_laterweights(g);
  }
  g->svsum = reinterpret_cast<uint32_t *>(b.work + worksize - PQUEUE_NGRADES - n);
  unqueue_later(n, g, &b.q);
  ivec_zero(n + g->nextra, g->tag);
  int ok = sord_elimloop(n, g, &b.q, perm, nullptr, 0, mm);
  return finish(ok, &b, nnzl, flops, mm);
}

int sord_amfpri(int n, const int *counts, const int *starts, const int *subscripts, int *perm,
                int *nnzl, double *flops, const int *classes, int *flag, double interval,
                void *cbhandle, sord_cbfunc cbfn, memman *mm, errhdl *eh) {
  *flag = 0;
  *flops = 0.0;
  *nnzl = 0;
  if (n <= 0) return 0;
  const int64_t nnz = (int64_t)starts[n - 1] + counts[n - 1];
  blocks b;
  const int64_t worksize = sord_amfpriworksize(n);
  if (!setup(n, nnz, worksize, n, 0, &b, mm, eh)) {
    release(&b, mm);
    return 1;
  }
  pqueue_grade(&b.q, b.work + worksize - PQUEUE_NGRADES);
  sordgraph *g = &b.g;
  g->interval = interval;
  g->cbhandle = cbhandle;
  g->cbfn = cbfn;
  if (!sord_graph(n, counts, starts, subscripts, g, classes, mm)) {
    release(&b, mm);
    return 1;
  }
  /* The class list: live nodes outside the smallest class, by class then
   * node.  The pairs borrow the queue's first two arrays, still unused. */
  int32_t *classlist = b.work + 15 * (int64_t)n;
  int lo = ivec_min(n, classes);
  sord_pair *pairs = reinterpret_cast<sord_pair *>(b.q.inq);
  int np = 0;
  for (int v = 0; v < n; ++v)
    if (g->nv[v] >= 0 && classes[v] != lo) pairs[np++] = sord_pair{v, classes[v]};
  qsort(pairs, (size_t)np, sizeof(sord_pair), sord_cmpkeyasc);
  for (int i = 0; i < np; ++i) classlist[i] = pairs[i].item;
  ivec_zero(2 * n, b.q.inq);

  ivec_zero(n, g->tag);
  sord_initclasses(n, g, &b.q, classes);
  unqueue_later(n, g, &b.q);
  ivec_zero(n, g->tag);
  g->staged = 1;
  int ok = sord_elimloop(n, g, &b.q, perm, classlist, np, mm);
  return finish(ok, &b, nnzl, flops, mm);
}
