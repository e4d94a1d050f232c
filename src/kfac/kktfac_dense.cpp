/* Dense variables of the augmented system: columns of A with so many
 * entries that eliminating them early would fill the factor; they are
 * ordered last (class 2). */
#include <algorithm>

#include "kfac/kktfac_int.h"
#include "openmp/kopenmp.h"

int64_t kktfac_denseworklen(int m, int n, int t) {
  return 4 * (int64_t)m + 2 * (int64_t)n + (int64_t)t * ((int64_t)n + 2 * (int64_t)m);
}

int kktfac_denseprep(kktfac *kk, const spmat *acol, const spmat *arow, int *dense, int *work) {
  symface *sf = kk->sf;
  const int m = kk->m, n = kk->n;
  const int t = std::max(kopenmp_numthreads(), 1);
  /* rowcnt, rowsing, rowhit of the detection; then the A·Aᵀ count's head,
   * next, weights and the per-thread slices pos (t·n), seen and list (t·m) */
  int *rowcnt = work, *rowsing = rowcnt + m, *rowhit = rowsing + m, *head = rowhit + m;
  int *next = head + m, *weight = next + n, *pos = weight + n, *seen = pos + (int64_t)t * n;
  int *list = seen + (int64_t)t * m;
  const int *wt = nullptr;
  int64_t cnt = 2 * (int64_t)m;
  if (n > 2 * m) {
    /* the pattern count of A·Aᵀ without the columns a coarse screening
     * finds dense; its per-column counts weigh the selection */
    symface_densecols(sf, acol, nullptr, m, 0, rowcnt, rowsing, rowhit, 0, nullptr, nullptr,
                      nullptr, 1, dense, nullptr, 100);
    std::fill(seen, seen + (int64_t)t * m, 0);
    cnt = symface_aatcount(sf, acol, arow, nullptr, weight, pos, next, head, seen, nullptr, list, 0,
                           0, 1, dense, nullptr);
    wt = weight;
    std::fill(dense, dense + n, 0);
  }
  if (m <= 5 * (int64_t)kk->dense) return 0;
  const int nd = symface_densecols(sf, acol, nullptr, m, 0, rowcnt, rowsing, rowhit, 1, nullptr,
                                   wt, nullptr, cnt, dense, nullptr, -1);
  if (nd != 0) return nd;
  const int c = symface_densesel(sf, acol, nullptr, m, 0, rowcnt, rowsing, rowhit, nullptr, wt,
                                 nullptr, dense, nullptr);
  if (c > 0 && c <= (n + 1) / 10) return c;
  std::fill(dense, dense + n, 0);
  return 0;
}
