/*
 * Grows and trims two independent arrays, one of ints and one of doubles, through a shared pair of
 * templates. Growth can move a block, so pointers from earlier pushes or from the base getters
 * must be fetched again after a push.
 */
#include "qcoptdir/qcstk.h"

namespace {

/* Growth step shared by both arrays: room for n more slots after top. */
template <typename T>
T *push(qcstk *s, T **vals, int32_t *cap, int32_t *top, int n) {
  if (n < 0) return nullptr;
  // Equality grows too, so a successful push leaves top below the capacity. With cap 20, init 20,
  // top 16 and n 5, g is 500 + 20 + 2 + 10 = 532 and the capacity becomes 552.
  if ((int64_t)n >= (int64_t)*cap - *top) {
    const int64_t g = 100 * (int64_t)n + s->init + *cap / 10 + 10;
    const int64_t newcap = *cap + g;
    // Keeps newcap and its extra element within int32_t; array and fill are still untouched here.
    if (newcap >= INT32_MAX) return nullptr;
    /* a released stack has no block to carry over */
    T *p = *vals ? static_cast<T *>(memman_realloc(s->memman, *vals, ((size_t)*cap + 1) * sizeof(T),
                                                   ((size_t)newcap + 1) * sizeof(T)))
                 : memman_callocn<T>(s->memman, (size_t)newcap + 1);
    if (!p) return nullptr;
    *vals = p;
    *cap = (int32_t)newcap;
  }
  T *r = *vals + *top;
  *top += n;
  return r;
}

template <typename T>
void shrink(qcstk *s, T **vals, int32_t *cap, int32_t top) {
  // After a trim the capacity equals the fill, so the next push grows again, even for n = 0.
  if (!*vals || top == *cap) return;
  T *p = static_cast<T *>(memman_realloc(s->memman, *vals, ((size_t)*cap + 1) * sizeof(T),
                                         ((size_t)top + 1) * sizeof(T)));
  if (!p) return;
  *vals = p;
  *cap = top;
}

}  // namespace

int qcstk_init(qcstk *s, int n, memman *mm, errhdl *eh) {
  if (n < 0) n = 0;
  s->memman = mm;
  s->errhdl = eh;
  s->icap = s->rcap = s->init = n;
  s->itop = s->rtop = 0;
  s->ivals = memman_callocn<int32_t>(mm, (size_t)n + 1);
  s->rvals = memman_callocn<double>(mm, (size_t)n + 1);
  if (!s->ivals || !s->rvals) {
    qcstk_free(s);
    return 0;
  }
  return 1;
}

void qcstk_free(qcstk *s) {
  memman_freep(s->memman, &s->rvals);
  memman_freep(s->memman, &s->ivals);
  s->icap = s->rcap = s->itop = s->rtop = s->init = 0;
}

int32_t *qcstk_pushint(qcstk *s, int n) { return push(s, &s->ivals, &s->icap, &s->itop, n); }

double *qcstk_pushreal(qcstk *s, int n) { return push(s, &s->rvals, &s->rcap, &s->rtop, n); }

int32_t *qcstk_intbase(const qcstk *s) { return s->itop < 1 ? nullptr : s->ivals; }

double *qcstk_realbase(const qcstk *s) { return s->rtop < 1 ? nullptr : s->rvals; }

int qcstk_intfill(const qcstk *s) { return s->itop; }

int qcstk_realfill(const qcstk *s) { return s->rtop; }

void qcstk_shrink(qcstk *s) {
  shrink(s, &s->ivals, &s->icap, s->itop);
  shrink(s, &s->rvals, &s->rcap, s->rtop);
}
