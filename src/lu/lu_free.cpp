#include "lu/lu.h"

#include "cpub/sysexit.h"

/* No LU object can be made yet, so a live one means corrupted task data. */
void lu_free(lufactor **lu) {
  if (!lu) return;
  if (*lu) SYS_FATAL(nullptr, "lu_free: unknown LU object");
  *lu = nullptr;
}
