/* Threaded twins of the A·Aᵀ pattern passes of the factor object.
 *
 * The rows of A are handed out in chunks of (remaining)/(20·T) + 1 from a
 * counter under lock 0; a thread t works on its own slices pos + t·c,
 * tags + t·m and lists + t·m, so per-thread positions only move forward.
 * A column of A takes part when it has at least 2 entries, slot (or NULL)
 * is negative there and not (useexcl and excl[col] != 0).  At is A by rows.
 * With one thread the body runs on the caller. */
#ifndef KORVA_OPENMP_PSYMFACE_H
#define KORVA_OPENMP_PSYMFACE_H

#include <cstdint>

#include "cpub/spmat.h"

struct symface;

/* Count pass: the total of strictly lower entries; with storecnt the count
 * of row r goes to pattern column r; singles[c] (or NULL) receives the
 * entries each column alone produces.  active: c ints, out. */
int64_t psymface_aatcount(symface *f, const spmat *A, const spmat *At, int *singles, int *pos,
                          int *active, int *tags, const int *slot, int *lists, int storecnt,
                          int useexcl, const int *excl);
/* Build pass: row r goes to pattern column r through inasub2, unsorted;
 * returns the entries written.  active: c ints, out. */
int64_t psymface_aatpattern(symface *f, const spmat *A, const spmat *At, int *active, int *pos,
                            int *lists, const int *slot, int *tags, int useexcl, const int *excl);

/* The value lists of the factor's dense (Schur) slots, as
 * kktfac_formadat writes them slot by slot (the same values), the slots
 * drawn in chunks of (remaining)/(20·T) + 1.  work: T times the factor's
 * order of doubles, thread t's slice at t times the order. */
int psymface_filldense(symface *f, const spmat *A, const spmat *G, const double *d,
                       const double *g, double *work, int divide);

#endif
