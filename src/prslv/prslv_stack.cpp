/*
 * Resizes the undo stacks by copying them into one new buffer, the doubles first so that both
 * areas stay aligned. Growing and shrinking both go through prslv_makestack, which replaces istk
 * and rstk. Pointers taken into the old areas are therefore invalid after a successful call.
 */
#include <algorithm>
#include <cstring>

#include "prslv/prslv.h"

int prslv_makestack(prsdat *pd, int64_t nint, int64_t ndbl) {
  if (nint < (int64_t)pd->istktop + pd->numrec || ndbl < pd->rstktop)
    sys_fatal(pd->errhdl, "prslv", "prslv_makestack", __LINE__, "%s", "");
  memman *mm = pd->memman;
  const int64_t bytes = 4 * nint + 8 * ndbl;
  // The size check above lets zero through only when both stacks hold nothing.
  if (bytes == 0) {
    if (pd->stkbuf) memman_free(mm, pd->stkbuf);
    pd->stksze = 0;
    pd->stkbuf = nullptr;
    pd->istk = nullptr;
    pd->rstk = nullptr;
    pd->maxistk = pd->maxrstk = 0;
    return 0;
  }
  if (nint > INT32_MAX || ndbl > INT32_MAX) return 1;
  void *buf = memman_malloc(mm, (size_t)bytes);
  // Failing here leaves the old buffer and its contents in place.
  if (!buf) return 1;
  double *rstk = static_cast<double *>(buf);
  int32_t *istk = reinterpret_cast<int32_t *>(rstk + ndbl);
  /* bodies keep their offsets from the bottom, types their distance from
   * the top end of the int area */
  if (pd->istktop > 0) std::memcpy(istk, pd->istk, sizeof(int32_t) * pd->istktop);
  if (pd->numrec > 0)
    std::memcpy(istk + nint - pd->numrec, pd->istk + pd->maxistk - pd->numrec,
                sizeof(int32_t) * pd->numrec);
  if (pd->rstktop > 0) std::memcpy(rstk, pd->rstk, sizeof(double) * pd->rstktop);
  if (pd->stkbuf) memman_free(mm, pd->stkbuf);
  pd->stksze = bytes;
  pd->stkbuf = buf;
  pd->istk = istk;
  pd->maxistk = (int32_t)nint;
  pd->rstk = rstk;
  pd->maxrstk = (int32_t)ndbl;
  return 0;
}

int prslv_growstack(prsdat *pd) {
  // With istktop 1000, 300 rows and columns, 50 records and ireq 20, g is max(100, 500 + 600 + 50)
  // = 1150.
  const int64_t g = std::max<int64_t>(
      5 * (int64_t)pd->ireq,
      pd->istktop / 2 + 2 * ((int64_t)pd->numcon + pd->numvar) + pd->numrec);
  return prslv_makestack(pd, pd->maxistk + g,
                         pd->maxrstk + std::max<int64_t>(5 * (int64_t)pd->rreq, g));
}

int prslv_shrinkstack(prsdat *pd) {
  return prslv_makestack(pd, (int64_t)pd->istktop + pd->numrec, pd->rstktop);
}
