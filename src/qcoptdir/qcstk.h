/* Work stack of the quadratically constrained optimizer.
 *
 * Two growable arrays side by side, ints and doubles, each with its own
 * capacity and fill; the slots 0..itop-1 and 0..rtop-1 are in use.  A
 * pusher asks for n further slots and fills them through the pointer it
 * gets.  The presolve writes its reduction records here and the postsolve
 * reads them back from the top.  Invariant: 0 <= itop <= icap and
 * 0 <= rtop <= rcap; each array has capacity + 1 elements allocated.  The
 * record lives inside its owner; a zeroed record is a released stack. */
#ifndef KORVA_QCOPTDIR_QCSTK_H
#define KORVA_QCOPTDIR_QCSTK_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/sysexit.h"

struct qcstk {
  double *rvals;         /* rvals[rcap + 1]: the double slots */
  int32_t *ivals;        /* ivals[icap + 1]: the int slots */
  int32_t icap;          /* capacity of ivals */
  int32_t rcap;          /* capacity of rvals */
  int32_t itop;          /* int slots in use */
  int32_t rtop;          /* double slots in use */
  int32_t init;          /* size given to qcstk_init; part of the growth rule */
  struct memman *memman; /* allocations and frees */
  struct errhdl *errhdl; /* kept for the owner */
};

/* Both arrays of n + 1 zeroed elements, capacities n, fills 0.  1, or 0
 * when out of memory (the stack is then released). */
int qcstk_init(qcstk *s, int n, memman *mm, errhdl *eh);
/* Frees both arrays and zeroes the counts; memman and errhdl stay. */
void qcstk_free(qcstk *s);
/* n fresh slots, now counted as used; the array grows first when n does
 * not fit strictly inside the free room, by 100n + init + cap/10 + 10.
 * NULL when out of memory (the stack is then unchanged). */
int32_t *qcstk_pushint(qcstk *s, int n);
double *qcstk_pushreal(qcstk *s, int n);
/* Start of the array, or NULL while nothing is in use. */
int32_t *qcstk_intbase(const qcstk *s);
double *qcstk_realbase(const qcstk *s);
int qcstk_intfill(const qcstk *s);
int qcstk_realfill(const qcstk *s);
/* Reallocates each array to fill + 1 elements; an array whose
 * reallocation fails keeps its block and capacity. */
void qcstk_shrink(qcstk *s);

#endif
