/* Bucket priority queue with an overflow list, on the caller's arrays.
 *
 * Elements 0..n-1 with priorities >= 0.  A priority below nb puts the
 * element in bucket p; a larger one on a single unsorted overflow list.
 * Buckets and the overflow list are doubly linked, the latest inserted
 * first; nil marks an empty bucket, a list end and no element.  The stored
 * minimum is a lower bound of the queued priorities: insertion lowers it,
 * removal leaves it, pqueue_tomin raises it to the true value.
 *
 * A graded queue splits the overflow into PQUEUE_NGRADES lists by the
 * leading bits of the priority, so that finding the minimum scans only the
 * lowest non-empty one; it selects the same element as the single list,
 * and has no single overflow list to walk.  pqueue_grade lets a queue turn
 * graded once its minimum searches have walked the overflow list long
 * enough to pay for the dearer insertions.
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
  int32_t *grades;       /* grades[PQUEUE_NGRADES] or NULL: first element of each overflow
                            list of a graded queue, or nil */
  int32_t lowgrade;      /* lowest overflow list that may be non-empty */
  int32_t *gradework;    /* gradework[PQUEUE_NGRADES] or NULL: the grades once graded */
  int64_t walked;        /* overflow entries the minimum searches visited */
};

/* Overflow lists of a graded queue: one per priority below 64, then 32 per
 * power of two. */
constexpr int PQUEUE_NGRADES = 27 * 32;

/* Overflow list of priority p >= 0 of a graded queue; grows with p. */
inline int pqueue_gradeof(int p) {
  if (p < 64) return p;
  const int k = 31 - __builtin_clz((unsigned)p);
  return (k - 5) * 32 + (p >> (k - 5));
}

/* The list that priority p goes to. */
inline int32_t *pqueue_list(pqueue *q, int p) {
  if (p < q->nb) return &q->heads[p];
  return q->grades ? &q->grades[pqueue_gradeof(p)] : &q->overflow;
}

/* Fills *q over the caller's arrays; empty buckets and overflow list,
 * minimum 0. */
void pqueue_init(errhdl *eh, int nil, int nb, int32_t *heads, int32_t *inq, int32_t *p,
                 int32_t *prev, int32_t *next, pqueue *q);
/* Lets the queue turn graded, over grades[PQUEUE_NGRADES] (the caller's),
 * when its minimum searches have walked more than 4 nb + 64 overflow
 * entries. */
void pqueue_grade(pqueue *q, int32_t *grades);
/* Queues e with priority p >= 0, moving it when queued already.  Inline:
 * the orderings call it once per variable and step. */
inline void pqueue_ins(pqueue *q, int e, int p) {
  if (p < 0) sys_fatal(q->errhdl, "pqueue", "pqueue_ins", __LINE__, "e=%d p=%d<0", e, p);
  if (p < q->minimum) q->minimum = p;
  const int32_t nil = q->nil;
  int32_t *head;
  if (p < q->nb) {
    head = &q->heads[p];
  } else if (!q->grades) {
    head = &q->overflow;
  } else {
    const int c = pqueue_gradeof(p);
    if (c < q->lowgrade) q->lowgrade = c;
    head = &q->grades[c];
  }
  if (q->inq[e]) {
    /* Already first of the list it goes to: only the priority changes. */
    if (*head == e) {
      q->p[e] = p;
      return;
    }
    const int32_t nx = q->next[e], pv = q->prev[e];
    if (pv != nil) q->next[pv] = nx;
    if (nx != nil) q->prev[nx] = pv;
    int32_t *old = pqueue_list(q, q->p[e]);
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
/* Head of the overflow list; 0 when it is empty (always for a graded
 * queue). */
int pqueue_overflow(const pqueue *q, int *e);
/* Successor (predecessor) of e in its list; 0 at the end (start). */
int pqueue_next(const pqueue *q, int e, int *out);
int pqueue_prev(const pqueue *q, int e, int *out);

#endif
