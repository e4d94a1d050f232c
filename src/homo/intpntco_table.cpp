/* The direction and step routines of the conic iterations. */
#include "homo/intpntco.h"

const intpntcoroutines intpnt_coroutines = {nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr};
