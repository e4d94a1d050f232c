/*
 * Queues elements in one list per priority and keeps the lowest non-empty priority exact after
 * each change. pq_putp takes an element out through pq_remove before linking it again, so
 * unlinking is done in one place. The cursor is shared state: pq_tomin, pq_top and pq_toe place
 * it, the walking calls move it on, and pq_remove pushes it off an element that leaves. A bare
 * record needs pq_setup before any queue operation.
 */
#include "misc/prque.h"

#define PQ_FATAL(q, ...) sys_fatal((q)->errhdl, "prque", __func__, __LINE__, __VA_ARGS__)

namespace {

// Arrays on the caller's buffer are only forgotten, not freed. owned drops to 0 so that after
// pq_setup a later pq_free leaves the new buffer alone.
void release_arrays(prque *q) {
  if (q->owned) {
    memman_freep(q->memman, &q->heads);
    memman_freep(q->memman, &q->priority);
    memman_freep(q->memman, &q->next);
    memman_freep(q->memman, &q->prev);
  }
  q->heads = q->priority = q->next = q->prev = nullptr;
  q->owned = 0;
}

/* First non-empty bucket among from..last, or -1. */
int first_bucket(const prque *q, int from, int last) {
  for (int p = from; p <= last; ++p)
    if (q->heads[p] != q->maxe) return p;
  return -1;
}

/* The cursor's next stop: its successor, else the head of the first
 * non-empty bucket above its priority up to last, else nil. */
int32_t advance(const prque *q, int32_t e, int last) {
  if (q->next[e] != q->maxe) return q->next[e];
  int b = first_bucket(q, q->priority[e] + 1, last);
  return b < 0 ? q->maxe : q->heads[b];
}

[[noreturn]] void range_fail(prque *q, const char *proc, int line, int e, int p) {
  sys_fatal(q->errhdl, "prque", proc, line, "0 <= e=%d <= maxe=%d  && 0 <= p=%d <= maxp=%d\n", e,
            q->maxe, p, q->maxp);
}

}  // namespace

prque *pq_make(memman *mm, errhdl *eh, int maxe, int maxp) {
  prque *q = pq_makebare(mm, eh);
  if (!q) return nullptr;
  q->maxe = maxe;
  q->maxp = maxp;
  // Set before the allocations, so that pq_free releases the arrays already obtained when another
  // one fails.
  q->owned = 1;
  size_t ne = maxe > 0 ? (size_t)maxe : 0, nh = maxp >= 0 ? (size_t)maxp + 1 : 0;
  bool ok = true;
  if (nh) ok &= (q->heads = memman_callocn<int32_t>(mm, nh)) != nullptr;
  if (ne) {
    ok &= (q->priority = memman_callocn<int32_t>(mm, ne)) != nullptr;
    ok &= (q->next = memman_callocn<int32_t>(mm, ne)) != nullptr;
    ok &= (q->prev = memman_callocn<int32_t>(mm, ne)) != nullptr;
  }
  if (!ok) {
    pq_free(&q);
    return nullptr;
  }
  pq_reset(q);
  return q;
}

prque *pq_makebare(memman *mm, errhdl *eh) {
  prque *q = memman_callocn<prque>(mm, 1);
  if (!q) return nullptr;
  q->memman = mm;
  q->errhdl = eh;
  return q;
}

int pq_setup(prque *q, int maxe, int maxp, int len, int32_t *buf) {
  q->maxe = maxe;
  q->maxp = maxp;
  // The sum is formed in 64 bits, as 3 * maxe can exceed an int. With maxp = 3 and maxe = 2 it is
  // 10: heads take entries 0 to 3, priority 4 and 5, next 6 and 7, prev 8 and 9.
  if ((int64_t)len < (int64_t)maxp + 3 * (int64_t)maxe + 1) return 0;
  if (!buf) PQ_FATAL(q, "ibuf==NULL");
  release_arrays(q);
  q->heads = buf;
  q->priority = buf + (maxp + 1);
  q->next = q->priority + maxe;
  q->prev = q->next + maxe;
  pq_reset(q);
  return 1;
}

void pq_free(prque **pq) {
  if (!pq || !*pq) return;
  prque *q = *pq;
  release_arrays(q);
  memman_free(q->memman, q);
  *pq = nullptr;
}

void pq_reset(prque *q) {
  q->nilp = q->maxp + 1;
  q->minimum = q->nilp;
  q->cursor = q->maxe;
  q->count = 0;
  for (int p = 0; p <= q->maxp; ++p) q->heads[p] = q->maxe;
  for (int e = 0; e < q->maxe; ++e) {
    q->next[e] = q->prev[e] = q->maxe;
    q->priority[e] = q->nilp;
  }
}

void pq_remove(prque *q, int e) {
  const int32_t nil = q->maxe;
  int qp = q->priority[e];
  if (qp == q->nilp) return;
  if (q->count <= 0) PQ_FATAL(q, "Neg. ele");
  q->count -= 1;
  // advance reads priority[e], so the cursor moves before that is set to nilp; otherwise the scan
  // for a higher bucket would start past maxp and find none.
  if (q->cursor == e) q->cursor = q->count == 0 ? nil : advance(q, e, q->maxp);
  q->priority[e] = q->nilp;
  int32_t nx = q->next[e], pv = q->prev[e];
  if (pv != nil)
    q->next[pv] = nx;
  else
    q->heads[qp] = nx;
  if (nx != nil) q->prev[nx] = pv;
  // Only emptying the lowest bucket can raise the minimum, and the buckets below qp are empty
  // already, so the search starts at qp + 1.
  if (q->heads[qp] == nil && qp == q->minimum) {
    q->minimum = q->nilp;
    if (q->count > 0) {
      int b = first_bucket(q, qp + 1, q->maxp);
      if (b >= 0) q->minimum = b;
    }
  }
}

void pq_putp(prque *q, int e, int p) {
  if (e < 0 || e >= q->maxe || p < 0 || p > q->maxp) range_fail(q, __func__, __LINE__, e, p);
  // A cursor on e moves on to its next stop here instead of following e to its new bucket.
  pq_remove(q, e);
  q->count += 1;
  q->priority[e] = p;
  int32_t head = q->heads[p];
  q->next[e] = head;
  q->prev[e] = q->maxe;
  if (head != q->maxe) q->prev[head] = e;
  q->heads[p] = e;
  if (p < q->minimum) q->minimum = p;
}

/* The element is checked here as well: its priority is read before pq_putp
 * could check it. */
void pq_decp(prque *q, int e, int d) {
  if (e < 0 || e >= q->maxe) range_fail(q, __func__, __LINE__, e, -d);
  pq_putp(q, e, q->priority[e] - d);
}

void pq_incp(prque *q, int e, int d) {
  if (e < 0 || e >= q->maxe) range_fail(q, __func__, __LINE__, e, d);
  pq_putp(q, e, q->priority[e] + d);
}

int pq_tomin(prque *q) {
  // minimum is nilp exactly when count is 0; a mismatch means the bookkeeping is broken.
  if ((q->minimum == q->nilp && q->count != 0) || (q->minimum != q->nilp && q->count <= 0))
    PQ_FATAL(q, "%s", "");
  if (q->count == 0) {
    q->cursor = q->maxe;
    return 0;
  }
  q->cursor = q->heads[q->minimum];
  return 1;
}

int pq_top(prque *q, int p) {
  if (p < 0 || p > q->maxp) PQ_FATAL(q, "%s", "");
  if (q->heads[p] == q->maxe) return 0;
  q->cursor = q->heads[p];
  return 1;
}

int pq_toe(prque *q, int e) {
  if (e < 0 || e >= q->maxe) PQ_FATAL(q, "%s", "");
  if (q->priority[e] == q->nilp) return 0;
  q->cursor = e;
  return 1;
}

int pq_get(prque *q, int *e, int *p) {
  if (q->cursor > q->maxe) PQ_FATAL(q, "%s", "");
  if (q->cursor == q->maxe) return 0;
  *e = q->cursor;
  *p = q->priority[q->cursor];
  return 1;
}

int pq_nextsame(prque *q, int *e) {
  if (q->cursor == q->maxe) return 0;
  int32_t nx = q->next[q->cursor];
  if (nx == q->maxe) return 0;
  q->cursor = nx;
  *e = nx;
  return 1;
}

int pq_next(prque *q) {
  if (q->cursor == q->maxe) return 0;
  q->cursor = advance(q, q->cursor, q->maxp);
  return 1;
}

int pq_getnext(prque *q, int limit, int *e, int *p) {
  if (q->cursor == q->maxe) return 0;
  *e = q->cursor;
  *p = q->priority[q->cursor];
  // limit bounds only the search for a higher bucket: with elements at 2 and 5 and limit 4, the
  // one at 2 is reported and the next call gives 0. The cursor has left the reported element, so
  // removing that one does not disturb the walk.
  q->cursor = advance(q, q->cursor, limit < q->maxp ? limit : q->maxp);
  return 1;
}

int pq_getsame(prque *q, int *e, int p) {
  if (q->cursor == q->maxe || q->priority[q->cursor] != p) return 0;
  *e = q->cursor;
  q->cursor = q->next[q->cursor];
  return 1;
}
