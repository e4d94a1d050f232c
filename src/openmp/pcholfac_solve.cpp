/* Threaded forward and backward substitution over the supernodes, by the
 * solve schedule of the record (slvnode/slvgrp: task groups, whole
 * subtrees; slvthr/slvthrptr: their assignment to threads; the levels and
 * moved roots of the tree top).
 *
 * Forward, the groups: thread 0 writes its updates into x; a thread t >= 1
 * keeps the updates of rows outside its own groups in its private slice of
 * w (every node first adds its own entries from there), and the slices are
 * merged into x afterwards over the root rows of its groups.  The top: a
 * set of independent nodes either one node per grab or all threads on
 * each node, the triangles first and then the rectangles split by rows.
 * The products of the top are added into x in list order (a node's adds
 * wait for those of the node before it), and the leftover groups are
 * dealt to the threads in turn: the sums do not depend on which thread
 * finishes first, so a solve repeats bit for bit.
 *
 * Backward, the top first: independent nodes one per grab, or all threads
 * on each node's rectangle split by columns and then the triangles; last
 * the groups, whole groups per thread.  A node reads only rows of its
 * ancestors, which are final, and writes its own entries: no lock guards
 * the data. */
#include <cstring>

#include "kfac/dchblas.h"
#include "openmp/pcholfac.h"
#include "openmp/pcholfac_int.h"

namespace {

constexpr int MAXVEC = 10;

inline bool negl(double v) { return v >= -1e-31 && v <= 1e-31; }

inline int runstart(const symface *f, int s) { return pchol::absv(f->sflag[s]) - 1; }

/* The part of list entry e's supernode s that the forward step works on:
 * from its first column j whose entry of x is not negligible, k columns
 * (0 when all are). */
struct Live {
  int j, s, k;
};
inline Live livepart(const symface *f, int32_t e, const double *x) {
  int j = pchol::absv(e) - 1;
  const int s = f->colsuper[j];
  int k = f->swidth[s];
  while (k > 0 && negl(x[j])) ++j, --k;
  return {j, s, k};
}

/* The triangle of list entry e's live part, in place in x. */
inline void fwdtriangle(symface *f, int32_t e, double *x) {
  const Live lv = livepart(f, e, x);
  if (lv.k > 0) chfac_fwdblock_w(f->lcol + lv.j, x + lv.j, lv.k, lv.k);
}

/* The task groups of thread i of a team of T: its own, its extras, then
 * leftovers drawn from counter (starting at T + slvthrptr[T]) in chunks of
 * (remaining)/(div·T) + 1 under lock lk.  dyn: every group is a leftover.
 * dealt: the leftovers go to the threads in turn (i, i + T, ...) instead,
 * so that each thread's private sums hold the same groups in every run. */
template <class F>
void eachgroup(const symface *f, int T, int i, std::atomic<int32_t> *counter, int lk, int div, bool dyn,
               bool dealt, F fn) {
  const int G = f->slvngrp;
  if (!dyn) {
    if (i < (T < G ? T : G)) fn(f->slvthr[i]);
    for (int q = f->slvthrptr[i]; q < f->slvthrptr[i + 1]; ++q) fn(f->slvthr[T + q]);
  }
  if (dealt) {
    for (int q = counter->load(std::memory_order_relaxed) + i; q < G; q += T) fn(f->slvthr[q]);
    return;
  }
  int32_t first, c;
  auto rule = [&](int32_t k) { return (G - k) / (div * T) + 1; };
  while ((c = pchol::draw(lk, counter, G, rule, &first)) > 0)
    for (int q = first; q < first + c; ++q) fn(f->slvthr[q]);
}

inline int32_t grpcnt(const symface *f, int g) { return f->slvgrp[g + 1] - f->slvgrp[g]; }
inline const int32_t *grpnodes(const symface *f, int g) { return f->slvnode + f->slvgrp[g]; }
inline int lastnode(const symface *f, int g) { return f->slvnode[f->slvgrp[g + 1] - 1]; }

/* A subset of the team: threads first .. first+size-1 on vector x with
 * the lock of its draws. */
struct Team {
  int first, size;
  int lknext;
};

/* The forward step of node q of list on one thread (lead form): the
 * triangle in place, then the rectangle's product in buf, added at the
 * rows once turn has reached q (the nodes before it have added theirs);
 * turn then moves on to q + 1. */
void leadnode(symface *f, const int32_t *list, int q, double *x, double **P, double *buf,
              std::atomic<int32_t> *turn) {
  const Live lv = livepart(f, list[q], x);
  const int j = lv.j, s = lv.s, k = lv.k;
  const int C = k > 0 ? f->snsub[s] : 0;
  if (k > 0) chfac_fwdblock_w(f->lcol + j, x + j, k, k);
  if (C > 0) {
    for (int u = 0; u < k; ++u) P[u] = f->lcol[j + u] + (k - u);
    memset(buf, 0, sizeof(double) * (size_t)C);
    dchblas_gemv(k, P, buf, x + j, C, 0);
  }
  pchol::waitfor(*turn, q);
  const int32_t *R = f->ssub[s];
  for (int i = 0; i < C; ++i) x[R[i] - 1] += buf[i];
  pchol::publish(*turn, q + 1);
}

/* Nodes are drawn in ascending order, so the node whose turn it is has
 * always been drawn: the waits end. */
void leadbody(symface *f, int cnt, const int32_t *list, double *x, const Team &tm, int i,
              std::atomic<int32_t> *counter, std::atomic<int32_t> *turn) {
  const chfac_scratch sc = chfac_scratchof(f, i);
  if (tm.size == 1) {
    for (int q = counter->load(std::memory_order_relaxed); q < cnt; ++q)
      leadnode(f, list, q, x, sc.cp, sc.x, turn);
    return;
  }
  int q;
  while ((q = pchol::drawone(tm.lknext, counter, cnt)) >= 0) leadnode(f, list, q, x, sc.cp, sc.x, turn);
}

/* The run form on one thread r of the team: triangles by grabs, the
 * arrival, then its rows of every node's rectangle.  The shares of one
 * node hold distinct rows; a node's shares are added once all shares of
 * the nodes before it are (done counts the added shares). */
void runbody(symface *f, int cnt, const int32_t *list, double *x, const Team &tm, int r,
             std::atomic<int32_t> *counter, std::atomic<int32_t> *arrived, std::atomic<int32_t> *done) {
  const chfac_scratch sc = chfac_scratchof(f, tm.first + r);
  int q;
  if (tm.size == 1) {
    for (q = 0; q < cnt; ++q) fwdtriangle(f, list[q], x);
  } else {
    while ((q = pchol::drawone(tm.lknext, counter, cnt)) >= 0) fwdtriangle(f, list[q], x);
    pchol::arrive(*arrived);
    pchol::waitfor(*arrived, tm.size);
  }
  for (q = 0; q < cnt; ++q) {
    const Live lv = livepart(f, list[q], x);
    const int j = lv.j, s = lv.s, k = lv.k;
    const int C = k > 0 ? f->snsub[s] : 0;
    int32_t a = 0, l = C > 0 ? pchol::share(C, tm.size, r, &a) : 0;
    if (l > 0) {
      for (int u = 0; u < k; ++u) sc.cp[u] = f->lcol[j + u] + (k - u);
      memset(sc.x, 0, sizeof(double) * (size_t)l);
      dchblas_gemv(k, sc.cp, sc.x, x + j, l, a);
    }
    if (tm.size > 1) pchol::waitfor(*done, q * tm.size);
    const int32_t *R = f->ssub[s] + a;
    for (int t = 0; t < l; ++t) x[R[t] - 1] += sc.x[t];
    if (tm.size > 1) pchol::arrive(*done);
  }
}

/* The groups for vector x on a team, thread 0 of the team writing into x,
 * the others into their private slices; links and stamps of the merge. */
void subbody(symface *f, double *x, double *w, const Team &tm, int r, int slice0, std::atomic<int32_t> *counter,
             int lk, int div, bool dyn, int32_t *heads, int32_t *links) {
  const chfac_scratch sc = chfac_scratchof(f, tm.first + r);
  double *a = r == 0 ? x : w + (int64_t)(slice0 + r - 1) * f->n;
  double *A[1] = {a};
  double *V[1] = {x};
  heads[r] = -1;
  eachgroup(f, tm.size, r, counter, lk, div, dyn, true, [&](int g) {
    chfac_fwdnodes_w(f, grpcnt(f, g), grpnodes(f, g), V, A, 1, sc.cp, sc.x);
    const int root = lastnode(f, g);
    links[root] = heads[r];
    heads[r] = root;
  });
}

/* The merge of the private slices of a team's threads 1 .. size-1. */
void mergeteam(symface *f, double *x, double *w, const Team &tm, int slice0, const int32_t *heads,
               const int32_t *links, int32_t *stamps) {
  memset(stamps, 0, sizeof(int32_t) * (size_t)f->n);
  for (int r = 1; r < tm.size; ++r)
    chfac_fwdmerge(f, heads[r], r, links, x, w + (int64_t)(slice0 + r - 1) * f->n, stamps);
}

}  // namespace

void pcholfac_fwdtree(symface *f, double **V, int nvec, double *w) {
  const int T = kopenmp_numthreads();
  std::atomic<int32_t> counter{T + f->slvthrptr[T]};
  auto body = [&](int32_t i) {
    const chfac_scratch sc = chfac_scratchof(f, i);
    eachgroup(f, T, i, &counter, 32, 10, false, false, [&](int g) {
      chfac_fwdnodes_w(f, grpcnt(f, g), grpnodes(f, g), V, nullptr, nvec, sc.cp, sc.x);
    });
  };
  pchol::region(T, body);
}

void pcholfac_fwdsub(symface *f, double *x, double *w) {
  if (f->slvngrp == 0) return;
  const int T = kopenmp_numthreads();
  std::atomic<int32_t> counter{T + f->slvthrptr[T]};
  int32_t heads[KTHREAD_MAXPROCS];
  const Team tm{0, T, 0};
  auto body = [&](int32_t i) { subbody(f, x, w, tm, i, 0, &counter, 33, 10, false, heads, f->iwork); };
  pchol::region(T, body);
  mergeteam(f, x, w, tm, 0, heads, f->iwork, f->subfree);
}

void pcholfac_fwdlead(symface *f, int cnt, const int32_t *list, double *x, double *w) {
  if (cnt <= 0) return;
  const int T = kopenmp_numthreads();
  std::atomic<int32_t> counter{0}, turn{0};
  const Team tm{0, T, 26};
  auto body = [&](int32_t i) { leadbody(f, cnt, list, x, tm, i, &counter, &turn); };
  pchol::region(T, body);
}

void pcholfac_fwdrun(symface *f, int cnt, const int32_t *list, double *x, double *w) {
  if (cnt <= 0) return;
  const int T = kopenmp_numthreads();
  std::atomic<int32_t> counter{0}, arrived{0}, done{0};
  const Team tm{0, T, 28};
  auto body = [&](int32_t i) { runbody(f, cnt, list, x, tm, i, &counter, &arrived, &done); };
  pchol::region(T, body);
}

void pcholfac_fwdsubm(symface *f, double **V2, double *w) {
  if (f->slvngrp == 0) return;
  const int T = kopenmp_numthreads(), h = T / 2;
  const Team tm[2] = {{0, h, 0}, {h, T - h, 0}};
  const int slice0[2] = {0, h - 1};
  int32_t *links[2] = {f->iwork, f->iwork2};
  int32_t *stamps[2] = {f->subfree, f->iwork3};
  std::atomic<int32_t> counter[2];
  std::atomic<int32_t> arrived[2];
  for (int v = 0; v < 2; ++v) {
    counter[v].store(0);
    arrived[v].store(0);
  }
  int32_t heads[2][KTHREAD_MAXPROCS];
  auto body = [&](int32_t i) {
    const int v = i < h ? 0 : 1, r = i - tm[v].first;
    subbody(f, V2[v], w, tm[v], r, slice0[v], &counter[v], v ? 13 : 12, 4, true, heads[v], links[v]);
    if (tm[v].size < 2) return;
    pchol::arrive(arrived[v]);
    if (r != 0) return;
    pchol::waitfor(arrived[v], tm[v].size);
    mergeteam(f, V2[v], w, tm[v], slice0[v], heads[v], links[v], stamps[v]);
  };
  pchol::region(T, body);
}

void pcholfac_fwdleadm(symface *f, int cnt, const int32_t *list, double **V2, double *w) {
  if (cnt <= 0) return;
  const int T = kopenmp_numthreads(), h = T / 2;
  const Team tm[2] = {{0, h, 8}, {h, T - h, 10}};
  std::atomic<int32_t> counter[2], turn[2];
  for (int v = 0; v < 2; ++v) {
    counter[v].store(0);
    turn[v].store(0);
  }
  auto body = [&](int32_t i) {
    const int v = i < h ? 0 : 1;
    /* thread numbers inside the team only pick the scratch */
    const chfac_scratch sc = chfac_scratchof(f, i);
    if (tm[v].size == 1) {
      for (int q = 0; q < cnt; ++q) leadnode(f, list, q, V2[v], sc.cp, sc.x, &turn[v]);
      return;
    }
    int q;
    while ((q = pchol::drawone(tm[v].lknext, &counter[v], cnt)) >= 0)
      leadnode(f, list, q, V2[v], sc.cp, sc.x, &turn[v]);
  };
  pchol::region(T, body);
}

void pcholfac_fwdrunm(symface *f, int cnt, const int32_t *list, double **V2, double *w) {
  if (cnt <= 0) return;
  const int T = kopenmp_numthreads(), h = T / 2;
  const Team tm[2] = {{0, h, 18}, {h, T - h, 23}};
  std::atomic<int32_t> counter[2], arrived[2], done[2];
  for (int v = 0; v < 2; ++v) {
    counter[v].store(0);
    arrived[v].store(0);
    done[v].store(0);
  }
  auto body = [&](int32_t i) {
    const int v = i < h ? 0 : 1;
    runbody(f, cnt, list, V2[v], tm[v], i - tm[v].first, &counter[v], &arrived[v], &done[v]);
  };
  pchol::region(T, body);
}

void pcholfac_bwdlead(symface *f, int cnt, const int32_t *list, double **V, int nvec, double *w) {
  if (cnt <= 0) return;
  const int T = kopenmp_numthreads();
  std::atomic<int32_t> counter{0};
  auto body = [&](int32_t i) {
    const chfac_scratch sc = chfac_scratchof(f, i);
    int32_t first, c;
    auto rule = [&](int32_t k) { return (cnt - k) / (4 * T) + 1; };
    while ((c = pchol::draw(37, &counter, cnt, rule, &first)) > 0)
      for (int q = first; q < first + c; ++q) {
        const int32_t col = f->sfirst[f->colsuper[pchol::absv(list[q]) - 1]];
        chfac_bwdnodes_w(f, 1, &col, V, nvec, sc.cp, sc.x);
      }
  };
  pchol::region(T, body);
}

void pcholfac_bwdrun(symface *f, int cnt, const int32_t *list, double **V, int nvec, double *w) {
  if (cnt <= 0) return;
  const int T = kopenmp_numthreads();
  auto rect = [&](int32_t i) {
    const chfac_scratch sc = chfac_scratchof(f, i);
    for (int q = 0; q < cnt; ++q) {
      const int s = f->colsuper[pchol::absv(list[q]) - 1];
      const int j = f->sfirst[s], k = f->swidth[s], C = f->snsub[s];
      if (C <= 0) continue;
      int32_t a, l = pchol::share(k, T, i, &a);
      if (l <= 0) continue;
      const int32_t *R = f->ssub[s];
      for (int u = 0; u < l; ++u) sc.cp[u] = f->lcol[j + a + u] + (k - a - u);
      for (int v = 0; v < nvec; ++v) dchblas_gemvt_gath(sc.cp, V[v] - 1, V[v] + j + a, R, l, C, sc.x);
    }
  };
  pchol::region(T, rect);
  const int total = cnt * nvec;
  auto tri = [&](int q, int v) {
    const int s = f->colsuper[pchol::absv(list[q]) - 1];
    const int j = f->sfirst[s];
    chfac_bwdtri(f->lcol + j, V[v] + j, f->swidth[s]);
  };
  if (total <= T / 2) {
    for (int q = 0; q < cnt; ++q)
      for (int v = 0; v < nvec; ++v) tri(q, v);
    return;
  }
  std::atomic<int32_t> counter{0};
  auto body = [&](int32_t i) {
    int32_t first, c;
    auto rule = [&](int32_t k) { return (total - k) / (4 * T) + 1; };
    while ((c = pchol::draw(38, &counter, total, rule, &first)) > 0)
      for (int p = first; p < first + c; ++p) tri(p / nvec, p % nvec);
  };
  pchol::region(T, body);
}

void pcholfac_bwdsub(symface *f, double **V, int nvec, double *w) {
  if (f->slvngrp == 0) return;
  const int T = kopenmp_numthreads();
  std::atomic<int32_t> counter{T + f->slvthrptr[T]};
  auto body = [&](int32_t i) {
    const chfac_scratch sc = chfac_scratchof(f, i);
    eachgroup(f, T, i, &counter, 39, 8, false, false, [&](int g) {
      chfac_bwdnodes_w(f, grpcnt(f, g), grpnodes(f, g), V, nvec, sc.cp, sc.x);
    });
  };
  pchol::region(T, body);
}
