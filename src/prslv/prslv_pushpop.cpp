/*
 * Writes and reads the stacks of reduction records that link presolve to its undoing. Integer
 * payloads grow up from the bottom of istk while record types grow down from its top; doubles have
 * a stack of their own. A push returns room for the caller to fill, and a pop finds a record's
 * length from its type and, where that varies, from numbers stored in the payload.
 */
#include "prslv/prslv.h"

#define POP_ASSERT(eh, cond) syserr_assert((eh), "unreduce", "prslv_popstks", __LINE__, (cond))

int prslv_pushstks(prsdat *pd, int rtype, int nint, int ndbl, int ireserve, int rreserve,
                   int32_t **ints, double **dbls) {
  // Noted before the room check, so the request is on record after a refusal too.
  pd->ireq = nint;
  pd->rreq = ndbl;
  // The two ends of istk must not meet. With nint 2, no reserve, 3 records and istktop 10 the sum
  // is 16, so maxistk must be at least 17. The reserve is demanded but not taken.
  if ((int64_t)nint + ireserve + pd->numrec + pd->istktop + 1 >= pd->maxistk ||
      (int64_t)ndbl + rreserve + pd->rstktop >= pd->maxrstk)
    return 1;
  pd->numrec += 1;
  pd->istk[pd->maxistk - pd->numrec] = rtype;
  *ints = pd->istk + pd->istktop;
  *dbls = pd->rstk + pd->rstktop;
  pd->istktop += nint;
  pd->rstktop += ndbl;
  return 0;
}

int prslv_popstks(const prsdat *pd, int k, int *icur, const int32_t **ints, int *rcur,
                  const double **dbls, int *n) {
  errhdl *eh = pd->errhdl;
  POP_ASSERT(eh, k >= 0 && k < pd->numrec);
  const int rtype = pd->istk[pd->maxistk - pd->numrec + k];
  const int32_t *top = pd->istk + *icur;
  /* the record's b-th int from its end */
  auto last = [&](int b) {
    POP_ASSERT(eh, *icur >= b);
    return (int)top[-b];
  };
  int ni = 0, nd = 0, cnt = 0;
  bool counted = false;
  switch (rtype) {
    case RT_CONFIX: ni = 2, nd = 2; break;
    case RT_CONSIN: ni = 5, nd = 5; break;
    case RT_CONFIXLO:
    case RT_CONFIXUP:
    case RT_VARRELAXLO:
    case RT_VARRELAXUP: ni = 2, nd = 1; break;
    case RT_VARRELAX: ni = 2, nd = 2; break;
    case RT_CONFREE:
    case RT_VARFIX: cnt = last(1), ni = cnt + 3, nd = cnt + 2, counted = true; break;
    case RT_ELIMINATION: cnt = last(1), ni = cnt + 8, nd = cnt + 6, counted = true; break;
    case RT_VARFIXLO:
    case RT_VARFIXUP:
    case RT_VARFIXFREE: cnt = last(1), ni = cnt + 3, nd = cnt + 1, counted = true; break;
    case RT_DUPVAR:
    case RT_DUPCONANDVAR: cnt = last(1), ni = cnt + 5, nd = cnt + 6, counted = true; break;
    case RT_DUPCON: cnt = last(1), ni = cnt + 5, nd = cnt + 5, counted = true; break;
    case RT_CONFORCE:
      // The last int is the int count and the first one enters the double count: 9 ints starting
      // with a 2 go with 4 doubles.
      ni = last(1);
      POP_ASSERT(eh, ni >= 5);
      nd = ni - last(ni) - 3;
      break;
    case RT_BLKFIX: ni = last(1), nd = last(2); break;
    case RT_CONBOUNDS:
    case RT_OBJECTIVE: ni = last(1), nd = cnt = ni - 1, counted = true; break;
    default:
      sys_fatal(eh, "unreduce", "prslv_popstks", __LINE__, "Unknown reduction type rtype=%d",
                rtype);
  }
  /* sizes that do not fit below the cursors mean a corrupt record */
  POP_ASSERT(eh, cnt >= 0 && ni >= 0 && nd >= 0 && ni <= *icur && nd <= *rcur);
  *icur -= ni;
  *rcur -= nd;
  *ints = pd->istk + *icur;
  *dbls = pd->rstk + *rcur;
  // Other types leave *n as the caller set it.
  if (counted) *n = cnt;
  return rtype;
}
