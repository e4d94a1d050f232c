/* The subtree phase of the threaded factorization and the group step of
 * the tree top.  Each thread factors whole task groups (its own, its extra
 * groups, then leftovers from a counter); in the group step the threads
 * take independent supernodes of one level, one or a chunk per grab. */
#include <cstring>

#include "kfac/dchblas.h"
#include "openmp/pcholfac.h"
#include "openmp/pcholfac_int.h"

namespace {

// Runs the two phases on the thread team, each built as a body over per-thread scratch and one
// shared atomic counter. The subtree phase walks schthr in three stretches: one group per thread,
// each thread's extras, then leftovers drawn from the counter. The group step draws positions in
// items and gathers each supernode by its width.
template <bool LL>
void subtree(symface *f, int whole) {
  const int G = f->schngrp;
  if (G == 0) return;
  const int T = kopenmp_numthreads(), ns = f->nsparse;
  // Leftovers start behind the T own groups and all extras: with T = 4 and schthrptr[4] = 6 the
  // first one drawn is schthr[10].
  std::atomic<int32_t> counter{T + f->schthrptr[T]};
  const int lk = LL ? 16 : 18;
  auto body = [&](int32_t t) {
    chfac_scratch sc = chfac_scratchof(f, t);
    // Cleared once per thread; run does not clear it again between groups.
    memset(sc.map, 0, sizeof(int32_t) * (size_t)f->n);
    auto run = [&](int g) {
      const int32_t *list = f->schnode + f->schgrp[g];
      const int cnt = f->schgrp[g + 1] - f->schgrp[g];
      if (LL)
        chfac_task0(f, ns, cnt, list, &sc, whole);
      else
        chfac_task1(f, ns, cnt, list, &sc, whole);
    };
    // With fewer groups than threads, those from G on have no group of their own.
    if (t < (T < G ? T : G)) run(f->schthr[t]);
    for (int q = f->schthrptr[t]; q < f->schthrptr[t + 1]; ++q) run(f->schthr[T + q]);
    int32_t first, c;
    // With G = 90, T = 4 and k = 10 a grab is 80/40 + 1 = 3 groups, shrinking to one near the end.
    auto rule = [&](int32_t k) { return (G - k) / (10 * T) + 1; };
    while ((c = pchol::draw(lk, &counter, G, rule, &first)) > 0)
      for (int q = first; q < first + c; ++q) run(f->schthr[q]);
  };
  pchol::region(T, body);
}

}  // namespace

void pcholfac_subtreefac(symface *f, int whole) { subtree<false>(f, whole); }

void pcholfac_subtreefacll(symface *f, int whole) { subtree<true>(f, whole); }

void pcholfac_groupfac(symface *f, int nsparse, int count, int count2, const int32_t *items, int grp) {
  // Also protects the read of items[0] below.
  if (count <= 0) return;
  const int T = kopenmp_numthreads();
  const int c = count / T;
  const int w0 = f->swidth[f->colsuper[pchol::absv(items[0]) - 1]];
  // For 12 items on 4 threads c is 3, so a nonzero grp gets chunks only if the first supernode is
  // narrower than 16.
  const bool chunked = grp == 0 || c > 3 || (c > 1 && w0 < 16);
  std::atomic<int32_t> counter{0};
  auto body = [&](int32_t t) {
    chfac_scratch sc = chfac_scratchof(f, t);
    // The last thread takes its map from f->iwork3, not from its scratch.
    int32_t *map = t == T - 1 ? f->iwork3 : sc.map;
    auto item = [&](int q) {
      // Items are 1-based columns whose sign is ignored here.
      const int s = f->colsuper[pchol::absv(items[q]) - 1], w = f->swidth[s];
      const int mode = q < count2 ? 1 : 0;
      if (w == 1)
        pcholfac_gathercol(f, s, f->iwork, f->subfree, sc.idx, map, sc.cp, sc.x, nsparse, mode, 1, 0, sc.dense);
      else
        pcholfac_gathersup(f, s, w, f->iwork, f->subfree, sc.idx, map, sc.cp, sc.x, nsparse, mode, 1, 0,
                           sc.dense);
    };
    int32_t first, cn;
    if (chunked) {
      auto rule = [&](int32_t k) { return (count - k) / (4 * T) + 1; };
      while ((cn = pchol::draw(14, &counter, count, rule, &first)) > 0)
        for (int q = first; q < first + cn; ++q) item(q);
    } else {
      int q;
      while ((q = pchol::drawone(15, &counter, count)) >= 0) item(q);
    }
  };
  pchol::region(T, body);
}
