/* The mixed-integer bridge: a task with integer variables handed to the
 * outside branch-and-bound library (korvaglb_lib.h) through the
 * environment's entry table (korva_global.h), its callbacks, and the
 * integer solution read back.
 *
 * The library takes rows only as 'G', 'L' or 'E'.  A free or ranged
 * constraint i becomes the row a_i'x - s = 0 with a slack column s whose
 * bounds are those of the constraint, so that s is the activity; the slack
 * columns follow the task's variables in constraint order. */
#ifndef KORVA_KORVA_KORVAGLB_H
#define KORVA_KORVA_KORVAGLB_H

#include <cstdint>

#include "cpub/timeext.h"
#include "korva/korva_global.h"
#include "korva/korva_int.h"
#include "korva/korvaglb_lib.h"

/* Entry point of the table as its own type, e.g.
 * glbproc<decltype(&LSbnbSolve)>(lib, GLOBALLIB_BNBSOLVE). */
template <typename F> inline F glbproc(const globallib *lib, int slot) {
  return reinterpret_cast<F>(lib->proc[slot]);
}

/* State of one branch-and-bound run, the user pointer of both callbacks. */
struct globalcb {
  krvtask *task;
  const cputimer *cputime;   /* the request's timers */
  const walltimer *walltime;
  int32_t lastrelax;         /* relaxations at the last progress line */
  int32_t stopres;           /* response that made a callback stop the search, or 0 */
  const globallib *lib;
};

/* Library code to response code: 0 -> 0, 1 -> 1051, 19 -> 4000, 20 and 28
 * -> 4001, 29 -> 4005, anything else 1050. */
int KRV_globalrestocode(int code);

/* 1 when the table has every entry point the integer road calls (all but
 * LSloadVarPriorities and LSgetCallbackInfo). */
int KRV_globalusable(const globallib *lib);

/* Copies the task into the library's model: parameters, the linear part
 * with a slack column per free or ranged constraint, the quadratic terms,
 * the column types and, when the integer solution is defined, a start
 * point.  *ncols (out): the model's columns.  0, 1051 (out of memory or a
 * size beyond int), or the mapped code of a load call. */
int KRV_globalloadmodel(krvtask *task, const globallib *lib, void *model, int32_t *ncols);

/* The callbacks installed on the model; user is a globalcb. */
int KRV_globalcallback(void *model, int where, void *user);
int KRV_globalmipcallback(void *model, void *user, double obj, void *reserved);

#endif
