/* Dense variables of the augmented system. */
#include <algorithm>

#include "kfac/kktfac_int.h"

int64_t kktfac_denseworklen(int m, int n, int t) {
  return 4 * (int64_t)m + 2 * (int64_t)n + (int64_t)t * ((int64_t)n + 2 * (int64_t)m);
}

int kktfac_denseprep(kktfac *kk, const spmat *acol, const spmat *arow, int *dense, int *work) {
  (void)kk, (void)acol, (void)arow, (void)dense, (void)work;
  return 0;
}
