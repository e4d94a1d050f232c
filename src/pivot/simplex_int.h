/* Shared helpers of the second primal simplex. */
#ifndef KORVA_PIVOT_SIMPLEX_INT_H
#define KORVA_PIVOT_SIMPLEX_INT_H

#include "cpub/sysexit.h"

#define SIMPLEX_FILE "simplex"
#define SIMPLEX_FATAL(eh, ...) sys_fatal((eh), SIMPLEX_FILE, __func__, __LINE__, __VA_ARGS__)

#endif
