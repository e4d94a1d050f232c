/* Bucket priority queue with an overflow list, on the caller's arrays.
 *
 * Elements 0..n-1 with priorities >= 0.  A priority below nb puts the
 * element in bucket p; a larger one on a single unsorted overflow list.
 * Buckets and the overflow list are doubly linked, the latest inserted
 * first; nil marks an empty bucket, a list end and no element.  The stored
 * minimum is a lower bound of the queued priorities: insertion lowers it,
 * removal leaves it, pqueue_tomin raises it to the true value.
 *
 * The queue owns nothing.  The caller clears inq[] before the first
 * insertion; pqueue_init does not touch the element arrays. */
#ifndef KORVA_MISC_PQUEUE_H
#define KORVA_MISC_PQUEUE_H

#include <cstdint>

#include "cpub/sysexit.h"

struct pqueue {
  struct errhdl *errhdl; /* fatal reports */
  int32_t nil;           /* no element: empty bucket, end of list */
  int32_t nb;            /* number of buckets */
  int32_t *heads;        /* heads[nb]: first element of bucket b, or nil */
  int32_t *inq;          /* inq[n]: 1 when e is queued, else 0 */
  int32_t *p;            /* p[n]: priority of e */
  int32_t *prev;         /* prev[n]: predecessor of e in its list, or nil */
  int32_t *next;         /* next[n]: successor of e in its list, or nil */
  int32_t minimum;       /* lowest bucket that may be non-empty */
  int32_t overflow;      /* first element of the overflow list, or nil */
};

/* Fills *q over the caller's arrays; empty buckets and overflow list,
 * minimum 0. */
void pqueue_init(errhdl *eh, int nil, int nb, int32_t *heads, int32_t *inq, int32_t *p,
                 int32_t *prev, int32_t *next, pqueue *q);
/* Queues e with priority p >= 0, moving it when queued already.  Inline:
 * the orderings call it once per variable and step. */
inline void pqueue_ins(pqueue *q, int e, int p) {
  if (p < 0) sys_fatal(q->errhdl, "pqueue", "pqueue_ins", __LINE__, "e=%d p=%d<0", e, p);
  if (p < q->minimum) q->minimum = p;
  const int32_t nil = q->nil;
  int32_t *head = p < q->nb ? &q->heads[p] : &q->overflow;
  if (q->inq[e]) {
    /* Already first of the list it goes to: only the priority changes. */
    if (*head == e) {
      q->p[e] = p;
      return;
    }
    const int32_t nx = q->next[e], pv = q->prev[e];
    if (pv != nil) q->next[pv] = nx;
    if (nx != nil) q->prev[nx] = pv;
    int32_t *old = q->p[e] < q->nb ? &q->heads[q->p[e]] : &q->overflow;
    if (*old == e) *old = nx;
  }
  q->inq[e] = 1;
  q->p[e] = p;
  q->prev[e] = nil;
  const int32_t first = *head;
  q->next[e] = first;
  *head = e;
  if (first != nil) q->prev[first] = e;
}

/* Unlinks the queued element e and zeroes inq, p, next and prev of e. */
void pqueue_remove(pqueue *q, int e);
/* pqueue_ins with p[e] - d (d <= p[e]) or p[e] + d; e must be queued. */
void pqueue_decp(pqueue *q, int e, int d);
void pqueue_incp(pqueue *q, int e, int d);
/* An element of the lowest priority (the latest inserted of it) and that
 * priority: 1; 0 when the queue is empty. */
int pqueue_tomin(pqueue *q, int *e, int *p);
/* *p = p[e]; returns inq[e]. */
int pqueue_getp(const pqueue *q, int e, int *p);
int pqueue_inqueue(const pqueue *q, int e);
/* Head of bucket b >= 0; 0 when b >= nb or the bucket is empty. */
int pqueue_bucket(const pqueue *q, int b, int *e);
/* Head of the overflow list; 0 when it is empty. */
int pqueue_overflow(const pqueue *q, int *e);
/* Successor (predecessor) of e in its list; 0 at the end (start). */
int pqueue_next(const pqueue *q, int e, int *out);
int pqueue_prev(const pqueue *q, int e, int *out);

#endif
