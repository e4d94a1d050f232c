/* The passes of presolve.  Each entry that has no pass of its own yet
 * changes nothing and reports nothing found. */
#include <algorithm>

#include "prslv/prslv.h"

namespace {

int checkcon_none(const prslvpar *, prsdat *, prssol *, prsstat *, spmat *, int32_t *, int32_t *,
                  int32_t *, int32_t *, int32_t *, int32_t *, double *, double *, int,
                  int *nfixvar, int *nconchg, int *impfree, int *nsingle, int, int32_t *, int,
                  double *) {
  *nfixvar = *nconchg = *nsingle = 0;
  *impfree = -1;
  return 0;
}

int checkvar_none(const prslvpar *, prsdat *, prssol *, prsstat *, spmat *, int32_t *, int32_t *,
                  int32_t *, int32_t *, int32_t *, int32_t *, double *, double *, int *nsingle,
                  int *nfixvar, int, int32_t *, int, double *) {
  *nsingle = *nfixvar = 0;
  return 0;
}

int checkdupcon_none(const prslvpar *, prsdat *, prssol *, prsstat *, spmat *, int32_t *,
                     int32_t *, int32_t *, int32_t *, int32_t *, int32_t *, double *, double *,
                     int *nsingle, int *nremoved, int, int32_t *, int, double *) {
  *nsingle = *nremoved = 0;
  return 0;
}

int checkdupvar_none(const prslvpar *, prsdat *, prssol *, prsstat *, spmat *, int32_t *,
                     int32_t *, int32_t *, int32_t *, int32_t *, int32_t *, double *, double *,
                     int *nremoved, int, int32_t *, int, double *) {
  *nremoved = 0;
  return 0;
}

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

const prslv_passtab prslv_defpasses = {checkcon_none,     checkvar_none,   checkdupcon_none,
                                       checkdupvar_none,  chklinblkcon_none, eliminator_none,
                                       lindep_demand};
