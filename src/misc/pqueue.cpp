/*
 * Keeps elements in lists by priority and finds the lowest by scanning up from a lower bound.
 * Priorities below nb have exact buckets, so a hit there needs no comparison, while larger ones
 * need a walk of the overflow. pqueue_tomin counts those walks and, once they pass a threshold,
 * calls begin_grades, after which insertion and removal reach the finer lists through grades. inq
 * tells whether an element's links and priority count.
 */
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
  q->grades = nullptr;
  q->lowgrade = 0;
  q->gradework = nullptr;
  q->walked = 0;
}

// Call this after pqueue_init, which clears gradework; the switch itself waits for pqueue_tomin.
void pqueue_grade(pqueue *q, int32_t *grades) { q->gradework = grades; }

namespace {

/* Deals the overflow list out to the grades: from its tail, each element
 * goes first in its grade, so that every grade keeps the list's order. */
void begin_grades(pqueue *q) {
  const int32_t nil = q->nil;
  int32_t *grades = q->gradework;
  for (int c = 0; c < PQUEUE_NGRADES; ++c) grades[c] = nil;
  int32_t x = q->overflow;
  while (x != nil && q->next[x] != nil) x = q->next[x];
  q->lowgrade = PQUEUE_NGRADES;
  while (x != nil) {
    const int32_t before = q->prev[x];
    // Priority 100 has leading bit 6, so its grade is 32 + 100 / 2 = 82, shared with 101.
    const int c = pqueue_gradeof(q->p[x]);
    if (c < q->lowgrade) q->lowgrade = c;
    q->prev[x] = nil;
    q->next[x] = grades[c];
    if (grades[c] != nil) q->prev[grades[c]] = x;
    grades[c] = x;
    x = before;
  }
  q->overflow = nil;
  q->grades = grades;
}

}  // namespace

void pqueue_remove(pqueue *q, int e) {
  const int32_t nil = q->nil;
  int32_t nx = q->next[e], pv = q->prev[e];
  if (pv != nil) q->next[pv] = nx;
  if (nx != nil) q->prev[nx] = pv;
  // The list is chosen from p[e], so this must run before p[e] is zeroed.
  int32_t *head = pqueue_list(q, q->p[e]);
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
  // Overflow priorities are at least nb, so they matter only when the buckets are empty.
  int32_t best = q->overflow;
  if (q->grades) {
    int c = q->lowgrade;
    while (c < PQUEUE_NGRADES && q->grades[c] == q->nil) ++c;
    q->lowgrade = c;
    if (c == PQUEUE_NGRADES) return 0;
    best = q->grades[c];
  }
  if (best == q->nil) return 0;
  int64_t walked = 1;
  // The strict comparison keeps the first in list order among equals, which is the latest
  // inserted.
  for (int32_t x = q->next[best]; x != q->nil; x = q->next[x], ++walked)
    if (q->p[x] < q->p[best]) best = x;
  if (q->p[best] < q->minimum) PQUEUE_FATAL(q, "p error");
  q->minimum = q->p[best];
  *e = best;
  *p = q->p[best];
  if (!q->grades && q->gradework) {
    q->walked += walked;
    // With nb = 100 the switch comes once more than 464 entries were walked. best is already
    // chosen, so relinking does not affect the answer.
    if (q->walked > 4 * (int64_t)q->nb + 64) begin_grades(q);
  }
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
