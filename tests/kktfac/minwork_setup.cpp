/* The threaded-code tests of this program run with the least work of a
 * region at 0, so that their small cases take every threaded path the
 * routes allow (the default keeps small calls on the caller; the openmp and
 * chfac programs test it). */
#include "openmp/kopenmp.h"

static const int64_t kTestsMinwork = kopenmp_setminwork(0);
