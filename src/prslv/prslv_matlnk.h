/* A sparse matrix whose elements sit at once in a doubly linked list of
 * their row and one of their column, over a fixed pool of cap slots with
 * a free list, for the eliminator's element-by-element pattern changes.
 * nil = cap ends every list.  A slot is used (in one row and one column
 * list), fresh (at or above cap - fresh) or on the free list; fresh +
 * nfree slots are available.  Lists grow at the head.  The arrays lie in
 * the caller's work arrays; only the record is allocated. */
#ifndef KORVA_PRSLV_PRSLV_MATLNK_H
#define KORVA_PRSLV_PRSLV_MATLNK_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/sysexit.h"

struct matlnk {
  int32_t m;        /* rows */
  int32_t n;        /* columns */
  int32_t cap;      /* element slots, also the nil value */
  int32_t fresh;    /* slots never used; the next is cap - fresh */
  int32_t freehead; /* first slot given back, nil when none */
  int32_t nfree;    /* slots on the free list */
  int32_t *rowhead; /* rowhead[m]: first element of each row, nil when empty */
  int32_t *rowprev; /* rowprev[cap]: previous element of the row, nil at the head */
  int32_t *rownext; /* rownext[cap]: next element of the row; next free slot on the free list */
  int32_t *colidx;  /* colidx[cap]: column of each element */
  int32_t *rowidx;  /* rowidx[cap]: row of each element */
  double *val;      /* val[cap]: value of each element */
  int32_t *colhead; /* colhead[n]: first element of each column, nil when empty */
  int32_t *colprev; /* colprev[cap]: previous element of the column */
  int32_t *colnext; /* colnext[cap]: next element of the column */
};

/* The record over iw[iwsz >= m + n + 6cap] and dw[dwsz >= cap] (less is
 * fatal); *irest, *irestsz and *drest, *drestsz receive what is left of
 * the two arrays.  NULL when the record cannot be allocated. */
matlnk *matlnk_make(memman *mm, errhdl *eh, int m, int n, int cap, int iwsz, int32_t *iw,
                    int *irestsz, int32_t **irest, int dwsz, double *dw, int *drestsz,
                    double **drest);
/* Links (i, j, value) at the heads of row i and column j, reusing a freed
 * slot before a fresh one.  1; 0 when no slot is left (nothing changed). */
int matlnk_insert(matlnk *ml, int i, int j, double value);
/* Unlinks element e and gives its slot back. */
void matlnk_remove(matlnk *ml, int e);
/* Slots available: cap less the elements linked. */
inline int matlnk_avail(const matlnk *ml) { return ml->fresh + ml->nfree; }
/* Releases the record; *ml becomes NULL.  NULL accepted. */
void matlnk_free(memman *mm, matlnk **ml);

#endif
