/* Bucket priority queue with an exact minimum.
 *
 * Elements 0..maxe-1, priorities 0..maxp.  Bucket p is a doubly linked list
 * of the elements queued with priority p, the latest inserted first.  The
 * nil element is maxe (empty bucket, end of list, no cursor); the nil
 * priority is maxp+1 (not queued; the minimum of an empty queue).  A cursor
 * walks the queued elements by rising priority.
 *
 * The arrays are owned (pq_make) or laid on the caller's int buffer of at
 * least maxp + 3*maxe + 1 entries (pq_makebare, pq_setup): heads, then
 * priority, next and prev, back to back. */
#ifndef KORVA_MISC_PRQUE_H
#define KORVA_MISC_PRQUE_H

#include <cstdint>

#include "cpub/memman.h"
#include "cpub/sysexit.h"

struct prque {
  struct memman *memman; /* allocated the record and owned arrays */
  struct errhdl *errhdl; /* fatal reports */
  int32_t nilp;          /* nil priority, maxp + 1 */
  int32_t maxe;          /* number of elements; also the nil element */
  int32_t maxp;          /* largest priority */
  int32_t cursor;        /* element under the cursor, or maxe */
  int32_t owned;         /* 1: the four arrays were allocated by the queue */
  int32_t *heads;        /* heads[maxp+1]: first element of bucket p, or maxe */
  int32_t *priority;     /* priority[maxe]: priority of e, nilp when not queued */
  int32_t *next;         /* next[maxe]: successor in the bucket (stale when not queued) */
  int32_t *prev;         /* prev[maxe]: predecessor in the bucket (stale when not queued) */
  int32_t minimum;       /* lowest non-empty priority, nilp when empty */
  int32_t count;         /* number of queued elements */
};

/* A queue with its own arrays, reset; NULL when an allocation fails. */
prque *pq_make(memman *mm, errhdl *eh, int maxe, int maxp);
/* A record with the two handles only; pq_setup must follow. */
prque *pq_makebare(memman *mm, errhdl *eh);
/* Lays the arrays on buf[len] and resets the queue: 1; 0 when len is below
 * maxp + 3*maxe + 1 (only maxe and maxp are stored then).  Owned arrays held
 * so far are released. */
int pq_setup(prque *q, int maxe, int maxp, int len, int32_t *buf);
void pq_free(prque **q);
/* Empties the queue. */
void pq_reset(prque *q);
/* Queues e with priority p at the front of bucket p, moving it when it is
 * queued already. */
void pq_putp(prque *q, int e, int p);
/* Takes e out; nothing when e is not queued.  A cursor on e moves on. */
void pq_remove(prque *q, int e);
/* pq_putp with priority[e] - d, or + d. */
void pq_decp(prque *q, int e, int d);
void pq_incp(prque *q, int e, int d);
/* Cursor to the head of the minimum's bucket (1), or nil for an empty queue (0). */
int pq_tomin(prque *q);
/* Cursor to the head of bucket p (1); 0 and no move when it is empty. */
int pq_top(prque *q, int p);
/* Cursor to e when queued (1), else 0. */
int pq_toe(prque *q, int e);
/* The cursor element and its priority (1), 0 at nil; the cursor stays. */
int pq_get(prque *q, int *e, int *p);
/* Cursor to its successor in the bucket, reported (1); else 0 and it stays. */
int pq_nextsame(prque *q, int *e);
/* Advances the cursor: next in the bucket, else the head of the next
 * non-empty higher bucket, else nil.  0 only when the cursor was nil. */
int pq_next(prque *q);
/* Reports the cursor element and its priority, then advances, looking at
 * buckets up to min(limit, maxp).  0 when the cursor is nil. */
int pq_getnext(prque *q, int limit, int *e, int *p);
/* When the cursor element has priority p: reports it, moves the cursor to
 * its successor in the bucket (nil at the end) and answers 1; else 0. */
int pq_getsame(prque *q, int *e, int p);

#endif
