/* Fatal reports of the sparse matrix module. */
#ifndef KORVA_CPUB_SPMAT_INT_H
#define KORVA_CPUB_SPMAT_INT_H

#include "cpub/sysexit.h"

#define SPMAT_FATAL(h, ...) sys_fatal((h), "spmat", __func__, __LINE__, __VA_ARGS__)

#endif
