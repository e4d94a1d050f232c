/* Ordering drivers: a fill-reducing permutation of the input pattern, its
 * estimates, and the renumbering of the pattern into factor order. */
#include <climits>

#include "cpub/ivector.h"
#include "kfac/sorder1.h"
#include "kfac/symface.h"
#include "kfac/symface_int.h"
#include "order/symord.h"

namespace {

/* The store's end cut to what it holds; cap then reports the entries. */
void shrinkstore(symface *f) {
  symface_pat &p = f->pat;
  if (p.sub && p.cap > p.used + 2) {
    // used can be less than the furthest column end when there are gaps between columns, so the
    // cut goes by the highest end. With used = 10 and a column of 3 at start 12, keep becomes 15,
    // then 16 with one spare.
    int64_t keep = p.used;
    for (int j = 0; j < p.n; ++j)
      if (p.cnt[j] > 0 && (int64_t)p.start[j] + p.cnt[j] > keep)
        keep = (int64_t)p.start[j] + p.cnt[j];
    keep += 1;
    if (keep < p.size) {
      int32_t *s = static_cast<int32_t *>(memman_realloc(
          f->mm, p.sub, sizeof(int32_t) * (size_t)p.size, sizeof(int32_t) * (size_t)keep));
      // When the shrink fails the old store stays in use at its old size.
      if (s) {
        p.sub = s;
        p.size = keep;
      }
    }
  }
  p.cap = p.used;
}

/* 1 when order[n] is a permutation of 0..n-1; mark: n ints. */
bool ispermutation(int n, const int *order, int *mark) {
  ivec_zero(n, mark);
  for (int k = 0; k < n; ++k) {
    const int v = order[k];
    // n values in range without a repeat must cover all of 0..n-1, so no second pass is needed.
    if (v < 0 || v >= n || mark[v]) return false;
    mark[v] = 1;
  }
  return true;
}

/* The ordering graph of the edges; NULL when memory runs out. */
symord *makegraph(symface *f, const symface_edges &e, int mult, int *deg) {
  const int n = f->pat.n;
  // The graph takes its edge capacity as an int, so the product is tested in 64 bits, with n left
  // over as headroom.
  if ((int64_t)mult * e.nnz > (int64_t)INT32_MAX - n) return nullptr;
  symord *g = symord_make(f->mm, f->errhdl, n, (int)(mult * e.nnz));
  if (!g) return nullptr;
  ivec_zero(n, deg);
  for (int j = 0; j < n; ++j) {
    deg[j] += e.cnt[j];
    // An edge is stored once but counts at both ends: column 0 with rows {1, 2} gives deg[0] = 2
    // and deg[1] = deg[2] = 1.
    for (int k = 0; k < e.cnt[j]; ++k) deg[e.sub[e.start[j] + k]] += 1;
  }
  symord_init(g, deg);
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < e.cnt[j]; ++k) symord_inij(g, j, e.sub[e.start[j] + k]);
  symord_rewind(g);
  return g;
}

/* Orders with the graph: minimum local fill (classes NULL) or priority
 * minimum degree.  0 or 1. */
int graphorder(symface *f, const symface_edges &e, const int *classes) {
  const int n = f->pat.n;
  // deg borrows a permutation array that is overwritten later: perm by the ordering itself, iperm
  // by the caller's inversion. After a failure it may still hold degrees instead of a permutation.
  symord *g = makegraph(f, e, classes ? 2 : 4, classes ? f->iperm : f->perm);
  if (!g) return 1;
  const int64_t ws = (classes ? 21 : 22) * (int64_t)n;
  int *work = ws <= INT32_MAX ? memman_allocn<int>(f->mm, (size_t)ws) : nullptr;
  int rc = 0;
  if (work) {
    if (!classes) g->log = 0;
    symord_putscore(g, 1);
    if (classes)
      symord_priord(g, classes, f->perm, (int)ws, work);
    else
      symord_minlocf(g, f->perm, (int)ws, work);
    // Added in 64 bits and capped, since ordnz is a 32-bit field.
    const int64_t nz = (int64_t)symord_getnnzl(g) + n;
    f->ordnz = nz < INT32_MAX ? (int32_t)nz : INT32_MAX;
    f->ordflops = symord_getflops(g);
  } else {
    rc = 1;
    if (!classes) {
      f->ordnz = 0;
      f->ordflops = 0.0;
    }
  }
  memman_freep(f->mm, &work);
  symord_free(&g);
  return rc;
}

void identity(symface *f) {
  for (int k = 0; k < f->pat.n; ++k) f->perm[k] = k;
}

/* Common start of the two drivers. */
void orderstart(symface *f, int method) {
  shrinkstore(f);
  f->ordmethod = method;
  f->altnzl = -1;
}

/* Nested dissection of the edges; its phase time goes to tnd. */
int dissect(symface *f, const symface_edges &e, const spmat *a, const int *askip, const int *aslot,
            const int *classes, int fill, int given, double interval, void *cbhandle,
            symface_cbfunc cbfunc) {
  cputimer tnd = 0;
  const int rc =
      sord_nestdis(f->pat.n, e.cnt, e.start, e.sub, f->perm, f->iperm, &f->ordnz, &f->ordflops, a,
                   askip, aslot, classes, fill, given, &f->altorder, &tnd, &f->altnzl, &f->altflops,
                   interval, cbhandle, cbfunc, f->mm, f->errhdl);
  timeext_add(&f->tnd, &tnd);
  return rc;
}

}  // namespace

int symface_order(symface *f, int method, int *work, const spmat *a, const int *askip,
                  const int *aslot, int *nnz, double *flops, const int *given, int usegiven,
                  double interval, void *cbhandle, symface_cbfunc cbfunc) {
  cputimer t0;
  timeext_start(&t0);
  const int n = f->pat.n;
  orderstart(f, method);
  int rc = 0;
  // An empty pattern or method 5 takes the natural order with nominal estimates of 100 each, and
  // no edge list is built.
  if (f->pat.used == 0 || method == 5) {
    identity(f);
    f->ordnz = 100;
    f->ordflops = 100.0;
  } else if (method >= 0 && method <= 4) {
    symface_edges e;
    rc = symface_edges_make(f, &e);
    if (rc == 0 && method != 2 && method != 1) {
      int g = 0;
      // A supplied order counts for methods 0 and 4 only. It goes into perm, with *nnz and *flops
      // read as its estimates, and g = 1 tells the dissection about it.
      if (method != 3 && given && usegiven) {
        if (!ispermutation(n, given, work)) {
          rc = 2;
        } else {
          ivec_copy(n, given, f->perm);
          f->ordnz = *nnz;
          f->ordflops = *flops;
          g = 1;
        }
      } else if (method != 3) {
        f->ordnz = 0;
        f->ordflops = 0.0;
      }
      if (rc == 0)
        rc = dissect(f, e, a, askip, aslot, nullptr, method == 3 ? 2 : 3, g, interval, cbhandle,
                     cbfunc);
    } else if (rc == 0 && method == 1) {
      rc = graphorder(f, e, nullptr);
    } else if (rc == 0) {
      int count = 0;
      rc = sord_amf(n, e.cnt, e.start, e.sub, f->perm, &f->ordnz, &f->ordflops, a, askip, aslot,
                    &count, interval, cbhandle, cbfunc, f->mm, f->errhdl);
      // Code 5 passes through as it is; other failures are reported as 1, and altnzl is set only
      // on success.
      if (rc != 0 && rc != 5) rc = 1;
      if (rc == 0) f->altnzl = f->ordnz;
    }
    // The edge lists may point straight into the pattern store, so they are finished with before
    // the renumbering below rewrites it.
    symface_freeedges(f->mm, &e);
  }
  timeext_addelapsed(&f->torder, nullptr, &t0);
  if (rc == 0) {
    ivec_inverse(n, f->perm, f->iperm);
    rc = symface_renumpat(f, work, f->perm, f->iperm);
  }
  *nnz = rc == 0 ? f->ordnz : 0;
  *flops = rc == 0 ? f->ordflops : 0.0;
  return rc;
}

int symface_orderplain(symface *f, int method, int *work, const int *classes, int renumber,
                       double interval, void *cbhandle, symface_cbfunc cbfunc) {
  cputimer t0;
  timeext_start(&t0);
  const int n = f->pat.n;
  orderstart(f, method);
  int rc = 0;
  if (f->pat.used == 0) {
    identity(f);
  } else {
    symface_edges e;
    rc = symface_edges_make(f, &e);
    if (rc == 0 && method == 0) {
      rc = dissect(f, e, nullptr, nullptr, nullptr, classes, 3, 0, interval, cbhandle, cbfunc);
    } else if (rc == 0 && method == 1) {
      rc = graphorder(f, e, classes);
    } else if (rc == 0) {
      int count = 0;
      rc = sord_amfpri(n, e.cnt, e.start, e.sub, f->perm, &f->ordnz, &f->ordflops, classes, &count,
                       interval, cbhandle, cbfunc, f->mm, f->errhdl);
      if (rc == 0) f->altnzl = f->ordnz;
    }
    symface_freeedges(f->mm, &e);
  }
  timeext_elapsed(&f->torder, nullptr, &t0);
  // On failure iperm is not brought in line with perm, and the pattern keeps its old numbering.
  if (rc != 0) return rc;
  ivec_inverse(n, f->perm, f->iperm);
  // Without renumbering, perm and iperm are set but the stored pattern keeps the numbering it came
  // with.
  if (!renumber) return 0;
  return symface_renumpat(f, work, f->perm, f->iperm);
}

int symface_putperm(symface *f, const int *order, int *work) {
  const int n = f->pat.n;
  // Checked before anything is written, so result 2 leaves the permutation and the pattern as they
  // were; work serves as the marks here and as counters in the renumbering.
  if (!ispermutation(n, order, work)) return 2;
  ivec_copy(n, order, f->perm);
  ivec_inverse(n, f->perm, f->iperm);
  return symface_renumpat(f, work, f->perm, f->iperm);
}
