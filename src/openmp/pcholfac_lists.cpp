/* Threaded forward solves of the Schur lists.  The lists share nothing,
 * so either each thread solves whole lists with its own scratch, or (a
 * balanced schedule of whole subtrees) each thread takes its task groups
 * and solves the group's nodes for every list of the block through the
 * lists' full position maps. */
#include <algorithm>
#include <cstring>

#include "openmp/pcholfac_int.h"
#include "openmp/pcholfac_lists.h"

namespace {

constexpr int CHUNK = 16; /* lists per grab at the most */

}  // namespace

void pcholfac_fwdsp(symface *f, schurcol *lists, double *w, int m) {
  (void)w;
  if (m <= 0) return;
  const int T = kopenmp_numthreads();
  std::atomic<int32_t> counter{0};
  auto body = [&](int32_t t) {
    const chfac_scratch sc = chfac_scratchof(f, t);
    const int cap = std::max(64, f->maxwidth);
    int32_t *map = sc.idx, *pos = sc.map;
    int used = 0; /* entries of pos written: the slice is zero between uses */
    double *X[CHUNK];
    int32_t st[CHUNK], coll[CHUNK];
    int32_t first, cnt;
    auto rule = [&](int32_t k) { return std::min<int32_t>(CHUNK, (m - k) / (4 * T) + 1); };
    while ((cnt = pchol::draw(36, &counter, m, rule, &first)) > 0) {
      int nx = 0;
      for (int32_t i = first; i < first + cnt; ++i) {
        schurcol &c = lists[i];
        chfac_fwdlist(f, &c, map, pos, sc.x, sc.cp);
        int k = 0;
        while (k < c.cnt && c.idx[k] < f->nsparse) {
          used = std::max(used, f->snsub[f->colsuper[c.idx[k]]]);
          ++k;
        }
        if (k == c.cnt) continue;
        st[nx] = c.idx[k] - f->nsparse;
        X[nx++] = c.val + k;
      }
      chfac_fwdlistdense_w(f, X, nx, cap, st, sc.cp, sc.x, coll);
    }
    memset(pos, 0, sizeof(int32_t) * (size_t)used);
  };
  pchol::region(T, body);
}

void pcholfac_fwdsptree(symface *f, schurcol *lists, int lo, int hi, const int32_t *maps,
                        double *w) {
  (void)w;
  const int G = f->slvngrp;
  if (G == 0 || hi < lo) return;
  const int T = kopenmp_numthreads();
  std::atomic<int32_t> counter{T + f->slvthrptr[T]};
  auto body = [&](int32_t t) {
    const chfac_scratch sc = chfac_scratchof(f, t);
    auto group = [&](int g) {
      chfac_fwdlists_w(f, lists, f->slvgrp[g + 1] - f->slvgrp[g], f->slvnode + f->slvgrp[g], lo, hi,
                       maps, sc.cp, sc.x);
    };
    if (t < std::min(T, G)) group(f->slvthr[t]);
    for (int q = f->slvthrptr[t]; q < f->slvthrptr[t + 1]; ++q) group(f->slvthr[T + q]);
    int32_t first, c;
    auto rule = [&](int32_t k) { return (G - k) / (10 * T) + 1; };
    while ((c = pchol::draw(34, &counter, G, rule, &first)) > 0)
      for (int q = first; q < first + c; ++q) group(f->slvthr[q]);
  };
  pchol::region(T, body);
}
