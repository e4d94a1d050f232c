/* Fatal reports of the optimizer preparation and its reverse mapping. */
#ifndef KORVA_OPTIMIZE_OPTDAT_INT_H
#define KORVA_OPTIMIZE_OPTDAT_INT_H

#include <cstdint>

#include "cpub/ivector.h"
#include "cpub/memman.h"
#include "cpub/sysexit.h"
#include "optimize/optdef.h"
#include "optimize/opttask.h"

#define OPTDAT_FATAL(h, proc, ...) sys_fatal((h), "optdat", (proc), __LINE__, __VA_ARGS__)
#define OPTDAT_ASSERT(h, proc, cond) syserr_assert((h), "optdat", (proc), __LINE__, (cond) ? 1 : 0)

/* The key of an item that was mirrored (bound - x): LOW and UPR exchanged,
 * the others kept. */
inline int optdat_swapside(int sk) {
  return sk == OPT_SK_LOW ? OPT_SK_UPR : sk == OPT_SK_UPR ? OPT_SK_LOW : sk;
}

/* Certificates are mapped without bound shifts and objective terms: 0 for an
 * infeasibility status, 1 otherwise. */
inline double optdat_certfactor(int prosta) {
  return prosta == OPT_PRO_PINFEAS || prosta == OPT_PRO_DINFEAS || prosta == OPT_PRO_PDINFEAS
             ? 0.0
             : 1.0;
}

/* Basis record *t of bas, written while it fits in maxnumcon; *t counts
 * every record so that the caller can see a basis of the wrong size. */
inline void optdat_addbasis(optbassol *bas, int *t, int kind, int index, double value) {
  if (*t < bas->maxnumcon) {
    bas->basis[*t].kind = kind;
    bas->basis[*t].index = index;
    bas->xb[*t] = value;
  }
  ++*t;
}
#endif
