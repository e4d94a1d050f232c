/* The direction and step routines of the conic iterations.
 *
 * intpnt_refinesearch is not in the table yet: with it every direction
 * meets its system again near the end, and a scheduling file then stops
 * on the stopping test's absolute check, whose tolerances are relaxed by
 * tolnearrel also for the optimal grade, with rows that the task still
 * violates by 4e-5 (the stall it has now is the honest end). */
#include "homo/intpntco.h"
#include "homo/intpntco_dir.h"

const intpntcoroutines intpnt_coroutines = {intpnt_initfree,   intpnt_initsearch,
                                            intpnt_improvesearch, intpnt_stepsize,
                                            intpnt_secorder,   intpnt_formsearch,
                                            nullptr,           nullptr};
