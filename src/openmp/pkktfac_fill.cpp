/* Threaded fill of the normal equations, row-driven: the supernode pieces
 * of the factor are drawn by the threads, and each piece gathers, for each
 * of its rows, the columns of A with an entry there (through A by rows).
 * A thread writes only into the pieces it drew, so no two threads touch
 * one entry. */
#include <algorithm>
#include <atomic>

#include "kfac/kktfac.h"
#include "openmp/pkktfac.h"
#include "openmp/parblas_int.h"

namespace {

/* the entry of column j at factor position r, found by bisection over the
 * column's entries (ascending factor positions) */
int32_t findpos(const spmat *A, int j, int r, const int32_t *iperm, bool permuted) {
  int32_t lo = A->ptrb[j], hi = A->ptre[j];
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int p = permuted ? A->sub[mid] : iperm[A->sub[mid]];
    if (p < r)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

void pkktfac_fillrows(kktfac *kk, const double *d, const spmat *acol, const spmat *arow,
                      const int *colpos, double *work) {
  symface *sf = kk->sf;
  const int m = kk->m;
  const int32_t t = std::max(kopenmp_numthreads(), 1);
  const int32_t *iperm = symface_getiperm(sf), *perm = symface_getperm(sf);
  const bool permuted = symface_ispermuted(sf) != 0;
  /* the first column of every piece, found on the caller: the pieces are
   * then drawn by number */
  int32_t npiece = 0;
  int *first = symface_getiwork(sf);
  for (int k = 0; k < m;) {
    first[npiece++] = k;
    if (k >= sf->nsparse) break;
    const int s = sf->colsuper[k];
    k = sf->sfirst[s] + sf->swidth[s];
  }
  first[npiece] = m;
  std::atomic<int32_t> counter{0};
  auto body = [&](int32_t i) {
    /* the thread's column map: m ints placed in its slice of the work */
    int *map = reinterpret_cast<int *>(work) + (int64_t)i * m;
    int32_t at = 0;
    while (parblas_draw(t, &counter, npiece, [](int32_t) { return 1; }, &at) > 0) {
      const int k = first[at], kend = first[at + 1];
      double *start = nullptr;
      int total = 0, ncols = 0;
      symface_colmap(sf, k, map, &start, &total, &ncols, !permuted);
      for (int c = 0; c < kend - k; ++c) {
        double *col = nullptr;
        symface_colptr(sf, k + c, &col);
        std::fill(col, col + (total - c), 0.0);
        col -= c;
        const int r = k + c, row = permuted ? r : perm[r];
        for (int32_t e = arow->ptrb[row]; e < arow->ptre[row]; ++e) {
          const int j = arow->sub[e];
          const int32_t b = acol->ptrb[j], len = acol->ptre[j] - b;
          if (colpos[j] >= len || d[j] == 0.0) continue;
          const int32_t p = findpos(acol, j, r, iperm, permuted);
          const double w = acol->val[p] / d[j];
          for (int32_t q = p + 1; q < b + len; ++q) col[map[acol->sub[q]]] += w * acol->val[q];
        }
      }
    }
  };
  parblas_region(t, body);
}
