/* The passes of presolve.  The dependency check and the eliminator are
 * not in yet: they change nothing and report nothing found. */
#include <algorithm>

#include "prslv/prslv.h"

namespace {

int chklinblkcon_none(const prslvpar *, prsdat *, prssol *, prsstat *, int32_t *, int32_t *,
                      int32_t *, int32_t *, int32_t *, int32_t *, double *, double *, spmat *,
                      int *nfixvar, int *colchg, int *done, int, int32_t *, int, double *) {
  *nfixvar = *colchg = 0;
  *done = 1;
  return 0;
}

int eliminator_none(const prslvpar *, prsdat *, prssol *, prsstat *, int32_t *, int32_t *,
                    int32_t *, int32_t *, int32_t *, int32_t *, double *, double *, int *nelim,
                    int *nfixvar, prque *, prque *, int, int32_t *, int, double *, void *,
                    prslv_cbfunc) {
  *nelim = *nfixvar = 0;
  return 0;
}

/* The integer work of the dependency check. */
int lindep_demand(int m, int n) {
  const int64_t M = m, N = n;
  const int64_t d = std::max(3 * N + 2 * M + 1, N + 7 * M + 2 + std::max(6 * M, N));
  return (int)std::min<int64_t>(d, INT32_MAX);
}

}  // namespace

const prslv_passtab prslv_defpasses = {prslv_checkcon,    prslv_checkvar,    prslv_checkdupcon,
                                       prslv_checkdupvar, chklinblkcon_none, eliminator_none,
                                       lindep_demand};
