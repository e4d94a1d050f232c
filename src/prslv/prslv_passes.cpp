/* The passes of presolve.  The eliminator is not in yet: it changes
 * nothing and reports nothing found. */
#include "pivot/lindep.h"
#include "prslv/prslv_lindep.h"

namespace {

int eliminator_none(const prslvpar *, prsdat *, prssol *, prsstat *, int32_t *, int32_t *,
                    int32_t *, int32_t *, int32_t *, int32_t *, double *, double *, int *nelim,
                    int *nfixvar, prque *, prque *, int, int32_t *, int, double *, void *,
                    prslv_cbfunc) {
  *nelim = *nfixvar = 0;
  return 0;
}

}  // namespace

const prslv_passtab prslv_defpasses = {prslv_checkcon,    prslv_checkvar,     prslv_checkdupcon,
                                       prslv_checkdupvar, prslv_chklinblkcon, eliminator_none,
                                       lindep_iwsze};
