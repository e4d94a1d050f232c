/* The passes of presolve.  Each entry that has no pass of its own yet
 * changes nothing and reports nothing found. */
#include <algorithm>

#include "pivot/lindep.h"
#include "prslv/prslv_lindep.h"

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

int eliminator_none(const prslvpar *, prsdat *, prssol *, prsstat *, int32_t *, int32_t *,
                    int32_t *, int32_t *, int32_t *, int32_t *, double *, double *, int *nelim,
                    int *nfixvar, prque *, prque *, int, int32_t *, int, double *, void *,
                    prslv_cbfunc) {
  *nelim = *nfixvar = 0;
  return 0;
}

}  // namespace

const prslv_passtab prslv_defpasses = {checkcon_none,     checkvar_none,   checkdupcon_none,
                                       checkdupvar_none,  prslv_chklinblkcon, eliminator_none,
                                       lindep_iwsze};
