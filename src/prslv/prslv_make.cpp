/*
 * Creates and releases the presolve record together with its reduction stack, whose integer and
 * double capacities grow with m + n and k.
 */
#include <limits>

#include "prslv/prslv.h"

prsdat *prslv_make(memman *mm, errhdl *eh, int m, int n, int k) {
  if (m < 0 || n < 0 || k < 0) return nullptr;
  const int64_t mn = (int64_t)m + n;
  // Computed in 64 bits before the range test: m = 2, n = 3, k = 4 gives 36 integers and 26
  // doubles.
  const int64_t nint = mn * ((int64_t)k + 3) + 1, ndbl = mn * ((int64_t)k + 1) + 1;
  if (nint > INT32_MAX || ndbl > INT32_MAX) return nullptr;
  prsdat *pd = memman_callocn<prsdat>(mm, 1);
  if (!pd) return nullptr;
  pd->memman = mm;
  pd->errhdl = eh;
  pd->cfixin = std::numeric_limits<double>::quiet_NaN();
  if (prslv_makestack(pd, nint, ndbl)) {
    memman_free(mm, pd);
    return nullptr;
  }
  return pd;
}

void prslv_free(prsdat **pd) {
  if (!pd || !*pd) return;
  prslv_makestack(*pd, 0, 0);
  memman_free((*pd)->memman, *pd);
  *pd = nullptr;
}
