/* Symbolic set-up of the normal equations. */
#include "kfac/kktfac.h"

int kktfac_adasetup(kktfac *kk, const int *ownterm, spmat *acol, spmat *arow, const spmat *C,
                    int nh, int dupflag, const int *forcedense) {
  (void)kk, (void)ownterm, (void)acol, (void)arow, (void)C, (void)nh, (void)dupflag;
  (void)forcedense;
  return 1;
}
