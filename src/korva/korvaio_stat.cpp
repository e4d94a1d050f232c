/* The statistics file of a run. */
#include "korva/korva_optimize.h"

/* The file's writer is not in the library; a set file name writes nothing. */
void KRV_writestatfile(krvtask *) {}
