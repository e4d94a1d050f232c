/* Fatal reports of the optimizer preparation and its reverse mapping. */
#ifndef KORVA_OPTIMIZE_OPTDAT_INT_H
#define KORVA_OPTIMIZE_OPTDAT_INT_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/sysexit.h"

#define OPTDAT_FATAL(h, proc, ...) sys_fatal((h), "optdat", (proc), __LINE__, __VA_ARGS__)
#define OPTDAT_ASSERT(h, proc, cond) syserr_assert((h), "optdat", (proc), __LINE__, (cond) ? 1 : 0)

/* n zeroed elements of T in *p (NULL for n <= 0); false when the
 * allocation failed. */
template <typename T> inline bool optdat_alloc0(memman *mm, T **p, int64_t n) {
  *p = n > 0 ? memman_callocn<T>(mm, (size_t)n) : nullptr;
  return n <= 0 || *p != nullptr;
}

#endif
