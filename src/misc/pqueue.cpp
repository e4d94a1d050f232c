#include "misc/pqueue.h"

#define PQUEUE_FATAL(q, ...) sys_fatal((q)->errhdl, "pqueue", __func__, __LINE__, __VA_ARGS__)

void pqueue_init(errhdl *eh, int nil, int nb, int32_t *heads, int32_t *inq, int32_t *p,
                 int32_t *prev, int32_t *next, pqueue *q) {
  q->errhdl = eh;
  q->nil = nil;
  q->nb = nb;
  q->heads = heads;
  q->inq = inq;
  q->p = p;
  q->prev = prev;
  q->next = next;
  for (int b = 0; b < nb; ++b) heads[b] = nil;
  q->minimum = 0;
  q->overflow = nil;
}

void pqueue_remove(pqueue *q, int e) {
  const int32_t nil = q->nil;
  int32_t nx = q->next[e], pv = q->prev[e];
  if (pv != nil) q->next[pv] = nx;
  if (nx != nil) q->prev[nx] = pv;
  int32_t *head = q->p[e] < q->nb ? &q->heads[q->p[e]] : &q->overflow;
  if (*head == e) *head = nx;
  q->inq[e] = 0;
  q->p[e] = 0;
  q->next[e] = 0;
  q->prev[e] = 0;
}

void pqueue_decp(pqueue *q, int e, int d) {
  if (!q->inq[e]) PQUEUE_FATAL(q, "!pque->inq[e]");
  if (d > q->p[e]) PQUEUE_FATAL(q, "dec>pque->p[e]");
  pqueue_ins(q, e, q->p[e] - d);
}

void pqueue_incp(pqueue *q, int e, int d) {
  if (!q->inq[e]) PQUEUE_FATAL(q, "%s", "");
  pqueue_ins(q, e, q->p[e] + d);
}

int pqueue_tomin(pqueue *q, int *e, int *p) {
  for (int b = q->minimum; b < q->nb; ++b)
    if (q->heads[b] != q->nil) {
      q->minimum = b;
      *e = q->heads[b];
      *p = b;
      return 1;
    }
  if (q->overflow == q->nil) return 0;
  int32_t best = q->overflow;
  for (int32_t x = q->next[best]; x != q->nil; x = q->next[x])
    if (q->p[x] < q->p[best]) best = x;
  if (q->p[best] < q->minimum) PQUEUE_FATAL(q, "p error");
  q->minimum = q->p[best];
  *e = best;
  *p = q->p[best];
  return 1;
}

int pqueue_getp(const pqueue *q, int e, int *p) {
  *p = q->p[e];
  return q->inq[e];
}

int pqueue_inqueue(const pqueue *q, int e) { return q->inq[e]; }

int pqueue_bucket(const pqueue *q, int b, int *e) {
  if (b >= q->nb || q->heads[b] == q->nil) return 0;
  *e = q->heads[b];
  return 1;
}

int pqueue_overflow(const pqueue *q, int *e) {
  if (q->overflow == q->nil) return 0;
  *e = q->overflow;
  return 1;
}

int pqueue_next(const pqueue *q, int e, int *out) {
  if (q->next[e] == q->nil) return 0;
  *out = q->next[e];
  return 1;
}

int pqueue_prev(const pqueue *q, int e, int *out) {
  if (q->prev[e] == q->nil) return 0;
  *out = q->prev[e];
  return 1;
}
