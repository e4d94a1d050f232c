/* The direction and step routines of the conic iterations. */
#include "homo/intpntco.h"
#include "homo/intpntco_dir.h"

const intpntcoroutines intpnt_coroutines = {intpnt_initfree,   intpnt_initsearch,
                                            intpnt_improvesearch, intpnt_stepsize,
                                            intpnt_secorder,   intpnt_formsearch,
                                            nullptr,           intpnt_refinesearch};
