/* Per-task pools of scratch buffers.
 *
 * For each element size 1 .. 8 bytes the pool keeps the buffers that are
 * not lent out on a free list in ascending order of element count, and the
 * lent ones on an in-use list.  A clean buffer holds only zero elements; a
 * request for a clean buffer gets only clean ones and any other request only
 * buffers that are not clean. */
#ifndef KORVA_KORVA_KORVABUF_H
#define KORVA_KORVA_KORVABUF_H

#include <cstdint>

constexpr int KRV_BUFSIZES = 9; /* lists indexed by element size in bytes */

struct bufnode {
  int32_t count;   /* elements of the buffer */
  int32_t release; /* 1: released instead of pooled when it comes back */
  int32_t clean;   /* 1: all elements are zero */
  void *data;      /* data[count * size bytes] */
  bufnode *next;   /* next node of the list */
};

struct bufpool {
  bufnode freeptr[KRV_BUFSIZES]; /* heads of the free lists (only next used) */
  bufnode iuptr[KRV_BUFSIZES];   /* heads of the in-use lists (only next used) */
};

#endif
