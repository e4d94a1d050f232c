/* The passes of presolve. */
#include "pivot/lindep.h"
#include "prslv/prslv_eliminator.h"
#include "prslv/prslv_lindep.h"

// Initialised by position, so the order must match the fields of prslv_passtab; lindep_iwsze sizes
// the dependency check's workspace.
const prslv_passtab prslv_defpasses = {prslv_checkcon,    prslv_checkvar,     prslv_checkdupcon,
                                       prslv_checkdupvar, prslv_chklinblkcon, prslv_eliminator,
                                       lindep_iwsze};
